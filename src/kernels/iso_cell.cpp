// Isosurface of cell-set meshes: triangles from the volume sets (slice kernels of the case
// tables), segments from the surface sets (isoline kernels), all on one set of new nodes.
#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/base/arr_block.h"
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

// Triangles of the set's cells, appended to `connect`; with map not null the map gets each
// triangle's cell. → triangles made; 0 when the set's connect list cannot be fetched; -1 after a
// report when interrupted or failed.
template <const slice_cell_type& T>
int slice_set(mesh_info* mi, int32_t set, const uint8_t* flags, iso_edge_table* table,
              ArrList<int64_t>& connect, ArrList<int64_t>* map) {
    if (!mi || !flags || !table || set < 0 || set >= mi->ncell_sets || !mi->ncells ||
        !mi->cell_nnodes) {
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
    // A list of its own (not one the walk over the sets passes on) starts with room for two
    // triangles of three nodes for each cell a surface is expected to cross.
    if (!connect.has_block() && !connect.reserve(reserved(6 * surface_cells(ncells) + kListStep))) {
        ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for connect list failed");
        return -1;
    }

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

        const slice_case_tris& tris = T.tris[c];
        int64_t* w = connect.extend(3 * tris.ntris);
        if (!w) {
            ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for connect list failed");
            return -1;
        }
        for (int t = 0; t < tris.ntris; ++t) {
            // Written (a, c, b): the split's order turned round, so the triangle faces the
            // below side.
            *w++ = out[tris.tri[t][0]];
            *w++ = out[tris.tri[t][2]];
            *w++ = out[tris.tri[t][1]];
        }
        if (map) {
            int64_t* m = map->extend(tris.ntris);
            if (!m) {
                ERRerror(kSliceRoutine, 0, ERR_ERROR, "realloc for cell list failed");
                return -1;
            }
            std::fill(m, m + tris.ntris, j);
        }
        ntris += tris.ntris;
    }
    OMstatus_check(100, nullptr, &stop);
    if (stop) return -1;
    return static_cast<int>(ntris);
}

template <const slice_cell_type& T>
int slice_cell(mesh_info* mi, int32_t set, const uint8_t* flags, iso_edge_table* table,
               int64_t** connect, int64_t* size, int64_t* capacity, int64_t** cell_map) {
    if (!connect || !size || !capacity) {
        ERRerror(kSliceRoutine, 0, ERR_ERROR, "bad arguments");
        return -1;
    }
    return with_slot_lists(connect, size, capacity, cell_map,
                           [&](ArrList<int64_t>& list, ArrList<int64_t>* map) {
                               return slice_set<T>(mi, set, flags, table, list, map);
                           });
}

// Pops the range it pushed on every path.
struct StatusRange {
    StatusRange(int lo, int hi) { OMpush_status_range(lo, hi); }
    StatusRange(const StatusRange&) = delete;
    StatusRange& operator=(const StatusRange&) = delete;
    ~StatusRange() { OMpop_status_range(); }
};

}  // namespace

