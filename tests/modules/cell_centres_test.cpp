// The cell centres module through its object definition: one node per cell at its centre with
// the cell data, set after set, components a later set lacks or holds otherwise, poly runs, and
// inputs without cells.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/cell_modules_fixture.h"

namespace {

using namespace kt_cell_modules_test;

// These tests run DVcell_centres on small hand-made fields and compare the nodes, coordinates and
// data it gives with values worked out by hand. Each test first makes the field "f", then calls
// build(), which connects a module to it and keeps the module's output in out. Later edits of "f"
// are followed by the module without another build(), so a test can go on changing its input and
// look at the same out. Where messages matter, a Capture has to be open before the step that
// causes them.
class CellCentres : public CellModulesTest {
  protected:
    // "f" has to exist before this call, as the parsed text connects to it by name. A failed
    // ASSERT here leaves only build(), not the test that called it; out then stays null.
    void build() {
        ASSERT_TRUE(parse("Keltrova.DVcell_centres cc { in => <-.f; };"));
        out = obj("cc.out");
    }
    OMobj_id out = OMnull_obj;
};

TEST_F(CellCentres, EveryHexahedronBecomesANodeAtItsCentre) {
    Grid g;
    // Three nodes along each axis make two cells along each, so 2 x 2 x 2 = 8 hexahedra.
    g.n[0] = g.n[1] = g.n[2] = 3;
    grid_field("f", g, {}, {{"id", DTYPE_INT, [](int64_t c) { return 100.0 + c; }, 7}});
    kt_test::Capture cap;
    build();
    EXPECT_EQ(reported(cap), "");
    ASSERT_EQ(nnodes_of(out), 8);
    // The centres are bare nodes: the output gets no cell sets.
    EXPECT_TRUE(set_names(out).empty());
    const std::vector<float> xyz = coords_of(out);
    ASSERT_EQ(xyz.size(), 24u);
    // Cells are numbered with x fastest. Cell 5 has x index 5 % 2 = 1, y index (5 / 2) % 2 = 0 and
    // z index 5 / 4 = 1, so its centre is (1.5, 0.5, 1.5). Halves are exact in float, which allows
    // EXPECT_EQ.
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(xyz[3 * c], 0.5f + static_cast<float>(c % 2)) << c;
        EXPECT_EQ(xyz[3 * c + 1], 0.5f + static_cast<float>((c / 2) % 2)) << c;
        EXPECT_EQ(xyz[3 * c + 2], 0.5f + static_cast<float>(c / 4)) << c;
    }
    EXPECT_EQ(node_values(out, 0), (std::vector<double>{100, 101, 102, 103, 104, 105, 106, 107}));
    // The id and the flag start at values other than the expected ones, so a getter that writes
    // nothing cannot pass.
    int type = -1, id = 0, flag = 1;
    char nv[8] = {}, label[16] = {};
    EXPECT_EQ(FLDget_node_data_type(out, 0, &type), 1);
    EXPECT_EQ(type, DTYPE_INT);
    EXPECT_EQ(FLDget_node_data_id(out, 0, &id), 1);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(FLDget_node_data_label(out, 0, label, sizeof label), 1);
    EXPECT_STREQ(label, "id");
    EXPECT_EQ(FLDget_node_null_data(out, 0, &flag, nv), 1);
    EXPECT_EQ(flag, 0);
}

