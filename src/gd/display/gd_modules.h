// The small display modules of the graphics display: cursor and doodle, view selector and
// creator, image display, county-boundary reader and the min/max modules. Each is an
// object-manager method registered by name.
#pragma once

#include "platform/om/om.h"

struct GDview;

// A cross-hair over a view: the vertical stroke (x, y_min)-(x, y_max) and the horizontal one
// (x_min, y)-(x_max, y), in window pixels.
struct GDcross {
    int x, y, x_min, y_min, x_max, y_max;
};
// The cross-hair of one pointer event, drawn with the view's current state (exclusive-or, so
// that drawing a cross again takes it away): state 1 draws the new cross, 2 the previous and
// the new one in one call, 3 the previous one only → false, drawing nothing, for any other
// state.
bool GDcross_event(GDview* view, int state, const GDcross& previous, const GDcross& now);

int DrawCursor(OMobj_id module, int event_mask, int seq);
int Doodle(OMobj_id module, int event_mask, int seq);
// Removal methods: what the module drew is kept on its "local_ptr" until then.
int DrawCursor_delete(OMobj_id module, int event_mask, int seq);
int Doodle_delete(OMobj_id module, int event_mask, int seq);

int GDview_selector_update(OMobj_id selector, int event_mask, int seq);
int GDview_creator_create(OMobj_id creator, int event_mask, int seq);
int GDview_creator_destroy(OMobj_id creator, int event_mask, int seq);
int GDview_creator_view_update(OMobj_id creator, int event_mask, int seq);

int GDdisplay_image(OMobj_id module, int event_mask, int seq);
int Read_USCounties(OMobj_id module, int event_mask, int seq);
int GDminmax_update(OMobj_id module, int event_mask, int seq);
int GDvol_minmax_update(OMobj_id module, int event_mask, int seq);
int GDminmaxArr_update(OMobj_id module, int event_mask, int seq);

// Registers by name the view's event, palette and pick methods, the create, update and delete
// methods of the field and file outputs, and the methods of the modules above → 1 when every
// name was registered. The output table itself ("GDoutput_init" ...) is GDinit's.
int GDdisplay_register_funcs();
