// Camera matrices: the orientation (world to eye), the projection (eye to the unit cube, the
// front plane at depth 1 and the back plane at depth 0) and their product; following the
// camera's transform; making a camera current in a view's render state; and the passes that
// draw a camera's objects, each inside a level of the state stack.
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Bound below which a component, a direction or a plane distance counts as zero. It is a double,
// so the float members compared with it are widened first.
constexpr double kTiny = 1e-10;
// Half the window of a pixel-mapped camera that has no pixels yet.
constexpr double kEmptyHalfWindow = 250.0;

// The larger side of the camera's pixel window; 0 when it has none.
double pixel_extent(const GDcamera* c) {
    // Only the larger side counts, so an 800 by 600 window gives 800. Both sides zero or negative
    // end up as 0, which lets callers test for an empty window with e > 0 alone.
    const double w = c->pixel_window[2] - c->pixel_window[0];
    const double h = c->pixel_window[3] - c->pixel_window[1];
    const double e = w > h ? w : h;
    return e > 0 ? e : 0;
}

// The working size d of the camera (world units that the window spans from its centre to an
// edge) → false for a mapping that has none.
bool working_size(const GDcamera* c, double* d) {
    // GDcamera_set_matrix scales by the reciprocal of this same d, while GDcamera_set_project
    // divides the planes by it. The two must agree, or the front and back planes would no longer
    // meet the scaled eye depths.
    switch (c->mapping) {
        case 0:
            *d = c->wsize;
            return true;
        case 1: {
            const double e = pixel_extent(c);
            *d = e > 0 ? e / 2.0 : kEmptyHalfWindow;
            return true;
        }
        default:
            return false;
    }
}

void unknown_mapping(const char* routine, int mapping) {
    ERRerror(routine, 1, ERR_ERROR, "Unknown mapping type %d", mapping);
}

void copy_matrix(const float src[4][4], float dst[4][4]) {
    std::memcpy(dst, src, 16 * sizeof(float));
}

}  // namespace

// Builds the world-to-eye matrix from From, At, Up and scale. On each failure it returns 0 and
// leaves the previous orient in place. Vectors are rows, multiplied on the left of the matrix, so
// the translation sits in row 3. With From (0,0,10), At at the origin, Up (0,1,0) and scale 1, the
// rotation is the identity and the translation (0,0,-10): From goes to the origin and At to z =
// -10.
int GDcamera_set_orient(GDcamera* camera) {
    constexpr const char* kRoutine = "GDcamera_set_orient";
    if (!camera) return 0;
    GDcamera* c = camera;
    // A point or direction of no finite numbers gives no view at all: the orientation stays.
    for (const auto& [what, v] : {std::pair<const char*, const float*>{"From", c->from},
                                  std::pair<const char*, const float*>{"At", c->at},
                                  std::pair<const char*, const float*>{"Up", c->up}}) {
        if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])) continue;
        char path[512];
        const char* name = OMis_null_obj(c->id) ? nullptr : OMret_obj_path(c->id, path, sizeof path);
        ERRverror(kRoutine, ERR_ERROR, "%s%s%s must be finite numbers, not (%g, %g, %g)", what,
                  name ? " of the camera " : "", name ? name : "", static_cast<double>(v[0]),
                  static_cast<double>(v[1]), static_cast<double>(v[2]));
        return 0;
    }
    // dir points from At back to From, which makes it the eye's +z axis; the camera looks down -z.
    // A NaN would slip through the comparison in this loop, which is why the finite test has to
    // come first.
    double dir[3];
    bool same = true;
    for (int k = 0; k < 3; ++k) {
        dir[k] = static_cast<double>(c->from[k]) - c->at[k];
        if (std::fabs(dir[k]) >= kTiny) same = false;
    }
    if (same) {
        ERRerror(kRoutine, 0, ERR_ERROR, "At and From must be different");
        return 0;
    }
    if (std::fabs(c->up[0]) < kTiny && std::fabs(c->up[1]) < kTiny && std::fabs(c->up[2]) < kTiny) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Up must be non-zero");
        return 0;
    }
    const double dlen = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    for (double& v : dir) v /= dlen;
    const double ulen = std::sqrt(static_cast<double>(c->up[0]) * c->up[0] +
                                  static_cast<double>(c->up[1]) * c->up[1] +
                                  static_cast<double>(c->up[2]) * c->up[2]);
    // The record's own Up is normalised in place, ahead of the co-linear test, so it has unit
    // length even when that test then returns 0.
    for (float& v : c->up) v = static_cast<float>(v / ulen);
    const double u[3] = {c->up[0], c->up[1], c->up[2]};
    // The x axis is the cross product of Up and dir. It vanishes when the two are parallel, and
    // the matrix below could then not be inverted.
    const double x[3] = {u[1] * dir[2] - u[2] * dir[1], u[2] * dir[0] - u[0] * dir[2],
                         u[0] * dir[1] - u[1] * dir[0]};
    if (std::fabs(x[0]) < kTiny && std::fabs(x[1]) < kTiny && std::fabs(x[2]) < kTiny) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Up and (From - At) cannot be co-linear");
        return 0;
    }
    // The rows of r are the world directions of the eye axes, so its inverse takes the row vectors
    // x, u and dir to (1,0,0), (0,1,0) and (0,0,1). The camera's scale is applied after that turn.
    Matr4 r, inv, sc, rot;
    MATmat4_identity(r);
    for (int k = 0; k < 3; ++k) {
        r[0][k] = static_cast<float>(x[k]);
        r[1][k] = static_cast<float>(u[k]);
        r[2][k] = static_cast<float>(dir[k]);
    }
    MATmat4_inverse(inv, r);
    MATmat4_scale(sc, c->scale, c->scale, c->scale);
    MATmat4_multiply(inv, sc, rot);

    double d = 0;
    if (!working_size(c, &d)) {
        unknown_mapping(kRoutine, c->mapping);
        return 0;
    }
    // t = -((d from) R) / d: the eye point goes to the origin.
    float t[3];
    // The factor d cancels out, since each term is multiplied by it and the sum divided by it. A
    // zero d would make that 0/0, so the loop after this one computes the same translation without
    // it.
    for (int j = 0; j < 3; ++j) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) sum += d * c->from[k] * rot[k][j];
        t[j] = static_cast<float>(d != 0 ? -sum / d : 0.0);
    }
    if (d == 0)
        for (int j = 0; j < 3; ++j)
            t[j] = -(c->from[0] * rot[0][j] + c->from[1] * rot[1][j] + c->from[2] * rot[2][j]);

    // With a transform attached, the transform object receives the rotation and translation, and
    // the composite read back from it becomes orient. If that read fails, or there is no
    // transform, orient is put together directly from rot and t.
    if (c->xform) {
        const OMobj_id xid = c->xform->obj;
        GDxform_set_matrix(xid, rot);
        GDxform_set_xlate(xid, t);
        Matr4 comp;
        if (GDxform_get_comp_matrix(xid, comp) == 1) {
            copy_matrix(comp, c->orient);
            return 1;
        }
    }
    copy_matrix(rot, c->orient);
    for (int k = 0; k < 3; ++k) c->orient[3][k] = t[k];
    return 1;
}

// Builds the eye-to-unit-cube matrix for eye coordinates already divided by d. The identity is
// stored first, so a rejected value leaves project as the identity and not as the last good
// matrix. The tests are written as negated comparisons so that a NaN is rejected as well. An
// orthographic camera may have a zero or negative front plane; a perspective one may not.
int GDcamera_set_project(GDcamera* camera) {
    constexpr const char* kRoutine = "GDcamera_set_project";
    if (!camera) return 0;
    GDcamera* c = camera;
    MATmat4_identity(c->project);
    if (c->perspec && !(static_cast<double>(c->front) > kTiny)) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Front plane must be positive");
        return 0;
    }
    if (!(c->front < c->back)) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Back plane must be larger than front plane");
        return 0;
    }
    const double fov = c->fov;
    if (!(fov > kTiny && fov < 179.9999999999)) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Field of View must be between 0 and 180 degrees");
        return 0;
    }
    // The window size is tested under pixel mapping too, although d then comes from the pixel
    // window.
    if (!(static_cast<double>(c->wsize) > kTiny)) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Window size must be positive");
        return 0;
    }
    double d = 0;
    if (!working_size(c, &d)) {
        unknown_mapping(kRoutine, c->mapping);
        return 0;
    }
    Matr4 p, a, b;
    // Points before the eye have negative z. The mirror in z turns them into the positive
    // distances in which front / d and back / d are given.
    if (c->perspec) {
        MATmat4_scale(a, 1, 1, -1);
        MATmat4_perspect(c->fov, static_cast<float>(c->front / d), static_cast<float>(c->back / d),
                         b);
        MATmat4_multiply(a, b, p);
    } else {
        // Orthographic depth goes to 1 at the front plane and -1 at the back. With front 1, back
        // 11 and d 5, the front lies at z = -0.2, moves to 0, stays 0 after the scale by 1 and
        // ends at 1; the back lies at -2.2, moves to -2 and ends at -1.
        MATmat4_translate(a, 0, 0, static_cast<float>(c->front / d));
        MATmat4_scale(b, 1, 1, static_cast<float>(2.0 * d / (static_cast<double>(c->back) - c->front)));
        MATmat4_multiply(a, b, p);
        MATmat4_translate(a, 0, 0, 1);
        MATmat4_multiply(p, a, p);
    }
    // Halving and shifting by 0.5 takes the range -1..1 to 0..1 on each axis, so the front plane
    // ends at depth 1 and the back plane at 0. The product is written over its own left operand,
    // here and in the steps above, so MATmat4_multiply must allow that.
    MATmat4_scale(a, 0.5f, 0.5f, 0.5f);
    MATmat4_multiply(p, a, p);
    MATmat4_translate(a, 0.5f, 0.5f, 0.5f);
    MATmat4_multiply(p, a, p);
    copy_matrix(p, c->project);
    return 1;
}

