// An object made under a name of its own that takes the place of another only once the work that
// fills it has succeeded: a reader builds its new output field here, so that a failed read leaves
// the output of the last good read where it was. Until install() the object is removed with its
// holder.
//
//     kt::om::PendingObject field;
//     field.id = FLDcreate(reader, "Mesh_Struct Node_Data", nullptr);
//     ...                                  // any failure: return, and the new field goes
//     field.install(reader, "out_field");  // the old "out_field" goes, the new one takes its name
#pragma once

#include "platform/om/om.h"

namespace kt::om {

struct PendingObject {
    OMobj_id id = OMnull_obj;

    PendingObject() = default;
    PendingObject(const PendingObject&) = delete;
    PendingObject& operator=(const PendingObject&) = delete;
    ~PendingObject() {
        if (!OMis_null_obj(id)) OMuser_destroy_obj(id);
    }

    // Removes parent's object of that name (unless it is this one) and gives this one the name.
    void install(OMobj_id parent, const char* name) {
        OMobj_name n = OMstr_to_name(name);
        OMobj_id old = OMfind_subobj(parent, n, 0);
        if (!OMis_null_obj(old) && !(old == id)) OMuser_destroy_obj(old);
        OMset_obj_name(id, n);
        id = OMnull_obj;
    }
};

}  // namespace kt::om
