// The recording renderer (renderer number 6): a renderer that draws nothing and writes down
// every operation the scene core calls on it, with its arguments, as one text line per call in
// a log kept per view. It accepts every view that has a window and a palette, keeps a render
// state and a state stack like any renderer, and lets tests and diagnostics see what a redraw
// asks of a renderer.
//
// Each operation is registered as "GDrec_<operation>" (GDrec_view_clear, GDrec_prim_3d_lines,
// ...), plus "GDrec_view_get_buffers", which hands blank buffers of the window's size to the
// view's output.
//
// Every call is also counted per operation. In the counting mode the recorder writes nothing
// and only counts, so that timing a redraw on it measures the scene core and not the writing
// of the log.
#pragma once

#include <cstdint>
#include <string>

#include "platform/om/om.h"

struct GDrender_view;

// Registers the recorder's operations → 1 when all were registered.
int GDrec_register();

// The log of a view: one line per call, oldest first ("view_clear\n", "state_set_color 1 0 0\n",
// ...). Empty for a view that was never drawn.
std::string GDrec_log(const GDrender_view* view);
std::string GDrec_log_of(OMobj_id view);
// What the primitive operations drew in a view since its log was last cleared, per object name
// and operation: records, vertices, primitives (points, segments, triangles, quadrilaterals,
// polygons; 1 for an image, volume or text) and the range of the colours they carry, one line
// per operation under a line naming the object. Empty for a view that drew nothing.
std::string GDrec_summary(const GDrender_view* view);
std::string GDrec_summary_of(OMobj_id view);
void GDrec_clear(const GDrender_view* view);
void GDrec_clear_of(OMobj_id view);
// Forgets every log and every count, and writes logs again.
void GDrec_clear_all();

// What the recorder keeps of a call, for every view alike: GD_REC_LOG writes its line into the
// view's log and counts it, GD_REC_COUNT only counts it. Either way the operation does what a
// renderer must.
enum : int { GD_REC_LOG = 0, GD_REC_COUNT = 1 };
// → 1; 0 for an unknown mode (the mode stays as it was).
int GDrec_set_mode(int mode);
int GDrec_get_mode();
// Calls of the operation of that name (a slot name such as "prim_3d_tris", or
// "view_get_buffers") since the counts were last cleared, over every view; -1 for a name that
// is no operation of the recorder.
int64_t GDrec_count(const char* op);
// Calls of every operation together.
int64_t GDrec_count_all();
void GDrec_clear_counts();
