// Stand-ins for scene-core functions that the view events, picking, outputs and display modules
// call and that are built on other branches (view record and binding, update, state stack,
// window information, render state, camera and object pick walks, attachments). Each does the
// least of what its own description promises, enough for the tests of this area to run.
//
// They are weak: wherever the library brings the function itself, its definition is taken and
// the stand-in is dropped. Once every one of them is in the library this file goes.
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "src/gd/gd_camera.h"
#include "src/gd/gd_object.h"
#include "src/gd/gd_services.h"
#include "src/gd/gd_stack.h"
#include "src/gd/gd_state.h"
#include "src/gd/gd_view.h"
#include "src/gd/gd_window_info.h"
#include "src/gd/pal.h"

#define EVT_WEAK __attribute__((weak))

namespace {

// The text name is turned into an OM name before the search. GDview_call_func and GDobject_pick
// test the result with OMis_null_obj before they use it.
OMobj_id standin_sub(OMobj_id obj, const char* name) {
    return OMfind_subobj(obj, OMstr_to_name(name), 1);
}

// Grows the array by one slot and stores the pointer in it: with n = 2 the block is resized for 3,
// the item goes to index 2 and n becomes 3. The list must be null or come from the malloc family.
// On failure list and n stay as they were.
template <typename T>
bool standin_append(T**& list, int& n, T* item) {
    // The result is held in p first, because a failed realloc leaves the old block allocated and
    // list must still point to it.
    void* p = std::realloc(list, sizeof(T*) * static_cast<size_t>(n + 1));
    if (!p) return false;
    list = static_cast<T**>(p);
    list[n++] = item;
    return true;
}

}  // namespace

// ---- view record, operations by name, update ----

EVT_WEAK int GDview_init(OMobj_id) {
    // Creates nothing; the tests' fixture builds the view record itself and attaches it to the
    // object.
    return 0;
}

// Looks the operation up by its element name under the view object, not in the record's ops. With
// want_result 0 the answer is 1 for an operation that ran; otherwise it is the operation's own
// result, so a 0 can mean either a failed lookup or an operation that answered 0.
EVT_WEAK int GDview_call_func(GDview* view, const char* name, int want_result) {
    if (!view) return 0;
    const OMobj_id f = standin_sub(view->id, name);
    if (OMis_null_obj(f)) {
        ERRerror("GDview_call_func", 1, ERR_ERROR, "Can't find view function sub-element %s", name);
        return 0;
    }
    OMgeneric_func fn = nullptr;
    if (OMget_func_val(f, &fn) != 1 || !fn) {
        ERRerror("GDview_call_func", 1, ERR_ERROR, "No function for %s", name);
        return 0;
    }
    // The value is held as a generic function pointer, so the cast is right for functions
    // registered as GDview_op and for no other signature. The image operations take a second
    // argument and must not be called through here.
    const int r = reinterpret_cast<GDview_op>(fn)(view);
    return want_result ? r : 1;
}

// The part of the update that the input buffers depend on.
EVT_WEAK int GDview_update(OMobj_id view, int, int) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    if (!v) return 0;
    GDview_update_buffers(v);
    return 1;
}

EVT_WEAK int GDview_bind_renderer(GDview*) {
    // Leaves view->ops alone, so the operations a test has put there stay in force.
    return 0;
}

EVT_WEAK int GDview_get_change_flags(GDview* view) {
    return view ? view->flags : 0;
}

// ---- window information ----

EVT_WEAK int GDview_get_event(GDview* view, int* event) {
    OMobj_id handle = OMnull_obj;
    // A result of 0 or below from GDget_refer_db counts as having no handle, and *event is then
    // not written.
    if (!view || GDget_refer_db(view->id, "handle", &handle) <= 0) return 0;
    return GDget_int_val(handle, "event", event) ? 1 : 0;
}

