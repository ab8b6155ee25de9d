// The transform utility modules: two transforms chained into one, a transform inverted, the
// placed coordinates of a field's nodes handed out as a plain array, and two helpers of the
// object definitions (a transform copied on change, a rotation about an axis through a centre).
// Transforms act on row vectors: a point is multiplied from the left, and the translation is
// the fourth row.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/arr_block.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

using kt_modules::fail;

// Writes m to the transform as a matrix (the identity with m's upper-left 3 x 3), a translation
// (m's fourth row) and a zero centre → 1, or 0 when a part cannot be written.
int xfm_write(OMobj_id xform, const Matr4 m) {
    Matr4 mat;
    MATmat4_identity(mat);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) mat[i][j] = m[i][j];
    const float xlate[3] = {m[3][0], m[3][1], m[3][2]};
    const float center[3] = {0, 0, 0};
    return GDxform_set_matrix(xform, mat) == 1 && GDxform_set_xlate(xform, xlate) == 1 &&
           GDxform_set_center(xform, center) == 1;
}

// A transform that cannot be made leaves the identity behind, never the last result.
int xfm_fail(const char* routine, OMobj_id out, const char* text) {
    if (!OMis_null_obj(out)) GDxform_reset(out);
    return fail(routine, text);
}

}  // namespace

int DVconcat_xform_update(OMobj_id obj, int, int) {
    constexpr char kRoutine[] = "concat_xform";
    const kt::om::Params p(obj);
    const OMobj_id in1 = p.object("xform_in1");
    const OMobj_id in2 = p.object("xform_in2");
    const OMobj_id out = p.find("xform_out");
    Matr4 a, b, r;
    if (OMis_null_obj(in1) || GDxform_get_comp_matrix(in1, a) != 1)
        return xfm_fail(kRoutine, out, "cannot get xform_in1");
    if (OMis_null_obj(in2) || GDxform_get_comp_matrix(in2, b) != 1)
        return xfm_fail(kRoutine, out, "cannot get xform_in2");
    if (OMis_null_obj(out)) return fail(kRoutine, "cannot get xform_out");
    // A point goes through the first transform, then through the second.
    MATmat4_multiply(a, b, r);
    if (xfm_write(out, r) != 1) return fail(kRoutine, "cannot set xform_out");
    return 1;
}

int DVinvert_xform_update(OMobj_id obj, int, int) {
    constexpr char kRoutine[] = "invert_xform";
    const kt::om::Params p(obj);
    const OMobj_id in = p.object("xform_in");
    const OMobj_id out = p.find("xform_out");
    Matr4 m, r;
    if (OMis_null_obj(in) || GDxform_get_comp_matrix(in, m) != 1)
        return xfm_fail(kRoutine, out, "cannot get xform_in");
    if (OMis_null_obj(out)) return fail(kRoutine, "cannot get xform_out");
    if (MATmat4_inverse(r, m) != 1)
        return xfm_fail(kRoutine, out, "xform_in cannot be inverted: its matrix is singular");
    if (xfm_write(out, r) != 1) return fail(kRoutine, "cannot set xform_out");
    return 1;
}

namespace {

constexpr char kXformCoordRoutine[] = "xform_coord";

// No coordinates handed out: as an empty "comp" leaves it, and as every failure does.
void xform_coord_empty(OMobj_id obj) {
    kt::om::Params(obj).set("coord_nspace", 0);
    FLDset_array_float(obj, "coord", 0, nullptr, OM_SET_ARRAY_FREE);
}

int xform_coord_fail(OMobj_id obj, const char* text) {
    xform_coord_empty(obj);
    return fail(kXformCoordRoutine, text);
}

}  // namespace

