// Placement of an object by a local frame, and the concatenation of two transforms.
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/params.h"
#include "src/dv/xform_modules.h"

namespace {

constexpr const char kConcatRoutine[] = "concat_scale";
constexpr const char kUnitRoutine[] = "KTunit_vector_func";

// Components start at zero, and KTset_byvec_update relies on it: it sets a single component of its
// auxiliary axis h and leaves the other two alone.
struct Vec3 {
    float v[3] = {0, 0, 0};
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};

// The order of the arguments gives the sign: (1,0,0) with (0,1,0) gives (0,0,1), and the other way
// round (0,0,-1). Parallel or zero inputs give the zero vector, which normalise then refuses.
Vec3 cross(const Vec3& a, const Vec3& b) {
    Vec3 r;
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
    return r;
}

// Three floats of the named array; nothing when it is missing or shorter.
std::optional<Vec3> read_vec(const kt::om::Params& p, const char* name) {
    const ArrBlock<const float> a = p.get_array<float>(name);
    // A longer array is accepted and its first three values are used.
    if (!a || a.size() < 3) return std::nullopt;
    Vec3 r;
    std::memcpy(r.v, a.get(), sizeof r.v);
    return r;
}

// The frame's vectors as the method's message names them.
bool read_frame(const kt::om::Params& p, const char* routine, const char* what, Vec3* x, Vec3* y,
                Vec3* z) {
    const char* const names[3] = {"x_vec", "y_vec", "z_vec"};
    Vec3* const to[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
        const std::optional<Vec3> v = read_vec(p, names[k]);
        if (!v) {
            ERRerror(routine, 2, ERR_ERROR, "Unable to get %s for %s.", what, names[k]);
            return false;
        }
        *to[k] = *v;
    }
    return true;
}

// The transform a reference leads to: an object with a matrix, else the null id (a reference
// not set, or set to something else).
OMobj_id transform_of(const kt::om::Params& p, const char* name) {
    const OMobj_id x = p.object(name);
    if (OMis_null_obj(x) || OMis_null_obj(OMfind_str_subobj(x, "mat", 0))) return OMnull_obj;
    return x;
}

// The transform the method writes; a missing one is reported.
OMobj_id target_xform(const kt::om::Params& p, const char* routine) {
    const OMobj_id x = transform_of(p, "xform");
    if (OMis_null_obj(x)) {
        char buf[512];
        const char* path = OMret_obj_path(p.id(), buf, sizeof buf);
        ERRerror(routine, 1, ERR_ERROR, "%s has no transform \"xform\" to set", path ? path : "?");
    }
    return x;
}

// False means the vector had no usable length. That has been reported already and v is unchanged,
// so callers only need to carry the result on to their return value.
bool normalise(Vec3& v) {
    return KTunit_vector_func(v.v) == 1;
}

void set_vec(const kt::om::Params& p, const char* name, const Vec3& v) {
    p.set_array(name, v.v, 3);
}

// A value the method watches and sets back: only a different value is written, so that the
// method does not wake itself for nothing.
void set_back(const kt::om::Params& p, const char* name, double v) {
    if (!OMis_null_obj(p.find(name))) p.set_watched(name, v);
}
void set_back(const kt::om::Params& p, const char* name, int v) {
    if (!OMis_null_obj(p.find(name))) p.set_watched(name, v);
}

// The frame written to the transform and published, the trigger set back (the two methods
// that start on "trigger") → whether everything was written.
bool write_frame(OMobj_id obj, OMobj_id xform, const Vec3& x, const Vec3& y, const Vec3& z,
                 const float t[3], bool publish) {
    const kt::om::Params p(obj);
    float m[16];
    KTaxes_to_matrix(x.v, y.v, z.v, 1.0f, m);
    // The matrix, the translation and the published values are written between this push and the
    // pop below. The two must stay paired, so there is no early return between them.
    OMpush_ctx(obj, 1, 2, 0);
    bool ok = GDxform_set_matrix(xform, m) == 1;
    // The call stands to the left of "&& ok" so that the translation is still written when setting
    // the matrix failed; the other way round it would be skipped.
    ok = GDxform_set_xlate(xform, t) == 1 && ok;
    if (publish) {
        set_vec(p, "x_vec", x);
        set_vec(p, "y_vec", y);
        set_vec(p, "z_vec", z);
        // Clearing the trigger ends the request: a further run of the calling method finds 0 and
        // returns before it reads any points or vectors.
        set_back(p, "trigger", 0);
    }
    OMpop_ctx(obj);
    return ok;
}

}  // namespace

