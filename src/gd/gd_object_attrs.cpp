// A graphics object's attributes read and written by name, for code outside the object record
// (object editors, geometry conversion, the trackball). Writes go to the object's values, and
// the object's update brings them into its record; the setters check ranges as the update does,
// so that a refused value is refused here already, with the same message.
#include <cstdlib>
#include <cstring>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "src/gd/gd_object.h"

namespace {

// A setter's result: 1 when the value was written.
int written(int status) {
    // Any other status, negative ones included, becomes 0, so callers of the setters can test the
    // result as true or false.
    return status == 1 ? 1 : 0;
}

// Stores the value as given: the setters that come here directly have no range check of their own.
int set_any(OMobj_id object, const char* name, int value) {
    return written(GDset_int_val(object, name, value));
}

// lo..hi, compared as unsigned numbers after taking lo off, so that a negative value is out of
// range like any other.
int set_ranged(const char* routine, const char* message, OMobj_id object, const char* name,
               int value, int lo, int hi) {
    // Worked for 0..3: 3 gives 3 and passes, while -1 wraps to 4294967295 and is refused. For
    // 100..100000 the limit is 99900, and 99 wraps in the same way. One comparison covers both
    // ends as long as lo is not above hi.
    if (static_cast<unsigned>(value) - static_cast<unsigned>(lo) >
        static_cast<unsigned>(hi) - static_cast<unsigned>(lo)) {
        ERRerror(routine, 0, ERR_ERROR, message);
        return 0;
    }
    return set_any(object, name, value);
}

// A value outside lo..hi is written as the fallback.
int set_or(OMobj_id object, const char* name, int value, int lo, int hi, int fallback) {
    // No report is made and the result is that of the write, so the caller sees 1 even when its
    // value was replaced.
    return set_any(object, name, (value < lo || value > hi) ? fallback : value);
}

// The read status is handed on as it is, not reduced to 0 or 1 as in the setters; a null value
// pointer gives 0 without a read.
int get_int(OMobj_id object, const char* name, int* value) {
    if (!value) return 0;
    return GDget_int_val(object, name, value);
}

int set_text(OMobj_id object, const char* name, const char* text) {
    return GDset_newstr_val(object, name, nullptr, text) == 1 ? 1 : 0;
}

// The caller's pointer is nulled before the read, so that an old string is not taken for the
// result of a failed one.
int get_text(OMobj_id object, const char* name, char** text) {
    if (!text) return 0;
    *text = nullptr;
    return GDget_str_val(object, name, text);
}

// Copies as many floats as the object holds, at most room of them.
void get_floats(OMobj_id object, const char* name, float* out, int room) {
    int count = 0;
    ArrBlock<float> values;
    // A failed read leaves out untouched, and since nothing is returned the caller has no sign of
    // it: give the buffer known values before the call.
    if (!GDget_float_array(object, name, &count, values.out())) return;
    // The smaller of count and room is copied. With room 6 and 4 floats stored, out[0] to out[3]
    // are set and the last two keep their old contents; with 8 stored, the last two are dropped.
    if (out && values && count > 0)
        std::memcpy(out, values.get(),
                    sizeof(float) * static_cast<size_t>(count < room ? count : room));
}

}  // namespace

