// Properties and render modes. A value the object leaves unset is inherited: its set-flag is
// off and the record holds the default. So the object alone says which values are set, and a
// record re-read from it (or an object saved and read back) has the same flags.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/gd/gd_internal.h"

namespace {

using gd_detail::sub;

// ---- properties ----

enum class Kind { Floats, Int, Text };

// One row describes one value: the sub-object it is read from, its flag in the record's mask and
// the place of its field in GDprops. n is 0 for ints and text, and can't exceed 4, the length of
// defaults and of the buffer in read_field.
struct PropField {
    const char* name;  // sub-object of the properties object
    int flag;
    Kind kind;
    int n;  // floats
    size_t offset;
    float defaults[4];  // floats, or the int default in [0]
};

// Offsets of the record's fields, kept short for the table.
#define AT(member) offsetof(GDprops, member)
// Readers, setters, getters and reset all work from these rows. The kind of a row must match the
// type of its GDprops field, because the field is written through a raw offset. hi1_col and
// hi2_col share one flag, so the mask tells that a highlight colour is set but not which one.
const PropField kProps[] = {
    {"material", GD_PROPS_MATERIAL, Kind::Floats, 4, AT(material), {0.3f, 0.7f, 0.4f, 12.0f}},
    {"color", GD_PROPS_COLOR, Kind::Floats, 3, AT(color), {1, 1, 1}},
    {"transparency", GD_PROPS_TRANSPARENCY, Kind::Floats, 1, AT(transparency), {1}},
    {"specular_color", GD_PROPS_SPECULAR, Kind::Floats, 3, AT(specular_color), {1, 1, 1}},
    {"hi1_col", GD_PROPS_HIGHLIGHT, Kind::Floats, 3, AT(hi1_col), {1, 1, 1}},
    {"hi2_col", GD_PROPS_HIGHLIGHT, Kind::Floats, 3, AT(hi2_col), {0, 0, 1}},
    {"line_width", GD_PROPS_LINE_WIDTH, Kind::Int, 0, AT(line_width), {0}},
    {"line_style", GD_PROPS_LINE_STYLE, Kind::Int, 0, AT(line_style), {0}},
    {"line_aa", GD_PROPS_LINE_AA, Kind::Int, 0, AT(line_aa), {0}},
    {"draw_mode", GD_PROPS_DRAW_MODE, Kind::Int, 0, AT(draw_mode), {0}},
    {"font", GD_PROPS_FONT, Kind::Text, 0, AT(font), {0}},
    {"dir_pt_size", GD_PROPS_DIR_PT_SIZE, Kind::Floats, 1, AT(dir_pt_size), {0.5f}},
    {"subdiv", GD_PROPS_SUBDIV, Kind::Int, 0, AT(subdiv), {4}},
    {"jitter", GD_PROPS_JITTER, Kind::Int, 0, AT(jitter), {0}},
    {"cull", GD_PROPS_CULL, Kind::Int, 0, AT(cull), {0}},
    {"vox_interp", GD_PROPS_VOX_INTERP, Kind::Int, 0, AT(vox_interp), {1}},
    {"ray_algo", GD_PROPS_RAY_ALGO, Kind::Int, 0, AT(ray_algo), {0}},
    {"ray_norm", GD_PROPS_RAY_NORM, Kind::Int, 0, AT(ray_norm), {0}},
    {"fat_ray", GD_PROPS_FAT_RAY, Kind::Int, 0, AT(fat_ray), {1}},
    {"sfp_absorb", GD_PROPS_SFP_ABSORB, Kind::Floats, 1, AT(sfp_absorb), {0.2f}},
    {"sfp_emit", GD_PROPS_SFP_EMIT, Kind::Floats, 1, AT(sfp_emit), {0.2f}},
};
#undef AT

const PropField& field(const char* name) {
    for (const PropField& f : kProps)
        if (std::strcmp(f.name, name) == 0) return f;
    return kProps[0];  // not reached: every caller names a listed field
}

// Turns a row into the address of its field. Callers cast the result according to f.kind, so a
// wrong kind or offset would touch neighbouring memory.
char* at(GDprops* r, const PropField& f) {
    return reinterpret_cast<char*>(r) + f.offset;
}

void put_default(GDprops* r, const PropField& f) {
    switch (f.kind) {
        case Kind::Floats:
            std::memcpy(at(r, f), f.defaults, sizeof(float) * f.n);
            break;
        // Int defaults are held as floats and converted back: 4.0 for subdiv becomes 4.
        case Kind::Int:
            *reinterpret_cast<int*>(at(r, f)) = static_cast<int>(f.defaults[0]);
            break;
        case Kind::Text:
            std::memset(at(r, f), 0, sizeof r->font);
            break;
    }
}

// The object's value into the record field → true when the object sets it.
bool read_field(OMobj_id props, const PropField& f, GDprops* r) {
    // The record is written after the read has succeeded, so a false return leaves the field as it
    // was and the caller decides about the default.
    OMobj_id s = sub(props, f.name);
    switch (f.kind) {
        case Kind::Floats: {
            float v[4];
            // A single float is held as a real value, not as an array of one, so it is read as a
            // double and narrowed. Larger counts go through read_floats, which wants exactly n
            // elements: a color of 4 floats counts as unset.
            if (f.n == 1) {
                double d = 0;
                if (OMget_real_val(s, &d) != 1) return false;
                v[0] = static_cast<float>(d);
            } else if (!gd_detail::read_floats(s, v, f.n)) {
                return false;
            }
            std::memcpy(at(r, f), v, sizeof(float) * f.n);
            return true;
        }
        case Kind::Int: {
            int v = 0;
            if (OMget_int_val(s, &v) != 1) return false;
            *reinterpret_cast<int*>(at(r, f)) = v;
            return true;
        }
        case Kind::Text: {
            char buf[sizeof r->font] = {};
            char* p = buf;
            if (OMget_str_val(s, &p, sizeof buf) != 1) return false;
            // The whole buffer is copied, and the last byte is then forced to zero so that r->font
            // is terminated even if the text filled it.
            std::memcpy(r->font, buf, sizeof buf);
            r->font[sizeof r->font - 1] = '\0';
            return true;
        }
    }
    return false;
}

// Rebuilds the values from the object. The mask starts at zero so that a flag from an earlier read
// goes away once its value is unset. ref_count and obj are not touched, which lets GDprops_update
// run this on a record others hold.
void read_props(OMobj_id props, GDprops* r) {
    r->mask = 0;
    for (const PropField& f : kProps) {
        if (read_field(props, f, r))
            r->mask |= f.flag;
        else
            put_default(r, f);
    }
    // inherit has no row in the table and no mask flag. It starts at 1, which stands if the read
    // stores nothing.
    int inherit = 1;
    OMget_int_val(sub(props, "inherit"), &inherit);
    r->inherit = inherit;
}

// Gives up the object's own reference and does not free outright, so a holder that called
// GDprops_ref_inc keeps a valid record after the object lets go.
void release_props(void* record) {
    GDprops_ref_dec(static_cast<GDprops*>(record));
}

GDprops* props_record(OMobj_id props) {
    return static_cast<GDprops*>(gd_detail::local_of(props, GDlocal_kind::props));
}

// Writes a value and, when the object has its record, the record's field and flag.
int set_field(OMobj_id props, const char* name, const float* fv, int iv, const char* text) {
    const PropField& f = field(name);
    OMobj_id s = sub(props, f.name);
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    int r = 0;
    switch (f.kind) {
        case Kind::Floats:
            // Checked before the write, so a null pointer changes neither the object nor the
            // record.
            if (!fv) return OM_ERR_ARG;
            r = f.n == 1 ? OMset_real_val(s, fv[0]) : gd_detail::write_floats(s, fv, f.n);
            break;
        case Kind::Int:
            r = OMset_int_val(s, iv);
            break;
        case Kind::Text:
            // A null text is stored as an empty string. That still counts as a set value and
            // raises the flag; GDprops_reset is the way back to inheriting.
            r = OMset_str_val(s, text ? text : "");
            break;
    }
    // The record is touched after the object has taken the value, so a refused write leaves the
    // record as it was.
    if (r != 1) return r;
    if (GDprops* rec = props_record(props)) {
        // The value is read back from the object, not copied from the argument, so the record gets
        // what a later full read would give.
        read_field(props, f, rec);
        rec->mask |= f.flag;
    }
    return 1;
}

// Reads the object and not the record, so it works before GDprops_create has run. An unset value
// gives the table default and still returns 1, so the caller can't tell the two apart. out needs
// room for n floats: 1 for the scalars, 3 for the colours, 4 for material.
int get_floats(OMobj_id props, const char* name, float* out) {
    const PropField& f = field(name);
    if (!out) return OM_ERR_ARG;
    if (OMis_null_obj(sub(props, f.name))) return OM_ERR_MISSING;
    GDprops tmp{};
    if (!read_field(props, f, &tmp)) put_default(&tmp, f);
    std::memcpy(out, at(&tmp, f), sizeof(float) * f.n);
    return 1;
}

// Takes the same path as get_floats for a single int: an unset subdiv gives 4 and an unset
// vox_interp gives 1.
int get_int(OMobj_id props, const char* name, int* out) {
    const PropField& f = field(name);
    if (!out) return OM_ERR_ARG;
    if (OMis_null_obj(sub(props, f.name))) return OM_ERR_MISSING;
    GDprops tmp{};
    if (!read_field(props, f, &tmp)) put_default(&tmp, f);
    *out = *reinterpret_cast<int*>(at(&tmp, f));
    return 1;
}

// The address of the parameter serves as an array of one; for a row with n equal to 1, set_field
// reads just fv[0].
int set_f1(OMobj_id props, const char* name, float v) {
    return set_field(props, name, &v, 0, nullptr);
}
int set_i(OMobj_id props, const char* name, int v) {
    return set_field(props, name, nullptr, v, nullptr);
}

// ---- render modes ----

struct ModeField {
    const char* name;
    int flag;
    size_t offset;
};
// The modes held as single ints. The five-element mode array is not listed, because it has its own
// flag and read_modes takes it in one piece.
const ModeField kModeInts[] = {
    {"normals", GD_MODES_NORMALS, offsetof(GDmodes, normals)},
    {"colors", GD_MODES_COLORS, offsetof(GDmodes, colors)},
    {"outline", GD_MODES_OUTLINE, offsetof(GDmodes, outline)},
};

void read_modes(OMobj_id modes, GDmodes* r) {
    r->mask = 0;
    // The array is taken whole or not at all: unless it has exactly five ints, the flag stays off
    // and all five read as 0.
    if (gd_detail::read_ints(sub(modes, "mode"), r->mode, 5))
        r->mask |= GD_MODES_MODE;
    else
        std::memset(r->mode, 0, sizeof r->mode);
    for (const ModeField& f : kModeInts) {
        int v = 0;
        int* dst = reinterpret_cast<int*>(reinterpret_cast<char*>(r) + f.offset);
        if (OMget_int_val(sub(modes, f.name), &v) == 1) {
            *dst = v;
            r->mask |= f.flag;
        } else {
            *dst = 0;
        }
    }
}

// Drops the object's reference, as release_props does, so the record lasts until its last holder
// lets go.
void release_modes(void* record) {
    GDmodes_ref_dec(static_cast<GDmodes*>(record));
}

GDmodes* modes_record(OMobj_id modes) {
    return static_cast<GDmodes*>(gd_detail::local_of(modes, GDlocal_kind::modes));
}

// Reads the whole record again after a write to the object, so values and mask both follow it.
// Without an attached record there is nothing to do.
void refresh_modes(OMobj_id modes) {
    if (GDmodes* r = modes_record(modes)) read_modes(modes, r);
}

// One of the five modes; the others keep their values (0, inherit, while the array is unset).
int set_mode(OMobj_id modes, int index, int value) {
    OMobj_id s = sub(modes, "mode");
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    int m[5] = {0, 0, 0, 0, 0};
    // A failed read leaves the zeros in place, so its result needs no test. Setting index 1 to 2
    // on an unset array writes 0 2 0 0 0, and the array as a whole then counts as set.
    gd_detail::read_ints(s, m, 5);
    m[index] = value;
    int r = gd_detail::write_ints(s, m, 5);
    if (r == 1) refresh_modes(modes);
    return r;
}

int set_mode_int(OMobj_id modes, const char* name, int value) {
    OMobj_id s = sub(modes, name);
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    int r = OMset_int_val(s, value);
    if (r == 1) refresh_modes(modes);
    return r;
}

int get_mode_int(OMobj_id modes, const char* name, int* out) {
    OMobj_id s = sub(modes, name);
    if (!out) return OM_ERR_ARG;
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    int v = 0;
    OMget_int_val(s, &v);
    *out = v;
    return 1;
}

// Shared by both record types. A count of 2 drops to 1 and 1 is returned; a count of 1 drops to 0,
// the record is freed and 0 is returned, after which the pointer is dead. It frees the record
// alone, so a record type that owns other memory would need more than this.
template <typename R>
int ref_dec(R* r) {
    if (!r) return 0;
    if (--r->ref_count > 0) return r->ref_count;
    std::free(r);
    return 0;
}

}  // namespace

