// The store of objects: slots with generations, so that the id of a destroyed object never
// names a later one. Element words are even; odd ones are indirect ids.
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "platform/om/om_core.h"

int OMlocal_proc_id = 0;

namespace {

constexpr uint32_t kRootSlot = 1;
constexpr uint32_t kTemplSlot = 2;
constexpr uint32_t kInstSlot = 3;
constexpr uint32_t kRootGen = 1;

constexpr int64_t elem_of(uint32_t slot, uint32_t gen) {
    return static_cast<int64_t>(((static_cast<uint64_t>(gen) << 32) | slot) << 1);
}

// A slot's object and generation side by side: every look-up of an id reads both, and over a
// store of millions of objects each separate table costs a trip to memory of its own.
struct Slot {
    om_core::Node* node = nullptr;
    uint32_t gen = 0;
};

struct Store {
    std::vector<Slot> slots{Slot{}};  // slot 0 unused
    std::vector<uint32_t> free_slots;
    int64_t live = 0;
    uint64_t version = 1;
    int seq = 0;
    uint64_t births = 0;
};

// Never destroyed: objects may still be alive while static destructors run.
Store& store() {
    static Store* s = new Store;
    return *s;
}

om_core::Node* make_root(uint32_t slot, om_core::Node* parent, const char* name) {
    Store& s = store();
    auto* n = new om_core::Node;
    n->name = OMstr_to_name(name);
    n->kind = om_core::Kind::Group;
    n->type_word = "group";
    n->slot = slot;
    n->gen = kRootGen;
    n->atts = OM_atts_locked;
    if (s.slots.size() <= slot) s.slots.resize(slot + 1);
    s.slots[slot] = Slot{n, kRootGen};
    ++s.live;
    if (parent)
        om_core::attach_child(parent, n);
    return n;
}

bool g_initialised = false;
bool g_resetting = false;

}  // namespace

const OMobj_id OMroot_obj = {elem_of(kRootSlot, kRootGen), 0, 0};
const OMobj_id OMtempl_obj = {elem_of(kTemplSlot, kRootGen), 0, 0};
const OMobj_id OMinst_obj = {elem_of(kInstSlot, kRootGen), 0, 0};

namespace om_core {

Word& Word::operator=(const std::string& w) {
    if (w.empty()) {
        text_ = nullptr;
        return *this;
    }
    // Never destroyed: objects may still be alive while static destructors run.
    static auto* words = new std::unordered_set<std::string>;
    text_ = &*words->insert(w).first;
    return *this;
}

const std::string& Word::empty_word() {
    static const std::string* e = new std::string;
    return *e;
}

void ensure_init() {
    if (g_initialised)
        return;
    g_initialised = true;
    Node* r = make_root(kRootSlot, nullptr, "Root");
    Node* t = make_root(kTemplSlot, r, "Templates");
    t->is_template = true;
    Node* a = make_root(kInstSlot, r, "Applications");
    r->instanced = true;
    a->instanced = true;
}

Node* root() {
    ensure_init();
    return store().slots[kRootSlot].node;
}
Node* templ_root() {
    ensure_init();
    return store().slots[kTemplSlot].node;
}
Node* inst_root() {
    ensure_init();
    return store().slots[kInstSlot].node;
}

Node* node_of(OMobj_id id) {
    ensure_init();
    if (id.elem < 0 || (id.elem & 1) || id.proc != OMlocal_proc_id)
        return nullptr;
    uint64_t word = static_cast<uint64_t>(id.elem) >> 1;
    uint32_t slot = static_cast<uint32_t>(word & 0xffffffffu);
    uint32_t gen = static_cast<uint32_t>(word >> 32);
    Store& s = store();
    if (slot == 0 || slot >= s.slots.size()) return nullptr;
    const Slot& entry = s.slots[slot];
    if (entry.gen != gen) return nullptr;
    Node* n = entry.node;
    return (n && !n->dying) ? n : nullptr;
}

OMobj_id id_of(const Node* n) {
    if (!n)
        return OMnull_obj;
    return OMobj_id{elem_of(n->slot, n->gen), OMlocal_proc_id, 0};
}

// A node in a slot of its own, counted live, not yet in any tree.
Node* slotted_node(Store& s, OMobj_name name, Kind kind) {
    uint32_t slot;
    if (!s.free_slots.empty()) {
        slot = s.free_slots.back();
        s.free_slots.pop_back();
    } else {
        slot = static_cast<uint32_t>(s.slots.size());
        s.slots.push_back(Slot{nullptr, kRootGen});
    }
    auto* n = new Node;
    n->born = ++s.births;
    n->name = name;
    n->kind = kind;
    n->slot = slot;
    n->gen = s.slots[slot].gen;
    s.slots[slot].node = n;
    ++s.live;
    return n;
}

Node* new_node(Node* parent, OMobj_name name, Kind kind) {
    ensure_init();
    Node* n = slotted_node(store(), name, kind);
    if (parent) {
        n->is_template = parent->is_template;
        attach_child(parent, n);
    }
    bump_struct_version();
    index_created(n);
    note_created(n);
    return n;
}

Node* new_node_unseen(Node* parent, OMobj_name name, Kind kind) {
    Node* n = slotted_node(store(), name, kind);
    n->is_template = parent->is_template;
    n->parent = parent;
    parent->kids.push_back(n);
    if (parent->child_index) {
        parent->child_index->insert(name, n);
    } else if (parent->kids.size() > 8) {
        parent->child_index = std::make_unique<ChildIndex>();
        for (Node* c : parent->kids) parent->child_index->insert(c->name, c);
    }
    return n;
}

namespace {

// Trees may be far deeper than the program's stack: the walks over a subtree keep their own
// stacks.

// Every node of n's subtree, n first, each before the nodes below it.
std::vector<Node*> subtree_of(Node* n) {
    std::vector<Node*> order;
    std::vector<Node*> todo{n};
    while (!todo.empty()) {
        Node* s = todo.back();
        todo.pop_back();
        order.push_back(s);
        for (size_t i = s->elems.size(); i-- > 0;)
            todo.push_back(s->elems[i]);
        for (size_t i = s->kids.size(); i-- > 0;)
            todo.push_back(s->kids[i]);
    }
    return order;
}

void free_one(Node* n) {
    release_wrapper(n);
    cstruct_unbind(n);
    index_forget(n);
    index_forget_requests_of(n);
    Store& s = store();
    s.slots[n->slot].node = nullptr;
    if (n->slot > kInstSlot) {
        ++s.slots[n->slot].gen;
        s.free_slots.push_back(n->slot);
    }
    --s.live;
    delete n;
}

// Frees the subtree as a recursion would: below each node its children in order, then its
// elements, then the node itself.
void free_node(Node* n) {
    // A walk that takes the last element first and the first child last gives that order
    // reversed.
    std::vector<Node*> reversed;
    std::vector<Node*> todo{n};
    while (!todo.empty()) {
        Node* s = todo.back();
        todo.pop_back();
        reversed.push_back(s);
        todo.insert(todo.end(), s->kids.begin(), s->kids.end());
        todo.insert(todo.end(), s->elems.begin(), s->elems.end());
    }
    for (size_t i = reversed.size(); i-- > 0;)
        free_one(reversed[i]);
}

void mark_dying(Node* n) {
    for (Node* s : subtree_of(n)) {
        s->dying = true;
        if (s->utype) typed_object_gone();
    }
}

}  // namespace

void destroy_node(Node* n) {
    if (!n || n->dying)
        return;
    if (!g_resetting) {
        OMobj_id id = id_of(n);
        if (!before_destroy(n))
            return;
        n = node_of(id);
        if (!n)
            return;
        handlers_obj(OM_SLOT_DELETE, n);
        n = node_of(id);
        if (!n)
            return;
    }
    mark_dying(n);
    if (n->parent) {
        Node* p = n->parent;
        if (p->kind == Kind::GroupArray) {
            for (size_t i = 0; i < p->elems.size(); ++i)
                if (p->elems[i] == n) {
                    p->elems.erase(p->elems.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            p->dims.assign(1, static_cast<int64_t>(p->elems.size()));
            touch_value(p);
        } else {
            detach_child(n);
        }
    }
    free_node(n);
    bump_struct_version();
}

void ChildIndex::grow() {
    std::vector<Entry> old = std::move(entries_);
    const size_t size = old.empty() ? 16 : old.size() * 2;
    entries_.assign(size, Entry{});
    shift_ = 64;
    for (size_t s = size; s > 1; s >>= 1) --shift_;
    count_ = 0;
    for (const Entry& e : old)
        if (e.name != OMnull_name) insert(e.name, e.node);
}

void ChildIndex::erase(OMobj_name name) {
    if (name == OMnull_name || entries_.empty()) return;
    size_t i = home(name);
    for (; entries_[i].name != name; i = next(i))
        if (entries_[i].name == OMnull_name) return;
    // Backward shift: each later entry of the run moves into the hole unless its home lies
    // cyclically after the hole and no later than where it is.
    for (size_t j = next(i); entries_[j].name != OMnull_name; j = next(j)) {
        const size_t k = home(entries_[j].name);
        const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (stays) continue;
        entries_[i] = entries_[j];
        i = j;
    }
    entries_[i] = Entry{};
    --count_;
}

void attach_child(Node* parent, Node* child) {
    index_child_changed(parent, child->name);
    child->parent = parent;
    parent->children().push_back(child);
    if (parent->child_index) {
        parent->child_index->insert(child->name, child);
    } else if (parent->children().size() > 8) {
        parent->child_index = std::make_unique<ChildIndex>();
        for (Node* c : parent->children()) parent->child_index->insert(c->name, c);
    }
    touch_struct(parent);
}

void detach_child(Node* child) {
    Node* p = child->parent;
    if (!p)
        return;
    index_child_changed(p, child->name);
    auto& v = p->children();
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == child) {
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    if (p->child_index && p->child_index->find(child->name) == child) {
        p->child_index->erase(child->name);
        // Another child of the same name (not allowed, but kept consistent) takes its place.
        for (Node* c : v)
            if (c->name == child->name) {
                p->child_index->insert(c->name, c);
                break;
            }
    }
    child->parent = nullptr;
    touch_struct(p);
}

Node* find_child(const Node* parent, OMobj_name name) {
    if (!parent || name == OMnull_name)
        return nullptr;
    if (parent->child_index) return parent->child_index->find(name);
    for (Node* c : parent->children())
        if (c->name == name)
            return c;
    return nullptr;
}

namespace {

OMdefinition_loader g_definition_loader = nullptr;

// The dotted path of a library of the template tree below the template library; false for
// anything else (a type, an instance, a library inside a type).
bool library_path(const Node* n, std::string* path) {
    const Node* top = templ_root();
    std::vector<const Node*> chain;
    for (; n && n != top; n = n->parent) {
        if (!n->is_template || n->type_word != "library")
            return false;
        chain.push_back(n);
    }
    if (!n)
        return false;
    path->clear();
    for (size_t i = chain.size(); i-- > 0;) {
        if (!path->empty())
            *path += '.';
        *path += OMname_to_str(chain[i]->name);
    }
    return true;
}

}  // namespace

Node* find_child_or_load(Node* parent, OMobj_name name) {
    Node* c = find_child(parent, name);
    if (c || !g_definition_loader || !parent || !parent->is_template || name == OMnull_name)
        return c;
    std::string path;
    if (!library_path(parent, &path))
        return nullptr;
    const OMobj_id id = id_of(parent);
    if (g_definition_loader(path.c_str(), OMname_to_str(name)) != 1)
        return nullptr;
    // A library made by what was loaded is the same node; one that went is not looked in.
    return node_of(id) == parent ? find_child(parent, name) : nullptr;
}

void load_whole_library(Node* n) {
    std::string path;
    if (g_definition_loader && n && n->is_template && library_path(n, &path))
        g_definition_loader(path.c_str(), nullptr);
}

int64_t live_nodes() {
    ensure_init();
    return store().live;
}

uint64_t struct_version() {
    return store().version;
}
void bump_struct_version() {
    ++store().version;
}

uint64_t last_birth() {
    return store().births;
}

int next_seq() {
    return ++store().seq;
}
int current_seq() {
    return store().seq;
}

void touch_value(Node* n) {
    n->seq_value = next_seq();
    index_node_touched(n);
    note_change(n, n->seq_value);
}
void touch_struct(Node* n) {
    n->seq_struct = next_seq();
    bump_struct_version();
    index_node_touched(n);
    note_change(n, n->seq_struct);
}

void report(const char* routine, const std::string& text) {
    ERRerror(routine, 0, ERR_ERROR, text.c_str());
}

}  // namespace om_core

void OMset_definition_loader(OMdefinition_loader loader) {
    om_core::g_definition_loader = loader;
}

void OMtest_reset() {
    using namespace om_core;
    ensure_init();
    // What a loader would load belonged to the definitions that go now.
    g_definition_loader = nullptr;
    notify_test_reset();
    g_resetting = true;
    for (Node* r : {inst_root(), templ_root()}) {
        while (!r->children().empty())
            destroy_node(r->children().back());
    }
    Node* rt = root();
    for (size_t i = rt->children().size(); i-- > 0;) {
        Node* c = rt->children()[i];
        if (c != inst_root() && c != templ_root())
            destroy_node(c);
    }
    // Objects made without a parent and never placed.
    Store& s = store();
    for (size_t slot = kInstSlot + 1; slot < s.slots.size(); ++slot) {
        Node* n = s.slots[slot].node;
        if (n && !n->parent)
            destroy_node(n);
    }
    g_resetting = false;
    lazy_test_reset();
    notify_test_reset();
    types_test_reset();
    cstruct_test_reset();
    eval_test_reset();
}

int64_t OMtest_live_objects() {
    return om_core::live_nodes();
}
