// The render state mirrored into OpenGL: the state operations read back from OpenGL, the
// camera's projection (the same pixels as the software renderer, stereo eyes) and the lights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/base/mat.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_window_info.h"
#include "tests/render/gl/gl_test_util.h"

namespace {

struct CullCase {
    int value;
    bool culling;
    GLint face;  // 0: left as it was (GL_BACK from the start)
    bool two_side;
};

class GlCoreCull : public ::testing::TestWithParam<CullCase> {};

TEST_P(GlCoreCull, BackfaceCullValuesSetCullingAndTwoSidedLighting) {
    KT_REQUIRE_GL();
    GlTestState t(8, 8);
    ASSERT_TRUE(t.ok());
    const CullCase& c = GetParam();
    glCullFace(GL_BACK);
    GDgl_set_backface_cull(&t.view, c.value);
    EXPECT_EQ(t.state.backface_cull, c.value);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, c.culling);
    GLint face = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &face);
    EXPECT_EQ(face, c.face ? c.face : GL_BACK);
    GLboolean two = GL_FALSE;
    glGetBooleanv(GL_LIGHT_MODEL_TWO_SIDE, &two);
    EXPECT_EQ(two == GL_TRUE, c.two_side);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlCoreCull,
                         ::testing::Values(CullCase{0, false, 0, false}, CullCase{1, true, GL_BACK, false},
                                           CullCase{2, true, GL_FRONT, true},
                                           CullCase{3, false, 0, false}, CullCase{7, false, 0, false}));

struct BlendCase {
    const char* name;
    float opacity;
    int line_aa;
    bool depth_writes;
    bool blending;
};

class GlCoreBlend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(GlCoreBlend, TransparencyAndAntialiasingFollowTheBlendingRule) {
    KT_REQUIRE_GL();
    GlTestState t(8, 8);
    ASSERT_TRUE(t.ok());
    const BlendCase& c = GetParam();
    GDgl_set_line_aa(&t.view, c.line_aa);
    GDgl_set_transparency(&t.view, c.opacity);
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask == GL_TRUE, c.depth_writes);
    EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blending);
    EXPECT_EQ(glIsEnabled(GL_LINE_SMOOTH) == GL_TRUE, c.line_aa != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlCoreBlend,
    ::testing::Values(BlendCase{"opaque", 1.0f, 0, true, false},
                      BlendCase{"nearly_opaque", 0.99f, 0, true, false},
                      BlendCase{"transparent", 0.5f, 0, false, true},
                      BlendCase{"opaque_antialiased", 1.0f, 1, true, true},
                      BlendCase{"transparent_antialiased", 0.3f, 1, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlCoreState, DrawModeOneInvertsAndOtherModesGoBackToAlphaBlending) {
    KT_REQUIRE_GL();
    GlTestState t(8, 8);
    ASSERT_TRUE(t.ok());
    GLint src = 0, dst = 0;
    GDgl_set_draw_mode(&t.view, 1);
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_ONE_MINUS_DST_COLOR);
    EXPECT_EQ(dst, GL_ZERO);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GDgl_set_draw_mode(&t.view, 0);
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(t.state.draw_mode, 0);
}

TEST(GlCoreState, LineWidthZeroIsOnePixelForLinesAndPoints) {
    KT_REQUIRE_GL();
    GlTestState t(8, 8);
    ASSERT_TRUE(t.ok());
    const struct {
        int value;
        float expected;
    } cases[] = {{0, 1.0f}, {3, 3.0f}, {1, 1.0f}};
    for (const auto& c : cases) {
        GDgl_set_line_width(&t.view, c.value);
        float w = 0, p = 0;
        glGetFloatv(GL_LINE_WIDTH, &w);
        glGetFloatv(GL_POINT_SIZE, &p);
        EXPECT_EQ(w, c.expected) << c.value;
        EXPECT_EQ(p, c.expected) << c.value;
        EXPECT_EQ(t.state.line_width, c.value);
    }
}

TEST(GlCoreState, LineStylesSelectTheirStipplePattern) {
    KT_REQUIRE_GL();
    GlTestState t(8, 8);
    ASSERT_TRUE(t.ok());
    const struct {
        int style;
        bool on;
        GLint pattern;
    } cases[] = {{1, true, 0x0F0F}, {2, true, 0x1111}, {3, true, 0x087F}, {0, false, 0}, {4, false, 0}};
    for (const auto& c : cases) {
        GDgl_set_line_style(&t.view, c.style);
        EXPECT_EQ(glIsEnabled(GL_LINE_STIPPLE) == GL_TRUE, c.on) << c.style;
        if (c.on) {
            GLint pattern = 0, repeat = 0;
            glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &pattern);
            glGetIntegerv(GL_LINE_STIPPLE_REPEAT, &repeat);
            EXPECT_EQ(pattern, c.pattern) << c.style;
            EXPECT_EQ(repeat, 1);
        }
    }
}

