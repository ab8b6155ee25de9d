// The attribute editors: what each writes into its target when one of its values changes, what
// the instance event and a reset read back, and the editors' own rules (colours sent together,
// commands whatever their value, a light's unchanged colour components kept).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/params.h"
#include "src/gd/interact/gd_interact.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"
#include "tests/interact/interact_test_util.h"

namespace {

using interact_test::InteractTest;

// Sets up one scene with an editor for each kind of target used below. The view, surface and
// camera come from the scene, while the modes and texture are made here. The light editor is tied
// to linfo_ed.sel_light and not to a fixed light, so it follows whichever light is chosen there.
class Editors : public InteractTest {
  protected:
    void SetUp() override {
        InteractTest::SetUp();
        ASSERT_TRUE(scene(200, 200));
        ASSERT_TRUE(apply("GDM.DefaultModes modes;\n"
                          "GDM.DefaultTexture texture;\n"
                          "GDM.ViewEditor view_ed { view => <-.view; };\n"
                          "GDM.ObjectEditor obj_ed { object => <-.surface; camera => <-.camera; };\n"
                          "GDM.ModesEditor modes_ed { modes => <-.modes; };\n"
                          "GDM.TextureEditor texture_ed { texture => <-.texture; };\n"
                          "GDM.LightInfoEditor linfo_ed { light_info => <-.view.light_info; };\n"
                          "GDM.LightEditor light_ed { light => <-.linfo_ed.sel_light; };"));
        // Fetching the messages also clears them, so a test sees only what its own steps caused.
        reports();
    }
    // The value at the path; "name[i]" is element i of an array.
    static double value(const std::string& path) {
        // Only a path that ends in a subscript takes this branch. "view.light_info.lights[0].type"
        // contains a bracket but ends in a plain name, so it is read as a scalar below.
        const size_t open = path.rfind('[');
        if (open != std::string::npos && path.back() == ']') {
            // The search runs backwards from the last bracket. For
            // "view.light_info.lights[0].color[1]" the parent is "view.light_info.lights[0]", the
            // name "color" and the index 1.
            const size_t dot = path.rfind('.', open);
            const OMobj_id parent = obj(path.substr(0, dot).c_str());
            const std::string name = path.substr(dot + 1, open - dot - 1);
            const int i = std::stoi(path.substr(open + 1));
            const ArrBlock<const double> a = kt::om::Params(parent).get_array<double>(name.c_str());
            // A missing array or an index past its end gives -12345, a number no test expects, so
            // a wrong path shows up as a failed comparison.
            return a && i < a.size() ? a[i] : -12345;
        }
        // Keeps the same marker value if the object cannot be read.
        double v = -12345;
        OMget_real_val(obj(path.c_str()), &v);
        return v;
    }
};

TEST_F(Editors, EachValueIsWrittenToItsTarget) {
    // (what the user sets on an editor, the target's value that must follow)
    const struct {
        // Named components land on array elements counted from 0: green is back_col[1],
        // missing_blue is missing_rgb[2], lines is mode[1] and att2 is att[1]. No case sets
        // cur_light, so the light_ed cases rely on lights[0] being the light chosen at the start.
        const char* set;
        const char* target;
        double want;
    } cases[] = {
        {"view_ed { accel = 1; };", "view.accel", 1},
        {"view_ed { timer = 1; };", "view.timer", 1},
        {"view_ed { buffer = 2; };", "view.buffer", 2},
        {"view_ed { aspect = 1; };", "view.aspect", 1},
        {"view_ed { pcache = 1; };", "view.pcache", 1},
        {"view_ed { blend_mode = 1; };", "view.blend_mode", 1},
        {"view_ed { stereo_offset = 0.25; };", "view.stereo_offset", 0.25},
        {"view_ed { ts_scale = 3; };", "view.ts_scale", 3},
        {"view_ed { green = 0.5; };", "view.back_col[1]", 0.5},
        {"obj_ed { visible = 0; };", "surface.visible", 0},
        {"obj_ed { pickable = 0; };", "surface.pickable", 0},
        {"obj_ed { interp_type = 5; };", "surface.interp_type", 5},
        {"obj_ed { xform_mode = 2; };", "surface.xform_mode", 2},
        {"obj_ed { surf_chunk = 100; };", "surface.surf_chunk", 100},
        {"obj_ed { line_chunk = 100000; };", "surface.line_chunk", 100000},
        {"obj_ed { missing_val = 7.5; };", "surface.missing_val", 7.5},
        {"obj_ed { missing_blue = 0.25; };", "surface.missing_rgb[2]", 0.25},
        {"modes_ed { lines = 2; };", "modes.mode[1]", 2},
        {"modes_ed { surf = 3; };", "modes.mode[2]", 3},
        {"modes_ed { outline = 1; };", "modes.outline", 1},
        {"texture_ed { filter = 1; };", "texture.filter", 1},
        {"texture_ed { stage = 2; };", "texture.stage", 2},
        {"linfo_ed { show = 1; };", "view.light_info.show", 1},
        {"linfo_ed { amb_red = 0.5; };", "view.light_info.amb_color[0]", 0.5},
        {"light_ed { type = 2; };", "view.light_info.lights[0].type", 2},
        {"light_ed { angle = 30; };", "view.light_info.lights[0].angle", 30},
        {"light_ed { att2 = 0.5; };", "view.light_info.lights[0].att[1]", 0.5},
    };
    // The cases share one scene and run in order, so a value set by one is still there for the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        ASSERT_TRUE(apply(c.set));
        EXPECT_DOUBLE_EQ(value(c.target), c.want);
    }
    // Accepted values must pass without a message; surf_chunk = 100, for instance, is the lowest
    // the range allows.
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(Editors, OutOfRangeValuesAreToldByTheTargetAndNotApplied) {
    const struct {
        const char* set;
        const char* target;
        const char* told;
    } cases[] = {
        {"obj_ed { surf_chunk = 99; };", "surface.surf_chunk", "Surface chunk size out of range"},
        {"obj_ed { surf_chunk = 100001; };", "surface.surf_chunk",
         "Surface chunk size out of range"},
        {"obj_ed { xform_mode = -1; };", "surface.xform_mode", "Transform mode out of range"},
        {"view_ed { buffer = 3; };", "view.buffer", "Buffer mode out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        // The old value is read from the target and not written into the table, so a case does not
        // depend on the defaults.
        const double before = value(c.target);
        // A refused value is not a script error: apply still succeeds, and the refusal shows only
        // in the message and the unchanged target.
        ASSERT_TRUE(apply(c.set));
        EXPECT_EQ(value(c.target), before);
        const std::vector<std::string> got = reports();
        // One message per case: the count also shows that nothing is left over from the case
        // before.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NE(got[0].find(c.told), std::string::npos) << got[0];
    }
}

TEST_F(Editors, OneColourComponentSendsAllThree) {
    ASSERT_TRUE(apply("view_ed { red = 0.2; green = 0.3; blue = 0.4; };"));
    // Changes the view behind the editor's back, so the two now disagree on all three components.
    ASSERT_TRUE(apply("view { back_col = {0.9, 0.9, 0.9}; };"));
    ASSERT_TRUE(apply("view_ed { green = 0.6; };"));
    // The view ends at (0.2, 0.6, 0.4): red and blue come from the editor's own fields and
    // overwrite the 0.9 set directly. The casts bring both sides to float, since 0.2 has no exact
    // binary form.
    EXPECT_FLOAT_EQ(float(value("view.back_col[0]")), 0.2f);
    EXPECT_FLOAT_EQ(float(value("view.back_col[1]")), 0.6f);
    EXPECT_FLOAT_EQ(float(value("view.back_col[2]")), 0.4f);
    // A light's colour is the exception: the components not changed come from the light.
    ASSERT_TRUE(apply("light_ed { red = 0.1; blue = 0.1; };"));
    ASSERT_TRUE(apply("view.light_info.lights[0] { color = {0.7, 0.8, 0.9}; };"));
    ASSERT_TRUE(apply("light_ed { green = 0.5; };"));
    // Here red and blue stay 0.7 and 0.9 as the light had them, although the editor's own fields
    // were set to 0.1.
    EXPECT_FLOAT_EQ(float(value("view.light_info.lights[0].color[0]")), 0.7f);
    EXPECT_FLOAT_EQ(float(value("view.light_info.lights[0].color[1]")), 0.5f);
    EXPECT_FLOAT_EQ(float(value("view.light_info.lights[0].color[2]")), 0.9f);
}

TEST_F(Editors, CommandsActWhateverTheirValue) {
    // "refresh" 0 still asks the view to draw; the object editor's "reset" 0 still resets.
    ASSERT_TRUE(apply("view { refresh = 0; };"));
    ASSERT_TRUE(apply("view_ed { refresh = 0; };"));
    ASSERT_TRUE(apply("view_ed { refresh = 7; };"));
    // The view holds 1 and not 7, so the editor's number is not copied across; it only triggers
    // the request.
    EXPECT_EQ(value("view.refresh"), 1);
    // Moves the surface off its origin so that the reset has something to undo.
    ASSERT_TRUE(apply("surface.Xform { xlate = {1, 2, 3}; };"));
    ASSERT_TRUE(apply("obj_ed { reset = 0; };"));
    ASSERT_TRUE(apply("obj_ed { reset = 1; };"));
    EXPECT_EQ(value("surface.Xform.xlate[0]"), 0);
}

TEST_F(Editors, TheInstanceReadsBackAndShellVisGovernsIt) {
    ASSERT_TRUE(apply("view { accel = 1; back_col = {0.25, 0.5, 0.75}; };"));
    // The new editor is given accel = 0 while the view has 1. If creating it applied its values,
    // the view would lose its 1.
    ASSERT_TRUE(apply("GDM.ViewEditor shown { view => <-.view; accel = 0; };"));
    // The instance applies nothing: the editor shows the view's values.
    EXPECT_EQ(value("view.accel"), 1);
    EXPECT_EQ(value("shown.accel"), 1);
    EXPECT_DOUBLE_EQ(value("shown.blue"), 0.75);
    // With shell_vis 0 the values are not read back either, so the editor keeps its own 0 although
    // the view still has accel 1.
    ASSERT_TRUE(apply("GDM.ViewEditor hidden { view => <-.view; shell_vis = 0; accel = 0; };"));
    EXPECT_EQ(value("hidden.accel"), 0);
}

TEST_F(Editors, ResetsWriteDefaultsAndResetTheTarget) {
    ASSERT_TRUE(apply("modes_ed { points = 2; normals = 1; };"));
    ASSERT_TRUE(apply("modes_ed { reset = 1; };"));
    EXPECT_EQ(value("modes_ed.points"), 0);
    // Starting from -1 shows that the getters really stored the zeros checked below.
    int mode[5] = {-1, -1, -1, -1, -1}, normals = -1;
    // Reads the target through its getters, because the editor's own field going back to 0 would
    // not prove that the modes object was reset.
    GDmodes_get_mode(obj("modes"), mode);
    GDmodes_get_normals(obj("modes"), &normals);
    EXPECT_EQ(mode[0], 0);
    EXPECT_EQ(normals, 0);
    ASSERT_TRUE(apply("light_ed { angle = 10; };"));
    ASSERT_TRUE(apply("light_ed { reset = 1; };"));
    // The light editor's defaults are not zeros: the angle returns to 45 and the colour components
    // to 1.
    EXPECT_EQ(value("light_ed.angle"), 45);
    EXPECT_EQ(value("light_ed.red"), 1);
}

TEST_F(Editors, TheChosenLightIsHandedToTheLightEditor) {
    ASSERT_TRUE(apply("linfo_ed { cur_light = 1; };"));
    OMobj_id sel = OMnull_obj, second = OMnull_obj;
    ASSERT_EQ(GDget_refer_db(obj("linfo_ed"), "sel_light", &sel), 1);
    // Elements count from 0, so index 1 is the second light, matching cur_light = 1.
    ASSERT_EQ(OMget_array_val(obj("view.light_info.lights"), 1, &second, 0), 1);
    OMobj_id target = OMnull_obj;
    // The array element may be a reference to the light. It is followed one step, so that the
    // comparison is between the lights themselves; an element that leads nowhere is kept as it is.
    if (OMget_obj_val(second, &target) == 1 && !OMis_null_obj(target)) second = target;
    EXPECT_EQ(sel, second);
    // An index beyond the lights leaves the choice as it was.
    ASSERT_TRUE(apply("linfo_ed { cur_light = 99; };"));
    OMobj_id still = OMnull_obj;
    ASSERT_EQ(GDget_refer_db(obj("linfo_ed"), "sel_light", &still), 1);
    EXPECT_EQ(still, second);
}

}  // namespace

namespace {

// Ties one editor to the surface's transform. The tests compare the editor's fields, read with
// real(), with the transform itself, read with matrix().
class XformEditor : public InteractTest {
  protected:
    void SetUp() override {
        InteractTest::SetUp();
        ASSERT_TRUE(scene(200, 200));
        ASSERT_TRUE(apply("GDM.XformEditor xed { xform => <-.surface.Xform; };"));
        reports();
    }
    // Returns a vector so that two matrices can be compared whole with ==.
    static std::vector<float> matrix() {
        float m[16];
        EXPECT_EQ(GDxform_get_matrix(obj("surface.Xform"), m), 1);
        return std::vector<float>(m, m + 16);
    }
    static double real(const char* path) {
        double v = -12345;
        OMget_real_val(obj(path), &v);
        return v;
    }
};

TEST_F(XformEditor, RelativeNumbersAreIncrementsThatSpringBack) {
    // Applied twice on purpose: the field returns to 0 after the first 30, so the second counts as
    // a new change and the total becomes 60.
    ASSERT_TRUE(apply("xed { x_rot = 30; };"));
    ASSERT_TRUE(apply("xed { x_rot = 30; };"));
    EXPECT_EQ(real("xed.x_rot"), 0);
    EXPECT_NEAR(real("xed.abs_x_rot"), 60, 1e-3);
    // The matrix turned by 60 degrees about x.
    const std::vector<float> m = matrix();
    // Element 5 is row 1, column 1 of the 4 by 4 matrix, which for a turn about x is the cosine of
    // the angle, here 0.5.
    EXPECT_NEAR(m[5], std::cos(60 * M_PI / 180), 1e-5);
    ASSERT_TRUE(apply("xed { scale = 2; };"));
    // A scale multiplies, so its resting value is 1, where the additive numbers rest at 0.
    EXPECT_EQ(real("xed.scale"), 1);
    EXPECT_NEAR(real("xed.abs_scale"), 2, 1e-5);
    // A scale of 0 or too near it is not taken.
    for (const char* s : {"0", "1e-40"}) {
        // Exact comparison is meant: a refused scale must leave the matrix untouched, not merely
        // close to what it was.
        const std::vector<float> before = matrix();
        ASSERT_TRUE(apply(std::string("xed { scale = ") + s + "; };"));
        EXPECT_EQ(matrix(), before) << s;
    }
    ASSERT_TRUE(apply("xed { y_trans = 1.5; };"));
    ASSERT_TRUE(apply("xed { y_trans = 1.5; };"));
    // Two steps of 1.5 add up to 3, and the scale of 2 applied earlier does not enter into it.
    EXPECT_NEAR(real("xed.abs_y_trans"), 3, 1e-5);
}

TEST_F(XformEditor, AbsoluteNumbersSetTheTransformAndResetMakesItNeutral) {
    ASSERT_TRUE(apply("xed { absolute = 1; };"));
    // In absolute mode the number is the new position and not a step, so the translation becomes
    // exactly (2, 0, 0).
    ASSERT_TRUE(apply("xed { x_trans = 2; };"));
    float t[3];
    ASSERT_EQ(GDxform_get_xlate(obj("surface.Xform"), t), 1);
    EXPECT_EQ(std::vector<float>(t, t + 3), (std::vector<float>{2, 0, 0}));
    EXPECT_EQ(real("xed.abs_x_trans"), 2);  // mirrored
    ASSERT_TRUE(apply("xed { z_rot = 90; };"));
    // The field keeps its 90, unlike in relative mode, where it would return to 0.
    EXPECT_EQ(real("xed.z_rot"), 90);
    ASSERT_TRUE(apply("xed { reset = 1; };"));
    std::vector<float> identity(16, 0.0f);
    // Steps of 5 reach elements 0, 5, 10 and 15, the diagonal of a 4 by 4 matrix.
    for (int i = 0; i < 16; i += 5) identity[size_t(i)] = 1;
    EXPECT_EQ(matrix(), identity);
    for (const char* n : {"xed.x_trans", "xed.z_rot", "xed.x_cent"}) EXPECT_EQ(real(n), 0) << n;
    EXPECT_EQ(real("xed.scale"), 1);
}

TEST(XformAngles, DecomposesRotationsAndScales) {
    const struct {
        // With y at 90 degrees the turns about x and z share an axis, so different angles describe
        // the same rotation. This is why the test compares rebuilt matrices and not the angles
        // themselves.
        float x, y, z, s;
    } cases[] = {{30, 0, 0, 1}, {0, 45, 0, 2}, {0, 0, -60, 1}, {10, 20, 30, 0.5f}, {0, 90, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z));
        Matr4 rx, ry, rz, s, a, b, m;
        MATmat4_x_rotate(rx, c.x);
        MATmat4_y_rotate(ry, c.y);
        MATmat4_z_rotate(rz, c.z);
        MATmat4_scale(s, c.s, c.s, c.s);
        // The order x, y, z and then scale matters, since rotations do not commute; the rebuilding
        // below multiplies in the same order.
        MATmat4_multiply(rx, ry, a);
        MATmat4_multiply(a, rz, b);
        MATmat4_multiply(b, s, m);
        int scale_flag = 0, angle_flag = 0;
        float scales[3], angles[3];
        GDxform_matrix_to_angles(&m[0][0], &scale_flag, scales, &angle_flag, angles);
        EXPECT_EQ(scale_flag, 1);
        ASSERT_EQ(angle_flag, 1);
        EXPECT_NEAR(scales[0], c.s, 1e-5);
        // Turning the angles back gives the same rotation.
        Matr4 rx2, ry2, rz2, a2, m2;
        MATmat4_x_rotate(rx2, angles[0]);
        MATmat4_y_rotate(ry2, angles[1]);
        MATmat4_z_rotate(rz2, angles[2]);
        MATmat4_multiply(rx2, ry2, a2);
        MATmat4_multiply(a2, rz2, m2);
        // The rebuilt matrix has no scale, so its elements are multiplied by the case's factor
        // before they are compared. Only the 3 by 3 part that holds rotation and scale is looked
        // at.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(m2[i][j] * c.s, m[i][j], 2e-3) << i << j;
    }
    // Factors below 1e-35 are given as 1.
    float zero[16] = {0};
    zero[15] = 1;
    int sf = 0, af = 0;
    float sc[3], an[3];
    // The 3 by 3 part is all zeros, so the measured factors are 0 and come back as 1, which a
    // caller can divide by.
    GDxform_matrix_to_angles(zero, &sf, sc, &af, an);
    EXPECT_EQ(std::vector<float>(sc, sc + 3), (std::vector<float>{1, 1, 1}));
}

}  // namespace

