// The external faces module through its object definition: faces counted per cell type and
// set, the reference list in the input's order, cell data of the bounding cells, and inputs
// that give nothing.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/cell_modules_fixture.h"

namespace {

using namespace kt_cell_modules_test;

class ExtFace : public CellModulesTest {
  protected:
    void build() {
        ASSERT_TRUE(parse("Keltrova.DVext_face ef { in => <-.f; };"));
        out_sets = obj("ef.out_sets");
        out_cells = obj("ef.out_cells");
    }
    // The cell names of the sets "out_cells" refers to.
    std::vector<std::string> referenced() { return set_names(out_cells); }
    OMobj_id out_sets = OMnull_obj, out_cells = OMnull_obj;
};

// Two cubes side by side, nodes 0-7 and 8-11 the second cube's far face (x = 2).
std::vector<float> ext_face_two_cubes() {
    std::vector<float> xyz = cube_nodes(0);
    const std::vector<float> second = cube_nodes(1);
    for (int n = 0; n < 8; ++n)
        if (second[3 * n] == 2.0f) xyz.insert(xyz.end(), second.begin() + 3 * n, second.begin() + 3 * n + 3);
    return xyz;
}

// The second cube's corners: its x = 1 face is the first cube's.
std::vector<int64_t> ext_face_second_hex() {
    // Node n of the grid numbering at (i, j, k) maps to the first cube's node (i = 0) or to
    // the far face's nodes 8 + (j + 2k).
    std::vector<int64_t> c = cube_hex(0);
    for (int64_t& v : c) v = (v % 2 == 0) ? v + 1 : 8 + (v / 2);
    return c;
}

TEST_F(ExtFace, FacesAreCountedPerSet) {
    struct Case {
        const char* what;
        std::vector<CellSetSpec> sets;
        std::vector<std::string> faces;     // set names of out_sets
        std::vector<int64_t> nfaces;        // per set of out_sets
        std::vector<std::string> refs;      // set names of out_cells
    };
    const std::vector<int64_t> h0 = cube_hex(0), h1 = ext_face_second_hex();
    std::vector<int64_t> both = h0;
    both.insert(both.end(), h1.begin(), h1.end());
    const std::vector<Case> cases = {
        {"one hexahedron", {{"Hex", h0}}, {"Quad"}, {6}, {"Quad"}},
        {"two hexahedra sharing a face", {{"Hex", both}}, {"Quad"}, {10}, {"Quad"}},
        {"shared face in two sets stays in both",
         {{"Hex", h0}, {"Hex", h1}}, {"Quad", "Quad"}, {6, 6}, {"Quad", "Quad"}},
        {"a volume set then a triangle set",
         {{"Hex", h0}, {"Tri", {0, 1, 2}}}, {"Quad"}, {6}, {"Quad", "Tri"}},
        {"only triangles and lines",
         {{"Tri", {0, 1, 2, 2, 3, 1}}, {"Line", {0, 4}}}, {}, {}, {"Tri", "Line"}},
        {"a prism: triangles first, in the order of its faces",
         {{"Prism", {0, 1, 2, 4, 5, 6}}}, {"Tri", "Quad"}, {2, 3}, {"Tri", "Quad"}},
        {"a second-order hexahedron",
         {{"Hex2", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7}}},
         {"Quad2"}, {6}, {"Quad2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_cells.v"}));
        cell_set_field("f", 3, ext_face_two_cubes(), c.sets);
        kt_test::Capture cap;
        build();
        EXPECT_EQ(reported(cap), "");
        EXPECT_EQ(set_names(out_sets), c.faces);
        for (size_t s = 0; s < c.nfaces.size(); ++s) {
            int64_t n = -1;
            FLDget_ncells(cell_set(out_sets, static_cast<int>(s)), &n);
            EXPECT_EQ(n, c.nfaces[s]) << s;
            int per = 0;
            FLDget_cell_set_nnodes(cell_set(out_sets, static_cast<int>(s)), &per);
            EXPECT_EQ(connect_of(cell_set(out_sets, static_cast<int>(s))).size(),
                      static_cast<size_t>(n * per));
        }
        EXPECT_EQ(referenced(), c.refs);
    }
}

TEST_F(ExtFace, TheReferencesAreTheSetsThemselves) {
    cell_set_field("f", 3, ext_face_two_cubes(), {{"Hex", cube_hex(0)}, {"Tri", {0, 1, 2}}});
    build();
    ASSERT_EQ(referenced().size(), 2u);
    // The face set is the one in out_sets, the triangles the input's own.
    EXPECT_EQ(connect_of(cell_set(out_cells, 0)), connect_of(cell_set(out_sets, 0)));
    EXPECT_EQ(connect_of(cell_set(out_cells, 1)), connect_of(cell_set(obj("f"), 1)));
    // The drawable face mesh shares the input's nodes.
    EXPECT_EQ(nnodes_of(out_sets), nnodes_of(obj("f")));
    EXPECT_EQ(coords_of(out_sets), coords_of(obj("f")));
}

