// The cell-set cut: the node map of the kept side, the per-set kernels of the cut_cell slots
// and the walk over the sets, with the result record and the slot form they share with the
// structured cut.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/cut_func.h"
#include "src/kernels/cut_pieces.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/iso_edge_table.h"
#include "src/kernels/mesh_cache.h"
#include "src/kernels/tess_chunks.h"
#include "src/kernels/threshold.h"

namespace {

using kt_kernels::CutResult;
using kt_kernels::ScalarLevel;

// Cuts the cell sets of a mesh at a scalar level and keeps one side, as connect lists by output
// slot plus kept and new nodes. The cut first numbers the kept nodes and flags the nodes against
// the level, then runs the kernel of each set that has one. A kernel turns a cell's flags into a
// case number and looks up its pieces; nodes on crossed edges come from one edge table shared by
// the whole call. List ownership passes into a kernel and back around its run. The entry point
// clears the slot outputs first and fills them once the cut has succeeded.
constexpr const char* kCutCellRoutine = "UTILcut";
// Entries reserved in each map list of a set before its kernel runs, when maps are asked for.
constexpr int64_t kCutCellStep = 1024;

// ---- node map ----

template <typename T>
bool cut_cell_is_null(T v, T null_value) {
    // The last test makes a NaN null value match any floating-point value, so a map built with
    // such a null value keeps no node.
    if constexpr (std::is_floating_point_v<T>)
        return v == null_value || std::isnan(v) || std::isnan(null_value);
    else
        return v == null_value;
}

// Null and Up are template parameters, so both choices are settled outside the loop. Both
// comparisons include equality: a node exactly at the level gets a number for either side.
template <typename T, bool Null, bool Up>
int64_t node_map(int64_t n, const T* v, T null_value, double level, int64_t* map) {
    int64_t kept = 0;
    for (int64_t i = 0; i < n; ++i) {
        bool pass;
        if (Null && cut_cell_is_null(v[i], null_value)) {
            pass = false;
        } else {
            // A NaN fails both comparisons, so it is never kept.
            const double d = static_cast<double>(v[i]);
            pass = Up ? d >= level : d <= level;
        }
        // Kept nodes are numbered in mesh order without gaps. With values 1, 5, 3, 7, level 3 and
        // Up, the map becomes -1, 0, 1, 2 and the count returned is 3.
        map[i] = pass ? kept++ : -1;
    }
    return kept;
}

// ---- the per-set kernel ----

struct CellType {
    // Indexed by the case number, in which bit k stands for the cell's node k.
    const cut_case_table* table;
    int nverts;
    // Slot that receives a cell lying wholly on the kept side, copied with its nodes in their
    // input order.
    int whole_slot;
    fld::CellShape shape;
};

// The slot lists of one set: the connect lists shared by every set of the call, and the set's
// own map lists (null when no maps are asked for).
struct SetLists {
    ArrList<int64_t>* connect;  // CUT_NSLOTS lists
    ArrList<int64_t>* maps;     // CUT_NSLOTS lists, or null
};

// Appends one output cell of `n` nodes to slot s → where its nodes go; null after a report when
// a list cannot grow.
int64_t* add_cell(const SetLists& lists, int s, int n, int64_t input_cell) {
    // The list grows by n entries that the caller has to fill; the kernel does so before it adds
    // another cell.
    int64_t* at = lists.connect[s].extend(n);
    if (!at) {
        ERRerror(kCutCellRoutine, 0, ERR_ERROR, "realloc for connect list failed");
        return nullptr;
    }
    // One map entry goes in per output cell, not per node, so entry j of maps[s] names the input
    // cell behind output cell j of slot s. An input cell split into several pieces appears once
    // for each.
    if (lists.maps && !lists.maps[s].push_back(input_cell)) {
        ERRerror(kCutCellRoutine, 0, ERR_ERROR, "realloc for cell list failed");
        return nullptr;
    }
    return at;
}

// Cuts the cells of one set and appends the pieces to the lists. Returns 1 when all cells were
// walked, 0 on bad input, a failed allocation or a stop request; pieces added before a failure
// stay in the lists.
int cut_cells(const CellType& type, mesh_info* mi, int32_t set, const uint8_t* flags, int32_t side,
              int64_t nkept, const int64_t* map, iso_edge_table* table, const SetLists& lists) {
    if (!mi || !flags || !map || set < 0 || set >= mi->ncell_sets) return 0;
    const int64_t* conn = kt_kernels::mesh_set_connect(mi, set);
    if (!conn) return 0;
    const int64_t ncells = mi->ncells[set];
    const int32_t stride = mi->cell_nnodes[set];
    const int nv = type.nverts;
    // The walk reads the first nv nodes of each row of stride entries. A longer row is fine, its
    // further nodes being ignored, but a shorter one would make the read run into the next cell.
    if (ncells > 0 && stride < nv) {
        ERRerror(kCutCellRoutine, 0, ERR_ERROR, "cell set has fewer nodes per cell than its type");
        return 0;
    }

    const cut_case_table& tab = *type.table;
    const int32_t max_case = tab.max_case;
    // With no cells this divides by zero and gives infinity, which does no harm because the loop
    // that uses it does not run.
    const float per_cell = static_cast<float>(100.0 / static_cast<double>(ncells));
    int counter = 0;
    int64_t ends_a[CUT_MAX_NEW], ends_b[CUT_MAX_NEW];
    int32_t out[CUT_MAX_NEW];
    for (int64_t i = 0; i < ncells; ++i) {
        // Progress and the stop request are polled once in 257 cells, first at cell 256 and then
        // at 513, to keep the call out of the inner work.
        if (counter == 256) {
            int stop = 0;
            OMstatus_check(static_cast<int>(static_cast<float>(i) * per_cell), nullptr, &stop);
            counter = 0;
            if (stop) return 0;
        } else {
            ++counter;
        }
        const int64_t* v = conn + i * stride;
        int32_t c = 0;
        bool skip = false;
        for (int k = 0; k < nv; ++k) {
            // Checked before use, because the node number indexes both flags and map, and nothing
            // earlier has verified the connectivity.
            if (v[k] < 0 || v[k] >= mi->nnodes) {
                ERRerror(kCutCellRoutine, 0, ERR_ERROR, "cell node outside the mesh");
                return 0;
            }
            const uint8_t f = flags[v[k]];
            // Null and not-a-number nodes are neither above nor below the level.
            skip |= f == 2;
            // Bit k is set when node k has flag 1. A tetrahedron with nodes 0 and 2 flagged gives
            // 1 + 4 = 5.
            c |= static_cast<int32_t>(f == 1) << k;
        }
        // One flag of 2 drops the whole cell: no case describes a node that is on neither side.
        if (skip) continue;
        // The lower side keeps the nodes whose bit is clear, so the case is complemented. With
        // four nodes max_case is 15, and case 5 (nodes 0 and 2) becomes 10 (nodes 1 and 3).
        if (side < 0) c = max_case - c;
        // Case 0 has no node on the kept side and yields nothing; the upper bound protects the
        // table lookups below.
        if (c <= 0 || c > max_case) continue;

        // A cell kept whole needs no edge nodes and bypasses the tables. The map holds a number
        // for each of its nodes, as flags and map were made from the same level.
        if (c == max_case) {
            int64_t* dst = add_cell(lists, type.whole_slot, nv, i);
            if (!dst) return 0;
            for (int k = 0; k < nv; ++k) dst[k] = map[v[k]];
            continue;
        }

        const int32_t nnew = tab.nnew[c];
        const int32_t e0 = tab.edge_first[c];
        for (int32_t j = 0; j < nnew; ++j) {
            // The table names edges by corner numbers; they are turned into mesh nodes here
            // because the edge table serves all cells and sets of the call, where corner numbers
            // would mean nothing.
            ends_a[j] = v[tab.edge_lo[e0 + j]];
            ends_b[j] = v[tab.edge_hi[e0 + j]];
        }
        // Fills out[j] with the number of the new node on edge j, counted from 0 among the new
        // nodes. It must run before any piece is written, since the pieces refer to out.
        if (nnew > 0 && iso_edge_table_add(table, ends_a, ends_b, nnew, out) != 1) return 0;
        if (fld::shape_info(type.shape).ndim == 3) {
            // Volume cells are split so that their pieces meet those of their neighbours.
            CutPiece pieces[kCutPiecesMax];
            const int np = cut_volume_pieces(type.shape, tab, c, v, pieces);
            for (int m = 0; m < np; ++m) {
                const int s = pieces[m].slot, n = CUT_SLOT_NNODES[s];
                int64_t* dst = add_cell(lists, s, n, i);
                if (!dst) return 0;
                for (int k = 0; k < n; ++k) {
                    const int ref = pieces[m].node[k];
                    // References from kCutPieceNew up stand for new nodes, lower ones for corners
                    // of the cell. New nodes follow all kept ones in the output: with nkept 10,
                    // out value 3 becomes node 13.
                    dst[k] = ref >= kCutPieceNew ? nkept + out[ref - kCutPieceNew] : map[v[ref]];
                }
            }
            // A negative count means no pieces were made, and the cell falls through to the plain
            // table output below. A count of zero or more finishes the cell.
            if (np >= 0) continue;
        }
        // p is not reset between output cells: the node references of a case lie one after
        // another, so a triangle followed by a quad takes entries 0 to 2 and then 3 to 6, counted
        // from node_first[c].
        int32_t p = tab.node_first[c];
        const int32_t o0 = tab.out_first[c];
        for (int32_t m = 0; m < tab.nout[c]; ++m) {
            const int n = tab.out_nnodes[o0 + m];
            int64_t* dst = add_cell(lists, tab.out_slot[o0 + m], n, i);
            if (!dst) return 0;
            for (int k = 0; k < n; ++k, ++p)
                dst[k] =
                    tab.node_is_new[p] ? nkept + out[tab.node_ref[p]] : map[v[tab.node_ref[p]]];
        }
    }
    return 1;
}

// The slot form: the connect lists as blocks, entries and room with a cell count per slot, the
// map lists by set * CUT_NSLOTS + slot as blocks and entries.
template <const cut_case_table& Table, int NVerts, int WholeSlot, fld::CellShape Shape>
int cut_cell_kernel(mesh_info* mi, int32_t set, int32_t /*null_flag*/, const uint8_t* flags,
                    int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                    int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                    int64_t* map_counts, int64_t** map_lists) {
    if (!ncells || !connect || !connect_size || !connect_cap || !mi || set < 0 ||
        set >= mi->ncell_sets)
        return 0;
    // Maps are written only if both arrays are given; with one of them null the kernel runs as if
    // none had been asked for.
    const bool with_maps = map_counts && map_lists;
    // The connect arrays are indexed by slot alone, the map arrays by set and slot, so the
    // caller's map arrays must reach at least to base + CUT_NSLOTS.
    const size_t base = static_cast<size_t>(set) * CUT_NSLOTS;
    ArrList<int64_t> lists[CUT_NSLOTS], maps[CUT_NSLOTS];
    for (int s = 0; s < CUT_NSLOTS; ++s) {
        // The list takes over the caller's block, so new cells are appended after those of earlier
        // sets. A slot without room counts as empty, whatever its size entry says.
        lists[s] = ArrList<int64_t>(ArrBlock<int64_t>(connect[s]),
                                    connect_cap[s] > 0 ? connect_size[s] : 0);
        if (with_maps)
            maps[s] =
                ArrList<int64_t>(ArrBlock<int64_t>(map_lists[base + s]), map_counts[base + s]);
    }
    const int r = cut_cells({&Table, NVerts, WholeSlot, Shape}, mi, set, flags, side, nkept, node_map,
                            table, {lists, with_maps ? maps : nullptr});
    // Runs after a failed cut too: the blocks may have moved while growing, and the caller needs
    // the current pointers to own them again.
    for (int s = 0; s < CUT_NSLOTS; ++s) {
        // Read before the release below overwrites connect_size with the new size.
        const int64_t before = connect_cap[s] > 0 ? connect_size[s] : 0;
        // Added to the count, not stored, so a caller can total several sets. Going from 16 to 40
        // entries in a slot of 8-node cells adds 3.
        ncells[s] += (lists[s].size() - before) / CUT_SLOT_NNODES[s];
        connect[s] = lists[s].release(&connect_size[s], &connect_cap[s]);
        if (with_maps) map_lists[base + s] = maps[s].release(&map_counts[base + s], nullptr);
    }
    return r;
}

// ---- the walk over the sets ----

using kernel_fn = cell_slot::cut_cell::type;

// The main slot wins over the alternative one. The result is null when neither is filled, and the
// cut then skips the set.
kernel_fn set_kernel(const mesh_info* mi, int32_t s) {
    const cell_method_block& block = mi->cell_methods[s];
    return block.cut_cell ? block.cut_cell : block.alt_cut_cell;
}

// What every set's kernel shares.
struct CutCall {
    int32_t null_flag;
    int32_t side;
    // Number of kept nodes in the whole mesh, final before the first kernel runs, as it is the
    // offset of the new nodes.
    int64_t nkept;
    const int64_t* node_map;
    const uint8_t* flags;
    iso_edge_table* table;
    ArrList<int64_t>* connect;  // CUT_NSLOTS lists
};

// The set's kernel on the call's lists, through the slot form; the lists come back whatever the
// kernel's result.
int call_kernel(kernel_fn kernel, const CutCall& call, mesh_info* mi, int32_t set,
                ArrList<int64_t>* maps) {
    std::vector<int64_t> map_counts;
    std::vector<int64_t*> map_lists;
    const size_t base = static_cast<size_t>(set) * CUT_NSLOTS;
    if (maps) {
        // The arrays are allocated before any list is released, so running out of memory here
        // leaves all lists with their owners.
        try {
            // Sized to reach this set's entries because the kernel indexes by set and slot; those
            // of lower sets stay zero and null.
            map_counts.assign(base + CUT_NSLOTS, 0);
            map_lists.assign(base + CUT_NSLOTS, nullptr);
        } catch (const std::bad_alloc&) {
            ERRerror(kCutCellRoutine, 0, ERR_ERROR, "realloc for cell list failed");
            return 0;
        }
    }
    // The kernel adds to ncells, hence the zeros. The counts are not passed on, since the size of
    // a connect list already gives its number of cells.
    int64_t ncells[CUT_NSLOTS] = {}, size[CUT_NSLOTS], room[CUT_NSLOTS];
    int64_t* lists[CUT_NSLOTS];
    for (int s = 0; s < CUT_NSLOTS; ++s) {
        lists[s] = call.connect[s].release(&size[s], &room[s]);
        if (maps) map_lists[base + s] = maps[s].release(&map_counts[base + s], nullptr);
    }
    const int r = kernel(mi, set, call.null_flag, call.flags, call.side, call.nkept, call.node_map,
                         call.table, ncells, lists, size, room, maps ? map_counts.data() : nullptr,
                         maps ? map_lists.data() : nullptr);
    for (int s = 0; s < CUT_NSLOTS; ++s) {
        // Takes the blocks back before the result is looked at, so a failed kernel leaks nothing
        // and the lists stay usable.
        call.connect[s] = ArrList<int64_t>(ArrBlock<int64_t>(lists[s]), size[s]);
        if (maps)
            maps[s] =
                ArrList<int64_t>(ArrBlock<int64_t>(map_lists[base + s]), map_counts[base + s]);
    }
    return r;
}

// What a second-order set's chunks share.
struct ChunkRun {
    const CutCall* call;
    kernel_fn kernel;
    ArrList<int64_t>* maps;  // the set's CUT_NSLOTS map lists, or null
};

// Cuts one chunk of a second-order set. The connect entries go straight into the call's shared
// lists, while the cell maps are collected apart because the kernel records cell numbers of the
// chunk.
int cut_chunk(const UTILtess_chunk* chunk, void* arg) {
    auto* run = static_cast<ChunkRun*>(arg);
    // The chunk's cells are mapped to the set's cells before they join the set's lists.
    ArrList<int64_t> chunk_maps[CUT_NSLOTS];
    // Avoids a division by zero for an empty set. For 400 cells, a chunk of 100 starting at cell
    // 100 reports progress from 25 to 50 percent.
    const int64_t n = chunk->set_ncells > 0 ? chunk->set_ncells : 1;
    OMpush_status_range(static_cast<int>(chunk->first * 100 / n),
                        static_cast<int>((chunk->first + chunk->ncells) * 100 / n));
    const int r = call_kernel(run->kernel, *run->call, chunk->mi, chunk->set,
                              run->maps ? chunk_maps : nullptr);
    // Popped before the result is tested, so that a failure does not leave the range on the stack.
    OMpop_status_range();
    if (r != 1) return 0;
    if (!run->maps) return 1;
    for (int t = 0; t < CUT_NSLOTS; ++t) {
        ArrList<int64_t>& cells = chunk_maps[t];
        UTILtess_map_cells(chunk, cells.data(), cells.size());
        // Appending in the order the chunks arrive keeps these entries in step with the cells that
        // the same chunks added to the shared connect lists.
        if (!run->maps[t].append(cells.data(), cells.size())) {
            ERRerror(kCutCellRoutine, 0, ERR_ERROR, "realloc for cell list failed");
            return 0;
        }
    }
    return 1;
}

// Overwrites the flag of NaN values with 2, so it has to run after the threshold has written the
// flags.
template <typename T>
void flag_nan(int64_t n, const T* v, uint8_t* flags) {
    for (int64_t i = 0; i < n; ++i)
        if (std::isnan(v[i])) flags[i] = 2;
}

}  // namespace

namespace kt_kernels {

// Writes the flags the cell kernels read: 1 sets a node's case bit, 0 leaves it clear, 2 drops the
// cells that use the node.
bool cut_node_flags(int64_t n, const void* data, int32_t type, int32_t null_flag,
                    const void* null_value, double level, uint8_t* flags) {
    if (UTILthreshold_scalar(n, data, type, null_flag, null_value, 1, level, 0, 1, 2, flags) != 1)
        return false;
    // No value is at, above or below a NaN level, and the node map keeps none: counted as
    // below, every node would be a kept vertex for side -1 without an output number.
    if (std::isnan(level)) {
        std::fill_n(flags, n > 0 ? n : 0, uint8_t{2});
        return true;
    }
    // Without a null value a NaN would count as below the level and be cut off on one side
    // and kept on the other; it is neither.
    if (type == DTYPE_FLOAT && !null_flag) flag_nan(n, static_cast<const float*>(data), flags);
    if (type == DTYPE_DOUBLE && !null_flag) flag_nan(n, static_cast<const double*>(data), flags);
    return true;
}

}  // namespace kt_kernels

// Fills map with the output number of each kept node, or -1, and returns how many are kept. The
// null value is read only with the null flag set, so its pointer may be null otherwise.
int64_t UTILcut_node_map(int64_t nnodes, int32_t type, const void* data, int32_t null_flag,
                         const void* null_value, double level, int32_t side, int64_t* map) {
    int64_t kept = 0;
    DTYPEdispatch(type, nullptr, [&]<typename T>() {
        const T* v = static_cast<const T*>(data);
        const T nv = null_flag ? *static_cast<const T*>(null_value) : T{};
        if (null_flag)
            kept = side >= 0 ? node_map<T, true, true>(nnodes, v, nv, level, map)
                             : node_map<T, true, false>(nnodes, v, nv, level, map);
        else
            kept = side >= 0 ? node_map<T, false, true>(nnodes, v, nv, level, map)
                             : node_map<T, false, false>(nnodes, v, nv, level, map);
    });
    return kept;
}

