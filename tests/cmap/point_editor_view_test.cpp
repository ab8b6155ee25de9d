// The point editor on a real view of the recording renderer: each scripted mouse event picks in
// the view at the pointer (as the view's interactor does), then reaches the editor. The map's
// points are shown by a 2-D camera so that a point (x, y) of the map lies at the pixel
// (x, 256 - 256 y) of the 256 x 256 window.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/func_registry.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "src/cmap/point_editor.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/rec/gd_recorder.h"
#include "tests/cmap/cmap_test_util.h"

namespace pe_view_test {

using kt_cmap_test::CmapTest;

// What the highlight drawing was asked: the square's points and the render state then.
struct Square {
    std::vector<int> points;
    float color[3];
    int line_width;
    int drawable;
    int draw_mode;
    bool refreshed;  // the view was refreshed before, since the event began
};

std::vector<Square>& squares() {
    static std::vector<Square> s;
    return s;
}

int count_lines(const std::string& log, const std::string& line) {
    std::istringstream in(log);
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l == line;
    return n;
}

// The software renderer's device-context polygon, as the editor finds it by name.
void dc_polygon(GDstate* s, int n, const int16_t* p, const float*, const float*) {
    Square q{};
    for (int i = 0; i < 2 * n; ++i) q.points.push_back(p[i]);
    std::memcpy(q.color, s->color, sizeof q.color);
    q.line_width = s->line_width;
    q.drawable = s->drawable;
    q.draw_mode = s->draw_mode;
    q.refreshed = count_lines(GDrec_log(s->view), "view_refresh") > 0;
    squares().push_back(q);
}

// The pick of the map field as the field converters do it for point cells: every node of the
// first cell set within 5 pixels (of the mean window size) of the pick is a hit on its cell.
void pick_point_cells(GDobject* object, GDstate* s) {
    const OMobj_id field = object->input;
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(field, 0, &set) != 1) return;
    float* xy = nullptr;
    int64_t* conn = nullptr;
    int64_t nxy = 0, nconn = 0;
    if (FLDget_coord(field, &xy, &nxy, OM_GET_ARRAY_RD) != 1) xy = nullptr;
    if (FLDget_node_connect(set, &conn, &nconn, OM_GET_ARRAY_RD) != 1) conn = nullptr;
    const float tolerance = 2.0f * 5.0f / (static_cast<float>(s->width + s->height) * 0.5f);
    Matr4 m;
    std::memcpy(m, s->comp_matrix, sizeof m);
    for (int64_t c = 0; xy && conn && c < nconn; ++c) {
        const int64_t node = conn[c];
        if (node < 0 || 2 * node + 1 >= nxy) continue;
        const float p[2] = {xy[2 * node], xy[2 * node + 1]};
        float ndc[2];
        MATxform_verts2(1, p, m, ndc);
        const float dx = ndc[0] - s->pick_ndc[0], dy = ndc[1] - s->pick_ndc[1];
        if (dx * dx + dy * dy >= tolerance * tolerance) continue;
        s->pick.data = GDpick_data{};
        s->pick.data.pixel[0] = s->pick_pixel[0];
        s->pick.data.pixel[1] = s->pick_pixel[1];
        for (float* v : {s->pick.data.vertex, s->pick.data.point})
            v[0] = p[0], v[1] = p[1], v[2] = 0;
        s->pick.data.conn_index = c;
        s->pick.data.cell_index = c;
        GDpick_info_add_pick_data(&s->pick);
        GDpick_info* info = s->pick.info;
        GDpick_info_set_ids(&s->pick, &info->picks[info->npicked - 1], field, set);
    }
    if (xy) ARRfree_f(xy);
    if (conn) ARRfree_f(conn);
}

// Pixels of the map's points.
int px(double x) {
    return static_cast<int>(std::lround(x));
}
int py(double y) {
    return static_cast<int>(std::lround(256.0 * (1.0 - y)));
}

