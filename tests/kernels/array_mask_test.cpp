// Masking node data by a threshold on another array, for all 49 pairs of threshold type and
// data type: bounds inclusive and truncated per threshold type, nulls, strides and offsets,
// the fill value in each data type, bounds beyond a type's range, NaN values and bounds, and
// nothing written for an empty call or an unknown type on either side.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "src/kernels/array_ops.h"
#include "tests/kernels/array_ops_support.h"

namespace {

using kt_arrtest::Arr;
using kt_arrtest::filled;
using kt_arrtest::kAllTypes;
using kt_arrtest::make;
using kt_arrtest::values;

// The fill value as the data type stores it: truncated and wrapped for integers.
double mask_fill_as(int type, double fill) {
    double out = 0;
    DTYPEdispatch(type, nullptr, [&]<typename T>() {
        if constexpr (std::is_floating_point_v<T>)
            out = static_cast<double>(static_cast<T>(fill));
        else
            out = static_cast<double>(static_cast<T>(static_cast<int64_t>(fill)));
    });
    return out;
}

// Six nodes; the threshold is the second component of a 2-vector (stride 2, offset 1), the
// data a 2-vector per node.
TEST(ArrayMask, EveryPairOfThresholdAndDataType) {
    const std::vector<double> tv = {90, 1, 91, 2, 92, 3, 93, 4, 94, 5, 95, 6};
    std::vector<double> data;
    for (int i = 0; i < 6; ++i) data.insert(data.end(), {10.0 * i, 10.0 * i + 1});
    struct Case {
        const char* what;
        bool null_flag, lo_flag;
        double lower;
        bool hi_flag;
        double upper;
        const char* pass;  // per node: p passes, x is filled
    } cases[] = {
        {"null 4, bounds 2 and 5", true, true, 2, true, 5, "xppxpx"},
        {"bounds 2 and 5, no null", false, true, 2, true, 5, "xppppx"},
        {"lower bound only", false, true, 3, false, 0, "xxpppp"},
        {"upper bound only", false, false, 0, true, 3, "pppxxx"},
        {"null only", true, false, 0, false, 0, "pppxpp"},
        {"no test at all", false, false, 0, false, 0, "pppppp"},
        {"equal bounds", false, true, 6, true, 6, "xxxxxp"},
        {"reversed bounds reject all", false, true, 5, true, 2, "xxxxxx"},
    };
    const double fill = -1.5;
    for (int tt : kAllTypes) {
        for (int td : kAllTypes) {
            const Arr t = make(tt, tv);
            const Arr nv = make(tt, {4});
            const Arr d = make(td, data);
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string("threshold ") + kt_arrtest::type_name(tt) + ", data " +
                             kt_arrtest::type_name(td) + ": " + c.what);
                Arr out = filled(td, 12);
                EXPECT_EQ(
                    UTILthreshold(6, t.data(), 2, 1, tt, c.null_flag, nv.data(), c.lo_flag, c.lower,
                                  c.hi_flag, c.upper, d.data(), 2, td, fill, out.data()),
                    1);
                std::vector<double> want;
                for (int i = 0; i < 6; ++i) {
                    if (c.pass[i] == 'p')
                        want.insert(want.end(), {10.0 * i, 10.0 * i + 1});
                    else
                        want.insert(want.end(), 2, mask_fill_as(td, fill));
                }
                EXPECT_EQ(values(out), want);

                // Scalars beside scalars: the threshold packed, the data one value per node.
                const Arr ts = make(tt, {1, 2, 3, 4, 5, 6});
                const Arr ds = make(td, {0, 10, 20, 30, 40, 50});
                Arr sout = filled(td, 6);
                EXPECT_EQ(
                    UTILthreshold(6, ts.data(), 1, 0, tt, c.null_flag, nv.data(), c.lo_flag,
                                  c.lower, c.hi_flag, c.upper, ds.data(), 1, td, fill, sout.data()),
                    1);
                std::vector<double> swant;
                for (int i = 0; i < 6; ++i)
                    swant.push_back(c.pass[i] == 'p' ? 10.0 * i : mask_fill_as(td, fill));
                EXPECT_EQ(values(sout), swant);
            }
        }
    }
}

// One call on a threshold array and scalar int data (the node number), as a pass string.
std::string mask_passes(const Arr& t, bool lo_flag, double lower, bool hi_flag, double upper,
                        int32_t stride = 1, int32_t offset = 0, int64_t count = -1) {
    const int ttype = t.type;
    if (count < 0) count = t.n;
    std::vector<int32_t> data, out(static_cast<size_t>(count), 0);
    for (int64_t i = 0; i < count; ++i) data.push_back(static_cast<int32_t>(i + 1));
    if (UTILthreshold(count, t.data(), stride, offset, ttype, 0, nullptr, lo_flag, lower, hi_flag,
                      upper, data.data(), 1, DTYPE_INT, 0.0, out.data()) != 1)
        return "failed";
    std::string s;
    for (int32_t v : out) s += v ? 'p' : 'x';
    return s;
}

std::string mask_passes(int ttype, const std::vector<double>& tv, bool lo_flag, double lower,
                        bool hi_flag, double upper, int32_t stride = 1, int32_t offset = 0,
                        int64_t count = -1) {
    return mask_passes(make(ttype, tv), lo_flag, lower, hi_flag, upper, stride, offset, count);
}

// The extremes of long, which no double holds exactly.
Arr long_extremes() {
    Arr a(DTYPE_LONG, 2);
    auto* p = static_cast<int64_t*>(a.data());
    p[0] = std::numeric_limits<int64_t>::max();
    p[1] = std::numeric_limits<int64_t>::min();
    return a;
}

TEST(ArrayMask, BoundsInEachThresholdType) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double big = 0x1p63;  // just past the largest long
    EXPECT_EQ(mask_passes(DTYPE_DOUBLE, {1, 2, 3}, true, 2, true, 2), "xpx");
    // Integer thresholds truncate a bound toward zero: 2.5 lets 2 pass, -2.5 lets -2 pass.
    EXPECT_EQ(mask_passes(DTYPE_INT, {1, 2, 3}, true, 2.5, false, 0), "xpp");
    EXPECT_EQ(mask_passes(DTYPE_INT, {-3, -2, -1}, false, 0, true, -2.5), "ppx");
    EXPECT_EQ(mask_passes(DTYPE_SHORT, {1, 2, 3}, true, 2.5, false, 0), "xpp");
    EXPECT_EQ(mask_passes(DTYPE_DOUBLE, {1, 2, 3}, true, 2.5, false, 0), "xxp");
    // Float thresholds compare with the bound rounded to float: 0.1f passes an upper bound of
    // 0.1, though as a double it lies above it.
    EXPECT_EQ(mask_passes(DTYPE_FLOAT, {0.1f}, false, 0, true, 0.1), "p");
    EXPECT_EQ(mask_passes(DTYPE_DOUBLE, {0.1f}, false, 0, true, 0.1), "x");
    // The bit pattern 200 is 200 as byte and -56 as char.
    const Arr b200 = make(DTYPE_BYTE, {200});
    int8_t as_char = 0;
    std::memcpy(&as_char, b200.data(), 1);
    EXPECT_EQ(mask_passes(DTYPE_BYTE, {200}, false, 0, true, 150), "x");
    EXPECT_EQ(mask_passes(DTYPE_CHAR, {static_cast<double>(as_char)}, false, 0, true, 150), "p");
    EXPECT_EQ(mask_passes(DTYPE_CHAR, {static_cast<double>(as_char)}, true, 0, false, 0), "x");
    // Stride 3 and offset 2 take the third component; stride 0 judges every node by one value.
    EXPECT_EQ(mask_passes(DTYPE_LONG, {9, 9, 1, 9, 9, 5, 9, 9, 2}, true, 2, false, 0, 3, 2, 3),
              "xpp");
    EXPECT_EQ(mask_passes(DTYPE_FLOAT, {7}, true, 2, false, 0, 0, 0, 4), "pppp");
    EXPECT_EQ(mask_passes(DTYPE_FLOAT, {1}, true, 2, false, 0, 0, 0, 4), "xxxx");
    // Bounds beyond the comparison's range: a lower bound above every value rejects all, even
    // the largest long; an upper bound above every value rejects none.
    EXPECT_EQ(mask_passes(long_extremes(), true, big, false, 0), "xx");
    EXPECT_EQ(mask_passes(long_extremes(), true, 1e19, false, 0), "xx");
    EXPECT_EQ(mask_passes(long_extremes(), false, 0, true, -1e19), "xx");
    EXPECT_EQ(mask_passes(long_extremes(), true, -1e19, true, 1e19), "pp");
    EXPECT_EQ(mask_passes(long_extremes(), true, -big, true, big), "pp");
    EXPECT_EQ(mask_passes(DTYPE_INT, {2147483647, 0}, true, 3e9, false, 0), "xx");
    EXPECT_EQ(mask_passes(DTYPE_INT, {2147483647, -2147483648.0}, true, -3e9, true, 3e9), "pp");
    EXPECT_EQ(mask_passes(DTYPE_BYTE, {255, 0}, true, 1e12, false, 0), "xx");
    EXPECT_EQ(mask_passes(DTYPE_FLOAT, {3.0e38f, 1}, true, 1e39, false, 0), "xx");
    // A NaN bound is no bound.
    EXPECT_EQ(mask_passes(DTYPE_INT, {1, 5}, true, kNaN, true, 3), "px");
    EXPECT_EQ(mask_passes(DTYPE_DOUBLE, {1, 5}, true, 2, true, kNaN), "xp");
}

TEST(ArrayMask, NullsAndNaNValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tv[] = {4, nan, 1};
    const int16_t data[] = {1, 2, 3};
    struct Case {
        const char* what;
        bool null_flag;
        double null_value;
        bool lo_flag, hi_flag;
        std::vector<double> want;
    } cases[] = {
        {"the null value is rejected", true, 4, false, false, {9, 2, 3}},
        {"without the flag it is judged by the bounds", false, 4, true, true, {1, 9, 9}},
        {"a NaN lies outside any bound", false, 0, true, false, {1, 9, 9}},
        {"a NaN passes when nothing is tested", false, 0, false, false, {1, 2, 3}},
        {"a NaN null value finds NaN values", true, nan, false, false, {1, 9, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int16_t out[3] = {};
        ASSERT_EQ(UTILthreshold(3, tv, 1, 0, DTYPE_DOUBLE, c.null_flag, &c.null_value, c.lo_flag,
                                2.0, c.hi_flag, 4.0, data, 1, DTYPE_SHORT, 9.0, out),
                  1);
        EXPECT_EQ(std::vector<double>(out, out + 3), c.want);
    }
}

TEST(ArrayMask, FillValuesAndPassingVectorsBitForBit) {
    struct Case {
        const char* what;
        int type;
        double fill;
        std::vector<uint8_t> want;  // the bytes of one filled element
    } cases[] = {
        {"-1 as byte is 255", DTYPE_BYTE, -1, {0xFF}},
        {"-1 as char is 0xFF", DTYPE_CHAR, -1, {0xFF}},
        {"300 as byte keeps its low bits", DTYPE_BYTE, 300, {44}},
        {"2.7 as int is 2", DTYPE_INT, 2.7, {2, 0, 0, 0}},
        {"-2.7 as int is -2", DTYPE_INT, -2.7, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"-70000 as short keeps its low bits", DTYPE_SHORT, -70000, {0x90, 0xEE}},
        {"NaN as long is 0", DTYPE_LONG, std::numeric_limits<double>::quiet_NaN(),
         std::vector<uint8_t>(8, 0)},
    };
    const double tv[] = {0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Arr data = make(c.type, {1, 1});
        Arr out = filled(c.type, 2);
        ASSERT_EQ(UTILthreshold(1, tv, 1, 0, DTYPE_DOUBLE, 0, nullptr, 1, 1.0, 0, 0.0, data.data(),
                                2, c.type, c.fill, out.data()),
                  1);
        const std::vector<uint8_t> got = out.bytes();
        const size_t w = c.want.size();
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + static_cast<ptrdiff_t>(w)),
                  c.want);
        EXPECT_EQ(std::vector<uint8_t>(got.begin() + static_cast<ptrdiff_t>(w), got.end()), c.want);
    }
    // Float vectors of 3 under double thresholds: passing nodes keep their bits, rejected ones
    // get the fill rounded to float in all three.
    const float snan = std::bit_cast<float>(0x7fa00001u);
    const float data[] = {snan, -0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    const double tv2[] = {5, 0};
    float out[6] = {};
    ASSERT_EQ(UTILthreshold(2, tv2, 1, 0, DTYPE_DOUBLE, 0, nullptr, 1, 1.0, 0, 0.0, data, 3,
                            DTYPE_FLOAT, 0.1, out),
              1);
    EXPECT_EQ(std::memcmp(out, data, 3 * sizeof(float)), 0);
    for (int c = 3; c < 6; ++c) EXPECT_EQ(out[c], 0.1f);
}

TEST(ArrayMask, NothingWrittenForEmptyOrUnknownCalls) {
    const int32_t tv[4] = {1, 2, 3, 4};
    const int32_t data[4] = {5, 6, 7, 8};
    const int32_t nv = 2;
    struct Case {
        const char* what;
        int64_t count;
        int32_t ttype, veclen, dtype;
        int want;
        std::vector<std::string> reports;
    } cases[] = {
        {"no node", 0, DTYPE_INT, 1, DTYPE_INT, 1, {}},
        {"a negative count", -1, DTYPE_INT, 1, DTYPE_INT, 1, {}},
        {"veclen 0", 4, DTYPE_INT, 0, DTYPE_INT, 1, {}},
        {"a negative veclen", 4, DTYPE_INT, -2, DTYPE_INT, 1, {}},
        {"data type 7", 4, DTYPE_INT, 1, 7, 0, kt_arrtest::unknown_type_report("UTILthreshold")},
        {"threshold type -1", 4, -1, 1, DTYPE_INT, 0,
         kt_arrtest::unknown_type_report("UTILthreshold")},
        {"both unknown", 4, 9, 1, -3, 0, kt_arrtest::unknown_type_report("UTILthreshold")},
        {"a size that overflows",
         std::numeric_limits<int64_t>::max() / 4,
         DTYPE_INT,
         2,
         DTYPE_INT,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arr out = filled(DTYPE_INT, 4);
        const std::vector<uint8_t> before = out.bytes();
        int r = -1;
        EXPECT_EQ(kt_arrtest::reports_of([&] {
                      r = UTILthreshold(c.count, tv, 1, 0, c.ttype, 1, &nv, 1, 1.0, 1, 3.0, data,
                                        c.veclen, c.dtype, 0.0, out.data());
                  }),
                  c.reports);
        EXPECT_EQ(r, c.want);
        EXPECT_EQ(out.bytes(), before);
    }
}

}  // namespace
