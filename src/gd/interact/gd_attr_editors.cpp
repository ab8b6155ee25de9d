// The attribute editors of views, graphics objects, render modes, cameras, lights, light
// information and textures: modules whose values mirror those of one target. A change among the
// values their notify template lists is passed to the target through its setters, value by
// value as it changed; anything else (the instance event, a reset, the editor's shell shown)
// reads the target's values back into the editor, so that they show its state. Range checks are
// the setters'; an editor passes values through as they are.
#include <cstdlib>
#include <iterator>

#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/params.h"
#include "src/gd/interact/gd_editor.h"
#include "src/gd/interact/gd_interact.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"

namespace gd_editor {

// Keeps an editor module and the object it edits in step, in both directions. Each update function
// at the end describes its editor by a target name, a notify template, a table of attributes and
// optional hooks, and passes that to run. If a listed value changed, run applies the table to the
// target between the before and after hooks and returns; otherwise it handles a reset and, with
// the shell shown, reads the target back into the editor. The tables thus serve both directions,
// and values that need a set order or their neighbours go through hooks instead.
OMobj_id notify_template(const char* name) {
    return OMfind_str_subobj(OMtempl_obj, name, 0);
}

// The sequence number a method receives is the first it has not seen: a change made in it is
// new.
bool listed_changed(OMobj_id editor, OMobj_id templ, int seq) {
    // A stamp equal to seq counts as new: with seq 7, a newest stamp of 7 is a change and 6 is
    // not.
    return OMget_obj_seq(editor, templ, 3) >= seq;
}

// Stores into value whether or not there was a change, so callers must go by the result. A null
// value is for callers that need only the fact of the change.
bool changed_int(OMobj_id editor, const char* name, int seq, int* value) {
    int v = 0;
    const bool c = GDget_updint_val(editor, name, seq, &v) == 1;
    if (value) *value = v;
    return c;
}

// The counterpart for reals, with the same rule: the stored number counts only when the result is
// true.
bool changed_real(OMobj_id editor, const char* name, int seq, float* value) {
    float v = 0;
    const bool c = GDget_updfloat_val(editor, name, seq, &v) == 1;
    if (value) *value = v;
    return c;
}

// Read-backs store a value only when it differs, so that showing the target's state starts no
// change of its own.
void show_int(OMobj_id editor, const char* name, int value) {
    const kt::om::Params p(editor);
    const std::optional<int> now = p.get<int>(name);
    // A value that is missing or cannot be read as an integer is written too.
    if (!now || *now != value) p.set(name, value);
}

// Compared as float because the editor's value is read as double. A stored 0.1 narrows to the
// float 0.1 and is left alone; compared as doubles, the widened float 0.10000000149 would differ
// and be written at every read-back.
void show_real(OMobj_id editor, const char* name, float value) {
    const kt::om::Params p(editor);
    const std::optional<double> now = p.get<double>(name);
    if (!now || static_cast<float>(*now) != value) p.set(name, static_cast<double>(value));
}

// Table order is the order in which the setters run. Their results are ignored, so a refused value
// does not stop those after it. A row needs its setter here, as it is called without a null check;
// tables with null setters are for read_back only.
void apply_writes(OMobj_id editor, OMobj_id target, int seq, const Attr* attrs, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Attr& a = attrs[i];
        switch (a.kind) {
            case Attr::Int: {
                int v = 0;
                if (changed_int(editor, a.names[0], seq, &v)) a.set_int(target, v);
                break;
            }
            case Attr::Real: {
                float v = 0;
                if (changed_real(editor, a.names[0], seq, &v)) a.set_real(target, v);
                break;
            }
            case Attr::Pair:
            case Attr::Triple: {
                float v[3] = {0, 0, 0};
                bool any = false;
                // The loop does not stop at the first change, because every call also fills its
                // own v[k].
                for (int k = 0; k < a.count(); ++k)
                    if (changed_real(editor, a.names[k], seq, &v[k])) any = true;
                // One call for the whole group, however many of its members changed.
                if (any) a.set_vec(target, v);
                break;
            }
            case Attr::Command: {
                // The change alone triggers a command; the number it was set to is dropped and 0
                // passed.
                if (changed_int(editor, a.names[0], seq, nullptr)) a.set_int(target, 0);
                break;
            }
        }
    }
}

