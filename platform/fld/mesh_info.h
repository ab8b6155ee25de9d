// The description of a field's mesh that every kernel takes first: sizes, lazily filled caches
// of coordinates, points and connectivity with the callbacks that fill them, and the operations
// of the mesh's kind and of each cell set's type, bound by name from the function registry.
#pragma once

#include <cstdint>

#include "platform/base/func_registry.h"
#include "platform/om/om.h"

struct mesh_info;

// The 21 operations of one mesh kind, in this order. Slots hold functions of the signatures
// their kernels give; an empty slot is null.
struct mesh_methods {
    OMgeneric_func interp_init;
    OMgeneric_func find_cell;
    OMgeneric_func interp_cell;
    OMgeneric_func interp_data;
    OMgeneric_func cell_extent;
    OMgeneric_func coord_list;
    OMgeneric_func data_list;
    OMgeneric_func isosurf;
    OMgeneric_func isoline;
    OMgeneric_func cut;
    OMgeneric_func eval_coord;
    OMgeneric_func glyph;
    OMgeneric_func thresh_null;
    OMgeneric_func rslice;
    OMgeneric_func grad;
    OMgeneric_func curl;
    OMgeneric_func div;
    OMgeneric_func deriv3d;
    OMgeneric_func deriv2d;
    OMgeneric_func contour;
    OMgeneric_func cell_to_node;
};
inline constexpr int MESH_METHODS_COUNT = 21;

// Slots of a cell set's block of cell methods.
inline constexpr int CELL_METHODS_PER_SET = 256;
enum : int {
    CELL_SHAPE_FUNC = 0,
    CELL_SHAPE_DERIV = 1,
    CELL_REV_PAR = 2,
    CELL_SLICE_CELL = 3,
    CELL_CUT_CELL = 4,
    CELL_ISOLINE = 5,
    CELL_VOL_INTEGR = 6,
    CELL_CONTOUR_CELL = 7,
    CELL_TESSELATE = 8,
    CELL_ALT_SLICE_CELL = 9,
    CELL_ALT_CUT_CELL = 10,
    CELL_ALT_ISOLINE = 11,
    CELL_ALT_CONTOUR_CELL = 12,
};

using mesh_get_array_fn = int (*)(mesh_info* mi, float** out);
// first and end are index triples; end is exclusive.
using mesh_get_sub_coords_fn = int (*)(mesh_info* mi, const int64_t* first, const int64_t* end,
                                       float* out);
using mesh_get_connect_fn = int (*)(mesh_info* mi, int32_t set, int64_t** out);

// Fields in this order; the callbacks return 1 or more on success. The caches (points, coords,
// connect[s]) stay null until a kernel fetches them; what a callback hands out belongs to the
// record and goes with FLDfree_mesh_info. Structured, uniform and rectilinear meshes describe
// their cells as one set.
struct mesh_info {
    OMobj_id* mesh_id;
    int32_t ndim;
    int64_t* dims;
    int32_t nspace;
    int64_t nnodes;
    float* points;
    float* coords;
    float coord_min[3];
    float coord_max[3];
    mesh_methods* methods;
    mesh_get_array_fn get_coords;
    mesh_get_sub_coords_fn get_sub_coords;
    mesh_get_array_fn get_points;
    int32_t ncell_sets;
    int64_t total_ncells;
    int64_t* cell_start;
    int64_t* ncells;
    int32_t* cell_nnodes;
    int32_t* cell_ndim;
    int32_t* cell_order;
    int64_t** connect;
    float** node_uvw;
    OMgeneric_func* cell_methods;
    mesh_get_connect_fn get_connect;
    // The platform's state behind the callbacks; copies of the record share it.
    void* owner;
};

// (field, &record) → 1, or 0 after "cannot create cell table".
int FLDget_mesh_info(OMobj_id field, mesh_info** out);
int FLDfree_mesh_info(mesh_info* mi);

// Location table of a mesh made by its interp_init method (null for uniform and rectilinear
// meshes). FLDinterp_init fills every cache of the record first, so that worker threads only
// read the record and the table afterwards.
int FLDinterp_init(OMobj_id field, mesh_info* mi, void** table);
int FLDinterp_end(void* table);

// Node numbers of the structured cells first .. end - 1, 2^ndim per cell, in the corner order
// of the structured kernels.
int get_connect_struct(int ndim, const int64_t* dims, int64_t first, int64_t end, int64_t* out);
