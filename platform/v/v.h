// The V language: the text form of object trees. The parser builds and changes trees through
// the object manager's calls (so that every change is seen like any other); the writer emits
// only forms the parser reads back into an equal tree.
#pragma once

#include <cstdio>
#include <string>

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
