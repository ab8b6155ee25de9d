// The V writer: object trees as the V text that the parser reads back into an equal tree, and
// the value printer whose texts continue a name into a statement.
//
// The tree is first turned into statements (a head such as "int+nres x => <-.a" and, for groups,
// the statements of the block), then rendered either one statement per line, indented by three
// blanks per block (files), or run together on one line (value texts).
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/file/file.h"
#include "platform/om/om_quote.h"
#include "platform/v/parser.h"
#include "platform/v/v.h"

namespace {

constexpr const char* kIndent = "   ";

// ---- value texts ----

template <typename T>
bool append_number(std::string& out, T value) {
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) return false;
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, value);
        std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
        out += text;
        // A real must read back as a real, not as an integer.
        if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
    } else {
        out += std::to_string(static_cast<int64_t>(value));
    }
    return true;
}

// "{a, b, c}" from count values of one numeric type; false when a value has no V spelling.
bool append_numeric_list(std::string& out, int type, const void* values, int64_t count,
                         const char* sep, const char* routine) {
    bool ok = true;
    const bool known = DTYPEdispatch(type, routine, [&]<typename T>() {
        const T* v = static_cast<const T*>(values);
        out += '{';
        for (int64_t i = 0; i < count && ok; ++i) {
            if (i) out += sep;
            ok = append_number(out, v[i]);
        }
        out += '}';
    });
    return known && ok;
}

struct ValueText {
    std::string text;         // empty: nothing to write
    bool not_finite = false;  // a real without V spelling (NaN, infinity) was met
};

bool is_array(OMobj_id id) {
    int ndim = 0;
    int64_t dims[8] = {};
    return OMget_array_dims_n(id, &ndim, dims) == 1 && ndim > 0;
}

// The value an object holds now (through connections), as a V value. The caller has made sure
// that the object has a value; pointers and functions without a registered name have no text.
ValueText value_text(OMobj_id id) {
    ValueText v;
    if (OMobj_is_type_of(id, OM_type_val_func) == 1) {
        OMgeneric_func fn = nullptr;
        if (OMget_func_val(id, &fn) == 1 && fn) {
            if (const char* name = OMfunc_to_name(fn)) v.text = OMquote_string(name);
        }
        return v;
    }
    int type = OM_TYPE_UNSET;
    if (OMget_data_type(id, &type) != 1) return v;
    if (type == OM_TYPE_PTR || type == OM_TYPE_UNSET || type == OM_TYPE_GROUP) return v;

    if (is_array(id)) {
        if (type == OM_TYPE_STRING) {
            int64_t n = 0;
            if (OMget_array_size_n(id, &n) != 1) return v;
            v.text = "{";
            for (int64_t i = 0; i < n; ++i) {
                if (i) v.text += ", ";
                char* s = nullptr;
                if (OMget_str_array_val(id, i, &s, 0) == 1 && s) {
                    v.text += OMquote_string(s);
                    free(s);
                } else {
                    v.text += "\"\"";
                }
            }
            v.text += '}';
            return v;
        }
        int got = 13;
        void* ptr = nullptr;
        int64_t count = 0;
        if (OMget_array_sz_v(id, &got, &ptr, &count, OM_GET_ARRAY_RD) != 1 || !ptr) {
            int64_t n = -1;
            if (OMget_array_size_n(id, &n) == 1 && n == 0) v.text = "{}";
            return v;
        }
        std::string text;
        const bool ok = append_numeric_list(text, got, ptr, count, ", ", "OMwrite_obj");
        ARRfree(ptr);
        if (ok) {
            v.text = std::move(text);
        } else {
            v.not_finite = true;
        }
        return v;
    }

    bool ok = true;
    switch (type) {
        case OM_TYPE_STRING: {
            char* s = nullptr;
            if (OMget_str_val(id, &s, 0) == 1) {
                v.text = OMquote_string(s ? s : "");
                free(s);
            }
            return v;
        }
        case DTYPE_FLOAT:
        case DTYPE_DOUBLE: {
            double d = 0;
            if (OMget_real_val(id, &d) != 1) return v;
            ok = type == DTYPE_FLOAT ? append_number(v.text, static_cast<float>(d))
                                     : append_number(v.text, d);
            break;
        }
        case DTYPE_LONG: {
            int64_t l = 0;
            if (OMget_long_val(id, &l) == 1) append_number(v.text, l);
            break;
        }
        case DTYPE_CHAR:
        case DTYPE_BYTE:
        case DTYPE_SHORT:
        case DTYPE_INT: {
            int i = 0;
            if (OMget_int_val(id, &i) == 1) append_number(v.text, i);
            break;
        }
        default:
            break;
    }
    if (!ok) {
        v.text.clear();
        v.not_finite = true;
    }
    return v;
}

