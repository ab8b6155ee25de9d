// The animation control's interpolator editor: choosing one of the interpolators keyed at the
// current time, one of its key times, and writing the edited value fields back into that key.
// The fields themselves, their formats and the lists are the animator's (anim_editor.h).
//
// The methods wake one another through the control's values (a chosen interpolator chooses a
// key time, a chosen key time moves the current time and re-marks the interpolator in the new
// list). Values that the other methods watch are only stored when they change, so that the
// chain settles instead of coming back to where it started.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/om/params.h"
#include "src/anim/anim_control.h"
#include "src/anim/anim_editor.h"
#include "src/anim/anim_keys.h"
#include "src/anim/anim_keys_om.h"

namespace {

constexpr int kEditorSeverity = 2;

int editor_error(const std::string& routine, const char* msg) {
    ERRverror(routine.c_str(), kEditorSeverity, "%s", msg);
    return 0;
}

// An operation whose failure the method reports itself, under its own message: one line per
// failure reaches the user, not the operation's and then the method's.
template <typename Fn>
auto editor_quiet(Fn fn) {
    const ErrSquash quiet;
    return fn();
}

OMobj_id editor_sub(OMobj_id obj, const char* name) {
    return OMfind_subobj(obj, OMstr_to_name(name), 0);
}

// Step one of the selections: the editor's visibility, 0 after a report when it cannot be read.
bool editor_visible(OMobj_id obj, const std::string& routine, int* visible) {
    if (OMis_null_obj(obj)) return editor_error(routine, "Error in getting AnimControlID");
    const OMobj_id sub = editor_sub(obj, "interpEditorVisible");
    if (OMis_null_obj(sub)) return editor_error(routine, "Error in getting interpEditorVisible ID");
    if (OMget_int_val(sub, visible) != 1)
        return editor_error(routine, "Error in getting interpEditorVisible");
    return true;
}

// A button pressed since the method last ran. On its first run (seq 0) a method has no earlier
// event to compare with, and a button pressed before it ever ran was not pressed for it.
bool editor_pressed_since(const kt::om::Params& p, const char* button, int seq) {
    return seq > 0 && p.changed(button, seq);
}

// The float array's values; false when the sub-object is missing. An array without values reads
// as empty.
bool editor_floats(OMobj_id obj, const char* name, std::vector<float>* out) {
    out->clear();
    if (OMis_null_obj(editor_sub(obj, name))) return false;
    const ArrBlock<const float> a = kt::om::Params(obj).get_array<float>(name);
    if (a) out->assign(a.get(), a.get() + a.size());
    return true;
}

// The selected entry of "interpTimes", limited from above to the last one (the limit is stored
// back). False when there is no entry to select: an empty list or a negative index.
bool editor_selected_time(OMobj_id obj, const std::vector<float>& times, float* t) {
    const kt::om::Params p(obj);
    int index = p.get<int>("timeListIndex", -1);
    if (times.empty() || index < 0) return false;
    const int last = static_cast<int>(times.size()) - 1;
    if (index > last) {
        index = last;
        p.set_watched("timeListIndex", index);
    }
    *t = times[static_cast<size_t>(index)];
    return true;
}

// Where the selected interpolator stands in a list of names: its own entry, else the first entry
// that begins with its name; -1 when none does.
int64_t editor_list_position(const std::vector<std::string>& names, std::string_view selected) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == selected) return static_cast<int64_t>(i);
    for (size_t i = 0; i < names.size(); ++i)
        if (std::string_view(names[i]).starts_with(selected)) return static_cast<int64_t>(i);
    return -1;
}

}  // namespace

int ANIM_AnimControl_deleteEditorDialog(OMobj_id obj, int, int) {
    const std::string routine = ANIM_control_routine("deleteEditorDialog");
    if (OMis_null_obj(obj)) return editor_error(routine, "Error in getting AnimControlID");
    if (editor_quiet([&] { return AnimatorClass::deleteUIEditorDialog(obj); }) != 1)
        return editor_error(routine, "Error in deleting Interpolator Editor Dialog");
    return 1;
}

int ANIM_AnimControl_interpolatorSelected(OMobj_id obj, int, int seq) {
    const std::string routine = ANIM_control_routine("interpolatorSelected");
    int visible = 0;
    if (!editor_visible(obj, routine, &visible)) return 0;
    if (visible == 0) return 1;
    AnimControlState* st = ANIM_control_state(obj, routine.c_str());
    if (!st) return 0;
    const kt::om::Params p(obj);
    const int index = p.get<int>("interpolatorListIndex", -1);
    if (index < 0) return 0;

    const float now = static_cast<float>(p.get<double>("currentTime", 0.0));
    std::vector<std::string> names;
    if (editor_quiet([&] {
            return AnimatorClass::getInterpList(st->interpolatorGroupId, now, &names);
        }) != 1)
        return editor_error(routine, "Error in getting Interpolator List");
    if (names.empty()) {
        AnimatorClass::deleteUIEditorDialog(obj);
        return 1;
    }
    OMobj_id interp = OMnull_obj;
    std::string name;
    // The selected name is kept with its terminating NUL in a fixed field: a name that fills it
    // is refused rather than cut to another interpolator's name.
    if (editor_quiet([&] {
            return AnimatorClass::getInterpIdAndName(st->interpolatorGroupId, names, index, &interp,
                                                     &name);
        }) != 1 ||
        name.size() >= sizeof st->selectedInterpName)
        return editor_error(routine, "Error in getInterpIdAndName");
    const bool same_interp = interp == st->selectedInterpId;
    st->selectedInterpId = interp;
    name.copy(st->selectedInterpName, name.size());
    st->selectedInterpName[name.size()] = '\0';

    const OMobj_id name_str = editor_sub(obj, "interpNameStr");
    if (OMis_null_obj(name_str)) return editor_error(routine, "Error in getting interpNameStr ID");
    if (OMset_str_val(name_str, st->selectedInterpName) != 1)
        return editor_error(routine, "Error in setting interpNameStr");

    std::vector<float> keys;
    if (editor_quiet(
            [&] { return AnimatorClass::getInterpTimesList(st->selectedInterpId, &keys); }) == 0)
        return editor_error(routine, "Error in getInterpolatorTimesList");
    int rank = 0;
    int64_t dims[8] = {};
    if (editor_quiet([&] {
            return AnimatorClass::getInterpType(&st->holders, st->selectedInterpName,
                                                &st->selectedInterpType, &rank, dims);
        }) == 0)
        return editor_error(routine, "Error in getInterpType");
    if (editor_quiet([&] {
            return AnimatorClass::setUIFormat(obj, st->selectedInterpType, rank, dims);
        }) == 0)
        return editor_error(routine, "Error in setUIFormat");

    std::vector<float> shown;
    const bool had_times = editor_floats(obj, "interpTimes", &shown);
    const OMobj_id times = editor_sub(obj, "interpTimes");
    if (!had_times || OMset_array_size(times, static_cast<int64_t>(keys.size())) != 1)
        return editor_error(routine, "Error setting the size of interpolator List");
    if (!keys.empty() && OMset_array(times, DTYPE_FLOAT, keys.data(),
                                     static_cast<int64_t>(keys.size()), OM_SET_ARRAY_COPY) != 1)
        return editor_error(routine, "Error getting interpolator List");

    // Right after a frame was moved the key to show is the moved frame's, one step before the
    // target time the move left behind.
    float s = now;
    if (editor_pressed_since(p, "moveFrameBtn", seq)) {
        const double moved = p.get<double>("newTime", 0.0) - p.get<double>("frameDelta", 0.0);
        s = moved < 0.0 ? 0.0f : static_cast<float>(moved);
    }
    int selected = -1;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == s) selected = static_cast<int>(i);
    if (selected < 0) return 1;
    // Choosing a key time shows its values (the key-time method watches the index). When the
    // same interpolator with the same keys is chosen again at the same key, as happens when the
    // key-time method marks the interpolator in a new list, nothing is chosen anew.
    if (same_interp && shown == keys) {
        p.set_watched("timeListIndex", selected);
    } else {
        p.set("timeListIndex", selected);
    }
    return 1;
}

