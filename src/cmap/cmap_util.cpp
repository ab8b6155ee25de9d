/*
 * Finds, connects and edits the objects behind a colour map through object ids. The lookups answer
 * with the null id and the editing functions with false when a step fails, so callers can chain
 * them without testing each id first. Nothing is kept here between calls: all state is in the
 * objects themselves.
 */
#include "src/cmap/cmap_util.h"

#include <string>

#include "platform/base/arr_block.h"
#include "platform/fld/fld.h"
#include "platform/v/v.h"

namespace kt_cmap {

// Only a negative index is refused here; the upper end rests on the status of OMget_array_val.
OMobj_id array_elem(OMobj_id array, int64_t index) {
    OMobj_id elem = OMnull_obj;
    if (!has(array) || index < 0 || OMget_array_val(array, index, &elem, 0) != 1) return OMnull_obj;
    return elem;
}

// A single group has no dimension and so fails the ndim test, even though its type matches.
bool is_group_array(OMobj_id id) {
    int ndim = 0;
    int64_t dims[8] = {0};
    return has(id) && OMobj_is_type_of(id, OM_type_group) == 1 &&
           OMget_array_dims_n(id, &ndim, dims) == 1 && ndim >= 1;
}

// A reference that leads to a single group also gives the null id.
OMobj_id referenced_array(OMobj_id ref) {
    OMobj_id target = OMnull_obj;
    if (!has(ref) || OMget_obj_ref(ref, &target, 0) != 1) return OMnull_obj;
    return is_group_array(target) ? target : OMnull_obj;
}

bool is_list(OMobj_id ref) {
    int ndim = 0;
    int64_t dims[8] = {0};
    return has(ref) && OMget_array_dims_n(ref, &ndim, dims) == 1 && ndim >= 1;
}

// Takes two steps: the list's entry first, then the object that entry refers to.
OMobj_id list_target(OMobj_id list, int64_t index) {
    OMobj_id elem = OMnull_obj, target = OMnull_obj;
    if (!has(list) || OMget_array_val(list, index, &elem, 0) != 1) return OMnull_obj;
    if (OMget_obj_val(elem, &target) != 1) return OMnull_obj;
    return target;
}

bool connect_to(OMobj_id list, OMobj_id array) {
    // The connection is a path from the list's own place, so that it survives a rename of the
    // object that holds both.
    OMobj_id scope = OMnull_obj;
    // The path starts at the list's parent, so a list without one cannot be connected.
    if (!has(list) || !has(array) || OMget_obj_parent(list, &scope) != 1) return false;
    char path[1024];
    if (!OMret_obj_path_to(array, scope, path, sizeof path)) return false;
    return OMparse_obj_ref(list, path) == 1;
}

bool set_color_model(OMobj_id dmap, int current) {
    const bool hsv = current == kDatamapHSV;
    const OMobj_id model = sub(dmap, "colorModel");
    // Without a "colorModel" the result is already false, and both loops below find nothing to
    // set.
    bool ok = OMset_int_val(sub(dmap, "currentColorModel"), current) == 1 && has(model);
    const struct {
        const char* name;
        const char* rgb;
        const char* hsv;
    } texts[] = {{"model", "RGB", "HSV"},   {"v1Label", "Alpha", "Alpha"},
                 {"v2Label", "Red", "Hue"}, {"v3Label", "Green", "Saturation"},
                 {"v4Label", "Blue", "Value"}};
    for (const auto& t : texts) {
        const OMobj_id v = sub(model, t.name);
        // The call stands before "&& ok" so that one failed text does not keep the later ones from
        // being set. A text object that is absent is skipped and does not count as a failure.
        if (has(v)) ok = OMset_str_val(v, hsv ? t.hsv : t.rgb) == 1 && ok;
    }
    const struct {
        const char* name;
        const char* rgb;
        const char* hsv;
    } funcs[] = {{"convertToRGB", "convertRGBtoRGB", "convertHSVtoRGB"},
                 {"convertFromRGB", "convertRGBtoRGB", "convertRGBtoHSV"}};
    for (const auto& f : funcs) {
        const OMobj_id v = sub(model, f.name);
        const OMgeneric_func fn = OMname_to_func(hsv ? f.hsv : f.rgb);
        OMgeneric_func now = nullptr;
        // A function that is already in place is not written again.
        if (has(v) && fn && !(OMget_func_val(v, &now) == 1 && now == fn)) ok = OMset_func_val(v, fn) == 1 && ok;
    }
    return ok;
}

bool set_point_cells(OMobj_id mesh) {
    int64_t n = 0;
    int nsets = 0;
    if (!has(mesh) || FLDget_nnodes(mesh, &n) != 1 || n < 0) return false;
    // A field without a cell-set count is no mesh: it has no cells to keep.
    if (FLDget_ncell_sets(mesh, &nsets) != 1) return false;
    OMobj_id set = OMnull_obj;
    // Stops at the first matching set; later ones keep their cells.
    for (int i = 0; i < nsets && !has(set); ++i) {
        OMobj_id s = OMnull_obj;
        int type = 0;
        if (FLDget_cell_set(mesh, i, &s) == 1 && FLDget_cell_type(s, &type) == 1 && type == 1) set = s;
    }
    if (!has(set)) {
        // A set is added only to a mesh that has none, which is why the new one is fetched at
        // index 0.
        if (nsets != 0 || FLDadd_cell_set(mesh, "Point") != 1 || FLDget_cell_set(mesh, 0, &set) != 1)
            return false;
    }
    if (FLDset_ncells(set, n) != 1) return false;
    // An empty mesh is finished once its cell count is 0; there is no connectivity to fill.
    if (n == 0) return true;
    int64_t* conn = nullptr;
    int64_t size = 0;
    if (FLDget_node_connect(set, &conn, &size, OM_GET_ARRAY_WR) != 1) conn = nullptr;
    // Holds the array so that it is released on every return below, the early one included.
    const ArrBlock<int64_t> hold(conn, size);
    if (!conn || size < n) return false;
    // Cell i is node i: three nodes give 0, 1, 2.
    for (int64_t i = 0; i < n; ++i) conn[i] = i;
    return true;
}

OMobj_id create_point_array(OMobj_id parent, const char* name) {
    // A name already taken under parent is refused, so an existing array is never replaced or
    // doubled.
    if (!has(parent) || has(sub(parent, name))) return OMnull_obj;
    // For the name "pts" the text is "DMAP.DatamapValue pts[];".
    const std::string text = std::string("DMAP.DatamapValue ") + name + "[];";
    if (OMparse_buffer(parent, text.c_str(), 0) != 1) return OMnull_obj;
    const OMobj_id made = sub(parent, name);
    return is_group_array(made) ? made : OMnull_obj;
}

}  // namespace kt_cmap
