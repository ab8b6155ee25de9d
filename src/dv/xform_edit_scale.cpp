// The transform editor with a scale per axis: the graphics display's transform editor (angles,
// uniform scale, translation, centre) and three more fields that stretch the object along its x,
// y and z. In relative mode the per-axis increments add up in "abs_x_scale", "abs_y_scale" and
// "abs_z_scale", which the matrix alone cannot tell apart from a turn.
#include <cmath>
#include <optional>

#include "platform/base/mat.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/params.h"
#include "src/dv/xform_modules.h"
#include "src/gd/interact/gd_interact.h"

namespace {

// Looked up at every instance event of any editor, shared by all editors of the process.
OMobj_id g_edit_templ = OMnull_obj;

const char* const kCent[3] = {"x_cent", "y_cent", "z_cent"};
const char* const kTrans[3] = {"x_trans", "y_trans", "z_trans"};
const char* const kRot[3] = {"x_rot", "y_rot", "z_rot"};
const char* const kAxisScale[3] = {"x_scale", "y_scale", "z_scale"};
const char* const kAbsCent[3] = {"abs_x_cent", "abs_y_cent", "abs_z_cent"};
const char* const kAbsTrans[3] = {"abs_x_trans", "abs_y_trans", "abs_z_trans"};
const char* const kAbsRot[3] = {"abs_x_rot", "abs_y_rot", "abs_z_rot"};
const char* const kAbsAxisScale[3] = {"abs_x_scale", "abs_y_scale", "abs_z_scale"};

bool near_zero(double v) {
    return v > -1e-35 && v < 1e-35;
}

bool has_abs(OMobj_id editor) {
    return !OMis_null_obj(kt::om::Params(editor).find("abs_x_cent"));
}

// The current value, and whether it changed after seq.
bool changed_real(OMobj_id editor, const char* name, int seq, float* value) {
    float v = 0;
    const bool c = GDget_updfloat_val(editor, name, seq, &v) == 1;
    *value = v;
    return c;
}

bool changed_int(OMobj_id editor, const char* name, int seq, int* value) {
    int v = 0;
    const bool c = GDget_updint_val(editor, name, seq, &v) == 1;
    if (value) *value = v;
    return c;
}

void put(OMobj_id editor, const char* name, double v) {
    const kt::om::Params p(editor);
    if (!OMis_null_obj(p.find(name))) p.set(name, v);
}

// Shows a value of the transform: written only when it differs, so that showing starts no
// change of its own.
void show(OMobj_id editor, const char* name, float v) {
    const kt::om::Params p(editor);
    if (OMis_null_obj(p.find(name))) return;
    const std::optional<double> now = p.get<double>(name);
    if (!now || static_cast<float>(*now) != v) p.set(name, static_cast<double>(v));
}

// Three fields: each changed one goes back to 0 (relative) or into its absolute field
// (absolute, when the editor has them) → whether any changed.
bool take_three(OMobj_id editor, int seq, const char* const names[3], const char* const abs[3],
                bool relative, bool mirror, float out[3]) {
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        if (!changed_real(editor, names[k], seq, &out[k])) continue;
        any = true;
        if (relative)
            put(editor, names[k], 0.0);
        else if (mirror)
            put(editor, abs[k], out[k]);
    }
    return any;
}

void edit_apply(OMobj_id editor, OMobj_id xform, int seq, bool relative) {
    const bool mirror = !relative && has_abs(editor);
    const kt::om::Params p(editor);
    float v[3];
    if (take_three(editor, seq, kCent, kAbsCent, relative, mirror, v)) {
        if (relative)
            GDxform_concat_center(xform, v);
        else
            GDxform_set_center(xform, v);
    }
    if (take_three(editor, seq, kTrans, kAbsTrans, relative, mirror, v)) {
        if (relative)
            GDxform_concat_xlate(xform, v);
        else
            GDxform_set_xlate(xform, v);
    }
    float rot[3];
    bool rebuild = take_three(editor, seq, kRot, kAbsRot, relative, mirror, rot);

    float s = 1.0f;
    if (changed_real(editor, "scale", seq, &s) && !near_zero(s)) {
        rebuild = true;
        if (relative)
            put(editor, "scale", 1.0);
        else if (mirror)
            put(editor, "abs_scale", s);
    }
    if (near_zero(s)) s = 1.0f;

    float axis[3];
    for (int k = 0; k < 3; ++k) {
        float a = 1.0f;
        if (changed_real(editor, kAxisScale[k], seq, &a) && !near_zero(a)) {
            // A stretch along an axis replaces the uniform scale of the same change.
            s = 1.0f;
            rebuild = true;
            if (relative) {
                const double before = p.get(kAbsAxisScale[k], 1.0);
                put(editor, kAxisScale[k], 1.0);
                put(editor, kAbsAxisScale[k], before * a);
            } else {
                put(editor, kAbsAxisScale[k], a);
            }
        }
        if (near_zero(a)) a = 1.0f;
        axis[k] = a;
    }
    if (!rebuild) return;
    Matr4 m, f, r;
    MATmat4_scale(m, axis[0], axis[1], axis[2]);
    MATmat4_x_rotate(f, rot[0]);
    MATmat4_multiply(m, f, r);
    MATmat4_y_rotate(f, rot[1]);
    MATmat4_multiply(r, f, m);
    MATmat4_z_rotate(f, rot[2]);
    MATmat4_multiply(m, f, r);
    MATmat4_scale(f, s, s, s);
    MATmat4_multiply(r, f, m);
    if (relative)
        GDxform_concat_matrix(xform, m);
    else
        GDxform_set_matrix(xform, m);
}