// ---- paths ----

std::string obj_name(OMobj_id id) {
    const char* name = OMret_obj_name(id);
    return name ? name : "";
}

std::string full_path(OMobj_id id) {
    return OMobj_path_text(id, OMnull_obj);
}

// How an expression bound to an object of this scope (the object's parent) names target: a path
// from the scope ("a.b", "<-.x"), the full path when there is none, empty when target is gone.
std::string path_from_scope(OMobj_id target, OMobj_id scope) {
    if (OMis_null_obj(scope)) return full_path(target);
    if (target == scope) {
        // The scope itself: step out of it and name it again.
        return "<-." + obj_name(scope);
    }
    std::string p = OMobj_path_text(target, scope);
    return p.empty() ? full_path(target) : p;
}

// The objects a reference names, as a V value relative to the scope: "a.b" or "{a, b}".
std::string reference_targets(OMobj_id id, OMobj_id scope) {
    int n = 0;
    if (OMget_num_refs(id, &n) == 1 && (n > 1 || (n == 1 && is_array(id)))) {
        std::string out = "{";
        int written = 0;
        for (int i = 0; i < n; ++i) {
            OMobj_id t = OMnull_obj;
            if (OMget_array_ref(id, i, &t) != 1 || OMis_null_obj(t)) continue;
            std::string p = path_from_scope(t, scope);
            if (p.empty()) continue;
            if (written++) out += ", ";
            out += p;
        }
        return out + "}";
    }
    OMobj_id t = OMnull_obj;
    if (OMget_obj_ref(id, &t, 0) != 1 || OMis_null_obj(t)) return std::string();
    return path_from_scope(t, scope);
}

// The declared dimensions ("[ncells]", "[n][3]", "[]"), empty when none were declared.
std::string dims_text(OMobj_id id) {
    std::string out;
    for (const OMexpr_ptr& d : OMget_dims_expr(id))
        out += "[" + (d ? OMexpr_to_text(*d) : "") + "]";
    return out;
}

bool has_connection(const OMexpr_ptr& e) {
    return e && e->kind != OMexpr_kind::Empty;
}

// ---- statements ----

struct Stmt {
    std::string head;
    bool block = false;
    std::vector<Stmt> body;
};

// A member that came from its parent's template (or from the template of an element).
bool is_inherited(OMobj_id id) {
    return OMget_obj_atts(id, OM_atts_wasvirtual | OM_atts_virtual) != 0;
}

// The member of the template that an inherited member was copied from: it holds what reading
// the object's declaration back recreates by itself. Null when there is none (a member merged in
// from another class, or no template known).
OMobj_id counterpart(OMobj_id id, int depth = 0) {
    const OMobj_id parent = OMret_obj_parent(id);
    if (OMis_null_obj(parent) || depth > 64) return OMnull_obj;
    OMobj_name name = OMnull_name;
    if (OMget_obj_name(id, &name) != 1) return OMnull_obj;
    if (is_inherited(parent)) {
        const OMobj_id outer = counterpart(parent, depth + 1);
        if (!OMis_null_obj(outer)) {
            const OMobj_id found = OMfind_subobj(outer, name, 1);
            if (!OMis_null_obj(found)) return found;
        }
    }
    const OMobj_id templ = OMget_obj_template(parent);
    if (OMis_null_obj(templ) || templ == parent) return OMnull_obj;
    return OMfind_subobj(templ, name, 1);
}

class TreeWriter {
  public:
    // skip_template_values: leave out what equals the template (files, which recreate every
    // instance from its template); otherwise every current value is written (save forms, which
    // may be applied to an object that was changed since).
    TreeWriter(const char* routine, bool skip_template_values)
        : routine_(routine), skip_template_values_(skip_template_values) {}

    // The statements that declare (or, for an inherited member, re-assign) one object.
    void object(OMobj_id id, bool declare, std::vector<Stmt>& out);
    // The statements of a group's members.
    void members(OMobj_id id, std::vector<Stmt>& out);
    // What follows the name in the object's statements: " = value", " => expr", " = " (unset
    // what the template set), " => " (cut what the template connects), or nothing. More than
    // one only for an inherited member (templ: the template's member, or null).
    std::vector<std::string> assignment(OMobj_id id, int kind, OMobj_id templ);

    bool ok() const { return ok_; }

  private:
    std::string head(OMobj_id id, int kind);
    std::string own_value(OMobj_id id);

    const char* routine_;
    bool skip_template_values_;
    bool ok_ = true;
    int nosave_ = 0;  // inside a "+nosave" object: declarations only, no values
    int computed_ = 0;  // inside a "+nosave" member a template made: connections only
};

std::string TreeWriter::own_value(OMobj_id id) {
    ValueText v = value_text(id);
    if (v.not_finite) {
        ok_ = false;
        ERRerror(routine_, 1, ERR_ERROR, "%s: a value that is not a finite number is not written",
                 full_path(id).c_str());
    }
    return v.text;
}

std::vector<std::string> TreeWriter::assignment(OMobj_id id, int kind, OMobj_id templ) {
    const bool compare = skip_template_values_ && !OMis_null_obj(templ);
    const OMexpr_ptr expr = OMget_obj_expr(id);
    const OMexpr_ptr templ_expr = OMis_null_obj(templ) ? nullptr : OMget_obj_expr(templ);
    if (has_connection(expr)) {
        std::string text = OMexpr_to_text(*expr);
        if (compare && has_connection(templ_expr) && OMexpr_to_text(*templ_expr) == text) return {};
        return {" => " + text};
    }
    // A "+nres" object keeps its connection only; no value of it is ever saved. Nor is any of
    // a "+nosave" object, but for the name of the function a method runs.
    if (OMget_obj_atts(id, OM_atts_nres)) return {};
    if (nosave_ > 0 && OMobj_is_type_of(id, OM_type_val_func) != 1) return {};

    // The object follows nothing. A connection the template makes is cut first: a value set on
    // a connected object would go to its source instead.
    std::vector<std::string> out;
    if (has_connection(templ_expr)) out.push_back(" => ");
    const bool templ_value = compare && OMhas_own_value(templ) == 1;
    if (kind == OM_KIND_VALUE && OMhas_own_value(id) == 1) {
        std::string text = own_value(id);
        if (text.empty()) return out;
        if (templ_value && OMget_obj_kind(templ) == OM_KIND_VALUE &&
            value_text(templ).text == text) {
            return out;
        }
        out.push_back(" = " + text);
        return out;
    }
    if (kind == OM_KIND_REF) {
        std::string targets = reference_targets(id, OMret_obj_parent(id));
        if (!targets.empty()) {
            out.push_back(" => " + targets);
            return out;
        }
    }
    // Nothing here, but the template gives the member a value: unset it.
    if (templ_value && (kind == OM_KIND_VALUE || kind == OM_KIND_REF)) out.push_back(" = ");
    return out;
}

