// The animation control's edits of recorded key frames: move, complete (close into a loop), copy
// and scale. Each walks the holders' interpolators and then brings "frameTimes" in step, so that
// the key times of the interpolators stay frame times and the frame times stay ascending.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/om/params.h"
#include "src/anim/anim_animator.h"
#include "src/anim/anim_control.h"
#include "src/anim/anim_discover.h"
#include "src/anim/anim_keys.h"
#include "src/anim/anim_keys_om.h"

namespace {

constexpr int kFrmSeverity = 2;
constexpr int kFrmNotice = 16;

float frm_time(OMobj_id obj, const char* name) {
    return static_cast<float>(kt::om::Params(obj).get<double>(name, 0.0));
}

// The frame time that t names (within the lookup tolerance), as stored: the key times moved,
// copied or scaled with it are compared exactly.
bool frm_frame_at(const std::vector<float>& frames, float t, float* frame) {
    const int64_t at = AnimatorClass::findTime(frames, t);
    if (at < 0) return false;
    *frame = frames[static_cast<size_t>(at)];
    return true;
}

// Times scaled as scaleTimes scales them still ascend, no two closer than the lookup tolerance:
// otherwise keys would pass one another and lose the value each belongs to.
bool frm_scaled_in_order(std::vector<float> times, float begin, float end, float factor) {
    AnimatorClass::scaleTimes(times, begin, end, factor);
    for (size_t k = 1; k < times.size(); ++k)
        if (!(times[k] - times[k - 1] > AnimatorClass::kTimeTolerance)) return false;
    return true;
}

// The last key not after t; -1 when every key is after it.
int64_t frm_last_key_not_after(std::span<const float> keys, float t) {
    int64_t k = -1;
    if (!AnimatorClass::findKeyAtOrBefore(keys, t, &k) && !keys.empty() && keys.back() <= t)
        k = static_cast<int64_t>(keys.size()) - 1;
    return k;
}

// Makes room for a key at t in the holder's interpolator and fills it with a copy of key
// `from` (its position before the insertion). true when all of it was done.
bool frm_copy_key(AnimObjBase* holder, const AnimControlState* st, int64_t from, float t,
                  const std::string& routine) {
    if (incrementArraySizes(holder, st->interpolatorGroupId, st->countId) != 1) return false;
    int64_t to = -1;
    if (insertKeyTime(holder, st->interpolatorGroupId, t, &to) != 1) {
        ERRverror(routine.c_str(), kFrmSeverity, "Error in adding to keysArray for %s",
                  holder->interpName);
        return false;
    }
    const OMobj_id interp = AnimatorClass::getInterpolator(holder, st->interpolatorGroupId);
    if (AnimatorClass::copyArrayValue(interp, from, to) != 1) {
        ERRverror(routine.c_str(), kFrmSeverity, "Error in copyArrayValue, key not copied for %s",
                  holder->interpName);
        return false;
    }
    return true;
}

// The key at `at` of the holder's interpolator as an index of its "keysArray"; false when the
// interpolator is missing or has no key there.
bool frm_key_index(const AnimObjBase* holder, OMobj_id group, float at, int64_t* index) {
    const OMobj_id interp = AnimatorClass::getInterpolator(holder, group);
    if (OMis_null_obj(interp)) return false;
    const OMobj_id keys = OMfind_subobj(interp, OMstr_to_name("keysArray"), 0);
    return AnimatorClass::findKeyIndex(keys, at, index) != 0;
}

}  // namespace

