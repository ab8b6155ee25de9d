// Stand-ins until the raster surface is written; deleted with it.
#include "platform/raster/raster.h"

// ---- bitmaps ----
RSbitmap* RSbitmap_create(int width, int height, int bits, const RSpalette* table) { return {}; }
// RSbitmap_create above hands out null, so there is no record to release here.
void RSbitmap_delete(RSbitmap* bitmap) {}
// Empty braces value-initialise the int result, so a caller reads a width of 0, whatever pointer
// it passes.
int RSbitmap_width(const RSbitmap* bitmap) { return {}; }
int RSbitmap_height(const RSbitmap* bitmap) { return {}; }
int RSbitmap_bits_per_pixel(const RSbitmap* bitmap) { return {}; }
int RSbitmap_bottom_up(const RSbitmap* bitmap) { return {}; }
int RSbitmap_row_bytes(const RSbitmap* bitmap) { return {}; }
// Null goes with the 0 from RSbitmap_row_bytes: a size worked out as row bytes times height comes
// to 0, and the pointer must not be read through.
uint8_t* RSbitmap_bits(RSbitmap* bitmap) { return {}; }
const RSpalette* RSbitmap_table(const RSbitmap* bitmap) { return {}; }

// ---- drawing contexts ----
RSdc* RSdc_create() { return {}; }
void RSdc_delete(RSdc* dc) {}
// Null stands for "nothing was selected before", so a caller that restores the old bitmap later
// passes null back.
RSbitmap* RSdc_select_bitmap(RSdc* dc, RSbitmap* bitmap) { return {}; }
RSbitmap* RSdc_bitmap(const RSdc* dc) { return {}; }
void RSdc_set_palette(RSdc* dc, const RSpalette* palette) {}
void RSdc_set_pen(RSdc* dc, int style, int width, RScolour colour) {}
void RSdc_set_null_pen(RSdc* dc) {}
void RSdc_set_brush(RSdc* dc, RScolour colour) {}
void RSdc_set_null_brush(RSdc* dc) {}
void RSdc_set_rop(RSdc* dc, int rop) {}
void RSdc_set_text_colour(RSdc* dc, RScolour colour) {}
// Value-initialised to 0, the same value the RSdc record gives text_colour at the start.
RScolour RSdc_text_colour(const RSdc* dc) { return {}; }
void RSdc_set_background(RSdc* dc, int opaque, RScolour colour) {}
RScolour RSdc_background_colour(const RSdc* dc) { return {}; }

// ---- shapes ----
void RSdc_move_to(RSdc* dc, int x, int y) {}
// The current position is not kept either, so a chain of line_to calls has no state to build on.
void RSdc_line_to(RSdc* dc, int x, int y) {}
void RSdc_polyline(RSdc* dc, const RSpoint* points, int count) {}
void RSdc_polygon(RSdc* dc, const RSpoint* points, int count) {}
void RSdc_rectangle(RSdc* dc, int left, int top, int right, int bottom) {}
void RSdc_fill_rect(RSdc* dc, const RSrect& rect, RScolour colour) {}

// ---- clip regions ----
RSregion* RSregion_create_rect(int left, int top, int right, int bottom) { return {}; }
void RSregion_union(RSregion* dst, const RSregion* src) {}
void RSregion_delete(RSregion* region) {}
void RSdc_select_clip(RSdc* dc, const RSregion* region) {}

// ---- bitmaps into contexts ----
void RSdc_blit(RSdc* dst, int x, int y, int w, int h, const RSdc* src, int sx, int sy) {}
void RSdc_put_bits(RSdc* dc, int x, int y, int w, int h, const uint8_t* bits, int bits_per_pixel, int bottom_up, const RSpalette* table) {}

// ---- fonts and text ----
RSfont* RSfont_stock_fixed() { return {}; }
RSfont* RSfont_create(const char* family, int height, int weight, int italic) { return {}; }
void RSfont_delete(RSfont* font) {}
RSfont* RSdc_select_font(RSdc* dc, RSfont* font) { return {}; }
// Returns 0 and leaves *width and *height unwritten, so callers must set both beforehand, as
// block_line_height does with its zeros.
int RSdc_text_extent(RSdc* dc, const char* text, int len, int* width, int* height) { return {}; }
// The same holds for these three outputs: they keep whatever the caller put in them.
int RSdc_text_metrics(RSdc* dc, int* ascent, int* descent, int* height) { return {}; }
void RSdc_text_out(RSdc* dc, int x, int y, const char* text, int len) {}
