// The render state of a view: creation, defaults, the recorded setters that renderers bind
// under the operation names, the lights, and the pick set-up.
//
// A recorded setter saves the value it replaces on the view's state stack together with a
// restore function that calls the view's bound operation of the same name, so that popping a
// level puts a renderer's own state back as well as the generic record.
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_state.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_dmap.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"

namespace {

// A null view gives a null state, so the functions below cover both a missing view and a view
// without a state with one test and return 0.
GDstate* view_state_of(GDrender_view* view) {
    return view ? view->state : nullptr;
}

// The view's bound operations, which the restore functions and the state's own create, delete
// and init call. They are kept in the scene core's whole record; a renderer calls these setters
// with the view it was given, which is that record's first part.
GDrender_ops& ops_of(GDrender_view* view) {
    return GDview_of(view)->ops;
}

// ---- restore functions: the view's bound operation of the entry's name, called with the
// saved value (popping is on meanwhile, so nothing is recorded) ----

template <auto Member>
void restore_int(GDrender_view* view, intptr_t value, const void*) {
    // An operation the renderer left unbound makes the restore do nothing. The cast loses nothing,
    // because record_value takes an int before the stack widens it to intptr_t.
    if (view && ops_of(view).*Member) (ops_of(view).*Member)(view, static_cast<int>(value));
}

// A float is saved as bytes because the entry's value is an integer and would drop the fraction.
// It is copied out with memcpy before the call, as the setter takes it by value.
template <auto Member>
void restore_float(GDrender_view* view, intptr_t, const void* bytes) {
    if (!view || !(ops_of(view).*Member) || !bytes) return;
    float v;
    std::memcpy(&v, bytes, sizeof v);
    (ops_of(view).*Member)(view, v);
}

// The pointer handed on leads straight into the stack's save buffer. It holds for the whole call
// because GDstack_add returns early while a pop runs, so the buffer cannot be reallocated under
// the setter, and entries start on 8-byte steps, which suits floats.
template <auto Member>
void restore_floats(GDrender_view* view, intptr_t, const void* bytes) {
    if (view && ops_of(view).*Member && bytes)
        (ops_of(view).*Member)(view, static_cast<const float*>(bytes));
}

void restore_mode(GDrender_view* view, intptr_t, const void* bytes) {
    if (view && ops_of(view).state_set_mode && bytes)
        ops_of(view).state_set_mode(view, static_cast<const int*>(bytes));
}

// GDstate_set_font saves at least the terminator, so an empty previous font comes back as a
// one-byte string; the "" covers an entry recorded without bytes.
void restore_font(GDrender_view* view, intptr_t, const void* bytes) {
    if (view && ops_of(view).state_set_font)
        ops_of(view).state_set_font(view, bytes ? static_cast<const char*>(bytes) : "");
}

// The object id is saved as raw bytes, since it need not fit the entry's integer value; it is
// rebuilt in a local before being passed by value.
void restore_cmap(GDrender_view* view, intptr_t, const void* bytes) {
    if (!view || !ops_of(view).state_set_cmap || !bytes) return;
    OMobj_id id;
    std::memcpy(&id, bytes, sizeof id);
    ops_of(view).state_set_cmap(view, id);
}

// Only the rectangle is saved. The dimension passed along is the state's camera_dim at the time of
// the pop, or 3 without a state, not the one given when the viewport was changed.
void restore_viewport(GDrender_view* view, intptr_t, const void* bytes) {
    if (!view || !ops_of(view).state_set_viewport || !bytes) return;
    const int dim = view->state ? view->state->camera_dim : 3;
    ops_of(view).state_set_viewport(view, static_cast<const float*>(bytes), dim);
}

// This entry uses both parts: the value is the previous texture's pointer, null for none, and the
// bytes are the previous texture matrix.
void restore_texture(GDrender_view* view, intptr_t value, const void* bytes) {
    if (view && ops_of(view).state_set_texture)
        ops_of(view).state_set_texture(view, reinterpret_cast<GDtexture*>(value),
                                       static_cast<const float*>(bytes));
}

// ---- recording ----

void record_value(GDrender_view* view, const char* name, GDstack_restore_func restore, int value) {
    // A previous value of 0 leaves GD_STACK_VALUE out of the entry's flags, yet it is still
    // undone: the pop calls the restore function with the value without looking at that flag.
    GDstack_add(view, name, restore, value, 0, nullptr);
}

// The bytes are copied during this call, so a setter must record before it overwrites the field;
// recorded afterwards, the undo would put the new value back.
void record_bytes(GDrender_view* view, const char* name, GDstack_restore_func restore,
                  const void* bytes, int size) {
    GDstack_add(view, name, restore, 0, size, bytes);
}

// An int field with a value entry: the common shape of most setters.
template <auto Member, int GDstate::*Field>
int set_recorded_int(GDrender_view* view, const char* name, int value, bool unapplied) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    // The old value goes on the stack even when the new one is equal. During a pop the same line
    // records nothing, and the assignment below then does the restoring.
    record_value(view, name, &restore_int<Member>, s->*Field);
    s->*Field = value;
    // Draw mode, line width, line style and line_aa pass true here; the other int setters leave
    // attrs_applied as it is.
    if (unapplied) s->attrs_applied = 0;
    return 1;
}

