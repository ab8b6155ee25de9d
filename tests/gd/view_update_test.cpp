// The view update: values out of range refused with their message and the old value kept,
// values changed before the view has its window kept for the binding, a record that started
// from an impossible renderer number, and the deletion of a view.
#include <string>
#include <vector>

#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_window_info.h"
#include "tests/gd/view_test_util.h"

namespace {

using view_test::ViewTest;

// Adds nothing to ViewTest but a suite name of its own, and a base that the parameterised refusals
// below share.
class ViewUpdate : public ViewTest {};

// One assignment the update must refuse. The name becomes the last part of the test's name, so it
// has to be unique and made of letters, digits and underscores; the message is the report's text
// without the "GDview_update_view: " in front.
struct RefusedCase {
    const char* name;
    const char* assignment;  // on the view "v"
    const char* message;
};

class ViewRefused : public ViewUpdate, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ViewRefused, IsReportedOnceAndLeavesTheRecord) {
    ASSERT_TRUE(view("v", GD_RENDERER_REC, "back_col = {0.1, 0.2, 0.3};"));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    // A plain copy of the struct: the pointers in it still lead to the live record's data, so only
    // the scalar members can serve as the old values.
    const GDview before = *v;
    // Drops whatever making the view reported, so the next call returns only what the assignment
    // caused.
    reports();
    ASSERT_TRUE(apply(std::string("v.") + GetParam().assignment));
    EXPECT_EQ(reports(), std::vector<std::string>{std::string("GDview_update_view: ") + GetParam().message});
    EXPECT_EQ(v->mode, before.mode);
    EXPECT_EQ(v->accel, before.accel);
    EXPECT_EQ(v->buffer, before.buffer);
    EXPECT_EQ(v->renderer, before.renderer);
    // In the case {0, -0.5, 0} the first value is in range, so an update that copied values before
    // checking them all would leave 0 here instead of 0.1.
    EXPECT_FLOAT_EQ(v->back_col[0], 0.1f);
    EXPECT_FLOAT_EQ(v->back_col[2], 0.3f);
    // The same bad value again is not reported again.
    ASSERT_TRUE(apply("v.refresh = 7;"));
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewRefused,
    ::testing::Values(RefusedCase{"mode", "mode = 2;", "Mode out of range"},
                      RefusedCase{"accel", "accel = 2;", "Accelerate out of range"},
                      RefusedCase{"buffer", "buffer = 3;", "Buffer mode out of range"},
                      RefusedCase{"renderer", "renderer = 12;", "Renderer out of range"},
                      RefusedCase{"colour_above_one", "back_col = {1.5, 0, 0};",
                                  "Background color out of range 0-1"},
                      RefusedCase{"colour_below_zero", "back_col = {0, -0.5, 0};",
                                  "Background color out of range 0-1"}),
    [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

TEST_F(ViewUpdate, ABackgroundColourOfTwoValuesIsRefused) {
    // A view whose colour array is open: two values would leave the third read past the end.
    ASSERT_TRUE(apply("group sv { float back_col[] = {0.1, 0.2, 0.3}; };"));
    // The group is no DefaultView, so its record is made here through GDview_init, and the update
    // and the deletion below are called directly too.
    GDview* v = GDlocal<GDview>(obj("sv"), GDview_init);
    ASSERT_NE(v, nullptr);
    reports();
    ASSERT_TRUE(apply("sv.back_col = {0.5, 0.5};"));
    // The update returns 1 although it refuses the colour: a refusal shows in the reports, not in
    // the result.
    EXPECT_EQ(GDview_update_view(v), 1);
    EXPECT_EQ(reports(),
              std::vector<std::string>{"GDview_update_view: Background color out of range 0-1"});
    EXPECT_FLOAT_EQ(v->back_col[0], 0.1f);
    EXPECT_FLOAT_EQ(v->back_col[2], 0.3f);
    ASSERT_EQ(GDview_delete(obj("sv"), 0, 0), 1);
}

// The upper bound belongs to the range: the 1 in {0.25, 0.5, 1} is accepted, where the 1.5 of the
// refused cases is not.
TEST_F(ViewUpdate, ANewBackgroundColourIsTaken) {
    ASSERT_TRUE(view("v", GD_RENDERER_REC));
    ASSERT_TRUE(apply("v.back_col = {0.25, 0.5, 1};"));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->back_col[0], 0.25f);
    EXPECT_FLOAT_EQ(v->back_col[1], 0.5f);
    EXPECT_FLOAT_EQ(v->back_col[2], 1.0f);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(ViewUpdate, BufferAndStereoSetBeforeTheWindowArrivesAreKept) {
    ASSERT_TRUE(apply("DefaultView v { renderer = 6; };"));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    // The view was given no handle, hence no window information; without this the test would not
    // exercise the state before binding.
    ASSERT_EQ(v->window_info, nullptr);
    ASSERT_TRUE(apply("v.buffer = 0; v.stereo = 1;"));
    EXPECT_EQ(v->buffer, 0);
    EXPECT_EQ(v->stereo, 1);
}

TEST_F(ViewUpdate, AChangedBufferModeRebindsTheRenderer) {
    ASSERT_TRUE(view("v", GD_RENDERER_REC));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    // Empties the log of the calls made while the view was created, so the first four entries
    // below belong to the buffer change.
    GDrec_clear(v);
    ASSERT_TRUE(apply("v.buffer = 0;"));
    EXPECT_EQ(v->buffer, 0);
    const std::vector<std::string> calls = view_calls(v);
    // Keeps begin() + 4 inside the vector; calls after the fourth are left unchecked.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{"view_delete", "view_available", "view_available",
                                        "view_create"}));
}