class PointEditorViewTest : public CmapTest {
  protected:
    void SetUp() override {
        // Only what each test registers: the software renderer's drawing is there or not.
        OMclear_named_funcs();
        CmapTest::SetUp();
        PALsys_test_reset();
        GDrec_clear_all();
        env_.unset("XP_OLD_LIGHTS");
        env_.unset("XP_DEFAULT_RENDERER");
        squares().clear();
        ASSERT_EQ(PALregister(), 1);
        ASSERT_EQ(GDview_register_funcs(), 1);
        ASSERT_EQ(GDrec_register(), 1);
        ASSERT_EQ(GDstate_register_funcs(), 1);
        ASSERT_EQ(GDcamera_register_funcs(), 1);
        ASSERT_EQ(GDobject_register_funcs(), 1);
        ASSERT_EQ(OMadd_named_func(pick_point_cells, "pe_view_pick_point_cells"), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"Keltrova.v", "gd_palette.v", "templ_scene.v", "templ_scene_recorder.v"}));
    }
    void TearDown() override {
        kt_test::destroyInstances();
        GDrec_clear_all();
        CmapTest::TearDown();
        PALsys_test_reset();
        squares().clear();
        GDrenderer_test_forget(3);
    }

    // The scene: points at (40, 0.5), (100, 0.25), (160, 0.75) and (220, 0.5) in grey, the
    // editor with the settings given.
    void scene(const std::string& settings = "", bool draws = true) {
        if (draws) {
            // The drawing comes from a renderer's services: a record that offers only that,
            // under a number no view here uses.
            GDrenderer drawing = GDrenderer_named(3, "test drawing");
            drawing.services.dc_polygon = dc_polygon;
            ASSERT_EQ(GDrenderer_register(drawing), 1);
        }
        ASSERT_TRUE(parse(R"(
GDM.DefaultHandle h { width = 256; height = 256; };
DMAP.GreyDatamap grey;
CMAP_EDTR.ColorMapMesh pm {
   nnodes = 4;
   coordinates { values = {40.0, 0.5, 100.0, 0.25, 160.0, 0.75, 220.0, 0.5}; };
   func pick = "pe_view_pick_point_cells";
};
GDM.DefaultObject po {
   input => <-.pm;
   Xform { mat = {1,0,0,0, 0,256,0,0, 0,0,1,0, 0,0,0,1}; xlate = {-128.0, -128.0, 0.0}; };
};
GDM.DefaultCamera cam { type = 1; wsize = 128; objects => {<-.po}; };
GDM.DefaultPickCtrl pc;
DefaultView v { handle => <-.h; renderer = 6; cameras => {<-.cam}; pick_ctrl => <-.pc; };
)"));
        float grey[12] = {0.2f, 0.2f, 0.2f, 0.4f, 0.4f, 0.4f, 0.6f, 0.6f, 0.6f, 0.8f, 0.8f, 0.8f};
        ASSERT_EQ(FLDset_node_data(obj("pm"), 0, grey, DTYPE_FLOAT, 12, OM_SET_ARRAY_COPY), 1);
        // The map starts with its cells in step, as a loaded map does (an edit keeps them so).
        ASSERT_EQ(FLDget_cell_set(obj("pm"), 0, &set_), 1);
        int64_t conn[4] = {0, 1, 2, 3};
        ASSERT_EQ(FLDset_ncells(set_, 4), 1);
        ASSERT_EQ(FLDset_node_connect(set_, conn, 4, OM_SET_ARRAY_COPY), 1);
        ASSERT_TRUE(
            parse("CMAP_EDTR.modPointEditor e { &view => v; &camera => cam; &point_object => po; "
                  "&datamap => grey; " +
                  settings + " };"));
        GDview* view = GDlocal<GDview>(obj("v"));
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->state, nullptr) << "the view is bound to the recording renderer";
        ASSERT_EQ(view->renderer, GD_RENDERER_REC);
    }

    // One mouse event: the view picks at the pointer, then the editor gets it (state 1 press,
    // 2 drag, 3 release).
    void mouse(int state, int x, int y, int button = 0, int modifier = 0) {
        GDrec_clear_of(obj("v"));
        ASSERT_TRUE(parse("pc { x = " + std::to_string(x) + "; y = " + std::to_string(y) +
                          "; event = " + std::to_string(state) + "; };"));
        ASSERT_EQ(GDview_pick(obj("v"), 0, 0), 1);
        ASSERT_TRUE(parse("e.interactor { x = " + std::to_string(x) + "; y = " + std::to_string(y) +
                          "; state = " + std::to_string(state) +
                          "; buttonType = " + std::to_string(button) +
                          "; modType = " + std::to_string(modifier) + "; };"));
    }
    void press(int x, int y, int button = 0, int modifier = 0) { mouse(1, x, y, button, modifier); }
    void drag(int x, int y) { mouse(2, x, y); }
    void release(int x, int y, int button = 0, int modifier = 0) {
        mouse(3, x, y, button, modifier);
    }

    std::vector<double> coords() { return array("pm.coordinates.values"); }
    // The square drawn around a pixel.
    static std::vector<int> around(int x, int y) {
        return {x - 3, y - 3, x + 3, y - 3, x + 3, y + 3, x - 3, y + 3, x - 3, y - 3};
    }
    GDview* view() { return GDlocal<GDview>(obj("v")); }

    kt_test::EnvGuard env_;
    OMobj_id set_ = OMnull_obj;
};

const std::vector<double> kPoints = {40, 0.5, 100, 0.25, 160, 0.75, 220, 0.5};

TEST_F(PointEditorViewTest, APressOnAPointPicksItAndTheHighlightSnapsToIt) {
    struct Case {
        int index;
        int dx, dy;  // the pointer's offset from the point, within the pick's reach
    };
    const Case cases[] = {{0, 0, 0}, {1, 2, -2}, {2, -3, 1}, {3, 0, 4}};
    scene();
    kt_test::Capture cap;
    for (const Case& c : cases) {
        const double x = kPoints[2 * c.index], y = kPoints[2 * c.index + 1];
        squares().clear();
        press(px(x) + c.dx, py(y) + c.dy);
        EXPECT_EQ(integer("e.current_point_id"), c.index) << c.index;
        const std::vector<double> cp = array("e.current_point");
        ASSERT_EQ(cp.size(), 2u);
        EXPECT_NEAR(cp[0], x, 1e-3) << c.index;
        EXPECT_NEAR(cp[1], y, 1e-4) << c.index;
        ASSERT_EQ(squares().size(), 1u) << c.index;
        EXPECT_EQ(squares()[0].points, around(px(x), py(y))) << c.index;
        // Released where it was picked: the point stays where it was.
        release(px(x), py(y));
        EXPECT_EQ(integer("e.current_point_id"), c.index) << c.index;
    }
    for (size_t i = 0; i < kPoints.size(); ++i) EXPECT_NEAR(coords()[i], kPoints[i], 1e-4) << i;
    EXPECT_EQ(cap.text(), "");
}

TEST_F(PointEditorViewTest, ADragMovesTheHighlightAndTheReleaseCommitsTheMove) {
    scene("convert_ratio = 2.0; data_min = 10.0;");
    press(px(100), py(0.25));
    squares().clear();
    drag(120, 150);
    EXPECT_NEAR(coords()[2], 100, 1e-4) << "a drag changes no point";
    ASSERT_EQ(squares().size(), 1u);
    EXPECT_EQ(squares()[0].points, around(120, 150));
    release(130, 160);
    EXPECT_NEAR(coords()[2], 130, 1e-3);
    EXPECT_NEAR(coords()[3], 1.0 - 160.0 / 256.0, 1e-4);
    EXPECT_EQ(integer("e.current_point_id"), 1);
    EXPECT_NEAR(real("e.real_scalar"), 2.0 * 130 + 10.0, 1e-3);
    // The moved point is picked where it now lies.
    press(130, 160);
    EXPECT_EQ(integer("e.current_point_id"), 1);
    release(130, 160);
}

TEST_F(PointEditorViewTest, AMovedPointKeepsItsConstraints) {
    struct Case {
        const char* what;
        std::string settings;
        int index;
        int x, y;  // where it is dropped
        double want_x, want_y;
    };
    const Case cases[] = {
        {"no x overlap stops at the right neighbour", "no_x_overlap = 1;", 1, 200, 200, 160,
         1.0 - 200.0 / 256},
        {"no x overlap stops at the left neighbour", "no_x_overlap = 1;", 2, 10, 32, 100, 0.875},
        {"no y overlap stops at the upper neighbour", "no_y_overlap = 1;", 1, 100, 32, 100, 0.75},
        {"translation 1 keeps y", "translation = 1;", 1, 130, 32, 130, 0.25},
        {"translation 2 keeps x", "translation = 2;", 1, 130, 32, 100, 0.875},
        {"the valid region clamps",
         "valid_min_x = 50.0; valid_max_x = 150.0; valid_min_y = 0.1; valid_max_y = 0.6;", 1, 200,
         32, 150, 0.6},
        {"a fixed first point keeps its x", "fixed_x_first_point = 1;", 0, 70, 64, 40, 0.75},
        {"a fixed last point keeps its x", "fixed_x_last_point = 1;", 3, 240, 32, 220, 0.875},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        scene(c.settings);
        press(px(kPoints[2 * c.index]), py(kPoints[2 * c.index + 1]));
        drag(c.x, c.y);
        release(c.x, c.y);
        EXPECT_NEAR(coords()[2 * c.index], c.want_x, 1e-3);
        EXPECT_NEAR(coords()[2 * c.index + 1], c.want_y, 1e-4);
    }
}

TEST_F(PointEditorViewTest, InsertedPointsCanBePickedAtOnce) {
    scene("insert_order = 2; convert_ratio = 1.0; data_min = 0.0;");
    press(70, 96, 2, 0);
    release(70, 96, 2, 0);
    const std::vector<double> c = coords();
    ASSERT_EQ(c.size(), 10u);
    EXPECT_NEAR(c[2], 70, 1e-3);
    EXPECT_NEAR(c[3], 0.625, 1e-4);
    EXPECT_EQ(integer("e.current_point_id"), 1);
    EXPECT_EQ(point_cells("pm"), (std::vector<double>{0, 1, 2, 3, 4}));
    // Grey of 70 (of 0..255): the datamap's colour of the new point's value.
    const std::vector<double> rgb = array("pm.node_data[0].values");
    ASSERT_EQ(rgb.size(), 15u);
    EXPECT_NEAR(rgb[3], 70.0 / 255, 0.01);
    // The new point and the one after it are picked by their new places.
    struct Pick {
        int x, y;
        int index;
    };
    for (const Pick& p : {Pick{70, 96, 1}, Pick{px(100), py(0.25), 2}, Pick{px(220), py(0.5), 4}}) {
        press(p.x, p.y);
        EXPECT_EQ(integer("e.current_point_id"), p.index) << p.x;
        release(p.x, p.y);
    }
}

TEST_F(PointEditorViewTest, ADeletedPointIsGoneAndTheRestArePickedByTheirNewPlaces) {
    scene();
    press(px(100), py(0.25), 2, 1);
    release(px(100), py(0.25), 2, 1);
    EXPECT_EQ(coords(), (std::vector<double>{40, 0.5, 160, 0.75, 220, 0.5}));
    EXPECT_EQ(array("pm.node_data[0].values").size(), 9u);
    EXPECT_EQ(point_cells("pm"), (std::vector<double>{0, 1, 2}));
    // Where the point was, nothing is picked any more.
    press(px(220), py(0.5));
    EXPECT_EQ(integer("e.current_point_id"), 2);
    release(px(220), py(0.5));
    press(px(100), py(0.25));
    EXPECT_EQ(GDpick_info_get_npicked(obj("po.PickInfo")), 0);
    release(px(100), py(0.25));
}

