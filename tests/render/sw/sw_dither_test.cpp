// Image data into display pixels: ordered dither and quantisation into a colour cube, channel
// tables on true colour, colour ramps of the datamap, row spans, and tables that must never be
// indexed past their ends whatever the values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/om/om.h"
#include "src/render/sw/sw_image.h"
#include "tests/render/sw/sw_image_test_util.h"
#include "tests/render/sw/sw_test_util.h"
#include "tests/support/test_support.h"

using sw_image_test::cube_entry;
using sw_image_test::StandInDmap;
using sw_image_test::TestDisplay;

namespace {

constexpr int kM4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr int kM8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
    {2, 34, 12, 42, 2, 32, 10, 42},  {50, 16, 58, 28, 50, 18, 56, 26},
    {14, 46, 6, 40, 14, 44, 6, 38},  {62, 32, 54, 24, 60, 30, 54, 20},
};

// w x h packed colours (alpha, red, green, blue), all the same.
std::vector<uint8_t> uniform_argb(int w, int h, int r, int g, int b) {
    std::vector<uint8_t> v(4 * static_cast<size_t>(w) * h);
    for (size_t i = 0; i < v.size(); i += 4) {
        v[i] = 0x55;
        v[i + 1] = static_cast<uint8_t>(r);
        v[i + 2] = static_cast<uint8_t>(g);
        v[i + 3] = static_cast<uint8_t>(b);
    }
    return v;
}

// Pixel (x, y) of an output buffer of psize-byte pixels (true-colour 4-byte pixels as blue,
// green, red packed into one number).
uint32_t pixel_at(const std::vector<uint8_t>& out, int stride, int psize, bool pseudo, int x,
                  int y) {
    const size_t i = static_cast<size_t>(y) * stride + x;
    if (psize == 1) return out[i];
    if (psize == 2) {
        uint16_t w;
        std::memcpy(&w, &out[2 * i], 2);
        return w;
    }
    if (!pseudo) return out[3 * i] | out[3 * i + 1] << 8 | out[3 * i + 2] << 16;
    uint32_t w;
    std::memcpy(&w, &out[4 * i], 4);
    return w;
}

class SwDitherTest : public ::testing::Test {
  protected:
    void SetUp() override { OMtest_reset(); }
    void TearDown() override { OMtest_reset(); }
};

// A uniform mid-grey (128) in a 6-level cube: the ordered dithers pick level 3 exactly where
// their threshold is low enough and level 2 elsewhere; quantisation gives level 3 everywhere.
TEST_F(SwDitherTest, MidGreyInASixLevelCube) {
    const int W = 8, H = 8;
    const int lo = cube_entry(2, 2, 2), hi = cube_entry(3, 3, 3);
    struct Case {
        int psize;
        int technique;
        int (*expect)(int x, int y, int lo, int hi);
    };
    const Case cases[] = {
        {1, 0, [](int x, int y, int l, int h) { return kM4[y % 4][x % 4] >= 8 ? h : l; }},
        {1, 1, [](int x, int y, int l, int h) { return kM4[y % 4][x % 4] >= 8 ? h : l; }},
        {2, 0, [](int x, int y, int l, int h) { return kM8[y][x] <= 32 ? h : l; }},
        {4, 1, [](int x, int y, int l, int h) { return kM8[y][x] <= 32 ? h : l; }},
        {1, 2, [](int, int, int, int h) { return h; }},
        {2, 2, [](int, int, int, int h) { return h; }},
        {4, 2, [](int, int, int, int h) { return h; }},
    };
    const auto argb = uniform_argb(W, H, 128, 128, 128);
    for (const Case& c : cases) {
        SCOPED_TRACE("pixel size " + std::to_string(c.psize) + ", technique " +
                     std::to_string(c.technique));
        SwTestState t(W, H);
        TestDisplay d(t, true, c.psize);
        std::vector<uint8_t> out(c.psize * W * H, 0xee);
        GDsw_dither_image(&t.state, argb.data(), out.data(), c.technique,
            GDswPixelBlock{W, H, W, W, 0, 0, 0, 0, 0, 0, nullptr});
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(pixel_at(out, W, c.psize, true, x, y),
                          static_cast<uint32_t>(c.expect(x, y, lo, hi)))
                    << "at " << x << "," << y;
    }
}

// The 4x4 dither's phases shift the threshold matrix; a span restarts the column phase at its
// first column.
TEST_F(SwDitherTest, FourByFourPhasesAndSpanStart) {
    const int W = 8, H = 4;
    SwTestState t(W, H);
    TestDisplay d(t, true, 1);
    const auto argb = uniform_argb(W, H, 128, 128, 128);
    std::vector<uint8_t> out(W * H, 0);
    const int16_t spans[8] = {3, 6, 0, 7, 0x7fff, 0x7fff, 1, 1};
    GDsw_dither_image(&t.state, argb.data(), out.data(), 0,
            GDswPixelBlock{W, H, W, W, 0, 0, 0, 0, 5, 2, spans});
    const int lo = cube_entry(2, 2, 2), hi = cube_entry(3, 3, 3);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            int expect = 0;
            const int first = spans[2 * y], last = spans[2 * y + 1];
            if (first != 0x7fff && x >= first && x <= last)
                expect = kM4[(2 + y) % 4][(1 + x - first) % 4] >= 8 ? hi : lo;
            EXPECT_EQ(out[y * W + x], expect) << "at " << x << "," << y;
        }
    }
}

// Every converter touches exactly the columns of a row's span, leaves rows marked 0x7fff alone
// and clamps spans that reach outside the row (never writing or reading past it).
TEST_F(SwDitherTest, SpansLimitEveryConverter) {
    const int W = 12, H = 4;
    const int16_t spans[8] = {5, 9, 0x7fff, 0x7fff, -40, 300, 11, 11};
    // Inclusive column ranges per row that must change, -1 for none.
    const int want[4][2] = {{5, 9}, {-1, -1}, {0, 11}, {11, 11}};
    struct Case {
        bool pseudo;
        int psize;
        int technique;
    };
    const Case cases[] = {{true, 1, 0}, {true, 2, 0}, {true, 4, 0}, {true, 1, 2},
                          {true, 2, 2}, {true, 4, 2}, {false, 1, 0}, {false, 2, 0},
                          {false, 4, 0}};
    const auto argb = uniform_argb(W, H, 200, 40, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pseudo ? "pseudo" : "true") + " colour, pixel size " +
                     std::to_string(c.psize) + ", technique " + std::to_string(c.technique));
        SwTestState t(W, H);
        TestDisplay d(t, c.pseudo, c.psize);
        const int bytes = c.psize == 4 && !c.pseudo ? 3 : c.psize;
        const uint32_t fill = c.psize == 1 ? 0xeeu : c.psize == 2 ? 0xeeeeu
                              : c.pseudo   ? 0xeeeeeeeeu
                                           : 0xeeeeeeu;
        std::vector<uint8_t> out(bytes * W * H, 0xee);
        GDsw_dither_image(&t.state, argb.data(), out.data(), c.technique,
            GDswPixelBlock{W, H, W, W, 0, 0, 0, 0, 0, 0, spans});
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = x >= want[y][0] && x <= want[y][1];
                const uint32_t p = pixel_at(out, W, c.psize, c.pseudo, x, y);
                EXPECT_EQ(p != fill, inside) << "at " << x << "," << y;
            }
    }
}

// True colour: each channel byte goes through its table; one-byte pixels are the wrapped sum
// of the low bytes, two-byte pixels the sum of the low 16 bits, four-byte pixels blue, green,
// red. The technique plays no part.
TEST_F(SwDitherTest, TrueColourThroughTheChannelTables) {
    SwTestState t(2, 1);
    const uint8_t argb[8] = {0, 10, 20, 30, 0, 255, 1, 2};
    struct Case {
        int psize;
        std::vector<uint8_t> out;
    };
    // Tables: red v + 0x1100, green 2v + 0x10000, blue 3v (ints).
    const Case cases[] = {
        {1, {static_cast<uint8_t>(10 + 40 + 90), static_cast<uint8_t>((255 + 2 + 6) & 0xff)}},
        {2, {0x8c, 0x11, 0x07, 0x12}},  // 0x1100 + 10 + 40 + 90 = 0x118c; 0x11ff + 2 + 6 = 0x1207
        {4, {90, 40, 10, 6, 2, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pixel size " + std::to_string(c.psize));
        TestDisplay d(t, false, c.psize);
        for (int v = 0; v < 256; ++v) {
            d.info.gamma_tables[0][v] = v + 0x1100;
            d.info.gamma_tables[1][v] = 2 * v + 0x10000;
            d.info.gamma_tables[2][v] = 3 * v;
        }
        std::vector<uint8_t> out(c.out.size(), 0);
        GDsw_dither_image(&t.state, argb, out.data(), 3,
            GDswPixelBlock{2, 1, 2, 2, 0, 0, 0, 0, 0, 0, nullptr});
        EXPECT_EQ(out, c.out);
    }
}

// What cannot be converted leaves the buffer as it was: pixel sizes other than 1, 2 and 4 (with
// a message), an unknown technique on pseudo colour, a cube without two levels, and a pseudo-
// colour palette no system palette holds.
TEST_F(SwDitherTest, UnconvertibleLeavesTheBufferAlone) {
    const auto argb = uniform_argb(4, 2, 100, 150, 200);
    struct Case {
        const char* what;
        int psize;
        int technique;
        int cube;
        bool detach;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"pixel size 3", 3, 0, 6, false, {"<stderr>: Unable to dither to pixel size of 3!\n"}},
        {"technique 3", 1, 3, 6, false, {}},
        {"technique -1, words", 4, -1, 6, false, {}},
        {"one-level cube", 1, 0, 1, false, {}},
        {"one-level cube, words", 2, 0, 1, false, {}},
        {"no system palette", 1, 0, 6, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwTestState t(4, 2);
        TestDisplay d(t, true, c.psize);
        d.sp->cur_cube_size = c.cube;
        if (c.detach) d.vp.visual = 99;  // no entry holds it any more
        std::vector<uint8_t> out(4 * 4 * 2, 0xab);
        kt_test::Capture cap;
        GDsw_dither_image(&t.state, argb.data(), out.data(), c.technique,
            GDswPixelBlock{4, 2, 4, 4, 0, 0, 0, 0, 0, 0, nullptr});
        EXPECT_EQ(out, std::vector<uint8_t>(4 * 4 * 2, 0xab));
        EXPECT_EQ(kt_test::report_lines(cap.records()), c.reports);
    }
}

// Origins and strides place the converted region inside larger buffers.
TEST_F(SwDitherTest, OriginsAndStrides) {
    SwTestState t(8, 8);
    TestDisplay d(t, true, 1);
    // A 5 x 4 source whose pixel (2, 1) is white, the rest black; convert 2 x 2 from (1, 1)
    // into (3, 2) of a 6-wide buffer.
    auto argb = uniform_argb(5, 4, 0, 0, 0);
    for (int k = 1; k < 4; ++k) argb[4 * (1 * 5 + 2) + k] = 255;
    std::vector<uint8_t> out(6 * 5, 0);
    GDsw_dither_image(&t.state, argb.data(), out.data(), 2,
            GDswPixelBlock{2, 2, 6, 5, 1, 1, 3, 2, 0, 0, nullptr});
    std::vector<uint8_t> want(6 * 5, 0);
    const uint8_t black = cube_entry(0, 0, 0), white = cube_entry(5, 5, 5);
    want[2 * 6 + 3] = black;
    want[2 * 6 + 4] = white;
    want[3 * 6 + 3] = black;
    want[3 * 6 + 4] = black;
    EXPECT_EQ(out, want);
}

// ---- scalar data ----

class SwDitherScalarTest : public SwDitherTest {
  protected:
    void SetUp() override {
        SwDitherTest::SetUp();
        dmap_ = sw_image_test::make_datamap(&local_);
    }
    StandInDmap local_;
    OMobj_id dmap_ = OMnull_obj;
};

// Ramps: values map into base .. base + length - 1 and nothing outside it, however far outside
// the datamap's range (or not a number) they are.
TEST_F(SwDitherScalarTest, RampsClampEveryType) {
    const int base = 100, length = 10;
    local_.lo = 0;
    local_.hi = 100;  // scale 0.1
    struct Case {
        int dtype;
        std::vector<double> values;
        std::vector<int> offsets;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {DTYPE_CHAR, {0, 55, 99, 100, 127, -1}, {0, 5, 9, 9, 9, 9}},  // -1 is byte 255
        {DTYPE_BYTE, {0, 55, 99, 100, 255}, {0, 5, 9, 9, 9}},
        {DTYPE_SHORT, {-32768, -1, 0, 45, 100, 32767}, {0, 0, 0, 4, 9, 9}},
        {DTYPE_INT, {-2147483648.0, -5, 0, 45, 99, 100, 2147483647.0}, {0, 0, 0, 4, 9, 9, 9}},
        {DTYPE_FLOAT, {-1e30, -0.5, 0, 45.5, 99.9, 100, 1e30, inf, -inf, nan},
         {0, 0, 0, 4, 9, 9, 9, 9, 0, 0}},
        {DTYPE_DOUBLE, {-1e300, -0.5, 0, 45.5, 99.9, 100, 1e300, inf, -inf, nan},
         {0, 0, 0, 4, 9, 9, 9, 9, 0, 0}},
        {DTYPE_LONG, {-9.2e18, -1, 0, 45, 100, 9.2e18}, {0, 0, 0, 4, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("data type " + std::to_string(c.dtype));
        const int n = static_cast<int>(c.values.size());
        SwTestState t(n, 1);
        t.state.cmap = dmap_;
        TestDisplay d(t, true, 1);
        d.add_ramp(dmap_, base, length);
        std::vector<uint8_t> data(8 * n);
        for (int i = 0; i < n; ++i) {
            const double v = c.values[i];
            switch (c.dtype) {
                case DTYPE_CHAR: data[i] = static_cast<uint8_t>(static_cast<int8_t>(v)); break;
                case DTYPE_BYTE: data[i] = static_cast<uint8_t>(v); break;
                case DTYPE_SHORT: reinterpret_cast<int16_t*>(data.data())[i] = static_cast<int16_t>(v); break;
                case DTYPE_INT: reinterpret_cast<int32_t*>(data.data())[i] = static_cast<int32_t>(v); break;
                case DTYPE_FLOAT: reinterpret_cast<float*>(data.data())[i] = static_cast<float>(v); break;
                case DTYPE_DOUBLE: reinterpret_cast<double*>(data.data())[i] = v; break;
                default: reinterpret_cast<int64_t*>(data.data())[i] = static_cast<int64_t>(v); break;
            }
        }
        std::vector<uint8_t> out(n, 0);
        GDsw_dither_image_scalar_rw(&t.state, c.dtype, data.data(), out.data(), 1,
            GDswPixelBlock{n, 1, n, n, 0, 0, 0, 0, 0, 0, nullptr});
        std::vector<int> got;
        for (uint8_t p : out) got.push_back(p - base);
        EXPECT_EQ(got, c.offsets);
    }
}

// The cached tables: the short table's first and last entries hold -32768 and 32767; a range of
// 0 to 0 sends 0 to the base and everything above to the top; a minimum above 255 sends every
// byte to the base; a key change rebuilds the table.
TEST_F(SwDitherScalarTest, RampTables) {
    SwTestState t(4, 1);
    t.state.cmap = dmap_;
    TestDisplay d(t, true, 1);
    d.add_ramp(dmap_, 50, 20);

    local_.lo = -32768;
    local_.hi = 32767;
    const uint8_t* shorts = nullptr;
    ASSERT_EQ(GDsw_dither_image_short(&t.state, &shorts), 1);
    EXPECT_EQ(shorts[0], 50);
    EXPECT_EQ(shorts[65535], 69);
    EXPECT_EQ(shorts[32768], 60);  // value 0: trunc(32768 * 20 / 65535) = 10

    local_.lo = local_.hi = 0;
    const uint8_t* bytes = nullptr;
    ASSERT_EQ(GDsw_dither_byte_table(&t.state, &bytes), 1);
    EXPECT_EQ(bytes[0], 50);
    for (int k = 1; k < 256; ++k) ASSERT_EQ(bytes[k], 69) << k;

    local_.lo = 300;
    local_.hi = 400;
    ASSERT_EQ(GDsw_dither_byte_table(&t.state, &bytes), 1);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(bytes[k], 50) << k;

    int base = 0, last = 0;
    double minimum = 0;
    float scale = 0;
    ASSERT_EQ(GDsw_dither_ramp_params(&t.state, &base, &last, &minimum, &scale), 1);
    EXPECT_EQ(base, 50);
    EXPECT_EQ(last, 19);
    EXPECT_EQ(minimum, 300);
    EXPECT_FLOAT_EQ(scale, 0.2f);
}

// Why no ramp can be used, on standard output; the tables come back null and a ramp
// conversion writes nothing.
TEST_F(SwDitherScalarTest, RampSearchFailures) {
    struct Case {
        const char* what;
        int setup;  // 0 no system palette, 1 no ramps, 2 other datamap, 3 empty ramp
        const char* message;
    };
    const Case cases[] = {
        {"no system palette", 0, "[GDsw_dither_find_ramp]: Can't find system palette\n"},
        {"no ramps", 1, "[GDsw_dither_find_ramp]: No ramps in system palette\n"},
        {"other datamap", 2, "[GDsw_dither_find_ramp]: No ramp has matching datamap\n"},
        {"empty ramp", 3, "[GDsw_dither_find_ramp]: Ramp not valid\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwTestState t(4, 1);
        t.state.cmap = dmap_;
        TestDisplay d(t, true, 1);
        if (c.setup == 0) d.vp.visual = 99;
        if (c.setup == 2) d.add_ramp(OMobj_id{12345, 0, 0}, 50, 20);
        if (c.setup == 3) d.add_ramp(dmap_, 50, 0);
        kt_test::Capture cap;
        const uint8_t* table = reinterpret_cast<const uint8_t*>(1);
        EXPECT_EQ(GDsw_dither_byte_table(&t.state, &table), 0);
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(GDsw_dither_image_short(&t.state, &table), 0);
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(GDsw_dither_ramp_params(&t.state, nullptr, nullptr, nullptr, nullptr), 0);
        const auto recs = cap.records();
        ASSERT_EQ(recs.size(), 3u);
        for (const auto& r : recs) {
            EXPECT_EQ(r.routine, "<stdout>");
            EXPECT_EQ(r.text, c.message);
        }
    }
}

// Technique 3 with scalar data on one-byte pixels is refused with a message; on wider pixels
// the values go through the datamap's colours like any other technique.
TEST_F(SwDitherScalarTest, UnknownTechniqueOnBytePixels) {
    SwTestState t(2, 1);
    t.state.cmap = dmap_;
    TestDisplay d(t, true, 1);
    const uint8_t data[2] = {1, 2};
    uint8_t out[2] = {7, 7};
    kt_test::Capture cap;
    GDsw_dither_image_scalar_rw(&t.state, DTYPE_BYTE, data, out, 3,
            GDswPixelBlock{2, 1, 2, 2, 0, 0, 0, 0, 0, 0, nullptr});
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(kt_test::report_lines(cap.records()),
              (std::vector<std::string>{"<stderr>: [GDsw_dither_image_scalar_rw]: cannot write "
                                        "output of 1 bytes, or technique 3 unknown\n"}));
}

// Scalar data through the datamap's packed colours (true colour, identity channel tables, so
// each pixel shows the datamap's colour): every type, the region's origin, and spans whose last
// column is converted too (the datamap's own spans end after their last column).
TEST_F(SwDitherScalarTest, DatamapColoursHonourInclusiveSpans) {
    const int W = 12, H = 3;
    const int16_t spans[6] = {5, 9, 0x7fff, 0x7fff, 0, 11};
    for (int dtype = DTYPE_CHAR; dtype <= DTYPE_LONG; ++dtype) {
        SCOPED_TRACE("data type " + std::to_string(dtype));
        SwTestState t(W, H);
        t.state.cmap = dmap_;
        TestDisplay d(t, false, 4);
        // Source of (W + 1) x (H + 1) values v = 10 y + x, converted from (1, 1).
        const int SW = W + 1;
        std::vector<uint8_t> data(8 * SW * (H + 1));
        for (int y = 0; y <= H; ++y)
            for (int x = 0; x < SW; ++x) {
                const int i = y * SW + x, v = 10 * y + x;
                switch (dtype) {
                    case DTYPE_CHAR:
                    case DTYPE_BYTE: data[i] = static_cast<uint8_t>(v); break;
                    case DTYPE_SHORT: reinterpret_cast<int16_t*>(data.data())[i] = static_cast<int16_t>(v); break;
                    case DTYPE_INT: reinterpret_cast<int32_t*>(data.data())[i] = v; break;
                    case DTYPE_FLOAT: reinterpret_cast<float*>(data.data())[i] = static_cast<float>(v); break;
                    case DTYPE_DOUBLE: reinterpret_cast<double*>(data.data())[i] = v; break;
                    default: reinterpret_cast<int64_t*>(data.data())[i] = v; break;
                }
            }
        // Char and byte go through the 256-colour table, made of the same stand-in colours.
        std::vector<uint8_t> out(3 * W * H, 0xee);
        GDsw_dither_image_scalar_rw(&t.state, dtype, data.data(), out.data(), 0,
            GDswPixelBlock{W, H, W, SW, 1, 1, 0, 0, 0, 0, spans});
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = spans[2 * y] != 0x7fff && x >= spans[2 * y] &&
                                    x <= spans[2 * y + 1];
                const int v = 10 * (y + 1) + x + 1;
                const uint32_t want = inside ? static_cast<uint32_t>((v + 2) | (v + 1) << 8 | v << 16)
                                             : 0xeeeeeeu;
                ASSERT_EQ(pixel_at(out, W, 4, false, x, y), want) << "at " << x << "," << y;
            }
    }
}

// Technique 1 on one-byte pixels without a ramp for the datamap falls back to its colours,
// dithered into the cube.
TEST_F(SwDitherScalarTest, NoRampFallsBackToColours) {
    SwTestState t(1, 1);
    t.state.cmap = dmap_;
    TestDisplay d(t, true, 1);
    const int32_t v = 254;  // colour (254, 255, 0)
    uint8_t out = 0;
    kt_test::Capture cap;
    GDsw_dither_image_scalar_rw(&t.state, DTYPE_INT, &v, &out, 1,
            GDswPixelBlock{1, 1, 1, 1, 0, 0, 0, 0, 0, 0, nullptr});
    EXPECT_EQ(out, cube_entry(4, 5, 0));  // 254 at threshold 0 stays on level 4
    EXPECT_EQ(local_.argb_calls, 1);
}

}  // namespace
