// Arrays shared between objects by reference count: a shared block keeps its identity when it
// is stored, and writing one holder (a write or read-write array, converted or not) never
// changes another; a written array commits when its writer releases it, whatever reads happen
// meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/om/om_expr.h"

namespace {

int g_runs = 0;
int count_run(OMobj_id, int, int) {
    ++g_runs;
    return 1;
}

class OmCow : public ::testing::Test {
protected:
    void SetUp() override {
        OMtest_reset();
        blocks_before = ARRtest_live_blocks();
        g = make(OMinst_obj, "group", "g", OMdecl());
        OMset_int_val(make(g, "int", "n", OMdecl()), 3);
        OMset_int_val(make(g, "int", "m", OMdecl()), 2);
        // prim x[n][m]: the shape of vector data, typed by what is stored first.
        OMdecl shaped;
        shaped.has_dims = true;
        shaped.dims = {path("n"), path("m")};
        a = make(g, "prim", "a", shaped);
        b = make(g, "prim", "b", shaped);
    }
    void TearDown() override {
        OMtest_reset();
        EXPECT_EQ(ARRtest_live_blocks(), blocks_before) << "every array is released";
    }
    static OMexpr_ptr path(const char* name) {
        return OMexpr_path({{OMpath_step::Name, OMstr_to_name(name), nullptr}});
    }
    static OMobj_id make(OMobj_id parent, const char* type, const char* name, const OMdecl& d) {
        OMobj_id id = OMnull_obj;
        EXPECT_EQ(OMdeclare_obj(parent, type, OMstr_to_name(name), d, &id), 1) << name;
        return id;
    }
    static float* block_of(std::vector<float> v) {
        auto* p = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, std::ssize(v), nullptr));
        std::copy(v.begin(), v.end(), p);
        return p;
    }
    // The stored block (the caller's reference released at once) and its values.
    static void* stored(OMobj_id id) {
        int type = OM_TYPE_UNSET;
        void* p = nullptr;
        int64_t n = 0;
        if (OMget_array_sz_v(id, &type, &p, &n, OM_GET_ARRAY_RD) != 1)
            return nullptr;
        ARRfree(p);
        return p;
    }
    static std::vector<float> values(OMobj_id id) {
        int type = DTYPE_FLOAT;
        void* p = nullptr;
        int64_t n = 0;
        if (OMget_array_sz_v(id, &type, &p, &n, OM_GET_ARRAY_RD) != 1)
            return {};
        std::vector<float> out(static_cast<float*>(p), static_cast<float*>(p) + n);
        ARRfree(p);
        return out;
    }
    int64_t blocks_before = 0;
    OMobj_id g{}, a{}, b{};
};

TEST_F(OmCow, StoredBlocksKeepTheirIdentityInTheDeclaredShape) {
    // The shape changes after the array took one (a vector length declared later).
    OMobj_id m = OMfind_subobj(g, OMstr_to_name("m"), 0);
    ASSERT_EQ(OMset_int_val(m, 1), 1);
    int nd = 0;
    int64_t dims[8] = {};
    ASSERT_EQ(OMget_array_dims_n(a, &nd, dims), 1);
    ASSERT_EQ(OMset_int_val(m, 2), 1);
    float* shared = block_of({1, 2, 3, 4, 5, 6});
    ASSERT_EQ(OMset_array(a, DTYPE_FLOAT, shared, 6, OM_SET_ARRAY_STATIC), 1);
    EXPECT_EQ(stored(a), shared) << "shared, not laid out anew into a copy";
    EXPECT_EQ(ARRget_refcnt(shared), 2);
    ASSERT_EQ(OMget_array_dims_n(a, &nd, dims), 1);
    EXPECT_EQ(nd, 2);
    EXPECT_EQ(dims[0], 3);
    EXPECT_EQ(dims[1], 2);
    ARRfree(shared);

    float* taken = block_of({6, 5, 4, 3, 2, 1});
    ASSERT_EQ(OMset_array(b, DTYPE_FLOAT, taken, 6, OM_SET_ARRAY_FREE), 1);
    EXPECT_EQ(stored(b), taken);
}

