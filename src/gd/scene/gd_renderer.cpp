// The register of renderer records, their capabilities by number, the services a view's
// drawing takes, and the object definitions' table of operation names filled from the records.
#include "src/gd/scene/gd_renderer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

// The map is allocated on first use and not deleted, so a registration made during static
// initialisation finds it ready and nothing destroys it at exit. Its ascending key order is what
// makes the loops below meet the lowest renderer number first.
std::map<int, GDrenderer>& registered() {
    static auto* m = new std::map<int, GDrenderer>;
    return *m;
}

// The renderers a view may name that this program does not bring yet: what the scene core
// must know of them is what they draw. Both take any palette and keep their number when they
// refuse a view.
const GDrenderer& awaited_postscript() {
    // Built once and returned by reference for the life of the process. Only what differs from the
    // defaults is set; hardware defaults to true, so it has to be cleared here for a view to keep
    // its number.
    static const GDrenderer r = [] {
        GDrenderer p = GDrenderer_named(GD_RENDERER_PS, "PostScript");
        p.caps.hardware = false;
        p.caps.composites_volumes = true;
        p.caps.page_output = true;
        return p;
    }();
    return r;
}

const GDrenderer& awaited_vrml() {
    static const GDrenderer r = [] {
        GDrenderer v = GDrenderer_named(GD_RENDERER_VRML, "VRML");
        v.caps.rasterises = false;
        v.caps.images = false;
        v.caps.hardware = false;
        return v;
    }();
    return r;
}

// Static because callers receive a reference. An unknown number therefore counts as one that needs
// hardware, that being the default.
const GDrenderer_caps& unknown_caps() {
    static const GDrenderer_caps c{};
    return c;
}

// An empty slot counts as success, since a renderer need not fill them all; a function without a
// name is an error.
int register_name(const GDrenderer& r, int slot) {
    const GDrender_op_slot& s = GDrender_op_slots[slot];
    const OMgeneric_func fn = s.load(r.ops);
    const char* name = r.op_names[slot];
    if (!fn) return 1;
    if (!name || !*name) {
        ERRerror("GDrenderer_register", 2, ERR_ERROR,
                 "the %s renderer gives no name for its operation %s", r.name, s.name);
        return 0;
    }
    return OMadd_named_func_family(fn, name, s.family) == 1 ? 1 : 0;
}

// The string sub-element of the table entry, set only when nothing has set it yet.
void fill(OMobj_id entry, const char* slot, const char* name) {
    if (!name) return;
    const OMobj_id sub = OMfind_subobj(entry, OMstr_to_name(slot), 0);
    if (OMis_null_obj(sub)) return;
    char* value = nullptr;
    int set = 0;
    {
        // The squash lasts for this block only, so an error while writing the string below is not
        // silenced by it.
        ErrSquash quiet;  // an unset string is what this fills
        set = OMget_str_val(sub, &value, 0) == 1 && value && value[0];
    }
    // Freed whatever the outcome, as an empty string may have been handed back too; an empty one
    // counts as unset.
    if (value) std::free(value);
    if (!set) OMset_str_val(sub, name);
}

}  // namespace

GDrenderer GDrenderer_named(int number, const char* name) {
    GDrenderer r;
    r.number = number;
    // A null name becomes "" because messages print it with %s. Only the pointer is kept, so the
    // text must outlive the record.
    r.name = name ? name : "";
    return r;
}

// A number out of range is turned away before anything is touched. A name that fails does not stop
// the work: the remaining names are still registered, the record is stored and published, and the
// result is 0.
int GDrenderer_register(const GDrenderer& renderer) {
    if (renderer.number < 0 || renderer.number > GD_RENDERER_MAX) {
        ERRerror("GDrenderer_register", 2, ERR_ERROR,
                 "the %s renderer's number %d is not one a view can name (0 to %d)",
                 renderer.name, renderer.number, static_cast<int>(GD_RENDERER_MAX));
        return 0;
    }
    int ok = 1;
    for (int i = 0; i < GD_RENDER_OP_COUNT; ++i)
        if (register_name(renderer, i) != 1) ok = 0;
    if (renderer.view_get_buffers &&
        GDadd_render_op(renderer.view_get_buffers, renderer.view_get_buffers_name) != 1)
        ok = 0;
    // Must come before the publishing, which looks the record up by its number.
    registered()[renderer.number] = renderer;
    GDrenderer_publish(renderer.number);
    return ok;
}

// Neither stores the record nor publishes it. An unknown slot name makes the result 0, but the
// remaining slots are still registered.
int GDrenderer_register_slots(const GDrenderer& renderer, const char* const* slots, int count) {
    int ok = 1;
    for (int k = 0; k < count; ++k) {
        const GDrender_op_slot* s = GDrender_op_slot_named(slots[k]);
        // The distance from the table's start is the slot's index, which also indexes op_names:
        // the third entry gives 2.
        if (!s || register_name(renderer, static_cast<int>(s - GDrender_op_slots)) != 1) ok = 0;
    }
    return ok;
}

const GDrenderer* GDrenderer_find(int number) {
    const auto it = registered().find(number);
    if (it != registered().end()) return &it->second;
    if (number == GD_RENDERER_PS) return &awaited_postscript();
    if (number == GD_RENDERER_VRML) return &awaited_vrml();
    return nullptr;
}

const GDrenderer_caps& GDrenderer_caps_of(int number) {
    const GDrenderer* r = GDrenderer_find(number);
    return r ? r->caps : unknown_caps();
}

const GDrenderer_caps& GDview_renderer_caps(const GDrender_view* view) {
    return view ? GDrenderer_caps_of(view->renderer) : unknown_caps();
}

const GDrenderer* GDrenderer_first_hardware() {
    for (const auto& [number, r] : registered())
        if (r.caps.hardware && r.ops.view_available) return &r;
    return nullptr;
}

// Returns a copy, so filling its gaps leaves the records alone. If a view's renderer offers only
// text_extents and renderer 0 offers dc_lines, the result holds both. A null view gets everything
// from the loop.
GDrenderer_services GDrenderer_services_for(const GDrender_view* view) {
    GDrenderer_services out;
    if (const GDrenderer* own = view ? GDrenderer_find(view->renderer) : nullptr)
        out = own->services;
    // What the view's own renderer lacks comes from the first renderer that offers it.
    for (const auto& [number, r] : registered()) {
        const GDrenderer_services& s = r.services;
        // Only the drawing and text services are borrowed. camera_setup and context_problem stay
        // as the view's own renderer has them, because they concern that renderer's private state
        // and its ability to run.
        if (!out.dc_lines) out.dc_lines = s.dc_lines;
        if (!out.dc_polyline) out.dc_polyline = s.dc_polyline;
        if (!out.dc_polygon) out.dc_polygon = s.dc_polygon;
        if (!out.text_extents) out.text_extents = s.text_extents;
    }
    return out;
}

// Does nothing for a number without a registered record. It can be repeated freely, since entries
// already set are kept.
void GDrenderer_publish(int number) {
    const auto it = registered().find(number);
    if (it == registered().end()) return;
    const GDrenderer& r = it->second;
    char path[48];
    std::snprintf(path, sizeof path, "GDM.renderer_ops[%d]", number);
    OMobj_id entry = OMnull_obj;
    {
        ErrSquash quiet;  // no object definitions yet: binding publishes later
        entry = OMfind_str_subobj(OMtempl_obj, path, 0);
    }
    if (OMis_null_obj(entry)) return;
    // The function is tested, not the name, so an empty slot leaves its table entry untouched.
    for (int i = 0; i < GD_RENDER_OP_COUNT; ++i)
        if (GDrender_op_slots[i].load(r.ops)) fill(entry, GDrender_op_slots[i].name, r.op_names[i]);
    if (r.view_get_buffers) fill(entry, "view_get_buffers", r.view_get_buffers_name);
}

void GDrenderer_publish_all() {
    for (const auto& [number, r] : registered()) GDrenderer_publish(number);
}

// Removes the record only: names in the function registry and strings already written to the table
// remain. Pointers and references into the record are invalid afterwards.
void GDrenderer_test_forget(int number) {
    registered().erase(number);
}

// Each line stores the function and its spelled-out name in the record; nothing is registered yet.
// Call it before setting a renderer's own functions, as it overwrites whatever these slots hold.
void GDrenderer_take_state_setters(GDrenderer& r) {
    GD_RENDER_OP(r, state_concat_obj_matrix, GDstate_concat_obj_matrix);
    GD_RENDER_OP(r, state_set_blend_mode, GDstate_set_blend_mode);
    GD_RENDER_OP(r, state_set_cmap, GDstate_set_cmap);
    GD_RENDER_OP(r, state_set_depth_sort, GDstate_set_depth_sort);
    GD_RENDER_OP(r, state_set_dir_pt_size, GDstate_set_dir_pt_size);
    GD_RENDER_OP(r, state_set_drawable, GDstate_set_drawable);
    GD_RENDER_OP(r, state_set_fat_ray, GDstate_set_fat_ray);
    GD_RENDER_OP(r, state_set_highlight_colors, GDstate_set_highlight_colors);
    GD_RENDER_OP(r, state_set_jitter, GDstate_set_jitter);
    GD_RENDER_OP(r, state_set_mode_normals, GDstate_set_mode_normals);
    GD_RENDER_OP(r, state_set_mode_outline, GDstate_set_mode_outline);
    GD_RENDER_OP(r, state_set_obj_matrix, GDstate_set_obj_matrix);
    GD_RENDER_OP(r, state_set_ray_algo, GDstate_set_ray_algo);
    GD_RENDER_OP(r, state_set_ray_norm, GDstate_set_ray_norm);
    GD_RENDER_OP(r, state_set_sfp_absorb, GDstate_set_sfp_absorb);
    GD_RENDER_OP(r, state_set_sfp_emit, GDstate_set_sfp_emit);
    GD_RENDER_OP(r, state_set_stereo_attrs, GDstate_set_stereo_attrs);
    GD_RENDER_OP(r, state_set_viewport, GDstate_set_viewport);
    GD_RENDER_OP(r, state_set_vox_interp, GDstate_set_vox_interp);
}