std::string TreeWriter::head(OMobj_id id, int kind) {
    std::string out;
    char type[1024] = "";
    if (OMget_obj_type(id, type, sizeof type) == 1) out = type;
    if (out.empty()) out = "group";
    // Classes merged in after the object was made: "T+M name".
    std::vector<OMobj_id> merged;
    if (OMget_merged_classes(id, &merged) == 1) {
        for (const OMobj_id& cls : merged) {
            char path[1024];
            if (OMret_obj_path_to(cls, OMtempl_obj, path, sizeof path)) out += std::string("+") + path;
        }
    }
    for (int att = 0; att < OM_att_count; ++att) {
        int set = 0;
        if (OMget_obj_att(id, att, &set) != 1 || !set) continue;
        if (const char* word = OMatt_word(att)) out += std::string("+") + word;
    }
    out += ' ';
    // The link words are references by themselves; "&" marks a reference of another type.
    const std::string_view word(type);
    const bool link_type = word == "link" || word == "ilink" || word == "olink";
    if (OMis_ref_obj(id) == 1 && !link_type) out += '&';
    out += obj_name(id);

    std::vector<OMprop_value> props;
    if (OMget_obj_props(id, &props) == 1 && !props.empty()) {
        out += '<';
        for (size_t i = 0; i < props.size(); ++i) {
            const OMprop_value& p = props[i];
            if (i) out += ", ";
            out += OMname_to_str(p.name);
            out += '=';
            switch (p.kind) {
                case 0:
                    out += std::to_string(p.ints.empty() ? 0 : p.ints[0]);
                    break;
                case 1:
                    append_numeric_list(out, DTYPE_INT, p.ints.data(),
                                        static_cast<int64_t>(p.ints.size()), ", ", routine_);
                    break;
                case 2:
                    if (!append_number(out, p.real)) {
                        ok_ = false;
                        out += "0.0";
                        ERRerror(routine_, 2, ERR_ERROR,
                                 "%s: property %s is not a finite number; written as 0",
                                 full_path(id).c_str(), OMname_to_str(p.name));
                    }
                    break;
                default:
                    out += OMquote_string(p.text.c_str());
                    break;
            }
        }
        out += '>';
    }

    const std::string dims = dims_text(id);
    if (!dims.empty()) {
        out += dims;
    } else if (kind == OM_KIND_GROUP_ARRAY) {
        int64_t n = 0;
        if (OMget_array_size_n(id, &n) == 1) out += "[" + std::to_string(n) + "]";
    } else if (kind == OM_KIND_VALUE || kind == OM_KIND_REF) {
        int ndim = 0;
        int64_t d[8] = {};
        if (OMget_array_dims_n(id, &ndim, d) == 1) {
            for (int i = 0; i < ndim && i < 8; ++i) out += "[" + std::to_string(d[i]) + "]";
        }
    }

    const std::vector<OMexpr_ptr> args = OMget_decl_args(id);
    if (!args.empty()) {
        out += '(';
        for (size_t i = 0; i < args.size(); ++i) {
            if (i) out += ", ";
            if (args[i]) out += OMexpr_to_text(*args[i]);
        }
        out += ')';
    }
    return out;
}

void TreeWriter::members(OMobj_id id, std::vector<Stmt>& out) {
    int n = 0;
    if (OMget_num_subobjs(id, &n) != 1) return;
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(id, i, &sub, 0) != 1 || OMis_null_obj(sub)) continue;
        object(sub, false, out);
    }
}

// declare: write the declaration even for an inherited object (the object written at the top).
void TreeWriter::object(OMobj_id id, bool declare, std::vector<Stmt>& out) {
    const int kind = OMget_obj_kind(id);
    if (kind <= 0) return;
    const std::string name = obj_name(id);

    // What the template recreates is not declared again; a member that no template explains
    // (one merged in from another class) is.
    const OMobj_id templ = declare || !is_inherited(id) ? OMnull_obj : counterpart(id);
    if (!declare && (!is_inherited(id) || OMis_null_obj(templ))) declare = true;

    // A "+nosave" object keeps its declaration, so that it is there again once the text is
    // read back; its values, and those of everything below it, are left out. What its template
    // makes keeps only the connections the template does not make: a module's output is
    // computed again, but what it is wired to is the network's.
    // Below such a member, what the module made for itself (declarations, the elements of its
    // arrays, whose sizes are not written) is left out too.
    const bool nosave = nosave_ > 0 || OMget_obj_atts(id, OM_atts_nosave) != 0;
    if (declare && computed_ > 0) return;
    struct Inside {
        int& depth;
        const int step;
        Inside(int& d, bool on) : depth(d), step(on ? 1 : 0) { depth += step; }
        ~Inside() { depth -= step; }
    } inside_nosave(nosave_, nosave), inside_computed(computed_, nosave && !declare);
    if (!declare && !nosave && kind == OM_KIND_GROUP_ARRAY) {
        // Only a declaration gives an array of groups other dimensions than its template's.
        const std::string dims = dims_text(id), templ_dims = dims_text(templ);
        int64_t n = -1, t = -1;
        OMget_array_size_n(id, &n);
        OMget_array_size_n(templ, &t);
        declare = dims != templ_dims || (dims.empty() && n != t);
    }
    const std::vector<std::string> assign = assignment(id, kind, declare ? OMnull_obj : templ);

    // A connected group stands for what it follows; its members are not its own.
    std::vector<Stmt> body;
    if (kind == OM_KIND_GROUP && !has_connection(OMget_obj_expr(id))) members(id, body);

    if (declare) {
        Stmt s;
        s.head = head(id, kind);
        for (const std::string& a : assign) s.head += a;
        s.block = !body.empty();
        s.body = std::move(body);
        out.push_back(std::move(s));
    } else {
        for (const std::string& a : assign) out.push_back(Stmt{name + a, false, {}});
        if (!body.empty()) out.push_back(Stmt{name, true, std::move(body)});
    }

    // Nor are the elements of a connected array of groups: they are those of its source. Of an
    // array in a "+nosave" object only the elements its template makes are there again when the
    // text is read back (its size is not written): only their connections are.
    if (kind == OM_KIND_GROUP_ARRAY && !has_connection(OMget_obj_expr(id))) {
        int64_t n = 0;
        if (OMget_array_size_n(id, &n) != 1) return;
        if (nosave_ > 0) {
            int64_t t = 0;
            if (OMis_null_obj(templ) || OMget_array_size_n(templ, &t) != 1) t = 0;
            n = std::min(n, t);
        }
        for (int64_t i = 0; i < n; ++i) {
            OMobj_id elem = OMnull_obj;
            if (OMget_array_val(id, i, &elem, 0) != 1 || OMis_null_obj(elem)) continue;
            std::vector<Stmt> elem_body;
            members(elem, elem_body);
            if (!elem_body.empty()) {
                out.push_back(
                    Stmt{name + "[" + std::to_string(i) + "]", true, std::move(elem_body)});
            }
        }
    }
}

// One statement per line, blocks indented by three blanks.
void render_lines(const std::vector<Stmt>& stmts, int depth, std::string& out) {
    std::string indent;
    for (int i = 0; i < depth; ++i) indent += kIndent;
    for (const Stmt& s : stmts) {
        out += indent;
        out += s.head;
        if (s.block) {
            out += " {\n";
            render_lines(s.body, depth + 1, out);
            out += indent;
            out += '}';
        }
        out += ";\n";
    }
}

// The same statements run together on one line: "a = 1; b{c = 2;};".
void render_compact(const std::vector<Stmt>& stmts, std::string& out) {
    for (size_t i = 0; i < stmts.size(); ++i) {
        if (i) out += ' ';
        out += stmts[i].head;
        if (stmts[i].block) {
            out += '{';
            render_compact(stmts[i].body, out);
            out += '}';
        }
        out += ';';
    }
}

// The deepest tree the writer writes: every level is a block, and the reader takes blocks and
// lists nested kt_v::kMaxNesting deep, of which a value's lists (an array has at most 8
// dimensions) may need 8 more. A deeper tree would be written into a text that cannot be read
// back (and written through a recursion as deep as the tree): it is refused, in one line.
constexpr int kMaxWriteDepth = kt_v::kMaxNesting - 16;

bool writable_depth(OMobj_id top, const char* routine) {
    struct Item {
        OMobj_id id;
        int depth;
    };
    std::vector<Item> todo{{top, 0}};
    while (!todo.empty()) {
        const Item it = todo.back();
        todo.pop_back();
        const int kind = OMget_obj_kind(it.id);
        if (kind != OM_KIND_GROUP && kind != OM_KIND_GROUP_ARRAY) continue;
        if (it.depth > kMaxWriteDepth) {
            char path[1024] = {0};
            if (!OMret_obj_path(top, path, sizeof path)) std::strcpy(path, "(no object)");
            ERRverror(routine, ERR_ERROR,
                      "cannot write %s: it nests deeper than %d levels, more than the reader "
                      "takes back",
                      path, kMaxWriteDepth);
            return false;
        }
        if (kind == OM_KIND_GROUP_ARRAY) {
            std::vector<OMobj_id> elems;
            if (OMget_array_vals(it.id, &elems) == 1)
                for (const OMobj_id& e : elems) todo.push_back({e, it.depth + 1});
            continue;
        }
        int n = 0;
        if (OMget_num_subobjs(it.id, &n) != 1) continue;
        for (int i = 0; i < n; ++i) {
            OMobj_id sub = OMnull_obj;
            if (OMget_array_subobj(it.id, i, &sub, 0) == 1 && !OMis_null_obj(sub))
                todo.push_back({sub, it.depth + 1});
        }
    }
    return true;
}

// The save form: what follows the object's name to re-assign its values.
std::string save_form(OMobj_id id, TreeWriter& w) {
    if (OMget_obj_atts(id, OM_atts_nosave)) return std::string();
    const int kind = OMget_obj_kind(id);
    if (kind == OM_KIND_VALUE || kind == OM_KIND_REF) {
        const std::vector<std::string> assign = w.assignment(id, kind, OMnull_obj);
        return assign.empty() ? std::string() : assign.front();
    }
    if (kind != OM_KIND_GROUP) return std::string();
    const OMexpr_ptr expr = OMget_obj_expr(id);
    if (has_connection(expr)) return " => " + OMexpr_to_text(*expr);
    if (!writable_depth(id, "OMprint_obj_value")) return std::string();
    std::vector<Stmt> body;
    w.members(id, body);
    if (body.empty()) return std::string();
    std::string out = "{";
    render_compact(body, out);
    out += '}';
    return out;
}

