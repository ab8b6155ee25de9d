// What the region modules share: the region record of the two region editors, its shape
// operations and output writer, the drawing over a view's window through the renderer's
// drawing services, and the reading of a module's view and camera.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/om/object_state.h"
#include "platform/om/om.h"

struct GDview;
struct GDcamera;
struct GDobject;

namespace kt_roi {

// Points of one freehand region, bounded so that its count (and the closing point) fits the
// region's 16-bit header word.
inline constexpr int64_t kMaxRegionPoints = 32766;

struct ROIData {
    GDview* view = nullptr;
    GDcamera* camera = nullptr;
    int mode = 0;       // 0 keeps only the newest shape
    int draw_mode = 0;  // 0 redraws the view and draws in copy mode, else rubber bands
    int option = 0;     // 0 point, 1 line, 2 box, 3 open stroke, 4 closed region
    int color = 0;
    float rgb[3] = {1.0f, 1.0f, 1.0f};

    int64_t npoints = 0;
    std::vector<int16_t> pointbuf;  // x, y per point; its size is the capacity

    int line_started = 0;    // first end stored, nothing drawn for it yet
    bool line_open = false;  // a line has its first end at index nlines
    int64_t nlines = 0;
    std::vector<int16_t> linebuf;  // x0, y0, x1, y1 per line

    int box_started = 0;
    bool box_open = false;
    int64_t nbox = 0;
    std::vector<int16_t> boxbuf;

    int free_open = 0;
    bool free_drawn = false;  // the open stroke is on screen (exclusive-or drawing)
    int64_t nfree = 0;
    int64_t top = 0;           // points of the open region
    int64_t fbuf_size = 0;     // words in use, the open region included
    int64_t region_start = 0;  // word index of the open region's header
    std::vector<int16_t> freebuf;
};

int16_t px16(int64_t v);

// ---- drawing over a view's window ----

// GDstack_push, the colour and the drawable; every sequence ends with GDstack_pop.
void begin_drawing(GDview* v, const float rgb[3]);
void set_draw_mode(GDview* v, int mode);
void set_line_style(GDview* v, int style);
void dc_lines(GDview* v, int64_t npoints, const int16_t* points);
void dc_polyline(GDview* v, int64_t npoints, const int16_t* points);
void dc_polygon(GDview* v, int64_t npoints, const int16_t* points);
// Rectangles between corner pairs: filled in copy mode, outlined in a non-zero draw mode.
void dc_rects(GDview* v, int64_t npoints, const int16_t* corners);
void dc_rect_outlines(GDview* v, int64_t npoints, const int16_t* corners);
// The triangle strip through the points, degenerate triangles skipped.
void dc_tris(GDview* v, int64_t npoints, const int16_t* points);
void dc_points(GDview* v, int64_t npoints, const int16_t* points);
// The marker of a point: the square 3 pixels around it.
void draw_markers(GDview* v, int64_t npoints, const int16_t* points);
// The renderer operation "view_refresh" after the view's change flags are recomputed.
void refresh_view(GDview* v);

// ---- reading inputs ----

// The view record of the reference `name` with window information and a render state, or null.
GDview* view_of(OMobj_id module, const char* name);
// The camera record of the camera object `camera`, or null.
GDcamera* camera_of(OMobj_id camera);
// Whether the trigger sub-object fired since the method's last run; missing: *missing set.
bool fired(OMobj_id module, const char* name, int last_run, bool* missing);
// The method's last run from "upd_func" (found with the create flag); -1 when missing.
int last_run_of(OMobj_id module);

// ---- the region record ----

// Reads "view_in", its "picked_camera", "mode", "option" and "draw_mode" → false on failure.
bool read_inputs(OMobj_id module, ROIData& r);
void read_colour(OMobj_id module, int* color, float rgb[3]);
void ROIclear(ROIData& r, bool all);
void ROIredraw(ROIData& r, GDview* v);
int ROIwrite_out_buf(OMobj_id module, ROIData& r, bool close_open);
void ROIpoint(ROIData& r, GDview* v, int state, int x, int y);
void ROIline(ROIData& r, GDview* v, int state, int x, int y);
void ROIbox(ROIData& r, GDview* v, int state, int x, int y);
void ROIfreehand(ROIData& r, GDview* v, int state, int x, int y);

// Buffer steps; false when the memory could not be had (the handler has said so).
bool add_point(ROIData& r, int x, int y);
bool start_line(ROIData& r, int x, int y);
bool start_box(ROIData& r, int x, int y);
// Opens a region with the point (continue false) or appends it; a point equal to the region's
// last one is not added.
bool free_add(ROIData& r, int x, int y, bool cont);
// Appends the region's first point again (closing it).
bool free_close_point(ROIData& r);
// Writes the open region's header and counts it as completed.
void free_complete(ROIData& r);
// Drops the open region and its words.
void free_drop(ROIData& r);
// The open region's points (top pairs), or null when none is open.
const int16_t* open_region(const ROIData& r);

// Records kept on a module's "local_ptr".
ROIData* record_of(OMobj_id module);

// The create and delete methods of a module that keeps a T on its "local_ptr": → 1 once the
// record is there; → 1 once the record that was there is gone, 0 when there was none.
template <class T>
int create_state(OMobj_id module) {
    return kt::om::ObjectState<T>(module, "local_ptr").get_or_make() ? 1 : 0;
}

template <class T>
int delete_state(OMobj_id module) {
    const kt::om::ObjectState<T> s(module, "local_ptr");
    if (!s.get()) return 0;
    s.reset();
    return 1;
}

}  // namespace kt_roi

namespace kt_roi {

// The matrix from the object's coordinates (include_own: with its own transform) to normalised
// device coordinates; without an object, the camera's own matrix (identity for a camera that
// shows nothing).
void object_to_device(GDview* v, GDcamera* c, GDobject* o, float* m16, int include_own);
// Its inverse; false (and the identity) when it has none.
bool device_to_object(GDview* v, GDcamera* c, GDobject* o, float* inverse16);

}  // namespace kt_roi

// Writes `count` 2-D nodes and the record's shapes as point, line and polyline cell sets into
// the module's "out_mesh", replacing it (append 0) or after what it holds.
int GDmap2d_write_mesh(OMobj_id module, int append, const kt_roi::ROIData& r, int64_t count,
                       const float* points, const char* name);
