// Camera matrices against values worked out by hand: orientation, orthographic and perspective
// projections, pixel mapping, depth fractions, following a transform; making a camera current,
// the passes and the pick order; the software renderer's camera set-up and pixel mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_services.h"
#include "tests/gd/gd_cam_test_util.h"
#include "tests/support/test_support.h"

namespace {

using cam_test::expect_near3;
using cam_test::project;
using cam_test::StateView;

class CameraMatrix : public ::testing::Test {
  protected:
    void SetUp() override {
        cam_test::init_camera(&c);
        ERRcapture_start();
    }
    void TearDown() override { ERRcapture_stop(); }
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const ErrRecord& r : ERRcapture_stop()) out.push_back(r.routine + ": " + r.text);
        ERRcapture_start();
        return out;
    }
    void rebuild() {
        GDcamera_set_orient(&c);
        GDcamera_set_project(&c);
        GDcamera_set_matrix(&c);
    }
    GDcamera c;
};

TEST_F(CameraMatrix, TheDefaultCameraTakesItsViewVolumeToTheUnitCube) {
    struct Case {
        float p[3];
        float want[3];
    } cases[] = {
        {{0, 0, 0}, {0.5f, 0.5f, 0.5f}},
        // wsize 5: x and y from -5 to 5 fill the window.
        {{5, 0, 0}, {1, 0.5f, 0.5f}},
        {{0, -5, 0}, {0.5f, 0, 0.5f}},
        // The eye at z 12, front -88 and back 112: the front plane at world z 100 lands at depth
        // 1, the back plane at world z -100 at depth 0.
        {{0, 0, 100}, {0.5f, 0.5f, 1}},
        {{0, 0, -100}, {0.5f, 0.5f, 0}},
    };
    for (const Case& k : cases)
        expect_near3(project(c.matrix, k.p[0], k.p[1], k.p[2]), k.want[0], k.want[1], k.want[2],
                     "point " + std::to_string(k.p[0]) + "," + std::to_string(k.p[1]) + "," +
                         std::to_string(k.p[2]));
    EXPECT_TRUE(reports().empty());
}

TEST_F(CameraMatrix, OrientationLooksFromTheEyeTowardAt) {
    // From +x toward the origin with y up, the eye's x axis is up × (from - at) = (0, 0, -1).
    const float from[3] = {12, 0, 0};
    std::memcpy(c.from, from, sizeof from);
    rebuild();
    expect_near3(project(c.orient, 0, 0, 0), 0, 0, -12, "origin in eye coordinates");
    expect_near3(project(c.orient, 0, 0, -1), 1, 0, -12, "world -z is the eye's +x");
    expect_near3(project(c.orient, 0, 1, 0), 0, 1, -12, "up stays up");
    // A scale of 2 doubles what the eye sees.
    c.scale = 2;
    rebuild();
    expect_near3(project(c.orient, 0, 1, 0), 0, 2, -24, "scaled");
}

TEST_F(CameraMatrix, APerspectiveCameraMapsItsFrustumToTheUnitCube) {
    c.perspec = 1;
    c.front = 1;
    c.back = 3;
    c.fov = 90;
    c.wsize = 1;
    const float from[3] = {0, 0, 0}, at[3] = {0, 0, -1};
    std::memcpy(c.from, from, sizeof from);
    std::memcpy(c.at, at, sizeof at);
    rebuild();
    // A field of view of 90 degrees: at distance 1 the half width is 1, at distance 3 it is 3.
    expect_near3(project(c.matrix, 0, 0, -1), 0.5f, 0.5f, 1, "front centre");
    expect_near3(project(c.matrix, 0, 0, -3), 0.5f, 0.5f, 0, "back centre");
    expect_near3(project(c.matrix, 1, 0, -1), 1, 0.5f, 1, "front right edge");
    expect_near3(project(c.matrix, 0, -3, -3), 0.5f, 0, 0, "back bottom edge");
    // Depth in the cube is 1 - the fraction from the front plane.
    const auto mid = project(c.matrix, 0, 0, -2);
    EXPECT_NEAR(mid[2], 1 - GDcamera_norm_depth(&c, 2), 1e-5);
}

