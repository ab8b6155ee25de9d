#include "platform/raster/raster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "raster_test_util.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;
constexpr RScolour kWhite = RS_RGB(255, 255, 255);

// ---- bitmaps ----

TEST(RasterBitmap, SizesRowsAndRejects) {
    struct Case {
        int w, h, bits;
        bool made;
        int row_bytes;
        int bottom_up;
    };
    const Case cases[] = {
        {1, 1, 1, true, 4, 1},      {33, 2, 1, true, 8, 1},   {5, -3, 8, true, 8, 0},
        {3, 2, 24, true, 12, 1},    {4, 1, 24, true, 12, 1},  {0, 5, 24, false, 0, 0},
        {-2, 5, 8, false, 0, 0},    {5, 0, 8, false, 0, 0},   {5, 5, 16, false, 0, 0},
        {5, 5, 32, false, 0, 0},    {1 << 30, 1 << 30, 24, false, 0, 0},
    };
    for (const Case& c : cases) {
        RSbitmap* bm = RSbitmap_create(c.w, c.h, c.bits, nullptr);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bits);
        ASSERT_EQ(bm != nullptr, c.made);
        if (!bm) continue;
        EXPECT_EQ(RSbitmap_row_bytes(bm), c.row_bytes);
        EXPECT_EQ(RSbitmap_bottom_up(bm), c.bottom_up);
        EXPECT_EQ(RSbitmap_height(bm), c.h < 0 ? -c.h : c.h);
        for (int i = 0; i < c.row_bytes * RSbitmap_height(bm); ++i) ASSERT_EQ(RSbitmap_bits(bm)[i], 0);
        RSbitmap_delete(bm);
    }
}

TEST(RasterBitmap, RowsBottomUpAndBitsMostSignificantFirst) {
    RasterCanvas c(10, 3, 1);
    RSdc_fill_rect(c.dc, {1, 0, 2, 1}, kWhite);  // pixel (1, 0): top row
    const uint8_t* bits = RSbitmap_bits(c.bitmap);
    EXPECT_EQ(bits[2 * 4], 0x40);  // the last stored row, second bit from the top
    EXPECT_EQ(bits[0], 0);
}

TEST(RasterBitmap, NullHandlesAreHarmless) {
    EXPECT_EQ(RSbitmap_width(nullptr), 0);
    EXPECT_EQ(RSbitmap_bits(nullptr), nullptr);
    RSdc_line_to(nullptr, 1, 1);
    RSdc_polygon(nullptr, nullptr, 3);
    RSdc_blit(nullptr, 0, 0, 1, 1, nullptr, 0, 0);
    RSdc* dc = RSdc_create();  // no bitmap: draws nothing
    RSdc_move_to(dc, 0, 0);
    RSdc_line_to(dc, 10, 10);
    RSdc_fill_rect(dc, {0, 0, 5, 5}, kWhite);
    RSdc_delete(dc);
}

// ---- lines ----

struct LineCase {
    const char* name;
    int x0, y0, x1, y1;
    Pixels expected;
};

TEST(RasterLines, ExactPixelSetsWithoutTheLastPixel) {
    const LineCase cases[] = {
        {"horizontal", 1, 1, 5, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"horizontal back", 5, 1, 1, 1, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {"vertical", 2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}}},
        {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {"anti-diagonal", 3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}}},
        {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}}},
        {"one pixel", 4, 4, 5, 4, {{4, 4}}},
        {"same point", 4, 4, 4, 4, {}},
        {"partly outside", -3, 2, 3, 2, {{0, 2}, {1, 2}, {2, 2}}},
        {"wholly outside", -9, -1, 9, -1, {}},
    };
    for (const LineCase& lc : cases) {
        SCOPED_TRACE(lc.name);
        RasterCanvas c(8, 8, 24);
        RSdc_set_pen(c.dc, RS_PEN_SOLID, 1, kWhite);
        RSdc_move_to(c.dc, lc.x0, lc.y0);
        RSdc_line_to(c.dc, lc.x1, lc.y1);
        EXPECT_EQ(c.lit(), lc.expected);
    }
}

