/*
 * Evaluates key-framed tracks at a time t: numbers, arrays, strings and 4x4 transforms. Each
 * evaluator first settles empty tracks and times at or beyond the ends, so ANIM_bracket is reached
 * only with t inside the track and its result needs no test. The fraction it yields passes through
 * ANIM_interp_ease and then weights the two keys around t; strings and 0/1 integer tracks hold the
 * lower key instead. Transforms are split into scale and rotation, blended part by part and put
 * together again with the blended position. Key times must ascend, and no state is kept between
 * calls.
 */
#include "src/anim/anim_interp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/base/err.h"

namespace {

// Interpolator messages carry no routine name; 0x42 is their reporting flags value.
constexpr int kInterpFlags = 0x42;
// Radians per degree: multiplying converts degrees to radians, dividing converts back.
constexpr double kDeg = std::numbers::pi / 180.0;

// Rounding can leave a sine or cosine just outside [-1, 1], for which std::asin and std::acos
// return NaN; callers pass such values through here first.
double clamp_unit(double v) {
    return v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
}

// A track of 0 and 1 only is a switch: it changes at the keys and never blends.
bool switched_track(const int* vals, int64_t n) {
    // An empty track also counts as a switch, which has no effect because interp_scalar returns
    // before using the answer.
    for (int64_t k = 0; k < n; ++k)
        if (vals[k] != 0 && vals[k] != 1) return false;
    return true;
}

}  // namespace

// Each valid curve maps 0 to 0, 0.5 to 0.5 and 1 to 1, so easing changes the pace between two keys
// but never their values. An input of 0.25 gives 0.25, 0.15625, about 0.1035 and about 0.1464 for
// orders 0 to 3.
void ANIM_interp_ease(float* u, int order) {
    const float in = *u;
    *u = 0.0f;
    // The negated test also catches NaN. *u is already 0 here, so both error paths leave the lower
    // key in force.
    if (!(in >= 0.0f && in <= 1.0f)) {
        ERRverror("", kInterpFlags, "input = %g !=[0,1]", static_cast<double>(in));
        return;
    }
    switch (order) {
        case 0:
            *u = in;
            break;
        case 1:
            *u = (3.0f - 2.0f * in) * in * in;
            break;
        case 2:
            *u = (6.0f * in * in - 15.0f * in + 10.0f) * in * in * in;
            break;
        case 3: {
            const float s =
                static_cast<float>(std::sin(static_cast<double>(in) * std::numbers::pi / 2.0));
            *u = s * s;
            break;
        }
        default:
            ERRverror("", kInterpFlags, "order = %i != [0,3]", order);
            break;
    }
}

// Outside the track, or with fewer than two keys, *i and *u stay as the caller set them. For keys
// 0, 10, 10, 20 and t = 10 the result is index 2 with fraction 0; for t = 15 it is index 2 with
// 0.5.
bool ANIM_bracket(const float* keys, int64_t n, float t, int64_t* i, float* u) {
    if (n < 2 || !(t >= keys[0]) || !(t < keys[n - 1])) return false;
    // The last key is known to be later than t, so the scan steps down at least once and k + 1
    // stays a valid index. It stops where keys[k] <= t < keys[k + 1], which also keeps the divisor
    // above 0 when keys are equal.
    int64_t k = n - 1;
    while (k > 0 && keys[k] > t) --k;  // the later of equal keys is the lower bracket
    *i = k;
    *u = (t - keys[k]) / (keys[k + 1] - keys[k]);
    return true;
}

