// Raster text of a text object on the recording renderer: the text record handed to the text
// primitive and kept in the object's cache (vertex, dimension, string, alignment, attribute
// bits, offset), the primitive chosen by camera and "space", the reports of a text that cannot
// be described, and the pick, which asks the software renderer's text extents (here a stand-in
// registered under its name) where the string lies.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/base/mat.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_text.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_services.h"
#include "tests/gd/view_test_util.h"

namespace {

using view_test::ViewTest;

// What the pick asked of the text extents, and the rectangle they answer.
struct RasterExtentsCall {
    std::string text;
    int mode = 0;
    float position[3] = {0, 0, 0};
    int align_horiz = 0, align_vert = 0;
    int bits = 0;
    float offset[3] = {0, 0, 0};
};
std::vector<RasterExtentsCall> g_raster_calls;
int g_raster_rect[4] = {100, 200, 50, 20};
bool g_raster_no_rect = false;

int* raster_text_extents(GDstate*, const char* text, int mode, const float* position, const float*,
                         int align_horiz, int align_vert, int bits, const float* offset, int) {
    RasterExtentsCall c;
    c.text = text;
    c.mode = mode;
    std::memcpy(c.position, position, sizeof c.position);
    c.align_horiz = align_horiz;
    c.align_vert = align_vert;
    c.bits = bits;
    std::memcpy(c.offset, offset, sizeof c.offset);
    g_raster_calls.push_back(c);
    if (g_raster_no_rect) return nullptr;
    auto* r = static_cast<int*>(std::malloc(4 * sizeof(int)));
    std::memcpy(r, g_raster_rect, 4 * sizeof(int));
    return r;
}

const char kRasterView[] =
    "GDM.DefaultHandle h;\n"
    "DefaultView v { handle => <-.h; renderer = 6; };\n"
    "GDM.DefaultPickCtrl pc;\n";

class CvTextRaster : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        ASSERT_EQ(GDconv_register_text(), 1);
        // The text extents come from a renderer's services: a record that offers only those,
        // under a number no view here uses.
        GDrenderer measuring = GDrenderer_named(4, "test text extents");
        measuring.services.text_extents = raster_text_extents;
        ASSERT_EQ(GDrenderer_register(measuring), 1);
        g_raster_calls.clear();
        g_raster_no_rect = false;
    }

    // A text t (the body given) shown by object a in camera cam of view v.
    static bool raster_scene(const std::string& text, const std::string& object = "",
                             const std::string& camera = "") {
        return apply(std::string(kRasterView) + "Text t { " + text + " };\n" +
                     "GDM.DefaultObject a { input => <-.t; " + object + " };\n" +
                     "GDM.DefaultCamera cam { objects => {<-.a}; " + camera + " };\n" +
                     "v { pick_ctrl => <-.pc; cameras => {<-.cam}; };\n");
    }
    static GDobject* raster_object() { return GDlocal<GDobject>(obj("a")); }
    // The first record of the object's cache on the recording renderer, or null.
    static const GDgeom* raster_cached() {
        GDobject* o = raster_object();
        if (!o || !o->cache[GD_RENDERER_REC] || !o->cache[GD_RENDERER_REC]->head) return nullptr;
        return o->cache[GD_RENDERER_REC]->head->geom;
    }
    // The primitive calls of the view's log.
    static std::vector<std::string> raster_prims() {
        std::vector<std::string> out;
        std::istringstream in(GDrec_log(record("v")));
        for (std::string l; std::getline(in, l);)
            if (l.rfind("prim_", 0) == 0) out.push_back(l);
        return out;
    }
    static bool raster_pick(int x, int y) {
        return apply("pc { x = " + std::to_string(x) + "; y = " + std::to_string(y) + "; };") &&
               GDview_pick(obj("v"), 0, 0) == 1;
    }
};

// ---- drawing ----

struct RasterDrawCase {
    const char* name;
    std::string text;
    std::string object;
    std::string camera;
    std::string prim;  // the primitive call of the log
    int nspace;
    float vertex[3];
    int data_dim;
};

class CvTextRasterDraw : public CvTextRaster,
                         public ::testing::WithParamInterface<RasterDrawCase> {};

