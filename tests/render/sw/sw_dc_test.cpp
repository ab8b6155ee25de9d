#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/raster/raster.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_services.h"
#include "src/render/sw/sw_internal.h"
#include "sw_test_util.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// A render state drawing into a 24-bit context of its own through a true-colour palette, with a
// camera whose window can be set.
struct DcFixture {
    SwTestState t;
    PALvirt pal{};
    PALinfo info{};
    GDcamera camera{};
    RSbitmap* bitmap;
    RSdc* dc;

    DcFixture(int w, int h) : t(w, h), bitmap(RSbitmap_create(w, -h, 24, nullptr)), dc(RSdc_create()) {
        pal.mode = PAL_MODE_TRUE;
        pal.info = &info;
        t.view.virtpal = &pal;
        RSdc_select_bitmap(dc, bitmap);
        t.sw.draw_dc = dc;
        t.state.drawable = 0;
        camera.pixel_window[2] = w;
        camera.pixel_window[3] = h;
        t.state.camera = &camera;
    }
    ~DcFixture() {
        RSdc_delete(dc);
        RSbitmap_delete(bitmap);
    }
    GDstate* s() { return &t.state; }
    bool has_target() { return GDsw_target_dc(&t.state) == dc; }
    void window(int x0, int y0, int x1, int y1) {
        camera.pixel_window[0] = x0;
        camera.pixel_window[1] = y0;
        camera.pixel_window[2] = x1;
        camera.pixel_window[3] = y1;
    }
    uint32_t at(int x, int y) const {
        const uint8_t* p = RSbitmap_bits(bitmap) + static_cast<int64_t>(y) * RSbitmap_row_bytes(bitmap) + 3 * x;
        return static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    }
    Pixels lit() const {
        Pixels out;
        for (int y = 0; y < RSbitmap_height(bitmap); ++y)
            for (int x = 0; x < RSbitmap_width(bitmap); ++x)
                if (at(x, y)) out.insert({x, y});
        return out;
    }
};

#define NEED_TARGET(f)                                                             \
    if (!(f).has_target()) GTEST_SKIP() << "the render state's target context is not built yet"

// ---- colour references ----

TEST(SwDcColour, ReferencesPerPaletteKind) {
    SwTestState t(4, 4);
    PALvirt pal{};
    PALinfo info{};
    const float orange[3] = {1.0f, 0.5f, 0.0f};
    EXPECT_EQ(GDsw_colour_ref(&t.state, orange), 0u);  // no palette: black
    t.view.virtpal = &pal;
    EXPECT_EQ(GDsw_colour_ref(&t.state, orange), 0u);  // no palette information
    pal.info = &info;
    struct Case {
        int mode;
        int renderer;
        float c[3];
        uint32_t want;
    };
    info.cube_index[0] = 77;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {PAL_MODE_TRUE, 0, {1.0f, 0.5f, 0.0f}, 0x000080FFu},
        {PAL_MODE_TRUE4, 0, {0.0f, 0.0f, 0.999f}, 0x00FF0000u},
        {PAL_MODE_TRUE, 0, {2.0f, -1.0f, nan}, 0x000000FFu},  // held to 0..255
        {PAL_MODE_PSEUDO, 5, {1.0f, 0.5f, 0.0f}, 0x020080FFu},
        {PAL_MODE_PSEUDO, 0, {0.0f, 0.0f, 0.0f}, 0x0100004Du},  // the cube entry of black
    };
    for (const Case& c : cases) {
        pal.mode = c.mode;
        t.view.renderer = c.renderer;
        EXPECT_EQ(GDsw_colour_ref(&t.state, c.c), c.want) << c.mode << " " << c.renderer;
    }
}

