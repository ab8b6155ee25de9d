// The small modules: value modules keeping values in step, colour conversions, the entry
// selector, reversed group lists, the error reporter and receiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/gen/gen_modules.h"
#include "src/gen/gen_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

class GenModules : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTgen_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"vis_gen_modules.v"}));
    }
    void TearDown() override {
        kt_test::destroyInstances();
        OMrun_pending_notifies();
        OMtest_reset();
    }
    void parse(const std::string& text) {
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        OMrun_pending_notifies();
    }
    kt::om::Params at(const char* path) {
        return kt::om::Params(OMfind_str_subobj(OMinst_obj, path, 0));
    }
    // The status of the read is not looked at; -999 is a value that no test here expects, so a
    // value never delivered does not pass for a right one.
    double real(const char* path) {
        double v = -999;
        OMget_real_val(OMfind_str_subobj(OMinst_obj, path, 0), &v);
        return v;
    }
};

TEST_F(GenModules, ConstrainKeepsTheGap) {
    parse("GMOD.constrain C { min = 0; max = 10; delta = 1; };");
    // The steps build on each other, so their order matters. The value just set is kept and the
    // other one moves to restore a gap of at least 1: min 10 against max 10 pushes max to 11,
    // while max 12 against min 12 pulls min to 11. With max at 20 the gap is wide enough and
    // nothing moves.
    struct Step {
        const char* set;
        double min, max;
    } steps[] = {
        {"C.min = 10;", 10, 11}, {"C.min = 12;", 12, 13}, {"C.max = 12;", 11, 12},
        {"C.max = 20;", 11, 20},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.set);
        parse(s.set);
        EXPECT_EQ(real("C.min"), s.min);
        EXPECT_EQ(real("C.max"), s.max);
    }
}

TEST_F(GenModules, SignedValueSplitsAndJoinsInFloatPrecision) {
    parse("GMOD.signed_value S;");
    parse("S.signed_val = -2.5;");
    EXPECT_EQ(at("S").get("sign_flag", -1), 1);
    EXPECT_EQ(real("S.abs_value"), 2.5);
    // Zero counts as not negative, so the flag has to return to 0 from the 1 left by -2.5.
    parse("S.signed_val = 0;");
    EXPECT_EQ(at("S").get("sign_flag", -1), 0);
    EXPECT_EQ(real("S.abs_value"), 0);
    parse("$push\nS.sign_flag = 1; S.abs_value = 0.1;\n$pop\n");
    // The joined value passes through a float, and 0.1f widened to double is not 0.1, so an exact
    // comparison needs the same rounding on the expected side.
    EXPECT_EQ(real("S.signed_val"), -static_cast<double>(0.1f));
    parse("GMOD.signed_value U; U.sign_flag = 1;");
    EXPECT_FALSE(at("U").get<double>("signed_val")) << "nothing while abs_value is unset";
}

TEST_F(GenModules, ParentValueFollowsTheChildOnceItHasAValue) {
    // While child_value is unset the parent's 3 is passed on; once the child has a value it wins,
    // though the parent's is still there.
    parse("GMOD.parent_value P { parent_value = 3; };");
    EXPECT_EQ(real("P.value"), 3);
    parse("P.child_value = 7;");
    EXPECT_EQ(real("P.value"), 7);
}

TEST_F(GenModules, InheritValueFallsBackToItsDefaultAndCopyFollowsItsInput) {
    parse("GMOD.inherit_value I { default_value = 4; };");
    // Going through 1 makes the 0 that follows a change of set. At 0 the value follows the
    // default, and at 1 it stands on its own.
    parse("I.set = 1;");
    parse("I.set = 0;");
    EXPECT_EQ(real("I.value"), 4);
    parse("I.set = 1;");
    EXPECT_EQ(real("I.default_value"), 4) << "letting go of the default keeps the default";
    parse("I.default_value = 5;");
    EXPECT_NE(real("I.value"), 5) << "the value no longer follows";
    parse("I.set = 0;");
    EXPECT_EQ(real("I.value"), 5);

    // The output is looked at only after input has changed from 3 to 5, since on_inst is 0 and the
    // module is not asked to copy at instancing.
    parse("GMOD.copy_on_change K { input = 3; on_inst = 0; };");
    parse("K.input = 5;");
    EXPECT_EQ(real("K.output"), 5);
}