TEST_F(CameraMatrix, DepthFractionsRunFromTheFrontToTheBackPlane) {
    c.front = 1;
    c.back = 3;
    EXPECT_FLOAT_EQ(GDcamera_norm_depth(&c, 2), 0.5f);
    EXPECT_FLOAT_EQ(GDcamera_norm_depth(&c, 1), 0.0f);
    c.perspec = 1;
    EXPECT_FLOAT_EQ(GDcamera_norm_depth(&c, 2), 0.75f);
    EXPECT_FLOAT_EQ(GDcamera_norm_depth(&c, 3), 1.0f);
    // The eye itself and coinciding planes have no fraction: the front plane stands for them.
    EXPECT_EQ(GDcamera_norm_depth(&c, 0), 0.0f);
    c.back = c.front;
    EXPECT_EQ(GDcamera_norm_depth(&c, 2), 0.0f);
}

TEST_F(CameraMatrix, PixelMappingUsesHalfTheLargerSideOr250WithoutPixels) {
    c.mapping = 1;
    rebuild();
    // No pixel window yet: d = 250 and k = 0.004, so x = 250 reaches the right edge.
    expect_near3(project(c.matrix, 250, 0, 0), 1, 0.5f, project(c.matrix, 250, 0, 0)[2],
                 "empty pixel window");
    c.pixel_window[2] = 640;
    c.pixel_window[3] = 480;
    rebuild();
    expect_near3(project(c.matrix, 320, 0, 0), 1, 0.5f, project(c.matrix, 320, 0, 0)[2],
                 "640 by 480 pixels");
    EXPECT_TRUE(cam_test::all_finite(c.matrix));
}

TEST_F(CameraMatrix, RefusedOrientationsKeepThePreviousOne) {
    Matr4 before;
    std::memcpy(before, c.orient, sizeof before);
    struct Case {
        float from[3], at[3], up[3];
        const char* message;
    } cases[] = {
        {{0, 0, 12}, {0, 0, 12}, {0, 1, 0}, "GDcamera_set_orient: At and From must be different"},
        {{0, 0, 12}, {0, 0, 0}, {0, 0, 0}, "GDcamera_set_orient: Up must be non-zero"},
        // A point of no finite numbers would draw nothing at all.
        {{NAN, 0, 12}, {0, 0, 0}, {0, 1, 0},
         "GDcamera_set_orient: From must be finite numbers, not (nan, 0, 12)"},
        {{0, 0, 12}, {0, -INFINITY, 0}, {0, 1, 0},
         "GDcamera_set_orient: At must be finite numbers, not (0, -inf, 0)"},
        {{0, 0, 12}, {0, 0, 0}, {0, NAN, 0},
         "GDcamera_set_orient: Up must be finite numbers, not (0, nan, 0)"},
        {{0, 0, 12}, {0, 0, 0}, {0, 0, 3},
         "GDcamera_set_orient: Up and (From - At) cannot be co-linear"},
    };
    for (const Case& k : cases) {
        std::memcpy(c.from, k.from, sizeof k.from);
        std::memcpy(c.at, k.at, sizeof k.at);
        std::memcpy(c.up, k.up, sizeof k.up);
        EXPECT_EQ(GDcamera_set_orient(&c), 0) << k.message;
        cam_test::expect_matrix(&c.orient[0][0], &before[0][0], k.message);
        EXPECT_EQ(reports(), std::vector<std::string>{k.message});
    }
    // The co-linear case leaves up normalised.
    EXPECT_FLOAT_EQ(c.up[2], 1.0f);
}

TEST_F(CameraMatrix, RefusedProjectionsLeaveTheIdentity) {
    struct Case {
        int perspec;
        float front, back, fov, wsize;
        int mapping;
        const char* message;
    } cases[] = {
        {1, 0, 10, 45, 5, 0, "GDcamera_set_project: Front plane must be positive"},
        {0, 5, 5, 45, 5, 0, "GDcamera_set_project: Back plane must be larger than front plane"},
        {0, -1, 5, 180, 5, 0,
         "GDcamera_set_project: Field of View must be between 0 and 180 degrees"},
        {0, -1, 5, 45, 0, 0, "GDcamera_set_project: Window size must be positive"},
        {0, -1, 5, 45, 5, 4, "GDcamera_set_project: Unknown mapping type 4"},
    };
    for (const Case& k : cases) {
        cam_test::init_camera(&c);
        reports();
        c.perspec = k.perspec;
        c.front = k.front;
        c.back = k.back;
        c.fov = k.fov;
        c.wsize = k.wsize;
        c.mapping = k.mapping;
        EXPECT_EQ(GDcamera_set_project(&c), 0) << k.message;
        EXPECT_TRUE(MATmat_is_identity(c.project, 4)) << k.message;
        EXPECT_EQ(reports(), std::vector<std::string>{k.message});
    }
}

TEST_F(CameraMatrix, TheCameraMatrixNeverDividesByAZeroWindow) {
    Matr4 before;
    std::memcpy(before, c.matrix, sizeof before);
    c.wsize = 0;
    EXPECT_EQ(GDcamera_set_matrix(&c), 0);
    EXPECT_TRUE(cam_test::all_finite(c.matrix));
    cam_test::expect_matrix(&c.matrix[0][0], &before[0][0], "kept");
    EXPECT_EQ(reports(), std::vector<std::string>{"GDcamera_set_matrix: Window size must be positive"});
    // An unknown mapping is reported and taken as mapping 0.
    c.wsize = 5;
    c.mapping = 9;
    EXPECT_EQ(GDcamera_set_matrix(&c), 1);
    EXPECT_EQ(c.mapping, 0);
    EXPECT_EQ(reports(), std::vector<std::string>{"GDcamera_set_matrix: Unknown mapping type 9"});
}

// ---- making a camera current ----

std::vector<std::string> g_bound_calls;
int recording_viewport(GDrender_view* view, const float* rect, int dim) {
    g_bound_calls.push_back("viewport " + std::to_string(rect[0]) + " " + std::to_string(dim));
    return GDstate_set_viewport(view, rect, dim);
}
int recording_camera_attrs(GDrender_view*, GDcamera* camera) {
    g_bound_calls.push_back("camera_attrs type " + std::to_string(camera->type));
    return 1;
}

TEST(CameraCurrent, TheBoundWayTakesThePixelWindowAndCallsTheRenderer) {
    StateView v(640, 480);
    v.view.ops.state_set_viewport = recording_viewport;
    v.view.ops.state_set_camera_attrs = recording_camera_attrs;
    GDcamera c;
    cam_test::init_camera(&c);
    c.type = 1;
    const float window[4] = {0.5f, 0, 1, 0.5f};
    std::memcpy(c.window, window, sizeof window);
    g_bound_calls.clear();
    ASSERT_EQ(GDstate_set_camera(&v.view, &c, 1), 1);
    EXPECT_EQ(v.state().camera, &c);
    EXPECT_EQ(v.state().camera_dim, 2);
    EXPECT_EQ(std::vector<int>(c.pixel_window, c.pixel_window + 4),
              (std::vector<int>{320, 0, 640, 240}));
    EXPECT_EQ(g_bound_calls, (std::vector<std::string>{"viewport 0.500000 2", "camera_attrs type 1"}));
    EXPECT_EQ(GDstate_set_camera(&v.view, nullptr, 1), 0);
}

