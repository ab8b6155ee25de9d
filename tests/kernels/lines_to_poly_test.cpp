// Chaining of segments into polylines with renumbered nodes: open and closed chains, branches,
// bad indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/err_capture.h"
#include "src/kernels/line_connect.h"
#include "tests/support/test_support.h"

namespace {

// The segments as unordered pairs, sorted: what must survive any chaining.
std::vector<std::pair<int64_t, int64_t>> ltp_pairs(const std::vector<int64_t>& list) {
    // Direction and order are dropped, duplicates are kept: {1, 0, 0, 1} gives (0,1) twice, so a
    // segment lost or written twice still shows.
    std::vector<std::pair<int64_t, int64_t>> p;
    // Writing the bound as i + 1 < size() keeps an empty list out of the loop; size() - 1 would
    // wrap around, since the size is unsigned.
    for (size_t i = 0; i + 1 < list.size(); i += 2)
        p.emplace_back(std::min(list[i], list[i + 1]), std::max(list[i], list[i + 1]));
    std::sort(p.begin(), p.end());
    return p;
}

// In the first case position {0, 3, 2, 1} sends node 3 to 1, node 2 to 2 and node 1 to 3, so
// segments 3-2 and 2-1 become {1, 2, 2, 3}. Nodes without a segment take a number too: in the
// third case nodes 0 and 4 get 0 and 4, on either side of the first chain.
TEST(LinesToPoly, ChainsGetConsecutiveNumbers) {
    struct Case {
        const char* what;
        std::vector<int64_t> in;
        int64_t nnodes;
        std::vector<int64_t> want_list, want_position;
    } cases[] = {
        {"an open chain from its far end", {3, 2, 2, 1}, 4, {1, 2, 2, 3}, {0, 3, 2, 1}},
        {"a triangle loop, closed back to its start",
         {0, 1, 1, 2, 2, 0},
         3,
         {0, 1, 1, 2, 2, 0},
         {2, 1, 0}},
        {"chains one after the other, lone nodes between",
         {5, 6, 1, 2, 2, 3},
         7,
         {1, 2, 2, 3, 5, 6},
         {0, 3, 2, 1, 4, 6, 5}},
        {"a doubled segment is a loop of two", {0, 1, 0, 1}, 2, {0, 1, 1, 0}, {1, 0}},
    };
    for (const Case& c : cases) {
        // The filler -7 is no valid position, so an entry the call leaves unwritten shows up in
        // the comparison.
        std::vector<int64_t> list = c.in, position(static_cast<size_t>(c.nnodes), -7);
        EXPECT_EQ(UTILlines_to_poly(list.data(), static_cast<int64_t>(list.size()), c.nnodes,
                                    position.data()),
                  1)
            << c.what;
        EXPECT_EQ(list, c.want_list) << c.what;
        EXPECT_EQ(position, c.want_position) << c.what;
    }
}

// These shapes are checked by what must hold for any result rather than by exact lists, so a
// different choice of where a branch is cut would still pass.
TEST(LinesToPoly, EverySegmentSurvivesInTheNewNumbering) {
    struct Case {
        const char* what;
        std::vector<int64_t> in;
        int64_t nnodes;
    } cases[] = {
        {"open line, scattered", {4, 5, 0, 1, 2, 3, 1, 2, 3, 4}, 6},
        {"square loop", {0, 1, 1, 2, 2, 3, 3, 0}, 4},
        {"a loop and a line", {7, 8, 0, 1, 9, 7, 1, 2, 8, 9, 2, 3}, 10},
        {"a star of three", {0, 1, 0, 2, 0, 3}, 4},
        {"a star with a longer arm", {0, 1, 0, 2, 0, 3, 2, 4}, 5},
        {"a figure of eight", {0, 1, 1, 2, 2, 0, 0, 3, 3, 4, 4, 0}, 5},
        {"a T of two lines", {0, 1, 1, 2, 2, 3, 1, 4, 4, 5}, 6},
        {"a segment three times", {0, 1, 0, 1, 0, 1}, 2},
        {"a node to itself beside a line", {2, 2, 0, 1}, 3},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> list = c.in, position(static_cast<size_t>(c.nnodes), -1);
        ASSERT_EQ(UTILlines_to_poly(list.data(), static_cast<int64_t>(list.size()), c.nnodes,
                                    position.data()),
                  1)
            << c.what;
        // The positions are a renumbering of all nodes.
        std::vector<int64_t> sorted = position;
        std::sort(sorted.begin(), sorted.end());
        // Sorted positions equal to 0, 1, 2 and so on mean that no number is missing, repeated or
        // out of range.
        for (int64_t i = 0; i < c.nnodes; ++i) EXPECT_EQ(sorted[i], i) << c.what;
        // Mapped back, the list holds the input's segments, each once.
        std::vector<int64_t> node_of(static_cast<size_t>(c.nnodes));
        // Inverts the numbering, position[x] = p becoming node_of[p] = x, which needs the
        // one-to-one property checked just above.
        for (int64_t x = 0; x < c.nnodes; ++x) node_of[position[x]] = x;
        std::vector<int64_t> back;
        for (int64_t p : list) back.push_back(node_of[p]);
        EXPECT_EQ(ltp_pairs(back), ltp_pairs(c.in)) << c.what;
    }
}

TEST(LinesToPoly, NothingToChainAndBadIndices) {
    // Two entries or fewer: the list stays, the numbering is the identity.
    std::vector<int64_t> one = {5, 6}, position(7, -1);
    EXPECT_EQ(UTILlines_to_poly(one.data(), 2, 7, position.data()), 1);
    EXPECT_EQ(one, (std::vector<int64_t>{5, 6}));
    EXPECT_EQ(position, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6}));
    // A node past the count: reported, the list and the positions left alone.
    for (int64_t bad : {int64_t{4}, int64_t{-1}}) {
        // The bad index is the last entry, behind a good segment, so the unchanged list and
        // positions show that indices are checked before anything is written. With four nodes, 4
        // is the first value past the end.
        std::vector<int64_t> list = {0, 1, 1, bad}, pos(4, -9);
        // Made anew for each bad index, so the count below belongs to one call.
        kt_test::Capture cap;
        EXPECT_EQ(UTILlines_to_poly(list.data(), 4, 4, pos.data()), 0);
        EXPECT_EQ(list, (std::vector<int64_t>{0, 1, 1, bad}));
        EXPECT_EQ(pos, std::vector<int64_t>(4, -9));
        EXPECT_EQ(cap.count(), 1u);
    }
}

}  // namespace
