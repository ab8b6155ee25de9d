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

// The constructor arguments of every wrapper: (object id, name, mode, parent wrapper).
#define ANIM_OMX_CTOR_PARAMS OMobj_id omx_id, const char *omx_name, int omx_mode, OMXobj *omx_parent

// Binds the member `name` to the sub-object of that name of the wrapper's own object.
#define ANIM_OMX_MEMBER(name, type) \
    name(OMXgroup::obj_id(1), #name, OMX_MEMBER, static_cast<OMXgroup*>(this), type)

// The replay timer's sub-objects, in their order in every capture type, and their binding.
#define ANIM_REPLAY_TIMER_MEMBERS                                                            \
    OMXint LPBDelay, LRunForward, LRunBack, LCycleType, LLoopCount, LTimerStep, LTimerActive, \
        LTimerFrameStep, LTimerFrameVal
#define ANIM_REPLAY_TIMER_INIT                                                             \
    ANIM_OMX_MEMBER(LPBDelay, "int"), ANIM_OMX_MEMBER(LRunForward, "int"),                  \
        ANIM_OMX_MEMBER(LRunBack, "int"), ANIM_OMX_MEMBER(LCycleType, "int"),               \
        ANIM_OMX_MEMBER(LLoopCount, "int"), ANIM_OMX_MEMBER(LTimerStep, "int"),             \
        ANIM_OMX_MEMBER(LTimerActive, "int"), ANIM_OMX_MEMBER(LTimerFrameStep, "int"),      \
        ANIM_OMX_MEMBER(LTimerFrameVal, "int")
