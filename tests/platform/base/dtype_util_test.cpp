/*
 * Checks the conversion of numbers between the seven element types and the helpers built on it:
 * array fills, copies, gathers, sub-blocks, minimum and maximum, list bounds and dispatch by type
 * code. Type codes run from 0 and serve as indices into the per-type tables, so those tables must
 * keep the order of the codes. Conversion tables give one expected value per type, and
 * expect_stored reads the bytes back as that type. Error reports are captured for the length of
 * each test, which lets a test count them or prove there were none.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/dtype_cvt.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/util_type.h"

namespace {

using ::testing::HasSubstr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class DtypeTest : public ::testing::Test {
  protected:
    void SetUp() override { ERRcapture_start(); }
    void TearDown() override { ERRcapture_stop(); }
    // Stopping the capture is what hands over the records, so it is started again at once. A call
    // thus returns only what was reported since the last one, and TearDown still finds a capture
    // to stop.
    static std::vector<ErrRecord> reports() {
        auto got = ERRcapture_stop();
        ERRcapture_start();
        return got;
    }
};

// One value in every type, for conversion tables.
struct AllTypes {
    // Columns stand in the order of the type codes, with the 64-bit integer last, so a row's
    // braces must keep it.
    int8_t c;
    uint8_t b;
    int16_t s;
    int32_t i;
    float f;
    double d;
    int64_t l;
};

// Reads a value of type code `t` from buf and compares it with the table's column.
void expect_stored(int t, const unsigned char* buf, const AllTypes& want) {
    SCOPED_TRACE(testing::Message() << "type " << t);
    // The argument only carries the type; its value is overwritten. The bytes are copied, not read
    // through a cast pointer, because buf need not be aligned for that type.
    auto get = [&](auto v) {
        std::memcpy(&v, buf, sizeof v);
        return v;
    };
    // NaN compares unequal to itself, so an expected NaN is matched by isnan. Widening a float to
    // double is exact, so one comparison serves both types.
    auto same_float = [](double got, double expect) {
        if (std::isnan(expect)) return std::isnan(got);
        return got == expect;
    };
    switch (t) {
        case DTYPE_CHAR:
            EXPECT_EQ(get(int8_t{}), want.c);
            break;
        case DTYPE_BYTE:
            EXPECT_EQ(get(uint8_t{}), want.b);
            break;
        case DTYPE_SHORT:
            EXPECT_EQ(get(int16_t{}), want.s);
            break;
        case DTYPE_INT:
            EXPECT_EQ(get(int32_t{}), want.i);
            break;
        case DTYPE_FLOAT:
            EXPECT_TRUE(same_float(get(float{}), want.f)) << get(float{});
            break;
        case DTYPE_DOUBLE:
            EXPECT_TRUE(same_float(get(double{}), want.d)) << get(double{});
            break;
        case DTYPE_LONG:
            EXPECT_EQ(get(int64_t{}), want.l);
            break;
    }
}

constexpr int64_t kL = INT64_MAX;
constexpr int64_t kLmin = INT64_MIN;
constexpr int32_t kI = INT32_MAX;
constexpr int32_t kImin = INT32_MIN;

TEST_F(DtypeTest, SizesByCode) {
    const int sizes[] = {1, 1, 2, 4, 4, 8, 8};
    for (int t = 0; t < DTYPE_NTYPES; ++t) {
        EXPECT_EQ(DTYPEtype_size[t], sizes[t]);
        EXPECT_EQ(DTYPEtype_size_of(t), sizes[t]);
    }
    for (int t : {-1, 7, 8, 13}) EXPECT_EQ(DTYPEtype_size_of(t), 0) << t;
}

TEST_F(DtypeTest, DoubleToEveryTypeSaturatesAndMapsNaNToZero) {
    struct Row {
        double in;
        AllTypes want;
    };
    // A fraction is cut toward zero and the result is held to the target's range: 300.7 gives 127
    // as a signed byte, 255 as an unsigned one and 300 as a short. A finite value too large for
    // float becomes FLT_MAX, while an infinity stays infinite. At 2147483648.0 the int is held at
    // its maximum but the 64-bit integer has the exact value.
    const Row rows[] = {
        {kNaN, {0, 0, 0, 0, NAN, kNaN, 0}},
        {kInf, {127, 255, 32767, kI, INFINITY, kInf, kL}},
        {-kInf, {-128, 0, -32768, kImin, -INFINITY, -kInf, kLmin}},
        {1e300, {127, 255, 32767, kI, FLT_MAX, 1e300, kL}},
        {-1e300, {-128, 0, -32768, kImin, -FLT_MAX, -1e300, kLmin}},
        {300.7, {127, 255, 300, 300, 300.7f, 300.7, 300}},
        {-300.7, {-128, 0, -300, -300, -300.7f, -300.7, -300}},
        {-0.9, {0, 0, 0, 0, -0.9f, -0.9, 0}},  // toward zero, so even a byte takes it
        {-128.9, {-128, 0, -128, -128, -128.9f, -128.9, -128}},
        {255.99, {127, 255, 255, 255, 255.99f, 255.99, 255}},
        {2147483647.9, {127, 255, 32767, kI, 2147483648.0f, 2147483647.9, 2147483647}},
        {2147483648.0, {127, 255, 32767, kI, 2147483648.0f, 2147483648.0, 2147483648}},
        {9.3e18, {127, 255, 32767, kI, 9.3e18f, 9.3e18, kL}},
        {-9.3e18, {-128, 0, -32768, kImin, -9.3e18f, -9.3e18, kLmin}},
        {-9223372036854775808.0,
         {-128, 0, -32768, kImin, -9223372036854775808.0f, -9223372036854775808.0, kLmin}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "value " << r.in);
        for (int t = 0; t < DTYPE_NTYPES; ++t) {
            unsigned char buf[8] = {};
            EXPECT_EQ(UTILdouble_to_type(buf, r.in, t), 1);
            expect_stored(t, buf, r.want);
            // The array fill converts the same way.
            alignas(8) unsigned char arr[3 * 8];
            EXPECT_EQ(UTILinit_array(arr, 3, r.in, t), 1);
            // Looking at the last of three elements checks both the count and the stride: for a
            // short it starts at byte 4.
            expect_stored(t, arr + 2 * DTYPEtype_size[t], r.want);
        }
    }
    // Saturation and NaN turning to 0 are ordinary results and leave no report.
    EXPECT_TRUE(reports().empty());
}

TEST_F(DtypeTest, FloatToEveryTypeSaturates) {
    struct Row {
        float in;
        AllTypes want;
    };
    // 3e9f is exact in float, so the 64-bit integer must get 3000000000 while int stops at its
    // maximum. 1e20f is not, so the double column is the widened float and not 1e20.
    const Row rows[] = {
        {NAN, {0, 0, 0, 0, NAN, kNaN, 0}},
        {-INFINITY, {-128, 0, -32768, kImin, -INFINITY, -kInf, kLmin}},
        {3e9f, {127, 255, 32767, kI, 3e9f, 3e9, 3000000000}},
        {1e20f, {127, 255, 32767, kI, 1e20f, static_cast<double>(1e20f), kL}},
        {-7.5f, {-7, 0, -7, -7, -7.5f, -7.5, -7}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "value " << r.in);
        for (int t = 0; t < DTYPE_NTYPES; ++t) {
            unsigned char buf[8] = {};
            EXPECT_EQ(UTILfloat_to_type(r.in, t, buf), 1);
            expect_stored(t, buf, r.want);
        }
    }
}

TEST_F(DtypeTest, IntegerToIntegerSaturates) {
    const int64_t in[] = {kLmin, -40000, -129, -1, 0, 255, 256, 70000, 3000000000, kL};
    // The float and double columns hold 0 as fillers, since the loop below leaves those two types
    // out. The row for 256 reads 127, 255, and from short upwards 256 itself.
    const AllTypes want[] = {
        {-128, 0, -32768, kImin, 0, 0, kLmin},
        {-128, 0, -32768, -40000, 0, 0, -40000},
        {-128, 0, -129, -129, 0, 0, -129},
        {-1, 0, -1, -1, 0, 0, -1},
        {0, 0, 0, 0, 0, 0, 0},
        {127, 255, 255, 255, 0, 0, 255},
        {127, 255, 256, 256, 0, 0, 256},
        {127, 255, 32767, 70000, 0, 0, 70000},
        {127, 255, 32767, kI, 0, 0, 3000000000},
        {127, 255, 32767, kI, 0, 0, kL},
    };
    constexpr int n = static_cast<int>(std::size(in));
    for (int t : {DTYPE_CHAR, DTYPE_BYTE, DTYPE_SHORT, DTYPE_INT, DTYPE_LONG}) {
        alignas(8) unsigned char out[n * 8];
        ASSERT_EQ(DTYPEcvt_copy_array(out, t, in, DTYPE_LONG, n), 1);
        for (int k = 0; k < n; ++k) {
            SCOPED_TRACE(testing::Message() << "value " << in[k]);
            expect_stored(t, out + k * DTYPEtype_size[t], want[k]);
        }
    }
}

TEST_F(DtypeTest, ValuesOfEveryTypeReadAsDoubleAndFloat) {
    const int8_t c = -5;
    const uint8_t b = 250;
    const int16_t s = -30000;
    const int32_t i = 123456789;
    const float f = 1.5f;
    const double d = 1e300;
    const int64_t l = kL;
    const void* ptrs[] = {&c, &b, &s, &i, &f, &d, &l};
    const double as_double[] = {-5, 250, -30000, 123456789, 1.5, 1e300, 9223372036854775807.0};
    // Reading as float rounds or saturates: 1e300 comes back as FLT_MAX, and the largest 64-bit
    // integer rounds to 2 to the power 63, which is also what 9.223372e18f is.
    const float as_float[] = {-5, 250, -30000, 123456789.0f, 1.5f, FLT_MAX, 9.223372e18f};
    for (int t = 0; t < DTYPE_NTYPES; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(UTILtype_to_double(t, ptrs[t]), as_double[t]);
        EXPECT_EQ(UTILtype_to_float(t, ptrs[t]), as_float[t]);
    }
    // Single values may sit unaligned inside a header buffer.
    unsigned char header[16] = {};
    std::memcpy(header + 1, &d, sizeof d);
    EXPECT_EQ(UTILtype_to_double(DTYPE_DOUBLE, header + 1), 1e300);
    EXPECT_EQ(UTILdouble_to_type(header + 3, 42.0, DTYPE_INT), 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_INT, header + 3), 42.0);
}

TEST_F(DtypeTest, UnknownTypeIsReportedAndGivesZero) {
    const double v = 3.0;
    unsigned char buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    double arr[2] = {1, 2};
    unsigned char out[8] = {};
    struct Call {
        const char* routine;
        int result;
    };
    // Elements of a braced list are evaluated from left to right, so the reports arrive in the
    // order of this table and can be matched by index. Each call passes one code outside 0 to 6;
    // for the copy, first as the source type and then as the destination type.
    const Call calls[] = {
        {"UTILtype_to_double", static_cast<int>(UTILtype_to_double(7, &v))},
        {"UTILtype_to_float", static_cast<int>(UTILtype_to_float(-1, &v))},
        {"UTILdouble_to_type", UTILdouble_to_type(buf, 5.0, 8)},
        {"UTILfloat_to_type", UTILfloat_to_type(5.0f, 13, buf)},
        {"UTILinit_array", UTILinit_array(buf, 1, 5.0, 7)},
        {"UTILcalc_min", UTILcalc_min(arr, 2, 1, 9, out)},
        {"DTYPEcvt_copy_array", DTYPEcvt_copy_array(out, DTYPE_DOUBLE, arr, 7, 1)},
        {"DTYPEcvt_copy_array", DTYPEcvt_copy_array(out, 7, arr, DTYPE_DOUBLE, 1)},
    };
    auto got = reports();
    ASSERT_EQ(got.size(), std::size(calls));
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(calls[k].routine);
        EXPECT_EQ(calls[k].result, 0);
        EXPECT_EQ(got[k].routine, calls[k].routine);
        EXPECT_THAT(got[k].text, HasSubstr("unknown data type"));
    }
    for (unsigned char x : buf) EXPECT_EQ(x, 9);  // nothing was stored
}

TEST_F(DtypeTest, DispatchGivesTheTypeOfTheCodeOrReportsUnknown) {
    for (int t = 0; t < DTYPE_NTYPES; ++t) {
        int size = 0, code = -1;
        // The lambda runs with T bound to the type of the code. The starting values 0 and -1 match
        // no type, so they would show a lambda that never ran.
        EXPECT_TRUE(DTYPEdispatch(t, "kernel", [&]<typename T>() {
            size = sizeof(T);
            code = DTYPEcode_of<T>::value;
        }));
        EXPECT_EQ(size, DTYPEtype_size[t]);
        EXPECT_EQ(code, t);
    }
    bool called = false;
    EXPECT_FALSE(DTYPEdispatch(7, "kernel", [&]<typename T>() { called = true; }));
    EXPECT_FALSE(DTYPEdispatch(7, nullptr, [&]<typename T>() { called = true; }));
    EXPECT_FALSE(called);
    auto got = reports();
    ASSERT_EQ(got.size(), 1u);  // the null routine stays quiet
    EXPECT_EQ(got[0].routine, "kernel");
    EXPECT_EQ(got[0].text, "unknown data type 7");
}

// Checked while compiling, so a wrong value stops the build and not the test run. 1e19 lies above
// the 64-bit limit of about 9.22e18 and saturates; -2.9f is cut to -2.
TEST_F(DtypeTest, ConversionIsConstantFoldable) {
    static_assert(DTYPEconvert<int8_t>(300.0) == 127);
    static_assert(DTYPEconvert<uint8_t>(-3) == 0);
    static_assert(DTYPEconvert<int64_t>(1e19) == INT64_MAX);
    static_assert(DTYPEconvert<int32_t>(-2.9f) == -2);
    SUCCEED();
}

TEST_F(DtypeTest, CopyListGathersWithConversion) {
    const float src[] = {0.5f, 1.5f, -2.5f, 300.0f, NAN};
    // Output k takes src[idx[k]], and an index may repeat, as 3 does here: the values gathered are
    // NaN, 300, 0.5, -2.5 and 300.
    const int64_t idx[] = {4, 3, 0, 2, 3};
    double as_double[5];
    ASSERT_EQ(DTYPEcvt_copy_array_list(DTYPE_FLOAT, src, 5, idx, DTYPE_DOUBLE, as_double), 1);
    EXPECT_TRUE(std::isnan(as_double[0]));
    EXPECT_EQ(as_double[1], 300.0);
    EXPECT_EQ(as_double[2], 0.5);
    EXPECT_EQ(as_double[3], -2.5);
    int8_t as_char[5];
    ASSERT_EQ(DTYPEcvt_copy_array_list(DTYPE_FLOAT, src, 5, idx, DTYPE_CHAR, as_char), 1);
    EXPECT_EQ(as_char[0], 0);
    EXPECT_EQ(as_char[1], 127);
    EXPECT_EQ(as_char[3], -2);
    // An empty list succeeds and needs neither indices nor output. A negative count is refused,
    // and it accounts for the single report.
    EXPECT_EQ(DTYPEcvt_copy_array_list(DTYPE_FLOAT, src, 0, nullptr, DTYPE_CHAR, nullptr), 1);
    EXPECT_EQ(DTYPEcvt_copy_array_list(DTYPE_FLOAT, src, -1, idx, DTYPE_CHAR, as_char), 0);
    ASSERT_EQ(reports().size(), 1u);
}

TEST_F(DtypeTest, CopySubBlocksFromTheRangeThatHoldsThem) {
    // A 4 × 3 array (x fastest) holding 10·y + x; the part x 1..3, y 1..3 starts at element 5.
    int32_t a2[12];
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) a2[y * 4 + x] = 10 * y + x;
    const int64_t dims2[] = {4, 3}, lo2[] = {1, 1}, hi2[] = {3, 3};
    double out2[4];
    // The source pointer is the first element of the part, 1 · 4 + 1 = 5, while the bounds and row
    // length still refer to the whole array. Upper bounds are exclusive, so after 11 and 12 the
    // copy skips to 21.
    ASSERT_EQ(DTYPEcvt_copy_array_2d(out2, DTYPE_DOUBLE, a2 + 5, DTYPE_INT, dims2, lo2, hi2, 0), 1);
    EXPECT_THAT(out2, testing::ElementsAre(11, 12, 21, 22));

    // A 3 × 3 × 2 array holding 100·z + 10·y + x; the part x 1..3, y 0..2, z 0..2.
    int16_t a3[18];
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                a3[z * 9 + y * 3 + x] = static_cast<int16_t>(100 * z + 10 * y + x);
    const int64_t dims3[] = {3, 3, 2}, lo3[] = {1, 0, 0}, hi3[] = {3, 2, 2};
    uint8_t out3[8];
    ASSERT_EQ(DTYPEcvt_copy_array_3d(out3, DTYPE_BYTE, a3 + 1, DTYPE_SHORT, dims3, lo3, hi3, 0), 1);
    EXPECT_THAT(out3, testing::ElementsAre(1, 2, 11, 12, 101, 102, 111, 112));

    // Bounds outside the dimensions are refused before anything is read.
    const int64_t bad_hi[] = {5, 3};
    EXPECT_EQ(DTYPEcvt_copy_array_2d(out2, DTYPE_DOUBLE, a2, DTYPE_INT, dims2, lo2, bad_hi, 0), 0);
    auto got = reports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].routine, "DTYPEcvt_copy_array_2d");
}

TEST_F(DtypeTest, CheckListBounds) {
    const int64_t list[] = {0, 5, 9, 3};
    struct Case {
        int64_t count, lo, hi;
        int want;
    };
    // Both ends are inclusive: 0 and 9 are in the list, so 0 to 9 passes and either end moved in
    // by one fails. A count of 2 looks at 0 and 5 alone, and an empty list passes even for the
    // reversed range 10 to 0.
    const Case cases[] = {
        {4, 0, 9, 1}, {4, 0, 8, 0}, {4, 1, 9, 0}, {2, 0, 5, 1}, {0, 10, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UTILcheck_list(list, c.count, c.lo, c.hi), c.want)
            << c.count << " in [" << c.lo << ", " << c.hi << "]";
    }
}

TEST_F(DtypeTest, MinAndMaxInTheValuesOwnType) {
    const int16_t shorts[] = {4, -7, 12, 0};
    unsigned char out[8];
    std::memset(out, 0xee, sizeof out);
    ASSERT_EQ(UTILcalc_min(shorts, 4, 1, DTYPE_SHORT, out), 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_SHORT, out), -7);
    EXPECT_EQ(out[2], 0xee);  // only the value's own bytes are written
    ASSERT_EQ(UTILcalc_max(shorts, 4, 1, DTYPE_SHORT, out), 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_SHORT, out), 12);

    // NaN is passed over, even in first place; all NaN gives NaN.
    const float floats[] = {NAN, 2.0f, -1.0f, NAN};
    float fmin = 0, fmax = 0;
    ASSERT_EQ(UTILcalc_min(floats, 4, 1, DTYPE_FLOAT, &fmin), 1);
    ASSERT_EQ(UTILcalc_max(floats, 4, 1, DTYPE_FLOAT, &fmax), 1);
    EXPECT_EQ(fmin, -1.0f);
    EXPECT_EQ(fmax, 2.0f);
    const double nans[] = {kNaN, kNaN};
    double dmin = 0;
    ASSERT_EQ(UTILcalc_min(nans, 2, 1, DTYPE_DOUBLE, &dmin), 1);
    EXPECT_TRUE(std::isnan(dmin));

    // Vectors: every component of every tuple counts.
    const int64_t vecs[] = {1, 2, 3, -4, 50, 6};
    int64_t lmin = 0, lmax = 0;
    ASSERT_EQ(UTILcalc_min(vecs, 2, 3, DTYPE_LONG, &lmin), 1);
    ASSERT_EQ(UTILcalc_max(vecs, 2, 3, DTYPE_LONG, &lmax), 1);
    EXPECT_EQ(lmin, -4);
    EXPECT_EQ(lmax, 50);

    // No values: nothing to give.
    lmin = 77;
    // Returns 0 as an unknown type does, but without a report, and leaves the output alone.
    // Callers must look at the result before using the value.
    EXPECT_EQ(UTILcalc_min(vecs, 0, 3, DTYPE_LONG, &lmin), 0);
    EXPECT_EQ(lmin, 77);
    EXPECT_TRUE(reports().empty());
}

TEST_F(DtypeTest, BadCountsAreReported) {
    int32_t buf[2];
    EXPECT_EQ(UTILinit_array(buf, -1, 0.0, DTYPE_INT), 0);
    EXPECT_EQ(UTILinit_array(buf, 0, 0.0, DTYPE_INT), 1);
    EXPECT_EQ(DTYPEcvt_copy_array(buf, DTYPE_INT, buf, DTYPE_INT, -5), 0);
    // The count times 4 components does not fit in 64 bits, so the call must be refused before it
    // reads anything; buf holds two elements and is never given values.
    EXPECT_EQ(UTILcalc_max(buf, INT64_MAX, 4, DTYPE_INT, buf), 0);
    EXPECT_EQ(reports().size(), 3u);
}

}  // namespace
