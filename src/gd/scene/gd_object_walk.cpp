// The walks over an object tree: the classification that gives every object its render-pass
// bits for the coming frame, the drawing walk for one pass mask, the same over the object
// copies of a flipbook frame, and the pick walk.
//
// Trees may be thousands of levels deep: the walks keep their own stacks instead of recursing,
// so that the depth of a tree never exhausts the program's stack.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/base/oom_scope.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_links.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Pass bits (the view's change flags share them).
constexpr unsigned kActive = GD_VIEW_ACTIVE;
constexpr unsigned kOpaque3d = GD_VIEW_OPAQUE_3D;
constexpr unsigned kChanged3d = GD_VIEW_CHANGED_3D;
constexpr unsigned kTransp3d = GD_VIEW_TRANSP_3D;
constexpr unsigned kTranspChanged3d = GD_VIEW_TRANSP_CHANGED_3D;
constexpr unsigned kAccel3d = GD_VIEW_ACCEL_3D;
constexpr unsigned kOpaque2d = GD_VIEW_OPAQUE_2D;
constexpr unsigned kChanged2d = GD_VIEW_CHANGED_2D;
constexpr unsigned kTransp2d = GD_VIEW_TRANSP_2D;
constexpr unsigned kTranspChanged2d = GD_VIEW_TRANSP_CHANGED_2D;
constexpr unsigned kAccel2d = GD_VIEW_ACCEL_2D;
constexpr unsigned kImage2d = GD_VIEW_IMAGE_2D;
constexpr unsigned kSpace3d = GD_VIEW_SPACE_3D;
constexpr unsigned kVolumesTransp = GD_VIEW_VOLUMES_TRANSP;
// What an object without input of its own passes to its camera.
constexpr unsigned kGroupBits = kChanged3d | kTransp3d | kChanged2d | kTransp2d;

// Node-data id of per-vertex alphas.
constexpr int kAlphaDataId = 672;

bool has_input(const GDobject* o) {
    return !OMis_null_obj(o->input);
}

// Whether the object's geometry carries alphas of its own: told by its first cached record
// when it has a cache for its slot, else by its field.
bool has_vertex_alphas(const GDobject* e) {
    const int slot = e->cache_slot;
    if (GDrenderer_cache_slot(slot) >= 0 && e->cache[slot] && e->cache[slot]->head) {
        const GDgeom* g = e->cache[slot]->head->geom;
        return g && g->alphas.data;
    }
    if (!has_input(e) || !OMis_valid_obj(e->input)) return false;
    int ncomp = 0;
    if (FLDget_node_data_ncomp(e->input, &ncomp) != 1) return false;
    for (int i = 0; i < ncomp; ++i) {
        int id = 0;
        if (FLDget_node_data_id(e->input, i, &id) == 1 && id == kAlphaDataId) return true;
    }
    return false;
}

bool is_transparent(const GDobject* e) {
    if (e->props && !e->props->opaque && e->props->transparency < 0.999f) return true;
    if (e->texture && e->texture->data && e->texture->alpha == 1 && e->texture->type != 3)
        return true;
    return has_vertex_alphas(e);
}

// Bits of an opaque object in a frame drawn in full (or the opaque part of the accelerated
// classification, where only a uniform mesh counts as an image).
unsigned opaque_bits(const GDobject* e, unsigned inherited, int camera_2d, int volume_blending,
                     bool accelerated) {
    if (!camera_2d) {
        if (inherited & kTransp3d) return kTransp3d;
        if (e->render_kind == GD_RENDER_VOLUME)
            return ((inherited & kVolumesTransp) || volume_blending) ? kTransp3d : kOpaque3d;
        return e->space ? kSpace3d : kOpaque3d;
    }
    if (inherited & kTransp2d) return kTransp2d;
    const bool image = e->render_kind == GD_RENDER_UNIF_MESH ||
                       (!accelerated && e->render_kind == GD_RENDER_UNIF_VOLUME);
    return image ? kImage2d : kOpaque2d;
}

