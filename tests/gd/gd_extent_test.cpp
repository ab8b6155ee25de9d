// Extents, transform chains and normalisation on small object trees made in the test: each
// object record is built by hand, its transforms are transform objects of the object manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_services.h"
#include "tests/gd/gd_cam_test_util.h"
#include "tests/support/v_defs.h"

namespace {

using cam_test::expect_matrix;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Object records and their transforms, released at the end of the test.
class Tree : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v"}));
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "group data;", 0), 1);
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        for (auto& o : objects_) {
            GDobject_free_cache(o.get());
            GDxform_ref_dec(o->xform);
            GDxform_ref_dec(o->alt_xform);
            std::free(o->children);
            std::free(o->parents);
        }
        objects_.clear();
        OMtest_reset();
    }

    // A record named name; with a transform object when xform is set.
    GDobject* make(const char* name, bool xform = true, int mode = 0) {
        auto o = std::make_unique<GDobject>();
        std::memset(o.get(), 0, sizeof(GDobject));
        std::strcpy(o->name, name);
        o->id = OMnull_obj;
        o->input = OMnull_obj;
        o->visible = 1;
        o->xform_mode = mode;
        if (xform) o->xform = transform(std::string(name) + "_x" + std::to_string(objects_.size()));
        objects_.push_back(std::move(o));
        return objects_.back().get();
    }
    GDxform* transform(const std::string& name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, ("GDM.DefaultXform " + name + ";").c_str(), 0), 1);
        GDxform* x = GDxform_alloc(OMfind_str_subobj(OMinst_obj, name.c_str(), 1));
        GDxform_ref_inc(x);
        return x;
    }
    // Gives the object data extents of its own.
    static void with_extent(GDobject* o, float x0, float x1, float y0, float y1, float z0,
                            float z1) {
        o->input = OMfind_str_subobj(OMinst_obj, "data", 1);
        o->extents_valid = 1;
        o->data_dim = 3;
        o->ext_min[0] = x0;
        o->ext_max[0] = x1;
        o->ext_min[1] = y0;
        o->ext_max[1] = y1;
        o->ext_min[2] = z0;
        o->ext_max[2] = z1;
    }
    static void link(GDobject* parent, GDobject* child) {
        parent->children = static_cast<GDobject**>(std::realloc(
            parent->children, sizeof(GDobject*) * static_cast<size_t>(parent->nchildren + 1)));
        parent->children[parent->nchildren++] = child;
        child->parents = static_cast<GDobject**>(std::realloc(
            child->parents, sizeof(GDobject*) * static_cast<size_t>(child->nparents + 1)));
        child->parents[child->nparents++] = parent;
    }
    static void set_xform(GDobject* o, const float* mat, const float* centre, const float* xlate) {
        if (mat) GDxform_set_matrix(o->xform->obj, mat);
        if (centre) GDxform_set_center(o->xform->obj, centre);
        if (xlate) GDxform_set_xlate(o->xform->obj, xlate);
        GDxform_update(o->xform->obj, o->xform);
    }
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const ErrRecord& r : ERRcapture_stop()) out.push_back(r.routine + ": " + r.text);
        ERRcapture_start();
        return out;
    }

    std::vector<std::unique_ptr<GDobject>> objects_;
};

std::vector<float> ext(const float* e) {
    return std::vector<float>(e, e + 6);
}

