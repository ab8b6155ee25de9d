// Picking of structured meshes: strip by strip through the view's quad, quad-edge or point test
// with each hit turned into the mesh's node, quad position and cell; uniform meshes with colours
// or values under a 2D camera as one image, the hit turned into the mesh's node.
#include <cmath>
#include <string>
#include <vector>

#include "src/gd/scene/gd_geom.h"
#include "tests/gd/cv_vol_test_util.h"

namespace {

using cv_vol_test::CvVolTest;
using cv_vol_test::g_script;
using cv_vol_test::g_tested;
using cv_vol_test::Hit;

class CvVolMeshPick : public CvVolTest {
  protected:
    // Mesh field f (10 x 6 unit-spaced nodes from the origin, unless given) picked by the
    // method given, shown by object a (moved by (1, 2, 3)) with modes md in camera cam.
    void pick_scene(const char* method, const std::string& modes, int camera_type,
                    const std::string& field = "") {
        ASSERT_TRUE(apply(
            (field.empty() ? cv_vol_test::unif_mesh("f", 10, 6, 0, 0, 9, 5) : field) +
            "f { func pick = \"" + method +
            "\"; };\n"
            "GDM.DefaultModes md { mode = {" +
            modes +
            "}; };\n"
            "GDM.DefaultObject a { input => <-.f; modes => <-.md; Xform { xlate = {1,2,3}; }; };\n"
            "GDM.DefaultCamera cam { type = " +
            std::to_string(camera_type) + "; objects => {<-.a}; };\n"));
        ASSERT_TRUE(scene_view("<-.cam"));
    }
    static const GDpick_info* info() {
        GDobject* a = object("a");
        return a ? a->pick_info : nullptr;
    }
    static OMobj_id first_cell_set(const char* field) {
        OMobj_id cs = OMnull_obj;
        FLDget_cell_set(obj(field), 0, &cs);
        return cs;
    }
};

// Strips are tested from the top row pair down (strip n = 4 first on 6 rows). A hit becomes
// the mesh's node, the position in the mesh's quad list and the mesh's cell; with only points
// on, the point's quad.
TEST_F(CvVolMeshPick, AStripHitBecomesTheMeshsNodeQuadAndCell) {
    struct Want {
        int64_t node, conn, cell;
    };
    struct Case {
        const char* name;
        const char* modes;
        const char* test;
        std::vector<Hit> hits;
        std::vector<Want> want;
    } cases[] = {
        // Strip 3 (the second tested), position 5: quad 1's second corner, node (2, 3).
        {"quads", "1,1,4,1,1", "pick_quads", {{1, 5, 1, {}}}, {{32, 113, 28}}},
        {"quad_edges", "1,2,1,1,1", "pick_wirequads", {{1, 5, 1, {}}}, {{32, 113, 28}}},
        // The 7th point of strip 3's list is quad 1's third corner, node (2, 4).
        {"points", "2,1,1,1,1", "pick_points", {{1, 6, 6, {}}}, {{42, 114, 28}}},
        // Hits in two strips: each translated once, by its own strip.
        {"two_strips",
         "1,1,4,1,1",
         "pick_quads",
         {{1, 5, 1, {}}, {3, 0, 0, {}}},
         {{32, 113, 28}, {10, 36, 9}}},
        // Strip 0, position 35: quad 8's last corner, node (8, 1).
        {"last_quad_of_the_first_strip",
         "1,1,4,1,1",
         "pick_quads",
         {{4, 35, 8, {}}},
         {{18, 35, 8}}},
    };
    pick_scene("GDpick_mesh", "1,1,4,1,1", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(apply(std::string("md.mode = {") + c.modes + "};"));
        g_script = c.hits;
        ASSERT_TRUE(pick(256, 256));
        ASSERT_EQ(g_tested.size(), 5u);
        for (const auto& t : g_tested) EXPECT_EQ(t.test, c.test);
        const GDpick_info* pi = info();
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ(pi->hit, 0);
        ASSERT_EQ(pi->npicked, static_cast<int>(c.want.size()));
        for (size_t h = 0; h < c.want.size(); ++h) {
            const GDpick_data& p = pi->picks[h];
            EXPECT_EQ(p.vert_index, c.want[h].node) << h;
            EXPECT_EQ(p.conn_index, c.want[h].conn) << h;
            EXPECT_EQ(p.cell_index, c.want[h].cell) << h;
            EXPECT_EQ(p.field, obj("f")) << h;
            EXPECT_EQ(p.cell_set, first_cell_set("f")) << h;
        }
        // The object's transform goes with the picks.
        EXPECT_FLOAT_EQ(pi->objxform[3][0], 1);
        EXPECT_FLOAT_EQ(pi->objxform[3][2], 3);
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Each strip's record holds its quads' corners, four per quad, in the camera's dimension; with
// every mode off nothing is tested.
TEST_F(CvVolMeshPick, EachStripIsTestedAsItsQuads) {
    pick_scene("GDpick_mesh", "1,1,4,1,1", 0);
    ASSERT_TRUE(pick(256, 256));
    ASSERT_EQ(g_tested.size(), 5u);
    const cv_vol_test::Tested& top = g_tested[0];
    EXPECT_EQ(top.geom.type, GD_PRIM_QUADS);
    EXPECT_EQ(top.geom.nverts, 36);
    EXPECT_EQ(top.geom.ncells, 9);
    EXPECT_EQ(top.geom.nspace, 3);
    EXPECT_EQ(top.geom.rspace, 3);
    ASSERT_EQ(top.verts.size(), 108u);
    // Quad 2 of strip 4: nodes (2, 4), (3, 4), (3, 5), (2, 5).
    EXPECT_EQ(std::vector<float>(top.verts.begin() + 24, top.verts.begin() + 36),
              (std::vector<float>{2, 4, 0, 3, 4, 0, 3, 5, 0, 2, 5, 0}));
    EXPECT_FLOAT_EQ(g_tested[4].verts[1], 0);  // the last strip is the bottom one

    ASSERT_TRUE(apply("md.mode = {1,1,1,1,1};"));
    ASSERT_TRUE(pick(256, 256));
    EXPECT_TRUE(g_tested.empty());
}

// A mesh whose coordinates do not cover its dims cannot give its rows: reported, nothing tested.
TEST_F(CvVolMeshPick, RowsThatCannotBeReadAreReported) {
    pick_scene("GDpick_mesh", "1,1,4,1,1", 0,
               "Mesh_Struct f { ndim = 2; dims = {3,3}; nnodes = 4; nspace = 2;"
               " coordinates { values = {0,0, 1,0, 0,1, 1,1}; }; ncell_sets = 1;"
               " func render = \"cv_vol_note_tile\"; };\n");
    ASSERT_TRUE(pick(256, 256));
    EXPECT_TRUE(g_tested.empty());
    EXPECT_EQ(reports(), std::vector<std::string>{"pick_mesh: Can't get sub coords"});
}

// Under a 2D camera a uniform mesh with colours or scalar values is picked as an image; other
// node data, no node data, or a 3D camera pick its strips.
TEST_F(CvVolMeshPick, AUniformMeshIsPickedAsAnImageWhenItHasColoursOrValues) {
    struct Case {
        const char* name;
        const char* node_data;
        int camera_type;
        const char* test;
    } cases[] = {
        {"values", "nnode_data = 1; node_data[0] { veclen = 1; values = {0,1,2,3}; };", 1,
         "pick_image"},
        {"float_colours",
         "nnode_data = 1; node_data[0] { veclen = 3; id = 667;"
         " values = {0,0,0, 1,1,1, 0,0,1, 1,0,0}; };",
         1, "pick_image"},
        {"vectors", "nnode_data = 1; node_data[0] { veclen = 2; values = {0,0, 1,1, 2,2, 3,3}; };",
         1, "pick_quads"},
        {"no_node_data", "", 1, "pick_quads"},
        {"values_in_3d", "nnode_data = 1; node_data[0] { veclen = 1; values = {0,1,2,3}; };", 0,
         "pick_quads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::destroyInstances();
        pick_scene("GDpick_mesh_unif", "1,1,4,1,1", c.camera_type,
                   cv_vol_test::unif_mesh("f", 2, 2, 0, 0, 1, 1, c.node_data));
        ASSERT_TRUE(pick(256, 256));
        ASSERT_EQ(g_tested.size(), 1u);
        EXPECT_EQ(g_tested[0].test, c.test);
        EXPECT_EQ(reports(), std::vector<std::string>{});
    }
}

// The image record carries what the image hit test needs to find the node: the mesh's corners,
// dims and extents; the hit goes to the pick information with the field's ids.
TEST_F(CvVolMeshPick, AnImageIsPickedWithItsCornersDimsAndExtents) {
    std::string values = "nnode_data = 1; node_data[0] { veclen = 1; values = {";
    for (int i = 0; i < 20; ++i) values += (i ? "," : "") + std::to_string(i);
    values += "}; };";
    pick_scene("GDpick_mesh_unif", "1,1,4,1,1", 1,
               cv_vol_test::unif_mesh("f", 5, 4, 0, 0, 2, 1.5f, values));
    GDfld_compute_extents(object("a"));
    g_script = {{0, 0, 0, {1.0f, 0.5f, 0}}};
    ASSERT_TRUE(pick(100, 100));
    ASSERT_EQ(g_tested.size(), 1u);
    const GDgeom& g = g_tested[0].geom;
    EXPECT_EQ(g_tested[0].test, "pick_image");
    EXPECT_EQ(g.type, GD_PRIM_IMAGE);
    EXPECT_EQ(g.nverts, 20);
    EXPECT_EQ(g.dims[0], 5);
    EXPECT_EQ(g.dims[1], 4);
    EXPECT_EQ(g.nspace, 2);
    EXPECT_EQ(g.rspace, 2);
    EXPECT_EQ(g.has_minmax, 1);
    EXPECT_FLOAT_EQ(g.vert_max[0], 2);
    EXPECT_FLOAT_EQ(g.vert_max[1], 1.5f);
    EXPECT_EQ(g_tested[0].verts, (std::vector<float>{0, 0, 2, 1.5f}));
    const GDpick_info* pi = info();
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(pi->npicked, 1);
    EXPECT_EQ(pi->picks[0].field, obj("f"));
    EXPECT_EQ(pi->picks[0].cell_set, first_cell_set("f"));
    EXPECT_FLOAT_EQ(pi->objxform[3][1], 2);
    EXPECT_EQ(pi->hit, 0);
}

// With the view's own hit tests: every hit on an image of half-unit spacing, and on the quads
// of a unit mesh, names the node nearest the hit and, for quads, the cell around it.
TEST_F(CvVolMeshPick, PicksWithTheViewsOwnHitTestsNameTheNodeAndCellHit) {
    ASSERT_EQ(GDconvert_register_funcs(), 1);
    struct Case {
        const char* name;
        std::string field;
        int camera_type;
        float spacing;
        int64_t d0;
        bool cells;
    } cases[] = {
        {"image",
         cv_vol_test::unif_mesh(
             "f", 5, 4, 0, 0, 2, 1.5f,
             "nnode_data = 1; node_data[0] { veclen = 1;"
             " values = {0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19}; };"),
         1, 0.5f, 5, false},
        {"quads", cv_vol_test::unif_mesh("f", 10, 6, 0, 0, 9, 5), 0, 1, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::destroyInstances();
        ASSERT_TRUE(apply(c.field +
                          "f { func pick = \"GDpick_mesh_unif\"; };\n"
                          "GDM.DefaultObject a { input => <-.f; };\n"
                          "GDM.DefaultCamera cam { type = " +
                          std::to_string(c.camera_type) +
                          "; objects => {<-.a}; };\n"
                          "GDM.DefaultPickCtrl pc;\n"));
        ASSERT_TRUE(view("v", GD_RENDERER_REC, "pick_ctrl => <-.pc; cameras => {<-.cam};"));
        GDfld_compute_extents(object("a"));
        int hits = 0;
        for (int y = 8; y < 512; y += 24) {
            for (int x = 8; x < 512; x += 24) {
                ASSERT_TRUE(pick(x, y));
                const GDpick_info* pi = info();
                ASSERT_NE(pi, nullptr);
                for (int h = 0; h < pi->npicked; ++h) {
                    const GDpick_data& p = pi->picks[h];
                    ++hits;
                    const auto i = static_cast<int64_t>(std::lround(p.vertex[0] / c.spacing));
                    const auto j = static_cast<int64_t>(std::lround(p.vertex[1] / c.spacing));
                    EXPECT_EQ(p.vert_index, i + j * c.d0) << x << "," << y;
                    EXPECT_LE(std::fabs(p.vertex[0] - p.point[0]), c.spacing / 2 + 1e-4)
                        << x << "," << y;
                    EXPECT_LE(std::fabs(p.vertex[1] - p.point[1]), c.spacing / 2 + 1e-4)
                        << x << "," << y;
                    if (c.cells) {
                        const int64_t ci = p.cell_index % (c.d0 - 1);
                        const int64_t cj = p.cell_index / (c.d0 - 1);
                        EXPECT_GE(p.point[0], ci - 1e-4) << x << "," << y;
                        EXPECT_LE(p.point[0], ci + 1 + 1e-4) << x << "," << y;
                        EXPECT_GE(p.point[1], cj - 1e-4) << x << "," << y;
                        EXPECT_LE(p.point[1], cj + 1 + 1e-4) << x << "," << y;
                        EXPECT_EQ(p.conn_index / 4, p.cell_index) << x << "," << y;
                    }
                    EXPECT_EQ(p.field, obj("f"));
                }
            }
        }
        EXPECT_GT(hits, 4);
        EXPECT_EQ(reports(), std::vector<std::string>{});
    }
}

// A mesh of one node is still picked as an image; an image mesh without points or cell set is
// reported.
TEST_F(CvVolMeshPick, ImagePicksOfSmallAndBrokenMeshes) {
    struct Case {
        const char* name;
        std::string field;
        int tests;
        std::vector<std::string> want;
    } cases[] = {
        {"one_node",
         "Field_Unif f { ndim = 2; dims = {1,1}; nspace = 2; points = {0,0, 0,0}; ncell_sets = 1;"
         " nnode_data = 1; node_data[0] { veclen = 1; values = {5}; }; };\n",
         1,
         {}},
        {"no_cell_set",
         "Field_Unif f { ndim = 2; dims = {2,2}; nspace = 2; points = {0,0, 1,1};"
         " nnode_data = 1; node_data[0] { veclen = 1; values = {5,6,7,8}; }; };\n",
         0,
         {"pick_mesh: Can't get cell set id"}},
        {"no_points",
         "Field_Unif f { ndim = 2; dims = {2,2}; nspace = 2; ncell_sets = 1;"
         " nnode_data = 1; node_data[0] { veclen = 1; values = {5,6,7,8}; }; };\n",
         0,
         {"pick_image: Can't read points"}},
        {"unreadable_veclen",
         "Field_Unif f { ndim = 2; dims = {2,2}; nspace = 2; points = {0,0, 1,1}; ncell_sets = 1;"
         " nnode_data = 1; node_data[0] { veclen = ; }; };\n",
         0,
         {"pick_image: Can't read node data veclen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::destroyInstances();
        pick_scene("GDpick_mesh_unif", "1,1,4,1,1", 1, c.field);
        ASSERT_TRUE(pick(100, 100));
        EXPECT_EQ(g_tested.size(), static_cast<size_t>(c.tests));
        EXPECT_EQ(reports(), c.want);
    }
}

}  // namespace