// Off-screen handles only: 512 by 512 unless the handle gives its width and height.
EVT_WEAK int GDview_get_window_info(GDview* view) {
    OMobj_id handle = OMnull_obj;
    int event = 0;
    int offscreen = 0;
    // The handle must carry both event and offScreen, and offScreen must be non-zero. In the other
    // cases the function ends here and an existing window_info stays as it was.
    if (!view || GDget_refer_db(view->id, "handle", &handle) <= 0 ||
        !GDget_int_val(handle, "event", &event) ||
        !GDget_int_val(handle, "offScreen", &offscreen) || !offscreen)
        return 0;
    // The block is allocated once and reused by later calls, so pointers to it stay valid and
    // fields not written below, such as the screen's size in millimetres, keep what a test has
    // set.
    if (!view->window_info) {
        view->window_info = static_cast<GDwindow_info*>(std::calloc(1, sizeof(GDwindow_info)));
        if (!view->window_info) return 0;
    }
    GDwindow_info* w = view->window_info;
    w->offscreen = 1;
    w->bits_per_pixel = 24;
    w->bytes_per_pixel = 3;
    // The defaults go in before the handle is read, so a missing width or height leaves 512. A
    // handle with width 64 and height 48 ends as 64 by 48.
    w->width = 512;
    w->height = 512;
    GDget_int_val(handle, "width", &w->width);
    GDget_int_val(handle, "height", &w->height);
    return 1;
}

EVT_WEAK int GDview_free_window_info(GDview* view) {
    if (!view) return 0;
    std::free(view->window_info);
    // Clearing the pointer makes a second call harmless and lets GDview_get_window_info allocate a
    // new block later.
    view->window_info = nullptr;
    return 1;
}

// ---- state stack: levels only ----

EVT_WEAK int GDstack_create(GDview*) {
    // The four stack functions report success and hold nothing. A push followed by a pop therefore
    // does not bring back the render state: what was set in between stays set.
    return 1;
}
EVT_WEAK int GDstack_delete(GDview*) {
    return 1;
}
EVT_WEAK int GDstack_push(GDview*) {
    return 1;
}
EVT_WEAK int GDstack_pop(GDview*) {
    return 1;
}

EVT_WEAK void GDtrack_stop_rolling() {}

// ---- interaction helpers ----

EVT_WEAK int GDfield_clear(OMobj_id field) {
    // Starting from 1 makes a field that is already empty count as cleared.
    int r = 1;
    int64_t nnodes = 0;
    int ncomp = 0;
    int nsets = 0;
    // Each part is asked for its size first and written when there is something to remove, so an
    // empty field gets no writes.
    if (FLDget_nnodes(field, &nnodes) == 1 && nnodes > 0) {
        r = FLDset_nnodes(field, 0);
        r = FLDset_nspace(field, 0);
        r = FLDset_coord(field, nullptr, 0, 1);
    }
    if (FLDget_node_data_ncomp(field, &ncomp) == 1 && ncomp > 0)
        r = FLDset_node_data_ncomp(field, 0);
    if (FLDget_ncell_sets(field, &nsets) == 1 && nsets > 0) r = FLDset_ncell_sets(field, 0);
    return r;
}

// ---- render state ----

EVT_WEAK int GDstate_set_color(GDview* view, const float* rgb) {
    if (!view || !view->state || !rgb) return 0;
    // The size comes from the state's own array, so rgb must hold at least as many floats as that
    // array.
    std::memcpy(view->state->color, rgb, sizeof view->state->color);
    // Colour, draw mode and line style all clear attrs_applied when set, even if the new value
    // equals the old one. The drawable and the pick point leave it alone.
    view->state->attrs_applied = 0;
    return 1;
}
EVT_WEAK int GDstate_set_draw_mode(GDview* view, int value) {
    if (!view || !view->state) return 0;
    view->state->draw_mode = value;
    view->state->attrs_applied = 0;
    return 1;
}
EVT_WEAK int GDstate_set_line_style(GDview* view, int value) {
    if (!view || !view->state) return 0;
    view->state->line_style = value;
    view->state->attrs_applied = 0;
    return 1;
}
EVT_WEAK int GDstate_set_drawable(GDview* view, int value) {
    // Unlike the other setters this one also needs window information and a non-zero buffer, so
    // GDview_get_window_info has to come first.
    if (!view || !view->state || !view->window_info || !view->buffer) return 0;
    view->state->drawable = value;
    return 1;
}

// The camera's part of the window in pixels; the view matrix is the identity.
EVT_WEAK int GDstate_set_camera(GDview* view, GDcamera* camera, int) {
    if (!view || !view->state || !camera || !view->window_info) return 0;
    const int w = view->window_info->width;
    const int h = view->window_info->height;
    // The window is given in fractions of the view, and the products are cut towards zero: 0.5 of
    // 65 pixels gives 32. A window of {0, 0, 1, 1} on 64 by 48 pixels gives {0, 0, 64, 48}.
    camera->pixel_window[0] = static_cast<int>(camera->window[0] * w);
    camera->pixel_window[1] = static_cast<int>(camera->window[1] * h);
    camera->pixel_window[2] = static_cast<int>(camera->window[2] * w);
    camera->pixel_window[3] = static_cast<int>(camera->window[3] * h);
    // The state keeps the pointer, not a copy, so the camera has to live as long as the state
    // refers to it.
    view->state->camera = camera;
    MATmat4_identity(view->state->view_matrix);
    // The object matrix starts as identity too, so the pick walk's product holds just the
    // transforms of the objects on the way down.
    MATmat4_identity(view->state->obj_matrix);
    return 1;
}

EVT_WEAK int GDstate_set_pick_point(GDview* view, GDcamera*, int x, int y, int value) {
    if (!view || !view->state) return 0;
    view->state->pick_pixel[0] = x;
    view->state->pick_pixel[1] = y;
    view->state->pick_value = value;
    // The depth is reset with every new pick point, so one left by an earlier pick does not carry
    // over.
    view->state->pick_depth = -1e23f;
    return 1;
}

// ---- pick walks ----

EVT_WEAK int GDobject_reset_pick_info(GDobject* object) {
    if (!object) return 0;
    // An object without pick information is passed over, but its children are still visited.
    if (object->pick_info) GDpick_info_reset(object->pick_info);
    for (int i = 0; i < object->nchildren; ++i) GDobject_reset_pick_info(object->children[i]);
    return 1;
}

EVT_WEAK int GDcamera_reset_pick_info(GDcamera* camera) {
    if (!camera) return 0;
    for (int i = 0; i < camera->nobjs; ++i) GDobject_reset_pick_info(camera->objs[i]);
    return 1;
}

// The object walk: path, visibility, the object's transform concatenated (M x object matrix),
// the input's "pick" method for a pickable object with pick information, then the children.
EVT_WEAK int GDobject_pick(GDview* view, GDcamera* camera, GDobject* object, int depth,
                           OMobj_id* path, int* nhits, OMobj_id* hits) {
    // The return value is 0 on every way out; hits come back through nhits and hits.
    if (!view || !view->state || !object) return 0;
    GDstate* s = view->state;
    // path holds the chain from the camera down to this object, and siblings overwrite the same
    // slot. For a walk started at level 0 the camera is at 0, a top object at 1 and its child at
    // 2, so the child passes depth + 1 = 3 entries on. The caller's array must be as long as the
    // deepest chain.
    path[depth] = object->id;
    GDpick_info* info = object->pick_info;
    s->pick.info = info;
    // An invisible object hides its whole subtree. Nothing needs restoring yet, since the matrix
    // and s->object are still unchanged.
    if (!object->visible) return 0;
    float saved[4][4];
    // Each level of the recursion keeps its own copy, so a sibling starts from the parent's matrix
    // and not from one this object has changed.
    std::memcpy(saved, s->obj_matrix, sizeof saved);
    if (object->xform) MATmat4_multiply(object->xform->comp, s->obj_matrix, s->obj_matrix);
    // The product is made anew for each visible object, which is why it is not put back at the
    // end.
    MATmat4_multiply(s->obj_matrix, s->view_matrix, s->comp_matrix);
    GDobject* saved_object = s->object;
    s->object = object;
    if (object->pickable && info) {
        OMgeneric_func fn = nullptr;
        const OMobj_id pick = standin_sub(object->input, "pick");
        // The method is optional: without one GDpick_info_update still runs on what s->pick holds.
        if (!OMis_null_obj(pick) && OMget_func_val(pick, &fn) == 1 && fn)
            reinterpret_cast<GDrender_method>(fn)(object, s);
        // The limit is tested after the update, so pick information is kept up to date even when
        // the list is full. hits must have room for 10 entries.
        if (GDpick_info_update(object->id, &s->pick, info, depth + 1, path) && *nhits < 10)
            hits[(*nhits)++] = object->id;
    }
    // Type 0 visits all children in list order and can gather several hits.
    if (camera->type == 0) {
        for (int i = 0; i < object->nchildren; ++i)
            GDobject_pick(view, camera, object->children[i], depth + 1, path, nhits, hits);
    } else if (camera->type == 1) {
        // Type 1 goes from the last child to the first and stops at the first hit. With three
        // children the order is 2, 1, 0, and a hit in 2 leaves 1 and 0 unvisited; a hit on the
        // object itself skips its children.
        for (int i = object->nchildren - 1; i >= 0 && *nhits == 0; --i)
            GDobject_pick(view, camera, object->children[i], depth + 1, path, nhits, hits);
    }
    s->object = saved_object;
    std::memcpy(s->obj_matrix, saved, sizeof saved);
    return 0;
}

EVT_WEAK int GDcamera_pick(GDview* view, GDcamera* camera, int level, OMobj_id* path, int* found,
                           OMobj_id* hits) {
    if (!camera) return 0;
    path[level] = camera->id;
    if (camera->type == 0) {
        for (int i = 0; i < camera->nobjs; ++i)
            GDobject_pick(view, camera, camera->objs[i], level + 1, path, found, hits);
    } else if (camera->type == 1) {
        // *found is tested before the first object, so the caller must set it to 0. If a count is
        // shared between cameras, a hit in an earlier one makes this loop skip its objects.
        for (int i = camera->nobjs - 1; i >= 0 && *found == 0; --i)
            GDobject_pick(view, camera, camera->objs[i], level + 1, path, found, hits);
    }
    return 1;
}

// ---- attachments ----

EVT_WEAK int GDview_attach_pick_ctrl(OMobj_id view, OMobj_id ctrl, int flag) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    if (!v) return 0;
    // Attaching the same control again succeeds without writing anything, whatever flag says.
    if (v->pick_ctrl == ctrl) return 1;
    // A view holds one pick control at a time; the old one has to be detached before another is
    // accepted.
    if (!OMis_null_obj(v->pick_ctrl)) {
        ERRerror("GDview_attach_pick_ctrl", 0, ERR_ERROR, "Pick control already attached to view");
        return 0;
    }
    // flag decides whether the view object's own reference is written too; the record is updated
    // in both cases.
    if (flag) OMset_obj_ref(standin_sub(view, "pick_ctrl"), ctrl, 0);
    v->pick_ctrl = ctrl;
    return 1;
}

EVT_WEAK int GDview_detach_pick_ctrl(OMobj_id view, int flag) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    if (!v) return 0;
    if (flag) OMset_obj_ref(standin_sub(view, "pick_ctrl"), OMnull_obj, 0);
    v->pick_ctrl = OMnull_obj;
    return 1;
}

EVT_WEAK int GDview_attach_virtpal(OMobj_id view, OMobj_id palette, int) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    auto* vp = static_cast<PALvirt*>(OMcstruct_ret_ptr(palette));
    // The palette needs a visual class and the view its window information before they can be
    // joined.
    if (!v || !vp || vp->visual_class == 0 || !v->window_info) return 0;
    v->virtpal = vp;
    bool listed = false;
    // The view is listed at most once, so nviews counts views and not calls.
    for (int i = 0; i < vp->nviews; ++i) listed = listed || vp->views[i] == v;
    if (!listed && !standin_append(vp->views, vp->nviews, v)) return 0;
    // The palette pointer and the list are set by now, so the operation can read them. A view
    // without a usable view_available function also gives 0 here and counts as a refusal.
    if (GDview_call_func(v, "view_available", 1) == 0) {
        if (--vp->nviews == 0) {
            std::free(vp->views);
            vp->views = nullptr;
        }
        // The function returns 1 after a refusal as well; a null virtpal is what tells the caller.
        v->virtpal = nullptr;
    }
    return 1;
}

EVT_WEAK int GDview_detach_virtpal(OMobj_id view, int) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    if (!v) return 0;
    if (PALvirt* vp = v->virtpal) {
        for (int i = 0; i < vp->nviews; ++i)
            if (vp->views[i] == v) {
                // The ranges overlap, hence memmove. Removing index 0 of 3 views moves 2 pointers
                // down.
                std::memmove(vp->views + i, vp->views + i + 1,
                             sizeof(GDview*) * static_cast<size_t>(vp->nviews - i - 1));
                if (--vp->nviews == 0) {
                    std::free(vp->views);
                    // An empty list goes back to null, from which standin_append can start again
                    // with realloc.
                    vp->views = nullptr;
                }
                break;
            }
    }
    // The operation runs before virtpal is cleared, so it can still reach the palette. It runs for
    // a view without a palette too.
    if (v->ops.view_delete) v->ops.view_delete(v);
    v->virtpal = nullptr;
    return 1;
}

EVT_WEAK int GDview_attach_object(OMobj_id view, OMobj_id object, int) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    auto* o = static_cast<GDobject*>(GDget_local(object, nullptr));
    if (!v || !o) return 0;
    return standin_append(v->objs, v->nobjs, o) ? 1 : 0;
}

EVT_WEAK int GDview_detach_objects(OMobj_id view) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    if (!v) return 0;
    // Only the array of pointers is freed; the objects belong to whoever made them.
    std::free(v->objs);
    v->objs = nullptr;
    v->nobjs = 0;
    return 1;
}
