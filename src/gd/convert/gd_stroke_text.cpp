// Stroke text of a single text object: the attributes of its "StrokeTextAttribs" with the two
// matrices made from them, the line record of the laid-out strokes, and its drawing.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/file/kanji.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/gd/convert/gd_text.h"
#include "src/gd/convert/gd_text_internal.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Attribute errors carry this name too, so a bad height is reported under the drawing routine even
// when it is found while the attributes are being read.
constexpr char kDrawStroke[] = "GDdraw_stroke_text";

// On until the first multi-byte string was reported, for the whole process.
bool g_report_multibyte = true;

// Reads an integer attribute: values outside lo..hi (and unreadable ones) give 0.
int ranged(const kt::om::Params& p, const char* name, int hi) {
    const int v = p.get(name, 0);
    // The value is replaced, not clamped: with hi 3 a stored 3 stays 3, while 4 and -1 both give
    // 0, without a report.
    return v >= 0 && v <= hi ? v : 0;
}

// A real attribute of at least 0.01; a smaller one is reported and gives 1, as does an
// unreadable one (without a report).
float at_least(const kt::om::Params& p, const char* name, const char* complaint) {
    const std::optional<double> v = p.get<double>(name);
    if (!v) return 1.0f;
    // Compared as stored: a height given as 0.01 is 0.0099999998 as a float.
    if (!(static_cast<float>(*v) >= 0.01f)) {
        // NaN ends up here as well, because the test is a negated >= and not a plain less-than.
        ERRerror(kDrawStroke, 0, ERR_ERROR, complaint);
        return 1.0f;
    }
    return static_cast<float>(*v);
}

// Puts the product of m and n back into m, with m as the first operand, so the order of the calls
// is the order in which the transforms are composed.
void times(float m[4][4], const Matr4 n) {
    MATmat4_multiply(m, n, m);
}

}  // namespace

using namespace gd_text_detail;

// ---- attributes ----

GDstroke_attribs* GDstroke_attribs_create(GDobject* object) {
    // A null object, a null input or a missing group gives null without a report. Otherwise the
    // caller owns the result and gives it back through GDstroke_attribs_free.
    if (!object || OMis_null_obj(object->input)) return nullptr;
    const OMobj_id group = kt::om::Params(object->input).find("StrokeTextAttribs");
    if (OMis_null_obj(group)) return nullptr;
    auto* a = static_cast<GDstroke_attribs*>(
        kt::alloc_bytes(sizeof(GDstroke_attribs), "can't allocate stroke text structure"));
    if (!a) return nullptr;
    const kt::om::Params p(group);
    a->font_type = ranged(p, "font_type", GD_VEC_FONTS - 1);
    a->style = ranged(p, "style", 3);
    a->plane = ranged(p, "plane", 2);
    a->orient = ranged(p, "orient", 4);
    a->path = ranged(p, "path", 3);
    a->space_mode = ranged(p, "space_mode", 1);
    a->spacing = static_cast<float>(p.get("spacing", 0.0));
    const double angle = p.get("angle", 0.0);
    // Both ends are allowed. NaN fails both comparisons and so takes the error branch, which
    // leaves the text unturned.
    if (angle >= -180.0 && angle <= 180.0) {
        a->angle = static_cast<float>(angle);
    } else {
        ERRerror(kDrawStroke, 0, ERR_ERROR,
                 "Valid values for stroke text angle are from -180 to 180");
        a->angle = 0.0f;
    }
    a->height = at_least(p, "height", "Value for height too small");
    a->expansion = at_least(p, "expansion", "Value for expansion too small");
    a->width = at_least(p, "width", "Value for width too small");
    // Must come after the reads above, since the matrices are made from plane, height, expansion,
    // orient and angle. Code that changes one of these later has to call it again.
    stroke_text_set_matrices(a);
    return a;
}

