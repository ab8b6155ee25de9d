// A renderer is one registered record: its number, what it can draw, its operations and the
// services the scene core and the interaction code take from it. The renderer fills the record
// in C++ and registers it once at start-up:
//
//     GDrenderer r = GDrenderer_named(GD_RENDERER_REC, "recording");
//     r.caps.rasterises = false;
//     GD_RENDER_OP(r, view_create, GDrec_view_create);   // the function's name, written once
//     ...
//     GDrenderer_register(r);
//
// Registration puts each operation in the function registry under its own name, in the family
// of its slot, and fills the renderer's element of the object definitions' table
// (GDM.renderer_ops[number]) from the record, so a view's function sub-elements name the same
// functions as before and may still be set one by one. Nothing above the renderers asks for a
// renderer by number: the scene core reads the capabilities of a view's renderer, and calls its
// services through the record.
#pragma once

#include <cstdint>

#include "src/gd/scene/gd_render_ops.h"

struct GDrender_view;
struct GDstate;
struct GDcamera;

// What a renderer draws and how the scene core treats its views. The defaults are those of a
// renderer number nothing is known of.
struct GDrenderer_caps {
    bool rasterises = true;           // makes pixels (the recording renderer only logs)
    bool images = true;               // takes image primitives (a mesh with colours as an image)
    bool volumes = true;              // draws volume primitives
    bool textures_3d = false;         // takes 3D textures
    bool stereo = false;              // draws left and right eyes
    bool transparency_passes = true;  // brackets transparent primitives in passes of its own
    // Composites volumes itself (the ray caster): the scene core does not add volumes to the
    // transparent pass.
    bool composites_volumes = false;
    // Needs the machine's hardware: it may refuse a view or a palette, and a view it refuses
    // falls back to the software renderer. A renderer that does not keeps the view's number.
    bool hardware = true;
    // Draws onto a page rather than a window: true scale spans the whole page, picking takes no
    // aspect correction and colours go out as plain RGB.
    bool page_output = false;
    // A picture put back into a view is shown at once, with the final swap.
    bool swap_after_put_image = false;
};

using GDdc_lines_fn = void (*)(GDstate* state, int npoints, const int16_t* points,
                               const float* seg_colors, const float* vert_colors);
using GDdc_polyline_fn = void (*)(GDstate* state, int npoints, const int16_t* points,
                                  const float* first, const float* second, int flag);
using GDdc_polygon_fn = void (*)(GDstate* state, int npoints, const int16_t* points,
                                 const float* fill, const float* second);
// A heap rectangle (x, y, width, height in pixels) the caller frees, or null.
using GDtext_extents_fn = int* (*)(GDstate* state, const char* text, int mode,
                                   const float* position, const float* color, int align_horiz,
                                   int align_vert, int attributes, const float* offset, int flag);
// The renderer's own part of a camera set-up, after the scene core has filled the render
// state's view matrix, jitter and depth cue: what it keeps of the camera in its private record.
using GDcamera_setup_fn = void (*)(GDrender_view* view, GDcamera* camera);
// Why no view can be drawn by this renderer in this process, or null when one can.
using GDcontext_problem_fn = const char* (*)();

// What the scene core, the interaction modules and the colour-map editor need of a renderer
// besides its operations: drawing straight onto a view's drawing surface (cursors, rubber
// bands, the point editor's squares), the screen rectangle of raster text (the text pick),
// the camera set-up into the renderer's own state, and whether it can run here at all. Any of
// them may be null.
struct GDrenderer_services {
    GDdc_lines_fn dc_lines = nullptr;
    GDdc_polyline_fn dc_polyline = nullptr;
    GDdc_polygon_fn dc_polygon = nullptr;
    GDtext_extents_fn text_extents = nullptr;
    GDcamera_setup_fn camera_setup = nullptr;
    GDcontext_problem_fn context_problem = nullptr;
};

struct GDrenderer {
    int number = -1;           // the value of a view's "renderer" that selects it, 0 to 7
    const char* name = "";     // for messages: "software", "OpenGL", ...
    GDrenderer_caps caps;
    GDrender_ops ops{};
    // The registry name of each slot's function (null where the slot is empty), in slot order.
    const char* op_names[GD_RENDER_OP_COUNT] = {};
    // The output flush's hand-over of the frame and depth buffers: a view function called by
    // name that has no slot of its own.
    GDview_op view_get_buffers = nullptr;
    const char* view_get_buffers_name = nullptr;
    GDrenderer_services services;
};

