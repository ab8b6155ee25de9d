// 3-vectors, 4 x 4 matrices (row order, row vectors) and index gathers of the geometry library.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "src/geom/geom_util.h"

namespace {

// kPi is a double, so the degree conversions below are carried out in double and only the final
// cosine and sine are rounded to float.
constexpr double kPi = 3.14159265358979323846;
// The bound is absolute, not relative to the size of the entries: a matrix that scales three axes
// by 1e-11 has a determinant of about 1e-33 and counts as singular.
constexpr float kSingular = 1e-30f;

// The caller picks axis and sense by naming the element positions: cosine at c0 and c1, sine at
// s0, minus sine at s1, and 1 on the diagonal of the axis that stays. With (5, 6, 9, 10, 0) and 90
// degrees, r[6] is 1 and r[9] is -1, so the row vector (0, 1, 0) goes to (0, 0, 1).
void rotation(float* r, double radians, int c0, int s0, int s1, int c1, int one) {
    std::memset(r, 0, 16 * sizeof(float));
    const auto c = static_cast<float>(std::cos(radians));
    const auto s = static_cast<float>(std::sin(radians));
    r[c0] = c;
    r[s0] = s;
    r[s1] = -s;
    r[c1] = c;
    r[one] = 1;
    r[15] = 1;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// To length 1, leaving a zero vector as it is; whether it had a length.
bool unit(float* v) {
    const float len = std::sqrt(dot3(v, v));
    // The test also catches tiny vectors: the square of 1e-30 underflows to 0 in float, so (1e-30,
    // 0, 0) is left as it is.
    if (len == 0) return false;
    v[0] /= len, v[1] /= len, v[2] /= len;
    return true;
}

}  // namespace

// Each element depends only on the same element of a and b, so r may be either of them.
void GEOMvec_sub(float* r, const float* a, const float* b) {
    r[0] = a[0] - b[0], r[1] = a[1] - b[1], r[2] = a[2] - b[2];
}

void GEOMvec_add(float* r, const float* a, const float* b) {
    r[0] = a[0] + b[0], r[1] = a[1] + b[1], r[2] = a[2] + b[2];
}

void GEOMvec_copy(float* r, const float* a) { std::memmove(r, a, 3 * sizeof(float)); }

// All three products are formed before anything is stored, so r may be a or b.
void GEOMvec_cross(float* r, const float* a, const float* b) {
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    r[0] = x, r[1] = y, r[2] = z;
}

void GEOMvec_cross_product(float* r, const float* a, const float* b) { GEOMvec_cross(r, a, b); }

// Swapping p1 and p2 flips the sign. With (0, 0, 0), (1, 0, 0), (0, 1, 0) the result is (0, 0, 1);
// its length is twice the area of the triangle, so three points on a line give a zero vector.
void GEOMtri_normal(const float* p0, const float* p1, const float* p2, float* r) {
    float a[3], b[3];
    GEOMvec_sub(a, p1, p0);
    GEOMvec_sub(b, p2, p0);
    GEOMvec_cross(r, a, b);
}

void GEOMvec_normalize(float* v) {
    if (!unit(v)) v[0] = 0, v[1] = 0, v[2] = 1;
}

float GEOMsqrtf(double value) { return static_cast<float>(std::sqrt(value)); }

void GEOMnop() {}

void GEOMmat_identity(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1;
}

void GEOMmat_copy(float* r, const float* m) { std::memmove(r, m, 16 * sizeof(float)); }

void GEOMmat_rotate_x(float degrees, float* r) {
    rotation(r, degrees * kPi / 180, 5, 6, 9, 10, 0);
}

void GEOMmat_rotate_y(float degrees, float* r) {
    // cos at 0 and 10, -sin at 2, sin at 8.
    rotation(r, degrees * kPi / 180, 0, 8, 2, 10, 5);
}

void GEOMmat_rotate_z(float degrees, float* r) {
    // cos at 0 and 5, -sin at 1, sin at 4.
    rotation(r, degrees * kPi / 180, 0, 4, 1, 5, 10);
}

void GEOMmat_translate(float* r, float tx, float ty, float tz) {
    GEOMmat_identity(r);
    r[12] = tx, r[13] = ty, r[14] = tz;
}

void GEOMmat_scale(float* r, float sx, float sy, float sz) {
    GEOMmat_identity(r);
    r[0] = sx, r[5] = sy, r[10] = sz;
}

void GEOMmat_transform_point(float* p, const float* m) {
    // The coordinates are copied first because p is overwritten one axis at a time while all three
    // are still needed.
    const float x = p[0], y = p[1], z = p[2];
    // For a matrix whose fourth column is (0, 0, 0, 1) w is 1 and the divisions below change
    // nothing; any other column gives a perspective divide.
    const float w = x * m[3] + y * m[7] + z * m[11] + m[15];
    if (w == 0) {
        p[0] = p[1] = p[2] = FLT_MAX;
        return;
    }
    p[0] = (x * m[0] + y * m[4] + z * m[8] + m[12]) / w;
    p[1] = (x * m[1] + y * m[5] + z * m[9] + m[13]) / w;
    p[2] = (x * m[2] + y * m[6] + z * m[10] + m[14]) / w;
}

// With row vectors the product applies a first and b second: a translation by (1, 0, 0) times a
// scale by 2 takes the origin to (2, 0, 0).
void GEOMmat_multiply(const float* a, const float* b, float* r) {
    float t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                           a[4 * i + 3] * b[12 + j];
    std::memcpy(r, t, sizeof t);
}

// Sums go straight into r without a temporary, so r must not overlap a or b. With n = 0 each
// element becomes 0.
void GEOMmat_multiply_general(const float* a, const float* b, float* r, int rows, int n,
                              int cols) {
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            float s = 0;
            for (int k = 0; k < n; ++k) s += a[i * n + k] * b[k * cols + j];
            r[i * cols + j] = s;
        }
}

void GEOMmat_transpose(float* r, const float* m) {
    // The temporary lets r be m.
    float t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) t[4 * j + i] = m[4 * i + j];
    std::memcpy(r, t, sizeof t);
}

// Builds the transposed cofactors of all 16 elements in inv, takes the determinant from them and
// divides. Nothing reaches r before the singular test, which is what lets r be m and leaves it
// untouched on failure.
int GEOMmat_invert(float* r, const float* m) {
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
             m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
             m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
              m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
              m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expansion along the first row of m: its cofactors stand in the first column of inv, at 0, 4,
    // 8 and 12.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (std::fabs(det) < kSingular) return 1;
    for (int i = 0; i < 16; ++i) r[i] = inv[i] / det;
    return 0;
}

// c0, c1 and c2 are the cofactors of the first row; they give the determinant and then, divided by
// it, the first column of the inverse. The temporary t lets r be m.
float GEOMmat3_invert(float* r, const float* m) {
    const float c0 = m[4] * m[8] - m[5] * m[7];
    const float c1 = m[5] * m[6] - m[3] * m[8];
    const float c2 = m[3] * m[7] - m[4] * m[6];
    const float det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    if (std::fabs(det) < kSingular) return 0;
    float t[9];
    t[0] = c0 / det;
    t[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    t[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    t[3] = c1 / det;
    t[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    t[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    t[6] = c2 / det;
    t[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    t[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    std::memcpy(r, t, sizeof t);
    return det;
}

// The two numbers are the second column of the inverse in reverse order. For (2, 1, 0, 4) the
// determinant is 8 and the result is 0.25 and -0.125.
float GEOMmat2_solve(float* r, const float* m) {
    const float det = m[0] * m[3] - m[1] * m[2];
    if (std::fabs(det) < kSingular) return 0;
    r[0] = m[0] / det;
    r[1] = -m[1] / det;
    return det;
}

// Gram-Schmidt on the upper three rows: row 0 keeps its direction, row 1 loses its part along row
// 0, and row 2 is rebuilt as their cross product. A zero row 0 stays zero, and row 2 then becomes
// zero too.
void GEOMmat_orthonormalize(float* r, const float* m) {
    float row0[3] = {m[0], m[1], m[2]};
    unit(row0);
    float row1[3] = {m[4], m[5], m[6]};
    const float along = dot3(row1, row0);
    for (int i = 0; i < 3; ++i) row1[i] -= along * row0[i];
    unit(row1);
    float row2[3];
    GEOMvec_cross(row2, row0, row1);
    // The cross product fixes only the line of row 2; the old row 2 decides its sign, so a
    // mirroring matrix stays mirroring.
    if (dot3(row2, m + 8) < 0)
        for (float& v : row2) v = -v;
    float t[16];
    // The whole matrix is copied first, since the row copies replace three elements each: the
    // fourth column and the translation row pass through unchanged.
    std::memcpy(t, m, sizeof t);
    std::memcpy(t, row0, sizeof row0);
    std::memcpy(t + 4, row1, sizeof row1);
    std::memcpy(t + 8, row2, sizeof row2);
    std::memcpy(r, t, sizeof t);
}

// Builds an orthonormal frame u, v, w with u along the axis, goes into that frame, rotates about
// its first axis and comes back. Axis (0, 0, 1) with pi / 2 takes (0, 1, 0) to (-1, 0, 0).
void GEOMmat_rotate_axis(float* r, float x, float y, float z, float radians) {
    float u[3] = {x, y, z};
    if (!unit(u)) u[0] = 0, u[1] = 0, u[2] = 1;
    float v[3] = {0, 1, 0};
    // The starting vector must not be nearly parallel to u. It is y unless u lies within about 45
    // degrees of y, and then z, so removing the part along u leaves a usable length.
    if (std::fabs(u[1]) > 0.7071f) v[1] = 0, v[2] = 1;
    const float along = dot3(v, u);
    for (int i = 0; i < 3; ++i) v[i] -= along * u[i];
    if (!unit(v)) v[0] = 0, v[1] = 0, v[2] = 1;
    float w[3];
    GEOMvec_cross(w, u, v);
    float f[16] = {u[0], u[1], u[2], 0, v[0], v[1], v[2], 0, w[0], w[1], w[2], 0, 0, 0, 0, 1};
    float ft[16], rot[16];
    GEOMmat_transpose(ft, f);
    rotation(rot, radians, 5, 6, 9, 10, 0);
    // The transposed frame turns a row vector into its components along u, v and w, so it has to
    // be the left factor; f on the right leads back.
    GEOMmat_multiply(ft, rot, r);
    GEOMmat_multiply(r, f, r);
}

// Transforms a base point e and the three points e + o[i], takes the differences of the images,
// and multiplies by the inverse of the step matrix so that the chosen steps drop out again.
void GEOMmat_linear_part(float* r, const float* m) {
    const float d[3] = {m[3], m[7], m[11]};
    const float s = m[15];
    float e[3] = {0, 0, 0};
    float o[3][3];
    if (d[0] != 0 || d[1] != 0 || d[2] != 0) {
        const float dd = dot3(d, d);
        const float len = std::sqrt(dd);
        float n[3];
        if (s != 0) {
            // w is p . d + s, so at the origin it is s, and a step of n = s d / (d . d) makes it
            // 2s.
            for (int i = 0; i < 3; ++i) n[i] = s * d[i] / dd;
        } else {
            // With s = 0 the origin itself has w = 0 and cannot serve as base point; e moves one
            // unit along d, where w is len.
            for (int i = 0; i < 3; ++i) e[i] = n[i] = d[i] / len;
        }
        float p[3];
        // Both forms make p . n cancel term by term; for n = (0, 0, 1) the second one gives (1,
        // -1, 0).
        if (n[0] != n[1])
            p[0] = n[1] - n[2], p[1] = -n[2] - n[0], p[2] = n[1] + n[0];
        else
            p[0] = n[2] + n[1], p[1] = -n[0] - n[2], p[2] = n[1] - n[0];
        if (!unit(p)) p[0] = 0, p[1] = 0, p[2] = 1;
        std::memcpy(o[0], p, sizeof p);
        GEOMvec_cross(o[1], p, n);
        std::memcpy(o[2], n, sizeof n);
    } else {
        const float q = std::fabs(m[0] * (m[5] * m[10] - m[6] * m[9]) -
                                  m[1] * (m[4] * m[10] - m[6] * m[8]) +
                                  m[2] * (m[4] * m[9] - m[5] * m[8]));
        // The step shrinks as the matrix enlarges: a determinant of 4 gives steps of 0.5. The
        // outer cases bound the step and keep a zero determinant out of the division.
        const float h = q > 1e8f ? 1e-6f : q < 1e-8f ? 1e6f : 1 / std::sqrt(q);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) o[i][j] = i == j ? h : 0;
    }
    float f[16] = {o[0][0], o[0][1], o[0][2], 0, o[1][0], o[1][1], o[1][2], 0,
                   o[2][0], o[2][1], o[2][2], 0, 0,       0,       0,       1};
    float finv[16];
    // GEOMmat_invert writes nothing for a singular matrix, so finv needs a defined value
    // beforehand.
    GEOMmat_identity(finv);
    GEOMmat_invert(finv, f);
    float te[3] = {e[0], e[1], e[2]};
    GEOMmat_transform_point(te, m);
    float dm[16];
    for (int i = 0; i < 3; ++i) {
        float pt[3] = {e[0] + o[i][0], e[1] + o[i][1], e[2] + o[i][2]};
        GEOMmat_transform_point(pt, m);
        dm[4 * i] = pt[0] - te[0];
        dm[4 * i + 1] = pt[1] - te[1];
        dm[4 * i + 2] = pt[2] - te[2];
        dm[4 * i + 3] = 0;
    }
    dm[12] = dm[13] = dm[14] = 0;
    dm[15] = 1;
    GEOMmat_multiply(finv, dm, r);
}

// The indices are used as they come, so each must lie within source; result must not overlap
// source, as later elements may still read from it.
void GEOMgather_ints(int64_t n, const int64_t* index, int32_t* result, const int32_t* source) {
    for (int64_t i = 0; i < n; ++i) result[i] = source[index[i]];
}

// An index counts pairs, not floats: index 3 reads source[6] and source[7].
void GEOMgather_pairs(int64_t n, const int64_t* index, float* result, const float* source) {
    for (int64_t i = 0; i < n; ++i) {
        result[2 * i] = source[2 * index[i]];
        result[2 * i + 1] = source[2 * index[i] + 1];
    }
}
