// The slices of a volume as tiles under a 2D camera: the OpenGL renderer lays them out as the
// software renderer does, for each tiling order, with a border and in the square layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gl/gl_context.h"
#include "src/render/gl/gl_internal.h"
#include "tests/render/sw/sw_scene_util.h"

namespace gl_tiled_volume_test {

using sw_scene::Image;

constexpr int kW = 160, kH = 120;

// A 16 x 12 x 5 volume whose value rises along x and by a step per slice, so that every tile
// and its place show in the colours.
std::string volume() {
    std::string values;
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 16; ++i)
                values += (values.empty() ? "" : ",") + std::to_string(k * 20 + i);
    return "Field_Unif vol { ndim = 3; dims = {16, 12, 5}; nspace = 3; points = {0,0,0, 15,11,4}; "
           "ncell_sets = 1; nnode_data = 1; node_data[0] { veclen = 1; values = {" +
           values + "}; }; };\nDMAP.DefaultDatamap ramp { dataMin = 0; dataMax = 100; };\n";
}

class TiledVolume : public sw_scene::SwSceneTest {
  protected:
    void SetUp() override {
        sw_scene::SwSceneTest::SetUp();
        ASSERT_EQ(GDgl_register_funcs(), 1);
    }
    Image draw(const std::string& side, const std::string& tiling, int renderer) {
        const std::string view = side + "_view";
        return render_view("group " + side + " {\n" + volume() +
                               "Render_UnifVol tv { VolIn => <-.vol; " + tiling +
                               " };\nGDM.DefaultObject o { input => <-.tv; dmap => <-.ramp; };\n"
                               "GDM.DefaultCamera cam { type = 1; auto_norm = 3; "
                               "objects => {<-.o}; };\n};\nGDM.DefaultHandle " +
                               side + "_handle { width = " + std::to_string(kW) +
                               "; height = " + std::to_string(kH) + "; };\nDefaultView " + view +
                               " { handle => <-." + side + "_handle; renderer = " +
                               std::to_string(renderer) + "; cameras => {<-." + side +
                               ".cam}; back_col = {0, 0, 0}; };\n",
                           view.c_str());
    }
};

// Pixels whose colours differ by more than a few levels, in per cent of the picture.
double differ(const Image& a, const Image& b) {
    if (a.empty() || a.width != b.width || a.height != b.height) return 100;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(a.at(x, y)[c] - b.at(x, y)[c]) > 24) {
                    ++n;
                    break;
                }
    return 100.0 * n / (a.width * a.height);
}

TEST_F(TiledVolume, OpenGlLaysTheTilesOutAsTheSoftwareRendererDoes) {
    if (!KTgl_offscreen_available())
        GTEST_SKIP() << "no OpenGL context can be made here: " << KTgl_last_error();
    const std::vector<std::string> tilings{
        "width = 3; height = 2;",
        "width = 3; height = 2; orientation = 1;",
        "width = 3; height = 2; orientation = 2; start = 1;",
        "width = 3; height = 2; orientation = 3;",
        "width = 2; height = 2; border_width = 2;",
        "width = 3; height = 1; mode = 1;",
    };
    int i = 0;
    for (const std::string& t : tilings) {
        SCOPED_TRACE(t);
        const std::string n = std::to_string(i++);
        const Image sw = draw("sw" + n, t, 0);
        const Image gl = draw("gl" + n, t, 1);
        ASSERT_FALSE(sw.empty());
        ASSERT_FALSE(gl.empty());
        // The tiles fill much of the picture, on both.
        EXPECT_GT(sw.count_not(sw.rgb(0, 0)), kW * kH / 6);
        EXPECT_GT(gl.count_not(gl.rgb(0, 0)), kW * kH / 6);
        // Tile edges may fall a pixel apart.
        EXPECT_LT(differ(sw, gl), 6.0);
        if (std::getenv("KT_KEEP_PICTURES")) {
            sw_scene::matches_reference(gl, "render/gl/tiled" + n + "_gl.png", 0);
            sw_scene::matches_reference(sw, "render/gl/tiled" + n + "_sw.png", 0);
        }
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace gl_tiled_volume_test
