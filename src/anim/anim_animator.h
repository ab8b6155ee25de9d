// The animator's operations that the animation control needs while it records and deletes key
// frames: the extra keys an interpolator gets at the first frame time and at the frame time
// before a new key. The control's list of interpolators keyed at a time is the interpolator
// editor's (anim_editor.h).
#pragma once

#include <string>
#include <vector>

#include "platform/om/om.h"
#include "src/anim/anim_editor.h"
#include "src/anim/anim_holders.h"

namespace AnimatorClass {

// Fills the room made for key i (already in "keysArray") with values: the holder's captured
// value at i = 0, else a copy of key i-1's values. 1, or 0 reported.
int addExtraValues(AnimObjBase* holder, OMobj_id group, int64_t i);
// Gives the holder's interpolator a key at the first frame time when it lacks one (created
// when missing). 1, also with no frame times; 0 reported.
int addFirstVal(AnimObjBase* holder, OMobj_id control, OMobj_id group, OMobj_id count);
// The same at the last frame time below t (nothing with fewer than two frame times).
int addPrevVal(AnimObjBase* holder, OMobj_id control, float t, OMobj_id group, OMobj_id count);
}  // namespace AnimatorClass
