// Time steps: objects without steps gain the right step classes, every step's coordinates and
// data read with the same calls as a field or a cell set, and steps sharing one block stay
// apart when one of them is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/fld/fld_internal.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Time-varying fields and cell sets are given a step count, each step is fetched by its zero-based
// index, and the step object is then passed to the ordinary coordinate and data calls. The helpers
// build a three-node line and read a step's coordinates either as values or as a block address,
// which shows whether steps share storage. Setup and teardown empty the coordinate cache as well
// as the object manager, because the live block count is compared across each test.
class FldTime : public ::testing::Test {
protected:
    void SetUp() override {
        // Coordinates an earlier test left in the cache are not this test's to count.
        OMtest_reset();
        fld::drop_coord_cache();
        blocks = ARRtest_live_blocks();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
    }
    void TearDown() override {
        // Cached coordinates can hold array blocks, so the cache has to be emptied before the
        // blocks are counted.
        fld::drop_coord_cache();
        OMtest_reset();
        EXPECT_EQ(ARRtest_live_blocks(), blocks) << "every array is released";
    }
    // A structured line of 3 nodes in 1-D space whose coordinates and node data vary in time.
    OMobj_id time_mesh(int nsteps) {
        // Both time classes are named at creation, so setting the step count below has no classes
        // to add.
        OMobj_id f = FLDcreate(OMinst_obj, "Time_Mesh_Struct Time_Node_Data", "t");
        EXPECT_FALSE(OMis_null_obj(f));
        int64_t dims[1] = {3};
        EXPECT_EQ(FLDset_nspace(f, 1), 1);
        EXPECT_EQ(FLDset_ndim(f, 1), 1);
        EXPECT_EQ(FLDset_dims(f, dims), 1);
        EXPECT_EQ(FLDset_time_nsteps(f, nsteps), 1);
        return f;
    }
    static std::vector<float> coords(OMobj_id step) {
        float* p = nullptr;
        int64_t n = 0;
        if (FLDget_coord(step, &p, &n, 0) != 1)
            return {};
        // The values are copied while the reference is still held; an empty result means the step
        // has no readable coordinates.
        std::vector<float> out(p, p + n);
        ARRfree(p);
        return out;
    }
    static void* coord_block(OMobj_id step) {
        float* p = nullptr;
        int64_t n = 0;
        if (FLDget_coord(step, &p, &n, 0) != 1)
            return nullptr;
        // The reference is dropped before the address is returned, so the result is good for
        // comparing but must not be dereferenced.
        ARRfree(p);
        return p;
    }
    int64_t blocks = 0;
};

TEST_F(FldTime, ObjectsWithoutStepsGainTheStepClasses) {
    struct Case {
        const char* types;
        bool coords_per_step;  // explicit coordinates vary per step; generated ones do not
    };
    const Case cases[] = {{"Mesh Node_Data", true},
                          {"Mesh_Struct Node_Data", true},
                          {"Mesh_Unif Node_Data", false},
                          {"Mesh_Rect Node_Data", false}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.types);
        // The counter gives each object its own name under the same parent.
        OMobj_id f = FLDcreate(OMinst_obj, c.types, ("f" + std::to_string(k++)).c_str());
        ASSERT_FALSE(OMis_null_obj(f));
        int n = -1;
        EXPECT_LT(FLDget_time_nsteps(f, &n), 0) << "no steps yet";
        ASSERT_EQ(FLDset_time_nsteps(f, 3), 1);
        ASSERT_EQ(FLDget_time_nsteps(f, &n), 1);
        EXPECT_EQ(n, 3);
        OMobj_id step{};
        // Steps count from 0, so with three steps 2 is the last; 3 and -1 are errors.
        EXPECT_EQ(FLDget_time_node_data(f, 2, &step), 1);
        EXPECT_LT(FLDget_time_node_data(f, 3, &step), 0);
        EXPECT_LT(FLDget_time_node_data(f, -1, &step), 0);
        EXPECT_EQ(FLDget_time_coordinates(f, 0, &step) == 1, c.coords_per_step);
        // Shrinking to one step makes index 1 invalid, although it was in range a moment ago.
        ASSERT_EQ(FLDset_time_nsteps(f, 1), 1) << "a second call only changes the count";
        EXPECT_LT(FLDget_time_node_data(f, 1, &step), 0);
    }

    // A cell set gets cell data per step; the step takes the cell-data calls.
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh", "cells");
    OMobj_id set{};
    ASSERT_EQ(FLDadd_cell_set(f, "Quad"), 1);
    ASSERT_EQ(FLDget_cell_set(f, 0, &set), 1);
    ASSERT_EQ(FLDset_ncells(set, 2), 1);
    // The step count goes on the cell set here, not on the field that owns it.
    ASSERT_EQ(FLDset_time_nsteps(set, 2), 1);
    OMobj_id step{};
    ASSERT_EQ(FLDget_time_cell_data(set, 1, &step), 1);
    ASSERT_EQ(FLDset_cell_data_ncomp(step, 1), 1);
    ASSERT_EQ(FLDset_cell_data_comp(step, 0, 1, "p", "Pa"), 1);
    double p[2] = {1.5, -1.5};
    ASSERT_EQ(FLDset_cell_data(step, 0, p, DTYPE_DOUBLE, 2, 0), 1);
    // The buffers are read through a double pointer below, so they need a double's alignment.
    alignas(8) char lo[8], hi[8];
    ASSERT_EQ(FLDget_cell_data_minmax(step, 0, lo, hi), 1);
    EXPECT_EQ(*reinterpret_cast<double*>(lo), -1.5);
    EXPECT_LT(FLDget_time_cell_data(set, 2, &step), 0);

    // Capturing starts only here, so the count covers the two calls below and not the expected
    // failures above.
    kt_test::Capture cap;
    EXPECT_LT(FLDset_time_nsteps(OMnull_obj, 2), 0);
    EXPECT_LT(FLDset_time_nsteps(set, -1), 0);
    EXPECT_EQ(cap.count(), 2u);
}

TEST_F(FldTime, StepsReadLikeAField) {
    OMobj_id f = time_mesh(2);
    const double times[2] = {0.5, 1.5};
    ASSERT_EQ(FLDset_time_values(f, times, 2), 1);
    for (int s = 0; s < 2; ++s) {
        OMobj_id cs{}, nd{};
        ASSERT_EQ(FLDget_time_coordinates(f, s, &cs), 1);
        ASSERT_EQ(FLDget_time_node_data(f, s, &nd), 1);
        // The numbers depend on the step, so mixed-up steps would show: step 0 gets 0, 1, 2 and
        // step 1 gets 1, 2, 3, with node data 10, 11, 12.
        std::vector<float> xyz = {float(s), float(s) + 1, float(s) + 2};
        ASSERT_EQ(FLDset_coord(cs, xyz.data(), 3, 0), 1);
        ASSERT_EQ(FLDset_node_data_ncomp(nd, 1), 1);
        ASSERT_EQ(FLDset_node_data_comp(nd, 0, 1, "h", "m"), 1);
        std::vector<int32_t> h = {10 * s, 10 * s + 1, 10 * s + 2};
        ASSERT_EQ(FLDset_node_data(nd, 0, h.data(), DTYPE_INT, 3, 0), 1);
    }
    // The step objects are fetched afresh, so the data must be found through the field and not
    // only through the ids used for writing.
    OMobj_id cs{}, nd{};
    ASSERT_EQ(FLDget_time_coordinates(f, 1, &cs), 1);
    ASSERT_EQ(FLDget_time_node_data(f, 1, &nd), 1);
    EXPECT_EQ(coords(cs), (std::vector<float>{1, 2, 3}));
    int type = 0;
    int32_t* h = nullptr;
    int64_t n = 0;
    ASSERT_EQ(FLDget_node_data(nd, 0, &type, &h, &n, 0), 1);
    EXPECT_EQ(std::vector<int32_t>(h, h + n), (std::vector<int32_t>{10, 11, 12}));
    ARRfree(h);
    alignas(8) char lo[8], hi[8];
    ASSERT_EQ(FLDget_node_data_minmax(nd, 0, lo, hi), 1);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(hi), 12);

    float* t = nullptr;
    ASSERT_EQ(FLDget_array_float(f, "time", &t, &n, 0), 1);
    // The times went in as doubles and come out as floats; 0.5 and 1.5 are exact in both, so plain
    // equality works.
    EXPECT_EQ(std::vector<float>(t, t + n), (std::vector<float>{0.5f, 1.5f}));
    ARRfree(t);
    kt_test::Capture cap;
    EXPECT_LT(FLDset_time_values(f, times, 1), 0) << "one time for two steps";
    EXPECT_EQ(cap.count(), 1u);
}

TEST_F(FldTime, StepsSharingABlockStayApartWhenOneIsWritten) {
    OMobj_id f = time_mesh(3);
    OMobj_id steps[3];
    // The test starts as the block's only holder and fills it before any step shares it.
    auto* shared = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, 3, nullptr));
    shared[0] = 1;
    shared[1] = 2;
    shared[2] = 3;
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(FLDget_time_coordinates(f, s, &steps[s]), 1);
        // Mode 2 hands over the block itself and adds a holder, where mode 0 elsewhere in these
        // tests takes the caller's local array.
        ASSERT_EQ(FLDset_coord(steps[s], shared, 3, 2), 1);
    }
    // The test gives up its own reference, leaving one per step, so the count below is 3 and not
    // 4.
    ARRfree(shared);
    for (OMobj_id s : steps)
        EXPECT_EQ(coord_block(s), shared) << "one block, three holders";
    EXPECT_EQ(ARRget_refcnt(shared), 3);

    float* w = nullptr;
    int64_t n = 0;
    // Asking for write access to a shared block has to give step 1 a separate one that keeps the
    // old values: after w[0] = 100 it reads 100, 2, 3, while steps 0 and 2 keep the shared
    // address.
    ASSERT_EQ(FLDget_coord(steps[1], &w, &n, 1), 1);
    w[0] = 100;
    ARRfree(w);
    EXPECT_EQ(coords(steps[1]), (std::vector<float>{100, 2, 3}));
    for (int s : {0, 2}) {
        EXPECT_EQ(coords(steps[s]), (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(coord_block(steps[s]), shared);
    }
    float other[3] = {7, 8, 9};
    ASSERT_EQ(FLDset_coord(steps[2], other, 3, 0), 1);
    EXPECT_EQ(coords(steps[0]), (std::vector<float>{1, 2, 3}));
    // Step 1 left when it was written and step 2 when it got new coordinates, so the holders went
    // from 3 to 2 to 1 and only step 0 remains.
    EXPECT_EQ(ARRget_refcnt(shared), 1);
}

}  // namespace
