// Structure-bound objects: a plain record kept in step with the sub-objects of an object.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "platform/om/om_core.h"

using namespace om_core;

namespace {

// Ties a plain C record to a group object, so that a method can work on ordinary struct fields
// while the values live in sub-objects. Binding finds the record's description through a property
// of the object, allocates the record and fills it; running a method refreshes the record, calls
// the function and writes changed members back; unbinding frees it. A table shared by these
// functions leads from a record's address to its object and description, which is how calls that
// receive only the record find their way back.
struct Binding {
    OMobj_id obj;
    const OMcstruct_desc* desc;
};

// Allocated once and never deleted, so the table can still be used while other static objects are
// being destroyed at exit.
std::unordered_map<const void*, Binding>& bindings() {
    static auto* m = new std::unordered_map<const void*, Binding>;
    return *m;
}

// Size in bytes of one element of a member type; 0 marks a type the record cannot hold, which
// check_desc turns into a refusal.
int type_size(int type) {
    switch (type) {
    case 3: return 4;
    case 4: return 4;
    case 5: return 8;
    case 6: return 8;
    case 7: return static_cast<int>(sizeof(void*));
    case 8: return static_cast<int>(sizeof(char*));
    default: return 0;
    }
}

// A count of 0 means a single value, not an array: type 5 takes 8 bytes with count 0 and 24 with
// count 3.
int member_bytes(const OMcstruct_member& m) {
    return type_size(m.type) * (m.count > 0 ? m.count : 1);
}

// A descriptor that the record cannot hold is refused rather than trusted.
bool check_desc(const OMcstruct_desc* d, const std::string& who) {
    // The limit of 64 members comes from the change sets, which give member i bit i of a uint64_t.
    if (!d || d->size <= 0 || d->size > (1 << 20) || d->nmembers < 0 || d->nmembers > 64 ||
        (d->nmembers > 0 && !d->members)) {
        report("OMcstruct", "bad record description for " + who);
        return false;
    }
    for (int i = 0; i < d->nmembers; ++i) {
        const OMcstruct_member& m = d->members[i];
        int bytes = member_bytes(m);
        // Subtracting on the right keeps offset plus size from overflowing. In a record of 16
        // bytes an 8-byte member fits at 8 but not at 12, and one larger than the record makes the
        // right side negative, so no offset passes.
        if (!m.name || bytes == 0 || m.count < 0 || m.offset < 0 ||
            m.offset > d->size - bytes) {
            report("OMcstruct", "bad member " + std::to_string(i) + " in the record description for " +
                                    who);
            return false;
        }
    }
    return true;
}

// Looks the sub-object up by name on each use, so one that was removed or made again since binding
// is noticed; readers and writers skip a member that has none.
Node* member_node(Node* n, const OMcstruct_member& m) {
    return find_child(n, OMstr_to_name(m.name));
}

// Object → record for one member.
void read_member(Node* n, char* rec, const OMcstruct_member& m) {
    Node* s = member_node(n, m);
    if (!s)
        return;
    OMobj_id id = id_of(s);
    char* at = rec + m.offset;
    if (m.count > 0 && m.type != 8 && m.type != 7) {
        int type = m.type == 6 ? DTYPE_LONG : m.type;
        void* p = nullptr;
        int64_t count = 0;
        if (OMget_array_sz_v(id, &type, &p, &count, OM_GET_ARRAY_RD) == 1 && p) {
            // Copies no more than both sides hold. With room for 3 elements and an array of 2, the
            // third keeps its former value.
            int64_t k = std::min<int64_t>(count, m.count);
            std::memcpy(at, p, static_cast<size_t>(k) * static_cast<size_t>(type_size(m.type)));
            ARRfree(p);
        }
        return;
    }
    // Values go through memcpy because the description's offsets are not checked for alignment.
    // Except for texts, a failed read leaves the member as it was.
    switch (m.type) {
    case 3: {
        int v = 0;
        if (OMget_int_val(id, &v) == 1)
            std::memcpy(at, &v, sizeof v);
        break;
    }
    case 4: {
        double d = 0;
        if (OMget_real_val(id, &d) == 1) {
            float f = static_cast<float>(d);
            std::memcpy(at, &f, sizeof f);
        }
        break;
    }
    case 5: {
        double d = 0;
        if (OMget_real_val(id, &d) == 1)
            std::memcpy(at, &d, sizeof d);
        break;
    }
    case 6: {
        int64_t v = 0;
        if (OMget_long_val(id, &v) == 1)
            std::memcpy(at, &v, sizeof v);
        break;
    }
    case 7: {
        void* v = nullptr;
        if (OMget_ptr_val(id, &v, 0) == 1)
            std::memcpy(at, &v, sizeof v);
        break;
    }
    case 8: {
        // The record owns its text: the previous one is freed at each read and replaced by the new
        // allocation, or by null if the read fails. Whatever a method stores here must therefore
        // be null or come from malloc, and a pointer taken from the record does not outlive the
        // next refresh.
        char* old = nullptr;
        std::memcpy(&old, at, sizeof old);
        char* text = nullptr;
        if (OMget_str_val(id, &text, 0) != 1)
            text = nullptr;
        std::free(old);
        std::memcpy(at, &text, sizeof text);
        break;
    }
    default: break;
    }
}

// Record → object for one member.
void write_member(Node* n, const char* rec, const OMcstruct_member& m) {
    Node* s = member_node(n, m);
    if (!s)
        return;
    OMobj_id id = id_of(s);
    const char* at = rec + m.offset;
    if (m.count > 0 && m.type != 8 && m.type != 7) {
        int type = m.type == 6 ? DTYPE_LONG : m.type;
        // Passes the full declared count and asks for a copy, since the array stays part of the
        // record.
        OMset_array(id, type, const_cast<char*>(at), m.count, OM_SET_ARRAY_COPY);
        return;
    }
    switch (m.type) {
    case 3: {
        int v;
        std::memcpy(&v, at, sizeof v);
        OMset_int_val(id, v);
        break;
    }
    case 4: {
        float f;
        std::memcpy(&f, at, sizeof f);
        OMset_real_val(id, f);
        break;
    }
    case 5: {
        double d;
        std::memcpy(&d, at, sizeof d);
        OMset_real_val(id, d);
        break;
    }
    case 6: {
        int64_t v;
        std::memcpy(&v, at, sizeof v);
        OMset_long_val(id, v);
        break;
    }
    case 7: {
        void* v;
        std::memcpy(&v, at, sizeof v);
        OMset_ptr_val(id, v, 0);
        break;
    }
    case 8: {
        char* text;
        std::memcpy(&text, at, sizeof text);
        OMset_str_val(id, text);
        break;
    }
    default: break;
    }
}

// Strictly later than seq: a value set at 7 counts as changed since 6, but not since 7. A missing
// sub-object counts as unchanged.
bool member_changed_after(Node* n, const OMcstruct_member& m, int seq) {
    Node* s = member_node(n, m);
    return s && value_seq(s) > seq;
}

// Null both for an address that was never bound and for a record whose object no longer exists;
// node, if given, is set only on success.
Binding* binding_of(const void* rec, Node** node) {
    auto it = bindings().find(rec);
    if (it == bindings().end())
        return nullptr;
    Node* n = node_of(it->second.obj);
    if (!n)
        return nullptr;
    if (node)
        *node = n;
    return &it->second;
}

}  // namespace

namespace om_core {

// Does nothing if the object already has a record, is not a group or has no cstruct property.
// After a failure cstruct stays null, so a later call tries again.
void cstruct_bind(Node* n) {
    if (n->cstruct || n->kind != Kind::Group)
        return;
    char name[256];
    if (OMget_obj_sprop(id_of(n), OMstr_to_name("cstruct"), name, sizeof name) != 1 || !*name)
        return;
    // A property value of "pt" asks for the function "pt_Desc__stub".
    std::string fname = std::string(name) + "_Desc__stub";
    auto fn = reinterpret_cast<const OMcstruct_desc* (*)()>(OMname_to_func(fname.c_str()));
    if (!fn) {
        report("OMcstruct", "no record description \"" + fname + "\" for " + path_from_root(n));
        return;
    }
    // The description is kept by address, so it must stay valid for as long as the record is
    // bound.
    const OMcstruct_desc* d = fn();
    if (!check_desc(d, path_from_root(n)))
        return;
    // Zeroed memory gives members without a sub-object a value of zero, and gives text members the
    // null that read_member can pass to free on the first fill.
    char* rec = static_cast<char*>(std::calloc(1, static_cast<size_t>(d->size)));
    if (!rec) {
        report("OMcstruct", "no memory for the record of " + path_from_root(n));
        return;
    }
    for (int i = 0; i < d->nmembers; ++i)
        read_member(n, rec, d->members[i]);
    n->cstruct = rec;
    bindings()[rec] = Binding{id_of(n), d};
}

// Frees the texts before the record, because their pointers lie inside it, and takes the
// description from the table entry before erasing that.
void cstruct_unbind(Node* n) {
    if (!n->cstruct)
        return;
    auto it = bindings().find(n->cstruct);
    if (it != bindings().end()) {
        const OMcstruct_desc* d = it->second.desc;
        char* rec = static_cast<char*>(n->cstruct);
        for (int i = 0; i < d->nmembers; ++i)
            if (d->members[i].type == 8 && d->members[i].count == 0) {
                char* text;
                std::memcpy(&text, rec + d->members[i].offset, sizeof text);
                std::free(text);
            }
        bindings().erase(it);
    }
    std::free(n->cstruct);
    n->cstruct = nullptr;
}

// Runs one method on the record of mod. The function receives the changed members as bits and may
// alter that set; the bits standing on return choose what may be written back.
void cstruct_run_method(Node* mod, Node* method, OMgeneric_func fn, int mask) {
    void* rec = mod->cstruct;
    OMobj_id mid = id_of(mod);
    // On this event the function gets the record alone, with no refresh before it and no writing
    // back after it.
    if (mask & OM_EVENT_DEINST) {
        reinterpret_cast<int (*)(void*)>(fn)(rec);
        return;
    }
    Binding* b = binding_of(rec, nullptr);
    if (!b)
        return;
    const OMcstruct_desc* d = b->desc;
    uint64_t set = 0;
    // -1 marks all members as changed on the first run; later runs compare with the sequence
    // number of the method's last run.
    int since = (mask & OM_EVENT_INST) ? -1 : method->seq_run;
    for (int i = 0; i < d->nmembers; ++i) {
        // Every member is read again, changed or not. If only members 0 and 2 changed, set becomes
        // 5.
        read_member(mod, static_cast<char*>(rec), d->members[i]);
        if (since < 0 || member_changed_after(mod, d->members[i], since))
            set |= uint64_t(1) << i;
    }
    // Taken after the refresh, so the comparison below finds only what the method itself altered.
    std::vector<char> before(static_cast<char*>(rec), static_cast<char*>(rec) + d->size);
    reinterpret_cast<int (*)(void*, uint64_t*)>(fn)(rec, &set);
    // The method may have destroyed the object or had its record replaced, so the node is looked
    // up again by id before anything is written.
    Node* n = node_of(mid);
    if (!n || n->cstruct != rec)
        return;
    for (int i = 0; i < d->nmembers; ++i) {
        const OMcstruct_member& m = d->members[i];
        if (!(set & (uint64_t(1) << i)))
            continue;
        // A member is written only if its bit is set and its bytes differ. For a text the bytes
        // are the pointer, so a new text has to be stored as a new pointer to be seen.
        if (std::memcmp(before.data() + m.offset, static_cast<char*>(rec) + m.offset,
                        static_cast<size_t>(member_bytes(m))) != 0)
            write_member(n, static_cast<char*>(rec), m);
    }
}

void cstruct_test_reset() {
    bindings().clear();
}

}  // namespace om_core

OMobj_id OMcstruct_lookup_ptr(const void* record) {
    Node* n = nullptr;
    return binding_of(record, &n) ? id_of(n) : OMnull_obj;
}

int OMcstruct_resolve_ptr(void* record) {
    return OMcstruct_resolve_ptr_seqnum(record, -1);
}

// Refreshes the members changed after seq, or all of them if seq is negative. Returns 0 only if
// the record has no live object, and 1 even when nothing needed reading.
int OMcstruct_resolve_ptr_seqnum(void* record, int seq) {
    Node* n = nullptr;
    Binding* b = binding_of(record, &n);
    if (!b)
        return 0;
    for (int i = 0; i < b->desc->nmembers; ++i)
        if (seq < 0 || member_changed_after(n, b->desc->members[i], seq))
            read_member(n, static_cast<char*>(record), b->desc->members[i]);
    return 1;
}

// Writes the members chosen by the caller without comparing them with earlier values: a change_set
// of 5 writes members 0 and 2.
int OMcstruct_update_om(void* record, uint64_t change_set) {
    Node* n = nullptr;
    Binding* b = binding_of(record, &n);
    if (!b)
        return OM_ERR_MISSING;
    OM_OP;
    OMobj_id id = id_of(n);
    const OMcstruct_desc* d = b->desc;
    for (int i = 0; i < d->nmembers; ++i) {
        if (!(change_set & (uint64_t(1) << i)))
            continue;
        // Looked up again before each write, as the one before may have left the id without a
        // node. The description was fetched ahead of the loop and needs no table entry here.
        n = node_of(id);
        if (!n)
            return OM_ERR_MISSING;
        write_member(n, static_cast<const char*>(record), d->members[i]);
    }
    return 1;
}

void* OMcstruct_ret_ptr(OMobj_id id) {
    Node* n = node_of(id);
    return n ? n->cstruct : nullptr;
}

// Answers once per setting of the handler bit: the call clears it, so a second call returns null
// until the bit is set again.
void* OMhandler_owner_record() {
    constexpr unsigned kHandlerBit = 1u << 31;
    if (!(OMstate & kHandlerBit))
        return nullptr;
    OMobj_id elem = OM_hndlr_obj;
    // An odd element number is an indirect id, which has to be mapped before its node can be
    // found.
    if (elem.elem & 1)
        elem = OMmap_indirect_id(elem);
    OMstate &= ~kHandlerBit;
    // Asked once for every change a handler sees: straight from the element's node.
    const Node* n = node_of(elem);
    // The record belongs to the element's parent; a parent already being destroyed gives null, as
    // its record may be about to go.
    const Node* parent = n ? n->parent : nullptr;
    return parent && !parent->dying ? parent->cstruct : nullptr;
}
