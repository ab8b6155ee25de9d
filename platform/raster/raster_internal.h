// What the parts of the raster surface share: the records behind its handles and the pixel
// writers every shape, blit and glyph ends in.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/raster/raster.h"

struct RSbitmap {
    int width;
    int height;
    int bits;
    int bottom_up;
    int row_bytes;
    uint8_t* data;
    RSpalette table;  // 1- and 8-bit bitmaps
};

// A set of disjoint rectangles, so that no pixel is drawn twice through it.
struct RSregion {
    std::vector<RSrect> rects;
};

struct RSfont;

struct RSdc {
    RSbitmap* bitmap = nullptr;
    bool has_palette = false;
    RSpalette palette{};
    int pen_style = RS_PEN_SOLID;
    int pen_width = 1;
    RScolour pen_colour = 0;
    bool brush_null = false;
    RScolour brush_colour = RS_RGB(255, 255, 255);
    int rop = RS_ROP_COPY;
    RScolour text_colour = 0;
    int bg_opaque = 0;
    RScolour bg_colour = RS_RGB(255, 255, 255);
    RSfont* font = nullptr;  // null: the stock font
    bool has_clip = false;
    std::vector<RSrect> clip;
    int cur_x = 0;
    int cur_y = 0;
};

namespace rs {

// A colour made ready for one bitmap: blue, green, red bytes on 24-bit bitmaps, the index on
// 8- and 1-bit ones.
struct Ink {
    uint8_t b, g, r;
    uint8_t index;
};

// The table plain colours are matched against and palette references read from.
const RSpalette* match_table(const RSdc* dc);
void colour_rgb(const RSdc* dc, RScolour colour, uint8_t rgb[3]);
Ink make_ink(const RSdc* dc, RScolour colour);
int nearest_entry(const RSpalette* table, int r, int g, int b);

uint8_t* row_ptr(RSbitmap* bm, int y);
const uint8_t* row_ptr(const RSbitmap* bm, int y);

// The rectangles a context may draw into: its clip region cut to its bitmap (or the bitmap).
void visible_rects(const RSdc* dc, std::vector<RSrect>& out);
bool visible(const RSdc* dc, int x, int y);

// Pixels [x0, x1) of row y, with the raster operation (rop) given, clipped.
void fill_span(RSdc* dc, int y, int x0, int x1, const Ink& ink, int rop);
void put_pixel(RSdc* dc, int x, int y, const Ink& ink, int rop);
// Blends a colour with coverage 0..255 into a 24-bit pixel; on 1- and 8-bit bitmaps a coverage
// of 128 or more sets the pixel.
void blend_pixel(RSdc* dc, int x, int y, const Ink& ink, int coverage);

// Fills a polygon of real-valued vertices by the even-odd rule, pixel centres inside.
void fill_polygon(RSdc* dc, const double* xs, const double* ys, int n, const Ink& ink, int rop);

}  // namespace rs
