// Edge tables of the extraction kernels: one output node per undirected edge, numbers in order
// of first appearance, growth, the sliding key window of the structured table, and the null and
// failure paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "src/kernels/iso_edge_table.h"
#include "src/kernels/stct_edge_table.h"
#include "tests/support/test_support.h"

namespace {

// Adds the edges {a[i], b[i]} → their output nodes, or {} when the add fails.
std::vector<int32_t> add(iso_edge_table* t, std::vector<int64_t> a, std::vector<int64_t> b) {
    std::vector<int32_t> out(a.size(), -9);
    if (iso_edge_table_add(t, a.data(), b.data(), static_cast<int32_t>(a.size()), out.data()) != 1)
        return {};
    return out;
}

std::vector<int32_t> add(stct_edge_table* t, std::vector<int64_t> a, std::vector<int64_t> b,
                         int64_t base) {
    std::vector<int32_t> out(a.size(), -9);
    if (stct_edge_table_add(t, a.data(), b.data(), base, static_cast<int32_t>(a.size()),
                            out.data()) != 1)
        return {};
    return out;
}

// What finish hands over, released with the platform's array release.
struct Finished {
    int64_t* min_node = nullptr;
    int64_t* max_node = nullptr;
    int64_t count = -1;
    ~Finished() {
        ARRfree(min_node);
        ARRfree(max_node);
    }
    std::vector<int64_t> mins() const { return {min_node, min_node + count}; }
    std::vector<int64_t> maxs() const { return {max_node, max_node + count}; }
};

// ---- iso_edge_table ----

TEST(IsoEdgeTable, UndirectedEdgesGetOneNodeEachInOrderOfFirstAppearance) {
    iso_edge_table* t = iso_edge_table_new(10);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(add(t, {7, 4}, {3, 4}), (std::vector<int32_t>{0, 1}));
    // Two new edges among known ones, within one call: numbering continues from the count.
    EXPECT_EQ(add(t, {3, 3, 9, 4, 9}, {7, 9, 4, 4, 3}), (std::vector<int32_t>{0, 2, 3, 1, 2}));
    // Several edges of one lower end are told apart by the higher end.
    EXPECT_EQ(add(t, {3, 3, 3, 8}, {8, 9, 7, 3}), (std::vector<int32_t>{4, 2, 0, 4}));
    EXPECT_EQ(t->count, 5);
    Finished f;
    ASSERT_EQ(iso_edge_table_finish(t, &f.min_node, &f.max_node, &f.count), 1);
    EXPECT_EQ(f.count, 5);
    EXPECT_EQ(f.mins(), (std::vector<int64_t>{3, 4, 3, 4, 3}));
    EXPECT_EQ(f.maxs(), (std::vector<int64_t>{7, 4, 9, 9, 8}));
    EXPECT_EQ(ARRget_type(f.min_node), DTYPE_LONG);
    // The lists are handed over at their size: no room left over.
    EXPECT_EQ(ARRget_count(f.min_node), 5);
    EXPECT_EQ(ARRget_count(f.max_node), 5);
}

TEST(IsoEdgeTable, GrowsByHalfItsRoomEachTimeAndFindsEveryEdgeAfterwards) {
    constexpr int64_t kNodes = 5000;
    iso_edge_table* t = iso_edge_table_new(kNodes);
    ASSERT_NE(t, nullptr);
    // Edge e joins nodes e / 2 and e / 2 + 1 + e % 2: two edges per lower end.
    auto lo = [](int64_t e) { return e / 2; };
    auto hi = [](int64_t e) { return e / 2 + 1 + e % 2; };
    struct Step {
        int64_t edges;  // distinct edges added so far
        int64_t capacity;
    } steps[] = {{1024, 1024}, {1025, 1536}, {1536, 1536},
                 {1537, 2304}, {2304, 2304}, {2305, 3456}};
    int64_t e = 0;
    for (const Step& s : steps) {
        for (; e < s.edges; ++e)
            ASSERT_EQ(add(t, {hi(e)}, {lo(e)}), std::vector<int32_t>{int32_t(e)});
        EXPECT_EQ(t->min_node.capacity(), s.capacity) << s.edges;
        EXPECT_EQ(t->max_node.capacity(), s.capacity) << s.edges;
    }
    for (int64_t k = 0; k < e; ++k)
        ASSERT_EQ(add(t, {lo(k)}, {hi(k)}), std::vector<int32_t>{int32_t(k)}) << k;
    Finished f;
    ASSERT_EQ(iso_edge_table_finish(t, &f.min_node, &f.max_node, &f.count), 1);
    ASSERT_EQ(f.count, e);
    for (int64_t k = 0; k < e; ++k) {
        ASSERT_EQ(f.min_node[k], lo(k));
        ASSERT_EQ(f.max_node[k], hi(k));
    }
}

TEST(IsoEdgeTable, NullTableAndEmptyFinish) {
    int64_t a[] = {1};
    int32_t out[] = {-9};
    EXPECT_EQ(iso_edge_table_add(nullptr, a, a, 1, out), -1);
    EXPECT_EQ(out[0], -9);
    Finished none;
    EXPECT_EQ(iso_edge_table_finish(nullptr, &none.min_node, &none.max_node, &none.count), 0);
    EXPECT_EQ(iso_edge_table_free(nullptr), 1);

    Finished f;
    ASSERT_EQ(iso_edge_table_finish(iso_edge_table_new(3), &f.min_node, &f.max_node, &f.count), 1);
    EXPECT_EQ(f.count, 0);
    EXPECT_NE(f.min_node, nullptr);
    EXPECT_NE(f.max_node, nullptr);
}

TEST(IsoEdgeTable, FailuresLeaveNothingBehindAndAValidTable) {
    // Creation: either platform array may fail; a negative node count is refused.
    for (int64_t nth : {1, 2}) {
        const int64_t live = ARRtest_live_blocks();
        ARRtest_fail_nth(nth);
        EXPECT_EQ(iso_edge_table_new(10), nullptr) << nth;
        ARRtest_fail_nth(0);
        EXPECT_EQ(ARRtest_live_blocks(), live);
    }
    EXPECT_EQ(iso_edge_table_new(-1), nullptr);

    // Growth: the add fails with a report; what was added stays and the table still works.
    for (int64_t nth : {1, 2}) {
        SCOPED_TRACE(nth);
        iso_edge_table* t = iso_edge_table_new(2000);
        ASSERT_NE(t, nullptr);
        for (int64_t e = 0; e < 1024; ++e) ASSERT_EQ(add(t, {e}, {e + 1}).size(), 1u);
        ARRtest_fail_nth(nth);
        ERRcapture_start();
        EXPECT_EQ(add(t, {0, 1500}, {1, 1501}), std::vector<int32_t>{});
        EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()),
                  std::vector<std::string>{"iso_edge_table_add: cannot grow the edge table"});
        ARRtest_fail_nth(0);
        EXPECT_EQ(t->count, 1024);
        EXPECT_EQ(t->min_node.size(), 1024);
        EXPECT_EQ(t->max_node.size(), 1024);
        EXPECT_EQ(add(t, {1501, 5}, {1500, 6}), (std::vector<int32_t>{1024, 5}));
        EXPECT_EQ(t->max_node.capacity(), 1536);
        EXPECT_EQ(iso_edge_table_free(t), 1);
    }

    // An end outside the mesh is refused before anything is read or written for it.
    iso_edge_table* t = iso_edge_table_new(4);
    ASSERT_NE(t, nullptr);
    for (int64_t bad : {-1, 4}) {
        int64_t a[] = {0, bad};
        int64_t b[] = {1, 2};
        int32_t out[] = {-9, -9};
        ERRcapture_start();
        EXPECT_EQ(iso_edge_table_add(t, a, b, 2, out), 0);
        EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()),
                  std::vector<std::string>{"iso_edge_table_add: edge end outside the mesh"});
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], -9);
    }
    EXPECT_EQ(t->count, 1);
    iso_edge_table_free(t);
}

