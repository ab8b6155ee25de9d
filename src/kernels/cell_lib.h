// The cell library: for every cell type and order a parametric coordinate system, a node
// numbering, shape functions and their derivatives; the Jacobian helpers built on them; the
// inverse mapping from a point in space to parametric coordinates; and the split of
// second-order cells into first-order cells made of the same nodes.
//
// Node numbering, parametric domains and node positions are those of the cell catalogue
// (platform/fld/cell_catalogue.h): corners first, then for second-order cells one node at the
// parametric midpoint of each edge, in the catalogue's edge order.
//
// Matrices are row-major 32-bit floats. D (dim x n) holds dN/dr in row 0, dN/ds in row 1,
// dN/dt in row 2. X holds n rows of (x, y, z). J = D * X, so a parametric step dp (row vector)
// moves the point by dp * J. A local frame F has its three unit axes as columns; x * F are the
// local coordinates of x.
//
// Everything here is pure: no state, no allocation except the tessellated connect lists, no
// reports. Functions keep their registered names and live in the global namespace.
#pragma once

#include <cstdint>

#include "platform/fld/cell_catalogue.h"

// ---- shape functions: (rst, out) ----
// shape_func_* writes the n values N_i; shape_deriv_* writes the dim x n matrix D.

void shape_func_line_1(const float* rst, float* N);
void shape_deriv_line_1(const float* rst, float* D);
void shape_func_line_2(const float* rst, float* N);
void shape_deriv_line_2(const float* rst, float* D);
void shape_func_tri_1(const float* rst, float* N);
void shape_deriv_tri_1(const float* rst, float* D);
void shape_func_tri_2(const float* rst, float* N);
void shape_deriv_tri_2(const float* rst, float* D);
void shape_func_quad_1(const float* rst, float* N);
void shape_deriv_quad_1(const float* rst, float* D);
void shape_func_quad_2(const float* rst, float* N);
void shape_deriv_quad_2(const float* rst, float* D);
void shape_func_tet_1(const float* rst, float* N);
void shape_deriv_tet_1(const float* rst, float* D);
void shape_func_tet_2(const float* rst, float* N);
void shape_deriv_tet_2(const float* rst, float* D);
void shape_func_pyr_1(const float* rst, float* N);
void shape_deriv_pyr_1(const float* rst, float* D);
void shape_func_prism_1(const float* rst, float* N);
void shape_deriv_prism_1(const float* rst, float* D);
void shape_func_prism_2(const float* rst, float* N);
void shape_deriv_prism_2(const float* rst, float* D);
void shape_func_hex_1(const float* rst, float* N);
void shape_deriv_hex_1(const float* rst, float* D);
void shape_func_hex_2(const float* rst, float* N);
void shape_deriv_hex_2(const float* rst, float* D);

// ---- Jacobian helpers (n nodes, D at the point of interest, X the node coordinates) ----

// Jinv (3 x 3) = J^-1 → det J; 0 when J is singular (Jinv then holds J).
float jacobian_inv_3d(int n, const float* D, const float* X, float* Jinv);
// For a triangle or quadrilateral anywhere in space: F (3 x 3) the frame (tangent dX/dr, the
// in-plane normal to it, the cell normal), local (n x 3) = X * F, Jinv (2 x 2) the inverse of
// the in-plane Jacobian D * local → its determinant (0 when singular).
float jacobian_inv_2d(int n, const float* D, const float* X, float* Jinv, float* F, float* local);
// For a line anywhere in space: F the frame (tangent first), local = X * F, inv_len = 1/L → L =
// |dX/dr|. A zero (or NaN) length returns it and writes nothing.
float jacobian_inv_1d(int n, const float* D, const float* X, float* inv_len, float* F,
                      float* local);
// |dX/dr|, |dX/dr x dX/ds| and the signed det J.
float jacobian_det_1d(int n, const float* D, const float* X);
float jacobian_det_2d(int n, const float* D, const float* X);
float jacobian_det_3d(int n, const float* D, const float* X);