// The float counterpart of set_recorded_int. It saves the field as bytes instead of a value, and
// it does not touch attrs_applied.
template <auto Member, float GDstate::*Field>
int set_recorded_float(GDrender_view* view, const char* name, float value) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    record_bytes(view, name, &restore_float<Member>, &(s->*Field), sizeof(float));
    s->*Field = value;
    return 1;
}

// n counts floats, not bytes, and the two ranges must not overlap, as memcpy requires.
void copy_floats(float* dst, const float* src, int n) {
    std::memcpy(dst, src, sizeof(float) * static_cast<size_t>(n));
}

// xform_mode 3 draws the current object untransformed.
bool object_untransformed(const GDstate* s) {
    return s->object && s->object->xform_mode == 3;
}

void set_identity(float m[4][4]) {
    MATmat4_identity(m);
}

}  // namespace

// ---- record ----

int GDstate_create(GDrender_view* view) {
    if (!view) return 0;
    void* p = kt::alloc_bytes(sizeof(GDstate), "can't allocate state");
    if (!p) return 0;
    auto* s = static_cast<GDstate*>(p);
    s->view = view;
    s->cmap = OMnull_obj;
    // The state is attached before the renderer's own state_create runs, so that the operation can
    // reach the record through the view it is given.
    view->state = s;
    if (ops_of(view).state_create) ops_of(view).state_create(view);
    return 1;
}

// Teardown runs from the outside in: the tesselation buffers and the renderer's own part go while
// the record is still attached and readable, then the record itself. Clearing the pointer makes a
// second call return 0 instead of freeing twice.
int GDstate_delete(GDrender_view* view) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    if (s->tess_count) GDtesselate_free_buffers(s);
    if (ops_of(view).state_delete) ops_of(view).state_delete(view);
    std::free(s);
    view->state = nullptr;
    return 1;
}

// Puts the state at its defaults in two passes: first the fields are written directly, then the
// renderer's bound setters are called with the defaults so that its own state follows. Recording
// is off throughout and on when it returns, whatever it was before.
int GDstate_init(GDrender_view* view) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    const GDrender_ops& op = ops_of(view);
    s->view = view;
    // With recording left on, the setters called below would log the values being replaced, and a
    // later pop would bring those back over the defaults.
    GDstack_set_enabled(view, 0);

    s->nenabled = 0;
    for (auto& e : s->enabled_entries) e[0] = 0;

    // The record takes the defaults itself too, so that a renderer that binds few setters
    // still draws from known values.
    const float unit_rect[4] = {0, 0, 1, 1};
    copy_floats(s->viewport, unit_rect, 4);
    s->attrs_applied = 0;
    // Bound operations are optional, so each call here is guarded. The setters may write the same
    // fields again, which changes nothing because the values agree.
    if (op.state_set_viewport) op.state_set_viewport(view, unit_rect, 0);

    set_identity(s->view_matrix);
    set_identity(s->obj_matrix);
    set_identity(s->comp_matrix);

    const float highlights[6] = {1, 1, 1, 1, 0, 0};
    copy_floats(s->highlight_colors, highlights, 6);
    if (op.state_set_highlight_colors) op.state_set_highlight_colors(view, highlights);

    s->reserved_f = 0;
    s->jitter_scale = 0;
    s->stereo_balance = 1.0f;
    s->stereo_offset = 1.0f;
    s->camera_dim = 3;
    s->object_space = 0;

    // The five slots are points, lines, surface, volume and bounds, in that order. The defaults
    // leave only the surface drawn, with smooth shading.
    const int modes[5] = {GD_POINT_OFF, GD_LINE_OFF, GD_SURF_SMOOTH, GD_VOLUME_OFF, GD_BOUNDS_OFF};
    const float material[4] = {0.3f, 0.7f, 0.4f, 12.0f};
    const float white[3] = {1, 1, 1};
    s->font[0] = '\0';
    s->draw_mode = 0;
    s->line_width = 0;
    s->line_style = 0;
    s->line_aa = 0;
    // Copied directly rather than left to GDstate_set_mode, which skips zero entries and so could
    // not be relied on to overwrite every slot.
    std::memcpy(s->modes, modes, sizeof modes);
    s->normals_mode = GD_NORMALS_COMPUTE;
    s->outline_mode = 0;
    // A renderer's own material setter compares the new value with the state's to decide what
    // its library needs: the state must still hold the old one when the setter runs.
    if (!op.state_set_material) copy_floats(s->material, material, 4);
    copy_floats(s->color, white, 3);
    copy_floats(s->specular_color, white, 3);
    s->transparent = 0;
    s->transparency = 0;
    s->dir_pt_size = 0.5f;
    s->subdiv = 4;
    s->backface_cull = 0;
    s->depth_sort = 0;
    s->jitter = 0;
    s->vox_interp = 1;
    s->ray_algo = 0;
    s->ray_norm = 0;
    s->blend_mode = 0;
    s->fat_ray = 1;
    s->sfp_absorb = 0.2f;
    s->sfp_emit = 0.2f;
    s->depth_cue = 0;
    s->cmap = OMnull_obj;

    // The renderer's pass starts here, after the fields hold their defaults; the material is the
    // exception, still holding its old value if a setter is bound for it.
    if (op.state_set_font) op.state_set_font(view, "");
    if (op.state_set_draw_mode) op.state_set_draw_mode(view, 0);
    if (op.state_set_line_width) op.state_set_line_width(view, 0);
    if (op.state_set_line_style) op.state_set_line_style(view, 0);
    if (op.state_set_line_aa) op.state_set_line_aa(view, 0);
    if (op.state_set_mode) op.state_set_mode(view, modes);
    if (op.state_set_mode_normals) op.state_set_mode_normals(view, 2);
    if (op.state_set_mode_outline) op.state_set_mode_outline(view, 0);
    if (op.state_set_material) op.state_set_material(view, material);
    if (op.state_set_color) op.state_set_color(view, white);
    if (op.state_set_specular_color) op.state_set_specular_color(view, white);
    // The operation takes an opacity while the field holds a transparency, so 1.0 here matches the
    // 0 stored in s->transparency above.
    if (op.state_set_transparency) op.state_set_transparency(view, 1.0f);
    if (op.state_set_dir_pt_size) op.state_set_dir_pt_size(view, 0.5f);
    if (op.state_set_subdiv) op.state_set_subdiv(view, 4);
    if (op.state_set_backface_cull) op.state_set_backface_cull(view, 0);
    if (op.state_set_depth_sort) op.state_set_depth_sort(view, 0);
    if (op.state_set_jitter) op.state_set_jitter(view, 0);
    if (op.state_set_vox_interp) op.state_set_vox_interp(view, 1);
    if (op.state_set_ray_algo) op.state_set_ray_algo(view, 0);
    if (op.state_set_ray_norm) op.state_set_ray_norm(view, 0);
    if (op.state_set_blend_mode) op.state_set_blend_mode(view, 0);
    if (op.state_set_fat_ray) op.state_set_fat_ray(view, 1);
    if (op.state_set_sfp_absorb) op.state_set_sfp_absorb(view, 0.2f);
    if (op.state_set_sfp_emit) op.state_set_sfp_emit(view, 0.2f);
    if (op.state_set_depth_cue) op.state_set_depth_cue(view, 0);
    if (op.state_set_cmap) op.state_set_cmap(view, OMnull_obj);
    // Lights are sent only when the view already has light information; otherwise the renderer is
    // not told about them here.
    if (view->light_info && op.state_set_lights) op.state_set_lights(view);

    // The identity is written to the field first because GDstate_set_texture copies a matrix only
    // together with a texture, and the call below passes none.
    set_identity(s->texture_matrix);
    s->texture = nullptr;
    if (op.state_set_texture) op.state_set_texture(view, nullptr, &s->texture_matrix[0][0]);

    // From this point changes are logged again, so a level pushed after init unwinds to these
    // defaults and not past them.
    GDstack_set_enabled(view, 1);
    return 1;
}

