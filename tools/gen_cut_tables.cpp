// Writes the cut case tables of the seven first-order cell types as C++ arrays, one file per
// type: src/kernels/cut_tables_<type>.inc, included by src/kernels/cut_tables.cpp.
//
//     gen_cut_tables <output folder>
//
// The rows of the line, triangle, quadrilateral, tetrahedron, pyramid and prism tables, and a few
// hexahedron rows, are fixed below as text. The other hexahedron rows are built: the kept part of
// the cube is bounded by the kept pieces of its six faces and by the cut polygons that join the
// new nodes; each connected piece is coned from one of its nodes into tetrahedra. A face whose
// kept vertices sit on one diagonal keeps them apart (one corner piece each). Among the possible
// apexes and fan triangulations of the cut polygons the one is taken whose tetrahedra keep their
// orientation for the most edge crossings away from the midpoints, then the one with fewest
// tetrahedra.
//
// Row text: "case|edges of the new nodes|output cells", cells separated by ';', a node written
// Vk for vertex k or Nj for new node j.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fld/cell_catalogue.h"
#include "src/kernels/cut_tables.h"

namespace {

// clang-format off
const char* const kLineRows[] = {
    "1|0-1|V0 N0",
    "2|0-1|N0 V1",
};
// Bit k of the case number is set when vertex k is kept. Case 3 is binary 011, so V0 and V1 stay;
// edges 1-2 and 0-2 are cut into N0 and N1, and the kept quadrilateral V0 V1 N0 N1 is split along
// V0-N0 into the two triangles listed.
const char* const kTriRows[] = {
    "1|0-1 0-2|N1 V0 N0",
    "2|0-1 1-2|N1 N0 V1",
    "3|1-2 0-2|N0 V0 V1; N1 V0 N0",
    "4|1-2 0-2|V2 N1 N0",
    "5|0-1 1-2|V0 N0 N1; V2 V0 N1",
    "6|0-1 0-2|V2 N0 V1; V2 N1 N0",
};
// The two diagonal cases differ on purpose of the text: case 5 joins V0 and V2 by the middle
// triangles N2 N0 N1 and N3 N0 N2, while case 10 leaves V1 and V3 as separate corner triangles.
// Turning one row to obtain the other would change how the kept part is connected.
const char* const kQuadRows[] = {
    "1|0-1 0-3|N1 V0 N0",
    "2|0-1 1-2|N0 V1 N1",
    "3|1-2 0-3|N0 V0 V1; N1 V0 N0",
    "4|1-2 2-3|N1 N0 V2",
    "5|0-1 1-2 2-3 0-3|V2 N2 N1; N2 N0 N1; N3 N0 N2; N3 V0 N0",
    "6|0-1 2-3|V2 N0 V1; N1 N0 V2",
    "7|2-3 0-3|N0 V1 V2; N1 V0 V1; N0 N1 V1",
    "8|2-3 0-3|V3 N1 N0",
    "9|0-1 2-3|V3 N0 N1; V3 V0 N0",
    "10|0-1 1-2 2-3 0-3|N0 V1 N1; V3 N3 N2",
    "11|1-2 2-3|N0 V0 V1; N1 V0 N0; V3 V0 N1",
    "12|1-2 0-3|V3 N0 V2; V3 N1 N0",
    "13|0-1 1-2|V2 V3 N1; V3 N0 N1; V3 V0 N0",
    "14|0-1 0-3|N0 V1 V2; V3 N1 V2; N1 N0 V2",
};
// The order of the edges differs from row to row and is part of the row, because Nj means the j-th
// edge of that same row. In case 1, N1 is the node on edge 0-3; in case 2 it is the one on 1-2.
const char* const kTetRows[] = {
    "1|0-1 0-3 0-2|N1 V0 N2 N0",
    "2|0-1 1-2 1-3|N2 N0 N1 V1",
    "3|0-2 1-2 1-3 0-3|N2 V0 N1 V1; N3 V0 N1 N2; N3 V0 N0 N1",
    "4|1-2 0-2 2-3|N1 V2 N2 N0",
    "5|0-1 0-3 2-3 1-2|N0 V0 N2 N3; N2 V0 V2 N3; N1 V0 N2 N0",
    "6|0-1 0-2 2-3 1-3|N0 V2 N3 V1; N0 V2 N2 N3; N1 V2 N2 N0",
    "7|2-3 1-3 0-3|N1 V0 V2 V1; N0 V0 V2 N1; N2 V0 N0 N1",
    "8|2-3 0-3 1-3|N0 V3 N1 N2",
    "9|0-1 1-3 2-3 0-2|N2 V0 N0 N1; V3 V0 N2 N1; N2 V0 N3 N0",
    "10|0-1 1-2 2-3 0-3|N1 V3 N0 V1; N2 V3 N0 N1; N2 V3 N3 N0",
    "11|0-2 1-2 2-3|V3 V0 N1 V1; V3 V0 N2 N1; N2 V0 N0 N1",
    "12|1-2 0-2 0-3 1-3|N0 V3 N2 N3; N1 V2 V3 N0; N1 V3 N2 N0",
    "13|0-1 1-3 1-2|N0 V0 N1 N2; N1 V0 V2 N2; N1 V2 V3 N2; V3 V0 V2 N1",
    "14|0-1 0-2 0-3|N0 V2 V3 V1; N1 V2 N2 N0; N2 V2 V3 N0",
};
// In this numbering vertex 0 is the apex, joined to 1, 2, 3 and 4, and 1-2-3-4 runs around the
// base. Kept base vertices on a diagonal are separate corners, as V1 and V3 in case 10, but once
// the apex is kept too, as in case 11, they belong to one body.
const char* const kPyrRows[] = {
    "1|0-1 0-2 0-3 0-4|N2 V0 N0 N3; N1 V0 N0 N2",
    "2|1-2 0-1 1-4|N1 V1 N0 N2",
    "3|1-2 0-2 0-3 0-4 1-4|N3 V1 N0 N4; N0 V0 V1 N3; N1 V0 N0 N3; N2 V0 N1 N3",
    "4|0-2 1-2 2-3|N1 V2 N0 N2",
    "5|0-1 1-2 2-3 0-3 0-4|N3 V0 N0 N4; N2 V2 N0 N3; V2 V0 N0 N3; N1 V2 N0 N2",
    "6|0-2 0-1 1-4 2-3|N2 V2 N1 N3; N1 V2 N0 N3; N1 V1 V2 N2",
    "7|2-3 0-3 0-4 1-4|N2 V1 N0 N3; V2 V1 N0 N2; N1 V2 N0 N2; V2 V0 V1 N2; N1 V0 V2 N2",
    "8|0-3 2-3 3-4|N1 V3 N0 N2",
    "9|0-1 0-2 2-3 3-4 0-4|N2 V3 N4 N3; N2 V0 N4 V3; N2 V0 N1 N4; N1 V0 N0 N4",
    "10|1-2 0-1 1-4 0-3 2-3 3-4|N4 V3 N3 N5; N1 V1 N0 N2",
    "11|1-2 0-2 2-3 3-4 0-4 1-4|N2 V3 N4 N3; N2 V0 N4 V3; N2 V0 N1 N4; N1 V1 N0 N4; N0 V1 N5 N4; N1 V0 V1 N4",
    "12|0-2 1-2 3-4 0-3|N1 V3 N3 N2; N1 V2 N3 V3; N1 V2 N0 N3",
    "13|0-1 1-2 3-4 0-4|N1 V3 N3 N2; V2 V0 N3 V3; N1 V2 N3 V3; N1 V2 N0 N3; V2 V0 N0 N3",
    "14|0-2 0-1 1-4 3-4 0-3|N2 V2 V3 N3; N2 V3 N4 N3; N2 V2 N4 V3; N1 V1 V2 N2; N1 V2 N0 N4; N2 V2 N1 N4",
    "15|3-4 0-4 1-4|V2 V0 N1 V3; N0 V2 N1 V3; N2 V2 N1 N0; V2 V1 N2 N1; V2 V0 V1 N1",
    "16|0-4 3-4 1-4|N0 V4 N2 N1",
    "17|0-1 0-2 0-3 3-4 1-4|N2 V4 N4 N3; N2 V0 N0 V4; N2 N0 N4 V4; N1 V0 N0 N2",
    "18|1-2 0-1 0-4 3-4|N2 V4 N0 N3; N2 V1 N0 V4; N1 V1 N0 N2",
    "19|1-2 0-2 0-3 3-4|N2 V4 N0 N3; N2 V0 V1 V4; N2 V1 N0 V4; N0 V0 V1 N2; N1 V0 N0 N2",
    "20|0-2 1-2 2-3 0-4 3-4 1-4|N3 V4 N5 N4; N1 V2 N0 N2",
    "21|0-1 1-2 2-3 0-3 3-4 1-4|N3 V4 N5 N4; N3 V0 N0 V4; N3 N0 N5 V4; N1 V2 N3 N2; N1 V2 N0 N3; V2 V0 N0 N3",
    "22|0-2 0-1 0-4 3-4 2-3|V4 V1 N4 N3; N2 V4 N4 N3; N2 V1 N4 V4; N1 V1 V2 N2; N2 V2 N0 N4; N2 V1 V2 N4; N1 V2 N0 N2",
    "23|2-3 0-3 3-4|V4 V1 N0 N2; N1 V4 N0 N2; N1 V0 V1 V4; N1 V1 N0 V4; V2 V0 V1 N1; N1 V1 V2 N0",
    "24|0-3 2-3 1-4 0-4|N3 V4 N1 V3; N1 N0 N3 V3; N2 N1 N3 V4",
    "25|0-1 0-2 2-3 1-4|N0 V0 V4 V3; N2 V0 N0 V3; N0 V4 N2 V3; N2 N0 N3 V4; N1 V0 N0 N2",
    "26|1-2 0-1 0-4 0-3 2-3|N2 V4 N4 V3; N3 N2 N4 V3; N2 N0 N4 V4; N2 V1 N0 V4; N1 V1 N0 N2",
    "27|1-2 0-2 2-3|V3 V0 N2 V4; N2 V0 N1 V4; N1 V0 V1 V4; N1 V1 N0 V4; N1 N0 N2 V4",
    "28|0-2 1-2 1-4 0-4 0-3|N3 V2 N4 V3; N1 V2 N3 V3; N3 V4 N2 V3; N2 N1 N3 V3; N3 V2 N0 N4; N1 V2 N0 N3",
    "29|0-1 1-2 1-4|V3 V0 N0 V4; N2 V3 N0 V4; V2 V0 N0 V3; N1 N0 N2 V3; N1 V2 N0 V3",
    "30|0-2 0-1 0-4 0-3|V4 V2 N2 V3; N2 V2 N3 V3; N2 V1 V2 V4; N1 V1 V2 N2; N2 V2 N0 N3; N1 V2 N0 N2",
};
// Vertices 0 1 2 and 3 4 5 are the two triangles, with 0-3, 1-4 and 2-5 between them. Kept
// vertices on the diagonal of a side face stay apart: case 10 keeps V1 and V3 and gives one
// tetrahedron at each, with no cell that touches both.
const char* const kPrismRows[] = {
    "1|0-1 0-2 0-3|N0 V0 N2 N1",
    "2|1-4 1-2 0-1|N0 V1 N2 N1",
    "3|1-4 1-2 0-2 0-3|N3 V0 N2 N1; N0 V0 N3 N1; V1 V0 N0 N1",
    "4|1-2 2-5 0-2|N0 V2 N2 N1",
    "5|1-2 2-5 0-3 0-1|N0 V2 N2 N1; N0 V0 N2 V2; N3 V0 N2 N0",
    "6|1-4 2-5 0-2 0-1|N0 V2 N2 N1; N0 V1 N2 V2; N0 V1 N3 N2",
    "7|1-4 2-5 0-3|N0 V2 N2 N1; N0 V0 N2 V2; V1 V0 N0 V2",
    "8|3-4 0-3 3-5|N1 V3 N0 N2",
    "9|0-1 0-2 3-5 3-4|N0 V0 N2 N1; N0 V0 V3 N2; N0 V3 N3 N2",
    "10|1-4 1-2 0-1 3-4 0-3 3-5|N4 V3 N3 N5; N0 V1 N2 N1",
    "11|1-4 1-2 0-2 3-5 3-4|N1 V0 N3 N2; N1 V0 V3 N3; N1 V3 N4 N3; N4 V0 V3 N1; V1 V0 N0 N1; N0 V0 N4 N1",
    "12|1-2 2-5 0-2 3-4 0-3 3-5|N1 N0 N2 V2; N4 V3 N3 N5",
    "13|1-2 2-5 3-5 3-4 0-1|N0 V0 N1 V2; N0 V0 N2 N1; N4 V3 N3 N0; N4 V0 V3 N0; N0 V3 N3 N2; N0 V0 V3 N2",
    "14|1-4 2-5 0-2 0-1 3-4 0-3 3-5|N1 V1 N2 V2; N0 V1 N2 N1; N0 V1 N3 N2; N5 V3 N4 N6",
    "15|1-4 2-5 3-5 3-4|V2 V0 N0 N1; N0 V0 N2 N1; V1 V0 N0 V2; N0 V0 N3 N2; N3 V0 V3 N2",
    "16|4-5 1-4 3-4|N2 V4 N1 N0",
    "17|4-5 1-4 3-4 0-1 0-2 0-3|N3 V0 N5 N4; N2 V4 N1 N0",
    "18|4-5 1-2 0-1 3-4|N0 V1 N2 N1; N3 V1 N2 N0; V4 V1 N3 N0",
    "19|4-5 1-2 0-2 0-3 3-4|N1 V0 N3 N2; N4 V4 N1 N0; V4 V1 N4 N1; N4 V1 N3 N1; V1 V0 N3 N1",
    "20|4-5 1-4 3-4 1-2 2-5 0-2|N4 N3 N5 V2; N2 V4 N1 N0",
    "21|4-5 1-4 3-4 1-2 2-5 0-3 0-1|N3 V0 N4 V2; N3 V0 N5 N4; N2 V4 N1 N0; N6 V0 N5 N3",
    "22|4-5 2-5 0-2 0-1 3-4|N1 V1 N2 V2; N0 V1 N2 N1; N0 V1 N3 N2; V4 V1 N4 N0; N4 V1 N3 N0",
    "23|4-5 2-5 0-3 3-4|V1 V0 N1 V2; N0 V0 N2 N1; V1 V0 N0 N1; V1 V0 N2 N0; N3 V1 N2 N0; V4 V1 N3 N0",
    "24|4-5 1-4 0-3 3-5|N2 V3 N0 N3; N1 V3 V4 N0; N2 V3 N1 N0",
    "25|4-5 1-4 0-1 0-2 3-5|N3 V3 N0 N4; N2 V0 N0 N3; N0 V0 V3 N3; N2 V0 V3 N0; N1 V3 V4 N0; N2 V3 N1 N0",
    "26|4-5 1-2 0-1 0-3 3-5|N3 V3 N0 N4; N0 V1 N2 N1; V4 V1 N2 N0; N3 V4 N2 N0; N3 V3 V4 N0",
    "27|4-5 1-2 0-2 3-5|N2 V3 N0 N3; N1 V0 N0 N2; N0 V0 V3 N2; V1 V0 N0 N1; V1 V0 V3 N0; V4 V1 V3 N0",
    "28|4-5 1-4 0-3 3-5 1-2 2-5 0-2|N5 N4 N6 V2; N2 V3 N0 N3; N2 V4 N1 N0; N2 V3 V4 N0",
    "29|4-5 1-4 0-1 1-2 2-5 3-5|V2 V0 N5 N4; N3 V2 N5 N4; N3 V0 N5 V2; N2 V0 V3 N3; N3 V3 N2 N0; N3 V3 N0 N5; N3 V0 V3 N5; N1 V3 V4 N0; N2 V3 N1 N0",
    "30|4-5 2-5 0-2 0-1 0-3 3-5|N0 V2 N2 N1; N0 V1 N2 V2; N0 V1 N3 N2; V4 V1 N3 N0; N4 V3 N0 N5; N4 V4 N3 N0; N4 V3 V4 N0",
    "31|4-5 2-5 3-5|V2 V0 N2 N1; N0 V2 N2 N1; V1 V0 N0 V2; N0 V0 N2 V2; V1 V0 V4 N0; V4 V0 V3 N0; N0 V0 V3 N2",
    "32|2-5 4-5 3-5|N1 N0 N2 V5",
    "33|2-5 4-5 3-5 0-1 0-2 0-3|N1 N0 N2 V5; N3 V0 N5 N4",
    "34|2-5 4-5 3-5 1-4 1-2 0-1|N1 N0 N2 V5; N3 V1 N5 N4",
    "35|2-5 4-5 3-5 1-4 1-2 0-2 0-3|N2 V5 N1 N0; V1 V0 N3 N4; N3 V0 N6 N4; N6 V0 N5 N4",
    "36|1-2 4-5 3-5 0-2|N3 V5 N0 V2; N1 N0 N3 V5; N2 N1 N3 V5",
    "37|1-2 4-5 3-5 0-3 0-1|N0 V0 N3 V2; N2 V5 N0 V2; N2 N0 N3 V2; N1 N0 N2 V5; N4 V0 N3 N0",
    "38|1-4 4-5 3-5 0-2 0-1|N1 V1 N3 V2; N3 V5 N1 V2; N2 N1 N3 V5; N1 V1 N4 N3; N0 V1 N4 N1",
    "39|1-4 4-5 3-5 0-3|N1 V2 N2 V5; N1 V0 N3 V2; V1 V0 N1 V2; N0 V0 N3 N1; V1 V0 N0 N1; N2 N1 N3 V2",
    "40|2-5 4-5 3-4 0-3|N0 V3 N1 V5; N3 V3 N1 N0; N3 V3 N2 N1",
    "41|2-5 4-5 3-4 0-1 0-2|N0 V3 N1 V5; N4 V3 N1 N0; N3 V3 N2 N1; N3 V0 V3 N1; N1 V0 V3 N4; N3 V0 N1 N4",
    "42|2-5 4-5 3-4 0-3 1-4 1-2 0-1|N0 V3 N1 V5; N3 V3 N1 N0; N4 V1 N6 N5; N3 V3 N2 N1",
    "43|2-5 4-5 3-4 1-4 1-2 0-2|N5 V3 V5 N0; N5 V5 N1 N0; N5 V3 N1 V5; N2 V0 V3 N1; N2 V0 N1 N4; N1 V0 V3 N5; N4 V0 N1 N5; V1 V0 N3 N4; N3 V0 N2 N4",
    "44|1-2 4-5 3-4 0-3 0-2|N4 V5 N0 V2; N1 N0 N4 V5; N3 N1 N4 V5; N3 V3 N1 V5; N3 V3 N2 N1",
    "45|1-2 4-5 3-4 0-1|N0 V0 V5 V2; N0 V0 V3 V5; N0 V3 N1 V5; N3 V3 N2 N0; N3 V0 V3 N0; N0 V3 N2 N1",
    "46|1-4 4-5 3-4 0-3 0-2 0-1|N1 V1 N4 V2; N4 V5 N1 V2; N1 V1 N5 N4; N0 V1 N5 N1; N3 N1 N4 V5; N3 V3 N1 V5; N3 V3 N2 N1",
    "47|1-4 4-5 3-4|N1 V0 V5 V2; V1 V0 N1 V2; N1 V0 V3 V5; V1 V0 N0 N1; N0 V0 N2 N1; N2 V0 V3 N1",
    "48|2-5 1-4 3-4 3-5|N3 V5 N1 N0; N3 V4 N1 V5; N2 V4 N1 N3",
    "49|2-5 1-4 3-4 3-5 0-1 0-2 0-3|N3 V5 N1 N0; N3 V4 N1 V5; N2 V4 N1 N3; N4 V0 N6 N5",
    "50|2-5 1-2 0-1 3-4 3-5|N4 V4 N0 V5; N4 V4 N1 N0; N3 V4 N1 N4; V4 V1 N3 N1; N3 V1 N2 N1",
    "51|2-5 1-2 0-2 0-3 3-4 3-5|N5 V4 N0 V5; N5 V4 N1 N0; N4 V4 N1 N5; V4 V1 N4 N1; N1 V0 N3 N2; N4 V1 N3 N1; V1 V0 N3 N1",
    "52|1-2 1-4 3-4 3-5 0-2|N4 V5 N0 V2; N3 V4 N0 V5; N3 N0 N4 V5; N2 V4 N0 N3; N2 V4 N1 N0",
    "53|1-2 1-4 3-4 3-5 0-3 0-1|N0 V0 N4 V2; N3 V5 N0 V2; N3 N0 N4 V2; N3 V4 N0 V5; N3 V4 N1 N0; N2 V4 N1 N3; N5 V0 N4 N0",
    "54|0-2 0-1 3-4 3-5|V5 V1 N0 V2; V4 V1 N0 V5; N3 V4 N0 V5; N2 V4 N0 N3; N2 V1 N1 N0; V4 V1 N2 N0",
    "55|0-3 3-4 3-5|N2 V1 V2 V5; V4 V1 N2 V5; V1 V0 N0 V2; N2 V1 N0 V2; N1 V1 N0 N2; V4 V1 N1 N2",
    "56|2-5 1-4 0-3|N2 V5 N1 N0; N2 V3 V4 V5; N2 V4 N1 V5",
    "57|2-5 1-4 0-1 0-2|N1 V3 V5 N0; N3 V3 N1 N0; N1 V3 V4 V5; N2 V3 N1 N3; N2 V0 V3 N3",
    "58|2-5 1-2 0-1 0-3|N0 V3 V4 V5; N3 V3 N1 N0; N1 V3 V4 N0; N3 V3 V4 N1; N3 V4 N2 N1; V4 V1 N2 N1",
    "59|2-5 1-2 0-2|N0 V3 V4 V5; N1 V3 V4 N0; N2 V3 N1 N0; V4 V1 V3 N1; V1 V0 V3 N1; V3 V0 N2 N1",
    "60|1-2 1-4 0-3 0-2|N3 V5 N0 V2; N2 V3 N0 V5; N0 V3 V4 V5; N2 V3 V4 N0; N2 V4 N1 N0; N2 N0 N3 V5",
    "61|1-2 1-4 0-1|N0 V0 V5 V2; N0 V0 V3 V5; N0 V3 V4 V5; N1 V3 V4 N0; N2 V3 N1 N0; N2 V0 V3 N0",
    "62|0-2 0-1 0-3|V5 V1 N0 V2; V4 V1 N0 V5; N2 V3 V4 V5; N2 V4 N0 V5; V4 V1 N1 N0; N2 V4 N1 N0",
};
// A case listed here takes precedence over the construction, since hex_table builds only the rows
// left empty. Case 165 is 1 + 4 + 32 + 128: V0, V2, V5 and V7 share no edge, so all twelve edges
// are cut and each corner becomes a tetrahedron of its own.
const char* const kHexFixedRows[] = {
    "1|0-1 0-3 0-4|N2 V0 N1 N0",
    "3|1-2 0-3 0-4 1-5|N2 V1 N0 N3; N2 V1 N1 N0; N2 V0 N1 V1",
    "5|0-1 0-3 0-4 2-3 1-2 2-6|N4 V2 N3 N5; N2 V0 N1 N0",
    "15|1-5 2-6 3-7 0-4|N0 V0 V2 V1; N0 V2 N2 N1; N0 V0 V3 V2; N0 V3 N2 V2; N3 V0 V3 N0; N3 V3 N2 N0",
    "127|4-7 6-7 3-7|N1 V1 V6 V5; V4 V1 N0 V5; N0 V1 N1 V5; V3 V0 V2 V1; N2 V0 V3 V1; N0 V0 N2 V1; V4 V0 N0 V1; N1 V2 V6 V1; N2 V2 N1 V1; V3 V2 N2 V1; N1 N0 N2 V1",
    "165|0-1 0-3 0-4 2-3 1-2 2-6 5-6 1-5 4-5 6-7 4-7 3-7|N7 N6 N8 V5; N3 V2 N5 N4; N2 V0 N1 N0; N11 V7 N10 N9",
    "254|0-3 0-1 0-4|V2 V1 V5 V6; N1 V1 V2 V6; V5 V1 N1 V6; N1 V2 N0 V6; V3 V2 V7 V6; N0 V2 V3 V6; N0 V3 V7 V6; V7 V4 V5 V6; V7 V5 N2 V6; N2 V5 N1 V6; N0 V7 N2 V6; N1 N0 N2 V6; V7 V4 N2 V5",
};
// clang-format on

struct Node {
    bool is_new;
    // Vertex number when is_new is false, otherwise an index into the edges of the same Row.
    // Reordering a row's edges therefore changes the meaning of its cells.
    int ref;
};

// One case of a table. A default Row, with no edges, stands for a case without a cut and also,
// inside hex_table, for a case that still has to be built.
struct Row {
    std::vector<std::pair<int, int>> edges;  // lower vertex first
    std::vector<std::vector<Node>> cells;
};

// Holds a whole table in memory until write_table flattens it; rows has one entry for each
// combination of kept vertices, so 2^nverts entries.
struct Table {
    const char* type;  // file and array names: the shape's name
    int nverts;
    int slot;               // output slot of every row cell (CUT_SLOT_*)
    bool share;             // the two rows share their edge and cell entries
    std::vector<Row> rows;  // indexed by case; rows 0 and max_case stay empty
};

// Ends the program at once with status 1. Tables are written one after the other, so the files
// finished before the failure stay on disk.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "gen_cut_tables: %s\n", what.c_str());
    std::exit(1);
}

