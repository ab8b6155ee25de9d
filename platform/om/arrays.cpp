// Arrays: sizes and dimensions, arrays handed out (read without a copy; write and read-write
// committed when the caller releases them), arrays handed in, arrays of groups and string
// arrays.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/base/arr.h"
#include "platform/base/dtype_cvt.h"
#include "platform/base/err.h"
#include "platform/om/om_core.h"

using namespace om_core;

namespace {

// Calls that count in int cannot be told more than INT_MAX elements: such a count is refused,
// once for each array and count, rather than handed over cut short.
bool fits_int(OMobj_id id, int64_t count, const char* routine) {
    if (count <= INT32_MAX)
        return true;
    static std::unordered_map<uint64_t, int64_t> told;
    // One entry for each array, holding the last count reported. A refusal at that same count
    // stays quiet; another count is reported and takes its place.
    const uint64_t key = static_cast<uint64_t>(id.elem);
    auto [it, fresh] = told.try_emplace(key, count);
    if (fresh || it->second != count) {
        it->second = count;
        Node* n = node_of(id);
        report(routine, "array " + (n ? path_from_root(n) : std::string("?")) + " has " +
                            std::to_string(count) + " elements, more than a count of type int holds");
    }
    return false;
}

// Arrays handed out for writing, by block: released, they commit to their object.
struct Pending {
    // Kept as an id and looked up again at release, since the object may be gone by then.
    OMobj_id id;
    bool converted = false;  // a copy in another type, converted back at release
    // Type and count describe the block the caller got, which the conversion back reads by; the
    // object's own type may differ.
    int type = 0;
    int64_t count = 0;
    // Raised by track for each hand-out and lowered by commit_hook for a release it takes as a
    // writer's. At zero the entry and the hook go.
    int handed = 0;
};

// Keyed by the address of the block, as that is all a release hook is given to find the object by.
std::unordered_map<void*, Pending>& pending() {
    static std::unordered_map<void*, Pending> p;
    return p;
}

// Runs when a reference to a tracked block is released, with the number of references held before
// that release. A block handed out directly already holds the new values, so the commit only drops
// the cached value and marks the change; a converted copy is first written back into the object's
// block.
void commit_hook(void* block, void*, int64_t refs_before) {
    OM_OP;
    auto it = pending().find(block);
    if (it == pending().end())
        return;
    // A copy, because the entry may be erased below while its contents are still needed.
    Pending p = it->second;
    Node* n = node_of(p.id);
    // Reads made while the stored block is out (passing copies of the value included) release
    // references too: the writer's release is the one that leaves only the object's own.
    if (!p.converted && n && n->kind == Kind::Value && n->block == block) {
        // The object holds one reference, and its cached value a second if it shares the block.
        // With no cache, a writer and one reader make 3: the release at 3 is above own + 1 and
        // ignored, the one at 2 commits.
        int64_t own = 1 + ((n->cache && n->cache->val.block == block) ? 1 : 0);
        if (refs_before > own + 1)
            return;
    }
    if (--it->second.handed <= 0) {
        pending().erase(it);
        ARRset_release_hook(block, nullptr, nullptr);
    }
    if (!n || n->kind != Kind::Value)
        return;
    if (p.converted) {
        // The object may have been emptied or shrunk since the hand-out. If 100 elements went out
        // and 60 are left, the copy back would run past the end, so the written values are
        // dropped.
        if (!n->block || ARRget_count(n->block) < p.count)
            return;
        if (ARRget_refcnt(n->block) > 1) {
            // Others hold the stored block (a reader, an object sharing it): the converted
            // values go into a block of this object's own.
            int64_t all = ARRget_count(n->block);
            // Sized for the whole stored block and not for p.count, since the copy back may cover
            // only its first part and the rest has to keep its values.
            void* own = ARRalloc(nullptr, n->dtype, all, nullptr);
            if (!own)
                return;
            std::memcpy(own, n->block, static_cast<size_t>(all) * DTYPEtype_size_of(n->dtype));
            // Gives up this object's reference only; the other holders keep the old block with its
            // old values.
            ARRfree_f(n->block);
            n->block = own;
        }
        DTYPEcvt_copy_array(n->block, n->dtype, block, p.type, p.count);
    } else if (n->block != block) {
        // The object has taken another block since the hand-out, so what was written here is no
        // longer its value and no change is marked.
        return;
    }
    // An evaluation made during the write may have filled the cache with values that are now out
    // of date.
    n->cache.reset();
    touch_value(n);
}

void track(void* block, OMobj_id id, bool converted, int type, int64_t count) {
    // A block handed out again reuses its entry: the details are overwritten, the hand-out count
    // goes on from where it was.
    Pending& p = pending()[block];
    p.id = id;
    p.converted = converted;
    p.type = type;
    p.count = count;
    ++p.handed;
    ARRset_release_hook(block, commit_hook, nullptr);
}

// Only codes from 0 up to DTYPE_NTYPES - 1 name an element type. A code outside that range means
// "own type" in a request and "no element type" on an object.
bool numeric(int t) {
    return t >= 0 && t < DTYPE_NTYPES;
}

// The node a write of an array lands on, with any computed value made its own (read-write) or
// dropped (write).
Node* array_target(Node* n, bool keep_value) {
    Node* t = write_target(n);
    if (t && (t->conn || !t->refs.empty()) && t->kind == Kind::Value) {
        Val v;
        // Evaluated before the connection is cleared, because the value comes from it. When the
        // evaluation fails the connection goes all the same, and nothing is stored in its place.
        bool have = keep_value && eval_node(t, &v) == 1;
        clear_connection(t);
        if (have)
            store_val(t, v);
    }
    return t;
}

// Gives out the data of an object's array. *req: requested type (13 or negative: own), the
// type delivered written back.
// Arrays of a type with a whole-array slot come from the slot (an ARR block the caller frees).
void* hand_out_routed(Node* n, OMobj_id id, int mode, int* req, int64_t* count,
                      std::vector<int64_t>* dims_out) {
    // Slots are stored without their signature, so a function set for OM_SLOT_GET_ARRAY must have
    // exactly this one. It answers 1 for success, and a success without a block still counts as
    // failure.
    auto f = reinterpret_cast<int (*)(OMobj_id, int*, void**, int*, int64_t*, int)>(
        type_slot(n->utype, OM_SLOT_GET_ARRAY));
    int type = req ? *req : OM_TYPE_UNSET;
    void* p = nullptr;
    int nd = 0;
    int64_t d[8] = {};
    if (f(id, &type, &p, &nd, d, mode) != 1 || !p)
        return nullptr;
    // The local array has 8 entries, so the count the slot reports is held within them before it
    // is used as a length.
    nd = std::max(0, std::min(nd, 8));
    std::vector<int64_t> dims(d, d + nd);
    // No dimensions mean a single element: the count is then 1.
    if (count)
        *count = nd ? product(dims) : 1;
    if (dims_out)
        *dims_out = dims;
    if (req)
        *req = type;
    return p;
}

// Shared by the routines that give out arrays. A read evaluates the object and returns its value;
// a write first makes sure the target holds a block of the right size that nobody else reads, and
// tracks what it gives out. Either way the caller owns one reference to the result and must free
// it. Null means there was nothing to give.
void* hand_out(OMobj_id id, int mode, int* req, int64_t* count, std::vector<int64_t>* dims_out) {
    Node* n = node_of(id);
    if (!n || n->kind == Kind::Group)
        return nullptr;
    // The slot comes before the generic path in each mode, so such an object is neither evaluated
    // nor tracked here.
    if (n->utype && type_slot(n->utype, OM_SLOT_GET_ARRAY))
        return hand_out_routed(n, id, mode, req, count, dims_out);
    int want = req ? *req : OM_TYPE_UNSET;
    if (!numeric(want))
        want = OM_TYPE_UNSET;
    if (mode == OM_GET_ARRAY_RD) {
        Val v;
        // Single values and empty arrays give null too, not a block of one or no elements.
        if (eval_node(n, &v) != 1 || v.k != Val::Arr || v.count() == 0 || !v.block)
            return nullptr;
        if (dims_out)
            *dims_out = v.dims;
        int64_t c = v.count();
        void* out;
        if (want == OM_TYPE_UNSET || want == v.dtype) {
            out = v.block;
            v.block = nullptr;  // the caller's reference now
            want = v.dtype;
        } else {
            // A converted read is a block of the caller's own without a release hook: nothing
            // written into it reaches the object.
            out = ARRalloc(nullptr, want, c, nullptr);
            if (!out)
                return nullptr;
            DTYPEcvt_copy_array(out, want, v.block, v.dtype, c);
        }
        if (req)
            *req = want;
        if (count)
            *count = c;
        return out;
    }
    // Only a read-write request keeps the value of a connected object; a plain write starts from
    // an object without one.
    Node* t = array_target(n, mode == OM_GET_ARRAY_RW);
    if (!t || t->kind != Kind::Value)
        return nullptr;
    if (!numeric(t->dtype)) {
        // An object open to any type, or without one so far, takes on the requested type. With no
        // request either, the element size is unknown and there is nothing to allocate.
        if ((t->any_type || t->dtype == OM_TYPE_UNSET) && want != OM_TYPE_UNSET)
            t->dtype = want;
        else
            return nullptr;
    }
    if (conform_storage(t) < 0)
        return nullptr;
    std::vector<int64_t> dims;
    if (effective_dims(t, &dims) < 0)
        return nullptr;
    int64_t c = product(dims);
    // An empty array cannot be handed out for writing; it has to be given a size first.
    if (c <= 0 || c > kMaxElements)
        return nullptr;
    // A missing, unset or wrongly sized block is replaced. Values already set are carried over as
    // far as both blocks reach: going from 6 elements to 10 copies 6, going from 10 to 6 copies 6
    // as well.
    if (!t->block || !t->is_set || ARRget_count(t->block) != c) {
        void* b = ARRalloc(nullptr, t->dtype, c, nullptr);
        if (!b) {
            report("OMget_array", "cannot allocate " + std::to_string(c) + " elements for " +
                                      path_from_root(t));
            return nullptr;
        }
        if (t->block && t->is_set)
            DTYPEcvt_copy_array(b, t->dtype, t->block, t->dtype,
                                std::min<int64_t>(c, ARRget_count(t->block)));
        // Released only after its values have been copied and the new block is certain, so a
        // failed allocation leaves the old one in place.
        if (t->block)
            ARRfree_f(t->block);
        t->block = b;
        t->is_set = true;
        t->dims = dims;
    } else if (ARRget_refcnt(t->block) > 1) {
        // Others read this block: the writer gets a copy of its own.
        void* b = ARRalloc(nullptr, t->dtype, c, nullptr);
        if (!b)
            return nullptr;
        std::memcpy(b, t->block, static_cast<size_t>(c) * DTYPEtype_size_of(t->dtype));
        ARRfree_f(t->block);
        t->block = b;
    }
    // The cached value would show the state before the write, and may hold a reference to the
    // block besides.
    t->cache.reset();
    if (dims_out)
        *dims_out = dims;
    if (count)
        *count = c;
    // The caller works in another type than the object stores. The copy starts out with the
    // current values, so elements the caller leaves alone go back as they were, within what the
    // two types can hold.
    if (want != OM_TYPE_UNSET && want != t->dtype) {
        void* b = ARRalloc(nullptr, want, c, nullptr);
        if (!b)
            return nullptr;
        DTYPEcvt_copy_array(b, want, t->block, t->dtype, c);
        // Tracked under the target's id, which need not be the one asked for: write_target may
        // have led to another object.
        track(b, id_of(t), true, want, c);
        if (req)
            *req = want;
        return b;
    }
    // The caller's reference on top of the object's own. The two together are what commit_hook
    // expects to see when the writer lets go.
    ARRincr_refcnt_f(t->block);
    track(t->block, id_of(t), false, t->dtype, c);
    if (req)
        *req = t->dtype;
    return t->block;
}

}  // namespace

// Returns 1 with a block the caller must free, 0 when the object has no array to give, or a
// negative error. *type is read as the wanted type before it is overwritten with the delivered
// one, so it must be set beforehand.
int OMget_array_sz_v(OMobj_id id, int* type, void** ptr, int64_t* count, int mode) {
    if (!node_of(id))
        return OM_ERR_MISSING;
    if (!ptr)
        return OM_ERR_ARG;
    void* p = hand_out(id, mode, type, count, nullptr);
    if (!p) {
        *ptr = nullptr;
        return 0;
    }
    *ptr = p;
    return 1;
}

int OMget_array_v(OMobj_id id, int* type, void** ptr, int* ndim, int64_t* dims, int mode) {
    if (!node_of(id))
        return OM_ERR_MISSING;
    if (!ptr)
        return OM_ERR_ARG;
    std::vector<int64_t> d;
    int64_t count = 0;
    void* p = hand_out(id, mode, type, &count, &d);
    *ptr = p;
    if (!p)
        return 0;
    // Values without recorded dimensions are told as one dimension: 12 elements give ndim 1 and
    // dims {12}.
    if (d.empty())
        d.push_back(count);
    if (d.size() > 8) {
        // The caller is told of an error and gets no pointer to free, so the reference is given
        // back here.
        ARRfree_f(p);
        *ptr = nullptr;
        return OM_ERR_RANGE;
    }
    if (ndim)
        *ndim = static_cast<int>(d.size());
    // Up to 8 entries are written. *ndim is output only and does not limit them, so the caller's
    // array needs room for 8.
    if (dims)
        for (size_t k = 0; k < d.size(); ++k)
            dims[k] = d[k];
    return 1;
}

void* OMret_array_ptr_n(OMobj_id id, int mode, int64_t* size, int* type) {
    // The type is given back, never asked for: callers pass it uninitialised.
    int t = OM_TYPE_UNSET;
    int64_t c = 0;
    void* p = hand_out(id, mode, &t, &c, nullptr);
    // Without an array, size and type are left as the caller had them.
    if (p) {
        if (size)
            *size = c;
        if (type)
            *type = t;
    }
    return p;
}

void* OMret_array_ptr(OMobj_id id, int mode, int* size, int* type) {
    int64_t c = 0;
    void* p = OMret_array_ptr_n(id, mode, &c, type);
    // A block whose size cannot be told is of no use to the caller: it is freed and the call fails
    // as if there were no array.
    if (p && !fits_int(id, c, "OMret_array_ptr")) {
        ARRfree_f(p);
        return nullptr;
    }
    if (p && size)
        *size = static_cast<int>(c);
    return p;
}

int OMget_array_sz_int(OMobj_id id, int* type, void** ptr, int* count, int mode) {
    int64_t n = 0;
    // Received in a local pointer, so that the caller's is written only when the count fits; on
    // any other result it keeps its old contents.
    void* p = nullptr;
    int r = OMget_array_sz_v(id, type, &p, &n, mode);
    if (r == 1 && !fits_int(id, n, "OMget_array_sz")) {
        ARRfree_f(p);
        return OM_ERR_RANGE;
    }
    if (r == 1) {
        *ptr = p;
        if (count)
            *count = static_cast<int>(n);
    }
    return r;
}

void* OMret_name_array_ptr(OMobj_id parent, OMobj_name name, int mode, int* size, int* type) {
    // A name that is not found needs no check here: hand_out returns null for an id without a
    // node.
    return OMret_array_ptr(OMfind_subobj(parent, name, mode == 0 ? 1 : 0), mode, size, type);
}

void* OMret_name_array_ptr_n(OMobj_id parent, OMobj_name name, int mode, int64_t* size,
                             int* type) {
    return OMret_array_ptr_n(OMfind_subobj(parent, name, mode == 0 ? 1 : 0), mode, size, type);
}

// Replaces the whole value. OM_SET_ARRAY_FREE hands over the caller's reference,
// OM_SET_ARRAY_STATIC shares the block with the caller, and any other mode copies. Taking over and
// sharing need a platform block of the object's own type; otherwise the values are converted into
// a new block.
int OMset_array(OMobj_id id, int type, void* values, int64_t count, int mode) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    // Null values are accepted only together with a count of 0, which sets an empty array.
    if (count < 0 || (count > 0 && !values) || !numeric(type)) {
        if (!numeric(type))
            DTYPEreport_unknown("OMset_array", type);
        return OM_ERR_ARG;
    }
    if (count > kMaxElements)
        return OM_ERR_RANGE;
    Node* t = array_target(n, false);
    if (!t || t->kind != Kind::Value)
        return OM_ERR_TYPE;
    // The object's type wins over that of the values: integers set on an object of doubles are
    // converted. Only an object open to any type, or without an element type, takes the type of
    // the values.
    int own = t->dtype;
    if (t->any_type || !numeric(own))
        own = type;
    // A block with fewer elements than count cannot be adopted as it stands, nor can a pointer for
    // which no such count is known.
    bool is_arr = values && ARRget_count(values) >= count;
    void* block = nullptr;
    // No reference is added when a block is taken over: the caller's becomes the object's. A
    // shared block gets one more, as both sides will free theirs.
    if (mode == OM_SET_ARRAY_FREE && is_arr && own == type) {
        block = values;
    } else if (mode == OM_SET_ARRAY_STATIC && is_arr && own == type &&
               pending().find(values) == pending().end()) {
        // (A block handed out for writing is still being written: it is copied, not shared.)
        ARRincr_refcnt_f(values);
        block = values;
    } else {
        block = ARRalloc(nullptr, own, count, nullptr);
        if (!block) {
            report("OMset_array", "cannot allocate " + std::to_string(count) + " elements for " +
                                      path_from_root(t));
            // The caller gave the block up by choosing this mode, so it is freed on failure too.
            // The object's stored block has not been touched yet.
            if (mode == OM_SET_ARRAY_FREE && is_arr)
                ARRfree_f(values);
            return OM_ERR_NOMEM;
        }
        if (count > 0)
            DTYPEcvt_copy_array(block, own, values, type, count);
        // The values now live in the new block, so a platform block handed over is released. Other
        // memory cannot be freed from here and is only reported.
        if (mode == OM_SET_ARRAY_FREE) {
            if (is_arr)
                ARRfree_f(values);
            else if (values)
                report("OMset_array", "an array handed over is no platform array; it was copied");
        }
    }
    // Comes after the new block is ready and its reference taken. An object given its own stored
    // block to share therefore does not lose it here.
    if (t->block)
        ARRfree_f(t->block);
    t->block = block;
    t->dtype = own;
    t->is_array = true;
    t->is_set = true;
    std::vector<int64_t> dims{count};
    std::vector<int64_t> declared;
    if (effective_dims(t, &declared) == 1 && !declared.empty() && product(declared) == count) {
        // The declared shape holds the values as they come: a shared or taken-over block stays
        // that block instead of being laid out anew into a copy.
        dims = declared;
    } else if (t->dims.size() > 1) {
        // Without a fitting declared shape, the trailing dimensions are kept if the count allows.
        // With {4, 3}, 15 values give {5, 3}, while 14 do not divide by 3 and become the single
        // dimension {14}. A trailing 0 counts as 1, which keeps the division valid.
        int64_t rest = 1;
        for (size_t k = 1; k < t->dims.size(); ++k)
            rest *= t->dims[k] > 0 ? t->dims[k] : 1;
        if (count % rest == 0) {
            dims = t->dims;
            dims[0] = count / rest;
        }
    }
    t->dims = dims;
    t->cache.reset();
    // Needs the new block, type and dimensions in place. Its error is returned at the end, but the
    // value has changed by then, so the change is marked and the handlers run regardless.
    int r = conform_storage(t);
    touch_value(t);
    handlers_value(t);
    return r < 0 ? r : 1;
}

int OMset_name_array(OMobj_id parent, OMobj_name name, int type, void* values, int64_t count,
                     int mode) {
    OM_OP;
    OMobj_id id = OMfind_subobj(parent, name, 0);
    // OMset_array will not get to see the block, so a platform array handed over is freed here; a
    // count below 0 marks memory that is none.
    if (OMis_null_obj(id)) {
        if (mode == OM_SET_ARRAY_FREE && values && ARRget_count(values) >= 0)
            ARRfree_f(values);
        return OM_ERR_MISSING;
    }
    return OMset_array(id, type, values, count, mode);
}

// ---- sizes and dimensions ----

namespace {

// Returns 1 with either *scalar set, and dims left alone, or dims filled in. Other results come
// from the evaluation or are errors, and callers pass them on.
int dims_of(Node* n, std::vector<int64_t>* dims, bool* scalar) {
    *scalar = false;
    switch (n->kind) {
    case Kind::Group: return OM_ERR_TYPE;
    case Kind::GroupArray: {
        // A group array that refers to others has as many elements as references, not as many as
        // it has groups of its own.
        if (!n->refs.empty() || n->conn) {
            int c = 0;
            OMget_num_refs(id_of(n), &c);
            dims->assign(1, c);
            return 1;
        }
        // Brings the elements in line with the declared size before they are counted.
        int r = conform_elems(n);
        if (r < 0)
            return r;
        dims->assign(1, static_cast<int64_t>(n->elems.size()));
        return 1;
    }
    case Kind::Ref: {
        // A reference is single only if it is not declared an array, holds at most one object and
        // is not connected to a list; a list of one still counts as an array.
        if (!n->is_array && n->refs.size() <= 1 &&
            !(n->conn && n->conn->kind == OMexpr_kind::List)) {
            *scalar = true;
            return 1;
        }
        int c = 0;
        OMget_num_refs(id_of(n), &c);
        dims->assign(1, c);
        return 1;
    }
    case Kind::Value: break;
    }
    // The shape of a connected value is that of what it evaluates to. The declared dimensions
    // count only if the object is an array and the result is not.
    if (n->conn || !n->refs.empty()) {
        Val v;
        int r = eval_node(n, &v);
        if (r < 0)
            return r;
        if (v.k == Val::Arr || v.k == Val::StrArr) {
            *dims = v.dims.empty() ? std::vector<int64_t>{v.count()} : v.dims;
            return 1;
        }
        if (!n->is_array) {
            *scalar = true;
            return 1;
        }
        return effective_dims(n, dims);
    }
    if (!n->is_array) {
        *scalar = true;
        return 1;
    }
    int r = conform_storage(n);
    if (r < 0)
        return r;
    return effective_dims(n, dims);
}

// Sets the first dimension of an array; a dimension that follows a single value is set through
// that value, any other expression gives way to the number.
int set_first_dim(Node* n, int64_t first) {
    if (!n->dim_exprs.empty()) {
        const OMexpr_ptr& e = n->dim_exprs[0];
        if (e && e->kind == OMexpr_kind::Path) {
            // For an array declared as a[n], asking for 20 sets n to 20 and leaves the array's own
            // dimensions alone: they follow from n. If n cannot take the number, the code below
            // replaces the expression.
            Node* src = resolve_path(scope_of(n), *e);
            if (src && src->kind == Kind::Value) {
                Val v;
                v.k = Val::Num;
                v.dtype = DTYPE_LONG;
                v.i = first;
                v.d = static_cast<double>(first);
                Node* w = write_target(src);
                if (w && store_val(w, v) == 1) {
                    touch_value(w);
                    return 1;
                }
            }
        }
        std::vector<int64_t> cur;
        // Read while the expressions still exist, so that the other dimensions keep their present
        // sizes as plain numbers.
        effective_dims(n, &cur);
        n->dim_exprs.clear();
        n->dims = cur;
    }
    // An object without dimensions gets one, so that there is a first to set.
    if (n->dims.empty())
        n->dims.push_back(0);
    n->dims[0] = first;
    return 1;
}

}  // namespace

int OMget_array_size_n(OMobj_id id, int64_t* size) {
    Node* n = node_of(id);
    if (!n || !size)
        return OM_ERR_MISSING;
    std::vector<int64_t> dims;
    bool scalar;
    int r = dims_of(n, &dims, &scalar);
    if (r != 1)
        return r;
    // A single object has size 1 if it has a value and 0 if it has none.
    if (scalar) {
        Val v;
        *size = eval_node(n, &v) == 1 ? 1 : 0;
        return 1;
    }
    *size = product(dims);
    return 1;
}

int OMget_array_size(OMobj_id id, int* size) {
    int64_t s = 0;
    int r = OMget_array_size_n(id, &s);
    // The caller's size is left untouched when the count does not fit.
    if (r == 1 && !fits_int(id, s, "OMget_array_size"))
        return OM_ERR_RANGE;
    if (r == 1 && size)
        *size = static_cast<int>(s);
    return r;
}

// The size is the total number of elements. What has to change depends on the kind: the list of
// references, the groups of an array, or the stored values.
int OMset_array_size(OMobj_id id, int64_t size) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (size < 0 || size > kMaxElements)
        return OM_ERR_RANGE;
    switch (n->kind) {
    case Kind::Group: return OM_ERR_TYPE;
    case Kind::Ref:
        n->conn.reset();
        // Growing adds null references at the end, shrinking drops the last ones. The connection
        // is cleared first, as the list now stands for itself.
        n->refs.resize(static_cast<size_t>(size), OMnull_obj);
        n->is_array = true;
        touch_value(n);
        return 1;
    case Kind::GroupArray:
        if (!n->refs.empty() || n->conn) {
            n->conn.reset();
            n->refs.resize(static_cast<size_t>(size), OMnull_obj);
            touch_value(n);
            return 1;
        }
        // The dimension has to be set before conform_elems, which brings the groups in line with
        // it.
        set_first_dim(n, size);
        {
            int r = conform_elems(n);
            touch_value(n);
            return r < 0 ? r : 1;
        }
    case Kind::Value: break;
    }
    Node* t = array_target(n, true);
    if (!t)
        return OM_ERR_CYCLE;
    t->is_array = true;
    int64_t rest = 1;
    for (size_t k = 1; k < t->dims.size(); ++k)
        rest *= t->dims[k] > 0 ? t->dims[k] : 1;
    // The size is divided by the trailing dimensions: with {4, 3}, 15 gives a first dimension of
    // 5. A size of 14 does not fit whole rows, so the shape is given up for one dimension, entered
    // as 0 and set to 14 below.
    int64_t first = (t->dims.size() > 1 && size % rest == 0) ? size / rest : size;
    if (t->dims.size() > 1 && size % rest != 0) {
        t->dim_exprs.clear();
        t->dims.assign(1, 0);
    }
    set_first_dim(t, first);
    // Worked out anew, since set_first_dim may have changed another object's value instead of a
    // number stored here.
    std::vector<int64_t> dims;
    int r = effective_dims(t, &dims);
    if (r < 0)
        return r;
    int64_t count = product(dims);
    // Strings live in their own vector, other values in a block. An object with no type yet gets
    // only its dimensions.
    if (t->dtype == OM_TYPE_STRING) {
        t->strs.resize(static_cast<size_t>(count));
        t->is_set = true;
    } else if (numeric(t->dtype)) {
        void* b = t->block ? ARRrealloc_f(t->block, t->dtype, count, nullptr, __FILE__, __LINE__)
                           : ARRalloc(nullptr, t->dtype, count, nullptr);
        if (!b) {
            report("OMset_array_size", "cannot allocate " + std::to_string(count) +
                                           " elements for " + path_from_root(t));
            return OM_ERR_NOMEM;
        }
        t->block = b;
        t->is_set = true;
    }
    t->dims = dims;
    t->cache.reset();
    touch_value(t);
    return 1;
}

int OMget_array_dims_n(OMobj_id id, int* ndim, int64_t* dims) {
    Node* n = node_of(id);
    if (!n || !ndim)
        return OM_ERR_MISSING;
    // A type with its own dimension slot answers for itself, and its result is returned unchanged.
    if (n->utype)
        if (auto f = reinterpret_cast<int (*)(OMobj_id, int*, int64_t*)>(
                type_slot(n->utype, OM_SLOT_ARRAY_DIMS)))
            return f(id, ndim, dims);
    std::vector<int64_t> d;
    bool scalar;
    int r = dims_of(n, &d, &scalar);
    if (r != 1)
        return r;
    // A single value is told as 0 dimensions, with dims left unwritten.
    if (scalar) {
        *ndim = 0;
        return 1;
    }
    if (d.size() > 8)
        return OM_ERR_RANGE;
    *ndim = static_cast<int>(d.size());
    if (dims)
        for (size_t k = 0; k < d.size(); ++k)
            dims[k] = d[k];
    return 1;
}

int OMget_array_dims(OMobj_id id, int* ndim, int* dims) {
    int64_t d[8];
    int nd = 0;
    int r = OMget_array_dims_n(id, &nd, d);
    if (r != 1)
        return r;
    // All dimensions are checked before the first is written. Each is checked alone: 100000 by
    // 100000 passes here, although its element count would be refused by OMget_array_size.
    for (int k = 0; k < nd; ++k)
        if (!fits_int(id, d[k], "OMget_array_dims"))
            return OM_ERR_RANGE;
    *ndim = nd;
    if (dims)
        for (int k = 0; k < nd; ++k)
            dims[k] = static_cast<int>(d[k]);
    return 1;
}

int OMset_array_dims(OMobj_id id, int ndim, const int64_t* dims) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (ndim < 1 || ndim > 8 || !dims)
        return OM_ERR_ARG;
    std::vector<int64_t> d(dims, dims + ndim);
    // Has to come before the product, where two negative dimensions would cancel out: -2 by -3
    // would pass as 6.
    for (int64_t x : d)
        if (x < 0)
            return OM_ERR_RANGE;
    if (product(d) > kMaxElements)
        return OM_ERR_RANGE;
    if (n->kind == Kind::GroupArray) {
        n->dim_exprs.clear();
        // Groups are kept in a single row, so 2 by 3 becomes one dimension of 6.
        n->dims.assign(1, product(d));
        int r = conform_elems(n);
        touch_value(n);
        return r < 0 ? r : 1;
    }
    if (n->kind != Kind::Value)
        return OM_ERR_TYPE;
    Node* t = array_target(n, true);
    if (!t)
        return OM_ERR_CYCLE;
    t->dim_exprs.clear();
    // Explicit dimensions replace a "dims" list.
    if (Node* list = find_child(t, OM_name_dims); list && list->val_list)
        destroy_node(list);
    t->is_array = true;
    int64_t count = product(d);
    // Only a value already set is resized; an unset object just records its shape. Elements keep
    // their place in the flat sequence, not their indices, when the shape changes.
    if (t->is_set && t->dtype == OM_TYPE_STRING) {
        t->strs.resize(static_cast<size_t>(count));
    } else if (t->is_set && t->block) {
        void* b = ARRrealloc_f(t->block, t->dtype, count, nullptr, __FILE__, __LINE__);
        if (!b)
            return OM_ERR_NOMEM;
        t->block = b;
    }
    t->dims = d;
    t->cache.reset();
    touch_value(t);
    return 1;
}

int OMset_array_dims(OMobj_id id, int ndim, const int* dims) {
    OM_OP;
    if (ndim < 1 || ndim > 8 || !dims)
        return OM_ERR_ARG;
    // Checked against 8 above, because the widened copy has room for no more.
    int64_t d[8];
    for (int k = 0; k < ndim; ++k)
        d[k] = dims[k];
    return OMset_array_dims(id, ndim, d);
}

// ---- arrays of groups and references ----

int OMget_array_val(OMobj_id id, int64_t index, OMobj_id* elem, int mode) {
    Node* n = node_of(id);
    if (!n || !elem)
        return OM_ERR_MISSING;
    // The array's own groups are used only if it neither refers to nor is connected with others;
    // otherwise the element belongs to what it refers to.
    if (n->kind == Kind::GroupArray && n->refs.empty() && !n->conn) {
        int r = conform_elems(n);
        if (r < 0)
            return r;
        if (index < 0 || index >= static_cast<int64_t>(n->elems.size()))
            return OM_ERR_RANGE;
        *elem = id_of(n->elems[static_cast<size_t>(index)]);
        return 1;
    }
    if (n->kind == Kind::Value && !n->conn && n->refs.empty())
        return OM_ERR_TYPE;
    // A connected array of groups or a list of references.
    Node* t = look_through(n);
    // The test against n keeps the call from repeating itself on the same object.
    if (t != n && t && t->kind == Kind::GroupArray)
        return OMget_array_val(id_of(t), index, elem, mode);
    return OMget_array_ref(id, index, elem);
}

int OMget_array_vals(OMobj_id id, std::vector<OMobj_id>* elems) {
    Node* n = node_of(id);
    if (!n || !elems)
        return OM_ERR_MISSING;
    if (n->kind == Kind::GroupArray && n->refs.empty() && !n->conn) {
        int r = conform_elems(n);
        if (r < 0)
            return r;
        // Cleared only now, so an error from conform_elems leaves the caller's list as it was.
        elems->clear();
        elems->reserve(n->elems.size());
        for (Node* e : n->elems)
            elems->push_back(id_of(e));
        return 1;
    }
    if (n->kind == Kind::Value && !n->conn && n->refs.empty())
        return OM_ERR_TYPE;
    Node* t = look_through(n);
    if (t != n && t && t->kind == Kind::GroupArray)
        return OMget_array_vals(id_of(t), elems);
    return OMget_array_refs(id, elems);
}

// Puts a reference into a list, replacing the one at the index or adding one at the end. Values,
// single groups and arrays that hold groups of their own are refused.
int OMset_array_val(OMobj_id id, int64_t index, OMobj_id value) {
    OM_OP;
    Node* n = node_of(id);
    if (!n || !node_of(value))
        return OM_ERR_MISSING;
    if (n->kind == Kind::Value || n->kind == Kind::Group)
        return OM_ERR_TYPE;
    if (n->kind == Kind::GroupArray && !n->elems.empty())
        return OM_ERR_TYPE;
    // A connected list is first turned into plain references, so that changing one entry keeps the
    // others. They are collected before the connection is cleared, since they come from it.
    if (n->conn) {
        Val v;
        std::vector<OMobj_id> refs;
        if (eval_node(n, &v) == 1)
            for (Node* o : v.objs)
                refs.push_back(id_of(o));
        n->conn.reset();
        n->cache.reset();
        n->refs = refs;
    }
    int64_t size = static_cast<int64_t>(n->refs.size());
    // With 3 references, 0 to 2 replace, 3 appends and 4 is out of range. OMadd_array_val passes
    // -666 to append whatever the size.
    if (index == -666 || index == size) {
        n->refs.push_back(value);
    } else if (index >= 0 && index < size) {
        n->refs[static_cast<size_t>(index)] = value;
    } else {
        return OM_ERR_RANGE;
    }
    n->is_array = true;
    touch_value(n);
    return 1;
}

int OMadd_array_val(OMobj_id id, OMobj_id value) {
    OM_OP;
    return OMset_array_val(id, -666, value);
}

int OMdel_array_val(OMobj_id id, OMobj_id elem) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (n->kind == Kind::GroupArray && n->refs.empty()) {
        Node* e = node_of(elem);
        for (Node* x : n->elems)
            if (x == e) {
                // An array sized by one integer ("cell_set[ncell_sets]") keeps following it: the
                // count goes down with the element. Any other sizing gives way to the deletions.
                Node* count = nullptr;
                if (n->dim_exprs.size() == 1 && n->dim_exprs[0] &&
                    n->dim_exprs[0]->kind == OMexpr_kind::Path) {
                    count = resolve_path(n->parent, *n->dim_exprs[0]);
                    // Only a single stored value can be counted down; an array or a connected
                    // value is not written to.
                    if (count && (count->kind != Kind::Value || count->is_array || count->conn))
                        count = nullptr;
                }
                // Taken before the element is destroyed: of 5 groups, 4 are left, and that is what
                // the sizing integer is set to.
                int64_t left = static_cast<int64_t>(n->elems.size()) - 1;
                destroy_node(e);
                if (count && OMset_long_val(id_of(count), left) == 1)
                    return 1;
                // Also reached when the sizing integer did not accept the new count.
                n->dim_exprs.clear();
                return 1;
            }
        // The object given is not an element of this array, and nothing was deleted.
        return 0;
    }
    return OMdel_obj_ref(id, elem, 0);
}

int OMget_iarray_val(OMobj_id id, int64_t index, int* value) {
    Node* n = node_of(id);
    if (!n || !value)
        return OM_ERR_MISSING;
    Val v;
    int r = eval_node(n, &v);
    if (r != 1)
        return r;
    // A single value is refused even at index 0; only arrays are read here.
    if (v.k != Val::Arr)
        return OM_ERR_TYPE;
    if (index < 0 || index >= v.count())
        return OM_ERR_RANGE;
    int64_t x = 0;
    // The element is read in its stored type, widened to 64 bits and then converted to int, so any
    // numeric array can be asked.
    DTYPEdispatch(v.dtype, nullptr, [&]<typename T>() {
        x = DTYPEconvert<int64_t>(static_cast<const T*>(v.block)[index]);
    });
    *value = DTYPEconvert<int32_t>(x);
    return 1;
}

// ---- string arrays ----

int OMget_str_array_val(OMobj_id id, int64_t index, char** text, int size) {
    Node* n = node_of(id);
    if (!n || !text)
        return OM_ERR_MISSING;
    Val v;
    int r = eval_node(n, &v);
    if (r != 1)
        return r;
    if (v.k != Val::StrArr)
        return OM_ERR_TYPE;
    if (index < 0 || index >= static_cast<int64_t>(v.strs.size()))
        return OM_ERR_RANGE;
    // The text comes from the evaluated value, so connected string arrays can be read as well.
    return give_text(v.strs[static_cast<size_t>(index)], text, size);
}

int OMset_str_array_val(OMobj_id id, int64_t index, const char* text) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (n->kind != Kind::Value)
        return OM_ERR_TYPE;
    Node* t = array_target(n, true);
    if (!t)
        return OM_ERR_CYCLE;
    // An object open to any type becomes a string array here, but only while it has no value that
    // would be lost.
    if (t->dtype != OM_TYPE_STRING && !(t->any_type && !t->is_set))
        return OM_ERR_TYPE;
    // A null text for the first entry of an empty array adds no entry and counts as success.
    if (!text && index == 0 && t->strs.empty())
        return 1;
    if (index < 0 || index > kMaxElements)
        return OM_ERR_RANGE;
    t->dtype = OM_TYPE_STRING;
    t->is_array = true;
    conform_storage(t);
    if (index >= static_cast<int64_t>(t->strs.size())) {
        // One dimension with an expression in it is enough to make the size declared. Such an
        // array may be filled up to that size but not beyond; one without grows with the index.
        bool fixed = false;
        for (const OMexpr_ptr& e : t->dim_exprs)
            fixed = fixed || (e && e->kind != OMexpr_kind::Empty);
        if (fixed) {
            std::vector<int64_t> dims;
            effective_dims(t, &dims);
            if (index >= product(dims))
                return OM_ERR_RANGE;
        }
        // Entries skipped over are left empty: setting index 5 in an array of 2 makes it 6 long,
        // with 2 to 4 empty.
        t->strs.resize(static_cast<size_t>(index) + 1);
        // A declared size stays as it is; only a free array records its new length.
        if (!fixed)
            t->dims.assign(1, static_cast<int64_t>(t->strs.size()));
    }
    t->strs[static_cast<size_t>(index)] = text ? text : "";
    t->is_set = true;
    t->cache.reset();
    touch_value(t);
    return 1;
}
