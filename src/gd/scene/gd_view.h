// The record of a view object: its settings, window information, render state, state stack,
// light information, output, cameras, virtual palette and the bound operations of its renderer;
// the binding, the graphics-display start-up, the view update and render driver, the view's
// accessors, input buffers, events and picking, and its attachments. What renderers see of it is
// its first part, GDrender_view (gd_render_view.h).
#pragma once

#ifdef KT_RENDERER_SOURCE
#error "a renderer sees a view as GDrender_view: include src/gd/scene/gd_render_view.h"
#endif

#include <cstdint>
#include <type_traits>

#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_state.h"

struct GDcamera;
struct GDobject;

struct GDview : GDrender_view {
    OMobj_id upd_func;
    OMobj_id pick_ctrl;  // the attached pick control, null id when none
    OMobj_id handle;     // the "handle" object as last seen
    int (*palette_changed)(GDview* view);
    int output_enabled;
    int ncams;
    GDcamera** cameras;  // the array belongs to the record, the cameras do not
    int cams_seq;
    int cams_skipped;  // entries of "cameras" left out at its last reading
    int nobjs;  // the view's own objects
    GDobject** objs;
    int mode;
    int timer;
    int pcache;
    int video;
    float stereo_balance;
    float stereo_offset;
    int blend_mode;
    int ts_changed;
    int ts_uniform;
    float ts_scale;
    float ts_yscale;
    float ts_xorig;
    float ts_yorig;
    int ts_told;  // true scale could not be applied and the user was told; 0 once it applies
    // The off-screen width (bit 1) or height (bit 2) that is not positive and was told; a bit
    // goes once the size is good again. Kept here: the window information is made anew.
    int size_told;
    // Last-seen sequence numbers of the watched values.
    unsigned renderer_seq;
    unsigned mode_seq;
    unsigned update_seq;
    unsigned refresh_seq;
    unsigned accel_seq;
    unsigned timer_seq;
    unsigned pcache_seq;
    unsigned buffer_seq;
    unsigned back_col_seq;
    unsigned clear_seq;
    unsigned aspect_seq;
    unsigned stereo_seq;
    unsigned stereo_enable_seq;
    unsigned video_seq;
    unsigned video_off_seq;
    unsigned stereo_balance_seq;
    unsigned stereo_offset_seq;
    unsigned ts_enable_seq;
    unsigned ts_uniform_seq;
    unsigned ts_scale_seq;
    unsigned ts_yscale_seq;
    unsigned ts_xorig_seq;
    unsigned ts_yorig_seq;
    unsigned blend_mode_seq;
    int rendering;        // 1 while GDview_render draws
    int redraw_pending;   // 1 from an update's request for a redraw until that redraw
    int xform_step_done;  // a rolling transform's step was applied in this redraw
    int buffers_seq;
    int flipbook_mode;  // 0 live, 1 capture, 2 replay
    int nframes;
    int cur_frame;
    int last_frame;
    void* archive;  // the frame archive's; the delete hook runs when it is set
    GDrender_ops ops;
};
// Made by raw allocation and zeroed like its first part.
static_assert(std::is_trivial_v<GDview>);

// The whole record of a view handed on as what renderers see of it. Every GDrender_view is the
// first part of a GDview: renderers are given views, never make them.
inline GDview* GDview_of(GDrender_view* view) {
    return static_cast<GDview*>(view);
}
// The view a render state belongs to, whole.
inline GDview* GDstate_view(const GDstate* state) {
    return GDview_of(state->view);
}

// ---- start-up, record and binding ----

// Graphics-display start-up: removes every "-nohw" from the arguments and registers the track
// functions and the output table.
int GDinit(int* argc, char** argv);
// With "XP_OLD_LIGHTS" set, the default light transform (GDM.Mlights.LightXform) becomes the
// identity → 1 when written. Part of GDinit; called again once the definitions are loaded.
int GDset_old_lights();
// Registers the view's methods → 1 when all were registered.
int GDview_register_funcs();
using GDview_delete_hook = void (*)(GDview* view);
int GDview_set_delete_hook(GDview_delete_hook hook);
// A view object's record is read only as a view's (GDlocal<GDview>); this makes it.
GD_LOCAL_RECORD_KIND(GDview, view);
int GDview_init(OMobj_id view);
int GDview_delete(OMobj_id view, int event_mask, int seq);
OMobj_id GDview_create_default(OMobj_id view);
int GDview_bind_renderer(GDview* view);
int GDview_palette_changed(GDview* view);

