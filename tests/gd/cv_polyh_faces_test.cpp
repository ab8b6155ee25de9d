// Faces that stand for volumes: the outer faces of structured grids (the faces field), the
// external faces of 3D cell sets (the "cell_set_2d" group), and the vertex normals of surface
// cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_polyh.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/gd/cv_polyh_test_util.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using namespace cv_polyh_test;

class CvPolyhFaces : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        faces = FLDcreate(OMinst_obj, "Mesh Node_Data", "faces");
        group = FLDcreate(OMinst_obj, "Mesh", "group");
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        kt_test::destroyInstances();
        OMstatus_test_reset();
        OMtest_reset();
    }
    static std::vector<std::string> reports() {
        std::vector<std::string> out = kt_test::report_lines(ERRcapture_stop());
        ERRcapture_start();
        return out;
    }
    OMobj_id faces = OMnull_obj;
    OMobj_id group = OMnull_obj;
};

int64_t nnodes_of(OMobj_id f) {
    int64_t n = -1;
    return FLDget_nnodes(f, &n) == 1 ? n : -1;
}

// ---- the faces of structured grids ----

// The counts of the faces field for grids of every dimension, and the grid cells behind the
// quads: a grid with no cells (one node thick) names none.
TEST_F(CvPolyhFaces, GridsGiveOneBlockOfNodesPerFaceAndTheirCellsBehindTheQuads) {
    struct Case {
        std::vector<int64_t> dims;
        int64_t nodes;
        int64_t quads;
        std::vector<int64_t> cells;  // the distinct cells_3d entries
    } cases[] = {
        {{2, 2, 2}, 24, 6, {0}},
        {{3, 2, 2}, 32, 10, {0, 1}},
        {{2, 2, 3}, 32, 10, {0, 1}},
        // Flat: the four faces that span the single layer have no quads, the two others
        // coincide and have no cell behind them.
        {{3, 3, 1}, 30, 8, {-1}},
        {{3, 2}, 6, 2, {0, 1}},
        {{4}, 0, 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.dims));
        const OMobj_id f = grid_field("g", k.dims);
        ASSERT_EQ(GDfld_faces(f, 1, faces), 1);
        EXPECT_EQ(nnodes_of(faces), k.nodes);
        EXPECT_EQ(coords_of(faces).size(), static_cast<size_t>(3 * k.nodes));
        if (k.quads == 0) {
            EXPECT_EQ(nsets_of(faces), 0);
        } else {
            ASSERT_EQ(nsets_of(faces), 1);
            const OMobj_id set = cell_set_of(faces, 0);
            EXPECT_EQ(cell_name_of(set), "Quad");
            int64_t n = 0;
            ASSERT_EQ(FLDget_ncells(set, &n), 1);
            EXPECT_EQ(n, k.quads);
            const std::vector<int64_t> cells = long_list_of(set, "cells_3d");
            EXPECT_EQ(static_cast<int64_t>(cells.size()), k.quads);
            EXPECT_EQ(std::set<int64_t>(cells.begin(), cells.end()),
                      std::set<int64_t>(k.cells.begin(), k.cells.end()));
        }
        EXPECT_EQ(reports(), std::vector<std::string>{});
        OMuser_destroy_obj(f);
    }
}

// Every quad of a 3 x 4 x 5 grid lies on the grid's boundary, faces out of it, and lies on the
// boundary face of the grid cell that cells_3d names; every grid boundary square is one quad.
TEST_F(CvPolyhFaces, QuadsFaceOutOfTheGridAndLieOnTheirCells) {
    const int64_t d[3] = {3, 4, 5};
    const OMobj_id f = grid_field("g", {d[0], d[1], d[2]});
    ASSERT_EQ(GDfld_faces(f, 1, faces), 1);
    const std::vector<float> xyz = coords_of(faces);
    const OMobj_id set = cell_set_of(faces, 0);
    const std::vector<int64_t> conn = connect_of(set);
    const std::vector<int64_t> cells = long_list_of(set, "cells_3d");
    ASSERT_EQ(conn.size(), 4 * cells.size());
    EXPECT_EQ(cells.size(), 2u * (3 * 4 + 2 * 4 + 2 * 3));
    std::set<std::vector<float>> seen;
    for (size_t q = 0; q < cells.size(); ++q) {
        float p[4][3];
        for (int c = 0; c < 4; ++c)
            for (int a = 0; a < 3; ++a) p[c][a] = xyz[3 * conn[4 * q + c] + a];
        const float u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const float w[3] = {p[3][0] - p[0][0], p[3][1] - p[0][1], p[3][2] - p[0][2]};
        const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                            u[0] * w[1] - u[1] * w[0]};
        float centre[3], dot = 0;
        for (int a = 0; a < 3; ++a) {
            centre[a] = (p[0][a] + p[2][a]) / 2;
            dot += n[a] * (centre[a] - (d[a] - 1) / 2.0f);
        }
        EXPECT_GT(dot, 0) << "quad " << q;
        // The cell's lowest corner, from its index.
        const int64_t c = cells[q];
        const int64_t lo[3] = {c % (d[0] - 1), (c / (d[0] - 1)) % (d[1] - 1),
                               c / ((d[0] - 1) * (d[1] - 1))};
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a) {
                EXPECT_GE(p[k][a], lo[a]) << "quad " << q;
                EXPECT_LE(p[k][a], lo[a] + 1) << "quad " << q;
            }
        EXPECT_TRUE(seen.insert({centre[0], centre[1], centre[2]}).second) << "quad " << q;
    }
}

