// Illuminated polylines drawn off screen: where the pattern starts on each polyline, segment
// widths from a width pattern, the texture matrix given back after every drawing variant, and
// cell sets whose arrays do not fit refused before anything is read; off OpenGL or with
// illumination off, the plain polyline drawer draws the set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/gd/convert/gd_cell_set.h"
#include "src/render/gl/gl_iline.h"
#include "tests/gd/cv_cells_test_util.h"
#include "tests/render/gl/gl_test_util.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using Floats = std::vector<float>;

// Polylines on an orthographic pixel grid of 40 x 24, every line horizontal: x-major lines
// whose width shows as the count of lit rows in a column.
class IlineDraw : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"Keltrova.v", "gd.v", "templ.v", "templ_iline.v"}));
        ERRcapture_start();
    }
    void TearDown() override {
        kt_test::destroyInstances();
        ERRcapture_stop();
        OMtest_reset();
    }
    static bool apply(const std::string& text) {
        return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1;
    }
    static std::vector<std::string> reports() {
        std::vector<std::string> out = kt_test::report_lines(ERRcapture_stop());
        ERRcapture_start();
        return out;
    }

    // The cell set "cs" with the pairs and settings given; a 1 x 1 white texture, tangents
    // (1, 0, 0) for every node.
    OMobj_id cell_set(const std::vector<int64_t>& pairs, const std::string& settings,
                      int64_t ntangents) {
        std::string conn, tangents;
        for (int64_t v : pairs) conn += (conn.empty() ? "" : ",") + std::to_string(v);
        for (int64_t i = 0; i < ntangents; ++i) tangents += std::string(i ? "," : "") + "1,0,0";
        const std::string text =
            "Illuminated_Polyline cs { npolys = " + std::to_string(pairs.size() / 2) +
            "; poly_connect_list = {" + conn + "}; tangent = {" + tangents +
            "}; TexMap = {255,255,255,255}; param { width = 1; height = 1; HaloModel { "
            "haloWidth = 0; }; " + settings + " }; };";
        EXPECT_TRUE(apply(text)) << text;
        return OMfind_str_subobj(OMinst_obj, "cs", 0);
    }

    // A record of the nodes (x, y, 0), coordinates borrowed.
    GDgeom record(const Floats& xyz) {
        xyz_ = xyz;
        GDgeom g{};
        std::strcpy(g.name, "lines");
        g.type = GD_PRIM_POLYLINE;
        g.nspace = 3;
        g.nverts = static_cast<int64_t>(xyz_.size() / 3);
        g.verts = {xyz_.data(), nullptr, GD_OWNER_NONE};
        return g;
    }

    static void pixel_projection(const GlTestState& t) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, t.width, 0, t.height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // Rows lit in column x between rows y0 and y1 (exclusive).
    static int lit_rows(const GlTestState& t, int x, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            if (t.rgb(x, y) != 0) ++n;
        return n;
    }

    Floats xyz_;
};

// Nodes of two horizontal polylines of 3 and 4 nodes, at rows 10 and 26, segments 12 wide.
const Floats kIlineTwoLines = {2, 10.5f, 0, 14, 10.5f, 0, 26, 10.5f, 0,
                               2, 26.5f, 0, 14, 26.5f, 0, 26, 26.5f, 0, 38, 26.5f, 0};

// Two polylines of 3 and 4 nodes and a width pattern of 5 with effectStep 2: each polyline
// starts at entry 3, so the segments are 4, 5 and 4, 5, then entry 0 (2.7) draws 2 pixels.
TEST_F(IlineDraw, WidthPatternStartsEachPolylineAtTheSameEntry) {
    KT_REQUIRE_GL();
    GlTestState t(48, 40);
    ASSERT_TRUE(t.ok());
    t.view.renderer = 1;
    pixel_projection(t);
    const OMobj_id cs = cell_set({0, 2, 3, 6},
                                 "AnimationEffect { animationOn = 1; TranspWidth = 1; "
                                 "effectStep = 2; };",
                                 7);
    ASSERT_TRUE(apply("cs.effect_data = {2.7, 1, 1, 4, 5};"));
    GDgeom g = record(kIlineTwoLines);
    Illuminated_Polylines_Render(nullptr, cs, &g, &t.state);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    EXPECT_EQ(lit_rows(t, 8, 0, 19), 4);
    EXPECT_EQ(lit_rows(t, 20, 0, 19), 5);
    EXPECT_EQ(lit_rows(t, 8, 19, 40), 4);
    EXPECT_EQ(lit_rows(t, 20, 19, 40), 5);
    EXPECT_EQ(lit_rows(t, 32, 19, 40), 2);
}

