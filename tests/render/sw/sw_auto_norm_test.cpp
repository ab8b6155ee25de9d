// A camera that fits its objects into its window when an object's input changes (auto_norm 1):
// at load, when the input is replaced and when the input's data change, in a real scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/render/sw/sw_scene_util.h"

namespace sw_auto_norm_test {

using sw_scene::Image;

// Where the drawn pixels lie: the bounding box of everything but the corner's colour.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int width() const { return x1 < x0 ? 0 : x1 - x0 + 1; }
    int cx() const { return (x0 + x1) / 2; }
};

Box drawn(const Image& im) {
    Box b;
    const sw_scene::Rgb back = im.rgb(0, 0);
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            if (im.rgb(x, y) != back) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

class AutoNorm : public sw_scene::SwSceneTest {};

constexpr int kW = 100, kH = 100;

// Two squares far from the origin, one small and one large; the object shows the small one.
const char* const kScene =
    "Field_Unif small { ndim = 2; dims = {2, 2}; nspace = 2; points = {40,40, 41,41}; };\n"
    "Field_Unif large { ndim = 2; dims = {2, 2}; nspace = 2; points = {-90,-30, -70,-10}; };\n"
    "GDM.DefaultObject o { input => <-.small; };\n"
    "GDM.DefaultObject top { objects => {<-.o}; };\n"
    "GDM.DefaultCamera cam { auto_norm = 1; objects => {<-.top}; };\n";

TEST_F(AutoNorm, ModeOneFitsAtLoadAndWhenTheInputChanges) {
    // Fitted at load: the square fills 0.8 of the window, in the middle.
    Image im = render(kScene, kW, kH, "cameras => {<-.cam};");
    Box b = drawn(im);
    EXPECT_NEAR(b.width(), 0.8 * kW, 3);
    EXPECT_NEAR(b.cx(), kW / 2, 2);
    // Another input: fitted again.
    ASSERT_TRUE(apply("o.input => <-.large;"));
    im = redraw();
    b = drawn(im);
    EXPECT_NEAR(b.width(), 0.8 * kW, 3);
    EXPECT_NEAR(b.cx(), kW / 2, 2);
    // The same input with new data: fitted again.
    ASSERT_TRUE(apply("large.points = {0,0, 2,2};"));
    im = redraw();
    b = drawn(im);
    EXPECT_NEAR(b.width(), 0.8 * kW, 3);
    EXPECT_NEAR(b.cx(), kW / 2, 2);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace sw_auto_norm_test
