// Vertex normals, group fitting and label font numbers.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "src/geom/geom_graph.h"
#include "src/geom/geom_internal.h"
#include "src/geom/geom_normals.h"
#include "src/geom/geom_obj.h"
#include "src/geom/geom_util.h"

using namespace geom_detail;

namespace {

// A font's position here is part of its number (four numbers to a family), so reordering or
// inserting names changes what existing numbers mean. GEOMget_font_name's limit of 35 is 4 * 9 - 1
// and must follow the table's size.
constexpr const char* kFonts[] = {"Courier", "Helvetica", "New Century", "Times",      "Charter",
                                  "Symbol",  "Roman",     "Script",      "Mathematics"};
constexpr int kFontCount = 9;

// The unit normal of one polygon of k >= 3 vertices: the cross products of consecutive
// triples summed, zero when every component of the sum is within the tolerance.
inline void polygon_normal(const float* v, const int64_t* q, int64_t k, double tol, float* out) {
    float s[3] = {0, 0, 0};
    // Vertex numbers in q count from 1, hence the - 1. For the unit square (0,0), (1,0), (1,1),
    // (0,1) the two triples each add 1 to z, and the sum (0, 0, 2) becomes (0, 0, 1).
    for (int64_t j = 0; j + 2 < k; ++j) {
        const float* p0 = v + 3 * (q[j] - 1);
        const float* p1 = v + 3 * (q[j + 1] - 1);
        const float* p2 = v + 3 * (q[j + 2] - 1);
        const float a0 = p1[0] - p0[0], a1 = p1[1] - p0[1], a2 = p1[2] - p0[2];
        const float b0 = p2[0] - p0[0], b1 = p2[1] - p0[1], b2 = p2[2] - p0[2];
        s[0] += a1 * b2 - a2 * b1;
        s[1] += a2 * b0 - a0 * b2;
        s[2] += a0 * b1 - a1 * b0;
    }
    if (std::fabs(double(s[0])) < tol && std::fabs(double(s[1])) < tol &&
        std::fabs(double(s[2])) < tol) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    const float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // Reached when the tolerance is 0, or so small that the squares of the components underflow; a
    // fixed direction then avoids dividing by zero.
    if (len == 0) {
        out[0] = 0, out[1] = 0, out[2] = 1;
        return;
    }
    out[0] = s[0] / len, out[1] = s[1] / len, out[2] = s[2] / len;
}

// To unit length when longer than 1e-24, else zero.
void scale_all(float* n, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        float* v = n + 3 * i;
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (double(len) > 1e-24) {
            v[0] /= len, v[1] /= len, v[2] /= len;
        } else {
            v[0] = v[1] = v[2] = 0;
        }
    }
}

float* alloc_floats(int64_t n, const char* message) {
    return static_cast<float*>(GEOM_MALLOC(bytes_of(n, sizeof(float), message), message));
}

// Each vertex gets the sum of the unit normals of its polygons, scaled to unit length, so a small
// polygon counts as much as a large one. Where three faces facing x, y and z meet, the sum (1, 1,
// 1) becomes about (0.577, 0.577, 0.577). A vertex in no polygon keeps a zero normal.
void smooth_polyh(GEOMobj* obj, double tol) {
    GEOMpolyh& p = obj->polyh;
    const int64_t nv = p.verts.n;
    if (nv == 0) return;
    auto* acc = static_cast<float*>(
        GEOM_CALLOC(3 * nv, sizeof(float), "malloc fails allocating new normals"));
    const float* v = p.verts.l;
    const int64_t* w = p.ptlist.l;
    // The list holds a vertex count followed by that many vertex numbers, polygon after polygon,
    // and ends at a count of 0 or less. In 3 1 2 3 4 1 3 4 5 0, at goes 0, 4, 9 and stops.
    if (w)
        for (int64_t at = 0; w[at] > 0; at += w[at] + 1) {
            const int64_t k = w[at];
            if (k < 3) continue;
            const int64_t* q = w + at + 1;
            float nrm[3];
            polygon_normal(v, q, k, tol, nrm);
            for (int64_t i = 0; i < k; ++i) {
                float* a = acc + 3 * (q[i] - 1);
                a[0] += nrm[0], a[1] += nrm[1], a[2] += nrm[2];
            }
        }
    scale_all(acc, nv);
    GEOMadd_normals(obj, acc, nv, 1);
}

