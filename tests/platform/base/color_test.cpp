// Hue-saturation-value to red-green-blue and back, on colours worked out by hand.
#include <gtest/gtest.h>

#include "platform/base/color.h"

namespace {

struct ColourCase {
    const char* what;
    float h, s, v;
    // The r, g, b of a row are both what the forward conversion must give and what the way back
    // starts from, so an error in one direction cannot hide one in the other.
    float r, g, b;
};

// Hue is a fraction of a turn, so 1/6 steps from one full colour to the next. Grey and black have
// no hue of their own, and the way back must then give 0 for it.
const ColourCase kColourCases[] = {
    {"red", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    {"yellow", 1.0f / 6, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f},
    {"green", 1.0f / 3, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    {"cyan", 0.5f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
    {"blue", 2.0f / 3, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
    {"magenta", 5.0f / 6, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f},
    {"orange at half value", 1.0f / 12, 1.0f, 0.5f, 0.5f, 0.25f, 0.0f},
    {"pale blue", 2.0f / 3, 0.5f, 1.0f, 0.5f, 0.5f, 1.0f},
    {"grey", 0.0f, 0.0f, 0.25f, 0.25f, 0.25f, 0.25f},
    {"black", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
};

TEST(Colour, HsvToRgbAndBack) {
    for (const ColourCase& c : kColourCases) {
        float r = -1, g = -1, b = -1;
        COLORhsv_to_rgb(c.h, c.s, c.v, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-6) << c.what;
        EXPECT_NEAR(g, c.g, 1e-6) << c.what;
        EXPECT_NEAR(b, c.b, 1e-6) << c.what;
        float h = -1, s = -1, v = -1;
        COLORrgb_to_hsv(c.r, c.g, c.b, &h, &s, &v);
        EXPECT_NEAR(h, c.h, 1e-6) << c.what;
        EXPECT_NEAR(s, c.s, 1e-6) << c.what;
        EXPECT_NEAR(v, c.v, 1e-6) << c.what;
    }
}

TEST(Colour, HueIsTakenModuloOneTurn) {
    // Only the fraction of a turn counts, for negative hues too: 1 + 2/3 and -1/3 both come down
    // to 2/3, which is blue.
    const float hues[] = {1.0f, 2.0f, -1.0f, 1.0f + 2.0f / 3, -1.0f / 3};
    const float want[][3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}};
    for (int i = 0; i < 5; ++i) {
        float r = -1, g = -1, b = -1;
        COLORhsv_to_rgb(hues[i], 1.0f, 1.0f, &r, &g, &b);
        EXPECT_NEAR(r, want[i][0], 1e-5) << hues[i];
        EXPECT_NEAR(g, want[i][1], 1e-5) << hues[i];
        EXPECT_NEAR(b, want[i][2], 1e-5) << hues[i];
    }
}

}  // namespace
