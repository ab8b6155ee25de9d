// The external edges module through its object definition: boundaries and creases by angle
// on surfaces and on the outer faces of volumes, the sets kept and removed, and inputs that
// give nothing.
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/modules/cell_modules_fixture.h"

namespace {

using namespace kt_cell_modules_test;

using EdgeSet = std::set<std::pair<int64_t, int64_t>>;

// A unit square of two triangles (0 1 2, 0 2 3) whose second triangle is folded out of the
// plane by `fold` degrees about their shared diagonal 0-2.
std::vector<float> ext_edge_square(double fold) {
    const double r = fold * M_PI / 180.0;
    // Node 3 rotates about the line through nodes 0 and 2 (the diagonal).
    const double half = 0.5;
    const float x3 = static_cast<float>(half - half * std::cos(r));
    const float y3 = static_cast<float>(half + half * std::cos(r));
    const float z3 = static_cast<float>(std::sqrt(2.0) * half * std::sin(r));
    return {0, 0, 0, 1, 0, 0, 1, 1, 0, x3 + 0.0f, y3, z3};
}

class ExtEdge : public CellModulesTest {
  protected:
    void build(double angle) {
        ASSERT_TRUE(parse("Keltrova.DVext_edge ee { in => <-.f; angle = " +
                          std::to_string(angle) + "; };"));
        out = obj("ee.out_field");
    }
    // Every edge of the output's "Line" sets after the first `kept` sets.
    EdgeSet edges(int kept) {
        EdgeSet e;
        const std::vector<std::string> names = set_names(out);
        for (size_t s = static_cast<size_t>(kept); s < names.size(); ++s) {
            EXPECT_EQ(names[s], "Line");
            const std::vector<int64_t> c = connect_of(cell_set(out, static_cast<int>(s)));
            for (size_t k = 0; k + 1 < c.size(); k += 2) {
                EXPECT_LT(c[k], c[k + 1]);
                e.insert({c[k], c[k + 1]});
            }
        }
        return e;
    }
    OMobj_id out = OMnull_obj;
};

TEST_F(ExtEdge, EdgesAreDrawnByAngle) {
    struct Case {
        const char* what;
        double fold;  // degrees; < 0: the cube
        double angle;
        bool flip_second;  // the second triangle wound the other way
        EdgeSet expected;
    };
    const EdgeSet outline = {{0, 1}, {1, 2}, {2, 3}, {0, 3}};
    EdgeSet with_diagonal = outline;
    with_diagonal.insert({0, 2});
    const Case cases[] = {
        {"flat square, angle 0.5: the outline", 0, 0.5, false, outline},
        {"flat square, angle 0: every corner edge", 0, 0.0, false, with_diagonal},
        {"folded 30 degrees, angle 0.5: the crease too", 30, 0.5, false, with_diagonal},
        {"folded 30 degrees, angle 0.6: no crease", 30, 0.6, false, outline},
        {"folded, angle above pi: boundaries only", 90, 3.2, false, outline},
        {"opposite windings meet as a crease", 0, 0.5, true, with_diagonal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_cells.v"}));
        const std::vector<int64_t> tris =
            c.flip_second ? std::vector<int64_t>{0, 1, 2, 0, 3, 2} : std::vector<int64_t>{0, 1, 2, 0, 2, 3};
        cell_set_field("f", 3, ext_edge_square(c.fold), {{"Tri", tris}});
        kt_test::Capture cap;
        build(c.angle);
        EXPECT_EQ(reported(cap), "");
        EXPECT_EQ(edges(0), c.expected);
    }
}

// A cube's faces meet at right angles: all twelve edges, found through its outer faces; the
// input's line set stays in front of them, its node data is shared.
TEST_F(ExtEdge, VolumesAreSearchedThroughTheirFaces) {
    const NodeComp x{"x", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }};
    cell_set_field("f", 3, cube_nodes(0),
                {{"Line", {0, 7}}, {"Hex", cube_hex(0)}, {"Quad", {0, 1, 3, 2}}}, {x});
    kt_test::Capture cap;
    build(0.5);
    EXPECT_EQ(reported(cap), "");
    const std::vector<std::string> names = set_names(out);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "Line");
    EXPECT_EQ(connect_of(cell_set(out, 0)), (std::vector<int64_t>{0, 7}));
    // The hexahedron's edges, then the quad's outline (all four of its edges are boundaries).
    EdgeSet cube;
    for (const auto& [a, b] : std::vector<std::pair<int64_t, int64_t>>{
             {0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}})
        cube.insert({a, b});
    EdgeSet hex_edges;
    const std::vector<int64_t> hc = connect_of(cell_set(out, 1));
    for (size_t k = 0; k + 1 < hc.size(); k += 2) hex_edges.insert({hc[k], hc[k + 1]});
    EXPECT_EQ(hc.size(), 24u);
    EXPECT_EQ(hex_edges, cube);
    EXPECT_EQ(connect_of(cell_set(out, 2)).size(), 8u);
    EXPECT_EQ(nnodes_of(out), 8);
    EXPECT_EQ(node_values(out, 0), node_values(obj("f"), 0));
    // The input keeps its own sets.
    EXPECT_EQ(set_names(obj("f")), (std::vector<std::string>{"Line", "Hex", "Quad"}));
}

TEST_F(ExtEdge, LinesAloneAreKeptAndNothingIsAdded) {
    cell_set_field("f", 3, cube_nodes(0), {{"Line", {0, 1, 1, 3}}});
    build(0.5);
    EXPECT_EQ(set_names(out), std::vector<std::string>{"Line"});
}

TEST_F(ExtEdge, FailuresLeaveAnEmptyOutput) {
    cell_set_field("f", 3, cube_nodes(0), {{"Hex", cube_hex(0)}});
    build(0.5);
    ASSERT_EQ(set_names(out).size(), 1u);
    {
        // A corner outside the mesh.
        kt_test::Capture cap;
        OMobj_id set = cell_set(obj("f"), 0);
        std::vector<int64_t> bad = cube_hex(0);
        bad[5] = 99;
        ASSERT_EQ(FLDset_node_connect(set, bad.data(), 8, 0), 1);
        EXPECT_NE(reported(cap).find("ext_edge: faces are not extracted"), std::string::npos)
            << reported(cap);
        EXPECT_TRUE(set_names(out).empty());
        EXPECT_LE(nnodes_of(out), 0);
    }
    {
        kt_test::Capture cap;
        ASSERT_EQ(FLDset_nnodes(obj("f"), 0), 1);
        EXPECT_EQ(reported(cap), "ext_edge: the input field has no nodes, edges are not extracted\n");
        EXPECT_TRUE(set_names(out).empty());
    }
}

}  // namespace
