// The raster surface: bitmaps in memory and drawing contexts that draw lines, shapes, text and
// bitmaps into them, with pens, brushes, a raster operation, fonts and clip regions. It is what
// the software renderer and the interaction code draw their 2D content with, off screen and in
// windows alike: the window layer shows a surface's bitmap, it never draws into it.
//
// Conventions (those of the classic device-context model, so that the drawing code above keeps
// its pixel rules):
// - Coordinates are pixels, x to the right and y downwards from the top-left corner.
// - Lines from (x0, y0) to (x1, y1) set every pixel of the Bresenham walk except the last one;
//   a line to the same point draws nothing. Pens of width greater than 1 are square-ended bands
//   of that width centred on the walk; patterned pens (dash, dot, dash-dot) are one pixel wide.
// - Rectangles and filled polygons cover the pixels whose centres lie inside (left and top edges
//   included, right and bottom edges excluded); polygons fill by the even-odd rule.
// - A bitmap holds 1, 8 or 24 bits per pixel. Rows are stored bottom-up (the first stored row is
//   the bottom one) unless the bitmap was made top-down; each stored row is padded to a multiple
//   of 4 bytes. 24-bit pixels are blue, green, red bytes; 8-bit pixels are indices into the
//   bitmap's colour table (or the context's palette); 1-bit pixels index a two-entry table,
//   most significant bit first.
// - Colours are colour references: 0x00BBGGRR is a colour, 0x01000000 | i is palette index i,
//   0x02000000 | BGR is the palette entry nearest to that colour. On a 24-bit bitmap a palette
//   form takes the entry's colour; on an 8-bit bitmap a plain colour takes the nearest entry.
//
// Every call accepts null handles and does nothing (or returns 0, null) with them. Main thread
// only.
#pragma once

#include <cstdint>

using RScolour = uint32_t;

constexpr RScolour RS_RGB(int r, int g, int b) {
    return static_cast<RScolour>((r & 255) | (g & 255) << 8 | (b & 255) << 16);
}
constexpr RScolour RS_PALETTE_INDEX(int i) { return 0x01000000u | static_cast<RScolour>(i & 255); }
constexpr RScolour RS_PALETTE_RGB(int r, int g, int b) { return 0x02000000u | RS_RGB(r, g, b); }

struct RSpoint {
    int x;
    int y;
};

struct RSrect {
    int left;
    int top;
    int right;   // excluded
    int bottom;  // excluded
};

// A colour table: up to 256 entries of red, green, blue.
struct RSpalette {
    int count;
    uint8_t rgb[256][3];
};

enum RSpen_style : int {
    RS_PEN_SOLID = 0,
    RS_PEN_DASH = 1,     // 18 on, 6 off
    RS_PEN_DOT = 2,      // 3 on, 3 off
    RS_PEN_DASHDOT = 3,  // 9 on, 6 off, 3 on, 6 off
    RS_PEN_NULL = 5,     // draws nothing
};

enum RSrop : int {
    RS_ROP_COPY = 0,  // the pen or brush colour replaces the pixel
    RS_ROP_XOR = 1,   // the pixel is exclusive-ored with the colour (its bytes, or its index)
};

struct RSbitmap;
struct RSdc;
struct RSregion;
struct RSfont;

// ---- bitmaps ----

// A bitmap of width x |height| pixels of 1, 8 or 24 bits, zero-filled; height < 0 makes it
// top-down. The table (copied) is the colour table of 1- and 8-bit bitmaps; null gives 1-bit
// bitmaps black and white and 8-bit bitmaps a grey ramp. Null for a size of 0 or less, other
// depths, or a size whose bytes do not fit in memory.
RSbitmap* RSbitmap_create(int width, int height, int bits, const RSpalette* table);
void RSbitmap_delete(RSbitmap* bitmap);
int RSbitmap_width(const RSbitmap* bitmap);
int RSbitmap_height(const RSbitmap* bitmap);  // always positive
int RSbitmap_bits_per_pixel(const RSbitmap* bitmap);
int RSbitmap_bottom_up(const RSbitmap* bitmap);
int RSbitmap_row_bytes(const RSbitmap* bitmap);  // a stored row, padded to 4 bytes
uint8_t* RSbitmap_bits(RSbitmap* bitmap);
const RSpalette* RSbitmap_table(const RSbitmap* bitmap);

// ---- drawing contexts ----

// A context with no bitmap of its own: it draws nothing until a bitmap is selected. Its pen is
// solid black of width 1, its brush solid white, text black on a transparent background, the
// raster operation copy, the font the stock fixed font, no clip region and no palette.
RSdc* RSdc_create();
void RSdc_delete(RSdc* dc);  // the selected bitmap, font and region stay the caller's
// Selects a bitmap (null: none) → the one selected before.
RSbitmap* RSdc_select_bitmap(RSdc* dc, RSbitmap* bitmap);
RSbitmap* RSdc_bitmap(const RSdc* dc);
// The palette that plain colours are matched against on 8-bit bitmaps and that palette
// references are read from on 24-bit ones (copied); null: the bitmap's own table.
void RSdc_set_palette(RSdc* dc, const RSpalette* palette);

void RSdc_set_pen(RSdc* dc, int style, int width, RScolour colour);
void RSdc_set_null_pen(RSdc* dc);
void RSdc_set_brush(RSdc* dc, RScolour colour);
void RSdc_set_null_brush(RSdc* dc);
void RSdc_set_rop(RSdc* dc, int rop);
void RSdc_set_text_colour(RSdc* dc, RScolour colour);
RScolour RSdc_text_colour(const RSdc* dc);
// Text background: transparent (opaque 0) or filled with the background colour.
void RSdc_set_background(RSdc* dc, int opaque, RScolour colour);
RScolour RSdc_background_colour(const RSdc* dc);

// ---- shapes ----

void RSdc_move_to(RSdc* dc, int x, int y);
void RSdc_line_to(RSdc* dc, int x, int y);  // with the pen; the current point moves to x, y
void RSdc_polyline(RSdc* dc, const RSpoint* points, int count);
// Filled with the brush, outlined with the pen.
void RSdc_polygon(RSdc* dc, const RSpoint* points, int count);
void RSdc_rectangle(RSdc* dc, int left, int top, int right, int bottom);
// Fills with a colour, whatever the brush, pen and raster operation.
void RSdc_fill_rect(RSdc* dc, const RSrect& rect, RScolour colour);

// ---- clip regions ----

RSregion* RSregion_create_rect(int left, int top, int right, int bottom);
// dst = dst ∪ src.
void RSregion_union(RSregion* dst, const RSregion* src);
void RSregion_delete(RSregion* region);
// Copies the region as the context's clip region; null removes it.
void RSdc_select_clip(RSdc* dc, const RSregion* region);

// ---- bitmaps into contexts ----

// Copies w x h pixels from src at (sx, sy) to dst at (x, y), converting between depths.
void RSdc_blit(RSdc* dst, int x, int y, int w, int h, const RSdc* src, int sx, int sy);
// Draws w x h pixels of a packed image (rows padded to 4 bytes, bottom-up when bottom_up is set)
// at (x, y). 8-bit pixels are indices into the table, or into the context's palette when the
// table is null; 24-bit pixels are blue, green, red.
void RSdc_put_bits(RSdc* dc, int x, int y, int w, int h, const uint8_t* bits, int bits_per_pixel,
                   int bottom_up, const RSpalette* table);

// ---- fonts and text ----

// Fontconfig's default set-up (its configuration and font caches, what a window toolkit's
// font database reads the first time it needs a font) begun on a thread of its own, so that it
// overlaps other start-up work instead of delaying the first window. The thread reads the
// environment: begin it once the environment is complete. It starts no process. Nothing when
// a set-up is under way or done. The two calls, and only they, may be made from any one thread.
void RSfonts_begin_setup();
// Waits for the set-up begun (nothing when none was): to be called before the toolkit's first
// font, which would otherwise load the same set-up a second time beside it.
void RSfonts_finish_setup();

// The stock fixed-pitch font (a monospaced face at 13 pixels); never deleted.
RSfont* RSfont_stock_fixed();
// A font of the face nearest to the family name (fontconfig), at height pixels (0: 13 pixels),
// with a weight 100..900 (400 regular, 700 bold) and slant. Null only when no font at all can
// be had; the caller keeps the stock font then.
RSfont* RSfont_create(const char* family, int height, int weight, int italic);
void RSfont_delete(RSfont* font);  // the stock font is never deleted
// Selects a font → the one selected before.
RSfont* RSdc_select_font(RSdc* dc, RSfont* font);
// Size of a line of text (len bytes of UTF-8) in the selected font: its advance width and the
// font's line height. 0 on failure.
int RSdc_text_extent(RSdc* dc, const char* text, int len, int* width, int* height);
// Ascent, descent and line height of the selected font.
int RSdc_text_metrics(RSdc* dc, int* ascent, int* descent, int* height);
// Draws a line of text with its cell's top-left corner at (x, y), in the text colour, on the
// background when that is opaque. Glyphs are rendered without grey levels on 1- and 8-bit
// bitmaps and with coverage blended into 24-bit ones.
void RSdc_text_out(RSdc* dc, int x, int y, const char* text, int len);