int KTunit_vector_func(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The two tests catch different cases. A NaN length compares as different from zero, so it
    // would pass the first one and needs isnan. On failure v is left untouched.
    if (!(len != 0.0f) || std::isnan(len)) {
        ERRerror(kUnitRoutine, 0, ERR_ERROR, "vector length must be non-zero.");
        return 0;
    }
    // For example (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    const float inv = 1.0f / len;
    for (int k = 0; k < 3; ++k) v[k] *= inv;
    return 1;
}

// Puts the three axes into the rows of a 4 x 4 matrix, so that a row vector (1, 0, 0) multiplied
// by it gives s times a. With s = 2 and a = (0, 1, 0) the first row is 0, 2, 0, 0. The translation
// places m[12] to m[14] stay zero because callers set the translation separately. The axes are
// taken as they come, neither normalised nor checked for right angles.
void KTaxes_to_matrix(const float a[3], const float b[3], const float c[3], float s,
                      float m[16]) {
    const float* const rows[3] = {a, b, c};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) m[4 * r + k] = s * rows[r][k];
        m[4 * r + 3] = 0.0f;
    }
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

// Turns v in place by the axis-angle rotation matrix. u must have length 1, otherwise the result
// is distorted as well as turned. Positive angles follow the right-hand rule: (1, 0, 0) turned 90
// degrees about (0, 0, 1) becomes (0, 1, 0), up to rounding.
void KTrotate_about_axis(float v[3], const float u[3], double degrees) {
    const double phi = degrees * 0.0174532925;
    const double k = std::cos(phi), m = std::sin(phi), g = 1.0 - k;
    const double x = u[0], y = u[1], z = u[2];
    const float r[3][3] = {
        {float(x * x * g + k), float(x * y * g - z * m), float(x * z * g + y * m)},
        {float(x * y * g + z * m), float(y * y * g + k), float(y * z * g - x * m)},
        {float(x * z * g - y * m), float(y * z * g + x * m), float(z * z * g + k)}};
    // The loop overwrites v one component at a time, while each new component needs all three old
    // ones, hence the copy.
    const float in[3] = {v[0], v[1], v[2]};
    for (int i = 0; i < 3; ++i) v[i] = r[i][0] * in[0] + r[i][1] * in[1] + r[i][2] * in[2];
}

int KLTVconcat_scale_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const int reset = p.get("reset", 0);
    const char* const names[3] = {"xform_in1", "xform_in2", "xform_out"};
    OMobj_id x[3];
    // All three transforms are resolved before anything is written, so a missing one leaves the
    // output and the reset flag as they were.
    for (int k = 0; k < 3; ++k) {
        x[k] = transform_of(p, names[k]);
        if (OMis_null_obj(x[k])) {
            ERRerror(kConcatRoutine, 1, ERR_ERROR, "cannot get %s", names[k]);
            return 0;
        }
    }
    Matr4 a, b, prod, m;
    MATmat4_identity(a);
    MATmat4_identity(b);
    float t[3] = {0, 0, 0};
    GDxform_get_comp_matrix(x[0], a);
    GDxform_get_comp_matrix(x[1], b);
    GDxform_get_xlate(x[1], t);
    MATmat4_multiply(a, b, prod);
    MATmat4_identity(m);
    // Only the 3 x 3 part of the product is taken over; the translation handed on is the one read
    // from xform_in2. On a reset m stays the identity and t becomes zero, so the inputs have no
    // effect on the output.
    if (reset == 0) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = prod[r][c];
    } else {
        t[0] = t[1] = t[2] = 0.0f;
    }
    const float centre[3] = {0, 0, 0};
    OMpush_ctx(obj, 1, 2, 0);
    set_back(p, "x_scale", 1.0);
    set_back(p, "y_scale", 1.0);
    set_back(p, "z_scale", 1.0);
    // The flag was read into a local at the start, so clearing it here does not affect this run
    // and makes the next one an ordinary concatenation.
    set_back(p, "reset", 0);
    GDxform_set_matrix(x[2], m);
    GDxform_set_xlate(x[2], t);
    GDxform_set_center(x[2], centre);
    OMpop_ctx(obj);
    return 1;
}

