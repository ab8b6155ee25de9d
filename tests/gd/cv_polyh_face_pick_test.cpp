// Hits on faces rewritten into the volumes behind them: faces of 3D cell sets named by their 3D
// cells, quads of a structured grid's faces field named by the grid's cells and nodes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "tests/gd/cv_polyh_test_util.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using namespace cv_polyh_test;

// An object record on a field and a state whose current pick information the test fills as a
// hit test would.
class CvPolyhFacePick : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        object = std::make_unique<GDobject>();
        state = std::make_unique<GDstate>();
        state->pick.info = &info;
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        std::free(info.picks);
        kt_test::destroyInstances();
        OMtest_reset();
    }
    static std::vector<std::string> reports() {
        std::vector<std::string> out = kt_test::report_lines(ERRcapture_stop());
        ERRcapture_start();
        return out;
    }
    // A hit on the set, as a cell-set pick method leaves it: node, position, cell.
    void hit(OMobj_id set, int64_t node, int64_t conn_index, int64_t cell) {
        state->pick.data = GDpick_data{};
        state->pick.data.vert_index = node;
        state->pick.data.conn_index = conn_index;
        state->pick.data.cell_index = cell;
        state->pick.data.cell_set = set;
        ASSERT_EQ(GDpick_info_add_pick_data(&state->pick), 1);
    }
    std::unique_ptr<GDobject> object;
    std::unique_ptr<GDstate> state;
    GDpick_info info{};
};

// ---- faces of 3D cells ----

