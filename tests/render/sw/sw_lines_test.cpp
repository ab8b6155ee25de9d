// Lines and points: pixel sets of thin, wide and dashed segments, colour and depth along a
// segment, and the buffer bounds.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/render/sw/sw_test_util.h"
#include "src/render/sw/sw_raster.h"

namespace {

using Pixels = std::vector<std::pair<int, int>>;

void line(SwTestState& ts, GDswPoint a, GDswPoint b) {
    const int32_t white[3] = {255, 255, 255};
    GDsw_zline(&ts.state, &a, &b, white, white);
}

// Clip-space vertices that project exactly onto pixel corners (x, y) of a W x H view whose
// sides are powers of two.
std::vector<float> clip_of(const std::vector<std::pair<int, int>>& pts, int W, int H) {
    std::vector<float> h;
    for (auto [x, y] : pts) {
        h.push_back(static_cast<float>(2 * x - W) / W);
        h.push_back(static_cast<float>(H - 2 * y) / H);
        h.push_back(0.0f);
        h.push_back(1.0f);
    }
    return h;
}

TEST(SwLines, ThinPixelSets) {
    struct Case {
        GDswPoint a, b;
        Pixels want;
    };
    const Case cases[] = {
        {{0, 0, 10}, {4, 2, 10}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {{4, 2, 10}, {0, 0, 10}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        // Horizontal at y = 5 lands in row 4; vertical at x = 3 in column 2.
        {{1, 5, 10}, {4, 5, 10}, {{1, 4}, {2, 4}, {3, 4}}},
        {{3, 1, 10}, {3, 3, 10}, {{2, 1}, {2, 2}}},
        // At the top or left edge they draw nothing.
        {{1, 0, 10}, {5, 0, 10}, {}},
        {{0, 1, 10}, {0, 5, 10}, {}},
        // Falling to the left: the minor step goes the negative way from the start.
        {{4, 0, 10}, {0, 2, 10}, {{0, 1}, {1, 1}, {2, 0}, {3, 0}}},
        // Diagonals are y-major.
        {{0, 0, 10}, {3, 3, 10}, {{0, 0}, {1, 1}, {2, 2}}},
        {{2, 2, 10}, {2, 2, 10}, {}},
    };
    for (const Case& c : cases) {
        SwTestState ts(8, 8);
        line(ts, c.a, c.b);
        Pixels want = c.want;
        std::sort(want.begin(), want.end(),
                  [](auto p, auto q) { return p.second != q.second ? p.second < q.second : p.first < q.first; });
        EXPECT_EQ(ts.lit(), want) << c.a.x << "," << c.a.y << " - " << c.b.x << "," << c.b.y;
    }
}

TEST(SwLines, ColourAndDepthAlongTheSegment) {
    SwTestState ts(8, 8);
    GDswPoint a{0, 1, 100}, b{4, 1, 500};
    const int32_t ca[3] = {0, 0, 0}, cb[3] = {255, 0, 0};
    GDsw_zline(&ts.state, &a, &b, ca, cb);
    const int red[4] = {0, 63, 127, 191};
    const int depth[4] = {100, 200, 300, 400};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(SwTestState::red(ts.pixel(x, 0)), red[x]) << x;
        EXPECT_EQ(ts.z(x, 0), depth[x]) << x;
    }
    // Nearer than 65535 at the end: held at the top of the range.
    SwTestState near(8, 8);
    near.fill_level(65534);
    line(near, {0, 1, 65534}, {4, 1, 70000});
    EXPECT_EQ(near.z(3, 0), 65535);
    EXPECT_NE(near.pixel(3, 0), 0u);
}

TEST(SwLines, WideLinesAreOddPixelsThick) {
    struct Case {
        int width;
        int rows;
    };
    const Case cases[] = {{2, 3}, {3, 3}, {4, 5}, {5, 5}};
    for (const Case& c : cases) {
        SwTestState ts(16, 16);
        ts.state.line_width = c.width;
        const int32_t white[3] = {255, 255, 255};
        GDswPoint a{2, 8, 10}, b{10, 8, 10};
        GDsw_zline_wide(&ts.state, &a, &b, white, white);
        EXPECT_EQ(ts.lit().size(), static_cast<size_t>(8 * c.rows)) << c.width;
        EXPECT_NE(ts.pixel(2, 7 - c.rows / 2), 0u) << c.width;
        EXPECT_NE(ts.pixel(9, 7 + c.rows / 2), 0u) << c.width;
    }
}

TEST(SwLines, WideLinesStayInsideTheView) {
    // Vertical lines whose side columns reach past the left or right edge, and horizontal ones
    // past the top or bottom: only pixels of the view are written (exact-size buffers catch
    // anything else), and row-neighbouring pixels stay untouched.
    struct Case {
        GDswPoint a, b;
        size_t pixels;
    };
    const Case cases[] = {
        {{1, 0, 10}, {1, 4, 10}, 8},   // centre column 0, side -1 dropped
        {{0, 0, 10}, {0, 4, 10}, 4},   // centre column -1 dropped, side 0 drawn
        {{8, 0, 10}, {8, 4, 10}, 8},   // centre column 7, side 8 dropped
        {{0, 1, 10}, {4, 1, 10}, 8},   // centre row 0, side -1 dropped
        {{0, 8, 10}, {4, 8, 10}, 8},   // centre row 7, side 8 dropped
    };
    for (const Case& c : cases) {
        SwTestState ts(8, 8);
        ts.state.line_width = 3;
        const int32_t white[3] = {255, 255, 255};
        GDsw_zline_wide(&ts.state, &c.a, &c.b, white, white);
        EXPECT_EQ(ts.lit().size(), c.pixels) << c.a.x << "," << c.a.y;
    }
}

TEST(SwLines, DashedPatternsRestartAtEverySegment) {
    struct Case {
        int style;
        uint32_t pattern;
    };
    const Case cases[] = {{1, 0x0f0f0f0fu}, {2, 0x11111111u}, {3, 0x087f087fu}};
    for (const Case& c : cases) {
        SwTestState ts(64, 8);
        ts.state.line_style = c.style;
        // Two disjoint segments in rows 1 and 5, 40 and 12 pixels long.
        std::vector<float> h = clip_of({{0, 2}, {40, 2}, {8, 6}, {20, 6}}, 64, 8);
        GDsw_draw_lines(&ts.state, 4, nullptr, h.data(), nullptr, nullptr, 2, 0);
        for (int i = 0; i < 40; ++i) {
            bool on = (c.pattern >> (i & 31)) & 1u;
            EXPECT_EQ(ts.pixel(i, 1) != 0, on) << c.style << " " << i;
        }
        for (int i = 0; i < 12; ++i) {
            bool on = (c.pattern >> i) & 1u;
            EXPECT_EQ(ts.pixel(8 + i, 5) != 0, on) << c.style << " " << i;
        }
    }
}

TEST(SwLines, PolylineColoursPerVertexAndPerSegment) {
    SwTestState ts(16, 16);
    std::vector<float> h = clip_of({{0, 2}, {8, 2}, {8, 10}}, 16, 16);
    const float seg[6] = {1, 0, 0, 0, 0, 1};
    GDsw_draw_lines(&ts.state, 3, nullptr, h.data(), seg, nullptr, 1, 1);
    EXPECT_EQ(ts.pixel(3, 1), GDsw_pack(255, 0, 0));
    EXPECT_EQ(ts.pixel(7, 5), GDsw_pack(0, 0, 255));
    SwTestState first(16, 16);
    GDsw_draw_lines(&first.state, 3, nullptr, h.data(), seg, nullptr, 1, 0);
    EXPECT_EQ(first.pixel(7, 5), GDsw_pack(255, 0, 0));
    // No colours: the state colour.
    SwTestState plain(16, 16);
    plain.state.color[1] = 0;
    GDsw_draw_lines(&plain.state, 3, nullptr, h.data(), nullptr, nullptr, 1, 0);
    EXPECT_EQ(plain.pixel(7, 5), GDsw_pack(255, 0, 255));
}

TEST(SwPoints, BoundaryPointsAreDropped) {
    SwTestState ts(8, 8);
    // Corners (0, 0), (8, 8), (8, 0), (0, 8) and an inside point (3, 5).
    std::vector<float> h = clip_of({{0, 0}, {8, 8}, {8, 0}, {0, 8}, {3, 5}}, 8, 8);
    GDsw_draw_points(&ts.state, 5, nullptr, h.data(), nullptr);
    Pixels want = {{0, 0}, {3, 5}};
    EXPECT_EQ(ts.lit(), want);
    EXPECT_EQ(ts.z(3, 5), 32767);
    // A point behind the stored depth leaves the pixel alone; one at it overwrites.
    const float red[3] = {1, 0, 0};
    std::vector<float> one = clip_of({{3, 5}}, 8, 8);
    ts.depth[5 * 8 + 3] = GDsw_level_stored(40000);
    GDsw_draw_points(&ts.state, 1, nullptr, one.data(), red);
    EXPECT_EQ(ts.pixel(3, 5), GDsw_pack(255, 255, 255));
    ts.depth[5 * 8 + 3] = GDsw_level_stored(32767);
    GDsw_draw_points(&ts.state, 1, nullptr, one.data(), red);
    EXPECT_EQ(ts.pixel(3, 5), GDsw_pack(255, 0, 0));
}

}  // namespace
