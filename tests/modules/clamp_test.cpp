// The clamp module through its object definition: bounds on one element of the first node-data
// component, null values kept, the range copied or recomputed, and refused inputs.
#include <string>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// These tests put DVclamp on a line of three nodes and compare its output with values worked out
// by hand. Fields come from grid_field with components whose values follow from x, and the module
// is then connected to them in parsed text. Changing a parameter or the input connection
// afterwards updates the same output, which the range and empty-input tests rely on. The first
// test checks both the data output and the drawable field, the others the data output alone.
class Clamp : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_arith.v"}));
    }
};

// Three nodes along x at 0, 1, 2.
Grid clamp_line() {
    Grid g;
    // One node along y and z leaves a line, so node n has x = n and the formulas below can be
    // worked out per node.
    g.n[0] = 3;
    g.n[1] = 1;
    g.n[2] = 1;
    return g;
}

// 1, 5, 9.
const NodeComp kClampScalar{"s", 1, DTYPE_FLOAT,
                            [](const float* p, double* o) { o[0] = 1 + 4 * p[0]; }};
// (x, 1 + 4x, -x) per node.
const NodeComp kClampVec{"v", 3, DTYPE_FLOAT, [](const float* p, double* o) {
                             // Each element has its own values, so clamping the wrong one shows:
                             // only element 1 runs 1, 5, 9.
                             o[0] = p[0];
                             o[1] = 1 + 4 * p[0];
                             o[2] = -p[0];
                         }};
const NodeComp kClampInt{"i", 1, DTYPE_INT, [](const float* p, double* o) { o[0] = 1 + 4 * p[0]; }};

TEST_F(Clamp, BoundsOnOneElement) {
    struct Case {
        const char* what;
        NodeComp comp;
        std::string params;
        // Vector results are listed node by node. With component = 1 the middle values 1, 5, 9
        // become 3, 5, 7 and the rest stay. An element outside 0 to 2 falls back to element 0,
        // whose 0, 1, 2 become 0.5, 1, 1 under the bounds 0.5 and 1. For integers 2.7 and 7.9 act
        // as 2 and 7, giving 2, 5, 7; rounded bounds would give 3, 5, 8.
        std::vector<double> want;
        bool warned = false;
    } cases[] = {
        {"both bounds", kClampScalar, "min_value = 3; max_value = 7;", {3, 5, 7}},
        {"upper bound only", kClampScalar, "below = 0; min_value = 3; max_value = 7;", {1, 5, 7}},
        {"no bound",
         kClampScalar,
         "below = 0; above = 0; min_value = 3; max_value = 7;",
         {1, 5, 9}},
        {"middle element of vectors",
         kClampVec,
         "component = 1; min_value = 3; max_value = 7;",
         {0, 3, 0, 1, 5, -1, 2, 7, -2}},
        {"element past the vector",
         kClampVec,
         "component = 3; min_value = 0.5; max_value = 1;",
         {0.5, 1, 0, 1, 5, -1, 1, 9, -2},
         true},
        {"negative element",
         kClampVec,
         "component = -1; min_value = 0.5; max_value = 1;",
         {0.5, 1, 0, 1, 5, -1, 1, 9, -2},
         true},
        {"integer bounds truncated", kClampInt, "min_value = 2.7; max_value = 7.9;", {2, 5, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The names "f" and "c" are used again in every case, so each starts from a reset with the
        // definitions loaded anew.
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_arith.v"}));
        // The second component is there only to show that it does not reach the output.
        grid_field("f", clamp_line(), {c.comp, kClampScalar});
        kt_test::Capture cap;
        ASSERT_TRUE(parse("Keltrova.DVclamp c { &in => <-.f; " + c.params + " };"));
        EXPECT_EQ(reported(cap), c.warned ? "clamp: component is out of range, assume 0-th\n" : "");
        EXPECT_EQ(nnodes_of(obj("c.out")), 3);
        EXPECT_EQ(ncomp_of(obj("c.out")), 1) << "only the first component";
        EXPECT_EQ(node_values(obj("c.out"), 0), c.want);
        int type = -1;
        ASSERT_EQ(FLDget_node_data_type(obj("c.out"), 0, &type), 1);
        // Clamping keeps the data type, integers included.
        EXPECT_EQ(type, c.comp.type);
        // The drawable field carries the clamped values on the input's mesh.
        EXPECT_EQ(node_values(obj("c.out_fld"), 0), c.want);
    }
}

TEST_F(Clamp, NullsLabelsAndRange) {
    NodeComp with_null = kClampScalar;
    with_null.null_flag = true;
    // The value of the last node, 9, becomes the null value. It lies above max_value, so plain
    // clamping would turn it into 7 and the node would no longer read as null.
    with_null.null_value = 9;
    const OMobj_id f = grid_field("f", clamp_line(), {with_null});
    // The id is set on the input before the module exists, so the 42 found below was carried over
    // by the module.
    ASSERT_EQ(FLDset_node_data_id(f, 0, 42), 1);
    ASSERT_TRUE(parse("Keltrova.DVclamp c { &in => <-.f; min_value = 3; max_value = 7; };"));
    const OMobj_id out = obj("c.out");
    EXPECT_EQ(node_values(out, 0), (std::vector<double>{3, 5, 9})) << "the null value stays";
    int flag = 0;
    char value[8] = {};
    ASSERT_EQ(FLDget_node_null_data(out, 0, &flag, value), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, value), 9);
    char label[64] = {}, units[64] = {};
    ASSERT_EQ(FLDget_node_data_label(out, 0, label, sizeof label), 1);
    ASSERT_EQ(FLDget_node_data_units(out, 0, units, sizeof units), 1);
    EXPECT_STREQ(label, "s");
    EXPECT_STREQ(units, "u");
    int id = 0;
    ASSERT_EQ(FLDget_node_data_id(out, 0, &id), 1);
    EXPECT_EQ(id, 42);
    // The range: the clamped values' (nulls left out) or the input's.
    char lo[8] = {}, hi[8] = {};
    ASSERT_EQ(FLDget_node_data_minmax(out, 0, lo, hi), 1);
    // From 3, 5 and the null 9 the range is 3 to 5; counting the null would give 9 as the maximum.
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, lo), 3);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, hi), 5);
    // With reset_minmax off the range is the input's, 1 to 5, again without the null. Its minimum
    // then lies below the smallest clamped value, 3.
    ASSERT_TRUE(parse("c.reset_minmax = 0;"));
    ASSERT_EQ(FLDget_node_data_minmax(out, 0, lo, hi), 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, lo), 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, hi), 5);
}

TEST_F(Clamp, InputWithoutNodeDataEmptiesTheOutput) {
    grid_field("f", clamp_line(), {kClampScalar});
    grid_field("bare", clamp_line(), {});
    ASSERT_TRUE(parse("Keltrova.DVclamp c { &in => <-.f; };"));
    // The output must hold a component first, so that the later 0 shows it was removed.
    ASSERT_EQ(ncomp_of(obj("c.out")), 1);
    kt_test::Capture cap;
    // Connecting the other field is enough to run the module again, so the capture is opened
    // before it.
    ASSERT_TRUE(parse("c.in => <-.bare;"));
    EXPECT_EQ(reported(cap), "clamp: input has no node data\n");
    EXPECT_EQ(ncomp_of(obj("c.out")), 0) << "no values of the last input";
}

}  // namespace
