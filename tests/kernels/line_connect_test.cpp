// Chaining of segment lists: open chains, loops, isolated segments, doubled segments, and what a
// node on more than two segments leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/base/err.h"
#include "src/kernels/line_connect.h"

namespace {

TEST(LineConnect, ChainsAndLoops) {
    struct Case {
        const char* what;
        std::vector<int64_t> in;
        int64_t nnodes;
        std::vector<int64_t> want;
    } cases[] = {
        {"nothing to chain", {}, 4, {}},
        {"one segment", {3, 1}, 4, {3, 1}},
        {"chains from an end, nodes without segments skipped",
         {5, 6, 1, 2, 2, 3},
         7,
         {3, 2, 2, 1, 6, 5}},
        {"triangle loop closed", {0, 1, 1, 2, 2, 0}, 3, {2, 1, 1, 0, 0, 2}},
        {"square loop closed", {0, 1, 1, 2, 2, 3, 3, 0}, 4, {3, 2, 2, 1, 1, 0, 0, 3}},
        {"isolated segment not closed", {5, 6, 0, 1, 1, 2}, 7, {2, 1, 1, 0, 6, 5}},
        {"doubled segment is a loop of two", {0, 1, 0, 1}, 2, {1, 0, 0, 1}},
        {"segment from a node to itself", {2, 2, 0, 1}, 3, {1, 0, 2, 2}},
        {"scattered segments of one line",
         {4, 5, 0, 1, 2, 3, 1, 2, 3, 4},
         6,
         {5, 4, 4, 3, 3, 2, 2, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> list = c.in;
        EXPECT_EQ(UTILline_connect(list.data(), static_cast<int64_t>(list.size()), c.nnodes), 1);
        EXPECT_EQ(list, c.want) << c.what;
    }
}

TEST(LineConnect, BranchesNeverWriteMoreLinksThanSegments) {
    // Node 0 on three segments keeps the first and the last: (0, 2) is forgotten, node 2 is a
    // chain of its own without a link, and the entries after the last link keep their values.
    std::vector<int64_t> list = {0, 1, 0, 2, 0, 3};
    EXPECT_EQ(UTILline_connect(list.data(), 6, 4), 1);
    EXPECT_EQ(list, (std::vector<int64_t>{1, 0, 0, 3, 0, 3}));
    // The same branch with node 2 on a second segment: it chains with that one.
    std::vector<int64_t> more = {0, 1, 0, 2, 0, 3, 2, 4};
    EXPECT_EQ(UTILline_connect(more.data(), 8, 5), 1);
    EXPECT_EQ(more, (std::vector<int64_t>{1, 0, 0, 3, 4, 2, 2, 4}));
}

}  // namespace
