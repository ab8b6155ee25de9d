// Node and cell data components: descriptions, values in every access mode, float and typed
// views, the array modes of setting values, null values and clean failures; then the named
// values and arrays of working records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Runs the FldData scenarios once per call table: SetUp takes the table from GetParam and picks
// the matching holder, so a test body speaks only to c and holder. SetUp counts the live array
// blocks after a reset, and TearDown resets and counts again, so one forgotten ARRfree fails a
// test whose own checks passed. Values written through a fetched pointer take effect when ARRfree
// releases it, so the tests release first and read back afterwards. FldRecords puts the same block
// count around one parsed group and reaches its members by name.
int g_runs = 0;
// SetUp registers this under a name that V text can use for a method. The tests compare g_runs
// before and after a step instead of expecting an exact number, since one change may lead to more
// than one run.
int count_run(OMobj_id, int, int) {
    ++g_runs;
    return 1;
}

// The node and cell forms of the calls, so that every scenario runs through both.
struct Calls {
    // Becomes the last part of the test name, through the name generator at the suite's
    // instantiation.
    const char* kind;
    const char* array;  // where the components live
    // Routine name expected in the error records when set refuses its input.
    const char* set_routine;
    int (*set_ncomp)(OMobj_id, int);
    int (*get_ncomp)(OMobj_id, int*);
    int (*set_comp)(OMobj_id, int, int, const char*, const char*);
    int (*get_veclen)(OMobj_id, int, int*);
    int (*set_veclen)(OMobj_id, int, int);
    int (*get_label)(OMobj_id, int, char*, int);
    int (*set_label)(OMobj_id, int, const char*);
    int (*get_units)(OMobj_id, int, char*, int);
    int (*get_id)(OMobj_id, int, int*);
    int (*set_id)(OMobj_id, int, int);
    int (*get_type)(OMobj_id, int, int*);
    int (*set_type)(OMobj_id, int, int);
    // The type argument goes both ways. In mode 1 (write) it is read as the type to create; in
    // modes 0 (read) and 2 (read-write) it receives the type of the stored values. The result is 1
    // with an array, 0 when the component has no values and negative when the component does not
    // exist.
    int (*get_v)(OMobj_id, int, int*, void**, int64_t*, int);
    int (*get_n)(OMobj_id, int, float**, int64_t*, int);
    // The first int after the component is the wanted type, passed by value, unlike the type
    // pointer of get_v.
    int (*get_typed)(OMobj_id, int, int, void**, int64_t*, int);
    // Arguments after the component are the block, its type, the total number of values and the
    // mode. The total counts vector elements, so 4 items of a 3-vector need 12.
    int (*set)(OMobj_id, int, void*, int, int64_t, int);
    // The null value arrives as raw bytes in the type of the values, so the buffer needs room for
    // 8 bytes when they are doubles.
    int (*get_null)(OMobj_id, int, int*, char*);
    int (*set_null)(OMobj_id, int, const char*, int);
    int (*set_null_flag)(OMobj_id, int, int);
    // The last argument tells how to read the bytes behind the two pointers.
    int (*set_minmax)(OMobj_id, int, const char*, const char*, int);
    int (*get_minmax)(OMobj_id, int, char*, char*);
};

// The entries are matched to the members of Calls by position alone. Several members share a
// signature, such as set_veclen, set_id and set_type, so two swapped lines would still compile and
// call the wrong routine.
const Calls kNode = {
    "node",
    "node_data",
    "FLDset_node_data",
    FLDset_node_data_ncomp,
    FLDget_node_data_ncomp,
    FLDset_node_data_comp,
    FLDget_node_data_veclen,
    FLDset_node_data_veclen,
    FLDget_node_data_label,
    FLDset_node_data_label,
    FLDget_node_data_units,
    FLDget_node_data_id,
    FLDset_node_data_id,
    FLDget_node_data_type,
    FLDset_node_data_type,
    FLDget_node_data_v,
    FLDget_node_data_n,
    FLDget_typed_node_data_v,
    FLDset_node_data,
    FLDget_node_null_data,
    FLDset_node_null_data,
    FLDset_node_null_flag,
    FLDset_node_data_minmax,
    FLDget_node_data_minmax,
};

