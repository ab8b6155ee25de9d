// Illuminated polylines, what is prepared for drawing: the illumination texture, the pattern
// of dashes and ramps, the tangents, the pattern index, and the three methods on a module made
// from the object definitions (their sizes, the refusals of bad parameters and connectivity).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/render/gl/gl_iline.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using Floats = std::vector<float>;

// ---- the illumination texture ----

std::vector<uint8_t> ilp_texmap(int w, int h, double Ka, double Kd, double Ks, double n, double p,
                                double blend) {
    // Fields not set here, such as those of the pattern, keep the defaults of iline_params, so a
    // texture test depends on its eight arguments alone.
    iline_params q;
    q.width = w;
    q.height = h;
    q.Ka = Ka;
    q.Kd = Kd;
    q.Ks = Ks;
    q.n = n;
    q.p = p;
    q.Blend = blend;
    // Four bytes per texel. The 0xAB filling makes a byte that iline_fill_texmap leaves unwritten
    // show up as a wrong value rather than pass as a zero.
    std::vector<uint8_t> t(static_cast<size_t>(w) * h * 4, 0xAB);
    iline_fill_texmap(q, t.data());
    return t;
}

// With Ka and Ks at 0 and both exponents at 1, the grey level is the diffuse term alone. It is cut
// to a whole byte, not rounded: 0.866 x 255 = 220.8 gives 220.
TEST(IlineTexture, DiffuseOnlyDependsOnTheLightColumn) {
    const std::vector<uint8_t> t = ilp_texmap(4, 2, 0, 1, 0, 1, 1, 0);
    // l = -1, -0.5, 0, 0.5 → sqrt(1 - l^2) = 0, 0.866, 1, 0.866.
    const int grey[4] = {0, 220, 255, 220};
    // Both rows expect the same greys, because the row only matters to the specular term, which is
    // off here. Blend 0 makes each texel opaque.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) {
            // Texels lie row by row, four bytes each with the opacity last: row 1, column 2 is
            // texel 6 and starts at byte 24.
            const uint8_t* x = &t[static_cast<size_t>(4 * (i * 4 + j))];
            SCOPED_TRACE("row " + std::to_string(i) + " column " + std::to_string(j));
            EXPECT_EQ(x[0], grey[j]);
            EXPECT_EQ(x[1], grey[j]);
            EXPECT_EQ(x[2], grey[j]);
            EXPECT_EQ(x[3], 255);
        }
}

TEST(IlineTexture, BlendSetsTheBaseOpacityAndSpecularRaisesIt) {
    // Blend 1 without specular light: transparent everywhere.
    const std::vector<uint8_t> flat = ilp_texmap(4, 2, 0.2, 0.5, 0, 1, 1, 1);
    // Starting at 3 and stepping by 4 visits the opacity bytes only; the colours are not zero,
    // since Ka and Kd are set.
    for (size_t k = 3; k < flat.size(); k += 4) EXPECT_EQ(flat[k], 0) << k;
    // With Ks 1, n 1: row 1 (v = 0), column 2 (l = 0) has r = 1, so the specular byte is 255;
    // row 1, column 0 (l = -1) has r = 0.
    const std::vector<uint8_t> specular = ilp_texmap(4, 2, 0, 0, 1, 1, 1, 1);
    // Texel 6 is row 1, column 2. Blend 1 gives a base opacity of 0, so the 255 comes wholly from
    // the highlight, which keeps it visible on an otherwise transparent line.
    EXPECT_EQ(specular[4 * 6 + 3], 255);
    EXPECT_EQ(specular[4 * 6 + 0], 255);
    EXPECT_EQ(specular[4 * 4 + 3], 0);
    // Row 0 (v = -1): r = l, so column 3 (l = 0.5) gets 127 over a base of 0 and column 1
    // (r below 0) nothing.
    EXPECT_EQ(specular[4 * 3 + 3], 127);
    // A negative r has to count as no highlight. Used as it is, l = -0.5 would give a negative
    // term in this texel.
    EXPECT_EQ(specular[4 * 1 + 3], 0);
}