// ---- properties ----

int GDprops_create(OMobj_id props) {
    props = gd_detail::canon(props);
    if (!OMis_valid_obj(props)) return 0;
    auto* r =
        static_cast<GDprops*>(gd_detail::alloc_zeroed(sizeof(GDprops), "can't allocate GDprops"));
    if (!r) return 0;
    // The record is filled before it is attached, so a half-read one can't be found through the
    // object.
    read_props(props, r);
    // This first reference belongs to the object, and release_props gives it back.
    r->ref_count = 1;
    r->obj = props;
    if (gd_detail::local_attach(props, GDlocal_kind::props, r, &release_props) != 1) {
        std::free(r);
        return 0;
    }
    return 1;
}

// rgb must hold three floats, as for the other colour setters; material takes four.
int GDprops_set_color(OMobj_id p, const float* rgb) {
    return set_field(p, "color", rgb, 0, nullptr);
}
int GDprops_set_hi1_col(OMobj_id p, const float* rgb) {
    return set_field(p, "hi1_col", rgb, 0, nullptr);
}
int GDprops_set_hi2_col(OMobj_id p, const float* rgb) {
    return set_field(p, "hi2_col", rgb, 0, nullptr);
}
int GDprops_set_specular_color(OMobj_id p, const float* rgb) {
    return set_field(p, "specular_color", rgb, 0, nullptr);
}
int GDprops_set_material(OMobj_id p, const float* m4) {
    return set_field(p, "material", m4, 0, nullptr);
}
int GDprops_set_transparency(OMobj_id p, float v) {
    return set_f1(p, "transparency", v);
}
int GDprops_set_draw_mode(OMobj_id p, int v) {
    return set_i(p, "draw_mode", v);
}
int GDprops_set_line_width(OMobj_id p, int v) {
    return set_i(p, "line_width", v);
}
int GDprops_set_line_style(OMobj_id p, int v) {
    return set_i(p, "line_style", v);
}
int GDprops_set_line_aa(OMobj_id p, int v) {
    return set_i(p, "line_aa", v);
}
int GDprops_set_dir_pt_size(OMobj_id p, float v) {
    return set_f1(p, "dir_pt_size", v);
}
int GDprops_set_subdiv(OMobj_id p, int v) {
    return set_i(p, "subdiv", v);
}
int GDprops_set_jitter(OMobj_id p, int v) {
    return set_i(p, "jitter", v);
}
int GDprops_set_cull(OMobj_id p, int v) {
    return set_i(p, "cull", v);
}
int GDprops_set_vox_interp(OMobj_id p, int v) {
    return set_i(p, "vox_interp", v);
}
int GDprops_set_ray_algo(OMobj_id p, int v) {
    return set_i(p, "ray_algo", v);
}
int GDprops_set_ray_norm(OMobj_id p, int v) {
    return set_i(p, "ray_norm", v);
}
int GDprops_set_fat_ray(OMobj_id p, int v) {
    return set_i(p, "fat_ray", v);
}
int GDprops_set_sfp_absorb(OMobj_id p, float v) {
    return set_f1(p, "sfp_absorb", v);
}
int GDprops_set_sfp_emit(OMobj_id p, float v) {
    return set_f1(p, "sfp_emit", v);
}
int GDprops_set_font(OMobj_id p, const char* font) {
    return set_field(p, "font", nullptr, 0, font);
}

