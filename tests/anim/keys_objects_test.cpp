// Key-time operations on objects made from V text: a control's frame times and an
// interpolator's key times looked up, scaled and moved in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/anim/anim_keys_om.h"
#include "src/anim/anim_methods.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

namespace AC = AnimatorClass;

// Every test starts from the same three objects: a group with frame times, a scalar interpolator
// of three keys and three values, and a group with neither array for the failing lookups.
class AnimKeyObjects : public ::testing::Test {
  protected:
    // The class definitions are loaded and the methods registered before the text is parsed,
    // because that text creates an ANIM object. A failed ASSERT ends the setup, and the test body
    // is then skipped.
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_anim.v"}));
        ASSERT_EQ(KTanim_register(), 1);
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 "group control { float frameTimes[] = {0, 1, 2.5, 4}; };\n"
                                 "ANIM.ScalarInterpolator s { keysArray = {0, 2, 4};"
                                 " valuesArray = {0.0, 20.0, 40.0}; loopCount = 3; };\n"
                                 "group bare { int x = 0; };\n",
                                 0),
                  1);
    }
    // Runs even after a failed setup, so objects and captured status do not leak into the next
    // test.
    void TearDown() override {
        OMtest_reset();
        OMstatus_test_reset();
    }
    OMobj_id id(const char* name) { return OMfind_str_subobj(OMinst_obj, name, 0); }
    // Copies the elements out, so the result stays valid after the array block is released. A
    // missing array comes back as an empty vector.
    std::vector<float> keys_of(const char* name) {
        ArrBlock<const float> a = kt::om::Params(id(name)).get_array<float>("keysArray");
        return a ? std::vector<float>(a.get(), a.get() + a.size()) : std::vector<float>{};
    }
};

TEST_F(AnimKeyObjects, FrameTimesAreReadByIndexByTimeAndBeforeATime) {
    float t = -1;
    EXPECT_EQ(AC::getFirstFrameTime(id("control"), &t), 1);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(AC::getFrameTime(id("control"), 2, &t), 1);
    EXPECT_EQ(t, 2.5f);
    // The four times have indices 0 to 3, so 4 is the first index out of range.
    EXPECT_EQ(AC::getFrameTime(id("control"), 4, &t), 0);
    int64_t index = 9;
    // 2.5005 lies 0.0005 from the stored 2.5 and matches. 2.6 is too far away, which gives 0 and
    // sets the index to -1.
    EXPECT_EQ(AC::findTimeInFrameTimes(id("control"), 2.5005f, &index), 1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(AC::findTimeInFrameTimes(id("control"), 2.6f, &index), 0);
    EXPECT_EQ(index, -1);
    // The search is strictly below the given time: 2.5 is itself a frame time, yet 1 is returned.
    EXPECT_EQ(AC::getPrevFrameTime(id("control"), 2.5f, &t), 1);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(AC::getFirstFrameTime(id("bare"), &t), 0);
}

TEST_F(AnimKeyObjects, ScalingKeysInARangeReevaluatesTheInterpolator) {
    // The bounds are key times and both count, so 2 and 4 double while 0 stays. Before the scaling
    // the value at 3 would be 30, halfway from 20 to 40, so 15 shows that the result was worked
    // out again.
    ASSERT_EQ(AC::scaleKeysArray(id("s"), 2, 4, 2), 1);
    EXPECT_EQ(keys_of("s"), (std::vector<float>{0, 4, 8}));
    // At 3 the track now runs from key 0 (0 at 0) to key 1 (20 at 4).
    EXPECT_NEAR(kt::om::Params(id("s")).get<double>("result", -1), 15.0, 1e-5);
    // Only the time 1 falls in the range. It becomes 3 and keeps index 1 ahead of 2.5, so the
    // array is not sorted again.
    ASSERT_EQ(AC::scaleFrameTimes(id("control"), 1, 1, 3), 1);
    float t = 0;
    ASSERT_EQ(AC::getFrameTime(id("control"), 1, &t), 1);
    EXPECT_EQ(t, 3);
}

TEST_F(AnimKeyObjects, MovingAKeyLandsAfterEqualKeysAndAMissingKeyChangesNothing) {
    int64_t from = 0, to = 0;
    // Taking out key 0 leaves {2, 4}. The new 2 goes in after the equal 2, at index 1.
    ASSERT_EQ(AC::moveKeyTime(id("s"), 0, 2, &from, &to), 1);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 1);
    EXPECT_EQ(keys_of("s"), (std::vector<float>{2, 2, 4}));
    EXPECT_EQ(AC::moveKeyTime(id("s"), 3, 1, &from, &to), 0);
    EXPECT_EQ(from, -1);
    EXPECT_EQ(keys_of("s"), (std::vector<float>{2, 2, 4}));
}

