#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/om/params.h"
#include "src/anim/anim_interp.h"
#include "src/anim/keyframe.h"

namespace kt_kf {

bool key_objects(OMobj_id obj, const char* group, std::vector<OMobj_id>* out, OMobj_id* gid) {
    const kt::om::Params p(obj);
    const OMobj_id g = p.object(group);
    if (gid) *gid = g;
    out->clear();
    if (OMis_null_obj(g)) return false;
    int64_t n = 0;
    if (OMget_num_subobjs_n(g, &n) != 1) return false;
    for (int64_t i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(g, i, &sub, 0) == 1 && !OMis_null_obj(sub)) out->push_back(sub);
    }
    return true;
}

std::vector<float> floats(OMobj_id obj, const char* name) {
    const ArrBlock<const float> a = kt::om::Params(obj).get_array<float>(name);
    if (!a) return {};
    return std::vector<float>(a.get(), a.get() + a.size());
}

bool set_floats(OMobj_id obj, const char* name, const std::vector<float>& v) {
    const kt::om::Params p(obj);
    if (v.empty()) return OMset_array(p.find(name), DTYPE_FLOAT, nullptr, 0, OM_SET_ARRAY_COPY) == 1;
    return p.set_array<float>(name, v.data(), static_cast<int64_t>(v.size()));
}

bool triggered(OMobj_id obj, const char* name) {
    const std::optional<int> v = kt::om::Params(obj).get<int>(name);
    return v && *v != 0;
}

}  // namespace kt_kf

namespace {

constexpr int kKeyFlags = 0x42;

// The settings every interpolation reads; nullopt when the trigger is off or the easing order
// is out of range.
struct Settings {
    int quat_or_euler = 0;
    int order = 0;
    double time = 0.0;
    int primitive = 0;
};

std::optional<Settings> read_settings(OMobj_id obj) {
    if (!kt_kf::triggered(obj, "trig")) return std::nullopt;
    const kt::om::Params p(obj);
    Settings s;
    s.quat_or_euler = p.get<int>("quatOrEuler", 0);
    s.order = p.get<int>("interpType", 0);
    if (s.order < 0 || s.order > 3) return std::nullopt;
    s.time = p.get<double>("cur_time", 0.0);
    s.primitive = p.get<int>("prmtvIntrp", 0);
    return s;
}

// Where a time falls on a track of n keys inside its range: on the first key, or between lo
// and lo + 1 at the eased fraction s.
struct Segment {
    bool first = true;
    int64_t lo = 0;
    float s = 0.0f;
};

Segment find_segment(const float* keys, int64_t n, double t, int order) {
    Segment g;
    int64_t k = 0;
    while (k < n && static_cast<double>(keys[k]) < t) ++k;
    if (k == 0 || k >= n) return g;  // on the first key (or, past the end, clamped by callers)
    g.first = false;
    g.lo = k - 1;
    g.s = static_cast<float>((t - keys[k - 1]) / (static_cast<double>(keys[k]) - keys[k - 1]));
    intrp_ease(&g.s, order);
    return g;
}

float blend(const float* v, int64_t lo, int64_t stride, int64_t c, float s) {
    return (1.0f - s) * v[lo * stride + c] + s * v[(lo + 1) * stride + c];
}

// The matrix and translation of a transform track at a time inside its range.
bool xform_at(const float* keys, const float* mats, const float* xlates, int64_t n,
              const Settings& st, float mat[16], float xl[3]) {
    const Segment g = find_segment(keys, n, st.time, st.order);
    if (g.first) {
        std::copy(mats, mats + 16, mat);
        std::copy(xlates, xlates + 3, xl);
        return true;
    }
    if (st.primitive == 0) {
        if (intrp_xform_keys(keys, mats, n, 16 * n, static_cast<float>(st.time), st.quat_or_euler,
                             st.order, mat) != 1)
            return false;
    } else {
        for (int c = 0; c < 16; ++c) mat[c] = blend(mats, g.lo, 16, c, g.s);
    }
    for (int c = 0; c < 3; ++c) xl[c] = blend(xlates, g.lo, 3, c, g.s);
    return true;
}

std::string path_of(OMobj_id id) {
    return OMobj_path_text(id, OMnull_obj);
}

// Key arrays too short for their key count would be read past their end.
bool short_arrays(OMobj_id obj, size_t n, std::initializer_list<std::pair<const char*, size_t>> a,
                  const std::vector<const std::vector<float>*>& arrays) {
    size_t i = 0;
    for (const auto& [name, per] : a) {
        if (arrays[i++]->size() < per * n) {
            ERRverror("", kKeyFlags, "%s: \"%s\" holds %zu values for %zu keys", path_of(obj).c_str(),
                      name, arrays[i - 1]->size(), n);
            return true;
        }
    }
    return false;
}

void set_parameter(OMobj_id target, const Segment& g, bool inside, const float* vals, float v) {
    int type = -1;
    if (OMget_data_type(target, &type) != 1) return;
    switch (type) {
        case DTYPE_CHAR:
        case DTYPE_BYTE:
        case DTYPE_SHORT:
        case DTYPE_INT:
        case DTYPE_LONG: {
            // A falling value moves to the next integer down only when it reaches it, a
            // rising one likewise up: each key's own value is held until then.
            const bool falling = inside && !g.first && vals[g.lo + 1] < vals[g.lo];
            const int iv = static_cast<int>(falling ? std::ceil(v) : std::floor(v));
            int old = 0;
            if (OMget_int_val(target, &old) != 1 || old != iv) OMset_int_val(target, iv);
            break;
        }
        case DTYPE_FLOAT:
        case DTYPE_DOUBLE: {
            double old = 0.0;
            if (OMget_real_val(target, &old) != 1 || old != static_cast<double>(v))
                OMset_real_val(target, static_cast<double>(v));
            break;
        }
        default:
            break;
    }
}

}  // namespace

void intrp_ease(float* t, int order) { ANIM_interp_ease(t, order); }

int intrp_xform_keys(const float* keys, const float* xforms, int64_t n, int64_t total, float t,
                     int quat_or_euler, int order, float out[16]) {
    if (n <= 0 || total < 16 * n) return 0;
    // The shared transform track blends the matrices' own translation rows as well, so keys
    // that carry their position in the matrix move smoothly rather than jump.
    const XformWrite w =
        ANIM_interp_xform(keys, xforms, n, total, t, quat_or_euler, order, nullptr, out);
    return w == XformWrite::written ? 1 : 0;
}

OMobj_id intrp_find_path(OMobj_id start, const char* path) {
    if (!path || !*path) return OMnull_obj;
    OMobj_id cur = OMnull_obj;
    bool first = true;
    const char* p = path;
    for (;;) {
        const char* dot = std::strchr(p, '.');
        const size_t len = dot ? static_cast<size_t>(dot - p) : std::strlen(p);
        if (len == 0 || len > 255) return OMnull_obj;
        const std::string comp(p, len);
        const OMobj_name name = OMstr_to_name(comp.c_str());
        if (first) {
            cur = OMfind_obj(start, name, 1);
            if (OMis_null_obj(cur) && comp == "Root") {
                // The root itself is no one's child: find it by walking up.
                OMobj_id up = start, parent = OMnull_obj;
                while (OMget_obj_parent(up, &parent) == 1 && !OMis_null_obj(parent)) up = parent;
                cur = up;
            }
            first = false;
        } else {
            cur = OMfind_subobj(cur, name, 1);
        }
        if (OMis_null_obj(cur) || !dot) return cur;
        p = dot + 1;
    }
}

std::string KF_param_key_name(const std::string& path) {
    std::string rest = path;
    // Objects made outside the application's own tree (by a script) sit one level higher.
    for (const char* prefix : {KF_PATH_PREFIX, "Root.Applications."}) {
        const size_t plen = std::strlen(prefix);
        if (rest.compare(0, plen, prefix) == 0 && rest.size() > plen) {
            rest = rest.substr(plen);
            break;
        }
    }
    std::replace(rest.begin(), rest.end(), '.', '_');
    return rest;
}

int Intrp_Xform(OMobj_id obj, int, int) {
    const std::optional<Settings> st = read_settings(obj);
    if (!st) return 0;
    const kt::om::Params p(obj);
    const std::vector<float> mats = kt_kf::floats(obj, "keys_xform_array");
    const std::vector<float> xlates = kt_kf::floats(obj, "keys_xlate_array");
    const std::vector<float> keys = kt_kf::floats(obj, "keys_array");
    if (mats.empty() || xlates.empty() || keys.empty()) return 0;
    const size_t n = keys.size();
    if (short_arrays(obj, n, {{"keys_xform_array", 16}, {"keys_xlate_array", 3}}, {&mats, &xlates}))
        return 0;
    if (st->time < keys.front() || st->time > keys.back()) return 0;

    float mat[16], xl[3];
    if (!xform_at(keys.data(), mats.data(), xlates.data(), static_cast<int64_t>(n), *st, mat, xl))
        return 0;  // a bad rotation mode: reported, and no half-made matrix is written

    if (p.get<int>("TmCtlcreate_flag", 0) != 0) {
        std::vector<float> all_time = kt_kf::floats(obj, "all_time");
        std::vector<float> all_xform = kt_kf::floats(obj, "all_xform");
        std::vector<float> all_xlate = kt_kf::floats(obj, "all_xlate");
        std::vector<int> all_frame;
        if (const ArrBlock<const int> f = p.get_array<int>("all_gfaFrame"))
            all_frame.assign(f.get(), f.get() + f.size());
        all_time.push_back(static_cast<float>(st->time));
        all_xform.insert(all_xform.end(), mat, mat + 16);
        all_xlate.insert(all_xlate.end(), xl, xl + 3);
        all_frame.push_back(p.get<int>("no_of_gfa_frames", 0));
        kt_kf::set_floats(obj, "all_time", all_time);
        kt_kf::set_floats(obj, "all_xform", all_xform);
        kt_kf::set_floats(obj, "all_xlate", all_xlate);
        p.set_array<int>("all_gfaFrame", all_frame.data(), static_cast<int64_t>(all_frame.size()));
    }
    const bool ok = p.set_array<float>("out_xform", mat, 16) && p.set_array<float>("out_xlate", xl, 3);
    return ok ? 1 : 0;
}

int Intrp_Others(OMobj_id obj, int, int) {
    const std::optional<Settings> st = read_settings(obj);
    if (!st) return 0;
    std::vector<OMobj_id> children, params;
    kt_kf::key_objects(obj, "ChildArrays", &children, nullptr);
    kt_kf::key_objects(obj, "ParamArrays", &params, nullptr);
    if (kt_kf::floats(obj, "keys_array").empty()) return 0;
    const double t = st->time;

    for (OMobj_id ko : params) {
        const std::vector<float> keys = kt_kf::floats(ko, "keys_array");
        const std::vector<float> vals = kt_kf::floats(ko, "values_array");
        const size_t n = keys.size();
        if (n == 0 || vals.size() < n) continue;  // nothing to hold a value from
        Segment g;
        bool inside = false;
        float v;
        if (t < keys.front()) {
            v = vals.front();
        } else if (t > keys.back()) {
            v = vals[n - 1];
        } else {
            g = find_segment(keys.data(), static_cast<int64_t>(n), t, st->order);
            inside = !g.first;
            v = g.first ? vals.front() : blend(vals.data(), g.lo, 1, 0, g.s);
        }
        const std::optional<std::string> path = kt::om::Params(ko).get_string("path");
        if (!path) continue;
        const OMobj_id target = intrp_find_path(obj, path->c_str());
        if (OMis_null_obj(target)) continue;
        set_parameter(target, g, inside, vals.data(), v);
    }

    for (OMobj_id ko : children) {
        const std::vector<float> keys = kt_kf::floats(ko, "keys_array");
        const std::vector<float> mats = kt_kf::floats(ko, "xform_array");
        const std::vector<float> xlates = kt_kf::floats(ko, "xlate_array");
        const size_t n = keys.size();
        if (n == 0 || mats.size() < 16 * n || xlates.size() < 3 * n) continue;
        float mat[16], xl[3];
        if (t < keys.front() || t > keys.back()) {
            const size_t k = t < keys.front() ? 0 : n - 1;
            std::copy(mats.begin() + static_cast<long>(16 * k), mats.begin() + static_cast<long>(16 * k + 16), mat);
            std::copy(xlates.begin() + static_cast<long>(3 * k), xlates.begin() + static_cast<long>(3 * k + 3), xl);
        } else if (!xform_at(keys.data(), mats.data(), xlates.data(), static_cast<int64_t>(n), *st,
                             mat, xl)) {
            continue;
        }
        const std::optional<std::string> path = kt::om::Params(ko).get_string("path");
        if (!path) continue;
        const OMobj_id target = intrp_find_path(obj, path->c_str());
        if (OMis_null_obj(target)) continue;
        // The path names the transform itself or the object that holds it.
        OMobj_id xf = target;
        for (const char* holder : {"xform", "Xform"})
            if (OMis_null_obj(kt::om::Params(xf).find("mat")))
                if (const OMobj_id h = kt::om::Params(target).find(holder); !OMis_null_obj(h)) xf = h;
        const kt::om::Params tp(xf);
        tp.set_array<float>("mat", mat, 16);
        tp.set_array<float>("xlate", xl, 3);
    }
    return 1;
}