// End points far outside cost only the pixels on the bitmap (a walk over two thousand million
// steps would hang the test).
TEST(RasterLines, FarEndPointsDrawTheVisiblePartOnly) {
    RasterCanvas c(16, 16, 8);
    RSdc_set_pen(c.dc, RS_PEN_SOLID, 1, RS_PALETTE_INDEX(7));
    RSdc_move_to(c.dc, -2000000000, 5);
    RSdc_line_to(c.dc, 2000000000, 5);
    RSdc_move_to(c.dc, -2000000000, -2000000000);
    RSdc_line_to(c.dc, 2000000000, 2000000000);
    Pixels expected;
    for (int x = 0; x < 16; ++x) expected.insert({x, 5});
    for (int i = 0; i < 16; ++i) expected.insert({i, i});
    EXPECT_EQ(c.lit(), expected);
    EXPECT_EQ(c.at(3, 5), 7u);
}

TEST(RasterLines, PatternsAndWidePens) {
    RasterCanvas c(40, 12, 24);
    RSdc_set_pen(c.dc, RS_PEN_DASH, 1, kWhite);
    RSdc_move_to(c.dc, 0, 0);
    RSdc_line_to(c.dc, 30, 0);
    RSdc_set_pen(c.dc, RS_PEN_DOT, 1, kWhite);
    RSdc_move_to(c.dc, 0, 2);
    RSdc_line_to(c.dc, 8, 2);
    RSdc_set_pen(c.dc, RS_PEN_SOLID, 3, kWhite);
    RSdc_move_to(c.dc, 5, 7);
    RSdc_line_to(c.dc, 10, 7);
    Pixels expected;
    for (int x = 0; x < 30; ++x)
        if (x < 18 || x >= 24) expected.insert({x, 0});
    for (int x : {0, 1, 2, 6, 7}) expected.insert({x, 2});
    // A square-ended band three wide around the walk 5..10 on row 7.
    for (int y = 6; y <= 8; ++y)
        for (int x = 4; x <= 11; ++x) expected.insert({x, y});
    EXPECT_EQ(c.lit(), expected);
}

TEST(RasterLines, NullPenDrawsNothingAndPolylineClosesNoGap) {
    RasterCanvas c(10, 10, 24);
    RSdc_set_null_pen(c.dc);
    RSdc_move_to(c.dc, 0, 0);
    RSdc_line_to(c.dc, 9, 9);
    EXPECT_TRUE(c.lit().empty());
    // A closed polyline hits each corner once: with exclusive-or nothing is cleared twice.
    RSdc_set_pen(c.dc, RS_PEN_SOLID, 1, kWhite);
    RSdc_set_rop(c.dc, RS_ROP_XOR);
    const RSpoint square[5] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}, {1, 1}};
    RSdc_polyline(c.dc, square, 5);
    EXPECT_EQ(c.lit().size(), 12u);
}

// ---- polygons and rectangles ----

TEST(RasterPolygons, SharedEdgesCoverEveryPixelOnce) {
    RasterCanvas c(12, 12, 24);
    RSdc_set_null_pen(c.dc);
    RSdc_set_brush(c.dc, kWhite);
    RSdc_set_rop(c.dc, RS_ROP_XOR);
    // Four triangles fanning round the centre of a 10 x 10 square: a pixel drawn twice would
    // be cleared again, a pixel missed would stay clear.
    const RSpoint c0{6, 5};
    const RSpoint corners[4] = {{1, 0}, {11, 0}, {11, 10}, {1, 10}};
    for (int i = 0; i < 4; ++i) {
        const RSpoint tri[3] = {c0, corners[i], corners[(i + 1) % 4]};
        RSdc_polygon(c.dc, tri, 3);
    }
    Pixels expected;
    for (int y = 0; y < 10; ++y)
        for (int x = 1; x < 11; ++x) expected.insert({x, y});
    EXPECT_EQ(c.lit(), expected);
}

