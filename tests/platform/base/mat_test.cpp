/*
 * Tests the 4 by 4 matrix routines, together with smaller inverses and a general product, against
 * results worked out by hand or reached by another path. Points are row vectors multiplied from
 * the left, so a translation sits in row 3 and the left factor of a product acts first. Routines
 * differ in where the result goes: the translate, scale and rotate builders and the 4 by 4 inverse
 * write to their first argument, while copy and multiply write to their last. Several checks run
 * in place, with output and input the same array.
 */
#include "platform/base/mat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class MatTest : public ::testing::Test {
  protected:
    void SetUp() override { ERRcapture_start(); }
    void TearDown() override { ERRcapture_stop(); }
};

// A tolerance of 0 demands equal values; the in-place checks use it, so both ways must come to the
// same floats.
void expect_near(const Matr4 a, const Matr4 b, float tol = 1e-5f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a[i][j], b[i][j], tol) << "element " << i << "," << j;
}

void expect_vec(const float* got, std::initializer_list<float> want, float tol = 1e-5f) {
    int k = 0;
    for (float w : want) {
        EXPECT_NEAR(got[k], w, tol) << "component " << k;
        ++k;
    }
}

bool is_identity4(const Matr4 m) {
    return MATmat_is_identity(m, 4) == 1;
}

// A general affine matrix: rotation, non-uniform scale and translation.
void sample_affine(Matr4 m) {
    Matr4 r, s, t;
    MATmat4_rotate(r, 1, 2, 3, 0.7f);
    MATmat4_scale(s, 2, 0.5f, 3);
    MATmat4_translate(t, 1, -2, 4);
    MATmat4_multiply(s, r, m);
    MATmat4_multiply(m, t, m);
}

TEST_F(MatTest, BuildersAndCopies) {
    Matr4 m, c;
    MATmat4_translate(m, 1, 2, 3);
    float p[3] = {1, 1, 1};
    MATvec3_mat4_multiply(p, m, p);  // in place
    expect_vec(p, {2, 3, 4});
    MATmat4_scale(m, 2, 3, 4);
    MATmat4_copy(m, c);
    MATvec3_mat4_multiply(p, c, p);
    expect_vec(p, {4, 9, 16});
    float q[3];
    MATvec3_copy(p, q);
    expect_vec(q, {4, 9, 16});
    MATmat4_identity(m);
    EXPECT_TRUE(is_identity4(m));
}

TEST_F(MatTest, InverseOfAKnownMatrix) {
    const Matr4 m = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 0.5f, 0}, {1, 2, 3, 1}};
    // The inverse scales by 1/2, 1/4 and 2, and its translation is the old one negated and put
    // through those factors: -1 · 0.5, -2 · 0.25, -3 · 2.
    const Matr4 want = {{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 2, 0}, {-0.5f, -0.5f, -6, 1}};
    Matr4 r;
    ASSERT_EQ(MATmat4_inverse(r, m), 1);
    expect_near(r, want, 0);

    // General matrices, in place too: m · m⁻¹ = I.
    Matr4 a, inv, prod;
    sample_affine(a);
    ASSERT_EQ(MATmat4_inverse(inv, a), 1);
    MATmat4_multiply(a, inv, prod);
    Matr4 id;
    MATmat4_identity(id);
    expect_near(prod, id);
    Matr4 b;
    MATmat4_copy(a, b);
    ASSERT_EQ(MATmat4_inverse(b, b), 1);
    expect_near(b, inv, 0);
}

