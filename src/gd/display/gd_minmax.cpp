// Modules that publish the data range of an input field, or of an array of fields, as their
// "min_value" and "max_value" (to set up a datamap or a volume transfer function).
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "src/gd/display/gd_modules.h"
#include "src/gd/scene/gd_geom.h"

namespace {

// Writes both values when either differs or cannot be read, so that a range already published
// wakes nothing downstream.
void set_minmax_values(OMobj_id module, double lo, double hi) {
    const OMobj_id min_obj = OMfind_subobj(module, OMstr_to_name("min_value"), 0);
    const OMobj_id max_obj = OMfind_subobj(module, OMstr_to_name("max_value"), 0);
    double cur_lo = 0.0;
    double cur_hi = 0.0;
    if (OMget_real_val(min_obj, &cur_lo) == 1 && OMget_real_val(max_obj, &cur_hi) == 1 &&
        cur_lo == lo && cur_hi == hi)
        return;
    OMset_real_val(min_obj, lo);
    OMset_real_val(max_obj, hi);
}

}  // namespace

int GDminmax_update(OMobj_id module, int, int) {
    OMobj_id field = OMnull_obj;
    if (GDget_refer_db2(module, "input", &field) <= 0) return 1;
    double lo = 0.0;
    double hi = 0.0;
    if (!GDfld_get_node_minmax(field, &lo, &hi) && !GDfld_get_cell_minmax(field, &lo, &hi))
        return 1;
    set_minmax_values(module, lo, hi);
    return 1;
}

int GDvol_minmax_update(OMobj_id module, int, int) {
    OMobj_id field = OMnull_obj;
    if (GDget_refer_db(module, "input", &field) <= 0) return 1;
    double lo = 0.0;
    double hi = 0.0;
    if (GDfld_get_node_minmax(field, &lo, &hi)) {
        int ncomp = 0;
        if (FLDget_node_data_ncomp(field, &ncomp) != 1) return 1;
        int type = -1;
        for (int c = 0; c < ncomp; ++c) {
            int id = 0;
            int veclen = 0;
            int t = 0;
            if (FLDget_node_data_id(field, c, &id) == 1) continue;
            if (FLDget_node_data_veclen(field, c, &veclen) != 1 || veclen != 1) continue;
            if (FLDget_node_data_type(field, c, &t) != 1) continue;
            type = t;
            break;
        }
        // The transfer functions of byte volumes cover every byte, those of short volumes the
        // 12 bits of scanners when the data stays within them.
        if (type == DTYPE_BYTE) {
            lo = 0.0;
            hi = 255.0;
        } else if (type == DTYPE_SHORT) {
            const bool twelve_bits = lo >= 0.0 && hi <= 4095.0;
            lo = twelve_bits ? 0.0 : -32768.0;
            hi = twelve_bits ? 4095.0 : 32767.0;
        }
    } else if (!GDfld_get_cell_minmax(field, &lo, &hi)) {
        return 1;
    }
    set_minmax_values(module, lo, hi);
    return 1;
}

int GDminmaxArr_update(OMobj_id module, int, int) {
    OMobj_id array = OMnull_obj;
    if (GDget_refer_db(module, "input", &array) <= 0) {
        // A list of references to fields ("Mesh &input[]") is the array itself.
        array = OMfind_subobj(module, OMstr_to_name("input"), 1);
        if (OMis_null_obj(array) || !OMobj_is_type_of(array, OM_type_link)) return 1;
    }
    int n = 0;
    if (OMget_array_size(array, &n) != 1 || n <= 0) return 1;
    bool found = false;
    bool cells = false;
    double lo = 0.0;
    double hi = 0.0;
    for (int i = 0; i < n; ++i) {
        OMobj_id elem = OMnull_obj;
        if (OMget_array_val(array, i, &elem, 1) != 1 || OMis_null_obj(elem)) return 0;
        OMobj_id field = OMnull_obj;
        if (OMget_obj_val(elem, &field) != 1 || OMis_null_obj(field)) field = elem;
        double a = 0.0;
        double b = 0.0;
        bool got = false;
        if (i == 0) {
            got = GDfld_get_node_minmax(field, &a, &b) != 0;
            if (!got) {
                cells = true;
                got = GDfld_get_cell_minmax(field, &a, &b) != 0;
            }
        } else {
            got = (cells ? GDfld_get_cell_minmax(field, &a, &b)
                         : GDfld_get_node_minmax(field, &a, &b)) != 0;
        }
        if (!got) continue;
        if (!found || a < lo) lo = a;
        if (!found || b > hi) hi = b;
        found = true;
    }
    if (found) set_minmax_values(module, lo, hi);
    return 1;
}
