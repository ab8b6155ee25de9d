// The transform editor: ten numbers for the transform of a graphics object (three rotation
// angles in degrees, a uniform scale, a translation and a centre of rotation). Relative mode
// takes each changed number as an increment and springs it back to neutral, showing the
// resulting state in the "abs_" mirrors; absolute mode sets that part of the transform.
#include <cmath>
#include <iterator>

#include "platform/base/mat.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/params.h"
#include "src/gd/interact/gd_editor.h"
#include "src/gd/interact/gd_interact.h"

namespace {

// Found at the first instance event of any transform editor and kept.
OMobj_id g_xform_templ = OMnull_obj;

// The six name tables are parallel: index k is the axis (0 x, 1 y, 2 z) both in the value vectors
// and between a number and its "abs_" mirror, so their order must stay the same in all of them.
const char* const kCent[3] = {"x_cent", "y_cent", "z_cent"};
const char* const kTrans[3] = {"x_trans", "y_trans", "z_trans"};
const char* const kRot[3] = {"x_rot", "y_rot", "z_rot"};
const char* const kAbsCent[3] = {"abs_x_cent", "abs_y_cent", "abs_z_cent"};
const char* const kAbsTrans[3] = {"abs_x_trans", "abs_y_trans", "abs_z_trans"};
const char* const kAbsRot[3] = {"abs_x_rot", "abs_y_rot", "abs_z_rot"};

// The presence of "abs_x_cent" alone stands for the whole set of mirrors; an editor that has it is
// expected to carry the others too.
bool has_mirrors(OMobj_id editor) {
    return !OMis_null_obj(kt::om::Params(editor).find("abs_x_cent"));
}

// Three values; each changed one is sprung back (relative) or mirrored (absolute) → whether any
// changed.
bool take_three(OMobj_id editor, int seq, const char* const names[3], const char* const abs[3],
                bool relative, bool mirror, float out[3]) {
    const kt::om::Params p(editor);
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        // The value is read into out before the number is sprung back below. A relative x_rot of
        // 30 leaves 30 in out[0] and 0 in the editor.
        if (!gd_editor::changed_real(editor, names[k], seq, &out[k])) continue;
        any = true;
        if (relative)
            p.set(names[k], 0.0);
        else if (mirror)
            p.set(abs[k], static_cast<double>(out[k]));
    }
    return any;
}

// Works through centre, translation, then rotation with scale, and writes a part only when one of
// its own numbers changed. Mirrors are written here in absolute mode only; in relative mode the
// caller refreshes them from the resulting transform.
void xform_edit_apply(OMobj_id editor, OMobj_id xform, int seq, bool relative) {
    const bool mirror = !relative && has_mirrors(editor);
    const kt::om::Params p(editor);
    float v[3] = {0, 0, 0};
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
    float rot[3] = {0, 0, 0};
    // Rotation and scale end up in one matrix, so a change to either is enough to build it.
    bool any = take_three(editor, seq, kRot, kAbsRot, relative, mirror, rot);
    float scale = 1;
    // A scale too near 0 would flatten the object for good: it is not taken.
    if (gd_editor::changed_real(editor, "scale", seq, &scale) &&
        !(scale > -1e-35f && scale < 1e-35f)) {
        any = true;
        if (relative)
            p.set("scale", 1.0);
        else if (mirror)
            p.set("abs_scale", static_cast<double>(scale));
    }
    if (!any) return;
    // A 0 refused above can still be in scale when a rotation changed in the same update; 1 keeps
    // the product from collapsing.
    if (scale == 0) scale = 1;
    Matr4 rx, ry, rz, s, a, b, m;
    MATmat4_x_rotate(rx, rot[0]);
    MATmat4_y_rotate(ry, rot[1]);
    MATmat4_z_rotate(rz, rot[2]);
    MATmat4_scale(s, scale, scale, scale);
    // The factors are multiplied in the order x, y, z, scale. The scale comes last and so
    // multiplies the columns, which is where GDxform_matrix_to_angles measures it.
    MATmat4_multiply(rx, ry, a);
    MATmat4_multiply(a, rz, b);
    MATmat4_multiply(b, s, m);
    if (relative)
        GDxform_concat_matrix(xform, m);
    else
        GDxform_set_matrix(xform, m);
}

// The transform's state into ten values of the editor (the mirrors or the numbers themselves).
void xform_edit_show(OMobj_id editor, OMobj_id xform, const char* const cent[3],
                     const char* const trans[3], const char* const rot[3], const char* scale) {
    float c[3] = {0, 0, 0}, t[3] = {0, 0, 0}, m[16];
    // Elements 0, 5, 10 and 15 are the diagonal, so m starts as the identity.
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    GDxform_get_center(xform, c);
    GDxform_get_xlate(xform, t);
    GDxform_get_matrix(xform, m);
    for (int k = 0; k < 3; ++k) {
        gd_editor::show_real(editor, cent[k], c[k]);
        // A translation can sit in the separate vector and in the matrix's fourth row, and the
        // editor shows their sum: 2 in t[0] and 3 in m[12] give 5.
        gd_editor::show_real(editor, trans[k], t[k] + m[12 + k]);
    }
    int scale_flag = 0, angle_flag = 0;
    float scales[3], angles[3];
    GDxform_matrix_to_angles(m, &scale_flag, scales, &angle_flag, angles);
    // When no angles can be extracted, the rotation numbers keep what they showed before.
    if (angle_flag)
        for (int k = 0; k < 3; ++k) gd_editor::show_real(editor, rot[k], angles[k]);
    // The editor has a single scale, so the first column speaks for all three: a matrix scaled by
    // 2, 3 and 4 shows 2.
    gd_editor::show_real(editor, scale, scales[0]);
}

// Puts the ten numbers at the values that change nothing as increments: 0 for the sums and angles,
// 1 for the scale factor. The mirrors and the transform are not touched.
void xform_edit_reset(OMobj_id editor) {
    static const gd_editor::Default kNeutral[] = {
        {"x_rot", 0, true},   {"y_rot", 0, true},   {"z_rot", 0, true},  {"scale", 1, true},
        {"x_trans", 0, true}, {"y_trans", 0, true}, {"z_trans", 0, true}, {"x_cent", 0, true},
        {"y_cent", 0, true},  {"z_cent", 0, true}};
    gd_editor::write_defaults(editor, kNeutral, std::size(kNeutral));
}

}  // namespace

// Takes the length of each column of the upper 3x3 part as its scale, divides it out and reads the
// angles in degrees from the rotation that remains. Any output pointer may be null. The scales are
// filled even when the angles fail, so angles may be used only if angle_flag comes back as 1.
void GDxform_matrix_to_angles(const float* m16, int* scale_flag, float* scales, int* angle_flag,
                              float* angles) {
    double s[3];
    for (int c = 0; c < 3; ++c) {
        const double x = m16[c], y = m16[4 + c], z = m16[8 + c];
        s[c] = std::sqrt(x * x + y * y + z * z);
        // A column of practically no length counts as scale 1, which avoids a division by 0 below.
        if (std::fabs(s[c]) < 1e-35) s[c] = 1;
        if (scales) scales[c] = static_cast<float>(s[c]);
    }
    if (scale_flag) *scale_flag = 1;
    double n[16] = {0};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) n[4 * r + c] = m16[4 * r + c] / s[c];
    n[15] = 1;
    if (angle_flag) *angle_flag = 0;
    double deg[3];
    if (!MATmat4_rotation_angles(n, deg)) return;
    if (angles)
        for (int k = 0; k < 3; ++k) angles[k] = static_cast<float>(deg[k]);
    if (angle_flag) *angle_flag = 1;
}

// Handles the editor's events in one of two ways: a changed number is applied to the transform and
// ends the update, otherwise reset and the display are dealt with. Returns 0 when the template or
// the transform is missing, else 1.
int GDxform_edit_update(OMobj_id editor, int mask, int seq) {
    if (mask & OM_EVENT_INST) g_xform_templ = gd_editor::notify_template("GDxform_edit_notify_templ");
    if (OMis_null_obj(g_xform_templ)) return 0;
    OMobj_id xform = OMnull_obj;
    if (GDget_refer_db(editor, "xform", &xform) != 1 || OMis_null_obj(xform)) return 0;
    const kt::om::Params p(editor);
    // An instance event never applies the numbers; it goes on to the reset and display steps.
    if (!(mask & OM_EVENT_INST) && gd_editor::listed_changed(editor, g_xform_templ, seq)) {
        OMset_state_to_usr(1);
        const bool relative = p.get("absolute", 0) == 0;
        xform_edit_apply(editor, xform, seq, relative);
        // This has to follow the apply, because the mirrors show the accumulated state and not the
        // increment just taken.
        if (relative && has_mirrors(editor))
            xform_edit_show(editor, xform, kAbsCent, kAbsTrans, kAbsRot, "abs_scale");
        OMset_state_to_usr(0);
        return 1;
    }
    // The reset comes before the display steps, so they read the transform as it stands
    // afterwards, and it happens even when shell_vis is 0.
    if (gd_editor::changed_int(editor, "reset", seq, nullptr)) {
        xform_edit_reset(editor);
        GDxform_reset(xform);
    }
    if (p.get("shell_vis", 0) == 0) return 1;
    int absolute = 0;
    const bool switched = gd_editor::changed_int(editor, "absolute", seq, &absolute);
    if (absolute != 0) {
        xform_edit_show(editor, xform, kCent, kTrans, kRot, "scale");
    } else {
        // Numbers left from absolute mode would read as increments, so the switch to relative mode
        // returns them to neutral.
        if (switched) xform_edit_reset(editor);
        if (has_mirrors(editor))
            xform_edit_show(editor, xform, kAbsCent, kAbsTrans, kAbsRot, "abs_scale");
    }
    return 1;
}
