// The resampling kernels: which display takes which output (display pixels or a scale buffer
// of the source's type), the colours of display pixels through the datamap and the channel
// tables, and the reports of combinations no display takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/gd/gd_dmap_funcs.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/render/sw/sw_image_scale.h"
#include "src/render/sw/sw_internal.h"
#include "tests/render/sw/sw_scale_display.h"
#include "tests/render/sw/sw_test_util.h"
#include "tests/support/test_support.h"

namespace {

// A datamap whose colour of value v has red v, green v + 1, blue v + 2 (alpha 0x80).
int g_argbs_calls = 0;
void grey_argbs(void*, const void* values, uint32_t* out, int type, int width, int rows,
                int in_stride, int out_stride, const int16_t*, int) {
    ++g_argbs_calls;
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < width; ++i) {
            int v = 0;
            const int64_t at = static_cast<int64_t>(r) * in_stride + i;
            if (type == DTYPE_INT) v = static_cast<const int32_t*>(values)[at];
            if (type == DTYPE_SHORT) v = static_cast<const int16_t*>(values)[at];
            const auto b = static_cast<uint32_t>(v & 255);
            out[static_cast<int64_t>(r) * out_stride + i] =
                0x80u | (b << 8) | (((b + 1) & 255) << 16) | (((b + 2) & 255) << 24);
        }
}

int g_local = 0;

OMobj_id grey_datamap() {
    static int n = 0;
    const std::string name = "scale_dm" + std::to_string(++n);
    const std::string text = "group " + name + " { func getARGBs; ptr localPtr; };";
    EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
    const OMobj_id id = OMfind_str_subobj(OMinst_obj, name.c_str(), 0);
    EXPECT_EQ(OMset_func_val(OMfind_str_subobj(id, "getARGBs", 0), OMgeneric(grey_argbs)), 1);
    EXPECT_EQ(OMset_ptr_val(OMfind_str_subobj(id, "localPtr", 0), &g_local, 0), 1);
    return id;
}

struct Out {
    int ok = 0;
    int flag = -1;
    int stride = 0;
    std::vector<uint8_t> bytes;
};

// Point sampling (interp 0) or bilinear scaling (interp 1; 1:1 for sources of two pixels or
// more each way) of a w x h source onto w x h pixels, into a buffer of the scaler's own.
Out run(SwTestState& s, int interp, const void* data, int veclen, int dtype, int w, int h,
        size_t elem) {
    s.state.interp_type = interp;
    Out o;
    o.flag = 0;
    uint8_t* buf = nullptr;
    GDimage_place place{0, 0, 0, w, 0, h};
    o.ok = GDsw_image_scale(&s.state, GDswImageSource{data, veclen, dtype, w, h, w, h}, &place,
                            &buf, &o.stride, &o.flag);
    SwFreed keep(buf);
    if (o.ok && buf) {
        const size_t n = o.flag == 1 ? static_cast<size_t>(o.stride) * 3 * h
                                     : static_cast<size_t>(w) * h * elem;
        o.bytes.assign(buf, buf + n);
    }
    return o;
}

class SwImageKernelsTest : public ::testing::Test {
  protected:
    void SetUp() override { OMtest_reset(); }
    void TearDown() override { OMtest_reset(); }
    SwTestState s{16, 16};
};

// Every display format and dither technique, for a scalar and an (A)RGB source, through both
// kernel families.
TEST_F(SwImageKernelsTest, EachDisplayTakesItsOwnOutput) {
    struct Case {
        int pixel_size, mode, technique;
        bool argb;
        int want_ok, want_flag;  // want_flag -1: no output
        const char* report;      // without the routine name, or null
    };
    const Case cases[] = {
        {4, PAL_MODE_TRUE, 0, false, 1, 0, nullptr},  // no datamap: a scale buffer
        {4, PAL_MODE_TRUE, 0, true, 1, 1, nullptr},
        {4, PAL_MODE_PSEUDO, 0, false, 0, -1, "Scalar to 4 byte PseudoColor is not supported"},
        {4, PAL_MODE_PSEUDO, 0, true, 0, -1, "(A)RGB to 4 byte PseudoColor is not supported"},
        {2, PAL_MODE_PSEUDO, 0, false, 0, -1, "Scalar to 2 byte PseudoColor is not supported"},
        {2, PAL_MODE_PSEUDO, 0, true, 0, -1, "(A)RGB to 2 byte PseudoColor is not supported"},
        {2, PAL_MODE_TRUE, 0, false, 0, -1, "Scalar to 2 byte True/DirectColor is not supported"},
        {2, PAL_MODE_TRUE, 0, true, 0, -1, "(A)RGB to short is not supported"},
        {1, PAL_MODE_TRUE, 0, false, 0, -1, "Scalar to 1 byte True/DirectColor is not supported"},
        {1, PAL_MODE_TRUE, 0, true, 0, -1, "(A)RGB to byte is not supported"},
        {1, PAL_MODE_PSEUDO, 0, false, 1, 0, nullptr},
        {1, PAL_MODE_PSEUDO, 2, false, 1, 0, nullptr},
        {1, PAL_MODE_PSEUDO, 1, false, 1, 0, nullptr},  // no ramp: a scale buffer
        {1, PAL_MODE_PSEUDO, 1, true, 1, 0, nullptr},
        {1, PAL_MODE_PSEUDO, 3, false, 0, -1, "dither technique (3) not supported"},
        {1, PAL_MODE_PSEUDO, 3, true, 0, -1, "dither technique (3) not supported"},
    };
    const uint8_t scalar[4] = {1, 2, 3, 4};
    const uint8_t argb[16] = {0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12};
    for (const Case& c : cases) {
        for (const int interp : {0, 4}) {
            SCOPED_TRACE(testing::Message() << "pixel size " << c.pixel_size << ", mode " << c.mode
                                            << ", technique " << c.technique << ", argb " << c.argb
                                            << ", interpolation " << interp);
            SwScaleDisplay display(s, c.pixel_size, c.mode);
            s.state.dith_tech = c.technique;
            kt_test::Capture cap;
            const Out o = c.argb ? run(s, interp, argb, 4, DTYPE_BYTE, 2, 2, 4)
                                 : run(s, interp, scalar, 1, DTYPE_BYTE, 2, 2, 1);
            EXPECT_EQ(o.ok, c.want_ok);
            if (c.want_flag >= 0) {
                EXPECT_EQ(o.flag, c.want_flag);
            }
            std::vector<std::string> want;
            if (c.report)
                want.push_back(std::string(interp == 0 ? "GDsw_image_point_scale: "
                                                       : "GDsw_image_bilinear_scale: ") +
                               c.report);
            // Technique 1 looks for the datamap's colour ramp, and says why there is none:
            // this display has no system palette.
            if (c.pixel_size == 1 && c.mode == PAL_MODE_PSEUDO && c.technique == 1 && !c.argb)
                want.push_back("<stdout>: [GDsw_dither_find_ramp]: Can't find system palette\n");
            EXPECT_EQ(kt_test::report_lines(cap.records()), want);
        }
    }
}

// Types without a direct colour path give a scale buffer of their own type on a true-colour
// display, with their values.
TEST_F(SwImageKernelsTest, ScaleBuffersKeepTheSourceType) {
    SwScaleDisplay display(s, 4, PAL_MODE_TRUE);
    const float f[4] = {1.5f, -2.25f, 3e20f, 0.0f};
    const double d[4] = {1e300, -1.0, 2.5, 4.0};
    const int64_t l[4] = {INT64_MAX, INT64_MIN, 5, -6};
    const int32_t i[4] = {INT32_MAX, INT32_MIN, 7, -8};
    struct Case {
        const char* what;
        const void* data;
        int dtype;
        size_t elem;
    };
    const Case cases[] = {{"float", f, DTYPE_FLOAT, 4},
                          {"double", d, DTYPE_DOUBLE, 8},
                          {"64-bit integer", l, DTYPE_LONG, 8},
                          {"int without a datamap", i, DTYPE_INT, 4}};
    for (const Case& c : cases) {
        for (const int interp : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.what << ", interpolation " << interp);
            const Out o = run(s, interp, c.data, 1, c.dtype, 2, 2, c.elem);
            ASSERT_EQ(o.ok, 1);
            EXPECT_EQ(o.flag, 0);
            if (c.dtype == DTYPE_DOUBLE && interp == 1) {
                // Interpolation runs in single precision: 1e300 has no value there.
                std::vector<double> got(4);
                std::memcpy(got.data(), o.bytes.data(), 32);
                EXPECT_EQ(got[1], -1.0);
                EXPECT_EQ(got[2], 2.5);
                continue;
            }
            // 1:1 sampling and interpolation alike hand every value back unchanged (integers
            // at the ends of their range included: none wraps).
            EXPECT_EQ(0, std::memcmp(o.bytes.data(), c.data, 4 * c.elem));
        }
    }
}

