// The rasteriser's own helpers, shared by its files (sw_batch.cpp, sw_raster.cpp, sw_lines.cpp,
// sw_sphere.cpp) and nobody else.
#pragma once

#include <cstdint>

#include "src/render/sw/sw_internal.h"

struct GDview;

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

// The (top, middle, bottom) order of the triangle p[0], p[1], p[2] as indices 0..2; false when
// all three rows are equal.
bool GDsw_tri_order(const GDswPoint* p, int order[3]);
// False when the triangle (ordered, indices 0..2) is to be culled under the state's cull mode;
// index is the triangle's position in its strip.
bool GDsw_tri_visible(int cull, const GDswPoint* p, const int order[3], int index,
                      int orientation);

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
