/*
 * Finds animatable properties and keeps the recorded keys of each in an interpolator object,
 * looked up in a group by the holder's interpName. The walk appends a holder for each newly found
 * property; the key edits then work on the interpolator's "keysArray" and "valuesArray", where one
 * key owns one block of values. Recording the current value takes three calls in order:
 * incrementArraySizes adds room at the end, insertKeyTime puts the time in place and reports its
 * index, and addCurrentValue fills the block at that index. Removal runs removeKeyTime first, then
 * removeValuesAt with the index it reported.
 */
#include "src/anim/anim_discover.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"

namespace {

constexpr int kDiscSeverity = 2;

// Number of values one key holds for the property: the product of its dimensions, so a 4 by 4
// matrix gives 16. A scalar, or a property whose dimensions cannot be read, gives 1. A negative
// dimension counts as 0 and makes the whole block empty.
int64_t disc_unit_elements(OMobj_id prop, int* ndim) {
    int dims[8] = {};
    *ndim = 0;
    if (OMget_array_dims(prop, ndim, dims) != 1) *ndim = 0;
    int64_t u = 1;
    for (int i = 0; i < *ndim && i < 8; ++i) u *= dims[i] > 0 ? dims[i] : 0;
    return *ndim > 0 ? u : 1;
}

OMobj_id disc_interp(const AnimObjBase* holder, OMobj_id group) {
    if (!holder || OMis_null_obj(group)) return OMnull_obj;
    return OMlookup_subobj(group, OMstr_to_name(holder->interpName), 0);
}

// A null object passes straight through as null, so a lookup can be nested on the result of
// disc_interp and checked once at the end.
OMobj_id disc_sub(OMobj_id obj, const char* name) {
    if (OMis_null_obj(obj)) return OMnull_obj;
    return OMfind_subobj(obj, OMstr_to_name(name), 0);
}

// A copy of a numeric array in T; false when it cannot be read (an empty array reads as
// empty).
template <typename T>
bool disc_read(OMobj_id id, std::vector<T>* out) {
    int type = DTYPEcode_of<T>::value;
    void* p = nullptr;
    int64_t n = 0;
    out->clear();
    // The type goes in as T's code because the buffer is read as T below.
    const int st = OMget_array_sz_v(id, &type, &p, &n, OM_GET_ARRAY_RD);
    if (st != 1 || !p) {
        int64_t size = 0;
        return OMget_array_size_n(id, &size) == 1 && size == 0;
    }
    out->assign(static_cast<const T*>(p), static_cast<const T*>(p) + n);
    ARRfree(p);
    return true;
}

template <typename T>
bool disc_write(OMobj_id id, const std::vector<T>& v) {
    // data() of an empty vector may be null, so an empty array is expressed by its size alone.
    if (v.empty()) return OMset_array_size(id, 0) == 1;
    return OMset_array(id, DTYPEcode_of<T>::value, const_cast<T*>(v.data()),
                       static_cast<int64_t>(v.size()), OM_SET_ARRAY_COPY) == 1;
}

// Every string of a string array, in order.
std::vector<std::string> disc_strings(OMobj_id id, int64_t count) {
    std::vector<std::string> out;
    for (int64_t i = 0; i < count; ++i) {
        char* s = nullptr;
        // An unreadable string becomes an empty one instead of being skipped, so positions in the
        // result still match the key indices.
        out.emplace_back(OMget_str_array_val(id, i, &s, 0) == 1 && s ? s : "");
        std::free(s);
    }
    return out;
}

int disc_write_strings(OMobj_id id, const std::vector<std::string>& v) {
    std::vector<char*> ptrs;
    // The pointers refer to the strings inside v and hold only while v is unchanged.
    for (const std::string& s : v) ptrs.push_back(const_cast<char*>(s.c_str()));
    // The size is set here because replaceStringArray only writes entries; after a removal this is
    // what drops the surplus last one.
    OMset_array_size(id, static_cast<int64_t>(v.size()));
    return replaceStringArray(id, ptrs.data(), static_cast<int64_t>(ptrs.size()));
}

// The holder for a leaf property of a type with one; null for any other type or an
// unreadable string.
AnimObjBase* disc_make_holder(OMobj_id prop, int type, int ndim) {
    auto array_holder = [&]<typename T>(T*) -> AnimObjBase* {
        int64_t n = 0;
        if (OMget_array_size_n(prop, &n) != 1 || n < 0) return nullptr;
        // The trailing parentheses zero the elements, so a property whose values cannot be read
        // still gets a holder, one full of zeros. Only an unreadable size gives up.
        T* copy = new T[static_cast<size_t>(n)]();
        std::vector<T> v;
        if (disc_read(prop, &v) && static_cast<int64_t>(v.size()) >= n)
            std::copy(v.begin(), v.begin() + n, copy);
        return new AnimArrPtrObj<T>(copy);
    };
    switch (type) {
        case DTYPE_INT:
            // The null pointer only tells the lambda which T to use; it is never dereferenced.
            if (ndim > 0) return array_holder(static_cast<int*>(nullptr));
            {
                int v = 0;
                if (OMget_int_val(prop, &v) != 1) v = 0;
                return new AnimObj<int>(v);
            }
        case DTYPE_FLOAT:
            if (ndim > 0) return array_holder(static_cast<float*>(nullptr));
            {
                double v = 0;
                if (OMget_real_val(prop, &v) != 1) v = 0;
                return new AnimObj<float>(static_cast<float>(v));
            }
        case DTYPE_LONG:
            if (ndim > 0) return array_holder(static_cast<int64_t*>(nullptr));
            {
                int64_t v = 0;
                if (OMget_long_val(prop, &v) != 1) v = 0;
                return new AnimObj<int64_t>(v);
            }
        case OM_TYPE_STRING: {
            char* s = nullptr;
            if (OMget_str_val(prop, &s, 0) != 1 || !s) return nullptr;
            const size_t len = std::strlen(s);
            char* copy = new char[len + 1];
            std::memcpy(copy, s, len + 1);
            std::free(s);
            return new AnimArrPtrObj<char>(copy);
        }
        default:
            return nullptr;
    }
}

// Turns one leaf into a holder on the list. The holder is built before its name is known, so each
// exit after that point has to delete it; once appended it stays with the list.
void disc_leaf(OMobj_id parent, int index, OMobj_id obj, AnimObjList* list) {
    int animate = 0;
    if (OMget_obj_iprop(obj, OM_prop_animate, &animate) != 1 || animate != 1) return;
    // The holder keeps the object as its parent hands it out; the top of the walk has none.
    OMobj_id prop = obj;
    if (!OMis_null_obj(parent) && OMget_array_subobj(parent, index, &prop, 0) != 1) return;
    int type = -1;
    if (OMget_data_type(prop, &type) != 1) return;
    int ndim = 0;
    disc_unit_elements(prop, &ndim);
    AnimObjBase* holder = disc_make_holder(prop, type, ndim);
    if (!holder) return;

    char path[kAnimNameSize] = "";
    char valid[kAnimNameSize] = "";
    if (!OMret_obj_path_to(prop, OMinst_obj, path, sizeof path, 0) ||
        !OMret_valid_obj_name(path, valid, sizeof valid)) {
        delete holder;  // a path too long for a holder's name cannot be told apart
        return;
    }
    const size_t name_len = std::strlen(valid);
    // objName is the raw path cut to the length of the valid name, while interpName below is taken
    // from the valid name itself.
    std::memcpy(holder->objName, path, name_len);
    holder->objName[name_len] = '\0';
    // A property already on the list keeps its holder and is marked there; the fresh one is
    // dropped, so walking the same objects again adds no duplicates.
    if (findAndMarkAnimObj(holder->objName, list)) {
        delete holder;
        return;
    }
    holder->dataType = type;
    holder->setObjId(prop);
    // The application's own name is the same for every property of it; without a first
    // component the whole valid name serves.
    const char* dot = std::strchr(path, '.');
    // For the path "app.mod.x" the dot is at 3, so skip is 4 and interpName starts at the fifth
    // character of the valid name. A skip at or past the end of the valid name leaves interpName
    // empty.
    const size_t skip = dot ? static_cast<size_t>(dot - path) + 1 : 0;
    std::strncpy(holder->interpName, valid + (skip < name_len ? skip : name_len),
                 kAnimNameSize - 1);
    holder->marked = 1;
    list->append(holder);
}

// Picks the interpolator template by type and shape; null means the type cannot be animated. Only
// a float array of exactly 4 by 4 is treated as a matrix; an int or double array of that shape
// gets the plain array interpolator.
const char* disc_template(int type, int ndim, const int64_t* dims) {
    switch (type) {
        case OM_TYPE_STRING:
            return "ANIM.StringInterpolator";
        case DTYPE_BYTE:
        case DTYPE_SHORT:
        case DTYPE_INT:
        case DTYPE_DOUBLE:
        case DTYPE_LONG:
            return ndim == 0 ? "ANIM.ScalarInterpolator" : "ANIM.ArrayInterpolator";
        case DTYPE_FLOAT:
            if (ndim == 0) return "ANIM.ScalarInterpolator";
            if (ndim == 2 && dims[0] == 4 && dims[1] == 4) return "ANIM.TransformMatrixInterpolator";
            return "ANIM.ArrayInterpolator";
        default:
            return nullptr;
    }
}

const char* disc_type_word(int type) {
    switch (type) {
        case DTYPE_INT:
            return "integer";
        case DTYPE_FLOAT:
            return "float";
        case DTYPE_DOUBLE:
            return "double";
        case DTYPE_LONG:
            return "long";
        default:
            return nullptr;
    }
}

// The property's current value as one key's block of T.
template <typename T>
bool disc_current_block(OMobj_id prop, int ndim, std::vector<T>* block) {
    if (ndim > 0) return disc_read(prop, block);
    block->assign(1, T{});
    // Integers have their own getters: a double holds whole numbers exactly only up to 2 to the
    // 53rd, so a large long read through OMget_real_val could change.
    if constexpr (std::is_same_v<T, int>) return OMget_int_val(prop, block->data()) == 1;
    if constexpr (std::is_same_v<T, int64_t>) return OMget_long_val(prop, block->data()) == 1;
    double v = 0;
    const bool ok = OMget_real_val(prop, &v) == 1;
    (*block)[0] = static_cast<T>(v);
    return ok;
}

// Expects both arrays to be already grown by incrementArraySizes, so nkeys counts the new key and
// the last block of values is spare room. Returns 0 without writing the values when the index or
// the sizes do not fit that.
template <typename T>
int disc_add_numeric(AnimObjBase* holder, OMobj_id interp, OMobj_id values, int64_t index) {
    int ndim = 0;
    const int64_t u = disc_unit_elements(holder->objId, &ndim);
    int64_t nkeys = 0;
    OMget_array_size_n(disc_sub(interp, "keysArray"), &nkeys);
    std::vector<T> block;
    if (!disc_current_block(holder->objId, ndim, &block)) block.assign(static_cast<size_t>(u), T{});
    // The block must be exactly u long, or copying it in would spill into the next key's values.
    block.resize(static_cast<size_t>(u));
    OMset_data_type(values, DTYPEcode_of<T>::value);
    std::vector<T> vals;
    int64_t total = 0;
    OMget_array_size_n(values, &total);
    if (!disc_read(values, &vals)) vals.clear();
    vals.resize(static_cast<size_t>(total));
    if (nkeys <= 0 || index < 0 || index >= nkeys || total < nkeys * u) return 0;
    std::vector<T> grown(vals);
    // Shifts the blocks from index on by one, over the spare last block. With u = 2, index = 1 and
    // values 1 2 3 4 0 0, the 3 4 moves to the end; a new block 9 9 then gives 1 2 9 9 3 4.
    // Reading from vals and writing to grown keeps the overlapping ranges apart.
    std::copy(vals.begin() + index * u, vals.end() - u, grown.begin() + (index + 1) * u);
    std::copy(block.begin(), block.end(), grown.begin() + index * u);
    return disc_write(values, grown) ? 1 : 0;
}

template <typename T>
int disc_remove_numeric(OMobj_id values, int64_t index, int64_t old_keys) {
    std::vector<T> vals;
    if (old_keys <= 0 || !disc_read(values, &vals)) return 1;
    const int64_t total = static_cast<int64_t>(vals.size());
    // The block size comes from the arrays, not from the property: 6 values for 3 old keys give u
    // = 2, so index 1 erases elements 2 and 3.
    const int64_t u = total / old_keys;
    if (index < 0 || index >= old_keys || u <= 0) return 1;
    vals.erase(vals.begin() + index * u, vals.begin() + (index + 1) * u);
    disc_write(values, vals);
    return 1;
}

}  // namespace

// Walks depth first: an object without subobjects goes to disc_leaf, others are descended into. It
// returns 1 in every case, so a subtree that cannot be read is passed over without stopping the
// walk.
int ANIM_find_animatable(OMobj_id parent, int index, OMobj_id obj, AnimObjList* list) {
    if (!list) return 1;
    int n = 0;
    if (OMget_num_subobjs(obj, &n) != 1) return 1;
    if (n == 0) {
        disc_leaf(parent, index, obj, list);
        return 1;
    }
    const bool is_group = OMobj_is_type_of(obj, OM_type_group) == 1;
    int ref_mode = 0;
    // A group that refers to another object is not descended into, so the walk does not follow
    // references out of the tree it was given.
    const bool referring = is_group && OMget_obj_ref_mode(obj, &ref_mode) == 1 && ref_mode != 0;
    int ndim = 0;
    int dims[8] = {};
    if (OMget_array_dims(obj, &ndim, dims) == 1 && ndim == 1 && is_group && !referring) {
        int size = 0;
        if (OMget_array_size(obj, &size) != 1) return 1;
        for (int i = 0; i < size; ++i) {
            OMobj_id elem = OMnull_obj;
            // An element that comes back as the array itself would make the recursion endless.
            if (OMget_array_val(obj, i, &elem, 1) == 1 && !(elem == obj))
                ANIM_find_animatable(obj, i, elem, list);
        }
        return 1;
    }
    if (referring) return 1;
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(obj, i, &sub, 1) == 1) ANIM_find_animatable(obj, i, sub, list);
    }
    return 1;
}

