// Values as computed: stored values, references, connections and their expressions, array
// dimensions that follow other values, and the sequence numbers of inputs.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/arr.h"
#include "platform/base/dtype_cvt.h"
#include "platform/base/err.h"
#include "platform/om/om_core.h"

namespace om_core {

// Deepest chain of connections and nested expressions followed before giving up.
constexpr int kMaxDepth = 200;

// ---- Val ----

Val::Val(const Val& o)
    : k(o.k), dtype(o.dtype), i(o.i), d(o.d), s(o.s), dims(o.dims), block(o.block),
      strs(o.strs), obj(o.obj), objs(o.objs), fn(o.fn), ptr(o.ptr) {
    // The copy shares the array block and takes a reference of its own, because each value
    // releases one reference in its destructor. Without this count, the first of the two to be
    // destroyed would release the block under the other.
    if (block)
        ARRincr_refcnt_f(block);
}

Val::Val(Val&& o) noexcept
    : k(o.k), dtype(o.dtype), i(o.i), d(o.d), s(std::move(o.s)), dims(std::move(o.dims)),
      block(o.block), strs(std::move(o.strs)), obj(o.obj), objs(std::move(o.objs)), fn(o.fn),
      ptr(o.ptr) {
    // The reference moves along with the pointer, so o has to forget the block or its destructor
    // would release a count that now belongs to this value. o.k and o.dtype stay as they were, so
    // a moved-from array must not be read, just destroyed or assigned to.
    o.block = nullptr;
}

Val& Val::operator=(const Val& o) {
    if (this != &o) {
        // Copying into a temporary first means that an allocation failure while the strings or
        // vectors are copied leaves this value untouched. It also takes the new reference before
        // the old one is released, which matters when both values share one block.
        Val tmp(o);
        *this = std::move(tmp);
    }
    return *this;
}

Val& Val::operator=(Val&& o) noexcept {
    // Without this test, moving a value into itself would release its block and then leave the
    // pointer null through o.block.
    if (this != &o) {
        if (block)
            ARRfree_f(block);
        k = o.k;
        dtype = o.dtype;
        i = o.i;
        d = o.d;
        s = std::move(o.s);
        dims = std::move(o.dims);
        block = o.block;
        o.block = nullptr;
        strs = std::move(o.strs);
        obj = o.obj;
        objs = std::move(o.objs);
        fn = o.fn;
        ptr = o.ptr;
    }
    return *this;
}

Val::~Val() {
    if (block)
        ARRfree_f(block);
}

// The number of elements a value stands for. A string array is counted by its strings and not by
// its dims, and a numeric array with empty dims counts as one element, since the product of no
// dimensions is 1.
int64_t Val::count() const {
    switch (k) {
    case Arr: return product(dims);
    case StrArr: return static_cast<int64_t>(strs.size());
    case ObjList: return static_cast<int64_t>(objs.size());
    case None: return 0;
    default: return 1;
    }
}

// Integers are read from i, which holds them exactly; going through d would round values beyond
// 2^53.
int64_t Val::as_long() const {
    return is_float() ? DTYPEconvert<int64_t>(d) : i;
}

// Multiplies the dimensions with a cap: a result above the limit comes back as kMaxElements + 1,
// so callers can refuse a size with a plain comparison and need no overflow test of their own.
// Empty dims give 1.
int64_t product(const std::vector<int64_t>& dims) {
    int64_t p = 1;
    for (int64_t d : dims) {
        if (d <= 0)
            return 0;
        // Dividing the limit instead of multiplying first keeps p itself from overflowing. For
        // {3,4,5} p goes 3, 12, 60; a dimension that would take p past kMaxElements ends the loop
        // before the multiplication.
        if (p > kMaxElements / d)
            return kMaxElements + 1;
        p *= d;
    }
    return p;
}

// Fills both i and d, so that code can read either one without asking which kind of number it has;
// val_real does the same from the other side.
Val val_int(int64_t v, int dtype) {
    Val r;
    r.k = Val::Num;
    r.dtype = dtype;
    r.i = v;
    r.d = static_cast<double>(v);
    return r;
}

Val val_real(double v, int dtype) {
    Val r;
    r.k = Val::Num;
    r.dtype = dtype;
    r.d = v;
    // A plain cast of a NaN, or of a double outside the 64-bit range, is undefined in C++, so the
    // integer twin is made by DTYPEconvert.
    r.i = DTYPEconvert<int64_t>(v);
    return r;
}

// Hands a text to a caller in one of two ways, chosen by size. With size <= 0 it allocates a copy
// with malloc, which the caller then owns and releases with free; with a positive size *out must
// already point to a buffer of that many bytes.
int give_text(const std::string& text, char** out, int size) {
    if (!out)
        return OM_ERR_ARG;
    if (size <= 0) {
        char* copy = static_cast<char*>(std::malloc(text.size() + 1));
        if (!copy)
            return OM_ERR_NOMEM;
        std::memcpy(copy, text.c_str(), text.size() + 1);
        *out = copy;
        return 1;
    }
    if (!*out)
        return OM_ERR_ARG;
    // One byte is kept for the terminator and a longer text is cut without an error: "hello" into
    // a buffer of 4 gives "hel", and the result is still 1.
    size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(*out, text.data(), n);
    (*out)[n] = '\0';
    return 1;
}

// ---- cache of evaluated connections ----

Node::~Node() {
    if (block)
        ARRfree_f(block);
    // priv is released with free, so whatever is stored there has to come from malloc or its
    // relatives, or be null. Its content gets no destructor call.
    std::free(priv);
}

// The list that receives the inputs of the connection being computed, or null when nothing is
// recorded. It points into g_collectors' innermost entry and is kept in step with it by
// push_collector and pop_collector.
std::vector<std::pair<OMobj_id, int>>* g_cache_inputs = nullptr;

// Records n with the newer of its two sequence numbers. cache_valid compares against the same
// maximum, so the two places must change together.
void note_input(Node* n) {
    if (g_cache_inputs)
        g_cache_inputs->emplace_back(id_of(n), std::max(n->seq_value, n->seq_struct));
}

namespace {

// An object's key in the tables below: its slot and generation, never those of another object.
uint64_t node_key(const Node* n) {
    // The slot fills the upper 32 bits and the generation the lower ones: slot 2 with generation 5
    // gives 0x0000000200000005. When a slot is used again with a new generation, entries left in
    // the tables by the earlier object no longer match.
    return (static_cast<uint64_t>(n->slot) << 32) | n->gen;
}

// The dimensions refused for each array, so that one refusal is told once and not at every
// look at the array.
std::unordered_map<uint64_t, std::vector<int64_t>> g_refused_dims;

// Inputs read while a cached connection is computed, innermost last.
std::vector<std::vector<std::pair<OMobj_id, int>>*> g_collectors;

// The vector belongs to the caller and is kept by address, so it has to stay in place until the
// matching pop_collector.
void push_collector(std::vector<std::pair<OMobj_id, int>>* c) {
    g_collectors.push_back(c);
    g_cache_inputs = c;
}

// Recording goes back to the enclosing computation, or stops when there is none. Each push needs
// one pop, on failing evaluations too, or later inputs would land in a vector that is gone.
void pop_collector() {
    g_collectors.pop_back();
    g_cache_inputs = g_collectors.empty() ? nullptr : g_collectors.back();
}

// The first path of a connection that names nothing, found while its paths are walked for the
// check of missing objects (walks made on behalf of other objects leave it alone).
struct MissingPath {
    bool found = false;
    std::string text;
};
// Where walk() reports a missing path, or null when nobody asks. find_missing sets it around its
// walks and OtherObject turns it off for nested ones.
MissingPath* g_walk_missing = nullptr;

// Walks made for another object than the connection being checked: references looked through,
// values read, dimensions computed.
struct OtherObject {
    // This initialiser runs before the constructor's body clears the global, so the earlier
    // pointer is kept and nested guards restore in reverse order.
    MissingPath* saved = g_walk_missing;
    OtherObject() { g_walk_missing = nullptr; }
    ~OtherObject() { g_walk_missing = saved; }
    OtherObject(const OtherObject&) = delete;
    OtherObject& operator=(const OtherObject&) = delete;
};

// Just the first missing path is kept, as later calls return at the test of found. The reference
// flag is cleared in a copy so that the text names the object and not the way it is bound.
void note_missing(const OMexpr& path) {
    if (!g_walk_missing || g_walk_missing->found)
        return;
    OMexpr plain = path;
    plain.reference = false;
    g_walk_missing->found = true;
    g_walk_missing->text = OMexpr_to_text(plain);
}

// Whether a name not found below n may still come: n stands for another object (a reference,
// a connection, a list), which may be missing or change.
bool stands_for_another(const Node* n) {
    return !n->refs.empty() || n->conn || n->kind == Kind::Ref || n->kind == Kind::GroupArray ||
           n->ref_mode != 0;
}

// A cached value holds as long as the structure version is the one it was computed under and each
// recorded input still exists with the same sequence number. The version is compared first because
// it is cheap and settles the matter after a structural change; a connection with no inputs, such
// as one of constants, depends on the version alone.
bool cache_valid(const Node* n) {
    if (!n->cache || n->cache->version != struct_version())
        return false;
    for (const auto& [id, seq] : n->cache->deps) {
        Node* d = node_of(id);
        if (!d || std::max(d->seq_value, d->seq_struct) != seq)
            return false;
    }
    return true;
}

// True for a path without slices. eval_connection_of reads such a connection directly and keeps no
// cache for it; index steps are allowed.
bool simple_path(const OMexpr& e) {
    if (e.kind != OMexpr_kind::Path)
        return false;
    for (const OMpath_step& s : e.steps)
        if (s.kind == OMpath_step::Slice)
            return false;
    return true;
}

// ---- scalar and array helpers ----

double elem_double(const void* block, int dtype, int64_t i) {
    double out = 0;
    DTYPEdispatch(dtype, nullptr,
                  [&]<typename T>() { out = static_cast<double>(static_cast<const T*>(block)[i]); });
    return out;
}

int64_t elem_long(const void* block, int dtype, int64_t i) {
    int64_t out = 0;
    DTYPEdispatch(dtype, nullptr, [&]<typename T>() {
        out = DTYPEconvert<int64_t>(static_cast<const T*>(block)[i]);
    });
    return out;
}

// A fresh array value of count elements.
bool make_arr(Val* v, int dtype, const std::vector<int64_t>& dims) {
    int64_t n = product(dims);
    if (n > kMaxElements)
        return false;
    void* b = ARRalloc(nullptr, dtype, n, nullptr);
    if (!b)
        return false;
    *v = Val();
    v->k = Val::Arr;
    v->dtype = dtype;
    v->dims = dims;
    v->block = b;
    return true;
}

// Picks the type that the result of two operands gets. Numeric types other than long, float and
// double share the lowest rank and come out as int, so two small integer types also give int.
int wider(int a, int b) {
    auto rank = [](int t) {
        switch (t) {
        case DTYPE_DOUBLE: return 6;
        case DTYPE_FLOAT: return 5;
        case DTYPE_LONG: return 4;
        default: return 3;
        }
    };
    int ra = rank(a), rb = rank(b);
    int r = std::max(ra, rb);
    // A float has 24 bits of precision and cannot hold a 64-bit integer, so the pair goes up to
    // double: float with int stays float, float with long becomes double.
    if (r == 5 && (ra == 4 || rb == 4))
        return DTYPE_DOUBLE;
    switch (r) {
    case 6: return DTYPE_DOUBLE;
    case 5: return DTYPE_FLOAT;
    case 4: return DTYPE_LONG;
    default: return DTYPE_INT;
    }
}

bool is_float_type(int t) {
    return t == DTYPE_FLOAT || t == DTYPE_DOUBLE;
}

// Takes the value in both forms and uses the one from_float names, so that a 64-bit integer
// reaches an integer array without passing through a double.
void put_elem(void* block, int dtype, int64_t i, double dv, int64_t lv, bool from_float) {
    DTYPEdispatch(dtype, nullptr, [&]<typename T>() {
        T* p = static_cast<T*>(block);
        p[i] = from_float ? DTYPEconvert<T>(dv) : DTYPEconvert<T>(lv);
    });
}

// The connection being computed, innermost, so that an error in its expression names the
// object whose value it is (an expression bound by a module has no line of a file to show).
const Node* g_computing = nullptr;

struct Computing {
    // Saved before the constructor's body replaces it, so when one connection's computation calls
    // for another, errors after the inner one ends name the outer object again.
    const Node* saved = g_computing;
    explicit Computing(const Node* n) { g_computing = n; }
    ~Computing() { g_computing = saved; }
    Computing(const Computing&) = delete;
    Computing& operator=(const Computing&) = delete;
};

// Reports the message with the object being computed and the source line where they are known. The
// status is OM_ERR_TYPE for each cause, including sizes and ranges, so callers can return this
// result directly but cannot tell the causes apart by it.
int eval_error(const OMexpr& e, const std::string& text) {
    std::string msg = text;
    if (g_computing)
        msg += " in the connection of " + path_from_root(g_computing);
    if (e.line > 0)
        msg += " (line " + std::to_string(e.line) + ")";
    report("OMeval", msg);
    return OM_ERR_TYPE;
}

// ---- operators ----

int64_t sat_int(int64_t v, int dtype) {
    if (dtype == DTYPE_INT)
        return DTYPEconvert<int32_t>(v);
    return v;
}

// Integer arithmetic that saturates instead of wrapping. False means a division by zero or an
// operator it does not know, and the caller tells the two apart by the operator's text.
bool arith_long(const std::string& op, int64_t a, int64_t b, int64_t* out) {
    if (op == "+" || op == "<+>") {
        // An addition overflows just when both operands have the same sign, so the sign of b alone
        // says which end was passed: INT64_MAX + 1 stays INT64_MAX.
        if (__builtin_add_overflow(a, b, out))
            *out = (b > 0) ? INT64_MAX : INT64_MIN;
    } else if (op == "-") {
        // A subtraction overflows just when the signs differ, so a negative b means the result was
        // too large and a positive one that it was too small: INT64_MIN - 1 stays INT64_MIN.
        if (__builtin_sub_overflow(a, b, out))
            *out = (b < 0) ? INT64_MAX : INT64_MIN;
    } else if (op == "*") {
        if (__builtin_mul_overflow(a, b, out))
            *out = ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
    } else if (op == "/" || op == "%") {
        if (b == 0)
            return false;
        // The quotient of this pair is 2^63, which does not fit, and C++ leaves both / and %
        // undefined for it. The quotient saturates and the remainder is 0.
        if (a == INT64_MIN && b == -1)
            *out = (op == "/") ? INT64_MAX : 0;
        else
            *out = (op == "/") ? a / b : a % b;
    } else if (op == "==") {
        *out = a == b;
    } else if (op == "!=") {
        *out = a != b;
    } else if (op == "<") {
        *out = a < b;
    } else if (op == ">") {
        *out = a > b;
    } else if (op == "<=") {
        *out = a <= b;
    } else if (op == ">=") {
        *out = a >= b;
    } else if (op == "&&") {
        *out = (a != 0) && (b != 0);
    } else if (op == "||") {
        *out = (a != 0) || (b != 0);
    } else {
        return false;
    }
    return true;
}

// The floating-point counterpart of arith_long. Division by zero is no error here but follows IEEE
// arithmetic: 1.0 / 0 is infinity and 0.0 / 0 is NaN.
double arith_double(const std::string& op, double a, double b, bool* is_bool) {
    *is_bool = false;
    if (op == "+" || op == "<+>")
        return a + b;
    if (op == "-")
        return a - b;
    if (op == "*")
        return a * b;
    if (op == "/")
        return a / b;
    // fmod keeps the sign of the first operand, as the integer % does, so -7 % 3 is -1 in both
    // forms.
    if (op == "%")
        return std::fmod(a, b);
    *is_bool = true;
    if (op == "==")
        return a == b;
    if (op == "!=")
        return a != b;
    if (op == "<")
        return a < b;
    if (op == ">")
        return a > b;
    if (op == "<=")
        return a <= b;
    if (op == ">=")
        return a >= b;
    if (op == "&&")
        return (a != 0) && (b != 0);
    if (op == "||")
        return (a != 0) || (b != 0);
    return 0;
}

// Operators whose result is a truth value; && and || belong to them, so binary_numeric types their
// results as int even for floating-point operands.
bool is_compare(const std::string& op) {
    return op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=" ||
           op == "&&" || op == "||";
}

// Element-wise binary operation over scalars and arrays (a scalar meets every element).
int binary_numeric(const OMexpr& e, const Val& a, const Val& b, Val* out) {
    const std::string& op = e.text;
    bool arr_a = a.k == Val::Arr, arr_b = b.k == Val::Arr;
    int64_t na = arr_a ? a.count() : 1, nb = arr_b ? b.count() : 1;
    // Element counts are compared, not shapes. A 2 x 3 array may meet one of 6 elements, and the
    // result then takes the dims of the first operand.
    if (arr_a && arr_b && na != nb)
        return eval_error(e, "arrays of different sizes (" + std::to_string(na) + " and " +
                                 std::to_string(nb) + ") in \"" + op + "\"");
    int type;
    // "<+>" keeps the type of its left operand whatever the right one is; the other arithmetic
    // operators widen, and comparisons give int.
    if (op == "<+>")
        type = a.dtype;
    else if (is_compare(op))
        type = DTYPE_INT;
    else
        type = wider(a.dtype, b.dtype);
    // How the operands are read is settled apart from the type of the result. 1.5 < 2.5 is
    // compared in double although its result is an int, and an int "<+>" a double is added in
    // double and then converted to int.
    bool float_math = !is_compare(op) ? is_float_type(wider(a.dtype, b.dtype))
                                      : (is_float_type(a.dtype) || is_float_type(b.dtype));
    if (op == "<+>")
        float_math = is_float_type(a.dtype) || is_float_type(b.dtype);
    auto get_d = [](const Val& v, bool arr, int64_t i) {
        return arr ? elem_double(v.block, v.dtype, i) : v.as_double();
    };
    auto get_l = [](const Val& v, bool arr, int64_t i) {
        return arr ? elem_long(v.block, v.dtype, i) : v.as_long();
    };
    // Computes element i and hands back both number forms; fl says which one is the original, for
    // put_elem. A scalar operand ignores i, which is how it meets each element of an array.
    auto one = [&](int64_t i, double* dv, int64_t* lv, bool* fl) -> bool {
        if (float_math) {
            bool is_bool;
            *dv = arith_double(op, get_d(a, arr_a, i), get_d(b, arr_b, i), &is_bool);
            *lv = DTYPEconvert<int64_t>(*dv);
            *fl = true;
            return true;
        }
        if (!arith_long(op, get_l(a, arr_a, i), get_l(b, arr_b, i), lv))
            return false;
        *dv = static_cast<double>(*lv);
        *fl = false;
        return true;
    };
    if (!arr_a && !arr_b) {
        double dv;
        int64_t lv;
        bool fl;
        if (!one(0, &dv, &lv, &fl))
            return eval_error(e, op == "/" || op == "%" ? "division by zero"
                                                        : "unknown operator \"" + op + "\"");
        *out = is_float_type(type) ? val_real(dv, type) : val_int(sat_int(lv, type), type);
        return 1;
    }
    // With two arrays the first one gives the dims; with one array and a scalar, the array does.
    const Val& shape = arr_a ? a : b;
    if (!make_arr(out, type, shape.dims))
        return eval_error(e, "array too large");
    int64_t n = shape.count();
    for (int64_t i = 0; i < n; ++i) {
        double dv;
        int64_t lv;
        bool fl;
        // One bad element fails the whole operation. By then *out already holds a partly filled
        // array, so it must not be used after an error status.
        if (!one(i, &dv, &lv, &fl))
            return eval_error(e, op == "/" || op == "%" ? "division by zero"
                                                        : "unknown operator \"" + op + "\"");
        put_elem(out->block, type, i, dv, lv, fl);
    }
    return 1;
}

// Runs a built-in function on arguments that eval_expr has already evaluated. The name is looked
// up among the element-wise functions of one and of two arguments, then among the ones that reduce
// an array. Returns 1 with a value, 0 for no value, or the status of eval_error.
int call_math(const OMexpr& e, const std::vector<Val>& args, Val* out) {
    const std::string& f = e.text;
    using F1 = double (*)(double);
    static const std::pair<const char*, F1> unary[] = {
        {"abs", [](double x) { return std::fabs(x); }},
        {"sqrt", [](double x) { return std::sqrt(x); }},
        {"exp", [](double x) { return std::exp(x); }},
        {"log", [](double x) { return std::log(x); }},
        {"log10", [](double x) { return std::log10(x); }},
        {"sin", [](double x) { return std::sin(x); }},
        {"cos", [](double x) { return std::cos(x); }},
        {"tan", [](double x) { return std::tan(x); }},
        {"asin", [](double x) { return std::asin(x); }},
        {"acos", [](double x) { return std::acos(x); }},
        {"atan", [](double x) { return std::atan(x); }},
        {"floor", [](double x) { return std::floor(x); }},
        {"ceil", [](double x) { return std::ceil(x); }},
    };
    using F2 = double (*)(double, double);
    // fmin and fmax skip a NaN when the other operand is a number, so min(NaN, 3) is 3.
    static const std::pair<const char*, F2> binary[] = {
        {"pow", [](double x, double y) { return std::pow(x, y); }},
        {"atan2", [](double x, double y) { return std::atan2(x, y); }},
        {"min", [](double x, double y) { return std::fmin(x, y); }},
        {"max", [](double x, double y) { return std::fmax(x, y); }},
    };
    auto numeric = [](const Val& v) { return v.k == Val::Num || v.k == Val::Arr; };
    for (const auto& [name, fn] : unary) {
        if (f != name)
            continue;
        if (args.size() != 1 || !numeric(args[0]))
            return eval_error(e, f + "() takes one number or array");
        const Val& a = args[0];
        // An integer keeps its type and all its bits here, where the general case would pass it
        // through a double. The negation of INT64_MIN does not fit in 64 bits, so it is answered
        // with INT64_MAX. Arrays take the general case below.
        if (f == "abs" && !is_float_type(a.dtype) && a.k == Val::Num) {
            *out = val_int(a.i == INT64_MIN ? INT64_MAX : (a.i < 0 ? -a.i : a.i), a.dtype);
            return 1;
        }
        if (a.k == Val::Num) {
            *out = val_real(fn(a.as_double()));
            return 1;
        }
        // A float array stays float; other element types, integers included, give a double array.
        int type = a.dtype == DTYPE_FLOAT ? DTYPE_FLOAT : DTYPE_DOUBLE;
        if (!make_arr(out, type, a.dims))
            return eval_error(e, "array too large");
        for (int64_t i = 0, n = a.count(); i < n; ++i)
            put_elem(out->block, type, i, fn(elem_double(a.block, a.dtype, i)), 0, true);
        return 1;
    }
    for (const auto& [name, fn] : binary) {
        if (f != name)
            continue;
        if (args.size() != 2 || !numeric(args[0]) || !numeric(args[1]))
            return eval_error(e, f + "() takes two numbers or arrays");
        const Val& a = args[0];
        const Val& b = args[1];
        if (a.k == Val::Num && b.k == Val::Num) {
            *out = val_real(fn(a.as_double(), b.as_double()));
            return 1;
        }
        if (a.k == Val::Arr && b.k == Val::Arr && a.count() != b.count())
            return eval_error(e, f + "(): arrays of different sizes");
        const Val& shape = a.k == Val::Arr ? a : b;
        if (!make_arr(out, DTYPE_DOUBLE, shape.dims))
            return eval_error(e, "array too large");
        for (int64_t i = 0, n = shape.count(); i < n; ++i) {
            // A number beside an array is read anew for each element, so max(a, 0) limits the
            // whole array from below.
            double x = a.k == Val::Arr ? elem_double(a.block, a.dtype, i) : a.as_double();
            double y = b.k == Val::Arr ? elem_double(b.block, b.dtype, i) : b.as_double();
            put_elem(out->block, DTYPE_DOUBLE, i, fn(x, y), 0, true);
        }
        return 1;
    }
    if (f == "min_array" || f == "max_array") {
        if (args.empty())
            return eval_error(e, f + "() takes an array");
        // A single number is its own smallest and largest element.
        if (args[0].k == Val::Num) {
            *out = args[0];
            return 1;
        }
        if (args[0].k != Val::Arr)
            return eval_error(e, f + "() takes an array");
        const Val& a = args[0];
        int64_t n = a.count();
        // An empty array has no extreme element. The answer is "no value" without an error report,
        // so whatever depends on it is unset and does not fail.
        if (n == 0)
            return 0;
        bool mx = f == "max_array";
        if (is_float_type(a.dtype)) {
            double best = elem_double(a.block, a.dtype, 0);
            for (int64_t i = 1; i < n; ++i) {
                double v = elem_double(a.block, a.dtype, i);
                if (mx ? v > best : v < best)
                    best = v;
            }
            *out = val_real(best, a.dtype);
        } else {
            int64_t best = elem_long(a.block, a.dtype, 0);
            for (int64_t i = 1; i < n; ++i) {
                int64_t v = elem_long(a.block, a.dtype, i);
                if (mx ? v > best : v < best)
                    best = v;
            }
            *out = val_int(best, a.dtype == DTYPE_LONG ? DTYPE_LONG : DTYPE_INT);
        }
        return 1;
    }
    if (f == "array_size") {
        if (args.size() != 1)
            return eval_error(e, "array_size() takes one array");
        *out = val_int(args[0].count(), DTYPE_LONG);
        return 1;
    }
    if (f == "prod_array" || f == "sum_array") {
        // Node counts of structured meshes (product of the dimensions) and point counts of
        // rectilinear ones (their sum): 64-bit and saturating, like the integer operators.
        if (args.size() != 1 || !numeric(args[0]))
            return eval_error(e, f + "() takes one array");
        const Val& a = args[0];
        if (a.k == Val::Num) {
            *out = a;
            return 1;
        }
        int64_t n = a.count();
        if (n == 0)
            return 0;
        bool prod = f == "prod_array";
        if (is_float_type(a.dtype)) {
            double acc = prod ? 1.0 : 0.0;
            for (int64_t i = 0; i < n; ++i)
                acc = prod ? acc * elem_double(a.block, a.dtype, i)
                           : acc + elem_double(a.block, a.dtype, i);
            *out = val_real(acc, a.dtype);
            return 1;
        }
        int64_t acc = prod ? 1 : 0;
        for (int64_t i = 0; i < n; ++i) {
            int64_t v = elem_long(a.block, a.dtype, i);
            int64_t r;
            bool over = prod ? __builtin_mul_overflow(acc, v, &r) : __builtin_add_overflow(acc, v, &r);
            // For a product, the end to stop at follows from whether the signs of the two factors
            // differ; for a sum, from the sign of the element added. The loop then goes on from
            // the saturated value.
            if (over)
                r = ((acc < 0) != (v < 0) && prod) || (!prod && v < 0) ? INT64_MIN : INT64_MAX;
            acc = r;
        }
        *out = val_int(acc, DTYPE_LONG);
        return 1;
    }
    return eval_error(e, "unknown function \"" + f + "\"");
}

// Applies index and slice steps to an array value (row-major, first dimension slowest).
int index_array(const OMexpr& e, Node* scope, const Val& arr, size_t from, Val* out, int depth) {
    const auto& steps = e.steps;
    if (arr.k == Val::StrArr) {
        // A string array has one dimension for indexing, and the index must be the last step of
        // the path.
        if (from + 1 != steps.size() || steps[from].kind != OMpath_step::Index)
            return eval_error(e, "string arrays take one index");
        Val iv;
        int r = eval_expr(scope, *steps[from].index, &iv, depth + 1);
        if (r != 1)
            return r;
        int64_t i = iv.as_long();
        if (i < 0 || i >= static_cast<int64_t>(arr.strs.size()))
            return eval_error(e, "index " + std::to_string(i) + " out of range");
        *out = Val();
        out->k = Val::Str;
        out->dtype = kTypeString;
        out->s = arr.strs[static_cast<size_t>(i)];
        return 1;
    }
    if (arr.k != Val::Arr)
        return eval_error(e, "index on something that is no array");
    // An array without recorded dims is treated as a single row of count() elements.
    std::vector<int64_t> dims = arr.dims.empty() ? std::vector<int64_t>{arr.count()} : arr.dims;
    size_t nsteps = steps.size() - from;
    if (nsteps > dims.size())
        return eval_error(e, "more indexes than dimensions");
    // Holds the chosen index for each dimension, or -1 where the dimension stays whole. Slices
    // leave the -1, and so do dimensions that have no step: [1] on a 3 x 4 array gives {1, -1} and
    // selects a row of 4.
    std::vector<int64_t> fixed(dims.size(), -1);
    for (size_t k = 0; k < nsteps; ++k) {
        const OMpath_step& s = steps[from + k];
        if (s.kind == OMpath_step::Slice)
            continue;
        if (s.kind != OMpath_step::Index)
            return eval_error(e, "a name after an index into an array");
        Val iv;
        int r = eval_expr(scope, *s.index, &iv, depth + 1);
        if (r != 1)
            return r < 0 ? r : eval_error(e, "index has no value");
        int64_t i = iv.as_long();
        if (i < 0 || i >= dims[k])
            return eval_error(e, "index " + std::to_string(i) + " out of range 0.." +
                                     std::to_string(dims[k] - 1));
        fixed[k] = i;
    }
    // The dimensions left free are the shape of the result, in their old order. None left means
    // that one element was named.
    std::vector<int64_t> rdims;
    for (size_t k = 0; k < dims.size(); ++k)
        if (fixed[k] < 0)
            rdims.push_back(dims[k]);
    if (rdims.empty()) {
        int64_t off = 0;
        // Row-major offset, computed from the slowest dimension inwards. For [1][2] in a 3 x 4
        // array it goes 0 * 3 + 1 = 1, then 1 * 4 + 2 = 6.
        for (size_t k = 0; k < dims.size(); ++k)
            off = off * dims[k] + fixed[k];
        if (is_float_type(arr.dtype))
            *out = val_real(elem_double(arr.block, arr.dtype, off), arr.dtype);
        else
            *out = val_int(elem_long(arr.block, arr.dtype, off),
                           arr.dtype == DTYPE_LONG ? DTYPE_LONG : DTYPE_INT);
        return 1;
    }
    if (!make_arr(out, arr.dtype, rdims))
        return eval_error(e, "array too large");
    int size = DTYPEtype_size_of(arr.dtype);
    // The position in the source array: fixed dimensions hold their index for the whole copy, and
    // the free ones start at 0 and are counted through.
    std::vector<int64_t> idx(dims.size(), 0);
    for (size_t k = 0; k < dims.size(); ++k)
        if (fixed[k] >= 0)
            idx[k] = fixed[k];
    int64_t total = product(rdims);
    for (int64_t o = 0; o < total; ++o) {
        int64_t off = 0;
        for (size_t k = 0; k < dims.size(); ++k)
            off = off * dims[k] + idx[k];
        std::memcpy(static_cast<char*>(out->block) + o * size,
                    static_cast<const char*>(arr.block) + off * size, static_cast<size_t>(size));
        // Advances the position like an odometer, with the last free dimension fastest, so the
        // result is filled in row-major order too. A dimension that reaches its end goes back to 0
        // and carries into the next slower free one. For [1] on 3 x 4 the offsets are 4, 5, 6, 7.
        for (size_t k = dims.size(); k-- > 0;) {
            if (fixed[k] >= 0)
                continue;
            if (++idx[k] < dims[k])
                break;
            idx[k] = 0;
        }
    }
    return 1;
}

// Walks the steps of a path from a scope. Stops at a value node when index steps follow
// (*stop = the first step not taken); *many gets the nodes of a name applied to an array of
// groups.
int walk(Node* scope, const OMexpr& e, int depth, Node** out, size_t* stop,
         std::vector<Node*>* many) {
    const auto& steps = e.steps;
    *stop = steps.size();
    if (steps.empty()) {
        *out = scope;
        return scope ? 1 : OM_ERR_MISSING;
    }
    Node* cur = scope;
    size_t i = 0;
    // With a leading dot the search is skipped, so the steps apply to the scope itself.
    if (!e.leading_dot && steps[0].kind == OMpath_step::Name) {
        // A plain first name is searched outward from the scope.
        OMobj_name nm = steps[0].name;
        Node* found = nullptr;
        for (Node* s = scope; s && !found; s = s->parent)
            found = lookup_in(s, nm);
        if (!found && std::strcmp(OMname_to_str(nm), "Root") == 0)
            found = root();
        if (!found) {
            // The lookup is noted before it is tried, so a name that is not there yet still counts
            // as something this path depends on.
            dep_lookup(templ_root(), nm);
            found = find_child_or_load(templ_root(), nm);
        }
        if (!found) {
            note_missing(e);
            return OM_ERR_MISSING;
        }
        cur = found;
        i = 1;
    }
    for (; i < steps.size(); ++i) {
        const OMpath_step& s = steps[i];
        if (!cur)
            return OM_ERR_MISSING;
        switch (s.kind) {
        case OMpath_step::Up:
            // Going up from an object without a parent ends the path as missing and is told as
            // such.
            cur = cur->parent;
            if (!cur) {
                note_missing(e);
                return OM_ERR_MISSING;
            }
            break;
        case OMpath_step::Name:
            // This branch is for an array that holds its own elements. One with references or a
            // connection stands for other objects and goes on to lookup_in below.
            if (cur->kind == Kind::GroupArray && cur->refs.empty() && !cur->conn) {
                dep_follow(cur);
                // The elements are brought to the declared count first, since the dimensions may
                // follow a value that has changed since the last look.
                conform_elems(cur);
                if (many) {
                    many->clear();
                    // Elements without the name are left out, so the list can be shorter than the
                    // array, or empty. It is a result just when the name is the last step; with
                    // further steps, or when the caller passed no list, the path counts as
                    // missing.
                    for (Node* el : cur->elems)
                        if (Node* c = lookup_in(el, s.name))
                            many->push_back(c);
                    if (i + 1 == steps.size()) {
                        *out = nullptr;
                        return 2;
                    }
                }
                return OM_ERR_MISSING;
            }
            if (Node* next = lookup_in(cur, s.name)) {
                cur = next;
                break;
            }
            if (!stands_for_another(cur))
                note_missing(e);
            return OM_ERR_MISSING;
        case OMpath_step::Index:
        case OMpath_step::Slice: {
            // The array may be reached through references or connections, so the step is judged by
            // the object at their end. For a value, the caller gets the node and the number of the
            // first unused step, and index_array does the rest; otherwise the index picks an
            // element object.
            Node* t = look_through(cur, depth + 1);
            if (t && t->kind == Kind::Value) {
                *out = t;
                *stop = i;
                return 1;
            }
            if (s.kind == OMpath_step::Slice)
                return OM_ERR_TYPE;
            // Which element the path reaches follows the array and the index's value.
            dep_follow(cur);
            if (g_resolve_deps) {
                std::vector<Node*> ins;
                collect_inputs(scope, *s.index, &ins, depth + 1);
                for (Node* in : ins)
                    dep_follow(in);
            }
            Val iv;
            int r = eval_expr(scope, *s.index, &iv, depth + 1);
            // An index that has no value, or is not a single number, ends the walk with a type
            // error, while an error inside the index keeps its own status.
            if (r != 1 || iv.k != Val::Num)
                return r < 0 ? r : OM_ERR_TYPE;
            int64_t idx = iv.as_long();
            OMobj_id elem;
            if (OMget_array_val(id_of(cur), idx, &elem, 0) != 1)
                return OM_ERR_RANGE;
            cur = node_of(elem);
            break;
        }
        }
    }
    *out = cur;
    return cur ? 1 : OM_ERR_MISSING;
}

// Turns the outcome of walk() into a value. A missing object is "no value" (0) and not an error,
// so that an expression can wait for an object that comes later; eval_connection decides whether
// to report it.
int eval_path(Node* scope, const OMexpr& e, Val* out, int depth) {
    Node* n = nullptr;
    size_t stop = 0;
    std::vector<Node*> many;
    int r = walk(scope, e, depth, &n, &stop, &many);
    if (r == 2) {
        *out = Val();
        out->k = Val::ObjList;
        out->objs = many;
        return 1;
    }
    if (r != 1)
        return r == OM_ERR_MISSING ? 0 : r;
    if (e.reference) {
        *out = Val();
        out->k = Val::Obj;
        out->obj = n;
        return 1;
    }
    if (stop < e.steps.size()) {
        // The walk stopped at an array value, so the whole array is read first and the remaining
        // index steps are applied to it.
        Val arr;
        int rr = eval_node(n, &arr, depth + 1);
        if (rr != 1)
            return rr;
        return index_array(e, scope, arr, stop, out, depth);
    }
    return eval_node(n, out, depth + 1);
}

// Builds one value from the items of a list. Objects take precedence over strings and numbers,
// which are then dropped; strings and numbers together are an error. Items without a value add
// nothing, and an empty list becomes an int array of 0 elements, which store_val uses to clear
// references.
void list_to_val(const OMexpr& e, std::vector<Val>& items, Val* out, int* status) {
    *status = 1;
    bool any_obj = false, any_str = false, any_num = false;
    int type = DTYPE_INT;
    bool first_num = true;
    int64_t total = 0;
    std::vector<int64_t> inner;
    for (const Val& v : items) {
        switch (v.k) {
        case Val::Obj:
        case Val::ObjList: any_obj = true; break;
        case Val::Str:
        case Val::StrArr: any_str = true; break;
        case Val::Num:
        case Val::Arr:
            any_num = true;
            // The first number sets the type and later ones can just widen it. Starting from int
            // instead would turn a list of floats with a long-free type into a comparison against
            // a type no item has.
            type = first_num ? v.dtype : wider(type, v.dtype);
            first_num = false;
            total += v.count();
            if (v.k == Val::Arr)
                inner = v.dims;
            break;
        default: break;
        }
    }
    *out = Val();
    if (any_obj) {
        out->k = Val::ObjList;
        for (Val& v : items) {
            if (v.k == Val::Obj)
                out->objs.push_back(v.obj);
            else if (v.k == Val::ObjList)
                out->objs.insert(out->objs.end(), v.objs.begin(), v.objs.end());
        }
        return;
    }
    if (any_str && !any_num) {
        out->k = Val::StrArr;
        out->dtype = kTypeString;
        for (Val& v : items) {
            if (v.k == Val::Str)
                out->strs.push_back(v.s);
            else
                out->strs.insert(out->strs.end(), v.strs.begin(), v.strs.end());
        }
        return;
    }
    if (any_str) {
        *status = eval_error(e, "a list mixes strings and numbers");
        return;
    }
    if (type != DTYPE_FLOAT && type != DTYPE_DOUBLE && type != DTYPE_LONG)
        type = DTYPE_INT;
    // The flat shape is the default: {{1,2},3} has unequal items and becomes the three numbers 1,
    // 2, 3.
    std::vector<int64_t> dims{total};
    // A list of equal sub-arrays keeps its shape: {{1,2},{3,4}} is 2 x 2.
    bool nested = !items.empty() && !inner.empty();
    // inner holds the dims of the last array seen, so comparing each item with it proves that they
    // are all alike. One plain number or one item without a value is enough to make the list flat.
    for (const Val& v : items)
        if (v.k != Val::Arr || v.dims != inner)
            nested = false;
    if (nested) {
        dims.assign(1, static_cast<int64_t>(items.size()));
        dims.insert(dims.end(), inner.begin(), inner.end());
    }
    if (!make_arr(out, type, dims)) {
        *status = eval_error(e, "array too large");
        return;
    }
    int64_t o = 0;
    for (const Val& v : items) {
        if (v.k == Val::Num) {
            // Both number forms are handed over, and the flag for the source's type selects the
            // exact one.
            put_elem(out->block, type, o++, v.as_double(), v.as_long(), v.is_float());
        } else if (v.k == Val::Arr) {
            for (int64_t i = 0, n = v.count(); i < n; ++i)
                put_elem(out->block, type, o++, elem_double(v.block, v.dtype, i),
                         elem_long(v.block, v.dtype, i), is_float_type(v.dtype));
        }
    }
}

}  // namespace

// Evaluates an expression tree from a scope. The result is 1 with a value in *out, 0 when there is
// no value yet, or a negative status after an error; the last two are kept apart throughout, since
// missing input is normal and errors stop the evaluation. depth grows with each nested call, and
// eval_node counts on from it.
int eval_expr(Node* scope, const OMexpr& e, Val* out, int depth) {
    if (depth > kMaxDepth)
        return eval_error(e, "expression nested too deeply");
    switch (e.kind) {
    case OMexpr_kind::Empty:
        *out = Val();
        return 0;
    case OMexpr_kind::Number:
        if (e.is_int)
            *out = val_int(e.ival, (e.ival >= INT32_MIN && e.ival <= INT32_MAX) ? DTYPE_INT
                                                                                : DTYPE_LONG);
        else
            *out = val_real(e.dval);
        return 1;
    case OMexpr_kind::String:
        *out = Val();
        out->k = Val::Str;
        out->dtype = kTypeString;
        out->s = e.text;
        return 1;
    case OMexpr_kind::Path:
        return eval_path(scope, e, out, depth);
    case OMexpr_kind::List: {
        std::vector<Val> items(e.args.size());
        for (size_t i = 0; i < e.args.size(); ++i) {
            int r = e.args[i] ? eval_expr(scope, *e.args[i], &items[i], depth + 1) : 0;
            // Just errors stop a list. An item without a value stays None and list_to_val passes
            // over it.
            if (r < 0)
                return r;
        }
        int st;
        list_to_val(e, items, out, &st);
        return st;
    }
    case OMexpr_kind::Unary: {
        if (e.args.empty() || !e.args[0])
            return eval_error(e, "operator without operand");
        Val a;
        int r = eval_expr(scope, *e.args[0], &a, depth + 1);
        if (r != 1)
            return r;
        if (e.text == "+")
            return *out = a, 1;
        if (a.k != Val::Num && a.k != Val::Arr)
            return eval_error(e, "\"" + e.text + "\" needs a number");
        Val zero = val_int(0);
        // A copy, because binary_numeric takes its operator from the node's text; the copy keeps
        // the line number for error messages.
        OMexpr op = e;
        if (e.text == "-") {
            op.text = "-";
            if (a.k == Val::Num && !a.is_float()) {
                *out = val_int(a.i == INT64_MIN ? INT64_MAX : -a.i, a.dtype);
                return 1;
            }
            // The negation is computed as 0 - a. The zero gets an integer type that is no wider
            // than the operand calls for, so wider() leaves a float array float and a long array
            // long.
            zero.dtype = a.dtype == DTYPE_LONG ? DTYPE_LONG : DTYPE_INT;
            return binary_numeric(op, zero, a, out);
        }
        if (e.text == "!") {
            // "!a" is computed as a == 0, so it works element by element on arrays and gives int.
            op.text = "==";
            return binary_numeric(op, a, zero, out);
        }
        return eval_error(e, "unknown operator \"" + e.text + "\"");
    }
    case OMexpr_kind::Binary: {
        if (e.args.size() != 2 || !e.args[0] || !e.args[1])
            return eval_error(e, "operator without operands");
        Val a, b;
        int ra = eval_expr(scope, *e.args[0], &a, depth + 1);
        if (ra < 0)
            return ra;
        // The right operand is evaluated whatever the left one gave, also for && and ||: an error
        // on the right fails the expression even if the left side is 0.
        int rb = eval_expr(scope, *e.args[1], &b, depth + 1);
        if (rb < 0)
            return rb;
        if (ra == 0 || rb == 0)
            return 0;
        bool str_a = a.k == Val::Str, str_b = b.k == Val::Str;
        if (str_a || str_b) {
            // One string is enough to make + a concatenation, with the other operand turned to
            // text: "a" + 1 gives "a1".
            if (e.text == "+") {
                *out = Val();
                out->k = Val::Str;
                out->dtype = kTypeString;
                out->s = val_to_text(a) + val_to_text(b);
                return 1;
            }
            if (str_a && str_b && (e.text == "==" || e.text == "!=")) {
                *out = val_int((a.s == b.s) == (e.text == "=="));
                return 1;
            }
            return eval_error(e, "\"" + e.text + "\" does not apply to strings");
        }
        if ((a.k != Val::Num && a.k != Val::Arr) || (b.k != Val::Num && b.k != Val::Arr))
            return eval_error(e, "\"" + e.text + "\" needs numbers or arrays");
        return binary_numeric(e, a, b, out);
    }
    case OMexpr_kind::Call: {
        // "cache" is no function of its own but passes on the value of its first argument, with or
        // without a value.
        if (e.text == "cache") {
            if (e.args.empty() || !e.args[0]) {
                *out = Val();
                return 0;
            }
            return eval_expr(scope, *e.args[0], out, depth + 1);
        }
        std::vector<Val> args(e.args.size());
        for (size_t i = 0; i < e.args.size(); ++i) {
            int r = e.args[i] ? eval_expr(scope, *e.args[i], &args[i], depth + 1) : 0;
            if (r < 0)
                return r;
            // A function needs all its arguments: one without a value leaves the call without a
            // value, and the arguments after it are not evaluated.
            if (r == 0)
                return 0;
        }
        return call_math(e, args, out);
    }
    }
    return OM_ERR_TYPE;
}

namespace {

// Converts an evaluated value to the declared type of a value node. An open-typed value ("prim")
// takes the type of what it is given, unless it was connected and then retyped
// (OMset_data_type): connecting leaves it without a type, so a type it has is one asked for.
void to_node_type(const Node* n, Val* v) {
    if (n->kind != Kind::Value || (n->any_type && !n->conn))
        return;
    // Strings, pointers and functions have type codes outside the numeric range, and nodes of
    // these types take the value unchanged.
    int t = n->dtype;
    if (t < 0 || t >= DTYPE_NTYPES)
        return;
    if (v->k == Val::Num && v->dtype != t) {
        if (is_float_type(t)) {
            *v = val_real(v->as_double(), t);
        } else {
            int64_t conv = 0;
            DTYPEdispatch(t, nullptr, [&]<typename T>() {
                // The value goes through the node's own T before it is widened to 64 bits again,
                // so what is kept is something a T can hold.
                conv = static_cast<int64_t>(v->is_float() ? DTYPEconvert<T>(v->d)
                                                          : DTYPEconvert<T>(v->i));
            });
            *v = val_int(conv, t);
        }
    } else if (v->k == Val::Arr && v->dtype != t) {
        Val c;
        // When the converted array cannot be made, the value stays in the type it had.
        if (!make_arr(&c, t, v->dims))
            return;
        DTYPEcvt_copy_array(c.block, t, v->block, v->dtype, v->count());
        *v = std::move(c);
    }
}

// ---- connections to objects that do not exist ----

// Reports are held while a text is applied (it may declare further on what it connects to);
// the connections met meanwhile are checked when the outermost hold ends.
int g_missing_hold = 0;
// The queue keeps the order in which connections were met, and the set beside it lets each one in
// once. Objects are queued by id and not by pointer, since they may be destroyed before the hold
// ends.
std::vector<OMobj_id> g_missing_queue;
std::unordered_set<uint64_t> g_missing_queued;
// The missing path reported for each connection, so that it is reported once.
std::unordered_map<uint64_t, std::string> g_missing_reported;

// The first path of n's connection that names no object, or empty.
std::string find_missing(Node* n) {
    MissingPath sink;
    auto* saved_inputs = g_cache_inputs;
    // The list of inputs in use is set aside and put back at the end: this walk looks for names
    // and computes no value for the connection that may be under way.
    g_cache_inputs = nullptr;
    std::vector<const OMexpr*> todo{n->conn.get()};
    while (!todo.empty() && !sink.found) {
        const OMexpr* e = todo.back();
        todo.pop_back();
        if (!e)
            continue;
        if (e->kind == OMexpr_kind::Path) {
            // Its index expressions are walked with it.
            Node* t = nullptr;
            size_t stop = 0;
            std::vector<Node*> many;
            MissingPath* saved = g_walk_missing;
            g_walk_missing = &sink;
            walk(scope_of(n), *e, 0, &t, &stop, &many);
            g_walk_missing = saved;
            continue;
        }
        // Arguments are pushed last to first, so they are taken from the stack in reading order
        // and the path reported is the first one as written.
        for (auto it = e->args.rbegin(); it != e->args.rend(); ++it)
            todo.push_back(it->get());
    }
    g_cache_inputs = saved_inputs;
    return sink.found ? sink.text : std::string();
}

// Reports a missing path when it is new or differs from the one last told for this connection.
// When nothing is missing the entry is erased, so a later loss is told again.
void report_missing(Node* n) {
    const uint64_t key = node_key(n);
    const std::string miss = find_missing(n);
    if (miss.empty()) {
        g_missing_reported.erase(key);
        return;
    }
    auto it = g_missing_reported.find(key);
    if (it != g_missing_reported.end() && it->second == miss)
        return;
    // While errors are squashed nothing is recorded either; otherwise the report would count as
    // made and would not appear once errors are shown again.
    if (ERRerror_squashed.load() > 0)
        return;
    g_missing_reported[key] = miss;
    report("OMeval", "the connection of " + path_from_root(n) + " names no object: \"" + miss +
                         "\"");
}

// Templates are skipped since their paths are meant for the objects made from them, and dying
// objects since their surroundings are being taken apart. During a hold the connection is just
// queued; OMhold_missing_reports calls here again at the end.
void check_missing(Node* n) {
    if (!n->conn || n->is_template || n->dying)
        return;
    if (g_missing_hold > 0) {
        if (g_missing_queued.insert(node_key(n)).second)
            g_missing_queue.push_back(id_of(n));
        return;
    }
    report_missing(n);
}

int eval_connection_of(Node* n, Val* out, int depth, bool* incomplete);

// A connection that gives no value, or a list that misses one of its objects, may name an
// object that does not exist: that is reported.
int eval_connection(Node* n, Val* out, int depth) {
    bool incomplete = false;
    int r = eval_connection_of(n, out, depth, &incomplete);
    if (r == 0 || incomplete)
        check_missing(n);
    else if (r == 1 && !g_missing_reported.empty())
        g_missing_reported.erase(node_key(n));  // found again: a later loss is told again
    return r;
}

// Computes a connection by the first form that fits: a list of objects for a node that is no
// value, a plain path read directly, a binding by reference, and last a general expression, whose
// result is cached with the inputs it read.
int eval_connection_of(Node* n, Val* out, int depth, bool* incomplete) {
    Node* scope = scope_of(n);
    const OMexpr& e = *n->conn;
    if (n->kind != Kind::Value && e.kind == OMexpr_kind::List) {
        // A reference list names objects, whatever their kind: {.a, .b}.
        *out = Val();
        out->k = Val::ObjList;
        for (const OMexpr_ptr& item : e.args) {
            if (!item)
                continue;
            if (item->kind == OMexpr_kind::Path) {
                Node* t = nullptr;
                size_t stop = 0;
                std::vector<Node*> many;
                int r = walk(scope, *item, depth + 1, &t, &stop, &many);
                // A path that stopped early at an index into a value names no object of its own
                // and counts as not found. The list is still delivered with the objects that were
                // found, and *incomplete makes the caller check for missing names.
                if (r == 1 && t && stop == item->steps.size())
                    out->objs.push_back(t);
                else if (r == 2)
                    out->objs.insert(out->objs.end(), many.begin(), many.end());
                else
                    *incomplete = true;
                continue;
            }
            Val v;
            if (eval_expr(scope, *item, &v, depth + 1) == 1) {
                if (v.k == Val::Obj)
                    out->objs.push_back(v.obj);
                else if (v.k == Val::ObjList)
                    out->objs.insert(out->objs.end(), v.objs.begin(), v.objs.end());
            }
        }
        return 1;
    }
    // A plain path is read anew each time, without a cache of its own; what lies at its end keeps
    // its own value or cache.
    if (simple_path(e) && !n->conn_is_ref) {
        int r = eval_expr(scope, e, out, depth + 1);
        if (r == 1)
            to_node_type(n, out);
        return r;
    }
    if (n->conn_is_ref && e.kind == OMexpr_kind::Path) {
        // The reference flag is set on a copy, since the connection's expression belongs to the
        // node. With it eval_path gives the object itself and not its value.
        OMexpr copy = e;
        copy.reference = true;
        int r = eval_expr(scope, copy, out, depth + 1);
        if (r != 1 || out->k != Val::Obj || n->kind == Kind::Group)
            return r;
        // Bound to a value ("&name => M.P"), a value or reference object reads that value, as
        // one made with "&" in its declaration does; groups and lists keep the object.
        Node* t = look_through(out->obj, depth + 1);
        if (!t || t->kind != Kind::Value)
            return r;
        r = eval_node(t, out, depth + 1);
        if (r == 1)
            to_node_type(n, out);
        return r;
    }
    // On a hit the recorded inputs are passed to the enclosing computation as well. Without that,
    // an outer cached connection would not know of them and could stay valid after one had
    // changed.
    if (cache_valid(n)) {
        *out = n->cache->val;
        for (const auto& d : n->cache->deps)
            if (!g_collectors.empty())
                g_collectors.back()->push_back(d);
        return out->k == Val::None ? 0 : 1;
    }
    std::vector<std::pair<OMobj_id, int>> deps;
    push_collector(&deps);
    int r;
    {
        Computing computing(n);
        r = eval_expr(scope, e, out, depth + 1);
    }
    // The pop comes before the test for errors, so a failed evaluation leaves the stack of
    // collectors balanced. The inputs are also copied outwards before they are moved into this
    // node's cache.
    pop_collector();
    if (!g_collectors.empty())
        g_collectors.back()->insert(g_collectors.back()->end(), deps.begin(), deps.end());
    // An error is not cached, so the next read computes the connection again.
    if (r < 0)
        return r;
    if (r == 1)
        to_node_type(n, out);
    if (!n->cache)
        n->cache = std::make_unique<Node::Cache>();
    // "No value" is cached as well, as an empty Val, which the hit above turns back into 0.
    n->cache->val = r == 1 ? *out : Val();
    // The version is read after the evaluation, because evaluating can create or remove array
    // elements and so raise it; a version taken earlier would make the new cache stale at once.
    n->cache->version = struct_version();
    n->cache->deps = std::move(deps);
    return r;
}

}  // namespace

// Empties the tables of reports already made and ends a hold, so that messages told before are
// told again.
void eval_test_reset() {
    g_refused_dims.clear();
    g_missing_hold = 0;
    g_missing_queue.clear();
    g_missing_queued.clear();
    g_missing_reported.clear();
}

// The value of an object whose type computes it in its slots (the file-access objects): an
// object declared as an array takes the whole-array slot, any other the real slot, else the
// long slot. kNotRouted when the type has none of them.
constexpr int kNotRouted = -1000;
int eval_routed(Node* n, Val* out) {
    const OMobj_id id = id_of(n);
    if (n->is_array) {
        auto f = reinterpret_cast<int (*)(OMobj_id, int*, void**, int*, int64_t*, int)>(
            type_slot(n->utype, OM_SLOT_GET_ARRAY));
        if (!f)
            return kNotRouted;
        int type = OM_TYPE_UNSET, nd = 0;
        void* p = nullptr;
        int64_t d[8] = {};
        const int r = f(id, &type, &p, &nd, d, OM_GET_ARRAY_RD);
        // An answer without a block or with a type that is not numeric counts as no value. A block
        // that came with it is released here, since no Val takes it over.
        if (r != 1 || !p || type < 0 || type >= DTYPE_NTYPES) {
            if (p)
                ARRfree(p);
            return r == 1 ? 0 : r;
        }
        *out = Val();
        out->k = Val::Arr;
        out->dtype = type;
        // The count of dimensions comes from the slot and is held between 1 and 8, the size of d,
        // so the copy stays inside the array.
        out->dims.assign(d, d + std::max(1, std::min(nd, 8)));
        out->block = p;  // the block's one reference is the value's
        return 1;
    }
    if (auto f = reinterpret_cast<int (*)(OMobj_id, double*)>(
            type_slot(n->utype, OM_SLOT_GET_REAL))) {
        double v = 0;
        const int r = f(id, &v);
        if (r == 1)
            *out = val_real(v, DTYPE_DOUBLE);
        return r;
    }
    if (auto f = reinterpret_cast<int (*)(OMobj_id, int64_t*)>(
            type_slot(n->utype, OM_SLOT_GET_LONG))) {
        int64_t v = 0;
        const int r = f(id, &v);
        if (r == 1)
            *out = val_int(v, DTYPE_LONG);
        return r;
    }
    return kNotRouted;
}

// The value of a node, taken from the first source it has: its connection, its references, the
// slots of its type, and last what it stores itself. The order matters, since a connected node may
// still hold an older stored value. Results follow eval_expr: 1, 0 or a negative status.
int eval_node(Node* n, Val* out, int depth) {
    if (!n)
        return OM_ERR_MISSING;
    // The flag is set while the node is being evaluated further up the call chain, so meeting it
    // again means that the value depends on itself.
    if (n->visiting) {
        report("OMeval", "connection cycle at " + path_from_root(n));
        return OM_ERR_CYCLE;
    }
    // A chain this long is no cycle, but following it further would risk the stack.
    if (depth > kMaxDepth) {
        report("OMeval", "connections nested deeper than " + std::to_string(kMaxDepth) +
                             " levels at " + path_from_root(n));
        return OM_ERR_RANGE;
    }
    // Clears the flag on each way out of the function. Left set, it would make the next read of
    // this node look like a cycle.
    struct Visit {
        Node* n;
        explicit Visit(Node* x) : n(x) { n->visiting = true; }
        ~Visit() { n->visiting = false; }
    } visit(n);
    OtherObject other;
    // Whatever n is (a value, a reference, a list, a connection), a change of it changes what
    // a connection reading it computes.
    note_input(n);
    if (n->conn)
        return eval_connection(n, out, depth);
    if (!n->refs.empty()) {
        Node* single = n->refs.size() == 1 && !n->is_array ? node_of(n->refs[0]) : nullptr;
        // A value, or a reference to a value, reads as the value it points to. Other references
        // give the object or the list of objects.
        if ((n->kind == Kind::Value && n->refs.size() == 1) ||
            (n->kind == Kind::Ref && single && single->kind == Kind::Value)) {
            Node* t = node_of(n->refs[0]);
            if (!t)
                return 0;
            int r = eval_node(t, out, depth + 1);
            if (r == 1)
                to_node_type(n, out);
            return r;
        }
        *out = Val();
        bool list = n->is_array || n->refs.size() > 1 || n->kind == Kind::GroupArray;
        // References are kept as ids; those whose object is gone give null and are left out, so a
        // list can come out shorter than refs.
        for (const OMobj_id& r : n->refs)
            if (Node* t = node_of(r))
                out->objs.push_back(t);
        if (list) {
            out->k = Val::ObjList;
            return 1;
        }
        if (out->objs.empty())
            return 0;
        out->k = Val::Obj;
        out->obj = out->objs[0];
        out->objs.clear();
        return 1;
    }
    if (n->utype) {
        const int r = eval_routed(n, out);
        if (r != kNotRouted)
            return r;
    }
    switch (n->kind) {
    case Kind::Group:
        *out = Val();
        out->k = Val::Obj;
        out->obj = n;
        return 1;
    case Kind::GroupArray:
        conform_elems(n);
        *out = Val();
        out->k = Val::ObjList;
        out->objs = n->elems;
        return 1;
    case Kind::Ref:
        return 0;
    case Kind::Value:
        break;
    }
    if (n->is_array) {
        // The storage is fitted to the dimensions before the block is looked at, because resizing
        // may replace n->block.
        int r = conform_storage(n);
        if (r < 0)
            return r;
        if (!n->is_set)
            return 0;
        *out = Val();
        if (n->dtype == kTypeString) {
            out->k = Val::StrArr;
            out->dtype = kTypeString;
            out->strs = n->strs;
            out->dims = n->dims;
            return 1;
        }
        if (!n->block)
            return 0;
        out->k = Val::Arr;
        out->dtype = n->dtype;
        out->dims = n->dims;
        out->block = n->block;
        // The value shares the node's block instead of copying it. The extra reference is the one
        // that ~Val releases; without it, dropping the value would take the node's storage away.
        ARRincr_refcnt_f(n->block);
        return 1;
    }
    if (!n->is_set)
        return 0;
    *out = Val();
    switch (n->dtype) {
    case kTypeString:
        out->k = Val::Str;
        out->dtype = kTypeString;
        out->s = n->sval;
        return 1;
    case kTypePtr:
        out->k = Val::Ptr;
        out->dtype = kTypePtr;
        out->ptr = n->pval;
        return 1;
    case kTypeFunc:
        out->k = Val::Func;
        out->dtype = kTypeFunc;
        out->s = n->sval;
        out->fn = n->fval;
        return 1;
    case DTYPE_FLOAT:
    case DTYPE_DOUBLE:
        *out = val_real(n->dval, n->dtype);
        return 1;
    default:
        if (n->dtype >= 0 && n->dtype < DTYPE_NTYPES) {
            *out = val_int(n->ival, n->dtype);
            return 1;
        }
        return 0;
    }
}

// ---- references ----

Node* look_through(Node* n, int depth) {
    OtherObject other;
    // The count starts at the caller's depth, so following and nested evaluation share one limit.
    // A circle of references also ends here, after the remaining rounds.
    for (int guard = depth; n && guard < kMaxDepth; ++guard) {
        dep_follow(n);
        if (!n->refs.empty() && !(n->is_array || n->refs.size() > 1)) {
            Node* t = node_of(n->refs[0]);
            if (!t || t == n)
                return n;
            n = t;
            continue;
        }
        if (n->conn && n->conn->kind == OMexpr_kind::Path && !n->visiting) {
            Node* t = nullptr;
            size_t stop = 0;
            // Marked during the walk, because an index in the path can lead back to this node; the
            // test above then stops it from being walked again.
            n->visiting = true;
            int r = walk(scope_of(n), *n->conn, guard + 1, &t, &stop, nullptr);
            n->visiting = false;
            if (r != 1 || !t || t == n || stop < n->conn->steps.size())
                return n;
            n = t;
            continue;
        }
        return n;
    }
    return n;
}

Node* follow_refs(Node* n, int depth) {
    return look_through(n, depth);
}

// Gives the object a path names, or null. Paths that end in an element of a value array, or that
// apply a name to a whole array of groups, name no single object and also give null.
Node* resolve_path(Node* scope, const OMexpr& path, int depth) {
    Node* n = nullptr;
    size_t stop = 0;
    if (walk(scope, path, depth, &n, &stop, nullptr) != 1 || stop < path.steps.size())
        return nullptr;
    return n;
}

// Finds the node a write to n should land in by following value and reference nodes: with x => y
// and y => z, a write to x goes to z. If the next target is missing, or is a group or list, the
// write stays at the node reached so far. Null means a cycle or too long a chain, and the caller
// must not write.
Node* write_target(Node* n) {
    Node* start = n;
    std::vector<Node*> seen;
    while (n) {
        if (n->kind != Kind::Value && n->kind != Kind::Ref)
            return n;
        Node* t = nullptr;
        // A plain path connection and a binding by reference ("&x => y") both make x stand
        // for y: the write goes to y.
        if (n->conn && n->conn->kind == OMexpr_kind::Path) {
            size_t stop = 0;
            if (walk(scope_of(n), *n->conn, 0, &t, &stop, nullptr) != 1 ||
                stop < n->conn->steps.size())
                return n;
        } else if (!n->conn && n->refs.size() == 1) {
            t = node_of(n->refs[0]);
        } else {
            return n;
        }
        if (!t || t == n || (t->kind != Kind::Value && t->kind != Kind::Ref))
            return n;
        seen.push_back(n);
        // The chain is compared with each node already passed, so a longer circle such as x to y
        // to x is found as well; a node that names itself has returned above.
        for (Node* s : seen)
            if (s == t) {
                report("OMset_value", "connection cycle at " + path_from_root(start));
                return nullptr;
            }
        if (seen.size() > static_cast<size_t>(kMaxDepth))
            return nullptr;
        n = t;
    }
    return n;
}

// Lists the objects that the paths of an expression end at, including those inside index
// expressions. Paths that lead nowhere add nothing, and the same object can appear more than once,
// so callers that need each one once have to filter.
void collect_inputs(Node* scope, const OMexpr& e, std::vector<Node*>* out, int depth) {
    if (depth > kMaxDepth)
        return;
    if (e.kind == OMexpr_kind::Path) {
        Node* n = nullptr;
        size_t stop = 0;
        std::vector<Node*> many;
        int r = walk(scope, e, depth, &n, &stop, &many);
        if (r == 1 && n)
            out->push_back(n);
        else if (r == 2)
            out->insert(out->end(), many.begin(), many.end());
        for (const OMpath_step& s : e.steps)
            if (s.index)
                collect_inputs(scope, *s.index, out, depth + 1);
        return;
    }
    for (const auto& a : e.args)
        if (a)
            collect_inputs(scope, *a, out, depth + 1);
}

namespace {

// The newest change in n, what it reads and everything below it: each object once, however
// deep the tree and however long the chains (the walk keeps its own stack). The references and
// index values a path goes through count with their own changes only: what they point at is
// read where the path ends.
int subtree_rec(Node* top, std::unordered_set<Node*>& seen) {
    int best = 0;
    std::vector<Node*> todo{top};
    auto inputs_of = [&](const OMexpr& e, Node* scope) {
        std::vector<Node*> inputs;
        // Redirects the record of followed objects into a local list for the length of this call
        // and then restores it, so an enclosing resolution does not receive these entries.
        ResolveDeps deps;
        ResolveDeps* saved = g_resolve_deps;
        g_resolve_deps = &deps;
        collect_inputs(scope, e, &inputs);
        g_resolve_deps = saved;
        for (Node* f : deps.follows)
            if (redirects_paths(f))
                best = std::max(best, std::max(f->seq_value, f->seq_struct));
        todo.insert(todo.end(), inputs.begin(), inputs.end());
    };
    while (!todo.empty()) {
        Node* n = todo.back();
        todo.pop_back();
        // Null comes from ids whose object is gone. The seen set also ends circles, since an
        // object met again is not expanded a second time.
        if (!n || !seen.insert(n).second)
            continue;
        best = std::max(best, std::max(n->seq_value, n->seq_struct));
        for (const OMobj_id& r : n->refs)
            todo.push_back(node_of(r));
        if (n->conn)
            inputs_of(*n->conn, scope_of(n));
        for (const OMexpr_ptr& d : n->dim_exprs)
            if (d)
                inputs_of(*d, scope_of(n));
        todo.insert(todo.end(), n->children().begin(), n->children().end());
        todo.insert(todo.end(), n->elems.begin(), n->elems.end());
    }
    return best;
}

}  // namespace

int subtree_seq(Node* n) {
    std::unordered_set<Node*> seen;
    return subtree_rec(n, seen);
}

int value_seq(Node* n, int) {
    if (!n)
        return 0;
    std::unordered_set<Node*> seen;
    // The value of a group is everything below it; of a value, it and its sources.
    return subtree_rec(n, seen);
}

// ---- dimensions and storage ----

namespace {

// The memory this machine can give the process: its physical memory, or less where the process
// is held to less.
int64_t machine_bytes() {
    // Worked out once and kept, so a limit changed while the program runs is not noticed. With 16
    // GiB of memory and a 4 GiB address space limit the answer is 4 GiB. If the system gives no
    // page count, just the limits count.
    static const int64_t bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page = sysconf(_SC_PAGE_SIZE);
        int64_t b = pages > 0 && page > 0 ? static_cast<int64_t>(pages) * page : INT64_MAX;
        for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
            struct rlimit rl {};
            if (getrlimit(resource, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
                rl.rlim_cur < static_cast<rlim_t>(b))
                b = static_cast<int64_t>(rl.rlim_cur);
        }
        return b;
    }();
    return bytes;
}

// The memory one element takes in the array itself. For strings that is the string object, without
// text it holds elsewhere.
int64_t element_bytes(const Node* n) {
    if (n->dtype == kTypeString)
        return static_cast<int64_t>(sizeof(std::string));
    if (n->dtype == kTypePtr)
        return static_cast<int64_t>(sizeof(void*));
    if (n->dtype >= 0 && n->dtype < DTYPE_NTYPES)
        return DTYPEtype_size_of(n->dtype);
    return 1;
}

std::string dims_text(const std::vector<int64_t>& dims) {
    std::string out;
    for (int64_t d : dims)
        out += "[" + std::to_string(d) + "]";
    return out;
}

// Tells why the dimensions (shown as text) are refused, once for each array and cause (key).
int refuse_dims_text(Node* n, const std::vector<int64_t>& key, int status, const std::string& shown,
                     const std::string& why) {
    auto [it, fresh] = g_refused_dims.try_emplace(node_key(n), key);
    // try_emplace leaves an existing entry alone, so the stored key can be compared with the new
    // one. The same refusal again is silent, a different one replaces the entry and is told; the
    // status is returned in both cases.
    if (fresh || it->second != key) {
        it->second = key;
        report("OMarray", "array " + path_from_root(n) + shown + ": " + why);
    }
    return status;
}

int refuse_dims(Node* n, const std::vector<int64_t>& dims, int status, const std::string& why) {
    return refuse_dims_text(n, dims, status, dims_text(dims), why);
}

// Dimensions beyond what the object manager keeps, or than this machine can hold, are refused
// before anything is allocated.
int check_dims(Node* n, const std::vector<int64_t>& dims) {
    const int64_t count = product(dims);
    if (count > kMaxElements)
        return refuse_dims(n, dims, OM_ERR_RANGE,
                           "more than " + std::to_string(kMaxElements) + " elements");
    if (n->kind == Kind::GroupArray && count > kMaxGroupElements)
        return refuse_dims(n, dims, OM_ERR_RANGE,
                           "more than " + std::to_string(kMaxGroupElements) +
                               " elements in an array of groups");
    if (n->kind == Kind::Value) {
        const int64_t bytes = count * element_bytes(n);  // at most 2^40 elements of 32 bytes
        if (bytes > machine_bytes())
            return refuse_dims(n, dims, OM_ERR_NOMEM,
                               std::to_string(count) + " elements need " + std::to_string(bytes) +
                                   " bytes, more than this machine's memory (" +
                                   std::to_string(machine_bytes()) + " bytes)");
    }
    // Accepted dimensions end the memory of an earlier refusal, so if the same bad size comes back
    // later it is told again.
    if (!g_refused_dims.empty())
        g_refused_dims.erase(node_key(n));
    return 1;
}

}  // namespace

