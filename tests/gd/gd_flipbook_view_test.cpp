// A view's flipbook modes: a capture happens only when something changed (or is forced), takes
// a frame of every camera and counts it; replay and live switch the mode; replay asks the view
// object to redraw.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "tests/gd/gd_cache_test_util.h"

namespace flipbook_view_test {

using cache_test::Objects;
using cache_test::Scene;

class FlipbookViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "group view { int trigger = 0; };", 0), 1);
        scene_.view.id = OMfind_str_subobj(OMinst_obj, "view", 1);
        for (int i = 0; i < 2; ++i) {
            objs_[i][0] = objects_.make();
            objs_[i][0]->input_seq_built = 1;  // converted once, never captured
            cams_[i].objs = objs_[i];
            cams_[i].nobjs = 1;
            cam_list_[i] = &cams_[i];
        }
        scene_.view.cameras = cam_list_;
        scene_.view.ncams = 2;
    }
    void TearDown() override {
        GDview_free_flipbooks(&scene_.view);
        OMtest_reset();
    }
    int trigger() {
        int t = -1;
        OMget_int_val(OMfind_str_subobj(scene_.view.id, "trigger", 1), &t);
        return t;
    }

    Scene scene_;
    Objects objects_;
    GDobject* objs_[2][1] = {};
    GDcamera cams_[2] = {};
    GDcamera* cam_list_[2] = {};
};

TEST_F(FlipbookViewTest, CaptureTakesAFrameOfEveryCameraOnceUnlessForced) {
    GDview& v = scene_.view;
    ASSERT_EQ(GDview_capture_frame(&v, 0, 0, 0), 1);
    EXPECT_EQ(v.flipbook_mode, 1);
    EXPECT_EQ(v.nframes, 1);
    EXPECT_EQ(v.last_frame, 0);
    for (GDcamera& c : cams_) EXPECT_EQ(c.flipbook->count, 1);

    EXPECT_EQ(GDview_capture_frame(&v, 1, 0, 0), 0);  // nothing changed
    EXPECT_EQ(v.nframes, 1);
    EXPECT_EQ(cams_[0].flipbook->count, 1);

    ++objs_[1][0]->input_seq_built;  // one camera's object changed: every camera captures
    EXPECT_EQ(GDview_capture_frame(&v, 1, 0, 0), 1);
    ASSERT_EQ(GDview_capture_frame(&v, 7, 1, 0), 1);  // forced
    EXPECT_EQ(v.nframes, 3);
    EXPECT_EQ(v.last_frame, 7);
    for (GDcamera& c : cams_) EXPECT_EQ(c.flipbook->count, 3);
    EXPECT_EQ(GDview_capture_frame(nullptr, 0, 1, 0), 0);
}

TEST_F(FlipbookViewTest, ReplayAndLiveSwitchTheMode) {
    GDview& v = scene_.view;
    GDview_capture_frame(&v, 0, 1, 0);
    ASSERT_EQ(GDview_flipbook_replay(&v), 1);
    EXPECT_EQ(v.flipbook_mode, 2);
    EXPECT_EQ(trigger(), 1);  // no camera normalised itself: the view object is told
    // Capturing from replay goes back to capturing the live scene.
    ASSERT_EQ(GDview_capture_frame(&v, 0, 1, 0), 1);
    EXPECT_EQ(v.flipbook_mode, 1);
    GDview_flipbook_replay(&v);
    ASSERT_EQ(GDview_flipbook_live(&v), 1);
    EXPECT_EQ(v.flipbook_mode, 0);
    EXPECT_EQ(cams_[0].flipbook->count, 2);  // frames stay for a later replay
    EXPECT_EQ(GDview_flipbook_replay(nullptr), 0);
    EXPECT_EQ(GDview_flipbook_live(nullptr), 0);
}

}  // namespace flipbook_view_test
