// Blending of two arrays on every data type: the ends of the factor exact, truncation toward
// zero, extrapolation and its low bits, blending in place, differences that do not fit the
// element, and nothing written for an empty call or an unknown type.
#include <gtest/gtest.h>

#include <cstdint>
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

struct BlendCase {
    const char* what;
    double t;
    std::vector<double> want;       // integer types
    std::vector<double> want_real;  // float and double; empty: as want
};

// What the case expects of the type: integer results that the type cannot hold keep their
// low bits (byte -3 is 253, char 150 is -106); float results are rounded to float.
std::vector<double> blend_expected(const BlendCase& c, int type) {
    const bool real = type == DTYPE_FLOAT || type == DTYPE_DOUBLE;
    std::vector<double> want = real && !c.want_real.empty() ? c.want_real : c.want;
    DTYPEdispatch(type, nullptr, [&]<typename T>() {
        for (double& v : want) {
            if constexpr (std::is_floating_point_v<T>)
                v = static_cast<double>(static_cast<T>(v));
            else
                v = static_cast<double>(static_cast<T>(static_cast<int64_t>(v)));
        }
    });
    return want;
}

TEST(ArrayBlend, EveryTypeEveryFactor) {
    const std::vector<double> a = {0, 10, 4, 7, 100};
    const std::vector<double> b = {3, 20, 4, 2, 50};
    const BlendCase cases[] = {
        {"t = 0 is the first", 0.0, a, {}},
        {"t = 1 is the second", 1.0, b, {}},
        {"t = 0.5 truncates toward zero", 0.5, {1, 15, 4, 4, 75}, {1.5, 15, 4, 4.5, 75}},
        {"t = 0.25", 0.25, {0, 12, 4, 5, 87}, {0.75, 12.5, 4, 5.75, 87.5}},
        {"t = -1 extrapolates below", -1.0, {-3, 0, 4, 12, 150}, {}},
        {"t = 2 extrapolates above", 2.0, {6, 30, 4, -3, 0}, {}},
    };
    for (int t : kAllTypes) {
        for (const BlendCase& c : cases) {
            SCOPED_TRACE(std::string(kt_arrtest::type_name(t)) + ": " + c.what);
            const Arr x = make(t, a);
            const Arr y = make(t, b);
            const std::vector<double> want = blend_expected(c, t);
            Arr out = filled(t, 5);
            EXPECT_EQ(UTILinterpolate(5, c.t, t, x.data(), y.data(), out.data()), 1);
            EXPECT_EQ(values(out), want);
            // In place, into either source.
            Arr first = make(t, a);
            EXPECT_EQ(UTILinterpolate(5, c.t, t, first.data(), y.data(), first.data()), 1);
            EXPECT_EQ(values(first), want);
            Arr second = make(t, b);
            EXPECT_EQ(UTILinterpolate(5, c.t, t, x.data(), second.data(), second.data()), 1);
            EXPECT_EQ(values(second), want);
        }
    }
}

TEST(ArrayBlend, RoundingAndDifferencesOfEachType) {
    // Int: 1.5 is stored as 1, -1.5 as -1.
    const int32_t ia[] = {0, -3}, ib[] = {3, 0};
    int32_t iout[2];
    ASSERT_EQ(UTILinterpolate(2, 0.5, DTYPE_INT, ia, ib, iout), 1);
    EXPECT_EQ(iout[0], 1);
    EXPECT_EQ(iout[1], -1);
    // Float subtracts in single precision: 1 - 1e8 is -1e8, so t = 1 gives 0, not 1.
    const float fa[] = {100000000.0f}, fb[] = {1.0f};
    float fout[1];
    ASSERT_EQ(UTILinterpolate(1, 1.0, DTYPE_FLOAT, fa, fb, fout), 1);
    EXPECT_EQ(fout[0], 0.0f);
    // Double a = 2, b = 3, t = -1 gives 1.
    const double da[] = {2.0}, db[] = {3.0};
    double dout[1];
    ASSERT_EQ(UTILinterpolate(1, -1.0, DTYPE_DOUBLE, da, db, dout), 1);
    EXPECT_EQ(dout[0], 1.0);
    // Byte 200, 250 at t = 2 is 300, stored as 44.
    const uint8_t ba[] = {200}, bb[] = {250};
    uint8_t bout[1];
    ASSERT_EQ(UTILinterpolate(1, 2.0, DTYPE_BYTE, ba, bb, bout), 1);
    EXPECT_EQ(bout[0], 44);
}

// The difference of two ints or longs far apart does not fit the element: it is formed wider,
// so the mean of the extremes is about 0, not a wrapped value near one end.
TEST(ArrayBlend, DifferencesBeyondTheElementRange) {
    const int32_t ia[] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    const int32_t ib[] = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    int32_t iout[2];
    ASSERT_EQ(UTILinterpolate(2, 0.5, DTYPE_INT, ia, ib, iout), 1);
    EXPECT_EQ(iout[0], 0);  // -2^31 + (2^32 - 1) / 2 = -0.5
    EXPECT_EQ(iout[1], 0);  // 2^31 - 1 - (2^32 - 1) / 2 = 0.5
    const int64_t la[] = {std::numeric_limits<int64_t>::min()};
    const int64_t lb[] = {std::numeric_limits<int64_t>::max()};
    int64_t lout[1];
    ASSERT_EQ(UTILinterpolate(1, 0.5, DTYPE_LONG, la, lb, lout), 1);
    EXPECT_EQ(lout[0], 0);
    // A result beyond the long range saturates instead of being undefined.
    ASSERT_EQ(UTILinterpolate(1, 2.0, DTYPE_LONG, la, lb, lout), 1);
    EXPECT_EQ(lout[0], std::numeric_limits<int64_t>::max());
}

TEST(ArrayBlend, NothingWrittenForEmptyOrUnknownCalls) {
    const int16_t a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
    struct Case {
        const char* what;
        int64_t count;
        int32_t type;
        int want;
        std::vector<std::string> reports;
    } cases[] = {
        {"no element", 0, DTYPE_SHORT, 1, {}},
        {"count -5", -5, DTYPE_SHORT, 1, {}},
        {"type 7", 3, 7, 0, kt_arrtest::unknown_type_report("UTILinterpolate")},
        {"type -1", 3, -1, 0, kt_arrtest::unknown_type_report("UTILinterpolate")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arr out = filled(DTYPE_SHORT, 3);
        const std::vector<uint8_t> before = out.bytes();
        int r = -1;
        EXPECT_EQ(kt_arrtest::reports_of(
                      [&] { r = UTILinterpolate(c.count, 0.5, c.type, a, b, out.data()); }),
                  c.reports);
        EXPECT_EQ(r, c.want);
        EXPECT_EQ(out.bytes(), before);
    }
}

}  // namespace
