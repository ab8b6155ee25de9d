// Two modules that draw straight onto a view's window, outside its redraw: a full-window
// cross-hair at the pointer (DrawCursor) and rubber-band lines, boxes and free-hand strokes
// (Doodle). In exclusive-or drawing a shape drawn twice is gone again, which is how the rubber
// shapes follow the pointer without a redraw.
//
// Each module keeps what it drew in a record on its own "local_ptr", so that two cursors or
// two doodles on different views never erase or redraw each other's shapes. A module made
// without "local_ptr" falls back on one record shared by every such module.
//
// The drawing itself is a renderer's drawing service (the view's own renderer's, else the first
// that offers one), so that the modules run on whichever build brings one and say so once when
// none does.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/om/object_state.h"
#include "src/gd/display/gd_modules.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"

namespace {

bool g_told_no_dc = false;

// The service, or null after saying once that no renderer draws over the views.
template <typename Fn>
Fn dc_service(Fn fn, const char* what) {
    if (!fn && !g_told_no_dc) {
        g_told_no_dc = true;
        ERRerror(what, 0, ERR_ERROR, "not registered: no renderer draws over the views");
    }
    return fn;
}

void dc_lines(GDview* v, int npoints, const int16_t* points) {
    if (npoints <= 0) return;
    if (auto fn = dc_service(GDrenderer_services_for(v).dc_lines, "dc_lines"))
        fn(v->state, npoints, points, nullptr, nullptr);
}

void dc_polyline(GDview* v, int npoints, const int16_t* points) {
    if (npoints <= 0) return;
    if (auto fn = dc_service(GDrenderer_services_for(v).dc_polyline, "dc_polyline"))
        fn(v->state, npoints, points, nullptr, nullptr, 0);
}

int16_t px(int v) {
    return static_cast<int16_t>(
        std::clamp(v, static_cast<int>(INT16_MIN), static_cast<int>(INT16_MAX)));
}

void say(const char* module, const char* text) {
    ERRprint(1, "[%s]: %s\n", module, text);
}

bool read_int(OMobj_id module, const char* name, int* out, const char* who, const char* text) {
    if (GDget_int_val(module, name, out)) return true;
    say(who, text);
    return false;
}

bool has_view(OMobj_id module, const char* who) {
    OMobj_id view = OMnull_obj;
    if (GDget_refer_db(module, "view_in", &view) > 0) return true;
    say(who, "Can't get view");
    return false;
}

// The view record of "view_in", ready for drawing over its window.
GDview* view_record(OMobj_id module, const char* who) {
    OMobj_id view = OMnull_obj;
    if (GDget_refer_db(module, "view_in", &view) <= 0) return nullptr;
    auto* v = GDlocal<GDview>(view, GDview_init);
    if (!v) {
        say(who, "Can't get view information");
        return nullptr;
    }
    if (!v->window_info || !v->state) {
        say(who, "Winfo or State not initialized in view");
        return nullptr;
    }
    return v;
}

template <typename T>
T* module_record(OMobj_id module, T* shared) {
    if (T* own = kt::om::ObjectState<T>(module, "local_ptr").get_or_make()) return own;
    return shared;
}

// ---- cursor ----

struct CursorState {
    int last_x = 0;
    int last_y = 0;
};

CursorState g_shared_cursor;

GDcross full_window_cross(int x, int y, int w, int h) {
    return GDcross{x, y, 0, 0, w, h};
}

void cross_points(int16_t* p, const GDcross& c) {
    const int16_t pts[8] = {px(c.x), px(c.y_min), px(c.x), px(c.y_max),
                            px(c.x_min), px(c.y), px(c.x_max), px(c.y)};
    std::copy(pts, pts + 8, p);
}

// ---- doodle ----

struct Segment {
    int16_t x0, y0, x1, y1;
};

constexpr int kBoxPoints = 5;
constexpr int kStrokeMax = 200;
constexpr int kStrokeSlot = 1 + 2 * kStrokeMax;  // point count, then x, y pairs

// One kind of shape: finished shapes one after the other, and the one being drawn after them.
struct ShapeBuffer {
    std::vector<int16_t> data;  // capacity * slot values
    int capacity = 0;           // shapes room is kept for
    int count = 0;              // finished shapes
    bool rubber = false;        // a rubber shape is on screen
    bool open = false;          // a press started the shape at index count
    int points = 0;             // points of the stroke being drawn (free-hand)

