// The trackball: the increments of its track functions for known pointer steps, drags through
// the module onto an object's, the camera's and a light's transform, the roll after a flick
// (its increment, its ticks and what stops it), and views or drags without measures.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "platform/ev/ev.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/interact/gd_interact.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_track.h"
#include "tests/interact/interact_test_util.h"

namespace {

using interact_test::InteractTest;

// A record over a 200 x 200 drag: sphere radius 100, centred at (100, 100), identity matrices.
GDtrack square_track() {
    GDtrack t{};
    t.half_width = 100;
    t.half_height = 100;
    MATmat4_identity(t.to_target);
    MATmat4_identity(t.to_axis);
    return t;
}

// v · m for a point (row vector, w 1), without the translation row.
std::vector<float> turn(const float m[4][4], float x, float y, float z) {
    std::vector<float> r(3);
    for (int c = 0; c < 3; ++c) r[size_t(c)] = x * m[0][c] + y * m[1][c] + z * m[2][c];
    return r;
}

// The angle of a rotation matrix (from its trace).
double rotation_angle(const float m[4][4]) {
    const double c = (double(m[0][0]) + m[1][1] + m[2][2] - 1) / 2;
    return std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
}

TEST(TrackFunctions, ADragOfOneSphereRadiusTurnsAQuarterAboutTheAxisAcrossIt) {
    // 1.57 radians per sphere radius of pointer travel, about the axis at right angles to the
    // drag in the screen plane: the front of the sphere goes where the pointer went.
    const struct {
        int x, y;                  // the pointer's end, from the centre (100, 100)
        std::vector<float> front;  // where (0, 0, 1) turns to
    } cases[] = {
        {200, 100, {1, 0, 0}},   // right: about +y
        {0, 100, {-1, 0, 0}},    // left: about -y
        {100, 0, {0, 1, 0}},     // up the screen (y grows downward): about -x
        {100, 200, {0, -1, 0}},  // down: about +x
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        GDtrack t = square_track();
        t.last_x = 100;
        t.last_y = 100;
        Matr4 m;
        MATmat4_identity(m);
        float xlate[3] = {0, 0, 0};
        ASSERT_EQ(GDtrack_rotate(&t, 0, 0, c.x, c.y, &m[0][0], xlate), 1);
        EXPECT_NEAR(rotation_angle(m), 1.57, 1e-4);
        const std::vector<float> front = turn(m, 0, 0, 1);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(front[size_t(i)], c.front[size_t(i)], 1e-3);
        EXPECT_EQ(t.last_x, float(c.x));
        EXPECT_EQ(t.last_y, float(c.y));
    }
}

TEST(TrackFunctions, AQuarterCircleDragAboutTheViewingAxisGivesAQuarterTurn) {
    // Turning about the viewing axis ("rot_mode" 2), the pointer goes a quarter round the
    // centre of a 2000 x 2000 drag on a circle whose quarter is one sphere radius long
    // (radius 2R/pi): the object turns a quarter, counter-clockwise as the pointer went.
    GDtrack t = square_track();
    t.half_width = t.half_height = 1000;
    const double r = 2 * 1000 / M_PI;
    t.last_x = static_cast<float>(1000 + r);
    t.last_y = 1000;
    Matr4 total;
    MATmat4_identity(total);
    for (int step = 1; step <= 90; ++step) {
        const double a = step * M_PI / 180;
        const int x = static_cast<int>(std::lround(1000 + r * std::cos(a)));
        const int y = static_cast<int>(std::lround(1000 - r * std::sin(a)));
        Matr4 m;
        MATmat4_identity(m);
        float xlate[3] = {0, 0, 0};
        if (!GDtrack_rotate(&t, 2, 0, x, y, &m[0][0], xlate)) continue;
        Matr4 next;
        MATmat4_multiply(total, m, next);
        MATmat4_copy(next, total);
    }
    EXPECT_NEAR(rotation_angle(total), M_PI / 2, 5e-3);
    const std::vector<float> right = turn(total, 1, 0, 0);
    EXPECT_NEAR(right[0], 0, 5e-3);
    EXPECT_NEAR(right[1], 1, 5e-3);
    EXPECT_NEAR(right[2], 0, 1e-6);
    EXPECT_EQ(turn(total, 0, 0, 1), (std::vector<float>{0, 0, 1}));
}

TEST(TrackFunctions, ConstraintsAndStepsWithoutMotion) {
    GDtrack t = square_track();
    t.last_x = 100;
    t.last_y = 100;
    Matr4 m;
    float xlate[3] = {0, 0, 0};
    // No motion: no increment, nothing stored.
    for (auto fn : {GDtrack_rotate, GDtrack_scale, GDtrack_xlate, GDtrack_zlate})
        EXPECT_EQ(fn(&t, 0, 0, 100, 100, &m[0][0], xlate), 0);
    // Horizontal-only translation keeps x; the step is in half-view units (0.5 per 100 px).
    MATmat4_identity(m);
    ASSERT_EQ(GDtrack_xlate(&t, 1, 0, 150, 130, &m[0][0], xlate), 1);
    EXPECT_FLOAT_EQ(xlate[0], 0.25f);
    EXPECT_FLOAT_EQ(xlate[1], 0.0f);
    // Rotation about the viewing axis only: the matrix keeps z.
    t.last_x = 100;
    t.last_y = 100;
    MATmat4_identity(m);
    ASSERT_EQ(GDtrack_rotate(&t, 2, 0, 150, 100, &m[0][0], xlate), 1);
    EXPECT_FLOAT_EQ(m[2][2], 1.0f);
    // Uniform scale: moving right enlarges.
    t.last_x = 100;
    t.last_y = 100;
    MATmat4_identity(m);
    ASSERT_EQ(GDtrack_scale(&t, 0, 0, 80, 100, &m[0][0], xlate), 1);
    EXPECT_FLOAT_EQ(m[0][0], 1 - 20.0f / 200);
}

TEST(TrackFunctions, NoMeasuresMeanNoIncrementNotADivisionByZero) {
    // A view of no width or height: every track function declines, leaves the matrix and the
    // translation as they were and keeps the previous pointer position.
    const struct {
        float hw, hh;
    } sizes[] = {{0, 100}, {100, 0}, {0, 0}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.hw) + " x " + std::to_string(s.hh));
        for (int submode : {0, 1}) {
            for (auto fn : {GDtrack_rotate, GDtrack_scale, GDtrack_xlate, GDtrack_zlate}) {
                GDtrack t = square_track();
                t.half_width = s.hw;
                t.half_height = s.hh;
                t.last_x = 10;
                t.last_y = 10;
                Matr4 m;
                MATmat4_identity(m);
                float xlate[3] = {0, 0, 0};
                EXPECT_EQ(fn(&t, submode, 0, 40, 70, &m[0][0], xlate), 0);
                for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i / 4][i % 4], i % 5 == 0 ? 1.0f : 0.0f);
                for (float v : xlate) EXPECT_EQ(v, 0.0f);
                EXPECT_EQ(t.last_x, 10.0f);
            }
        }
    }
}

