// Whole views on the OpenGL renderer, headless: made through the object definitions, cleared,
// their picture handed to the view's output, resized, and a create that fails part way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file/image.h"
#include "tests/render/gl/gl_test_util.h"
#include "tests/render/sw/sw_scene_util.h"
#include "tests/support/test_support.h"

namespace {

using sw_scene::Image;
using sw_scene::Rgb;

class GlCoreView : public sw_scene::SwSceneTest {
  protected:
    void SetUp() override {
        sw_scene::SwSceneTest::SetUp();
        ASSERT_EQ(GDgl_register_funcs(), 1);
    }
    // A view on renderer 1 off screen at width x height with the values given.
    Image render_gl(const std::string& scene, int width, int height, const std::string& values) {
        return render_view(scene + "\nGDM.DefaultHandle gl_handle { width = " + std::to_string(width) +
                               "; height = " + std::to_string(height) +
                               "; };\nDefaultView gl_view { handle => <-.gl_handle; renderer = 1; " +
                               values + " };\n",
                           "gl_view");
    }
};

TEST_F(GlCoreView, ClearedViewIsHandedToItsOutput) {
    KT_REQUIRE_GL();
    kt_test::TempDir dir;
    const std::string file = dir.path() + "/gl_view.png";
    const Image im = render_gl("GDM.DefaultCamera cam;\nGDM.DefaultFileOutput out { filename = \"" +
                                   file + "\"; };\n",
                               24, 16, "cameras => {<-.cam}; back_col = {1, 0.5, 0}; output => <-.out;");
    ASSERT_NE(view_, nullptr);
    EXPECT_EQ(view_->renderer, 1);
    ASSERT_NE(GDgl_priv(view_->state), nullptr);
    ASSERT_EQ(im.width, 24);
    ASSERT_EQ(im.height, 16);
    EXPECT_EQ(im.count_not({255, 128, 0}), 0);
    int dims[2] = {0, 0};
    unsigned char* argb = nullptr;
    ASSERT_EQ(UTILread_image(dims, &argb, file.c_str(), 0), 1)
        << file << ::testing::PrintToString(reports());
    const Image written = sw_scene::from_argb(argb, dims[0], dims[1]);
    std::free(argb);
    EXPECT_EQ(written.width, 24);
    EXPECT_EQ(written.height, 16);
    EXPECT_EQ(written.count_not({255, 128, 0}), 0);
}

// A create that fails gives back the render state and stack it made; the same view made again
// works.
TEST_F(GlCoreView, CreateThatFailsReleasesWhatItMade) {
    KT_REQUIRE_GL();
    ASSERT_FALSE(render_gl("GDM.DefaultCamera cam;\n", 8, 8, "cameras => {<-.cam};").empty());
    GDview* v = view_;
    ASSERT_NE(v, nullptr);
    GDgl_view_delete(v);
    ASSERT_EQ(v->state, nullptr);
    // A window view without a window (no window back end either): refused.
    v->window_info->offscreen = 0;
    v->window_info->window = nullptr;
    EXPECT_EQ(GDgl_view_create(v), 0);
    EXPECT_EQ(v->state, nullptr);
    EXPECT_EQ(v->stack, nullptr);
    v->window_info->offscreen = 1;
    EXPECT_EQ(GDgl_view_create(v), 1);
    EXPECT_NE(GDgl_priv(v->state), nullptr);
}

// A view larger than its images can be held (24000 x 24000 pixels: their colours still fit the
// memory of any machine the tests run on, where a larger size is refused before the renderer
// sees it) or than the driver draws is refused before anything is allocated for it: one line
// naming the view and its size, however often the view is updated or made again; nothing is
// drawn. Given a size it can have, the same view draws again.
TEST_F(GlCoreView, HugeViewsAreRefusedWithOneLine) {
    KT_REQUIRE_GL();
    struct Case {
        const char* what;
        int width, height;
        const char* says;
        const char* names;  // the object the line names
    };
    const Case cases[] = {
        {"more pixels than its images hold", 24000, 24000,
         "Unable to allocate frame buffer or Z buffer of 24000 x 24000 pixels", "gl_view"},
        {"more pixels than any machine's memory holds", 2000000000, 2000000000,
         "off-screen size 2000000000 x 2000000000 of Root.Applications.gl_handle needs "
         "16000000000000000000 bytes",
         "gl_handle"},
        {"wider than the driver draws", 1000000, 2, "at 1000000 x 2 pixels: OpenGL draws at most",
         "gl_view"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image im = render_gl("GDM.DefaultCamera cam;\n", c.width, c.height,
                                   "cameras => {<-.cam}; back_col = {1, 0.5, 0};");
        ASSERT_NE(view_, nullptr);
        EXPECT_TRUE(im.empty());
        EXPECT_TRUE(redraw().empty());
        GDgl_view_delete(view_);
        EXPECT_EQ(GDgl_view_create(view_), 1);
        EXPECT_EQ(GDgl_view_resize(view_), 1);
        const std::vector<std::string> lines = reports();
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.names), std::string::npos) << lines[0];
        // A size it can have: drawn.
        ASSERT_TRUE(apply("gl_handle { width = 24; height = 16; };"));
        const Image again = redraw();
        ASSERT_EQ(again.width, 24);
        EXPECT_EQ(again.count_not({255, 128, 0}), 0);
        EXPECT_TRUE(reports().empty());
        kt_test::destroyInstances();
    }
}

}  // namespace
