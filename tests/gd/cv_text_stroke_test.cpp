// Stroke text of a text object: the attributes of "StrokeTextAttribs" with their fallbacks and
// reports, the glyph and extents matrices they make, and the line record drawn on the recording
// renderer (primitive, kind by style, the bounds, the object's extents written back into the
// text's min_vec and max_vec), and the reports of multi-byte strings under the Japanese
// language.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/mat.h"
#include "platform/om/params.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_text.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/gd/view_test_util.h"

namespace {

using view_test::ViewTest;

class CvTextStroke : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        env_.unset("XP_LANG");
        env_.unset("LC_ALL");
        env_.unset("LC_MESSAGES");
        env_.unset("LANG");
        ASSERT_EQ(GDconv_register_text(), 1);
        GDstroke_text_test_rearm_multibyte_report();
    }

    // Stroke text t (the body given) shown by object a in camera cam of view v.
    static bool stroke_scene(const std::string& text, const std::string& object = "",
                             const std::string& camera = "") {
        return apply(
            "GDM.DefaultHandle h;\nDefaultView v { handle => <-.h; renderer = 6; };\n"
            "Text t { stroke = 1; " +
            text + " };\nGDM.DefaultObject a { input => <-.t; " + object +
            " };\nGDM.DefaultCamera cam { objects => {<-.a}; " + camera +
            " };\nv.cameras => {<-.cam};\n");
    }
    static GDobject* stroke_object(const char* name = "a") { return GDlocal<GDobject>(obj(name)); }
    // The log lines of primitives and renderer geometry calls.
    static std::vector<std::string> stroke_calls() {
        std::vector<std::string> out;
        std::istringstream in(GDrec_log(record("v")));
        for (std::string l; std::getline(in, l);)
            if (l.rfind("prim_", 0) == 0 || l.rfind("geom_format", 0) == 0) out.push_back(l);
        return out;
    }
    // The attribs made from the StrokeTextAttribs values given.
    static GDstroke_attribs* stroke_attribs(const std::string& values) {
        if (!apply("Text t { StrokeTextAttribs { " + values + " }; };")) return nullptr;
        GDobject o{};
        o.input = obj("t");
        return GDstroke_attribs_create(&o);
    }
};

// ---- attributes ----

TEST_F(CvTextStroke, AttributesOutOfRangeFallBackWithOrWithoutAReport) {
    struct Case {
        std::string values;
        std::vector<std::string> reports;
        int font_type, style, plane, orient, path, space_mode;
        float angle, height, expansion, width;
    } cases[] = {
        {"", {}, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1},
        {"font_type = 9; style = 2; plane = 2; orient = 4; path = 3; space_mode = 0; angle = -180;"
         "height = 0.01; expansion = 2; width = 3;",
         {},
         9,
         2,
         2,
         4,
         3,
         0,
         -180,
         0.01f,
         2,
         3},
        // Out of range integers read as 0 without a word.
        {"font_type = 12; style = 4; plane = 3; orient = 5; path = -1; space_mode = 2;",
         {},
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         1,
         1,
         1},
        {"angle = 200;",
         {"GDdraw_stroke_text: Valid values for stroke text angle are from -180 to 180"},
         0,
         0,
         0,
         0,
         0,
         1,
         0,
         1,
         1,
         1},
        {"height = 0.005; expansion = 0; width = -1;",
         {"GDdraw_stroke_text: Value for height too small",
          "GDdraw_stroke_text: Value for expansion too small",
          "GDdraw_stroke_text: Value for width too small"},
         0,
         0,
         0,
         0,
         0,
         1,
         0,
         1,
         1,
         1},
    };
    for (const Case& c : cases) {
        GDstroke_attribs* a = stroke_attribs(
            "font_type = 0; style = 0; plane = 0; orient = 0;"
            "path = 0; space_mode = 1; angle = 0; height = 1;"
            "expansion = 1; width = 1; " +
            c.values);
        ASSERT_NE(a, nullptr) << c.values;
        EXPECT_EQ(reports(), c.reports) << c.values;
        EXPECT_EQ(a->font_type, c.font_type) << c.values;
        EXPECT_EQ(a->style, c.style) << c.values;
        EXPECT_EQ(a->plane, c.plane) << c.values;
        EXPECT_EQ(a->orient, c.orient) << c.values;
        EXPECT_EQ(a->path, c.path) << c.values;
        EXPECT_EQ(a->space_mode, c.space_mode) << c.values;
        EXPECT_FLOAT_EQ(a->angle, c.angle) << c.values;
        EXPECT_FLOAT_EQ(a->height, c.height) << c.values;
        EXPECT_FLOAT_EQ(a->expansion, c.expansion) << c.values;
        EXPECT_FLOAT_EQ(a->width, c.width) << c.values;
        GDstroke_attribs_free(a);
    }
}

