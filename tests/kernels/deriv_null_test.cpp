// Zeros around null nodes after a derivative: on grids the block of nodes within one index step
// of each null node, on cell sets every node of every cell that holds one; only the first
// component decides, and the pass leaves everything else as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/deriv.h"
#include "tests/kernels/deriv_fixture.h"

namespace {

using kt_test::DerivMesh;
using kt_test::Pos;

class DerivNull : public kt_test::DerivFixture {};

// Nodes whose out_len values were all zeroed (out was all ones before).
std::set<int64_t> dn_zeroed(const std::vector<float>& out, int out_len) {
    // An out_len of at least 1 is needed, since the size is divided by it. Output filled with ones
    // beforehand lets a zero stand for something the pass wrote.
    std::set<int64_t> z;
    for (size_t n = 0; n < out.size() / static_cast<size_t>(out_len); ++n) {
        int zeros = 0;
        for (int c = 0; c < out_len; ++c)
            zeros += out[n * static_cast<size_t>(out_len) + c] == 0.0f;
        // A node must be zeroed whole or not at all. A node with only some zeros fails here and
        // still enters the set, so the caller's comparison shows it too.
        EXPECT_TRUE(zeros == 0 || zeros == out_len) << n;
        if (zeros) z.insert(static_cast<int64_t>(n));
    }
    return z;
}

TEST_F(DerivNull, GridsZeroTheBlockOfNodesAroundEachNullNode) {
    const struct {
        const char* label;
        std::vector<int64_t> dims;
        std::vector<int64_t> nulls;
        // Along each axis a block is three nodes wide, or two at an end of the grid, and the
        // widths multiply. Node 62 of 5 x 5 x 5 is (2, 2, 2), giving 27; node 2 is (2, 0, 0),
        // giving 3 * 2 * 2 = 12. Nodes 62 and 63 together span first indices 1 to 4, giving 4 * 3
        // * 3 = 36, with shared nodes counted once.
        size_t zeroed;
    } cases[] = {
        {"inside a 3D grid", {5, 5, 5}, {62}, 27},
        {"a corner of a 3D grid", {5, 5, 5}, {0}, 8},
        {"the middle of an edge", {5, 5, 5}, {2}, 12},
        {"inside a 2D grid", {5, 5}, {12}, 9},
        {"a corner of a 2D grid", {5, 5}, {24}, 4},
        {"inside a 1D grid", {5}, {2}, 3},
        {"two overlapping blocks", {5, 5, 5}, {62, 63}, 36},
        {"no null node", {5, 5}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const DerivMesh m = uniform(c.dims, static_cast<int>(c.dims.size()), {0, 0, 0}, {1, 1, 1});
        ASSERT_NE(m.mi, nullptr);
        const double null_value = -5.0;
        std::vector<double> data(static_cast<size_t>(2 * m.nnodes()), 1.0);
        // Two components per node, and only the first is made null.
        for (int64_t n : c.nulls) data[static_cast<size_t>(2 * n)] = null_value;
        // Neither length equals the data's two components, so the output stride has to come from
        // out_len and not from the data.
        for (int out_len : {1, 3}) {
            std::vector<float> out(static_cast<size_t>(out_len * m.nnodes()), 1.0f);
            ASSERT_EQ(UTILderiv_null_struct(m.mi, data.data(), 2, DTYPE_DOUBLE, &null_value,
                                            out_len, out.data()),
                      1);
            const std::set<int64_t> z = dn_zeroed(out, out_len);
            // The count and the distance check below work together: zeroed nodes that all lie in
            // the blocks, and are as many as the blocks hold, are exactly the blocks.
            EXPECT_EQ(z.size(), c.zeroed);
            for (int64_t n : c.nulls) EXPECT_TRUE(z.count(n)) << n;
            // Every zeroed node lies within one index step of a null node.
            for (int64_t n : z) {
                bool near = false;
                for (int64_t q : c.nulls) {
                    bool all = true;
                    // Splits both numbers into indices, the first index running fastest, and
                    // compares axis by axis. Close numbers are not enough: in a 5 x 5 grid nodes 4
                    // and 5 are (4, 0) and (0, 1), four steps apart along the first axis.
                    int64_t a = n, b = q;
                    for (int64_t d : c.dims) {
                        all = all && std::llabs(a % d - b % d) <= 1;
                        a /= d;
                        b /= d;
                    }
                    near = near || all;
                }
                EXPECT_TRUE(near) << n;
            }
        }
    }
}

TEST_F(DerivNull, CellSetsZeroEveryNodeOfEveryCellThatHoldsANullNode) {
    const DerivMesh tets = cube_cells("Tet", {3, 3, 3}, [](int64_t i, int64_t j, int64_t k) {
        return Pos{static_cast<float>(i), static_cast<float>(j), static_cast<float>(k)};
    });
    int64_t* connect = nullptr;
    ASSERT_EQ(tets.mi->get_connect(tets.mi, 0, &connect), 1);
    // A corner, the middle of an edge, the centre of a face, the centre of the cube and the
    // opposite corner, so the null node is shared by differing sets of cells.
    for (int64_t null_node : {int64_t{0}, int64_t{1}, int64_t{4}, int64_t{13}, int64_t{26}}) {
        SCOPED_TRACE(null_node);
        // The expected set is built from the connectivity alone, four nodes to a cell; a node
        // shared by several cells enters it once.
        std::set<int64_t> want;
        int cells = 0;
        for (int64_t c = 0; c < tets.mi->ncells[0]; ++c) {
            const int64_t* nodes = connect + 4 * c;
            if (std::find(nodes, nodes + 4, null_node) == nodes + 4) continue;
            ++cells;
            want.insert(nodes, nodes + 4);
        }
        // Without a cell around the null node the expected set would be empty, and a pass that did
        // nothing would succeed.
        ASSERT_GT(cells, 0);
        std::vector<int32_t> data(static_cast<size_t>(tets.nnodes()), 3);
        const int32_t null_value = -1;
        data[static_cast<size_t>(null_node)] = null_value;
        std::vector<float> out(static_cast<size_t>(3 * tets.nnodes()), 1.0f);
        ASSERT_EQ(UTILderiv_null(tets.mi, data.data(), 1, DTYPE_INT, &null_value, 3, out.data()),
                  1);
        EXPECT_EQ(dn_zeroed(out, 3), want);
    }
}

TEST_F(DerivNull, OnlyTheFirstComponentCountsAndNothingElseIsTouched) {
    const DerivMesh grid = uniform({3, 3, 3}, 3, {0, 0, 0}, {1, 1, 1});
    const DerivMesh hexes = cube_cells("Hex", {3, 3, 3}, [](int64_t i, int64_t j, int64_t k) {
        return Pos{static_cast<float>(i), static_cast<float>(j), static_cast<float>(k)};
    });
    const int8_t null_value = -56;
    std::vector<int8_t> data(27 * 3, 1);
    data[3 * 13 + 1] = null_value;  // second and third components only
    data[3 * 13 + 2] = null_value;
    for (const DerivMesh* m : {&grid, &hexes}) {
        SCOPED_TRACE(m->name);
        const bool cells = m->mi->ndim == 0;
        // Captures data by reference, so each call sees the null values set or removed between
        // calls.
        auto pass = [&](int dtype, int out_len, float* out) {
            return cells ? UTILderiv_null(m->mi, data.data(), 3, dtype, &null_value, out_len, out)
                         : UTILderiv_null_struct(m->mi, data.data(), 3, dtype, &null_value, out_len,
                                                 out);
        };
        std::vector<float> out(27 * 3, 1.0f);
        ASSERT_EQ(pass(DTYPE_CHAR, 3, out.data()), 1);
        EXPECT_TRUE(dn_zeroed(out, 3).empty());
        // The same byte as unsigned data is 200, not -56: no match either way round.
        ASSERT_EQ(pass(DTYPE_BYTE, 3, out.data()), 1);
        EXPECT_TRUE(dn_zeroed(out, 3).empty());
        // No values per node: nothing to write, and nothing written.
        data[3 * 13] = null_value;
        // Node 13 is now null in its first component, so it is out_len 0 alone that keeps the
        // output unchanged.
        ASSERT_EQ(pass(DTYPE_CHAR, 0, out.data()), 1);
        EXPECT_TRUE(dn_zeroed(out, 3).empty());
        ASSERT_EQ(pass(DTYPE_CHAR, 3, out.data()), 1);
        // Node 13 is the centre: every node of the grid is within one step of it, and all eight
        // hexahedra hold it, so both meshes lose all 27 nodes.
        EXPECT_EQ(dn_zeroed(out, 3).size(), 27u);
        // Both meshes share data, so the first component is restored before the next one starts.
        data[3 * 13] = 1;
        // An unknown type is reported and changes nothing.
        std::fill(out.begin(), out.end(), 1.0f);
        ERRcapture_start();
        EXPECT_EQ(pass(7, 3, out.data()), 0);
        // Grids and cell sets report under the same name, though they enter through different
        // functions.
        EXPECT_EQ(kt_test::deriv_reports().reports,
                  std::vector<std::string>{"UTILderiv_null: unknown data type"});
        EXPECT_TRUE(dn_zeroed(out, 3).empty());
    }
}

}  // namespace