// The bits of one object, stored as they are to be; -1 when it is not visible (its subtree is
// left out).
long classify_one(GDobject* o, unsigned inherited, int accelerated, int camera_2d,
                  int volume_blending, int changed_above) {
    GDobject* e = ((inherited & kActive) && o->use_altobj && o->altobj) ? o->altobj : o;
    if (!e->visible) return -1;
    const bool transparent = is_transparent(e);
    const unsigned changed_bit = camera_2d ? kChanged2d : kChanged3d;
    unsigned bits = 0;
    if (!accelerated) {
        bits = transparent ? (camera_2d ? kTransp2d : kTransp3d)
                           : opaque_bits(e, inherited, camera_2d, volume_blending, false);
    } else if (e->type == 1) {
        bits = camera_2d ? kAccel2d : kAccel3d;
        if (e->prev_pass_flags & kOpaque3d)
            bits |= kChanged3d;
        else if (e->prev_pass_flags & kOpaque2d)
            bits |= kChanged2d;
    } else {
        const bool changed = e->changed || changed_above;
        if (transparent) {
            bits = camera_2d ? kTransp2d : kTransp3d;
            if (changed) bits |= camera_2d ? kTranspChanged2d : kTranspChanged3d;
        } else {
            bits = opaque_bits(e, inherited, camera_2d, volume_blending, true);
            if (changed) bits |= changed_bit;
        }
        if (o->active) bits |= changed_bit;
    }
    const unsigned active = o->active ? kActive : 0;
    // A frame copy read back from an archive has no input, only the geometry it was captured
    // with; it is drawn like the object it was copied from.
    const bool holds_geometry =
        GDrenderer_cache_slot(o->cache_slot) >= 0 && o->cache[o->cache_slot] != nullptr;
    if (!has_input(o) && !holds_geometry) {
        if (o->use_altobj && o->altobj) {
            bits |= active;
            o->pass_flags |= bits;
            o->altobj->pass_flags |= bits;
        } else {
            bits = (bits & kGroupBits) | active;
        }
    } else {
        bits |= active;
        o->pass_flags |= bits;
        if (o->altobj) o->altobj->pass_flags |= bits;
    }
    return static_cast<long>(bits);
}

// ---- what every drawn object sets in the render state ----

GDstate* state_of(GDview* v) {
    return v ? v->state : nullptr;
}

void set_object_attrs(GDview* v, GDobject* o) {
    if (GDstate* s = state_of(v)) s->object = o;
    GDstate_set_dith_tech(v, o->dith_tech);
    GDstate_set_interp_type(v, o->interp_type);
    GDstate_set_missing(v, o->missing_val, o->missing_rgb);
    GDstate_set_tmap_method(v, o->tmap_method);
    GDstate_set_tri_subdiv(v, o->tri_subdiv_type == 0 ? -o->tri_subdiv_aval : o->tri_subdiv_fval);
}

void apply_modes(GDview* v, const GDmodes* m) {
    if (!m) return;
    const GDrender_ops& ops = v->ops;
    if ((m->mask & GD_MODES_MODE) && ops.state_set_mode) ops.state_set_mode(v, m->mode);
    if ((m->mask & GD_MODES_NORMALS) && ops.state_set_mode_normals)
        ops.state_set_mode_normals(v, m->normals);
    if ((m->mask & GD_MODES_OUTLINE) && ops.state_set_mode_outline)
        ops.state_set_mode_outline(v, m->outline);
}