TEST(RasterPolygons, EvenOddRuleAndOutline) {
    RasterCanvas c(20, 20, 24);
    RSdc_set_null_pen(c.dc);
    RSdc_set_brush(c.dc, kWhite);
    // A five-pointed star: its middle lies inside two windings and stays empty.
    const RSpoint star[5] = {{10, 0}, {16, 19}, {1, 7}, {19, 7}, {4, 19}};
    RSdc_polygon(c.dc, star, 5);
    EXPECT_EQ(c.at(10, 10), 0u);
    EXPECT_NE(c.at(10, 3), 0u);
    // Outline only: a pen and no brush draw the closed border.
    RasterCanvas d(8, 8, 24);
    RSdc_set_null_brush(d.dc);
    RSdc_set_pen(d.dc, RS_PEN_SOLID, 1, kWhite);
    const RSpoint tri[3] = {{1, 1}, {6, 1}, {1, 6}};
    RSdc_polygon(d.dc, tri, 3);
    EXPECT_NE(d.at(1, 1), 0u);
    EXPECT_NE(d.at(6, 1), 0u);
    EXPECT_NE(d.at(1, 6), 0u);
    EXPECT_EQ(d.at(2, 2), 0u);
}

TEST(RasterRectangles, BorderWithPenInteriorWithBrush) {
    RasterCanvas c(10, 10, 24);
    const RScolour red = RS_RGB(255, 0, 0), blue = RS_RGB(0, 0, 255);
    RSdc_set_pen(c.dc, RS_PEN_SOLID, 1, red);
    RSdc_set_brush(c.dc, blue);
    RSdc_rectangle(c.dc, 6, 5, 1, 1);  // corners in either order
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 1 && x < 6 && y >= 1 && y < 5;
            const bool border = inside && (x == 1 || x == 5 || y == 1 || y == 4);
            const uint32_t want = !inside ? 0u : border ? 0xFF0000u : 0x0000FFu;
            ASSERT_EQ(c.at(x, y), want) << x << "," << y;
        }
    // No pen: the brush covers the whole rectangle.
    RasterCanvas d(10, 10, 24);
    RSdc_set_null_pen(d.dc);
    RSdc_set_brush(d.dc, blue);
    RSdc_rectangle(d.dc, 2, 2, 4, 5);
    EXPECT_EQ(d.lit(), (Pixels{{2, 2}, {3, 2}, {2, 3}, {3, 3}, {2, 4}, {3, 4}}));
    // Corners far outside: only the bitmap's rows are visited (not four thousand million).
    RSdc_rectangle(d.dc, -2000000000, -2000000000, 2000000000, 2000000000);
    EXPECT_EQ(d.lit().size(), 100u);
    RSdc_set_pen(d.dc, RS_PEN_SOLID, 1, RS_RGB(255, 0, 0));
    RSdc_set_brush(d.dc, RS_RGB(0, 255, 0));
    RSdc_rectangle(d.dc, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    EXPECT_EQ(d.at(5, 5), 0x00FF00u);
}

TEST(RasterRectangles, ExclusiveOrOutlineTwiceRestores) {
    for (const RSrect r : {RSrect{1, 1, 7, 6}, RSrect{2, 2, 3, 8}, RSrect{0, 3, 9, 5}}) {
        RasterCanvas c(10, 10, 8);
        RSdc_fill_rect(c.dc, {0, 0, 10, 10}, RS_PALETTE_INDEX(0x55));
        RSdc_set_null_brush(c.dc);
        RSdc_set_pen(c.dc, RS_PEN_SOLID, 1, RS_PALETTE_INDEX(0xFF));
        RSdc_set_rop(c.dc, RS_ROP_XOR);
        RSdc_rectangle(c.dc, r.left, r.top, r.right, r.bottom);
        EXPECT_EQ(c.at(r.left, r.top), 0xAAu);
        RSdc_rectangle(c.dc, r.left, r.top, r.right, r.bottom);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) ASSERT_EQ(c.at(x, y), 0x55u) << x << "," << y;
    }
}

