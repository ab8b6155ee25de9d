// The region rasteriser against hand-drawn shapes: which grid cells a closed polyline fills,
// the grids it fills over, and the inputs it refuses.
#include <string>
#include <vector>

#include "tests/roi/roi_test_util.h"

namespace {

using roi_test::XY;

// The helpers rely on fixed names: the module under test is "r", and its mask is read from
// r.output. A test must use these names for them to find anything.
class Raster : public roi_test::RoiTest {
  protected:
    // The mask as rows of '#' (inside value) and '.' (background), top row first.
    std::vector<std::string> mask_rows() {
        // An output without dimensions or node data gives no rows, so an emptied output compares
        // equal to an empty list. That differs from a mask that is all background, which has rows
        // of dots.
        const OMobj_id out = obj("r.output");
        int64_t* dims = nullptr;
        int ndim = 0;
        std::vector<std::string> rows;
        if (FLDget_dims(out, &dims, &ndim) != 1 || !dims) return rows;
        // The sizes are copied out before the array is given back.
        const int64_t w = dims[0], h = dims[1];
        ARRfree(dims);
        int type = 0;
        uint8_t* p = nullptr;
        int64_t size = 0;
        if (FLDget_node_data(out, 0, &type, &p, &size, OM_GET_ARRAY_RD) != 1 || !p) return rows;
        EXPECT_EQ(size, w * h);
        // The mask is stored row by row, with node (i, j) at j * w + i. A value other than 255
        // counts as background.
        for (int64_t j = 0; j < h; ++j) {
            std::string row;
            for (int64_t i = 0; i < w; ++i) row += p[j * w + i] == 255 ? '#' : '.';
            rows.push_back(row);
        }
        ARRfree(p);
        return rows;
    }
    // A reference grid of w x h nodes shown by the object "shown".
    void grid_object(int w, int h) {
        // The rasteriser reaches the grid through the object's "input" link, so tests pass
        // "shown", and not the grid, as obj_in.
        parse("Field_Unif grid { ndim = 2; nspace = 2; dims = {" + std::to_string(w) + ", " +
              std::to_string(h) + "}; }; group shown { group &input => grid; };");
    }
    int ncomp() {
        // Zero components is the sign of an emptied output, so the count starts at -1 to keep a
        // failed read apart from it.
        int n = -1;
        FLDget_node_data_ncomp(obj("r.output"), &n);
        return n;
    }
    std::vector<std::string> printed_lines() {
        std::vector<std::string> out;
        // The prefix "<stdout>: " is 10 characters long, which is where the substring starts.
        // Messages without it are left out.
        for (const std::string& m : messages())
            if (m.rfind("<stdout>: ", 0) == 0) out.push_back(m.substr(10));
        return out;
    }
};

// Builds a full w x h mask from its top rows, with background in the rest. Each given row must be
// at most w long and there must be at most h of them, or the result loses its shape or is written
// past its end.
std::vector<std::string> picture(int w, int h, const std::vector<std::string>& top) {
    std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    for (size_t j = 0; j < top.size(); ++j) rows[j].replace(0, top[j].size(), top[j]);
    return rows;
}

TEST_F(Raster, HandDrawnShapesFillTheirInsides) {
    struct Case {
        const char* what;
        std::vector<XY> points;
        std::vector<std::string> expected;  // the top rows of an 8 x 6 grid
    };
    const Case cases[] = {
        // A square's rows from its top up to (not including) its bottom, columns from its
        // left edge up to (not including) its right edge.
        {"square",
         {{1, 1}, {5, 1}, {5, 4}, {1, 4}, {1, 1}},
         {"........", ".####...", ".####...", ".####..."}},
        // A right triangle: each row from the left edge to the crossing of the slanted edge.
        {"triangle",
         {{0, 0}, {6, 0}, {0, 6}, {0, 0}},
         {"######..", "#####...", "####....", "###.....", "##......", "#......."}},
        // A U shape: the notch in the middle stays empty where it is cut.
        {"concave",
         {{0, 0}, {2, 0}, {2, 3}, {4, 3}, {4, 0}, {6, 0}, {6, 5}, {0, 5}, {0, 0}},
         {"##..##..", "##..##..", "##..##..", "######..", "######.."}},
        // Two squares that touch at one corner: both are filled, the corner row once.
        {"self-touching",
         {{0, 0}, {2, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}, {0, 2}, {0, 0}},
         {"##......", "##......", "..##....", "..##...."}},
    };
    for (const Case& c : cases) {
        // Every case reuses the names f, grid, shown and r, so each needs a fresh fixture.
        // TearDown comes first because the test framework has already called SetUp once; the
        // framework's own TearDown then matches the last SetUp.
        TearDown();
        SetUp();
        ASSERT_TRUE(roi_test::polyline_field("f", c.points)) << c.what;
        grid_object(8, 6);
        parse("GDM.Vector2Raster r { &input => f; &obj_in => shown; };");
        EXPECT_EQ(GDvector2raster_update(obj("r"), 0, 0), 1);
        EXPECT_EQ(mask_rows(), picture(8, 6, c.expected)) << c.what;
    }
}

TEST_F(Raster, TheSquareOfTheOutlineOverAWiderGridAndItsInverse) {
    ASSERT_TRUE(roi_test::polyline_field("f", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
    grid_object(20, 20);
    parse("GDM.Vector2Raster r { &input => f; &obj_in => shown; };");
    GDvector2raster_update(obj("r"), 0, 0);
    // The outline runs from 0 to 10, but the right and bottom edges are left out, so ten rows of
    // ten cells are filled and not eleven.
    std::vector<std::string> top(10, "##########");
    EXPECT_EQ(mask_rows(), picture(20, 20, top));
    // With inside = 0 the filled cells take the background value and the others 255, so the
    // expected mask is the first one with its marks swapped.
    set_int("r.inside", 0);
    GDvector2raster_update(obj("r"), 0, 0);
    std::vector<std::string> inverted = picture(20, 20, top);
    for (std::string& row : inverted)
        for (char& ch : row) ch = ch == '#' ? '.' : '#';
    EXPECT_EQ(mask_rows(), inverted);
}

TEST_F(Raster, WithoutAReferenceObjectTheGridIsThePolylinesExtent) {
    ASSERT_TRUE(roi_test::polyline_field("f", {{5, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 5}}));
    parse("GDM.Vector2Raster r { &input => f; };");
    GDvector2raster_update(obj("r"), 0, 0);
    const std::vector<std::string> rows = mask_rows();
    // An extent of 10 needs 11 nodes a side, 0 to 10. The last row and column lie on the bottom
    // and right edges, which are not filled.
    ASSERT_EQ(rows.size(), 11u);
    for (int j = 0; j < 11; ++j)
        EXPECT_EQ(rows[j], j < 10 ? std::string(10, '#') + "." : std::string(11, '.')) << j;
    float* pts = nullptr;
    int64_t size = 0;
    ASSERT_EQ(FLDget_points(obj("r.output"), &pts, &size, OM_GET_ARRAY_RD), 1);
    // The grid keeps the size of the extent but not its place: the points run from (0, 0) to (10,
    // 10), although the outline starts at (5, 5).
    EXPECT_EQ(std::vector<float>(pts, pts + size), (std::vector<float>{0, 0, 10, 10}));
    ARRfree(pts);
}

TEST_F(Raster, AnUnclosedOutlineSkipsTheRowsWithOddCrossings) {
    // The left edge is missing: rows 1 and 2 cross only the right edge.
    ASSERT_TRUE(roi_test::polyline_field("f", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
    grid_object(6, 5);
    parse("GDM.Vector2Raster r { &input => f; &obj_in => shown; };");
    messages();
    GDvector2raster_update(obj("r"), 0, 0);
    EXPECT_EQ(mask_rows(), picture(6, 5, {}));
    // One message for each row with a single crossing: the right edge from y = 0 to 4 crosses rows
    // 0 to 3, and row 4 is left out as its bottom end.
    EXPECT_EQ(printed_lines(),
              (std::vector<std::string>{"odd 0 number of spans!!\n", "odd 0 number of spans!!\n",
                                        "odd 0 number of spans!!\n", "odd 0 number of spans!!\n"}));
}

TEST_F(Raster, OutlinesOutsideTheGridAreClipped) {
    struct Case {
        std::vector<XY> points;
        std::vector<std::string> expected;
    };
    // The first outline lies wholly above the grid and fills nothing. The second sticks out to the
    // left, right and bottom, so its spans are cut to columns 0 to 3 and its rows to 2 and 3.
    const Case cases[] = {
        {{{0, -6}, {3, -6}, {3, -2}, {0, -2}, {0, -6}}, {}},
        {{{-2, 2}, {9, 2}, {9, 9}, {-2, 9}, {-2, 2}}, {"....", "....", "####", "####"}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        ASSERT_TRUE(roi_test::polyline_field("f", c.points));
        grid_object(4, 4);
        parse("GDM.Vector2Raster r { &input => f; &obj_in => shown; };");
        GDvector2raster_update(obj("r"), 0, 0);
        EXPECT_EQ(mask_rows(), picture(4, 4, c.expected));
    }
}

TEST_F(Raster, AnExtentThatGivesNoGridIsReportedAndLeavesTheMask) {
    ASSERT_TRUE(roi_test::polyline_field("f", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}));
    parse("GDM.Vector2Raster r { &input => f; };");
    GDvector2raster_update(obj("r"), 0, 0);
    // A good run first: an extent of 2 gives 3 rows, the size that must still be there after the
    // refused run.
    ASSERT_EQ(mask_rows().size(), 3u);
    ASSERT_TRUE(roi_test::polyline_field("huge", {{0, 0}, {1e30f, 0}, {1e30f, 1e30f}, {0, 0}}));
    parse("r.input => huge;");
    reports();
    // The return value is 1 even though no grid can be made, so the refusal shows in the report
    // and in the unchanged mask.
    EXPECT_EQ(GDvector2raster_update(obj("r"), 0, 0), 1);
    EXPECT_EQ(reports(), std::vector<std::string>{"GDvector2raster_update: the extent of the "
                                                  "polylines (1e+30 by 1e+30) gives no grid to "
                                                  "fill"});
    EXPECT_EQ(mask_rows().size(), 3u);
}

TEST_F(Raster, UnionOfSeveralPolylinesAndSelectionByName) {
    // Both squares share one node list. Nodes 0 to 4 are the left one and 5 to 9 the right one,
    // each closed by repeating its first node.
    ASSERT_TRUE(roi_test::make_field(
        "f", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {3, 1}, {5, 1}, {5, 3}, {3, 3}, {3, 1}},
        {{"Polyline", {0, 4}, "left"}, {"Polyline", {5, 9}, "right"}}));
    grid_object(6, 4);
    parse("GDM.Vector2Raster r { &input => f; &obj_in => shown; };");
    GDvector2raster_update(obj("r"), 0, 0);
    EXPECT_EQ(mask_rows(), picture(6, 4, {"##....", "##.##.", "...##."}));
    // The module is called by hand after each change of name, so the mask read next belongs to the
    // new selection.
    parse("r.name = \"right\";");
    GDvector2raster_update(obj("r"), 0, 0);
    EXPECT_EQ(mask_rows(), picture(6, 4, {"......", "...##.", "...##."}));
    // No cell set of that name: the output is emptied.
    parse("r.name = \"none\";");
    GDvector2raster_update(obj("r"), 0, 0);
    EXPECT_EQ(mask_rows(), std::vector<std::string>{});
    EXPECT_EQ(ncomp(), 0);
}

TEST_F(Raster, UnusableInputsEmptyTheOutput) {
    struct Case {
        const char* what;
        // A statement parsed after the input is set to f, for the case that needs one more step to
        // make the input unusable.
        const char* setup;
    };
    const Case cases[] = {
        {"a line cell set only", ""},
        {"no input", "-r.input;"},
        {"polylines naming nodes the field lacks", ""},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const std::string what = c.what;
        // The polyline claims nodes 0 to 7 of a field that has three. The other cases get a closed
        // triangle made of separate line cells, which is not a polyline set.
        if (what == "polylines naming nodes the field lacks")
            ASSERT_TRUE(
                roi_test::make_field("f", {{0, 0}, {3, 0}, {3, 3}}, {{"Polyline", {0, 7}, ""}}));
        else
            ASSERT_TRUE(roi_test::make_field("f", {{0, 0}, {3, 0}, {3, 3}, {0, 0}},
                                             {{"Line", {0, 1, 1, 2, 2, 3}, ""}}));
        grid_object(4, 4);
        parse("GDM.Vector2Raster r { &input => f; &obj_in => shown; };");
        // A mask from before.
        ASSERT_TRUE(roi_test::polyline_field("g", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}));
        parse("r.input => g;");
        GDvector2raster_update(obj("r"), 0, 0);
        // Proves there is a mask to lose; without it, an output that was empty from the start
        // would pass the checks below.
        ASSERT_EQ(ncomp(), 1) << c.what;
        parse("r.input => f;");
        // This must follow the link to f, which would otherwise put an input back.
        if (*c.setup) parse(c.setup);
        reports();
        EXPECT_EQ(GDvector2raster_update(obj("r"), 0, 0), 1) << c.what;
        if (what == "polylines naming nodes the field lacks") {
            // Left out, and said once; the cell set counts, so the mask is all background.
            EXPECT_EQ(mask_rows(), picture(4, 4, {})) << c.what;
            EXPECT_EQ(reports().size(), 1u);
        } else {
            // With no polyline set to work on, the data component itself is gone, not merely set
            // to background.
            EXPECT_EQ(ncomp(), 0) << c.what;
        }
    }
}

}  // namespace
