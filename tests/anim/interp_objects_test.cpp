// The four interpolator object types from V text: their update methods run when the time or
// the keys change and write the interpolated value to the result.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/anim/anim_methods.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Fixture for tests that only parse V text, set parameters and read results back. No test calls an
// update itself, so a changed result shows that the parse or the set ran it. The object tree is
// shared by the whole process, hence the reset on both sides of a test. SetUp loads the templates
// before a test parses objects of those types.
class AnimObjects : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_anim.v"}));
        ASSERT_EQ(KTanim_register(), 1);
    }
    void TearDown() override {
        OMtest_reset();
        OMstatus_test_reset();
    }
    bool parse(const std::string& text) { return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1; }
    kt::om::Params obj(const char* name) {
        return kt::om::Params(OMfind_str_subobj(OMinst_obj, name, 0));
    }
};

TEST_F(AnimObjects, ScalarFollowsTheTimeThroughFloatAndIntTracks) {
    ASSERT_TRUE(
        parse("ANIM.ScalarInterpolator f { keysArray = {0, 2}; valuesArray = {1.0, 5.0};"
              " loopCount = 1; };\n"
              "ANIM.ScalarInterpolator i { keysArray = {0, 1, 2}; valuesArray = {0, 1, 0};"
              " loopCount = 0.5; };\n"));
    const kt::om::Params f = obj("f");
    // loopCount serves as the time: 1 lies half-way between keys 0 and 2, so the result is 1 + 4 *
    // 0.5 = 3.
    EXPECT_NEAR(f.get<double>("result", -1), 3.0, 1e-6);
    ASSERT_TRUE(f.set("interpType", 1));
    ASSERT_TRUE(f.set("loopCount", 0.5));
    // Time 0.5 is a fraction of 0.25, which the cubic easing turns into (3 - 0.5) * 0.0625 =
    // 0.15625, giving 1.625.
    EXPECT_NEAR(f.get<double>("result", -1), 1.0 + 4.0 * 0.15625, 1e-5);
    ASSERT_TRUE(f.set("loopCount", 7.0));
    EXPECT_NEAR(f.get<double>("result", -1), 1.0 + 4.0 * 0.15625, 1e-5) << "kept beyond the end";
    const kt::om::Params i = obj("i");
    EXPECT_EQ(i.get<int>("result", -1), 0);
    ASSERT_TRUE(i.set("loopCount", 1.5));
    // A track of only 0 and 1 switches instead of blending. At 1.5 a blend from 1 down to 0 would
    // be 0.5 and truncate to 0, so reading 1 proves the switch.
    EXPECT_EQ(i.get<int>("result", -1), 1);
}

TEST_F(AnimObjects, ArrayAndStringTracks) {
    ASSERT_TRUE(parse(
        "ANIM.ArrayInterpolator a { keysArray = {0, 1}; valuesArray = {0.0, 10.0, 2.0, 20.0};"
        " loopCount = 0.25; };\n"
        "ANIM.StringInterpolator s { keysArray = {0, 1}; valuesArray = {\"first\", \"second\"};"
        " loopCount = 0.5; };\n"));
    // Four values over two keys make blocks of two, {0, 10} and {2, 20}. A quarter of the way
    // gives 0 + 2 * 0.25 = 0.5 and 10 + 10 * 0.25 = 12.5.
    ArrBlock<const double> r = obj("a").get_array<double>("resultArray");
    ASSERT_TRUE(r);
    ASSERT_EQ(r.size(), 2);
    EXPECT_NEAR(r[0], 0.5, 1e-6);
    EXPECT_NEAR(r[1], 12.5, 1e-6);
    const kt::om::Params s = obj("s");
    EXPECT_EQ(s.get_string("result").value_or(""), "first");
    ASSERT_TRUE(s.set("loopCount", 1.0));
    EXPECT_EQ(s.get_string("result").value_or(""), "second");
}

TEST_F(AnimObjects, TransformHalfWayAlongAQuarterTurnKeepsTheMovedPosition) {
    // Key 0: identity; key 1: a quarter turn about z, moved to (2, 4, 6).
    ASSERT_TRUE(
        parse("ANIM.TransformMatrixInterpolator x { keysArray = {0, 1};"
              " valuesArray = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1,"
              "                0,1,0,0, -1,0,0,0, 0,0,1,0, 2,4,6,1};"
              " loopCount = 0.5; };\n"));
    ArrBlock<const float> m = obj("x").get_array<float>("resultArray");
    ASSERT_TRUE(m);
    ASSERT_EQ(m.size(), 16);
    const float c = static_cast<float>(std::cos(std::numbers::pi / 4));
    // An eighth turn with half of the move (2, 4, 6) in the last row. Blending the matrix entries
    // directly would give 0.5 where cos 45 degrees, about 0.7071, is expected.
    const float want[16] = {c, c, 0, 0, -c, c, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(m[k], want[k], 1e-5) << "element " << k;
    EXPECT_EQ(obj("x").get<int>("reverseDirection", -1), 0);
}

TEST_F(AnimObjects, ValuesTooFewForTheKeysAreReportedAndLeaveTheResult) {
    kt_test::Capture cap;
    ASSERT_TRUE(
        parse("ANIM.ScalarInterpolator f { keysArray = {0, 1, 2}; valuesArray = {1.0};"
              " result = 9.0; loopCount = 1.5; };\n"
              "ANIM.TransformMatrixInterpolator x { keysArray = {0, 1};"
              " valuesArray = {1,0,0,0}; loopCount = 0.5; };\n"));
    // The 9.0 comes from the parsed text, so reading it back shows that the refused update wrote
    // nothing.
    EXPECT_NEAR(obj("f").get<double>("result", -1), 9.0, 1e-9);
    EXPECT_FALSE(obj("x").get_array<float>("resultArray"))
        << "no matrix made up from too few values";
    std::vector<std::string> seen;
    for (const auto& r : cap.records()) seen.push_back(r.routine + ": " + r.text);
    // Fatal on a wrong count, because the checks below index both records.
    ASSERT_EQ(seen.size(), 2u) << cap.text();
    EXPECT_NE(seen[0].find("ANIM_ScalarInterpolator::update: Root.Applications.f: "
                           "\"valuesArray\" holds 1 values for 3 keys, 3 needed"),
              std::string::npos)
        << seen[0];
    EXPECT_NE(seen[1].find("ANIM_TransformMatrixInterpolator::update: Root.Applications.x: "),
              std::string::npos)
        << seen[1];
}

}  // namespace