namespace {

// Shared shape of the scalar routines: before, at the last key, after, between.
template <typename T, typename Blend>
int interp_scalar(const float* keys, const T* vals, int64_t n, float t, int order, T* value,
                  bool ease, Blend blend) {
    if (n <= 0) return 0;
    // Before the first key (or for a NaN time) the first value applies, but a write is requested
    // only when it differs from what *value holds on entry, so *value must be initialised by the
    // caller.
    if (!(t >= keys[0])) {
        if (*value == vals[0]) return 0;
        *value = vals[0];
        return 1;
    }
    // Handled apart because ANIM_bracket rejects a time equal to the last key; it also serves a
    // track with a single key.
    if (t == keys[n - 1]) {
        *value = vals[n - 1];
        return 1;
    }
    // Past the end nothing is written, so the property keeps whatever value it has. The array
    // routines differ: they go on giving the last block.
    if (t > keys[n - 1]) return 0;
    int64_t i = 0;
    float u = 0.0f;
    ANIM_bracket(keys, n, t, &i, &u);
    // Without easing the lower key's value holds until the next key is reached.
    if (!ease) {
        *value = vals[i];
        return 1;
    }
    ANIM_interp_ease(&u, order);
    *value = blend(vals[i], vals[i + 1], u);
    return 1;
}

}  // namespace

// Blending truncates towards zero: 1 to 4 at fraction 0.5 gives 2.5 and so 2. On a 0/1 track that
// would make a step from 1 to 0 drop as soon as the first key is passed (0.75 becomes 0), so such
// tracks are switched instead and hold 1 up to the next key.
int ANIM_interp_int(const float* keys, const int* vals, int64_t n, float t, int order, int* value) {
    return interp_scalar(
        keys, vals, n, t, order, value, !switched_track(vals, n), [](int a, int b, float u) {
            return static_cast<int>(static_cast<float>(a) + static_cast<float>(b - a) * u);
        });
}

int ANIM_interp_float(const float* keys, const float* vals, int64_t n, float t, int order,
                      float* value) {
    return interp_scalar(keys, vals, n, t, order, value, true,
                         [](float a, float b, float u) { return a + (b - a) * u; });
}

int ANIM_interp_double(const float* keys, const double* vals, int64_t n, float t, int order,
                       double* value) {
    return interp_scalar(keys, vals, n, t, order, value, true, [](double a, double b, float u) {
        return a + (b - a) * static_cast<double>(u);
    });
}

int ANIM_interp_long(const float* keys, const int64_t* vals, int64_t n, float t, int order,
                     int64_t* value) {
    return interp_scalar(keys, vals, n, t, order, value, true, [](int64_t a, int64_t b, float u) {
        return static_cast<int64_t>(static_cast<float>(a) + static_cast<float>(b - a) * u);
    });
}

namespace {

// Array counterpart of interp_scalar. It clamps at both ends, never compares with the old contents
// of out and returns 1 on every path; with no keys out is left untouched. out needs room for nvals
// / n values.
template <typename T, typename Blend>
int interp_array(const float* keys, const T* vals, int64_t n, int64_t nvals, float t, int order,
                 T* out, Blend blend) {
    if (n <= 0) return 1;
    // Block size by integer division: 12 values over 4 keys give blocks of 3, and key i starts at
    // value i * 3.
    const int64_t m = nvals / n;
    if (!(t > keys[0])) {
        std::copy(vals, vals + m, out);
        return 1;
    }
    if (t >= keys[n - 1]) {
        std::copy(vals + (n - 1) * m, vals + n * m, out);
        return 1;
    }
    int64_t i = 0;
    float u = 0.0f;
    ANIM_bracket(keys, n, t, &i, &u);
    ANIM_interp_ease(&u, order);
    const T* a = vals + i * m;
    const T* b = a + m;
    for (int64_t j = 0; j < m; ++j) out[j] = blend(a[j], b[j], u);
    return 1;
}

}  // namespace

int ANIM_interp_int_array(const float* keys, const int* vals, int64_t n, int64_t nvals, float t,
                          int order, int* out) {
    return interp_array(keys, vals, n, nvals, t, order, out, [](int a, int b, float u) {
        // Equal ends are returned as they are, because the weighted sum can round to just below a
        // and truncation would then give a neighbouring integer.
        if (a == b) return a;
        return static_cast<int>((1.0 - u) * a + static_cast<double>(u * static_cast<float>(b)));
    });
}

int ANIM_interp_float_array(const float* keys, const float* vals, int64_t n, int64_t nvals, float t,
                            int order, float* out) {
    return interp_array(keys, vals, n, nvals, t, order, out,
                        [](float a, float b, float u) { return u * b + (1.0f - u) * a; });
}

