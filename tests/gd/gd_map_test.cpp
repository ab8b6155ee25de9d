// Interaction helpers: display names of graphics objects, screen pixels of a camera's window
// back to device coordinates through a matrix, and the object-to-device matrix of an object as
// a camera shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "tests/gd/gd_cache_test_util.h"
#include "tests/support/test_support.h"

namespace gd_map_test {

using cache_test::Objects;
using cache_test::Scene;

// ---- display names ----

class ObjectNameTest : public ::testing::Test {
  protected:
    // The three groups are the three naming cases: a name with text, a name that is present but
    // empty, and no name at all. The last two must both fall back to the path.
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 "group net { group named { string name = \"Isosurface of pressure\"; };"
                                 " group unnamed { string name = \"\"; }; group bare; };",
                                 0),
                  1);
    }
    void TearDown() override { OMtest_reset(); }
    // Returns what GDobject_get_name leaves in a buffer said to hold size bytes. The buffer starts
    // full of 'x' with no terminator, so even an empty result has to come from a null the call
    // wrote itself. The size passed on leaves out the four spare bytes.
    static std::string name_of(const char* path, int size) {
        std::vector<char> buf(static_cast<size_t>(size) + 4, 'x');
        GDobject_get_name(OMfind_str_subobj(OMinst_obj, path, 1), buf.data(), size);
        return buf.data();
    }
};

// The size counts the terminating null, so 16 leaves 15 characters, 5 leaves "net." and 1 leaves
// only the null. A path starts below OMinst_obj, without the root's own name.
TEST_F(ObjectNameTest, TheNameElseThePathBelowTheInstances) {
    const struct {
        const char* path;
        int size;
        const char* name;
    } cases[] = {
        {"net.named", 64, "Isosurface of pressure"},
        {"net.named", 16, "Isosurface of p"},  // the drawing walk's buffer: 15 characters
        {"net.unnamed", 64, "net.unnamed"},
        {"net.bare", 64, "net.bare"},
        {"net.bare", 5, "net."},
        {"net.bare", 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(name_of(c.path, c.size), c.name) << c.path << " " << c.size;
    // Starts non-empty, so the empty string checked below must have been written by the call.
    char buf[8] = "x";
    GDobject_get_name(OMnull_obj, buf, sizeof buf);  // no object: an empty name
    EXPECT_STREQ(buf, "");
}

// Nests 60 groups under net, which makes a path of 473 characters: 3 for "net", 7 for each of
// levels 0 to 9 and 8 for each of the other 50. With a size of 300 the first 299 must come back,
// so it is the end of the path that is lost.
TEST_F(ObjectNameTest, ADeepPathIsCutToTheBuffer) {
    std::string text, path = "net";
    for (int i = 0; i < 60; ++i) text += "group level" + std::to_string(i) + " {";
    for (int i = 0; i < 60; ++i) text += "};";
    ASSERT_EQ(OMparse_buffer(OMfind_str_subobj(OMinst_obj, "net", 0), text.c_str(), 0), 1);
    for (int i = 0; i < 60; ++i) path += ".level" + std::to_string(i);
    EXPECT_EQ(name_of(path.c_str(), 300), path.substr(0, 299));
}

// ---- screen to world ----

TEST(ScreenToWorld, WindowPixelsMapToDeviceCoordinates) {
    // Expected values are 2 * (x - x0) / width - 1 across and 1 - 2 * (y - y0) / height up, the
    // sign flip turning downward rows into upward y. For pixel (150, 100) in this 200 by 200
    // window that is 2 * 50 / 200 - 1 = -0.5 and 1 - 2 * 50 / 200 = 0.5.
    GDcamera cam{};
    const int win[4] = {100, 50, 300, 250};  // x0, y0, x1, y1; rows grow downward
    std::memcpy(cam.pixel_window, win, sizeof win);
    Matr4 identity;
    MATmat4_identity(identity);
    const struct {
        int16_t x, y;
        float nx, ny;
    } cases[] = {
        {100, 250, -1.0f, -1.0f},  // bottom left
        {300, 50, 1.0f, 1.0f},     // top right
        {200, 150, 0.0f, 0.0f},    // middle
        {150, 100, -0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        const int16_t px[2] = {c.x, c.y};
        float out[2];
        GDmap2d_screen_to_world(&cam, &identity[0][0], 1, px, out);
        EXPECT_FLOAT_EQ(out[0], c.nx) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(out[1], c.ny) << c.x << "," << c.y;
    }
}

// Pixels and results are packed as x, y pairs. The translation sits in row 3, so a point is scaled
// first and then shifted: pixel (0, 100) is device (-1, -1), which becomes (-10 + 5, -20) = (-5,
// -20).
TEST(ScreenToWorld, PointsGoThroughTheMatrix) {
    GDcamera cam{};
    const int win[4] = {0, 0, 200, 100};
    std::memcpy(cam.pixel_window, win, sizeof win);
    Matr4 m;
    MATmat4_scale(m, 10.0f, 20.0f, 1.0f);
    m[3][0] = 5.0f;
    const int16_t px[6] = {0, 100, 200, 0, 100, 50};
    float out[6];
    GDmap2d_screen_to_world(&cam, &m[0][0], 3, px, out);
    const float want[6] = {-5.0f, -20.0f, 15.0f, 20.0f, 5.0f, 0.0f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out[i], want[i]) << i;
}

// Width and height are both zero here, so the usual division has no meaning and the result must be
// 0, 0 wherever the pixel lies. The matrix is null as well, and the 7s show that both outputs are
// really written.
TEST(ScreenToWorld, AnEmptyWindowGivesItsMiddle) {
    GDcamera cam{};
    const int win[4] = {10, 10, 10, 10};
    std::memcpy(cam.pixel_window, win, sizeof win);
    const int16_t px[2] = {40, 3};
    float out[2] = {7, 7};
    GDmap2d_screen_to_world(&cam, nullptr, 1, px, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
}

// ---- object to device ----

class MapMatrixTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MATmat4_scale(camera_.matrix, 0.5f, 0.25f, 1.0f);
        camera_.matrix[3][2] = 0.5f;
        for (GDobject** o : {&top_, &other_, &child_, &grandchild_, &sibling_}) *o = objects_.make();
        Objects::add_child(top_, sibling_);
        Objects::add_child(top_, child_);
        Objects::add_child(child_, grandchild_);
        // Every object gets a different scale and x shift, so a transform that is left out, added
        // or taken from the wrong object changes the result. With k = 4, grandchild_ scales by 5
        // and 6 and shifts by 4.
        float k = 1.0f;
        for (GDobject* o : {top_, other_, child_, grandchild_, sibling_}) {
            o->xform = GDxform_alloc(OMnull_obj);
            MATmat4_scale(o->xform->comp, k + 1.0f, k + 2.0f, 1.0f);
            o->xform->comp[3][0] = k;
            k += 1.0f;
        }
        objs_[0] = top_;
        objs_[1] = other_;
        camera_.objs = objs_;
        camera_.nobjs = 2;
        MATmat4_identity(scene_.state.obj_matrix);
        // No transform in this fixture has a y shift, so this value is easy to recognise if it
        // leaks into a result or gets lost from the state.
        scene_.state.obj_matrix[3][1] = 42.0f;  // whatever the state held stays
        // As every view has: a state stack, and the matrix operation a renderer binds, through
        // which a popped level puts the matrix back.
        ASSERT_EQ(GDstack_create(&scene_.view), 1);
        scene_.view.ops.state_set_obj_matrix = GDstate_set_obj_matrix;
    }
    void TearDown() override {
        GDstack_delete(&scene_.view);
        for (GDobject* o : {top_, other_, child_, grandchild_, sibling_}) std::free(o->xform);
    }
    // A nonzero own includes the object's own transform; zero stops at its parent's.
    void matrix(GDobject* o, int own, Matr4 out) {
        GDmap_get_matrix(&scene_.view, &camera_, o, &out[0][0], own);
    }
    // The tolerance allows for rounding, since the compared matrices may be multiplied up in a
    // different order.
    static void expect_equal(const Matr4 a, const Matr4 b) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(a[i][j], b[i][j], 1e-5f) << i << "," << j;
    }

    Scene scene_;
    GDcamera camera_{};
    Objects objects_;
    GDobject* objs_[2] = {};
    GDobject *top_ = nullptr, *other_ = nullptr, *child_ = nullptr, *grandchild_ = nullptr,
             *sibling_ = nullptr;
};

TEST_F(MapMatrixTest, ComposesTheTransformsAboveTheObject) {
    Matr4 own, without, parent, expect;
    // Without its own transform, an object gets its parent's full matrix; with it, its own
    // transform applies first. Siblings and other trees play no part.
    matrix(grandchild_, 0, without);
    matrix(child_, 1, parent);
    expect_equal(without, parent);
    matrix(grandchild_, 1, own);
    // The left factor applies first, as points are row vectors: the object's own transform, then
    // everything above it.
    MATmat4_multiply(grandchild_->xform->comp, without, expect);
    expect_equal(own, expect);
    matrix(child_, 0, without);
    matrix(top_, 1, parent);
    expect_equal(without, parent);
    // Top objects without their own transforms see the camera alone, whichever tree.
    Matr4 top_bare, other_bare;
    // The two top objects scale differently, 2 and 3 against 3 and 4, so equal results mean
    // neither transform was used.
    matrix(top_, 0, top_bare);
    matrix(other_, 0, other_bare);
    expect_equal(top_bare, other_bare);
    // The render state is as it was.
    EXPECT_EQ(scene_.state.obj_matrix[3][1], 42.0f);
}

TEST_F(MapMatrixTest, AnObjectNotUnderTheCameraGetsTheIdentity) {
    Objects more;
    GDobject* stranger = more.make();
    Matr4 out, identity;
    MATmat4_identity(identity);
    matrix(stranger, 1, out);
    expect_equal(out, identity);
    matrix(nullptr, 1, out);
    expect_equal(out, identity);
}

TEST_F(MapMatrixTest, ViewAndCameraAreRequired) {
    kt_test::Capture cap;
    Matr4 out, identity;
    MATmat4_identity(identity);
    // Spoils the identity beforehand, so the call has to write the matrix even though it reports
    // an error.
    out[0][0] = 9.0f;
    GDmap_get_matrix(nullptr, &camera_, top_, &out[0][0], 1);
    expect_equal(out, identity);
    GDmap_get_matrix(&scene_.view, nullptr, top_, &out[0][0], 1);
    EXPECT_EQ(kt_test::report_lines(ERRcapture_peek()),
              (std::vector<std::string>{"GDmap_get_matrix: View and camera are required",
                                        "GDmap_get_matrix: View and camera are required"}));
}

}  // namespace gd_map_test
