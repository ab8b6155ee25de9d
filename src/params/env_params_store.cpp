// Keltrova.KTgetenv_params and Keltrova.KTsetenv_params: the environment-parameter set loaded
// from and saved to the user's settings store.
//
// A load reads the store file once and sets every value through the object manager; a save
// reads it once to see what differs and writes only the values that changed, all in one
// replacement of the file, so that a save that changes nothing writes nothing and a start-up
// that loads the defaults of a new user creates no file.
#include <charconv>
#include <map>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/om/om.h"
#include "platform/os/registry_store.h"
#include "src/params/env_params_store.h"
#include "src/params/object_types.h"

// A named namespace: the library's files are compiled together, and these names are common.
namespace kt_env_store {

using kt::os::RegStatus;
using Set = Keltrova_KTenv_params;

// How a value is kept in the store.
enum class EnvForm {
    Real,     // text; single precision, as the viewers keep it
    Number,   // text; a double, kept whole (centres of the methods, the isosurface level)
    IntText,  // text; an int
    Dword,    // a DWORD
    Text,     // text; a string of at most kMaxText characters
};

// What a load does when the store has no usable value.
enum class EnvMissing {
    Default,  // sets the default
    Unset,    // leaves the value without one (a method then chooses its own)
    Keep,     // leaves the value as it is
    NoLoad,   // the value is saved but never loaded
};

struct EnvEntry {
    const char* name;  // of the value in the store
    EnvForm form;
    OMXobj& (*member)(Set&);
    double number;     // the default of a number
    const char* text;  // the default of a text
    EnvMissing missing;
    bool saved;
    bool viewer;       // kept under "Viewer", not "Environment"
};

#define KT_M(path) [](Set& s) -> OMXobj& { return s.path; }

// Every value but the background colour and the mouse, in the order they load.
const EnvEntry kEnvEntries[] = {
    {"ENV_PERSPECTIVE", EnvForm::Dword, KT_M(camera.perspective), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_ANGLE", EnvForm::Real, KT_M(camera.fov), 45, nullptr, EnvMissing::Default, true, false},
    {"ENV_HITHER", EnvForm::Dword, KT_M(camera.hither), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_FRONT", EnvForm::Real, KT_M(camera.front), -88, nullptr, EnvMissing::Default, true, false},
    {"ENV_FRONT_PER", EnvForm::Real, KT_M(camera.front_per), 1, nullptr, EnvMissing::Default, true, false},
    {"ENV_BACK", EnvForm::Real, KT_M(camera.back), 112, nullptr, EnvMissing::Default, true, false},
    {"ENV_FRONT_MIN", EnvForm::Real, KT_M(camera.front_min), -88, nullptr, EnvMissing::Default, true, false},
    {"ENV_FRONT_MAX", EnvForm::Real, KT_M(camera.front_max), 112, nullptr, EnvMissing::Default, true, false},
    {"ENV_BACK_MIN", EnvForm::Real, KT_M(camera.back_min), -88, nullptr, EnvMissing::Default, true, false},
    {"ENV_BACK_MAX", EnvForm::Real, KT_M(camera.back_max), 112, nullptr, EnvMissing::Default, true, false},
    {"ENV_DEPTH", EnvForm::Dword, KT_M(camera.depth_cue), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_DEPTH_FRONT", EnvForm::Real, KT_M(camera.depth_front), 9, nullptr, EnvMissing::Default, true, false},
    {"ENV_DEPTH_BACK", EnvForm::Real, KT_M(camera.depth_back), 15, nullptr, EnvMissing::Default, true, false},
    {"ENV_AMBIENT", EnvForm::Real, KT_M(properties.ambient), 0.3, nullptr, EnvMissing::Default, true, false},
    {"ENV_DIFFUSE", EnvForm::Real, KT_M(properties.diffuse), 0.7, nullptr, EnvMissing::Default, true, false},
    {"ENV_SPECULAR", EnvForm::Real, KT_M(properties.specular), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_SHININESS", EnvForm::Real, KT_M(properties.spec_exp), 50, nullptr, EnvMissing::Default, true, false},
    {"ENV_TRANSPARENT", EnvForm::Real, KT_M(properties.trans), 1, nullptr, EnvMissing::Default, true, false},
    {"ENV_ARCONTOUR_X", EnvForm::Number, KT_M(ar_contour.center.x), 0, nullptr, EnvMissing::Unset, true, false},
    {"ENV_ARCONTOUR_Y", EnvForm::Number, KT_M(ar_contour.center.y), 0, nullptr, EnvMissing::Unset, true, false},
    {"ENV_ARCONTOUR_Z", EnvForm::Number, KT_M(ar_contour.center.z), 0, nullptr, EnvMissing::Unset, true, false},
    {"ENV_ARCONTOUR_XNORMAL_X", EnvForm::Real, KT_M(ar_contour.x_vector.x), -1, nullptr, EnvMissing::Default, true, false},
    {"ENV_ARCONTOUR_XNORMAL_Y", EnvForm::Real, KT_M(ar_contour.x_vector.y), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_ARCONTOUR_XNORMAL_Z", EnvForm::Real, KT_M(ar_contour.x_vector.z), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_ARCONTOUR_YNORMAL_X", EnvForm::Real, KT_M(ar_contour.y_vector.x), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_ARCONTOUR_YNORMAL_Y", EnvForm::Real, KT_M(ar_contour.y_vector.y), 1, nullptr, EnvMissing::Default, true, false},
    {"ENV_ARCONTOUR_YNORMAL_Z", EnvForm::Real, KT_M(ar_contour.y_vector.z), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_ARCONTOUR_ZNORMAL_X", EnvForm::Real, KT_M(ar_contour.z_vector.x), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_ARCONTOUR_ZNORMAL_Y", EnvForm::Real, KT_M(ar_contour.z_vector.y), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_ARCONTOUR_ZNORMAL_Z", EnvForm::Real, KT_M(ar_contour.z_vector.z), 1, nullptr, EnvMissing::Default, true, false},
    {"ENV_ARCONTOUR_COLORMAP", EnvForm::Text, KT_M(ar_contour.colormap), 0, "", EnvMissing::Default, true, false},
    {"ENV_ISOSURFACE_LEVEL", EnvForm::Number, KT_M(iso_surface.level), 0, nullptr, EnvMissing::Unset, true, false},
    {"ENV_ISOSURFACE_COLORMAP", EnvForm::Text, KT_M(iso_surface.colormap), 0, "", EnvMissing::Default, true, false},
    {"ENV_STREAMLINE_X", EnvForm::Number, KT_M(streamline.center.x), 0, nullptr, EnvMissing::Unset, true, false},
    {"ENV_STREAMLINE_Y", EnvForm::Number, KT_M(streamline.center.y), 0, nullptr, EnvMissing::Unset, true, false},
    {"ENV_STREAMLINE_Z", EnvForm::Number, KT_M(streamline.center.z), 0, nullptr, EnvMissing::Unset, true, false},
    {"ENV_STREAMLINE_XNORMAL_X", EnvForm::Real, KT_M(streamline.x_vector.x), -1, nullptr, EnvMissing::Default, true, false},
    {"ENV_STREAMLINE_XNORMAL_Y", EnvForm::Real, KT_M(streamline.x_vector.y), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_STREAMLINE_XNORMAL_Z", EnvForm::Real, KT_M(streamline.x_vector.z), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_STREAMLINE_YNORMAL_X", EnvForm::Real, KT_M(streamline.y_vector.x), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_STREAMLINE_YNORMAL_Y", EnvForm::Real, KT_M(streamline.y_vector.y), 1, nullptr, EnvMissing::Default, true, false},
    {"ENV_STREAMLINE_YNORMAL_Z", EnvForm::Real, KT_M(streamline.y_vector.z), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_STREAMLINE_ZNORMAL_X", EnvForm::Real, KT_M(streamline.z_vector.x), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_STREAMLINE_ZNORMAL_Y", EnvForm::Real, KT_M(streamline.z_vector.y), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_STREAMLINE_ZNORMAL_Z", EnvForm::Real, KT_M(streamline.z_vector.z), 1, nullptr, EnvMissing::Default, true, false},
    {"ENV_STREAMLINE_DIM1", EnvForm::Dword, KT_M(streamline.dim1), 8, nullptr, EnvMissing::Default, true, false},
    {"ENV_STREAMLINE_DIM2", EnvForm::Dword, KT_M(streamline.dim2), 8, nullptr, EnvMissing::Default, true, false},
    {"ENV_STREAMLINE_COLORMAP", EnvForm::Text, KT_M(streamline.colormap), 0, "", EnvMissing::Default, true, false},
    {"ENV_PARTICLE_X", EnvForm::Number, KT_M(particl.center.x), 0, nullptr, EnvMissing::Unset, true, false},
    {"ENV_PARTICLE_Y", EnvForm::Number, KT_M(particl.center.y), 0, nullptr, EnvMissing::Unset, true, false},
    {"ENV_PARTICLE_Z", EnvForm::Number, KT_M(particl.center.z), 0, nullptr, EnvMissing::Unset, true, false},
    {"ENV_PARTICLE_XNORMAL_X", EnvForm::Real, KT_M(particl.x_vector.x), -1, nullptr, EnvMissing::Default, true, false},
    {"ENV_PARTICLE_XNORMAL_Y", EnvForm::Real, KT_M(particl.x_vector.y), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_PARTICLE_XNORMAL_Z", EnvForm::Real, KT_M(particl.x_vector.z), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_PARTICLE_YNORMAL_X", EnvForm::Real, KT_M(particl.y_vector.x), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_PARTICLE_YNORMAL_Y", EnvForm::Real, KT_M(particl.y_vector.y), 1, nullptr, EnvMissing::Default, true, false},
    {"ENV_PARTICLE_YNORMAL_Z", EnvForm::Real, KT_M(particl.y_vector.z), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_PARTICLE_ZNORMAL_X", EnvForm::Real, KT_M(particl.z_vector.x), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_PARTICLE_ZNORMAL_Y", EnvForm::Real, KT_M(particl.z_vector.y), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_PARTICLE_ZNORMAL_Z", EnvForm::Real, KT_M(particl.z_vector.z), 1, nullptr, EnvMissing::Default, true, false},
    {"ENV_PARTICLE_DIM1", EnvForm::Dword, KT_M(particl.dim1), 8, nullptr, EnvMissing::Default, true, false},
    {"ENV_PARTICLE_DIM2", EnvForm::Dword, KT_M(particl.dim2), 8, nullptr, EnvMissing::Default, true, false},
    {"ENV_PARTICLE_TRACE", EnvForm::Dword, KT_M(particl.tracer), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_PARTICLE_COLORMAP", EnvForm::Text, KT_M(particl.colormap), 0, "", EnvMissing::Default, true, false},
    {"ENV_VOLUMERENDER_BORDER", EnvForm::IntText, KT_M(volume_render.border), 0, nullptr, EnvMissing::Unset, true, false},
    {"ENV_VOLUMERENDER_LOWMIN", EnvForm::Real, KT_M(volume_render.low_min), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_VOLUMERENDER_LOWMAX", EnvForm::Real, KT_M(volume_render.low_max), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_VOLUMERENDER_HIGHMIN", EnvForm::Real, KT_M(volume_render.high_min), 1, nullptr, EnvMissing::Default, true, false},
    {"ENV_VOLUMERENDER_HIGHMAX", EnvForm::Real, KT_M(volume_render.high_max), 1, nullptr, EnvMissing::Default, true, false},
    {"ENV_SURFPLOT_SCALE", EnvForm::Real, KT_M(surf_plot.scale), 0.1, nullptr, EnvMissing::Default, true, false},
    {"ENV_SURFPLOT_OFFSET", EnvForm::Real, KT_M(surf_plot.offset), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_SURFPLOT_COLORMAP", EnvForm::Text, KT_M(surf_plot.colormap), 0, "", EnvMissing::Default, true, false},
    {"ENV_VIEWPORT", EnvForm::Text, KT_M(angle.view_xform), 0, "", EnvMissing::Default, true, false},
    {"ENV_CACHED", EnvForm::IntText, KT_M(view.cache.cached), 1, nullptr, EnvMissing::Default, true, false},
    {"ENV_CACHE_SIZE", EnvForm::IntText, KT_M(view.cache.cache_size), 256, nullptr, EnvMissing::Default, true, false},
    // Without a stored value these keep what the object definitions give them (1 and 1).
    {"ENV_STEREO_BALANCE", EnvForm::Real, KT_M(view.stereo.stereo_balance), 1, nullptr, EnvMissing::Keep, true, false},
    {"ENV_STEREO_OFFSET", EnvForm::Real, KT_M(view.stereo.stereo_offset), 1, nullptr, EnvMissing::Keep, true, false},
    // Written by the viewer window's defaults, not here.
    {"STEREO", EnvForm::Dword, KT_M(view.stereo.stereo_enable), 0, nullptr, EnvMissing::Keep, false, true},
    {"ENV_ISL_MONITOR_TYPE", EnvForm::Dword, KT_M(view.stereo.isl_monitor_type), 0, nullptr, EnvMissing::Keep, false, false},
    {"ENV_S2T_ON", EnvForm::IntText, KT_M(scalar2texture.s2t_on), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_S2T_SIZE", EnvForm::IntText, KT_M(scalar2texture.texture_size), 256, nullptr, EnvMissing::Default, true, false},
    {"ENV_S2T_BORDER_NUM", EnvForm::IntText, KT_M(scalar2texture.border_num), 10, nullptr, EnvMissing::Default, true, false},
    {"ENV_FIELDREADER_PORTABLE", EnvForm::Dword, KT_M(field_reader.portable), 1, nullptr, EnvMissing::Default, true, false},
    {"ENV_FIELDREADER_SWAP", EnvForm::Dword, KT_M(field_reader.swap), 0, nullptr, EnvMissing::Default, true, false},
    // Read only: these change where the object definitions write them through registry-value
    // objects, or outside the program.
    {"ENV_FIELDREADER_XDR_CHECK", EnvForm::Dword, KT_M(field_reader.xdr_check), 1, nullptr, EnvMissing::Default, false, false},
    {"ENV_DIRCONFIG_READDATA", EnvForm::Text, KT_M(dir_config.read_data_dir), 0, "$XP_PATH<0>/data/", EnvMissing::Default, false, false},
    {"ENV_DIRCONFIG_WRITEDATA", EnvForm::Text, KT_M(dir_config.write_data_dir), 0, "$TEMP/", EnvMissing::Default, false, false},
    {"ENV_DIRCONFIG_READAPPL", EnvForm::Text, KT_M(dir_config.read_appl_dir), 0, "$XP_PATH<0>/samples/", EnvMissing::Default, false, false},
    {"ENV_DIRCONFIG_WRITEAPPL", EnvForm::Text, KT_M(dir_config.write_appl_dir), 0, "$TEMP/", EnvMissing::Default, false, false},
    {"ENV_MULTITHREAD_ON", EnvForm::Dword, KT_M(multi_thread.MultiThread_on), 0, nullptr, EnvMissing::Default, false, false},
    {"ENV_MULTITHREAD_NUM", EnvForm::Dword, KT_M(multi_thread.Thread_num), 2, nullptr, EnvMissing::Default, false, false},
    {"ENV_FRONTEND_PORT", EnvForm::Dword, KT_M(front_end.port), 56789, nullptr, EnvMissing::Default, true, false},
};

// The mouse of the viewers, loaded and saved on their own.
const EnvEntry kEnvMouseEntries[] = {
    {"ENV_USE_TRACK_ROLLING", EnvForm::Dword, KT_M(view.mouse.use_track_rolling), 1, nullptr, EnvMissing::Default, true, false},
    {"ENV_ROT_MODE", EnvForm::Dword, KT_M(view.mouse.rot_mode), 0, nullptr, EnvMissing::Default, true, false},
    {"ENV_XLATE_MODE", EnvForm::Dword, KT_M(view.mouse.xlate_mode), 0, nullptr, EnvMissing::Default, true, false},
    // The object definitions give the speed; a stored one is kept but not applied.
    {"ENV_MIN_SPEED", EnvForm::Real, KT_M(view.mouse.min_speed), 0.1, nullptr, EnvMissing::NoLoad, true, false},
    {"ENV_SAMPLE_TIME", EnvForm::Real, KT_M(view.mouse.sample_time), 50, nullptr, EnvMissing::Default, true, false},
};

#undef KT_M

// The background: red, green and blue as one array. Without a stored colour the viewers keep
// the dark blue-grey they were drawn with before settings were kept.
const char* const kBackground[3] = {"ENV_R", "ENV_G", "ENV_B"};
constexpr float kBackgroundDefault[3] = {0.1f, 0.1f, 0.15f};

const char* key_of(const EnvEntry& e) {
    return e.viewer ? kt_env::kViewerKey : kt_env::kEnvironmentKey;
}

// ---- what this instance has seen of the store ----

// Per set and store file, each value as this instance last loaded or wrote it, in the store's
// form ("d:" and the number, or "t:" and the text). A save writes only the values that differ
// from it, which are this instance's own changes: another instance that runs at the same time
// and changed other values keeps them, since the store's replacement takes the file as it is
// then and changes only the values written. A set that was never loaded compares with the store.
using Seen = std::map<std::string, std::string>;

Seen& seen_of(Set& set) {
    static std::map<std::pair<std::string, int64_t>, Seen> all;
    const OMobj_id id = set.background.back_col.obj_id(0);
    return all[{kt::os::RegistryStore::forUser().filePath(), id.elem}];
}

std::string seen_form(bool dword, const std::string& text, uint32_t number) {
    return dword ? "d:" + std::to_string(number) : "t:" + text;
}

// ---- texts of numbers ----

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A whole text as a finite number; false for anything else ("", "abc", "1.5x", "nan").
bool parse_number(std::string_view text, double* out) {
    std::string_view s = trimmed(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool parse_int(std::string_view text, int* out) {
    std::string_view s = trimmed(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    *out = v;
    return true;
}

// The shortest text that reads back as the same number.
std::string real_text(float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string number_text(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Why a number read for a value of the set cannot be used, or empty. A real is kept in single
// precision: a number beyond it (1e308) would be inf. The field of view is an angle the camera
// can open: above 0 and below 180 degrees.
std::string out_of_range(const char* name, EnvForm form, double v) {
    if (form == EnvForm::Real && !std::isfinite(static_cast<float>(v)))
        return "is " + number_text(v) + ", beyond a single-precision number";
    if (std::strcmp(name, "ENV_ANGLE") == 0 && !(v > 0 && v < 180))
        return "is " + number_text(v) + ", not an angle between 0 and 180 degrees";
    return std::string();
}

// The text or number a value's default is stored as.
std::string default_text(const EnvEntry& e) {
    switch (e.form) {
        case EnvForm::Real:
            return real_text(static_cast<float>(e.number));
        case EnvForm::IntText:
            return e.missing == EnvMissing::Unset ? std::string() : std::to_string(int(e.number));
        case EnvForm::Number:
            return std::string();
        case EnvForm::Text:
            return e.text ? e.text : "";
        case EnvForm::Dword:
            return std::to_string(static_cast<uint32_t>(static_cast<int32_t>(e.number)));
    }
    return std::string();
}

// ---- loading ----

// What a load found unusable, told in one report at its end.
class Problems {
  public:
    explicit Problems(std::string file) : file_(std::move(file)) {}
    void add(const char* name, const std::string& why) {
        if (!list_.empty()) list_ += "; ";
        list_ += name;
        list_ += ' ';
        list_ += why;
    }
    void report(const char* routine) const {
        if (list_.empty()) return;
        ERRverror(routine, ERR_WARNING,
                  "settings in \"%s\" under %s that cannot be used, their defaults are taken: %s",
                  file_.c_str(), kt_env::kEnvironmentKey, list_.c_str());
    }

  private:
    std::string file_;
    std::string list_;
};

std::string in_quotes(const std::string& text) {
    constexpr size_t kShown = 40;
    std::string out = "\"";
    out += text.size() > kShown ? text.substr(0, kShown) + "..." : text;
    out += '"';
    return out;
}

// The stored text of a text form, or false (missing, unusable: reported).
bool stored_text(const kt::os::RegistrySnapshot& store, const EnvEntry& e, Problems* problems,
                 std::string* out) {
    RegStatus s = store.getString(key_of(e), e.name, out);
    if (s == RegStatus::Ok && out->size() > kt_env::kMaxText) {
        problems->add(e.name, "is longer than " + std::to_string(kt_env::kMaxText) +
                                  " characters");
        return false;
    }
    if (s == RegStatus::WrongType) problems->add(e.name, "is a number where a text belongs");
    return s == RegStatus::Ok;
}

void set_unset(OMobj_id id) {
    OMset_obj_val(id, OMnull_obj, 0);
}

void load_entry(Set& set, const kt::os::RegistrySnapshot& store, const EnvEntry& e,
                Problems* problems) {
    if (e.missing == EnvMissing::NoLoad) return;
    const OMobj_id id = e.member(set).obj_id(0);
    if (OMis_null_obj(id)) return;
    if (e.form == EnvForm::Dword) {
        uint32_t v = 0;
        RegStatus s = store.getDword(key_of(e), e.name, &v);
        if (s == RegStatus::Ok) {
            OMset_int_val(id, static_cast<int32_t>(v));
            return;
        }
        if (s == RegStatus::WrongType) problems->add(e.name, "is a text where a number belongs");
        if (e.missing == EnvMissing::Default) OMset_int_val(id, static_cast<int>(e.number));
        return;
    }
    std::string text;
    bool have = stored_text(store, e, problems, &text);
    switch (e.form) {
        case EnvForm::Real:
        case EnvForm::Number: {
            double v = 0;
            // An empty text stands for no value where a method chooses its own.
            if (have && e.missing == EnvMissing::Unset && trimmed(text).empty()) {
                set_unset(id);
                return;
            }
            if (have && !parse_number(text, &v)) {
                problems->add(e.name, "is not a number: " + in_quotes(text));
                have = false;
            }
            if (have) {
                if (const std::string why = out_of_range(e.name, e.form, v); !why.empty()) {
                    problems->add(e.name, why);
                    have = false;
                }
            }
            if (have) {
                OMset_real_val(id, e.form == EnvForm::Real ? double(float(v)) : v);
            } else if (e.missing == EnvMissing::Default) {
                OMset_real_val(id, double(float(e.number)));
            } else if (e.missing == EnvMissing::Unset) {
                set_unset(id);
            }
            return;
        }
        case EnvForm::IntText: {
            int v = 0;
            if (have && e.missing == EnvMissing::Unset && trimmed(text).empty()) {
                set_unset(id);
                return;
            }
            if (have && !parse_int(text, &v)) {
                problems->add(e.name, "is not a whole number: " + in_quotes(text));
                have = false;
            }
            if (have) {
                OMset_int_val(id, v);
            } else if (e.missing == EnvMissing::Default) {
                OMset_int_val(id, static_cast<int>(e.number));
            } else if (e.missing == EnvMissing::Unset) {
                set_unset(id);
            }
            return;
        }
        case EnvForm::Text:
            if (have)
                OMset_str_val(id, text.c_str());
            else if (e.missing == EnvMissing::Default)
                OMset_str_val(id, e.text ? e.text : "");
            return;
        case EnvForm::Dword:
            return;
    }
}

void load_background(Set& set, const kt::os::RegistrySnapshot& store, Problems* problems) {
    float rgb[3];
    for (int i = 0; i < 3; ++i) {
        const EnvEntry e{kBackground[i], EnvForm::Real, nullptr, kBackgroundDefault[i], nullptr,
                      EnvMissing::Default, true, false};
        std::string text;
        double v = 0;
        rgb[i] = kBackgroundDefault[i];
        if (!stored_text(store, e, problems, &text)) continue;
        if (!parse_number(text, &v))
            problems->add(e.name, "is not a number: " + in_quotes(text));
        else if (const std::string why = out_of_range(e.name, e.form, v); !why.empty())
            problems->add(e.name, why);
        else
            rgb[i] = static_cast<float>(v);
    }
    set.background.back_col.set_array(DTYPE_FLOAT, rgb, 3, OM_SET_ARRAY_COPY);
}

// Loads are for a live carrier: a removal or de-instancing passes them by.
bool leaving(int event_mask) {
    return (event_mask & 0x4000) != 0 || (event_mask & 0x20) != 0;
}

// ---- saving ----

// What a value of the set reads as in the store's form; false when nothing is to be written.
bool current(Set& set, const EnvEntry& e, std::string* text, uint32_t* dword,
             const char* routine, bool quiet = false) {
    const OMobj_id id = e.member(set).obj_id(1);
    const bool there = !OMis_null_obj(id);
    switch (e.form) {
        case EnvForm::Dword: {
            int v = 0;
            if (!there || OMget_int_val(id, &v) != 1) return false;
            *dword = static_cast<uint32_t>(v);
            return true;
        }
        case EnvForm::Real: {
            double v = 0;
            if (!there || OMget_real_val(id, &v) != 1 || !std::isfinite(float(v))) return false;
            *text = real_text(static_cast<float>(v));
            return true;
        }
        case EnvForm::Number: {
            double v = 0;
            if (!there) return false;
            // No value is kept as the empty text, which loads back as no value.
            *text = OMget_real_val(id, &v) == 1 && std::isfinite(v) ? number_text(v) : "";
            return true;
        }
        case EnvForm::IntText: {
            int v = 0;
            if (!there) return false;
            if (OMget_int_val(id, &v) == 1)
                *text = std::to_string(v);
            else if (e.missing == EnvMissing::Unset)
                text->clear();
            else
                return false;
            return true;
        }
        case EnvForm::Text: {
            // A colour map the carrier does not have is kept as the empty text.
            text->clear();
            char* s = nullptr;
            if (there && OMget_str_val(id, &s, 0) == 1 && s) *text = s;
            std::free(s);
            if (text->size() > kt_env::kMaxText) {
                if (quiet) return false;
                ERRverror(routine, ERR_WARNING,
                          "setting %s is longer than %zu characters and is not kept", e.name,
                          kt_env::kMaxText);
                return false;
            }
            return true;
        }
    }
    return false;
}

// Adds the value to the writes when the store does not hold it already. A value the store
// lacks is written only when it is not the default, which a load would give it anyway.
void save_value(const kt::os::RegistrySnapshot& store, const char* key, const char* name,
                bool dword, const std::string& text, uint32_t number, const std::string& dflt,
                Seen& seen, std::vector<kt::os::RegistryWrite>* writes) {
    const std::string form = seen_form(dword, text, number);
    if (const auto it = seen.find(name); it != seen.end()) {
        // Not changed here: what the store holds now stays, whoever wrote it.
        if (it->second == form) return;
        it->second = form;
    } else {
        seen.emplace(name, form);
    }
    RegStatus s;
    if (dword) {
        uint32_t have = 0;
        s = store.getDword(key, name, &have);
        if (s == RegStatus::Ok && have == number) return;
        if ((s == RegStatus::MissingKey || s == RegStatus::MissingValue) &&
            std::to_string(number) == dflt)
            return;
    } else {
        std::string have;
        s = store.getString(key, name, &have);
        if (s == RegStatus::Ok && have == text) return;
        if ((s == RegStatus::MissingKey || s == RegStatus::MissingValue) && text == dflt) return;
    }
    kt::os::RegistryWrite w;
    w.keyPath = key;
    w.valueName = name;
    w.isDword = dword;
    w.dword = number;
    if (!dword) w.text = text;
    writes->push_back(std::move(w));
}

template <size_t N>
void save_entries(Set& set, const kt::os::RegistrySnapshot& store, const EnvEntry (&entries)[N],
                  const char* routine, Seen& seen, std::vector<kt::os::RegistryWrite>* writes) {
    for (const EnvEntry& e : entries) {
        if (!e.saved) continue;
        std::string text;
        uint32_t number = 0;
        if (!current(set, e, &text, &number, routine)) continue;
        save_value(store, key_of(e), e.name, e.form == EnvForm::Dword, text, number,
                   default_text(e), seen, writes);
    }
}

// After a load: a value the set now holds as the store does (or that the store lacks, whose
// default the set took) is what this instance has of the store. One the store held in a form
// the load could not use is not: the next save puts the set's value in its place.
void see_value(const kt::os::RegistrySnapshot& store, const char* key, const char* name,
               bool dword, const std::string& text, uint32_t number, Seen& seen) {
    const std::string form = seen_form(dword, text, number);
    std::string held_text;
    uint32_t held_number = 0;
    const RegStatus s = dword ? store.getDword(key, name, &held_number)
                              : store.getString(key, name, &held_text);
    if (s == RegStatus::WrongType ||
        (s == RegStatus::Ok && seen_form(dword, held_text, held_number) != form)) {
        seen.erase(name);
        return;
    }
    seen[name] = form;
}

template <size_t N>
void see_entries(Set& set, const kt::os::RegistrySnapshot& store, const EnvEntry (&entries)[N],
                 Seen& seen) {
    for (const EnvEntry& e : entries) {
        if (!e.saved) continue;
        std::string text;
        uint32_t number = 0;
        if (current(set, e, &text, &number, "KTgetenv_params", true))
            see_value(store, key_of(e), e.name, e.form == EnvForm::Dword, text, number, seen);
    }
}

void save_background(Set& set, const kt::os::RegistrySnapshot& store, Seen& seen,
                     std::vector<kt::os::RegistryWrite>* writes) {
    int size = 0;
    auto* rgb = static_cast<float*>(
        set.background.back_col.ret_typed_array_ptr(DTYPE_FLOAT, OM_GET_ARRAY_RD, &size));
    if (!rgb) return;
    if (size == 3) {
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite(rgb[i])) continue;
            save_value(store, kt_env::kEnvironmentKey, kBackground[i], false, real_text(rgb[i]),
                       0, real_text(kBackgroundDefault[i]), seen, writes);
        }
    }
    ARRfree(rgb);
}

// → false when the store could not take them (it reports that itself, naming the file).
bool write(const std::vector<kt::os::RegistryWrite>& writes) {
    return writes.empty() ||
           kt::os::RegistryStore::forUser().setValues(writes) == kt::os::RegStatus::Ok;
}

void see_background(Set& set, const kt::os::RegistrySnapshot& store, Seen& seen) {
    int size = 0;
    auto* rgb = static_cast<float*>(
        set.background.back_col.ret_typed_array_ptr(DTYPE_FLOAT, OM_GET_ARRAY_RD, &size));
    if (!rgb) return;
    for (int i = 0; i < 3 && size == 3; ++i)
        if (std::isfinite(rgb[i]))
            see_value(store, kt_env::kEnvironmentKey, kBackground[i], false, real_text(rgb[i]), 0,
                      seen);
    ARRfree(rgb);
}

// Loads the set (all but the mouse, or the mouse alone) from the user's store.
void load(Set& set, bool mouse) {
    const kt::os::RegistryStore user = kt::os::RegistryStore::forUser();
    const kt::os::RegistrySnapshot store(user);
    // A store that cannot be read has been reported; the set keeps what it has.
    if (!store.ok()) return;
    Problems problems(user.filePath());
    Seen& seen = seen_of(set);
    if (mouse) {
        for (const EnvEntry& e : kEnvMouseEntries) load_entry(set, store, e, &problems);
        see_entries(set, store, kEnvMouseEntries, seen);
    } else {
        load_background(set, store, &problems);
        for (const EnvEntry& e : kEnvEntries) load_entry(set, store, e, &problems);
        see_background(set, store, seen);
        see_entries(set, store, kEnvEntries, seen);
    }
    problems.report("KTgetenv_params");
}

// The set's saver watches the whole set, the mouse among it, so a change of the mouse runs it
// in the same notification as the mouse's saver, before or after it. The set's saver then
// writes the mouse's values with its own and the mouse's saver leaves them to it, so that one
// change replaces the file once. The mouse's saver writes them itself when it runs without a
// change of the mouse ("set_view_mouse").
bool mouse_changed(Set& set, int seq) {
    const OMobj_id id = set.view.mouse.obj_id(0);
    return !OMis_null_obj(id) && OMchanged(id, seq) == 1;
}

void save(Set& set, bool mouse, int seq) {
    const bool with_mouse = mouse_changed(set, seq);
    if (mouse && with_mouse) return;
    const kt::os::RegistrySnapshot store(kt::os::RegistryStore::forUser());
    if (!store.ok()) return;
    std::vector<kt::os::RegistryWrite> writes;
    Seen& seen = seen_of(set);
    const Seen before = seen;
    if (!mouse) {
        save_background(set, store, seen, &writes);
        save_entries(set, store, kEnvEntries, "KTsetenv_params", seen, &writes);
    }
    if (mouse || with_mouse)
        save_entries(set, store, kEnvMouseEntries, "KTsetenv_params", seen, &writes);
    // What could not be written is still to be written at the next save.
    if (!write(writes)) seen = before;
}

}  // namespace kt_env_store

namespace kt_env {

const char* text_default(std::string_view name) {
    for (const kt_env_store::EnvEntry& e : kt_env_store::kEnvEntries)
        if (e.form == kt_env_store::EnvForm::Text && name == e.name) return e.text;
    return nullptr;
}

}  // namespace kt_env

int Keltrova_KTgetenv_params::getenv_params_update(int event_mask, int /*seq*/) {
    if (!kt_env_store::leaving(event_mask)) kt_env_store::load(env_params, false);
    return 1;
}

int Keltrova_KTgetenv_params::get_view_mouse_update(int event_mask, int /*seq*/) {
    if (!kt_env_store::leaving(event_mask)) kt_env_store::load(env_params, true);
    return 1;
}

int Keltrova_KTsetenv_params::setenv_params_update(int /*event_mask*/, int seq) {
    kt_env_store::save(env_params, false, seq);
    return 1;
}

int Keltrova_KTsetenv_params::set_view_mouse_update(int /*event_mask*/, int seq) {
    kt_env_store::save(env_params, true, seq);
    return 1;
}