void apply_props(GDview* v, const GDprops* p) {
    if (!p || p->mask == 0) return;
    const GDrender_ops& ops = v->ops;
    const int m = p->mask;
    if ((m & GD_PROPS_MATERIAL) && ops.state_set_material) ops.state_set_material(v, p->material);
    if ((m & GD_PROPS_SPECULAR) && ops.state_set_specular_color)
        ops.state_set_specular_color(v, p->specular_color);
    if ((m & GD_PROPS_TRANSPARENCY) && ops.state_set_transparency)
        ops.state_set_transparency(v, p->transparency);
    if ((m & GD_PROPS_COLOR) && ops.state_set_color) ops.state_set_color(v, p->color);
    if ((m & GD_PROPS_HIGHLIGHT) && ops.state_set_highlight_colors) {
        const float six[6] = {p->hi1_col[0], p->hi1_col[1], p->hi1_col[2],
                              p->hi2_col[0], p->hi2_col[1], p->hi2_col[2]};
        ops.state_set_highlight_colors(v, six);
    }
    if ((m & GD_PROPS_DRAW_MODE) && ops.state_set_draw_mode) ops.state_set_draw_mode(v, p->draw_mode);
    if ((m & GD_PROPS_FONT) && ops.state_set_font) ops.state_set_font(v, p->font);
    if ((m & GD_PROPS_LINE_WIDTH) && ops.state_set_line_width)
        ops.state_set_line_width(v, p->line_width);
    if ((m & GD_PROPS_LINE_STYLE) && ops.state_set_line_style)
        ops.state_set_line_style(v, p->line_style);
    if ((m & GD_PROPS_LINE_AA) && ops.state_set_line_aa) ops.state_set_line_aa(v, p->line_aa);
    if ((m & GD_PROPS_DIR_PT_SIZE) && ops.state_set_dir_pt_size)
        ops.state_set_dir_pt_size(v, p->dir_pt_size);
    if ((m & GD_PROPS_SUBDIV) && ops.state_set_subdiv) ops.state_set_subdiv(v, p->subdiv);
    if ((m & GD_PROPS_CULL) && ops.state_set_backface_cull) ops.state_set_backface_cull(v, p->cull);
    if ((m & GD_PROPS_JITTER) && ops.state_set_jitter) ops.state_set_jitter(v, p->jitter);
    if ((m & GD_PROPS_VOX_INTERP) && ops.state_set_vox_interp)
        ops.state_set_vox_interp(v, p->vox_interp);
    if ((m & GD_PROPS_RAY_ALGO) && ops.state_set_ray_algo) ops.state_set_ray_algo(v, p->ray_algo);
    if ((m & GD_PROPS_RAY_NORM) && ops.state_set_ray_norm) ops.state_set_ray_norm(v, p->ray_norm);
    if ((m & GD_PROPS_FAT_RAY) && ops.state_set_fat_ray) ops.state_set_fat_ray(v, p->fat_ray);
    if ((m & GD_PROPS_SFP_ABSORB) && ops.state_set_sfp_absorb)
        ops.state_set_sfp_absorb(v, p->sfp_absorb);
    if ((m & GD_PROPS_SFP_EMIT) && ops.state_set_sfp_emit) ops.state_set_sfp_emit(v, p->sfp_emit);
}

void apply_texture(GDview* v, GDobject* o) {
    if (!o->texture || !v->ops.state_set_texture) return;
    Matr4 identity;
    MATmat4_identity(identity);
    const float* m = o->txtr_xform ? &o->txtr_xform->comp[0][0] : &identity[0][0];
    v->ops.state_set_texture(v, o->texture, m);
}

// The object's transform into the render state, with one step of a rolling transform per
// redraw.
void apply_xform(GDview* v, GDobject* o) {
    GDxform* x = o->xform;
    if (!x) return;
    if (x->rolling && !v->xform_step_done) {
        MATmat4_multiply(x->mat, x->roll_mat, x->mat);
        Matr4 t;
        MATmat4_identity(t);
        t[3][0] = -x->center[0];
        t[3][1] = -x->center[1];
        t[3][2] = -x->center[2];
        MATmat4_multiply(t, x->mat, x->comp);
        for (int i = 0; i < 3; ++i) {
            x->xlate[i] += x->roll_xlate[i];
            x->comp[3][i] += x->pivot[i] + x->xlate[i];
        }
        v->xform_step_done = 1;
    }
    if (v->ops.state_concat_obj_matrix) v->ops.state_concat_obj_matrix(v, &x->comp[0][0]);
}

void update_matrix(GDview* v, const GDobject* o) {
    if (v->ops.state_update_matrix) v->ops.state_update_matrix(v);
    if (GDstate* s = state_of(v)) s->object_space = o->space;
}

// Draws the object's own geometry, placed by its field's transform when the field has one: in
// a level of its own, so that the children are placed without it.
template <typename Draw>
void draw_in_field_space(GDview* v, GDobject* o, Draw draw) {
    if (!o->input_xform_set) {
        draw();
        return;
    }
    GDstack_push(v);
    if (v->ops.state_concat_obj_matrix) v->ops.state_concat_obj_matrix(v, &o->input_xform[0][0]);
    update_matrix(v, o);
    draw();
    GDstack_pop(v);
    update_matrix(v, o);
}

void set_anchor(GDview* v, const char* url, const char* label) {
    if (v->ops.state_set_www_anchor) v->ops.state_set_www_anchor(v, url, label);
}

// ---- the drawing walk ----

struct Frame {
    GDobject* object;
    int next_child;
    bool anchored;
};

// Everything the walk does at an object before its children → false when the object and its
// subtree are left out (nothing was pushed then).
const char* status_label(GDobject* o) {
    if (!o->status_label_valid) {
        GDobject_get_name(o->id, o->status_label, sizeof o->status_label);
        o->status_label_valid = 1;
    }
    return o->status_label;
}

bool enter(GDview* v, GDobject* o, unsigned mask, bool* anchored) {
    int stop = 0;
    OMstatus_check(0, status_label(o), &stop);
    if (stop) return false;
    GDobject* alt = o->altobj;
    o->changed = 0;
    if (alt) alt->changed = 0;
    if (o->use_altobj && alt && o->props && alt->props) alt->props->mask |= o->props->mask;
    if (!o->visible) return false;

    GDstack_push(v);
    set_object_attrs(v, o);
    *anchored = o->WWW_url[0] != '\0';
    if (*anchored) set_anchor(v, o->WWW_url, o->WWW_label);
    if (!OMis_null_obj(o->dmap) && v->ops.state_set_cmap) v->ops.state_set_cmap(v, o->dmap);
    apply_modes(v, o->modes);
    apply_props(v, o->props);
    apply_texture(v, o);
    apply_xform(v, o);
    update_matrix(v, o);

    if (o->pass_flags & mask) {
        if ((v->flags & GD_VIEW_ACTIVE) && o->use_altobj && alt) {
            if (has_input(alt)) {
                GDobject_render(v, alt, mask);
            } else {
                if (GDstate* s = state_of(v)) s->object_space = alt->space;
                GDdraw_object_bounds(v, o);
            }
        } else if (has_input(o)) {
            draw_in_field_space(v, o, [v, o] { GDobject_draw(v, o); });
        }
    }
    return true;
}

void leave(GDview* v, bool anchored) {
    if (anchored) set_anchor(v, "", "");
    GDstack_pop(v);
}

// ---- the frame walk ----

bool enter_copy(GDview* v, GDobject* c, unsigned mask) {
    GDstack_push(v);
    set_object_attrs(v, c);
    if (!OMis_null_obj(c->dmap) && v->ops.state_set_cmap) v->ops.state_set_cmap(v, c->dmap);
    apply_modes(v, c->modes);
    apply_props(v, c->props);
    if (GDtexture* t = c->texture) {
        // Prepared under another renderer: that renderer lets go of it first.
        if (t->renderer != v->renderer) {
            t->renderer = v->renderer;
            if (t->release) t->release(t);
        }
    }
    apply_texture(v, c);
    apply_xform(v, c);
    update_matrix(v, c);
    if (c->pass_flags & mask) {
        if (c->use_altobj && c->altobj) {
            GDobject_render_frame(v, c->altobj, mask);
        } else {
            const int r = v->renderer;
            if (c->cache_slot != r && GDrenderer_cache_slot(c->cache_slot) >= 0 &&
                c->cache[c->cache_slot])
                GDcache_rebind(v, c);
            if (GDrenderer_cache_slot(r) >= 0 && c->cache[r])
                draw_in_field_space(v, c, [v, c] { GDcache_render(v, c); });
        }
    }
    return true;
}

