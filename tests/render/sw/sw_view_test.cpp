// The software renderer's registration and view lifecycle: the names the object definitions
// bind, the default-renderer rule, and whole views drawn headless (background, file output,
// sizes the buffers cannot hold), plus the buffer steps of a redraw on a bare render state.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/file/image.h"
#include "src/gd/gd_output.h"
#include "src/gd/gd_render_ops.h"
#include "src/gd/gd_window_info.h"
#include "tests/render/sw/sw_scene_util.h"
#include "tests/render/sw/sw_test_util.h"
#include "tests/support/test_support.h"

namespace {

using sw_scene::Image;
using sw_scene::Rgb;

// A unit square seen by the default camera.
const char* const kSquare =
    "Mesh_Unif square { ndim = 2; dims = {2, 2}; nspace = 3; points = {0,0,0, 1,1,0}; "
    "ncell_sets = 1; };\n"
    "GDM.DefaultObject obj { input => <-.square; };\n"
    "GDM.DefaultCamera cam { objects => {<-.obj}; };\n";

class SwView : public sw_scene::SwSceneTest {};

// Every operation renderer 0's definitions name is registered under that name in the family of
// its slot: a view on renderer 0 has each of them bound, and nothing else.
TEST_F(SwView, ViewOnRendererZeroBindsEveryNamedOperation) {
    render(kSquare, 32, 32, "cameras => {<-.cam};");
    ASSERT_NE(view_, nullptr);
    const OMobj_id ops = OMfind_str_subobj(OMtempl_obj, "GDM.renderer_ops[0]", 0);
    ASSERT_FALSE(OMis_null_obj(ops));
    int named = 0;
    for (const GDrender_op_slot& s : GDrender_op_slots) {
        char* value = nullptr;
        const OMobj_id sub = OMfind_subobj(ops, OMstr_to_name(s.name), 0);
        const bool set = OMget_str_val(sub, &value, 0) == 1 && value && value[0];
        // The ray caster registers its own two (GDsw_volume_register_funcs).
        const bool volume = set && std::strncmp(value, "GDsw_volume", 11) == 0;
        const bool registered = set && OMname_to_func(value) != nullptr;
        if (value) std::free(value);
        named += set ? 1 : 0;
        if (volume && !registered) continue;
        EXPECT_EQ(s.load(view_->ops) != nullptr, set) << s.name;
    }
    EXPECT_EQ(named, 75);
    // The output's flush reaches the renderer by name.
    OMgeneric_func fn = nullptr;
    EXPECT_EQ(GDview_lookup_func_generic(view_, "view_get_buffers", OM_FUNC_RENDER_VIEW, &fn), 1);
    if (sw_scene::raster_available()) {
        EXPECT_EQ(reports(), std::vector<std::string>{});
    }
}

TEST_F(SwView, ServicesOtherSubsystemsUseAreRegisteredByName) {
    for (const char* name : {"GDsw_dc_lines", "GDsw_dc_polyline", "GDsw_dc_polygon",
                             "GDsw_text_extents"})
        EXPECT_NE(OMname_to_func(name), nullptr) << name;
}

struct ForcedCase {
    const char* env;
    int expected;  // the configuration value after registration, which was 1
};

class DefaultRenderer : public SwView, public ::testing::WithParamInterface<ForcedCase> {};

TEST_P(DefaultRenderer, OnlyExactlySwOrSwLowerSetsSoftware) {
    const OMobj_id value = OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.gd_default_renderer", 0);
    ASSERT_FALSE(OMis_null_obj(value));
    ASSERT_EQ(OMset_int_val(value, 1), 1);
    env_.set("XP_DEFAULT_RENDERER", GetParam().env);
    EXPECT_EQ(GDsw_register_funcs(), 1);
    int got = -1;
    ASSERT_EQ(OMget_int_val(value, &got), 1);
    EXPECT_EQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, DefaultRenderer,
                         ::testing::Values(ForcedCase{"SW", 0}, ForcedCase{"sw", 0},
                                           ForcedCase{"Sw", 1}, ForcedCase{"SW ", 1},
                                           ForcedCase{"software", 1}, ForcedCase{"", 1}));

TEST(SwRegister, MissingConfigurationValueIsNotMade) {
    OMtest_reset();
    kt_test::EnvGuard env;
    env.set("XP_DEFAULT_RENDERER", "SW");
    EXPECT_EQ(GDsw_register_funcs(), 1);
    EXPECT_TRUE(OMis_null_obj(
        OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.gd_default_renderer", 0)));
    OMtest_reset();
}

struct BackCase {
    float back[3];
    Rgb expected;
};

class Background : public SwView, public ::testing::WithParamInterface<BackCase> {};

// Each component x 256, 255 at most; all below 0.001 is black.
TEST_P(Background, FillsTheViewOfAThreeDimensionalScene) {
    const BackCase& c = GetParam();
    const std::string back = "back_col = {" + std::to_string(c.back[0]) + ", " +
                             std::to_string(c.back[1]) + ", " + std::to_string(c.back[2]) + "};";
    const Image im = render(kSquare, 40, 30, "cameras => {<-.cam}; " + back);
    ASSERT_EQ(im.width, 40);
    ASSERT_EQ(im.height, 30);
    EXPECT_EQ(im.rgb(0, 0), c.expected);
    EXPECT_EQ(im.rgb(39, 29), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Colours, Background,
                         ::testing::Values(BackCase{{0, 0, 0.0005f}, {0, 0, 0}},
                                           BackCase{{1, 1, 1}, {255, 255, 255}},
                                           BackCase{{0.2f, 0.4f, 0.6f}, {51, 102, 153}},
                                           BackCase{{0.999f, 0.5f, 0}, {255, 128, 0}}));

// The view's output named by a file output gets a PNG of what the view shows.
TEST_F(SwView, FileOutputWritesWhatTheViewShows) {
    kt_test::TempDir dir;
    const std::string file = dir.path() + "/view.png";
    const Image im = render(std::string(kSquare) + "GDM.DefaultFileOutput out { filename = \"" +
                                file + "\"; };\n",
                            24, 16, "cameras => {<-.cam}; back_col = {1, 0.5, 0}; output => <-.out;");
    int dims[2] = {0, 0};
    unsigned char* argb = nullptr;
    ASSERT_EQ(UTILread_image(dims, &argb, file.c_str(), 0), 1) << file << ::testing::PrintToString(reports());
    const Image written = sw_scene::from_argb(argb, dims[0], dims[1]);
    std::free(argb);
    EXPECT_EQ(written.width, 24);
    EXPECT_EQ(written.height, 16);
    EXPECT_EQ(written.rgba, im.rgba);
    EXPECT_EQ(written.rgb(5, 5), (Rgb{255, 128, 0}));
}

// A window whose pixels do not fit the buffers' count: reported, nothing drawn, no crash.
TEST_F(SwView, WindowTooLargeForTheBuffersIsReportedAndDrawsNothing) {
    const Image im = render(kSquare, 60000, 50000, "cameras => {<-.cam};");
    EXPECT_TRUE(im.empty());
    bool told = false;
    for (const std::string& r : reports())
        told = told || r.find("GDsw_update_3dbufs: Unable to allocate frame buffer") == 0;
    EXPECT_TRUE(told);
    ASSERT_NE(view_, nullptr);
    GDswState* sw = GDsw_priv(view_->state);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->frame, nullptr);
    EXPECT_EQ(sw->fb_count, 0);
}

// Views that need the raster surface: the off-screen window and the back buffer.
class SwViewSurface : public SwView {
  protected:
    void SetUp() override {
        SwView::SetUp();
        if (!sw_scene::raster_available()) GTEST_SKIP() << "the raster surface is not built";
    }
};

// The drawing services' colour conversion is built (not its stand-in).
bool colour_refs_available() {
    SwTestState t(1, 1);
    const float white[3] = {1, 1, 1};
    return GDsw_colour_ref(&t.state, white) != 0;
}

// A camera without objects: the window is filled with the background, which is what its
// output gets.
TEST_F(SwViewSurface, ViewWithoutObjectsShowsTheBackground) {
    if (!colour_refs_available()) GTEST_SKIP() << "the drawing services are not built";
    kt_test::TempDir dir;
    const std::string file = dir.path() + "/empty.png";
    render("GDM.DefaultCamera cam;\nGDM.DefaultFileOutput out { filename = \"" + file + "\"; };\n",
           20, 10, "cameras => {<-.cam}; back_col = {0, 0, 1}; output => <-.out;");
    int dims[2] = {0, 0};
    unsigned char* argb = nullptr;
    ASSERT_EQ(UTILread_image(dims, &argb, file.c_str(), 0), 1);
    const Image written = sw_scene::from_argb(argb, dims[0], dims[1]);
    std::free(argb);
    ASSERT_EQ(written.width, 20);
    EXPECT_EQ(written.count_not({0, 0, 255}), 0);
}

// A 2D camera: the image comes from the back buffer, whose rows are padded to 4 pixels; only
// the window's 101 columns come back.
TEST_F(SwViewSurface, TwoDimensionalCameraReadsTheBackBufferOfAnOddWidth) {
    const Image im = render(std::string(kSquare) + "GDM.DefaultCamera cam2 { type = 1; objects => {<-.obj}; };\n",
                            101, 7, "cameras => {<-.cam, <-.cam2}; back_col = {0, 1, 0};");
    ASSERT_EQ(im.width, 101);
    ASSERT_EQ(im.height, 7);
    EXPECT_EQ(im.count_not({0, 255, 0}), 0);
    GDswState* sw = GDsw_priv(view_->state);
    ASSERT_NE(sw->back_bitmap, nullptr);
    EXPECT_EQ(RSbitmap_width(sw->back_bitmap), 104);
}

TEST_F(SwViewSurface, ViewDeleteReleasesEverything) {
    render(kSquare, 16, 16, "cameras => {<-.cam};");
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(view_->window_info->hdc, nullptr);
    EXPECT_EQ(GDsw_view_delete(view_), 1);
    EXPECT_EQ(view_->state, nullptr);
    EXPECT_EQ(view_->stack, nullptr);
    EXPECT_EQ(view_->window_info->hdc, nullptr);
    EXPECT_EQ(view_->available, 0);
}

// ---- buffer steps on a bare state ----

// A view, state and renderer record without buffers, for the buffer management.
struct BareView {
    GDview view{};
    GDstate state{};
    GDswState sw{};
    BareView() {
        view.id = OMnull_obj;
        view.state = &state;
        state.view = &view;
        state.priv = &sw;
        sw.camera.tag = GD_SW_CAMERA_TAG;
    }
    ~BareView() {
        std::free(sw.frame);
        std::free(sw.depth);
        std::free(sw.accel_frame);
        std::free(sw.accel_depth);
        std::free(sw.image_buf);
    }
};

TEST(SwBuffers, FollowTheWindowAndGoWithoutThreeDimensionalContent) {
    BareView b;
    b.view.flags = GD_VIEW_OPAQUE_3D;
    b.view.accel = 1;
    ASSERT_EQ(GDsw_update_3dbufs(&b.view, 30, 20), 1);
    EXPECT_EQ(b.sw.fb_count, 600);
    EXPECT_EQ(b.sw.accel_count, 600);
    ASSERT_NE(b.sw.depth, nullptr);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(b.sw.depth[i], 0);
    EXPECT_EQ(b.state.width, 30);
    EXPECT_EQ(b.state.height, 20);
    b.view.accel_valid = 1;
    b.view.accel = 0;
    ASSERT_EQ(GDsw_update_3dbufs(&b.view, 30, 20), 1);
    EXPECT_EQ(b.sw.accel_frame, nullptr);
    EXPECT_EQ(b.view.accel_valid, 0);
    b.view.flags = GD_VIEW_OPAQUE_2D;
    ASSERT_EQ(GDsw_update_3dbufs(&b.view, 30, 20), 1);
    EXPECT_EQ(b.sw.frame, nullptr);
    EXPECT_EQ(b.sw.fb_count, 0);
}

struct HugeCase {
    int width;
    int height;
};

class HugeBuffers : public ::testing::TestWithParam<HugeCase> {};

// Sizes whose pixel or byte counts overflow an int: refused with a report, no buffers, the
// process goes on.
TEST_P(HugeBuffers, AreRefusedWithAReport) {
    BareView b;
    b.view.flags = GD_VIEW_OPAQUE_3D;
    ERRcapture_start();
    EXPECT_EQ(GDsw_update_3dbufs(&b.view, GetParam().width, GetParam().height), 0);
    const std::vector<std::string> got = kt_test::report_lines(ERRcapture_stop());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("GDsw_update_3dbufs: Unable to allocate frame buffer or Z buffer", 0), 0u)
        << got[0];
    EXPECT_EQ(b.sw.frame, nullptr);
    EXPECT_EQ(b.sw.depth, nullptr);
    EXPECT_EQ(b.sw.fb_count, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HugeBuffers,
                         ::testing::Values(HugeCase{65536, 65536}, HugeCase{INT_MAX, 2},
                                           HugeCase{40000, 20000}, HugeCase{0, 10},
                                           HugeCase{10, -3}));

TEST(SwBuffers, ClearTakesTheInputBuffersWhenTheirSizeMatches) {
    SwTestState t(3, 2);
    t.view.flags = GD_VIEW_OPAQUE_3D;
    t.view.clear = 1;
    uint32_t frame[6] = {1, 2, 3, 4, 5, 6};
    float depth[6] = {1.0f, 0.5f, 0.0f, -2.0f, 7.0f, 0.25f};
    t.view.fb_valid = 1;
    t.view.fb_data = reinterpret_cast<uint8_t*>(frame);
    t.view.zb_valid = 1;
    t.view.zb_type = 2;
    t.view.zb_data = depth;
    t.view.buf_width = 3;
    t.view.buf_height = 2;
    GDsw_clear_3dbufs(&t.view);
    EXPECT_EQ(t.frame, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    // 1.0 is nearer than any projected depth; values outside 0..1 are held to it.
    EXPECT_EQ(t.depth, (std::vector<uint16_t>{65535, 32767, 0, 0, 65535, 16383}));
    // Input buffers of another size are not read: the background clears.
    t.view.buf_width = 2;
    t.view.back_col[0] = 1.0f;
    GDsw_clear_3dbufs(&t.view);
    EXPECT_EQ(t.pixel(2, 1), 255u << 8);
    EXPECT_EQ(t.z(2, 1), 0);
}

TEST(SwBuffers, ClearOffKeepsTheFrame) {
    SwTestState t(2, 2);
    t.view.flags = GD_VIEW_OPAQUE_3D;
    t.view.clear = 0;
    t.frame[3] = 77;
    t.depth[3] = 9;
    GDsw_clear_3dbufs(&t.view);
    EXPECT_EQ(t.frame[3], 77u);
    EXPECT_EQ(t.depth[3], 9);
}

TEST(SwBuffers, ImageScratchBufferOnlyGrows) {
    BareView b;
    void* first = GDsw_resize_ipixmap(&b.view, 8, 4, 3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(b.sw.image_buf_size, 96u);
    EXPECT_EQ(GDsw_resize_ipixmap(&b.view, 2, 2, 1), first);
    EXPECT_EQ(b.sw.image_buf_size, 96u);
    ASSERT_NE(GDsw_resize_ipixmap(&b.view, 100, 10, 4), nullptr);
    EXPECT_EQ(b.sw.image_buf_size, 4000u);
    EXPECT_EQ(GDsw_resize_ipixmap(&b.view, -1, 10, 4), nullptr);
}

}  // namespace