// Does not go through set_field, since inherit has no row in kProps. The record's field is written
// directly and its mask stays as it is.
int GDprops_set_inherit(OMobj_id p, int v) {
    OMobj_id s = sub(p, "inherit");
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    int r = OMset_int_val(s, v);
    if (r == 1)
        if (GDprops* rec = props_record(p)) rec->inherit = v;
    return r;
}

int GDprops_get_color(OMobj_id p, float* rgb) {
    return get_floats(p, "color", rgb);
}
int GDprops_get_hi1_col(OMobj_id p, float* rgb) {
    return get_floats(p, "hi1_col", rgb);
}
int GDprops_get_hi2_col(OMobj_id p, float* rgb) {
    return get_floats(p, "hi2_col", rgb);
}
int GDprops_get_specular_color(OMobj_id p, float* rgb) {
    return get_floats(p, "specular_color", rgb);
}
int GDprops_get_material(OMobj_id p, float* m4) {
    return get_floats(p, "material", m4);
}
int GDprops_get_transparency(OMobj_id p, float* v) {
    return get_floats(p, "transparency", v);
}
int GDprops_get_draw_mode(OMobj_id p, int* v) {
    return get_int(p, "draw_mode", v);
}
int GDprops_get_line_width(OMobj_id p, int* v) {
    return get_int(p, "line_width", v);
}
int GDprops_get_line_style(OMobj_id p, int* v) {
    return get_int(p, "line_style", v);
}
int GDprops_get_line_aa(OMobj_id p, int* v) {
    return get_int(p, "line_aa", v);
}
int GDprops_get_dir_pt_size(OMobj_id p, float* v) {
    return get_floats(p, "dir_pt_size", v);
}
int GDprops_get_subdiv(OMobj_id p, int* v) {
    return get_int(p, "subdiv", v);
}
int GDprops_get_jitter(OMobj_id p, int* v) {
    return get_int(p, "jitter", v);
}
int GDprops_get_cull(OMobj_id p, int* v) {
    return get_int(p, "cull", v);
}
int GDprops_get_vox_interp(OMobj_id p, int* v) {
    return get_int(p, "vox_interp", v);
}
int GDprops_get_ray_algo(OMobj_id p, int* v) {
    return get_int(p, "ray_algo", v);
}
int GDprops_get_ray_norm(OMobj_id p, int* v) {
    return get_int(p, "ray_norm", v);
}
int GDprops_get_fat_ray(OMobj_id p, int* v) {
    return get_int(p, "fat_ray", v);
}
int GDprops_get_sfp_absorb(OMobj_id p, float* v) {
    return get_floats(p, "sfp_absorb", v);
}
int GDprops_get_sfp_emit(OMobj_id p, float* v) {
    return get_floats(p, "sfp_emit", v);
}