// The number of the latest walk over every object of a tree; records start unvisited (0).
uint64_t g_walk = 0;

// The objects of a tree, each once: an object visited carries the walk's number, which spares
// every redraw a set of the visited objects (an allocation per object).
template <typename Visit>
void each_object(GDobject* top, Visit visit) {
    const uint64_t walk = ++g_walk;
    std::vector<GDobject*> todo{top};
    while (!todo.empty()) {
        GDobject* o = todo.back();
        todo.pop_back();
        if (o->walk_mark == walk) continue;
        o->walk_mark = walk;
        if (!visit(o)) return;
        for (int i = o->nchildren - 1; i >= 0; --i) todo.push_back(o->children[i]);
    }
}

}  // namespace

// ---- pick paths ----

int GDpath_set(GDpath* path, int depth, OMobj_id id) {
    if (!path || depth < 0) return 0;
    if (depth >= path->capacity) {
        int capacity = path->capacity > 0 ? path->capacity : 16;
        while (capacity <= depth) capacity = capacity > (1 << 29) ? depth + 1 : capacity * 2;
        void* p = kt::realloc_elements(path->ids, static_cast<size_t>(capacity), sizeof(OMobj_id),
                                       "can't grow the pick path");
        if (!p) return 0;
        path->ids = static_cast<OMobj_id*>(p);
        path->capacity = capacity;
    }
    for (int i = path->size; i < depth; ++i) path->ids[i] = OMnull_obj;
    path->ids[depth] = id;
    path->size = depth + 1;
    return 1;
}

void GDpath_free(GDpath* path) {
    if (!path) return;
    std::free(path->ids);
    path->ids = nullptr;
    path->size = 0;
    path->capacity = 0;
}

// ---- classification ----

unsigned GDobject_pass_flags(GDobject* object, unsigned inherited, int accelerated, int camera_2d,
                             int volume_blending, int changed_above) {
    if (!object) return 0;
    struct Item {
        GDobject* object;
        unsigned inherited;
        int changed_above;
    };
    unsigned result = 0;
    std::vector<Item> todo{{object, inherited, changed_above}};
    while (!todo.empty()) {
        const Item it = todo.back();
        todo.pop_back();
        const long got = classify_one(it.object, it.inherited, accelerated, camera_2d,
                                      volume_blending, it.changed_above);
        if (got < 0) continue;
        const unsigned bits = static_cast<unsigned>(got);
        result |= bits;
        const unsigned down = bits | (it.inherited & (kActive | kVolumesTransp));
        const int changed = it.changed_above || it.object->changed;
        GDobject* o = it.object;
        for (int i = o->nchildren - 1; i >= 0; --i) todo.push_back({o->children[i], down, changed});
    }
    return result;
}

int GDobject_shift_pass_flags(GDobject* object) {
    if (!object) return 0;
    // Each object once: a child shared by two parents keeps its bits of the last frame.
    each_object(object, [](GDobject* o) {
        o->prev_pass_flags = o->pass_flags;
        o->pass_flags = 0;
        if (o->altobj) o->altobj->pass_flags = 0;
        return true;
    });
    return 1;
}

int GDobject_any_active(GDobject* object) {
    if (!object) return 0;
    int any = 0;
    each_object(object, [&any](GDobject* o) {
        any = o->active != 0;
        return !any;
    });
    return any;
}

int GDobject_reset_pick_info(GDobject* object) {
    if (!object) return 0;
    each_object(object, [](GDobject* o) {
        if (o->pick_info) GDpick_info_reset(o->pick_info);
        return true;
    });
    return 1;
}

// ---- drawing ----

namespace {

// Converts and draws the object → false when memory ran out on the way (an allocation that gave
// up, or one that threw): that is an error of the object, told once while it lasts, and the
// session goes on. What was cached of it is dropped and it stays due for conversion, so that a
// later redraw tries again.
bool render_in_memory(GDview* view, GDobject* object) {
    bool thrown = false;
    long failures = 0;
    {
        ERRout_of_memory_scope no_memory;
        try {
            object->render(object, view->state);
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        failures = no_memory.failures();
    }
    if (!thrown && failures == 0) return true;
    GDcache_free_slot(object, view->renderer);
    if (!(object->told & GD_TOLD_NO_MEMORY)) {
        char name[256] = "";
        GDobject_get_name(object->id, name, sizeof name);
        ERRverror("GDobject_draw", ERR_ERROR,
                  "cannot draw the object \"%s\": there is not enough memory for its geometry",
                  name[0] ? name : "(unnamed)");
        object->told |= GD_TOLD_NO_MEMORY;
    }
    return false;
}

}  // namespace

int GDobject_render(GDview* view, GDobject* object, unsigned mask) {
    if (!view || !object) return 0;
    std::vector<Frame> stack;
    bool anchored = false;
    if (!enter(view, object, mask, &anchored)) return 1;
    stack.push_back({object, 0, anchored});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next_child < f.object->nchildren) {
            GDobject* c = f.object->children[f.next_child++];
            bool a = false;
            if (enter(view, c, mask, &a)) stack.push_back({c, 0, a});
            continue;
        }
        leave(view, f.anchored);
        stack.pop_back();
    }
    return 1;
}

int GDobject_draw(GDview* view, GDobject* object) {
    if (!view || !object) return 0;
    const int r = view->renderer;
    if (GDrenderer_cache_slot(r) >= 0 && object->cached == 1 && object->cache[r] &&
        object->cache_inval == 0) {
        GDcache_render(view, object);
        return 1;
    }
    if (GDobject_get_render_func(object) && !render_in_memory(view, object)) return 1;
    if (OMstatus_stop_asked()) {
        // The user stopped the frame while the object was converted: what was cached of it
        // may be a part, so it goes, and the object stays due for the next redraw.
        GDcache_free_slot(object, r);
        return 1;
    }
    object->told &= ~GD_TOLD_NO_MEMORY;
    object->cache_inval = 0;
    return 1;
}

int GDobject_render_frame(GDview* view, GDobject* copy, unsigned mask) {
    if (!view || !copy) return 0;
    std::vector<Frame> stack;
    enter_copy(view, copy, mask);
    stack.push_back({copy, 0, false});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next_child < f.object->nchildren) {
            GDobject* c = f.object->children[f.next_child++];
            enter_copy(view, c, mask);
            stack.push_back({c, 0, false});
            continue;
        }
        GDstack_pop(view);
        stack.pop_back();
    }
    return 1;
}

// ---- picking ----

int GDobject_select(GDview* view, GDobject* object) {
    if (!view || !object || !has_input(object)) return 0;
    const OMobj_id pick = OMfind_subobj(object->input, OMstr_to_name("pick"), 1);
    if (OMis_null_obj(pick)) {
        ERRerror("GDobject_select", 0, ERR_ERROR, "Unknown pick_type");
        return 0;
    }
    OMgeneric_func fn = nullptr;
    if (OMget_func_val(pick, &fn) != 1 || !fn) return 0;
    reinterpret_cast<GDrender_method>(fn)(object, view->state);
    return 1;
}