// SetUp compares the parameter with the address of kNode only, so this table, like any further
// one, gets the cell set as its holder.
const Calls kCell = {
    "cell",
    "cell_data",
    "FLDset_cell_data",
    FLDset_cell_data_ncomp,
    FLDget_cell_data_ncomp,
    FLDset_cell_data_comp,
    FLDget_cell_data_veclen,
    FLDset_cell_data_veclen,
    FLDget_cell_data_label,
    FLDset_cell_data_label,
    FLDget_cell_data_units,
    FLDget_cell_data_id,
    FLDset_cell_data_id,
    FLDget_cell_data_type,
    FLDset_cell_data_type,
    FLDget_cell_data_v,
    FLDget_cell_data_n,
    FLDget_typed_cell_data_v,
    FLDset_cell_data,
    FLDget_cell_null_data,
    FLDset_cell_null_data,
    FLDset_cell_null_flag,
    FLDset_cell_data_minmax,
    FLDget_cell_data_minmax,
};

// A field of 4 nodes with one triangle set of 4 cells; the holder is the field for node data
// and the set for cell data. Component 0 is a scalar, component 1 a 3-vector.
class FldData : public ::testing::TestWithParam<const Calls*> {
  protected:
    // The order matters: the reset comes before the block count so that objects left by an earlier
    // test are not in the baseline, and the definitions load after it because the reset in
    // TearDown removes them again.
    void SetUp() override {
        OMtest_reset();
        blocks = ARRtest_live_blocks();
        g_runs = 0;
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        // The name has to match the string given to upd in the text parsed next.
        OMadd_named_func(&count_run, "fld_data_test_count");
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 "group watch { omethod upd = \"fld_data_test_count\"; };", 0),
                  1);
        field = FLDcreate(OMinst_obj, "Mesh Node_Data", "f");
        ASSERT_FALSE(OMis_null_obj(field));
        // The field gets as many nodes as the set gets cells, so the same expected sizes hold for
        // both tables: 4 values for the scalar component, 12 for the 3-vector.
        ASSERT_EQ(FLDset_nnodes(field, 4), 1);
        ASSERT_EQ(FLDadd_cell_set(field, "Tri"), 1);
        ASSERT_EQ(FLDget_cell_set(field, 0, &set), 1);
        ASSERT_EQ(FLDset_ncells(set, 4), 1);
        c = GetParam();
        holder = c == &kNode ? field : set;
        // The component count comes first, because describing a component that does not exist yet
        // is refused with a report.
        ASSERT_EQ(c->set_ncomp(holder, 2), 1);
        ASSERT_EQ(c->set_comp(holder, 0, 1, "temp", "K"), 1);
        ASSERT_EQ(c->set_comp(holder, 1, 3, "velocity", "m/s"), 1);
    }
    void TearDown() override {
        // The objects must go before the count is taken, as they hold references to their arrays.
        OMtest_reset();
        EXPECT_EQ(ARRtest_live_blocks(), blocks) << "every array is released";
    }

    // For component 1 of node data this looks up node_data[1].values below the field.
    OMobj_id values_obj(int comp) const {
        std::string path = std::string(c->array) + "[" + std::to_string(comp) + "].values";
        return OMfind_str_subobj(holder, path.c_str(), 1);
    }
    // Runs watch.upd whenever the values of the component change.
    void watch_values(int comp) const {
        OMobj_id method = OMfind_str_subobj(OMinst_obj, "watch.upd", 1);
        ASSERT_EQ(
            OMadd_notify_req(values_obj(comp), OMnull_obj, method, OMnull_obj, OM_EVENT_VALUE, 0),
            1);
    }
    // Mode 0 copies, so the by-value vector may die on return. Its length must be the item count
    // times the vector length, or the set is refused.
    void set_floats(int comp, std::vector<float> v) const {
        ASSERT_EQ(c->set(holder, comp, v.data(), DTYPE_FLOAT, std::ssize(v), 0), 1);
    }
    // Returns the values as doubles whatever their type, so one kind of expectation serves float,
    // int and double data. An empty result covers both a component without values and a failed
    // call; tests that must tell them apart check the return code of get_v themselves.
    std::vector<double> read(int comp) const {
        int type = 0;
        void* p = nullptr;
        int64_t n = 0;
        std::vector<double> out;
        if (c->get_v(holder, comp, &type, &p, &n, 0) != 1) return out;
        // The lambda is instantiated with T as the C++ type that belongs to the runtime type code,
        // which makes the cast of p match the stored elements.
        DTYPEdispatch(type, nullptr, [&]<typename T>() {
            for (int64_t i = 0; i < n; ++i)
                out.push_back(static_cast<double>(static_cast<T*>(p)[i]));
        });
        // Drops the reference this read took; without it the block count in TearDown would be off.
        ARRfree(p);
        return out;
    }

    int64_t blocks = 0;
    OMobj_id field{};
    OMobj_id set{};
    OMobj_id holder{};
    const Calls* c = nullptr;
};

TEST_P(FldData, DescriptionsAndTheirAbsence) {
    char buf[64];
    EXPECT_EQ(c->get_label(holder, 0, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "temp");
    // A size of 3 leaves room for two characters and the terminator.
    EXPECT_EQ(c->get_label(holder, 0, buf, 3), 1);
    EXPECT_STREQ(buf, "te") << "truncated to the buffer";
    EXPECT_EQ(c->get_units(holder, 1, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "m/s");
    // A component declared without texts has none.
    ASSERT_EQ(c->set_comp(holder, 1, 3, nullptr, nullptr), 1);
    EXPECT_EQ(c->get_label(holder, 1, buf, sizeof buf), 0);
    EXPECT_EQ(c->get_units(holder, 1, buf, sizeof buf), 0);
    ASSERT_EQ(c->set_label(holder, 1, "speed"), 1);
    EXPECT_EQ(c->get_label(holder, 1, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "speed");

    int id = -5;
    EXPECT_EQ(c->get_id(holder, 0, &id), 0) << "no id";
    ASSERT_EQ(c->set_id(holder, 0, FLD_ID_COLORS), 1);
    EXPECT_EQ(c->get_id(holder, 0, &id), 1);
    EXPECT_EQ(id, FLD_ID_COLORS);

    int type = -1, veclen = 0, n = 0;
    EXPECT_EQ(c->get_type(holder, 0, &type), 1);
    EXPECT_EQ(type, 13) << "values without a type";
    EXPECT_EQ(c->get_veclen(holder, 1, &veclen), 1);
    EXPECT_EQ(veclen, 3);
    EXPECT_EQ(c->get_ncomp(holder, &n), 1);
    EXPECT_EQ(n, 2);
}

TEST_P(FldData, RedeclarationKeepsValuesOfTheSameLength) {
    set_floats(0, {1, 2, 3, 4});
    // The stored range 0 to 9 is wider than the values 1 to 4, so a maximum of 4 further down can
    // only have been worked out from the values.
    double lo = 0, hi = 9;
    ASSERT_EQ(c->set_minmax(holder, 0, reinterpret_cast<char*>(&lo), reinterpret_cast<char*>(&hi),
                            DTYPE_DOUBLE),
              1);
    ASSERT_EQ(c->set_comp(holder, 0, 1, "temp", "C"), 1);
    EXPECT_EQ(read(0), (std::vector<double>{1, 2, 3, 4}));
    // The range comes back in the type of the values, here float, so only the first 4 of the 8
    // bytes are meaningful and they are copied out as a float.
    alignas(8) char got_lo[8], got_hi[8];
    ASSERT_EQ(c->get_minmax(holder, 0, got_lo, got_hi), 1);
    float hi_now = 0;
    std::memcpy(&hi_now, got_hi, sizeof hi_now);
    EXPECT_EQ(hi_now, 4.0f) << "the stored range went with the declaration";

    // Four values fill four items of length 1, but length 2 would need eight, so the old array no
    // longer fits the declaration.
    ASSERT_EQ(c->set_veclen(holder, 0, 2), 1);
    EXPECT_TRUE(read(0).empty()) << "values of another vector length are gone";

    ASSERT_EQ(c->set_ncomp(holder, 0), 1);
    int n = -1, veclen = 0;
    EXPECT_EQ(c->get_ncomp(holder, &n), 1);
    EXPECT_EQ(n, 0);
    // A component that is gone gives a negative result, unlike one that exists but has no values,
    // which gives 0.
    EXPECT_LT(c->get_veclen(holder, 0, &veclen), 0) << "every component removed";
    ASSERT_EQ(c->set_ncomp(holder, 1), 1);
    EXPECT_EQ(c->get_veclen(holder, 0, &veclen), 1);
    EXPECT_EQ(veclen, 1) << "a fresh component";
    EXPECT_TRUE(read(0).empty());
}

TEST_P(FldData, ReadModeGivesTheStoredBlock) {
    int type = -1;
    // Starts as a non-null pointer so that the null found afterwards proves the call cleared it.
    void* p = reinterpret_cast<void*>(1);
    int64_t n = -1;
    EXPECT_EQ(c->get_v(holder, 0, &type, &p, &n, 0), 0) << "no values yet";
    EXPECT_EQ(p, nullptr);

    set_floats(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(c->get_v(holder, 1, &type, &a, &n, 0), 1);
    ASSERT_EQ(c->get_v(holder, 1, &type, &b, &n, 0), 1);
    EXPECT_EQ(a, b) << "no copy";
    EXPECT_EQ(type, DTYPE_FLOAT);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(static_cast<float*>(a)[11], 12.0f);
    // Both reads returned the same address but each took its own reference, so the block needs two
    // releases.
    ARRfree(a);
    ARRfree(b);
}

TEST_P(FldData, WriteModeMakesTheTypeAskedForAndCommitsOnRelease) {
    watch_values(0);
    int type = DTYPE_DOUBLE;
    void* p = nullptr;
    int64_t n = 0;
    // The component has no values yet; write mode creates the array, sized 4 items times vector
    // length 1.
    ASSERT_EQ(c->get_v(holder, 0, &type, &p, &n, 1), 1);
    EXPECT_EQ(type, DTYPE_DOUBLE);
    EXPECT_EQ(n, 4);
    int own = 0;
    // The new type is already visible while the array is still held, before the release.
    ASSERT_EQ(c->get_type(holder, 0, &own), 1);
    EXPECT_EQ(own, DTYPE_DOUBLE);
    auto* d = static_cast<double*>(p);
    for (int i = 0; i < 4; ++i) d[i] = 0.5 * i;
    // Runs whatever the fetch itself has queued, so that the count taken next grows only through
    // the release.
    OMrun_pending_notifies();
    int before = g_runs;
    ARRfree(p);
    OMrun_pending_notifies();
    EXPECT_GT(g_runs, before) << "the method watching the values ran after the release";
    EXPECT_EQ(read(0), (std::vector<double>{0, 0.5, 1, 1.5}));

    // Asking for another type converts what is there, null value included.
    int32_t null = 7;
    // Given as an int while the values are doubles, so it is kept as 7.0 and has to become the int
    // 7 again when the values turn into ints below.
    ASSERT_EQ(c->set_null(holder, 0, reinterpret_cast<char*>(&null), DTYPE_INT), 1);
    type = DTYPE_INT;
    // Write mode keeps existing values and converts them: 0, 0.5, 1, 1.5 become 0, 0, 1, 1.
    ASSERT_EQ(c->get_v(holder, 0, &type, &p, &n, 1), 1);
    EXPECT_EQ(static_cast<int32_t*>(p)[3], 1) << "1.5 kept as an int";
    ARRfree(p);
    int flag = 0;
    // Serves only as 8 bytes of storage. The values are ints by now, so the null value is an int
    // in its first 4 bytes and is copied out as such.
    double nv = 0;
    ASSERT_EQ(c->get_null(holder, 0, &flag, reinterpret_cast<char*>(&nv)), 1);
    int32_t got = 0;
    std::memcpy(&got, &nv, sizeof got);
    EXPECT_EQ(got, 7);
}

TEST_P(FldData, ReadWriteModeChangesTheValuesInPlace) {
    set_floats(0, {1, 2, 3, 4});
    watch_values(0);
    // Clears notifications queued by the set and by adding the watch, so they cannot be mistaken
    // for the effect of the release.
    OMrun_pending_notifies();
    int before = g_runs;
    int type = -77;  // ignored: read-write mode delivers the values' own type
    void* p = nullptr;
    int64_t n = 0;
    ASSERT_EQ(c->get_v(holder, 0, &type, &p, &n, 2), 1);
    EXPECT_EQ(type, DTYPE_FLOAT);
    // Only one element is written; the other three must come through unchanged, which shows that
    // the array was delivered with its contents.
    static_cast<float*>(p)[2] = 30;
    ARRfree(p);
    OMrun_pending_notifies();
    EXPECT_GT(g_runs, before);
    EXPECT_EQ(read(0), (std::vector<double>{1, 2, 30, 4}));
}

TEST_P(FldData, FloatViewOfOtherTypesConvertsBothWays) {
    int32_t ints[4] = {1, 2, 3, 4};
    ASSERT_EQ(c->set(holder, 0, ints, DTYPE_INT, 4, 0), 1);
    float* f = nullptr;
    int64_t n = 0;
    ASSERT_EQ(c->get_n(holder, 0, &f, &n, 0), 1);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(f[3], 4.0f);
    ARRfree(f);

    // The ints arrive as a float array, and its release converts the floats back into the stored
    // int array. 41.9 is cut to 41, not rounded to 42.
    ASSERT_EQ(c->get_n(holder, 0, &f, &n, 2), 1);
    f[0] = 41.9f;
    ARRfree(f);
    int type = 0;
    ASSERT_EQ(c->get_type(holder, 0, &type), 1);
    EXPECT_EQ(type, DTYPE_INT) << "the values keep their type";
    EXPECT_EQ(read(0), (std::vector<double>{41, 2, 3, 4}));

    // On float values the view is the stored block itself (a cell set's data filled in place).
    set_floats(0, {1, 2, 3, 4});
    void* stored = nullptr;
    ASSERT_EQ(c->get_v(holder, 0, &type, &stored, &n, 0), 1);
    // The address is only compared from here on. The component keeps the block alive through its
    // own reference.
    ARRfree(stored);
    ASSERT_EQ(c->get_n(holder, 0, &f, &n, 2), 1);
    EXPECT_EQ(static_cast<void*>(f), stored);
    f[1] = -2;
    ARRfree(f);
    EXPECT_EQ(read(0), (std::vector<double>{1, -2, 3, 4}));
}

TEST_P(FldData, TypedViewIsAConvertedCopy) {
    set_floats(0, {-3.5f, 0.25f, 300, 7});
    void* stored = nullptr;
    int type = 0;
    int64_t n = 0;
    ASSERT_EQ(c->get_v(holder, 0, &type, &stored, &n, 0), 1);
    void* p = nullptr;
    ASSERT_EQ(c->get_typed(holder, 0, DTYPE_BYTE, &p, &n, 0), 1);
    EXPECT_NE(p, stored);
    auto* b = static_cast<uint8_t*>(p);
    // Conversion to bytes clamps at both ends: -3.5 gives 0 and 300 gives 255, while 0.25 loses
    // its fraction.
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{0, 0, 255, 7})) << "saturated";
    ARRfree(p);
    // In the values' own type too: an array the caller may change.
    ASSERT_EQ(c->get_typed(holder, 0, DTYPE_FLOAT, &p, &n, 0), 1);
    EXPECT_NE(p, stored);
    static_cast<float*>(p)[0] = 1000;
    ARRfree(p);
    ARRfree(stored);
    // The 1000 written to the copy did not reach the component, even though the copy had the type
    // of the stored values.
    EXPECT_EQ(read(0)[0], -3.5);
    ERRcapture_start();
    EXPECT_LT(c->get_typed(holder, 0, 9, &p, &n, 0), 0);
    auto reports = ERRcapture_stop();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].text.find("unknown data type"), std::string::npos);
}

TEST_P(FldData, SetModesCopyTakeOverOrShare) {
    struct Case {
        int mode;
        bool stored_is_callers;   // the object holds the caller's block itself
        int64_t refs_while_held;  // references on the caller's block after the set
    };
    // Mode 0 copies, so the caller's block keeps its single reference. Mode 1 takes that reference
    // over, leaving the count at 1 with the object as owner. Mode 2 adds a reference, so the count
    // is 2.
    const Case cases[] = {{0, false, 1}, {1, true, 1}, {2, true, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        auto* block = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, 4, nullptr));
        // The values depend on the mode, for instance 20 to 23 in mode 2, so the last check of a
        // round cannot pass on values left by the round before.
        for (int i = 0; i < 4; ++i) block[i] = 10.0f * k.mode + i;
        ASSERT_EQ(c->set(holder, 0, block, DTYPE_FLOAT, 4, k.mode), 1);
        EXPECT_EQ(ARRget_refcnt(block), k.refs_while_held);
        int type = 0;
        void* p = nullptr;
        int64_t n = 0;
        ASSERT_EQ(c->get_v(holder, 0, &type, &p, &n, 0), 1);
        EXPECT_EQ(p == block, k.stored_is_callers);
        ARRfree(p);
        // In mode 1 the reference now belongs to the component and a release here would take it
        // away. In the other modes the read below also shows that the values outlive the caller's
        // reference.
        if (k.mode != 1) ARRfree(block);  // the caller's own reference
        EXPECT_EQ(read(0)[3], 10.0 * k.mode + 3);
    }
}

TEST_P(FldData, BadValuesAreRefusedWithAReport) {
    kt_test::Capture cap;
    float four[4] = {1, 2, 3, 4};
    // Three values for four items would be cut or padded silently.
    EXPECT_LT(c->set(holder, 0, four, DTYPE_FLOAT, 3, 0), 0);
    auto* taken = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, 5, nullptr));
    // Five values for four items, handed over in mode 1. The refusal still consumes the block, so
    // the test must not release it.
    EXPECT_LT(c->set(holder, 0, taken, DTYPE_FLOAT, 5, 1), 0);  // released by the refusal
    EXPECT_LT(c->set(holder, 0, four, 7, 4, 0), 0);
    EXPECT_LT(c->set(holder, 0, nullptr, DTYPE_FLOAT, 4, 0), 0);
    auto records = cap.records();
    // Four refused calls, one record from each.
    ASSERT_EQ(records.size(), 4u);
    for (const auto& r : records) EXPECT_EQ(r.routine, c->set_routine) << r.text;
    EXPECT_TRUE(read(0).empty());
}

TEST_P(FldData, NullValueIsKeptInTheValuesType) {
    int32_t ints[4] = {1, 2, 3, 4};
    ASSERT_EQ(c->set(holder, 0, ints, DTYPE_INT, 4, 0), 1);
    int flag = -1;
    unsigned char buf[8];
    // A non-zero fill, so that the zeros found afterwards must have been written by the call even
    // though no null value is set.
    std::memset(buf, 0xAB, sizeof buf);
    ASSERT_EQ(c->get_null(holder, 0, &flag, reinterpret_cast<char*>(buf)), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(std::vector<int>(buf, buf + 8), std::vector<int>(8, 0)) << "buffer cleared";

    // Converted when it is stored: the values are ints, so 100.7 is kept as 100.
    double given = 100.7;
    ASSERT_EQ(c->set_null(holder, 0, reinterpret_cast<char*>(&given), DTYPE_DOUBLE), 1);
    ASSERT_EQ(c->get_null(holder, 0, &flag, reinterpret_cast<char*>(buf)), 1);
    EXPECT_EQ(flag, 1);
    int32_t as_int = 0;
    std::memcpy(&as_int, buf, 4);
    EXPECT_EQ(as_int, 100);

    // Converts the values and the null value together. The result is 100.0 and not 100.7, because
    // the fraction was lost when the value was first stored as an int.
    ASSERT_EQ(c->set_type(holder, 0, DTYPE_DOUBLE), 1);
    ASSERT_EQ(c->get_null(holder, 0, &flag, reinterpret_cast<char*>(buf)), 1);
    double as_double = 0;
    std::memcpy(&as_double, buf, 8);
    EXPECT_EQ(as_double, 100.0) << "the null value follows the values' type";
    EXPECT_EQ(read(0), (std::vector<double>{1, 2, 3, 4}));

    // Clears only the flag; the numbers themselves are not touched by this call.
    ASSERT_EQ(c->set_null_flag(holder, 0, 0), 1);
    ASSERT_EQ(c->get_null(holder, 0, &flag, reinterpret_cast<char*>(buf)), 1);
    EXPECT_EQ(flag, 0);
}

TEST_P(FldData, MissingComponentsFailCleanly) {
    struct Case {
        const char* what;
        // The loop supplies the object and the component index, while the other arguments are
        // captured by reference from the locals of the test.
        std::function<int(OMobj_id, int)> call;
        bool reports;
    };
    char buf[16];
    int i = 0;
    void* p = nullptr;
    int64_t n = 0;
    float f4[4] = {};
    const Case cases[] = {
        {"veclen", [&](OMobj_id o, int k) { return c->get_veclen(o, k, &i); }, false},
        {"label", [&](OMobj_id o, int k) { return c->get_label(o, k, buf, 16); }, false},
        {"id", [&](OMobj_id o, int k) { return c->get_id(o, k, &i); }, false},
        {"type", [&](OMobj_id o, int k) { return c->get_type(o, k, &i); }, false},
        {"read", [&](OMobj_id o, int k) { return c->get_v(o, k, &i, &p, &n, 0); }, false},
        {"null", [&](OMobj_id o, int k) { return c->get_null(o, k, &i, buf); }, false},
        {"write", [&](OMobj_id o, int k) { return c->get_v(o, k, &i, &p, &n, 1); }, true},
        {"set comp", [&](OMobj_id o, int k) { return c->set_comp(o, k, 1, "a", "b"); }, true},
        {"set", [&](OMobj_id o, int k) { return c->set(o, k, f4, DTYPE_FLOAT, 4, 0); }, true},
        {"set id", [&](OMobj_id o, int k) { return c->set_id(o, k, 1); }, true},
        {"set null flag", [&](OMobj_id o, int k) { return c->set_null_flag(o, k, 1); }, true},
    };
    for (const Case& k : cases) {
        // Two components exist, so index 2 is one past the end and -1 lies before the start. The
        // null object gets the valid index 0, which leaves the object as the only reason to fail.
        for (auto [obj, comp] :
             {std::pair{holder, 2}, std::pair{holder, -1}, std::pair{OMnull_obj, 0}}) {
            SCOPED_TRACE(std::string(k.what) + " comp " + std::to_string(comp));
            kt_test::Capture cap;
            p = nullptr;
            EXPECT_LT(k.call(obj, comp), 0);
            EXPECT_EQ(p, nullptr);
            // Queries and plain reads fail without a report, so a caller may probe for a
            // component. Calls that would change something report exactly once.
            EXPECT_EQ(cap.count(), k.reports ? 1u : 0u) << cap.text();
        }
    }
}

// The parameters are the addresses of the tables, which SetUp relies on when it compares with
// kNode. A resulting name is NodeAndCell/FldData.SetModesCopyTakeOverOrShare/cell.
INSTANTIATE_TEST_SUITE_P(NodeAndCell, FldData, ::testing::Values(&kNode, &kCell),
                         [](const auto& info) { return std::string(info.param->kind); });

// ---- named values and arrays of working records ----

class FldRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        blocks = ARRtest_live_blocks();
        // The members cover different situations: nnodes is 2 to the 33rd and does not fit 32
        // bits, plane_norm has a fixed length, comps and coord take their length from their
        // values, and min_node has no values at all.
        ASSERT_EQ(OMparse_buffer(OMinst_obj, R"(
            group rec {
               group nparam { long nnodes = 8589934592; };
               int in_out = 1;
               int comps[] = {2, 0, 1};
               float plane_norm[3] = {0, 0, 1};
               float coord[] = {1, 2, 3, 4};
               long min_node[];
            };
        )",
                                 0),
                  1);
        rec = OMfind_str_subobj(OMinst_obj, "rec", 1);
    }
    void TearDown() override {
        OMtest_reset();
        EXPECT_EQ(ARRtest_live_blocks(), blocks);
    }
    int64_t blocks = 0;
    OMobj_id rec{};
};

TEST_F(FldRecords, ValuesByName) {
    int64_t big = 0;
    EXPECT_EQ(FLDget_long(OMfind_str_subobj(rec, "nparam", 1), "nnodes", &big), 1);
    EXPECT_EQ(big, 8589934592LL);
    // The long setter also serves an int member. The value changes from 1 to 0, and v starts at
    // -1, so neither an ignored set nor an ignored read can pass.
    ASSERT_EQ(FLDset_long(rec, "in_out", 0), 1);
    int v = -1;
    EXPECT_EQ(FLDget_int(rec, "in_out", &v), 1);
    EXPECT_EQ(v, 0);
    EXPECT_LT(FLDget_int(rec, "absent", &v), 0);
    EXPECT_LT(FLDget_int(OMnull_obj, "in_out", &v), 0);
    // Starts after the failing getters, so the one report counted belongs to the setter.
    kt_test::Capture cap;
    EXPECT_LT(FLDset_long(rec, "absent", 1), 0);
    EXPECT_EQ(cap.count(), 1u);
}

TEST_F(FldRecords, ArraysInEveryMode) {
    int* comps = nullptr;
    int64_t n = 0;
    ASSERT_EQ(FLDget_array_int(rec, "comps", &comps, &n, 0), 1);
    EXPECT_EQ(std::vector<int>(comps, comps + n), (std::vector<int>{2, 0, 1}));
    ARRfree(comps);

    // An int array read as floats is a converted view; written, it goes back as ints.
    float* f = nullptr;
    ASSERT_EQ(FLDget_array_float(rec, "comps", &f, &n, 2), 1);
    f[0] = 5.0f;
    ARRfree(f);
    ASSERT_EQ(FLDget_array_int(rec, "comps", &comps, &n, 0), 1);
    EXPECT_EQ(comps[0], 5);
    ARRfree(comps);

    // The fixed length gives an array of 3 in write mode. Element 1 is not written here and is
    // expected to read as 0, its declared value.
    ASSERT_EQ(FLDget_array_float(rec, "plane_norm", &f, &n, 1), 1);
    EXPECT_EQ(n, 3);
    f[0] = 1;
    f[2] = 0;
    ARRfree(f);
    ASSERT_EQ(FLDget_array_float(rec, "plane_norm", &f, &n, 0), 1);
    EXPECT_EQ(std::vector<float>(f, f + 3), (std::vector<float>{1, 0, 0}));
    ARRfree(f);
    EXPECT_LT(FLDget_array_float(rec, "absent", &f, &n, 0), 0);
}

TEST_F(FldRecords, SettingAndDeclaringArrays) {
    // (size, array) here, (array, size) for longs: each call keeps its own order.
    ASSERT_EQ(FLDset_array_float(rec, "coord", 0, nullptr, 1), 1);
    float* f = nullptr;
    int64_t n = -1;
    // An emptied array still exists as a member, so the read gives 0 where an absent one gives a
    // negative result.
    EXPECT_EQ(FLDget_array_float(rec, "coord", &f, &n, 0), 0) << "emptied";

    auto* lo = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 3, nullptr));
    lo[2] = 1LL << 40;
    // Mode 1 hands the block over, so lo is never released here. The read below takes a reference
    // of its own, and that is the one ARRfree(p) returns.
    ASSERT_EQ(FLDset_array_long(rec, "min_node", lo, 3, 1), 1);
    void* p = nullptr;
    int type = 13;
    ASSERT_EQ(OMget_array_sz_v(OMfind_str_subobj(rec, "min_node", 1), &type, &p, &n, 0), 1);
    EXPECT_EQ(p, lo) << "taken over";
    EXPECT_EQ(static_cast<int64_t*>(p)[2], 1LL << 40);
    ARRfree(p);

    // The record declares no member of this name, so the call creates it.
    ASSERT_EQ(FLDadd_float_array(rec, "out_atom_data", 2), 1);
    ASSERT_EQ(FLDget_array_float(rec, "out_atom_data", &f, &n, 1), 1);
    EXPECT_EQ(n, 2);
    f[0] = 1.5f;
    f[1] = 2.5f;
    ARRfree(f);
    ASSERT_EQ(FLDadd_float_array(rec, "out_atom_data", 3), 1) << "resized";
    ASSERT_EQ(FLDget_array_float(rec, "out_atom_data", &f, &n, 0), 1);
    // Growing from 2 to 3 keeps the first two values and fills the new element with 0.
    EXPECT_EQ(std::vector<float>(f, f + n), (std::vector<float>{1.5f, 2.5f, 0}));
    ARRfree(f);

    kt_test::Capture cap;
    // A block handed over is released, not leaked, wherever it cannot go: no such sub-object,
    // or one that holds no values (TearDown counts the blocks).
    for (const char* where : {"absent", "nparam"}) {
        SCOPED_TRACE(where);
        auto* orphan = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, 2, nullptr));
        EXPECT_LT(FLDset_array_float(rec, where, 2, orphan, 1), 0);
    }
    EXPECT_LT(FLDadd_float_array(rec, "bad", -1), 0);
    // One report for each of the two refused blocks and one for the negative size.
    EXPECT_EQ(cap.count(), 3u);
}

}  // namespace
