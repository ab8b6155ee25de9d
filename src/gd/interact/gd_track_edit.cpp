// The trackball module: a press over a view starts a drag, each motion asks the module's track
// function for an increment and concatenates it onto the target transform (an object's, the
// camera's or a light's), and a release that still moves fast keeps the last motion going as a
// roll: the scene core applies the increment once per redraw and the event loop's idle ticks
// redraw the view, until the next press, a reset or a scene change stops it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/base/mat.h"
#include "platform/ev/ev.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/gd/interact/gd_interact.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_track.h"
#include "src/gd/scene/gd_view.h"

namespace {

constexpr const char* kTrackRoutine = "GDtrack_edit_update";
constexpr int kRing = 100;

// The module's record on its "local_ptr".
struct TrackState {
    GDtrack track{};
    int samples = 0;  // samples of the current drag in the ring, the start's included
};

// The one roll of the process.
struct TrackRoll {
    OMobj_id view_id = OMnull_obj;  // to tell the view's record is still the one stored
    GDview* view = nullptr;
    GDobject* object = nullptr;
    GDcamera* camera = nullptr;
    GDlight* light = nullptr;
    GDxform* xform = nullptr;
    OMobj_id target = OMnull_obj;
    int trans_mode = 0;
    int frames = 0;
};
TrackRoll g_track_roll;
int g_roll_holds = 0;  // GDtrack_hold_rolls

void track_identity(float m[4][4]) {
    MATmat4_identity(m);
}

// Row 2 of m brought to the length of row 0 (k := r0 / r2, or r0 when row 2 is 0).
void even_depth_row(float m[4][4]) {
    const double r0 = std::sqrt(double(m[0][0]) * m[0][0] + double(m[0][1]) * m[0][1] +
                                double(m[0][2]) * m[0][2]);
    const double r2 = std::sqrt(double(m[2][0]) * m[2][0] + double(m[2][1]) * m[2][1] +
                                double(m[2][2]) * m[2][2]);
    const float k = static_cast<float>(r2 != 0 ? r0 / r2 : r0);
    for (int c = 0; c < 4; ++c) m[2][c] *= k;
}

// The drag's measures and the two matrices that carry screen motion into the target's space.
void track_set_matrices(GDtrack* t, GDview* view, GDcamera* camera, GDobject* object,
                        int space, int trans_mode) {
    const double W = view->state ? view->state->width : 0;
    const double H = view->state ? view->state->height : 0;
    const float* win = camera->window;
    t->half_width = static_cast<float>((W * win[2] - W * win[0]) * 0.5);
    t->half_height = static_cast<float>(H - (H * win[3] - H * win[1]) * 0.5);

    // A camera viewport of no width or height keeps the square aspect, not a division by 0.
    const double dx = camera->pixel_window[2] - camera->pixel_window[0];
    const double dy = camera->pixel_window[3] - camera->pixel_window[1];
    float ax = 1, ay = 1;
    if (dx > 0 && dy > 0) {
        const bool wide = dx > dy;
        if (view->aspect == 0) {
            if (wide)
                ay = static_cast<float>(dx / dy);
            else
                ax = static_cast<float>(dy / dx);
        } else {
            if (wide)
                ax = static_cast<float>(dy / dx);
            else
                ay = static_cast<float>(dx / dy);
        }
    }

    Matr4 P, S;
    if (trans_mode == 0 && object) {
        GDobject* base = object;
        if (space == 1 && object->nparents > 0 && object->parents[0]) base = object->parents[0];
        GDobject_get_path_matrix(base, &P[0][0]);
        Matr4 full;
        MATmat4_multiply(P, camera->matrix, full);
        MATmat4_copy(full, P);
        GDview_apply_true_scale(view, camera, &P[0][0]);
        MATmat4_scale(S, ax, ay, 1);
    } else if (trans_mode == 1) {
        MATmat4_copy(camera->project, P);
        const float w = camera->wsize != 0 ? camera->wsize : 1.0f;
        MATmat4_scale(S, ax / w, ay / w, 1 / w);
    } else {
        MATmat4_copy(camera->matrix, P);
        MATmat4_scale(S, ax, ay, 1);
    }
    Matr4 PS, Q;
    MATmat4_multiply(P, S, PS);
    track_identity(Q);
    MATmat4_sample_perspect(Q, PS);

    MATmat4_transpose(t->to_axis, Q);
    even_depth_row(t->to_axis);
    if (MATmat4_inverse(t->to_target, Q) != 1) track_identity(t->to_target);
    even_depth_row(t->to_target);
}

// Adds the sample to the ring → whether the pointer moved since the previous one.
bool track_add_sample(GDtrack* t, int x, int y, unsigned time) {
    const int old = t->ring_pos;
    t->ring_pos = (old + 1) % kRing;
    t->ring[t->ring_pos] = GDtrack_sample{x, y, time};
    return t->ring[old].x != x || t->ring[old].y != y;
}

// Whether the release at (x, y, time) keeps rolling, and the rewound point whose step to the
// release is one roll increment. Only samples of this drag are taken as the reference: the
// search stops at the drag's first sample (`count` samples recorded, the release included).
bool track_roll_check(OMobj_id module, const GDtrack* t, int count, int x, int y,
                      unsigned time, int* rx, int* ry) {
    int i = t->ring_pos;
    const int oldest = count >= kRing ? kRing - 1 : count - 1;  // steps back to the first sample
    int back = 0;
    // Two samples before the release, or the drag's first when it has fewer.
    for (int s = 0; s < 2 && back < oldest; ++s, ++back) i = (i + kRing - 1) % kRing;
    while (back < oldest && time - t->ring[i].time < 50u) {
        i = (i + kRing - 1) % kRing;
        ++back;
    }
    const GDtrack_sample& ref = t->ring[i];
    const uint32_t udt = time - ref.time;
    const float dt = static_cast<float>(udt);
    const double ddx = double(ref.x) - x, ddy = double(ref.y) - y;
    const double dist = std::sqrt(ddx * ddx + ddy * ddy);
    double speed = 0;
    if (dt > 0) speed = dist / dt;

    const kt::om::Params p(module);
    if (p.get<int>("use_track_rolling").value_or(1) == 0) return false;
    const double min = p.get<double>("min_speed").value_or(0.1);
    const double st = p.get<double>("sample_time").value_or(50.0);
    if (!(min >= 0 && st >= 0 && dt > 0 && speed > min)) return false;
    const float k = static_cast<float>(st) / dt;
    *rx = x + static_cast<int>(std::trunc((ref.x - x) * k));
    *ry = y + static_cast<int>(std::trunc((ref.y - y) * k));
    return true;
}

void roll_forget() {
    g_track_roll.view_id = OMnull_obj;
    g_track_roll.view = nullptr;
    g_track_roll.object = nullptr;
    g_track_roll.camera = nullptr;
    g_track_roll.light = nullptr;
    g_track_roll.xform = nullptr;
    g_track_roll.target = OMnull_obj;
}

bool roll_running() {
    return g_track_roll.xform && g_track_roll.xform->rolling == 1;
}

void track_stop_rolling() {
    TrackRoll& r = g_track_roll;
    if (r.object && !OMis_null_obj(r.object->id)) GDobject_set_active(r.object->id, 0);
    if (!roll_running()) {
        // A record whose roll was ended by another hand (a frame copy of it): the tick and the
        // roll's hold go, the record is left as it is.
        if (r.xform) {
            EVdel_select(EV_IDLE, 0, GDtrack_roll_tick, nullptr, nullptr, 0);
            GDxform* x = r.xform;
            roll_forget();
            GDxform_ref_dec(x);
        }
        return;
    }
    if (GDtrack_get_timer()) {
        double secs = 0;
        GDview_get_time(2, &secs);
        if (r.frames > 1 && secs > 0 && !OMis_null_obj(r.view_id)) {
            const kt::om::Params v(r.view_id);
            v.set("frames", r.frames);
            v.set("seconds", secs);
            v.set("fps", r.frames / secs);
        }
    }
    EVdel_select(EV_IDLE, 0, GDtrack_roll_tick, nullptr, nullptr, 0);
    GDxform* x = r.xform;
    x->rolling = 0;
    // The object manager's copy has stood still while the record rolled.
    float mat[16], xlate[3];
    std::memcpy(mat, x->mat, sizeof mat);
    std::memcpy(xlate, x->xlate, sizeof xlate);
    const OMobj_id target = r.target;
    roll_forget();
    // The roll's own hold on the record: it may have outlived its owner.
    GDxform_ref_dec(x);
    GDxform_set_matrix(target, mat);
    GDxform_set_xlate(target, xlate);
}

int track_is_rolling() {
    return roll_running() ? 1 : 0;
}

const GDtrack_roll_ops kTrackRollOps = {track_stop_rolling, track_is_rolling};

void track_start_rolling(GDview* view, GDcamera* camera, OMobj_id object_id, OMobj_id light_id,
                         const float m[4][4], const float* xlate, int trans_mode) {
    TrackRoll& r = g_track_roll;
    if (roll_running()) return;
    if (r.xform) track_stop_rolling();  // a roll ended by another hand is let go first
    r.view = view;
    r.view_id = view ? view->id : OMnull_obj;
    r.object = OMis_null_obj(object_id) ? nullptr : GDlocal<GDobject>(object_id, GDobject_create);
    r.camera = camera;
    r.light = OMis_null_obj(light_id) ? nullptr : GDlight_create(light_id);
    r.trans_mode = trans_mode;
    GDxform* x = nullptr;
    if (trans_mode == 0) {
        if (GDobject* o = r.object) {
            x = o->xform;
            if (o->xform_mode == 1) {
                OMobj_id owner = OMnull_obj, xf = OMnull_obj;
                if (GDobject_find_xform(o, &owner, &xf) == 1) {
                    if (GDobject* own = GDlocal<GDobject>(owner)) {
                        r.object = own;
                        x = own->alt_xform && own->alt_xform->obj == xf
                                ? own->alt_xform
                                : own->xform;
                    }
                }
            } else if (o->xform_mode == 2 && o->alt_xform) {
                x = o->alt_xform;
            }
        }
    } else if (trans_mode == 1) {
        x = camera ? camera->xform : nullptr;
    } else {
        x = r.light ? r.light->xform : nullptr;
    }
    if (!view || !x || x->rolling) return;
    // Held while it rolls, so that a camera or light taken away meanwhile leaves no dangling
    // record behind.
    GDxform_ref_inc(x);
    r.xform = x;
    r.target = x->obj;
    std::memcpy(x->roll_mat, m, sizeof x->roll_mat);
    std::memcpy(x->roll_xlate, xlate, sizeof x->roll_xlate);
    x->rolling = 1;
    EVadd_select(EV_IDLE, 0, GDtrack_roll_tick, nullptr, nullptr, 0);
    if (GDtrack_get_timer()) {
        GDview_get_time(3, nullptr);
        r.frames = 0;
    }
}

TrackState* track_state(OMobj_id module) {
    TrackState* s = kt::om::ObjectState<TrackState>(module, "local_ptr").get_or_make();
    if (s && OMis_null_obj(s->track.object)) {
        s->track.object = module;
        track_identity(s->track.to_target);
        track_identity(s->track.to_axis);
    }
    return s;
}

bool changed(OMobj_id obj, const char* name, int seq, int* value) {
    int v = 0;
    const int c = GDget_updint_val(obj, name, seq, &v);
    if (value) *value = v;
    return c == 1;
}

}  // namespace