// Splits at the first and the last bar, so text with fewer than two bars is refused. For "3|1-2
// 0-2|N0 V0 V1; N1 V0 N0" it stores 3 in c and returns the edges (1,2) and (0,2) with two cells of
// three nodes. A number that cannot be read makes std::stoi throw, which nothing here catches.
Row parse_row(const std::string& text, int* c) {
    const size_t a = text.find('|'), b = text.rfind('|');
    if (a == std::string::npos || a == b) fail("bad row: " + text);
    *c = std::stoi(text.substr(0, a));
    Row row;
    std::istringstream edges(text.substr(a + 1, b - a - 1));
    std::string e;
    while (edges >> e) {
        const size_t d = e.find('-');
        int lo = std::stoi(e.substr(0, d)), hi = std::stoi(e.substr(d + 1));
        // The output keeps the ends in separate lo and hi arrays, so an edge written as 2-0 has to
        // be stored as (0,2) as well.
        if (lo > hi) std::swap(lo, hi);
        row.edges.emplace_back(lo, hi);
    }
    std::string cells = text.substr(b + 1);
    size_t start = 0;
    // The last cell has no semicolon after it: end is then set to the length of the text, and
    // start moves one past it, which ends the loop.
    while (start <= cells.size()) {
        size_t end = cells.find(';', start);
        if (end == std::string::npos) end = cells.size();
        std::istringstream in(cells.substr(start, end - start));
        std::vector<Node> cell;
        std::string n;
        while (in >> n) cell.push_back({n[0] == 'N', std::stoi(n.substr(1))});
        // Blank text, such as what follows a trailing semicolon, gives no cell instead of one with
        // zero nodes.
        if (!cell.empty()) row.cells.push_back(cell);
        start = end + 1;
    }
    return row;
}

