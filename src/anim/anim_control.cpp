/*
 * Records, deletes and clears the key frames of an animation control through methods registered by
 * name at the end. onInstance caches the interpolator group and count ids in a state record under
 * local_ptr, fills its list of holders and asks for notifications; onDeinstance takes these down
 * again. addFrame calls updateInterpolators, which keys each changed holder at currentTime, and
 * that calls addFrameTime to enter the time in frameTimes. Frame times live on the OM object, not
 * in the state, so a changed list must be written back before any step that reads it again.
 */
#include "src/anim/anim_control.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/anim/anim_animator.h"
#include "src/anim/anim_discover.h"
#include "src/anim/anim_keys_om.h"

namespace {

constexpr int kCtlSeverity = 2;
// For requests that find nothing to act on; the method reports them and still returns 1.
constexpr int kCtlNotice = 16;

OMobj_id ctl_sub(OMobj_id obj, const char* name) {
    return OMfind_subobj(obj, OMstr_to_name(name), 0);
}

// Changed after the event the method was called for.
bool ctl_changed_since(OMobj_id obj, const char* name, int seq) {
    // A missing subobject counts as unchanged. With seq 40, a write numbered 40 is new and one
    // numbered 39 is not.
    const OMobj_id sub = ctl_sub(obj, name);
    if (OMis_null_obj(sub)) return false;
    // seq is the first number this method has not seen, so a write carrying exactly that
    // number is new; on a first run (0) anything ever written counts.
    const int at = OMget_obj_seq(sub, OMnull_obj, 3);
    return seq > 0 ? at >= seq : at > 0;
}

// An empty list is written as size 0, so no data pointer of an empty vector is passed on.
// Otherwise the values are set by copy, because the vector belongs to the caller and may be gone
// soon after.
bool ctl_set_frame_times(OMobj_id obj, const std::vector<float>& t) {
    const OMobj_id sub = ctl_sub(obj, "frameTimes");
    if (t.empty()) return OMset_array_size(sub, 0) == 1;
    return OMset_array(sub, DTYPE_FLOAT, const_cast<float*>(t.data()),
                       static_cast<int64_t>(t.size()), OM_SET_ARRAY_COPY) == 1;
}

// currentTime is stored as a double but narrowed here, since frame times and keys are floats and
// have to be compared in the same precision.
float ctl_current_time(OMobj_id obj) {
    return static_cast<float>(kt::om::Params(obj).get<double>("currentTime", 0.0));
}

// Adds to st->holders without emptying it; callers that want a fresh list clear it first. obj
// takes no part in the search.
void ctl_walk(OMobj_id obj, AnimControlState* st) {
    ANIM_find_animatable(OMnull_obj, 0, OMinst_obj, &st->holders);
}

template <typename Fn>
void ctl_each_holder(AnimControlState* st, Fn fn) {
    ANIM_control_each_holder(st, fn);
}

// The frame-time insertion: t goes after every time not greater than it.
void ctl_insert_frame_time(OMobj_id obj, float t) {
    // currentFrame goes up by one with each inserted time, and deleteFrame takes one off again, so
    // the two must stay paired.
    const kt::om::Params p(obj);
    p.set("currentFrame", p.get<int>("currentFrame", 0) + 1);
    std::vector<float> times = ANIM_control_frame_times(obj);
    // An ascending list stays ascending, which addFirstVal needs to find the earliest time at the
    // front. Inserting 1 into 0, 1, 2 gives 0, 1, 1, 2; a repeated time is not refused here but in
    // updateInterpolators.
    size_t at = 0;
    while (at < times.size() && times[at] <= t) ++at;
    times.insert(times.begin() + static_cast<std::ptrdiff_t>(at), t);
    ctl_set_frame_times(obj, times);
}

using CtlOp = AnimCtlOp;

// Both notification requests on the application object, added or removed together.
struct CtlRequests {
    OMobj_id app = OMnull_obj;
    OMobj_id update = OMnull_obj;
    OMobj_id deleted = OMnull_obj;
};

// Shared by onInstance and onDeinstance so that requests are removed with the same three ids they
// were added with. False means the application object was not found.
bool ctl_requests(OMobj_id obj, CtlRequests* r) {
    r->update = ctl_sub(obj, "update");
    r->deleted = ctl_sub(obj, "deleteObject");
    return getTopParent(obj, &r->app) == 1;
}

// The object was made from the control's template, or from one derived from it.
bool ctl_is_control(OMobj_id obj) {
    // Tests the object's own class name first and then up to 16 classes it derives from. The name
    // buffer is emptied before each lookup so that an earlier name cannot match by accident.
    if (OMis_null_obj(obj) || !OMis_valid_obj(obj)) return false;
    constexpr char kType[] = "ANIM.AnimControl";
    char name[256] = "";
    if (OMget_user_class_name(obj, name, sizeof name) == 1 && std::string(name) == kType)
        return true;
    OMobj_id classes[16];
    int n = 0;
    if (OMget_user_classes(obj, classes, &n, 16, 0, 0) != 1) return false;
    for (int i = 0; i < n && i < 16; ++i) {
        name[0] = '\0';
        if (OMget_user_class_name(classes[i], name, sizeof name) == 1 && std::string(name) == kType)
            return true;
    }
    return false;
}

}  // namespace

