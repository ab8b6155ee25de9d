/*
 * Turns one colour into the other model by plain arithmetic on values passed by copy, with no
 * shared state. Both directions work in locals and store the results last, skipping null output
 * pointers, so a caller can ask for just the components it needs.
 */
#include "platform/base/color.h"

#include <algorithm>
#include <cmath>

void COLORhsv_to_rgb(float h, float s, float v, float* r, float* g, float* b) {
    float rgb[3] = {v, v, v};
    if (s != 0.0f && v != 0.0f) {
        float turn = h - std::floor(h);
        if (!(turn >= 0.0f && turn < 1.0f))  // not a number, or a rounding up to 1
            turn = 0.0f;
        const float sector = 6.0f * turn;
        // A turn just below 1 can round up to sector 6, so the index stops at 5. Hue 0.25 gives
        // sector 1.5, hence i = 1 and f = 0.5; with s = v = 1 the result is (0.5, 1, 0).
        const int i = std::min(static_cast<int>(sector), 5);
        const float f = sector - static_cast<float>(i);
        const float p = (1.0f - s) * v;
        const float q = (1.0f - f * s) * v;
        const float t = (1.0f - (1.0f - f) * s) * v;
        switch (i) {
            case 0: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;
            case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
            case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
            case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
            case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
            default: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
        }
    }
    if (r) *r = rgb[0];
    if (g) *g = rgb[1];
    if (b) *b = rgb[2];
}

void COLORrgb_to_hsv(float r, float g, float b, float* h, float* s, float* v) {
    const float top = std::max(r, std::max(g, b));
    const float bottom = std::min(r, std::min(g, b));
    const float span = top - bottom;
    float hue = 0.0f, sat = 0.0f;
    if (top > 0.0f && span > 0.0f) {
        sat = span / top;
        if (r == top)
            hue = (g - b) / span;
        else if (g == top)
            hue = 2.0f + (b - r) / span;
        else
            hue = 4.0f + (r - g) / span;
        hue /= 6.0f;
        // Red on top with more blue than green gives a negative hue: (1, 0, 0.5) yields -0.5 / 6 =
        // -0.083, which wraps to 0.917.
        if (hue < 0.0f) hue += 1.0f;
    }
    if (h) *h = hue;
    if (s) *s = sat;
    if (v) *v = top;
}
