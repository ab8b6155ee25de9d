// Line-integral convolution: a 2-D vector field on a structured grid becomes an image of the
// same size in which a fixed white-noise pattern is smeared along the flow. The image is a
// node-data field of byte colours (alpha, red, green, blue per pixel); the rows are shared out
// over the thread pool in fixed bands, so the image is the same for every thread count.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

// Update method: 1 when the image was written, 0 otherwise (after a report when the input is
// unusable or memory runs out).
int lic_texture_func(OMobj_id module, int event_mask, int seq);

// What the user sets (see the module's object definition).
struct KTlicParams {
    int line = 10;       // kernel length L: the most samples taken in each direction
    int norm = 0;        // non-zero: normalise by the full kernel
    double rate = 0.0;   // share of noise pixels that are black
    int cycle = 0;       // ripples of the animated kernel
    int phase = 0;       // animation phase, in fifths of a ripple period
    int animflag = 0;    // periodic (animated) kernel
    int filvecflag = 0;  // kernel length grows with the vector magnitude
    int colvecflag = 0;  // tint red for strong, blue for weak vectors
    int comp_x = 0;      // vector component used as x
    int comp_y = 1;      // vector component used as y
};

// The noise of n pixels in node order: 0 where "rate" reaches the pixel's draw, else 255. The
// generator is re-seeded at every call, so the pattern depends only on n.
void KTlic_noise(int64_t n, double rate, unsigned char* noise);

// The integral from a to b of (1 + cos(c s)) (1 + cos(d s + e)) / 4. Where c, d, c + d or c - d
// is zero the integral is taken in its limit, so every kernel has weights.
float lic_kernel_integral(double a, double b, double c, double d, double e);

// One step of the walk from (x, y) along (vx, vy) to the nearest edge of the current pixel.
// side: the side through which the last step left its cell (1 -y, 2 +y, 3 +x, 4 -x; 0 at the
// start). The result's side is 0 when the step would turn back across that edge.
struct KTlicStep {
    double dx = 0, dy = 0;
    int side = 0;
};
KTlicStep lic_cell_step(double x, double y, double vx, double vy, int side);

// The image of W x H pixels (4 bytes each) from the vectors (veclen floats per node, rows with
// x fastest) and the noise of KTlic_noise; magnitude is scratch of W x H floats. comp_x and comp_y
// must lie below veclen; line is taken within 1 and W x H. Progress is reported from the calling
// thread; 1 when done, 0 when the user stopped it or the animated kernel's weights could not be
// had (reported).
int KTlic_image(const KTlicParams& params, const float* vectors, int veclen, int64_t W, int64_t H,
                const unsigned char* noise, float* magnitude, unsigned char* image);
