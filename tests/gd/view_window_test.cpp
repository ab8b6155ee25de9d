// A view's window information from its "handle": off-screen sizes, a window described by the
// window layer, and no information without a window; and the start-up: "-nohw" removed from
// the arguments, the default renderer, the old lighting.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/gd/window.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_window_info.h"
#include "src/render/rec/gd_recorder.h"
#include "tests/gd/view_test_util.h"

namespace {

using view_test::ViewTest;

// A window layer with one window, 300 by 200 at (5, 6), whose surface has the given depth.
int g_window_bits = 24;
bool g_window_alive = true;
int window_test_window = 0;

GDwindow_queries window_test_queries() {
    GDwindow_queries q{};
    q.is_window = [](void* w) { return w == &window_test_window && g_window_alive ? 1 : 0; };
    q.client_rect = [](void*, int* x, int* y, int* width, int* height) {
        *x = 5;
        *y = 6;
        *width = 300;
        *height = 200;
        return 1;
    };
    q.device_caps = [](void*, int* bits, int* px, int* py) {
        *bits = g_window_bits;
        *px = 96;
        *py = 72;
        return 1;
    };
    return q;
}

class ViewWindow : public ViewTest {
  protected:
    void TearDown() override {
        GDset_window_queries(nullptr);
        ViewTest::TearDown();
    }

    // A view on the recorder whose handle is the text given.
    GDview* view_with_handle(const std::string& handle) {
        EXPECT_TRUE(apply("group h { " + handle + " };"));
        EXPECT_TRUE(apply("DefaultView v { handle => <-.h; renderer = 6; };"));
        return record("v");
    }
};

TEST_F(ViewWindow, AnOffScreenHandleWithoutHeightKeepsTheDefaultHeight) {
    GDview* v = view_with_handle("int event = 1; ptr window; ptr hdc; int offScreen = 1; int width = 800;");
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->window_info, nullptr);
    EXPECT_EQ(v->window_info->offscreen, 1);
    EXPECT_EQ(v->window_info->width, 800);
    EXPECT_EQ(v->window_info->height, 512);
    EXPECT_EQ(v->window_info->bits_per_pixel, 24);
    EXPECT_EQ(v->window_info->bytes_per_pixel, 3);
    ASSERT_NE(v->state, nullptr);
    EXPECT_EQ(v->state->width, 800);
}

TEST_F(ViewWindow, AnOffScreenSizeThatIsNotPositiveIsReportedAndNotTaken) {
    GDview* v = view_with_handle(
        "int event = 1; ptr window; ptr hdc; int offScreen = 1; int width = -5; int height = 0;");
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->window_info, nullptr);
    EXPECT_NE(v->window_info->bad_size, 0);
    const std::vector<std::string> got = reports();
    ASSERT_GE(got.size(), 2u);
    EXPECT_NE(got[0].find("off-screen width -5 of Root.Applications.h is not positive"),
              std::string::npos)
        << got[0];
    // Each once, though the view's creation reads its window more than once.
    EXPECT_EQ(std::count(got.begin(), got.end(), got[0]), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), got[1]), 1);
}

// A size whose pixels this machine could never hold is refused before any renderer tries to
// allocate them (where it would run out of memory or be killed), with the size and the bytes;
// the view draws nothing meanwhile, and a large size that fits is taken.
TEST_F(ViewWindow, AnOffScreenSizeBeyondTheMachinesMemoryIsReportedAndNotTaken) {
    GDview* v = view_with_handle(
        "int event = 1; ptr window; ptr hdc; int offScreen = 1; int width = 2000000000;"
        " int height = 2000000000;");
    // 4 bytes of colour for each of 4e18 pixels.
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->window_info, nullptr);
    EXPECT_NE(v->window_info->bad_size, 0);
    const std::vector<std::string> got = reports();
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got[0].find("off-screen size 2000000000 x 2000000000 of Root.Applications.h needs "
                          "16000000000000000000 bytes, more than this machine's memory"),
              std::string::npos)
        << got[0];
    EXPECT_EQ(std::count(got.begin(), got.end(), got[0]), 1);

    OMset_int_val(OMfind_str_subobj(v->handle, "width", 0), 4000);
    OMset_int_val(OMfind_str_subobj(v->handle, "height", 0), 3000);
    GDview_fill_window_info(v, 1, nullptr, nullptr, 1);
    EXPECT_EQ(v->window_info->width, 4000);
    EXPECT_EQ(v->window_info->height, 3000);
    EXPECT_EQ(v->window_info->bad_size, 0);
}

// While the off-screen size is not positive the view draws (and writes) nothing, whatever asks
// it to; that is told once per cause, and again when a size goes bad anew.
TEST_F(ViewWindow, AViewOfASizeThatIsNotPositiveDrawsNothingAndSaysSoOnce) {
    ASSERT_TRUE(apply("GDM.DefaultCamera cam;"));
    GDview* v = view_with_handle(
        "int event = 1; ptr window; ptr hdc; int offScreen = 1; int width = 0; int height = 40;");
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(apply("v.cameras => {<-.cam};"));
    const std::string told =
        "GDview_fill_window_info: off-screen width 0 of Root.Applications.h is not positive; "
        "the view draws nothing until it is";
    EXPECT_EQ(reports(), std::vector<std::string>{told});
    for (int i = 1; i <= 3; ++i) {
        GDrec_clear(v);
        ASSERT_EQ(GDview_get_window_info(v), 1);
        ASSERT_TRUE(apply("v.refresh = " + std::to_string(i) + ";"));
        EXPECT_EQ(view_calls(v), std::vector<std::string>{}) << i;
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});

    ASSERT_TRUE(apply("h.width = 30;"));
    ASSERT_EQ(GDview_get_window_info(v), 1);
    GDrec_clear(v);
    ASSERT_TRUE(apply("v.refresh = 10;"));
    EXPECT_NE(view_calls(v), std::vector<std::string>{});
    EXPECT_EQ(v->window_info->width, 30);
    EXPECT_EQ(reports(), std::vector<std::string>{});

    ASSERT_TRUE(apply("h.height = -2;"));
    ASSERT_EQ(GDview_get_window_info(v), 1);
    EXPECT_EQ(reports(),
              std::vector<std::string>{
                  "GDview_fill_window_info: off-screen height -2 of "
                  "Root.Applications.h is not positive; the view draws nothing until it is"});
}

TEST_F(ViewWindow, WithoutAWindowAndNotOffScreenTheViewHasNoWindowInformation) {
    GDview* v = view_with_handle("int event = 1; ptr window; ptr hdc;");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->window_info, nullptr);
    EXPECT_EQ(v->ops.view_clear, nullptr);
    EXPECT_EQ(GDview_get_window_info(v), 0);
}

struct DepthCase {
    int bits;
    int expected_bits;
    int expected_bytes;
};

class ViewWindowDepth : public ViewWindow, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(ViewWindowDepth, AWindowOfTheWindowLayerGivesItsRectangleAndDepth) {
    g_window_bits = GetParam().bits;
    g_window_alive = true;
    const GDwindow_queries q = window_test_queries();
    GDset_window_queries(&q);
    GDview* v = view_with_handle("int event = 1; ptr window; ptr hdc;");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(OMset_name_ptr_val(obj("h"), OMstr_to_name("window"), &window_test_window, 0), 1);
    ASSERT_EQ(GDview_get_window_info(v), 1);
    GDwindow_info* w = v->window_info;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->offscreen, 0);
    EXPECT_EQ(w->window, &window_test_window);
    EXPECT_EQ(w->x, 5);
    EXPECT_EQ(w->y, 6);
    EXPECT_EQ(w->width, 300);
    EXPECT_EQ(w->height, 200);
    EXPECT_EQ(w->bits_per_pixel, GetParam().expected_bits);
    EXPECT_EQ(w->bytes_per_pixel, GetParam().expected_bytes);
    EXPECT_EQ(w->ppi_x, 96);
    EXPECT_EQ(w->ppi_y, 72);
    EXPECT_EQ(GDview_has_window(v), 1);
    g_window_alive = false;
    EXPECT_EQ(GDview_update_window_rect(v), 1);
    EXPECT_EQ(w->width, 0);
    EXPECT_EQ(w->height, 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, ViewWindowDepth,
                         ::testing::Values(DepthCase{8, 8, 1}, DepthCase{16, 24, 3},
                                           DepthCase{24, 24, 3}, DepthCase{32, 24, 3}));

struct ArgsCase {
    std::vector<std::string> in;
    std::vector<std::string> out;
    int hw;
};

