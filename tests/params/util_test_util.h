// What the tests of the small utility objects read back from an object and from the reports.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/base/err_capture.h"
#include "platform/om/om.h"

namespace util_test {

// The int of a sub-object, or -99 when it has none.
inline int int_of(OMobj_id obj, const char* sub) {
    int v = -99;
    OMget_int_val(OMfind_str_subobj(obj, sub, 1), &v);
    return v;
}

// The text of a sub-object, or "<unset>".
inline std::string str_of(OMobj_id obj, const char* sub) {
    char* t = nullptr;
    if (OMget_str_val(OMfind_str_subobj(obj, sub, 1), &t, 0) != 1 || !t) return "<unset>";
    std::string s = t;
    std::free(t);
    return s;
}

inline void clear_reports() {
    ERRcapture_stop();
    ERRcapture_start();
}

// The reports captured so far, one "routine: text" line each.
inline std::string reports() {
    std::string out;
    for (const ErrRecord& r : ERRcapture_peek()) out += r.routine + ": " + r.text + "\n";
    return out;
}

}  // namespace util_test
