// Isolines: segments where a scalar node field crosses a level, on the surface cells of cell-set
// meshes and on the first layer of structured grids.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/iso_common.h"
#include "src/kernels/iso_edge_table.h"
#include "src/kernels/iso_func.h"
#include "src/kernels/iso_tables.h"
#include "src/kernels/mesh_cache.h"
#include "src/kernels/stct_edge_table.h"
#include "src/kernels/tess_chunks.h"

namespace {

using namespace kt_kernels;

constexpr const char* kMethodRoutine = "UTILisoline";
constexpr const char* kKernelRoutine = "isoline";
constexpr int64_t kListStep = 1000;
// The most one cell adds: two segments.
constexpr int64_t kCellMost = 4;

template <const isoline_case_table& T, int NV>
int isoline_cell(mesh_info* mi, int32_t set, const uint8_t* flags, iso_edge_table* table,
                 int64_t** connect, int64_t* size, int64_t* capacity, int64_t** cell_map) {
    if (!mi || !flags || !table || !connect || !size || !capacity || set < 0 ||
        set >= mi->ncell_sets || !mi->ncells || !mi->cell_nnodes) {
        ERRerror(kKernelRoutine, 0, ERR_ERROR, "bad arguments");
        return -1;
    }
    const int64_t ncells = mi->ncells[set];
    const int32_t nn = mi->cell_nnodes[set];
    if (nn < NV) {
        ERRerror(kKernelRoutine, 0, ERR_ERROR, "cells have too few nodes");
        return -1;
    }
    const int64_t* cells = mesh_set_connect(mi, set);
    if (!cells) return 0;
    if (*capacity == 0 || !*connect) {
        ARRfree_f(*connect);
        *size = *capacity = 0;
        if (!(*connect = alloc_long(kListStep))) {
            ERRerror(kKernelRoutine, 0, ERR_ERROR, "realloc for connect list failed");
            return -1;
        }
        *capacity = kListStep;
    }
    int64_t* map = cell_map ? *cell_map : nullptr;
    int64_t map_capacity = map ? std::max<int64_t>(ARRget_count(map), 0) : 0;

    const uint64_t nnodes = static_cast<uint64_t>(mi->nnodes);
    int64_t nsegs = 0;
    int64_t ends_a[4], ends_b[4];
    int32_t out[4];
    for (int64_t j = 0; j < ncells; ++j) {
        const int64_t* cell = cells + j * nn;
        unsigned c = 0, seen = 0;
        bool outside = false;
        for (int v = 0; v < NV; ++v) {
            outside |= static_cast<uint64_t>(cell[v]) >= nnodes;
            const unsigned fl = outside ? 0u : flags[cell[v]];
            seen |= fl;
            c |= (fl & 1u) << v;
        }
        if (outside) {
            ERRerror(kKernelRoutine, 0, ERR_ERROR, "cell node outside the mesh");
            return -1;
        }
        if ((seen & kFlagNone) || c == 0 || c == static_cast<unsigned>(T.max_case)) continue;
        const int r = isoline_reduce_case(T, static_cast<int>(c));
        const int first = T.edge_start[r];
        const int m = T.nedges[r];
        for (int e = 0; e < m; ++e) {
            ends_a[e] = cell[T.edge_a[first + e]];
            ends_b[e] = cell[T.edge_b[first + e]];
        }
        if (iso_edge_table_add(table, ends_a, ends_b, m, out) != 1) return -1;
        if (*size > *capacity - kCellMost) {
            if (!resize_long(connect, *capacity + kListStep)) {
                ERRerror(kKernelRoutine, 0, ERR_ERROR, "realloc for connect list failed");
                return -1;
            }
            *capacity += kListStep;
        }
        for (int s = 0; s < T.nsegs[r]; ++s) {
            (*connect)[(*size)++] = out[2 * s];
            (*connect)[(*size)++] = out[2 * s + 1];
            if (map) {
                if (nsegs >= map_capacity) {
                    if (!resize_long(cell_map, map_capacity + kListStep)) {
                        ERRerror(kMethodRoutine, 0, ERR_ERROR, "realloc for cell list failed");
                        return -1;
                    }
                    map = *cell_map;
                    map_capacity += kListStep;
                }
                map[nsegs] = j;
            }
            ++nsegs;
        }
    }
    return static_cast<int>(nsegs);
}

// Everything a call has made, released unless handed over.
struct LineOutputs {
    iso_edge_table* table = nullptr;
    stct_edge_table* stct = nullptr;
    CellList segs;
    int32_t nsets = 0;
    int64_t* counts = nullptr;
    int64_t** maps = nullptr;
    bool handed_over = false;
    LineOutputs() = default;
    LineOutputs(const LineOutputs&) = delete;
    LineOutputs& operator=(const LineOutputs&) = delete;
    ~LineOutputs() {
        if (handed_over) return;
        iso_edge_table_free(table);
        stct_edge_table_free(stct);
        ARRfree_f(segs.list);
        release_maps(nsets, counts, maps);
    }
};

// Flags of one row of a structured grid.
template <typename T>
void row_flags(const T* v, int64_t n, bool null_flag, T null_value, double level, uint8_t* f) {
    for (int64_t i = 0; i < n; ++i)
        f[i] = no_value(v[i], null_flag, null_value) ? kFlagNone
               : static_cast<double>(v[i]) >= level  ? kFlagAbove
                                                     : kFlagBelow;
}

template <typename T>
int isoline_struct(const mesh_info* mi, const T* data, int32_t null_flag, T null_value,
                   double level, int64_t* nnew, int64_t** min_node, int64_t** max_node,
                   int64_t* nsegs_out, int64_t** connect, int64_t* connect_size,
                   int64_t* set_counts, int64_t** set_maps) {
    const int64_t nx = std::max<int64_t>(mi->dims[0], 0);
    const int64_t ny = mi->ndim >= 2 ? std::max<int64_t>(mi->dims[1], 0) : 1;
    const bool maps = set_counts && set_maps;
    LineOutputs o;
    if (!(o.segs.list = alloc_long(kListStep))) {
        ERRerror(kMethodRoutine, 0, ERR_ERROR, "realloc for connect list failed");
        return 0;
    }
    o.segs.capacity = kListStep;
    if (maps) {
        o.nsets = 1;
        o.counts = set_counts;
        o.maps = set_maps;
        set_counts[0] = 0;
        if (!(set_maps[0] = alloc_long(kListStep))) {
            ERRerror(kMethodRoutine, 0, ERR_ERROR, "realloc for cell list failed");
            return 0;
        }
    }
    int64_t map_capacity = kListStep;
    if (!(o.stct = stct_edge_table_new(2 * nx, static_cast<int32_t>(kListStep)))) {
        ERRerror(kMethodRoutine, 0, ERR_ERROR, "cannot create the edge table");
        return 0;
    }
    FlagArray rows[2];
    if (!alloc_flags(rows[0], nx) || !alloc_flags(rows[1], nx)) return 0;
    uint8_t* lo = rows[0].p;
    uint8_t* hi = rows[1].p;
    const bool nf = null_flag != 0;
    if (ny > 0) row_flags(data, nx, nf, null_value, level, lo);

    int64_t nsegs = 0;
    int64_t ends_a[4], ends_b[4];
    int32_t out[4];
    for (int64_t j = 0; j + 1 < ny; ++j) {
        row_flags(data + (j + 1) * nx, nx, nf, null_value, level, hi);
        const int64_t base = nx * j;
        for (int64_t i = 0; i + 1 < nx; ++i) {
            const unsigned f0 = lo[i], f1 = lo[i + 1], f2 = hi[i + 1], f3 = hi[i];
            if ((f0 | f1 | f2 | f3) & kFlagNone) continue;
            const unsigned c = f0 | f1 << 1 | f2 << 2 | f3 << 3;
            if (c == 0 || c == 15) continue;
            const isoline_case_table& t = isoline_table_quad;
            const int r = isoline_reduce_case(t, static_cast<int>(c));
            const int first = t.edge_start[r];
            const int m = t.nedges[r];
            const int64_t node[4] = {base + i, base + i + 1, base + nx + i + 1, base + nx + i};
            for (int e = 0; e < m; ++e) {
                ends_a[e] = node[t.edge_a[first + e]];
                ends_b[e] = node[t.edge_b[first + e]];
            }
            if (stct_edge_table_add(o.stct, ends_a, ends_b, base, m, out) != 1) {
                ERRerror(kMethodRoutine, 0, ERR_ERROR, "cannot grow the edge table");
                return 0;
            }
            if (o.segs.size > o.segs.capacity - kCellMost) {
                if (!resize_long(&o.segs.list, o.segs.capacity + kListStep)) {
                    ERRerror(kMethodRoutine, 0, ERR_ERROR, "realloc for connect list failed");
                    return 0;
                }
                o.segs.capacity += kListStep;
            }
            for (int s = 0; s < t.nsegs[r]; ++s) {
                o.segs.list[o.segs.size++] = out[2 * s];
                o.segs.list[o.segs.size++] = out[2 * s + 1];
                if (maps) {
                    if (nsegs >= map_capacity) {
                        if (!resize_long(&set_maps[0], map_capacity + kListStep)) {
                            ERRerror(kMethodRoutine, 0, ERR_ERROR, "realloc for cell list failed");
                            return 0;
                        }
                        map_capacity += kListStep;
                    }
                    set_maps[0][nsegs] = i + (nx - 1) * j;
                }
                ++nsegs;
            }
        }
        std::swap(lo, hi);
        stct_edge_table_reset(o.stct, nx);
    }
    if (stct_edge_table_finish(o.stct, min_node, max_node, nnew) != 1) return 0;
    o.stct = nullptr;
    o.handed_over = true;
    *nsegs_out = nsegs;
    *connect = o.segs.list;
    *connect_size = o.segs.size;
    if (maps) set_counts[0] = nsegs;
    return 1;
}

}  // namespace

