// Isolines: segments where a scalar node field crosses a level, on the surface cells of cell-set
// meshes and on the first layer of structured grids.
#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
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
// Added to the estimated list sizes, so that small or empty inputs still start with some room.
constexpr int64_t kIsolineListStep = 1000;

// Segments of the set's cells, appended to `connect`; with map not null the map gets each
// segment's cell. → segments made; 0 when the set's connect list cannot be fetched; -1 after a
// report on failure.
template <const isoline_case_table& T, int NV>
int isoline_set(mesh_info* mi, int32_t set, const uint8_t* flags, iso_edge_table* table,
                ArrList<int64_t>& connect, ArrList<int64_t>* map) {
    if (!mi || !flags || !table || set < 0 || set >= mi->ncell_sets || !mi->ncells ||
        !mi->cell_nnodes) {
        ERRerror(kKernelRoutine, 0, ERR_ERROR, "bad arguments");
        return -1;
    }
    const int64_t ncells = mi->ncells[set];
    // The stride from cell to cell. It may exceed NV, in which case just the first NV nodes of a
    // cell are used as its corners.
    const int32_t nn = mi->cell_nnodes[set];
    if (nn < NV) {
        ERRerror(kKernelRoutine, 0, ERR_ERROR, "cells have too few nodes");
        return -1;
    }
    const int64_t* cells = mesh_set_connect(mi, set);
    if (!cells) return 0;
    // A list of its own starts with room for a segment of two nodes for each cell a line is
    // expected to cross.
    if (!connect.has_block() &&
        !connect.reserve(reserved(2 * line_cells(ncells) + kIsolineListStep))) {
        ERRerror(kKernelRoutine, 0, ERR_ERROR, "realloc for connect list failed");
        return -1;
    }

    // As unsigned, a negative node number turns into a huge one, so a single comparison catches
    // both ends of the range.
    const uint64_t nnodes = static_cast<uint64_t>(mi->nnodes);
    int64_t nsegs = 0;
    // Room for the largest row: quad row 5 has four crossed edges and two segments, thus four
    // segment ends.
    int64_t ends_a[4], ends_b[4];
    int32_t out[4];
    for (int64_t j = 0; j < ncells; ++j) {
        const int64_t* cell = cells + j * nn;
        unsigned c = 0, seen = 0;
        bool outside = false;
        for (int v = 0; v < NV; ++v) {
            // Once set, this stays set for the rest of the cell, and the next line then reads no
            // flags. A bad node number never becomes an index.
            outside |= static_cast<uint64_t>(cell[v]) >= nnodes;
            const unsigned fl = outside ? 0u : flags[cell[v]];
            seen |= fl;
            c |= (fl & 1u) << v;
        }
        if (outside) {
            ERRerror(kKernelRoutine, 0, ERR_ERROR, "cell node outside the mesh");
            return -1;
        }
        // A corner without a value drops the whole cell, as its crossings cannot be placed. With
        // all corners on one side there is no line either.
        if ((seen & kFlagNone) || c == 0 || c == static_cast<unsigned>(T.max_case)) continue;
        // A case and its opposite cross the same edges and share a row: quad case 14 (vertices 1,
        // 2 and 3 set) uses row 1, edges 0-1 and 0-3.
        const int r = isoline_reduce_case(T, static_cast<int>(c));
        const int first = T.edge_start[r];
        const int m = T.nedges[r];
        for (int e = 0; e < m; ++e) {
            // From corner numbers of the cell to node numbers of the mesh, which is what the edge
            // table works with.
            ends_a[e] = cell[T.edge_a[first + e]];
            ends_b[e] = cell[T.edge_b[first + e]];
        }
        // Each crossed edge yields one entry of out, in row order. Entries 2k and 2k+1 are the
        // ends of segment k, which is why a row's nedges has to be twice its nsegs.
        if (iso_edge_table_add(table, ends_a, ends_b, m, out) != 1) return -1;
        const int segs = T.nsegs[r];
        int64_t* w = connect.extend(2 * segs);
        if (!w) {
            ERRerror(kKernelRoutine, 0, ERR_ERROR, "realloc for connect list failed");
            return -1;
        }
        std::copy(out, out + 2 * segs, w);
        if (map) {
            int64_t* at = map->extend(segs);
            if (!at) {
                ERRerror(kMethodRoutine, 0, ERR_ERROR, "realloc for cell list failed");
                return -1;
            }
            // The cell number counts within the set and is stored once per segment, so a quad cut
            // twice appears twice and the map stays in step with the segments.
            std::fill(at, at + segs, j);
        }
        nsegs += segs;
    }
    return static_cast<int>(nsegs);
}

