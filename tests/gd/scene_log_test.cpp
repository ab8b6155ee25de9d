// Whole scenes on the recording renderer: V text, applied through the object manager with every
// object definition of v/ loaded in name order as the program loads them, builds a view with a
// camera, lights and a nested scene (a group object over children, with transforms and
// properties); the calls of one update are compared with a golden log per case
// (tests/data/gd/scene_log/<case>.log). Also picks through the nested transforms.
//
// The fields of these scenes are drawn and picked by methods of the test's own that do what a
// field converter does with a field of points: the object's stale cache dropped, one record of
// the field's nodes, drawn with the view's point primitive and entered into the object's cache,
// which later redraws replay; a pick hits a node that lands on the pick point.
//
// KT_SCENE_LOG_WRITE=1 writes the logs of a run as the golden logs, to be read line by line
// before they are committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/fld/fld.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/gd/view_test_util.h"
#include "tests/support/v_defs.h"

namespace {

namespace fs = std::filesystem;
using view_test::ViewTest;

// The nodes of a field as floats, three per node; empty when it has none.
std::vector<float> nodes_of(OMobj_id field) {
    float* xyz = nullptr;
    int64_t size = 0;
    if (FLDget_coord(field, &xyz, &size, OM_GET_ARRAY_RD) != 1 || !xyz) return {};
    std::vector<float> out(xyz, xyz + size);
    ARRfree(xyz);
    return out;
}

void scene_points(GDobject* object, GDstate* state) {
    if (!state || !state->view) return;
    GDview* view = GDstate_view(state);
    GDobject_reset_cache(view, object);
    const std::vector<float> xyz = nodes_of(object->input);
    if (xyz.empty()) return;
    auto* g = static_cast<GDgeom*>(GDcache_alloc(object, state, sizeof(GDgeom)));
    if (!g) return;
    GDgeom_init(g, state);
    auto* v = static_cast<float*>(GDcache_alloc(object, state, sizeof(float) * xyz.size()));
    const bool in_cache = object->cached == 1 && view->renderer < GD_CACHE_SLOTS;
    if (!v) {
        if (!in_cache) GDgeom_free(g);
        return;
    }
    std::copy(xyz.begin(), xyz.end(), v);
    g->type = GD_PRIM_POINTS;
    g->nverts = static_cast<int64_t>(xyz.size() / 3);
    g->nspace = 3;
    g->verts = {v, nullptr, in_cache ? GD_OWNER_CACHE : GD_OWNER_HEAP};
    GDgeom_renderer_build(object, g, state);
    const GDprim_op draw_2d = GDcache_bind_2d(view, GD_PRIM_POINTS);
    const GDprim_op draw_3d = GDcache_bind_3d(view, GD_PRIM_POINTS);
    const GDprim_op draw = state->camera_dim == 2 || object->space ? draw_2d : draw_3d;
    if (draw) draw(g, state);
    if (!GDcache_add_geom(object, g, state, GD_PRIM_POINTS, draw_2d, GD_PRIM_POINTS, draw_3d))
        GDgeom_free(g);
}

// A hit is a node within a hundredth of the device square of the pick point; its depth is the
// node's device depth.
void scene_pick_points(GDobject* object, GDstate* state) {
    const std::vector<float> xyz = nodes_of(object->input);
    const auto& m = state->comp_matrix;
    for (size_t i = 0; i + 2 < xyz.size(); i += 3) {
        float q[4];
        for (int j = 0; j < 4; ++j)
            q[j] = xyz[i] * m[0][j] + xyz[i + 1] * m[1][j] + xyz[i + 2] * m[2][j] + m[3][j];
        if (q[3] == 0) continue;
        if (std::fabs(q[0] / q[3] - state->pick_ndc[0]) > 0.01f ||
            std::fabs(q[1] / q[3] - state->pick_ndc[1]) > 0.01f)
            continue;
        state->pick.data = GDpick_data{};
        state->pick.data.vert_index = static_cast<int64_t>(i / 3);
        state->pick.data.depth = q[2] / q[3];
        GDpick_info_add_pick_data(&state->pick);
    }
}

class SceneLog : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        ASSERT_EQ(OMadd_named_func(scene_points, "scene_test_points"), 1);
        ASSERT_EQ(OMadd_named_func(scene_pick_points, "scene_test_pick_points"), 1);
        EXPECT_EQ(reports(), std::vector<std::string>{});
    }
    // Every file of v/ in name order, as the start-up loads the definition folder.
    bool load_definitions() override { return kt_test::loadEveryObjectDefinition(); }
};

// ---- the scenes ----

// A field of points drawn and picked by the test's methods.
std::string points(const std::string& name, const std::string& values) {
    int n = 1;
    for (char c : values) n += c == ',';
    return "Mesh " + name + " { nnodes = " + std::to_string(n / 3) +
           "; nspace = 3; coordinates { values = {" + values + "}; };" +
           " func render = \"scene_test_points\"; func pick = \"scene_test_pick_points\"; };\n";
}

// The view (512 by 512 pixels, off screen) with a second light, a point light, on; its camera
// list comes with the case.
const std::string kView =
    "GDM.DefaultHandle h;\n"
    "DefaultView v { handle => <-.h; renderer = 6;"
    " LightInfo { Light2 { state = 1; type = 1; }; }; };\n";

// Object a: two nodes, red, moved by (1, 0, 0); object b: one node at (2, 0, 0); the group top
// over both scales by 2. Camera cam shows top.
const std::string kNested =
    points("pa", "0,0,0, 1,1,1") + points("pb", "2,0,0") +
    "GDM.DefaultProps red { color = {1,0,0}; };\n"
    "GDM.DefaultObject a { input => <-.pa; props => <-.red; Xform { xlate = {1,0,0}; }; };\n"
    "GDM.DefaultObject b { input => <-.pb; };\n"
    "GDM.DefaultObject top { objects => {<-.a, <-.b};"
    " Xform { mat = {2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1}; }; };\n"
    "GDM.DefaultCamera cam { objects => {<-.top}; };\n";

struct SceneCase {
    const char* name;
    std::string scene;   // applied first, with the view
    std::string before;  // applied next; its calls are not compared
    std::string step;    // the update whose calls are compared
};

std::vector<SceneCase> scene_cases() {
    return {
        {"empty_view", kView, "", "v.refresh = 1;"},
        // The first draw of an object: its field converted, drawn and cached.
        {"one_object",
         kView + points("pa", "0,0,0, 1,1,1") +
             "GDM.DefaultObject a { input => <-.pa; };\n"
             "GDM.DefaultCamera cam { objects => {<-.a}; };\n",
         "", "v.cameras => {<-.cam};"},
        {"nested_transforms", kView + kNested, "", "v.cameras => {<-.cam};"},
        {"camera_2d",
         kView + points("pa", "0,0,0, 1,1,1") +
             "GDM.DefaultObject a { input => <-.pa; };\n"
             "GDM.DefaultCamera cam { type = 1; objects => {<-.a}; };\n",
         "", "v.cameras => {<-.cam};"},
        // a is half transparent (written after a took its properties): drawn in the
        // transparency pass, after b.
        {"transparency_pass", kView + kNested + "red { transparency = 0.5; };\n", "",
         "v.cameras => {<-.cam};"},
        // a's field changes: its cache is dropped and the field converted again; b replays.
        {"changed_object_redrawn", kView + kNested, "v.cameras => {<-.cam};",
         "pa.coordinates.values = {0,0,0, 3,3,3};"},
        // Nothing changed: every object replays its cache.
        {"unchanged_redraw_replays_the_cache", kView + kNested, "v.cameras => {<-.cam};",
         "v.refresh = 1;"},
    };
}

