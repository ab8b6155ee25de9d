/*
 * Holds independent module methods that read named subobjects, work out a result and write it to
 * other subobjects. Where a method ties several editable values together, it asks OMchanged with
 * the run's sequence number which one moved, treats that one as the source and lets the others
 * follow; the order of the tests settles the case where several moved. The error receiver is the
 * one part with state of its own: its update and deinstance methods share an ErrHandler kept under
 * local_ptr. The colour methods wrap two plain conversion functions in helpers that read, convert
 * and write.
 */
#include "src/gen/gen_modules.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "platform/start/start.h"

namespace {

// Gives whatever OMfind_subobj finds, which may be the null object; changed and valid test for
// that, while real_of and int_of do not.
OMobj_id sub(OMobj_id obj, const char* name) {
    return OMfind_subobj(obj, OMstr_to_name(name), 0);
}

// Changed since the method's last run (seq: the first change it has not seen).
bool changed(OMobj_id s, int seq) {
    return !OMis_null_obj(s) && OMchanged(s, seq) == 1;
}

bool valid(OMobj_id s) {
    return !OMis_null_obj(s) && OMvalid_obj(s, OMnull_obj, 0) != 0;
}

// The status of the read is dropped. The result starts at 0, so a read that fails without writing
// looks the same as a stored 0.
double real_of(OMobj_id s) {
    double v = 0;
    OMget_real_val(s, &v);
    return v;
}

int int_of(OMobj_id s) {
    int v = 0;
    OMget_int_val(s, &v);
    return v;
}

// Clamped to 0 .. 1; anything not at least 0 (a NaN too) is 0.
double clamp01(double x) {
    if (!(x >= 0)) return 0;
    return x > 1 ? 1 : x;
}

float clamp01f(float x) {
    if (!(x >= 0)) return 0;
    return x > 1 ? 1 : x;
}

}  // namespace

// ---- value modules ----

int GMOD_constrain_update(OMobj_id obj, int, int seq) {
    // Restores min below max by moving the value that was not edited. With delta 1 and max 3,
    // setting min to 5 moves max to 6; with min 5, setting max to 2 moves min to 1. Equal values
    // count as a conflict too, and when both changed, min is kept.
    const OMobj_id min = sub(obj, "min"), max = sub(obj, "max"), delta = sub(obj, "delta");
    const double lo = real_of(min), hi = real_of(max), d = real_of(delta);
    if (changed(min, seq) && lo >= hi) {
        OMset_real_val(max, lo + d);
    } else if (changed(max, seq) && hi <= lo) {
        OMset_real_val(min, hi - d);
    }
    return 1;
}

int GMOD_signed_value_update(OMobj_id obj, int, int seq) {
    const OMobj_id flag = sub(obj, "sign_flag"), abs = sub(obj, "abs_value"),
                   sv = sub(obj, "signed_val");
    // The signed number is tested first, so it wins when both sides changed: -2.5 gives sign_flag
    // 1 and abs_value 2.5. An invalid signed_val falls through, and the flag and size can then
    // rebuild it.
    if (changed(sv, seq) && valid(sv)) {
        const double v = real_of(sv);
        const float f = static_cast<float>(v);
        if (v >= 0) {
            OMset_int_val(flag, 0);
            OMset_real_val(abs, f);
        } else {
            OMset_int_val(flag, 1);
            OMset_real_val(abs, -f);
        }
        return 1;
    }
    if ((changed(flag, seq) || changed(abs, seq)) && valid(flag) && valid(abs)) {
        // Sizes pass through float in both directions, so digits beyond float precision are lost.
        const float a = static_cast<float>(real_of(abs));
        OMset_real_val(sv, int_of(flag) ? -a : a);
    }
    return 1;
}

int GMOD_inherit_value_update(OMobj_id obj, int, int seq) {
    const OMobj_id value = sub(obj, "value"), set = sub(obj, "set"), def = sub(obj, "default_value");
    // A change of value takes precedence over a change of set, and only adjusts the flag: a valid
    // value goes with 0, an invalid one with 1. The flag is written only when it disagrees, which
    // avoids a needless change.
    if (changed(value, seq)) {
        const bool is_valid = valid(value);
        const int s = int_of(set);
        if (is_valid && s) OMset_int_val(set, 0);
        if (!is_valid && !s) OMset_int_val(set, 1);
        return 1;
    }
    if (changed(set, seq)) {
        if (int_of(set) == 0) {
            OMset_obj_val(value, def, 0);
        } else {
            // The value goes its own way: its link to the default is cut, and the default
            // itself is left as it is.
            OMset_obj_val(value, OMnull_obj, 0);
        }
    }
    return 1;
}

