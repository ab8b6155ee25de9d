// The volume integral module: the total length, area or volume of the cells of one dimension and
// the integral of one scalar component over them, written as two reals of the module.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/kernels/vol_integr.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kIntegrRoutine[] = "integr_vol";

using kt_modules::fail;

// The sets of the dimension whose cells have no integration rule (pyramids, second-order cells)
// are left out of both totals: say which, once per run, so that a total without them is not
// taken for the field's.
void integr_tell_left_out(OMobj_id in, const mesh_info* mi, int dim) {
    std::string sets;
    int count = 0;
    for (int32_t s = 0; s < mi->ncell_sets; ++s) {
        if (!mi->cell_ndim || mi->cell_ndim[s] != dim) continue;
        if (mi->cell_methods && mi->cell_methods[s].vol_integr) continue;
        OMobj_id set = OMnull_obj;
        char name[64] = "";
        if (FLDget_cell_set(in, s, &set) != 1 || FLDget_cell_set_name(set, name, sizeof name) != 1)
            std::snprintf(name, sizeof name, "of unknown type");
        sets += (count++ ? ", " : "") + std::to_string(s) + " (" + name + ")";
    }
    if (count == 0) return;
    ERRverror(kIntegrRoutine, ERR_WARNING,
              "no integral is made of cells like those of cell set%s %s: volume and mass leave "
              "them out",
              count > 1 ? "s" : "", sets.c_str());
}

}  // namespace

int FUNCintegr_vol(OMobj_id in, int comp, int dim, float* volume, float* mass) {
    *volume = 0;
    *mass = 0;
    // Cells measure lengths, areas or volumes; no other dimension has a measure to give.
    if (dim < 1 || dim > 3) {
        char text[128];
        std::snprintf(text, sizeof text, "dimension %d is not 1, 2 or 3, no integral calculated",
                      dim);
        return fail(kIntegrRoutine, text);
    }
    kt_modules::MeshInfo mi;
    if (FLDget_mesh_info(in, mi.out()) != 1)
        return fail(kIntegrRoutine, "cannot create cell table");

    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return fail(kIntegrRoutine, "cannot get nnodes");
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) ncomp = 0;  // a mesh without node data
    // A mesh without nodes has no cells to measure and no values to read.
    if (nnodes == 0) return 1;
    ArrBlock<const void> values;
    int type = OM_TYPE_UNSET;
    int null_flag = 0;
    char null_value[8] = {};
    if (ncomp > 0) {
        if (comp < 0 || comp >= ncomp)
            return fail(kIntegrRoutine, "invalid data component, no integral calculated");
        int veclen = 0;
        if (FLDget_node_data_veclen(in, comp, &veclen) != 1)
            return fail(kIntegrRoutine, "Error getting veclen");
        if (veclen != 1) {
            // The measure still means something: it is given, with no mass.
            ERRerror(kIntegrRoutine, 0, ERR_WARNING,
                     "first component is not scalar, no mass calculated");
        } else {
            void* p = nullptr;
            int64_t size = 0;
            if (FLDget_node_data_v(in, comp, &type, &p, &size, OM_GET_ARRAY_RD) != 1 || !p)
                return fail(kIntegrRoutine, "cannot get node data");
            values = ArrBlock<const void>(p, size);
            if (FLDget_node_null_data(in, comp, &null_flag, null_value) != 1)
                return fail(kIntegrRoutine, "cannot get null data");
        }
    }
    // The kernel reports a cell it cannot integrate itself.
    if (UTILvol_integr(mi.get(), dim, values.get(), type, null_flag, null_value, volume, mass) != 1)
        return 0;
    if (!values) *mass = 0;
    integr_tell_left_out(in, mi.get(), dim);
    return 1;
}

int DVintegr_vol_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const std::optional<int> comp = p.get<int>("component");
    const std::optional<int> dim = p.get<int>("dim");
    float volume = 0, mass = 0;
    int r = 0;
    if (!comp)
        r = fail(kIntegrRoutine, "cannot get component");
    else if (!dim)
        r = fail(kIntegrRoutine, "cannot get dim");
    else
        r = FUNCintegr_vol(p.find("in"), *comp, *dim, &volume, &mass);
    if (r != 1) {
        // No result stays that belongs to another input or other parameters.
        p.unset("volume");
        p.unset("mass");
        return 0;
    }
    if (!p.set("volume", static_cast<double>(volume)) || !p.set("mass", static_cast<double>(mass)))
        return fail(kIntegrRoutine, "cannot set the results");
    return 1;
}
