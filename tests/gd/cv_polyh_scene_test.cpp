// Unstructured fields in a whole scene: every object definition loaded and every conversion
// function registered as the program does, a field of cells drawn by the view's redraw through
// its mesh's render method and the cell sets' own, and picked through the view's pick control
// with the view's own hit tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fld/fld.h"
#include "src/gd/convert/gd_convert.h"
#include "src/render/rec/gd_recorder.h"
#include "tests/gd/cv_polyh_test_util.h"
#include "tests/gd/view_test_util.h"
#include "tests/support/v_defs.h"

namespace {

using namespace cv_polyh_test;

class CvPolyhScene : public view_test::ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        ASSERT_EQ(GDconvert_register_funcs(), 1);
        EXPECT_EQ(reports(), std::vector<std::string>{});
    }
    // Every file of v/ in name order, as the start-up loads the definition folder.
    bool load_definitions() override { return kt_test::loadEveryObjectDefinition(); }
    // The view v showing object a on the field, with a pick control.
    GDview* scene(const char* field) {
        EXPECT_TRUE(apply(std::string("GDM.DefaultObject a { input => <-.") + field + "; };\n" +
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
    static int primitives(const std::string& log) {
        int n = 0;
        std::istringstream in(log);
        for (std::string l; std::getline(in, l);) n += l.rfind("prim_3d_", 0) == 0;
        return n;
    }
};

// Two triangles of a square from -4 to 4 (the camera's window spans -5 to 5): drawn by the
// triangles' render method, and a pick inside the first names it and its nearest node.
TEST_F(CvPolyhScene, TrianglesAreDrawnAndPickedThroughTheView) {
    const OMobj_id f = cell_field("f", 3, {-4, -4, 0, 4, -4, 0, 4, 4, 0, -4, 4, 0},
                                  {{"Tri", {0, 1, 2, 0, 2, 3}}});
    GDview* v = scene("f");
    ASSERT_NE(v, nullptr);
    EXPECT_GT(primitives(GDrec_log(v)), 0) << GDrec_log(v);
    EXPECT_EQ(reports(), std::vector<std::string>{});

    // (2, -1): device (0.4, -0.2), pixel (358.4, 307.2); nearest node (4, -4).
    const std::vector<GDpick_data> picks = pick(358, 307);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_TRUE(picks[0].cell_set == cell_set_of(f, 0));
    EXPECT_TRUE(picks[0].field == f);
    EXPECT_EQ(picks[0].cell_index, 0);
    EXPECT_EQ(picks[0].vert_index, 1);
    EXPECT_EQ(picks[0].conn_index, 1);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A tetrahedron is drawn through its faces and a pick on one names the tetrahedron.
TEST_F(CvPolyhScene, TetrahedronIsDrawnAndPickedThroughItsFaces) {
    // The catalogue's corners: the last at the origin, the others on the axes, four units out.
    const OMobj_id f = cell_field("f", 3, {4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0},
                                  {{"Tet", {0, 1, 2, 3}}});
    GDview* v = scene("f");
    ASSERT_NE(v, nullptr);
    EXPECT_GT(primitives(GDrec_log(v)), 0) << GDrec_log(v);
    EXPECT_EQ(nsets_of(OMfind_subobj(obj("a"), OMstr_to_name("cell_set_2d"), 0)), 1);
    // The faces written below the object during the redraw wake nothing: no report at all.
    EXPECT_EQ(reports(), std::vector<std::string>{});

    // (1, 1, z): inside the faces seen along the view direction.
    const std::vector<GDpick_data> picks = pick(282, 230);
    ASSERT_FALSE(picks.empty());
    for (const GDpick_data& e : picks) {
        EXPECT_TRUE(e.cell_set == cell_set_of(f, 0));
        EXPECT_EQ(e.cell_index, 0);
        EXPECT_EQ(e.conn_index, e.vert_index);  // the cell lists the nodes in order
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace
