// The object definition files, loaded when what they declare is first looked up.
//
// Loading every definition file at start-up took most of an empty run's memory and time, while
// a run uses a small part of them. At start each file is only read for the names it declares
// into the template library (through its libraries); a file is loaded when one of those names
// is looked up and missing, or when its library's sub-objects are listed. A file doing more
// than declaring (a value set on an earlier type, a directive), one declaring a type another
// file declares too, or one that cannot be read for its names, is loaded at start as before.
//
// The result is the tree loading every file in name order gives: while a file loads, a name
// it looks up loads only files before it, as they would have been there already.
#include "platform/start/start_internal.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file/regular_file.h"
#include "platform/om/om.h"
#include "platform/v/parser.h"
#include "platform/v/v.h"

namespace {

// No definition file comes near this; a larger one is loaded at start, and read whole then.
constexpr unsigned long long kMaxScanBytes = 64ULL << 20;

struct DefinitionFiles {
    std::vector<std::string> paths;
    std::vector<bool> loaded;
    // "library.name" (the name alone in the template library) → the files declaring it.
    std::unordered_map<std::string, std::vector<int>> by_name;
    std::unordered_set<std::string> libraries;  // the keys declared as libraries
    std::unordered_set<std::string> plain;      // the keys declared as anything else
    // Library path ("" the template library) → the files declaring something directly in it.
    std::unordered_map<std::string, std::vector<int>> by_library;
    std::vector<int> loading;  // the files being loaded, innermost last
    int pending = 0;
};

DefinitionFiles& defs() {
    static DefinitionFiles d;
    return d;
}

std::string key_of(const std::string& library, std::string_view name) {
    return library.empty() ? std::string(name) : library + "." + std::string(name);
}

void add_unique(std::vector<int>& list, int file) {
    if (list.empty() || list.back() != file) list.push_back(file);
}

// Notes the declarations of a block into library (its path), all of them, so that a name
// declared again elsewhere is known → false when the block does anything else too.
bool note_declarations(const std::vector<kt_v::Stmt>& block, const std::string& library, int file) {
    DefinitionFiles& d = defs();
    bool only = true;
    for (const kt_v::Stmt& s : block) {
        if (s.kind == kt_v::Stmt::Kind::Empty) continue;
        if (s.kind != kt_v::Stmt::Kind::Decl || s.name.empty()) {
            only = false;
            continue;
        }
        const std::string key = key_of(library, s.name);
        add_unique(d.by_name[key], file);
        add_unique(d.by_library[library], file);
        if (s.type == "library") {
            d.libraries.insert(key);
            if (!note_declarations(s.block, key, file)) only = false;
        } else {
            d.plain.insert(key);
        }
    }
    return only;
}

// Notes what the file declares → false when it must be loaded at start.
bool survey(int file) {
    std::string text;
    if (!kt::file::read_whole(defs().paths[file], kMaxScanBytes, text, nullptr)) return false;
    kt_v::Parser parser(text, defs().paths[file], nullptr);
    kt_v::Stmt s;
    bool only = true;
    for (;;) {
        const kt_v::Parser::Result r = parser.next(s);
        if (r == kt_v::Parser::Result::End) return only;
        // Its errors are told once, by the loading.
        if (r == kt_v::Parser::Result::Failed) return false;
        if (!note_declarations({s}, "", file)) only = false;
    }
}

bool load(int file) {
    DefinitionFiles& d = defs();
    if (d.loaded[file]) return true;
    d.loaded[file] = true;
    if (--d.pending == 0) OMset_definition_loader(nullptr);
    d.loading.push_back(file);
    const bool ok = OMopen_file(OMtempl_obj, d.paths[file].c_str(), 0) == 1;
    d.loading.pop_back();
    return ok;
}

int load_for(const char* library, const char* name) {
    DefinitionFiles& d = defs();
    // Files from the one being loaded on were not there yet when files loaded in order.
    const int bound = d.loading.empty() ? static_cast<int>(d.paths.size()) : d.loading.back();
    const std::string lib = library ? library : "";
    std::vector<int> todo;
    if (name) {
        const std::string key = key_of(lib, name);
        auto it = d.by_name.find(key);
        if (it == d.by_name.end()) return 0;
        // A library is made by the first file declaring it; the others add to it and load
        // when what they add is looked up.
        const bool library_only = d.libraries.count(key) != 0 && !d.plain.count(key);
        for (int f : it->second) {
            if (f >= bound) break;
            if (d.loaded[f]) continue;
            todo.push_back(f);
            if (library_only) break;
        }
    } else {
        auto it = d.by_library.find(lib);
        if (it == d.by_library.end()) return 0;
        for (int f : it->second) {
            if (f >= bound) break;
            if (!d.loaded[f]) todo.push_back(f);
        }
    }
    for (int f : todo) load(f);
    return todo.empty() ? 0 : 1;
}

}  // namespace

bool kt_start::load_definitions(const std::vector<std::string>& files) {
    reset_definitions();
    DefinitionFiles& d = defs();
    d.paths = files;
    d.loaded.assign(files.size(), false);
    d.pending = static_cast<int>(files.size());
    std::vector<bool> now(files.size(), false);
    for (int f = 0; f < static_cast<int>(files.size()); ++f)
        if (!survey(f)) now[f] = true;
    // A type that a later file declares again is changed by it: a look-up finding the first
    // declaration would miss the change, so every file declaring it loads at start.
    for (const auto& [key, list] : d.by_name)
        if (list.size() > 1 && d.plain.count(key))
            for (int f : list) now[f] = true;
    std::vector<int> at_start;
    for (int f = 0; f < static_cast<int>(files.size()); ++f)
        if (now[f]) at_start.push_back(f);
    if (d.pending > 0) OMset_definition_loader(&load_for);
    bool ok = true;
    for (int f : at_start)
        if (!load(f)) ok = false;
    return ok;
}

void kt_start::load_all_definitions() {
    DefinitionFiles& d = defs();
    for (int f = 0; f < static_cast<int>(d.paths.size()); ++f) load(f);
}

void kt_start::reset_definitions() {
    OMset_definition_loader(nullptr);
    defs() = DefinitionFiles{};
}
