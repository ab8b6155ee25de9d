// Image rotation: line crossings, sides moved towards the window, and turned images whose
// scans list names exactly the pixels taken from the image, never reading outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "src/render/sw/sw_image_scale.h"
#include "src/render/sw/sw_internal.h"
#include "tests/render/sw/sw_scale_display.h"
#include "tests/render/sw/sw_test_util.h"
#include "tests/support/test_support.h"

namespace {

TEST(SwLineIntersect, CrossingsRoundHalfUpAndParallelLinesKeepTheFirstPoint) {
    struct Case {
        const char* what;
        int l[8];
        int want_result, want_x, want_y;
    };
    const Case cases[] = {
        {"diagonals", {0, 0, 10, 10, 0, 10, 10, 0}, 1, 5, 5},
        {"half way rounds up", {0, 0, 2, 2, 0, 5, 5, 0}, 1, 3, 3},
        {"negative half rounds up", {0, 0, -2, -2, 0, -5, -5, 0}, 1, -2, -2},
        {"beyond the segments", {0, 0, 1, 0, 7, 5, 7, 9}, 1, 7, 0},
        {"parallel", {3, 4, 5, 6, 0, 1, 1, 2}, 0, 3, 4},
        {"the same line", {3, 4, 5, 6, 3, 4, 5, 6}, 0, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int x = -99, y = -99;
        EXPECT_EQ(GDsw_line_intersect(GDswLine{c.l[0], c.l[1], c.l[2], c.l[3]},
                                      GDswLine{c.l[4], c.l[5], c.l[6], c.l[7]}, &x, &y),
                  c.want_result);
        EXPECT_EQ(x, c.want_x);
        EXPECT_EQ(y, c.want_y);
    }
}

GDclip_edge side(int x0, int y0, int x1, int y1) {
    GDclip_edge e{};
    e.x0 = e.cx0 = x0;
    e.y0 = e.cy0 = y0;
    e.x1 = e.cx1 = x1;
    e.y1 = e.cy1 = y1;
    return e;
}

// Sides outside a 20 x 20 window moved towards it along the image axis (p, q).
TEST(SwImageEdgeAdvance, MovesASideOutsideTheWindowTowardsIt) {
    struct Case {
        const char* what;
        GDclip_edge e;
        double p, q;
        int want_distance;
        int want[4];
    };
    const double c30 = 0.8660254037844387, s30 = 0.5;
    const Case cases[] = {
        {"left of the window", side(-10, 2, -10, 8), 1, 0, 10, {0, 2, 0, 8}},
        {"right of the window", side(25, 2, 25, 8), 1, 0, 5, {20, 2, 20, 8}},
        {"below the window", side(3, -6, 9, -6), 0, 1, 6, {3, 0, 9, 0}},
        {"above the window", side(3, 27, 9, 27), 0, 1, 7, {3, 20, 9, 20}},
        // Turned by 30 degrees, left of the window: the nearer end reaches the left side.
        {"turned, left", side(-4, 5, -8, 12), c30, s30, 5, {0, 7, -4, 14}},
        // Along the direction of travel (a quarter turn): no side reachable, the edge stays.
        {"a quarter turn, along the axis", side(-10, 5, -3, 5), 6.123e-17, 1, 0, {-10, 5, -3, 5}},
        {"exactly along the axis", side(-10, 5, -3, 5), 0, 1, 0, {-10, 5, -3, 5}},
        // Across the top-left corner: moved by the corner's distance from its line.
        {"across a corner", side(-4, 22, -2, 24), 0.7071067811865476, 0.7071067811865476, 4,
         {-1, 19, 1, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GDclip_edge e = c.e;
        int d = -1;
        EXPECT_EQ(GDsw_image_edge_advance(&e, 0, 20, 0, 20, c.p, c.q, &d), 1);
        EXPECT_EQ(d, c.want_distance);
        EXPECT_EQ((std::vector<int>{e.x0, e.y0, e.x1, e.y1}),
                  (std::vector<int>(c.want, c.want + 4)));
        EXPECT_EQ((std::vector<int>{e.cx0, e.cy0, e.cx1, e.cy1}),
                  (std::vector<int>(c.want, c.want + 4)));
    }
}

struct Turned {
    int ok = 0;
    int flag = -1;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    std::vector<uint8_t> pixels;  // (y1 - y0) rows of (x1 - x0) bytes
    std::vector<int16_t> scans;
};

// A byte image turned without a datamap: the result is a byte buffer of source values.
Turned turn(SwTestState& s, const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh,
            int x, int y, float angle) {
    Turned t;
    uint8_t* buf = nullptr;
    int16_t* scans = nullptr;
    int stride = 0;
    GDimage_place place{x, y, 0, 0, 0, 0};
    t.ok = GDsw_image_rotate(&s.state, GDswImageSource{src.data(), 1, DTYPE_BYTE, sw, sh, dw, dh},
                             &place, angle, &buf, &stride, &scans, &t.flag);
    t.x0 = place.x0;
    t.x1 = place.x1;
    t.y0 = place.y0;
    t.y1 = place.y1;
    SwFreed keep_buf(buf), keep_scans(scans);
    if (t.ok) {
        EXPECT_EQ(stride, t.x1 - t.x0);
        t.pixels.assign(buf, buf + static_cast<size_t>(t.x1 - t.x0) * (t.y1 - t.y0));
        t.scans.assign(scans, scans + 2 * (t.y1 - t.y0));
    } else {
        EXPECT_EQ(buf, nullptr);
        EXPECT_EQ(scans, nullptr);
    }
    return t;
}

// The scans list is well formed and names exactly the pixels that hold image values (the
// image's values are all non-zero).
void check_scans(const Turned& t) {
    const int w = t.x1 - t.x0, h = t.y1 - t.y0;
    for (int r = 0; r < h; ++r) {
        const int16_t first = t.scans[2 * r], last = t.scans[2 * r + 1];
        SCOPED_TRACE(testing::Message() << "row " << r);
        if (first == 0x7fff) {
            EXPECT_EQ(last, 0x7fff);
            for (int c = 0; c < w; ++c) EXPECT_EQ(t.pixels[static_cast<size_t>(r * w + c)], 0);
            continue;
        }
        ASSERT_LE(0, first);
        ASSERT_LE(first, last);
        ASSERT_LT(last, w);
        EXPECT_NE(t.pixels[static_cast<size_t>(r * w + first)], 0);
        EXPECT_NE(t.pixels[static_cast<size_t>(r * w + last)], 0);
        for (int c = 0; c < first; ++c) EXPECT_EQ(t.pixels[static_cast<size_t>(r * w + c)], 0);
        for (int c = last + 1; c < w; ++c) EXPECT_EQ(t.pixels[static_cast<size_t>(r * w + c)], 0);
    }
}

class SwImageRotateTest : public ::testing::Test {
  protected:
    SwTestState s{32, 32};
    SwScaleDisplay display{s, 4, PAL_MODE_TRUE};
};

// A quarter turn moves every pixel of a 4 x 4 image exactly once: the result is the image
// turned, one way or the other.
TEST_F(SwImageRotateTest, AQuarterTurnTurnsThePixelGrid) {
    std::vector<uint8_t> src(16);
    for (int i = 0; i < 16; ++i) src[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
    const Turned t = turn(s, src, 4, 4, 4, 4, 10, 10, 90.0f);
    ASSERT_EQ(t.ok, 1);
    EXPECT_EQ(t.flag, 0);
    check_scans(t);
    const int w = t.x1 - t.x0;
    std::vector<std::vector<int>> grid;
    for (int r = 0; r < t.y1 - t.y0; ++r) {
        if (t.scans[2 * r] == 0x7fff) continue;
        std::vector<int> row;
        for (int c = t.scans[2 * r]; c <= t.scans[2 * r + 1]; ++c)
            row.push_back(t.pixels[static_cast<size_t>(r * w + c)]);
        grid.push_back(row);
    }
    ASSERT_EQ(grid.size(), 4u);
    const std::vector<std::vector<int>> one_way = {
        {4, 8, 12, 16}, {3, 7, 11, 15}, {2, 6, 10, 14}, {1, 5, 9, 13}};
    const std::vector<std::vector<int>> other_way = {
        {13, 9, 5, 1}, {14, 10, 6, 2}, {15, 11, 7, 3}, {16, 12, 8, 4}};
    EXPECT_TRUE(grid == one_way || grid == other_way);
}

// Turned images at awkward angles and placements, partly outside the window: only image
// values are written, each row's span names them, and nothing is read outside the scaled
// image (the source is exactly its size).
TEST_F(SwImageRotateTest, TurnedImagesStayInsideTheirScansAtAnyAngle) {
    struct Case {
        const char* what;
        int sw, sh, dw, dh, x, y;
        float angle;
    };
    const Case cases[] = {
        {"30 degrees, inside", 5, 3, 10, 6, 8, 8, 30.0f},
        {"45 degrees, magnified", 3, 3, 12, 12, 10, 10, 45.0f},
        {"just short of a quarter turn", 6, 4, 12, 8, 8, 8, 89.95f},
        {"a quarter turn, off the left", 6, 4, 24, 16, 6, 8, 90.0f},
        {"a half turn, off the bottom", 6, 4, 24, 16, 4, -10, 180.0f},
        {"just past a half turn, off the top", 6, 4, 24, 16, 14, 8, 180.05f},
        {"three quarters, off the right", 6, 4, 24, 16, 25, 6, 270.0f},
        {"minus 60, mirrored across", 5, 3, -15, 9, 10, 10, -60.0f},
        {"120, mirrored down", 5, 3, 15, -9, 10, 10, 120.0f},
        {"200, covering the window", 8, 8, 60, 60, 33, -82, 200.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> src(static_cast<size_t>(c.sw) * c.sh);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(1 + i % 250);
        const Turned t = turn(s, src, c.sw, c.sh, c.dw, c.dh, c.x, c.y, c.angle);
        ASSERT_EQ(t.ok, 1);
        ASSERT_GT(t.x1, t.x0);
        ASSERT_GT(t.y1, t.y0);
        EXPECT_GE(t.x0, 0);
        EXPECT_GE(t.y0, 0);
        EXPECT_LE(t.x1, s.state.width);
        EXPECT_LE(t.y1, s.state.height);
        check_scans(t);
        int drawn = 0;
        for (int r = 0; r < t.y1 - t.y0; ++r)
            if (t.scans[2 * r] != 0x7fff) drawn += t.scans[2 * r + 1] - t.scans[2 * r] + 1;
        EXPECT_GT(drawn, 0);
    }
}

TEST_F(SwImageRotateTest, NothingIsDrawnWhenTheTurnedImageMissesTheWindow) {
    std::vector<uint8_t> src(16, 7);
    struct Case {
        const char* what;
        int dw, dh, x, y;
        float angle;
    };
    const Case cases[] = {
        {"wholly off the window", 8, 8, 200, 200, 30.0f},
        {"no destination", 0, 8, 10, 10, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(turn(s, src, 4, 4, c.dw, c.dh, c.x, c.y, c.angle).ok, 0);
    }
}

}  // namespace
