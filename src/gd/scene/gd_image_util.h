// Where an image primitive (an image or a tiled image record) lands on the window: its pixel
// size, its turn on the screen, a mirrored placement and the border of each tile, worked out
// from the object-to-screen matrix and kept in the record until the linear part of that matrix
// or the viewport changes; and which part of it the window shows. Renderers that draw images
// pixel by pixel and the image hit test use them.
#pragma once

struct GDgeom;
struct GDstate;

// One side of a turned image: its ends as placed, its ends clipped to the window, a status
// (0 outside, 1 clipped, 2 wholly inside) and the window sides it crossed (bits 1 left, 2 right,
// 4 below, 8 above; for a side outside, the outcode of its start).
struct GDclip_edge {
    int x0, y0, x1, y1;
    int cx0, cy0, cx1, cy1;
    int status;
    int sides;
};

// 1 with the placement: top-left pixel (x, y; y grows downwards), width and height in pixels
// (negative when mirrored), angle in degrees and, for tiled images, the border per tile side.
// 0 when the image is not drawn: smaller than a pixel, or a record without corners or of a
// space dimension other than 2 or 3 (both reported).
int GDutil_image_geom(GDstate* state, GDgeom* geom, float* angle, float* x, float* y, float* width,
                      float* height, float* xborder, float* yborder);

// 1 when x < xmin, 2 when x > xmax, plus 4 when y < ymin, 8 when y > ymax; 0 inside (limits
// inclusive). Also stored in *code when given.
int GDclip_outcode(int x, int y, int xmin, int xmax, int ymin, int ymax, int* code);

// Where an image lands in the window and what of it shows: the corner (x, y) and a range of
// columns x0..x1 and rows y0..y1, of the image or of the window as each call says. The clipping
// and the renderers' resampling move and trim it to what they draw.
struct GDimage_place {
    int x, y;
    int x0, x1, y0, y1;
};

// An image of w x h pixels placed at (place->x, place->y) clipped to a window of W x H → 1 when
// something is visible. Unturned (angle exactly 0): the visible columns x0..x1 and rows y0..y1
// of the image (rows counted from its bottom), (x, y) moved into the window. Turned: the
// visible box of the window, (x, y) its minimum corner.
int GDutil_image_clip(int W, int H, int w, int h, float angle, GDimage_place* place);

// The turned image's four sides (corners P1, P2, P3, P4 as P1→P2, P2→P3, P3→P4, P4→P1 in
// edges) clipped to [0, W] x [0, H]; the visible box into x0..x1, y0..y1 and (x, y) its minimum
// corner → 1 when the box spans a pixel each way.
int GDutil_image_clip_rotated(int W, int H, float angle, int w, int h, GDimage_place* place,
                              GDclip_edge edges[4]);

// The image hit test a view offers as its "pick_image": the pick pixel inside the placed image
// appends a pick with the picked pixel's position and index → 1; 0 for a record it cannot test.
int GDpick_image(GDgeom* geom, GDstate* state);
