// Images and volumes of structured fields: the image record of a uniform 2D mesh under a 2D
// camera and the volume record of a 3D mesh under a 3D camera, with their colours and values
// taken by reference; what a renderer without the primitive gets; data that do not cover the
// mesh; the volume method's choice between the volume and the external faces.
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "tests/gd/cv_vol_test_util.h"

namespace {

using cv_vol_test::CvVolTest;
using cv_vol_test::g_drawn;

// The references held on the array of a field's first node-data component (ours not counted).
int64_t cv_vol_image_refs(OMobj_id field) {
    int type = 0;
    void* data = nullptr;
    int64_t n = 0;
    if (FLDget_node_data_v(field, 0, &type, &data, &n, OM_GET_ARRAY_RD) != 1 || !data) return -1;
    const int64_t refs = ARRget_refcnt(data) - 1;
    ARRfree(data);
    return refs;
}

std::string cv_vol_image_values(int n, const std::string& extra = "") {
    std::string v;
    for (int i = 0; i < n; ++i) v += (i ? "," : "") + std::to_string(i);
    return "nnode_data = 1; node_data[0] { veclen = 1; values = {" + v + "}; " + extra + " };";
}

class CvVolImage : public CvVolTest {
  protected:
    void SetUp() override {
        CvVolTest::SetUp();
        // The structured-mesh methods draw the images and volumes built here.
        ASSERT_EQ(GDconvert_register_funcs(), 1);
        ASSERT_EQ(OMadd_named_func(GDdraw_mesh_unif, "cv_vol_draw_mesh_unif"), 1);
    }
    // Field f (text given) drawn with the method given by object a ("a") in camera cam (type:
    // 0 3D, 1 2D), on a view whose primitives keep what they draw.
    void image_scene(const std::string& field, const char* method, int camera_type,
                     const std::string& object_extra = "") {
        ASSERT_TRUE(apply(field + "f { func render = \"" + method + "\"; };\n" +
                          "GDM.DefaultObject a { input => <-.f; name = \"a\"; " + object_extra +
                          " };\n"
                          "GDM.DefaultCamera cam { type = " +
                          std::to_string(camera_type) + "; objects => {<-.a}; };\n"));
        ASSERT_TRUE(scene_view(""));
        keep_primitives();
        reports();
    }
    static bool show() { return change("v.cameras => {<-.cam};"); }
};

// A 4 x 3 uniform field over (0, 0)..(3, 2) under a 2D camera becomes one image record of its
// corners, with its packed colours, RGB bytes, float colours made bytes, or values.
TEST_F(CvVolImage, AUniformFieldUnderA2DCameraBecomesOneImageRecord) {
    struct Case {
        const char* name;
        std::string node_data;
        int pixels;  // 0 values, 1 packed colours, 2 RGB bytes
    } cases[] = {
        {"values", cv_vol_image_values(12), 0},
        {"float_colours",
         "nnode_data = 1; node_data[0] { veclen = 3; id = 667; values = {"
         "0,0.5,1, 1,1,1, 0,0,0, 0,0,0, 0,0,0, 0,0,0, 0,0,0, 0,0,0, 0,0,0, 0,0,0, 0,0,0, 2,-1,0}; "
         "};",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::destroyInstances();
        image_scene(cv_vol_test::unif_mesh("f", 4, 3, 0, 0, 3, 2, c.node_data),
                    "cv_vol_draw_mesh_unif", 1);
        ASSERT_TRUE(show());
        ASSERT_EQ(g_drawn.size(), 1u);
        const cv_vol_test::Drawn& d = g_drawn[0];
        const GDgeom& g = d.geom;
        EXPECT_EQ(d.op, "prim_2d_image");
        EXPECT_EQ(g.type, GD_PRIM_IMAGE);
        EXPECT_EQ(g.nspace, 2);
        EXPECT_EQ(g.nverts, 12);
        EXPECT_EQ(g.dims[0], 4);
        EXPECT_EQ(g.dims[1], 3);
        EXPECT_EQ(d.corners, (std::vector<float>{0, 0, 3, 2}));
        EXPECT_EQ(g.has_minmax, 1);
        EXPECT_FLOAT_EQ(g.vert_max[0], 3);
        const GDgeom_array* pixels[] = {&g.data, &g.argbs, &g.rgbs};
        for (int k = 0; k < 3; ++k) EXPECT_EQ(pixels[k]->data != nullptr, k == c.pixels) << k;
        if (c.pixels == 0) {
            // The field's own values, held once more by the cached record.
            EXPECT_EQ(g.data.owner, GD_OWNER_ARRAY);
            EXPECT_EQ(cv_vol_image_refs(obj("f")), 2);
        } else {
            // Colours as bytes in the cache: 255 x value, capped, negative values 0.
            EXPECT_EQ(g.rgbs.owner, GD_OWNER_CACHE);
            const auto* rgb = static_cast<const uint8_t*>(g.rgbs.data);
            EXPECT_EQ(std::vector<int>(rgb, rgb + 6),
                      (std::vector<int>{0, 128, 255, 255, 255, 255}));
            EXPECT_EQ(std::vector<int>(rgb + 33, rgb + 36), (std::vector<int>{255, 0, 0}));
        }
        GDobject* a = object("a");
        ASSERT_NE(a->cache[GD_RENDERER_REC], nullptr);
        ASSERT_NE(a->cache[GD_RENDERER_REC]->head, nullptr);
        EXPECT_EQ(a->cache[GD_RENDERER_REC]->head->kind_2d, GD_PRIM_IMAGE);
        EXPECT_EQ(a->cache[GD_RENDERER_REC]->head->draw_2d, &cv_vol_test::keep_2d_image);
        EXPECT_EQ(reports(), std::vector<std::string>{});
    }
}

// The pixel-replicating interpolations make the image one unit wider and higher than its nodes
// span, and show even a mesh of one node.
TEST_F(CvVolImage, PixelReplicatingInterpolationWidensTheImage) {
    image_scene(cv_vol_test::unif_mesh("f", 4, 3, 0, 0, 3, 2, cv_vol_image_values(12)),
                "cv_vol_draw_mesh_unif", 1, "interp_type = 6;");
    ASSERT_TRUE(show());
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].corners, (std::vector<float>{0, 0, 4, 3}));
}

