/*
 * Finds, inserts, moves and scales the keys of a track whose times and values lie in parallel
 * arrays, with one equal-sized block of values per key. Indices from the time routines serve as
 * key positions in the block routines, so a change to the times must be matched in the values with
 * the same indices to keep them in step. Searches rely on ascending times. Only findTime applies
 * the tolerance; the other comparisons are exact.
 */
#include "src/anim/anim_keys.h"

#include <algorithm>
#include <cmath>

#include "platform/base/err.h"

namespace AnimatorClass {

// Returns the first time within the tolerance, not the nearest one. With times 1 and 2, a t of
// 1.0005 gives 0 and 1.5 gives -1.
int64_t findTime(std::span<const float> times, float t) {
    for (size_t k = 0; k < times.size(); ++k) {
        const float e = times[k];
        if (std::fabs(e - t) <= kTimeTolerance) return static_cast<int64_t>(k);
        if (e - t > kTimeTolerance) break;  // ascending: nothing later can match
    }
    return -1;
}

int64_t findKeyAtOrAfter(std::span<const float> keys, float t) {
    for (size_t k = 0; k < keys.size(); ++k)
        if (keys[k] >= t) return static_cast<int64_t>(k);
    return -1;
}

// A true result can still carry index -1, so callers must check both. For keys 0, 10, 20: t = 15
// gives 1, t = -5 gives -1 with true, and t = 25 gives -1 with false. Among equal keys the first
// is chosen.
bool findKeyAtOrBefore(std::span<const float> keys, float t, int64_t* index) {
    for (size_t k = 0; k < keys.size(); ++k) {
        if (keys[k] == t) {
            *index = static_cast<int64_t>(k);
            return true;
        }
        if (keys[k] > t) {
            *index = static_cast<int64_t>(k) - 1;
            return true;
        }
    }
    *index = -1;
    return false;
}

// Strictly earlier: for times 0, 10, 20 and t = 10 the answer is 0. *prev is written only on
// success.
bool getPrevFrameTime(std::span<const float> times, float t, float* prev) {
    if (times.size() <= 1) return false;
    float found = -1.0f;
    bool any = false;
    for (const float e : times) {
        if (!(e < t)) break;
        found = e;
        any = true;
    }
    if (!any) return false;
    *prev = found;
    return true;
}

int64_t insertPosition(std::span<const float> times, float t) {
    return std::upper_bound(times.begin(), times.end(), t) - times.begin();
}

int64_t insertTime(std::vector<float>& times, float t) {
    const int64_t at = insertPosition(times, t);
    times.insert(times.begin() + at, t);
    return at;
}

// Moving 10 to 25 in 0, 10, 20, 30 gives 0, 20, 25, 30 with indices 1 and 2. The new index counts
// positions after the removal, which is what moveArrVal expects as its target. Only the first of
// equal times is moved.
bool moveArrayTime(std::span<float> times, float old_t, float new_t, int64_t* old_index,
                   int64_t* new_index) {
    *old_index = -1;
    std::vector<float> rest;
    rest.reserve(times.size());
    for (size_t k = 0; k < times.size(); ++k) {
        if (*old_index < 0 && times[k] == old_t)
            *old_index = static_cast<int64_t>(k);
        else
            rest.push_back(times[k]);
    }
    if (*old_index < 0) return false;
    *new_index = insertTime(rest, new_t);
    std::copy(rest.begin(), rest.end(), times.begin());
    return true;
}

// Scaling part of a track can carry a time past its neighbours, while the searches above need
// ascending order.
void scaleTimes(std::span<float> times, float begin, float end, float factor) {
    for (float& e : times)
        if (e >= begin && e <= end) e *= factor;
}

int64_t getUnitElements(std::span<const int64_t> dims) {
    int64_t p = 1;
    for (const int64_t d : dims) p *= d;
    return p;
}

namespace {

// Values per key of an array of `count` values, or -1 after the report when there are no keys.
int64_t values_per_key(size_t count, int64_t nkeys, const char* routine) {
    if (nkeys <= 0) {
        ERRverror(routine, 2, "Number of keys is zero");
        return -1;
    }
    return static_cast<int64_t>(count) / nkeys;
}

}  // namespace

template <typename T>
bool moveArrVal(std::span<T> vals, int64_t nkeys, int64_t from, int64_t to) {
    const int64_t u = values_per_key(vals.size(), nkeys, "AnimatorClass::moveArrVal");
    if (u < 0) return false;
    // Positions outside the track, or equal ones, change nothing yet count as success; false is
    // kept for a track without keys.
    if (from < 0 || to < 0 || from >= nkeys || to >= nkeys || from == to) return true;
    const auto first = vals.begin() + std::min(from, to) * u;
    const auto last = vals.begin() + (std::max(from, to) + 1) * u;
    // Rotating by one block shifts the blocks in between by one place: with blocks A B C, moving 0
    // to 2 gives B C A, and moving 2 to 0 gives C A B.
    if (from < to)
        std::rotate(first, first + u, last);
    else
        std::rotate(first, last - u, last);
    return true;
}

template <typename T>
bool copyArrVal(std::span<T> vals, int64_t nkeys, int64_t from, int64_t to) {
    const int64_t u = values_per_key(vals.size(), nkeys, "AnimatorClass::copyArrVal");
    if (u < 0) return false;
    // nkeys already counts the added slot, so the last block is no valid source.
    if (from < 0 || to < 0 || from >= nkeys - 1 || to >= nkeys) return true;
    // Copied out first, because the shift may overwrite the source. With A B C and a free slot,
    // copying 0 to 2 gives A B A C.
    std::vector<T> block(vals.begin() + from * u, vals.begin() + (from + 1) * u);
    std::move_backward(vals.begin() + to * u, vals.begin() + (nkeys - 1) * u,
                       vals.begin() + nkeys * u);
    std::move(block.begin(), block.end(), vals.begin() + to * u);
    return true;
}

// first and last index single values, not keys. Integers are scaled as float and truncated: 5
// times 0.5 gives 2.
template <typename T>
void scaleArrVal(std::span<T> vals, int64_t first, int64_t last, float factor) {
    const int64_t n = static_cast<int64_t>(vals.size());
    for (int64_t k = std::max<int64_t>(first, 0); k <= last && k < n; ++k) {
        if constexpr (std::is_same_v<T, double>)
            vals[k] *= static_cast<double>(factor);
        else if constexpr (std::is_same_v<T, float>)
            vals[k] *= factor;
        else
            vals[k] = static_cast<T>(static_cast<float>(vals[k]) * factor);
    }
}

// nkeys is the count before the insertion, and the block's own size sets the stride: at = 1 with
// blocks of 2 inserts before value 2. block must not point into vals, since the insertion may move
// its storage.
template <typename T>
void insertBlock(std::vector<T>& vals, int64_t nkeys, int64_t at, std::span<const T> block) {
    const int64_t u = static_cast<int64_t>(block.size());
    const int64_t pos = std::clamp<int64_t>(at, 0, nkeys) * u;
    vals.insert(vals.begin() + std::min<int64_t>(pos, static_cast<int64_t>(vals.size())),
                block.begin(), block.end());
}

// The templates are defined in this source file, so other files can link only against the types
// instantiated here; a new value type has to be added to this list.
#define KT_ANIM_KEY_TYPES(X) X(int) X(float) X(double) X(int64_t) X(int16_t) X(uint8_t)
#define KT_ANIM_INST(T)                                                   \
    template bool moveArrVal<T>(std::span<T>, int64_t, int64_t, int64_t); \
    template bool copyArrVal<T>(std::span<T>, int64_t, int64_t, int64_t); \
    template void scaleArrVal<T>(std::span<T>, int64_t, int64_t, float);  \
    template void insertBlock<T>(std::vector<T>&, int64_t, int64_t, std::span<const T>);
KT_ANIM_KEY_TYPES(KT_ANIM_INST)
template bool moveArrVal<std::string>(std::span<std::string>, int64_t, int64_t, int64_t);
template bool copyArrVal<std::string>(std::span<std::string>, int64_t, int64_t, int64_t);
// Strings get no scaleArrVal, as they cannot be multiplied.
template void insertBlock<std::string>(std::vector<std::string>&, int64_t, int64_t,
                                       std::span<const std::string>);
#undef KT_ANIM_INST
#undef KT_ANIM_KEY_TYPES

}  // namespace AnimatorClass
