// Cell data carried from input cell sets to ranges of an output cell set: offsets of successive
// sets, components the input lacks, empty contributions, ids, nulls and the field-wide range.
#include <cstdint>
#include <string>
#include <vector>

#include "src/modules/copy_cell_data.h"
#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

const NodeComp kX{"x", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }};

class CopyCellData : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        // 27 hexahedra in two sets of 20 and 7; component 0 without an id, 1 with one and a
        // null value.
        Grid g;
        g.n[0] = g.n[1] = g.n[2] = 4;
        g.split = 20;
        const CellComp a{"a", DTYPE_FLOAT, [](int64_t c) { return 0.5 * static_cast<double>(c); }};
        const CellComp b{"b", DTYPE_INT, [](int64_t c) { return 100 + static_cast<double>(c); }, 7};
        in = grid_field("f", g, {kX}, {a, b});
        OMobj_id s1 = cell_set(in, 1);
        char null_value[8] = {};
        UTILdouble_to_type(null_value, 120, DTYPE_INT);
        ASSERT_EQ(FLDset_cell_null_data(s1, 1, null_value, DTYPE_INT), 1);
        out = FLDcreate(OMinst_obj, "Mesh", "o");
        ASSERT_EQ(FLDadd_cell_set(out, "Tri"), 1);
        set = cell_set(out, 0);
        ASSERT_EQ(FLDset_ncells(set, 8), 1);
        ASSERT_EQ(FLDset_cell_data_ncomp(set, 3), 1);
    }
    OMobj_id in = OMnull_obj, out = OMnull_obj, set = OMnull_obj;
};

TEST_F(CopyCellData, SuccessiveSetsFillTheirOwnRanges) {
    const int comps[] = {1, 5, 0};
    const int64_t from0[] = {4, 0, 19, 3, 3};
    const int64_t from1[] = {6, 0, 2};
    kt_test::Capture cap;
    ASSERT_EQ(FUNCcopy_cell_data(in, cell_set(in, 0), set, 5, from0, 3, comps, 0), 1);
    ASSERT_EQ(FUNCcopy_cell_data(in, cell_set(in, 1), set, 3, from1, 3, comps, 5), 1);
    EXPECT_EQ(cap.count(), 0u) << reported(cap);
    // Set 1 starts at input cell 20.
    EXPECT_EQ(cell_values(set, 0), (std::vector<double>{104, 100, 119, 103, 103, 126, 120, 122}));
    EXPECT_EQ(cell_values(set, 2), (std::vector<double>{2, 0, 9.5, 1.5, 1.5, 13, 10, 11}));
    // The component the input lacks is declared but gets nothing.
    EXPECT_TRUE(cell_values(set, 1).empty());

    int id = 0;
    EXPECT_EQ(FLDget_cell_data_id(set, 0, &id), 1);
    EXPECT_EQ(id, 7);
    EXPECT_NE(FLDget_cell_data_id(set, 2, &id), 1);
    char label[64] = {};
    EXPECT_EQ(FLDget_cell_data_label(set, 2, label, sizeof label), 1);
    EXPECT_STREQ(label, "a");
    // The null of the last set that brought one, and the range of the whole input field.
    int flag = 0;
    char value[8] = {};
    ASSERT_EQ(FLDget_cell_null_data(set, 0, &flag, value), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_INT, value), 120);
    char lo[8] = {}, hi[8] = {};
    ASSERT_EQ(FLDget_cell_data_minmax(set, 2, lo, hi), 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, lo), 0);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, hi), 13);
}

TEST_F(CopyCellData, EmptyContributionsAndBadLists) {
    const int comps[] = {0};
    // No cells from this set: the component is declared with its null flag and range.
    EXPECT_EQ(FUNCcopy_cell_data(in, cell_set(in, 0), set, 0, nullptr, 1, comps, 0), 1);
    int flag = -1;
    char value[8] = {};
    EXPECT_EQ(FLDget_cell_null_data(set, 0, &flag, value), 1);
    EXPECT_EQ(flag, 0);
    // No components: nothing to do.
    EXPECT_EQ(FUNCcopy_cell_data(in, cell_set(in, 0), set, 0, nullptr, 0, nullptr, 0), 1);

    // A producing cell outside the input set, or a range past the output set.
    const int64_t beyond[] = {1, 20};
    const int64_t fine[] = {1, 2};
    kt_test::Capture cap;
    EXPECT_EQ(FUNCcopy_cell_data(in, cell_set(in, 0), set, 2, beyond, 1, comps, 0), 0);
    EXPECT_EQ(FUNCcopy_cell_data(in, cell_set(in, 0), set, 2, fine, 1, comps, 7), 0);
    EXPECT_EQ(reported(cap),
              "FUNCcopy_cell_data: cell index out of range\n"
              "FUNCcopy_cell_data: Error setting cell data\n");
}

}  // namespace
