// A transparent surface blends into each pixel it covers exactly once per layer: triangles that
// share an edge neither leave a pixel along it unblended nor blend it twice, and slivers do not
// turn over onto their neighbours, whether the triangles are drawn as they come or collected and
// sorted by depth first. The surfaces are drawn in one unlit colour, half transparent over
// black, so that each pixel's colour tells how many layers blended into it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "tests/render/sw/sw_scene_util.h"

namespace sw_glass_cover_test {

using sw_scene::Image;
using sw_scene::Rgb;

// An n x n sheet over -3..3 with its points moved by up to 0.3 of a cell in x and y, gently
// curved in z and tilted towards the viewer; none of its triangles folds over another.
std::string irregular_sheet(int n) {
    std::string coords;
    const double cell = 6.0 / (n - 1);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double jx = 0.3 * cell * std::sin(12.9898 * i + 78.233 * j);
            const double jy = 0.3 * cell * std::sin(39.346 * i + 11.135 * j);
            const double x = -3 + cell * i + (i > 0 && i < n - 1 ? jx : 0);
            const double y = -3 + cell * j + (j > 0 && j < n - 1 ? jy : 0);
            const double z = 0.3 * std::sin(1.3 * x) * std::cos(1.1 * y);
            coords += (coords.empty() ? "" : ", ") + std::to_string(x) + "," + std::to_string(y) +
                      "," + std::to_string(z);
        }
    return "Field_Struct sheet { ndim = 2; dims = {" + std::to_string(n) + ", " +
           std::to_string(n) + "}; nspace = 3; coordinates { values = {" + coords +
           "}; }; ncell_sets = 1; };\n";
}

class SwGlassCover : public sw_scene::SwSceneTest {};

TEST_F(SwGlassCover, EveryPixelOfATransparentSheetIsBlendedOnce) {
    constexpr int kSize = 256;
    for (const int depth_sort : {0, 1, 2}) {
        SCOPED_TRACE("depth sort " + std::to_string(depth_sort));
        const Image im = render(
            irregular_sheet(24) +
                "GDM.DefaultModes m { mode = {0, 0, 2, 0, 0}; };\n"
                "GDM.DefaultProps p { color = {1, 0.6, 0.2}; transparency = 0.5; };\n"
                "GDM.DefaultObject o { input => <-.sheet; modes => <-.m; props => <-.p; "
                "Xform { mat = {0.9,0,0,0, 0,0.55,-0.7,0, 0,0.7,0.55,0, 0,0,0,1}; }; };\n"
                "GDM.DefaultCamera cam { objects => {<-.o}; depth_sort = " +
                std::to_string(depth_sort) + "; };\n",
            kSize, kSize, "cameras => {<-.cam}; back_col = {0, 0, 0};");
        ASSERT_FALSE(im.empty());
        std::map<Rgb, int> colours;
        std::map<Rgb, std::pair<int, int>> first;
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
                first.emplace(im.rgb(x, y), std::pair{x, y});
                ++colours[im.rgb(x, y)];
            }
        // Half of (256, 153, 51) over black, each channel truncated.
        const Rgb once{127, 76, 25};
        EXPECT_GT(colours[once], kSize * kSize / 8);
        for (const auto& [c, count] : colours)
            EXPECT_TRUE(c == once || c == (Rgb{0, 0, 0}))
                << count << " pixels of " << c[0] << " " << c[1] << " " << c[2] << ", the first at "
                << first[c].first << "," << first[c].second;
        kt_test::destroyInstances();
    }
}

// A sphere of nu x nv points on its meridians and parallels, radius 2.5: each cell is a flat
// trapezoid, so the surface is convex and shows at most two layers (its near side and its far
// side) over any pixel. The cells narrow to slivers towards the poles. With `uv` its points carry
// texture coordinates, u round the meridians and v from pole to pole, both 0..1.
std::string sphere(int nu, int nv, bool uv = false) {
    std::string coords, uvs;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            const double theta = M_PI * j / (nv - 1), phi = 2 * M_PI * i / (nu - 1);
            coords += (coords.empty() ? "" : ", ") +
                      std::to_string(2.5 * std::sin(theta) * std::cos(phi)) + "," +
                      std::to_string(2.5 * std::sin(theta) * std::sin(phi)) + "," +
                      std::to_string(2.5 * std::cos(theta));
            uvs += (uvs.empty() ? "" : ", ") + std::to_string(double(i) / (nu - 1)) + "," +
                   std::to_string(double(j) / (nv - 1));
        }
    return "Field_Struct ball { ndim = 2; dims = {" + std::to_string(nu) + ", " +
           std::to_string(nv) + "}; nspace = 3; coordinates { values = {" + coords + "}; }; " +
           (uv ? "nnode_data = 1; node_data[0] { veclen = 2; id = 670; values = {" + uvs +
                     "}; }; "
               : "") +
           "ncell_sets = 1; };\n";
}

// Where a sliver's near corners, held to whole pixels, passed each other, the sliver turned over
// and it and both its neighbours covered the pixels between them: those pixels showed a third
// layer, bright dots scattered over the glass. Every pixel of the transparent sphere shows its two
// layers, whether the triangles are drawn as they come or collected and sorted.
TEST_F(SwGlassCover, AClosedTransparentSurfaceOfSliversShowsTwoLayersEverywhere) {
    constexpr int kSize = 128;
    for (const int depth_sort : {0, 1, 2}) {
        SCOPED_TRACE("depth sort " + std::to_string(depth_sort));
        const Image im = render(
            sphere(80, 40) +
                "GDM.DefaultModes m { mode = {0, 0, 2, 0, 0}; };\n"
                "GDM.DefaultProps p { color = {1, 0.6, 0.2}; transparency = 0.5; };\n"
                "GDM.DefaultObject o { input => <-.ball; modes => <-.m; props => <-.p; "
                "Xform { mat = {0.9,0,0,0, 0,0.55,-0.7,0, 0,0.7,0.55,0, 0,0,0,1}; }; };\n"
                "GDM.DefaultCamera cam { objects => {<-.o}; depth_sort = " +
                std::to_string(depth_sort) + "; };\n",
            kSize, kSize, "cameras => {<-.cam}; back_col = {0, 0, 0};");
        ASSERT_FALSE(im.empty());
        // Half of (256, 153, 51) over black, then over that again, each channel truncated.
        const Rgb twice{191, 114, 38};
        int two_layers = 0, outliers = 0, fx = -1, fy = -1;
        Rgb first{};
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
                const Rgb c = im.rgb(x, y);
                if (c == twice) {
                    ++two_layers;
                } else if (c != (Rgb{0, 0, 0}) && outliers++ == 0) {
                    fx = x, fy = y, first = c;
                }
            }
        EXPECT_GT(two_layers, kSize * kSize / 8);
        EXPECT_EQ(outliers, 0) << "the first at " << fx << "," << fy << ": " << first[0] << " "
                               << first[1] << " " << first[2];
        kt_test::destroyInstances();
    }
}

// The same sphere textured, its triangles drawn as they come: the texture coordinates follow the
// corners where they fall as the colours do, so a textured glass of slivers shows two layers
// everywhere too, each taking its texel. The texture is a white and a yellow texel side by side
// (modulating the colour), so the sphere shows a white and a yellow half; both cameras, as the
// perspective one divides the coordinates at every pixel.
TEST_F(SwGlassCover, ATexturedTransparentSurfaceOfSliversShowsTwoLayersEverywhere) {
    constexpr int kSize = 128;
    for (const int perspective : {0, 1}) {
        SCOPED_TRACE("perspective " + std::to_string(perspective));
        const Image im = render(
            sphere(80, 40, true) +
                "GDM.DefaultTexture T { dims = {2, 1}; data = {255,255,255, 255,255,0}; };\n"
                "GDM.DefaultModes m { mode = {0, 0, 2, 0, 0}; };\n"
                "GDM.DefaultProps p { color = {1, 0.6, 0.2}; transparency = 0.5; };\n"
                "GDM.DefaultObject o { input => <-.ball; modes => <-.m; props => <-.p; "
                "texture => <-.T; "
                "Xform { mat = {0.9,0,0,0, 0,0.55,-0.7,0, 0,0.7,0.55,0, 0,0,0,1}; }; };\n"
                "GDM.DefaultCamera cam { objects => {<-.o}; perspec = " +
                std::to_string(perspective) + "; };\n",
            kSize, kSize, "cameras => {<-.cam}; back_col = {0, 0, 0};");
        ASSERT_FALSE(im.empty());
        // Half of (255, 153, 51) or of the yellow texel's (255, 153, 0) over black, then half of
        // either over that, each channel truncated: blue tells the two layers' texels apart
        // (white over white 38, yellow over white 25, white over yellow 12, yellow over yellow
        // 0). One layer (127, 76, ...) or three (223, 133, ...) are faults.
        std::map<int, int> layers;  // blue value -> pixels
        int outliers = 0, fx = -1, fy = -1;
        Rgb first{};
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
                const Rgb c = im.rgb(x, y);
                if (c[0] == 191 && c[1] == 114 && (c[2] == 38 || c[2] == 25 || c[2] == 12 ||
                                                   c[2] == 0)) {
                    ++layers[c[2]];
                } else if (c != (Rgb{0, 0, 0}) && outliers++ == 0) {
                    fx = x, fy = y, first = c;
                }
            }
        int two_layers = 0;
        for (const auto& [blue, count] : layers) two_layers += count;
        EXPECT_GT(two_layers, kSize * kSize / 8);
        // Both halves show, in front and behind.
        EXPECT_GT(layers[38], 0);
        EXPECT_GT(layers[0], 0);
        EXPECT_EQ(outliers, 0) << "the first at " << fx << "," << fy << ": " << first[0] << " "
                               << first[1] << " " << first[2];
        kt_test::destroyInstances();
    }
}

// A transparent surface laid on an opaque one of the same corners blends into every pixel of
// it, not only where the two happen to cover a pixel from the same triangle: a curved sheet
// (each triangle in its own plane) in red, the same sheet in half transparent blue over it. Away
// from its outline, where either may reach a pixel the other does not, every pixel is purple.
TEST_F(SwGlassCover, ATransparentSurfaceOnAnOpaqueTwinShowsEverywhere) {
    std::string coords;
    constexpr int kN = 12;
    for (int j = 0; j < kN; ++j)
        for (int i = 0; i < kN; ++i) {
            const double x = -2 + 4.0 * i / (kN - 1), y = -2 + 4.0 * j / (kN - 1);
            coords += (coords.empty() ? "" : ", ") + std::to_string(x) + "," + std::to_string(y) +
                      "," + std::to_string(0.075 * x * y);
        }
    const Image im = render(
        "Field_Struct sheet { ndim = 2; dims = {12, 12}; nspace = 3; coordinates { values = {" +
            coords +
            "}; }; ncell_sets = 1; };\n"
            "GDM.DefaultModes m { mode = {0, 0, 2, 0, 0}; };\n"
            "GDM.DefaultProps red { color = {1, 0, 0}; };\n"
            "GDM.DefaultProps glass { color = {0, 0, 1}; transparency = 0.5; };\n"
            "GDM.DefaultObject opaque { input => <-.sheet; modes => <-.m; props => <-.red; };\n"
            "GDM.DefaultObject pane { input => <-.sheet; modes => <-.m; props => <-.glass; };\n"
            "GDM.DefaultObject o { objects => {<-.opaque, <-.pane}; "
            "Xform { mat = {0.9,0,0,0, 0,0.55,-0.7,0, 0,0.7,0.55,0, 0,0,0,1}; }; };\n"
            "GDM.DefaultCamera cam { objects => {<-.o}; perspec = 1; };\n",
        200, 200, "cameras => {<-.cam}; back_col = {0, 0, 0};");
    ASSERT_FALSE(im.empty());
    const Rgb black{0, 0, 0}, purple{127, 0, 127};
    int inside = 0, hidden = 0, fx = -1, fy = -1;
    for (int y = 1; y + 1 < im.height; ++y)
        for (int x = 1; x + 1 < im.width; ++x) {
            bool interior = true;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) interior = interior && im.rgb(x + i, y + j) != black;
            if (!interior) continue;
            ++inside;
            if (im.rgb(x, y) != purple && hidden++ == 0) fx = x, fy = y;
        }
    EXPECT_GT(inside, 2000);
    EXPECT_EQ(hidden, 0) << "the first at " << fx << "," << fy;
}

}  // namespace sw_glass_cover_test
