// The field API: meshes (uniform, rectilinear, structured with explicit coordinates, cell sets),
// node data, cell data, time steps and named records, over the field objects of v/templ.v.
//
// Every call takes a field, cell-set or record id first and accepts the null id (failing
// cleanly). Results: 1 success, 0 unset (getters), anything else an error; FLDget_xform is the
// exception (1 written, 0 no transform, negative error). Counts of nodes, cells, dims and
// connectivity are 64-bit.
//
// Arrays handed out (mode 0 read, 1 write, 2 read-write) are platform arrays released with
// ARRfree_f / ARRfree; releasing a write or read-write array commits it. Arrays handed in take
// a mode too: 0 the platform copies, 1 it takes over an ARRalloc_f block, 2 it shares one (one
// more reference; other memory is copied). Two mode-0 reads of one component give the same
// pointer: the stored array itself, no copy.
#pragma once

#include <cstdint>

#include "platform/fld/cell_catalogue.h"
#include "platform/om/om.h"

// ---- fixed vocabularies ----

// Cell-type codes (FLD_CELL_*) and what each cell kind is: platform/fld/cell_catalogue.h.

// Node-data ids with fixed meanings.
enum : int {
    FLD_ID_NORMALS = 666,
    FLD_ID_COLORS = 667,
    FLD_ID_RADII = 668,
    FLD_ID_BYTE_COLORS = 669,
    FLD_ID_UVW = 670,
    FLD_ID_PICK = 671,
    FLD_ID_ALPHAS = 672,
};

// Grid types (FLDget_grid_type).
enum : int { FLD_GRID_STRUCT = 0, FLD_GRID_UNIF = 1, FLD_GRID_RECT = 2 };

// ---- creation ----

// (parent, type list such as "Mesh_Unif Node_Data", name) → the new field, or the null id
// after a report. The first word is the field's type, the others are merged into it.
OMobj_id FLDcreate(OMobj_id parent, const char* types, const char* name);
int FLDdelete(OMobj_id field);
// Start-up of the field layer: registers what the field types' definitions bind by name.
int FLDfunc_init(int argc, char** argv, void* instance, int unused);

// ---- mesh geometry ----

int FLDget_nnodes(OMobj_id field, int64_t* n);
int FLDget_nnodes_n(OMobj_id field, int64_t* n);
int FLDset_nnodes(OMobj_id field, int64_t n);
int FLDget_nspace(OMobj_id field, int* nspace);
int FLDset_nspace(OMobj_id field, int nspace);
int FLDget_ndim(OMobj_id field, int* ndim);
int FLDset_ndim(OMobj_id field, int ndim);
// A new array of ndim entries the caller releases (ARRfree); fails for unstructured meshes.
int FLDget_dims(OMobj_id field, int64_t** dims, int* ndim);
int FLDget_dims_n(OMobj_id field, int32_t** dims, int* ndim);
// dims has ndim entries (ndim set before); the node count follows.
int FLDset_dims(OMobj_id field, const int64_t* dims);
int FLDget_npoints(OMobj_id field, int* n);
int FLDset_npoints(OMobj_id field, int n);
// Uniform: 2 x nspace floats (lower corner, upper corner); rectilinear: sum(dims) points of
// nspace floats, axis after axis.
int FLDget_points(OMobj_id field, float** points, int64_t* size, int mode);
int FLDset_points(OMobj_id field, float* points, int64_t size, int mode);
int FLDset_rspace(OMobj_id field, int rspace);
// 0 explicit coordinates, 1 uniform, 2 rectilinear; fails for unstructured meshes.
int FLDget_grid_type(OMobj_id field, int* type);
// nspace floats per node; uniform and rectilinear meshes give their generated coordinates.
int FLDget_coord(OMobj_id field, float** coord, int64_t* size, int mode);
int FLDget_coord_n(OMobj_id field, float** coord, int64_t* size, int mode);
// (field, null, 0, 1) empties the coordinates.
int FLDset_coord(OMobj_id field, float* coord, int64_t size, int mode);
int FLDget_coord_units(OMobj_id field, char* buf, int size);
int FLDset_coord_units(OMobj_id field, const char* units);
// Minimum and maximum per axis (3 floats each; axes beyond nspace are 0): the stored extent,
// else computed from the coordinates.
int FLDget_coord_extent(OMobj_id field, float* min, float* max);
int FLDset_coord_extent(OMobj_id field, const float* min, const float* max, int nspace);
// The stored extent is dropped: the next read computes it again.
int FLDreset_coord_extent(OMobj_id field);
// Row vectors, translation in row 3. 1 written, 0 no transform (identity written), negative on
// failure.
int FLDget_xform(OMobj_id field, float* mat16);
int FLDset_xform(OMobj_id field, const float* mat16);
// Copies the block [min, max) of a structured array into out, lowest index fastest; the first
// dimension is the vector of one node: extents {nspace, dims...}, min {0, lo...},
// max {nspace, hi...}. With ndim 1 + 1 over nnodes it takes a node range of any mesh.
int FLDget_sub_coord(OMobj_id field, int ndim, const int64_t* extents, const int64_t* min,
                     const int64_t* max, float* out);
