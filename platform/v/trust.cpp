#include "platform/v/trust.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <set>
#include <mutex>

#include "platform/base/err.h"

namespace {

struct Hazards {
    std::map<std::string, std::string> classes;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> inside;
    std::map<std::string, std::string> functions;
};

Hazards& hazards() {
    static Hazards table;
    return table;
}

std::function<OMtrust_answer(const std::string&, const std::string&, const std::string&)>&
asker() {
    static std::function<OMtrust_answer(const std::string&, const std::string&,
                                        const std::string&)>
        fn;
    return fn;
}

std::vector<std::string>& allowed_files() {
    static std::vector<std::string> files;
    return files;
}

std::string canonical(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// The last part of a dotted type path ("Keltrova.ucd_cmdtools.UCDIsosurf" → "UCDIsosurf").
std::string last_part(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

std::string class_name_of(OMobj_id id) {
    char buf[1024] = "";
    if (OMget_user_class_name(id, buf, sizeof buf) != 1) return {};
    return buf;
}

std::string path_of(OMobj_id id) {
    std::string p = OMobj_path_text(id, OMinst_obj);
    if (p.empty()) {
        const char* n = OMret_obj_name(id);
        p = n ? n : "?";
    }
    return p;
}

bool within(OMobj_id id, OMobj_id root) {
    for (OMobj_id a = id; !OMis_null_obj(a); a = OMret_obj_parent(a))
        if (a == root) return true;
    return false;
}

// The hazard of a class by its own names: its template path, the templates it was made from.
// A template's own name is its class; an instance's name is only its own.
std::string named_hazard(OMobj_id obj, const std::map<std::string, std::string>& classes,
                         bool is_template = false) {
    if (classes.empty()) return {};
    auto look = [&](const std::string& name) -> std::string {
        auto it = classes.find(last_part(name));
        return it == classes.end() ? std::string() : it->second;
    };
    std::string why = look(class_name_of(obj));
    int steps = 0;
    for (OMobj_id t = obj; why.empty() && !OMis_null_obj(t) && steps < 64; ++steps) {
        const char* n = OMret_obj_name(t);
        if (n && (steps > 0 || is_template)) why = look(n);
        if (why.empty()) why = look(class_name_of(t));
        t = OMget_obj_template(t);
    }
    std::vector<OMobj_id> merged;
    if (why.empty() && OMget_merged_classes(obj, &merged) == 1)
        for (OMobj_id m : merged) {
            const char* n = OMret_obj_name(m);
            if (n) why = look(n);
            if (!why.empty()) break;
        }
    return why;
}

// Whether a part's values follow others: what holds the part can then drive it (a filter
// whose library is named by its method's parameters). A part of nothing but its own values
// waits for a value given to it, which is checked where it is given.
bool driven(OMobj_id part) {
    int n = 0;
    if (OMget_num_subobjs(part, &n) != 1) return false;
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(part, i, &sub, 1) != 1 || OMis_null_obj(sub)) continue;
        if (OMget_obj_expr(sub)) return true;
    }
    return false;
}

// Whether a value of part follows target, or an object that holds target below top.
bool follows(OMobj_id part, OMobj_id target, OMobj_id top) {
    // Paths to the target (what follows any part of it follows it too) and to the objects that
    // hold it (only what follows one of them whole), from the part and from each of its values.
    struct Path {
        std::string text;
        bool whole;
    };
    int n = 0;
    if (OMget_num_subobjs(part, &n) != 1) return false;
    const auto name_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#';
    };
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(part, i, &sub, 1) != 1 || OMis_null_obj(sub)) continue;
        const OMexpr_ptr e = OMget_obj_expr(sub);
        if (!e) continue;
        const std::string text = OMexpr_to_text(*e);
        std::vector<Path> paths;
        for (OMobj_id t = target; !OMis_null_obj(t) && t != top; t = OMret_obj_parent(t))
            for (OMobj_id from : {part, sub}) {
                const std::string p = OMobj_path_text(t, from);
                if (!p.empty()) paths.push_back({p, t != target});
            }
        for (const Path& p : paths) {
            for (size_t at = text.find(p.text); at != std::string::npos;
                 at = text.find(p.text, at + 1)) {
                if (at > 0 && (name_char(text[at - 1]) || text[at - 1] == '.')) continue;
                const size_t end = at + p.text.size();
                if (end == text.size()) return true;
                const char c = text[end];
                if (name_char(c)) continue;
                if (p.whole && (c == '.' || c == '[')) continue;
                return true;
            }
        }
    }
    return false;
}

// A hazard inside a template that what holds it drives (a macro around a plug-in filter loads
// its library too). References are not followed: they lead out of the template.
std::string inner_hazard(OMobj_id obj, int depth, int& budget) {
    if (depth > 16 || --budget < 0) return {};
    int n = 0;
    if (OMget_num_subobjs(obj, &n) != 1) return {};
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(obj, i, &sub, 1) != 1 || OMis_null_obj(sub)) continue;
        if (OMis_ref_obj(sub) == 1) continue;
        std::string why = named_hazard(sub, hazards().classes);
        if (!why.empty() && !driven(sub)) why.clear();
        if (why.empty()) why = inner_hazard(sub, depth + 1, budget);
        if (!why.empty()) return why;
    }
    return {};
}

