// Interpolation at a point: whether a point lies in a given cell (and where, in the cell's
// parametric coordinates), node data weighted by the cell's shape functions at parametric points,
// and the coordinate bounds of cells. One function per mesh kind, bound into mesh_methods by name:
//
//   cell sets     interp_cell_func         interp_data_func         cell_extent_func
//   structured    interp_cell_func_struct  interp_data_func_struct  cell_extent_func_struct
//   uniform       interp_cell_func_unif    interp_data_func_struct  cell_extent_func_unif
//   rectilinear   interp_cell_func_rect    interp_data_func_struct  cell_extent_func_rect
//
// Cell numbers: on cell-set meshes the mesh-wide number (cell_start[set] + index in the set); on
// structured, uniform and rectilinear meshes the number of the cell's first corner node,
// i + j * d0 + k * d0 * d1. A structured cell's corners, in order, are the nodes at index offsets
// (1,0,0) (0,0,0) (0,1,0) (1,1,0) (1,0,1) (0,0,1) (0,1,1) (1,1,1); the first 2, 4 or 8 of them
// make its line, quadrilateral or hexahedron. Index fractions f (-1 at the cell's lower node
// plane, +1 at its upper one) become parametric coordinates as r = -f0 (1D), (r, s) = (-f0, f1)
// (2D) and (r, s, t) = (f1, f0, -f2) (3D).
//
// Results: 1 success (the point lies in the cell); 0 not inside, or failure; -1 from interp_cell
// on cell-set and structured meshes when the inverse mapping failed.
#pragma once

#include <cstdint>

#include "src/kernels/cell_lib.h"

struct mesh_info;

// (mesh, cell, point (3 floats), check, tol, rst out). With check non-zero a cell-set or
// structured cell is first rejected when the point lies beyond its bounding box widened by tol
// (coordinate units); on uniform and rectilinear meshes tol widens the parametric range instead.
int interp_cell_func(mesh_info* mesh, int64_t cell, const float* point, int32_t check, double tol,
                     float* rst);
int interp_cell_func_struct(mesh_info* mesh, int64_t cell, const float* point, int32_t check,
                            double tol, float* rst);
int interp_cell_func_unif(mesh_info* mesh, int64_t cell, const float* point, int32_t check,
                          double tol, float* rst);
int interp_cell_func_rect(mesh_info* mesh, int64_t cell, const float* point, int32_t check,
                          double tol, float* rst);

// (mesh, cell, veclen, node data (node-major, interleaved), dtype, null flag, null value,
// npoints, rst (3 floats per point), out (veclen floats per point)) → 1; 0 when the cell touches
// a null node (out[0 .. veclen-1] then holds the null value as float) or on failure. Values are
// weighted in single precision whatever their type.
int interp_data_func(mesh_info* mesh, int64_t cell, int32_t veclen, const void* data, int32_t dtype,
                     int32_t null_flag, const void* null_value, int32_t npoints, const float* rst,
                     float* out);
// Structured, uniform and rectilinear meshes (the first-order element of their one cell set).
int interp_data_func_struct(mesh_info* mesh, int64_t cell, int32_t veclen, const void* data,
                            int32_t dtype, int32_t null_flag, const void* null_value,
                            int32_t npoints, const float* rst, float* out);
// The same over a given node list and shape function.
int interp_data_cell(const int64_t* nodes, int32_t nnodes, kt_kernels::cell_shape_fn shape_func,
                     int32_t veclen, const void* data, int32_t dtype, int32_t null_flag,
                     const void* null_value, int32_t npoints, const float* rst, float* out);

// (mesh, cell, lo, hi): the cell's coordinate bounds, nspace floats each → 1, 0 on failure.
int cell_extent_func(mesh_info* mesh, int64_t cell, float* lo, float* hi);
int cell_extent_func_struct(mesh_info* mesh, int64_t cell, float* lo, float* hi);
int cell_extent_func_unif(mesh_info* mesh, int64_t cell, float* lo, float* hi);
int cell_extent_func_rect(mesh_info* mesh, int64_t cell, float* lo, float* hi);
// The bounds of the nodes of every cell of every set → 1 (lo and hi untouched when there are no
// cells), 0 on failure.
int cells_extent(mesh_info* mesh, float* lo, float* hi);

namespace kt_kernels {

// Node coordinates of more nodes than this cannot be gathered for one cell.
inline constexpr int INTERP_MAX_CELL_NODES = 42;

// The first n (2, 4 or 8) corners of structured cell `cell`, in corner order → true; false when
// the number is not the first corner of a cell of the grid. An axis of one node contributes no
// offset: the corners there are the same nodes again.
bool struct_cell_corners(const mesh_info* mi, int64_t cell, int n, int64_t* nodes);

// Index fractions of a point in a regular cell (ndim of them) as the parametric coordinates of
// the cell's element; rst entries beyond the element's dimension are left as they are.
void struct_fractions_to_rst(int ndim, const float* f, float* rst);

}  // namespace kt_kernels