// The same for one node-data component, in the given data type.
int FLDget_sub_node_data(OMobj_id field, int comp, int type, int ndim, const int64_t* extents,
                         const int64_t* min, const int64_t* max, void* out);

// ---- cell sets ----

// Setting 0 removes every set.
int FLDget_ncell_sets(OMobj_id field, int* n);
int FLDset_ncell_sets(OMobj_id field, int n);
// Appends a set of the named cell type ("Tri", "Hex2", "Polyline", ...).
int FLDadd_cell_set(OMobj_id field, const char* type);
int FLDget_cell_set(OMobj_id field, int index, OMobj_id* set);
int FLDdel_cell_set(OMobj_id field, OMobj_id set);
// Retypes a set: a cell type, or "Cell_Data_Set" / "Cell_Data" / "Cell_Data_Set_Poly".
int FLDset_cell_set(OMobj_id set, const char* type);
int FLDget_cell_set_name(OMobj_id set, char* buf, int size);
int FLDget_cell_set_user_name(OMobj_id set, char* buf, int size);
int FLDset_cell_set_user_name(OMobj_id set, const char* name);
int FLDget_cell_type(OMobj_id set, int* type);
int FLDget_ncells(OMobj_id set, int64_t* n);
int FLDset_ncells(OMobj_id set, int64_t n);
int FLDget_cell_set_nnodes(OMobj_id set, int* n);
int FLDget_cell_corner_nnodes(OMobj_id set, int* n);
int FLDget_cell_ndim(OMobj_id set, int* ndim);
int FLDget_cell_order(OMobj_id set, int* order);
// The faces of the set's cell type: count, nodes and corners per face, and the local node
// indices of all faces one after the other (64-bit, as the face extraction takes them). The
// arrays belong to the platform.
int FLDget_cell_faces(OMobj_id set, int* nfaces, const int** face_nnodes,
                      const int** face_corners, const int64_t** face_nodes);
int FLDget_node_connect(OMobj_id set, int64_t** list, int64_t* size, int mode);
int FLDget_node_connect_n(OMobj_id set, int32_t** list, int64_t* size, int mode);
int FLDset_node_connect(OMobj_id set, int64_t* list, int64_t size, int mode);
int FLDset_node_connect_n(OMobj_id set, int32_t* list, int64_t size, int mode);
// Poly sets: "Polyline"/"Polytri" hold one (first, last) pair per poly, polygon sets
// ("Polyhedron") a node count per polygon and the nodes of every polygon. A poly set's cells are
// its polys: FLDset_npolys sets the cell count too, so cell data has one value per poly.
int FLDget_npolys(OMobj_id set, int* n);
int FLDset_npolys(OMobj_id set, int n);
int FLDget_poly_connect(OMobj_id set, int64_t** list, int64_t* size, int mode);
int FLDset_poly_connect(OMobj_id set, int64_t* list, int64_t size, int mode);
int FLDset_poly_connect_n(OMobj_id set, int32_t* list, int64_t size, int mode);
int FLDget_poly_nnodes(OMobj_id set, int32_t** counts, int64_t* size, int mode);
int FLDset_poly_nnodes(OMobj_id set, int32_t* counts, int64_t n, int mode);
int FLDget_poly_flag(OMobj_id set, int* flag);
int FLDget_cell_nprops(OMobj_id set, int* n);
int FLDset_cell_nprops(OMobj_id set, int n);
int FLDget_cell_props(OMobj_id set, float** props, int64_t* size, int mode);

// ---- node data ----

