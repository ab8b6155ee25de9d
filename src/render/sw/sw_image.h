// Image primitives and the conversion of image data into display pixels: the routines of
// sw_image.cpp and sw_dither.cpp that only they and their tests call.
#pragma once

#include <cstdint>

#include "src/render/sw/sw_internal.h"

struct PALramp;
struct PALvirt;

// ---- conversion to display pixels (sw_dither.cpp) ----

// The colour ramp of the state's datamap in the system palette holding vp → 1; 0 after printing
// why there is none.
int GDsw_dither_find_ramp(GDstate* state, PALvirt* vp, PALramp** ramp);

// ---- image primitives (sw_image.cpp) ----

// One visible tile of a tiled image, handed from the placement to the primitive.
struct GDswPlacedImage {
    int valid;
    int ready;  // 1: pixels are display pixels; 0: a scale buffer of source values
    int x, y;   // window position
    int width, height;
    uint8_t* shared;  // a buffer inside a shared draw buffer; never used
    uint8_t* pixels;  // a buffer of its own, freed by the primitive
};

// The grid cell (column, and row from the top) of the n-th tile shown, by orientation: 0 up
// each column from the bottom, columns left to right; 1 along each row, rows from the bottom
// up; 2 down each column from the top; 3 along each row, rows from the top down.
void GDsw_tile_cell(int orientation, int across, int down, int n, int* column, int* row);
// A tile's size and its margins within its cell.
struct GDswTileSize {
    int width, height;
    int margin_x, margin_y;
};
// The tile size from the drawn size (width, height as placed; w, h rounded); mode 1 makes
// square tiles centred in their cells; all 0 without a tile across or down.
GDswTileSize GDsw_tile_size(float width, float height, int w, int h, int across, int down,
                            int mode);

// The window rectangles (one row each) a span list lets an image of width x height at x, y
// draw into, at most one per row → how many; rows marked 0x7fff and spans outside the image
// give none.
int GDsw_image_span_rects(int x, int y, int width, int height, const int16_t* spans,
                          RSrect* out);

// Converts (unless display_format) and draws width x height pixels at x, y of the view,
// clipped to the spans when given → 1 drawn, 0 not. Pixels that are not display pixels are
// freed here; display pixels belong to the caller.
int GDsw_draw_image_rect(GDgeom* geom, GDstate* state, uint8_t* pixels, int display_format,
                         int x, int y, int width, int height, const int16_t* spans);

// The tiles of a tiled image, each scaled into a buffer of its own → 1 with at least one
// visible tile (*list has *count entries; the caller frees each entry's pixels and the list),
// else 0. rect is x, y, width, height.
int GDsw_image_draw_tiled(GDgeom* geom, GDstate* state, uint8_t** shared, int* rect, int* count,
                          GDswPlacedImage** list, void* reserved, int* ready);

// Places and scales (or rotates) a single image → 1 when something is visible, with the
// buffer, its rectangle (x, y, width, height), the rotation's row spans (null unrotated; the
// caller frees them) and whether the buffer holds display pixels.
int GDsw_image_place(GDgeom* geom, GDstate* state, uint8_t** pixels, int* rect, int16_t** spans,
                     int* ready);
