// Cell sets: adding, retyping and removing sets, their describing values, connectivity,
// polygons, properties and the face definitions of every cell type.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/fld/fld_internal.h"

using fld::names;

namespace {

// ---- type names ----

// Names that add a class to a set without changing what it describes.
constexpr std::string_view kClassOnly[] = {"Cell_Data_Set", "Cell_Data", "Cell_Data_Set_Poly"};

bool is_class_only(std::string_view name) {
    for (std::string_view n : kClassOnly)
        if (n == name) return true;
    return false;
}

bool is_cell_type(std::string_view name) {
    return fld::cell_by_name(name) != nullptr;
}

// The empty name stands for the point cells of quadratic geometry.
const char* canonical_type(const char* type) {
    return (type && *type) ? type : "Point";
}

// Unsets a value (function values of cell types that have none).
void unset_value(OMobj_id id) {
    if (!OMis_null_obj(id)) OMreset_obj(id);
}

// Copies the value of templ.name into set.name (unset when the template has none, or lacks the
// value altogether: a set retyped from a poly type keeps the sub-object, not its meaning).
int copy_value(OMobj_id templ, OMobj_id set, OMobj_name name) {
    OMobj_id from = fld::sub(templ, name);
    OMobj_id to = OMfind_subobj(set, name, 0);
    if (OMis_null_obj(to)) return OMis_null_obj(from) ? 1 : OM_ERR_MISSING;
    if (OMis_null_obj(from)) {
        unset_value(to);
        return 1;
    }
    char* text = nullptr;
    int r = OMget_str_val(from, &text, 0);
    if (r != 1 || !text) {
        std::free(text);
        unset_value(to);
        return 1;
    }
    r = OMset_str_val(to, text);
    std::free(text);
    return r == 1 ? 1 : (r < 0 ? r : OM_ERR_TYPE);
}

// Gives the set the class of the named type; a cell type also brings its describing values.
// The set's other values (cell count, connectivity, cell data) stay as they are.
int apply_type(OMobj_id set, const char* type, const char* routine) {
    if (OMis_null_obj(set) || !OMis_valid_obj(set)) {
        fld::report(routine, "no cell set");
        return OM_ERR_MISSING;
    }
    const char* name = canonical_type(type);
    const bool class_only = is_class_only(name);
    if (!class_only && !is_cell_type(name)) {
        fld::report_s(routine, "unknown cell type \"%s\"", name);
        return OM_ERR_ARG;
    }
    OMobj_id templ = OMfind_str_subobj(OMtempl_obj, name, 1);
    if (OMis_null_obj(templ)) {
        fld::report_s(routine, "no definition of the cell type \"%s\"", name);
        return OM_ERR_MISSING;
    }
    int r = OMmerge_obj(templ, set, 0);
    if (r != 1) {
        fld::report_s(routine, "cannot give the cell set the type \"%s\"", name);
        return r < 0 ? r : OM_ERR_TYPE;
    }
    if (class_only) return 1;
    const fld::Names& n = names();
    const OMobj_name describing[] = {
        n.cell_nnodes, n.cell_corner_nnodes, n.cell_ndim, n.cell_order, n.cell_type,
        n.cell_name,   n.poly_flag,          n.poly_type, n.render,     n.pick};
    for (OMobj_name d : describing) {
        r = copy_value(templ, set, d);
        if (r != 1) {
            fld::report_s(routine, "cannot set the values of the cell type \"%s\"", name);
            return r;
        }
    }
    return 1;
}

// ---- faces of the cell types ----

// The faces of a shape (platform/fld/cell_catalogue.h) as the face extraction takes them: per
// face its node count and corner count, and the local node numbers of all faces one after the
// other. Mid-edge nodes of second-order faces follow their corners, one per face edge in the
// order of the corners.
//
// The face arrays are platform arrays made once and kept for the life of the program; every
// call hands out one more reference, so callers may release them with ARRfree or keep them.
struct FaceTable {
    void* nnodes = nullptr;
    void* corners = nullptr;
    void* nodes = nullptr;
    int nfaces = 0;
};

FaceTable build_faces(fld::CellShape shape, bool second_order) {
    const fld::ShapeInfo& sh = fld::shape_info(shape);
    std::vector<int> nn, nc;
    std::vector<int64_t> nodes;
    for (int f = 0; f < sh.nfaces; ++f) {
        const fld::CellFace& face = sh.face[f];
        nc.push_back(face.ncorners);
        for (int k = 0; k < face.ncorners; ++k) nodes.push_back(face.corners[k]);
        if (second_order) {
            for (int k = 0; k < face.ncorners; ++k)
                nodes.push_back(
                    fld::edge_node(shape, face.corners[k], face.corners[(k + 1) % face.ncorners]));
        }
        nn.push_back(second_order ? 2 * face.ncorners : face.ncorners);
    }
    FaceTable t;
    t.nfaces = sh.nfaces;
    t.nnodes = ARRalloc(nullptr, DTYPE_INT, static_cast<int64_t>(nn.size()), nullptr);
    t.corners = ARRalloc(nullptr, DTYPE_INT, static_cast<int64_t>(nc.size()), nullptr);
    t.nodes = ARRalloc(nullptr, DTYPE_LONG, static_cast<int64_t>(nodes.size()), nullptr);
    if (!t.nnodes || !t.corners || !t.nodes) {
        ARRfree_f(t.nnodes);
        ARRfree_f(t.corners);
        ARRfree_f(t.nodes);
        return FaceTable{};
    }
    std::memcpy(t.nnodes, nn.data(), nn.size() * sizeof(int));
    std::memcpy(t.corners, nc.data(), nc.size() * sizeof(int));
    std::memcpy(t.nodes, nodes.data(), nodes.size() * sizeof(int64_t));
    return t;
}

// The faces of a cell-type code; nfaces 0 for points, lines and poly sets; null for a code of
// no cell kind.
const FaceTable* faces_of(int cell_type) {
    static std::mutex m;
    static FaceTable tables[fld::CELL_CODE_MAX + 1];
    static bool made[fld::CELL_CODE_MAX + 1] = {};
    static const FaceTable none{};
    const fld::CellKind* kind = fld::cell_by_code(cell_type);
    if (!kind) return nullptr;
    if (kind->shape == fld::CellShape::none || kind->poly != fld::CellPoly::none ||
        fld::shape_info(kind->shape).nfaces == 0)
        return &none;
    std::lock_guard<std::mutex> lock(m);
    if (!made[cell_type]) {
        FaceTable t = build_faces(kind->shape, kind->order == 2);
        if (t.nfaces == 0) return nullptr;
        tables[cell_type] = t;
        made[cell_type] = true;
    }
    return &tables[cell_type];
}

// ---- connectivity ----

// ncells x cell_nnodes, or a negative status when the set does not describe its cells.
int64_t connect_size(OMobj_id set, const char* routine) {
    int64_t ncells = 0;
    int nn = 0;
    if (fld::get_long(set, names().ncells, &ncells) < 0 ||
        fld::get_int(set, names().cell_nnodes, &nn) != 1) {
        fld::report(routine, "the cell set has no cell type");
        return OM_ERR_MISSING;
    }
    if (ncells < 0 || nn < 0 || (nn > 0 && ncells > INT64_MAX / nn)) {
        fld::report(routine, "bad cell count");
        return OM_ERR_RANGE;
    }
    return ncells * nn;
}

// Stores connectivity of the given type (converted to 64 bits when it is not).
int set_connect(OMobj_id set, void* list, int type, int64_t size, int mode, const char* routine) {
    auto release = [&] {
        if (mode == OM_SET_ARRAY_FREE && list && ARRget_count(list) >= 0) ARRfree_f(list);
    };
    OMobj_id arr = fld::sub(set, names().node_connect_list);
    if (OMis_null_obj(arr)) {
        release();
        fld::report(routine, "no cell set");
        return OM_ERR_MISSING;
    }
    int64_t want = connect_size(set, routine);
    if (want < 0) {
        release();
        return static_cast<int>(want);
    }
    // The list is sized by ncells x cell_nnodes: any other length would be cut or padded.
    if (size != want || (size > 0 && !list)) {
        release();
        fld::report(routine, "the connectivity does not match ncells x cell_nnodes");
        return OM_ERR_RANGE;
    }
    int r = fld::set_array(arr, type, list, size, mode);
    if (r != 1) fld::report(routine, "cannot set the connectivity");
    return r;
}

// Polylines and triangle strips: one (first, last) node pair per poly.
bool is_range_poly(OMobj_id set) {
    int type = 0;
    if (fld::get_int(set, names().cell_type, &type) != 1) return false;
    const fld::CellKind* kind = fld::cell_by_code(type);
    return kind && (kind->poly == fld::CellPoly::runs || kind->poly == fld::CellPoly::strips);
}

}  // namespace

