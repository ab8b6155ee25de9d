// STAND-INS, TO BE DELETED when the render state, camera, object, cache and event code of the
// scene core is in this tree: the least of each function that the view, binding, stack and
// recorder tests reach, written after what those functions must do, so that the tests of the
// view code run on their own. Once the real functions are here this file no longer links (they
// are defined twice): remove it then.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/mat.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/gd_cache.h"
#include "src/gd/gd_camera.h"
#include "src/gd/gd_flipbook.h"
#include "src/gd/gd_geom.h"
#include "src/gd/gd_object.h"
#include "src/gd/gd_output.h"
#include "src/gd/gd_services.h"
#include "src/gd/gd_stack.h"
#include "src/gd/gd_state.h"
#include "src/gd/gd_view.h"
#include "src/gd/gd_window_info.h"
#include "src/gd/pal.h"

namespace {

// The list is built on the first call and keeps the pointer of each record standin_object_create
// makes, since that is what GDstandin_reset frees.
std::vector<GDobject*>& made_objects() {
    static std::vector<GDobject*> v;
    return v;
}
std::vector<GDcamera*>& made_cameras() {
    static std::vector<GDcamera*> v;
    return v;
}

// Grows the array by one slot per call; a null list with n = 0 works, as realloc then allocates.
// The list is taken by reference because realloc may move the block, which leaves other copies of
// the pointer stale. Duplicates are not filtered.
template <typename T>
void append(T**& list, int& n, T* item) {
    list = static_cast<T**>(std::realloc(list, sizeof(T*) * static_cast<size_t>(n + 1)));
    list[n++] = item;
}

template <typename T>
void remove_from(T**& list, int& n, T* item) {
    // std::remove closes the gaps in place and drops every occurrence: {a, v, b} with n = 3
    // becomes {a, b} with n = 2. The block keeps its size until the next append. An emptied list
    // goes back to null, the state append can start from.
    T** end = std::remove(list, list + n, item);
    n = static_cast<int>(end - list);
    if (n == 0) {
        std::free(list);
        list = nullptr;
    }
}

// A recorded int setter: the previous value goes on the stack with a restore that calls the
// view's bound operation of the same name.
#define STANDIN_INT(name, field)                                                       \
    int GDstate_##name(GDview* v, int value) {                                         \
        if (!v || !v->state) return 0;                                                 \
        GDstack_add(v, "state_" #name,                                                 \
                    [](GDview* w, intptr_t old, const void*) {                         \
                        if (w->ops.state_##name) w->ops.state_##name(w, static_cast<int>(old)); \
                    },                                                                 \
                    v->state->field, 0, nullptr);                                      \
        v->state->field = value;                                                       \
        return 1;                                                                      \
    }
// A float cannot travel in the integer slot unchanged, so it goes as sizeof(float) bytes and the
// restore reads it back from the byte pointer. GDstack_add must run before the assignment, while
// the field still holds the old value.
#define STANDIN_FLOAT(name, field)                                                     \
    int GDstate_##name(GDview* v, float value) {                                       \
        if (!v || !v->state) return 0;                                                 \
        GDstack_add(v, "state_" #name,                                                 \
                    [](GDview* w, intptr_t, const void* b) {                           \
                        if (w->ops.state_##name) w->ops.state_##name(w, *static_cast<const float*>(b)); \
                    },                                                                 \
                    0, sizeof(float), &v->state->field);                               \
        v->state->field = value;                                                       \
        return 1;                                                                      \
    }
// As for one float, but field must be an array of at least n floats, because its address is both
// recorded and copied into: with n = 6, 24 bytes. A null values pointer is refused before anything
// is recorded.
#define STANDIN_FLOATS(name, field, n)                                                 \
    int GDstate_##name(GDview* v, const float* values) {                               \
        if (!v || !v->state || !values) return 0;                                      \
        GDstack_add(v, "state_" #name,                                                 \
                    [](GDview* w, intptr_t, const void* b) {                           \
                        if (w->ops.state_##name) w->ops.state_##name(w, static_cast<const float*>(b)); \
                    },                                                                 \
                    0, sizeof(float) * (n), v->state->field);                          \
        std::memcpy(v->state->field, values, sizeof(float) * (n));                     \
        return 1;                                                                      \
    }

// Draws in list order and skips null entries. The choice by mask is left to GDobject_render.
void objects_render(GDview* v, GDcamera* c, unsigned mask) {
    for (int i = 0; i < c->nobjs; ++i)
        if (c->objs[i]) GDobject_render(v, c->objs[i], mask);
}

// Push, make the camera current through the bound operations, draw the passes, pop.
template <typename Passes>
int camera_pass(GDview* v, GDcamera* c, Passes passes) {
    // A view without a state is refused here, before the push, so a failed call leaves the stack
    // as it was.
    if (!v || !c || !v->state) return 0;
    // The push comes before any setter, so that what the setters and the draws record is undone by
    // the matching pop.
    GDstack_push(v);
    // The camera and its dimension are plain writes with no GDstack_add. They come before the
    // operations below, which read camera_dim: type 0 gives 3, any other type 2.
    v->state->camera = c;
    v->state->camera_dim = c->type == 0 ? 3 : 2;
    if (v->ops.state_set_viewport) v->ops.state_set_viewport(v, c->window, v->state->camera_dim);
    if (v->ops.state_set_camera_attrs) v->ops.state_set_camera_attrs(v, c);
    passes();
    GDstack_pop(v);
    return 1;
}

// test decides from the camera's flags whether the pass runs at all, mask which objects are asked
// to draw. The pass operation comes before the objects and the sort after them; with the flag
// clear, neither is called.
void transparent(GDview* v, GDcamera* c, unsigned test, unsigned mask) {
    if (!(c->pass_flags & test)) return;
    if (v->ops.view_transp_pass) v->ops.view_transp_pass(v);
    objects_render(v, c, mask);
    if (v->ops.view_transp_sort) v->ops.view_transp_sort(v);
}

// Creation callback for GDget_local. The record starts as zeros, is entered in made_objects, which
// owns it, and is bound to the id last, once its fields are read.
int standin_object_create(OMobj_id id) {
    auto* o = static_cast<GDobject*>(std::calloc(1, sizeof(GDobject)));
    made_objects().push_back(o);
    o->id = id;
    GDget_int_val(id, "visible", &o->visible);
    GDget_int_val(id, "type", &o->type);
    GDget_int_val(id, "active", &o->active);
    GDget_int_val(id, "space", &o->space);
    GDget_refer_db(id, "input", &o->input);
    return GDset_local(id, o);
}

int standin_camera_create(OMobj_id id) {
    auto* c = static_cast<GDcamera*>(std::calloc(1, sizeof(GDcamera)));
    made_cameras().push_back(c);
    c->id = id;
    c->upd_func = OMfind_subobj(id, OMstr_to_name("upd_func"), 0);
    // The window is held as xmin, ymin, xmax, ymax. The unit window 0, 0, 1, 1 is set first, so
    // that the reads below write over it.
    c->window[2] = c->window[3] = 1;
    GDget_int_val(id, "type", &c->type);
    GDget_float_val(id, "xmin", &c->window[0]);
    GDget_float_val(id, "ymin", &c->window[1]);
    GDget_float_val(id, "xmax", &c->window[2]);
    GDget_float_val(id, "ymax", &c->window[3]);
    const OMobj_id objects = OMfind_subobj(id, OMstr_to_name("objects"), 0);
    int n = 0;
    OMget_array_size(objects, &n);
    for (int i = 0; i < n; ++i) {
        OMobj_id e = OMnull_obj, obj = OMnull_obj;
        // Each element is resolved in two steps, the array entry and then the object it refers to.
        // A failure in either skips the entry, so objs can be shorter than the array and their
        // indices need not match.
        if (OMget_array_val(objects, i, &e, 0) != 1 || OMget_obj_val(e, &obj) != 1) continue;
        // Looking the object up with the creation callback lets a camera be made before its
        // objects have records.
        if (auto* o = static_cast<GDobject*>(GDget_local(obj, standin_object_create)))
            append(c->objs, c->nobjs, o);
    }
    return GDset_local(id, c);
}

}  // namespace

// A camera owns its two arrays but not what they point to, so an object shown by two cameras is
// freed once, through its own list. Views and ids may still hold these pointers, so call this only
// when they will not be used again. Clearing the lists makes a second call harmless.
void GDstandin_reset() {
    for (GDcamera* c : made_cameras()) {
        std::free(c->objs);
        std::free(c->views);
        std::free(c);
    }
    for (GDobject* o : made_objects()) std::free(o);
    made_cameras().clear();
    made_objects().clear();
}

// ---- render state ----

int GDstate_create(GDview* v) {
    if (!v) return 0;
    // An existing state is kept with its values; a repeated call only runs the renderer's
    // operation again.
    if (!v->state) {
        v->state = static_cast<GDstate*>(std::calloc(1, sizeof(GDstate)));
        v->state->view = v;
    }
    if (v->ops.state_create) v->ops.state_create(v);
    return 1;
}

int GDstate_delete(GDview* v) {
    if (!v || !v->state) return 0;
    // The renderer's operation runs while the state still exists. Setting the pointer to null
    // afterwards makes a second delete return 0 instead of freeing twice.
    if (v->ops.state_delete) v->ops.state_delete(v);
    std::free(v->state);
    v->state = nullptr;
    return 1;
}

int GDstate_init(GDview* v) {
    if (!v || !v->state) return 0;
    // Recording is off while the defaults are set, so that they are not stacked as changes to be
    // undone by a later pop. It is switched on again whatever it was before.
    GDstack_set_enabled(v, 0);
    v->state->camera_dim = 3;
    static const float white[3] = {1, 1, 1};
    // The defaults go through the bound operations rather than straight into the fields, so a
    // renderer with its own setters sees them too.
    if (v->ops.state_set_color) v->ops.state_set_color(v, white);
    if (v->ops.state_set_line_width) v->ops.state_set_line_width(v, 0);
    GDstack_set_enabled(v, 1);
    return 1;
}