// The current value of a value object (through connections), or empty.
std::string current_value(OMobj_id id) {
    if (OMget_obj_kind(id) != OM_KIND_VALUE) return std::string();
    if (OMvalid_obj(id, OMnull_obj, 0) != 1) return std::string();
    ValueText v = value_text(id);
    return v.text;
}

// ---- connections seen from another object ----

// The object the leading names and "<-" steps of a path reach from scope, and how many steps
// that took; null when a name is not found.
OMobj_id resolve_prefix(const OMexpr& path, OMobj_id scope, size_t* used) {
    OMobj_id cur = scope;
    size_t i = 0;
    if (!path.leading_dot && !path.steps.empty() && path.steps[0].kind == OMpath_step::Name) {
        const OMobj_name first = path.steps[0].name;
        cur = OMfind_obj(scope, first, 1);
        if (OMis_null_obj(cur) && std::strcmp(OMname_to_str(first), "Root") == 0) {
            cur = OMroot_obj;
        }
        if (OMis_null_obj(cur)) cur = OMfind_subobj(OMtempl_obj, first, 1);
        i = 1;
    }
    for (; i < path.steps.size() && !OMis_null_obj(cur); ++i) {
        const OMpath_step& step = path.steps[i];
        if (step.kind == OMpath_step::Up) {
            cur = OMret_obj_parent(cur);
        } else if (step.kind == OMpath_step::Name) {
            cur = OMfind_subobj(cur, step.name, 1);
        } else {
            break;
        }
    }
    *used = i;
    return cur;
}

// The expression with every path re-expressed for an object whose scope is to_scope; null
// when a path cannot be followed.
OMexpr_ptr rebase(const OMexpr_ptr& e, OMobj_id from_scope, OMobj_id to_scope) {
    if (!e) return e;
    if (e->kind == OMexpr_kind::Path) {
        size_t used = 0;
        OMobj_id target = resolve_prefix(*e, from_scope, &used);
        if (OMis_null_obj(target)) return nullptr;
        const std::string text = path_from_scope(target, to_scope);
        if (text.empty()) return nullptr;
        std::string error;
        OMexpr_ptr base = OMparse_expr(text.c_str(), &error);
        if (!base || base->kind != OMexpr_kind::Path) return nullptr;
        auto out = std::make_shared<OMexpr>(*base);
        out->reference = e->reference;
        for (size_t i = used; i < e->steps.size(); ++i) out->steps.push_back(e->steps[i]);
        return out;
    }
    if (e->args.empty()) return e;
    auto out = std::make_shared<OMexpr>(*e);
    for (OMexpr_ptr& a : out->args) {
        if (!a) continue;
        a = rebase(a, from_scope, to_scope);
        if (!a) return nullptr;
    }
    return out;
}

}  // namespace

// ---- object writer ----

int OMwrite_obj_to_string(OMobj_id obj, int flags, std::string& text) {
    text.clear();
    if (OMis_valid_obj(obj) != 1) {
        ERRerror("OMwrite_obj", 0, ERR_ERROR, "no object to write");
        return 0;
    }
    if (!writable_depth(obj, "OMwrite_obj")) return 0;
    TreeWriter w("OMwrite_obj", true);
    std::vector<Stmt> stmts;
    w.object(obj, true, stmts);
    render_lines(stmts, 0, text);
    return w.ok() ? 1 : 0;
}

int OMwrite_obj(OMobj_id obj, const char* path, int flags) {
    if (!path || !*path) {
        ERRerror("OMwrite_obj", 0, ERR_ERROR, "no file name to write to");
        return 0;
    }
    if (OMis_valid_obj(obj) != 1) {
        ERRerror("OMwrite_obj", 1, ERR_ERROR, "no object to write to %s", path);
        return 0;
    }
    std::string text;
    const int result = OMwrite_obj_to_string(obj, flags, text);
    if (result == 0 && text.empty()) return 0;  // refused, and told: the file stays as it was
    FILE* f = FILEfopen(path, "a");
    if (!f) {
        ERRerror("OMwrite_obj", 2, ERR_ERROR, "cannot open %s for writing: %s", path,
                 std::strerror(errno));
        return 0;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        ERRerror("OMwrite_obj", 1, ERR_ERROR, "cannot write %s", path);
        return 0;
    }
    return result;
}

