// The animation control: key frames on a time line. At each key frame it records, for every
// animatable property of its application that changed, a key in the property's interpolator;
// the interpolators follow the control's "count" and write the properties back.
#pragma once

#include "platform/om/om.h"
#include "src/anim/anim_holders.h"

// What a control keeps between its method runs (on its "local_ptr").
struct AnimControlState {
    AnimObjList holders{1};
    OMobj_id interpolatorGroupId = OMnull_obj;
    OMobj_id countId = OMnull_obj;
    OMobj_id selectedInterpId = OMnull_obj;
    char selectedInterpName[kAnimNameSize] = {};
    int selectedInterpType = 0;
};

int ANIM_AnimControl_onInstance(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_onDeinstance(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_addFrame(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_deleteFrame(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_clearFrames(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_clearAnimObjList(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_rebuildAnimObjList(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_rescanAnimObjs(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_addNewAnimObjs(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_deleteObject(OMobj_id obj, int mask, int seq);
// What a change anywhere in the application runs: holders of vanished properties (with their
// interpolators) go, newly animatable properties get holders. Returns 1.
int ANIM_AnimControl_keepAnimObjs(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_addFrameTime(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_updateInterpolators(OMobj_id obj, int mask, int seq);

// The interpolator editor. deleteEditorDialog closes it; interpolatorSelected takes entry
// "interpolatorListIndex" of the interpolators keyed at "currentTime" and lists its key times
// in "interpTimes"; timeSelected takes entry "timeListIndex" of those, moves "currentTime" to
// its frame and shows the key's values; interpUIValuesChanged writes the value fields into
// that key. Each returns 1, or 0 after a report.
int ANIM_AnimControl_deleteEditorDialog(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_interpolatorSelected(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_timeSelected(OMobj_id obj, int mask, int seq);
int ANIM_AnimControl_interpUIValuesChanged(OMobj_id obj, int mask, int seq);

// The state of a control, or null (reported under routine) when obj is no control.
AnimControlState* ANIM_control_state(OMobj_id obj, const char* routine);

// Enters the control's methods under their own names; 1 on success.
int KTanim_control_register();
