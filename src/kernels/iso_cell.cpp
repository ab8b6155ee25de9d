// Isosurface of cell-set meshes: triangles from the volume sets (slice kernels of the case
// tables), segments from the surface sets (isoline kernels), all on one set of new nodes.
#include <algorithm>
#include <cstdint>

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
#include "src/kernels/tess_chunks.h"

namespace {

using namespace kt_kernels;

constexpr const char* kSliceRoutine = "UTILslice";
constexpr int64_t kListStep = 1024;
// The most one cell adds: five triangles.
constexpr int64_t kCellMost = 15;

template <const slice_cell_type& T>
int slice_cell(mesh_info* mi, int32_t set, int32_t /*null_flag*/, const uint8_t* flags,
               iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
               int64_t** cell_map) {
    if (!mi || !flags || !table || !connect || !size || !capacity || set < 0 ||
        set >= mi->ncell_sets || !mi->ncells || !mi->cell_nnodes) {
        ERRerror(kSliceRoutine, 0, ERR_ERROR, "bad arguments");
        return -1;
    }
    const int64_t ncells = mi->ncells[set];
    const int32_t nn = mi->cell_nnodes[set];
    if (nn < T.nverts) {
        ERRerror(kSliceRoutine, 0, ERR_ERROR, "cells have too few nodes");
        return -1;
    }
    const int64_t* cells = mesh_set_connect(mi, set);
    if (!cells) return 0;
    if (*capacity == 0 || !*connect) {
        ARRfree_f(*connect);
        *size = *capacity = 0;
        if (!(*connect = alloc_long(kListStep))) {
            ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for connect list failed");
            return -1;
        }
        *capacity = kListStep;
    }
    int64_t step = kListStep;
    int64_t* map = cell_map ? *cell_map : nullptr;
    int64_t map_capacity = map ? std::max<int64_t>(ARRget_count(map), 0) : 0;
    int64_t map_step = kListStep;

    const uint64_t nnodes = static_cast<uint64_t>(mi->nnodes);
    const float f = static_cast<float>(100.0 / static_cast<double>(ncells));
    int since_check = 0;
    int stop = 0;
    int64_t ntris = 0;
    int64_t ends_a[12], ends_b[12];
    int32_t out[12];
    for (int64_t j = 0; j < ncells; ++j) {
        if (since_check == 256) {
            OMstatus_check(static_cast<int>(static_cast<float>(j) * f), nullptr, &stop);
            since_check = 0;
            if (stop) return -1;
        } else {
            ++since_check;
        }
        const int64_t* cell = cells + j * nn;
        unsigned c = 0, seen = 0;
        bool outside = false;
        for (int b = 0; b < T.nverts; ++b) {
            const int64_t node = cell[T.bit_vertex[b]];
            outside |= static_cast<uint64_t>(node) >= nnodes;
            const unsigned fl = outside ? 0u : flags[node];
            seen |= fl;
            c |= (fl & 1u) << b;
        }
        if (outside) {
            ERRerror(kSliceRoutine, 0, ERR_ERROR, "cell node outside the mesh");
            return -1;
        }
        if ((seen & kFlagNone) || c == 0 || c == static_cast<unsigned>(T.ncases - 1)) continue;

        const slice_case_row& row = T.rows[c];
        for (int e = 0; e < row.nedges; ++e) {
            ends_a[e] = cell[row.edge_a[e]];
            ends_b[e] = cell[row.edge_b[e]];
        }
        if (iso_edge_table_add(table, ends_a, ends_b, row.nedges, out) != 1) return -1;

        if (*size > *capacity - kCellMost) {
            if (!resize_long(connect, *capacity + step)) {
                ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for connect list failed");
                return -1;
            }
            *capacity += step;
            step = static_cast<int64_t>(static_cast<double>(step) * 1.5);
        }
        const slice_case_tris& tris = T.tris[c];
        int64_t* w = *connect + *size;
        for (int t = 0; t < tris.ntris; ++t) {
            // Written (a, c, b): the split's order turned round, so the triangle faces the
            // below side.
            *w++ = out[tris.tri[t][0]];
            *w++ = out[tris.tri[t][2]];
            *w++ = out[tris.tri[t][1]];
            if (map) {
                if (ntris >= map_capacity) {
                    if (!resize_long(cell_map, map_capacity + map_step)) {
                        ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for cell list failed");
                        return -1;
                    }
                    map = *cell_map;
                    map_capacity += map_step;
                    map_step = static_cast<int64_t>(static_cast<double>(map_step) * 1.5);
                }
                map[ntris] = j;
            }
            ++ntris;
        }
        *size += 3 * tris.ntris;
    }
    OMstatus_check(100, nullptr, &stop);
    if (stop) return -1;
    return static_cast<int>(ntris);
}

// Everything a call has made, released unless handed over.
struct IsosurfOutputs {
    iso_edge_table* table = nullptr;
    CellList lines, tris;
    int32_t nsets = 0;
    int64_t* counts = nullptr;
    int64_t** maps = nullptr;
    bool handed_over = false;
    IsosurfOutputs() = default;
    IsosurfOutputs(const IsosurfOutputs&) = delete;
    IsosurfOutputs& operator=(const IsosurfOutputs&) = delete;
    ~IsosurfOutputs() {
        if (handed_over) return;
        iso_edge_table_free(table);
        ARRfree_f(lines.list);
        ARRfree_f(tris.list);
        release_maps(nsets, counts, maps);
    }
};

// Pops the range it pushed on every path.
struct StatusRange {
    StatusRange(int lo, int hi) { OMpush_status_range(lo, hi); }
    StatusRange(const StatusRange&) = delete;
    StatusRange& operator=(const StatusRange&) = delete;
    ~StatusRange() { OMpop_status_range(); }
};

}  // namespace

