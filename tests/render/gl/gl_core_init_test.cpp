// Start-up of the OpenGL renderer: the environment settings, the registration of its four
// tables, the capability report from a real context, and the default-renderer rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "tests/render/gl/gl_test_util.h"
#include "tests/support/test_support.h"

namespace {

// A null "style" or "lod" leaves that variable unset, as SetUp made it. "name" becomes part of the
// test's name, where GoogleTest accepts only letters, digits and underscores.
struct GlyphEnvCase {
    const char* name;
    const char* style;  // XP_GLYPH_STYLE or null
    const char* lod;    // XP_GLYPH_LOD or null
    int open;
    int level;
};

// Serves both the table of glyph cases and plain TEST_F tests. The plain ones have no parameter,
// so they must not call GetParam().
class GlCoreInitEnv : public ::testing::TestWithParam<GlyphEnvCase> {
  protected:
    // The variables are cleared so that the settings of the shell running the tests cannot change
    // a result. Hardware is reported as present because GDgl_init registers nothing without it.
    void SetUp() override {
        OMtest_reset();
        GDtest_set_hw_available(1);
        for (const char* v : {"XP_GLYPH_STYLE", "XP_GLYPH_LOD", "XP_2PT_DISABLE", "XP_OGL_INFO",
                              "RADOVUZ_IRE_DEZE", "XP_DEFAULT_RENDERER"})
            env_.unset(v);
        // The probe is not what these cases are about.
        env_.set("XP_DEFAULT_RENDERER", "SW");
    }
    void TearDown() override {
        GDtest_forget_gl_probe();
        OMtest_reset();
    }
    kt_test::EnvGuard env_;
};

// The variables are set before GDgl_init, which reads them into GDgl_info. The checks then look at
// that shared record.
TEST_P(GlCoreInitEnv, GlyphStyleAndLevelOfDetail) {
    const GlyphEnvCase& c = GetParam();
    if (c.style) env_.set("XP_GLYPH_STYLE", c.style);
    if (c.lod) env_.set("XP_GLYPH_LOD", c.lod);
    GDgl_init();
    EXPECT_EQ(GDgl_info.glyph_style_open, c.open);
    EXPECT_EQ(GDgl_info.glyph_lod, c.level);
}

// The level of detail counts only with the exact style "CLOSED": with "12" it gives 12, while
// "OPEN" with "7" keeps 100. A level of "0" or one that is not a number also falls back to 100,
// and lower-case "closed" leaves the style open.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlCoreInitEnv,
    ::testing::Values(GlyphEnvCase{"unset", nullptr, nullptr, 1, 100},
                      GlyphEnvCase{"open", "OPEN", "7", 1, 100},
                      GlyphEnvCase{"closed", "CLOSED", nullptr, 0, 100},
                      GlyphEnvCase{"closed_lod", "CLOSED", "12", 0, 12},
                      GlyphEnvCase{"closed_lod_zero", "CLOSED", "0", 0, 100},
                      GlyphEnvCase{"closed_lod_text", "CLOSED", "many", 0, 100},
                      GlyphEnvCase{"lower_case_closed", "closed", "12", 1, 100},
                      GlyphEnvCase{"lod_without_closed", nullptr, "12", 1, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// The second GDgl_init must change the flag from 0 to 1, so the environment is read at each
// start-up and not just at the first.
TEST_F(GlCoreInitEnv, TwoPassDisableIsSetByPresence) {
    GDgl_init();
    EXPECT_EQ(GDgl_info.two_pass_disable, 0);
    env_.set("XP_2PT_DISABLE", "");
    GDgl_init();
    EXPECT_EQ(GDgl_info.two_pass_disable, 1);
}

TEST_F(GlCoreInitEnv, RegistersEveryOperationInItsFamily) {
    GDgl_init();
    // Each name is looked up within its family, so an operation registered under the wrong one is
    // not found. The two absent names are looked up without a family.
    const struct {
        const char* name;
        int family;
    } names[] = {
        {"GDgl_view_available", OM_FUNC_RENDER_VIEW},
        {"GDgl_view_get_buffers", OM_FUNC_RENDER_VIEW},
        {"GDgl_view_set_right_eye", OM_FUNC_RENDER_VIEW},
        {"GDgl_view_get_image", OM_FUNC_RENDER_VIEW_IMAGE},
        {"GDgl_set_color", OM_FUNC_RENDER_STATE_FLOATS},
        {"GDgl_set_backface_cull", OM_FUNC_RENDER_STATE_INT},
        {"GDgl_set_transparency", OM_FUNC_RENDER_STATE_FLOAT},
        {"GDgl_set_camera_attrs", OM_FUNC_RENDER_STATE_CAMERA},
        {"GDgl_set_texture", OM_FUNC_RENDER_STATE_TEXTURE},
        {"GDstate_set_stereo_attrs", OM_FUNC_RENDER_STATE_STEREO},
        {"GDgl_image", OM_FUNC_RENDER_PRIM},
        {"GDgl_image_tiled", OM_FUNC_RENDER_PRIM},
        {"GDgl_2d_polygons", OM_FUNC_RENDER_PRIM},
        {"GDgl_geom_build", OM_FUNC_RENDER_GEOM_BUILD},
        {"GDgl_geom_free", OM_FUNC_RENDER_GEOM_FREE},
    };
    for (const auto& n : names) EXPECT_NE(OMname_to_func_family(n.name, n.family), nullptr) << n.name;
    // No volume release or pick operation is offered.
    for (const char* absent : {"GDgl_volume_free", "GDgl_2d_image"})
        EXPECT_EQ(OMname_to_func(absent), nullptr) << absent;
}

TEST_F(GlCoreInitEnv, WithoutHardwareNothingIsRegistered) {
    // The registry lives for the process: when another test of this binary registered the
    // renderer before, only that this start-up added nothing can be told.
    const bool before = OMname_to_func("GDgl_view_create") != nullptr;
    // Overrides the value from SetUp and must come before GDgl_init, while "before" has to be read
    // ahead of both.
    GDtest_set_hw_available(0);
    GDgl_init();
    if (!before) {
        EXPECT_EQ(OMname_to_func("GDgl_view_create"), nullptr);
    }
    // The setting is put back because it is not held by this fixture, and tests of other fixtures
    // do not pass through this SetUp.
    GDtest_set_hw_available(1);
}

}  // namespace