TEST_P(CvTextRasterDraw, TheTextRecordHoldsTheStringAtItsPosition) {
    const RasterDrawCase& c = GetParam();
    ASSERT_TRUE(raster_scene(c.text, c.object, c.camera));
    EXPECT_EQ(raster_prims(), std::vector<std::string>{c.prim});
    const GDgeom* g = raster_cached();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->type, GD_PRIM_TEXT);
    EXPECT_EQ(g->nverts, 1);
    EXPECT_EQ(g->nspace, c.nspace);
    const auto* v = static_cast<const float*>(g->verts.data);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(v[k], c.vertex[k]) << k;
    EXPECT_STREQ(static_cast<const char*>(g->data.data), "hello");
    EXPECT_EQ(g->data_size, 1);
    EXPECT_EQ(g->data.owner, GD_OWNER_CACHE);
    EXPECT_EQ(raster_object()->data_dim, c.data_dim);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CvTextRasterDraw,
    ::testing::Values(
        RasterDrawCase{"text_3d",
                       "str = \"hello\"; position = {1,2,3};",
                       "",
                       "",
                       "prim_3d_text kind 6 records 1 verts 1 cells 0 nspace 3 colors no normals "
                       "no first 1 2 3 sum 6",
                       3,
                       {1, 2, 3},
                       3},
        // A 2D position gets z = 0 and, under a 3D camera, a 3D record.
        RasterDrawCase{"text_2d_camera_3d",
                       "str = \"hello\"; nspace = 2; position = {1,2};",
                       "",
                       "",
                       "prim_3d_text kind 6 records 1 verts 1 cells 0 nspace 3 colors no normals "
                       "no first 1 2 0 sum 3",
                       3,
                       {1, 2, 0},
                       2},
        RasterDrawCase{"camera_2d",
                       "str = \"hello\"; nspace = 2; position = {1,2};",
                       "",
                       "type = 1;",
                       "prim_2d_text kind 6 records 1 verts 1 cells 0 nspace 2 colors no normals "
                       "no first 1 2 sum 3",
                       2,
                       {1, 2, 0},
                       2},
        // An object drawn in 2D takes the 2D primitive under a 3D camera too.
        RasterDrawCase{"object_space",
                       "str = \"hello\"; position = {1,2,3};",
                       "space = 1;",
                       "",
                       "prim_2d_text kind 6 records 1 verts 1 cells 0 nspace 3 colors no normals "
                       "no first 1 2 3 sum 6",
                       3,
                       {1, 2, 3},
                       3},
        // A single value of a 3D position: the rest is 0, nothing is read beyond it.
        RasterDrawCase{"short_position",
                       "str = \"hello\"; position = {4};",
                       "",
                       "",
                       "prim_3d_text kind 6 records 1 verts 1 cells 0 nspace 3 colors no normals "
                       "no first 4 0 0 sum 4",
                       3,
                       {4, 0, 0},
                       3}),
    [](const ::testing::TestParamInfo<RasterDrawCase>& i) { return std::string(i.param.name); });

// The attribute bits, alignments and offset go into the record; the offset only with do_offset.
struct RasterAttrCase {
    const char* attributes;
    int bits;
    int align_horiz, align_vert;
    float offset[3];
};

class CvTextRasterAttrs : public CvTextRaster,
                          public ::testing::WithParamInterface<RasterAttrCase> {};

TEST_P(CvTextRasterAttrs, AttributesAlignmentAndOffsetGoIntoTheRecord) {
    const RasterAttrCase& c = GetParam();
    ASSERT_TRUE(raster_scene(std::string("str = \"x\"; position = {0,0,0}; ") + c.attributes));
    const GDgeom* g = raster_cached();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->text_flags, c.bits);
    EXPECT_EQ(g->text_align_horiz, c.align_horiz);
    EXPECT_EQ(g->text_align_vert, c.align_vert);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(g->text_offset[k], c.offset[k]) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CvTextRasterAttrs,
    ::testing::Values(
        RasterAttrCase{"", 0, 0, 0, {0, 0, 0}},
        RasterAttrCase{"drop_shadow = 1; underline = 1; background = 1; lead_line = 1; color = 1;",
                       0x2 | 0x8 | 0x10 | 0x40 | 0x200,
                       0,
                       0,
                       {0, 0, 0}},
        RasterAttrCase{
            "bounds = 1; radial = 1; xform_mode = 1;", 0x4 | 0x80 | 0x100, 0, 0, {0, 0, 0}},
        RasterAttrCase{"align_horiz = 1; align_vert = 2; do_offset = 1; offset = {0.5, 0.25, 2};",
                       0x20,
                       1,
                       2,
                       {0.5f, 0.25f, 2}},
        RasterAttrCase{"do_offset = 0; offset = {0.5, 0.25, 2};", 0, 0, 0, {0, 0, 0}},
        RasterAttrCase{"do_offset = 1; offset = {7};", 0x20, 0, 0, {7, 0, 0}}));

