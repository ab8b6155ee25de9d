/*
 * Gives an interpolator extra keys holding its earlier value, at the first frame time or at the
 * frame time before a given one. addFirstVal and addPrevVal pick that time from the control's
 * frameTimes and pass it to anim_key_at, which grows the arrays, inserts the key time and has
 * addExtraValues fill in the values, in that order. addExtraValues depends on the arrays having
 * grown already, since it moves later values up by one key into the spare room at the end. Having
 * nothing to do counts as success.
 */
#include "src/anim/anim_animator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/anim/anim_discover.h"
#include "src/anim/anim_keys.h"

namespace AnimatorClass {

namespace {

constexpr int kAnimatorSeverity = 2;

OMobj_id anim_sub(OMobj_id obj, const char* name) {
    if (OMis_null_obj(obj)) return OMnull_obj;
    return OMfind_subobj(obj, OMstr_to_name(name), 0);
}

// Copies the array out and frees the block it was handed, so callers hold an ordinary vector. A
// failed read gives an empty vector, just like an array with no elements.
template <typename T>
std::vector<T> anim_read(OMobj_id id) {
    int type = DTYPEcode_of<T>::value;
    void* p = nullptr;
    int64_t n = 0;
    if (OMget_array_sz_v(id, &type, &p, &n, OM_GET_ARRAY_RD) != 1 || !p) return {};
    std::vector<T> v(static_cast<const T*>(p), static_cast<const T*>(p) + n);
    ARRfree(p);
    return v;
}

// The holder's captured value as one block of T.
template <typename T>
std::vector<T> anim_captured(const AnimObjBase* holder, int64_t u, bool array) {
    // Zero-filled, so an array holder with a null value pointer yields u zeros. The casts hold
    // only while T matches the holder's dataType, which the switch in addExtraValues sees to.
    std::vector<T> block(static_cast<size_t>(u), T{});
    if (array) {
        const T* src = static_cast<const AnimObj<T*>*>(holder)->value;
        if (src) std::copy(src, src + u, block.begin());
    } else {
        block[0] = static_cast<const AnimObj<T>*>(holder)->value;
    }
    return block;
}

// The arrays already have room for the new key, so nkeys counts it and the last u values are
// spare. With nkeys 3, u 2, i 1 and values a b c d 0 0, the block is a b, c d moves up by one key,
// and the result is a b a b c d.
template <typename T>
int anim_extra_numeric(const AnimObjBase* holder, OMobj_id interp, OMobj_id values, int64_t i) {
    int ndim = 0;
    int64_t dims[8] = {};
    // An object without dimensions is a scalar and leaves u at 1; dimensions 3 and 4 give u = 12.
    if (OMget_array_dims_n(holder->objId, &ndim, dims) != 1) ndim = 0;
    int64_t u = 1;
    for (int d = 0; d < ndim && d < 8; ++d) u *= dims[d];
    int64_t nkeys = 0;
    OMget_array_size_n(anim_sub(interp, "keysArray"), &nkeys);
    OMset_data_type(values, holder->dataType);
    std::vector<T> vals = anim_read<T>(values);
    int64_t total = 0;
    OMget_array_size_n(values, &total);
    vals.resize(static_cast<size_t>(total));
    std::vector<T> block;
    if (i == 0) {
        // A holder made for an array owns a copy of exactly u values.
        block = anim_captured<T>(holder, u, ndim > 0);
    } else {
        if (nkeys == 0) {
            ERRverror("AnimatorClass::addExtraValues", kAnimatorSeverity, "Number of keys is zero");
            return 0;
        }
        // For a later key the width comes from the array itself: 12 values over 4 keys give u = 3,
        // and key i-1 then covers elements (i-1)*3 up to i*3.
        u = total / nkeys;
        if (i * u > total) return 0;
        block.assign(vals.begin() + (i - 1) * u, vals.begin() + i * u);
    }
    if (nkeys <= 0 || i < 0 || i >= nkeys || total < nkeys * u) return 0;
    std::vector<T> grown(vals);
    std::copy(vals.begin() + i * u, vals.end() - u, grown.begin() + (i + 1) * u);
    std::copy(block.begin(), block.end(), grown.begin() + i * u);
    return OMset_array(values, DTYPEcode_of<T>::value, grown.data(),
                       static_cast<int64_t>(grown.size()), OM_SET_ARRAY_COPY) == 1
               ? 1
               : 0;
}

// Reads only the first n-1 strings because the last place is the room made for the new key. With n
// = 3, strings a and b, and i = 1, the result is a, a, b. A string that cannot be read becomes
// empty.
int anim_extra_string(const AnimObjBase* holder, OMobj_id values, int64_t i) {
    int64_t n = 0;
    if (OMget_array_size_n(values, &n) != 1 || n <= 0 || i < 0 || i >= n) return 1;
    std::vector<std::string> s;
    for (int64_t k = 0; k + 1 < n; ++k) {
        char* text = nullptr;
        s.emplace_back(OMget_str_array_val(values, k, &text, 0) == 1 && text ? text : "");
        std::free(text);
    }
    const char* captured = static_cast<const AnimObj<char*>*>(holder)->value;
    const std::string added = i > 0 ? s[static_cast<size_t>(i - 1)] : (captured ? captured : "");
    s.insert(s.begin() + i, added);
    std::vector<char*> ptrs;
    for (std::string& x : s) ptrs.push_back(x.data());
    return replaceStringArray(values, ptrs.data(), static_cast<int64_t>(ptrs.size())) == 1 ? 1 : 0;
}

// Also decides which types are supported: on a null word addExtraValues returns 1 and writes
// nothing.
const char* anim_type_word(int type) {
    switch (type) {
        case DTYPE_INT:
            return "integer";
        case DTYPE_FLOAT:
            return "float";
        case DTYPE_LONG:
            return "long";
        case OM_TYPE_STRING:
            return "string";
        default:
            return nullptr;
    }
}

// A key at time t for the holder's interpolator, unless it has one within 0.001.
int anim_key_at(AnimObjBase* holder, OMobj_id group, OMobj_id count, float t,
                const char* routine) {
    const OMobj_id interp =
        OMis_null_obj(group) ? OMnull_obj : OMlookup_subobj(group, OMstr_to_name(holder->interpName), 0);
    if (!OMis_null_obj(interp)) {
        const std::vector<float> keys = anim_read<float>(anim_sub(interp, "keysArray"));
        if (findTime(keys, t) >= 0) return 1;
    }
    // The order matters: the arrays grow first, insertKeyTime then finds the index in the grown
    // array, and addExtraValues needs that index to place the values.
    if (incrementArraySizes(holder, group, count) != 1) {
        ERRverror(routine, kAnimatorSeverity,
                  "Error in incrementing keysArray and valuesArray in AnimControl object");
        return 0;
    }
    int64_t i = -1;
    if (insertKeyTime(holder, group, t, &i) != 1) {
        ERRverror(routine, kAnimatorSeverity, "Error in adding to keysArray in AnimControl object");
        return 0;
    }
    if (addExtraValues(holder, group, i) != 1) {
        ERRverror(routine, kAnimatorSeverity,
                  "Error in adding to valuesArray in AnimControl object");
        return 0;
    }
    return 1;
}

}  // namespace

int addExtraValues(AnimObjBase* holder, OMobj_id group, int64_t i) {
    if (!holder) return 0;
    const char* word = anim_type_word(holder->dataType);
    if (!word) return 1;
    const OMobj_id interp =
        OMis_null_obj(group) ? OMnull_obj : OMlookup_subobj(group, OMstr_to_name(holder->interpName), 0);
    if (OMis_null_obj(interp)) {
        ERRverror("AnimatorClass::addExtraValuesToArray", kAnimatorSeverity,
                  "Error getting interpId for %s values array of: %s", word, holder->interpName);
        return 0;
    }
    const OMobj_id values = anim_sub(interp, "valuesArray");
    if (OMis_null_obj(values)) {
        ERRverror("AnimatorClass::addExtraValuesToArray", kAnimatorSeverity,
                  "Error getting valuesId for %s values array of: %s", word, holder->interpName);
        return 0;
    }
    switch (holder->dataType) {
        case DTYPE_INT:
            return anim_extra_numeric<int>(holder, interp, values, i);
        case DTYPE_FLOAT:
            return anim_extra_numeric<float>(holder, interp, values, i);
        case DTYPE_LONG:
            return anim_extra_numeric<int64_t>(holder, interp, values, i);
        // Only strings get here, because anim_type_word has already turned away the other types.
        default:
            return anim_extra_string(holder, values, i);
    }
}

int addFirstVal(AnimObjBase* holder, OMobj_id control, OMobj_id group, OMobj_id count) {
    if (!holder) return 0;
    // front() is the earliest time only as long as frameTimes is in ascending order, which the
    // control's insertion maintains.
    const std::vector<float> times = anim_read<float>(anim_sub(control, "frameTimes"));
    if (times.empty()) return 1;
    return anim_key_at(holder, group, count, times.front(), "AnimatorClass::updateInterpolators");
}

int addPrevVal(AnimObjBase* holder, OMobj_id control, float t, OMobj_id group, OMobj_id count) {
    if (!holder) return 0;
    const std::vector<float> times = anim_read<float>(anim_sub(control, "frameTimes"));
    float prev = 0;
    if (!getPrevFrameTime(times, t, &prev)) return 1;
    return anim_key_at(holder, group, count, prev, "AnimatorClass::completeFrames");
}

}  // namespace AnimatorClass
