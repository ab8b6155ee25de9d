// The properties editor: colours, material, transparency, line and point drawing, subdivision,
// jitter, culling and the volume-rendering values of a properties object. Any value it applies
// makes the properties their own (inheritance off); "metal" derives the specular colour from
// the object colour.
#include <iterator>

#include "platform/base/color.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/params.h"
#include "src/gd/interact/gd_editor.h"
#include "src/gd/interact/gd_interact.h"

namespace {

using gd_editor::Attr;

// Carries values between a properties editor and the properties object it refers to, one direction
// per call. GDprops_edit_update sends changed values through props_writes; otherwise it does a
// requested reset and, while the editor is shown, refreshes it through props_read_back. The
// colour, material and single-value tables serve both directions, so a row added to one is applied
// and shown alike. inherit_off clears the flag in the object and in the editor together, so that
// the two agree after a value is applied.
void inherit_off(OMobj_id editor, OMobj_id props) {
    GDprops_set_inherit(props, 0);
    kt::om::Params(editor).set("inherit", 0);
}

// The colours, one setter call with all three values when any changed.
const Attr kPropsColours[] = {
    Attr::triple("red", "green", "blue", GDprops_set_color, GDprops_get_color),
    Attr::triple("hi1_red", "hi1_green", "hi1_blue", GDprops_set_hi1_col, GDprops_get_hi1_col),
    Attr::triple("hi2_red", "hi2_green", "hi2_blue", GDprops_set_hi2_col, GDprops_get_hi2_col),
    Attr::triple("spec_red", "spec_green", "spec_blue", GDprops_set_specular_color,
                 GDprops_get_specular_color),
};
// The order is that of the four floats handed to GDprops_set_material and filled by
// GDprops_get_material; the two must stay in step.
const char* const kMaterial[4] = {"ambient", "diffuse", "specular", "spec_exp"};

// The single values after the material; `same` rows call their setter (and leave inheritance
// alone) only when the value differs from the one the properties hold.
struct PropsValue {
    // Int or Real rows only: props_writes takes whatever is not Int for Real and calls set_real,
    // which is null in the other kinds.
    Attr attr;
    // Looked at for Int rows alone; on a Real row it has no effect.
    bool only_if_different;
};
const PropsValue kPropsValues[] = {
    {Attr::real("trans", GDprops_set_transparency, GDprops_get_transparency), false},
    {Attr::integer("draw_mode", GDprops_set_draw_mode, GDprops_get_draw_mode), true},
    {Attr::integer("line_width", GDprops_set_line_width, GDprops_get_line_width), false},
    {Attr::integer("line_style", GDprops_set_line_style, GDprops_get_line_style), true},
    {Attr::integer("line_aa", GDprops_set_line_aa, GDprops_get_line_aa), false},
    {Attr::real("dir_pt_size", GDprops_set_dir_pt_size, GDprops_get_dir_pt_size), false},
    {Attr::integer("subdiv", GDprops_set_subdiv, GDprops_get_subdiv), false},
    {Attr::integer("jitter", GDprops_set_jitter, GDprops_get_jitter), false},
    {Attr::integer("cull", GDprops_set_cull, GDprops_get_cull), true},
    {Attr::integer("voxel_interp", GDprops_set_vox_interp, GDprops_get_vox_interp), true},
    {Attr::integer("ray_algo", GDprops_set_ray_algo, GDprops_get_ray_algo), true},
    {Attr::integer("ray_norm", GDprops_set_ray_norm, GDprops_get_ray_norm), true},
    {Attr::integer("fat_ray", GDprops_set_fat_ray, GDprops_get_fat_ray), false},
    {Attr::real("sfp_absorb", GDprops_set_sfp_absorb, GDprops_get_sfp_absorb), false},
    {Attr::real("sfp_emit", GDprops_set_sfp_emit, GDprops_get_sfp_emit), false},
};

// Grey, white and black have saturation 0, which is why the metal read-back tests the result
// before dividing by it.
float saturation(const float* rgb) {
    float h = 0, s = 0, v = 0;
    COLORrgb_to_hsv(rgb[0], rgb[1], rgb[2], &h, &s, &v);
    return s;
}

// The order matters: the colours go in first because "metal" reads the object colour back from the
// properties, and its specular colour then replaces one applied in the same call.
void props_writes(OMobj_id editor, OMobj_id props, int seq) {
    for (const Attr& a : kPropsColours) {
        // All three components are fetched even after one is found changed, because the setter
        // takes the whole colour: moving only "green" still sends the editor's current red and
        // blue.
        float v[3] = {0, 0, 0};
        bool any = false;
        for (int k = 0; k < 3; ++k)
            if (gd_editor::changed_real(editor, a.names[k], seq, &v[k])) any = true;
        if (!any) continue;
        a.set_vec(props, v);
        inherit_off(editor, props);
    }
    float metal = 0;
    if (gd_editor::changed_real(editor, "metal", seq, &metal)) {
        float rgb[3] = {1, 1, 1}, h = 0, s = 0, v = 0, spec[3];
        GDprops_get_color(props, rgb);
        COLORrgb_to_hsv(rgb[0], rgb[1], rgb[2], &h, &s, &v);
        // Hue and value stay those of the object colour and only the saturation is scaled. With an
        // object saturation of 0.8, metal 0.5 gives a specular saturation of 0.4; metal 0 gives a
        // grey highlight and metal 1 the object colour itself.
        COLORhsv_to_rgb(h, s * metal, v, &spec[0], &spec[1], &spec[2]);
        GDprops_set_specular_color(props, spec);
    }
    // As with the colours, one changed value sends all four, so the unchanged ones must be read
    // too.
    float material[4] = {0, 0, 0, 0};
    bool any = false;
    for (int k = 0; k < 4; ++k)
        if (gd_editor::changed_real(editor, kMaterial[k], seq, &material[k])) any = true;
    if (any) {
        GDprops_set_material(props, material);
        inherit_off(editor, props);
    }
    for (const PropsValue& row : kPropsValues) {
        const Attr& a = row.attr;
        if (a.kind == Attr::Int) {
            int v = 0, held = 0;
            if (!gd_editor::changed_int(editor, a.names[0], seq, &v)) continue;
            // Skipping here also skips inherit_off below: a draw_mode of 2 written over a held 2
            // leaves inherited properties inherited. When the getter fails the value is applied.
            if (row.only_if_different && a.get_int(props, &held) == 1 && held == v) continue;
            a.set_int(props, v);
        } else {
            float v = 0;
            if (!gd_editor::changed_real(editor, a.names[0], seq, &v)) continue;
            a.set_real(props, v);
        }
        inherit_off(editor, props);
    }
    // Last, so that it wins over the values applied with it.
    int inherit = 0;
    if (gd_editor::changed_int(editor, "inherit", seq, &inherit)) GDprops_set_inherit(props, inherit);
}

// Both sides are reset: the defaults go into the editor's values and GDprops_reset acts on the
// object. If the editor is shown, the read-back that follows puts the object's values over these
// defaults.
void props_reset(OMobj_id editor, OMobj_id props) {
    static const gd_editor::Default kDefaults[] = {
        {"red", 1, true},         {"green", 1, true},      {"blue", 1, true},
        {"hi1_red", 1, true},     {"hi1_green", 1, true},  {"hi1_blue", 1, true},
        {"hi2_red", 0, true},     {"hi2_green", 0, true},  {"hi2_blue", 1, true},
        {"spec_red", 1, true},    {"spec_green", 1, true}, {"spec_blue", 1, true},
        {"ambient", 0.3, true},   {"diffuse", 0.7, true},  {"specular", 0.4, true},
        {"spec_exp", 12, true},   {"trans", 1, true},      {"draw_mode", 0, false},
        {"line_width", 0, false}, {"line_style", 0, false}, {"line_aa", 0, false},
        {"dir_pt_size", 0.5, true}, {"subdiv", 4, false},  {"jitter", 0, false},
        {"cull", 0, false},       {"voxel_interp", 1, false}, {"ray_algo", 0, false},
        {"ray_norm", 0, false},   {"fat_ray", 1, false},   {"sfp_absorb", 0.2, true},
        {"sfp_emit", 0.2, true},  {"inherit", 1, false}};
    gd_editor::write_defaults(editor, kDefaults, std::size(kDefaults));
    GDprops_reset(props);
}

void props_read_back(OMobj_id editor, OMobj_id props) {
    int inherit = 0;
    if (GDprops_get_inherit(props, &inherit) == 1) gd_editor::show_int(editor, "inherit", inherit);
    gd_editor::read_back(editor, props, kPropsColours, std::size(kPropsColours));
    float rgb[3] = {0, 0, 0}, spec[3] = {0, 0, 0};
    GDprops_get_color(props, rgb);
    GDprops_get_specular_color(props, spec);
    const float s_obj = saturation(rgb);
    // The inverse of the "metal" step in props_writes: a specular saturation of 0.4 over an object
    // saturation of 0.8 shows 0.5. An object colour that is almost grey has no usable ratio, so 0
    // is shown instead of dividing by nearly nothing.
    gd_editor::show_real(editor, "metal", s_obj >= 0.001f ? saturation(spec) / s_obj : 0.0f);
    float material[4] = {0, 0, 0, 0};
    if (GDprops_get_material(props, material) == 1)
        for (int k = 0; k < 4; ++k) gd_editor::show_real(editor, kMaterial[k], material[k]);
    // One row at a time, since the attributes sit inside PropsValue and do not form the plain Attr
    // array that read_back takes.
    for (const PropsValue& row : kPropsValues) gd_editor::read_back(editor, props, &row.attr, 1);
}

}  // namespace

// A missing properties object or template is not an error: the call does nothing and returns 1.
int GDprops_edit_update(OMobj_id editor, int mask, int seq) {
    OMobj_id props = OMnull_obj;
    if (GDget_refer_db(editor, "props", &props) != 1 || OMis_null_obj(props)) return 1;
    const OMobj_id templ = gd_editor::notify_template("GDprops_edit_notify_templ");
    if (OMis_null_obj(templ)) return 1;
    // An instancing event never writes the editor's values to the properties, even when listed
    // ones changed; it goes on to the reset and read-back.
    if (!(mask & OM_EVENT_INST) && gd_editor::listed_changed(editor, templ, seq)) {
        // Set for the writes alone and put back to 0 before returning; a return added between the
        // two calls would leave it set.
        OMset_state_to_usr(1);
        props_writes(editor, props, seq);
        OMset_state_to_usr(0);
        return 1;
    }
    // Only the change counts, not the value, hence the null pointer. The reset comes before the
    // read-back so that the editor shows what the object holds afterwards.
    if (gd_editor::changed_int(editor, "reset", seq, nullptr)) props_reset(editor, props);
    if (kt::om::Params(editor).get("shell_vis", 0) != 0) props_read_back(editor, props);
    return 1;
}
