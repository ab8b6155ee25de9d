/*
 * Builds, combines, inverts and applies small float matrices. Points are row vectors multiplied
 * from the left, so translation sits in row 3 and in a product a · b the matrix a acts first.
 * Inversion, rotation and perspective work in double and narrow to float at the end, while the
 * bulk point transforms share one float loop, xform_points. Functions that can fail return 0: the
 * 4 × 4 inverse and both perspective functions then leave an identity in the result, whereas the
 * orthonormalisation and the 2 × 2 and 3 × 3 inverses leave their matrix as it was. No state is
 * kept between calls.
 */
#include "platform/base/mat.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/base/err.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sine and cosine of an angle in degrees, exact at multiples of 90 so that quarter turns give
// matrices of exact zeros and ones.
void sincos_degrees(double degrees, double* s, double* c) {
    // fmod keeps the sign of its argument, so negative angles are shifted up: -90 becomes 270 and
    // takes the exact branch with sine -1 and cosine 0.
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360.0;
    if (r == 0.0) {
        *s = 0, *c = 1;
    } else if (r == 90.0) {
        *s = 1, *c = 0;
    } else if (r == 180.0) {
        *s = 0, *c = -1;
    } else if (r == 270.0) {
        *s = -1, *c = 0;
    } else {
        *s = std::sin(r * kPi / 180.0);
        *c = std::cos(r * kPi / 180.0);
    }
}

void set_identity(double d[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) d[i][j] = i == j ? 1.0 : 0.0;
}

void store(Matr4 m, const double d[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = static_cast<float>(d[i][j]);
}

// Inverts a 4 × 4 matrix in double precision (Gauss-Jordan, partial pivoting). False when the
// matrix is singular: a zero pivot, or a determinant negligible against the product of the row
// lengths (its largest possible value), which catches rounding noise left by exactly singular
// input.
bool invert4(const Matr4 m, double out[4][4]) {
    // The left half starts as m and the right half as the identity. The row operations that turn
    // the left half into the identity turn the right half into the inverse.
    double a[4][8];
    double bound = 1.0;
    for (int i = 0; i < 4; ++i) {
        double len2 = 0;
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
            len2 += a[i][j] * a[i][j];
        }
        // Measuring the determinant against the row lengths keeps small scales invertible: for a
        // scale of (1, 1, 0.001) both det and bound are 0.001, a ratio of 1.
        bound *= std::sqrt(len2);
    }
    double det = 1.0;
    for (int col = 0; col < 4; ++col) {
        int piv = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[piv][col])) piv = r;
        if (a[piv][col] == 0.0 || !std::isfinite(a[piv][col])) return false;
        if (piv != col) {
            // Whole rows of eight are swapped so that the right half follows the left. Each swap
            // flips the sign of the determinant.
            for (int j = 0; j < 8; ++j) std::swap(a[piv][j], a[col][j]);
            det = -det;
        }
        // Copied because the loop below turns a[col][col] into 1 while later columns still need
        // the old value; f below is copied for the same reason.
        const double p = a[col][col];
        det *= p;
        for (int j = 0; j < 8; ++j) a[col][j] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0) continue;
            const double f = a[r][col];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[col][j];
        }
    }
    // Written as a negated comparison so that a NaN is refused too: a NaN anywhere in m makes
    // bound NaN and the comparison false.
    if (!(std::fabs(det) > 1e-12 * bound)) return false;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out[i][j] = a[i][j + 4];
            // Tested after narrowing, because an entry can be finite as a double and still
            // overflow a float.
            if (!std::isfinite(static_cast<float>(out[i][j]))) return false;
        }
    }
    return true;
}

// out = (v, w) · m for n points of `in_stride` floats, writing `out_stride` floats of x, y, z,
// w' (as many as the stride holds); with `divide` x, y and z are divided by w' when it is not 0.
void xform_points(int n, const float* in, int in_stride, float w, const Matr4 m, float* out,
                  int out_stride, bool divide) {
    // Each point is read completely before its result is written, so out may be the same array as
    // in when out_stride is not larger than in_stride. With strides 3 in and 4 out, the first
    // result would overwrite the x of the second point.
    for (int i = 0; i < n; ++i) {
        const float* p = in + static_cast<ptrdiff_t>(i) * in_stride;
        const float x = p[0], y = p[1], z = in_stride > 2 ? p[2] : 0.0f;
        float r[4];
        for (int j = 0; j < 4; ++j) r[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + w * m[3][j];
        if (divide && r[3] != 0.0f) {
            for (int j = 0; j < 3; ++j) r[j] /= r[3];
        }
        // Copies out_stride floats from r, so the stride must not exceed 4.
        std::memcpy(out + static_cast<ptrdiff_t>(i) * out_stride, r, sizeof(float) * out_stride);
    }
}

}  // namespace

