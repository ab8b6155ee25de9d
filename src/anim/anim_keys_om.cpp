#include "src/anim/anim_keys_om.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/om/params.h"
#include "src/anim/anim_keys.h"

namespace AnimatorClass {

namespace {

// A time array as a copy; nullopt when the object has no such sub-object.
std::optional<std::vector<float>> read_times(OMobj_id obj, const char* name) {
    if (OMis_null_obj(obj)) return std::nullopt;
    const kt::om::Params p(obj);
    if (OMis_null_obj(p.find(name))) return std::nullopt;
    ArrBlock<const float> a = p.get_array<float>(name);
    std::vector<float> v;
    if (a) v.assign(a.get(), a.get() + a.size());
    return v;
}

bool write_times(OMobj_id obj, const char* name, const std::vector<float>& v) {
    return kt::om::Params(obj).set_array<float>(name, v.data(), static_cast<int64_t>(v.size()));
}

std::string path_of(OMobj_id id) {
    char buf[512] = "";
    const char* p = OMret_obj_path(id, buf, sizeof buf);
    return p ? p : "";
}

}  // namespace

int getFirstFrameTime(OMobj_id control, float* time) {
    const auto t = read_times(control, "frameTimes");
    if (!t || t->empty()) return 0;
    *time = t->front();
    return 1;
}

int getFrameTime(OMobj_id control, int64_t index, float* time) {
    const auto t = read_times(control, "frameTimes");
    if (!t || index < 0 || index >= static_cast<int64_t>(t->size())) return 0;
    *time = (*t)[static_cast<size_t>(index)];
    return 1;
}

int findTimeInFrameTimes(OMobj_id control, float t, int64_t* index) {
    const auto times = read_times(control, "frameTimes");
    *index = times ? findTime(*times, t) : -1;
    return *index >= 0 ? 1 : 0;
}

int getPrevFrameTime(OMobj_id control, float t, float* prev) {
    const auto times = read_times(control, "frameTimes");
    return times && AnimatorClass::getPrevFrameTime(*times, t, prev) ? 1 : 0;
}

int scaleFrameTimes(OMobj_id control, float begin, float end, float factor) {
    auto times = read_times(control, "frameTimes");
    if (!times || times->empty()) return 0;
    scaleTimes(*times, begin, end, factor);
    return write_times(control, "frameTimes", *times) ? 1 : 0;
}

int findTimeInKeysArray(OMobj_id interp, float t, int64_t* index) {
    constexpr char kRoutine[] = "AnimatorClass::findTimeInKeysArray";
    *index = -1;
    if (OMis_null_obj(interp)) {
        ERRverror(kRoutine, 2, "no interpolator to look the key time %g up in",
                  static_cast<double>(t));
        return 0;
    }
    const auto keys = read_times(interp, "keysArray");
    if (!keys) {
        ERRverror(kRoutine, 2, "%s has no \"keysArray\"", path_of(interp).c_str());
        return 0;
    }
    *index = findTime(*keys, t);
    return 1;
}

int getInterpValuesArraySize(OMobj_id interp, int64_t* count) {
    const auto keys = read_times(interp, "keysArray");
    if (!keys) return 0;
    *count = static_cast<int64_t>(keys->size());
    return 1;
}

int scaleKeysArray(OMobj_id interp, float begin, float end, float factor) {
    auto keys = read_times(interp, "keysArray");
    if (!keys) return 0;
    if (keys->empty()) return 1;
    scaleTimes(*keys, begin, end, factor);
    return write_times(interp, "keysArray", *keys) ? 1 : 0;
}

int moveKeyTime(OMobj_id interp, float old_t, float new_t, int64_t* old_index, int64_t* new_index) {
    *old_index = -1;
    auto keys = read_times(interp, "keysArray");
    if (!keys || !moveArrayTime(*keys, old_t, new_t, old_index, new_index)) return 0;
    return write_times(interp, "keysArray", *keys) ? 1 : 0;
}

}  // namespace AnimatorClass