fs::path golden_path(const std::string& name) {
    const char* data = std::getenv("KT_TEST_DATA");
    return fs::path(data ? data : "tests/data") / "gd" / "scene_log" / (name + ".log");
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class SceneLogCases : public SceneLog, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(SceneLogCases, OneUpdateCallsTheRendererAsTheGoldenLogSays) {
    const SceneCase& k = GetParam();
    ASSERT_TRUE(apply(k.scene));
    if (!k.before.empty()) {
        ASSERT_TRUE(apply(k.before));
    }
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    GDrec_clear(v);
    ASSERT_TRUE(apply(k.step));
    const std::string log = GDrec_log(v);
    EXPECT_EQ(reports(), std::vector<std::string>{});

    const fs::path golden = golden_path(k.name);
    const char* write = std::getenv("KT_SCENE_LOG_WRITE");
    if (write && std::string(write) == "1") {
        fs::create_directories(golden.parent_path());
        std::ofstream(golden) << log;
    }
    const std::vector<std::string> want = lines_of(kt_test::readFile(golden.string()));
    const std::vector<std::string> got = lines_of(log);
    ASSERT_FALSE(want.empty()) << "no golden log " << golden;
    // The first line that differs, with its number, then the whole log.
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    EXPECT_TRUE(i == want.size() && i == got.size())
        << "line " << i + 1 << ": want \"" << (i < want.size() ? want[i] : "(end)") << "\", got \""
        << (i < got.size() ? got[i] : "(end)") << "\"\n----\n"
        << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, SceneLogCases, ::testing::ValuesIn(scene_cases()),
                         [](const ::testing::TestParamInfo<SceneCase>& i) {
                             return std::string(i.param.name);
                         });

// ---- picking ----

// A pick at a pixel finds the node there through the camera, top's scale and a's translation,
// and sets the view's picked camera and object.
TEST_F(SceneLog, APickFindsTheObjectThroughNestedTransforms) {
    ASSERT_TRUE(apply(kView + kNested + "GDM.DefaultPickCtrl pc;\n" +
                      "v { cameras => {<-.cam}; pick_ctrl => <-.pc; };\n"));
    // The pointer position in the pick control, then the view's pick method.
    auto pick = [](int x, int y) {
        return apply("pc { x = " + std::to_string(x) + "; y = " + std::to_string(y) + "; };") &&
               GDview_pick(obj("v"), 0, 0) == 1;
    };
    const auto picked = [](const char* ref) {
        OMobj_id t = OMnull_obj;
        if (OMget_obj_ref(obj(ref), &t, 0) != 1) return std::string("none");
        char path[256];
        return std::string(OMret_obj_path_to(t, OMinst_obj, path, sizeof path));
    };
    struct Case {
        int x, y;  // pixel, rows from the top
        const char* object;
        int node;
    } cases[] = {
        // b's node (2, 0, 0), scaled by top: (4, 0, 0); the camera's window is 5 wide each way
        // from the centre, so device x = 0.8, pixel x = (0.8 + 1) / 2 x 512 = 460.8.
        {461, 256, "b", 0},
        // a's second node (1, 1, 1), moved and scaled: (4, 2, 2), device (0.8, 0.4): pixel
        // y = (1 - 0.4) / 2 x 512 = 153.6.
        {461, 154, "a", 1},
        // a's first node (0, 0, 0): (2, 0, 0), device (0.4, 0).
        {358, 256, "a", 0},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(pick(k.x, k.y));
        EXPECT_EQ(picked("v.picked_obj"), k.object) << k.x << "," << k.y;
        EXPECT_EQ(picked("v.picked_camera"), "cam") << k.x << "," << k.y;
        auto* o = GDlocal<GDobject>(obj(k.object));
        ASSERT_NE(o, nullptr);
        ASSERT_NE(o->pick_info, nullptr);
        ASSERT_EQ(o->pick_info->npicked, 1) << k.object;
        EXPECT_EQ(o->pick_info->picks[0].vert_index, k.node) << k.object;
        // The path from the camera down: cam, top, the object.
        ASSERT_EQ(o->pick_info->npath, 3);
        EXPECT_EQ(o->pick_info->path[0], obj("cam"));
        EXPECT_EQ(o->pick_info->path[1], obj("top"));
        EXPECT_EQ(o->pick_info->path[2], obj(k.object));
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace
