// Spheres: disc rows, edges of the view, depth ties and bulge, flat, ambient and diffuse
// colour, transparency.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/render/sw/sw_test_util.h"
#include "src/render/sw/sw_raster.h"

namespace {

using Pixels = std::vector<std::pair<int, int>>;

// Draws one sphere of radius r pixels and depth step s centred on pixel corner (cx, cy) of a
// 16 x 16 view at normalised depth z.
void sphere(SwTestState& ts, int cx, int cy, int r, int s = 0, float z = 0.0f,
            const float* colour = nullptr) {
    const float h[4] = {static_cast<float>(2 * cx - ts.width) / ts.width,
                        static_cast<float>(ts.height - 2 * cy) / ts.height, z, 1.0f};
    GDswSphereSize size{r, s};
    GDsw_draw_spheres(&ts.state, 1, h, &size, colour);
}

// Half-widths of the rows of a radius-3 disc, by row offset 0..3.
constexpr int kHalf3[4] = {3, 3, 2, 1};

Pixels disc3(int cx, int cy, int W, int H) {
    Pixels out;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int dy = std::abs(y - cy), dx = std::abs(x - cx);
            if (dy <= 3 && dx <= kHalf3[dy]) out.emplace_back(x, y);
        }
    return out;
}

TEST(SwSphere, DiscRowsAndViewEdges) {
    struct Case {
        int cx, cy;
        size_t count;
    };
    const Case cases[] = {
        {8, 8, 37},   // whole disc: rows of 3, 5, 7, 7, 7, 5, 3
        {16, 8, 15},  // centre on the right boundary: the left half
        {8, 16, 15},  // centre on the bottom boundary: the rows above, not row 16
        {0, 8, 22},   // crossing the left edge: column 0 and the right half
        {8, 1, 29},   // crossing the top edge
    };
    for (const Case& c : cases) {
        SwTestState ts(16, 16);
        ts.state.modes[2] = 2;
        sphere(ts, c.cx, c.cy, 3);
        EXPECT_EQ(ts.lit(), disc3(c.cx, c.cy, 16, 16)) << c.cx << "," << c.cy;
        EXPECT_EQ(ts.lit().size(), c.count) << c.cx << "," << c.cy;
    }
}

TEST(SwSphere, RadiusZeroDrawsTheCentreOnly) {
    SwTestState ts(16, 16);
    ts.state.modes[2] = 2;
    sphere(ts, 5, 7, 0);
    EXPECT_EQ(ts.lit(), (Pixels{{5, 7}}));
    SwTestState none(16, 16);
    sphere(none, 5, 7, -1);
    EXPECT_TRUE(none.lit().empty());
}

TEST(SwSphere, DepthBulgesTiesPassAndClamps) {
    SwTestState ts(16, 16);
    ts.state.modes[2] = 2;
    const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
    sphere(ts, 8, 8, 3, 10, 0.0f, red);
    // Depth 32767 at the rim, 3 steps of 10 nearer at the centre.
    EXPECT_EQ(ts.z(8, 8), 32767 + 30);
    EXPECT_EQ(ts.z(11, 8), 32767 + 10);  // the rim pixel of the middle row sits one step out
    sphere(ts, 8, 8, 3, 10, 0.0f, green);
    EXPECT_EQ(ts.pixel(8, 8), GDsw_pack(0, 255, 0));
    EXPECT_EQ(ts.pixel(11, 8), GDsw_pack(0, 255, 0));

    // A bulge past the top of the depth range holds there instead of wrapping to far.
    SwTestState near(16, 16);
    near.state.modes[2] = 2;
    near.fill_level(65535);
    sphere(near, 8, 8, 3, 1000, 1.0f, red);
    EXPECT_EQ(near.pixel(8, 8), GDsw_pack(255, 0, 0));
    EXPECT_EQ(near.z(8, 8), 65535);
}

TEST(SwSphere, FlatAmbientAndDiffuseColour) {
    // Surface mode 2: the plain colour everywhere.
    SwTestState flat(16, 16);
    flat.state.modes[2] = 2;
    sphere(flat, 8, 8, 3);
    for (auto [x, y] : flat.lit()) EXPECT_EQ(flat.pixel(x, y), GDsw_pack(255, 255, 255));

    // Lit without lights: ambient only, trunc(255 x 0.3).
    SwTestState amb(16, 16);
    sphere(amb, 8, 8, 3);
    for (auto [x, y] : amb.lit()) EXPECT_EQ(amb.pixel(x, y), GDsw_pack(76, 76, 76));

    // One white light along the view axis: the centre faces it fully.
    SwTestState lit(16, 16);
    for (int k = 0; k < 3; ++k) lit.sw.camera.rotation[k][k] = 1.0f;
    GDstate_light& l = lit.state.lights[0];
    l.on = 1;
    l.type = 0;
    l.color[0] = l.color[1] = l.color[2] = 1.0f;
    l.direction[2] = 1.0f;
    lit.sw.dir_lights[0] = &l;
    lit.sw.ndir_lights = 1;
    sphere(lit, 8, 8, 3);
    EXPECT_EQ(lit.pixel(8, 8), GDsw_pack(254, 254, 254));
    EXPECT_LT(SwTestState::red(lit.pixel(11, 8)), 254);  // the rim turns away
}

TEST(SwSphere, TransparentSphereKeepsDepth) {
    SwTestState ts(16, 16);
    ts.state.modes[2] = 2;
    ts.state.transparent = 1;
    ts.state.transparency = 0.5f;
    const float red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
    sphere(ts, 8, 8, 3, 0, 0.5f, red);
    EXPECT_EQ(ts.z(8, 8), 0);
    EXPECT_EQ(ts.pixel(8, 8), GDsw_pack(127, 0, 0));
    ts.state.transparent = 0;
    sphere(ts, 8, 8, 3, 0, 0.0f, blue);  // behind the transparent one, still drawn
    EXPECT_EQ(ts.pixel(8, 8), GDsw_pack(0, 0, 255));
}

TEST(SwSphere, ClippedCentresAreNotDrawn) {
    SwTestState ts(16, 16);
    ts.state.modes[2] = 2;
    const float h[8] = {0, 0, 0, 1, 0.5f, 0.5f, 0, 1};
    const GDswSphereSize sizes[2] = {{1, 0}, {1, 0}};
    uint32_t masks[6] = {0, 0, 0, 2u, 0, 0};  // the second centre lies beyond y = w
    GDsw_clip_spheres(&ts.state, 2, h, sizes, nullptr, masks, 6);
    EXPECT_NE(ts.pixel(8, 8), 0u);
    EXPECT_EQ(ts.pixel(12, 4), 0u);
}

}  // namespace