namespace {

// Puts a camera editor on the scene's camera and a properties editor on a fresh props object.
class CameraAndPropsEditors : public InteractTest {
  protected:
    void SetUp() override {
        InteractTest::SetUp();
        ASSERT_TRUE(scene(200, 200));
        ASSERT_TRUE(apply("GDM.DefaultProps props;\n"
                          "GDM.CameraEditor cam_ed { camera => <-.camera; };\n"
                          "GDM.PropsEditor props_ed { props => <-.props; };"));
        reports();
    }
    // Narrows to float so that results compare directly with the float values the camera getters
    // give.
    static float real(const char* path) {
        double v = -12345;
        OMget_real_val(obj(path), &v);
        return static_cast<float>(v);
    }
};

TEST_F(CameraAndPropsEditors, TheCameraTakesWholeVectorsAndAdjustsItsPlanes) {
    ASSERT_TRUE(apply("cam_ed { from_x = 1; from_z = 20; };"));
    // Only y changes here, but the editor sends the vector whole, so the 1 and 20 from the step
    // before must still be there.
    ASSERT_TRUE(apply("cam_ed { from_y = 2; };"));
    float from[3];
    GDcamera_get_from(obj("camera"), from);
    EXPECT_EQ(std::vector<float>(from, from + 3), (std::vector<float>{1, 2, 20}));
    // Perspective on with the front plane behind the eye moves it to 1; hither sets 7 and 17.
    ASSERT_TRUE(apply("cam_ed { front = -88; };"));
    ASSERT_TRUE(apply("cam_ed { perspec = 1; };"));
    float front = 0, back = 0;
    GDcamera_get_front(obj("camera"), &front);
    EXPECT_EQ(front, 1);
    // The adjusted plane must also come back to the editor, whose field would otherwise still show
    // -88.
    EXPECT_EQ(real("cam_ed.front"), 1);
    ASSERT_TRUE(apply("cam_ed { hither = 1; };"));
    GDcamera_get_front(obj("camera"), &front);
    GDcamera_get_back(obj("camera"), &back);
    EXPECT_EQ(front, 7);
    EXPECT_EQ(back, 17);
    // Two fields set in one step must both reach the camera.
    ASSERT_TRUE(apply("cam_ed { scale = 3; fov = 30; };"));
    float scale = 0, fov = 0;
    GDcamera_get_scale(obj("camera"), &scale);
    GDcamera_get_fov(obj("camera"), &fov);
    EXPECT_EQ(scale, 3);
    EXPECT_EQ(fov, 30);
    // Reset: the eye at (0, 0, 12), window 5, planes -88 and 112.
    ASSERT_TRUE(apply("cam_ed { reset = 1; };"));
    GDcamera_get_from(obj("camera"), from);
    EXPECT_EQ(std::vector<float>(from, from + 3), (std::vector<float>{0, 0, 12}));
    // The eye was read from the camera; these fields are read from the editor, so both sides are
    // seen to be reset.
    EXPECT_EQ(real("cam_ed.wsize"), 5);
    EXPECT_EQ(real("cam_ed.front"), -88);
    EXPECT_EQ(real("cam_ed.back"), 112);
}

TEST_F(CameraAndPropsEditors, PropertiesBecomeTheirOwnWhenAValueIsApplied) {
    ASSERT_TRUE(apply("props_ed { inherit = 1; };"));
    int inherit = 0;
    GDprops_get_inherit(obj("props"), &inherit);
    // The rest of the test watches inheritance being switched off, so it has no meaning unless it
    // starts on.
    ASSERT_EQ(inherit, 1);
    // The same draw mode again changes nothing, inheritance included.
    int draw_mode = -1;
    // The current mode is asked for instead of assumed, which makes the value applied next the
    // same one whatever the default is.
    GDprops_get_draw_mode(obj("props"), &draw_mode);
    ASSERT_TRUE(apply("props_ed { draw_mode = " + std::to_string(draw_mode) + "; };"));
    GDprops_get_inherit(obj("props"), &inherit);
    EXPECT_EQ(inherit, 1);
    // A colour: all three components, and inheritance off in the properties and the editor.
    ASSERT_TRUE(apply("props_ed { red = 1; green = 0; blue = 0; };"));
    float rgb[3];
    GDprops_get_color(obj("props"), rgb);
    EXPECT_EQ(std::vector<float>(rgb, rgb + 3), (std::vector<float>{1, 0, 0}));
    GDprops_get_inherit(obj("props"), &inherit);
    EXPECT_EQ(inherit, 0);
    // The editor's own field must follow, or it would show 1 while the properties no longer
    // inherit.
    EXPECT_EQ(real("props_ed.inherit"), 0);
    // Metal 0.5 on pure red: the specular colour is red at half saturation, same value.
    ASSERT_TRUE(apply("props_ed { metal = 0.5; };"));
    float spec[3];
    GDprops_get_specular_color(obj("props"), spec);
    // Red (1, 0, 0) has value 1 and saturation 1. Half the saturation raises the two lower
    // components to 1 * (1 - 0.5) = 0.5, giving (1, 0.5, 0.5).
    EXPECT_NEAR(spec[0], 1, 1e-5);
    EXPECT_NEAR(spec[1], 0.5, 1e-5);
    EXPECT_NEAR(spec[2], 0.5, 1e-5);
    // The material goes as one.
    ASSERT_TRUE(apply("props_ed { specular = 0.9; };"));
    float material[4];
    GDprops_get_material(obj("props"), material);
    // Specular is element 2 of the four material numbers.
    EXPECT_NEAR(material[2], 0.9, 1e-6);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace
