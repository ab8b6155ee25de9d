// Extents of graphics objects and of flipbook frame copies, auto-normalisation (scaling the
// governing transform of each top object so that its extent fills the camera window times
// norm_scale, and moving the extent's middle onto the camera axis) and centring (the pivot of
// rotations set to the middle of the extent).
//
// An extent is six floats: xmin, xmax, ymin, ymax, zmin, zmax.
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/gd/gd.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_xform_chain.h"

namespace {

constexpr float kEmpty[6] = {1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
// Extents wider than this are taken for data without limits and never fitted.
constexpr float kHuge = 1e20f;
// The window of a pixel-mapped camera that has no pixels yet (twice the half window that its
// projection takes then).
constexpr float kEmptyPixelWindow = 500.0f;

void set_empty(float* e) {
    std::memcpy(e, kEmpty, sizeof kEmpty);
}

void merge(float* into, const float* e) {
    for (int a = 0; a < 3; ++a) {
        if (e[2 * a] < into[2 * a]) into[2 * a] = e[2 * a];
        if (e[2 * a + 1] > into[2 * a + 1]) into[2 * a + 1] = e[2 * a + 1];
    }
}

bool too_wide(const float* e) {
    return e[1] - e[0] > kHuge || e[3] - e[2] > kHuge;
}

void identity16(float* m) {
    MATmat4_identity(reinterpret_cast<float(*)[4]>(m));
}

// The camera orientation without its depth translation: normalisation measures across the
// view, not along it.
void flat_orientation(const GDcamera* c, float out[4][4]) {
    std::memcpy(out, c->orient, sizeof c->orient);
    out[3][2] = 0;
}

// The own extent of a record by kind, shared by live objects and frame copies.
int own_extent(GDobject* o, float* e, int kind, const char* routine, bool compute) {
    set_empty(e);
    if (o->xform_mode == 3 || OMis_null_obj(o->input)) return 0;
    switch (kind) {
        case 0:
            if (compute && !o->extents_valid) GDfld_compute_extents(o);
            if (!o->extents_valid || (o->data_dim != 2 && o->data_dim != 3)) return 0;
            e[0] = o->ext_min[0];
            e[1] = o->ext_max[0];
            e[2] = o->ext_min[1];
            e[3] = o->ext_max[1];
            e[4] = o->data_dim == 3 ? o->ext_min[2] : 0.0f;
            e[5] = o->data_dim == 3 ? o->ext_max[2] : 0.0f;
            // The field lies where its own transform puts it.
            if (o->input_xform_set) GDextent_transform(e, &o->input_xform[0][0]);
            return 1;
        case 1:
            if (!o->window_set) return 0;
            std::memcpy(e, o->window, 6 * sizeof(float));
            return 1;
        default:
            ERRerror(routine, 0, ERR_ERROR, "Unknown camera extents type");
            return 0;
    }
}

}  // namespace

// ---- measuring ----

int GDobject_get_my_extent(GDobject* object, float* extent, int kind) {
    if (!object || !extent) return 0;
    set_empty(extent);
    if (object->xform_mode == 3 || OMis_null_obj(object->input)) return 0;
    OMobj_id limits = OMfind_subobj(object->input, OMstr_to_name("getlimits"), 1);
    OMgeneric_func fn = nullptr;
    if (!OMis_null_obj(limits) && OMget_func_val(limits, &fn) == 1 && fn)
        reinterpret_cast<GDlimits_method>(fn)(object);
    return own_extent(object, extent, kind, "GDobject_get_my_extent", true);
}

int GDflipbook_object_get_my_extent(GDobject* copy, float* extent, int kind) {
    if (!copy || !extent) return 0;
    return own_extent(copy, extent, kind, "GDflipbook_object_get_my_extent", false);
}

int GDextent_transform(float* extent, const float* m16) {
    if (!extent || !m16) return 0;
    float out[6];
    set_empty(out);
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {extent[(corner & 1) ? 1 : 0], extent[(corner & 2) ? 3 : 2],
                            extent[(corner & 4) ? 5 : 4]};
        float q[4];
        for (int j = 0; j < 4; ++j)
            q[j] = p[0] * m16[j] + p[1] * m16[4 + j] + p[2] * m16[8 + j] + m16[12 + j];
        float r[3] = {0, 0, 0};
        if (q[3] != 0)
            for (int j = 0; j < 3; ++j) r[j] = q[j] / q[3];
        const float pt[6] = {r[0], r[0], r[1], r[1], r[2], r[2]};
        merge(out, pt);
    }
    std::memcpy(extent, out, sizeof out);
    return 1;
}

