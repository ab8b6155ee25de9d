// The cut: keeps the part of a mesh on one side of a level of a node scalar. Side +1 keeps
// values at or above the level, side -1 values at or below it. The result is a set of plain
// arrays that the caller turns into a field:
//
//   - kept nodes: output numbers 0 .. nkept - 1. Cell-set meshes hand back a node map (one
//     entry per input node: its output number or -1), structured meshes a node list (the input
//     numbers of the kept nodes in increasing order); the mesh kind's coord_list and data_list
//     read the form its own cut writes. Either is a platform array (DTYPE_LONG) that the caller
//     releases with ARRfree_f; null when nothing is kept by a structured cut.
//   - new nodes: output numbers nkept .. nkept + nnew - 1, new node k on the input edge
//     min_node[k] .. max_node[k] (lower node first), one per cut edge however many cells share it.
//   - cells in the seven slots of cut_tables.h ("Tet" .. "Line"): per slot a count, a connect
//     list (platform array) and its size; the list of a slot without cells is released and null.
//   - cell maps (optional, both or neither): per cell set and slot (index set * 7 + slot) a count
//     and a platform array naming, for each output cell, its input cell within the set (for a
//     second-order set, the second-order cell). Structured meshes are one set.
//
// A node whose value is the null value (null flag set) or not a number is never kept, and every
// cell that touches one is left out. A node whose value equals the level is kept on both sides,
// but counts as a kept vertex only for side +1: for side -1 the cells around it get new nodes at
// its position.
//
// Result 1 on success. On failure or when the user stops the cut at a progress check the result
// is 0 and nothing is handed over: the kept-node array, the connect lists and the map lists are
// null with zero counts, and min_node, max_node and nnew are left as the caller set them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/arr_block.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/extract.h"

struct mesh_info;
struct iso_edge_table;

namespace kt_kernels {

// What a cut makes, as the methods below hand it over: the kept nodes (nkept of them; a node
// map for cell sets, a node list for structured meshes, without a block when a structured cut
// keeps nothing), the new nodes, per slot the connect list of its cells (without a block when
// the slot has none) and, when asked for, the map lists by set * CUT_NSLOTS + slot, whose
// entries are the input cells of the slot's output cells.
struct CutResult {
    int64_t nkept = 0;
    ArrBlock<int64_t> kept;
    NewNodes nodes;
    ArrBlock<int64_t> connect[CUT_NSLOTS];
    std::vector<ArrBlock<int64_t>> maps;
    int64_t ncells(int slot) const { return connect[slot].size() / CUT_SLOT_NNODES[slot]; }
};

// The cut methods on a result record; cut_func and cut_func_struct below are their slot form.
// Results as theirs; r is filled only on success.
int cut(mesh_info* mi, const ScalarLevel& s, int32_t side, bool want_maps, CutResult& r);
int cut_grid(mesh_info* mi, const ScalarLevel& s, int32_t side, bool want_maps, CutResult& r);

// A part of a 3D grid's cut for the threads that share it: the cell layers [first, end) cut on
// their own, the same walk as cut_grid's over those layers. r holds the kept nodes of the node
// layers first..end in input order, numbered from 0; the new nodes (on the part's own edges, in
// the order the walk meets them), numbered from r.nkept in the connect lists; the cells in walk
// order; the maps name input cells of the whole grid. info tells what the joining of parts
// needs. It reports nothing, so it runs on any thread; run as a chunk of a pool loop, it ends
// early when the loop halts, and on the loop's calling thread asks for a stop every few layers
// as the whole cut does. The data type must be a known one. → 1; -1 when the loop halted; 0 when
// memory cannot be had.
struct CutSlabInfo {
    int64_t top_kept = 0;              // kept nodes of node layer `end` (the part's last)
    int64_t last_layer_first_new = 0;  // new nodes made before the last cell layer
};
int cut_grid_part(mesh_info* mi, const ScalarLevel& s, int32_t side, bool want_maps, int64_t first,
                  int64_t end, CutResult& r, CutSlabInfo& info);

// The outputs of the cut entry functions; map_counts and map_lists (nmaps entries) null when no
// maps are asked for.
struct CutOutputs {
    int64_t* nkept;
    int64_t** kept;
    int64_t* nnew;
    int64_t** min_node;
    int64_t** max_node;
    int64_t* ncells;
    int64_t** connect;
    int64_t* connect_size;
    int64_t* map_counts;
    int64_t** map_lists;
    int64_t nmaps;
};
// What a failed cut leaves: kept nodes, connect lists and maps null with zero counts (the new
// node outputs as the caller set them).
void clear(const CutOutputs& out);
void hand_over(CutResult& r, const CutOutputs& out);

}  // namespace kt_kernels