// The first argument must match an operation of the view: this line defines
// GDstate_set_backface_cull, whose restore calls ops.state_set_backface_cull under the stack label
// "state_set_backface_cull".
STANDIN_INT(set_backface_cull, backface_cull)
STANDIN_INT(set_depth_sort, depth_sort)
STANDIN_INT(set_jitter, jitter)
STANDIN_INT(set_draw_mode, draw_mode)
STANDIN_INT(set_line_width, line_width)
STANDIN_INT(set_line_style, line_style)
STANDIN_INT(set_line_aa, line_aa)
STANDIN_INT(set_depth_cue, depth_cue)
STANDIN_INT(set_mode_normals, normals_mode)
STANDIN_INT(set_mode_outline, outline_mode)
STANDIN_INT(set_subdiv, subdiv)
STANDIN_INT(set_drawable, drawable)
STANDIN_INT(set_vox_interp, vox_interp)
STANDIN_INT(set_ray_algo, ray_algo)
STANDIN_INT(set_ray_norm, ray_norm)
STANDIN_INT(set_blend_mode, blend_mode)
STANDIN_INT(set_fat_ray, fat_ray)
STANDIN_FLOAT(set_dir_pt_size, dir_pt_size)
STANDIN_FLOAT(set_transparency, transparency)
STANDIN_FLOAT(set_sfp_absorb, sfp_absorb)
STANDIN_FLOAT(set_sfp_emit, sfp_emit)
STANDIN_FLOATS(set_color, color, 3)
STANDIN_FLOATS(set_highlight_colors, highlight_colors, 6)
STANDIN_FLOATS(set_material, material, 4)
STANDIN_FLOATS(set_specular_color, specular_color, 3)

int GDstate_set_font(GDview* v, const char* font) {
    if (!v || !v->state) return 0;
    // A name longer than the field is cut and still terminated; a null font is stored as the empty
    // string. Nothing is recorded for a restore.
    std::snprintf(v->state->font, sizeof v->state->font, "%s", font ? font : "");
    return 1;
}
int GDstate_set_cmap(GDview* v, OMobj_id dmap) {
    if (!v || !v->state) return 0;
    v->state->cmap = dmap;
    return 1;
}
int GDstate_set_mode(GDview* v, const int* modes) {
    if (!v || !v->state || !modes) return 0;
    // A zero entry means "leave as it is": {0, 2, 0, 0, 0} changes modes[1] alone. So this call
    // cannot set a mode back to zero.
    for (int i = 0; i < 5; ++i)
        if (modes[i]) v->state->modes[i] = modes[i];
    return 1;
}
int GDstate_set_obj_matrix(GDview* v, const float* m) {
    if (!v || !v->state || !m) return 0;
    // 64 bytes are the sixteen floats of a 4 by 4 matrix; m must supply all of them.
    std::memcpy(v->state->obj_matrix, m, 64);
    return 1;
}
int GDstate_concat_obj_matrix(GDview* v, const float* m) {
    return GDstate_set_obj_matrix(v, m);
}
int GDstate_set_texture(GDview* v, GDtexture* t, const float*) {
    if (!v || !v->state) return 0;
    // Only the pointer is kept, so the texture must outlive its use in the state. Null clears it.
    v->state->texture = t;
    return 1;
}
int GDstate_update_matrix(GDview* v) {
    return v && v->state ? 1 : 0;
}
int GDstate_set_viewport(GDview* v, const float* rect, int) {
    if (!v || !v->state || !rect) return 0;
    // Four floats, in the order of the camera's window that camera_pass hands over.
    std::memcpy(v->state->viewport, rect, 16);
    return 1;
}
int GDstate_set_stereo_attrs(GDview* v, float balance, float offset) {
    if (!v || !v->state) return 0;
    v->state->stereo_balance = balance;
    v->state->stereo_offset = offset;
    return 1;
}
int GDstate_update_lights(GDview* v) {
    return v && v->state ? 1 : 0;
}
void GDsw_set_camera_attrs(GDview*, GDcamera*) {}

// ---- cameras ----

int GDcamera_render(GDview* v, GDcamera* c) {
    return camera_pass(v, c, [&] {
        // 0x22 is 2 | 0x20, the plain and the accelerated 3D bits of GDobject_pass_flags; either
        // one is enough to draw. The transparency pass follows, so those objects come after the
        // opaque ones.
        if (c->pass_flags & 0x22) objects_render(v, c, 0x22);
        transparent(v, c, 8, 8);
    });
}
int GDcamera_render_overlay(GDview* v, GDcamera* c) {
    // 0x1000 is the bit a 3D object gets when its space is set. The camera's flags are not tested,
    // so viewport and camera attributes are set even if no object has the bit.
    return camera_pass(v, c, [&] { objects_render(v, c, 0x1000); });
}
int GDcamera_render_2d(GDview* v, GDcamera* c) {
    return camera_pass(v, c, [&] {
        // With an image pass the 2D objects are split around it: 0x800 before, 0x440 (0x400 |
        // 0x40) after. Otherwise all three bits are drawn in one go as 0xc40.
        if (c->image_pass) {
            if (c->pass_flags & 0x800) objects_render(v, c, 0x800);
            if (v->ops.view_image_pass) v->ops.view_image_pass(v);
            if (c->pass_flags & 0x440) objects_render(v, c, 0x440);
        } else if (c->pass_flags & 0xc40) {
            objects_render(v, c, 0xc40);
        }
        transparent(v, c, 0x100, 0x100);
    });
}
int GDcamera_render_opaque(GDview* v, GDcamera* c) {
    return camera_pass(v, c, [&] {
        if (c->pass_flags & 2) objects_render(v, c, 2);
    });
}
int GDcamera_render_accel(GDview* v, GDcamera* c) {
    return camera_pass(v, c, [&] {
        if (c->pass_flags & 0x20) objects_render(v, c, 0x420);
        transparent(v, c, 8, 8);
    });
}
int GDcamera_render_2d_base(GDview* v, GDcamera* c) {
    return camera_pass(v, c, [&] {
        // 0x840 (0x800 | 0x40) here and 0x400 in GDcamera_render_2d_accel add up to the 0xc40 that
        // GDcamera_render_2d draws at once.
        if (c->pass_flags & 0x840) objects_render(v, c, 0x840);
    });
}
int GDcamera_render_2d_accel(GDview* v, GDcamera* c) {
    return camera_pass(v, c, [&] {
        if (c->pass_flags & 0x400) objects_render(v, c, 0x400);
    });
}
int GDcamera_pass_flags(GDcamera* c, int flags, int accelerated, int blending) {
    // Flags gathered so far are passed to each next object, so list order matters: once one
    // reports 8, a later plain 3D object gets 8 instead of 2. A null camera returns flags
    // unchanged. The result is not stored in the camera; that is up to the caller.
    for (int i = 0; c && i < c->nobjs; ++i)
        flags |= static_cast<int>(GDobject_pass_flags(c->objs[i], static_cast<unsigned>(flags),
                                                      accelerated, c->type == 1, blending, 0));
    return flags;
}
int GDcamera_select_frame(GDcamera*, int) {
    return 0;
}
int GDcamera_save_objects(GDcamera* c) {
    // Only the pointer and count are noted, not the entries, so both names refer to one array
    // until objs is given another.
    c->saved_objs = c->objs;
    c->nsaved_objs = c->nobjs;
    return 1;
}
int GDcamera_restore_objects(GDcamera* c) {
    // Ownership of the saved array returns to objs, and the saved pair is cleared. A restore with
    // no save before it would leave the camera with an empty list.
    c->objs = c->saved_objs;
    c->nobjs = c->nsaved_objs;
    c->saved_objs = nullptr;
    c->nsaved_objs = 0;
    return 1;
}
int GDcamera_use_frame(GDcamera*) {
    return 0;
}

// ---- objects: the classification of opaque objects without props or textures ----

unsigned GDobject_pass_flags(GDobject* o, unsigned inherited, int accelerated, int two_d,
                             int blending, int changed_above) {
    // A hidden object adds no bits, and its stored pass_flags stay untouched.
    if (!o || !o->visible) return 0;
    unsigned bits = 0;
    const bool changed = o->changed || changed_above;
    if (accelerated && o->type == 1) {
        bits = two_d ? 0x400 : 0x20;
        // The previous flags tell whether the object was last drawn in the plain pass. If so, a
        // move to the accelerated pass also sets 4 in 3D or 0x80 in 2D: a 3D object with previous
        // flag 2 gives 0x20 | 4 = 0x24.
        if (o->prev_pass_flags & 2)
            bits |= 4;
        else if (o->prev_pass_flags & 0x40)
            bits |= 0x80;
    } else {
        // An inherited transparency bit wins over the object's space. With none inherited, space
        // chooses between 0x1000 and 2.
        if (!two_d)
            bits = (inherited & 8) ? 8 : (o->space ? 0x1000 : 2);
        else
            bits = (inherited & 0x100) ? 0x100 : 0x40;
        // Under acceleration, a changed or active object outside the accelerated pass gets the
        // same extra bit. With the active bit below, a plain active 3D object ends as 2 | 4 | 1 =
        // 7.
        if (accelerated && (changed || o->active)) bits |= two_d ? 0x80 : 4;
    }
    (void)blending;
    if (o->active) bits |= 1;
    // Without an input there is nothing of its own to draw, so the mask drops 2, 0x20, 0x40, 0x400
    // and 0x1000 and keeps 1, 4, 8, 0x80 and 0x100: 7 becomes 5. The object's own pass_flags are
    // not updated on this path.
    if (OMis_null_obj(o->input)) return bits & 0x18d;
    // Bits are added, not replaced, so calls for several cameras accumulate until
    // GDobject_shift_pass_flags moves them away.
    o->pass_flags |= bits;
    return bits;
}
int GDobject_shift_pass_flags(GDobject* o) {
    if (!o) return 0;
    // The copy must come before the clearing; GDobject_pass_flags compares against it on the next
    // round.
    o->prev_pass_flags = o->pass_flags;
    o->pass_flags = 0;
    return 1;
}
int GDobject_any_active(GDobject* o) {
    return o && o->active ? 1 : 0;
}
int GDobject_render(GDview*, GDobject* o, unsigned) {
    // Drawing uses up the change, so the next classification no longer counts this object as
    // changed.
    if (o) o->changed = 0;
    return 1;
}