int ANIM_AnimControl_timeSelected(OMobj_id obj, int, int seq) {
    const std::string routine = ANIM_control_routine("timeSelected");
    int visible = 0;
    if (!editor_visible(obj, routine, &visible)) return 0;
    const kt::om::Params p(obj);
    if (visible == 0 && !editor_pressed_since(p, "interpEditorOkBtn", seq)) return 1;
    AnimControlState* st = ANIM_control_state(obj, routine.c_str());
    if (!st) return 0;

    std::vector<float> times;
    if (!editor_floats(obj, "interpTimes", &times))
        return editor_error(routine, "Error getting interpolator List");
    float t = 0.0f;
    if (!editor_selected_time(obj, times, &t)) return 0;

    int64_t key = -1;
    if (editor_quiet(
            [&] { return AnimatorClass::findTimeInKeysArray(st->selectedInterpId, t, &key); }) != 1)
        return editor_error(routine, "Error finding time in interpolator keysArray");
    if (key < 0) {
        AnimatorClass::deleteUIEditorDialog(obj);
        OMset_array_size(editor_sub(obj, "interpTimes"), 0);
        return 1;
    }

    std::vector<float> frames;
    if (!editor_floats(obj, "frameTimes", &frames))
        return editor_error(routine, "Error getting frameTimes array");
    int64_t frame = -1;
    if (AnimatorClass::findTimeInFrameTimes(obj, t, &frame) != 1 || frame < 0 || frames.empty())
        return editor_error(routine, "Error finding time in frameTimes array");
    const int64_t last = static_cast<int64_t>(frames.size()) - 1;
    if (frame > last) frame = last;
    const double current = frames[static_cast<size_t>(frame)];
    const double next = frame < last ? static_cast<double>(frames[static_cast<size_t>(frame + 1)])
                                     : current + p.get<double>("frameDelta", 0.0);
    p.set("currentTime", current);
    p.set("newTime", next);

    if (editor_quiet([&] {
            return AnimatorClass::setInterpUIValues(st->selectedInterpId, st->selectedInterpType, t,
                                                    obj);
        }) == 0)
        return editor_error(routine, "Error setting interpolator ui values");
    std::vector<std::string> names;
    if (editor_quiet([&] {
            return AnimatorClass::getInterpList(st->interpolatorGroupId,
                                                static_cast<float>(current), &names);
        }) == 0)
        return editor_error(routine, "Error getting interpolator list");
    if (visible == 0) return 1;
    const int64_t at = editor_list_position(names, st->selectedInterpName);
    if (at >= 0) p.set_watched("interpolatorListIndex", static_cast<int>(at));
    return 1;
}

int ANIM_AnimControl_interpUIValuesChanged(OMobj_id obj, int, int) {
    const std::string routine = ANIM_control_routine("interpUIValuesChanged");
    if (OMis_null_obj(obj)) return editor_error(routine, "Error in getting AnimControlID");
    AnimControlState* st = ANIM_control_state(obj, routine.c_str());
    if (!st) return 0;
    std::vector<float> times;
    if (!editor_floats(obj, "interpTimes", &times))
        return editor_error(routine, "Error getting interpolator times list");
    float t = 0.0f;
    if (!editor_selected_time(obj, times, &t)) return 0;

    int rank = 0;
    int64_t dims[8] = {};
    if (editor_quiet([&] {
            return AnimatorClass::getInterpDimensions(&st->holders, st->selectedInterpName, &rank,
                                                      dims);
        }) == 0)
        return editor_error(routine, "Error getting interpolator dimensions");
    const int64_t u =
        AnimatorClass::getUnitElements(std::span<const int64_t>(dims, static_cast<size_t>(rank)));
    if (u <= 0) return editor_error(routine, "Error getting interpolator unitElements");

    if (st->selectedInterpType == 3) {
        std::vector<int> values(static_cast<size_t>(u));
        int interp_type = 0;
        if (editor_quiet([&] {
                return AnimatorClass::getInterpUIValues(obj, values.data(), u, &interp_type);
            }) == 0)
            return editor_error(routine, "Error getting interpolator UI values");
        if (editor_quiet([&] {
                return AnimatorClass::setInterpValues(st->selectedInterpId, values.data(), u, t,
                                                      interp_type);
            }) == 0)
            return editor_error(routine, "Error setting interpolator UI values");
    } else if (st->selectedInterpType == 4) {
        std::vector<float> values(static_cast<size_t>(u));
        int interp_type = 0;
        int matrix_mode = 0;
        if (editor_quiet([&] {
                return AnimatorClass::getInterpUIValues(obj, values.data(), u, &matrix_mode,
                                                        &interp_type);
            }) == 0)
            return editor_error(routine, "Error getting interpolator UI values");
        if (editor_quiet([&] {
                return AnimatorClass::setInterpValues(st->selectedInterpId, values.data(), u, t,
                                                      matrix_mode, interp_type);
            }) == 0)
            return editor_error(routine, "Error setting interpolator UI values");
    }
    return 1;
}
