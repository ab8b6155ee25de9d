// Types with method slots and global message handlers.
//
// A type made by OMcreate_type carries a table of slot functions; its objects route reads,
// writes, invocation, deletion, copying and matching through them. A global message handler is
// an object of such a type: every tree operation calls the handler's slot for it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype_cvt.h"
#include "platform/base/err.h"
#include "platform/om/om_core.h"

using namespace om_core;

// Bit 31 is set while a global message handler's function runs; fire sets it before the call and
// clears it after, even when the handler throws.
unsigned OMstate = 0;
// Null outside a handler call. During one, fire stores the running handler's id here and puts the
// previous value back afterwards.
OMobj_id OM_hndlr_obj = OMnull_obj;

namespace {

// One user type. A null slot means "not defined here": type_slot goes on to the base, which may be
// a built-in type or another user type.
struct TypeRec {
    std::string name;
    OMtype_id base = OM_type_obj;
    int private_size = 0;
    OMgeneric_func slots[OM_SLOT_COUNT] = {};
    bool copy_props = true;
    bool copy_atts = true;
    std::map<OMobj_name, int> iprops;
};

struct Types {
    std::vector<TypeRec> recs;  // id = OM_type_first_user + index
};

Types& types() {
    static Types* t = new Types;
    return *t;
}

// Null for built-in or unknown ids, which is how the walks up a base chain find their end. The
// pointer is good only until the next OMcreate_type, since growing the vector may move the
// records.
TypeRec* rec(int utype) {
    Types& t = types();
    int i = utype - OM_type_first_user;
    if (i < 0 || i >= static_cast<int>(t.recs.size()))
        return nullptr;
    return &t.recs[static_cast<size_t>(i)];
}

struct Handler {
    OMobj_id obj;
    int mode;
};

// A handler's method for one slot, as last worked out.
struct SlotTarget {
    OMobj_id obj;
    OMgeneric_func fn;
};

// The handlers a slot's operation calls, worked out once for as long as neither the handler list
// nor any type's methods change (a session sets values over and over, each going through here):
// a call then neither searches the list nor walks the handler's type chain.
struct SlotTargets {
    // Starts at 0 while Handlers::stamp starts at 1, so the first operation on each slot works its
    // list out.
    uint64_t stamp = 0;
    std::vector<SlotTarget> list;
};

struct Handlers {
    std::vector<Handler> list;
    // Above zero while a handler runs. fire and handlers_on both test it, so changes a handler
    // makes to the tree are not reported to handlers again.
    int inside = 0;
    // Changes with the list and with the methods and types of objects: what by_slot was worked
    // out from.
    uint64_t stamp = 1;
    SlotTargets by_slot[OM_SLOT_COUNT];
};

Handlers& hs() {
    static Handlers* h = new Handlers;
    return *h;
}

// Must follow a change to the handler list, a type's slots or an object's user type, or fire keeps
// using stale targets. It costs one increment; the lists are rebuilt when next needed.
void handlers_changed() {
    ++hs().stamp;
}

// Bits of a handler's mode. Mode 3, for instance, takes value and tree operations but no context
// ones.
enum : int { kGroupValues = 1, kGroupTree = 2, kGroupContexts = 4 };

// Slots not listed fall into the tree group, so a new value or context slot needs a case here to
// reach the right handlers.
int group_of(int slot) {
    switch (slot) {
    case 16: case 18: case 20: case 22: case 27: case 35: return kGroupValues;
    case 85: case 86: return kGroupContexts;
    default: return kGroupTree;
    }
}

// Rebuilds one slot's list in registration order. Handlers are left out when their mode lacks the
// group, their object is gone or their type chain has no function for the slot. An empty result is
// cached too, so a slot nobody handles stays cheap.
[[gnu::noinline]] const std::vector<SlotTarget>& resolve_targets(Handlers& h, int slot) {
    SlotTargets& st = h.by_slot[slot];
    st.list.clear();
    const int group = group_of(slot);
    for (const Handler& hd : h.list) {
        if (!(hd.mode & group))
            continue;
        const Node* hn = node_of(hd.obj);
        if (!hn || !hn->utype)
            continue;
        if (OMgeneric_func f = type_slot(hn->utype, slot)) st.list.push_back(SlotTarget{hd.obj, f});
    }
    st.stamp = h.stamp;
    return st.list;
}

// Looks the object up by id because the failing handler may have destroyed it; a "?" then takes
// the place of its path.
[[gnu::cold]] [[gnu::noinline]] void report_handler_failure(OMobj_id obj) {
    Node* again = node_of(obj);
    report("OMhandler",
           "the message handler " + (again ? path_from_root(again) : std::string("?")) + " failed");
}

// Calls call(slot function as Fn) for every handler whose mode takes the slot's group. The
// targets are not worked out anew while a handler runs (no handler sees another's operations),
// so a handler that changes the list leaves those of this call as they were.
template <typename Fn, typename Call>
void fire(int slot, Call&& call) {
    Handlers& h = hs();
    if (h.inside > 0) return;
    const SlotTargets& st = h.by_slot[slot];
    const std::vector<SlotTarget>& targets =
        __builtin_expect(st.stamp == h.stamp, 1) ? st.list : resolve_targets(h, slot);
    // The targets are alive as long as the stamp stays (an object of a user type that goes
    // changes it); a handler called before may have destroyed one of the others.
    const uint64_t stamp = h.stamp;
    for (const SlotTarget& t : targets) {
        // The lookup is made only once the stamp has moved during this call, so the usual case
        // pays for one comparison per target.
        if (h.stamp != stamp && !node_of(t.obj)) [[unlikely]]
            continue;
        ++h.inside;
        const OMobj_id saved = OM_hndlr_obj;
        // The published id is not quite t.obj: the lowest bit of elem is set, so 6 becomes 7 while
        // 7 stays 7, and the last field is 0.
        OM_hndlr_obj = OMobj_id{t.obj.elem | 1, t.obj.proc, 0};
        OMstate |= 1u << 31;
        // A throwing handler is reported and the loop goes on, so the others still hear of the
        // operation and the state below is restored. The report itself runs with inside raised and
        // so triggers no handlers.
        try {
            // The slot holds an untyped function pointer, so Fn has to match the signature the
            // method was written with; nothing checks this at run time.
            call(reinterpret_cast<Fn>(t.fn));
        } catch (...) {
            report_handler_failure(t.obj);
        }
        OMstate &= ~(1u << 31);
        OM_hndlr_obj = saved;
        --h.inside;
    }
}

const char* base_word_of(OMtype_id t) {
    switch (t) {
    case OM_type_int: return "int";
    case OM_type_float: return "float";
    case OM_type_double: return "double";
    case OM_type_raw_long: return "long";
    case OM_type_char: return "char";
    case OM_type_byte: return "byte";
    case OM_type_short: return "short";
    case OM_type_ptr: return "ptr";
    case OM_type_string: return "string";
    case OM_type_prim: return "prim";
    case OM_type_val_func: return "func";
    case OM_type_link: return "link";
    default: return "group";
    }
}

}  // namespace

