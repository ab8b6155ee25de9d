// The recording renderer (renderer number 6): a renderer that draws nothing and writes down
// every operation the scene core calls on it, with its arguments, as one text line per call in
// a log kept per view. It accepts every view that has a window and a palette, keeps a render
// state and a state stack like any renderer, and lets tests and diagnostics see what a redraw
// asks of a renderer.
//
// Each operation is registered as "GDrec_<operation>" (GDrec_view_clear, GDrec_prim_3d_lines,
// ...), plus "GDrec_view_get_buffers", which hands blank buffers of the window's size to the
// view's output.
#pragma once

#include <string>

#include "platform/om/om.h"

struct GDview;

// Registers the recorder's operations → 1 when all were registered.
int GDrec_register();

// The log of a view: one line per call, oldest first ("view_clear\n", "state_set_color 1 0 0\n",
// ...). Empty for a view that was never drawn.
std::string GDrec_log(const GDview* view);
std::string GDrec_log_of(OMobj_id view);
void GDrec_clear(const GDview* view);
void GDrec_clear_of(OMobj_id view);
// Forgets every log.
void GDrec_clear_all();