// Combines orient and project, so both must be current before this is called. An unknown mapping
// is reported and then reset to 0 in the record, whereas GDcamera_set_orient and
// GDcamera_set_project return 0 for it.
int GDcamera_set_matrix(GDcamera* camera) {
    constexpr const char* kRoutine = "GDcamera_set_matrix";
    if (!camera) return 0;
    GDcamera* c = camera;
    if (c->mapping != 0 && c->mapping != 1) {
        unknown_mapping(kRoutine, c->mapping);
        c->mapping = 0;
    }
    double k = 0;
    if (c->mapping == 0) {
        // A window without size has no scale: the matrix stays as it was.
        if (!(static_cast<double>(c->wsize) > kTiny)) {
            ERRerror(kRoutine, 0, ERR_ERROR, "Window size must be positive");
            return 0;
        }
        k = 1.0 / c->wsize;
    } else {
        // This is 1 / d for pixel mapping. For an 800 by 600 window k is 2 / 800, so in an
        // orthographic view eye x = 400 becomes 1 and lands on the edge of the unit cube, while y
        // = 300 becomes 0.75 and lands at 0.875.
        const double e = pixel_extent(c);
        k = e > 0 ? 2.0 / e : 1.0 / kEmptyHalfWindow;
    }
    Matr4 sc, m;
    const auto kf = static_cast<float>(k);
    MATmat4_scale(sc, kf, kf, kf);
    MATmat4_multiply(c->orient, sc, m);
    MATmat4_multiply(m, c->project, c->matrix);
    return 1;
}

// Maps an eye distance z to 0 at the front plane and 1 at the back, the opposite sense to the
// depth of the project matrix. The result is not clamped, so distances outside the planes fall
// outside 0..1.
float GDcamera_norm_depth(GDcamera* camera, float z) {
    if (!camera) return 0;
    const double f = camera->front, b = camera->back;
    // Planes that coincide, and the eye itself, give the front plane.
    if (b == f) return 0;
    if (!camera->perspec) return static_cast<float>((z - f) / (b - f));
    if (z == 0) return 0;
    // Perspective depth follows 1 / z, so most of the range is spent near the front. With front 1,
    // back 10 and z 2 the inner term is (10 - 11) / 9 = -0.111 and the result about 0.556; z = 1
    // gives 0 and z = 10 gives 1.
    const double r = 0.5 - ((2.0 * f * b / z - (f + b)) * (1.0 / (b - f))) * 0.5;
    return static_cast<float>(r);
}

