// The window information of a view, read from its "handle" object, which the window layer
// writes (platform/gd/view_handle.h): "event", "window", "hdc", and for off-screen views
// "offScreen", "width" and "height".
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/gd/view_handle.h"
#include "platform/gd/window.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"

namespace {

constexpr int kOffscreenSize = 512;

OMobj_id handle_of(const GDrender_view* view) {
    OMobj_id h = OMnull_obj;
    if (!view || GDget_refer_db(view->id, "handle", &h) <= 0) return OMnull_obj;
    return h;
}

bool read_ptr(OMobj_id parent, const char* name, void** out) {
    const OMobj_id sub = OMfind_str_subobj(parent, name, 1);
    if (OMis_null_obj(sub)) return false;
    void* p = nullptr;
    // An unset pointer stands for none: the window layer writes no handle off screen.
    if (OMget_ptr_val(sub, &p, 0) < 0) return false;
    *out = p;
    return true;
}

// The handle's width or height into *out; one that is not positive sets its bit in *bad, and
// is told unless *told has the bit already (cleared when the size is good).
void offscreen_size(OMobj_id handle, const char* name, int bit, int* out, int* bad, int* told) {
    int v = 0;
    if (OMget_name_int_val(handle, OMstr_to_name(name), &v) != 1) return;
    if (v > 0) {
        *out = v;
        *bad &= ~bit;
        *told &= ~bit;
        return;
    }
    *bad |= bit;
    if (!(*told & bit)) {
        char path[512];
        ERRerror("GDview_fill_window_info", 3, ERR_ERROR,
                 "off-screen %s %d of %s is not positive; the view draws nothing until it is", name,
                 v, OMret_obj_path(handle, path, sizeof path));
    }
    *told |= bit;
}

// Every renderer holds at least the four bytes of each pixel's colour (and mostly more: depth,
// the picture read back, the output's rows). A size whose colours alone cannot fit in this
// machine's memory is refused before a renderer tries to allocate them; a renderer still
// refuses what it cannot hold beyond that.
constexpr int64_t kBytesPerPixel = 4;

int64_t machine_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? int64_t{pages} * page : INT64_MAX;
}

// A size too large is marked bad like one that is not positive (bit 4), told once while it lasts,
// and the view draws nothing until it gets a size it can hold.
void check_offscreen_area(OMobj_id handle, GDwindow_info* w, int* told) {
    constexpr int bit = 4;
    // Both sides are positive ints: their product, and four times it, fit 64 bits unsigned.
    const uint64_t bytes = uint64_t(w->width) * uint64_t(w->height) * kBytesPerPixel;
    const int64_t machine = machine_bytes();
    if (bytes <= static_cast<uint64_t>(machine)) {
        *told &= ~bit;
        return;
    }
    w->bad_size |= bit;
    if (!(*told & bit)) {
        char path[512];
        ERRerror("GDview_fill_window_info", 5, ERR_ERROR,
                 "off-screen size %d x %d of %s needs %llu bytes, more than this machine's memory "
                 "(%lld bytes); the view draws nothing until it is smaller",
                 w->width, w->height, OMret_obj_path(handle, path, sizeof path),
                 static_cast<unsigned long long>(bytes), static_cast<long long>(machine));
    }
    *told |= bit;
}

}  // namespace

int GDview_get_handle_info(GDrender_view* view, int* event, void** window, void** hdc,
                           int* offscreen) {
    const OMobj_id h = handle_of(view);
    if (OMis_null_obj(h)) return 0;
    int ev = 0;
    if (OMget_name_int_val(h, OMstr_to_name(kGDhandle_event), &ev) != 1) return 0;
    void* win = nullptr;
    if (!read_ptr(h, kGDhandle_window, &win)) return 0;
    int off = 0;
    if (OMget_name_int_val(h, OMstr_to_name(kGDhandle_offscreen), &off) != 1) off = 0;
    void* dc = nullptr;
    if (win && !read_ptr(h, kGDhandle_hdc, &dc)) return 0;
    if (event) *event = ev;
    if (window) *window = win;
    if (hdc) *hdc = dc;
    if (offscreen) *offscreen = off;
    // Off screen there is no window: the explicit flag stands for it.
    return win || off ? 1 : 0;
}

int GDview_fill_window_info(GDview* view, int event, void* window, void* hdc, int offscreen) {
    (void)event;
    (void)hdc;
    if (!view || !view->window_info) return 0;
    GDwindow_info* w = view->window_info;
    if (offscreen) {
        w->offscreen = 1;
        w->bytes_per_pixel = 3;
        w->bits_per_pixel = 24;
        w->width = kOffscreenSize;
        w->height = kOffscreenSize;
        w->instance = nullptr;
        w->window = nullptr;
        w->ppi_x = w->ppi_y = 0;
        w->x = w->y = 0;
        const OMobj_id h = handle_of(view);
        w->bad_size = 0;
        offscreen_size(h, kGDhandle_width, 1, &w->width, &w->bad_size, &view->size_told);
        offscreen_size(h, kGDhandle_height, 2, &w->height, &w->bad_size, &view->size_told);
        if (!w->bad_size) check_offscreen_area(h, w, &view->size_told);
        return 1;
    }
    w->instance = GDwindow_instance(window);
    w->window = window;
    if (!w->offscreen) GDwindow_client_rect(window, &w->x, &w->y, &w->width, &w->height);
    int bits = 24, px = 0, py = 0;
    GDwindow_device_caps(window, &bits, &px, &py);
    w->bits_per_pixel = bits == 8 ? 8 : 24;
    w->bytes_per_pixel = w->bits_per_pixel / 8;
    w->ppi_x = px;
    w->ppi_y = py;
    return 1;
}

int GDview_get_window_info(GDrender_view* view) {
    // Read at the view's creation, at each event of its window and by renderers: a size that
    // stays wrong is told once (the draws of the view use the even key before this one).
    const ErrRepeatScope once_per_condition(view ? static_cast<uint64_t>(view->id.elem) * 2 + 1
                                                 : 0);
    int event = 0, off = 0;
    void* window = nullptr;
    void* hdc = nullptr;
    if (!GDview_get_handle_info(view, &event, &window, &hdc, &off)) return 0;
    if (!view->window_info) {
        view->window_info = static_cast<GDwindow_info*>(
            kt::alloc_bytes(sizeof(GDwindow_info), "can't allocate window info"));
        if (!view->window_info) return 0;
    }
    return GDview_fill_window_info(GDview_of(view), event, window, hdc, off);
}

int GDview_update_window_rect(GDrender_view* view) {
    if (!view || !view->window_info) return 0;
    GDwindow_info* w = view->window_info;
    if (w->offscreen) return 1;
    GDwindow_client_rect(w->window, &w->x, &w->y, &w->width, &w->height);
    return 1;
}

int GDview_has_window(GDview* view) {
    const OMobj_id h = handle_of(view);
    void* win = nullptr;
    return !OMis_null_obj(h) && read_ptr(h, kGDhandle_window, &win) && win ? 1 : 0;
}

int GDview_get_event(GDview* view, int* event) {
    const OMobj_id h = handle_of(view);
    int ev = 0;
    if (OMis_null_obj(h) || OMget_name_int_val(h, OMstr_to_name(kGDhandle_event), &ev) != 1) return 0;
    if (event) *event = ev;
    return 1;
}

int GDview_free_window_info(GDview* view) {
    if (!view || !view->window_info) return 0;
    std::free(view->window_info);
    view->window_info = nullptr;
    return 1;
}
