// The axis module through its object definition: tick counts from a step or from user labels,
// the label texts and positions, minor ticks, the title, and values that cannot make an axis.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/om/params.h"
#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

std::vector<std::string> axis_labels_of(OMobj_id axis) {
    const kt::om::Params p(axis);
    std::vector<std::string> out;
    for (int64_t i = 0; i < p.array_size("labels"); ++i)
        out.push_back(p.get_string("labels", i).value_or("?"));
    return out;
}

std::vector<float> axis_floats(OMobj_id axis, const char* name) {
    const ArrBlock<const float> a = kt::om::Params(axis).get_array<float>(name);
    return std::vector<float>(a.begin(), a.end());
}

// The x of every tick segment of a "Line" field (its first node), and the checks every axis
// geometry passes: 3-D, one set of segments with two nodes of their own each.
std::vector<float> axis_segment_xs(OMobj_id field) {
    std::vector<float> xs;
    const std::vector<std::string> sets = set_names(field);
    if (sets.empty()) return xs;
    EXPECT_EQ(sets, std::vector<std::string>{"Line"});
    int nspace = 0;
    EXPECT_EQ(FLDget_nspace(field, &nspace), 1);
    EXPECT_EQ(nspace, 3);
    const std::vector<int64_t> c = connect_of(cell_set(field, 0));
    const std::vector<float> xyz = coords_of(field);
    EXPECT_EQ(static_cast<int64_t>(c.size()), nnodes_of(field));
    for (size_t s = 0; s < c.size() / 2; ++s) {
        EXPECT_EQ(c[2 * s], static_cast<int64_t>(2 * s));
        EXPECT_EQ(c[2 * s + 1], static_cast<int64_t>(2 * s + 1));
        xs.push_back(xyz[static_cast<size_t>(3 * c[2 * s])]);
    }
    return xs;
}

class Axis : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_frame.v"}));
    }
    void build(const std::string& params) {
        ASSERT_TRUE(parse("Keltrova.DVaxis a { " + params + " };"));
        axis = obj("a");
        out = obj("a.out");
        out_minor = obj("a.out_minor");
    }
    int ntick() { return kt::om::Params(axis).get("ntick", -1); }
    OMobj_id axis = OMnull_obj, out = OMnull_obj, out_minor = OMnull_obj;
};

TEST_F(Axis, TicksFromAStep) {
    struct Case {
        const char* what;
        std::string params;
        std::vector<std::string> labels;
        std::vector<float> xs;  // the axis line's start, then two segments per tick
    } cases[] = {
        {"upward from the start",
         "limits = {0, 10}; reference = 0; tick_step = 2; ndig = 2;",
         {"0.00", "2.00", "4.00", "6.00", "8.00", "10.00"},
         {0, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10}},
        // Both ways from the middle: the reference has a tick and a label in both sets.
        {"both ways",
         "limits = {-10, 10}; reference = 0; tick_step = 5; ndig = 1;",
         {"0.0", "5.0", "10.0", "0.0", "-5.0", "-10.0"},
         {-10, 0, 0, 5, 5, 10, 10, 0, 0, -5, -5, -10, -10}},
        {"no step", "limits = {0, 10}; tick_step = 0;", {}, {0}},
        // One tick above the reference is none at all.
        {"one tick above",
         "limits = {0, 10}; reference = 9; tick_step = 2; ndig = 0;",
         {"9", "7", "5", "3", "1"},
         {0, 9, 9, 7, 7, 5, 5, 3, 3, 1, 1}},
        {"a step against the axis", "limits = {0, 10}; tick_step = -2;", {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_frame.v"}));
        kt_test::Capture cap;
        build(c.params + " y_anno = -0.5; z_anno = 0.25;");
        EXPECT_EQ(reported(cap), "");
        EXPECT_EQ(ntick(), static_cast<int>(c.labels.size()));
        EXPECT_EQ(axis_labels_of(axis), c.labels);
        EXPECT_EQ(axis_segment_xs(out), c.xs);
        const std::vector<float> xyz = axis_floats(axis, "xyz");
        ASSERT_EQ(xyz.size(), 3 * c.labels.size());
        for (size_t m = 0; m < c.labels.size(); ++m) {
            EXPECT_FLOAT_EQ(xyz[3 * m], std::stof(c.labels[m]));
            EXPECT_FLOAT_EQ(xyz[3 * m + 1], -0.5f);
            EXPECT_FLOAT_EQ(xyz[3 * m + 2], 0.25f);
        }
        // The title sits over the middle, three times as far out as the labels.
        const std::vector<float> title = axis_floats(axis, "name_xyz");
        const std::vector<float> limits = axis_floats(axis, "limits");
        EXPECT_EQ(title, (std::vector<float>{(limits[0] + limits[1]) * 0.5f, -1.5f, 0.75f}));
        EXPECT_EQ(nnodes_of(out_minor), 0);
    }
}

TEST_F(Axis, TickShapes) {
    build(
        "limits = {0, 4}; tick_step = 4; tick_y_below = 0.5; tick_y_above = 0.25; "
        "tick_z_below = 0.125; tick_z_above = 2;");
    // The axis line, then per tick: across in y, then across in z.
    const std::vector<float> xyz = coords_of(out);
    ASSERT_EQ(xyz.size(), 3u * 10u);
    const std::vector<float> want = {0, 0,     0,       4, 0,     0,   // the axis
                                     0, -0.5f, 0,       0, 0.25f, 0,   // tick at 0, y
                                     0, 0,     -0.125f, 0, 0,     2,   // tick at 0, z
                                     4, -0.5f, 0,       4, 0.25f, 0,   // tick at 4, y
                                     4, 0,     -0.125f, 4, 0,     2};  // tick at 4, z
    EXPECT_EQ(xyz, want);
}

TEST_F(Axis, TicksFromUserLabels) {
    build(
        "limits = {0, 3}; reference = 0; tick_step = 0.7; "
        "axis_labels = {\"none\", \"low\", \"mid\", \"high\"};");
    EXPECT_EQ(ntick(), 4);
    EXPECT_EQ(axis_labels_of(axis), (std::vector<std::string>{"none", "low", "mid", "high"}));
    EXPECT_EQ(axis_segment_xs(out), (std::vector<float>{0, 0, 0, 1, 1, 2, 2, 3, 3}));

    // One label: one tick, at the reference, and no minor ticks.
    ASSERT_TRUE(parse("a { axis_labels = {\"only\"}; reference = 2; minor_ticks = 3; };"));
    EXPECT_EQ(ntick(), 1);
    EXPECT_EQ(axis_labels_of(axis), std::vector<std::string>{"only"});
    EXPECT_EQ(axis_segment_xs(out), (std::vector<float>{0, 2, 2}));
    EXPECT_EQ(nnodes_of(out_minor), 0);
}

TEST_F(Axis, MinorTicksBetweenMajorOnes) {
    build(
        "limits = {0, 2}; reference = 0; tick_step = 1; minor_ticks = 4; minor_scale = 0.5; "
        "tick_y_below = 0.2; tick_y_above = 0.4;");
    EXPECT_EQ(ntick(), 3);
    // Four between each pair of neighbours, none after the last.
    std::vector<float> want;
    for (float x : {0.2f, 0.4f, 0.6f, 0.8f, 1.2f, 1.4f, 1.6f, 1.8f})
        want.insert(want.end(), {x, x});
    const std::vector<float> xs = axis_segment_xs(out_minor);
    ASSERT_EQ(xs.size(), want.size());
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], want[i], 1e-6) << i;
    const std::vector<float> xyz = coords_of(out_minor);
    EXPECT_FLOAT_EQ(xyz[1], -0.1f);  // half the major tick's length
    EXPECT_FLOAT_EQ(xyz[4], 0.2f);

    // Without minor ticks nothing of the last ones stays.
    ASSERT_TRUE(parse("a.minor_ticks = 0;"));
    EXPECT_EQ(nnodes_of(out_minor), 0);
    EXPECT_TRUE(set_names(out_minor).empty());
}