// Sizes the table from the catalogue's corner count and puts each text row at the index it names.
// If a case is given twice the later text wins, and a case without text keeps an empty Row.
Table fixed_table(fld::CellShape shape, int slot, const char* const* rows, size_t n,
                  bool share = false) {
    const fld::ShapeInfo& sh = fld::shape_info(shape);
    const int nverts = sh.ncorners;
    Table t{sh.name, nverts, slot, share, std::vector<Row>(size_t{1} << nverts)};
    for (size_t i = 0; i < n; ++i) {
        int c = 0;
        Row r = parse_row(rows[i], &c);
        // Case 0 keeps nothing and the highest case keeps the whole cell, so neither has a cut to
        // describe. A triangle has 8 cases and accepts 1 to 6.
        if (c <= 0 || c >= (1 << nverts) - 1) fail(std::string("case out of range: ") + rows[i]);
        t.rows[static_cast<size_t>(c)] = r;
    }
    return t;
}

// ---- the hexahedron ----

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// Negative for the orientation of the cell library's own tetrahedron.
double orient(const Vec& p0, const Vec& p1, const Vec& p2, const Vec& p3) {
    // This is six times the signed volume. The points (0,0,0), (1,0,0), (0,1,0), (0,0,1) give +1,
    // and exchanging two of them gives -1.
    return dot(sub(p1, p0), cross(sub(p2, p0), sub(p3, p0)));
}

