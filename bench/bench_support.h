// Helpers of the benchmarks. A benchmark is run by hand, from anywhere: it finds the object
// definitions itself.
#pragma once

#include <unistd.h>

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

// The build tree this benchmark belongs to (the folder above its bench/): bin/keltrova, v/.
inline std::string build_tree() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    std::string path(exe, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/'));  // .../bench
    return path.substr(0, path.rfind('/'));
}

}  // namespace kt_bench