// ---- recorded setters ----

int GDstate_set_color(GDrender_view* view, const float* rgb) {
    GDstate* s = view_state_of(view);
    if (!s || !rgb) return 0;
    record_bytes(view, "state_set_color", &restore_floats<&GDrender_ops::state_set_color>,
                 s->color, sizeof s->color);
    // The entry holds the full old triple, so one undo restores the colour in a single call of the
    // bound setter.
    copy_floats(s->color, rgb, 3);
    s->attrs_applied = 0;
    return 1;
}

int GDstate_set_highlight_colors(GDrender_view* view, const float* six) {
    GDstate* s = view_state_of(view);
    if (!s || !six) return 0;
    record_bytes(view, "state_set_highlight_colors",
                 &restore_floats<&GDrender_ops::state_set_highlight_colors>, s->highlight_colors,
                 sizeof s->highlight_colors);
    copy_floats(s->highlight_colors, six, 6);
    return 1;
}

int GDstate_set_draw_mode(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_draw_mode, &GDstate::draw_mode>(
        view, "state_set_draw_mode", value, true);
}

int GDstate_set_line_width(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_line_width, &GDstate::line_width>(
        view, "state_set_line_width", value, true);
}

int GDstate_set_line_style(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_line_style, &GDstate::line_style>(
        view, "state_set_line_style", value, true);
}

int GDstate_set_line_aa(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_line_aa, &GDstate::line_aa>(
        view, "state_set_line_aa", value, true);
}

int GDstate_set_font(GDrender_view* view, const char* font) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    // The terminator is forced before strlen reads the field, so the length stays within the array
    // whatever was in it.
    s->font[sizeof s->font - 1] = '\0';
    // Only the text in use is saved, with its terminator: a five-letter name costs 6 bytes, which
    // the stack rounds up to 8, rather than the whole array.
    record_bytes(view, "state_set_font", &restore_font, s->font,
                 static_cast<int>(std::strlen(s->font)) + 1);
    if (!font) font = "";
    // A longer name is cut to the array's size less one. strncpy writes no terminator when it
    // cuts, so the next line sets it; a null font has become an empty string by now.
    std::strncpy(s->font, font, sizeof s->font - 1);
    s->font[sizeof s->font - 1] = '\0';
    s->attrs_applied = 0;
    return 1;
}

int GDstate_set_depth_cue(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_depth_cue, &GDstate::depth_cue>(
        view, "state_set_depth_cue", value, false);
}

int GDstate_set_material(GDrender_view* view, const float* material4) {
    GDstate* s = view_state_of(view);
    if (!s || !material4) return 0;
    record_bytes(view, "state_set_material", &restore_floats<&GDrender_ops::state_set_material>,
                 s->material, sizeof s->material);
    copy_floats(s->material, material4, 4);
    return 1;
}

int GDstate_set_mode(GDrender_view* view, const int* mode5) {
    GDstate* s = view_state_of(view);
    if (!s || !mode5) return 0;
    // The five modes are saved together even if only one changes. With {0, 0, m, 0, 0} and m not
    // zero, only slot 2 is replaced below, but the undo hands back the full set.
    record_bytes(view, "state_set_mode", &restore_mode, s->modes, sizeof s->modes);
    // 0 keeps the current mode: an object sets only the modes it has.
    for (int i = 0; i < 5; ++i)
        if (mode5[i] != 0) s->modes[i] = mode5[i];
    return 1;
}

int GDstate_set_mode_normals(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_mode_normals, &GDstate::normals_mode>(
        view, "state_set_mode_normals", value, false);
}

int GDstate_set_mode_outline(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_mode_outline, &GDstate::outline_mode>(
        view, "state_set_mode_outline", value, false);
}

int GDstate_set_specular_color(GDrender_view* view, const float* rgb) {
    GDstate* s = view_state_of(view);
    if (!s || !rgb) return 0;
    record_bytes(view, "state_set_specular_color",
                 &restore_floats<&GDrender_ops::state_set_specular_color>, s->specular_color,
                 sizeof s->specular_color);
    copy_floats(s->specular_color, rgb, 3);
    return 1;
}

int GDstate_set_transparency(GDrender_view* view, float opacity) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    // The entry holds what the setter takes: an opacity.
    const float previous = 1.0f - s->transparency;
    // Saving the opacity lets the undo go through the same conversion: a transparency of 0.25 is
    // recorded as 0.75, and the setter turns that back into 0.25. An opaque state is recorded as 1
    // and takes the opaque branch again.
    record_bytes(view, "state_set_transparency",
                 &restore_float<&GDrender_ops::state_set_transparency>, &previous, sizeof previous);
    // Nearly opaque counts as opaque, so 0.99 gives transparency 0 and clears the flag. The
    // comparison is made in double: the float nearest to 0.98 lies slightly above the double
    // constant and is therefore opaque too.
    if (static_cast<double>(opacity) > 0.98) {
        s->transparency = 0;
        s->transparent = 0;
    } else {
        s->transparent = 1;
        // A negative opacity is held at fully transparent, so -0.5 gives 1, while 0.25 gives 0.75.
        // The upper end needs no clamp, as values over 0.98 took the other branch.
        s->transparency = opacity < 0 ? 1.0f : 1.0f - opacity;
    }
    s->attrs_applied = 0;
    return 1;
}

int GDstate_set_dir_pt_size(GDrender_view* view, float value) {
    return set_recorded_float<&GDrender_ops::state_set_dir_pt_size, &GDstate::dir_pt_size>(
        view, "state_set_dir_pt_size", value);
}

int GDstate_set_subdiv(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_subdiv, &GDstate::subdiv>(
        view, "state_set_subdiv", value, false);
}

int GDstate_set_backface_cull(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_backface_cull, &GDstate::backface_cull>(
        view, "state_set_backface_cull", value, false);
}

int GDstate_set_depth_sort(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_depth_sort, &GDstate::depth_sort>(
        view, "state_set_depth_sort", value, false);
}

int GDstate_set_jitter(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_jitter, &GDstate::jitter>(
        view, "state_set_jitter", value, false);
}

int GDstate_set_vox_interp(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_vox_interp, &GDstate::vox_interp>(
        view, "state_set_vox_interp", value, false);
}

int GDstate_set_ray_algo(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_ray_algo, &GDstate::ray_algo>(
        view, "state_set_ray_algo", value, false);
}

int GDstate_set_ray_norm(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_ray_norm, &GDstate::ray_norm>(
        view, "state_set_ray_norm", value, false);
}

int GDstate_set_blend_mode(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_blend_mode, &GDstate::blend_mode>(
        view, "state_set_blend_mode", value, false);
}

int GDstate_set_fat_ray(GDrender_view* view, int value) {
    return set_recorded_int<&GDrender_ops::state_set_fat_ray, &GDstate::fat_ray>(
        view, "state_set_fat_ray", value, false);
}

int GDstate_set_sfp_absorb(GDrender_view* view, float value) {
    return set_recorded_float<&GDrender_ops::state_set_sfp_absorb, &GDstate::sfp_absorb>(
        view, "state_set_sfp_absorb", value);
}

int GDstate_set_sfp_emit(GDrender_view* view, float value) {
    return set_recorded_float<&GDrender_ops::state_set_sfp_emit, &GDstate::sfp_emit>(
        view, "state_set_sfp_emit", value);
}

int GDstate_set_cmap(GDrender_view* view, OMobj_id dmap) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    // The entry keeps the object id alone, not the colours behind it: an undo selects the earlier
    // colour map again but does not revert edits made to that map.
    record_bytes(view, "state_set_cmap", &restore_cmap, &s->cmap, sizeof s->cmap);
    s->cmap = dmap;
    return 1;
}

