// Builders of connection expressions.
#include <cstdio>

#include "platform/om/om_expr.h"

namespace {

// Returns a non-const pointer, so each builder can fill the fields its kind uses before handing
// the node out as an OMexpr_ptr.
std::shared_ptr<OMexpr> make(OMexpr_kind kind) {
    auto e = std::make_shared<OMexpr>();
    e->kind = kind;
    return e;
}

}  // namespace

OMexpr_ptr OMexpr_number(int64_t value) {
    auto e = make(OMexpr_kind::Number);
    e->is_int = true;
    e->ival = value;
    // Above 2^53 the double may be rounded, while ival stays exact; is_int tells which one is
    // authoritative.
    e->dval = static_cast<double>(value);
    return e;
}

OMexpr_ptr OMexpr_real(double value, const std::string& spelling) {
    auto e = make(OMexpr_kind::Number);
    e->is_int = false;
    e->dval = value;
    // The cast drops the fraction, so 2.75 leaves ival at 2; dval keeps the value and text the
    // given spelling.
    e->ival = static_cast<int64_t>(value);
    e->text = spelling;
    return e;
}

OMexpr_ptr OMexpr_string(const std::string& text) {
    auto e = make(OMexpr_kind::String);
    e->text = text;
    return e;
}

OMexpr_ptr OMexpr_path(const std::vector<OMpath_step>& steps, bool leading_dot) {
    auto e = make(OMexpr_kind::Path);
    e->steps = steps;
    e->leading_dot = leading_dot;
    return e;
}

OMexpr_ptr OMexpr_list(const std::vector<OMexpr_ptr>& items) {
    auto e = make(OMexpr_kind::List);
    e->args = items;
    return e;
}

OMexpr_ptr OMexpr_unary(const std::string& op, OMexpr_ptr operand) {
    auto e = make(OMexpr_kind::Unary);
    e->text = op;
    e->args.push_back(std::move(operand));
    return e;
}

OMexpr_ptr OMexpr_binary(const std::string& op, OMexpr_ptr a, OMexpr_ptr b) {
    auto e = make(OMexpr_kind::Binary);
    e->text = op;
    // Operand order matters: the left one is args[0], the right one args[1].
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
}

OMexpr_ptr OMexpr_call(const std::string& func, const std::vector<OMexpr_ptr>& args) {
    auto e = make(OMexpr_kind::Call);
    e->text = func;
    e->args = args;
    return e;
}

// Recurses through args, stopping at the first non-constant one. Numbers, strings and empty lists
// have no args and so count as constant; null entries are skipped. A list of 3 and a path gives
// false.
bool OMexpr_is_constant(const OMexpr& e) {
    switch (e.kind) {
    case OMexpr_kind::Path:
        return false;
    case OMexpr_kind::Call:
        // cache() of constants is still a computed value; keep it as a connection.
        return false;
    default:
        for (const auto& a : e.args)
            if (a && !OMexpr_is_constant(*a))
                return false;
        return true;
    }
}
