// Objects whose type computes their value in its slots are read through them wherever their
// value is wanted: by a connection and by "$int", as a scalar or, declared as an array, whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"

namespace {

// Counts the calls of computed_real, to tell a value read through the slot from one found
// elsewhere.
int g_calls = 0;

int computed_real(OMobj_id, double* v) {
    ++g_calls;
    *v = 2.5;
    return 1;
}

// The slot allocates the array with ARRalloc and hands it over through the pointer; the test
// releases the array it reads with ARRfree.
int computed_array(OMobj_id, int* type, void** array, int* ndim, int64_t* dims, int) {
    auto* v = static_cast<int*>(ARRalloc(nullptr, DTYPE_INT, 3, nullptr));
    v[0] = 4;
    v[1] = 5;
    v[2] = 6;
    *type = DTYPE_INT;
    *array = v;
    *ndim = 1;
    dims[0] = 3;
    return 1;
}

// Returns 0 and leaves the output alone: there is no value yet, and a connection to such an object
// reads as 0 too.
int nothing_yet(OMobj_id, double*) {
    return 0;
}

TEST(RoutedEval, ConnectionsAndPrintsReadTheSlots) {
    OMtest_reset();
    const OMtype_id t = OMcreate_type("computed_val", OM_type_val_func, 0);
    ASSERT_GT(t, 0);
    // One type has both slots, so "one" is read as a scalar and "many[]" as a whole array of the
    // same type.
    OMset_method(OM_SLOT_GET_REAL, t, OMgeneric(&computed_real));
    OMset_method(OM_SLOT_GET_ARRAY, t, OMgeneric(&computed_array));
    const OMtype_id u = OMcreate_type("pending_val", OM_type_val_func, 0);
    OMset_method(OM_SLOT_GET_REAL, u, OMgeneric(&nothing_yet));
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "computed_val one { int knob = 1; }; computed_val many[];"
                             " pending_val later; double x => one; int a[] => many;"
                             " double y => later;",
                             0),
              1);
    // x must give the slot's 2.5, although "one" also has a member, knob, holding 1.
    double x = 0;
    ASSERT_EQ(OMget_real_val(OMfind_str_subobj(OMinst_obj, "x", 0), &x), 1);
    EXPECT_EQ(x, 2.5);
    // Asks that the slot was reached, not how often, so the number of reads may change.
    EXPECT_GT(g_calls, 0);
    int type = DTYPE_INT, n = 0;
    int* a = nullptr;
    ASSERT_EQ(OMget_array_sz(OMfind_str_subobj(OMinst_obj, "a", 0), &type, &a, &n, OM_GET_ARRAY_RD), 1);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(a[2], 6);
    ARRfree(a);
    double y = 0;
    EXPECT_EQ(OMget_real_val(OMfind_str_subobj(OMinst_obj, "y", 0), &y), 0) << "nothing yet";
    {
        // The printed output arrives as captured records. They are joined before the comparison,
        // so it does not matter how the text is split among them.
        kt_test::Capture cap;
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "$int one\n$int many\n", 0), 1);
        std::string printed;
        for (const ErrRecord& r : cap.records()) printed += r.text;
        EXPECT_EQ(printed, "2.5\n{4,5,6}\n");
    }
    OMtest_reset();
}

}  // namespace
