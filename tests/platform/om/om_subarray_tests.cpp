// Parts of arrays: out of a stored array, refused when they lie outside it, and through the
// part slots of a type that reads parts itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "platform/om/om_expr.h"

namespace {

// The tests ask for boxes of arrays whose elements equal their own index, so each expected value
// is simply the flat position of the element and a wrong stride shows at once. A request gives the
// shape to read the array by, with lower bounds included and upper bounds excluded, and the part
// is written packed into the caller's buffer. Stored arrays are covered first, then refused
// requests, then a type that computes its data through slot functions. As blocks are counted
// before and after, a temporary whole array that is not released fails the test.
class OmParts : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        blocks_before = ARRtest_live_blocks();
    }
    void TearDown() override {
        OMtest_reset();
        EXPECT_EQ(ARRtest_live_blocks(), blocks_before) << "every array is released";
    }
    // An int array of n elements 0, 1, 2, ...
    static OMobj_id counting(const char* name, int n) {
        OMobj_id id = OMnull_obj;
        OMdecl d;
        d.has_dims = true;
        d.dims.push_back(nullptr);
        EXPECT_EQ(OMdeclare_obj(OMinst_obj, "int", OMstr_to_name(name), d, &id), 1);
        std::vector<int> v(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
        // The source vector dies when this function returns, so the object must have its own
        // values by then.
        EXPECT_EQ(OMset_array(id, DTYPE_INT, v.data(), n, 0), 1);
        return id;
    }
    int64_t blocks_before = 0;
};

TEST_F(OmParts, PartsOfAStoredArrayInEveryType) {
    // 4 x 3 x 2 elements, fastest first.
    const OMobj_id a = counting("a", 24);
    // With the first dimension fastest, element (i, j, k) sits at i + 4 * (j + 3 * k). The column
    // i = 2, k = 1 therefore gives 14, 18 and 22 for j = 0, 1, 2.
    const int64_t dims[] = {4, 3, 2};
    struct Case {
        const char* what;
        int64_t lo[3], up[3];
        std::vector<double> want;
    } cases[] = {
        {"whole rows", {0, 1, 0}, {4, 3, 1}, {4, 5, 6, 7, 8, 9, 10, 11}},
        {"a column", {2, 0, 1}, {3, 3, 2}, {14, 18, 22}},
        {"a box", {1, 1, 0}, {3, 3, 2}, {5, 6, 9, 10, 17, 18, 21, 22}},
        {"one element", {3, 2, 1}, {4, 3, 2}, {23}},
        {"the whole", {0, 0, 0}, {4, 3, 2}, {}},
    };
    // The case for the whole array is filled in here by its position in the table, so it has to
    // stay at index 4.
    cases[4].want.resize(24);
    for (int i = 0; i < 24; ++i) cases[4].want[static_cast<size_t>(i)] = i;
    using Part = int (*)(OMobj_id, int, const int64_t*, const int64_t*, const int64_t*, void*);
    const struct {
        int type;
        Part part;
    } kTypes[] = {{DTYPE_BYTE, OMget_sub_barray},  {DTYPE_SHORT, OMget_sub_sarray},
                  {DTYPE_INT, OMget_sub_iarray},   {DTYPE_LONG, OMget_sub_larray},
                  {DTYPE_DOUBLE, OMget_sub_rarray}, {DTYPE_FLOAT, OMget_sub_farray}};
    for (const auto& t : kTypes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", type " << t.type);
            // Room for all 24 elements at 8 bytes, the widest type asked for, and aligned for it
            // as well.
            alignas(8) unsigned char out[24 * 8] = {};
            ASSERT_EQ(t.part(a, 3, dims, c.lo, c.up, out), 1);
            std::vector<double> got(c.want.size());
            // Every result is converted back to double so that one expected list serves all six
            // types; values up to 23 fit even a byte.
            DTYPEcvt_copy_array(got.data(), DTYPE_DOUBLE, out, t.type,
                                static_cast<int64_t>(got.size()));
            EXPECT_EQ(got, c.want);
        }
    }
    // Beyond three dimensions the blocks follow one another: 2 x 2 x 2 x 3, the last three
    // dimensions cut.
    const int64_t d4[] = {2, 2, 2, 3}, lo4[] = {0, 1, 0, 1}, up4[] = {2, 2, 1, 3};
    int out4[4] = {};
    // Positions are i + 2j + 4k + 8l. With j = 1 and k = 0 fixed, l = 1 gives 10 and 11, and l = 2
    // gives 18 and 19.
    ASSERT_EQ(OMget_sub_array(a, DTYPE_INT, 4, d4, lo4, up4, out4), 1);
    EXPECT_EQ(std::vector<int>(out4, out4 + 4), (std::vector<int>{10, 11, 18, 19}));
}

TEST_F(OmParts, RequestsOutsideTheArrayAreRefusedWithOneReport) {
    const OMobj_id a = counting("cube", 6);
    OMobj_id unset = OMnull_obj;
    OMdecl d;
    d.has_dims = true;
    d.dims.push_back(nullptr);
    ASSERT_EQ(OMdeclare_obj(OMinst_obj, "int", OMstr_to_name("unset"), d, &unset), 1);
    int out[64] = {};
    struct Case {
        const char* what;
        int ndim;
        int64_t dims[2], lo[2], up[2];
        int reports;
    } cases[] = {
        {"upper beyond the dimension", 2, {3, 2}, {0, 0}, {4, 2}, 1},
        {"an empty range", 1, {6, 0}, {2, 0}, {2, 0}, 1},
        {"a negative lower bound", 1, {6, 0}, {-1, 0}, {2, 0}, 1},
        {"more elements than the array holds", 2, {4, 2}, {0, 0}, {1, 1}, 1},
        {"no dimensions", 0, {6, 0}, {0, 0}, {1, 0}, 1},
    };
    // The array holds 6 elements. A 4 x 2 shape claims 8 and is refused even though the single
    // element asked for exists; a 3 x 2 shape fits, but its upper bound 4 lies beyond 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ERRcapture_start();
        EXPECT_EQ(OMget_sub_iarray(a, c.ndim, c.dims, c.lo, c.up, out), OM_ERR_RANGE);
        const std::vector<ErrRecord> got = ERRcapture_stop();
        // An ASSERT, because the next line reads got[0], which does not exist if nothing was
        // reported.
        ASSERT_EQ(static_cast<int>(got.size()), c.reports);
        EXPECT_NE(got[0].text.find("cube"), std::string::npos) << "names the object";
    }
    const int64_t d1[] = {6}, lo[] = {0}, up[] = {2};
    ERRcapture_start();
    // Unset is not an error: the answer is 0, while a bad type or a null object gives a negative
    // code.
    EXPECT_EQ(OMget_sub_iarray(unset, 1, d1, lo, up, out), 0) << "an unset array gives no part";
    EXPECT_EQ(OMget_sub_array(a, 99, 1, d1, lo, up, out), OM_ERR_TYPE);
    EXPECT_LT(OMget_sub_iarray(OMnull_obj, 1, d1, lo, up, out), 0);
    ERRcapture_stop();
}

// A type that computes its array: the whole array 0 .. 23 from slot 28, ints from slot 31
// plus 1000, so that the answer shows which way it came.
int g_whole_calls = 0, g_int_part_calls = 0;

int whole_array(OMobj_id, int* type, void** array, int* ndim, int64_t* dims, int) {
    ++g_whole_calls;
    // The type is both request and answer: a value outside the known types means the caller has no
    // preference and gets ints, and the type really used is written back.
    const int want = (*type < 0 || *type >= DTYPE_NTYPES) ? DTYPE_INT : *type;
    // The new block is handed to the caller together with its reference, so releasing it is up to
    // the code that called the slot.
    void* out = ARRalloc(nullptr, want, 24, nullptr);
    std::vector<int> v(24);
    for (int i = 0; i < 24; ++i) v[static_cast<size_t>(i)] = i;
    DTYPEcvt_copy_array(out, want, v.data(), DTYPE_INT, 24);
    *type = want;
    *array = out;
    *ndim = 1;
    // The data is reported as one dimension of 24, although the test asks for it as 4 x 6; the
    // shape of the part comes from the request.
    dims[0] = 24;
    return 1;
}

int int_part(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
             const int64_t* upper, void* dst) {
    ++g_int_part_calls;
    // Asking its own object again reaches the whole array, not this slot once more.
    const int r = OMget_sub_iarray(obj, ndim, dims, lower, upper, dst);
    // Anything but success is passed on before dst is touched, since it then holds no values to
    // mark.
    if (r != 1) return r;
    // The part is packed, so its length is the product of the extents: (3 - 1) * (4 - 2) = 4 in
    // the test below.
    int64_t n = 1;
    for (int k = 0; k < ndim; ++k) n *= upper[k] - lower[k];
    for (int64_t i = 0; i < n; ++i) static_cast<int*>(dst)[i] += 1000;
    return 1;
}

TEST_F(OmParts, ATypeThatReadsPartsAnswersThroughItsSlot) {
    const OMtype_id t = OMcreate_type("Tcounting", OM_type_val_func, 0);
    ASSERT_GT(t, 0);
    ASSERT_EQ(OMset_method(OM_SLOT_GET_ARRAY, t, OMgeneric(&whole_array)), 1);
    ASSERT_EQ(OMset_method(OM_SLOT_GET_SUB_IARRAY, t, OMgeneric(&int_part)), 1);
    OMobj_id c = OMnull_obj;
    ASSERT_EQ(OMcreate_obj(OMstr_to_name("c"), t, OMinst_obj, OMnull_obj, OMlocal_proc_id, &c), 1);
    // The counters are globals, so they start from zero here, after the setup calls.
    g_whole_calls = g_int_part_calls = 0;
    const int64_t dims[] = {4, 6}, lo[] = {1, 2}, up[] = {3, 4};
    int ints[4] = {};
    ASSERT_EQ(OMget_sub_iarray(c, 2, dims, lo, up, ints), 1);
    // In a 4 x 6 shape the box covers 1 + 4 * 2 = 9, then 10, 13 and 14; the added 1000 proves
    // that the int slot answered.
    EXPECT_EQ(std::vector<int>(ints, ints + 4), (std::vector<int>{1009, 1010, 1013, 1014}));
    EXPECT_EQ(g_int_part_calls, 1);
    EXPECT_EQ(g_whole_calls, 1) << "the slot's own request went to the whole array";
    // Floats have no slot of this type: the part comes out of the whole array.
    float floats[4] = {};
    ASSERT_EQ(OMget_sub_farray(c, 2, dims, lo, up, floats), 1);
    // The same four elements without the 1000, so int_part was not used as a detour, and the whole
    // array was computed a second time.
    EXPECT_EQ(std::vector<float>(floats, floats + 4), (std::vector<float>{9, 10, 13, 14}));
    EXPECT_EQ(g_int_part_calls, 1);
    EXPECT_EQ(g_whole_calls, 2);
}

}  // namespace
