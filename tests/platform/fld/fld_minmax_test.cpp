// Minimum and maximum of node and cell data: computed ranges leave nulls and NaN out in every
// data type, vectors give magnitudes and per-element ranges, stored ranges hold until reset,
// reads change nothing, copies carry stored or computed ranges, and the total over cell sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Each test fills a small field with typed values, asks for its range and compares the answer with
// hand-worked ends. The fixture builds a six-node scalar field, set_values writes a typed array to
// it, and range and range_vec read the ends back as doubles or floats, so one expectation serves
// several data types. Failure and "no range" both come back as an empty vector. Arrays the tests
// receive must be released, because teardown compares the live block count with the one taken at
// setup.
int g_minmax_runs = 0;
int count_minmax_run(OMobj_id, int, int) {
    ++g_minmax_runs;
    return 1;
}

// One value of a type in an 8-byte buffer, and back.
struct Buf {
    // Eight aligned, zeroed bytes hold one value of whichever type the range call writes; memcpy
    // moves it in and out, so no pointer of the wrong type is dereferenced.
    alignas(8) char b[8] = {};
    template <typename T>
    static Buf of(T v) {
        Buf x;
        std::memcpy(x.b, &v, sizeof(T));
        return x;
    }
    // The type must be the one the bytes were written in. DTYPEdispatch turns the run-time code
    // into T, and the result stays 0 if the lambda is not called.
    double as(int type) const {
        double d = 0;
        DTYPEdispatch(type, nullptr, [&]<typename T>() {
            T v;
            std::memcpy(&v, b, sizeof(T));
            d = static_cast<double>(v);
        });
        return d;
    }
};

class FldMinmax : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        // The baseline is taken after the reset and before the definitions load, so arrays held by
        // this test's objects count as extra until teardown resets again.
        blocks = ARRtest_live_blocks();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        field = make_field("f", 6);
    }
    void TearDown() override {
        // Objects must go first, since they hold arrays of their own; a block still alive after
        // that has a reference nobody released.
        OMtest_reset();
        EXPECT_EQ(ARRtest_live_blocks(), blocks) << "every array is released";
    }
    static OMobj_id make_field(const char* name, int64_t nnodes) {
        // EXPECT is used here because ASSERT returns without a value and cannot stand in a
        // function that returns an id.
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh Node_Data", name);
        EXPECT_EQ(FLDset_nnodes(f, nnodes), 1);
        EXPECT_EQ(FLDset_node_data_ncomp(f, 1), 1);
        EXPECT_EQ(FLDset_node_data_comp(f, 0, 1, "v", ""), 1);
        return f;
    }
    template <typename T>
    void set_values(OMobj_id f, int comp, std::vector<T> v) {
        // The length counts single numbers, not nodes: six nodes with two elements each take 12.
        // The vector dies on return, so later reads depend on the field keeping its own copy. A
        // failed ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(FLDset_node_data(f, comp, v.data(), DTYPEcode_of<T>::value, std::ssize(v), 0), 1);
    }
    // The scalar range as doubles, or nothing.
    std::vector<double> range(OMobj_id f, int comp = 0) {
        Buf lo, hi;
        // Both 0 (no range) and a negative result (error) give an empty vector; tests that need to
        // tell them apart call the function directly.
        if (FLDget_node_data_minmax(f, comp, lo.b, hi.b) != 1) return {};
        int type = 0;
        FLDget_node_data_type(f, comp, &type);
        return {lo.as(type), hi.as(type)};
    }
    std::vector<float> range_vec(OMobj_id f, int comp = 0) {
        float* lo = nullptr;
        float* hi = nullptr;
        if (FLDget_node_data_minmax_vec(f, comp, &lo, &hi) != 1) return {};
        int veclen = 0;
        FLDget_node_data_veclen(f, comp, &veclen);
        // The minima come first, then the maxima: two elements per node give {lo0, lo1, hi0, hi1}.
        // The values are copied out before both arrays are released.
        std::vector<float> out(lo, lo + veclen);
        out.insert(out.end(), hi, hi + veclen);
        ARRfree(lo);
        ARRfree(hi);
        return out;
    }

    int64_t blocks = 0;
    OMobj_id field{};

    // Values 7, 3, null, 9, 4 and, in float data, a NaN: the null and the NaN are left out.
    template <typename T>
    void check_type(OMobj_id f, std::vector<double>* with_null, std::vector<double>* without_null) {
        // Integer types have no NaN; 5 lies inside 3..9 and so leaves the expected range the same
        // for them.
        T nan_or_5 = std::is_floating_point_v<T> ? std::numeric_limits<T>::quiet_NaN() : T(5);
        set_values<T>(f, 0, {T(7), T(3), T(100), nan_or_5, T(9), T(4)});
        T null = 100;
        const int type = DTYPEcode_of<T>::value;
        ASSERT_EQ(FLDset_node_null_data(f, 0, reinterpret_cast<char*>(&null), type), 1);
        *with_null = range(f);
        // Setting the null value also switched null handling on. Clearing the flag makes 100 an
        // ordinary value, so the maximum rises from 9 to 100 while the minimum stays 3.
        ASSERT_EQ(FLDset_node_null_flag(f, 0, 0), 1);
        *without_null = range(f);
    }
};

TEST_F(FldMinmax, ComputedRangeLeavesNullsAndNanOutInEveryType) {
    // The same field is reused, so each pass also replaces values and a null value left in the
    // previous type.
    for (int type = 0; type < DTYPE_NTYPES; ++type) {
        SCOPED_TRACE(type);
        std::vector<double> with_null, without_null;
        DTYPEdispatch(type, nullptr,
                      [&]<typename T>() { check_type<T>(field, &with_null, &without_null); });
        EXPECT_EQ(with_null, (std::vector<double>{3, 9}));
        EXPECT_EQ(without_null, (std::vector<double>{3, 100})) << "NaN never counts";
        int got = -1;
        ASSERT_EQ(FLDget_node_data_type(field, 0, &got), 1);
        EXPECT_EQ(got, type) << "the range comes in the values' type";
    }
}

TEST_F(FldMinmax, LongRunsFindTheirExtremesWhereverTheyLie) {
    // 203 values, enough for every type's scan to go through its lanes and a tail after them:
    // 40..48 around nulls (100) every seventh value and, in float data, NaN every eleventh, the
    // minimum 3 and the maximum 90 placed at the start, in the lanes and in the tail. Some runs
    // start with values that do not count.
    constexpr int64_t n = 203;
    const OMobj_id f = make_field("long", n);
    // The places cover both ends of the run, index 5 just after the optional uncounted prefix, and
    // 63 and 64 on either side of a multiple of 64.
    const int64_t places[] = {0, 1, 5, 16, 63, 64, 129, 201, 202};
    for (int type = 0; type < DTYPE_NTYPES; ++type) {
        DTYPEdispatch(type, nullptr, [&]<typename T>() {
            const T null = 100;
            for (int64_t lo_at : places) {
                for (int64_t hi_at : places) {
                    if (hi_at == lo_at) continue;
                    SCOPED_TRACE(testing::Message() << "type " << type << ", minimum at " << lo_at
                                                    << ", maximum at " << hi_at);
                    std::vector<T> v(n);
                    for (int64_t i = 0; i < n; ++i) {
                        v[i] = static_cast<T>(40 + i % 9);
                        // When both extremes lie beyond index 5, the first five values are all
                        // null, with a NaN at index 2 in float data, so a scan cannot take its
                        // starting minimum or maximum from the first value.
                        if (i % 7 == 3 || (lo_at > 5 && hi_at > 5 && i < 5)) v[i] = null;
                        if constexpr (std::is_floating_point_v<T>)
                            if (i % 11 == 4 || (lo_at > 5 && hi_at > 5 && i == 2))
                                v[i] = std::numeric_limits<T>::quiet_NaN();
                    }
                    // The extremes go in last because they may land on a null or a NaN: 129 % 7 is
                    // 3 and 202 % 11 is 4. Written earlier, they would be overwritten and the
                    // expected ends lost.
                    v[lo_at] = 3;
                    v[hi_at] = 90;
                    set_values<T>(f, 0, v);
                    ASSERT_EQ(
                        FLDset_node_null_data(f, 0, reinterpret_cast<const char*>(&null), type), 1);
                    EXPECT_EQ(range(f), (std::vector<double>{3, 90}));
                    // Index 3 is null in every run and is not among the places, so with the flag
                    // off at least one 100 counts and beats the 90.
                    ASSERT_EQ(FLDset_node_null_flag(f, 0, 0), 1);
                    EXPECT_EQ(range(f), (std::vector<double>{3, 100}));
                }
            }
        });
    }
}

