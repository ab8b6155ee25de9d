// Picks of stroke text through a view on the recording renderer: the text box (each node's box
// in an array) is hit where it lies on the screen, the picks name the text's input and, in an
// array, the node whose box was hit.
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_text.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_services.h"
#include "tests/gd/view_test_util.h"

namespace {

using view_test::ViewTest;

class CvTextStrokePick : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        ASSERT_EQ(GDconv_register_text(), 1);
        ASSERT_EQ(GDconv_register_prims(), 1);
    }
    // Input "in" (the type and body given) shown by object a in camera cam of view v, with a
    // pick control.
    static bool pick_scene(const std::string& type, const std::string& body) {
        return apply(
            "GDM.DefaultHandle h;\nDefaultView v { handle => <-.h; renderer = 6; };\n"
            "GDM.DefaultPickCtrl pc;\n" +
            type + " in { stroke = 1; " + body +
            " };\nGDM.DefaultObject a { input => <-.in; };\n"
            "GDM.DefaultCamera cam { objects => {<-.a}; };\n"
            "v { pick_ctrl => <-.pc; cameras => {<-.cam}; };\n");
    }
    static GDobject* pick_object() { return GDlocal<GDobject>(obj("a")); }
    // The pixel (rows from the top) where a point of the input lands.
    static void pixel_of(const float p[3], int* x, int* y) {
        float m[16];
        GDmap_get_matrix(record("v"), GDlocal<GDcamera>(obj("cam")), pick_object(), m, 1);
        float q[3];
        MATxform_verts3(1, p, reinterpret_cast<const float(*)[4]>(m), q);
        *x = static_cast<int>((q[0] + 1.0f) / 2.0f * 512.0f);
        *y = static_cast<int>((1.0f - q[1]) / 2.0f * 512.0f);
    }
    static const GDpick_info* pick_at(const float p[3]) {
        int x = 0, y = 0;
        pixel_of(p, &x, &y);
        if (!apply("pc { x = " + std::to_string(x) + "; y = " + std::to_string(y) + "; };") ||
            GDview_pick(obj("v"), 0, 0) != 1)
            return nullptr;
        return pick_object()->pick_info;
    }
};

// "AB" at the origin, height 1: its box is 39 glyph units (1.04) wide and a line (0.7998) high.
TEST_F(CvTextStrokePick, TheTextBoxIsHitWhereItLies) {
    ASSERT_TRUE(pick_scene("Text", "str = \"AB\"; position = {0,0,0};"));
    struct Case {
        float at[3];
        bool hit;
    } cases[] = {
        {{0.5f, 0.4f, 0}, true},  {{0.05f, 0.05f, 0}, true}, {{1.0f, 0.75f, 0}, true},
        {{1.2f, 0.4f, 0}, false}, {{0.5f, 0.9f, 0}, false},  {{-0.2f, 0.4f, 0}, false},
    };
    for (const Case& c : cases) {
        const GDpick_info* info = pick_at(c.at);
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->npicked, c.hit ? 1 : 0) << c.at[0] << "," << c.at[1];
        if (!c.hit) continue;
        EXPECT_EQ(info->picks[0].field, obj("in"));
        EXPECT_TRUE(OMis_null_obj(info->picks[0].cell_set));
        EXPECT_NEAR(info->picks[0].point[0], c.at[0], 0.03);  // a pixel is 0.02
        EXPECT_NEAR(info->picks[0].point[1], c.at[1], 0.03);
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A two-dimensional text under a 3D camera is picked with three coordinates per corner, as the
// camera needs them.
TEST_F(CvTextStrokePick, ATwoDimensionalTextIsPickedUnderAThreeDimensionalCamera) {
    ASSERT_TRUE(pick_scene("Text", "str = \"AB\"; nspace = 2; position = {0,0};"));
    const float inside[3] = {0.5f, 0.4f, 0};
    const GDpick_info* info = pick_at(inside);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->npicked, 1);
    EXPECT_NEAR(info->picks[0].point[0], 0.5f, 0.03);
    const float outside[3] = {1.2f, 0.4f, 0};
    info = pick_at(outside);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->npicked, 0);
}

// A text laid out in the x-z plane, turned to face the camera, is hit through its box in that
// plane (below its position: up is -z there).
TEST_F(CvTextStrokePick, ABoxInTheXzPlaneIsPickedInThatPlane) {
    ASSERT_TRUE(
        pick_scene("Text", "str = \"AB\"; position = {0,0,0}; StrokeTextAttribs { plane = 1; };"));
    ASSERT_TRUE(apply("a.Xform.mat = {1,0,0,0, 0,0,-1,0, 0,1,0,0, 0,0,0,1};"));
    const float inside[3] = {0.5f, 0.0f, -0.4f};
    const GDpick_info* info = pick_at(inside);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->npicked, 1);
    const float beside[3] = {0.5f, 0.0f, 0.4f};
    info = pick_at(beside);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->npicked, 0);
}

// Four labels in a row, each box 0.48 wide: a pick inside the fourth box names node 3; two boxes on
// one spot give a pick each, each naming its own node.
TEST_F(CvTextStrokePick, ArrayPicksNameTheNodeWhoseBoxWasHit) {
    ASSERT_TRUE(pick_scene("LabelField",
                           "nnodes = 4; nspace = 3;"
                           "coordinates { values = {0,0,0, 1,0,0, 2,0,0, 3,0,0}; };"
                           "text_values = {\"A\"};"));
    const float fourth[3] = {3.2f, 0.4f, 0};
    const GDpick_info* info = pick_at(fourth);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->npicked, 1);
    EXPECT_EQ(info->picks[0].vert_index, 3);
    EXPECT_EQ(info->picks[0].field, obj("in"));

    ASSERT_TRUE(apply("in.coordinates.values = {0,0,0, 1,0,0, 1,0,0, 3,0,0};"));
    const float shared[3] = {1.2f, 0.4f, 0};
    info = pick_at(shared);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->npicked, 2);
    EXPECT_EQ(info->picks[0].vert_index, 1);
    EXPECT_EQ(info->picks[1].vert_index, 2);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace
