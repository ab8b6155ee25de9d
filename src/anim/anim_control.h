// The animation control: key frames on a time line. At each key frame it records, for every
// animatable property of its application that changed, a key in the property's interpolator;
// the interpolators follow the control's "count" and write the properties back.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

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

// ---- Editing recorded key frames (anim_control_frames.cpp) ----
// Each acts on every holder's interpolator and keeps "frameTimes" ascending. A refused edit is
// reported in one line, changes nothing and returns 1; 0 means no control, or a key lookup
// that failed midway.
// The frame at "currentTime" moves to "newTime", its keys with their values.
int ANIM_AnimControl_moveFrame(OMobj_id obj, int mask, int seq);
// A frame one "frameDelta" after the last, holding the first frame's values: the animation
// closes into a loop.
int ANIM_AnimControl_completeFrames(OMobj_id obj, int mask, int seq);
// The keys of the frame at "currentTime" are copied into a new frame at "newTime".
int ANIM_AnimControl_copyFrame(OMobj_id obj, int mask, int seq);
// Key times and/or values between two frames scaled by "scaleValue", for every interpolator or
// the one named by "scaleInterpolatorName".
int ANIM_AnimControl_scaleFrames(OMobj_id obj, int mask, int seq);

// The frame-time insertion of recording: t goes in after every time not greater than it, and
// "currentFrame" counts one more frame.
void ANIM_control_insert_frame_time(OMobj_id obj, float t);

// The changes a method makes are dispatched when it is done: a method woken by them (the
// application's change request among them) must not edit the holder list while it is walked.
struct AnimCtlOp {
    AnimCtlOp() { OMbegin_op(); }
    ~AnimCtlOp() { OMend_op(); }
    AnimCtlOp(const AnimCtlOp&) = delete;
    AnimCtlOp& operator=(const AnimCtlOp&) = delete;
};

// Runs fn on each holder from the head of the list, stopping at the first null item.
template <typename Fn>
void ANIM_control_each_holder(AnimControlState* st, Fn fn) {
    for (UtListNode* node = st->holders.list.head; node;) {
        UtListNode* next = node->next;
        auto* holder = static_cast<AnimObjBase*>(node->data);
        if (!holder) return;
        fn(holder);
        node = next;
    }
}

// The name the control's methods report under: "ANIM_AnimControl::<method>".
std::string ANIM_control_routine(const char* method);
// A copy of the control's "frameTimes" (empty when it has none).
std::vector<float> ANIM_control_frame_times(OMobj_id obj);
// The control's values a method reads, as the float times and factors it works in, are finite
// numbers; false after one report naming the first that is not ("<name> is not a finite number,
// no frames changed"). A time that is no number matches no frame and sorts nowhere: it would be
// taken in as a frame of its own, out of order.
bool ANIM_control_finite(OMobj_id obj, const std::string& routine,
                         std::initializer_list<const char*> names);
