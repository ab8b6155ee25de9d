// The values of a band result's new nodes through UTILeval_contour: one table of cases run for
// every pair of scalar and component data types, then the rules of single types (truncation,
// rounding, low bits, nulls, the component that is the scalar itself) and the bad codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "src/kernels/contour_band.h"
#include "tests/support/test_support.h"

namespace eval_band_test {

// Values of one type in a byte buffer.
struct Values {
    int type;
    std::vector<unsigned char> bytes;
    Values(int t, const std::vector<double>& v)
        : type(t), bytes(v.size() * static_cast<size_t>(DTYPEtype_size_of(t))) {
        for (size_t i = 0; i < v.size(); ++i) set(i, v[i]);
    }
    void set(size_t i, double v) {
        DTYPEdispatch(type, nullptr, [&]<typename T>() {
            const T x = static_cast<T>(v);
            std::memcpy(bytes.data() + i * sizeof(T), &x, sizeof(T));
        });
    }
    double get(size_t i) const {
        double d = 0;
        DTYPEdispatch(type, nullptr, [&]<typename T>() {
            T x;
            std::memcpy(&x, bytes.data() + i * sizeof(T), sizeof(T));
            d = static_cast<double>(x);
        });
        return d;
    }
    const void* data() const { return bytes.data(); }
    void* data() { return bytes.data(); }
};

const char* type_name(int t) {
    static const char* const kNames[] = {"char", "byte", "short", "int", "float", "double", "long"};
    return kNames[t];
}

}  // namespace eval_band_test

using eval_band_test::Values;

TEST(EvalContour, EveryPairOfScalarAndComponentTypes) {
    // Mesh nodes 0, 1, 2 with scalars 1, 5, 7 (every type holds them) and two-value component
    // rows; new node 0 on edge 0-1 at the lower level 2, new node 1 from node 2 to new node 0 at
    // the upper level 6, new node 2 on the edge 0-3 where nodes 0 and 3 have equal scalars, new
    // node 3 with a negative end.
    const std::vector<double> scalar = {1, 5, 7, 1};
    const std::vector<double> comp = {0, 10, 40, 50, 100, 20, 30, 60};
    const int64_t first_end[] = {0, 2, 0, -1};
    const int64_t second_end[] = {1, 4 + 0, 3, 2};
    const uint8_t level[] = {0, 7, 1, 0};
    struct Row {
        double value[2];
        bool truncated;  // the exact value has a fraction
    };
    // Node 0: f = 0.25: 10, 20. Node 1: u = (6 - 7) / (2 - 7) = 0.2 from node 2 towards node 0:
    // (10 - 100) 0.2 + 100 = 82 and (20 - 20) 0.2 + 20 = 20. Node 2: a copy of node 0.
    const Row want[] = {{{10, 20}, false}, {{82, 20}, false}, {{0, 10}, false}};
    for (int st = 0; st < DTYPE_NTYPES; ++st)
        for (int ct = 0; ct < DTYPE_NTYPES; ++ct) {
            SCOPED_TRACE(std::string(eval_band_test::type_name(st)) + " scalar, " +
                         eval_band_test::type_name(ct) + " component");
            const Values s(st, scalar), c(ct, comp);
            Values out(ct, std::vector<double>(8, 99));
            const Values null_value(ct, {0});
            ASSERT_EQ(UTILeval_contour(4, 4, 0, st, s.data(), 2.0, 6.0, first_end, second_end,
                                       level, 2, ct, 0, null_value.data(), 0, c.data(), out.data()),
                      1);
            for (int n = 0; n < 3; ++n)
                for (int k = 0; k < 2; ++k)
                    EXPECT_NEAR(out.get(static_cast<size_t>(2 * n + k)), want[n].value[k], 1e-4)
                        << "node " << n << " value " << k;
            EXPECT_EQ(out.get(6), 99) << "a node with a negative end is left alone";
            EXPECT_EQ(out.get(7), 99);

            // The component is the scalar: each node gets its level, one element per node.
            Values self(st, scalar);
            Values lv(st, std::vector<double>(4, 99));
            ASSERT_EQ(
                UTILeval_contour(4, 4, 0, st, self.data(), 2.0, 6.0, first_end, second_end, level,
                                 2, st, 1, Values(st, {0}).data(), 0, self.data(), lv.data()),
                1);
            EXPECT_EQ(lv.get(0), 2);
            EXPECT_EQ(lv.get(1), 6);
            EXPECT_EQ(lv.get(2), 6);
            EXPECT_EQ(lv.get(3), 2);

            // With first 1 and an offset: node 1 alone, component rows from node 0 shifted.
            Values one(ct, std::vector<double>(2, 99));
            ASSERT_EQ(UTILeval_contour(4, 1, 1, st, s.data(), 2.0, 6.0, first_end, second_end,
                                       level, 2, ct, 0, null_value.data(), 0, c.data(), one.data()),
                      1);
            EXPECT_NEAR(one.get(0), 82, 1e-4);
        }
}