void ANIM_control_insert_frame_time(OMobj_id obj, float t) { ctl_insert_frame_time(obj, t); }

// Makes the state record on first use. For a null object or one of another type it reports the
// object's path and returns null, on which the methods here stop and return 0.
AnimControlState* ANIM_control_state(OMobj_id obj, const char* routine) {
    // The record is taken for a control's only when the object is one: another type's
    // "local_ptr" holds a record of its own.
    AnimControlState* st = nullptr;
    if (ctl_is_control(obj))
        st = kt::om::ObjectState<AnimControlState>(obj, "local_ptr").get_or_make();
    if (!st) {
        char path[512] = "";
        const char* p = OMis_null_obj(obj) ? nullptr : OMret_obj_path(obj, path, sizeof path);
        ERRverror(routine, kCtlSeverity, "%s is no animation control",
                  p ? p : "(missing object)");
    }
    return st;
}

// Sets up what the other methods rely on: the cached group and count ids, the holders and the
// notifications. It has to run before frames are recorded, because keys are added through those
// two ids.
int ANIM_AnimControl_onInstance(OMobj_id obj, int, int) {
    const CtlOp op;
    const std::string routine = ANIM_control_routine("onInstance");
    AnimControlState* st = ANIM_control_state(obj, routine.c_str());
    if (!st) return 0;
    // Starts from an empty list, so a repeated call does not build on holders from an earlier one.
    st->holders.clear(1);
    st->interpolatorGroupId = ctl_sub(obj, "InterpolatorGroup");
    st->countId = ctl_sub(obj, "count");
    if (OMis_null_obj(st->interpolatorGroupId)) {
        ERRverror(routine.c_str(), kCtlSeverity, "interpolatorGroupId is null");
        return 0;
    }
    if (OMis_null_obj(st->countId)) {
        ERRverror(routine.c_str(), kCtlSeverity, "countId is null");
        return 0;
    }
    ctl_walk(obj, st);
    CtlRequests r;
    // The application object is watched for two things: value events run update and delete events
    // run deleteObject.
    if (!ctl_requests(obj, &r) ||
        OMadd_notify_req(r.app, OMnull_obj, r.update, OMnull_obj, OM_EVENT_VALUE, 0) != 1 ||
        OMadd_notify_req(r.app, OMnull_obj, r.deleted, OMnull_obj, OM_EVENT_DEL, 0) != 1) {
        ERRverror(routine.c_str(), kCtlSeverity, "Error in AddNotification");
        return 0;
    }
    return 1;
}

// The ids are looked up first, but the state is released whether or not the application was found,
// so the holders are let go in either case.
int ANIM_AnimControl_onDeinstance(OMobj_id obj, int, int) {
    kt::om::ObjectState<AnimControlState> state(obj, "local_ptr");
    CtlRequests r;
    const bool found = ctl_requests(obj, &r);
    state.reset();  // the holders go with the state
    if (!found) return 0;
    if (OMdel_notify_req(r.app, OMnull_obj, r.update, OMnull_obj, OM_EVENT_VALUE, 0) != 1) return 0;
    if (OMdel_notify_req(r.app, OMnull_obj, r.deleted, OMnull_obj, OM_EVENT_DEL, 0) != 1) return 0;
    return 1;
}

int ANIM_AnimControl_clearAnimObjList(OMobj_id obj, int, int) {
    AnimControlState* st = ANIM_control_state(obj, ANIM_control_routine("clearAnimObjList").c_str());
    if (!st) return 0;
    st->holders.clear(1);
    return 1;
}

// Drops the holders with the values they captured and searches again, so every holder is new;
// rescanAnimObjs is the variant that works on the existing list.
int ANIM_AnimControl_rebuildAnimObjList(OMobj_id obj, int, int) {
    const CtlOp op;
    AnimControlState* st = ANIM_control_state(obj, ANIM_control_routine("rebuildAnimObjList").c_str());
    if (!st) return 0;
    st->holders.clear(1);
    ctl_walk(obj, st);
    return 1;
}

// The three steps must keep this order: marks are cleared, the search runs, and holders still
// unmarked are removed. Without the first step, marks from an earlier scan would keep stale
// holders in the list.
int ANIM_AnimControl_rescanAnimObjs(OMobj_id obj, int, int) {
    const CtlOp op;
    AnimControlState* st = ANIM_control_state(obj, ANIM_control_routine("rescanAnimObjs").c_str());
    if (!st) return 0;
    unmarkAnimObjs(&st->holders);
    ctl_walk(obj, st);
    removeUnmarkedAnimObjs(&st->holders);
    return 1;
}

// Searches without clearing the list, so the holders already there stay in place.
int ANIM_AnimControl_addNewAnimObjs(OMobj_id obj, int, int) {
    const CtlOp op;
    AnimControlState* st = ANIM_control_state(obj, ANIM_control_routine("addNewAnimObjs").c_str());
    if (!st) return 0;
    ctl_walk(obj, st);
    return 1;
}

// Drops holders of deleted objects before searching for new ones. Unlike deleteObject it carries
// on whatever the removal returns and leaves the editor alone.
int ANIM_AnimControl_keepAnimObjs(OMobj_id obj, int, int) {
    const CtlOp op;
    AnimControlState* st = ANIM_control_state(obj, ANIM_control_routine("keepAnimObjs").c_str());
    if (!st) return 0;
    removeDeletedAnimObjs(&st->holders, st->interpolatorGroupId);
    ctl_walk(obj, st);
    return 1;
}

int ANIM_AnimControl_deleteObject(OMobj_id obj, int, int) {
    const CtlOp op;
    const std::string routine = ANIM_control_routine("deleteObject");
    AnimControlState* st = ANIM_control_state(obj, routine.c_str());
    if (!st) return 0;
    OMobj_id app = OMnull_obj;
    // Only the success of this lookup matters: without an application above the control the method
    // stops before it touches holders or interpolators.
    if (getTopParent(obj, &app) != 1) {
        ERRverror(routine.c_str(), kCtlSeverity, "Error finding application");
        return 0;
    }
    if (removeDeletedAnimObjs(&st->holders, st->interpolatorGroupId) != 1) {
        ERRverror(routine.c_str(), kCtlSeverity, "Error finding or destroying interpolator");
        return 0;
    }
    const OMobj_id visible = ctl_sub(obj, "interpEditorVisible");
    if (OMis_null_obj(visible)) {
        ERRverror(routine.c_str(), kCtlSeverity, "Error getting interpEditorVisible ID ");
        return 0;
    }
    int shown = 0;
    if (OMget_int_val(visible, &shown) != 1) {
        ERRverror(routine.c_str(), kCtlSeverity, "Error getting interpolator visible value");
        return 0;
    }
    // The editor is closed only if it is showing, and only after the interpolators of deleted
    // objects have been dealt with.
    if (shown && AnimatorClass::deleteUIEditorDialog(obj) != 1) {
        ERRverror(routine.c_str(), kCtlSeverity, "Error deleting interpolator editor");
        return 0;
    }
    return 1;
}

