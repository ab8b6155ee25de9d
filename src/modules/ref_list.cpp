#include "src/modules/ref_list.h"

#include "src/modules/mod_frame.h"

namespace kt_modules {

int rebuild_set_refs(OMobj_id out_sets, OMobj_id list, const char* routine, int64_t* n) {
    *n = 0;
    if (OMset_obj_ref(list, OMnull_obj, 0) != 1)
        return fail(routine, "cannot set out cell set to NULL");
    int64_t size = 0;
    if (OMget_array_size_n(out_sets, &size) != 1) return 0;
    for (int64_t i = 0; i < size; ++i) {
        OMobj_id elem = OMnull_obj;
        if (OMget_array_val(out_sets, i, &elem, 1) != 1)
            return fail(routine, "cannot get array sub-element of out_sets");
        const OMobj_id set = OMfind_subobj(elem, OMstr_to_name("out_set"), 1);
        if (OMis_null_obj(set)) return fail(routine, "cannot find out_set");
        if (OMadd_obj_ref(list, set, 0) != 1) return fail(routine, "cannot add ref");
    }
    *n = size;
    return 1;
}

}  // namespace kt_modules