TEST(GlCoreState, LightsBeyondTheLimitAreIgnoredAndNoneIsSwitchedOff) {
    KT_REQUIRE_GL();
    GlTestState t(8, 8);
    ASSERT_TRUE(t.ok());
    const int saved = GDgl_info.light_limit;
    GDgl_info.light_limit = GL_LIGHT0 + 4;
    glEnable(GL_LIGHT0 + 5);  // beyond the limit: left alone
    for (int i = 0; i < GD_STATE_LIGHTS; ++i) {
        t.state.lights[i].on = 1;
        t.state.lights[i].type = 0;
        t.state.lights[i].direction[2] = 1;
    }
    GDgl_update_matrix(&t.view);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + i)) << i;
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + 4));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + 5));
    // With fewer lights on, the rest up to the limit go off.
    for (int i = 1; i < GD_STATE_LIGHTS; ++i) t.state.lights[i].on = 0;
    GDgl_update_matrix(&t.view);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + i)) << i;
    GDgl_info.light_limit = saved;
}

// ---- the camera's projection ----

struct CameraCase {
    const char* name;
    int perspec;
    int aspect;
    float point[3];
};

// A camera 5 units in front of the origin, looking at it.
void make_camera(GDcamera* c, int perspec) {
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    c->perspec = perspec;
    c->front = 1;
    c->back = 10;
    c->fov = 40;
    c->wsize = 2;
    c->mapping = 0;
    c->jitter_scale = 1;
    MATmat4_translate(c->orient, 0, 0, -5);
    ASSERT_EQ(GDcamera_set_project(c), 1);
    ASSERT_EQ(GDcamera_set_matrix(c), 1);
}

class GlCoreProjection : public ::testing::TestWithParam<CameraCase> {};

