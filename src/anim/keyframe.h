// The application's key-frame animation: keys of the viewed scene's top transform (a matrix and
// a translation apart), of child objects' transforms and of visualisation parameters, all kept
// in arrays of one key-frame object; the interpolated state written back into the scene; the
// keys recorded, edited, saved and loaded; the time-control file beside a frame archive.
//
// Key-frame object (sub-objects by name): "keys_array" (n times, strictly increasing),
// "keys_xform_array" (16n), "keys_xlate_array" (3n); the groups "ChildArrays" and "ParamArrays"
// (followed through their references) of child key objects (type kyFrm_intrpObjx: "path",
// "keys_array", "xform_array", "xlate_array", "center_array" and their sizes) and parameter key
// objects (kyFrm_intrpObj: "path", "array_size", "keys_array", "values_array").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/om/om.h"

// Type paths of the key objects.
inline constexpr char KF_PARAM_TYPE[] = "Keltrova.animators.ANIM_UTIL.kyFrm_intrpObj";
inline constexpr char KF_CHILD_TYPE[] = "Keltrova.animators.ANIM_UTIL.kyFrm_intrpObjx";
// What a parameter's path begins with; its key object is named after the rest.
inline constexpr char KF_PATH_PREFIX[] = "Root.Applications.Keltrova.";

// Replaces *t by its eased value (order 0 linear, 1 cubic, 2 quintic, 3 sine squared); a value
// outside [0, 1] or another order is reported and gives 0.
void intrp_ease(float* t, int order);

// The transform at t between the keys (16 values per key): the rotation by quaternions
// (quat_or_euler 0) or Euler angles (1), the scale and the matrix's own translation row blended.
// t at or before the first key gives key 0, at the last key the last one. 1 when out was
// written; 0 after t past the last key (out left alone) and for a bad quat_or_euler (reported,
// out left alone).
int intrp_xform_keys(const float* keys, const float* xforms, int64_t n, int64_t total, float t,
                     int quat_or_euler, int order, float out[16]);

// The object named by a dotted path: the first component looked up from `start` outwards, the
// rest below it. A first component "Root" that names no object means the instance root. The
// null id when a component is missing or longer than a name can be.
OMobj_id intrp_find_path(OMobj_id start, const char* path);

// Key object name of a parameter path: the prefix above dropped, every "." made "_".
std::string KF_param_key_name(const std::string& path);

// Registered methods (object id, event mask, sequence number).
int Intrp_Xform(OMobj_id obj, int mask, int seq);
int Intrp_Others(OMobj_id obj, int mask, int seq);
int getKey_Xform(OMobj_id obj, int mask, int seq);
int getKey_Params(OMobj_id obj, int mask, int seq);
int getKey_Subobj(OMobj_id obj, int mask, int seq);
int complete_keyframe(OMobj_id obj, int mask, int seq);
int delete_frame(OMobj_id obj, int mask, int seq);
int clear_subArray(OMobj_id obj, int mask, int seq);
int edit_time_ctl(OMobj_id obj, int mask, int seq);
int saveKey_Frame(OMobj_id obj, int mask, int seq);
int loadKey_Frame(OMobj_id obj, int mask, int seq);
int saveTimeCtl_file(OMobj_id obj, int mask, int seq);

// The time-control file's name for a frame archive: the name up to its first "." and ".tctl".
std::string KF_time_control_name(const std::string& gfa_filename);

// Enters the methods above, and those of the viewer selection, under their own names.
int KTkeyframe_register();

// The viewer selection: which of four viewers the animation drives.
int KTAnimSelectViewsInst(OMobj_id obj, int mask, int seq);
int KTAnimSelectViewsUpdate(OMobj_id obj, int mask, int seq);
int KTAnimSelectViewsDeinst(OMobj_id obj, int mask, int seq);
int KTAnimSelectViewsIndex(OMobj_id obj, int mask, int seq);

namespace kt_kf {

// The key objects held in a group ("ChildArrays" or "ParamArrays", references followed), in
// order; false when the group is missing.
bool key_objects(OMobj_id obj, const char* group, std::vector<OMobj_id>* out, OMobj_id* gid);
// A float array as a copy (empty when missing or unset).
std::vector<float> floats(OMobj_id obj, const char* name);
// Stores the values (an empty list leaves the array without values); true when stored.
bool set_floats(OMobj_id obj, const char* name, const std::vector<float>& v);
// The trigger value is readable and not 0.
bool triggered(OMobj_id obj, const char* name);

}  // namespace kt_kf
