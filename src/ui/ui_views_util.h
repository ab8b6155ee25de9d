// Reading the values of container and view objects: whether a value is there, its value with a
// default, and whether it changed since the object's last update (UIreference_seq).
#pragma once

#include "platform/om/om.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_startup.h"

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

// Windows are made only where they can be shown: off screen, without a display or without the
// application, window objects have no widget (the containers and views their window-less form).
inline bool windowless() { return !UIwindows_available(); }

inline bool changed_since(OMobj_id obj, const char* name, int ref) {
    return value_seq(obj, name) > ref;
}

}  // namespace kt::ui
