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
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_output.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_window_info.h"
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
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// The services other subsystems use come with the registered record, and a view on any
// renderer without drawing services of its own (the recorder here) is served by them.
TEST_F(SwView, ServicesOtherSubsystemsUseComeWithTheRecord) {
    const GDrenderer* sw = GDrenderer_find(GD_RENDERER_SW);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->services.dc_lines, &GDsw_dc_lines);
    EXPECT_EQ(sw->services.dc_polyline, &GDsw_dc_polyline);
    EXPECT_EQ(sw->services.dc_polygon, &GDsw_dc_polygon);
    EXPECT_EQ(sw->services.text_extents, &GDsw_text_extents);
    EXPECT_EQ(sw->services.camera_setup, &GDsw_camera_setup);
    GDview other{};
    other.renderer = GD_RENDERER_REC;
    const GDrenderer_services s = GDrenderer_services_for(&other);
    EXPECT_EQ(s.dc_polygon, &GDsw_dc_polygon);
    EXPECT_EQ(s.text_extents, &GDsw_text_extents);
    // The camera set-up is a renderer's own: another renderer's view never runs this one's.
    EXPECT_EQ(s.camera_setup, nullptr);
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

// The reference comparison the scene tests use: within the tolerance per channel, beyond it,
// and a reference of another size.
TEST_F(SwView, ReferenceComparisonHonoursItsTolerance) {
    kt_test::TempDir dir;
    env_.set("KT_TEST_DATA", dir.path());
    const Image im = render(kSquare, 8, 6, "cameras => {<-.cam}; back_col = {0.2, 0.4, 0.6};");
    Image ref = im;
    ref.rgba[4 * 9 + 1] += 3;  // pixel (1, 1), green
    std::vector<uint8_t> argb = sw_scene::to_argb(ref);
    const int dims[2] = {8, 6};
    ASSERT_EQ(UTILwrite_image(dims, argb.data(), (dir.path() + "/ref.png").c_str(), 0), 1);
    EXPECT_TRUE(sw_scene::matches_reference(im, "ref.png", 3));
    const ::testing::AssertionResult beyond = sw_scene::matches_reference(im, "ref.png", 2);
    EXPECT_FALSE(beyond);
    EXPECT_NE(std::string(beyond.message()).find("1 pixels differ by more than 2 (largest 3); first at 1,1"),
              std::string::npos)
        << beyond.message();
    const int small[2] = {4, 6};
    ASSERT_EQ(UTILwrite_image(small, argb.data(), (dir.path() + "/small.png").c_str(), 0), 1);
    EXPECT_FALSE(sw_scene::matches_reference(im, "small.png", 255));
    EXPECT_FALSE(sw_scene::matches_reference(im, "missing.png", 255));
}

// The whole road headless: a group over a red square, a pole drawn as lines and a
// half-transparent square, turned, on a dark background, as the program's view on renderer 0
// shows it.
TEST_F(SwView, SceneOfThreeObjectsMatchesItsReference) {
    const Image im = render(
        "Mesh_Unif square { ndim = 2; dims = {2, 2}; nspace = 3; points = {0,0,0, 1,1,0}; "
        "ncell_sets = 1; };\n"
        "Mesh_Struct pole { ndim = 2; dims = {2, 3}; nspace = 3; coordinates { values = "
        "{-0.05,-1,0, 0.05,-1,0, -0.05,0,0, 0.05,0,0, -0.05,1,0, 0.05,1,0}; }; ncell_sets = 1; };\n"
        "GDM.DefaultProps red { color = {1,0,0}; };\n"
        "GDM.DefaultProps glass { color = {0.6,0.8,1}; transparency = 0.4; };\n"
        "GDM.DefaultModes lines_on { mode = {0, 2, 0, 0, 0}; };\n"
        "GDM.DefaultObject left { input => <-.square; props => <-.red; Xform { xlate = {-2,0,0}; }; };\n"
        "GDM.DefaultObject right { input => <-.square; props => <-.glass; Xform { xlate = {1,0,0}; }; };\n"
        "GDM.DefaultObject middle { input => <-.pole; modes => <-.lines_on; };\n"
        "GDM.DefaultObject top { objects => {<-.left, <-.middle, <-.right}; Xform { mat = "
        "{0.9238795,0,-0.3826834,0, 0,1,0,0, 0.3826834,0,0.9238795,0, 0,0,0,1}; }; };\n"
        "GDM.DefaultCamera cam { objects => {<-.top}; };\n",
        160, 120, "cameras => {<-.cam}; back_col = {0.1, 0.1, 0.2};");
    EXPECT_TRUE(sw_scene::matches_reference(im, "render/sw/three_objects.png", 2));
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A window of 24000 x 24000 pixels, more than the buffers can count but whose colours fit the
// memory of any machine the tests run on (a size beyond the machine's memory is refused before
// the renderer sees it): one line, whatever redraws follow, and no bitmap of that size is asked
// for; given a size its buffers can have, the view draws again.
TEST_F(SwView, HugeWindowIsToldOnceAndDrawsAgainAtAUsableSize) {
    const Image im = render(kSquare, 24000, 24000, "cameras => {<-.cam}; back_col = {0, 0, 1};");
    EXPECT_TRUE(im.empty());
    EXPECT_TRUE(redraw().empty());
    EXPECT_TRUE(redraw().empty());
    const std::vector<std::string> lines = reports();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0],
              "GDsw_update_3dbufs: Unable to allocate frame buffer or Z buffer of 24000 x 24000 "
              "pixels");
    ASSERT_TRUE(apply("sw_handle { width = 40; height = 30; };"));
    const Image again = redraw();
    ASSERT_EQ(again.width, 40);
    EXPECT_GT(again.count_not({0, 0, 255}), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});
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
    // Primitives see a drawing area of no pixels.
    EXPECT_EQ(view_->state->width, 0);
    EXPECT_EQ(view_->state->height, 0);
}

