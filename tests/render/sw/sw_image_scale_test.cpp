// Image scaling: the index tables of point and flat sampling, the interpolation geometry of
// smooth and bilinear scaling, the dispatcher's checks, and resampling that never reads
// outside the source.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "src/render/sw/sw_image_scale.h"
#include "src/render/sw/sw_internal.h"
#include "tests/render/sw/sw_scale_display.h"
#include "tests/render/sw/sw_test_util.h"
#include "tests/support/test_support.h"

namespace {

// Exercises image scaling at two levels. The table tests call the index routines directly and
// compare the entries with listed values or, for large sizes, with rules on range and order. The
// other tests go through scale, which stores the interpolation type in the shared SwTestState,
// hands over a requested placement and returns a Scaled with the placement as the scaler left it
// and a copy of the pixels. The type is set anew on each call, so earlier calls do not decide it.
// A test must check ok before it reads bytes, which stay empty after a failure.
std::vector<uint32_t> index_table(int a, int b, int start, int end) {
    std::vector<uint32_t> out(static_cast<size_t>(end - start));
    EXPECT_EQ(GDsw_image_index_table(a, b, start, end, out.data()), 1);
    return out;
}

// One call of the scaler with a buffer of its own (flag 0 on entry).
struct Scaled {
    int ok = 0;
    int flag = 0;
    int stride = 0;
    // The placement goes in as the visible range asked for and comes back as the scaler left it;
    // bilinear scaling moves x and y and shrinks the ranges.
    int x = 0, y = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    std::vector<uint8_t> bytes;  // width x height elements, or rows of stride x 3 bytes
};

// Runs one scale and copies its output. A negative dw mirrors across, while x0 to x1 stays an
// ascending range. elem must be the byte size of one output element, because it sets how much of
// the buffer is copied when flag is not 1.
Scaled scale(SwTestState& s, int interp, const void* data, int veclen, int dtype, int sw, int dw,
             int sh, int dh, int x0, int x1, int y0, int y1, size_t elem) {
    // In these tests 0 and 5 sample points, 1 is bilinear, 3 is flat and 4 is smooth.
    s.state.interp_type = interp;
    Scaled r;
    r.x0 = x0;
    r.x1 = x1;
    r.y0 = y0;
    r.y1 = y1;
    uint8_t* buf = nullptr;
    GDimage_place place{r.x, r.y, r.x0, r.x1, r.y0, r.y1};
    r.ok = GDsw_image_scale(&s.state, GDswImageSource{data, veclen, dtype, sw, sh, dw, dh}, &place,
                            &buf, &r.stride, &r.flag);
    r.x = place.x;
    r.y = place.y;
    r.x0 = place.x0;
    r.x1 = place.x1;
    r.y0 = place.y0;
    r.y1 = place.y1;
    SwFreed keep(buf);
    if (r.ok && buf) {
        // The size comes from the placement after the call, not from the arguments: a 40 x 40
        // bilinear request returns 30 x 30, and copying 1600 bytes would overrun its 900.
        const size_t w = static_cast<size_t>(r.x1 - r.x0), h = static_cast<size_t>(r.y1 - r.y0);
        const size_t n = r.flag == 1 ? static_cast<size_t>(r.stride) * 3 * h : w * h * elem;
        r.bytes.assign(buf, buf + n);
    } else {
        EXPECT_EQ(buf, nullptr) << "a failed scale leaves no buffer behind";
    }
    return r;
}

class SwImageScaleTest : public ::testing::Test {
  protected:
    SwTestState s{64, 64};
    // Must stay declared after s, since members are built in declaration order and the display is
    // constructed from the state.
    SwScaleDisplay display{s, 4, PAL_MODE_TRUE};
};

TEST(SwImageIndexTable, MapsDestinationPixelsToSourcePixels) {
    struct Case {
        const char* what;
        int a, b;
        std::vector<uint32_t> want;
    };
    // A negative b reverses the table, so 5 over -5 runs from 4 down to 0. Flat sampling is
    // written as one source column fewer: 3 columns over 6 pixels become a table of 2 over 6.
    const Case cases[] = {
        {"halved", 4, 2, {1, 2}},
        {"three to two", 3, 2, {1, 1}},
        {"doubled", 2, 4, {0, 0, 1, 1}},
        {"two to three", 2, 3, {0, 1, 1}},
        {"identity", 5, 5, {0, 1, 2, 3, 4}},
        {"mirrored identity", 5, -5, {4, 3, 2, 1, 0}},
        {"three to six (point)", 3, 6, {0, 0, 1, 1, 2, 2}},
        {"three to six (flat: one column fewer)", 2, 6, {0, 0, 0, 1, 1, 1}},
        {"one source pixel", 1, 4, {0, 0, 0, 0}},
        {"one source pixel mirrored", 1, -4, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each wanted list has |b| entries, so the window spans the whole destination.
        EXPECT_EQ(index_table(c.a, c.b, 0, static_cast<int>(c.want.size())), c.want);
    }
}

// Windows anywhere along large placements, also where start x source size passes 32 bits:
// every entry lies in the source, entries never run backwards, and the far end of the
// destination reaches the last source pixel.
TEST(SwImageIndexTable, EntriesStayInsideTheSourceForAnyWindow) {
    struct Case {
        int a, b;
    };
    // The mix covers enlarging, shrinking and near-equal sizes. For 100000 over 3000000 the last
    // window starts at 2995904, and that times 100000 is about 3.0e11, far beyond 32 bits.
    const Case cases[] = {{7, 10000},      {10000, 7},        {4096, 4097},  {4097, 4096},
                          {100000, 3000000}, {3000000, 100000}, {65535, 99999}, {3, 2}};
    for (const Case& c : cases) {
        for (const int sign : {1, -1}) {
            const int b = c.b * sign, m = c.b;
            // Windows begin at the near end, a third of the way along and 4096 before the far end.
            // Destinations shorter than 4096 clamp the last start to 0 and the end to m, so no
            // window is empty.
            for (const int start : {0, m / 3, m - 4096 > 0 ? m - 4096 : 0}) {
                const int end = start + 4096 > m ? m : start + 4096;
                SCOPED_TRACE(testing::Message() << c.a << " over " << b << " from " << start);
                const std::vector<uint32_t> t = index_table(c.a, b, start, end);
                for (size_t j = 0; j < t.size(); ++j) {
                    ASSERT_LT(t[j], static_cast<uint32_t>(c.a)) << "entry " << j;
                    if (j == 0) continue;
                    if (sign > 0) {
                        ASSERT_GE(t[j], t[j - 1]) << "entry " << j;
                    } else {
                        ASSERT_LE(t[j], t[j - 1]) << "entry " << j;
                    }
                }
                // Only enlarging or equal sizes must reach the final source pixel. Shrinking may
                // skip it: 4 over 2 gives {1, 2} and never 3. Mirrored tables end at pixel 0
                // instead.
                if (end == m && c.a <= m) {
                    EXPECT_EQ(t.back(), sign > 0 ? c.a - 1u : 0u);
                }
            }
        }
    }
}

TEST(SwImageIndexTable, TheWindowIsCentredOnTheVisibleRange) {
    // The starts begin at -1, a value no window has, so the checks below pass only if the call
    // fills them in.
    GDswIndexTables t{nullptr, nullptr, -1, -1};
    ASSERT_EQ(GDsw_image_get_indices(100, 10000, 50, 100, GDimage_place{0, 0, 6000, 7000, 0, 100},
                                     &t),
              1);
    // The middle of 6000 to 7000 is 6500, and half a window of 4096 before it is 4452. The
    // destination is only 100 high, so its rows need no offset.
    EXPECT_EQ(t.xstart, 4452);
    EXPECT_EQ(t.ystart, 0);
    // Entry j stands for destination pixel xstart + j, so the table must equal one built directly
    // for 4452 to 8548.
    const std::vector<uint32_t> want = index_table(100, 10000, 4452, 8548);
    EXPECT_EQ(std::vector<uint32_t>(t.xtable, t.xtable + 4096), want);

    // Near the far end the window ends with the destination.
    ASSERT_EQ(GDsw_image_get_indices(100, 10000, 50, 100, GDimage_place{0, 0, 9000, 9990, 0, 100},
                                     &t),
              1);
    // Centring on 9495 would give 7447 to 11543, past the end at 10000, so the window slides back
    // to start at 5904.
    EXPECT_EQ(t.xstart, 10000 - 4096);
}

// A visible range wider than one window is still sampled all the way across.
TEST_F(SwImageScaleTest, PointSamplingCoversVisibleRangesWiderThanAWindow) {
    const int sw = 5000;
    std::vector<int32_t> src(sw);
    // Each source pixel holds its own column number, so an output value tells which column was
    // sampled. Columns up to 4999 need more than a byte.
    for (int i = 0; i < sw; ++i) src[static_cast<size_t>(i)] = i;
    const Scaled r =
        scale(s, 0, src.data(), 1, DTYPE_INT, sw, 2 * sw, 1, 1, 0, 2 * sw, 0, 1, sizeof(int32_t));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.flag, 0);
    std::vector<int32_t> got(static_cast<size_t>(2 * sw));
    std::memcpy(got.data(), r.bytes.data(), got.size() * 4);
    for (int i = 0; i < 2 * sw; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], i / 2) << i;
}

