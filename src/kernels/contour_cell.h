// The solid contour of cell-set meshes: the contour method and the per-set band kernels of the
// contour_cell slots.
#pragma once

#include <cstdint>

#include "platform/fld/mesh_info.h"
#include "src/kernels/contour_band.h"

// Kept count of the nodes whose value v satisfies level_min <= v <= level_max (and, with the
// null flag, differs from the null value; a NaN never); map[i] = its number among them, else
// -1. -1 after the "unknown data type" report (map untouched).
int64_t UTILcontour_node_map(int64_t nnodes, int32_t dtype, const void* data, int32_t null_flag,
                             const void* null_value, double level_min, double level_max,
                             int64_t* map);

// The contour method of cell-set meshes (the arguments of UTILcontour).
int contour_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                 const void* null_value, double level_min, double level_max, int64_t* nkept,
                 int64_t** node_map, int64_t* nnew, int64_t** new_min, int64_t** new_max,
                 uint8_t** new_level, int64_t* ncells, int64_t** connect, int64_t* connect_size,
                 int32_t nspace, float** coords, int64_t* nlines_min, int64_t** lines_min,
                 int64_t* nlines_max, int64_t** lines_max);

using contour_cell_fn = std::remove_pointer_t<cell_slot::contour_cell::type>;
contour_cell_fn contour_cell_hex_1;
contour_cell_fn contour_cell_prism_1;
contour_cell_fn contour_cell_pyr_1;
contour_cell_fn contour_cell_tet_1;
contour_cell_fn contour_cell_quad_1;
contour_cell_fn contour_cell_tri_1;
