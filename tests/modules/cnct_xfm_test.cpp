// The transform utility modules through their object definitions: two transforms chained, a
// transform inverted, a field's placed coordinates handed out by axis, and the two helpers that
// copy a transform and rotate about an axis through a centre.
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/params.h"
#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// Where the transform takes the point, through its composite matrix.
std::array<float, 3> xfm_apply(OMobj_id xform, std::array<float, 3> p) {
    Matr4 m;
    EXPECT_EQ(GDxform_get_comp_matrix(xform, m), 1);
    MATvec3_mat4_multiply(p.data(), m, p.data());
    return p;
}

void xfm_expect_near(const std::array<float, 3>& got, const std::array<float, 3>& want) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << "axis " << k;
}

// The three parts of a transform as written: matrix, translation, centre.
struct XfmParts {
    Matr4 mat;
    float xlate[3], center[3];
};
XfmParts xfm_parts(OMobj_id xform) {
    XfmParts p{};
    EXPECT_EQ(GDxform_get_matrix(xform, p.mat), 1);
    EXPECT_EQ(GDxform_get_xlate(xform, p.xlate), 1);
    EXPECT_EQ(GDxform_get_center(xform, p.center), 1);
    return p;
}

bool xfm_is_identity(OMobj_id xform) {
    const XfmParts p = xfm_parts(xform);
    return MATmat_is_identity(p.mat, 4) && p.xlate[0] == 0 && p.xlate[1] == 0 && p.xlate[2] == 0 &&
           p.center[0] == 0 && p.center[1] == 0 && p.center[2] == 0;
}

class Xform : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_frame.v"}));
    }
};

TEST_F(Xform, ConcatenationTakesPointsThroughBothInOrder) {
    ASSERT_TRUE(
        parse("GDM.DefaultXform t1 { xlate = {1,0,0}; };\n"
              "GDM.DefaultXform t2 { mat = {2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1}; };\n"
              "Keltrova.DVconcat_xform cx { xform_in1 => <-.t1; xform_in2 => <-.t2; };"));
    const OMobj_id out = obj("cx.xform_out");
    XfmParts p = xfm_parts(out);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(p.mat[i][j], i == j ? (i < 3 ? 2 : 1) : 0);
    EXPECT_EQ((std::vector<float>(p.xlate, p.xlate + 3)), (std::vector<float>{2, 0, 0}));
    EXPECT_EQ((std::vector<float>(p.center, p.center + 3)), (std::vector<float>{0, 0, 0}));

    // An input turning about a centre of its own: the result, without a centre, still takes
    // every point where the two inputs take it one after the other, and follows the change.
    ASSERT_TRUE(parse("t1 { mat = {0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1}; center = {1,2,3}; };"));
    p = xfm_parts(out);
    EXPECT_EQ((std::vector<float>(p.center, p.center + 3)), (std::vector<float>{0, 0, 0}));
    for (const std::array<float, 3>& q : {std::array<float, 3>{0, 0, 0}, {1, -2, 4}, {3, 3, 3}})
        xfm_expect_near(xfm_apply(out, q), xfm_apply(obj("t2"), xfm_apply(obj("t1"), q)));
}

TEST_F(Xform, InversionUndoesTheComposite) {
    ASSERT_TRUE(
        parse("GDM.DefaultXform t { mat = {0,0,-3,0, 0,2,0,0, 1,0,0,0, 0,0,0,1}; xlate = {4,5,6}; "
              "center = {1,-1,2}; };\n"
              "Keltrova.DVinvert_xform inv { xform_in => <-.t; };"));
    const OMobj_id out = obj("inv.xform_out");
    const XfmParts p = xfm_parts(out);
    EXPECT_EQ((std::vector<float>(p.center, p.center + 3)), (std::vector<float>{0, 0, 0}));
    for (const std::array<float, 3>& q : {std::array<float, 3>{0, 0, 0}, {1, -2, 4}, {7, 3, -3}})
        xfm_expect_near(xfm_apply(out, xfm_apply(obj("t"), q)), q);

    // A matrix that cannot be undone is told, and leaves no inverse of the last one.
    kt_test::Capture cap;
    ASSERT_TRUE(parse("t.mat = {1,0,0,0, 2,0,0,0, 0,0,1,0, 0,0,0,1};"));
    EXPECT_EQ(reported(cap), "invert_xform: xform_in cannot be inverted: its matrix is singular\n");
    EXPECT_TRUE(xfm_is_identity(out));
}