// ---- the module on a view ----

class TrackModule : public InteractTest {
  protected:
    void SetUp() override {
        InteractTest::SetUp();
        ASSERT_TRUE(scene(200, 200));
        ASSERT_TRUE(apply("GDM.TrackEdit track { view => <-.view; camera => <-.camera; "
                          "obj => <-.surface; };"));
        track = obj("track");
    }
    void TearDown() override {
        GDtrack_stop_rolling();
        InteractTest::TearDown();
    }
    // One pointer event as a two-point interactor writes it.
    void event(int e, int x, int y, int time) {
        OMpush_ctx(track, 1, 2, 0);
        GDset_int_val(track, "x", x);
        GDset_int_val(track, "y", y);
        GDset_int_val(track, "time", time);
        GDset_int_val(track, "event", e);
        OMpop_ctx(track);
    }
    std::vector<float> object_matrix() {
        float m[16];
        const OMobj_id x = OMfind_str_subobj(obj("surface"), "xform", 0);
        EXPECT_EQ(GDxform_get_matrix(x, m), 1);
        return std::vector<float>(m, m + 16);
    }
    GDxform* object_xform_record() { return GDlocal<GDobject>(obj("surface"))->xform; }

    OMobj_id track = OMnull_obj;
};

TEST_F(TrackModule, ADragTurnsTheObjectAndASlowReleaseLeavesItStill) {
    event(1, 100, 100, 1000);
    for (int i = 1; i <= 10; ++i) event(2, 100 + 10 * i, 100, 1000 + 100 * i);
    event(3, 200, 100, 2100);  // no motion in the last 100 ms
    EXPECT_EQ(GDtrack_is_rolling(), 0);
    const std::vector<float> m = object_matrix();
    float mm[4][4];
    for (int i = 0; i < 16; ++i) mm[i / 4][i % 4] = m[size_t(i)];
    // A drag to the right: the object's front turns to the right, about the vertical axis.
    const std::vector<float> front = turn(mm, 0, 0, 1);
    EXPECT_GT(front[0], 0.9f);
    EXPECT_NEAR(front[1], 0, 1e-3);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(TrackModule, AFlickRollsAtItsSpeedUntilTheNextPress) {
    event(1, 100, 100, 1000);
    for (int i = 1; i <= 5; ++i) event(2, 100 + 4 * i, 100, 1000 + 10 * i);
    event(3, 124, 100, 1060);  // 24 px in 60 ms: 0.4 px/ms
    ASSERT_EQ(GDtrack_is_rolling(), 1);
    GDxform* x = object_xform_record();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->rolling, 1);
    // The increment repeats "sample_time" (50 ms) of the release's speed: the reference is the
    // sample 50 ms back (x 104 at 1010): 20 px / 50 ms, so 20 px per tick, 20 / 100 × 1.57.
    EXPECT_NEAR(rotation_angle(x->roll_mat), 20.0 / 100 * 1.57, 1e-3);
    const std::vector<float> before = object_matrix();

    // Each tick of the event loop redraws the view, and the redraw applies one increment.
    Matr4 start;
    MATmat4_copy(x->mat, start);
    EXPECT_GE(EVtest_count(), 1);
    for (int i = 0; i < 3; ++i) EVflush_events();
    const double turned = std::acos(std::fmax(-1.0, std::fmin(1.0, (double(x->mat[0][0]) * start[0][0] +
                                                                  double(x->mat[0][2]) * start[0][2]) /
                                                                     (std::hypot(x->mat[0][0], x->mat[0][2]) *
                                                                      std::hypot(start[0][0], start[0][2])))));
    EXPECT_NEAR(turned, 3 * 20.0 / 100 * 1.57, 1e-2);
    // The object manager's copy stands still while the record rolls.
    EXPECT_EQ(object_matrix(), before);

    // A press stops the roll and writes the rolled transform back.
    event(1, 50, 50, 5000);
    EXPECT_EQ(GDtrack_is_rolling(), 0);
    EXPECT_EQ(x->rolling, 0);
    const std::vector<float> after = object_matrix();
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(after[size_t(i)], x->mat[i / 4][i % 4]);
    EXPECT_NE(after, before);
    // No more ticks are registered.
    const std::vector<float> settled = object_matrix();
    EVflush_events();
    EXPECT_EQ(object_matrix(), settled);
}