// ---- value printer ----

int OMprint_obj_value(OMobj_id obj, int mode, std::string& text) {
    text.clear();
    if (OMis_valid_obj(obj) != 1) return 0;
    switch (mode) {
        case 8: {
            TreeWriter w("OMprint_obj_value", false);
            text = save_form(obj, w);
            break;
        }
        case 2: {
            std::string value = current_value(obj);
            if (!value.empty()) text = obj_name(obj) + "=" + value;
            break;
        }
        case 0:
            text = current_value(obj);
            break;
        default:
            ERRerror("OMprint_obj_value", 1, ERR_ERROR, "unknown print mode %d", mode);
            return 0;
    }
    return text.empty() ? 0 : 1;
}

int OMsave_obj(OMobj_id obj, OMobj_id rel, int unused, int unused2, char** text, int* length) {
    if (!text) return 0;
    *text = nullptr;
    if (length) *length = 0;
    if (OMis_valid_obj(obj) != 1) return 0;

    // What an assignment to rel reads is resolved from rel's scope, its parent.
    const OMobj_id to_scope = OMis_valid_obj(rel) == 1 ? OMret_obj_parent(rel) : OMnull_obj;
    std::string out;
    const int kind = OMget_obj_kind(obj);
    const OMexpr_ptr expr = OMget_obj_expr(obj);
    if (has_connection(expr)) {
        OMexpr_ptr rebased = rebase(expr, OMret_obj_parent(obj), to_scope);
        if (rebased) out = OMexpr_to_text(*rebased);
    } else if (kind == OM_KIND_REF) {
        out = reference_targets(obj, to_scope);
    } else if (kind == OM_KIND_VALUE && OMvalid_obj(obj, OMnull_obj, 0) == 1) {
        out = value_text(obj).text;
    }
    if (out.empty()) return 0;

    *text = static_cast<char*>(std::malloc(out.size() + 1));
    if (!*text) {
        ERRerror("OMsave_obj", 0, ERR_ERROR, "no memory for the value text");
        return 0;
    }
    std::memcpy(*text, out.c_str(), out.size() + 1);
    if (length) *length = static_cast<int>(out.size());
    return 1;
}

// ---- literals ----

int OMprint_array(FILE* stream, int unused, int unused2, int ndim, int type, const void* values,
                  int unused3, const int64_t* dims, int unused4) {
    if (!stream) return 0;
    if (ndim < 1 || !dims) {
        ERRerror("OMprint_array", 1, ERR_ERROR, "bad array shape (%d dimensions)", ndim);
        return 0;
    }
    int64_t count = 1;
    for (int i = 0; i < ndim; ++i) {
        if (dims[i] < 0 || (dims[i] > 0 && count > INT64_MAX / dims[i])) {
            ERRerror("OMprint_array", 1, ERR_ERROR, "bad array size in dimension %d", i);
            return 0;
        }
        count *= dims[i];
    }
    if (count > 0 && !values) {
        ERRerror("OMprint_array", 0, ERR_ERROR, "no values to print");
        return 0;
    }
    std::string out;
    if (count == 0) {
        out = "{}";
    } else if (!append_numeric_list(out, type, values, count, ",", "OMprint_array")) {
        if (DTYPEtype_size_of(type) > 0) {
            ERRerror("OMprint_array", 0, ERR_ERROR,
                     "a value that is not a finite number cannot be printed");
        }
        return 0;
    }
    return std::fwrite(out.data(), 1, out.size(), stream) == out.size() ? 1 : 0;
}

std::string OMquote_string(const char* text) {
    std::string out;
    OMexpr_append_quoted(out, text ? std::string_view(text) : std::string_view());
    return out;
}

int OMoutput_string(FILE* stream, const char* text, const char* prefix, const char* suffix,
                    int flags) {
    if (!stream) return 0;
    const std::string quoted = OMquote_string(text);
    std::string out = prefix ? prefix : "";
    out.append(quoted, 1, quoted.size() - 2);  // without the enclosing quotes
    if (suffix) out += suffix;
    return std::fwrite(out.data(), 1, out.size(), stream) == out.size() ? 1 : 0;
}