namespace om_core {

// The nearest definition wins: if B is based on A and both fill the slot, an object of B gets B's
// function. Null means no user type in the chain defines it, and the caller falls back to its own
// default.
OMgeneric_func type_slot(int utype, int slot) {
    if (slot < 0 || slot >= OM_SLOT_COUNT)
        return nullptr;
    // At most 64 types of a chain are looked at; a method defined further up is not found.
    for (int depth = 0; depth < 64; ++depth) {
        TypeRec* r = rec(utype);
        if (!r)
            return nullptr;
        if (r->slots[slot])
            return r->slots[slot];
        utype = r->base;
    }
    return nullptr;
}

// Follows user types down to the built-in one beneath them. An id that is not a user type comes
// back unchanged.
int type_base(int utype) {
    for (int depth = 0; depth < 64; ++depth) {
        TypeRec* r = rec(utype);
        if (!r)
            return utype;
        utype = r->base;
    }
    return OM_type_obj;
}

// Returns 0 when there is no such type, the same value an object without a user type has in utype.
int type_by_name(const char* name) {
    if (!name || !*name)
        return 0;
    Types& t = types();
    for (size_t i = 0; i < t.recs.size(); ++i)
        if (t.recs[i].name == name)
            return OM_type_first_user + static_cast<int>(i);
    return 0;
}

// The text belongs to the type's record, so copy it if it must outlive the creation of further
// types.
const char* type_name(int utype) {
    TypeRec* r = rec(utype);
    return r ? r->name.c_str() : nullptr;
}

const char* type_base_word(int utype) {
    return base_word_of(type_base(utype));
}

// Takes the largest size in the chain, not the sum, because all levels share one block. With 16
// bytes in the base and 40 in the derived type the result is 40, so the derived layout has to
// include the base's part.
int type_private_size(int utype) {
    int size = 0;
    for (int depth = 0; depth < 64; ++depth) {
        TypeRec* r = rec(utype);
        if (!r)
            break;
        size = std::max(size, r->private_size);
        utype = r->base;
    }
    return size;
}

// Reads the type's own flag only; a base with copying turned off does not pass that on. Without a
// user type the answer is true.
bool type_copies_props(int utype) {
    TypeRec* r = rec(utype);
    return !r || r->copy_props;
}

bool type_copies_atts(int utype) {
    TypeRec* r = rec(utype);
    return !r || r->copy_atts;
}

void apply_user_type(Node* n, int utype) {
    if (!n || !rec(utype))
        return;
    n->utype = utype;
    // The object may itself be a registered handler, whose functions now come from another type.
    handlers_changed();
    int size = type_private_size(utype);
    // calloc makes the block start as zeros, so a type's methods can take zero as "not yet set
    // up".
    if (size > 0 && !n->priv)
        n->priv = std::calloc(1, static_cast<size_t>(size));
}

// A type's own method replaces the built-in one entirely. If it also wants the normal effect, it
// has to call OMgroup_set_obj_att itself.
int set_att_routed(Node* n, int att, int value) {
    if (n->utype) {
        if (auto f = reinterpret_cast<int (*)(OMobj_id, int, int, int)>(
                type_slot(n->utype, OM_SLOT_SET_ATT)))
            return f(id_of(n), att, value, 0);
    }
    return OMgroup_set_obj_att(id_of(n), att, value, 0);
}

// Also false while a handler runs, so callers skip preparing arguments that fire would ignore.
bool handlers_on() {
    Handlers& h = hs();
    return !h.list.empty() && h.inside == 0;
}

void handlers_context(int slot, OMobj_id ctx, int mode, int mask, int seq) {
    if (!handlers_on())
        return;
    int result = 0;
    // The push slot's functions take mode, mask and seq; the other context slots have a shorter
    // signature and those arguments are dropped. Whatever handlers write to result is ignored.
    if (slot == OM_SLOT_PUSH_CTX)
        fire<int (*)(OMobj_id, int, int, int, int, int*)>(
            slot, [&](auto f) { f(ctx, mode, mask, seq, 0, &result); });
    else
        fire<int (*)(OMobj_id, int, int*)>(slot, [&](auto f) { f(ctx, 0, &result); });
}

void handlers_obj(int slot, Node* n) {
    if (!handlers_on() || !n)
        return;
    // The id is taken before any handler runs, and the call uses only that. A handler may destroy
    // the object, after which n would dangle.
    OMobj_id id = id_of(n);
    fire<int (*)(OMobj_id)>(slot, [&](auto f) { f(id); });
}

void handlers_rename(Node* n, OMobj_name name) {
    if (!handlers_on() || !n)
        return;
    OMobj_id id = id_of(n);
    // OM_hndlr_obj is read inside the lambda, after fire has set it, so each handler receives its
    // own id as the first argument.
    fire<int (*)(OMobj_id, OMobj_id, OMobj_name, int)>(
        OM_SLOT_RENAME, [&](auto f) { f(OM_hndlr_obj, id, name, 1); });
}

// Reports a value change through the slot that fits the data type; types without a case report
// nothing. Arrays are reported whole, in one call.
void handlers_value(Node* n) {
    if (!handlers_on() || !n)
        return;
    OMobj_id id = id_of(n);
    if (n->is_array && n->kind == Kind::Value) [[unlikely]] {
        int type = n->dtype;
        void* values = nullptr;
        int64_t count = 0;
        // Without a block the count comes from strs and values stays null, so handlers learn how
        // many strings there are but must read them through the id.
        if (n->block) {
            values = n->block;
            count = ARRget_count(n->block);
        } else {
            count = static_cast<int64_t>(n->strs.size());
        }
        fire<int (*)(OMobj_id, int, const void*, int64_t)>(
            OM_SLOT_SET_ARRAY, [&](auto f) { f(id, type, values, count); });
        return;
    }
    // A value stored in the object itself is what reading it back would give: the handlers
    // get it from there, without the general read's copies (a journal sees every change a
    // session makes). Values behind a connection, a reference or a type's own read are read.
    const bool stored = !n->utype && !n->conn && n->refs.empty() && n->kind == Kind::Value &&
                        n->is_set && !n->visiting;
    // The stored path makes no OMget call, so the input is noted here.
    if (stored && g_cache_inputs) note_input(n);
    int result = 0;
    switch (n->dtype) {
    case DTYPE_CHAR:
    case DTYPE_BYTE:
    case DTYPE_SHORT:
    // The four narrower integer types share the int slot. If the value has to be read and the read
    // fails, no handler is called.
    case DTYPE_INT: {
        int v = 0;
        if (stored) [[likely]]
            v = DTYPEconvert<int32_t>(n->ival);
        else if (OMget_int_val(id, &v) != 1)
            return;
        fire<int (*)(OMobj_id, int, int, int*)>(OM_SLOT_SET_INT,
                                                 [&](auto f) { f(id, v, 0, &result); });
        break;
    }
    case DTYPE_LONG: {
        int64_t v = 0;
        if (stored) [[likely]]
            v = n->ival;
        else if (OMget_long_val(id, &v) != 1)
            return;
        fire<int (*)(OMobj_id, int64_t, int, int*)>(OM_SLOT_SET_LONG,
                                                     [&](auto f) { f(id, v, 0, &result); });
        break;
    }
    case DTYPE_FLOAT:
    case DTYPE_DOUBLE: {
        double v = 0;
        if (stored) [[likely]]
            v = n->dval;
        else if (OMget_real_val(id, &v) != 1)
            return;
        fire<int (*)(OMobj_id, double)>(OM_SLOT_SET_REAL, [&](auto f) { f(id, v); });
        break;
    }
    case kTypeString: {
        if (stored) [[likely]] {
            // A copy: a handler may set the value again. Short ones (most) on the stack.
            char small[128];
            std::string big;
            const char* text = small;
            const size_t size = n->sval.size();
            // A text of 127 characters just fits, as its terminator makes 128 bytes; one of 128
            // goes to big.
            if (size < sizeof small) [[likely]] {
                std::memcpy(small, n->sval.c_str(), size + 1);
            } else {
                big = n->sval;
                text = big.c_str();
            }
            fire<int (*)(OMobj_id, const char*)>(OM_SLOT_SET_STR, [&](auto f) { f(id, text); });
            break;
        }
        char* text = nullptr;
        // Unlike the numeric cases, a failed read is still reported, with a null text.
        bool has = OMget_str_val(id, &text, 0) == 1;
        fire<int (*)(OMobj_id, const char*)>(OM_SLOT_SET_STR,
                                             [&](auto f) { f(id, has ? text : nullptr); });
        std::free(text);
        break;
    }
    default: break;
    }
}

void handlers_obj_value(Node* n, OMobj_id value) {
    if (!handlers_on() || !n)
        return;
    OMobj_id id = id_of(n);
    fire<int (*)(OMobj_id, OMobj_id)>(OM_SLOT_SET_OBJ_VAL, [&](auto f) { f(id, value); });
}

void handlers_prop(Node* n, OMobj_name prop) {
    if (!handlers_on() || !n)
        return;
    OMobj_id id = id_of(n);
    // The value's place is filled with OMnull_obj: handlers are told which property changed, not
    // what it now holds.
    fire<int (*)(OMobj_id, OMobj_name, OMobj_id)>(OM_SLOT_SET_PROP,
                                                  [&](auto f) { f(id, prop, OMnull_obj); });
}

// Each kind of slot has its own signature: setting passes flags, deleting passes neither index nor
// flags, and the remaining slots take the index as well.
void handlers_ref(int slot, Node* n, OMobj_id target, int64_t index, int flags) {
    if (!handlers_on() || !n)
        return;
    OMobj_id id = id_of(n);
    if (slot == OM_SLOT_SET_REF)
        fire<int (*)(OMobj_id, OMobj_id, int)>(slot, [&](auto f) { f(id, target, flags); });
    else if (slot == OM_SLOT_DEL_REF)
        fire<int (*)(OMobj_id, OMobj_id)>(slot, [&](auto f) { f(id, target); });
    else
        fire<int (*)(OMobj_id, int64_t, OMobj_id, int)>(
            slot, [&](auto f) { f(id, index, target, flags); });
}

void handlers_copy(Node* from, Node* to, int flags) {
    if (!handlers_on() || !from || !to)
        return;
    OMobj_id a = id_of(from), b = id_of(to);
    fire<int (*)(OMobj_id, OMobj_id, int)>(OM_SLOT_COPY, [&](auto f) { f(a, b, flags); });
}

// To be called when an object of a user type goes. The new stamp makes a fire in progress check
// its remaining targets and later ones rebuild their lists.
void typed_object_gone() {
    handlers_changed();
}

void types_test_reset() {
    types().recs.clear();
    hs().list.clear();
    hs().inside = 0;
    // The stamp moves on rather than returning to 1, where a list cached earlier under the same
    // number would pass for current and call functions of cleared types.
    handlers_changed();
    OMstate = 0;
    OM_hndlr_obj = OMnull_obj;
}

}  // namespace om_core

