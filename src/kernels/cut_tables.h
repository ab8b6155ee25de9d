// The cut case tables: for each first-order cell type and each combination of kept and cut
// vertices (bit v of the case set when vertex v is kept), the new nodes on the cell's cut edges
// and the output cells that fill the kept part of the cell. The cell-set cut, the structured
// cut, the contour bands and the threaded cut all read these tables with the same lookup:
//
//   case 0: nothing; case max_case: the whole cell, in the slot of its own type;
//   otherwise new node j (j < nnew[c]) lies on the edge between vertices
//   edge_lo[edge_first[c] + j] and edge_hi[edge_first[c] + j]; output cell m (m < nout[c]) has
//   slot out_slot[out_first[c] + m] and out_nnodes[out_first[c] + m] nodes, read at positions
//   that start at node_first[c] and advance over all cells of the case: new node node_ref[p]
//   when node_is_new[p] is 1, else vertex node_ref[p].
//
// Rows never place a cut vertex in an output cell, keep apart the two kept vertices of a
// quadrilateral face whose kept vertices sit on one diagonal (the quadrilateral table itself
// joins vertices 0 and 2 in case 5 and keeps 1 and 3 apart in case 10), and orient every
// tetrahedron and triangle as the cell library's own tetrahedron and triangle.
#pragma once

#include <cstdint>

// Output slots of a cut, each holding cells of one type.
enum : int {
    CUT_SLOT_TET = 0,
    CUT_SLOT_PRISM = 1,
    CUT_SLOT_PYR = 2,
    CUT_SLOT_HEX = 3,
    CUT_SLOT_TRI = 4,
    CUT_SLOT_QUAD = 5,
    CUT_SLOT_LINE = 6,
};
inline constexpr int CUT_NSLOTS = 7;
// The names under which the cut module publishes the slots as cell sets.
inline constexpr const char* CUT_SLOT_NAMES[CUT_NSLOTS] = {"Tet", "Prism", "Pyr", "Hex",
                                                           "Tri", "Quad",  "Line"};
// Nodes of a slot's cells.
inline constexpr int CUT_SLOT_NNODES[CUT_NSLOTS] = {4, 6, 5, 8, 3, 4, 2};
// Enough per-cell scratch for any row of any table.
inline constexpr int CUT_MAX_NEW = 12;
inline constexpr int CUT_MAX_OUT = 13;

// Per-case arrays have max_case + 1 entries (rows 0 and max_case are empty).
struct cut_case_table {
    int32_t max_case;
    const int32_t* nnew;
    const int32_t* edge_first;
    const uint8_t* edge_lo;
    const uint8_t* edge_hi;
    const int32_t* nout;
    const int32_t* out_first;
    const uint8_t* out_slot;
    const uint8_t* out_nnodes;
    const int32_t* node_first;
    const uint8_t* node_ref;
    const uint8_t* node_is_new;
};

extern const cut_case_table cut_table_hex;
extern const cut_case_table cut_table_prism;
extern const cut_case_table cut_table_pyr;
extern const cut_case_table cut_table_tet;
extern const cut_case_table cut_table_quad;
extern const cut_case_table cut_table_tri;
extern const cut_case_table cut_table_line;
