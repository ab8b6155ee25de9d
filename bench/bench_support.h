// Helpers of the benchmarks. A benchmark is run by hand, from anywhere: it finds the object
// definitions itself.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "platform/om/om.h"
#include "platform/v/v.h"

#ifndef KT_BENCH_SOURCE_V
#error "the build names the source tree's v/ folder in KT_BENCH_SOURCE_V"
#endif

namespace kt_bench {

// The folder of the object definitions: $KT_SOURCE_V, else the source tree's v/.
inline std::string definitions_folder() {
    const char* env = std::getenv("KT_SOURCE_V");
    return env && *env ? env : KT_BENCH_SOURCE_V;
}

// Loads files of that folder by name ("gd.v", "templ.v") into the template library, in the
// order given; false at the first that fails to load.
inline bool load_object_definitions(std::initializer_list<const char*> files) {
    const std::string folder = definitions_folder();
    for (const char* f : files)
        if (OMopen_file(OMtempl_obj, (folder + "/" + f).c_str(), 0) != 1) return false;
    return true;
}

}  // namespace kt_bench
