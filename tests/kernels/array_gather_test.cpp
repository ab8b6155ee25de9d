// Gathers by index and component extraction on every data type: the values moved, bit for bit,
// and nothing written for an unknown type, an index or component beyond its array, or sizes
// that overflow.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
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

// Four elements of three components: element k holds 3k, 3k + 1, 3k + 2.
std::vector<double> gather_source_values() {
    std::vector<double> v;
    // Each value equals its own position, so a wrong read shows where it came from, and 0 to 11
    // fit every data type.
    for (int i = 0; i < 12; ++i) v.push_back(i);
    return v;
}

// A row binds one call to its expected output. The arrays are handed in by the test, so the same
// row runs on every data type.
struct GatherCase {
    const char* what;
    // Counts single values, not elements: three gathered elements of veclen 3 make 9. It sizes the
    // output and must equal the length of want.
    int64_t out_count;
    // (type, source, second source, output) → result
    std::function<int(int, const Arr&, const Arr&, Arr&)> call;
    std::vector<double> want;
};

// Seventeen output components, component j taken from position j % 3 of the elements: more
// than the extraction keeps at hand in one pass.
std::vector<double> seventeen_components() {
    std::vector<double> v;
    // Component j of element i is 3 * i + j % 3, so the last one of element 1 (j = 16) is 3 + 1 =
    // 4. Four elements give 68 values.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 17; ++j) v.push_back(3 * i + j % 3);
    return v;
}

TEST(ArrayGather, EveryTypeMovesTheChosenValues) {
    // Indices may repeat and come in any order; element 2 is fetched twice here, before and after
    // element 0.
    const int64_t idx[] = {2, 0, 2};
    const GatherCase cases[] = {
        {"gather 2, 0, 2 of veclen 3",
         9,
         [&](int t, const Arr& a, const Arr&, Arr& o) {
             return UTILcopy_array_list(4, 3, t, a.data(), 3, idx, o.data());
         },
         {6, 7, 8, 0, 1, 2, 6, 7, 8}},
        {"gather as scalars",
         4,
         [&](int t, const Arr& a, const Arr&, Arr& o) {
             // The same 12 values are now 12 elements of veclen 1, so 11 is the last valid index.
             const int64_t at[] = {11, 0, 5, 5};
             return UTILcopy_array_list(12, 1, t, a.data(), 4, at, o.data());
         },
         {11, 0, 5, 5}},
        {"one array three times, components reversed",
         12,
         [&](int t, const Arr& a, const Arr&, Arr& o) {
             // Each output component names its own source array, veclen and component, so one
             // array can be listed several times. Components 2, 1, 0 turn element 0 from 0 1 2
             // into 2 1 0.
             const void* src[] = {a.data(), a.data(), a.data()};
             const int32_t vl[] = {3, 3, 3}, comps[] = {2, 1, 0};
             return UTILextract_vector(4, vl, src, t, 3, comps, o.data());
         },
         {2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9}},
        {"components of two arrays of different veclen",
         8,
         [&](int t, const Arr& a, const Arr& b, Arr& o) {
             const void* src[] = {a.data(), b.data()};
             // Each source is stepped by its own veclen. Output element 1 takes a[1 * 3 + 1] = 4
             // and b[1 * 2 + 0] = 22.
             const int32_t vl[] = {3, 2}, comps[] = {1, 0};
             return UTILextract_vector(4, vl, src, t, 2, comps, o.data());
         },
         {1, 20, 4, 22, 7, 24, 10, 26}},
        {"one component as a vector",
         4,
         [&](int t, const Arr& a, const Arr&, Arr& o) {
             const void* src[] = {a.data()};
             // Element k gives 3k + 2, the same output as the scalar extraction of component 2
             // further down.
             const int32_t vl[] = {3}, comps[] = {2};
             return UTILextract_vector(4, vl, src, t, 1, comps, o.data());
         },
         {2, 5, 8, 11}},
        {"seventeen components of one array", 68,
         [&](int t, const Arr& a, const Arr&, Arr& o) {
             std::vector<const void*> src(17, a.data());
             // src and vl need one entry for each of the 17 output components, even though all of
             // them refer to the same array.
             std::vector<int32_t> vl(17, 3), comps;
             for (int j = 0; j < 17; ++j) comps.push_back(j % 3);
             return UTILextract_vector(4, vl.data(), src.data(), t, 17, comps.data(), o.data());
         },
         seventeen_components()},
        {"the same component as a scalar",
         4,
         [&](int t, const Arr& a, const Arr&, Arr& o) {
             return UTILextract_scalar(4, 3, a.data(), t, 2, o.data());
         },
         {2, 5, 8, 11}},
        {"second of pairs",
         6,
         [&](int t, const Arr& a, const Arr&, Arr& o) {
             // The 12 values are read as 6 pairs here, so element i gives 2i + 1. The rows after
             // it regroup the same array by fours and by sixes.
             return UTILextract_scalar(6, 2, a.data(), t, 1, o.data());
         },
         {1, 3, 5, 7, 9, 11}},
        {"last of fours",
         3,
         [&](int t, const Arr& a, const Arr&, Arr& o) {
             return UTILextract_scalar(3, 4, a.data(), t, 3, o.data());
         },
         {3, 7, 11}},
        {"first of sixes",
         2,
         [&](int t, const Arr& a, const Arr&, Arr& o) {
             return UTILextract_scalar(2, 6, a.data(), t, 0, o.data());
         },
         {0, 6}},
        {"scalar of veclen 1 copies the array", 12,
         [&](int t, const Arr& a, const Arr&, Arr& o) {
             // With veclen 1 there are no other components to skip, so the output equals the
             // source.
             return UTILextract_scalar(12, 1, a.data(), t, 0, o.data());
         },
         gather_source_values()},
    };
    for (int t : kAllTypes) {
        const Arr a = make(t, gather_source_values());
        // Four elements of two components. The values 20 to 27 do not occur in the first array, so
        // reading from the wrong source cannot go unnoticed.
        const Arr b = make(t, {20, 21, 22, 23, 24, 25, 26, 27});
        for (const GatherCase& c : cases) {
            SCOPED_TRACE(std::string(kt_arrtest::type_name(t)) + ": " + c.what);
            // Each row gets a new output, so values left by an earlier row cannot satisfy a later
            // one.
            Arr o = filled(t, c.out_count);
            EXPECT_EQ(c.call(t, a, b, o), 1);
            EXPECT_EQ(values(o), c.want);
        }
    }
}

// The floating results are compared with memcmp because == cannot judge them: a NaN differs from
// itself, and -0.0 equals 0.0.
TEST(ArrayGather, BitPatternsComeThroughUnchanged) {
    const float fnan = std::bit_cast<float>(0x7fa00001u);  // a signalling NaN with a payload
    const float fvals[] = {fnan, -0.0f, 1.5f};
    float fout[3] = {};
    const int64_t idx[] = {0, 1, 2};
    ASSERT_EQ(UTILcopy_array_list(3, 1, DTYPE_FLOAT, fvals, 3, idx, fout), 1);
    EXPECT_EQ(std::memcmp(fout, fvals, sizeof fvals), 0);
    float fscalar[3] = {};
    ASSERT_EQ(UTILextract_scalar(3, 1, fvals, DTYPE_FLOAT, 0, fscalar), 1);
    EXPECT_EQ(std::memcmp(fscalar, fvals, sizeof fvals), 0);

    // The exponent bits are all set and the mantissa is not zero, which makes this a NaN, here
    // with the sign bit set and a payload of 0x123.
    const double dnan = std::bit_cast<double>(0xfff0000000000123ull);
    const double dvals[] = {-0.0, dnan};
    double dout[2] = {};
    const void* src[] = {dvals};
    const int32_t vl[] = {2}, comp0[] = {0}, comp1[] = {1};
    // The single element has two components. They are extracted one at a time into neighbouring
    // places, so that dout as a whole must equal dvals.
    ASSERT_EQ(UTILextract_vector(1, vl, src, DTYPE_DOUBLE, 1, comp0, dout), 1);
    ASSERT_EQ(UTILextract_vector(1, vl, src, DTYPE_DOUBLE, 1, comp1, dout + 1), 1);
    EXPECT_EQ(std::memcmp(dout, dvals, sizeof dvals), 0);

    const uint8_t bytes[] = {255, 0, 128};
    uint8_t bout[2] = {};
    // Both chosen bytes, 128 and 255, have the top bit set and would turn negative if they were
    // treated as signed.
    const int64_t bidx[] = {2, 0};
    ASSERT_EQ(UTILcopy_array_list(3, 1, DTYPE_BYTE, bytes, 2, bidx, bout), 1);
    EXPECT_EQ(bout[0], 128);
    EXPECT_EQ(bout[1], 255);

    // Long values beyond a double's mantissa are moved, not converted.
    const int64_t longs[] = {std::numeric_limits<int64_t>::max(), (int64_t{1} << 53) + 1};
    int64_t lout[2] = {};
    const int64_t lidx[] = {1, 0};
    ASSERT_EQ(UTILcopy_array_list(2, 1, DTYPE_LONG, longs, 2, lidx, lout), 1);
    // Compared as int64_t, since a detour through double would hide a loss: 2^53 + 1 rounds to
    // 2^53 there.
    EXPECT_EQ(lout[0], longs[1]);
    EXPECT_EQ(lout[1], longs[0]);
}

// Calls that must write nothing: (output, call, result, reports).
struct UntouchedCase {
    const char* what;
    // Receives only the output; the other arguments are captured by reference, so the arrays they
    // name must outlive the row.
    std::function<int(void*)> call;
    // 1 for a request with nothing to do, 0 for one that is refused.
    int want;
    // Only unknown types are expected to be reported. The other refusals show in the result alone,
    // so their list is empty.
    std::vector<std::string> reports;
};

TEST(ArrayGather, NothingWrittenForEmptyUnknownOrOutOfRangeCalls) {
    const int32_t src[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const int64_t good[] = {0, 1, 2};
    // The stray index comes last: the valid ones before it must not have been copied either.
    const int64_t past_end[] = {0, 1, 4};
    // As above, a valid index comes first, so the list has to be checked before anything is
    // copied.
    const int64_t negative[] = {1, -1};
    const void* srcs[] = {src, src};
    const int32_t vl3[] = {3, 3};
    const int32_t comps_ok[] = {0, 2};
    // Components of veclen 3 run from 0 to 2. The valid 0 in front would leave a trace in the
    // output if components were checked only as they are written.
    const int32_t comps_past[] = {0, 3};
    const int32_t comps_neg[] = {-1, 0};
    // This is 2^62 - 1. Times veclen 3 it exceeds int64_t at once; times two components it is 2^63
    // - 2, which still fits, and only the size in bytes overflows.
    constexpr int64_t kHuge = std::numeric_limits<int64_t>::max() / 2;
    // The expected report depends on the routine called, so each row passes that routine's name.
    const auto unknown = [](const char* r) { return kt_arrtest::unknown_type_report(r); };
    // The rows are grouped: empty requests that succeed, then unknown types, then bad indices,
    // components and sizes. Each row outside the type group uses DTYPE_INT, so its type cannot be
    // the reason for a refusal.
    const UntouchedCase cases[] = {
        {"gather of no index",
         [&](void* o) { return UTILcopy_array_list(4, 3, DTYPE_INT, src, 0, good, o); },
         1,
         {}},
        {"gather of a negative count",
         [&](void* o) { return UTILcopy_array_list(4, 3, DTYPE_INT, src, -2, good, o); },
         1,
         {}},
        {"vector of no element",
         [&](void* o) { return UTILextract_vector(0, vl3, srcs, DTYPE_INT, 2, comps_ok, o); },
         1,
         {}},
        {"vector of a negative count",
         [&](void* o) { return UTILextract_vector(-1, vl3, srcs, DTYPE_INT, 2, comps_ok, o); },
         1,
         {}},
        {"vector of no component",
         [&](void* o) { return UTILextract_vector(4, vl3, srcs, DTYPE_INT, 0, comps_ok, o); },
         1,
         {}},
        {"scalar of no element",
         [&](void* o) { return UTILextract_scalar(0, 3, src, DTYPE_INT, 1, o); },
         1,
         {}},
        {"scalar of a negative count",
         [&](void* o) { return UTILextract_scalar(-4, 3, src, DTYPE_INT, 1, o); },
         1,
         {}},
        {"gather of type 7", [&](void* o) { return UTILcopy_array_list(4, 3, 7, src, 3, good, o); },
         0, unknown("UTILcopy_array_list")},
        {"gather of type -1",
         [&](void* o) { return UTILcopy_array_list(4, 3, -1, src, 3, good, o); }, 0,
         unknown("UTILcopy_array_list")},
        {"vector of type 7",
         [&](void* o) { return UTILextract_vector(4, vl3, srcs, 7, 2, comps_ok, o); }, 0,
         unknown("UTILextract_vector")},
        {"vector of type -1",
         [&](void* o) { return UTILextract_vector(4, vl3, srcs, -1, 2, comps_ok, o); }, 0,
         unknown("UTILextract_vector")},
        {"scalar of type 7", [&](void* o) { return UTILextract_scalar(4, 3, src, 7, 1, o); }, 0,
         unknown("UTILextract_scalar")},
        {"scalar of type -1", [&](void* o) { return UTILextract_scalar(4, 3, src, -1, 1, o); }, 0,
         unknown("UTILextract_scalar")},
        {"an index one past the source",
         [&](void* o) { return UTILcopy_array_list(4, 3, DTYPE_INT, src, 3, past_end, o); },
         0,
         {}},
        {"a negative index",
         [&](void* o) { return UTILcopy_array_list(4, 3, DTYPE_INT, src, 2, negative, o); },
         0,
         {}},
        {"any index of an empty source",
         [&](void* o) { return UTILcopy_array_list(0, 3, DTYPE_INT, src, 1, good, o); },
         0,
         {}},
        {"a gather of veclen 0",
         [&](void* o) { return UTILcopy_array_list(4, 0, DTYPE_INT, src, 3, good, o); },
         0,
         {}},
        {"a gather of negative veclen",
         [&](void* o) { return UTILcopy_array_list(4, -3, DTYPE_INT, src, 3, good, o); },
         0,
         {}},
        {"a gather whose output size overflows",
         [&](void* o) { return UTILcopy_array_list(4, 3, DTYPE_INT, src, kHuge, good, o); },
         0,
         {}},
        {"a vector component past its veclen",
         [&](void* o) { return UTILextract_vector(4, vl3, srcs, DTYPE_INT, 2, comps_past, o); },
         0,
         {}},
        {"a negative vector component",
         [&](void* o) { return UTILextract_vector(4, vl3, srcs, DTYPE_INT, 2, comps_neg, o); },
         0,
         {}},
        {"a vector whose size overflows",
         [&](void* o) { return UTILextract_vector(kHuge, vl3, srcs, DTYPE_INT, 2, comps_ok, o); },
         0,
         {}},
        {"a scalar component past its veclen",
         [&](void* o) { return UTILextract_scalar(4, 3, src, DTYPE_INT, 3, o); },
         0,
         {}},
        {"a negative scalar component",
         [&](void* o) { return UTILextract_scalar(4, 3, src, DTYPE_INT, -1, o); },
         0,
         {}},
        {"a scalar whose source size overflows",
         [&](void* o) { return UTILextract_scalar(kHuge, 3, src, DTYPE_INT, 1, o); },
         0,
         {}},
    };
    for (const UntouchedCase& c : cases) {
        SCOPED_TRACE(c.what);
        Arr o = filled(DTYPE_INT, 12);
        // The snapshot has to be taken before the call; comparing all bytes afterwards also finds
        // a partial write.
        const std::vector<uint8_t> before = o.bytes();
        int r = -1;
        // The lambda stores the result in r while reports are being collected, so r may be checked
        // only after this statement.
        EXPECT_EQ(kt_arrtest::reports_of([&] { r = c.call(o.data()); }), c.reports);
        EXPECT_EQ(r, c.want);
        EXPECT_EQ(o.bytes(), before);
    }
}

}  // namespace