// A row without a getter, or whose getter does not return 1, leaves the editor's value as it is.
// The writes go through show_int and show_real, which skip equal values.
void read_back(OMobj_id editor, OMobj_id target, const Attr* attrs, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Attr& a = attrs[i];
        switch (a.kind) {
            case Attr::Int: {
                int v = 0;
                if (a.get_int && a.get_int(target, &v) == 1) show_int(editor, a.names[0], v);
                break;
            }
            case Attr::Real: {
                float v = 0;
                if (a.get_real && a.get_real(target, &v) == 1) show_real(editor, a.names[0], v);
                break;
            }
            case Attr::Pair:
            case Attr::Triple: {
                float v[3] = {0, 0, 0};
                // The members of a group are shown together or not at all, as one getter supplies
                // them.
                if (a.get_vec && a.get_vec(target, v) == 1)
                    for (int k = 0; k < a.count(); ++k) show_real(editor, a.names[k], v[k]);
                break;
            }
            // A command has no state in the target to show.
            case Attr::Command:
                break;
        }
    }
}

// Returns 0 when the target or the notify template cannot be found, else 1, whichever path was
// taken. The results of setters and hooks do not reach the caller.
int run(OMobj_id editor, int mask, int seq, const Editor& e) {
    OMobj_id target = OMnull_obj;
    if (GDget_refer_db(editor, e.target, &target) != 1 || OMis_null_obj(target)) return 0;
    const OMobj_id templ = notify_template(e.templ);
    if (OMis_null_obj(templ)) return 0;
    // The instance event skips the writes even if listed values look changed, so a new editor
    // takes over the target's state instead of overwriting it.
    if (!(mask & OM_EVENT_INST) && listed_changed(editor, templ, seq)) {
        // Stays on over both hooks and the table, and is turned off before the return; a return
        // added in between would leave it on.
        OMset_state_to_usr(1);
        if (e.before_writes) e.before_writes(editor, target, seq);
        apply_writes(editor, target, seq, e.attrs, e.nattrs);
        if (e.after_writes) e.after_writes(editor, target, seq);
        OMset_state_to_usr(0);
        // The target is not read back in a pass that wrote to it, nor is the reset hook run.
        return 1;
    }
    // The reset comes before the read-back so that a shown editor ends up with the values the
    // target has after it.
    if (e.reset && changed_int(editor, "reset", seq, nullptr)) e.reset(editor, target);
    // A missing shell_vis counts as hidden. A hidden editor is not refreshed, not even on the
    // instance event; showing the shell later brings it up to date.
    if (kt::om::Params(editor).get("shell_vis", 0) != 0) {
        read_back(editor, target, e.attrs, e.nattrs);
        if (e.after_read_back) e.after_read_back(editor, target);
    }
    return 1;
}

// Stores every entry without comparing, unlike the read-back functions. The flag picks the stored
// type: {"angle", 45, true} becomes a real, {"state", 0, false} an integer.
void write_defaults(OMobj_id editor, const Default* d, size_t n) {
    const kt::om::Params p(editor);
    for (size_t i = 0; i < n; ++i) {
        if (d[i].real)
            p.set(d[i].name, d[i].value);
        else
            p.set(d[i].name, static_cast<int>(d[i].value));
    }
}

}  // namespace gd_editor

using gd_editor::Attr;
using gd_editor::Default;
using gd_editor::Editor;

namespace {

// ---- view ----

int view_refresh(OMobj_id view, int) {
    // Gives the refresh the shape of an integer setter, as a command row expects; the number is
    // unused.
    return GDview_refresh(view);
}

// The order matters when several values change in one pass: the renderer is set first, and refresh
// runs after the rows above it but before blend_mode and the ts_ values below it.
const Attr kViewAttrs[] = {
    Attr::integer("renderer", GDview_set_renderer, GDview_get_renderer),
    Attr::integer("accel", GDview_set_accel, GDview_get_accel),
    Attr::integer("timer", GDview_set_timer, GDview_get_timer),
    Attr::integer("buffer", GDview_set_buffer_mode, GDview_get_buffer_mode),
    Attr::integer("output_enabled", GDview_set_output_enabled, GDview_get_output_enabled),
    Attr::integer("aspect", GDview_set_aspect, GDview_get_aspect),
    Attr::integer("pcache", GDview_set_pcache, GDview_get_pcache),
    Attr::integer("mode", GDview_set_render_mode, GDview_get_render_mode),
    Attr::triple("red", "green", "blue", GDview_set_back_col, GDview_get_back_col),
    Attr::integer("stereo", GDview_set_stereo, GDview_get_stereo),
    Attr::integer("stereo_enable", GDview_set_stereo_enable, GDview_get_stereo_enable),
    Attr::integer("video", GDview_set_video, GDview_get_video),
    Attr::integer("video_off", GDview_set_video_off, GDview_get_video_off),
    Attr::real("stereo_balance", GDview_set_stereo_balance, GDview_get_stereo_balance),
    Attr::real("stereo_offset", GDview_set_stereo_offset, GDview_get_stereo_offset),
    Attr::command("refresh", view_refresh),
    Attr::integer("blend_mode", GDview_set_blend_mode, GDview_get_blend_mode),
    Attr::integer("ts_enable", GDview_set_ts_enable, GDview_get_ts_enable),
    Attr::integer("ts_uniform", GDview_set_ts_uniform, GDview_get_ts_uniform),
    Attr::real("ts_scale", GDview_set_ts_scale, GDview_get_ts_scale),
    Attr::real("ts_yscale", GDview_set_ts_yscale, GDview_get_ts_yscale),
    Attr::real("ts_xorig", GDview_set_ts_xorig, GDview_get_ts_xorig),
    Attr::real("ts_yorig", GDview_set_ts_yorig, GDview_get_ts_yorig),
};

// ---- graphics object ----

// Whether "XP_CACHE_SIZE" governs the cache size: looked at once, at the first object editor.
bool cache_size_forced() {
    // Only the variable's presence counts, not its value. The static keeps the first answer for
    // the life of the process, so setting the variable later has no effect.
    static const bool forced = std::getenv("XP_CACHE_SIZE") != nullptr;
    return forced;
}

// Reports success without touching the object when the variable governs the size. The table still
// reads the size with the object's own getter, so the editor shows the object's value in either
// case.
int object_set_cache_size(OMobj_id object, int value) {
    return cache_size_forced() ? 1 : GDobject_set_cache_size(object, value);
}
// Wraps a getter whose result is not used into one that returns 1, without which read_back would
// not show the colour.
int object_get_missing_rgb(OMobj_id object, float* rgb) {
    GDobject_get_missing_rgb(object, rgb);
    return 1;
}

// The names reset, normalize and center are missing from the table because object_commands handles
// them once all rows have been applied.
const Attr kObjectAttrs[] = {
    Attr::integer("visible", GDobject_set_visible, GDobject_get_visible),
    Attr::integer("pickable", GDobject_set_pickable, GDobject_get_pickable),
    Attr::integer("cached", GDobject_set_cached, GDobject_get_cached),
    Attr::integer("cache_size", object_set_cache_size, GDobject_get_cache_size),
    Attr::integer("type", GDobject_set_type, GDobject_get_type),
    Attr::integer("dith_tech", GDobject_set_dith_tech, GDobject_get_dith_tech),
    Attr::integer("interp_type", GDobject_set_interp_type, GDobject_get_interp_type),
    Attr::integer("use_altobj", GDobject_set_use_altobj, GDobject_get_use_altobj),
    Attr::integer("space", GDobject_set_space, GDobject_get_space),
    Attr::integer("tmap_method", GDobject_set_tmap_method, GDobject_get_tmap_method),
    Attr::integer("tri_subdiv_type", GDobject_set_tri_subdiv_type, GDobject_get_tri_subdiv_type),
    Attr::integer("tri_subdiv_aval", GDobject_set_tri_subdiv_aval, GDobject_get_tri_subdiv_aval),
    Attr::integer("tri_subdiv_fval", GDobject_set_tri_subdiv_fval, GDobject_get_tri_subdiv_fval),
    Attr::real("missing_val", GDobject_set_missing_val, GDobject_get_missing_val),
    Attr::triple("missing_red", "missing_green", "missing_blue", GDobject_set_missing_rgb,
                 object_get_missing_rgb),
    Attr::integer("xform_mode", GDobject_set_xform_mode, GDobject_get_xform_mode),
    Attr::integer("surf_conv", GDobject_set_surf_conv, GDobject_get_surf_conv),
    Attr::integer("chunk", GDobject_set_chunk, GDobject_get_chunk),
    Attr::integer("surf_chunk", GDobject_set_surf_chunk_size, GDobject_get_surf_chunk_size),
    Attr::integer("line_chunk", GDobject_set_line_chunk_size, GDobject_get_line_chunk_size),
    Attr::integer("surf_subdiv", GDobject_set_surf_subdiv, GDobject_get_surf_subdiv),
    Attr::integer("distrib_render", GDobject_set_distrib_render, GDobject_get_distrib_render),
    Attr::integer("distrib_display_mode", GDobject_set_distrib_display_mode,
                  GDobject_get_distrib_display_mode),
    Attr::integer("distrib_col_mode", GDobject_set_distrib_col_mode,
                  GDobject_get_distrib_col_mode),
};

// The three commands on the object's transform, in the write path, whatever value they were
// set to.
void object_commands(OMobj_id editor, OMobj_id object, int seq) {
    // Hooks are given only the target, so the camera is looked up again here.
    OMobj_id camera = OMnull_obj;
    GDget_refer_db(editor, "camera", &camera);
    GDobject* o = GDlocal<GDobject>(object, GDobject_create);
    GDcamera* c = OMis_null_obj(camera) ? nullptr : GDlocal<GDcamera>(camera, GDcamera_create);
    // With several commands in one pass the transform is reset first, then normalised, then
    // centred. The reset needs only the object, the other two the camera as well.
    if (gd_editor::changed_int(editor, "reset", seq, nullptr) && o) GDobject_reset_xform(o);
    if (gd_editor::changed_int(editor, "normalize", seq, nullptr) && o && c)
        GDobject_ext_norm(c, o, 1);
    if (gd_editor::changed_int(editor, "center", seq, nullptr) && o && c)
        GDcamera_center_object(c, o);
}

void object_after_read_back(OMobj_id editor, OMobj_id) {
    // Shows 0 when the environment fixes the cache size and 1 when the editor's own value is used,
    // matching the test in object_set_cache_size.
    gd_editor::show_int(editor, "cache_size_active", cache_size_forced() ? 0 : 1);
}

// ---- render modes ----

template <int K>
int modes_get_k(OMobj_id modes, int* value) {
    // One call fetches all five modes and K, from 0 to 4, picks one, so each mode gets a getter of
    // the shape the table needs.
    int m[5] = {0, 0, 0, 0, 0};
    if (GDmodes_get_mode(modes, m) != 1) return 0;
    *value = m[K];
    return 1;
}

// The template numbers must follow the order in which GDmodes_get_mode fills its array; reordering
// rows is harmless as long as each keeps its number.
const Attr kModesAttrs[] = {
    Attr::integer("points", GDmodes_set_points, modes_get_k<0>),
    Attr::integer("lines", GDmodes_set_lines, modes_get_k<1>),
    Attr::integer("surf", GDmodes_set_surf, modes_get_k<2>),
    Attr::integer("volume", GDmodes_set_volume, modes_get_k<3>),
    Attr::integer("bounds", GDmodes_set_bounds, modes_get_k<4>),
    Attr::integer("normals", GDmodes_set_normals, GDmodes_get_normals),
    Attr::integer("colors", GDmodes_set_colors, GDmodes_get_colors),
    Attr::integer("outline", GDmodes_set_outline, GDmodes_get_outline),
};

// Holds the same names as the table above, so a reset covers each of its rows.
const Default kModesDefaults[] = {{"points", 0, false}, {"lines", 0, false},
                                  {"surf", 0, false},   {"volume", 0, false},
                                  {"bounds", 0, false}, {"normals", 0, false},
                                  {"colors", 0, false}, {"outline", 0, false}};

// Resets both sides: the editor's values first, then the target. If the shell is shown, run reads
// the target back afterwards, so the target's values win where the two differ.
void modes_reset(OMobj_id editor, OMobj_id modes) {
    gd_editor::write_defaults(editor, kModesDefaults, std::size(kModesDefaults));
    GDmodes_reset(modes);
}

// ---- texture ----

const Attr kTextureAttrs[] = {
    Attr::integer("tile", GDtexture_set_tile, GDtexture_get_tile),
    Attr::integer("alpha", GDtexture_set_alpha, GDtexture_get_alpha),
    Attr::integer("filter", GDtexture_set_filter, GDtexture_get_filter),
    Attr::integer("type", GDtexture_set_type, GDtexture_get_type),
    Attr::integer("stage", GDtexture_set_stage, GDtexture_get_stage),
};

// ---- light information ----

// "sel_light" := the light at index i of the light information's "lights"; an index outside
// the list leaves it as it was.
void linfo_select(OMobj_id editor, OMobj_id light_info, int index) {
    const OMobj_id lights = kt::om::Params(light_info).find("lights");
    OMobj_id elem = OMnull_obj, light = OMnull_obj;
    // A negative index is refused here; one past the end is caught by the array lookup failing.
    if (OMis_null_obj(lights) || index < 0 || OMget_array_val(lights, index, &elem, 0) != 1)
        return;
    // An element may refer to the light rather than be it. The reference is followed when it leads
    // somewhere, else the element itself is used.
    if (OMget_obj_val(elem, &light) != 1 || OMis_null_obj(light)) light = elem;
    const OMobj_id sel = kt::om::Params(editor).find("sel_light");
    if (!OMis_null_obj(sel) && !OMis_null_obj(light)) OMset_obj_ref(sel, light, 0);
}

// cur_light is not a row because it is a choice made in the editor, not a value of the target; the
// two hooks below turn it into sel_light.
const Attr kLinfoAttrs[] = {
    Attr::integer("show", GDlight_info_set_show, GDlight_info_get_show),
    Attr::integer("amb_onoff", GDlight_info_set_amb_state, GDlight_info_get_amb_state),
    Attr::triple("amb_red", "amb_green", "amb_blue", GDlight_info_set_amb_color,
                 GDlight_info_get_amb_color),
};

// Selects again only when cur_light itself changed; a change of the ambient colour leaves
// sel_light alone.
void linfo_after_writes(OMobj_id editor, OMobj_id light_info, int seq) {
    int index = 0;
    if (gd_editor::changed_int(editor, "cur_light", seq, &index))
        linfo_select(editor, light_info, index);
}

// Selects at each read-back without asking for a change, so sel_light follows the list when its
// contents are replaced under the same index.
void linfo_after_read_back(OMobj_id editor, OMobj_id light_info) {
    const std::optional<int> index = kt::om::Params(editor).get<int>("cur_light");
    if (index) linfo_select(editor, light_info, *index);
}

// Ambient light on and white, with light 0 chosen; the selection itself is made by the read-back
// hook that follows when the shell is shown.
const Default kLinfoDefaults[] = {{"show", 0, false},   {"amb_onoff", 1, false},
                                  {"amb_red", 1, true}, {"amb_green", 1, true},
                                  {"amb_blue", 1, true}, {"cur_light", 0, false}};

// Goes beyond the light information itself: each light in its list is reset as well.
void linfo_reset(OMobj_id editor, OMobj_id light_info) {
    gd_editor::write_defaults(editor, kLinfoDefaults, std::size(kLinfoDefaults));
    GDlight_info_reset(light_info);
    const kt::om::Params info(light_info);
    const OMobj_id lights = info.find("lights");
    // A missing count reads as 0, and then no light is touched.
    const int n = info.get("nlights", 0);
    for (int i = 0; i < n && !OMis_null_obj(lights); ++i) {
        OMobj_id elem = OMnull_obj, light = OMnull_obj;
        // An element that cannot be fetched is passed over and the rest are still reset.
        if (OMget_array_val(lights, i, &elem, 0) != 1) continue;
        if (OMget_obj_val(elem, &light) != 1 || OMis_null_obj(light)) light = elem;
        GDlight_reset(light);
        // Comes after the light's own reset so that the reset cannot undo it; the first light ends
        // up switched on.
        if (i == 0) GDlight_set_state(light, 1);
    }
}

// ---- light ----

int light_no_colour(OMobj_id, const float*) {
    // Accepts the colour without applying it. The row still needs a setter, because apply_writes
    // calls it whenever a component changes.
    return 1;
}

// The colour row works for the read-back alone; the att pair is set as one group, straight from
// the table.
const Attr kLightAttrs[] = {
    Attr::integer("state", GDlight_set_state, GDlight_get_state),
    Attr::integer("type", GDlight_set_type, GDlight_get_type),
    // The colour is applied below: its unchanged components come from the light.
    Attr::triple("red", "green", "blue", light_no_colour, GDlight_get_color),
    Attr::pair("att1", "att2", GDlight_set_att, GDlight_get_att),
    Attr::real("concen", GDlight_set_concen, GDlight_get_concen),
    Attr::real("angle", GDlight_set_angle, GDlight_get_angle),
};

// Starts from the light's present colour and replaces only the components that changed. With the
// light at (1, 0.5, 0) and green set to 0.2 in the editor, the light gets (1, 0.2, 0).
void light_colour(OMobj_id editor, OMobj_id light, int seq) {
    // White stands in for the colour if the getter leaves the array untouched.
    float rgb[3] = {1, 1, 1};
    GDlight_get_color(light, rgb);
    bool any = false;
    const char* names[3] = {"red", "green", "blue"};
    for (int k = 0; k < 3; ++k) {
        float v = 0;
        if (gd_editor::changed_real(editor, names[k], seq, &v)) {
            rgb[k] = v;
            any = true;
        }
    }
    if (any) GDlight_set_color(light, rgb);
}

const Default kLightDefaults[] = {
    {"state", 0, false}, {"type", 0, false}, {"red", 1, true},    {"green", 1, true},
    {"blue", 1, true},   {"att1", 1, true},  {"att2", 1, true},   {"concen", 1, true},
    {"angle", 45, true},
};

// Follows the same two steps as modes_reset: defaults into the editor, then the light's own reset.
void light_reset(OMobj_id editor, OMobj_id light) {
    gd_editor::write_defaults(editor, kLightDefaults, std::size(kLightDefaults));
    GDlight_reset(light);
}

// ---- camera ----

int camera_no_scale(OMobj_id, float) {
    // Does nothing because camera_groups has already set the scale by the time the table is
    // applied; a real setter here would set it a second time, after the projection.
    return 1;
}

// The scale is applied among the groups, in its place (below); the table reads it back.
const Attr kCameraAttrs[] = {
    Attr::real("scale", camera_no_scale, GDcamera_get_scale),
    Attr::integer("type", GDcamera_set_type, GDcamera_get_type),
    Attr::integer("depth_sort", GDcamera_set_depth_sort, GDcamera_get_depth_sort),
    Attr::integer("auto_norm", GDcamera_set_auto_norm, GDcamera_get_auto_norm),
    Attr::real("norm_scale", GDcamera_set_norm_scale, GDcamera_get_norm_scale),
    Attr::integer("norm_invisible", GDcamera_set_norm_invisible, GDcamera_get_norm_invisible),
    Attr::integer("image_pass", GDcamera_set_image_pass, GDcamera_get_image_pass),
    Attr::integer("pickable", GDcamera_set_pickable, GDcamera_get_pickable),
    Attr::integer("extents", GDcamera_set_extents, GDcamera_get_extents),
    Attr::integer("mapping", GDcamera_set_mapping, GDcamera_get_mapping),
    Attr::real("jitter_scale", GDcamera_set_jitter_scale, GDcamera_get_jitter_scale),
};

// The eye, up and look-at vectors, then the projection and depth-cue groups, each applying the
// changed members of its group; the scale comes between the vectors and the projection.
void camera_groups(OMobj_id editor, OMobj_id camera, int seq) {
    // Runs as the hook before the table, so type, mapping, extents and the other rows are applied
    // after these groups.
    GDcamera_edit_get_from(editor, camera, seq);
    GDcamera_edit_get_up(editor, camera, seq);
    GDcamera_edit_get_at(editor, camera, seq);
    float scale = 1;
    // The result is tested rather than the number, since changed_real overwrites the initial 1
    // even without a change.
    if (gd_editor::changed_real(editor, "scale", seq, &scale)) GDcamera_set_scale(camera, scale);
    GDcamera_edit_get_project(editor, camera, seq);
    GDcamera_edit_get_depth_cue(editor, camera, seq);
}

// The setters are null, so this table may go to read_back but not to apply_writes; the vectors are
// written by the groups above.
const Attr kCameraVectors[] = {
    Attr::triple("from_x", "from_y", "from_z", nullptr, GDcamera_get_from),
    Attr::triple("up_x", "up_y", "up_z", nullptr, GDcamera_get_up),
    Attr::triple("at_x", "at_y", "at_z", nullptr, GDcamera_get_at),
};

// Completes the read-back after the main table. The edit_set calls carry camera values into the
// editor, the opposite direction to the edit_get calls in camera_groups.
void camera_read_back(OMobj_id editor, OMobj_id camera) {
    gd_editor::read_back(editor, camera, kCameraVectors, std::size(kCameraVectors));
    GDcamera_edit_set_project(editor, camera);
    GDcamera_edit_set_depth_cue(editor, camera);
}

// Puts the eye at z = 12 looking at the origin with y up. The list also covers names that have no
// row in kCameraAttrs, such as fov, hither and depth_front, so a value added to a group needs its
// default here.
const Default kCameraDefaults[] = {
    {"from_x", 0, true},      {"from_y", 0, true},       {"from_z", 12, true},
    {"up_x", 0, true},        {"up_y", 1, true},         {"up_z", 0, true},
    {"at_x", 0, true},        {"at_y", 0, true},         {"at_z", 0, true},
    {"scale", 1, true},       {"wsize", 5, true},        {"fov", 45, true},
    {"front", -88, true},     {"back", 112, true},       {"perspec", 0, false},
    {"hither", 0, false},     {"depth_cue", 0, false},   {"depth_front", 9, true},
    {"depth_back", 15, true}, {"depth_scale", 0, true},  {"extents", 0, false},
    {"mapping", 0, false},    {"type", 0, false},        {"depth_sort", 0, false},
    {"auto_norm", 0, false},  {"norm_scale", 0, true},   {"norm_invisible", 1, false},
    {"image_pass", 1, false}, {"pickable", 1, false},    {"jitter_scale", 1, true},
};

void camera_reset(OMobj_id editor, OMobj_id camera) {
    gd_editor::write_defaults(editor, kCameraDefaults, std::size(kCameraDefaults));
    GDcamera_reset(camera);
}

}  // namespace

