// What a plug-in filter library is given. A plug-in filter is a shared library in the
// functions folder that exports
//
//     extern "C" int KTuser_function();        // 1: success, anything else: failure
//
// While it runs (on the program's main thread, inside the program's process), KTget_sdk_object
// gives the ids of the module's input field and of its output field, which already has the
// input's structure: node counts, dimensions, node-data components (lengths, labels, units,
// ids) and the input's cell sets. The library fills the output's values through the field calls
// (platform/fld/fld.h), which the program exports to it. The record lives in the program's own
// memory: no other process can read or change it.
#pragma once

#include "platform/om/om.h"

struct KTsdk_object {
    OMobj_id in;   // the module's input field
    OMobj_id out;  // the module's output field
};
static_assert(sizeof(KTsdk_object) == 32, "the record is two 16-byte object ids");

// The record of the run in progress; null when no plug-in filter runs.
extern "C" const KTsdk_object* KTget_sdk_object();
