// The modules that walk a subtree of graphics objects (attributes, extent, key transforms) and
// the object selector, on a small scene of the object definitions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "src/dv/scene_tree.h"
#include "tests/dv/scene_tree_test_util.h"

namespace {

using scene_tree_test::SceneTreeTest;

// top ─┬─ group (invisible) ─┬─ Iso       (3-D field, props white, modes summing to 6)
//      │                     └─ iso       (props white, modes not summing to 6)
//      ├─ Isosurface         (2-D field)
//      └─ Volume Bounds      (props white, no field)
class TreeWalk : public SceneTreeTest {
  protected:
    void SetUp() override {
        SceneTreeTest::SetUp();
        ASSERT_TRUE(apply(
            "Field_Unif box { ndim = 3; dims = {2, 2, 2}; nspace = 3; points = {-1, -2, -3, 4, 5, 6}; };\n"
            "Field_Unif flat { ndim = 2; dims = {2, 2}; nspace = 2; points = {-7, 1, 0, 2}; };\n"
            "GDM.DefaultProps p1 { color = {1, 1, 1}; };\n"
            "GDM.DefaultProps p2 { color = {1, 2, 0}; };\n"
            "GDM.DefaultProps p3 { color = {1, 1, 1}; };\n"
            "GDM.DefaultModes m6 { mode = {1, 1, 2, 1, 1}; };\n"
            "GDM.DefaultModes m7 { mode = {1, 1, 3, 1, 1}; };\n"
            "GDM.DefaultObject alt;\n"
            "GDM.DefaultObject Iso { name = \"Iso\"; input => <-.box; props => <-.p1; modes => <-.m6; };\n"
            "GDM.DefaultObject iso { name = \"iso\"; props => <-.p2; modes => <-.m7; };\n"
            "GDM.DefaultObject group { name = \"group\"; visible = 0; objects => {<-.Iso, <-.iso}; };\n"
            "GDM.DefaultObject Isosurface { name = \"Isosurface\"; input => <-.flat; };\n"
            "GDM.DefaultObject bounds { name = \"Volume Bounds\"; props => <-.p3; };\n"
            "GDM.DefaultObject top { name = \"top\"; altobj => <-.alt;"
            " objects => {<-.group, <-.Isosurface, <-.bounds}; };\n"));
    }
    static std::vector<float> colour(const char* props) {
        const ArrBlock<const float> c = values(props).get_array<float>("color");
        return c ? std::vector<float>(c.get(), c.get() + c.size()) : std::vector<float>{};
    }
};

TEST_F(TreeWalk, PrintColoursSwapWhiteAndBlackOnVisibleObjectsNotExcepted) {
    ASSERT_TRUE(apply("Keltrova.KTset_ecoprintobj e { &object => <-.top; };"));
    struct Case {
        const char* settings;
        std::vector<float> p1, p2, p3;
    };
    const Case cases[] = {
        // The invisible group is passed over but its objects are not; (1, 2, 0) sums to 3
        // but its modes do not sum to 6; the bounds swap whatever their modes.
        {"use_EcoPrint = 1;", {0, 0, 0}, {1, 2, 0}, {0, 0, 0}},
        {"use_EcoPrint = 0;", {1, 1, 1}, {1, 2, 0}, {1, 1, 1}},
        // Excepted by prefix: Iso (and Isosurface), not iso.
        {"except_name = \"Iso\"; use_EcoPrint = 1;", {1, 1, 1}, {1, 2, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_TRUE(apply(std::string("e { ") + c.settings + " };"));
        EXPECT_EQ(colour("p1"), c.p1);
        EXPECT_EQ(colour("p2"), c.p2);
        EXPECT_EQ(colour("p3"), c.p3);
    }
    // A mode-sum-6 object takes a colour like (1, 2, 0) for white.
    ASSERT_TRUE(apply("e { except_name = \"\"; use_EcoPrint = 0; }; m7.mode = {1, 1, 2, 1, 1};"));
    ASSERT_TRUE(apply("e.use_EcoPrint = 1;"));
    EXPECT_EQ(colour("p2"), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(KTset_ecoprintobj_update(obj("e"), 0, 0), 1);
    EXPECT_TRUE(reports().empty());
}

TEST_F(TreeWalk, PrintColoursOfTheProperties) {
    ASSERT_TRUE(apply("p2 { double chg_print_color_R = 1; double chg_print_color_G = 1;"
                      " double chg_print_color_B = 1; };\n"
                      "Keltrova.KTset_ecoprintobj e { &object => <-.top; use_EcoPrint = 1; };"));
    EXPECT_EQ(values("p2").get("chg_print_color_G", -1.0), 0.0);
    EXPECT_EQ(colour("p2"), (std::vector<float>{1, 2, 0}));  // its modes do not sum to 6
    ASSERT_TRUE(apply("e.use_EcoPrint = 0;"));
    EXPECT_EQ(values("p2").get("chg_print_color_B", -1.0), 1.0);
}

TEST_F(TreeWalk, CacheSettingsChangeOnceAndRefuseSizesBelowOne) {
    ASSERT_TRUE(apply("Keltrova.KTset_cache_size c { &object => <-.top; cache_size = 64; cached = 0; };"));
    for (const char* o : {"top", "group", "Iso", "iso", "Isosurface", "bounds"}) {
        EXPECT_EQ(values(o).get("cache_size", -1), 64) << o;
        EXPECT_EQ(values(o).get("cached", -1), 0) << o;
    }
    EXPECT_EQ(values("c").get("cache_toobig", -1), 0);
    // The same values again change nothing.
    EXPECT_EQ(KTset_cache_size_update(obj("c"), 0, 0), 0);
    ASSERT_TRUE(apply("Iso.cache_size = 8;"));
    EXPECT_EQ(KTset_cache_size_update(obj("c"), 0, 0), 1);
    for (const char* bad : {"0", "-5"}) {
        reports();
        ASSERT_TRUE(apply(std::string("c.cache_size = ") + bad + ";"));
        EXPECT_EQ(reports(), (std::vector<std::string>{
                                 "KTset_chache_size_update: cache_size must be over 0"}));
        EXPECT_EQ(values("Iso").get("cache_size", -1), 64);
    }
}

TEST_F(TreeWalk, InheritAndAlternateObjectsOverTheSubtree) {
    ASSERT_TRUE(apply("Keltrova.KTset_props i { &object => <-.top; inherit = 0; };"));
    for (const char* p : {"p1", "p2", "p3"}) EXPECT_EQ(values(p).get("inherit", -1), 0) << p;
    // Alternate objects: the top object is not changed; an object without an alternate takes
    // its parent's (the group is invisible, so it and its children keep theirs).
    ASSERT_TRUE(apply("Keltrova.KTset_altobj a { &object => <-.top; use_altobj = 1; except_name = \"Iso\"; };"));
    EXPECT_EQ(values("top").get("use_altobj", -1), 0);
    EXPECT_EQ(values("bounds").get("use_altobj", -1), 1);
    EXPECT_EQ(values("Isosurface").get("use_altobj", -1), 0);
    EXPECT_EQ(values("iso").get("use_altobj", -1), 1);
    OMobj_id alt = OMnull_obj;
    EXPECT_EQ(GDget_refer_db(obj("bounds"), "altobj", &alt), 1);
    EXPECT_EQ(alt, obj("alt"));
    EXPECT_NE(GDget_refer_db(obj("iso"), "altobj", &alt), 1);  // its parent has none
}

TEST_F(TreeWalk, ExtentOfTheSubtree) {
    ASSERT_TRUE(apply("Keltrova.KTget_extent x { &object => <-.top; trigger = 1; };"));
    const kt::om::Params x = values("x");
    auto box = [&x] {
        std::vector<double> b;
        for (const char* n : {"xmin", "xmax", "ymin", "ymax", "zmin", "zmax"}) b.push_back(x.get(n, -99.0));
        return b;
    };
    // The 2-D object's z range is 0..0, within the 3-D box.
    EXPECT_EQ(box(), (std::vector<double>{-7, 4, -2, 5, -3, 6}));
    struct Case {
        const char* change;
        std::vector<double> box;
    };
    const Case cases[] = {
        {"Isosurface.xform_mode = 3;", {-1, 4, -2, 5, -3, 6}},
        {"Isosurface.xform_mode = 0; Iso.name = \"NOOBJLIST axes\";", {-7, 0, 1, 2, 0, 0}},
        // Nothing left: the outputs are kept.
        {"Iso.name = \"Iso\"; x.except_name = \"Iso\";", {-99, -99, -99, -99, -99, -99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        for (const char* n : {"xmin", "xmax", "ymin", "ymax", "zmin", "zmax"}) x.set(n, -99.0);
        ASSERT_TRUE(apply(std::string(c.change) + " x.trigger = x.trigger + 1;"));
        EXPECT_EQ(box(), c.box);
    }
    EXPECT_EQ(KTget_extent_update(obj("x"), 0, 0), 0);
    // A referred object that is no graphics object is told.
    reports();
    ASSERT_TRUE(apply("group plain; x { &object => <-.plain; };"));
    EXPECT_EQ(KTget_extent_update(obj("x"), 0, 0), 0);
    EXPECT_EQ(reports(), (std::vector<std::string>{"KTget_extent_update: Can't find local pointer\n"}));
}

TEST_F(TreeWalk, KeyTransformsAreCollectedOncePerObject) {
    ASSERT_TRUE(apply("Keltrova.KTget_key_xform k { &object => <-.top; };\n"
                      "Isosurface.xform_mode = 3;\n"
                      "Iso.Xform.xlate = {1, 2, 3};"));
    std::vector<std::string> keys;
    auto collected = [] {
        std::vector<std::string> out;
        int n = 0;
        OMget_num_subobjs(obj("k.keys"), &n);
        for (int i = 0; i < n; ++i) {
            OMobj_id sub = OMnull_obj;
            OMget_array_subobj(obj("k.keys"), i, &sub, 0);
            out.push_back(OMret_obj_name(sub));
        }
        return out;
    };
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(apply("k.trigger = " + std::to_string(run + 1) + ";"));
        // The top object is left out, so is the one not placed by its own transform; names that
        // are no object names are made so.
        EXPECT_EQ(collected(), (std::vector<std::string>{"group", "Iso", "iso", "Volume_Bounds"}));
    }
    const ArrBlock<const float> xlate = values("k.keys.Iso.xform").get_array<float>("xlate");
    ASSERT_TRUE(xlate);
    EXPECT_EQ(xlate.get()[2], 3.0f);
    char path[1024] = "";
    OMret_obj_path(obj("Iso.Xform"), path, sizeof path);
    EXPECT_EQ(values("k.keys.Iso").get_string("path").value_or(""), path);
    // Only transforms changed since the last run.
    ASSERT_TRUE(apply("k.keyframe = 1; iso.Xform.xlate = {4, 5, 6};"));
    ASSERT_TRUE(apply("k.trigger = 9;"));
    EXPECT_EQ(collected(), (std::vector<std::string>{"iso"}));
    ASSERT_TRUE(apply("k.trigger = 10;"));
    EXPECT_TRUE(collected().empty());
}

// ---- object selector ----

class Selector : public SceneTreeTest {
  protected:
    void SetUp() override {
        SceneTreeTest::SetUp();
        ASSERT_TRUE(apply("GDM.DefaultObject leaf { name = \"Slice_2\"; };\n"
                          "GDM.DefaultObject mid { name = \"mid\"; objects => {<-.leaf}; };\n"
                          "GDM.DefaultObject top { name = \"top\"; objects => {<-.mid}; };\n"
                          "GDM.DefaultObject slice { name = \"Slice\"; };\n"
                          "GDM.DefaultObject other { name = \"other\"; };\n"
                          "GDM.DefaultCamera camera { objects => {<-.top, <-.slice}; };\n"
                          "GDM.DefaultCamera camera2 { objects => {<-.other}; };\n"
                          "GDM.DefaultHandle handle { width = 100; height = 100; };\n"
                          "DefaultView view { handle => <-.handle; renderer = 6;"
                          " cameras => {<-.camera, <-.camera2}; picked_camera => <-.camera; };\n"
                          "Keltrova.KTGDobj_sel sel { view => <-.view; };"));
    }
    static std::vector<std::string> lines() {
        const kt::om::Params p = values("sel");
        std::vector<std::string> out;
        const int n = p.get("sdims", 0);
        for (int i = 0; i < n; ++i) out.push_back(p.get_string("strings", i).value_or("?"));
        return out;
    }
    static OMobj_id current() {
        OMobj_id o = OMnull_obj;
        GDget_refer_db(obj("sel"), "cur_obj", &o);
        return o;
    }
};

TEST_F(Selector, ListsWithThePrefixLeftOut) {
    struct Case {
        const char* settings;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"except_name = \"\";", {"top", "   mid", "      Slice_2", "Slice", "other"}},
        {"except_name = \"Slice\";", {"top", "   mid", "other"}},
        {"except_name = \"slice\";", {"top", "   mid", "      Slice_2", "Slice", "other"}},
        {"except_name = \"\"; all_cameras = 0;", {"top", "   mid", "      Slice_2", "Slice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_TRUE(apply(std::string("sel { ") + c.settings + " };"));
        EXPECT_EQ(lines(), c.lines);
    }
}

TEST_F(Selector, CurrentObjectFollowsPicksAndChosenTexts) {
    // Nothing picked: the first object of the list becomes current at the next update.
    ASSERT_EQ(KTGDobj_sel_update(obj("sel"), 0, 0), 1);
    EXPECT_EQ(current(), obj("top"));
    EXPECT_EQ(values("sel").get_string("curobj_name").value_or(""), "top");
    // A pick makes the picked object current, shown with its indentation.
    ASSERT_TRUE(apply("view { picked_obj => <-.leaf; };"));
    EXPECT_EQ(current(), obj("leaf"));
    EXPECT_EQ(values("sel").get_string("curobj_name").value_or(""), "      Slice_2");
    // A text from the list, indented or not, chooses its object.
    for (const char* text : {"   mid", "Slice", "other"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(apply(std::string("sel.curobj_name = \"") + text + "\";"));
        EXPECT_EQ(current(), obj(text[0] == ' ' ? "mid" : text[0] == 'S' ? "slice" : "other"));
    }
    // A text that names nothing is told, and the current object stays.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(apply("sel.curobj_name = \"nothing\";"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Can't find obj_id"), std::string::npos);
    EXPECT_EQ(current(), obj("other"));
    // Renamed so that the text no longer matches: the first object becomes current.
    ASSERT_TRUE(apply("sel.curobj_name = \"other\"; other.name = \"renamed\";"));
    ASSERT_EQ(KTGDobj_sel_update(obj("sel"), 0, 0), 1);
    EXPECT_EQ(current(), obj("top"));
}

}  // namespace