// ---- stct_edge_table ----

TEST(StctEdgeTable, EdgesOfOneSlab) {
    stct_edge_table* t = stct_edge_table_new(8, 1000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(add(t, {5, 1, 1, 1}, {1, 5, 2, 6}, 0), (std::vector<int32_t>{0, 0, 1, 2}));
    // Nothing to add changes nothing.
    EXPECT_EQ(stct_edge_table_add(t, nullptr, nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(t->count, 3);
    Finished f;
    ASSERT_EQ(stct_edge_table_finish(t, &f.min_node, &f.max_node, &f.count), 1);
    EXPECT_EQ(f.mins(), (std::vector<int64_t>{1, 1, 1}));
    EXPECT_EQ(f.maxs(), (std::vector<int64_t>{5, 2, 6}));
}

TEST(StctEdgeTable, SlidingWindowKeepsTheSharedPlaneAndNumberingRunsOn) {
    // A 2D grid four nodes wide: a slab is two rows, eight keys; the window slides by a row.
    constexpr int64_t nx = 4;
    stct_edge_table* t = stct_edge_table_new(2 * nx, 1000);
    ASSERT_NE(t, nullptr);
    // Slab 0: an edge in row 0, and two from row 1 (shared with slab 1).
    EXPECT_EQ(add(t, {0, 5, 5}, {1, 6, 10}, 0), (std::vector<int32_t>{0, 1, 2}));
    ASSERT_EQ(stct_edge_table_reset(t, nx), 1);
    // Slab 1: the shared edge is found under the raised base, from either end. Key 5 now
    // stands for node 9: an edge of node 9 is new even where it shares the higher end with
    // the edge that had key 5 before, and continues the numbering.
    EXPECT_EQ(add(t, {6, 5, 9, 10}, {5, 6, 10, 5}, nx), (std::vector<int32_t>{1, 1, 3, 2}));
    // The row-0 edge was dropped: under its old key it is a new edge now.
    EXPECT_EQ(add(t, {0}, {1}, 0), std::vector<int32_t>{4});
    ASSERT_EQ(stct_edge_table_reset(t, nx), 1);
    // Resetting by more than the window empties it.
    ASSERT_EQ(stct_edge_table_reset(t, 3 * nx), 1);
    EXPECT_EQ(add(t, {9}, {10}, nx), std::vector<int32_t>{5});
    Finished f;
    ASSERT_EQ(stct_edge_table_finish(t, &f.min_node, &f.max_node, &f.count), 1);
    EXPECT_EQ(f.mins(), (std::vector<int64_t>{0, 5, 5, 9, 0, 9}));
    EXPECT_EQ(f.maxs(), (std::vector<int64_t>{1, 6, 10, 10, 1, 10}));
}

TEST(StctEdgeTable, GrowsByHalfItsRoomFromTheRoomAskedFor) {
    stct_edge_table* t = stct_edge_table_new(3000, 1000);
    ASSERT_NE(t, nullptr);
    struct Step {
        int32_t edges;  // distinct edges added so far
        int64_t capacity;
    } steps[] = {
        {1000, 1000}, {1001, 1500}, {1500, 1500}, {1501, 2250}, {2250, 2250}, {2251, 3375},
    };
    int32_t e = 0;
    for (const Step& s : steps) {
        for (; e < s.edges; ++e) ASSERT_EQ(add(t, {e + 1}, {e}, 0), std::vector<int32_t>{e});
        EXPECT_EQ(t->min_node.capacity(), s.capacity) << s.edges;
        EXPECT_EQ(t->max_node.capacity(), s.capacity) << s.edges;
    }
    for (int32_t k = 0; k < e; ++k) ASSERT_EQ(add(t, {k}, {k + 1}, 0), std::vector<int32_t>{k});
    EXPECT_EQ(stct_edge_table_free(t), 1);
}

TEST(StctEdgeTable, NullTableFailuresAndKeysOutsideTheWindow) {
    int64_t a[] = {1};
    int32_t out[] = {-9};
    EXPECT_EQ(stct_edge_table_add(nullptr, a, a, 0, 1, out), -1);
    EXPECT_EQ(out[0], -9);
    EXPECT_EQ(stct_edge_table_reset(nullptr, 4), -1);
    Finished none;
    EXPECT_EQ(stct_edge_table_finish(nullptr, &none.min_node, &none.max_node, &none.count), 0);
    EXPECT_EQ(stct_edge_table_free(nullptr), 1);

    Finished empty;
    ASSERT_EQ(stct_edge_table_finish(stct_edge_table_new(4, 10), &empty.min_node, &empty.max_node,
                                     &empty.count),
              1);
    EXPECT_EQ(empty.count, 0);
    EXPECT_NE(empty.min_node, nullptr);
    EXPECT_NE(empty.max_node, nullptr);

    EXPECT_EQ(stct_edge_table_new(4, 0), nullptr);
    for (int64_t nth : {1, 2}) {
        const int64_t live = ARRtest_live_blocks();
        ARRtest_fail_nth(nth);
        EXPECT_EQ(stct_edge_table_new(4, 10), nullptr);
        ARRtest_fail_nth(0);
        EXPECT_EQ(ARRtest_live_blocks(), live);
    }

    // Node arrays that cannot grow: the add fails, earlier outputs of the call stand.
    stct_edge_table* t = stct_edge_table_new(8, 2);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(add(t, {0}, {1}, 0).size(), 1u);
    int64_t first[] = {1, 2, 3};
    int64_t second[] = {2, 3, 4};
    int32_t got[] = {-9, -9, -9};
    ARRtest_fail_nth(1);
    EXPECT_EQ(stct_edge_table_add(t, first, second, 0, 3, got), 0);
    ARRtest_fail_nth(0);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], -9);

    // A key below the base or past the window is refused.
    for (int64_t base : {2, -8}) {
        int64_t lo[] = {1};
        int64_t hi[] = {2};
        EXPECT_EQ(stct_edge_table_add(t, lo, hi, base, 1, got), 0) << base;
    }
    EXPECT_EQ(stct_edge_table_free(t), 1);
}

}  // namespace