// Gives every polygon its own copies of its vertices, so that each copy can carry that polygon's
// normal: a cube of 8 shared vertices ends with 24. Vertex numbers are not checked here, so
// GEOMdrop_bad_polygons has to run first, as it does in GEOMgen_normals_tol.
void flat_polyh(GEOMobj* obj, double tol) {
    GEOMpolyh& p = obj->polyh;
    int64_t* w = p.ptlist.l;
    if (p.verts.n == 0 || !w) return;
    // The new arrays are sized from the words themselves, not from the recorded count, so that
    // a list whose count disagrees with its words cannot write past them.
    int64_t refs = 0;
    for (int64_t at = 0; w[at] > 0; at += w[at] + 1) refs += w[at];
    const uint32_t d = obj->data;
    float* nv = alloc_floats(3 * refs, "can't alloc new verts");
    auto* nn = static_cast<float*>(GEOM_CALLOC(3 * refs, sizeof(float), "can't allocate new norm"));
    float* nc = (d & GEOM_COLORS) && p.colors.l ? alloc_floats(3 * refs, "can't alloc new colors") : nullptr;
    auto* nd = (d & GEOM_VERTEX_DATA) && p.vdata.l
                   ? static_cast<int32_t*>(GEOM_MALLOC(bytes_of(refs, 4, "can't alloc vdata"), "can't alloc vdata"))
                   : nullptr;
    float* nt = (d & GEOM_VERTEX_TRANS) && p.vtrans.l ? alloc_floats(refs, "can't alloc vtrans") : nullptr;
    // Texture coordinates travel with their vertices too, so that they stay one per vertex.
    const int64_t uvw = (d & GEOM_UVS) ? 2 : (d & GEOM_UVWS) ? 3 : 0;
    float* nu = uvw && p.uvs.l ? alloc_floats(uvw * refs, "can't alloc new verts") : nullptr;
    // Here have counts whole elements, not scalars; a vertex beyond the end of a short list gets
    // zeros.
    const auto copy = [](float* dst, const float* src, int64_t have, int64_t i, int64_t width) {
        for (int64_t c = 0; c < width; ++c) dst[c] = i < have ? src[width * i + c] : 0.0f;
    };
    int64_t next = 0;
    for (int64_t at = 0; w[at] > 0; at += w[at] + 1) {
        const int64_t k = w[at];
        int64_t* q = w + at + 1;
        float nrm[3] = {0, 0, 0};
        // Polygons of one or two vertices are still copied, with a zero normal, so that their
        // numbers stay valid in the new vertex list.
        if (k >= 3) polygon_normal(p.verts.l, q, k, tol, nrm);
        for (int64_t i = 0; i < k; ++i, ++next) {
            // The old number has to be read before the end of this loop overwrites it with the new
            // one; the polygon list is renumbered in place to 1, 2, 3 and so on up to refs.
            const int64_t src = q[i] - 1;
            std::memcpy(nv + 3 * next, p.verts.l + 3 * src, 3 * sizeof(float));
            if (nc) copy(nc + 3 * next, p.colors.l, p.colors.n, src, 3);
            if (nd) nd[next] = src < p.vdata.n ? p.vdata.l[src] : 0;
            if (nt) nt[next] = src < p.vtrans.n ? p.vtrans.l[src] : 0;
            if (nu) copy(nu + uvw * next, p.uvs.l, p.uvs.n / uvw, src, uvw);
            std::memcpy(nn + 3 * next, nrm, sizeof nrm);
            q[i] = next + 1;
        }
    }
    scale_all(nn, refs);
    // The old vertices were needed until the loop ended. They are emptied before the new ones are
    // added because the rewritten polygon list numbers the new vertices from 1.
    clear(&p.verts);
    GEOMadd_vertices(obj, nv, refs, 1);
    if (nc) {
        clear(&p.colors);
        GEOMadd_colors(obj, nc, refs, GEOMappend_verts, 1);
    }
    if (nd) {
        clear(&p.vdata);
        GEOMadd_vertex_data(obj, nd, refs, 1);
    }
    if (nt) {
        clear(&p.vtrans);
        GEOMadd_vertex_trans(obj, nt, refs, 1);
    }
    if (nu) {
        clear(&p.uvs);
        // The length of the texture list is in scalars, not vertices, hence uvw * refs here and
        // the division by uvw where it was read.
        GEOMappend_scalars(&p.uvs, nu, uvw * refs, uvw * refs, 1);
    }
    GEOMadd_normals(obj, nn, refs, 1);
}

// A vertex normal is the cross product of the differences between its neighbours along the row and
// along the column. The results are not of unit length; GEOMgen_normals_tol scales them
// afterwards.
void mesh_normals(GEOMobj* obj) {
    GEOMmesh& me = obj->mesh;
    const int64_t m = me.m, n = me.n;
    // Comparing n with verts.n / m avoids a product that could overflow. An empty mesh returns
    // silently; one with too few vertices is reported, and neither gets normals.
    if (m <= 0 || n <= 0 || n > me.verts.n / m) {
        if (m > 0 && n > me.verts.n / m)
            GEOMerror("mesh of %lld x %lld has only %lld vertices: no normals made",
                      static_cast<long long>(m), static_cast<long long>(n),
                      static_cast<long long>(me.verts.n));
        return;
    }
    auto* out = static_cast<float*>(GEOM_CALLOC(3 * m * n, sizeof(float), "Can't alloc mesh normals"));
    const float* v = me.verts.l;
    for (int64_t i = 0; i < n; ++i) {
        // At a border the missing neighbour is replaced by the vertex itself, so the difference is
        // one-sided: on a grid of unit spacing a is 2 long inside and 1 long at the edge. With a
        // single row both neighbours coincide, b is zero and so is the normal.
        const int64_t im = i > 0 ? i - 1 : 0, ip = i + 1 < n ? i + 1 : n - 1;
        for (int64_t j = 0; j < m; ++j) {
            const int64_t jm = j > 0 ? j - 1 : 0, jp = j + 1 < m ? j + 1 : m - 1;
            const float* a0 = v + 3 * (i * m + jm);
            const float* a1 = v + 3 * (i * m + jp);
            const float* b0 = v + 3 * (im * m + j);
            const float* b1 = v + 3 * (ip * m + j);
            const float a[3] = {a1[0] - a0[0], a1[1] - a0[1], a1[2] - a0[2]};
            const float b[3] = {b1[0] - b0[0], b1[1] - b0[1], b1[2] - b0[2]};
            GEOMvec_cross(out + 3 * (i * m + j), a, b);
        }
    }
    GEOMadd_normals(obj, out, m * n, 1);
}

