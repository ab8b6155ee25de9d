// Mesh arrays: which mesh each tile shows, where it is placed, the array's extents, the checks
// of the tiling settings, what the object looks like to a tile's method, and picking through
// the tiles.
#include <cmath>
#include <string>
#include <vector>

#include "tests/gd/cv_vol_test_util.h"

namespace {

using cv_vol_test::CvVolTest;
using cv_vol_test::g_tiles;
using cv_vol_test::unif_mesh;

// ---- tile order ----

TEST(CvVolTileOrder, EachOrientationNumbersTheTilesItsOwnWay) {
    struct Case {
        int orientation;
        std::vector<int64_t> want;  // tiles (k, i) row by row: i = 0 then 1, k = 0..2
    } cases[] = {
        {0, {0, 2, 4, 1, 3, 5}},  // down the columns first
        {1, {0, 1, 2, 3, 4, 5}},  // along the rows first
        {2, {1, 3, 5, 0, 2, 4}}, {3, {3, 4, 5, 0, 1, 2}},
        {7, {0, 2, 4, 1, 3, 5}},  // any other value as 0
    };
    for (const Case& c : cases) {
        GDtiling t{0, 3, 2, c.orientation, 0, 0};
        std::vector<int64_t> got;
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 3; ++k) got.push_back(GDtile_index(t, k, i));
        EXPECT_EQ(got, c.want) << "orientation " << c.orientation;
        t.start = 4;
        EXPECT_EQ(GDtile_index(t, 0, 0), c.want[0] + 4) << "orientation " << c.orientation;
    }
}

// ---- object definitions ----

// The volume, tiled-volume and mesh-array groups give their inputs the methods of this area (a
// volume's before those of the field class merged after it).
TEST_F(CvVolTest, TheGroupsBindTheirMethods) {
    struct Case {
        const char* input;
        GDfield_method render;
        GDfield_method pick;
    } cases[] = {
        {"Render_Volume+Field_Unif", GDdraw_volume, GDpick_volume},
        {"Render_UnifVol", GDdraw_volume_tiled, GDpick_volume_tiled},
        {"Mesh_Array", GDdraw_mesh_array, GDpick_mesh_array},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string in = "in" + std::to_string(n++);
        ASSERT_TRUE(apply(std::string(c.input) + " " + in + ";"));
        for (auto [name, fn] : {std::pair{"render", c.render}, std::pair{"pick", c.pick}}) {
            OMgeneric_func got = nullptr;
            ASSERT_EQ(OMget_func_val(OMfind_subobj(obj(in.c_str()), OMstr_to_name(name), 0), &got),
                      1);
            EXPECT_EQ(got, OMgeneric(fn)) << name;
        }
    }
}

// ---- drawing ----

class CvVolMeshArray : public CvVolTest {
  protected:
    // Meshes m0..m(n-1), each 3 by 3 nodes over 0..2 x 0..2, in the array arr; object a shows
    // it in the 2D camera c2.
    void array_scene(int n, const std::string& settings) {
        std::string text;
        std::string list;
        for (int i = 0; i < n; ++i) {
            const std::string name = "m" + std::to_string(i);
            text += unif_mesh(name, 3, 3, 0, 0, 2, 2);
            list += (i ? ", <-." : "<-.") + name;
        }
        text += "Mesh_Array arr { MeshArr => {" + list + "}; " + settings +
                " };\n"
                "GDM.DefaultObject a { input => <-.arr; };\n"
                "GDM.DefaultCamera c2 { type = 1; objects => {<-.a}; };\n";
        ASSERT_TRUE(apply(text));
        g_tiles.clear();
        ASSERT_TRUE(scene_view("<-.c2"));
    }
    static std::vector<std::string> drawn_inputs() {
        std::vector<std::string> out;
        for (const auto& t : g_tiles) out.push_back(t.input);
        return out;
    }
};

// Five meshes in three columns and two rows: each orientation shows them in its own order, and
// the sixth tile stays empty.
TEST_F(CvVolMeshArray, EveryMeshIsDrawnInTheTileTheOrientationGivesIt) {
    struct Case {
        int orientation;
        std::vector<std::string> want;  // in drawing order: row 0 left to right, then row 1
    } cases[] = {
        {0, {"m0", "m2", "m4", "m1", "m3"}},
        {1, {"m0", "m1", "m2", "m3", "m4"}},
        {2, {"m1", "m3", "m0", "m2", "m4"}},
        {3, {"m3", "m4", "m0", "m1", "m2"}},
    };
    array_scene(5, "width = 3; height = 2;");
    for (const Case& c : cases) {
        ASSERT_TRUE(change("arr.orientation = " + std::to_string(c.orientation) + ";"));
        EXPECT_EQ(drawn_inputs(), c.want) << "orientation " << c.orientation;
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Tile (k, i) of meshes 2 units wide with a border of 1 is placed at (1 + 4k, 1 + 4i); its
// viewport is the first tile's, moved by whole tiles; the object's extents cover the grid.
TEST_F(CvVolMeshArray, TilesArePlacedSideBySideInTheirViewports) {
    array_scene(4, "width = 2; height = 2; orientation = 1; border_width = 1;");
    ASSERT_TRUE(redraw());
    ASSERT_EQ(g_tiles.size(), 4u);
    const cv_vol_test::TileCall& first = g_tiles[0];
    // The first tile's corners (0, 0) and (4, 4) through the camera's matrix.
    const float corners[4] = {0, 0, 4, 4};
    float ndc[4];
    MATxform_verts2(2, corners, first.view_matrix, ndc);
    const float vp[4] = {(ndc[0] + 1) / 2, 1 - (ndc[3] + 1) / 2, (ndc[2] + 1) / 2,
                         1 - (ndc[1] + 1) / 2};
    const float w = vp[2] - vp[0];
    const float h = vp[3] - vp[1];
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    for (int n = 0; n < 4; ++n) {
        const int k = n % 2;
        const int i = n / 2;
        const cv_vol_test::TileCall& t = g_tiles[n];
        EXPECT_EQ(t.input, "m" + std::to_string(n));
        EXPECT_FLOAT_EQ(t.obj_matrix[3][0], 1 + 4.0f * k) << n;
        EXPECT_FLOAT_EQ(t.obj_matrix[3][1], 1 + 4.0f * i) << n;
        EXPECT_FLOAT_EQ(t.obj_matrix[0][0], 1) << n;
        EXPECT_NEAR(t.viewport[0], vp[0] + k * w, 1e-6) << n;
        EXPECT_NEAR(t.viewport[2], vp[2] + k * w, 1e-6) << n;
        EXPECT_NEAR(t.viewport[1], vp[1] - i * h, 1e-6) << n;
        EXPECT_NEAR(t.viewport[3], vp[3] - i * h, 1e-6) << n;
    }
    GDobject* a = object("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->extents_valid, 1);
    EXPECT_EQ(std::vector<float>(a->ext_min, a->ext_min + 2), (std::vector<float>{0, 0}));
    EXPECT_EQ(std::vector<float>(a->ext_max, a->ext_max + 2), (std::vector<float>{8, 8}));
    // The pushed levels are all popped: the view's matrix is back to the object's.
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->stack->depth, 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// In square mode the grid is square and each mesh is centred in its tile along the longer side,
// in every row alike: 4 columns, 2 rows of meshes 2 units square make tiles 2 wide and 4 high,
// the mesh lifted by 1 in each.
TEST_F(CvVolMeshArray, SquareModeCentresEveryRowAlike) {
    array_scene(8, "width = 4; height = 2; orientation = 1; mode = 1;");
    ASSERT_TRUE(redraw());
    ASSERT_EQ(g_tiles.size(), 8u);
    for (int n = 0; n < 8; ++n) {
        EXPECT_FLOAT_EQ(g_tiles[n].obj_matrix[3][0], 2.0f * (n % 4)) << n;
        EXPECT_FLOAT_EQ(g_tiles[n].obj_matrix[3][1], 1 + 4.0f * (n / 4)) << n;
    }
    GDobject* a = object("a");
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->ext_max[0], 8);
    EXPECT_FLOAT_EQ(a->ext_max[1], 8);
}

// The tile transform turns each mesh about the middle of its tile: a quarter turn keeps the
// middle (1, 1) where it was and takes the mesh's x axis along the tile's y axis.
TEST_F(CvVolMeshArray, TheTileTransformTurnsEachMeshAboutTheTileMiddle) {
    ASSERT_TRUE(apply("GDM.DefaultXform tx { mat = {0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1}; };"));
    array_scene(2, "width = 2; orientation = 1; tile_xform => <-.tx;");
    ASSERT_TRUE(redraw());
    ASSERT_EQ(g_tiles.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        float p[4] = {1, 1, 2, 1};  // the middle, and one step along x from it
        MATxform_verts2(2, p, g_tiles[k].obj_matrix, p);
        EXPECT_NEAR(p[0], 1 + 2.0f * k, 1e-5) << k;
        EXPECT_NEAR(p[1], 1, 1e-5) << k;
        EXPECT_NEAR(p[2] - p[0], 0, 1e-5) << k;
        EXPECT_NEAR(p[3] - p[1], 1, 1e-5) << k;
    }
}

// A tile's method sees the object uncached, with the tile's mesh as input and that mesh's own
// extents; afterwards the object has its input, cache switch and the array's extents back, and
// nothing of the array is cached.
TEST_F(CvVolMeshArray, ATileSeesItsOwnMeshAndTheObjectIsRestoredAfterwards) {
    ASSERT_TRUE(apply(unif_mesh("big", 3, 3, 10, 20, 16, 24)));
    array_scene(1, "width = 2; orientation = 1;");
    ASSERT_TRUE(change("arr.MeshArr => {<-.m0, <-.big};"));
    ASSERT_EQ(g_tiles.size(), 2u);
    EXPECT_EQ(g_tiles[1].input, "big");
    EXPECT_EQ(g_tiles[1].cached, 0);
    EXPECT_EQ(g_tiles[1].extents_valid, 1);
    EXPECT_EQ(std::vector<float>(g_tiles[1].ext_min, g_tiles[1].ext_min + 2),
              (std::vector<float>{10, 20}));
    EXPECT_EQ(std::vector<float>(g_tiles[1].ext_max, g_tiles[1].ext_max + 2),
              (std::vector<float>{16, 24}));
    GDobject* a = object("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->cached, 1);
    EXPECT_EQ(a->input, obj("arr"));
    EXPECT_EQ(a->extents_valid, 1);
    EXPECT_FLOAT_EQ(a->ext_max[0], 4);  // two tiles of the first mesh's size
    EXPECT_EQ(a->cache[GD_RENDERER_REC], nullptr);
}

// Tiles of uniform fields with values become image records through the fields' own method,
// each with its own corners and extents, none of them cached.
TEST_F(CvVolMeshArray, ImageTilesCarryTheirOwnMeshsExtentsAndAreNotCached) {
    ASSERT_EQ(GDconvert_register_funcs(), 1);
    ASSERT_EQ(OMadd_named_func(GDdraw_mesh_unif, "cv_vol_draw_mesh_unif"), 1);
    const std::string values =
        "nnode_data = 1; node_data[0] { veclen = 1; values = {0,1,2,3,4,5,6,7,8}; };"
        " func render = \"cv_vol_draw_mesh_unif\";";
    ASSERT_TRUE(apply(unif_mesh("p0", 3, 3, 0, 0, 2, 2, values) +
                      unif_mesh("p1", 3, 3, 10, 20, 12, 22, values) +
                      "Mesh_Array arr { MeshArr => {<-.p0, <-.p1}; width = 2; orientation = 1; };\n"
                      "GDM.DefaultObject a { input => <-.arr; };\n"
                      "GDM.DefaultCamera c2 { type = 1; objects => {<-.a}; };\n"));
    ASSERT_TRUE(scene_view(""));
    keep_primitives();
    ASSERT_TRUE(change("v.cameras => {<-.c2};"));
    ASSERT_EQ(cv_vol_test::g_drawn.size(), 2u);
    const float want[2][4] = {{0, 0, 2, 2}, {10, 20, 12, 22}};
    for (int k = 0; k < 2; ++k) {
        const cv_vol_test::Drawn& d = cv_vol_test::g_drawn[k];
        EXPECT_EQ(d.op, "prim_2d_image") << k;
        EXPECT_EQ(d.corners, std::vector<float>(want[k], want[k] + 4)) << k;
        EXPECT_EQ(d.geom.has_minmax, 1) << k;
        EXPECT_EQ(std::vector<float>(d.geom.vert_min, d.geom.vert_min + 2),
                  std::vector<float>(want[k], want[k] + 2))
            << k;
        EXPECT_EQ(std::vector<float>(d.geom.vert_max, d.geom.vert_max + 2),
                  std::vector<float>(want[k] + 2, want[k] + 4))
            << k;
        EXPECT_EQ(d.geom.verts.owner, GD_OWNER_HEAP) << k;
    }
    GDobject* a = object("a");
    EXPECT_TRUE(!a->cache[GD_RENDERER_REC] || !a->cache[GD_RENDERER_REC]->head);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// "MeshIn" sets the tile size in place of the first mesh.
TEST_F(CvVolMeshArray, MeshInGivesTheTileSize) {
    ASSERT_TRUE(apply(unif_mesh("sizer", 2, 2, 0, 0, 5, 3)));
    array_scene(2, "width = 2; orientation = 1; MeshIn => <-.sizer;");
    ASSERT_TRUE(redraw());
    ASSERT_EQ(g_tiles.size(), 2u);
    EXPECT_FLOAT_EQ(g_tiles[1].obj_matrix[3][0], 5);
    EXPECT_FLOAT_EQ(object("a")->ext_max[1], 3);
}

// Settings that cannot be tiled are reported and nothing is drawn; a negative start, which
// would show pictures before the first, among them.
TEST_F(CvVolMeshArray, BadSettingsAreReportedAndNothingIsDrawn) {
    struct Case {
        const char* settings;
        const char* report;
    } cases[] = {
        {"width = 0;", "mesh_array_get_inputs: Width must be > 0"},
        {"height = -2;", "mesh_array_get_inputs: Height must be > 0"},
        {"start = 5;", "mesh_array_get_inputs: Start is greater than input size"},
        {"start = -1;", "mesh_array_get_inputs: Start must be >= 0"},
        {"MeshIn => <-.empty;", "GDprocess_mesh_array: No vert extents for data"},
    };
    ASSERT_TRUE(apply("Mesh empty { nnodes = 0; };"));
    array_scene(5, "");
    for (const Case& c : cases) {
        ASSERT_TRUE(apply("arr { width = 1; height = 1; start = 0; MeshIn =>; };"));
        reports();
        ASSERT_TRUE(change(std::string("arr { ") + c.settings + " };"));
        EXPECT_TRUE(g_tiles.empty()) << c.settings;
        EXPECT_EQ(reports(), std::vector<std::string>{c.report}) << c.settings;
        EXPECT_EQ(object("a")->cached, 1) << c.settings;
    }
}

// An element that is not there ends the whole call after the tiles before it, with the state
// stack balanced.
TEST_F(CvVolMeshArray, AMissingMeshEndsTheCall) {
    array_scene(2, "width = 3; orientation = 1; nmesh = 3;");
    ASSERT_TRUE(redraw());
    EXPECT_EQ(drawn_inputs(), (std::vector<std::string>{"m0", "m1"}));
    EXPECT_EQ(record("v")->stack->depth, 0);
    EXPECT_EQ(object("a")->input, obj("arr"));
}

// ---- picking ----

// Each tile's pick method meets the pick ray in its own mesh's coordinates: one screen point
// lies 4 units further left in the second tile's mesh than in the first's.
TEST_F(CvVolMeshArray, EachTileIsPickedWithThePickRayInItsOwnCoordinates) {
    array_scene(2, "width = 2; orientation = 1; border_width = 1;");
    ASSERT_TRUE(pick(256, 256));
    ASSERT_EQ(g_tiles.size(), 2u);
    EXPECT_NEAR(g_tiles[0].ray_origin[0] - g_tiles[1].ray_origin[0], 4, 1e-4);
    EXPECT_NEAR(g_tiles[0].ray_origin[1] - g_tiles[1].ray_origin[1], 0, 1e-4);
    EXPECT_EQ(g_tiles[1].input, "m1");
    EXPECT_EQ(object("a")->input, obj("arr"));
}

}  // namespace