// Not reduced to 0 or 1: a value such as 5 is passed on to the object unchanged.
int GDobject_set_visible(OMobj_id object, int value) {
    return set_any(object, "visible", value);
}
int GDobject_get_visible(OMobj_id object, int* value) {
    return get_int(object, "visible", value);
}
int GDobject_set_pickable(OMobj_id object, int value) {
    return set_any(object, "pickable", value);
}
int GDobject_get_pickable(OMobj_id object, int* value) {
    return get_int(object, "pickable", value);
}
int GDobject_set_WWW_url(OMobj_id object, const char* text) {
    return set_text(object, "WWW_url", text);
}
int GDobject_get_WWW_url(OMobj_id object, char** text) {
    return get_text(object, "WWW_url", text);
}
int GDobject_set_WWW_label(OMobj_id object, const char* text) {
    return set_text(object, "WWW_label", text);
}
int GDobject_get_WWW_label(OMobj_id object, char** text) {
    return get_text(object, "WWW_label", text);
}
int GDobject_set_cached(OMobj_id object, int value) {
    return set_any(object, "cached", value);
}
int GDobject_get_cached(OMobj_id object, int* value) {
    return get_int(object, "cached", value);
}
// Only 0 and 1 are accepted; 2 is reported under this routine's name and not stored.
int GDobject_set_type(OMobj_id object, int value) {
    return set_ranged("GDobject_set_type", "Object type out of range", object, "type", value, 0, 1);
}
int GDobject_get_type(OMobj_id object, int* value) {
    return get_int(object, "type", value);
}
int GDobject_set_dith_tech(OMobj_id object, int value) {
    return set_ranged("GDobject_set_dith_tech", "Dither technique out of range", object,
                      "dith_tech", value, 0, 3);
}
int GDobject_get_dith_tech(OMobj_id object, int* value) {
    return get_int(object, "dith_tech", value);
}
// Accepts 0 to 7. The object's update checks the same limits, so a wider range here needs the same
// change there.
int GDobject_set_interp_type(OMobj_id object, int value) {
    return set_ranged("GDobject_set_interp_type", "Interpolation type out of range", object,
                      "interp_type", value, 0, 7);
}
int GDobject_get_interp_type(OMobj_id object, int* value) {
    return get_int(object, "interp_type", value);
}
int GDobject_set_use_altobj(OMobj_id object, int value) {
    return set_any(object, "use_altobj", value);
}
int GDobject_get_use_altobj(OMobj_id object, int* value) {
    return get_int(object, "use_altobj", value);
}
int GDobject_set_space(OMobj_id object, int value) {
    return set_any(object, "space", value);
}
int GDobject_get_space(OMobj_id object, int* value) {
    return get_int(object, "space", value);
}
int GDobject_set_tmap_method(OMobj_id object, int value) {
    return set_any(object, "tmap_method", value);
}
int GDobject_get_tmap_method(OMobj_id object, int* value) {
    return get_int(object, "tmap_method", value);
}
int GDobject_set_tri_subdiv_type(OMobj_id object, int value) {
    return set_any(object, "tri_subdiv_type", value);
}
int GDobject_get_tri_subdiv_type(OMobj_id object, int* value) {
    return get_int(object, "tri_subdiv_type", value);
}
int GDobject_set_tri_subdiv_aval(OMobj_id object, int value) {
    return set_any(object, "tri_subdiv_aval", value);
}
int GDobject_get_tri_subdiv_aval(OMobj_id object, int* value) {
    return get_int(object, "tri_subdiv_aval", value);
}
int GDobject_set_tri_subdiv_fval(OMobj_id object, int value) {
    return set_any(object, "tri_subdiv_fval", value);
}
int GDobject_get_tri_subdiv_fval(OMobj_id object, int* value) {
    return get_int(object, "tri_subdiv_fval", value);
}
int GDobject_set_missing_val(OMobj_id object, float value) {
    return written(GDset_float_val(object, "missing_val", value));
}
int GDobject_get_missing_val(OMobj_id object, float* value) {
    if (!value) return 0;
    return GDget_float_val(object, "missing_val", value);
}
// Exactly 3 floats are handed over, so the caller's array must hold at least that many; the
// components are not limited to a range here.
int GDobject_set_missing_rgb(OMobj_id object, const float* rgb) {
    if (!rgb) return 0;
    return written(GDset_float_array(object, "missing_rgb", 3, rgb));
}
void GDobject_get_missing_rgb(OMobj_id object, float* rgb) {
    get_floats(object, "missing_rgb", rgb, 3);
}
int GDobject_set_xform_mode(OMobj_id object, int value) {
    return set_ranged("GDobject_set_xform_mode", "Transform mode out of range", object,
                      "xform_mode", value, 0, 3);
}
int GDobject_get_xform_mode(OMobj_id object, int* value) {
    return get_int(object, "xform_mode", value);
}
// The 6 floats are written together; to change one, read the window first, edit it and write the
// whole back.
int GDobject_set_window(OMobj_id object, const float* window6) {
    if (!window6) return 0;
    return written(GDset_float_array(object, "window", 6, window6));
}
void GDobject_get_window(OMobj_id object, float* window6) {
    get_floats(object, "window", window6, 6);
}
int GDobject_set_surf_conv(OMobj_id object, int value) {
    return set_ranged("GDobject_set_surf_conv", "Surface conversion out of range", object,
                      "surf_conv", value, 0, 2);
}
int GDobject_get_surf_conv(OMobj_id object, int* value) {
    return get_int(object, "surf_conv", value);
}
int GDobject_set_chunk(OMobj_id object, int value) {
    return set_any(object, "chunk", value);
}
int GDobject_get_chunk(OMobj_id object, int* value) {
    return get_int(object, "chunk", value);
}
// Stored under surf_chunk, not under the function's name. Both limits are included: 100 and 100000
// pass, 99 and 100001 are refused. The separate chunk attribute is neither read nor written.
int GDobject_set_surf_chunk_size(OMobj_id object, int value) {
    return set_ranged("GDobject_set_surf_chunk_size", "Surface chunk size out of range", object,
                      "surf_chunk", value, 100, 100000);
}
int GDobject_get_surf_chunk_size(OMobj_id object, int* value) {
    return get_int(object, "surf_chunk", value);
}
// Has its own attribute, line_chunk, with the same limits as the surface size, so the two can
// differ.
int GDobject_set_line_chunk_size(OMobj_id object, int value) {
    return set_ranged("GDobject_set_line_chunk_size", "Line chunk size out of range", object,
                      "line_chunk", value, 100, 100000);
}
int GDobject_get_line_chunk_size(OMobj_id object, int* value) {
    return get_int(object, "line_chunk", value);
}
int GDobject_set_active(OMobj_id object, int value) {
    return set_any(object, "active", value);
}
int GDobject_set_cache_size(OMobj_id object, int value) {
    return set_ranged("GDobject_set_cache_size", "Cache size out of range", object, "cache_size",
                      value, 1, 65536);
}
int GDobject_get_cache_size(OMobj_id object, int* value) {
    return get_int(object, "cache_size", value);
}
// An out-of-range value such as 0 or 9 becomes 1. GDdraw_quad_cells subdivides only from 2 to 5,
// so with the fallback quads are drawn the way triangles are.
int GDobject_set_surf_subdiv(OMobj_id object, int value) {
    return set_or(object, "surf_subdiv", value, 1, 5, 1);
}
int GDobject_get_surf_subdiv(OMobj_id object, int* value) {
    return get_int(object, "surf_subdiv", value);
}
// Anything but 0 or 1 is stored as 0, so 2 does not count as a yes here.
int GDobject_set_distrib_render(OMobj_id object, int value) {
    return set_or(object, "distrib_render", value, 0, 1, 0);
}
int GDobject_get_distrib_render(OMobj_id object, int* value) {
    return get_int(object, "distrib_render", value);
}
// Falls back to the top of its range, not to 0: both -1 and 3 are stored as 2.
int GDobject_set_distrib_display_mode(OMobj_id object, int value) {
    return set_or(object, "distrib_display_mode", value, 0, 2, 2);
}
int GDobject_get_distrib_display_mode(OMobj_id object, int* value) {
    return get_int(object, "distrib_display_mode", value);
}
// The fallback is 1, unlike distrib_render with the same range: 2 is stored as 1.
int GDobject_set_distrib_col_mode(OMobj_id object, int value) {
    return set_or(object, "distrib_col_mode", value, 0, 1, 1);
}
int GDobject_get_distrib_col_mode(OMobj_id object, int* value) {
    return get_int(object, "distrib_col_mode", value);
}