TEST_F(CvTextStroke, AnInputWithoutStrokeAttributesHasNone) {
    ASSERT_TRUE(apply("group bare { string str = \"A\"; };"));
    GDobject o{};
    o.input = obj("bare");
    EXPECT_EQ(GDstroke_attribs_create(&o), nullptr);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Where the matrices take a glyph's x and y (glyph units) and a placement unit along x: the
// plane, then the size and expansion, then the turn within the plane.
TEST_F(CvTextStroke, TheMatricesPlaceGlyphsInThePlaneAndOrientation) {
    const float s = 0.02666f;
    const float c30 = std::cos(30.0f * 3.14159265f / 180.0f);
    struct Case {
        const char* values;
        float glyph_x[3], glyph_y[3], extents_x[3];
    } cases[] = {
        {"plane = 0; orient = 0;", {s, 0, 0}, {0, s, 0}, {1, 0, 0}},
        {"plane = 0; orient = 1;", {0, s, 0}, {-s, 0, 0}, {0, 1, 0}},  // reads upward
        {"plane = 0; orient = 2;", {-s, 0, 0}, {0, -s, 0}, {-1, 0, 0}},
        {"plane = 0; orient = 3;", {0, -s, 0}, {s, 0, 0}, {0, -1, 0}},
        {"plane = 0; orient = 4; angle = 30;",
         {s * c30, s * 0.5f, 0},
         {-s * 0.5f, s * c30, 0},
         {c30, 0.5f, 0}},
        // x-z plane: up is -z; turned half round about y.
        {"plane = 1; orient = 0;", {s, 0, 0}, {0, 0, -s}, {1, 0, 0}},
        {"plane = 1; orient = 2;", {-s, 0, 0}, {0, 0, s}, {-1, 0, 0}},
        // z-y plane: along -z, the expansion with it.
        {"plane = 2; orient = 0; expansion = 2;", {0, 0, -2 * s}, {0, s, 0}, {0, 0, -1}},
        {"plane = 2; orient = 1;", {0, s, 0}, {0, 0, s}, {0, 1, 0}},
        // height 2: placement by 2, glyphs by 0.05332; the expansion along x.
        {"height = 2; expansion = 3;", {3 * 2 * s, 0, 0}, {0, 2 * s, 0}, {2, 0, 0}},
    };
    for (const Case& c : cases) {
        GDstroke_attribs* a = stroke_attribs(std::string("plane = 0; orient = 0; angle = 0;"
                                                         "height = 1; expansion = 1; ") +
                                             c.values);
        ASSERT_NE(a, nullptr) << c.values;
        const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
        float gx[3], gy[3], ex[3];
        MATxform_vecs(1, x, a->glyph_matrix, gx);
        MATxform_vecs(1, y, a->glyph_matrix, gy);
        MATxform_vecs(1, x, a->extents_matrix, ex);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(gx[k], c.glyph_x[k], 1e-6) << c.values << " glyph x " << k;
            EXPECT_NEAR(gy[k], c.glyph_y[k], 1e-6) << c.values << " glyph y " << k;
            EXPECT_NEAR(ex[k], c.extents_x[k], 1e-6) << c.values << " extents x " << k;
        }
        GDstroke_attribs_free(a);
    }
}

// ---- drawing ----

struct StrokeDrawCase {
    const char* name;
    std::string text;
    std::string object;
    std::string camera;
    std::vector<std::string> calls;
};

class CvTextStrokeDraw : public CvTextStroke,
                         public ::testing::WithParamInterface<StrokeDrawCase> {};