int GDobject_get_extent(GDobject* object, const float* m16, float* extent, int kind,
                        int include_invisible) {
    if (!extent) return 0;
    set_empty(extent);
    if (!object || !m16) return 0;
    if (!object->visible && !include_invisible) return 0;
    int found = 0;
    float e[6];
    if (GDobject_get_my_extent(object, e, kind) == 1) {
        GDextent_transform(e, m16);
        merge(extent, e);
        found = 1;
    }
    Matr4 m;
    std::memcpy(m, m16, sizeof m);
    for (int i = 0; i < object->nchildren; ++i) {
        GDobject* child = object->children[i];
        if (!child) continue;
        Matr4 mc;
        std::memcpy(mc, m, sizeof m);
        if (child->xform && child->xform_mode != 3) {
            GDobject_update_xform(child, 0);
            if (child->xform) MATmat4_multiply(child->xform->comp, m, mc);
        }
        if (GDobject_get_extent(child, &mc[0][0], e, kind, include_invisible) == 1) {
            merge(extent, e);
            found = 1;
        }
    }
    return found;
}

int GDobject_get_extent_raw(GDobject* object, float* extent, int kind, int include_invisible) {
    if (!extent) return 0;
    set_empty(extent);
    if (!object) return 0;
    if (!object->visible && !include_invisible) return 0;
    int found = 0;
    float e[6];
    if (GDobject_get_my_extent(object, e, kind) == 1) {
        merge(extent, e);
        found = 1;
    }
    for (int i = 0; i < object->nchildren; ++i)
        if (object->children[i] &&
            GDobject_get_extent_raw(object->children[i], e, kind, include_invisible) == 1) {
            merge(extent, e);
            found = 1;
        }
    return found;
}

int GDflipbook_object_get_extent(GDobject* copy, const float* m16, float* extent, int kind) {
    if (!extent) return 0;
    set_empty(extent);
    if (!copy || !m16) return 0;
    int found = 0;
    float e[6];
    if (GDflipbook_object_get_my_extent(copy, e, kind) == 1) {
        GDextent_transform(e, m16);
        merge(extent, e);
        found = 1;
    }
    Matr4 m;
    std::memcpy(m, m16, sizeof m);
    for (int i = 0; i < copy->nchildren; ++i) {
        GDobject* child = copy->children[i];
        if (!child) continue;
        Matr4 mc;
        std::memcpy(mc, m, sizeof m);
        if (child->xform && child->xform_mode != 3) {
            Matr4 cm;
            std::memcpy(cm, child->xform->mat, sizeof cm);
            for (int k = 0; k < 3; ++k) cm[3][k] += child->xform->xlate[k];
            MATmat4_multiply(cm, m, mc);
        }
        if (GDflipbook_object_get_extent(child, &mc[0][0], e, kind) == 1) {
            merge(extent, e);
            found = 1;
        }
    }
    return found;
}

int GDflipbook_object_get_extent_tree(GDobject* copy, float* extent, int kind) {
    if (!extent) return 0;
    set_empty(extent);
    if (!copy) return 0;
    int found = 0;
    float e[6];
    if (GDflipbook_object_get_my_extent(copy, e, kind) == 1) {
        merge(extent, e);
        found = 1;
    }
    for (int i = 0; i < copy->nchildren; ++i)
        if (copy->children[i] &&
            GDflipbook_object_get_extent_tree(copy->children[i], e, kind) == 1) {
            merge(extent, e);
            found = 1;
        }
    return found;
}