TEST_F(Axis, TitleAndItsFallback) {
    build("axis_name = \"depth\";");
    EXPECT_EQ(kt::om::Params(axis).get_string("name"), "depth");
    ASSERT_TRUE(kt::om::Params(axis).unset("axis_name"));
    EXPECT_EQ(kt::om::Params(axis).get_string("name"), " ");
}

// The texts the object definition draws: the tick labels at their positions, and the title.
TEST_F(Axis, LabelsAndTitleAsTextFields) {
    build("limits = {0, 1}; tick_step = 0.5; axis_name = \"t\";");
    ASSERT_EQ(ntick(), 3);
    const OMobj_id text = obj("a.tick_text");
    EXPECT_EQ(nnodes_of(text), 3);
    EXPECT_EQ(coords_of(text), axis_floats(axis, "xyz"));
    EXPECT_EQ(kt::om::Params(text).get_string("text_values", 2), "1.00");
    const OMobj_id title = obj("a.title");
    EXPECT_EQ(coords_of(title), axis_floats(axis, "name_xyz"));
    EXPECT_EQ(kt::om::Params(title).get_string("text_values", 0), "t");
}

// Values that cannot make an axis are told once and leave no axis of earlier values behind.
TEST_F(Axis, RefusedValuesLeaveNoAxis) {
    struct Case {
        const char* what;
        std::string change;  // V text applied to the object, or "-name" to unset a value
        const char* message;
    } cases[] = {
        {"no limits", "-limits", "axis: cannot get axis limits\n"},
        {"no reference", "-reference", "axis: cannot get axis reference\n"},
        {"no minor scale", "-minor_scale", "axis: cannot get axis minor_scale\n"},
        {"negative minor ticks", "minor_ticks = -1;",
         "axis: minor_ticks -1 is negative, no axis created\n"},
        {"negative digits", "ndig = -1;",
         "axis: ndig -1 is out of range (0 to 64), no axis created\n"},
        {"a step far too small", "tick_step = 1e-9;",
         "axis: tick_step 1e-09 gives more than 1000000 ticks on the axis, no axis created\n"},
        {"minor ticks far too many", "minor_ticks = 100000000;",
         "axis: minor_ticks 100000000 gives more than 10000000 minor ticks, no axis created\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_frame.v"}));
        build("limits = {0, 1}; tick_step = 0.25; minor_ticks = 1;");
        ASSERT_EQ(ntick(), 5);
        ASSERT_GT(nnodes_of(out_minor), 0);
        kt_test::Capture cap;
        if (c.change[0] == '-')
            ASSERT_TRUE(kt::om::Params(axis).unset(c.change.c_str() + 1));
        else
            ASSERT_TRUE(parse("a { " + c.change + " };"));
        EXPECT_EQ(reported(cap), c.message);
        EXPECT_EQ(ntick(), 0);
        EXPECT_TRUE(axis_labels_of(axis).empty());
        for (OMobj_id f : {out, out_minor}) {
            EXPECT_EQ(nnodes_of(f), 0);
            EXPECT_TRUE(set_names(f).empty());
        }
    }
}

}  // namespace