// ---- cell sets of a field ----

int FLDget_ncell_sets(OMobj_id field, int* n) {
    return fld::get_int(field, names().ncell_sets, n);
}

int FLDset_ncell_sets(OMobj_id field, int n) {
    if (n < 0) {
        fld::report("FLDset_ncell_sets", "negative number of cell sets");
        return OM_ERR_RANGE;
    }
    int r = fld::set_int(field, names().ncell_sets, n);
    if (r != 1) fld::report("FLDset_ncell_sets", "cannot set the number of cell sets");
    return r;
}

int FLDadd_cell_set(OMobj_id field, const char* type) {
    const char* routine = "FLDadd_cell_set";
    const char* name = canonical_type(type);
    if (!is_cell_type(name) && !is_class_only(name)) {
        fld::report_s(routine, "unknown cell type \"%s\"", name);
        return OM_ERR_ARG;
    }
    int n = 0;
    int r = fld::get_int(field, names().ncell_sets, &n);
    if (r < 0) {
        fld::report(routine, "the field has no cell sets");
        return r;
    }
    if (r == 0) n = 0;
    r = fld::set_int(field, names().ncell_sets, n + 1);
    OMobj_id set = r == 1 ? fld::element(field, names().cell_set, n) : OMnull_obj;
    if (OMis_null_obj(set)) {
        fld::report(routine, "cannot add a cell set");
        fld::set_int(field, names().ncell_sets, n);
        return r < 0 ? r : OM_ERR_MISSING;
    }
    r = apply_type(set, name, routine);
    if (r != 1) fld::set_int(field, names().ncell_sets, n);
    return r;
}

