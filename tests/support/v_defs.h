// Loads object definitions of the source tree's v/ folder into the template library, for tests
// of the layers whose types are defined in V (fields, graphics attributes).
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "platform/om/om.h"
#include "platform/v/v.h"

namespace kt_test {

// Files by name ("gd.v", "templ.v"), in the order given; false when one fails to load.
inline bool loadObjectDefinitions(std::initializer_list<const char*> files) {
    const char* dir = std::getenv("KT_SOURCE_V");
    std::string base = dir ? dir : "v";
    bool ok = true;
    for (const char* f : files)
        ok = OMopen_file(OMtempl_obj, (base + "/" + f).c_str(), 0) == 1 && ok;
    return ok;
}

}  // namespace kt_test