int ANIM_AnimControl_moveFrame(OMobj_id obj, int, int) {
    const AnimCtlOp op;
    const std::string routine = ANIM_control_routine("moveFrame");
    AnimControlState* st = ANIM_control_state(obj, routine.c_str());
    if (!st) return 0;
    if (!ANIM_control_finite(obj, routine, {"currentTime", "newTime", "frameDelta"})) return 1;
    const OMobj_id group = st->interpolatorGroupId;
    std::vector<float> frames = ANIM_control_frame_times(obj);
    float from = 0;
    if (!frm_frame_at(frames, frm_time(obj, "currentTime"), &from)) {
        ERRverror(routine.c_str(), kFrmSeverity, "Original time doesn't exist, frame not moved");
        return 1;
    }
    const float to = frm_time(obj, "newTime");
    if (AnimatorClass::findTime(frames, to) >= 0) {
        ERRverror(routine.c_str(), kFrmSeverity, "New time already exists, frame not moved");
        return 1;
    }

    int moved = 0;
    ANIM_control_each_holder(st, [&](AnimObjBase* holder) {
        std::vector<float> keys;
        if (AnimatorClass::getInterpKeysArray(holder, group, &keys) != 1) return;
        const OMobj_id interp = AnimatorClass::getInterpolator(holder, group);
        int64_t old_index = -1;
        int64_t new_index = -1;
        if (AnimatorClass::moveKeyTime(interp, from, to, &old_index, &new_index) != 1) return;
        if (old_index != new_index &&
            AnimatorClass::moveArrayValue(interp, old_index, new_index) != 1) {
            // The values stayed: the key goes back to its time, so each key keeps its values.
            int64_t back_old = -1;
            int64_t back_new = -1;
            AnimatorClass::moveKeyTime(interp, to, from, &back_old, &back_new);
            ERRverror(routine.c_str(), kFrmSeverity,
                      "Error in moveArrayValue frame not moved for %s", holder->interpName);
            return;
        }
        ++moved;
    });
    if (moved == 0) {
        ERRverror(routine.c_str(), kFrmSeverity, "Error in moveFrame, frame not moved");
        return 1;
    }

    int64_t old_index = -1;
    int64_t new_index = -1;
    if (!AnimatorClass::moveArrayTime(frames, from, to, &old_index, &new_index) ||
        !kt::om::Params(obj).set_array<float>("frameTimes", frames.data(),
                                              static_cast<int64_t>(frames.size()))) {
        ERRverror(routine.c_str(), kFrmSeverity, "Error in moveArrayTime, frame not moved");
        return 1;
    }

    // Every interpolator again has a key at the first frame, and each that now has a key at the
    // new time one at the frame before it, so the frames around the move keep their values.
    bool lookup_failed = false;
    ANIM_control_each_holder(st, [&](AnimObjBase* holder) {
        if (lookup_failed) return;
        if (OMis_null_obj(AnimatorClass::getInterpolator(holder, group))) return;
        if (AnimatorClass::addFirstVal(holder, obj, group, st->countId) != 1) {
            ERRverror(routine.c_str(), kFrmSeverity,
                      "Error in addFirstVal, first frame not added for %s", holder->interpName);
            return;
        }
        int64_t k = -1;
        if (AnimatorClass::findTimeInKeysArray(holder, group, to, &k) != 1) {
            ERRverror(routine.c_str(), kFrmSeverity,
                      "Error in findTimeInKeysArray, prev frame not added for %s",
                      holder->interpName);
            lookup_failed = true;
            return;
        }
        if (k >= 0 && AnimatorClass::addPrevVal(holder, obj, to, group, st->countId) != 1)
            ERRverror(routine.c_str(), kFrmSeverity,
                      "Error in addPrevVal, prev frame not added for %s", holder->interpName);
    });
    if (lookup_failed) return 0;

    const kt::om::Params p(obj);
    p.set("newTime", p.get<double>("newTime", 0.0) + p.get<double>("frameDelta", 0.0));
    return 1;
}

