// Scalar values, strings, pointers and functions; references and connections; sequence
// numbers; contexts.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/base/dtype_cvt.h"
#include "platform/base/err.h"
#include "platform/om/om_core.h"

using namespace om_core;

namespace {

// Reads the value of id as computed (through connections).
int read(OMobj_id id, Val* v) {
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    // Groups hold members rather than a value, so they are refused here before anything is
    // evaluated.
    if (n->kind == Kind::Group || n->kind == Kind::GroupArray)
        return OM_ERR_TYPE;
    return eval_node(n, v);
}

// Reads a value as a number. Numbers pass through unchanged, strings are parsed, and every other
// kind gives OM_ERR_TYPE. A status other than 1 from read() goes back as it is, and then *v is not
// a usable number.
int read_number(OMobj_id id, Val* v) {
    int r = read(id, v);
    if (r != 1)
        return r;
    if (v->k == Val::Num)
        return 1;
    if (v->k == Val::Str) {
        char* end = nullptr;
        const char* s = v->s.c_str();
        double d = std::strtod(s, &end);
        // Nothing was consumed, so the text does not begin with a number; an empty string ends
        // here too.
        if (end == s)
            return OM_ERR_TYPE;
        // Trailing blanks are allowed, but other text after the number is an error: "12 " passes
        // and "12 mm" does not.
        while (*end == ' ' || *end == '\t')
            ++end;
        if (*end)
            return OM_ERR_TYPE;
        // A second, decimal parse decides between long and double, and it must consume the whole
        // string to count as integral. "12" becomes the long 12. "1e3" stops at the e and becomes
        // the double 1000, and "12 " stops at the blank and becomes the double 12.
        long long ll = std::strtoll(s, &end, 10);
        bool integral = *end == '\0';
        Val num;
        num.k = Val::Num;
        if (integral) {
            num.dtype = DTYPE_LONG;
            num.i = ll;
            num.d = static_cast<double>(ll);
        } else {
            num.dtype = DTYPE_DOUBLE;
            num.d = d;
        }
        *v = num;
        return 1;
    }
    return OM_ERR_TYPE;
}

// Where a write to id lands: through a simple connection to its source; a write to an object
// connected to anything else replaces the connection.
Node* writable(OMobj_id id, int* status) {
    // Returns null on failure with the reason in *status; otherwise *status is 1 and the node
    // returned may differ from the one id names.
    Node* n = node_of(id);
    if (!n) {
        *status = OM_ERR_MISSING;
        return nullptr;
    }
    if (n->kind == Kind::Group || n->kind == Kind::GroupArray) {
        *status = OM_ERR_TYPE;
        return nullptr;
    }
    // A null target is reported to callers as a cycle among the connections.
    Node* t = write_target(n);
    if (!t) {
        *status = OM_ERR_CYCLE;
        return nullptr;
    }
    // The value written replaces whatever else the object followed.
    if ((t->conn || !t->refs.empty()) && t->kind == Kind::Value)
        clear_connection(t);
    *status = 1;
    return t;
}

// The common path of the setters when no slot function takes over. The store comes first, so a
// value that store_val refuses neither touches the object nor runs its handlers. With touch false
// only touch_value is skipped; the handlers still run.
int write(OMobj_id id, const Val& v, bool touch = true) {
    int st;
    Node* t = writable(id, &st);
    if (!t)
        return st;
    // A reference takes an object, not a value; OMset_obj_ref and OMset_obj_val are the calls that
    // set one.
    if (t->kind == Kind::Ref)
        return OM_ERR_TYPE;
    int r = store_val(t, v);
    if (r != 1)
        return r;
    if (touch)
        touch_value(t);
    handlers_value(t);
    return 1;
}



// The function of a slot of the object's type; a slot function that reads or writes its own
// object through the same call reaches the stored value instead of itself.
struct SlotCall {
    Node* n = nullptr;
    int slot = -1;
};
// The slot calls now running, innermost last. call_slot pushes and pops the entries and routed
// searches them.
std::vector<SlotCall> g_slot_calls;

// Returns null when the object is gone, has no type, or is already inside this very slot; the
// caller then goes on with the plain path. Fn must be the exact signature the slot's function was
// written with, because the cast checks nothing.
template <typename Fn>
Fn routed(OMobj_id id, int slot) {
    Node* n = node_of(id);
    if (!n || !n->utype)
        return nullptr;
    // Both node and slot must match. A real getter may therefore call OMget_real_val on its own
    // object and reach the stored value, while a call to OMget_int_val on that object, or the same
    // slot of another object, is still routed.
    for (const SlotCall& c : g_slot_calls)
        if (c.n == n && c.slot == slot)
            return nullptr;
    return reinterpret_cast<Fn>(type_slot(n->utype, slot));
}

// The entry has to be in place before f runs, or a slot function that calls back for its own
// object would recurse without end. Nested calls each remove what they added, so the last entry is
// this call's own when f returns.
template <typename F>
int call_slot(OMobj_id id, int slot, F&& f) {
    g_slot_calls.push_back(SlotCall{node_of(id), slot});
    int r = f();
    g_slot_calls.pop_back();
    return r;
}

// A write routed through a slot still counts as a change of the object.
int routed_write_done(OMobj_id id, int r) {
    // The node is looked up again because the slot function may have removed the object. Only the
    // touch is added here; handlers_value is not run for a routed write.
    if (r == 1)
        if (Node* n = node_of(id))
            touch_value(n);
    return r;
}

Val make_str(const char* text) {
    Val r;
    r.k = Val::Str;
    r.dtype = OM_TYPE_STRING;
    // A null text is stored as the empty string, since std::string cannot be built from a null
    // pointer.
    r.s = text ? text : "";
    return r;
}


}  // namespace

// ---- scalars ----

int OMget_int_val(OMobj_id id, int* value) {
    if (auto f = routed<int (*)(OMobj_id, int*)>(id, OM_SLOT_GET_INT))
        return call_slot(id, OM_SLOT_GET_INT, [&] { return f(id, value); });
    Val v;
    int r = read_number(id, &v);
    // The conversion starts from the field that holds the number exactly: d for real types, i for
    // integers. Taking a large integer by way of the double would lose digits beyond 2^53. A null
    // value pointer turns the call into a test of whether a number can be read.
    if (r == 1 && value)
        *value = v.is_float() ? DTYPEconvert<int32_t>(v.d) : DTYPEconvert<int32_t>(v.i);
    return r;
}

int OMset_int_val(OMobj_id id, int value) {
    OM_OP;
    if (auto f = routed<int (*)(OMobj_id, int, int, int*)>(id, OM_SLOT_SET_INT)) {
        // The slot's signature has an extra output argument, which needs somewhere to point; the
        // outcome is taken from the return status alone.
        int res = 0;
        (void)res;
        return routed_write_done(id, call_slot(id, OM_SLOT_SET_INT, [&] { return f(id, value, 0, &res); }));
    }
    return write(id, val_int(value, DTYPE_INT));
}

int OMget_long_val(OMobj_id id, int64_t* value) {
    if (auto f = routed<int (*)(OMobj_id, int64_t*)>(id, OM_SLOT_GET_LONG))
        return call_slot(id, OM_SLOT_GET_LONG, [&] { return f(id, value); });
    Val v;
    int r = read_number(id, &v);
    if (r == 1 && value)
        *value = v.as_long();
    return r;
}

int OMset_long_val(OMobj_id id, int64_t value) {
    OM_OP;
    if (auto f = routed<int (*)(OMobj_id, int64_t, int, int*)>(id, OM_SLOT_SET_LONG)) {
        int res = 0;
        (void)res;
        return routed_write_done(id, call_slot(id, OM_SLOT_SET_LONG, [&] { return f(id, value, 0, &res); }));
    }
    return write(id, val_int(value, DTYPE_LONG));
}

int OMget_real_val(OMobj_id id, double* value) {
    if (auto f = routed<int (*)(OMobj_id, double*)>(id, OM_SLOT_GET_REAL))
        return call_slot(id, OM_SLOT_GET_REAL, [&] { return f(id, value); });
    Val v;
    int r = read_number(id, &v);
    if (r == 1 && value)
        *value = v.as_double();
    return r;
}

int OMset_real_val(OMobj_id id, double value) {
    OM_OP;
    if (auto f = routed<int (*)(OMobj_id, double)>(id, OM_SLOT_SET_REAL)) {
        int res = 0;
        (void)res;
        return routed_write_done(id, call_slot(id, OM_SLOT_SET_REAL, [&] { return f(id, value); }));
    }
    return write(id, val_real(value));
}