TEST(CameraCurrent, TheSoftwareWayComputesTheViewMatrixAndDepthCue) {
    StateView v(100, 100);
    GDcamera c;
    cam_test::init_camera(&c);
    c.front = 1;
    c.back = 3;
    c.depth_cue = 1;
    c.depth_front = 2;
    c.depth_back = 3;
    c.depth_scale = 0.7f;
    c.depth_sort = 1;
    c.jitter_scale = 0.25f;
    GDcamera_set_project(&c);
    GDcamera_set_matrix(&c);
    ASSERT_EQ(GDstate_set_camera(&v.view, &c, 0), 1);
    const GDstate& s = v.state();
    EXPECT_EQ(s.depth_cue, 1);
    EXPECT_EQ(s.depth_sort, 1);
    EXPECT_EQ(s.jitter_scale, 0.25f);
    EXPECT_EQ(s.depth_cue_values[0], 1.0f);
    EXPECT_FLOAT_EQ(s.depth_cue_values[1], 0.7f);
    EXPECT_FLOAT_EQ(s.depth_cue_values[2], 0.5f);
    EXPECT_FLOAT_EQ(s.depth_cue_values[3], 0.0f);
    // A square window: the view matrix is the camera matrix taken to -1..1.
    expect_near3(project(s.view_matrix, 0, 0, 0), 0, 0, project(s.view_matrix, 0, 0, 0)[2],
                 "centre");
    expect_near3(project(s.view_matrix, 5, 5, 0), 1, 1, project(s.view_matrix, 5, 5, 0)[2],
                 "corner");
    // With true scale the view's own scale comes first: a 2.5 cm camera on a window of size 5
    // scales x and y by 4 and moves them by -5, so world (1.25, 1.25) lands in the centre and
    // (2.5, 2.5) in the corner.
    cam_test::enable_true_scale(v);
    ASSERT_EQ(GDstate_set_camera(&v.view, &c, 0), 1);
    expect_near3(project(s.view_matrix, 1.25f, 1.25f, 0), 0, 0,
                 project(s.view_matrix, 1.25f, 1.25f, 0)[2], "true-scale centre");
    expect_near3(project(s.view_matrix, 2.5f, 2.5f, 0), 1, 1,
                 project(s.view_matrix, 2.5f, 2.5f, 0)[2], "true-scale corner");
}

// ---- passes ----

// The walks a pass makes are seen through the operations a renderer gets: the drawing walk
// updates the matrix of every object it enters (recorded as "enter <object>"), and an object
// whose pass bits meet the walk's mask is drawn from its cache ("draw <object>"). A live walk
// spends an object's change mark as it enters it; the walk over flipbook frame copies leaves it.
int record_enter(GDrender_view* view) {
    const GDobject* o = view->state->object;
    cam_test::events().push_back(std::string(o->changed ? "copy " : "enter ") + o->name);
    return GDstate_update_matrix(view);
}

int record_draw(GDgeom*, GDstate* state) {
    cam_test::events().push_back(std::string("draw ") + state->object->name);
    return 1;
}

struct PassScene {
    StateView v;
    GDcamera c;
    GDobject objs[2]{};
    GDobject* list[2] = {&objs[0], &objs[1]};
    GDgeom geoms[2]{};
    GDcache_entry entries[2]{};
    GDcache caches[2]{};
    PassScene() {
        cam_test::init_camera(&c);
        for (int i = 0; i < 2; ++i) {
            GDobject& o = objs[i];
            o.name[0] = static_cast<char>('a' + i);
            o.id = OMnull_obj;
            o.dmap = OMnull_obj;
            // What the walk draws an object from: its input, here replayed from its cache.
            o.input = OMinst_obj;
            o.visible = 1;
            o.changed = 1;
            o.cached = 1;
            geoms[i].render_cache = &geoms[i];  // prepared for the renderer
            entries[i].geom = &geoms[i];
            entries[i].draw_2d = entries[i].draw_3d = record_draw;
            caches[i].head = caches[i].tail = &entries[i];
            o.cache[v.view.renderer] = &caches[i];
        }
        c.objs = list;
        c.nobjs = 2;
        v.view.ops.state_update_matrix = record_enter;
        v.view.ops.view_transp_pass = [](GDrender_view*) {
            cam_test::events().push_back("transp_pass");
            return 1;
        };
        v.view.ops.view_transp_sort = [](GDrender_view*) {
            cam_test::events().push_back("transp_sort");
            return 1;
        };
        v.view.ops.view_image_pass = [](GDrender_view*) {
            cam_test::events().push_back("image_pass");
            return 1;
        };
        cam_test::events().clear();
    }
};

