// Second-order cells split into first-order cells: counts, node indices taken from the right
// cell, sub-cells that fill the parent with its orientation, and the failure answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "src/kernels/cell_lib.h"

namespace {

using kt_kernels::cell_kind;

struct Split {
    const char* type;
    int subs;        // sub-cells per cell
    int sub_nodes;   // nodes per sub-cell
    double measure;  // length, area or volume of the reference cell at its parametric positions
};

const Split kSplits[] = {
    {"line", 2, 2, 2.0},     {"tri", 4, 3, 0.5},    {"quad", 6, 3, 4.0}, {"tet", 8, 4, 1.0 / 6},
    {"pyr", 13, 4, 8.0 / 3}, {"prism", 16, 4, 1.0}, {"hex", 22, 4, 8.0},
};

// Output of one call, released on scope exit.
struct Tess {
    int rc = -1;
    int64_t ncells = -1;
    int32_t nnodes = -1;
    int64_t* connect = nullptr;
    Tess(const cell_kind& k, int64_t n, const int64_t* in) {
        rc = k.tesselate(n, in, &ncells, &connect, &nnodes);
    }
    ~Tess() { ARRfree_f(connect); }
    Tess(const Tess&) = delete;
    Tess& operator=(const Tess&) = delete;
};

// Signed measure of a first-order sub-cell: directed length along r, signed area in (r, s),
// or det(X0 - X3, X1 - X3, X2 - X3) / 6, the sign convention of the reference tetrahedron.
double signed_measure(const float* pos, const int64_t* nodes, int n) {
    auto p = [&](int i) { return pos + 3 * nodes[i]; };
    if (n == 2) return double(p(1)[0]) - p(0)[0];
    if (n == 3) {
        const double ax = p(0)[0] - p(2)[0], ay = p(0)[1] - p(2)[1];
        const double bx = p(1)[0] - p(2)[0], by = p(1)[1] - p(2)[1];
        return (ax * by - ay * bx) / 2;
    }
    double e[3][3];
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) e[k][c] = double(p(k)[c]) - p(3)[c];
    const double det = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                       e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                       e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
    return det / 6;
}

// Laid at its parametric node positions (mid-edge nodes at edge midpoints), each cell splits
// into sub-cells that all have the reference orientation and together measure the cell.
TEST(Tesselate, SubCellsFillTheCellWithItsOrientation) {
    for (const Split& s : kSplits) {
        const cell_kind* k = kt_kernels::find_cell_kind(s.type, 2);
        ASSERT_NE(k, nullptr);
        std::vector<int64_t> identity(k->nnodes);
        for (int i = 0; i < k->nnodes; ++i) identity[i] = i;
        Tess t(*k, 1, identity.data());
        ASSERT_EQ(t.rc, 1) << s.type;
        ASSERT_EQ(t.ncells, s.subs) << s.type;
        ASSERT_EQ(t.nnodes, s.sub_nodes) << s.type;
        ASSERT_EQ(ARRget_count(t.connect), int64_t{s.subs} * s.sub_nodes);
        ASSERT_EQ(ARRget_type(t.connect), DTYPE_LONG);
        double total = 0;
        for (int c = 0; c < s.subs; ++c) {
            const double m = signed_measure(k->node_rst, t.connect + c * s.sub_nodes, s.sub_nodes);
            EXPECT_GT(m, 1e-9) << s.type << " sub-cell " << c;
            total += m;
        }
        EXPECT_NEAR(total, s.measure, 1e-6) << s.type;
    }
}

// Each cell's sub-cells come from that cell's own entries and follow the previous cell's.
TEST(Tesselate, CellsInOrderFromTheirOwnNodes) {
    for (const Split& s : kSplits) {
        const cell_kind* k = kt_kernels::find_cell_kind(s.type, 2);
        const int n = k->nnodes;
        std::vector<int64_t> in(3 * n);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < n; ++i) in[c * n + i] = 1000 * (c + 1) + i;
        Tess t(*k, 3, in.data());
        ASSERT_EQ(t.rc, 1);
        ASSERT_EQ(t.ncells, 3 * s.subs);
        const int per_cell = s.subs * s.sub_nodes;
        for (int c = 0; c < 3; ++c) {
            std::vector<bool> used(n, false);
            for (int j = 0; j < per_cell; ++j) {
                const int64_t v = t.connect[c * per_cell + j];
                ASSERT_GE(v, 1000 * (c + 1)) << s.type;
                ASSERT_LT(v, 1000 * (c + 1) + n) << s.type;
                used[v - 1000 * (c + 1)] = true;
                if (c > 0) {
                    EXPECT_EQ(v - t.connect[(c - 1) * per_cell + j], 1000) << s.type;
                }
            }
            // No node of the cell is left out.
            for (int i = 0; i < n; ++i) EXPECT_TRUE(used[i]) << s.type << " node " << i;
        }
    }
}

TEST(Tesselate, HexWithNodes100To119) {
    std::vector<int64_t> in(20);
    for (int i = 0; i < 20; ++i) in[i] = 100 + i;
    Tess t(*kt_kernels::find_cell_kind("hex", 2), 1, in.data());
    ASSERT_EQ(t.rc, 1);
    ASSERT_EQ(t.ncells, 22);
    ASSERT_EQ(t.nnodes, 4);
    const int64_t first[4] = {113, 106, 118, 114}, last[4] = {116, 104, 112, 115};
    EXPECT_EQ(0, std::memcmp(t.connect, first, sizeof first));
    EXPECT_EQ(0, std::memcmp(t.connect + 21 * 4, last, sizeof last));
}

TEST(Tesselate, NoCellsGiveAnEmptyList) {
    Tess t(*kt_kernels::find_cell_kind("tri", 2), 0, nullptr);
    EXPECT_EQ(t.rc, 1);
    EXPECT_EQ(t.ncells, 0);
    EXPECT_EQ(t.nnodes, 3);
    EXPECT_EQ(ARRget_count(t.connect), 0);
}

TEST(Tesselate, FailedAllocationLeavesCountsAndNoList) {
    const int64_t in[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
    const int64_t live = ARRtest_live_blocks();
    ARRtest_fail_nth(1);
    Tess t(*kt_kernels::find_cell_kind("quad", 2), 2, in);
    ARRtest_fail_nth(0);
    EXPECT_EQ(t.rc, 0);
    EXPECT_EQ(t.connect, nullptr);
    EXPECT_EQ(t.ncells, 12);
    EXPECT_EQ(t.nnodes, 3);
    EXPECT_EQ(ARRtest_live_blocks(), live);
}

// A negative count or one whose list would not fit in memory is refused before allocating.
TEST(Tesselate, ImpossibleCountsAreRefused) {
    const int64_t in[10] = {};
    for (int64_t n : {int64_t{-1}, int64_t{1} << 60}) {
        Tess t(*kt_kernels::find_cell_kind("tet", 2), n, in);
        EXPECT_EQ(t.rc, 0) << n;
        EXPECT_EQ(t.connect, nullptr) << n;
        EXPECT_EQ(t.nnodes, 4);
    }
}

}  // namespace
