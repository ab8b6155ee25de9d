// Object checks, the vector and matrix helpers, extents, fitting and element access.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "src/geom/geom_obj.h"
#include "src/geom/geom_util.h"
#include "tests/geom/geom_test_support.h"

using geom_test::heap;
using geom_test::list_of;
using geom_test::Obj;

namespace {

// The reporter is a plain function pointer that gets only the text, so the messages have to be
// gathered in a global.
std::vector<std::string> g_check_messages;
void check_reporter(const char* m) { g_check_messages.emplace_back(m); }

// Empties the list first, so the messages belong to the latest check alone. The checks call the
// reporter before this returns.
int run_check(const GEOMobj* o) {
    g_check_messages.clear();
    return GEOMcheck_obj(o, 0, check_reporter);
}

TEST(GeomCheck, CountsExtentsAndRanges) {
    {
        Obj m(GEOMcreate_mesh(nullptr, heap<float>(std::vector<float>(15, 0.f)), 5, 1, 1));
        // The mesh is made with 5 vertices, then its dimensions are overwritten, so 3 times 2 asks
        // for 6 while the list still holds 5.
        m->mesh.m = 3, m->mesh.n = 2;
        EXPECT_EQ(run_check(m.get()), 0);
        ASSERT_EQ(g_check_messages.size(), 1u);
        EXPECT_EQ(g_check_messages[0], "number of vertices: 5 does not match the expected number: 6");
    }
    {
        // The six numbers are a min and a max for each axis; here x runs from 1 to 0.
        const float ext[6] = {1, 0, 0, 1, 0, 1};
        Obj o(GEOMcreate_obj(GEOM_SPHERE, ext));
        EXPECT_EQ(run_check(o.get()), 0);
        ASSERT_EQ(g_check_messages.size(), 1u);
        EXPECT_EQ(g_check_messages[0], "extent min: 1.000000 is greater than max: 0.000000");
    }
    {
        const float c[3] = {0, 0, 0};
        // A negative radius is reported but the object still passes with 1. A NaN in the same
        // place makes the check fail with 0.
        float r = -1;
        Obj s(GEOMcreate_sphere(nullptr, const_cast<float*>(c), &r, nullptr, nullptr, 1, 0));
        EXPECT_EQ(run_check(s.get()), 1);
        ASSERT_EQ(g_check_messages.size(), 1u);
        EXPECT_NE(g_check_messages[0].find("radii array entry"), std::string::npos);
        s->sphere.radii.l[0] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(run_check(s.get()), 0);
        EXPECT_NE(g_check_messages.back().find("nan encountered in radii"), std::string::npos);
    }
    {
        Obj m(GEOMcreate_mesh(nullptr, heap<float>(std::vector<float>(12, 0.f)), 2, 2, 1));
        std::vector<float> col(12, 0.5f);
        // Index 4 is the second component of the second vertex. A colour above 1 is reported and
        // passes, as the negative radius does, while a NaN fails.
        col[4] = 1.5f;
        GEOMadd_colors_float(m.get(), col.data(), 4, 0);
        EXPECT_EQ(run_check(m.get()), 1);
        EXPECT_EQ(g_check_messages.size(), 1u);
        m->mesh.colors.l[4] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(run_check(m.get()), 0);
    }
    EXPECT_EQ(run_check(nullptr), 0);
    EXPECT_EQ(g_check_messages[0], "NULL object received");
}

// The flag in data and the list must agree in both directions. Adding normals sets the flag, so it
// has to be cleared again by hand to get a list without one.
TEST(GeomCheck, FlagWithoutListAndListWithoutFlag) {
    Obj m(GEOMcreate_mesh(nullptr, heap<float>(std::vector<float>(12, 0.f)), 2, 2, 1));
    m->data |= GEOM_NORMALS;
    EXPECT_EQ(run_check(m.get()), 0);
    EXPECT_EQ(g_check_messages[0], "number of normals: 0, does not match the number of verts: 4");
    m->data &= ~GEOM_NORMALS;
    GEOMadd_normals(m.get(), heap<float>(std::vector<float>(12, 0.f)), 4, 1);
    m->data &= ~GEOM_NORMALS;
    EXPECT_EQ(run_check(m.get()), 0);
    EXPECT_EQ(g_check_messages[0], "object has normal information but flag is not set");
    // Puts the flag back, so that flag and list agree again when the object is released.
    m->data |= GEOM_NORMALS;
}

TEST(GeomVec, MatricesUnderTheRowVectorRule) {
    float m[16], p[3];
    // Under this rule the z rotation by 90 degrees takes the x axis to -y, while the x rotation
    // below takes the y axis to +z. The signs are part of the expected behaviour.
    GEOMmat_rotate_z(90, m);
    p[0] = 1, p[1] = 0, p[2] = 0;
    GEOMmat_transform_point(p, m);
    EXPECT_NEAR(p[0], 0, 1e-6);
    EXPECT_NEAR(p[1], -1, 1e-6);
    GEOMmat_rotate_x(90, m);
    p[0] = 0, p[1] = 1, p[2] = 0;
    GEOMmat_transform_point(p, m);
    EXPECT_NEAR(p[1], 0, 1e-6);
    EXPECT_NEAR(p[2], 1, 1e-6);

    float z[16] = {};
    // The last diagonal element stays 0, so the transformed point has w = 0. The result is the
    // largest float in place of a division by zero.
    z[0] = z[5] = z[10] = 1;
    p[0] = 1, p[1] = 2, p[2] = 3;
    GEOMmat_transform_point(p, z);
    EXPECT_EQ(p[0], 3.4028235e38f);
    EXPECT_EQ(p[2], 3.4028235e38f);

    // The first two rows are equal, so there is no inverse. The call returns 1 and must leave the
    // output alone, which the 7s show.
    float sing[16] = {1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 1, 0, 0, 0, 0, 1};
    float out[16];
    for (float& f : out) f = 7;
    EXPECT_EQ(GEOMmat_invert(out, sing), 1);
    EXPECT_EQ(out[0], 7);

    // A translation times its inverse, in place, is the identity.
    float t[16], ti[16], prod[16];
    GEOMmat_translate(t, 1, 2, 3);
    GEOMmat_copy(ti, t);
    // Source and result are the same array, so the inversion may not read elements that it has
    // already overwritten.
    ASSERT_EQ(GEOMmat_invert(ti, ti), 0);
    GEOMmat_multiply(t, ti, prod);
    float id[16];
    GEOMmat_identity(id);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(prod[i], id[i], 1e-6) << i;

    float zero[3] = {0, 0, 0};
    // A zero vector has no direction; its z becomes 1, so no division by a zero length takes
    // place.
    GEOMvec_normalize(zero);
    EXPECT_EQ(zero[2], 1.0f);

    // A rotation about the x axis given as an axis is the x rotation.
    float ra[16], rx[16];
    // The axis has length 2, so it must be normalized inside the call. The angle is in radians
    // here but in degrees for GEOMmat_rotate_x: pi/3 is 60.
    GEOMmat_rotate_axis(ra, 2, 0, 0, float(M_PI / 3));
    GEOMmat_rotate_x(60, rx);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(ra[i], rx[i], 1e-5) << i;
}

TEST(GeomExtent, MeshExtentAndBothFittings) {
    const std::vector<float> v = {0, 0, 0, 2, 0, 0, 0, 4, 0, 2, 4, 0};
    Obj a(GEOMcreate_mesh(nullptr, heap(v), 2, 2, 1));
    GEOMupdate_extent(a.get());
    EXPECT_EQ(a->has_extent, 1);
    EXPECT_EQ(std::vector<float>(a->extent, a->extent + 6), (std::vector<float>{0, 2, 0, 4, 0, 0}));
    // Each axis is scaled on its own, so x from 0..2 and y from 0..4 both become -1..1. The flat z
    // keeps its vertices at 0, yet its extent is set to -1..1.
    GEOMnormalize_obj_axes(a.get());
    EXPECT_EQ(list_of(a->mesh.verts), (std::vector<float>{-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0}));
    EXPECT_EQ(std::vector<float>(a->extent, a->extent + 6),
              (std::vector<float>{-1, 1, -1, 1, -1, 1}));

    Obj b(GEOMcreate_mesh(nullptr, heap(v), 2, 2, 1));
    GEOMupdate_extent(b.get());
    // One factor serves all axes, taken from the longest side: 2/4 = 0.5 about the centre (1, 2,
    // 0). So x becomes -0.5..0.5, y becomes -1..1, and the flat z extent stays 0..0.
    GEOMnormalize_obj(b.get());
    EXPECT_EQ(list_of(b->mesh.verts),
              (std::vector<float>{-0.5f, -1, 0, 0.5f, -1, 0, -0.5f, 1, 0, 0.5f, 1, 0}));
    EXPECT_EQ(std::vector<float>(b->extent, b->extent + 6),
              (std::vector<float>{-0.5f, 0.5f, -1, 1, 0, 0}));
}

TEST(GeomExtent, SpheresTitlesAndEmptyObjects) {
    float c[3] = {0, 0, 0}, r = 2;
    Obj s(GEOMcreate_sphere(nullptr, c, &r, nullptr, nullptr, 1, 0));
    // The radius counts as well as the centre: 0 - 2 and 0 + 2 on each axis.
    GEOMupdate_extent(s.get());
    EXPECT_EQ(std::vector<float>(s->extent, s->extent + 6),
              (std::vector<float>{-2, 2, -2, 2, -2, 2}));

    Obj l(GEOMcreate_label(nullptr, 0));
    GEOMadd_label(l.get(), "T", c, nullptr, 1, nullptr, 0x800);
    GEOMupdate_extent(l.get());
    EXPECT_EQ(l->has_extent, 0);

    // With no points the extent stays inside out, min 1e30 above max -1e30, so has_extent must be
    // looked at before the numbers are used.
    Obj t(GEOMcreate_obj(GEOM_POLYTRI, nullptr));
    GEOMupdate_extent(t.get());
    EXPECT_EQ(t->has_extent, 0);
    EXPECT_EQ(std::vector<float>(t->extent, t->extent + 6),
              (std::vector<float>{1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f}));
}

TEST(GeomExtent, ElementAccessAndRemoval) {
    Obj m(GEOMcreate_mesh(nullptr, heap<float>(std::vector<float>(12, 1.f)), 2, 2, 1));
    float out[3] = {5, 5, 5};
    {
        kt_test::Capture cap;
        // The mesh has four vertices, numbered 0 to 3, so 4 is the first index out of range.
        GEOMget_obj_vertex(m.get(), 0, 4, out, 0);
        EXPECT_NE(cap.text().find("GEOMget_obj_vertex: not enough vertices in object"),
                  std::string::npos);
    }
    // Removing colours that were never added is allowed and leaves data at 0.
    GEOMremove_data(m.get(), GEOM_COLORS);
    EXPECT_EQ(m->data, 0u);
    GEOMadd_colors_float(m.get(), heap<float>(std::vector<float>(12, 0.5f)), 4, 1);
    EXPECT_TRUE(m->data & GEOM_COLORS);
    GEOMremove_data(m.get(), GEOM_COLORS);
    EXPECT_FALSE(m->data & GEOM_COLORS);
    EXPECT_EQ(m->mesh.colors.n, 0);
    EXPECT_EQ(m->mesh.colors.l, nullptr);

    GEOMscalar_list one{};
    float f = 3;
    GEOMappend_scalars(&one, &f, 1, 100, 0);
    // Deleting the last element gives up the storage too: the pointer is null and the size 0, not
    // merely the count.
    EXPECT_EQ(GEOMdelete_scalar(&one, 0), 0);
    EXPECT_EQ(one.l, nullptr);
    EXPECT_EQ(one.size, 0);
}

}  // namespace
