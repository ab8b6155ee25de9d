/*
 * Lays out text of several lines, draws it into a context, and can render it to a 1-bit image held
 * in plain allocated memory. Measuring and drawing split the text at newlines and share the same
 * line step and insets, so a change to the spacing in one must be made in the other. The image
 * builder measures first, makes a bitmap of that size, draws the block into it and copies the bits
 * out. A separate helper turns an X logical font name into a font request.
 */
#include "platform/raster/text_bitmap.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A fixed sample is measured, so the line step does not depend on the text; the zero start leaves
// 0 if measuring fails.
int block_line_height(RSdc* dc) {
    int w = 0, h = 0;
    RSdc_text_extent(dc, "Ay", 2, &w, &h);
    return h;
}

// Field k of an X logical font name, counted from 0 after the leading "-"; empty when absent.
std::string xlfd_field(const std::string& name, int k) {
    const size_t first = name.find('-');
    if (first == std::string::npos) return {};
    size_t start = first + 1;
    // Each pass skips one field. In "-a-b-c" with k = 1, start moves from 1 to 3 and the result is
    // "b".
    for (int i = 0; i < k; ++i) {
        const size_t dash = name.find('-', start);
        if (dash == std::string::npos) return {};
        start = dash + 1;
    }
    const size_t end = name.find('-', start);
    return name.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

// Measures with the font selected in the context; no bitmap needs to be selected. Null arguments
// give an all-zero block.
RStextBlock RStext_block_measure(RSdc* dc, const char* text, int attributes) {
    RStextBlock b{0, 0, 0, 0};
    if (!dc || !text) return b;
    const int h = block_line_height(dc);
    int64_t w = 0, total = 0, lines = 0;
    for (const char* line = text;;) {
        const char* end = std::strchr(line, '\n');
        const int len = static_cast<int>(end ? end - line : std::strlen(line));
        int lw = 0, lh = h;
        if (len > 0) RSdc_text_extent(dc, line, len, &lw, &lh);
        w = std::max<int64_t>(w, lw);
        total += lh;
        ++lines;
        if (!end) break;
        line = end + 1;
    }
    // A quarter of the line height goes between lines but not after the last: three lines of 13
    // give 3 * 13 + 2 * 3 = 45.
    if (lines > 1) total = lines * h + (lines - 1) * (h >> 2);
    if (attributes & (RS_TEXT_BOUNDS | RS_TEXT_BACKGROUND)) {
        b.x_inset = b.y_inset = 2;
        w += 4;
        total += 4;
    } else if (attributes & RS_TEXT_UNDERLINE) {
        // Makes room for the underline, drawn on the row just below the text: at height 13 the
        // block is 17 high and the line falls on row 2 + 13 = 15.
        b.y_inset = 2;
        total += 4;
    }
    b.width = static_cast<int>(std::min<int64_t>(w, INT32_MAX));
    b.height = static_cast<int>(std::min<int64_t>(total, INT32_MAX));
    return b;
}

void RSdc_text_block(RSdc* dc, int align_h, int attributes, const char* text, int left, int top,
                     int text_x, int text_y, int box_w, int box_h, RScolour background, int shadow) {
    if (!dc || !text) return;
    // Kept because a shadow pass draws in the background colour and puts this one back at the end.
    // A filled background takes precedence, and the text then keeps its own colour.
    const RScolour text_colour = RSdc_text_colour(dc);
    if (attributes & RS_TEXT_BACKGROUND)
        RSdc_fill_rect(dc, {left, top, left + box_w, top + box_h}, background);
    else if (shadow)
        RSdc_set_text_colour(dc, background);
    const int h = block_line_height(dc);
    const int inset = (attributes & (RS_TEXT_BOUNDS | RS_TEXT_BACKGROUND)) ? 1 : 0;
    int64_t y = text_y;
    for (const char* line = text;;) {
        const char* end = std::strchr(line, '\n');
        const int len = static_cast<int>(end ? end - line : std::strlen(line));
        if (len > 0) {
            int w = 0, lh = 0;
            RSdc_text_extent(dc, line, len, &w, &lh);
            int64_t x = text_x;
            if (align_h == 2)
                x = static_cast<int64_t>(text_x) + box_w - w - 4 * inset;
            else if (align_h == 1)
                x = static_cast<int64_t>(text_x) + ((static_cast<int64_t>(box_w) - w) >> 1) - 2 * inset;
            // Back to int from 64 bits, held to half the range to leave headroom for the additions
            // below.
            const int ix = static_cast<int>(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2));
            const int iy = static_cast<int>(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2));
            RSdc_text_out(dc, ix, iy, line, len);
            if (attributes & RS_TEXT_UNDERLINE) {
                RSdc_move_to(dc, ix, iy + h);
                RSdc_line_to(dc, ix + w - 1, iy + h);
            }
        }
        // Empty lines advance too, which keeps the drawing in step with the measured height.
        y += h + (h >> 2);
        if (!end) break;
        line = end + 1;
    }
    if (attributes & RS_TEXT_BOUNDS) {
        // The last row and column inside the box. A one-pixel line leaves out its end point, so
        // each corner is drawn by the side that starts there.
        const int r = left + box_w - 1, b = top + box_h - 1;
        RSdc_move_to(dc, left, top);
        RSdc_line_to(dc, r, top);
        RSdc_line_to(dc, r, b);
        RSdc_line_to(dc, left, b);
        RSdc_line_to(dc, left, top);
    }
    if (shadow) RSdc_set_text_colour(dc, text_colour);
}

