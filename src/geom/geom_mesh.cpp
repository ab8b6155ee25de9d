// Meshes: built from a grid of heights, and turned into one triangle strip with row and column
// polylines.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/geom/geom_internal.h"
#include "src/geom/geom_normals.h"
#include "src/geom/geom_obj.h"

using namespace geom_detail;

namespace {

// Element i of a list of the given width, or zeros past its end (a list shorter than the mesh
// it belongs to gives nothing it does not have).
template <typename T, typename L>
void put(T* dst, const L& list, int64_t i, int64_t width) {
    // The end of element i is checked in scalars against n elements of kWidth<L> scalars each, so
    // the width asked for may differ from the list's own. With 12 scalars and width 3, i = 3 ends
    // at 12 and is copied, while i = 4 would end at 15 and gives zeros.
    if (list.l && (i + 1) * width <= list.n * kWidth<L>) {
        std::memcpy(dst, list.l + i * width, static_cast<size_t>(width) * sizeof(T));
        return;
    }
    std::memset(dst, 0, static_cast<size_t>(width) * sizeof(T));
}

template <typename T>
T* alloc(int64_t n, const char* message) {
    return static_cast<T*>(GEOM_MALLOC(bytes_of(n, sizeof(T), message), message));
}

}  // namespace

// Builds m columns along x by n rows along y, with vertex i * m + j taking its z from heights at
// the same index, or 0 when heights is null. With own set, heights is freed here once copied, and
// colors is passed on to GEOMappend_verts together with own.
GEOMobj* GEOMcreate_scalar_mesh(float xmin, float xmax, float ymin, float ymax, float* heights,
                                float* colors, int64_t m, int64_t n, int own) {
    const char* msg = "can't allocate mesh verts in create scalar mesh";
    // Dividing the limit instead of multiplying the sizes keeps the test itself from overflowing;
    // 3 * m * n below then fits in 64 bits.
    if (m < 0 || n < 0 || (m > 0 && n > INT64_MAX / 3 / m)) {
        GEOMerror("GEOMcreate_scalar_mesh: invalid dimensions %lld x %lld",
                  static_cast<long long>(m), static_cast<long long>(n));
        // Bad dimensions still give a mesh object, only an empty one, and the code after this
        // still deals with heights and colors.
        m = n = 0;
    }
    auto* v = alloc<float>(3 * m * n, msg);
    // There are m - 1 gaps between m columns: 0 to 10 with m = 5 steps by 2.5. A single column or
    // row has no gap, so its step is 0 rather than a division by zero.
    const float dx = m > 1 ? (xmax - xmin) / static_cast<float>(m - 1) : 0.0f;
    const float dy = n > 1 ? (ymax - ymin) / static_cast<float>(n - 1) : 0.0f;
    float y = ymin;
    for (int64_t i = 0; i < n; ++i, y += dy) {
        float x = xmin;
        for (int64_t j = 0; j < m; ++j, x += dx) {
            float* p = v + 3 * (i * m + j);
            p[0] = x;
            p[1] = y;
            if (heights)
                std::memcpy(p + 2, heights + i * m + j, sizeof(float));
            else
                p[2] = 0;
        }
    }
    GEOMobj* o = GEOMcreate_obj(GEOM_MESH, nullptr);
    GEOMadd_vertices(o, v, m * n, 1);
    o->mesh.m = m;
    o->mesh.n = n;
    if (colors) {
        GEOMappend_verts(&o->mesh.colors, colors, m * n, m * n, own);
        o->data |= GEOM_COLORS;
    }
    if (own) std::free(heights);
    return o;
}