// Renderer operations by name. The function of the view's sub-element name, if it is of the
// function type Fn, goes into *slot (null otherwise).
// Reporting form: "Can't find view function sub-element %s", "No function for %s".
int GDview_get_func_generic(GDview* view, const char* name, int family, OMgeneric_func* fn);
// Silent: 1 only when the sub-element exists and holds a non-null function of the family.
int GDview_lookup_func_generic(GDview* view, const char* name, int family, OMgeneric_func* fn);
// Silent: 0 when the sub-element is missing, else 1 when its function is non-null.
int GDview_find_func_generic(GDview* view, const char* name, int family, OMgeneric_func* fn);

template <typename Fn>
int GDview_get_func(GDview* view, const char* name, Fn* slot) {
    OMgeneric_func fn = nullptr;
    const int r = GDview_get_func_generic(view, name, OMfunc_family_of<Fn>::value, &fn);
    *slot = reinterpret_cast<Fn>(fn);
    return r;
}
template <typename Fn>
int GDview_lookup_func(GDview* view, const char* name, Fn* slot) {
    OMgeneric_func fn = nullptr;
    const int r = GDview_lookup_func_generic(view, name, OMfunc_family_of<Fn>::value, &fn);
    *slot = reinterpret_cast<Fn>(fn);
    return r;
}
template <typename Fn>
int GDview_find_func(GDview* view, const char* name, Fn* slot) {
    OMgeneric_func fn = nullptr;
    const int r = GDview_find_func_generic(view, name, OMfunc_family_of<Fn>::value, &fn);
    *slot = reinterpret_cast<Fn>(fn);
    return r;
}
// Calls the output object's function of that name with the view; silent → 1 when called.
int GDoutput_call_func(GDview* view, const char* name);

// ---- view update and render driver ----

int GDview_update(OMobj_id view, int event_mask, int seq);
int GDview_update_view(GDview* view);
int GDview_update_cameras(GDview* view);
int GDview_update_light_info(GDview* view);
int GDview_update_output(GDview* view);
int GDview_get_change_flags(GDview* view);
int GDview_render_full(GDview* view);
int GDview_render_accel_3d(GDview* view);
int GDview_render_accel_3d_2d(GDview* view);
int GDview_render_accel_2d_3d(GDview* view);
int GDview_render_accel_2d(GDview* view);
int GDview_render_3d_cameras(GDview* view);
int GDview_render_accel_3d_cameras(GDview* view);
int GDview_draw_lights(GDview* view);
int GDview_save_live_objects(GDview* view);
int GDview_restore_live_objects(GDview* view);
int GDview_show_frame_objects(GDview* view);
int GDview_clear_change_flags(GDview* view);
int GDview_or_change_flags(GDview* view);

// ---- accessors of the view object's values ----

int GDview_get_renderer(OMobj_id view, int* value);
int GDview_set_renderer(OMobj_id view, int value);
int GDview_set_accel(OMobj_id view, int value);
int GDview_get_accel(OMobj_id view, int* value);
int GDview_set_timer(OMobj_id view, int value);
int GDview_get_timer(OMobj_id view, int* value);
int GDview_set_blend_mode(OMobj_id view, int value);
int GDview_get_blend_mode(OMobj_id view, int* value);
int GDview_set_pcache(OMobj_id view, int value);
int GDview_get_pcache(OMobj_id view, int* value);
int GDview_set_render_mode(OMobj_id view, int value);
int GDview_get_render_mode(OMobj_id view, int* value);
int GDview_set_buffer_mode(OMobj_id view, int value);
int GDview_get_buffer_mode(OMobj_id view, int* value);
int GDview_set_back_col(OMobj_id view, const float* rgb);
int GDview_get_back_col(OMobj_id view, float* rgb);
int GDview_set_output_enabled(OMobj_id view, int value);
int GDview_get_output_enabled(OMobj_id view, int* value);
int GDview_set_aspect(OMobj_id view, int value);
int GDview_get_aspect(OMobj_id view, int* value);
int GDview_set_stereo(OMobj_id view, int value);
int GDview_get_stereo(OMobj_id view, int* value);
int GDview_set_stereo_enable(OMobj_id view, int value);
int GDview_get_stereo_enable(OMobj_id view, int* value);
int GDview_set_video(OMobj_id view, int value);
int GDview_get_video(OMobj_id view, int* value);
int GDview_set_video_off(OMobj_id view, int value);
int GDview_get_video_off(OMobj_id view, int* value);
int GDview_set_stereo_balance(OMobj_id view, float value);
int GDview_get_stereo_balance(OMobj_id view, float* value);
int GDview_set_stereo_offset(OMobj_id view, float value);
int GDview_get_stereo_offset(OMobj_id view, float* value);
int GDview_refresh(OMobj_id view);
int GDview_set_ts_enable(OMobj_id view, int value);
int GDview_get_ts_enable(OMobj_id view, int* value);
int GDview_set_ts_uniform(OMobj_id view, int value);
int GDview_get_ts_uniform(OMobj_id view, int* value);
int GDview_set_ts_scale(OMobj_id view, float value);
int GDview_get_ts_scale(OMobj_id view, float* value);
int GDview_set_ts_yscale(OMobj_id view, float value);
int GDview_get_ts_yscale(OMobj_id view, float* value);
int GDview_set_ts_xorig(OMobj_id view, float value);
int GDview_get_ts_xorig(OMobj_id view, float* value);
int GDview_set_ts_yorig(OMobj_id view, float value);
int GDview_get_ts_yorig(OMobj_id view, float* value);

// ---- time, configuration, images, true scale, input buffers, events, picking ----

// 0 on success, 1 for an unknown kind; out may be null.
int GDview_get_time(int kind, void* out);
int GDview_get_image(GDview* view, GDimage* image);
int GDview_put_image(GDview* view, GDimage* image);
int GDview_update_true_scale(GDview* view);
int GDview_apply_true_scale(GDview* view, GDcamera* camera, float* m16);
int GDview_update_buffers(GDview* view);
// Gives back the input frame and Z buffers the view holds (their references) and marks them
// invalid.
void GDview_release_buffers(GDview* view);
int GDview_update_framebuffer(GDview* view, OMobj_id buffers);
int GDview_update_zbuffer(GDview* view, OMobj_id buffers);
int GDview_event(OMobj_id view, int event_mask, int seq);
int GDview_update_virtpal(OMobj_id view);
int GDview_pick(OMobj_id view, int event_mask, int seq);
int GDview_update_picked_info(GDview* view, int count, const OMobj_id* cameras,
                              const OMobj_id* objects);
int GDview_update_picked_valid(GDview* view);
int GDview_update_pick_ctrl(OMobj_id view);
int GDview_update_objects(GDview* view);

// ---- attachments of a view ----

int GDview_attach_camera(OMobj_id view, OMobj_id camera, int flag);
int GDview_detach_cameras(OMobj_id view);
int GDview_attach_light_info(OMobj_id view, OMobj_id light_info, int flag);
int GDview_detach_light_info(OMobj_id view, int flag);
int GDview_attach_output(OMobj_id view, OMobj_id output, int flag);
int GDview_detach_output(OMobj_id view, int flag);
int GDview_attach_object(OMobj_id view, OMobj_id object, int flag);
int GDview_detach_objects(OMobj_id view);
int GDview_attach_pick_ctrl(OMobj_id view, OMobj_id pick_ctrl, int flag);
int GDview_detach_pick_ctrl(OMobj_id view, int flag);
int GDview_attach_virtpal(OMobj_id view, OMobj_id palette, int flag);
int GDview_detach_virtpal(OMobj_id view, int flag);
