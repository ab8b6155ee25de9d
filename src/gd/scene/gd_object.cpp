// The record of a graphics object and its update: the object's attributes copied into plain
// fields so that a redraw never asks the object manager, re-read only where their sequence
// numbers moved; the caches that a change makes stale are dropped, and the views, cameras and
// palettes above the object are told what to redo.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "src/dmap/dmap.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_links.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_object_internal.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_view.h"

using gd_links::sub;

namespace {

constexpr const char* kUpdateObject = "GDobject_update_object";

// ---- the render methods of the structured-field templates ----

struct TemplateMethod {
    const char* name;
    GDrender_method fn;
    bool found;
};
// Found once per process; the functions they name are the program's own.
TemplateMethod g_unif_vol{"Render_UnifVol", nullptr, false};
TemplateMethod g_unif_mesh{"Render_UnifMesh", nullptr, false};
TemplateMethod g_volume{"Render_Volume", nullptr, false};

// Called from each GDobject_create, since a template may not be there yet when the first object is
// made: an entry that fails to resolve keeps found at false and is tried again at the next
// creation, while one that resolved is skipped. GDobject_set_render_kind compares against what is
// stored here.
void find_template_methods() {
    for (TemplateMethod* t : {&g_unif_vol, &g_unif_mesh, &g_volume}) {
        if (t->found) continue;
        const OMobj_id templ = OMfind_subobj(OMtempl_obj, OMstr_to_name(t->name), 1);
        const OMobj_id render = sub(templ, "render");
        OMgeneric_func fn = nullptr;
        if (OMis_null_obj(render) || OMget_func_val(render, &fn) != 1) continue;
        t->fn = reinterpret_cast<GDrender_method>(fn);
        t->found = true;
    }
}

// Both update methods get their record here and give up with 0 when the result is null.
// GDobject_delete looks the record up without passing GDobject_create instead.
GDobject* local_object_of(OMobj_id id) {
    if (OMis_null_obj(id)) return nullptr;
    return GDlocal<GDobject>(id, &GDobject_create);
}

// Self and every ancestor once, the object first.
std::vector<GDobject*> self_and_ancestors(GDobject* o) {
    // Up a line of single parents nothing can be met twice (a tree never contains itself).
    std::vector<GDobject*> out{o};
    // Stops at the first object that has no parent or several; with none the line is complete and
    // no set is needed.
    while (o->nparents == 1) {
        o = o->parents[0];
        out.push_back(o);
    }
    if (o->nparents == 0) return out;
    // The object where the line branches goes back on the work list, because the walk below adds
    // it itself; left in out it would also be in seen, and its parents would never be visited.
    // With o under p, and p under a and b, out shrinks to o, then grows to o, p, a, b.
    out.pop_back();
    std::unordered_set<const GDobject*> seen(out.begin(), out.end());
    std::vector<GDobject*> todo{o};
    while (!todo.empty()) {
        GDobject* a = todo.back();
        todo.pop_back();
        // An ancestor reached by two paths is taken at its first visit and not expanded again, so
        // shared groups do not multiply the work.
        if (!seen.insert(a).second) continue;
        out.push_back(a);
        // Pushed last to first, so that the first parent is popped, and so visited, first.
        for (int i = a->nparents - 1; i >= 0; --i) todo.push_back(a->parents[i]);
    }
    return out;
}

// Every camera of the object and of its ancestors, each once.
std::vector<GDcamera*> cameras_above(GDobject* o) {
    std::vector<GDcamera*> out;
    std::unordered_set<const GDcamera*> seen;
    for (GDobject* a : self_and_ancestors(o))
        for (int i = 0; i < a->ncameras; ++i)
            if (seen.insert(a->cameras[i]).second) out.push_back(a->cameras[i]);
    return out;
}

// Acts on o->cached as the record holds it at the moment of the call, which matters in
// GDobject_update_object, where the attribute "cached" is itself re-read partway through.
void drop_if_cached(GDobject* o) {
    if (o->cached == 1) GDobject_free_cache(o);
}

// ---- scalar attributes ----

enum Drop { kNoDrop, kDropIfCached };

// One row of the tables in GDobject_update_object. Stamp and field are member pointers, so the
// same row serves whichever record is passed in; lo, hi and message are read only when ranged is
// true.
struct IntAttr {
    const char* name;
    unsigned GDobject::*stamp;
    int GDobject::*field;
    bool ranged;
    int lo, hi;
    const char* message;  // when out of range
    unsigned flags;       // change flags of an accepted value
    bool sets_changed;
    Drop drop;
};

// Getter, range check, store, flags, cache drop, in that order: a refused value returns before the
// store, so the field, the change flags and the caches stay as they were.
void read_int_attr(GDobject* o, const IntAttr& a) {
    int v = 0;
    if (!GDget_newint_val(o->id, a.name, &(o->*a.stamp), &v)) return;
    // Both limits are accepted values: with the row for dith_tech, 0 to 3, a 3 is stored and a 4
    // is reported while the former technique stays in use.
    if (a.ranged && (v < a.lo || v > a.hi)) {
        ERRerror(kUpdateObject, 0, ERR_ERROR, a.message);
        return;
    }
    o->*a.field = v;
    o->change_flags |= a.flags;
    if (a.sets_changed) o->changed = 1;
    if (a.drop == kDropIfCached) drop_if_cached(o);
}

// Copies at most n floats of a changed float array into out → whether it changed.
bool read_float_attr(GDobject* o, const char* name, unsigned* stamp, float* out, int n) {
    int count = 0;
    ArrBlock<float> values;
    const int changed = GDget_newfloat_array(o->id, name, stamp, &count, values.out());
    // Copies the smaller of the two lengths, so the record is never overrun. A window given as 4
    // floats replaces the first four of six and leaves the last two as they were, and still counts
    // as changed.
    if (changed && values)
        std::memcpy(out, values.get(), sizeof(float) * static_cast<size_t>(count < n ? count : n));
    return changed && values;
}

// Copies a changed text, cut to fit the record's 128 bytes → whether it changed.
bool read_text_attr(GDobject* o, const char* name, GDstr_holder* holder, char* out) {
    char* text = nullptr;
    const int changed = GDget_newstr_val(o->id, name, holder, &text);
    if (changed && text) {
        // strncpy writes no terminator when the text has 127 characters or more, hence the
        // explicit zero in the last byte. A shorter text is padded with zeros, so nothing of a
        // longer former text remains.
        std::strncpy(out, text, 127);
        out[127] = '\0';
    }
    std::free(text);
    return changed && text;
}

// The range test comes before the forced size is applied, so an out-of-range value in the object
// is reported and ends the re-read even when a forced size is set.
void read_cache_size(GDobject* o) {
    int v = 0;
    if (!GDget_newint_val(o->id, "cache_size", &o->cache_size_seq, &v)) return;
    if (v < 1 || v > 65536) {
        ERRerror(kUpdateObject, 0, ERR_ERROR, "Cache size out of range");
        return;
    }
    if (o->forced_cache_size) {
        v = o->forced_cache_size;
        // Written back with the stamp renewed: the object's value is the one in use, and the
        // write is no change of the user's.
        if (v != o->cache_size) GDset_newint_val(o->id, "cache_size", &o->cache_size_seq, v);
    }
    o->cache_size = v;
    // A new size starts with a clean overflow mark and an empty cache, whatever o->cached says;
    // drop_if_cached would free it only at 1.
    o->cache_overflow = 0;
    GDobject_free_cache(o);
    o->change_flags |= GD_OBJ_CHANGED;
}

// ---- references ----

enum RefCase { kNothing, kGone, kFirst, kReplaced, kChanged };

// What the object's (or, first, its input's) reference of that name says about the held
// attribute object; *found is the referenced object, *seq its newest sequence number when
// the same object is still referenced.
RefCase classify(GDobject* o, const char* name, int use_input_first, OMobj_id held,
                 int* stored_seq, OMobj_id* found) {
    // With use_input_first the input's reference wins, and the object's own is asked only when the
    // input yields none. GDobject_update and GDobject_data pass 0, so there the object's own
    // reference decides.
    OMobj_id ref = OMnull_obj;
    int r = 0;
    if (use_input_first && !OMis_null_obj(o->input)) r = GDget_refer_db(o->input, name, &ref);
    if (r <= 0 || OMis_null_obj(ref)) r = GDget_refer_db(o->id, name, &ref);
    const bool has = r > 0 && !OMis_null_obj(ref);
    *found = ref;
    if (!has) return OMis_null_obj(held) ? kNothing : kGone;
    if (OMis_null_obj(held)) return kFirst;
    if (ref != held) return kReplaced;
    // Tested for difference, not for being greater. Only the kChanged path writes *stored_seq; for
    // kFirst and kReplaced the number is left to the attachment or to the caller, as
    // GDobject_update_props and GDobject_update_texture do.
    const int seq = OMget_obj_seq(ref, OMnull_obj, 3);
    if (seq == *stored_seq) return kNothing;
    *stored_seq = seq;
    return kChanged;
}

OMobj_id held_id(const GDprops* r) { return r ? r->obj : OMnull_obj; }
OMobj_id held_id(const GDmodes* r) { return r ? r->obj : OMnull_obj; }
OMobj_id held_id(const GDtexture* r) { return r ? r->obj : OMnull_obj; }
OMobj_id held_id(const GDxform* r) { return r ? r->obj : OMnull_obj; }

// The two marks live differently: change_flags is cleared at the start of both update methods and
// steers finish_update, while changed is cleared by GDobject_update but not by GDobject_data, so a
// data update keeps a mark set earlier.
void mark_changed(GDobject* o) {
    o->change_flags |= GD_OBJ_CHANGED;
    o->changed = 1;
}

// Detaches or drops the pick information's selection when the input goes.
void deselect(GDobject* o) {
    if (o->pick_info) GDpick_info_set_selected(o->pick_info, 0);
}

// Used when the input goes or is replaced, so that no 2D cells derived from the old field are left
// in the object. An object without a cell_set_2d is passed over.
void empty_cell_set_2d(GDobject* o) {
    const OMobj_id cs = sub(o->id, "cell_set_2d");
    if (!OMis_null_obj(cs)) FLDset_ncell_sets(cs, 0);
}

int input_seq(GDobject* o) {
    return OMget_obj_seq(OMfind_subobj(o->id, OMstr_to_name("input"), 1), OMnull_obj, 3);
}

// The common tail of both update methods.
void finish_update(GDobject* o, bool attributes) {
    // Children attached during this update take over the parent's dimension here. For children
    // that already have it the call returns at once, so it costs little to make it at every
    // update.
    for (int i = 0; i < o->nchildren; ++i) GDobject_set_camera_dim(o->children[i], o->camera_dim);
    const unsigned f = o->change_flags;
    // Fitting comes before the views are told to redraw at the end, so the request goes out after
    // the cameras have been adjusted to the new input or children.
    if (f & (GD_OBJ_INPUT | GD_OBJ_CHILDREN)) {
        GDobject_auto_norm_cameras(o, f);
        // An object directly under a camera re-reads its transform after the fitting and stores
        // the sequence number with it. Without the stored number, a transform moved by the fitting
        // would be classified as kChanged at the next update and ask for another redraw.
        if (o->ncameras > 0 && o->xform) {
            o->xform_seq = OMget_obj_seq(o->xform->obj, OMnull_obj, 3);
            GDxform_update(o->xform->obj, o->xform);
        }
    }
    // GDobject_data passes false here; none of the re-reads it calls raises the palette or list
    // flag itself.
    if (attributes && (f & GD_OBJ_PALETTE)) GDobject_update_palettes(o);
    if (attributes && (f & GD_OBJ_LIST)) GDobject_set_list_update(o);
    if (f & GD_OBJ_CHANGED) GDobject_set_views_update(o);
}

}  // namespace