// A renderer without 2D images gets the 3D image primitive; one with neither gets nothing, and
// nothing of the record is kept: the field's values go back to their own reference.
TEST_F(CvVolImage, ARendererWithoutImagesKeepsNothing) {
    image_scene(cv_vol_test::unif_mesh("f", 4, 3, 0, 0, 3, 2, cv_vol_image_values(12)),
                "cv_vol_draw_mesh_unif", 1);
    keep_primitives(false, true);
    ASSERT_TRUE(show());
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].op, "prim_3d_image");
    EXPECT_EQ(object("a")->cache[GD_RENDERER_REC]->head->draw_2d, &cv_vol_test::keep_3d_image);

    keep_primitives(false, false);
    ASSERT_TRUE(change("f.node_data[0].values = {11,10,9,8,7,6,5,4,3,2,1,0};"));
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(cv_vol_image_refs(obj("f")), 1);
}

// An uncached object's image record is given back once drawn.
TEST_F(CvVolImage, AnUncachedImageRecordIsGivenBackOnceDrawn) {
    image_scene(cv_vol_test::unif_mesh("f", 4, 3, 0, 0, 3, 2, cv_vol_image_values(12)),
                "cv_vol_draw_mesh_unif", 1, "cached = 0;");
    ASSERT_TRUE(show());
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].geom.verts.owner, GD_OWNER_HEAP);
    EXPECT_EQ(object("a")->cache[GD_RENDERER_REC], nullptr);
    EXPECT_EQ(cv_vol_image_refs(obj("f")), 1);
}

