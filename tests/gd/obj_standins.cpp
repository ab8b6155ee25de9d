// Stand-ins for the scene-core functions the object tests reach but other parts of the scene
// core provide (render state, state stack, geometry cache, camera updates, view records).
// Each does the least its own contract says, so that the tests observe the same effects with
// the real function. They are weak: a real definition linked in wins. Remove each one once its
// real function is in the library, and this file with the last.
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/gd_cache.h"
#include "src/gd/gd_camera.h"
#include "src/gd/gd_object.h"
#include "src/gd/gd_services.h"
#include "src/gd/gd_stack.h"
#include "src/gd/gd_state.h"
#include "src/gd/gd_view.h"

#define OBJ_STANDIN __attribute__((weak))

// ---- geometry cache ----

OBJ_STANDIN void GDobject_free_cache(GDobject* o) {
    // Null is accepted because the tree walk passes altobj on without checking it.
    if (!o) return;
    o->extents_valid = 0;
    // Taken by reference, so that the object's own slot is cleared. A block with other holders
    // only loses one count; the last holder frees it.
    for (GDcache*& c : o->cache) {
        if (!c) continue;
        if (--c->ref_count <= 0) std::free(c);
        c = nullptr;
    }
}

// Works downwards from the object by recursion, so the stack use grows with the depth of the tree.
// For altobj only its own cache is dropped, not that of its children.
OBJ_STANDIN void GDobject_free_cache_tree(GDobject* o) {
    if (!o) return;
    GDobject_free_cache(o);
    GDobject_free_cache(o->altobj);
    if (o->texture && o->texture->release) o->texture->release(o->texture);
    for (int i = 0; i < o->nchildren; ++i) GDobject_free_cache_tree(o->children[i]);
}

// An object listed by two cameras is walked twice; by the second visit its cache slots are already
// null.
OBJ_STANDIN void GDview_free_caches(GDview* v) {
    if (!v) return;
    for (int c = 0; c < v->ncams; ++c)
        for (int i = 0; i < v->cameras[c]->nobjs; ++i)
            GDobject_free_cache_tree(v->cameras[c]->objs[i]);
}

// The view's renderer number selects the cache slot, and an empty slot draws nothing. With a 2D
// camera, an entry without draw_2d ends the walk. Otherwise draw_2d is used when the object's
// space is set and the entry has one, and draw_3d in the remaining cases.
OBJ_STANDIN void GDcache_render(GDview* v, GDobject* o) {
    const int r = v->renderer;
    if (r < 0 || r >= GD_CACHE_SLOTS || !o->cache[r]) return;
    GDstate* s = v->state;
    for (GDcache_entry* e = o->cache[r]->head; e; e = e->next) {
        if (s && s->camera_dim == 2) {
            if (!e->draw_2d) return;
            e->draw_2d(e->geom, s);
        } else if (o->space && e->draw_2d) {
            e->draw_2d(e->geom, s);
        } else if (e->draw_3d) {
            e->draw_3d(e->geom, s);
        }
    }
}

// Moves the block between slots without touching its count, since there is still one holder. With
// cache_slot 0 and renderer 1, cache[0] goes to cache[1] and cache_slot becomes 1. If the old slot
// is empty, cache_slot stays as it was.
OBJ_STANDIN void GDcache_rebind(GDview* v, GDobject* o) {
    const int from = o->cache_slot;
    const int to = v->renderer;
    if (from < 0 || from >= GD_CACHE_SLOTS || to < 0 || to >= GD_CACHE_SLOTS || from == to) return;
    if (!o->cache[from]) return;
    o->cache[to] = o->cache[from];
    o->cache[from] = nullptr;
    o->cache_slot = to;
}

// ---- state stack and render state ----

OBJ_STANDIN int GDstack_push(GDview* v) {
    // Only the depth is counted; test_render records it with each call, which makes unbalanced
    // pushes and pops visible.
    if (v && v->stack) ++v->stack->depth;
    return 1;
}

OBJ_STANDIN int GDstack_pop(GDview* v) {
    // The depth never goes below zero here, and a pop on an empty stack still returns 1.
    if (v && v->stack && v->stack->depth > 0) --v->stack->depth;
    return 1;
}

// Like the setters that follow, it stores the value when there is a state and returns 1 either
// way.
OBJ_STANDIN int GDstate_set_dith_tech(GDview* v, int value) {
    if (v && v->state) v->state->dith_tech = value;
    return 1;
}

OBJ_STANDIN int GDstate_set_interp_type(GDview* v, int value) {
    if (v && v->state) v->state->interp_type = value;
    return 1;
}

OBJ_STANDIN int GDstate_set_tmap_method(GDview* v, int value) {
    if (v && v->state) v->state->tmap_method = value;
    return 1;
}

OBJ_STANDIN int GDstate_set_tri_subdiv(GDview* v, int value) {
    if (v && v->state) v->state->tri_subdiv = value;
    return 1;
}

OBJ_STANDIN int GDstate_set_missing(GDview* v, float value, const float* rgb) {
    if (!v || !v->state) return 1;
    v->state->missing_val = value;
    // Without a colour the three components are set to 0 instead of keeping earlier ones.
    for (int i = 0; i < 3; ++i) v->state->missing_rgb[i] = rgb ? rgb[i] : 0.0f;
    return 1;
}

OBJ_STANDIN int GDstate_set_font(GDview* v, const char* font) {
    if (!v || !v->state) return 1;
    // A null font is stored as an empty text. strncpy fills the rest with zeros, so nothing of a
    // longer earlier name remains.
    std::strncpy(v->state->font, font ? font : "", sizeof v->state->font - 1);
    return 1;
}

OBJ_STANDIN int GDstate_set_jitter(GDview* v, int value) {
    if (v && v->state) v->state->jitter = value;
    return 1;
}

OBJ_STANDIN int GDstate_set_mode(GDview* v, const int* mode5) {
    if (!v || !v->state || !mode5) return 1;
    // A zero entry means "leave as it is": {0,3,0,0,2} changes modes[1] and modes[4] and keeps the
    // other three.
    for (int i = 0; i < 5; ++i)
        if (mode5[i]) v->state->modes[i] = mode5[i];
    return 1;
}

OBJ_STANDIN int GDstate_concat_obj_matrix(GDview* v, const float* m16) {
    if (!v || !v->state || !m16) return 1;
    GDstate* s = v->state;
    // In transform mode 3 the matrix passed in is ignored and everything accumulated so far is
    // replaced by the identity.
    if (s->object && s->object->xform_mode == 3) {
        MATmat4_identity(s->obj_matrix);
        return 1;
    }
    Matr4 m;
    std::memcpy(m, m16, sizeof m);
    // The result goes into one of the operands, so the multiplication has to cope with that.
    MATmat4_multiply(m, s->obj_matrix, s->obj_matrix);
    return 1;
}

OBJ_STANDIN int GDstate_update_matrix(GDview* v) {
    if (!v || !v->state) return 1;
    GDstate* s = v->state;
    // The combined matrix is computed from obj_matrix as it is now, so this has to run after the
    // concatenation. In mode 3 the view matrix is left out as well.
    if (s->object && s->object->xform_mode == 3)
        MATmat4_identity(s->comp_matrix);
    else
        MATmat4_multiply(s->obj_matrix, s->view_matrix, s->comp_matrix);
    return 1;
}

OBJ_STANDIN int GDstate_set_pick_ray(GDview*) {
    return 1;
}

// ---- bounds, names, trackball ----

OBJ_STANDIN int GDdraw_object_bounds(GDview*, GDobject*) {
    return 1;
}

// Prefers a non-empty "name" and falls back to the object's path. Longer text is cut to fit: with
// size 4, "field" becomes "fie".
OBJ_STANDIN void GDobject_get_name(OMobj_id object, char* buf, int size) {
    if (!buf || size <= 0) return;
    buf[0] = '\0';
    char* name = nullptr;
    if (GDget_str_val(object, "name", &name) && name && *name)
        std::strncpy(buf, name, static_cast<size_t>(size - 1));
    else
        OMret_obj_path_to(object, OMinst_obj, buf, size);
    buf[size - 1] = '\0';
    std::free(name);
}

OBJ_STANDIN void GDtrack_stop_rolling() {}

// ---- cameras ----

OBJ_STANDIN int GDcamera_create(OMobj_id) {
    // Always fails; the tests' cameras get their records from the fixture through GDlocal_set
    // instead.
    return 0;
}

OBJ_STANDIN int GDcamera_auto_norm(GDcamera*, int) {
    return 1;
}

// Only views in mode 1 are asked to update. The null check sits in the loop condition, so a null
// camera does nothing and returns 1.
OBJ_STANDIN int GDcamera_update_views(GDcamera* c) {
    for (int i = 0; c && i < c->nviews; ++i)
        if (c->views[i]->mode == 1) GDset_int_val(c->views[i]->id, "update", 1);
    return 1;
}

// Unlike the update above, this reaches every view of the camera, whatever its mode.
OBJ_STANDIN int GDcamera_list_update_views(GDcamera* c) {
    for (int i = 0; c && i < c->nviews; ++i) GDset_int_val(c->views[i]->id, "list_update", 1);
    return 1;
}

OBJ_STANDIN int GDcamera_update_virtpals(GDcamera* c) {
    for (int i = 0; c && i < c->nviews; ++i) {
        if (!c->views[i]->virtpal) continue;
        // The view holds the palette's record, while "update" belongs to the object, so the record
        // is mapped back to its object first. A record with no object is skipped.
        const OMobj_id pal = OMcstruct_lookup_ptr(c->views[i]->virtpal);
        if (!OMis_null_obj(pal)) GDset_int_val(pal, "update", 1);
    }
    return 1;
}

// ---- views ----

OBJ_STANDIN int GDview_init(OMobj_id) {
    return 0;
}

// Looks up the function by sub-object name on the view and calls it. A function returning 0 yields
// 0 only if want_result is set; otherwise the call counts as 1. A missing sub-object or function
// is reported and gives 0 in both cases.
OBJ_STANDIN int GDview_call_func(GDview* v, const char* name, int want_result) {
    const OMobj_id sub = OMfind_subobj(v->id, OMstr_to_name(name), 1);
    if (OMis_null_obj(sub)) {
        ERRerror("GDview_call_func", 1, ERR_ERROR, "Can't find view function sub-element %s", name);
        return 0;
    }
    OMgeneric_func fn = nullptr;
    if (OMget_func_val(sub, &fn) != 1 || !fn) {
        ERRerror("GDview_call_func", 1, ERR_ERROR, "No function for %s", name);
        return 0;
    }
    // The pointer is stored without its type, so a function named in the view's object must really
    // have the GDview_op signature.
    const int r = reinterpret_cast<GDview_op>(fn)(v);
    return want_result ? r : 1;
}
