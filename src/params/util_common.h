// Helpers that the utility objects' method files share (src/params only).
#pragma once

#include <string>

#include "platform/om/om.h"
#include "platform/om/omx.h"
#include "platform/om/params.h"

namespace kt_util_obj {

// The object's path for a message ("Root.Applications.app.copy").
inline std::string object_path(OMobj_id id) {
    char buf[1024];
    const char* p = OMret_obj_path(id, buf, sizeof buf);
    return p ? p : "?";
}

// The text of a string member; empty when unset.
inline std::string text_of(const OMXstr& s) {
    return kt::om::string_value(s.obj_id()).value_or("");
}

}  // namespace kt_util_obj
