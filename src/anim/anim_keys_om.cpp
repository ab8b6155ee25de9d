/*
 * Looks up, scales, moves and copies the times and values of animation keys that live in arrays of
 * objects. An edit copies the array into a vector, hands it to the array algorithms, and then
 * writes the result back, so a refused edit leaves the object as it was. Value edits also pick the
 * element type at run time and run one template for ints, floats, doubles, 64-bit ints and
 * strings. No state is kept between calls, and times and values are edited by separate calls that
 * the caller has to pair.
 */
#include "src/anim/anim_keys_om.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/om/params.h"
#include "src/anim/anim_keys.h"

namespace AnimatorClass {

namespace {

// A time array as a copy; nullopt when the object has no such sub-object.
std::optional<std::vector<float>> read_times(OMobj_id obj, const char* name) {
    if (OMis_null_obj(obj)) return std::nullopt;
    const kt::om::Params p(obj);
    if (OMis_null_obj(p.find(name))) return std::nullopt;
    ArrBlock<const float> a = p.get_array<float>(name);
    std::vector<float> v;
    // A sub-object that is there but hands out no array gives an empty vector, not nullopt.
    // Callers treat the two differently: scaleKeysArray returns 1 for no keys but 0 for no array.
    if (a) v.assign(a.get(), a.get() + a.size());
    return v;
}

bool write_times(OMobj_id obj, const char* name, const std::vector<float>& v) {
    return kt::om::Params(obj).set_array<float>(name, v.data(), static_cast<int64_t>(v.size()));
}

std::string path_of(OMobj_id id) {
    return OMobj_path_text(id, OMnull_obj);
}

// A numeric values array as a copy of its elements in T; empty when it has none.
template <typename T>
std::vector<T> read_values(const kt::om::Params& p) {
    ArrBlock<const T> a = p.get_array<T>("valuesArray");
    return a ? std::vector<T>(a.get(), a.get() + a.size()) : std::vector<T>{};
}

// Runs fn on the values in their own type and writes them back; true when written. Types
// other than int, float, 64-bit and double are left alone (true).
template <typename Fn>
bool with_numeric_values(const kt::om::Params& p, int type, Fn fn) {
    auto run = [&]<typename T>(T*) {
        std::vector<T> v = read_values<T>(p);
        // A false from fn skips the write and still counts as success, so moveArrayValue returns 1
        // in that case too.
        if (!fn(std::span<T>(v))) return true;
        return p.set_array<T>("valuesArray", v.data(), static_cast<int64_t>(v.size()));
    };
    switch (type) {
        case DTYPE_INT:
            return run(static_cast<int*>(nullptr));
        case DTYPE_FLOAT:
            return run(static_cast<float*>(nullptr));
        case DTYPE_DOUBLE:
            return run(static_cast<double*>(nullptr));
        case DTYPE_LONG:
            return run(static_cast<int64_t*>(nullptr));
        default:
            return true;
    }
}

}  // namespace

int getFirstFrameTime(OMobj_id control, float* time) {
    const auto t = read_times(control, "frameTimes");
    if (!t || t->empty()) return 0;
    *time = t->front();
    return 1;
}

int getFrameTime(OMobj_id control, int64_t index, float* time) {
    const auto t = read_times(control, "frameTimes");
    if (!t || index < 0 || index >= static_cast<int64_t>(t->size())) return 0;
    *time = (*t)[static_cast<size_t>(index)];
    return 1;
}

int findTimeInFrameTimes(OMobj_id control, float t, int64_t* index) {
    const auto times = read_times(control, "frameTimes");
    *index = times ? findTime(*times, t) : -1;
    return *index >= 0 ? 1 : 0;
}

int getPrevFrameTime(OMobj_id control, float t, float* prev) {
    const auto times = read_times(control, "frameTimes");
    // The qualified call picks the overload that takes the times themselves, so this is no
    // recursion; a missing array gives 0 before it is reached.
    return times && AnimatorClass::getPrevFrameTime(*times, t, prev) ? 1 : 0;
}

int scaleFrameTimes(OMobj_id control, float begin, float end, float factor) {
    auto times = read_times(control, "frameTimes");
    if (!times || times->empty()) return 0;
    scaleTimes(*times, begin, end, factor);
    return write_times(control, "frameTimes", *times) ? 1 : 0;
}

int findTimeInKeysArray(OMobj_id interp, float t, int64_t* index) {
    constexpr char kRoutine[] = "AnimatorClass::findTimeInKeysArray";
    *index = -1;
    if (OMis_null_obj(interp)) {
        ERRverror(kRoutine, 2, "no interpolator to look the key time %g up in",
                  static_cast<double>(t));
        return 0;
    }
    const auto keys = read_times(interp, "keysArray");
    if (!keys) {
        ERRverror(kRoutine, 2, "%s has no \"keysArray\"", path_of(interp).c_str());
        return 0;
    }
    *index = findTime(*keys, t);
    return 1;
}

int getInterpValuesArraySize(OMobj_id interp, int64_t* count) {
    const auto keys = read_times(interp, "keysArray");
    if (!keys) return 0;
    *count = static_cast<int64_t>(keys->size());
    return 1;
}

int scaleKeysArray(OMobj_id interp, float begin, float end, float factor) {
    auto keys = read_times(interp, "keysArray");
    if (!keys) return 0;
    if (keys->empty()) return 1;
    scaleTimes(*keys, begin, end, factor);
    return write_times(interp, "keysArray", *keys) ? 1 : 0;
}

int moveKeyTime(OMobj_id interp, float old_t, float new_t, int64_t* old_index, int64_t* new_index) {
    *old_index = -1;
    auto keys = read_times(interp, "keysArray");
    // moveArrayTime works on the copy, so a refusal leaves the object's keys as they were. Values
    // are not touched here: moveArrayValue has to follow with the two indices to keep each value
    // at its key.
    if (!keys || !moveArrayTime(*keys, old_t, new_t, old_index, new_index)) return 0;
    return write_times(interp, "keysArray", *keys) ? 1 : 0;
}

namespace {

// Runs op on the interpolator's value blocks (strings, or numbers in their own type) with the
// key count, and writes them back. 0 when it has no keys or no "valuesArray", or a write fails.
template <typename Op>
int edit_key_values(OMobj_id interp, const char* routine, Op op) {
    // The key count comes from the keys and not from the values, since a numeric array can hold
    // several elements for one key: 4 keys with 12 floats are blocks of three.
    const auto keys = read_times(interp, "keysArray");
    if (!keys || keys->empty()) return 0;
    const kt::om::Params p(interp);
    const OMobj_id values = p.find("valuesArray");
    int type = -1;
    if (OMis_null_obj(values) || OMget_data_type(values, &type) != 1) {
        ERRverror(routine, 2, "%s has no \"valuesArray\"", path_of(interp).c_str());
        return 0;
    }
    const auto nkeys = static_cast<int64_t>(keys->size());
    // Strings are held one for each key, so the span is exactly nkeys long; an element that cannot
    // be read takes part as an empty string.
    if (type == OM_TYPE_STRING) {
        std::vector<std::string> s;
        for (int64_t k = 0; k < nkeys; ++k)
            s.push_back(p.get_string("valuesArray", k).value_or(""));
        op(std::span<std::string>(s), nkeys);
        // The result of op is not looked at for strings: each one is written back, changed or not.
        // When a write fails, the elements before it have already been stored.
        for (int64_t k = 0; k < nkeys; ++k)
            if (OMset_str_array_val(values, k, s[static_cast<size_t>(k)].c_str()) != 1) return 0;
        return 1;
    }
    const bool ok = with_numeric_values(p, type, [&](auto v) { return op(v, nkeys); });
    return ok ? 1 : 0;
}

}  // namespace

int moveArrayValue(OMobj_id interp, int64_t from, int64_t to) {
    return edit_key_values(interp, "AnimatorClass::moveArrayValue", [&](auto v, int64_t nkeys) {
        using T = typename decltype(v)::value_type;
        return moveArrVal<T>(v, nkeys, from, to);
    });
}

// Call it after the new key time is in place: nkeys is read afresh and has to include it. The edit
// works inside a span, so a numeric array goes back with as many elements as it was read with.
int copyArrayValue(OMobj_id interp, int64_t from, int64_t to) {
    return edit_key_values(interp, "AnimatorClass::copyArrayValue", [&](auto v, int64_t nkeys) {
        using T = typename decltype(v)::value_type;
        return copyArrVal<T>(v, nkeys, from, to);
    });
}

// Works without the key times, as first and last are positions of single elements: with three
// floats a key, key 1 is 3 to 5. A string array passes the type switch untouched and gives 1.
int scaleValuesArray(OMobj_id interp, int64_t first, int64_t last, float factor) {
    constexpr char kRoutine[] = "AnimatorClass::scaleValuesArray";
    const kt::om::Params p(interp);
    int type = -1;
    if (OMis_null_obj(interp) || OMget_data_type(p.find("valuesArray"), &type) != 1) {
        ERRverror(kRoutine, 2, "%s has no \"valuesArray\"", path_of(interp).c_str());
        return 0;
    }
    const bool ok = with_numeric_values(p, type, [&](auto v) {
        using T = typename decltype(v)::value_type;
        scaleArrVal<T>(v, first, last, factor);
        return true;
    });
    return ok ? 1 : 0;
}

OMobj_id getInterpolator(const AnimObjBase* holder, OMobj_id group) {
    if (!holder || OMis_null_obj(group)) return OMnull_obj;
    return OMlookup_subobj(group, OMstr_to_name(holder->interpName), 0);
}

int getInterpKeysArray(const AnimObjBase* holder, OMobj_id group, std::vector<float>* keys) {
    // Cleared first, so that keys is empty on both failure returns and no caller goes on with the
    // times of an earlier call.
    keys->clear();
    const OMobj_id interp = getInterpolator(holder, group);
    if (OMis_null_obj(interp)) return -1;
    auto k = read_times(interp, "keysArray");
    if (!k) return 0;
    *keys = std::move(*k);
    return 1;
}

// Takes the id of the key array itself, where the other lookups take its owner, and searches the
// block without copying it into a vector.
int findKeyIndex(OMobj_id keys, float t, int64_t* index) {
    if (OMis_null_obj(keys)) return 0;
    int type = DTYPE_FLOAT;
    void* p = nullptr;
    int64_t n = 0;
    if (OMget_array_sz_v(keys, &type, &p, &n, OM_GET_ARRAY_RD) != 1 || !p) return 0;
    const ArrBlock<const float> a(static_cast<const float*>(p), n);
    const int64_t at = findTime(std::span<const float>(a.get(), static_cast<size_t>(n)), t);
    if (at < 0) return 0;
    *index = at;
    return 1;
}

int findTimeInKeysArray(const AnimObjBase* holder, OMobj_id group, float t, int64_t* index) {
    *index = -1;
    std::vector<float> keys;
    if (getInterpKeysArray(holder, group, &keys) != 1) return 0;
    *index = findTime(keys, t);
    return 1;
}

}  // namespace AnimatorClass