int GDcamera_object_extent(GDcamera* camera, GDobject* object, float* extent) {
    if (!camera) return 0;
    return GDobject_get_extent_raw(object, extent, camera->extents, camera->norm_invisible);
}

int GDcamera_frame_object_extent(GDcamera* camera, GDobject* copy, float* extent) {
    if (!camera || !copy) return 0;
    Matr4 own, orient, m;
    gd_chain::own_matrix(copy, false, own);
    flat_orientation(camera, orient);
    MATmat4_multiply(own, orient, m);
    return GDflipbook_object_get_extent(copy, &m[0][0], extent, camera->extents);
}

GDobject* GDcamera_find_frame_object(GDcamera* camera, GDobject* object) {
    if (!camera || !object || !camera->flipbook || !camera->flipbook->current) return nullptr;
    const GDframe* f = camera->flipbook->current;
    for (int i = 0; i < f->nobjs; ++i)
        if (f->objs[i] && f->objs[i]->id == object->id) return f->objs[i];
    return nullptr;
}

// ---- normalisation ----

namespace {

bool true_scale_on(const GDcamera* c) {
    for (int i = 0; i < c->nviews; ++i)
        if (c->views[i] && c->views[i]->ts_enable) return true;
    return false;
}

// Whether the mode normalises on these change flags; clears the normalised flag where the mode
// asks for a fresh fit. A mode without meaning is reported.
bool mode_applies(GDcamera* c, int flags) {
    switch (c->auto_norm) {
        case 0:
            return false;
        case 1:
            return (flags & 4) != 0;
        case 2:
            if (!(flags & 8)) return false;
            c->normalised = 0;
            return true;
        case 3:
            if (flags & 8) c->normalised = 0;
            return true;
        default:
            ERRerror("GDcamera_auto_norm", 0, ERR_ERROR, "Unknown auto-normalization mode");
            return false;
    }
}

// 4 when an object of the camera's trees had its input changed while no camera was above it
// (the marks are cleared), else 0.
int take_pending_input_changes(GDcamera* c) {
    int found = 0;
    std::vector<GDobject*> todo(c->objs, c->objs + c->nobjs);
    std::unordered_set<const GDobject*> seen;
    while (!todo.empty()) {
        GDobject* o = todo.back();
        todo.pop_back();
        if (!o || !seen.insert(o).second) continue;
        if (o->norm_pending) {
            o->norm_pending = 0;
            found = 4;
        }
        for (int i = 0; i < o->nchildren; ++i) todo.push_back(o->children[i]);
    }
    return found;
}

// Whether this extent is to be fitted: the same extent as the last fitted one is not fitted
// again while the camera counts as normalised.
bool fit_wanted(GDcamera* c, const float* e) {
    if (c->normalised && std::memcmp(e, c->last_norm_extent, sizeof c->last_norm_extent) == 0)
        return false;
    c->normalised = 1;
    std::memcpy(c->last_norm_extent, e, sizeof c->last_norm_extent);
    return true;
}

// The scale factors that fit an extent into the camera window → false for a mapping without
// a window.
bool fit_factors(const GDcamera* c, const float* e, int uniform, float* s, const char* routine) {
    const float dx = e[1] - e[0], dy = e[3] - e[2], dz = e[5] - e[4];
    if (uniform) {
        const float big = dx > dy ? dx : dy;
        s[0] = s[1] = s[2] = big != 0 ? 1.0f / big : 1.0f;
    } else {
        s[0] = dx != 0 ? 1.0f / dx : 1.0f;
        s[1] = dy != 0 ? 1.0f / dy : 1.0f;
        s[2] = dz != 0 ? 1.0f / dz : 1.0f;
    }
    float w = 0;
    if (c->mapping == 0) {
        w = 2.0f * c->wsize;
    } else if (c->mapping == 1) {
        const int pw = c->pixel_window[2] - c->pixel_window[0];
        const int ph = c->pixel_window[3] - c->pixel_window[1];
        const int big = pw > ph ? pw : ph;
        w = big > 0 ? static_cast<float>(big) : kEmptyPixelWindow;
    } else {
        ERRerror(routine, 1, ERR_ERROR, "Unknown mapping type %d", c->mapping);
        return false;
    }
    if (c->norm_scale > 0) w *= c->norm_scale;
    for (int k = 0; k < 3; ++k) s[k] *= w;
    return true;
}

// Minus the middle of an extent.
void minus_middle(const float* e, float* c) {
    for (int a = 0; a < 3; ++a) c[a] = -0.5f * (e[2 * a] + e[2 * a + 1]);
}

// A displacement across the view taken back through a chain of rotations and scales.
void back_through(const float m[4][4], float* c) {
    Matr4 inv;
    MATmat4_inverse(inv, m);
    MATxform_vecs(1, c, inv, c);
}

void live_measure(GDcamera* c, GDobject* o, float* e, int* found) {
    Matr4 comp, orient, m;
    GDobject_get_comp_matrix(o, &comp[0][0], 1);
    flat_orientation(c, orient);
    MATmat4_multiply(comp, orient, m);
    *found = GDobject_get_extent(o, &m[0][0], e, c->extents, c->norm_invisible);
}

}  // namespace

