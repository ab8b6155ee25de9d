// Unstructured fields picked: each cell set rebuilt as the shapes its render method draws, handed
// to the view's hit test of the kind the modes ask for, and the hits named again by the field's
// nodes, connectivity positions and cells; faces of 3D cells named by their cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fld/fld.h"
#include "src/gd/convert/gd_convert.h"
#include "tests/gd/cv_polyh_view_util.h"

namespace {

using namespace cv_polyh_test;

// Nodes along x, 50 of them: node n at (n, n mod 2, 0).
std::vector<float> row_nodes() {
    std::vector<float> xyz;
    for (int n = 0; n < 50; ++n) xyz.insert(xyz.end(), {float(n), float(n % 2), 0});
    return xyz;
}

class CvPolyhPick : public CvPolyhView {
  protected:
    void SetUp() override {
        CvPolyhView::SetUp();
        const std::vector<CellSet> sets = {
            {"Point", {5, 6, 7}},
            {"Line", {0, 1, 1, 2, 2, 3}},
            {"Polyline", {0, 3, 10, 14, 20, 22, 40, 45}},
            {"Polytri", {0, 4, 10, 15}},
            {"Tri", {0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8}},
            {"Quad", {0, 1, 3, 2, 2, 3, 5, 4}},
        };
        field_ = cell_field("f", 3, row_nodes(), sets);
        // Polygons: a triangle and a square.
        ASSERT_EQ(FLDadd_cell_set(field_, "Polyhedron"), 1);
        const OMobj_id polys = cell_set_of(field_, 6);
        ASSERT_EQ(FLDset_npolys(polys, 2), 1);
        int32_t sizes[2] = {3, 4};
        ASSERT_EQ(FLDset_poly_nnodes(polys, sizes, 2, 0), 1);
        int64_t conn[7] = {30, 31, 32, 33, 34, 35, 36};
        ASSERT_EQ(FLDset_poly_connect(polys, conn, 7, 0), 1);
        object_ = object_on("a", "f");
        EXPECT_EQ(reports(), std::vector<std::string>{});
    }
    // The set of the field by cell name.
    OMobj_id set(const std::string& name) {
        for (int i = 0; i < nsets_of(field_); ++i)
            if (cell_name_of(cell_set_of(field_, i)) == name) return cell_set_of(field_, i);
        ADD_FAILURE() << name;
        return OMnull_obj;
    }
    // The source a pick of the field starts from: its nodes.
    void source(GDgeom* g) {
        GDgeom_init(g, state());
        g->nverts = 50;
        g->nspace = 3;
        static std::vector<float> xyz;
        xyz = row_nodes();
        g->verts = GDgeom_array{xyz.data(), nullptr, GD_OWNER_NONE};
    }
    int pick(const std::string& name, int (*method)(GDobject*, OMobj_id, GDgeom*, GDstate*)) {
        GDgeom g;
        source(&g);
        const int r = method(object_, set(name), &g, state());
        GDgeom_release(&g);
        return r;
    }
    OMobj_id field_ = OMnull_obj;
    GDobject* object_ = nullptr;
};

using Method = int (*)(GDobject*, OMobj_id, GDgeom*, GDstate*);

const float kNull = -9.0f;

std::vector<std::string> tests_of() {
    std::vector<std::string> out;
    for (const HitCall& h : notes().hits) out.push_back(h.test);
    return out;
}

// Which hit test a method runs under the modes and the object's "pickable".
struct ChoiceCase {
    const char* set;
    Method method;
    int points, lines, surf;
    int pickable;
    std::vector<std::string> tests;
};

std::vector<ChoiceCase> choice_cases() {
    const Method pt = GDpick_point_cells, ln = GDpick_line_cells, pl = GDpick_polyline_cells,
                 st = GDpick_polytri_cells, tr = GDpick_tri_cells, qu = GDpick_quad_cells,
                 pg = GDpick_polyh_cells;
    using V = std::vector<std::string>;
    return {
        {"Point", pt, 1, 1, 4, 1, V{"pick_points"}},
        {"Point", pt, 1, 1, 5, 1, V{}},
        {"Point", pt, 2, 1, 5, 4, V{"pick_points"}},
        {"Point", pt, 2, 1, 4, 2, V{}},
        {"Line", ln, 1, 2, 1, 1, V{"pick_lines"}},
        {"Line", ln, 2, 1, 1, 3, V{"pick_points"}},
        {"Line", ln, 1, 1, 1, 1, V{}},
        {"Line", ln, 1, 2, 1, 2, V{}},
        // One polyline record per run (4 runs), then the points of each.
        {"Polyline", pl, 2, 2, 1, 1,
         V{"pick_polyline", "pick_points", "pick_polyline", "pick_points", "pick_polyline",
           "pick_points", "pick_polyline", "pick_points"}},
        {"Polytri", st, 1, 1, 4, 2, V{"pick_polytri", "pick_polytri"}},
        {"Polytri", st, 2, 1, 1, 1, V{"pick_points", "pick_points"}},
        {"Polytri", st, 1, 1, 1, 1, V{}},
        {"Tri", tr, 1, 1, 4, 1, V{"pick_tris"}},
        {"Tri", tr, 2, 1, 1, 1, V{"pick_points"}},
        {"Tri", tr, 1, 2, 1, 2, V{"pick_wiretris"}},
        {"Tri", tr, 1, 1, 4, 3, V{}},
        {"Quad", qu, 1, 1, 4, 1, V{"pick_quads"}},
        {"Quad", qu, 1, 2, 1, 1, V{"pick_wirequads"}},
        {"Quad", qu, 2, 1, 1, 1, V{"pick_points"}},
        {"Polyhedron", pg, 1, 1, 4, 1, V{"pick_polygon", "pick_polygon"}},
        {"Polyhedron", pg, 1, 2, 1, 1, V{"pick_polyline", "pick_polyline"}},
        {"Polyhedron", pg, 2, 1, 1, 1, V{"pick_points", "pick_points"}},
    };
}

// An object with "pickable" 3 picks lines and polylines only; the modes choose the test.
TEST_F(CvPolyhPick, ModesAndPickableChooseTheHitTest) {
    for (const ChoiceCase& k : choice_cases()) {
        SCOPED_TRACE(::testing::Message() << k.set << " modes " << k.points << k.lines << k.surf
                                          << " pickable " << k.pickable);
        clear_picks();
        set_modes(k.points, k.lines, k.surf, 1);
        object_->pickable = k.pickable;
        EXPECT_EQ(pick(k.set, k.method), 0);  // the tests hit nothing here
        EXPECT_EQ(tests_of(), k.tests);
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// The records the tests are handed: the set's shapes, vertices gathered from the source, in the
// camera's dimension.
TEST_F(CvPolyhPick, RecordsHoldTheShapesTheRenderMethodsDraw) {
    state()->camera_dim = 2;
    pick("Tri", GDpick_tri_cells);
    ASSERT_EQ(notes().hits.size(), 1u);
    const HitCall& h = notes().hits[0];
    EXPECT_EQ(h.type, GD_PRIM_TRIS);
    EXPECT_EQ(h.nverts, 12);
    EXPECT_EQ(h.nspace, 3);
    EXPECT_EQ(h.rspace, 2);
    // Vertex 4 is node 3 (the second triangle's second node).
    EXPECT_EQ(std::vector<float>(h.verts.begin() + 12, h.verts.begin() + 15),
              (std::vector<float>{3, 1, 0}));
    clear_picks();
    set_modes(2, 2, 1, 1);
    pick("Polyline", GDpick_polyline_cells);
    ASSERT_EQ(notes().hits.size(), 8u);
    // The second run, nodes 10 to 14.
    EXPECT_EQ(notes().hits[2].type, GD_PRIM_POLYLINE);
    EXPECT_EQ(notes().hits[2].nverts, 5);
    EXPECT_EQ(notes().hits[2].verts[0], 10.0f);
}

// The hits are named by the field: triangles picked as points (hit on vertex 7: node of
// connectivity position 7, triangle 2); polyline 3 (first node 40) hit at its vertex 2: node
// 42, position 6 of the pairs; a polygon hit on the closing vertex names its first node.
TEST_F(CvPolyhPick, HitsAreNamedByNodesPositionsAndCells) {
    struct Case {
        const char* set;
        Method method;
        int points, lines, surf;
        const char* test;
        Hit hit;
        int run;  // the call of the test that hits (a record per run and per polygon)
        int64_t node, position, cell;
    } cases[] = {
        {"Tri", GDpick_tri_cells, 2, 1, 1, "pick_points", {7, 7}, 0, 5, 7, 2},
        {"Tri", GDpick_tri_cells, 1, 1, 4, "pick_tris", {4, 1}, 0, 3, 4, 1},
        {"Point", GDpick_point_cells, 2, 1, 1, "pick_points", {2, 2}, 0, 7, 2, 2},
        {"Line", GDpick_line_cells, 2, 1, 1, "pick_points", {5, 5}, 0, 3, 5, 2},
        {"Line", GDpick_line_cells, 1, 2, 1, "pick_lines", {3, 1}, 0, 2, 3, 1},
        {"Quad", GDpick_quad_cells, 2, 1, 1, "pick_points", {6, 6}, 0, 5, 6, 1},
        {"Polyline", GDpick_polyline_cells, 1, 2, 1, "pick_polyline", {2, 1}, 3, 42, 6, 1},
        {"Polyline", GDpick_polyline_cells, 2, 2, 1, "pick_points", {2, 2}, 3, 42, 6, 1},
        {"Polytri", GDpick_polytri_cells, 1, 1, 4, "pick_polytri", {3, 1}, 1, 13, 2, 1},
        {"Polytri", GDpick_polytri_cells, 2, 1, 1, "pick_points", {3, 3}, 1, 13, 2, 1},
        {"Polyhedron", GDpick_polyh_cells, 1, 1, 4, "pick_polygon", {4, 0}, 1, 33, 3, 1},
        {"Polyhedron", GDpick_polyh_cells, 1, 1, 4, "pick_polygon", {2, 0}, 1, 35, 5, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.set << " " << k.test);
        clear_picks();
        set_modes(k.points, k.lines, k.surf, 1);
        hits_on(k.test, static_cast<size_t>(k.run), {k.hit});
        GDgeom g;
        source(&g);
        EXPECT_EQ(k.method(object_, set(k.set), &g, state()), 1);
        GDgeom_release(&g);
        ASSERT_EQ(info_.npicked, 1);
        const GDpick_data& e = info_.picks[0];
        EXPECT_EQ(e.vert_index, k.node);
        EXPECT_EQ(e.conn_index, k.position);
        EXPECT_EQ(e.cell_index, k.cell);
        EXPECT_TRUE(e.cell_set == set(k.set));
        EXPECT_TRUE(e.field == field_);
        EXPECT_EQ(info_.hit, 0);
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Each method names only the hits its own test appended: hits of a set picked earlier keep
// their names (renamed again they would be read through another set's connectivity).
TEST_F(CvPolyhPick, EarlierHitsKeepTheirNames) {
    hits_on("pick_tris", 0, {{4, 1}});
    hits_on("pick_quads", 0, {{6, 1}});
    GDgeom g;
    source(&g);
    ASSERT_EQ(GDpick_tri_cells(object_, set("Tri"), &g, state()), 1);
    ASSERT_EQ(GDpick_quad_cells(object_, set("Quad"), &g, state()), 1);
    GDgeom_release(&g);
    ASSERT_EQ(info_.npicked, 2);
    EXPECT_EQ(info_.picks[0].vert_index, 3);
    EXPECT_EQ(info_.picks[0].conn_index, 4);
    EXPECT_EQ(info_.picks[0].cell_index, 1);
    EXPECT_TRUE(info_.picks[0].cell_set == set("Tri"));
    EXPECT_EQ(info_.picks[1].vert_index, 5);
    EXPECT_TRUE(info_.picks[1].cell_set == set("Quad"));
}

// A hit on a polyline after a hit on the points of an earlier polyline keeps its segment: the
// points' renaming belongs to the points test's own hits.
TEST_F(CvPolyhPick, PolylineHitsAfterPointHitsKeepTheirSegment) {
    set_modes(2, 2, 1, 1);
    hits_on("pick_points", 0, {{1, 1}});
    hits_on("pick_polyline", 3, {{2, 1}});
    EXPECT_EQ(pick("Polyline", GDpick_polyline_cells), 1);
    ASSERT_EQ(info_.npicked, 2);
    EXPECT_EQ(info_.picks[0].vert_index, 1);
    EXPECT_EQ(info_.picks[0].cell_index, 0);
    EXPECT_EQ(info_.picks[1].vert_index, 42);
    EXPECT_EQ(info_.picks[1].conn_index, 6);
    EXPECT_EQ(info_.picks[1].cell_index, 1);
}

// Cells left out for null data are not hit-tested, and the cells hit are named by their place
// in the set, not in the shortened list.
TEST_F(CvPolyhPick, HitsAfterNullCellsNameTheSetsOwnCells) {
    add_cell_sets(field_, {{"Tri",
                            {0, 1, 2, 2, 3, 4, 4, 5, 6},
                            {{"c", std::nullopt, [](int64_t c) { return c == 1 ? -1.0f : 1.0f; },
                              -1.0f}}}});
    const OMobj_id tri = cell_set_of(field_, nsets_of(field_) - 1);
    hits_on("pick_tris", 0, {{4, 1}});
    GDgeom g;
    source(&g);
    ASSERT_EQ(GDfld_get_cell_data(tri, &g), 1);
    ASSERT_EQ(GDpick_tri_cells(object_, tri, &g, state()), 1);
    ASSERT_EQ(notes().hits.size(), 1u);
    EXPECT_EQ(notes().hits[0].nverts, 6);
    ASSERT_EQ(info_.npicked, 1);
    EXPECT_EQ(info_.picks[0].vert_index, 5);
    EXPECT_EQ(info_.picks[0].conn_index, 7);
    EXPECT_EQ(info_.picks[0].cell_index, 2);
    EXPECT_EQ(g.cell_data_nonull, nullptr);
    GDgeom_release(&g);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Points with radii are spheres in a 3D camera; the radii and values the point pick takes for
// itself are given back; a null node value leaves its point out.
TEST_F(CvPolyhPick, PointsWithRadiiAreSpheresAndNullNodesAreLeftOut) {
    set_node_data(field_, {{"r", 1, 668, [](int64_t n, int) { return 0.5f + n; }},
                           {"v", 1, std::nullopt, [](int64_t n, int) { return n == 6 ? -9.0f : 1.0f; }}});
    ASSERT_EQ(FLDset_node_null_data(field_, 1, reinterpret_cast<const char*>(&kNull), DTYPE_FLOAT),
              1);
    for (int dim : {3, 2}) {
        SCOPED_TRACE(dim);
        clear_picks();
        state()->camera_dim = dim;
        const std::string test = dim == 3 ? "pick_spheres" : "pick_points";
        hits_on(test, 0, {{1, 1}});
        GDgeom g;
        source(&g);
        ASSERT_EQ(GDpick_point_cells(object_, set("Point"), &g, state()), 1);
        EXPECT_EQ(g.radii.data, nullptr);
        EXPECT_EQ(g.data.data, nullptr);
        GDgeom_release(&g);
        ASSERT_EQ(notes().hits.size(), 1u);
        EXPECT_EQ(notes().hits[0].test, test);
        EXPECT_EQ(notes().hits[0].type, dim == 3 ? GD_PRIM_SPHERES : GD_PRIM_POINTS);
        EXPECT_EQ(notes().hits[0].nverts, 2);
        ASSERT_EQ(info_.npicked, 1);
        EXPECT_EQ(info_.picks[0].vert_index, 7);
        EXPECT_EQ(info_.picks[0].cell_index, 2);
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A view without the hit test a mode asks for picks nothing there, without a word.
TEST_F(CvPolyhPick, MissingHitTestPicksNothing) {
    ASSERT_EQ(OMuser_destroy_obj(OMfind_subobj(obj("v"), OMstr_to_name("pick_wiretris"), 0)), 1);
    set_modes(1, 2, 1, 1);
    hits_on("pick_wiretris", 0, {{0, 0}});
    EXPECT_EQ(pick("Tri", GDpick_tri_cells), 0);
    EXPECT_TRUE(notes().hits.empty());
    EXPECT_EQ(info_.npicked, 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Connectivity outside the nodes is refused before a record is made of it.
TEST_F(CvPolyhPick, ConnectivityOutsideTheNodesIsRefused) {
    add_cell_sets(field_, {{"Tri", {0, 1, 99}}, {"Quad", {0, 1, 2, -3}}});
    const int n = nsets_of(field_);
    GDgeom g;
    source(&g);
    EXPECT_EQ(GDpick_tri_cells(object_, cell_set_of(field_, n - 2), &g, state()), 0);
    EXPECT_EQ(GDpick_quad_cells(object_, cell_set_of(field_, n - 1), &g, state()), 0);
    GDgeom_release(&g);
    EXPECT_TRUE(notes().hits.empty());
    EXPECT_EQ(reports(),
              (std::vector<std::string>{
                  "GDpick_polyh: [GDpick_tri_cells]: cell connectivity values out of range",
                  "GDpick_polyh: [GDpick_quad_cells]: cell connectivity values out of range"}));
}

// A polygon of fewer than three nodes has no area to hit and is passed over; sizes that do not
// fit the node list are refused.
TEST_F(CvPolyhPick, PolygonsNeedThreeNodesAndSizesThatFit) {
    ASSERT_EQ(FLDadd_cell_set(field_, "Polyhedron"), 1);
    const OMobj_id polys = cell_set_of(field_, nsets_of(field_) - 1);
    ASSERT_EQ(FLDset_npolys(polys, 3), 1);
    int32_t sizes[3] = {2, 3, 1};
    ASSERT_EQ(FLDset_poly_nnodes(polys, sizes, 3, 0), 1);
    int64_t conn[6] = {10, 11, 12, 13, 14, 15};
    ASSERT_EQ(FLDset_poly_connect(polys, conn, 6, 0), 1);
    hits_on("pick_polygon", 0, {{1, 0}});
    GDgeom g;
    source(&g);
    EXPECT_EQ(GDpick_polyh_cells(object_, polys, &g, state()), 1);
    ASSERT_EQ(notes().hits.size(), 1u);
    EXPECT_EQ(notes().hits[0].nverts, 3);
    EXPECT_EQ(notes().hits[0].verts[0], 12.0f);
    ASSERT_EQ(info_.npicked, 1);
    EXPECT_EQ(info_.picks[0].vert_index, 13);
    EXPECT_EQ(info_.picks[0].conn_index, 3);
    EXPECT_EQ(info_.picks[0].cell_index, 1);

    sizes[2] = 5;
    ASSERT_EQ(FLDset_poly_nnodes(polys, sizes, 3, 0), 1);
    clear_picks();
    EXPECT_EQ(GDpick_polyh_cells(object_, polys, &g, state()), 0);
    EXPECT_TRUE(notes().hits.empty());
    GDgeom_release(&g);
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "GDpick_polyh: [GDpick_polyh_cells]: Cannot get cell connectivity"}));
}

// ---- whole fields ----

class CvPolyhPickField : public CvPolyhView {};

// A field of a triangle and a tetrahedron: the triangle is picked as itself, a face of the
// tetrahedron as the tetrahedron.
TEST_F(CvPolyhPickField, FaceHitsNameTheVolumeCell) {
    const OMobj_id f = cell_field("f", 3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
                                  {{"Tri", {0, 1, 2}}, {"Tet", {0, 1, 2, 3}}});
    GDobject* o = object_on("a", "f");
    const OMobj_id group = OMfind_subobj(obj("a"), OMstr_to_name("cell_set_2d"), 0);
    ASSERT_EQ(GDextract_2d_cells(f, group, cell_set_of(f, 1), 1, 0, nullptr), 1);
    const std::vector<int64_t> faces = connect_of(cell_set_of(group, 0));
    hits_on("pick_tris", 0, {{2, 0}});
    hits_on("pick_tris", 1, {{5, 1}});
    GDpick_polyh(o, state());
    ASSERT_EQ(notes().hits.size(), 2u);
    ASSERT_EQ(info_.npicked, 2);
    EXPECT_TRUE(info_.picks[0].cell_set == cell_set_of(f, 0));
    EXPECT_EQ(info_.picks[0].vert_index, 2);
    const GDpick_data& e = info_.picks[1];
    EXPECT_TRUE(e.cell_set == cell_set_of(f, 1));
    EXPECT_EQ(e.cell_index, 0);
    EXPECT_EQ(e.vert_index, faces[5]);
    EXPECT_EQ(e.conn_index, faces[5]);  // the tetrahedron lists nodes 0 to 3 in order
    EXPECT_EQ(reports(), std::vector<std::string>{});

    // Nothing to pick with every mode off.
    clear_picks();
    set_modes(1, 1, 1, 1);
    GDpick_polyh(o, state());
    EXPECT_TRUE(notes().hits.empty());
}

// A set without a pick method is told and passed over.
TEST_F(CvPolyhPickField, SetWithoutPickMethodIsTold) {
    const OMobj_id f = cell_field("f", 3, {0, 0, 0, 1, 0, 0, 0, 1, 0},
                                  {{"Point", {0}}, {"Tri", {0, 1, 2}}});
    ASSERT_EQ(OMuser_destroy_obj(OMfind_subobj(cell_set_of(f, 0), OMstr_to_name("pick"), 0)), 1);
    GDpick_polyh(object_on("a", "f"), state());
    EXPECT_EQ(tests_of(), std::vector<std::string>{"pick_tris"});
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "GDpick_polyh: Unable to pick cell set. No pick method exists"}));
}

// A 3D structured mesh is picked on the quads of its faces field, and the hits name the grid.
TEST_F(CvPolyhPickField, StructuredMeshesArePickedOnTheirFaces) {
    const OMobj_id g = grid_field("g", {2, 2, 2});
    GDobject* o = object_on("a", "g");
    GDpick_struct_3d(o, state());
    EXPECT_EQ(reports(), (std::vector<std::string>{"GDpick_struct_3d: Cannot get faces_fld"}));
    const OMobj_id faces = FLDcreate(obj("a"), "Mesh Node_Data", "faces_fld");
    ASSERT_EQ(GDfld_faces(g, 1, faces), 1);
    // Face 0 (i = 0), quad 0, its third corner: grid node (0, 1, 1).
    hits_on("pick_quads", 0, {{2, 0}});
    GDpick_struct_3d(o, state());
    ASSERT_EQ(info_.npicked, 1);
    EXPECT_EQ(info_.picks[0].vert_index, 6);
    EXPECT_EQ(info_.picks[0].cell_index, 0);
    EXPECT_EQ(info_.picks[0].conn_index, 5);
    EXPECT_TRUE(info_.picks[0].field == g);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace
