// The V text of an expression. Whatever is printed here must read back into an equal tree, so
// the printer adds parentheses exactly where the grammar's precedence would otherwise regroup
// the operands, and numbers without a kept spelling get the shortest text that reads back to the
// same value.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/om/om_expr.h"
#include "platform/om/om_quote.h"

namespace {

// Binding strength of an operator: higher binds tighter. Everything that is not an operator
// (numbers, paths, calls, ...) is an atom and never needs parentheses.
constexpr int kPrecUnary = 6;
constexpr int kPrecAtom = 7;

int binary_precedence(const std::string& op) {
    if (op == "||") return 1;
    if (op == "&&") return 2;
    if (op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=") return 3;
    if (op == "+" || op == "-" || op == "<+>") return 4;
    if (op == "*" || op == "/" || op == "%") return 5;
    // An operator the grammar does not know: bracket it on every side.
    return 0;
}

int precedence(const OMexpr& e) {
    switch (e.kind) {
        case OMexpr_kind::Unary:
            return kPrecUnary;
        case OMexpr_kind::Binary:
            return binary_precedence(e.text);
        default:
            return kPrecAtom;
    }
}

template <typename T>
std::string shortest_real(T value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string out(buf, res.ptr);
    // A real must stay a real when read back: "3" would come back as an integer.
    if (std::isfinite(value) && out.find_first_of(".eE") == std::string::npos) out += ".0";
    return out;
}

// The characters a string literal writes with a backslash before them.
bool escaped(char c) {
    return c == '"' || c == '\\' || c == '\n';
}

char* put_quoted(char* out, std::string_view text) {
    *out++ = '"';
    for (const char c : text) {
        if (escaped(c)) {
            *out++ = '\\';
            *out++ = c == '\n' ? 'n' : c;
        } else {
            *out++ = c;
        }
    }
    *out++ = '"';
    return out;
}

void append_quoted(std::string& out, std::string_view text) {
    // Grown by the literal's own length: a long text is not given room for twice its size.
    size_t escapes = 0;
    for (const char c : text) escapes += escaped(c);
    const size_t from = out.size();
    out.resize(from + text.size() + escapes + 2);
    put_quoted(out.data() + from, text);
}

void append_expr(std::string& out, const OMexpr& e);

void append_operand(std::string& out, const OMexpr_ptr& operand, bool bracket) {
    if (!operand) return;
    if (bracket) out += '(';
    append_expr(out, *operand);
    if (bracket) out += ')';
}

void append_list(std::string& out, const std::vector<OMexpr_ptr>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        if (items[i]) append_expr(out, *items[i]);
    }
}

void append_path(std::string& out, const OMexpr& e) {
    if (e.reference) out += '&';
    if (e.leading_dot) out += '.';
    bool first = true;
    for (const OMpath_step& step : e.steps) {
        switch (step.kind) {
            case OMpath_step::Name:
            case OMpath_step::Up:
                if (!first) out += '.';
                out += step.kind == OMpath_step::Up ? "<-" : OMname_to_str(step.name);
                break;
            case OMpath_step::Index:
                out += '[';
                if (step.index) append_expr(out, *step.index);
                out += ']';
                break;
            case OMpath_step::Slice:
                out += "[]";
                break;
        }
        first = false;
    }
}

void append_expr(std::string& out, const OMexpr& e) {
    switch (e.kind) {
        case OMexpr_kind::Empty:
            break;
        case OMexpr_kind::Number:
            if (!e.text.empty()) {
                out += e.text;
            } else if (e.is_int) {
                out += std::to_string(e.ival);
            } else {
                out += shortest_real(e.dval);
            }
            break;
        case OMexpr_kind::String:
            append_quoted(out, e.text);
            break;
        case OMexpr_kind::Path:
            append_path(out, e);
            break;
        case OMexpr_kind::List:
            out += '{';
            append_list(out, e.args);
            out += '}';
            break;
        case OMexpr_kind::Call:
            out += e.text;
            out += '(';
            append_list(out, e.args);
            out += ')';
            break;
        case OMexpr_kind::Unary: {
            out += e.text;
            const OMexpr_ptr operand = e.args.empty() ? nullptr : e.args[0];
            if (!operand) break;
            // "- -x" or "--x" could read as another token; "-(a + b)" needs the group anyway;
            // and "-3" would read back as the number -3, not as "-" applied to 3.
            std::string inner;
            append_expr(inner, *operand);
            bool bracket = precedence(*operand) < kPrecUnary ||
                           (!inner.empty() && (inner[0] == '-' || inner[0] == '+')) ||
                           (e.text == "-" && operand->kind == OMexpr_kind::Number);
            if (bracket) out += '(';
            out += inner;
            if (bracket) out += ')';
            break;
        }
        case OMexpr_kind::Binary: {
            const int prec = binary_precedence(e.text);
            const OMexpr_ptr lhs = e.args.size() > 0 ? e.args[0] : nullptr;
            const OMexpr_ptr rhs = e.args.size() > 1 ? e.args[1] : nullptr;
            // Operators group from the left: a right operand of the same strength needs its
            // own parentheses ("a - (b - c)"), a left one does not.
            append_operand(out, lhs, lhs && (prec == 0 || precedence(*lhs) < prec));
            out += ' ';
            out += e.text;
            out += ' ';
            append_operand(out, rhs, rhs && (prec == 0 || precedence(*rhs) <= prec));
            break;
        }
    }
}

}  // namespace

void OMexpr_append_quoted(std::string& out, std::string_view text) {
    append_quoted(out, text);
}

char* OMexpr_put_quoted(char* out, std::string_view text) {
    return put_quoted(out, text);
}

std::string OMexpr_to_text(const OMexpr& e) {
    std::string out;
    append_expr(out, e);
    return out;
}