// ---- public calls ----

OMtype_id OMcreate_type(const char* name, OMtype_id base, int private_size) {
    if (!name || !*name) {
        report("OMcreate_type", "a type needs a name");
        return 0;
    }
    Kind k;
    int dt;
    bool any;
    if (type_by_name(name) || base_word(name, &k, &dt, &any)) {
        report("OMcreate_type", std::string("the type name \"") + name + "\" is taken");
        return 0;
    }
    // A user type can serve as base only if it already exists, so base chains cannot form a loop.
    if (base <= 0 || (base >= OM_type_first_user && !rec(base)) || base == OM_type_val_list) {
        report("OMcreate_type", std::string("bad base type for \"") + name + "\"");
        return 0;
    }
    if (private_size < 0 || private_size > (1 << 20)) {
        report("OMcreate_type", std::string("bad private size for \"") + name + "\"");
        return 0;
    }
    TypeRec r;
    r.name = name;
    r.base = base;
    r.private_size = private_size;
    types().recs.push_back(std::move(r));
    return OM_type_first_user + static_cast<int>(types().recs.size()) - 1;
}

// A null fn empties the slot, and objects of the type inherit the base's method again.
int OMset_method(int slot, OMtype_id type, OMgeneric_func fn) {
    TypeRec* r = rec(type);
    if (!r || slot < 0 || slot >= OM_SLOT_COUNT)
        return OM_ERR_ARG;
    r->slots[slot] = fn;
    handlers_changed();
    return 1;
}