int GDprops_get_font(OMobj_id p, char* buf, int size) {
    if (!buf || size <= 0) return OM_ERR_ARG;
    if (OMis_null_obj(sub(p, "font"))) return OM_ERR_MISSING;
    // tmp is zeroed, so a font that can't be read ends as an empty string and the result needs no
    // test.
    GDprops tmp{};
    read_field(p, field("font"), &tmp);
    // strncpy adds no terminator when it cuts the text, hence the explicit one. With size 4, the
    // font name "sans" gives "san" and the return is still 1.
    std::strncpy(buf, tmp.font, static_cast<size_t>(size - 1));
    buf[size - 1] = '\0';
    return 1;
}

int GDprops_get_inherit(OMobj_id p, int* v) {
    OMobj_id s = sub(p, "inherit");
    if (!v) return OM_ERR_ARG;
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    int value = 1;
    OMget_int_val(s, &value);
    *v = value;
    return 1;
}

int GDprops_reset(OMobj_id p) {
    // The presence of inherit is the one check made on the object; the results of the unset calls
    // that follow are ignored.
    if (OMis_null_obj(sub(p, "inherit"))) return OM_ERR_MISSING;
    for (const PropField& f : kProps) gd_detail::unset(sub(p, f.name));
    OMset_int_val(sub(p, "inherit"), 1);
    // One full read after all values are unset brings back the defaults and the mask together, in
    // place of a refresh for each value.
    if (GDprops* r = props_record(p)) read_props(p, r);
    return 1;
}

