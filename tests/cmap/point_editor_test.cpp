// The point editor driven by scripted mouse events, on a scene that maps pixels straight to the
// colour map's coordinates (x = pixel x, y = pixel y / 100) and picks what the test says.
#include <cmath>

#include "platform/fld/fld.h"
#include "src/cmap/point_editor.h"
#include "tests/cmap/cmap_test_util.h"

namespace {

using kt_cmap_test::CmapTest;
using kt_cmap_test::num;

// Drives the point editor with mouse events and checks the colour map "pm" that it edits. A scene
// installed through PEset_scene takes the place of a real view: it answers picks, converts between
// pixels and map coordinates, and logs what is drawn. Writing the editor's interactor member
// delivers an event, during which the editor asks the scene for the pick and then changes the map.
// A gesture runs from press through drags to release, so loops release before they start the next
// case. The scene holds handles into "pm", which must be renewed when the map is rebuilt.
class ScriptedScene : public PEscene {
  public:
    // The pick of the next event: a point cell (its index), or none (-1).
    int64_t next_pick = -1;
    // Handles of the current map and its point cells, set by points(); a pick reads the
    // coordinates through the first and reports both.
    OMobj_id field = OMnull_obj, cell_set = OMnull_obj;
    std::vector<std::string> drawn;

    bool get_point_data(OMobj_id, OMobj_id, OMobj_id, PEpoint_buffer* b) override {
        // Takes x from 0..255 and y from 0..1 to -1..1, with the offsets in elements 12 and 13: x
        // = 255 gives 255 / 127.5 - 1 = 1, and y = 0.5 gives 0.
        float m[16] = {1.0f / 127.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
        std::copy(m, m + 16, b->matrix);
        b->npicked = next_pick >= 0 ? 1 : 0;
        if (next_pick >= 0) {
            float* c = nullptr;
            int64_t n = 0;
            FLDget_coord(field, &c, &n, OM_GET_ARRAY_RD);
            // Coordinates are stored as x, y pairs. The cell index can serve as the node index
            // because points() makes one cell per node in node order.
            b->pick.point[0] = c[2 * next_pick];
            b->pick.point[1] = c[2 * next_pick + 1];
            // The coordinate array was handed out for reading and has to be released here.
            ARRfree_f(c);
            b->pick.cell = next_pick;
            b->pick.field = field;
            b->pick.cell_set = cell_set;
            b->cell_type = 1;
        }
        // An event over empty ground also succeeds, with npicked at 0; inserting a point depends
        // on that.
        return true;
    }
    void screen_to_world(const PEpoint_buffer&, int n, const int16_t* s, float* xy) override {
        for (int i = 0; i < n; ++i) xy[2 * i] = s[2 * i], xy[2 * i + 1] = s[2 * i + 1] / 100.0f;
    }
    void ndc_to_pixels(const PEpoint_buffer&, int n, const float* ndc, int16_t* s) override {
        for (int i = 0; i < n; ++i) {
            // Undoes the matrix, so a point at (20, 0.5) comes out as pixel 20,50. Rounding
            // matters because the float result can fall just under the whole number and would be
            // truncated to 19.
            s[2 * i] = static_cast<int16_t>(std::lround((ndc[2 * i] + 1) * 127.5f));
            s[2 * i + 1] = static_cast<int16_t>(std::lround((ndc[2 * i + 1] + 1) * 50.0f));
        }
    }
    void refresh_view(PEpoint_buffer&) override { drawn.push_back("refresh"); }
    void begin_highlight(PEpoint_buffer&) override {}
    void draw_polygon(PEpoint_buffer&, int n, const int16_t* p) override {
        // The first corner lies 3 pixels before the centre on both axes, so adding 3 logs the
        // centre. The count of 5 is part of the text that tests compare.
        drawn.push_back("square " + std::to_string(p[0] + 3) + "," + std::to_string(p[1] + 3) + " of " + std::to_string(n));
    }
    void end_highlight(PEpoint_buffer&) override {}
};

class PointEditorTest : public CmapTest {
  protected:
    void SetUp() override {
        // The map must exist before "po" refers to it, and "po" and "grey" before the editor
        // refers to them, so the editor comes last.
        CmapTest::SetUp();
        PEset_scene(&scene_);
        points({10, 20, 20, 30});
        ASSERT_TRUE(parse("DMAP.GreyDatamap grey; group po { group &input => <-.pm; };"));
        ASSERT_TRUE(parse("CMAP_EDTR.modPointEditor e { &point_object => po; &datamap => grey; };"));
    }
    void TearDown() override {
        CmapTest::TearDown();
        // The scene is a member of the fixture and dies with it, so the pointer handed over in
        // SetUp must not stay installed.
        PEset_scene(nullptr);
    }
    // The map "pm": points at these x (y 0.5, grey colours), one point cell each.
    void points(const std::vector<float>& xs) {
        OMuser_destroy_obj(obj("pm"));
        std::string t = "CMAP_EDTR.ColorMapMesh pm { nnodes = " + std::to_string(xs.size()) + "; coordinates { values = {";
        std::vector<float> grey;
        for (size_t i = 0; i < xs.size(); ++i) {
            t += (i ? ", " : "") + num(xs[i]) + ", 0.5";
            // Three equal components per point, x / 255, so four points give twelve floats.
            grey.insert(grey.end(), 3, xs[i] / 255.0f);
        }
        ASSERT_TRUE(parse(t + "}; }; };"));
        const OMobj_id pm = obj("pm");
        ASSERT_EQ(FLDset_node_data(pm, 0, grey.data(), DTYPE_FLOAT, static_cast<int64_t>(grey.size()), OM_SET_ARRAY_COPY), 1);
        OMobj_id set = OMnull_obj;
        ASSERT_EQ(FLDget_cell_set(pm, 0, &set), 1);
        std::vector<int64_t> conn(xs.size());
        // Cell i is made of node i alone.
        for (size_t i = 0; i < conn.size(); ++i) conn[i] = static_cast<int64_t>(i);
        ASSERT_EQ(FLDset_ncells(set, static_cast<int64_t>(conn.size())), 1);
        ASSERT_EQ(FLDset_node_connect(set, conn.data(), static_cast<int64_t>(conn.size()), OM_SET_ARRAY_COPY), 1);
        // The old map was destroyed above, so the scene needs the handles of the new one.
        scene_.field = pm;
        scene_.cell_set = set;
    }
    // One mouse event: state 1 press, 2 drag, 3 release.
    void event(int state, int x, int y, int button = 0, int modifier = 0, int64_t pick = -1) {
        // The pick must be in place before the parse, because the editor handles the event and
        // asks for it during that call.
        scene_.next_pick = pick;
        ASSERT_TRUE(parse("e.interactor { x = " + std::to_string(x) + "; y = " + std::to_string(y) + "; state = " +
                          std::to_string(state) + "; buttonType = " + std::to_string(button) + "; modType = " +
                          std::to_string(modifier) + "; };"));
    }
    double coord(int64_t point, int axis) {
        const std::vector<double> c = array("pm.coordinates.values");
        const size_t at = static_cast<size_t>(2 * point + axis);
        // A point that does not exist gives a value no test expects, so the comparison fails
        // without reading past the end.
        return at < c.size() ? c[at] : -12345.0;
    }
    std::vector<double> xs() {
        std::vector<double> c = array("pm.coordinates.values"), out;
        for (size_t i = 0; i < c.size(); i += 2) out.push_back(c[i]);
        return out;
    }

    ScriptedScene scene_;
};

TEST_F(PointEditorTest, InsertOrders) {
    struct Case {
        const char* what;
        std::string settings;
        int x;
        int index;
    };
    // The orders are 0 front, 1 end, 2 by x and 4 at specified_index. By x, a new 20 goes after
    // both existing ones, at index 3.
    const Case cases[] = {
        {"by x: after the points with an equal x", "insert_order = 2;", 20, 3},
        {"by x: before a greater x", "insert_order = 2;", 15, 1},
        {"at the end", "insert_order = 1;", 15, 4},
        {"at the front", "insert_order = 0;", 15, 0},
        {"at a given index", "insert_order = 4; specified_index = 2;", 15, 2},
        {"a negative index gives the front", "insert_order = 4; specified_index = -1;", 15, 0},
        {"an index past the end gives the front", "insert_order = 4; specified_index = 5;", 15, 0},
    };
    for (const Case& c : cases) {
        points({10, 20, 20, 30});
        ASSERT_TRUE(parse("e { " + c.settings + " };"));
        // A press with button 2 and modifier 0 inserts a point where the mouse is; no pick is
        // needed.
        event(1, c.x, 25, 2, 0);
        std::vector<double> want = {10, 20, 20, 30};
        // The expected list is built by inserting at the expected index, so it checks both the
        // place and that the old points are unchanged.
        want.insert(want.begin() + c.index, c.x);
        EXPECT_EQ(xs(), want) << c.what;
        EXPECT_EQ(point_cells("pm"), (std::vector<double>{0, 1, 2, 3, 4})) << c.what;
        EXPECT_EQ(integer("e.current_point_id"), c.index) << c.what;
        EXPECT_EQ(coord(c.index, 1), 0.25) << c.what;
        event(3, c.x, 25, 2, 0);
    }
}

TEST_F(PointEditorTest, AnInsertedPointTakesTheColourOfItsValue) {
    ASSERT_TRUE(parse("e { convert_ratio = 0.5; data_min = 100.0; };"));
    event(1, 102, 50, 2, 0);
    // The value of a point is x * convert_ratio + data_min, here 102 * 0.5 + 100 = 151, and the
    // colour is looked up for that value and not for x.
    EXPECT_EQ(real("e.real_scalar"), 151.0);
    const std::vector<double> rgb = array("pm.node_data[0].values");
    // Five points with three components make 15 floats, and the new point, at index 4, starts at
    // 12.
    ASSERT_EQ(rgb.size(), 15u);
    EXPECT_NEAR(rgb[12], 151.0 / 255, 0.01);  // grey of 151 at the end (x 102 is the greatest)
}

TEST_F(PointEditorTest, TheValidRegionLimitsInserts) {
    struct Case {
        const char* what;
        std::string region;
        int x;
        size_t points;
    };
    // The region of half a unit shows that its limits keep their fractions: cut to whole numbers
    // it would run from 40 to 40, have no width, and let 41 in.
    const Case cases[] = {
        {"outside a region half a unit wide", "valid_min_x = 40.0; valid_max_x = 40.5;", 41, 4},
        {"inside it", "valid_min_x = 40.0; valid_max_x = 40.5;", 40, 5},
        {"a region of no width imposes nothing", "valid_min_x = 40.0; valid_max_x = 40.0;", 200, 5},
    };
    for (const Case& c : cases) {
        points({10, 20, 20, 30});
        ASSERT_TRUE(parse("e { " + c.region + " };"));
        event(1, c.x, 25, 2, 0);
        event(3, c.x, 25, 2, 0);
        EXPECT_EQ(xs().size(), c.points) << c.what;
    }
}

TEST_F(PointEditorTest, DeletingAPickedPoint) {
    struct Case {
        const char* what;
        std::string settings;
        int64_t pick;
        std::vector<double> left;
    };
    const Case cases[] = {
        {"an inner point", "", 1, {10, 20, 30}},
        {"the first point", "", 0, {20, 20, 30}},
        {"the first point, held fixed", "fixed_x_first_point = 1;", 0, {10, 20, 20, 30}},
        {"the last point, held fixed", "fixed_x_last_point = 1;", 3, {10, 20, 20, 30}},
    };
    for (const Case& c : cases) {
        points({10, 20, 20, 30});
        // The settings stay on the editor from case to case, so both flags are cleared before the
        // case sets its own.
        ASSERT_TRUE(parse("e { fixed_x_first_point = 0; fixed_x_last_point = 0; " + c.settings + " };"));
        // Button 2 with modifier 1 deletes the picked point; the mouse position plays no part in
        // which one goes.
        event(1, 0, 50, 2, 1, c.pick);
        EXPECT_EQ(xs(), c.left) << c.what;
        // Coordinates, colours and cells must shrink together; a colour left behind would shift
        // the colours of the points after it.
        EXPECT_EQ(array("pm.node_data[0].values").size(), 3 * c.left.size()) << c.what;
        EXPECT_EQ(point_cells("pm").size(), c.left.size()) << c.what;
        event(3, 0, 50, 2, 1);
    }
}

TEST_F(PointEditorTest, PressDragAndReleaseMoveAPoint) {
    event(1, 20, 50, 0, 0, 1);  // picks point 1
    EXPECT_EQ(integer("e.current_point_id"), 1);
    event(2, 24, 70);
    EXPECT_EQ(xs(), (std::vector<double>{10, 20, 20, 30})) << "a drag moves only the highlight";
    event(3, 25, 80);
    // The points are not sorted again after a move: 25 stays at index 1, ahead of 20.
    EXPECT_EQ(xs(), (std::vector<double>{10, 25, 20, 30}));
    // Pixel 80 over 100 is computed in float, so the exact comparison needs 0.8f and not 0.8.
    EXPECT_EQ(coord(1, 1), 0.8f);
    EXPECT_EQ(integer("e.current_point_id"), 1);
    EXPECT_EQ(real("e.real_scalar"), 25.0);
}

TEST_F(PointEditorTest, ConstraintsOnAMovedPoint) {
    struct Case {
        const char* what;
        std::string settings;
        int64_t pick;
        int x, y;
        double want_x, want_y;
    };
    // In the first row point 1 is dragged to 35, but its right neighbour is at 20, so it stops
    // there; point 2 dragged to 5 stops at its left neighbour, also 20. Only x is held back, and y
    // still follows the mouse to 0.8.
    const Case cases[] = {
        {"no x overlap stops at the right neighbour", "no_x_overlap = 1;", 1, 35, 80, 20, 0.8},
        {"no x overlap stops at the left neighbour", "no_x_overlap = 1;", 2, 5, 80, 20, 0.8},
        {"translation 1 keeps y", "translation = 1;", 1, 15, 80, 15, 0.5},
        {"translation 2 keeps x", "translation = 2;", 1, 15, 80, 20, 0.8},
        {"the valid region clamps", "valid_min_y = 0.0; valid_max_y = 0.6;", 1, 15, 80, 15, 0.6},
        {"a fixed first point keeps its x", "fixed_x_first_point = 1;", 0, 15, 80, 10, 0.8},
    };
    for (const Case& c : cases) {
        points({10, 20, 20, 30});
        // Equal limits of 0 for y mean no limit, so this also removes the region left by the case
        // before.
        ASSERT_TRUE(parse("e { no_x_overlap = 0; translation = 0; valid_min_y = 0.0; valid_max_y = 0.0; "
                          "fixed_x_first_point = 0; " + c.settings + " };"));
        event(1, 0, 0, 0, 0, c.pick);
        event(2, c.x, c.y);
        event(3, c.x, c.y);
        EXPECT_EQ(coord(c.pick, 0), c.want_x) << c.what;
        EXPECT_NEAR(coord(c.pick, 1), c.want_y, 1e-6) << c.what;
    }
}

TEST_F(PointEditorTest, DragsAndReleasesWithoutAPressAreIgnored) {
    // An index that neither event would select, so any change to it shows that a stray event was
    // handled.
    ASSERT_TRUE(parse("e.current_point_id = 3;"));
    scene_.drawn.clear();
    // The drag even carries a pick of point 1, which must not be taken up without a press.
    event(2, 24, 70, 0, 0, 1);
    event(3, 24, 70, 0, 0);
    EXPECT_EQ(integer("e.current_point_id"), 3);
    EXPECT_EQ(xs(), (std::vector<double>{10, 20, 20, 30}));
    EXPECT_TRUE(scene_.drawn.empty());
    // After a press and its release the next stray release is ignored again.
    event(1, 20, 50, 0, 0, 1);
    event(3, 20, 50);
    EXPECT_EQ(integer("e.current_point_id"), 1);
    // Set again to an index other than the one just released, so that a second release, if it
    // acted, would show.
    ASSERT_TRUE(parse("e.current_point_id = 3;"));
    event(3, 20, 50);
    EXPECT_EQ(integer("e.current_point_id"), 3);
}

TEST_F(PointEditorTest, HighlightDrawing) {
    // Draw mode 0: the view is refreshed, then the square drawn where the picked point is.
    scene_.drawn.clear();
    // The mouse is at 0,0 while the picked point is at 20,50, so the log shows that the square
    // follows the point and not the mouse.
    event(1, 0, 0, 0, 0, 1);
    EXPECT_EQ(scene_.drawn, (std::vector<std::string>{"refresh", "square 20,50 of 5"}));
    event(3, 0, 0);
    // Draw mode 1: the old square is drawn again (erasing it) before the new one.
    ASSERT_TRUE(parse("e.draw_mode = 1;"));
    scene_.drawn.clear();
    event(1, 0, 0, 0, 0, 2);
    // The drag picks point 0, so the highlight goes from point 2, at x 20, to x 10. Mode 1 logs no
    // refresh, since the repeated square does the erasing.
    event(2, 0, 0, 0, 0, 0);
    EXPECT_EQ(scene_.drawn, (std::vector<std::string>{"square 20,50 of 5", "square 20,50 of 5", "square 10,50 of 5"}));
}

TEST_F(PointEditorTest, DoubleNodeDataIsToldOnce) {
    OMuser_destroy_obj(obj("pm"));
    ASSERT_TRUE(parse("CMAP_EDTR.ColorMapMesh pm { nnodes = 2; coordinates { values = {0.0, 0.0, 9.0, 1.0}; }; };"));
    const double values[6] = {0, 0, 0, 1, 1, 1};
    // The data is copied into the field, and the const_cast only satisfies the parameter type.
    ASSERT_EQ(FLDset_node_data(obj("pm"), 0, const_cast<double*>(values), DTYPE_DOUBLE, 6, OM_SET_ARRAY_COPY), 1);
    kt_test::Capture cap;
    // This must be an event without a pick: the map was remade without points(), so the scene's
    // handles still name the destroyed one.
    event(1, 5, 50, 2, 0);
    // The point is inserted although its colour cannot be handled, and the error is reported once
    // for the whole event.
    EXPECT_EQ(xs(), (std::vector<double>{0, 5, 9}));
    ASSERT_EQ(cap.records().size(), 1u);
    EXPECT_EQ(cap.records()[0].routine, "modPointEditor");
    EXPECT_EQ(cap.records()[0].flags, ERR_ERROR);
    EXPECT_EQ(cap.records()[0].text, "Only node_data of type float implemented");
}

TEST_F(PointEditorTest, ClearingEmptiesTheMap) {
    ASSERT_TRUE(parse("e.delete_all = 1;"));
    EXPECT_EQ(integer("pm.nnodes"), 0);
    // The cells must go with the nodes, or they would refer to points that no longer exist.
    EXPECT_EQ(point_cells("pm"), std::vector<double>{});
}

TEST_F(PointEditorTest, WithoutASceneNothingIsEdited) {
    PEset_scene(nullptr);
    kt_test::Capture cap;
    // The same press would insert a fifth point if a scene were installed.
    event(1, 15, 50, 2, 0);
    EXPECT_EQ(xs().size(), 4u);
    EXPECT_NE(cap.text().find("no view is available"), std::string::npos) << cap.text();
}

}  // namespace