int FLDget_cell_set(OMobj_id field, int index, OMobj_id* set) {
    if (!set) return OM_ERR_ARG;
    OMobj_id e = fld::element(field, names().cell_set, index);
    if (OMis_null_obj(e))
        return OMis_null_obj(fld::sub(field, names().cell_set)) ? OM_ERR_MISSING : OM_ERR_RANGE;
    *set = e;
    return 1;
}

int FLDdel_cell_set(OMobj_id field, OMobj_id set) {
    OMobj_id arr = fld::sub(field, names().cell_set);
    if (OMis_null_obj(arr) || OMis_null_obj(set)) {
        fld::report("FLDdel_cell_set", "no cell set to delete");
        return OM_ERR_MISSING;
    }
    int r = OMdel_array_val(arr, set);
    if (r != 1) {
        fld::report("FLDdel_cell_set", "the cell set is not one of the field's");
        return r < 0 ? r : OM_ERR_MISSING;
    }
    return 1;
}

int FLDset_cell_set(OMobj_id set, const char* type) {
    return apply_type(set, type, "FLDset_cell_set");
}

// ---- describing values ----

int FLDget_cell_set_name(OMobj_id set, char* buf, int size) {
    return fld::get_str(set, names().cell_name, buf, size);
}

int FLDget_cell_set_user_name(OMobj_id set, char* buf, int size) {
    return fld::get_str(set, names().cell_user_name, buf, size);
}

