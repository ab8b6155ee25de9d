// Small object-manager helpers shared by the colour-map editor modules.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

namespace kt_cmap {

inline bool has(OMobj_id id) {
    return !OMis_null_obj(id);
}

// A sub-object by name (lookup mode 0 for writing, 1 for reading), or the null id.
inline OMobj_id sub(OMobj_id parent, const char* name, int mode = 0) {
    return has(parent) ? OMfind_subobj(parent, OMstr_to_name(name), mode) : OMnull_obj;
}

// Element i of an array of groups, or the null id.
OMobj_id array_elem(OMobj_id array, int64_t index);
// True for an array of groups.
bool is_group_array(OMobj_id id);
// The array of groups a reference names ("ranges => DataRange"), or the null id.
OMobj_id referenced_array(OMobj_id ref);
// True when the reference holder is a list ("&controlPoints[]"), not a single reference.
bool is_list(OMobj_id ref);
// The object entry i of a list of references leads to, or the null id.
OMobj_id list_target(OMobj_id list, int64_t index);
// Connects a list of references to a whole array of groups, as "list => array" does: the list
// then follows the array's size. → true when connected.
bool connect_to(OMobj_id list, OMobj_id array);
// A new, empty array of control points ("DMAP.DatamapValue name[]") under parent, or the null id.
OMobj_id create_point_array(OMobj_id parent, const char* name);

// A datamap's "currentColorModel": its control points hold red, green and blue, or hue,
// saturation and value (DMAP.Datamap and DMAP.DefaultDatamap).
enum : int { kDatamapRGB = 0, kDatamapHSV = 1 };
// Sets the datamap's "currentColorModel" and makes its "colorModel" convert that model, so that
// the colours drawn are those the control points hold. → true when both were set.
bool set_color_model(OMobj_id dmap, int current);

// Keeps the point cells of a colour-map mesh one per node, in node order, so that a view can
// pick every point: its first cell set of point cells gets the mesh's node count and the
// connectivity 0, 1, ... A mesh without cell sets gets such a set; a mesh whose cell sets are of
// other kinds is left as it is. → true when the point cells match the nodes.
bool set_point_cells(OMobj_id mesh);

// The changes made while it lives are the user's.
struct UserState {
    UserState() { OMset_state_to_usr(1); }
    ~UserState() { OMset_state_to_usr(0); }
    UserState(const UserState&) = delete;
    UserState& operator=(const UserState&) = delete;
};

}  // namespace kt_cmap