int ANIM_interp_double_array(const float* keys, const double* vals, int64_t n, int64_t nvals,
                             float t, int order, double* out) {
    return interp_array(keys, vals, n, nvals, t, order, out, [](double a, double b, float u) {
        const double d = u;
        return d * b + (1.0 - d) * a;
    });
}

int ANIM_interp_long_array(const float* keys, const int64_t* vals, int64_t n, int64_t nvals,
                           float t, int order, int64_t* out) {
    return interp_array(keys, vals, n, nvals, t, order, out, [](int64_t a, int64_t b, float u) {
        return static_cast<int64_t>((1.0 - u) * static_cast<double>(a) +
                                    static_cast<double>(u * static_cast<float>(b)));
    });
}

// Strings cannot be blended, so the lower key holds: with keys 0, 10, 20 a time of 15 gives 1, and
// 20 gives 2. Times up to the first key give 0 and times past the last give -1. The fraction from
// ANIM_bracket is discarded.
int64_t ANIM_string_key(const float* keys, int64_t n, float t) {
    if (n <= 0) return -1;
    if (!(t > keys[0])) return 0;
    if (t == keys[n - 1]) return n - 1;
    if (t > keys[n - 1]) return -1;
    int64_t i = 0;
    float u = 0.0f;
    ANIM_bracket(keys, n, t, &i, &u);
    return i;
}

void ANIM_mat_float_to_double(const float in[16], double out[16]) {
    for (int k = 0; k < 16; ++k) out[k] = in[k];
}

void ANIM_mat_double_to_float(const double in[16], float out[16]) {
    for (int k = 0; k < 16; ++k) out[k] = static_cast<float>(in[k]);
}

// With row vectors the product applies a first and then b. It is built in a local array, so p may
// be the same array as a or b.
void ANIM_mat4_mult(const double a[16], const double b[16], double p[16]) {
    double r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    std::memcpy(p, r, sizeof r);
}

// With row vectors the first three rows are the images of the axes, so a row's length is that
// axis's scale: (0, 2, 0) splits into scale 2 and direction (0, 1, 0). The translation is not
// carried into rot. m and rot must be separate arrays, since rot is cleared before m is read.
void ANIM_mat_rot_scale(const double m[16], double scale[3], double rot[16]) {
    for (int k = 0; k < 16; ++k) rot[k] = 0.0;
    rot[15] = 1.0;
    for (int r = 0; r < 3; ++r) {
        const double* row = m + r * 4;
        scale[r] = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        if (scale[r] > 0.0) {
            for (int c = 0; c < 3; ++c) rot[r * 4 + c] = row[c] / scale[r];
        } else {
            // A collapsed axis has no direction of its own: the unit axis keeps the rotation
            // well defined, and the zero scale still collapses it.
            rot[r * 4 + r] = 1.0;
        }
    }
}

// Inverts the layout built by ANIM_euler_to_mat, where element (0,2) is -sin y, (1,2) and (2,2)
// are sin x and cos x times cos y, and (0,1) and (0,0) are sin z and cos z times cos y. The matrix
// must be free of scale. y comes out within -90 to 90 degrees.
void ANIM_mat_to_euler(const double m[16], double deg[3]) {
    auto at = [m](int r, int c) { return m[r * 4 + c]; };
    const double y = std::asin(clamp_unit(-at(0, 2)));
    const double c = std::cos(y);
    double x = 0.0, z = 0.0;
    // acos gives only the size of an angle, so the matching sine element supplies its sign. Both
    // are divided by cos y, which is useless near y = 90 or -90 degrees; there x and z turn about
    // one axis, and z is left at 0.
    if (std::fabs(c) > static_cast<double>(1e-4f)) {
        x = std::acos(clamp_unit(at(2, 2) / c));
        if (at(1, 2) / c < 0.0) x = -x;
        z = std::acos(clamp_unit(at(0, 0) / c));
        if (at(0, 1) / c < 0.0) z = -z;
    } else {
        x = std::acos(clamp_unit(at(1, 1)));
        if (at(1, 0) < 0.0) x = -x;
    }
    deg[0] = x / kDeg;
    deg[1] = y / kDeg;
    // The sign change pairs with the one in ANIM_euler_to_mat; both must change together.
    deg[2] = -z / kDeg;
}

