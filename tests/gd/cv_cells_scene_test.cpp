// Cell sets in a whole scene: every object definition loaded and every conversion function
// registered as the program does; a field with a cell set of every kind that has a method of
// this area, its cell data as the field keeps it, drawn by the view's redraw through the mesh's
// render method and each set's own; second-order sets picked through the view's pick control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fld/fld.h"
#include "src/dmap/dmap.h"
#include "src/gd/convert/gd_convert.h"
#include "src/render/rec/gd_recorder.h"
#include "tests/gd/cv_polyh_test_util.h"
#include "tests/gd/view_test_util.h"
#include "tests/support/v_defs.h"

namespace {

using cv_polyh_test::cell_field;
using cv_polyh_test::cell_set_of;
using cv_polyh_test::CellComp;
using cv_polyh_test::NodeComp;

class CellsScene : public view_test::ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        ASSERT_EQ(GDconvert_register_funcs(), 1);
        ASSERT_EQ(KTdmap_register(), 1);
        ASSERT_TRUE(apply("DMAP.DefaultDatamap dm;\n"));
        EXPECT_EQ(reports(), std::vector<std::string>{});
    }
    // Every file of v/ in name order, as the start-up loads the definition folder.
    bool load_definitions() override { return kt_test::loadEveryObjectDefinition(); }
    // The view v showing object a (coloured through datamap dm) on the field, with a pick
    // control; extra values of a.
    GDview* scene(const char* field, const std::string& object = "") {
        EXPECT_TRUE(apply(std::string("GDM.DefaultObject a { input => <-.") + field +
                          "; dmap => <-.dm; " + object + " };\n" +
                          "GDM.DefaultCamera cam { objects => {<-.a}; };\n"
                          "GDM.DefaultPickCtrl pc;\n"));
        EXPECT_TRUE(view("v", GD_RENDERER_REC, "cameras => {<-.cam}; pick_ctrl => <-.pc;"));
        return record("v");
    }
    // A pick at the pixel (rows from the top) → the picks of object a.
    std::vector<GDpick_data> pick(int x, int y) {
        EXPECT_TRUE(apply("pc { x = " + std::to_string(x) + "; y = " + std::to_string(y) + "; };"));
        EXPECT_EQ(GDview_pick(obj("v"), 0, 0), 1);
        auto* o = GDlocal<GDobject>(obj("a"));
        if (!o || !o->pick_info) return {};
        return std::vector<GDpick_data>(o->pick_info->picks,
                                        o->pick_info->picks + o->pick_info->npicked);
    }
    // The primitive operations of the log, counted by name.
    static std::map<std::string, int> primitives(const std::string& log) {
        std::map<std::string, int> n;
        std::istringstream in(log);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("prim_", 0) == 0) ++n[l.substr(0, l.find(' '))];
        return n;
    }
};

// One set of every kind over 20 nodes, with values at the nodes and cell values as the field
// keeps them (one per cell; one per poly of a strip or polyline set): every set is drawn and
// nothing is reported.
TEST_F(CellsScene, EveryKindOfSetIsDrawnByItsOwnMethod) {
    std::vector<float> xyz;
    for (int i = 0; i < 20; ++i)
        xyz.insert(xyz.end(), {static_cast<float>(i % 5) - 2, static_cast<float>(i / 5) - 2, 0});
    const auto value = [](int64_t cell) { return static_cast<float>(cell + 1); };
    const OMobj_id f = cell_field(
        "f", 3, xyz,
        {{"Point", {0, 4, 19}, {CellComp("c", std::nullopt, value)}},
         {"Line", {0, 1, 1, 2}, {CellComp("c", std::nullopt, value)}},
         {"Polyline", {0, 4, 5, 9}, {CellComp("c", std::nullopt, value)}},
         {"Polytri", {0, 4, 5, 9}, {CellComp("c", std::nullopt, value)}},
         {"Tri", {0, 1, 5, 5, 1, 6}, {CellComp("c", std::nullopt, value)}},
         {"Quad", {1, 2, 7, 6}, {CellComp("c", std::nullopt, value)}},
         {"Line2", {10, 12, 11}, {CellComp("c", std::nullopt, value)}},
         {"Tri2", {10, 12, 0, 11, 6, 5}, {CellComp("c", std::nullopt, value)}},
         {"Quad2", {10, 12, 17, 15, 11, 13, 16, 14}, {CellComp("c", std::nullopt, value)}}},
        {NodeComp{"v", 1, std::nullopt, [](int64_t n, int) { return static_cast<float>(n); }}});
    ASSERT_FALSE(OMis_null_obj(f));
    // Not cached: the redraw converts the field again.
    GDview* v = scene("f", "surf_conv = 1; cached = 0;");
    ASSERT_NE(v, nullptr);
    GDrec_clear(v);
    ASSERT_TRUE(apply("v.refresh = 1;"));
    const std::string log = GDrec_log(v);
    const std::map<std::string, int> n = primitives(log);
    // The strip set, the strips of the triangles and the quad, and those of the pieces of the
    // second-order surfaces; the points of the point set. Lines are left to the surfaces, whose
    // edges the modes do not ask for.
    EXPECT_EQ(n, (std::map<std::string, int>{{"prim_3d_points", 1}, {"prim_3d_polytri", 5}}))
        << log;
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A second-order triangle drawn in the view and picked inside its middle piece: the pick names
// the triangle and the middle node nearest the pick.
TEST_F(CellsScene, ASecondOrderTriangleIsPickedThroughTheView) {
    // Corners (-4,-4), (4,-4), (-4,4); middle nodes (0,-5), (1,1), (-5,0), all within the
    // camera's window of -5..5 when it fits the field.
    const OMobj_id f =
        cell_field("f", 3, {-4, -4, 0, 4, -4, 0, -4, 4, 0, 0, -5, 0, 1, 1, 0, -5, 0, 0},
                   {{"Tri2", {0, 1, 2, 3, 4, 5}}});
    GDview* v = scene("f");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // (0.5, 0): inside the middle piece (3, 4, 5), nearest node 4; device (0.1, 0), pixel
    // (281.6, 256).
    const std::vector<GDpick_data> picks = pick(282, 256);
    ASSERT_EQ(picks.size(), 1u) << GDrec_log(v);
    EXPECT_TRUE(picks[0].cell_set == cell_set_of(f, 0));
    EXPECT_EQ(picks[0].cell_index, 0);
    EXPECT_EQ(picks[0].conn_index, 4);
    EXPECT_EQ(picks[0].vert_index, 4);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace
