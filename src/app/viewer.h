// The methods of the viewer types (Keltrova.KTviewer3D, Keltrova.KTviewer2D).
#pragma once

#include "platform/om/om.h"

// At instancing: the viewer's window is put into the main window's view area when there is one
// (its size follows the area's then), else it keeps the viewer's own size.
int KTviewer_instance(OMobj_id viewer, int mask, int seq);
// "fit_view" written: the data are fitted to the window as they are turned now. A left click
// (a press and release without a drag) picks at the pointer. A file named for the picture is
// written at once.
int KTviewer_update(OMobj_id viewer, int mask, int seq);

// A 3D viewer's first picture of data just opened: data with depth are turned about the vertical
// axis and tilted towards the user, so that a box shows three of its faces, and fitted to the
// window; flat data stay face on. → true when the data were turned.
bool KTviewer_turn_new_data(OMobj_id viewer);
