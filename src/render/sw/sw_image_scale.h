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
struct GDview;

// Allocation that retries through the out-of-memory handler; null once the handler gives up.
void* GDsw_image_alloc(size_t bytes, const char* message);

// The 16384 weights: entry i is the 11-bit weight of the 14-bit fraction i (i / 8).
int GDsw_image_get_fractions(const int32_t** table);

// Fills out[0 .. end - start) with the source index (0 .. a - 1) of each destination index
// start .. end - 1, for a source of a pixels drawn over b destination pixels (b < 0 mirrors).
// 0 when the range cannot be mapped.
int GDsw_image_index_table(int a, int b, int start, int end, uint32_t* out);

// Index tables covering the visible ranges x0..x1 and y0..y1 of a (ax over bx, ay over by)
// placement; entry j of a table maps destination index window start + j. The tables are the
// process's own and stay valid until the next call. 0 when a table cannot be computed.
int GDsw_image_get_indices(int ax, int bx, int ay, int by, int x0, int x1, int y0, int y1,
                           const uint32_t** xtable, const uint32_t** ytable, int* xstart,
                           int* ystart);

// The four methods behind GDsw_image_scale, with its arguments.
int GDsw_image_point_scale(GDstate* state, const void* data, uint8_t** buffer, int* stride,
                           int veclen, int dtype, int sw, int dw, int sh, int dh, int x0, int x1,
                           int y0, int y1, int* flag);
int GDsw_image_flat_scale(GDstate* state, const void* data, uint8_t** buffer, int* stride,
                          int veclen, int dtype, int sw, int dw, int sh, int dh, int x0, int x1,
                          int y0, int y1, int* flag);
int GDsw_image_smooth_scale(GDstate* state, const void* data, uint8_t** buffer, int* stride,
                            int veclen, int dtype, int sw, int dw, int sh, int dh, int* x, int* y,
                            int x0, int x1, int y0, int y1, int* flag);
int GDsw_image_bilinear_scale(GDstate* state, const void* data, uint8_t** buffer, int* stride,
                              int veclen, int dtype, int sw, int dw, int sh, int dh, int* x,
                              int* y, int* x0, int* x1, int* y0, int* y1, int* flag);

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

// Resamples the scaled image (width x height elements of elem_size bytes) turned by the angle
// into out: rows y0..y1 of the window box, columns x0..x1; scans gets one (first, last) pair
// per row, 0x7fff, 0x7fff for an empty row. 1, or 0 when the scans list cannot be had.
int GDsw_image_rotate_rows(int width, int height, int min_x, int max_x, int min_y, int max_y,
                           int x0, int x1, int y0, int y1, int elem_size, float cos_a,
                           float sin_a, int veclen, int dtype, const uint8_t* scaled,
                           uint8_t* out, int16_t** scans);

// Moves a side lying outside the window [left, right] x [bottom, top] towards it along the
// axis (p, q); *distance gets how far (rounded). 1.
int GDsw_image_edge_advance(GDclip_edge* edge, int left, int right, int bottom, int top, double p,
                            double q, int* distance);

// The crossing of the line through (x1, y1), (x2, y2) with the line through (x3, y3), (x4, y4),
// rounded half up → 1; parallel lines store (x1, y1) → 0.
int GDsw_line_intersect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int* x,
                        int* y);
