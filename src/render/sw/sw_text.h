// Text of the software renderer: the steps of drawing text that the renderer's own text
// primitives share (the bitmaps themselves come from the raster surface's text maker).
#pragma once

#include <cstdint>

#include "platform/raster/text_bitmap.h"
#include "src/render/sw/sw_internal.h"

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
void GDsw_text_bitmap_zdraw(GDstate* state, const RStextBitmap* info, const uint8_t* bits,
                            const GDswPoint* position, const float* text_colour,
                            const float* background, int shadow);