int KTset_bypick_update(OMobj_id obj, int, int) {
    static constexpr const char* kRoutine = "KTset_bypick_update";
    const kt::om::Params p(obj);
    const std::optional<int> trigger = p.get<int>("trigger");
    if (!trigger || *trigger == 0) return 0;
    Vec3 pt[4];
    const char* const names[4] = {"p1", "p2", "p3", "ori_cen"};
    for (int k = 0; k < 4; ++k) {
        const std::optional<Vec3> v = read_vec(p, names[k]);
        if (!v) {
            ERRerror(kRoutine, 1, ERR_ERROR, "Unable to get values for %s.", names[k]);
            return 0;
        }
        pt[k] = *v;
    }
    const OMobj_id xform = target_xform(p, kRoutine);
    if (OMis_null_obj(xform)) return 0;
    Vec3 a, b;
    // Both edges start at p1. The first gives the direction of x, and their cross product gives z,
    // the normal of the plane through the three points. Swapping p2 and p3 therefore turns z
    // round.
    for (int k = 0; k < 3; ++k) {
        a[k] = pt[1][k] - pt[0][k];
        b[k] = pt[2][k] - pt[0][k];
    }
    bool sound = true;
    // With p1 = (0,0,0), p2 = (2,0,0) and p3 = (0,3,0) the product is (0,0,6), so z = (0,0,1), x =
    // (1,0,0) and y = z × x = (0,1,0). Points whose product is exactly zero span no plane, and the
    // method returns 0.
    Vec3 z = cross(a, b);
    // normalise stands first so that it runs whatever sound already holds; sound remembers any
    // failure for the return value.
    sound = normalise(z) && sound;
    Vec3 x = a;
    sound = normalise(x) && sound;
    Vec3 y = cross(z, x);
    sound = normalise(y) && sound;
    float t[3];
    // The translation is the centroid of the three picked points less ori_cen.
    for (int k = 0; k < 3; ++k)
        t[k] = (pt[0][k] + pt[1][k] + pt[2][k]) * 0.33333334f - pt[3][k];
    const bool ok = write_frame(obj, xform, x, y, z, t, true);
    return ok && sound ? 1 : 0;
}

