// The component extraction modules through their object definitions: a vector assembled from
// elements of several components, one element as a scalar, cell-data sets by reference, and
// the lists and inputs they refuse.
#include <string>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// Runs three extraction modules built from V text: one assembles a vector from chosen elements,
// one takes a single element as a scalar, and one lists cell sets by reference. The first two are
// checked on a two-node line whose component values differ, so each number in a result shows where
// it came from. Their refusal tables restore a good state, open a capture, apply one bad setting
// and then expect a single message and an output without components. The third test only changes a
// count and looks at the list of references.
class Extract : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_arith.v"}));
    }
    // A label that cannot be read comes back as an empty string, so the comparison in the test
    // fails instead of reading an unfilled buffer.
    std::string label_of(OMobj_id f, int c) {
        char label[256] = {};
        return FLDget_node_data_label(f, c, label, sizeof label) == 1 ? label : "";
    }
};

// Two nodes along x at 0 and 1.
Grid extr_line() {
    // Only y and z are reduced to one node; x keeps the Grid default of two.
    Grid g;
    g.n[1] = 1;
    g.n[2] = 1;
    return g;
}

// (10 + x, 20 + x).
const NodeComp kExtrPair{"velocity", 2, DTYPE_FLOAT, [](const float* p, double* o) {
                             o[0] = 10 + p[0];
                             o[1] = 20 + p[0];
                         }};
const NodeComp kExtrScalar{"pressure", 1, DTYPE_FLOAT,
                           [](const float* p, double* o) { o[0] = 30 + p[0]; }};
// Its only purpose is a data type that differs from the float components, for the mixed types
// case.
const NodeComp kExtrDouble{"d", 1, DTYPE_DOUBLE, [](const float* p, double* o) { o[0] = p[0]; }};
const NodeComp kExtrTriple{"velocity", 3, DTYPE_FLOAT, [](const float* p, double* o) {
                               o[0] = p[0];
                               o[1] = 1 + p[0];
                               o[2] = 2 + p[0];
                           }};

TEST_F(Extract, VectorFromElementsOfSeveralComponents) {
    NodeComp nulled = kExtrScalar;
    // Only this component has a null value set, and it is listed last, so the output's null value
    // must be searched for beyond the first listed component.
    nulled.null_flag = true;
    nulled.null_value = 31;
    grid_field("f", extr_line(), {kExtrPair, nulled, kExtrDouble});
    ASSERT_TRUE(
        parse("Keltrova.DVextr_vector e { &in => <-.f; veclen = 3; "
              "components = {0, 0, 1}; sub_components = {0, 1, 0}; };"));
    const OMobj_id out = obj("e.out");
    EXPECT_EQ(nnodes_of(out), 2);
    ASSERT_EQ(ncomp_of(out), 1);
    // Element i comes from components[i] at sub_components[i]: velocity[0], velocity[1],
    // pressure[0]. That is 10, 20, 30 at x = 0 and 11, 21, 31 at x = 1, stored node after node.
    EXPECT_EQ(node_values(out, 0), (std::vector<double>{10, 20, 30, 11, 21, 31}));
    int veclen = 0, type = -1, flag = 0;
    char null_value[8] = {};
    ASSERT_EQ(FLDget_node_data_veclen(out, 0, &veclen), 1);
    ASSERT_EQ(FLDget_node_data_type(out, 0, &type), 1);
    ASSERT_EQ(FLDget_node_null_data(out, 0, &flag, null_value), 1);
    EXPECT_EQ(veclen, 3);
    EXPECT_EQ(type, DTYPE_FLOAT);
    EXPECT_EQ(label_of(out, 0), "combine_vector");
    EXPECT_EQ(flag, 1) << "the null value of the listed component that has one";
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, null_value), 31);
    EXPECT_EQ(node_values(obj("e.out_fld"), 0), node_values(out, 0));

    // keeps_nodes tells how far the module got: when a parameter array cannot be read the output
    // has no nodes either, while a bad entry in a readable array leaves the two nodes without
    // data. Valid entries are components 0 to 2 and, for the pair, sub-components 0 and 1.
    struct Case {
        const char* what;
        const char* params;
        const char* message;
        bool keeps_nodes;
    } cases[] = {
        {"fewer components than veclen", "components = {0, 0};",
         "extr_vec: cannot get component array, vector is not created", false},
        {"no sub-components", "sub_components = {};",
         "extr_vec: cannot get sub-component array, vector is not created", false},
        {"component past the list", "components = {0, 3, 1};",
         "extr_vec: requested component does not exist, vector is not created", true},
        {"two data types", "components = {0, 2, 1}; sub_components = {0, 0, 0};",
         "extr_vec: data type must be the same for all input components", true},
        {"element past its vector", "sub_components = {0, 2, 0};",
         "extr_vec: requested sub-component does not exist, vector is not created", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both arrays are restored, since a case may have changed either one.
        ASSERT_TRUE(parse("e { components = {0, 0, 1}; sub_components = {0, 1, 0}; };"));
        ASSERT_EQ(ncomp_of(out), 1);
        kt_test::Capture cap;
        // The parameters of a case go in as one block. For the mixed types case this matters:
        // components {0, 2, 1} with the old sub_components would ask for element 1 of the
        // one-element "d", a different error.
        parse(std::string("e { ") + c.params + " };");
        EXPECT_EQ(reported(cap), std::string(c.message) + "\n");
        EXPECT_EQ(ncomp_of(out), 0);
        EXPECT_EQ(nnodes_of(out), c.keeps_nodes ? 2 : 0);
    }
}

TEST_F(Extract, ScalarElementAndItsLabel) {
    grid_field("f", extr_line(), {kExtrTriple});
    grid_field("p", extr_line(), {kExtrScalar});
    grid_field("bare", extr_line(), {});
    ASSERT_TRUE(parse("Keltrova.DVextr_scalar e { &in => <-.f; component = 1; };"));
    const OMobj_id out = obj("e.out");
    // Element 1 of the triple is 1 + x.
    EXPECT_EQ(node_values(out, 0), (std::vector<double>{1, 2}));
    // An element of a vector gets its index in the label; the scalar below keeps the plain name.
    EXPECT_EQ(label_of(out, 0), "velocity[1]");
    // Input and component change together, because element 1 does not exist in the one-element
    // "p".
    ASSERT_TRUE(parse("e { in => <-.p; component = 0; };"));
    EXPECT_EQ(node_values(out, 0), (std::vector<double>{30, 31}));
    EXPECT_EQ(label_of(out, 0), "pressure");
    EXPECT_EQ(node_values(obj("e.out_fld"), 0), (std::vector<double>{30, 31}));

    struct Case {
        const char* what;
        const char* params;
        const char* message;
    } cases[] = {
        {"element 3 of three", "in => <-.f; component = 3;",
         "extr_scalar: requested component does not exist, scalar is not created"},
        {"element -1", "in => <-.f; component = -1;",
         "extr_scalar: requested component does not exist, scalar is not created"},
        {"no node data", "in => <-.bare; component = 0;",
         "extr_scalar: input has no node data, scalar is not created"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Element 2 is valid and gives 2 + x, so there are values to lose when the bad setting
        // follows.
        ASSERT_TRUE(parse("e { in => <-.f; component = 2; };"));
        ASSERT_EQ(node_values(out, 0), (std::vector<double>{2, 3}));
        // Opened after the good run, so the exact match covers the bad setting alone.
        kt_test::Capture cap;
        parse(std::string("e { ") + c.params + " };");
        EXPECT_EQ(reported(cap), std::string(c.message) + "\n");
        EXPECT_EQ(ncomp_of(out), 0) << "no values of the last run";
    }
}

TEST_F(Extract, CellComponentSetsByReference) {
    // No input is connected: the list of references depends on nsets alone.
    ASSERT_TRUE(parse("Keltrova.DVextr_cell_comp e { nsets = 3; };"));
    const OMobj_id list = obj("e.out_cd.cell_set");
    int n = -1;
    ASSERT_EQ(OMget_num_refs(list, &n), 1);
    ASSERT_EQ(n, 3);
    for (int s = 0; s < 3; ++s) {
        OMobj_id ref = OMnull_obj;
        ASSERT_EQ(OMget_array_ref(list, s, &ref), 1);
        // Position s must refer to set s, as the order of the list decides which cell set the data
        // belong to.
        EXPECT_EQ(ref, obj(("e.out_sets[" + std::to_string(s) + "].out_set").c_str()));
    }
    int nsets = -1;
    ASSERT_EQ(FLDget_ncell_sets(obj("e.out_cd"), &nsets), 1);
    EXPECT_EQ(nsets, 3);
    ASSERT_TRUE(parse("e.nsets = 0;"));
    // An empty list is still a successful query, with a count of 0.
    ASSERT_EQ(OMget_num_refs(list, &n), 1);
    EXPECT_EQ(n, 0);
}

}  // namespace
