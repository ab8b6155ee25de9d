/*
 * Draws and measures text on small in-memory canvases. The drawing tests set colours on the
 * canvas's context, ask for the text's extent, draw, and then compare each pixel with the
 * rectangle that the extent predicts; the others compare measurements alone. Fonts made here are
 * taken out of the context before they are deleted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "platform/raster/raster.h"
#include "raster_test_util.h"

namespace {

// Passes the length in bytes, not characters, so a two-byte UTF-8 sequence counts as 2. A failed
// measurement fails the test but still returns a width.
int text_width(RSdc* dc, const char* text) {
    int w = 0, h = 0;
    EXPECT_EQ(RSdc_text_extent(dc, text, static_cast<int>(std::strlen(text)), &w, &h), 1);
    return w;
}

TEST(RasterText, StockFontMeasuresMonospaced) {
    RasterCanvas c(8, 8, 24);
    int asc = 0, desc = 0, height = 0;
    ASSERT_EQ(RSdc_text_metrics(c.dc, &asc, &desc, &height), 1);
    EXPECT_GE(height, 13);
    EXPECT_EQ(asc + desc, height);
    const int one = text_width(c.dc, "a");
    EXPECT_GT(one, 0);
    // Narrow and wide letters advance alike, so four different ones take four cells.
    EXPECT_EQ(text_width(c.dc, "Ay|W"), 4 * one);
    EXPECT_EQ(text_width(c.dc, ""), 0);
    // A byte that starts no UTF-8 sequence stands for its Latin-1 character.
    EXPECT_EQ(text_width(c.dc, "\xE9"), text_width(c.dc, "\xC3\xA9"));
    // A lead byte with nothing after it still takes one cell.
    EXPECT_EQ(text_width(c.dc, "\xC3"), one);
}

// Text stays within its measured cell on every depth, and shows grey levels only where the
// bitmap can hold them.
TEST(RasterText, DrawsInsideItsExtentWithGreyOnlyOn24Bits) {
    const char* text = "Ajg|/W";
    for (int bits : {1, 8, 24}) {
        SCOPED_TRACE(bits);
        RasterCanvas c(120, 40, bits);
        // White reads back as 255 on the 8-bit canvas and as 1 on the 1-bit one, the single values
        // expected below.
        RSdc_set_text_colour(c.dc, RS_RGB(255, 255, 255));
        RSfont* f = RSfont_create("DejaVu Sans", 20, 700, 1);  // bold italic overhangs
        ASSERT_NE(f, nullptr);
        RSdc_select_font(c.dc, f);
        int w = 0, h = 0;
        RSdc_text_extent(c.dc, text, 6, &w, &h);
        RSdc_text_out(c.dc, 7, 5, text, 6);
        std::set<uint32_t> values;
        int drawn = 0;
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < c.width(); ++x) {
                const uint32_t v = c.at(x, y);
                // Anything not 0 counts as drawn, so the test needs a new canvas to begin as all
                // zeros.
                if (!v) continue;
                ++drawn;
                values.insert(v);
                ASSERT_TRUE(x >= 7 && x < 7 + w && y >= 5 && y < 5 + h) << x << "," << y;
            }
        EXPECT_GT(drawn, 40);
        // Zeros were skipped above, so more than two values means at least two shades besides full
        // white.
        if (bits == 24)
            EXPECT_GT(values.size(), 2u);
        else
            EXPECT_EQ(values, (std::set<uint32_t>{bits == 8 ? 255u : 1u}));
        RSdc_select_font(c.dc, nullptr);
        RSfont_delete(f);
    }
}

TEST(RasterText, OpaqueBackgroundFillsTheCellAndOutputRepeats) {
    auto draw = [](std::vector<uint8_t>& out) {
        RasterCanvas c(60, 20, 24);
        // Blue behind yellow leaves no pixel of the cell at 0, so "not 0" marks exactly the filled
        // rectangle.
        RSdc_set_background(c.dc, 1, RS_RGB(0, 0, 255));
        RSdc_set_text_colour(c.dc, RS_RGB(255, 255, 0));
        RSdc_text_out(c.dc, 2, 1, "Keltrova", 8);
        int w = 0, h = 0;
        RSdc_text_extent(c.dc, "Keltrova", 8, &w, &h);
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < c.width(); ++x) {
                const bool in = x >= 2 && x < 2 + w && y >= 1 && y < 1 + h;
                EXPECT_EQ(c.at(x, y) != 0, in) << x << "," << y;
            }
        // Copies all 20 rows before the canvas frees its bits at the end of the lambda.
        out.assign(RSbitmap_bits(c.bitmap), RSbitmap_bits(c.bitmap) + 20 * RSbitmap_row_bytes(c.bitmap));
    };
    std::vector<uint8_t> a, b;
    draw(a);
    draw(b);
    EXPECT_EQ(a, b);
}

TEST(RasterText, FontsBySizeAndFallback) {
    RasterCanvas c(8, 8, 24);
    RSfont* big = RSfont_create("DejaVu Sans Mono", 26, 400, 0);
    RSfont* unknown = RSfont_create("no-such-family-at-all", 0, 400, 0);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(unknown, nullptr);  // some face stands in
    // Taken while the stock font is still in use, as the base for the comparison with the larger
    // font.
    const int small_w = text_width(c.dc, "mm");
    RSfont* prev = RSdc_select_font(c.dc, big);
    EXPECT_EQ(prev, RSfont_stock_fixed());
    // Allows two pixels less than double: a base of 16 needs at least 30.
    EXPECT_GE(text_width(c.dc, "mm"), 2 * small_w - 2);
    RSdc_select_font(c.dc, unknown);
    int h = 0;
    RSdc_text_metrics(c.dc, nullptr, nullptr, &h);
    EXPECT_GE(h, 13);
    // Selecting null brings the stock font back, so neither font is in use when it is deleted.
    RSdc_select_font(c.dc, nullptr);
    RSfont_delete(big);
    RSfont_delete(unknown);
    RSfont_delete(RSfont_stock_fixed());  // never deleted
    EXPECT_GT(text_width(c.dc, "a"), 0);
}

}  // namespace