// The same with an opacity pattern: with the blend function current at the call taking the
// colour by its alpha, a segment (flat shaded: the colour of its second node) shows the
// pattern entry of that node, counted from entry 3 on both polylines.
TEST_F(IlineDraw, OpacityPatternStartsEachPolylineAtTheSameEntry) {
    KT_REQUIRE_GL();
    GlTestState t(48, 40);
    ASSERT_TRUE(t.ok());
    t.view.renderer = 1;
    pixel_projection(t);
    glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
    const OMobj_id cs = cell_set({0, 2, 3, 6},
                                 "AnimationEffect { animationOn = 1; TranspWidth = 0; "
                                 "effectStep = 2; };",
                                 7);
    ASSERT_TRUE(apply("cs.effect_data = {0.2, 0.4, 0.6, 0.8, 1.0};"));
    GDgeom g = record(kIlineTwoLines);
    Illuminated_Polylines_Render(nullptr, cs, &g, &t.state);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    struct Seg {
        int x, y, red;
    } segs[] = {{8, 10, 255}, {20, 10, 51}, {8, 26, 255}, {20, 26, 51}, {32, 26, 102}};
    for (const Seg& s : segs)
        EXPECT_NEAR(static_cast<int>(t.rgb(s.x, s.y) >> 16), s.red, 1) << s.x << ", " << s.y;
}