class GDinitArgs : public ViewTest, public ::testing::WithParamInterface<ArgsCase> {
  protected:
    void TearDown() override {
        GDtest_set_hw_available(1);
        ViewTest::TearDown();
    }
};

TEST_P(GDinitArgs, EveryNohwIsRemovedAndClearsTheHardwareFlag) {
    std::vector<std::string> args = GetParam().in;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    GDtest_set_hw_available(1);
    ASSERT_EQ(GDinit(&argc, argv.data()), 1);
    std::vector<std::string> left;
    for (int i = 0; i < argc; ++i) left.push_back(argv[i]);
    EXPECT_EQ(left, GetParam().out);
    EXPECT_EQ(argv[argc], nullptr);
    EXPECT_EQ(GDhw_available(), GetParam().hw);
    EXPECT_NE(OMname_to_func("GDtrack_rotate"), nullptr);
    EXPECT_NE(OMname_to_func("GDfield_output_write"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GDinitArgs,
    ::testing::Values(ArgsCase{{"keltrova", "-nohw", "-nohw", "a.fld"}, {"keltrova", "a.fld"}, 0},
                      ArgsCase{{"keltrova", "-nohwx", "b"}, {"keltrova", "-nohwx", "b"}, 1},
                      ArgsCase{{"keltrova", "a", "-nohw"}, {"keltrova", "a"}, 0},
                      ArgsCase{{"-nohw"}, {"-nohw"}, 1}, ArgsCase{{"keltrova"}, {"keltrova"}, 1}));

struct ChoiceCase {
    const char* name;
    const char* env;  // XP_DEFAULT_RENDERER, or null
    bool opengl;      // OpenGL's functions are registered
    int hw;
    int expected;
    const char* problem = nullptr;  // the OpenGL probe's answer: null when a context can be made
};

int choice_test_gl_available(GDrender_view*) {
    return 1;
}

const char* g_choice_problem = nullptr;
const char* choice_test_gl_problem() {
    return g_choice_problem;
}

class RendererChoice : public ViewTest, public ::testing::WithParamInterface<ChoiceCase> {
  protected:
    // No OpenGL left from another case.
    void SetUp() override {
        OMclear_named_funcs();
        GDrenderer_test_forget(GD_RENDERER_GL);
        GDtest_forget_gl_probe();
        ViewTest::SetUp();
    }
    void TearDown() override {
        GDrenderer_test_forget(GD_RENDERER_GL);
        GDtest_forget_gl_probe();
        GDtest_set_hw_available(1);
        ViewTest::TearDown();
    }
};

TEST_P(RendererChoice, WritesTheRendererOfNewViewsIntoTheConfiguration) {
    const ChoiceCase& c = GetParam();
    if (c.env) env_.set("XP_DEFAULT_RENDERER", c.env);
    if (c.opengl) {
        GDrenderer gl = GDrenderer_named(GD_RENDERER_GL, "OpenGL");
        GD_RENDER_OP(gl, view_available, choice_test_gl_available);
        gl.services.context_problem = &choice_test_gl_problem;
        ASSERT_EQ(GDrenderer_register(gl), 1);
    }
    g_choice_problem = c.problem;
    GDtest_set_hw_available(c.hw);
    const size_t before = ERRcapture_peek().size();
    EXPECT_EQ(GDdefault_renderer(), c.expected);
    // Asked again (as the start-up does twice): the probe's answer is kept and told once.
    EXPECT_EQ(GDdefault_renderer(), c.expected);
    std::string told;
    const std::vector<ErrRecord> recs = ERRcapture_peek();
    for (size_t i = before; i < recs.size(); ++i)
        if (recs[i].routine == "<stderr>") told += recs[i].text;
    // Only a probe that was asked tells: not with software forced, nor without hardware drawing.
    if (c.problem && !c.env && c.hw)
        EXPECT_EQ(told, std::string("keltrova: OpenGL is not available (") + c.problem +
                            "); drawing with the software renderer\n");
    else
        EXPECT_EQ(told, "");
    ASSERT_EQ(GDchoose_default_renderer(), 1);
    int value = -1;
    OMget_int_val(OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.gd_default_renderer", 0), &value);
    EXPECT_EQ(value, c.expected);
    // OpenGL counts as active exactly when it became the default here.
    int active = -1;
    OMget_int_val(OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.gd_gl_active", 0), &active);
    EXPECT_EQ(active, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RendererChoice,
    ::testing::Values(ChoiceCase{"opengl", nullptr, true, 1, 1},
                      ChoiceCase{"no_opengl", nullptr, false, 1, 0},
                      ChoiceCase{"nohw", nullptr, true, 0, 0},
                      ChoiceCase{"forced_SW", "SW", true, 1, 0},
                      ChoiceCase{"forced_sw", "sw", true, 1, 0},
                      ChoiceCase{"no_context", nullptr, true, 1, 0, "no EGL display"},
                      ChoiceCase{"no_context_forced_sw", "SW", true, 1, 0, "no EGL display"},
                      ChoiceCase{"no_context_nohw", nullptr, true, 0, 0, "no EGL display"},
                      ChoiceCase{"other_text", "Sw", true, 1, 1}),
    [](const ::testing::TestParamInfo<ChoiceCase>& i) { return std::string(i.param.name); });

// The choice asks no context of OpenGL: its first view makes one. When that fails, one line
// says why (once, however many views try), and from then on new views take the software
// renderer and OpenGL no longer counts as active; a context that is made changes nothing.
class ContextOutcome : public RendererChoice {};

TEST_F(ContextOutcome, AFirstContextThatFailsTurnsNewViewsToSoftwareWithOneLine) {
    GDrenderer gl = GDrenderer_named(GD_RENDERER_GL, "OpenGL");
    GD_RENDER_OP(gl, view_available, choice_test_gl_available);
    gl.services.context_problem = &choice_test_gl_problem;
    ASSERT_EQ(GDrenderer_register(gl), 1);
    g_choice_problem = nullptr;
    auto config = [](const char* name) {
        int v = -1;
        OMget_int_val(OMfind_str_subobj(OMtempl_obj, name, 0), &v);
        return v;
    };
    ASSERT_EQ(GDchoose_default_renderer(), 1);
    EXPECT_EQ(config("Keltrova.CONFIG.gd_default_renderer"), GD_RENDERER_GL);
    EXPECT_EQ(config("Keltrova.CONFIG.gd_gl_active"), 1);
    const size_t before = ERRcapture_peek().size();
    GDgl_context_outcome(nullptr);
    EXPECT_EQ(GDdefault_renderer(), GD_RENDERER_GL);
    EXPECT_EQ(config("Keltrova.CONFIG.gd_gl_active"), 1);
    for (int view = 0; view < 3; ++view) GDgl_context_outcome("no EGL device");
    std::string told;
    const std::vector<ErrRecord> recs = ERRcapture_peek();
    for (size_t i = before; i < recs.size(); ++i)
        if (recs[i].routine == "<stderr>") told += recs[i].text;
    EXPECT_EQ(told,
              "keltrova: OpenGL is not available (no EGL device); drawing with the software "
              "renderer\n");
    EXPECT_EQ(GDdefault_renderer(), GD_RENDERER_SW);
    EXPECT_EQ(config("Keltrova.CONFIG.gd_default_renderer"), GD_RENDERER_SW);
    EXPECT_EQ(config("Keltrova.CONFIG.gd_gl_active"), 0);
    // The choice made again (another start-up stage) keeps to what the failure showed.
    ASSERT_EQ(GDchoose_default_renderer(), 1);
    EXPECT_EQ(config("Keltrova.CONFIG.gd_default_renderer"), GD_RENDERER_SW);
    EXPECT_EQ(config("Keltrova.CONFIG.gd_gl_active"), 0);
}

TEST_F(ViewTest, OldLightsMakeTheDefaultLightTransformTheIdentity) {
    const OMobj_id mat = OMfind_str_subobj(OMtempl_obj, "GDM.Mlights.LightXform.mat", 0);
    ASSERT_FALSE(OMis_null_obj(mat));
    EXPECT_EQ(GDset_old_lights(), 0);
    env_.set("XP_OLD_LIGHTS", "");
    EXPECT_EQ(GDset_old_lights(), 1);
    int n = 0;
    float* m = nullptr;
    const OMobj_id xform = OMfind_str_subobj(OMtempl_obj, "GDM.Mlights.LightXform", 0);
    ASSERT_NE(GDget_float_array(xform, "mat", &n, &m), 0);
    ASSERT_EQ(n, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    ARRfree_f(m);
}

}  // namespace
