// The region modules of the graphics display: the continuous and click-driven region editors,
// the conversion of a region buffer into a mesh, the 2-D cursor, the mesh point editor and the
// region rasteriser. Each entry point is an object-manager method registered by name.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

struct GDview;
struct GDcamera;
struct GDobject;

int GDroi2d_cont_create(OMobj_id module, int event_mask, int seq);
int GDroi2d_cont_update(OMobj_id module, int event_mask, int seq);
int GDroi2d_cont_delete(OMobj_id module, int event_mask, int seq);
int GDroi2d_click_create(OMobj_id module, int event_mask, int seq);
int GDroi2d_click_update(OMobj_id module, int event_mask, int seq);
int GDroi2d_click_delete(OMobj_id module, int event_mask, int seq);

int GDmap2d_ss_update(OMobj_id module, int event_mask, int seq);

int GDdraw2d_cursor_create(OMobj_id module, int event_mask, int seq);
int GDdraw2d_cursor_update(OMobj_id module, int event_mask, int seq);
int GDdraw2d_cursor_delete(OMobj_id module, int event_mask, int seq);

int GDedit_mesh_create(OMobj_id module, int event_mask, int seq);
int GDedit_mesh_update(OMobj_id module, int event_mask, int seq);
int GDedit_mesh_delete(OMobj_id module, int event_mask, int seq);

int GDvector2raster_update(OMobj_id module, int event_mask, int seq);

// Registers every method above by name → 1 when each name was registered.
int GDroi_register();
