// Modules on the graphics-object tree of a scene and beside it: attributes set over a subtree,
// the extent and the key transforms of a subtree, the object selector that lists a view's
// objects with a name prefix left out, mirrored object lists, name and render-mode choices kept
// in step, and the sphere generator. Each is an update method registered by name, called by the
// object manager with (object id, event mask, sequence number). Main thread only.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

// ---- attributes over a subtree ----

// Print-friendly colours: white turns black while "use_EcoPrint" is on, black turns white when
// it is off (objects named by the "except_name" prefix and invisible ones are left alone).
int KTset_ecoprintobj_update(OMobj_id module, int event_mask, int seq);
// The "inherit" of every object's properties.
int KTset_props_update(OMobj_id module, int event_mask, int seq);
// Every object's "cache_size" and "cached"; "cache_toobig" tells whether a field outgrew its
// cache. → 1 when some object changed.
int KTset_cache_size_update(OMobj_id module, int event_mask, int seq);
// Every object's "use_altobj"; an object without an alternate object takes its parent's.
int KTset_altobj_update(OMobj_id module, int event_mask, int seq);

// ---- extent and key transforms of a subtree ----

// The box of the coordinates of every object of the subtree, as "xmin" ... "zmax".
int KTget_extent_update(OMobj_id module, int event_mask, int seq);
// Copies of the transforms of the subtree's objects into "keys" (with "keyframe" 1 only those
// changed since the last run).
int KTget_key_xform_update(OMobj_id module, int event_mask, int seq);

// ---- object selector ----

int KTGDobj_sel_update(OMobj_id selector, int event_mask, int seq);
int KTGDobj_sel_delete(OMobj_id selector, int event_mask, int seq);

// ---- mirrored object lists ----

int KTmirror_objects_update(OMobj_id module, int event_mask, int seq);
int KTmirror_objects_select_change_names(OMobj_id module, int event_mask, int seq);
int KTmirror_objects_select_change_select(OMobj_id module, int event_mask, int seq);
int KTmirror_objects_select_all_items(OMobj_id module, int event_mask, int seq);
int KTmirror_objects_change_mirror(OMobj_id module, int event_mask, int seq);

// ---- a name and its position, a render mode and its six modes ----

int KTobjname_select_update1(OMobj_id module, int event_mask, int seq);
int KTobjname_select_update2(OMobj_id module, int event_mask, int seq);
int KTmodes_select_update1(OMobj_id module, int event_mask, int seq);
int KTmodes_select_update2(OMobj_id module, int event_mask, int seq);

// The six modes (points, lines, surf, volume, bounds, normals) of a predefined render mode;
// an index outside the table gives all zeros.
void KTrender_mode_row(int index, bool hidden_line, int modes[6]);
// The predefined render mode the six modes form → its index (9 for none), *hidden_line set.
int KTrender_mode_index(const int modes[6], int* hidden_line);

// ---- sphere generator ----

// Bands of the finest sphere made: its arrays stay within what a field's counts hold.
inline constexpr int kSphereMaxSubdiv = 8192;
// Cell type of the polygon set the sphere is written to.
inline constexpr int kSphereCellType = 19;

struct SphereSizes {
    int64_t nnodes = 0;
    int64_t npolys = 0;
    int64_t nconnect = 0;
};
// The array sizes of a sphere of n bands; all 0 outside 2 .. kSphereMaxSubdiv.
SphereSizes KTsphere_sizes(int n);
// Fills the arrays (sizes as KTsphere_sizes(n), n in 2 .. kSphereMaxSubdiv) of a sphere of
// radius r: 3 floats per node, the node count of each polygon, the polygons' nodes.
void KTsphere_build(int n, double r, float* xyz, int32_t* counts, int64_t* connect);

// "subdiv" (bands between the poles) and "radius" → the sphere in "fld_out". → 0 always.
int KTgen_sphere_update(OMobj_id module, int event_mask, int seq);
