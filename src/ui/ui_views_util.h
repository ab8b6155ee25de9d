// Reading the values of container and view objects: whether a value is there, its value with a
// default, and whether it changed since the object's last update.
#pragma once

#include "platform/om/om.h"
#include "src/ui/ui_access.h"

namespace kt::ui {

inline bool has_value(OMobj_id obj, const char* name) {
    return !OMis_null_obj(OMfind_subobj(obj, OMstr_to_name(name), 1));
}

inline int int_or(OMobj_id obj, const char* name, int fallback) {
    int v = 0;
    return UIgetNameIntVal(obj, name, &v) == 1 ? v : fallback;
}

// The change number of a value; -1 when there is none.
inline int value_seq(OMobj_id obj, const char* name) {
    OMobj_id sub = OMfind_subobj(obj, OMstr_to_name(name), 1);
    return OMis_null_obj(sub) ? -1 : OMget_obj_seq(sub, OMnull_obj, 3);
}

// Where the object's last update stands: the change number of its "update" value, or, when
// "update" is the update method itself, when that last ran.
inline int update_seq(OMobj_id obj) {
    OMobj_id sub = OMfind_subobj(obj, OMstr_to_name("update"), 1);
    return OMis_null_obj(sub) ? -1 : OMget_obj_seq(sub, OMnull_obj, 0);
}

inline bool changed_since(OMobj_id obj, const char* name, int ref) {
    return value_seq(obj, name) > ref;
}

}  // namespace kt::ui
