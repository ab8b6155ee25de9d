// Transforms built by the application's modules: two transforms concatenated with the scales
// reset, objects placed by picked points, by a direction and along their own axes, and the
// transform editor's scale per axis. Each module runs as a user's change makes it run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/dv/dv_register.h"
#include "src/dv/xform_modules.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using Floats = std::vector<float>;

// Sixteen values, row by row: element i is row i / 4, column i % 4. Row 0 is where the x axis
// goes, row 1 the y axis, row 2 the z axis, and elements 12 to 14 would hold a move.
const Floats kUnitMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The tests write V text below OMinst_obj, let the waiting notifications run the modules, and read
// the result back from the transform and from the module's own parameters. Matrix, translation and
// centre are separate values of a transform, so each has its own reader here. All paths are
// relative to OMinst_obj.
class XformModules : public ::testing::Test {
  protected:
    void SetUp() override {
        // Objects left by an earlier test would clash with the fixed names used below, so the
        // reset comes first. A failed assertion here keeps the test body from running.
        OMtest_reset();
        ASSERT_EQ(KTdv_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "gd_palette.v", "templ.v", "templ_scene.v", "xform_axes_labels.v"}));
    }
    void TearDown() override { OMtest_reset(); }

    static bool apply(const std::string& text) {
        // The result is taken before the notifications run, so true means only that the text was
        // parsed. Whether a module did its work has to be checked on its output.
        const bool ok = OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1;
        // Everything in one text counts as one change, because the notifications wait until the
        // whole text is parsed. The tests that set two values "in the same change" depend on this.
        OMrun_pending_notifies();
        return ok;
    }
    static OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }
    // Callers name the module first and its transform second, so the reference goes before the
    // object it points to.
    static void remove(std::initializer_list<const char*> names) {
        for (const char* n : names) ASSERT_EQ(OMuser_destroy_obj(obj(n)), 1) << n;
    }
    static Floats matrix(const char* xform) {
        // EXPECT is used in these readers since ASSERT cannot leave a function that returns a
        // value. The zeros give a failed read defined contents to compare.
        float m[16] = {0};
        EXPECT_EQ(GDxform_get_matrix(obj(xform), m), 1);
        return Floats(m, m + 16);
    }
    static Floats xlate(const char* xform) {
        float t[3] = {0};
        EXPECT_EQ(GDxform_get_xlate(obj(xform), t), 1);
        return Floats(t, t + 3);
    }
    static Floats center(const char* xform) {
        float c[3] = {0};
        EXPECT_EQ(GDxform_get_center(obj(xform), c), 1);
        return Floats(c, c + 3);
    }
    static Floats array(const char* path, const char* name) {
        const ArrBlock<const float> a = kt::om::Params(obj(path)).get_array<float>(name);
        // An array that cannot be read comes back empty, so expectClose stops at the size check
        // and no null pointer is read.
        return a ? Floats(a.get(), a.get() + a.size()) : Floats{};
    }
    static double real(const char* path, const char* name) {
        // The default is a number no test expects, so a missing parameter fails its check and does
        // not pass as 0 or 1.
        return kt::om::Params(obj(path)).get(name, -12345.0);
    }
};