// A point drawn by OpenGL lands on the pixel where the software renderer puts it.
TEST_P(GlCoreProjection, APointLandsOnTheSoftwareRenderersPixel) {
    KT_REQUIRE_GL();
    const int w = 64, h = 48;
    GlTestState t(w, h);
    ASSERT_TRUE(t.ok());
    const CameraCase& c = GetParam();
    GDwindow_info wi{};
    wi.offscreen = 1;
    wi.width = w;
    wi.height = h;
    t.view.window_info = &wi;
    t.view.aspect = c.aspect;
    GDcamera cam;
    make_camera(&cam, c.perspec);
    t.state.camera = &cam;

    // Where the software renderer puts it.
    float sw[4][4];
    GDstate_view_matrix(&t.view, &cam, true, sw);
    const float* p = c.point;
    float clip[4];
    for (int k = 0; k < 4; ++k) clip[k] = p[0] * sw[0][k] + p[1] * sw[1][k] + p[2] * sw[2][k] + sw[3][k];
    const float ndc[2] = {clip[0] / clip[3], clip[1] / clip[3]};
    ASSERT_LT(std::fabs(ndc[0]), 0.9f);
    ASSERT_LT(std::fabs(ndc[1]), 0.9f);
    int16_t px[2];
    GDsw_ndc_to_pixels_2d(1, ndc, px, 0, 0, w, h);

    ASSERT_EQ(GDgl_set_camera_attrs(&t.view, &cam), 1);
    ASSERT_EQ(GDgl_update_matrix(&t.view), 1);
    glDisable(GL_LIGHTING);
    glColor3f(1, 1, 1);
    glPointSize(1);
    glBegin(GL_POINTS);
    glVertex3fv(p);
    glEnd();
    const std::vector<uint8_t> img = t.read();
    int found = 0, gx = -1, gy = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (img[(static_cast<size_t>(y) * w + x) * 4]) {
                ++found;
                gx = x;
                gy = h - 1 - y;  // from the top, as the software renderer counts
            }
    ASSERT_EQ(found, 1);
    // The pixel the software renderer's matrix puts the point in (counted from the top)...
    const int ex = static_cast<int>(std::floor((ndc[0] + 1.0f) * 0.5f * w));
    const int ey = h - 1 - static_cast<int>(std::floor((ndc[1] + 1.0f) * 0.5f * h));
    EXPECT_EQ(gx, ex);
    EXPECT_EQ(gy, ey);
    // ... and where its rasteriser draws it, which truncates to whole pixels before halving and
    // so may land one pixel over.
    EXPECT_LE(std::abs(gx - px[0]), 1);
    EXPECT_LE(std::abs(gy - px[1]), 1);
    // The unit a primitive is offset by is set, and positive.
    const float gl_unit = t.state.jitter_unit;
    EXPECT_GT(gl_unit, 0.0f);
    // Offset by a few steps towards the eye, the point lands on the same pixel, nearer by as
    // much as the software renderer's depth buffer takes it: a depth d becomes d x (1 - offset).
    auto depth_at = [&](int x, int y_from_top) {
        float d = -1;
        glReadPixels(x, h - 1 - y_from_top, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return d;
    };
    const float plain = depth_at(gx, gy);
    ASSERT_GT(plain, 0.0f);
    ASSERT_LT(plain, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    {
        OGLdepth_bracket lifted(&t.state, 3);
        EXPECT_FLOAT_EQ(t.state.depth_offset, 3 * gl_unit);
        glBegin(GL_POINTS);
        glVertex3fv(p);
        glEnd();
    }
    EXPECT_EQ(t.state.depth_offset, 0.0f);
    float range[2] = {-1, -1};
    glGetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_EQ(range[0], 0.0f);
    EXPECT_EQ(range[1], 1.0f);
    const std::vector<uint8_t> again = t.read();
    found = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (again[(static_cast<size_t>(y) * w + x) * 4]) {
                ++found;
                EXPECT_EQ(x, gx) << "the offset point moved across the screen";
                EXPECT_EQ(h - 1 - y, gy) << "the offset point moved across the screen";
            }
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(depth_at(gx, gy), plain * (1 - 3 * gl_unit), 1e-5f);
    // The step is the software renderer's: edges over surfaces are lifted alike on both.
    GDsw_set_camera_attrs(&t.view, &cam);
    EXPECT_GT(t.state.jitter_unit, 0.0f);
    EXPECT_NEAR(gl_unit, t.state.jitter_unit, 1e-3f * t.state.jitter_unit);
    t.view.window_info = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlCoreProjection,
    ::testing::Values(CameraCase{"parallel", 0, 0, {0.3f, 0.2f, 0.1f}},
                      CameraCase{"parallel_aspect", 0, 1, {-0.45f, 0.35f, -0.5f}},
                      CameraCase{"perspective", 1, 0, {0.3f, -0.2f, 0.5f}},
                      CameraCase{"perspective_aspect", 1, 1, {-0.6f, 0.25f, -1.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlCoreProjection, ProjectionIsLoadedAndTheModelViewIsObjectTimesView) {
    KT_REQUIRE_GL();
    GlTestState t(32, 32);
    ASSERT_TRUE(t.ok());
    GDcamera cam;
    make_camera(&cam, 1);
    ASSERT_EQ(GDgl_set_camera_attrs(&t.view, &cam), 1);
    MATmat4_translate(t.state.obj_matrix, 1, 2, 3);
    ASSERT_EQ(GDgl_update_matrix(&t.view), 1);
    float proj[16], mv[16];
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(proj[i], t.gl.projection[i]) << i;
        EXPECT_FLOAT_EQ(t.gl.loaded_projection[i], t.gl.projection[i]) << i;
    }
    float expected[4][4];
    MATmat4_multiply(t.state.obj_matrix, t.state.view_matrix, expected);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(mv[i], (&expected[0][0])[i], 1e-5f) << i;
    // The view matrix is the camera's orientation over the window size.
    EXPECT_FLOAT_EQ(t.state.view_matrix[3][2], -5.0f / cam.wsize);
}

// The eyes see the scene from either side: their projections mirror each other's shift.
TEST(GlCoreProjection, StereoEyesShiftTheProjectionOppositeWays) {
    KT_REQUIRE_GL();
    GlTestState t(32, 32);
    ASSERT_TRUE(t.ok());
    for (int perspec : {0, 1}) {
        GDcamera cam;
        make_camera(&cam, perspec);
        t.state.stereo_offset = 1.0f;
        t.state.stereo_balance = 0.0f;
        float eyes[2][16];
        for (int e = 1; e <= 2; ++e) {
            t.state.eye = e;
            ASSERT_EQ(GDgl_set_camera_attrs(&t.view, &cam), 1);
            GDgl_update_matrix(&t.view);
            glGetFloatv(GL_PROJECTION_MATRIX, eyes[e - 1]);
        }
        // Column-major: element 12 is the x translation; it differs in sign between the eyes.
        EXPECT_NE(eyes[0][12], 0.0f) << perspec;
        EXPECT_NEAR(eyes[0][12], -eyes[1][12], 1e-5f) << perspec;
        if (perspec == 0) {
            // glFrustum(-0.425, 0.425, -0.425, 0.425, 1, 6) then translate by 0.0425 x offset.
            EXPECT_NEAR(eyes[1][0], 2.0f / 0.85f, 1e-4f);
            EXPECT_NEAR(eyes[1][5], 2.0f / 0.85f, 1e-4f);
            EXPECT_NEAR(eyes[1][10], -7.0f / 5.0f, 1e-4f);
            EXPECT_NEAR(eyes[1][12], 0.0425f * 2.0f / 0.85f, 1e-4f);
        }
        t.state.eye = 0;
    }
}

}  // namespace
