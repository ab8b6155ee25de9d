// Isosurface of structured, uniform and rectilinear meshes: only the grid's index structure is
// used (coordinates come later, from the new nodes' edges). The grid is walked slab by slab with
// two planes of node flags and an edge table keyed on those two planes, so memory does not grow
// with the number of planes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/iso_common.h"
#include "src/kernels/iso_func.h"
#include "src/kernels/iso_tables.h"
#include "src/kernels/stct_edge_table.h"

namespace {

using namespace kt_kernels;

constexpr int64_t kStep = 1000;

// The smallest float at or above level, so that float values compare with it as their double
// widening compares with level.
float float_level(double level) {
    if (std::isnan(level)) return std::numeric_limits<float>::quiet_NaN();
    float lf = static_cast<float>(level);
    if (static_cast<double>(lf) < level)
        lf = std::nextafter(lf, std::numeric_limits<float>::infinity());
    return lf;
}

template <typename T>
void plane_flags(const T* v, int64_t n, bool null_flag, T null_value, double level, uint8_t* f) {
    if constexpr (std::is_same_v<T, float>) {
        if (!null_flag) {
            const float lf = float_level(level);
            for (int64_t i = 0; i < n; ++i) {
                const float x = v[i];
                f[i] = x >= lf ? kFlagAbove : (x != x ? kFlagNone : kFlagBelow);
            }
            return;
        }
    }
    for (int64_t i = 0; i < n; ++i)
        f[i] = no_value(v[i], null_flag, null_value) ? kFlagNone
               : static_cast<double>(v[i]) >= level  ? kFlagAbove
                                                     : kFlagBelow;
}

// Case of each cell of a slab, at the index of its first node within the plane: bits in the
// order of the hexahedron tables (vertices 0, 1, 4, 5, 3, 2, 7, 6). Cells touching a node without
// a value get case 0, which produces nothing. The slab is taken as one run of n positions (all
// but the last row of the plane, less one), so that small grids do not pay a loop per row; the
// positions of a row's last node hold no cell and get a case that is never read.
void slab_cases(const uint8_t* cur, const uint8_t* next, int64_t nx, int64_t n, uint8_t* cases) {
    const uint8_t* a0 = cur;
    const uint8_t* a1 = cur + nx;
    const uint8_t* b0 = next;
    const uint8_t* b1 = next + nx;
    for (int64_t i = 0; i < n; ++i) {
        const unsigned c = (a0[i] & 1u) | (a0[i + 1] & 1u) << 1 | (b0[i] & 1u) << 2 |
                           (b0[i + 1] & 1u) << 3 | (a1[i] & 1u) << 4 | (a1[i + 1] & 1u) << 5 |
                           (b1[i] & 1u) << 6 | (b1[i + 1] & 1u) << 7;
        const unsigned none =
            (a0[i] | a0[i + 1] | b0[i] | b0[i + 1] | a1[i] | a1[i + 1] | b1[i] | b1[i + 1]) &
            kFlagNone;
        cases[i] = static_cast<uint8_t>(none ? 0u : c);
    }
}

// The walk over the slabs; the table's new nodes, the triangles and the map go to r.
template <typename T>
int slice_struct(const mesh_info* mi, const T* data, int32_t null_flag, T null_value, double level,
                 bool want_map, IsoResult& r) {
    if (mi->ndim != 3) return 0;
    const int64_t nx = std::max<int64_t>(mi->dims[0], 0);
    const int64_t ny = std::max<int64_t>(mi->dims[1], 0);
    const int64_t nz = std::max<int64_t>(mi->dims[2], 0);
    const int64_t plane = nx * ny;
    // The cells of the grid's three axis planes: about as many as a surface through the grid
    // crosses. Each crossed cell makes about one new node and two triangles.
    const int64_t cx = std::max<int64_t>(nx - 1, 0), cy = std::max<int64_t>(ny - 1, 0),
                  cz = std::max<int64_t>(nz - 1, 0);
    const int64_t crossed = reserved(cx * cy + cy * cz + cz * cx);

    ArrList<int64_t> connect, map;
    if (!connect.reserve(reserved(6 * crossed + kStep))) {
        ERRerror("slice_struct", 0, ERR_ERROR, "realloc for connect list failed");
        return 0;
    }
    stct_edge_table* table = stct_edge_table_new(2 * plane, crossed + kStep);
    if (!table) {
        ERRerror("slice_struct", 0, ERR_ERROR, "cannot create the edge table");
        return 0;
    }
    struct Release {
        stct_edge_table*& t;
        ~Release() { stct_edge_table_free(t); }
    } release{table};
    if (want_map && !map.reserve(reserved(2 * crossed + kStep))) {
        ERRerror("UTILslice", 0, ERR_ERROR, "realloc for cell list failed");
        return 0;
    }
    FlagArray planes[2];
    if (!alloc_flags(planes[0], plane) || !alloc_flags(planes[1], plane)) return 0;
    FlagArray slab;
    if (!alloc_flags(slab, plane)) return 0;
    uint8_t* cur = planes[0].p;
    uint8_t* next = planes[1].p;
    uint8_t* cases = slab.p;

    const float f = static_cast<float>(100.0 / static_cast<double>(nz - 1));
    const bool nf = null_flag != 0;
    if (nz > 0) plane_flags(data, plane, nf, null_value, level, cur);

    // Node of each hexahedron vertex relative to the cell's first node.
    const int64_t offset[8] = {0, 1, 1 + nx, nx, plane, plane + 1, plane + 1 + nx, plane + nx};
    int64_t ends_a[12], ends_b[12];
    int32_t out[12];
    for (int64_t k = 0; k + 1 < nz; ++k) {
        if (k % 8 == 7) {
            int stop = 0;
            OMstatus_check(static_cast<int>(static_cast<float>(k) * f), nullptr, &stop);
            if (stop) return -1;
        }
        plane_flags(data + (k + 1) * plane, plane, nf, null_value, level, next);
        const int64_t base = k * plane;
        if (ny > 1 && nx > 1) slab_cases(cur, next, nx, (ny - 1) * nx - 1, cases);
        for (int64_t j = 0; j + 1 < ny; ++j) {
            for (int64_t i = 0; i + 1 < nx; ++i) {
                const unsigned c = cases[j * nx + i];
                if (c == 0 || c == 255) continue;
                const int64_t n0 = base + j * nx + i;
                const slice_case_row& crossing = slice_table_hex[c];
                for (int e = 0; e < crossing.nedges; ++e) {
                    ends_a[e] = n0 + offset[crossing.edge_a[e]];
                    ends_b[e] = n0 + offset[crossing.edge_b[e]];
                }
                if (stct_edge_table_add(table, ends_a, ends_b, base, crossing.nedges, out) != 1) {
                    ERRerror("slice_struct", 0, ERR_ERROR, "cannot grow the edge table");
                    return 0;
                }
                const slice_case_tris& tris = kSliceHex.tris[c];
                int64_t* w = connect.extend(3 * tris.ntris);
                if (!w) {
                    ERRerror("slice_struct", 0, ERR_ERROR, "realloc for connect list failed");
                    return 0;
                }
                for (int t = 0; t < tris.ntris; ++t) {
                    *w++ = out[tris.tri[t][0]];
                    *w++ = out[tris.tri[t][1]];
                    *w++ = out[tris.tri[t][2]];
                }
                if (want_map) {
                    int64_t* m = map.extend(tris.ntris);
                    if (!m) {
                        ERRerror("UTILslice", 0, ERR_ERROR, "realloc for cell list failed");
                        return 0;
                    }
                    std::fill(m, m + tris.ntris, i + (nx - 1) * (j + (ny - 1) * k));
                }
            }
        }
        std::swap(cur, next);
        stct_edge_table_reset(table, plane);
    }

    if (stct_edge_table_finish(table, &r.nodes) != 1) return 0;
    table = nullptr;
    r.tris = connect.take();
    if (want_map) r.set_maps[0] = map.take();
    int stop = 0;
    OMstatus_check(100, nullptr, &stop);
    return 1;
}

}  // namespace