// Builds both matrices from the same plane rotation and the same final turn; they differ in scale
// only. The extents matrix gets the plain height, the glyph matrix a fraction of it plus the
// expansion. Width plays no part here.
void stroke_text_set_matrices(GDstroke_attribs* a) {
    if (!a) return;
    Matr4 plane;
    switch (a->plane) {
        case 1:
            MATmat4_x_rotate(plane, -90.0f);
            break;
        case 2:
            MATmat4_y_rotate(plane, 90.0f);
            break;
        default:
            MATmat4_identity(plane);
            break;
    }
    MATmat4_copy(plane, a->extents_matrix);
    MATmat4_copy(plane, a->glyph_matrix);
    Matr4 s;
    MATmat4_scale(s, a->height, a->height, a->height);
    times(a->extents_matrix, s);
    // A height of 2 gives a glyph scale of 0.05332, while the extents matrix is scaled by the full
    // 2.
    const float glyph = a->height * 0.02666f;
    MATmat4_scale(s, glyph, glyph, glyph);
    times(a->glyph_matrix, s);
    // The stretch is applied after the plane's rotation, so it has to name the axis the text runs
    // along by then: the quarter turn about y has put x onto z, while plane 1 turns about x and
    // keeps it.
    if (a->plane == 2)
        MATmat4_scale(s, 1.0f, 1.0f, a->expansion);
    else
        MATmat4_scale(s, a->expansion, 1.0f, 1.0f);
    times(a->glyph_matrix, s);

    // The orientation turns the text within its plane, about the plane's normal.
    float degrees = 0.0f;
    // Plane 0 turns with the opposite sign to the other two: an angle of 30 with orient 4 becomes
    // -30 there and +30 on planes 1 and 2.
    switch (a->orient) {
        case 1:
            degrees = a->plane == 0 ? -90.0f : 90.0f;
            break;
        case 2:
            degrees = 180.0f;
            break;
        case 3:
            degrees = a->plane == 0 ? 90.0f : -90.0f;
            break;
        case 4:
            degrees = a->plane == 0 ? -a->angle : a->angle;
            break;
        default:
            // With orient 0 both matrices are already complete, and the angle attribute has no
            // effect.
            return;
    }
    Matr4 r;
    if (a->plane == 1)
        MATmat4_y_rotate(r, degrees);
    else if (a->plane == 2)
        MATmat4_x_rotate(r, degrees);
    else
        MATmat4_z_rotate(r, degrees);
    // Both matrices take the same turn; with only one of them turned, the extents would no longer
    // lie around the glyphs.
    times(a->extents_matrix, r);
    times(a->glyph_matrix, r);
}

// The line extents are an allocation of their own that the structure owns, so they go first, while
// the pointer to them can still be read.
void GDstroke_attribs_free(GDstroke_attribs* a) {
    if (!a) return;
    std::free(a->line_extents);
    std::free(a);
}

// ---- the line record ----

int stroke_text_prepare(GDobject* object, GDtext** text, GDstroke_attribs** attribs, GDgeom* geom,
                        int camera_dim, int with_position) {
    // Once the outputs are cleared, a return of 0 leaves both null and nothing for the caller to
    // free. They are filled in just before the return of 1, and from then on the caller frees
    // both.
    if (!object || !text || !attribs || !geom) return 0;
    *text = nullptr;
    *attribs = nullptr;
    GDtext* t = nullptr;
    if (!GDtext_create(object->input, &t, with_position)) return 0;
    GDstroke_attribs* a = GDstroke_attribs_create(object);
    if (!a) {
        GDtext_free(t);
        return 0;
    }
    // Creation lets style 3 through; here it falls back to 0, so the choices below give lines for
    // it.
    if (a->style < 0 || a->style > 2) a->style = 0;
    geom->nverts = 0;
    geom->ngeoms = 1;
    geom->rspace = camera_dim;
    geom->nspace = record_nspace(t->nspace, camera_dim);
    geom->type = a->style == 2 ? GD_PRIM_POLYTRI : GD_PRIM_LINES;
    geom->has_surface = a->style == 2 ? 1 : 0;
    geom->has_lines = a->style == 2 ? 0 : 1;
    // With a position, the measured string replaces the object's extents on each call. Without
    // one, the field's own extents are taken, and only if the object has none yet.
    if (with_position) {
        object->data_dim = t->nspace;
        if (!GDvec_measure_string(t, a)) {
            GDstroke_attribs_free(a);
            GDtext_free(t);
            return 0;
        }
        std::memcpy(object->ext_min, a->text_min, sizeof object->ext_min);
        std::memcpy(object->ext_max, a->text_max, sizeof object->ext_max);
        object->extents_valid = 1;
    } else {
        int nspace = 0;
        if (FLDget_nspace(object->input, &nspace) == 1) object->data_dim = nspace;
        if (!object->extents_valid &&
            FLDget_coord_extent(object->input, object->ext_min, object->ext_max) == 1)
            object->extents_valid = 1;
    }
    if (object->extents_valid) {
        std::memcpy(geom->vert_min, object->ext_min, sizeof geom->vert_min);
        std::memcpy(geom->vert_max, object->ext_max, sizeof geom->vert_max);
        geom->has_minmax = 1;
    }
    *text = t;
    *attribs = a;
    return 1;
}

