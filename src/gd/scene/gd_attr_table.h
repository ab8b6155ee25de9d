// The values of cameras, graphics objects and views that code outside their records reads and
// writes by name, each written once in the list of its kind: its sub-element, its type, the
// default its object definition gives it (v/templ_scene.v), how its setter takes a value and
// what its getter leaves when the value cannot be read. The accessor functions
// (GDcamera_set_from, GDobject_get_type, GDview_set_accel, ...) are generated from these lists
// where the records live (gd_camera.cpp, gd_object_attrs.cpp, gd_view_attrs.cpp), and the
// records take their initial values from them.
//
// A row is X(kind, key, "sub-element", fields of gd_attrs::Attr after its type...):
//   integer, real      setter (object, int / float) and getter (object, int* / float*)
//   reals              setter (object, const float*) and getter (object, float*) → status
//   reals_void         the same, the getter returning nothing
//   text               setter (object, const char*) and getter (object, char**), a heap copy
//   integer_set        a setter only
//   pulse              (object) → writes 1; the function is named <prefix>_<key>
// The setter is <prefix>_set_<key> and the getter <prefix>_get_<key>.
#pragma once

#include <cstring>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_render_ops.h"

namespace gd_attrs {

enum class Type : unsigned char { integer, real, reals, text, pulse };

// How a setter takes the caller's value.
enum class Rule : unsigned char {
    any,       // as given
    boolean,   // non-zero is written as 1
    refuse,    // outside lo..hi (negatives too): told under the setter's name, nothing written
    replace,   // outside lo..hi: `replacement` is written instead
    positive,  // not above 0 (NaN too) is written as 1: a scale that would divide by zero
};

// What a setter returns.
enum class Result : unsigned char {
    family,   // what the kind's setters return
    status,   // the platform's write status
    one,      // 1 unless refused
    written,  // 1 when the write succeeded, else 0
    changed,  // writes only a value that differs from the stored one → 1 when it wrote
};

// What a getter leaves in the caller's variable when the value cannot be read.
enum class Unread : unsigned char {
    family,     // what the kind's getters leave
    untouched,  // the caller's own value
    fallback,   // the default
    zero,       // 0, as the record holds it while nothing was read
};

struct Attr {
    const char* name;  // the sub-element
    Type type = Type::integer;
    int count = 1;                // floats of a `reals` value
    float value[6] = {};          // the default, an integer's too
    const char* text = nullptr;   // the default of a text
    bool has_default = true;      // false: the definition gives none, or the program's setting
    Rule rule = Rule::any;
    int lo = 0;
    int hi = 0;
    int replacement = 0;
    const char* message = nullptr;  // the refusal
    Result result = Result::family;
    Unread unread = Unread::family;
};

// What all accessors of one kind share.
struct Family {
    Result result;
    Unread unread;
    bool whole_arrays;  // an array value read with fewer floats than its count is told, not taken
};

// ---- the lists ----

#define GD_CAMERA_ATTRS(X)                                                                     \
    X(integer, type, "type", .rule = Rule::boolean)                                            \
    X(integer, mode, "mode", .value = {1})                                                     \
    X(pulse, set_update, "update")                                                             \
    X(reals, from, "from", .count = 3, .value = {0, 0, 12})                                    \
    X(reals, up, "up", .count = 3, .value = {0, 1, 0})                                         \
    X(reals, at, "at", .count = 3, .value = {0, 0, 0})                                         \
    X(real, scale, "scale", .value = {1})                                                      \
    /* Without a value the caller keeps its own. */                                            \
    X(integer, depth_sort, "depth_sort", .unread = Unread::untouched)                          \
    X(integer, perspec, "perspec")                                                             \
    X(integer, hither, "hither")                                                               \
    X(real, front, "front", .value = {-88})                                                    \
    X(real, back, "back", .value = {112})                                                      \
    X(real, fov, "fov", .value = {45})                                                         \
    X(real, wsize, "wsize", .value = {5})                                                      \
    X(integer, depth_cue, "depth_cue")                                                         \
    X(real, depth_front, "depth_front", .value = {9})                                          \
    X(real, depth_back, "depth_back", .value = {15})                                           \
    X(real, depth_scale, "depth_scale")                                                        \
    X(integer, auto_norm, "auto_norm")                                                         \
    X(real, norm_scale, "norm_scale", .value = {0.8f})                                         \
    X(integer, norm_invisible, "norm_invisible", .value = {1}, .rule = Rule::boolean)          \
    X(integer, extents, "extents")                                                             \
    X(integer, mapping, "mapping")                                                             \
    X(integer, image_pass, "image_pass", .rule = Rule::boolean, .result = Result::one)          \
    X(integer, pickable, "pickable", .value = {1}, .rule = Rule::boolean,                      \
      .result = Result::one)                                                                   \
    X(real, jitter_scale, "jitter_scale", .value = {1})

#define GD_OBJECT_ATTRS(X)                                                                     \
    X(integer, visible, "visible", .value = {1})                                               \
    X(integer, pickable, "pickable", .value = {1})                                             \
    X(text, WWW_url, "WWW_url", .text = "")                                                    \
    X(text, WWW_label, "WWW_label", .text = "")                                                \
    X(integer, cached, "cached", .value = {1})                                                 \
    X(integer, type, "type", .rule = Rule::refuse, .lo = 0, .hi = 1,                           \
      .message = "Object type out of range")                                                   \
    X(integer, dith_tech, "dith_tech", .rule = Rule::refuse, .lo = 0, .hi = 3,                 \
      .message = "Dither technique out of range")                                              \
    X(integer, interp_type, "interp_type", .rule = Rule::refuse, .lo = 0, .hi = 7,             \
      .message = "Interpolation type out of range")                                            \
    X(integer, use_altobj, "use_altobj")                                                       \
    X(integer, space, "space")                                                                 \
    X(integer, tmap_method, "tmap_method")                                                     \
    X(integer, tri_subdiv_type, "tri_subdiv_type")                                             \
    X(integer, tri_subdiv_aval, "tri_subdiv_aval")                                             \
    X(integer, tri_subdiv_fval, "tri_subdiv_fval")                                             \
    X(real, missing_val, "missing_val")                                                        \
    X(reals_void, missing_rgb, "missing_rgb", .count = 3)                                      \
    X(integer, xform_mode, "xform_mode", .rule = Rule::refuse, .lo = 0, .hi = 3,               \
      .message = "Transform mode out of range")                                                \
    X(reals_void, window, "window", .count = 6, .has_default = false)                          \
    X(integer, surf_conv, "surf_conv", .rule = Rule::refuse, .lo = 0, .hi = 2,                 \
      .message = "Surface conversion out of range")                                            \
    X(integer, chunk, "chunk")                                                                 \
    X(integer, surf_chunk_size, "surf_chunk", .value = {10000}, .rule = Rule::refuse,          \
      .lo = 100, .hi = 100000, .message = "Surface chunk size out of range")                   \
    X(integer, line_chunk_size, "line_chunk", .value = {10000}, .rule = Rule::refuse,          \
      .lo = 100, .hi = 100000, .message = "Line chunk size out of range")                      \
    X(integer_set, active, "active")                                                           \
    X(integer, cache_size, "cache_size", .value = {128}, .rule = Rule::refuse, .lo = 1,        \
      .hi = 65536, .message = "Cache size out of range")                                       \
    X(integer, surf_subdiv, "surf_subdiv", .value = {1}, .rule = Rule::replace, .lo = 1,       \
      .hi = 5, .replacement = 1)                                                               \
    X(integer, distrib_render, "distrib_render", .rule = Rule::replace, .lo = 0, .hi = 1,      \
      .replacement = 0)                                                                        \
    X(integer, distrib_display_mode, "distrib_display_mode", .value = {2},                     \
      .rule = Rule::replace, .lo = 0, .hi = 2, .replacement = 2)                               \
    X(integer, distrib_col_mode, "distrib_col_mode", .value = {1}, .rule = Rule::replace,      \
      .lo = 0, .hi = 1, .replacement = 1)

#define GD_VIEW_ATTRS(X)                                                                       \
    X(integer, renderer, "renderer", .has_default = false, .rule = Rule::refuse, .lo = 0,      \
      .hi = GD_RENDERER_MAX, .message = "Renderer out of range", .result = Result::changed)    \
    X(integer, accel, "accel", .rule = Rule::refuse, .lo = 0, .hi = 1,                         \
      .message = "View accelerate out of range", .result = Result::one)                        \
    X(integer, timer, "timer", .result = Result::one)                                          \
    X(integer, blend_mode, "blend_mode")                                                       \
    X(integer, pcache, "pcache", .result = Result::one)                                        \
    X(integer, render_mode, "mode", .value = {1}, .rule = Rule::refuse, .lo = 0, .hi = 1,      \
      .message = "Mode out of range", .result = Result::one)                                   \
    X(integer, buffer_mode, "buffer", .value = {1}, .rule = Rule::refuse, .lo = 0, .hi = 2,    \
      .message = "Buffer mode out of range", .result = Result::one)                            \
    X(reals, back_col, "back_col", .count = 3, .result = Result::one)                          \
    X(integer, output_enabled, "output_enabled", .value = {1}, .result = Result::one)          \
    X(integer, aspect, "aspect", .result = Result::one)                                        \
    X(integer, stereo, "stereo", .rule = Rule::boolean)                                        \
    X(integer, stereo_enable, "stereo_enable", .rule = Rule::boolean)                          \
    X(integer, video, "video", .rule = Rule::boolean)                                          \
    X(integer, video_off, "video_off", .rule = Rule::boolean)                                  \
    X(real, stereo_balance, "stereo_balance", .value = {1})                                    \
    X(real, stereo_offset, "stereo_offset", .value = {1})                                      \
    X(pulse, refresh, "refresh", .result = Result::one)                                        \
    X(integer, ts_enable, "ts_enable", .rule = Rule::boolean, .result = Result::one,           \
      .unread = Unread::fallback)                                                              \
    /* Unread it is off, as in the view record that read nothing, whatever the definition. */ \
    X(integer, ts_uniform, "ts_uniform", .value = {1}, .rule = Rule::boolean,                  \
      .result = Result::one, .unread = Unread::zero)                                           \
    X(real, ts_scale, "ts_scale", .value = {1}, .rule = Rule::positive,                        \
      .unread = Unread::fallback)                                                              \
    X(real, ts_yscale, "ts_yscale", .value = {1}, .rule = Rule::positive,                      \
      .unread = Unread::fallback)                                                              \
    X(real, ts_xorig, "ts_xorig", .unread = Unread::fallback)                                  \
    X(real, ts_yorig, "ts_yorig", .unread = Unread::fallback)

// ---- the tables ----

#define GD_ATTR_TYPE_integer Type::integer
#define GD_ATTR_TYPE_integer_set Type::integer
#define GD_ATTR_TYPE_real Type::real
#define GD_ATTR_TYPE_reals Type::reals
#define GD_ATTR_TYPE_reals_void Type::reals
#define GD_ATTR_TYPE_text Type::text
#define GD_ATTR_TYPE_pulse Type::pulse
#define GD_ATTR_KEY(kind, key, ...) key,
#define GD_ATTR_ROW(kind, key, sub, ...) \
    Attr{.name = sub, .type = GD_ATTR_TYPE_##kind, __VA_ARGS__},

namespace camera {
enum Key : int { GD_CAMERA_ATTRS(GD_ATTR_KEY) };
inline constexpr Attr kTable[] = {GD_CAMERA_ATTRS(GD_ATTR_ROW)};
// Setters return the write's status; a getter that cannot read leaves the default.
inline constexpr Family kFamily{Result::status, Unread::fallback, true};
}  // namespace camera

namespace object {
enum Key : int { GD_OBJECT_ATTRS(GD_ATTR_KEY) };
inline constexpr Attr kTable[] = {GD_OBJECT_ATTRS(GD_ATTR_ROW)};
inline constexpr Family kFamily{Result::written, Unread::untouched, false};
}  // namespace object

namespace view {
enum Key : int { GD_VIEW_ATTRS(GD_ATTR_KEY) };
inline constexpr Attr kTable[] = {GD_VIEW_ATTRS(GD_ATTR_ROW)};
inline constexpr Family kFamily{Result::status, Unread::untouched, false};
}  // namespace view

#undef GD_ATTR_KEY
#undef GD_ATTR_ROW

// The defaults as the records take them.
constexpr int int_default(const Attr& a) {
    return static_cast<int>(a.value[0]);
}
constexpr float real_default(const Attr& a) {
    return a.value[0];
}
inline void copy_default(const Attr& a, float* out) {
    std::memcpy(out, a.value, sizeof(float) * static_cast<size_t>(a.count));
}

// Writes the default into the object's value → the platform's status.
inline int write_default(OMobj_id id, const Attr& a) {
    switch (a.type) {
        case Type::real:
            return GDset_float_val(id, a.name, real_default(a));
        case Type::reals:
            return GDset_float_array(id, a.name, a.count, a.value);
        case Type::text:
            return GDset_newstr_val(id, a.name, nullptr, a.text ? a.text : "");
        default:
            return GDset_int_val(id, a.name, int_default(a));
    }
}

// ---- the accessors' shapes ----

constexpr Result result_of(const Family& f, const Attr& a) {
    return a.result == Result::family ? f.result : a.result;
}
constexpr Unread unread_of(const Family& f, const Attr& a) {
    return a.unread == Unread::family ? f.unread : a.unread;
}

inline int finish(const Family& f, const Attr& a, int status) {
    switch (result_of(f, a)) {
        case Result::one:
            return 1;
        case Result::written:
        case Result::changed:
            return status == 1 ? 1 : 0;
        default:
            return status;
    }
}

inline int set_int(const Family& f, const Attr& a, const char* routine, OMobj_id id, int v) {
    switch (a.rule) {
        case Rule::boolean:
            v = v != 0 ? 1 : 0;
            break;
        case Rule::refuse:
            // Taken as unsigned after lo, so that a negative value is out of range as well.
            if (static_cast<unsigned>(v) - static_cast<unsigned>(a.lo) >
                static_cast<unsigned>(a.hi) - static_cast<unsigned>(a.lo)) {
                ERRerror(routine, 0, ERR_ERROR, a.message);
                return 0;
            }
            break;
        case Rule::replace:
            if (v < a.lo || v > a.hi) v = a.replacement;
            break;
        default:
            break;
    }
    if (result_of(f, a) == Result::changed) {
        int current = 0;
        if (GDget_int_val(id, a.name, &current) && current == v) return 0;
    }
    return finish(f, a, GDset_int_val(id, a.name, v));
}

inline int get_int(const Family& f, const Attr& a, OMobj_id id, int* out) {
    const int r = GDget_int_val(id, a.name, out);
    if (r != 1 && out) {
        const Unread u = unread_of(f, a);
        if (u == Unread::fallback) *out = int_default(a);
        if (u == Unread::zero) *out = 0;
    }
    return r;
}

inline int set_real(const Family& f, const Attr& a, OMobj_id id, float v) {
    if (a.rule == Rule::positive && !(v > 0.0f)) v = 1.0f;
    return finish(f, a, GDset_float_val(id, a.name, v));
}

inline int get_real(const Family& f, const Attr& a, OMobj_id id, float* out) {
    const int r = GDget_float_val(id, a.name, out);
    if (r != 1 && out) {
        const Unread u = unread_of(f, a);
        if (u == Unread::fallback) *out = real_default(a);
        if (u == Unread::zero) *out = 0.0f;
    }
    return r;
}

// A null array writes nothing (the platform refuses it).
inline int set_reals(const Family& f, const Attr& a, OMobj_id id, const float* v) {
    return finish(f, a, GDset_float_array(id, a.name, a.count, v));
}

// Copies at most `count` floats into out. With whole arrays a shorter value is told and leaves
// out as it was; otherwise as many as the object holds are copied.
inline int get_reals(const Family& f, const Attr& a, const char* routine, OMobj_id id,
                     float* out) {
    if (f.whole_arrays && !out) return 0;
    int n = 0;
    ArrBlock<float> values;
    const int r = GDget_float_array(id, a.name, &n, values.out());
    if (r != 1) {
        if (out && unread_of(f, a) == Unread::fallback) copy_default(a, out);
        return r;
    }
    int result = r;
    if (f.whole_arrays) {
        if (n < a.count || !values) {
            ERRerror(routine, 3, ERR_ERROR, "%s needs %d values, has %d", a.name, a.count, n);
            result = 0;
        } else {
            std::memcpy(out, values.get(), sizeof(float) * static_cast<size_t>(a.count));
        }
    } else if (out && values && n > 0) {
        std::memcpy(out, values.get(), sizeof(float) * static_cast<size_t>(n < a.count ? n : a.count));
    }
    return result;
}

// Writes only a text that differs from the stored one.
inline int set_text(const Family& f, const Attr& a, OMobj_id id, const char* text) {
    return finish(f, a, GDset_newstr_val(id, a.name, nullptr, text));
}

// *text becomes a heap copy the caller frees, and null when nothing can be read.
inline int get_text(const Family&, const Attr& a, OMobj_id id, char** text) {
    if (!text) return 0;
    *text = nullptr;
    return GDget_str_val(id, a.name, text);
}

}  // namespace gd_attrs

// ---- the accessor functions of one row ----

#define GD_ATTR_FUNCS_integer(setter, getter, pulse, family, attr)                              \
    int setter(OMobj_id id, int value) {                                                       \
        return gd_attrs::set_int(family, attr, __func__, id, value);                           \
    }                                                                                          \
    int getter(OMobj_id id, int* value) { return gd_attrs::get_int(family, attr, id, value); }
#define GD_ATTR_FUNCS_integer_set(setter, getter, pulse, family, attr)                          \
    int setter(OMobj_id id, int value) {                                                       \
        return gd_attrs::set_int(family, attr, __func__, id, value);                           \
    }
#define GD_ATTR_FUNCS_real(setter, getter, pulse, family, attr)                                 \
    int setter(OMobj_id id, float value) { return gd_attrs::set_real(family, attr, id, value); } \
    int getter(OMobj_id id, float* value) { return gd_attrs::get_real(family, attr, id, value); }
#define GD_ATTR_FUNCS_reals(setter, getter, pulse, family, attr)                                \
    int setter(OMobj_id id, const float* values) {                                             \
        return gd_attrs::set_reals(family, attr, id, values);                                  \
    }                                                                                          \
    int getter(OMobj_id id, float* values) {                                                   \
        return gd_attrs::get_reals(family, attr, __func__, id, values);                        \
    }
#define GD_ATTR_FUNCS_reals_void(setter, getter, pulse, family, attr)                           \
    int setter(OMobj_id id, const float* values) {                                             \
        return gd_attrs::set_reals(family, attr, id, values);                                  \
    }                                                                                          \
    void getter(OMobj_id id, float* values) {                                                  \
        gd_attrs::get_reals(family, attr, __func__, id, values);                               \
    }
#define GD_ATTR_FUNCS_text(setter, getter, pulse, family, attr)                                 \
    int setter(OMobj_id id, const char* text) {                                                \
        return gd_attrs::set_text(family, attr, id, text);                                     \
    }                                                                                          \
    int getter(OMobj_id id, char** text) { return gd_attrs::get_text(family, attr, id, text); }
#define GD_ATTR_FUNCS_pulse(setter, getter, pulse, family, attr)                                \
    int pulse(OMobj_id id) { return gd_attrs::set_int(family, attr, __func__, id, 1); }

// Defines the accessor functions of one row of a kind's list: used as
//   #define GD_CAMERA_FUNCS(...) GD_ATTR_FUNCS(GDcamera, camera, __VA_ARGS__)
//   GD_CAMERA_ATTRS(GD_CAMERA_FUNCS)
#define GD_ATTR_FUNCS(prefix, ns, kind, key, ...)                                              \
    GD_ATTR_FUNCS_##kind(prefix##_set_##key, prefix##_get_##key, prefix##_##key,               \
                         gd_attrs::ns::kFamily, gd_attrs::ns::kTable[gd_attrs::ns::key])
