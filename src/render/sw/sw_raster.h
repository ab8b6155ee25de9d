// The rasteriser's own helpers, shared by its files (sw_batch.cpp, sw_raster.cpp, sw_lines.cpp,
// sw_sphere.cpp) and nobody else.
#pragma once

#include <cstdint>
#include <cstdio>

#include "src/render/sw/sw_internal.h"

struct GDrender_view;

// Converts a float to int by truncation with a range guard: NaN becomes 0 and values beyond
// +-2^30 are held there, so that bad input never reaches an undefined conversion.
inline int32_t GDsw_trunc_int(float v) {
    if (!(v > -1073741824.0f)) return v != v ? 0 : -1073741824;
    if (v > 1073741824.0f) return 1073741824;
    return static_cast<int32_t>(v);
}
inline int32_t GDsw_trunc_int(double v) {
    if (!(v > -1073741824.0)) return v != v ? 0 : -1073741824;
    if (v > 1073741824.0) return 1073741824;
    return static_cast<int32_t>(v);
}

// A depth value of the buffer from a wider one: held in 0..65535 instead of cut to 16 bits.
inline uint32_t GDsw_depth_clamp(int64_t v) {
    return v < 0 ? 0u : (v > 65535 ? 65535u : static_cast<uint32_t>(v));
}

// A frame-buffer pixel from the low 8 bits of red, green and blue.
inline uint32_t GDsw_pack(int32_t r, int32_t g, int32_t b) {
    return (static_cast<uint32_t>(b & 255) << 24) | (static_cast<uint32_t>(g & 255) << 16) |
           (static_cast<uint32_t>(r & 255) << 8);
}

// A clip-space vertex projected to the drawing area (GDsw_project_vertex), inline for batches.
inline GDswPoint GDsw_project(const float* h, int width, int height, float depth_offset) {
    int32_t off = GDsw_trunc_int(depth_offset * 65534.0f);
    int32_t half = (65534 - off) >> 1;
    float w = h[3];
    GDswPoint p;
    p.x = (width + GDsw_trunc_int(static_cast<float>(width) * h[0] / w)) >> 1;
    p.y = (height - GDsw_trunc_int(static_cast<float>(height) * h[1] / w)) >> 1;
    p.z = GDsw_trunc_int((h[2] / w + 1.0f) * static_cast<float>(half) + static_cast<float>(off));
    return p;
}

// The column of an edge (16.16 pixels) at the centre of `row`, for the edge from its upper end
// (xt, yt) (fine) downwards with the slope s (16.16 pixels per row). Every triangle works an
// edge out from the same end with the same slope, so neighbours agree on it to the last bit.
inline int64_t GDsw_edge_at(int64_t xt, int64_t yt, int64_t s, int64_t row) {
    return xt * (65536 / GD_SW_SUB) +
           ((s * (row * GD_SW_SUB + GD_SW_SUB / 2 - yt)) >> GD_SW_SUB_BITS);
}

// A per-pixel step (of depth x 256) over a fine distance d, rounded down.
inline int64_t GDsw_fine_steps(int64_t d, int64_t per_pixel) {
    return (d * per_pixel) >> GD_SW_SUB_BITS;
}

// The distance of a pixel's column or row from a fine coordinate, in pixels.
inline float GDsw_pixels_from(int pixel, int32_t fine) {
    return static_cast<float>(int64_t{pixel} * GD_SW_SUB - fine) * (1.0f / GD_SW_SUB);
}

// Twice the signed area of the triangle corners[0..2] of p, in that corner order.
inline int64_t GDsw_tri_area2(const int* corners, const GDswPoint* p) {
    const GDswPoint& p0 = p[corners[0]];
    const GDswPoint& p1 = p[corners[1]];
    const GDswPoint& p2 = p[corners[2]];
    const int64_t a = int64_t(p1.x) - p0.x, b = int64_t(p2.y) - p0.y;
    const int64_t c = int64_t(p2.x) - p0.x, d = int64_t(p1.y) - p0.y;
    return a * b - c * d;
}

// GDsw_tri_gradients given GD_SW_SUB over the triangle's doubled area (fine points, in corner
// order, not 0): strips work those out a batch at a time. Colours and the scalar are interpolated in
// single precision, so their gradients come from factors worked out once per triangle;
// texture coordinates and depth keep double precision.
inline void GDsw_tri_gradients_inv(const int* corners, const int32_t* colours, const float* tex,
                                   const float* scalars, const GDswPoint* p, double k,
                                   GDswGradients* out) {
    const int i0 = corners[0], i1 = corners[1], i2 = corners[2];
    const GDswPoint& p0 = p[i0];
    const GDswPoint& p1 = p[i1];
    const GDswPoint& p2 = p[i2];
    const int64_t a = int64_t(p1.x) - p0.x, b = int64_t(p2.y) - p0.y;
    const int64_t c = int64_t(p2.x) - p0.x, d = int64_t(p1.y) - p0.y;
    const double bk = static_cast<double>(b) * k, dk = static_cast<double>(d) * k;
    const double ck = static_cast<double>(c) * k, ak = static_cast<double>(a) * k;
    const float fbk = static_cast<float>(bk), fdk = static_cast<float>(dk);
    const float fck = static_cast<float>(ck), fak = static_cast<float>(ak);
    if (colours)
        for (int j = 0; j < 3; ++j) {
            const float s1 = static_cast<float>(colours[3 * i1 + j] - colours[3 * i0 + j]);
            const float s2 = static_cast<float>(colours[3 * i2 + j] - colours[3 * i0 + j]);
            out->colour_dx[j] = s1 * fbk - s2 * fdk;
            out->colour_dy[j] = -(s1 * fck - s2 * fak);
        }
    if (tex)
        for (int j = 0; j < 4; ++j) {
            const double s1 = double(tex[4 * i1 + j]) - tex[4 * i0 + j];
            const double s2 = double(tex[4 * i2 + j]) - tex[4 * i0 + j];
            out->tex_dx[j] = s1 * bk - s2 * dk;
            out->tex_dy[j] = -(s1 * ck - s2 * ak);
        }
    if (scalars) {
        const float s1 = scalars[i1] - scalars[i0], s2 = scalars[i2] - scalars[i0];
        out->scalar_dx = s1 * fbk - s2 * fdk;
        out->scalar_dy = -(s1 * fck - s2 * fak);
    }
    const double z1 = double(p1.z) - p0.z, z2 = double(p2.z) - p0.z;
    out->depth_dx = GDsw_trunc_int((z1 * static_cast<double>(b) - z2 * static_cast<double>(d)) *
                                   k * 256.0);
    out->depth_dy = GDsw_trunc_int(-(z1 * static_cast<double>(c) - z2 * static_cast<double>(a)) *
                                   k * 256.0);
}

// The (top, middle, bottom) order of the triangle p[0], p[1], p[2] as indices 0..2; false when
// all three rows are equal.
inline bool GDsw_tri_order(const GDswPoint* p, int order[3]);
// False when the triangle (ordered, indices 0..2) is to be culled under the state's cull mode;
// index is the triangle's position in its strip.
inline bool GDsw_tri_visible(int cull, const GDswPoint* p, const int order[3], int index,
                             int orientation);

// True when triangle i of a strip of clip-space vertices faces the viewer: the rule of the
// culling (a clockwise triangle on the screen is a front face when the orientation flag equals
// the parity of i), taken on the vertices divided by w.
inline bool GDsw_tri_front(const float* hverts, int i, int orientation) {
    const float* a = hverts + 4 * i;
    const float* b = a + 4;
    const float* c = a + 8;
    const float ax = a[0] / a[3], ay = a[1] / a[3];
    const float cross = (b[0] / b[3] - ax) * (c[1] / c[3] - ay) -
                        (b[1] / b[3] - ay) * (c[0] / c[3] - ax);
    return ((i & 1) == orientation) ? !(cross > 0.0f) : !(cross < 0.0f);
}

void GDsw_strip_background(GDstate* state, int count, const float* hverts,
                           const float* background, int orientation);
void GDsw_strip_flat(GDstate* state, int count, const float* hverts, const float* facet_colours,
                     const float* facet_alphas, int orientation);
void GDsw_strip_smooth(GDstate* state, int count, const float* hverts,
                       const float* vertex_normals, const float* facet_normals,
                       const float* vertex_colours, const float* facet_colours,
                       const float* vertex_alphas, const float* tex2, const float* tex3,
                       int orientation);

void GDsw_zlines(GDstate* state, int count, const float* hverts, const float* colours, int step,
                 int per_vertex, int segment_mode);
void GDsw_zline_wide(GDstate* state, const GDswPoint* a, const GDswPoint* b, const int32_t* ca,
                     const int32_t* cb);
void GDsw_zpoints(GDstate* state, int count, const float* hverts, const float* colours);

void GDsw_zsphere(GDstate* state, const GDswPoint* centre, const GDswSphereSize* size,
                  const int32_t* colour);

// ---- inline definitions ----

inline bool GDsw_tri_order(const GDswPoint* p, int order[3]) {
    static constexpr int kOrder[8][3] = {{0, 0, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2},
                                         {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {0, 0, 0}};
    int32_t y0 = p[0].y, y1 = p[1].y, y2 = p[2].y;
    int c = (y0 < y1 ? 1 : 0) + (y1 < y2 ? 2 : 0) + (y2 < y0 ? 4 : 0);
    if (c == 0) return false;
    if (c == 7) {
        std::fputs("invalid topology case!\n", stderr);
        return false;
    }
    int t = kOrder[c][0], m = kOrder[c][1], b = kOrder[c][2];
    if (p[m].y == p[t].y && p[m].x < p[t].x) {
        int s = t;
        t = m;
        m = s;
    }
    order[0] = t;
    order[1] = m;
    order[2] = b;
    return true;
}

inline bool GDsw_tri_visible(int cull, const GDswPoint* p, const int order[3], int index,
                             int orientation) {
    if (cull != 1 && cull != 2) return true;
    int t = order[0], m = order[1], b = order[2];
    int number;
    if (p[t].y == p[m].y) {
        number = m - t;
    } else {
        int64_t sm = ((int64_t(p[m].x) - p[t].x) * 65536) / (int64_t(p[m].y) - p[t].y);
        int64_t sb = ((int64_t(p[b].x) - p[t].x) * 65536) / (int64_t(p[b].y) - p[t].y);
        if (sm == sb) return false;
        number = sm < sb ? m - b : b - m;
    }
    bool clockwise = number == 1 || number == -2;
    bool front = clockwise == (orientation == (index & 1));
    return cull == 1 ? front : !front;
}