// The only editor here with a hook before the writes, which is how its vectors, scale, projection
// and depth cue get ahead of the table.
int GDcamera_edit_update(OMobj_id editor, int mask, int seq) {
    Editor e{"camera", "GDcamera_edit_notify_templ", kCameraAttrs, std::size(kCameraAttrs)};
    e.before_writes = camera_groups;
    e.reset = camera_reset;
    e.after_read_back = camera_read_back;
    return gd_editor::run(editor, mask, seq, e);
}

// Has no hooks, so one constant description serves all calls. A change of reset that reaches run's
// second path does nothing but allow the read-back.
int GDview_edit_update(OMobj_id editor, int mask, int seq) {
    static const Editor e{"view", "GDview_edit_notify_templ", kViewAttrs, std::size(kViewAttrs)};
    return gd_editor::run(editor, mask, seq, e);
}

// Does nothing and returns 0 without a camera, even if the object is there, since two of its
// commands work on both. It sets no reset hook: here reset means the object's transform and is
// handled in object_commands.
int GDobj_edit_update(OMobj_id editor, int mask, int seq) {
    OMobj_id camera = OMnull_obj;
    if (GDget_refer_db(editor, "camera", &camera) != 1 || OMis_null_obj(camera)) return 0;
    Editor e{"object", "GDobj_edit_notify_templ", kObjectAttrs, std::size(kObjectAttrs)};
    e.after_writes = object_commands;
    e.after_read_back = object_after_read_back;
    return gd_editor::run(editor, mask, seq, e);
}

// Needs only the reset hook, as each mode stands alone and can go straight from the table to its
// setter.
int GDmodes_edit_update(OMobj_id editor, int mask, int seq) {
    Editor e{"modes", "GDmodes_edit_notify_templ", kModesAttrs, std::size(kModesAttrs)};
    e.reset = modes_reset;
    return gd_editor::run(editor, mask, seq, e);
}

int GDtexture_edit_update(OMobj_id editor, int mask, int seq) {
    // A reset of its own is not part of this editor: the texture keeps its values.
    const Editor e{"texture", "GDtexture_edit_notify_templ", kTextureAttrs,
                   std::size(kTextureAttrs)};
    return gd_editor::run(editor, mask, seq, e);
}

// Uses the after hooks in both directions to keep sel_light in line with cur_light, once the table
// has been applied or shown.
int GDlinfo_edit_update(OMobj_id editor, int mask, int seq) {
    Editor e{"light_info", "GDlinfo_edit_notify_templ", kLinfoAttrs, std::size(kLinfoAttrs)};
    e.after_writes = linfo_after_writes;
    e.after_read_back = linfo_after_read_back;
    e.reset = linfo_reset;
    return gd_editor::run(editor, mask, seq, e);
}

// The colour hook runs after the table, whose colour row changes nothing, so a changed colour
// reaches the light once per pass.
int GDlight_edit_update(OMobj_id editor, int mask, int seq) {
    Editor e{"light", "GDlight_edit_notify_templ", kLightAttrs, std::size(kLightAttrs)};
    e.after_writes = light_colour;
    e.reset = light_reset;
    return gd_editor::run(editor, mask, seq, e);
}
