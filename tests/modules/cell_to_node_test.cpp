// The cell-to-node module through its object definition: plain and inverse-distance averages,
// null cells, the components listed, sets that lack a component, and inputs that give nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/cell_modules_fixture.h"

namespace {

using namespace kt_cell_modules_test;

class CellToNode : public CellModulesTest {
  protected:
    void build(const std::string& params) {
        ASSERT_TRUE(parse("Keltrova.DVcell_to_node c2n { in => <-.f; " + params + " };"));
        out = obj("c2n.out_nd");
    }
    OMobj_id out = OMnull_obj;
};

// Two hexahedra side by side along x, holding 10 and 20.
Grid c2n_pair(int64_t split = -1) {
    Grid g;
    g.n[0] = 3;
    g.split = split;
    return g;
}

const CellComp kC2nTen{"ten", DTYPE_FLOAT, [](int64_t c) { return 10.0 + 10.0 * c; }};

TEST_F(CellToNode, ASharedNodeTakesTheMeanOfItsCells) {
    grid_field("f", c2n_pair(), {}, {kC2nTen});
    kt_test::Capture cap;
    build("comps = {0};");
    EXPECT_EQ(reported(cap), "");
    ASSERT_EQ(ncomp_of(out), 1);
    const std::vector<double> v = node_values(out, 0);
    ASSERT_EQ(v.size(), 12u);
    for (int n = 0; n < 12; ++n) EXPECT_EQ(v[n], 10.0 + 5.0 * (n % 3)) << n;
    char label[32] = {};
    EXPECT_EQ(FLDget_node_data_label(out, 0, label, sizeof label), 1);
    EXPECT_STREQ(label, "ten");
    // The range is that of the cells.
    char mn[8] = {}, mx[8] = {};
    EXPECT_EQ(FLDget_node_data_minmax(out, 0, mn, mx), 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, mn), 10);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, mx), 20);
    // "out" is the input's mesh with the new node data, ready to draw.
    const OMobj_id drawn = obj("c2n.out");
    EXPECT_EQ(nnodes_of(drawn), 12);
    EXPECT_EQ(set_names(drawn), std::vector<std::string>{"Hex"});
    EXPECT_EQ(coords_of(drawn), coords_of(obj("f")));
    EXPECT_EQ(node_values(drawn, 0), v);
}

// Two triangles of very different size share nodes 1 and 2; with "order" 2 the nearer centre
// weighs more.
TEST_F(CellToNode, OrderWeighsByInverseDistance) {
    const std::vector<float> xyz = {0, 0, 1, 0, 0, 1, 5, 5};
    CellSetSpec tris{"Tri", {0, 1, 2, 1, 3, 2}};
    tris.cell_data = {{10, 20}};
    for (int order : {0, 2}) {
        SCOPED_TRACE(order);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_cells.v"}));
        cell_set_field("f", 2, xyz, {tris});
        build("comps = {0}; order = " + std::to_string(order) + ";");
        const std::vector<double> v = node_values(out, 0);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0], 10);
        EXPECT_EQ(v[3], 20);
        // Node 1 lies at squared distance 5/9 from the small triangle's centre and 5 from the
        // large one's: weights 9/5 and 1/5.
        EXPECT_NEAR(v[1], order == 0 ? 15.0 : 11.0, 1e-4);
    }
}

TEST_F(CellToNode, NullCellsMakeTheirNodesNull) {
    const std::vector<float> xyz = {0, 0, 1, 0, 0, 1, 1, 1};
    CellSetSpec tris{"Tri", {0, 1, 2, 1, 3, 2}};
    tris.cell_data = {{-1, 20}, {1, 2}};
    cell_set_field("f", 2, xyz, {tris});
    char null_value[8] = {};
    UTILdouble_to_type(null_value, -1, DTYPE_FLOAT);
    ASSERT_EQ(FLDset_cell_null_data(cell_set(obj("f"), 0), 0, null_value, DTYPE_FLOAT), 1);
    build("comps = {0, 1};");
    ASSERT_EQ(ncomp_of(out), 2);
    EXPECT_EQ(node_values(out, 0), (std::vector<double>{-1, -1, -1, 20}));
    int flag = 0;
    char nv[8] = {};
    EXPECT_EQ(FLDget_node_null_data(out, 0, &flag, nv), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, nv), -1);
    // The second component has no null value of its own.
    EXPECT_EQ(FLDget_node_null_data(out, 1, &flag, nv), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(node_values(out, 1), (std::vector<double>{1, 1.5, 1.5, 2}));
}

// A set that lacks the component is left out of its average with a notice, the first and the
// last set as well as one between.
TEST_F(CellToNode, SetsThatLackTheComponentAreLeftOut) {
    for (int lacking : {0, 1}) {
        SCOPED_TRACE(lacking);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_cells.v"}));
        grid_field("f", c2n_pair(1), {}, {kC2nTen});
        ASSERT_EQ(FLDset_cell_data_ncomp(cell_set(obj("f"), lacking), 0), 1);
        kt_test::Capture cap;
        build("comps = {0};");
        EXPECT_EQ(reported(cap), "cell_to_node: cell set " + std::to_string(lacking) +
                                     " has no data component 0, skipping\n");
        const std::vector<double> v = node_values(out, 0);
        ASSERT_EQ(v.size(), 12u);
        const double kept = lacking == 0 ? 20 : 10;
        for (int n = 0; n < 12; ++n) {
            const int i = n % 3;
            // Nodes of the lacking cell alone hold nothing.
            const bool only_lacking = lacking == 0 ? i == 0 : i == 2;
            EXPECT_EQ(v[n], only_lacking ? 0 : kept) << n;
        }
    }
}

TEST_F(CellToNode, NothingToConvert) {
    grid_field("f", c2n_pair(), {}, {kC2nTen});
    {
        kt_test::Capture cap;
        build("comps = {};");
        EXPECT_EQ(reported(cap), "");
        EXPECT_EQ(ncomp_of(out), 0);
    }
    {
        kt_test::Capture cap;
        ASSERT_EQ(OMset_array(obj("c2n.comps"), DTYPE_INT, std::vector<int>{0}.data(), 1, 0), 1);
        ASSERT_EQ(ncomp_of(out), 1);
        ASSERT_EQ(FLDset_nnodes(obj("f"), 0), 1);
        EXPECT_EQ(reported(cap), "");
        EXPECT_EQ(ncomp_of(out), 0);
    }
}

TEST_F(CellToNode, AMissingComponentIsReportedAndLeavesNoComponents) {
    grid_field("f", c2n_pair(), {}, {kC2nTen});
    build("comps = {0};");
    ASSERT_EQ(ncomp_of(out), 1);
    kt_test::Capture cap;
    ASSERT_EQ(OMset_array(obj("c2n.comps"), DTYPE_INT, std::vector<int>{0, 3}.data(), 2, 0), 1);
    EXPECT_EQ(reported(cap),
              "cell_to_node: cell set 0 has no data component 3, skipping\n"
              "cell_to_node: no cell set has data component 3, cell to node is not performed\n");
    EXPECT_EQ(ncomp_of(out), 0);
}

}  // namespace