// The name of the function a function value names (its text when it is not registered).
std::string function_name(OMobj_id id) {
    OMgeneric_func fn = nullptr;
    if (OMget_func_val(id, &fn) == 1 && fn)
        if (const char* n = OMfunc_to_name(fn)) return n;
    char* text = nullptr;
    std::string out;
    if (OMget_str_val(id, &text, 0) == 1 && text) out = text;
    std::free(text);
    return out;
}

// The functions the methods of the hazardous templates bind: a file may not bind them to an
// object of its own.
void collect_functions(OMobj_id obj, int depth, std::set<std::string>& out, int& budget) {
    if (depth > 8 || --budget < 0) return;
    int n = 0;
    if (OMget_num_subobjs(obj, &n) != 1) return;
    const char* name = OMret_obj_name(obj);
    const bool hazard = name && hazards().classes.count(name) > 0;
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(obj, i, &sub, 1) != 1 || OMis_null_obj(sub)) continue;
        if (OMis_ref_obj(sub) == 1) continue;
        if (OMobj_is_type_of(sub, OM_type_val_func) == 1) {
            if (hazard) {
                const std::string f = function_name(sub);
                if (!f.empty()) out.insert(f);
            }
            continue;
        }
        collect_functions(sub, depth + 1, out, budget);
    }
}

}  // namespace

void OMtrust_add_hazards(const OMtrust_hazard* table, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        auto& into = table[i].kind == OMtrust_hazard::Value      ? hazards().values
                     : table[i].kind == OMtrust_hazard::Inside   ? hazards().inside
                     : table[i].kind == OMtrust_hazard::Function ? hazards().functions
                                                                 : hazards().classes;
        into[table[i].name] = table[i].why;
    }
}

OMtrust_guard::OMtrust_guard(OMtrust_policy policy, std::string file)
    : policy_(std::move(policy)), file_(std::move(file)) {}

bool OMtrust_guard::refuse(int line, const std::string& what, const std::string& why) {
    held_.push_back("line " + std::to_string(line) + ": " + what + " (" + why + ")");
    return false;
}

bool OMtrust_guard::in_reach(OMobj_id id) const {
    if (within(id, OMtempl_obj)) return false;
    if (!policy_.reach) return true;
    for (OMobj_id d : declared_)
        if (within(id, d)) return true;
    return policy_.reach(id);
}

std::string OMtrust_guard::class_hazard(OMobj_id templ) {
    // A file declares many objects of few templates: each is looked into once per file.
    std::map<std::string, std::string>& cache = class_cache_;
    const std::string key = OMobj_path_text(templ, OMroot_obj) + "|" + class_name_of(templ);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::string why = named_hazard(templ, hazards().classes, true);
    int budget = 20000;
    if (why.empty()) why = inner_hazard(templ, 0, budget);
    cache[key] = why;
    return why;
}

std::string OMtrust_guard::object_hazard(OMobj_id id) {
    int level = 0;
    for (OMobj_id a = id; !OMis_null_obj(a) && a != OMinst_obj && a != OMroot_obj;
         a = OMret_obj_parent(a), ++level) {
        std::string why = named_hazard(a, hazards().classes);
        if (why.empty()) why = named_hazard(a, hazards().inside);
        if (!why.empty()) return why;
        // A part beside it whose values follow this one (a method module's filter, named by
        // the module's parameters): the value drives the part.
        if (level < 1 || level > 3) continue;
        int n = 0;
        if (OMget_num_subobjs(a, &n) != 1) continue;
        for (int i = 0; i < n; ++i) {
            OMobj_id part = OMnull_obj;
            if (OMget_array_subobj(a, i, &part, 1) != 1 || OMis_null_obj(part)) continue;
            if (OMis_ref_obj(part) == 1 || part == id) continue;
            why = named_hazard(part, hazards().classes);
            if (!why.empty() && follows(part, id, a)) return why;
        }
    }
    return {};
}

bool OMtrust_guard::hazard_function(const std::string& name) {
    if (!functions_ready_) {
        int budget = 400000;
        collect_functions(OMtempl_obj, 0, functions_, budget);
        for (const auto& [f, why] : hazards().functions) functions_.insert(f);
        functions_ready_ = true;
    }
    return functions_.count(name) > 0;
}

std::string OMtrust_guard::function_hazard(const OMparse_change& c) {
    // The program's own modules bind their methods by name (a saved session holds some): a
    // name is let through unless it is one of those that do the things held back.
    if (c.kind != OMparse_change::Kind::Value || c.connect || !c.value ||
        c.value->kind != OMexpr_kind::String)
        return "binds a function of the program";
    if (hazard_function(c.value->text))
        return "binds \"" + c.value->text + "\", which starts programs or writes files";
    return {};
}

