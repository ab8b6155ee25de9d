// Key times and key values of an interpolator track: lookups that treat times within 0.001 as
// one key, and the moves, copies and scalings of whole value blocks (one block per key).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace AnimatorClass {

// Two key times closer than this are the same key.
inline constexpr float kTimeTolerance = 0.001f;

// Index of the key at t (within the tolerance) in ascending times, or -1.
int64_t findTime(std::span<const float> times, float t);
// First key not earlier than t, or -1 when every key is earlier.
int64_t findKeyAtOrAfter(std::span<const float> keys, float t);
// The key exactly at t, else the key before the first later one (-1 when that is the first);
// -1 with false when no key equals or exceeds t.
bool findKeyAtOrBefore(std::span<const float> keys, float t, int64_t* index);
// Last time below t; false when there is none or the track holds a single time.
bool getPrevFrameTime(std::span<const float> times, float t, float* prev);
// Position at which a new time goes: after every time not greater than it.
int64_t insertPosition(std::span<const float> times, float t);
// Inserts t after any equal times and returns its index.
int64_t insertTime(std::vector<float>& times, float t);
// Removes the time exactly equal to old_t and inserts new_t in order; false (times unchanged,
// *old_index -1) when old_t is not there.
bool moveArrayTime(std::span<float> times, float old_t, float new_t, int64_t* old_index,
                   int64_t* new_index);
// Every time in [begin, end] is multiplied by factor (not re-sorted).
void scaleTimes(std::span<float> times, float begin, float end, float factor);
// Product of the dimensions (1 for none).
int64_t getUnitElements(std::span<const int64_t> dims);

// Block k of nkeys blocks moves to position to; the others close up. False for no keys.
template <typename T>
bool moveArrVal(std::span<T> vals, int64_t nkeys, int64_t from, int64_t to);
// Values grown by one unset block at the end: block `from` (an index before the growth) is
// copied to position `to` and blocks to..K-2 shift one towards the end. False for no keys.
template <typename T>
bool copyArrVal(std::span<T> vals, int64_t nkeys, int64_t from, int64_t to);
// Values first..last (clamped to the array) multiplied by factor.
template <typename T>
void scaleArrVal(std::span<T> vals, int64_t first, int64_t last, float factor);
// Inserts one block at key position `at` of the track, moving later blocks towards the end.
template <typename T>
void insertBlock(std::vector<T>& vals, int64_t nkeys, int64_t at, std::span<const T> block);

}  // namespace AnimatorClass