void MATmat4_identity(Matr4 m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
}

void MATmat4_copy(const Matr4 src, Matr4 dst) {
    if (src != dst) std::memmove(dst, src, sizeof(Matr4));
}

// The product is built in t first, so r may be the same matrix as a or b.
void MATmat4_multiply(const Matr4 a, const Matr4 b, Matr4 r) {
    float t[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    std::memcpy(r, t, sizeof t);
}

// r may be m itself, as nothing is written before the inversion has finished. On failure r becomes
// the identity, which in that case loses the input.
int MATmat4_inverse(Matr4 r, const Matr4 m) {
    double inv[4][4];
    if (!invert4(m, inv)) {
        MATmat4_identity(r);
        return 0;
    }
    store(r, inv);
    return 1;
}

void MATmat4_transpose(Matr4 r, const Matr4 m) {
    float t[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) t[i][j] = m[j][i];
    std::memcpy(r, t, sizeof t);
}

// Gram-Schmidt on the rows of the upper 3 × 3 part: each row loses its components along the rows
// before it and is then scaled to length 1. Row 0 therefore keeps its direction, and rows (2, 0,
// 0) and (1, 1, 0) become (1, 0, 0) and (0, 1, 0). Row 3 and column 3 are not touched, and m is
// written only on success.
int MATmat4_orthonormalize(Matr4 m) {
    double row[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) row[i][j] = m[i][j];
    for (int i = 0; i < 3; ++i) {
        // The length before the subtraction makes the test below relative, so uniformly tiny
        // matrices still pass; a zero row fails it.
        const double before =
            std::sqrt(row[i][0] * row[i][0] + row[i][1] * row[i][1] + row[i][2] * row[i][2]);
        for (int k = 0; k < i; ++k) {
            const double d = row[i][0] * row[k][0] + row[i][1] * row[k][1] + row[i][2] * row[k][2];
            for (int j = 0; j < 3; ++j) row[i][j] -= d * row[k][j];
        }
        const double len =
            std::sqrt(row[i][0] * row[i][0] + row[i][1] * row[i][1] + row[i][2] * row[i][2]);
        // What is left of a row that (nearly) lies in the span of the rows before it is noise.
        if (!(len > 1e-6 * before) || !std::isfinite(len)) return 0;
        for (int j = 0; j < 3; ++j) row[i][j] /= len;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = static_cast<float>(row[i][j]);
    return 1;
}

void MATmat4_scale(Matr4 m, float sx, float sy, float sz) {
    MATmat4_identity(m);
    m[0][0] = sx;
    m[1][1] = sy;
    m[2][2] = sz;
}

void MATmat4_translate(Matr4 m, float x, float y, float z) {
    MATmat4_identity(m);
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
}

// With row vectors, 90 degrees takes (0, 1, 0) to (0, 0, 1).
void MATmat4_x_rotate(Matr4 m, float degrees) {
    double s, c;
    sincos_degrees(degrees, &s, &c);
    MATmat4_identity(m);
    m[1][1] = static_cast<float>(c);
    m[1][2] = static_cast<float>(s);
    m[2][1] = static_cast<float>(-s);
    m[2][2] = static_cast<float>(c);
}

// 90 degrees takes (0, 0, 1) to (1, 0, 0).
void MATmat4_y_rotate(Matr4 m, float degrees) {
    double s, c;
    sincos_degrees(degrees, &s, &c);
    MATmat4_identity(m);
    m[0][0] = static_cast<float>(c);
    m[0][2] = static_cast<float>(-s);
    m[2][0] = static_cast<float>(s);
    m[2][2] = static_cast<float>(c);
}

// Splits a row-major rotation into the angles for which x_rotate · y_rotate · z_rotate gives it
// back, with y between -90 and 90. Returns 0 with degrees untouched when r[2] lies beyond ±1.
int MATmat4_rotation_angles(const double r[16], double degrees[3]) {
    // Cosines a rounding step beyond ±1, or not a number, are taken at the nearest end.
    const auto clamp = [](double v) { return v > 1 ? 1.0 : (v >= -1 ? v : -1.0); };
    // In that product r[2] is minus the sine of y, so a is the sine and g below the cosine. For
    // r[2] = -0.5, a is 0.5, g about 0.866 and y 30 degrees.
    const double a = -r[2];
    if (1 - a * a < 0) return 0;
    const double g = static_cast<float>(std::sqrt(1 - a * a));
    if (g > 1) return 0;
    double y = std::acos(g);
    if (a < 0) y = -y;
    double x = 0, z = 0;
    if (g >= 1e-35 || g <= -1e-35) {
        // r[10] and r[6] are the cosine and sine of x, both times g. acos gives only 0 to 180
        // degrees, so the sign of the sine picks the half; z is found the same way from r[0] and
        // r[1].
        x = std::acos(clamp(r[10] / g));
        if (r[6] / g < 0) x = -x;
        z = std::acos(clamp(r[0] / g));
        if (r[1] / g < 0) z = -z;
    } else {
        // At y = ±90 the x and z turns share one axis and only their combination is determined, so
        // z stays 0 and x carries the whole turn.
        x = std::acos(clamp(r[5]));
        if (-r[9] < 0) x = -x;
    }
    constexpr double kDegrees = 180.0 / 3.14159265358979323846;
    degrees[0] = x * kDegrees;
    degrees[1] = y * kDegrees;
    // Negated because MATmat4_z_rotate turns the opposite way to the sense in which z was computed
    // here.
    degrees[2] = z * -kDegrees;
    return 1;
}

// The sense is the reverse of MATmat4_rotate about (0, 0, 1): 90 degrees takes (1, 0, 0) to (0,
// -1, 0) here and to (0, 1, 0) there. MATmat4_rotation_angles relies on this sign.
void MATmat4_z_rotate(Matr4 m, float degrees) {
    double s, c;
    sincos_degrees(degrees, &s, &c);
    MATmat4_identity(m);
    m[0][0] = static_cast<float>(c);
    m[0][1] = static_cast<float>(-s);
    m[1][0] = static_cast<float>(s);
    m[1][1] = static_cast<float>(c);
}

// The angle is in radians, unlike the single-axis rotations. The axis may have any length; a zero
// or non-finite one leaves the identity.
void MATmat4_rotate(Matr4 m, float ax, float ay, float az, float radians) {
    double k[3] = {ax, ay, az};
    const double len = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
    MATmat4_identity(m);
    if (!(len > 0) || !std::isfinite(len)) return;
    for (double& v : k) v /= len;
    const double s = std::sin(static_cast<double>(radians));
    const double c = std::cos(static_cast<double>(radians));
    const double t = 1.0 - c;
    // The transpose of the column-vector rotation c·I + s·[k]x + t·k·kᵀ.
    const double r[3][3] = {
        {c + t * k[0] * k[0], t * k[0] * k[1] + s * k[2], t * k[0] * k[2] - s * k[1]},
        {t * k[1] * k[0] - s * k[2], c + t * k[1] * k[1], t * k[1] * k[2] + s * k[0]},
        {t * k[2] * k[0] + s * k[1], t * k[2] * k[1] - s * k[0], c + t * k[2] * k[2]},
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = static_cast<float>(r[i][j]);
}

int MATmat4_perspect(float fov_degrees, float near_z, float far_z, Matr4 m) {
    MATmat4_identity(m);
    // The negated range test also refuses a NaN field of view. m is already the identity here, so
    // a failed call still leaves a usable matrix.
    if (!(fov_degrees > 0.0f && fov_degrees < 180.0f) || !(near_z != far_z) ||
        !std::isfinite(near_z) || !std::isfinite(far_z)) {
        ERRverror("MATmat4_perspect", ERR_ERROR,
                  "no perspective for field of view %g, near %g, far %g",
                  static_cast<double>(fov_degrees), static_cast<double>(near_z),
                  static_cast<double>(far_z));
        return 0;
    }
    const double n = near_z, f = far_z;
    // Dividing by 360 instead of 180 halves the angle, as fov_degrees spans the whole view: 90
    // degrees gives cot 1. With near 1 and far 3, m[2][2] is -2 and m[3][2] is 3, so z = 1 maps to
    // (-2 + 3) / 1 = 1 and z = 3 to (-6 + 3) / 3 = -1.
    const double cot = 1.0 / std::tan(static_cast<double>(fov_degrees) * kPi / 360.0);
    // x' = cot·x, y' = cot·y, w' = z, z'/w' = (2nf/z - (n + f)) / (f - n): 1 at z = n, -1 at
    // z = f.
    m[0][0] = static_cast<float>(cot);
    m[1][1] = static_cast<float>(cot);
    m[2][2] = static_cast<float>(-(n + f) / (f - n));
    m[2][3] = 1.0f;
    m[3][2] = static_cast<float>(2.0 * n * f / (f - n));
    m[3][3] = 0.0f;
    return 1;
}

// Gives the affine matrix that agrees with p, to first order, around the point p sends to the
// origin. For a 90 degree perspective with near 1 and far 3 that centre is (0, 0, 1.5) and w is
// 1.5, so x and y are scaled by 1 / 1.5 and z by -2 / 1.5.
int MATmat4_sample_perspect(Matr4 q, const Matr4 p) {
    double inv[4][4];
    // The centre: the point that p takes to the origin, (0, 0, 0, 1) · p⁻¹ made affine.
    if (!invert4(p, inv) || inv[3][3] == 0.0) {
        MATmat4_identity(q);
        return 0;
    }
    double c[3];
    for (int j = 0; j < 3; ++j) c[j] = inv[3][j] / inv[3][3];
    double w = p[3][3];
    for (int j = 0; j < 3; ++j) w += c[j] * p[j][3];
    if (w == 0.0 || !std::isfinite(w)) {
        MATmat4_identity(q);
        return 0;
    }
    // At the centre the projected x, y, z are 0, so d(h_i / h_w)/dp_j reduces to p[j][i] / w.
    double d[4][4];
    set_identity(d);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) d[j][i] = p[j][i] / w;
    // The translation moves the centre to the origin, as p does. In the example above it is -(1.5
    // · -1.333) = 2 along z.
    for (int i = 0; i < 3; ++i) d[3][i] = -(c[0] * d[0][i] + c[1] * d[1][i] + c[2] * d[2][i]);
    store(q, d);
    return 1;
}

int MATmat4_xform_dim(const Matr4 m, int dim_in, int* dim_out) {
    if (!dim_out) return 0;
    *dim_out = dim_in;
    // A 2-D point has z = 0, so row 2 cannot matter; only x, y or the translation can lift it out
    // of the plane. Other dimensions pass through unchanged.
    if (dim_in == 2 && (m[0][2] != 0.0f || m[1][2] != 0.0f || m[3][2] != 0.0f)) *dim_out = 3;
    return 1;
}

// Compares exactly, without a tolerance, so a matrix with rounding noise does not count as the
// identity.
int MATmat_is_identity(const float* m, int n) {
    if (!m || n <= 0) return 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (m[i * n + j] != (i == j ? 1.0f : 0.0f)) return 0;
    return 1;
}

// Treats v as a point, so the translation row is added, but w' is neither computed nor divided by.
// out may be v.
void MATvec3_mat4_multiply(const float* v, const Matr4 m, float* out) {
    float r[3];
    for (int j = 0; j < 3; ++j) r[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + m[3][j];
    std::memcpy(out, r, sizeof r);
}

void MATvec3_copy(const float* src, float* dst) {
    std::memmove(dst, src, 3 * sizeof(float));
}

// Weight 0 drops the translation row, as directions need: under a pure translation they come out
// unchanged.
void MATxform_vecs(int n, const float* in, const Matr4 m, float* out) {
    xform_points(n, in, 3, 0.0f, m, out, 3, false);
}

// Writes four floats per point, w' included and undivided, so out needs 4n floats and must not be
// the input array.
void MATxform_verts(int n, const float* in, const Matr4 m, float* out) {
    xform_points(n, in, 3, 1.0f, m, out, 4, false);
}

// Takes z as 0 and drops the resulting z and w', so it suits matrices that keep points in the
// plane and have no perspective.
void MATxform_verts2(int n, const float* in, const Matr4 m, float* out) {
    xform_points(n, in, 2, 1.0f, m, out, 2, false);
}

void MATxform_verts3(int n, const float* in, const Matr4 m, float* out) {
    xform_points(n, in, 3, 1.0f, m, out, 3, true);
}

// Divides by w' before z is dropped, so perspective still affects the x and y that are kept.
void MATxform_verts3to2(int n, const float* in, const Matr4 m, float* out, int space) {
    xform_points(n, in, 3, 1.0f, m, out, 2, true);
}

void MATnormalize_vecs(int n, float* v) {
    for (int i = 0; i < n; ++i) {
        float* p = v + 3 * static_cast<ptrdiff_t>(i);
        // Squares are summed in double, since a component such as 1e30 would overflow a float when
        // squared.
        const double len =
            std::sqrt(static_cast<double>(p[0]) * p[0] + static_cast<double>(p[1]) * p[1] +
                      static_cast<double>(p[2]) * p[2]);
        // Zero vectors stay zero instead of becoming NaN.
        if (len == 0.0) continue;
        for (int j = 0; j < 3; ++j) p[j] = static_cast<float>(p[j] / len);
    }
}

// Multiplies a (m × n) by b (n × k) into r (m × k), all row-major.
void MATvec_by_mat(const float* a, const float* b, float* r, int m, int n, int k) {
    if (m <= 0 || k <= 0) return;
    // One row of the result at a time through a scratch row, so that r may overwrite a.
    float small[16];
    std::vector<float> big;
    float* row = small;
    if (k > 16) {
        big.resize(static_cast<size_t>(k));
        row = big.data();
    }
    // Writing over a in place needs k no larger than n, so that row i of the result ends before
    // row i + 1 of a begins. r must stay clear of b, which is read again for every row.
    for (int i = 0; i < m; ++i) {
        const float* ai = a + static_cast<ptrdiff_t>(i) * n;
        for (int j = 0; j < k; ++j) {
            float s = 0.0f;
            for (int l = 0; l < n; ++l) s += ai[l] * b[static_cast<ptrdiff_t>(l) * k + j];
            row[j] = s;
        }
        std::memcpy(r + static_cast<ptrdiff_t>(i) * k, row, sizeof(float) * static_cast<size_t>(k));
    }
}

void MATmat3_transpose(float* r, const float* a) {
    float t[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i * 3 + j] = a[j * 3 + i];
    std::memcpy(r, t, sizeof t);
}

namespace {

// Writes the inverse (adjugate / det) over m when every entry is finite → the determinant;
// otherwise 0 with m untouched.
template <int N>
float finish_inverse(float* m, const double* adj, double det) {
    // The determinant is returned as a float and 0 means failure, so one that narrows to 0, such
    // as 1e-50, is refused before m is changed.
    if (det == 0.0 || static_cast<float>(det) == 0.0f || !std::isfinite(det)) return 0.0f;
    float out[N * N];
    for (int i = 0; i < N * N; ++i) {
        out[i] = static_cast<float>(adj[i] / det);
        if (!std::isfinite(out[i])) return 0.0f;
    }
    std::memcpy(m, out, sizeof out);
    return static_cast<float>(det);
}

}  // namespace

// Replaces m, row-major, by its inverse and returns the determinant of the original: (2, 0, 0, 4)
// becomes (0.5, 0, 0, 0.25) and gives 8.
float MATmat2_inverse(float* m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3];
    const double adj[4] = {d, -b, -c, a};
    return finish_inverse<2>(m, adj, a * d - b * c);
}

// adj holds the cofactors already transposed, so its first column, entries 0, 3 and 6, belongs to
// the first row of m and gives the determinant by expansion along that row.
float MATmat3_inverse(float* m) {
    const double a = m[0], b = m[1], c = m[2];
    const double d = m[3], e = m[4], f = m[5];
    const double g = m[6], h = m[7], i = m[8];
    // clang-format off
    const double adj[9] = {
        e * i - f * h, c * h - b * i, b * f - c * e,
        f * g - d * i, a * i - c * g, c * d - a * f,
        d * h - e * g, b * g - a * h, a * e - b * d,
    };
    // clang-format on
    const double det = a * adj[0] + b * adj[3] + c * adj[6];
    return finish_inverse<3>(m, adj, det);
}
