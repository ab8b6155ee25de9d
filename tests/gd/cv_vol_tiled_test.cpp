// Tiled volumes: the slices of a 3D uniform field as the tiles of one image under a 2D camera,
// picked through the view's image hit test and the hit turned into a node of the volume.
#include <string>
#include <vector>

#include "tests/gd/cv_vol_test_util.h"

namespace {

using cv_vol_test::CvVolTest;
using cv_vol_test::g_script;
using cv_vol_test::g_tested;

class CvVolTiled : public CvVolTest {
  protected:
    // A 64 x 64 x 10 uniform field vol in the tiled volume tv (4 columns, 3 rows), shown by
    // object a in camera cam (type 1: 2D).
    void tiled_scene(const std::string& settings, int camera_type = 1) {
        ASSERT_TRUE(apply(
            "Field_Unif vol { ndim = 3; dims = {64,64,10}; nspace = 3;"
            " points = {0,0,0, 63,63,9}; ncell_sets = 1; };\n"
            "Render_UnifVol tv { VolIn => <-.vol; width = 4; height = 3; " + settings + " };\n"
            "GDM.DefaultObject a { input => <-.tv; };\n"
            "GDM.DefaultCamera cam { type = " + std::to_string(camera_type) +
            "; objects => {<-.a}; };\n"));
        ASSERT_TRUE(scene_view("<-.cam"));
    }
    static const GDpick_info* picks() {
        GDobject* a = object("a");
        return a ? a->pick_info : nullptr;
    }
};

// The hit point's tile is the slice the tile order gives; the hit becomes that slice's node.
TEST_F(CvVolTiled, APickFindsTheSliceOfTheTileHitAndItsNode) {
    struct Case {
        const char* settings;
        float x, y;     // the hit in the tiled image
        int64_t slice;  // -1: outside every slice
        int64_t px, py;
    } cases[] = {
        {"orientation = 1;", 70, 10, 1, 6, 10},
        {"orientation = 1;", 10.4f, 70.6f, 4, 10, 6},
        {"orientation = 1; start = 2;", 70, 10, 3, 6, 10},
        {"orientation = 0;", 70, 10, 3, 6, 10},
        {"orientation = 3;", 130, 130, 2, 2, 2},
        {"orientation = 1;", 150, 140, -1, 0, 0},  // tile 10 of 10 slices
    };
    tiled_scene("");
    for (const Case& c : cases) {
        ASSERT_TRUE(apply(std::string("tv { start = 0; ") + c.settings + " };"));
        g_script = {{0, 0, 0, {c.x, c.y, 0}}};
        ASSERT_TRUE(pick(1, 1));
        ASSERT_EQ(g_tested.size(), 1u) << c.settings;
        const GDpick_info* info = picks();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->hit, 0);
        if (c.slice < 0) {
            EXPECT_EQ(info->npicked, 0) << c.settings << " " << c.x;
            continue;
        }
        ASSERT_EQ(info->npicked, 1) << c.settings << " " << c.x;
        const GDpick_data& p = info->picks[0];
        EXPECT_EQ(p.vert_index, 4096 * c.slice + 64 * c.py + c.px) << c.settings << " " << c.x;
        EXPECT_EQ(std::vector<float>(p.point, p.point + 3),
                  (std::vector<float>{float(c.px), float(c.py), float(c.slice)}));
        EXPECT_FLOAT_EQ(p.vertex[2], float(c.slice));
        EXPECT_EQ(p.field, obj("vol"));
        OMobj_id cs = OMnull_obj;
        ASSERT_EQ(FLDget_cell_set(obj("vol"), 0, &cs), 1);
        EXPECT_EQ(p.cell_set, cs);
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// The record the hit test gets is the whole tiled image: width x 64 by height x 64 pixels of
// unit size from the origin (the border does not enter the pick); the object's extents follow.
TEST_F(CvVolTiled, TheHitTestGetsTheWholeTiledImage) {
    tiled_scene("border_width = 5;");
    ASSERT_TRUE(pick(1, 1));
    ASSERT_EQ(g_tested.size(), 1u);
    const GDgeom& g = g_tested[0].geom;
    EXPECT_EQ(g_tested[0].test, "pick_image");
    EXPECT_EQ(g.type, GD_PRIM_IMAGE);
    EXPECT_EQ(g.nspace, 2);
    EXPECT_EQ(g.rspace, 2);
    EXPECT_EQ(g.dims[0], 256);
    EXPECT_EQ(g.dims[1], 192);
    EXPECT_EQ(g_tested[0].verts, (std::vector<float>{0, 0, 255, 191}));
    EXPECT_EQ(g.has_minmax, 1);
    EXPECT_FLOAT_EQ(g.vert_max[0], 255);
    EXPECT_FLOAT_EQ(g.vert_max[1], 191);
    GDobject* a = object("a");
    EXPECT_EQ(a->data_dim, 2);
    EXPECT_EQ(a->extents_valid, 1);
    EXPECT_FLOAT_EQ(a->ext_max[0], 255);
    EXPECT_FLOAT_EQ(a->ext_max[1], 191);
}

// Nothing is picked in a 3D camera, and settings that cannot be tiled are reported.
TEST_F(CvVolTiled, OnlyAGoodTilingInA2DCameraIsPicked) {
    tiled_scene("", 0);
    ASSERT_TRUE(pick(1, 1));
    EXPECT_TRUE(g_tested.empty());
    ASSERT_TRUE(apply("cam.type = 1; tv.start = 10;"));
    ASSERT_TRUE(pick(1, 1));
    EXPECT_TRUE(g_tested.empty());
    EXPECT_EQ(reports(),
              std::vector<std::string>{"mesh_array_get_inputs: Start is greater than input size"});
}

}  // namespace
