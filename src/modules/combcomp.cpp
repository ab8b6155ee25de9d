// The combine-components module: a node-data list made of chosen components of two inputs, by
// reference, so that it follows the inputs when they change and copies no values.
#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/ref_list.h"

namespace {

constexpr char kCombCompRoutine[] = "combine_comp";

// Appends to list a reference to each listed component of the "node_data" list `from` → 1; the
// result of a failed fetch or append; 1 when a component cannot be resolved (the list stops
// there).
int comb_comp_append(OMobj_id list, OMobj_id from, const ArrBlock<const int>& comps) {
    for (int64_t k = 0; k < comps.size(); ++k) {
        OMobj_id elem = OMnull_obj, target = OMnull_obj;
        int r = OMget_array_val(from, comps.get()[k], &elem, 1);
        if (r != 1) return r;
        if (OMget_obj_val(elem, &target) != 1) return 1;
        r = OMadd_obj_ref(list, target, 0);
        if (r != 1) return r;
    }
    return 1;
}

}  // namespace

int DVcomb_comp_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id nd1 = p.find("nd1"), nd2 = p.find("nd2");
    const OMobj_id out = OMfind_subobj(obj, OMstr_to_name("out"), 0);
    if (OMis_null_obj(nd1) || OMis_null_obj(nd2) || OMis_null_obj(out) ||
        OMis_null_obj(p.find("comp1")) || OMis_null_obj(p.find("comp2")))
        return 0;
    if (kt_modules::carry_mesh(obj, "nd1") != 1) return 0;
    // An array that is set but empty selects nothing; one that cannot be read changes nothing.
    const int64_t n1 = p.array_size("comp1"), n2 = p.array_size("comp2");
    const ArrBlock<const int> comp1 = p.get_array<int>("comp1");
    const ArrBlock<const int> comp2 = p.get_array<int>("comp2");
    if ((n1 > 0 && !comp1) || (n2 > 0 && !comp2)) return 1;
    int c1 = 0, c2 = 0;
    if (FLDget_node_data_ncomp(nd1, &c1) != 1 || FLDget_node_data_ncomp(nd2, &c2) != 1)
        return kt_modules::fail(kCombCompRoutine, "Error getting ncomp");
    const OMobj_id out_list = OMfind_subobj(out, OMstr_to_name("node_data"), 0);
    bool fits = true;
    for (int64_t k = 0; k < comp1.size(); ++k)
        fits = fits && comp1.get()[k] >= 0 && comp1.get()[k] < c1;
    for (int64_t k = 0; k < comp2.size(); ++k)
        fits = fits && comp2.get()[k] >= 0 && comp2.get()[k] < c2;
    if (!fits) {
        if (!OMis_null_obj(out_list)) OMset_obj_ref(out_list, OMnull_obj, 0);
        return kt_modules::fail(kCombCompRoutine,
                                "requested component does not exist, combine is not performed");
    }
    const OMobj_id list1 = OMfind_subobj(nd1, OMstr_to_name("node_data"), 1);
    const OMobj_id list2 = OMfind_subobj(nd2, OMstr_to_name("node_data"), 1);
    if (OMis_null_obj(list1) || OMis_null_obj(list2) || OMis_null_obj(out_list)) return 0;
    OMset_obj_ref(out_list, OMnull_obj, 0);
    const int r = comb_comp_append(out_list, list1, comp1);
    if (r != 1) return r;
    return comb_comp_append(out_list, list2, comp2);
}