TEST_F(GenModules, ColourConversions) {
    // Hue is a fraction of the full circle: green lies at 1/3, blue at 2/3 and magenta at 5/6. A
    // grey has no hue of its own and gives 0 for both hue and saturation.
    struct Case {
        double r, g, b, h, s, v;
    } cases[] = {
        {1, 0, 0, 0, 1, 1},          {0, 1, 0, 1.0 / 3, 1, 1}, {0, 0, 1, 2.0 / 3, 1, 1},
        {1, 0, 1, 5.0 / 6, 1, 1},    {0.5, 0.5, 0.5, 0, 0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r << " " << c.g << " " << c.b);
        double h, s, v, r, g, b;
        rgb_to_hsv(c.r, c.g, c.b, &h, &s, &v);
        EXPECT_NEAR(h, c.h, 1e-12);
        EXPECT_NEAR(s, c.s, 1e-12);
        EXPECT_NEAR(v, c.v, 1e-12);
        // The computed h, s and v are passed on, not those of the table, so this checks the round
        // trip; the way back is held to a wider tolerance.
        hsv_to_rgb(h, s, v, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-6);
        EXPECT_NEAR(g, c.g, 1e-6);
        EXPECT_NEAR(b, c.b, 1e-6);
    }
    double r, g, b, h, s, v;
    hsv_to_rgb(1, 1, 1, &r, &g, &b);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 0) << "a hue of 1 is red";
    // Out of range input is brought into 0 to 1: a red of 1.5 gives a value of 1, and the NaN in
    // green does not spread, as the hue is that of plain red.
    rgb_to_hsv(1.5, std::nan(""), 0, &h, &s, &v);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(h, 0);

    parse("GMOD.rgb_or_hsv C;");
    // Both sides are set to contradict each other, green against a hue of 0.5, so the result shows
    // which side the mode lets win.
    parse("$push\nC.r = 0; C.g = 1; C.b = 0; C.h = 0.5; C.mode = 1;\n$pop\n");
    EXPECT_NEAR(real("C.h"), 1.0 / 3, 1e-12) << "mode 1: RGB wins";
    parse("$push\nC.r = 1; C.h = 2.0 / 3; C.s = 1; C.v = 1; C.mode = 0;\n$pop\n");
    EXPECT_NEAR(real("C.b"), 1, 1e-6) << "mode 0: HSV wins";
    EXPECT_NEAR(real("C.r"), 0, 1e-6);
    // At saturation 0 each channel equals v, whatever the hue.
    parse("GMOD.hsv_to_rgb T { h = 0; s = 0; v = 0.25; };");
    EXPECT_EQ(real("T.g"), 0.25);
}

TEST_F(GenModules, SelectEntryPicksTheLatestActive) {
    parse("group a { int active; }; group b { int active; }; group c { int active; };");
    parse("GMOD.select_entry E { nentries = 3; entries => {a, b, c}; };");
    OMobj_id sel = OMnull_obj;
    parse("a.active = 1;");
    parse("c.active = 1;");
    ASSERT_EQ(OMget_obj_val(OMfind_str_subobj(OMinst_obj, "E.selected", 0), &sel), 1);
    EXPECT_EQ(sel, OMfind_str_subobj(OMinst_obj, "c", 0));
    // The entry a is already active with 1, so only a different value is a change that makes it
    // the latest.
    parse("a.active = 2;");
    ASSERT_EQ(OMget_obj_val(OMfind_str_subobj(OMinst_obj, "E.selected", 0), &sel), 1);
    EXPECT_EQ(sel, OMfind_str_subobj(OMinst_obj, "a", 0));
}

TEST_F(GenModules, GroupReverse) {
    parse("group a; group b; group c; GMOD.group_reverse R;");
    // The capture starts after R exists without input and covers just the assignment of in_groups.
    kt_test::Capture cap;
    parse("R.in_groups => {a, b, c};");
    std::vector<OMobj_id> out;
    ASSERT_EQ(OMget_array_vals(OMfind_str_subobj(OMinst_obj, "R.out_groups", 0), &out), 1);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], OMfind_str_subobj(OMinst_obj, "c", 0));
    EXPECT_EQ(out[2], OMfind_str_subobj(OMinst_obj, "a", 0));
    EXPECT_EQ(cap.count(), 0u);
}

TEST_F(GenModules, ErrorsAreReportedAndReceived) {
    // The receiver takes the place of the error dialog.
    parse("GMOD.err_handler H { enabled = 1; };");
    ERRverror("somewhere", ERR_ERROR, "one\ntwo\nthree");
    OMrun_pending_notifies();
    const std::string got = at("H").get_string("err_message").value_or("");
    // The message is searched for and not compared whole, because the handler may put text of its
    // own around it. The line count is then checked against the newlines really in the text, not
    // against a fixed three.
    EXPECT_NE(got.find("one\ntwo\nthree"), std::string::npos) << got;
    const int lines = at("H").get("num_lines", -1);
    EXPECT_EQ(lines, static_cast<int>(std::count(got.begin(), got.end(), '\n')));
    parse("H.enabled = 0;");
    {
        // This capture lives in its own block, so it is finished before the next one starts and
        // "four" is not counted there.
        kt_test::Capture cap;
        ERRverror("somewhere", ERR_ERROR, "four\n");
        OMrun_pending_notifies();
        EXPECT_EQ(at("H").get_string("err_message").value_or(""), got) << "no longer receiving";
    }

    kt_test::Capture cap;
    // The text holds a % and a %s on purpose: used as a format it would be altered or read an
    // argument that is not there.
    parse("GMOD.print_error P { error_source = \"mine\"; error_message = \"100% wrong %s\"; };");
    EXPECT_EQ(cap.count(), 0u) << "nothing while error is 0";
    parse("P.error = 1;");
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.records()[0].routine, "mine");
    EXPECT_EQ(cap.records()[0].text, "100% wrong %s") << "the text is no format";
}

}  // namespace