// The dimension is part of the operation's signature for renderers that bind their own setter;
// this one stores the rectangle and ignores it.
int GDstate_set_viewport(GDrender_view* view, const float* rect, int /*camera_dim*/) {
    GDstate* s = view_state_of(view);
    if (!s || !rect) return 0;
    record_bytes(view, "state_set_viewport", &restore_viewport, s->viewport, sizeof s->viewport);
    copy_floats(s->viewport, rect, 4);
    s->attrs_applied = 0;
    return 1;
}

// Replaces the whole matrix, where GDstate_concat_obj_matrix adds to it. GDstate_update_matrix
// must run afterwards, since comp_matrix is not recomputed here.
int GDstate_set_obj_matrix(GDrender_view* view, const float* m16) {
    GDstate* s = view_state_of(view);
    if (!s || !m16) return 0;
    record_bytes(view, "state_set_obj_matrix",
                 &restore_floats<&GDrender_ops::state_set_obj_matrix>, s->obj_matrix,
                 sizeof s->obj_matrix);
    copy_floats(&s->obj_matrix[0][0], m16, 16);
    return 1;
}

int GDstate_concat_obj_matrix(GDrender_view* view, const float* m16) {
    GDstate* s = view_state_of(view);
    if (!s || !m16) return 0;
    // Undone by setting the whole matrix back.
    record_bytes(view, "state_set_obj_matrix",
                 &restore_floats<&GDrender_ops::state_set_obj_matrix>, s->obj_matrix,
                 sizeof s->obj_matrix);
    // For an untransformed object both the given matrix and the one inherited from its parents are
    // dropped. The entry above was recorded first, so the parents' matrix returns when the level
    // is popped.
    if (object_untransformed(s)) {
        set_identity(s->obj_matrix);
        return 1;
    }
    Matr4 m;
    std::memcpy(m, m16, sizeof m);
    // Points are row vectors here, with the translation in row 3, so the left factor acts first:
    // the new matrix applies to the object's points before the matrix already in place. Swapping
    // the operands would move children in the wrong frame.
    MATmat4_multiply(m, s->obj_matrix, s->obj_matrix);
    return 1;
}

int GDstate_set_drawable(GDrender_view* view, int value) {
    GDstate* s = view_state_of(view);
    // The choice of drawable has a meaning only for a view with window information and a non-zero
    // buffer setting; otherwise nothing is recorded or changed.
    if (!s || !view->window_info || view->buffer == 0) return 0;
    // The previous value is reduced to 0 or 1 before it is saved: an old value of 1 is restored as
    // 1, and anything else, such as 2, comes back as 0.
    record_value(view, "state_set_drawable", &restore_int<&GDrender_ops::state_set_drawable>,
                 s->drawable == 1 ? 1 : 0);
    s->drawable = value;
    return 1;
}

// Checks the texture, builds a colour table for an indexed one if needed, then records the old
// texture and matrix and installs the new. A texture that cannot be used is replaced by none, and
// the call still returns 1, so the result does not tell whether the texture was accepted.
int GDstate_set_texture(GDrender_view* view, GDtexture* texture, const float* m16) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    if (texture) {
        GDtexture* t = texture;
        // A texture needs 2 or 3 dimensions, data, non-zero sizes and format 1, 3 or 4. The third
        // size is tested only for 3 dimensions, and format 3 is refused when more_data is set.
        bool usable = (t->dim == 2 || t->dim == 3) && t->data && t->sizes[0] != 0 &&
                      t->sizes[1] != 0 && (t->dim != 3 || t->sizes[2] != 0) &&
                      (t->format == 1 || t->format == 3 || t->format == 4) &&
                      !(t->format == 3 && t->more_data);
        if (usable && t->format == 1 && OMis_null_obj(t->cmap_obj)) {
            // Indices without a colour map of their own take the state's.
            if (OMis_null_obj(s->cmap)) {
                // Indices with no colour map on either the texture or the state have no colours to
                // show, so the texture is refused.
                usable = false;
            } else {
                // An existing table is reused until the current object's GD_CACHE_DMAP bit is set.
                // Without a current object, only a missing table is built.
                const bool rebuild = s->object && (s->object->cache_inval & GD_CACHE_DMAP);
                if (!t->cmap || rebuild) {
                    // The old table goes before the new pointer is stored, which would otherwise
                    // lose it. If the allocation then fails, the texture is refused rather than
                    // drawn with stale colours.
                    GDtexture_free_colormap(t);
                    // The texture record holds the table's reference from here on.
                    ArrBlock<int32_t> block;
                    // One packed 32-bit colour for each of the 256 values a byte index can take.
                    if (!block.alloc(256)) {
                        usable = false;
                    } else {
                        auto* table = reinterpret_cast<uint32_t*>(block.get());
                        // An unreachable datamap shows white, as every colour lookup does.
                        if (GDgen_argb_table(s->cmap, nullptr, table) != 1)
                            for (int i = 0; i < 256; ++i) table[i] = 0xffffffffu;
                        // release gives up the block's ownership; without it the block's
                        // destructor would drop the table at the end of this scope and leave the
                        // texture with a dangling pointer.
                        t->cmap = reinterpret_cast<uint32_t*>(block.release());
                        t->valid = 1;
                        t->cmap_built = 1;
                    }
                }
            }
        }
        if (!usable) {
            t->valid = 0;
            texture = nullptr;
        }
    }
    // Pointer and matrix share one entry so that they are undone together. The stack does not own
    // the texture: the previous one must stay alive until this level is popped, because the
    // restore hands it back to the setter, which reads its fields.
    GDstack_add(view, "state_set_texture", &restore_texture, reinterpret_cast<intptr_t>(s->texture),
                sizeof s->texture_matrix, s->texture_matrix);
    s->texture = texture;
    // The matrix changes only with an accepted texture and a given matrix; otherwise the previous
    // one stays in the state.
    if (texture && m16) copy_floats(&s->texture_matrix[0][0], m16, 16);
    return 1;
}

// ---- not recorded ----

int GDstate_update_matrix(GDrender_view* view) {
    // Combines object and view matrix into the one that takes object coordinates to normalised
    // device coordinates. The setters do not call it, so it has to run after a matrix or the
    // current object changes and before comp_matrix is read, for instance by GDstate_set_pick_ray.
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    // With the identity, the object's own coordinates are taken directly as device coordinates, so
    // the camera does not affect it either.
    if (object_untransformed(s))
        set_identity(s->comp_matrix);
    else
        MATmat4_multiply(s->obj_matrix, s->view_matrix, s->comp_matrix);
    return 1;
}

// Written straight into the state, so popping a level does not bring the earlier pair back;
// GDstate_init sets both to 1.
int GDstate_set_stereo_attrs(GDrender_view* view, float balance, float offset) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    s->stereo_balance = balance;
    s->stereo_offset = offset;
    return 1;
}

// This value, like the interpolation type, texture mapping method, triangle subdivision and
// missing-value settings below, is not among the defaults GDstate_init writes, so it lasts until
// it is set again.
int GDstate_set_dith_tech(GDrender_view* view, int value) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    s->dith_tech = value;
    return 1;
}

int GDstate_set_interp_type(GDrender_view* view, int value) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    s->interp_type = value;
    return 1;
}

int GDstate_set_tmap_method(GDrender_view* view, int value) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    s->tmap_method = value;
    return 1;
}

int GDstate_set_tri_subdiv(GDrender_view* view, int value) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    s->tri_subdiv = value;
    return 1;
}

int GDstate_set_missing(GDrender_view* view, float value, const float* rgb) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    s->missing_val = value;
    const float black[3] = {0, 0, 0};
    // A null colour means black, so the stored colour is replaced on each successful call and does
    // not linger from an earlier one.
    copy_floats(s->missing_rgb, rgb ? rgb : black, 3);
    return 1;
}

// ---- lights ----

void GDstate_roll_xform(GDxform* xform, float target[4][4]) {
    // Advances a roll by one step and writes the resulting matrix to target. The step accumulates
    // in the transform itself: with a roll_mat of 2 degrees, three calls turn it by 6, so an extra
    // call per redraw would speed the roll up.
    if (!xform || !target) return;
    MATmat4_multiply(xform->mat, xform->roll_mat, xform->mat);
    Matr4 to_centre;
    MATmat4_translate(to_centre, -xform->center[0], -xform->center[1], -xform->center[2]);
    // The centre is moved to the origin before the rotation, so the object turns about its centre
    // and not about the origin of its coordinates.
    MATmat4_multiply(to_centre, xform->mat, target);
    for (int k = 0; k < 3; ++k) {
        xform->xlate[k] += xform->roll_xlate[k];
        // Adding to row 3 acts as a final translation. A point at the centre is first moved to the
        // origin, so with no translation in mat it ends at xlate + pivot.
        target[3][k] += xform->xlate[k] + xform->pivot[k];
    }
}

namespace {

void normalise3(float* v) {
    const double len = std::sqrt(static_cast<double>(v[0]) * v[0] +
                                 static_cast<double>(v[1]) * v[1] +
                                 static_cast<double>(v[2]) * v[2]);
    // A zero vector is left as it is, which avoids a division by zero; callers may then get a
    // direction of length 0.
    if (len > 0)
        for (int k = 0; k < 3; ++k) v[k] = static_cast<float>(v[k] / len);
}

// A direction of the light's frame in the world: (0, 0, z) turned by the light's matrix.
void light_direction(const GDxform* x, float z, float* out) {
    out[0] = 0;
    out[1] = 0;
    out[2] = z;
    // Without a transform the direction stays on the z axis. Normalising afterwards removes any
    // scale in the matrix, so the result has length 1.
    if (x) MATxform_vecs(1, out, x->mat, out);
    normalise3(out);
}

void directional(GDstate_light* rec, const GDlight* l, float z) {
    rec->type = 0;
    light_direction(l->xform, z, rec->direction);
}

}  // namespace