void expectClose(const Floats& got, const Floats& want, float tol = 1e-6f) {
    // The sizes must agree before the loop, which indexes got by the length of want. A failure
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

// Multiplies with the library's own routine, so expected matrices follow its order of factors.
Floats product(const Floats& a, const Floats& b) {
    Matr4 ma, mb, r;
    for (int i = 0; i < 16; ++i) {
        ma[i / 4][i % 4] = a[size_t(i)];
        mb[i / 4][i % 4] = b[size_t(i)];
    }
    MATmat4_multiply(ma, mb, r);
    // Reads the result as 16 floats in a row, which needs Matr4 to be a plain 4 by 4 float array.
    return Floats(&r[0][0], &r[0][0] + 16);
}

// ---- concatenation with the scales reset ----

TEST_F(XformModules, ConcatenationKeepsTheTurnOfTheProductAndTheSecondTranslation) {
    // A quarter turn about z: row 0 sends x to y, and row 1 sends y to minus x.
    const Floats turn_z{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A uniform scale of 2 with a move of 7, 8, 9 in row 3, there to show that the move is
    // dropped.
    const Floats scale2{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 7, 8, 9, 1};
    const struct {
        const char* name;
        Floats m1, m2;
        const char* in1_extra;  // V values of xform_in1 beyond its matrix
        Floats t2;
        int reset;
        Floats want_mat, want_t;
    } cases[] = {
        {"identities", kUnitMatrix, kUnitMatrix, "", {1, 2, 3}, 0, kUnitMatrix, {1, 2, 3}},
        // Row 3 of the product, the first translation and both centres never reach the output.
        {"a scale with a move, then a turn", scale2, turn_z, "xlate = {5, 5, 5}; center = {1, 1, 1};",
         {0.5f, 0, 0}, 0,
         [&] {
             // The rows come out as {0, 2, 0}, {-2, 0, 0} and {0, 0, 2}. The scale is uniform, so
             // it commutes with the turn and both orders of the factors give these rows; only row
             // 3 would differ, and it is cleared.
             Floats m = product(scale2, turn_z);
             m[12] = m[13] = m[14] = 0;
             return m;
         }(),
         {0.5f, 0, 0}},
        {"reset", scale2, turn_z, "", {4, 5, 6}, 1, kUnitMatrix, {0, 0, 0}},
    };
    // Writes the values as a V array. std::to_string keeps six decimals, so a case with finer
    // values would reach the module rounded.
    auto list = [](const Floats& v) {
        std::string t = "{";
        for (size_t i = 0; i < v.size(); ++i) t += (i ? ", " : "") + std::to_string(v[i]);
        return t + "}";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the names a, b, out and cat, so each one starts from an emptied root,
        // set up in the same way as in SetUp.
        OMtest_reset();
        ASSERT_EQ(KTdv_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "gd_palette.v", "templ.v", "templ_scene.v", "xform_axes_labels.v"}));
        // The centres of b and out and the three scales start away from their neutral values.
        // Otherwise the checks for a centre of 0 and scales of 1 would pass even if the module
        // wrote nothing.
        ASSERT_TRUE(apply("GDM.DefaultXform a { mat = " + list(c.m1) + "; " + c.in1_extra +
                          " };\nGDM.DefaultXform b { mat = " + list(c.m2) + "; xlate = " +
                          list(c.t2) + "; center = {3, 3, 3}; };\nGDM.DefaultXform out { center = "
                          "{9, 9, 9}; };\nKeltrova.KLTVconcat_scale cat { &xform_in1 => <-.a; "
                          "&xform_in2 => <-.b; &xform_out => <-.out; x_scale = 4; y_scale = 0.5; "
                          "z_scale = 3; reset = " +
                          std::to_string(c.reset) + "; };"));
        // The scales 4, 0.5 and 3 leave no trace in the expected matrix: they are set back without
        // being applied.
        expectClose(matrix("out"), c.want_mat, 1e-5f);
        expectClose(xlate("out"), c.want_t);
        expectClose(center("out"), {0, 0, 0});
        for (const char* s : {"x_scale", "y_scale", "z_scale"}) EXPECT_EQ(real("cat", s), 1.0) << s;
        // The reset is used up by the run that takes it, so the next change is an ordinary one.
        EXPECT_EQ(kt::om::Params(obj("cat")).get("reset", -1), 0);
        // A scale changed alone gives the output of the inputs as they are.
        if (c.reset == 0) {
            // Exact equality is right here, as the same inputs go through the same arithmetic
            // twice. The reset case is left out: its output is neutral, while a later run would
            // work from the inputs again.
            const Floats before = matrix("out");
            ASSERT_TRUE(apply("cat { y_scale = 7; };"));
            EXPECT_EQ(matrix("out"), before);
            EXPECT_EQ(real("cat", "y_scale"), 1.0);
        }
    }
}

TEST_F(XformModules, ConcatenationWithoutATransformIsToldAndWritesNothing) {
    // The module is a plain group with the members the update reads, and xform_in2 refers to
    // nothing. The values 1, 1, 1 and 3 are marks that must still stand after the failed run.
    ASSERT_TRUE(apply("GDM.DefaultXform a;\nGDM.DefaultXform out { xlate = {1, 1, 1}; };\n"
                      "group cat { group &xform_in1 => <-.a; group &xform_in2; "
                      "group &xform_out => <-.out; double x_scale = 3; double y_scale = 3; "
                      "double z_scale = 3; int reset = 0; };"));
    kt_test::Capture capture;
    EXPECT_EQ(KLTVconcat_scale_update(obj("cat"), 2, 0), 0);
    EXPECT_EQ(kt_test::report_lines(capture.records()),
              (std::vector<std::string>{"concat_scale: cannot get xform_in2"}));
    expectClose(xlate("out"), {1, 1, 1});
    EXPECT_EQ(real("cat", "x_scale"), 3.0);
}

// ---- placement by a local frame ----

TEST_F(XformModules, PickedPointsPlaceTheObject) {
    // The expected rows agree with x running from p1 to p2, z along the normal of the triangle and
    // y completing the frame. In the turned case p2 - p1 is {0, 2, 0}, so x is {0, 1, 0}; p3 - p1
    // is {-1, 0, 0}, so z is {0, 0, 1}. The translation is the mean of the points less ori_cen:
    // {2/3, 5/3, 1} - {1, 0, 0}.
    const struct {
        const char* name;
        const char* points;
        Floats want_mat, want_t;
        int messages;
    } cases[] = {
        {"the unit triangle", "p1 = {0, 0, 0}; p2 = {1, 0, 0}; p3 = {0, 1, 0};", kUnitMatrix,
         {0.33333334f, 0.33333334f, 0}, 0},
        {"a triangle turned about z and moved from ori_cen",
         "p1 = {1, 1, 1}; p2 = {1, 3, 1}; p3 = {0, 1, 1}; ori_cen = {1, 0, 0};",
         {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {(1 + 1 + 0) * 0.33333334f - 1, (1 + 3 + 1) * 0.33333334f, (1 + 1 + 1) * 0.33333334f}, 0},
        // No plane: z and y have no length, reported once each, and written as they are.
        {"collinear points", "p1 = {0, 0, 0}; p2 = {1, 0, 0}; p3 = {2, 0, 0};",
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The points are set before the trigger, so the placement happens in the second change,
        // while messages are being captured.
        ASSERT_TRUE(apply("GDM.DefaultXform t;\nKeltrova.KTset_bypick pick { &xform => <-.t; " +
                          std::string(c.points) + " };"));
        kt_test::Capture capture;
        ASSERT_TRUE(apply("pick { trigger = 1; };"));
        expectClose(matrix("t"), c.want_mat);
        expectClose(xlate("t"), c.want_t);
        // The module clears its trigger, which lets the same value 1 start the next placement.
        EXPECT_EQ(kt::om::Params(obj("pick")).get("trigger", -1), 0);
        // The published vectors are rows of the matrix: x_vec is row 0 and z_vec row 2, which
        // starts at element 8.
        expectClose(array("pick", "x_vec"), Floats(c.want_mat.begin(), c.want_mat.begin() + 3));
        expectClose(array("pick", "z_vec"), Floats(c.want_mat.begin() + 8, c.want_mat.begin() + 11));
        const auto lines = kt_test::report_lines(capture.records());
        EXPECT_EQ(lines.size(), size_t(c.messages)) << capture.text();
        for (const std::string& l : lines)
            EXPECT_EQ(l, "KTunit_vector_func: vector length must be non-zero.");
        // The next case builds objects with the same names in the same root, so these have to go.
        remove({"pick", "t"});
    }
}

TEST_F(XformModules, ADirectionPlacesTheObjectWithItsZAxis) {
    // The rows fit y = z cross an auxiliary axis, then x = z cross y. For the direction {0, 2, 0},
    // z is {0, 1, 0}; crossed with {1, 0, 0} it gives y = {0, 0, -1}, and z cross y gives x = {-1,
    // 0, 0}. The longer vectors show that length does not matter.
    const struct {
        const char* name;
        Floats vector;
        Floats want_rows;  // x, y, z
    } cases[] = {
        {"z", {0, 0, 1}, {-1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"x exactly", {1, 0, 0}, {0, 0, -1, 0, -1, 0, 1, 0, 0}},
        {"x, longer", {3, 0, 0}, {0, 0, -1, 0, -1, 0, 1, 0, 0}},
        // Along −x the usual auxiliary x axis is parallel: the z axis stands in, as for +x.
        {"minus x", {-1, 0, 0}, {0, 0, -1, 0, 1, 0, -1, 0, 0}},
        {"y", {0, 2, 0}, {-1, 0, 0, 0, 0, -1, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(apply("GDM.DefaultXform t;\nKeltrova.KTset_byvec place { &xform => <-.t; "
                          "vector = {" + std::to_string(c.vector[0]) + ", " +
                          std::to_string(c.vector[1]) + ", " + std::to_string(c.vector[2]) +
                          "}; center = {4, 5, 6}; ori_cen = {1, 1, 1}; };"));
        kt_test::Capture capture;
        ASSERT_TRUE(apply("place { trigger = 1; };"));
        // A silent run shows that no axis came out with zero length, which is the risk for
        // directions along x.
        EXPECT_EQ(capture.count(), 0u) << capture.text();
        const Floats m = matrix("t");
        expectClose({m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]}, c.want_rows);
        // The translation is center less ori_cen: {4, 5, 6} - {1, 1, 1}.
        expectClose(xlate("t"), {3, 4, 5});
        remove({"place", "t"});
    }
}

TEST_F(XformModules, WithoutTriggerNothingIsPlaced) {
    ASSERT_TRUE(apply("GDM.DefaultXform t;\nKeltrova.KTset_byvec place { &xform => <-.t; "
                      "vector = {0, 1, 0}; };"));
    // Direct calls show the return value 0 of an update that has not been triggered. Both updates
    // get the same object, as the one for picked points has to stop at the trigger too.
    EXPECT_EQ(KTset_byvec_update(obj("place"), 2, 0), 0);
    EXPECT_EQ(KTset_bypick_update(obj("place"), 2, 0), 0);
    EXPECT_EQ(matrix("t"), kUnitMatrix);
}

TEST_F(XformModules, TurnsAndMovesAlongTheObjectsOwnAxesAreTakenOnce) {
    // The object starts at x = 5, so the cases also show that a turn leaves the position alone. A
    // quarter turn about x sends y to z and z to minus y.
    const struct {
        const char* name;
        const char* change;
        Floats want_rows;  // x, y, z
        Floats want_t;
    } cases[] = {
        {"move along x", "trans_x = 2;", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {7, 0, 0}},
        {"move along z", "trans_z = -1;", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {5, 0, -1}},
        {"turn about z", "angle_z = 90;", {0, 1, 0, -1, 0, 0, 0, 0, 1}, {5, 0, 0}},
        {"turn about x", "angle_x = 90;", {1, 0, 0, 0, 0, 1, 0, -1, 0}, {5, 0, 0}},
        // A turn in the same change as a move drops the move.
        {"turn and move", "angle_z = 90; trans_x = 2;", {0, 1, 0, -1, 0, 0, 0, 0, 1}, {5, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(apply("GDM.DefaultXform t { xlate = {5, 0, 0}; };\n"
                          "Keltrova.KTset_local local { &xform => <-.t; };"));
        // This module has no trigger: setting a value is enough to run it.
        ASSERT_TRUE(apply(std::string("local { ") + c.change + " };"));
        const Floats m = matrix("t");
        expectClose({m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]}, c.want_rows, 1e-6f);
        expectClose(xlate("t"), c.want_t, 1e-6f);
        // All six values go back to 0, also the move that was dropped beside a turn, so nothing is
        // left over to be applied by a later change.
        for (const char* n : {"trans_x", "trans_y", "trans_z", "angle_x", "angle_y", "angle_z"})
            EXPECT_EQ(real("local", n), 0.0) << n;
        remove({"local", "t"});
    }
}

TEST_F(XformModules, LocalAxesScaledAndInverted) {
    ASSERT_TRUE(apply("GDM.DefaultXform t;\nKeltrova.KTset_local_axis_xform axes { &xform => <-.t; "
                      "x_vec = {0, 1, 0}; y_vec = {-1, 0, 0}; z_vec = {0, 0, 1}; scale = 2; "
                      "trans_x = 1; trans_y = 2; trans_z = 3; };"));
    // Each axis times the scale is a row: {0, 1, 0} * 2 gives row 0. The trans values go to the
    // translation and not into row 3.
    expectClose(matrix("t"), {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
    expectClose(xlate("t"), {1, 2, 3});
    ASSERT_TRUE(apply("axes { inverse = 1; };"));
    // The inverse of a turn times 2 is the turn back times 0.5, so rows and columns swap: the 2 in
    // row 0, column 1 becomes 0.5 in row 1, column 0.
    expectClose(matrix("t"), {0, -0.5f, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1});
    expectClose(xlate("t"), {1, 2, 3});  // the translation is not inverted
    // Axes that give no inverse leave the transform as it was, in one line.
    kt_test::Capture capture;
    // A zero y axis makes the matrix singular. The transform must then keep its last good matrix.
    ASSERT_TRUE(apply("axes { y_vec = {0, 0, 0}; };"));
    EXPECT_EQ(capture.count(), 1u) << capture.text();
    expectClose(matrix("t"), {0, -0.5f, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1});
    // The axes are valid again and inverse is off, so a run would write the matrix with the 2s.
    // The old values show that an inactive module leaves the transform alone.
    ASSERT_TRUE(apply("axes { active = 0; y_vec = {-1, 0, 0}; inverse = 0; };"));
    expectClose(matrix("t"), {0, -0.5f, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1});
}

TEST_F(XformModules, TheAxesOfATransformArePublishedNormalised) {
    // The rows have lengths 3, 2 and 5, so the published axes are right only if each is divided by
    // its own length.
    ASSERT_TRUE(apply("GDM.DefaultXform t { mat = {0, 3, 0, 0, -2, 0, 0, 0, 0, 0, 5, 0, 1, 1, 1, 1}; };\n"
                      "Keltrova.KTset_xyz_vec axes { &xform => <-.t; };"));
    EXPECT_EQ(KTset_xyz_vec_update(obj("axes"), 2, 0), 1);
    expectClose(array("axes", "x_vec"), {0, 1, 0});
    expectClose(array("axes", "y_vec"), {-1, 0, 0});
    expectClose(array("axes", "z_vec"), {0, 0, 1});
}

TEST(UnitVectors, RotationAndNormalisation) {
    float v[3] = {1, 0, 0};
    const float z[3] = {0, 0, 1};
    // The vector is turned in place, with the angle in degrees: 90 about z takes x to y.
    KTrotate_about_axis(v, z, 90);
    EXPECT_NEAR(v[0], 0, 1e-7);
    EXPECT_NEAR(v[1], 1, 1e-7);
    float zero[3] = {0, 0, 0};
    kt_test::Capture capture;
    EXPECT_EQ(KTunit_vector_func(zero), 0);
    // A NaN length needs its own care, because NaN compares unequal to 0 and would pass a plain
    // test for zero.
    float nan3[3] = {NAN, 0, 0};
    EXPECT_EQ(KTunit_vector_func(nan3), 0);
    EXPECT_EQ(capture.count(), 2u);
    // The length is 5, so the unit vector is {0, 0.6, 0.8}.
    float w[3] = {0, 3, 4};
    EXPECT_EQ(KTunit_vector_func(w), 1);
    EXPECT_FLOAT_EQ(w[1], 0.6f);
    EXPECT_FLOAT_EQ(w[2], 0.8f);
}

// ---- the transform editor with a scale per axis ----

class ScaleEditor : public XformModules {
  protected:
    // Hides the base version, so that has to be called by name before the editor can be parsed.
    void SetUp() override {
        XformModules::SetUp();
        ASSERT_TRUE(apply("GDM.DefaultXform t;\nKeltrova.KTGDxform_edit ed { &xform => <-.t; };"));
    }
    static Floats scaled(float sx, float sy, float sz) {
        return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1};
    }
};

TEST_F(ScaleEditor, RelativeAxisScalesAddUp) {
    ASSERT_TRUE(apply("ed { x_scale = 2; };"));
    expectClose(matrix("t"), scaled(2, 1, 1));
    EXPECT_EQ(real("ed", "x_scale"), 1.0);
    EXPECT_EQ(real("ed", "abs_x_scale"), 2.0);
    // The relative scales multiply: 1 * 2 * 2 = 4. The field is back at 1 after the first change,
    // so entering 2 again counts as a new change.
    ASSERT_TRUE(apply("ed { x_scale = 2; };"));
    expectClose(matrix("t"), scaled(4, 1, 1));
    EXPECT_EQ(real("ed", "abs_x_scale"), 4.0);
    EXPECT_EQ(real("ed", "x_scale"), 1.0);
    // A stretch along an axis wins over the uniform scale of the same change.
    ASSERT_TRUE(apply("ed { scale = 3; y_scale = 2; };"));
    // Only y changes. With the uniform scale taken as well, the diagonal would be 12, 6, 3.
    expectClose(matrix("t"), scaled(4, 2, 1));
    EXPECT_EQ(real("ed", "scale"), 1.0);
    EXPECT_EQ(real("ed", "abs_y_scale"), 2.0);
    // A scale of 0 is not taken.
    ASSERT_TRUE(apply("ed { z_scale = 0; };"));
    expectClose(matrix("t"), scaled(4, 2, 1));
}

TEST_F(ScaleEditor, RelativeTurnShowsItsAngle) {
    ASSERT_TRUE(apply("ed { x_rot = 30; };"));
    const Floats m = matrix("t");
    // Element 5 is row 1, column 1, which holds the cosine for a turn about x.
    EXPECT_NEAR(m[5], std::cos(30 * M_PI / 180), 1e-6);
    EXPECT_EQ(real("ed", "x_rot"), 0.0);
    // The relative field has gone back to 0 while this one keeps the total. The tolerance is in
    // degrees and wider than that for the matrix.
    EXPECT_NEAR(real("ed", "abs_x_rot"), 30, 1e-4);
}

TEST_F(ScaleEditor, AbsoluteFieldsReplaceTheMatrixInOrder) {
    ASSERT_TRUE(apply("ed { absolute = 1; };"));
    // In absolute mode the fields keep their values, so this turn of 10 still counts after the two
    // changes that follow.
    ASSERT_TRUE(apply("ed { x_rot = 10; };"));
    ASSERT_TRUE(apply("ed { x_scale = 2; y_scale = 3; };"));
    ASSERT_TRUE(apply("ed { z_rot = 45; };"));
    Matr4 s, rx, ry, rz, u, a, b, c, m;
    // The scale comes first, then the turns about x, y and z, then the uniform scale. Scales of 2,
    // 3 and 1 do not commute with the turns, so a different order would give another matrix. The
    // factors ry and u are units here and only complete the chain.
    MATmat4_scale(s, 2, 3, 1);
    MATmat4_x_rotate(rx, 10);
    MATmat4_y_rotate(ry, 0);
    MATmat4_z_rotate(rz, 45);
    MATmat4_scale(u, 1, 1, 1);
    MATmat4_multiply(s, rx, a);
    MATmat4_multiply(a, ry, b);
    MATmat4_multiply(b, rz, c);
    MATmat4_multiply(c, u, m);
    expectClose(matrix("t"), Floats(&m[0][0], &m[0][0] + 16), 1e-6f);
    EXPECT_EQ(real("ed", "abs_x_scale"), 2.0);
    EXPECT_EQ(real("ed", "abs_y_scale"), 3.0);
}

TEST_F(ScaleEditor, ResetAloneMakesTheTransformNeutral) {
    ASSERT_TRUE(apply("ed { x_scale = 2; x_trans = 1; };"));
    // The reset comes in a change of its own, after the scale and the move have been taken.
    ASSERT_TRUE(apply("ed { reset = 1; };"));
    EXPECT_EQ(matrix("t"), kUnitMatrix);
    expectClose(xlate("t"), {0, 0, 0});
    for (const char* n : {"abs_x_scale", "x_scale", "scale"}) EXPECT_EQ(real("ed", n), 1.0) << n;
}

TEST_F(ScaleEditor, SwitchingToAbsoluteShowsTheState) {
    ASSERT_TRUE(apply("ed { y_trans = 2; };"));
    ASSERT_TRUE(apply("ed { z_scale = 3; };"));
    ASSERT_TRUE(apply("ed { absolute = 1; };"));
    // The relative fields had gone back to neutral. Switching fills them with the totals, so
    // absolute mode starts from what the transform shows.
    EXPECT_EQ(real("ed", "y_trans"), 2.0);
    EXPECT_EQ(real("ed", "z_scale"), 3.0);
    ASSERT_TRUE(apply("ed { absolute = 0; };"));
    // Back in relative mode the entry field is neutral again, so the move of 2 is not applied a
    // second time; the total stays in abs_y_trans.
    EXPECT_EQ(real("ed", "y_trans"), 0.0);
    EXPECT_EQ(real("ed", "abs_y_trans"), 2.0);
}

TEST_F(ScaleEditor, AnEditorWithoutTransformOrTemplateDoesNothing) {
    ASSERT_TRUE(apply("Keltrova.KTGDxform_edit lone;"));
    // The direct call makes the return value visible: 0 without a transform to edit.
    EXPECT_EQ(KTGDxform_edit_update(obj("lone"), 2, 0), 0);
}

}  // namespace
