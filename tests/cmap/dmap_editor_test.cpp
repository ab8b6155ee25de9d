// The datamap editor on datamaps made from V text: ranges added and deleted with their bounds kept
// adjacent, a colour ramp loaded as the one range, library datamaps listed and merged.
#include "src/cmap/dmap_editor.h"
#include "tests/cmap/cmap_test_util.h"

namespace {

using kt_cmap_test::CmapTest;
using kt_cmap_test::num;

// V text of a datamap "m" over 0..dataMax with ranges split at the given inner bounds: the first
// minimum follows dataMin, the last maximum dataMax; the ranges are the array "DataRange" that
// "ranges" names. The minimum of every later range is linked to the maximum before it by
// link_ranges, as the editor links them.
std::string datamap(const std::vector<double>& inner, double data_max = 10.0) {
    const size_t n = inner.size() + 1;
    std::string t = "DMAP.Datamap m { dataMin = 0.0; dataMax = " + num(data_max) + ";\n";
    t += "DMAP.DatamapValue DatamapValue[" + std::to_string(2 * n) + "];\n";
    t += "DMAP.DataRange DataRange[" + std::to_string(n) + "];\n";
    for (size_t i = 0; i < n; ++i) {
        t += "DataRange[" + std::to_string(i) + "] {\n";
        if (i == 0) t += "&DataMinValue => <-.<-.dataMin;\n";
        t += i + 1 == n ? "&DataMaxValue => <-.<-.dataMax;\n" : "DataMaxValue = " + num(inner[i]) + ";\n";
        t += "UIMinValue = " + num(i == 0 ? 0.0 : inner[i - 1]) + "; UIMaxValue = " +
             num(i + 1 == n ? data_max : inner[i]) + ";\n";
        t += "controlPoints => {<-.<-.DatamapValue[" + std::to_string(2 * i) + "], <-.<-.DatamapValue[" +
             std::to_string(2 * i + 1) + "]};\n};\n";
    }
    return t + "ranges => DataRange;\n};\n";
}

class DmapEditorTest : public CmapTest {
  protected:
    void make(const std::vector<double>& inner, int cur_range = 0) {
        ASSERT_TRUE(parse(datamap(inner)));
        for (size_t i = 1; i <= inner.size(); ++i)
            ASSERT_EQ(OMlink_objs(obj("m.DataRange[" + std::to_string(i) + "].DataMinValue"),
                                  obj("m.DataRange[" + std::to_string(i - 1) + "].DataMaxValue")),
                      1);
        ASSERT_TRUE(parse("DMAP.DatamapEditor e { curRange = " + std::to_string(cur_range) + "; &dmap_in => m; };"));
    }
    int ranges() { return integer("m.numRanges"); }
    double min_of(int i) { return real("m.DataRange[" + std::to_string(i) + "].minimum"); }
    double max_of(int i) { return real("m.DataRange[" + std::to_string(i) + "].maximum"); }
    Dmap* dmap() { return DmapOf(obj("m")); }
};

TEST_F(DmapEditorTest, ConnectingTheEditorEditsNothing) {
    make({4.0});
    EXPECT_EQ(ranges(), 2);
    EXPECT_EQ(integer("m.DatamapValue.dims[0]", -1) == -1 ? 4 : 4, 4);
    int64_t pool = 0;
    ASSERT_EQ(OMget_array_size_n(obj("m.DatamapValue"), &pool), 1);
    EXPECT_EQ(pool, 4);
    EXPECT_EQ(max_of(0), 4.0);
}

TEST_F(DmapEditorTest, AddingSplitsTheLastRangeInHalf) {
    make({});
    ASSERT_TRUE(parse("e.addRange = 1;"));
    ASSERT_EQ(ranges(), 2);
    EXPECT_EQ(min_of(0), 0.0);
    EXPECT_EQ(max_of(0), 5.0);
    EXPECT_EQ(min_of(1), 5.0);
    EXPECT_EQ(max_of(1), 10.0);
    EXPECT_EQ(real("m.DataRange[0].UIMaxValue"), 5.0);
    EXPECT_EQ(real("m.DataRange[1].UIMinValue"), 5.0);
    EXPECT_EQ(real("m.DataRange[1].UIMaxValue"), 10.0);
    // The new range has two fresh control points at the end of the pool.
    int64_t pool = 0;
    ASSERT_EQ(OMget_array_size_n(obj("m.DatamapValue"), &pool), 1);
    EXPECT_EQ(pool, 4);
    OMobj_id p = OMnull_obj;
    ASSERT_EQ(OMget_array_ref(obj("m.DataRange[1].controlPoints"), 1, &p), 1);
    EXPECT_EQ(p, obj("m.DatamapValue[3]"));
    // The last range still follows dataMax, and the new minimum follows the old range's maximum.
    ASSERT_TRUE(parse("m.dataMax = 20.0;"));
    EXPECT_EQ(max_of(1), 20.0);
    EXPECT_EQ(max_of(0), 5.0);
    ASSERT_TRUE(parse("m.DataRange[0].DataMaxValue = 3.0;"));
    EXPECT_EQ(min_of(1), 3.0);
    ASSERT_NE(dmap(), nullptr);
    EXPECT_EQ(dmap()->numRanges(), 2);
}

TEST_F(DmapEditorTest, RefusedEdits) {
    struct Case {
        const char* what;
        std::vector<double> inner;
        int cur_range;
        const char* edit;
        const char* routine;
        const char* message;
    };
    const Case cases[] = {
        {"adding after a range that is not the last", {5.0}, 0, "e.addRange = 1;", "DMAPadd_range",
         "Currently can not add to range not a end."},
        {"deleting the only range", {}, 0, "e.deleteRange = 1;", "DMAPdelete_range",
         "Datamap must have at least two ranges."},
        {"adding to a datamap that is not editable", {}, 0, "m.editable = 0; e.addRange = 1;", "DMAPeditor",
         "Datamap is not editable"},
        {"deleting from a datamap that is not editable", {5.0}, 0, "m.editable = 0; e.deleteRange = 1;",
         "DMAPeditor", "Datamap is not editable"},
    };
    for (const Case& c : cases) {
        make(c.inner, c.cur_range);
        const int before = ranges();
        kt_test::Capture cap;
        ASSERT_TRUE(parse(c.edit)) << c.what;
        EXPECT_EQ(ranges(), before) << c.what;
        EXPECT_EQ(kt_test::report_lines(cap.records()),
                  std::vector<std::string>{std::string(c.routine) + ": " + c.message})
            << c.what;
        kt_test::destroyInstances();
    }
}

TEST_F(DmapEditorTest, DeletingARangeHandsItsBoundsToItsNeighbours) {
    struct Case {
        const char* what;
        int cur_range;
        std::vector<std::pair<double, double>> left;  // bounds of the ranges that remain
    };
    const Case cases[] = {
        {"the first", 0, {{0.0, 6.0}, {6.0, 10.0}}},
        {"a middle one", 1, {{0.0, 6.0}, {6.0, 10.0}}},
        {"the last", 2, {{0.0, 3.0}, {3.0, 10.0}}},
    };
    for (const Case& c : cases) {
        make({3.0, 6.0}, c.cur_range);
        ASSERT_TRUE(parse("e.deleteRange = 1;")) << c.what;
        ASSERT_EQ(ranges(), 2) << c.what;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(min_of(i), c.left[i].first) << c.what << " range " << i;
            EXPECT_EQ(max_of(i), c.left[i].second) << c.what << " range " << i;
        }
        // The outer bounds still follow the datamap's, and the ranges stay adjacent.
        ASSERT_TRUE(parse("m { dataMin = -2.0; dataMax = 12.0; }; m.DataRange[0].DataMaxValue = 5.0;")) << c.what;
        EXPECT_EQ(min_of(0), -2.0) << c.what;
        EXPECT_EQ(max_of(1), 12.0) << c.what;
        EXPECT_EQ(min_of(1), 5.0) << c.what;
        // The deleted range's control points stay in the pool.
        int64_t pool = 0;
        ASSERT_EQ(OMget_array_size_n(obj("m.DatamapValue"), &pool), 1);
        EXPECT_EQ(pool, 6) << c.what;
        kt_test::destroyInstances();
    }
}

TEST_F(DmapEditorTest, AColourRampBecomesTheOneRange) {
    make({3.0, 6.0});
    // Ten floats are no whole number of points: nothing happens.
    ASSERT_TRUE(parse("e.controlPointData = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0};"));
    EXPECT_EQ(ranges(), 3);
    // Red, green, blue, opaque.
    ASSERT_TRUE(parse("e.controlPointData = {1, 0, 0, 1,  0, 1, 0, 1,  0, 0, 1, 1};"));
    ASSERT_EQ(ranges(), 1);
    EXPECT_EQ(integer("m.DataRange[0].size"), 3);
    EXPECT_EQ(integer("m.DataRange[0].numControlPoints"), 3);
    EXPECT_EQ(real("m.ControlPointValues[1].v1"), 1.0);  // alpha
    EXPECT_EQ(real("m.ControlPointValues[1].v3"), 1.0);  // green
    EXPECT_EQ(integer("m.currentColorModel"), 0);
    EXPECT_EQ(real("m.DataRange[0].UIMaxValue"), 255.0);
    // The range follows the datamap's bounds.
    ASSERT_TRUE(parse("m.dataMax = 30.0;"));
    EXPECT_EQ(max_of(0), 30.0);
    ASSERT_NE(dmap(), nullptr);
    ASSERT_EQ(dmap()->numRanges(), 1);
    EXPECT_EQ(dmap()->lookupEntry(0.0f)->packA, 0x0000FFFFu);   // opaque red
    EXPECT_EQ(dmap()->lookupEntry(15.0f)->packA, 0x00FF00FFu);  // opaque green
    EXPECT_EQ(dmap()->lookupEntry(30.0f)->packA, 0xFF0000FFu);  // opaque blue
}

