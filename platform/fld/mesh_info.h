// The description of a field's mesh that every kernel takes first: sizes, lazily filled caches
// of coordinates, points and connectivity with the callbacks that fill them, and the operations
// of the mesh's kind and of each cell set's type, bound by name and slot from the function
// registry.
#pragma once

#include <cstdint>

#include "platform/base/func_registry.h"
#include "platform/om/om.h"

struct mesh_info;
struct block_table;
struct iso_edge_table;
struct band_edge_table;

// ---- kernel slots ----
//
// Every slot has the function type of the kernels it holds and a registry family of its own
// (OMfunc_slot): kernels are registered with OMadd_slot_func<slot> and bound with
// OMname_to_slot_func<slot>, so that a name registered for another slot is reported and leaves
// the slot empty instead of being called through the wrong signature.

// The operations of a mesh kind. The methods take the arguments of their entry functions
// (src/kernels/mod_util.h) in the same order; rslice alone takes them without the record.
namespace mesh_slot {
using interp_init =
    OMfunc_slot<int (*)(mesh_info* mi, block_table** table), OM_FUNC_MESH_INTERP_INIT>;
using find_cell = OMfunc_slot<int (*)(mesh_info* mi, block_table* table, const float* point,
                                      int64_t* cell, float* rst),
                              OM_FUNC_MESH_FIND_CELL>;
using interp_cell = OMfunc_slot<int (*)(mesh_info* mi, int64_t cell, const float* point,
                                        int32_t check, double tol, float* rst),
                                OM_FUNC_MESH_INTERP_CELL>;
using interp_data =
    OMfunc_slot<int (*)(mesh_info* mi, int64_t cell, int32_t veclen, const void* data,
                        int32_t dtype, int32_t null_flag, const void* null_value, int32_t npoints,
                        const float* rst, float* out),
                OM_FUNC_MESH_INTERP_DATA>;
using cell_extent = OMfunc_slot<int (*)(mesh_info* mi, int64_t cell, float* lo, float* hi),
                                OM_FUNC_MESH_CELL_EXTENT>;
using coord_list = OMfunc_slot<int (*)(mesh_info* mi, int64_t n, const int64_t* nodes, float* out),
                               OM_FUNC_MESH_COORD_LIST>;
using data_list =
    OMfunc_slot<int64_t (*)(mesh_info* mi, int32_t type, int32_t veclen, const void* data,
                            int64_t n, const int64_t* nodes, void* out),
                OM_FUNC_MESH_DATA_LIST>;
using isosurf =
    OMfunc_slot<int (*)(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                        const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                        int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                        int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                        int64_t* tri_connect_size, int64_t* set_counts, int64_t** set_maps),
                OM_FUNC_MESH_ISOSURF>;
using isoline =
    OMfunc_slot<int (*)(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                        const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                        int64_t** max_node, int64_t* nsegs, int64_t** connect,
                        int64_t* connect_size, int64_t* set_counts, int64_t** set_maps),
                OM_FUNC_MESH_ISOLINE>;
using cut = OMfunc_slot<int (*)(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                                const void* null_value, double level, int32_t side, int64_t* nkept,
                                int64_t** kept, int64_t* nnew, int64_t** min_node,
                                int64_t** max_node, int64_t* ncells, int64_t** connect,
                                int64_t* connect_size, int64_t* map_counts, int64_t** map_lists),
                        OM_FUNC_MESH_CUT>;
using eval_coord = OMfunc_slot<int (*)(mesh_info* mi, int64_t n, const int64_t* min_node,
                                       const int64_t* max_node, const float* t, float* out),
                               OM_FUNC_MESH_EVAL_COORD>;
using glyph =
    OMfunc_slot<int (*)(mesh_info* mi, int32_t type, int32_t glyph_veclen, const void* glyph_data,
                        int32_t null_flag, const void* null_value, int32_t scale_veclen,
                        int32_t map_veclen, const void* scale_data, const void* map_data,
                        int32_t orient, int32_t axis_scale, int32_t normalize, double scale,
                        const int32_t* axis_flags, const float* node_xform, int64_t glyph_nnodes,
                        int32_t glyph_nspace, const float* glyph_coords, const float* glyph_xform,
                        int32_t out_nspace, float* out_coords, void* out_values),
                OM_FUNC_MESH_GLYPH>;
using thresh_null =
    OMfunc_slot<int (*)(mesh_info* mi, const void* data, int32_t type, const void* null_value,
                        int64_t* nkept, int64_t** nodes, int32_t nsets, int64_t** cell_lists,
                        int64_t* ncells, int64_t** connect, int64_t* connect_size),
                OM_FUNC_MESH_THRESH_NULL>;
using rslice = OMfunc_slot<int (*)(const int64_t* dims, const float* points, const float* normal,
                                   double constant, int64_t* out_dims, float** out_points,
                                   int32_t out_nspace, float* xform, int64_t** first_nodes,
                                   int64_t** second_nodes, float** weights, uint8_t** valid),
                           OM_FUNC_MESH_RSLICE>;
// Gradient, curl and divergence share one signature; their families keep them apart.
using field_op_fn = int (*)(mesh_info* mi, const void* node_data, int32_t veclen, int32_t type,
                            int32_t null_flag, const void* null_value, float* out);
using grad = OMfunc_slot<field_op_fn, OM_FUNC_MESH_GRAD>;
using curl = OMfunc_slot<field_op_fn, OM_FUNC_MESH_CURL>;
using div = OMfunc_slot<field_op_fn, OM_FUNC_MESH_DIV>;
using deriv3d = OMfunc_slot<int (*)(mesh_info* mi, int64_t cell, int32_t veclen,
                                    const void* node_data, int32_t type, int32_t null_flag,
                                    const void* null_value, const float* uvw, float* deriv),
                            OM_FUNC_MESH_DERIV3D>;
using deriv2d =
    OMfunc_slot<int (*)(mesh_info* mi, int64_t cell, int32_t veclen, const void* node_data,
                        int32_t type, int32_t null_flag, const void* null_value, const float* uvw,
                        float* deriv, float* frame, float* local_xyz),
                OM_FUNC_MESH_DERIV2D>;
using contour =
    OMfunc_slot<int (*)(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                        const void* null_value, double level_min, double level_max, int64_t* nkept,
                        int64_t** node_map, int64_t* nnew, int64_t** new_min, int64_t** new_max,
                        uint8_t** new_level, int64_t* ncells, int64_t** connect,
                        int64_t* connect_size, int32_t nspace, float** coords, int64_t* nlines_min,
                        int64_t** lines_min, int64_t* nlines_max, int64_t** lines_max),
                OM_FUNC_MESH_CONTOUR>;
using cell_to_node =
    OMfunc_slot<int (*)(mesh_info* mi, int32_t set, int32_t type, const void* cell_data,
                        int32_t veclen, int32_t null_flag, const void* null_value, int32_t power,
                        void* node_data, float** weights, char** marks),
                OM_FUNC_MESH_CELL_TO_NODE>;
}  // namespace mesh_slot