int GDcamera_auto_norm(GDcamera* camera, int flags) {
    if (!camera) return 0;
    if (camera->nviews <= 0) {
        // Without a view there is nothing to fit for yet: the fit waits for the camera's first
        // view, so that it does not depend on whether the objects or the view came first.
        camera->norm_waiting |= flags;
        return 0;
    }
    GDcamera* c = camera;
    if (c->auto_norm != 0 && true_scale_on(c)) {
        ERRerror("GDcamera_auto_norm", 0, ERR_WARNING,
                 "Auto-normalization not performed when true scale is enabled");
        return 0;
    }
    // Objects whose input changed before they were under this camera count as changed now.
    if (flags & 8) flags |= take_pending_input_changes(c);
    if (!mode_applies(c, flags)) return 0;
    if (c->nobjs <= 0) c->normalised = 0;
    int done = 0;
    for (int i = 0; i < c->nobjs; ++i) {
        GDobject* o = c->objs[i];
        if (!o) continue;
        float e[6];
        if (GDcamera_object_extent(c, o, e) != 1 || too_wide(e)) continue;
        if (!fit_wanted(c, e)) continue;
        // The centre goes in first: the transform turns and scales about it and then adds its
        // translation, so the fit must measure with the centre in place for the middle of the
        // data to end on the camera axis (centred after the fit, the middle would land at the
        // centre's image under the fitted matrix, off the axis by that much).
        GDcamera_fit_object(c, o);
        if (o->xform) {
            o->xform_seq = OMget_obj_seq(o->xform->obj, OMnull_obj, 3);
            GDxform_update(o->xform->obj, o->xform);
        }
        done = 1;
    }
    return done;
}

int GDcamera_flipbook_auto_norm(GDcamera* camera, int flags) {
    if (!camera || camera->nviews <= 0) return 0;
    GDcamera* c = camera;
    if (!c->flipbook || !c->flipbook->current) return 0;
    if (c->auto_norm != 0 && true_scale_on(c)) {
        ERRerror("GDcamera_flipbook_auto_norm", 0, ERR_WARNING,
                 "Auto-normalization not performed when true scale is enabled");
        return 0;
    }
    if (!mode_applies(c, flags)) return 0;
    const GDframe* f = c->flipbook->current;
    if (f->nobjs <= 0) c->normalised = 0;
    int done = 0;
    for (int i = 0; i < f->nobjs; ++i) {
        GDobject* copy = f->objs[i];
        if (!copy) continue;
        float e[6];
        if (GDflipbook_object_get_extent_tree(copy, e, c->extents) != 1) continue;
        if (!fit_wanted(c, e)) continue;
        GDobject_center(copy);  // first, as for live objects
        GDobject_ext_norm_local(c, copy, 1);
        done = 1;
    }
    return done;
}

