// Opening V files from elsewhere (a session a colleague sent, a parameter file, a journal): what
// such a file may change is what the program's own saver writes. Whatever would start a
// program, load a library, write a file or read V text from yet another file is held back, the
// user is told once per file what and why, and may allow it for that file.
//
// The kind of file decides what it may do at all (a policy); the application names the
// templates and values that do those things (the hazards), once, at start-up.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/om/om.h"
#include "platform/v/v.h"

// A template whose objects do one of the things above (by the last part of its path; an object
// of a template that holds one anywhere inside does it too), or, with value set, a value of that
// name, which chooses what they do (any value given to it or connection made to it is held).
// With kind Function, a registered function no template binds that a file may not bind (the
// methods of the templates above are such functions already). With kind Inside, objects of the template may be made, but nothing inside them may be set
// (a recorder that writes its file once given a name).
struct OMtrust_hazard {
    enum Kind { Class, Value, Inside, Function };
    const char* name;
    const char* why;  // "starts a program", "writes a file", ...
    Kind kind = Class;
};
// Adds to the table of hazards (the program at start-up; tests).
void OMtrust_add_hazards(const OMtrust_hazard* table, size_t count);

// What a kind of file may do.
struct OMtrust_policy {
    std::string kind;                   // "session file", "journal", ...: in messages
    std::vector<std::string> commands;  // "$" commands it may give ("push", "pop", ...)
    bool declare = true;                // may make objects (of templates without hazards)
    bool destroy = true;                // may delete objects
    // Where it may reach: statements on objects, values, declarations in them. Null: anywhere
    // in the instance tree. Objects the file declared itself are always in reach.
    std::function<bool(OMobj_id)> reach;
};

class OMtrust_guard : public OMparse_guard {
  public:
    OMtrust_guard(OMtrust_policy policy, std::string file);
    bool allow(const OMparse_change& change) override;
    void declared(OMobj_id id) override;

    const std::string& file() const { return file_; }
    const std::string& kind() const { return policy_.kind; }
    // What was held back, one entry per change ("line 4: ... (starts a program)").
    const std::vector<std::string>& held() const { return held_; }
    // The entries as one text, "; " between them.
    std::string held_text() const;

  private:
    bool refuse(int line, const std::string& what, const std::string& why);
    bool in_reach(OMobj_id id) const;
    // Why an object of the class could not be let in ("" when it can).
    std::string class_hazard(OMobj_id templ);
    std::string object_hazard(OMobj_id id);
    std::string value_hazard(OMobj_id id) const;
    std::string function_hazard(const OMparse_change& c);
    bool hazard_function(const std::string& name);
    bool check_target(const OMparse_change& c, const std::string& what, bool value);

    OMtrust_policy policy_;
    std::string file_;
    std::vector<std::string> held_;
    std::vector<OMobj_id> declared_;
    std::map<std::string, std::string> class_cache_;
    std::set<std::string> functions_;
    bool functions_ready_ = false;
};

// The answer to a question about a file's held-back parts.
enum class OMtrust_answer { NoWindow, Allow, Refuse };
// Installs the question the program asks in a window (file, kind of file, what was held back);
// NoWindow where it has none to show.
void OMtrust_set_asker(
    std::function<OMtrust_answer(const std::string& file, const std::string& kind,
                                 const std::string& held)>
        asker);

// Files the user allowed whole (command line "-trust FILE"): they are read unguarded.
void OMtrust_allow_file(const std::string& path);
bool OMtrust_is_allowed(const std::string& path);
void OMtrust_clear_allowed();

// After the guarded parses of one file: when something was held back, asks the user once (in a
// window) and applies it when allowed, else tells it in one line naming the file and the option
// that allows it → true when something stays held back.
bool OMtrust_settle(OMtrust_guard& guard);
