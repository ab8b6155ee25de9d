// Wrapper classes of the field types, for the application's class-based modules: a member of a
// field type, or a nested group made by merging field types, derives from these. Each class
// shares the one virtual OMXgroup of the object it wraps, and its class_cast answers its own
// name and the names of the field classes it stands for.
#pragma once

#include "platform/om/omx.h"

// One component of node or cell data ("Data_Array").
class FLD_Data_Array : public virtual OMXgroup {
public:
    FLD_Data_Array(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~FLD_Data_Array() override;
    void* class_cast(const char* name) override;

    OMXlong nvals;
    OMXint veclen;
    OMXint id;
    OMXobj values;
    OMXint null_flag;
    OMXprim null_value;
    OMXstr labels;
    OMXstr units;
    OMXprim min;
    OMXprim max;
    OMXobj min_vec;
    OMXobj max_vec;
};

class FLD_Data_Array_array : public OMXgroup_array {
public:
    FLD_Data_Array_array(OMX_CTOR_PARAMS);
    ~FLD_Data_Array_array() override;
    FLD_Data_Array* at(int64_t index);

protected:
    OMXgroup* new_element(OMobj_id element) override;
};

// The "coordinates" group of a mesh.
class FLD_Coordinates : public virtual OMXgroup {
public:
    FLD_Coordinates(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~FLD_Coordinates() override;

    OMXobj values;
    OMXstr units;
};

// One cell set ("Cell_Set").
class FLD_Cell_Set : public virtual OMXgroup {
public:
    FLD_Cell_Set(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~FLD_Cell_Set() override;
    void* class_cast(const char* name) override;

    OMXlong ncells;
    OMXint cell_nnodes;
    OMXint cell_ndim;
    OMXint cell_order;
    OMXstr cell_name;
    OMXobj node_connect_list;
    OMXint ncell_data;
    FLD_Data_Array_array cell_data;
};

class FLD_Cell_Set_array : public OMXgroup_array {
public:
    FLD_Cell_Set_array(OMX_CTOR_PARAMS);
    ~FLD_Cell_Set_array() override;
    FLD_Cell_Set* at(int64_t index);

protected:
    OMXgroup* new_element(OMobj_id element) override;
};

// A mesh ("Mesh"): grid, cells and transform.
class FLD_Mesh : public virtual OMXgroup {
public:
    FLD_Mesh(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~FLD_Mesh() override;
    void* class_cast(const char* name) override;

    OMXlong nnodes;
    OMXint nspace;
    FLD_Coordinates coordinates;
    OMXint ncell_sets;
    FLD_Cell_Set_array cell_set;
    OMXobj xform;
};

// A uniform mesh ("Mesh_Unif"): structured grid given by its corner points.
class FLD_Mesh_Unif : public virtual OMXgroup {
public:
    FLD_Mesh_Unif(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~FLD_Mesh_Unif() override;
    void* class_cast(const char* name) override;

    OMXlong nnodes;
    OMXint nspace;
    OMXint ndim;
    OMXobj dims;
    OMXobj points;
    FLD_Coordinates coordinates;
    OMXobj xform;
};

// Node data ("Node_Data").
class FLD_Node_Data : public virtual OMXgroup {
public:
    FLD_Node_Data(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~FLD_Node_Data() override;
    void* class_cast(const char* name) override;

    OMXlong nnodes;
    OMXint nnode_data;
    FLD_Data_Array_array node_data;
};

// Cell data ("Cell_Data"): the data lives in the cell sets.
class FLD_Cell_Data : public virtual OMXgroup {
public:
    FLD_Cell_Data(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~FLD_Cell_Data() override;
    void* class_cast(const char* name) override;

    OMXint ncell_sets;
    FLD_Cell_Set_array cell_set;
};

// A mesh with node data ("Field").
class FLD_Field : public FLD_Mesh, public FLD_Node_Data {
public:
    FLD_Field(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~FLD_Field() override;
    void* class_cast(const char* name) override;

    using FLD_Mesh::nnodes;
};
