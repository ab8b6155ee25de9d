// Node flags against a level (every data type, nulls and NaN, inclusive and exclusive, levels
// between and beyond the integer values) and the structured node count and list of the cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "src/kernels/thresh_struct.h"
#include "src/kernels/threshold.h"
#include "tests/support/test_support.h"

namespace {

constexpr double kNaNThreshold = std::numeric_limits<double>::quiet_NaN();

// The flags of a call as letters: b below, a above, n null. The codes are given with bits above
// the low byte, which must not reach the flags.
template <typename T>
std::string flags(const std::vector<T>& v, bool null_flag, T null_value, bool inclusive,
                  double level) {
    std::vector<uint8_t> f(v.size(), 0xEE);
    const int r = UTILthreshold_scalar(static_cast<int64_t>(v.size()), v.data(),
                                       DTYPEcode_of<T>::value, null_flag, &null_value, inclusive,
                                       level, 0x100 + 'b', 0x200 + 'a', 0x300 + 'n', f.data());
    if (r != 1) return "failed";
    return std::string(f.begin(), f.end());
}

template <typename T>
class ThresholdEveryType : public ::testing::Test {};
using AllTypes = ::testing::Types<int8_t, uint8_t, int16_t, int32_t, float, double, int64_t>;
TYPED_TEST_SUITE(ThresholdEveryType, AllTypes);

TYPED_TEST(ThresholdEveryType, LevelsOnBetweenAndBeyondTheValues) {
    using T = TypeParam;
    const std::vector<T> v = {0, 2, 3, 7, 9};
    const T null_value = 7;
    struct Case {
        double level;
        bool inclusive, null_flag;
        const char* want;
    } cases[] = {
        {2.0, true, false, "baaaa"},
        {2.0, false, false, "bbaaa"},
        {2.5, true, false, "bbaaa"},
        {2.5, false, false, "bbaaa"},
        {7.0, true, true, "bbbna"},
        {7.0, false, true, "bbbna"},
        {7.0, true, false, "bbbaa"},
        {7.0, false, false, "bbbba"},
        // The null test comes first, even above the level.
        {-1.0, true, true, "aaana"},
        {9.5, true, false, "bbbbb"},
        {-0.5, false, false, "aaaaa"},
        // Levels far beyond every type's range.
        {1e10, true, false, "bbbbb"},
        {1e10, false, false, "bbbbb"},
        {-1e10, true, false, "aaaaa"},
        {-1e10, false, false, "aaaaa"},
        // Nothing is at or above a NaN level.
        {kNaNThreshold, true, false, "bbbbb"},
        {kNaNThreshold, false, true, "bbbnb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << (c.inclusive ? " incl" : " excl")
                                        << (c.null_flag ? " null" : ""));
        EXPECT_EQ(flags<T>(v, c.null_flag, null_value, c.inclusive, c.level), c.want);
    }
    if constexpr (std::is_signed_v<T>) {
        // The ceiling of -2.5 for the inclusive test, its floor for the exclusive one.
        const std::vector<T> neg = {-3, -2, -1};
        EXPECT_EQ(flags<T>(neg, false, 0, true, -2.5), "baa");
        EXPECT_EQ(flags<T>(neg, false, 0, false, -2.5), "baa");
        EXPECT_EQ(flags<T>(neg, false, 0, false, -2.0), "bba");
    }
}

TYPED_TEST(ThresholdEveryType, NothingToClassifyAndUnknownTypes) {
    using T = TypeParam;
    const T v[] = {1, 2};
    uint8_t f[] = {0xEE, 0xEE};
    for (int64_t n : {0, -3}) {
        EXPECT_EQ(
            UTILthreshold_scalar(n, v, DTYPEcode_of<T>::value, 0, nullptr, 1, 0.0, 0, 1, 2, f), 1);
    }
    for (int type : {7, -1}) {
        ERRcapture_start();
        EXPECT_EQ(UTILthreshold_scalar(2, v, type, 0, nullptr, 1, 0.0, 0, 1, 2, f), 0);
        EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()),
                  std::vector<std::string>{"UTILthreshold_scalar: unknown data type"});
    }
    EXPECT_EQ(f[0], 0xEE);
    EXPECT_EQ(f[1], 0xEE);
}

TEST(Threshold, IntLevelsAtAndBeyondThe32BitRange) {
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    const std::vector<int32_t> v = {lo, -1, 0, hi};
    struct Case {
        double level;
        bool inclusive;
        const char* want;
    } cases[] = {
        {2147483647.0, true, "bbba"},   {2147483647.0, false, "bbbb"},
        {2147483647.5, true, "bbbb"},   {2147483648.0, true, "bbbb"},
        {3e9, false, "bbbb"},           {-2147483648.0, true, "aaaa"},
        {-2147483648.0, false, "baaa"}, {-2147483648.5, false, "aaaa"},
        {-2147483648.5, true, "aaaa"},  {-3e9, true, "aaaa"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flags<int32_t>(v, false, 0, c.inclusive, c.level), c.want)
            << std::fixed << c.level << (c.inclusive ? " incl" : " excl");
}

TEST(Threshold, NaNAndTheBitPatternsOfSmallTypes) {
    // A NaN value is null; a NaN null value makes every value null; without nulls a NaN value
    // is below every level.
    const std::vector<float> f = {1.0f, std::nanf(""), 3.0f};
    EXPECT_EQ(flags<float>(f, true, 3.0f, true, 2.0), "bnn");
    EXPECT_EQ(flags<float>(f, true, std::nanf(""), true, 2.0), "nnn");
    EXPECT_EQ(flags<float>(f, false, 3.0f, true, 2.0), "bba");
    const std::vector<double> d = {1.0, kNaNThreshold, 3.0};
    EXPECT_EQ(flags<double>(d, true, 1.0, false, 2.0), "nna");
    EXPECT_EQ(flags<double>(d, true, kNaNThreshold, false, 2.0), "nnn");

    // A float is widened, not the level narrowed: 0.1f lies above the double 0.1.
    EXPECT_EQ(flags<float>({0.1f}, false, 0.0f, false, 0.1), "a");

    // The pattern 0xFF is -1 as char and 255 as byte.
    EXPECT_EQ(flags<int8_t>({static_cast<int8_t>(0xFF)}, false, 0, true, 0.0), "b");
    EXPECT_EQ(flags<uint8_t>({0xFF}, false, 0, true, 0.0), "a");

    // Long values that differ only beyond a double's mantissa classify alike.
    const int64_t big = int64_t{1} << 62;
    EXPECT_EQ(flags<int64_t>({big - 1, big}, false, 0, true, std::ldexp(1.0, 62)), "aa");
    EXPECT_EQ(flags<int64_t>({big - 1, big}, false, 0, false, std::ldexp(1.0, 62)), "bb");
}

// ---- structured node thresholds ----

template <typename T>
class StructThresholdEveryType : public ::testing::Test {};
TYPED_TEST_SUITE(StructThresholdEveryType, AllTypes);

TYPED_TEST(StructThresholdEveryType, CountAndListAgreeRowByRow) {
    using T = TypeParam;
    const int type = DTYPEcode_of<T>::value;
    // A 4 x 3 grid, and two more values past it that the count must not reach.
    const std::vector<T> v = {0, 5, 2, 7, 7, 1, 3, 9, 8, 2, 2, 3, 9, 9};
    const int64_t dims[] = {4, 3};
    const T null_value = 7;
    struct Case {
        int side;
        bool null_flag;
        std::vector<int64_t> kept;
    } cases[] = {
        // A value equal to the level passes on either side.
        {+1, false, {1, 3, 4, 6, 7, 8, 11}},
        {-1, false, {0, 2, 5, 6, 9, 10, 11}},
        {+1, true, {1, 6, 7, 8, 11}},
        {-5, true, {0, 2, 5, 6, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << (c.null_flag ? " null" : ""));
        const int64_t n =
            UTILnnode_thresh_struct(2, dims, v.data(), type, c.null_flag, &null_value, 3.0, c.side);
        EXPECT_EQ(n, static_cast<int64_t>(c.kept.size()));
        std::vector<int64_t> list(static_cast<size_t>(n) + 1, -7);
        int64_t count = 0;
        for (int64_t row = 0; row < 3; ++row) {
            std::vector<int64_t> map(4, -7);
            ASSERT_EQ(UTILnode_list_thresh_struct(4, v.data(), type, c.null_flag, &null_value, 3.0,
                                                  c.side, 4 * row, &count, list.data(), map.data()),
                      1);
            // Each kept node's map entry is its list position; the others stay as they were.
            for (int64_t i = 0; i < 4; ++i) {
                if (map[i] == -7) continue;
                ASSERT_LT(map[i], count);
                EXPECT_EQ(list[map[i]], 4 * row + i);
            }
        }
        EXPECT_EQ(count, n);
        list.pop_back();
        EXPECT_EQ(list, c.kept);
    }
}

TEST(StructThreshold, RowWithoutPassingNodesAndNaNNulls) {
    const double v[] = {1.0, kNaNThreshold, 2.0};
    const double null_value = -1.0;
    int64_t count = 4;
    int64_t list[] = {-7};
    int64_t map[] = {-7, -7, -7};
    // Nothing at or above 5: count, list and map stay as they were.
    EXPECT_EQ(UTILnode_list_thresh_struct(3, v, DTYPE_DOUBLE, 1, &null_value, 5.0, +1, 0, &count,
                                          list, map),
              1);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(list[0], -7);
    EXPECT_EQ(map[0], -7);

    // With a null value, NaN never passes, on either side.
    const int64_t dims[] = {3};
    for (int side : {+1, -1})
        EXPECT_EQ(UTILnnode_thresh_struct(1, dims, v, DTYPE_DOUBLE, 1, &null_value, 1.5, side), 1)
            << side;
    // A NaN null value makes every value null.
    EXPECT_EQ(UTILnnode_thresh_struct(1, dims, v, DTYPE_DOUBLE, 1, &kNaNThreshold, 1.5, +1), 0);

    // Char is signed, byte unsigned.
    const uint8_t ff[] = {0xFF};
    const int64_t one[] = {1};
    EXPECT_EQ(UTILnnode_thresh_struct(1, one, ff, DTYPE_CHAR, 0, nullptr, 0.0, +1), 0);
    EXPECT_EQ(UTILnnode_thresh_struct(1, one, ff, DTYPE_BYTE, 0, nullptr, 0.0, +1), 1);
}

TEST(StructThreshold, UnknownTypesReportUnderTheCountingRoutine) {
    const int32_t v[] = {1, 2};
    const int64_t dims[] = {2};
    int64_t count = 0;
    int64_t list[] = {-7, -7};
    int64_t map[] = {-7, -7};
    for (int type : {7, -1}) {
        ERRcapture_start();
        EXPECT_EQ(UTILnnode_thresh_struct(1, dims, v, type, 0, nullptr, 0.0, 1), 0);
        EXPECT_EQ(UTILnode_list_thresh_struct(2, v, type, 0, nullptr, 0.0, 1, 0, &count, list, map),
                  0);
        EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()),
                  std::vector<std::string>(2, "UTILnnode_thresh_struct: unknown data type"));
    }
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list[0], -7);
    EXPECT_EQ(map[0], -7);
}

}  // namespace