int isoline_tri_1(mesh_info* mi, int32_t set, int32_t /*null_flag*/, const uint8_t* flags,
                  iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                  int64_t** cell_map) {
    return isoline_cell<isoline_table_tri, 3>(mi, set, flags, table, connect, size, capacity,
                                              cell_map);
}

int isoline_quad_1(mesh_info* mi, int32_t set, int32_t /*null_flag*/, const uint8_t* flags,
                   iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                   int64_t** cell_map) {
    return isoline_cell<isoline_table_quad, 4>(mi, set, flags, table, connect, size, capacity,
                                               cell_map);
}

int isoline_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                 const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                 int64_t** max_node, int64_t* nsegs, int64_t** connect, int64_t* connect_size,
                 int64_t* set_counts, int64_t** set_maps) {
    *nnew = *nsegs = *connect_size = 0;
    *min_node = *max_node = *connect = nullptr;
    const bool maps = set_counts && set_maps;
    LineOutputs o;
    o.nsets = mi->ncell_sets;
    if (maps) {
        o.counts = set_counts;
        o.maps = set_maps;
        std::fill(set_counts, set_counts + o.nsets, 0);
        std::fill(set_maps, set_maps + o.nsets, nullptr);
    }
    if (!(o.table = iso_edge_table_new(mi->nnodes))) {
        ERRerror(kMethodRoutine, 0, ERR_ERROR, "cannot create the edge table");
        return 0;
    }
    FlagArray flags;
    if (!node_flags(mi->nnodes, data, type, null_flag, null_value, level, flags)) return 0;

    int64_t count = 0;
    for (int32_t s = 0; s < o.nsets; ++s) {
        const iso_cell_fn kernel =
            find_set_kernel(mi, s, &cell_method_block::isoline, &cell_method_block::alt_isoline);
        if (!kernel) continue;
        const int64_t n = run_set(mi, s, kernel, null_flag, flags.p, o.table, o.segs,
                                  UTIL_TESS_CHUNK_LINE_CONTOUR, kListStep,
                                  maps ? &set_maps[s] : nullptr, kMethodRoutine);
        if (n < 0) return 0;
        if (maps) set_counts[s] = n;
        count += n;
    }
    if (iso_edge_table_finish(o.table, min_node, max_node, nnew) != 1) return 0;
    o.table = nullptr;
    o.handed_over = true;
    *nsegs = count;
    *connect = o.segs.list;
    *connect_size = o.segs.size;
    return 1;
}

int isoline_func_struct(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                        const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                        int64_t** max_node, int64_t* nsegs, int64_t** connect,
                        int64_t* connect_size, int64_t* set_counts, int64_t** set_maps) {
    *nnew = *nsegs = *connect_size = 0;
    *min_node = *max_node = *connect = nullptr;
    if (set_counts && set_maps) {
        set_counts[0] = 0;
        set_maps[0] = nullptr;
    }
    if (!mi->dims || mi->ndim < 1) return 0;
    int r = 0;
    DTYPEdispatch(type, kMethodRoutine, [&]<typename T>() {
        const T nv = null_flag ? *static_cast<const T*>(null_value) : T{};
        r = isoline_struct<T>(mi, static_cast<const T*>(data), null_flag, nv, level, nnew, min_node,
                              max_node, nsegs, connect, connect_size, set_counts, set_maps);
    });
    return r;
}
