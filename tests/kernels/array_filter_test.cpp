// Filtering along a node list on every data type: normalised weights inside, renormalised ones
// at the borders (also where a window reaches past both ends), truncation and low bits of
// integer results, components filtered apart, and nothing written for weights that sum to 0,
// vectors too long for the accumulator or unknown types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/base/dtype_cvt.h"
#include "src/kernels/array_ops.h"
#include "tests/kernels/array_ops_support.h"

namespace {

using kt_arrtest::Arr;
using kt_arrtest::filled;
using kt_arrtest::kAllTypes;
using kt_arrtest::make;
using kt_arrtest::values;

// An exact real result as the type stores it: truncated toward zero with its low bits kept
// for integers, rounded for float.
double stored_as(int type, double r) {
    // The dispatch calls the lambda with the C++ type that belongs to the type code as T, so one
    // body serves the integer and the floating types.
    double out = 0;
    DTYPEdispatch(type, nullptr, [&]<typename T>() {
        // An integer result goes through int64_t before it is narrowed, because converting a
        // double straight to a small type that cannot hold it is undefined. For a byte, 300.0
        // becomes 300 and then 44.
        if constexpr (std::is_floating_point_v<T>)
            out = static_cast<double>(static_cast<T>(r));
        else
            out = static_cast<double>(static_cast<T>(DTYPEconvert<int64_t>(r)));
    });
    return out;
}

// One table row runs on every data type. The length of src must be a multiple of veclen, and exact
// needs one entry per value of src, since the filter keeps the node count.
struct FilterCase {
    const char* what;
    std::vector<float> weights;
    int32_t veclen;
    std::vector<double> src;
    // Kept unrounded so that stored_as can derive each type's expectation: 1.0 / 0.75 is 1.333...,
    // which an int stores as 1 and a float as the nearest float.
    std::vector<double> exact;  // the real results, before they are stored
};

// Weight j applies to node p - k / 2 + j. With {2, 2} node 1 therefore averages nodes 0 and 1, (2
// + 6) / 2 = 4, and node 0 has only itself.
TEST(ArrayFilter, EveryTypeInteriorAndBorders) {
    // Source values and results stay between 0 and 100, so they fit a signed char as well and no
    // row depends on wrapping. In the first row node 0 lacks its left neighbour: (0.5 * 0 + 0.25 *
    // 4) / 0.75 = 1.333.
    const FilterCase cases[] = {
        {"1 2 1: interior kept, borders renormalised",
         {1, 2, 1},
         1,
         {0, 4, 8, 12, 16},
         {1.0 / 0.75, 4, 8, 12, (0.25 * 12 + 0.5 * 16) / 0.75}},
        {"2 2: the mean with the node before", {2, 2}, 1, {2, 6, 10, 20}, {2, 4, 8, 15}},
        {"one weight copies", {1}, 1, {0, 1, 2, 3, 100}, {0, 1, 2, 3, 100}},
        {"one weight of 5 copies", {5}, 1, {7, 9}, {7, 9}},
        {"weights summing to 1 are used as given",
         {0.25, 0.5, 0.25},
         1,
         {4, 8, 4},
         {(0.5 * 4 + 0.25 * 8) / 0.75, 6, (0.25 * 8 + 0.5 * 4) / 0.75}},
        {"veclen 3: components apart",
         {1, 1},
         3,
         {0, 10, 90, 3, 10, 60, 6, 10, 30},
         {0, 10, 90, 1.5, 10, 75, 4.5, 10, 45}},
        // Five weights on three nodes: every window reaches past both ends.
        {"a list shorter than the window",
         {1, 1, 1, 1, 1},
         1,
         {3, 6, 10},
         {19.0 / 3, 19.0 / 3, 19.0 / 3}},
        // Node 0 sees only node 1 (weight 3), node 1 only node 0 (weight 1).
        {"a kernel with a hole past both ends", {1, 1, 0, 1, 1}, 1, {10, 20}, {20, 10}},
        {"a single node", {1, 2, 1}, 1, {9}, {9}},
    };
    for (int t : kAllTypes) {
        for (const FilterCase& c : cases) {
            SCOPED_TRACE(std::string(kt_arrtest::type_name(t)) + ": " + c.what);
            const Arr src = make(t, c.src);
            // src.n counts single values while the filter takes nodes: 9 values of veclen 3 are 3
            // nodes.
            const int64_t n = src.n / c.veclen;
            Arr dst = filled(t, src.n);
            EXPECT_EQ(UTILfilter(static_cast<int32_t>(c.weights.size()), c.weights.data(), n,
                                 c.veclen, t, src.data(), dst.data()),
                      1);
            std::vector<double> want;
            for (double r : c.exact) want.push_back(stored_as(t, r));
            const std::vector<double> got = values(dst);
            // This must stop the test on a mismatch, as the loop below indexes both vectors by the
            // size of want.
            ASSERT_EQ(got.size(), want.size());
            // The tolerance is relative and leaves a double a few units in the last place. For
            // integers and floats it is far below the distance to the next value, so those must
            // match exactly, and an expected 0 allows no error.
            for (size_t i = 0; i < want.size(); ++i)
                EXPECT_NEAR(got[i], want[i], std::abs(want[i]) * 1e-15) << "node value " << i;
        }
    }
}

TEST(ArrayFilter, IntegerResultsTruncateAndKeepTheirLowBits) {
    // In the short row the border node 0 has only weight 3 and keeps -30000. Node 1 gets (30000 +
    // 90000) / 2 = 60000, which wraps to 60000 - 65536 = -5536.
    struct Case {
        const char* what;
        int type;
        std::vector<float> weights;
        std::vector<double> src, want;
    } cases[] = {
        // Node 1 receives 300, stored as 44; node 0 gets -50 (206) and node 2 -100 (156).
        {"byte beyond 255", DTYPE_BYTE, {-1, 3, -1}, {0, 100, 0, 0, 0}, {206, 44, 156, 0, 0}},
        {"byte 1.5 truncates to 1", DTYPE_BYTE, {1, 1}, {1, 2}, {1, 1}},
        {"char -1.5 truncates to -1", DTYPE_CHAR, {1, 1}, {-1, -2}, {-1, -1}},
        {"short beyond its range", DTYPE_SHORT, {-1, 3}, {-30000, 30000}, {-30000, -5536}},
        {"int -2.5 truncates to -2", DTYPE_INT, {1, 1}, {-2, -3}, {-2, -2}},
        {"long keeps its value exactly where a double can",
         DTYPE_LONG,
         {1},
         {-12345678},
         {-12345678}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Arr src = make(c.type, c.src);
        Arr dst = filled(c.type, src.n);
        ASSERT_EQ(UTILfilter(static_cast<int32_t>(c.weights.size()), c.weights.data(), src.n, 1,
                             c.type, src.data(), dst.data()),
                  1);
        EXPECT_EQ(values(dst), c.want);
    }
    // A border whose own weights sum to 0 gives 0, the interior is filtered as usual.
    const float w[] = {1, -1, 1};
    // Node 0 sees the weights -1 and 1, node 2 sees 1 and -1, and both pairs sum to 0. Node 1 sees
    // all three, which sum to 1.
    const double d[] = {5, 7, 9};
    // Starting from -1 shows that the zeros at the borders were written and not just left there.
    double out[3] = {-1, -1, -1};
    ASSERT_EQ(UTILfilter(3, w, 3, 1, DTYPE_DOUBLE, d, out), 1);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 5.0 - 7.0 + 9.0);
    EXPECT_EQ(out[2], 0.0);
}

// Random kernels, lists and vectors against a plain sum over each node's existing window.
TEST(ArrayFilter, ManyKernelsAgainstADirectSum) {
    // The fixed seed repeats the same trials on every run with a given standard library.
    std::mt19937 rng(7);
    // Weights stay positive, and a node always lies in its own window, so norm below is at least
    // about 0.1 and the division is well defined.
    std::uniform_real_distribution<float> weight(0.1f, 2.0f);
    std::uniform_real_distribution<double> value(-100.0, 100.0);
    for (int trial = 0; trial < 300; ++trial) {
        // Up to 9 weights meet lists of 1 to 40 nodes, so some lists can be shorter than the
        // window.
        const int k = 1 + static_cast<int>(rng() % 9);
        const int64_t n = 1 + static_cast<int64_t>(rng() % 40);
        const int veclen = 1 + static_cast<int>(rng() % 4);
        std::vector<float> w(static_cast<size_t>(k));
        for (float& x : w) x = weight(rng);
        std::vector<double> src(static_cast<size_t>(n * veclen));
        for (double& x : src) x = value(rng);
        // A value the filter fails to write stays NaN, and EXPECT_NEAR fails on NaN.
        std::vector<double> dst(src.size(), NAN);
        ASSERT_EQ(UTILfilter(k, w.data(), n, veclen, DTYPE_DOUBLE, src.data(), dst.data()), 1);
        // For an even k the window leans towards lower nodes: k = 4 covers p - 2 to p + 1.
        const int64_t h = k / 2;
        for (int64_t p = 0; p < n; ++p) {
            for (int c = 0; c < veclen; ++c) {
                double sum = 0, norm = 0;
                for (int j = 0; j < k; ++j) {
                    const int64_t q = p - h + j;
                    // A missing node adds to neither sum nor norm, so dividing by norm
                    // renormalises at the borders and normalises inside with the same formula.
                    if (q < 0 || q >= n) continue;
                    sum += w[static_cast<size_t>(j)] * src[static_cast<size_t>(q * veclen + c)];
                    norm += w[static_cast<size_t>(j)];
                }
                EXPECT_NEAR(dst[static_cast<size_t>(p * veclen + c)], sum / norm, 1e-9)
                    << "trial " << trial << ": k " << k << ", n " << n << ", node " << p;
            }
        }
    }
}

TEST(ArrayFilter, NothingWrittenOutsideTheDomain) {
    const float zero_sum[] = {-1, 0, 1};
    // The NaN makes the sum of the weights NaN, which is not equal to 0, so a plain comparison
    // with 0 would not catch this kernel.
    const float nan_weight[] = {1, NAN, 1};
    const float good[] = {1, 2, 1};
    // 192 values also cover the 2 * 65 = 130 of the veclen 65 row, so that row is about the
    // component limit and not about the size of the arrays.
    const int32_t src[64 * 3] = {};
    struct Case {
        const char* what;
        int32_t k;
        const float* weights;
        // In the overflow row n * veclen is 2^63 - 8 and still fits int64_t. Only the size in
        // bytes, four times as much, does not.
        int64_t n;
        int32_t veclen, type;
        // 0 means the call was refused, 1 that it succeeded, which includes having no node to
        // filter.
        int want;
        std::vector<std::string> reports;
    } cases[] = {
        {"weights summing to 0", 3, zero_sum, 3, 1, DTYPE_INT, 0, {}},
        {"a NaN weight", 3, nan_weight, 3, 1, DTYPE_INT, 0, {}},
        {"no weight", 0, good, 3, 1, DTYPE_INT, 0, {}},
        {"a negative kernel size", -3, good, 3, 1, DTYPE_INT, 0, {}},
        // 65 components would overrun the accumulator of 64.
        {"veclen 65", 3, good, 2, 65, DTYPE_INT, 0, {}},
        {"veclen 0", 3, good, 3, 0, DTYPE_INT, 0, {}},
        {"a size that overflows",
         3,
         good,
         std::numeric_limits<int64_t>::max() / 8,
         8,
         DTYPE_INT,
         0,
         {}},
        {"type 7", 3, good, 3, 1, 7, 0, kt_arrtest::unknown_type_report("UTILfilter")},
        {"type -1", 3, good, 3, 1, -1, 0, kt_arrtest::unknown_type_report("UTILfilter")},
        {"no node", 3, good, 0, 1, DTYPE_INT, 1, {}},
        {"a negative node count", 3, good, -4, 1, DTYPE_INT, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arr dst = filled(DTYPE_INT, 64 * 3);
        const std::vector<uint8_t> before = dst.bytes();
        // -1 is neither result, so a call that never ran cannot pass for one.
        int r = -1;
        EXPECT_EQ(kt_arrtest::reports_of([&] {
                      r = UTILfilter(c.k, c.weights, c.n, c.veclen, c.type, src, dst.data());
                  }),
                  c.reports);
        EXPECT_EQ(r, c.want);
        EXPECT_EQ(dst.bytes(), before);
    }
    // 64 components are served.
    std::vector<double> wide(64 * 2, 3.0), out(64 * 2, 0.0);
    ASSERT_EQ(UTILfilter(3, good, 2, 64, DTYPE_DOUBLE, wide.data(), out.data()), 1);
    // A constant list filters to itself: both nodes are borders, and node 0 gets (0.5 * 3 + 0.25 *
    // 3) / 0.75 = 3.
    EXPECT_EQ(out, wide);
}

}  // namespace
