// Loads object definitions of the source tree's v/ folder into the template library, for tests
// of the layers whose types are defined in V (fields, graphics attributes).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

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

// Every file of the folder in name order, as the program loads them, but for the general
// modules' files ("vis_gen_*.v"): their value types come with the general modules' library,
// which a test program that wants them registers and loads by name. False when one fails.
inline bool loadEveryObjectDefinitionIn(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".v" && name.rfind("vis_gen_", 0) != 0)
            files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    bool ok = !files.empty();
    for (const std::string& f : files) ok = OMopen_file(OMtempl_obj, f.c_str(), 0) == 1 && ok;
    return ok;
}

// The same from the source tree's v/ folder (KT_SOURCE_V).
inline bool loadEveryObjectDefinition() {
    const char* dir = std::getenv("KT_SOURCE_V");
    return loadEveryObjectDefinitionIn(dir ? dir : "v");
}

// Removes every instance the way the program removes objects (last first), so that their
// removal methods run and release what the objects hold.
inline void destroyInstances() {
    int n = 0;
    while (OMget_num_subobjs(OMinst_obj, &n) == 1 && n > 0) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(OMinst_obj, n - 1, &sub, 0) != 1 || OMuser_destroy_obj(sub) != 1)
            break;
    }
}

}  // namespace kt_test
