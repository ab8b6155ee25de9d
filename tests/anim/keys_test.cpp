// Key times and key value blocks: lookups that take times within 0.001 as one key, insertion
// after equal times, and blocks moved, copied, inserted and scaled with their keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/anim/anim_keys.h"
#include "tests/support/test_support.h"

namespace {

namespace AC = AnimatorClass;

// The cases probe both sides of a key: 2.4995 still finds 2.5 at index 3, while 1.002 is 0.002 off
// and gives -1, as does an empty list.
TEST(AnimKeys, TimesWithinAThousandthAreOneKey) {
    const std::vector<float> times = {0.0f, 1.0f, 2.0f, 2.5f};
    struct Case {
        float t;
        int64_t want;
    };
    for (const Case& c : {Case{1.0f, 1}, Case{1.0009f, 1}, Case{0.9991f, 1}, Case{1.002f, -1},
                          Case{2.4995f, 3}, Case{-0.0005f, 0}, Case{3.0f, -1}, Case{0.5f, -1}})
        EXPECT_EQ(AC::findTime(times, c.t), c.want) << "t " << c.t;
    EXPECT_EQ(AC::findTime({}, 0.0f), -1);
}

TEST(AnimKeys, InsertionGoesAfterEqualTimesAndKeepsTheOrder) {
    // The calls build on each other, so each index counts the earlier insertions. The 2 lands at 5
    // because -1 and a third 1 already stand before it.
    std::vector<float> times = {0, 1, 1, 3};
    EXPECT_EQ(AC::insertTime(times, 1.0f), 3);
    EXPECT_EQ(AC::insertTime(times, -1.0f), 0);
    EXPECT_EQ(AC::insertTime(times, 9.0f), 6);
    EXPECT_EQ(AC::insertTime(times, 2.0f), 5);
    EXPECT_EQ(times, (std::vector<float>{-1, 0, 1, 1, 1, 2, 3, 9}));
}

TEST(AnimKeys, AtOrAfterAndAtOrBeforeBracketATime) {
    const std::vector<float> keys = {1, 2, 4};
    struct Case {
        float t;
        int64_t after;
        int64_t before;
        // Tells apart two cases that both give index -1: a time before the first key returns true,
        // a time past the last key returns false.
        bool before_found;
    };
    const Case cases[] = {
        {0.5f, 0, -1, true}, {1, 0, 0, true}, {1.5f, 1, 0, true},
        {2, 1, 1, true},     {3, 2, 1, true}, {5, -1, -1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AC::findKeyAtOrAfter(keys, c.t), c.after) << "t " << c.t;
        // Starts at a value no case expects, which proves that the index is written even when the
        // call returns false.
        int64_t idx = 99;
        EXPECT_EQ(AC::findKeyAtOrBefore(keys, c.t, &idx), c.before_found) << "t " << c.t;
        EXPECT_EQ(idx, c.before) << "t " << c.t;
    }
}

TEST(AnimKeys, PreviousFrameTimeNeedsMoreThanOneTimeAndOneBelow) {
    float prev = -7;
    // A single time is refused even though 1 lies below 5. The next call fails because nothing is
    // below the first time, and both leave the output untouched.
    EXPECT_FALSE(AC::getPrevFrameTime(std::vector<float>{1}, 5, &prev));
    EXPECT_FALSE(AC::getPrevFrameTime(std::vector<float>{1, 2}, 1, &prev));
    EXPECT_EQ(prev, -7);
    EXPECT_TRUE(AC::getPrevFrameTime(std::vector<float>{1, 2, 3}, 2.5f, &prev));
    EXPECT_EQ(prev, 2);
}

TEST(AnimKeys, MovingATimeReinsertsItAfterEqualOnes) {
    std::vector<float> times = {0, 1, 2, 3};
    int64_t from = 0, to = 0;
    // The target index is counted after the removal: without the 0 the list is {1, 2, 3}, and the
    // new 2 goes in behind the old one at index 2.
    ASSERT_TRUE(AC::moveArrayTime(times, 0.0f, 2.0f, &from, &to));
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 2);
    EXPECT_EQ(times, (std::vector<float>{1, 2, 2, 3}));
    EXPECT_FALSE(AC::moveArrayTime(times, 0.5f, 1.0f, &from, &to));
    EXPECT_EQ(from, -1);
    EXPECT_EQ(times, (std::vector<float>{1, 2, 2, 3}));
}