// Bridges the plain pointer, size and capacity arguments of the kernel functions and the growing
// lists that isoline_set() appends to. The cell map may be left out; the other three may not.
template <const isoline_case_table& T, int NV>
int isoline_cell(mesh_info* mi, int32_t set, const uint8_t* flags, iso_edge_table* table,
                 int64_t** connect, int64_t* size, int64_t* capacity, int64_t** cell_map) {
    if (!connect || !size || !capacity) {
        ERRerror(kKernelRoutine, 0, ERR_ERROR, "bad arguments");
        return -1;
    }
    return with_slot_lists(connect, size, capacity, cell_map,
                           [&](ArrList<int64_t>& list, ArrList<int64_t>* map) {
                               return isoline_set<T, NV>(mi, set, flags, table, list, map);
                           });
}

// Flags of one row of a structured grid.
template <typename T>
void row_flags(const T* v, int64_t n, bool null_flag, T null_value, double level, uint8_t* f) {
    // A missing value is sorted out before it is compared. A value equal to the level counts as
    // above: at level 5, the values 4, 5 and 6 give below, above, above, so a cell lying wholly at
    // the level gets no line.
    for (int64_t i = 0; i < n; ++i)
        f[i] = no_value(v[i], null_flag, null_value) ? kFlagNone
               : static_cast<double>(v[i]) >= level  ? kFlagAbove
                                                     : kFlagBelow;
}

// Goes through the grid one row of cells at a time, keeping flags for just the two node rows that
// bound it. Returns 1 with the result filled in, 0 on failure.
template <typename T>
int isoline_grid(const mesh_info* mi, const T* data, int32_t null_flag, T null_value, double level,
                 bool want_map, IsoResult& res) {
    // Negative extents count as 0 and a grid of one dimension as a single node row; neither has
    // cells, so the result has no segments. Further dimensions are not read, which leaves the
    // first layer.
    const int64_t nx = std::max<int64_t>(mi->dims[0], 0);
    const int64_t ny = mi->ndim >= 2 ? std::max<int64_t>(mi->dims[1], 0) : 1;
    // A line through the grid crosses about as many cells as its axis lines hold, three times
    // over; each crossed cell makes about one segment and one new node.
    const int64_t crossed =
        reserved(3 * (std::max<int64_t>(nx - 1, 0) + std::max<int64_t>(ny - 1, 0)));
    // The segment list takes two entries per segment and the map one, hence the different sizes
    // reserved below.
    ArrList<int64_t> segs, map;
    if (!segs.reserve(reserved(2 * crossed + kIsolineListStep))) {
        ERRerror(kMethodRoutine, 0, ERR_ERROR, "realloc for connect list failed");
        return 0;
    }
    if (want_map && !map.reserve(crossed + kIsolineListStep)) {
        ERRerror(kMethodRoutine, 0, ERR_ERROR, "realloc for cell list failed");
        return 0;
    }
    // The table spans two node rows, since the edges of one row of cells join nodes from base to
    // base + 2 * nx - 1.
    stct_edge_table* table = stct_edge_table_new(2 * nx, crossed + kIsolineListStep);
    if (!table) {
        ERRerror(kMethodRoutine, 0, ERR_ERROR, "cannot create the edge table");
        return 0;
    }
    // Holds a reference to the pointer, not a copy: early returns release the table, while
    // clearing the pointer after a successful finish keeps the guard away from it.
    struct Release {
        stct_edge_table*& t;
        ~Release() { stct_edge_table_free(t); }
    } release{table};
    FlagArray rows[2];
    if (!alloc_flags(rows[0], nx) || !alloc_flags(rows[1], nx)) return 0;
    uint8_t* lo = rows[0].p;
    uint8_t* hi = rows[1].p;
    const bool nf = null_flag != 0;
    if (ny > 0) row_flags(data, nx, nf, null_value, level, lo);

    int64_t ends_a[4], ends_b[4];
    int32_t out[4];
    for (int64_t j = 0; j + 1 < ny; ++j) {
        // Just the upper row is worked out here; the lower one is the previous upper row, swapped
        // in at the end of the loop, so each node is flagged once.
        row_flags(data + (j + 1) * nx, nx, nf, null_value, level, hi);
        const int64_t base = nx * j;
        for (int64_t i = 0; i + 1 < nx; ++i) {
            // Corners go round the cell, not row by row: hi[i + 1] comes before hi[i]. This has to
            // match the order of node[] below and the edges 1-2, 2-3 and 0-3 of the quad table.
            const unsigned f0 = lo[i], f1 = lo[i + 1], f2 = hi[i + 1], f3 = hi[i];
            if ((f0 | f1 | f2 | f3) & kFlagNone) continue;
            // Unlike the cell-set kernel this shifts the flags unmasked, so it relies on them
            // being exactly 0 or 1 once missing values are ruled out.
            const unsigned c = f0 | f1 << 1 | f2 << 2 | f3 << 3;
            if (c == 0 || c == 15) continue;
            const isoline_case_table& t = isoline_table_quad;
            const int r = isoline_reduce_case(t, static_cast<int>(c));
            const int first = t.edge_start[r];
            const int m = t.nedges[r];
            // With nx = 4, j = 1 and i = 2, base is 4 and the corners are nodes 6, 7, 11 and 10.
            // If only node 11 is above, the case is 4 and the crossed edges are 7-11 and 11-10.
            const int64_t node[4] = {base + i, base + i + 1, base + nx + i + 1, base + nx + i};
            for (int e = 0; e < m; ++e) {
                ends_a[e] = node[t.edge_a[first + e]];
                ends_b[e] = node[t.edge_b[first + e]];
            }
            if (stct_edge_table_add(table, ends_a, ends_b, base, m, out) != 1) {
                ERRerror(kMethodRoutine, 0, ERR_ERROR, "cannot grow the edge table");
                return 0;
            }
            const int n = t.nsegs[r];
            int64_t* w = segs.extend(2 * n);
            if (!w) {
                ERRerror(kMethodRoutine, 0, ERR_ERROR, "realloc for connect list failed");
                return 0;
            }
            std::copy(out, out + 2 * n, w);
            if (want_map) {
                int64_t* at = map.extend(n);
                if (!at) {
                    ERRerror(kMethodRoutine, 0, ERR_ERROR, "realloc for cell list failed");
                    return 0;
                }
                // Cells are numbered with nx - 1 to a row, one fewer than the nodes: i = 2, j = 1
                // on a grid with nx = 4 is cell 5.
                std::fill(at, at + n, i + (nx - 1) * j);
            }
        }
        std::swap(lo, hi);
        // Moves the table on by one node row, the same distance that base moves in the next round.
        stct_edge_table_reset(table, nx);
    }
    // Comes after the last row, because it turns the collected edges into the new nodes that the
    // segments refer to by number.
    if (stct_edge_table_finish(table, &res.nodes) != 1) return 0;
    table = nullptr;
    res.lines = segs.take();
    if (want_map) res.set_maps[0] = map.take();
    return 1;
}

