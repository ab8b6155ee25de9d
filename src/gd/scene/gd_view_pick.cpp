// Picking: a pointer position becomes the view's "picked_camera" and "picked_obj" references
// and the pick information of the object hit; and keeping those references valid when the
// cameras and objects of the view change.
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

// A pick takes at most this many hits; a camera whose hits would reach it gives none.
constexpr int kMaxHits = 10;

// The state of both references as find_refs read them. set_refs compares new targets against
// camera and object to decide whether to write, so these two must follow every write.
struct PickedRefs {
    OMobj_id camera_ref = OMnull_obj;  // the "picked_camera" sub-object
    OMobj_id object_ref = OMnull_obj;  // the "picked_obj" sub-object
    OMobj_id camera = OMnull_obj;      // their targets, null when unset
    OMobj_id object = OMnull_obj;
};

// Only a missing sub-object is a failure, reported and returned as false. A reference that exists
// but names nothing is an ordinary state: its target is left null and the result is still true.
bool find_refs(GDview* v, const char* routine, PickedRefs* r) {
    r->camera_ref = OMfind_subobj(v->id, OMstr_to_name("picked_camera"), 0);
    if (OMis_null_obj(r->camera_ref)) {
        ERRerror(routine, 0, ERR_ERROR, "Can't access picked camera");
        return false;
    }
    r->object_ref = OMfind_subobj(v->id, OMstr_to_name("picked_obj"), 0);
    if (OMis_null_obj(r->object_ref)) {
        ERRerror(routine, 0, ERR_ERROR, "Can't access picked object");
        return false;
    }
    if (GDget_refer_db(v->id, "picked_camera", &r->camera) <= 0) r->camera = OMnull_obj;
    if (GDget_refer_db(v->id, "picked_obj", &r->object) <= 0) r->object = OMnull_obj;
    return true;
}

// Writes a reference only when it changes, so that a pick that finds what was picked before
// wakes nothing that watches the reference.
void set_ref(OMobj_id ref, OMobj_id current, OMobj_id target) {
    if (current != target) OMset_obj_ref(ref, target, 0);
}

void set_refs(PickedRefs& r, OMobj_id camera, OMobj_id object) {
    set_ref(r.camera_ref, r.camera, camera);
    set_ref(r.object_ref, r.object, object);
    // The copies follow the write, so a second set_refs on the same record compares with the new
    // targets.
    r.camera = camera;
    r.object = object;
}

GDobject* first_object(GDcamera* c) {
    return c && c->nobjs > 0 ? c->objs[0] : nullptr;
}

int pick_event(GDview* v) {
    int event = 0;
    if (!OMis_null_obj(v->pick_ctrl)) GDpick_ctrl_get_event(v->pick_ctrl, &event);
    return event;
}

// Picks an object without a hit: the first object of a camera becomes the selection.
void select_first(GDview* v, PickedRefs& r, GDcamera* c, GDobject* o) {
    set_refs(r, c->id, o->id);
    // With no hit to take a path from, the path is given directly as view, camera, object. Callers
    // check pick_info before they come here.
    GDpick_info_set_toppath(o->pick_info, v->id, c->id, o->id);
    GDpick_info_set_selected(o->pick_info, 1, pick_event(v));
}

// Chooses a selection when no hit was taken over. The caller has ruled out an empty view:
// cameras[0] is read and ncams is a divisor below.
void no_hit(GDview* v, PickedRefs& r) {
    if (v->ncams == 1) {
        GDcamera* c = v->cameras[0];
        GDobject* o = first_object(c);
        if (o && o->pickable && o->pick_info) select_first(v, r, c, o);
        return;
    }
    // Nothing is picked yet, so there is no place to step on from and the first camera is used,
    // wherever the pointer lies.
    if (OMis_null_obj(r.camera) && OMis_null_obj(r.object)) {
        GDcamera* c = v->cameras[0];
        GDobject* o = first_object(c);
        if (o && o->pick_info) select_first(v, r, c, o);
        return;
    }
    // Step round the cameras from the one picked last to the next the pointer lies in. When
    // "picked_camera" names no camera of the view the round starts at the first camera.
    int named = -1;
    for (int i = 0; i < v->ncams; ++i)
        if (v->cameras[i] && v->cameras[i]->id == r.camera) {
            named = i;
            break;
        }
    GDcamera* chosen = nullptr;
    for (int step = 1; step <= v->ncams; ++step) {
        // With three cameras and named = 2 the steps visit 0, 1, 2; with named = -1 they also
        // visit 0, 1, 2. The last step comes back to the named camera, so it is chosen again when
        // no other qualifies.
        GDcamera* c = v->cameras[(named + step + v->ncams) % v->ncams];
        GDobject* o = first_object(c);
        if (c && c->inside && c->pickable && o && o->pickable) {
            chosen = c;
            break;
        }
    }
    // No camera qualifies under the pointer: stay with the named one, or the first if none is
    // named. If its first object can't be picked either, both references keep their values.
    if (!chosen) chosen = v->cameras[named >= 0 ? named : 0];
    GDobject* o = first_object(chosen);
    if (o && o->pickable && o->pick_info) select_first(v, r, chosen, o);
}