int slice_cell_hex_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                     iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                     int64_t** cell_map) {
    return slice_cell<kSliceHex>(mi, set, null_flag, flags, table, connect, size, capacity,
                                 cell_map);
}

int slice_cell_prism_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                       iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                       int64_t** cell_map) {
    return slice_cell<kSlicePrism>(mi, set, null_flag, flags, table, connect, size, capacity,
                                   cell_map);
}

int slice_cell_pyr_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                     iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                     int64_t** cell_map) {
    return slice_cell<kSlicePyr>(mi, set, null_flag, flags, table, connect, size, capacity,
                                 cell_map);
}

int slice_cell_tet_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                     iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                     int64_t** cell_map) {
    return slice_cell<kSliceTet>(mi, set, null_flag, flags, table, connect, size, capacity,
                                 cell_map);
}

int isosurf_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                 const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                 int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                 int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                 int64_t* tri_connect_size, int64_t* set_counts, int64_t** set_maps) {
    *nnew = *nlines = *line_connect_size = *ntris = *tri_connect_size = 0;
    *min_node = *max_node = *line_connect = *tri_connect = nullptr;
    const bool maps = set_counts && set_maps;
    IsosurfOutputs o;
    o.nsets = mi->ncell_sets;
    if (maps) {
        o.counts = set_counts;
        o.maps = set_maps;
        std::fill(set_counts, set_counts + o.nsets, 0);
        std::fill(set_maps, set_maps + o.nsets, nullptr);
    }
    if (!(o.table = iso_edge_table_new(mi->nnodes))) {
        ERRerror("isosurf_func", 0, ERR_ERROR, "cannot create the edge table");
        return 0;
    }
    FlagArray flags;
    if (!node_flags(mi->nnodes, data, type, null_flag, null_value, level, flags)) return 0;

    int64_t line_count = 0, tri_count = 0;
    for (int32_t s = 0; s < o.nsets; ++s) {
        const int32_t dim = mi->cell_ndim ? mi->cell_ndim[s] : 0;
        if (dim != 2 && dim != 3) continue;
        const iso_cell_fn kernel = dim == 3 ? find_set_kernel(mi, s, &cell_method_block::slice_cell,
                                                              &cell_method_block::alt_slice_cell)
                                            : find_set_kernel(mi, s, &cell_method_block::isoline,
                                                              &cell_method_block::alt_isoline);
        if (!kernel) continue;
        StatusRange range(s * 100 / o.nsets, (s * 100 + 100) / o.nsets);
        const int64_t n = run_set(mi, s, kernel, null_flag, flags.p, o.table,
                                  dim == 3 ? o.tris : o.lines, UTIL_TESS_CHUNK_ISO_CUT, kListStep,
                                  maps ? &set_maps[s] : nullptr, kSliceRoutine);
        if (n < 0) return 0;
        if (maps) set_counts[s] = n;
        (dim == 3 ? tri_count : line_count) += n;
    }

    if (iso_edge_table_finish(o.table, min_node, max_node, nnew) != 1) return 0;
    o.table = nullptr;
    o.handed_over = true;
    *nlines = line_count;
    *line_connect = o.lines.list;
    *line_connect_size = o.lines.size;
    *ntris = tri_count;
    *tri_connect = o.tris.list;
    *tri_connect_size = o.tris.size;
    return 1;
}