// Expects a pure rotation. The identity has trace 3, so r = 2 and the quaternion is (0, 0, 0, 1).
void ANIM_mat_to_quat(const double m[16], double q[4]) {
    auto at = [m](int r, int c) { return m[r * 4 + c]; };
    const double tr = at(0, 0) + at(1, 1) + at(2, 2);
    if (tr > 0.0) {
        const double r = std::sqrt(tr + 1.0);
        const double s = 0.5 / r;
        q[3] = r / 2.0;
        q[0] = (at(1, 2) - at(2, 1)) * s;
        q[1] = (at(2, 0) - at(0, 2)) * s;
        q[2] = (at(0, 1) - at(1, 0)) * s;
        return;
    }
    // With a trace of 0 or less w may be near 0 and cannot serve as divisor. Starting from the
    // largest diagonal element keeps r at 1 or more for a rotation. A half turn about x, diagonal
    // (1, -1, -1), gives i = 0, r = 2 and (1, 0, 0, 0).
    int i = 0;
    if (at(1, 1) > at(0, 0)) i = 1;
    if (at(2, 2) > at(i, i)) i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const double r = std::sqrt(at(i, i) - (at(k, k) + at(j, j)) + 1.0);
    const double s = 0.5 / r;
    q[i] = r / 2.0;
    q[3] = (at(j, k) - at(k, j)) * s;
    q[j] = (at(i, j) + at(j, i)) * s;
    q[k] = (at(k, i) + at(i, k)) * s;
}

void ANIM_quat_slerp(const double q1[4], const double q2[4], double u, double out[4]) {
    const double c = q1[0] * q2[0] + q1[1] * q2[1] + q1[2] * q2[2] + q1[3] * q2[3];
    double a = 1.0 - u, b = u;
    // For nearly equal quaternions sin(th) approaches 0, so the plain linear weights stay in use.
    // Their result is slightly shorter than 1, which ANIM_quat_to_mat evens out.
    if (1.0 - c > static_cast<double>(1e-5f)) {
        const double th = std::acos(clamp_unit(c));
        a = std::sin((1.0 - u) * th) / std::sin(th);
        b = std::sin(u * th) / std::sin(th);
    }
    for (int k = 0; k < 4; ++k) out[k] = a * q1[k] + b * q2[k];
}

void ANIM_quat_to_mat(const double q[4], double m[16]) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double n = x * x + y * y + z * z + w * w;
    // Dividing by the squared length makes the matrix a rotation for a quaternion of any non-zero
    // length; a zero quaternion gives the identity.
    const double s = n > 0.0 ? 2.0 / n : 0.0;
    const double xx = x * x * s, yy = y * y * s, zz = z * z * s;
    const double xy = x * y * s, xz = x * z * s, yz = y * z * s;
    const double wx = w * x * s, wy = w * y * s, wz = w * z * s;
    const double r[16] = {1.0 - (yy + zz),
                          xy + wz,
                          xz - wy,
                          0.0,
                          xy - wz,
                          1.0 - (xx + zz),
                          yz + wx,
                          0.0,
                          xz + wy,
                          yz - wx,
                          1.0 - (xx + yy),
                          0.0,
                          0.0,
                          0.0,
                          0.0,
                          1.0};
    std::memcpy(m, r, sizeof r);
}

// With row vectors this turns about x first, then y, then z.
void ANIM_euler_to_mat(const double deg[3], double m[16]) {
    const double x = deg[0] * kDeg, y = deg[1] * kDeg, z = -deg[2] * kDeg;
    const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y);
    const double cz = std::cos(z), sz = std::sin(z);
    const double r[16] = {cz * cy,
                          sz * cy,
                          -sy,
                          0.0,
                          sx * sy * cz - cx * sz,
                          cx * cz + sx * sy * sz,
                          sx * cy,
                          0.0,
                          cx * sy * cz + sx * sz,
                          cx * sy * sz - sx * cz,
                          cx * cy,
                          0.0,
                          0.0,
                          0.0,
                          0.0,
                          1.0};
    std::memcpy(m, r, sizeof r);
}