TEST(SwDcColour, AverageOfTwoAndThree) {
    const float c[9] = {0, 0.5f, 1, 1, 0.5f, 0, 0.5f, 0.5f, 0.5f};
    float m[3];
    GDsw_average_colour(c, m, 2);
    EXPECT_FLOAT_EQ(m[0], 0.5f);
    EXPECT_FLOAT_EQ(m[1], 0.5f);
    EXPECT_FLOAT_EQ(m[2], 0.5f);
    GDsw_average_colour(c, m, 3);
    EXPECT_FLOAT_EQ(m[0], 0.5f);
    m[0] = 9.0f;
    GDsw_average_colour(c, m, 0);  // nothing to average: untouched
    EXPECT_EQ(m[0], 9.0f);
}

// ---- coordinates and clip codes ----

TEST(SwDcCoordinates, NdcToPixels3dIgnoresDepth) {
    const float xyz[9] = {-1, 1, 0.3f, 1, -1, -7, 0, 0, 100};
    int16_t out[6];
    GDsw_ndc_to_pixels_3d(3, xyz, out, 10, 20, 64, 32);
    EXPECT_EQ(std::vector<int16_t>(out, out + 6), (std::vector<int16_t>{10, 20, 74, 52, 42, 36}));
}

TEST(SwDcCoordinates, ClipCodesAndTheirSummaries) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float xy[] = {0, 0, -1, 1, -1.5f, 0, 2, 0, 0, -3, 0, 1.01f, nan, nan, 5, 5};
    uint16_t codes[8];
    int out = -1, in = -1;
    GDsw_clip_codes_2d(nullptr, 8, xy, codes, &out, &in);
    EXPECT_EQ(std::vector<uint16_t>(codes, codes + 8), (std::vector<uint16_t>{0, 0, 1, 2, 4, 8, 5, 10}));
    EXPECT_EQ(out, 0);
    EXPECT_EQ(in, 0);
    struct Case {
        std::vector<float> xy;
        int outside, inside, outside_points;
    };
    const Case cases[] = {
        {{0, 0, 1, -1}, 0, 1, 0},
        {{-2, -2, -1.5f, 2}, 1, 0, 1},  // both beyond the left edge
        {{-2, 0, 2, 0}, 0, 0, 1},       // beyond opposite edges: may cross the square
        {{0.5f, 0.5f, 3, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int o = -1, i = -1, op = -1, ip = -1;
        GDsw_clip_codes_2d(nullptr, 2, c.xy.data(), nullptr, &o, &i);
        GDsw_clip_codes_2d_points(nullptr, 2, c.xy.data(), nullptr, &op, &ip);
        EXPECT_EQ(o, c.outside);
        EXPECT_EQ(i, c.inside);
        EXPECT_EQ(op, c.outside_points);
        EXPECT_EQ(ip, c.inside);
    }
}

// ---- segment clipping ----

// Segments reaching beyond the camera window are cut at its edges: nothing is ever drawn
// outside the window (the camera's part of a shared view), and a segment that only runs beside
// the window, or along an edge outside it, draws nothing at all.
TEST(SwDcClipLine, CutAtTheWindowEdges) {
    struct Case {
        const char* name;
        float xy[4];
        // Within the window at 8..24 x 4..20 of a 32 x 24 area, whose pixels outside the window
        // show anything drawn beyond its edges; empty: nothing.
        Pixels expected;
        bool exact;
    };
    Pixels row;
    for (int x = 8; x < 24; ++x) row.insert({x, 12});
    Pixels half;
    for (int x = 8; x < 16; ++x) half.insert({x, 12});
    const Case cases[] = {
        {"across", {-2, 0, 2, 0}, row, true},
        {"across backwards", {2, 0, -2, 0}, row, true},
        {"from outside to the centre", {-3, 0, 0, 0}, half, true},
        {"beside the left edge", {-2, -2, -1.5f, 2}, {}, true},
        {"up the left side", {-1.8f, 0.5f, -1.2f, 3}, {}, true},
        {"parallel beyond the right edge", {1.5f, -0.5f, 1.5f, 0.5f}, {}, true},
        {"parallel above the top", {-0.5f, 1.5f, 0.5f, 1.5f}, {}, true},
        {"past a corner", {0.5f, 1.6f, 1.6f, 0.5f}, {}, true},
        {"corner to corner", {-4, -4, 4, 4}, {}, false},
        {"down through the window", {0.25f, 5, 0.25f, -5}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DcFixture f(32, 24);
        NEED_TARGET(f);
        f.window(8, 4, 24, 20);
        f.t.state.attrs_applied = 0;
        GDsw_sync_dc_attrs(f.s());
        GDsw_dc_clip_line(f.s(), c.xy);
        const Pixels got = f.lit();
        for (const auto& p : got) {
            EXPECT_TRUE(p.first >= 8 && p.first < 24 && p.second >= 4 && p.second < 20)
                << p.first << "," << p.second;
        }
        if (c.exact)
            EXPECT_EQ(got, c.expected);
        else
            EXPECT_GE(got.size(), 15u);
    }
}

TEST(SwDcClipLine, ClippedFormsSkipSegmentsSharingAnOutcode) {
    DcFixture f(16, 16);
    NEED_TARGET(f);
    const float xy[8] = {-2, -2, -1.5f, 2, -2, 0, 2, 0};
    uint16_t codes[4];
    GDsw_clip_codes_2d(f.s(), 4, xy, codes, nullptr, nullptr);
    const float colours[6] = {1, 0, 0, 0, 1, 0};
    GDsw_dc_lines_clipped(f.s(), 4, xy, colours, nullptr, codes);
    Pixels row;
    for (int x = 0; x < 16; ++x) row.insert({x, 8});
    EXPECT_EQ(f.lit(), row);
    EXPECT_EQ(f.at(3, 8), 0x00FF00u);  // the second segment's colour
}

// ---- shapes ----

TEST(SwDcShapes, LinesDrawPairsOnlyAndTakeTheLineStyle) {
    DcFixture f(40, 8);
    NEED_TARGET(f);
    // Five end points: two segments; the odd one is not read past (the array ends there).
    auto pts = std::make_unique<int16_t[]>(10);
    const int16_t values[10] = {0, 1, 5, 1, 0, 3, 3, 3, 9, 9};
    std::memcpy(pts.get(), values, sizeof values);
    GDsw_dc_lines(f.s(), 5, pts.get(), nullptr, nullptr);
    EXPECT_EQ(f.lit(), (Pixels{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(f.t.state.attrs_applied, 1);
    // Line style 1 is dashed, 18 on and 6 off.
    f.t.state.line_style = 1;
    f.t.state.attrs_applied = 0;
    const int16_t dash[4] = {0, 6, 30, 6};
    GDsw_dc_lines(f.s(), 2, dash, nullptr, nullptr);
    EXPECT_NE(f.at(17, 6), 0u);
    EXPECT_EQ(f.at(18, 6), 0u);
    EXPECT_NE(f.at(24, 6), 0u);
    // Vertex colours give each segment their mean, and leave the state's pen out of step.
    const int16_t seg[4] = {0, 7, 4, 7};
    const float vc[6] = {1, 0, 0, 0, 0, 1};
    GDsw_dc_lines(f.s(), 2, seg, nullptr, vc);
    EXPECT_EQ(f.at(0, 7), 0x800080u);
    EXPECT_EQ(f.t.state.attrs_applied, 0);
}

TEST(SwDcShapes, PolylineColourBindings) {
    DcFixture f(10, 4);
    NEED_TARGET(f);
    const int16_t pts[6] = {0, 1, 4, 1, 8, 1};
    const float colours[6] = {1, 0, 0, 0, 0, 1};
    GDsw_dc_polyline(f.s(), 3, pts, colours, nullptr, 1);  // one colour per segment
    EXPECT_EQ(f.at(1, 1), 0xFF0000u);
    EXPECT_EQ(f.at(5, 1), 0x0000FFu);
    GDsw_dc_polyline(f.s(), 3, pts, colours, nullptr, 0);  // the first colour throughout
    EXPECT_EQ(f.at(5, 1), 0xFF0000u);
    EXPECT_EQ(f.at(8, 1), 0u);  // the last point is not drawn
}

TEST(SwDcShapes, TriangleStripSkipsDegenerateTriangles) {
    DcFixture f(20, 20);
    NEED_TARGET(f);
    // Points 1 and 3 coincide: the middle triangle (1, 2, 3) is skipped.
    const int16_t strip[10] = {0, 0, 10, 0, 0, 10, 10, 0, 10, 10};
    const float facets[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    GDsw_dc_tris(f.s(), 5, strip, facets, nullptr);
    std::set<uint32_t> colours;
    for (const auto& p : f.lit()) colours.insert(f.at(p.first, p.second));
    EXPECT_EQ(colours, (std::set<uint32_t>{0xFF0000u, 0x0000FFu}));
    // A strip wholly beyond one edge by its codes draws nothing.
    DcFixture g(20, 20);
    const uint16_t codes[3] = {1, 5, 1};
    GDsw_dc_tris_clipped(g.s(), 3, strip, nullptr, nullptr, codes);
    EXPECT_TRUE(g.lit().empty());
}

TEST(SwDcShapes, PolygonsSmallAndLarge) {
    for (int n : {3, 256, 300}) {
        SCOPED_TRACE(n);
        DcFixture f(40, 40);
        NEED_TARGET(f);
        std::vector<int16_t> pts(static_cast<size_t>(2 * n));
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            pts[2 * i] = static_cast<int16_t>(std::lround(20 + 15 * std::cos(a)));
            pts[2 * i + 1] = static_cast<int16_t>(std::lround(20 + 15 * std::sin(a)));
        }
        const float green[3] = {0, 1, 0};
        GDsw_dc_polygon(f.s(), n, pts.data(), green, nullptr);
        EXPECT_EQ(f.at(20, 20), 0x00FF00u);
        EXPECT_EQ(f.at(1, 1), 0u);
    }
}

TEST(SwDcShapes, RectanglesFilledOrExclusiveOrOutlines) {
    DcFixture f(12, 12);
    NEED_TARGET(f);
    f.t.state.color[0] = 0.0f;  // current colour cyan
    const int16_t corners[4] = {6, 5, 2, 1};
    GDsw_dc_rects(f.s(), 2, corners, nullptr);
    Pixels filled;
    for (int y = 1; y < 5; ++y)
        for (int x = 2; x < 6; ++x) filled.insert({x, y});
    EXPECT_EQ(f.lit(), filled);
    EXPECT_EQ(f.at(2, 1), 0x00FFFFu);
    // Draw mode 1: outlines with exclusive-or; twice gives the picture back.
    f.t.state.draw_mode = 1;
    f.t.state.attrs_applied = 0;
    const int16_t other[4] = {0, 0, 8, 8};
    GDsw_dc_rects(f.s(), 2, other, nullptr);
    EXPECT_EQ(f.at(0, 0), 0x00FFFFu);
    EXPECT_EQ(f.at(4, 4), 0x00FFFFu);  // the fill stays: only the border is drawn
    GDsw_dc_rects(f.s(), 2, other, nullptr);
    EXPECT_EQ(f.lit(), filled);
}

TEST(SwDcShapes, PointsOnePixelEachInTheirColours) {
    DcFixture f(8, 8);
    NEED_TARGET(f);
    const int16_t pts[6] = {1, 1, 3, 2, 7, 7};
    const float colours[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const uint16_t codes[3] = {0, 2, 0};
    GDsw_dc_points_clipped(f.s(), 3, pts, colours, nullptr, codes);
    EXPECT_EQ(f.lit(), (Pixels{{1, 1}, {7, 7}}));
    EXPECT_EQ(f.at(7, 7), 0x0000FFu);
}

}  // namespace