// ---- record ----

int GDobject_register_funcs() {
    static const OMnamed_func kFuncs[] = {
        {OMgeneric(&GDobject_update), "GDobject_update"},
        {OMgeneric(&GDobject_data), "GDobject_data"},
        {OMgeneric(&GDobject_delete), "GDobject_delete"},
    };
    return OMadd_named_funcs(kFuncs, static_cast<int>(std::size(kFuncs)));
}

int GDobject_create(OMobj_id object) {
    if (OMis_null_obj(object)) return 0;
    // On a memory line of its own, so that the part every redraw reads spans the fewest lines.
    constexpr size_t kLine = 64;
    // Rounded up to a multiple of the alignment, as aligned_alloc asks: a record of 1000 bytes
    // would take (1000 + 63) / 64 = 16 lines, 1024 bytes.
    constexpr size_t kSize = (sizeof(GDobject) + kLine - 1) / kLine * kLine;
    auto* o = static_cast<GDobject*>(
        kt::alloc_retry("can't allocate GDobject", [] { return std::aligned_alloc(kLine, kSize); }));
    if (!o) return 0;
    // Gives null pointers, zero counts and zero sequence stamps in one go, which is why GDobject
    // has to stay a plain structure without constructors. The null object ids are assigned
    // separately below rather than assumed to be zero bytes.
    std::memset(o, 0, kSize);
    o->id = object;
    o->upd_func = OMfind_subobj(object, OMstr_to_name("upd_func"), 0);
    o->input = OMnull_obj;
    o->dmap = OMnull_obj;
    o->forced_cache_size = GDcache_forced_size();
    // Until this succeeds nothing else knows the record, so on failure it is freed here and the
    // creation reports 0.
    if (GDlocal_set(object, o) != 1) {
        std::free(o);
        return 0;
    }
    find_template_methods();
    return 1;
}

// The detach calls are given the object's id, not the record, so the record stays registered until
// they have run; it is unregistered and then freed last. An object that has no record is still
// cleared and counts as deleted.
int GDobject_delete(OMobj_id object, int, int) {
    if (OMis_null_obj(object)) return 0;
    if (auto* o = GDlocal<GDobject>(object)) {
        GDtrack_stop_rolling();
        GDobject_free_cache(o);
        GDobject_detach_views(object);
        GDobject_detach_cameras(object);
        GDobject_detach_children(object);
        GDobject_detach_parents(object);
        GDobject_detach_xform(object, 0);
        GDobject_detach_alt_xform(object, 0);
        GDobject_detach_txtr_xform(object, 0);
        GDobject_detach_altobj(object, 0);
        GDobject_detach_modes(object, 0);
        GDobject_detach_props(object, 0);
        GDobject_detach_texture(object, 0);
        gd_obj_detail::forget_alternate(o);
        // The snapshots hold references of their own, apart from the attached properties, modes
        // and transform released above, and are counted down separately.
        GDprops_ref_dec(o->props_snap);
        GDmodes_ref_dec(o->modes_snap);
        GDxform_ref_dec(o->xform_snap);
        GDstr_holder_free(&o->WWW_url_seq);
        GDstr_holder_free(&o->WWW_label_seq);
        GDstr_holder_free(&o->name_seq);
        // Unregistered before the memory goes, so that no lookup can return a freed record.
        GDlocal_clear<GDobject>(object);
        std::free(o);
        return 1;
    }
    GDlocal_clear<GDobject>(object);
    return 1;
}

// The order carries dependencies: attributes come first because the datamap step reads dith_tech,
// children come before it because it marks them, and the own transform is settled before the
// input's is compared with it. The input reference itself is not re-read here but in
// GDobject_data.
int GDobject_update(OMobj_id object, int, int) {
    GDobject* o = local_object_of(object);
    if (!o) return 0;
    o->changed = 0;
    // The steps below only add bits; finish_update reads the sum once, so several changes in one
    // update lead to one round of notifications.
    o->change_flags = 0;
    o->status_label_valid = 0;
    GDobject_update_altobj(o);
    GDobject_update_object(o);
    GDobject_update_children(o);
    GDobject_update_xform(o, 0);
    GDobject_update_alt_xform(o);
    GDobject_update_txtr_xform(o);
    GDobject_update_props(o, 0);
    GDobject_update_modes(o, 0);
    GDobject_update_texture(o, 0);
    GDobject_update_pick_info(o, 0);
    GDobject_update_dmap(o);
    GDobject_update_input_xform(o);
    finish_update(o, true);
    return 1;
}

