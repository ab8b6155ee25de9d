/*
 * Carries out parsed V statements on the object tree. apply_top takes one statement with its
 * context and a shared ApplyState, and an Applier dispatches on its kind, going down into blocks
 * with the object just reached or made as the new context. When the state has a guard, it is asked
 * before a change is made, and a refused change is stored as a closure that
 * OMparse_guard::apply_held runs later. A dry state resolves names and asks the guard but changes
 * no object. Failures clear the state's ok flag while later statements still apply. apply_finish
 * belongs after the last statement, since it closes contexts that were pushed and not popped.
 */
#include "platform/v/apply.h"

#include <atomic>
#include <cstdlib>

#include "platform/base/err.h"
#include "platform/ev/ev.h"
#include "platform/v/v.h"

namespace {
// A count rather than a flag, so scopes may nest: with two open, closing the inner one leaves 1
// and connections are still checked.
std::atomic<int> g_check_connections{0};
}  // namespace

OMcheck_connections_scope::OMcheck_connections_scope() {
    ++g_check_connections;
}

OMcheck_connections_scope::~OMcheck_connections_scope() {
    --g_check_connections;
}

namespace kt_v {

namespace {

// Turns the status of a failed object call into the tail of a report. Codes without a case of
// their own, 0 included, read "failed".
const char* status_text(int status) {
    switch (status) {
        case OM_ERR_MISSING:
            return "missing object";
        case OM_ERR_TYPE:
            return "wrong kind of object or value";
        case OM_ERR_RANGE:
            return "out of range";
        case OM_ERR_CYCLE:
            return "the connection leads back to itself";
        case OM_ERR_NOMEM:
            return "out of memory";
        case OM_ERR_ARG:
            return "bad argument";
        default:
            return "failed";
    }
}

std::string quoted_path(const OMexpr& path) {
    return "\"" + OMexpr_to_text(path) + "\"";
}

// Declared ahead of the class because Applier's methods call it, while its body needs the complete
// Applier.
void hold_statement(ApplyState& st, const Stmt& s, OMobj_id ctx, bool replace);

// Walks one statement tree. It keeps only a reference to the ApplyState, which must outlive it;
// the context and the replace flag are passed down as arguments because they change from block to
// block.
class Applier {
  public:
    explicit Applier(ApplyState& st) : st_(st) {}

    void statement(const Stmt& s, OMobj_id ctx, bool replace);

  private:
    // A dry run stays silent but still clears ok, so its caller can tell that something would not
    // resolve.
    void fail(int line, const std::string& message) {
        st_.ok = false;
        if (!st_.dry) report(st_.source, line, message, ERR_ERROR);
    }
    void declaration(const Stmt& s, OMobj_id ctx, bool replace);
    // The declarations of a block whose object is not made yet, for the guard of a dry run.
    void survey_declarations(const std::vector<Stmt>& block, OMobj_id ctx);
    void path_statement(const Stmt& s, OMobj_id ctx, bool replace);
    void directive(const Stmt& s, OMobj_id ctx);
    void props(const Stmt& s, OMobj_id id, const std::string& what);
    void value(const Stmt& s, OMobj_id id, const std::string& what);
    void block(const Stmt& s, OMobj_id id, bool replace);
    bool operand(const Stmt& s, size_t i, OMobj_id ctx, bool write, OMobj_id* out);

    ApplyState& st_;
};

void Applier::statement(const Stmt& s, OMobj_id ctx, bool replace) {
    switch (s.kind) {
        case Stmt::Kind::Empty:
            return;
        case Stmt::Kind::Directive:
            directive(s, ctx);
            return;
        case Stmt::Kind::Decl:
            declaration(s, ctx, replace);
            return;
        case Stmt::Kind::Path:
            path_statement(s, ctx, replace);
            return;
        case Stmt::Kind::Destroy: {
            OMobj_id id = resolve_path(ctx, *s.target, true);
            if (OMis_null_obj(id)) {
                fail(s.line, "cannot delete " + quoted_path(*s.target) + ": no such object");
                return;
            }
            // The guard comes before the dry test so that a dry run asks it too. It needs the
            // resolved id, hence the look-up first.
            if (st_.guard) {
                OMparse_change c;
                c.kind = OMparse_change::Kind::Destroy;
                c.scope = ctx;
                c.target = id;
                c.line = s.line;
                // A refusal is not a failure: the statement is put aside and ok keeps its value.
                if (!st_.guard->allow(c)) {
                    hold_statement(st_, s, ctx, replace);
                    return;
                }
            }
            if (st_.dry) return;
            int r = OMuser_destroy_obj(id);
            if (r < 1)
                fail(s.line, "cannot delete " + quoted_path(*s.target) + ": " + status_text(r));
            return;
        }
    }
}

// The refused statement, kept whole for the user's consent.
void hold_statement(ApplyState& st, const Stmt& s, OMobj_id ctx, bool replace) {
    // The closure runs after this call has returned, so it copies the statement and the source
    // name instead of referring to st. It applies them with a fresh state that is not given the
    // guard, which keeps the consented statement from being handed back to the one that refused
    // it. The operation bracket is opened here because the redo does not pass through apply_top.
    st.guard->keep_held([stmt = s, ctx, replace, source = st.source]() {
        ApplyState again;
        again.source = source;
        again.replace = replace;
        Applier applier(again);
        OMbegin_op();
        applier.statement(stmt, ctx, replace);
        OMend_op();
        return again.ok ? 1 : 0;
    });
}

// The type of a declaration, then those merged into it.
std::vector<const std::string*> types_of(const Stmt& s) {
    // The pointers refer into s, so the result must not outlive the statement.
    std::vector<const std::string*> out{&s.type};
    for (const std::string& m : s.decl.merge_types) out.push_back(&m);
    return out;
}

bool is_function_word(const std::string& type) {
    return OMstr_to_type(type.c_str()) == OM_type_val_func;
}

void Applier::declaration(const Stmt& s, OMobj_id ctx, bool replace) {
    const OMobj_name name = OMstr_to_name(s.name.c_str());
    if (st_.guard) {
        OMparse_change c;
        c.kind = OMparse_change::Kind::Declare;
        c.scope = ctx;
        c.name = s.name;
        c.type = s.type;
        c.line = s.line;
        // Adds one entry to classes for each type word, null when no template is found, so the
        // entries stay in step with the type followed by its merge types. A word with no template
        // that is also unknown to OMstr_to_type, or numbered from OM_type_first_user up, marks the
        // change as other. Arguments on the declaration mark it as a function whatever the type
        // word is.
        auto add_class = [&](const std::string& type) {
            const OMobj_id t = OMfind_type_templ(ctx, type.c_str());
            c.classes.push_back(t);
            if (is_function_word(type) || !s.decl.args.empty()) c.function = true;
            if (OMis_null_obj(t)) {
                const OMtype_id base = OMstr_to_type(type.c_str());
                if (base == 0 || base >= OM_type_first_user) c.other = true;
            }
        };
        add_class(s.type);
        for (const std::string& m : s.decl.merge_types) add_class(m);
        for (const Prop& p : s.props) c.props.push_back(p.name);
        if (!st_.guard->allow(c)) {
            hold_statement(st_, s, ctx, replace);
            return;
        }
    }
    if (st_.dry) {
        // What it would hold cannot be looked at before it is made; the guard still hears of
        // the objects its block would declare. Their types resolve from here as they would
        // inside it: types are found among the templates, and an object is none.
        if (st_.guard) survey_declarations(s.block, ctx);
        return;
    }
    // An object is replaced only by a declaration that can succeed: with a type that is not
    // known the old object stays, and the declaration fails as it would without replacing.
    if (replace && OMstr_to_type(s.type.c_str()) != 0) {
        // Looks only among the direct children of ctx, so an object of the same name further out
        // is left alone.
        OMobj_id old = OMfind_subobj(ctx, name, 0);
        if (!OMis_null_obj(old) && OMuser_destroy_obj(old) < 1) {
            fail(s.line, "cannot replace \"" + s.name + "\"");
            return;
        }
    }
    // A type nothing defines is the whole fault: said once, with the object it was for.
    for (const std::string* type : types_of(s))
        if (OMstr_to_type(type->c_str()) == 0 &&
            OMis_null_obj(OMfind_type_templ(ctx, type->c_str()))) {
            fail(s.line, "cannot declare \"" + s.name + "\": unknown type \"" + *type + "\"");
            return;
        }
    OMobj_id id = OMnull_obj;
    int r = OMdeclare_obj(ctx, s.type.c_str(), name, s.decl, &id);
    if (r < 1 || OMis_null_obj(id)) {
        // Nothing of it applies: its values and block have no object to go to.
        fail(s.line,
             "cannot declare \"" + s.name + "\" of type \"" + s.type + "\": " + status_text(r));
        return;
    }
    // Told before the values and the block are applied, because those steps ask the guard again
    // with this object as target or scope.
    if (st_.guard) st_.guard->declared(id);
    const std::string what = "\"" + s.name + "\"";
    props(s, id, what);
    value(s, id, what);
    // Inside a declaration replacing is switched off, whatever the flag was outside, and it stays
    // off for deeper blocks.
    block(s, id, false);
}

// Reached only in a dry run with a guard. Each declaration goes back through declaration(), which
// asks the guard and then surveys its own block, so nesting of any depth is covered. A path
// statement cannot be resolved while its parent does not exist, so just its block is searched,
// still from the same ctx.
void Applier::survey_declarations(const std::vector<Stmt>& block, OMobj_id ctx) {
    for (const Stmt& child : block) {
        if (child.kind == Stmt::Kind::Decl)
            declaration(child, ctx, false);
        else if (child.kind == Stmt::Kind::Path)
            survey_declarations(child.block, ctx);
    }
}

void Applier::path_statement(const Stmt& s, OMobj_id ctx, bool replace) {
    // The object must already exist: a path statement changes what it names and does not create
    // it.
    OMobj_id id = resolve_path(ctx, *s.target, true);
    const std::string what = quoted_path(*s.target);
    if (OMis_null_obj(id)) {
        fail(s.line, "no object " + what);
        return;
    }
    if (st_.guard) {
        OMparse_change c;
        c.kind = OMparse_change::Kind::Reach;
        c.scope = ctx;
        c.target = id;
        c.line = s.line;
        for (const Prop& p : s.props) c.props.push_back(p.name);
        if (!st_.guard->allow(c)) {
            hold_statement(st_, s, ctx, replace);
            return;
        }
    }
    // Attributes and properties are skipped, their property names having been shown to the guard
    // above. The value and the block go on because they hold further questions for it; both stop
    // short of changing anything when dry.
    if (st_.dry) {
        value(s, id, what);
        block(s, id, replace);
        return;
    }
    // A failed attribute is reported and the remaining ones, the properties, the value and the
    // block are still tried.
    for (int att : s.atts) {
        int r = OMset_obj_att(id, att, 1);
        if (r < 1)
            fail(s.line, "cannot set \"+" + std::string(OMatt_word(att) ? OMatt_word(att) : "?") +
                             "\" on " + what + ": " + status_text(r));
    }
    props(s, id, what);
    value(s, id, what);
    block(s, id, replace);
}

// Picks the setter from the form of the value: string, list, whole number, and anything else as a
// real. The guard is not asked here, since the callers have already listed the property names in
// their own change. One failed property does not stop the next.
void Applier::props(const Stmt& s, OMobj_id id, const std::string& what) {
    for (const Prop& p : s.props) {
        const OMobj_name name = OMstr_to_name(p.name.c_str());
        const OMexpr& v = *p.value;
        int r = 0;
        if (v.kind == OMexpr_kind::String) {
            r = OMset_obj_sprop(id, name, v.text.c_str());
        } else if (v.kind == OMexpr_kind::List) {
            // List items are read through ival and narrowed to int, so a list of 4, 5 and 6 is
            // passed on as a count of 3 with those ints. An empty list gives a count of 0, and the
            // data pointer may then be null.
            std::vector<int> ints;
            ints.reserve(v.args.size());
            for (const OMexpr_ptr& item : v.args) ints.push_back(static_cast<int>(item->ival));
            r = OMset_obj_iarray_prop(id, name, static_cast<int>(ints.size()), ints.data());
        } else if (v.is_int) {
            r = OMset_obj_iprop(id, name, static_cast<int>(v.ival));
        } else {
            r = OMset_obj_rprop(id, name, v.dval);
        }
        if (r < 1)
            fail(p.value->line,
                 "cannot set property \"" + p.name + "\" of " + what + ": " + status_text(r));
    }
}

void Applier::value(const Stmt& s, OMobj_id id, const std::string& what) {
    if (s.op == Op::None) return;
    const bool connect = s.op == Op::Connect;
    if (st_.guard) {
        OMparse_change c;
        c.kind = OMparse_change::Kind::Value;
        c.target = id;
        c.value = s.value.get();
        c.connect = connect;
        // The value's own line is preferred, as it may stand below the start of the statement; a
        // line of 0 falls back to the statement's.
        c.line = s.value && s.value->line ? s.value->line : s.line;
        if (!st_.guard->allow(c)) {
            // Only the assignment is held, not the whole statement: the properties are already set
            // and the block still applies. The closure therefore needs just the id, the expression
            // and the connect flag, and gives its outcome as 1 or 0 without a report of its own.
            st_.guard->keep_held([id, value = s.value, connect]() {
                OMbegin_op();
                const int r = OMassign_expr(id, value, connect);
                OMend_op();
                return r >= 1 ? 1 : 0;
            });
            return;
        }
    }
    if (st_.dry) return;
    int r = OMassign_expr(id, s.value, connect);
    // What it connects to may come further on in the text: told at its end if not.
    if (r >= 1 && connect && g_check_connections > 0) OMcheck_connection(id);
    if (r < 1) {
        const char* verb = connect ? "connect" : "assign";
        fail(s.value->line ? s.value->line : s.line,
             std::string("cannot ") + verb + " " + what + ": " + status_text(r));
    }
}

// The object becomes the context of its children, which is how names inside the braces come to be
// looked up from it.
void Applier::block(const Stmt& s, OMobj_id id, bool replace) {
    // A failed inner statement is reported and the others still apply.
    for (const Stmt& child : s.block) statement(child, id, replace);
}

// Resolves operand i into *out and reports a missing object. The statement must have at least i +
// 1 paths, since the index is not checked here; write is passed on to resolve_path.
bool Applier::operand(const Stmt& s, size_t i, OMobj_id ctx, bool write, OMobj_id* out) {
    *out = resolve_path(ctx, *s.paths[i], write);
    if (OMis_null_obj(*out)) {
        fail(s.line, "\"$" + s.directive + "\": no object " + quoted_path(*s.paths[i]));
        return false;
    }
    return true;
}

void Applier::directive(const Stmt& s, OMobj_id ctx) {
    const std::string& d = s.directive;
    OMobj_id a = OMnull_obj;
    OMobj_id b = OMnull_obj;
    // Starts as success, so a directive that sets no status, such as "quit", passes the failure
    // test at the end.
    int r = 1;
    // The object the command changes is known only once its operands resolve: the guard is
    // asked then, before anything is done.
    auto allowed = [&](OMobj_id target) {
        // Without a guard everything is allowed. A refusal holds the directive here, so callers
        // simply return.
        if (!st_.guard) return true;
        OMparse_change c;
        c.kind = OMparse_change::Kind::Command;
        c.scope = ctx;
        c.target = target;
        c.name = d;
        c.word = s.word;
        c.line = s.line;
        if (st_.guard->allow(c)) return true;
        hold_statement(st_, s, ctx, false);
        return false;
    };
    const bool has_operand = d == "link" || d == "add_obj_ref" || d == "del_elem_ref" ||
                             d == "insert_link" || d == "insert_obj_ref" ||
                             d == "set_obj_name" || d == "int" || d == "save";
    // Directives without an operand are put to the guard at once with a null target; the others
    // wait until their first operand has resolved.
    if (!has_operand && !allowed(OMnull_obj)) return;
    if (st_.dry) {
        // The operands still resolve, so that the guard sees what the command would change.
        if (has_operand && operand(s, 0, ctx, true, &a)) allowed(a);
        return;
    }
    if (d == "push") {
        r = OMpush_ctx(ctx, s.usr ? 1 : 0, 0, 0);
        // The context is recorded only when the push succeeded, so that each entry stands for a
        // context really open and both "$pop" and apply_finish can rely on the list.
        if (r >= 1) st_.pushed.push_back(ctx);
    } else if (d == "pop") {
        // An extra "$pop" is only warned about: ok is not cleared.
        if (st_.pushed.empty()) {
            report(st_.source, s.line, "\"$pop\" without \"$push\" ignored", ERR_WARNING);
            return;
        }
        // Pops the context that was pushed last, which need not be the ctx this directive is
        // applied in.
        r = OMpop_ctx(st_.pushed.back());
        st_.pushed.pop_back();
    } else if (d == "link" || d == "add_obj_ref" || d == "del_elem_ref") {
        if (!operand(s, 0, ctx, true, &a) || !operand(s, 1, ctx, false, &b)) return;
        if (!allowed(a)) return;
        if (d == "link") {
            r = OMlink_objs(a, b);
        } else if (d == "add_obj_ref") {
            r = OMadd_obj_ref(a, b, 0);
        } else {
            r = OMdel_obj_ref(a, b, 0);
        }
    } else if (d == "insert_link" || d == "insert_obj_ref") {
        if (!operand(s, 0, ctx, true, &a) || !operand(s, 1, ctx, false, &b)) return;
        if (!allowed(a)) return;
        // Both words end in the same call; s.index gives the place in a's list.
        r = OMinsert_link_objs(a, s.index, b);
    } else if (d == "set_obj_name") {
        if (!operand(s, 0, ctx, true, &a)) return;
        if (!allowed(a)) return;
        r = OMset_obj_name(a, OMstr_to_name(s.word.c_str()));
    } else if (d == "int") {
        if (!operand(s, 0, ctx, false, &a)) return;
        if (!allowed(a)) return;
        std::string text;
        // The operand was resolved for the existence test and the guard, but the evaluation takes
        // the path expression itself. A result of 0 means unset and is accepted, then raised to 1
        // because anything below 1 counts as failure further down.
        r = OMeval_expr_text(ctx, *s.paths[0], &text);
        if (r >= 0) {
            // An unset value prints an empty line.
            ERRprint(1, "%s\n", text.c_str());
            r = 1;
        }
    } else if (d == "save") {
        if (!operand(s, 0, ctx, false, &a)) return;
        if (!allowed(a)) return;
        r = OMwrite_obj(a, s.word.c_str(), 328);
    } else if (d == "quit") {
        // The main loop ends once the callback that parses this returns; the rest of the text
        // still applies. With "-offscreen" windows on a display stay, for the user to look at
        // and close.
        if (!s.offscreen_only || !EVhas_driver()) EVquit(static_cast<int>(s.index));
    }
    if (r < 1) fail(s.line, "\"$" + d + "\" failed: " + status_text(r));
}

}  // namespace

void report_text(const std::string& message, int severity) {
    ERRerror("OMparse", 0, severity, message.c_str());
}

void report(const std::string& source, int line, const std::string& message, int severity) {
    if (ERRerror_squashed.load() > 0) return;
    report_text(source + ":" + std::to_string(line) + ": " + message, severity);
}

// Follows a path step by step and gives null as soon as one step fails, without a report. For
// a.b[2], a is searched for from scope, b among the children of a, and then element 2 of b is
// fetched. A path with a leading dot skips the wider search and starts at scope itself.
OMobj_id resolve_path(OMobj_id scope, const OMexpr& path, bool write) {
    const int mode = write ? 0 : 1;
    const auto& steps = path.steps;
    if (path.kind != OMexpr_kind::Path || steps.empty()) return OMnull_obj;
    OMobj_id cur = scope;
    size_t i = 0;
    if (!path.leading_dot && steps[0].kind == OMpath_step::Name) {
        const OMobj_name first = steps[0].name;
        cur = OMfind_obj(scope, first, mode);
        // "Root" is a fallback, so an object of that name found from the scope wins. Templates are
        // tried last, after both.
        if (OMis_null_obj(cur) && std::string_view(OMname_to_str(first)) == "Root")
            cur = OMroot_obj;
        if (OMis_null_obj(cur)) cur = OMfind_subobj(OMtempl_obj, first, mode);
        i = 1;
    }
    for (; i < steps.size() && !OMis_null_obj(cur); ++i) {
        const OMpath_step& step = steps[i];
        switch (step.kind) {
            case OMpath_step::Name:
                cur = OMfind_subobj(cur, step.name, mode);
                break;
            case OMpath_step::Up:
                cur = OMret_obj_parent(cur);
                break;
            case OMpath_step::Index: {
                int64_t index = 0;
                if (step.index && step.index->kind == OMexpr_kind::Number && step.index->is_int) {
                    index = step.index->ival;
                } else {
                    // A computed index is evaluated from the original scope, not from the object
                    // reached so far, so names inside the brackets mean what they mean where the
                    // path is written.
                    std::string text;
                    if (!step.index || OMeval_expr_text(scope, *step.index, &text) != 1)
                        return OMnull_obj;
                    char* end = nullptr;
                    index = std::strtoll(text.c_str(), &end, 10);
                    // The whole text must be a decimal number: "12" is index 12, while an empty
                    // text or "12x" makes the path fail.
                    if (end == text.c_str() || *end) return OMnull_obj;
                }
                OMobj_id elem = OMnull_obj;
                if (OMget_array_val(cur, index, &elem, write ? 1 : 0) != 1) return OMnull_obj;
                cur = elem;
                break;
            }
            case OMpath_step::Slice:
                // The result is a single object id, which a slice cannot be reduced to.
                return OMnull_obj;
        }
    }
    return cur;
}

// Entry point for one top-level statement. Directives run outside an operation bracket here,
// whereas a directive inside a block runs within the bracket of the statement around it.
void apply_top(const Stmt& s, OMobj_id ctx, ApplyState& st) {
    Applier applier(st);
    if (s.kind == Stmt::Kind::Directive || s.kind == Stmt::Kind::Empty) {
        applier.statement(s, ctx, st.replace);
        return;
    }
    // Methods triggered by the statement (instances declared in it, values set) run once the
    // whole statement is applied.
    OMbegin_op();
    applier.statement(s, ctx, st.replace);
    OMend_op();
}

// Leftover pushes are a warning and do not clear ok. They are popped from the last to the first,
// the reverse of the order in which they were opened.
void apply_finish(ApplyState& st) {
    if (st.pushed.empty()) return;
    report_text(st.source + ": " + std::to_string(st.pushed.size()) +
                    " \"$push\" left open at the end, popped",
                ERR_WARNING);
    while (!st.pushed.empty()) {
        OMpop_ctx(st.pushed.back());
        st.pushed.pop_back();
    }
}

}  // namespace kt_v

// Runs the held changes in their stored order and gives 1 only if each of them succeeded, which
// includes having none. The list is swapped out first, so a second call does not repeat them, even
// those that failed. A failure does not keep the later ones from running.
int OMparse_guard::apply_held() {
    std::vector<std::function<int()>> held;
    held.swap(held_);
    int ok = 1;
    for (const std::function<int()>& redo : held)
        if (redo() != 1) ok = 0;
    return ok;
}
