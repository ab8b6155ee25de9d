// Axes with an origin: tick counts and label texts and positions for the runs up and down from
// the reference, user labels, minor ticks, the growth of the line lists, and values that no axis
// can be drawn from, refused in one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/dv/axis.h"
#include "src/dv/dv_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using Texts = std::vector<std::string>;

// Fixture that starts every test from a reset object manager with the methods registered and the
// axis definitions loaded. Tests make an axis from V text and read its outputs back through the
// static helpers, which take the object's id, so one test can hold several axes.
class Axis : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        // A fatal assertion in SetUp keeps the test body from running, so no test goes on with
        // methods or definitions that failed to load.
        ASSERT_EQ(KTdv_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "gd_palette.v", "templ.v", "templ_scene.v", "xform_axes_labels.v"}));
    }
    void TearDown() override { OMtest_reset(); }

    // An axis with the given values, run as a user's change runs it.
    static OMobj_id axis(const std::string& values) {
        // The counter lives as long as the process and OMtest_reset does not touch it, so names
        // stay distinct within a loop of cases and across tests. The number therefore depends on
        // which tests ran before; use the returned id, not a literal name.
        static int n = 0;
        const std::string name = "axis" + std::to_string(n++);
        // This has to be EXPECT: the ASSERT macros return without a value and do not compile in a
        // function that returns an id.
        EXPECT_EQ(OMparse_buffer(OMinst_obj, ("Keltrova.KTDVaxis " + name + " { " + values + " };").c_str(), 0), 1);
        OMrun_pending_notifies();
        return OMfind_str_subobj(OMinst_obj, name.c_str(), 0);
    }
    static Texts labels(OMobj_id a) { return kt::om::Params(a).get_strings("labels"); }
    static std::vector<float> xs(OMobj_id a) {
        // Takes the x of each triple. The i + 2 bound drops an incomplete last triple, and an
        // array that is not there gives an empty list, which is what the case without ticks
        // expects.
        const ArrBlock<const float> xyz = kt::om::Params(a).get_array<float>("xyz");
        std::vector<float> out;
        for (int64_t i = 0; xyz && i + 2 < xyz.size(); i += 3) out.push_back(xyz.get()[i]);
        return out;
    }
    static int64_t nodes(OMobj_id a, const char* field) {
        // Stays -1 when the count cannot be read, so a missing field is told apart from one with 0
        // nodes.
        int64_t n = -1;
        FLDget_nnodes(OMfind_str_subobj(a, field, 0), &n);
        return n;
    }
    static int64_t lines(OMobj_id a, const char* field) {
        OMobj_id set = OMnull_obj;
        // Unlike nodes(), a field without a first cell set counts as 0 lines here.
        int64_t n = 0;
        if (FLDget_cell_set(OMfind_str_subobj(a, field, 0), 0, &set) == 1) FLDget_ncells(set, &n);
        return n;
    }
};

TEST_F(Axis, TicksAndLabelsOfTheRunsUpAndDown) {
    const struct {
        const char* name;
        const char* values;
        // Counts the ticks of both runs, so the reference counts twice when there are two: -10 to
        // 10 by 5 from 0 gives 0, 5, 10 and 0, -5, -10, six ticks. A reference at either end of
        // the limits leaves a single run and no repeat.
        int ntick;
        Texts labels;
        // Parallel to labels: entry i is the x at which label i stands, upward run first.
        std::vector<float> at;
    } cases[] = {
        {"from the lower end", "limits = {0, 10}; reference = 0; tick_step = 2; origin_point = 0;",
         6, {"0.00", "2.00", "4.00", "6.00", "8.00", "10.00"}, {0, 2, 4, 6, 8, 10}},
        {"the origin reads 0", "limits = {0, 10}; reference = 0; tick_step = 2; origin_point = 1;",
         6, {"0", "2.00", "4.00", "6.00", "8.00", "10.00"}, {0, 2, 4, 6, 8, 10}},
        // Both runs make the reference tick; its label is the upward run's alone, so that no
        // second text is drawn over it.
        {"both ways from the origin",
         "limits = {-10, 10}; reference = 0; tick_step = 5; origin_point = 1;", 6,
         {"0", "5.00", "10.00", "", "-5.00", "-10.00"}, {0, 5, 10, 0, -5, -10}},
        {"both ways without the origin's label",
         "limits = {-10, 10}; reference = 0; tick_step = 5; origin_point = 0;", 6,
         {"0.00", "5.00", "10.00", "", "-5.00", "-10.00"}, {0, 5, 10, 0, -5, -10}},
        {"no decimals", "limits = {0, 3}; reference = 1; tick_step = 1; ndig = 0;", 5,
         {"1", "2", "3", "", "0"}, {1, 2, 3, 1, 0}},
        {"only down from the reference", "limits = {0, 3}; reference = 3; tick_step = 1; ndig = 0;",
         4, {"3", "2", "1", "0"}, {3, 2, 1, 0}},
        {"no step", "limits = {0, 10}; tick_step = 0;", 0, {}, {}},
        {"user labels", "limits = {0, 4}; reference = 0; axis_labels = {\"a\", \"b\", \"c\", \"d\", \"e\"};",
         5, {"a", "b", "c", "d", "e"}, {0, 1, 2, 3, 4}},
        {"one user label", "limits = {2, 4}; reference = 3; axis_labels = {\"only\"};", 1, {"only"},
         {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture capture;
        const OMobj_id a = axis(c.values);
        // Holds for the zero step too: it gives no ticks but is not reported as an error.
        EXPECT_EQ(capture.count(), 0u) << capture.text();
        EXPECT_EQ(kt::om::Params(a).get("ntick", -1), c.ntick);
        EXPECT_EQ(labels(a), c.labels);
        // Exact comparison works because these positions are small whole numbers, which float
        // holds exactly.
        EXPECT_EQ(xs(a), c.at);
        // The axis line and two marks per tick.
        EXPECT_EQ(lines(a, "out"), 1 + 2 * c.ntick);
        // Segments share no nodes: two for the axis line and two for each of a tick's two marks.
        // Six ticks make 13 lines and 26 nodes.
        EXPECT_EQ(nodes(a, "out"), 2 + 4 * c.ntick);
    }
}

// Axes through an origin lie along their own coordinates and are only moved across to it: each
// labels the coordinates it spans, its ticks counted from the origin's, not distances from it.
TEST_F(Axis, AxesAtAnOriginLabelTheirCoordinates) {
    // The sides are 2, 2 and 1, so the step is 2 / 5 = 0.4. On x the run up from 2 ends at 3.2,
    // since 3.6 passes 3.5, and the run down ends at 1.6. On y and z the origin is at the lower
    // end, so there is no downward run.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "Keltrova.KTaxes_at_origin axes { origin = {2, 3, -1}; "
                             "lo = {1.5, 3, -1}; hi = {3.5, 5, 0}; };",
                             0),
              1);
    OMrun_pending_notifies();
    // A step of 0.4, a fifth of the longest side.
    const struct {
        const char* axis;
        const char* line;
        Texts labels;
        std::vector<float> at;
        // Zero along the axis itself, whose ticks already carry real coordinates; a shift there
        // would count the origin twice. The other two entries are the origin's.
        std::vector<float> xlate;
    } cases[] = {
        {"axes.x_axis", "axes.x_line", {"2.00", "2.40", "2.80", "3.20", "", "1.60"},
         {2, 2.4f, 2.8f, 3.2f, 2, 1.6f}, {0, 3, -1}},
        {"axes.y_axis", "axes.y_line", {"3.00", "3.40", "3.80", "4.20", "4.60", "5.00"},
         {3, 3.4f, 3.8f, 4.2f, 4.6f, 5}, {2, 0, -1}},
        {"axes.z_axis", "axes.z_line", {"-1.00", "-0.60", "-0.20"}, {-1, -0.6f, -0.2f}, {2, 3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.axis);
        const OMobj_id a = OMfind_str_subobj(OMinst_obj, c.axis, 0);
        EXPECT_EQ(labels(a), c.labels);
        const std::vector<float> at = xs(a);
        // Must be fatal, because the loop below indexes c.at by the size of at.
        ASSERT_EQ(at.size(), c.at.size());
        for (size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(at[i], c.at[i], 1e-5) << i;
        const ArrBlock<const float> xlate = kt::om::Params(OMfind_str_subobj(
            OMinst_obj, (std::string(c.line) + ".xform").c_str(), 0)).get_array<float>("xlate");
        ASSERT_EQ(xlate.size(), 3);
        EXPECT_EQ(std::vector<float>(xlate.get(), xlate.get() + 3), c.xlate);
    }
}

TEST_F(Axis, TheTitleSitsMidwayBeyondTheLabels) {
    const OMobj_id a = axis("limits = {2, 6}; y_anno = -0.1; z_anno = 0.5; axis_name = \"depth\";");
    const kt::om::Params p(a);
    EXPECT_EQ(p.get_string("name").value_or(""), "depth");
    const ArrBlock<const float> at = p.get_array<float>("name_xyz");
    ASSERT_TRUE(at);
    // Midway between the limits: (2 + 6) / 2 = 4. The y and z below are three times y_anno and
    // z_anno: 3 * -0.1 = -0.3 and 3 * 0.5 = 1.5.
    EXPECT_FLOAT_EQ(at.get()[0], 4);
    EXPECT_FLOAT_EQ(at.get()[1], -0.3f);
    EXPECT_FLOAT_EQ(at.get()[2], 1.5f);
}

TEST_F(Axis, MinorTicksFillEachGapOfARun) {
    const OMobj_id a =
        axis("limits = {-2, 2}; reference = 0; tick_step = 1; minor_ticks = 4; minor_scale = 0.5;");
    // Runs 0, 1, 2 and 0, -1, -2: two gaps each, four minor ticks per gap, two marks per tick.
    EXPECT_EQ(lines(a, "out_minor"), 2 * 2 * 4 * 2);
    ArrBlock<const float> xyz;
    int64_t size = 0;
    // The cast only fits the block of const floats to the function's parameter; the test does not
    // write to the coordinates.
    ASSERT_EQ(FLDget_coord(OMfind_str_subobj(a, "out_minor", 0), const_cast<float**>(xyz.out()), &size,
                           OM_GET_ARRAY_RD),
              1);
    // The first marks (a y and a z mark, two points each) are at 0.2, the next at 0.4, and the marks
    // are half as long as the major ones.
    EXPECT_NEAR(xyz.get()[0], 0.2f, 1e-6);
    EXPECT_NEAR(xyz.get()[1], -0.01f, 1e-6);
    // Four minor ticks cut a gap of 1 into five parts of 0.2. Index 12 skips the first tick's four
    // points of three coordinates and lands on the x of the second.
    EXPECT_NEAR(xyz.get()[12], 0.4f, 1e-6);
    const OMobj_id none = axis("limits = {0, 2}; tick_step = 1; minor_ticks = 0;");
    EXPECT_EQ(nodes(none, "out_minor"), 0);
}

TEST(AxisLines, TheListsGrowInStepsOfAThousandPoints) {
    KTaxis_line_list list;
    ASSERT_TRUE(KTaxis_line_list_init(&list, 3));
    EXPECT_EQ(list.capacity, 1000);
    // (segments added, room after the call)
    const struct {
        // The first two steps make 499 segments, 998 points, which fit in 1000. One more makes
        // exactly 1000 points, and the room already grows to 2000. The last step brings 4000
        // points and the room goes to 6000, so it is not simply the next thousand above the total.
        int n;
        int64_t capacity;
    } steps[] = {{1, 1000}, {498, 1000}, {1, 2000}, {1500, 6000}};
    std::vector<float> from, to;
    int64_t total = 0;
    for (const auto& s : steps) {
        // Starts are all 1 and ends all 2, so a stored point shows which of the two lists it came
        // from.
        from.assign(3 * size_t(s.n), 1.0f);
        to.assign(3 * size_t(s.n), 2.0f);
        ASSERT_EQ(KTaxis_add_lines(&list, s.n, 3, from.data(), to.data()), 1);
        total += s.n;
        EXPECT_EQ(list.capacity, s.capacity) << s.n;
        EXPECT_EQ(list.nlines, total);
        EXPECT_EQ(list.npoints, 2 * total);
    }
    // Segment i of the last call joins its start to its end.
    const int64_t first = list.npoints - 2 * 1500;
    // A call stores its starts first and then its ends. Here first is 4000 - 3000 = 1000, so the
    // last segment, i = 1499, joins point 2499 to point 3999.
    EXPECT_EQ(list.connect.get()[2 * (list.nlines - 1)], first + 1499);
    EXPECT_EQ(list.connect.get()[2 * (list.nlines - 1) + 1], first + 1500 + 1499);
    // Point 2500 is the first end of that call, right after its 1500 starts.
    EXPECT_EQ(list.points.get()[3 * (first + 1500)], 2.0f);
}

TEST_F(Axis, ManyTicksGrowTheLists) {
    // Gives 1000 ticks, within the limit of 10000, and 4002 nodes, well past the first 1000 points
    // of room.
    const OMobj_id a = axis("limits = {0, 999}; tick_step = 1; ndig = 0;");
    EXPECT_EQ(kt::om::Params(a).get("ntick", -1), 1000);
    EXPECT_EQ(nodes(a, "out"), 2 + 4 * 1000);
    EXPECT_EQ(labels(a).back(), "999");
}

TEST_F(Axis, ValuesNoAxisCanBeDrawnFromAreRefusedInOneLine) {
    const struct {
        const char* name;
        // The product 1e300 * 1e300 overflows a double to infinity and sqrt(-1.0) is not a number,
        // so these two cases cover values that are not finite.
        const char* values;
        const char* says;
    } cases[] = {
        {"decimals without end", "ndig = 100000;", "ndig"},
        {"negative decimals", "ndig = -1;", "ndig"},
        {"ticks without end", "limits = {0, 10}; tick_step = 1e-30;", "more than 10000 ticks"},
        {"ticks far beyond the limits", "limits = {0, 1e30}; tick_step = 1;", "more than 10000 ticks"},
        {"minor ticks without end", "minor_ticks = 100000000;", "minor_ticks"},
        {"a step that is no number", "tick_step => 1e300 * 1e300;", "tick_step"},
        {"a reference that is no number", "reference => sqrt(-1.0);", "reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture capture;
        const OMobj_id a = axis(c.values);
        const auto lines_said = kt_test::report_lines(capture.records());
        ASSERT_EQ(lines_said.size(), 1u) << capture.text();
        // rfind with position 0 can match only at the start, so this checks the prefix.
        EXPECT_EQ(lines_said[0].rfind("axis: ", 0), 0u) << lines_said[0];
        EXPECT_NE(lines_said[0].find(c.says), std::string::npos) << lines_said[0];
        EXPECT_EQ(kt::om::Params(a).get("ntick", -1), 0);
        // A refused axis loses even its line. A zero step, by contrast, still leaves the two nodes
        // of the axis line.
        EXPECT_EQ(nodes(a, "out"), 0);
    }
}

TEST_F(Axis, AMissingValueIsNamed) {
    OMparse_buffer(OMinst_obj, "Keltrova.KTDVaxis a { -origin_point; };", 0);
    // Opened after the parse, so the report checked below comes from the direct call to the update
    // method.
    kt_test::Capture capture;
    EXPECT_EQ(KTDVaxis_update(OMfind_str_subobj(OMinst_obj, "a", 0), 2, 0), 0);
    EXPECT_EQ(kt_test::report_lines(capture.records()), Texts{"axis: cannot get origin point"});
}

}  // namespace

namespace {

TEST_F(Axis, ValuesBecomeTextsWithTheirDecimalsWithinBounds) {
    const struct {
        const char* name;
        int decimals;
        Texts want;
        // A refused number of decimals gives one message and no texts at all, not a text for some
        // of the values.
        size_t messages;
    } cases[] = {
        {"two decimals", 2, {"0.50", "-1.25", "1000.00"}, 0},
        {"none", 0, {"0", "-1", "1000"}, 0},
        {"more than a number has", 100000, {}, 1},
        {"negative", -3, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A minus sign cannot stand in a V name, so the negative case is named t0, the same as the
        // case without decimals.
        const std::string name = std::string("t") + std::to_string(c.decimals < 0 ? 0 : c.decimals);
        // Opened before the parse, so a message counts whether it comes while parsing or when the
        // pending notifies run.
        kt_test::Capture capture;
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 ("Keltrova.KTvalue_texts " + name +
                                  " { values = {0.5, -1.25, 1000}; decimals = " +
                                  std::to_string(c.decimals) + "; };")
                                     .c_str(),
                                 0),
                  1);
        OMrun_pending_notifies();
        const OMobj_id t = OMfind_str_subobj(OMinst_obj, name.c_str(), 0);
        EXPECT_EQ(kt::om::Params(t).get_strings("texts"), c.want);
        EXPECT_EQ(capture.count(), c.messages) << capture.text();
    }
}

}  // namespace
