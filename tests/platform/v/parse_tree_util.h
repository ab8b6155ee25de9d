// Readable one-line renderings of parsed statements and expressions, so that tests compare
// whole trees as text.
#pragma once

#include <string>
#include <vector>

#include "platform/om/om_expr.h"
#include "platform/v/parser.h"

namespace parse_test {

// Numbers by their spelling, strings in [brackets], operators and calls as (op a b).
inline std::string sx(const OMexpr* e) {
    if (!e) return "null";
    // Calls sx again for each item; items 1 and 2 give "1, 2", and no items give an empty text, so
    // a call without arguments prints as "f()".
    auto list = [](const std::vector<OMexpr_ptr>& items) {
        std::string out;
        for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + sx(items[i].get());
        return out;
    };
    switch (e->kind) {
        case OMexpr_kind::Empty:
            return "<empty>";
        // The suffix keeps an integer and a real of the same spelling apart: 3 prints "3" when
        // is_int is set and "3r" when it is not.
        case OMexpr_kind::Number:
            return e->text + (e->is_int ? "" : "r");
        case OMexpr_kind::String:
            return "[" + e->text + "]";
        case OMexpr_kind::List:
            return "{" + list(e->args) + "}";
        case OMexpr_kind::Call:
            return e->text + "(" + list(e->args) + ")";
        // Unary reads args[0] and Binary also args[1] without looking at the size, so the node
        // must carry its operands.
        case OMexpr_kind::Unary:
            return "(" + e->text + " " + sx(e->args[0].get()) + ")";
        case OMexpr_kind::Binary:
            return "(" + e->text + " " + sx(e->args[0].get()) + " " + sx(e->args[1].get()) + ")";
        case OMexpr_kind::Path: {
            std::string out = e->reference ? "&" : "";
            if (e->leading_dot) out += ".";
            bool first = true;
            // Steps Up and a print "<-.a"; steps a, index 2 and b print "a[2].b". The dot goes
            // before a name or Up step unless it is the first step; an index or slice takes none.
            for (const OMpath_step& s : e->steps) {
                if (s.kind == OMpath_step::Index) {
                    out += "[" + sx(s.index.get()) + "]";
                } else if (s.kind == OMpath_step::Slice) {
                    out += "[]";
                } else {
                    if (!first) out += ".";
                    out += s.kind == OMpath_step::Up ? "<-" : OMname_to_str(s.name);
                }
                first = false;
            }
            return out;
        }
    }
    return "?";
}

// Declared ahead because dump_rest prints the statements of a block with dump, which in turn ends
// with dump_rest.
inline std::string dump(const kt_v::Stmt& s);

inline std::string dump_rest(const kt_v::Stmt& s) {
    std::string out;
    if (!s.props.empty()) {
        out += " <";
        for (size_t i = 0; i < s.props.size(); ++i)
            out += (i ? ", " : "") + s.props[i].name + "=" + sx(s.props[i].value.get());
        out += ">";
    }
    if (s.op == kt_v::Op::Assign) out += " = " + sx(s.value.get());
    if (s.op == kt_v::Op::Connect) out += " => " + sx(s.value.get());
    // Tested by has_block and not by the size of the block, so an empty block still shows, as " {
    // }", and differs from no block.
    if (s.has_block) {
        out += " {";
        for (size_t i = 0; i < s.block.size(); ++i) out += (i ? "; " : " ") + dump(s.block[i]);
        out += " }";
    }
    return out;
}

inline std::string dump(const kt_v::Stmt& s) {
    using K = kt_v::Stmt::Kind;
    switch (s.kind) {
        case K::Empty:
            return "empty";
        case K::Destroy:
            return "delete " + sx(s.target.get());
        case K::Path: {
            std::string out = "path " + sx(s.target.get());
            // The attributes of a path are a list and print in its order; those of a declaration
            // are bits and print by rising number, whatever order they were written in.
            for (int a : s.atts) out += std::string(" +") + OMatt_word(a);
            return out + dump_rest(s);
        }
        case K::Decl: {
            std::string out = "decl " + s.type;
            for (const std::string& m : s.decl.merge_types) out += "+" + m;
            out += " ";
            if (s.decl.reference) out += "&";
            out += s.name;
            for (int a = 0; a < OM_att_count; ++a)
                if (s.decl.atts & (1u << a)) out += std::string(" +") + OMatt_word(a);
            // A null dimension is one left open and prints "[]", while a dimension of 3 prints
            // "[3]".
            for (const OMexpr_ptr& d : s.decl.dims) out += "[" + (d ? sx(d.get()) : "") + "]";
            // has_args keeps an empty argument list, printed "()", apart from none at all.
            if (s.decl.has_args) {
                out += "(";
                for (size_t i = 0; i < s.decl.args.size(); ++i)
                    out += (i ? ", " : "") + sx(s.decl.args[i].get());
                out += ")";
            }
            return out + dump_rest(s);
        }
        case K::Directive: {
            std::string out = "$" + s.directive;
            if (s.usr) out += " -usr";
            for (size_t i = 0; i < s.paths.size(); ++i) {
                // The index goes before the second path, so paths a and b with index 2 give
                // "$insert_link a 2 b". With a single path it is not printed.
                if (i == 1 && (s.directive == "insert_link" || s.directive == "insert_obj_ref"))
                    out += " " + std::to_string(s.index);
                out += " " + sx(s.paths[i].get());
            }
            if (!s.word.empty()) out += " " + s.word;
            return out;
        }
    }
    return "?";
}

// Every statement of a text: dumps of the ones read, and the messages of the ones refused.
struct Parsed {
    std::vector<std::string> stmts;
    // Kept apart from stmts, so the order of a refused statement among the ones read is not
    // recorded.
    std::vector<std::string> errors;
};

inline Parsed parse_text(std::string_view text, const kt_v::Defines* defines = nullptr,
                         const std::string& source = "buffer") {
    kt_v::Parser p(text, source, defines);
    Parsed out;
    kt_v::Stmt s;
    // A refused statement adds its message and reading goes on with the next; End is the way out
    // of the loop.
    for (;;) {
        auto r = p.next(s);
        if (r == kt_v::Parser::Result::End) break;
        if (r == kt_v::Parser::Result::Failed) {
            out.errors.push_back(p.error());
        } else {
            out.stmts.push_back(dump(s));
        }
    }
    return out;
}

}  // namespace parse_test
