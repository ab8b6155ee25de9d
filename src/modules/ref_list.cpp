/*
 * Maintains outputs that point at other objects: it refills lists of references and finds the
 * object a port finally stands for. carry_mesh depends on field_of to resolve the port before it
 * copies by reference, while rebuild_set_refs stands apart and walks an array of groups.
 */
#include "src/modules/ref_list.h"

#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"

namespace kt_modules {

int rebuild_set_refs(OMobj_id out_sets, OMobj_id list, const char* routine, int64_t* n) {
    *n = 0;
    if (OMset_obj_ref(list, OMnull_obj, 0) != 1)
        return fail(routine, "cannot set out cell set to NULL");
    int64_t size = 0;
    // The list has already been emptied at this point, so a return from here leaves it without
    // references.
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

namespace kt_modules {

OMobj_id field_of(OMobj_id obj, const char* port) {
    OMobj_id f = kt::om::Params(obj).object(port);
    // A copy must be made of the field itself: the group standing for it has not its classes.
    for (int hop = 0; hop < 16; ++hop) {
        // The hop limit also ends a ring of several references; the target == f test catches only
        // an object that refers to itself.
        int mode = 0;
        OMobj_id target = OMnull_obj;
        if (OMget_obj_ref_mode(f, &mode) != 1 || mode == 0 || OMget_obj_ref(f, &target, 0) != 1 ||
            OMis_null_obj(target) || target == f)
            break;
        f = target;
    }
    return f;
}

int carry_mesh(OMobj_id obj, const char* port) {
    const OMobj_id out = OMfind_subobj(obj, OMstr_to_name("out_fld"), 0);
    const OMobj_id in = field_of(obj, port);
    // A port that refers to nothing resolves to itself, which this comparison detects.
    if (OMis_null_obj(out) || OMis_null_obj(in) || in == OMfind_subobj(obj, OMstr_to_name(port), 1))
        return 1;
    return FLDcopy_subelem_ref(out, in) == 1 ? 1 : 0;
}

}  // namespace kt_modules