int OMget_str_val(OMobj_id id, char** text, int size) {
    if (auto f = routed<int (*)(OMobj_id, char**, int)>(id, OM_SLOT_GET_STR))
        return call_slot(id, OM_SLOT_GET_STR, [&] { return f(id, text, size); });
    Val v;
    int r = read(id, &v);
    if (r != 1)
        return r;
    // Numbers and arrays are turned into text as well as strings, but a value that is an object or
    // a list of objects has no text form here.
    if (v.k == Val::Obj || v.k == Val::ObjList)
        return OM_ERR_TYPE;
    return give_text(val_to_text(v), text, size);
}

int OMset_str_val(OMobj_id id, const char* text) {
    OM_OP;
    if (auto f = routed<int (*)(OMobj_id, const char*)>(id, OM_SLOT_SET_STR)) {
        int res = 0;
        (void)res;
        return routed_write_done(id, call_slot(id, OM_SLOT_SET_STR, [&] { return f(id, text); }));
    }
    return write(id, make_str(text));
}

char* OMret_str_val(OMobj_id id, char* buf, int size) {
    if (!buf || size <= 0)
        return nullptr;
    // OMget_str_val takes the address of a buffer pointer, so it gets a local copy to work with,
    // and the caller's own buffer is what is returned on success.
    char* p = buf;
    return OMget_str_val(id, &p, size) == 1 ? buf : nullptr;
}

int OMget_ptr_val(OMobj_id id, void** value, int mode) {
    Val v;
    int r = read(id, &v);
    if (r != 1)
        return r;
    // No conversion is tried: a number or a string never comes back as a pointer.
    if (v.k != Val::Ptr)
        return OM_ERR_TYPE;
    if (value)
        *value = v.ptr;
    return 1;
}

int OMset_ptr_val(OMobj_id id, void* value, int flags) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    // The test is on the object named, before any connection is followed: it must be declared as a
    // pointer or be open-typed. The write itself then goes through writable like any other.
    if (n->kind != Kind::Value || (n->dtype != OM_TYPE_PTR && !n->any_type))
        return OM_ERR_TYPE;
    Val v;
    v.k = Val::Ptr;
    v.dtype = OM_TYPE_PTR;
    v.ptr = value;
    // Flag 8: the pointer is private bookkeeping; dependants are not told.
    return write(id, v, (flags & 8) == 0);
}

int OMget_func_val(OMobj_id id, OMgeneric_func* fn) {
    if (auto f = routed<int (*)(OMobj_id, OMgeneric_func*)>(id, OM_SLOT_GET_FUNC))
        return call_slot(id, OM_SLOT_GET_FUNC, [&] { return f(id, fn); });
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    Val v;
    int r = eval_node(n, &v);
    if (r != 1)
        return r;
    OMgeneric_func f = nullptr;
    // A function value may carry only a name, and a string value is taken as a name too. The name
    // is looked up on each read, so a function registered after the value was set is still found.
    if (v.k == Val::Func)
        f = v.fn ? v.fn : OMname_to_func(v.s.c_str());
    else if (v.k == Val::Str)
        f = OMname_to_func(v.s.c_str());
    // Zero means the object was read but leads to no function; errors from the evaluation were
    // returned above. *fn is left alone in that case.
    if (!f)
        return 0;
    if (fn)
        *fn = f;
    return 1;
}

int OMset_func_val(OMobj_id id, OMgeneric_func fn) {
    OM_OP;
    if (auto f = routed<int (*)(OMobj_id, OMgeneric_func)>(id, OM_SLOT_SET_FUNC)) {
        int res = 0;
        (void)res;
        return routed_write_done(id, call_slot(id, OM_SLOT_SET_FUNC, [&] { return f(id, fn); }));
    }
    Val v;
    v.k = Val::Func;
    v.dtype = kTypeFunc;
    v.fn = fn;
    // The name is kept beside the address when the function has one, so the value can also be told
    // by name; otherwise s is empty.
    const char* name = fn ? OMfunc_to_name(fn) : nullptr;
    v.s = name ? name : "";
    // A null function is stored as no value at all, not as a function value with a null address.
    if (!fn)
        v.k = Val::None;
    return write(id, v);
}

// ---- by name ----

int OMget_name_int_val(OMobj_id parent, OMobj_name name, int* value) {
    // The by-name calls find the member under parent and pass its id on, so slots, conversions and
    // status codes are those of the by-id calls. Lookups for reading pass 1 as the last argument,
    // and those for writing pass 0.
    return OMget_int_val(OMfind_subobj(parent, name, 1), value);
}
int OMset_name_int_val(OMobj_id parent, OMobj_name name, int value) {
    OM_OP;
    return OMset_int_val(OMfind_subobj(parent, name, 0), value);
}
int OMget_name_long_val(OMobj_id parent, OMobj_name name, int64_t* value) {
    return OMget_long_val(OMfind_subobj(parent, name, 1), value);
}
int OMset_name_long_val(OMobj_id parent, OMobj_name name, int64_t value) {
    OM_OP;
    return OMset_long_val(OMfind_subobj(parent, name, 0), value);
}
int OMget_name_real_val(OMobj_id parent, OMobj_name name, double* value) {
    return OMget_real_val(OMfind_subobj(parent, name, 1), value);
}
int OMset_name_real_val(OMobj_id parent, OMobj_name name, double value) {
    OM_OP;
    return OMset_real_val(OMfind_subobj(parent, name, 0), value);
}
int OMget_name_str_val(OMobj_id parent, OMobj_name name, char** text, int size) {
    return OMget_str_val(OMfind_subobj(parent, name, 1), text, size);
}
char* OMret_name_str_val(OMobj_id parent, OMobj_name name, char* buf, int size) {
    return OMret_str_val(OMfind_subobj(parent, name, 1), buf, size);
}
int OMset_name_str_val(OMobj_id parent, OMobj_name name, const char* text) {
    OM_OP;
    return OMset_str_val(OMfind_subobj(parent, name, 0), text);
}
int OMget_name_ptr_val(OMobj_id parent, OMobj_name name, void** value, int mode) {
    return OMget_ptr_val(OMfind_subobj(parent, name, 1), value, mode);
}
int OMset_name_ptr_val(OMobj_id parent, OMobj_name name, void* value, int flags) {
    OM_OP;
    return OMset_ptr_val(OMfind_subobj(parent, name, 0), value, flags);
}

// ---- data types ----

int OMget_data_type(OMobj_id id, int* type) {
    if (auto f = routed<int (*)(OMobj_id, int*)>(id, OM_SLOT_DATA_TYPE))
        return call_slot(id, OM_SLOT_DATA_TYPE, [&] { return f(id, type); });
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (n->kind != Kind::Value)
        return OM_ERR_TYPE;
    int t = n->dtype;
    // The declared type is the answer unless the object is open-typed or has no type yet; then the
    // type comes from the value it evaluates to. An open-typed object declared as an integer but
    // holding a string thus reports the string's type.
    if (n->any_type || t == kTypeUnset) {
        Val v;
        if (eval_node(n, &v) == 1 && (v.k == Val::Num || v.k == Val::Arr || v.k == Val::Str ||
                                      v.k == Val::StrArr || v.k == Val::Ptr))
            t = v.dtype;
        else if (!n->is_set && !(n->any_type && t != kTypeUnset))
            t = OM_TYPE_UNSET;  // an open-typed value keeps the type it was given
    }
    if (type)
        *type = t;
    return 1;
}

int OMset_data_type(OMobj_id id, int type) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (n->kind != Kind::Value)
        return OM_ERR_TYPE;
    if (!((type >= 0 && type < DTYPE_NTYPES) || type == OM_TYPE_PTR || type == OM_TYPE_STRING)) {
        DTYPEreport_unknown("OMset_data_type", type);
        return OM_ERR_TYPE;
    }
    if (n->dtype == type)
        return 1;
    // Only a value stored in the object itself has to be converted. One that comes from a
    // connection or a reference is computed anew, so for it the declared type is simply changed
    // further down.
    if (n->is_set && !n->conn && n->refs.empty()) {
        Val v;
        // The value is taken out under the old type before anything changes, then stored again
        // under the new one. any_type is off during that store and put back afterwards whether or
        // not the store succeeds.
        if (eval_node(n, &v) == 1) {
            int old = n->dtype;
            bool any = n->any_type;
            n->dtype = type;
            n->any_type = false;
            clear_value(n);
            // Set again after clear_value, so that store_val sees the new type whatever the
            // clearing did to this field.
            n->dtype = type;
            int r = store_val(n, v);
            n->any_type = any;
            if (r != 1) {
                n->dtype = old;
                return r;
            }
        }
    }
    n->dtype = type;
    // A cached result was computed under the old type and must not outlive it.
    n->cache.reset();
    touch_value(n);
    return 1;
}

int OMvalid_obj(OMobj_id id, OMobj_id templ, int flags) {
    if (auto f = routed<int (*)(OMobj_id, OMobj_id, int)>(id, OM_SLOT_VALID))
        return call_slot(id, OM_SLOT_VALID, [&] { return f(id, templ, flags); });
    Node* n = node_of(id);
    if (!n)
        return 0;
    // A group counts as valid by existing; its members are not examined.
    if (n->kind == Kind::Group || n->kind == Kind::GroupArray)
        return 1;
    // Asking whether a value can be computed is only a probe, so a failure should show in the
    // return value and not as a reported error.
    ErrSquash quiet;
    Val v;
    return eval_node(n, &v) == 1 ? 1 : 0;
}

// ---- references and connections ----

namespace {

// Makes an expression-list connection into explicit references, so that entries can be
// added or removed one by one.
void materialise_refs(Node* n) {
    if (!n->conn)
        return;
    Val v;
    // The evaluation has to come before conn is reset, as conn is the only source of the list. A
    // connection that yields A, B and C leaves three plain references that no longer follow the
    // expression. If it yields no objects, the list becomes empty.
    int r = eval_node(n, &v);
    std::vector<OMobj_id> refs;
    if (r == 1 && v.k == Val::ObjList)
        for (Node* o : v.objs)
            refs.push_back(id_of(o));
    else if (r == 1 && v.k == Val::Obj)
        refs.push_back(id_of(v.obj));
    n->conn.reset();
    n->cache.reset();
    n->refs = refs;
}

// A single reference in an object not marked as an array is no list, so OMlink_objs replaces it
// instead of adding to it.
bool is_list(const Node* n) {
    return n->is_array || n->kind == Kind::GroupArray || n->refs.size() > 1;
}

}  // namespace

int OMget_obj_val(OMobj_id id, OMobj_id* target) {
    Node* n = node_of(id);
    if (!n || !target)
        return OM_ERR_MISSING;
    // This goes to the object that id finally stands for, and an object that refers to nothing
    // stands for itself. OMget_obj_ref, by contrast, gives the reference the object itself holds
    // and reports when there is none.
    Node* t = look_through(n);
    *target = id_of(t ? t : n);
    return 1;
}

int OMset_obj_val(OMobj_id id, OMobj_id source, int mode) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (OMis_null_obj(source)) {
        // A null source unsets the object: the connection goes, and for a value object the stored
        // value goes with it.
        clear_connection(n);
        if (n->kind == Kind::Value)
            clear_value(n);
        touch_value(n);
        return 1;
    }
    Node* s = node_of(source);
    if (!s)
        return OM_ERR_MISSING;
    if (s == n)
        return OM_ERR_CYCLE;
    clear_connection(n);
    n->refs.assign(1, source);
    touch_value(n);
    handlers_obj_value(n, source);
    return 1;
}

int OMget_obj_ref(OMobj_id id, OMobj_id* target, int mode) {
    Node* n = node_of(id);
    if (!n || !target)
        return OM_ERR_MISSING;
    if (!n->refs.empty()) {
        // References to objects that no longer exist are passed over but stay in the list; the
        // first live one is the answer.
        for (const OMobj_id& r : n->refs)
            if (node_of(r)) {
                *target = r;
                return 1;
            }
        *target = OMnull_obj;
        return 0;
    }
    if (n->conn) {
        // The connection is not evaluated. Only a path names an object directly, so for a list the
        // first entry is tried, and any other expression gives 0 and the null object.
        const OMexpr* e = n->conn.get();
        if (e->kind == OMexpr_kind::List && !e->args.empty() && e->args[0])
            e = e->args[0].get();
        if (e->kind == OMexpr_kind::Path) {
            if (Node* t = resolve_path(scope_of(n), *e)) {
                *target = id_of(t);
                return 1;
            }
        }
    }
    *target = OMnull_obj;
    return 0;
}

int OMget_obj_ref_mode(OMobj_id id, int* mode) {
    Node* n = node_of(id);
    if (!n || !mode)
        return OM_ERR_MISSING;
    *mode = n->ref_mode;
    return 1;
}

int OMset_obj_ref_mode(OMobj_id id, int mode) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (n->ref_mode == mode)
        return 1;
    n->ref_mode = mode;
    // Names looked up in n now go to what it refers to first: every path through it changes.
    for (Node* c : n->children())
        index_child_changed(n, c->name);
    touch_struct(n);
    return 1;
}

int OMset_obj_ref(OMobj_id id, OMobj_id target, int mode) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (OMis_null_obj(target)) {
        // Unlike OMset_obj_val, a null target here cuts only the connection and leaves clearing of
        // the stored value to that call.
        clear_connection(n);
        touch_value(n);
        return 1;
    }
    Node* t = node_of(target);
    if (!t)
        return OM_ERR_MISSING;
    if (t == n)
        return OM_ERR_CYCLE;
    clear_connection(n);
    n->refs.assign(1, target);
    touch_value(n);
    handlers_ref(OM_SLOT_SET_REF, n, target, 0, mode);
    return 1;
}

int OMadd_obj_ref(OMobj_id list, OMobj_id target, int mode) {
    OM_OP;
    Node* n = node_of(list);
    Node* t = node_of(target);
    if (!n || !t)
        return OM_ERR_MISSING;
    if (t == n)
        return OM_ERR_CYCLE;
    // The entries of a connection must become plain references first, or the new one would stand
    // beside an expression that still supplies the list.
    materialise_refs(n);
    n->refs.push_back(target);
    // The second reference turns the object into an array; with a single one the flag stays as it
    // was. OMdel_obj_ref does not reset the flag when the list shrinks again.
    if (n->refs.size() > 1 || n->kind == Kind::Ref)
        n->is_array = n->is_array || n->refs.size() > 1 || n->kind == Kind::GroupArray;
    touch_value(n);
    // The position -666 stands for the end of the list, as it does in OMinsert_link_objs.
    handlers_ref(OM_SLOT_INSERT_REF, n, target, -666, mode);
    return 1;
}

int OMdel_obj_ref(OMobj_id list, OMobj_id target, int mode) {
    OM_OP;
    Node* n = node_of(list);
    if (!n)
        return OM_ERR_MISSING;
    materialise_refs(n);
    for (size_t i = 0; i < n->refs.size(); ++i)
        if (n->refs[i] == target) {
            // Only the first match is removed: deleting A from A, B, A leaves B, A. The return
            // that follows also ends the loop, whose bounds changed with the erase.
            n->refs.erase(n->refs.begin() + static_cast<std::ptrdiff_t>(i));
            touch_value(n);
            handlers_ref(OM_SLOT_DEL_REF, n, target, 0, mode);
            return 1;
        }
    return 0;
}

int OMget_num_refs(OMobj_id list, int* count) {
    Node* n = node_of(list);
    if (!n || !count)
        return OM_ERR_MISSING;
    if (n->conn) {
        Val v;
        int r = eval_node(n, &v);
        *count = r == 1 ? static_cast<int>(v.k == Val::ObjList ? v.objs.size() : 1) : 0;
        return 1;
    }
    int k = 0;
    // Dead references are left out, so for a plain list the count agrees with the indexes
    // OMget_array_ref accepts.
    for (const OMobj_id& r : n->refs)
        if (node_of(r))
            ++k;
    *count = k;
    return 1;
}

namespace {

// The objects a reference list names now: its connection evaluated, or its references that
// still live.
int live_refs(Node* n, std::vector<Node*>* live) {
    // *live must be empty on entry. A connection that fails to evaluate gives an empty list and
    // still returns 1, so callers judge by the contents and not by the status.
    if (n->conn) {
        Val v;
        if (eval_node(n, &v) == 1) {
            if (v.k == Val::ObjList)
                *live = std::move(v.objs);
            else if (v.k == Val::Obj)
                live->push_back(v.obj);
        }
        return 1;
    }
    for (const OMobj_id& r : n->refs)
        if (Node* t = node_of(r))
            live->push_back(t);
    return 1;
}

}  // namespace

int OMget_array_ref(OMobj_id list, int64_t index, OMobj_id* target) {
    Node* n = node_of(list);
    if (!n || !target)
        return OM_ERR_MISSING;
    std::vector<Node*> live;
    live_refs(n, &live);
    // The index counts live objects only. With references to A, a removed object and C, index 1
    // gives C and index 2 is out of range.
    if (index < 0 || index >= static_cast<int64_t>(live.size()))
        return OM_ERR_RANGE;
    *target = id_of(live[static_cast<size_t>(index)]);
    return 1;
}

int OMget_array_refs(OMobj_id list, std::vector<OMobj_id>* targets) {
    Node* n = node_of(list);
    if (!n || !targets)
        return OM_ERR_MISSING;
    std::vector<Node*> live;
    live_refs(n, &live);
    // Whatever the caller's vector held is replaced, not added to.
    targets->clear();
    targets->reserve(live.size());
    for (Node* t : live)
        targets->push_back(id_of(t));
    return 1;
}

int OMinsert_link_objs(OMobj_id list, int64_t position, OMobj_id target) {
    OM_OP;
    Node* n = node_of(list);
    if (!n || !node_of(target))
        return OM_ERR_MISSING;
    materialise_refs(n);
    int64_t size = static_cast<int64_t>(n->refs.size());
    // The end marker is itself negative, so it has to be recognised before the test for negative
    // positions. A position past the end is brought back to it: 7 in a list of 3 becomes 3.
    // Positions count every stored reference, dead ones included, unlike the index of
    // OMget_array_ref.
    if (position == -666 || position > size)
        position = size;
    if (position < 0)
        return OM_ERR_RANGE;
    n->refs.insert(n->refs.begin() + position, target);
    // Inserting at a position makes the object an array even with its first entry, which
    // OMadd_obj_ref does not do.
    n->is_array = true;
    touch_value(n);
    handlers_ref(OM_SLOT_INSERT_REF, n, target, position, 0);
    return 1;
}

int OMlink_objs(OMobj_id a, OMobj_id b) {
    OM_OP;
    Node* n = node_of(a);
    if (!n || !node_of(b))
        return OM_ERR_MISSING;
    if (is_list(n))
        return OMadd_obj_ref(a, b, 0);
    return OMset_obj_ref(a, b, 2);
}

int OMget_obj_pval(OMobj_id id, OMobj_id* end, int flags) {
    return OMget_obj_val(id, end);
}

// ---- declarations: values from expressions ----

namespace {

// Whether a number can be stored in an integer type as itself (a real number as its whole part);
// values of other types, and other types, are not this check's concern.
bool fits_integer(int dtype, const Val& v) {
    if (v.k != Val::Num || dtype < 0 || dtype >= DTYPE_NTYPES || dtype == DTYPE_FLOAT ||
        dtype == DTYPE_DOUBLE)
        return true;
    bool fits = true;
    DTYPEdispatch(dtype, nullptr, [&]<typename T>() {
        using L = std::numeric_limits<T>;
        // The whole part is what gets stored, so the limits are open and lie one beyond the type's
        // own. For a type holding -128 to 127, 127.9 passes as 127 and 128.0 fails. Comparing v.d
        // with itself rejects NaN. Integers that are not negative are compared unsigned, so the
        // largest value of an unsigned 64-bit type is not misread as negative.
        if (v.is_float())
            fits = v.d == v.d && v.d > static_cast<double>(L::min()) - 1.0 &&
                   v.d < static_cast<double>(L::max()) + 1.0;
        else
            fits = v.i >= static_cast<int64_t>(L::min()) &&
                   (v.i < 0 || static_cast<uint64_t>(v.i) <= static_cast<uint64_t>(L::max()));
    });
    return fits;
}

}  // namespace

int OMassign_expr(OMobj_id id, const OMexpr_ptr& expr, bool connect) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (!expr || expr->kind == OMexpr_kind::Empty) {
        // "x =>;" cuts the connection; "x = ;" unsets the value too.
        clear_connection(n);
        if (!connect && n->kind == Kind::Value)
            clear_value(n);
        if (!connect && n->kind == Kind::GroupArray)
            n->refs.clear();
        touch_value(n);
        // An unset reaches the handlers as a value set to nothing.
        if (!connect)
            handlers_obj_value(n, OMnull_obj);
        return 1;
    }
    // Anything but a plain constant is kept as an expression and followed, even when it was
    // assigned and not connected: "x = y + 1" goes on tracking y.
    if (connect || !OMexpr_is_constant(*expr) || expr->reference) {
        if (n->kind == Kind::Group && expr->kind != OMexpr_kind::Path) {
            report("OMassign_expr", "a group can only be connected to an object: " +
                                        path_from_root(n));
            return OM_ERR_TYPE;
        }
        clear_connection(n);
        n->conn = expr;
        n->conn_is_ref = expr->reference;
        // The connection now supplies the value, so the one stored before is dropped.
        if (n->kind == Kind::Value)
            clear_value(n);
        touch_value(n);
        // A connection reaches the handlers as the object set to itself: its value is the
        // connection's text.
        handlers_obj_value(n, id_of(n));
        return 1;
    }
    Val v;
    int r = eval_expr(scope_of(n), *expr, &v);
    if (r < 0)
        return r;
    if (n->kind == Kind::Group) {
        report("OMassign_expr", "a value cannot be assigned to the group " + path_from_root(n));
        return OM_ERR_TYPE;
    }
    // A constant lands where a simple connection of n leads, so t may be another object; it is t
    // that is checked, stored into, touched and handled below.
    Node* t = write_target(n);
    if (!t)
        return OM_ERR_CYCLE;
    // A constant the text gives for an integer that cannot hold it would be kept as the nearest
    // value the type can hold, and nothing would say that it is not what was written; the
    // caller tells the refusal, naming the object.
    if (t->kind == Kind::Value && !t->is_array && !t->any_type && !fits_integer(t->dtype, v))
        return OM_ERR_RANGE;
    // Cut only after the range check, so a constant refused there leaves the connection as it was.
    if (t->kind == Kind::Value)
        clear_connection(t);
    r = store_val(t, v);
    if (r != 1) {
        // The message names the object the caller assigned to, not the one the write was led to.
        // Other failures are left for the caller to report.
        if (r == OM_ERR_TYPE)
            report("OMassign_expr", "value of the wrong kind for " + path_from_root(n));
        return r;
    }
    touch_value(t);
    handlers_value(t);
    return 1;
}

int OMeval_expr_text(OMobj_id scope, const OMexpr& e, std::string* text) {
    Node* s = node_of(scope);
    if (!s || !text)
        return OM_ERR_MISSING;
    Val v;
    int r = eval_expr(s, e, &v);
    // *text is written only on success and otherwise keeps what it held.
    if (r == 1)
        *text = val_to_text(v, kPrintedElements);
    return r;
}

// ---- sequence numbers ----

int OMget_obj_seq(OMobj_id id, OMobj_id templ, int mode) {
    Node* n = node_of(id);
    if (!n)
        return 0;
    switch (mode) {
    // Modes 0 and 2 look at the object's own numbers alone; every other mode takes in what lies
    // below it.
    case 0: return std::max({n->seq_value, n->seq_struct, n->seq_run});
    case 2: return n->seq_value;
    default: break;
    }
    Node* t = node_of(templ);
    if (!t)
        return subtree_seq(n);
    // With a template, only members whose names it also has are counted, and names that n lacks
    // are skipped. If the template has x and y while n has x at 5 and z at 9, the result is 5. No
    // match at all gives 0.
    int best = 0;
    for (Node* c : t->children())
        if (Node* mine = find_child(n, c->name))
            best = std::max(best, subtree_seq(mine));
    return best;
}

int OMchanged(OMobj_id id, int seq) {
    Node* n = node_of(id);
    if (!n)
        return 0;
    // An equal number counts as changed: with the newest number at 7, asking with seq 7 gives 1
    // and with 8 gives 0.
    return subtree_seq(n) >= seq ? 1 : 0;
}

int OMchanged_name(OMobj_id parent, OMobj_name name, int seq) {
    return OMchanged(OMfind_subobj(parent, name, 1), seq);
}

int OMget_cur_seq(OMobj_id id) {
    // The current number does not depend on the object, so id is not looked at and need not name a
    // live one.
    return current_seq();
}
