// Image resampling shared by the scaler, its kernels and the rotator: the fixed-point tables,
// the four resampling methods and the kernels behind them, and the rotation's steps.
//
// Positions along a source axis are 14-bit fixed point (16384 = one source pixel); weights of
// the display-pixel kernels are 11-bit (2048 = 1). Every buffer handed out here comes from
// std::malloc and is released with std::free by whoever owns it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/gd/scene/gd_image_util.h"

struct GDstate;
struct GDrender_view;

// Allocation that retries through the out-of-memory handler; null once the handler gives up.
void* GDsw_image_alloc(size_t bytes, const char* message);

// The 16384 weights: entry i is the 11-bit weight of the 14-bit fraction i (i / 8).
int GDsw_image_get_fractions(const int32_t** table);

// Fills out[0 .. end - start) with the source index (0 .. a - 1) of each destination index
// start .. end - 1, for a source of a pixels drawn over b destination pixels (b < 0 mirrors).
// 0 when the range cannot be mapped.
int GDsw_image_index_table(int a, int b, int start, int end, uint32_t* out);

// An image to resample: sw x sh source elements of veclen values of dtype (veclen 3 or 4: bytes
// of RGB or ARGB), drawn over dw x dh display pixels (a negative size mirrors that axis).
struct GDswImageSource {
    const void* data;
    int veclen;
    int dtype;
    int sw, sh;
    int dw, dh;
};

// The index tables of a placement: entry j of xtable maps destination column xstart + j, entry
// j of ytable destination row ystart + j.
struct GDswIndexTables {
    const uint32_t* xtable;
    const uint32_t* ytable;
    int xstart, ystart;
};

// Index tables covering the visible columns x0..x1 and rows y0..y1 of `visible` for a source
// of ax x ay pixels drawn over bx x by; the tables are the process's own and stay valid until
// the next call. 0 when a table cannot be computed.
int GDsw_image_get_indices(int ax, int bx, int ay, int by, const GDimage_place& visible,
                           GDswIndexTables* tables);

// The four methods behind GDsw_image_scale, with its arguments: the visible range of the
// destination in place (x0..x1, y0..y1), which the bilinear method trims and moves (x, y) by.
int GDsw_image_point_scale(GDstate* state, const GDswImageSource& source,
                           const GDimage_place& place, uint8_t** buffer, int* stride, int* flag);
int GDsw_image_flat_scale(GDstate* state, const GDswImageSource& source,
                          const GDimage_place& place, uint8_t** buffer, int* stride, int* flag);
int GDsw_image_smooth_scale(GDstate* state, const GDswImageSource& source,
                            const GDimage_place& place, uint8_t** buffer, int* stride, int* flag);
int GDsw_image_bilinear_scale(GDstate* state, const GDswImageSource& source,
                              GDimage_place* place, uint8_t** buffer, int* stride, int* flag);

// An interpolating resample (smooth and bilinear): |width| x |height| output pixels starting
// at source pixel (ix, iy) with fractions (fx, fy), advancing step_x and step_y per pixel.
// A negative width or height mirrors that axis.
struct GDswInterpJob {
    const void* data;
    int veclen;
    int dtype;
    int sw, sh;  // source size in pixels
    int width, height;
    int64_t ix, iy;
    int fx, fy;
    int step_x, step_y;
};

// A sampling resample (point and flat): output pixel (x, y) for x0 <= x < x1, y0 <= y < y1
// (relative to the tables' windows) is source pixel (xtable[x], ytable[y]).
struct GDswSampleJob {
    const void* data;
    int veclen;
    int dtype;
    int sw, dw, sh, dh;
    int x0, x1, y0, y1;
    const uint32_t* xtable;
    const uint32_t* ytable;
};

// The kernels: display pixels into *buffer (flag 1) when the display allows, else a scale
// buffer of the source's type replacing *buffer (flag 0). `owned` says that *buffer was
// allocated by the method and may be replaced; a buffer the caller or the view owns is never
// freed. 1 when done (also when the display takes nothing), 0 after a reported error.
int GDsw_image_interp_kernel(GDstate* state, const GDswInterpJob& job, uint8_t** buffer,
                             int* stride, int* flag, bool owned);
int GDsw_image_sample_kernel(GDstate* state, const GDswSampleJob& job, uint8_t** buffer,
                             int* stride, int* flag, bool owned);

// ---- rotation ----

// One turn of a scaled image (width x height elements of elem_size bytes, veclen values of
// dtype each) into out: the turned image's box min_x..max_x, min_y..max_y in the window, of
// which rows y0..y1 and columns x0..x1 are drawn.
struct GDswRotateRows {
    int width, height;
    int min_x, max_x, min_y, max_y;
    int x0, x1, y0, y1;
    int elem_size;
    float cos_a, sin_a;
    int veclen, dtype;
    const uint8_t* scaled;
    uint8_t* out;
};

// Resamples the turn row by row; scans gets one (first, last) pair per row, 0x7fff, 0x7fff for
// an empty row. 1, or 0 when the scans list cannot be had.
int GDsw_image_rotate_rows(const GDswRotateRows& turn, int16_t** scans);

// Moves a side lying outside the window [left, right] x [bottom, top] towards it along the
// axis (p, q); *distance gets how far (rounded). 1.
int GDsw_image_edge_advance(GDclip_edge* edge, int left, int right, int bottom, int top, double p,
                            double q, int* distance);

// A line through two points.
struct GDswLine {
    int x1, y1, x2, y2;
};

// The crossing of two lines, rounded half up → 1; parallel lines store the first line's first
// point → 0.
int GDsw_line_intersect(const GDswLine& a, const GDswLine& b, int* x, int* y);