// The search starts at the base of type, so pass the type the calling method was installed on, not
// the object's. If B inherits a method from A, asking with B returns that same method, and calling
// it would recurse.
OMgeneric_func OMget_super_method(int slot, OMtype_id type) {
    TypeRec* r = rec(type);
    if (!r || slot < 0 || slot >= OM_SLOT_COUNT)
        return nullptr;
    if (OMgeneric_func f = type_slot(r->base, slot))
        return f;
    // Types built on the group have built-in behaviour for these two slots, offered when no user
    // type above defines them.
    if (type_base(type) == OM_type_group) {
        if (slot == OM_SLOT_SET_ATT)
            return OMgeneric(&OMgroup_set_obj_att);
        if (slot == OM_SLOT_COPY)
            return OMgeneric(&OMgroup_copy_obj);
    }
    return nullptr;
}

int OMset_type_copy_props(OMtype_id type, int on) {
    TypeRec* r = rec(type);
    if (!r)
        return OM_ERR_ARG;
    r->copy_props = on != 0;
    return 1;
}

int OMset_type_copy_atts(OMtype_id type, int on) {
    TypeRec* r = rec(type);
    if (!r)
        return OM_ERR_ARG;
    r->copy_atts = on != 0;
    return 1;
}

int OMset_type_iprop(OMtype_id type, OMobj_name prop, int value) {
    TypeRec* r = rec(type);
    if (!r || prop == OMnull_name)
        return OM_ERR_ARG;
    r->iprops[prop] = value;
    return 1;
}

