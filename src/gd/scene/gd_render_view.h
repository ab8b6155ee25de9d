// What a renderer sees of a view: the window it draws into, its palette, render state and state
// stack, lights and output, the background and buffer settings, the change flags of the current
// redraw and the input buffers; and the few things it asks of the scene core about a view.
// The scene core's whole record of a view (GDview, gd_view.h) starts with this one, so a view's
// record is passed to a renderer as it is; renderers include this header and never gd_view.h,
// and the build refuses a renderer file that does.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/om/om.h"

struct GDlight_info;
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

struct GDrender_view {
    OMobj_id id;
    GDwindow_info* window_info;  // null while the view has no window
    PALvirt* virtpal;            // null while no palette is attached
    GDstack* stack;              // made by the renderer's view_create, deleted by its view_delete
    GDstate* state;
    GDlight_info* light_info;
    GDoutput* output;
    int renderer;   // bound renderer number, 0..7
    int available;  // the bound renderer has fully accepted the view
    int flags;      // change flags of the current redraw
    int accel;
    int accel_valid;  // the renderer holds a valid accelerated base image
    // The user stopped the last redraw: what the renderer holds is part of a picture, never
    // shown, and the next redraw draws whole.
    int frame_stopped;
    int buffer;       // 0..2
    float back_col[3];
    int clear;
    int aspect;
    int stereo_enable;
    int stereo;
    int ts_enable;
    int buf_width;  // size of the input buffers taken
    int buf_height;
    int fb_valid;  // input frame buffer: 4 bytes per pixel (platform array)
    int fb_type;
    uint8_t* fb_data;
    int zb_valid;  // input Z buffer: one value per pixel (platform array)
    int zb_type;
    void* zb_data;
    int palette_reset;  // the palette system reallocated the view's colours
};
// A view's record is made zeroed, by raw allocation, value-initialisation or memset.
static_assert(std::is_standard_layout_v<GDrender_view> && std::is_trivial_v<GDrender_view>);

// ---- what a renderer asks of the scene core about a view ----

// Redraws the whole view through the render driver (a refresh that cannot just show again what
// the renderer holds).
int GDview_render(GDrender_view* view);
// Calls the view operation of that name → its result when want_result, else 1;
// reports and gives 0 when it is missing.
int GDview_call_func(GDrender_view* view, const char* name, int want_result);
// Writes the view's "config_flags" from four flags (bit 0 for the first); 0 without a view.
int GDview_set_config_flags(GDrender_view* view, int first, int second, int third, int fourth);
// Calls the output object's write function of that name with the image and the output record.
int GDoutput_call_writefunc(GDrender_view* view, const char* name, const int64_t* size,
                            const uint8_t* frame, const void* depth);
