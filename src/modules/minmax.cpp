// The range modules: an output that is a reference copy of its input and differs only in the
// minimum and maximum one or more node-data components report, recomputed from the values or
// set by the user. Values, null data included, are never touched.
#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/ref_list.h"

namespace {

constexpr char kResetMinmax[] = "reset_minmax";
constexpr char kSetMinmax[] = "set_minmax";

using kt_modules::fail;

}  // namespace

int DVreset_minmax_update(OMobj_id obj, int, int) {
    if (!kt_modules::input_has(kResetMinmax, obj, "in", "nnode_data", "node data")) return 0;
    const kt::om::Params p(obj);
    // The copy is made of the field itself, not of the port that refers to it.
    const OMobj_id in = kt_modules::field_of(obj, "in");
    const OMobj_id out = OMfind_subobj(obj, OMstr_to_name("out_nd"), 0);
    const ArrBlock<const int> comps = p.get_array<int>("comp");
    if (FLDcopy_subelem_ref(out, in) != 1)
        return fail(kResetMinmax, "Error setting field reference");
    int ncomp = 0;
    FLDget_node_data_ncomp(out, &ncomp);
    for (int64_t k = 0; k < comps.size(); ++k) {
        const int c = comps.get()[k];
        // A component the input lacks is named, not passed on to the field calls.
        if (c < 0 || c >= ncomp) return fail(kResetMinmax, "requested component does not exist");
        if (FLDreset_node_minmax(out, c) != 1)
            return fail(kResetMinmax, "Error resetting node minmax");
    }
    return 1;
}

int DVset_minmax_update(OMobj_id obj, int, int) {
    if (!kt_modules::input_has(kSetMinmax, obj, "in", "nnode_data", "node data")) return 0;
    const kt::om::Params p(obj);
    // The copy is made of the field itself, not of the port that refers to it.
    const OMobj_id in = kt_modules::field_of(obj, "in");
    const OMobj_id out = OMfind_subobj(obj, OMstr_to_name("out_nd"), 0);
    int comp = 0;
    double lo = 0, hi = 0;
    if (OMget_name_int_val(obj, OMstr_to_name("comp"), &comp) != 1 ||
        OMget_name_real_val(obj, OMstr_to_name("min"), &lo) != 1 ||
        OMget_name_real_val(obj, OMstr_to_name("max"), &hi) != 1)
        return 0;
    if (FLDcopy_subelem_ref(out, in) != 1) return fail(kSetMinmax, "Error setting field reference");
    int ncomp = 0;
    FLDget_node_data_ncomp(out, &ncomp);
    if (comp < 0 || comp >= ncomp) return fail(kSetMinmax, "requested component does not exist");
    int type = 0;
    if (FLDget_node_data_type(out, comp, &type) != 1)
        return fail(kSetMinmax, "Error getting data type");
    char min_buf[8] = {}, max_buf[8] = {};
    UTILdouble_to_type(min_buf, lo, type);
    UTILdouble_to_type(max_buf, hi, type);
    if (FLDset_node_data_minmax(out, comp, min_buf, max_buf, type) != 1)
        return fail(kSetMinmax, "Error setting node data minmax");
    return 1;
}
