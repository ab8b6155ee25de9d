// Tiled volumes: the slices of a 3D uniform field as the tiles of one image under a 2D camera,
// picked through the view's image hit test and the hit turned into a node of the volume.
#include <algorithm>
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
        ASSERT_TRUE(
            apply("Field_Unif vol { ndim = 3; dims = {64,64,10}; nspace = 3;"
                  " points = {0,0,0, 63,63,9}; ncell_sets = 1; };\n"
                  "Render_UnifVol tv { VolIn => <-.vol; width = 4; height = 3; " +
                  settings +
                  " };\n"
                  "GDM.DefaultObject a { input => <-.tv; };\n"
                  "GDM.DefaultCamera cam { type = " +
                  std::to_string(camera_type) + "; objects => {<-.a}; };\n"));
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

// With the view's own image hit test: every hit names a node of the slice its tile shows.
TEST_F(CvVolTiled, PicksWithTheViewsOwnHitTestNameANodeOfTheTilesSlice) {
    ASSERT_EQ(GDconvert_register_funcs(), 1);
    ASSERT_TRUE(
        apply("Field_Unif vol { ndim = 3; dims = {64,64,10}; nspace = 3;"
              " points = {0,0,0, 63,63,9}; ncell_sets = 1; };\n"
              "Render_UnifVol tv { VolIn => <-.vol; width = 4; height = 3; orientation = 1; };\n"
              // The layout of 256 by 192 pixels brought into the camera's window.
              "GDM.DefaultObject a { input => <-.tv;"
              " Xform { mat = {0.035,0,0,0, 0,0.035,0,0, 0,0,1,0, 0,0,0,1}; xlate = {-4.5,-3.4,0}; "
              "}; };\n"
              "GDM.DefaultCamera cam { type = 1; objects => {<-.a}; };\n"
              "GDM.DefaultPickCtrl pc;\n"));
    ASSERT_TRUE(view("v", GD_RENDERER_REC, "pick_ctrl => <-.pc; cameras => {<-.cam};"));
    std::vector<int64_t> slices;
    for (int y = 4; y < 512; y += 16) {
        for (int x = 4; x < 512; x += 16) {
            ASSERT_TRUE(pick(x, y));
            const GDpick_info* info = picks();
            ASSERT_NE(info, nullptr);
            for (int h = 0; h < info->npicked; ++h) {
                const GDpick_data& p = info->picks[h];
                const auto s = static_cast<int64_t>(p.point[2]);
                const auto px = static_cast<int64_t>(p.point[0]);
                const auto py = static_cast<int64_t>(p.point[1]);
                EXPECT_TRUE(s >= 0 && s < 10 && px >= 0 && px < 64 && py >= 0 && py < 64)
                    << x << "," << y;
                EXPECT_EQ(p.vert_index, 4096 * s + 64 * py + px) << x << "," << y;
                slices.push_back(s);
            }
        }
    }
    std::sort(slices.begin(), slices.end());
    slices.erase(std::unique(slices.begin(), slices.end()), slices.end());
    EXPECT_GT(slices.size(), 1u);
    EXPECT_EQ(reports(), std::vector<std::string>{});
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

// A uniform field as a reader makes it has no cell set (the cells are implied by the dims): it
// is picked all the same, the hit naming the field and no cell set.
TEST_F(CvVolTiled, AFieldWithoutCellSetsIsPicked) {
    ASSERT_TRUE(apply(
        "Field_Unif vol { ndim = 3; dims = {64,64,10}; nspace = 3; points = {0,0,0, 63,63,9}; };\n"
        "Render_UnifVol tv { VolIn => <-.vol; width = 4; height = 3; orientation = 1; };\n"
        "GDM.DefaultObject a { input => <-.tv; };\n"
        "GDM.DefaultCamera cam { type = 1; objects => {<-.a}; };\n"));
    ASSERT_TRUE(scene_view("<-.cam"));
    g_script = {{0, 0, 0, {70, 10, 0}}};
    ASSERT_TRUE(pick(1, 1));
    ASSERT_EQ(g_tested.size(), 1u);
    const GDpick_info* info = picks();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->npicked, 1);
    EXPECT_EQ(info->picks[0].vert_index, 4096 + 64 * 10 + 6);
    EXPECT_EQ(info->picks[0].field, obj("vol"));
    EXPECT_TRUE(OMis_null_obj(info->picks[0].cell_set));
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// ---- drawing ----

// The field's own value array and the references held on it (ours not counted).
struct CvVolArray {
    const void* data;
    int64_t refs;
};
CvVolArray cv_vol_values_of(OMobj_id field, int comp) {
    int type = 0;
    void* data = nullptr;
    int64_t n = 0;
    if (FLDget_node_data_v(field, comp, &type, &data, &n, OM_GET_ARRAY_RD) != 1 || !data)
        return {nullptr, -1};
    const CvVolArray a{data, ARRget_refcnt(data) - 1};
    ARRfree(data);
    return a;
}

// Node data of a test field, made through the field calls: values (ints), or bytes with the id
// of packed (4) or RGB (3) colours.
enum CvVolData { CV_VOL_NONE, CV_VOL_VALUES, CV_VOL_ARGB, CV_VOL_RGB };
bool cv_vol_set_data(OMobj_id field, CvVolData kind, int64_t n) {
    if (kind == CV_VOL_NONE) return true;
    const int veclen = kind == CV_VOL_ARGB ? 4 : kind == CV_VOL_RGB ? 3 : 1;
    if (FLDset_node_data_ncomp(field, 1) != 1 ||
        FLDset_node_data_comp(field, 0, veclen, "d", "") != 1)
        return false;
    if (kind == CV_VOL_VALUES) {
        std::vector<int> v(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) v[i] = static_cast<int>(i);
        return FLDset_node_data(field, 0, v.data(), DTYPE_INT, n, OM_SET_ARRAY_COPY) == 1;
    }
    std::vector<uint8_t> b(static_cast<size_t>(n * veclen));
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i % 250);
    return FLDset_node_data(field, 0, b.data(), DTYPE_BYTE, n * veclen, OM_SET_ARRAY_COPY) == 1 &&
           FLDset_node_data_id(field, 0, FLD_ID_BYTE_COLORS) == 1;
}