int KTset_byvec_update(OMobj_id obj, int, int) {
    static constexpr const char* kRoutine = "KTset_byvec_update";
    const kt::om::Params p(obj);
    const std::optional<int> trigger = p.get<int>("trigger");
    if (!trigger || *trigger == 0) return 0;
    Vec3 in[3];
    const char* const names[3] = {"vector", "ori_cen", "center"};
    for (int k = 0; k < 3; ++k) {
        const std::optional<Vec3> v = read_vec(p, names[k]);
        if (!v) {
            ERRerror(kRoutine, 1, ERR_ERROR, "Unable to get values for %s.", names[k]);
            return 0;
        }
        in[k] = *v;
    }
    const OMobj_id xform = target_xform(p, kRoutine);
    if (OMis_null_obj(xform)) return 0;
    bool sound = true;
    Vec3 z = in[0];
    sound = normalise(z) && sound;
    // The auxiliary axis must not be parallel to z: along x either way, z is crossed with
    // the z axis instead (a direction of −x would otherwise give no frame at all).
    Vec3 h;
    if (z[1] == 0.0f && z[2] == 0.0f && (z[0] == 1.0f || z[0] == -1.0f))
        h[2] = 1.0f;
    else
        h[0] = 1.0f;
    Vec3 y = cross(z, h);
    sound = normalise(y) && sound;
    Vec3 x = cross(z, y);
    sound = normalise(x) && sound;
    float t[3];
    // The shift that carries ori_cen to center: from (1,1,1) to (4,1,1) it is (3,0,0).
    for (int k = 0; k < 3; ++k) t[k] = in[2][k] - in[1][k];
    const bool ok = write_frame(obj, xform, x, y, z, t, true);
    return ok && sound ? 1 : 0;
}

int KTset_xyz_vec_update(OMobj_id obj, int, int) {
    static constexpr const char* kRoutine = "KTset_xyz_vec_update";
    const kt::om::Params p(obj);
    const OMobj_id xform = target_xform(p, kRoutine);
    if (OMis_null_obj(xform)) return 0;
    float m[16];
    if (GDxform_get_matrix(xform, m) != 1) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Unable to get the matrix of xform.");
        return 0;
    }
    bool sound = true;
    Vec3 rows[3];
    for (int r = 0; r < 3; ++r) {
        // Takes the axes back out of the rows in which KTaxes_to_matrix puts them. Normalising
        // removes a scale held in the matrix, so a row (0, 2, 0) is published as (0, 1, 0).
        for (int k = 0; k < 3; ++k) rows[r][k] = m[4 * r + k];
        sound = normalise(rows[r]) && sound;
    }
    OMpush_ctx(obj, 1, 2, 0);
    set_vec(p, "x_vec", rows[0]);
    set_vec(p, "y_vec", rows[1]);
    set_vec(p, "z_vec", rows[2]);
    OMpop_ctx(obj);
    return sound ? 1 : 0;
}

