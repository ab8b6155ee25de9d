// Measures of cells and integrals of node data over them, by Gauss quadrature in every cell.
#pragma once

#include <cstdint>

struct mesh_info;

// Total length, area or volume of the cells of the sets of dimension dim (cell_ndim) that have a
// vol_integr method, and the integral of one scalar value per node over them (data may be null:
// then only the measure). A cell that touches a null node adds to neither total. → 1 with both
// totals; 0 (both totals 0) after the first cell that fails, reported once.
int UTILvol_integr(mesh_info* mi, int32_t dim, const void* data, int32_t dtype, int32_t null_flag,
                   const void* null_value, float* measure, float* integral);

// The per-cell kernels of first-order lines, triangles, quadrilaterals, tetrahedra, hexahedra
// and prisms: (mesh, set, cell of the set, data, dtype, null flag, null value, cell measure,
// cell integral) → 1 (also for a cell skipped for a null node, which measures 0), 0 on failure
// (both outputs 0).
int vol_integr_line_1(mesh_info* mi, int32_t set, int64_t cell, const void* data, int32_t dtype,
                      int32_t null_flag, const void* null_value, float* cell_measure,
                      float* cell_integral);
int vol_integr_tri_1(mesh_info* mi, int32_t set, int64_t cell, const void* data, int32_t dtype,
                     int32_t null_flag, const void* null_value, float* cell_measure,
                     float* cell_integral);
int vol_integr_quad_1(mesh_info* mi, int32_t set, int64_t cell, const void* data, int32_t dtype,
                      int32_t null_flag, const void* null_value, float* cell_measure,
                      float* cell_integral);
int vol_integr_tet_1(mesh_info* mi, int32_t set, int64_t cell, const void* data, int32_t dtype,
                     int32_t null_flag, const void* null_value, float* cell_measure,
                     float* cell_integral);
int vol_integr_hex_1(mesh_info* mi, int32_t set, int64_t cell, const void* data, int32_t dtype,
                     int32_t null_flag, const void* null_value, float* cell_measure,
                     float* cell_integral);
int vol_integr_prism_1(mesh_info* mi, int32_t set, int64_t cell, const void* data, int32_t dtype,
                       int32_t null_flag, const void* null_value, float* cell_measure,
                       float* cell_integral);
