// The minimum and maximum of the received node data: the outputs follow the values that
// arrive with each step, or the user's values, per component or for all of them.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_register.h"
#include "tests/support/v_defs.h"

namespace {

// Each test starts and ends with a reset OM state. It builds steps as parsed V text, links module
// mm to one of them and reads the outputs back by path, so the object names in the helpers must
// match.
class FeMinMax : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "gd_palette.v", "templ.v", "templ_scene.v", "vis_remote_link.v", "vis_remote_modules_play.v"}));
    }
    void TearDown() override { OMtest_reset(); }
    void parse(const std::string& text) { ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text; }

    // A received step: two components with the given ranges.
    void step(const char* name, double min0, double max0, double min1, double max1) {
        // The three values are lo, hi, lo, one for each node of dims {3}, and min and max are
        // written out beside them. std::to_string gives six decimals, so 0.5 arrives as 0.500000.
        auto comp = [](int i, double lo, double hi) {
            return "node_data[" + std::to_string(i) + "] { veclen = 1; values = {" + std::to_string(lo) + ", " +
                   std::to_string(hi) + ", " + std::to_string(lo) + "}; min = " + std::to_string(lo) +
                   "; max = " + std::to_string(hi) + "; };";
        };
        parse(std::string("Field_Unif ") + name + " { ndim = 1; dims = {3}; nspace = 1; nnode_data = 2; " +
              comp(0, min0, max0) + comp(1, min1, max1) + " };");
    }
    void make_module(const char* field) {
        // mm finds fp through "<-.fp", so the two must be siblings, and out() and fp() look them
        // up under exactly these names.
        parse("Keltrova.FEKTfield_params fp;\n"
              "Keltrova.FEKTnull_minmax mm { &in_field => <-." + std::string(field) + "; &field_params => <-.fp; };");
    }
    static double out(const char* what, int comp) {
        // A value that no test expects, so an output that was never written shows up as a
        // mismatch.
        double v = -12345;
        OMget_real_val(OMfind_str_subobj(OMinst_obj, ("mm.node_data.node_data[" + std::to_string(comp) + "]." + what).c_str(), 0), &v);
        return v;
    }
    static kt::om::Params fp() { return kt::om::Params(OMfind_str_subobj(OMinst_obj, "fp", 0)); }
};

TEST_F(FeMinMax, OutputsFollowTheRangeOfEachReceivedStep) {
    struct Step {
        const char* name;
        double min0, max0, min1, max1;
    } const steps[] = {{"s1", 0, 10, -5, 5}, {"s2", 2, 3, -50, 70}, {"s3", -1, 1, 0, 0.5}};
    // All steps exist before the module does, so in the loop below only the link changes.
    for (const Step& s : steps) step(s.name, s.min0, s.max0, s.min1, s.max1);
    make_module("s1");
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        parse(std::string("&mm.in_field => ") + s.name + ";");
        EXPECT_DOUBLE_EQ(out("min", 0), s.min0);
        EXPECT_DOUBLE_EQ(out("max", 0), s.max0);
        EXPECT_DOUBLE_EQ(out("min", 1), s.min1);
        EXPECT_DOUBLE_EQ(out("max", 1), s.max1);
        // One for each component, from nnode_data = 2 in step().
        EXPECT_EQ(fp().get<int>("ncomp", 0), 2);
    }
    // The received values change under a step already shown: the outputs follow them.
    parse("s3.node_data[1].max = 9;");
    // in_field still refers to s3, the last step of the loop, so its maximum goes from 0.5 to 9
    // without a new link.
    EXPECT_DOUBLE_EQ(out("max", 1), 9);
}