int GMOD_parent_value_update(OMobj_id obj, int mask, int seq) {
    const OMobj_id child = sub(obj, "child_value"), parent = sub(obj, "parent_value"),
                   value = sub(obj, "value");
    // Bit 8 of the mask marks instancing, as the on_inst tests below show. At that point value is
    // not yet an edit to pass down, so it is taken from the child or parent instead.
    if (!(mask & 8) && changed(value, seq)) {
        OMset_obj_val(child, value, 0);
        return 1;
    }
    // The child wins while it is valid; otherwise the parent shows through.
    OMset_obj_val(value, valid(child) ? child : parent, 0);
    return 1;
}

// ---- small modules ----

int select_entry(OMobj_id obj, int, int) {
    // Picks the entry whose "active" has the highest sequence number above that of "update". With
    // update at 40 and actives at 38, 45, 52 and 52, the third entry is chosen: the strict
    // comparison keeps the earlier of two equals.
    const OMobj_id update = sub(obj, "update");
    if (OMis_null_obj(update)) return 0;
    int best = OMget_obj_seq(update, OMnull_obj, 0);
    int64_t n = 0;
    const OMobj_id nentries = sub(obj, "nentries"), entries = sub(obj, "entries");
    if (OMis_null_obj(nentries) || OMis_null_obj(entries) || OMget_long_val(nentries, &n) != 1)
        return 0;
    OMobj_id candidate = OMnull_obj;
    for (int64_t i = 0; i < n; ++i) {
        OMobj_id e = OMnull_obj, target = OMnull_obj;
        // An entry that can't be read, refers to nothing or has no "active" is skipped, so one bad
        // entry does not end the search.
        if (OMget_array_val(entries, i, &e, 0) != 1 || OMis_null_obj(e)) continue;
        if (OMget_obj_val(e, &target) != 1 || OMis_null_obj(target)) continue;
        const OMobj_id active = sub(target, "active");
        if (OMis_null_obj(active)) continue;
        const int s = OMget_obj_seq(active, OMnull_obj, 3);
        if (s > best) {
            best = s;
            candidate = target;
        }
    }
    // When no entry is newer than "update", the selection stays as it is and the method still
    // succeeds.
    if (!OMis_null_obj(candidate)) {
        const OMobj_id selected = sub(obj, "selected");
        if (OMis_null_obj(selected)) return 0;
        OMset_obj_ref(selected, candidate, 0);
        OMsend_event(selected, 1);
    }
    return 1;
}

int GMODprint_error(OMobj_id obj, int mask, int) {
    const kt::om::Params p(obj);
    // With on_inst at 0, an error flag already set at instancing is not reported.
    if ((mask & 8) && p.get<int>("on_inst") == 0) return 1;
    if (p.get("error", 0) == 0) return 1;
    const std::string source = p.get_string("error_source").value_or("");
    const std::string message = p.get_string("error_message").value_or("error");
    // The text is the user's: never a format.
    ERRerror(source.c_str(), 0, ERR_ERROR, message.c_str());
    return 1;
}

int GMODcopy_on_change(OMobj_id obj, int mask, int) {
    const kt::om::Params p(obj);
    if ((mask & 8) && p.get<int>("on_inst") == 0) return 1;
    OMset_obj_val(sub(obj, "output"), sub(obj, "input"), 0);
    return 1;
}

int GMODgroup_reverse_update(OMobj_id obj, int, int) {
    static const char kRoutine[] = "GMODgroup_reverse";
    const OMobj_id in = sub(obj, "in_groups");
    int ndim = 0, dims[8] = {};
    if (OMis_null_obj(in) || OMget_array_dims(in, &ndim, dims) != 1) {
        ERRverror(kRoutine, ERR_ERROR, "Invalid input array of groups");
        return 0;
    }
    if (dims[0] <= 0) {
        ERRverror(kRoutine, ERR_ERROR, "Input array of groups is zero length");
        return 0;
    }
    const OMobj_id out = sub(obj, "out_groups");
    // The output is emptied before it is filled, since the loop appends; without this each run
    // would add the groups again after the old ones.
    if (OMis_null_obj(out) || OMset_obj_ref(out, OMnull_obj, 0) != 1) {
        ERRverror(kRoutine, ERR_ERROR, "Cannot reset out_groups");
        return 0;
    }
    // Appending from the last index down turns a, b, c into c, b, a. A failure partway returns 0
    // and leaves the groups added so far in out_groups.
    for (int i = dims[0] - 1; i >= 0; --i) {
        OMobj_id g = OMnull_obj;
        if (OMget_array_val(in, i, &g, 1) != 1) {
            ERRverror(kRoutine, ERR_ERROR, "Cannot access in_groups[%d]", i);
            return 0;
        }
        if (OMadd_obj_ref(out, g, 0) != 1) {
            ERRverror(kRoutine, ERR_ERROR, "Cannot add reference from out_groups to in_groups[%d]", i);
            return 0;
        }
    }
    return 1;
}