// A two-dimensional grid is one face, the whole grid in its own node order, facing -k.
TEST_F(CvPolyhFaces, TwoDimensionalGridIsOneFaceFacingDown) {
    const OMobj_id f = grid_field("g", {3, 2});
    ASSERT_EQ(GDfld_faces(f, 1, faces), 1);
    EXPECT_EQ(coords_of(faces), coords_of(f));
    const OMobj_id set = cell_set_of(faces, 0);
    EXPECT_EQ(connect_of(set), (std::vector<int64_t>{0, 3, 4, 1, 1, 4, 5, 2}));
    EXPECT_EQ(long_list_of(set, "cells_3d"), (std::vector<int64_t>{0, 1}));
}

// Only the components the renderers read are carried: every component with an id, and the
// first plain scalar; a field with node data carries no cell data.
TEST_F(CvPolyhFaces, NodeDataKeepsTheFirstScalarAndTheComponentsWithIds) {
    auto at = [](float scale) {
        return [scale](int64_t node, int e) { return scale * static_cast<float>(node) + e; };
    };
    const OMobj_id f = grid_field("g", {2, 2, 2},
                                  {{"s", 1, std::nullopt, at(1)},
                                   {"vec", 3, std::nullopt, at(2)},
                                   {"rgb", 3, 667, at(3)},
                                   {"s2", 1, std::nullopt, at(4)},
                                   {"zero", 1, 0, at(5)}});
    add_cell_sets(f, {{"Hex", {0, 1, 3, 2, 4, 5, 7, 6}, {{"c", std::nullopt,
                                                         [](int64_t) { return 9.0f; }}}}});
    ASSERT_EQ(GDfld_faces(f, 1, faces), 1);
    int ncomp = 0;
    ASSERT_EQ(FLDget_node_data_ncomp(faces, &ncomp), 1);
    ASSERT_EQ(ncomp, 2);
    char label[64];
    ASSERT_EQ(FLDget_node_data_label(faces, 0, label, sizeof label), 1);
    EXPECT_STREQ(label, "s");
    ASSERT_EQ(FLDget_node_data_label(faces, 1, label, sizeof label), 1);
    EXPECT_STREQ(label, "rgb");
    int id = 0;
    EXPECT_EQ(FLDget_node_data_id(faces, 0, &id), 0);
    ASSERT_EQ(FLDget_node_data_id(faces, 1, &id), 1);
    EXPECT_EQ(id, 667);
    // Each face node carries the value of the grid node at its place: with node (i, j, k) at
    // (i, j, k), "s" is the node number i + 2j + 4k.
    const std::vector<float> xyz = coords_of(faces);
    const std::vector<float> s = node_values_of(faces, 0);
    const std::vector<float> rgb = node_values_of(faces, 1);
    ASSERT_EQ(s.size(), 24u);
    ASSERT_EQ(rgb.size(), 72u);
    for (size_t n = 0; n < 24; ++n) {
        const float node = xyz[3 * n] + 2 * xyz[3 * n + 1] + 4 * xyz[3 * n + 2];
        EXPECT_EQ(s[n], node) << n;
        EXPECT_EQ(rgb[3 * n + 2], 3 * node + 2) << n;
    }
    ASSERT_EQ(nsets_of(faces), 1);
    int cell_ncomp = -1;
    ASSERT_EQ(FLDget_cell_data_ncomp(cell_set_of(faces, 0), &cell_ncomp), 1);
    EXPECT_EQ(cell_ncomp, 0);
}

