// Resampling of a plane through a 3D uniform or rectilinear mesh onto a 2D grid. Of the three
// index axes the one most nearly along the plane's normal is crossed (m); the other two,
// d = (m + 1) mod 3 and g = (m + 2) mod 3, span the output grid of dims[d] x dims[g] samples,
// sample i + dims[d] x j on grid line (i on d, j on g). Each sample gets the two mesh nodes on
// either side of where the plane cuts its grid line along m and the weight between them (0 at
// the first, 1 at the second), so that any node data can be interpolated onto the plane; a
// sample whose line the plane misses is invalid (nodes -1, flag 0, weight unwritten).
//
// Arguments: dims (nx, ny, nz); the mesh's points (uniform: lower then upper corner;
// rectilinear: nx + ny + nz points, three floats each, axis a read from component a of its
// points); the plane N . X = constant; out: the output dims, the output grid's points in the
// plane's frame (out_nspace floats per point, 2 or more: the unit square for a uniform mesh,
// dims[d] + dims[g] points along the two axes for a rectilinear one), the 4 x 4 transform from
// that frame into the mesh's space (row vectors: P0 + u U + v V), and per sample the first and
// second nodes, the weight and the valid flag (platform arrays the caller releases).
// → the number of valid samples; 0 also when nothing is handed over: a zero normal or a bad
// output nspace (reported), or memory that runs out (every output pointer then null).
#pragma once

#include <cstdint>

int rslice_func_unif(const int64_t* dims, const float* points, const float* normal, double constant,
                     int64_t* out_dims, float** out_points, int32_t out_nspace, float* xform,
                     int64_t** first_nodes, int64_t** second_nodes, float** weights,
                     uint8_t** valid);
int rslice_func_rect(const int64_t* dims, const float* points, const float* normal, double constant,
                     int64_t* out_dims, float** out_points, int32_t out_nspace, float* xform,
                     int64_t** first_nodes, int64_t** second_nodes, float** weights,
                     uint8_t** valid);