GDobject* object_record(OMobj_id id) {
    return GDlocal<GDobject>(id);
}

}  // namespace

// Returns 1 when id is the object itself or lies at any depth below it. The walk uses its own
// stack instead of recursion.
int GDobject_in_tree(GDobject* object, OMobj_id id) {
    if (!object) return 0;
    std::vector<GDobject*> todo{object};
    std::unordered_map<GDobject*, bool> seen;
    while (!todo.empty()) {
        GDobject* o = todo.back();
        todo.pop_back();
        // Each object is expanded once, so one reached by several parents costs no extra work and
        // a cycle can't keep the loop running.
        if (!o || !seen.emplace(o, true).second) continue;
        if (o->id == id) return 1;
        for (int i = 0; i < o->nchildren; ++i) todo.push_back(o->children[i]);
    }
    return 0;
}

int GDview_pick(OMobj_id view, int, int) {
    auto* v = GDlocal<GDview>(view, GDview_init);
    if (!v) return 0;
    GDtrack_stop_rolling();
    // Comes before the test of v->pick_ctrl, so that the pick uses the control the reference names
    // now.
    GDview_update_pick_ctrl(view);
    if (OMis_null_obj(v->pick_ctrl) || !v->window_info || !v->virtpal || v->ncams <= 0) return 1;
    int on_start = 0;
    // A control set to pick on start lets only event 1 through; for other events the call ends
    // here and the references stay as they are.
    if (GDpick_ctrl_get_on_start(v->pick_ctrl, &on_start) == 1 && on_start) {
        int event = 0;
        if (GDpick_ctrl_get_event(v->pick_ctrl, &event) != 1 || event != 1) return 1;
    }
    // Paired with the GDstack_pop after the loop: a return added in between would have to pop and
    // free the path too.
    GDstack_push(v);
    int x = 0;
    int y = 0;
    int mode = 0;
    GDpick_ctrl_get_xy(v->pick_ctrl, &x, &y);
    GDpick_ctrl_get_mode(v->pick_ctrl, &mode);
    std::vector<OMobj_id> cameras;
    std::vector<OMobj_id> objects;
    GDpath path{};  // grows with the deepest tree picked
    for (int i = 0; i < v->ncams; ++i) {
        GDcamera* c = v->cameras[i];
        if (!c) continue;
        // Cleared before any test can skip the camera, because no_hit reads this flag and would
        // otherwise see the value of an earlier pick.
        c->inside = 0;
        if (!c->pickable) continue;
        GDstate_set_camera(v, c, 0);
        const int* px = c->pixel_window;
        // A camera without pixels can hold no pointer; its pick point would divide by zero.
        if (px[2] <= px[0] || px[3] <= px[1]) continue;
        GDstate_set_pick_point(v, c, x, y, mode);
        // Both edges count as inside: with px[0] = 0 and px[2] = 99, x = 99 is taken and x = 100
        // is not.
        if (x < px[0] || x > px[2] || y < px[1] || y > px[3]) continue;
        c->inside = 1;
        GDcamera_reset_pick_info(c);
        OMobj_id hits[kMaxHits];
        int found = 0;
        GDcamera_pick(v, c, 0, &path, &found, hits);
        // hits has kMaxHits entries, so a larger count must not drive the copy below.
        if (found > kMaxHits) found = kMaxHits;
        // With 6 hits held, a camera with 3 is added (9), while one with 4 would make 10 and is
        // left out whole. Later cameras still get their turn.
        if (found <= 0 || static_cast<int>(objects.size()) + found >= kMaxHits) continue;
        for (int h = 0; h < found; ++h) {
            objects.push_back(hits[h]);
            cameras.push_back(c->id);
        }
    }
    GDpath_free(&path);
    GDstack_pop(v);
    GDview_update_picked_info(v, static_cast<int>(objects.size()), cameras.data(), objects.data());
    return 1;
}