// The counterpart of GDobject_update for new data: input first, then the own transform, then the
// field's transform, which needs both. Attributes, children, properties and datamap are left
// alone.
int GDobject_data(OMobj_id object, int, int) {
    GDobject* o = local_object_of(object);
    if (!o) return 0;
    o->change_flags = 0;
    GDobject_update_input(o);
    GDobject_update_xform(o, 0);
    GDobject_update_input_xform(o);
    finish_update(o, false);
    return 1;
}

// ---- re-reads ----

int GDobject_update_altobj(GDobject* o) {
    if (!o) return 0;
    int v = 0;
    if (GDget_newint_val(o->id, "use_altobj", &o->use_altobj_seq, &v)) o->use_altobj = v;
    OMobj_id ref = OMnull_obj;
    const bool has = GDget_refer_db(o->id, "altobj", &ref) > 0 && !OMis_null_obj(ref);
    // Switching use_altobj off and losing the reference end the same way. The object is marked
    // only if an alternate was actually held, so repeated updates without one cause no redraw.
    if (o->use_altobj == 0 || !has) {
        if (o->altobj) {
            GDobject_detach_altobj(o->id, 0);
            mark_changed(o);
        }
    } else if (!o->altobj) {
        // An alternate already held stays while use_altobj stays on.
        if (GDobject_attach_altobj(o->id, ref, 0)) mark_changed(o);
    }
    return 1;
}

// Each attribute has its own stamp, so one that has not moved costs a query and nothing more.
// Values stored early are in force for the later steps of the same update.
int GDobject_update_object(GDobject* o) {
    if (!o) return 0;
    constexpr unsigned C = GD_OBJ_CHANGED;
    // A dither change also asks for the palettes but drops no cache, unlike the interpolation type
    // below.
    const IntAttr dith{"dith_tech", &GDobject::dith_tech_seq, &GDobject::dith_tech, true, 0, 3,
                       "Dither technique out of range", C | GD_OBJ_PALETTE, true, kNoDrop};
    const IntAttr interp{"interp_type", &GDobject::interp_type_seq, &GDobject::interp_type, true,
                         0, 7, "Interpolation type out of range", C, true, kDropIfCached};
    const IntAttr before_missing[] = {
        {"tmap_method", &GDobject::tmap_method_seq, &GDobject::tmap_method, false, 0, 0, nullptr,
         C, true, kDropIfCached},
        {"tri_subdiv_type", &GDobject::tri_subdiv_type_seq, &GDobject::tri_subdiv_type, false, 0,
         0, nullptr, C, true, kDropIfCached},
        {"tri_subdiv_aval", &GDobject::tri_subdiv_aval_seq, &GDobject::tri_subdiv_aval, false, 0,
         0, nullptr, C, true, kDropIfCached},
        {"tri_subdiv_fval", &GDobject::tri_subdiv_fval_seq, &GDobject::tri_subdiv_fval, false, 0,
         0, nullptr, C, true, kDropIfCached},
    };
    read_int_attr(o, dith);
    read_int_attr(o, interp);
    for (const IntAttr& a : before_missing) read_int_attr(o, a);

    float mv = 0;
    if (GDget_newfloat_val(o->id, "missing_val", &o->missing_val_seq, &mv)) {
        o->missing_val = mv;
        o->change_flags |= C;
        drop_if_cached(o);
    }
    if (read_float_attr(o, "missing_rgb", &o->missing_rgb_seq, o->missing_rgb, 3)) {
        o->change_flags |= C;
        drop_if_cached(o);
    }

    int xm = 0;
    if (GDget_newint_val(o->id, "xform_mode", &o->xform_mode_seq, &xm)) {
        // An accepted mode asks for a redraw but leaves the caches and o->changed alone; a refused
        // one keeps the former mode.
        if (xm < 0 || xm > 3) {
            ERRerror(kUpdateObject, 0, ERR_ERROR, "Transform mode out of range");
        } else {
            o->xform_mode = xm;
            o->change_flags |= C;
        }
    }
    // The row for pickable carries no flags: its value is stored without asking for a redraw.
    const IntAttr middle[] = {
        {"visible", &GDobject::visible_seq, &GDobject::visible, false, 0, 0, nullptr, C, true,
         kNoDrop},
        {"pickable", &GDobject::pickable_seq, &GDobject::pickable, false, 0, 0, nullptr, 0, false,
         kNoDrop},
        {"type", &GDobject::type_seq, &GDobject::type, true, 0, 1, "Object type out of range", C,
         true, kNoDrop},
    };
    for (const IntAttr& a : middle) read_int_attr(o, a);

    int cached = 0;
    if (GDget_newint_val(o->id, "cached", &o->cached_seq, &cached)) {
        o->cached = cached;
        o->change_flags |= C;
        // Freed at once, because from now on drop_if_cached does nothing for this object and a
        // cache kept here would outlive later attribute changes. The rows read above still saw the
        // former value of cached.
        if (cached != 1) GDobject_free_cache(o);
    }
    read_cache_size(o);
    const IntAttr active{"active", &GDobject::active_seq, &GDobject::active, false, 0, 0, nullptr,
                         C, false, kNoDrop};
    read_int_attr(o, active);
    // A window counts as a changed input: GD_OBJ_INPUT makes finish_update fit the cameras again.
    // window_set records that the six floats came from the object and not from the zeroed record.
    if (read_float_attr(o, "window", &o->window_seq, o->window, 6)) {
        o->window_set = 1;
        o->change_flags |= C | GD_OBJ_INPUT;
    }
    const IntAttr after_window[] = {
        {"surf_conv", &GDobject::surf_conv_seq, &GDobject::surf_conv, true, 0, 2,
         "Surface conversion out of range", C, true, kDropIfCached},
        {"chunk", &GDobject::chunk_seq, &GDobject::chunk, false, 0, 0, nullptr, C, true,
         kDropIfCached},
        {"surf_chunk", &GDobject::surf_chunk_seq, &GDobject::surf_chunk, true, 100, 100000,
         "Surface chunk size out of range", C, true, kDropIfCached},
        {"line_chunk", &GDobject::line_chunk_seq, &GDobject::line_chunk, true, 100, 100000,
         "Line chunk size out of range", C, true, kDropIfCached},
        {"surf_subdiv", &GDobject::surf_subdiv_seq, &GDobject::surf_subdiv, false, 0, 0, nullptr,
         C, true, kDropIfCached},
        {"space", &GDobject::space_seq, &GDobject::space, false, 0, 0, nullptr, C, true,
         kDropIfCached},
    };
    for (const IntAttr& a : after_window) read_int_attr(o, a);

    // A new name concerns the object lists of the views, not the picture, so it raises no redraw
    // flag. The two texts after it are copied without raising any flag.
    if (read_text_attr(o, "name", &o->name_seq, o->name)) o->change_flags |= GD_OBJ_LIST;
    read_text_attr(o, "WWW_url", &o->WWW_url_seq, o->WWW_url);
    read_text_attr(o, "WWW_label", &o->WWW_label_seq, o->WWW_label);

    const IntAttr distrib[] = {
        {"distrib_render", &GDobject::distrib_render_seq, &GDobject::distrib_render, false, 0, 0,
         nullptr, C, true, kDropIfCached},
        {"distrib_display_mode", &GDobject::distrib_display_mode_seq,
         &GDobject::distrib_display_mode, false, 0, 0, nullptr, C, true, kDropIfCached},
        {"distrib_col_mode", &GDobject::distrib_col_mode_seq, &GDobject::distrib_col_mode, false,
         0, 0, nullptr, C, true, kDropIfCached},
    };
    for (const IntAttr& a : distrib) read_int_attr(o, a);
    return 1;
}