TEST_P(CvTextStrokeDraw, TheStrokesAreDrawnWithTheLinePrimitives) {
    const StrokeDrawCase& c = GetParam();
    ASSERT_TRUE(stroke_scene(c.text, c.object, c.camera));
    EXPECT_EQ(stroke_calls(), c.calls);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// "A" at the origin, height 1: strokes (9, 12)-(1, -9), (9, 12)-(17, -9), (4, -2)-(14, -2) in
// glyph units of 0.02666, half a line (0.3999) up.
INSTANTIATE_TEST_SUITE_P(
    Cases, CvTextStrokeDraw,
    ::testing::Values(
        StrokeDrawCase{"lines_3d",
                       "str = \"A\"; position = {0,0,0};",
                       "",
                       "",
                       {"geom_format",
                        "prim_3d_lines kind 2 records 1 verts 6 cells 0 nspace 3 colors no normals "
                        "no first 0.23994 0.71982 0 0.02666 0.15996 0 sum 3.89236"}},
        StrokeDrawCase{"lines_2d",
                       "str = \"A\"; nspace = 2; position = {0,0};",
                       "",
                       "type = 1;",
                       {"geom_format",
                        "prim_2d_lines kind 2 records 1 verts 6 cells 0 nspace 2 colors no normals "
                        "no first 0.23994 0.71982 0.02666 0.15996 0.23994 0.71982 sum 3.89236"}},
        StrokeDrawCase{"object_space",
                       "str = \"A\"; position = {0,0,0};",
                       "space = 1;",
                       "",
                       {"geom_format",
                        "prim_2d_lines kind 2 records 1 verts 6 cells 0 nspace 3 colors no normals "
                        "no first 0.23994 0.71982 0 0.02666 0.15996 0 sum 3.89236"}},
        // Style 2 is a surface record without strokes, drawn with the line primitive all the same.
        StrokeDrawCase{"style_2",
                       "str = \"A\"; position = {0,0,0}; StrokeTextAttribs { style = 2; };",
                       "",
                       "",
                       {"geom_format",
                        "prim_3d_lines kind 3 records 1 verts 0 cells 0 nspace 3 colors no normals "
                        "no"}},
        StrokeDrawCase{"style_3_is_0",
                       "str = \"A\"; position = {0,0,0}; StrokeTextAttribs { style = 3; };",
                       "",
                       "",
                       {"geom_format",
                        "prim_3d_lines kind 2 records 1 verts 6 cells 0 nspace 3 colors no normals "
                        "no first 0.23994 0.71982 0 0.02666 0.15996 0 sum 3.89236"}},
        // The bounds of the text box (made with their own geom_format) come first.
        StrokeDrawCase{"bounds",
                       "str = \"A\"; position = {0,0,0}; bounds = 1;",
                       "",
                       "",
                       {"geom_format", "geom_format",
                        "prim_3d_lines kind 2 records 1 verts 24 cells 0 nspace 3 colors no "
                        "normals no first 0 0 0 0.47988 0 0 sum 15.3562",
                        "prim_3d_lines kind 2 records 1 verts 6 cells 0 nspace 3 colors no normals "
                        "no first 0.23994 0.71982 0 0.02666 0.15996 0 sum 3.89236"}}),
    [](const ::testing::TestParamInfo<StrokeDrawCase>& i) { return std::string(i.param.name); });

// The text box becomes the object's extents and those of the record; a redraw after that
// replays the cache instead of converting again.
TEST_F(CvTextStroke, TheTextBoxBecomesTheObjectsExtents) {
    ASSERT_TRUE(stroke_scene("str = \"A\"; position = {1,2,3};"));
    GDobject* o = stroke_object();
    ASSERT_EQ(o->extents_valid, 1);
    const float lo[3] = {1, 2, 3}, hi[3] = {1.47988f, 2.7998f, 3};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(o->ext_min[k], lo[k], 1e-5) << k;
        EXPECT_NEAR(o->ext_max[k], hi[k], 1e-5) << k;
    }
    EXPECT_EQ(o->data_dim, 3);
    const GDgeom* g = o->cache[GD_RENDERER_REC] ? o->cache[GD_RENDERER_REC]->head->geom : nullptr;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->has_minmax, 1);
    EXPECT_NEAR(g->vert_max[0], hi[0], 1e-5);
    EXPECT_EQ(g->has_lines, 1);
    EXPECT_EQ(g->has_surface, 0);

    GDrec_clear(record("v"));
    ASSERT_TRUE(apply("v.refresh = 1;"));
    const std::string log = GDrec_log(record("v"));
    EXPECT_EQ(log.find("geom_init"), std::string::npos) << log;
    EXPECT_NE(log.find("prim_3d_lines"), std::string::npos) << log;
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// An input that has "min_vec" and "max_vec" gets the object's extents there, written only when
// they change, and the object takes its own write for no change of its data.
TEST_F(CvTextStroke, TheExtentsGoIntoMinVecAndMaxVecWhenTheInputHasThem) {
    ASSERT_TRUE(apply(
        "group box { int nspace = 2; float min_vec[nspace]; float max_vec[nspace]; };\n"
        "group half { float min_vec[3]; };\n"
        "GDM.DefaultObject a { input => <-.box; };\nGDM.DefaultObject b { input => <-.half; };\n"));
    GDobject* o = stroke_object();
    ASSERT_NE(o, nullptr);
    o->extents_valid = 1;
    o->data_dim = 2;
    const float lo[3] = {-1, -2, 0}, hi[3] = {3, 4, 0};
    std::memcpy(o->ext_min, lo, sizeof lo);
    std::memcpy(o->ext_max, hi, sizeof hi);
    stroke_text_set_field_extents(o);
    const kt::om::Params p(obj("box"));
    ArrBlock<const float> min_vec = p.get_array<float>("min_vec");
    ArrBlock<const float> max_vec = p.get_array<float>("max_vec");
    ASSERT_EQ(min_vec.size(), 2);
    ASSERT_EQ(max_vec.size(), 2);
    EXPECT_EQ(min_vec.get()[1], -2.0f);
    EXPECT_EQ(max_vec.get()[0], 3.0f);
    const int seq = OMget_obj_seq(OMfind_subobj(o->id, OMstr_to_name("input"), 1), OMnull_obj, 3);
    EXPECT_EQ(o->input_seq_built, seq);
    // The same extents again: nothing is written.
    stroke_text_set_field_extents(o);
    EXPECT_EQ(OMget_obj_seq(OMfind_subobj(o->id, OMstr_to_name("input"), 1), OMnull_obj, 3), seq);
    // Invalid extents or a data dimension of 1 write nothing; nor does an input without both.
    o->data_dim = 1;
    o->ext_min[0] = -5;
    stroke_text_set_field_extents(o);
    EXPECT_EQ(OMget_obj_seq(OMfind_subobj(o->id, OMstr_to_name("input"), 1), OMnull_obj, 3), seq);
    GDobject* half = stroke_object("b");
    half->extents_valid = 1;
    half->data_dim = 3;
    stroke_text_set_field_extents(half);
    EXPECT_FALSE(kt::om::Params(obj("half")).get_array<float>("min_vec"));
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// An input without StrokeTextAttribs draws nothing and says nothing.
TEST_F(CvTextStroke, WithoutStrokeAttributesNothingIsDrawn) {
    ASSERT_TRUE(
        apply("GDM.DefaultHandle h;\nDefaultView v { handle => <-.h; renderer = 6; };\n"
              "group bare { string str = \"A\"; int nspace = 3; float position[3] = {0,0,0};"
              " func render = \"GDdraw_stroke_text\"; };\n"
              "GDM.DefaultObject a { input => <-.bare; };\n"
              "GDM.DefaultCamera cam { objects => {<-.a}; };\nv.cameras => {<-.cam};\n"));
    EXPECT_EQ(stroke_calls(), std::vector<std::string>{});
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Under the Japanese language a multi-byte string is reported once in the process and not drawn;
// elsewhere its bytes beyond the font tables draw nothing and the rest is drawn.
TEST_F(CvTextStroke, MultiByteStringsAreReportedOnceUnderTheJapaneseLanguage) {
    env_.set("XP_LANG", "ja_JP.UTF-8");
    ASSERT_TRUE(stroke_scene("str = \"A\xE6\x97\xA5\"; position = {0,0,0};"));
    EXPECT_EQ(stroke_calls(), std::vector<std::string>{});
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "GDdraw_stroke_text: No stroke fonts for multi-byte charsets"});
    ASSERT_TRUE(apply("t.str = \"B\xE6\x97\xA5\";"));
    EXPECT_EQ(stroke_calls(), std::vector<std::string>{});
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // Plain text is drawn under that language, and without a string it says so.
    ASSERT_TRUE(apply("t.str = \"A\";"));
    EXPECT_EQ(stroke_calls().size(), 2u);
    GDrec_clear(record("v"));
    ASSERT_TRUE(apply("t.str = ;"));
    EXPECT_EQ(stroke_calls(), std::vector<std::string>{});
    EXPECT_EQ(reports(), std::vector<std::string>{"GDdraw_stroke_text: cannot get string object"});

    env_.unset("XP_LANG");
    ASSERT_TRUE(apply("t.str = \"A\xE6\x97\xA5\";"));
    const std::vector<std::string> calls = stroke_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[1].find("verts 6 "), std::string::npos) << calls[1];
}

}  // namespace