namespace kt_kernels {

// Runs the whole cut into r and returns 1, or 0 on failure. Connect lists, maps and nodes are
// stored in r only after all sets are done; until then they belong to locals that release them on
// an early return.
int cut(mesh_info* mi, const ScalarLevel& s, int32_t side, bool want_maps, CutResult& r) {
    if (mi->nnodes < 0 || (mi->ncell_sets > 0 && !mi->cell_methods)) return 0;
    if (s.null_flag && !s.null_value) return 0;
    const int64_t nnodes = mi->nnodes;
    const int32_t nsets = mi->ncell_sets;
    std::vector<ArrList<int64_t>> maps;
    if (want_maps) {
        try {
            maps.resize(static_cast<size_t>(std::max(nsets, 0)) * CUT_NSLOTS);
            r.maps.resize(maps.size());
        } catch (const std::bad_alloc&) {
            ERRerror(kCutCellRoutine, 0, ERR_ERROR, "realloc for cell list failed");
            return 0;
        }
    }

    ArrBlock<int64_t> node_map;
    if (!node_map.alloc(nnodes)) {
        ERRerror(kCutCellRoutine, 0, ERR_ERROR, "cannot alloc node map");
        return 0;
    }
    // Has to come before the kernels: they write new nodes as nkept plus an index, so the final
    // count of kept nodes must be known before the first cell is cut.
    const int64_t kept = UTILcut_node_map(nnodes, s.type, s.data, s.null_flag, s.null_value,
                                          s.level, side, node_map.get());
    iso_edge_table* table = iso_edge_table_new(nnodes);
    if (!table) {
        ERRerror(kCutCellRoutine, 0, ERR_ERROR, "cannot alloc edge table");
        return 0;
    }
    // Frees the table on any early return. It refers to the pointer itself rather than a copy, so
    // setting table to null after the finish step keeps it from freeing the finished table.
    struct Release {
        iso_edge_table*& t;
        ~Release() { iso_edge_table_free(t); }
    } release{table};
    // The extra element keeps the request above zero for a mesh without nodes.
    std::unique_ptr<uint8_t[]> flags =
        kt::make_array_retry<uint8_t>(static_cast<size_t>(nnodes) + 1, "Cannot alloc flags array");
    if (!flags) return 0;
    if (!cut_node_flags(nnodes, s.data, s.type, s.null_flag, s.null_value, s.level, flags.get()))
        return 0;

    // One list per slot for the whole call: the cells of all sets that share an output slot end up
    // in one list, in set order.
    ArrList<int64_t> connect[CUT_NSLOTS];
    const CutCall call{s.null_flag, side, kept, node_map.get(), flags.get(), table, connect};
    for (int32_t set = 0; set < nsets; ++set) {
        const kernel_fn kernel = set_kernel(mi, set);
        // A set without a kernel adds no cells, and its map lists stay empty.
        if (!kernel) continue;
        ArrList<int64_t>* set_maps =
            want_maps ? &maps[static_cast<size_t>(set) * CUT_NSLOTS] : nullptr;
        // Gives each set an equal share of the progress bar: set 1 of 4 covers 25 to 50 percent.
        OMpush_status_range(set * 100 / nsets, (set * 100 + 100) / nsets);
        int rc = 1;
        // Does nothing when no maps are wanted. A failure goes into rc instead of returning, so
        // that the status range is still popped below.
        for (int t = 0; set_maps && t < CUT_NSLOTS && rc == 1; ++t)
            if (!set_maps[t].reserve(kCutCellStep)) {
                ERRerror(kCutCellRoutine, 0, ERR_ERROR, "realloc for cell list failed");
                rc = 0;
            }
        // Without an order array all sets count as first order and go to the kernel directly;
        // higher orders are cut chunk by chunk.
        const int32_t order = mi->cell_order ? mi->cell_order[set] : 1;
        if (rc == 1 && order <= 1) {
            rc = call_kernel(kernel, call, mi, set, set_maps);
        } else if (rc == 1) {
            ChunkRun run{&call, kernel, set_maps};
            rc = UTILtess_chunks(mi, set, UTIL_TESS_CHUNK_ISO_CUT, cut_chunk, &run);
        }
        OMpop_status_range();
        if (rc != 1) return 0;
    }

    // The flags serve the kernels alone, so their memory is given back before the node lists are
    // built.
    flags.reset();
    if (iso_edge_table_finish(table, &r.nodes) != 1) return 0;
    table = nullptr;
    for (int t = 0; t < CUT_NSLOTS; ++t)
        if (!connect[t].empty()) r.connect[t] = connect[t].take();
    for (size_t k = 0; k < maps.size(); ++k) r.maps[k] = maps[k].take();
    r.nkept = kept;
    // The map built for the kernels is itself the kept-node result. It moves out last, since the
    // call record points into it while the sets are cut.
    r.kept = std::move(node_map);
    return 1;
}

// Zeroes the kept list, the slots and the maps before the cut, so that after a failure the caller
// finds null there and not stale pointers.
void clear(const CutOutputs& out) {
    *out.nkept = 0;
    *out.kept = nullptr;
    for (int t = 0; t < CUT_NSLOTS; ++t) {
        out.ncells[t] = 0;
        out.connect[t] = nullptr;
        out.connect_size[t] = 0;
    }
    if (out.map_counts && out.map_lists)
        for (int64_t k = 0; k < out.nmaps; ++k) {
            out.map_counts[k] = 0;
            out.map_lists[k] = nullptr;
        }
}

// Passes ownership of the arrays to the caller. Sizes and counts are read before the matching
// release, which gives the array away.
void hand_over(CutResult& r, const CutOutputs& out) {
    *out.nkept = r.nkept;
    *out.kept = r.kept.release();
    *out.nnew = r.nodes.count();
    *out.min_node = r.nodes.min_node.release();
    *out.max_node = r.nodes.max_node.release();
    for (int t = 0; t < CUT_NSLOTS; ++t) {
        out.ncells[t] = r.ncells(t);
        out.connect_size[t] = r.connect[t].size();
        out.connect[t] = r.connect[t].release();
    }
    // Bounded by both sizes: entries past the result's maps keep the zero and null that the
    // clearing step stored.
    if (out.map_counts && out.map_lists)
        for (size_t k = 0; k < r.maps.size() && static_cast<int64_t>(k) < out.nmaps; ++k) {
            out.map_counts[k] = r.maps[k].size();
            out.map_lists[k] = r.maps[k].release();
        }
}

}  // namespace kt_kernels