// A camera without objects: the window is filled with the background, which is what its
// output gets.
TEST_F(SwView, ViewWithoutObjectsShowsTheBackground) {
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
TEST_F(SwView, TwoDimensionalCameraReadsTheBackBufferOfAnOddWidth) {
    const Image im = render(std::string(kSquare) + "GDM.DefaultCamera cam2 { type = 1; objects => {<-.obj}; };\n",
                            101, 7, "cameras => {<-.cam, <-.cam2}; back_col = {0, 1, 0};");
    ASSERT_EQ(im.width, 101);
    ASSERT_EQ(im.height, 7);
    // The square lies in the middle; the edges show the background.
    for (int y = 0; y < 7; ++y) {
        EXPECT_EQ(im.rgb(0, y), (Rgb{0, 255, 0}));
        EXPECT_EQ(im.rgb(100, y), (Rgb{0, 255, 0}));
    }
    GDswState* sw = GDsw_priv(view_->state);
    ASSERT_NE(sw->back_bitmap, nullptr);
    EXPECT_EQ(RSbitmap_width(sw->back_bitmap), 104);
}

TEST_F(SwView, ViewDeleteReleasesEverything) {
    render(kSquare, 16, 16, "cameras => {<-.cam};");
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(view_->window_info->hdc, nullptr);
    EXPECT_EQ(GDsw_view_delete(view_), 1);
    EXPECT_EQ(view_->state, nullptr);
    EXPECT_EQ(view_->stack, nullptr);
    EXPECT_EQ(view_->window_info->hdc, nullptr);
    EXPECT_EQ(view_->available, 0);
}

// An image put into the view comes back unchanged through the back buffer (odd width: the
// padded rows are converted and read back without their padding).
TEST_F(SwView, PutImageComesBackThroughTheBackBuffer) {
    render(std::string(kSquare) + "GDM.DefaultCamera cam2 { type = 1; objects => {<-.obj}; };\n",
           5, 3, "cameras => {<-.cam, <-.cam2};");
    ASSERT_NE(view_, nullptr);
    std::vector<uint8_t> argb(5 * 3 * 4);
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = static_cast<uint8_t>(i % 4 == 0 ? 0 : 7 * i);
    GDimage in{argb.data(), 5, 3};
    ASSERT_EQ(GDsw_view_put_image(view_, &in), 1);
    const Image back = sw_scene::view_image(view_);
    ASSERT_EQ(back.width, 5);
    ASSERT_EQ(back.height, 3);
    EXPECT_EQ(back.rgba, sw_scene::from_argb(argb.data(), 5, 3).rgba);
}

// On an 8-bit display the frame is dithered into the colour cube and read back through the
// view's palette: a cube colour comes back exactly.
TEST_F(SwView, PaletteDisplayReadsBackThroughThePalette) {
    ASSERT_EQ(GDset_screen_bits_per_pixel(8), 1);
    const Image im = render(std::string(kSquare) +
                                "GDM.DefaultCamera cam2 { type = 1; objects => {<-.obj}; };\n",
                            9, 4, "cameras => {<-.cam, <-.cam2}; back_col = {1, 0, 0};");
    GDset_screen_bits_per_pixel(24);
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(view_->virtpal, nullptr);
    EXPECT_EQ(view_->virtpal->depth, 8);
    ASSERT_EQ(im.width, 9);
    EXPECT_EQ(im.rgb(0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(im.rgb(8, 3), (Rgb{255, 0, 0}));
    // Every pixel, the dithered square's too, is a colour of the 6-level cube.
    for (uint8_t v : im.rgba) EXPECT_TRUE(v % 51 == 0) << static_cast<int>(v);
}

TEST(SwConvertImage, BackBufferRowsBecomeTopDownColours) {
    // 24 bits, 5 pixels: stored rows of 16 bytes, the bottom row first.
    RSbitmap* bm = RSbitmap_create(5, 2, 24, nullptr);
    ASSERT_NE(bm, nullptr);
    uint8_t* bits = RSbitmap_bits(bm);
    const int stride = RSbitmap_row_bytes(bm);
    for (int x = 0; x < 5; ++x) {
        uint8_t* bottom = bits + 3 * x;
        uint8_t* top = bits + stride + 3 * x;
        bottom[0] = static_cast<uint8_t>(x);  // blue
        bottom[1] = 10;
        bottom[2] = 100;
        top[0] = static_cast<uint8_t>(x);
        top[1] = 20;
        top[2] = 200;
    }
    uint8_t* out = ConvertImageToColors(5, 2, bm, nullptr);
    ASSERT_NE(out, nullptr);
    const Image im = sw_scene::from_argb(out, 5, 2);
    EXPECT_EQ(out[0], 255);  // alpha
    std::free(out);
    EXPECT_EQ(im.rgb(3, 0), (Rgb{200, 20, 3}));
    EXPECT_EQ(im.rgb(4, 1), (Rgb{100, 10, 4}));
    RSbitmap_delete(bm);

    // 8 bits: indices looked up in the palette given.
    RSpalette pal{};
    pal.count = 256;
    pal.rgb[7][0] = 1;
    pal.rgb[7][1] = 2;
    pal.rgb[7][2] = 3;
    bm = RSbitmap_create(3, 1, 8, nullptr);
    ASSERT_NE(bm, nullptr);
    RSbitmap_bits(bm)[1] = 7;
    out = ConvertImageToColors(3, 1, bm, &pal);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(sw_scene::from_argb(out, 3, 1).rgb(1, 0), (Rgb{1, 2, 3}));
    std::free(out);
    RSbitmap_delete(bm);

    // Any other depth: reported, no image.
    bm = RSbitmap_create(3, 1, 1, nullptr);
    ERRcapture_start();
    EXPECT_EQ(ConvertImageToColors(3, 1, bm, nullptr), nullptr);
    const std::vector<std::string> got = kt_test::report_lines(ERRcapture_stop());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("ConvertImageToColors: BPP = 1", 0), 0u) << got[0];
    RSbitmap_delete(bm);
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

// With accelerate on, the saved image of the static objects comes back at the next clear,
// until the scene core invalidates it.
TEST(SwBuffers, AccelerateRestoresTheSavedImage) {
    BareView b;
    GDwindow_info wi{};
    wi.offscreen = 1;
    wi.width = 4;
    wi.height = 3;
    b.view.window_info = &wi;
    b.view.flags = GD_VIEW_ACCEL_3D | GD_VIEW_OPAQUE_3D;
    b.view.accel = 1;
    b.view.clear = 1;
    b.view.back_col[2] = 1.0f;
    ASSERT_EQ(GDsw_view_clear(&b.view), 1);
    ASSERT_EQ(b.sw.fb_count, 12);
    EXPECT_EQ(b.sw.frame[5], 255u << 24);  // cleared to blue
    for (int i = 0; i < 12; ++i) {
        b.sw.frame[i] = static_cast<uint32_t>(i) << 8;
        b.sw.depth[i] = static_cast<uint32_t>(100 + i);
    }
    ASSERT_EQ(GDsw_view_accel(&b.view), 1);
    EXPECT_EQ(b.view.accel_valid, 1);
    for (int i = 0; i < 12; ++i) b.sw.frame[i] = b.sw.depth[i] = 0;
    ASSERT_EQ(GDsw_view_clear(&b.view), 1);
    EXPECT_EQ(b.sw.frame[7], 7u << 8);
    EXPECT_EQ(b.sw.depth[11], 111);
    // Invalidated: cleared from the background again.
    b.view.accel_valid = 0;
    ASSERT_EQ(GDsw_view_clear(&b.view), 1);
    EXPECT_EQ(b.sw.frame[7], 255u << 24);
    EXPECT_EQ(b.sw.depth[11], 0);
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
    std::vector<uint32_t> levels;
    for (int i = 0; i < 6; ++i) levels.push_back(t.z(i % 3, i / 3));
    EXPECT_EQ(levels, (std::vector<uint32_t>{65535, 32767, 0, 0, 65535, 16383}));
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
