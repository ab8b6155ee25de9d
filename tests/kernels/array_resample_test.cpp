// Nearest-node resampling and downsizing of structured arrays on every data type: the source
// nodes each destination node copies, whole vectors bit for bit, the rule of kept samples
// against a plain reference for many shapes, and nothing written for calls outside the
// operations' domain (dimension counts, zero factors that would never end, sizes that
// overflow, index tables that cannot be had).
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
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

// Checks two kernels on arrays whose source values are mostly their own element numbers, so that
// the output shows directly which source element landed where. Both kernels number elements with
// the first axis running fastest. The case tables run over every data type, and further tests
// cover bit patterns, very long axes and refused calls. A destination is usually pre-filled with a
// pattern or a sentinel before the call, so a missing or stray write shows. An accepted call
// returns 1; a refused one returns 0 and must leave the destination bytes as they were.
std::vector<double> node_numbers(int64_t n) {
    std::vector<double> v;
    for (int64_t i = 0; i < n; ++i) v.push_back(static_cast<double>(i));
    return v;
}

// One resampling, with dimensions listed fastest axis first. The length of want must equal the
// product of dst_dims, because the destination is sized from want and not from dst_dims.
struct ResampleCase {
    const char* what;
    int32_t ndim;
    std::vector<int64_t> src_dims, dst_dims;
    std::vector<double> want;  // the source node of each destination node
};

// Along an axis of ns source and nd destination nodes, node j takes the source node nearest to j *
// (ns - 1) / (nd - 1), and a tie goes to the lower one. For 4 onto 3, node 1 sits at 1.5 and takes
// 1; for 6 onto 4, node 1 sits at 1.67 and takes 2. A destination axis of 1 takes node 0, since
// the formula would divide by zero. Axes combine as a product: 4 x 3 onto 3 x 2 picks 0, 1, 3 on
// the first axis and 0, 2 on the second, giving 0, 1, 3, 8, 9, 11.
TEST(ArrayResample, EveryTypeCopiesTheNearestSourceNode) {
    const ResampleCase cases[] = {
        {"4 onto 3: halfway takes the lower", 1, {4}, {3}, {0, 1, 3}},
        {"3 onto 5", 1, {3}, {5}, {0, 0, 1, 1, 2}},
        {"100 onto 7", 1, {100}, {7}, {0, 16, 33, 49, 66, 82, 99}},
        {"10 onto 4", 1, {10}, {4}, {0, 3, 6, 9}},
        {"6 onto 4", 1, {6}, {4}, {0, 2, 3, 5}},
        {"1 onto 3", 1, {1}, {3}, {0, 0, 0}},
        {"equal dims copy", 1, {5}, {5}, {0, 1, 2, 3, 4}},
        {"onto 1 takes the first", 1, {5}, {1}, {0}},
        {"4 x 3 onto 3 x 2", 2, {4, 3}, {3, 2}, {0, 1, 3, 8, 9, 11}},
        {"4 x 3 onto 3 x 1", 2, {4, 3}, {3, 1}, {0, 1, 3}},
        {"4 x 3 onto 1 x 3", 2, {4, 3}, {1, 3}, {0, 4, 8}},
        {"3 x 3 x 3 onto 2 x 2 x 2: the corners",
         3,
         {3, 3, 3},
         {2, 2, 2},
         {0, 2, 6, 8, 18, 20, 24, 26}},
        {"2 x 2 x 2 onto 3 x 2 x 1", 3, {2, 2, 2}, {3, 2, 1}, {0, 0, 1, 2, 2, 3}},
        {"2 x 1 x 3 onto 2 x 2 x 2", 3, {2, 1, 3}, {2, 2, 2}, {0, 1, 0, 1, 4, 5, 4, 5}},
    };
    // The longest source has 100 nodes, so the node numbers stop at 99 and fit even the one-byte
    // types.
    for (int t : kAllTypes) {
        for (const ResampleCase& c : cases) {
            SCOPED_TRACE(std::string(kt_arrtest::type_name(t)) + ": " + c.what);
            int64_t ns = 1;
            for (int64_t d : c.src_dims) ns *= d;
            const Arr src = make(t, node_numbers(ns));
            // Node 0 is an expected value in these cases, so a zeroed destination could hide a
            // node that was not written; the 0xA5 fill cannot.
            Arr dst = filled(t, static_cast<int64_t>(c.want.size()));
            EXPECT_EQ(UTILresample(c.ndim, c.src_dims.data(), c.dst_dims.data(), 1, t, src.data(),
                                   dst.data()),
                      1);
            EXPECT_EQ(values(dst), c.want);

            // The same nodes as vectors of 3: each destination node gets its source's three.
            const auto three = [](double n) {
                // The three components differ in how they depend on n, so a swapped or shifted
                // component shows. All stay within 0 to 120 for n up to 99, which a one-byte type
                // holds: node 99 gives 99, 21, 49.
                return std::vector<double>{n, 120 - n, std::floor(n / 2)};
            };
            std::vector<double> vec;
            for (double n : node_numbers(ns)) {
                const std::vector<double> v = three(n);
                vec.insert(vec.end(), v.begin(), v.end());
            }
            // Components are interleaved: node k occupies elements 3k to 3k + 2, in the source and
            // in the destination alike.
            const Arr vsrc = make(t, vec);
            Arr vdst = filled(t, 3 * static_cast<int64_t>(c.want.size()));
            EXPECT_EQ(UTILresample(c.ndim, c.src_dims.data(), c.dst_dims.data(), 3, t, vsrc.data(),
                                   vdst.data()),
                      1);
            std::vector<double> want;
            for (double n : c.want) {
                const std::vector<double> v = three(n);
                want.insert(want.end(), v.begin(), v.end());
            }
            EXPECT_EQ(values(vdst), want);
        }
    }
}

// The comparisons use memcmp because == cannot judge these values: a NaN is unequal to itself, and
// -0.0 equals 0.0. The NaN is a signalling one, whose bits floating-point arithmetic or a
// conversion could change.
TEST(ArrayResample, VectorsMoveBitForBit) {
    const float snan = std::bit_cast<float>(0x7fa00001u);
    const float src[] = {snan, -0.0f, 1.0f, 2.0f, 3.0f, snan};  // 2 nodes of 3
    float dst[9] = {};
    // Destination node 1 of 3 falls at 0.5 between the two source nodes and takes the lower, so
    // the source nodes used are 0, 0, 1.
    const int64_t sd[] = {2}, dd[] = {3};
    ASSERT_EQ(UTILresample(1, sd, dd, 3, DTYPE_FLOAT, src, dst), 1);
    EXPECT_EQ(std::memcmp(dst, src, 3 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(dst + 3, src, 3 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(dst + 6, src + 3, 3 * sizeof(float)), 0);
    // Eight bytes per element for long and double.
    const int64_t longs[] = {std::numeric_limits<int64_t>::min(), 1, -1, 7};
    int64_t lout[2] = {};
    // The first axis shrinks to its node 0 and the second keeps both nodes, which selects elements
    // 0 and 2 of the four.
    const int64_t ls[] = {2, 2}, ld[] = {1, 2};
    ASSERT_EQ(UTILresample(2, ls, ld, 1, DTYPE_LONG, longs, lout), 1);
    EXPECT_EQ(lout[0], longs[0]);
    EXPECT_EQ(lout[1], longs[2]);
}

// A source axis beyond the 32-bit range: the index is formed in 64 bits. The source is a
// sparse mapping; only the pages read are ever touched.
TEST(ArrayResample, SourceAxisBeyondThirtyTwoBits) {
    // The last index is n - 1 = 6442450944, and the middle destination node falls exactly on half
    // of it, 3221225472, which a signed 32-bit index cannot hold.
    const int64_t n = 3 * (int64_t{1} << 31) + 1;  // halfway node 3 * 2^30, past 2^31
    void* map = ::mmap(nullptr, static_cast<size_t>(n), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // MAP_NORESERVE asks for about 6 GiB of address space without reserving swap for it. Where
    // even that is refused, the test is skipped rather than failed.
    if (map == MAP_FAILED) GTEST_SKIP() << "no room for a sparse mapping";
    auto* src = static_cast<uint8_t*>(map);
    // Untouched anonymous pages read as zero, so a read from any other index yields 0 and matches
    // none of the three markers.
    src[0] = 11;
    src[3 * (int64_t{1} << 30)] = 22;
    src[n - 1] = 33;
    uint8_t dst[3] = {};
    const int64_t sd[] = {n}, dd[] = {3};
    // EXPECT rather than ASSERT here and below, so that a failure still reaches the munmap at the
    // end.
    EXPECT_EQ(UTILresample(1, sd, dd, 1, DTYPE_BYTE, src, dst), 1);
    EXPECT_EQ(dst[0], 11);
    EXPECT_EQ(dst[1], 22);
    EXPECT_EQ(dst[2], 33);
    ::munmap(map, static_cast<size_t>(n));
}

// Each case breaks one condition and must return 0 with the destination unchanged. Only an unknown
// data type also produces a report; the other refusals are silent.
TEST(ArrayResample, NothingWrittenOutsideTheDomain) {
    const int32_t src[16] = {};
    // 2^60 fits in 64 bits by itself, but 2^60 * 16 = 2^64 does not, nor does 2^60 * 2^60.
    constexpr int64_t kBig = int64_t{1} << 60;
    struct Case {
        const char* what;
        // Kept apart from the vector lengths, so that a dimension count of 0 can be passed along
        // with non-empty dimension lists.
        int32_t ndim;
        std::vector<int64_t> sd, dd;
        int32_t veclen, type;
        std::vector<std::string> reports;
    } cases[] = {
        {"ndim 0", 0, {4}, {2}, 1, DTYPE_INT, {}},
        {"ndim 4", 4, {2, 2, 2, 2}, {1, 1, 1, 1}, 1, DTYPE_INT, {}},
        {"type 7", 1, {4}, {2}, 1, 7, kt_arrtest::unknown_type_report("UTILresample")},
        {"type -1", 2, {2, 2}, {2, 2}, 1, -1, kt_arrtest::unknown_type_report("UTILresample")},
        {"a source dim of 0", 2, {4, 0}, {2, 2}, 1, DTYPE_INT, {}},
        {"a negative destination dim", 2, {4, 4}, {2, -2}, 1, DTYPE_INT, {}},
        {"veclen 0", 1, {4}, {2}, 0, DTYPE_INT, {}},
        {"a destination size that overflows", 3, {2, 2, 2}, {kBig, 16, 1}, 1, DTYPE_INT, {}},
        {"a source size that overflows", 2, {kBig, kBig}, {2, 2}, 1, DTYPE_INT, {}},
        // Fits as a count, but its index table cannot be had: refused before any write.
        {"an index table beyond memory", 2, {2, 1}, {kBig, 1}, 1, DTYPE_BYTE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arr dst = filled(DTYPE_INT, 8);
        const std::vector<uint8_t> before = dst.bytes();
        // Starts at a value that is neither result, so the 0 expected below can only have come
        // from the call inside the lambda.
        int r = -1;
        EXPECT_EQ(kt_arrtest::reports_of([&] {
                      r = UTILresample(c.ndim, c.sd.data(), c.dd.data(), c.veclen, c.type, src,
                                       dst.data());
                  }),
                  c.reports);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(dst.bytes(), before);
    }
}

// ---- downsizing ----

struct DownsizeCase {
    const char* what;
    // Both lists have one entry per axis, fastest axis first, and their common length is the axis
    // count passed to the call.
    std::vector<int64_t> dims, factors;
    std::vector<double> want;  // source element numbers
};

// An axis of length d with factor f keeps indices 0, f, 2f and so on below d, so index 0 survives
// whatever the factor. For 4 x 3 by 2, 2 each axis keeps 0 and 2, which gives elements 0, 2, 8,
// 10. A dimension of 0 is a valid empty array: the call returns 1 and writes nothing.
TEST(ArrayDownsize, EveryTypeKeepsTheMultiplesOfEachFactor) {
    const DownsizeCase cases[] = {
        {"10 by 3", {10}, {3}, {0, 3, 6, 9}},
        {"10 by 1 copies", {10}, {1}, node_numbers(10)},
        {"10 by 10 keeps the first", {10}, {10}, {0}},
        {"10 by more than its length", {10}, {25}, {0}},
        {"4 x 3 by 2, 2", {4, 3}, {2, 2}, {0, 2, 8, 10}},
        {"4 x 3 by 1, 2: whole rows", {4, 3}, {1, 2}, {0, 1, 2, 3, 8, 9, 10, 11}},
        {"4 x 3 by 3, 1", {4, 3}, {3, 1}, {0, 3, 4, 7, 8, 11}},
        {"a vector of 3 on 5 x 4 by 1, 2, 3",
         {3, 5, 4},
         {1, 2, 3},
         {0, 1, 2, 6, 7, 8, 12, 13, 14, 45, 46, 47, 51, 52, 53, 57, 58, 59}},
        {"every factor 1 copies", {2, 3, 2}, {1, 1, 1}, node_numbers(12)},
        {"an axis of 1 changes nothing", {4, 1, 3}, {2, 1, 2}, {0, 2, 8, 10}},
        {"an axis of 1 with a factor", {4, 1, 3}, {2, 5, 2}, {0, 2, 8, 10}},
        {"1 x 1 x 1", {1, 1, 1}, {3, 7, 2}, {0}},
        {"2 x 2 x 3 by 1, 1, 2: whole slabs", {2, 2, 3}, {1, 1, 2}, {0, 1, 2, 3, 8, 9, 10, 11}},
        {"5 x 2 by 2, 1: the last axis whole", {5, 2}, {2, 1}, {0, 2, 4, 5, 7, 9}},
        {"a dimension of 0", {4, 0, 3}, {2, 1, 2}, {}},
    };
    for (int t : kAllTypes) {
        for (const DownsizeCase& c : cases) {
            SCOPED_TRACE(std::string(kt_arrtest::type_name(t)) + ": " + c.what);
            int64_t n = 1;
            for (int64_t d : c.dims) n *= d;
            const Arr src = make(t, node_numbers(n));
            // One element more than wanted: the call must not write past its result.
            Arr dst = filled(t, static_cast<int64_t>(c.want.size()) + 1);
            // Taken before the call, since the guard element is compared as raw bytes against this
            // copy.
            const std::vector<uint8_t> before = dst.bytes();
            EXPECT_EQ(UTILdownsize(static_cast<int32_t>(c.dims.size()), c.dims.data(),
                                   c.factors.data(), t, src.data(), dst.data()),
                      1);
            std::vector<double> got = values(dst);
            const auto tail = static_cast<size_t>(DTYPEtype_size_of(t));
            // Compares just the last element, the guard. The vector returned by dst.bytes() is a
            // temporary, but it lives until the full expression ends, so its iterator stays valid
            // during the comparison.
            EXPECT_TRUE(std::equal(before.end() - static_cast<ptrdiff_t>(tail), before.end(),
                                   dst.bytes().end() - static_cast<ptrdiff_t>(tail)));
            // Drops the guard so that only the result is compared; for the empty case this leaves
            // an empty vector.
            got.pop_back();
            EXPECT_EQ(got, c.want);
        }
    }
}

// The kept elements by the rule itself: index along each axis a multiple of its factor.
std::vector<int64_t> kept_by_rule(const std::vector<int64_t>& dims,
                                  const std::vector<int64_t>& factors) {
    int64_t n = 1;
    for (int64_t d : dims) n *= d;
    std::vector<int64_t> kept;
    // Peels the axis indices off the element number, fastest axis first. With dims 4, 3 and
    // factors 2, 2, element 10 has indices 2 and 2 and is kept, while element 9 has indices 1 and
    // 2 and is dropped. Going up in e yields the kept elements in the order the kernel must write
    // them. A zero dimension makes n zero, so the divisions are never reached.
    for (int64_t e = 0; e < n; ++e) {
        int64_t rest = e;
        bool keep = true;
        for (size_t a = 0; a < dims.size(); ++a) {
            keep = keep && (rest % dims[a]) % factors[a] == 0;
            rest /= dims[a];
        }
        if (keep) kept.push_back(e);
    }
    return kept;
}

TEST(ArrayDownsize, ManyShapesAgainstTheRule) {
    // The fixed seed gives the same generator sequence on each run, so a trial number in a failure
    // message can be reproduced.
    std::mt19937 rng(20240611);
    // At most 5^6 = 15625 elements, so the element numbers fit the 32-bit source values.
    std::uniform_int_distribution<int> axes(1, 6), dim(1, 5), factor(1, 4);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<int64_t> dims, factors;
        const int nd = axes(rng);
        for (int a = 0; a < nd; ++a) {
            dims.push_back(dim(rng));
            // Factor 1 often, so that runs of leading axes merge.
            factors.push_back(rng() % 2 ? 1 : factor(rng));
        }
        int64_t n = 1;
        for (int64_t d : dims) n *= d;
        std::vector<int32_t> src(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) src[static_cast<size_t>(i)] = static_cast<int32_t>(i);
        const std::vector<int64_t> want = kept_by_rule(dims, factors);
        // The extra last element is a guard; -7 cannot be confused with a copied value, because
        // the source numbers are not negative.
        std::vector<int32_t> dst(want.size() + 1, -7);
        ASSERT_EQ(UTILdownsize(nd, dims.data(), factors.data(), DTYPE_INT, src.data(), dst.data()),
                  1);
        EXPECT_EQ(dst.back(), -7);
        dst.pop_back();
        EXPECT_EQ(std::vector<int64_t>(dst.begin(), dst.end()), want)
            << "trial " << trial << ", " << nd << " axes";
    }
}

// Sixteen axes are accepted, while the refusal test below rejects seventeen. Only the first and
// last axes are longer than 1, so the array acts as 3 x 3 with factor 2 on the slow axis: rows 0
// and 2 are kept whole, source elements 0 to 2 and 6 to 8. These include the -0.0 and the
// signalling NaN, hence the byte comparison.
TEST(ArrayDownsize, SixteenAxesAndBitPatterns) {
    std::vector<int64_t> dims(16, 1), factors(16, 1);
    dims[0] = 3;
    dims[15] = 3;
    factors[15] = 2;
    const double src[9] = {-0.0, 1, 2, 3, 4, 5, std::bit_cast<double>(0x7ff0000000000001ull), 7, 8};
    double dst[6] = {};
    ASSERT_EQ(UTILdownsize(16, dims.data(), factors.data(), DTYPE_DOUBLE, src, dst), 1);
    EXPECT_EQ(std::memcmp(dst, src, 3 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(dst + 3, src + 6, 3 * sizeof(double)), 0);
}

// As with resampling, a refusal returns 0, leaves the destination alone and reports only an
// unknown type. The bad factor or dimension is also placed on the second axis, behind a valid
// first one, so checking the first axis alone would not pass.
TEST(ArrayDownsize, NothingWrittenOutsideTheDomain) {
    const int16_t src[64] = {};
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* what;
        std::vector<int64_t> dims, factors;
        int32_t type;
        std::vector<std::string> reports;
    } cases[] = {
        {"17 axes", std::vector<int64_t>(17, 1), std::vector<int64_t>(17, 1), DTYPE_SHORT, {}},
        {"no axis", {}, {}, DTYPE_SHORT, {}},
        {"type 7", {4}, {2}, 7, kt_arrtest::unknown_type_report("UTILdownsize")},
        {"type -1", {4, 2}, {2, 1}, -1, kt_arrtest::unknown_type_report("UTILdownsize")},
        // A factor of 0 would step in place for ever.
        {"factor 0", {8}, {0}, DTYPE_SHORT, {}},
        {"factor 0 after a merged axis", {4, 4}, {1, 0}, DTYPE_SHORT, {}},
        {"a negative factor", {8, 2}, {2, -1}, DTYPE_SHORT, {}},
        {"a negative dimension", {8, -2}, {2, 1}, DTYPE_SHORT, {}},
        {"a size that overflows", {kMax / 2, 4}, {1, 1}, DTYPE_SHORT, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arr dst = filled(DTYPE_SHORT, 16);
        const std::vector<uint8_t> before = dst.bytes();
        int r = -1;
        EXPECT_EQ(kt_arrtest::reports_of([&] {
                      r = UTILdownsize(static_cast<int32_t>(c.dims.size()), c.dims.data(),
                                       c.factors.data(), c.type, src, dst.data());
                  }),
                  c.reports);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(dst.bytes(), before);
    }
    // The largest factor keeps index 0 of its axis, with no step that overflows.
    const int64_t dims[] = {4, 3}, factors[] = {1, kMax};
    // The values start at 5, so an element left at the zero of out cannot pass for a copied one.
    const int16_t run[12] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    int16_t out[4] = {};
    // The kept count on the second axis must be 1 even though rounding up as (3 + kMax - 1) / kMax
    // would overflow in the sum. The first axis is whole, so the result is the first row of four.
    ASSERT_EQ(UTILdownsize(2, dims, factors, DTYPE_SHORT, run, out), 1);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{5, 6, 7, 8}));
}

}  // namespace