// The operations of a cell set's type and order.
namespace cell_slot {
// A shape function writes the n values N_i at (r, s, t); its derivative the dim x n matrix D.
using shape_fn = void (*)(const float* rst, float* out);
using shape_func = OMfunc_slot<shape_fn, OM_FUNC_CELL_SHAPE_FUNC>;
using shape_deriv = OMfunc_slot<shape_fn, OM_FUNC_CELL_SHAPE_DERIV>;
using rev_par =
    OMfunc_slot<int (*)(const float* X, const float* P, float* rst), OM_FUNC_CELL_REV_PAR>;
// The per-set isosurface kernels of volume cells and isoline kernels of surface cells.
using iso_cell_fn = int (*)(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                            iso_edge_table* table, int64_t** connect, int64_t* size,
                            int64_t* capacity, int64_t** cell_map);
using slice_cell = OMfunc_slot<iso_cell_fn, OM_FUNC_CELL_SLICE_CELL>;
using cut_cell =
    OMfunc_slot<int (*)(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                        int32_t side, int64_t nkept, const int64_t* node_map, iso_edge_table* table,
                        int64_t* ncells, int64_t** connect, int64_t* connect_size,
                        int64_t* connect_cap, int64_t* map_counts, int64_t** map_lists),
                OM_FUNC_CELL_CUT_CELL>;
using isoline = OMfunc_slot<iso_cell_fn, OM_FUNC_CELL_ISOLINE>;
using vol_integr = OMfunc_slot<int (*)(mesh_info* mi, int32_t set, int64_t cell, const void* data,
                                       int32_t dtype, int32_t null_flag, const void* null_value,
                                       float* cell_measure, float* cell_integral),
                               OM_FUNC_CELL_VOL_INTEGR>;
using contour_cell =
    OMfunc_slot<int (*)(mesh_info* mi, int32_t set, int32_t dtype, const void* node_data,
                        int32_t null_flag, const void* null_value, double level_min,
                        double level_max, int64_t nkept, const int64_t* node_map,
                        band_edge_table* table, int64_t* ncells, int64_t** connect,
                        int64_t* connect_size, int64_t* capacity, int64_t* nlines_min,
                        int64_t** lines_min, int64_t* nlines_max, int64_t** lines_max),
                OM_FUNC_CELL_CONTOUR_CELL>;
using tesselate = OMfunc_slot<int (*)(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                                      int64_t** out_connect, int32_t* out_nnodes),
                              OM_FUNC_CELL_TESSELATE>;
}  // namespace cell_slot