int GDgeom_init(GDgeom* g, GDstate* s) {
    // Whatever g pointed to is forgotten, not freed, so pass only new or already released storage.
    // Clearing first also leaves the two free functions null when the view has no geom_init.
    std::memset(g, 0, sizeof *g);
    if (s && s->view && s->view->ops.geom_init) {
        s->view->ops.geom_init(g, s);
        g->geom_free = s->view->ops.geom_free;
        g->vol_free = s->view->ops.vol_free;
    }
    return 1;
}

// ---- view attachments, palette, events ----

int GDview_update_true_scale(GDview*) {
    return 1;
}
int GDview_update_picked_valid(GDview*) {
    return 1;
}
int GDview_update_buffers(GDview*) {
    return 1;
}
int GDview_event(OMobj_id, int, int) {
    return 1;
}
int GDview_pick(OMobj_id, int, int) {
    return 1;
}
int GDview_update_pick_ctrl(OMobj_id) {
    return 1;
}

int GDview_attach_camera(OMobj_id view, OMobj_id camera, int) {
    // Either record is created here if it does not exist yet, so cameras can be attached before
    // the view has been used.
    auto* v = static_cast<GDview*>(GDget_local(view, GDview_init));
    auto* c = static_cast<GDcamera*>(GDget_local(camera, standin_camera_create));
    if (!v || !c) return 0;
    // The link is kept on both sides, and GDview_detach_cameras relies on that. Attaching the same
    // camera twice lists it twice.
    append(v->cameras, v->ncams, c);
    append(c->views, c->nviews, v);
    return 1;
}
int GDview_detach_cameras(OMobj_id view) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    if (!v) return 0;
    // The back links go first, while the list of cameras can still be read. A camera listed twice
    // is fine: the first removal drops every entry for v and the second finds an empty list. The
    // cameras themselves are not freed.
    for (int i = 0; i < v->ncams; ++i) remove_from(v->cameras[i]->views, v->cameras[i]->nviews, v);
    std::free(v->cameras);
    v->cameras = nullptr;
    v->ncams = 0;
    return 1;
}
int GDview_attach_light_info(OMobj_id view, OMobj_id li, int) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    if (!v) return 0;
    // The view borrows the record; detaching only sets the pointer to null.
    v->light_info = static_cast<GDlight_info*>(GDget_local(li, GDlight_info_create));
    return 1;
}
int GDview_detach_light_info(OMobj_id view, int) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    if (v) v->light_info = nullptr;
    return 1;
}
int GDview_attach_output(OMobj_id view, OMobj_id output, int) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    void* rec = nullptr;
    // The output must already have its record under local_ptr, as none is created here. On failure
    // the view keeps the output it had.
    if (!v || OMget_name_ptr_val(output, OMstr_to_name("local_ptr"), &rec, 0) != 1 || !rec) return 0;
    v->output = static_cast<GDoutput*>(rec);
    v->output->view = view;
    return 1;
}
int GDview_detach_output(OMobj_id view, int) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    if (v && v->output) {
        // The output's link back is cleared first, while v->output still leads to it.
        v->output->view = OMnull_obj;
        v->output = nullptr;
    }
    return 1;
}
int GDview_detach_objects(OMobj_id) {
    return 1;
}
int GDview_attach_virtpal(OMobj_id view, OMobj_id palette, int) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    auto* vp = static_cast<PALvirt*>(OMcstruct_ret_ptr(palette));
    // A palette with visual_class 0 or a view without window information is refused with 0 and
    // changes nothing.
    if (!v || !vp || vp->visual_class == 0 || !v->window_info) return 0;
    v->virtpal = vp;
    // The search keeps a view from being listed twice when the same palette is attached again.
    if (std::find(vp->views, vp->views + vp->nviews, v) == vp->views + vp->nviews)
        append(vp->views, vp->nviews, v);
    // The view is asked only after the palette is in place, and a refusal undoes both links. The
    // return value is still 1, so a caller must look at v->virtpal to learn the outcome, as
    // GDview_update_virtpal does.
    if (!GDview_call_func(v, "view_available", 1)) {
        remove_from(vp->views, vp->nviews, v);
        v->virtpal = nullptr;
    }
    return 1;
}
int GDview_detach_virtpal(OMobj_id view, int) {
    auto* v = static_cast<GDview*>(GDget_local(view, nullptr));
    if (!v || !v->virtpal) return 0;
    remove_from(v->virtpal->views, v->virtpal->nviews, v);
    // The renderer's clean-up runs while v->virtpal is still set, so it can still reach the
    // palette.
    if (v->ops.view_delete) v->ops.view_delete(v);
    v->virtpal = nullptr;
    return 1;
}
int GDview_update_virtpal(OMobj_id view) {
    auto* v = static_cast<GDview*>(GDget_local(view, GDview_init));
    if (!v) return 0;
    OMobj_id pal = OMnull_obj;
    // No palette reference now: one still attached is let go, and the update counts as done.
    if (GDget_refer_db(view, "virtpal", &pal) <= 0) {
        if (v->virtpal) GDview_detach_virtpal(view, 0);
        return 1;
    }
    if (v->virtpal) {
        // The same palette again needs no work, which avoids tearing down the renderer on each
        // update. A different one is detached before the new one is attached.
        if (OMcstruct_ret_ptr(pal) == v->virtpal) return 1;
        GDview_detach_virtpal(view, 0);
    }
    GDview_attach_virtpal(view, pal, 0);
    if (!v->virtpal) {
        int r = 0;
        // With no palette attached, a renderer other than 0, 5, 6 or 7 is set back to 0. The test
        // for 0 avoids writing a value that is already there.
        if (v->window_info && OMget_name_int_val(view, OMstr_to_name("renderer"), &r) == 1 &&
            r != 0 && r != 5 && r != 6 && r != 7)
            OMset_name_int_val(view, OMstr_to_name("renderer"), 0);
        return 1;
    }
    // The view is updated only once a renderer has been bound.
    if (v->window_info && GDview_bind_renderer(v)) GDview_update(view, 0, 0);
    return 1;
}

void GDview_free_caches(GDview*) {}
int GDview_free_flipbooks(GDview*) {
    return 1;
}

// ---- outputs ----

int GDoutput_init(GDview*) {
    return 1;
}
int GDoutput_flush(GDview* v) {
    // Flushing is passed to the view's bound view_get_buffers, so the result is that of the
    // renderer.
    return GDview_call_func(v, "view_get_buffers", 0);
}
int GDoutput_done(GDview*) {
    return 1;
}
// Reports success without reading its arguments, so callers can go on as after a real write;
// nothing is stored.
int GDfield_output_write(const int64_t*, const uint8_t*, const void*, GDoutput*) {
    return 1;
}
int GDfile_output_write(const int64_t*, const uint8_t*, const void*, GDoutput*) {
    return 1;
}
