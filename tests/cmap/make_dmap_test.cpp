// The datamap builder: a datamap taken from an input object into a map field, edits of the map
// field carried back into the datamap, rebuilds, colour models and write-back.
#include <climits>

#include "platform/base/color.h"
#include "platform/om/omx.h"
#include "src/cmap/cmap_classes.h"
#include "tests/cmap/cmap_test_util.h"

namespace {

using kt_cmap_test::CmapTest;
using kt_cmap_test::num;

struct Range {
    double min, max;
    double start[4], end[4];  // v1..v4 of the two control points
};

// V text of a datamap over dataMin..dataMax with the ranges given, each with two control points
// of its own, the ranges the array "DataRange" that "ranges" names.
std::string datamap_text(const char* name, double lo, double hi, const std::vector<Range>& ranges, bool hsv = false) {
    std::string t = std::string("DMAP.Datamap ") + name + " { dataMin = " + num(lo) + "; dataMax = " + num(hi) + ";\n";
    if (hsv)
        t += "currentColorModel = 1; colorModel { model = \"HSV\"; convertToRGB = \"convertHSVtoRGB\"; "
             "convertFromRGB = \"convertRGBtoHSV\"; };\n";
    t += "DMAP.DatamapValue DatamapValue[" + std::to_string(2 * ranges.size()) + "];\n";
    t += "DMAP.DataRange DataRange[" + std::to_string(ranges.size()) + "];\n";
    for (size_t i = 0; i < ranges.size(); ++i) {
        const Range& r = ranges[i];
        for (int e = 0; e < 2; ++e) {
            const double* v = e ? r.end : r.start;
            t += "DatamapValue[" + std::to_string(2 * i + e) + "] { v1 = " + num(v[0]) + "; v2 = " + num(v[1]) +
                 "; v3 = " + num(v[2]) + "; v4 = " + num(v[3]) + "; };\n";
        }
        t += "DataRange[" + std::to_string(i) + "] { DataMinValue = " + num(r.min) + "; DataMaxValue = " + num(r.max) +
             "; controlPoints => {<-.<-.DatamapValue[" + std::to_string(2 * i) + "], <-.<-.DatamapValue[" +
             std::to_string(2 * i + 1) + "]}; };\n";
    }
    return t + "ranges => DataRange;\n};\n";
}

// Red to green, green to half-transparent blue, then (after an alpha jump) faint white to white.
const std::vector<Range> kThree = {
    {10, 100, {1, 1, 0, 0}, {1, 0, 1, 0}},
    {100, 200, {1, 0, 1, 0}, {0.5, 0, 0, 1}},
    {200, 265, {0.25, 1, 1, 1}, {1, 1, 1, 1}},
};

class MakeDmapTest : public CmapTest {
  protected:
    // The input object "gobj" with the datamap "m", and the builder "b" that starts from it.
    void build(const std::vector<Range>& ranges, bool hsv = false, const std::string& settings = "") {
        ASSERT_TRUE(parse(datamap_text("m", 10, 265, ranges, hsv)));
        ASSERT_TRUE(parse("group gobj { group &dmap => <-.m; };"));
        ASSERT_TRUE(parse("CMAP_EDTR.modMakeDmap b { " + settings + " &obj_in => gobj; set = 1; };"));
    }
    std::vector<double> xy() { return array("b.map_field.coordinates.values"); }
    std::vector<double> rgb() { return array("b.map_field.node_data[0].values"); }
    std::string out(int range, const std::string& what) { return "b.dmap_out.DataRange[" + std::to_string(range) + "]." + what; }
    double point(int index, const char* v) { return real("b.dmap_out.DatamapValue[" + std::to_string(index) + "]." + v); }
    static double real_of(OMobj_id p, const char* v) {
        double d = -1;
        return OMget_real_val(OMfind_str_subobj(p, v, 0), &d) == 1 ? d : -12345.0;
    }
    const DmapEntry* colour(const char* dmap, float v) {
        Dmap* d = DmapOf(obj(dmap));
        return d ? d->lookupEntry(v) : nullptr;
    }
};

TEST_F(MakeDmapTest, InputDatamapBecomesTheMapFieldWithARangeAtEachAlphaJump) {
    build(kThree);
    EXPECT_EQ(integer("b.done"), 1);
    EXPECT_EQ(integer("b.dmap_out.numRanges"), 4);
    EXPECT_EQ(integer("b.map_field.nnodes"), 5);
    EXPECT_EQ(point_cells("b.map_field"), (std::vector<double>{0, 1, 2, 3, 4})) << "every node can be picked";
    EXPECT_EQ(real("b.delta"), 1.0);
    EXPECT_EQ(xy(), (std::vector<double>{0, 1, 90, 1, 190, 0.5, 190, 0.25, 255, 1}));
    EXPECT_EQ(rgb(), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}));
    // The inserted range has no width and runs from the end of one range to the start of the next.
    EXPECT_EQ(real(out(2, "minimum")), 200.0);
    EXPECT_EQ(real(out(2, "maximum")), 200.0);
    EXPECT_EQ(point(4, "v1"), 0.5);
    EXPECT_EQ(point(5, "v1"), 0.25);
    // The first control point is in the members.
    EXPECT_EQ(real("b.a"), 1.0);
    EXPECT_EQ(real("b.v2"), 1.0);
    EXPECT_EQ(real("b.v3"), 0.0);
    // Both datamaps colour values alike.
    for (float v : {10.0f, 55.0f, 150.0f, 230.0f, 265.0f}) {
        ASSERT_NE(colour("b.dmap_out", v), nullptr);
        EXPECT_EQ(colour("b.dmap_out", v)->packA, colour("m", v)->packA) << v;
    }
}