// ---- colours ----

TEST(RasterColours, ReferencesOnEachDepth) {
    RSpalette pal{};
    pal.count = 4;
    const uint8_t entries[4][3] = {{0, 0, 0}, {200, 0, 0}, {0, 200, 0}, {10, 20, 250}};
    std::memcpy(pal.rgb, entries, sizeof entries);
    // 8-bit: plain colours take the nearest entry, palette indices go straight in.
    RasterCanvas c8(4, 1, 8, &pal);
    RSdc_fill_rect(c8.dc, {0, 0, 1, 1}, RS_RGB(190, 30, 10));
    RSdc_fill_rect(c8.dc, {1, 0, 2, 1}, RS_PALETTE_INDEX(3));
    RSdc_fill_rect(c8.dc, {2, 0, 3, 1}, RS_PALETTE_RGB(0, 180, 20));
    EXPECT_EQ(c8.at(0, 0), 1u);
    EXPECT_EQ(c8.at(1, 0), 3u);
    EXPECT_EQ(c8.at(2, 0), 2u);
    // 24-bit with a context palette: palette forms take the entry's colour.
    RasterCanvas c24(4, 1, 24);
    RSdc_set_palette(c24.dc, &pal);
    RSdc_fill_rect(c24.dc, {0, 0, 1, 1}, RS_PALETTE_INDEX(3));
    RSdc_fill_rect(c24.dc, {1, 0, 2, 1}, RS_PALETTE_RGB(180, 10, 10));
    RSdc_fill_rect(c24.dc, {2, 0, 3, 1}, RS_RGB(1, 2, 3));
    EXPECT_EQ(c24.at(0, 0), 0x0A14FAu);
    EXPECT_EQ(c24.at(1, 0), 0xC80000u);
    EXPECT_EQ(c24.at(2, 0), 0x010203u);
}

// ---- clip regions ----

TEST(RasterClip, UnionOfOverlappingRectanglesDrawsEachPixelOnce) {
    RasterCanvas c(10, 10, 24);
    RSregion* a = RSregion_create_rect(1, 1, 5, 5);
    RSregion* b = RSregion_create_rect(7, 7, 3, 3);  // overlaps a; corners reversed
    RSregion_union(a, b);
    RSdc_select_clip(c.dc, a);
    RSregion_delete(a);
    RSregion_delete(b);
    RSdc_set_null_pen(c.dc);
    RSdc_set_brush(c.dc, kWhite);
    RSdc_set_rop(c.dc, RS_ROP_XOR);
    RSdc_rectangle(c.dc, 0, 0, 10, 10);
    Pixels expected;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            if ((x >= 1 && x < 5 && y >= 1 && y < 5) || (x >= 3 && x < 7 && y >= 3 && y < 7))
                expected.insert({x, y});
    EXPECT_EQ(c.lit(), expected);
    // Lines keep to the region too, and removing it frees the whole bitmap.
    RSdc_set_rop(c.dc, RS_ROP_COPY);
    RSdc_set_pen(c.dc, RS_PEN_SOLID, 1, kWhite);
    RSdc_move_to(c.dc, 0, 8);
    RSdc_line_to(c.dc, 10, 8);
    EXPECT_EQ(c.at(5, 8), 0u);
    RSdc_select_clip(c.dc, nullptr);
    RSdc_line_to(c.dc, 0, 8);
    EXPECT_NE(c.at(5, 8), 0u);
}

// ---- blits and put-bits ----