int GMODexit_process(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    // A missing do_exit reads as 0, so the process goes on.
    if (p.get("do_exit", 0) >= 1) OMprocess_exit(0, p.get("status", 0));
    return 1;
}

// ---- the error receiver ----

namespace {

// The address of this state is handed to the error system as the receiver's argument, so it must
// stay alive as long as the receiver is installed.
struct ErrHandler {
    OMobj_id obj = OMnull_obj;
    int installed = 0;  // the "enabled" with which the receiver was last installed
};

// A null message is stored as an empty text with num_lines 0; "a\nb\n" gives 2. The context pushed
// for the two writes has to be popped on every way out, so an early return must not be put between
// them.
int err_handler_receive(void* arg, const char* message) {
    const OMobj_id obj = static_cast<ErrHandler*>(arg)->obj;
    int lines = 0;
    for (const char* c = message ? message : ""; *c; ++c)
        if (*c == '\n') ++lines;
    OMpush_ctx(obj, 4, 0, 0);
    const kt::om::Params p(obj);
    p.set("num_lines", lines);
    p.set("err_message", std::string(message ? message : ""));
    OMpop_ctx(obj);
    return 1;
}

}  // namespace

int GMOD_err_handler_update(OMobj_id obj, int mask, int) {
    const int enabled = kt::om::Params(obj).get("enabled", 0);
    ErrHandler* h = kt::om::ObjectState<ErrHandler>(obj, "local_ptr").get_or_make();
    if (!h) return 1;
    h->obj = obj;
    // Instancing installs by "enabled" alone, without consulting the stored flag. Later updates
    // compare the two, so a run with "enabled" unchanged does not push the receiver a second time.
    if (mask & 8) {
        if (enabled) ERRpush_error_dlg(err_handler_receive, 0, h);
    } else if (enabled != h->installed) {
        if (h->installed) ERRpop_error_dlg(err_handler_receive);
        else ERRpush_error_dlg(err_handler_receive, 0, h);
    }
    h->installed = enabled;
    return 1;
}

int GMOD_err_handler_deinstance(OMobj_id obj, int, int) {
    const kt::om::ObjectState<ErrHandler> state(obj, "local_ptr");
    // The receiver has to come off before the state is released, because it reads its object
    // through that state.
    if (ErrHandler* h = state.get(); h && h->installed) {
        ERRpop_error_dlg(err_handler_receive);
        h->installed = 0;
    }
    state.reset();
    return 1;
}

// ---- colours ----

void hsv_to_rgb(double h, double s, double v, double* r, double* g, double* b) {
    // Inputs outside 0 to 1 are clamped rather than rejected, and a value that is zero, negative
    // or NaN gives black whatever the hue.
    h = clamp01(h);
    s = clamp01(s);
    if (!(v >= 0) || v == 0) {
        *r = *g = *b = 0;
        return;
    }
    if (v > 1) v = 1;
    float fr, fg, fb;
    if (s == 0) {
        fr = fg = fb = static_cast<float>(v);
    } else {
        double h6 = 6 * h;
        // Hue 1 is the same point on the circle as hue 0. Folding it back keeps the sector index
        // within 0 to 5.
        if (h6 >= 6) h6 = 0;
        // The sector index i picks which channel is highest, and f is the position within the
        // sector. Here p is the lowest level, q falls with f and t rises with it. Hue 0.25 with s
        // and v at 1 gives h6 1.5, i 1 and f 0.5, so the result is 0.5, 1, 0.
        const int i = static_cast<int>(h6);
        const float f = static_cast<float>(h6 - i);
        const float one_minus_f = 1.0f - f;
        const float p = static_cast<float>(v * (1 - s));
        const float q = static_cast<float>(v * (1 - static_cast<double>(f) * s));
        const float t = static_cast<float>(v * (1 - static_cast<double>(one_minus_f) * s));
        const float fv = static_cast<float>(v);
        switch (i) {
        case 0: fr = fv; fg = t; fb = p; break;
        case 1: fr = q; fg = fv; fb = p; break;
        case 2: fr = p; fg = fv; fb = t; break;
        case 3: fr = p; fg = q; fb = fv; break;
        case 4: fr = t; fg = p; fb = fv; break;
        default: fr = fv; fg = p; fb = q; break;
        }
    }
    *r = clamp01f(fr);
    *g = clamp01f(fg);
    *b = clamp01f(fb);
}

