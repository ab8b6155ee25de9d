// The node-data mapping module: interpolates input components onto nodes that lie on edges of
// the input's mesh, as a record such as the isosurface's "nparam" describes them, so that a
// surface can be coloured by any component without being computed again.
#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/kernels/edge_param.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kNmapRoutine[] = "nmap";

using kt_modules::fail;

// An output of n nodes and no components → 1, or 0 after reporting `nnodes_text`.
int nodes_only(OMobj_id out, int64_t n, const char* nnodes_text) {
    if (FLDset_nnodes(out, n) != 1) return fail(kNmapRoutine, nnodes_text);
    if (FLDset_node_data_ncomp(out, 0) != 1) return fail(kNmapRoutine, "Error setting nnode_data");
    return 1;
}

}  // namespace

int FUNCnmap(OMobj_id in, OMobj_id nparam, int nmap, const int* map_comps, int iso_comp,
             double iso_val, OMobj_id out) {
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) return fail(kNmapRoutine, "Error getting ncomp");
    int64_t in_nnodes = 0;
    if (FLDget_nnodes(in, &in_nnodes) != 1) return fail(kNmapRoutine, "cannot get nnodes");
    int64_t n = 0;
    if (FLDget_long(nparam, "nnodes", &n) != 1) return fail(kNmapRoutine, "cannot get nnodes");
    if (FLDset_node_data_ncomp(out, 0) != 1) return fail(kNmapRoutine, "Error setting nnode_data");
    if (!map_comps) nmap = 0;
    if (in_nnodes == 0 || n <= 0 || ncomp == 0 || nmap <= 0)
        return nodes_only(out, n > 0 ? n : 0, "Error setting nnodes");
    for (int j = 0; j < nmap; ++j) {
        if (map_comps[j] < 0 || map_comps[j] >= ncomp) {
            if (nodes_only(out, n, "cannot set nnodes") != 1) return 0;
            return fail(kNmapRoutine,
                        "requested component does not exist, mapping is not performed");
        }
    }

    // The node lists of the record, as 64-bit values.
    const kt::om::Params record(nparam);
    const ArrBlock<const int64_t> min_node = record.get_array<int64_t>("min_node");
    if (!min_node) return fail(kNmapRoutine, "Error getting min_node_list");
    const ArrBlock<const int64_t> max_node = record.get_array<int64_t>("max_node");
    if (!max_node) return fail(kNmapRoutine, "Error getting max_node_list");
    const int64_t nmin = min_node.size(), nmax = max_node.size();
    int64_t nt = 0;
    ArrBlock<float> tpar;
    if (FLDget_array_float(nparam, "tpar", tpar.out(), &nt, OM_GET_ARRAY_RD) != 1 || !tpar)
        return fail(kNmapRoutine, "Error getting t array");
    // The record may come from another field than "in": every edge end must be one of its nodes,
    // and every list must describe all n nodes, or the interpolation would read past the values.
    bool fits = nmin >= n && nmax >= n && nt >= n;
    for (int64_t k = 0; fits && k < n; ++k)
        fits = min_node.get()[k] >= 0 && min_node.get()[k] < in_nnodes && max_node.get()[k] >= 0 &&
               max_node.get()[k] < in_nnodes;
    if (!fits) {
        if (nodes_only(out, n, "cannot set nnodes") != 1) return 0;
        return fail(kNmapRoutine,
                    "node parameters do not fit the input field, mapping is not performed");
    }

    if (FLDset_nnodes(out, n) != 1) return fail(kNmapRoutine, "Error setting nnodes");
    if (FLDset_node_data_ncomp(out, nmap) != 1)
        return fail(kNmapRoutine, "Error setting nnode_data");
    for (int j = 0; j < nmap; ++j) {
        const int c = map_comps[j];
        bool eval_failed = false;
        auto fill = [&](const kt_modules::CompValues& v) {
            if (c == iso_comp)
                return UTILinit_array(v.out, static_cast<int64_t>(v.veclen) * n, iso_val, v.type);
            const int r = UTILeval_param(n, v.veclen, v.type, v.in, v.null_flag, v.null_value,
                                         min_node.get(), max_node.get(), tpar.get(), v.out);
            eval_failed = r != 1;
            return r;
        };
        if (kt_modules::carry_node_comp(in, c, out, j, kNmapRoutine, fill) != 1) {
            if (!eval_failed) return 0;
            if (FLDset_node_data_ncomp(out, 0) != 1)
                return fail(kNmapRoutine, "Error setting nnode_data");
            return fail(kNmapRoutine, "no data mapping performed");
        }
    }
    return 1;
}

int DVnmap_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const ArrBlock<const int> map = p.get_array<int>("map_comp");
    const int iso_comp = p.get("iso_comp", -1);
    const double iso_val = p.get("iso_val", 0.0);
    return FUNCnmap(p.find("in"), p.find("nparam"), static_cast<int>(map.size()), map.get(),
                    iso_comp, iso_val, p.find("out"));
}