TEST_F(FldMinmax, AZeroEndOfTheRangeHasTheSignOfTheFirstZero) {
    // Zeros of both signs at the end of the range, near each other or far apart, at the start
    // and the end of the run: the range has the first of them, as a pass in order finds it.
    constexpr int64_t n = 150;
    const OMobj_id f = make_field("zeros", n);
    struct Case {
        int64_t first, second;
        double others = 0;  // the values that are not zero: 0 for 1 (a zero minimum), or below
    } cases[] = {{3, 100}, {100, 3},     {16, 17},   {8, 9},
                 {0, 149}, {16, 17, -1}, {9, 8, -1}, {149, 0, -1}};
    for (const Case& c : cases) {
        for (bool negative_first : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.first << " before " << c.second << ", others "
                                            << c.others << ", -0 first " << negative_first);
            auto check = [&]<typename T>() {
                // With others at 0 the rest are 1 and zero is the minimum; with -1 zero is the
                // maximum, which is why the check below picks lo or hi.
                std::vector<T> v(n, static_cast<T>(c.others == 0 ? 1 : c.others));
                v[c.first] = negative_first ? -T(0) : T(0);
                v[c.second] = negative_first ? T(0) : -T(0);
                set_values<T>(f, 0, v);
                Buf lo, hi;
                ASSERT_EQ(FLDget_node_data_minmax(f, 0, lo.b, hi.b), 1);
                T zero_end;
                std::memcpy(&zero_end, c.others == 0 ? lo.b : hi.b, sizeof(T));
                EXPECT_EQ(zero_end, T(0));
                // Zeros of both signs compare equal, so only the sign bit tells them apart. The
                // field first names a position, not the scan order: for {100, 3} with
                // negative_first true, index 3 holds +0 and is met first, so true == (100 < 3)
                // gives false, no sign bit.
                EXPECT_EQ(std::signbit(zero_end), negative_first == (c.first < c.second));
            };
            // The lambda has no parameter to deduce T from, so the type has to be given through
            // operator().
            check.operator()<float>();
            check.operator()<double>();
        }
    }
}

TEST_F(FldMinmax, NoValuesNoRange) {
    Buf lo, hi;
    // The component exists but has no values yet, which is 0 and not an error.
    EXPECT_EQ(FLDget_node_data_minmax(field, 0, lo.b, hi.b), 0);
    float* vlo = nullptr;
    float* vhi = nullptr;
    EXPECT_EQ(FLDget_node_data_minmax_vec(field, 0, &vlo, &vhi), 0);
    // Only nulls: nothing to range over either.
    set_values<int32_t>(field, 0, {-1, -1, -1, -1, -1, -1});
    int32_t null = -1;
    ASSERT_EQ(FLDset_node_null_data(field, 0, reinterpret_cast<char*>(&null), DTYPE_INT), 1);
    EXPECT_EQ(FLDget_node_data_minmax(field, 0, lo.b, hi.b), 0);
    // A component that does not exist and a null object are errors, so they must be negative
    // rather than 0.
    EXPECT_LT(FLDget_node_data_minmax(field, 3, lo.b, hi.b), 0);
    EXPECT_LT(FLDget_node_data_minmax(OMnull_obj, 0, lo.b, hi.b), 0);
}

TEST_F(FldMinmax, VectorsGiveMagnitudesAndPerElementRanges) {
    ASSERT_EQ(FLDset_node_data_comp(field, 0, 2, "uv", ""), 1);
    // (3,4) |5|, (0,1) |1|, null vector (-9, 100) left out, (6,8) |10|, (-1,0) |1|, (0,-2) |2|
    set_values<float>(field, 0, {3, 4, 0, 1, -9, 100, 6, 8, -1, 0, 0, -2});
    // One scalar null drops the whole vector (-9, 100): its 100 does not reach the second
    // element's maximum, which stays 8.
    float null = -9;
    ASSERT_EQ(FLDset_node_null_data(field, 0, reinterpret_cast<char*>(&null), DTYPE_FLOAT), 1);
    EXPECT_EQ(range(field), (std::vector<double>{1, 10}));
    // First elements 3, 0, 6, -1, 0 run from -1 to 6, second elements 4, 1, 8, 0, -2 from -2 to 8.
    EXPECT_EQ(range_vec(field), (std::vector<float>{-1, -2, 6, 8}));

    // Integer magnitudes widen to whole numbers that hold them: |(1,1)| = 1.41 -> [1, 2].
    FLDset_node_null_flag(field, 0, 0);
    set_values<int16_t>(field, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(range(field), (std::vector<double>{1, 2}));
}

TEST_F(FldMinmax, StoredRangeHoldsUntilReset) {
    set_values<int32_t>(field, 0, {1, 2, 3, 4, 5, 6});
    // Neither end is a whole number, so storing them in an int component shows the conversion:
    // -0.5 becomes 0 and 99.9 becomes 99.
    double lo = -0.5, hi = 99.9;
    ASSERT_EQ(FLDset_node_data_minmax(field, 0, reinterpret_cast<char*>(&lo),
                                      reinterpret_cast<char*>(&hi), DTYPE_DOUBLE),
              1);
    EXPECT_EQ(range(field), (std::vector<double>{0, 99})) << "stored in the values' type";
    set_values<int32_t>(field, 0, {10, 20, 30, 40, 50, 60});
    EXPECT_EQ(range(field), (std::vector<double>{0, 99})) << "new values keep the stored range";
    ASSERT_EQ(FLDreset_node_minmax(field, 0), 1);
    EXPECT_EQ(range(field), (std::vector<double>{10, 60}));

    float vlo[1] = {-7}, vhi[1] = {7};
    OMobj_id comp = OMfind_str_subobj(field, "node_data[0]", 1);
    // The per-element range is stored by writing min_vec and max_vec on the component itself; it
    // has its own reset, separate from the scalar one.
    ASSERT_EQ(OMset_array(OMfind_str_subobj(comp, "min_vec", 1), DTYPE_FLOAT, vlo, 1, 0), 1);
    ASSERT_EQ(OMset_array(OMfind_str_subobj(comp, "max_vec", 1), DTYPE_FLOAT, vhi, 1, 0), 1);
    EXPECT_EQ(range_vec(field), (std::vector<float>{-7, 7}));
    ASSERT_EQ(FLDreset_node_minmax_vec(field, 0), 1);
    EXPECT_EQ(range_vec(field), (std::vector<float>{10, 60}));
}

TEST_F(FldMinmax, ReadingTheRangeChangesNothing) {
    set_values<float>(field, 0, {1, 2, 3, 4, 5, 6});
    OMadd_named_func(&count_minmax_run, "fld_minmax_test_count");
    const char* watcher = "group watch { omethod upd = \"fld_minmax_test_count\"; };";
    ASSERT_EQ(OMparse_buffer(OMinst_obj, watcher, 0), 1);
    OMobj_id comp = OMfind_str_subobj(field, "node_data[0]", 1);
    ASSERT_EQ(OMadd_notify_req(comp, OMnull_obj, OMfind_str_subobj(OMinst_obj, "watch.upd", 1),
                               OMnull_obj, OM_EVENT_ANY, 0),
              1);
    // Notifications still waiting from the setup are run before the counter is zeroed, so that
    // they are not blamed on the reads.
    OMrun_pending_notifies();
    g_minmax_runs = 0;
    int seq = OMget_obj_seq(comp, OMnull_obj, 3);
    EXPECT_EQ(range(field), (std::vector<double>{1, 6}));
    EXPECT_EQ(range_vec(field), (std::vector<float>{1, 6}));
    // Notifications wait until they are run; without this call the zero below would prove nothing.
    OMrun_pending_notifies();
    EXPECT_EQ(g_minmax_runs, 0);
    EXPECT_EQ(OMget_obj_seq(comp, OMnull_obj, 3), seq);

    // A write through a read-write array is seen by the next read.
    float* p = nullptr;
    int64_t n = 0;
    ASSERT_EQ(FLDget_node_data_n(field, 0, &p, &n, 2), 1);
    // Writing through the pointer makes no set call, so a range remembered from the reads above
    // would still end at 6.
    p[4] = 50;
    ARRfree(p);
    EXPECT_EQ(range(field), (std::vector<double>{1, 50}));
}

TEST_F(FldMinmax, CopiesCarryTheStoredOrTheComputedRange) {
    OMobj_id out = make_field("out", 6);
    set_values<float>(field, 0, {1, 2, 3, 4, 5, 6});
    // All zeros give the output a range of 0..0 of its own, so 1..6 can only have come from the
    // copy.
    set_values<float>(out, 0, {0, 0, 0, 0, 0, 0});
    ASSERT_EQ(FLDcopy_node_minmax(field, out, 0, 0), 1);
    EXPECT_EQ(range(out), (std::vector<double>{1, 6})) << "the computed range";

    float lo = -1, hi = 10;
    ASSERT_EQ(FLDset_node_data_minmax(field, 0, reinterpret_cast<char*>(&lo),
                                      reinterpret_cast<char*>(&hi), DTYPE_FLOAT),
              1);
    ASSERT_EQ(FLDcopy_node_minmax(field, out, 0, 0), 1);
    // Only the scalar range is stored on the source, so this copy still carries the computed 1..6,
    // not -1..10.
    ASSERT_EQ(FLDcopy_node_minmax_vec(field, out, 0, 0), 1);
    EXPECT_EQ(range(out), (std::vector<double>{-1, 10}));
    EXPECT_EQ(range_vec(out), (std::vector<float>{1, 6}));

    // Nothing to copy: the output is left to compute its own range.
    OMobj_id empty = make_field("empty", 6);
    // Copying from a component without values succeeds and also drops the -1..10 stored on the
    // output, whose own zeros then give 0..0.
    ASSERT_EQ(FLDcopy_node_minmax(empty, out, 0, 0), 1);
    EXPECT_EQ(range(out), (std::vector<double>{0, 0}));

    kt_test::Capture cap;
    EXPECT_LT(FLDcopy_node_minmax(field, out, 0, 4), 0);
    ASSERT_EQ(FLDset_node_data_comp(out, 0, 3, "vec", ""), 1);
    EXPECT_LT(FLDcopy_node_minmax_vec(field, out, 0, 0), 0) << "vector lengths differ";
    // Each of the two failing calls reports exactly one error.
    EXPECT_EQ(cap.count(), 2u) << cap.text();
}

TEST_F(FldMinmax, CellDataRangesAndTheTotalOverSets) {
    ASSERT_EQ(FLDset_ncell_sets(field, 3), 1);
    OMobj_id sets[3];
    struct Fill {
        int ncomp;
        std::vector<double> values;
        int type;
    };
    // The middle set has no components, so the total has to pass over it; the last has a second
    // component that is never filled.
    const Fill fills[3] = {{1, {1, 5, 3}, DTYPE_INT}, {0, {}, 0}, {2, {-2, 3, 0}, DTYPE_DOUBLE}};
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(FLDget_cell_set(field, s, &sets[s]), 1);
        ASSERT_EQ(FLDset_cell_set(sets[s], "Tri"), 1);
        ASSERT_EQ(FLDset_ncells(sets[s], 3), 1);
        ASSERT_EQ(FLDset_cell_data_ncomp(sets[s], fills[s].ncomp), 1);
        for (int k = 0; k < fills[s].ncomp; ++k)
            ASSERT_EQ(FLDset_cell_data_comp(sets[s], k, 1, "c", ""), 1);
        if (fills[s].ncomp) {
            ASSERT_EQ(FLDset_cell_data(sets[s], 0, const_cast<double*>(fills[s].values.data()),
                                       DTYPE_DOUBLE, 3, 0),
                      1);
        }
        // The values went in as doubles; the type is changed only afterwards, and the total below
        // is then read as int.
        if (fills[s].type == DTYPE_INT) {
            ASSERT_EQ(FLDset_cell_data_type(sets[s], 0, DTYPE_INT), 1);
        }
    }
    Buf lo, hi;
    ASSERT_EQ(FLDget_cell_data_minmax(sets[2], 0, lo.b, hi.b), 1);
    EXPECT_EQ(lo.as(DTYPE_DOUBLE), -2.0);
    // The first set gives 1..5 and the last -2..3, so together they give -2..5.
    ASSERT_EQ(FLDget_cell_data_minmax_total(field, 0, lo.b, hi.b), 1);
    EXPECT_EQ(lo.as(DTYPE_INT), -2.0) << "in the type of the first set with the component";
    EXPECT_EQ(hi.as(DTYPE_INT), 5.0);
    EXPECT_EQ(FLDget_cell_data_minmax_total(field, 1, lo.b, hi.b), 0) << "no set has values";

    int32_t slo = 0, shi = 100;
    ASSERT_EQ(FLDset_cell_data_minmax(sets[0], 0, reinterpret_cast<char*>(&slo),
                                      reinterpret_cast<char*>(&shi), DTYPE_INT),
              1);
    ASSERT_EQ(FLDget_cell_data_minmax_total(field, 0, lo.b, hi.b), 1);
    EXPECT_EQ(hi.as(DTYPE_INT), 100.0) << "a stored range counts as it stands";
    // The source range is int and the target component double, so the ends must be converted: the
    // 100 is read back as a double.
    ASSERT_EQ(FLDcopy_cell_minmax(sets[0], sets[2], 0, 0), 1);
    ASSERT_EQ(FLDget_cell_data_minmax(sets[2], 0, lo.b, hi.b), 1);
    EXPECT_EQ(hi.as(DTYPE_DOUBLE), 100.0);
}

}  // namespace
