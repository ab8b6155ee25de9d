// Pick processing: the pick the scene core recorded on a graphics object of the watched tree,
// turned into references to the picked field, its arrays and cell set, and the picked vertex,
// connectivity and cell indices, for a network to use.
#include <cstdint>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/params.h"
#include "src/gd/interact/gd_interact.h"
#include "src/gd/scene/gd_geom.h"

namespace {

// The pick information of the object or of the first child subtree that holds a selected one
// (children in order, depth first); an object without pick information hides its subtree.
bool pick_find_selected(OMobj_id object, OMobj_id* found, int depth) {
    OMobj_id info = OMnull_obj;
    if (GDget_refer_db(object, "pick_info", &info) != 1 || OMis_null_obj(info)) return false;
    if (GDpick_info_get_selected(info) == 1) {
        *found = info;
        return true;
    }
    // A tree that leads back into itself is searched no deeper than any real one goes.
    if (depth > 256) return false;
    const kt::om::Params p(object);
    const int n = p.get("nobjs", 0);
    if (n <= 0) return false;
    const OMobj_id objects = p.find("objects");
    if (OMis_null_obj(objects)) return false;
    for (int i = 0; i < n; ++i) {
        OMobj_id elem = OMnull_obj, child = OMnull_obj;
        if (OMget_array_val(objects, i, &elem, 0) != 1 || OMis_null_obj(elem)) continue;
        if (OMget_obj_val(elem, &child) != 1 || OMis_null_obj(child)) child = elem;
        if (pick_find_selected(child, found, depth + 1)) return true;
    }
    return false;
}

// The field's "node_data" when it has node data, else the null id.
OMobj_id node_data_of(OMobj_id field) {
    const kt::om::Params f(field);
    return f.get("nnode_data", 0) != 0 ? f.find("node_data") : OMnull_obj;
}

OMobj_id cell_data_of(OMobj_id cell_set) {
    const kt::om::Params c(cell_set);
    return c.get("ncell_data", 0) != 0 ? c.find("cell_data") : OMnull_obj;
}

}  // namespace

int GDpick_process_update(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    OMobj_id in = OMnull_obj, info = OMnull_obj;
    if (GDget_refer_db(module, "obj_in", &in) != 1 || OMis_null_obj(in)) return 1;
    if (!pick_find_selected(in, &info, 0)) return 1;
    const OMobj_id pick_data = kt::om::Params(info).find("pick_data");
    if (OMis_null_obj(pick_data)) return 1;
    GDpick_data pick{};
    // Without a pick there is nothing to report (the record's ids would be left over).
    if (GDpick_info_get_pickdata(pick_data, 0, &pick) != 1) return 1;

    OMobj_id src = OMnull_obj;
    if (p.get("use_pick_data", 0) != 0 && GDget_refer_db(info, "src_field", &src) == 1 &&
        !OMis_null_obj(src)) {
        int64_t count = 0;
        int type = 0;
        void* values = nullptr;
        if (GDfld_get_pick_node_data(pick.field, &count, &type, &values) == 1) {
            ArrBlock<void> held;
            *held.out() = values;  // given back on every path
            GDset_refer_db(module, "field_id", src);
            const OMobj_id coords = kt::om::Params(kt::om::Params(src).find("coordinates"))
                                        .find("values");
            GDset_refer_db(module, "coord_id", coords);
            GDset_refer_db(module, "node_data_array_id", node_data_of(src));
            // A picked vertex beyond the component names no value: the index is left as it was.
            if (type == DTYPE_INT && values && pick.vert_index >= 0 && pick.vert_index < count)
                p.set("vert_index", static_cast<const int*>(values)[pick.vert_index]);
            GDset_refer_db(module, "cell_set_id", OMnull_obj);
            GDset_refer_db(module, "conn_id", OMnull_obj);
            GDset_refer_db(module, "cell_data_array_id", OMnull_obj);
            p.set("conn_index", 0);
            p.set("cell_index", 0);
            return 1;
        }
    }

    GDset_refer_db(module, "field_id", pick.field);
    GDset_refer_db(module, "coord_id", pick.coords);
    GDset_refer_db(module, "node_data_array_id",
                   OMis_null_obj(pick.field) ? OMnull_obj : node_data_of(pick.field));
    GDset_refer_db(module, "cell_set_id", pick.cell_set);
    GDset_refer_db(module, "conn_id", OMis_null_obj(pick.cell_set)
                                          ? OMnull_obj
                                          : kt::om::Params(pick.cell_set).find("node_connect_list"));
    GDset_refer_db(module, "cell_data_array_id",
                   OMis_null_obj(pick.cell_set) ? OMnull_obj : cell_data_of(pick.cell_set));
    p.set("vert_index", pick.vert_index);
    p.set("conn_index", pick.conn_index);
    p.set("cell_index", pick.cell_index);
    return 1;
}