// Works out the dimensions n should have now, without changing n; conform_storage and
// conform_elems apply them. They come from the declared expressions, else from a "dims" list, else
// from the stored dims. Anything below 1 is a refusal or an error that has to stop the caller.
int effective_dims(Node* n, std::vector<int64_t>* dims, int depth) {
    OtherObject other;
    if (n->dim_exprs.empty()) {
        *dims = n->dims;
        // A "dims" list of values gives the dimensions; unset entries keep the data's.
        Node* list = find_child(n, OM_name_dims);
        if (list && list->val_list && !list->elems.empty()) {
            // Entries beyond the data's own dimensions start at 0. With stored dims {3,4} and a
            // list of 5, unset, 2, the result goes from {3,4,0} to {5,4,2}. Negative entries count
            // as 0.
            dims->resize(list->elems.size(), 0);
            for (size_t k = 0; k < list->elems.size(); ++k) {
                Val v;
                if (eval_node(list->elems[k], &v, depth + 1) == 1 && v.k == Val::Num)
                    (*dims)[k] = std::max<int64_t>(0, v.as_long());
                else if (k >= n->dims.size())
                    (*dims)[k] = 0;
            }
            return check_dims(n, *dims);
        }
        return 1;
    }
    dims->assign(n->dim_exprs.size(), 0);
    for (size_t k = 0; k < n->dim_exprs.size(); ++k) {
        const OMexpr_ptr& e = n->dim_exprs[k];
        // An empty pair of brackets leaves that dimension to the data: it keeps its stored size,
        // or is 0 when there is none yet.
        if (!e || e->kind == OMexpr_kind::Empty) {
            (*dims)[k] = k < n->dims.size() ? n->dims[k] : 0;
            continue;
        }
        Val v;
        int r = eval_expr(scope_of(n), *e, &v, depth + 1);
        if (r < 0)
            return r;
        // A dimension that cannot be computed yet makes the array empty for now; it is not an
        // error.
        if (r == 0 || v.k != Val::Num) {
            (*dims)[k] = 0;
            continue;
        }
        // A dimension that is no count at all is refused as a size beyond what is kept would
        // be: told once, and the array has no value.
        const char* bad = nullptr;
        std::string shown;
        if (v.is_float() && std::isnan(v.d)) {
            bad = "a dimension that is not a number";
            shown = "nan";
        } else if (v.is_float() && std::isinf(v.d)) {
            bad = v.d > 0 ? "an infinite dimension" : "a negative dimension";
            shown = v.d > 0 ? "inf" : "-inf";
        } else if (v.as_double() < 0) {
            bad = "a negative dimension";
            shown = v.is_float() ? val_to_text(v) : std::to_string(v.i);
        }
        if (bad) {
            // The key holds the dimensions worked out so far plus a mark. For [4][-1] it is {4,
            // INT64_MIN}, and the text shown is "[4][-1]"; dimensions after the bad one appear as
            // their expressions, since they were not computed.
            std::vector<int64_t> key(dims->begin(), dims->begin() + static_cast<std::ptrdiff_t>(k));
            key.push_back(INT64_MIN);  // no count of any array: told once for this cause
            std::string text;
            for (size_t j = 0; j < n->dim_exprs.size(); ++j)
                text += "[" + (j < k ? std::to_string((*dims)[j])
                               : j == k ? shown
                                        : (n->dim_exprs[j] ? OMexpr_to_text(*n->dim_exprs[j])
                                                           : std::string())) +
                        "]";
            return refuse_dims_text(n, key, OM_ERR_RANGE, text, bad);
        }
        (*dims)[k] = v.as_long();
    }
    return check_dims(n, *dims);
}