// 0 removes every component.
int FLDget_node_data_ncomp(OMobj_id field, int* n);
int FLDset_node_data_ncomp(OMobj_id field, int n);
int FLDget_node_ncomp(OMobj_id field, int* n);
int FLDset_node_ncomp(OMobj_id field, int n);
// Declares a component; values written earlier survive a re-declaration with the same veclen.
int FLDset_node_data_comp(OMobj_id field, int comp, int veclen, const char* label,
                          const char* units);
int FLDget_node_data_veclen(OMobj_id field, int comp, int* veclen);
int FLDset_node_data_veclen(OMobj_id field, int comp, int veclen);
// 1 found, 0 absent, negative error.
int FLDget_node_data_label(OMobj_id field, int comp, char* buf, int size);
int FLDset_node_data_label(OMobj_id field, int comp, const char* label);
int FLDget_node_data_units(OMobj_id field, int comp, char* buf, int size);
int FLDset_node_data_units(OMobj_id field, int comp, const char* units);
// 1 with the id; 0 when the component has none.
int FLDget_node_data_id(OMobj_id field, int comp, int* id);
int FLDset_node_data_id(OMobj_id field, int comp, int id);
// 13 when unset.
int FLDget_node_data_type(OMobj_id field, int comp, int* type);
int FLDset_node_data_type(OMobj_id field, int comp, int type);
// *type: in, the wanted type for mode 1; out, the type delivered. Mode 1 makes nnodes x veclen
// values of that type.
int FLDget_node_data_v(OMobj_id field, int comp, int* type, void** data, int64_t* size,
                       int mode);
template <typename T>
int FLDget_node_data(OMobj_id field, int comp, int* type, T** data, int64_t* size, int mode) {
    void* p = nullptr;
    int r = FLDget_node_data_v(field, comp, type, &p, size, mode);
    if (r == 1)
        *data = static_cast<T*>(p);
    return r;
}
// Values converted to float.
int FLDget_node_data_n(OMobj_id field, int comp, float** data, int64_t* size, int mode);
// Values converted to the requested type (a new array, released with ARRfree).
int FLDget_typed_node_data_v(OMobj_id field, int comp, int type, void** data, int64_t* size,
                             int mode);
template <typename T>
int FLDget_typed_node_data(OMobj_id field, int comp, int type, T** data, int64_t* size,
                           int mode) {
    void* p = nullptr;
    int r = FLDget_typed_node_data_v(field, comp, type, &p, size, mode);
    if (r == 1)
        *data = static_cast<T*>(p);
    return r;
}
int FLDset_node_data(OMobj_id field, int comp, void* values, int type, int64_t count, int mode);
// The null flag and the null value (8 bytes, the component's type).
int FLDget_node_null_data(OMobj_id field, int comp, int* flag, char* value);
// Sets the null value (given in type) and the flag.
int FLDset_node_null_data(OMobj_id field, int comp, const char* value, int type);
int FLDset_node_null_flag(OMobj_id field, int comp, int flag);

// ---- cell data (per cell set) ----

int FLDget_cell_data_ncomp(OMobj_id set, int* n);
int FLDset_cell_data_ncomp(OMobj_id set, int n);
int FLDset_cell_data_comp(OMobj_id set, int comp, int veclen, const char* label,
                          const char* units);
int FLDget_cell_data_veclen(OMobj_id set, int comp, int* veclen);
int FLDset_cell_data_veclen(OMobj_id set, int comp, int veclen);
int FLDget_cell_data_label(OMobj_id set, int comp, char* buf, int size);
int FLDset_cell_data_label(OMobj_id set, int comp, const char* label);
int FLDget_cell_data_units(OMobj_id set, int comp, char* buf, int size);
int FLDset_cell_data_units(OMobj_id set, int comp, const char* units);
int FLDget_cell_data_id(OMobj_id set, int comp, int* id);
int FLDset_cell_data_id(OMobj_id set, int comp, int id);
int FLDget_cell_data_type(OMobj_id set, int comp, int* type);
int FLDset_cell_data_type(OMobj_id set, int comp, int type);
int FLDget_cell_data_v(OMobj_id set, int comp, int* type, void** data, int64_t* size,
                       int mode);
template <typename T>
int FLDget_cell_data(OMobj_id set, int comp, int* type, T** data, int64_t* size, int mode) {
    void* p = nullptr;
    int r = FLDget_cell_data_v(set, comp, type, &p, size, mode);
    if (r == 1)
        *data = static_cast<T*>(p);
    return r;
}
int FLDget_cell_data_n(OMobj_id set, int comp, float** data, int64_t* size, int mode);
int FLDget_typed_cell_data_v(OMobj_id set, int comp, int type, void** data, int64_t* size,
                             int mode);