// Eight nodes make 256 cases, of which 255 is the whole cell. As a volume shape it goes through
// the splitting into matching pieces first.
int cut_cell_hex_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                   int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                   int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                   int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_hex, 8, CUT_SLOT_HEX, fld::CellShape::hex>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

// Six nodes, so case 63 is the cell kept whole.
int cut_cell_prism_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                     int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                     int64_t* ncells, int64_t** connect, int64_t* connect_size,
                     int64_t* connect_cap, int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_prism, 6, CUT_SLOT_PRISM, fld::CellShape::prism>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

// Five nodes, with case 31 for the whole cell.
int cut_cell_pyr_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                   int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                   int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                   int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_pyr, 5, CUT_SLOT_PYR, fld::CellShape::pyr>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

int cut_cell_tet_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                   int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                   int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                   int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_tet, 4, CUT_SLOT_TET, fld::CellShape::tet>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

// A surface shape: it takes its output cells directly from the table, without the piece splitting
// of the volume shapes.
int cut_cell_quad_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                    int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                    int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                    int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_quad, 4, CUT_SLOT_QUAD, fld::CellShape::quad>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

int cut_cell_tri_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                   int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                   int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                   int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_tri, 3, CUT_SLOT_TRI, fld::CellShape::tri>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

// With two nodes there are four cases: 0 drops the line, 3 keeps it whole, and 1 and 2 cut it.
int cut_cell_line_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                    int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                    int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* connect_cap,
                    int64_t* map_counts, int64_t** map_lists) {
    return cut_cell_kernel<cut_table_line, 2, CUT_SLOT_LINE, fld::CellShape::line>(
        mi, set, null_flag, flags, side, nkept, node_map, table, ncells, connect, connect_size,
        connect_cap, map_counts, map_lists);
}

