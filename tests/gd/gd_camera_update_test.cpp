// The camera record and its update from a camera object: invalid values, vectors of any length,
// following a transform changed from outside, the object list, the accessors with their
// defaults, the camera-editor helpers and reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/scene/gd_services.h"
#include "tests/gd/gd_cam_test_util.h"
#include "tests/support/v_defs.h"

namespace {

constexpr const char* kCamera = R"(
group cam {
   int type = 0; int mode = 1; int update = 0;
   float xmin = 0; float ymin = 0; float xmax = 1; float ymax = 1;
   float from[] = {0,0,12}; float up[] = {0,1,0}; float at[] = {0,0,0};
   float scale = 1; int depth_sort = 0; int perspec = 0; int hither = 0;
   float front = -88; float back = 112; float fov = 45; float wsize = 5;
   int depth_cue = 0; float depth_front = 9; float depth_back = 15; float depth_scale = 0;
   int auto_norm = 0; int extents = 0; int mapping = 0; int pickable = 1; int image_pass = 0;
   float norm_scale = 0.8; int norm_invisible = 1; float jitter_scale = 1;
   group &xform;
   group &objects[];
   int nobjs = 0;
};
GDM.DefaultXform x;
group o1; group o2;
group editor {
   float wsize = 5; float fov = 45; float front = -88; float back = 112;
   int perspec = 0; int hither = 0;
   int depth_cue = 0; float depth_front = 9; float depth_back = 15; float depth_scale = 0;
};
group bare;
)";

class CameraUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v"}));
        ASSERT_EQ(OMparse_buffer(OMinst_obj, kCamera, 0), 1);
        cam = obj("cam");
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        if (GDlocal<GDcamera>(cam)) GDcamera_delete(cam, 0, 0);
        OMtest_reset();
    }
    static OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 1); }
    GDcamera* record() { return GDlocal<GDcamera>(cam); }
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const ErrRecord& r : ERRcapture_stop()) out.push_back(r.routine + ": " + r.text);
        ERRcapture_start();
        return out;
    }
    // The first sequence number a change made after this call gets.
    static int next_seq() { return OMget_cur_seq(OMnull_obj) + 1; }

    OMobj_id cam = OMnull_obj;
};

TEST_F(CameraUpdate, TheFirstUpdateMakesTheRecordAndItsMatrices) {
    ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
    GDcamera* c = record();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, cam);
    cam_test::expect_near3(cam_test::project(c->matrix, 0, 0, 0), 0.5f, 0.5f, 0.5f, "origin");
    EXPECT_EQ(c->norm_scale, 0.8f);
    EXPECT_TRUE(reports().empty());
}

TEST_F(CameraUpdate, InvalidValuesAreReportedAndHandled) {
    ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
    GDcamera* c = record();
    Matr4 before;
    std::memcpy(before, c->matrix, sizeof before);

    GDcamera_set_scale(cam, 0);
    EXPECT_EQ(GDcamera_update(cam, 0, 0), 1);
    EXPECT_EQ(c->scale, 1.0f);
    EXPECT_EQ(reports(), std::vector<std::string>{"GDcamera_update: Scale of 0.0 is invalid"});

    GDcamera_set_wsize(cam, -1);
    EXPECT_EQ(GDcamera_update(cam, 0, 0), 1);
    EXPECT_EQ(c->wsize, 5.0f);
    EXPECT_EQ(reports(), std::vector<std::string>{"GDcamera_update: Window size must be positive"});

    // An invalid field of view ends the update: nothing after it changes.
    GDcamera_set_fov(cam, 180);
    const float from[3] = {0, 0, 20};
    GDcamera_set_from(cam, from);
    GDcamera_set_type(cam, 1);
    EXPECT_EQ(GDcamera_update(cam, 0, 0), 0);
    EXPECT_EQ(c->fov, 45.0f);
    cam_test::expect_matrix(&c->matrix[0][0], &before[0][0], "matrix untouched");
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "GDcamera_update: Field of View must be between 0 and 180 degrees"});
}

TEST_F(CameraUpdate, VectorsTakeThreeValuesAndRefuseFewer) {
    ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
    GDcamera* c = record();
    const float four[4] = {1, 2, 3, 4};
    ASSERT_EQ(GDset_float_array(cam, "from", 4, four), 1);
    GDcamera_update(cam, 0, 0);
    EXPECT_EQ(std::vector<float>(c->from, c->from + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_TRUE(reports().empty());

    const float two[2] = {7, 8};
    ASSERT_EQ(GDset_float_array(cam, "from", 2, two), 1);
    GDcamera_update(cam, 0, 0);
    EXPECT_EQ(std::vector<float>(c->from, c->from + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(reports(), std::vector<std::string>{"GDcamera_update: from needs 3 values, has 2"});

    float got[3] = {-1, -1, -1};
    EXPECT_EQ(GDcamera_get_from(cam, got), 0);
    EXPECT_EQ(std::vector<float>(got, got + 3), (std::vector<float>{-1, -1, -1}));
    EXPECT_EQ(reports(), std::vector<std::string>{"GDcamera_get_from: from needs 3 values, has 2"});
}

TEST_F(CameraUpdate, ATransformChangedFromOutsideMovesTheCameraOnce) {
    const OMobj_id x = obj("x");
    ASSERT_EQ(GDset_refer_db(cam, "xform", x), 1);
    ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
    GDcamera* c = record();
    ASSERT_NE(c->xform, nullptr);
    // The camera wrote its orientation into the transform.
    float xlate[3];
    ASSERT_EQ(GDxform_get_xlate(x, xlate), 1);
    EXPECT_EQ(std::vector<float>(xlate, xlate + 3), (std::vector<float>{0, 0, -12}));

    // A quarter turn about y, made by someone else: the eye goes round to -x.
    Matr4 turn;
    MATmat4_y_rotate(turn, 90);
    ASSERT_EQ(GDxform_set_matrix(x, turn), 1);
    ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
    float from[3], up[3], at[3], scale = 0;
    GDcamera_get_from(cam, from);
    GDcamera_get_up(cam, up);
    GDcamera_get_at(cam, at);
    GDcamera_get_scale(cam, &scale);
    cam_test::expect_near3({from[0], from[1], from[2]}, -12, 0, 0, "from");
    cam_test::expect_near3({up[0], up[1], up[2]}, 0, 1, 0, "up");
    cam_test::expect_near3({at[0], at[1], at[2]}, 0, 0, 0, "at");
    EXPECT_NEAR(scale, 1, 1e-6);
    cam_test::expect_near3(cam_test::project(c->orient, -12, 0, 0), 0, 0, 0, "the eye");

    // The values written back are no change of the user's: the next update rebuilds nothing,
    // so the transform is not written again.
    const int xform_seq = OMget_obj_seq(x, OMnull_obj, 3);
    const int from_seq = OMget_obj_seq(obj("cam.from"), OMnull_obj, 3);
    ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
    EXPECT_EQ(OMget_obj_seq(x, OMnull_obj, 3), xform_seq);
    EXPECT_EQ(OMget_obj_seq(obj("cam.from"), OMnull_obj, 3), from_seq);
    EXPECT_TRUE(reports().empty());
}

TEST_F(CameraUpdate, ObjectsThatDoNotResolveAreLeftOut) {
    GDobject r1{}, r2{};
    std::strcpy(r1.name, "o1");
    std::strcpy(r2.name, "o2");
    ASSERT_EQ(GDlocal_set(obj("o1"), &r1), 1);
    ASSERT_EQ(GDlocal_set(obj("o2"), &r2), 1);
    // The camera's record first: the update below is the one that reads the list.
    ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
    // The middle object is removed after it was listed, and the count says four.
    ASSERT_EQ(OMparse_buffer(
                  OMinst_obj,
                  "group gone; cam.objects => {o1, gone, o2}; cam.nobjs = 4; cam.type = 1;", 0),
              1);
    ASSERT_EQ(OMuser_destroy_obj(obj("gone")), 1);
    ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
    GDcamera* c = record();
    ASSERT_EQ(c->nobjs, 2);
    EXPECT_EQ(c->objs[0], &r1);
    EXPECT_EQ(c->objs[1], &r2);
    EXPECT_EQ(r1.camera_dim, 2);
    EXPECT_EQ(c->upd_requests & 0x12, 0x12);
    // The entries left out stay out until the list changes: the next update reads nothing.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "cam.from = {0,0,10};", 0), 1);
    ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
    EXPECT_EQ(c->upd_requests & 0x12, 0);
    ASSERT_EQ(c->nobjs, 2);
    EXPECT_EQ(c->objs[0], &r1);
    GDcamera_delete(cam, 0, 0);
    GDlocal_clear<GDobject>(obj("o1"));
    GDlocal_clear<GDobject>(obj("o2"));
}

TEST_F(CameraUpdate, GettersGiveTheirDefaultsWhereTheValueIsMissing) {
    const OMobj_id bare = obj("bare");
    struct IntCase {
        const char* what;
        int (*get)(OMobj_id, int*);
        int fallback;
    } ints[] = {
        {"type", GDcamera_get_type, 0},         {"mode", GDcamera_get_mode, 1},
        {"perspec", GDcamera_get_perspec, 0},   {"hither", GDcamera_get_hither, 0},
        {"depth_cue", GDcamera_get_depth_cue, 0}, {"auto_norm", GDcamera_get_auto_norm, 0},
        {"norm_invisible", GDcamera_get_norm_invisible, 1},
        {"extents", GDcamera_get_extents, 0},   {"mapping", GDcamera_get_mapping, 0},
        {"image_pass", GDcamera_get_image_pass, 0}, {"pickable", GDcamera_get_pickable, 1},
    };
    for (const auto& k : ints) {
        int v = -77;
        EXPECT_NE(k.get(bare, &v), 1) << k.what;
        EXPECT_EQ(v, k.fallback) << k.what;
    }
    struct FloatCase {
        const char* what;
        int (*get)(OMobj_id, float*);
        float fallback;
    } floats[] = {
        {"scale", GDcamera_get_scale, 1},           {"front", GDcamera_get_front, -88},
        {"back", GDcamera_get_back, 112},           {"fov", GDcamera_get_fov, 45},
        {"wsize", GDcamera_get_wsize, 5},           {"depth_front", GDcamera_get_depth_front, 9},
        {"depth_back", GDcamera_get_depth_back, 15}, {"depth_scale", GDcamera_get_depth_scale, 0},
        {"norm_scale", GDcamera_get_norm_scale, 0.8f}, {"jitter_scale", GDcamera_get_jitter_scale, 1},
    };
    for (const auto& k : floats) {
        float v = -77;
        EXPECT_NE(k.get(bare, &v), 1) << k.what;
        EXPECT_EQ(v, k.fallback) << k.what;
    }
    float up[3] = {};
    EXPECT_NE(GDcamera_get_up(bare, up), 1);
    EXPECT_EQ(std::vector<float>(up, up + 3), (std::vector<float>{0, 1, 0}));
    // depth_sort has no default: the caller's value stays.
    int sort = 42;
    EXPECT_NE(GDcamera_get_depth_sort(bare, &sort), 1);
    EXPECT_EQ(sort, 42);
}

TEST_F(CameraUpdate, SettersStoreFlagsAsZeroOrOne) {
    struct Case {
        const char* name;
        int (*set)(OMobj_id, int);
    } cases[] = {{"type", GDcamera_set_type},
                 {"norm_invisible", GDcamera_set_norm_invisible},
                 {"image_pass", GDcamera_set_image_pass},
                 {"pickable", GDcamera_set_pickable}};
    for (const Case& k : cases) {
        EXPECT_EQ(k.set(cam, 5), 1) << k.name;
        int v = 0;
        ASSERT_EQ(GDget_int_val(cam, k.name, &v), 1);
        EXPECT_EQ(v, 1) << k.name;
    }
    // image_pass and pickable answer 1 even where nothing could be written.
    EXPECT_EQ(GDcamera_set_image_pass(obj("bare"), 1), 1);
    EXPECT_EQ(GDcamera_set_pickable(obj("bare"), 1), 1);
    EXPECT_NE(GDcamera_set_type(obj("bare"), 1), 1);
}

TEST_F(CameraUpdate, TheEditorsClippingPlanesFollowHitherAndPerspective) {
    const OMobj_id ed = obj("editor");
    int seq = next_seq();
    GDset_int_val(ed, "hither", 1);
    GDcamera_edit_get_project(ed, cam, seq);
    float front = 0, back = 0;
    GDcamera_get_front(cam, &front);
    GDcamera_get_back(cam, &back);
    EXPECT_EQ(front, 7.0f);
    EXPECT_EQ(back, 17.0f);
    GDget_float_val(ed, "front", &front);
    EXPECT_EQ(front, 7.0f);
    int hither = 0;
    GDcamera_get_hither(cam, &hither);
    EXPECT_EQ(hither, 1);

    seq = next_seq();
    GDset_int_val(ed, "perspec", 1);
    GDset_int_val(ed, "hither", 0);
    GDcamera_edit_get_project(ed, cam, seq);
    GDcamera_get_front(cam, &front);
    GDcamera_get_back(cam, &back);
    EXPECT_EQ(front, 1.0f);
    EXPECT_EQ(back, 112.0f);

    // Perspective off again with the front plane at 1 goes back to -88.
    seq = next_seq();
    GDset_int_val(ed, "perspec", 0);
    GDcamera_edit_get_project(ed, cam, seq);
    GDcamera_get_front(cam, &front);
    EXPECT_EQ(front, -88.0f);

    // Values flow the other way too.
    GDcamera_set_fov(cam, 30);
    GDcamera_edit_set_project(ed, cam);
    float fov = 0;
    GDget_float_val(ed, "fov", &fov);
    EXPECT_EQ(fov, 30.0f);
}

// The camera's own projection switch moves the clipping planes as the editor does: the default
// front plane, behind the eye, comes before it when perspective goes on (the view would else
// be refused and stay empty) and goes back when it goes off; planes the user placed stay.
TEST_F(CameraUpdate, SwitchingPerspectiveMovesAFrontPlaneBehindTheEye) {
    struct Step {
        const char* name;
        std::optional<int> perspec;
        std::optional<float> front;
        float want_front;
        std::vector<std::string> reports;
    };
    const std::vector<Step> steps = {
        {"perspective_on", 1, std::nullopt, 1.0f, {}},
        {"perspective_off", 0, std::nullopt, -88.0f, {}},
        {"on_with_a_plane_before_the_eye", 1, 5.0f, 5.0f, {}},
        {"off_keeps_a_placed_plane", 0, std::nullopt, 5.0f, {}},
        {"orthographic_plane_at_one_stays", std::nullopt, 1.0f, 1.0f, {}},
        // A plane behind the eye set on a perspective camera is the user's: refused.
        {"on", 1, std::nullopt, 1.0f, {}},
        {"placed_behind_the_eye",
         std::nullopt,
         -3.0f,
         -3.0f,
         {"GDcamera_set_project: Front plane must be positive"}},
    };
    ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
    GDcamera* c = record();
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        if (st.perspec) GDcamera_set_perspec(cam, *st.perspec);
        if (st.front) GDcamera_set_front(cam, *st.front);
        ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
        EXPECT_EQ(c->front, st.want_front);
        float front = 0;
        GDcamera_get_front(cam, &front);
        EXPECT_EQ(front, st.want_front) << "the camera object shows the plane in use";
        EXPECT_EQ(reports(), st.reports);
        if (st.reports.empty()) {
            // The origin, in the middle of the view volume, lands in the middle of the view.
            const std::vector<float> p = cam_test::project(c->matrix, 0, 0, 0);
            EXPECT_NEAR(p[0], 0.5f, 1e-5);
            EXPECT_NEAR(p[1], 0.5f, 1e-5);
            EXPECT_GT(p[2], 0.0f);
            EXPECT_LT(p[2], 1.0f);
        }
    }
}

// A type that names no kind of camera is told and taken as 2D, as the type setter takes it; a
// camera of no kind would be left out of every pass and the view would draw nothing.
TEST_F(CameraUpdate, ATypeOfNoKindIsToldAndTakenAs2D) {
    struct Case {
        int type;
        int want;
        bool told;
    } cases[] = {{77, 1, true}, {-1, 1, true}, {1, 1, false}, {0, 0, false}};
    ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        ASSERT_EQ(GDset_int_val(cam, "type", k.type), 1);
        ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
        EXPECT_EQ(record()->type, k.want);
        const std::vector<std::string> got = reports();
        if (!k.told) {
            EXPECT_EQ(got, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NE(got[0].find("type " + std::to_string(k.type) + " is neither 0 (3D) nor 1 (2D)"),
                  std::string::npos)
            << got[0];
        // Told once: the value is read again only when it changes.
        ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
        EXPECT_EQ(reports(), std::vector<std::string>{});
    }
}

TEST_F(CameraUpdate, ResetWritesTheInitialValues) {
    ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
    const float from[3] = {1, 2, 3};
    GDcamera_set_from(cam, from);
    GDcamera_set_fov(cam, 20);
    GDcamera_set_perspec(cam, 1);
    GDcamera_set_front(cam, 2);
    GDcamera_update(cam, 0, 0);
    GDtrack_test_start_rolling();
    ASSERT_EQ(GDcamera_reset(cam), 1);
    EXPECT_EQ(GDtrack_is_rolling(), 0);  // a running roll would undo the reset
    float got[3], fov = 0;
    GDcamera_get_from(cam, got);
    GDcamera_get_fov(cam, &fov);
    EXPECT_EQ(std::vector<float>(got, got + 3), (std::vector<float>{0, 0, 12}));
    EXPECT_EQ(fov, 45.0f);
    GDcamera* c = record();
    EXPECT_EQ(c->perspec, 0);
    EXPECT_EQ(c->from[2], 12.0f);
    EXPECT_TRUE(MATmat_is_identity(c->project, 4) == 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(CameraUpdate, DeleteFreesTheRecord) {
    EXPECT_EQ(GDcamera_delete(OMnull_obj, 0, 0), 0);
    ASSERT_EQ(GDcamera_update(cam, 0, 0), 1);
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(GDcamera_delete(cam, 0, 0), 1);
    EXPECT_EQ(record(), nullptr);
}

}  // namespace
