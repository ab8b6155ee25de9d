// Reference copies of fields and cell sets, and the sequence numbers of a field's mesh and node
// data.
//
// A reference copy gives the destination objects of its own (sizes, cell sets, components,
// ranges) whose numeric arrays share the source's blocks by reference count instead of copying
// them. Writing a shared block (a write or read-write get, a set) gives the writer a block of
// its own first, so the destination behaves like an independent object: nothing done to it
// reaches the source, and nothing done to the source reaches it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/fld/fld_data_internal.h"
#include "platform/fld/fld_internal.h"
#include "platform/om/om_expr.h"

namespace {

using fld::names;

// The classes of the field data model: the only classes a copy adds to its destination (never a
// module's class, which could bring methods along). The class of each cell kind is one of them.
constexpr std::string_view kModelClasses[] = {
    "Data_Array",     "Node_Data_Array", "Cell_Data_Array", "Node_Data",     "Node_Data_Step",
    "Time_Node_Data", "Cell_Set",        "Cell_Data_Set",   "Cell_Data",     "Cell_Set_Poly",
    "Cell_Data_Set_Poly", "Cell_Data_Step", "Time_Cell_Data", "Grid",        "Grid_Struct",
    "Grid_Unif",      "Grid_Rect",       "Cells",           "Cells_Struct",  "Xform",
    "Coord_Step",     "Time_Coords",     "Mesh",            "Mesh_Struct",   "Mesh_Unif",
    "Mesh_Rect",      "Time_Mesh_Struct", "Field",          "Field_Struct",  "Field_Unif",
    "Field_Rect",     "LabelField",
};

bool is_model_class(OMobj_id cls) {
    if (OMret_obj_parent(cls) != OMtempl_obj)
        return false;
    const char* name = OMret_obj_name(cls);
    if (!name)
        return false;
    return fld::cell_by_name(name) ||
           std::find(std::begin(kModelClasses), std::end(kModelClasses), name) !=
               std::end(kModelClasses);
}

std::vector<OMobj_id> classes_of(OMobj_id id) {
    OMobj_id buf[64];
    int n = 0;
    if (OMget_user_classes(id, buf, &n, 64, 0, 0) != 1)
        return {};
    return std::vector<OMobj_id>(buf, buf + n);
}

// Gives dst the model classes of src that it lacks, so that it has every sub-object of src
// (a plain mesh copying a uniform one gains dims and points; a cell set gains its cell type).
int merge_classes(OMobj_id src, OMobj_id dst) {
    for (OMobj_id cls : classes_of(src)) {
        if (!is_model_class(cls))
            continue;
        std::vector<OMobj_id> have = classes_of(dst);
        if (std::find(have.begin(), have.end(), cls) != have.end())
            continue;
        int r = OMmerge_obj(cls, dst, 0);
        if (r != 1)
            return r < 0 ? r : OM_ERR_TYPE;
    }
    return 1;
}

// A destination value that follows a connection (nvals => nnodes, nnodes => prod_array(dims))
// keeps following it; references are not values to copy.
bool follows_connection(OMobj_id dst) {
    return OMget_obj_expr(dst) != nullptr || OMis_ref_obj(dst) == 1;
}

bool is_array(OMobj_id id) {
    int nd = 0;
    return OMget_array_dims_n(id, &nd, nullptr) == 1 && nd > 0;
}

int copy_text(OMobj_id src, OMobj_id dst) {
    char* text = nullptr;
    int r = OMget_str_val(src, &text, 0);
    if (r != 1 || !text) {
        std::free(text);
        fld::unset_value(dst);
        return 1;
    }
    char* mine = nullptr;
    bool same = OMget_str_val(dst, &mine, 0) == 1 && mine && std::strcmp(mine, text) == 0;
    std::free(mine);
    r = same ? 1 : OMset_str_val(dst, text);
    std::free(text);
    return r == 1 ? 1 : (r < 0 ? r : OM_ERR_TYPE);
}

int copy_scalar(OMobj_id src, OMobj_id dst) {
    int type = OM_TYPE_UNSET;
    OMget_data_type(src, &type);
    // Function values (a cell type's drawing methods) and strings travel by their text.
    if (OMobj_is_type_of(src, OM_type_val_func) == 1 || type == OM_TYPE_STRING)
        return copy_text(src, dst);
    if (type == OM_TYPE_PTR)
        return 1;
    unsigned char v[8];
    if (fld::read_scalar(src, v, &type) != 1) {
        if (OMvalid_obj(dst, OMnull_obj, 0) == 1)
            fld::unset_value(dst);
        return 1;
    }
    unsigned char mine[8];
    int mine_type = OM_TYPE_UNSET;
    if (fld::read_scalar(dst, mine, &mine_type) == 1 && mine_type == type &&
        std::memcmp(mine, v, static_cast<size_t>(DTYPEtype_size_of(type))) == 0)
        return 1;
    return fld::write_scalar(dst, v, type);
}

int copy_strings(OMobj_id src, OMobj_id dst) {
    int64_t n = 0;
    if (OMget_array_size_n(src, &n) != 1 || n == 0) {
        fld::unset_value(dst);
        return 1;
    }
    OMset_array_size(dst, n);
    for (int64_t i = 0; i < n; ++i) {
        char* text = nullptr;
        if (OMget_str_array_val(src, i, &text, 0) == 1 && text)
            OMset_str_array_val(dst, i, text);
        std::free(text);
    }
    return 1;
}

// Numeric arrays are shared: the destination takes one more reference on the source's block.
int share_array(OMobj_id src, OMobj_id dst) {
    int type = OM_TYPE_UNSET;
    OMget_data_type(src, &type);
    if (type == OM_TYPE_STRING)
        return copy_strings(src, dst);
    type = OM_TYPE_UNSET;
    void* block = nullptr;
    int64_t count = 0;
    if (fld::get_array(src, &type, &block, &count, OM_GET_ARRAY_RD) != 1) {
        if (OMvalid_obj(dst, OMnull_obj, 0) == 1)
            fld::unset_value(dst);
        return 1;
    }
    int mine_type = OM_TYPE_UNSET;
    void* mine = nullptr;
    int64_t mine_count = 0;
    bool same = fld::get_array(dst, &mine_type, &mine, &mine_count, OM_GET_ARRAY_RD) == 1 &&
                mine == block;
    ARRfree(mine);
    int r = same ? 1 : fld::set_array(dst, type, block, count, OM_SET_ARRAY_STATIC);
    ARRfree(block);
    return r;
}

int copy_group(OMobj_id src, OMobj_id dst, int depth);

// True when dst has a model class that src has not (a cell set of another type).
bool other_kind(OMobj_id src, OMobj_id dst) {
    std::vector<OMobj_id> theirs = classes_of(src);
    for (OMobj_id cls : classes_of(dst))
        if (is_model_class(cls) && std::find(theirs.begin(), theirs.end(), cls) == theirs.end())
            return true;
    return false;
}

int copy_group_array(OMobj_id src, OMobj_id dst, int depth) {
    int64_t n = 0, had = 0;
    if (OMget_array_size_n(src, &n) != 1)
        return 1;
    OMget_array_size_n(dst, &had);
    // Elements left from earlier make way for fresh ones when they are of another kind (a cell
    // set cannot lose a cell type once merged).
    bool fresh = false;
    for (int64_t i = 0; i < std::min(n, had) && !fresh; ++i) {
        OMobj_id s = OMnull_obj, d = OMnull_obj;
        fresh = OMget_array_val(src, i, &s, 0) == 1 && OMget_array_val(dst, i, &d, 0) == 1 &&
                other_kind(s, d);
    }
    int r = fresh ? OMset_array_size(dst, 0) : 1;
    if (r == 1)
        r = OMset_array_size(dst, n);
    if (r != 1)
        return r < 0 ? r : OM_ERR_TYPE;
    for (int64_t i = 0; i < n; ++i) {
        OMobj_id s = OMnull_obj, d = OMnull_obj;
        if (OMget_array_val(src, i, &s, 0) != 1 || OMget_array_val(dst, i, &d, 1) != 1)
            return OM_ERR_MISSING;
        r = copy_group(s, d, depth + 1);
        if (r != 1)
            return r;
    }
    return 1;
}

// Sizes first, then the arrays they shape, then the groups below (whose arrays may be shaped by
// the sizes above them).
int copy_group(OMobj_id src, OMobj_id dst, int depth) {
    if (depth > 16)
        return OM_ERR_CYCLE;
    int r = merge_classes(src, dst);
    if (r != 1)
        return r;
    int n = 0;
    if (OMget_num_subobjs(src, &n) != 1)
        return 1;
    std::vector<std::pair<OMobj_id, OMobj_id>> scalars, arrays, groups;
    for (int i = 0; i < n; ++i) {
        OMobj_id s = OMnull_obj;
        OMobj_name name = OMnull_name;
        if (OMget_array_subobj(src, i, &s, 0) != 1 || OMget_obj_name(s, &name) != 1)
            continue;
        OMobj_id d = OMfind_subobj(dst, name, 0);
        if (OMis_null_obj(d) || follows_connection(d) || OMis_ref_obj(s) == 1)
            continue;
        switch (OMget_obj_kind(s)) {
        case OM_KIND_VALUE: (is_array(s) ? arrays : scalars).emplace_back(s, d); break;
        case OM_KIND_GROUP:
        case OM_KIND_GROUP_ARRAY: groups.emplace_back(s, d); break;
        default: break;
        }
    }
    for (auto& [s, d] : scalars)
        if ((r = copy_scalar(s, d)) != 1)
            return r;
    for (auto& [s, d] : arrays)
        if ((r = share_array(s, d)) != 1)
            return r;
    for (auto& [s, d] : groups) {
        r = OMget_obj_kind(s) == OM_KIND_GROUP_ARRAY ? copy_group_array(s, d, depth)
                                                     : copy_group(s, d, depth + 1);
        if (r != 1)
            return r;
    }
    return 1;
}

}  // namespace