namespace {

struct PickFrame {
    GDobject* object;
    int depth;
    int next;  // children still to visit: index of the next one in visiting order
};

// Everything the pick walk does at an object before its children → false when its subtree is
// left out (nothing was pushed then).
bool enter_pick(GDview* v, GDobject* o, int depth, GDpath* path, int* nhits, OMobj_id* hits) {
    GDobject_update_object(o);
    GDpick_info* held = o->pick_info;
    OMobj_id ref = OMnull_obj;
    int r = 0;
    if (has_input(o)) r = GDget_refer_db(o->input, "pick_info", &ref);
    if (r <= 0 || OMis_null_obj(ref)) r = GDget_refer_db(o->id, "pick_info", &ref);
    const bool found = r > 0 && !OMis_null_obj(ref);
    if (!found && o->pick_info) GDobject_detach_pick_info(o->id, 0);
    if (found && !o->pick_info) GDobject_attach_pick_info(o->id, ref, 0);

    if (!GDpath_set(path, depth, o->id)) return false;
    GDstate* s = state_of(v);
    if (s) s->pick.info = held;
    if (!o->visible) return false;

    GDstack_push(v);
    if (s) s->object = o;
    if (const GDprops* p = o->props) {
        if (p->mask & GD_PROPS_FONT) GDstate_set_font(v, p->font);
        if (p->mask & GD_PROPS_JITTER) GDstate_set_jitter(v, p->jitter);
    }
    if (o->modes && (o->modes->mask & GD_MODES_MODE)) GDstate_set_mode(v, o->modes->mode);
    if (o->xform) GDstate_concat_obj_matrix(v, &o->xform->comp[0][0]);
    GDstate_update_matrix(v);
    GDstate_set_interp_type(v, o->interp_type);

    if (o->pickable && held) {
        // The field is picked where it is drawn, and its picks are given in the object's
        // coordinates, as those of a field without a transform are.
        const int before = held->npicked;
        if (o->input_xform_set) {
            GDstack_push(v);
            GDstate_concat_obj_matrix(v, &o->input_xform[0][0]);
            GDstate_update_matrix(v);
        }
        GDstate_set_pick_ray(v);
        GDobject_select(v, o);
        if (o->input_xform_set) {
            GDstack_pop(v);
            GDstate_update_matrix(v);
            for (int i = std::max(before, 0); i < held->npicked; ++i) {
                GDpick_data& d = held->picks[i];
                MATvec3_mat4_multiply(d.point, o->input_xform, d.point);
                MATvec3_mat4_multiply(d.vertex, o->input_xform, d.vertex);
            }
        }
        GDpick_state* ps = s ? &s->pick : nullptr;
        // The path down to the object is kept for an object that was hit, whose path is read
        // afterwards; a copy for every object of a deep tree would grow with the square of
        // its depth.
        const bool hit = held->npicked > 0;
        if (GDpick_info_update(o->id, ps, held, hit ? depth + 1 : 0, hit ? path->ids : nullptr) &&
            *nhits < 10)
            hits[(*nhits)++] = o->id;
    }
    return true;
}

}  // namespace

int GDobject_pick(GDview* view, GDcamera* camera, GDobject* object, int depth, GDpath* path,
                  int* nhits, OMobj_id* hits) {
    if (!view || !camera || !object || !path || !nhits || !hits) return 0;
    // A 3D camera visits every child in order; a 2D one from the last to the first, until
    // something was hit; others visit none.
    const int type = camera->type;
    auto next_child = [type, nhits](PickFrame& f) -> GDobject* {
        GDobject* o = f.object;
        if (type == 0) return f.next < o->nchildren ? o->children[f.next++] : nullptr;
        if (type == 1 && *nhits == 0 && f.next < o->nchildren)
            return o->children[o->nchildren - 1 - f.next++];
        return nullptr;
    };
    std::vector<PickFrame> stack;
    if (!enter_pick(view, object, depth, path, nhits, hits)) return 0;
    stack.push_back({object, depth, 0});
    while (!stack.empty()) {
        PickFrame& f = stack.back();
        if (GDobject* c = next_child(f)) {
            const int d = f.depth + 1;
            if (enter_pick(view, c, d, path, nhits, hits)) stack.push_back({c, d, 0});
            continue;
        }
        GDstack_pop(view);
        stack.pop_back();
    }
    return 0;
}
