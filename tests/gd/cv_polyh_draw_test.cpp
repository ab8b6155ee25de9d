// Unstructured fields drawn: the field's nodes taken once and handed to every cell set's own
// render method, 3D cells replaced by their faces, vertex normals made where the field has none,
// the bounds, the modes and the cache check; 3D structured meshes drawn through their faces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/fld/fld.h"
#include "src/gd/convert/gd_convert.h"
#include "src/render/rec/gd_recorder.h"
#include "tests/gd/cv_polyh_view_util.h"

namespace {

using namespace cv_polyh_test;

// Two triangles in the plane z = 0 and a line and a point beside them.
const std::vector<float> kPlane = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0};

class CvPolyhDraw : public CvPolyhView {
  protected:
    void SetUp() override {
        CvPolyhView::SetUp();
        note_types({"Point", "Line", "Tri", "Quad"});
    }
    // The calls the recorder logged of the primitive kind, by their first word.
    int logged(const std::string& op) {
        const std::string log = GDrec_log(v_);
        int n = 0;
        for (size_t at = 0; (at = log.find(op + " ", at)) != std::string::npos; ++at)
            if (at == 0 || log[at - 1] == '\n') ++n;
        return n;
    }
};

std::vector<std::string> sets_of(const std::vector<DrawCall>& draws) {
    std::vector<std::string> out;
    for (const DrawCall& d : draws) out.push_back((d.face ? "face " : "") + d.set);
    return out;
}

// Every cell set gets the nodes once, in order, with its own cell data only; the surface and
// line flags tell what the whole field has.
TEST_F(CvPolyhDraw, EachCellSetGetsTheSourceAndItsOwnCellData) {
    cell_field(
        "f", 3, kPlane,
        {{"Tri", {0, 1, 2, 0, 2, 3}, {{"c", std::nullopt, [](int64_t c) { return 1.0f + c; }}}},
         {"Line", {1, 4}},
         {"Point", {4}}});
    GDobject* o = object_on("a", "f");
    GDdraw_polyh(o, state());
    ASSERT_EQ(sets_of(notes().draws), (std::vector<std::string>{"Tri", "Line", "Point"}));
    for (const DrawCall& d : notes().draws) {
        EXPECT_EQ(d.nverts, 5);
        EXPECT_EQ(d.nspace, 3);
        EXPECT_EQ(d.has_surface, 1);
        EXPECT_EQ(d.has_lines, 1);
    }
    EXPECT_TRUE(notes().draws[0].cell_data);
    EXPECT_FALSE(notes().draws[1].cell_data);
    EXPECT_FALSE(notes().draws[2].cell_data);
    EXPECT_EQ(o->data_dim, 3);
    EXPECT_EQ(o->extents_valid, 1);
    EXPECT_EQ(o->ext_max[0], 2.0f);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// The modes: all of points, lines and surfaces off draws nothing of the field, yet the bounds
// asked for are drawn; inherited bounds are told.
TEST_F(CvPolyhDraw, ModesOffDrawNothingButTheBoundsAskedFor) {
    cell_field("f", 3, kPlane, {{"Tri", {0, 1, 2}}});
    GDobject* o = object_on("a", "f");
    struct Case {
        int points, lines, surf, bounds;
        size_t draws;
        int boxes;  // bounding boxes drawn as lines
        std::vector<std::string> reports;
    } cases[] = {
        {1, 1, 1, 1, 0, 0, {}},
        {1, 1, 1, 2, 0, 1, {}},
        {2, 1, 1, 2, 1, 1, {}},
        {1, 1, 4, 0, 1, 0, {"GDdraw_polyh: bounds mode set to inherit"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.points << k.lines << k.surf << k.bounds);
        notes().draws.clear();
        GDrec_clear(v_);
        set_modes(k.points, k.lines, k.surf, k.bounds);
        GDdraw_polyh(o, state());
        EXPECT_EQ(notes().draws.size(), k.draws);
        EXPECT_EQ(logged("prim_3d_lines"), k.boxes);
        EXPECT_EQ(reports(), k.reports);
    }
}

// A set without a render method is told and passed over; the others are drawn.
TEST_F(CvPolyhDraw, SetWithoutRenderMethodIsToldAndPassedOver) {
    const OMobj_id f = cell_field("f", 3, kPlane, {{"Tri", {0, 1, 2}}, {"Point", {4}}});
    const OMobj_id r = OMfind_subobj(cell_set_of(f, 0), OMstr_to_name("render"), 0);
    ASSERT_EQ(OMuser_destroy_obj(r), 1);
    GDdraw_polyh(object_on("a", "f"), state());
    EXPECT_EQ(sets_of(notes().draws), (std::vector<std::string>{"Point"}));
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "GDdraw_polyh: Unable to render cell set. No render method exists."}));
}

