// The functions datamap objects bind by name: interpolation into table columns, colour-model
// conversions and packing, against values worked out by hand.
#include <cmath>
#include <limits>
#include <vector>

#include "tests/dmap/dmap_test_util.h"

namespace {

using namespace kt_dmap_test;

std::vector<DmapEntry> sentinel_table(int n, float fill) {
    std::vector<DmapEntry> t(static_cast<size_t>(n));
    for (auto& e : t) e = DmapEntry{{fill, fill, fill, fill}, 0, 0};
    return t;
}

TEST(DmapInterpolate, LinearRunsUpAndBackDownOverThreePoints) {
    const double v[3] = {0.0, 1.0, 0.0};
    auto t = sentinel_table(256, -7.0f);
    EXPECT_EQ(interpolateLinear(2, 0, 1, v, 3, t.data(), 256), 1);
    for (int j = 0; j < 128; ++j) EXPECT_NEAR(t[j].v[2], j / 127.0, 1e-5) << j;
    for (int j = 128; j < 256; ++j) EXPECT_NEAR(t[j].v[2], 1.0 - (j - 128) / 127.0, 1e-5) << j;
    // The steps accumulate in single precision: the top comes near 1; the next segment starts
    // on it exactly.
    EXPECT_NEAR(t[127].v[2], 1.0f, 1e-6);
    EXPECT_EQ(t[128].v[2], 1.0f);
    // Only column 2 is written.
    EXPECT_EQ(t[5].v[0], -7.0f);
    EXPECT_EQ(t[5].v[3], -7.0f);
}

TEST(DmapInterpolate, SegmentsShareEntriesByIntegerDivision) {
    struct Case {
        const char* what;
        std::vector<double> values;
        int size;
        std::vector<float> expect;  // column 0; -7 = untouched
        int result;
    };
    const Case cases[] = {
        {"two points into one entry: the first value", {0.25, 0.75}, 1, {0.25f}, 1},
        {"five points into three entries: the last segment takes all", {9, 9, 9, 0.0, 1.0}, 3,
         {0.0f, 0.5f, 1.0f}, 1},
        {"one point fills every entry", {0.4}, 3, {0.4f, 0.4f, 0.4f}, 1},
        {"no points: zero", {}, 3, {0.0f, 0.0f, 0.0f}, 0},
    };
    for (const Case& c : cases) {
        auto t = sentinel_table(c.size, -7.0f);
        EXPECT_EQ(interpolateLinear(0, 0, 1, c.values.data(), static_cast<int>(c.values.size()),
                                    t.data(), c.size),
                  c.result)
            << c.what;
        for (int j = 0; j < c.size; ++j) EXPECT_FLOAT_EQ(t[j].v[0], c.expect[j]) << c.what << " entry " << j;
    }
    auto t = sentinel_table(1, -7.0f);
    EXPECT_EQ(interpolateLinear(0, 0, 1, nullptr, 0, t.data(), 0), 0);
    EXPECT_EQ(t[0].v[0], -7.0f);
}

TEST(DmapInterpolate, StepGivesEachPointItsShare) {
    const double v[3] = {0.1, 0.2, 0.3};
    auto t = sentinel_table(256, -7.0f);
    EXPECT_EQ(interpolateStep(1, 0, 1, v, 3, t.data(), 256), 1);
    int counts[3] = {0, 0, 0};
    for (int j = 0; j < 256; ++j)
        for (int i = 0; i < 3; ++i)
            if (t[j].v[1] == static_cast<float>(v[i])) ++counts[i];
    EXPECT_EQ(counts[0], 85);
    EXPECT_EQ(counts[1], 85);
    EXPECT_EQ(counts[2], 86);
    EXPECT_EQ(t[84].v[1], 0.1f);
    EXPECT_EQ(t[85].v[1], 0.2f);
    // Without points it writes nothing: the table's own fill (zero) is what a range shows.
    auto u = sentinel_table(4, -7.0f);
    EXPECT_EQ(interpolateStep(1, 0, 1, v, 0, u.data(), 4), 0);
    EXPECT_EQ(u[0].v[1], -7.0f);
}

TEST(DmapConvert, HsvToRgbBySector) {
    struct Case {
        float h, s, v;
        float r, g, b;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},          // red
        {1.0f / 3, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f},      // green
        {2.0f / 3, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},      // blue
        {1.0f / 6, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f},      // yellow
        {0.5f, 0.5f, 0.8f, 0.4f, 0.8f, 0.8f},          // sector 3
        {5.5f / 6, 1.0f, 1.0f, 1.0f, 0.0f, 0.5f},      // sector 5
        {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},          // a full turn is red
        {0.3f, 0.0f, 0.6f, 0.6f, 0.6f, 0.6f},          // no saturation: grey
        {0.3f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},          // no value: black
        {0.0f, 1.0f, 2.0f, 1.0f, 0.0f, 0.0f},          // clamped to 1
    };
    for (const Case& c : cases) {
        DmapEntry e{{0.7f, c.h, c.s, c.v}, 0, 0};
        EXPECT_EQ(convertHSVtoRGB(&e, &e, 1), 1);
        EXPECT_FLOAT_EQ(e.v[0], 0.7f);
        EXPECT_NEAR(e.v[1], c.r, 1e-6) << c.h << " " << c.s << " " << c.v;
        EXPECT_NEAR(e.v[2], c.g, 1e-6) << c.h << " " << c.s << " " << c.v;
        EXPECT_NEAR(e.v[3], c.b, 1e-6) << c.h << " " << c.s << " " << c.v;
    }
}

TEST(DmapConvert, HsvHueWithoutSectorKeepsTheOutputClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A negative hue leaves the output's colour as it was (then clamped); so does a hue that is
    // not a number.
    DmapEntry in[2] = {{{1.0f, -0.25f, 1.0f, 1.0f}, 0, 0}, {{1.0f, nan, 1.0f, 1.0f}, 0, 0}};
    DmapEntry out[2] = {{{0, 0.5f, -3.0f, nan}, 0, 0}, {{0, 2.0f, 0.25f, 0.5f}, 0, 0}};
    convertHSVtoRGB(in, out, 2);
    EXPECT_FLOAT_EQ(out[0].v[1], 0.5f);
    EXPECT_FLOAT_EQ(out[0].v[2], 0.0f);
    EXPECT_FLOAT_EQ(out[0].v[3], 0.0f);
    EXPECT_FLOAT_EQ(out[1].v[1], 1.0f);
    EXPECT_FLOAT_EQ(out[1].v[2], 0.25f);
}

TEST(DmapConvert, RgbToHsvAndBack) {
    struct Case {
        float r, g, b;
        float h, s, v;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 1.0f / 3, 1.0f, 1.0f},
        {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 1.0f, 2.0f / 3, 1.0f, 1.0f},
        {1.0f, 0.0f, 0.5f, 11.0f / 12, 1.0f, 1.0f},  // hue below 0 wraps
        {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        DmapEntry e{{-0.5f, c.r, c.g, c.b}, 0, 0};
        EXPECT_EQ(convertRGBtoHSV(&e, &e, 1), 1);
        EXPECT_FLOAT_EQ(e.v[0], 0.0f);  // a negative alpha becomes 0, any other 1
        EXPECT_NEAR(e.v[1], c.h, 1e-6);
        EXPECT_NEAR(e.v[2], c.s, 1e-6);
        EXPECT_NEAR(e.v[3], c.v, 1e-6);
        convertHSVtoRGB(&e, &e, 1);
        EXPECT_NEAR(e.v[1], c.r, 1e-6);
        EXPECT_NEAR(e.v[2], c.g, 1e-6);
        EXPECT_NEAR(e.v[3], c.b, 1e-6);
    }
    DmapEntry e{{0.2f, 1, 1, 1}, 0, 0};
    convertRGBtoHSV(&e, &e, 1);
    EXPECT_FLOAT_EQ(e.v[0], 1.0f);
    DmapEntry same{{0.1f, 0.2f, 0.3f, 0.4f}, 0, 0};
    EXPECT_EQ(convertRGBtoRGB(&same, &same, 1), 1);
    EXPECT_FLOAT_EQ(same.v[3], 0.4f);
}

TEST(DmapPack, QuantisesEachComponent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x;
        int q;
    };
    const Case cases[] = {
        {1.0f, 255}, {0.5f, 128}, {0.0f, 0}, {0.999f, 255}, {0.25f, 64}, {-0.001f, 0},
        {-1.0f / 256, 255}, {-5.0f, 255}, {7.0f, 255}, {nan, 0}, {inf, 255}, {-inf, 255},
    };
    for (const Case& c : cases) {
        DmapEntry e{{c.x, 0, 0, 0}, 0, 0};
        DmapPackTable(&e, 1);
        EXPECT_EQ(byte_of(e.packA, 0), c.q) << c.x;
        EXPECT_EQ(byte_of(e.packB, 3), c.q) << c.x;
    }
    DmapEntry e{{1.0f, 0.5f, 0.0f, 1.0f}, 0, 0};
    DmapPackTable(&e, 1);
    EXPECT_EQ(e.packA, 0xFF0080FFu);  // bytes 255, 128, 0, 255
    EXPECT_EQ(e.packB, 0xFFFF0080u);  // bytes 128, 0, 255, 255
}

}  // namespace