void rgb_to_hsv(double r, double g, double b, double* h, double* s, double* v) {
    r = clamp01(r);
    g = clamp01(g);
    b = clamp01(b);
    const double mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
    *v = mx;
    *s = mx == 0 ? 0 : (mx - mn) / mx;
    // Greys have no hue, and d below would be zero for them, so hue 0 is returned before the
    // division.
    if (mx == mn) {
        *h = 0;
        return;
    }
    const double d = 6 * (mx - mn);
    double hue;
    // The largest channel sets the base of the hue, at 0, 1/3 or 2/3, and the other two shift it
    // by up to a sixth. For 0.5, 1, 0 that is -0.5/6 + 1/3 = 0.25. When red leads and blue exceeds
    // green the result is negative and is wrapped: 1, 0, 0.5 gives about -0.083, then 0.917.
    if (r == mx) hue = (g - b) / d;
    else if (g == mx) hue = (b - r) / d + 1.0 / 3;
    else hue = (r - g) / d + 2.0 / 3;
    while (hue < 0) hue += 1;
    *h = hue;
}

namespace {

// Reads three values by name, converts, writes three by name → 1, 0 at the first failure.
int convert_by_name(OMobj_id obj, const char* const in[3], const char* const out[3],
                    void (*conv)(double, double, double, double*, double*, double*)) {
    double a[3], o[3];
    for (int k = 0; k < 3; ++k)
        if (OMget_name_real_val(obj, OMstr_to_name(in[k]), &a[k]) != 1) return 0;
    // Nothing is written until all three inputs have been read, but a failed write leaves the
    // outputs before it changed.
    conv(a[0], a[1], a[2], &o[0], &o[1], &o[2]);
    for (int k = 0; k < 3; ++k)
        if (OMset_name_real_val(obj, OMstr_to_name(out[k]), o[k]) != 1) return 0;
    return 1;
}

// The order of the names is the parameter order of the conversion functions, since the helpers
// pass values by position.
const char* const kRgb[3] = {"r", "g", "b"};
const char* const kHsv[3] = {"h", "s", "v"};

// Like convert_by_name, but on subobjects already looked up. A failed read returns 0 silently,
// while a failed write is reported with the target's name.
int set_side(const char* routine, const OMobj_id from[3], const OMobj_id to[3],
             const char* const names[3],
             void (*conv)(double, double, double, double*, double*, double*)) {
    double a[3], o[3];
    for (int k = 0; k < 3; ++k)
        if (OMget_real_val(from[k], &a[k]) != 1) return 0;
    conv(a[0], a[1], a[2], &o[0], &o[1], &o[2]);
    for (int k = 0; k < 3; ++k)
        if (OMset_real_val(to[k], o[k]) != 1) {
            ERRverror(routine, ERR_ERROR, "Error setting %s object value", names[k]);
            return 0;
        }
    return 1;
}

}  // namespace

int hsv_to_rgb_proc(OMobj_id obj, int, int) {
    return convert_by_name(obj, kHsv, kRgb, hsv_to_rgb);
}

int rgb_to_hsv_proc(OMobj_id obj, int, int) {
    return convert_by_name(obj, kRgb, kHsv, rgb_to_hsv);
}

int rgb_or_hsv_proc(OMobj_id obj, int, int seq) {
    OMobj_id rgb[3], hsv[3];
    // All six components and "mode" must exist before anything is converted.
    for (int k = 0; k < 3; ++k) {
        rgb[k] = sub(obj, kRgb[k]);
        hsv[k] = sub(obj, kHsv[k]);
        if (OMis_null_obj(rgb[k]) || OMis_null_obj(hsv[k])) return 0;
    }
    const OMobj_id mode_obj = sub(obj, "mode");
    if (OMis_null_obj(mode_obj)) return 0;
    const int mode = int_of(mode_obj);
    bool rgb_changed = false, hsv_changed = false;
    for (int k = 0; k < 3; ++k) {
        rgb_changed = rgb_changed || OMchanged(rgb[k], seq) == 1;
        hsv_changed = hsv_changed || OMchanged(hsv[k], seq) == 1;
    }
    // The side that changed is converted into the other. When both changed, a nonzero mode keeps
    // RGB and zero keeps HSV; when neither did, nothing is written.
    if ((rgb_changed && !hsv_changed) || (rgb_changed && hsv_changed && mode))
        return set_side("set_hsv", rgb, hsv, kHsv, rgb_to_hsv);
    if (hsv_changed) return set_side("set_rgb", hsv, rgb, kRgb, hsv_to_rgb);
    return 1;
}