int ANIM_AnimControl_completeFrames(OMobj_id obj, int, int) {
    const AnimCtlOp op;
    const std::string routine = ANIM_control_routine("completeFrames");
    AnimControlState* st = ANIM_control_state(obj, routine.c_str());
    if (!st) return 0;
    if (!ANIM_control_finite(obj, routine, {"frameDelta"})) return 1;
    const OMobj_id group = st->interpolatorGroupId;
    const std::vector<float> frames = ANIM_control_frame_times(obj);
    if (frames.size() < 2) {
        ERRverror(routine.c_str(), kFrmNotice, "Need at least two keyframes to use complete");
        return 1;
    }
    const float first = frames.front();
    const float last = frames.back();
    const kt::om::Params p(obj);
    const double delta = p.get<double>("frameDelta", 0.0);
    const auto closing = static_cast<float>(static_cast<double>(last) + delta);
    // A step that does not pass the last frame would key the loop's end on or before it.
    if (!(closing - last > AnimatorClass::kTimeTolerance)) {
        ERRverror(routine.c_str(), kFrmNotice,
                  "frameDelta must step past the last keyframe to use complete");
        return 1;
    }

    ANIM_control_each_holder(st, [&](AnimObjBase* holder) {
        int64_t i = -1;
        if (!frm_key_index(holder, group, first, &i)) return;
        frm_copy_key(holder, st, i, closing, routine);
    });

    // The closing frame is appended here rather than left to which input woke the method:
    // the keys were made at that time whatever the trigger.
    ANIM_control_insert_frame_time(obj, closing);
    p.set("currentTime", static_cast<double>(closing));
    p.set("newTime", static_cast<double>(closing) + delta);

    // The frame before the closing one keeps its values: interpolators that held a value there
    // without a key of their own get one.
    bool lookup_failed = false;
    ANIM_control_each_holder(st, [&](AnimObjBase* holder) {
        if (lookup_failed) return;
        if (OMis_null_obj(AnimatorClass::getInterpolator(holder, group))) return;
        int64_t k = -1;
        if (AnimatorClass::findTimeInKeysArray(holder, group, first, &k) != 1) {
            ERRverror(routine.c_str(), kFrmSeverity, "error in Animator->findTimeInKeysArray");
            lookup_failed = true;
            return;
        }
        if (k >= 0) AnimatorClass::addPrevVal(holder, obj, closing, group, st->countId);
    });
    return lookup_failed ? 0 : 1;
}

int ANIM_AnimControl_copyFrame(OMobj_id obj, int, int) {
    const AnimCtlOp op;
    const std::string routine = ANIM_control_routine("copyFrame");
    AnimControlState* st = ANIM_control_state(obj, routine.c_str());
    if (!st) return 0;
    if (!ANIM_control_finite(obj, routine, {"currentTime", "newTime", "frameDelta"})) return 1;
    const OMobj_id group = st->interpolatorGroupId;
    const std::vector<float> frames = ANIM_control_frame_times(obj);
    if (frames.empty()) {
        ERRverror(routine.c_str(), kFrmSeverity, "Need at least one keyframe to copy");
        return 1;
    }
    const float to = frm_time(obj, "newTime");
    if (AnimatorClass::findTime(frames, to) >= 0) {
        ERRverror(routine.c_str(), kFrmNotice, "New time already exists, copy not done");
        return 1;
    }
    float from = 0;
    if (!frm_frame_at(frames, frm_time(obj, "currentTime"), &from)) {
        ERRverror(routine.c_str(), kFrmNotice, "Original time doesn't exist, copy not done");
        return 1;
    }

    int copied = 0;
    ANIM_control_each_holder(st, [&](AnimObjBase* holder) {
        int64_t i = -1;
        if (!frm_key_index(holder, group, from, &i)) return;
        if (!frm_copy_key(holder, st, i, to, routine)) return;
        ++copied;
        if (AnimatorClass::addPrevVal(holder, obj, to, group, st->countId) != 1)
            ERRverror(routine.c_str(), kFrmSeverity,
                      "Error in addPrevVal, prev frame not added for %s", holder->interpName);
    });
    // A frame without a key in any interpolator would be a time that nothing can be found at.
    if (copied == 0) {
        ERRverror(routine.c_str(), kFrmSeverity, "Error in copyFrame, frame not copied");
        return 1;
    }

    ANIM_control_insert_frame_time(obj, to);
    const kt::om::Params p(obj);
    p.set("currentTime", static_cast<double>(to) + p.get<double>("frameDelta", 0.0));

    bool lookup_failed = false;
    ANIM_control_each_holder(st, [&](AnimObjBase* holder) {
        if (lookup_failed) return;
        if (OMis_null_obj(AnimatorClass::getInterpolator(holder, group))) return;
        int64_t k = -1;
        if (AnimatorClass::findTimeInKeysArray(holder, group, to, &k) != 1) {
            ERRverror(routine.c_str(), kFrmSeverity, "Error in Animator->findTimeInKeysArray");
            lookup_failed = true;
            return;
        }
        if (k >= 0) AnimatorClass::addPrevVal(holder, obj, to, group, st->countId);
    });
    return lookup_failed ? 0 : 1;
}

int ANIM_AnimControl_scaleFrames(OMobj_id obj, int, int) {
    const AnimCtlOp op;
    const std::string routine = ANIM_control_routine("scaleFrames");
    AnimControlState* st = ANIM_control_state(obj, routine.c_str());
    if (!st) return 0;
    if (!ANIM_control_finite(obj, routine, {"scaleBeginTime", "scaleEndTime", "scaleValue"})) return 1;
    const OMobj_id group = st->interpolatorGroupId;
    const kt::om::Params p(obj);
    const std::vector<float> frames = ANIM_control_frame_times(obj);
    float begin = 0;
    float end = 0;
    if (!frm_frame_at(frames, frm_time(obj, "scaleBeginTime"), &begin) ||
        !frm_frame_at(frames, frm_time(obj, "scaleEndTime"), &end)) {
        ERRverror(routine.c_str(), kFrmSeverity, "Time doesn't exist, no frames scaled");
        return 1;
    }
    const auto factor = static_cast<float>(p.get<double>("scaleValue", 1.0));
    const bool all = p.get<int>("scaleAll", 0) != 0;
    const bool times = p.get<int>("scaleTimes", 0) != 0;
    const bool values = p.get<int>("scaleValues", 0) != 0;
    const std::string name = p.get_string("scaleInterpolatorName").value_or("");

    // The interpolators acted on with the first and last of their keys in the range, found
    // before anything is scaled; nothing is scaled when any result would be out of order.
    struct Target {
        OMobj_id interp;
        int64_t first_key;
        int64_t last_key;
        int64_t nkeys;
    };
    std::vector<Target> targets;
    bool in_order = !(all && times) || frm_scaled_in_order(frames, begin, end, factor);
    bool named = false;
    ANIM_control_each_holder(st, [&](AnimObjBase* holder) {
        if (!all && name != holder->interpName) return;
        std::vector<float> keys;
        if (AnimatorClass::getInterpKeysArray(holder, group, &keys) != 1) return;
        named = true;
        const int64_t kb = AnimatorClass::findKeyAtOrAfter(keys, begin);
        const int64_t ke = frm_last_key_not_after(keys, end);
        if (kb < 0 || ke < 0) return;
        if (times && !frm_scaled_in_order(keys, begin, end, factor)) in_order = false;
        targets.push_back({AnimatorClass::getInterpolator(holder, group), kb, ke,
                           static_cast<int64_t>(keys.size())});
    });
    if (!all && !named) {
        ERRverror(routine.c_str(), kFrmNotice, "No interpolator named \"%s\", no frames scaled",
                  name.c_str());
        return 1;
    }
    if (!in_order) {
        ERRverror(routine.c_str(), kFrmSeverity,
                  "Scaled times would pass other keyframes, no frames scaled");
        return 1;
    }

    for (const Target& t : targets) {
        if (times) AnimatorClass::scaleKeysArray(t.interp, begin, end, factor);
        if (values && t.first_key <= t.last_key) {
            // Whole value blocks of the keys in the range: a key of an array property holds
            // several values.
            const int64_t u =
                kt::om::Params(t.interp).array_size("valuesArray") / std::max<int64_t>(t.nkeys, 1);
            AnimatorClass::scaleValuesArray(t.interp, t.first_key * u, t.last_key * u + u - 1,
                                            factor);
        }
    }
    if (all && times) AnimatorClass::scaleFrameTimes(obj, begin, end, factor);
    return 1;
}