namespace kt_kernels {

int isosurface(mesh_info* mi, const ScalarLevel& s, bool want_maps, IsoResult& r) {
    const int32_t nsets = mi->ncell_sets;
    std::vector<ArrList<int64_t>> maps;
    if (want_maps) {
        try {
            maps.resize(static_cast<size_t>(std::max(nsets, 0)));
            r.set_maps.resize(maps.size());
        } catch (const std::bad_alloc&) {
            ERRerror("isosurf_func", 0, ERR_ERROR, "cannot allocate the cell maps");
            return 0;
        }
    }
    iso_edge_table* table =
        iso_edge_table_new(mi->nnodes, reserved(surface_cells(mi->total_ncells) + kListStep));
    if (!table) {
        ERRerror("isosurf_func", 0, ERR_ERROR, "cannot create the edge table");
        return 0;
    }
    struct Release {
        iso_edge_table*& t;
        ~Release() { iso_edge_table_free(t); }
    } release{table};
    FlagArray flags;
    if (!node_flags(mi->nnodes, s, flags)) return 0;

    ArrList<int64_t> lines, tris;
    for (int32_t set = 0; set < nsets; ++set) {
        const int32_t dim = mi->cell_ndim ? mi->cell_ndim[set] : 0;
        if (dim != 2 && dim != 3) continue;
        const iso_cell_fn kernel =
            dim == 3 ? find_set_kernel(mi, set, &cell_method_block::slice_cell,
                                               &cell_method_block::alt_slice_cell)
                     : find_set_kernel(mi, set, &cell_method_block::isoline,
                                               &cell_method_block::alt_isoline);
        if (!kernel) continue;
        StatusRange range(set * 100 / nsets, (set * 100 + 100) / nsets);
        const int64_t ncells = mi->ncells ? mi->ncells[set] : 0;
        const int64_t map_room =
            reserved(dim == 3 ? 2 * surface_cells(ncells) : line_cells(ncells)) + kListStep;
        const int64_t n =
            run_set(mi, set, kernel, s.null_flag, flags.p, table, dim == 3 ? tris : lines,
                    UTIL_TESS_CHUNK_ISO_CUT, map_room,
                    want_maps ? &maps[static_cast<size_t>(set)] : nullptr, kSliceRoutine);
        if (n < 0) return 0;
    }

    if (iso_edge_table_finish(table, &r.nodes) != 1) return 0;
    table = nullptr;
    r.lines = lines.take();
    r.tris = tris.take();
    for (size_t m = 0; m < maps.size(); ++m) r.set_maps[m] = maps[m].take();
    return 1;
}

}  // namespace kt_kernels

int slice_cell_hex_1(mesh_info* mi, int32_t set, int32_t /*null_flag*/, const uint8_t* flags,
                     iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                     int64_t** cell_map) {
    return slice_cell<kSliceHex>(mi, set, flags, table, connect, size, capacity, cell_map);
}

int slice_cell_prism_1(mesh_info* mi, int32_t set, int32_t /*null_flag*/, const uint8_t* flags,
                       iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                       int64_t** cell_map) {
    return slice_cell<kSlicePrism>(mi, set, flags, table, connect, size, capacity, cell_map);
}

int slice_cell_pyr_1(mesh_info* mi, int32_t set, int32_t /*null_flag*/, const uint8_t* flags,
                     iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                     int64_t** cell_map) {
    return slice_cell<kSlicePyr>(mi, set, flags, table, connect, size, capacity, cell_map);
}

int slice_cell_tet_1(mesh_info* mi, int32_t set, int32_t /*null_flag*/, const uint8_t* flags,
                     iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                     int64_t** cell_map) {
    return slice_cell<kSliceTet>(mi, set, flags, table, connect, size, capacity, cell_map);
}

int isosurf_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                 const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                 int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                 int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                 int64_t* tri_connect_size, int64_t* set_counts, int64_t** set_maps) {
    *nnew = *nlines = *line_connect_size = *ntris = *tri_connect_size = 0;
    *min_node = *max_node = *line_connect = *tri_connect = nullptr;
    const bool maps = set_counts && set_maps;
    if (maps) {
        std::fill(set_counts, set_counts + mi->ncell_sets, 0);
        std::fill(set_maps, set_maps + mi->ncell_sets, nullptr);
    }
    kt_kernels::IsoResult r;
    const int rc = kt_kernels::isosurface(mi, {data, type, null_flag, null_value, level}, maps, r);
    if (rc != 1) return rc;
    kt_kernels::hand_over(
        r, {nnew, min_node, max_node, nlines, line_connect, line_connect_size, ntris, tri_connect,
            tri_connect_size, maps ? set_counts : nullptr, maps ? set_maps : nullptr});
    return 1;
}
