// Drawing over a view's window for the region modules, through the drawing services of the
// view's renderer (lines, polylines, polygons), and the reading of a module's view and camera.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "src/gd/roi/roi_internal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"

namespace kt_roi {

namespace {

// Wraps the renderer's line, polyline and polygon services so that the region modules can draw
// pixel lists into a view. Rectangles, triangle strips, points and markers are reduced to those
// three calls. A caller pushes the graphics state with begin_drawing, sets the draw mode or line
// style, draws, and pops the stack itself. Where a service is missing nothing is drawn, and this
// flag, shared by the services, keeps the report to one. The last functions resolve a module's
// view and camera and compare sequence numbers to tell which input changed since the last run.
bool g_roi_told_no_dc = false;

template <typename Fn>
Fn roi_service(Fn fn, const char* what) {
    if (!fn && !g_roi_told_no_dc) {
        g_roi_told_no_dc = true;
        ERRerror(what, 0, ERR_ERROR, "not registered: no renderer draws over the views");
    }
    return fn;
}

// The services take an int count; larger lists are drawn in pieces of whole primitives.
constexpr int64_t kPiece = 1 << 20;

}  // namespace

// Clamps instead of letting the cast wrap: 40000 becomes 32767, where a bare cast would give
// -25536 and throw the point to the other side.
int16_t px16(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// Leaves the graphics state pushed; the caller must match it with GDstack_pop once it has drawn.
void begin_drawing(GDview* v, const float rgb[3]) {
    GDstack_push(v);
    GDstate_set_color(v, rgb);
    GDstate_set_drawable(v, 1);
}

void set_draw_mode(GDview* v, int mode) {
    GDstate_set_draw_mode(v, mode);
}

void set_line_style(GDview* v, int style) {
    GDstate_set_line_style(v, style);
}

// Each pair of points is a segment of its own, so an odd last point is dropped. kPiece is even, so
// cutting the list never splits a pair.
void dc_lines(GDview* v, int64_t npoints, const int16_t* points) {
    npoints -= npoints % 2;
    if (npoints <= 0 || !points) return;
    auto fn = roi_service(GDrenderer_services_for(v).dc_lines, "dc_lines");
    if (!fn) return;
    for (int64_t i = 0; i < npoints; i += kPiece)
        fn(v->state, static_cast<int>(std::min(kPiece, npoints - i)), points + 2 * i, nullptr,
           nullptr);
}

void dc_polyline(GDview* v, int64_t npoints, const int16_t* points) {
    if (npoints <= 0 || !points) return;
    auto fn = roi_service(GDrenderer_services_for(v).dc_polyline, "dc_polyline");
    if (!fn) return;
    // Pieces share their end points so that the line stays unbroken.
    for (int64_t i = 0; i < npoints; i += kPiece - 1) {
        const int64_t n = std::min(kPiece, npoints - i);
        fn(v->state, static_cast<int>(n), points + 2 * i, nullptr, nullptr, 0);
        // With exactly kPiece points the first piece is the whole line, and without this stop a
        // second piece of one point would follow. With one point more, the second piece holds the
        // last two points.
        if (i + n >= npoints) break;
    }
}

// A polygon cannot be cut into pieces as lines can, so a count above INT_MAX is not drawn at all.
void dc_polygon(GDview* v, int64_t npoints, const int16_t* points) {
    if (npoints < 3 || !points || npoints > INT_MAX) return;
    if (auto fn = roi_service(GDrenderer_services_for(v).dc_polygon, "dc_polygon"))
        fn(v->state, static_cast<int>(npoints), points, nullptr, nullptr);
}

void dc_rect_outlines(GDview* v, int64_t npoints, const int16_t* corners) {
    for (int64_t i = 0; i + 1 < npoints; i += 2) {
        const int16_t* c = corners + 2 * i;
        const int16_t x0 = std::min(c[0], c[2]), x1 = std::max(c[0], c[2]);
        const int16_t y0 = std::min(c[1], c[3]), y1 = std::max(c[1], c[3]);
        // The first corner is repeated as the fifth point to close the outline.
        const int16_t loop[10] = {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
        dc_polyline(v, 5, loop);
    }
}

void dc_rects(GDview* v, int64_t npoints, const int16_t* corners) {
    // Any nonzero draw mode, such as the exclusive-or one, gets outlines; only mode 0 sends the
    // rectangles to the polygon service.
    if (v->state && v->state->draw_mode != 0) {
        dc_rect_outlines(v, npoints, corners);
        return;
    }
    for (int64_t i = 0; i + 1 < npoints; i += 2) {
        const int16_t* c = corners + 2 * i;
        const int16_t x0 = std::min(c[0], c[2]), x1 = std::max(c[0], c[2]);
        const int16_t y0 = std::min(c[1], c[3]), y1 = std::max(c[1], c[3]);
        const int16_t quad[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
        dc_polygon(v, 4, quad);
    }
}

// Reads the points as a strip: each point from the third on forms a triangle with the two before
// it, so 4 points give 2 triangles.
void dc_tris(GDview* v, int64_t npoints, const int16_t* p) {
    for (int64_t i = 2; i < npoints; ++i) {
        const int16_t* a = p + 2 * (i - 2);
        const int16_t* b = p + 2 * (i - 1);
        const int16_t* c = p + 2 * i;
        // Twice the signed area, in 64 bits because two differences of up to 65535 multiply past
        // the int range. Zero means that the three points lie on one line, and such a triangle is
        // skipped.
        const int64_t area = (int64_t(b[0]) - a[0]) * (int64_t(c[1]) - a[1]) -
                             (int64_t(b[1]) - a[1]) * (int64_t(c[0]) - a[0]);
        if (area == 0) continue;
        const int16_t tri[6] = {a[0], a[1], b[0], b[1], c[0], c[1]};
        dc_polygon(v, 3, tri);
    }
}

void dc_points(GDview* v, int64_t npoints, const int16_t* points) {
    std::vector<int16_t> segs;
    segs.reserve(static_cast<size_t>(std::max<int64_t>(npoints, 0)) * 4);
    for (int64_t i = 0; i < npoints; ++i) {
        // A point is drawn as a segment that starts and ends on the same pixel.
        segs.insert(segs.end(),
                    {points[2 * i], points[2 * i + 1], points[2 * i], points[2 * i + 1]});
    }
    dc_lines(v, 2 * npoints, segs.data());
}

void draw_markers(GDview* v, int64_t npoints, const int16_t* points) {
    for (int64_t i = 0; i < npoints; ++i) {
        const int x = points[2 * i];
        const int y = points[2 * i + 1];
        // A marker at 10, 10 spans 7 to 13 both ways; px16 keeps the corners in range near the
        // limits.
        const int16_t corners[4] = {px16(x - 3), px16(y - 3), px16(x + 3), px16(y + 3)};
        dc_rects(v, 2, corners);
    }
}

void refresh_view(GDview* v) {
    v->flags = GDview_get_change_flags(v);
    GDview_call_func(v, "view_refresh", 0);
}

// Hands out a view only when it has both a window info and a state, which callers such as
// cursor_inputs read without checking.
GDview* view_of(OMobj_id module, const char* name) {
    OMobj_id view = OMnull_obj;
    if (GDget_refer_db(module, name, &view) <= 0) return nullptr;
    auto* v = GDlocal<GDview>(view, GDview_init);
    if (!v || !v->window_info || !v->state) return nullptr;
    return v;
}

GDcamera* camera_of(OMobj_id camera) {
    if (OMis_null_obj(camera)) return nullptr;
    return GDlocal<GDcamera>(camera, GDcamera_create);
}

// The sequence number against which fired compares its inputs; -1 tells that the module has no
// upd_func.
int last_run_of(OMobj_id module) {
    const OMobj_id upd = OMfind_subobj(module, OMstr_to_name("upd_func"), 1);
    if (OMis_null_obj(upd)) return -1;
    return OMget_obj_seq(upd, OMnull_obj, 0);
}

// The missing flag is set but never cleared here, so one flag can gather the result of several
// calls; the caller must clear it first.
bool fired(OMobj_id module, const char* name, int last_run, bool* missing) {
    const OMobj_id t = OMfind_subobj(module, OMstr_to_name(name), 0);
    if (OMis_null_obj(t)) {
        *missing = true;
        return false;
    }
    return OMget_obj_seq(t, OMnull_obj, 3) > last_run;
}

}  // namespace kt_roi