// Turns the object into a polytri in place: bit 1 of what makes the strip, bit 2 the row and
// column polylines, and with neither the result has no geometry. An object that is already a
// polytri is left as it is.
void GRMconvert_mesh_to_polytri(GEOMobj* obj, int what) {
    if (!obj || obj->type == GEOM_POLYTRI) return;
    if (obj->type != GEOM_MESH) {
        GEOMerror("GRMconvert_mesh_to_polytri: object not a mesh or polytri");
        return;
    }
    const uint32_t d = obj->data;
    // This copy keeps hold of the mesh's lists while the object is refilled as a polytri; they are
    // read through it until the end, where they are freed.
    GEOMmesh me = obj->mesh;
    zero_kind(obj);
    const int64_t m = std::max<int64_t>(me.m, 0);
    int64_t n = std::max<int64_t>(me.n, 0);
    // Only rows that are all there are used: a vertex list shorter than the mesh's size gives no
    // vertex from beyond its end.
    if (m > 0 && n > me.verts.n / m) {
        GEOMerror("GRMconvert_mesh_to_polytri: mesh of %lld x %lld has only %lld vertices: %lld "
                  "rows used",
                  static_cast<long long>(m), static_cast<long long>(n),
                  static_cast<long long>(me.verts.n), static_cast<long long>(me.verts.n / m));
        n = me.verts.n / m;
    }
    // A single row or column encloses no quad, so cells is 0, which also switches off all
    // primitive data below.
    const int64_t cells = (m > 1 && n > 1) ? (m - 1) * (n - 1) : 0;
    const bool normals = d & GEOM_NORMALS, colors = d & GEOM_COLORS;
    const int64_t uvw = (d & GEOM_UVS) ? 2 : (d & GEOM_UVWS) ? 3 : 0;
    const bool vdata = d & GEOM_VERTEX_DATA, pdata = d & GEOM_PRIM_DATA;
    const bool vtrans = d & GEOM_VERTEX_TRANS;
    const auto P = [m](int64_t row, int64_t col) { return row * m + col; };
    // Cell values run row by row with m - 1 to a row, not m: with m = 3, cell (1, 0) is value 2. A
    // list that ends early gives 0.
    const auto cell = [&](int64_t row, int64_t col) -> int32_t {
        const int64_t c = row * (m - 1) + col;
        return c < me.pdata.n && me.pdata.l ? me.pdata.l[c] : 0;
    };

    obj->type = GEOM_POLYTRI;
    if ((what & 1) && n >= 2 && m >= 1) {
        // Each of the n - 1 row pairs needs 2 * m vertices plus two joining ones, except that the
        // last pair needs only one. For m = 3, n = 3 that is 8 + 7 = 15.
        const int64_t count = 2 * (n + m * (n - 1)) - 3;
        std::vector<int64_t> order;
        order.reserve(static_cast<size_t>(count));
        // Zigzags between row r and the next, then repeats the pair's last vertex and adds the
        // first of the next pair, making zero-area triangles that carry the strip across. For a 3
        // x 3 mesh the order is 0 3 1 4 2 5 5 3, then 3 6 4 7 5 8 8. A pair takes an even number
        // of entries, so every pair starts with the same winding.
        for (int64_t r = 0; r + 1 < n; ++r) {
            for (int64_t j = 0; j < m; ++j) {
                order.push_back(P(r, j));
                order.push_back(P(r + 1, j));
            }
            order.push_back(P(r + 1, m - 1));
            if (r + 2 < n) order.push_back(P(r + 1, 0));
        }
        auto* sv = alloc<float>(3 * count, "can't allocate polytri verts for mesh");
        float* sn = normals ? alloc<float>(3 * count, "can't alloc polytri normals for mesh") : nullptr;
        float* sc = colors ? alloc<float>(3 * count, "can't allocate polytri colors for mesh") : nullptr;
        float* su = uvw ? alloc<float>(uvw * count, uvw == 2 ? "can't alloc polytri uvs for mesh"
                                                              : "can't alloc polytri uvws for mesh")
                        : nullptr;
        int32_t* sd = vdata ? alloc<int32_t>(count, "can't alloc polytri vdata for mesh") : nullptr;
        float* st = vtrans ? alloc<float>(count, "can't alloc polytri vtrans for mesh") : nullptr;
        for (int64_t t = 0; t < count; ++t) {
            const int64_t i = order[t];
            put(sv + 3 * t, me.verts, i, 3);
            if (sn) put(sn + 3 * t, me.normals, i, 3);
            if (sc) put(sc + 3 * t, me.colors, i, 3);
            if (su) put(su + uvw * t, me.uvs, i, uvw);
            if (sd) put(sd + t, me.vdata, i, 1);
            if (st) put(st + t, me.vtrans, i, 1);
        }
        // Each strip triangle takes the value of its quad cell; the degenerate triangles that
        // join two row pairs take the value of the last cell of the pair they leave.
        int32_t* sp = nullptr;
        if (pdata && cells > 0) {
            sp = alloc<int32_t>(count - 2, "can't alloc polytri pdata for mesh");
            // A row pair takes 2 * m + 2 entries in the order, hence as many triangle starts. With
            // m = 3, triangle 9 has r = 1 and p = 1, so it takes cell (1, 0); its vertices 6, 4, 7
            // lie in that quad.
            const int64_t block = 2 * m + 2;
            for (int64_t t = 0; t < count - 2; ++t) {
                const int64_t r = std::min(t / block, n - 2);
                const int64_t p = t - r * block;
                sp[t] = cell(r, p < 2 * (m - 1) ? p / 2 : m - 2);
            }
        }
        // The strip has to exist before the remaining arrays can be attached to it, by its index
        // 0.
        GEOMadd_polytriangle(obj, sv, sn, sc, count, 1);
        if (su) {
            if (uvw == 2)
                GEOMadd_polytriangle_uvs(obj, su, 0, count, 1);
            else
                GEOMadd_polytriangle_uvws(obj, su, 0, count, 1);
        }
        if (sd) GEOMadd_polytriangle_vertex_data(obj, sd, 0, count, 1);
        if (st) GEOMadd_polytriangle_vertex_trans(obj, st, 0, count, 1);
        if (sp) GEOMadd_polytriangle_prim_data(obj, sp, 0, count - 2, 1);
    }
    if ((what & 2) && m > 0 && n > 0) {
        // Adds one polyline of len points: index maps a point to its mesh vertex, and prim maps a
        // segment to its cell value.
        const auto line = [&](int64_t len, auto index, auto prim, int64_t nprim) {
            auto* lv = alloc<float>(3 * len, "can't allocate mesh line verts");
            float* lc = colors ? alloc<float>(3 * len, "malloc fails on list") : nullptr;
            int32_t* ld = vdata ? alloc<int32_t>(len, "can't allocate mesh line vdata") : nullptr;
            for (int64_t t = 0; t < len; ++t) {
                put(lv + 3 * t, me.verts, index(t), 3);
                if (lc) put(lc + 3 * t, me.colors, index(t), 3);
                if (ld) put(ld + t, me.vdata, index(t), 1);
            }
            // The count before the call is also the index the new line will get. If it has not
            // grown, no line was added, so the vertex data is freed here instead of being attached
            // to a line that does not exist.
            const int64_t at = obj->polytri.npls;
            GEOMadd_polyline(obj, lv, lc, len, 1);
            if (obj->polytri.npls == at) {
                std::free(ld);
                return;
            }
            if (ld) GEOMadd_polyline_vertex_data(obj, ld, at, len, 1);
            if (pdata && cells > 0 && nprim > 0) {
                auto* lp = alloc<int32_t>(nprim, "can't allocate mesh line pdata");
                for (int64_t t = 0; t < nprim; ++t) lp[t] = prim(t);
                GEOMadd_polyline_prim_data(obj, lp, at, nprim, 1);
            }
        };
        for (int64_t r = 0; r < n; ++r) {
            // A row line takes the cells between it and the next row, and the last row those
            // before it: with n = 3, rows 0, 1, 2 use cell rows 0, 1, 1. For a single row this is
            // -1, but cells is then 0 and prim is never called.
            const int64_t cr = std::min(r, n - 2);
            line(m, [&](int64_t t) { return P(r, t); }, [&](int64_t t) { return cell(cr, t); },
                 m - 1);
        }
        for (int64_t j = 0; j < m; ++j) {
            // Columns follow the same rule, so the last column shares the cells of the one before
            // it.
            const int64_t cc = std::min(j, m - 2);
            line(n, [&](int64_t t) { return P(t, j); }, [&](int64_t t) { return cell(t, cc); },
                 n - 1);
        }
    }
    // Everything handed to the polytri was copied out of these lists, so they can go now, but not
    // before both parts above are done.
    clear(&me.verts), clear(&me.normals), clear(&me.colors), clear(&me.uvs);
    clear(&me.vdata), clear(&me.pdata), clear(&me.vtrans);
}
