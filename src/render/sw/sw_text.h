// Text of the software renderer: the 1-bit text bitmap that other renderers take their raster
// text from, and the steps of drawing text that the renderer's own text primitives share.
#pragma once

#include <cstdint>

#include "src/render/sw/sw_internal.h"

// A text bitmap's description: a 40-byte header followed by a two-entry colour table (entry 0
// black, entry 1 white) padded to 256 entries. Its bits (kept apart) are height rows of
// ((width + 31) ÷ 32) × 4 bytes, stored bottom-up; a clear bit is text, a set bit background.
struct GDswTextBitmap {
    uint32_t size;  // 40
    int32_t width;
    int32_t height;  // positive: rows bottom-up
    uint16_t planes;
    uint16_t bit_count;  // 1
    uint32_t compression;
    uint32_t image_size;
    int32_t x_resolution;
    int32_t y_resolution;
    uint32_t colours_used;
    uint32_t colours_important;
    uint8_t colours[256][4];  // blue, green, red, 0
};
static_assert(sizeof(GDswTextBitmap) == 1064, "the text bitmap description is 1064 bytes");

// Draws multi-line text and its decorations (background, underline, bounds box) into a context:
// the box at (left, top) of box_w x box_h, the first line at (text_x, text_y).
void GDsw_dc_text(GDstate* state, int align_h, int align_v, RSdc* dc, int attributes,
                  const char* text, int left, int top, int text_x, int text_y, int box_w,
                  int box_h, int shadow);
// An anchor vertex through the composite matrix to a pixel position and depth, moved by a text
// offset (null: none).
void GDsw_text_offset_point(GDstate* state, const float* vertex, GDswPoint* out,
                            const float* offset);
// The leader line from an anchor to its offset text: kind 3 depth-tested into the frame, other
// kinds with the pen of the drawing context.
void GDsw_text_lead_line(GDstate* state, int kind, const GDswPoint* from, const GDswPoint* to,
                         const float* colour, int shadow);
// Composites a text bitmap with its top-left corner at position (and its depth) into the frame
// and depth buffers; background pixels only when a background colour is given.
void GDsw_text_bitmap_zdraw(GDstate* state, const GDswTextBitmap* info, const uint8_t* bits,
                            const GDswPoint* position, const float* text_colour,
                            const float* background, int shadow);