// Only the first 16 values of a key's block are used, though a block may be longer. When the
// result is not written, out is unchanged.
XformWrite ANIM_interp_xform(const float* keys, const float* vals, int64_t n, int64_t nvals,
                             float t, int quat_or_euler, int order, int* reverse, float out[16]) {
    if (n <= 0) return XformWrite::none;
    const int64_t m = nvals / n;
    if (m < 16) {
        ERRverror("", kInterpFlags, "%lld values per key, a transform key needs 16",
                  static_cast<long long>(m));
        return XformWrite::none;
    }
    if (!(t > keys[0])) {
        std::copy(vals, vals + 16, out);
        return XformWrite::written;
    }
    if (t == keys[n - 1]) {
        std::copy(vals + (n - 1) * m, vals + (n - 1) * m + 16, out);
        return XformWrite::written;
    }
    if (t > keys[n - 1]) return XformWrite::none;
    // Tested only after the end cases, so a wrong mode goes unreported until t falls between two
    // keys.
    if (quat_or_euler != 0 && quat_or_euler != 1) {
        ERRverror("", kInterpFlags, "quatOrEuler = %i != [0,1]", quat_or_euler);
        return XformWrite::bad_mode;
    }
    int64_t i = 0;
    float uf = 0.0f;
    ANIM_bracket(keys, n, t, &i, &uf);
    ANIM_interp_ease(&uf, order);
    const double u = uf;

    double a[16], b[16], sa[3], sb[3], ra[16], rb[16];
    ANIM_mat_float_to_double(vals + i * m, a);
    ANIM_mat_float_to_double(vals + (i + 1) * m, b);
    ANIM_mat_rot_scale(a, sa, ra);
    ANIM_mat_rot_scale(b, sb, rb);

    double rot[16];
    if (quat_or_euler == 1) {
        double ea[3], eb[3], e[3];
        ANIM_mat_to_euler(ra, ea);
        ANIM_mat_to_euler(rb, eb);
        // The angles are blended as plain numbers, so a key at 170 and one at -170 degrees are
        // joined through 0.
        for (int k = 0; k < 3; ++k) e[k] = (1.0 - u) * ea[k] + u * eb[k];
        ANIM_euler_to_mat(e, rot);
    } else {
        double qa[4], qb[4], q[4];
        ANIM_mat_to_quat(ra, qa);
        ANIM_mat_to_quat(rb, qb);
        double dm = 0.0, dp = 0.0;
        for (int k = 0; k < 4; ++k) {
            dm += (qa[k] - qb[k]) * (qa[k] - qb[k]);
            dp += (qa[k] + qb[k]) * (qa[k] + qb[k]);
        }
        // Keys in opposite half-spaces: turn the shorter way.
        const bool flip = dm > dp;
        // q and -q are the same rotation. dm > dp means a negative dot product; negating qb then
        // brings the angle in ANIM_quat_slerp to at most 90 degrees, which also keeps its sine
        // divisor away from 0 for opposite quaternions.
        if (flip)
            for (double& c : qb) c = -c;
        if (reverse) *reverse = flip ? 1 : 0;
        ANIM_quat_slerp(qa, qb, u, q);
        ANIM_quat_to_mat(q, rot);
    }

    double r[16];
    for (int row = 0; row < 3; ++row) {
        // Scale is blended apart from rotation and multiplied back into the rows: 1 to 3 at
        // fraction 0.5 gives 2. Blending whole matrices would shrink the object in mid-turn.
        const double s = (1.0 - u) * sa[row] + u * sb[row];
        for (int c = 0; c < 3; ++c) r[row * 4 + c] = rot[row * 4 + c] * s;
        r[row * 4 + 3] = 0.0;
    }
    // The position moves between the keys as well: a camera flown from one key to the next
    // must not jump to the origin in between.
    for (int c = 0; c < 3; ++c) r[12 + c] = (1.0 - u) * a[12 + c] + u * b[12 + c];
    r[15] = 1.0;
    ANIM_mat_double_to_float(r, out);
    return XformWrite::written;
}
