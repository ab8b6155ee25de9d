// The record of a view object: its settings, window information, render state, state stack,
// light information, output, cameras, virtual palette and the bound operations of its renderer;
// the binding, the graphics-display start-up, the view update and render driver, the view's
// accessors, input buffers, events and picking, and its attachments.
#pragma once

#include <cstdint>

#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_render_ops.h"

struct GDcamera;
struct GDobject;
struct GDoutput;
struct GDstack;
struct GDstate;
struct GDwindow_info;
struct PALvirt;

// Change flags of a redraw (the view's flags; the camera and object pass bits share them).
enum : int {
    GD_VIEW_ACTIVE = 0x1,
    GD_VIEW_OPAQUE_3D = 0x2,
    GD_VIEW_CHANGED_3D = 0x4,
    GD_VIEW_TRANSP_3D = 0x8,
    GD_VIEW_TRANSP_CHANGED_3D = 0x10,
    GD_VIEW_ACCEL_3D = 0x20,
    GD_VIEW_OPAQUE_2D = 0x40,
    GD_VIEW_CHANGED_2D = 0x80,
    GD_VIEW_TRANSP_2D = 0x100,
    GD_VIEW_TRANSP_CHANGED_2D = 0x200,
    GD_VIEW_ACCEL_2D = 0x400,
    GD_VIEW_IMAGE_2D = 0x800,
    GD_VIEW_SPACE_3D = 0x1000,
    GD_VIEW_HAS_3D = 0x2000,
    GD_VIEW_HAS_2D = 0x4000,
    GD_VIEW_VOLUMES_TRANSP = 0x8000,
    // Groups of them.
    GD_VIEW_OPAQUE = GD_VIEW_OPAQUE_3D | GD_VIEW_OPAQUE_2D,
    GD_VIEW_TRANSP = GD_VIEW_TRANSP_3D | GD_VIEW_TRANSP_2D,
    GD_VIEW_CHANGED = GD_VIEW_CHANGED_3D | GD_VIEW_CHANGED_2D,
    GD_VIEW_ACCEL = GD_VIEW_ACCEL_3D | GD_VIEW_ACCEL_2D,
    // Something to draw in the 3D or the 2D passes.
    GD_VIEW_CONTENT_3D = GD_VIEW_OPAQUE_3D | GD_VIEW_TRANSP_3D | GD_VIEW_ACCEL_3D,
    GD_VIEW_CONTENT_2D =
        GD_VIEW_OPAQUE_2D | GD_VIEW_TRANSP_2D | GD_VIEW_ACCEL_2D | GD_VIEW_IMAGE_2D,
    // Drawn afresh on every redraw: all but the accelerated passes.
    GD_VIEW_REDRAWN = GD_VIEW_OPAQUE | GD_VIEW_TRANSP | GD_VIEW_IMAGE_2D,
};

struct GDview {
    OMobj_id id;
    OMobj_id upd_func;
    OMobj_id pick_ctrl;  // the attached pick control, null id when none
    GDwindow_info* window_info;  // null while the view has no window
    OMobj_id handle;             // the "handle" object as last seen
    PALvirt* virtpal;            // null while no palette is attached
    int (*palette_changed)(GDview* view);
    GDstack* stack;  // made by the renderer's view_create, deleted by its view_delete
    GDstate* state;
    GDlight_info* light_info;
    int output_enabled;
    GDoutput* output;
    int ncams;
    GDcamera** cameras;  // the array belongs to the record, the cameras do not
    int cams_seq;
    int cams_skipped;  // entries of "cameras" left out at its last reading
    int nobjs;  // the view's own objects
    GDobject** objs;
    int renderer;   // bound renderer number, 0..7
    int available;  // the bound renderer has fully accepted the view
    int flags;      // change flags of the current redraw
    int mode;
    int timer;
    int pcache;
    int accel;
    int accel_valid;  // the renderer holds a valid accelerated base image
    int buffer;       // 0..2
    float back_col[3];
    int clear;
    int aspect;
    int stereo_enable;
    int stereo;
    int video;
    float stereo_balance;
    float stereo_offset;
    int blend_mode;
    int ts_changed;
    int ts_enable;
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
    int buf_width;        // size of the input buffers taken
    int buf_height;
    int buffers_seq;
    int fb_valid;  // input frame buffer: 4 bytes per pixel (platform array)
    int fb_type;
    uint8_t* fb_data;
    int zb_valid;  // input Z buffer: one value per pixel (platform array)
    int zb_type;
    void* zb_data;
    int palette_reset;  // the palette system reallocated the view's colours
    int flipbook_mode;  // 0 live, 1 capture, 2 replay
    int nframes;
    int cur_frame;
    int last_frame;
    void* archive;  // the frame archive's; the delete hook runs when it is set
    GDrender_ops ops;
};

// ---- start-up, record and binding ----

// Graphics-display start-up: removes every "-nohw" from the arguments and registers the track
// functions and the output table.
int GDinit(int* argc, char** argv);
int GDhw_available();
// Test hook: the hardware flag as "-nohw" leaves it.
void GDtest_set_hw_available(int on);
// With "XP_OLD_LIGHTS" set, the default light transform (GDM.Mlights.LightXform) becomes the
// identity → 1 when written. Part of GDinit; called again once the definitions are loaded.
int GDset_old_lights();
// The renderer of new views, and its writing into "Keltrova.CONFIG.gd_default_renderer" (which
// the view definitions read) → 1 when written.
int GDdefault_renderer();
int GDchoose_default_renderer();
// 1 when "XP_DEFAULT_RENDERER" is exactly "SW" or "sw": new views take the software renderer.
int GDsw_renderer_forced();
// 1 when hardware drawing is allowed, the OpenGL renderer is registered and its probe
// (its record's context_problem service) says a context can be made. The probe runs once per process; when it
// fails, one line on standard error says why and that the software renderer draws.
int GDgl_usable();
// Test hook: the next GDgl_usable asks the probe again.
void GDtest_forget_gl_probe();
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
// Calls the view operation of that name (int (GDview*)) → its result when want_result, else 1;
// reports and gives 0 when it is missing.
int GDview_call_func(GDview* view, const char* name, int want_result);
// Calls the output object's function of that name with the view; silent → 1 when called.
int GDoutput_call_func(GDview* view, const char* name);
// Calls the output object's write function of that name with the image and the output record.
int GDoutput_call_writefunc(GDview* view, const char* name, const int64_t* size,
                            const uint8_t* frame, const void* depth);

// ---- view update and render driver ----

int GDview_update(OMobj_id view, int event_mask, int seq);
int GDview_update_view(GDview* view);
int GDview_update_cameras(GDview* view);
int GDview_update_light_info(GDview* view);
int GDview_update_output(GDview* view);
int GDview_render(GDview* view);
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
int GDview_set_config_flags(GDview* view, int first, int second, int third, int fourth);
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