// Fits all the objects to one common extent, gathered in the first. A null first object stops the
// whole call, while later null entries are skipped.
void fit_group(GEOMobj** objs, int count, void (*fit)(GEOMobj*)) {
    if (!objs || count <= 0 || !objs[0]) return;
    GEOMobj* first = objs[0];
    // The union starts from the first object's own extent, so that has to be known before the
    // others are merged in.
    if (!first->has_extent) GEOMupdate_extent(first);
    for (int i = 1; i < count; ++i)
        if (objs[i]) GEOMunion_extent(first, objs[i]);
    for (int i = 1; i < count; ++i) {
        if (!objs[i]) continue;
        if (first->has_extent) GEOMset_extent(objs[i], first->extent);
        fit(objs[i]);
    }
    // The first object goes last: its extent is the union the others copy, and fitting it earlier
    // could change that under them.
    fit(first);
}

}  // namespace

void GEOMgen_normals(GEOMobj* obj, int mode) { GEOMgen_normals_tol(obj, mode, 1e-15); }

// Mode 1 gives a polyhedron flat normals, any other mode smooth ones. An object already flagged as
// having normals is left alone, and tol plays no part for a mesh.
void GEOMgen_normals_tol(GEOMobj* obj, int mode, double tol) {
    if (!obj || (obj->data & GEOM_NORMALS)) return;
    if (obj->type == GEOM_POLYHEDRON) {
        // Polygons that name vertices the object lacks are left out before any is read.
        GEOMdrop_bad_polygons(obj);
        if (obj->polyh.verts.n == 0) return;
        if (mode == 1)
            flat_polyh(obj, tol);
        else
            smooth_polyh(obj, tol);
        GEOMnormalize_vecs(&obj->polyh.normals);
    } else if (obj->type == GEOM_MESH) {
        // The warning does not stop the call: the mesh still gets its vertex normals.
        if (mode == 1) GEOMerror("Warning: Can't compute facet normals of mesh objects.\n");
        mesh_normals(obj);
        GEOMnormalize_vecs(&obj->mesh.normals);
    } else {
        return;
    }
    // The flag is set only when normals are really there, since the helpers can return without
    // making any.
    if (obj->type == GEOM_POLYHEDRON ? obj->polyh.normals.n > 0 : obj->mesh.normals.n > 0)
        obj->data |= GEOM_NORMALS;
}

void GEOMnormalize_objs_axes(GEOMobj** objs, int count) {
    fit_group(objs, count, GEOMnormalize_obj_axes);
}

void GEOMnormalize_objs(GEOMobj** objs, int count) { fit_group(objs, count, GEOMnormalize_obj); }

// The number is 0x80 plus four times the family index, plus 2 for bold and 1 for not italic; the
// lowest bit is set for upright text. Bold upright Helvetica gives 4 + 2 + 1 = 7, so 0x87. The
// largest index part is 35, which never reaches the 0x80 bit. An unknown or null family is
// reported and becomes Courier.
int GEOMget_font_number(const char* family, int bold, int italic) {
    int index = -1;
    for (int i = 0; i < kFontCount && family; ++i)
        if (std::strcmp(family, kFonts[i]) == 0) {
            index = i;
            break;
        }
    if (index < 0) {
        GEOMerror("unrecognized font name: %s (using: %s)", family ? family : "(none)", kFonts[0]);
        index = 0;
    }
    return 0x80 | (index * 4 + (bold ? 2 : 0) + (italic ? 0 : 1));
}

const char* GEOMget_font_name(int number, int* bold, int* italic) {
    // Dropping the 0x80 bit lets numbers with and without it be read alike: 0x87 gives 7, which is
    // family 1, bold, not italic. A negative number stays negative and falls into the plain
    // Courier case below.
    const int value = number & ~0x80;
    if (value > 35 || value < 0) {
        if (bold) *bold = 0;
        if (italic) *italic = 0;
        return kFonts[0];
    }
    if (bold) *bold = (value >> 1) & 1;
    if (italic) *italic = (value & 1) ? 0 : 1;
    return kFonts[value / 4];
}
