/*
 * These tests check the functions of a doubly linked list that work on separate head and tail
 * pointers and hold untyped item pointers. Items are addresses of array slots, so a test can state
 * a list as slot numbers and convert in both directions. After each change contents() walks the
 * links both ways and returns the order for comparison. The table tests share one list across
 * their rows and must empty it after each.
 */
#include "src/util/ut_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Items are indices into a small array, so that the list holds distinct, stable pointers.
class UtListTest : public ::testing::Test {
  protected:
    // Pops whatever a test left behind, also when a failed ASSERT ended it early.
    ~UtListTest() override {
        while (list_.head) UtListPopFront(list_.head, list_.tail);
    }

    void* item(int i) { return &items_[i]; }
    // The inverse of item(), valid only for pointers into items_. A null item has no index, so it
    // must be out of the list before contents() runs.
    int index(void* p) const { return static_cast<int>(static_cast<int*>(p) - items_); }

    // Appends to what the list already holds, so a row that starts from a given list needs an
    // empty one first.
    void build(const std::vector<int>& indices) {
        for (int i : indices) UtListAppend(list_.head, list_.tail, item(i));
    }

    // The items from the head, after checking that both directions agree and both ends are
    // closed.
    std::vector<int> contents() {
        std::vector<int> forward, backward;
        // An empty list must have both ends null; a single null end is reported and the walk is
        // skipped.
        if (!list_.head || !list_.tail) {
            EXPECT_EQ(list_.head, list_.tail) << "only one end is null";
            return forward;
        }
        EXPECT_EQ(list_.head->prev, nullptr);
        EXPECT_EQ(list_.tail->next, nullptr);
        for (UtListNode* n = list_.head; n; n = n->next) {
            if (n->next) {
                EXPECT_EQ(n->next->prev, n);
            }
            forward.push_back(index(n->data));
        }
        for (UtListNode* n = list_.tail; n; n = n->prev) {
            // Inserting at the front turns the tail-first walk around: visiting 2, 1, 0 yields 0,
            // 1, 2, which can be compared with the forward order.
            backward.insert(backward.begin(), index(n->data));
        }
        EXPECT_EQ(forward, backward);
        return forward;
    }

    // The values stay 0 throughout; only the addresses tell items apart.
    int items_[10] = {};
    UtList list_;
};

TEST_F(UtListTest, AppendAndPrependLinkBothWays) {
    EXPECT_THAT(contents(), IsEmpty());
    UtListAppend(list_.head, list_.tail, item(1));
    EXPECT_THAT(contents(), ElementsAre(1));
    UtListAppend(list_.head, list_.tail, item(2));
    UtListPrepend(list_.head, list_.tail, item(0));
    // Null is accepted as an item. It is checked through the node and popped again before
    // contents() is called.
    UtListPrepend(list_.head, list_.tail, nullptr);
    ASSERT_EQ(list_.head->data, nullptr);
    UtListPopFront(list_.head, list_.tail);
    EXPECT_THAT(contents(), ElementsAre(0, 1, 2));

    UtList other;
    // The first node must become both ends, and removing the last one must clear both.
    UtListPrepend(other.head, other.tail, item(5));
    EXPECT_EQ(other.head, other.tail);
    UtListPopBack(other.head, other.tail);
    EXPECT_EQ(other.head, nullptr);
    EXPECT_EQ(other.tail, nullptr);
}

TEST_F(UtListTest, PopsTakeTheEndNodes) {
    const struct {
        const char* name;
        std::vector<int> start;
        bool front;
        std::vector<int> want;
    } cases[] = {
        {"front of empty", {}, true, {}},   {"back of empty", {}, false, {}},
        {"front of one", {3}, true, {}},    {"back of one", {3}, false, {}},
        {"front", {1, 2, 3}, true, {2, 3}}, {"back", {1, 2, 3}, false, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.start);
        if (c.front) {
            // On an empty list the pop must leave both ends null.
            UtListPopFront(list_.head, list_.tail);
        } else {
            UtListPopBack(list_.head, list_.tail);
        }
        EXPECT_THAT(contents(), ElementsAreArray(c.want));
        while (list_.head) UtListPopFront(list_.head, list_.tail);
    }
}

TEST_F(UtListTest, RemoveUnlinksTheFirstMatchingNode) {
    const struct {
        const char* name;
        std::vector<int> start;
        int removed;
        std::vector<int> want;
    } cases[] = {
        {"empty list", {}, 1, {}},
        {"only node", {1}, 1, {}},
        {"head", {1, 2, 3}, 1, {2, 3}},
        {"tail", {1, 2, 3}, 3, {1, 2}},
        {"middle", {1, 2, 3}, 2, {1, 3}},
        {"not in the list", {1, 2, 3}, 7, {1, 2, 3}},
        {"held twice: the one nearer the head", {1, 2, 1}, 1, {2, 1}},
        {"held twice at the tail end", {2, 1, 1}, 1, {2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.start);
        // Matching has to go by address. Every slot holds 0, so comparing values would always
        // remove the first node: taking 2 from 1, 2, 3 would leave 2, 3 and not 1, 3.
        UtListRemove(list_.head, list_.tail, item(c.removed));
        EXPECT_THAT(contents(), ElementsAreArray(c.want));
        EXPECT_EQ(items_[c.removed], 0) << "the item itself was touched";
        while (list_.head) UtListPopFront(list_.head, list_.tail);
    }
}

TEST_F(UtListTest, RemoveMatchesANullItem) {
    UtListAppend(list_.head, list_.tail, item(1));
    UtListAppend(list_.head, list_.tail, nullptr);
    UtListAppend(list_.head, list_.tail, item(2));
    UtListRemove(list_.head, list_.tail, nullptr);
    EXPECT_THAT(contents(), ElementsAre(1, 2));
}

TEST_F(UtListTest, ItemsCanBeRemovedDuringAWalk) {
    // A walk that takes the next node before removing the current item, as the owners do.
    const struct {
        const char* name;
        std::vector<int> start;
        std::vector<int> want;
    } cases[] = {
        {"every even item", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 3, 5, 7, 9}},
        {"all of them", {0, 2, 4}, {}},
        {"head and tail", {0, 1, 3, 2}, {1, 3}},
        {"an item held twice", {2, 1, 2, 3}, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.start);
        for (UtListNode* n = list_.head; n;) {
            // The next node is read first because the removal takes the current one out. Removal
            // searches from the head, yet it hits the current node: equal items before it are
            // already gone. In 2, 1, 2, 3 the first 2 goes at the first step, so the second is the
            // nearest match when the walk reaches it, leaving 1, 3.
            UtListNode* next = n->next;
            if (index(n->data) % 2 == 0) UtListRemove(list_.head, list_.tail, n->data);
            n = next;
        }
        EXPECT_THAT(contents(), ElementsAreArray(c.want));
        while (list_.head) UtListPopFront(list_.head, list_.tail);
    }
}

}  // namespace