// Terms that give infinities or non-numbers (an exponent below zero where the base is 0, a
// factor 0 times an infinity, factors below 0) are clamped into bytes, never wrapped.
TEST(IlineTexture, OutOfRangeTermsAreClampedNotWrapped) {
    struct Case {
        const char* what;
        double Ka, Kd, Ks, n, p, blend;
        // At this texel both power terms have base 0, so a negative exponent gives infinity,
        // expected as 255. Multiplied by a factor of 0 that infinity is not a number, and the grey
        // expected is then 0. Converting either to a byte without clamping first would be
        // undefined in C++.
        int grey_col0, alpha_col0;  // row 1 (v = 0), column 0 (l = -1): sqrt term 0, r = 0
    } cases[] = {
        {"diffuse exponent below 0 at a zero base", 0, 1, 0, 1, -1, 0, 255, 255},
        {"zero factor times infinity", 0, 0, 0, 1, -1, 0, 0, 255},
        {"specular exponent below 0 at r = 0", 0, 0, 1, -2, 1, 1, 255, 255},
        {"negative ambient", -5, 0, 0, 1, 1, 0, 0, 255},
        {"blend above 1", 0, 0, 0, 1, 1, 3, 0, 0},
        {"blend far below 0", 0, 0, 0, 1, 1, -100, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> t = ilp_texmap(4, 2, c.Ka, c.Kd, c.Ks, c.n, c.p, c.blend);
        // Texel 4 of a texture 4 wide is row 1, column 0, the one the expected values are given
        // for.
        const uint8_t* x = &t[4 * 4];
        EXPECT_EQ(x[0], c.grey_col0);
        EXPECT_EQ(x[3], c.alpha_col0);
    }
}

// ---- the pattern ----

struct EffectCase {
    const char* what;
    // L entries of the effect come first, then S entries of spacing, so want holds L + S values.
    int inverse, dash, width, stair, L, S;
    double trans;
    int line_width;
    Floats want;
};

TEST(IlineEffect, DashesAndRampsOfEveryKind) {
    // Kept as a float so that the expected a / 2 and 1 - a are worked out in the same precision as
    // the float results they are compared with.
    const float a = 0.4f;
    const EffectCase cases[] = {
        {"dash, opacity", 0, 1, 0, 0, 2, 2, a, 3, {0, 0, a, a}},
        {"dash, width", 0, 1, 1, 0, 2, 1, a, 3, {1, 1, 3}},
        {"inverse dash, opacity", 1, 1, 0, 0, 1, 2, a, 3, {1, 1 - a, 1 - a}},
        {"inverse dash, width", 1, 1, 1, 0, 2, 1, a, 3, {3, 3, 1}},
        {"falling ramp of opacity", 0, 0, 0, 0, 4, 1, 1, 3, {0.75f, 0.5f, 0.25f, 0, 1}},
        {"rising inverse of the falling ramp", 1, 0, 0, 0, 4, 1, 1, 3, {0.25f, 0.5f, 0.75f, 1, 0}},
        {"rising ramp of opacity", 0, 0, 0, 1, 4, 1, 1, 3, {0, 0.25f, 0.5f, 0.75f, 1}},
        {"falling inverse of the rising ramp", 1, 0, 0, 1, 4, 1, 1, 3, {1, 0.75f, 0.5f, 0.25f, 0}},
        {"odd stair of opacity", 0, 0, 0, 2, 5, 3, a, 3, {0, a / 2, a, a / 2, 0, a, a, a}},
        {"even inverse stair of width", 1, 0, 1, 2, 4, 1, a, 3, {3, 1.5f, 1.5f, 3, 1}},
        {"odd inverse stair: middle takes the spacing", 1, 0, 0, 2, 3, 1, 1, 3, {1, 0, 1, 0}},
        {"one-entry stair (no halves)", 0, 0, 0, 2, 1, 1, a, 3, {a, a}},
        {"width ramp of a thin line", 0, 0, 1, 0, 3, 1, a, 1, {1, 1, 1, 1}},
        {"inverse width ramp of a thin line", 1, 0, 1, 0, 3, 1, a, 1, {1, 1, 1, 1}},
        {"no effect part", 0, 0, 0, 0, 0, 2, a, 3, {a, a}},
    };
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.what);
        iline_params p;
        p.InverseEffect = c.inverse;
        p.StairDash = c.dash;
        p.TranspWidth = c.width;
        p.StairType = c.stair;
        p.effectLength = c.L;
        p.effectSpacing = c.S;
        p.Trans = c.trans;
        p.lineWidth = c.line_width;
        // The buffer has exactly the L + S entries the fill may write, and no case expects -7, so
        // a skipped entry fails its comparison.
        Floats got(c.want.size(), -7);
        ASSERT_TRUE(iline_fill_effect(p, got.data()));
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t k = 0; k < got.size(); ++k) EXPECT_FLOAT_EQ(got[k], c.want[k]) << k;
    }
}

