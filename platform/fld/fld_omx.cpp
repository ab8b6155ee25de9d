/*
 * Wraps object-manager groups in C++ classes whose constructors bind a fixed set of named members
 * to the group's object. The plain members go through OMX_BIND, while nested groups and arrays are
 * built from the id that OMXgroup::obj_id(1) gives, with this as parent, so the group part has to
 * be constructed first. Array wrappers make their elements in new_element, and at() turns an
 * element back into its concrete class by asking class_cast for it by name. A class name is
 * therefore written twice, in class_cast and in at(), and the two spellings must agree.
 */
#include "platform/fld/fld_omx.h"

#include <cstring>
#include <new>

namespace {

// An exact, case-sensitive match; a null name matches nothing, but candidate must not be null.
bool is(const char* name, const char* candidate) {
    return name && std::strcmp(name, candidate) == 0;
}

// Members are bound below the shared group interface's object.

}  // namespace

// ---- data arrays ----

FLD_Data_Array::FLD_Data_Array(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(nvals, "long"),
      OMX_BIND(veclen, "int"),
      OMX_BIND(id, "int"),
      OMX_BIND(values, nullptr),
      OMX_BIND(null_flag, "int"),
      OMX_BIND(null_value, "prim"),
      OMX_BIND(labels, "string"),
      OMX_BIND(units, "string"),
      OMX_BIND(min, "prim"),
      OMX_BIND(max, "prim"),
      OMX_BIND(min_vec, nullptr),
      OMX_BIND(max_vec, nullptr) {}

FLD_Data_Array::~FLD_Data_Array() = default;

// The void pointer holds the address of the FLD_Data_Array part, so it may only be cast back to
// that type.
void* FLD_Data_Array::class_cast(const char* name) {
    return is(name, "FLD_Data_Array") ? static_cast<void*>(this) : nullptr;
}

FLD_Data_Array_array::FLD_Data_Array_array(OMX_CTOR_PARAMS)
    : OMXgroup_array(omx_id, omx_name, omx_mode, omx_parent) {}

FLD_Data_Array_array::~FLD_Data_Array_array() = default;

// The element is wrapped by its id alone, with neither name nor parent. The nothrow form turns
// failed allocation into a null result instead of an exception.
OMXgroup* FLD_Data_Array_array::new_element(OMobj_id element) {
    return new (std::nothrow) FLD_Data_Array(element, nullptr, OMX_ELEMENT, nullptr, "Data_Array");
}

// C++ forbids a static_cast down from a virtual base, so the way from OMXgroup to the element
// class leads through class_cast. Null comes back when the index yields no group or the group does
// not answer to the name.
FLD_Data_Array* FLD_Data_Array_array::at(int64_t index) {
    OMXgroup* group = (*this)[index];
    return group ? static_cast<FLD_Data_Array*>(group->class_cast("FLD_Data_Array")) : nullptr;
}

// ---- coordinates and cell sets ----

FLD_Coordinates::FLD_Coordinates(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(values, nullptr),
      OMX_BIND(units, "string") {}

FLD_Coordinates::~FLD_Coordinates() = default;

FLD_Cell_Set::FLD_Cell_Set(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(ncells, "long"),
      OMX_BIND(cell_nnodes, "int"),
      OMX_BIND(cell_ndim, "int"),
      OMX_BIND(cell_order, "int"),
      OMX_BIND(cell_name, "string"),
      OMX_BIND(node_connect_list, nullptr),
      OMX_BIND(ncell_data, "int"),
      cell_data(OMXgroup::obj_id(1), "cell_data", OMX_MEMBER, this) {}

// Members go in reverse order, cell_data first; the virtual OMXgroup they were bound through is
// destroyed last.
FLD_Cell_Set::~FLD_Cell_Set() = default;

void* FLD_Cell_Set::class_cast(const char* name) {
    return is(name, "FLD_Cell_Set") ? static_cast<void*>(this) : nullptr;
}

FLD_Cell_Set_array::FLD_Cell_Set_array(OMX_CTOR_PARAMS)
    : OMXgroup_array(omx_id, omx_name, omx_mode, omx_parent) {}

FLD_Cell_Set_array::~FLD_Cell_Set_array() = default;

OMXgroup* FLD_Cell_Set_array::new_element(OMobj_id element) {
    return new (std::nothrow) FLD_Cell_Set(element, nullptr, OMX_ELEMENT, nullptr, "Cell_Set");
}

// Works as FLD_Data_Array_array::at does, so callers must test for null before using the cell set.
FLD_Cell_Set* FLD_Cell_Set_array::at(int64_t index) {
    OMXgroup* group = (*this)[index];
    return group ? static_cast<FLD_Cell_Set*>(group->class_cast("FLD_Cell_Set")) : nullptr;
}

// ---- meshes ----

FLD_Mesh::FLD_Mesh(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(nnodes, "long"),
      OMX_BIND(nspace, "int"),
      coordinates(OMXgroup::obj_id(1), "coordinates", OMX_MEMBER, this, "group"),
      OMX_BIND(ncell_sets, "int"),
      cell_set(OMXgroup::obj_id(1), "cell_set", OMX_MEMBER, this),
      OMX_BIND(xform, nullptr) {}

FLD_Mesh::~FLD_Mesh() = default;

// Whichever of the four names matches, the address is that of the FLD_Mesh part: a caller asking
// for "FLD_Grid" must still cast the result to FLD_Mesh.
void* FLD_Mesh::class_cast(const char* name) {
    for (const char* own : {"FLD_Mesh", "FLD_Grid", "FLD_Cells", "FLD_Xform"})
        if (is(name, own))
            return static_cast<void*>(this);
    return nullptr;
}

FLD_Mesh_Unif::FLD_Mesh_Unif(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(nnodes, "long"),
      OMX_BIND(nspace, "int"),
      OMX_BIND(ndim, "int"),
      OMX_BIND(dims, nullptr),
      OMX_BIND(points, nullptr),
      coordinates(OMXgroup::obj_id(1), "coordinates", OMX_MEMBER, this, "group"),
      OMX_BIND(xform, nullptr) {}

FLD_Mesh_Unif::~FLD_Mesh_Unif() = default;

// "FLD_Mesh" is not among the names, so a uniform mesh gives null for it, while "FLD_Grid",
// "FLD_Cells" and "FLD_Xform" are answered by both mesh classes.
void* FLD_Mesh_Unif::class_cast(const char* name) {
    for (const char* own : {"FLD_Mesh_Unif", "FLD_Grid_Unif", "FLD_Grid_Struct", "FLD_Grid",
                            "FLD_Cells_Struct", "FLD_Cells", "FLD_Xform"})
        if (is(name, own))
            return static_cast<void*>(this);
    return nullptr;
}

// ---- data ----

FLD_Node_Data::FLD_Node_Data(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(nnodes, "long"),
      OMX_BIND(nnode_data, "int"),
      node_data(OMXgroup::obj_id(1), "node_data", OMX_MEMBER, this) {}

FLD_Node_Data::~FLD_Node_Data() = default;

void* FLD_Node_Data::class_cast(const char* name) {
    return is(name, "FLD_Node_Data") ? static_cast<void*>(this) : nullptr;
}

FLD_Cell_Data::FLD_Cell_Data(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(ncell_sets, "int"),
      cell_set(OMXgroup::obj_id(1), "cell_set", OMX_MEMBER, this) {}

FLD_Cell_Data::~FLD_Cell_Data() = default;

void* FLD_Cell_Data::class_cast(const char* name) {
    return is(name, "FLD_Cell_Data") ? static_cast<void*>(this) : nullptr;
}

FLD_Field::FLD_Field(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      FLD_Mesh(omx_id, omx_name, omx_mode, omx_parent, "Mesh"),
      FLD_Node_Data(omx_id, omx_name, omx_mode, omx_parent, "Node_Data") {}

// Being the most derived class, FLD_Field builds and destroys the one OMXgroup itself; the
// language skips the OMXgroup initialisers of its two bases, so the "Mesh" and "Node_Data" paths
// given to them do not reach the group.
FLD_Field::~FLD_Field() = default;

// Each base returns its own address, which may differ from that of the whole field. For
// "FLD_Node_Data" the mesh part gives null and the node data part then answers with its subobject;
// a name neither part knows ends as null.
void* FLD_Field::class_cast(const char* name) {
    if (is(name, "FLD_Field"))
        return static_cast<void*>(this);
    if (void* part = FLD_Mesh::class_cast(name))
        return part;
    return FLD_Node_Data::class_cast(name);
}