TEST(AnimKeys, ScalingTouchesOnlyTheRangeAndDoesNotResort) {
    std::vector<float> times = {1, 2, 3, 4};
    // The bounds are times, both included, so 2 and 3 become 20 and 30 and stay in front of 4.
    AC::scaleTimes(times, 2, 3, 10);
    EXPECT_EQ(times, (std::vector<float>{1, 20, 30, 4}));
    std::vector<int> v = {10, 11, 12, 13};
    // The bounds are indices this time. 11 times 1.5 is 16.5 and is cut to 16, while 12 gives
    // exactly 18.
    AC::scaleArrVal<int>(v, 1, 2, 1.5f);
    EXPECT_EQ(v, (std::vector<int>{10, 16, 18, 13}));
}

TEST(AnimKeyBlocks, MovingABlockShiftsTheOthersTowardTheGap) {
    struct Case {
        int64_t from, to;
        std::vector<int> want;
    };
    // Six elements over three keys give blocks of two. Moving 0 to 2 shifts the later blocks down,
    // 2 to 0 shifts the earlier ones up, and a move onto itself succeeds without a change.
    const Case cases[] = {
        {0, 2, {1, 1, 2, 2, 0, 0}},
        {2, 0, {2, 2, 0, 0, 1, 1}},
        {1, 1, {0, 0, 1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        std::vector<int> v = {0, 0, 1, 1, 2, 2};
        EXPECT_TRUE(AC::moveArrVal<int>(v, 3, c.from, c.to));
        EXPECT_EQ(v, c.want) << c.from << " -> " << c.to;
    }
    std::vector<std::string> s = {"a", "b", "c"};
    EXPECT_TRUE(AC::moveArrVal<std::string>(s, 3, 2, 0));
    EXPECT_EQ(s, (std::vector<std::string>{"c", "a", "b"}));
}

TEST(AnimKeyBlocks, CopyingABlockInsertsItAtTheNewKey) {
    // Grown by one unset block; block 0 copied to key position 2.
    std::vector<float> v = {0, 0, 1, 1, 2, 2, -9, -9};
    // The count of 4 already includes the new key, so 8 elements make blocks of two. The caller
    // grows the array first, and the old block 2 shifts into the unset space.
    EXPECT_TRUE(AC::copyArrVal<float>(v, 4, 0, 2));
    EXPECT_EQ(v, (std::vector<float>{0, 0, 1, 1, 0, 0, 2, 2}));
    std::vector<float> tail = {0, 1, -9};
    // Copying to the last position has nothing to shift and just fills the unset element.
    EXPECT_TRUE(AC::copyArrVal<float>(tail, 3, 1, 2));
    EXPECT_EQ(tail, (std::vector<float>{0, 1, 1}));
}

TEST(AnimKeyBlocks, NoKeysIsReportedAndChangesNothing) {
    kt_test::Capture cap;
    std::vector<int> v = {1, 2};
    // Without keys there is no block size to derive, so each call returns false and reports once.
    EXPECT_FALSE(AC::moveArrVal<int>(v, 0, 0, 1));
    EXPECT_FALSE(AC::copyArrVal<int>(v, 0, 0, 1));
    EXPECT_EQ(v, (std::vector<int>{1, 2}));
    EXPECT_EQ(cap.count(), 2u);
    EXPECT_NE(cap.text().find("Number of keys is zero"), std::string::npos);
}

TEST(AnimKeyBlocks, InsertedBlockLandsAtItsKeyAndUnitIsTheDimensionProduct) {
    std::vector<double> v = {0, 0, 2, 2};
    const std::vector<double> block = {1, 1};
    // Unlike copyArrVal, this grows the array itself, from four elements to six. At two elements
    // per key, key 1 starts at element 2.
    AC::insertBlock<double>(v, 2, 1, block);
    EXPECT_EQ(v, (std::vector<double>{0, 0, 1, 1, 2, 2}));
    // With no dimensions the product is 1, so a plain scalar value takes one element per key.
    EXPECT_EQ(AC::getUnitElements(std::vector<int64_t>{}), 1);
    EXPECT_EQ(AC::getUnitElements(std::vector<int64_t>{3, 4}), 12);
}

}  // namespace
