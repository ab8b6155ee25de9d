// Runs parsed statements through the object manager's calls.
#pragma once

#include <string>
#include <vector>

#include "platform/om/om.h"
#include "platform/v/parser.h"
#include "platform/v/v.h"

namespace kt_v {

// What one parse call carries from statement to statement.
struct ApplyState {
    std::string source;            // the text's name in messages
    std::vector<OMobj_id> pushed;  // contexts pushed by "$push" and not popped yet
    bool ok = true;                // false once anything failed
    // Declarations of objects that exist replace them (destroyed and declared anew), except
    // inside the block of a declaration.
    bool replace = false;
    // Asked before each change when the text comes from elsewhere; null: everything applies.
    OMparse_guard* guard = nullptr;
    // Asks the guard about every change and applies none (nothing is reported).
    bool dry = false;
};

// Applies one top-level statement with ctx as its context.
void apply_top(const Stmt& s, OMobj_id ctx, ApplyState& st);
// Pops the contexts that the text left pushed (reported).
void apply_finish(ApplyState& st);

// The object a statement path names, resolved from scope: a plain first name is searched
// outward (scope, its parent, up to the root; then "Root" and the template library), a leading
// "." looks only in scope, "<-" steps to the parent. Null when any step is missing.
OMobj_id resolve_path(OMobj_id scope, const OMexpr& path, bool write);

// Reports through ERRerror (routine "OMparse") as "source:line: message".
void report(const std::string& source, int line, const std::string& message, int severity);
// Reports a ready message ("source:line: ...").
void report_text(const std::string& message, int severity);

}  // namespace kt_v