TEST_F(MakeDmapTest, ContiguousAlphasGiveNoExtraRange) {
    std::vector<Range> ranges = kThree;
    ranges[2].start[0] = 0.5;
    build(ranges);
    EXPECT_EQ(integer("b.dmap_out.numRanges"), 3);
    EXPECT_EQ(integer("b.map_field.nnodes"), 4);
    EXPECT_EQ(point_cells("b.map_field"), (std::vector<double>{0, 1, 2, 3}));
}

TEST_F(MakeDmapTest, HueSaturationValueDatamapsGiveRgbNodes) {
    build({{10, 265, {1, 2.0 / 3, 1, 1}, {1, 0, 1, 0.5}}}, true);
    const std::vector<double> c = rgb();
    ASSERT_EQ(c.size(), 6u);
    EXPECT_NEAR(c[0], 0.0, 1e-6);
    EXPECT_NEAR(c[2], 1.0, 1e-6);  // blue
    EXPECT_NEAR(c[3], 0.5, 1e-6);  // half red
    EXPECT_NEAR(real("b.v2"), 2.0 / 3, 1e-6) << "the members keep the datamap's own components";
}

TEST_F(MakeDmapTest, KeepPathOnlyClearsTheAlphaSelection) {
    build(kThree);
    ASSERT_TRUE(parse("b.dmap_out.DataRange[1].selectAlphaRange = 1; b.delta = 7.0; m.dataMax = 1000.0;"));
    ASSERT_TRUE(parse("b.set = 0;"));
    EXPECT_EQ(integer(out(1, "selectAlphaRange")), 0);
    EXPECT_EQ(integer("b.dmap_out.numRanges"), 4);
    EXPECT_EQ(real("b.dmap_out.dataMax"), 265.0);
    EXPECT_EQ(real("b.delta"), 7.0);
}

TEST_F(MakeDmapTest, MovingAnInnerNodeMovesTheBoundBetweenItsRanges) {
    build({{10, 100, {1, 1, 0, 0}, {1, 0, 1, 0}}, {100, 200, {1, 0, 1, 0}, {1, 0, 0, 1}}, {200, 265, {1, 0, 0, 1}, {1, 1, 1, 1}}});
    ASSERT_EQ(integer("b.dmap_out.numRanges"), 3);
    ASSERT_TRUE(parse("b { curRange = 1; a = 0.75; v2 = 0.5; v3 = 0.25; v4 = 0.125; value = 60.0; };"));
    for (int k : {1, 2}) {
        EXPECT_EQ(point(k, "v1"), 0.75) << k;
        EXPECT_EQ(point(k, "v4"), 0.125) << k;
        EXPECT_EQ(point(k, "value"), 60.0) << k;
    }
    EXPECT_EQ(real(out(0, "maximum")), 60.0);
    EXPECT_EQ(real(out(1, "minimum")), 60.0);
    EXPECT_EQ(xy()[2], 50.0);
    // The first node rewrites only its own control point.
    ASSERT_TRUE(parse("b { curRange = 0; a = 0.5; };"));
    EXPECT_EQ(point(0, "v1"), 0.5);
    EXPECT_EQ(point(1, "v1"), 0.75);
    EXPECT_EQ(real(out(0, "minimum")), 10.0);
    EXPECT_EQ(real(out(0, "maximum")), 60.0);
}

TEST_F(MakeDmapTest, DeletingAnInnerNodeMergesItsTwoRanges) {
    build({{10, 100, {1, 1, 0, 0}, {1, 0, 1, 0}}, {100, 200, {1, 0, 1, 0}, {1, 0, 0, 1}}, {200, 265, {1, 0, 0, 1}, {1, 1, 1, 1}}});
    // The point editor takes node 2 out of the map field.
    ASSERT_TRUE(parse("b { curRange = 2; map_field { nnodes = 3; coordinates { values = {0, 1, 90, 1, 255, 1}; }; "
                      "node_data[0] { values = {1, 0, 0, 0, 1, 0, 1, 1, 1}; }; }; };"));
    ASSERT_EQ(integer("b.dmap_out.numRanges"), 2);
    EXPECT_EQ(real(out(1, "minimum")), 100.0);
    EXPECT_EQ(real(out(1, "maximum")), 265.0);
    OMobj_id p = OMnull_obj;
    ASSERT_EQ(OMget_array_ref(obj(out(1, "controlPoints")), 0, &p), 1);
    EXPECT_EQ(real_of(p, "v3"), 1.0) << "the start of the old range 1: green";
    ASSERT_EQ(OMget_array_ref(obj(out(1, "controlPoints")), 1, &p), 1);
    EXPECT_EQ(real_of(p, "v2"), 1.0) << "the end of the old range 2: white";
    EXPECT_EQ(real_of(p, "v3"), 1.0);
}

