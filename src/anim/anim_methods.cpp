/*
 * Computes the current value of keyframed properties: an update method reads a time, the key times
 * and the key values from its object's members, has an interpolation routine work out the value at
 * that time and stores it back in the object. An update without a time or without keys ends
 * quietly, and a values array too short for its keys is reported before it is used. Results are
 * written only when they differ from what the object holds, so an idle update causes no change.
 * Nothing is kept here between calls. A return of 1 covers both a value stored and nothing to do,
 * while 0 goes with an error report.
 */
#include "src/anim/anim_methods.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/om/params.h"
#include "src/anim/anim_control.h"
#include "src/anim/anim_interp.h"
#include "src/anim/anim_list.h"
#include "src/anim/geom_cap.h"
#include "src/anim/keyframe.h"

namespace {

constexpr int kMethodFlags = 0x42;

// The evaluation time and the key times of an interpolator; no time or no keys: nothing to do.
struct Track {
    float t = 0.0f;
    ArrBlock<const float> keys;
    // At least 1 in any track read_track returns; array_update divides by it.
    int64_t n = 0;
};

// Takes the time from "loopCount" and the key times from "keysArray". An empty result tells the
// update methods to return 1 and leave their result member as it was.
std::optional<Track> read_track(const kt::om::Params& p) {
    const std::optional<double> count = p.get<double>("loopCount");
    if (!count) return std::nullopt;
    Track tr;
    tr.t = static_cast<float>(*count);
    tr.keys = p.get_array<float>("keysArray");
    tr.n = tr.keys ? tr.keys.size() : 0;
    if (tr.n <= 0) return std::nullopt;
    return tr;
}

// Returns -1 when the type cannot be read, which sends the callers' switches to their "Bad
// DataType" branch.
int values_type(const kt::om::Params& p) {
    int type = -1;
    if (OMget_data_type(p.find("valuesArray"), &type) != 1) return -1;
    return type;
}

// The object's path, so that a report names the interpolator it is about.
std::string object_path(const kt::om::Params& p) {
    return OMobj_path_text(p.id(), OMnull_obj);
}

// A values array with fewer values than keys cannot give every key a value.
bool too_few_values(const char* routine, const kt::om::Params& p, int64_t nvals, int64_t n,
                    int64_t per_key) {
    // With 3 keys of 16 values each, 48 are needed: 47 are reported, while 48 or more pass. The
    // scalar interpolators are handed only the key count, so this check has to come before them.
    if (nvals >= n * per_key) return false;
    ERRverror(routine, 2, "%s: \"valuesArray\" holds %lld values for %lld keys, %lld needed",
              object_path(p).c_str(), static_cast<long long>(nvals), static_cast<long long>(n),
              static_cast<long long>(n * per_key));
    return true;
}

// One body for the four scalar types: `get` reads the held result, `interp` works out the new one
// and `set` stores it. When `interp` returns anything but 1, nothing is stored and the update
// still succeeds.
template <typename T, typename Get, typename Interp, typename Set>
int scalar_update(const kt::om::Params& p, const Track& tr, Get get, Interp interp, Set set) {
    constexpr char kRoutine[] = "ANIM_ScalarInterpolator::update";
    ArrBlock<const T> vals = p.get_array<T>("valuesArray");
    const int64_t nvals = vals ? vals.size() : 0;
    if (too_few_values(kRoutine, p, nvals, tr.n, 1)) return 0;
    T value = get();
    // Writing back the value already held would look like a fresh change to whatever records
    // the property's changes (the animation control keys every changed property).
    const T held = value;
    // `get` falls back to 0 when there is no result yet, so an interpolated 0 would look like the
    // value already held. This test lets that first 0 be written.
    const bool has_value = OMvalid_obj(p.find("result"), OMnull_obj, 0) == 1;
    const int order = p.get<int>("interpType", 0);
    if (interp(tr.keys.get(), vals.get(), tr.n, tr.t, order, &value) == 1 &&
        !(has_value && value == held) && !set(value)) {
        ERRverror(kRoutine, 2, "%s: cannot set \"result\"", object_path(p).c_str());
        return 0;
    }
    return 1;
}

// Stores the n values of `out` as "resultArray" unless it holds them already (see
// scalar_update) → 1; 0 after the report when they cannot be stored.
template <typename T>
int store_result_array(const kt::om::Params& p, const char* routine, const T* out, int64_t n) {
    // The sizes are compared first, so std::equal never reads past the end of the held array.
    ArrBlock<const T> held = p.get_array<T>("resultArray");
    if (held && held.size() == n && std::equal(out, out + n, held.get())) return 1;
    if (!p.set_array<T>("resultArray", out, n)) {
        ERRverror(routine, 2, "%s: cannot set \"resultArray\"", object_path(p).c_str());
        return 0;
    }
    return 1;
}

// Interpolates whole arrays: the values are split evenly over the keys, and the result has one
// key's share. 12 values for 4 keys give a result of 3 elements. The check above the division
// guarantees at least one element.
template <typename T, typename Interp>
int array_update(const kt::om::Params& p, const Track& tr, Interp interp) {
    constexpr char kRoutine[] = "ANIM_ArrayInterpolator::update";
    ArrBlock<const T> vals = p.get_array<T>("valuesArray");
    const int64_t nvals = vals ? vals.size() : 0;
    if (too_few_values(kRoutine, p, nvals, tr.n, 1)) return 0;
    std::vector<T> out(static_cast<size_t>(nvals / tr.n));
    interp(tr.keys.get(), vals.get(), tr.n, nvals, tr.t, p.get<int>("interpType", 0), out.data());
    return store_result_array<T>(p, kRoutine, out.data(), static_cast<int64_t>(out.size()));
}

}  // namespace