// The list is rebuilt whole rather than edited: any difference in sequence number or count
// detaches all children and attaches the present ones in list order.
int GDobject_update_children(GDobject* o) {
    if (!o) return 0;
    int n = 0;
    // A missing or negative count is taken as an empty list, which then detaches whatever children
    // there were.
    if (OMget_int_val(sub(o->id, "nobjs"), &n) != 1 || n < 0) n = 0;
    const OMobj_id objects = sub(o->id, "objects");
    const int seq = OMget_obj_seq(objects, OMnull_obj, 2);
    // Entries left out (of another kind, the object itself or one above it, a loop; each told
    // once) stay out until the list changes: they do not make the list look changed, or it would
    // be read, and the refusal told, at every update of the object.
    if (seq == o->objects_seq && n == o->nchildren + o->objects_skipped) return 1;
    o->change_flags |= GD_OBJ_CHANGED | GD_OBJ_PALETTE | GD_OBJ_LIST;
    o->objects_seq = seq;
    o->changed = 1;
    GDobject_detach_children(o->id);
    // The list in one piece: fetched element by element, a connected list would be evaluated
    // once per element.
    std::vector<OMobj_id> elems;
    if (OMget_array_vals(objects, &elems) != 1) elems.clear();
    // nobjs and the array can disagree, and the shorter one limits the loop. With nobjs 5 and an
    // array of 3, three entries are read and the other two end up in objects_skipped.
    const size_t count = std::min(elems.size(), static_cast<size_t>(n));
    for (size_t i = 0; i < count; ++i) {
        OMobj_id child = OMnull_obj;
        if (OMget_obj_val(elems[i], &child) != 1) continue;
        if (OMis_null_obj(child)) continue;
        // The object itself, or one above it, is refused by the attachment, which says so.
        GDobject_attach_object(o->id, child, 0);
    }
    o->objects_skipped = n > o->nchildren ? n - o->nchildren : 0;
    // Set after the new children are in place; finish_update then fits the cameras to the new set.
    o->change_flags |= GD_OBJ_CHILDREN;
    return 1;
}

// A replaced transform is detached before the new one is attached, while a changed one is read
// again into the record already held, so o->xform stays the same pointer.
int GDobject_update_xform(GDobject* o, int use_input_first) {
    if (!o) return 0;
    OMobj_id ref = OMnull_obj;
    switch (classify(o, "xform", use_input_first, held_id(o->xform), &o->xform_seq, &ref)) {
    case kNothing: return 1;
    case kGone: GDobject_detach_xform(o->id, 0); break;
    case kFirst: GDobject_attach_xform(o->id, ref, 0); break;
    case kReplaced:
        GDobject_detach_xform(o->id, 0);
        GDobject_attach_xform(o->id, ref, 0);
        break;
    case kChanged: GDxform_update(ref, o->xform); break;
    }
    mark_changed(o);
    return 1;
}

// Same cases as the object's own transform, but the input is never asked, and the change raises
// the redraw flag without setting o->changed. The texture transform below follows the same
// pattern.
int GDobject_update_alt_xform(GDobject* o) {
    if (!o) return 0;
    OMobj_id ref = OMnull_obj;
    switch (classify(o, "alt_xform", 0, held_id(o->alt_xform), &o->alt_xform_seq, &ref)) {
    case kNothing: return 1;
    case kGone: GDobject_detach_alt_xform(o->id, 0); break;
    case kFirst: GDobject_attach_alt_xform(o->id, ref, 0); break;
    case kReplaced:
        GDobject_detach_alt_xform(o->id, 0);
        GDobject_attach_alt_xform(o->id, ref, 0);
        break;
    case kChanged: GDxform_update(ref, o->alt_xform); break;
    }
    o->change_flags |= GD_OBJ_CHANGED;
    return 1;
}

int GDobject_update_txtr_xform(GDobject* o) {
    if (!o) return 0;
    OMobj_id ref = OMnull_obj;
    switch (classify(o, "txtr_xform", 0, held_id(o->txtr_xform), &o->txtr_xform_seq, &ref)) {
    case kNothing: return 1;
    case kGone: GDobject_detach_txtr_xform(o->id, 0); break;
    case kFirst: GDobject_attach_txtr_xform(o->id, ref, 0); break;
    case kReplaced:
        GDobject_detach_txtr_xform(o->id, 0);
        GDobject_attach_txtr_xform(o->id, ref, 0);
        break;
    case kChanged: GDxform_update(ref, o->txtr_xform); break;
    }
    o->change_flags |= GD_OBJ_CHANGED;
    return 1;
}

int GDobject_update_props(GDobject* o, int use_input_first) {
    if (!o) return 0;
    OMobj_id ref = OMnull_obj;
    const RefCase c = classify(o, "props", use_input_first, held_id(o->props), &o->props_seq, &ref);
    if (c == kNothing) return 1;
    if (c == kGone) GDobject_detach_props(o->id, 0);
    if (c == kReplaced) GDobject_detach_props(o->id, 0);
    if (c == kFirst || c == kReplaced) {
        GDobject_attach_props(o->id, ref, 0);
        // Taken after the attachment, so that the next classify finds equal numbers and reports
        // kNothing instead of a change.
        o->props_seq = OMget_obj_seq(ref, OMnull_obj, 3);
    }
    // Values written into the object itself (not through the record's setters) reach the
    // record only by reading them again.
    if (c == kChanged) GDprops_update(ref);
    // Properties reach the renderer through the render state; converted geometry depends
    // on them only the first time a properties record is met.
    if ((c == kReplaced || c == kChanged) && o->props && !o->props->seen) {
        GDobject_free_cache_tree(o);
        o->props->seen = 1;
    }
    mark_changed(o);
    return 1;
}

// In contrast to the properties, each of the four kinds of change frees the cache tree, including
// a plain edit of the modes already held.
int GDobject_update_modes(GDobject* o, int use_input_first) {
    if (!o) return 0;
    OMobj_id ref = OMnull_obj;
    const RefCase c = classify(o, "modes", use_input_first, held_id(o->modes), &o->modes_seq, &ref);
    if (c == kNothing) return 1;
    if (c == kGone || c == kReplaced) GDobject_detach_modes(o->id, 0);
    if (c == kFirst || c == kReplaced) GDobject_attach_modes(o->id, ref, 0);
    if (c == kChanged) GDmodes_update(ref);
    mark_changed(o);
    GDobject_free_cache_tree(o);
    return 1;
}

// Frees the cache of this object alone, where modes and datamap use the tree variant.
int GDobject_update_texture(GDobject* o, int use_input_first) {
    if (!o) return 0;
    OMobj_id ref = OMnull_obj;
    const RefCase c =
        classify(o, "texture", use_input_first, held_id(o->texture), &o->texture_seq, &ref);
    if (c == kNothing) return 1;
    if (c == kGone || c == kReplaced) GDobject_detach_texture(o->id, 0);
    if (c == kFirst || c == kReplaced) {
        GDobject_attach_texture(o->id, ref, 0);
        o->texture_seq = OMget_obj_seq(ref, OMnull_obj, 3);
    }
    if (c == kChanged) GDtexture_update(ref);
    mark_changed(o);
    GDobject_free_cache(o);
    return 1;
}

// Only presence is compared, not identity or sequence number, and no change flag is raised, so
// gaining or losing pick information does not redraw the object.
int GDobject_update_pick_info(GDobject* o, int use_input_first) {
    if (!o) return 0;
    OMobj_id ref = OMnull_obj;
    int r = 0;
    if (use_input_first && !OMis_null_obj(o->input)) r = GDget_refer_db(o->input, "pick_info", &ref);
    if (r <= 0 || OMis_null_obj(ref)) r = GDget_refer_db(o->id, "pick_info", &ref);
    const bool has = r > 0 && !OMis_null_obj(ref);
    // A pick information already held stays, whatever the reference names now.
    if (!has && o->pick_info) GDobject_detach_pick_info(o->id, 0);
    if (has && !o->pick_info) GDobject_attach_pick_info(o->id, ref, 0);
    return 1;
}

