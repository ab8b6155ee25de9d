// Illuminated polylines: the parameter record read from a module or cell set, the three
// methods that prepare the illumination texture, the pattern and the tangents, and the render
// method of polyline cell sets that draws with them. Main thread only.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

struct GDobject;
struct GDgeom;
struct GDstate;

// Every field bears the name of the value it is read from ("param" and its groups
// "IlluminationModel", "HaloModel", "AnimationEffect").
struct iline_params {
    int width = 0;
    int height = 0;
    int illuminationOn = 0;
    double Ka = 0, Kd = 0, Ks = 0, n = 0, p = 0, Trans = 1, Blend = 0;
    int haloWidth = 0;
    int lineWidth = 0;
    int doDepthMask = 0;
    int doAntialiasHalo = 0;
    int doSmoothShade = 0;
    int animationOn = 0;
    int StairDash = 0;
    int StairType = 0;
    int effectLength = 0;
    int effectSpacing = 0;
    int TranspWidth = 0;
    int InverseEffect = 0;
    int effectStep = 0;
};

// Reads the whole group of obj's "param" in order; the first value that is missing or
// unreadable is reported and ends the reading → false (the fields after it keep the defaults
// above, so a caller may still fall back to plain lines).
bool iline_get_params(OMobj_id obj, iline_params& p);

// The illumination texture: width x height texels of R, G, B, A bytes, row i from the view
// term, column j from the light term. Every byte is clamped into 0..255 (a non-number is 0).
void iline_fill_texmap(const iline_params& p, uint8_t* texels);

// The pattern of p into out (effectLength + effectSpacing floats) → false when StairType is
// not 0, 1 or 2 for a ramp (out is then untouched).
bool iline_fill_effect(const iline_params& p, float* out);

// Unit tangents of the polylines (pairs of first and last node, both inclusive, already
// checked against nnodes) of nnodes nodes of nspace coordinates; zero for repeated nodes, the
// last node of a polyline takes its last segment's.
void iline_fill_tangents(int nspace, int64_t nnodes, const float* coords, int64_t npolys,
                         const int64_t* conn, float* tangents);

// Registers the three methods and the render method by name → 1 when all were registered.
int GDgl_iline_register_funcs();

// Object-manager methods (module id, event mask, sequence) → 1 done or nothing to do, 0 failed.
int iline_calc_texmap(OMobj_id obj, int mask, int seq);
int iline_create_effect_data(OMobj_id obj, int mask, int seq);
int iline_calc_tangents(OMobj_id obj, int mask, int seq);

// Render method of polyline cell sets (graphics object, cell set, geometry record, state).
void Illuminated_Polylines_Render(GDobject* object, OMobj_id cell_set, GDgeom* geom,
                                  GDstate* state);

// Rows 0 and 1 of a texture matrix (column-major; elements 12, 13 = 0.5, 15 = 1 are left as
// they are) from the current model-view matrix and GL_LIGHT0.
void iline_texture_matrix(float m[16], int positional);

// The pattern entry of the k-th node or segment of a polyline: (N - step + k) mod N, for any
// step (the phase wraps).
inline int64_t iline_pattern_index(int64_t n, int64_t step, int64_t k) {
    const int64_t s0 = ((n - step) % n + n) % n;
    return (s0 + k % n) % n;
}