// Copies the object's extents into min_vec and max_vec of its input. Nothing is written unless the
// extents are valid, the data has 2 or 3 dimensions and both arrays exist.
void stroke_text_set_field_extents(GDobject* object) {
    if (!object || !object->extents_valid) return;
    const int n = object->data_dim;
    if (n != 2 && n != 3) return;
    const kt::om::Params p(object->input);
    const OMobj_id min_vec = p.find("min_vec");
    const OMobj_id max_vec = p.find("max_vec");
    if (OMis_null_obj(min_vec) || OMis_null_obj(max_vec)) return;
    // Only a change is written: the input is what the object watches, and the same extents
    // written on every redraw would have it converted again and again.
    auto store = [n](OMobj_id id, const float* values) {
        int type = DTYPE_FLOAT;
        ArrBlock<float> now;
        int count = 0;
        bool same = false;
        // An array that cannot be read counts as different, so it is written.
        if (OMget_array_sz(id, &type, now.out(), &count, OM_GET_ARRAY_RD) == 1 && now) {
            same = count == n && std::equal(values, values + n, now.get());
            now.reset();
        }
        if (same) return false;
        OMset_array(id, DTYPE_FLOAT, const_cast<float*>(values), n, OM_SET_ARRAY_COPY);
        return true;
    };
    // Both calls run before the results are tested; joined in one condition, a change of the
    // minimum would keep the maximum from being stored.
    const bool wrote_min = store(min_vec, object->ext_min);
    const bool wrote_max = store(max_vec, object->ext_max);
    if (!wrote_min && !wrote_max) return;
    // The geometry just made is what the input now says: the object's own write is no change of
    // its data, which would have it converted again (and, as the write happens during the
    // view's redraw, wake the view from inside its own update).
    const int seq =
        OMget_obj_seq(OMfind_subobj(object->id, OMstr_to_name("input"), 1), OMnull_obj, 3);
    object->input_seq_built = object->input_seq_seen = seq;
}

// Writes a flat rectangle lying in the text's plane. The axis across the plane is taken from lo
// alone, so the depth of the box is ignored. On plane 0, lo (0,0,0) and hi (4,1,2) give (0,0,0),
// (4,0,0), (4,1,0), (0,1,0). The vertex array must already have room for four points.
void stroke_text_pick_quad(GDobject*, const GDstroke_attribs* a, GDgeom* geom, const float lo[3],
                           const float hi[3]) {
    if (!a || !geom || !geom->verts.data) return;
    const float x0 = lo[0], y0 = lo[1], z0 = lo[2];
    const float x1 = hi[0], y1 = hi[1], z1 = hi[2];
    float corners[4][3];
    switch (a->plane) {
        case 1: {
            const float q[4][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}};
            std::memcpy(corners, q, sizeof corners);
            break;
        }
        case 2: {
            const float q[4][3] = {{x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}};
            std::memcpy(corners, q, sizeof corners);
            break;
        }
        default: {
            const float q[4][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}};
            std::memcpy(corners, q, sizeof corners);
            break;
        }
    }
    // The points are packed with three floats if either dimension of the record is 3; otherwise z
    // is left out.
    const int stride = geom->nspace == 3 || geom->rspace == 3 ? 3 : 2;
    auto* v = static_cast<float*>(geom->verts.data);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < stride; ++k) *v++ = corners[i][k];
}

// ---- drawing ----

namespace gd_text_detail {

bool multibyte_dropped(const char* routine, const char* text) {
    if (LOCALEget_cset() != 1 || !text || !KANJIencoding(text)) return false;
    if (g_report_multibyte) {
        g_report_multibyte = false;
        ERRerror(routine, 0, ERR_ERROR, "No stroke fonts for multi-byte charsets");
    }
    // Later multi-byte strings are still dropped, just without a report.
    return true;
}

}  // namespace gd_text_detail

// The flag lasts as long as the process, so a second check of the report in the same run would see
// nothing without this.
void GDstroke_text_test_rearm_multibyte_report() {
    g_report_multibyte = true;
}

// Clears the cached drawing first, so a return on an error leaves no old text behind. It then
// prepares text, attributes and record, publishes the extents, builds the renderer state and
// strokes the string.
void GDdraw_stroke_text(GDobject* object, GDstate* state) {
    if (!object || !state || !state->view) return;
    GDobject_reset_cache(state->view, object);
    if (LOCALEget_cset() == 1) {
        char* s = text_get_string(object->input);
        if (!s) {
            ERRerror(kDrawStroke, 0, ERR_ERROR, "cannot get string object");
            return;
        }
        // Decided before a record exists, so a dropped string has only its own copy to free.
        const bool dropped = multibyte_dropped(kDrawStroke, s);
        std::free(s);
        if (dropped) return;
    }
    // Found out early because discard needs it if the preparation fails.
    const bool cacheable = text_cacheable(object, state);
    GDgeom* g = new_record(object, state);
    if (!g) return;
    GDtext* t = nullptr;
    GDstroke_attribs* a = nullptr;
    if (!stroke_text_prepare(object, &t, &a, g, state->camera_dim, 1)) {
        discard(g, cacheable);
        return;
    }
    stroke_text_set_field_extents(object);
    const int heap = format_heap(state);
    GDgeom_renderer_build(object, g, state);
    if (t->flags & GD_TEXT_BOUNDS) GDdraw_bounds(object, g, state);
    GDvec_draw_string(t, a, g, heap);
    const GDrender_ops& ops = GDstate_view(state)->ops;
    draw_and_keep(object, state, g, GD_PRIM_LINES, ops.prim_2d_lines, ops.prim_3d_lines);
    // Text and attributes serve this one draw and are freed here. The record is not, as it was
    // handed to draw_and_keep.
    GDtext_free(t);
    GDstroke_attribs_free(a);
}
