// The per-thread slab edge table: one index per edge in order of first appearance, found again
// after the window moves up one node layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/base/arr.h"
#include "src/kernels/stct_edge_table.h"

namespace {

struct MtEdgeLists {
    int64_t* min = nullptr;
    int64_t* max = nullptr;
    int64_t count = -1;
    ~MtEdgeLists() {
        ARRfree_f(min);
        ARRfree_f(max);
    }
};

TEST(MtEdgeTable, EdgesGetIndicesInOrderOfFirstAppearanceWhicheverWayTheyAreGiven) {
    struct Case {
        const char* what;
        std::vector<int64_t> a, b;
        std::vector<int32_t> indices;
        std::vector<int64_t> min, max;
    };
    const Case cases[] = {
        {"a repeat reversed", {5, 5, 6}, {6, 9, 5}, {0, 1, 0}, {5, 5}, {6, 9}},
        {"a repeat in one call", {3, 3}, {4, 4}, {0, 0}, {3}, {4}},
        {"no edges", {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MTedge_table* t = MTedge_table_new(16, 4);
        ASSERT_NE(t, nullptr);
        std::vector<int32_t> got(c.a.size(), -1);
        EXPECT_EQ(MTedge_table_add(t, c.a.data(), c.b.data(), 0, static_cast<int32_t>(c.a.size()),
                                   got.data()),
                  1);
        EXPECT_EQ(got, c.indices);
        MtEdgeLists l;
        ASSERT_EQ(MTedge_table_finish(t, &l.min, &l.max, &l.count), 1);
        ASSERT_EQ(l.count, static_cast<int64_t>(c.min.size()));
        for (int64_t e = 0; e < l.count; ++e) {
            EXPECT_EQ(l.min[e], c.min[static_cast<size_t>(e)]);
            EXPECT_EQ(l.max[e], c.max[static_cast<size_t>(e)]);
        }
    }
}

TEST(MtEdgeTable, AShiftKeepsTheUpperLayerAndForgetsTheLowerOne) {
    const int64_t g = 4;  // nodes per layer
    MTedge_table* t = MTedge_table_new(2 * g, 2);
    ASSERT_NE(t, nullptr);
    // Edge 0 lies in layer 0, edge 1 in layer 1.
    const int64_t a[] = {0, 5}, b[] = {1, 6};
    int32_t idx[2] = {-1, -1};
    ASSERT_EQ(MTedge_table_add(t, a, b, 0, 2, idx), 1);
    EXPECT_EQ(MTedge_table_shift(t, g), 1);
    // Found again with the base raised; the forgotten one comes back as a new edge.
    int32_t again[2] = {-1, -1};
    const int64_t a2[] = {6, 4}, b2[] = {5, 5};
    ASSERT_EQ(MTedge_table_add(t, a2, b2, g, 2, again), 1);
    EXPECT_EQ(again[0], 1);
    EXPECT_EQ(again[1], 2);
    // A shift by the whole window empties every chain.
    EXPECT_EQ(MTedge_table_shift(t, 2 * g), 1);
    int32_t last = -1;
    ASSERT_EQ(MTedge_table_add(t, &a2[0], &b2[0], g, 1, &last), 1);
    EXPECT_EQ(last, 3);
    // Many new edges: the lists grow and the indices stay dense.
    std::vector<int64_t> lo, hi;
    for (int64_t k = 0; k < 2 * g; ++k)
        for (int64_t d = 2; d <= 301; ++d) {
            lo.push_back(g + k);
            hi.push_back(g + k + d);
        }
    std::vector<int32_t> many(lo.size(), -1);
    ASSERT_EQ(MTedge_table_add(t, lo.data(), hi.data(), g, static_cast<int32_t>(lo.size()),
                               many.data()),
              1);
    for (size_t i = 0; i < many.size(); ++i) ASSERT_EQ(many[i], static_cast<int32_t>(4 + i));
    MtEdgeLists l;
    ASSERT_EQ(MTedge_table_finish(t, &l.min, &l.max, &l.count), 1);
    EXPECT_EQ(l.count, static_cast<int64_t>(4 + lo.size()));
    EXPECT_EQ(l.max[l.count - 1], hi.back());
}

TEST(MtEdgeTable, ANullTableIsRefusedButReleased) {
    const int64_t a = 0, b = 1;
    int32_t idx = -7;
    int64_t* min = nullptr;
    int64_t count = -7;
    EXPECT_EQ(MTedge_table_add(nullptr, &a, &b, 0, 1, &idx), -1);
    EXPECT_EQ(idx, -7);
    EXPECT_EQ(MTedge_table_shift(nullptr, 4), -1);
    EXPECT_EQ(MTedge_table_finish(nullptr, &min, &min, &count), 0);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(MTedge_table_free(nullptr), 1);
}

}  // namespace