// The hexahedron of the cell catalogue.
constexpr const fld::ShapeInfo& kHex = fld::shape_info(fld::CellShape::hex);

Vec corner(int v) {
    return {kHex.corner[v][0], kHex.corner[v][1], kHex.corner[v][2]};
}

// Where the kept piece of each face starts its cycle, as a position in the face's corners: the
// pieces are fanned from their first node, which fixes the tetrahedra of the built rows.
constexpr int kFaceStart[6] = {0, 1, 1, 1, 1, 1};

// A node of a row: vertex v is v, new node j is 8 + j.
constexpr int kNew = 8;
// The node ids, the length of kFaceStart and the fixed face loop in hex_case all rest on these two
// counts.
static_assert(kHex.ncorners == kNew && kHex.nfaces == 6, "a hexahedron has 8 corners, 6 faces");

// A polygon on the boundary of the kept part, given as node ids. A face piece and a cut polygon
// that share a side walk it in opposite directions, which is what keeps both in outward order.
struct Piece {
    std::vector<int> nodes;  // outward order
    int face;                // cell face it lies in, -1 for a cut polygon
};

// Filled once by hex_case and read by positions, cone and hex_row. A loop's index in loops is also
// its index in the fan starts handed to cone.
struct HexCase {
    int c;
    std::vector<std::pair<int, int>> edges;  // of the new nodes
    int new_of_edge[8][8];                   // node id of the new node on an edge, or -1
    std::vector<Piece> faces, loops;
    // Stays -1 for ids that occur in no piece: the vertices that are cut away and the unused ids
    // after the last new node.
    std::vector<int> component;  // per node id
    int ncomponents = 0;
};