TEST_F(ExtFace, FacesCarryTheirCellsData) {
    CellSetSpec hexes{"Hex", cube_hex(0)};
    const std::vector<int64_t> h1 = ext_face_second_hex();
    hexes.connect.insert(hexes.connect.end(), h1.begin(), h1.end());
    hexes.cell_data = {{10, 20}, {-1, 7}};
    hexes.cell_type = DTYPE_INT;
    cell_set_field("f", 3, ext_face_two_cubes(), {hexes});
    OMobj_id in_set = cell_set(obj("f"), 0);
    char null_value[8] = {};
    UTILdouble_to_type(null_value, 7, DTYPE_INT);
    ASSERT_EQ(FLDset_cell_null_data(in_set, 1, null_value, DTYPE_INT), 1);
    build();
    ASSERT_EQ(set_names(out_sets), std::vector<std::string>{"Quad"});
    const OMobj_id set = cell_set(out_sets, 0);
    const std::vector<int64_t> conn = connect_of(set);
    const std::vector<double> v0 = cell_values(set, 0), v1 = cell_values(set, 1);
    ASSERT_EQ(v0.size(), 10u);
    ASSERT_EQ(v1.size(), 10u);
    for (size_t f = 0; f < 10; ++f) {
        // A face with a node of the far face (8..11) bounds the second cube.
        const bool second =
            std::any_of(conn.begin() + 4 * f, conn.begin() + 4 * f + 4, [](int64_t n) { return n >= 8; });
        EXPECT_EQ(v0[f], second ? 20 : 10) << f;
        EXPECT_EQ(v1[f], second ? 7 : -1) << f;
    }
    int type = -1, flag = 0;
    EXPECT_EQ(FLDget_cell_data_type(set, 0, &type), 1);
    EXPECT_EQ(type, DTYPE_INT);
    char label[64] = {};
    EXPECT_EQ(FLDget_cell_data_label(set, 1, label, sizeof label), 1);
    EXPECT_STREQ(label, "c1");
    char nv[8] = {};
    EXPECT_EQ(FLDget_cell_null_data(set, 1, &flag, nv), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_INT, nv), 7);
    EXPECT_EQ(FLDget_cell_null_data(set, 0, &flag, nv), 1);
    EXPECT_EQ(flag, 0);
    char mn[8] = {}, mx[8] = {};
    EXPECT_EQ(FLDget_cell_data_minmax(set, 0, mn, mx), 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_INT, mn), 10);
    EXPECT_EQ(UTILtype_to_double(DTYPE_INT, mx), 20);
}

TEST_F(ExtFace, WithoutCellDataNoRoomIsAdded) {
    cell_set_field("f", 3, cube_nodes(0), {{"Hex", cube_hex(0)}});
    build();
    int n = -1;
    EXPECT_EQ(FLDget_cell_data_ncomp(cell_set(out_sets, 0), &n), 1);
    EXPECT_EQ(n, 0);
}

// An input that gives nothing says so and clears both outputs, also of an earlier result.
TEST_F(ExtFace, AnEmptyInputClearsBothOutputs) {
    cell_set_field("f", 3, cube_nodes(0), {{"Hex", cube_hex(0)}});
    build();
    ASSERT_EQ(set_names(out_sets).size(), 1u);
    kt_test::Capture cap;
    ASSERT_EQ(FLDset_nnodes(obj("f"), 0), 1);
    EXPECT_EQ(reported(cap), "ext_face: the input field has no nodes, faces are not extracted\n");
    EXPECT_TRUE(set_names(out_sets).empty());
    EXPECT_TRUE(referenced().empty());
}

TEST_F(ExtFace, ACornerOutsideTheMeshIsReported) {
    std::vector<int64_t> bad = cube_hex(0);
    bad[3] = 40;
    cell_set_field("f", 3, cube_nodes(0), {{"Tri", {0, 1, 2}}, {"Hex", bad}});
    kt_test::Capture cap;
    build();
    EXPECT_NE(reported(cap).find("ext_face: faces are not extracted"), std::string::npos)
        << reported(cap);
    EXPECT_TRUE(set_names(out_sets).empty());
    EXPECT_TRUE(referenced().empty());
}

TEST_F(ExtFace, AStopLeavesBothOutputsEmpty) {
    Grid g;  // enough cells for the face finder to look for a stop
    g.n[0] = g.n[1] = g.n[2] = 9;
    g.split = 1;
    grid_field("f", g, {});
    build();
    ASSERT_EQ(referenced().size(), 2u);
    kt_test::Capture cap;
    OMstatus_test_stop_at(1);
    EXPECT_EQ(DVext_face_update(obj("ef"), 0, 0), 0);
    OMstatus_test_stop_at(0);
    EXPECT_EQ(reported(cap), "ext_face: faces are not extracted\n");
    EXPECT_TRUE(set_names(out_sets).empty());
    EXPECT_TRUE(referenced().empty());
    EXPECT_EQ(OMstatus_range_depth(), 0);
}

}  // namespace
