// The renderer's render state: its record, lights, the shading model the rasteriser uses
// (ambient, diffuse, tabulated specular power, clamping, strip corners), depth cueing, and the
// camera set-up's jitter unit, view direction and camera rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_window_info.h"
#include "tests/render/sw/sw_scene_util.h"
#include "tests/render/sw/sw_test_util.h"

namespace {

void light(SwTestState& t, int slot, float x, float y, float z, float r, float g, float b,
           int type = 0) {
    GDstate_light& l = t.state.lights[slot];
    l.on = 1;
    l.type = type;
    l.direction[0] = x;
    l.direction[1] = y;
    l.direction[2] = z;
    l.color[0] = r;
    l.color[1] = g;
    l.color[2] = b;
}

TEST(SwLighting, WithoutDirectionalLightsOnlyAmbientRemains) {
    SwTestState t(1, 1);
    light(t, 0, 0, 0, 1, 1, 1, 1, 1);  // a point light
    light(t, 3, 0, 0, 1, 1, 1, 1, 2);  // a spot light
    t.sw.ambient[0] = 0.5f;
    t.sw.ambient[1] = 1.0f;
    t.sw.ambient[2] = 0.0f;
    const float n[3] = {0, 0, 1};
    const float base[3] = {1, 0.5f, 1};
    float out[3];
    GDsw_light_vertices(&t.state, 1, n, out, base, 0);
    EXPECT_FLOAT_EQ(out[0], 0.3f * 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.3f * 0.5f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    EXPECT_EQ(t.sw.ndir_lights, 0);
}

TEST(SwLighting, DiffuseFollowsTheAngleAndIsClampedToOne) {
    SwTestState t(1, 1);
    t.sw.ambient[0] = t.sw.ambient[1] = t.sw.ambient[2] = 0.0f;
    light(t, 2, 0, 0, 1, 1, 1, 1);
    light(t, 5, 0, 0, 1, 1, 1, 1);  // two lights sum past 1
    const float normals[9] = {0, 0, 1, 1, 0, 0, 0, 0.8f, 0.6f};
    float out[9];
    GDsw_light_vertices(&t.state, 3, normals, out, nullptr, 0);
    EXPECT_FLOAT_EQ(out[0], 1.0f);                  // 2 x 0.7 clamped
    EXPECT_FLOAT_EQ(out[3], 0.0f);                  // at right angles
    EXPECT_NEAR(out[6], 2 * 0.7f * 0.6f, 1e-6f);    // cosine 0.6
}

struct SpecCase {
    float exponent;
    float normal[3];
    float expected_red;  // with ka = kd = 0, ks = 0.5, white light and specular colour
};

class Specular : public ::testing::TestWithParam<SpecCase> {};

// The view direction is +z. A light along +z: the half vector is +z.
TEST_P(Specular, UsesTheTabulatedPower) {
    SwTestState t(1, 1);
    const SpecCase& c = GetParam();
    t.state.material[0] = 0;
    t.state.material[1] = 0;
    t.state.material[2] = 0.5f;
    t.state.material[3] = c.exponent;
    for (float& s : t.state.specular_color) s = 1.0f;
    light(t, 0, 0, 0, 1, 1, 1, 1);
    float out[3];
    GDsw_light_vertices(&t.state, 1, c.normal, out, nullptr, 0);
    EXPECT_NEAR(out[0], c.expected_red, 1e-5f);
    EXPECT_FLOAT_EQ(t.sw.spec_exponent, c.exponent);
}

INSTANTIATE_TEST_SUITE_P(
    Exponents, Specular,
    ::testing::Values(
        // n . H exactly 1 is index 256, held to 255: entry 1.
        SpecCase{20.0f, {0, 0, 1}, 0.5f},
        // Below 0.001 the table is all ones: full ks whatever the angle.
        SpecCase{0.0005f, {0, 0.6f, 0.8f}, 0.5f},
        // An exponent of 0 in a fresh record, whose table is still all zeros.
        SpecCase{0.0f, {0, 0.6f, 0.8f}, 0.5f},
        // cos 0.8 → index 204, (204/255)^2.
        SpecCase{2.0f, {0, 0.6f, 0.8f}, 0.5f * std::pow(204 * 0.003921569f, 2.0f)}));

TEST(SwLighting, StripFacetColoursLightEachVertexWithItsFacetsColour) {
    SwTestState t(1, 1);
    t.sw.ambient[0] = t.sw.ambient[1] = t.sw.ambient[2] = 1.0f;
    t.state.material[0] = 1.0f;
    t.state.material[1] = 0.0f;
    // Four vertices, two facets; facet colours red and green.
    const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float base[6] = {1, 0, 0, 0, 1, 0};
    float out[18];
    std::memset(out, 0xff, sizeof out);
    GDsw_light_vertices(&t.state, 4, normals, out, base, 1);
    const std::vector<float> want = {1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    EXPECT_EQ(std::vector<float>(out, out + 18), want);
}

TEST(SwLighting, FacetNormalsLightTheCornersWithVertexColours) {
    SwTestState t(1, 1);
    t.sw.ambient[0] = t.sw.ambient[1] = t.sw.ambient[2] = 0.0f;
    t.state.material[1] = 1.0f;
    light(t, 0, 0, 0, 1, 1, 1, 1);
    // Two facets: the first faces the light, the second is edge-on.
    const float normals[6] = {0, 0, 1, 1, 0, 0};
    const float base[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    float out[18];
    GDsw_light_facets(&t.state, 2, normals, out, base);
    const std::vector<float> want = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<float>(out, out + 18), want);
}

TEST(SwLighting, NormalsFollowTheObjectMatrix) {
    SwTestState t(1, 1);
    t.sw.ambient[0] = t.sw.ambient[1] = t.sw.ambient[2] = 0.0f;
    t.state.material[1] = 1.0f;
    light(t, 0, 1, 0, 0, 1, 1, 1);
    // A quarter turn about z takes +y... and a scale that the normalisation removes.
    std::memset(t.state.obj_matrix, 0, sizeof t.state.obj_matrix);
    t.state.obj_matrix[0][1] = 3.0f;   // x → 3y
    t.state.obj_matrix[1][0] = -3.0f;  // y → -3x
    t.state.obj_matrix[2][2] = 1.0f;
    t.state.obj_matrix[3][3] = 1.0f;
    const float n[3] = {0, -1, 0};  // becomes +x
    float out[3];
    GDsw_light_vertices(&t.state, 1, n, out, nullptr, 0);
    EXPECT_NEAR(out[0], 1.0f, 1e-5f);
}

struct CueCase {
    float near_depth, far_depth;
    int z;
    float expected;  // the factor f; colour 1 on background 0
};

class DepthCue : public ::testing::TestWithParam<CueCase> {};

TEST_P(DepthCue, BlendsTowardsTheBackground) {
    SwTestState t(1, 1);
    const CueCase& c = GetParam();
    t.state.depth_cue_values[0] = 1.0f;
    t.state.depth_cue_values[1] = 0.25f;
    t.state.depth_cue_values[2] = c.near_depth;
    t.state.depth_cue_values[3] = c.far_depth;
    const GDswPoint p{0, 0, c.z};
    const float in[3] = {1, 1, 1};
    float out[3];
    GDsw_depth_cue(&t.state, 1, &p, in, out, 0);
    EXPECT_NEAR(out[0], c.expected, 1e-4f);
}

// near 0.75 → 49150, far 0.25 → 16383 (half 32767).
INSTANTIATE_TEST_SUITE_P(
    Depths, DepthCue,
    ::testing::Values(CueCase{0.75f, 0.25f, 60000, 1.0f}, CueCase{0.75f, 0.25f, 100, 0.25f},
                      CueCase{0.75f, 0.25f, 16383, 0.25f},
                      CueCase{0.75f, 0.25f, 32766, 0.25f + 0.75f * (32766 - 16383) / 32767.0f},
                      // Near equal to far: above takes near, at and below take far.
                      CueCase{0.5f, 0.5f, 40000, 1.0f}, CueCase{0.5f, 0.5f, 32767, 0.25f},
                      CueCase{0.5f, 0.5f, 100, 0.25f}));

TEST(SwDepthCue, StripCornersTakeTheirPointsDepth) {
    SwTestState t(1, 1);
    t.state.depth_cue_values[0] = 1.0f;
    t.state.depth_cue_values[1] = 0.0f;
    t.state.depth_cue_values[2] = 0.75f;
    t.state.depth_cue_values[3] = 0.25f;
    t.view.back_col[2] = 1.0f;
    // Points near, far, near, far: facet 0 = points 0, 1, 2; facet 1 = points 1, 2, 3.
    const GDswPoint pts[4] = {{0, 0, 60000}, {0, 0, 10}, {0, 0, 60000}, {0, 0, 10}};
    std::vector<float> in(18, 0.0f);
    for (int i = 0; i < 6; ++i) in[3 * i] = 1.0f;
    std::vector<float> out(18);
    GDsw_depth_cue(&t.state, 6, pts, in.data(), out.data(), 1);
    const std::vector<float> red = {out[0], out[3], out[6], out[9], out[12], out[15]};
    const std::vector<float> blue = {out[2], out[5], out[8], out[11], out[14], out[17]};
    EXPECT_EQ(red, (std::vector<float>{1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(blue, (std::vector<float>{0, 1, 0, 1, 0, 1}));
}

TEST(SwSpecularTable, IsBuiltForTheMaterialsExponent) {
    SwTestState t(1, 1);
    t.state.material[3] = 3.0f;
    GDsw_specular_table(&t.state);
    EXPECT_FLOAT_EQ(t.sw.spec_table[0], 0.0f);
    EXPECT_FLOAT_EQ(t.sw.spec_table[255], std::pow(255 * 0.003921569f, 3.0f));
    EXPECT_FLOAT_EQ(t.sw.spec_table[128], std::pow(128 * 0.003921569f, 3.0f));
}

// ---- the record, lights and camera in a whole view ----

class SwStateView : public sw_scene::SwSceneTest {};

const char* const kScene =
    "Mesh_Unif square { ndim = 2; dims = {2, 2}; nspace = 3; points = {0,0,0, 1,1,0}; "
    "ncell_sets = 1; };\n"
    "GDM.DefaultObject obj { input => <-.square; };\n"
    "GDM.DefaultCamera cam { objects => {<-.obj}; };\n";

TEST_F(SwStateView, RecordIsTheRenderersAndLightsComeFromTheView) {
    render(kScene, 32, 32, "cameras => {<-.cam}; LightInfo { amb_state = 1; amb_color = {0.1, 0.2, 0.3}; };");
    ASSERT_NE(view_, nullptr);
    GDswState* sw = GDsw_priv(view_->state);
    ASSERT_NE(sw, nullptr);
    EXPECT_FLOAT_EQ(sw->ambient[0], 0.1f);
    EXPECT_FLOAT_EQ(sw->ambient[2], 0.3f);
    // After the state's initialisation, until the next lights, the ambient light is white.
    GDsw_state_init(view_);
    EXPECT_EQ(std::vector<float>(sw->ambient, sw->ambient + 3), (std::vector<float>{1, 1, 1}));
    GDsw_set_lights(view_);
    GDsw_collect_dir_lights(view_->state);
    EXPECT_GE(sw->ndir_lights, 1);  // the default light
}

// The default camera looks down -z from +z: towards the viewer is +z in the scene. Its jitter
// unit comes from the projection's x and z scales.
TEST_F(SwStateView, CameraSetsViewDirectionRotationAndJitterUnit) {
    render(kScene, 32, 32, "cameras => {<-.cam};");
    ASSERT_NE(view_, nullptr);
    GDswState* sw = GDsw_priv(view_->state);
    ASSERT_NE(sw, nullptr);
    GDcamera* cam = view_->cameras[0];
    GDsw_set_camera_attrs(view_, cam);
    EXPECT_NEAR(sw->camera.view_dir[0], 0.0f, 1e-5f);
    EXPECT_NEAR(sw->camera.view_dir[1], 0.0f, 1e-5f);
    EXPECT_NEAR(sw->camera.view_dir[2], 1.0f, 1e-5f);
    // The depth a surface at 45 degrees changes across GD_DEPTH_STEP_PIXELS pixels: a pixel
    // is 2 / 32 device units along x, and the same step in the scene along z is m[10] / m[0]
    // times as many device units of depth.
    const float* m = &view_->state->view_matrix[0][0];
    const float expected = GD_DEPTH_STEP_PIXELS * (2.0f / 32.0f) * std::fabs(m[10]) / std::fabs(m[0]);
    EXPECT_NEAR(view_->state->jitter_unit, expected, 1e-6f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(sw->camera.rotation[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
}

// A perspective camera looks along its axis too; its jitter unit is a finite positive step.
TEST_F(SwStateView, PerspectiveCameraKeepsAFiniteJitterUnit) {
    render(std::string(kScene) +
               "GDM.DefaultCamera pcam { objects => {<-.obj}; perspec = 1; front = 1; back = 50; };\n",
           48, 32, "cameras => {<-.pcam};");
    ASSERT_NE(view_, nullptr);
    GDcamera* cam = view_->cameras[0];
    ASSERT_EQ(cam->perspec, 1);
    GDsw_set_camera_attrs(view_, cam);
    GDswState* sw = GDsw_priv(view_->state);
    ASSERT_NE(sw, nullptr);
    EXPECT_NEAR(sw->camera.view_dir[2], 1.0f, 1e-4f);
    EXPECT_TRUE(std::isfinite(view_->state->jitter_unit));
    EXPECT_GT(view_->state->jitter_unit, 0.0f);
}

// Another renderer's record is never written, and this record only through this renderer's own
// set-up: a view that names another renderer (5 here) leaves it as it was.
TEST_F(SwStateView, CameraBlockIsWrittenOnlyForThisRenderersRecord) {
    render(kScene, 32, 32, "cameras => {<-.cam};");
    ASSERT_NE(view_, nullptr);
    GDcamera* cam = view_->cameras[0];
    GDswState* sw = GDsw_priv(view_->state);
    ASSERT_NE(sw, nullptr);
    void* own = view_->state->priv;
    GDsw_camera_block other{};
    other.tag = 0x12345678u;
    view_->state->priv = &other;
    view_->renderer = 1;
    GDsw_set_camera_attrs(view_, cam);
    EXPECT_EQ(other.tag, 0x12345678u);
    EXPECT_EQ(other.view_dir[2], 0.0f);
    EXPECT_EQ(other.rotation[0][0], 0.0f);

    view_->state->priv = own;
    view_->renderer = 5;
    std::memset(sw->camera.rotation, 0, sizeof sw->camera.rotation);
    sw->camera.view_dir[2] = 0.5f;
    GDsw_set_camera_attrs(view_, cam);
    EXPECT_EQ(sw->camera.rotation[0][0], 0.0f);
    EXPECT_EQ(sw->camera.view_dir[2], 0.5f);
    // Back on this renderer, its own set-up fills both.
    view_->renderer = 0;
    GDsw_set_camera_attrs(view_, cam);
    EXPECT_NEAR(sw->camera.rotation[0][0], 1.0f, 1e-5f);
    EXPECT_NEAR(sw->camera.view_dir[2], 1.0f, 1e-5f);
}

// A new record's specular table is the one of its exponent, 0: all ones.
TEST_F(SwStateView, NewRecordHoldsTheTableOfItsExponent) {
    render(kScene, 8, 8, "cameras => {<-.cam};");
    ASSERT_NE(view_, nullptr);
    ASSERT_EQ(GDsw_state_delete(view_), 1);
    ASSERT_EQ(GDsw_state_create(view_), 1);
    GDswState* sw = GDsw_priv(view_->state);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->spec_exponent, 0.0f);
    EXPECT_EQ(sw->spec_table[0], 1.0f);
    EXPECT_EQ(sw->spec_table[255], 1.0f);
}

TEST_F(SwStateView, DeleteClearsTheRecord) {
    render(kScene, 16, 16, "cameras => {<-.cam};");
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(GDsw_priv(view_->state), nullptr);
    EXPECT_EQ(GDsw_state_delete(view_), 1);
    EXPECT_EQ(view_->state->priv, nullptr);
}

}  // namespace