// Data that do not cover the mesh's dims would be read past their end by the renderer: the
// builders report them and draw nothing.
TEST_F(CvVolImage, DataShorterThanTheDimsAreReported) {
    image_scene(cv_vol_test::unif_mesh("f", 4, 3, 0, 0, 3, 2), "cv_vol_note_tile", 1);
    ASSERT_TRUE(show());
    GDobject* a = object("a");
    GDstate* state = record("v")->state;
    const float points[6] = {0, 0, 0, 3, 2, 1};
    struct Case {
        const char* name;
        int64_t dims[3];
        int64_t values;  // in the source's data array
        bool volume;
        std::vector<std::string> want;
    } cases[] = {
        {"image_covered", {4, 3, 0}, 12, false, {}},
        {"image_short",
         {4, 3, 0},
         11,
         false,
         {"draw_mesh_image: a: node data shorter than the mesh dims"}},
        {"volume_covered", {4, 3, 2}, 24, true, {}},
        {"volume_short",
         {4, 3, 2},
         23,
         true,
         {"GDdraw_volume: a: node data shorter than the mesh dims"}},
        {"volume_of_a_2d_mesh",
         {4, 3, 0},
         12,
         true,
         {"GDdraw_volume: a: a volume needs a mesh of three dimensions"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_drawn.clear();
        GDgeom source;
        GDgeom_init(&source, nullptr);
        source.nspace = c.volume ? 3 : 2;
        for (int k = 0; k < 3; ++k) source.dims[k] = c.dims[k];
        source.data = {ARRalloc(nullptr, DTYPE_FLOAT, c.values, nullptr), nullptr, GD_OWNER_ARRAY};
        source.data_type = DTYPE_FLOAT;
        source.data_size = 4;
        state->camera_dim = c.volume ? 3 : 2;
        if (c.volume)
            draw_mesh_volume(a, state, &source, points);
        else
            draw_mesh_image(a, state, &source, points);
        EXPECT_EQ(g_drawn.size(), c.want.empty() ? 1u : 0u);
        EXPECT_EQ(reports(), c.want);
        GDgeom_release(&source);
    }
}

// ---- volumes ----

class CvVolVolume : public CvVolImage {
  protected:
    // A 3 x 3 x 2 volume field f over (0, 0, 0)..(2, 2, 1) with values, drawn and picked by the
    // volume methods, shown by object a with modes md in the 3D camera cam.
    void volume_scene(const std::string& modes, const std::string& node_data) {
        image_scene(
            "Render_Volume+Field_Unif f { ndim = 3; dims = {3,3,2}; nspace = 3;"
            " points = {0,0,0, 2,2,1}; ncell_sets = 1; " +
                node_data +
                " };\n"
                "GDM.DefaultModes md { mode = {" +
                modes + "}; };\n",
            "GDdraw_volume", 0, "modes => <-.md;");
    }
};

// With volumes on, the field becomes one volume record of its corners and values.
TEST_F(CvVolVolume, AVolumeFieldBecomesOneVolumeRecord) {
    volume_scene("1,1,4,2,1", cv_vol_image_values(18));
    ASSERT_TRUE(show());
    ASSERT_EQ(g_drawn.size(), 1u);
    const cv_vol_test::Drawn& d = g_drawn[0];
    EXPECT_EQ(d.op, "prim_3d_volume");
    EXPECT_EQ(d.geom.type, GD_PRIM_VOLUME);
    EXPECT_EQ(d.geom.nspace, 3);
    EXPECT_EQ(d.geom.nverts, 18);
    EXPECT_EQ(std::vector<int64_t>(d.geom.dims, d.geom.dims + 3), (std::vector<int64_t>{3, 3, 2}));
    EXPECT_EQ(d.corners, (std::vector<float>{0, 0, 0, 2, 2, 1}));
    EXPECT_EQ(d.geom.data_type, DTYPE_INT);
    EXPECT_EQ(cv_vol_image_refs(obj("f")), 2);
    GDobject* a = object("a");
    ASSERT_NE(a->cache[GD_RENDERER_REC], nullptr);
    EXPECT_EQ(a->cache[GD_RENDERER_REC]->head->kind_3d, GD_PRIM_VOLUME);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A renderer without volumes is told so; with volumes off and surfaces on, the external faces
// are drawn and picked in place of the volume.
TEST_F(CvVolVolume, TheVolumeMethodChoosesBetweenTheVolumeAndItsFaces) {
    volume_scene("1,1,4,2,1", cv_vol_image_values(18));
    keep_primitives(true, true, false);
    ASSERT_TRUE(show());
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "GDdraw_volume: volume modes not supported for this renderer"});

    // The faces are drawn from the field of the mesh's outer faces kept below the object.
    keep_primitives();
    EXPECT_TRUE(OMis_null_obj(OMfind_subobj(obj("a"), OMstr_to_name("faces_fld"), 0)));
    ASSERT_TRUE(change("md.mode = {1,1,4,1,1};"));
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_FALSE(OMis_null_obj(OMfind_subobj(obj("a"), OMstr_to_name("faces_fld"), 0)));

    // Picked: the faces with volumes off, nothing with volumes on.
    ASSERT_TRUE(pick(256, 256));
    EXPECT_FALSE(cv_vol_test::g_tested.empty());
    ASSERT_TRUE(apply("md.mode = {1,1,4,2,1};"));
    ASSERT_TRUE(pick(256, 256));
    EXPECT_TRUE(cv_vol_test::g_tested.empty());
}

// A volume field without values is drawn on the strip path, unreported; the volume builder
// itself refuses a source without values.
TEST_F(CvVolVolume, AVolumeWithoutValuesIsRefused) {
    volume_scene("1,1,4,2,1", "");
    ASSERT_TRUE(show());
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(reports(), std::vector<std::string>{});
    GDgeom source;
    GDgeom_init(&source, nullptr);
    source.nspace = 3;
    source.dims[0] = source.dims[1] = 3;
    source.dims[2] = 2;
    const float points[6] = {0, 0, 0, 2, 2, 1};
    draw_mesh_volume(object("a"), record("v")->state, &source, points);
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(reports(),
              std::vector<std::string>{"GDdraw_volume: can't render volumes without node data"});
}

}  // namespace
