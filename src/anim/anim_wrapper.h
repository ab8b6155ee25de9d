// What the wrapper classes of the animation's object types share: how a wrapper answers for its
// implementation object and for itself by name.
//
// Flags of a wrapper (its base's flag word):
//   8  it owns the implementation object: set by the type's instance function on the wrapper
//      it makes for the object manager, before the implementation object is made;
//   4  it answers with the implementation of the wrapper the object manager keeps for the same
//      object: set on every other wrapper of these types (bound by hand, or as a member of a
//      larger class), which has no implementation object of its own.
#pragma once

#include "platform/om/omx.h"

enum : int { ANIM_WRAPPER_DEFERS = 4, ANIM_WRAPPER_OWNS = 8 };

// The names a wrapper is asked for are compared whole and with their letter case.
bool ANIMsame_name(const char* name, const char* own);

// ret_class_ptr of a wrapper whose implementation object is `own` under the key `key`: with
// flag 4, the answer of the object manager's wrapper of the object (none when it keeps none);
// otherwise `given` (or `own` when none is given) when `name` is the key, else none.
void* ANIMret_class_ptr(OMXgroup& self, void* own, const char* key, const char* name,
                        void* given);

// The replay timer's sub-objects, in their order in every capture type, and their binding.
#define ANIM_REPLAY_TIMER_MEMBERS                                                            \
    OMXint LPBDelay, LRunForward, LRunBack, LCycleType, LLoopCount, LTimerStep, LTimerActive, \
        LTimerFrameStep, LTimerFrameVal
#define ANIM_REPLAY_TIMER_INIT                                                             \
    OMX_BIND(LPBDelay, "int"), OMX_BIND(LRunForward, "int"),                  \
        OMX_BIND(LRunBack, "int"), OMX_BIND(LCycleType, "int"),               \
        OMX_BIND(LLoopCount, "int"), OMX_BIND(LTimerStep, "int"),             \
        OMX_BIND(LTimerActive, "int"), OMX_BIND(LTimerFrameStep, "int"),      \
        OMX_BIND(LTimerFrameVal, "int")