// Case 10 is binary 1010, so it keeps vertices 1 and 3.
bool kept(int c, int v) {
    return (c >> v) & 1;
}

// Outward cycle of face f, from its start.
std::array<int, 4> face_cycle(int f) {
    const int8_t* corners = kHex.face[f].corners;
    std::array<int, 4> v{corners[0], corners[1], corners[2], corners[3]};
    // The check below needs a point inside the cube and takes the origin, so it tells outward from
    // inward only if the catalogue's corners surround the origin.
    Vec centre{0, 0, 0}, face_centre{0, 0, 0};
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 3; ++a) face_centre[a] += corner(v[k])[a] / 4;
    const Vec n = cross(sub(corner(v[1]), corner(v[0])), sub(corner(v[2]), corner(v[0])));
    // The cycle is not repaired here. Both the direction of the cut polygons and the sign of the
    // tetrahedra depend on outward faces, so an inward one stops the run.
    if (dot(n, sub(face_centre, centre)) < 0) fail("a face of the hexahedron faces inward");
    // Turning the cycle keeps its direction and changes only which corner comes first: with start
    // 1, {a, b, c, d} becomes {b, c, d, a}.
    std::rotate(v.begin(), v.begin() + kFaceStart[f], v.end());
    return v;
}

// Works in a fixed order: number the new nodes, cut the six faces into pieces, link the cut sides
// of those pieces into polygons, then group the nodes into connected parts. Case 1 gives three
// face triangles around vertex 0, one cut polygon of three new nodes and one component.
HexCase hex_case(int c) {
    HexCase h;
    h.c = c;
    for (auto& row : h.new_of_edge)
        for (int& x : row) x = -1;
    for (int e = 0; e < kHex.nedges; ++e) {
        const int a = std::min(kHex.edge[e].a, kHex.edge[e].b);
        const int b = std::max(kHex.edge[e].a, kHex.edge[e].b);
        if (kept(c, a) != kept(c, b)) {
            // Ids follow the catalogue's edge order, so the first crossed edge gets 8 and the
            // third gets 10. The entry is stored both ways round because two neighbouring faces
            // walk their common edge in opposite directions.
            h.new_of_edge[a][b] = h.new_of_edge[b][a] = kNew + static_cast<int>(h.edges.size());
            h.edges.emplace_back(a, b);
        }
    }
    for (int f = 0; f < 6; ++f) {
        const auto v = face_cycle(f);
        int nk = 0;
        for (int x : v) nk += kept(c, x);
        if (nk == 0) continue;
        // With two kept corners, opposite places in the cycle agree only if the kept corners are
        // themselves opposite; for two neighbours, v[0] and v[2] always differ.
        const bool diagonal = nk == 2 && kept(c, v[0]) == kept(c, v[2]);
        if (diagonal) {
            // Each kept vertex keeps its own corner.
            for (int k = 0; k < 4; ++k) {
                if (!kept(c, v[k])) continue;
                // On a diagonal face both neighbours of a kept vertex are cut away, so both edges
                // are certain to carry a new node. Adding 3 steps back by one without a negative
                // remainder.
                const int prev = v[(k + 3) % 4], next = v[(k + 1) % 4];
                h.faces.push_back(
                    {{h.new_of_edge[prev][v[k]], v[k], h.new_of_edge[v[k]][next]}, f});
            }
            continue;
        }
        Piece p{{}, f};
        for (int k = 0; k < 4; ++k) {
            // Pushing the vertex before the crossing on the edge that leaves it keeps the nodes in
            // cyclic order. With v[0] and v[1] kept the piece is v[0], v[1], the node on v[1]-v[2]
            // and the node on v[3]-v[0]; three kept corners give a pentagon, four the whole face.
            const int a = v[k], b = v[(k + 1) % 4];
            if (kept(c, a)) p.nodes.push_back(a);
            if (kept(c, a) != kept(c, b)) p.nodes.push_back(h.new_of_edge[a][b]);
        }
        h.faces.push_back(p);
    }
    // Where a face piece runs from one new node to the next, the cut surface runs back.
    std::vector<int> next(kNew + 12, -1);
    // The side from the last node back to the first counts too: in a corner piece listed as new,
    // vertex, new, that closing side is the one lying on the cut.
    for (const Piece& p : h.faces)
        for (size_t k = 0; k < p.nodes.size(); ++k) {
            const int a = p.nodes[k], b = p.nodes[(k + 1) % p.nodes.size()];
            if (a >= kNew && b >= kNew) {
                // A crossed edge belongs to two faces, which pass it in opposite directions, so a
                // new node ends one cut side and begins another. A second successor would mean the
                // polygons branch.
                if (next[static_cast<size_t>(b)] != -1) fail("cut surface not a manifold");
                next[static_cast<size_t>(b)] = a;
            }
        }
    std::vector<bool> used(next.size(), false);
    // Each new node not yet visited starts a polygon, and following next collects the rest of it.
    // Case 10 gives two polygons of three nodes, one around vertex 1 and one around vertex 3.
    for (int s = kNew; s < kNew + static_cast<int>(h.edges.size()); ++s) {
        if (used[static_cast<size_t>(s)]) continue;
        Piece loop{{}, -1};
        for (int x = s; !used[static_cast<size_t>(x)]; x = next[static_cast<size_t>(x)]) {
            if (x < 0) fail("open cut polygon");
            used[static_cast<size_t>(x)] = true;
            loop.nodes.push_back(x);
        }
        h.loops.push_back(loop);
    }
    // Connected pieces of the kept part: nodes joined through the pieces.
    std::vector<int> parent(next.size());
    for (size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<int>(i);
    // Climbs to the representative of a node's group. Paths are not shortened, which costs little
    // with 20 ids at most.
    auto find = [&](int x) {
        while (parent[static_cast<size_t>(x)] != x) x = parent[static_cast<size_t>(x)];
        return x;
    };
    for (const auto* list : {&h.faces, &h.loops})
        for (const Piece& p : *list)
            for (int x : p.nodes) parent[static_cast<size_t>(find(x))] = find(p.nodes[0]);
    h.component.assign(next.size(), -1);
    std::vector<int> id(next.size(), -1);
    for (const auto* list : {&h.faces, &h.loops})
        for (const Piece& p : *list)
            for (int x : p.nodes) {
                const int r = find(x);
                // Groups are numbered from 0 in the order they are first met, faces before cut
                // polygons, so the numbering, and with it the order of the cells in the row, is
                // the same on each run.
                if (id[static_cast<size_t>(r)] < 0) id[static_cast<size_t>(r)] = h.ncomponents++;
                h.component[static_cast<size_t>(x)] = id[static_cast<size_t>(r)];
            }
    return h;
}

// Node positions with new node j at parameter t[j] of its edge, from the lower vertex.
std::vector<Vec> positions(const HexCase& h, const std::vector<double>& t) {
    // The layout matches the node ids: vertices in 0 to 7, new node j at 8 + j. Ids from the
    // pieces can therefore index the result directly. t needs one value per edge of the case.
    std::vector<Vec> p(kNew + h.edges.size());
    for (int v = 0; v < kNew; ++v) p[static_cast<size_t>(v)] = corner(v);
    for (size_t j = 0; j < h.edges.size(); ++j) {
        const Vec a = corner(h.edges[j].first);
        const Vec b = corner(h.edges[j].second);
        for (int k = 0; k < 3; ++k)
            p[kNew + j][static_cast<size_t>(k)] = a[k] + t[j] * (b[k] - a[k]);
    }
    return p;
}

// A new node lies in a face when both ends of its edge do. The recursion is one level deep, since
// the ends are plain vertices.
bool on_face(int node, int f, const HexCase& h) {
    if (node < kNew) {
        const int8_t* corners = kHex.face[f].corners;
        return std::find(corners, corners + 4, node) != corners + 4;
    }
    const auto& e = h.edges[static_cast<size_t>(node - kNew)];
    return on_face(e.first, f, h) && on_face(e.second, f, h);
}

using Tet = std::array<int, 4>;

// Tetrahedra of one connected piece coned from apex, the cut polygons fanned from the given
// starts. Triangles through the apex or in a cell face that holds it span nothing and are left
// out.
std::vector<Tet> cone(const HexCase& h, int comp, int apex, const std::vector<int>& starts) {
    std::vector<Tet> tets;
    auto add = [&](int a, int b, int c) {
        if (a == apex || b == apex || c == apex) return;
        // With a, b, c in outward order and the apex second, orient equals (apex - a) dotted with
        // the outward normal. That is negative exactly when the apex lies behind the triangle's
        // plane, which is what all_negative asks for.
        tets.push_back({a, apex, b, c});
    };
    for (const Piece& p : h.faces) {
        // An apex in the plane of the face would make flat tetrahedra of the whole piece, so the
        // piece is skipped. The component of the first node is enough, as all nodes of a piece
        // share one.
        if (h.component[static_cast<size_t>(p.nodes[0])] != comp || on_face(apex, p.face, h))
            continue;
        // A fan from the first node turns n nodes into n - 2 triangles, so a pentagon gives three.
        for (size_t k = 1; k + 1 < p.nodes.size(); ++k) add(p.nodes[0], p.nodes[k], p.nodes[k + 1]);
    }
    // starts covers all loops of the case, also those of other components, which are passed over
    // here.
    for (size_t l = 0; l < h.loops.size(); ++l) {
        const Piece& p = h.loops[l];
        if (h.component[static_cast<size_t>(p.nodes[0])] != comp) continue;
        // The start decides which diagonals split the polygon. Five nodes with start 2 give the
        // triangles 2 3 4, 2 4 0 and 2 0 1.
        const size_t n = p.nodes.size(), s = static_cast<size_t>(starts[l]);
        for (size_t k = 1; k + 1 < n; ++k)
            add(p.nodes[s], p.nodes[(s + k) % n], p.nodes[(s + k + 1) % n]);
    }
    return tets;
}

// The small margin also turns down flat tetrahedra, whose volume is zero up to rounding.
bool all_negative(const std::vector<Tet>& tets, const std::vector<Vec>& p) {
    for (const Tet& t : tets)
        if (!(orient(p[static_cast<size_t>(t[0])], p[static_cast<size_t>(t[1])],
                     p[static_cast<size_t>(t[2])], p[static_cast<size_t>(t[3])]) < -1e-9))
            return false;
    return true;
}

// Tries each possible apex with each combination of fan starts, for one connected piece at a time,
// and keeps the best scoring set. The pieces are independent, so their tetrahedra are simply
// appended to one row.
Row hex_row(int c) {
    const HexCase h = hex_case(c);
    Row row;
    row.edges = h.edges;
    // Edge crossings to try besides the midpoints, the same for every case.
    // mt19937's sequence is fixed by the standard (its distributions are not), so every build
    // of this program writes the same rows.
    std::mt19937 rng(12345u + static_cast<unsigned>(c));
    // The generator yields 32-bit values, so dividing by 2^32 gives a number in [0, 1) and the
    // crossing lands between 0.1 and 0.9 of its edge, clear of the ends where the tetrahedra
    // shrink to nothing.
    auto u = [&rng] { return 0.1 + 0.8 * static_cast<double>(rng()) / 4294967296.0; };
    std::vector<std::vector<Vec>> trials;
    const std::vector<Vec> mid = positions(h, std::vector<double>(h.edges.size(), 0.5));
    // The trials are drawn before the search starts, so all candidates of a case are scored
    // against the same 64 sets of crossings.
    for (int k = 0; k < 64; ++k) {
        std::vector<double> t(h.edges.size());
        for (double& x : t) x = u();
        trials.push_back(positions(h, t));
    }
    for (int comp = 0; comp < h.ncomponents; ++comp) {
        // One piece can carry several cut polygons. Case 190 loses only the opposite vertices 0
        // and 6, so a single component has two loops of three nodes and each apex is tried with 3
        // x 3 fan starts.
        std::vector<int> comp_loops;
        for (size_t l = 0; l < h.loops.size(); ++l)
            if (h.component[static_cast<size_t>(h.loops[l].nodes[0])] == comp)
                comp_loops.push_back(static_cast<int>(l));
        // Kept vertices come before new nodes. Only a strictly higher score replaces the best one,
        // so this order settles ties and changing it can change the written rows.
        std::vector<int> apexes;
        for (int v = 0; v < 8; ++v)
            if (kept(c, v) && h.component[static_cast<size_t>(v)] == comp) apexes.push_back(v);
        for (int j = 0; j < static_cast<int>(h.edges.size()); ++j)
            if (h.component[static_cast<size_t>(kNew + j)] == comp) apexes.push_back(kNew + j);
        std::vector<Tet> best;
        int best_score = -1;
        for (int apex : apexes) {
            std::vector<int> starts(h.loops.size(), 0);
            while (true) {
                std::vector<Tet> tets = cone(h, comp, apex, starts);
                // Passing at the midpoints is a condition, not part of the score: a candidate that
                // fails there is dropped however well it might do in the trials.
                if (all_negative(tets, mid)) {
                    int robust = 0;
                    for (const auto& p : trials) robust += all_negative(tets, p);
                    // One more passed trial outweighs any saving in cells while a set has fewer
                    // than 100 tetrahedra. 60 trials with 9 cells score 6091, 59 trials with 5
                    // cells only 5995.
                    const int score = robust * 100 + (100 - static_cast<int>(tets.size()));
                    if (score > best_score) {
                        best_score = score;
                        best = tets;
                    }
                }
                // Next combination of fan starts over this piece's cut polygons.
                size_t k = 0;
                // Counts like an odometer: a start that reaches the size of its loop returns to 0
                // and carries to the next loop. When the carry runs past the last loop, all
                // combinations have been tried and k equals comp_loops.size().
                for (; k < comp_loops.size(); ++k) {
                    const size_t l = static_cast<size_t>(comp_loops[k]);
                    if (++starts[l] < static_cast<int>(h.loops[l].nodes.size())) break;
                    starts[l] = 0;
                }
                if (k == comp_loops.size()) break;
            }
        }
        // An accepted candidate scores above zero, so a negative value means that no apex and fan
        // passed at the midpoints.
        if (best_score < 0) fail("no cone fills case " + std::to_string(c));
        // Node ids are turned back into row form here: id 10 becomes new node 2, and ids below 8
        // stay vertices.
        for (const Tet& t : best) {
            std::vector<Node> cell;
            for (int x : t) cell.push_back(x >= kNew ? Node{true, x - kNew} : Node{false, x});
            row.cells.push_back(cell);
        }
    }
    // The limit applies to the cells of all components together, and only to built rows; rows
    // given as text do not pass through here.
    if (row.cells.size() > 13) fail("case " + std::to_string(c) + " needs more than 13 cells");
    return row;
}

Table hex_table() {
    Table t =
        fixed_table(fld::CellShape::hex, CUT_SLOT_TET, kHexFixedRows, std::size(kHexFixedRows));
    // Each case from 1 to 254 cuts at least one edge, so an empty edge list reliably marks a case
    // without a text row. Seven cases are given as text, which leaves 247 to build.
    for (int c = 1; c < 255; ++c)
        if (t.rows[static_cast<size_t>(c)].edges.empty())
            t.rows[static_cast<size_t>(c)] = hex_row(c);
    return t;
}

// ---- output ----

template <typename T>
void write_array(FILE* f, const char* ctype, const std::string& name, const std::vector<T>& v) {
    // Values are printed as int because the element type may be uint8_t, which must come out as a
    // number and not as a character.
    std::fprintf(f, "constexpr %s %s[] = {", ctype, name.c_str());
    for (size_t i = 0; i < v.size(); ++i)
        std::fprintf(f, "%s%d,", i % 16 == 0 ? "\n    " : " ", static_cast<int>(v[i]));
    std::fprintf(f, "\n};\n");
}

// Flattens the rows into parallel arrays. The edges of case c are nnew[c] entries from
// edge_first[c], its cells nout[c] entries from out_first[c]; its nodes begin at node_first[c] and
// follow cell after cell, with out_nnodes telling where each cell ends.
void write_table(const Table& t, const std::string& folder) {
    const int max_case = (1 << t.nverts) - 1;
    std::vector<int32_t> nnew, edge_first, nout, out_first, node_first;
    std::vector<uint8_t> edge_lo, edge_hi, out_slot, out_nnodes, node_ref, node_is_new;
    for (int c = 0; c <= max_case; ++c) {
        const Row& r = t.rows[static_cast<size_t>(c)];
        // Lets a later row point at the entries of the row before it, which is right only if both
        // have the same edges and the same cell sizes. Both line rows cut edge 0-1 and give one
        // cell of two nodes, so edge_first becomes 0, 0, 0, 1.
        const bool reuse = t.share && c > 1 && c < max_case;
        nnew.push_back(static_cast<int32_t>(r.edges.size()));
        nout.push_back(static_cast<int32_t>(r.cells.size()));
        // The offsets are taken before the row's own entries are appended, so they point at its
        // first entry. A row with no entries gets the current end, with a count of 0.
        edge_first.push_back(reuse ? edge_first.back() : static_cast<int32_t>(edge_lo.size()));
        out_first.push_back(reuse ? out_first.back() : static_cast<int32_t>(out_slot.size()));
        // Nodes are stored for shared rows too, because they differ: V0 N0 against N0 V1. For the
        // line, node_first is 0, 0, 2, 4.
        node_first.push_back(static_cast<int32_t>(node_ref.size()));
        if (!reuse) {
            for (const auto& e : r.edges) {
                edge_lo.push_back(static_cast<uint8_t>(e.first));
                edge_hi.push_back(static_cast<uint8_t>(e.second));
            }
            for (const auto& cell : r.cells) {
                out_slot.push_back(static_cast<uint8_t>(t.slot));
                out_nnodes.push_back(static_cast<uint8_t>(cell.size()));
            }
        }
        for (const auto& cell : r.cells)
            for (const Node& n : cell) {
                node_ref.push_back(static_cast<uint8_t>(n.ref));
                node_is_new.push_back(n.is_new ? 1 : 0);
            }
    }
    const std::string path = folder + "/cut_tables_" + t.type + ".inc";
    // The folder has to exist already, since fopen does not create it; an existing table is
    // overwritten.
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) fail("cannot write " + path);
    std::string p = std::string("k_") + t.type + "_";
    std::fprintf(f,
                 "// Written by tools/gen_cut_tables.cpp; change the generator, not this file.\n");
    std::fprintf(f, "// Cut case table of the %s: %d cases.\n", t.type, max_case + 1);
    write_array(f, "int32_t", p + "nnew", nnew);
    write_array(f, "int32_t", p + "edge_first", edge_first);
    write_array(f, "uint8_t", p + "edge_lo", edge_lo);
    write_array(f, "uint8_t", p + "edge_hi", edge_hi);
    write_array(f, "int32_t", p + "nout", nout);
    write_array(f, "int32_t", p + "out_first", out_first);
    write_array(f, "uint8_t", p + "out_slot", out_slot);
    write_array(f, "uint8_t", p + "out_nnodes", out_nnodes);
    write_array(f, "int32_t", p + "node_first", node_first);
    write_array(f, "uint8_t", p + "node_ref", node_ref);
    write_array(f, "uint8_t", p + "node_is_new", node_is_new);
    std::fclose(f);
    std::printf("%s: %zu edge entries, %zu cells, %zu node entries\n", t.type, edge_lo.size(),
                out_slot.size(), node_ref.size());
}

}  // namespace

// Returns 2 for a wrong call, while failures during generation leave through fail with status 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_cut_tables <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    using fld::CellShape;
    // Only the line passes true for share; the other tables store separate edge and cell entries
    // for each row.
    write_table(fixed_table(CellShape::line, CUT_SLOT_LINE, kLineRows, std::size(kLineRows), true),
                folder);
    write_table(fixed_table(CellShape::tri, CUT_SLOT_TRI, kTriRows, std::size(kTriRows)), folder);
    // Quadrilaterals are cut into triangles and therefore use the triangle slot, just as the
    // pyramid, prism and hexahedron use the tetrahedron slot.
    write_table(fixed_table(CellShape::quad, CUT_SLOT_TRI, kQuadRows, std::size(kQuadRows)),
                folder);
    write_table(fixed_table(CellShape::tet, CUT_SLOT_TET, kTetRows, std::size(kTetRows)), folder);
    write_table(fixed_table(CellShape::pyr, CUT_SLOT_TET, kPyrRows, std::size(kPyrRows)), folder);
    write_table(fixed_table(CellShape::prism, CUT_SLOT_TET, kPrismRows, std::size(kPrismRows)),
                folder);
    write_table(hex_table(), folder);
    return 0;
}
