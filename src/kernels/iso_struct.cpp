// Isosurface of structured, uniform and rectilinear meshes: only the grid's index structure is
// used (coordinates come later, from the new nodes' edges). The grid is walked slab by slab with
// two planes of node flags and an edge table keyed on those two planes, so memory does not grow
// with the number of planes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/base/arr.h"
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
// The most one cell adds: five triangles.
constexpr int64_t kCellMost = 15;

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

// Case of each cell of a row: bits in the order of the hexahedron tables (vertices 0, 1, 4, 5,
// 3, 2, 7, 6). Cells touching a node without a value get case 0, which produces nothing.
void row_cases(const uint8_t* a0, const uint8_t* a1, const uint8_t* b0, const uint8_t* b1,
               int64_t ncells, uint8_t* cases) {
    for (int64_t i = 0; i < ncells; ++i) {
        const unsigned c = (a0[i] & 1u) | (a0[i + 1] & 1u) << 1 | (b0[i] & 1u) << 2 |
                           (b0[i + 1] & 1u) << 3 | (a1[i] & 1u) << 4 | (a1[i + 1] & 1u) << 5 |
                           (b1[i] & 1u) << 6 | (b1[i + 1] & 1u) << 7;
        const unsigned none =
            (a0[i] | a0[i + 1] | b0[i] | b0[i + 1] | a1[i] | a1[i + 1] | b1[i] | b1[i + 1]) &
            kFlagNone;
        cases[i] = static_cast<uint8_t>(none ? 0u : c);
    }
}

// Everything a call has made, released unless handed over.
struct SliceOutputs {
    stct_edge_table* table = nullptr;
    int64_t* connect = nullptr;
    int64_t* map = nullptr;
    bool handed_over = false;
    SliceOutputs() = default;
    SliceOutputs(const SliceOutputs&) = delete;
    SliceOutputs& operator=(const SliceOutputs&) = delete;
    ~SliceOutputs() {
        if (handed_over) return;
        stct_edge_table_free(table);
        ARRfree_f(connect);
        ARRfree_f(map);
    }
};

