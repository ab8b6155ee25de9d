// The kept part of one cut volume cell as cells that meet the pieces of its neighbours face to
// face. The case tables split every kept part on its own, so two neighbours could split the
// piece of the face they share along different diagonals; the faces that then do not meet are
// drawn as a surface inside the field, and bend the normals of the cut face where they touch
// it. Here every split depends only on the nodes themselves (their input numbers), which both
// neighbours see alike:
// - a face piece holding new nodes is fanned from the least of its new nodes;
// - a whole quadrilateral face stays whole, as the face of a neighbour kept whole does;
// - each connected part of the kept piece is coned from the least of its new nodes into
//   tetrahedra (a triangle of a face piece) and pyramids (a whole quadrilateral face); faces
//   through that node are fanned from it already, so they come out as the rule makes them.
// The new nodes are those of the case table's row, in its order.
#pragma once

#include <cstdint>

#include "platform/fld/cell_catalogue.h"
#include "src/kernels/cut_tables.h"

// A node of a piece: vertex v of the cell is v, new node j of the row is kCutPieceNew + j.
inline constexpr int kCutPieceNew = 16;
// More than any case of any volume cell makes.
inline constexpr int kCutPiecesMax = 48;

struct CutPiece {
    uint8_t slot;  // CUT_SLOT_TET or CUT_SLOT_PYR
    uint8_t node[5];
};

// The pieces of case c (bit v set for a kept vertex v, neither 0 nor the whole cell) of a cell
// of the shape whose vertices have the input node numbers `ids` → their count, or -1 when the
// case cannot be split so (the table's row is then used).
int cut_volume_pieces(fld::CellShape shape, const cut_case_table& tab, int32_t c,
                      const int64_t* ids, CutPiece* out);