TEST_F(AnimKeyObjects, KeyLookupOnANullOrKeylessObjectIsReported) {
    int64_t index = 5;
    int64_t count = 0;
    EXPECT_EQ(AC::findTimeInKeysArray(id("s"), 4.0004f, &index), 1);
    EXPECT_EQ(index, 2);
    // For an interpolator that has keys, an absent time still returns 1 and only the index of -1
    // tells. findTimeInFrameTimes returns 0 in that case.
    EXPECT_EQ(AC::findTimeInKeysArray(id("s"), 3, &index), 1);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(AC::getInterpValuesArraySize(id("s"), &count), 1);
    EXPECT_EQ(count, 3);
    kt_test::Capture cap;
    EXPECT_EQ(AC::findTimeInKeysArray(OMnull_obj, 1, &index), 0);
    EXPECT_EQ(AC::findTimeInKeysArray(id("bare"), 1, &index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(AC::getInterpValuesArraySize(id("bare"), &count), 0);
    // Three calls above fail, but two messages are expected: one for the null object and one
    // naming the missing array.
    ASSERT_EQ(cap.count(), 2u) << cap.text();
    EXPECT_NE(cap.text().find("no interpolator to look the key time 1 up in"), std::string::npos)
        << cap.text();
    EXPECT_NE(cap.text().find("Root.Applications.bare has no \"keysArray\""), std::string::npos)
        << cap.text();
}

TEST_F(AnimKeyObjects, ValueBlocksMoveWithTheirKeyAndScaleInTheirOwnType) {
    // Six integers over three keys make blocks of two per key, while each string is a block of its
    // own.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "ANIM.ArrayInterpolator a { keysArray = {0, 1, 2};"
                             " valuesArray = {1, 2, 3, 4, 5, 6}; };\n"
                             "ANIM.StringInterpolator t { keysArray = {0, 1, 2};"
                             " valuesArray = {\"a\", \"b\", \"c\"}; };\n",
                             0),
              1);
    ASSERT_EQ(AC::moveArrayValue(id("a"), 0, 2), 1);
    ArrBlock<const int> a = kt::om::Params(id("a")).get_array<int>("valuesArray");
    ASSERT_TRUE(a);
    EXPECT_EQ(std::vector<int>(a.get(), a.get() + a.size()), (std::vector<int>{3, 4, 5, 6, 1, 2}));
    a.reset();
    // Here the bounds are element indices, not times: 4 and 5 at indices 1 and 2 become 10 and
    // 12.5, which is stored as 12.
    ASSERT_EQ(AC::scaleValuesArray(id("a"), 1, 2, 2.5f), 1);
    a = kt::om::Params(id("a")).get_array<int>("valuesArray");
    EXPECT_EQ(std::vector<int>(a.get(), a.get() + a.size()), (std::vector<int>{3, 10, 12, 6, 1, 2}))
        << "ints scale and truncate toward zero";
    ASSERT_EQ(AC::moveArrayValue(id("t"), 2, 0), 1);
    const kt::om::Params t(id("t"));
    EXPECT_EQ(t.get_string("valuesArray", 0).value_or(""), "c");
    EXPECT_EQ(t.get_string("valuesArray", 2).value_or(""), "b");
    // The interpolator follows its values: at 0 the moved first value holds.
    ASSERT_EQ(AC::moveArrayValue(id("s"), 2, 0), 1);
    // The move left the values as {40, 0, 20} over unchanged keys, so 0 now reads 40 instead of
    // the earlier 0.
    ASSERT_TRUE(kt::om::Params(id("s")).set("loopCount", 0.0));
    EXPECT_NEAR(kt::om::Params(id("s")).get<double>("result", -1), 40.0, 1e-6);
    kt_test::Capture cap;
    EXPECT_EQ(AC::scaleValuesArray(id("bare"), 0, 1, 2), 0);
    EXPECT_EQ(cap.count(), 1u);
}

}  // namespace