// Rebuilds the state's light records from the view's light information. It also advances rolling
// lights, so each call is one step of their motion and not merely a refresh.
int GDstate_update_lights(GDrender_view* view) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    // Every record is switched off first, so a light that was removed or is null does not keep
    // shining from the previous update. A view without lights ends here with success.
    for (GDstate_light& rec : s->lights) rec.on = 0;
    const GDlight_info* info = view->light_info;
    if (!info || !info->lights) return 1;
    const int n = info->nlights;
    if (n > GD_STATE_LIGHTS)
        ERRerror("GDstate_update_lights", 2, ERR_WARNING,
                 "%d lights given, only the first %d are used", n, GD_STATE_LIGHTS);
    for (int i = 0; i < n && i < GD_STATE_LIGHTS; ++i) {
        const GDlight* l = info->lights[i];
        if (!l) continue;
        // The second half of a bi-directional light in the first eight slots owns slot i.
        if (i >= 8) {
            const GDlight* first = info->lights[i - 8];
            // Only the type is tested, so the slot stays reserved even while the first light is
            // off. For example, a bi-directional light in slot 2 keeps slot 10, and a separate
            // light given in slot 10 is skipped.
            if (first && first->type == 3) continue;
        }
        GDstate_light& rec = s->lights[i];
        rec.on = l->state;
        // For a light that is off, the rest of the record keeps old contents and must not be read;
        // its roll does not advance either.
        if (!rec.on) continue;
        copy_floats(rec.color, l->color, 3);
        GDxform* x = l->xform;
        // The step comes before the switch because the directions and positions below are taken
        // from the matrix it has just turned.
        if (x && x->rolling) GDstate_roll_xform(x, x->comp);
        switch (l->type) {
            case 0:
            case 3:
                directional(&rec, l, 1.0f);
                // The back half is an ordinary directional record eight slots on, pointing the
                // opposite way. Only slots 0 to 7 have such a partner; a bi-directional light
                // further up shines from its front side alone.
                if (l->type == 3 && i < 8) {
                    GDstate_light& back = s->lights[i + 8];
                    back.on = rec.on;
                    copy_floats(back.color, l->color, 3);
                    directional(&back, l, -1.0f);
                }
                break;
            case 1: {
                rec.type = 1;
                rec.params[0] = l->att[0];
                rec.params[1] = l->att[1];
                // A point light sits at (0, 0, 1) in its own frame, so rotating the frame swings
                // it around the origin before the translation is added. With an identity matrix
                // and xlate (2, 0, 0) it lands at (2, 0, 1).
                float p[3] = {0, 0, 1};
                if (x) {
                    MATvec3_mat4_multiply(p, x->mat, p);
                    for (int k = 0; k < 3; ++k) p[k] += x->xlate[k];
                }
                copy_floats(rec.position, p, 3);
                break;
            }
            case 2:
                rec.type = 2;
                // A spot light takes its direction from the matrix and its position from xlate
                // alone, without the unit offset along z that the point light has.
                light_direction(x, 1.0f, rec.direction);
                if (x) copy_floats(rec.position, x->xlate, 3);
                rec.params[0] = l->att[0];
                rec.params[1] = l->att[1];
                rec.params[2] = l->concen;
                rec.params[3] = l->angle;
                break;
            default:
                break;
        }
    }
    return 1;
}

// ---- picking ----

namespace {

// The factors that keep a unit square square in a window that is not: the larger side is
// fitted unless the view's aspect flag asks for the smaller. A window without size gives 1.
void aspect_factors(const GDrender_view* view, float* xf, float* yf) {
    *xf = 1;
    *yf = 1;
    const GDwindow_info* wi = view->window_info;
    if (!wi || wi->width <= 0 || wi->height <= 0) return;
    // For an 800 by 400 window with the aspect flag at 0, yf becomes 2 and the width is fitted;
    // with the flag set, xf becomes 0.5 and the height is fitted. A square window gives factors of
    // 1 either way.
    const int w = wi->width, h = wi->height;
    if ((w > h) != (view->aspect != 0))
        *yf = static_cast<float>(w) / static_cast<float>(h);
    else
        *xf = static_cast<float>(h) / static_cast<float>(w);
}

}  // namespace

void GDstate_view_matrix(GDrender_view* view, GDcamera* camera, bool aspect, float out[4][4]) {
    Matr4 to_ndc, m;
    MATmat4_identity(to_ndc);
    for (int k = 0; k < 3; ++k) {
        // Scales by 2 and shifts by -1, which takes the camera's 0 to 1 range to -1 to 1: 0
        // becomes -1, 0.5 becomes 0 and 1 becomes 1.
        to_ndc[k][k] = 2;
        to_ndc[3][k] = -1;
    }
    MATmat4_multiply(camera->matrix, to_ndc, m);
    GDview_apply_true_scale(GDview_of(view), camera, &m[0][0]);
    float xf = 1, yf = 1;
    if (aspect) aspect_factors(view, &xf, &yf);
    Matr4 sc;
    // The aspect scale comes last, so it works about the centre of the device square and leaves
    // depth unchanged.
    MATmat4_scale(sc, xf, yf, 1);
    MATmat4_multiply(m, sc, out);
}

// Prepares the state for a pick at a pixel. It overwrites the state's view matrix with the
// camera's, without recording it, and stores the pixel both as given and in device coordinates for
// GDstate_set_pick_ray.
int GDstate_set_pick_point(GDrender_view* view, GDcamera* camera, int x, int y, int value) {
    GDstate* s = view_state_of(view);
    if (!s || !camera) return 0;
    // The aspect correction is left out only when the renderer has the page_output capability and
    // the view's ts_enable is set.
    const bool aspect = !(GDview_renderer_caps(view).page_output && view->ts_enable);
    GDstate_view_matrix(view, camera, aspect, s->view_matrix);
    // The pick record borrows the state's own matrix instead of copying it, so it sees later
    // changes and is valid only as long as the state is.
    s->pick.view_matrix = &s->view_matrix[0][0];
    s->pick_pixel[0] = x;
    s->pick_pixel[1] = y;
    // A camera without pixels has no place to pick in: the pick lies at its centre.
    const int w = camera->pixel_window[2] - camera->pixel_window[0];
    const int h = camera->pixel_window[3] - camera->pixel_window[1];
    // In a camera 200 pixels wide, x = 50 gives 2 * 50 / 200 - 1 = -0.5.
    s->pick_ndc[0] = w != 0 ? 2.0f * static_cast<float>(x) / static_cast<float>(w) - 1.0f : 0.0f;
    // Pixel rows count downwards and device y upwards, hence h - y: in a height of 100, y = 25
    // gives 75 * 2 / 100 - 1 = 0.5.
    s->pick_ndc[1] =
        h != 0 ? static_cast<float>(h - y) * 2.0f / static_cast<float>(h) - 1.0f : 0.0f;
    s->pick_value = value;
    s->pick_depth = -1e23f;
    return 1;
}

// Turns the picked point into a ray in the current object's coordinates. GDstate_set_pick_point
// and then GDstate_update_matrix must have run, and the ray has to be made again for each object,
// since comp_matrix includes the object's matrix.
int GDstate_set_pick_ray(GDrender_view* view) {
    GDstate* s = view_state_of(view);
    if (!s) return 0;
    Matr4 inv;
    MATmat4_inverse(inv, s->comp_matrix);
    // Two points under the same pixel, at depths 0 and -1; taken back through the inverse they
    // give the ray's start and a second point along it.
    float p[6] = {s->pick_ndc[0], s->pick_ndc[1], 0, s->pick_ndc[0], s->pick_ndc[1], -1};
    MATxform_verts3(2, p, inv, p);
    for (int k = 0; k < 3; ++k) {
        s->pick_ray_origin[k] = p[k];
        // The direction is not normalised: its length is one unit of device depth measured in
        // object coordinates. If comp_matrix scales by 2, the direction is (0, 0, -0.5).
        s->pick_ray_dir[k] = p[3 + k] - p[k];
    }
    return 1;
}

// Makes the functions available to renderers by name. A failed entry does not stop the rest from
// being added, but it turns the result to 0. The names are those of the functions, unlike the
// stack entries, which carry the operation names.
int GDstate_register_funcs() {
    int ok = 1;
    // A generic lambda, because the functions differ in signature and GDadd_render_op has to
    // receive each with its own type.
    auto add = [&ok](auto fn, const char* name) {
        if (GDadd_render_op(fn, name) != 1) ok = 0;
    };
    add(&GDstate_set_color, "GDstate_set_color");
    add(&GDstate_set_highlight_colors, "GDstate_set_highlight_colors");
    add(&GDstate_set_draw_mode, "GDstate_set_draw_mode");
    add(&GDstate_set_line_width, "GDstate_set_line_width");
    add(&GDstate_set_line_style, "GDstate_set_line_style");
    add(&GDstate_set_line_aa, "GDstate_set_line_aa");
    add(&GDstate_set_font, "GDstate_set_font");
    add(&GDstate_set_depth_cue, "GDstate_set_depth_cue");
    add(&GDstate_set_material, "GDstate_set_material");
    add(&GDstate_set_mode, "GDstate_set_mode");
    add(&GDstate_set_mode_normals, "GDstate_set_mode_normals");
    add(&GDstate_set_mode_outline, "GDstate_set_mode_outline");
    add(&GDstate_set_specular_color, "GDstate_set_specular_color");
    add(&GDstate_set_transparency, "GDstate_set_transparency");
    add(&GDstate_set_dir_pt_size, "GDstate_set_dir_pt_size");
    add(&GDstate_set_subdiv, "GDstate_set_subdiv");
    add(&GDstate_set_backface_cull, "GDstate_set_backface_cull");
    add(&GDstate_set_depth_sort, "GDstate_set_depth_sort");
    add(&GDstate_set_jitter, "GDstate_set_jitter");
    add(&GDstate_set_vox_interp, "GDstate_set_vox_interp");
    add(&GDstate_set_ray_algo, "GDstate_set_ray_algo");
    add(&GDstate_set_ray_norm, "GDstate_set_ray_norm");
    add(&GDstate_set_blend_mode, "GDstate_set_blend_mode");
    add(&GDstate_set_fat_ray, "GDstate_set_fat_ray");
    add(&GDstate_set_sfp_absorb, "GDstate_set_sfp_absorb");
    add(&GDstate_set_sfp_emit, "GDstate_set_sfp_emit");
    add(&GDstate_set_cmap, "GDstate_set_cmap");
    add(&GDstate_set_viewport, "GDstate_set_viewport");
    add(&GDstate_set_obj_matrix, "GDstate_set_obj_matrix");
    add(&GDstate_concat_obj_matrix, "GDstate_concat_obj_matrix");
    add(&GDstate_set_drawable, "GDstate_set_drawable");
    add(&GDstate_set_texture, "GDstate_set_texture");
    add(&GDstate_update_matrix, "GDstate_update_matrix");
    add(&GDstate_set_stereo_attrs, "GDstate_set_stereo_attrs");
    add(&GDstate_update_lights, "GDstate_update_lights");
    return ok;
}