TEST_F(FeMinMax, UserValuesHoldOverTheReceivedSteps) {
    step("s1", 0, 10, -5, 5);
    step("s2", 2, 3, -50, 70);
    make_module("s1");
    // One minimum for every component.
    parse("fp { all_min_value = -100; all_min_flag = 1; };");
    EXPECT_DOUBLE_EQ(out("min", 0), -100);
    EXPECT_DOUBLE_EQ(out("min", 1), -100);
    // Only the minimum flag is set, so the maximum is still the one of s1.
    EXPECT_DOUBLE_EQ(out("max", 1), 5);
    parse("&mm.in_field => s2;");
    EXPECT_DOUBLE_EQ(out("min", 0), -100);
    EXPECT_DOUBLE_EQ(out("max", 0), 3);
    parse("fp.all_min_value = -7;");  // a linked output follows later changes of its source
    EXPECT_DOUBLE_EQ(out("min", 1), -7);

    // Per component: the flag of component 1 only.
    parse("mm.each = 1;");
    // all_min_flag is still 1, but with "each" 1 the minima are those of s2 again, 2 and -50.
    EXPECT_DOUBLE_EQ(out("min", 0), 2);
    EXPECT_DOUBLE_EQ(out("min", 1), -50);
    parse("fp.each_values[1] { max_value = 1000; max_flag = 1; };");
    EXPECT_DOUBLE_EQ(out("max", 1), 1000);
    EXPECT_DOUBLE_EQ(out("max", 0), 3);
    parse("&mm.in_field => s1;");
    // The value of component 1 outlasts the change of step, while component 0, without a flag,
    // goes from 3 to the 10 of s1.
    EXPECT_DOUBLE_EQ(out("max", 1), 1000);
    EXPECT_DOUBLE_EQ(out("max", 0), 10);
    // With "each" 1 an all-component change links nothing.
    parse("fp.all_max_flag = 1; fp.all_max_value = 4;");
    EXPECT_DOUBLE_EQ(out("max", 0), 10);
    // Back to all components: the user's all-component values.
    parse("mm.each = 0;");
    // Both maxima are now 4, so the 1000 of component 1 no longer counts. The minimum is -7 again
    // because all_min_flag was never cleared.
    EXPECT_DOUBLE_EQ(out("max", 0), 4);
    EXPECT_DOUBLE_EQ(out("max", 1), 4);
    EXPECT_DOUBLE_EQ(out("min", 0), -7);
}

TEST_F(FeMinMax, TheRangeOfTheNodeDataType) {
    // Byte and short give their own limits. Int is expected to give the full double range, like
    // the floating types.
    struct Case {
        int type;
        double lo, hi;
    } const cases[] = {{DTYPE_BYTE, 0, 255},
                       {DTYPE_SHORT, -32768, 32767},
                       {DTYPE_INT, -DBL_MAX, DBL_MAX},
                       {DTYPE_FLOAT, -DBL_MAX, DBL_MAX},
                       {DTYPE_DOUBLE, -DBL_MAX, DBL_MAX}};
    step("s1", 0, 10, -5, 5);
    make_module("s1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(FLDset_node_data_type(OMfind_str_subobj(OMinst_obj, "s1", 0), 0, c.type), 1);
        // The type was changed by a direct call and not by parsed text, so the queued
        // notifications are run before fp is read.
        OMrun_pending_notifies();
        // The fallback 1 equals none of the expected limits, so a missing value fails.
        EXPECT_DOUBLE_EQ(fp().get<double>("data_type_min", 1), c.lo);
        EXPECT_DOUBLE_EQ(fp().get<double>("data_type_max", 1), c.hi);
    }
}

TEST_F(FeMinMax, InfoFileMarksTheComponentsItGivesValuesFor) {
    // veclen is 3 but max_val holds two values and no minimum is given, so components 0 and 1 get
    // a maximum flag, component 2 gets none, and no minimum flag is set.
    parse("Keltrova.FEKTfield_params fp;\n"
          "Keltrova.FEKTinfo_params info { set_max_flag = 1; veclen = 3; max_val = {9, 8}; };\n"
          "Keltrova.FEKTinfo_minmax im { ncomp = 3; &info_params => <-.info; &field_params => <-.fp; };");
    parse("im.set_minmax_flag = 1;");
    const kt::om::Params im(OMfind_str_subobj(OMinst_obj, "im", 0));
    EXPECT_EQ(fp().array_size("each_values"), 3);
    const int expected[] = {1, 1, 0};
    for (int i = 0; i < 3; ++i) {
        int flag = -1;
        OMget_int_val(OMfind_str_subobj(OMinst_obj, ("fp.each_values[" + std::to_string(i) + "].max_flag").c_str(), 0), &flag);
        EXPECT_EQ(flag, expected[i]) << i;
        OMget_int_val(OMfind_str_subobj(OMinst_obj, ("fp.each_values[" + std::to_string(i) + "].min_flag").c_str(), 0), &flag);
        EXPECT_EQ(flag, 0) << i;
    }
    EXPECT_EQ(im.get<int>("each", 0), 1);
    EXPECT_EQ(im.get<int>("set_info_minmax", 0), 1);
    // The trigger is back at 0 after the update, and the fallback -1 keeps a missing member from
    // passing.
    EXPECT_EQ(im.get<int>("set_minmax_flag", -1), 0);
}

}  // namespace