int cut_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
             const void* null_value, double level, int32_t side, int64_t* nkept, int64_t** kept,
             int64_t* nnew, int64_t** min_node, int64_t** max_node, int64_t* ncells,
             int64_t** connect, int64_t* connect_size, int64_t* map_counts, int64_t** map_lists) {
    // These checks come before the outputs are cleared, so a call rejected here leaves them as
    // they were.
    if (!mi || !nkept || !kept || !nnew || !min_node || !max_node || !ncells || !connect ||
        !connect_size || mi->nnodes < 0 || (mi->ncell_sets > 0 && !mi->cell_methods))
        return 0;
    if (null_flag && !null_value) return 0;
    // Giving just one of the two map arrays turns the maps off altogether.
    const bool maps = map_counts && map_lists;
    const kt_kernels::CutOutputs out{nkept,
                                     kept,
                                     nnew,
                                     min_node,
                                     max_node,
                                     ncells,
                                     connect,
                                     connect_size,
                                     maps ? map_counts : nullptr,
                                     maps ? map_lists : nullptr,
                                     int64_t{std::max(mi->ncell_sets, 0)} * CUT_NSLOTS};
    kt_kernels::clear(out);
    // Owns the result until it is handed over, so a failed cut releases whatever had been stored
    // in it.
    CutResult r;
    if (kt_kernels::cut(mi, {data, type, null_flag, null_value, level}, side, maps, r) != 1)
        return 0;
    kt_kernels::hand_over(r, out);
    return 1;
}
