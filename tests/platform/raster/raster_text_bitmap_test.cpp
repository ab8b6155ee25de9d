/*
 * Checks text settings by measurement, reading pixels only to see that something was drawn. One
 * test builds each font twice, from an X logical font name and from plain fields, and compares the
 * two through metrics_of. The other renders a text block into a one-bit bitmap and compares the
 * size it reports with the same block measured on a separate context, first with the default font
 * and then with a larger one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/raster/raster.h"
#include "platform/raster/text_bitmap.h"

namespace {

struct FontMetrics {
    int ascent = 0, descent = 0, height = 0, width_of_m = 0;
    // Compares all four measures at once, which EXPECT_EQ relies on.
    bool operator==(const FontMetrics&) const = default;
};

// Selects the font into a short-lived context to measure it. width_of_m ends up as the width of
// four m's together, not of one.
FontMetrics metrics_of(RSfont* font) {
    FontMetrics m;
    RSdc* dc = RSdc_create();
    RSdc_select_font(dc, font);
    RSdc_text_metrics(dc, &m.ascent, &m.descent, &m.height);
    int h = 0;
    RSdc_text_extent(dc, "mmmm", 4, &m.width_of_m, &h);
    // The font leaves the context before the context goes, so the caller still owns it and deletes
    // it.
    RSdc_select_font(dc, nullptr);
    RSdc_delete(dc);
    return m;
}

// Each field of an X logical font name lands where the font maker expects it: a font from the
// name measures as the font made from the fields directly.
TEST(RasterTextBitmap, FontsFromXLogicalFontNames) {
    struct Case {
        const char* name;
        const char* family;
        int pixels, weight, italic;
    };
    // In the first name the seventh field, after the empty one between two hyphens, gives 30
    // pixels; "bold" becomes 700 and the slant "o" becomes italic 1, as "i" does in the third.
    const Case cases[] = {
        {"-adobe-helvetica-bold-o-normal--30-300-75-75-p-0-iso8859-1", "helvetica", 30, 700, 1},
        {"-misc-dejavu sans mono-medium-r-normal--40-*", "dejavu sans mono", 40, 500, 0},
        {"-misc-dejavu serif-regular-i-normal--9-*", "dejavu serif", 9, 400, 1},
        {"-misc-fixed-medium-r-normal--x-*", "fixed", 0, 500, 0},  // no size: the default
        {"courier", "", 0, 400, 0},                                  // no fields at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RSfont* parsed = RSfont_from_xlfd(c.name);
        RSfont* direct = RSfont_create(c.family, c.pixels, c.weight, c.italic);
        ASSERT_NE(parsed, nullptr);
        ASSERT_NE(direct, nullptr);
        EXPECT_EQ(metrics_of(parsed), metrics_of(direct));
        RSfont_delete(parsed);
        RSfont_delete(direct);
    }
}

bool clear_bit(const uint8_t* bits, int w, int h, int x, int y_from_top) {
    // Rows of one-bit pixels are padded to whole 32-bit words: a width of 33 gives 64 / 32 * 4 = 8
    // bytes.
    const int row_bytes = (w + 31) / 32 * 4;
    // Rows are stored bottom up, so the top line, 0, is read from stored row h - 1.
    const uint8_t* row = bits + static_cast<size_t>(h - 1 - y_from_top) * row_bytes;
    // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 5.
    return ((row[x >> 3] >> (7 - (x & 7))) & 1) == 0;
}

// The bitmap has exactly the block's measure in its font, says its resolution, and holds text
// (clear bits) only inside; a larger font makes a larger bitmap of the same text.
TEST(RasterTextBitmap, BitmapTakesTheMeasureOfItsFont) {
    RSfont* big = RSfont_create("DejaVu Sans Mono", 40, 400, 0);
    ASSERT_NE(big, nullptr);
    RStextBlock small_block{}, big_block{};
    uint8_t* small_bits = nullptr;
    uint8_t* big_bits = nullptr;
    RStextBitmap* small = RStext_bitmap(nullptr, "Ay\nq", RS_TEXT_UNDERLINE, 1, 96, 72, &small_bits, &small_block);
    RStextBitmap* large = RStext_bitmap(big, "Ay\nq", RS_TEXT_UNDERLINE, 1, 0, 0, &big_bits, &big_block);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small_bits, nullptr);

    RSdc* dc = RSdc_create();
    // Measured before any font is selected, to match the null font given to the first bitmap.
    const RStextBlock stock = RStext_block_measure(dc, "Ay\nq", RS_TEXT_UNDERLINE);
    RSdc_select_font(dc, big);
    const RStextBlock measured_big = RStext_block_measure(dc, "Ay\nq", RS_TEXT_UNDERLINE);
    RSdc_select_font(dc, nullptr);
    RSdc_delete(dc);

    EXPECT_EQ(std::memcmp(&small_block, &stock, sizeof stock), 0);
    EXPECT_EQ(std::memcmp(&big_block, &measured_big, sizeof stock), 0);
    EXPECT_EQ(small->width, stock.width);
    EXPECT_EQ(small->height, stock.height);
    EXPECT_EQ(small->x_resolution, 96);
    EXPECT_EQ(small->y_resolution, 72);
    EXPECT_GT(big_block.height, 2 * stock.height);
    EXPECT_GT(big_block.width, 2 * stock.width);
    int text_bits = 0;
    for (int y = 0; y < small->height; ++y)
        for (int x = 0; x < small->width; ++x) text_bits += clear_bit(small_bits, small->width, small->height, x, y);
    EXPECT_GT(text_bits, 10);
    RStext_bitmap_free(small, small_bits);
    RStext_bitmap_free(large, big_bits);
    RSfont_delete(big);

    // Starts as a non-null pointer, and the block below as ones, so the null and the zero found
    // afterwards can only come from the call.
    uint8_t* none = reinterpret_cast<uint8_t*>(&text_bits);
    RStextBlock empty{1, 1, 1, 1};
    EXPECT_EQ(RStext_bitmap(nullptr, "", 0, 0, 0, 0, &none, &empty), nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(RStext_bitmap(nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr), nullptr);
}

}  // namespace
