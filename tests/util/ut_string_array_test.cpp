/*
 * Exercises the growth, copying and emptying rules of a string array by looking at its elements,
 * its capacity and its unused slots after an operation. One helper fills an array with s0, s1 and
 * so on, another flattens it into standard strings for the matchers, and a third inspects the
 * slots past the count. The table tests pair an operation with the contents and capacity it must
 * leave, and run it on a fresh array. Requests too large for memory run under an output capture,
 * and an append afterwards shows that the array still works.
 */
#include "src/util/ut_string_array.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A slot without a buffer becomes "", because a std::string must not be built from a null pointer.
// An absent buffer and an empty one therefore look the same in the result.
std::vector<std::string> elements(const UtStringArray& a) {
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < a.count(); ++i) {
        out.emplace_back(a[i].buffer() ? a[i].buffer() : "");
    }
    return out;
}

// Every slot from the count up to the capacity must be an empty string without a buffer.
void expectSpareSlotsEmpty(UtStringArray& a) {
    // This indexes slots at and past the count, so operator[] has to reach the whole allocated
    // range. With capacity 0 the loop does not run.
    for (std::uint64_t i = a.count(); i < a.capacity(); ++i) {
        EXPECT_EQ(a[i].length(), 0u) << "slot " << i;
        EXPECT_EQ(a[i].buffer(), nullptr) << "slot " << i;
    }
}

UtStringArray& fill(UtStringArray& a, int n) {
    // The temporary std::string lives until the end of the statement, so the pointer from c_str()
    // stays valid while the element is built and appended.
    for (int i = 0; i < n; ++i) a.append(UtString(("s" + std::to_string(i)).c_str()));
    return a;
}

TEST(UtStringArrayTest, StartsWithOneEmptySlot) {
    UtStringArray a;
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(a.capacity(), 1u);
    expectSpareSlotsEmpty(a);
}

TEST(UtStringArrayTest, AppendDoublesTheCapacity) {
    UtStringArray a;
    std::vector<std::uint64_t> capacities;
    std::vector<std::string> want;
    for (int i = 0; i < 9; ++i) {
        want.push_back("s" + std::to_string(i));
        a.append(UtString(want.back().c_str()));
        capacities.push_back(a.capacity());
    }
    // The second, third, fifth and ninth appends find the array full and double it: 1 to 2, 4, 8
    // and then 16.
    EXPECT_THAT(capacities, ElementsAre(1, 2, 4, 4, 8, 8, 8, 8, 16));
    EXPECT_THAT(elements(a), ElementsAreArray(want));
    expectSpareSlotsEmpty(a);
}

TEST(UtStringArrayTest, AppendCopiesAnElementOfTheSameArray) {
    // The array is full, so the append must grow it while the source still lives in the old
    // storage.
    UtStringArray a;
    a.append("first");
    // Without a full array the next append would not have to move the storage, and the aliasing
    // case would go untested.
    ASSERT_EQ(a.count(), a.capacity());
    a.append(a[0]);
    EXPECT_THAT(elements(a), ElementsAre("first", "first"));
    a.append(a[1]);  // room to spare this time
    EXPECT_THAT(elements(a), ElementsAre("first", "first", "first"));
}

TEST(UtStringArrayTest, AppendOfAnEmptyStringCountsIt) {
    UtStringArray a;
    a.append(UtString());
    a.append("x");
    // The empty string takes index 0 and "x" index 1, so a slot without a buffer can still be a
    // counted element.
    EXPECT_THAT(elements(a), ElementsAre("", "x"));
}

TEST(UtStringArrayTest, CapacityChangesKeepTheLeadingElements) {
    const struct {
        const char* name;
        int appended;
        void (*op)(UtStringArray&);
        std::vector<std::string> want;
        // The wanted capacity is exact. Before the operation it is 4 after three appends and 8
        // after five.
        std::uint64_t capacity;
    } cases[] = {
        {"setCapacity shrinks", 5, [](UtStringArray& a) { a.setCapacity(2); }, {"s0", "s1"}, 2},
        {"setCapacity grows",
         5,
         [](UtStringArray& a) { a.setCapacity(7); },
         {"s0", "s1", "s2", "s3", "s4"},
         7},
        {"setCapacity 0", 3, [](UtStringArray& a) { a.setCapacity(0); }, {}, 0},
        {"setCapacity 0 then append",
         3,
         [](UtStringArray& a) {
             // Doubling zero gives zero, so an append to an array without slots has to make the
             // first one itself; the case wants capacity 1.
             a.setCapacity(0);
             a.append("again");
         },
         {"again"},
         1},
        {"reserve below the capacity",
         3,
         [](UtStringArray& a) { a.reserve(2); },
         {"s0", "s1", "s2"},
         4},
        {"reserve above it", 3, [](UtStringArray& a) { a.reserve(10); }, {"s0", "s1", "s2"}, 10},
        {"reset", 5, [](UtStringArray& a) { a.reset(3); }, {}, 3},
        {"reset then append",
         5,
         [](UtStringArray& a) {
             // One slot is left: "x" fills it and "y" doubles the capacity to 2.
             a.reset(1);
             a.append("x");
             a.append("y");
         },
         {"x", "y"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UtStringArray a;
        fill(a, c.appended);
        c.op(a);
        EXPECT_THAT(elements(a), ElementsAreArray(c.want));
        EXPECT_EQ(a.capacity(), c.capacity);
        expectSpareSlotsEmpty(a);
    }
}

TEST(UtStringArrayTest, ElementsAreAssignedAndReuseTheirBuffers) {
    UtStringArray a;
    UtString text("a long element");
    // The spare room makes the source's capacity differ from its 14 characters, so the check below
    // can tell which of the two sized the copy.
    text.reserve(40);
    a.append(text);
    // A copy into the array holds exactly the characters, not the source's spare room.
    EXPECT_EQ(a[0].capacity(), text.length());
    const char* before = a[0].buffer();
    a[0] = "short";
    EXPECT_EQ(a[0].buffer(), before);
    EXPECT_EQ(a[0], "short");
}

TEST(UtStringArrayTest, CountsBeyondMemoryAreReportedAndChangeNothing) {
    // Multiplied by an element size of three bytes or more, this count no longer fits in 64 bits,
    // so an unchecked byte size could wrap to a small one and seem to succeed.
    const std::uint64_t huge = UINT64_MAX / 2;
    const struct {
        const char* name;
        void (*op)(UtStringArray&, std::uint64_t);
        std::vector<std::string> want;
    } cases[] = {
        {"reserve", [](UtStringArray& a, std::uint64_t n) { a.reserve(n); }, {"s0", "s1", "s2"}},
        {"setCapacity",
         [](UtStringArray& a, std::uint64_t n) { a.setCapacity(n); },
         {"s0", "s1", "s2"}},
        // reset empties the array even when it cannot get the new storage.
        {"reset", [](UtStringArray& a, std::uint64_t n) { a.reset(n); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UtStringArray a;
        fill(a, 3);
        kt_test::Capture capture;
        c.op(a, huge);
        EXPECT_THAT(elements(a), ElementsAreArray(c.want));
        // Three appends had made four slots, and the failed call must leave that storage in place,
        // even for reset, which drops the elements.
        EXPECT_EQ(a.capacity(), 4u);
        expectSpareSlotsEmpty(a);
        EXPECT_THAT(capture.text(), HasSubstr("can't alloc string array"));
        // Still usable afterwards.
        a.append("more");
        EXPECT_EQ(elements(a).back(), "more");
    }
}

}  // namespace