// The transform's centre, translation (with the matrix's own), angles and first scale factor
// into the named fields.
void show_state(OMobj_id editor, OMobj_id xform, const char* const cent[3],
                const char* const trans[3], const char* const rot[3], const char* scale) {
    float c[3] = {0, 0, 0}, t[3] = {0, 0, 0};
    Matr4 m;
    MATmat4_identity(m);
    GDxform_get_center(xform, c);
    GDxform_get_xlate(xform, t);
    GDxform_get_matrix(xform, m);
    const float* m16 = &m[0][0];
    for (int k = 0; k < 3; ++k) {
        show(editor, cent[k], c[k]);
        show(editor, trans[k], t[k] + m16[12 + k]);
    }
    int scale_flag = 0, angle_flag = 0;
    float scales[3] = {1, 1, 1}, angles[3] = {0, 0, 0};
    GDxform_matrix_to_angles(m16, &scale_flag, scales, &angle_flag, angles);
    if (angle_flag)
        for (int k = 0; k < 3; ++k) show(editor, rot[k], angles[k]);
    show(editor, scale, scales[0]);
}

void edit_show(OMobj_id editor, OMobj_id xform) {
    show_state(editor, xform, kCent, kTrans, kRot, "scale");
    const kt::om::Params p(editor);
    double last = 1.0;
    for (int k = 0; k < 3; ++k) {
        last = p.get(kAbsAxisScale[k], last);
        show(editor, kAxisScale[k], static_cast<float>(last));
    }
}

void edit_show_abs(OMobj_id editor, OMobj_id xform) {
    if (!has_abs(editor)) return;
    show_state(editor, xform, kAbsCent, kAbsTrans, kAbsRot, "abs_scale");
}

void edit_reset(OMobj_id editor) {
    for (const char* n : kRot) put(editor, n, 0.0);
    put(editor, "scale", 1.0);
    for (const char* n : kAxisScale) put(editor, n, 1.0);
    for (const char* n : kTrans) put(editor, n, 0.0);
    for (const char* n : kCent) put(editor, n, 0.0);
    for (const char* n : kAbsAxisScale) put(editor, n, 1.0);
}

}  // namespace

int KTGDxform_edit_update(OMobj_id editor, int mask, int seq) {
    if (mask & OM_EVENT_INST)
        g_edit_templ =
            OMfind_str_subobj(OMtempl_obj, "Keltrova.KTGD.KTGDxform_edit_notify_templ", 0);
    if (OMis_null_obj(g_edit_templ)) return 0;
    OMobj_id xform = OMnull_obj;
    if (GDget_refer_db(editor, "xform", &xform) != 1 || OMis_null_obj(xform)) return 0;
    const kt::om::Params p(editor);
    // The sequence number a method receives is the first it has not seen: a change made at it
    // is new.
    if (!(mask & OM_EVENT_INST) && OMget_obj_seq(editor, g_edit_templ, 3) >= seq) {
        OMset_state_to_usr(1);
        if (p.get("absolute", 0) == 0) {
            edit_apply(editor, xform, seq, true);
            edit_show_abs(editor, xform);
        } else {
            edit_apply(editor, xform, seq, false);
        }
        OMset_state_to_usr(0);
        return 1;
    }
    if (changed_int(editor, "reset", seq, nullptr)) {
        edit_reset(editor);
        GDxform_reset(xform);
    }
    if (p.get("shell_vis", 0) == 0) return 1;
    int absolute = 0;
    const bool switched = changed_int(editor, "absolute", seq, &absolute);
    if (absolute == 0) {
        if (switched) edit_reset(editor);
        edit_show_abs(editor, xform);
    } else {
        edit_show(editor, xform);
    }
    return 1;
}