// The caller owns both the returned header and *bits, and gives them back through
// RStext_bitmap_free. A header can come back with *bits null, when the bitmap or the copy could
// not be made, so the two need separate checks.
RStextBitmap* RStext_bitmap(RSfont* font, const char* text, int attributes, int align_h, int ppi_x,
                            int ppi_y, uint8_t** bits, RStextBlock* block) {
    if (bits) *bits = nullptr;
    if (block) *block = {0, 0, 0, 0};
    if (!text || !*text) return nullptr;
    RSdc* dc = RSdc_create();
    if (!dc) return nullptr;
    // Selected before measuring, since the block size depends on the font.
    if (font) RSdc_select_font(dc, font);
    const RStextBlock b = RStext_block_measure(dc, text, attributes);
    if (block) *block = b;
    auto* info = static_cast<RStextBitmap*>(std::calloc(1, sizeof(RStextBitmap)));
    if (!info) {
        RSdc_delete(dc);
        return nullptr;
    }
    info->size = 40;
    info->width = b.width;
    info->height = b.height;
    info->planes = 1;
    info->bit_count = 1;
    info->x_resolution = ppi_x;
    info->y_resolution = ppi_y;
    // Colour entry 0 stays all zero from calloc; entry 1 gets 255 in its first three bytes.
    info->colours[1][0] = info->colours[1][1] = info->colours[1][2] = 255;
    // The bitmap is made to the measured size and everything drawn into it is cut to it, so a
    // text that draws wider than it measured still stays within its bits.
    RSbitmap* bitmap = RSbitmap_create(b.width, b.height, 1, nullptr);
    if (bitmap) {
        RSdc_select_bitmap(dc, bitmap);
        RSdc_set_background(dc, 0, RS_RGB(255, 255, 255));
        RSdc_set_text_colour(dc, RS_RGB(0, 0, 0));
        RSdc_set_pen(dc, RS_PEN_SOLID, 1, RS_RGB(0, 0, 0));
        RSdc_fill_rect(dc, {0, 0, b.width, b.height}, RS_RGB(255, 255, 255));
        RSdc_text_block(dc, align_h, attributes, text, 0, 0, b.x_inset, b.y_inset, b.width, b.height,
                        RSdc_background_colour(dc), 0);
        const size_t n = static_cast<size_t>(RSbitmap_row_bytes(bitmap)) * static_cast<size_t>(b.height);
        // The copy outlives the bitmap, which is deleted below.
        auto* out = static_cast<uint8_t*>(std::malloc(n));
        if (out) std::memcpy(out, RSbitmap_bits(bitmap), n);
        if (bits)
            *bits = out;
        else
            std::free(out);
        // Deselected before the delete, so the context never holds a pointer to a freed bitmap.
        RSdc_select_bitmap(dc, nullptr);
        RSbitmap_delete(bitmap);
    }
    RSdc_select_font(dc, nullptr);
    RSdc_delete(dc);
    return info;
}

void RStext_bitmap_free(RStextBitmap* info, uint8_t* bits) {
    std::free(info);
    std::free(bits);
}

// In "-misc-fixed-bold-i-normal--13" field 1 gives the family, 2 the weight, 3 the slant and 6 the
// pixel size: fixed, 700, italic, 13. A null name leaves every field empty and asks for weight
// 400, upright.
RSfont* RSfont_from_xlfd(const char* name) {
    const std::string n = name ? name : "";
    const std::string family = xlfd_field(n, 1).substr(0, 31);
    const std::string weight_name = xlfd_field(n, 2);
    const std::string slant = xlfd_field(n, 3);
    const int weight = weight_name == "medium" ? 500 : weight_name == "bold" ? 700 : 400;
    const int italic = !slant.empty() && (slant[0] == 'o' || slant[0] == 'i');
    int pixels = 0;
    // A missing, non-numeric or negative size becomes 0, which RSfont_create turns into its
    // default height.
    if (std::sscanf(xlfd_field(n, 6).c_str(), "%d", &pixels) != 1 || pixels < 0) pixels = 0;
    return RSfont_create(family.c_str(), pixels, weight, italic);
}