// A type's own entry hides its base's. On 0 the output is left untouched; value may be null to
// test only for presence.
int OMget_type_iprop(OMtype_id type, OMobj_name prop, int* value) {
    for (int depth = 0; depth < 64; ++depth) {
        TypeRec* r = rec(type);
        if (!r)
            return 0;
        auto it = r->iprops.find(prop);
        if (it != r->iprops.end()) {
            if (value)
                *value = it->second;
            return 1;
        }
        type = r->base;
    }
    return 0;
}

void* OMret_obj_private(OMobj_id id) {
    Node* n = node_of(id);
    return n ? n->priv : nullptr;
}

OMtype_id OMget_obj_user_type(OMobj_id id) {
    Node* n = node_of(id);
    return n ? n->utype : 0;
}

// The built-in behaviour: it does not consult the object's type, so a type's own method can call
// it without coming back to itself.
int OMgroup_set_obj_att(OMobj_id id, int att, int value, int) {
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (att < 0 || att >= 32)
        return OM_ERR_ARG;
    unsigned bit = 1u << att;
    unsigned before = n->atts;
    if (value)
        n->atts |= bit;
    else
        n->atts &= ~bit;
    // The index is told only when the mask really changed; setting a bit that is already set costs
    // nothing more. OM_att_inst is exempt.
    if (n->atts != before && att != OM_att_inst)
        index_atts_changed(n);
    return 1;
}

// Copies nothing itself; it only confirms that both objects exist.
int OMgroup_copy_obj(OMobj_id from, OMobj_id to, int) {
    return (node_of(from) && node_of(to)) ? 1 : OM_ERR_MISSING;
}

int OMreal_get_int_val(OMobj_id id, int* value) {
    double d = 0;
    int r = OMget_real_val(id, &d);
    // Clamps before the cast, which would be undefined for values out of range: 3e9 gives
    // 2147483647, 2.9 gives 2 and NaN gives 0.
    if (r == 1 && value)
        *value = static_cast<int>(std::max(-2147483648.0, std::min(2147483647.0, d == d ? d : 0)));
    return r;
}

int OMreal_get_long_val(OMobj_id id, int64_t* value) {
    double d = 0;
    int r = OMget_real_val(id, &d);
    if (r == 1 && value) {
        if (d != d)
            *value = 0;
        else if (d >= 9.2233720368547758e18)
            *value = INT64_MAX;
        else if (d <= -9.2233720368547758e18)
            *value = INT64_MIN;
        else
            *value = static_cast<int64_t>(d);
    }
    return r;
}

int OMlong_get_int_val(OMobj_id id, int* value) {
    int64_t v = 0;
    int r = OMget_long_val(id, &v);
    if (r == 1 && value)
        *value = static_cast<int>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
    return r;
}

int OMfunc_valid_obj(OMobj_id id, OMobj_id, int) {
    OMgeneric_func f = nullptr;
    return OMget_func_val(id, &f) == 1 && f ? 1 : 0;
}

// Objects match when their data types are equal or either one accepts any type; a missing object
// matches nothing.
int OMptr_match_obj(OMobj_id a, OMobj_id b, int) {
    Node* na = node_of(a);
    Node* nb = node_of(b);
    if (!na || !nb)
        return 0;
    return (na->dtype == nb->dtype || na->any_type || nb->any_type) ? 1 : 0;
}

int OMadd_global_msg_hndlr(OMobj_id handler, int mode, int) {
    Node* n = node_of(handler);
    if (!n)
        return OM_ERR_MISSING;
    if (!n->utype) {
        report("OMadd_global_msg_hndlr",
               "the handler " + path_from_root(n) + " is not of a type with methods");
        return OM_ERR_TYPE;
    }
    // Adding a handler again widens its mode and keeps its place in the order: mode 1 and then 2
    // gives 3, with one call per operation.
    for (Handler& h : hs().list)
        if (h.obj == handler) {
            h.mode |= mode;
            handlers_changed();
            return 1;
        }
    hs().list.push_back(Handler{handler, mode});
    handlers_changed();
    return 1;
}

// Takes away the given groups and drops the handler when none remain or mode is 0: mode 3 less 1
// leaves 2. Only ids are compared, so a handler whose object is gone can still be removed. A fire
// in progress keeps its targets and may still call it.
int OMdel_global_msg_hndlr(OMobj_id handler, int mode, int) {
    auto& l = hs().list;
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i].obj == handler) {
            l[i].mode &= ~mode;
            if (l[i].mode == 0 || mode == 0)
                l.erase(l.begin() + static_cast<std::ptrdiff_t>(i));
            handlers_changed();
            return 1;
        }
    return 0;
}