TEST_F(TrackModule, ReleasesThatDoNotRoll) {
    // (settings, release time) → rolls: the speed must exceed "min_speed" strictly.
    const struct {
        const char* settings;
        int release_time;  // the release is 20 px from the sample 50 ms before
        bool rolls;
    } cases[] = {
        {"", 1060, true},
        {"min_speed = 0.4;", 1060, false},     // exactly at the threshold
        {"min_speed = 0.39;", 1060, true},
        {"use_track_rolling = 0;", 1060, false},
        {"min_speed = -1;", 1060, false},
        {"sample_time = -1;", 1060, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_TRUE(apply(std::string("track { use_track_rolling = 1; min_speed = 0.1; "
                                      "sample_time = 50; ") + c.settings + " };"));
        event(1, 100, 100, 1000);
        for (int i = 1; i <= 5; ++i) event(2, 100 + 4 * i, 100, 1000 + 10 * i);
        event(3, 124, 100, c.release_time);
        EXPECT_EQ(GDtrack_is_rolling(), c.rolls ? 1 : 0);
        GDtrack_stop_rolling();
    }
}

TEST_F(TrackModule, AReleaseWithTheSameTimeAsItsPressNeverRolls) {
    // Every sample of the drag carries one time stamp: no elapsed time, no speed.
    event(1, 100, 100, 1000);
    event(2, 130, 100, 1000);
    event(3, 160, 100, 1000);
    EXPECT_EQ(GDtrack_is_rolling(), 0);
    // A short drag whose samples are all younger than 50 ms measures from its press.
    event(1, 100, 100, 2000);
    event(2, 110, 100, 2010);
    event(3, 120, 100, 2020);  // 20 px in 20 ms from the press
    EXPECT_EQ(GDtrack_is_rolling(), 1);
}

TEST_F(TrackModule, TheSceneCoreStopsTheRoll) {
    event(1, 100, 100, 1000);
    for (int i = 1; i <= 5; ++i) event(2, 100 + 4 * i, 100, 1000 + 10 * i);
    event(3, 124, 100, 1060);
    ASSERT_EQ(GDtrack_is_rolling(), 1);
    // Resetting the object's transform through the scene core ends the roll first.
    ASSERT_EQ(GDobject_reset_xform(GDlocal<GDobject>(obj("surface"))), 1);
    EXPECT_EQ(GDtrack_is_rolling(), 0);
    std::vector<float> identity(16, 0.0f);
    for (int i = 0; i < 16; i += 5) identity[size_t(i)] = 1;
    EXPECT_EQ(object_matrix(), identity);
}

TEST_F(TrackModule, AViewTakenAwayWhileItRollsEndsTheRoll) {
    event(1, 100, 100, 1000);
    for (int i = 1; i <= 5; ++i) event(2, 100 + 4 * i, 100, 1000 + 10 * i);
    event(3, 124, 100, 1060);
    ASSERT_EQ(GDtrack_is_rolling(), 1);
    ASSERT_EQ(OMuser_destroy_obj(obj("view")), 1);
    // The next tick finds no view to draw: the roll ends and its tick goes.
    EVflush_events();
    EXPECT_EQ(GDtrack_is_rolling(), 0);
    EXPECT_EQ(EVtest_count(), 0);
}

TEST_F(TrackModule, CameraAndLightModesMoveTheirTransforms) {
    // The camera: a drag turns the camera's transform, the object's stays.
    ASSERT_TRUE(apply("track { trans_mode = 1; };"));
    const std::vector<float> object_before = object_matrix();
    event(1, 100, 100, 1000);
    event(2, 150, 100, 1500);
    event(3, 150, 100, 2000);
    float cam[16];
    ASSERT_EQ(GDxform_get_matrix(OMfind_str_subobj(obj("camera"), "xform", 0), cam), 1);
    EXPECT_LT(cam[0], 0.99f);
    EXPECT_EQ(object_matrix(), object_before);
    // Reset puts the camera back where it looks from by default.
    ASSERT_TRUE(apply("track { reset = 1; };"));
    float from[3];
    GDcamera_get_from(obj("camera"), from);
    EXPECT_EQ(std::vector<float>(from, from + 3), (std::vector<float>{0, 0, 12}));

    // The view's first light; an index beyond the lights names none and changes nothing.
    ASSERT_TRUE(apply("track { trans_mode = 2; cur_light = 7; };"));
    event(1, 100, 100, 3000);
    event(2, 150, 100, 3500);
    event(3, 150, 100, 4000);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // The first light: its transform turns.
    OMobj_id info = OMnull_obj, light = OMnull_obj, light_xform = OMnull_obj;
    ASSERT_EQ(GDget_refer_db(obj("view"), "light_info", &info), 1);
    ASSERT_EQ(OMget_array_val(OMfind_str_subobj(info, "lights", 0), 0, &light, 0), 1);
    OMobj_id target = OMnull_obj;
    if (OMget_obj_val(light, &target) == 1 && !OMis_null_obj(target)) light = target;
    ASSERT_EQ(GDget_refer_db(light, "xform", &light_xform), 1);
    float before[16], after[16];
    ASSERT_EQ(GDxform_get_matrix(light_xform, before), 1);
    ASSERT_TRUE(apply("track { cur_light = 0; };"));
    event(1, 100, 100, 5000);
    event(2, 150, 100, 5500);
    event(3, 150, 100, 6000);
    ASSERT_EQ(GDxform_get_matrix(light_xform, after), 1);
    EXPECT_NE(std::vector<float>(after, after + 16), std::vector<float>(before, before + 16));
    EXPECT_EQ(object_matrix(), object_before);
}

TEST_F(TrackModule, InertModesAndUnknownEvents) {
    const std::vector<float> before = object_matrix();
    ASSERT_TRUE(apply("track { mode = -1; };"));
    event(1, 100, 100, 1000);
    event(2, 150, 100, 1500);
    EXPECT_EQ(object_matrix(), before);
    ASSERT_TRUE(apply("track { mode = 0; };"));
    ASSERT_TRUE(apply("surface { xform_mode = 3; };"));
    event(1, 100, 100, 1000);
    event(2, 150, 100, 1500);
    EXPECT_EQ(object_matrix(), before);
    ASSERT_TRUE(apply("surface { xform_mode = 0; };"));
    event(7, 150, 100, 1500);
    const std::vector<std::string> got = reports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("Unknown event type"), std::string::npos) << got[0];
}

}  // namespace

