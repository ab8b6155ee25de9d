// OpenGL's fixed-function lighting of vertices, worked out here: a surface of a million
// vertices lit by the driver is lit on the one thread that draws, while the same equation over
// the vertices runs on the pool. The lit colours are drawn with lighting off, giving the colours
// the driver would have given (within the rounding of its own arithmetic).
#pragma once

#include <cstdint>

inline constexpr int OGL_LIGHTS_MAX = 8;

// One enabled light, in eye coordinates, as GL keeps it.
struct OGLlight {
    float ambient[4], diffuse[4], specular[4];
    float position[4];    // w 0: a direction towards the light
    float spot_direction[3];
    float spot_exponent, spot_cos_cutoff;  // cos_cutoff -2: no spot (cut-off 180)
    float attenuation[3];                  // constant, linear, quadratic
};

// What lights a front face: the lights, the material, the light model and the transform of
// positions and normals into eye coordinates.
struct OGLlight_model {
    int nlights;
    OGLlight lights[OGL_LIGHTS_MAX];
    float emission[4], ambient[4], diffuse[4], specular[4];
    float shininess;
    float scene_ambient[4];
    bool local_viewer;
    // Which material colours follow the vertex colour: a GL colour-material mode (GL_AMBIENT,
    // GL_DIFFUSE, GL_AMBIENT_AND_DIFFUSE, GL_SPECULAR, GL_EMISSION), or 0 for none.
    unsigned tracked;
    float modelview[16];   // column-major, as GL gives it
    float normal_matrix[9];  // the inverse transpose of its upper 3x3, row-major
    bool normalize;          // GL_NORMALIZE
    float rescale;           // GL_RESCALE_NORMAL's factor, 1 when off
};

// The state of the current context, when its lighting is one this evaluation gives alike:
// lighting on, one-sided, no separate specular colour, no program → false otherwise (GL
// lights the draw itself then).
bool OGLlight_model_read(OGLlight_model* m);

// The lit colour (clamped to 0..1, alpha that of the diffuse colour) of a vertex at position
// `xyz` (object coordinates, z 0 when `dims` is 2) with normal `n` and vertex colour `c`
// (taken where the material follows it).
void OGLlight_vertex(const OGLlight_model& m, const float* xyz, int dims, const float n[3],
                     const float c[4], float out[4]);
