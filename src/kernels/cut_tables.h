// The cut case tables: for each first-order cell type and each combination of kept and cut
// vertices (bit v of the case set when vertex v is kept), the new nodes on the cell's cut edges
// and the output cells that fill the kept part of the cell. The cell-set cut, the structured
// cut, the contour bands and the threaded cut all read these tables with the same lookup (the
// cuts split the kept part of a volume cell by cut_pieces.h instead, so that neighbouring
// pieces meet face to face, and take only the new nodes from here):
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

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/fld/cell_catalogue.h"

// Output slots of a cut, each holding cells of one kind.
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
// The cell kind of each slot (FLD_CELL_*); the cut module publishes a slot as a cell set of the
// kind's class.
inline constexpr int CUT_SLOT_CELL[CUT_NSLOTS] = {FLD_CELL_TET, FLD_CELL_PRISM, FLD_CELL_PYR,
                                                  FLD_CELL_HEX, FLD_CELL_TRI,   FLD_CELL_QUAD,
                                                  FLD_CELL_LINE};
constexpr const fld::CellKind& cut_slot_kind(int slot) {
    return *fld::cell_by_code(CUT_SLOT_CELL[slot]);
}
// Nodes of a slot's cells.
inline constexpr std::array<int, CUT_NSLOTS> CUT_SLOT_NNODES = [] {
    std::array<int, CUT_NSLOTS> n{};
    for (int slot = 0; slot < CUT_NSLOTS; ++slot)
        n[static_cast<size_t>(slot)] = cut_slot_kind(slot).nnodes;
    return n;
}();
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
