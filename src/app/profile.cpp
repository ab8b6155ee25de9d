// The configuration profile: the values of "Keltrova.CONFIG" kept in the user's profile.
#include <cstdint>
#include <string>

#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/app/keltrova_app.h"

namespace {

// Loading and saving share this section and use each sub-object's name as the entry name, so
// renaming either leaves values saved earlier unread.
constexpr const char* kSection = "Config";

OMobj_id config_object() {
    OMobj_id lib = OMfind_subobj(OMtempl_obj, OMstr_to_name("Keltrova"), 1);
    return OMfind_subobj(lib, OMstr_to_name("CONFIG"), 1);
}

// Calls fn(sub-object, name) for every sub-object of the configuration that is saved.
template <typename Fn>
void for_each_saved_value(Fn fn) {
    OMobj_id config = config_object();
    int64_t n = 0;
    if (OMget_num_subobjs_n(config, &n) != 1) return;
    for (int64_t i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(config, i, &sub, 0) != 1) continue;
        int nosave = 0;
        // A sub-object is left out only when the attribute can be read and is nonzero; if the read
        // fails, it counts as saved.
        if (OMget_obj_att(sub, OM_att_nosave, &nosave) == 1 && nosave) continue;
        const char* name = OMret_obj_name(sub);
        if (name && *name) fn(sub, name);
    }
}

}  // namespace

void KTload_config_profile(CKeltrovaApp& app) {
    for_each_saved_value([&](OMobj_id sub, const char* name) {
        const std::string text = app.GetProfileString(kSection, name);
        // Empty text leaves the sub-object's current value in place, so an entry saved as empty
        // does not clear it on load.
        if (!text.empty()) OMset_str_val(sub, text.c_str());
    });
}

void KTsave_config_profile(CKeltrovaApp& app) {
    for_each_saved_value([&](OMobj_id sub, const char* name) {
        // A sub-object that yields no string is skipped, and nothing is written over its entry.
        if (const auto text = kt::om::string_value(sub))
            app.WriteProfileString(kSection, name, text->c_str());
    });
}

void KTsave_settings(CKeltrovaApp& app) {
    KTsave_config_profile(app);
}