template <typename T>
int slice_struct(const mesh_info* mi, const T* data, int32_t null_flag, T null_value, double level,
                 int64_t* nnew, int64_t** min_node, int64_t** max_node, int64_t* ntris_out,
                 int64_t** tri_connect, int64_t* tri_connect_size, int64_t* map_count,
                 int64_t** map_out) {
    if (mi->ndim != 3) return 0;
    const int64_t nx = std::max<int64_t>(mi->dims[0], 0);
    const int64_t ny = std::max<int64_t>(mi->dims[1], 0);
    const int64_t nz = std::max<int64_t>(mi->dims[2], 0);
    const int64_t plane = nx * ny;
    const bool want_map = map_count != nullptr && map_out != nullptr;

    SliceOutputs o;
    if (!(o.connect = alloc_long(kStep))) {
        ERRerror("slice_struct", 0, ERR_ERROR, "realloc for connect list failed");
        return 0;
    }
    int64_t capacity = kStep, step = kStep, size = 0;
    if (!(o.table = stct_edge_table_new(2 * plane, static_cast<int32_t>(kStep)))) {
        ERRerror("slice_struct", 0, ERR_ERROR, "cannot create the edge table");
        return 0;
    }
    int64_t map_capacity = 0, map_step = kStep, ntris = 0;
    if (want_map) {
        if (!(o.map = alloc_long(kStep))) {
            ERRerror("UTILslice", 0, ERR_ERROR, "realloc for cell list failed");
            return 0;
        }
        map_capacity = kStep;
    }
    FlagArray planes[2];
    if (!alloc_flags(planes[0], plane) || !alloc_flags(planes[1], plane)) return 0;
    FlagArray row;
    if (!alloc_flags(row, nx)) return 0;
    uint8_t* cur = planes[0].p;
    uint8_t* next = planes[1].p;
    uint8_t* cases = row.p;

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
        for (int64_t j = 0; j + 1 < ny; ++j) {
            row_cases(cur + j * nx, cur + (j + 1) * nx, next + j * nx, next + (j + 1) * nx, nx - 1,
                      cases);
            for (int64_t i = 0; i + 1 < nx; ++i) {
                const unsigned c = cases[i];
                if (c == 0 || c == 255) continue;
                const int64_t n0 = base + j * nx + i;
                const slice_case_row& r = slice_table_hex[c];
                for (int e = 0; e < r.nedges; ++e) {
                    ends_a[e] = n0 + offset[r.edge_a[e]];
                    ends_b[e] = n0 + offset[r.edge_b[e]];
                }
                if (stct_edge_table_add(o.table, ends_a, ends_b, base, r.nedges, out) != 1) {
                    ERRerror("slice_struct", 0, ERR_ERROR, "cannot grow the edge table");
                    return 0;
                }
                if (size > capacity - kCellMost) {
                    if (!resize_long(&o.connect, capacity + step)) {
                        ERRerror("slice_struct", 0, ERR_ERROR, "realloc for connect list failed");
                        return 0;
                    }
                    capacity += step;
                    step = static_cast<int64_t>(static_cast<double>(step) * 1.5);
                }
                const slice_case_tris& tris = kSliceHex.tris[c];
                int64_t* w = o.connect + size;
                for (int t = 0; t < tris.ntris; ++t) {
                    *w++ = out[tris.tri[t][0]];
                    *w++ = out[tris.tri[t][1]];
                    *w++ = out[tris.tri[t][2]];
                }
                size += 3 * tris.ntris;
                if (want_map) {
                    if (ntris + tris.ntris > map_capacity) {
                        if (!resize_long(&o.map, map_capacity + map_step)) {
                            ERRerror("UTILslice", 0, ERR_ERROR, "realloc for cell list failed");
                            return 0;
                        }
                        map_capacity += map_step;
                        map_step = static_cast<int64_t>(static_cast<double>(map_step) * 1.5);
                    }
                    const int64_t cell = i + (nx - 1) * (j + (ny - 1) * k);
                    std::fill(o.map + ntris, o.map + ntris + tris.ntris, cell);
                }
                ntris += tris.ntris;
            }
        }
        std::swap(cur, next);
        stct_edge_table_reset(o.table, plane);
    }

    if (stct_edge_table_finish(o.table, min_node, max_node, nnew) != 1) return 0;
    o.table = nullptr;
    o.handed_over = true;
    *ntris_out = ntris;
    *tri_connect = o.connect;
    *tri_connect_size = size;
    if (want_map) {
        *map_count = ntris;
        *map_out = o.map;
    }
    int stop = 0;
    OMstatus_check(100, nullptr, &stop);
    return 1;
}

}  // namespace

int isosurf_func_struct(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                        const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                        int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                        int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                        int64_t* tri_connect_size, int64_t* map_count, int64_t** map) {
    *nlines = *line_connect_size = *ntris = *tri_connect_size = 0;
    *line_connect = *tri_connect = nullptr;
    *nnew = 0;
    *min_node = *max_node = nullptr;
    if (map_count && map) {
        *map_count = 0;
        *map = nullptr;
    }
    if (!mi->dims || mi->ndim < 2 || mi->ndim > 3) return 0;
    if (mi->ndim == 2)
        return isoline_func_struct(mi, data, type, null_flag, null_value, level, nnew, min_node,
                                   max_node, nlines, line_connect, line_connect_size, map_count,
                                   map);
    int r = 0;
    DTYPEdispatch(type, "isosurf_func_struct", [&]<typename T>() {
        const T nv = null_flag ? *static_cast<const T*>(null_value) : T{};
        r = slice_struct<T>(mi, static_cast<const T*>(data), null_flag, nv, level, nnew, min_node,
                            max_node, ntris, tri_connect, tri_connect_size, map_count, map);
    });
    return r;
}