// Two hexahedra; each face hit is named by its hexahedron and the position of the hit node in
// it; a node that is no corner of that cell keeps its position, and hits on other sets stay.
TEST_F(CvPolyhFacePick, FaceHitsNameTheirCellsAndPositions) {
    const std::vector<int64_t> hexes = box_row_hexes(2);
    object->input = cell_field("f", 3, box_row_nodes(2), {{"Tri", {0, 1, 2}}, {"Hex", hexes}});
    const OMobj_id group = FLDcreate(OMinst_obj, "Mesh", "group");
    ASSERT_EQ(GDextract_2d_cells(object->input, group, cell_set_of(object->input, 1), 1, 0,
                                 nullptr),
              1);
    const OMobj_id faces = cell_set_of(group, 0);
    const std::vector<int64_t> fconn = connect_of(faces);
    const std::vector<int64_t> cells = long_list_of(faces, "cells_3d");
    ASSERT_EQ(cells.size(), 10u);
    for (int64_t q = 0; q < 10; ++q) hit(faces, fconn[4 * q + (q % 4)], 100 + q, q);
    // Face 0's cell does not have the other hexahedron's far node.
    const int64_t far = cells[0] == 0 ? 2 : 0;
    hit(faces, far, 77, 0);
    const OMobj_id tri = cell_set_of(object->input, 0);
    hit(tri, 1, 5, 0);

    ASSERT_EQ(GDpick_3d_cells(object.get(), faces, nullptr, state.get()), 1);
    const OMobj_id hex_set = cell_set_of(object->input, 1);
    ASSERT_EQ(info.npicked, 12);
    for (int64_t q = 0; q < 10; ++q) {
        const GDpick_data& e = info.picks[q];
        EXPECT_EQ(e.cell_index, cells[static_cast<size_t>(q)]) << q;
        EXPECT_TRUE(e.cell_set == hex_set) << q;
        EXPECT_TRUE(e.field == object->input) << q;
        EXPECT_EQ(e.vert_index, fconn[4 * q + (q % 4)]) << q;
        ASSERT_GE(e.conn_index, 8 * e.cell_index) << q;
        ASSERT_LT(e.conn_index, 8 * e.cell_index + 8) << q;
        EXPECT_EQ(hexes[static_cast<size_t>(e.conn_index)], e.vert_index) << q;
    }
    EXPECT_EQ(info.picks[10].conn_index, 77);
    EXPECT_EQ(info.picks[10].cell_index, cells[0]);
    EXPECT_EQ(info.picks[11].conn_index, 5);
    EXPECT_TRUE(info.picks[11].cell_set == tri);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A face number that names no face (faces left from another field, a stray hit) is reported
// and read from neither list.
TEST_F(CvPolyhFacePick, FaceNumbersOutsideTheFacesAreRefused) {
    object->input = cell_field("f", 3, box_row_nodes(1), {{"Hex", box_row_hexes(1)}});
    const OMobj_id group = FLDcreate(OMinst_obj, "Mesh", "group");
    ASSERT_EQ(GDextract_2d_cells(object->input, group, cell_set_of(object->input, 0), 0, 0,
                                 nullptr),
              1);
    const OMobj_id faces = cell_set_of(group, 0);
    for (int64_t bad : {6, -1}) {
        SCOPED_TRACE(bad);
        info.npicked = 0;
        hit(faces, 0, 0, bad);
        EXPECT_EQ(GDpick_3d_cells(object.get(), faces, nullptr, state.get()), -1);
        EXPECT_EQ(reports(), (std::vector<std::string>{
                                 "GDpick_3d_cells: face does not name a cell of the 3d cell set"}));
    }
    // A face set that was never extracted has no cells to name.
    const OMobj_id plain = FLDcreate(OMinst_obj, "Mesh", "plain");
    add_cell_sets(plain, {{"Quad", {0, 1, 2, 3}}});
    EXPECT_EQ(GDpick_3d_cells(object.get(), cell_set_of(plain, 0), nullptr, state.get()), -1);
    EXPECT_EQ(reports(), (std::vector<std::string>{"GDpick_3d_cells: Error getting cells_3d array"}));
}

// ---- quads of a structured grid's faces ----

// The corner t of grid cell c at its offsets from the cell's lowest corner.
int64_t cell_corner_node(const int64_t* d, int64_t c, int t) {
    static const int off[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                                  {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
    const int64_t i = c % (d[0] - 1) + off[t][0];
    const int64_t j = (c / (d[0] - 1)) % (d[1] - 1) + off[t][1];
    const int64_t k = c / ((d[0] - 1) * (d[1] - 1)) + off[t][2];
    return i + d[0] * (j + d[1] * k);
}

// Hits on every corner of every quad of a 3 x 4 x 2 grid's faces: each names the grid node at
// that place, the grid cell behind the quad and that node's position among the cell's corners.
// A grid with a cell set lists its cells' corners there; a grid without one (as the readers
// make them) has them at the offsets the faces presuppose.
TEST_F(CvPolyhFacePick, QuadHitsNameTheGridCellAndNode) {
    const int64_t d[3] = {3, 4, 2};
    for (bool with_set : {false, true}) {
        SCOPED_TRACE(with_set ? "hex set" : "no cell set");
        info.npicked = 0;
        object->input = grid_field(with_set ? "gs" : "g", {d[0], d[1], d[2]});
        std::vector<int64_t> hexes;
        for (int64_t c = 0; c < (d[0] - 1) * (d[1] - 1) * (d[2] - 1); ++c)
            for (int t = 0; t < 8; ++t) hexes.push_back(cell_corner_node(d, c, t));
        if (with_set) add_cell_sets(object->input, {{"Hex", hexes}});
        const OMobj_id faces_fld =
            FLDcreate(OMinst_obj, "Mesh Node_Data", with_set ? "faces_s" : "faces");
        ASSERT_EQ(GDfld_faces(object->input, 1, faces_fld), 1);
        const OMobj_id quads = cell_set_of(faces_fld, 0);
        const std::vector<int64_t> conn = connect_of(quads);
        const std::vector<int64_t> cells = long_list_of(quads, "cells_3d");
        const std::vector<float> xyz = coords_of(faces_fld);
        for (size_t q = 0; q < cells.size(); ++q)
            for (int k = 0; k < 4; ++k) hit(quads, conn[4 * q + k], k, static_cast<int64_t>(q));

        ASSERT_EQ(GDpick_face_cells(object.get(), quads, nullptr, state.get()), 1);
        ASSERT_EQ(info.npicked, static_cast<int>(4 * cells.size()));
        for (int i = 0; i < info.npicked; ++i) {
            const GDpick_data& e = info.picks[i];
            const size_t q = static_cast<size_t>(i / 4);
            const int64_t v = conn[4 * q + i % 4];
            const int64_t node = static_cast<int64_t>(xyz[3 * v]) +
                                 d[0] * (static_cast<int64_t>(xyz[3 * v + 1]) +
                                         d[1] * static_cast<int64_t>(xyz[3 * v + 2]));
            EXPECT_EQ(e.vert_index, node) << i;
            EXPECT_EQ(e.cell_index, cells[q]) << i;
            const int64_t t = e.conn_index - 8 * e.cell_index;
            ASSERT_TRUE(t >= 0 && t < 8) << i;
            EXPECT_EQ(cell_corner_node(d, e.cell_index, static_cast<int>(t)), node) << i;
            EXPECT_TRUE(e.cell_set == (with_set ? cell_set_of(object->input, 0) : OMnull_obj)) << i;
        }
        EXPECT_EQ(reports(), std::vector<std::string>{});
    }
}

// The corner of a grid hit on the k = 0 face: the corner node, the corner cell and the
// position of that node among the cell's corners.
TEST_F(CvPolyhFacePick, GridCornerOnTheBottomFace) {
    object->input = grid_field("g", {3, 3, 3});
    const OMobj_id faces_fld = FLDcreate(OMinst_obj, "Mesh Node_Data", "faces");
    ASSERT_EQ(GDfld_faces(object->input, 1, faces_fld), 1);
    const OMobj_id quads = cell_set_of(faces_fld, 0);
    // Face 4 starts after faces 0 to 3 (9 nodes and 4 quads each); its node 8 is grid corner
    // (2, 2, 0), in quad 3 of the face, the cell (1, 1, 0) = cell 3, whose corner 2 it is.
    hit(quads, 36 + 8, 2, 16 + 3);
    ASSERT_EQ(GDpick_face_cells(object.get(), quads, nullptr, state.get()), 1);
    EXPECT_EQ(info.picks[0].vert_index, 8);
    EXPECT_EQ(info.picks[0].cell_index, 3);
    EXPECT_EQ(info.picks[0].conn_index, 8 * 3 + 2);
}

// A grid one node thick has no cells behind its faces: the hit names the node alone. A hit whose
// node is not on its quad is refused.
TEST_F(CvPolyhFacePick, FlatGridsNameNodesAndStrayHitsAreRefused) {
    object->input = grid_field("g", {3, 3, 1});
    const OMobj_id faces_fld = FLDcreate(OMinst_obj, "Mesh Node_Data", "faces");
    ASSERT_EQ(GDfld_faces(object->input, 1, faces_fld), 1);
    const OMobj_id quads = cell_set_of(faces_fld, 0);
    const std::vector<int64_t> conn = connect_of(quads);
    // Faces 0 to 3 hold three nodes and no quad each, face 4 quads 0 to 3; quad 4 is the first
    // of face 5 (k = d2 - 1 = 0), whose third corner is its node 4, grid node (1, 1, 0).
    hit(quads, conn[4 * 4 + 2], 2, 4);
    ASSERT_EQ(GDpick_face_cells(object.get(), quads, nullptr, state.get()), 1);
    EXPECT_EQ(info.picks[0].vert_index, 4);
    EXPECT_EQ(info.picks[0].cell_index, -1);
    EXPECT_EQ(info.picks[0].conn_index, -1);
    EXPECT_EQ(reports(), std::vector<std::string>{});

    info.npicked = 0;
    hit(quads, conn[0] + 1000, 0, 0);
    EXPECT_EQ(GDpick_face_cells(object.get(), quads, nullptr, state.get()), -1);
    EXPECT_EQ(reports(),
              (std::vector<std::string>{"GDpick_face_cells: pick does not name a node of its face"}));
}

}  // namespace