// ---- inverse mapping: (X, P, rst) → 1 inside, 0 outside, -1 failed ----
// Failed: the Jacobian vanished or changed sign (rst holds the last iterate), or a first-order
// line has zero length (r unwritten). A degenerate first-order triangle or tetrahedron gives 0
// with rst at zero. rev_par_line_2 writes r only when it gets as far as the inside test.

int rev_par_line_1(const float* X, const float* P, float* rst);
int rev_par_line_2(const float* X, const float* P, float* rst);
int rev_par_tri_1(const float* X, const float* P, float* rst);
int rev_par_tri_2(const float* X, const float* P, float* rst);
int rev_par_quad_1(const float* X, const float* P, float* rst);
int rev_par_quad_2(const float* X, const float* P, float* rst);
int rev_par_tet_1(const float* X, const float* P, float* rst);
int rev_par_tet_2(const float* X, const float* P, float* rst);
int rev_par_pyr_1(const float* X, const float* P, float* rst);
int rev_par_prism_1(const float* X, const float* P, float* rst);
int rev_par_prism_2(const float* X, const float* P, float* rst);
int rev_par_hex_1(const float* X, const float* P, float* rst);
int rev_par_hex_2(const float* X, const float* P, float* rst);

// ---- tessellation of second-order cells ----
// (ncells, connect, &out_ncells, &out_connect, &out_nnodes) → 1, or 0 when the output array
// (a DTYPE_LONG platform array the caller releases with ARRfree_f) cannot be had; out_ncells
// and out_nnodes are set first in either case, out_connect is null on failure. Sub-cells of
// one cell follow one another and share the orientation of the parent.
//   line_2 → 2 lines, tri_2 → 4 triangles, quad_2 → 6 triangles, tet_2 → 8 tetrahedra,
//   pyr_2 → 13, prism_2 → 16, hex_2 → 22 tetrahedra.

int tesselate_line_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                     int64_t** out_connect, int32_t* out_nnodes);
int tesselate_tri_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                    int64_t** out_connect, int32_t* out_nnodes);
int tesselate_quad_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                     int64_t** out_connect, int32_t* out_nnodes);
int tesselate_tet_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                    int64_t** out_connect, int32_t* out_nnodes);
int tesselate_pyr_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                    int64_t** out_connect, int32_t* out_nnodes);
int tesselate_prism_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                      int64_t** out_connect, int32_t* out_nnodes);
int tesselate_hex_2(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                    int64_t** out_connect, int32_t* out_nnodes);

// ---- the cell kinds in one table ----

namespace kt_kernels {

// Largest node count of any cell kind: size of every per-cell work array.
inline constexpr int CELL_MAX_NODES = fld::CELL_MAX_NODES;

using cell_shape_fn = void (*)(const float* rst, float* out);
using cell_rev_par_fn = int (*)(const float* X, const float* P, float* rst);
using cell_tesselate_fn = int (*)(int64_t ncells, const int64_t* connect, int64_t* out_ncells,
                                  int64_t** out_connect, int32_t* out_nnodes);

struct cell_kind {
    const char* type;  // "line", "tri", "quad", "tet", "pyr", "prism", "hex"
    int order;         // 1 or 2
    int nnodes;
    int dim;                      // parametric dimension: rows of D
    const float* node_rst;        // nnodes rows of (r, s, t), in node order (the catalogue's)
    cell_shape_fn shape_func;     // null for the 13-node pyramid
    cell_shape_fn shape_deriv;    // null for the 13-node pyramid
    cell_rev_par_fn rev_par;      // null for the 13-node pyramid
    cell_tesselate_fn tesselate;  // second order only
};

// The fourteen kinds (the thirteen with shape functions, then the 13-node pyramid).
inline constexpr int CELL_KIND_COUNT = 14;
extern const cell_kind kCellKinds[CELL_KIND_COUNT];

// The kind of a type name and order, or null.
const cell_kind* find_cell_kind(const char* type, int order);

}  // namespace kt_kernels