// A pass as "<walk> <object> <mask>" lines between the view operations it calls: the pass runs
// once per pass bit with every object carrying that bit alone, and a walk's mask is the set of
// bits under which it drew its objects. set_up prepares each run's scene.
template <typename SetUp>
std::vector<std::string> passes_of(int (*pass)(GDview*, GDcamera*), SetUp set_up) {
    struct Walk {
        std::vector<std::string> entered;  // "enter a" or "copy a", in order
        unsigned mask = 0;
    };
    std::vector<std::string> ops;  // view operations, and "" where a walk stands
    std::vector<Walk> walks;
    for (int bit = 0; bit < 16; ++bit) {
        PassScene scene;
        set_up(scene);
        for (GDobject& o : scene.objs) o.pass_flags = 1u << bit;
        EXPECT_EQ(pass(&scene.v.view, &scene.c), 1);
        // Both objects in every walk: a new walk begins with the first object.
        std::vector<std::string> run_ops;
        std::vector<Walk> run_walks;
        for (const std::string& e : cam_test::events()) {
            const bool entered = e.rfind("enter ", 0) == 0 || e.rfind("copy ", 0) == 0;
            if (entered) {
                const bool first = e.back() == 'a';
                if (first || run_ops.empty() || !run_ops.back().empty()) {
                    run_ops.push_back("");
                    run_walks.emplace_back();
                }
                run_walks.back().entered.push_back(e);
            } else if (e.rfind("draw ", 0) == 0) {
                if (run_walks.empty()) {
                    ADD_FAILURE() << "drawn outside a walk: " << e;
                    continue;
                }
                run_walks.back().mask |= 1u << bit;
            } else {
                run_ops.push_back(e);
            }
        }
        if (bit == 0) {
            ops = run_ops;
            walks = run_walks;
        } else {
            EXPECT_EQ(run_ops, ops) << "bit " << bit;
            EXPECT_EQ(run_walks.size(), walks.size()) << "bit " << bit;
            for (size_t w = 0; w < walks.size() && w < run_walks.size(); ++w) {
                EXPECT_EQ(run_walks[w].entered, walks[w].entered) << "bit " << bit;
                walks[w].mask |= run_walks[w].mask;
            }
        }
        // The pass closed the level it opened, undoing what making the camera current set.
        EXPECT_EQ(scene.v.view.stack->depth, 0) << "bit " << bit;
        EXPECT_EQ(scene.v.view.stack->count, 0) << "bit " << bit;
        EXPECT_EQ(scene.v.state().camera, &scene.c) << "bit " << bit;
    }
    std::vector<std::string> out;
    size_t w = 0;
    for (const std::string& op : ops) {
        if (!op.empty()) {
            out.push_back(op);
            continue;
        }
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%x", walks[w].mask);
        for (const std::string& e : walks[w].entered)
            out.push_back(
                (e.rfind("copy ", 0) == 0 ? "frame " + e.substr(5) : "render " + e.substr(6)) +
                " " + mask);
        ++w;
    }
    return out;
}