namespace {

// The diagonal of a 4 x 4 matrix and whether everything off it is 0.
std::vector<float> diagonal(const std::vector<float>& m) { return {m[0], m[5], m[10], m[15]}; }
bool only_diagonal(const std::vector<float>& m) {
    for (int i = 0; i < 16; ++i)
        if (i % 5 != 0 && std::fabs(m[size_t(i)]) > 1e-5f) return false;
    return true;
}

TEST_F(TrackModule, ResetAfterADragFitsTheObjectToTheCameraAgain) {
    event(1, 100, 100, 1000);
    for (int i = 1; i <= 10; ++i) event(2, 100 + 10 * i, 100 + 3 * i, 1000 + 100 * i);
    event(3, 200, 130, 2100);
    ASSERT_FALSE(only_diagonal(object_matrix())) << "the drag turned the object";
    // The square of side 2 fills 0.8 of the camera's window of 2 x 5: scaled by 4, centred.
    ASSERT_TRUE(apply("track { reset = 1; };"));
    const std::vector<float> m = object_matrix();
    EXPECT_TRUE(only_diagonal(m));
    const std::vector<float> d = diagonal(m);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[size_t(i)], 4.0f, 1e-4f);
    float xlate[3];
    ASSERT_EQ(GDxform_get_xlate(OMfind_str_subobj(obj("surface"), "xform", 0), xlate), 1);
    for (float t : xlate) EXPECT_NEAR(t, 0.0f, 1e-5f);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(TrackModule, TheWheelScalesTheObjectOrTheCameraByItsNotches) {
    const struct {
        const char* settings;
        int steps;
        float scale;  // of the object's matrix after the turn, from the identity
    } cases[] = {
        {"", 2, 1.21f},
        {"", -1, 1 / 1.1f},
        {"", 0, 1.0f},
        {"wheel_scale = 2;", 1, 2.0f},
        {"wheel_scale = 0;", 3, 1.0f},       // no factor: nothing changes
        {"trans_mode = 2;", 2, 1.0f},        // a light is not scaled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " " + std::to_string(c.steps));
        ASSERT_EQ(GDobject_reset_xform(GDlocal<GDobject>(obj("surface"))), 1);
        ASSERT_TRUE(apply(std::string("track { trans_mode = 0; wheel_scale = 1.1; ") + c.settings +
                          " };"));
        ASSERT_TRUE(apply("track { wheel = " + std::to_string(c.steps) + "; };"));
        const std::vector<float> m = object_matrix();
        EXPECT_TRUE(only_diagonal(m));
        EXPECT_NEAR(m[0], c.scale, 1e-5f);
        EXPECT_NEAR(m[5], c.scale, 1e-5f);
    }
    // The same turn again turns again.
    ASSERT_EQ(GDobject_reset_xform(GDlocal<GDobject>(obj("surface"))), 1);
    ASSERT_TRUE(apply("track { trans_mode = 0; wheel_scale = 1.1; wheel = 1; };"));
    ASSERT_TRUE(apply("track { wheel = 1; };"));
    EXPECT_NEAR(object_matrix()[0], 1.21f, 1e-5f);
    // On the camera: its transform is scaled, the object's is left.
    ASSERT_TRUE(apply("track { trans_mode = 1; wheel = 1; };"));
    float cam[16];
    ASSERT_EQ(GDxform_get_matrix(OMfind_str_subobj(obj("camera"), "xform", 0), cam), 1);
    EXPECT_NEAR(cam[0], 1.1f, 1e-5f);
    EXPECT_NEAR(object_matrix()[0], 1.21f, 1e-5f);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// The trackball tells its hook of each event of a drag once it has applied it (the transform
// already turned at the release), and of a release only after a press.
std::vector<std::pair<int, std::vector<float>>> g_track_told;
TEST_F(TrackModule, TheHookIsToldOfEveryEventOfADragAfterItIsApplied) {
    static decltype(this) self = nullptr;
    self = this;
    g_track_told.clear();
    GDtrack_set_event_hook([](OMobj_id, int e) {
        g_track_told.emplace_back(e, self->object_matrix());
    });
    event(3, 100, 100, 900);  // a release without a press
    event(1, 100, 100, 1000);
    event(2, 120, 100, 1100);
    event(3, 140, 100, 1500);
    GDtrack_set_event_hook(nullptr);
    event(1, 100, 100, 2000);
    ASSERT_EQ(g_track_told.size(), 3u);
    EXPECT_EQ(g_track_told[0].first, 1);
    EXPECT_EQ(g_track_told[1].first, 2);
    EXPECT_EQ(g_track_told[2].first, 3);
    EXPECT_NE(g_track_told[1].second, g_track_told[0].second);
    EXPECT_NE(g_track_told[2].second, g_track_told[1].second);
    EXPECT_EQ(g_track_told[2].second, object_matrix());
}

}  // namespace