TEST_F(OmCow, WritingOneHolderOfASharedBlockLeavesTheOther) {
    struct Case {
        const char* what;
        int mode;
        int type;  // the type asked for: a converted view when it is not float
    };
    const Case cases[] = {{"write", OM_GET_ARRAY_WR, DTYPE_FLOAT},
                          {"read-write", OM_GET_ARRAY_RW, DTYPE_FLOAT},
                          {"converted read-write", OM_GET_ARRAY_RW, DTYPE_INT},
                          {"converted write", OM_GET_ARRAY_WR, DTYPE_DOUBLE}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        float* shared = block_of({1, 2, 3, 4, 5, 6});
        ASSERT_EQ(OMset_array(a, DTYPE_FLOAT, shared, 6, OM_SET_ARRAY_STATIC), 1);
        ASSERT_EQ(OMset_array(b, DTYPE_FLOAT, shared, 6, OM_SET_ARRAY_STATIC), 1);
        ARRfree(shared);
        int type = k.type;
        void* p = nullptr;
        int64_t n = 0;
        ASSERT_EQ(OMget_array_sz_v(a, &type, &p, &n, k.mode), 1);
        EXPECT_NE(p, shared);
        DTYPEdispatch(type, nullptr, [&]<typename T>() { static_cast<T*>(p)[0] = T(60); });
        ARRfree(p);
        EXPECT_EQ(values(a)[0], 60.0f);
        EXPECT_EQ(values(b), (std::vector<float>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(stored(b), shared);
    }
}

TEST_F(OmCow, BlocksSharedWhileBeingWrittenStayApart) {
    // A converted view is out; meanwhile b comes to share a's stored block.
    ASSERT_EQ(OMset_array(a, DTYPE_FLOAT, block_of({1, 2, 3, 4, 5, 6}), 6,
                          OM_SET_ARRAY_FREE),
              1);
    int type = DTYPE_INT;
    void* view = nullptr;
    int64_t n = 0;
    ASSERT_EQ(OMget_array_sz_v(a, &type, &view, &n, OM_GET_ARRAY_RW), 1);
    void* a_block = nullptr;
    int own = OM_TYPE_UNSET;
    ASSERT_EQ(OMget_array_sz_v(a, &own, &a_block, &n, OM_GET_ARRAY_RD), 1);
    ASSERT_EQ(OMset_array(b, DTYPE_FLOAT, a_block, 6, OM_SET_ARRAY_STATIC), 1);
    ARRfree(a_block);
    static_cast<int32_t*>(view)[1] = 20;
    ARRfree(view);
    EXPECT_EQ(values(a)[1], 20.0f);
    EXPECT_EQ(values(b)[1], 2.0f);

    // The stored block itself is out for writing: sharing it copies what is there.
    void* w = nullptr;
    own = OM_TYPE_UNSET;
    ASSERT_EQ(OMget_array_sz_v(a, &own, &w, &n, OM_GET_ARRAY_RW), 1);
    ASSERT_EQ(OMset_array(b, DTYPE_FLOAT, w, 6, OM_SET_ARRAY_STATIC), 1);
    EXPECT_NE(stored(b), w);
    static_cast<float*>(w)[2] = 30;
    ARRfree(w);
    EXPECT_EQ(values(a)[2], 30.0f);
    EXPECT_EQ(values(b)[2], 3.0f);
}

TEST_F(OmCow, ReleaseCommitsWhateverIsReadMeanwhile) {
    ASSERT_EQ(OMset_array(a, DTYPE_FLOAT, block_of({1, 2, 3, 4, 5, 6}), 6,
                          OM_SET_ARRAY_FREE),
              1);
    OMobj_id method = make(g, "omethod", "upd", OMdecl());
    ASSERT_EQ(OMset_func_val(method, OMgeneric(&count_run)), 1);
    ASSERT_EQ(OMadd_notify_req(a, OMnull_obj, method, OMnull_obj, OM_EVENT_VALUE, 0), 1);
    OMrun_pending_notifies();
    int type = OM_TYPE_UNSET;
    void* w = nullptr;
    int64_t n = 0;
    ASSERT_EQ(OMget_array_sz_v(a, &type, &w, &n, OM_GET_ARRAY_RW), 1);
    static_cast<float*>(w)[0] = 10;
    // Reads while the array is out: each takes and drops a reference on the block.
    int dtype = 0;
    ASSERT_EQ(OMget_data_type(a, &dtype), 1);
    EXPECT_EQ(values(a)[0], 10.0f);
    OMrun_pending_notifies();
    g_runs = 0;
    ARRfree(w);
    OMrun_pending_notifies();
    EXPECT_EQ(g_runs, 1) << "the writer's release is the commit";
}

}  // namespace
