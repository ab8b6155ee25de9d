// Second-order cells split into first-order cells made of their own corner and mid-edge nodes,
// so the extraction kernels, which know only first-order cells, can run on them without new
// nodes or interpolated data. Within one cell every sub-cell has the parent's orientation.
#include <cstdint>
#include <limits>

#include "platform/base/arr_block.h"
#include "src/kernels/cell_lib.h"

namespace {

// clang-format off
constexpr int kLine[2][2] = {{0, 2}, {2, 1}};
// Nodes 3, 4 and 5 lie on edges 0-1, 1-2 and 2-0: three corner triangles, then the inner one that
// joins the mid-edge nodes.
constexpr int kTri[4][3] = {{0, 3, 5}, {1, 4, 3}, {2, 5, 4}, {3, 4, 5}};
// Four corner triangles, then the inner quadrilateral split along 5-7.
constexpr int kQuad[6][3] = {
    {0, 4, 7}, {1, 5, 4}, {2, 6, 5}, {3, 7, 6}, {4, 5, 7}, {6, 7, 5},
};
// Four corner tetrahedra, then the inner octahedron split around 6-7.
constexpr int kTet[8][4] = {
    {0, 4, 5, 6}, {1, 7, 4, 9}, {2, 8, 5, 7}, {3, 6, 8, 9},
    {4, 5, 6, 7}, {4, 6, 9, 7}, {8, 7, 6, 5}, {8, 9, 6, 7},
};
constexpr int kPyr[13][4] = {
    {11, 8, 12, 4}, {10, 6, 9, 7}, {7, 6, 9, 5}, {7, 0, 6, 5}, {10, 7, 9, 12},
    {7, 5, 9, 12}, {5, 1, 9, 12}, {10, 7, 12, 11}, {10, 3, 7, 11}, {11, 7, 12, 8},
    {7, 5, 12, 8}, {7, 0, 5, 8}, {9, 2, 6, 10},
};
// Each side face is cut between its bottom and top mid-edge nodes (6-9, 7-10, 8-11), so the
// tetrahedra on both sides of a cut must keep using the same diagonal.
constexpr int kPrism[16][4] = {
    {7, 2, 8, 14}, {11, 5, 10, 14}, {11, 7, 8, 14}, {10, 7, 11, 14},
    {9, 6, 12, 10}, {10, 6, 12, 7}, {7, 6, 12, 0}, {12, 9, 10, 3},
    {10, 7, 12, 11}, {12, 3, 10, 11}, {11, 7, 12, 8}, {7, 0, 12, 8},
    {13, 6, 9, 10}, {9, 4, 13, 10}, {13, 6, 10, 7}, {13, 1, 6, 7},
};
// Corners 0 to 7 appear in one row each, with the mid-edge nodes of their three edges; the other
// 14 rows use mid-edge nodes alone.
constexpr int kHex[22][4] = {
    {13, 6, 18, 14}, {19, 7, 15, 14}, {19, 13, 18, 14}, {15, 13, 19, 14}, {19, 10, 11, 3},
    {18, 9, 10, 2}, {18, 9, 19, 10}, {19, 9, 11, 10}, {13, 9, 19, 18}, {13, 9, 11, 19},
    {13, 11, 15, 19}, {13, 11, 16, 15}, {16, 12, 13, 15}, {13, 8, 11, 9}, {17, 8, 13, 9},
    {13, 8, 16, 11}, {12, 8, 16, 13}, {17, 8, 12, 13}, {12, 5, 17, 13}, {8, 0, 16, 11},
    {17, 1, 8, 9}, {16, 4, 12, 15},
};
// clang-format on

// Copies the table's nodes of every cell (NODES nodes each) into a new platform array.
template <int NODES, int SUBS, int SUB_NODES>
int tesselate(const int (&table)[SUBS][SUB_NODES], int64_t ncells, const int64_t* connect,
              int64_t* out_ncells, int64_t** out_connect, int32_t* out_nnodes) {
    // Entries written per parent cell, 64-bit so that the products with ncells are too: 22 * 4 =
    // 88 for a hexahedron.
    constexpr int64_t per_cell = int64_t{SUBS} * SUB_NODES;
    *out_connect = nullptr;
    // Dividing the limit keeps the test itself from overflowing. It also covers ncells * SUBS and
    // the read offset c * NODES, since per_cell exceeds both factors in every table here.
    const bool count_ok = ncells >= 0 && ncells <= std::numeric_limits<int64_t>::max() / per_cell;
    *out_ncells = count_ok ? ncells * SUBS : 0;
    *out_nnodes = SUB_NODES;
    // A null connect is accepted when there are no cells, as the loop then reads nothing.
    if (!count_ok || (ncells > 0 && !connect)) return 0;
    // The block owns the array until release() hands it to the caller.
    ArrBlock<int64_t> list;
    if (!list.alloc(ncells * per_cell)) return 0;
    int64_t* out = list.get();
    for (int64_t c = 0; c < ncells; ++c) {
        const int64_t* cell = connect + c * NODES;
        // Rows are written in table order, so the sub-cells of parent c start at c * SUBS:
        // hexahedron 2 gives sub-cells 44 to 65.
        for (const auto& sub : table)
            for (int k : sub) *out++ = cell[k];
    }
    *out_connect = list.release();
    return 1;
}

}  // namespace

// Only the parent's node count is spelled out; the other sizes are deduced from the table. A line
// with nodes 10, 11, 12 (midpoint last) becomes 10, 12, 12, 11.
int tesselate_line_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                     int64_t** out_connect, int32_t* out_nnodes) {
    return tesselate<3>(kLine, ncells, connect, out_ncells, out_connect, out_nnodes);
}

int tesselate_tri_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                    int64_t** out_connect, int32_t* out_nnodes) {
    return tesselate<6>(kTri, ncells, connect, out_ncells, out_connect, out_nnodes);
}

// The pieces are triangles, so out_nnodes is 3, not 4.
int tesselate_quad_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                     int64_t** out_connect, int32_t* out_nnodes) {
    return tesselate<8>(kQuad, ncells, connect, out_ncells, out_connect, out_nnodes);
}

int tesselate_tet_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                    int64_t** out_connect, int32_t* out_nnodes) {
    return tesselate<10>(kTet, ncells, connect, out_ncells, out_connect, out_nnodes);
}

int tesselate_pyr_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                    int64_t** out_connect, int32_t* out_nnodes) {
    return tesselate<13>(kPyr, ncells, connect, out_ncells, out_connect, out_nnodes);
}

int tesselate_prism_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                      int64_t** out_connect, int32_t* out_nnodes) {
    return tesselate<15>(kPrism, ncells, connect, out_ncells, out_connect, out_nnodes);
}

// The list grows from 20 to 88 entries per cell, the largest output of these functions.
int tesselate_hex_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                    int64_t** out_connect, int32_t* out_nnodes) {
    return tesselate<20>(kHex, ncells, connect, out_ncells, out_connect, out_nnodes);
}
