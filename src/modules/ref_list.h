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

// The field a port stands for: its references and connections followed to the end, and through
// groups that stand for another object (a reader's output); the port itself when it refers to
// nothing.
OMobj_id field_of(OMobj_id obj, const char* port);

// Makes the module's "out_fld" a reference copy of the field its port `port` refers to, so that
// it carries that field's mesh (of any kind) with the node data its own definition connects it
// to → 1, also when the module has no "out_fld" or the port refers to nothing; 0 when the copy
// fails (reported by the field layer).
int carry_mesh(OMobj_id obj, const char* port);

}  // namespace kt_modules