    void clear() {
        data.clear();
        data.shrink_to_fit();
        capacity = count = points = 0;
        rubber = open = false;
    }
    // Room for the shape at index count; buffers grow by `step` shapes when a press finds them
    // full.
    bool make_room(int slot, int first, int step, const char* message) {
        if (count < capacity) return true;
        const int want = capacity == 0 ? first : capacity + step;
        const bool grown = kt::alloc_retry(message, [&] {
            try {
                data.resize(static_cast<size_t>(want) * static_cast<size_t>(slot), 0);
                return true;
            } catch (const std::bad_alloc&) {
                return false;
            }
        });
        if (grown) capacity = want;
        return grown;
    }
    int16_t* shape(int slot, int index) { return data.data() + static_cast<size_t>(index) * slot; }
};

struct DoodleState {
    ShapeBuffer lines;  // 4 values per segment
    ShapeBuffer boxes;  // 10 values per box
    ShapeBuffer frees;  // kStrokeSlot values per stroke
};

DoodleState g_shared_doodle;

void set_draw_mode(GDview* v, int mode) {
    GDstate_set_draw_mode(v, mode);
}

void prepare(GDview* v) {
    GDstack_push(v);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    GDstate_set_color(v, white);
    GDstate_set_drawable(v, 1);
}

void redraw_finished(GDview* v, DoodleState& d) {
    set_draw_mode(v, 0);
    dc_lines(v, 2 * d.lines.count, d.lines.data.data());
    for (int i = 0; i < d.boxes.count; ++i) dc_polyline(v, kBoxPoints, d.boxes.shape(10, i));
    for (int i = 0; i < d.frees.count; ++i) {
        int16_t* s = d.frees.shape(kStrokeSlot, i);
        dc_polyline(v, s[0], s + 1);
    }
}

void fill_box(int16_t* b, int x, int y) {
    const int16_t x0 = b[0];
    const int16_t y0 = b[1];
    const int16_t pts[10] = {x0, y0, px(x), y0, px(x), px(y), x0, px(y), x0, y0};
    std::copy(pts, pts + 10, b);
}

void doodle_line(GDview* v, ShapeBuffer& b, int state, int x, int y, int a) {
    switch (state) {
        case 1: {
            if (!b.make_room(4, 10, 10, "can't alloc linebuf")) break;
            int16_t* s = b.shape(4, b.count);
            s[0] = px(x);
            s[1] = px(y);
            s[2] = px(x);
            s[3] = px(y);
            b.rubber = false;
            b.open = true;
            break;
        }
        case 2:
        case 3: {
            // A drag or release without its press (or after the shapes were dropped) has no
            // segment to draw.
            if (!b.open) break;
            int16_t* s = b.shape(4, b.count);
            set_draw_mode(v, a);
            if (a) {
                // At release the rubber segment is erased only when one was drawn.
                if (b.rubber)
                    dc_lines(v, 2, s);
                else if (state == 2)
                    b.rubber = true;
                if (state == 3) set_draw_mode(v, 0);
            }
            s[2] = px(x);
            s[3] = px(y);
            dc_lines(v, 2, s);
            if (state == 3) {
                ++b.count;
                b.open = false;
                b.rubber = false;
            }
            break;
        }
        default:
            say("Doodle", "Unknown state");
    }
    GDstack_pop(v);
}

void doodle_box(GDview* v, ShapeBuffer& b, int state, int x, int y, int a) {
    switch (state) {
        case 1: {
            if (!b.make_room(10, 10, 10, "can't alloc boxbuf")) break;
            int16_t* s = b.shape(10, b.count);
            s[0] = px(x);
            s[1] = px(y);
            fill_box(s, x, y);
            b.rubber = false;
            b.open = true;
            break;
        }
        case 2:
        case 3: {
            if (!b.open) break;
            int16_t* s = b.shape(10, b.count);
            set_draw_mode(v, a);
            GDstate_set_line_style(v, 1);
            if (a) {
                if (b.rubber)
                    dc_polyline(v, kBoxPoints, s);
                else if (state == 2)
                    b.rubber = true;
                if (state == 3) set_draw_mode(v, 0);
            }
            fill_box(s, x, y);
            if (state == 3) GDstate_set_line_style(v, 0);
            dc_polyline(v, kBoxPoints, s);
            if (state == 3) {
                ++b.count;
                b.open = false;
                b.rubber = false;
            }
            break;
        }
        default:
            say("Doodle", "Unknown state");
    }
    GDstack_pop(v);
}

void doodle_freehand(GDview* v, ShapeBuffer& b, int state, int x, int y, int a) {
    switch (state) {
        case 1: {
            if (!b.make_room(kStrokeSlot, 1, 1, "can't alloc freebuf")) break;
            int16_t* s = b.shape(kStrokeSlot, b.count);
            s[0] = 0;
            s[1] = px(x);
            s[2] = px(y);
            b.points = 1;
            b.rubber = false;
            b.open = true;
            break;
        }
        case 2:
        case 3: {
            if (!b.open) break;
            int16_t* s = b.shape(kStrokeSlot, b.count);
            set_draw_mode(v, a);
            if (a) {
                if (b.rubber)
                    dc_polyline(v, b.points, s + 1);
                else
                    b.rubber = true;
                if (state == 3) set_draw_mode(v, 0);
            }
            if (b.points < kStrokeMax) {
                s[1 + 2 * b.points] = px(x);
                s[2 + 2 * b.points] = px(y);
                ++b.points;
            }
            dc_polyline(v, b.points, s + 1);
            if (state == 3) {
                s[0] = static_cast<int16_t>(b.points);
                ++b.count;
                b.open = false;
                b.rubber = false;
                b.points = 0;
            }
            break;
        }
        default:
            say("Doodle", "Unknown state");
    }
    GDstack_pop(v);
}

}  // namespace

