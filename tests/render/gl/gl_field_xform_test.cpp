// A field's own transform places what a graphics object draws of it, on both renderers: a
// translated square is drawn off the centre, a square turned into the plane x = 0 stands across
// the view, and an object that follows its field's transform by hand is not moved twice. The
// object's extent and its picks follow the field's transform as well; its children do not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gl/gl_context.h"
#include "src/render/gl/gl_internal.h"
#include "tests/render/sw/sw_scene_util.h"

namespace gl_field_xform_test {

using sw_scene::Image;
using sw_scene::Rgb;

constexpr int kW = 120;
constexpr int kH = 90;
const Rgb kBack{0, 0, 0};

// Where the red object lies in a picture: the bounding box of its pixels.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0; }
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

Box red_box(const Image& im) {
    Box b;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const Rgb c = im.rgb(x, y);
            if (c[0] > 100 && c[1] < 60 && c[2] < 60) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
        }
    return b;
}

// A unit square of a 2D uniform field (nspace 2) about the origin, with the transform given.
std::string square(const std::string& xform) {
    return "Field_Unif sq { ndim = 2; dims = {2, 2}; nspace = 2; points = {-0.5,-0.5, 0.5,0.5}; "
           "xform { " + xform + " }; };\n";
}

// The square in unlit red under a top object scaled by 20 (1 unit = 20 pixels across the
// middle of the picture) and turned by `top_mat`; the object's own values given.
std::string scene(const std::string& xform, const std::string& object_values = "",
                  const std::string& top_mat = "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1") {
    return square(xform) +
           "GDM.DefaultModes unlit { mode = {0, 0, 2, 0, 0}; };\n"
           "GDM.DefaultProps red { color = {1, 0, 0}; };\n"
           "GDM.DefaultObject o { input => <-.sq; modes => <-.unlit; props => <-.red; " +
           object_values + " };\n"
           "GDM.DefaultObject top { objects => {<-.o}; Xform { mat = {" + top_mat +
           "}; }; };\n"
           "GDM.DefaultObject scaled { objects => {<-.top}; Xform { mat = {2,0,0,0, 0,2,0,0, "
           "0,0,2,0, 0,0,0,1}; }; };\n"
           "GDM.DefaultCamera cam { objects => {<-.scaled}; };\n";
}

class FieldXform : public sw_scene::SwSceneTest {
  protected:
    void SetUp() override {
        sw_scene::SwSceneTest::SetUp();
        ASSERT_EQ(GDgl_register_funcs(), 1);
    }
    // The scene in a group of its own, drawn by the renderer given.
    Image draw(const std::string& side, const std::string& text, int renderer) {
        const std::string view = side + "_view";
        return render_view("group " + side + " {\n" + text + "};\nGDM.DefaultHandle " + side +
                               "_handle { width = " + std::to_string(kW) +
                               "; height = " + std::to_string(kH) + "; };\nDefaultView " + view +
                               " { handle => <-." + side + "_handle; renderer = " +
                               std::to_string(renderer) + "; cameras => {<-." + side +
                               ".cam}; back_col = {0, 0, 0}; };\n",
                           view.c_str());
    }
    std::vector<int> renderers() const {
        std::vector<int> r{0};
        if (KTgl_offscreen_available()) r.push_back(1);
        return r;
    }
    // The pixels a unit of the scene spans (found from a square without a transform).
    int unit_ = 0;
    int cx_ = 0, cy_ = 0;
    void measure_unit(int renderer) {
        const Box plain = red_box(draw("plain" + std::to_string(renderer), scene(""), renderer));
        ASSERT_FALSE(plain.empty());
        unit_ = plain.width();
        cx_ = plain.cx();
        cy_ = plain.cy();
        ASSERT_GT(unit_, 8);
    }
};

struct Placed {
    const char* name;
    std::string xform;          // of the field
    std::string object_values;  // of the object
    std::string top_mat;
    double dx, dy;  // where the square's middle lies, in units right and up of the plain one's
    double w, h;    // its size in units
};

TEST_F(FieldXform, TheObjectDrawsTheFieldWhereItsTransformPutsIt) {
    const std::string side_on = "0,0,-1,0, 0,1,0,0, 1,0,0,0, 0,0,0,1";  // x towards the viewer
    const std::vector<Placed> cases{
        {"translated", "xlate = {1.5, 0, 0};", "", "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1", 1.5, 0,
         1, 1},
        // Scaled by 2 about its centre (0.5, 0.5): its middle moves to (-0.5, -0.5).
        {"scaled_about_centre", "mat = {2,0,0,0, 0,2,0,0, 0,0,1,0, 0,0,0,1}; center = {0.5,0.5,0};",
         "", "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1", -0.5, -0.5, 2, 2},
        // Turned into the plane x = 0 (its x along z), then moved 1 along z: seen along x,
        // with z to the right, it stands across the view, a unit to the right.
        {"turned_into_x_0", "mat = {0,0,1,0, 0,1,0,0, -1,0,0,0, 0,0,0,1}; xlate = {0,0,1};", "",
         side_on, 1, 0, 1, 1},
        // The object's own transform comes after the field's.
        {"with_the_objects_own", "xlate = {1, 0, 0};",
         "Xform { mat = {1,0,0,0, 0,2,0,0, 0,0,1,0, 0,0,0,1}; xlate = {0, 0.5, 0}; };",
         "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1", 1, 0.5, 1, 2},
        // An object that takes its field's transform as its own is placed by it once.
        {"linked_by_hand", "xlate = {1, 0, 0};", "xform => <-.sq.xform;",
         "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1", 1, 0, 1, 1},
    };
    for (const int r : renderers()) {
        SCOPED_TRACE(r ? "OpenGL" : "software");
        measure_unit(r);
        for (const Placed& c : cases) {
            SCOPED_TRACE(c.name);
            const Image im = draw(std::string(c.name) + std::to_string(r),
                                  scene(c.xform, c.object_values, c.top_mat), r);
            const Box b = red_box(im);
            ASSERT_FALSE(b.empty());
            EXPECT_NEAR(b.cx(), cx_ + c.dx * unit_, 2);
            EXPECT_NEAR(b.cy(), cy_ - c.dy * unit_, 2);
            EXPECT_NEAR(b.width(), c.w * unit_, 2);
            EXPECT_NEAR(b.height(), c.h * unit_, 2);
        }
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// The field's transform places the object's own drawing only: a child object is placed by the
// object's transform alone.
TEST_F(FieldXform, ChildrenAreNotPlacedByTheParentsField) {
    measure_unit(0);
    const std::string text =
        "Field_Unif other { ndim = 2; dims = {2, 2}; nspace = 2; points = {-0.5,-0.5, 0.5,0.5}; };\n"
        "GDM.DefaultObject child { input => <-.other; modes => <-.unlit; props => <-.red; };\n" +
        scene("xlate = {-1.5, 0, 0};", "objects => {<-.child};");
    const Image im = draw("children", text, 0);
    // The child's square at the centre, the parent's 1.5 units to the left, the gap between.
    EXPECT_EQ(im.rgb(cx_, cy_), (Rgb{255, 0, 0}));
    EXPECT_EQ(im.rgb(cx_ - 3 * unit_ / 2, cy_), (Rgb{255, 0, 0}));
    EXPECT_EQ(im.rgb(cx_ - 3 * unit_ / 4, cy_), kBack);
}

// A change of the field's transform alone moves the picture.
TEST_F(FieldXform, ChangingTheFieldsTransformMovesTheDrawing) {
    measure_unit(0);
    Image im = draw("moving", scene("xlate = {2, 0, 0};"), 0);
    EXPECT_NEAR(red_box(im).cx(), cx_ + 2 * unit_, 2);
    ASSERT_TRUE(apply("moving.sq.xform.xlate = {-2, 0, 0};"));
    im = redraw();
    EXPECT_NEAR(red_box(im).cx(), cx_ - 2 * unit_, 2);
    ASSERT_TRUE(apply("moving.sq.xform.xlate = {0, 0, 0};"));
    im = redraw();
    EXPECT_NEAR(red_box(im).cx(), cx_, 2);
}

// The extent that normalisation and centring measure is the field's where it lies; a pick at
// the drawn square finds the object, its point given in the object's coordinates.
TEST_F(FieldXform, ExtentsAndPicksFollowTheFieldsTransform) {
    measure_unit(0);
    draw("measured", scene("mat = {0,0,1,0, 0,1,0,0, -1,0,0,0, 0,0,0,1}; xlate = {0,0,1};"), 0);
    GDobject* o = GDlocal<GDobject>(obj("measured.o"));
    ASSERT_NE(o, nullptr);
    float e[6];
    ASSERT_EQ(GDobject_get_my_extent(o, e, 0), 1);
    const float want[6] = {0, 0, -0.5f, 0.5f, 0.5f, 1.5f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(e[i], want[i], 1e-5) << i;

    draw("picked", scene("xlate = {2, 0, 0};"), 0);
    ASSERT_TRUE(apply("GDM.DefaultPickCtrl pc;\npicked_view.pick_ctrl => <-.pc;"));
    ASSERT_TRUE(apply("pc.x = " + std::to_string(cx_ + 2 * unit_) + "; pc.y = " +
                      std::to_string(cy_) + ";"));
    ASSERT_EQ(GDview_pick(obj("picked_view"), 0, 0), 1);
    o = GDlocal<GDobject>(obj("picked.o"));
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->pick_info, nullptr);
    ASSERT_GT(o->pick_info->npicked, 0);
    EXPECT_NEAR(o->pick_info->picks[0].point[0], 2.0, 0.1);
    EXPECT_NEAR(o->pick_info->picks[0].point[1], 0.0, 0.1);
}

}  // namespace gl_field_xform_test