// True-colour pixels: blue, green, red bytes through the channel tables, from (A)RGB and RGB
// sources directly and from scalar sources through the datamap.
TEST_F(SwImageKernelsTest, TrueColourPixelsGoThroughTheChannelTables) {
    SwScaleDisplay display(s, 4, PAL_MODE_TRUE);
    for (int v = 0; v < 256; ++v) {
        display.info.gamma_tables[0][v] = 0x100 | (255 - v);  // only the low byte counts
        display.info.gamma_tables[1][v] = v / 2;
        display.info.gamma_tables[2][v] = v;
    }
    s.state.cmap = grey_datamap();
    // 2 x 2, both rows alike.
    const uint8_t argb[16] = {9, 10, 20, 30, 9, 40, 50, 60, 9, 10, 20, 30, 9, 40, 50, 60};
    const uint8_t rgb[12] = {10, 20, 30, 40, 50, 60, 10, 20, 30, 40, 50, 60};
    const uint8_t bytes[4] = {10, 40, 10, 40};
    const int16_t shorts[4] = {10, 40, 10, 40};
    const int32_t ints[4] = {10, 40, 10, 40};
    // Pixel of red r, green g, blue b: blue b, green g / 2, red 255 - r.
    const std::vector<uint8_t> from_rgb = {30, 10, 245, 60, 25, 215};
    // The datamap's colour of v: red v, green v + 1, blue v + 2.
    const std::vector<uint8_t> from_values = {12, 5, 245, 42, 20, 215};
    struct Case {
        const char* what;
        const void* data;
        int veclen, dtype, interp;
        std::vector<uint8_t> want;
    };
    const Case cases[] = {
        {"ARGB, sampled", argb, 4, DTYPE_BYTE, 0, from_rgb},
        {"ARGB, interpolated", argb, 4, DTYPE_BYTE, 1, from_rgb},
        {"RGB, sampled", rgb, 3, DTYPE_BYTE, 0, from_rgb},
        {"RGB, interpolated", rgb, 3, DTYPE_BYTE, 1, from_rgb},
        {"bytes, sampled", bytes, 1, DTYPE_BYTE, 0, from_values},
        {"bytes, interpolated", bytes, 1, DTYPE_BYTE, 1, from_values},
        {"shorts, sampled", shorts, 1, DTYPE_SHORT, 0, from_values},
        {"shorts, interpolated", shorts, 1, DTYPE_SHORT, 1, from_values},
        {"ints, interpolated", ints, 1, DTYPE_INT, 1, from_values},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Out o = run(s, c.interp, c.data, c.veclen, c.dtype, 2, 2, 4);
        ASSERT_EQ(o.ok, 1);
        EXPECT_EQ(o.flag, 1);
        ASSERT_GE(o.bytes.size(), 6u);
        EXPECT_EQ(std::vector<uint8_t>(o.bytes.begin(), o.bytes.begin() + 6), c.want);
    }
}

// Between two source colours the display pixels are interpolated in 11-bit steps and rounded.
TEST_F(SwImageKernelsTest, InterpolatedPixelsBlendTheirCorners) {
    SwScaleDisplay display(s, 4, PAL_MODE_TRUE);
    const uint8_t argb[8] = {0, 0, 100, 200, 0, 255, 0, 100};  // 2 x 1
    s.state.interp_type = 4;
    uint8_t* buf = nullptr;
    int stride = 0, flag = 0;
    GDimage_place place{0, 0, 0, 5, 0, 1};
    ASSERT_EQ(GDsw_image_scale(&s.state, GDswImageSource{argb, 4, DTYPE_BYTE, 2, 1, 5, 1}, &place,
                               &buf, &stride, &flag),
              1);
    SwFreed keep(buf);
    ASSERT_EQ(flag, 1);
    std::vector<int> reds;
    for (int i = 0; i < 5; ++i) reds.push_back(buf[3 * i + 2]);
    EXPECT_EQ(reds, (std::vector<int>{0, 51, 102, 153, 204}));
    EXPECT_EQ(buf[3 * 4 + 0], 120) << "blue 200 towards 100, four fifths of the way";
}

// A negative destination width mirrors the output: its first column holds the rightmost
// sampled position.
TEST_F(SwImageKernelsTest, NegativeWidthPutsTheRightmostSampleFirst) {
    SwScaleDisplay display(s, 4, PAL_MODE_TRUE);
    // 3 x 2, both rows alike.
    const uint8_t argb[24] = {0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3};
    for (const int interp : {0, 1}) {
        SCOPED_TRACE(interp);
        s.state.interp_type = interp;
        uint8_t* buf = nullptr;
        int stride = 0, flag = 0;
        GDimage_place place{0, 0, 0, 3, 0, 2};
        ASSERT_EQ(GDsw_image_scale(&s.state, GDswImageSource{argb, 4, DTYPE_BYTE, 3, 2, -3, 2},
                                   &place, &buf, &stride, &flag),
                  1);
        SwFreed keep(buf);
        EXPECT_EQ((std::vector<int>{buf[0], buf[3], buf[6]}), (std::vector<int>{3, 2, 1}));
    }
}

}  // namespace