TEST_F(SwImageScaleTest, UnsupportedInterpolationTypesDrawNothing) {
    const uint8_t src[4] = {1, 2, 3, 4};
    for (const int type : {2, 7, -1, 8}) {
        SCOPED_TRACE(type);
        // A fresh capture per type means each type has to produce the message itself, exactly
        // once.
        kt_test::Capture cap;
        const Scaled r = scale(s, type, src, 1, DTYPE_BYTE, 2, 4, 2, 4, 0, 4, 0, 4, 1);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(kt_test::report_lines(cap.records()),
                  (std::vector<std::string>{
                      "GDsw_image_scale: Sorry, interpolation type not currently supported"}));
    }
}

TEST_F(SwImageScaleTest, SmoothScalingInterpolatesOverTheWholeRectangle) {
    // Both rows 0, 255; scaled to 5 x 2 (steps 3277 across, 8192 down).
    const std::vector<uint8_t> src = {0, 255, 0, 255};
    struct Case {
        const char* what;
        int dw;
        std::vector<uint8_t> row;
    };
    // Output pixel k lies k x 3277 / 16384 of the way across, so pixel 1 is 255 x 0.2 = 51 and
    // pixel 4 is 204. The step divides by the full width, which is why 255 itself is not reached.
    const Case cases[] = {
        {"as placed", 5, {0, 51, 102, 153, 204}},
        {"mirrored across", -5, {204, 153, 102, 51, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scaled r = scale(s, 4, src.data(), 1, DTYPE_BYTE, 2, c.dw, 2, 2, 0, 5, 0, 2, 1);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.flag, 0) << "no datamap: a byte scale buffer";
        // Both source rows are equal, so blending between them changes nothing and the wanted row
        // simply appears twice.
        std::vector<uint8_t> want = c.row;
        want.insert(want.end(), c.row.begin(), c.row.end());
        EXPECT_EQ(r.bytes, want);
    }
}

// A source one pixel across (or down) steps 0 along that axis, and its neighbour beyond the
// edge is never read: the sources are exactly as large as their pixels.
TEST_F(SwImageScaleTest, InterpolationNeverReadsPastTheSourceEdge) {
    struct Case {
        const char* what;
        int interp, sw, sh, dw, dh;
        std::vector<float> src;
        std::vector<float> want_first_row, want_last_row;
    };
    // With two rows over two, the second output row lies halfway down: (10 + 40) / 2 = 25. The
    // cases without wanted rows are checked as ramps below.
    const Case cases[] = {
        {"one column, smooth", 4, 1, 2, 3, 2, {10, 40}, {10, 10, 10}, {25, 25, 25}},
        {"one row, smooth", 4, 2, 1, 2, 2, {10, 40}, {10, 25}, {10, 25}},
        {"one pixel, smooth", 4, 1, 1, 2, 2, {7}, {7, 7}, {7, 7}},
        // 16384 / 300 rounds up: the accumulated steps reach the last column before the
        // destination ends.
        {"rounded-up steps, smooth", 4, 2, 1, 300, 1, {0, 300}, {}, {}},
        {"rounded-up steps down, smooth", 4, 1, 2, 1, 300, {0, 300}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A read beyond the last pixel would leave this allocation, where a memory checker can
        // notice it.
        std::vector<float> src(c.src);  // on the heap, exactly sized
        const Scaled r = scale(s, c.interp, src.data(), 1, DTYPE_FLOAT, c.sw, c.dw, c.sh, c.dh, 0,
                               c.dw, 0, c.dh, sizeof(float));
        ASSERT_EQ(r.ok, 1);
        ASSERT_EQ(r.flag, 0);
        std::vector<float> got(static_cast<size_t>(c.dw) * c.dh);
        std::memcpy(got.data(), r.bytes.data(), got.size() * sizeof(float));
        if (!c.want_first_row.empty()) {
            EXPECT_EQ(std::vector<float>(got.begin(), got.begin() + c.dw), c.want_first_row);
            EXPECT_EQ(std::vector<float>(got.end() - c.dw, got.end()), c.want_last_row);
        } else {
            // One row or column ramping up to the last source pixel, and never past it.
            for (size_t i = 1; i < got.size(); ++i) ASSERT_GE(got[i], got[i - 1]) << i;
            // 54.6 rounds up to 55, and 298 steps make 16390, already past 16384, so the last two
            // pixels must hold the final source value instead of blending with a neighbour beyond
            // it.
            EXPECT_EQ(got.back(), 300.0f);
        }
    }
}

TEST_F(SwImageScaleTest, BilinearScalingRunsBetweenTheOutermostPixelCentres) {
    std::vector<uint8_t> src(16);
    for (int i = 0; i < 16; ++i) src[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 10);
    Scaled r = scale(s, 1, src.data(), 1, DTYPE_BYTE, 4, 40, 4, 40, 0, 40, 0, 40, 1);
    ASSERT_EQ(r.ok, 1);
    // Each source pixel covers 10 destination pixels, so the outermost centres lie at 5 and 35.
    // That leaves 30 pixels, starting 5 in.
    EXPECT_EQ(r.x1 - r.x0, 30);
    EXPECT_EQ(r.y1 - r.y0, 30);
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.y, 5);
    ASSERT_EQ(r.bytes.size(), 900u);
    EXPECT_EQ(r.bytes[0], 0);
    // 1638 per pixel: the second pixel is a tenth of the way to the next column.
    EXPECT_EQ(r.bytes[1], 0);
    // Ten steps of 1638 reach 16380 of 16384, just short of the next column. The value is 9.99 and
    // is cut to 9, not rounded to 10.
    EXPECT_EQ(r.bytes[10], 9);
    EXPECT_EQ(r.bytes[30], 3) << "the second row is a tenth of the way down (40 per row)";

    // A source one pixel across leaves nothing between centres.
    r = scale(s, 1, src.data(), 1, DTYPE_BYTE, 1, 10, 4, 40, 0, 10, 0, 40, 1);
    // The first and last centre coincide at 5, so the width is 0 and the call fails.
    EXPECT_EQ(r.ok, 0);
}

TEST_F(SwImageScaleTest, PointAndFlatSamplingPickTheirSourcePixels) {
    const std::vector<int16_t> src = {1, 2, 3, 4, 5, 6};  // 3 x 2
    struct Case {
        const char* what;
        int interp, dw, dh;
        std::vector<int16_t> want;
    };
    // Flat sampling sees the 3 x 2 source as 2 x 1, so only values 1 and 2 appear and both output
    // rows come from the first source row.
    const Case cases[] = {
        {"point, doubled", 0, 6, 2, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
        {"point, mirrored", 5, -3, 2, {3, 2, 1, 6, 5, 4}},
        {"point, rows repeated", 0, 3, 4, {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}},
        {"flat, never the last column or row", 3, 6, 2, {1, 1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sign of dw only asks for mirroring; the visible range needs the plain width.
        const int adw = c.dw < 0 ? -c.dw : c.dw;
        const Scaled r = scale(s, c.interp, src.data(), 1, DTYPE_SHORT, 3, c.dw, 2, c.dh, 0, adw,
                               0, c.dh, 2);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.flag, 0);
        std::vector<int16_t> got(c.want.size());
        std::memcpy(got.data(), r.bytes.data(), got.size() * 2);
        EXPECT_EQ(got, c.want);
    }
}

// Destinations and sources without pixels draw nothing (and divide by nothing).
TEST_F(SwImageScaleTest, EmptyPlacementsDrawNothing) {
    const uint8_t src[4] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        int sw, dw, sh, dh, x0, x1, y0, y1;
    };
    // The first three cases have a zero size that a scale ratio could divide by. The last has
    // valid sizes but an empty visible range, x0 equal to x1.
    const Case cases[] = {
        {"no destination width", 2, 0, 2, 4, 0, 0, 0, 4},
        {"no destination height", 2, 4, 2, 0, 0, 4, 0, 0},
        {"no source", 0, 4, 2, 4, 0, 4, 0, 4},
        {"nothing visible", 2, 4, 2, 4, 2, 2, 0, 4},
    };
    for (const Case& c : cases) {
        for (const int interp : {0, 1, 3, 4}) {
            SCOPED_TRACE(testing::Message() << c.what << ", interpolation " << interp);
            EXPECT_EQ(scale(s, interp, src, 1, DTYPE_BYTE, c.sw, c.dw, c.sh, c.dh, c.x0, c.x1,
                            c.y0, c.y1, 1)
                          .ok,
                      0);
        }
    }
}

TEST_F(SwImageScaleTest, UnknownDataTypesAreReported) {
    const uint8_t src[4] = {1, 2, 3, 4};
    kt_test::Capture cap;
    // The data type is the argument after veclen: 9 here, 7 in the next call. The reports name the
    // point and smooth routines, so each of them does its own type check, and one capture holds
    // both lines in call order.
    EXPECT_EQ(scale(s, 0, src, 1, 9, 2, 2, 2, 2, 0, 2, 0, 2, 1).ok, 0);
    EXPECT_EQ(scale(s, 4, src, 1, 7, 2, 2, 2, 2, 0, 2, 0, 2, 1).ok, 0);
    EXPECT_EQ(kt_test::report_lines(cap.records()),
              (std::vector<std::string>{"GDsw_image_point_scale: Unknown datatype (9)?",
                                        "GDsw_image_smooth_scale: Unknown datatype (7)?"}));
}

}  // namespace