TEST(RasterBlit, BetweenDepths) {
    RSpalette pal{};
    pal.count = 3;
    const uint8_t entries[3][3] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}};
    std::memcpy(pal.rgb, entries, sizeof entries);
    RasterCanvas src24(4, 2, 24);
    RSdc_fill_rect(src24.dc, {0, 0, 2, 2}, RS_RGB(250, 10, 0));
    RSdc_fill_rect(src24.dc, {2, 0, 4, 2}, RS_RGB(5, 0, 240));

    RasterCanvas d8(4, 2, 8, &pal);  // 24 → 8: nearest entries
    RSdc_blit(d8.dc, 0, 0, 4, 2, src24.dc, 0, 0);
    EXPECT_EQ(d8.at(0, 1), 1u);
    EXPECT_EQ(d8.at(3, 0), 2u);

    RasterCanvas d24(4, -2, 24);  // 8 → 24, into a top-down bitmap
    RSdc_blit(d24.dc, 0, 0, 4, 2, d8.dc, 0, 0);
    EXPECT_EQ(d24.at(1, 1), 0xFF0000u);
    EXPECT_EQ(d24.at(2, 0), 0x0000FFu);

    RasterCanvas d1(4, 2, 1);  // 24 → 1: the nearer of black and white
    RSdc_fill_rect(src24.dc, {0, 1, 4, 2}, RS_RGB(240, 240, 240));
    RSdc_blit(d1.dc, 0, 0, 4, 2, src24.dc, 0, 0);
    EXPECT_EQ(d1.lit(), (Pixels{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));

    RasterCanvas back(4, 2, 24);  // 1 → 24
    RSdc_blit(back.dc, 0, 0, 4, 2, d1.dc, 0, 0);
    EXPECT_EQ(back.at(0, 1), 0xFFFFFFu);
    EXPECT_EQ(back.at(0, 0), 0u);
}

// A view's picture goes from true colour into true colour at every frame: every visible pixel
// arrives as it was, whichever way up either bitmap is stored, inside a clip region of two
// rectangles, with both bitmaps' edges cutting the copy.
TEST(RasterBlit, TrueColourIntoTrueColourKeepsEveryVisiblePixel) {
    struct Case {
        int src_h, dst_h;  // negative: stored top down
        bool clip;
        int x, y, sx, sy;
    };
    const Case cases[] = {
        {9, 7, false, 0, 0, 0, 0},  {-9, 7, false, 2, -1, 1, 0}, {9, -7, true, -3, 1, 0, 2},
        {-9, -7, true, 1, 2, -2, 1}, {9, 7, true, 4, 0, 3, -2},
    };
    const uint32_t kUntouched = RS_RGB(0x12, 0x34, 0x56);
    auto colour = [](int x, int y) { return static_cast<uint32_t>(RS_RGB(10 + x, 20 * y, 255 - x - y)); };
    for (const Case& c : cases) {
        RasterCanvas src(11, c.src_h, 24), dst(10, c.dst_h, 24);
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x)
                RSdc_fill_rect(src.dc, {x, y, x + 1, y + 1}, colour(x, y));
        RSdc_fill_rect(dst.dc, {0, 0, 10, dst.height()}, kUntouched);
        auto inside_clip = [&](int x, int y) {
            return !c.clip || (x >= 1 && x < 4 && y >= 0 && y < 5) || (x >= 6 && x < 9 && y >= 2 && y < 7);
        };
        if (c.clip) {
            RSregion* a = RSregion_create_rect(1, 0, 4, 5);
            RSregion* b = RSregion_create_rect(6, 2, 9, 7);
            RSregion_union(a, b);
            RSdc_select_clip(dst.dc, a);
            RSregion_delete(a);
            RSregion_delete(b);
        }
        RSdc_blit(dst.dc, c.x, c.y, 8, 6, src.dc, c.sx, c.sy);
        for (int y = 0; y < dst.height(); ++y)
            for (int x = 0; x < dst.width(); ++x) {
                const int fx = x - c.x + c.sx, fy = y - c.y + c.sy;
                const bool copied = x >= c.x && x < c.x + 8 && y >= c.y && y < c.y + 6 && fx >= 0 &&
                                    fy >= 0 && fx < src.width() && fy < src.height() && inside_clip(x, y);
                const uint32_t want = copied ? colour(fx, fy) : kUntouched;
                const uint32_t bgr = (want & 0xFF) << 16 | (want & 0xFF00) | (want >> 16 & 0xFF);
                ASSERT_EQ(dst.at(x, y), bgr) << "pixel " << x << "," << y << " of case src_h "
                                             << c.src_h << " dst_h " << c.dst_h << " x " << c.x;
            }
    }
    // Within one bitmap: rows and columns shifted, each pixel from its old place.
    RasterCanvas one(6, 4, 24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) RSdc_fill_rect(one.dc, {x, y, x + 1, y + 1}, colour(x, y));
    RSdc_blit(one.dc, 2, 1, 4, 3, one.dc, 0, 0);
    const uint32_t moved = colour(1, 2);
    EXPECT_EQ(one.at(3, 3), (moved & 0xFF) << 16 | (moved & 0xFF00) | (moved >> 16 & 0xFF));
}

