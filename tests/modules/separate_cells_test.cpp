// The separate cells module through its object definition: nodes copied per cell, node data
// and nulls carried, shrinking about cell centres, poly runs renumbered, and inputs that give
// nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/cell_modules_fixture.h"

namespace {

using namespace kt_cell_modules_test;

// Two triangles sharing the edge 1-2 of a unit square.
const std::vector<float> kSepSquare = {0, 0, 1, 0, 0, 1, 1, 1};
// Equals the node's x, so the corners 0 to 3 carry 0, 1, 0, 1 and a copied value can be checked
// against its source node.
const NodeComp kSepX{"x", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }};
// Ten times the position gives the four corners different pairs, (0, 0), (10, 0), (0, 10) and (10,
// 10), so a wrong source node shows up. The last two values declare 0 as the null value.
const NodeComp kSepXY{"xy", 2, DTYPE_SHORT,
                      [](const float* p, double* o) {
                          o[0] = 10 * p[0];
                          o[1] = 10 * p[1];
                      },
                      true, 0};

class SeparateCells : public CellModulesTest {
  protected:
    // Parsing the definition already runs the module, so f must exist before this call and out can
    // be read right after it.
    void build(const std::string& params = "") {
        ASSERT_TRUE(parse("Keltrova.DVseparate_cells sc { in => <-.f; " + params + " };"));
        out = obj("sc.out");
    }
    OMobj_id out = OMnull_obj;
};

