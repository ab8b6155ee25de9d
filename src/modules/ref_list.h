// Outputs that refer to other objects instead of holding copies of them.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

namespace kt_modules {

// Makes `list` (a list of references such as an output's "cell_set") refer, in order, to the
// "out_set" of every element of the array of groups `out_sets`, its earlier references dropped.
// → 1 with the element count in *n; 0 without a message when the array's size cannot be read;
// 0 after reporting under routine when a reference cannot be dropped or added or an element
// lacks its "out_set".
int rebuild_set_refs(OMobj_id out_sets, OMobj_id list, const char* routine, int64_t* n);

}  // namespace kt_modules