int KTset_local_update(OMobj_id obj, int, int seq) {
    static constexpr const char* kRoutine = "KTset_local_update";
    const kt::om::Params p(obj);
    Vec3 x, y, z;
    if (!read_frame(p, kRoutine, "value", &x, &y, &z)) return 0;
    const OMobj_id xform = target_xform(p, kRoutine);
    if (OMis_null_obj(xform)) return 0;
    const char* const trans[3] = {"trans_x", "trans_y", "trans_z"};
    const char* const angles[3] = {"angle_x", "angle_y", "angle_z"};
    double tv[3], av[3];
    for (int k = 0; k < 3; ++k) {
        tv[k] = p.get(trans[k], 0.0);
        av[k] = p.get(angles[k], 0.0);
    }
    // The axes must have unit length before use: the moves below are distances along them, and
    // KTrotate_about_axis needs a unit axis.
    bool sound = normalise(x);
    sound = normalise(y) && sound;
    sound = normalise(z) && sound;
    float t0[3] = {0, 0, 0};
    GDxform_get_xlate(xform, t0);
    float t[3] = {t0[0], t0[1], t0[2]};
    const Vec3* const axes[3] = {&x, &y, &z};
    for (int a = 0; a < 3; ++a) {
        if (!p.changed(trans[a], seq)) continue;
        // The move is relative to the present translation and runs along the local axis, not the
        // world one: trans_x = 2 with x = (0,1,0) adds 2 to the second component. Each pass starts
        // from t0, so when several values changed in one run the last of them counts.
        for (int k = 0; k < 3; ++k)
            t[k] = static_cast<float>(double(t0[k]) + tv[a] * double((*axes[a])[k]));
    }
    // One turn is made per run, the first changed angle in the order x, y, z.
    int turned = -1;
    for (int a = 0; a < 3 && turned < 0; ++a)
        if (p.changed(angles[a], seq)) turned = a;
    if (turned >= 0) {
        // A turn takes precedence over a move: any shift worked out above is dropped.
        for (int k = 0; k < 3; ++k) t[k] = t0[k];
        if (turned == 0) {
            // Turning about x moves z, and y is then rebuilt from the two so that it is at right
            // angles to both. With x = (1,0,0), z = (0,0,1) and 90 degrees, z becomes (0,-1,0) and
            // y becomes (0,0,1).
            KTrotate_about_axis(z.v, x.v, av[0]);
            sound = normalise(z) && sound;
            y = cross(z, x);
            sound = normalise(y) && sound;
        } else if (turned == 1) {
            KTrotate_about_axis(z.v, y.v, av[1]);
            sound = normalise(z) && sound;
            x = cross(z, y);
            sound = normalise(x) && sound;
        } else {
            KTrotate_about_axis(x.v, z.v, av[2]);
            sound = normalise(x) && sound;
            y = cross(z, x);
            sound = normalise(y) && sound;
        }
    }
    float m[16];
    KTaxes_to_matrix(x.v, y.v, z.v, 1.0f, m);
    OMpush_ctx(obj, 1, 2, 0);
    GDxform_set_xlate(xform, t);
    GDxform_set_matrix(xform, m);
    // The values are increments, so they return to zero once applied; left standing, they could be
    // applied again on top of the new placement. The turned axes go into the matrix only, and
    // x_vec, y_vec and z_vec are not rewritten here.
    for (int k = 0; k < 3; ++k) {
        set_back(p, trans[k], 0.0);
        set_back(p, angles[k], 0.0);
    }
    OMpop_ctx(obj);
    return sound ? 1 : 0;
}

int KTset_local_axis_xform_update(OMobj_id obj, int, int) {
    static constexpr const char* kRoutine = "KTset_local_axis_xform_update";
    const kt::om::Params p(obj);
    const std::optional<int> active = p.get<int>("active");
    // Being switched off counts as success here, unlike the trigger methods, which return 0 when
    // there is nothing to do.
    if (!active || *active == 0) return 1;
    const int inverse = p.get("inverse", 0);
    const float t[3] = {static_cast<float>(p.get("trans_x", 0.0)),
                        static_cast<float>(p.get("trans_y", 0.0)),
                        static_cast<float>(p.get("trans_z", 0.0))};
    const float scale = static_cast<float>(p.get("scale", 1.0));
    Vec3 x, y, z;
    if (!read_frame(p, kRoutine, "value", &x, &y, &z)) return 0;
    const OMobj_id xform = target_xform(p, kRoutine);
    if (OMis_null_obj(xform)) return 0;
    Matr4 m;
    // The axes are not normalised first, so their own lengths multiply with scale in the matrix.
    KTaxes_to_matrix(x.v, y.v, z.v, scale, &m[0][0]);
    // Only the value 1 asks for the inverse. With unit axes at right angles and scale 2, the
    // inverse shrinks by 0.5; scale 0 has no inverse.
    if (inverse == 1) {
        Matr4 inv;
        // A frame that gives no inverse would leave the identity in its place: the transform
        // is kept as it was instead.
        if (MATmat4_inverse(inv, m) != 1) {
            ERRerror(kRoutine, 0, ERR_ERROR,
                     "the axes x_vec, y_vec, z_vec scaled by scale have no inverse.");
            return 0;
        }
        // The source comes first in this call, whereas MATmat4_inverse above takes its destination
        // first.
        MATmat4_copy(inv, m);
    }
    OMpush_ctx(obj, 1, 2, 0);
    GDxform_set_matrix(xform, m);
    // The translation is written as given in both cases; the inverse applies to the axes and scale
    // alone.
    GDxform_set_xlate(xform, t);
    OMpop_ctx(obj);
    return 1;
}
