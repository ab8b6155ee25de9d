// Clamping of one component on every data type: each limit alone, both, equal and reversed
// limits, nulls left alone, limits between integers and beyond a type's range, and nothing
// written for an empty call, an unknown type or a component beyond the vector.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "src/kernels/array_ops.h"
#include "tests/kernels/array_ops_support.h"

namespace {

using kt_arrtest::Arr;
using kt_arrtest::filled;
using kt_arrtest::kAllTypes;
using kt_arrtest::make;
using kt_arrtest::values;

// One row of the clamp table. Its numbers are written as doubles and converted to each element
// type when the test runs, so they have to be small and non-negative to fit byte as well as char.
// A row with an empty want_real expects the same numbers of float and double as of the integers.
struct ClampCase {
    const char* what;
    // The flag decides whether min counts at all; the rows that switch it off still hold a number
    // in min, which is passed along and must have no effect. The same goes for above and max.
    bool below;
    double min;
    bool above;
    double max;
    // The null value is passed to the call whatever this flag says, so the rows with and without
    // it differ in the flag alone.
    bool null_flag;
    double null_value;
    std::vector<double> want;       // integer types
    std::vector<double> want_real;  // float (rounded to float) and double; empty: as want
};

// The value the case expects for data of the type.
std::vector<double> clamp_expected(const ClampCase& c, int type) {
    // Integer types always take want. For the minimum 2.7 that means 2 for int, but 2.7 for float
    // and double.
    if (c.want_real.empty() || (type != DTYPE_FLOAT && type != DTYPE_DOUBLE)) return c.want;
    std::vector<double> w = c.want_real;
    // 2.7 has no exact float form, so the expected number has to pass through float too; otherwise
    // the exact comparison with the stored result would fail. Whole numbers this small come
    // through unchanged.
    if (type == DTYPE_FLOAT)
        for (double& v : w) v = static_cast<float>(v);
    return w;
}

TEST(ArrayClamp, EveryTypeEveryLimit) {
    // With limits such as 2 and 7 these give a value below, one on each limit, one between and one
    // above.
    const std::vector<double> src = {0, 2, 5, 7, 9};
    const ClampCase cases[] = {
        {"neither limit copies", false, 5, false, 5, false, 0, {0, 2, 5, 7, 9}, {}},
        {"minimum", true, 5, false, 0, false, 0, {5, 5, 5, 7, 9}, {}},
        {"maximum", false, 0, true, 5, false, 0, {0, 2, 5, 5, 5}, {}},
        {"both, values on the limits kept", true, 2, true, 7, false, 0, {2, 2, 5, 7, 7}, {}},
        {"equal limits", true, 5, true, 5, false, 0, {5, 5, 5, 5, 5}, {}},
        // The minimum is tested first; the maximum only where it did not apply.
        {"reversed limits", true, 7, true, 2, false, 0, {7, 7, 7, 2, 2}, {}},
        {"a null value is never clamped", true, 10, false, 0, true, 9, {10, 10, 10, 10, 9}, {}},
        {"without the null flag it is", true, 10, false, 0, false, 9, {10, 10, 10, 10, 10}, {}},
        {"null flag with an absent null value", false, 0, true, 4, true, 3, {0, 2, 4, 4, 4}, {}},
        // Integers truncate a limit toward zero: 2.7 is 2, and 2 itself stays.
        {"minimum between integers",
         true,
         2.7,
         false,
         0,
         false,
         0,
         {2, 2, 5, 7, 9},
         {2.7, 2.7, 5, 7, 9}},
        {"maximum between integers",
         false,
         0,
         true,
         6.5,
         false,
         0,
         {0, 2, 5, 6, 6},
         {0, 2, 5, 6.5, 6.5}},
    };
    for (int t : kAllTypes) {
        for (const ClampCase& c : cases) {
            // The same assertions serve each pair of type and row, so the trace is what tells a
            // failure's type and case.
            SCOPED_TRACE(std::string(kt_arrtest::type_name(t)) + ": " + c.what);
            const Arr in = make(t, src);
            // A one-element array of the data's own type, since the call takes the null value by
            // pointer and reads it as the element type.
            const Arr nv = make(t, {c.null_value});
            Arr out = make(t, src);
            // Five vectors of one component, component 0, so every element is subject to the
            // limits. A return of 1 means the call was carried out.
            EXPECT_EQ(UTILclamp(5, in.data(), 1, 0, t, c.null_flag, nv.data(), c.below, c.min,
                                c.above, c.max, out.data()),
                      1);
            EXPECT_EQ(values(out), clamp_expected(c, t));
            // In place gives the same.
            Arr same = make(t, src);
            EXPECT_EQ(UTILclamp(5, same.data(), 1, 0, t, c.null_flag, nv.data(), c.below, c.min,
                                c.above, c.max, same.data()),
                      1);
            EXPECT_EQ(values(same), clamp_expected(c, t));
        }
    }
}

TEST(ArrayClamp, OnlyTheChosenComponentIsWritten) {
    for (int t : kAllTypes) {
        SCOPED_TRACE(kt_arrtest::type_name(t));
        // Three vectors of three. Component 1 holds 9, 3 and 0, which the limits 2 and 4 turn into
        // 4, 3 and 2.
        const Arr in = make(t, {1, 9, 1, 2, 3, 2, 3, 0, 3});
        // The neighbours differ from those of the input, so a call that copied whole vectors would
        // show: the first would read 1, 4, 1 instead of 50, 4, 50.
        Arr out = make(t, {50, 50, 50, 60, 60, 60, 70, 70, 70});
        ASSERT_EQ(UTILclamp(3, in.data(), 3, 1, t, 0, nullptr, 1, 2.0, 1, 4.0, out.data()), 1);
        EXPECT_EQ(values(out), (std::vector<double>{50, 4, 50, 60, 3, 60, 70, 2, 70}));
    }
}

TEST(ArrayClamp, SignedLimitsAndExactRealLimits) {
    // A maximum of -2.7 on integers is -2: -3 and -2 stay, -1 becomes -2.
    for (int t : {DTYPE_CHAR, DTYPE_SHORT, DTYPE_INT, DTYPE_LONG}) {
        SCOPED_TRACE(kt_arrtest::type_name(t));
        const Arr in = make(t, {-3, -2, -1, 4});
        Arr out = filled(t, 4);
        ASSERT_EQ(UTILclamp(4, in.data(), 1, 0, t, 0, nullptr, 0, 0.0, 1, -2.7, out.data()), 1);
        EXPECT_EQ(values(out), (std::vector<double>{-3, -2, -2, -2}));
        // Null -999 (short and wider) stays with a minimum of 0.
        if (t == DTYPE_CHAR) continue;
        // -999 is below the minimum, so it stays only because it equals the null value; -5 is an
        // ordinary value and rises to 0.
        const Arr nulls = make(t, {-999, -5, 3});
        const Arr nv = make(t, {-999});
        ASSERT_EQ(UTILclamp(3, nulls.data(), 1, 0, t, 1, nv.data(), 1, 0.0, 0, 0.0, out.data()), 1);
        // This call covers three elements of a four-element output. The last -2 is left from the
        // call before and shows that nothing past the count is written.
        EXPECT_EQ(values(out), (std::vector<double>{-999, 0, 3, -2}));
    }
    // One value below, one inside, one above and one on each limit; real data is held to the
    // limits without truncation, so 0.5 stays.
    const double d[] = {-0.5, 0.5, 1.5, 1.0, 0.0};
    double dout[5];
    ASSERT_EQ(UTILclamp(5, d, 1, 0, DTYPE_DOUBLE, 0, nullptr, 1, 0.0, 1, 1.0, dout), 1);
    EXPECT_EQ(std::vector<double>(dout, dout + 5), (std::vector<double>{0, 0.5, 1, 1, 0}));
    // Float data compares with the limit rounded to float: 0.1f is not above a maximum of 0.1.
    const float f[] = {0.1f, 0.2f};
    float fout[2];
    ASSERT_EQ(UTILclamp(2, f, 1, 0, DTYPE_FLOAT, 0, nullptr, 0, 0.0, 1, 0.1, fout), 1);
    EXPECT_EQ(fout[0], 0.1f);
    // 0.2f is replaced by the limit converted to float, which is the same number as the literal
    // 0.1f, so exact equality holds.
    EXPECT_EQ(fout[1], 0.1f);
}

// Limits that the element type cannot hold are held to its range; a NaN limit is none.
TEST(ArrayClamp, LimitsBeyondTheTypeAndNaN) {
    // Each row names its own type, because whether a limit is out of range depends on the type:
    // 300 is too large for byte but not for short.
    struct Case {
        const char* what;
        int type;
        bool below;
        double min;
        bool above;
        double max;
        std::vector<double> in, want;
    } cases[] = {
        {"byte minimum 300 raises to 255",
         DTYPE_BYTE,
         true,
         300,
         false,
         0,
         {0, 200, 255},
         {255, 255, 255}},
        {"byte maximum -5 lowers to 0", DTYPE_BYTE, false, 0, true, -5, {0, 1, 255}, {0, 0, 0}},
        {"byte maximum 300 changes nothing", DTYPE_BYTE, false, 0, true, 300, {0, 255}, {0, 255}},
        {"char minimum 200 raises to 127",
         DTYPE_CHAR,
         true,
         200,
         false,
         0,
         {-128, 0, 127},
         {127, 127, 127}},
        {"short maximum -40000 lowers to -32768",
         DTYPE_SHORT,
         false,
         0,
         true,
         -40000,
         {-32768, 5},
         {-32768, -32768}},
        {"int minimum 3e9 raises to the largest int",
         DTYPE_INT,
         true,
         3e9,
         false,
         0,
         {-1, 7},
         {2147483647, 2147483647}},
        {"int maximum -3e9 lowers to the smallest",
         DTYPE_INT,
         false,
         0,
         true,
         -3e9,
         {-1, 7},
         {-2147483648.0, -2147483648.0}},
        {"long minimum 1e19 raises to the largest long",
         DTYPE_LONG,
         true,
         1e19,
         false,
         0,
         {0},
         {9223372036854775807.0}},
        {"float minimum 1e39 raises to the largest float",
         DTYPE_FLOAT,
         true,
         1e39,
         false,
         0,
         {1, -1},
         {FLT_MAX, FLT_MAX}},
        {"byte NaN minimum is no limit", DTYPE_BYTE, true, NAN, true, 100, {0, 200}, {0, 100}},
        {"int NaN maximum is no limit",
         DTYPE_INT,
         true,
         -1,
         true,
         NAN,
         {-5, 2000000000},
         {-1, 2000000000}},
        {"double NaN limits are none",
         DTYPE_DOUBLE,
         true,
         NAN,
         true,
         NAN,
         {-1e300, 1e300},
         {-1e300, 1e300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Arr in = make(c.type, c.in);
        Arr out = filled(c.type, static_cast<int64_t>(c.in.size()));
        ASSERT_EQ(UTILclamp(in.n, in.data(), 1, 0, c.type, 0, nullptr, c.below, c.min, c.above,
                            c.max, out.data()),
                  1);
        // The comparison is made in double. The largest long, 2^63 - 1, has no exact double and
        // rounds to 2^63, as does the literal in its row.
        EXPECT_EQ(values(out), c.want);
    }
}

TEST(ArrayClamp, NaNValuesAndANaNNullValue) {
    const float qnan = std::numeric_limits<float>::quiet_NaN();
    const float in[] = {qnan, -4.0f, 9.0f};
    float out[3];
    // A NaN value passes both limits unchanged.
    ASSERT_EQ(UTILclamp(3, in, 1, 0, DTYPE_FLOAT, 0, nullptr, 1, 0.0, 1, 5.0, out), 1);
    // NaN is not equal to itself, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(out[0]));
    // The values after the NaN are still clamped: -4 rises to 0 and 9 drops to 5.
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 5.0f);
    // A NaN null value is found in NaN values.
    const double dnull = std::numeric_limits<double>::quiet_NaN();
    const double din[] = {dnull, 7.0};
    double dout[2];
    ASSERT_EQ(UTILclamp(2, din, 1, 0, DTYPE_DOUBLE, 1, &dnull, 1, 8.0, 0, 0.0, dout), 1);
    EXPECT_TRUE(std::isnan(dout[0]));
    // 7 does not match the NaN null value, so the minimum of 8 applies to it.
    EXPECT_EQ(dout[1], 8.0);
}

TEST(ArrayClamp, NothingWrittenForEmptyUnknownOrOutOfRangeCalls) {
    // Two vectors of three, matching the count and veclen of the rows that ask for data.
    const int16_t src[6] = {1, 2, 3, 4, 5, 6};
    // An empty call succeeds with 1 and a rejected one returns 0. Only an unknown type is also
    // reported; a bad component, veclen or size is refused without a report.
    struct Case {
        const char* what;
        // Half the largest int64 is about 4.6e18 and fits, but times a veclen of 3 it is about
        // 1.4e19, beyond the limit of about 9.2e18.
        int64_t count;
        int32_t veclen, comp, type;
        int want;
        std::vector<std::string> reports;
    } cases[] = {
        {"no element", 0, 3, 1, DTYPE_SHORT, 1, {}},
        {"a negative count", -5, 3, 1, DTYPE_SHORT, 1, {}},
        {"type 7", 2, 3, 1, 7, 0, kt_arrtest::unknown_type_report("UTILclamp")},
        {"type -1", 2, 3, 1, -1, 0, kt_arrtest::unknown_type_report("UTILclamp")},
        {"a component past the vector", 2, 3, 3, DTYPE_SHORT, 0, {}},
        {"a negative component", 2, 3, -1, DTYPE_SHORT, 0, {}},
        {"veclen 0", 2, 0, 0, DTYPE_SHORT, 0, {}},
        {"a size that overflows",
         std::numeric_limits<int64_t>::max() / 2,
         3,
         1,
         DTYPE_SHORT,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arr out = filled(DTYPE_SHORT, 6);
        // The raw bytes are kept, so a change to any element shows, whatever type number the call
        // was given.
        const std::vector<uint8_t> before = out.bytes();
        // -1 is neither of the expected results, so it cannot pass for a return value if the call
        // never ran.
        int r = -1;
        EXPECT_EQ(kt_arrtest::reports_of([&] {
                      // With these limits component 1 would change from 2 to 3 and from 5 to 4 if
                      // the call went ahead.
                      r = UTILclamp(c.count, src, c.veclen, c.comp, c.type, 0, nullptr, 1, 3.0, 1,
                                    4.0, out.data());
                  }),
                  c.reports);
        EXPECT_EQ(r, c.want);
        EXPECT_EQ(out.bytes(), before);
    }
}

}  // namespace
