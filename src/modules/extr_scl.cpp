// The scalar extraction module: one element of the vectors of the first node-data component as
// a scalar component.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/arr_block.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/kernels/array_ops.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/ref_list.h"

namespace {

// Copies one element of each node's vector into a scalar node component, and separately rebuilds
// the cell set references of the cell-data variant. DVextr_scalar_update carries the mesh over
// first; FUNCextr_scalar then checks the request, creates and labels the single output component,
// fills its values and passes on the null value. A refused request goes through extr_scl_refuse,
// which empties the output's node data so that an earlier result cannot be taken for the new one.
constexpr char kExtrSclRoutine[] = "extr_scalar";
constexpr int kExtrSclText = 1024;

using kt_modules::fail;

// The text is reported only once the components are gone; if emptying fails, that failure is
// reported in its place. Either way the caller gets the result of fail to return.
int extr_scl_refuse(OMobj_id out, const char* text) {
    if (FLDset_node_data_ncomp(out, 0) != 1)
        return fail(kExtrSclRoutine, "Error setting nnode_data");
    return fail(kExtrSclRoutine, text);
}

}  // namespace

int FUNCextr_scalar(OMobj_id in, int comp, OMobj_id out) {
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1)
        return fail(kExtrSclRoutine, "cannot get node data ncomp");
    // Without node data there is nothing to extract; an earlier result must not stay behind.
    if (ncomp < 1) return extr_scl_refuse(out, "input has no node data, scalar is not created");
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return fail(kExtrSclRoutine, "cannot get nnodes");
    if (FLDset_nnodes(out, nnodes) != 1) return fail(kExtrSclRoutine, "Error setting nnodes");
    int veclen = 0;
    if (FLDget_node_data_veclen(in, 0, &veclen) != 1)
        return extr_scl_refuse(out, "Error getting veclen");
    // Tested before the output component is created. With veclen 3 the accepted values are 0, 1
    // and 2.
    if (comp < 0 || comp >= veclen)
        return extr_scl_refuse(out, "requested component does not exist, scalar is not created");
    if (FLDset_node_data_ncomp(out, 1) != 1)
        return fail(kExtrSclRoutine, "Error setting nnode_data");

    char label[kExtrSclText] = {};
    // Without a readable label the output gets a fixed name. A one-element input keeps its label
    // as it is, since an index would add nothing.
    if (FLDget_node_data_label(in, 0, label, kExtrSclText) != 1) {
        std::strcpy(label, "extract scalar");
    } else if (veclen > 1) {
        // The element's index follows the label; a label too long for it loses its end.
        char suffix[16];
        const int ns = std::snprintf(suffix, sizeof suffix, "[%d]", comp);
        // One byte is kept for the terminator. For comp 2 the suffix is "[2]", so ns is 3 and room
        // is 1020: a label cut there plus its suffix makes 1023 characters, which still fits the
        // 1024-byte buffer.
        const size_t room = kExtrSclText - 1 - static_cast<size_t>(ns);
        if (std::strlen(label) > room) label[room] = '\0';
        std::strcat(label, suffix);
    }
    if (FLDset_node_data_comp(out, 0, 1, label, "") != 1)
        return extr_scl_refuse(out, "Error setting node component");

    ArrBlock<void> in_values, out_values;
    int type = OM_TYPE_UNSET;
    int64_t size = 0;
    if (FLDget_node_data_v(in, 0, &type, in_values.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        !in_values)
        return extr_scl_refuse(out, "cannot get node data");
    int null_flag = 0;
    char null_value[8] = {};
    if (FLDget_node_null_data(in, 0, &null_flag, null_value) != 1)
        return extr_scl_refuse(out, "cannot get null data");
    // The output array is requested in the input's type, because the kernel below is told one type
    // for both arrays.
    int out_type = type;
    int64_t out_size = 0;
    if (FLDget_node_data_v(out, 0, &out_type, out_values.out(), &out_size, OM_GET_ARRAY_WR) != 1 ||
        !out_values)
        return extr_scl_refuse(out, "Error setting node data");
    UTILextract_scalar(nnodes, veclen, in_values.get(), type, comp, out_values.get());
    out_values.reset();
    if (null_flag) {
        if (FLDset_node_null_data(out, 0, null_value, type) != 1)
            return fail(kExtrSclRoutine, "Error setting null value");
    } else if (FLDset_node_null_flag(out, 0, 0) != 1) {
        return fail(kExtrSclRoutine, "Error setting null flag");
    }
    return 1;
}

int DVextr_scalar_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (kt_modules::carry_mesh(obj, "in") != 1) return 0;
    return FUNCextr_scalar(p.find("in"), p.get("component", 0),
                           OMfind_subobj(obj, OMstr_to_name("out"), 0)) == 1
               ? 1
               : 0;
}

int DVextr_cell_comp_update(OMobj_id obj, int, int) {
    const OMobj_id out_sets = OMfind_subobj(obj, OMstr_to_name("out_sets"), 1);
    const OMobj_id out_cd = OMfind_subobj(obj, OMstr_to_name("out_cd"), 0);
    const OMobj_id cell_set = OMfind_subobj(out_cd, OMstr_to_name("cell_set"), 0);
    // The call needs somewhere to put its count; nothing here reads it.
    int64_t n = 0;
    return kt_modules::rebuild_set_refs(out_sets, cell_set, "extract cell data", &n);
}