TEST(EvalContour, StoreRulesOfSingleTypes) {
    // Scalars 0 and 4, level 1: a quarter of the way.
    const double s[] = {0, 4};
    const int64_t a[] = {0}, b[] = {1};
    const uint8_t lv[] = {0};
    struct Case {
        int type;
        double c0, c1, want;
    } cases[] = {
        {DTYPE_DOUBLE, 10, 20, 12.5},
        {DTYPE_INT, 10, 20, 12},
        {DTYPE_INT, -10, -20, -12},
        {DTYPE_LONG, 10, 21, 12},
        {DTYPE_FLOAT, 0, 1, 0.25},
        {DTYPE_SHORT, -10, -21, -12},
        {DTYPE_CHAR, -100, 100, -50},
        {DTYPE_BYTE, 0, 255, 63},
        {DTYPE_FLOAT, 0.1, 0.2,
         static_cast<double>(static_cast<float>((static_cast<double>(0.2f - 0.1f)) * 0.25 +
                                                static_cast<double>(0.1f)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(eval_band_test::type_name(c.type)) + " " + std::to_string(c.c0));
        const Values comp(c.type, {c.c0, c.c1});
        Values out(c.type, {0});
        ASSERT_EQ(UTILeval_contour(2, 1, 0, DTYPE_DOUBLE, s, 1.0, 3.0, a, b, lv, 1, c.type, 0,
                                   Values(c.type, {0}).data(), 0, comp.data(), out.data()),
                  1);
        EXPECT_EQ(out.get(0), c.want);
    }
}

TEST(EvalContour, NullValuesPerComponent) {
    // Nodes 0, 1, 2 with scalars -1, 3, 5; new node 0 on 0-1 at 0, new node 1 from 2 to new
    // node 0 at 4, new node 2 on 0-1 at 0 again but over equal scalars (node 3).
    const double s[] = {-1, 3, 5, -1};
    const int64_t a[] = {0, 2, 0};
    const int64_t b[] = {1, 4, 3};
    const uint8_t lv[] = {0, 1, 0};
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float null_value;
        float comp[8];  // two values per node
        float want[6];
        bool want_null[6];
    } cases[] = {
        {"null in value 1 of node 0",
         -9,
         {0, -9, 40, 8, 100, 1, -9, 7},
         {10, 0, 82, 0, 0, -9},
         {false, true, false, true, false, true}},
        {"NaN as the null value",
         kNaN,
         {0, kNaN, 40, 8, 100, 1, 3, 7},
         {10, 0, 82, 0, 0, 0},
         {false, true, false, true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float out[6] = {};
        ASSERT_EQ(UTILeval_contour(4, 3, 0, DTYPE_DOUBLE, s, 0.0, 4.0, a, b, lv, 2, DTYPE_FLOAT, 1,
                                   &c.null_value, 0, c.comp, out),
                  1);
        for (int k = 0; k < 6; ++k) {
            if (c.want_null[k])
                EXPECT_TRUE(out[k] == c.null_value ||
                            (std::isnan(c.null_value) && std::isnan(out[k])))
                    << k;
            else
                EXPECT_FLOAT_EQ(out[k], c.want[k]) << k;
        }
    }
    // Without the null flag the same values are interpolated.
    float out[2] = {};
    const float comp[] = {0, -9, 40, 8};
    const float nv = -9;
    ASSERT_EQ(UTILeval_contour(4, 1, 0, DTYPE_DOUBLE, s, 0.0, 4.0, a, b, lv, 2, DTYPE_FLOAT, 0, &nv,
                               0, comp, out),
              1);
    EXPECT_FLOAT_EQ(out[1], -9 + 17 * 0.25f);
}

TEST(EvalContour, BadCodesAndArgumentsAreReported) {
    const double s[] = {0, 1};
    const int64_t a[] = {0}, b[] = {1};
    const uint8_t lv[] = {0};
    const double comp[] = {0, 1};
    for (auto [st, ct] : {std::pair{7, 5}, {-1, 5}, {5, 7}, {5, -1}}) {
        double out = 42;
        ERRcapture_start();
        EXPECT_EQ(
            UTILeval_contour(2, 1, 0, st, s, 0.5, 0.7, a, b, lv, 1, ct, 0, comp, 0, comp, &out), 0);
        EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()),
                  std::vector<std::string>{"UTILeval_contour: unknown data type"});
        EXPECT_EQ(out, 42);
    }
    double out = 42;
    EXPECT_EQ(UTILeval_contour(2, 0, 0, DTYPE_DOUBLE, s, 0.5, 0.7, a, b, lv, 1, DTYPE_DOUBLE, 0,
                               comp, 0, comp, &out),
              1);
    EXPECT_EQ(out, 42) << "a count of 0 writes nothing";
    ERRcapture_start();
    EXPECT_EQ(UTILeval_contour(2, 1, 0, DTYPE_DOUBLE, s, 0.5, 0.7, a, b, lv, 1, DTYPE_DOUBLE, 1,
                               nullptr, 0, comp, &out),
              0);
    EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()),
              std::vector<std::string>{"UTILeval_contour: missing null value"});
    // Two new ends, or a new end past the mesh's nodes on its own edge: the row is left alone.
    const int64_t a2[] = {2, 0}, b2[] = {3, 1};
    const uint8_t lv2[] = {0, 0};
    const double s2[] = {0, 1};
    double rows[2] = {42, 42};
    EXPECT_EQ(UTILeval_contour(2, 1, 0, DTYPE_DOUBLE, s2, 0.5, 0.7, a2, b2, lv2, 1, DTYPE_DOUBLE, 0,
                               comp, 0, comp + 0, rows),
              1);
    EXPECT_EQ(rows[0], 42);
}
