// A view draws once per change of what it shows, and its output is written once per picture:
// the creation of a whole scene, a changed value and several changes made together each give
// one frame on the recording renderer and one hand-over of its buffers to the output. A camera
// that fits its objects into its window does so whether its objects or its view came first.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "src/gd/display/gd_modules.h"
#include "src/gd/scene/gd_render_ops.h"
#include "tests/gd/view_test_util.h"

namespace {

using view_test::ViewTest;

// Four points spanning (0..4, 0..2, 1), a camera that shows them and fits them whenever asked
// (auto_norm 3), a handle, a file output and a view, each a statement of its own as a V file
// has them.
struct SceneParts {
    std::string data, object, camera, handle, output, view;
};

SceneParts scene_parts(const std::string& png) {
    return {
        "Mesh quad { nnodes = 4; nspace = 3;\n"
        "   coordinates { values = {0,0,1, 4,0,1, 4,2,1, 0,2,1}; }; };\n",
        "GDM.DefaultObject surface { input => <-.quad; };\n",
        "GDM.DefaultCamera camera { auto_norm = 3; objects => {<-.surface}; };\n",
        "GDM.DefaultHandle screen { width = 64; height = 48; };\n",
        "GDM.DefaultFileOutput picture { filename = \"" + png + "\"; };\n",
        "DefaultView view { handle => <-.screen; renderer = 6; output => <-.picture; "
        "cameras => {<-.camera}; };\n"};
}

// Views with the output objects beside them.
class OutputViewTest : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        ASSERT_EQ(GDdisplay_register_funcs(), 1);
    }
    bool load_definitions() override {
        return ViewTest::load_definitions() &&
               kt_test::loadObjectDefinitions({"templ_gd_output.v"});
    }
};

class ViewDrawOnce : public OutputViewTest {
  protected:
    void SetUp() override {
        OutputViewTest::SetUp();
        GDrec_set_mode(GD_REC_COUNT);
    }
    void TearDown() override {
        GDrec_set_mode(GD_REC_LOG);
        OutputViewTest::TearDown();
    }
    // Frames drawn and pictures handed to the output since the last call.
    static std::pair<int64_t, int64_t> drawn() {
        const std::pair<int64_t, int64_t> n{GDrec_count("view_clear"),
                                            GDrec_count("view_get_buffers")};
        GDrec_clear_counts();
        return n;
    }
    bool make_scene() {
        const SceneParts p = scene_parts(png());
        return apply(p.data + p.object + p.camera + p.handle + p.output + p.view);
    }
    std::string png() const { return dir_ / "view.png"; }
    static bool exists(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
    }

    kt_test::TempDir dir_;
};

TEST_F(ViewDrawOnce, AWholeSceneIsDrawnAndWrittenOnce) {
    // The order of the examples: data, object, camera, handle, output, and the view last, as
    // one text.
    ASSERT_TRUE(make_scene());
    EXPECT_EQ(drawn(), (std::pair<int64_t, int64_t>{1, 1}));
    EXPECT_TRUE(exists(png()));
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// An off-screen view makes its surface once: the handle's "bound", which it says once made,
// keeps what the view made from it; a new size of the handle makes the surface again at that
// size.
TEST_F(ViewDrawOnce, AnOffScreenViewMakesItsSurfaceOnceUntilTheHandleChangesSize) {
    GDrec_clear_counts();
    ASSERT_TRUE(make_scene());
    EXPECT_EQ(GDrec_count("view_create"), 1);
    EXPECT_EQ(GDrec_count("view_delete"), 0);
    auto* view = GDlocal<GDview>(OMfind_str_subobj(OMinst_obj, "view", 0));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->state, nullptr);
    EXPECT_EQ(view->state->width, 64);

    ASSERT_TRUE(apply("screen.width = 80;"));
    EXPECT_EQ(GDrec_count("view_create"), 2);
    EXPECT_EQ(view->state->width, 80);
    EXPECT_EQ(view->state->height, 48);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

struct ChangeCase {
    const char* name;
    const char* text;  // applied to the drawn scene
    int64_t frames;
};

class ViewDrawOnceChanges : public ViewDrawOnce,
                            public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ViewDrawOnceChanges, EachChangeDrawsAsOftenAsItShouldAndWritesEachPicture) {
    ASSERT_TRUE(make_scene());
    drawn();
    ASSERT_TRUE(apply(GetParam().text));
    EXPECT_EQ(drawn(), (std::pair<int64_t, int64_t>{GetParam().frames, GetParam().frames}));
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewDrawOnceChanges,
    ::testing::Values(
        ChangeCase{"refresh", "view.refresh = 1;", 1},
        ChangeCase{"background", "view.back_col = {0.2, 0.3, 0.4};", 1},
        ChangeCase{"object_hidden", "surface.visible = 0;", 1},
        ChangeCase{"new_data", "quad.coordinates.values = {0,0,1, 8,0,1, 8,2,1, 0,2,1};", 1},
        // Several changes between one push and pop are one change of the picture.
        ChangeCase{"together",
                   "$push\nview.back_col = {0.5, 0.5, 0.5};\nsurface.visible = 0;\nview.refresh = "
                   "2;\ncamera.scale = 2;\n$pop\n",
                   1},
        ChangeCase{"mode_0_without_refresh", "view.mode = 0; surface.visible = 0;", 0}),
    [](const ::testing::TestParamInfo<ChangeCase>& i) { return std::string(i.param.name); });

