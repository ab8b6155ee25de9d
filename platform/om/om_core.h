// Inner workings of the object manager shared by its source files. Not for use outside
// platform/om.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/om/om_expr.h"

namespace om_core {

enum class Kind : uint8_t { Group, Value, GroupArray, Ref };

// Data types of values beyond the DTYPE codes: pointer 7, string 8, unset "prim" 13 and
// function values.
inline constexpr int kTypePtr = OM_TYPE_PTR;
inline constexpr int kTypeString = OM_TYPE_STRING;
inline constexpr int kTypeUnset = OM_TYPE_UNSET;
inline constexpr int kTypeFunc = 14;

// The largest array the object manager keeps (elements); larger dimensions are refused before
// anything is allocated.
inline constexpr int64_t kMaxElements = int64_t(1) << 40;
// The most elements an array of groups holds (each element is a tree of objects).
inline constexpr int64_t kMaxGroupElements = int64_t(1) << 24;

struct Node;

// Makes the sub-objects of a template copy that still shares them with its source (see
// Node::lazy). Invisible to everything else: no change is noted, no sequence number moves.
void materialize(Node* n);

// A list that most objects leave empty: a pointer until it holds something, so that an object
// pays 8 bytes for each such list instead of a vector's 24. Reads as a vector (it converts to
// one), and keeps a vector's calls for writing.
template <typename T>
class SparseList {
  public:
    using Vec = std::vector<T>;
    using value_type = T;
    using iterator = typename Vec::iterator;
    using const_iterator = typename Vec::const_iterator;

    SparseList() = default;
    SparseList(const SparseList& o) { *this = o.get(); }
    SparseList(SparseList&&) noexcept = default;
    SparseList& operator=(const SparseList& o) {
        if (this != &o)
            *this = o.get();
        return *this;
    }
    SparseList& operator=(SparseList&&) noexcept = default;
    SparseList& operator=(const Vec& v) {
        if (v.empty())
            v_.reset();
        else if (v_)
            *v_ = v;
        else
            v_ = std::make_unique<Vec>(v);
        return *this;
    }
    SparseList& operator=(Vec&& v) {
        if (v.empty())
            v_.reset();
        else
            v_ = std::make_unique<Vec>(std::move(v));
        return *this;
    }

    const Vec& get() const { return v_ ? *v_ : empty_list(); }
    operator const Vec&() const { return get(); }
    // The vector itself, made on first use.
    Vec& mut() {
        if (!v_)
            v_ = std::make_unique<Vec>();
        return *v_;
    }

    bool empty() const { return !v_ || v_->empty(); }
    size_t size() const { return v_ ? v_->size() : 0; }
    const T& operator[](size_t i) const { return (*v_)[i]; }
    T& operator[](size_t i) { return (*v_)[i]; }
    const T& front() const { return v_->front(); }
    const T& back() const { return v_->back(); }
    T& back() { return v_->back(); }
    const T* data() const { return v_ ? v_->data() : nullptr; }

    // Iterators of an empty list are those of one shared empty vector, never written through.
    iterator begin() { return v_ ? v_->begin() : spare().begin(); }
    iterator end() { return v_ ? v_->end() : spare().end(); }
    const_iterator begin() const { return get().begin(); }
    const_iterator end() const { return get().end(); }
    auto rbegin() const { return get().rbegin(); }
    auto rend() const { return get().rend(); }

    void push_back(const T& x) { mut().push_back(x); }
    void push_back(T&& x) { mut().push_back(std::move(x)); }
    template <typename... A>
    T& emplace_back(A&&... a) {
        return mut().emplace_back(std::forward<A>(a)...);
    }
    void pop_back() { v_->pop_back(); }
    void clear() { v_.reset(); }
    void reserve(size_t n) {
        if (n)
            mut().reserve(n);
    }
    void resize(size_t n) {
        if (n || v_)
            mut().resize(n);
    }
    void resize(size_t n, const T& x) {
        if (n || v_)
            mut().resize(n, x);
    }
    void assign(size_t n, const T& x) {
        if (n)
            mut().assign(n, x);
        else
            v_.reset();
    }
    template <typename It>
    void assign(It first, It last) {
        *this = Vec(first, last);
    }
    // Positions are taken as offsets before the list is made, so that a position from an empty
    // list's iterators stays good.
    iterator insert(const_iterator pos, const T& x) {
        const auto at = pos - get().begin();
        Vec& v = mut();
        return v.insert(v.begin() + at, x);
    }
    template <typename It>
    iterator insert(const_iterator pos, It first, It last) {
        const auto at = pos - get().begin();
        Vec& v = mut();
        return v.insert(v.begin() + at, first, last);
    }
    iterator erase(const_iterator pos) { return v_->erase(pos); }
    iterator erase(const_iterator first, const_iterator last) { return v_->erase(first, last); }

    friend bool operator==(const SparseList& a, const SparseList& b) { return a.get() == b.get(); }
    friend bool operator==(const SparseList& a, const Vec& b) { return a.get() == b; }
    friend bool operator==(const Vec& a, const SparseList& b) { return a == b.get(); }
    friend bool operator!=(const SparseList& a, const SparseList& b) { return !(a == b); }
    friend bool operator!=(const SparseList& a, const Vec& b) { return !(a == b); }
    friend bool operator!=(const Vec& a, const SparseList& b) { return !(a == b); }

  private:
    static const Vec& empty_list() {
        static const Vec e;
        return e;
    }
    static Vec& spare() {
        static Vec e;
        return e;
    }
    std::unique_ptr<Vec> v_;
};

// The index of a node's children by name, once it has many: (name, child) pairs in one block,
// open addressing with linear probing. A look-up reads a line or two of that block, where a
// node-based hash map reads its buckets and a chain of entries allocated one by one: over a
// store of millions of objects each of those is a trip to memory. The first child of a name
// stays indexed while it is there; the null name is never indexed (nothing looks it up).
class ChildIndex {
  public:
    Node* find(OMobj_name name) const {
        if (name == OMnull_name || entries_.empty()) return nullptr;
        for (size_t i = home(name);; i = next(i)) {
            const Entry& e = entries_[i];
            if (e.name == name) return e.node;
            if (e.name == OMnull_name) return nullptr;
        }
    }
    // Keeps the entry of a name already indexed.
    void insert(OMobj_name name, Node* node) {
        if (name == OMnull_name) return;
        if ((count_ + 1) * 4 > entries_.size() * 3) grow();
        size_t i = home(name);
        for (; entries_[i].name != OMnull_name; i = next(i))
            if (entries_[i].name == name) return;
        entries_[i] = Entry{name, node};
        ++count_;
    }
    void erase(OMobj_name name);

  private:
    struct Entry {
        OMobj_name name = OMnull_name;
        Node* node = nullptr;
    };
    size_t home(OMobj_name name) const {
        // Fibonacci hashing: names are handed out in sequence, so their low bits alone would
        // crowd neighbouring slots.
        return static_cast<size_t>(
            (static_cast<uint64_t>(static_cast<uint32_t>(name)) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    size_t next(size_t i) const { return (i + 1) & (entries_.size() - 1); }
    void grow();

    std::vector<Entry> entries_;  // a power of two in size, or empty
    size_t count_ = 0;
    int shift_ = 64;
};

// A value as computed from storage or from an expression.
struct Val {
    enum K : uint8_t { None, Num, Str, Arr, StrArr, Obj, ObjList, Func, Ptr } k = None;
    int dtype = DTYPE_INT_CODE;
    int64_t i = 0;
    double d = 0;
    std::string s;
    std::vector<int64_t> dims;  // Arr: dimensions (product = count)
    void* block = nullptr;      // Arr: an ARR block holding one reference of this Val
    std::vector<std::string> strs;
    Node* obj = nullptr;
    std::vector<Node*> objs;
    OMgeneric_func fn = nullptr;
    void* ptr = nullptr;

    static constexpr int DTYPE_INT_CODE = 3;
    Val() = default;
    Val(const Val& o);
    Val(Val&& o) noexcept;
    Val& operator=(const Val& o);
    Val& operator=(Val&& o) noexcept;
    ~Val();
    int64_t count() const;
    bool is_float() const { return dtype == 4 || dtype == 5; }
    double as_double() const { return is_float() ? d : static_cast<double>(i); }
    int64_t as_long() const;
};

// A word kept once for the whole process (type words: a few dozen distinct ones for millions
// of objects): 8 bytes per object, read as a string.
class Word {
  public:
    Word() = default;
    Word(const std::string& w) { *this = w; }
    Word& operator=(const std::string& w);
    Word& operator=(const char* w) { return *this = std::string(w ? w : ""); }
    const std::string& str() const { return text_ ? *text_ : empty_word(); }
    operator const std::string&() const { return str(); }
    bool empty() const { return str().empty(); }
    const char* c_str() const { return str().c_str(); }
    friend bool operator==(const Word& a, const Word& b) { return a.str() == b.str(); }
    friend bool operator==(const Word& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const Word& a, const char* b) { return a.str() == b; }
    friend bool operator!=(const Word& a, const std::string& b) { return a.str() != b; }
    friend bool operator!=(const Word& a, const char* b) { return a.str() != b; }

  private:
    static const std::string& empty_word();
    const std::string* text_ = nullptr;
};

// An object. Every object of a tree is one of these, so the fields are laid out without gaps
// and the lists most objects leave empty cost a pointer each.
struct Node {
    Node* parent = nullptr;
    OMobj_name name = OMnull_name;
    uint32_t slot = 0;
    uint32_t gen = 0;
    unsigned atts = 0;
    int ref_mode = 0;
    int user_refs = 0;  // OMadd_to_refcnt
    // Value: dtype is a DTYPE code or one of the kType* codes above.
    int dtype = kTypeUnset;
    int seq_value = 0;   // last change of the value, array or references
    int seq_struct = 0;  // last change of the sub-object list, attributes or properties
    int seq_run = 0;     // methods: the end of their last run
    uint32_t mark = 0;   // visit stamp of the dispatcher
    int utype = 0;       // a type made by OMcreate_type (0: none)
    Kind kind = Kind::Group;
    bool is_template = false;  // lives under the template library
    bool dying = false;        // being destroyed
    bool visiting = false;     // being evaluated (connection cycles)
    bool val_list = false;     // a list of value objects (a "dims" list)
    bool any_type = false;     // "prim": takes the type of what is assigned
    bool is_set = false;
    bool is_array = false;     // an array: values, groups or references
    bool conn_is_ref = false;  // "&x => path": bind the object, not its value
    bool instanced = false;    // instance methods have run, the wrapper is made
    bool removing = false;     // removal methods are running or have run
    uint8_t indexed = 0;       // which tables of the watch index may hold this object as a key
    uint64_t born = 0;         // when it was made, among all objects (counts up from 1)

    Word type_word;             // base word it was declared with ("group", "int", ...)
    Node* tmpl = nullptr;       // template it was made from (instances, derived templates)
    Node* ref_class = nullptr;  // declared class of a reference ("Field &in")
    SparseList<Node*> merged;   // classes merged in later

    // Sub-objects in declaration order, with an index once there are many. Read them through
    // children(), which makes those a template copy still shares.
    std::vector<Node*> kids;
    std::unique_ptr<ChildIndex> child_index;
    // A copy of a template made inside the template library shares its sub-objects with an
    // unchanging image of its source until something looks at them: most derived templates are
    // only ever copied again, and a type's tree copied into every type that uses it was most of
    // the memory of the definitions. Null once the sub-objects are made.
    Node* lazy = nullptr;
    std::vector<Node*>& children() {
        if (lazy) materialize(this);
        return kids;
    }
    const std::vector<Node*>& children() const {
        if (lazy) materialize(const_cast<Node*>(this));
        return kids;
    }

    int64_t ival = 0;
    double dval = 0;
    std::string sval;  // strings; function values keep their registered name here
    void* pval = nullptr;
    OMgeneric_func fval = nullptr;

    // Arrays (values, arrays of groups, reference lists).
    SparseList<OMexpr_ptr> dim_exprs;  // declared dimensions; a null entry is open
    SparseList<int64_t> dims;          // dimensions of the stored data
    void* block = nullptr;             // numeric data (an ARR block)
    SparseList<std::string> strs;      // string arrays
    SparseList<Node*> elems;           // arrays of groups

    // References: explicit targets (OMset_obj_ref, $link), or a connection expression.
    SparseList<OMobj_id> refs;
    OMexpr_ptr conn;
    SparseList<OMexpr_ptr> decl_args;

    SparseList<OMprop_value> props;

    // Binding state.
    void* priv = nullptr;  // the private part of a user type's objects (malloc'ed)
    void* omx = nullptr;   // the wrapper made by the type's "__inst"
    OMgeneric_func omx_free = nullptr;
    void* cstruct = nullptr;  // the record of a structure-bound object

    // Evaluated connection kept until one of its inputs changes.
    struct Cache {
        Val val;
        uint64_t version = 0;
        std::vector<std::pair<OMobj_id, int>> deps;  // inputs and their sequence numbers then
    };
    std::unique_ptr<Cache> cache;

    ~Node();
};

// ---- store ----
Node* node_of(OMobj_id id);  // null for null, dead or indirect ids
OMobj_id id_of(const Node* n);
Node* root();
Node* templ_root();
Node* inst_root();
void ensure_init();

// Creates a node under parent (appended to its children; parent may be null only for roots).
Node* new_node(Node* parent, OMobj_name name, Kind kind);
// Creates a node under parent quietly: a sub-object of a template copy made when it is first
// looked at, which for everything else was there all along.
Node* new_node_unseen(Node* parent, OMobj_name name, Kind kind);
// Drops the unchanging images that template copies shared their sub-objects with.
void lazy_test_reset();
// The birth count of the last object made.
uint64_t last_birth();
// Removes a node and everything below it.
void destroy_node(Node* n);
// Adds/removes a child in the parent's list and index.
void attach_child(Node* parent, Node* child);
void detach_child(Node* child);
Node* find_child(const Node* parent, OMobj_name name);
// find_child for look-ups: a miss in a library of the template tree first asks the definition
// loader for the name.
Node* find_child_or_load(Node* parent, OMobj_name name);
// Has the definition loader load whatever else a library of the template tree holds, before
// its sub-objects are counted or listed.
void load_whole_library(Node* n);
int64_t live_nodes();

// Bumps the structure version (creations, removals, renames): cached path resolutions depend
// on it.
uint64_t struct_version();
void bump_struct_version();

// ---- sequence numbers ----
int next_seq();
int current_seq();
// Marks a value change / a structure change of n.
void touch_value(Node* n);
void touch_struct(Node* n);

// ---- types ----
// Base word → (kind, dtype, any_type); false when the word is not a base word.
bool base_word(const std::string& word, Kind* kind, int* dtype, bool* any_type);
// Finds a template by type path from a scope: outward from the scope, then under the template
// library.
Node* find_type(Node* scope, const char* path);
// Deep copy of src (a template or another object) under parent with the given name; sub-objects
// are marked as inherited.
Node* copy_tree(Node* src, Node* parent, OMobj_name name);
// The type text of a declaration of n.
std::string type_text(const Node* n);
// Is n of class cls (its template chain or merged classes)?
bool is_of_class(const Node* n, const Node* cls);

// ---- paths ----
// Resolves a path expression from a scope to the node it names (no values are evaluated;
// indexes on arrays of groups and reference lists select elements). Null when it names nothing
// or ends inside a value array.
Node* resolve_path(Node* scope, const OMexpr& path, int depth = 0);
// Looks through references and connections to groups: the group whose sub-objects n stands for.
Node* look_through(Node* n, int depth = 0);
// Parent of n for the rules of expressions: the element's array for array elements.
Node* scope_of(Node* n);
std::string path_from_root(const Node* n);
std::string path_relative(const Node* n, const Node* rel);

// ---- values ----

// Numbers as values.
Val val_int(int64_t v, int dtype = DTYPE_INT);
Val val_real(double v, int dtype = DTYPE_DOUBLE);
// A text handed to a caller: size 0 (or less) gives a malloc'ed copy in *out; size n copies at
// most n-1 characters into the buffer *out points to.
int give_text(const std::string& text, char** out, int size);

// Status of an evaluation: 1 value, 0 no value, negative error (reported once per call chain).
int eval_node(Node* n, Val* out, int depth = 0);
int eval_expr(Node* scope, const OMexpr& e, Val* out, int depth = 0);
// The newest sequence number among the inputs of n's value (its own changes and, through its
// connection, its sources').
int value_seq(Node* n, int depth = 0);
// Effective dimensions of an array (declared expressions evaluated, open ones from the data).
// Negative status when a dimension cannot be computed or is too large.
int effective_dims(Node* n, std::vector<int64_t>* dims, int depth = 0);
// Makes the stored data of a numeric or string array match its effective dimensions.
int conform_storage(Node* n);
// Stores a computed value into n (converting to n's type). Does not touch sequence numbers.
int store_val(Node* n, const Val& v);
// Text form of a value; lists longer than max_elements show that many and the number left out.
std::string val_to_text(const Val& v, int64_t max_elements = INT64_MAX);
// The end of the reference chain of n (n itself when it is no reference).
Node* follow_refs(Node* n, int depth = 0);
// Drops n's stored value (not its connection).
void clear_value(Node* n);
void clear_connection(Node* n);
// Forgets what was told once (refused dimensions, missing objects).
void eval_test_reset();
int64_t product(const std::vector<int64_t>& dims);

// Writes through a simple path connection: the node that a write to n reaches.
Node* write_target(Node* n);

// Every node an expression's paths lead to (its inputs).
void collect_inputs(Node* scope, const OMexpr& e, std::vector<Node*>* out, int depth = 0);
// Newest change in n and everything below it, through references and connections.
int subtree_seq(Node* n);
// Resizes an array of groups to its effective size.
int conform_elems(Node* n);
// Checks the effective size of an array of groups without making its elements: a size it
// cannot hold is told (once) and gives a negative status.
int check_elems(Node* n);
// Sub-object lookup that looks through references.
Node* lookup_in(Node* parent, OMobj_name name);

// Reports through ERRerror under routine.
void report(const char* routine, const std::string& text);

// ---- notification (notify.cpp) ----

// Brackets a public call that changes objects: the notifications of its changes run when the
// outermost bracket closes.
struct OpGuard {
    OpGuard();
    ~OpGuard();
    OpGuard(const OpGuard&) = delete;
    OpGuard& operator=(const OpGuard&) = delete;
};
#define OM_OP om_core::OpGuard om_op_guard_

void flush_notifications();
// A value or structure change of n, with its sequence number.
void note_change(Node* n, int seq);
// n was created (it is instanced at the next dispatch when it is on the instance side).
void note_created(Node* n);
// Runs the removal methods, wrapper releases, delete requests and type delete slots of n's
// subtree; false when n is being removed already (or went away meanwhile).
bool before_destroy(Node* n);
// Instances or de-instances n's subtree (the "instanced" property).
void set_instanced(Node* n, bool on);
bool is_below(const Node* n, const Node* top);
// Releases the wrapper of n through its type's "__free".
void release_wrapper(Node* n);
void notify_test_reset();

// ---- types with method slots and global handlers (types.cpp) ----

// The function of a type's slot (inherited from its base types), or null.
OMgeneric_func type_slot(int utype, int slot);
// The base type id of a user type (a platform type), or 0.
int type_base(int utype);
// A user type by name: its id, or 0.
int type_by_name(const char* name);
// The V word of the platform type a user type derives from ("group", "int", ...).
const char* type_base_word(int utype);
// Makes n an object of the user type (allocating its private part).
void apply_user_type(Node* n, int utype);
const char* type_name(int utype);
int type_private_size(int utype);
bool type_copies_props(int utype);
bool type_copies_atts(int utype);
// Sets an attribute through the type's slot 58 when it has one.
int set_att_routed(Node* n, int att, int value);
// Global handlers: quick test, then the events.
bool handlers_on();
void handlers_context(int slot, OMobj_id ctx, int mode, int mask, int seq);
void handlers_obj(int slot, Node* n);                       // 0 created, 1 deleted
void handlers_rename(Node* n, OMobj_name name);             // 9
void handlers_value(Node* n);                               // 16/18/20/22/27 by the value
void handlers_obj_value(Node* n, OMobj_id value);           // 35
void handlers_prop(Node* n, OMobj_name prop);               // 55
void handlers_ref(int slot, Node* n, OMobj_id target, int64_t index, int flags);  // 61/62/102
void handlers_copy(Node* from, Node* to, int flags);        // 65
// An object of a user type goes (a handler may be among them): the handlers' calls are worked
// out anew.
void typed_object_gone();
void types_test_reset();

// ---- the watch index (watch_index.cpp) ----

struct WatchEntry {
    Node* watcher;  // a method, or an object invoked through its type's invoke slot
    int mask;       // the events it takes
};
// What a path resolution depended on, recorded while the index resolves a contributor: the
// (parent, name) look-ups it made and the objects it looked through (their references,
// connections or elements decided where it went).
struct ResolveDeps {
    std::vector<std::pair<Node*, OMobj_name>> lookups;
    std::vector<Node*> follows;
};
extern ResolveDeps* g_resolve_deps;
inline void dep_lookup(Node* parent, OMobj_name name) {
    if (g_resolve_deps)
        g_resolve_deps->lookups.emplace_back(parent, name);
}
// The inputs of the cached connection being computed (null when none is): the objects it reads
// and those whose references or connections its paths go through, with their sequence numbers.
extern std::vector<std::pair<OMobj_id, int>>* g_cache_inputs;
void note_input(Node* n);
inline void dep_follow(Node* n) {
    if (g_resolve_deps)
        g_resolve_deps->follows.push_back(n);
    if (g_cache_inputs)
        note_input(n);
}

// Whether a change of n itself sends the paths going through it elsewhere: a reference
// retargeted, a connection or a list of references changed, an index value changed. A plain
// group a path only ends in redirects nothing: changes below it are not the path's own.
inline bool redirects_paths(const Node* n) {
    return n->kind != Kind::Group || !n->refs.empty() || n->conn || n->ref_mode != 0;
}

// Brings the index up to date (the first call builds it).
void index_refresh();
// The objects whose value reads n (through a connection or a reference), or null.
const std::vector<Node*>* index_readers(Node* n);
// The watchers of n: methods and requests.
void index_watchers(Node* n, std::vector<WatchEntry>* out);
bool index_has_watchers(Node* n);
// False when nothing at all watches anything (changes then wake nobody).
bool index_any_watchers();
// Changes whenever the index does.
uint64_t index_version();
// An object whose readers, watchers or place in the tree changed: its id is null when it may
// have gone before it was logged (only its address is known then).
struct Touched {
    Node* node;
    OMobj_id id;
    uint64_t born;  // the object's birth count; 0 when only the address is known
};
// Takes the log of touched objects since the last call → false when it cannot be told what
// changed (the index was built afresh or the log overflowed): everything may have.
bool index_take_touched(std::vector<Touched>* out);
// Hooks of the changes that can change resolutions.
void index_child_changed(Node* parent, OMobj_name name);
void index_node_touched(Node* n);
void index_atts_changed(Node* n);
void index_subtree_moved(Node* n);
void index_created(Node* n);
void index_forget(Node* n);
// Notify requests (explicit watches).
int index_add_request(OMobj_id watched, OMobj_id method, int mask);
int index_del_request(OMobj_id watched, OMobj_id method, int mask);
void index_forget_requests_of(Node* n);
// The delete requests that the removal of the subtree fires: (method, mask).
void index_delete_requests(Node* removed, std::vector<std::pair<OMobj_id, int>>* out);
void index_reset();

// ---- structure-bound objects (cstruct.cpp) ----
void cstruct_bind(Node* n);
void cstruct_unbind(Node* n);
// Runs a method of a bound object: update (record, &change set) or delete (record).
void cstruct_run_method(Node* mod, Node* method, OMgeneric_func fn, int mask);
void cstruct_test_reset();

}  // namespace om_core