// Room for one map per set when maps are asked for → false after a report.
bool start_maps(IsoResult& r, bool want_maps, int32_t nsets) {
    // Without maps the vector is left alone; with them it has to be sized here, before the results
    // are stored by index.
    if (!want_maps) return true;
    try {
        r.set_maps.resize(static_cast<size_t>(std::max(nsets, 0)));
    } catch (const std::bad_alloc&) {
        ERRerror(kMethodRoutine, 0, ERR_ERROR, "cannot allocate the cell maps");
        return false;
    }
    return true;
}

}  // namespace

namespace kt_kernels {

// Runs the matching kernel over each cell set. All sets share one edge table and one segment list,
// so the segments' node numbers refer to a single list of new nodes. The segments and maps are
// stored in the result only after every set has succeeded.
int isoline(mesh_info* mi, const ScalarLevel& s, bool want_maps, IsoResult& r) {
    const int32_t nsets = mi->ncell_sets;
    std::vector<ArrList<int64_t>> maps;
    if (want_maps) {
        try {
            maps.resize(static_cast<size_t>(std::max(nsets, 0)));
        } catch (const std::bad_alloc&) {
            ERRerror(kMethodRoutine, 0, ERR_ERROR, "cannot allocate the cell maps");
            return 0;
        }
    }
    if (!start_maps(r, want_maps, nsets)) return 0;
    iso_edge_table* table =
        iso_edge_table_new(mi->nnodes, reserved(line_cells(mi->total_ncells) + kIsolineListStep));
    if (!table) {
        ERRerror(kMethodRoutine, 0, ERR_ERROR, "cannot create the edge table");
        return 0;
    }
    struct Release {
        iso_edge_table*& t;
        ~Release() { iso_edge_table_free(t); }
    } release{table};
    FlagArray flags;
    // Compares the field with the level once for all nodes. The kernels get just these flags, not
    // the values or the level.
    if (!node_flags(mi->nnodes, s, flags)) return 0;

    ArrList<int64_t> segs;
    for (int32_t set = 0; set < nsets; ++set) {
        const iso_cell_fn kernel = find_set_kernel(mi, set, &cell_method_block::isoline,
                                               &cell_method_block::alt_isoline);
        // A set without a kernel adds no segments, and its map stays empty.
        if (!kernel) continue;
        const int64_t ncells = mi->ncells ? mi->ncells[set] : 0;
        const int64_t n =
            run_set(mi, set, kernel, s.null_flag, flags.p, table, segs,
                    UTIL_TESS_CHUNK_LINE_CONTOUR, reserved(line_cells(ncells)) + kIsolineListStep,
                    want_maps ? &maps[static_cast<size_t>(set)] : nullptr, kMethodRoutine);
        // A negative count means failure and ends the whole run, whereas 0 is an ordinary set that
        // the level does not cross.
        if (n < 0) return 0;
    }
    if (iso_edge_table_finish(table, &r.nodes) != 1) return 0;
    table = nullptr;
    r.lines = segs.take();
    // Both vectors were sized from the same set count, so the indices agree; without maps this
    // loop has nothing to do.
    for (size_t m = 0; m < maps.size(); ++m) r.set_maps[m] = maps[m].take();
    return 1;
}

// Handles a structured grid as one set with at most one map, and picks the typed version of
// isoline_grid() for the field's data type.
int isoline_struct(mesh_info* mi, const ScalarLevel& s, bool want_maps, IsoResult& r) {
    if (!mi->dims || mi->ndim < 1) return 0;
    if (!start_maps(r, want_maps, 1)) return 0;
    // Stays 0, meaning failure, unless the dispatch calls the function below.
    int rc = 0;
    DTYPEdispatch(s.type, kMethodRoutine, [&]<typename T>() {
        // The null value is read only when the flag says there is one, so the pointer may be null
        // otherwise.
        const T nv = s.null_flag ? *static_cast<const T*>(s.null_value) : T{};
        rc = isoline_grid<T>(mi, static_cast<const T*>(s.data), s.null_flag, nv, s.level, want_maps,
                             r);
    });
    return rc;
}

}  // namespace kt_kernels

