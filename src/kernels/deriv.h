// Derivatives of node data: the derivative matrix at a point of one cell, and the gradient, curl
// and divergence at every node of a mesh. One method per mesh kind, bound into mesh_methods by
// name:
//
//   cell sets     deriv3d_func         deriv2d_func         grad_func         curl_func  div_func
//   structured    deriv3d_func_struct  deriv2d_func_struct  grad_func_struct  curl_..    div_..
//   uniform       deriv3d_func_unif    deriv2d_func_unif    grad_func_unif    curl_..    div_..
//   rectilinear   deriv3d_func_rect    deriv2d_func_rect    grad_func_rect    curl_..    div_..
//
// Node data is node-major and interleaved (component c of node n at n * veclen + c), of any of
// the seven data types; every derivative is a 32-bit float.
#pragma once

#include <cstdint>

struct mesh_info;

// ---- derivatives at a point ----
//
// (mesh, cell, veclen, node data, dtype, null flag, null value, uvw, deriv ...) → 1 when the
// outputs are written, else 0 (nothing usable written).
//
// cell: the mesh-wide cell number on cell-set meshes; on structured, uniform and rectilinear
// meshes the number of the cell's first corner node (see src/kernels/interp.h for the corner
// order and the parametric frame of a grid cell).
//
// Volume cells: deriv gets 3 x veclen floats, deriv[a * veclen + c] = d(component c)/d(axis a).
// Surface cells (triangles and quadrilaterals anywhere in space): frame gets the cell's local
// frame at the point (3 x 3, columns e1, e2 and the unit normal), local_xyz the cell's node
// positions in that frame (3 floats per node). Scalar data gives deriv[a], the derivative along
// e_a; vector data gives the 2 x 2 matrix deriv[a * 2 + c], the derivative of the vector's
// component along e_c, taken along e_a (the node vectors, their first three components in global
// axes, are projected onto e1 and e2).
//
// 0 also for a cell that touches a null node, a singular cell (no derivative there), a cell
// number the mesh does not have, a cell of the other dimension, and an unknown data type
// ("interpolate: unknown data type" on standard error).
int deriv3d_func(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                 int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                 float* deriv);
int deriv2d_func(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                 int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                 float* deriv, float* frame, float* local_xyz);
int deriv3d_func_struct(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                        int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                        float* deriv);
int deriv2d_func_struct(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                        int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                        float* deriv, float* frame, float* local_xyz);
int deriv3d_func_unif(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                      int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                      float* deriv);
int deriv2d_func_unif(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                      int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                      float* deriv, float* frame, float* local_xyz);
int deriv3d_func_rect(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                      int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                      float* deriv);
int deriv2d_func_rect(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                      int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                      float* deriv, float* frame, float* local_xyz);

// ---- gradient, curl and divergence at every node ----
//
// (mesh, node data, veclen, dtype, null flag, null value, out) → 1 when out (allocated by the
// caller for every node) holds the result: the gradient of scalar data and the curl of vector
// data 3 floats per node (x, y, z), the divergence 1 float per node. With the null flag set,
// every node of every cell that touches a null node gets 0 (UTILderiv_null).
//
// A result of 0 never leaves a partial result: out is as the caller left it when the call fails
// before computing (reported), and all zeros when it is stopped by the user or fails after it
// began.
//
// Cell sets: the mean, over the cells that hold a node and give a derivative there, of each
// cell's derivative at the node (the cell's interpolant differentiated); line and point cells,
// cells of types without shape functions and singular cells give none. A node that no cell gives
// a derivative gets 0. Surface cells give gradients in their tangent plane and curls along their
// normal. The gradient takes veclen 1 and the curl and divergence veclen 2 or more (the first
// three components as a vector, a missing third one as 0); other lengths return 0 without a
// report.
//
// Structured, uniform and rectilinear meshes: finite differences along the grid's indices,
// central inside the grid and one-sided on its boundary; the gradient on 2D and 3D grids
// (veclen 1), the curl and divergence on 3D grids (veclen 3). Structured meshes map the index
// differences to space through the node's own Jacobian (a singular one gives 0 there); a 2D
// structured grid is differentiated in its x-y projection. A grid with a single node along an
// axis it differentiates, or a uniform grid whose corners share a coordinate, is refused with a
// report. Two rectilinear grid lines at one coordinate give no derivative along that axis at
// the nodes between them (0).
int grad_func(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
              int32_t null_flag, const void* null_value, float* out);
int curl_func(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
              int32_t null_flag, const void* null_value, float* out);
int div_func(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
             int32_t null_flag, const void* null_value, float* out);
int grad_func_struct(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                     int32_t null_flag, const void* null_value, float* out);
int curl_func_struct(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                     int32_t null_flag, const void* null_value, float* out);
int div_func_struct(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                    int32_t null_flag, const void* null_value, float* out);
int grad_func_unif(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                   int32_t null_flag, const void* null_value, float* out);
int curl_func_unif(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                   int32_t null_flag, const void* null_value, float* out);
int div_func_unif(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                  int32_t null_flag, const void* null_value, float* out);
int grad_func_rect(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                   int32_t null_flag, const void* null_value, float* out);
int curl_func_rect(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                   int32_t null_flag, const void* null_value, float* out);
int div_func_rect(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                  int32_t null_flag, const void* null_value, float* out);

// ---- zeros around null nodes ----
//
// (mesh, node data, veclen, dtype, null value, out_len, out) → 1; 0 after a report. A node is
// null when its first component equals the null value (in the data's type; for float and
// double data also when either is not a number). Writes 0 into the out_len floats of every node
// of every cell that holds a null node: through the connect lists on cell-set meshes, on grids
// the block of nodes within one index step of the null node.
int UTILderiv_null(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                   const void* null_value, int32_t out_len, float* out);
int UTILderiv_null_struct(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                          const void* null_value, int32_t out_len, float* out);