// Vertex normals are made from the surface cells only under a 3D camera, with normals mode 2,
// for a field without normals of its own; in the plane every node faces up.
TEST_F(CvPolyhDraw, NormalsAreMadeOnlyWhereAsked) {
    auto up = [](int64_t n) {
        std::vector<float> v;
        for (int64_t i = 0; i < n; ++i) v.insert(v.end(), {0, 0, 1});
        return v;
    };
    struct Case {
        const char* what;
        int camera_dim;
        int normals_mode;
        bool own_normals;  // the field has normals (id 666), all (1, 0, 0)
        std::vector<float> want;
        int generated;
    } cases[] = {
        // Node 4 (the line's and the point's) belongs to no triangle.
        {"3D camera, mode 2", 3, 2, false, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0}, 1},
        {"2D camera", 2, 2, false, {}, 0},
        {"normals mode 1", 3, 1, false, {}, 0},
        {"normals in the data", 3, 2, true, {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        notes().draws.clear();
        std::vector<NodeComp> comps;
        if (k.own_normals)
            comps.push_back({"n", 3, 666, [](int64_t, int e) { return e == 0 ? 1.0f : 0.0f; }});
        const std::string name = std::string("f") + std::to_string(&k - cases);
        cell_field(name.c_str(), 3, kPlane,
                                      {{"Tri", {0, 1, 2, 0, 2, 3}}, {"Line", {1, 4}}}, comps);
            GDobject* o = object_on((name + "o").c_str(), name.c_str());
        state()->camera_dim = k.camera_dim;
        state()->normals_mode = k.normals_mode;
        GDdraw_polyh(o, state());
        ASSERT_EQ(notes().draws.size(), 2u);
        EXPECT_EQ(notes().draws[0].normals, k.want);
        EXPECT_EQ(notes().draws[0].normals_generated, k.generated);
    }
    // Coordinates in the plane have no depth to turn: every node faces the viewer.
    notes().draws.clear();
    state()->camera_dim = 3;
    state()->normals_mode = 2;
    cell_field("flat", 2, {0, 0, 1, 0, 0, 1}, {{"Tri", {0, 2, 1}}});
    GDdraw_polyh(object_on("fo", "flat"), state());
    ASSERT_EQ(notes().draws.size(), 1u);
    EXPECT_EQ(notes().draws[0].normals, up(3));
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Connectivity naming nodes the field does not have ends the draw before any normal is made.
TEST_F(CvPolyhDraw, ConnectivityOutsideTheNodesEndsTheDraw) {
    cell_field("f", 3, kPlane, {{"Point", {4}}, {"Tri", {0, 1, 9}}});
    GDdraw_polyh(object_on("a", "f"), state());
    EXPECT_TRUE(notes().draws.empty());
    EXPECT_EQ(reports(),
              (std::vector<std::string>{"GDdraw_polyh: Cell connectivity values out of range"}));
}

// 3D cells are drawn through their faces, made once and reused while the field is unchanged;
// a field that no longer has 3D cells leaves no faces behind.
TEST_F(CvPolyhDraw, VolumeCellsAreDrawnThroughTheirFaces) {
    // The catalogue's corners: the last at the origin, the others on the axes.
    const OMobj_id f = cell_field("f", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
                                  {{"Tet", {0, 1, 2, 3}}, {"Point", {0}}});
    GDobject* o = object_on("a", "f");
    const OMobj_id group = OMfind_subobj(obj("a"), OMstr_to_name("cell_set_2d"), 0);
    GDdraw_polyh(o, state());
    ASSERT_EQ(nsets_of(group), 1);
    EXPECT_EQ(cell_name_of(cell_set_of(group, 0)), "Tri");
    const OMobj_id faces = cell_set_of(group, 0);
    ASSERT_EQ(sets_of(notes().draws), (std::vector<std::string>{"Point", "face Tri"}));
    notes().draws.clear();
    GDdraw_polyh(o, state());
    ASSERT_EQ(sets_of(notes().draws), (std::vector<std::string>{"Point", "face Tri"}));
    EXPECT_TRUE(cell_set_of(group, 0) == faces) << "the faces were made again";
    // The node at the origin is on the three faces in the coordinate planes: its normal is
    // the sum of their outward normals.
    const std::vector<float>& n = notes().draws[1].normals;
    ASSERT_EQ(n.size(), 12u);
    const float s = 1 / std::sqrt(3.0f);
    for (float x : {n[9], n[10], n[11]}) EXPECT_NEAR(x, -s, 1e-6);
    EXPECT_EQ(notes().draws[1].has_surface, 1);
    EXPECT_EQ(reports(), std::vector<std::string>{});

    // The tetrahedron gives way to a triangle.
    ASSERT_EQ(FLDset_ncell_sets(f, 0), 1);
    add_cell_sets(f, {{"Tri", {0, 1, 2}}});
    GDobject_update_object(o);
    notes().draws.clear();
    GDdraw_polyh(o, state());
    EXPECT_EQ(nsets_of(group), 0);
    EXPECT_EQ(sets_of(notes().draws), (std::vector<std::string>{"Tri"}));
}

// Two cell sets of hexahedra meeting at a face (two materials): the drawn faces are the outer
// ones of the solid they make together, the face between them is not among them.
TEST_F(CvPolyhDraw, FacesBetweenCellSetsAreNotDrawn) {
    const std::vector<int64_t> hexes = box_row_hexes(2);
    cell_field(
        "f", 3, box_row_nodes(2),
        {{"Hex", {hexes.begin(), hexes.begin() + 8}}, {"Hex", {hexes.begin() + 8, hexes.end()}}});
    GDobject* o = object_on("a", "f");
    const OMobj_id group = OMfind_subobj(obj("a"), OMstr_to_name("cell_set_2d"), 0);
    GDdraw_polyh(o, state());
    ASSERT_EQ(sets_of(notes().draws), (std::vector<std::string>{"face Quad", "face Quad"}));
    ASSERT_EQ(nsets_of(group), 2);
    for (int s = 0; s < 2; ++s) {
        int64_t n = 0;
        ASSERT_EQ(FLDget_ncells(cell_set_of(group, s), &n), 1);
        EXPECT_EQ(n, 5) << "set " << s;
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A field too big for the object's cache draws its bounding box alone; with the old behaviour
// asked for it is drawn whole with caching off, and "cached" is back afterwards.
TEST_F(CvPolyhDraw, CacheOverflowDrawsTheBoundsOrAnUncachedField) {
    std::vector<float> xyz;
    for (int i = 0; i < 200000; ++i) xyz.insert(xyz.end(), {float(i), 0, 0});
    cell_field("f", 3, xyz, {{"Tri", {0, 1, 2}}});
    GDobject* o = object_on("a", "f", "cached = 1; cache_size = 1;");
    ASSERT_EQ(o->cached, 1);
    env_.unset("XP_OLD_CACHE_OVERFLOW");
    GDdraw_polyh(o, state());
    EXPECT_TRUE(notes().draws.empty());
    EXPECT_EQ(logged("prim_3d_lines"), 1);
    EXPECT_EQ(o->cache_overflow, 1);
    reports();

    env_.set("XP_OLD_CACHE_OVERFLOW", "1");
    GDrec_clear(v_);
    GDdraw_polyh(o, state());
    ASSERT_EQ(notes().draws.size(), 1u);
    EXPECT_EQ(notes().draws[0].cached, 0);
    EXPECT_EQ(o->cached, 1);
    EXPECT_EQ(logged("prim_3d_lines"), 0);
}

// ---- 3D structured meshes ----

// A grid in 3-space is drawn through the quads of its faces field, kept below the object; a
// grid in the plane is drawn as an unstructured field.
TEST_F(CvPolyhDraw, StructuredGridsAreDrawnThroughTheirFaces) {
    grid_field("g", {2, 3, 2}, {{"s", 1, std::nullopt, [](int64_t n, int) { return float(n); }}});
    GDobject* o = object_on("a", "g");
    GDdraw_struct_3d(o, state());
    const OMobj_id faces = OMfind_subobj(obj("a"), OMstr_to_name("faces_fld"), 0);
    ASSERT_FALSE(OMis_null_obj(faces));
    int nosave = 0;
    ASSERT_EQ(OMget_obj_att(faces, OM_att_nosave, &nosave), 1);
    EXPECT_EQ(nosave, 1);
    ASSERT_EQ(sets_of(notes().draws), (std::vector<std::string>{"Quad"}));
    const DrawCall& d = notes().draws[0];
    EXPECT_EQ(d.nverts, 2 * (3 * 2 + 2 * 2 + 2 * 3));
    EXPECT_EQ(d.nspace, 3);
    EXPECT_TRUE(d.values);
    EXPECT_EQ(d.has_surface, 1);
    // The faces' own nodes face out of the grid: the first face is i = 0.
    ASSERT_EQ(d.normals.size(), 3u * 32);
    EXPECT_EQ(d.normals[0], -1.0f);
    EXPECT_EQ(o->data_dim, 3);
    EXPECT_EQ(reports(), std::vector<std::string>{});

    cell_field("p", 2, {0, 0, 1, 0, 0, 1}, {{"Tri", {0, 1, 2}}});
    notes().draws.clear();
    GDdraw_struct_3d(object_on("b", "p"), state());
    ASSERT_EQ(notes().draws.size(), 1u);
    EXPECT_EQ(notes().draws[0].nspace, 2);
}

}  // namespace