TEST_F(MatTest, SingularMatricesGiveZeroAndIdentity) {
    struct Case {
        const char* what;
        Matr4 m;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the dependent case row 2 is the sum of rows 0 and 1. A NaN must count as singular too,
    // though it compares false with any threshold.
    const Case cases[] = {
        {"zero", {}},
        {"zero row", {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {"dependent rows", {{1, 2, 3, 0}, {4, 5, 6, 0}, {5, 7, 9, 0}, {1, 1, 1, 1}}},
        {"flattening", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}},
        {"not a number", {{nan, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Matr4 r;
        // The fill is not an identity, so the check below shows that a failed inverse writes one.
        std::memset(r, 0x55, sizeof r);
        EXPECT_EQ(MATmat4_inverse(r, c.m), 0);
        EXPECT_TRUE(is_identity4(r));
    }
}

TEST_F(MatTest, MultiplyAndTransposeMayWriteOverTheirInputs) {
    Matr4 a, b, want;
    sample_affine(a);
    MATmat4_x_rotate(b, 33);
    b[0][3] = 0.25f;  // a projective column as well
    MATmat4_multiply(a, b, want);

    Matr4 r;
    MATmat4_copy(a, r);
    MATmat4_multiply(r, b, r);  // over the first factor
    expect_near(r, want, 0);
    MATmat4_copy(b, r);
    MATmat4_multiply(a, r, r);  // over the second
    expect_near(r, want, 0);

    Matr4 sq, sq_want;
    MATmat4_multiply(a, a, sq_want);
    MATmat4_copy(a, sq);
    MATmat4_multiply(sq, sq, sq);
    expect_near(sq, sq_want, 0);

    Matr4 t, t_want;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) t_want[i][j] = a[j][i];
    MATmat4_copy(a, t);
    MATmat4_transpose(t, t);
    expect_near(t, t_want, 0);
}

TEST_F(MatTest, RotationSense) {
    struct Case {
        const char* what;
        void (*build)(Matr4, float);
        float degrees;
        float in[3];
        float out[3];
    };
    // With row vectors, 90 degrees about x takes y to z and about y takes z to x, both
    // right-handed; about z it takes x to -y, the opposite sense. Angles beyond a turn wrap, as
    // 450 does to 90.
    const Case cases[] = {
        {"x 90", MATmat4_x_rotate, 90, {0, 1, 0}, {0, 0, 1}},
        {"x -90", MATmat4_x_rotate, -90, {0, 1, 0}, {0, 0, -1}},
        {"x 450", MATmat4_x_rotate, 450, {0, 1, 0}, {0, 0, 1}},
        {"y 90", MATmat4_y_rotate, 90, {0, 0, 1}, {1, 0, 0}},
        {"z 90 turns the other way", MATmat4_z_rotate, 90, {1, 0, 0}, {0, -1, 0}},
        {"z 180", MATmat4_z_rotate, 180, {1, 0, 0}, {-1, 0, 0}},
        {"x 30", MATmat4_x_rotate, 30, {0, 1, 0}, {0, 0.8660254f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Matr4 m;
        c.build(m, c.degrees);
        float v[3];
        MATvec3_mat4_multiply(c.in, m, v);
        expect_vec(v, {c.out[0], c.out[1], c.out[2]}, 1e-6f);
    }
    // Quarter turns are exact.
    Matr4 m;
    MATmat4_y_rotate(m, 270);
    EXPECT_EQ(m[0][0], 0.0f);
    EXPECT_EQ(m[0][2], 1.0f);
    MATmat4_x_rotate(m, 360);
    EXPECT_TRUE(is_identity4(m));
}

TEST_F(MatTest, AxisRotationIsRightHandedInRadians) {
    struct Case {
        const char* what;
        float axis[3];
        float radians;
        float in[3];
        float out[3];
    };
    const float q = static_cast<float>(kPi / 2);
    // The axis need not have unit length. About (1, 1, 1) a third of a turn carries x to y, y to z
    // and z to x. About z this goes the opposite way to MATmat4_z_rotate for the same sign of
    // angle.
    const Case cases[] = {
        {"x", {1, 0, 0}, q, {0, 1, 0}, {0, 0, 1}},
        {"y", {0, 1, 0}, q, {0, 0, 1}, {1, 0, 0}},
        {"z", {0, 0, 1}, q, {1, 0, 0}, {0, 1, 0}},
        {"axis not of unit length", {0, 0, 5}, q, {1, 0, 0}, {0, 1, 0}},
        {"diagonal, a third of a turn",
         {1, 1, 1},
         static_cast<float>(2 * kPi / 3),
         {1, 0, 0},
         {0, 1, 0}},
        {"zero axis gives the identity", {0, 0, 0}, 1.0f, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Matr4 m;
        MATmat4_rotate(m, c.axis[0], c.axis[1], c.axis[2], c.radians);
        float v[3];
        MATvec3_mat4_multiply(c.in, m, v);
        expect_vec(v, {c.out[0], c.out[1], c.out[2]}, 1e-6f);
    }
    // Same sense as the x builder.
    Matr4 a, b;
    MATmat4_rotate(a, 1, 0, 0, static_cast<float>(40 * kPi / 180));
    MATmat4_x_rotate(b, 40);
    expect_near(a, b, 1e-6f);
}

// The angle decomposition of the animation and transform editors: angles about x, y, z in
// degrees of a rotation matrix, z negated.
bool angles_of(const Matr4 r, double out[3]) {
    double m[16];
    for (int i = 0; i < 16; ++i) m[i] = r[i / 4][i % 4];
    // Rounding can push a cosine just past 1, where acos gives NaN. Values are held to -1 to 1,
    // and a NaN becomes -1.
    auto clamp = [](double v) { return v > 1 ? 1 : (v < -1 || v != v ? -1 : v); };
    // For the product x turn · y turn · z turn, element 2 is -sin y, so a is sin y and g is cos y,
    // taken as not negative. The y angle found thus lies between -90 and 90 degrees, and the test
    // angles must stay inside that.
    const double a = -m[2];
    if (1 - a * a < 0) return false;
    const double g = static_cast<float>(std::sqrt(1 - a * a));
    if (g > 1) return false;
    double y = std::acos(g);
    if (a < 0) y = -y;
    double x, z;
    // Divided by cos y, elements 10 and 6 are the cosine and sine of x, and elements 0 and 1 the
    // cosine and minus the sine of z. The sign of the sine picks the half turn that acos cannot
    // tell.
    if (g >= 1e-35 || g <= -1e-35) {
        x = std::acos(clamp(m[10] / g));
        if (m[6] / g < 0) x = -x;
        z = std::acos(clamp(m[0] / g));
        if (m[1] / g < 0) z = -z;
    } else {
        // With cos y at 0 the x and z turns act about the same line and only a combination of them
        // is left in the matrix, so all of it goes to x and z is set to 0.
        x = std::acos(clamp(m[5]));
        if (-m[9] < 0) x = -x;
        z = 0;
    }
    out[0] = x * 180 / kPi;
    out[1] = y * 180 / kPi;
    out[2] = z * -180 / kPi;
    return true;
}

TEST_F(MatTest, EulerAnglesRoundTripThroughTheEditorsDecomposition) {
    const float angles[][3] = {
        {10, 20, 30}, {-45, 60, 170}, {0, 0, -90}, {89, -30, 5}, {-120, 10, -150}, {0, 0, 0},
    };
    for (const auto& ang : angles) {
        SCOPED_TRACE(testing::Message() << ang[0] << ", " << ang[1] << ", " << ang[2]);
        Matr4 rx, ry, rz, r;
        MATmat4_x_rotate(rx, ang[0]);
        MATmat4_y_rotate(ry, ang[1]);
        MATmat4_z_rotate(rz, ang[2]);
        MATmat4_multiply(rx, ry, r);
        MATmat4_multiply(r, rz, r);
        double back[3];
        ASSERT_TRUE(angles_of(r, back));
        // The tolerance is wide because acos is steep near 1: an error of 1e-7 in the cosine of a
        // small angle shifts it by up to about 0.026 degrees.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], ang[k], 0.05) << "axis " << k;
    }
}

TEST_F(MatTest, PointAndVectorBatches) {
    Matr4 m;
    MATmat4_z_rotate(m, -90);  // (1, 0, 0) → (0, 1, 0)
    m[3][0] = 10;              // plus a translation
    float vecs[6] = {1, 0, 0, 0, 0, 2};
    MATxform_vecs(2, vecs, m, vecs);  // no translation, in place
    expect_vec(vecs, {0, 1, 0, 0, 0, 2});

    const float pts[6] = {1, 0, 0, 0, 0, 2};
    float w[8];
    MATxform_verts(2, pts, m, w);
    expect_vec(w, {10, 1, 0, 1, 10, 0, 2, 1});

    float xy[4] = {1, 0, 0, 3};
    m[2][0] = 100;  // z is 0 for 2-D points, so row 2 plays no part
    m[0][3] = 5;    // and w is ignored
    // (0, 3) turns to (-3, 0) and moves to (7, 0). Were w not ignored, the first point would be
    // divided by 1 · 5 + 1 = 6.
    MATxform_verts2(2, xy, m, xy);
    expect_vec(xy, {10, 1, 7, 0});

    float n[9] = {3, 0, 4, 0, 0, 0, 0, -2, 0};
    MATnormalize_vecs(3, n);
    expect_vec(n, {0.6f, 0, 0.8f, 0, 0, 0, 0, -1, 0});
}

TEST_F(MatTest, PerspectivePointsDivideByWAndInvertBack) {
    Matr4 p, inv;
    ASSERT_EQ(MATmat4_perspect(90, 1, 3, p), 1);
    struct Case {
        float in[3];
        float ndc[3];
    };
    // Depth runs as -2 + 3/z, which gives 1 at the near plane, -1 at the far one and -0.5 at z 2.
    // At 90 degrees the edge lies where x equals z, hence (2, -2, 2) maps to (1, -1).
    const Case cases[] = {
        {{0, 0, 1}, {0, 0, 1}},   // near plane at depth 1
        {{0, 0, 3}, {0, 0, -1}},  // far plane at -1
        {{0, 0, 2}, {0, 0, -0.5f}},
        {{2, -2, 2}, {1, -1, -0.5f}},  // the 90-degree edges
    };
    ASSERT_EQ(MATmat4_inverse(inv, p), 1);
    for (const Case& c : cases) {
        float d[3], back[3], d2[2];
        MATxform_verts3(1, c.in, p, d);
        expect_vec(d, {c.ndc[0], c.ndc[1], c.ndc[2]});
        MATxform_verts3(1, d, inv, back);
        expect_vec(back, {c.in[0], c.in[1], c.in[2]}, 1e-5f);
        MATxform_verts3to2(1, c.in, p, d2, 0);
        expect_vec(d2, {c.ndc[0], c.ndc[1]});
    }
    Matr4 bad;
    EXPECT_EQ(MATmat4_perspect(180, 1, 3, bad), 0);
    EXPECT_EQ(MATmat4_perspect(45, 2, 2, bad), 0);
    EXPECT_TRUE(is_identity4(bad));
    EXPECT_EQ(ERRcapture_peek().size(), 2u);
}

TEST_F(MatTest, SamplingAProjection) {
    // An affine matrix samples to itself.
    Matr4 a, q;
    sample_affine(a);
    ASSERT_EQ(MATmat4_sample_perspect(q, a), 1);
    expect_near(q, a, 1e-5f);

    // A perspective view: q takes the centre of the view volume to the origin and agrees with
    // the projection to first order there.
    Matr4 view, proj, p;
    MATmat4_translate(view, 0.5f, 0, 4);
    MATmat4_perspect(60, 2, 10, proj);
    MATmat4_multiply(view, proj, p);
    ASSERT_EQ(MATmat4_sample_perspect(q, p), 1);
    EXPECT_EQ(q[0][3], 0.0f);
    EXPECT_EQ(q[3][3], 1.0f);
    Matr4 pinv;
    ASSERT_EQ(MATmat4_inverse(pinv, p), 1);
    const float origin[3] = {0, 0, 0};
    float c[3], qc[3];
    MATxform_verts3(1, origin, pinv, c);  // the centre, before the projection
    MATvec3_mat4_multiply(c, q, qc);
    expect_vec(qc, {0, 0, 0}, 1e-5f);
    // A step of 0.01 along z changes the depth by about 0.0045, so the tolerance of 2e-3 still
    // tells a wrong slope, while the second-order part, near 1.4e-5, passes.
    const float h = 1e-2f;
    for (int axis = 0; axis < 3; ++axis) {
        float step[3] = {c[0], c[1], c[2]};
        step[axis] += h;
        float exact[3], lin[3];
        MATxform_verts3(1, step, p, exact);
        MATvec3_mat4_multiply(step, q, lin);
        expect_vec(lin, {exact[0], exact[1], exact[2]}, 2e-3f);
    }

    Matr4 zero = {};
    EXPECT_EQ(MATmat4_sample_perspect(q, zero), 0);
    EXPECT_TRUE(is_identity4(q));
}

TEST_F(MatTest, SpaceDimensionAfterATransform) {
    struct Case {
        const char* what;
        void (*build)(Matr4);
        int in, out;
    };
    // A scale of z keeps the plane z = 0 where it is, so 2 stays 2; moving along z or tilting the
    // plane takes its points out of it and needs 3. An input of 3 stays 3.
    const Case cases[] = {
        {"identity", [](Matr4 m) { MATmat4_identity(m); }, 2, 2},
        {"turn in the plane", [](Matr4 m) { MATmat4_z_rotate(m, 30); }, 2, 2},
        {"scale of z", [](Matr4 m) { MATmat4_scale(m, 2, 2, 5); }, 2, 2},
        {"z translation", [](Matr4 m) { MATmat4_translate(m, 1, 1, 0.5f); }, 2, 3},
        {"turn out of the plane", [](Matr4 m) { MATmat4_x_rotate(m, 30); }, 2, 3},
        {"already 3-D", [](Matr4 m) { MATmat4_identity(m); }, 3, 3},
    };
    for (const Case& c : cases) {
        Matr4 m;
        c.build(m);
        int out = -1;
        EXPECT_EQ(MATmat4_xform_dim(m, c.in, &out), 1);
        EXPECT_EQ(out, c.out) << c.what;
    }
}

TEST_F(MatTest, IdentityIsExact) {
    Matr4 m;
    MATmat4_identity(m);
    EXPECT_EQ(MATmat_is_identity(m, 4), 1);
    m[3][2] = 1e-30f;
    EXPECT_EQ(MATmat_is_identity(m, 4), 0);
    const float flat3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(MATmat_is_identity(flat3, 3), 1);
}

TEST_F(MatTest, OrthonormalizeKeepsTheFirstRowsDirection) {
    Matr4 m = {{2, 0, 0, 0}, {1, 3, 0, 0}, {1, 1, 0.5f, 0}, {7, 8, 9, 1}};
    // Row 0 is only scaled, to (1, 0, 0). Row 1 loses its part along row 0 and goes from (1, 3, 0)
    // to (0, 1, 0); row 2 loses both parts. Row 3, the translation, is kept.
    ASSERT_EQ(MATmat4_orthonormalize(m), 1);
    const Matr4 want = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}};
    expect_near(m, want, 1e-6f);

    Matr4 dep = {{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Matr4 before;
    MATmat4_copy(dep, before);
    // Row 1 is twice row 0, so no second direction is left. Failure leaves the matrix as it was,
    // where the inverse writes an identity.
    EXPECT_EQ(MATmat4_orthonormalize(dep), 0);
    expect_near(dep, before, 0);
}

TEST_F(MatTest, GeneralProductMayWriteOverItsLeftFactor) {
    // (2 × 3) · (3 × 2).
    const float a[6] = {1, 2, 3, 4, 5, 6};
    const float b[6] = {7, 8, 9, 10, 11, 12};
    float r[4];
    MATvec_by_mat(a, b, r, 2, 3, 2);
    expect_vec(r, {58, 64, 139, 154}, 0);

    // One vector through a 3 × 3 frame, the result over the vector.
    float g[3] = {1, 2, 3};
    const float frame[9] = {0, 1, 0, -1, 0, 0, 0, 0, 2};
    MATvec_by_mat(g, frame, g, 1, 3, 3);
    expect_vec(g, {-2, 1, 6}, 0);

    // Several rows over themselves, with fewer result columns than input columns.
    float rows[6] = {1, 2, 3, 4, 5, 6};
    const float pick[6] = {1, 0, 0, 1, 1, 1};  // 3 × 2: (x + z, y + z)
    // The second result row goes to elements 2 and 3, and element 3 is also the first input of
    // that row, so the row must be finished before it is stored.
    MATvec_by_mat(rows, pick, rows, 2, 3, 2);
    expect_vec(rows, {4, 5, 10, 11}, 0);

    // A wide result (more than fits the scratch row on the stack).
    std::vector<float> wide(40, 1.0f), one = {2.0f}, out(40);
    MATvec_by_mat(one.data(), wide.data(), out.data(), 1, 1, 40);
    for (float v : out) EXPECT_EQ(v, 2.0f);
}

TEST_F(MatTest, SmallInversesReturnTheDeterminant) {
    float m3[9] = {2, 0, 0, 0, 4, 0, 1, 0, 1};
    // The inverse replaces its argument, and the determinant comes back: 2 · 4 · 1 = 8.
    EXPECT_FLOAT_EQ(MATmat3_inverse(m3), 8);
    expect_vec(m3, {0.5f, 0, 0, 0, 0.25f, 0, -0.5f, 0, 1});

    float m2[4] = {1, 2, 3, 4};
    EXPECT_FLOAT_EQ(MATmat2_inverse(m2), -2);
    expect_vec(m2, {-2, 1, 1.5f, -0.5f});

    // Singular: the determinant 0 and the matrix as it was.
    float s3[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    const std::vector<float> s3_before(s3, s3 + 9);
    // Row 1 is twice row 0. Callers tell failure by the returned 0 alone, since the matrix gives
    // no sign of it.
    EXPECT_EQ(MATmat3_inverse(s3), 0.0f);
    EXPECT_EQ(std::vector<float>(s3, s3 + 9), s3_before);
    float s2[4] = {1, 2, 2, 4};
    EXPECT_EQ(MATmat2_inverse(s2), 0.0f);
    expect_vec(s2, {1, 2, 2, 4}, 0);

    float t[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    MATmat3_transpose(t, t);
    expect_vec(t, {1, 4, 7, 2, 5, 8, 3, 6, 9}, 0);
}

}  // namespace