// Every drawing variant leaves the texture matrix as it found it (identity) and the
// model-view matrix current, so later primitives are not textured through the lines' matrix.
TEST_F(IlineDraw, TextureMatrixIsGivenBackAfterEveryVariant) {
    KT_REQUIRE_GL();
    GlTestState t(16, 16);
    ASSERT_TRUE(t.ok());
    t.view.renderer = 1;
    t.state.lights[0].on = 1;
    struct Case {
        const char* what;
        const char* settings;
        int nspace;
        int positional;
    } cases[] = {
        {"plain 3D", "", 3, 0},
        {"plain 2D, positional light", "", 2, 1},
        {"opacity 3D", "AnimationEffect { animationOn = 1; TranspWidth = 0; };", 3, 0},
        {"opacity 2D", "AnimationEffect { animationOn = 1; TranspWidth = 0; };", 2, 1},
        {"width 3D", "AnimationEffect { animationOn = 1; TranspWidth = 1; };", 3, 1},
        {"width 2D, halos", "HaloModel { haloWidth = 2; }; AnimationEffect { animationOn = 1; "
                            "TranspWidth = 1; };", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt_test::destroyInstances();
        const OMobj_id cs = cell_set({0, 2}, c.settings, 3);
        ASSERT_TRUE(apply("cs.effect_data = {1, 2, 3};"));
        t.state.lights[0].type = c.positional ? 1 : 0;
        GDgeom g = record({0.1f, 0.1f, 0, 0.5f, 0.2f, 0, 0.6f, 0.7f, 0});
        g.nspace = c.nspace;
        if (c.nspace == 2) xyz_ = {0.1f, 0.1f, 0.5f, 0.2f, 0.6f, 0.7f};
        g.verts.data = xyz_.data();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(30, 0, 1, 0);
        Illuminated_Polylines_Render(nullptr, cs, &g, &t.state);
        EXPECT_EQ(reports(), std::vector<std::string>{});
        GLfloat m[16] = {};
        glGetFloatv(GL_TEXTURE_MATRIX, m);
        for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(m[k], k % 5 == 0 ? 1.0f : 0.0f) << k;
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        EXPECT_GT(t.lit_count(), 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// A cell set whose arrays do not fit what would be read is refused with one report under
// "illuminated lines", and nothing is drawn.
TEST_F(IlineDraw, ArraysThatDoNotFitAreRefused) {
    KT_REQUIRE_GL();
    GlTestState t(16, 16);
    ASSERT_TRUE(t.ok());
    t.view.renderer = 1;
    t.state.lights[0].on = 1;
    struct Case {
        const char* what;
        std::vector<int64_t> pairs;
        const char* extra;
        int64_t ntangents;
        int nspace;
        int values;  // node values on the record (platform array), 0 none
        const char* report;
    } cases[] = {
        {"a pair past the nodes", {0, 5}, "", 6, 3, 0,
         "illuminated lines: lines: polyline 0 runs from node 0 to 5, outside nodes 0..2; "
         "nothing drawn"},
        {"a pair running backwards", {2, 1}, "", 3, 3, 0,
         "illuminated lines: lines: polyline 0 runs from node 2 to 1, outside nodes 0..2; "
         "nothing drawn"},
        {"a negative node", {-1, 1}, "", 3, 3, 0,
         "illuminated lines: lines: polyline 0 runs from node -1 to 1, outside nodes 0..2; "
         "nothing drawn"},
        {"more polylines than pairs", {0, 2}, "cs.npolys = 2;", 3, 3, 0,
         "illuminated lines: lines: poly_connect_list holds fewer pairs than npolys (1, 2); "
         "nothing drawn"},
        {"too few tangents", {0, 2}, "", 2, 3, 0,
         "illuminated lines: lines: tangent holds fewer tangents than the lines have nodes (2, "
         "3); nothing drawn"},
        {"a texture of the wrong size", {0, 2}, "cs.param.width = 2;", 3, 3, 0,
         "illuminated lines: lines: TexMap holds 4 bytes, not width 2 x height 1 x 4; nothing "
         "drawn"},
        {"four coordinates per node", {0, 1}, "", 3, 4, 0,
         "illuminated lines: lines: the lines need 2 or 3 coordinates for each of their nodes "
         "(nspace, nodes) (4, 2); nothing drawn"},
        {"fewer values than nodes", {0, 2}, "", 3, 3, 2,
         "illuminated lines: lines: the node values do not cover the nodes (2, 3); nothing "
         "drawn"},
        {"nodes drawn twice outrun the colours", {0, 2, 0, 2}, "", 6, 3, 3,
         "illuminated lines: lines: the lines draw more nodes than have colours (6, 3); "
         "nothing drawn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt_test::destroyInstances();
        const OMobj_id cs = cell_set(c.pairs, "", c.ntangents);
        if (*c.extra) {
            ASSERT_TRUE(apply(c.extra));
        }
        reports();
        GDgeom g = record({0.1f, 0.1f, 0, 0.5f, 0.2f, 0, 0.6f, 0.7f, 0});
        g.nspace = c.nspace;
        g.nverts = 9 / c.nspace;
        void* values = nullptr;
        if (c.values) {
            values = ARRalloc(nullptr, DTYPE_FLOAT, c.values, nullptr);
            g.data = {values, nullptr, GD_OWNER_NONE};
            g.data_type = DTYPE_FLOAT;
            g.data_size = 4;
        }
        // Values are looked at only where a datamap colours them: any object stands for one
        // here, since the set is refused before a colour is looked up.
        t.state.cmap = c.values ? cs : OMnull_obj;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Illuminated_Polylines_Render(nullptr, cs, &g, &t.state);
        t.state.cmap = OMnull_obj;
        EXPECT_EQ(reports(), std::vector<std::string>{c.report});
        EXPECT_EQ(t.lit_count(), 0);
        if (values) ARRfree(values);
    }
}

// Lines that carry values but have no datamap draw in the object's own colour, without a word.
TEST_F(IlineDraw, ValuesWithoutADatamapDrawInTheObjectsColour) {
    KT_REQUIRE_GL();
    GlTestState t(40, 40);
    ASSERT_TRUE(t.ok());
    t.view.renderer = 1;
    t.state.lights[0].on = 1;
    pixel_projection(t);
    const OMobj_id cs = cell_set({0, 2}, "", 3);
    reports();
    GDgeom g = record({2, 20.5f, 0, 20, 20.5f, 0, 38, 20.5f, 0});
    void* values = ARRalloc(nullptr, DTYPE_FLOAT, 3, nullptr);
    g.data = {values, nullptr, GD_OWNER_NONE};
    g.data_type = DTYPE_FLOAT;
    g.data_size = 4;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Illuminated_Polylines_Render(nullptr, cs, &g, &t.state);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    EXPECT_GT(t.lit_count(), 20);
    ARRfree(values);
}

// Off OpenGL, or with illumination off, the set is drawn by the plain polyline drawer: the
// same records as that drawer makes.
class IlineFallback : public cv_cells::CellsTest {
  protected:
    bool load_definitions() override {
        return kt_test::loadObjectDefinitions({"Keltrova.v", "gd.v", "gd_palette.v", "templ.v",
                                               "templ_scene.v", "templ_scene_recorder.v",
                                               "templ_iline.v"});
    }
};

TEST_F(IlineFallback, PlainPolylinesOffOpenGlOrWithIlluminationOff) {
    struct Case {
        const char* what;
        int renderer;
        int illumination;
    } cases[] = {
        {"recording renderer", GD_RENDERER_REC, 1},
        {"OpenGL with illumination off", 1, 0},
    };
    // A field's polyline set with the parameter group of the illuminated lines.
    const OMobj_id set = poly_set("Polyline", {0, 1, 2, 4});
    ASSERT_TRUE(apply("f.cell_set[0] { Keltrova.Iline_params param; };"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(OMis_null_obj(kt::om::Params(set).find("param")));
        ASSERT_TRUE(apply(std::string("f.cell_set[") + "0].param.illuminationOn = " +
                          std::to_string(c.illumination) + ";"));
        cv_cells::Source s;
        s.xyz = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 1, 0, 4, 1, 0};
        GDgeom* src = source(s);
        GDdraw_polyline_cells(object_, set, src, state_);
        const std::vector<cv_cells::Call> plain = cv_cells::calls();
        cv_cells::calls().clear();
        view_->renderer = c.renderer;
        Illuminated_Polylines_Render(object_, set, src, state_);
        view_->renderer = GD_RENDERER_REC;
        EXPECT_EQ(reports(), std::vector<std::string>{});
        ASSERT_EQ(ops(), (std::vector<std::string>{"prim_3d_polyline"}));
        ASSERT_EQ(plain.size(), 1u);
        ASSERT_EQ(cv_cells::calls()[0].recs.size(), plain[0].recs.size());
        for (size_t i = 0; i < plain[0].recs.size(); ++i)
            EXPECT_EQ(cv_cells::calls()[0].recs[i].verts, plain[0].recs[i].verts) << i;
        cv_cells::calls().clear();
    }
}

}  // namespace
