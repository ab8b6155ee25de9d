// Small helpers of the front-end modules: a group of writes that belong together (they reach
// the objects that depend on them as one change: an object-manager context of the module,
// state mode 2), and sub-objects by name and element.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

namespace kt::fe {

// The sub-object for reading, or the null id (also under the null id).
inline OMobj_id sub(OMobj_id parent, const char* name) {
    return OMis_null_obj(parent) ? OMnull_obj : OMfind_subobj(parent, OMstr_to_name(name), 1);
}

// Element i of an array of groups or references, or the null id.
inline OMobj_id element(OMobj_id array, int64_t i) {
    OMobj_id e = OMnull_obj;
    if (OMis_null_obj(array) || OMget_array_val(array, i, &e, 0) != 1) return OMnull_obj;
    return e;
}

class CtxGroup {
  public:
    explicit CtxGroup(OMobj_id obj) : obj_(obj) { OMpush_ctx(obj_, 2, 0, 0); }
    ~CtxGroup() { OMpop_ctx(obj_); }
    CtxGroup(const CtxGroup&) = delete;
    CtxGroup& operator=(const CtxGroup&) = delete;

  private:
    OMobj_id obj_;
};

}  // namespace kt::fe