TEST_F(MakeDmapTest, InsertingANodeRebuildsTheDatamap) {
    build({{10, 265, {1, 0, 0, 0}, {1, 1, 1, 1}}});
    ASSERT_TRUE(parse("b.map_field { nnodes = 3; coordinates { values = {0, 1, 100, 0.5, 255, 1}; }; "
                      "node_data[0] { values = {0, 0, 0, 1, 0, 0, 1, 1, 1}; }; };"));
    ASSERT_EQ(integer("b.dmap_out.numRanges"), 2);
    EXPECT_EQ(real(out(0, "maximum")), 110.0);
    EXPECT_EQ(real(out(1, "minimum")), 110.0);
    EXPECT_EQ(point(1, "v1"), 0.5);
    EXPECT_EQ(point(1, "v2"), 1.0);
}

TEST_F(MakeDmapTest, SwitchingToHueSaturationValueKeepsTheColours) {
    build(kThree);
    ASSERT_TRUE(parse("b.color_model = 0;"));
    // Red is hue 0, full saturation and value; green hue 1/3.
    EXPECT_EQ(point(0, "v2"), 0.0);
    EXPECT_EQ(point(0, "v3"), 1.0);
    EXPECT_NEAR(point(1, "v2"), 1.0 / 3, 1e-6);
    EXPECT_FALSE(has_value("b.dmap_out.DatamapValue[0].value"));
    EXPECT_EQ(integer("b.dmap_out.currentColorModel"), 1);
    // The control points keep their colours (between them the hues are interpolated now).
    for (float v : {10.0f, 265.0f}) {
        ASSERT_NE(colour("b.dmap_out", v), nullptr);
        EXPECT_EQ(colour("b.dmap_out", v)->packA, colour("m", v)->packA) << v;
    }
}

TEST_F(MakeDmapTest, RebuildRequests) {
    build(kThree);
    // Nothing happens for an instance event.
    OMXgroup* g = OMret_omx_ptr(obj("b"), 0);
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(parse("b.regen = 1;"));
    ASSERT_TRUE(parse("b.regen = 0; b.map_field.nnodes = 1;"));
    const int seq = OMget_obj_seq(obj("b.dmap_out"), OMnull_obj, 3);
    EXPECT_EQ(modMakeDmap__update__stub(g, OM_EVENT_INST, 0), 1);
    EXPECT_EQ(OMget_obj_seq(obj("b.dmap_out"), OMnull_obj, 3), seq);
    // One node: no range is left, and the members keep their values.
    ASSERT_TRUE(parse("b { a = 0.125; curRange = 0; };"));
    ASSERT_TRUE(parse("b.regen = 1;"));
    EXPECT_EQ(integer("b.regen"), 0);
    EXPECT_EQ(integer("b.dmap_out.numRanges"), 0);
    EXPECT_EQ(real("b.a"), 0.125);
    // No data range: reported, and the request is cleared.
    ASSERT_TRUE(parse("b.dmap_out.dataMax = 10.0;"));
    kt_test::Capture cap;
    ASSERT_TRUE(parse("b.regen = 1;"));
    EXPECT_EQ(integer("b.regen"), 0);
    EXPECT_NE(cap.text().find("Minimum and Maximum data values are the same"), std::string::npos) << cap.text();
}

TEST_F(MakeDmapTest, WriteBackDropsTheZeroWidthRanges) {
    build(kThree);
    ASSERT_EQ(integer("b.dmap_out.numRanges"), 4);
    ASSERT_TRUE(parse("b.refresh = 1;"));
    EXPECT_EQ(integer("b.refresh"), 0);
    EXPECT_EQ(integer("m.numRanges"), 3);
    for (float v : {10.0f, 55.0f, 150.0f, 230.0f, 265.0f}) {
        ASSERT_NE(colour("m", v), nullptr);
        EXPECT_EQ(colour("m", v)->packA, colour("b.dmap_out", v)->packA) << v;
    }
    // Tied to the input, an edit reaches it at once.
    ASSERT_TRUE(parse("b.mode = 1;"));
    ASSERT_TRUE(parse("b { curRange = 1; a = 0.75; value = 60.0; };"));
    EXPECT_EQ(real("m.DataRange[0].maximum"), 60.0);
}

}  // namespace