void GDtrack_roll_tick(void*) {
    TrackRoll& r = g_track_roll;
    if (!roll_running()) {
        track_stop_rolling();
        return;
    }
    // A view removed while its object rolled: the roll ends without drawing into it.
    if (OMis_null_obj(r.view_id) || GDlocal<GDview>(r.view_id) != r.view) {
        track_stop_rolling();
        return;
    }
    GDview_render(r.view);
    if (GDtrack_get_timer()) ++r.frames;
}

int GDtrack_roll_frames() {
    return roll_running() ? g_track_roll.frames : 0;
}

namespace {

// One motion step of a drag: the increment of the track function onto the target.
// → false when the update is to end.
bool track_step(OMobj_id module, GDtrack* t, int event, OMobj_id object_id, int submode,
                int space, int x, int y, OMobj_id target, bool moved) {
    if (!moved) return true;
    Matr4 m;
    track_identity(m);
    float xlate[3] = {0, 0, 0};
    const OMobj_id fobj = kt::om::Params(module).find("track_func");
    if (OMis_null_obj(fobj)) {
        ERRerror(kTrackRoutine, 0, ERR_ERROR, "Can't find track function");
        return false;
    }
    if (event == 2 && !OMis_null_obj(object_id)) GDobject_set_active(object_id, 1);
    OMgeneric_func fn = nullptr;
    if (OMget_func_val(fobj, &fn) != 1) fn = nullptr;
    if (!fn) {
        char path[129] = {0};
        if (!OMret_obj_path(fobj, path, sizeof path)) path[0] = '\0';
        ERRerror(kTrackRoutine, 1, ERR_ERROR, "missing definition of function object: %s", path);
        return true;
    }
    const auto track = reinterpret_cast<GDtrack_func>(fn);
    if (track(t, submode, space, x, y, &m[0][0], xlate)) {
        OMset_state_to_usr(1);
        GDxform_concat_matrix(target, m);
        GDxform_concat_xlate(target, xlate);
        OMset_state_to_usr(0);
    }
    return true;
}

}  // namespace