int DVxform_coord_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    ArrBlock<int> comp;
    int64_t ncomp = 0;
    if (FLDget_array_int(obj, "comp", comp.out(), &ncomp, OM_GET_ARRAY_RD) != 1 || !comp ||
        ncomp <= 0) {
        xform_coord_empty(obj);
        return 0;
    }
    for (int64_t j = 0; j < ncomp; ++j)
        if (comp[j] < 0 || comp[j] > 2) {
            char text[96];
            std::snprintf(text, sizeof text, "comp entry %d is not an axis (0 x, 1 y or 2 z)",
                          comp[j]);
            return xform_coord_fail(obj, text);
        }

    const OMobj_id in = p.find("in");
    int nspace = 0;
    int64_t nnodes = 0;
    if (FLDget_nspace(in, &nspace) != 1 || nspace < 1 || nspace > 3)
        return xform_coord_fail(obj, "cannot get nspace");
    if (FLDget_nnodes(in, &nnodes) != 1 || nnodes < 0)
        return xform_coord_fail(obj, "cannot get nnodes");
    ArrBlock<float> xyz;
    int64_t size = 0;
    if (nnodes > 0 && (FLDget_coord(in, xyz.out(), &size, OM_GET_ARRAY_RD) != 1 || !xyz ||
                       size < nnodes * nspace))
        return xform_coord_fail(obj, "cannot get coordinates");
    Matr4 m;
    const int has_xform = FLDget_xform(in, &m[0][0]);
    if (has_xform < 0) return xform_coord_fail(obj, "cannot get xform for in");
    const bool placed = has_xform > 0 && !MATmat_is_identity(m, 4);

    const int c = static_cast<int>(ncomp);
    if (!p.set("coord_nspace", c)) return xform_coord_fail(obj, "cannot set coord_nspace");
    if (nnodes == 0) return 1;
    ArrBlock<float> coord;
    int64_t room = 0;
    if (FLDget_array_float(obj, "coord", coord.out(), &room, OM_GET_ARRAY_RW) != 1 || !coord ||
        room < nnodes * c) {
        coord.reset();
        return xform_coord_fail(obj, "cannot get out coord");
    }
    for (int64_t i = 0; i < nnodes; ++i) {
        float point[3] = {0, 0, 0};
        for (int k = 0; k < nspace; ++k) point[k] = xyz[i * nspace + k];
        if (placed) MATvec3_mat4_multiply(point, m, point);
        for (int j = 0; j < c; ++j) coord[i * c + j] = point[comp[j]];
    }
    return 1;
}

int DVcopy_xform_update(OMobj_id obj, int, int) {
    constexpr char kRoutine[] = "copy_xform";
    const kt::om::Params p(obj);
    const OMobj_id in = p.object("xform_in");
    const OMobj_id out = p.find("xform_out");
    if (OMis_null_obj(in)) return fail(kRoutine, "cannot get xform_in");
    if (OMis_null_obj(out)) return fail(kRoutine, "cannot get xform_out");
    if (OMget_obj_seq(out, OMnull_obj, 3) >= OMget_obj_seq(in, OMnull_obj, 3)) return 1;
    Matr4 mat;
    float xlate[3], center[3];
    if (GDxform_get_matrix(in, mat) != 1 || GDxform_get_xlate(in, xlate) != 1 ||
        GDxform_get_center(in, center) != 1)
        return fail(kRoutine, "cannot get xform_in");
    if (GDxform_set_matrix(out, mat) != 1 || GDxform_set_xlate(out, xlate) != 1 ||
        GDxform_set_center(out, center) != 1)
        return fail(kRoutine, "cannot set xform_out");
    return 1;
}

int DVrotate_xform_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const double angle = p.get("angle", 0.0);
    const int axis = p.get("axis", 0);
    float center[3] = {0, 0, 0};
    const ArrBlock<const float> given = p.get_array<float>("center");
    if (given.size() >= 3)
        for (int k = 0; k < 3; ++k) center[k] = given[k];

    Matr4 to_origin, rot, back, t, r;
    MATmat4_translate(to_origin, -center[0], -center[1], -center[2]);
    MATmat4_identity(rot);
    if (axis >= 0 && axis <= 2) {
        const float dir[3] = {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f,
                              axis == 2 ? 1.0f : 0.0f};
        MATmat4_rotate(rot, dir[0], dir[1], dir[2], static_cast<float>(angle));
    }
    MATmat4_translate(back, center[0], center[1], center[2]);
    MATmat4_multiply(to_origin, rot, t);
    MATmat4_multiply(t, back, r);
    const OMobj_id out = p.find("xform_out");
    if (!OMis_null_obj(out)) xfm_write(out, r);
    return 1;
}