int GDprops_update(OMobj_id p) {
    GDprops* r = props_record(p);
    if (!r) {
        // A fresh record has just been read.
        return GDlocal<GDprops>(p, &GDprops_create) ? 1 : OM_ERR_MISSING;
    }
    // Fills the existing record in place, so holders of the pointer see the new values and their
    // references stay counted.
    read_props(gd_detail::canon(p), r);
    return 1;
}

int GDprops_ref_inc(GDprops* r) {
    return r ? ++r->ref_count : 0;
}
int GDprops_ref_dec(GDprops* r) {
    return ref_dec(r);
}
// Sets the count to 1 whatever it was, so references counted earlier are forgotten and the next
// GDprops_ref_dec frees the record.
int GDprops_ref_set(GDprops* r) {
    if (!r) return 0;
    r->ref_count = 1;
    return 1;
}

// ---- render modes ----

int GDmodes_create(OMobj_id modes) {
    modes = gd_detail::canon(modes);
    if (!OMis_valid_obj(modes)) return 0;
    auto* r =
        static_cast<GDmodes*>(gd_detail::alloc_zeroed(sizeof(GDmodes), "can't allocate GDmodes"));
    if (!r) return 0;
    // Follows the order of GDprops_create: read, count the object's reference, then attach.
    read_modes(modes, r);
    r->ref_count = 1;
    r->obj = modes;
    if (gd_detail::local_attach(modes, GDlocal_kind::modes, r, &release_modes) != 1) {
        std::free(r);
        return 0;
    }
    return 1;
}