TEST_F(PointEditorViewTest, DragsAndReleasesWithoutAPressEditNothing) {
    struct Case {
        const char* what;
        std::vector<int> states;  // events at point 1's pixel, then at (130, 32)
    };
    const Case cases[] = {
        {"a release alone", {3}},
        {"a drag and a release", {2, 3}},
        {"a drag alone", {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        scene();
        ASSERT_TRUE(parse("e.current_point_id = 3;"));
        for (int state : c.states) mouse(state, px(100), py(0.25));
        for (int state : c.states) mouse(state, 130, 32);
        EXPECT_EQ(coords(), kPoints);
        EXPECT_EQ(integer("e.current_point_id"), 3);
        EXPECT_TRUE(squares().empty());
    }
}

TEST_F(PointEditorViewTest, TheHighlightIsDrawnInItsOwnStateOverARefreshedView) {
    scene("highlight_color = {1.0, 0.5, 0.0}; highlight_width = 3.7;");
    GDview* v = view();
    const float colour[3] = {v->state->color[0], v->state->color[1], v->state->color[2]};
    const int width = v->state->line_width, mode = v->state->draw_mode;
    press(px(160), py(0.75));
    ASSERT_EQ(squares().size(), 1u);
    const Square& q = squares()[0];
    EXPECT_EQ(q.points, around(160, 64));
    EXPECT_EQ(std::vector<float>(q.color, q.color + 3), (std::vector<float>{1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(q.line_width, 3);
    EXPECT_EQ(q.drawable, 1);
    EXPECT_EQ(q.draw_mode, 0);
    EXPECT_TRUE(q.refreshed) << "draw mode 0 refreshes the view first";
    // The render state is given back as it was.
    EXPECT_EQ(std::vector<float>(v->state->color, v->state->color + 3),
              std::vector<float>(colour, colour + 3));
    EXPECT_EQ(v->state->line_width, width);
    EXPECT_EQ(v->state->draw_mode, mode);
    EXPECT_EQ(v->stack->depth, 0);
}

TEST_F(PointEditorViewTest, InExclusiveOrModeTheOldSquareIsDrawnAgainBeforeTheNewOne) {
    scene("draw_mode = 1;");
    press(px(40), py(0.5));
    drag(60, 100);
    drag(70, 90);
    release(70, 90);
    std::vector<std::vector<int>> drawn;
    for (const Square& q : squares()) {
        drawn.push_back(q.points);
        EXPECT_EQ(q.draw_mode, 1);
        EXPECT_FALSE(q.refreshed) << "an exclusive-or square is erased by drawing it again";
    }
    // Press: the point's square; each drag: the old one again, then the new one; the release
    // erases the last.
    EXPECT_EQ(drawn,
              (std::vector<std::vector<int>>{around(40, 128), around(40, 128), around(60, 100),
                                             around(60, 100), around(70, 90), around(70, 90)}));
}

TEST_F(PointEditorViewTest, WithoutTheSoftwareRenderersDrawingEditsGoOnAndThisIsToldOnce) {
    scene("", false);
    kt_test::Capture cap;
    press(px(100), py(0.25));
    drag(130, 32);
    release(130, 32);
    EXPECT_NEAR(coords()[2], 130, 1e-3);
    EXPECT_TRUE(squares().empty());
    const std::vector<ErrRecord> got = cap.records();
    ASSERT_EQ(got.size(), 1u) << cap.text();
    EXPECT_EQ(got[0].routine, "dc_polygon");
    EXPECT_NE(got[0].text.find("not registered"), std::string::npos) << got[0].text;
}

TEST_F(PointEditorViewTest, AnEditorWithoutAUsableViewEditsNothing) {
    struct Case {
        const char* what;
        std::string change;
        const char* told;
    };
    const Case cases[] = {
        {"no view", "e.view =>;", "Get the view id"},
        {"no camera", "e.camera =>;", "Get the camera id"},
        {"a camera that does not show the object",
         "GDM.DefaultCamera other; e { &camera => other; };", "does not show the point object"},
        {"a view that is not drawn", "DefaultView w { renderer = 6; }; e { &view => w; };",
         "is not drawn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        scene();
        ASSERT_TRUE(parse(c.change));
        kt_test::Capture cap;
        press(70, 96, 2, 0);
        EXPECT_EQ(coords(), kPoints);
        EXPECT_TRUE(squares().empty());
        EXPECT_NE(cap.text().find(c.told), std::string::npos) << cap.text();
    }
}

}  // namespace pe_view_test