// A missing input or output is told by name; an output there is left as the identity.
TEST_F(Xform, MissingTransforms) {
    ASSERT_TRUE(parse(
        "GDM.DefaultXform t { xlate = {1,2,3}; };\n"
        "Keltrova.DVconcat_xform cx { xform_in1 => <-.t; xform_in2 => <-.t; };\n"
        "Keltrova.DVinvert_xform inv { xform_in => <-.t; };\n"
        "group no_out { GDM.DefaultXform &xform_in1 => <-.t; GDM.DefaultXform &xform_in2 => <-.t; "
        "GDM.DefaultXform &xform_in => <-.t; };"));
    ASSERT_FALSE(xfm_is_identity(obj("cx.xform_out")));
    ASSERT_FALSE(xfm_is_identity(obj("inv.xform_out")));
    struct Case {
        const char* what;
        std::function<int()> run;
        const char* message;
        const char* out;  // the output left as the identity, or null
    } cases[] = {
        {"concat, no first input",
         [this] {
             kt::om::Params(obj("cx")).unset("xform_in1");
             return DVconcat_xform_update(obj("cx"), 0, 0);
         },
         "concat_xform: cannot get xform_in1\n", "cx.xform_out"},
        {"concat, no second input",
         [this] {
             EXPECT_TRUE(parse("cx.xform_in1 => <-.t;"));
             kt::om::Params(obj("cx")).unset("xform_in2");
             return DVconcat_xform_update(obj("cx"), 0, 0);
         },
         "concat_xform: cannot get xform_in2\n", "cx.xform_out"},
        {"concat, no output", [this] { return DVconcat_xform_update(obj("no_out"), 0, 0); },
         "concat_xform: cannot get xform_out\n", nullptr},
        {"invert, no input",
         [this] {
             kt::om::Params(obj("inv")).unset("xform_in");
             return DVinvert_xform_update(obj("inv"), 0, 0);
         },
         "invert_xform: cannot get xform_in\n", "inv.xform_out"},
        {"invert, no output", [this] { return DVinvert_xform_update(obj("no_out"), 0, 0); },
         "invert_xform: cannot get xform_out\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt_test::Capture cap;
        EXPECT_EQ(c.run(), 0);
        EXPECT_NE(reported(cap).find(c.message), std::string::npos) << reported(cap);
        if (c.out) {
            EXPECT_TRUE(xfm_is_identity(obj(c.out)));
        }
    }
}

class XformCoord : public Xform {
  protected:
    void build(const std::string& comp) {
        ASSERT_TRUE(parse("Keltrova.DVxform_coord xc { in => <-.f; comp = " + comp + "; };"));
        xc = obj("xc");
    }
    int coord_nspace() { return kt::om::Params(xc).get("coord_nspace", -1); }
    std::vector<float> coord() {
        const ArrBlock<const float> a = kt::om::Params(xc).get_array<float>("coord");
        return std::vector<float>(a.begin(), a.end());
    }
    OMobj_id xc = OMnull_obj;
};

TEST_F(XformCoord, SelectedAxesAfterTheFieldsTransform) {
    Grid g;
    g.n[0] = 2, g.n[1] = 2, g.n[2] = 2;
    g.o[0] = 1, g.o[1] = 2, g.o[2] = 3;
    OMobj_id f = grid_field("f", g, {});
    Matr4 m;
    MATmat4_translate(m, 10, 20, 30);
    ASSERT_EQ(FLDset_xform(f, &m[0][0]), 1);
    build("{2, 0}");
    EXPECT_EQ(coord_nspace(), 2);
    const std::vector<float> xyz = coords_of(f);
    std::vector<float> want;
    for (size_t n = 0; n < 8; ++n) want.insert(want.end(), {xyz[3 * n + 2] + 30, xyz[3 * n] + 10});
    EXPECT_EQ(coord(), want);

    // Following the transform when it changes.
    MATmat4_scale(m, 2, 2, 2);
    ASSERT_EQ(FLDset_xform(f, &m[0][0]), 1);
    want.clear();
    for (size_t n = 0; n < 8; ++n) want.insert(want.end(), {2 * xyz[3 * n + 2], 2 * xyz[3 * n]});
    EXPECT_EQ(coord(), want);
}

TEST_F(XformCoord, APlaneFieldsZIsZeroBeforeTheTransform) {
    Grid g;
    g.n[0] = 3, g.n[1] = 2, g.n[2] = 1;
    OMobj_id f = grid_field("f", g, {});
    Matr4 m;
    MATmat4_translate(m, 0, 0, 5);
    ASSERT_EQ(FLDset_xform(f, &m[0][0]), 1);
    build("{2, 1, 2}");
    EXPECT_EQ(coord_nspace(), 3);
    const std::vector<float> xy = coords_of(f);
    const std::vector<float> c = coord();
    ASSERT_EQ(c.size(), 18u);
    for (size_t n = 0; n < 6; ++n)
        EXPECT_EQ((std::vector<float>(c.begin() + 3 * n, c.begin() + 3 * n + 3)),
                  (std::vector<float>{5, xy[2 * n + 1], 5}));
}

TEST_F(XformCoord, NoAxesOrAxesThatDoNotExist) {
    Grid g;
    grid_field("f", g, {});
    build("{0, 1}");
    ASSERT_EQ(coord_nspace(), 2);
    ASSERT_EQ(coord().size(), 16u);
    {
        // An empty list asks for nothing: no message.
        kt_test::Capture cap;
        ASSERT_TRUE(parse("xc.comp = {};"));
        EXPECT_EQ(DVxform_coord_update(xc, 0, 0), 0);
        EXPECT_EQ(reported(cap), "");
        EXPECT_EQ(coord_nspace(), 0);
        EXPECT_TRUE(coord().empty());
    }
    ASSERT_TRUE(parse("xc.comp = {1};"));
    ASSERT_EQ(coord().size(), 8u);
    {
        kt_test::Capture cap;
        ASSERT_TRUE(parse("xc.comp = {0, 3};"));
        EXPECT_EQ(reported(cap), "xform_coord: comp entry 3 is not an axis (0 x, 1 y or 2 z)\n");
        EXPECT_EQ(coord_nspace(), 0);
        EXPECT_TRUE(coord().empty());
    }
}

// The two helpers the object definitions may bind: a rotation about an axis through a centre,
// and a copy made only when the input is newer than the output.
TEST_F(Xform, RotationAboutAnAxisThroughACentre) {
    ASSERT_TRUE(
        parse("group rot { double angle = 1.5707963; int axis = 2; float center[3] = "
              "{1, 0, 0}; GDM.DefaultXform xform_out; };"));
    EXPECT_EQ(DVrotate_xform_update(obj("rot"), 0, 0), 1);
    const OMobj_id out = obj("rot.xform_out");
    xfm_expect_near(xfm_apply(out, {1, 0, 5}), {1, 0, 5});  // on the axis: stays
    xfm_expect_near(xfm_apply(out, {2, 0, 0}), {1, 1, 0});  // a quarter turn about z
    EXPECT_EQ(xfm_parts(out).center[0], 0);

    // Another axis number turns nothing.
    ASSERT_TRUE(parse("rot.axis = 7;"));
    EXPECT_EQ(DVrotate_xform_update(obj("rot"), 0, 0), 1);
    EXPECT_TRUE(xfm_is_identity(out));
}

TEST_F(Xform, CopyOnlyWhenTheInputIsNewer) {
    ASSERT_TRUE(
        parse("GDM.DefaultXform t { xlate = {1,2,3}; };\n"
              "group cp { GDM.DefaultXform &xform_in => <-.t; GDM.DefaultXform xform_out; };"));
    const OMobj_id out = obj("cp.xform_out");
    // Made after the input: nothing to copy.
    EXPECT_EQ(DVcopy_xform_update(obj("cp"), 0, 0), 1);
    EXPECT_EQ(xfm_parts(out).xlate[0], 0);
    ASSERT_TRUE(parse("t.xlate = {4,5,6};"));
    EXPECT_EQ(DVcopy_xform_update(obj("cp"), 0, 0), 1);
    const XfmParts copied = xfm_parts(out);
    EXPECT_EQ((std::vector<float>(copied.xlate, copied.xlate + 3)), (std::vector<float>{4, 5, 6}));
    // The output changed last: it stays.
    const float mine[3] = {9, 9, 9};
    ASSERT_EQ(GDxform_set_xlate(out, mine), 1);
    EXPECT_EQ(DVcopy_xform_update(obj("cp"), 0, 0), 1);
    EXPECT_EQ(xfm_parts(out).xlate[0], 9);
}

}  // namespace
