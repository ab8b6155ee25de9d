// The render driver on the recording renderer: which cameras are drawn in which passes, and
// when the accelerated paths redraw their base image, as the view-level calls of small scenes.
#include <string>
#include <vector>

#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_ops.h"
#include "tests/gd/view_test_util.h"

namespace {

using view_test::ViewTest;

// Gives the line a camera's pass is expected to leave in the call list: for c3 the operation name,
// a space and the full object path of c3. The path is looked up among the live instances, so
// scene() must have run before this is called.
std::string cam(const char* name) {
    char path[512];
    return std::string("state_set_camera_attrs ") +
           OMret_obj_path(OMfind_str_subobj(OMinst_obj, name, 0), path, sizeof path);
}

class ViewRender : public ViewTest {
  protected:
    // Objects o3 (3D camera c3), o3s (space 1, camera c3s), o2 (2D camera c2), each showing a
    // field; fast objects (type 1) f3 in c3a and f2 in c2a beside o3a and o2a.
    void scene() {
        ASSERT_TRUE(apply(R"(
group field { int nnodes = 0; };
GDM.DefaultObject o3 { input => <-.field; };
GDM.DefaultObject o3s { input => <-.field; space = 1; };
GDM.DefaultObject o2 { input => <-.field; };
GDM.DefaultObject o3a { input => <-.field; };
GDM.DefaultObject f3 { input => <-.field; type = 1; };
GDM.DefaultObject o2a { input => <-.field; };
GDM.DefaultObject f2 { input => <-.field; type = 1; };
GDM.DefaultCamera c3 { objects => {<-.o3}; };
GDM.DefaultCamera c3s { objects => {<-.o3s}; };
GDM.DefaultCamera c2 { type = 1; objects => {<-.o2}; };
GDM.DefaultCamera c3a { objects => {<-.o3a, <-.f3}; };
GDM.DefaultCamera c2a { type = 1; objects => {<-.o2a, <-.f2}; };
)"));
    }

    // The calls of one redraw asked for by "refresh".
    std::vector<std::string> redraw(const char* view_name) {
        // The record is looked up again on each call, so a test can redraw without holding the
        // pointer itself.
        GDview* v = record(view_name);
        // The ASSERT macros return without a value and so cannot stand in a function that returns
        // a vector; the check is made with EXPECT and an explicit return of an empty list.
        EXPECT_NE(v, nullptr);
        if (!v) return {};
        // Emptied first, so that the calls of the view's creation and of earlier redraws do not
        // mix with those of this one.
        GDrec_clear(v);
        // One counter for all tests of the process: the values run 1, 2, 3 and so on, so "refresh"
        // is never given the value a previous call gave it.
        static int n = 0;
        EXPECT_TRUE(apply(std::string(view_name) + ".refresh = " + std::to_string(++n) + ";"));
        return view_calls(v);
    }

    static GDobject* object(const char* name) { return GDlocal<GDobject>(obj(name)); }
};

struct RenderCase {
    const char* name;
    const char* view;  // the view's extra values
    // A function rather than a ready list, because the cases are built when the suite is
    // instantiated, before a scene exists whose paths cam() could look up.
    std::vector<std::string> (*expected)();
};

class ViewRenderPaths : public ViewRender, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(ViewRenderPaths, OneRedrawCallsTheRendererInThisOrder) {
    scene();
    ASSERT_TRUE(view("v", GD_RENDERER_REC, GetParam().view));
    EXPECT_EQ(redraw("v"), GetParam().expected());
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// In these cases view_swap1 closes the 3D pass and view_swap2 the 2D pass; without a camera both
// are called. In the accelerated cases the camera appears once and no view_accel, since nothing
// has changed since the view's first draw.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewRenderPaths,
    ::testing::Values(
        RenderCase{"no_camera", "",
                   [] { return std::vector<std::string>{"view_clear", "view_swap1", "view_swap2"}; }},
        RenderCase{"one_3d_camera", "cameras => {<-.c3};",
                   [] { return std::vector<std::string>{"view_clear", cam("c3"), "view_swap1"}; }},
        RenderCase{"one_2d_camera", "cameras => {<-.c2};",
                   [] { return std::vector<std::string>{"view_clear", cam("c2"), "view_swap2"}; }},
        RenderCase{"3d_then_2d", "cameras => {<-.c2, <-.c3};",
                   [] {
                       // The view lists c2 before c3, yet c3 comes first: the kind of camera
                       // decides the order of the passes, not its place in the list.
                       return std::vector<std::string>{"view_clear", cam("c3"), "view_swap1",
                                                       cam("c2"), "view_swap2"};
                   }},
        RenderCase{"object_in_screen_space", "cameras => {<-.c3s};",
                   [] {
                       // The camera is a 3D one, but its object has space 1, so the same camera is
                       // set in both passes and both swaps follow.
                       return std::vector<std::string>{"view_clear", cam("c3s"), "view_swap1",
                                                       cam("c3s"), "view_swap2"};
                   }},
        RenderCase{"stereo", "cameras => {<-.c3}; stereo = 1;",
                   [] {
                       // The camera is set once for each eye, after the call that selects the eye,
                       // while the clear and the swap happen once for the pair.
                       return std::vector<std::string>{
                           "view_clear",         "state_set_stereo_attrs 1 1", "view_set_left_eye",
                           cam("c3"),            "view_set_right_eye",         cam("c3"),
                           "view_swap1"};
                   }},
        RenderCase{"accelerated_3d_kept_image", "cameras => {<-.c3a}; accel = 1;",
                   [] { return std::vector<std::string>{"view_clear", cam("c3a"), "view_swap1"}; }},
        RenderCase{"accelerated_2d_kept_image", "cameras => {<-.c2a}; accel = 1;",
                   [] { return std::vector<std::string>{"view_clear", cam("c2a"), "view_swap2"}; }},
        RenderCase{"accelerated_without_fast_objects", "cameras => {<-.c3}; accel = 1;",
                   [] { return std::vector<std::string>{"view_clear", cam("c3"), "view_swap1"}; }}),
    [](const ::testing::TestParamInfo<RenderCase>& i) { return std::string(i.param.name); });

TEST_F(ViewRender, StereoOnARendererWithoutEyesDrawsOnce) {
    scene();
    // Renderer 3 is given the recorder's own functions, for example view_clear =
    // "GDrec_view_clear", so its calls still reach the log. Leaving out the left eye alone is
    // enough for a single plain pass, although view_set_right_eye is there.
    std::string ops;
    for (const GDrender_op_slot& s : GDrender_op_slots)
        if (std::string(s.name) != "view_set_left_eye")
            ops += std::string(s.name) + " = \"GDrec_" + s.name + "\"; ";
    ASSERT_TRUE(apply("GDM.renderer_ops[3] { " + ops + " };"));
    ASSERT_TRUE(view("v", 3, "cameras => {<-.c3}; stereo = 1;"));
    EXPECT_EQ(redraw("v"), (std::vector<std::string>{"view_clear", cam("c3"), "view_swap1"}));
}

// A rebuild sets the camera twice, once for the base image that view_accel closes and once for the
// fast objects over it; a redraw from the kept image sets it once.
TEST_F(ViewRender, AChangedObjectRedrawsTheKeptImageThenOnlyTheFastLayer) {
    scene();
    ASSERT_TRUE(view("v", GD_RENDERER_REC, "cameras => {<-.c3a}; accel = 1;"));
    GDobject* slow = object("o3a");
    ASSERT_NE(slow, nullptr);
    // Written straight into the record, which wakes no update, so the change is first seen by the
    // redraw below.
    slow->changed = 1;
    EXPECT_EQ(redraw("v"), (std::vector<std::string>{"view_clear", cam("c3a"), "view_accel",
                                                     cam("c3a"), "view_swap1"}));
    // Drawn: the change is spent.
    EXPECT_EQ(redraw("v"), (std::vector<std::string>{"view_clear", cam("c3a"), "view_swap1"}));
}

// The 2D counterpart uses view_accel2d and view_swap2. The base image is rebuilt at each redraw
// while the slow object is active and once more after its release; only the second redraw after
// the release uses the kept image.
TEST_F(ViewRender, TheEndOfAnInteractionRebuildsThe2DBaseImageOnce) {
    scene();
    ASSERT_TRUE(view("v", GD_RENDERER_REC, "cameras => {<-.c2a}; accel = 1;"));
    GDobject* slow = object("o2a");
    ASSERT_NE(slow, nullptr);
    const std::vector<std::string> rebuilt{"view_clear", cam("c2a"), "view_accel2d", cam("c2a"),
                                           "view_swap2"};
    const std::vector<std::string> kept{"view_clear", cam("c2a"), "view_swap2"};
    slow->active = 1;  // dragged: changed at every redraw
    EXPECT_EQ(redraw("v"), rebuilt);
    EXPECT_EQ(redraw("v"), rebuilt);
    slow->active = 0;  // released
    EXPECT_EQ(redraw("v"), rebuilt);
    EXPECT_EQ(redraw("v"), kept);
}

TEST_F(ViewRender, InMode0OnlyARefreshDraws) {
    scene();
    ASSERT_TRUE(view("v", GD_RENDERER_REC, "cameras => {<-.c3}; mode = 0;"));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    // Drops the calls made while the view was created, so an empty list below means that the
    // update drew nothing.
    GDrec_clear(v);
    ASSERT_TRUE(apply("v.update = 1;"));
    EXPECT_EQ(view_calls(v), std::vector<std::string>{});
    EXPECT_EQ(redraw("v"), (std::vector<std::string>{"view_clear", cam("c3"), "view_swap1"}));
}

TEST_F(ViewRender, AnUpdateSetsTheTrigger) {
    scene();
    ASSERT_TRUE(view("v", GD_RENDERER_REC, "cameras => {<-.c3};"));
    // Cleared beforehand, so that the 1 read afterwards can only have been set by the redraw. The
    // local starts at 0 for the same reason: a failed read fails the test.
    ASSERT_EQ(OMset_name_int_val(obj("v"), OMstr_to_name("trigger"), 0), 1);
    redraw("v");
    int trigger = 0;
    OMget_name_int_val(obj("v"), OMstr_to_name("trigger"), &trigger);
    EXPECT_EQ(trigger, 1);
}

TEST_F(ViewRender, TheLightGlyphsOfShownLightsAreDrawnInTheLightsFrame) {
    scene();
    ASSERT_TRUE(view("v", GD_RENDERER_REC, "cameras => {<-.c3}; LightInfo { show = 1; Light2 { state = 1; type = 2; }; };"));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    GDlight_info* li = v->light_info;
    ASSERT_NE(li, nullptr);
    // Guards the two indexed accesses below.
    ASSERT_GE(li->nlights, 2);
    li->lights[0]->display = 1;  // a directional light
    li->lights[1]->display = 1;  // a spot light
    GDrec_clear(v);
    // This test needs the drawing calls with their arguments, so it reads the log itself instead
    // of using redraw(), with a counter of its own that starts at 101.
    static int n = 100;
    ASSERT_TRUE(apply("v.refresh = " + std::to_string(++n) + ";"));
    std::vector<std::string> lines;
    std::istringstream in(GDrec_log(v));
    // Searching backwards from position 0 matches only at the start, so a line is kept only if it
    // begins with the operation's name.
    for (std::string l; std::getline(in, l);)
        if (l.rfind("prim_3d_lines", 0) == 0) lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u);
    // The glyphs come in the order of the lights array: 10 vertices for the directional light,
    // then 8 for the spot light. Only parts of each line are compared, so its other fields may
    // change freely.
    EXPECT_NE(lines[0].find("kind 2 records 1 verts 10 cells 0 nspace 3"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("first 0 0 1 0 0 5"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("verts 8"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("first 0 0 0 1 0 -1"), std::string::npos) << lines[1];
}

}  // namespace