std::string OMtrust_guard::value_hazard(OMobj_id id) const {
    const auto& values = hazards().values;
    int steps = 0;
    for (OMobj_id t = id; !OMis_null_obj(t) && steps < 64; t = OMget_obj_template(t), ++steps) {
        const char* n = OMret_obj_name(t);
        if (!n) continue;
        auto it = values.find(n);
        if (it != values.end()) return it->second;
    }
    return {};
}

bool OMtrust_guard::check_target(const OMparse_change& c, const std::string& what, bool value) {
    if (within(c.target, OMtempl_obj))
        return refuse(c.line, what, "changes the program's templates");
    // What the change would do is the better reason to give.
    std::string why = object_hazard(c.target);
    if (why.empty() && value) why = value_hazard(c.target);
    if (why.empty() && value && OMobj_is_type_of(c.target, OM_type_val_func) == 1)
        why = function_hazard(c);
    if (!why.empty()) return refuse(c.line, what, why);
    if (!in_reach(c.target))
        return refuse(c.line, what, "is not something a " + policy_.kind + " sets");
    return true;
}

bool OMtrust_guard::allow(const OMparse_change& c) {
    for (const std::string& p : c.props)
        if (p == "cstruct" || p == "cxx_class")
            return refuse(c.line, "property \"" + p + "\"", "binds code of the program");
    switch (c.kind) {
        case OMparse_change::Kind::Declare: {
            const std::string what = "\"" + c.name + "\" of type " + c.type;
            if (!policy_.declare)
                return refuse(c.line, what, "a " + policy_.kind + " makes no objects");
            if (within(c.scope, OMtempl_obj))
                return refuse(c.line, what, "changes the program's templates");
            if (c.scope != OMinst_obj && !in_reach(c.scope))
                return refuse(c.line, what, "is not something a " + policy_.kind + " makes");
            if (c.other) return refuse(c.line, what, "binds code of the program");
            for (OMobj_id t : c.classes) {
                if (OMis_null_obj(t)) continue;
                const std::string why = class_hazard(t);
                if (!why.empty()) return refuse(c.line, what, why);
                // A method type bound already: what it binds comes with it.
                if (OMobj_is_type_of(t, OM_type_val_func) == 1 &&
                    hazard_function(function_name(t)))
                    return refuse(c.line, what, "binds a function that starts programs or "
                                                "writes files");
            }
            // Inside an object that does those things, a new part can change what it does.
            const std::string why = object_hazard(c.scope);
            if (!why.empty()) return refuse(c.line, what, why);
            return true;
        }
        case OMparse_change::Kind::Reach:
            return check_target(c, "\"" + path_of(c.target) + "\"", false);
        case OMparse_change::Kind::Value:
            return check_target(c, "the value of \"" + path_of(c.target) + "\"", true);
        case OMparse_change::Kind::Destroy:
            if (!policy_.destroy)
                return refuse(c.line, "the deletion of \"" + path_of(c.target) + "\"",
                              "a " + policy_.kind + " deletes no objects");
            return check_target(c, "the deletion of \"" + path_of(c.target) + "\"", false);
        case OMparse_change::Kind::Command: {
            const std::string what = "\"$" + c.name + "\"";
            if (c.name == "save")
                return refuse(c.line, what + " to " + c.word, "writes a file");
            if (std::find(policy_.commands.begin(), policy_.commands.end(), c.name) ==
                policy_.commands.end())
                return refuse(c.line, what, "is not something a " + policy_.kind + " does");
            if (OMis_null_obj(c.target)) return true;
            // A link is a connection made to its first object; a new name may hide what an
            // object is from the checks of later statements.
            return check_target(c, what + " on \"" + path_of(c.target) + "\"", true);
        }
    }
    return false;
}

void OMtrust_guard::declared(OMobj_id id) {
    declared_.push_back(id);
}

std::string OMtrust_guard::held_text() const {
    std::string text;
    for (const std::string& h : held_) {
        if (!text.empty()) text += "; ";
        text += h;
    }
    return text;
}

void OMtrust_set_asker(
    std::function<OMtrust_answer(const std::string&, const std::string&, const std::string&)>
        fn) {
    asker() = std::move(fn);
}

void OMtrust_allow_file(const std::string& path) {
    allowed_files().push_back(canonical(path));
}

bool OMtrust_is_allowed(const std::string& path) {
    const std::string c = canonical(path);
    const auto& files = allowed_files();
    return std::find(files.begin(), files.end(), c) != files.end();
}

void OMtrust_clear_allowed() {
    allowed_files().clear();
}

bool OMtrust_settle(OMtrust_guard& guard) {
    if (!guard.any_held()) return false;
    const std::string held = guard.held_text();
    const OMtrust_answer answer =
        asker() ? asker()(guard.file(), guard.kind(), held) : OMtrust_answer::NoWindow;
    if (answer == OMtrust_answer::Allow) {
        guard.apply_held();
        return false;
    }
    if (answer == OMtrust_answer::NoWindow)
        ERRverror("OMtrust", ERR_WARNING,
                 "\"%s\": held back, not run: %s. To allow them for this file, start the "
                 "program with -trust \"%s\"",
                 guard.file().c_str(), held.c_str(), guard.file().c_str());
    return true;
}