// Three outcomes: a lost, first or replaced datamap runs to the end and frees the cache tree; the
// same one with a new sequence number is handled in the last branch, where caches are only marked
// stale; an unmoved one returns early.
int GDobject_update_dmap(GDobject* o) {
    if (!o) return 0;
    OMobj_id ref = OMnull_obj;
    const bool has = GDget_refer_db(o->id, "dmap", &ref) > 0 && !OMis_null_obj(ref);
    if (!has && OMis_null_obj(o->dmap)) return 1;
    if (!has) {
        GDobject_detach_dmap(o->id, 0);
    } else if (ref != o->dmap) {
        if (!OMis_null_obj(o->dmap)) GDobject_detach_dmap(o->id, 0);
        GDobject_attach_dmap(o->id, ref, 0);
    } else {
        const int seq = OMget_obj_seq(ref, OMnull_obj, 3);
        if (seq == o->dmap_seq) return 1;
        o->dmap_seq = seq;
        o->cache_inval |= GD_CACHE_DMAP;
        o->changed = 1;
        const bool rebuilt = DmapRangesChanged(ref) != 0;
        if (o->dith_tech == 1) {
            // Colours of a dithered object live in the palette: rebuilt tables ask the palette
            // to update, and the object redraws only for a descendant that does not dither.
            unsigned marked = 0;
            // With one dithering and one non-dithering child under a dithering object, marked is 1
            // | 2 = 3, so both the palette and the redraw are asked for; with only dithering
            // children it is 1 and the palette alone is. A change without rebuilt tables always
            // redraws.
            if (rebuilt) {
                o->change_flags |= GD_OBJ_PALETTE;
                marked = GDobject_mark_dmap_children(o);
            }
            if (!rebuilt || (marked & 2)) o->change_flags |= GD_OBJ_CHANGED;
        } else {
            o->change_flags |= GD_OBJ_CHANGED;
            // The mirror case: the object itself does not dither and redraws anyway, and a
            // dithering descendant that inherits the datamap adds the palette request.
            if (rebuilt && (GDobject_mark_dmap_children(o) & 1)) o->change_flags |= GD_OBJ_PALETTE;
        }
        return 1;
    }
    mark_changed(o);
    if (o->dith_tech == 1) o->change_flags |= GD_OBJ_PALETTE;
    GDobject_free_cache_tree(o);
    return 1;
}

// Four cases, each ending in its own return: input gone, first input, same input with possibly new
// data, and another input. render and render_kind are set again in each one where something
// changed.
int GDobject_update_input(GDobject* o) {
    if (!o) return 0;
    OMobj_id in = OMnull_obj;
    const bool has = GDget_refer_db2(o->id, "input", &in) > 0 && !OMis_null_obj(in);
    if (!has) {
        if (OMis_null_obj(o->input)) return 1;
        o->input = OMnull_obj;
        o->input_seq_built = o->input_seq_seen = 0;
        mark_changed(o);
        GDobject_free_cache(o);
        empty_cell_set_2d(o);
        o->render = nullptr;
        o->render_kind = GD_RENDER_OTHER;
        deselect(o);
        return 1;
    }
    // Nothing has to be cleared up here: when an earlier input was lost, the branch above already
    // freed the cache, emptied the 2D cells and dropped the selection.
    if (OMis_null_obj(o->input)) {
        o->input = in;
        o->input_seq_built = o->input_seq_seen = input_seq(o);
        o->change_flags |= GD_OBJ_CHANGED;
        // Must be null before the call, since GDobject_get_render_func returns at once when a
        // method is held and would keep the old one. The kind is set after it because it is
        // derived from the method.
        o->render = nullptr;
        GDobject_get_render_func(o);
        GDobject_set_render_kind(o);
        o->extents_valid = 0;
        o->change_flags |= GD_OBJ_INPUT;
        return 1;
    }
    if (in == o->input) {
        o->input_seq_seen = input_seq(o);
        // input_seq_built is compared but not advanced on this path, so until it catches up with
        // input_seq_seen, each further call takes the changed path again.
        if (o->input_seq_seen == o->input_seq_built) return 1;
        // The same field with new data only marks the cache stale; a different field, further
        // down, frees it outright.
        o->cache_inval |= GD_CACHE_DATA;
        mark_changed(o);
        o->render = nullptr;
        GDobject_get_render_func(o);
        GDobject_set_render_kind(o);
        // New data is a changed input to the cameras that fit on one, and is measured anew:
        // extents kept from the old data would fit and centre what is no longer shown.
        o->extents_valid = 0;
        o->change_flags |= GD_OBJ_INPUT;
        return 1;
    }
    o->input = in;
    o->input_seq_built = o->input_seq_seen = input_seq(o);
    mark_changed(o);
    GDobject_free_cache(o);
    empty_cell_set_2d(o);
    o->render = nullptr;
    GDobject_get_render_func(o);
    GDobject_set_render_kind(o);
    o->change_flags |= GD_OBJ_INPUT;
    o->extents_valid = 0;
    deselect(o);
    return 1;
}

// Unlike the other re-reads, 1 means that the placement changed, and 0 covers both no change and a
// null record. It has to run after GDobject_update_xform, because the comparison needs the
// transform currently held.
int GDobject_update_input_xform(GDobject* o) {
    if (!o) return 0;
    float m[16];
    bool set = false;
    if (!OMis_null_obj(o->input)) {
        const OMobj_id own = o->xform ? o->xform->obj : OMnull_obj;
        const OMobj_id field_xform = OMfind_subobj(o->input, OMstr_to_name("xform"), 1);
        // A field whose transform the object already follows as its own is placed once.
        set = !OMis_null_obj(field_xform) && !(field_xform == own) &&
              FLDget_xform(o->input, m) == 1;
    }
    // m is filled only when set is true, so both tests look at set before the matrix is used.
    if (!set && !o->input_xform_set) return 0;
    // A comparison of the 64 bytes, not of the numbers: 0 and -0 count as different, which costs
    // one redraw and nothing else.
    if (set && o->input_xform_set && std::memcmp(m, o->input_xform, sizeof m) == 0) return 0;
    o->input_xform_set = set ? 1 : 0;
    if (set)
        std::memcpy(o->input_xform, m, sizeof m);
    else
        MATmat4_identity(o->input_xform);
    mark_changed(o);
    return 1;
}

// Returns 1 when a method is held afterwards. On failure o->render stays null, which
// GDobject_set_render_kind then turns into GD_RENDER_OTHER.
int GDobject_get_render_func(GDobject* o) {
    if (!o) return 0;
    if (o->render) return 1;
    if (OMis_null_obj(o->input)) return 0;
    const OMobj_id render = OMfind_subobj(o->input, OMstr_to_name("render"), 0);
    OMgeneric_func fn = nullptr;
    if (OMis_null_obj(render) || OMget_func_val(render, &fn) != 1 || !fn) return 0;
    o->render = reinterpret_cast<GDrender_method>(fn);
    return 1;
}

// The kind is found by comparing function addresses with those of the templates. A field with a
// method of its own, or a template not yet resolved, gives GD_RENDER_OTHER.
int GDobject_set_render_kind(GDobject* o) {
    if (!o) return 0;
    o->render_kind = GD_RENDER_OTHER;
    if (!o->render) return 1;
    if (g_unif_vol.found && o->render == g_unif_vol.fn)
        o->render_kind = GD_RENDER_UNIF_VOLUME;
    else if (g_unif_mesh.found && o->render == g_unif_mesh.fn)
        o->render_kind = GD_RENDER_UNIF_MESH;
    else if (g_volume.found && o->render == g_volume.fn)
        o->render_kind = GD_RENDER_VOLUME;
    return 1;
}

// ---- propagation ----

unsigned GDobject_mark_dmap_children(GDobject* o) {
    if (!o) return 0;
    unsigned bits = 0;
    std::vector<GDobject*> todo(o->children, o->children + o->nchildren);
    std::unordered_set<const GDobject*> seen;
    while (!todo.empty()) {
        GDobject* c = todo.back();
        todo.pop_back();
        // A child with a datamap of its own keeps its subtree to itself.
        if (!OMis_null_obj(c->dmap) || !seen.insert(c).second) continue;
        if (c->dith_tech == 1) {
            bits |= 1;
        } else {
            c->cache_inval |= GD_CACHE_DMAP;
            c->changed = 1;
            bits |= 2;
        }
        // The walk goes on below dithering children too, since a grandchild may not dither and
        // still inherit the datamap through them.
        todo.insert(todo.end(), c->children, c->children + c->nchildren);
    }
    return bits;
}

// Requests go up, not down: a change in a child has to redraw the views of each group that
// contains it. Views whose mode is not 1 and cameras whose mode is 0 are not asked.
int GDobject_set_views_update(GDobject* o) {
    if (!o) return 0;
    for (GDobject* a : self_and_ancestors(o)) {
        for (int i = 0; i < a->nviews; ++i)
            if (a->views[i]->mode == 1) OMset_int_val(sub(a->views[i]->id, "update"), 1);
        for (int i = 0; i < a->ncameras; ++i)
            if (a->cameras[i]->mode != 0) GDcamera_update_views(a->cameras[i]);
    }
    return 1;
}

// Takes the same way up as GDobject_set_views_update but ignores the modes, so the lists are
// refreshed even where a redraw is not requested.
int GDobject_set_list_update(GDobject* o) {
    if (!o) return 0;
    for (GDobject* a : self_and_ancestors(o)) {
        for (int i = 0; i < a->nviews; ++i) OMset_int_val(sub(a->views[i]->id, "list_update"), 1);
        for (int i = 0; i < a->ncameras; ++i) GDcamera_list_update_views(a->cameras[i]);
    }
    return 1;
}

int GDobject_update_palettes(GDobject* o) {
    if (!o) return 0;
    for (GDcamera* c : cameras_above(o)) GDcamera_update_virtpals(c);
    return 1;
}

int GDobject_auto_norm_cameras(GDobject* o, unsigned flags) {
    if (!o) return 0;
    const std::vector<GDcamera*> cameras = cameras_above(o);
    // New input with no camera above has nothing to fit yet, so the wish is kept in norm_pending.
    // A change of children alone is not remembered this way.
    if (cameras.empty() && (flags & GD_OBJ_INPUT)) o->norm_pending = 1;
    for (GDcamera* c : cameras) GDcamera_auto_norm(c, static_cast<int>(flags));
    return 1;
}

// Spreads the dimension downwards. Raising it always goes through; lowering it, as from 3 to 2, is
// refused to an object that still has a 3D camera or a 3D parent.
int GDobject_set_camera_dim(GDobject* o, int dim) {
    if (!o) return 0;
    std::vector<GDobject*> todo{o};
    while (!todo.empty()) {
        GDobject* x = todo.back();
        todo.pop_back();
        // Also ends the descent: the subtree is taken to have this dimension already.
        if (dim == x->camera_dim) continue;
        if (dim < x->camera_dim) {
            // Still under a 3D camera through another path: stays 3D.
            bool held_3d = false;
            for (int i = 0; i < x->ncameras && !held_3d; ++i) held_3d = x->cameras[i]->type == 0;
            for (int i = 0; i < x->nparents && !held_3d; ++i)
                held_3d = x->parents[i]->camera_dim == 3;
            // Example: dim 2 reaches x, whose parents are o, already set to 2, and q, still at 3.
            // x keeps 3 and its children are not visited through it.
            if (held_3d) continue;
        }
        // Set before the children are queued, because their check reads the parents' camera_dim;
        // with the old 3 still here they would refuse the lower dimension.
        x->camera_dim = dim;
        if (x->data_dim != 0) GDobject_free_cache(x);
        // The alternate is not among the children, so the walk would miss it; it gets the same
        // dimension, and its cache is dropped under the same condition.
        if (GDobject* a = x->altobj) {
            a->camera_dim = dim;
            if (a->data_dim != 0) GDobject_free_cache(a);
        }
        todo.insert(todo.end(), x->children, x->children + x->nchildren);
    }
    return 1;
}
