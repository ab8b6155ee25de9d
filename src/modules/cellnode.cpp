// The cell-to-node module: chosen cell-data components of a field as node data, each node the
// average of the cells that use it, plain or weighted by inverse distance from the cells'
// centres. The mesh's averaging runs over the cell sets from the first to the last; a set that
// lacks a component, or holds it in another vector length or data type, is left out of that
// component's average with a notice.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/kernels/mesh_cache.h"
#include "src/kernels/mod_util.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kC2nRoutine[] = "cell_to_node";
constexpr int kC2nText = 1024;

using kt_modules::fail;

// A cell set's values of one component.
struct SetValues {
    int set;
    ArrBlock<void> values;
};

// The notice for a set left out of a component's average; the conversion goes on.
void skip_notice(int set, int comp) {
    char text[128];
    std::snprintf(text, sizeof text, "cell set %d has no data component %d, skipping", set, comp);
    ERRerror(kC2nRoutine, 0, ERR_WARNING, text);
}

// The description of output component i from component c of the cell set that defines it.
int define_output(OMobj_id set, int c, OMobj_id out, int i, int veclen) {
    char label[kC2nText] = {}, units[kC2nText] = {};
    if (FLDget_cell_data_label(set, c, label, kC2nText) != 1)
        std::snprintf(label, sizeof label, "%s", "Cell to Node");
    if (FLDget_cell_data_units(set, c, units, kC2nText) != 1) units[0] = '\0';
    if (FLDset_node_data_comp(out, i, veclen, label, units) != 1)
        return fail(kC2nRoutine, "Error setting mode data component");
    return 1;
}

// Runs the mesh's averaging over the sets that hold the component. The averaging counts its
// calls from the mesh's first set to its last; when those lack the component, it runs on a
// copy of the mesh description that starts and ends with the sets that have it.
int average(mesh_info* mi, std::vector<SetValues>& sets, int type, int veclen, int null_flag,
            const char* null_value, int order, void* out) {
    const int first = sets.front().set;
    const int last = sets.back().set;
    mesh_info* use = mi;
    mesh_info view{};
    if (first != 0 || last != mi->ncell_sets - 1) {
        // Everything the averaging reads is fetched into the shared record first, so that the
        // copy never fetches on its own.
        for (const SetValues& s : sets)
            if (!kt_kernels::mesh_set_connect(mi, s.set)) return 0;
        if (order != 0 && !kt_kernels::mesh_coords(mi)) return 0;
        view = *mi;
        view.ncell_sets = last - first + 1;
        view.cell_start = mi->cell_start ? mi->cell_start + first : nullptr;
        view.ncells = mi->ncells + first;
        view.cell_nnodes = mi->cell_nnodes + first;
        view.cell_ndim = mi->cell_ndim ? mi->cell_ndim + first : nullptr;
        view.cell_order = mi->cell_order ? mi->cell_order + first : nullptr;
        view.connect = mi->connect + first;
        view.node_uvw = mi->node_uvw ? mi->node_uvw + first : nullptr;
        view.cell_methods = mi->cell_methods ? mi->cell_methods + first : nullptr;
        use = &view;
    }
    float* weights = nullptr;
    char* marks = nullptr;
    for (SetValues& s : sets) {
        const int r = UTILcell_to_node(use, s.set - first, type, s.values.get(), veclen,
                                       null_flag, null_value, order, out, &weights, &marks);
        s.values.reset();
        if (r != 1) {
            // The averaging's work buffers are the caller's to release when it gives up.
            std::free(weights);
            std::free(marks);
            return fail(kC2nRoutine, "Error computing cell to node data");
        }
    }
    return 1;
}

// Output component i from cell-data component c.
int convert(OMobj_id in, mesh_info* mi, int nsets, int c, int i, int order, OMobj_id out) {
    // The sets that hold c, in the vector length and data type of the first that does.
    std::vector<SetValues> sets;
    OMobj_id defining = OMnull_obj;
    int type = OM_TYPE_UNSET, veclen = 0;
    int null_flag = 0;
    char null_value[8] = {};
    for (int j = 0; j < nsets; ++j) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(in, j, &set) != 1) return fail(kC2nRoutine, "cannot get cell set");
        int ncd = 0;
        if (FLDget_cell_data_ncomp(set, &ncd) != 1) return fail(kC2nRoutine, "Error getting ncomp");
        int v = 0, t = OM_TYPE_UNSET;
        if (c < 0 || c >= ncd || FLDget_cell_data_veclen(set, c, &v) != 1 ||
            FLDget_cell_data_type(set, c, &t) != 1 || (!sets.empty() && (v != veclen || t != type))) {
            skip_notice(j, c);
            continue;
        }
        SetValues s{j, {}};
        int64_t size = 0, ncells = 0;
        int vt = t;
        if (FLDget_cell_data_v(set, c, &vt, s.values.out(), &size, OM_GET_ARRAY_RD) != 1 ||
            !s.values || FLDget_ncells(set, &ncells) != 1 || size < ncells * v)
            return fail(kC2nRoutine, "Error setting cell data");
        if (!null_flag) {
            if (FLDget_cell_null_data(set, c, &null_flag, null_value) != 1)
                return fail(kC2nRoutine, "cannot get null data");
        }
        if (sets.empty()) {
            defining = set;
            veclen = v;
            type = vt;
        }
        sets.push_back(std::move(s));
    }
    if (sets.empty()) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "no cell set has data component %d, cell to node is not performed", c);
        return fail(kC2nRoutine, text);
    }

    char min[8] = {}, max[8] = {};
    if (FLDget_cell_data_minmax_total(in, c, min, max) != 1)
        return fail(kC2nRoutine, "Error getting cell minmax");
    if (define_output(defining, c, out, i, veclen) != 1) return 0;
    ArrBlock<void> values;
    int out_type = type;
    int64_t size = 0;
    if (FLDget_node_data_v(out, i, &out_type, values.out(), &size, OM_GET_ARRAY_WR) != 1 ||
        !values)
        return fail(kC2nRoutine, "Error getting node data");
    if (average(mi, sets, type, veclen, null_flag, null_value, order, values.get()) != 1) return 0;
    values.reset();
    // Nodes of null cells hold the null value, so the output declares it whichever set had it.
    if (null_flag) {
        if (FLDset_node_null_data(out, i, null_value, type) != 1)
            return fail(kC2nRoutine, "Error setting null value");
    } else if (FLDset_node_null_flag(out, i, 0) != 1) {
        return fail(kC2nRoutine, "Error setting null flag");
    }
    if (FLDset_node_data_minmax(out, i, min, max, type) != 1)
        return fail(kC2nRoutine, "Error setting node minmax");
    return 1;
}

int cell_to_node(OMobj_id in, int ncomps, const int* comps, int order, OMobj_id out) {
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return fail(kC2nRoutine, "cannot get nnodes");
    if (nnodes == 0) {
        if (FLDset_node_data_ncomp(out, 0) != 1)
            return fail(kC2nRoutine, "Error setting nnode_data");
        return 1;
    }
    int nsets = 0;
    if (FLDget_ncell_sets(in, &nsets) != 1) return fail(kC2nRoutine, "cannot get nsets");
    kt_modules::MeshInfo mi;
    if (FLDget_mesh_info(in, mi.out()) != 1) return fail(kC2nRoutine, "cannot create field info");
    if (FLDset_node_data_ncomp(out, ncomps) != 1)
        return fail(kC2nRoutine, "Error setting nnode_data");
    for (int i = 0; i < ncomps; ++i) {
        kt_modules::StatusRange range(100 * i / ncomps, (100 * i + 100) / ncomps);
        if (convert(in, mi.get(), nsets, comps[i], i, order, out) != 1) return 0;
        if (kt_modules::stop_requested(100))
            return fail(kC2nRoutine, "cell to node is not performed");
    }
    return 1;
}

}  // namespace

int FUNCcell_to_node(OMobj_id in, int ncomps, const int* comps, int order, OMobj_id out) {
    if (!comps) ncomps = 0;
    if (cell_to_node(in, ncomps, comps, order, out) == 1) return 1;
    // A failed run leaves no components, rather than some converted and some not.
    FLDset_node_data_ncomp(out, 0);
    return 0;
}

int DVcell_to_node_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id out = p.find("out_nd");
    if (OMis_null_obj(p.find("in"))) return fail(kC2nRoutine, "cannot get in");
    if (OMis_null_obj(out)) return fail(kC2nRoutine, "cannot get out");
    if (OMis_null_obj(p.find("order"))) return fail(kC2nRoutine, "cannot get order");
    if (OMis_null_obj(p.find("comps"))) {
        FLDset_node_data_ncomp(out, 0);
        return fail(kC2nRoutine, "cannot get value of components");
    }
    const int order = p.get("order", 0);
    const ArrBlock<const int> comps = p.get_array<int>("comps");
    return FUNCcell_to_node(p.find("in"), static_cast<int>(comps.size()), comps.get(), order, out);
}