TEST_F(Tree, ExtentsTransformThroughTheirEightCorners) {
    float e[6] = {0, 1, 0, 2, 0, 3};
    Matr4 m;
    MATmat4_z_rotate(m, 90);  // (1, 0, 0) to (0, -1, 0)
    m[3][0] = 10;
    GDextent_transform(e, &m[0][0]);
    const std::vector<float> want = {10, 12, -1, 0, 0, 3};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(e[k], want[k], 1e-5) << k;
    // A matrix that sends every corner to w = 0 gives the origin.
    float f[6] = {0, 1, 0, 1, 0, 1};
    float zero_w[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    GDextent_transform(f, zero_w);
    EXPECT_EQ(ext(f), (std::vector<float>{0, 0, 0, 0, 0, 0}));
}

TEST_F(Tree, ChildExtentsGoThroughTheChildsCompositeAndInvisibleOnesCountOnlyWhenAsked) {
    GDobject* top = make("top");
    GDobject* a = make("a");
    GDobject* b = make("b");
    link(top, a);
    link(top, b);
    with_extent(top, 0, 1, 0, 1, 0, 1);
    with_extent(a, 0, 1, 0, 1, 0, 1);
    with_extent(b, -5, -4, 0, 1, 0, 1);
    const float shift[3] = {10, 0, 0};
    set_xform(a, nullptr, nullptr, shift);
    float e[6];
    ASSERT_EQ(GDobject_get_extent(top, kIdentity, e, 0, 0), 1);
    EXPECT_EQ(ext(e), (std::vector<float>{-5, 11, 0, 1, 0, 1}));
    b->visible = 0;
    GDobject_get_extent(top, kIdentity, e, 0, 0);
    EXPECT_EQ(ext(e), (std::vector<float>{0, 11, 0, 1, 0, 1}));
    GDobject_get_extent(top, kIdentity, e, 0, 1);
    EXPECT_EQ(ext(e), (std::vector<float>{-5, 11, 0, 1, 0, 1}));
    // The raw walk takes no transform at all.
    GDobject_get_extent_raw(top, e, 0, 1);
    EXPECT_EQ(ext(e), (std::vector<float>{-5, 1, 0, 1, 0, 1}));
    // An untransformed child (xform_mode 3) has no extent of its own.
    a->xform_mode = 3;
    GDobject_get_extent(top, kIdentity, e, 0, 0);
    EXPECT_EQ(ext(e), (std::vector<float>{0, 1, 0, 1, 0, 1}));
}

TEST_F(Tree, ExtentKindsAndDimensions) {
    GDobject* o = make("o");
    float e[6];
    EXPECT_EQ(GDobject_get_my_extent(o, e, 0), 0);  // no input
    with_extent(o, 1, 2, 3, 4, 5, 6);
    o->data_dim = 2;
    ASSERT_EQ(GDobject_get_my_extent(o, e, 0), 1);
    EXPECT_EQ(ext(e), (std::vector<float>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(GDobject_get_my_extent(o, e, 1), 0);  // no window set
    const float window[6] = {-1, 1, -2, 2, -3, 3};
    std::memcpy(o->window, window, sizeof window);
    o->window_set = 1;
    ASSERT_EQ(GDobject_get_my_extent(o, e, 1), 1);
    EXPECT_EQ(ext(e), ext(window));
    EXPECT_EQ(GDobject_get_my_extent(o, e, 7), 0);
    EXPECT_EQ(reports(),
              std::vector<std::string>{"GDobject_get_my_extent: Unknown camera extents type"});
    // Extents not known yet are computed from the input field's coordinates.
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ.v"}));
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "Mesh points { nnodes = 2; nspace = 3;"
                             " coordinates { values = {-1, 7, -3, 4, 5, 6}; }; };",
                             0),
              1);
    o->input = OMfind_str_subobj(OMinst_obj, "points", 1);
    o->extents_valid = 0;
    ASSERT_EQ(GDobject_get_my_extent(o, e, 0), 1);
    EXPECT_EQ(ext(e), (std::vector<float>{-1, 4, 5, 7, -3, 6}));
    EXPECT_EQ(o->extents_valid, 1);
}

TEST_F(Tree, TheCompositeChainMultipliesFromTheObjectUpward) {
    GDobject* top = make("top");
    GDobject* child = make("child");
    link(top, child);
    // child: scale 2 about (1, 0, 0), then (0, 5, 0); composite rows 0-2 = 2, row 3 = (-2, 5, 0).
    const float scale2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    const float c1[3] = {1, 0, 0}, t1[3] = {0, 5, 0};
    set_xform(child, scale2, c1, t1);
    // top: a quarter turn about z ((1, 0, 0) to (0, -1, 0)), then (0, 0, 7).
    Matr4 rz;
    MATmat4_z_rotate(rz, 90);
    const float t2[3] = {0, 0, 7};
    set_xform(top, &rz[0][0], nullptr, t2);

    float m[16];
    ASSERT_EQ(GDobject_get_comp_matrix(child, m, 1), 1);
    // p (child) → 2p + (-2, 5, 0) → turned: (x, y) → (y, -x) → + (0, 0, 7).
    const float want[16] = {0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 5, 2, 7, 1};
    expect_matrix(m, want, "child and top");
    ASSERT_EQ(GDobject_get_comp_matrix(child, m, 0), 1);
    const float top_only[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 7, 1};
    expect_matrix(m, top_only, "without itself");
    // A top object without itself has nothing to compose.
    EXPECT_EQ(GDobject_get_comp_matrix(top, m, 0), 0);
    expect_matrix(m, kIdentity, "top without itself");
    // A parent in mode 1 contributes nothing; mode 2 its alternate's matrix without translation.
    top->xform_mode = 1;
    GDobject_get_comp_matrix(child, m, 1);
    const float child_only[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, -2, 5, 0, 1};
    expect_matrix(m, child_only, "parent in mode 1");
}

TEST_F(Tree, ThePathMatrixIgnoresEveryTranslation) {
    GDobject* a = make("a");
    GDobject* b = make("b");
    GDobject* c = make("c");
    link(a, b);
    link(b, c);
    const float t[3] = {1, 2, 3};
    set_xform(a, nullptr, nullptr, t);
    set_xform(b, nullptr, t, t);
    set_xform(c, nullptr, nullptr, t);
    float m[16];
    GDobject_get_path_matrix(c, m);
    expect_matrix(m, kIdentity, "pure translations");
    // Rotations and scales of the parents stay; mode 1 skips the first transform met.
    const float scale3[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 4, 4, 4, 1};
    set_xform(a, scale3, nullptr, nullptr);
    GDobject_get_path_matrix(c, m);
    const float want[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
    expect_matrix(m, want, "a scale above");
    c->xform_mode = 1;
    const float scale2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    set_xform(b, scale2, nullptr, nullptr);
    GDobject_get_path_matrix(c, m);
    expect_matrix(m, want, "mode 1 skips b");
}

TEST_F(Tree, TheGoverningTransformIsFoundUpTheChain) {
    GDobject* top = make("top", false);
    GDobject* child = make("child", true, 1);
    link(top, child);
    OMobj_id owner, x;
    // A mode-1 object whose parent has no transform and no parent: its own.
    ASSERT_EQ(GDobject_find_xform(child, &owner, &x), 1);
    EXPECT_EQ(x, child->xform->obj);
    top->xform = transform("top_x");
    top->id = OMfind_str_subobj(OMinst_obj, "data", 1);
    ASSERT_EQ(GDobject_find_xform(child, &owner, &x), 1);
    EXPECT_EQ(x, top->xform->obj);
    EXPECT_EQ(owner, top->id);
    // A parent in mode 2 with an alternate gives the alternate.
    top->xform_mode = 2;
    top->alt_xform = transform("top_alt");
    GDobject_find_xform(child, &owner, &x);
    EXPECT_EQ(x, top->alt_xform->obj);
    // Reset goes to that transform.
    const float t[3] = {4, 4, 4};
    GDxform_set_xlate(top->alt_xform->obj, t);
    GDtrack_test_start_rolling();
    ASSERT_EQ(GDobject_reset_xform(child), 1);
    EXPECT_EQ(GDtrack_is_rolling(), 0);  // a running roll would undo the reset
    float got[3];
    GDxform_get_xlate(top->alt_xform->obj, got);
    EXPECT_EQ(std::vector<float>(got, got + 3), (std::vector<float>{0, 0, 0}));
    GDobject* lone = make("lone", false);
    EXPECT_EQ(GDobject_find_xform(lone, &owner, &x), 0);
    EXPECT_TRUE(OMis_null_obj(x));
}

// ---- normalisation ----

struct NormCamera {
    GDcamera c;
    GDview view{};
    GDview* views[1] = {&view};
    GDobject* list[4] = {};
    explicit NormCamera(std::initializer_list<GDobject*> objs) {
        cam_test::init_camera(&c);
        view.id = OMnull_obj;
        c.views = views;
        c.nviews = 1;
        int n = 0;
        for (GDobject* o : objs) list[n++] = o;
        c.objs = list;
        c.nobjs = n;
    }
};

void expect_xform(const GDxform* x, float scale, const std::vector<float>& xlate,
                  const std::vector<float>& centre, const std::string& what) {
    float m[16], t[3], c[3];
    ASSERT_EQ(GDxform_get_matrix(x->obj, m), 1);
    GDxform_get_xlate(x->obj, t);
    GDxform_get_center(x->obj, c);
    const float want[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1};
    expect_matrix(m, want, what + " matrix");
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(t[k], xlate[k], 1e-5) << what << " translation " << k;
        EXPECT_NEAR(c[k], centre[k], 1e-5) << what << " centre " << k;
    }
}

// The extent of the object's tree as the camera sees it: through the object's whole chain and
// the camera orientation without its depth translation.
std::vector<float> seen_extent(GDcamera* c, GDobject* o) {
    Matr4 comp, orient, m;
    GDobject_get_comp_matrix(o, &comp[0][0], 1);
    std::memcpy(orient, c->orient, sizeof orient);
    orient[3][2] = 0;
    MATmat4_multiply(comp, orient, m);
    float e[6];
    if (GDobject_get_extent(o, &m[0][0], e, 0, 1) != 1) return {};
    return ext(e);
}

// A fitted extent: its middle on the camera axis (x = y = 0, and z = 0), its larger side across
// the view the window (2 wsize = 10) times norm_scale (0.8).
void expect_fitted(const std::vector<float>& e, const std::string& what, float tol = 1e-4f) {
    ASSERT_EQ(e.size(), 6u) << what;
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(0.5f * (e[2 * a] + e[2 * a + 1]), 0.0f, tol) << what << " middle " << a;
    EXPECT_NEAR(std::max(e[1] - e[0], e[3] - e[2]), 8.0f, tol) << what << " size";
}

TEST_F(Tree, AutoNormalisationFitsAKnownExtentIntoTheWindow) {
    GDobject* o = make("o");
    with_extent(o, 0, 2, 0, 4, 0, 1);
    NormCamera nc({o});
    nc.c.auto_norm = 1;
    // Uniform: 1 / max(2, 4) x 2 wsize (10) x norm_scale (0.8) = 2, about the middle of the data
    // (1, 2, 0.5), which the transform turns about and which stays where the translation puts
    // it: on the axis.
    GDtrack_test_start_rolling();
    ASSERT_EQ(GDcamera_auto_norm(&nc.c, 4), 1);
    EXPECT_EQ(GDtrack_is_rolling(), 0);
    expect_xform(o->xform, 2, {0, 0, 0}, {1, 2, 0.5f}, "fitted");
    float comp[16];
    ASSERT_EQ(GDxform_get_comp_matrix(o->xform->obj, comp), 1);
    Matr4 cm;
    std::memcpy(cm, comp, sizeof cm);
    cam_test::expect_near3(cam_test::project(cm, 1, 2, 0.5f), 0, 0, 0, "the middle");
    cam_test::expect_near3(cam_test::project(cm, 2, 4, 1), 2, 4, 1, "a corner");
    expect_fitted(seen_extent(&nc.c, o), "fitted");
    EXPECT_EQ(nc.c.normalised, 1);
    EXPECT_EQ(std::vector<float>(nc.c.last_norm_extent, nc.c.last_norm_extent + 6),
              (std::vector<float>{0, 2, 0, 4, 0, 1}));
}

// Whatever the object's transform held before, whatever the camera's orientation and wherever
// the data lie in the object's tree, the fitted tree is centred on the camera axis and fills the
// window; fitting again after the data moved centres them again.
TEST_F(Tree, AutoNormalisationPutsTheMiddleOnTheCameraAxis) {
    struct Case {
        const char* what;
        bool user_transform;  // a turn, a centre and a translation set beforehand
        bool turned_camera;
        bool data_in_child;  // the data in a shifted child of a top object without data
    };
    const Case cases[] = {
        {"plain", false, false, false},
        {"transform set before", true, false, false},
        {"camera turned", false, true, false},
        {"data in a child", false, false, true},
        {"all of them", true, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GDobject* top = make("top");
        GDobject* data = top;
        if (k.data_in_child) {
            data = make("child");
            link(top, data);
            const float shift[3] = {5, -3, 2};
            set_xform(data, nullptr, nullptr, shift);
        }
        with_extent(data, -7, -3, 10, 11, 2, 4);
        if (k.user_transform) {
            Matr4 turn;
            MATmat4_y_rotate(turn, 30);
            const float centre[3] = {1, 1, 1}, xlate[3] = {4, 5, 6};
            set_xform(top, &turn[0][0], centre, xlate);
        }
        NormCamera nc({top});
        if (k.turned_camera) {
            Matr4 turn;
            MATmat4_x_rotate(turn, 40);
            std::memcpy(nc.c.orient, turn, sizeof turn);
        }
        nc.c.auto_norm = 3;
        ASSERT_EQ(GDcamera_auto_norm(&nc.c, 8), 1);
        expect_fitted(seen_extent(&nc.c, top), "first fit", 1e-3f);
        // The data move and change shape; the next fit brings them back onto the axis.
        with_extent(data, 20, 22, -1, 0, 0, 30);
        ASSERT_EQ(GDcamera_auto_norm(&nc.c, 0), 1);
        expect_fitted(seen_extent(&nc.c, top), "second fit", 1e-3f);
    }
}

TEST_F(Tree, AutoNormalisationModesDecideWhenToFit) {
    struct Case {
        int mode;
        int flags;
        bool normalised_before;
        bool fits;
    } cases[] = {
        {0, 12, false, false}, {1, 8, false, false}, {1, 4, false, true},
        {2, 4, false, false},  {2, 8, true, true},   {3, 0, false, true},
        // The same extent as last time is not fitted again, unless the list changed.
        {3, 0, true, false},   {3, 8, true, true},
    };
    for (const Case& k : cases) {
        GDobject* o = make("o");
        with_extent(o, 0, 2, 0, 4, 0, 1);
        NormCamera nc({o});
        nc.c.auto_norm = k.mode;
        if (k.normalised_before) {
            nc.c.normalised = 1;
            const float last[6] = {0, 2, 0, 4, 0, 1};
            std::memcpy(nc.c.last_norm_extent, last, sizeof last);
        }
        EXPECT_EQ(GDcamera_auto_norm(&nc.c, k.flags), k.fits ? 1 : 0)
            << "mode " << k.mode << " flags " << k.flags;
        float m[16];
        GDxform_get_matrix(o->xform->obj, m);
        EXPECT_EQ(m[0] != 1.0f, k.fits) << "mode " << k.mode << " flags " << k.flags;
    }
}

TEST_F(Tree, AutoNormalisationLeavesWhatItCannotFit) {
    GDobject* wide = make("wide");
    with_extent(wide, -1e25f, 1e25f, 0, 1, 0, 1);
    GDobject* untransformed = make("untransformed", true, 3);
    with_extent(untransformed, 0, 1, 0, 1, 0, 1);
    NormCamera nc({wide, untransformed});
    nc.c.auto_norm = 3;
    EXPECT_EQ(GDcamera_auto_norm(&nc.c, 8), 0);
    float m[16];
    GDxform_get_matrix(wide->xform->obj, m);
    expect_matrix(m, kIdentity, "too wide");
    // True scale on in a view: a notice and nothing else.
    nc.view.ts_enable = 1;
    EXPECT_EQ(GDcamera_auto_norm(&nc.c, 8), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{"GDcamera_auto_norm: Auto-normalization not "
                                                  "performed when true scale is enabled"});
    nc.view.ts_enable = 0;
    nc.c.auto_norm = 9;
    EXPECT_EQ(GDcamera_auto_norm(&nc.c, 8), 0);
    EXPECT_EQ(reports(),
              std::vector<std::string>{"GDcamera_auto_norm: Unknown auto-normalization mode"});
}

TEST_F(Tree, NonUniformFitsKeepAFlatAxisAtTheWindowSize) {
    GDobject* o = make("flat");
    with_extent(o, 0, 2, 0, 4, 3, 3);
    NormCamera nc({o});
    nc.c.norm_scale = 0;  // no margin
    ASSERT_EQ(GDobject_ext_norm(&nc.c, o, 0), 1);
    float m[16];
    GDxform_get_matrix(o->xform->obj, m);
    EXPECT_FLOAT_EQ(m[0], 5.0f);   // 10 / 2
    EXPECT_FLOAT_EQ(m[5], 2.5f);   // 10 / 4
    EXPECT_FLOAT_EQ(m[10], 10.0f);  // dz 0: 1 × W
    // A pixel-mapped camera without pixels fits into 500 pixels, never into nothing.
    GDobject* p = make("point");
    with_extent(p, 1, 1, 1, 1, 1, 1);
    nc.c.mapping = 1;
    ASSERT_EQ(GDobject_ext_norm(&nc.c, p, 1), 1);
    GDxform_get_matrix(p->xform->obj, m);
    EXPECT_FLOAT_EQ(m[0], 500.0f);
}

TEST_F(Tree, FrameCopiesAreNormalisedAndCentredInTheirOwnRecords) {
    GDobject* copy = make("copy");
    with_extent(copy, 0, 2, 0, 4, 0, 1);
    NormCamera nc({});
    GDframe frame{1, nullptr, nullptr};
    GDobject* objs[1] = {copy};
    frame.objs = objs;
    GDflipbook book{1, &frame, &frame, &frame, nullptr};
    nc.c.flipbook = &book;
    nc.c.auto_norm = 3;
    const OMobj_id live = copy->xform->obj;
    ASSERT_EQ(GDcamera_flipbook_auto_norm(&nc.c, 8), 1);
    EXPECT_FLOAT_EQ(copy->xform->mat[0][0], 2.0f);
    EXPECT_FLOAT_EQ(copy->xform->xlate[1], 0.0f);
    EXPECT_FLOAT_EQ(copy->xform->center[1], 2.0f);
    // The copy's own composite puts the middle of its data on the axis.
    cam_test::expect_near3(cam_test::project(copy->xform->comp, 1, 2, 0.5f), 0, 0, 0,
                           "the middle", 1e-4f);
    // The transform object itself is not touched.
    float m[16];
    GDxform_get_matrix(live, m);
    expect_matrix(m, kIdentity, "live transform");
    EXPECT_EQ(GDcamera_find_frame_object(&nc.c, copy), copy);
}

// ---- bounding boxes ----

int g_lines_2d = 0, g_lines_3d = 0;
int count_2d(GDgeom*, GDstate*) {
    ++g_lines_2d;
    return 1;
}
int count_3d(GDgeom*, GDstate*) {
    ++g_lines_3d;
    return 1;
}

TEST_F(Tree, ABoundsBoxHasTwelveEdgesRaisedForAnUntransformedObject) {
    GDobject* o = make("box", false, 3);
    GDgeom g{};
    g.nspace = 3;
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
    std::memcpy(g.vert_min, lo, sizeof lo);
    std::memcpy(g.vert_max, hi, sizeof hi);
    ASSERT_EQ(GDbounds_build_geom(&g, o, nullptr, 0), 1);
    ASSERT_EQ(g.nverts, 24);
    EXPECT_EQ(g.verts.owner, GD_OWNER_HEAP);
    const auto* v = static_cast<const float*>(g.verts.data);
    for (int i = 0; i < 24; ++i) {
        const float z = v[3 * i + 2];
        EXPECT_TRUE(std::fabs(z - 0.02f) < 1e-6f || std::fabs(z - 3.02f) < 1e-6f) << i;
    }
    // Every edge joins corners that differ in exactly one coordinate.
    for (int e = 0; e < 12; ++e) {
        int differing = 0;
        for (int k = 0; k < 3; ++k) differing += v[6 * e + k] != v[6 * e + 3 + k];
        EXPECT_EQ(differing, 1) << "edge " << e;
    }
    std::free(g.verts.data);
    // An object that keeps no cache gets heap memory, which the record then owns, even when
    // the caller asks for the cache.
    cam_test::StateView sv;
    g.nspace = 2;
    ASSERT_EQ(GDbounds_build_geom(&g, o, &sv.state(), 1), 1);
    EXPECT_EQ(g.nverts, 8);
    EXPECT_EQ(g.verts.owner, GD_OWNER_HEAP);
    std::free(g.verts.data);
    o->cached = 1;
    ASSERT_EQ(GDbounds_build_geom(&g, o, &sv.state(), 1), 1);
    EXPECT_EQ(g.verts.owner, GD_OWNER_CACHE);
    // From the object's cache of the view's renderer, which owns it: dropping the cache
    // releases it.
    EXPECT_NE(o->cache[sv.view.renderer], nullptr);
    GDobject_free_cache(o);
    EXPECT_EQ(o->cache[sv.view.renderer], nullptr);
    ERRcapture_start();
    g.nspace = 4;
    EXPECT_EQ(GDbounds_build_geom(&g, o, nullptr, 0), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{"GDdraw_bounds: nspace = 4 not supported"});
}

TEST_F(Tree, ABoundsBoxIsCachedOnlyForACachedObjectOfARendererBelowNine) {
    struct Case {
        int cached;
        int renderer;
        int camera_dim;
        bool kept;  // else the box is freed once drawn (the sanitizer sees a leak)
    } cases[] = {
        {1, 0, 3, true},
        {0, 0, 3, false},
        {1, 9, 2, false},
    };
    for (const Case& k : cases) {
        cam_test::StateView v;
        v.view.ops.prim_2d_lines = count_2d;
        v.view.ops.prim_3d_lines = count_3d;
        v.view.renderer = k.renderer;
        v.state().camera_dim = k.camera_dim;
        g_lines_2d = g_lines_3d = 0;
        GDobject* o = make("box", false);
        o->cached = k.cached;
        GDgeom source{};
        source.nspace = 3;
        source.has_minmax = 1;
        ASSERT_EQ(GDdraw_bounds(o, &source, &v.state()), 1);
        const GDcache* block = k.renderer < GD_CACHE_SLOTS ? o->cache[k.renderer] : nullptr;
        if (k.kept) {
            // One entry: the box's edges, replayed with the view's line operations.
            ASSERT_NE(block, nullptr);
            ASSERT_NE(block->head, nullptr);
            EXPECT_EQ(block->head->next, nullptr);
            EXPECT_EQ(block->head->geom->type, GD_PRIM_LINES);
            EXPECT_EQ(block->head->geom->nverts, 24);
            EXPECT_EQ(block->head->draw_2d, &count_2d);
            EXPECT_EQ(block->head->draw_3d, &count_3d);
        } else {
            EXPECT_EQ(block, nullptr) << "renderer " << k.renderer;
        }
        EXPECT_EQ(g_lines_2d, k.camera_dim == 2 ? 1 : 0);
        EXPECT_EQ(g_lines_3d, k.camera_dim == 3 ? 1 : 0);
        source.has_minmax = 0;
        EXPECT_EQ(GDdraw_bounds(o, &source, &v.state()), 0);
        EXPECT_EQ(v.reports(), std::vector<std::string>{"GDdraw_bounds: No vert min/max"});
        GDobject_free_cache(o);
    }
}

}  // namespace