// Without a carried node component the quads take the cell data of the grid cell behind them.
TEST_F(CvPolyhFaces, QuadsTakeTheirCellsValuesWhenNoNodeDataIsCarried) {
    const OMobj_id f = grid_field("g", {3, 2, 2}, {{"v", 3, std::nullopt, [](int64_t, int) {
                                                       return 1.0f;
                                                   }}});
    add_cell_sets(f, {{"Hex",
                       {0, 3, 4, 1, 6, 9, 10, 7, 1, 4, 5, 2, 7, 10, 11, 8},
                       {{"c", std::nullopt, [](int64_t c) { return 10.0f + c; }, -1.0f}}}});
    ASSERT_EQ(GDfld_faces(f, 1, faces), 1);
    int ncomp = -1;
    ASSERT_EQ(FLDget_node_data_ncomp(faces, &ncomp), 1);
    EXPECT_EQ(ncomp, 0);
    const OMobj_id set = cell_set_of(faces, 0);
    const std::vector<int64_t> cells = long_list_of(set, "cells_3d");
    const std::vector<float> values = cell_values_of(set, 0);
    ASSERT_EQ(values.size(), cells.size());
    for (size_t q = 0; q < cells.size(); ++q) EXPECT_EQ(values[q], 10.0f + cells[q]) << q;
    EXPECT_EQ(cell_null_of(set, 0), -1.0f);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A second build replaces the first; a grid whose coordinates cannot be read gives nothing.
TEST_F(CvPolyhFaces, FacesAreRebuiltAndUnreadableGridsGiveNothing) {
    const OMobj_id big = grid_field("big", {3, 3, 3});
    ASSERT_EQ(GDfld_faces(big, 1, faces), 1);
    EXPECT_EQ(nnodes_of(faces), 54);
    const OMobj_id small = grid_field("small", {2, 2});
    ASSERT_EQ(GDfld_faces(small, 1, faces), 1);
    EXPECT_EQ(nnodes_of(faces), 4);
    EXPECT_EQ(coords_of(faces).size(), 12u);

    // The block reads fail without a word.
    const OMobj_id bare = grid_field("bare", {2, 2, 2});
    ASSERT_EQ(FLDset_coord(bare, nullptr, 0, 1), 1);
    EXPECT_EQ(GDfld_faces(bare, 1, faces), 0);
    EXPECT_EQ(GDfld_faces(OMnull_obj, 1, faces), 0);
    EXPECT_EQ(reports(), (std::vector<std::string>{"GDfld_faces: Error getting dims"}));
}

// ---- the external faces of 3D cell sets ----

struct ExtractCase {
    const char* name;
    std::vector<float> xyz;
    std::string type;
    std::vector<int64_t> connect;
    int npc;                           // nodes per cell
    std::vector<std::string> sets;     // the face sets made, in order
    std::vector<int64_t> face_counts;  // faces per set
};

std::vector<ExtractCase> extract_cases() {
    const std::vector<float> tet = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<float> prism = {0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<float> pyr = {0.5f, 0.5f, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
    // Hex2: the hexahedron's corners and one node per edge (not placed: only the faces count).
    std::vector<float> hex2 = box_row_nodes(1);
    for (int e = 0; e < 12; ++e) hex2.insert(hex2.end(), {0.5f, 0.5f, 0.5f});
    std::vector<int64_t> hex2_conn = box_row_hexes(1);
    for (int64_t e = 8; e < 20; ++e) hex2_conn.push_back(e);
    return {
        {"one_hex", box_row_nodes(1), "Hex", box_row_hexes(1), 8, {"Quad"}, {6}},
        {"two_hexes_share_a_face", box_row_nodes(2), "Hex", box_row_hexes(2), 8, {"Quad"}, {10}},
        {"tet", tet, "Tet", {0, 1, 2, 3}, 4, {"Tri"}, {4}},
        {"prism", prism, "Prism", {0, 1, 2, 3, 4, 5}, 6, {"Tri", "Quad"}, {2, 3}},
        {"pyramid", pyr, "Pyr", {0, 1, 2, 3, 4}, 5, {"Quad", "Tri"}, {1, 4}},
        {"second_order_hex", hex2, "Hex2", hex2_conn, 20, {"Quad2"}, {6}},
    };
}

void PrintTo(const ExtractCase& c, std::ostream* os) {
    *os << c.name;
}

class CvPolyhExtract : public CvPolyhFaces, public ::testing::WithParamInterface<ExtractCase> {};

// The group holds one set per kind of face, each face with its cell and the cell set's index.
TEST_P(CvPolyhExtract, ExternalFacesGroupedByKind) {
    const ExtractCase& k = GetParam();
    const OMobj_id f =
        cell_field("f", 3, k.xyz, {{"Tri", {0, 1, 2}}, {k.type, k.connect, {}}});
    int count = -1;
    ASSERT_EQ(GDextract_2d_cells(f, group, cell_set_of(f, 1), 1, 0, &count), 1);
    ASSERT_EQ(count, static_cast<int>(k.sets.size()));
    ASSERT_EQ(nsets_of(group), count);
    std::map<std::vector<int64_t>, int> faces_seen;
    for (int s = 0; s < count; ++s) {
        const OMobj_id set = cell_set_of(group, s);
        EXPECT_EQ(cell_name_of(set), k.sets[static_cast<size_t>(s)]);
        int64_t n = 0;
        ASSERT_EQ(FLDget_ncells(set, &n), 1);
        EXPECT_EQ(n, k.face_counts[static_cast<size_t>(s)]);
        const std::vector<int64_t> cells = long_list_of(set, "cells_3d");
        EXPECT_EQ(static_cast<int64_t>(cells.size()), n);
        int index = -1;
        ASSERT_EQ(OMget_name_int_val(set, OMstr_to_name("cell_set_3d"), &index), 1);
        EXPECT_EQ(index, 1);
        // Each face's nodes are nodes of its own cell.
        int npc = 0;
        ASSERT_EQ(FLDget_cell_set_nnodes(set, &npc), 1);
        const std::vector<int64_t> conn = connect_of(set);
        for (size_t i = 0; i < cells.size(); ++i) {
            const int64_t per = k.npc;
            const auto first = k.connect.begin() + per * cells[i];
            std::vector<int64_t> face(conn.begin() + static_cast<int64_t>(i) * npc,
                                      conn.begin() + static_cast<int64_t>(i + 1) * npc);
            for (int64_t node : face)
                EXPECT_NE(std::find(first, first + per, node), first + per)
                    << "face " << i;
            std::sort(face.begin(), face.end());
            EXPECT_EQ(++faces_seen[face], 1) << "face " << i << " twice";
        }
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cells, CvPolyhExtract, ::testing::ValuesIn(extract_cases()),
                         [](const ::testing::TestParamInfo<ExtractCase>& i) {
                             return std::string(i.param.name);
                         });

// The faces of a hexahedron face out of it, as the cell's own faces do.
TEST_F(CvPolyhFaces, HexahedronFacesFaceOut) {
    const OMobj_id f = cell_field("f", 3, box_row_nodes(1), {{"Hex", box_row_hexes(1)}});
    ASSERT_EQ(GDextract_2d_cells(f, group, cell_set_of(f, 0), 0, 0, nullptr), 1);
    const std::vector<float> xyz = coords_of(f);
    const std::vector<int64_t> conn = connect_of(cell_set_of(group, 0));
    ASSERT_EQ(conn.size(), 24u);
    for (size_t q = 0; q < 6; ++q) {
        const float* p0 = &xyz[3 * conn[4 * q]];
        const float* p1 = &xyz[3 * conn[4 * q + 1]];
        const float* p3 = &xyz[3 * conn[4 * q + 3]];
        const float* p2 = &xyz[3 * conn[4 * q + 2]];
        const float u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float w[3] = {p3[0] - p0[0], p3[1] - p0[1], p3[2] - p0[2]};
        const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                            u[0] * w[1] - u[1] * w[0]};
        float dot = 0;
        for (int a = 0; a < 3; ++a) dot += n[a] * ((p0[a] + p2[a]) / 2 - 0.5f);
        EXPECT_GT(dot, 0) << "face " << q;
    }
}

// A first call empties the group, later calls append; sets of lower dimension add nothing;
// each face takes its cell's data.
TEST_F(CvPolyhFaces, ExtractionAppendsAndCarriesCellData) {
    const OMobj_id f = cell_field(
        "f", 3, box_row_nodes(2),
        {{"Quad", {0, 1, 4, 3}},
         {"Hex", box_row_hexes(2),
          {{"c", 668, [](int64_t c) { return 10.0f * (c + 1); }, -5.0f}}},
         {"Tet", {0, 1, 3, 6}}});
    add_cell_sets(group, {{"Tri", {0, 1, 2}}});
    int count = -1;
    EXPECT_EQ(GDextract_2d_cells(f, group, cell_set_of(f, 0), 0, 0, &count), 0);
    EXPECT_EQ(nsets_of(group), 1) << "a 2D set leaves the group alone";
    ASSERT_EQ(GDextract_2d_cells(f, group, cell_set_of(f, 1), 1, 0, &count), 1);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(GDextract_2d_cells(f, group, cell_set_of(f, 2), 2, 1, &count), 1);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(nsets_of(group), 2);
    const OMobj_id hex_faces = cell_set_of(group, 0);
    const std::vector<int64_t> cells = long_list_of(hex_faces, "cells_3d");
    const std::vector<float> values = cell_values_of(hex_faces, 0);
    ASSERT_EQ(values.size(), cells.size());
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(values[i], 10.0f * (cells[i] + 1));
    int id = 0;
    ASSERT_EQ(FLDget_cell_data_id(hex_faces, 0, &id), 1);
    EXPECT_EQ(id, 668);
    EXPECT_EQ(cell_null_of(hex_faces, 0), -5.0f);
    int index = -1;
    ASSERT_EQ(OMget_name_int_val(cell_set_of(group, 1), OMstr_to_name("cell_set_3d"), &index), 1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Connectivity naming nodes the field does not have is refused before any face is read from
// it; a stop asked for by the user ends the extraction.
TEST_F(CvPolyhFaces, ExtractionRefusesBadConnectivityAndStopsWhenAsked) {
    std::vector<int64_t> bad = box_row_hexes(1);
    bad[3] = 99;
    const OMobj_id f = cell_field("f", 3, box_row_nodes(1), {{"Hex", bad}});
    int count = -1;
    EXPECT_EQ(GDextract_2d_cells(f, group, cell_set_of(f, 0), 0, 0, &count), -1);
    EXPECT_EQ(nsets_of(group), 0);
    EXPECT_EQ(reports(),
              (std::vector<std::string>{"GDextract_2d_cells: cell connectivity values out of range"}));

    const OMobj_id g = cell_field("g", 3, box_row_nodes(1), {{"Hex", box_row_hexes(1)}});
    OMstatus_test_stop_at(1);
    EXPECT_EQ(GDextract_2d_cells(g, group, cell_set_of(g, 0), 0, 0, &count), -1);
    EXPECT_EQ(reports(), (std::vector<std::string>{"GDextract_2d_cells: cannot extract faces"}));
    EXPECT_EQ(nsets_of(group), 0);
}

// Two materials of hexahedra side by side and a prism roof on the first: the faces where two
// cell sets meet lie inside the solid and belong to neither set's outer faces, whether each set
// counts the field's faces on its own or one count serves them all.
TEST_F(CvPolyhFaces, FacesWhereCellSetsMeetAreInside) {
    std::vector<float> xyz = box_row_nodes(2);
    xyz.insert(xyz.end(), {0, 0.5f, 2, 1, 0.5f, 2});  // nodes 12 and 13, the roof's ridge
    const std::vector<int64_t> hexes = box_row_hexes(2);
    const OMobj_id f = cell_field(
        "f", 3, xyz,
        {{"Hex", {hexes.begin(), hexes.begin() + 8}},
         {"Quad", {0, 1, 4, 3}},
         {"Hex", {hexes.begin() + 8, hexes.end()}},
         // Triangles at x = 0 and x = 1; its first quad is the first box's top (6, 9, 10, 7).
         {"Prism", {6, 9, 12, 7, 10, 13}}});
    struct Want {
        int set;
        std::vector<std::string> kinds;
        std::vector<int64_t> counts;
    };
    const Want wants[] = {
        {0, {"Quad"}, {4}},  // less the face against the second box and the roof's floor
        {2, {"Quad"}, {5}},
        {3, {"Tri", "Quad"}, {2, 2}},
    };
    GDface_census_ptr census;
    ASSERT_EQ(GDface_census_make(f, &census), 1);
    for (const bool shared : {false, true}) {
        for (const Want& w : wants) {
            SCOPED_TRACE(::testing::Message()
                         << "set " << w.set << (shared ? " shared count" : ""));
            int count = -1;
            ASSERT_EQ(GDextract_2d_cells(f, group, cell_set_of(f, w.set), w.set, 0, &count,
                                         shared ? census.get() : nullptr),
                      1);
            ASSERT_EQ(count, static_cast<int>(w.kinds.size()));
            std::set<std::vector<int64_t>> faces;
            for (int s = 0; s < count; ++s) {
                const OMobj_id set = cell_set_of(group, s);
                EXPECT_EQ(cell_name_of(set), w.kinds[static_cast<size_t>(s)]);
                int64_t n = 0;
                ASSERT_EQ(FLDget_ncells(set, &n), 1);
                EXPECT_EQ(n, w.counts[static_cast<size_t>(s)]);
                int npc = 0;
                ASSERT_EQ(FLDget_cell_set_nnodes(set, &npc), 1);
                const std::vector<int64_t> conn = connect_of(set);
                for (size_t i = 0; i + npc <= conn.size(); i += static_cast<size_t>(npc)) {
                    std::vector<int64_t> face(conn.begin() + static_cast<int64_t>(i),
                                              conn.begin() + static_cast<int64_t>(i) + npc);
                    std::sort(face.begin(), face.end());
                    faces.insert(face);
                }
            }
            EXPECT_EQ(faces.count({1, 4, 7, 10}), 0u) << "the face between the boxes";
            EXPECT_EQ(faces.count({6, 7, 9, 10}), 0u) << "the roof's floor";
        }
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// ---- vertex normals ----

struct NormCase {
    const char* name;
    int nodes_per_cell;
    std::vector<int64_t> conn;
    std::vector<float> xyz;  // 3 per vertex
    int normalise;
    std::vector<float> want;  // 3 per vertex
    std::vector<std::string> reports;
};

std::vector<NormCase> norm_cases() {
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Two triangles folded along the x axis: one in the xy plane, one in the xz plane.
    const std::vector<float> fold = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, -1};
    const float h = 1 / std::sqrt(2.0f);
    const auto q = static_cast<float>(std::numbers::pi / 4);
    const auto r = static_cast<float>(std::numbers::pi / 2);
    std::vector<float> six = {0, 0, 0, 2, 0, 0, 0, 2, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    std::vector<float> eight = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0,
                                1, 0, 0, 2, 1, 0, 1, 2, 0, 0, 1, 0};
    std::vector<float> up6, up8;
    for (int i = 0; i < 6; ++i) up6.insert(up6.end(), {0, 0, 1});
    for (int i = 0; i < 8; ++i) up8.insert(up8.end(), {0, 0, 1});
    return {
        // Each cell adds its unit normal times its angle at the node.
        {"triangle", 3, {0, 1, 2}, square, 0, {0, 0, q, 0, 0, r, 0, 0, q, 0, 0, 0}, {}},
        {"quad", 4, {0, 1, 2, 3}, square, 0, {0, 0, r, 0, 0, r, 0, 0, r, 0, 0, r}, {}},
        // Shared nodes sum their cells' normals; normalised they point between.
        {"coplanar_pair_sums", 3, {0, 1, 2, 0, 2, 3}, square, 0,
         {0, 0, r, 0, 0, r, 0, 0, r, 0, 0, r}, {}},
        {"fold_normalised", 3, {0, 1, 2, 0, 1, 3}, fold, 1,
         {0, h, h, 0, h, h, 0, 0, 1, 0, 1, 0}, {}},
        {"degenerate_adds_nothing", 3, {0, 1, 3}, {0, 0, 0, 1, 0, 0, 5, 5, 5, 2, 0, 0}, 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"second_order_triangle", 6, {0, 1, 2, 3, 4, 5}, six, 1, up6, {}},
        {"second_order_quad", 8, {0, 1, 2, 3, 4, 5, 6, 7}, eight, 1, up8, {}},
        {"unknown_count", 5, {0, 1, 2, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0},
         {"GDpolyh_gen_norms: Unknown number of nodes per cell"}},
        // A node number beyond the vertices would read and write outside both arrays.
        {"connectivity_out_of_range", 3, {0, 1, 7}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0},
         {"GDpolyh_gen_norms: Cell connectivity values out of range"}},
        {"negative_node", 3, {0, -1, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0},
         {"GDpolyh_gen_norms: Cell connectivity values out of range"}},
    };
}

void PrintTo(const NormCase& c, std::ostream* os) {
    *os << c.name;
}

class CvPolyhNorms : public CvPolyhFaces, public ::testing::WithParamInterface<NormCase> {};

TEST_P(CvPolyhNorms, CellNormalsAddUpAtTheirNodes) {
    const NormCase& k = GetParam();
    const int64_t nverts = static_cast<int64_t>(k.xyz.size()) / 3;
    const int64_t ncells = static_cast<int64_t>(k.conn.size()) / k.nodes_per_cell;
    std::vector<float> normals(k.xyz.size(), 0.0f);
    GDpolyh_gen_norms(k.nodes_per_cell, ncells, k.conn.data(), nverts, k.xyz.data(), 3,
                      normals.data(), k.normalise);
    ASSERT_EQ(normals.size(), k.want.size());
    for (size_t i = 0; i < normals.size(); ++i) EXPECT_NEAR(normals[i], k.want[i], 1e-6) << i;
    EXPECT_EQ(reports(), k.reports);
}

INSTANTIATE_TEST_SUITE_P(Cells, CvPolyhNorms, ::testing::ValuesIn(norm_cases()),
                         [](const ::testing::TestParamInfo<NormCase>& i) {
                             return std::string(i.param.name);
                         });

// A node between two faces of a bent surface, one side a single triangle and the other cut into
// slivers, points halfway between them: the slivers count by the angle they cover, not by how
// many they are (else a cut surface looks hammered where its pieces differ in size).
TEST_F(CvPolyhFaces, SliversCountByTheirAngle) {
    std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};  // a quarter of the xy plane
    const int slivers = 4;
    for (int i = 1; i <= slivers; ++i) {  // a quarter of the yz plane, in slivers
        const double t = std::numbers::pi / 2 * i / slivers;
        xyz.insert(xyz.end(), {0.0f, float(std::cos(t)), float(std::sin(t))});
    }
    std::vector<int64_t> conn = {0, 1, 2};
    for (int i = 0; i < slivers; ++i) conn.insert(conn.end(), {0, i == 0 ? 2 : 2 + i, 3 + i});
    std::vector<float> normals(xyz.size(), 0.0f);
    GDpolyh_gen_norms(3, 1 + slivers, conn.data(), int64_t(xyz.size() / 3), xyz.data(), 3,
                      normals.data(), 1);
    const float h = 1 / std::sqrt(2.0f);
    EXPECT_NEAR(normals[0], h, 1e-6);
    EXPECT_NEAR(normals[1], 0, 1e-6);
    EXPECT_NEAR(normals[2], h, 1e-6);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A corner's angle is the float of the library's atan2 of the sine and cosine of its sides, to
// the bit, whatever the shape: slivers, corners near a half turn, right angles, sides of every
// scale, sides of no length and coordinates that are not finite.
TEST(CvPolyhCornerAngle, IsTheLibrarysToTheBit) {
    auto library = [](const float* p, const float* a, const float* b) {
        const double u[3] = {double(a[0]) - p[0], double(a[1]) - p[1], double(a[2]) - p[2]};
        const double w[3] = {double(b[0]) - p[0], double(b[1]) - p[1], double(b[2]) - p[2]};
        const double cross[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                 u[0] * w[1] - u[1] * w[0]};
        const double sine =
            std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
        const double cosine = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
        return std::max(static_cast<float>(std::atan2(sine, cosine)), 1e-6f);
    };
    const int64_t cell[3] = {0, 1, 2};
    auto expect_alike = [&](const std::vector<float>& xyz) {
        // Each node's corner of the triangle.
        for (int k = 0; k < 3; ++k) {
            const float got = GDpolyh_corner_angle(3, cell, xyz.data(), k);
            const float want = library(xyz.data() + 3 * k, xyz.data() + 3 * ((k + 2) % 3),
                                       xyz.data() + 3 * ((k + 1) % 3));
            ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                << k << ": " << got << " " << want << " of " << xyz[0] << " " << xyz[1] << " "
                << xyz[2] << " / " << xyz[3] << " " << xyz[4] << " " << xyz[5] << " / " << xyz[6]
                << " " << xyz[7] << " " << xyz[8];
        }
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> shapes = {
        {0, 0, 0, 1, 0, 0, 0, 1, 0},       // right angle
        {0, 0, 0, 1, 0, 0, -1, 1e-7f, 0},  // almost a half turn
        {0, 0, 0, 1, 0, 0, 1, 1e-30f, 0},  // a sliver
        {0, 0, 0, 0, 0, 0, 1, 1, 1},       // two nodes at one point
        {1, 2, 3, 1, 2, 3, 1, 2, 3},       // all three
        {0, 0, 0, 1, 0, 0, 2, 0, 0},       // in a line
        {0, 0, 0, inf, 0, 0, 0, 1, 0},     // not finite
        {0, 0, 0, nan, 0, 0, 0, 1, 0},
        {0, 0, 0, 3e38f, 0, 0, 0, 3e38f, 0},   // sides near the largest float
        {0, 0, 0, 1e-37f, 0, 0, 0, 1e-37f, 0}  // and the smallest
    };
    for (const std::vector<float>& xyz : shapes) expect_alike(xyz);
    std::mt19937 random(57);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), scale(-20.0f, 20.0f);
    for (int i = 0; i < 200000; ++i) {
        std::vector<float> xyz(9);
        const float size = std::exp2(scale(random));
        for (float& v : xyz) v = unit(random) * size;
        // Every fourth a sliver or a corner near a half turn: its third node almost on the line
        // through the first two.
        if (i % 4 == 0) {
            const float t = i % 8 == 0 ? 2 * unit(random) : 0.5f + 0.5f * unit(random);
            const float off = std::exp2(scale(random) - 20) * size;
            for (int e = 0; e < 3; ++e)
                xyz[6 + e] = xyz[e] + t * (xyz[3 + e] - xyz[e]) + off * unit(random);
        }
        expect_alike(xyz);
    }
}

// The angles of a list of cells, found several at a time, are those of each corner alone, to
// the bit: cells of every kind (mid-edge nodes included), some with nodes at one point or not
// finite, in lists long enough to be taken in several rounds and of odd lengths.
TEST(CvPolyhCornerAngle, ManyAtOnceAreThoseOfEachAlone) {
    std::mt19937 random(75);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    constexpr int64_t kNodes = 64;
    std::vector<float> xyz(3 * kNodes);
    for (float& v : xyz) v = unit(random);
    xyz[3 * 5] = std::numeric_limits<float>::infinity();
    xyz[3 * 6 + 1] = std::numeric_limits<float>::quiet_NaN();
    std::uniform_int_distribution<int64_t> node(0, kNodes - 1);
    for (const int nodes : {3, 4, 6, 8}) {
        for (const int64_t ncells : {int64_t{1}, int64_t{171}, int64_t{1001}}) {
            std::vector<int64_t> conn(static_cast<size_t>(nodes * ncells));
            for (int64_t& n : conn) n = node(random);
            for (size_t k = 0; k + 1 < conn.size(); k += 97) conn[k + 1] = conn[k];
            std::vector<float> many(conn.size(), -1.0f);
            GDpolyh_corner_angles(nodes, ncells, conn.data(), xyz.data(), many.data());
            for (int64_t c = 0; c < ncells; ++c)
                for (int k = 0; k < nodes; ++k) {
                    const float alone =
                        GDpolyh_corner_angle(nodes, conn.data() + c * nodes, xyz.data(), k);
                    const float got = many[static_cast<size_t>(c * nodes + k)];
                    ASSERT_EQ(std::memcmp(&got, &alone, sizeof got), 0)
                        << nodes << " nodes, cell " << c << " corner " << k;
                }
        }
    }
}

// A large mesh is summed on several threads: its normals are those of one thread, bit for bit,
// whatever the thread count, and those of the cells added one after the other, and added to
// what the array held. A wavy sheet of 2 x 160 x 160 triangles, some of them of no area, whose
// nodes are numbered in order (cells near in the list use nodes near in the numbering) or out of
// it (cells join nodes far apart), with sums already in the array.
TEST_F(CvPolyhFaces, NormalsOnManyThreadsAreThoseOfOne) {
    constexpr int kSide = 161;
    constexpr int64_t kNodes = int64_t{kSide} * kSide;
    for (const bool shuffled : {true, false}) {
        SCOPED_TRACE(shuffled ? "out of order" : "in order");
        auto number = [&](int64_t i) { return shuffled ? (i * 7919) % kNodes : i; };
        std::vector<float> xyz(3 * kNodes);
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i) {
                float* p = xyz.data() + 3 * number(int64_t{j} * kSide + i);
                p[0] = float(i), p[1] = float(j);
                p[2] = float(3 * std::sin(0.3 * i) * std::cos(0.17 * j * j / kSide));
            }
        std::vector<int64_t> conn;
        for (int j = 0; j + 1 < kSide; ++j)
            for (int i = 0; i + 1 < kSide; ++i) {
                const int64_t a = number(int64_t{j} * kSide + i);
                const int64_t b = number(int64_t{j} * kSide + i + 1);
                const int64_t c = number(int64_t{j + 1} * kSide + i);
                const int64_t d = number(int64_t{j + 1} * kSide + i + 1);
                conn.insert(conn.end(), {a, b, d, a, d, c});
                if ((i + j) % 37 == 0) conn.insert(conn.end(), {a, a, d});  // no area
            }
        const int64_t ncells = int64_t(conn.size() / 3);
        auto normals_on = [&](int threads) {
            kt::set_thread_count(threads);
            std::vector<float> n(xyz.size());
            for (size_t k = 0; k < n.size(); ++k) n[k] = float(k % 5) * 0.25f;
            GDpolyh_gen_norms(3, ncells, conn.data(), kNodes, xyz.data(), 3, n.data(), 0);
            return n;
        };
        const int kept = kt::thread_count();
        const std::vector<float> one = normals_on(1);
        // As the cells add to their nodes one after the other.
        std::vector<float> each(xyz.size());
        for (size_t k = 0; k < each.size(); ++k) each[k] = float(k % 5) * 0.25f;
        for (int64_t c = 0; c < ncells; ++c) {
            const int64_t* cell = conn.data() + 3 * c;
            float unit[3];
            if (!GDpolyh_cell_normal(3, cell, xyz.data(), unit)) continue;
            for (int k = 0; k < 3; ++k) {
                const float w = GDpolyh_corner_angle(3, cell, xyz.data(), k);
                for (int e = 0; e < 3; ++e) each[3 * cell[k] + e] += w * unit[e];
            }
        }
        EXPECT_EQ(std::memcmp(each.data(), one.data(), one.size() * sizeof(float)), 0);
        for (const int threads : {2, 3, 7}) {
            const std::vector<float> many = normals_on(threads);
            EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size() * sizeof(float)), 0)
                << threads << " threads";
        }
        kt::set_thread_count(kept);
        EXPECT_NE(one[3 * number(kSide + 1) + 2], 0.0f);
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Points in the plane all face the viewer, whatever the cells.
TEST_F(CvPolyhFaces, PlaneCoordinatesGiveUpNormals) {
    const std::vector<float> xy = {0, 0, 1, 0, 0, 1};
    const int64_t conn[3] = {0, 2, 1};
    std::vector<float> normals(9, 5.0f);
    GDpolyh_gen_norms(3, 1, conn, 3, xy.data(), 2, normals.data(), 0);
    EXPECT_EQ(normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
}

}  // namespace