bool GDcross_event(GDview* v, int state, const GDcross& previous, const GDcross& now) {
    int16_t pts[16];
    switch (state) {
        case 1:
            cross_points(pts, now);
            dc_lines(v, 4, pts);
            return true;
        case 2:
            cross_points(pts, previous);
            cross_points(pts + 8, now);
            dc_lines(v, 8, pts);
            return true;
        case 3:
            cross_points(pts, previous);
            dc_lines(v, 4, pts);
            return true;
        default:
            return false;
    }
}

int DrawCursor(OMobj_id module, int, int) {
    const char* const who = "DrawCursor";
    if (!has_view(module, who)) return 0;
    int state = 0;
    int x = 0;
    int y = 0;
    if (!read_int(module, "state", &state, who, "Can't get state") ||
        !read_int(module, "x", &x, who, "Can't get x") ||
        !read_int(module, "y", &y, who, "Can't get y"))
        return 0;
    GDview* v = view_record(module, who);
    if (!v) return 0;
    CursorState* c = module_record(module, &g_shared_cursor);
    const int w = v->window_info->width;
    const int h = v->window_info->height;
    GDstack_push(v);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    GDstate_set_color(v, white);
    GDstate_set_draw_mode(v, 1);
    GDstate_set_drawable(v, 1);
    if (!GDcross_event(v, state, full_window_cross(c->last_x, c->last_y, w, h),
                       full_window_cross(x, y, w, h)))
        say(who, "Unknown event");
    c->last_x = x;
    c->last_y = y;
    GDstack_pop(v);
    return 1;
}

int DrawCursor_delete(OMobj_id module, int, int) {
    kt::om::ObjectState<CursorState>(module, "local_ptr").reset();
    return 1;
}

int Doodle(OMobj_id module, int, int) {
    const char* const who = "Doodle";
    const OMobj_id update = OMfind_subobj(module, OMstr_to_name("update"), 1);
    if (OMis_null_obj(update)) return 0;
    const int update_seq = OMget_obj_seq(update, OMnull_obj, 0);
    const OMobj_id state_obj = OMfind_subobj(module, OMstr_to_name("state"), 0);
    if (OMis_null_obj(state_obj)) {
        say(who, "Can't get state");
        return 0;
    }
    if (OMget_obj_seq(state_obj, OMnull_obj, 3) < update_seq) {
        say(who, "State has not changed");
        return 0;
    }
    int state = 0;
    if (OMget_int_val(state_obj, &state) != 1) {
        say(who, "Can't get state");
        return 0;
    }
    if (!has_view(module, who)) return 0;
    int mode = 0;
    if (!read_int(module, "mode", &mode, who, "Can't get mode")) return 0;
    DoodleState* d = module_record(module, &g_shared_doodle);
    if (mode == 0) {
        // Finished shapes are not kept: only the one being drawn stays.
        for (ShapeBuffer* b : {&d->lines, &d->boxes, &d->frees})
            if (b->count != 0) b->clear();
    }
    int x = 0;
    int y = 0;
    int option = 0;
    int draw_mode = 0;
    if (!read_int(module, "x", &x, who, "Can't get x") ||
        !read_int(module, "y", &y, who, "Can't get y") ||
        !read_int(module, "option", &option, who, "Can't get option") ||
        !read_int(module, "draw_mode", &draw_mode, who, "Can't get draw_mode"))
        return 0;
    GDview* v = view_record(module, who);
    if (!v) return 0;
    if (draw_mode == 0 || state == 1) {
        // Back to the rendered image without what was drawn over it.
        v->flags = GDview_get_change_flags(v);
        GDview_call_func(v, "view_swap2", 0);
        prepare(v);
        if (mode != 0) redraw_finished(v, *d);
    } else {
        prepare(v);
    }
    switch (option) {
        case 0:
            doodle_line(v, d->lines, state, x, y, draw_mode);
            break;
        case 1:
            doodle_box(v, d->boxes, state, x, y, draw_mode);
            break;
        case 2:
            doodle_freehand(v, d->frees, state, x, y, draw_mode);
            break;
        default:
            say(who, "Unknown option");
            GDstack_pop(v);
    }
    return 1;
}

int Doodle_delete(OMobj_id module, int, int) {
    kt::om::ObjectState<DoodleState>(module, "local_ptr").reset();
    return 1;
}