// Components are those of the first set; a second set that lacks one, or holds it with another
// vector length or type, leaves zeros on its nodes.
TEST_F(CellCentres, ComponentsTheFirstSetDefines) {
    const std::vector<float> xyz = {0, 0, 2, 0, 0, 2, 2, 2};
    CellSetSpec first{"Tri", {0, 1, 2}};
    first.cell_data = {{5}, {6}};
    struct Case {
        const char* what;
        std::vector<std::vector<double>> data;
        int veclen, type;
        // Expected component 1, one value per node: the 6 of the first set, then 9 if the second
        // set's component matches, else 0.
        std::vector<double> comp1;
    };
    const Case cases[] = {
        {"same components", {{8}, {9}}, 1, DTYPE_FLOAT, {6, 9}},
        {"component 1 missing", {{8}}, 1, DTYPE_FLOAT, {6, 0}},
        {"another vector length", {{8, 8}, {9, 9}}, 2, DTYPE_FLOAT, {6, 0}},
        {"another data type", {{8}, {9}}, 1, DTYPE_DOUBLE, {6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_cells.v"}));
        CellSetSpec second{"Tri", {1, 3, 2}};
        second.cell_data = c.data;
        second.cell_veclen = c.veclen;
        second.cell_type = c.type;
        cell_set_field("f", 2, xyz, {first, second});
        kt_test::Capture cap;
        build();
        EXPECT_EQ(reported(cap), "");
        ASSERT_EQ(nnodes_of(out), 2);
        const std::vector<float> centres = coords_of(out);
        ASSERT_EQ(centres.size(), 4u);
        // Triangle 0, 1, 2 has x = (0 + 2 + 0) / 3; triangle 1, 3, 2 has y = (0 + 2 + 2) / 3.
        EXPECT_FLOAT_EQ(centres[0], 2.0f / 3.0f);
        EXPECT_FLOAT_EQ(centres[3], 4.0f / 3.0f);
        // With another vector length or type component 0 does not match either, so its values are
        // compared only in the first two cases.
        if (c.veclen == 1 && c.type == DTYPE_FLOAT) {
            EXPECT_EQ(node_values(out, 0), (std::vector<double>{5, 8}));
        }
        EXPECT_EQ(node_values(out, 1), c.comp1);
    }
}

TEST_F(CellCentres, PolyRunsAndPolygonsAreOneNodeEach) {
    const std::vector<float> xyz = {0, 0, 1, 0, 2, 0, 3, 3};
    // Each pair in the list is the first and last node of a run: 0 to 2 and 1 to 3.
    CellSetSpec lines{"Polyline", {0, 2, 1, 3}};
    lines.npolys = 2;
    CellSetSpec polygons{"Polyhedron", {0, 1, 3, 2}};
    polygons.npolys = 1;
    polygons.poly_nnodes = {4};
    cell_set_field("f", 2, xyz, {lines, polygons});
    build();
    ASSERT_EQ(nnodes_of(out), 3);
    const std::vector<float> c = coords_of(out);
    ASSERT_EQ(c.size(), 6u);
    EXPECT_FLOAT_EQ(c[0], 1.0f);  // nodes 0, 1, 2
    EXPECT_FLOAT_EQ(c[1], 0.0f);
    EXPECT_FLOAT_EQ(c[2], 2.0f);  // nodes 1, 2, 3
    EXPECT_FLOAT_EQ(c[3], 1.0f);
    EXPECT_FLOAT_EQ(c[4], 1.5f);  // all four
    EXPECT_FLOAT_EQ(c[5], 0.75f);
}

TEST_F(CellCentres, InputsWithoutCellsAreReported) {
    const std::vector<float> xyz = {0, 0, 2, 0, 0, 2};
    cell_set_field("f", 2, xyz, {{"Tri", {0, 1, 2}}});
    build();
    // One centre must be there first, or the empty outputs below would prove nothing.
    ASSERT_EQ(nnodes_of(out), 1);
    const char* none = "DVcell_centres_update: the input field has no cells, no cell centres created\n";
    {
        kt_test::Capture cap;
        ASSERT_EQ(FLDset_ncells(cell_set(obj("f"), 0), 0), 1);
        EXPECT_EQ(reported(cap), none);
        EXPECT_EQ(nnodes_of(out), 0);
    }
    {
        kt_test::Capture cap;
        ASSERT_EQ(FLDset_ncell_sets(obj("f"), 0), 1);
        EXPECT_EQ(reported(cap), none);
        EXPECT_EQ(nnodes_of(out), 0);
    }
    {
        kt_test::Capture cap;
        ASSERT_EQ(FLDadd_cell_set(obj("f"), "Tri"), 1);
        // The mesh has nodes 0 to 2, so 5 is out of range.
        std::vector<int64_t> bad = {0, 1, 5};
        ASSERT_EQ(FLDset_ncells(cell_set(obj("f"), 0), 1), 1);
        ASSERT_EQ(FLDset_node_connect(cell_set(obj("f"), 0), bad.data(), 3, 0), 1);
        // Only a part of the text is searched for, because the steps that build up the new set may
        // report messages of their own.
        EXPECT_NE(reported(cap).find("cell connectivity names a node outside the mesh"),
                  std::string::npos);
        EXPECT_EQ(nnodes_of(out), 0);
    }
}

}  // namespace