namespace kt_kernels {

int isosurface_struct(mesh_info* mi, const ScalarLevel& s, bool want_maps, IsoResult& r) {
    if (!mi->dims || mi->ndim < 2 || mi->ndim > 3) return 0;
    if (mi->ndim == 2) return isoline_struct(mi, s, want_maps, r);
    if (want_maps) {
        try {
            r.set_maps.resize(1);
        } catch (const std::bad_alloc&) {
            ERRerror("isosurf_func_struct", 0, ERR_ERROR, "cannot allocate the cell maps");
            return 0;
        }
    }
    int rc = 0;
    DTYPEdispatch(s.type, "isosurf_func_struct", [&]<typename T>() {
        const T nv = s.null_flag ? *static_cast<const T*>(s.null_value) : T{};
        rc = slice_struct<T>(mi, static_cast<const T*>(s.data), s.null_flag, nv, s.level, want_maps,
                             r);
    });
    return rc;
}

}  // namespace kt_kernels

int isosurf_func_struct(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                        const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                        int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                        int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                        int64_t* tri_connect_size, int64_t* map_count, int64_t** map) {
    *nlines = *line_connect_size = *ntris = *tri_connect_size = 0;
    *line_connect = *tri_connect = nullptr;
    *nnew = 0;
    *min_node = *max_node = nullptr;
    const bool maps = map_count && map;
    if (maps) {
        *map_count = 0;
        *map = nullptr;
    }
    IsoResult r;
    const int rc =
        kt_kernels::isosurface_struct(mi, {data, type, null_flag, null_value, level}, maps, r);
    if (rc != 1) return rc;
    hand_over(r, {nnew, min_node, max_node, nlines, line_connect, line_connect_size, ntris,
                  tri_connect, tri_connect_size, maps ? map_count : nullptr, maps ? map : nullptr});
    return 1;
}
