// Discovery of animatable properties and the key arrays of their interpolators: the walk that
// makes one holder per property flagged "animate", the creation of a property's interpolator
// when it gets its first key, and the edits that keep "keysArray" and "valuesArray" in step.
#pragma once

#include <cstdint>

#include "platform/om/om.h"
#include "src/anim/anim_holders.h"

// Walks obj (the sub-object at index of parent) depth first and appends a holder for every
// animatable property not yet listed; listed ones are marked. Returns 1.
int ANIM_find_animatable(OMobj_id parent, int index, OMobj_id obj, AnimObjList* list);

// Makes room for one more key in the holder's interpolator, creating it (connected to the
// property and to the control's "count") when it is missing. 1, or 0 reported.
int incrementArraySizes(AnimObjBase* holder, OMobj_id group, OMobj_id count);
// Inserts t among the keys after every key not greater than it (the last entry is the room
// made above); *index is where it went. 1, or 0 when the keys cannot be read.
int insertKeyTime(AnimObjBase* holder, OMobj_id group, float t, int64_t* index);
// Removes the key exactly at t; *index is its position, or -1 when there is none or when the
// interpolator was destroyed with its only key. Returns 1.
int removeKeyTime(AnimObjBase* holder, OMobj_id group, float t, int64_t* index);
// First key exactly at t, or -1 (also when the interpolator is missing). Returns 1.
int findExactKey(AnimObjBase* holder, OMobj_id group, float t, int64_t* index);
// Index of the first key greater than t (the key count when none is); -1 when the
// interpolator is missing. Returns 1.
int findKeyInsertPos(AnimObjBase* holder, OMobj_id group, float t, int64_t* index);

// Writes the property's current value as the values of key index. 1, or 0 reported.
int addCurrentValue(AnimObjBase* holder, OMobj_id group, int64_t index);
// Removes the values of key index (the keys are already one fewer). Returns 1.
int removeValuesAt(AnimObjBase* holder, OMobj_id group, int64_t index);

// Writes count strings at indexes 0..count-1 of a string array; 1, or the failing status,
// reported.
int replaceStringArray(OMobj_id id, char** strings, int64_t count);
