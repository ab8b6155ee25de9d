// The clamp module: one vector element of the first node-data component held between a lower
// and an upper bound, every other value passed through unchanged.
#include <cstdint>
#include <cstring>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/kernels/array_ops.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/ref_list.h"

namespace {

// Copies the input component whole and then has UTILclamp rewrite the chosen vector element, so
// the rest of each node's vector is already in place. Label, units, id, null value and value range
// are carried across around that step. Errors inside FUNCclamp go through clamp_fail, which strips
// the output's components. The update method must bring the mesh over and check the bounds before
// it calls FUNCclamp.
constexpr char kClampRoutine[] = "clamp";
constexpr int kClampText = 1024;

// Reports text and leaves the output without components, so that no earlier result stays.
int clamp_fail(OMobj_id out, const char* text) {
    FLDset_node_data_ncomp(out, 0);
    return kt_modules::fail(kClampRoutine, text);
}

}  // namespace

int FUNCclamp(OMobj_id in, int comp, int below, double min_value, int above, double max_value,
              int reset_minmax, OMobj_id out) {
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return clamp_fail(out, "cannot get nnodes");
    if (FLDset_nnodes(out, nnodes) != 1) return clamp_fail(out, "Error setting nnodes");
    if (FLDset_node_data_ncomp(out, 1) != 1) return clamp_fail(out, "Error setting nnode_data");

    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) == 1 && ncomp < 1)
        return clamp_fail(out, "input has no node data");
    int veclen = 0;
    if (FLDget_node_data_veclen(in, 0, &veclen) != 1 || veclen < 1)
        return clamp_fail(out, "Error getting veclen");
    // An element outside the vector is not an error: with veclen 3, a comp of 3 or -1 gives a
    // warning and element 0 is clamped.
    if (comp < 0 || comp >= veclen) {
        ERRerror(kClampRoutine, 0, ERR_WARNING, "component is out of range, assume 0-th");
        comp = 0;
    }

    char label[kClampText] = {};
    char units[kClampText] = {};
    // The label has a default text, whereas missing units simply stay empty.
    if (FLDget_node_data_label(in, 0, label, kClampText) != 1) std::strcpy(label, "clamped_data");
    if (FLDget_node_data_units(in, 0, units, kClampText) != 1) units[0] = '\0';
    if (FLDset_node_data_comp(out, 0, veclen, label, units) != 1)
        return clamp_fail(out, "Error setting node component");
    int id = 0;
    if (FLDget_node_data_id(in, 0, &id) == 1) FLDset_node_data_id(out, 0, id);

    ArrBlock<void> in_values, out_values;
    int type = OM_TYPE_UNSET;
    int64_t size = 0;
    // The type is learnt from the input here and then asked of the output, because the byte copy
    // below works only if both agree.
    if (FLDget_node_data_v(in, 0, &type, in_values.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        !in_values)
        return clamp_fail(out, "cannot get node data");
    int null_flag = 0;
    char null_value[8] = {};
    if (FLDget_node_null_data(in, 0, &null_flag, null_value) != 1)
        return clamp_fail(out, "cannot get null data");
    int out_type = type;
    int64_t out_size = 0;
    if (FLDget_node_data_v(out, 0, &out_type, out_values.out(), &out_size, OM_GET_ARRAY_WR) != 1 ||
        !out_values || out_type != type)
        return clamp_fail(out, "Error setting node data");
    // Sizes are in values, not nodes: 100 nodes of veclen 3 need 300 in both arrays before
    // anything is copied.
    const int64_t count = nnodes * veclen;
    if (size < count || out_size < count) return clamp_fail(out, "cannot get node data");
    std::memcpy(out_values.get(), in_values.get(),
                static_cast<size_t>(count) * static_cast<size_t>(DTYPEtype_size_of(type)));
    // The null flag and value go along so that the clamp can tell null data from ordinary values.
    UTILclamp(nnodes, in_values.get(), veclen, comp, type, null_flag, null_value, below, min_value,
              above, max_value, out_values.get());
    // Both arrays are let go before the null value and range of the output are set.
    out_values.reset();
    in_values.reset();

    if (null_flag) {
        if (FLDset_node_null_data(out, 0, null_value, type) != 1)
            return clamp_fail(out, "Error setting null value");
    } else if (FLDset_node_null_flag(out, 0, 0) != 1) {
        return clamp_fail(out, "Error setting null flag");
    }
    // Without a reset the output keeps the input's range, overall and per vector element: data
    // spanning 0 to 100 and clamped to 20 to 80 still declares 0 to 100.
    if (reset_minmax) {
        if (FLDreset_node_minmax(out, 0) != 1)
            return clamp_fail(out, "Error resetting node minmax");
        if (FLDreset_node_minmax_vec(out, 0) != 1)
            return clamp_fail(out, "Error resetting node minmax vec");
    } else {
        if (FLDcopy_node_minmax(in, out, 0, 0) != 1)
            return clamp_fail(out, "Error copying node minmax");
        if (FLDcopy_node_minmax_vec(in, out, 0, 0) != 1)
            return clamp_fail(out, "Error copying node minmax vec");
    }
    return 1;
}

int DVclamp_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    // The mesh has to be carried over first; if that fails, no clamping is tried.
    if (kt_modules::carry_mesh(obj, "in") != 1) return 0;
    // Both bounds are off unless their flags are set, and a bound that is off is not checked
    // below.
    const int below = p.get("below", 0), above = p.get("above", 0);
    const double min_value = p.get("min_value", 0.0), max_value = p.get("max_value", 0.0);
    // A bound in use that is no number would clamp every value to it, or none.
    if ((below && !p.check(kClampRoutine, "min_value", min_value)) ||
        (above && !p.check(kClampRoutine, "max_value", max_value))) {
        // Drops the components here because FUNCclamp, which would otherwise do so on failure, is
        // not reached.
        FLDset_node_data_ncomp(p.find("out"), 0);
        return 0;
    }
    return FUNCclamp(p.find("in"), p.get("component", 0), below, min_value, above, max_value,
                     p.get("reset_minmax", 0), p.find("out")) != 0
               ? 1
               : 0;
}