TEST(CameraPasses, EachPassDrawsTheObjectsWithItsMasks) {
    using Pass = int (*)(GDview*, GDcamera*);
    struct Case {
        const char* what;
        Pass pass;
        int image_pass;
        int flags;
        std::vector<std::string> events;
    } cases[] = {
        {"3D opaque and transparent", GDcamera_render, 0, 0x2 | 0x8,
         {"render a 0x22", "render b 0x22", "transp_pass", "render a 0x8", "render b 0x8",
          "transp_sort"}},
        {"3D with nothing to draw", GDcamera_render, 0, 0x40, {}},
        {"overlay always", GDcamera_render_overlay, 0, 0, {"render a 0x1000", "render b 0x1000"}},
        {"2D images only, image pass", GDcamera_render_2d, 1, 0x800,
         {"render a 0x800", "render b 0x800", "image_pass"}},
        {"2D without image pass", GDcamera_render_2d, 0, 0x40 | 0x100,
         {"render a 0xc40", "render b 0xc40", "transp_pass", "render a 0x100", "render b 0x100",
          "transp_sort"}},
        {"opaque", GDcamera_render_opaque, 0, 0x2, {"render a 0x2", "render b 0x2"}},
        {"accelerated", GDcamera_render_accel, 0, 0x20, {"render a 0x420", "render b 0x420"}},
        {"2D base, image pass", GDcamera_render_2d_base, 1, 0x40,
         {"image_pass", "render a 0x40", "render b 0x40"}},
        {"2D base", GDcamera_render_2d_base, 0, 0x800, {"render a 0x840", "render b 0x840"}},
        {"2D accelerated", GDcamera_render_2d_accel, 0, 0x400, {"render a 0x400", "render b 0x400"}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(passes_of(k.pass,
                            [&k](PassScene& scene) {
                                scene.c.image_pass = k.image_pass;
                                scene.c.pass_flags = k.flags;
                            }),
                  k.events)
            << k.what;
    }
}

TEST(CameraPasses, AReplayingViewDrawsTheFrameCopies) {
    const auto replaying = [](PassScene& scene) {
        static GDflipbook book{};
        scene.c.flipbook = &book;
        scene.v.view.flipbook_mode = 2;
        scene.c.pass_flags = 0x2;
    };
    EXPECT_EQ(passes_of(GDcamera_render_opaque, replaying),
              (std::vector<std::string>{"frame a 0x2", "frame b 0x2"}));
    // Not replaying: the live objects.
    EXPECT_EQ(passes_of(GDcamera_render_opaque, [](PassScene& scene) { scene.c.pass_flags = 0x2; }),
              (std::vector<std::string>{"render a 0x2", "render b 0x2"}));
}

TEST(CameraPasses, PassFlagsAreGatheredOverTheObjectsAndShiftedAfterAFrame) {
    PassScene scene;
    // a is opaque; b is see-through.
    GDprops glass{};
    glass.transparency = 0.5f;
    scene.objs[1].props = &glass;
    EXPECT_EQ(GDcamera_pass_flags(&scene.c, 0x1000, 0, 0), 0x100a);
    EXPECT_EQ(scene.c.pass_flags, 0x100a);
    EXPECT_EQ(scene.objs[0].pass_flags, 0x2u);
    EXPECT_EQ(scene.objs[1].pass_flags, 0x8u);
    GDcamera_shift_pass_flags(&scene.c);
    EXPECT_EQ(scene.c.pass_flags, 0);
    EXPECT_EQ(scene.objs[1].pass_flags, 0u);
    EXPECT_EQ(scene.objs[1].prev_pass_flags, 0x8u);
    EXPECT_EQ(GDcamera_any_active(&scene.c), 0);
    scene.objs[1].active = 1;
    EXPECT_EQ(GDcamera_any_active(&scene.c), 1);
}

// The order in which a camera picks its top objects is shown on objects with fields and pick
// information, beside the object pick walk (ObjPick.ACameraPicksItsTopObjectsInItsOwnOrder).

// ---- pixels ----

TEST(SoftwarePixels, DeviceCoordinatesBecomeWindowPixels) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float nx, ny;
        int x0, y0, w, h;
        int16_t px, py;
    } cases[] = {
        {0, 0, 10, 20, 100, 50, 60, 45},
        {1, 1, 10, 20, 100, 50, 110, 20},
        {-1, -1, 10, 20, 100, 50, 10, 70},
        // trunc(3 × -0.9) = -2, (3 - 2) >> 1 = 0; (3 - 6) >> 1 = -2 (arithmetic shift).
        {-0.9f, 0, 0, 0, 3, 3, 0, 1},
        {-2, 0, 0, 0, 3, 3, -2, 1},
        // Beyond 16 bits: held at the nearest position a pixel array can hold, never wrapped
        // to the other side of the window.
        {0, 0, 65536 + 5, 0, 0, 0, 32767, 0},
        {-1, 1, -40000, -40000, 10, 10, -32768, -32768},
        {1e6f, -1e6f, 0, 0, 100, 100, 32767, 32767},
        // Far outside and NaN stay defined.
        {kNan, kNan, 0, 0, 100, 100, 50, 50},
    };
    for (const Case& k : cases) {
        const float ndc[2] = {k.nx, k.ny};
        int16_t out[2] = {-1, -1};
        GDsw_ndc_to_pixels_2d(1, ndc, out, k.x0, k.y0, k.w, k.h);
        EXPECT_EQ(out[0], k.px) << k.nx << "," << k.ny;
        EXPECT_EQ(out[1], k.py) << k.nx << "," << k.ny;
    }
    const float huge[2] = {1e30f, -1e30f};
    int16_t out[2];
    GDsw_ndc_to_pixels_2d(1, huge, out, 0, 0, 100, 100);
    GDsw_ndc_to_pixels_2d(0, nullptr, out, 0, 0, 100, 100);
}

}  // namespace
