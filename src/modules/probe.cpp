// The probe module: keeps the probe's position up to date from whichever moved last, a point
// picked on some object or the probe's own interactive transform. The transform is folded into
// the position and reset after every move, so the probe always draws at its position untouched.
#include <cstdint>
#include <cstdio>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "src/modules/interp_probe.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kProbeRoutine[] = "probe";

using kt_modules::fail;

// The first three values of a float array → 1, or the status of the failing read; fewer than
// three values are told.
int probe_point(OMobj_id array, const char* name, float p[3]) {
    int type = DTYPE_FLOAT;
    float* values = nullptr;
    int count = 0;
    const int r = OMget_array_sz(array, &type, &values, &count, OM_GET_ARRAY_RD);
    if (r != 1) return r;
    const ArrBlock<const float> held(values, count);
    if (!values || count < 3) {
        char text[96];
        std::snprintf(text, sizeof text, "%s holds fewer than three values", name);
        return fail(kProbeRoutine, text);
    }
    for (int k = 0; k < 3; ++k) p[k] = values[k];
    return 1;
}

// p times the composite matrix of the transform → 1, or 0 after a report.
int probe_move(OMobj_id xform, const char* name, float p[3]) {
    Matr4 m;
    if (GDxform_get_comp_matrix(xform, m) != 1) {
        char text[96];
        std::snprintf(text, sizeof text, "cannot get the matrix of %s", name);
        return fail(kProbeRoutine, text);
    }
    MATvec3_mat4_multiply(p, m, p);
    return 1;
}

}  // namespace

int DVprobe_update(OMobj_id obj, int, int) {
    if (OMis_null_obj(obj)) return fail(kProbeRoutine, " module id is 0**");
    auto find = [&](const char* name) { return OMfind_subobj(obj, OMstr_to_name(name), 0); };

    // A pick on the probe itself must not move it onto its own surface.
    const OMobj_id picked_fld = find("picked_fld");
    const OMobj_id probe_fld = find("probe_fld");
    bool picked_probe = false;
    if (!OMis_null_obj(picked_fld) && !OMis_null_obj(probe_fld)) {
        OMobj_id a = OMnull_obj, b = OMnull_obj;
        int r = OMget_obj_val(picked_fld, &a);
        if (r != 1) return r;
        r = OMget_obj_val(probe_fld, &b);
        if (r != 1) return r;
        picked_probe = kt_modules::same_object(a, b);
    }

    const OMobj_id probe_xform = find("probe_xform");
    if (OMis_null_obj(probe_xform)) return fail(kProbeRoutine, "cannot find probe_xform");
    const OMobj_id picked_xform = find("picked_xform");
    if (OMis_null_obj(picked_xform)) return fail(kProbeRoutine, "cannot find picked_xform");
    const OMobj_id picked_xyz = find("picked_xyz");
    if (OMis_null_obj(picked_xyz)) return fail(kProbeRoutine, "cannot find picked_xyz");
    const OMobj_id out_xyz = find("out_xyz");
    if (OMis_null_obj(out_xyz)) return fail(kProbeRoutine, "cannot find out xyz");

    // Which of the three changed last decides where the probe goes.
    const int s1 = OMget_obj_seq(picked_xform, OMnull_obj, 3);
    const int s2 = OMget_obj_seq(picked_xyz, OMnull_obj, 3);
    const int s3 = OMget_obj_seq(probe_xform, OMnull_obj, 3);
    if (s1 == s3 && s2 == s3) return 0;
    if (s2 > s3 && picked_probe) return 1;

    float p[3] = {0, 0, 0};
    int r = 1;
    if (s1 > s2 && s1 > s3) {
        r = probe_point(picked_xyz, "picked_xyz", p);
    } else if (s2 > s3) {
        r = probe_point(picked_xyz, "picked_xyz", p);
        if (r == 1) r = probe_move(picked_xform, "picked_xform", p);
    } else if (s3 >= s1 && s3 > s2) {
        r = probe_point(out_xyz, "out_xyz", p);
        if (r == 1) r = probe_move(probe_xform, "probe_xform", p);
    } else {
        // The pick and the drag came together: no one position to go to; the probe stays.
        return 0;
    }
    if (r != 1) return r;

    r = OMset_array(out_xyz, DTYPE_FLOAT, p, 3, OM_SET_ARRAY_COPY);
    if (r != 1) return r;
    Matr4 identity;
    MATmat4_identity(identity);
    const float zero[3] = {0, 0, 0};
    if (GDxform_set_matrix(probe_xform, identity) != 1 || GDxform_set_xlate(probe_xform, zero) != 1 ||
        GDxform_set_center(probe_xform, zero) != 1)
        return fail(kProbeRoutine, "cannot reset probe_xform");
    return 1;
}
