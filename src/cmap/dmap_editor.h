// The datamap editor: a module that points at a datamap ("dmap_in") and edits its object-manager
// values only (the datamap's own methods rebuild its tables): it picks a ready-made datamap from a
// library, loads a whole colour ramp as control points, and adds or deletes ranges. Main thread
// only.
#pragma once

#include "platform/om/om.h"

// Instance method: lists the library's datamaps in "dmapNames". → 1.
int DMAPeditor_init(OMobj_id editor, int event_mask, int seq);
// Update method → 1, or 0 when "dmap_in" leads to no datamap or an edit was refused.
int DMAPeditor(OMobj_id editor, int event_mask, int seq);

// Splits the last range in two (the editor's "curRange" must name it). → 1 when split.
int DMAPadd_range(OMobj_id editor, OMobj_id dmap);
// Deletes the range "curRange" of the editor; its neighbours take over its bounds. → 1 when
// deleted.
int DMAPdelete_range(OMobj_id editor, OMobj_id dmap);
// The user names of the library's sub-objects into the editor's "dmapNames". → 1.
int DMAPlist_library(OMobj_id editor, OMobj_id library);
// The editor's "controlPointData" (four floats per point: red, green, blue, alpha in the RGB
// model) becomes the one range of the datamap. → 1 when loaded.
int DMAPset_control_points(OMobj_id editor, OMobj_id dmap, OMobj_id data);
// Merges the library datamap "curDmapName" into the datamap. → 1 when merged.
int DMAPload_from_library(OMobj_id editor, OMobj_id dmap, OMobj_id library);