// The inverse of GDcamera_set_orient: takes orient from the transform's composite and works From,
// Up, At and scale back out of its matrix and translation, then stores them in the record and in
// the camera object. Returns 0 when the camera has no transform.
int GDcamera_apply_xform(GDcamera* camera) {
    if (!camera || !camera->xform) return 0;
    GDcamera* c = camera;
    GDxform* x = c->xform;
    // While the transform is rolling, only orient is passed on to be updated; From, Up, At and
    // scale keep their values.
    if (x->rolling) {
        GDstate_roll_xform(x, c->orient);
        return 1;
    }
    const OMobj_id xid = x->obj;
    Matr4 comp, mat, inv;
    float xlate[3], center[3];
    // Each value that cannot be read from the transform object is taken from the transform's
    // record instead.
    if (GDxform_get_comp_matrix(xid, comp) != 1) copy_matrix(x->comp, comp);
    if (GDxform_get_matrix(xid, mat) != 1) copy_matrix(x->mat, mat);
    if (GDxform_get_xlate(xid, xlate) != 1) std::memcpy(xlate, x->xlate, sizeof xlate);
    if (GDxform_get_center(xid, center) != 1) std::memcpy(center, x->center, sizeof center);
    copy_matrix(comp, c->orient);
    MATmat4_inverse(inv, mat);

    float p[3];
    // GDcamera_set_orient made the translation as -(From × rotation), so From is the negated
    // translation times the inverse matrix.
    MATvec3_mat4_multiply(xlate, inv, p);
    float from[3] = {-p[0], -p[1], -p[2]};
    // Row 1 of the inverse is Up divided by the scale, so its length gives the scale back. At
    // scale 2 the row is (0,0.5,0), its length 0.5, and Up (0,1,0) and scale 2 are recovered. A
    // zero row keeps the old scale and takes +y as Up.
    const double ulen = std::sqrt(static_cast<double>(inv[1][0]) * inv[1][0] +
                                  static_cast<double>(inv[1][1]) * inv[1][1] +
                                  static_cast<double>(inv[1][2]) * inv[1][2]);
    float up[3] = {0, 1, 0};
    float scale = c->scale;
    if (ulen > 0) {
        for (int k = 0; k < 3; ++k) up[k] = static_cast<float>(inv[1][k] / ulen);
        scale = static_cast<float>(1.0 / ulen);
    }
    // v runs from the transform's centre to the eye and w is the eye's +z axis in world space.
    // When the unit vectors agree to 1e-4 in each component, the camera is looking at the centre.
    float v[3], w[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = from[k] - center[k];
        w[k] = inv[2][k];
    }
    MATnormalize_vecs(1, v);
    MATnormalize_vecs(1, w);
    bool toward_centre = true;
    for (int k = 0; k < 3; ++k)
        if (std::fabs(v[k] - w[k]) > 1e-4f) toward_centre = false;
    float at[3];
    // The matrix does not hold the distance to At. The centre serves as At when the camera faces
    // it; otherwise At is put one unit ahead of the eye. With From (0,0,10), w (0,0,1) and centre
    // (5,0,0), At becomes (0,0,9).
    for (int k = 0; k < 3; ++k) at[k] = toward_centre ? center[k] : from[k] - w[k];

    std::memcpy(c->from, from, sizeof from);
    std::memcpy(c->up, up, sizeof up);
    std::memcpy(c->at, at, sizeof at);
    c->scale = scale;
    // The switch must stay on across all four writes and be turned off after them, so no return
    // may be put in between.
    OMset_state_to_usr(1);
    GDcamera_set_from(c->id, from);
    GDcamera_set_up(c->id, up);
    GDcamera_set_at(c->id, at);
    GDcamera_set_scale(c->id, scale);
    OMset_state_to_usr(0);
    return 1;
}

// ---- making a camera current ----