namespace {

GDtrack_event_hook g_track_event_hook = nullptr;

// Tells the hook of an event once the trackball is done with it, on every way out.
struct TrackEventTold {
    OMobj_id module;
    int event;
    ~TrackEventTold() {
        if (g_track_event_hook) g_track_event_hook(module, event);
    }
};

}  // namespace

void GDtrack_set_event_hook(GDtrack_event_hook hook) {
    g_track_event_hook = hook;
}

int GDtrack_edit_update(OMobj_id module, int, int) {
    TrackState* state = track_state(module);
    if (!state) return 0;
    GDtrack* t = &state->track;
    const kt::om::Params p(module);
    const OMobj_id upd = p.find("upd_func");
    const int seq = OMis_null_obj(upd) ? 0 : OMget_obj_seq(upd, OMnull_obj, 0);

    OMobj_id view_id = OMnull_obj, camera_id = OMnull_obj;
    if (GDget_refer_db(module, "view", &view_id) != 1 || OMis_null_obj(view_id)) return 1;
    GDview* view = GDlocal<GDview>(view_id, GDview_init);
    if (!view || !view->state) return 1;
    if (GDget_refer_db(module, "camera", &camera_id) != 1 || OMis_null_obj(camera_id)) return 1;

    const int trans_mode = p.get("trans_mode", 0);
    OMobj_id object_id = OMnull_obj, light_id = OMnull_obj, target = OMnull_obj;
    bool found = false;
    if (trans_mode == 1) {
        found = GDget_refer_db(camera_id, "xform", &target) == 1 && !OMis_null_obj(target);
        if (changed(module, "reset", seq, nullptr)) {
            const float from[3] = {0, 0, 12}, up[3] = {0, 1, 0}, at[3] = {0, 0, 0};
            GDcamera_set_from(camera_id, from);
            GDcamera_set_up(camera_id, up);
            GDcamera_set_at(camera_id, at);
            GDcamera_set_scale(camera_id, 1);
            GDtrack_stop_rolling();
            return 1;
        }
        if (changed(module, "normalize", seq, nullptr) || changed(module, "center", seq, nullptr)) {
            GDtrack_stop_rolling();
            return 1;
        }
    } else if (trans_mode == 2) {
        const int index = p.get("cur_light", 0);
        OMobj_id info = OMnull_obj, lights = OMnull_obj;
        if (GDget_refer_db(view_id, "light_info", &info) == 1 && !OMis_null_obj(info)) {
            lights = kt::om::Params(info).find("lights");
            OMobj_id elem = OMnull_obj;
            // An index outside the list names no light.
            if (!OMis_null_obj(lights) && index >= 0 &&
                OMget_array_val(lights, index, &elem, 0) == 1 && !OMis_null_obj(elem)) {
                OMobj_id light = OMnull_obj;
                if (OMget_obj_val(elem, &light) != 1 || OMis_null_obj(light)) light = elem;
                light_id = light;
                found = GDget_refer_db(light, "xform", &target) == 1 && !OMis_null_obj(target);
            }
        }
        if (changed(module, "reset", seq, nullptr)) {
            if (found) GDxform_reset(target);
            GDtrack_stop_rolling();
            return 1;
        }
        if (changed(module, "normalize", seq, nullptr) || changed(module, "center", seq, nullptr)) {
            GDtrack_stop_rolling();
            return 1;
        }
    } else if (trans_mode == 0) {
        if (GDget_refer_db(module, "obj", &object_id) != 1 || OMis_null_obj(object_id)) return 1;
        GDobject* object = GDlocal<GDobject>(object_id, GDobject_create);
        GDcamera* camera = GDlocal<GDcamera>(camera_id, GDcamera_create);
        GDobject* copy = nullptr;
        if (view->flipbook_mode == 2 && camera && object)
            copy = GDcamera_find_frame_object(camera, object);
        bool acted = false;
        int v = 0;
        OMset_state_to_usr(1);
        if (changed(module, "reset", seq, &v) && v != 0) {
            // Back to the view of the data a user started from: the identity alone would show
            // data far from the unit cube as a dot or not at all.
            if (object && GDobject_reset_xform(object) == 1 && camera) {
                if (copy)
                    GDobject_ext_norm_local(camera, copy, 1);
                else
                    GDcamera_fit_object(camera, object);
            }
            acted = true;
        }
        if (changed(module, "normalize", seq, &v) && v != 0) {
            if (copy)
                GDobject_ext_norm_local(camera, copy, 1);
            else if (object)
                GDobject_ext_norm(camera, object, 1);
            acted = true;
        }
        if (changed(module, "center", seq, &v) && v != 0) {
            if (copy)
                GDobject_center(copy);
            else if (camera && object)
                GDcamera_center_object(camera, object);
            acted = true;
        }
        OMset_state_to_usr(0);
        if (acted) return 1;
        int xform_mode = 0;
        if (GDget_int_val(object_id, "xform_mode", &xform_mode) != 1) xform_mode = 0;
        switch (xform_mode) {
            case 0:
                found = GDget_refer_db(object_id, "xform", &target) == 1;
                break;
            case 1: {
                OMobj_id owner = OMnull_obj;
                found = object && GDobject_find_xform(object, &owner, &target) == 1;
                if (!found) found = GDget_refer_db(object_id, "xform", &target) == 1;
                break;
            }
            case 2:
                found = GDget_refer_db(object_id, "alt_xform", &target) == 1;
                break;
            case 3:
                return 1;
            default:
                ERRerror(kTrackRoutine, 0, ERR_ERROR, "Unknown transform mode");
                break;
        }
    }

    int steps = 0;
    if (changed(module, "wheel", seq, &steps)) {
        // A turn of the wheel scales the object or the camera, whatever the drag's mode.
        const double k = p.get<double>("wheel_scale").value_or(1.1);
        if (steps != 0 && trans_mode != 2 && found && !OMis_null_obj(target) && k > 0) {
            const auto f = static_cast<float>(std::pow(k, steps));
            Matr4 m;
            MATmat4_scale(m, f, f, f);
            GDtrack_stop_rolling();
            OMset_state_to_usr(1);
            GDxform_concat_matrix(target, m);
            OMset_state_to_usr(0);
        }
        return 1;
    }

    const std::optional<int> mode = p.get<int>("mode");
    if (!mode || *mode == -1) return 1;
    if (!found || OMis_null_obj(target)) return 1;

    const int event = p.get("event", 0);
    const int x = p.get("x", 0);
    const int y = p.get("y", 0);
    const unsigned time = static_cast<unsigned>(p.get<int64_t>("time").value_or(0));
    const int space = p.get("space", 0);
    int submode = 0;
    switch (*mode) {
        case 0: {
            int type = 0;
            GDcamera_get_type(camera_id, &type);
            submode = type != 0 ? 2 : p.get("rot_mode", 0);
            break;
        }
        case 1:
            submode = p.get("scale_mode", 0);
            break;
        case 2:
            submode = p.get("xlate_mode", 0);
            break;
        case 3:
            submode = 0;
            break;
        default:
            return 1;
    }

    if (event == 1) {
        const TrackEventTold told{module, event};
        GDtrack_stop_rolling();
        GDcamera* camera = GDlocal<GDcamera>(camera_id, GDcamera_create);
        GDobject* object =
            OMis_null_obj(object_id) ? nullptr : GDlocal<GDobject>(object_id, GDobject_create);
        t->last_x = static_cast<float>(x);
        t->last_y = static_cast<float>(y);
        if (!OMis_null_obj(light_id)) GDlight_create(light_id);
        if (camera) track_set_matrices(t, view, camera, object, space, trans_mode);
        t->ring_pos = 0;
        t->ring[0] = GDtrack_sample{x, y, time};
        t->dragging = 1;
        state->samples = 1;
        return 1;
    }
    if (event == 2) {
        const TrackEventTold told{module, event};
        const bool moved = track_add_sample(t, x, y, time);
        if (state->samples < kRing) ++state->samples;
        track_step(module, t, event, object_id, submode, space, x, y, target, moved);
        return 1;
    }
    if (event == 3) {
        if (!t->dragging) return 1;
        const TrackEventTold told{module, event};
        t->dragging = 0;
        const bool moved = track_add_sample(t, x, y, time);
        if (state->samples < kRing) ++state->samples;
        if (!track_step(module, t, event, object_id, submode, space, x, y, target, moved))
            return 1;
        const int samples = state->samples;
        int rx = 0, ry = 0;
        if (g_roll_holds == 0 && track_roll_check(module, t, samples, x, y, time, &rx, &ry)) {
            const OMobj_id fobj = p.find("track_func");
            if (OMis_null_obj(fobj)) {
                ERRerror(kTrackRoutine, 0, ERR_ERROR, "Can't find track function");
                return 1;
            }
            OMgeneric_func fn = nullptr;
            if (OMget_func_val(fobj, &fn) != 1) fn = nullptr;
            Matr4 m;
            track_identity(m);
            float xlate[3] = {0, 0, 0};
            t->last_x = static_cast<float>(rx);
            t->last_y = static_cast<float>(ry);
            const auto track = reinterpret_cast<GDtrack_func>(fn);
            if (track && track(t, submode, space, x, y, &m[0][0], xlate)) {
                GDcamera* camera = GDlocal<GDcamera>(camera_id, GDcamera_create);
                track_start_rolling(view, camera, object_id, light_id, m, xlate, trans_mode);
                return 1;
            }
        }
        if (!OMis_null_obj(object_id)) GDobject_set_active(object_id, 0);
        GDtrack_stop_rolling();
        return 1;
    }
    // 0 is the interactor's state before its first press (a connection just made): no event.
    if (event != 0) ERRerror(kTrackRoutine, 0, ERR_ERROR, "Unknown event type");
    return 1;
}

int GDtrack_edit_delete(OMobj_id module, int, int) {
    if (OMis_null_obj(module)) return 1;
    kt::om::ObjectState<TrackState>(module, "local_ptr").reset();
    return 1;
}

void GDtrack_hold_rolls(bool hold) {
    g_roll_holds += hold ? 1 : (g_roll_holds > 0 ? -1 : 0);
}

void GDtrack_install_roll() {
    GDtrack_set_roll_ops(&kTrackRollOps);
}