// The cut methods: cut_func for cell-set meshes, cut_func_struct for structured, uniform and
// rectilinear meshes (it runs cut_struct in 3D and cut_struct_2d in 2D; any other ndim returns 0
// with nothing touched). Arguments as UTILcut's after the record.
int cut_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
             const void* null_value, double level, int32_t side, int64_t* nkept, int64_t** kept,
             int64_t* nnew, int64_t** min_node, int64_t** max_node, int64_t* ncells,
             int64_t** connect, int64_t* connect_size, int64_t* map_counts, int64_t** map_lists);
int cut_func_struct(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                    const void* null_value, double level, int32_t side, int64_t* nkept,
                    int64_t** kept, int64_t* nnew, int64_t** min_node, int64_t** max_node,
                    int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* map_counts,
                    int64_t** map_lists);
int cut_struct(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
               const void* null_value, double level, int32_t side, int64_t* nkept, int64_t** kept,
               int64_t* nnew, int64_t** min_node, int64_t** max_node, int64_t* ncells,
               int64_t** connect, int64_t* connect_size, int64_t* map_counts, int64_t** map_lists);
int cut_struct_2d(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                  const void* null_value, double level, int32_t side, int64_t* nkept,
                  int64_t** kept, int64_t* nnew, int64_t** min_node, int64_t** max_node,
                  int64_t* ncells, int64_t** connect, int64_t* connect_size, int64_t* map_counts,
                  int64_t** map_lists);

// Node map of a cell-set cut: map[i] = output number of node i or -1 → the number of kept
// nodes; 0 (nothing written) for an unknown type code. Values compare with the level in double
// precision and with the null value in their own type.
int64_t UTILcut_node_map(int64_t nnodes, int32_t type, const void* data, int32_t null_flag,
                         const void* null_value, double level, int32_t side, int64_t* map);

// Per-set kernels of the cell-set cut, one per first-order cell type, reached through the
// cut_cell slot of a set's cell methods. They append the set's cells to the slot lists (block,
// entries and room, which grow by half their room; a slot whose room is 0 starts anew), register
// new nodes in the call's edge table and, when map lists are given, append each output cell's
// input cell to the set's map lists (blocks the kernel grows as needed). flags: one per input
// node, 0 below, 1 at or above, 2 null or not a number. → 1, or 0 on failure or when the user
// stops them; the lists stay valid for the caller to release.
using cut_cell_fn = int(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                        int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                        int64_t* ncells, int64_t** connect, int64_t* connect_size,
                        int64_t* connect_cap, int64_t* map_counts, int64_t** map_lists);
cut_cell_fn cut_cell_hex_1;
cut_cell_fn cut_cell_prism_1;
cut_cell_fn cut_cell_pyr_1;
cut_cell_fn cut_cell_tet_1;
cut_cell_fn cut_cell_quad_1;
cut_cell_fn cut_cell_tri_1;
cut_cell_fn cut_cell_line_1;

namespace kt_kernels {
// Node flags of the cut for n values: 0 below the level, 1 at or above, 2 null (with the null
// flag) or not a number (every node when the level is not a number). → false after "unknown
// data type" was reported.
bool cut_node_flags(int64_t n, const void* data, int32_t type, int32_t null_flag,
                    const void* null_value, double level, uint8_t* flags);
}  // namespace kt_kernels