// cameras and objects run in parallel: entry i of both describes one hit. A count of zero or less
// is valid and means that the pointer hit nothing.
int GDview_update_picked_info(GDview* v, int count, const OMobj_id* cameras,
                              const OMobj_id* objects) {
    if (!v) return 0;
    PickedRefs r;
    if (!find_refs(v, "GDview_update_picked_info", &r)) return 0;
    if (v->ncams <= 0) {
        set_refs(r, OMnull_obj, OMnull_obj);
        return 1;
    }
    bool any_objects = false;
    for (int i = 0; i < v->ncams; ++i)
        if (v->cameras[i] && v->cameras[i]->nobjs > 0) any_objects = true;
    if (!any_objects) {
        set_refs(r, v->cameras[0] ? v->cameras[0]->id : OMnull_obj, OMnull_obj);
        return 1;
    }
    if (count <= 0 || !cameras || !objects) {
        no_hit(v, r);
    } else {
        // The last hit stands unless depths are compared below. They are not for a single hit, nor
        // in a view of several cameras flagged GD_VIEW_HAS_2D, where the later camera's hit wins.
        int chosen = count - 1;
        if (count > 1 && (v->ncams == 1 || !(v->flags & GD_VIEW_HAS_2D))) {
            const int mode = v->state ? v->state->pick_value : 0;
            if (mode != 0) {
                // The last hit stands for an unknown mode.
                ERRerror("GDview_update_picked_obj", 0, ERR_ERROR, "Unknown pick mode");
            } else {
                float best = 0.0f;
                chosen = -1;
                for (int i = 0; i < count; ++i) {
                    GDobject* o = object_record(objects[i]);
                    // A hit without a record or pick information gets a hugely negative depth, so
                    // it loses to a hit with an ordinary one.
                    const float d = o && o->pick_info ? o->pick_info->depth : -1e23f;
                    // The largest depth wins and a tie goes to the later hit: depths 0.2, 0.7, 0.7
                    // choose index 2. The first hit is taken whatever its depth, so the initial
                    // best is never compared.
                    if (chosen < 0 || d >= best) {
                        best = d;
                        chosen = i;
                    }
                }
            }
        }
        set_refs(r, cameras[chosen], objects[chosen]);
        if (GDobject* o = object_record(objects[chosen]))
            if (o->pick_info) GDpick_info_set_selected(o->pick_info, 1, pick_event(v));
    }
    // Sent even when set_refs found nothing to write, so a repeated pick of the same object is
    // still announced.
    OMsend_event(r.object_ref, 1);
    return 1;
}

// Repairs the references with as little change as possible: a camera still in the view is kept,
// and so is an object found in the tree of any camera, not just the named one. Nothing is marked
// selected and no event is sent here.
int GDview_update_picked_valid(GDview* v) {
    if (!v) return 0;
    PickedRefs r;
    if (!find_refs(v, "GDview_update_picked_valid", &r)) return 0;
    if (v->ncams <= 0) {
        set_refs(r, OMnull_obj, OMnull_obj);
        return 1;
    }
    GDcamera* named = nullptr;
    bool object_found = false;
    for (int i = 0; i < v->ncams; ++i) {
        GDcamera* c = v->cameras[i];
        if (!c) continue;
        if (!named && c->id == r.camera && !OMis_null_obj(r.camera)) named = c;
        if (OMis_null_obj(r.object)) continue;
        for (int k = 0; k < c->nobjs && !object_found; ++k)
            if (GDobject_in_tree(c->objs[k], r.object)) object_found = true;
    }
    if (named) {
        if (!object_found) {
            GDobject* o = first_object(named);
            // The camera stays and only the lost or unset object is replaced, by the camera's
            // first object or null.
            set_refs(r, r.camera, o ? o->id : OMnull_obj);
        }
        return 1;
    }
    // The picked camera is gone or was never set: start again from the first camera, even if the
    // old object still exists under another.
    GDcamera* c = v->cameras[0];
    GDobject* o = first_object(c);
    if (o && o->pick_info) {
        set_refs(r, c->id, o->id);
        GDpick_info_set_toppath(o->pick_info, v->id, c->id, o->id);
    } else {
        set_refs(r, c ? c->id : OMnull_obj, OMnull_obj);
    }
    return 1;
}
