// Key-time operations on objects: the frame times of an animation control ("frameTimes") and
// the key times of one interpolator ("keysArray"), looked up and scaled in place.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/om/om.h"
#include "src/anim/anim_holders.h"

namespace AnimatorClass {

// 1 and the first frame time when "frameTimes" holds any; else 0.
int getFirstFrameTime(OMobj_id control, float* time);
// 1 and frame time `index` when it exists; else 0.
int getFrameTime(OMobj_id control, int64_t index, float* time);
// 1 and the index of the frame time at t (within 0.001); else 0 with index -1.
int findTimeInFrameTimes(OMobj_id control, float t, int64_t* index);
// 1 and the last frame time below t; 0 when there is none or only one frame time.
int getPrevFrameTime(OMobj_id control, float t, float* prev);
// Frame times in [begin, end] multiplied by factor; 1, or 0 when there are none to scale.
int scaleFrameTimes(OMobj_id control, float begin, float end, float factor);

// The key at t of an interpolator: 1 with its index or -1; 0, reported, when the id is null or
// the interpolator has no "keysArray".
int findTimeInKeysArray(OMobj_id interp, float t, int64_t* index);
// 1 and the interpolator's key count; 0 when it has no "keysArray".
int getInterpValuesArraySize(OMobj_id interp, int64_t* count);
// Key times of the interpolator in [begin, end] multiplied by factor; 0 when it is missing.
int scaleKeysArray(OMobj_id interp, float begin, float end, float factor);
// Moves the key at exactly old_t to new_t, after any keys equal to new_t; 0 (keys unchanged,
// old index -1) when there is no key at old_t.
int moveKeyTime(OMobj_id interp, float old_t, float new_t, int64_t* old_index, int64_t* new_index);

// Moves the value block of key `from` to key position `to` (the others close up), as a key
// time moved with moveKeyTime takes its values along. Int, float, 64-bit and string values;
// other types are left alone. 1, or 0 when the interpolator has no keys or values.
int moveArrayValue(OMobj_id interp, int64_t from, int64_t to);
// Writes a copy of key `from`'s value block at key position `to`, the later blocks moving one
// key towards the end: the keys have grown by one (the new time already in place) and `from` is
// the source key's position before that. 1, or 0 when the interpolator has no keys or values.
int copyArrayValue(OMobj_id interp, int64_t from, int64_t to);
// Multiplies the values at positions first..last of a numeric values array by factor; strings
// and other types are left alone. 1, or 0, reported, when the values are missing.
int scaleValuesArray(OMobj_id interp, int64_t first, int64_t last, float factor);

// The interpolator of a holder in the control's group, or the null id when it has none yet.
OMobj_id getInterpolator(const AnimObjBase* holder, OMobj_id group);
// A copy of the key times of the holder's interpolator: 1, -1 (keys empty) when the
// interpolator is missing, 0 when it has no readable "keysArray".
int getInterpKeysArray(const AnimObjBase* holder, OMobj_id group, std::vector<float>* keys);
// 1 and the index of the key at t (within 0.001) of a "keysArray"; else 0, index unchanged.
int findKeyIndex(OMobj_id keys, float t, int64_t* index);
// The key at t of the holder's interpolator: 1 with its index or -1; 0 without a report when the
// interpolator or its "keysArray" is missing.
int findTimeInKeysArray(const AnimObjBase* holder, OMobj_id group, float t, int64_t* index);

}  // namespace AnimatorClass