int FLDcopy_subelem_ref(OMobj_id dest, OMobj_id src) {
    const char* routine = "FLDcopy_subelem_ref";
    if (OMis_null_obj(dest) || OMis_null_obj(src) || !OMis_valid_obj(dest) ||
        !OMis_valid_obj(src)) {
        fld::report(routine, "no source or no destination");
        return OM_ERR_MISSING;
    }
    if (dest == src)
        return 1;
    fld::OpBracket op;
    int r = copy_group(src, dest, 0);
    if (r != 1)
        fld::report(routine, "cannot copy every sub-element of the source");
    return r;
}

int FLDget_subelem_seq(OMobj_id field, const char* which, int* seq) {
    if (!seq || !which)
        return OM_ERR_ARG;
    if (OMis_null_obj(field) || !OMis_valid_obj(field))
        return OM_ERR_MISSING;
    const fld::Names& nm = names();
    std::vector<OMobj_name> parts;
    if (std::strcmp(which, "Mesh") == 0)
        parts = {nm.nnodes,      nm.nspace,     nm.ndim,  nm.dims,
                 nm.npoints,     nm.points,     nm.grid_type, nm.coordinates,
                 nm.ncell_sets,  nm.cell_set,   nm.xform, nm.time_coordinates};
    else if (std::strcmp(which, "Node_Data") == 0)
        parts = {nm.nnode_data, nm.node_data, nm.time_node_data};
    else
        return OM_ERR_ARG;
    bool any = false;
    int newest = 0;
    for (OMobj_name p : parts) {
        OMobj_id id = fld::sub(field, p);
        if (OMis_null_obj(id))
            continue;
        any = true;
        newest = std::max(newest, OMget_obj_seq(id, OMnull_obj, 3));
    }
    if (!any)
        return OM_ERR_MISSING;
    *seq = newest;
    return 1;
}