int FLDset_cell_set_user_name(OMobj_id set, const char* name) {
    int r = fld::set_str(set, names().cell_user_name, name);
    if (r != 1) fld::report("FLDset_cell_set_user_name", "cannot set the cell set's name");
    return r;
}

int FLDget_cell_type(OMobj_id set, int* type) {
    return fld::get_int(set, names().cell_type, type);
}

int FLDget_ncells(OMobj_id set, int64_t* n) {
    return fld::get_long(set, names().ncells, n);
}

int FLDset_ncells(OMobj_id set, int64_t n) {
    if (n < 0) {
        fld::report("FLDset_ncells", "negative cell count");
        return OM_ERR_RANGE;
    }
    int r = fld::set_long(set, names().ncells, n);
    if (r != 1) fld::report("FLDset_ncells", "cannot set the cell count");
    return r;
}

int FLDget_cell_set_nnodes(OMobj_id set, int* n) {
    return fld::get_int(set, names().cell_nnodes, n);
}

int FLDget_cell_corner_nnodes(OMobj_id set, int* n) {
    return fld::get_int(set, names().cell_corner_nnodes, n);
}

int FLDget_cell_ndim(OMobj_id set, int* ndim) {
    return fld::get_int(set, names().cell_ndim, ndim);
}

int FLDget_cell_order(OMobj_id set, int* order) {
    return fld::get_int(set, names().cell_order, order);
}

int FLDget_cell_faces(OMobj_id set, int* nfaces, const int** face_nnodes, const int** face_corners,
                      const int64_t** face_nodes) {
    if (!nfaces || !face_nnodes || !face_corners || !face_nodes) return OM_ERR_ARG;
    int type = 0;
    int r = FLDget_cell_type(set, &type);
    if (r != 1) return r < 0 ? r : OM_ERR_MISSING;
    const FaceTable* t = faces_of(type);
    if (!t) return OM_ERR_RANGE;
    *nfaces = t->nfaces;
    *face_nnodes = static_cast<const int*>(t->nnodes);
    *face_corners = static_cast<const int*>(t->corners);
    *face_nodes = static_cast<const int64_t*>(t->nodes);
    if (t->nfaces > 0) {
        ARRincr_refcnt_f(t->nnodes);
        ARRincr_refcnt_f(t->corners);
        ARRincr_refcnt_f(t->nodes);
    }
    return 1;
}

// ---- connectivity ----

int FLDget_node_connect(OMobj_id set, int64_t** list, int64_t* size, int mode) {
    if (!list) return OM_ERR_ARG;
    int type = DTYPE_LONG;
    void* p = nullptr;
    int r = fld::get_array(fld::sub(set, names().node_connect_list), &type, &p, size, mode);
    if (r == 1) *list = static_cast<int64_t*>(p);
    return r;
}

int FLDget_node_connect_n(OMobj_id set, int32_t** list, int64_t* size, int mode) {
    if (!list) return OM_ERR_ARG;
    // A 32-bit copy; in write modes its release converts it back into the stored list.
    int type = DTYPE_INT;
    void* p = nullptr;
    int r = fld::get_array(fld::sub(set, names().node_connect_list), &type, &p, size, mode);
    if (r == 1) *list = static_cast<int32_t*>(p);
    return r;
}

int FLDset_node_connect(OMobj_id set, int64_t* list, int64_t size, int mode) {
    return set_connect(set, list, DTYPE_LONG, size, mode, "FLDset_node_connect");
}

int FLDset_node_connect_n(OMobj_id set, int32_t* list, int64_t size, int mode) {
    return set_connect(set, list, DTYPE_INT, size, mode, "FLDset_node_connect_n");
}

// ---- polygons ----

int FLDget_npolys(OMobj_id set, int* n) {
    return fld::get_int(set, names().npolys, n);
}