// Adds room for one more key at the end of both arrays, creating the interpolator on the
// property's first key. It sets neither time nor value: until insertKeyTime and a value copy
// follow, the last key is not meaningful.
int incrementArraySizes(AnimObjBase* holder, OMobj_id group, OMobj_id count) {
    if (!holder) {
        ERRverror("incrementArraySizes", kDiscSeverity, "animObjPtr is null");
        return 0;
    }
    int ndim = 0;
    int64_t dims[8] = {};
    if (OMget_array_dims_n(holder->objId, &ndim, dims) != 1) ndim = 0;
    OMobj_id interp = disc_interp(holder, group);
    bool created = false;
    if (OMis_null_obj(interp)) {
        if (holder->dataType == OM_TYPE_UNSET) {
            ERRverror("", kDiscSeverity, "Data type unset for %s\n", holder->interpName);
            return 0;
        }
        const char* templ = disc_template(holder->dataType, ndim, dims);
        if (!templ) {
            ERRverror("", kDiscSeverity, "Data type unrecognized for %s\n", holder->interpName);
            return 0;
        }
        if (!OMis_null_obj(group)) interp = OMcreate_obj_from_path(templ, holder->interpName, group);
        created = !OMis_null_obj(interp);
    }
    if (OMis_null_obj(interp)) {
        ERRverror("incrementArraySizes", kDiscSeverity, "interpolatorId is null");
        return 0;
    }
    const OMobj_id keys = disc_sub(interp, "keysArray");
    const OMobj_id values = disc_sub(interp, "valuesArray");
    int64_t nkeys = 0;
    // When the size cannot be read, the array is taken as empty and this becomes its first key.
    nkeys = OMget_array_size_n(keys, &nkeys) == 1 ? nkeys + 1 : 1;
    int64_t u = 1;
    for (int i = 0; i < ndim && i < 8; ++i) u *= dims[i];
    OMset_array_size(values, nkeys * u);
    OMset_data_type(values, holder->dataType);
    OMset_array_size(keys, nkeys);
    if (created) {
        OMset_obj_ref(OMfind_subobj(interp, OMstr_to_name("loopCount"), 1), count, 0);
        if (u == 1) {
            OMset_obj_ref(OMfind_subobj(interp, OMstr_to_name("result"), 1), holder->objId, 0);
        } else {
            const OMobj_id result = OMfind_subobj(interp, OMstr_to_name("resultArray"), 1);
            OMset_array_size(result, u);
            OMset_data_type(result, holder->dataType);
            // The property follows the result from now on: the result starts from the
            // property's value, which the first key still has to read.
            int own = OM_TYPE_UNSET;
            void* now = nullptr;
            int64_t n = 0;
            if (OMget_array_sz_v(holder->objId, &own, &now, &n, OM_GET_ARRAY_RD) == 1 && now) {
                // A value of another length than one block would not match the size just given to
                // the result, so it is not copied.
                if (n == u) OMset_array(result, own, now, n, OM_SET_ARRAY_COPY);
                ARRfree(now);
            } else if (const int esize = DTYPEtype_size_of(holder->dataType); esize > 0) {
                // An unset property reads as zeros, as its holder captured it.
                std::vector<char> zeros(static_cast<size_t>(u * esize), 0);
                OMset_array(result, holder->dataType, zeros.data(), u, OM_SET_ARRAY_COPY);
            }
            OMlink_objs(holder->objId, result);
        }
    }
    return 1;
}

// Needs the room made by incrementArraySizes, and fails on an empty or unreadable array. A time
// equal to existing keys goes in after them.
int insertKeyTime(AnimObjBase* holder, OMobj_id group, float t, int64_t* index) {
    const OMobj_id keys = disc_sub(disc_interp(holder, group), "keysArray");
    std::vector<float> k;
    OMset_data_type(keys, DTYPE_FLOAT);
    if (OMis_null_obj(keys) || !disc_read(keys, &k) || k.empty()) return 0;
    // The last entry is the room for the new key.
    size_t at = 0;
    while (at + 1 < k.size() && k[at] <= t) ++at;
    // Shifts the later keys into the spare slot. For 0 1 2 plus the spare slot and t = 1.5, at is
    // 2, the 2 moves to the end and the keys become 0 1 1.5 2.
    for (size_t i = k.size() - 1; i > at; --i) k[i] = k[i - 1];
    k[at] = t;
    if (index) *index = static_cast<int64_t>(at);
    return disc_write(keys, k) ? 1 : 0;
}

// Matches t exactly, without a tolerance, so pass a time as it is stored. The result is always 1;
// whether a key was taken out of the array shows only in the index, which stays -1 otherwise.
int removeKeyTime(AnimObjBase* holder, OMobj_id group, float t, int64_t* index) {
    *index = -1;
    const OMobj_id interp = disc_interp(holder, group);
    if (OMis_null_obj(interp)) return 1;
    const OMobj_id keys = disc_sub(interp, "keysArray");
    std::vector<float> k;
    if (!disc_read(keys, &k)) return 1;
    size_t at = 0;
    while (at < k.size() && k[at] != t) ++at;
    if (at == k.size()) return 1;
    // An interpolator is not kept without keys: the last one takes the whole object with it,
    // values included. The index stays -1, as there is no block left to remove.
    if (k.size() == 1) {
        OMuser_destroy_obj(interp);
        return 1;
    }
    k.erase(k.begin() + static_cast<std::ptrdiff_t>(at));
    disc_write(keys, k);
    *index = static_cast<int64_t>(at);
    return 1;
}

// Index of the first key equal to t, compared exactly; -1 when there is none or the keys cannot be
// read.
int findExactKey(AnimObjBase* holder, OMobj_id group, float t, int64_t* index) {
    *index = -1;
    std::vector<float> k;
    if (!disc_read(disc_sub(disc_interp(holder, group), "keysArray"), &k)) return 1;
    for (size_t i = 0; i < k.size(); ++i)
        if (k[i] == t) {
            *index = static_cast<int64_t>(i);
            break;
        }
    return 1;
}

// Position a new key at t would take, before any room is made: for keys 0 1 2 and t = 1 it is 2,
// after the equal key, and for t = 5 it is 3, the size. Only a missing interpolator gives -1.
int findKeyInsertPos(AnimObjBase* holder, OMobj_id group, float t, int64_t* index) {
    *index = -1;
    const OMobj_id interp = disc_interp(holder, group);
    if (OMis_null_obj(interp)) return 1;
    std::vector<float> k;
    disc_read(disc_sub(interp, "keysArray"), &k);
    size_t at = 0;
    while (at < k.size() && k[at] <= t) ++at;
    *index = static_cast<int64_t>(at);
    return 1;
}

int addCurrentValue(AnimObjBase* holder, OMobj_id group, int64_t index) {
    if (!holder) return 0;
    const int type = holder->dataType;
    const char* word = type == OM_TYPE_STRING ? "string" : disc_type_word(type);
    // Types without a word here have no value storage below, so they count as done and not as an
    // error.
    if (!word) return 1;
    const char* gap = type == OM_TYPE_STRING ? " " : "  ";
    const OMobj_id interp = disc_interp(holder, group);
    if (OMis_null_obj(interp)) {
        ERRverror("", kDiscSeverity, "Error getting interpId for %s values array of:%s%s \n",
                  word, gap, holder->interpName);
        return 0;
    }
    const OMobj_id values = disc_sub(interp, "valuesArray");
    if (OMis_null_obj(values)) {
        ERRverror("", kDiscSeverity, "Error getting valuesId for %s values array of:%s%s \n",
                  word, gap, holder->interpName);
        return 0;
    }
    switch (type) {
        case DTYPE_INT:
            return disc_add_numeric<int>(holder, interp, values, index);
        case DTYPE_FLOAT:
            return disc_add_numeric<float>(holder, interp, values, index);
        case DTYPE_DOUBLE:
            return disc_add_numeric<double>(holder, interp, values, index);
        case DTYPE_LONG:
            return disc_add_numeric<int64_t>(holder, interp, values, index);
        default:
            break;
    }
    // Strings: one per key.
    char current[kAnimNameSize] = "";
    char* buf = current;
    if (OMget_str_val(holder->objId, &buf, sizeof current) != 1) current[0] = '\0';
    int64_t n = 0;
    if (OMget_array_size_n(values, &n) != 1 || n <= 0) return 1;
    // The last entry is the spare room, so only the n - 1 strings before it are read; inserting
    // the new one brings the count back to n.
    std::vector<std::string> s = disc_strings(values, n - 1);
    if (index < 0 || index > static_cast<int64_t>(s.size())) return 0;
    s.insert(s.begin() + index, current);
    return disc_write_strings(values, s) == 1 ? 1 : 0;
}

// Call it after removeKeyTime, with the index that gave: "keysArray" is one shorter by then, so
// nkeys + 1 is the key count the numeric values still match. An index of -1 changes nothing.
int removeValuesAt(AnimObjBase* holder, OMobj_id group, int64_t index) {
    if (!holder) return 1;
    const OMobj_id interp = disc_interp(holder, group);
    const OMobj_id values = disc_sub(interp, "valuesArray");
    if (OMis_null_obj(values)) return 1;
    int64_t nkeys = 0;
    OMget_array_size_n(disc_sub(interp, "keysArray"), &nkeys);
    switch (holder->dataType) {
        case DTYPE_INT:
            return disc_remove_numeric<int>(values, index, nkeys + 1);
        case DTYPE_FLOAT:
            return disc_remove_numeric<float>(values, index, nkeys + 1);
        case DTYPE_DOUBLE:
            return disc_remove_numeric<double>(values, index, nkeys + 1);
        case DTYPE_LONG:
            return disc_remove_numeric<int64_t>(values, index, nkeys + 1);
        case OM_TYPE_STRING: {
            int64_t n = 0;
            if (OMget_array_size_n(values, &n) != 1 || index < 0 || index >= n) return 1;
            std::vector<std::string> s = disc_strings(values, n);
            s.erase(s.begin() + index);
            disc_write_strings(values, s);
            return 1;
        }
        default:
            return 1;
    }
}

// Writes count strings into entries 0 to count - 1. The caller sets the array's size beforehand,
// as disc_write_strings does.
int replaceStringArray(OMobj_id id, char** strings, int64_t count) {
    if (count == 0) {
        OMset_str_array_val(id, 0, nullptr);
        return 1;
    }
    int st = 1;
    for (int64_t i = 0; i < count; ++i) st = OMset_str_array_val(id, i, strings[i]);
    if (count > 0 && st != 1) {
        ERRverror("replaceStringArray", kDiscSeverity,
                  "Error adding string to string object's valuesArray\n");
        return st;
    }
    return 1;
}