class CvVolTiledDraw : public CvVolTest {
  protected:
    // A 4 x 3 x 5 uniform field vol (60 nodes, or nnodes given) with node data, in the tiled
    // volume tv, shown by object a (named "a") in the camera c2 (2D unless the type says
    // otherwise); the primitives keep what they draw.
    void draw_scene(CvVolData data, const std::string& settings, int nnodes = 60,
                    const char* camera_type = "1", bool tiled = true, int ncell_sets = 1) {
        const std::string count = nnodes != 60 ? "nnodes = " + std::to_string(nnodes) + ";" : "";
        ASSERT_TRUE(
            apply("Field_Unif vol { ndim = 3; dims = {4,3,5}; nspace = 3; points = {0,0,0, 3,2,4};"
                  " ncell_sets = " +
                  std::to_string(ncell_sets) + "; " + count +
                  " };\n"
                  "Render_UnifVol tv { VolIn => <-.vol; " +
                  settings +
                  " };\n"
                  "GDM.DefaultObject a { input => <-.tv; name = \"a\"; };\n"
                  "GDM.DefaultCamera c2 { type = " +
                  camera_type + "; objects => {<-.a}; };\n"));
        ASSERT_TRUE(cv_vol_set_data(obj("vol"), data, nnodes));
        ASSERT_TRUE(scene_view(""));
        keep_primitives(true, true, true, tiled);
        reports();
        ASSERT_TRUE(change("v.cameras => {<-.c2};"));
    }
};