template <typename T>
int FLDget_typed_cell_data(OMobj_id set, int comp, int type, T** data, int64_t* size,
                           int mode) {
    void* p = nullptr;
    int r = FLDget_typed_cell_data_v(set, comp, type, &p, size, mode);
    if (r == 1)
        *data = static_cast<T*>(p);
    return r;
}
int FLDset_cell_data(OMobj_id set, int comp, void* values, int type, int64_t count, int mode);
int FLDget_cell_null_data(OMobj_id set, int comp, int* flag, char* value);
int FLDset_cell_null_data(OMobj_id set, int comp, const char* value, int type);
int FLDset_cell_null_flag(OMobj_id set, int comp, int flag);

// ---- minimum and maximum ----
// Stored ranges hold until reset; without one the range is computed from the values, nulls
// left out. Values travel in 8-byte buffers in the component's type.

int FLDget_node_data_minmax(OMobj_id field, int comp, char* min, char* max);
int FLDset_node_data_minmax(OMobj_id field, int comp, const char* min, const char* max,
                            int type);
// Per vector element, as float: two new arrays of veclen values (released with ARRfree).
int FLDget_node_data_minmax_vec(OMobj_id field, int comp, float** min, float** max);
int FLDcopy_node_minmax(OMobj_id in, OMobj_id out, int in_comp, int out_comp);
int FLDcopy_node_minmax_vec(OMobj_id in, OMobj_id out, int in_comp, int out_comp);
int FLDreset_node_minmax(OMobj_id field, int comp);
int FLDreset_node_minmax_vec(OMobj_id field, int comp);
int FLDget_cell_data_minmax(OMobj_id set, int comp, char* min, char* max);
int FLDset_cell_data_minmax(OMobj_id set, int comp, const char* min, const char* max, int type);
// Over every cell set of the field that has the component.
int FLDget_cell_data_minmax_total(OMobj_id field, int comp, char* min, char* max);
int FLDcopy_cell_minmax(OMobj_id in_set, OMobj_id out_set, int in_comp, int out_comp);
int FLDcopy_cell_minmax_vec(OMobj_id in_set, OMobj_id out_set, int in_comp, int out_comp);

// ---- time steps ----

// On a field or a cell set; gives it time steps when it has none.
int FLDset_time_nsteps(OMobj_id obj, int n);
int FLDget_time_nsteps(OMobj_id obj, int* n);
int FLDset_time_values(OMobj_id obj, const double* values, int n);
// The step's sub-objects, which take the same calls as a field (coordinates, node data) or a
// cell set (cell data).
int FLDget_time_coordinates(OMobj_id field, int step, OMobj_id* id);
int FLDget_time_node_data(OMobj_id field, int step, OMobj_id* id);
int FLDget_time_cell_data(OMobj_id set, int step, OMobj_id* id);

// ---- records and named arrays ----

int FLDget_long(OMobj_id obj, const char* name, int64_t* value);
int FLDset_long(OMobj_id obj, const char* name, int64_t value);
int FLDget_int(OMobj_id obj, const char* name, int* value);
int FLDget_array_int(OMobj_id obj, const char* name, int** array, int64_t* size, int mode);
int FLDget_array_float(OMobj_id obj, const char* name, float** array, int64_t* size, int mode);
// Note the argument orders: size before the array here, array before the size below.
int FLDset_array_float(OMobj_id obj, const char* name, int64_t size, float* array, int mode);
int FLDset_array_long(OMobj_id obj, const char* name, int64_t* array, int64_t size, int mode);
int FLDadd_float_array(OMobj_id obj, const char* name, int64_t size);

// ---- reference copies ----

// The destination (field or cell set) refers to every sub-element of the source; writing the
// destination afterwards never writes through to the source.
int FLDcopy_subelem_ref(OMobj_id dest, OMobj_id src);
// Sequence number of the last change of "Mesh" or "Node_Data".
int FLDget_subelem_seq(OMobj_id field, const char* which, int* seq);

// ---- per-element ranges of cell data (the field report) ----

// As FLDget_node_data_minmax_vec, for a cell-data component of a cell set.
int FLDget_cell_data_minmax_vec(OMobj_id set, int comp, float** min, float** max);
