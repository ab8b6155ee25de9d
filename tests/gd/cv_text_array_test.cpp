// Text arrays on the recording renderer: one raster text or stroke text record per node, the
// strings of "text_values" repeating over the nodes, node colours from the field's colour data
// or its values, the bounds of the field, and fields whose arrays do not cover their nodes.
#include <sstream>
#include <string>
#include <vector>

#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_text.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/gd/view_test_util.h"

namespace {

using view_test::ViewTest;

class CvTextArray : public ViewTest {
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

    // LabelField f (the body given) shown by object a in camera cam of view v.
    static bool array_scene(const std::string& field, const std::string& object = "") {
        return apply(
            "GDM.DefaultHandle h;\nDefaultView v { handle => <-.h; renderer = 6; };\n"
            "LabelField f { " +
            field + " };\nGDM.DefaultObject a { input => <-.f; " + object +
            " };\nGDM.DefaultCamera cam { objects => {<-.a}; };\nv.cameras => {<-.cam};\n");
    }
    // The records in the object's cache, in drawing order.
    static std::vector<const GDgeom*> array_records() {
        std::vector<const GDgeom*> out;
        auto* o = GDlocal<GDobject>(obj("a"));
        if (!o || !o->cache[GD_RENDERER_REC]) return out;
        for (const GDcache_entry* e = o->cache[GD_RENDERER_REC]->head; e; e = e->next)
            out.push_back(e->geom);
        return out;
    }
    static std::vector<std::string> array_prims() {
        std::vector<std::string> out;
        std::istringstream in(GDrec_log(record("v")));
        for (std::string l; std::getline(in, l);)
            if (l.rfind("prim_", 0) == 0) out.push_back(l.substr(0, l.find(" records")));
        return out;
    }
};

// Seven nodes on the x axis, at x = 0..6.
const char kSevenNodes[] =
    "nnodes = 7; nspace = 3; coordinates { values = {0,0,0, 1,0,0, 2,0,0, 3,0,0, 4,0,0, 5,0,0,"
    " 6,0,0}; };";

// ---- raster text arrays ----

// Three strings on seven nodes label them 0, 1, 2, 0, 1, 2, 0; each at its node.
TEST_F(CvTextArray, TheStringsRepeatOverTheNodes) {
    ASSERT_TRUE(array_scene(std::string(kSevenNodes) + "text_values = {\"a\", \"b\", \"c\"};"));
    EXPECT_EQ(array_prims(), std::vector<std::string>(7, "prim_3d_text kind 6"));
    const std::vector<const GDgeom*> records = array_records();
    ASSERT_EQ(records.size(), 7u);
    const char* want[] = {"a", "b", "c", "a", "b", "c", "a"};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_STREQ(static_cast<const char*>(records[i]->data.data), want[i]) << i;
        EXPECT_EQ(static_cast<const float*>(records[i]->verts.data)[0], static_cast<float>(i));
        EXPECT_EQ(records[i]->colors.data, nullptr) << i;
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Two-dimensional nodes get z = 0; the attribute bits of the field go into every record.
TEST_F(CvTextArray, TwoDimensionalNodesAndTheFieldsAttributes) {
    ASSERT_TRUE(array_scene(
        "nnodes = 2; nspace = 2; coordinates { values = {1,2, 3,4}; }; text_values = {\"x\"};"
        "align_horiz = 2; background = 1; do_offset = 1; offset = {0.5, 0, 0};"));
    const std::vector<const GDgeom*> records = array_records();
    ASSERT_EQ(records.size(), 2u);
    const auto* v = static_cast<const float*>(records[1]->verts.data);
    EXPECT_EQ(v[0], 3.0f);
    EXPECT_EQ(v[1], 4.0f);
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_EQ(records[1]->nspace, 3);
    EXPECT_EQ(records[1]->text_align_horiz, 2);
    EXPECT_EQ(records[1]->text_flags, 0x10 | 0x20);
    EXPECT_EQ(records[1]->text_offset[0], 0.5f);
}

// Node colours: the field's colour data when "color" is set; its values through the datamap
// otherwise (none without a datamap: the texts keep the colour of their properties); none
// without "color".
TEST_F(CvTextArray, NodeColoursComeWithTheColorAttribute) {
    struct Case {
        const char* data;
        int color;
        std::vector<std::string> reports;
        bool colored;
        float second[3];
    } cases[] = {
        {"nnode_data = 1; node_data[0] { veclen = 3; id = 667; values = {1,0,0, 0,0.5,1}; };",
         1,
         {},
         true,
         {0, 0.5f, 1}},
        {"nnode_data = 1; node_data[0] { veclen = 3; id = 667; values = {1,0,0, 0,0.5,1}; };",
         0,
         {},
         false,
         {0, 0, 0}},
        {"nnode_data = 1; node_data[0] { veclen = 1; values = {1, 2}; };", 1, {}, false, {0, 0, 0}},
        {"nnode_data = 1; node_data[0] { veclen = 1; values = {1, 2}; };", 0, {}, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(array_scene(std::string("nnodes = 2; nspace = 3; coordinates { values = "
                                            "{0,0,0, 1,1,1}; }; text_values = {\"t\"}; color = ") +
                                std::to_string(c.color) + "; " + c.data))
            << c.data;
        const std::vector<const GDgeom*> records = array_records();
        ASSERT_EQ(records.size(), 2u) << c.data;
        EXPECT_EQ(reports(), c.reports) << c.data;
        const auto* rgb = static_cast<const float*>(records[1]->colors.data);
        ASSERT_EQ(rgb != nullptr, c.colored) << c.data;
        if (rgb) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(rgb[k], c.second[k]) << c.data << " " << k;
        }
        kt_test::destroyInstances();
    }
}

// With bounds mode 2 the field's box is drawn first, for this redraw only.
TEST_F(CvTextArray, BoundsModeTwoDrawsTheFieldsBox) {
    ASSERT_TRUE(apply("GDM.DefaultModes m { mode = {0,0,0,0,2}; };"));
    ASSERT_TRUE(array_scene(std::string(kSevenNodes) + "text_values = {\"a\"};", "modes => <-.m;"));
    const std::vector<std::string> prims = array_prims();
    ASSERT_EQ(prims.size(), 8u);
    EXPECT_EQ(prims[0], "prim_3d_lines kind 2");
    EXPECT_EQ(array_records().size(), 7u);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Fields that give nothing to label draw nothing.
TEST_F(CvTextArray, FieldsWithoutLabelsDrawNothing) {
    for (const char* field : {
             "nnodes = 0; text_values = {\"a\"};",
             "nnodes = 2; nspace = 3; coordinates { values = {0,0,0, 1,1,1}; };",
             "nnodes = 2; nspace = 4; text_values = {\"a\"};",
         }) {
        ASSERT_TRUE(array_scene(field)) << field;
        EXPECT_EQ(array_prims(), std::vector<std::string>{}) << field;
        EXPECT_EQ(reports(), std::vector<std::string>{}) << field;
        kt_test::destroyInstances();
    }
}

// A field of its own making may hold fewer coordinates or colours than it has nodes: it is
// reported and drawn not at all, and nothing is read beyond its arrays.
TEST_F(CvTextArray, ArraysShorterThanTheNodesAreReportedAndNothingIsDrawn) {
    ASSERT_EQ(
        OMparse_buffer(OMtempl_obj,
                       "group cv_text_colors { int veclen = 3; int id = 667; float values[]; };"
                       "group cv_text_labels { long nnodes = 3; int nspace = 3;"
                       " group coordinates { float values[]; }; int nnode_data = 0;"
                       " cv_text_colors node_data[nnode_data]; string text_values[] = {\"a\"};"
                       " int color = 1; int stroke = 0; group StrokeTextAttribs { int style = 0; };"
                       " string render_methods[2] = {\"GDdraw_text_array\", "
                       "\"GDdraw_stroke_text_array\"};"
                       " func render => render_methods[stroke]; };",
                       0),
        1);
    struct Case {
        const char* field;
        const char* report;
    } cases[] = {
        {"coordinates { values = {0,0,0, 1,1,1}; };", ": coordinates for 2 of its 3 nodes"},
        {"coordinates { values = {0,0,0, 1,1,1}; }; stroke = 1;",
         ": coordinates for 2 of its 3 nodes"},
        {"coordinates { values = {0,0,0, 1,1,1, 2,2,2}; }; nnode_data = 1;"
         "node_data[0] { values = {1,0,0, 0,1,0}; };",
         ": node colors for 2 of its 3 nodes"},
        {"coordinates { values = {0,0,0, 1,1,1, 2,2,2}; }; nnode_data = 1;"
         "node_data[0] { values = {1,0,0, 0,1,0}; }; stroke = 1;",
         ": node colors for 2 of its 3 nodes"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            apply("GDM.DefaultHandle h;\nDefaultView v { handle => <-.h; renderer = 6; };\n"
                  "cv_text_labels f { " +
                  std::string(c.field) +
                  " };\nGDM.DefaultObject a { input => <-.f; name = \"labels\"; };\n"
                  "GDM.DefaultCamera cam { objects => {<-.a}; };\nv.cameras => {<-.cam};\n"))
            << c.field;
        EXPECT_EQ(array_prims(), std::vector<std::string>{}) << c.field;
        const std::string routine = std::string(c.field).find("stroke") != std::string::npos
                                        ? "GDdraw_stroke_text_array"
                                        : "GDdraw_text_array";
        EXPECT_EQ(reports(), std::vector<std::string>{routine + ": labels" + c.report}) << c.field;
        kt_test::destroyInstances();
    }
}

// ---- stroke text arrays ----

// One line record per node, each laid out at its node; "color" gives every vertex its node's
// colour.
TEST_F(CvTextArray, StrokeArraysDrawALineRecordPerNode) {
    ASSERT_TRUE(array_scene(
        "nnodes = 3; nspace = 3; coordinates { values = {0,0,0, 10,0,0, 20,0,0}; };"
        "text_values = {\"A\", \"AA\"}; stroke = 1; color = 1;"
        "nnode_data = 1; node_data[0] { veclen = 3; id = 667; values = {1,0,0, 0,1,0, 0,0,1}; };"));
    EXPECT_EQ(array_prims(), std::vector<std::string>(3, "prim_3d_lines kind 2"));
    const std::vector<const GDgeom*> records = array_records();
    ASSERT_EQ(records.size(), 3u);
    const int64_t verts[] = {6, 12, 6};  // "A", "AA", "A"
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(records[i]->nverts, verts[i]) << i;
        const auto* v = static_cast<const float*>(records[i]->verts.data);
        // 'A' begins 9 glyph units right of its node.
        EXPECT_NEAR(v[0], 10.0f * i + 9 * 0.02666f, 1e-5) << i;
        const auto* rgb = static_cast<const float*>(records[i]->colors.data);
        ASSERT_NE(rgb, nullptr) << i;
        EXPECT_EQ(records[i]->colors.owner, GD_OWNER_ARRAY) << i;
        for (int64_t k = 0; k < records[i]->nverts; ++k) EXPECT_EQ(rgb[3 * k + i], 1.0f) << i;
    }
    // The field's coordinate extent is the object's.
    auto* o = GDlocal<GDobject>(obj("a"));
    EXPECT_EQ(o->extents_valid, 1);
    EXPECT_EQ(o->ext_max[0], 20.0f);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Under the Japanese language a multi-byte label is left out (said once); the others are drawn.
TEST_F(CvTextArray, StrokeArraysLeaveOutMultiByteLabelsUnderTheJapaneseLanguage) {
    env_.set("XP_LANG", "ja_JP.UTF-8");
    ASSERT_TRUE(
        array_scene("nnodes = 3; nspace = 3; coordinates { values = {0,0,0, 1,0,0, 2,0,0}; };"
                    "text_values = {\"A\", \"\xE6\x97\xA5\", \"\xE6\x97\xA5\"}; stroke = 1;"));
    EXPECT_EQ(array_prims(), std::vector<std::string>{"prim_3d_lines kind 2"});
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "GDdraw_stroke_text_array: No stroke fonts for multi-byte charsets"});
}

}  // namespace