int GDobject_ext_norm(GDcamera* camera, GDobject* object, int uniform) {
    constexpr const char* kRoutine = "GDobject_ext_norm";
    GDtrack_stop_rolling();
    if (!camera || !object || object->xform_mode == 3) return 0;
    float e[6];
    int found = 0;
    live_measure(camera, object, e, &found);
    if (!found || too_wide(e)) return 0;
    float s[3];
    if (!fit_factors(camera, e, uniform, s, kRoutine)) return 0;
    const OMobj_id x = gd_chain::governing_xform(object);
    if (OMis_null_obj(x)) return 0;
    Matr4 sc;
    MATmat4_scale(sc, s[0], s[1], s[2]);
    GDxform_concat_matrix(x, sc);

    live_measure(camera, object, e, &found);
    if (!found) return 1;
    float c[3];
    minus_middle(e, c);
    Matr4 path, orient, p;
    GDobject_get_path_matrix(object, &path[0][0]);
    flat_orientation(camera, orient);
    MATmat4_multiply(path, orient, p);
    back_through(p, c);
    GDxform_concat_xlate(x, c);
    return 1;
}

int GDobject_ext_norm_local(GDcamera* camera, GDobject* copy, int uniform) {
    constexpr const char* kRoutine = "GDobject_ext_norm";
    GDtrack_stop_rolling();
    if (!camera || !copy || copy->xform_mode == 3) return 0;
    Matr4 own, orient, m;
    gd_chain::own_matrix(copy, false, own);
    flat_orientation(camera, orient);
    MATmat4_multiply(own, orient, m);
    float e[6];
    if (GDflipbook_object_get_extent(copy, &m[0][0], e, camera->extents) != 1) return 0;
    float s[3];
    if (!fit_factors(camera, e, uniform, s, kRoutine)) return 0;
    GDxform* x = gd_chain::governing_record(copy);
    if (!x) return 0;
    Matr4 sc;
    MATmat4_scale(sc, s[0], s[1], s[2]);
    MATmat4_multiply(x->mat, sc, x->mat);
    gd_chain::recompose(x);

    if (GDcamera_frame_object_extent(camera, copy, e) != 1) return 1;
    float c[3];
    minus_middle(e, c);
    back_through(orient, c);
    for (int k = 0; k < 3; ++k) x->xlate[k] += c[k];
    gd_chain::recompose(x);
    return 1;
}

int GDcamera_fit_object(GDcamera* camera, GDobject* object) {
    // The centre goes in first (see GDcamera_auto_norm).
    if (GDcamera_center_object(camera, object) != 1) return 0;
    return GDobject_ext_norm(camera, object, 1) == 1 ? 1 : 0;
}

int GDcamera_center_object(GDcamera* camera, GDobject* object) {
    GDtrack_stop_rolling();
    if (!object || object->xform_mode == 3) return 0;
    float identity[16];
    identity16(identity);
    float e[6];
    const int include = camera ? camera->norm_invisible : 1;
    if (GDobject_get_extent(object, identity, e, 0, include) != 1) return 0;
    const OMobj_id x = gd_chain::governing_xform(object);
    if (OMis_null_obj(x)) return 0;
    const float centre[3] = {0.5f * (e[0] + e[1]), 0.5f * (e[2] + e[3]), 0.5f * (e[4] + e[5])};
    return GDxform_set_center(x, centre) == 1 ? 1 : 0;
}

int GDobject_center(GDobject* copy) {
    GDtrack_stop_rolling();
    if (!copy || copy->xform_mode == 3) return 0;
    float identity[16];
    identity16(identity);
    float e[6];
    if (GDflipbook_object_get_extent(copy, identity, e, 0) != 1) return 0;
    GDxform* x = copy->xform_mode == 2 && copy->alt_xform ? copy->alt_xform : copy->xform;
    if (!x) return 0;
    x->center[0] = 0.5f * (e[0] + e[1]);
    x->center[1] = 0.5f * (e[2] + e[3]);
    x->center[2] = 0.5f * (e[4] + e[5]);
    gd_chain::recompose(x);
    return 1;
}
