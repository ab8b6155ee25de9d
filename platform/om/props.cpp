// Properties of objects (<name=value> in V) and the property kinds with set hooks.
#include <cstring>
#include <map>

#include "platform/om/om_core.h"

using namespace om_core;

namespace {

// Keeps named values on each object's node and, apart from them, a process-wide table of flags and
// hooks by property name. A stored value is tagged by kind: 0 an int, 1 an int array, 2 a real, 3
// text. The setters build such a value and hand it to set_prop, which stores it before handlers
// and hook run, so both find the new value in place. The getters convert between kinds where they
// can and return 0 when the property is absent. A name needs no entry in the table to be stored;
// it then simply has no hook.
struct PropKind {
    int flags = 0;
    OMprop_hook hook = nullptr;
};

std::map<OMobj_name, PropKind>& prop_kinds() {
    // Built on first use, so a property kind can be registered during static initialisation of
    // another source file.
    static std::map<OMobj_name, PropKind> kinds;
    return kinds;
}

OMprop_value* find_prop(Node* n, OMobj_name prop) {
    for (OMprop_value& p : n->props)
        if (p.name == prop)
            return &p;
    return nullptr;
}

// Keeps one entry per name by reusing an existing one. The reference points into the props vector,
// so adding or erasing a property can invalidate it.
OMprop_value& slot(Node* n, OMobj_name prop) {
    if (OMprop_value* p = find_prop(n, prop))
        return *p;
    n->props.emplace_back();
    n->props.back().name = prop;
    return n->props.back();
}

int run_hook(Node* n, OMobj_name prop, int ivalue, const char* text) {
    auto it = prop_kinds().find(prop);
    if (it == prop_kinds().end() || !it->second.hook)
        return 1;
    return it->second.hook(id_of(n), prop, ivalue, text);
}

// Stores a property value in place of the old one, marks the change and runs the property's
// hook with the value as an int and as text.
int set_prop(OMobj_id id, OMobj_name prop, OMprop_value value, int ivalue) {
    Node* n = node_of(id);
    if (!n || prop == OMnull_name)
        return OM_ERR_MISSING;
    // The move below replaces the whole entry, name included, so the name must be set first.
    value.name = prop;
    OMprop_value& p = slot(n, prop);
    p = std::move(value);
    // Marks the node alone; unlike touch_struct it leaves the structure version as it is, since a
    // property changes no path.
    n->seq_struct = next_seq();
    bool text = p.kind == 3;
    // Copied before the handlers run, because a handler that changes the object's properties could
    // invalidate p.
    std::string t = text ? p.text : std::string();
    handlers_prop(n, prop);
    run_hook(n, prop, ivalue, text ? t.c_str() : nullptr);
    // "instanced" 0 de-instances the object (its removal methods run, it stays); 1 instances it.
    if (prop == OM_prop_instanced && !text)
        if ((n = node_of(id)))
            set_instanced(n, ivalue != 0);
    return 1;
}

}  // namespace

int OMset_obj_sprop(OMobj_id id, OMobj_name prop, const char* text) {
    OM_OP;
    OMprop_value v;
    v.kind = 3;
    v.text = text ? text : "";
    return set_prop(id, prop, std::move(v), 0);
}

int OMget_obj_sprop(OMobj_id id, OMobj_name prop, char* buf, int size) {
    Node* n = node_of(id);
    if (!n || !buf || size <= 0)
        return OM_ERR_MISSING;
    OMprop_value* p = find_prop(n, prop);
    if (!p)
        return 0;
    // An int or real is turned into text here; an int entry without numbers reads as "0".
    std::string text = p->text;
    if (p->kind == 0)
        text = p->ints.empty() ? "0" : std::to_string(p->ints[0]);
    else if (p->kind == 2)
        text = std::to_string(p->real);
    return give_text(text, &buf, size);
}

int OMset_obj_iprop(OMobj_id id, OMobj_name prop, int value) {
    OM_OP;
    OMprop_value v;
    v.kind = 0;
    v.ints.assign(1, value);
    return set_prop(id, prop, std::move(v), value);
}

int OMget_obj_iprop(OMobj_id id, OMobj_name prop, int* value) {
    Node* n = node_of(id);
    if (!n || !value)
        return OM_ERR_MISSING;
    OMprop_value* p = find_prop(n, prop);
    if (!p)
        return 0;
    switch (p->kind) {
    case 0:
    case 1:
        if (p->ints.empty())
            return 0;
        *value = p->ints[0];
        return 1;
    case 2:
        *value = static_cast<int>(p->real);
        return 1;
    default: {
        char* end = nullptr;
        // The whole text must be a decimal number: "12" gives 12, while "12a" and an empty text
        // give OM_ERR_TYPE.
        long v = std::strtol(p->text.c_str(), &end, 10);
        if (!end || *end || p->text.empty())
            return OM_ERR_TYPE;
        *value = static_cast<int>(v);
        return 1;
    }
    }
}

int OMget_obj_iprop_mode(OMobj_id id, OMobj_name prop, int* value, int mode) {
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    int r = OMget_obj_iprop(id, prop, value);
    // Without bit 0x20 the object's own result stands. With it, a missing or unreadable value
    // sends the search upwards, and the nearest ancestor that yields an int wins.
    if (r == 1 || !(mode & 0x20))
        return r;
    for (Node* p = n->parent; p; p = p->parent)
        if (OMget_obj_iprop(id_of(p), prop, value) == 1)
            return 1;
    return 0;
}

int OMset_obj_iarray_prop(OMobj_id id, OMobj_name prop, int count, const int* values) {
    OM_OP;
    if (count < 0 || (count > 0 && !values))
        return OM_ERR_ARG;
    OMprop_value v;
    v.kind = 1;
    v.ints.assign(values, values + count);
    // The hook receives just the first element: 4 for {4, 5, 6}, and 0 for an empty array.
    return set_prop(id, prop, std::move(v), count > 0 ? values[0] : 0);
}

int OMget_obj_iarray_prop(OMobj_id id, OMobj_name prop, int* count, int* values, int max) {
    Node* n = node_of(id);
    if (!n || !count)
        return OM_ERR_MISSING;
    OMprop_value* p = find_prop(n, prop);
    if (!p || (p->kind != 0 && p->kind != 1))
        return 0;
    // The count stops at max, even when values is null: five stored ints with max 2 report 2. A
    // single int counts as an array of one.
    int k = 0;
    for (int v : p->ints) {
        if (k >= max)
            break;
        if (values)
            values[k] = v;
        ++k;
    }
    *count = k;
    return 1;
}

int OMset_obj_rprop(OMobj_id id, OMobj_name prop, double value) {
    OM_OP;
    OMprop_value v;
    v.kind = 2;
    v.real = value;
    // The hook sees the real truncated toward zero, so 0.5 arrives as 0 and, set on "instanced",
    // de-instances the object.
    return set_prop(id, prop, std::move(v), static_cast<int>(value));
}

int OMdel_obj_prop(OMobj_id id, OMobj_name prop) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    for (size_t i = 0; i < n->props.size(); ++i)
        if (n->props[i].name == prop) {
            n->props.erase(n->props.begin() + static_cast<std::ptrdiff_t>(i));
            n->seq_struct = next_seq();
            return 1;
        }
    return 0;
}

int OMget_obj_props(OMobj_id id, std::vector<OMprop_value>* props) {
    Node* n = node_of(id);
    if (!n || !props)
        return OM_ERR_MISSING;
    *props = n->props;
    return 1;
}

OMobj_name OMcreate_prop(const char* name, int flags, int, OMprop_hook set_hook, int, int) {
    OM_OP;
    OMobj_name token = OMstr_to_name(name);
    if (token == OMnull_name)
        return OMnull_name;
    // Registering a name again overwrites its flags and hook; values already stored on objects
    // stay untouched.
    PropKind& k = prop_kinds()[token];
    k.flags = flags;
    k.hook = set_hook;
    return token;
}

int OMlookup_prop(const char* name) {
    OMobj_name token = OMstr_to_name(name);
    auto it = prop_kinds().find(token);
    // 0 stands both for an unregistered name and for one registered with flags 0.
    return it == prop_kinds().end() ? 0 : it->second.flags;
}