TEST_F(ViewUpdate, AViewThatStartedOnAnImpossibleRendererTakesTheNextOne) {
    ASSERT_TRUE(view("v", 9));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    // No renderer answers to number 9, so the record exists with an empty operation.
    EXPECT_EQ(v->ops.view_clear, nullptr);
    ASSERT_TRUE(apply("v.renderer = 6;"));
    EXPECT_EQ(v->renderer, GD_RENDERER_REC);
    EXPECT_NE(v->ops.view_clear, nullptr);
    EXPECT_NE(v->state, nullptr);
}

TEST_F(ViewUpdate, VideoOffTurnsVideoOff) {
    ASSERT_TRUE(view("v", GD_RENDERER_REC, "video = 1;"));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    GDrec_clear(v);
    ASSERT_TRUE(apply("v.video_off = 1;"));
    EXPECT_EQ(v->video, 0);
    // Starts at -1 so that a lookup that finds nothing cannot pass for the expected 0. The record
    // and the object's own value must both be switched off.
    int video = -1;
    OMget_name_int_val(obj("v"), OMstr_to_name("video"), &video);
    EXPECT_EQ(video, 0);
    const std::vector<std::string> calls = view_calls(v);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "view_set_video_mode");
}

TEST_F(ViewUpdate, DeletingTheLastViewOfAPaletteEmptiesItsList) {
    ASSERT_TRUE(apply("GDM.DefaultVirtPal pal;"));
    ASSERT_TRUE(view("v", GD_RENDERER_REC, "virtpal => <-.pal;"));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    PALvirt* pal = v->virtpal;
    ASSERT_NE(pal, nullptr);
    ASSERT_EQ(pal->nviews, 1);
    // Copied while the record still exists: the deletion takes the record away, and the checks
    // after it can only go by the id. The palette belongs to its own object, so pal stays usable.
    const OMobj_id id = v->id;
    ASSERT_TRUE(apply("-v;"));
    EXPECT_EQ(pal->nviews, 0);
    EXPECT_EQ(pal->views, nullptr);
    EXPECT_EQ(GDlocal<GDview>(id), nullptr);
    // Looked up by id, since the view's record is gone by now; the recorder still holds the log.
    const std::string log = GDrec_log_of(id);
    EXPECT_NE(log.find("view_delete"), std::string::npos) << log;
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(ViewUpdate, DeletingAViewWhosePaletteListsNoViewReportsItAndGoesOn) {
    ASSERT_TRUE(apply("GDM.DefaultVirtPal pal;"));
    ASSERT_TRUE(view("v", GD_RENDERER_REC, "virtpal => <-.pal;"));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    PALvirt* pal = v->virtpal;
    ASSERT_NE(pal, nullptr);
    // Kept because the palette is about to forget its array: the test takes it over and frees it
    // after the deletion.
    GDview** views = pal->views;
    pal->views = nullptr;
    pal->nviews = 0;
    const OMobj_id id = v->id;
    ASSERT_TRUE(apply("-v;"));
    std::free(views);
    EXPECT_EQ(reports(), std::vector<std::string>{"GDview_delete: Virtual palette has no views"});
    EXPECT_EQ(GDlocal<GDview>(id), nullptr);
}

TEST_F(ViewUpdate, ASceneOfTheTemplatesDrawsItsCameraThroughTheRecorder) {
    ASSERT_TRUE(apply(R"(
GDM.DefaultHandle screen { width = 640; height = 480; };
group field1 { int nnodes = 0; };
GDM.Uscene3D Scene {
   Top { obj { input => <-.<-.<-.field1; }; };
   View { View { handle => <-.<-.<-.screen; renderer = 6; }; };
};
)"));
    GDview* v = record("Scene.View.View");
    ASSERT_NE(v, nullptr);
    // The camera comes from the scene template, as the text above connects none.
    ASSERT_EQ(v->ncams, 1);
    ASSERT_NE(v->window_info, nullptr);
    EXPECT_EQ(v->window_info->width, 640);
    EXPECT_EQ(v->window_info->height, 480);
    GDrec_clear(v);
    ASSERT_TRUE(apply("Scene.View.View.refresh = 1;"));
    const std::string log = GDrec_log(v);
    std::printf("%s", log.c_str());
    char path[512];
    // The recorder names a camera by its full object path, so the expected line is built from that
    // path.
    const std::string camera = OMret_obj_path(obj("Scene.Camera.Camera"), path, sizeof path);
    EXPECT_EQ(view_calls(v), (std::vector<std::string>{"view_clear",
                                                       "state_set_camera_attrs " + camera,
                                                       "view_swap1"}));
    // Sought in the whole log because view_calls drops lines beginning with "state_set_viewport".
    EXPECT_NE(log.find("state_set_viewport 0 0 1 1 3"), std::string::npos) << log;
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace
