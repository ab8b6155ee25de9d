// The view's window events (window gone, resized, exposed), the re-attachment of its virtual
// palette, and the re-reading of its pick control and of its own objects.
#include <vector>

#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"

namespace {

void window_gone(GDview* v) {
    GDview_call_func(v, "view_delete", 0);
    GDview_free_window_info(v);
}

// Renderers that take any palette: those that need no hardware.
bool takes_any_palette(int renderer) {
    return !GDrenderer_caps_of(renderer).hardware;
}

bool attach_palette(OMobj_id view, GDview* v, OMobj_id palette) {
    return GDview_attach_virtpal(view, palette, 0) == 1 && v->virtpal;
}

// Off screen no window is ever bound: the handle says "bound" when it is made, mostly after the
// view already made its surface from the same handle. A view drawing off screen on the renderer
// it is set to, whose handle still asks for an off-screen surface of the same size, keeps what
// its renderer made (an OpenGL context is costly to make again) → true.
bool keeps_offscreen_surface(OMobj_id view, GDview* v) {
    GDwindow_info* w = v->window_info;
    if (!w || !w->offscreen || !v->virtpal || !v->state || !v->available) return false;
    int renderer = 0;
    if (!GDget_int_val(view, "renderer", &renderer) || renderer != v->renderer) return false;
    int offscreen = 0;
    if (!GDview_get_handle_info(v, nullptr, nullptr, nullptr, &offscreen) || !offscreen)
        return false;
    const int width = w->width, height = w->height, bad = w->bad_size;
    return GDview_get_window_info(v) && w->offscreen && w->width == width && w->height == height &&
           w->bad_size == bad && !bad;
}

}  // namespace

int GDview_event(OMobj_id view, int, int) {
    auto* v = GDlocal<GDview>(view);
    if (!v) return 0;
    int event = 0;
    if (!GDview_get_event(v, &event)) {
        // A handle without an event: the window is gone.
        if (v->window_info) window_gone(v);
        return 1;
    }
    OMobj_id handle = OMnull_obj;
    if (GDget_refer_db(view, "handle", &handle) <= 0) return 1;
    if (handle != v->handle && v->window_info) window_gone(v);
    v->handle = handle;
    switch (event) {
        case 1:
            if (keeps_offscreen_surface(view, v)) {
                GDview_update(view, 0, 0);
                return 1;
            }
            if (v->window_info) window_gone(v);
            break;
        case 2:
            if (!v->window_info) break;
            if (!v->virtpal) return 1;
            GDview_call_func(v, "view_resize", 0);
            // Input buffers are checked against the new size by the update.
            if (v->fb_valid || v->zb_valid) GDview_update(view, 0, 0);
            return 1;
        case 3:
            if (!v->window_info) break;
            if (v->virtpal) GDview_call_func(v, "view_refresh", 0);
            GDset_int_val(view, "trigger", 2);
            return 1;
        default:
            ERRerror("GDview_event", 0, ERR_ERROR, "Unknown event");
            return 1;
    }
    if (!GDview_get_window_info(v)) return 1;
    if (!v->virtpal) {
        GDview_update_virtpal(view);
    } else if (GDview_bind_renderer(v)) {
        GDview_update(view, 0, 0);
    }
    return 1;
}

int GDview_update_virtpal(OMobj_id view) {
    auto* v = GDlocal<GDview>(view, GDview_init);
    if (!v) return 0;
    OMobj_id palette = OMnull_obj;
    if (GDget_refer_db(view, "virtpal", &palette) <= 0) {
        if (v->virtpal) GDview_detach_virtpal(view, 0);
        return 1;
    }
    if (v->virtpal) {
        const OMobj_id pal_func = OMfind_subobj(view, OMstr_to_name("pal_func"), 1);
        if (OMis_null_obj(pal_func))
            OMcstruct_resolve_ptr(v->virtpal);
        else
            OMcstruct_resolve_ptr_seqnum(v->virtpal, OMget_obj_seq(pal_func, OMnull_obj, 0));
        if (OMcstruct_lookup_ptr(v->virtpal) == palette) return 1;
        GDview_detach_virtpal(view, 0);
        if (!attach_palette(view, v, palette)) return 1;
    } else if (!attach_palette(view, v, palette)) {
        if (!v->window_info) return 1;
        // The renderer refused the palette: try the software renderer, which takes any.
        if (!takes_any_palette(v->renderer)) {
            OMpush_ctx(view, 0, 0, 0);
            int renderer = 0;
            if (!GDget_int_val(view, "renderer", &renderer) || renderer != 0)
                GDset_int_val(view, "renderer", 0);
            OMpop_ctx(view);
        }
        return 1;
    }
    if (v->window_info && GDview_bind_renderer(v)) GDview_update(view, 0, 0);
    return 1;
}

int GDview_update_pick_ctrl(OMobj_id view) {
    auto* v = GDlocal<GDview>(view, GDview_init);
    if (!v) return 0;
    OMobj_id ctrl = OMnull_obj;
    if (GDget_refer_db(view, "pick_ctrl", &ctrl) <= 0) {
        if (!OMis_null_obj(v->pick_ctrl)) GDview_detach_pick_ctrl(view, 0);
        return 1;
    }
    // The reference is what the user set: a control it no longer names goes first, or the view
    // would keep picking with the old one.
    if (!OMis_null_obj(v->pick_ctrl) && v->pick_ctrl != ctrl) GDview_detach_pick_ctrl(view, 0);
    return GDview_attach_pick_ctrl(view, ctrl, 0);
}

int GDview_update_objects(GDview* view) {
    if (!view) return 0;
    int count = 0;
    if (!GDget_int_val(view->id, "vobjs", &count) || count == view->nobjs) return 1;
    GDview_detach_objects(view->id);
    const OMobj_id objects = OMfind_subobj(view->id, OMstr_to_name("objects"), 1);
    // The list in one piece (entry by entry, a connected list is evaluated each time).
    std::vector<OMobj_id> list;
    if (OMis_null_obj(objects) || OMget_array_refs(objects, &list) != 1) return 1;
    for (const OMobj_id& obj : list)
        if (!OMis_null_obj(obj)) GDview_attach_object(view->id, obj, 0);
    return 1;
}
