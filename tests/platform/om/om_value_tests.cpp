// Values, arrays, references, connections and sequence numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/om/om_expr.h"

namespace {

// "a.b", "<-.<-.x", ".x": a path expression (no indexes).
OMexpr_ptr P(const std::string& text) {
    // Splits the text at its dots into steps. A leading dot is not a step: it is remembered in a
    // flag and skipped. "<-.<-.x" gives Up, Up, Name x, while ".x" gives the single step Name x
    // with the flag set.
    std::vector<OMpath_step> steps;
    bool dot = !text.empty() && text[0] == '.';
    size_t pos = dot ? 1 : 0;
    // The comparison is <= so that a position just past the last dot still yields a final, empty
    // part. The loop normally ends at the break, when no further dot is found.
    while (pos <= text.size()) {
        size_t end = text.find('.', pos);
        std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (part == "<-")
            steps.push_back({OMpath_step::Up, OMnull_name, nullptr});
        else
            steps.push_back({OMpath_step::Name, OMstr_to_name(part.c_str()), nullptr});
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return OMexpr_path(steps, dot);
}

OMexpr_ptr N(int64_t v) {
    return OMexpr_number(v);
}

OMexpr_ptr B(const char* op, OMexpr_ptr a, OMexpr_ptr b) {
    return OMexpr_binary(op, std::move(a), std::move(b));
}

// Fixture for the value tests. Besides emptying the object tree, it compares the number of live
// array blocks before and after each test, so a pointer from OMret_array_ptr or OMget_array_sz
// that is not given back with ARRfree fails the test even if all its values were right.
class OmValues : public ::testing::Test {
protected:
    // The reset comes first so that arrays still held by an earlier tree are gone before the
    // blocks are counted.
    void SetUp() override {
        OMtest_reset();
        blocks_before = ARRtest_live_blocks();
    }
    // Objects own arrays too, so the tree must be emptied before the count is compared; the other
    // way round, each array still stored in an object would look like a leak.
    void TearDown() override {
        OMtest_reset();
        EXPECT_EQ(ARRtest_live_blocks(), blocks_before) << "every array is released";
    }
    static OMobj_id make(OMobj_id parent, const char* type, const char* name,
                         const OMdecl& d = OMdecl()) {
        OMobj_id id = OMnull_obj;
        EXPECT_EQ(OMdeclare_obj(parent, type, OMstr_to_name(name), d, &id), 1) << name;
        return id;
    }
    // Builds a declaration with the given dimensions. A null expression stands for an open
    // dimension, "[]", whose size comes from the data put in; otherwise the expression decides the
    // size.
    static OMdecl dims(std::vector<OMexpr_ptr> d) {
        OMdecl decl;
        decl.has_dims = true;
        decl.dims = std::move(d);
        return decl;
    }
    // Reads a value that must exist. If the read fails, the odd starting number comes back, so the
    // caller's comparison fails as well instead of passing by chance.
    static int geti(OMobj_id id) {
        int v = -12345;
        EXPECT_EQ(OMget_int_val(id, &v), 1);
        return v;
    }
    static std::string gets(OMobj_id id) {
        char* t = nullptr;
        if (OMget_str_val(id, &t, 0) != 1)
            return "<none>";
        std::string s = t;
        std::free(t);
        return s;
    }
    int64_t blocks_before = 0;
};

TEST_F(OmValues, ScalarsUnsetAndConversions) {
    OMobj_id g = make(OMinst_obj, "group", "g");
    OMobj_id i = make(g, "int", "i");
    OMobj_id r = make(g, "double", "r");
    OMobj_id l = make(g, "long", "l");
    OMobj_id s = make(g, "string", "s");
    OMobj_id p = make(g, "prim", "p");

    int iv = 99;
    // Three outcomes are kept apart: 1 for a value, 0 for an object that could hold one but has
    // none yet, and a negative number for an object that cannot hold one, such as a group.
    EXPECT_EQ(OMget_int_val(i, &iv), 0) << "unset is not an error";
    EXPECT_EQ(iv, 99) << "a failed get leaves the output alone";
    EXPECT_LT(OMget_int_val(g, &iv), 0) << "a group has no value";

    // The conversion happens on writing. The int object keeps -2 and the fraction is lost, whereas
    // the double below keeps 1e300 and is only limited when it is read as an int.
    ASSERT_EQ(OMset_real_val(i, -2.9), 1);
    EXPECT_EQ(geti(i), -2) << "stored as int, truncated toward zero";
    ASSERT_EQ(OMset_real_val(r, 1e300), 1);
    EXPECT_EQ(geti(r), INT32_MAX) << "int reads saturate";
    ASSERT_EQ(OMset_int_val(l, 7), 1);
    int64_t lv = 0;
    ASSERT_EQ(OMget_long_val(l, &lv), 1);
    EXPECT_EQ(lv, 7);
    // Two to the power 40 does not fit in 32 bits, so this shows that a long is not narrowed on
    // the way in or out.
    ASSERT_EQ(OMset_long_val(l, int64_t(1) << 40), 1);
    ASSERT_EQ(OMget_long_val(l, &lv), 1);
    EXPECT_EQ(lv, int64_t(1) << 40);

    // Text forms both ways.
    ASSERT_EQ(OMset_str_val(i, "42"), 1);
    EXPECT_EQ(geti(i), 42);
    EXPECT_EQ(gets(i), "42");
    ERRcapture_start();
    // Text that is not a number is refused with one reported error, and the 42 stored before must
    // still be there.
    EXPECT_LT(OMset_str_val(i, "forty"), 0);
    EXPECT_EQ(ERRcapture_stop().size(), 1u);
    EXPECT_EQ(geti(i), 42) << "a refused text changes nothing";
    ASSERT_EQ(OMset_str_val(s, "a \"quoted\" text"), 1);
    EXPECT_EQ(gets(s), "a \"quoted\" text");
    char small[5];
    char* sp = small;
    // Here sp already points at a buffer and the size is not zero, so the text goes into that
    // buffer and nothing has to be freed. Five bytes hold four characters and the terminator.
    ASSERT_EQ(OMget_str_val(s, &sp, sizeof small), 1);
    EXPECT_STREQ(small, "a \"q") << "size n copies n-1 characters";

    // "prim" takes the type of what it gets.
    int type = -1;
    ASSERT_EQ(OMget_data_type(p, &type), 1);
    EXPECT_EQ(type, OM_TYPE_UNSET);
    ASSERT_EQ(OMset_real_val(p, 2.5), 1);
    ASSERT_EQ(OMget_data_type(p, &type), 1);
    EXPECT_EQ(type, DTYPE_DOUBLE);
    // The type of a "prim" is not fixed by the first value: it was a double a moment ago and
    // becomes a string now.
    ASSERT_EQ(OMset_str_val(p, "txt"), 1);
    ASSERT_EQ(OMget_data_type(p, &type), 1);
    EXPECT_EQ(type, OM_TYPE_STRING);
    EXPECT_LT(OMget_data_type(g, &type), 0);

    // Unset through the null object.
    ASSERT_EQ(OMset_obj_val(i, OMnull_obj, 0), 1);
    EXPECT_EQ(OMget_int_val(i, &iv), 0);
    EXPECT_EQ(OMvalid_obj(i, OMnull_obj, 0), 0);
    EXPECT_EQ(OMvalid_obj(s, OMnull_obj, 0), 1);

    // By-name forms.
    ASSERT_EQ(OMset_name_int_val(g, OMstr_to_name("i"), 5), 1);
    ASSERT_EQ(OMget_name_int_val(g, OMstr_to_name("i"), &iv), 1);
    EXPECT_EQ(iv, 5);
    // A name that does not exist is an error, unlike an existing sub-object that is merely unset.
    EXPECT_LT(OMget_name_int_val(g, OMstr_to_name("nope"), &iv), 0);
}

TEST_F(OmValues, PointersAndFunctions) {
    OMobj_id g = make(OMinst_obj, "group", "g");
    OMobj_id p = make(g, "ptr", "local_ptr");
    int target = 3;
    ASSERT_EQ(OMset_ptr_val(p, &target, 0), 1);
    void* got = nullptr;
    ASSERT_EQ(OMget_ptr_val(p, &got, 0), 1);
    EXPECT_EQ(got, &target);
    OMobj_id i = make(g, "int", "i");
    // Only an object of a pointer type takes an address; an int refuses it instead of storing it
    // as a number.
    EXPECT_LT(OMset_ptr_val(i, &target, 0), 0);

    static int calls = 0;
    // The plus sign turns the lambda into a plain function pointer. That works only without
    // captures, which is why calls is static.
    auto fn = +[](int x) { calls += x; return 1; };
    // The table of named functions lies outside the object tree and OMtest_reset is not relied on
    // to empty it, so the test clears it at both ends.
    OMclear_named_funcs();
    ASSERT_EQ(OMadd_named_func(fn, "test_fn"), 1);
    OMobj_id f = make(g, "func", "upd_func");
    OMgeneric_func out = nullptr;
    EXPECT_EQ(OMget_func_val(f, &out), 0);
    // The object stores the function's name, not its address. OMget_func_val looks the name up
    // when asked, so an unknown name can be assigned without an error and only the lookup gives 0.
    ASSERT_EQ(OMassign_expr(f, OMexpr_string("test_fn"), false), 1);
    ASSERT_EQ(OMget_func_val(f, &out), 1);
    // The pointer comes back under a generic type and must be cast to the function's real
    // signature before the call. The argument 2 then shows up in calls.
    reinterpret_cast<int (*)(int)>(out)(2);
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(OMassign_expr(f, OMexpr_string("not_registered"), false), 1);
    EXPECT_EQ(OMget_func_val(f, &out), 0) << "a missing function is no crash";
    OMclear_named_funcs();
}

TEST_F(OmValues, ArraysAreHandedOutWithoutACopy) {
    OMobj_id g = make(OMinst_obj, "group", "g");
    OMobj_id a = make(g, "float", "values", dims({nullptr}));
    float in[] = {1, 2, 3, 4};
    // In copy mode the object makes its own copy, so the array on the stack stays the caller's.
    ASSERT_EQ(OMset_array(a, DTYPE_FLOAT, in, 4, OM_SET_ARRAY_COPY), 1);
    int size = 0, type = -1;
    auto* p1 = static_cast<float*>(OMret_array_ptr(a, OM_GET_ARRAY_RD, &size, &type));
    auto* p2 = static_cast<float*>(OMret_array_ptr(a, OM_GET_ARRAY_RD, &size, &type));
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1, p2) << "read mode gives the storage itself";
    EXPECT_EQ(size, 4);
    EXPECT_EQ(type, DTYPE_FLOAT);
    EXPECT_FLOAT_EQ(p1[2], 3);
    // Both reads returned the same address, but each took its own reference and each must be
    // released.
    ARRfree(p1);
    ARRfree(p2);

    // A converted view is a copy in the asked type.
    int want = DTYPE_INT;
    // want is read and written by the call: it asks for a type and reports the type delivered. The
    // 4.0f at index 3 arrives as the int 4.
    int* ip = nullptr;
    int count = 0;
    ASSERT_EQ(OMget_array_sz(a, &want, &ip, &count, OM_GET_ARRAY_RD), 1);
    EXPECT_EQ(want, DTYPE_INT);
    EXPECT_EQ(ip[3], 4);
    ARRfree(ip);

    // Read-write: changes are committed at release, with a new sequence number.
    int seq = OMget_obj_seq(a, OMnull_obj, 2);
    auto* w = static_cast<float*>(OMret_array_ptr(a, OM_GET_ARRAY_RW, &size, &type));
    ASSERT_NE(w, nullptr);
    w[0] = 10;
    // Writing through the pointer is not noticed by the object. The number stays the same until
    // ARRfree commits the change, so code that watches sequence numbers sees a write only after
    // the release.
    EXPECT_EQ(OMget_obj_seq(a, OMnull_obj, 2), seq);
    ARRfree(w);
    EXPECT_GT(OMget_obj_seq(a, OMnull_obj, 2), seq);
    auto* r = static_cast<float*>(OMret_array_ptr(a, OM_GET_ARRAY_RD, &size, &type));
    EXPECT_FLOAT_EQ(r[0], 10);

    // A writer never changes what a reader holds.
    auto* w2 = static_cast<float*>(OMret_array_ptr(a, OM_GET_ARRAY_WR, &size, &type));
    ASSERT_NE(w2, nullptr);
    // r is still held at this point, so the writer must be given a different block. Releasing r
    // before this line would remove the very situation being tested.
    EXPECT_NE(w2, r);
    w2[0] = 20;
    ARRfree(w2);
    EXPECT_FLOAT_EQ(r[0], 10);
    ARRfree(r);

    // Write mode in another type converts back at release.
    int dtype = DTYPE_DOUBLE;
    double* dp = nullptr;
    // The caller works on doubles while the object stores floats. The release turns the block back
    // into floats, so 7.5 must be readable as 7.5f afterwards.
    ASSERT_EQ(OMget_array_sz(a, &dtype, &dp, &count, OM_GET_ARRAY_WR), 1);
    dp[1] = 7.5;
    ARRfree(dp);
    float* fp = nullptr;
    int own = 13;
    ASSERT_EQ(OMget_array_sz(a, &own, &fp, &count, OM_GET_ARRAY_RD), 1);
    EXPECT_FLOAT_EQ(fp[1], 7.5f);
    ARRfree(fp);

    // Empty or unset arrays are "no array".
    OMobj_id e = make(g, "int", "empty", dims({nullptr}));
    // Null means there is nothing to release, both for an array that was never set and for one set
    // to zero elements.
    EXPECT_EQ(OMret_array_ptr(e, OM_GET_ARRAY_RD, &size, &type), nullptr);
    ASSERT_EQ(OMset_array(e, DTYPE_INT, nullptr, 0, 0), 1);
    EXPECT_EQ(OMret_array_ptr(e, OM_GET_ARRAY_RD, &size, &type), nullptr);
}

TEST_F(OmValues, ArraysHandedIn) {
    OMobj_id g = make(OMinst_obj, "group", "g");
    OMobj_id a = make(g, "int", "a", dims({nullptr}));
    // Hand over: the object keeps the very block.
    auto* block = static_cast<int*>(ARRalloc(nullptr, DTYPE_INT, 3, nullptr));
    block[0] = 5;
    // With this mode the caller's reference passes to the object, so the test must not free block
    // itself. The equal address below proves that no copy was made.
    ASSERT_EQ(OMset_array(a, DTYPE_INT, block, 3, OM_SET_ARRAY_FREE), 1);
    int size, type;
    void* p = OMret_array_ptr(a, 0, &size, &type);
    EXPECT_EQ(p, block);
    ARRfree(p);
    // Share: the caller keeps its reference and releases it.
    auto* shared = static_cast<int*>(ARRalloc(nullptr, DTYPE_INT, 2, nullptr));
    ASSERT_EQ(OMset_array(a, DTYPE_INT, shared, 2, OM_SET_ARRAY_STATIC), 1);
    // One reference belongs to the caller and one to the object. After the ARRfree below, the
    // object alone keeps the block alive.
    EXPECT_EQ(ARRget_refcnt(shared), 2);
    ARRfree(shared);
    // Another type is converted (and the handed-over block released).
    auto* dbl = static_cast<double*>(ARRalloc(nullptr, DTYPE_DOUBLE, 2, nullptr));
    dbl[1] = 2.7;
    // The array stays int: 2.7 is stored as 2, and the declared type does not change to double.
    // The double block was handed over, so releasing it is not the caller's job.
    ASSERT_EQ(OMset_array(a, DTYPE_DOUBLE, dbl, 2, OM_SET_ARRAY_FREE), 1);
    int iv = 0;
    ASSERT_EQ(OMget_iarray_val(a, 1, &iv), 1);
    EXPECT_EQ(iv, 2);
    // Two elements mean valid indexes 0 and 1, so index 2 is an error and not merely unset.
    EXPECT_LT(OMget_iarray_val(a, 2, &iv), 0);
    int type_code = -1;
    ASSERT_EQ(OMget_data_type(a, &type_code), 1);
    EXPECT_EQ(type_code, DTYPE_INT);
    EXPECT_LT(OMset_array(a, 7, &iv, 1, 0), 0) << "pointer arrays are refused";
}

TEST_F(OmValues, DimensionsFollowOtherValues) {
    OMobj_id g = make(OMinst_obj, "group", "g");
    OMobj_id nnodes = make(g, "int", "nnodes");
    // The size is an expression, nnodes * 3, worked out when it is needed. With nnodes unset the
    // size is 0; with 2 it is 6, and with 3 it is 9.
    OMobj_id coords = make(g, "float", "coords", dims({B("*", P("nnodes"), N(3))}));
    int ndim = -1, d[8];
    ASSERT_EQ(OMget_array_dims(coords, &ndim, d), 1);
    EXPECT_EQ(ndim, 1);
    EXPECT_EQ(d[0], 0);
    ASSERT_EQ(OMset_int_val(nnodes, 2), 1);
    int size = 0, type;
    // Asking to write allocates the array at its present size, so nnodes had to be set first; with
    // a size of 0 there would be nothing to hand out.
    auto* w = static_cast<float*>(OMret_array_ptr(coords, OM_GET_ARRAY_WR, &size, &type));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(size, 6);
    w[5] = 9;
    ARRfree(w);
    // Changing nnodes alone enlarges the array from 6 to 9 elements. Element 5 keeps its 9 and the
    // new element 8 reads as 0.
    ASSERT_EQ(OMset_int_val(nnodes, 3), 1);
    int64_t n = 0;
    ASSERT_EQ(OMget_array_size_n(coords, &n), 1);
    EXPECT_EQ(n, 9);
    auto* r = static_cast<float*>(OMret_array_ptr(coords, OM_GET_ARRAY_RD, &size, &type));
    ASSERT_EQ(size, 9);
    EXPECT_FLOAT_EQ(r[5], 9) << "growing keeps the data";
    EXPECT_FLOAT_EQ(r[8], 0);
    ARRfree(r);

    // Setting the size of an array that follows a single value sets that value.
    OMobj_id ncell = make(g, "int", "ncells");
    OMobj_id cells = make(g, "int", "cells_3d", dims({P("ncells")}));
    // cells_3d follows the plain path ncells, so the new size 4 can be written back into ncells.
    // That needs a single value at the other end to receive the number.
    ASSERT_EQ(OMset_array_size(cells, 4), 1);
    EXPECT_EQ(geti(ncell), 4);

    // A huge dimension is refused before anything is allocated (and told once, from the
    // declaration on).
    ERRcapture_start();
    OMobj_id huge = make(g, "double", "huge", dims({B("*", P("nnodes"), N(int64_t(1) << 50))}));
    EXPECT_EQ(OMret_array_ptr(huge, OM_GET_ARRAY_WR, &size, &type), nullptr);
    EXPECT_EQ(ERRcapture_stop().size(), 1u);

    // Two dimensions: row-major with the first dimension slowest.
    OMobj_id m = make(g, "int", "m", dims({N(2), N(3)}));
    int vals[] = {0, 1, 2, 10, 11, 12};
    // The six values fill 2 rows of 3. The dimensions are reported one by one and in declaration
    // order, not as a total of 6.
    ASSERT_EQ(OMset_array(m, DTYPE_INT, vals, 6, 0), 1);
    int64_t dd[8];
    ASSERT_EQ(OMget_array_dims_n(m, &ndim, dd), 1);
    ASSERT_EQ(ndim, 2);
    EXPECT_EQ(dd[0], 2);
    EXPECT_EQ(dd[1], 3);
    OMobj_id scalar = make(g, "int", "s");
    ASSERT_EQ(OMget_array_dims(scalar, &ndim, d), 1);
    // A single value has zero dimensions, and asking it is no error; asking a group without
    // dimensions is.
    EXPECT_EQ(ndim, 0);
    EXPECT_LT(OMget_array_dims(g, &ndim, d), 0);
}

TEST_F(OmValues, StringArrays) {
    OMobj_id g = make(OMinst_obj, "group", "g");
    OMobj_id names = make(g, "string", "names", dims({nullptr}));
    EXPECT_EQ(OMset_str_array_val(names, 0, nullptr), 1) << "null into an empty array is a no-op";
    int size = -1;
    ASSERT_EQ(OMget_array_size(names, &size), 1);
    EXPECT_EQ(size, 0);
    // Writing index 1 first enlarges the empty array to two elements, so the later write to index
    // 0 fills a place that exists already and the size stays 2.
    ASSERT_EQ(OMset_str_array_val(names, 1, "b"), 1);
    ASSERT_EQ(OMset_str_array_val(names, 0, "a"), 1);
    char* t = nullptr;
    ASSERT_EQ(OMget_str_array_val(names, 1, &t, 0), 1);
    EXPECT_STREQ(t, "b");
    std::free(t);
    ASSERT_EQ(OMget_array_size(names, &size), 1);
    EXPECT_EQ(size, 2);
    // Assigning a list replaces the whole array, contents and size: the two old strings give way
    // to three new ones, and index 3 is then out of range.
    ASSERT_EQ(OMassign_expr(names, OMexpr_list({OMexpr_string("x"), OMexpr_string("y"),
                                                OMexpr_string("z")}),
                            false),
              1);
    ASSERT_EQ(OMget_array_size(names, &size), 1);
    EXPECT_EQ(size, 3);
    EXPECT_LT(OMget_str_array_val(names, 3, &t, 0), 0);
}

TEST_F(OmValues, ArraysOfGroups) {
    OMobj_id cs = make(OMtempl_obj, "group", "Cell_Set");
    make(cs, "int", "ncells");
    OMobj_id f = make(OMinst_obj, "group", "field");
    OMobj_id nsets = make(f, "int", "ncell_sets");
    // Each element is a Cell_Set object of its own. Their number follows ncell_sets: none while it
    // is unset, two once it is 2.
    OMobj_id sets = make(f, "Cell_Set", "cell_set", dims({P("ncell_sets")}));
    int size = -1;
    ASSERT_EQ(OMget_array_size(sets, &size), 1);
    EXPECT_EQ(size, 0);
    ASSERT_EQ(OMset_int_val(nsets, 2), 1);
    OMobj_id e1;
    ASSERT_EQ(OMget_array_val(sets, 1, &e1, 0), 1);
    ASSERT_EQ(OMset_name_int_val(e1, OMstr_to_name("ncells"), 8), 1);
    // An index in a path must lead to the same object as going through OMget_array_val, and the
    // path written out for that object carries the index again.
    EXPECT_EQ(OMfind_str_subobj(f, "cell_set[1].ncells", 1),
              OMfind_subobj(e1, OMstr_to_name("ncells"), 1));
    char buf[128];
    EXPECT_STREQ(OMret_obj_path(OMfind_subobj(e1, OMstr_to_name("ncells"), 1), buf, sizeof buf),
                 "Root.Applications.field.cell_set[1].ncells");
    EXPECT_LT(OMget_array_val(sets, 2, &e1, 0), 0);
    // Shrinking drops the last elements.
    ASSERT_EQ(OMset_int_val(nsets, 1), 1);
    ASSERT_EQ(OMget_array_size(sets, &size), 1);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(OMis_valid_obj(e1), 0);
    // Emptied and rebuilt as a list of references.
    OMobj_id a = make(OMinst_obj, "Cell_Set", "a");
    OMobj_id b = make(OMinst_obj, "Cell_Set", "b");
    // Emptying the array comes first, so that the references to a and b become elements 0 and 1
    // instead of following the element left from before.
    ASSERT_EQ(OMreset_obj(sets), 1);
    ASSERT_EQ(OMadd_obj_ref(sets, a, 0), 1);
    ASSERT_EQ(OMadd_obj_ref(sets, b, 0), 1);
    OMobj_id got;
    ASSERT_EQ(OMget_array_val(sets, 1, &got, 0), 1);
    EXPECT_EQ(got, b);
}

TEST_F(OmValues, ConnectionsFollowTheirSourcesLazily) {
    OMobj_id g = make(OMinst_obj, "group", "g");
    OMobj_id src = make(g, "int", "src");
    OMobj_id dst = make(g, "int", "dst");
    // The last argument asks for a connection. dst stores the path, not a value, so it can be
    // connected while src is still unset, and later changes to src show up at the next read.
    ASSERT_EQ(OMassign_expr(dst, P("src"), true), 1);
    int v = 0;
    EXPECT_EQ(OMget_int_val(dst, &v), 0) << "the source is unset";
    ASSERT_EQ(OMset_int_val(src, 4), 1);
    EXPECT_EQ(geti(dst), 4);
    ASSERT_EQ(OMset_int_val(src, 5), 1);
    EXPECT_EQ(geti(dst), 5);
    EXPECT_EQ(OMvalid_obj(dst, OMnull_obj, 0), 1);
    // A write to a simply connected value reaches its source.
    ASSERT_EQ(OMset_int_val(dst, 6), 1);
    EXPECT_EQ(geti(src), 6);
    OMobj_id end;
    // For a connected value this gives the object at the far end, src, and not dst itself.
    ASSERT_EQ(OMget_obj_val(dst, &end), 1);
    EXPECT_EQ(end, src);
    ASSERT_EQ(OMget_obj_ref(dst, &end, 0), 1);
    EXPECT_EQ(end, src);

    // An expression, an unset through "= ;", and a disconnection.
    OMobj_id w = make(g, "int", "width");
    // The flag is false here, but an expression containing a path stays live all the same. With
    // src at 6 the result is 6 - 10 = -4, and with src at 20 it is 10.
    ASSERT_EQ(OMassign_expr(w, B("-", P("src"), N(10)), false), 1) << "a path makes = connect";
    EXPECT_EQ(geti(w), -4);
    ASSERT_EQ(OMset_int_val(src, 20), 1);
    EXPECT_EQ(geti(w), 10);
    // A null expression removes the connection and leaves no last value behind, so the read gives
    // 0 and not 10.
    ASSERT_EQ(OMassign_expr(w, nullptr, true), 1);
    EXPECT_EQ(OMget_int_val(w, &v), 0);

    // Relative paths: "<-" is the parent of the scope.
    OMobj_id outer = make(OMinst_obj, "group", "outer");
    OMobj_id mod = make(outer, "group", "M");
    OMobj_id doval = make(mod, "int", "do");
    OMobj_id ws = make(outer, "group", "WS");
    OMobj_id onoff = make(ws, "group", "ON_OFF");
    OMdecl nres;
    nres.atts = OM_atts_nres;
    OMobj_id follower = make(onoff, "int", "M", nres);
    // The scope is ON_OFF, the follower's parent. The first "<-" goes to WS and the second to
    // outer, whose M holds "do". The follower is itself called M, so the climb matters: it keeps
    // the path from meeting the follower first.
    ASSERT_EQ(OMassign_expr(follower, P("<-.<-.M.do"), true), 1);
    ASSERT_EQ(OMset_int_val(doval, 1), 1);
    EXPECT_EQ(geti(follower), 1);
    EXPECT_TRUE(OMget_obj_atts(follower, OM_atts_nres));

    // Connections may name objects declared later.
    OMobj_id early = make(g, "int", "early");
    // The path is looked up at each read, not when it is assigned. Until late exists and has a
    // value the read gives 0, and afterwards no new connection is needed.
    ASSERT_EQ(OMassign_expr(early, P("late"), true), 1);
    EXPECT_EQ(OMget_int_val(early, &v), 0);
    OMobj_id late = make(g, "int", "late");
    ASSERT_EQ(OMset_int_val(late, 8), 1);
    EXPECT_EQ(geti(early), 8);
}

TEST_F(OmValues, ConnectionCyclesAreReportedNotFollowed) {
    OMobj_id g = make(OMinst_obj, "group", "g");
    OMobj_id a = make(g, "int", "a");
    OMobj_id b = make(g, "int", "b");
    ASSERT_EQ(OMassign_expr(a, P("b"), true), 1);
    // a takes its value from b, and b is a + 1, so neither can be worked out. The read must stop
    // with an error that names the cycle instead of recursing without end.
    ASSERT_EQ(OMassign_expr(b, B("+", P("a"), N(1)), true), 1);
    ERRcapture_start();
    int v = 0;
    EXPECT_LT(OMget_int_val(a, &v), 0);
    auto errs = ERRcapture_stop();
    ASSERT_FALSE(errs.empty());
    EXPECT_NE(errs[0].text.find("cycle"), std::string::npos);
    // Making an object its own value is the shortest possible cycle and is refused at once.
    EXPECT_LT(OMset_obj_val(a, a, 0), 0);
    // A write through a's connection lands on b and replaces b's expression.
    ASSERT_EQ(OMset_int_val(a, 1), 1);
    EXPECT_EQ(geti(b), 1);
    EXPECT_EQ(geti(a), 1);
    // A write around a cycle of plain connections fails cleanly.
    ASSERT_EQ(OMassign_expr(b, P("a"), true), 1);
    ERRcapture_start();
    EXPECT_LT(OMset_int_val(a, 2), 0);
    EXPECT_FALSE(ERRcapture_stop().empty());
}

TEST_F(OmValues, ExpressionLanguage) {
    OMobj_id g = make(OMinst_obj, "group", "g");
    OMobj_id x = make(g, "double", "x");
    ASSERT_EQ(OMset_real_val(x, 2.0), 1);
    OMobj_id n = make(g, "int", "n");
    ASSERT_EQ(OMset_int_val(n, 7), 1);
    // Each case is a ready-made expression tree and the text its result should have. Paths in it
    // are looked up in g, where x is 2.0 and n is 7. Two ints divide as ints, so 7 / 2 is 3, but
    // 2.0 / 4 is 0.5. A number added to a string is joined on as text, an operator applies to each
    // element of a list, and a product too large for 64 bits stops at the largest value.
    struct Case {
        OMexpr_ptr e;
        const char* text;
    } cases[] = {
        {B("+", N(1), B("*", N(2), N(3))), "7"},
        {B("/", P("n"), N(2)), "3"},
        {B("/", P("x"), N(4)), "0.5"},
        {B("%", P("n"), N(4)), "3"},
        {B("<+>", P("n"), OMexpr_real(0.9)), "7"},
        {B("<", P("x"), P("n")), "1"},
        {OMexpr_unary("-", P("n")), "-7"},
        {OMexpr_unary("!", N(0)), "1"},
        {B("+", OMexpr_string("  -1:"), B("+", OMexpr_string("KTERR"), OMexpr_string("\n"))),
         "  -1:KTERR\n"},
        {B("+", OMexpr_string("n="), P("n")), "n=7"},
        {OMexpr_call("sqrt", {N(16)}), "4"},
        {OMexpr_call("pow", {P("x"), N(3)}), "8"},
        {OMexpr_call("max_array", {OMexpr_list({N(3), N(9), N(4)}), N(0), N(0)}), "9"},
        {OMexpr_call("min_array", {OMexpr_list({N(3), N(9), N(4)}), N(0), N(0)}), "3"},
        {B("*", OMexpr_list({N(1), N(2)}), N(3)), "{3,6}"},
        {OMexpr_call("cache", {B("+", N(1), N(1))}), "2"},
        {B("*", N(INT64_MAX), N(2)), "9223372036854775807"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(OMeval_expr_text(g, *c.e, &text), 1) << c.text;
        EXPECT_EQ(text, c.text);
    }
    ERRcapture_start();
    std::string text;
    // Division by zero, an unknown function and subtraction from a string must each fail with
    // exactly one report, which gives the three counted below.
    EXPECT_LT(OMeval_expr_text(g, *B("/", N(1), N(0)), &text), 0);
    EXPECT_LT(OMeval_expr_text(g, *OMexpr_call("nosuchfn", {N(1)}), &text), 0);
    EXPECT_LT(OMeval_expr_text(g, *B("-", OMexpr_string("a"), N(1)), &text), 0);
    EXPECT_EQ(ERRcapture_stop().size(), 3u);
    // Zero is the "no value" answer, as for an unset object, and not an error.
    EXPECT_EQ(OMeval_expr_text(g, *OMexpr_call("cache", {}), &text), 0) << "cache() is empty";
}

TEST_F(OmValues, ElementWiseArraysSlicesAndCache) {
    // A field-like input: in1.node_data[0].values and in1.coordinates.values[][k].
    OMobj_id f = make(OMinst_obj, "group", "f");
    OMobj_id nd = make(f, "group", "node_data", dims({N(1)}));
    OMobj_id nd0;
    // node_data is an array of groups, so its first element has to be fetched before a member can
    // be declared in it.
    ASSERT_EQ(OMget_array_val(nd, 0, &nd0, 1), 1);
    OMobj_id vals = make(nd0, "float", "values", dims({nullptr}));
    float v[] = {1, 2, 3};
    ASSERT_EQ(OMset_array(vals, DTYPE_FLOAT, v, 3, 0), 1);
    OMobj_id coords = make(f, "group", "coordinates");
    OMobj_id cv = make(coords, "float", "values", dims({N(3), N(2)}));
    float c[] = {0, 10, 1, 11, 2, 12};
    // Three rows of two, stored row by row: (0,10), (1,11), (2,12). Column 1 is therefore 10, 11,
    // 12.
    ASSERT_EQ(OMset_array(cv, DTYPE_FLOAT, c, 6, 0), 1);

    OMobj_id mod = make(OMinst_obj, "group", "mod");
    OMobj_id in1 = make(mod, "link", "in1");
    // f lies beside mod, not in it, so the name is found by searching outwards. The paths built
    // below then go through this link to reach the members of f.
    ASSERT_EQ(OMassign_expr(in1, P("f"), true), 1);
    OMobj_id out = make(mod, "double", "out", dims({nullptr}));
    // cache(in1.node_data[0].values*2+in1.coordinates.values[][1])
    std::vector<OMpath_step> ndpath = {{OMpath_step::Name, OMstr_to_name("in1"), nullptr},
                                       {OMpath_step::Name, OMstr_to_name("node_data"), nullptr},
                                       {OMpath_step::Index, OMnull_name, N(0)},
                                       {OMpath_step::Name, OMstr_to_name("values"), nullptr}};
    // The empty index keeps all rows and the index 1 picks the second column, so this path gives
    // 10, 11, 12.
    std::vector<OMpath_step> cpath = {{OMpath_step::Name, OMstr_to_name("in1"), nullptr},
                                      {OMpath_step::Name, OMstr_to_name("coordinates"), nullptr},
                                      {OMpath_step::Name, OMstr_to_name("values"), nullptr},
                                      {OMpath_step::Slice, OMnull_name, nullptr},
                                      {OMpath_step::Index, OMnull_name, N(1)}};
    auto expr = OMexpr_call("cache", {B("+", B("*", OMexpr_path(ndpath), N(2)),
                                             OMexpr_path(cpath))});
    ASSERT_EQ(OMassign_expr(out, expr, true), 1);
    int size = 0, type = -1;
    auto* r = static_cast<double*>(OMret_array_ptr(out, 0, &size, &type));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(size, 3);
    EXPECT_EQ(type, DTYPE_DOUBLE) << "converted to the target's declared type";
    // Element by element: 1*2+10 = 12, 2*2+11 = 15 and 3*2+12 = 18.
    EXPECT_DOUBLE_EQ(r[0], 12);
    EXPECT_DOUBLE_EQ(r[2], 18);
    // Kept until an input changes: the same block comes back.
    auto* r2 = static_cast<double*>(OMret_array_ptr(out, 0, &size, &type));
    EXPECT_EQ(r, r2);
    ARRfree(r2);
    // r is deliberately still held here, so that the check further down can show that recomputing
    // leaves the old block alone.
    int seq = OMget_obj_seq(out, OMnull_obj, 3);
    float v2[] = {5, 5, 5};
    ASSERT_EQ(OMset_array(vals, DTYPE_FLOAT, v2, 3, 0), 1);
    EXPECT_GT(OMget_obj_seq(out, OMnull_obj, 3), seq) << "sources' changes reach the target";
    // OMchanged also counts a change that carries the given number itself, so seq + 1 asks for
    // changes made after the number was taken.
    EXPECT_TRUE(OMchanged(out, seq + 1));
    auto* r3 = static_cast<double*>(OMret_array_ptr(out, 0, &size, &type));
    // With the new input the first element is 5*2+10 = 20, while r still shows the 12 of the
    // earlier result.
    EXPECT_DOUBLE_EQ(r3[0], 20);
    EXPECT_DOUBLE_EQ(r[0], 12) << "an array handed out earlier does not change under its reader";
    ARRfree(r);
    ARRfree(r3);
    // OMset_data_type retypes what the expression gives.
    ASSERT_EQ(OMset_data_type(out, DTYPE_INT), 1);
    int want = 13;
    int* ip = nullptr;
    int count = 0;
    ASSERT_EQ(OMget_array_sz(out, &want, &ip, &count, 0), 1);
    EXPECT_EQ(want, DTYPE_INT);
    EXPECT_EQ(ip[1], 21);
    ARRfree(ip);
}

TEST_F(OmValues, ReferencesAndLists) {
    OMobj_id g = make(OMinst_obj, "group", "g");
    OMobj_id a = make(g, "group", "a");
    OMobj_id b = make(g, "group", "b");
    OMobj_id c = make(g, "group", "c");
    OMdecl ref;
    ref.reference = true;
    ref.has_dims = true;
    ref.dims = {nullptr};
    // This group is declared as an open list of references. It holds links to other objects and
    // does not own them.
    OMobj_id list = make(g, "group", "objs_in", ref);
    ASSERT_EQ(OMlink_objs(list, a), 1);
    ASSERT_EQ(OMlink_objs(list, b), 1) << "$link on a list appends";
    // Inserting at 0 moves the others back, so the order is c, a, b. Taking c out again makes a
    // the first entry.
    ASSERT_EQ(OMinsert_link_objs(list, 0, c), 1);
    int n = 0;
    ASSERT_EQ(OMget_num_refs(list, &n), 1);
    EXPECT_EQ(n, 3);
    OMobj_id t;
    ASSERT_EQ(OMget_array_ref(list, 0, &t), 1);
    EXPECT_EQ(t, c);
    ASSERT_EQ(OMdel_obj_ref(list, c), 1);
    ASSERT_EQ(OMget_array_ref(list, 0, &t), 1);
    EXPECT_EQ(t, a);
    // A destroyed target drops out of the list.
    ASSERT_EQ(OMuser_destroy_obj(a), 1);
    ASSERT_EQ(OMget_num_refs(list, &n), 1);
    EXPECT_EQ(n, 1);
    // A connection to a list of paths: {.a, .b}.
    OMobj_id l2 = make(g, "group", "objs_out", ref);
    OMobj_id d = make(g, "group", "d");
    // The entries are paths to b and d, kept as a connection. Adding c afterwards extends the list
    // to three entries instead of replacing what the connection gives.
    ASSERT_EQ(OMassign_expr(l2, OMexpr_list({P(".b"), P(".d")}), true), 1);
    ASSERT_EQ(OMget_num_refs(l2, &n), 1);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(OMget_array_ref(l2, 1, &t), 1);
    EXPECT_EQ(t, d);
    ASSERT_EQ(OMadd_obj_ref(l2, c, 0), 1);
    ASSERT_EQ(OMget_num_refs(l2, &n), 1);
    EXPECT_EQ(n, 3);
    // Set with the null id clears.
    ASSERT_EQ(OMset_obj_ref(l2, OMnull_obj, 0), 1);
    ASSERT_EQ(OMget_num_refs(l2, &n), 1);
    EXPECT_EQ(n, 0);
    // Lookups look through a reference to a group.
    OMobj_id one = make(g, "link", "one");
    make(b, "int", "inner");
    ASSERT_EQ(OMset_obj_ref(one, b, 0), 1);
    // "inner" belongs to b, not to the link. The path goes on through the link's target as if the
    // link were the group itself.
    EXPECT_FALSE(OMis_null_obj(OMfind_str_subobj(g, "one.inner", 1)));
}

TEST_F(OmValues, TypedLinksAcceptOnlyTheirFields) {
    OMobj_id mesh = make(OMtempl_obj, "group", "Mesh");
    // Mesh_Unif and Mesh_Rect both derive from Mesh but not from each other, which is what
    // separates the three checks below.
    OMobj_id unif = make(OMtempl_obj, "Mesh", "Mesh_Unif");
    OMobj_id rect = make(OMtempl_obj, "Mesh", "Mesh_Rect");
    (void)mesh;
    (void)rect;
    OMdecl ref;
    ref.reference = true;
    OMobj_id mod = make(OMinst_obj, "group", "mod");
    OMobj_id in_unif = make(mod, "Mesh_Unif", "in_unif", ref);
    OMobj_id in_any = make(mod, "Mesh", "in_any", ref);
    OMobj_id u = make(OMinst_obj, "Mesh_Unif", "u");
    OMobj_id r = make(OMinst_obj, "Mesh_Rect", "r");
    EXPECT_EQ(OMref_to_match_obj(in_unif, u, 33), 1);
    // Both objects are meshes, but a link typed Mesh_Unif does not take a Mesh_Rect. The answer is
    // 0, "no match", and not a negative error, while the link typed with the base accepts it.
    EXPECT_EQ(OMref_to_match_obj(in_unif, r, 33), 0);
    EXPECT_EQ(OMref_to_match_obj(in_any, r, 33), 1);
    (void)unif;
}

TEST_F(OmValues, SequenceNumbersAndChangeQueries) {
    OMobj_id g = make(OMinst_obj, "group", "g");
    OMobj_id a = make(g, "int", "a");
    OMobj_id sub = make(g, "group", "sub");
    OMobj_id b = make(sub, "int", "b");
    // Taken before the write to b, as the mark that the change must lie above.
    int s0 = OMget_cur_seq(g);
    ASSERT_EQ(OMset_int_val(b, 1), 1);
    int s1 = OMget_obj_seq(b, OMnull_obj, 2);
    EXPECT_GT(s1, s0);
    EXPECT_TRUE(OMchanged(g, s1)) << "a group changed when anything below it changed";
    // a was not touched by the write to b. A change travels up to the groups above it, not across
    // to siblings.
    EXPECT_FALSE(OMchanged(a, s1));
    EXPECT_TRUE(OMchanged_name(sub, OMstr_to_name("b"), s1));
    ASSERT_EQ(OMset_int_val(a, 2), 1);
    EXPECT_GT(OMget_obj_seq(a, OMnull_obj, 2), s1) << "numbers grow with every change";
    // Mode 3 on g looks at what lies below it, so g's number is that of its latest change, here
    // the write to a.
    EXPECT_EQ(OMget_obj_seq(g, OMnull_obj, 3), OMget_obj_seq(a, OMnull_obj, 2));
    // Through references: a link to sub changes with b.
    OMobj_id link = make(OMinst_obj, "link", "link");
    ASSERT_EQ(OMset_obj_ref(link, sub, 0), 1);
    // One above the present number, so nothing that happened earlier, including the making of the
    // link, can satisfy the check.
    int s2 = OMget_cur_seq(g) + 1;
    ASSERT_EQ(OMset_int_val(b, 3), 1);
    EXPECT_TRUE(OMchanged(link, s2));
    // A template restricts mode 3 to the sub-objects it lists.
    OMobj_id notify = make(OMtempl_obj, "group", "notify_templ");
    make(notify, "int", "a");
    // The template lists only a, but the latest change under g was the write of 3 to b. Leaving b
    // out must therefore give a smaller number.
    EXPECT_LT(OMget_obj_seq(g, notify, 3), OMget_obj_seq(g, OMnull_obj, 3));
}

}  // namespace

namespace {

// A variable restored from a file: a value object made by type name, given a "dims" list of
// value objects that then drives its dimensions.
TEST_F(OmValues, DimsListsOfValueObjects) {
    OMobj_id parent = make(OMinst_obj, "group", "net_cdf_out");
    OMobj_id var;
    // Creates the object straight from a type name, without a template to copy. It is declared
    // with no dimensions; those come from the list added below.
    ASSERT_EQ(OMcreate_obj(OMstr_to_name("temp"), OMstr_to_type("float"), parent, OMnull_obj,
                           OMlocal_proc_id, &var),
              1);
    OMobj_id count;
    // A count with neither name nor parent. It belongs nowhere until OMadd_subobj puts it into the
    // dims list.
    ASSERT_EQ(OMcreate_obj(OMnull_name, OM_type_raw_long, OMnull_obj, OMnull_obj,
                           OMlocal_proc_id, &count),
              1);
    ASSERT_EQ(OMset_long_val(count, 4), 1);
    OMobj_id list;
    ASSERT_EQ(OMcreate_obj(OM_name_dims, OM_type_val_list, var, OMnull_obj, OMlocal_proc_id,
                           &list),
              1);
    // From here on the list decides the shape of var: one entry holding 4 means one dimension of
    // 4, matching the four numbers stored next.
    ASSERT_EQ(OMadd_subobj(list, count), 1);
    float data[] = {1, 2, 3, 4};
    ASSERT_EQ(OMset_array(var, DTYPE_FLOAT, data, 4, 0), 1);
    int64_t dims[8];
    int ndim = 0;
    ASSERT_EQ(OMget_array_dims_n(var, &ndim, dims), 1);
    ASSERT_EQ(ndim, 1);
    EXPECT_EQ(dims[0], 4);
    // Entries are reached as array values and reshape the variable when set.
    OMobj_id entry;
    ASSERT_EQ(OMget_array_val(list, 0, &entry, 0), 1);
    EXPECT_EQ(entry, count);
    // entry is the same object as count, so writing to it changes the shape at once and the size
    // drops from 4 to 2.
    ASSERT_EQ(OMset_long_val(entry, 2), 1);
    int size = 0;
    ASSERT_EQ(OMget_array_size(var, &size), 1);
    EXPECT_EQ(size, 2);
    // Explicit dimensions replace the list.
    int64_t two[] = {2, 2};
    // Two by two gives 4 elements. The old dims object is removed as well, so it cannot compete
    // with the new dimensions.
    ASSERT_EQ(OMset_array_dims(var, 2, two), 1);
    ASSERT_EQ(OMget_array_size(var, &size), 1);
    EXPECT_EQ(size, 4);
    EXPECT_TRUE(OMis_null_obj(OMfind_subobj(var, OM_name_dims, 0)));

    // "[]" on a group: one open entry; the group then holds references.
    OMobj_id grp;
    ASSERT_EQ(OMcreate_obj(OMstr_to_name("fields"), OMstr_to_type("group"), parent, OMnull_obj,
                           OMlocal_proc_id, &grp),
              1);
    // The parsed dimensions come back as a separate object that has no effect until it is added to
    // the group. It is then found there under the name dims.
    OMobj_id d = OMparse_dims_to_obj(grp, "[]");
    ASSERT_FALSE(OMis_null_obj(d));
    ASSERT_EQ(OMadd_subobj(grp, d), 1);
    EXPECT_EQ(OMfind_subobj(grp, OM_name_dims, 0), d);
    // Reference mode makes the group hold links, so the objects added next stay under parent and
    // become elements 0 and 1.
    ASSERT_EQ(OMset_obj_ref_mode(grp, 1), 1);
    OMobj_id a = make(parent, "group", "a_ref_0");
    OMobj_id b = make(parent, "group", "a_ref_1");
    ASSERT_EQ(OMadd_obj_ref(grp, a, 0), 1);
    ASSERT_EQ(OMadd_obj_ref(grp, b, 0), 1);
    OMobj_id got;
    ASSERT_EQ(OMget_array_val(grp, 1, &got, 0), 1);
    EXPECT_EQ(got, b);
    // An object made without a parent and never placed goes with the test reset.
    OMobj_id stray;
    ASSERT_EQ(OMcreate_obj(OMnull_name, OM_type_int, OMnull_obj, OMnull_obj, OMlocal_proc_id,
                           &stray),
              1);
}

}  // namespace

namespace {

TEST_F(OmValues, ReferencesToValuesReadAndWriteThrough) {
    OMobj_id g = make(OMinst_obj, "group", "g");
    OMobj_id v = make(g, "int", "v");
    ASSERT_EQ(OMset_int_val(v, 3), 1);
    OMdecl ref;
    ref.reference = true;
    OMobj_id r = make(g, "int", "r", ref);
    ASSERT_EQ(OMset_obj_ref(r, v, 0), 1);
    EXPECT_EQ(geti(r), 3);
    // r holds no number of its own: a read gives v's 3 and a write changes v. Code that sets such
    // a reference therefore changes its target for everyone else who reads it.
    ASSERT_EQ(OMset_int_val(r, 4), 1);
    EXPECT_EQ(geti(v), 4);
}

// A group switched to reference mode (a reader's "out" pointed at the field it made) stands for
// its target wherever a path names it, as it does for the connections to it: by name, by path
// and in expressions, also after it is pointed elsewhere.
TEST_F(OmValues, AGroupInReferenceModeIsNamedThroughItsTarget) {
    OMobj_id t = make(OMtempl_obj, "group", "Fld");
    // Each instance of Fld starts with nnodes at 0. This value answers while out refers to
    // nothing, which is why both connections can be read before and after the references are set.
    OMset_int_val(make(t, "int", "nnodes"), 0);
    make(t, "int", "own_only");
    OMobj_id reader = make(OMinst_obj, "group", "reader");
    OMobj_id out = make(reader, "Fld", "out");
    OMobj_id f1 = make(reader, "group", "Output_Field");
    OMset_int_val(make(f1, "int", "nnodes"), 8);
    OMobj_id f2 = make(reader, "group", "Output_Field2");
    OMset_int_val(make(f2, "int", "nnodes"), 27);
    const OMobj_name nnodes = OMstr_to_name("nnodes");
    OMobj_id twice = make(OMinst_obj, "int", "twice");
    // This connection is an expression and the next one a plain path. They are checked separately
    // because both must follow out when it is pointed elsewhere.
    ASSERT_EQ(OMassign_expr(twice, B("*", P("reader.out.nnodes"), N(2)), true), 1);
    OMobj_id plain = make(OMinst_obj, "int", "plain");
    ASSERT_EQ(OMassign_expr(plain, P("reader.out.nnodes"), true), 1);
    EXPECT_EQ(geti(twice), 0);

    ASSERT_EQ(OMset_obj_ref_mode(out, 1), 1);
    // Neither connection is assigned again. out now stands for f1, whose nnodes is 8, so the same
    // paths give 16 and 8, and later 54 and 27 for f2.
    ASSERT_EQ(OMset_obj_ref(out, f1, 0), 1);
    EXPECT_EQ(OMfind_subobj(out, nnodes, 1), OMfind_subobj(f1, nnodes, 1));
    EXPECT_EQ(OMfind_str_subobj(OMinst_obj, "reader.out.nnodes", 1), OMfind_subobj(f1, nnodes, 1));
    EXPECT_EQ(geti(twice), 16);
    EXPECT_EQ(geti(plain), 8);
    // What the target lacks, the group's own members still give.
    EXPECT_FALSE(OMis_null_obj(OMfind_subobj(out, OMstr_to_name("own_only"), 1)));

    ASSERT_EQ(OMset_obj_ref(out, f2, 0), 1);
    EXPECT_EQ(geti(twice), 54);
    EXPECT_EQ(geti(plain), 27);

    // With nothing to refer to, its own members answer.
    ASSERT_EQ(OMset_obj_ref(out, OMnull_obj, 0), 1);
    EXPECT_EQ(geti(twice), 0);
}

TEST_F(OmValues, CopiesOfInstancesKeepTheirOwnAdditions) {
    OMobj_id t = make(OMtempl_obj, "group", "T");
    make(t, "int", "inherited");
    OMobj_id x = make(OMinst_obj, "T", "x");
    // Added to the instance after it was made, so unlike "inherited" it carries no mark of having
    // come from the type.
    OMobj_id added = make(x, "int", "added");
    EXPECT_FALSE(OMget_obj_atts(added, OM_atts_wasvirtual));
    OMobj_id y = OMcopy_obj(x, "y", OMinst_obj, OMlocal_proc_id, 4);
    // The copy is made from an instance, yet it must keep the difference between members of the
    // type and later additions, and still name T as its class. Marking everything alike would lose
    // track of what the user added.
    EXPECT_TRUE(OMget_obj_atts(OMfind_subobj(y, OMstr_to_name("inherited"), 1),
                               OM_atts_wasvirtual));
    EXPECT_FALSE(OMget_obj_atts(OMfind_subobj(y, OMstr_to_name("added"), 1), OM_atts_wasvirtual));
    char buf[64];
    ASSERT_EQ(OMget_user_class_name(y, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "T");
}

}  // namespace