// One tiled image record, its tiling fields as the settings give them, the slices passed by
// reference: from the values, or from the packed or RGB bytes when the field has them.
TEST_F(CvVolTiledDraw, TheSlicesBecomeOneTiledImageRecord) {
    struct Case {
        const char* name;
        CvVolData data;
        const char* settings;
        float sx, sy;  // the layout's extent
        int count;     // tiles shown
        int pixels;    // 0 values, 1 packed colours, 2 RGB bytes
    } cases[] = {
        {"values", CV_VOL_VALUES, "width = 2; height = 2; start = 1; border_width = 1;", 12, 10, 4,
         0},
        {"square", CV_VOL_VALUES, "width = 3; height = 1; mode = 1;", 12, 12, 3, 0},
        {"few_slices_left", CV_VOL_VALUES, "width = 4; height = 4; start = 3;", 16, 12, 2, 0},
        {"packed_colours", CV_VOL_ARGB, "orientation = 2;", 4, 3, 1, 1},
        {"rgb_bytes", CV_VOL_RGB, "", 4, 3, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::destroyInstances();
        draw_scene(c.data, c.settings);
        ASSERT_EQ(cv_vol_test::g_drawn.size(), 1u);
        const cv_vol_test::Drawn& d = cv_vol_test::g_drawn[0];
        const GDgeom& g = d.geom;
        EXPECT_EQ(d.op, "prim_2d_image_tiled");
        EXPECT_EQ(g.type, GD_PRIM_IMAGE_TILED);
        EXPECT_EQ(g.nspace, 2);
        EXPECT_EQ(std::vector<int64_t>(g.dims, g.dims + 3), (std::vector<int64_t>{4, 3, 5}));
        EXPECT_EQ(g.nverts, 12);
        EXPECT_EQ(d.corners, (std::vector<float>{0, 0, c.sx - 1, c.sy - 1}));
        EXPECT_EQ(g.has_minmax, 1);
        EXPECT_FLOAT_EQ(g.vert_max[0], c.sx);
        EXPECT_FLOAT_EQ(g.vert_max[1], c.sy);
        EXPECT_EQ(g.tile_count, c.count);
        GDtiling want{};
        ASSERT_EQ(mesh_array_get_inputs(obj("tv"), 5, &want), 1);
        EXPECT_EQ(g.tile_start, want.start);
        EXPECT_EQ(g.tile_width, want.width);
        EXPECT_EQ(g.tile_height, want.height);
        EXPECT_EQ(g.tile_orientation, want.orientation);
        EXPECT_EQ(g.tile_border_width, want.border_width);
        EXPECT_EQ(g.tile_mode, want.mode);
        EXPECT_EQ(g.tile_xform_identity, 1);
        const GDgeom_array* pixels[] = {&g.data, &g.argbs, &g.rgbs};
        for (int k = 0; k < 3; ++k) EXPECT_EQ(pixels[k]->data != nullptr, k == c.pixels) << k;
        EXPECT_EQ(pixels[c.pixels]->owner, GD_OWNER_ARRAY);
        if (c.pixels == 0) {
            // The field's own array, with a reference the record (in the cache) holds.
            const CvVolArray field = cv_vol_values_of(obj("vol"), 0);
            EXPECT_EQ(g.data.data, field.data);
            EXPECT_EQ(g.data_type, DTYPE_INT);
            EXPECT_EQ(g.data_size, 4);
            EXPECT_EQ(field.refs, 2);
        } else {
            EXPECT_EQ(g.data_size, 1);
        }
        GDobject* a = object("a");
        EXPECT_EQ(a->data_dim, 2);
        EXPECT_FLOAT_EQ(a->ext_max[0], c.sx);
        EXPECT_FLOAT_EQ(a->ext_max[1], c.sy);
        ASSERT_NE(a->cache[GD_RENDERER_REC], nullptr);
        ASSERT_NE(a->cache[GD_RENDERER_REC]->head, nullptr);
        EXPECT_EQ(a->cache[GD_RENDERER_REC]->head->geom->type, GD_PRIM_IMAGE_TILED);
        EXPECT_EQ(reports(), std::vector<std::string>{});
    }
}

// A uniform field as a reader makes it, without cell sets, is tiled all the same.
TEST_F(CvVolTiledDraw, AFieldWithoutCellSetsIsTiled) {
    draw_scene(CV_VOL_VALUES, "width = 2; height = 2;", 60, "1", true, 0);
    ASSERT_EQ(cv_vol_test::g_drawn.size(), 1u);
    EXPECT_EQ(cv_vol_test::g_drawn[0].op, "prim_2d_image_tiled");
    EXPECT_EQ(cv_vol_test::g_drawn[0].geom.tile_count, 4);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A tiled volume the view cannot draw is told once, not at every redraw; once it was drawn, a
// new refusal is told again.
TEST_F(CvVolTiledDraw, ARefusalIsToldOnceWhileItsCauseLasts) {
    struct Case {
        const char* name;
        const char* camera;
        bool tiled;
        const char* mend;  // the change that lets it draw
        const char* undo;  // and the one that refuses it again
        std::string want;
    } cases[] = {
        {"3d_camera", "0", true, "c2.type = 1;", "c2.type = 0;",
         "GDdraw_volume_tiled: Tiled volume not supported in a 3D camera"},
        {"no_tiled_images", "1", false, nullptr, nullptr,
         "GDdraw_volume_tiled: Tiled volume not supported in this renderer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::destroyInstances();
        draw_scene(CV_VOL_VALUES, "", 60, c.camera, c.tiled);
        EXPECT_EQ(reports(), std::vector<std::string>{c.want});
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(redraw());
        EXPECT_TRUE(cv_vol_test::g_drawn.empty());
        EXPECT_EQ(reports(), std::vector<std::string>{});
        if (!c.mend) continue;
        ASSERT_TRUE(change(c.mend));
        EXPECT_EQ(cv_vol_test::g_drawn.size(), 1u);
        ASSERT_TRUE(change(c.undo));
        EXPECT_EQ(reports(), std::vector<std::string>{c.want});
    }
}

// The tile transform goes into the record with its flag.
TEST_F(CvVolTiledDraw, TheTileTransformGoesWithTheRecord) {
    ASSERT_TRUE(apply("GDM.DefaultXform tx { mat = {2,0,0,0, 0,2,0,0, 0,0,1,0, 0,0,0,1}; };"));
    draw_scene(CV_VOL_VALUES, "tile_xform => <-.tx;");
    ASSERT_EQ(cv_vol_test::g_drawn.size(), 1u);
    const GDgeom& g = cv_vol_test::g_drawn[0].geom;
    EXPECT_EQ(g.tile_xform_identity, 0);
    EXPECT_FLOAT_EQ(g.tile_xform[0], 2);
    EXPECT_FLOAT_EQ(g.tile_xform[5], 2);
    EXPECT_FLOAT_EQ(g.tile_xform[15], 1);
}

// Uncached, the record is given back right after drawing, with its reference on the values.
TEST_F(CvVolTiledDraw, AnUncachedRecordIsGivenBackAfterDrawing) {
    draw_scene(CV_VOL_VALUES, "");
    ASSERT_TRUE(change("a.cached = 0;"));
    ASSERT_EQ(cv_vol_test::g_drawn.size(), 1u);
    // While drawn: the field's reference, the source record's and the record's own.
    EXPECT_EQ(cv_vol_test::g_drawn[0].data_refs, 3);
    EXPECT_EQ(object("a")->cache[GD_RENDERER_REC], nullptr);
    EXPECT_EQ(cv_vol_values_of(obj("vol"), 0).refs, 1);
}

// What cannot be drawn as tiles is reported, and nothing is drawn: a 3D camera, a renderer
// without tiled images, and node data shorter than the volume (which the renderer would read
// past their end).
TEST_F(CvVolTiledDraw, WhatCannotBeTiledIsReported) {
    struct Case {
        const char* name;
        CvVolData data;
        int nnodes;
        const char* camera;  // the camera's type
        bool tiled;          // the renderer has tiled images
        std::vector<std::string> want;
    } cases[] = {
        {"3d_camera",
         CV_VOL_VALUES,
         60,
         "0",
         true,
         {"GDdraw_volume_tiled: Tiled volume not supported in a 3D camera"}},
        {"no_tiled_images",
         CV_VOL_VALUES,
         60,
         "1",
         false,
         {"GDdraw_volume_tiled: Tiled volume not supported in this renderer"}},
        {"short_values",
         CV_VOL_VALUES,
         12,
         "1",
         true,
         {"GDdraw_volume_tiled: a: node data shorter than the mesh dims"}},
        {"short_bytes",
         CV_VOL_RGB,
         59,
         "1",
         true,
         {"GDdraw_volume_tiled: a: node data shorter than the mesh dims"}},
        {"no_node_data", CV_VOL_NONE, 60, "1", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::destroyInstances();
        draw_scene(c.data, "", c.nnodes, c.camera, c.tiled);
        EXPECT_TRUE(cv_vol_test::g_drawn.empty());
        EXPECT_EQ(reports(), c.want);
    }
}

// The cache check of tiled images: a datamap change alone replays the record, a data change
// drops every cache, and a cache left over after caching was switched off goes.
TEST_F(CvVolTiledDraw, TheCacheIsReplayedOnlyForADatamapChange) {
    struct Case {
        const char* name;
        unsigned inval;
        int cached;
        int replayed;
        bool kept;
    } cases[] = {
        {"datamap", GD_CACHE_DMAP, 1, 1, true},
        {"data", GD_CACHE_DATA, 1, 0, false},
        {"both", GD_CACHE_DATA | GD_CACHE_DMAP, 1, 0, false},
        {"neither", 0, 1, 0, true},
        {"switched_off", GD_CACHE_DMAP, 0, 0, false},
    };
    draw_scene(CV_VOL_VALUES, "");
    GDobject* a = object("a");
    GDstate* state = record("v")->state;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!a->cache[GD_RENDERER_REC]) {
            ASSERT_TRUE(redraw());
        }
        ASSERT_NE(a->cache[GD_RENDERER_REC], nullptr);
        cv_vol_test::g_drawn.clear();
        a->cache_inval = c.inval;
        a->cached = c.cached;
        a->input_seq_seen = 7;
        EXPECT_EQ(mesh_array_cache_check(a, state), c.replayed);
        EXPECT_EQ(cv_vol_test::g_drawn.size(), static_cast<size_t>(c.replayed));
        EXPECT_EQ(a->cache[GD_RENDERER_REC] != nullptr, c.kept);
        EXPECT_EQ(a->input_seq_built, 7);
        a->cache_inval = 0;
        a->cached = 1;
    }
}

}  // namespace
