// Expressions of connections and the declarative calls the V language builds a tree with.
//
// An expression is a tree of immutable nodes shared between the objects connected through it.
// Names in an expression resolve from the scope of the object it is bound to: the object's
// parent. A plain name is searched outward from the scope (the scope, then its parent, up to the
// root, then the template library); a leading "." names a sub-object of the scope only; each
// "<-" steps to the parent of the scope; "Root" names the root.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/om/om.h"

struct OMexpr;
using OMexpr_ptr = std::shared_ptr<const OMexpr>;

enum class OMexpr_kind : int {
    Empty,   // nothing: "x = ;", "x =>;", "cache()"
    Number,  // 12, -3, 0.5, 1e-3
    String,  // "text" (already unescaped)
    Path,    // a.b[2].c, <-.<-.x, .x, values[][0]
    List,    // {a, b}, {1, 2, 3}, {"a", "b"}, {}
    Unary,   // -x, !x, +x
    Binary,  // a + b, a <+> b, a == b, ...
    Call,    // cache(x), min_array(v, 0, 0), ...
};

// One step of a path: a name, "<-" (parent), or an index ("[2]", "[i+1]") or a whole-axis slice
// ("[]").
struct OMpath_step {
    enum Kind : int { Name, Up, Index, Slice } kind = Name;
    OMobj_name name = OMnull_name;
    OMexpr_ptr index;  // Index only
};

struct OMexpr {
    OMexpr_kind kind = OMexpr_kind::Empty;
    // Number: the value both ways; is_int when written without a point or an exponent. text
    // keeps the spelling written, so that a value prints back as it was read.
    bool is_int = false;
    int64_t ival = 0;
    double dval = 0;
    std::string text;  // Number spelling, String contents, Call function name, operator
    // Path
    bool leading_dot = false;  // ".x": a sub-object of the scope, no outward search
    bool reference = false;    // "&x": bind to the object itself, not its value
    std::vector<OMpath_step> steps;
    // List items, Call arguments, Unary operand (one), Binary operands (two)
    std::vector<OMexpr_ptr> args;
    int line = 0;  // where it was read, for messages
};

// Builders used by the parser and by tests.
OMexpr_ptr OMexpr_number(int64_t value);
OMexpr_ptr OMexpr_real(double value, const std::string& spelling = std::string());
OMexpr_ptr OMexpr_string(const std::string& text);
OMexpr_ptr OMexpr_path(const std::vector<OMpath_step>& steps, bool leading_dot = false);
OMexpr_ptr OMexpr_list(const std::vector<OMexpr_ptr>& items);
OMexpr_ptr OMexpr_unary(const std::string& op, OMexpr_ptr operand);
OMexpr_ptr OMexpr_binary(const std::string& op, OMexpr_ptr a, OMexpr_ptr b);
OMexpr_ptr OMexpr_call(const std::string& func, const std::vector<OMexpr_ptr>& args);

// True when the expression holds no path (its value never changes).
bool OMexpr_is_constant(const OMexpr& e);
// The expression as V text (what the parser reads back into an equal expression).
std::string OMexpr_to_text(const OMexpr& e);

// ---- declarations ----

// What a declaration says besides its type and name: "int+nosave x[n]" has atts nosave and one
// dimension expression; "group &x" is a reference; "f(.a, .b)" has arguments.
struct OMdecl {
    unsigned atts = 0;
    bool reference = false;
    bool has_dims = false;              // "[...]" given (possibly "[]": one open dimension)
    std::vector<OMexpr_ptr> dims;       // null entry = open ("[]")
    std::vector<OMexpr_ptr> args;       // function-valued declarations
    bool has_args = false;
    // "A+B+write x": words after the type that are no attribute words name further classes
    // merged into the new object (OMmerge_obj).
    std::vector<std::string> merge_types;
};

// Declares name of the given type under parent: "int", "group", "macro", "library", a template
// path ("Keltrova.FLDIsosurf"), ... An object of that name that exists already is kept when its
// type is the same (attributes and dimensions are updated; values stay) and refused otherwise.
// → 1 (and *out) or a negative status after reporting through ERRerror (routine "OMparse"
// messages are the caller's; this reports "unknown type" and "redeclared" itself).
int OMdeclare_obj(OMobj_id parent, const char* type, OMobj_name name, const OMdecl& decl,
                  OMobj_id* out);

// "x = expr": constants assign a value (numbers, strings, lists of either, {} empties an
// array); anything with a path connects; Empty unsets. "x => expr": always connects (Empty
// disconnects). → 1 or a negative status.
int OMassign_expr(OMobj_id id, const OMexpr_ptr& expr, bool connect);

// The connection of an object (null when it has none): what it follows.
OMexpr_ptr OMget_obj_expr(OMobj_id id);
// The declared dimensions of an array (empty when none were given by expressions).
std::vector<OMexpr_ptr> OMget_dims_expr(OMobj_id id);
// The declaration arguments of a function-valued object.
std::vector<OMexpr_ptr> OMget_decl_args(OMobj_id id);
// The classes merged into an object after it was made ("A+B name", OMmerge_obj), in order.
int OMget_merged_classes(OMobj_id id, std::vector<OMobj_id>* classes);
// The template an object was copied from, or the null id.
OMobj_id OMget_obj_template(OMobj_id id);
// 1 when the object is a reference ("&x" or a link).
int OMis_ref_obj(OMobj_id id);
// 1 when the object has a value of its own (set, not connected).
int OMhas_own_value(OMobj_id id);

// A connection that names an object that does not exist is reported (once) when it is read.
// Between OMhold_missing_reports(1) and the matching OMhold_missing_reports(0) the reports wait
// for the end, so that a text may read a connection before it declares what it connects to;
// the connections read meanwhile are then checked once more and reported if they still miss
// their object.
void OMhold_missing_reports(int hold);
// Reports the connection of id if it names an object that does not exist, as if it had been
// read (while reports are held: at their end, if it still does).
void OMcheck_connection(OMobj_id id);

// Evaluates an expression with names resolving from scope (a connection of object X has the
// scope X.parent) and gives its value as text ("$int" prints it): an array longer than
// kPrintedElements shows its first kPrintedElements elements and the number left out
// ("{1,2,... 7 more}"). → 1, 0 when it has no value, negative on error.
inline constexpr int64_t kPrintedElements = 1000;
int OMeval_expr_text(OMobj_id scope, const OMexpr& e, std::string* text);

// What an object is, for writers: a group (group, macro, library, module or an instance of a
// template), a value (primitive or array of values, possibly connected), an array of groups, or
// a reference (one object or a list of them).
enum : int { OM_KIND_GROUP = 1, OM_KIND_VALUE = 2, OM_KIND_GROUP_ARRAY = 3, OM_KIND_REF = 4 };
int OMget_obj_kind(OMobj_id id);