TEST(IlineEffect, RampOfAnUnknownStairTypeIsRefused) {
    iline_params p;
    // StairDash 0 selects the ramps, the branch in which StairType chooses the shape; 0, 1 and 2
    // are the types the other cases draw.
    p.StairDash = 0;
    p.StairType = 3;
    p.effectLength = 2;
    p.effectSpacing = 1;
    Floats got(3, -7);
    EXPECT_FALSE(iline_fill_effect(p, got.data()));
    // A refusal must come before the first write, so the caller's array still holds its old
    // values.
    EXPECT_EQ(got, Floats(3, -7));
}

// The expected index is k - step, brought into 0..n-1 whatever the sign or size of step. For n 5,
// step 7, k 0 it is -7, which wraps to 3; for step -12, k 4 it is 16, which wraps to 1. A plain
// C++ remainder would leave the first at -2.
TEST(IlineEffect, PatternIndexWrapsAnyStep) {
    struct Case {
        int64_t n, step, k, want;
    } cases[] = {
        {5, 2, 0, 3}, {5, 2, 1, 4}, {5, 2, 2, 0}, {5, 2, 3, 1}, {5, 0, 0, 0},
        {5, 5, 0, 0}, {5, 7, 0, 3}, {5, -1, 0, 1}, {5, -12, 4, 1},
        {1, 3, 9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(iline_pattern_index(c.n, c.step, c.k), c.want)
            << "n " << c.n << " step " << c.step << " k " << c.k;
}

// ---- tangents ----

TEST(IlineTangents, UnitSegmentDirections) {
    struct Case {
        const char* what;
        int nspace;
        Floats coords;
        // Pairs of first and last node of each line, both inclusive: {0, 2} is one line through
        // nodes 0, 1 and 2.
        std::vector<int64_t> conn;
        // Each node takes the unit direction to the next one and the last node repeats the
        // direction before it. From (0,0) to (3,4) the length is 5, giving 0.6, 0.8 at both ends.
        // Segments of no length, and lines of one node, give zeros instead of a division by 0.
        Floats want;
    } cases[] = {
        {"a bend", 3, {0, 0, 0, 1, 0, 0, 1, 2, 0}, {0, 2}, {1, 0, 0, 0, 1, 0, 0, 1, 0}},
        {"a repeated node", 3, {0, 0, 0, 0, 0, 0, 0, 0, 3}, {0, 2}, {0, 0, 0, 0, 0, 1, 0, 0, 1}},
        {"two lines in 2D", 2, {0, 0, 3, 4, 5, 5, 5, 1}, {0, 1, 2, 3},
         {0.6f, 0.8f, 0.6f, 0.8f, 0, -1, 0, -1}},
        {"a line of one node", 2, {1, 1, 2, 2}, {0, 0, 1, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The coordinates are one flat array, so the node count follows from nspace: 8 values in
        // 2D are 4 nodes.
        const int64_t nnodes = static_cast<int64_t>(c.coords.size()) / c.nspace;
        Floats got(c.coords.size(), -7);
        iline_fill_tangents(c.nspace, nnodes, c.coords.data(),
                            static_cast<int64_t>(c.conn.size()) / 2, c.conn.data(), got.data());
        for (size_t k = 0; k < got.size(); ++k) EXPECT_FLOAT_EQ(got[k], c.want[k]) << k;
    }
}

// ---- the methods on a module ----

class IlineModule : public ::testing::Test {
  protected:
    // Capturing starts before the module is made, and the closing reports() drops whatever making
    // it printed, so a test sees only the messages it causes itself.
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(GDgl_iline_register_funcs(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"Keltrova.v", "gd.v", "templ.v", "templ_iline.v"}));
        ERRcapture_start();
        ASSERT_TRUE(apply("Keltrova.Illuminated_Lines il;"));
        il_ = OMfind_str_subobj(OMinst_obj, "il", 0);
        ASSERT_FALSE(OMis_null_obj(il_));
        reports();
    }
    // The instances go while messages are still captured, and the object manager is reset last,
    // once nothing made from its definitions is left.
    void TearDown() override {
        kt_test::destroyInstances();
        ERRcapture_stop();
        OMtest_reset();
    }
    static bool apply(const std::string& text) {
        return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1;
    }
    // Reading the messages ends the capture, so it is started again at once. Each call therefore
    // returns only the lines since the previous call, and a call whose result is ignored serves to
    // clear them.
    static std::vector<std::string> reports() {
        std::vector<std::string> out = kt_test::report_lines(ERRcapture_stop());
        ERRcapture_start();
        return out;
    }
    // Copies the values out, so the result does not depend on the array block, which is released
    // on return.
    Floats floats(const char* name) const {
        const ArrBlock<const float> b = kt::om::Params(il_).get_array<float>(name);
        return Floats(b.get(), b.get() + b.size());
    }
    // Refers to the instance made last. After destroyInstances() it has to be looked up again
    // before use.
    OMobj_id il_ = OMnull_obj;
};

TEST_F(IlineModule, TextureFollowsTheIlluminationModel) {
    // No method is called by hand: setting the parameters must itself bring TexMap up to date.
    ASSERT_TRUE(apply("il.param { width = 4; height = 2; IlluminationModel { Ka = 0; Kd = 1; "
                      "Ks = 0; n = 1; p = 1; Blend = 0; }; };"));
    EXPECT_EQ(reports(), std::vector<std::string>{});
    const ArrBlock<const uint8_t> t = kt::om::Params(il_).get_array<uint8_t>("TexMap");
    ASSERT_EQ(t.size(), 32);
    // The expected texture comes from the same fill function, so this checks that the module's
    // parameters reach it in the right places; the values themselves are checked in the
    // IlineTexture tests.
    EXPECT_EQ(std::vector<uint8_t>(t.get(), t.get() + 32), ilp_texmap(4, 2, 0, 1, 0, 1, 1, 0));
}

TEST_F(IlineModule, PatternFollowsTheAnimationSettings) {
    ASSERT_TRUE(apply("il.param { IlluminationModel.Trans = 0.5; AnimationEffect { "
                      "effectLength = 5; effectSpacing = 3; StairDash = 0; StairType = 2; "
                      "animationOn = 1; }; };"));
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // An odd stair of 5 with Trans 0.5 climbs 0, 0.25, 0.5 and comes back, then 3 entries of
    // spacing hold 0.5.
    EXPECT_EQ(floats("effect_data"), (Floats{0, 0.25f, 0.5f, 0.25f, 0, 0.5f, 0.5f, 0.5f}));
}

TEST_F(IlineModule, TangentsTakeTheShapeOfTheCoordinates) {
    ASSERT_TRUE(apply("il { coords = {{0,0,0},{1,0,0},{1,2,0}}; conn = {0, 2}; };"));
    EXPECT_EQ(reports(), std::vector<std::string>{});
    EXPECT_EQ(floats("tangents"), (Floats{1, 0, 0, 0, 1, 0, 0, 1, 0}));
    int ndim = 0;
    int64_t dims[8] = {};
    // The tangents must keep the nodes by components shape, not become a flat array of 9 values.
    ASSERT_EQ(OMget_array_dims_n(kt::om::Params(il_).find("tangents"), &ndim, dims), 1);
    EXPECT_EQ(ndim, 2);
    EXPECT_EQ(dims[0], 3);
    EXPECT_EQ(dims[1], 3);
}

// Parameters and connectivity that would wrap, divide by zero or read past an array are
// refused with one message each, leaving what was computed before.
TEST_F(IlineModule, BadSettingsAreRefused) {
    struct Case {
        const char* what;
        const char* text;
        // The method under test is called directly, so its return value can be checked as well as
        // its message.
        int (*method)(OMobj_id, int, int);
        const char* report;
    } cases[] = {
        {"zero width", "il.param.width = 0;", iline_calc_texmap,
         "iline_calc_texmap: texture size 0 x 64 is out of range"},
        {"negative height", "il.param.height = -3;", iline_calc_texmap,
         "iline_calc_texmap: texture size 64 x -3 is out of range"},
        {"texels beyond what OpenGL takes", "il.param { width = 65536; height = 65536; };",
         iline_calc_texmap, "iline_calc_texmap: texture size 65536 x 65536 is out of range"},
        {"empty pattern",
         "il.param.AnimationEffect { animationOn = 1; effectLength = 0; effectSpacing = 0; };",
         iline_create_effect_data,
         "iline_create_effect_data: effectLength 0 and effectSpacing 0 give no pattern: neither "
         "may be negative and together they need at least one entry"},
        {"negative spacing",
         "il.param.AnimationEffect { animationOn = 1; effectLength = 4; effectSpacing = -2; };",
         iline_create_effect_data,
         "iline_create_effect_data: effectLength 4 and effectSpacing -2 give no pattern: neither "
         "may be negative and together they need at least one entry"},
        {"unknown stair",
         "il.param.AnimationEffect { animationOn = 1; StairDash = 0; StairType = 7; };",
         iline_create_effect_data, "iline_create_effect_data: StairType 7 is not 0, 1 or 2"},
        {"a pair past the nodes", "il { coords = {{0,0},{1,0}}; conn = {0, 2}; };",
         iline_calc_tangents, "iline_calc_tangents: conn pair 0 (0, 2) is outside nodes 0..1"},
        {"a pair running backwards", "il { coords = {{0,0},{1,0},{2,0}}; conn = {2, 1}; };",
         iline_calc_tangents, "iline_calc_tangents: conn pair 0 (2, 1) is outside nodes 0..2"},
        {"four coordinates per node", "il { coords = {{0,0,0,0},{1,0,0,0}}; conn = {0, 1}; };",
         iline_calc_tangents, "iline_calc_tangents: field has nspace==1 !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Applying the bad setting may already run the method and report. That first report is
            // silenced and then cleared, so the direct call below accounts for the single line
            // expected.
            ErrSquash quiet;
            apply(c.text);
        }
        reports();
        EXPECT_EQ(c.method(il_, 2, 0), 0);
        EXPECT_EQ(reports(), std::vector<std::string>{c.report});
        // A new module for each case, so that one bad setting cannot cause the refusal expected of
        // the next.
        kt_test::destroyInstances();
        ASSERT_TRUE(apply("Keltrova.Illuminated_Lines il;"));
        il_ = OMfind_str_subobj(OMinst_obj, "il", 0);
        reports();
    }
}

TEST_F(IlineModule, MissingParameterEndsTheReading) {
    // The leading minus deletes the parameter from the module.
    ASSERT_TRUE(apply("-il.param.HaloModel.lineWidth;"));
    reports();
    iline_params p;
    // The result has to be checked before p is used: after a failure not all of its fields come
    // from the module.
    EXPECT_FALSE(iline_get_params(il_, p));
    EXPECT_EQ(reports(), std::vector<std::string>{"iline: bad local param"});
    EXPECT_EQ(p.haloWidth, 2);
    EXPECT_EQ(p.animationOn, 0);
    EXPECT_EQ(p.effectLength, 0);
}

TEST_F(IlineModule, TextureOfTheWrongSizeIsReported) {
    // The texture's size cut off its parameters.
    const int64_t three = 3;
    // Three bytes cannot match the default 64 x 64 texture, which needs 64 x 64 x 4 = 16384. The
    // method has to notice this before filling, or it would write past the array.
    ASSERT_EQ(OMset_array_dims(kt::om::Params(il_).find("TexMap"), 1, &three), 1);
    reports();
    EXPECT_EQ(iline_calc_texmap(il_, 2, 0), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "iline_calc_texmap: texture not correct size 3 != 16384"});
}

}  // namespace