// Serves two triggers, told apart by sequence number: the button records a frame, and a changed
// currentTime refreshes the interpolator list. If neither changed, it returns 1 and does nothing.
int ANIM_AnimControl_addFrame(OMobj_id obj, int mask, int seq) {
    const CtlOp op;
    const std::string routine = ANIM_control_routine("addFrame");
    AnimControlState* st = ANIM_control_state(obj, routine.c_str());
    if (!st) return 0;
    int result = 1;
    if (ctl_changed_since(obj, "addFrameBtn", seq)) {
        // The user state is switched on just for the recording and must be switched off before any
        // return, which is why the result is checked afterwards.
        OMset_state_to_usr(1);
        result = ANIM_AnimControl_updateInterpolators(obj, mask, seq);
        OMset_state_to_usr(0);
        if (result != 1) {
            ERRverror(routine.c_str(), kCtlSeverity, "error in updateInterpolators");
            return result;
        }
        if (OMvalid_obj(ctl_sub(obj, "currentTime"), OMnull_obj, 0) == 0) {
            ERRverror(routine.c_str(), kCtlSeverity, "currentTime is not valid");
            return 0;
        }
    }
    // Recording a frame moves currentTime on through addFrameTime, so this test comes after the
    // recording and the list is built for the new time.
    if (ctl_changed_since(obj, "currentTime", seq)) {
        result = AnimatorClass::updateInterpolatorList(st->interpolatorGroupId, obj,
                                                       ctl_current_time(obj));
        if (result != 1) {
            ERRverror(routine.c_str(), kCtlSeverity, "Error in updateInterpolatorList");
            return result;
        }
    }
    return result;
}

// Returns 0 only when there is no state. A time that is not finite, a time already present and a
// run with no changes all leave the frames as they are and return 1.
int ANIM_AnimControl_updateInterpolators(OMobj_id obj, int mask, int seq) {
    const CtlOp op;
    const std::string routine = ANIM_control_routine("updateInterpolators");
    AnimControlState* st = ANIM_control_state(obj, routine.c_str());
    if (!st) return 0;
    if (!ANIM_control_finite(obj, routine, {"currentTime"})) return 1;
    const float t = ctl_current_time(obj);
    int64_t existing = -1;
    if (AnimatorClass::findTimeInFrameTimes(obj, t, &existing)) {
        ERRverror(routine.c_str(), kCtlSeverity,
                  "Time already exists in AnimControl's frametimes list, no frame added");
        return 1;
    }
    int recorded = 0;
    ctl_each_holder(st, [&](AnimObjBase* holder) {
        // Objects not changed since seq get no key, so an interpolator holds keys only for times
        // at which its object changed, plus the extra keys added below.
        if (OMchanged(holder->objId, seq) != 1) return;
        // The earlier value has to be keyed before the new one. With frame times 0, 1, 2 and a
        // first change at 3, keys at 0 and 2 get the captured value and key 3 the current one, so
        // the change falls between 2 and 3 and not over the whole span.
        AnimatorClass::addFirstVal(holder, obj, st->interpolatorGroupId, st->countId);
        AnimatorClass::addPrevVal(holder, obj, t, st->interpolatorGroupId, st->countId);
        if (incrementArraySizes(holder, st->interpolatorGroupId, st->countId) != 1) {
            ERRverror(ANIM_control_routine("incrementArraySizes").c_str(), kCtlSeverity,
                      "Error in incrementing array sizes in AnimControl object");
            return;
        }
        int64_t index = -1;
        if (insertKeyTime(holder, st->interpolatorGroupId, t, &index) != 1) {
            ERRverror(routine.c_str(), kCtlSeverity,
                      "Error in adding to keysArray in AnimControl object");
            return;
        }
        if (addCurrentValue(holder, st->interpolatorGroupId, index) != 1) {
            ERRverror(routine.c_str(), kCtlSeverity,
                      "Error in adding to valuesArray in AnimControl object");
            return;
        }
        // Counts only holders that got through all the steps; one that fails is reported and the
        // rest still get their turn.
        ++recorded;
    });
    // The frame time goes in after the holders are done. Were it entered first into an empty list,
    // addFirstVal would already find it at the front and key it, and the steps above would then
    // add a second key at the same time.
    if (recorded > 0)
        ANIM_AnimControl_addFrameTime(obj, mask, seq);
    else
        ERRverror(routine.c_str(), kCtlSeverity, "Nothing changed, no frame will be added");
    return 1;
}

// With frameDelta 0.5, frame times 0, 1 and currentTime 4, a plain call inserts 4 and moves
// currentTime to 4.5. While completing it inserts 1.5, sets currentTime to 1.5 and newTime to 2.
int ANIM_AnimControl_addFrameTime(OMobj_id obj, int, int seq) {
    const kt::om::Params p(obj);
    const double delta = p.get<double>("frameDelta", 0.0);
    const bool completing = ctl_changed_since(obj, "completeFramesBtn", seq);
    const std::vector<float> before = ANIM_control_frame_times(obj);
    float t = ctl_current_time(obj);
    // Completing steps on from the last frame; with none there is nothing to step from.
    if (completing && !before.empty()) t = static_cast<float>(double(before.back()) + delta);
    ctl_insert_frame_time(obj, t);
    if (completing) {
        p.set("currentTime", static_cast<double>(t));
        p.set("newTime", static_cast<double>(t) + delta);
    } else {
        p.set("currentTime", static_cast<double>(t) + delta);
    }
    return 1;
}

// Takes the frame at currentTime out of frameTimes and out of each interpolator keyed there, then
// restores the extra keys that the shorter list calls for.
int ANIM_AnimControl_deleteFrame(OMobj_id obj, int, int) {
    const CtlOp op;
    const std::string routine = ANIM_control_routine("deleteFrame");
    AnimControlState* st = ANIM_control_state(obj, routine.c_str());
    if (!st) return 0;
    std::vector<float> times = ANIM_control_frame_times(obj);
    if (times.empty()) {
        ERRverror(routine.c_str(), kCtlNotice, "No frames to delete");
        return 1;
    }
    const float t = ctl_current_time(obj);
    int64_t at = -1;
    if (!AnimatorClass::findTimeInFrameTimes(obj, t, &at) || at < 0) {
        ERRverror(routine.c_str(), kCtlNotice, "Frame time does not exist. Time not deleted");
        return 1;
    }
    times.erase(times.begin() + at);
    const kt::om::Params p(obj);
    p.set("currentFrame", p.get<int>("currentFrame", 0) - 1);
    // Must be written before the holders are visited, because addFirstVal and addPrevVal read
    // frameTimes from the object again. With the old list, deleting the first frame would put its
    // key straight back.
    ctl_set_frame_times(obj, times);

    ctl_each_holder(st, [&](AnimObjBase* holder) {
        int64_t k = -1;
        removeKeyTime(holder, st->interpolatorGroupId, t, &k);
        // No key at this time means the interpolator is not affected by the deletion.
        if (k < 0) return;
        removeValuesAt(holder, st->interpolatorGroupId, k);
        int64_t m = 0;
        const OMobj_id interp =
            OMlookup_subobj(st->interpolatorGroupId, OMstr_to_name(holder->interpName), 0);
        const bool counted = AnimatorClass::getInterpValuesArraySize(interp, &m) == 1;
        if (!counted) {
            m = 0;
            ERRverror(routine.c_str(), kCtlSeverity,
                      "Error in getInterpValuesArraySize, prev frame not added for %s",
                      holder->interpName);
        }
        // If the deleted time was the first, the interpolator may now start later than the list
        // does, so it gets a key at the new first time. An interpolator left without values is not
        // given one, and a failed count ends the work on this holder.
        if ((m >= 1 && AnimatorClass::addFirstVal(holder, obj, st->interpolatorGroupId,
                                                  st->countId) != 1) ||
            (m == 0 && !counted)) {
            ERRverror(routine.c_str(), kCtlSeverity,
                      "Error in addFirstVal, first frame not added for %s", holder->interpName);
            return;
        }
        // m was taken before addFirstVal could add a key. With one value per key, removing index 3
        // of 4 leaves m = 3, so k == m means the last key went and no key before it is needed.
        if (m >= 2 && k != m &&
            AnimatorClass::addPrevVal(holder, obj, t, st->interpolatorGroupId, st->countId) != 1)
            ERRverror(routine.c_str(), kCtlSeverity,
                      "Error in addPrevVal, prev frame not added for %s", holder->interpName);
    });
    if (AnimatorClass::updateInterpolatorList(st->interpolatorGroupId, obj, t) != 1)
        ERRverror(routine.c_str(), kCtlSeverity, "error in updateInterpolatorList");

    double next = 0.0;
    // Moves to the time that slid into the deleted place, or to the new last one. From 0, 1, 2,
    // deleting 1 leads to 2, deleting 2 leads to 1, and an emptied list leads to 0.
    if (!times.empty())
        next = at < static_cast<int64_t>(times.size()) ? times[static_cast<size_t>(at)]
                                                       : times.back();
    p.set("currentTime", next);
    return 1;
}

// Resets times and counters and destroys all the group's interpolators, but leaves the holders in
// the state so that recording can start again.
int ANIM_AnimControl_clearFrames(OMobj_id obj, int, int) {
    const CtlOp op;
    const std::string routine = ANIM_control_routine("clearFrames");
    AnimControlState* st = ANIM_control_state(obj, routine.c_str());
    if (!st) return 0;
    const kt::om::Params p(obj);
    p.set("currentFrame", 0);
    p.set("currentTime", 0.0);
    p.set("newTime", 0.0);
    // Written only when there is something to clear, so an empty array does not get another write.
    if (p.array_size("frameTimes") > 0) OMset_array_size(ctl_sub(obj, "frameTimes"), 0);
    const OMobj_id group = st->interpolatorGroupId;
    int n = 0;
    if (!OMis_null_obj(group) && OMget_num_subobjs(group, &n) == 1) {
        OMclr_obj_atts(group, OM_atts_locked);
        // Runs from the last to the first, so destroying one does not shift the indexes of those
        // still to come.
        for (int i = n - 1; i >= 0; --i) {
            OMobj_id interp = OMnull_obj;
            if (OMget_array_subobj(group, i, &interp, 0) == 1) OMuser_destroy_obj(interp);
        }
        // Follows the destruction so that the list is rebuilt from the emptied group; the editor
        // is closed only if that worked.
        if (AnimatorClass::updateInterpolatorList(group, obj, 0.0f) != 1)
            ERRverror(routine.c_str(), kCtlSeverity, "error in updateInterpolatorList");
        else if (AnimatorClass::deleteUIEditorDialog(obj) != 1)
            ERRverror(routine.c_str(), kCtlSeverity, "error in deleteUIEditorDialog");
    }
    return 1;
}

namespace {

// Each function is paired with its own name as a string, and that string is what it is registered
// under. The count is taken with std::size, so a new method needs only a row here.
const OMnamed_func kAnimControlMethods[] = {
    {OMgeneric(ANIM_AnimControl_onInstance), "ANIM_AnimControl_onInstance"},
    {OMgeneric(ANIM_AnimControl_onDeinstance), "ANIM_AnimControl_onDeinstance"},
    {OMgeneric(ANIM_AnimControl_addFrame), "ANIM_AnimControl_addFrame"},
    {OMgeneric(ANIM_AnimControl_deleteFrame), "ANIM_AnimControl_deleteFrame"},
    {OMgeneric(ANIM_AnimControl_clearFrames), "ANIM_AnimControl_clearFrames"},
    {OMgeneric(ANIM_AnimControl_clearAnimObjList), "ANIM_AnimControl_clearAnimObjList"},
    {OMgeneric(ANIM_AnimControl_rebuildAnimObjList), "ANIM_AnimControl_rebuildAnimObjList"},
    {OMgeneric(ANIM_AnimControl_rescanAnimObjs), "ANIM_AnimControl_rescanAnimObjs"},
    {OMgeneric(ANIM_AnimControl_addNewAnimObjs), "ANIM_AnimControl_addNewAnimObjs"},
    {OMgeneric(ANIM_AnimControl_deleteObject), "ANIM_AnimControl_deleteObject"},
    {OMgeneric(ANIM_AnimControl_keepAnimObjs), "ANIM_AnimControl_keepAnimObjs"},
    {OMgeneric(ANIM_AnimControl_addFrameTime), "ANIM_AnimControl_addFrameTime"},
    {OMgeneric(ANIM_AnimControl_updateInterpolators), "ANIM_AnimControl_updateInterpolators"},
    {OMgeneric(ANIM_AnimControl_deleteEditorDialog), "ANIM_AnimControl_deleteEditorDialog"},
    {OMgeneric(ANIM_AnimControl_interpolatorSelected), "ANIM_AnimControl_interpolatorSelected"},
    {OMgeneric(ANIM_AnimControl_timeSelected), "ANIM_AnimControl_timeSelected"},
    {OMgeneric(ANIM_AnimControl_interpUIValuesChanged), "ANIM_AnimControl_interpUIValuesChanged"},
    {OMgeneric(ANIM_AnimControl_moveFrame), "ANIM_AnimControl_moveFrame"},
    {OMgeneric(ANIM_AnimControl_completeFrames), "ANIM_AnimControl_completeFrames"},
    {OMgeneric(ANIM_AnimControl_copyFrame), "ANIM_AnimControl_copyFrame"},
    {OMgeneric(ANIM_AnimControl_scaleFrames), "ANIM_AnimControl_scaleFrames"},
};

}  // namespace

int KTanim_control_register() {
    return OMadd_named_funcs_family(kAnimControlMethods,
                                    static_cast<int>(std::size(kAnimControlMethods)),
                                    OM_FUNC_METHOD);
}

// Returns a string by value, for example ANIM_AnimControl::addFrame. Callers that report more than
// once keep it in a local, because c_str() on the temporary is good only within its own statement.
std::string ANIM_control_routine(const char* method) {
    return std::string("ANIM_AnimControl::") + method;
}

// Copies the values out, so the result does not depend on the block's lifetime. A missing array
// reads as an empty list.
std::vector<float> ANIM_control_frame_times(OMobj_id obj) {
    ArrBlock<const float> a = kt::om::Params(obj).get_array<float>("frameTimes");
    return a ? std::vector<float>(a.get(), a.get() + a.size()) : std::vector<float>{};
}

// Tests the value after narrowing to float, as that is how times are stored: 1e39 is finite as a
// double but not as a float. A parameter that is not there reads as 0 and passes, and the check
// stops at the first bad name.
bool ANIM_control_finite(OMobj_id obj, const std::string& routine,
                         std::initializer_list<const char*> names) {
    const kt::om::Params p(obj);
    for (const char* name : names) {
        if (std::isfinite(static_cast<float>(p.get<double>(name, 0.0)))) continue;
        ERRverror(routine.c_str(), kCtlSeverity, "%s is not a finite number, no frames changed", name);
        return false;
    }
    return true;
}