// The fitted matrix of the surface after the parts of the scene were made in this order.
std::vector<float> fitted_matrix(const std::vector<std::string>& parts) {
    for (const std::string& p : parts)
        if (OMparse_buffer(OMinst_obj, p.c_str(), 0) != 1) return {};
    float m[16] = {};
    const OMobj_id xform = OMfind_str_subobj(OMinst_obj, "surface.Xform", 0);
    if (OMis_null_obj(xform) || GDxform_get_matrix(xform, m) != 1) return {};
    return std::vector<float>(m, m + 16);
}

struct OrderCase {
    const char* name;
    std::vector<std::string> (*parts)(const SceneParts&);
};

class NormalisationOrder : public OutputViewTest,
                           public ::testing::WithParamInterface<OrderCase> {};

TEST_P(NormalisationOrder, TheFitDoesNotDependOnTheOrderOfDeclarations) {
    kt_test::TempDir dir;
    const SceneParts p = scene_parts(dir / "order.png");
    const std::vector<float> m = fitted_matrix(GetParam().parts(p));
    ASSERT_EQ(m.size(), 16u);
    // Uniform: 1 / max(4, 2) x 2 wsize (10) x norm_scale (0.8) = 2 on the diagonal.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[5 * k], 2.0f, 1e-5) << "axis " << k;
    const OMobj_id xform = OMfind_str_subobj(OMinst_obj, "surface.Xform", 0);
    float t[3] = {}, c[3] = {};
    GDxform_get_xlate(xform, t);
    GDxform_get_center(xform, c);
    // Scaled about the middle of the data (2, 1, 1), which stays on the axis.
    const float middle[3] = {2, 1, 1};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(c[k], middle[k], 1e-4) << "centre " << k;
        EXPECT_NEAR(t[k], 0.0f, 1e-4) << "translation " << k;
    }
    float comp[16] = {};
    ASSERT_EQ(GDxform_get_comp_matrix(xform, comp), 1);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(middle[0] * comp[j] + middle[1] * comp[4 + j] + middle[2] * comp[8 + j] +
                        comp[12 + j],
                    0.0f, 1e-4)
            << "the middle, axis " << j;
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalisationOrder,
    ::testing::Values(
        // As every example has it: the camera gets its objects before the view exists.
        OrderCase{"camera_before_view",
                  [](const SceneParts& p) {
                      return std::vector<std::string>{p.data,   p.object, p.camera,
                                                      p.handle, p.output, p.view};
                  }},
        // The view first, the camera's objects given to it afterwards.
        OrderCase{"view_before_objects",
                  [](const SceneParts& p) {
                      return std::vector<std::string>{
                          p.data,
                          p.object,
                          "GDM.DefaultCamera camera { auto_norm = 3; };\n",
                          p.handle,
                          p.output,
                          p.view,
                          "camera.objects => {<-.surface};\n"};
                  }},
        // The view first without cameras; the camera, with its objects, given to it last.
        OrderCase{"camera_given_last",
                  [](const SceneParts& p) {
                      return std::vector<std::string>{
                          p.data,
                          p.object,
                          p.camera,
                          p.handle,
                          p.output,
                          "DefaultView view { handle => <-.screen; renderer = 6; "
                          "output => <-.picture; };\n",
                          "view.cameras => {<-.camera};\n"};
                  }}),
    [](const ::testing::TestParamInfo<OrderCase>& i) { return std::string(i.param.name); });

}  // namespace