namespace {

// Steps shared by both ways: the state's camera, its dimension and the camera's pixels.
void set_current(GDstate* s, GDcamera* c) {
    // Type 0 gives dimension 3 and any other type 2. The pixel corners are cut towards zero: a
    // width of 640 with a window from 0.25 to 0.75 gives 160 and 480. Under pixel mapping the
    // matrices depend on these corners, so they must be set before a matrix is computed.
    s->camera = c;
    s->camera_dim = c->type == 0 ? 3 : 2;
    c->pixel_window[0] = static_cast<int>(static_cast<float>(s->width) * c->window[0]);
    c->pixel_window[1] = static_cast<int>(static_cast<float>(s->height) * c->window[1]);
    c->pixel_window[2] = static_cast<int>(static_cast<float>(s->width) * c->window[2]);
    c->pixel_window[3] = static_cast<int>(static_cast<float>(s->height) * c->window[3]);
}

// Makes the camera current through the view's operations, each of which may be null. The order
// matters: the pixel window is set first because GDcamera_set_matrix may read it, and a rolling
// transform is applied before the camera's attributes are handed over, so that they carry the new
// matrix.
void set_current_bound(GDview* view, GDcamera* c) {
    GDstate* s = view->state;
    set_current(s, c);
    if (view->ops.state_set_viewport) view->ops.state_set_viewport(view, c->window, s->camera_dim);
    if (c->xform && c->xform->rolling) {
        GDcamera_apply_xform(c);
        GDcamera_set_matrix(c);
    }
    if (view->ops.state_set_camera_attrs) view->ops.state_set_camera_attrs(view, c);
}

void draw_objects(GDview* view, GDcamera* c, unsigned mask) {
    // Objects are drawn as flipbook frames only when the view's mode is 2 and this camera has a
    // flipbook; other cameras of the same view still draw live objects. Drawing follows the array
    // order, and null entries are skipped.
    const bool frames = view->flipbook_mode == 2 && c->flipbook;
    for (int i = 0; i < c->nobjs; ++i) {
        GDobject* o = c->objs[i];
        if (!o) continue;
        if (frames)
            GDobject_render_frame(view, o, mask);
        else
            GDobject_render(view, o, mask);
    }
}

// test → mask: draws when the camera's pass flags share a bit with the test.
void pass(GDview* view, GDcamera* c, int test, unsigned mask) {
    if (c->pass_flags & test) draw_objects(view, c, mask);
}

void call(GDview* view, GDview_op op) {
    if (op) op(view);
}

void transparent_pass(GDview* view, GDcamera* c, int bit) {
    // One bit serves as both the test and the draw mask. The sort comes after the walk over the
    // objects, and neither hook runs when the camera lacks the bit.
    if (!(c->pass_flags & bit)) return;
    call(view, view->ops.view_transp_pass);
    draw_objects(view, c, static_cast<unsigned>(bit));
    call(view, view->ops.view_transp_sort);
}

// The bracket of every camera pass: a stack level with the camera current.
template <typename Body>
int camera_pass(GDview* view, GDcamera* c, Body body) {
    // The tests come before the push, so a return of 0 leaves the stack as it was and each push
    // has its pop.
    if (!view || !c || !view->state) return 0;
    GDstack_push(view);
    set_current_bound(view, c);
    body();
    GDstack_pop(view);
    return 1;
}

}  // namespace

// The unbound way calls GDstate_set_viewport and GDsw_set_camera_attrs directly instead of the
// view's operations, and it does not advance a rolling transform.
int GDstate_set_camera(GDview* view, GDcamera* camera, int bound) {
    if (!view || !camera || !view->state) return 0;
    if (bound) {
        set_current_bound(view, camera);
    } else {
        set_current(view->state, camera);
        GDstate_set_viewport(view, camera->window, view->state->camera_dim);
        GDsw_set_camera_attrs(view, camera);
    }
    return 1;
}

// Opaque and accelerated bits share one walk over the objects. Transparent drawing comes last, so
// that it can blend over what is already there.
int GDcamera_render(GDview* view, GDcamera* camera) {
    return camera_pass(view, camera, [&] {
        pass(view, camera, GD_VIEW_OPAQUE_3D | GD_VIEW_ACCEL_3D,
             GD_VIEW_OPAQUE_3D | GD_VIEW_ACCEL_3D);
        transparent_pass(view, camera, GD_VIEW_TRANSP_3D);
    });
}

int GDcamera_render_overlay(GDview* view, GDcamera* camera) {
    // There is no test of pass_flags here: the objects are walked even when the camera's flags
    // lack the overlay bit.
    return camera_pass(view, camera, [&] { draw_objects(view, camera, GD_VIEW_SPACE_3D); });
}

int GDcamera_render_2d(GDview* view, GDcamera* camera) {
    constexpr int kOpaque2d = GD_VIEW_OPAQUE_2D | GD_VIEW_ACCEL_2D;
    return camera_pass(view, camera, [&] {
        // With image_pass set, the images of all objects are drawn before any other 2D drawing,
        // with the view's hook between the two walks. Without it a single walk draws both, so a
        // later object's image may cover an earlier object.
        if (camera->image_pass) {
            pass(view, camera, GD_VIEW_IMAGE_2D, GD_VIEW_IMAGE_2D);
            call(view, view->ops.view_image_pass);
            pass(view, camera, kOpaque2d, kOpaque2d);
        } else {
            pass(view, camera, GD_VIEW_IMAGE_2D | kOpaque2d, GD_VIEW_IMAGE_2D | kOpaque2d);
        }
        transparent_pass(view, camera, GD_VIEW_TRANSP_2D);
    });
}

// Transparent objects are left out here. GDcamera_render_accel draws them after the accelerated
// ones, so this pass belongs before that one.
int GDcamera_render_opaque(GDview* view, GDcamera* camera) {
    return camera_pass(view, camera,
                       [&] { pass(view, camera, GD_VIEW_OPAQUE_3D, GD_VIEW_OPAQUE_3D); });
}