int FLDset_npolys(OMobj_id set, int n) {
    if (n < 0) {
        fld::report("FLDset_npolys", "negative poly count");
        return OM_ERR_RANGE;
    }
    int r = fld::set_int(set, names().npolys, n);
    if (r != 1) {
        fld::report("FLDset_npolys", "cannot set the poly count (no poly set)");
        return r;
    }
    // A poly set's cells are its polys: cell data holds one value per poly.
    r = FLDset_ncells(set, n);
    if (r != 1) fld::report("FLDset_npolys", "cannot set the cell count of the poly set");
    return r;
}

int FLDget_poly_connect(OMobj_id set, int64_t** list, int64_t* size, int mode) {
    if (!list) return OM_ERR_ARG;
    OMobj_id arr = fld::sub(set, names().poly_connect_list);
    if (OMis_null_obj(arr)) return OM_ERR_MISSING;
    if (mode != OM_GET_ARRAY_RD && is_range_poly(set)) {
        // One (first, last) pair per poly: a list opened for writing has that length.
        int np = 0;
        int64_t have = -1;
        if (FLDget_npolys(set, &np) == 1 && OMget_array_size_n(arr, &have) == 1 &&
            have != 2 * static_cast<int64_t>(np)) {
            int r = OMset_array_size(arr, 2 * static_cast<int64_t>(np));
            if (r != 1) return r < 0 ? r : OM_ERR_TYPE;
        }
    }
    int type = DTYPE_LONG;
    void* p = nullptr;
    int r = fld::get_array(arr, &type, &p, size, mode);
    if (r == 1) *list = static_cast<int64_t*>(p);
    return r;
}

int FLDset_poly_connect(OMobj_id set, int64_t* list, int64_t size, int mode) {
    int r = fld::set_array(fld::sub(set, names().poly_connect_list), DTYPE_LONG, list, size, mode);
    if (r != 1) fld::report("FLDset_poly_connect", "cannot set the poly connectivity");
    return r;
}

int FLDset_poly_connect_n(OMobj_id set, int32_t* list, int64_t size, int mode) {
    int r = fld::set_array(fld::sub(set, names().poly_connect_list), DTYPE_INT, list, size, mode);
    if (r != 1) fld::report("FLDset_poly_connect_n", "cannot set the poly connectivity");
    return r;
}

int FLDget_poly_nnodes(OMobj_id set, int32_t** counts, int64_t* size, int mode) {
    if (!counts) return OM_ERR_ARG;
    int type = DTYPE_INT;
    void* p = nullptr;
    int r = fld::get_array(fld::sub(set, names().poly_nnodes), &type, &p, size, mode);
    if (r == 1) *counts = static_cast<int32_t*>(p);
    return r;
}

int FLDset_poly_nnodes(OMobj_id set, int32_t* counts, int64_t n, int mode) {
    int r = fld::set_array(fld::sub(set, names().poly_nnodes), DTYPE_INT, counts, n, mode);
    if (r != 1) fld::report("FLDset_poly_nnodes", "cannot set the poly node counts");
    return r;
}

int FLDget_poly_flag(OMobj_id set, int* flag) {
    return fld::get_int(set, names().poly_flag, flag);
}

// ---- properties ----

int FLDget_cell_nprops(OMobj_id set, int* n) {
    return fld::get_int(set, names().nprops, n);
}

int FLDset_cell_nprops(OMobj_id set, int n) {
    if (n < 0) {
        fld::report("FLDset_cell_nprops", "negative property count");
        return OM_ERR_RANGE;
    }
    int r = fld::set_int(set, names().nprops, n);
    if (r != 1) fld::report("FLDset_cell_nprops", "cannot set the property count");
    return r;
}

int FLDget_cell_props(OMobj_id set, float** props, int64_t* size, int mode) {
    if (!props) return OM_ERR_ARG;
    int type = DTYPE_FLOAT;
    void* p = nullptr;
    int r = fld::get_array(fld::sub(set, names().props), &type, &p, size, mode);
    if (r == 1) *props = static_cast<float*>(p);
    return r;
}