// Brings a value array's storage to its current dimensions, which may follow other values, and is
// called before the array is read and after it is stored. Arrays with neither dimension
// expressions nor a "dims" list return at once and keep their stored shape.
int conform_storage(Node* n) {
    if (n->kind != Kind::Value || !n->is_array)
        return 1;
    if (n->dim_exprs.empty()) {
        Node* list = find_child(n, OM_name_dims);
        if (!list || !list->val_list)
            return 1;
    }
    std::vector<int64_t> dims;
    int r = effective_dims(n, &dims);
    if (r < 0)
        return r;
    // With unchanged dimensions the block is left alone, so repeated reads do not allocate.
    if (dims == n->dims)
        return 1;
    int64_t count = product(dims);
    if (n->dtype == kTypeString) {
        // An array that is not set gets new dims but no storage.
        if (n->is_set)
            n->strs.resize(static_cast<size_t>(count));
    } else if (n->is_set && n->block && n->dtype >= 0 && n->dtype < DTYPE_NTYPES) {
        void* b = ARRrealloc_f(n->block, n->dtype, count, nullptr, __FILE__, __LINE__);
        if (!b) {
            report("OMarray", "cannot allocate " + std::to_string(count) + " elements for " +
                                  path_from_root(n));
            return OM_ERR_NOMEM;
        }
        n->block = b;
    }
    // The dims are written after the storage has been resized, so a failed allocation returns
    // before they could promise more elements than there are.
    n->dims = dims;
    return 1;
}

// Tells whether an array of groups has acceptable dimensions, without creating or destroying
// elements as conform_elems does.
int check_elems(Node* n) {
    if (n->kind != Kind::GroupArray || !n->refs.empty() || n->val_list)
        return 1;
    std::vector<int64_t> dims;
    return effective_dims(n, &dims);
}

// Creates or destroys element objects until their number matches the dimensions. Arrays that refer
// to objects elsewhere, and lists of values, are left alone, since their length is not given by
// declared dimensions.
int conform_elems(Node* n) {
    if (n->kind != Kind::GroupArray || !n->refs.empty() || n->val_list)
        return 1;
    std::vector<int64_t> dims;
    int r = effective_dims(n, &dims);
    if (r < 0)
        return r;
    // Without dimensions the present elements are the measure, so nothing is created or removed.
    int64_t want = dims.empty() ? static_cast<int64_t>(n->elems.size()) : product(dims);
    if (want > kMaxGroupElements)  // declared dimensions beyond it are refused above
        return OM_ERR_RANGE;
    bool changed = false;
    // Surplus elements go from the end, so the remaining ones keep their indexes. Each is taken
    // out of the list and cut from its parent before it is destroyed.
    while (static_cast<int64_t>(n->elems.size()) > want) {
        Node* e = n->elems.back();
        n->elems.pop_back();
        e->parent = nullptr;
        destroy_node(e);
        changed = true;
    }
    while (static_cast<int64_t>(n->elems.size()) < want) {
        Node* e;
        // New elements are copies of the template when there is one, and otherwise empty groups
        // with the array's type word.
        if (n->tmpl) {
            e = copy_tree(n->tmpl, nullptr, n->name);
        } else {
            e = new_node(nullptr, n->name, Kind::Group);
            e->type_word = n->type_word.empty() ? std::string("group") : n->type_word.str();
        }
        e->parent = n;
        e->is_template = n->is_template;
        e->atts |= OM_atts_wasvirtual;
        n->elems.push_back(e);
        changed = true;
    }
    // Elements are kept in a single row: dimensions 2 x 3 create six elements, and n->dims becomes
    // {6}.
    if (dims.empty() || changed)
        n->dims.assign(1, want);
    // The version is raised just after a real change. It invalidates the cached connections, so
    // raising it on each look would defeat the caches.
    if (changed) {
        bump_struct_version();
        index_node_touched(n);
    }
    return 1;
}

// Drops the stored value but keeps dimensions, references and connection; the last two are the
// work of clear_connection.
void clear_value(Node* n) {
    if (n->block) {
        ARRfree_f(n->block);
        n->block = nullptr;
    }
    n->strs.clear();
    n->sval.clear();
    n->ival = 0;
    n->dval = 0;
    n->pval = nullptr;
    n->fval = nullptr;
    n->is_set = false;
    // An open-typed node gives up the type it took from its value, so the next one stored can
    // choose again.
    if (n->any_type)
        n->dtype = kTypeUnset;
}

void clear_connection(Node* n) {
    n->conn.reset();
    n->conn_is_ref = false;
    n->refs.clear();
    n->cache.reset();
}

// ---- storing values ----

namespace {

// Reads a text as a number if the whole of it is one, apart from blanks around it: "12abc" is
// refused because the parse stops before the end. Integers are tried first so that they stay
// exact.
bool parse_number(const std::string& text, Val* v) {
    const char* b = text.c_str();
    while (*b == ' ' || *b == '\t')
        ++b;
    const char* e = b + std::strlen(b);
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\n' || e[-1] == '\r'))
        --e;
    if (b == e)
        return false;
    int64_t iv;
    // from_chars accepts neither leading blanks nor a plus sign, so both are passed over by hand.
    auto ri = std::from_chars(*b == '+' ? b + 1 : b, e, iv);
    if (ri.ec == std::errc() && ri.ptr == e) {
        *v = val_int(iv, (iv >= INT32_MIN && iv <= INT32_MAX) ? DTYPE_INT : DTYPE_LONG);
        return true;
    }
    double dv;
    auto rd = std::from_chars(*b == '+' ? b + 1 : b, e, dv);
    // Reached by texts such as "1e3" and by integers too large for 64 bits, which become doubles.
    // "inf" and "nan" parse but are refused.
    if (rd.ec == std::errc() && rd.ptr == e && std::isfinite(dv)) {
        *v = val_real(dv);
        return true;
    }
    return false;
}

// Stores a single value after converting it to the node's type, or to the value's own type when
// the node is open-typed. Refusals return before a field of n is written, so a failed store leaves
// the old value in place.
int store_scalar(Node* n, const Val& v) {
    int t = n->dtype;
    if (n->any_type) {
        switch (v.k) {
        case Val::Num: t = v.dtype; break;
        case Val::Str: t = kTypeString; break;
        case Val::Ptr: t = kTypePtr; break;
        case Val::Func: t = kTypeFunc; break;
        default: break;
        }
    }
    Val num;
    const Val* src = &v;
    if (v.k == Val::Str && t >= 0 && t < DTYPE_NTYPES) {
        if (!parse_number(v.s, &num)) {
            report("OMset_value",
                   "\"" + v.s + "\" is not a number, for " + path_from_root(n));
            return OM_ERR_TYPE;
        }
        src = &num;
    }
    switch (t) {
    case kTypeString:
        if (src->k == Val::Arr || src->k == Val::StrArr || src->k == Val::Obj ||
            src->k == Val::ObjList)
            return OM_ERR_TYPE;
        n->sval = val_to_text(*src);
        break;
    case kTypePtr:
        if (src->k != Val::Ptr)
            return OM_ERR_TYPE;
        n->pval = src->ptr;
        break;
    case kTypeFunc:
        if (src->k == Val::Func) {
            n->sval = src->s;
            n->fval = src->fn;
        } else if (src->k == Val::Str) {
            n->sval = src->s;
            // A function given as a string is looked up by name, and the name is kept beside the
            // pointer.
            n->fval = OMname_to_func(src->s.c_str());
        } else {
            return OM_ERR_TYPE;
        }
        break;
    case DTYPE_FLOAT:
    case DTYPE_DOUBLE:
        if (src->k != Val::Num)
            return OM_ERR_TYPE;
        // Rounded through float, so dval holds what a float can hold: 0.1 is kept as about
        // 0.1000000015.
        n->dval = t == DTYPE_FLOAT ? static_cast<double>(DTYPEconvert<float>(src->as_double()))
                                   : src->as_double();
        break;
    default:
        if (t < 0 || t >= DTYPE_NTYPES || src->k != Val::Num)
            return OM_ERR_TYPE;
        DTYPEdispatch(t, nullptr, [&]<typename T>() {
            n->ival = static_cast<int64_t>(src->is_float() ? DTYPEconvert<T>(src->d)
                                                           : DTYPEconvert<T>(src->i));
        });
        break;
    }
    n->dtype = t;
    n->is_set = true;
    return 1;
}

// Replaces the content of an array node. A single number becomes an array of one element, and
// strings go just into string or open-typed arrays.
int store_array(Node* n, const Val& v) {
    if (v.k == Val::StrArr) {
        if (n->dtype != kTypeString && !n->any_type)
            return OM_ERR_TYPE;
        if (n->block) {
            ARRfree_f(n->block);
            n->block = nullptr;
        }
        n->dtype = kTypeString;
        n->strs = v.strs;
        n->dims.assign(1, static_cast<int64_t>(v.strs.size()));
        // Set before conform_storage is called, because that resizes the storage of set arrays
        // alone.
        n->is_set = true;
        return conform_storage(n);
    }
    if (v.k != Val::Arr && v.k != Val::Num)
        return OM_ERR_TYPE;
    int t = n->dtype;
    if (n->any_type || t == kTypeUnset)
        t = v.dtype;
    if (t == kTypeString) {
        // An empty list clears a string array.
        if (v.count() != 0)
            return OM_ERR_TYPE;
        n->strs.clear();
        n->dims.assign(1, 0);
        n->is_set = true;
        return 1;
    }
    if (t < 0 || t >= DTYPE_NTYPES)
        return OM_ERR_TYPE;
    int64_t count = v.count();
    void* b = ARRalloc(nullptr, t, count, nullptr);
    if (!b) {
        report("OMset_array", "cannot allocate " + std::to_string(count) + " elements for " +
                                  path_from_root(n));
        return OM_ERR_NOMEM;
    }
    if (v.k == Val::Num)
        put_elem(b, t, 0, v.as_double(), v.as_long(), v.is_float());
    else
        DTYPEcvt_copy_array(b, t, v.block, v.dtype, count);
    // The old block is released after the new one has been allocated and filled, so a failed
    // allocation leaves the old array intact.
    if (n->block)
        ARRfree_f(n->block);
    n->block = b;
    n->dtype = t;
    std::vector<int64_t> dims = v.k == Val::Arr ? v.dims : std::vector<int64_t>{1};
    if (n->dims.size() > 1 && dims.size() == 1 && n->dim_exprs.empty()) {
        // A flat list into a shaped array keeps the trailing dimensions when they divide it.
        int64_t rest = 1;
        for (size_t k = 1; k < n->dims.size(); ++k)
            rest *= n->dims[k] > 0 ? n->dims[k] : 1;
        // With dims {2,3}, a flat list of 12 gives rest = 3 and dims {4,3}. A list of 10 is not
        // divisible by 3 and stays one row of 10.
        if (rest > 0 && count % rest == 0) {
            dims = n->dims;
            dims[0] = count / rest;
        }
    }
    n->dims = dims;
    n->is_set = true;
    return conform_storage(n);
}

}  // namespace

// Stores an evaluated value in a node according to its kind. The cached connection result is
// dropped first, and None clears the node. Groups take no value; references and arrays of groups
// take objects; value nodes go on to store_array or store_scalar.
int store_val(Node* n, const Val& v) {
    n->cache.reset();
    if (v.k == Val::None) {
        clear_value(n);
        return 1;
    }
    switch (n->kind) {
    case Kind::Group:
        return OM_ERR_TYPE;
    case Kind::GroupArray:
    case Kind::Ref:
        if (v.k == Val::Obj) {
            n->refs.assign(1, id_of(v.obj));
            return 1;
        }
        if (v.k == Val::ObjList) {
            n->refs.clear();
            for (Node* o : v.objs)
                n->refs.push_back(id_of(o));
            n->is_array = true;
            return 1;
        }
        // An empty list "{}" evaluates to a numeric array of 0 elements, and here it means no
        // references.
        if (v.k == Val::Arr && v.count() == 0) {
            n->refs.clear();
            return 1;
        }
        return OM_ERR_TYPE;
    case Kind::Value:
        break;
    }
    if (n->is_array)
        return store_array(n, v);
    return store_scalar(n, v);
}

std::string val_to_text(const Val& v, int64_t max_elements) {
    char buf[64];
    // A list longer than max_elements shows its first ones and says how many are left out.
    auto more = [&](int64_t count) {
        return count > max_elements ? ",... " + std::to_string(count - max_elements) + " more}"
                                    : std::string("}");
    };
    switch (v.k) {
    case Val::None: return std::string();
    case Val::Num:
        if (v.is_float()) {
            // to_chars without a precision gives the shortest text that reads back as the same
            // number. A float has to be written as a float, or 0.1 would show the digits of its
            // double form.
            auto r = v.dtype == DTYPE_FLOAT
                         ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v.d))
                         : std::to_chars(buf, buf + sizeof buf, v.d);
            return std::string(buf, r.ptr);
        }
        return std::to_string(v.i);
    case Val::Str:
    case Val::Func: return v.s;
    case Val::Ptr: std::snprintf(buf, sizeof buf, "%p", v.ptr); return buf;
    case Val::Obj: return path_from_root(v.obj);
    case Val::ObjList: {
        const int64_t n = static_cast<int64_t>(v.objs.size());
        std::string out = "{";
        for (int64_t i = 0; i < n && i < max_elements; ++i)
            out += (i ? "," : "") + path_from_root(v.objs[static_cast<size_t>(i)]);
        return out + more(n);
    }
    case Val::StrArr: {
        const int64_t n = static_cast<int64_t>(v.strs.size());
        std::string out = "{";
        for (int64_t i = 0; i < n && i < max_elements; ++i)
            out += (i ? "," : "") + v.strs[static_cast<size_t>(i)];
        return out + more(n);
    }
    case Val::Arr: {
        const int64_t n = v.count();
        std::string out = "{";
        for (int64_t i = 0; i < n && i < max_elements; ++i) {
            if (i)
                out += ",";
            out += is_float_type(v.dtype) ? val_to_text(val_real(elem_double(v.block, v.dtype, i), v.dtype))
                                          : std::to_string(elem_long(v.block, v.dtype, i));
        }
        return out + more(n);
    }
    }
    return std::string();
}

}  // namespace om_core

// Holds can be nested: reports stay queued until the outermost one ends, and a release without a
// hold does nothing.
void OMhold_missing_reports(int hold) {
    using namespace om_core;
    if (hold) {
        ++g_missing_hold;
        return;
    }
    if (g_missing_hold == 0 || --g_missing_hold > 0)
        return;
    std::vector<OMobj_id> queue;
    // The queue is emptied before the checks run, so the loop walks a list of its own that the
    // checks cannot change. Objects destroyed during the hold give null and are passed over.
    queue.swap(g_missing_queue);
    g_missing_queued.clear();
    for (const OMobj_id& id : queue)
        if (Node* n = node_of(id))
            check_missing(n);
}

void OMcheck_connection(OMobj_id id) {
    using namespace om_core;
    Node* n = node_of(id);
    // One marked "nres" may stay unresolved; a type's connections find their objects in the
    // objects made of it.
    if (!n || (n->atts & OM_atts_nres))
        return;
    // The object itself need not be marked as a template; lying anywhere inside one, or below the
    // template root, is enough to leave it unchecked.
    for (Node* a = n; a; a = a->parent)
        if (a->is_template || a == templ_root())
            return;
    check_missing(n);
}