int GDcamera_render_accel(GDview* view, GDcamera* camera) {
    return camera_pass(view, camera, [&] {
        pass(view, camera, GD_VIEW_ACCEL_3D, GD_VIEW_ACCEL);
        transparent_pass(view, camera, GD_VIEW_TRANSP_3D);
    });
}

// The counterpart of GDcamera_render_2d without the accelerated and transparent bits;
// GDcamera_render_2d_accel draws the accelerated ones.
int GDcamera_render_2d_base(GDview* view, GDcamera* camera) {
    return camera_pass(view, camera, [&] {
        if (camera->image_pass) {
            pass(view, camera, GD_VIEW_IMAGE_2D, GD_VIEW_IMAGE_2D);
            call(view, view->ops.view_image_pass);
            pass(view, camera, GD_VIEW_OPAQUE_2D, GD_VIEW_OPAQUE_2D);
        } else {
            pass(view, camera, GD_VIEW_IMAGE_2D | GD_VIEW_OPAQUE_2D,
                 GD_VIEW_IMAGE_2D | GD_VIEW_OPAQUE_2D);
        }
    });
}

int GDcamera_render_2d_accel(GDview* view, GDcamera* camera) {
    return camera_pass(view, camera,
                       [&] { pass(view, camera, GD_VIEW_ACCEL_2D, GD_VIEW_ACCEL_2D); });
}

// ---- loops over the top objects ----

int GDcamera_pass_flags(GDcamera* camera, int flags, int accelerated, int volume_blending) {
    // The flags accumulate: each object is given the bits gathered so far, and the stored result
    // also includes those passed in by the caller. A null camera hands the flags back unchanged,
    // so calls can be chained over several cameras.
    if (!camera) return flags;
    for (int i = 0; i < camera->nobjs; ++i)
        if (GDobject* o = camera->objs[i])
            flags |= static_cast<int>(GDobject_pass_flags(o, static_cast<unsigned>(flags),
                                                          accelerated, camera->type,
                                                          volume_blending, 0));
    camera->pass_flags = flags;
    return flags;
}

// Clearing the camera's own flags makes the tested passes draw nothing until GDcamera_pass_flags
// gathers them again. A camera without objects returns 0 and keeps its flags.
int GDcamera_shift_pass_flags(GDcamera* camera) {
    if (!camera || camera->nobjs <= 0) return 0;
    for (int i = 0; i < camera->nobjs; ++i)
        if (GDobject* o = camera->objs[i]) GDobject_shift_pass_flags(o);
    camera->pass_flags = 0;
    return 1;
}

int GDcamera_any_active(GDcamera* camera) {
    if (!camera) return 0;
    for (int i = 0; i < camera->nobjs; ++i)
        if (camera->objs[i] && GDobject_any_active(camera->objs[i]) == 1) return 1;
    return 0;
}

int GDcamera_reset_pick_info(GDcamera* camera) {
    if (!camera) return 0;
    for (int i = 0; i < camera->nobjs; ++i)
        if (GDobject* o = camera->objs[i]) GDobject_reset_pick_info(o);
    return 1;
}

// Enters the camera in the path at the given level and its objects one level below. The return
// value 1 says only that the pick was carried out; whether something was hit is told by found. A
// path that cannot be set returns before the push.
int GDcamera_pick(GDview* view, GDcamera* camera, int level, GDpath* path, int* found,
                  OMobj_id* hits) {
    if (!view || !camera || !path || !found) return 0;
    if (!GDpath_set(path, level, camera->id)) return 0;
    GDstack_push(view);
    // A 3D pick visits every object, whatever found holds. The 2D pick stops at the first hit, and
    // visits none if found is already non-zero on entry. Any other type picks nothing.
    if (camera->type == 0) {
        for (int i = 0; i < camera->nobjs; ++i)
            if (GDobject* o = camera->objs[i])
                GDobject_pick(view, camera, o, level + 1, path, found, hits);
    } else if (camera->type == 1) {
        // Drawn last is on top: the 2D pick looks from the last object down to the first.
        for (int i = camera->nobjs - 1; i >= 0 && *found == 0; --i)
            if (GDobject* o = camera->objs[i])
                GDobject_pick(view, camera, o, level + 1, path, found, hits);
    }
    GDstack_pop(view);
    return 1;
}
