// The V language: the text form of object trees. The parser builds and changes trees through
// the object manager's calls (so that every change is seen like any other); the writer emits
// only forms the parser reads back into an equal tree.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/om/om_expr.h"

// Parses V text in the context of ctx (relative names resolve from it). Several statements per
// call; an empty text does nothing. A statement with an error is reported through ERRerror
// (routine "OMparse": source name, line, what was expected; nothing while ERRerror_squashed is
// up), leaves nothing half applied, and the statements after it still run. → 1 when every
// statement was applied, 0 otherwise.
int OMparse_buffer(OMobj_id ctx, const char* text, int flags);
// As OMparse_buffer, naming the source in messages (a file name, "journal", ...).
int OMparse_buffer_named(OMobj_id ctx, const char* text, int flags, const char* source_name);
// As OMparse_buffer_named, for a piece of a longer source that starts at line first_line of it
// (statements read one by one from a stream): messages give lines within the whole source.
int OMparse_buffer_at(OMobj_id ctx, const char* text, int flags, const char* source_name,
                      int first_line);
// Reads every statement of the text without applying any → 1 when all of them read; 0 with the
// first message ("source:line: ...") in *error otherwise. Nothing is reported: a caller that
// must know a text reads before it changes anything asks here first.
int OMcheck_buffer(const char* text, const char* source_name, std::string* error);
// What a text from elsewhere may change, asked by a guarded parse before each change is
// applied. A refused change is left out with everything nested in it (a declaration's block,
// a path statement's values), and the text goes on; the guard keeps what it refused, to tell.
struct OMparse_change {
    enum class Kind {
        Declare,  // a declaration: type and merged classes in classes, name in name, under scope
        Reach,    // a statement on an existing object (target): attributes, properties, block
        Value,    // a value given (or connected, connect) to target
        Destroy,  // "-path;" on target
        Command,  // a "$" command (word in name), target its first object operand (or null)
    };
    Kind kind = Kind::Reach;
    OMobj_id scope = OMnull_obj;
    OMobj_id target = OMnull_obj;
    std::string name;
    std::string type;
    // Declare: the template of the type and of each merged class; null for a base word.
    std::vector<OMobj_id> classes;
    // Declare: the function-valued base words ("omethod", "cmethod", "func", ...).
    bool function = false;
    // Declare and Reach: names of the properties set ("cstruct", "NEvisible", ...).
    std::vector<std::string> props;
    const OMexpr* value = nullptr;  // Value: the expression; Command "$save": null
    bool connect = false;
    std::string word;  // Command: the file "$save" writes, the name "$set_obj_name" gives
    // Declare: a type that is neither a base word nor a template (a registered record type).
    bool other = false;
    int line = 0;
};
class OMparse_guard {
  public:
    virtual ~OMparse_guard() = default;
    // → true to apply the change.
    virtual bool allow(const OMparse_change& change) = 0;
    // An object the text declared (after allow said yes and the declaration took).
    virtual void declared(OMobj_id) {}

    // What the guarded parses held back, kept so that the user can still allow it: applied
    // unguarded in the order it was met → 1 when all of it applied. The list is emptied.
    int apply_held();
    bool any_held() const { return !held_.empty(); }
    // Kept by the parse for each refused change: applies it as the text said.
    void keep_held(std::function<int()> redo) { held_.push_back(std::move(redo)); }

  private:
    std::vector<std::function<int()>> held_;
};
// While a scope is open, a connection a text makes is checked as if it had been read: one that
// names an object the text does not make is told at the text's end (or at the end of a longer
// hold of such reports, OMhold_missing_reports), not only once something reads it. For texts
// that must come whole (a session); others may name objects a later text makes.
struct OMcheck_connections_scope {
    OMcheck_connections_scope();
    ~OMcheck_connections_scope();
    OMcheck_connections_scope(const OMcheck_connections_scope&) = delete;
    OMcheck_connections_scope& operator=(const OMcheck_connections_scope&) = delete;
};
// As OMparse_buffer_named, each change asked of guard first (null: as OMparse_buffer_named).
int OMparse_buffer_guarded(OMobj_id ctx, const char* text, const char* source_name,
                           OMparse_guard* guard);
// Asks guard about every change the text would make, applying none of them (what the text
// would declare cannot be looked into, but the declarations in its block are asked about, in
// the scope of the nearest object that exists) → 1 when every statement read and resolved.
int OMcheck_buffer_guarded(OMobj_id ctx, const char* text, const char* source_name,
                           OMparse_guard* guard);
// As OMread_desc, each change asked of guard first.
int OMread_desc_guarded(OMobj_id obj, const char* path, int mode, OMparse_guard* guard);

// Reads a whole V file into the tree under parent. → 1, 0 after an error (missing file:
// reported, nothing changed).
int OMopen_file(OMobj_id parent, const char* path, int mode);
// Reads a V file into obj. Mode 0 replaces objects that exist (they are destroyed and declared
// anew); mode 2 merges (existing objects keep the values the file does not set).
int OMread_desc(OMobj_id obj, const char* path, int mode);
// Binds target to an expression, evaluated lazily (as "target => text").
int OMparse_obj_ref(OMobj_id target, const char* text);
// A define: later parses read the identifier name as value wherever a name may stand (never
// inside strings or comments).
int OMadd_define(const char* name, const char* value);
void OMclear_defines();
// Parses an expression alone; null and *error set on failure.
OMexpr_ptr OMparse_expr(const char* text, std::string* error);

// Appends the V text of obj (declaration and values; nothing marked "+nosave") to the file.
// → 1, 0 after reporting a file that cannot be written.
int OMwrite_obj(OMobj_id obj, const char* path, int flags);
// The same text into a string.
int OMwrite_obj_to_string(OMobj_id obj, int flags, std::string& text);
// The value printer. Mode 8, save form: text that, written after the object's name and
// followed by ";", re-assigns its current values (" = 5", " = \"a\"", "{level = 0.5;}"); mode 2,
// value form: text whose part after the first "=" is the value; mode 0: the value text alone.
// → 1, 0 when the object has nothing to print (text empty).
int OMprint_obj_value(OMobj_id obj, int mode, std::string& text);
// The value of obj rendered as V relative to rel (a value, a {...} list, or a connection such
// as "<-.a.b") into a malloc'ed *text the caller frees. → 1, < 1 when there is no text.
int OMsave_obj(OMobj_id obj, OMobj_id rel, int unused, int unused2, char** text, int* length);
// Prints an array literal "{1,2,3}" of ndim dimensions.
int OMprint_array(FILE* stream, int unused, int unused2, int ndim, int type, const void* values,
                  int unused3, const int64_t* dims, int unused4);
// Writes text as a V string literal with prefix before and suffix after: '"' and '\' are
// escaped with '\', a line feed becomes "\n".
int OMoutput_string(FILE* stream, const char* text, const char* prefix, const char* suffix,
                    int flags);
// The same quoting into a string (with the enclosing quotes).
std::string OMquote_string(const char* text);