int GDmodes_set_points(OMobj_id m, int v) {
    return set_mode(m, 0, v);
}
int GDmodes_set_lines(OMobj_id m, int v) {
    return set_mode(m, 1, v);
}
int GDmodes_set_surf(OMobj_id m, int v) {
    return set_mode(m, 2, v);
}
int GDmodes_set_volume(OMobj_id m, int v) {
    return set_mode(m, 3, v);
}
int GDmodes_set_bounds(OMobj_id m, int v) {
    return set_mode(m, 4, v);
}
// This setter and the next two write a sub-object of their own and leave the mode array alone.
int GDmodes_set_normals(OMobj_id m, int v) {
    return set_mode_int(m, "normals", v);
}
int GDmodes_set_colors(OMobj_id m, int v) {
    return set_mode_int(m, "colors", v);
}
int GDmodes_set_outline(OMobj_id m, int v) {
    return set_mode_int(m, "outline", v);
}

int GDmodes_get_mode(OMobj_id m, int* mode5) {
    OMobj_id s = sub(m, "mode");
    if (!mode5) return OM_ERR_ARG;
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    int v[5] = {0, 0, 0, 0, 0};
    // If the array is unset or does not hold five ints, the caller gets five zeros and a return of
    // 1.
    gd_detail::read_ints(s, v, 5);
    std::memcpy(mode5, v, sizeof v);
    return 1;
}
int GDmodes_get_normals(OMobj_id m, int* v) {
    return get_mode_int(m, "normals", v);
}
int GDmodes_get_colors(OMobj_id m, int* v) {
    return get_mode_int(m, "colors", v);
}
int GDmodes_get_outline(OMobj_id m, int* v) {
    return get_mode_int(m, "outline", v);
}

int GDmodes_reset(OMobj_id m) {
    OMobj_id s = sub(m, "mode");
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    gd_detail::unset(s);
    for (const ModeField& f : kModeInts) gd_detail::unset(sub(m, f.name));
    // A single refresh comes last; an earlier one would copy values that are about to go.
    refresh_modes(m);
    return 1;
}

int GDmodes_update(OMobj_id m) {
    GDmodes* r = modes_record(m);
    // A record made through GDlocal has just been read by GDmodes_create, so it needs no second
    // read.
    if (!r) return GDlocal<GDmodes>(m, &GDmodes_create) ? 1 : OM_ERR_MISSING;
    read_modes(gd_detail::canon(m), r);
    return 1;
}

int GDmodes_ref_inc(GDmodes* r) {
    return r ? ++r->ref_count : 0;
}
int GDmodes_ref_dec(GDmodes* r) {
    return ref_dec(r);
}
int GDmodes_ref_set(GDmodes* r) {
    if (!r) return 0;
    r->ref_count = 1;
    return 1;
}