// The 21 operations of one mesh kind, in this order; an empty slot is null.
struct mesh_methods {
    mesh_slot::interp_init::type interp_init;
    mesh_slot::find_cell::type find_cell;
    mesh_slot::interp_cell::type interp_cell;
    mesh_slot::interp_data::type interp_data;
    mesh_slot::cell_extent::type cell_extent;
    mesh_slot::coord_list::type coord_list;
    mesh_slot::data_list::type data_list;
    mesh_slot::isosurf::type isosurf;
    mesh_slot::isoline::type isoline;
    mesh_slot::cut::type cut;
    mesh_slot::eval_coord::type eval_coord;
    mesh_slot::glyph::type glyph;
    mesh_slot::thresh_null::type thresh_null;
    mesh_slot::rslice::type rslice;
    mesh_slot::grad::type grad;
    mesh_slot::curl::type curl;
    mesh_slot::div::type div;
    mesh_slot::deriv3d::type deriv3d;
    mesh_slot::deriv2d::type deriv2d;
    mesh_slot::contour::type contour;
    mesh_slot::cell_to_node::type cell_to_node;
};
inline constexpr int MESH_METHODS_COUNT = 21;
static_assert(sizeof(mesh_methods) == MESH_METHODS_COUNT * sizeof(OMgeneric_func));

// The block of cell methods of one cell set: the operations of its type and order. A
// second-order set also gets, in the alternate slots, the extraction kernels of the first-order
// cells its tessellation yields; the extraction methods read the primary slot and fall back to
// the alternate one when it is empty. A block has the size of 256 slots; those past the named
// ones stay empty.
inline constexpr int CELL_METHODS_PER_SET = 256;
struct cell_method_block {
    cell_slot::shape_func::type shape_func;
    cell_slot::shape_deriv::type shape_deriv;
    cell_slot::rev_par::type rev_par;
    cell_slot::slice_cell::type slice_cell;
    cell_slot::cut_cell::type cut_cell;
    cell_slot::isoline::type isoline;
    cell_slot::vol_integr::type vol_integr;
    cell_slot::contour_cell::type contour_cell;
    cell_slot::tesselate::type tesselate;
    cell_slot::slice_cell::type alt_slice_cell;
    cell_slot::cut_cell::type alt_cut_cell;
    cell_slot::isoline::type alt_isoline;
    cell_slot::contour_cell::type alt_contour_cell;
    OMgeneric_func unused[CELL_METHODS_PER_SET - 13];
};
static_assert(sizeof(cell_method_block) == CELL_METHODS_PER_SET * sizeof(OMgeneric_func));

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
    cell_method_block* cell_methods;  // one block per set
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