// A cached text is drawn from its cache on the next redraw, without being converted again; an
// object that is not cached converts on every redraw and keeps nothing.
TEST_F(CvTextRaster, CachedTextIsReplayedAndUncachedTextIsConvertedEachTime) {
    ASSERT_TRUE(raster_scene("str = \"hello\"; position = {1,2,3};"));
    GDrec_clear(record("v"));
    ASSERT_TRUE(apply("v.refresh = 1;"));
    std::string log = GDrec_log(record("v"));
    EXPECT_NE(log.find("prim_3d_text kind 6"), std::string::npos) << log;
    EXPECT_EQ(log.find("geom_init"), std::string::npos) << log;

    ASSERT_TRUE(apply("a.cached = 0;"));
    GDrec_clear(record("v"));
    ASSERT_TRUE(apply("v.refresh = 2;"));
    log = GDrec_log(record("v"));
    EXPECT_NE(log.find("geom_init kind 0"), std::string::npos) << log;
    EXPECT_NE(log.find("prim_3d_text kind 6"), std::string::npos) << log;
    EXPECT_EQ(raster_cached(), nullptr);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A text that cannot be described is reported and draws nothing.
struct RasterBadCase {
    std::string text;
    const char* first_report;
    std::string object = "";  // cached = 0: the record the draw began is the heap's, and freed
};

class CvTextRasterBad : public CvTextRaster, public ::testing::WithParamInterface<RasterBadCase> {};

TEST_P(CvTextRasterBad, ATextThatCannotBeDescribedIsReportedAndNotDrawn) {
    const RasterBadCase& c = GetParam();
    ASSERT_TRUE(raster_scene(c.text, c.object));
    EXPECT_EQ(raster_prims(), std::vector<std::string>{});
    // An object that is not cached converts, and reports, on every redraw of the scene.
    const std::vector<std::string> said = reports();
    ASSERT_FALSE(said.empty());
    ASSERT_EQ(said.size() % 2, 0u);
    for (size_t i = 0; i < said.size(); i += 2) {
        EXPECT_EQ(said[i], c.first_report);
        EXPECT_EQ(said[i + 1], "GDdraw_text: couldn't create text information");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CvTextRasterBad,
    ::testing::Values(
        RasterBadCase{"position = {1,2,3};", "GDtext_create: couldn't get string subobject"},
        RasterBadCase{"str = \"a\";", "GDtext_create: couldn't get position subobject"},
        RasterBadCase{"str = \"a\"; nspace = 0;", "GDtext_create: couldn't get nspace"},
        RasterBadCase{"str = \"a\"; nspace = 4; position = {1,2,3,4};",
                      "GDtext_create: couldn't get nspace"},
        RasterBadCase{"position = {1,2,3};", "GDtext_create: couldn't get string subobject",
                      "cached = 0;"}));

// ---- picking ----

// The string's rectangle from the text extents, edges included, is a hit; the pick records the
// pick pixel, the text's position and its depth under the camera.
TEST_F(CvTextRaster, APickInsideTheTextsRectangleIsAHitEdgesIncluded) {
    ASSERT_TRUE(raster_scene("str = \"hello\"; position = {0.5,0.25,1};"));
    struct Case {
        int x, y;
        bool hit;
    } cases[] = {
        {100, 200, true}, {150, 220, true},  {125, 210, true},  {151, 210, false},
        {99, 210, false}, {125, 199, false}, {125, 221, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(raster_pick(c.x, c.y));
        GDobject* o = raster_object();
        ASSERT_NE(o->pick_info, nullptr);
        ASSERT_EQ(o->pick_info->npicked, c.hit ? 1 : 0) << c.x << "," << c.y;
        if (!c.hit) continue;
        const GDpick_data& d = o->pick_info->picks[0];
        EXPECT_EQ(d.pixel[0], c.x);
        EXPECT_EQ(d.pixel[1], c.y);
        EXPECT_FLOAT_EQ(d.vertex[0], 0.5f);
        EXPECT_FLOAT_EQ(d.point[1], 0.25f);
        EXPECT_EQ(d.vert_index, 0);
        EXPECT_EQ(d.cell_index, 0);
        // The depth of the position under the object's matrix to the screen.
        float m[16];
        GDmap_get_matrix(record("v"), GDlocal<GDcamera>(obj("cam")), o, m, 1);
        const float p[3] = {0.5f, 0.25f, 1.0f};
        float q[3];
        MATxform_verts3(1, p, reinterpret_cast<const float(*)[4]>(m), q);
        EXPECT_NEAR(d.depth, q[2], 1e-5);
    }
    ASSERT_FALSE(g_raster_calls.empty());
    const RasterExtentsCall& call = g_raster_calls.back();
    EXPECT_EQ(call.text, "hello");
    EXPECT_EQ(call.mode, 3);  // a 3D camera
    EXPECT_FLOAT_EQ(call.position[2], 1.0f);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Without a rectangle there is no hit; under a 2D camera the mode is 2 and the depth 0.
TEST_F(CvTextRaster, NoRectangleNoHitAndATwoDimensionalPickHasNoDepth) {
    ASSERT_TRUE(raster_scene("str = \"hello\"; nspace = 2; position = {0,0};", "", "type = 1;"));
    g_raster_no_rect = true;
    ASSERT_TRUE(raster_pick(120, 210));
    EXPECT_EQ(raster_object()->pick_info->npicked, 0);
    g_raster_no_rect = false;
    ASSERT_TRUE(raster_pick(120, 210));
    ASSERT_EQ(raster_object()->pick_info->npicked, 1);
    EXPECT_EQ(raster_object()->pick_info->picks[0].depth, 0.0f);
    EXPECT_EQ(g_raster_calls.back().mode, 2);
}

// The bits the extents get depend on the renderer: the two pick bits on renderers 0 to 3, and
// no radial placement on renderer 3; the others get the record's bits as they are.
TEST_F(CvTextRaster, TheBitsOfThePickDependOnTheRenderer) {
    ASSERT_TRUE(raster_scene("str = \"hello\"; position = {0,0,0}; radial = 1; underline = 1;",
                             "cached = 0;"));
    GDview* v = record("v");
    GDobject* o = raster_object();
    const int saved = v->renderer;
    struct Case {
        int renderer;
        int bits;
    } cases[] = {{0, 0x88 | 0xC00}, {1, 0x88 | 0xC00}, {2, 0x88 | 0xC00},
                 {3, 0x08 | 0xC00}, {5, 0x88},         {6, 0x88}};
    for (const Case& c : cases) {
        v->renderer = c.renderer;
        g_raster_calls.clear();
        GDpick_text(o, v->state);
        ASSERT_EQ(g_raster_calls.size(), 1u) << c.renderer;
        EXPECT_EQ(g_raster_calls[0].bits, c.bits) << c.renderer;
    }
    v->renderer = saved;
}

// A cached text picks through its cached record; a cache of more than one record is reported
// and its first record used.
TEST_F(CvTextRaster, MoreThanOneCachedRecordIsReportedAndTheFirstUsed) {
    ASSERT_TRUE(raster_scene("str = \"first\"; position = {0,0,0};"));
    GDobject* o = raster_object();
    GDstate* s = record("v")->state;
    auto* extra = static_cast<GDgeom*>(GDcache_alloc(o, s, sizeof(GDgeom)));
    ASSERT_NE(extra, nullptr);
    GDgeom_init(extra, nullptr);
    ASSERT_EQ(GDcache_add_geom(o, extra, s, GD_PRIM_TEXT, nullptr, GD_PRIM_TEXT, nullptr), 1);
    ASSERT_TRUE(raster_pick(120, 210));
    // Setting the pick control picks too: every pick reports and uses the first record.
    const std::vector<std::string> said = reports();
    ASSERT_FALSE(said.empty());
    for (const std::string& r : said) EXPECT_EQ(r, "GDpick_text: Multiple text caches");
    ASSERT_FALSE(g_raster_calls.empty());
    for (const RasterExtentsCall& c : g_raster_calls) EXPECT_EQ(c.text, "first");
    EXPECT_EQ(o->pick_info->npicked, 1);
}

// A text array is never picked as raster text.
TEST_F(CvTextRaster, ATextArrayIsNeverPicked) {
    GDobject o{};
    GDpick_text_array(&o, nullptr);
    EXPECT_EQ(g_raster_calls.size(), 0u);
}

}  // namespace