TEST_F(SeparateCells, EveryCellGetsItsOwnNodes) {
    cell_set_field("f", 2, kSepSquare, {{"Tri", {0, 1, 2, 1, 3, 2}}}, {kSepX, kSepXY});
    kt_test::Capture cap;
    build();
    EXPECT_EQ(reported(cap), "");
    ASSERT_EQ(nnodes_of(out), 6);
    EXPECT_EQ(set_names(out), std::vector<std::string>{"Tri"});
    EXPECT_EQ(connect_of(cell_set(out, 0)), (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
    // The second triangle lists nodes 1, 3, 2, so its copies stand at (1, 0), (1, 1), (0, 1); the
    // shared nodes 1 and 2 occur twice.
    EXPECT_EQ(coords_of(out), (std::vector<float>{0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1}));
    EXPECT_EQ(node_values(out, 0), (std::vector<double>{0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(node_values(out, 1),
              (std::vector<double>{0, 0, 10, 0, 0, 10, 10, 0, 10, 10, 0, 10}));
    int flag = 0, type = -1;
    char nv[8] = {};
    EXPECT_EQ(FLDget_node_null_data(out, 1, &flag, nv), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(FLDget_node_data_type(out, 1, &type), 1);
    EXPECT_EQ(type, DTYPE_SHORT);
    // flag still holds 1 from the other component, so reading 0 here proves that the call wrote it
    // for x.
    EXPECT_EQ(FLDget_node_null_data(out, 0, &flag, nv), 1);
    EXPECT_EQ(flag, 0);
    // The input is untouched.
    EXPECT_EQ(connect_of(cell_set(obj("f"), 0)), (std::vector<int64_t>{0, 1, 2, 1, 3, 2}));
}

TEST_F(SeparateCells, ShrinkingScalesEachCellAboutItsCentre) {
    struct Case {
        const char* params;
        std::vector<float> first_cell;  // its three nodes
    };
    // The first triangle's centre is (1/3, 1/3).
    const float c = 1.0f / 3.0f;
    // A node p goes to c + scale * (p - c): at 0.5 the node (1, 0) lands on (2/3, 1/6). With
    // shrink = 0 the scale is ignored, and scale 0 puts the three nodes on the centre.
    const Case cases[] = {
        {"shrink = 0; scale = 0.5;", {0, 0, 1, 0, 0, 1}},
        {"shrink = 1; scale = 0.5;", {c / 2, c / 2, c / 2 + 0.5f, c / 2, c / 2, c / 2 + 0.5f}},
        {"shrink = 1; scale = 0;", {c, c, c, c, c, c}},
        {"shrink = 1; scale = 1;", {0, 0, 1, 0, 0, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.params);
        // Each pass makes f and sc anew under the same names, so the objects of the pass before
        // have to go first; the definitions are then loaded again.
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_cells.v"}));
        cell_set_field("f", 2, kSepSquare, {{"Tri", {0, 1, 2, 1, 3, 2}}}, {kSepX});
        build(k.params);
        const std::vector<float> xy = coords_of(out);
        ASSERT_EQ(xy.size(), 12u);
        for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(xy[i], k.first_cell[i], 1e-6) << i;
        // The node data stays that of the input nodes.
        EXPECT_EQ(node_values(out, 0), (std::vector<double>{0, 1, 0, 1, 1, 0}));
    }
}

// Polylines given as runs keep two entries per polyline, renumbered to their copied runs;
// polygons list their copies.
TEST_F(SeparateCells, PolyRunsAndPolygonsAreRenumbered) {
    // The entries are pairs of first and last node: (1, 3) stands for nodes 1, 2, 3 and (0, 2) for
    // nodes 0, 1, 2.
    CellSetSpec lines{"Polyline", {1, 3, 0, 2}};
    lines.npolys = 2;
    // These are plain node lists laid end to end; poly_nnodes cuts the seven entries into 3, 2, 1,
    // 0 and 0, 1, 2.
    CellSetSpec polygons{"Polyhedron", {3, 2, 1, 0, 0, 1, 2}};
    polygons.npolys = 2;
    polygons.poly_nnodes = {4, 3};
    cell_set_field("f", 2, kSepSquare, {lines, polygons}, {kSepX});
    kt_test::Capture cap;
    build("shrink = 1; scale = 0.5;");
    EXPECT_EQ(reported(cap), "");
    // Runs of 3 nodes each, then polygons of 4 and 3.
    ASSERT_EQ(nnodes_of(out), 3 + 3 + 4 + 3);
    int64_t* p = nullptr;
    int64_t size = 0;
    ASSERT_EQ(FLDget_poly_connect(cell_set(out, 0), &p, &size, OM_GET_ARRAY_RD), 1);
    EXPECT_EQ(std::vector<int64_t>(p, p + size), (std::vector<int64_t>{0, 2, 3, 5}));
    ARRfree_f(p);
    ASSERT_EQ(FLDget_poly_connect(cell_set(out, 1), &p, &size, OM_GET_ARRAY_RD), 1);
    // Numbering goes on across cell sets: the polyline runs took nodes 0 to 5, so the polygon
    // copies begin at 6.
    EXPECT_EQ(std::vector<int64_t>(p, p + size), (std::vector<int64_t>{6, 7, 8, 9, 10, 11, 12}));
    ARRfree_f(p);
    EXPECT_EQ(node_values(out, 0),
              (std::vector<double>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0}));
    // The first run (nodes 1, 2, 3) shrinks about its mean.
    const std::vector<float> xy = coords_of(out);
    // The centre is (2/3, 2/3), so at scale 0.5 node 1 moves from (1, 0) to (5/6, 1/3).
    const float cx = (1 + 0 + 1) / 3.0f, cy = (0 + 1 + 1) / 3.0f;
    EXPECT_NEAR(xy[0], cx + (1 - cx) * 0.5f, 1e-6);
    EXPECT_NEAR(xy[1], cy + (0 - cy) * 0.5f, 1e-6);
}

TEST_F(SeparateCells, FailuresLeaveAnEmptyOutput) {
    cell_set_field("f", 2, kSepSquare, {{"Tri", {0, 1, 2, 1, 3, 2}}}, {kSepX});
    build();
    // The good run fills the output first, so the empty output checked below must come from the
    // failure.
    ASSERT_EQ(nnodes_of(out), 6);
    struct Case {
        const char* what;
        std::vector<int64_t> connect;
        int64_t nnodes;
        const char* message;
    };
    const Case cases[] = {
        {"a node outside the mesh", {0, 1, 2, 1, 7, 2}, 4,
         "DVseparate_cells_update: cell connectivity names a node outside the mesh\n"},
        {"no nodes", {0, 1, 2, 1, 3, 2}, 0,
         "DVseparate_cells_update: the input field has no nodes, cells are not separated\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMobj_id f = obj("f");
        std::vector<int64_t> conn = c.connect;
        kt_test::Capture cap;
        // The connectivity goes in before the node count, so the second case has its valid cells
        // back and fails for want of nodes alone.
        ASSERT_EQ(FLDset_node_connect(cell_set(f, 0), conn.data(), 6, 0), 1);
        ASSERT_EQ(FLDset_nnodes(f, c.nnodes), 1);
        // With no nodes, the message has to come from the run that the change of the node count
        // itself sets off; no direct call is made.
        if (c.nnodes > 0) {
            ASSERT_EQ(DVseparate_cells_update(obj("sc"), 0, 0), 0);
        }
        EXPECT_NE(reported(cap).find(c.message), std::string::npos) << reported(cap);
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
        EXPECT_EQ(ncomp_of(out), 0);
    }
}

// A uniform field has no cell sets to separate: one clear line, and nothing is left over from
// an earlier input.
TEST_F(SeparateCells, AStructuredInputIsRefusedClearly) {
    cell_set_field("f", 2, kSepSquare, {{"Tri", {0, 1, 2, 1, 3, 2}}}, {kSepX});
    build();
    ASSERT_EQ(nnodes_of(out), 6);
    Grid g;
    g.n[2] = 1;
    uniform_field("u", g, {kSepX});
    kt_test::Capture cap;
    ASSERT_TRUE(parse("sc.in => <-.u;"));
    // The whole captured text is compared, so a second report of the same refusal would fail too.
    EXPECT_EQ(reported(cap),
              "DVseparate_cells_update: the input field has no cell sets, cells are not "
              "separated\n");
    EXPECT_EQ(nnodes_of(out), 0);
    EXPECT_TRUE(set_names(out).empty());
    EXPECT_EQ(ncomp_of(out), 0);
}

}  // namespace