// Ignores the null flag because missing values are already marked in the node flags. The same goes
// for the quad version.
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

namespace {

// The outputs of the isoline entry functions, cleared.
kt_kernels::IsoOutputs line_outputs(int64_t* nnew, int64_t** min_node, int64_t** max_node,
                                    int64_t* nsegs, int64_t** connect, int64_t* connect_size,
                                    int64_t* set_counts, int64_t** set_maps) {
    *nnew = *nsegs = *connect_size = 0;
    *min_node = *max_node = *connect = nullptr;
    // Counts and maps go together: if either array is missing, both are dropped and no maps are
    // made.
    const bool maps = set_counts && set_maps;
    return {nnew,
            min_node,
            max_node,
            nsegs,
            connect,
            connect_size,
            nullptr,
            nullptr,
            nullptr,
            maps ? set_counts : nullptr,
            maps ? set_maps : nullptr};
}

}  // namespace

// The plain-pointer entry for cell sets. The output pointers up to connect_size are written at
// once and must not be null. On failure the caller finds them cleared, as results are handed over
// only at the end.
int isoline_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                 const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                 int64_t** max_node, int64_t* nsegs, int64_t** connect, int64_t* connect_size,
                 int64_t* set_counts, int64_t** set_maps) {
    const IsoOutputs out =
        line_outputs(nnew, min_node, max_node, nsegs, connect, connect_size, set_counts, set_maps);
    if (out.set_counts) {
        // Both arrays need an entry per cell set. They are cleared first, so that a failed run
        // leaves zero counts and null maps.
        std::fill(set_counts, set_counts + mi->ncell_sets, 0);
        std::fill(set_maps, set_maps + mi->ncell_sets, nullptr);
    }
    IsoResult r;
    // The counts pointer doubles as the request for maps: not null means yes.
    const int rc =
        kt_kernels::isoline(mi, {data, type, null_flag, null_value, level}, out.set_counts, r);
    if (rc != 1) return rc;
    hand_over(r, out);
    return 1;
}

// The same contract for a structured grid, except that the count and map arrays hold a single
// entry.
int isoline_func_struct(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                        const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                        int64_t** max_node, int64_t* nsegs, int64_t** connect,
                        int64_t* connect_size, int64_t* set_counts, int64_t** set_maps) {
    const IsoOutputs out =
        line_outputs(nnew, min_node, max_node, nsegs, connect, connect_size, set_counts, set_maps);
    if (out.set_counts) {
        set_counts[0] = 0;
        set_maps[0] = nullptr;
    }
    IsoResult r;
    const int rc = kt_kernels::isoline_struct(mi, {data, type, null_flag, null_value, level},
                                              out.set_counts, r);
    if (rc != 1) return rc;
    hand_over(r, out);
    return 1;
}