// The slot of an object's geometry caches that holds what was made for renderer `number`, or -1
// when objects keep no cache for it: each renderer that keeps caches has the slot of its number.
inline int GDrenderer_cache_slot(int number) {
    return number >= 0 && number < GD_CACHE_SLOTS ? number : -1;
}

// A record with its number and name and nothing else set.
GDrenderer GDrenderer_named(int number, const char* name);

// Sets one operation and remembers the name it is registered under; the compiler checks that
// the function has the slot's type.
template <typename Fn>
void GDrenderer_set_op(GDrenderer& r, Fn GDrender_ops::*slot, Fn fn, const char* name) {
    r.ops.*slot = fn;
    const auto at = reinterpret_cast<const char*>(&(r.ops.*slot)) -
                    reinterpret_cast<const char*>(&r.ops);
    r.op_names[at / static_cast<long>(sizeof(OMgeneric_func))] = name;
}
#define GD_RENDER_OP(record, slot, fn) GDrenderer_set_op((record), &GDrender_ops::slot, &fn, #fn)
#define GD_RENDER_GET_BUFFERS(record, fn) \
    ((record).view_get_buffers = &fn, (record).view_get_buffers_name = #fn)

// The render state's own setters (gd_state.h) in their slots: what a renderer takes that keeps
// nothing of its own for those attributes; it sets its own functions in any slot afterwards.
void GDrenderer_take_state_setters(GDrenderer& r);

// Registers the record (a later one of the same number replaces it): every operation by its
// name in its slot's family, and the renderer's element of GDM.renderer_ops when the object
// definitions are loaded. 1 when every name was registered, else 0 (reported).
int GDrenderer_register(const GDrenderer& renderer);
// Registers only the named slots' functions of a record (a part of a renderer that starts on
// its own, as the ray caster does). 1 on success.
int GDrenderer_register_slots(const GDrenderer& renderer, const char* const* slots, int count);

// The record registered under that number; for the numbers of renderers this program does not
// bring, a record of their capabilities alone; else null.
const GDrenderer* GDrenderer_find(int number);
// The capabilities of a renderer number (the defaults when nothing is known of it).
const GDrenderer_caps& GDrenderer_caps_of(int number);
// The capabilities of the renderer a view is bound to.
const GDrenderer_caps& GDview_renderer_caps(const GDrender_view* view);
// The first registered renderer, lowest number first, whose capabilities say it needs hardware
// and which has operations; null when none.
const GDrenderer* GDrenderer_first_hardware();

// The services for drawing on a view: each one its own renderer offers, else that of the
// lowest-numbered registered renderer offering it (the software renderer's drawing serves
// every view of the program).
GDrenderer_services GDrenderer_services_for(const GDrender_view* view);

// Fills the unset entries of GDM.renderer_ops[number] from the registered record when the
// object definitions are loaded. Binding does this before it reads a view's functions.
void GDrenderer_publish(int number);
// The same for every registered record: a new view's functions all name a registered
// renderer's operations from the start, whatever the view calls before it is bound.
void GDrenderer_publish_all();

// Tests: forgets the record registered under that number.
void GDrenderer_test_forget(int number);

// ---- the choice of the renderer of new views ----

// The hardware flag: 0 once "-nohw" was among the program's arguments.
int GDhw_available();
// Test hook: the hardware flag as "-nohw" leaves it.
void GDtest_set_hw_available(int on);
// The renderer of new views, and its writing into "Keltrova.CONFIG.gd_default_renderer" (which
// the view definitions read) → 1 when written.
int GDdefault_renderer();
int GDchoose_default_renderer();
// 1 when "XP_DEFAULT_RENDERER" is exactly "SW" or "sw": new views take the software renderer.
int GDsw_renderer_forced();
// 1 when hardware drawing is allowed, the OpenGL renderer is registered, its probe (its
// record's context_problem service, which makes no context) finds nothing against it, and no
// context has failed to be made since. The probe runs once per process; when it fails, one line
// on standard error says why and that the software renderer draws.
int GDgl_usable();
// The OpenGL renderer tells how making the process's first context went: null, it was made;
// otherwise why not, which is said in that same one line (once per process), and new views take
// the software renderer: "gd_default_renderer" and "gd_gl_active" change accordingly.
void GDgl_context_outcome(const char* why);
// Test hook: the next GDgl_usable asks the probe again, and a failure is told again.
void GDtest_forget_gl_probe();
