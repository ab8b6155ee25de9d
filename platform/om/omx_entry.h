// The three kinds of entry point a bound type registers ("Class__inst", "Class__free",
// "Class__Method__stub"), written once for every wrapper class. Main thread only.
#pragma once

#include <new>

#include "platform/om/omx.h"

// Builds the wrapper on a new object, as the object manager asks when it instances one: a
// top-level binding of the object itself, given the flags before its implementation object is
// made (null when it cannot be allocated).
template <class C>
OMXgroup* OMXmake(OMobj_id id, const char* type_path, int flags = 0) {
    C* object = new (std::nothrow) C(id, nullptr, OMX_TOP, nullptr, type_path);
    if (!object) return nullptr;
    OMXgroup* group = object;
    if (flags) group->flags = flags;
    group->init_class_ptr();
    return group;
}

// Releases what the instance function made: the implementation object, then the wrapper.
inline void OMXrelease(OMXgroup* group) {
    if (!group) return;
    group->free_class_ptr();
    delete group;
}

// Runs one method on the wrapper the object manager passes when it is of the named class;
// 0 for anything else.
template <class C, int (C::*Method)(int, int)>
int OMXrun(OMXgroup* group, const char* class_name, int event_mask, int seq) {
    C* object = group ? static_cast<C*>(group->class_cast(class_name)) : nullptr;
    return object ? (object->*Method)(event_mask, seq) : 0;
}