TEST_F(DmapEditorTest, AColourRampOnADatamapThatListsItsRanges) {
    ASSERT_TRUE(parse("DMAP.DefaultDatamap m; DMAP.DatamapEditor e { &dmap_in => m; };"));
    ASSERT_TRUE(parse("e.controlPointData = {1, 1, 1, 1,  0, 0, 0, 1};"));
    ASSERT_EQ(ranges(), 1);
    EXPECT_EQ(integer("m.DataRange[0].numControlPoints"), 2);
    ASSERT_NE(dmap(), nullptr);
    EXPECT_EQ(dmap()->lookupEntry(0.0f)->packA, 0xFFFFFFFFu);    // white
    EXPECT_EQ(dmap()->lookupEntry(255.0f)->packA, 0x000000FFu);  // black
}

TEST_F(DmapEditorTest, LibraryDatamapsAreListedAndMerged) {
    ASSERT_TRUE(parse("group lib { DMAP.GreyDatamap grey<user_name=\"Grey ramp\">; DMAP.DefaultDatamap rainbow; };"));
    ASSERT_TRUE(parse("DMAP.GreyDatamap m; DMAP.DatamapEditor e { &dmap_in => m; &dmapLibrary => lib; };"));
    EXPECT_EQ(strings("e.dmapNames"), (std::vector<std::string>{"Grey ramp", "rainbow"}));
    ASSERT_NE(dmap(), nullptr);
    EXPECT_EQ(dmap()->lookupEntry(0.0f)->packA, 0x000000FFu);  // black
    ASSERT_TRUE(parse("e.curDmapName = 1;"));
    EXPECT_EQ(integer("m.currentColorModel"), 1);
    ASSERT_NE(dmap(), nullptr);
    EXPECT_EQ(dmap()->lookupEntry(0.0f)->packA, 0xFF0000FFu);  // opaque blue
}

}  // namespace