TEST(RasterBlit, ClippedToBothBitmapsAndOverlappingItself) {
    RasterCanvas src(3, 3, 8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) RSdc_fill_rect(src.dc, {x, y, x + 1, y + 1}, RS_PALETTE_INDEX(1 + x + 3 * y));
    RasterCanvas dst(4, 4, 8);
    RSdc_blit(dst.dc, -1, 2, 10, 10, src.dc, 0, -1);
    // Source rows from -1 do not exist; row 0 of the source lands on row 3, from column 1 on.
    EXPECT_EQ(dst.lit(), (Pixels{{0, 3}, {1, 3}}));
    EXPECT_EQ(dst.at(0, 3), 2u);
    EXPECT_EQ(dst.at(1, 3), 3u);
    // Within one bitmap: shifted one pixel right, each pixel copied from its old neighbour.
    RSdc_blit(src.dc, 1, 0, 3, 3, src.dc, 0, 0);
    EXPECT_EQ(src.at(1, 0), 1u);
    EXPECT_EQ(src.at(2, 0), 2u);
    EXPECT_EQ(src.at(2, 2), 8u);
}

TEST(RasterPutBits, PaddedRowsBothOrdersAndTables) {
    // Two rows of three 24-bit pixels, bottom-up: 9 bytes padded to 12.
    std::vector<uint8_t> bits(24, 0);
    bits[0] = 0x11;  // bottom row, first pixel blue
    bits[12 + 8] = 0x22;  // top row, third pixel red
    RasterCanvas c(5, 5, 24);
    RSdc_put_bits(c.dc, 1, 1, 3, 2, bits.data(), 24, 1, nullptr);
    EXPECT_EQ(c.lit(), (Pixels{{3, 1}, {1, 2}}));
    EXPECT_EQ(c.at(3, 1), 0x220000u);
    EXPECT_EQ(c.at(1, 2), 0x000011u);
    // 8-bit indices through a table, top-down, partly off the bitmap.
    RSpalette pal{};
    pal.count = 2;
    pal.rgb[1][1] = 255;
    const uint8_t idx[8] = {1, 0, 1, 0, 0, 1, 0, 0};
    RasterCanvas d(3, 3, 24);
    RSdc_put_bits(d.dc, -1, 1, 3, 2, idx, 8, 0, &pal);
    EXPECT_EQ(d.lit(), (Pixels{{1, 1}, {0, 2}}));
    EXPECT_EQ(d.at(1, 1), 0x00FF00u);
}

}  // namespace
