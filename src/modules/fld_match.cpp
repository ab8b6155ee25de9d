// The field-match module: connects its input to the first of several alternative links whose
// type accepts it, disconnects the others, and says which one it chose.
#include <cstdint>

#include "platform/om/om.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kMatchRoutine[] = "match";
// The link's declared type accepts the object, instances of derived types included.
constexpr int kMatchFlags = 33;

}  // namespace

int DVfld_match_update(OMobj_id obj, int, int) {
    const OMobj_id in = OMfind_subobj(obj, OMstr_to_name("in"), 1);
    const OMobj_id links = OMfind_subobj(obj, OMstr_to_name("links"), 0);
    const OMobj_id index = OMfind_subobj(obj, OMstr_to_name("index"), 0);
    int n = 0;
    if (OMget_num_subobjs(links, &n) != 1) return 0;
    // What "in" stands for: the links refer to the field itself, not to the module's port.
    OMobj_id target = OMnull_obj;
    if (OMget_obj_val(in, &target) != 1 || OMis_null_obj(target)) target = in;
    int chosen = -1;
    for (int i = 0; i < n; ++i) {
        OMobj_id link = OMnull_obj;
        if (OMget_array_subobj(links, i, &link, 0) != 1) continue;
        link = OMmap_indirect_id(link);
        if (!OMis_valid_obj(link)) continue;
        OMobj_id current = OMnull_obj;
        const bool refers = OMget_obj_ref(link, &current, 0) == 1 && !OMis_null_obj(current);
        int r = 1;
        if (chosen < 0 && OMref_to_match_obj(link, target, kMatchFlags) == 1) {
            if (!refers || current != target) r = OMset_obj_ref(link, target, 2);
            if (r == 1) {
                OMsend_event(link, OM_EVENT_LINK);
                chosen = i;
            }
        } else if (refers) {
            r = OMset_obj_ref(link, OMnull_obj, 0);
        }
        if (r != 1) return kt_modules::fail(kMatchRoutine, "can't set link reference");
    }
    if (chosen < 0) return 1;
    return OMset_int_val(index, chosen) == 1 ? 1 : 0;
}