int ANIM_ScalarInterpolator_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const std::optional<Track> tr = read_track(p);
    if (!tr) return 1;
    switch (values_type(p)) {
        // These two types are accepted but leave "result" untouched; the array method below
        // handles them as int instead.
        case DTYPE_BYTE:
        case DTYPE_SHORT:
            return 1;
        case DTYPE_INT:
            return scalar_update<int>(
                p, *tr, [&] { return p.get<int>("result", 0); }, ANIM_interp_int,
                [&](int v) { return p.set("result", v); });
        case DTYPE_FLOAT:
            // The member is read and written as a double but compared as a float. A float survives
            // the trip to double and back unchanged, so the comparison with the held value stays
            // exact.
            return scalar_update<float>(
                p, *tr, [&] { return static_cast<float>(p.get<double>("result", 0.0)); },
                ANIM_interp_float,
                [&](float v) { return p.set("result", static_cast<double>(v)); });
        case DTYPE_DOUBLE:
            return scalar_update<double>(
                p, *tr, [&] { return p.get<double>("result", 0.0); }, ANIM_interp_double,
                [&](double v) { return p.set("result", v); });
        case DTYPE_LONG:
            return scalar_update<int64_t>(
                p, *tr, [&] { return p.get<int64_t>("result", 0); }, ANIM_interp_long,
                [&](int64_t v) { return p.set("result", v); });
        default:
            ERRverror("", kMethodFlags, "Bad DataType\n");
            return 0;
    }
}

int ANIM_ArrayInterpolator_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const std::optional<Track> tr = read_track(p);
    if (!tr) return 1;
    switch (values_type(p)) {
        // The narrow integer types share the int version, so their result is stored as an int
        // array.
        case DTYPE_BYTE:
        case DTYPE_SHORT:
        case DTYPE_INT:
            return array_update<int>(p, *tr, ANIM_interp_int_array);
        case DTYPE_FLOAT:
            return array_update<float>(p, *tr, ANIM_interp_float_array);
        case DTYPE_DOUBLE:
            return array_update<double>(p, *tr, ANIM_interp_double_array);
        case DTYPE_LONG:
            return array_update<int64_t>(p, *tr, ANIM_interp_long_array);
        default:
            ERRverror("", kMethodFlags, "Bad DataType\n");
            return 0;
    }
}

// Strings are not blended: the time picks one key, and that key's string becomes the result.
int ANIM_StringInterpolator_update(OMobj_id obj, int, int) {
    constexpr char kRoutine[] = "ANIM_StringInterpolator::update";
    const kt::om::Params p(obj);
    const std::optional<Track> tr = read_track(p);
    if (!tr) return 1;
    const int64_t k = ANIM_string_key(tr->keys.get(), tr->n, tr->t);
    // A negative index means no key was picked, so the held string stays.
    if (k < 0) return 1;
    const std::optional<std::string> chosen = p.get_string("valuesArray", k);
    if (!chosen) {
        ERRverror(kRoutine, 2, "%s: \"valuesArray\" has no string for key %lld",
                  object_path(p).c_str(), static_cast<long long>(k));
        return 0;
    }
    // An unset result compares unequal to any chosen string, so even an empty string is written
    // the first time.
    if (p.get_string("result") == chosen) return 1;
    if (!p.set("result", *chosen)) {
        ERRverror(kRoutine, 2, "%s: cannot set \"result\"", object_path(p).c_str());
        return 0;
    }
    return 1;
}

// Each key holds 16 floats, so 2 keys need at least 32 values. The outcome is one 16-float matrix
// in "resultArray".
int ANIM_TransformMatrixInterpolator_update(OMobj_id obj, int, int) {
    constexpr char kRoutine[] = "ANIM_TransformMatrixInterpolator::update";
    const kt::om::Params p(obj);
    const std::optional<Track> tr = read_track(p);
    if (!tr) return 1;
    ArrBlock<const float> vals = p.get_array<float>("valuesArray");
    const int64_t nvals = vals ? vals.size() : 0;
    if (too_few_values(kRoutine, p, nvals, tr->n, 16)) return 0;
    // Stays -1 unless the interpolation reports a direction; only a value of 0 or more is passed
    // on to "reverseDirection".
    int reverse = -1;
    float out[16] = {};
    const XformWrite w =
        ANIM_interp_xform(tr->keys.get(), vals.get(), tr->n, nvals, tr->t,
                          p.get<int>("quatOrEuler", 0), p.get<int>("interpType", 0), &reverse, out);
    // Any other outcome leaves both members as they were and still counts as success.
    if (w != XformWrite::written) return 1;
    if (reverse >= 0) p.set("reverseDirection", reverse);
    return store_result_array<float>(p, kRoutine, out, 16);
}

namespace {

const OMnamed_func kAnimMethods[] = {
    {OMgeneric(ANIM_ScalarInterpolator_update), "ANIM_ScalarInterpolator_update"},
    {OMgeneric(ANIM_ArrayInterpolator_update), "ANIM_ArrayInterpolator_update"},
    {OMgeneric(ANIM_StringInterpolator_update), "ANIM_StringInterpolator_update"},
    {OMgeneric(ANIM_TransformMatrixInterpolator_update), "ANIM_TransformMatrixInterpolator_update"},
};

}  // namespace

// Each group is entered even when an earlier one failed: three results are taken beforehand, and
// the key-frame call stands first in the condition, where nothing can short-circuit it.
int KTanim_register() {
    const int ok = OMadd_named_funcs_family(kAnimMethods, static_cast<int>(std::size(kAnimMethods)),
                                            OM_FUNC_METHOD);
    const int lists = KTanim_list_register();
    const int ctl = KTanim_control_register();
    const int capture = KTgeom_cap_register();
    return KTkeyframe_register() == 1 && lists == 1 && ctl == 1 && capture == 1 ? ok : 0;
}
