// Checks of a geometry object's counts, flags and numbers, and the 3-vector and 4 x 4 matrix
// helpers of the geometry library. Matrices are 16 floats in row order applied to row vectors
// (translation in elements 12, 13, 14); angles of the rotation helpers are in degrees unless
// said otherwise.
#pragma once

#include <cstdint>

struct GEOMobj;

// Receives each message of GEOMcheck_obj as one text.
using GEOMcheck_reporter = void (*)(const char* message);

// 1 when the object passes every test, 0 at the first failure (reported; values out of range
// are reported without failing). Without a reporter messages go to the error stream as
// "GEOMcheck_obj error: <message>".
int GEOMcheck_obj(const GEOMobj* obj, int unused, GEOMcheck_reporter reporter);
// Whether "ZIV_GEOM_VERIFY" is set (read once per process).
bool GEOMverify_enabled();
// Whether "ZIV_GEOM_DEBUG" is set (read once per process).
bool GEOMdebug_enabled();
// Forgets both settings, so that the next question reads the environment again (tests).
void GEOMreset_env_switches();

void GEOMvec_sub(float* result, const float* a, const float* b);
void GEOMvec_add(float* result, const float* a, const float* b);
void GEOMvec_copy(float* result, const float* a);
void GEOMvec_cross(float* result, const float* a, const float* b);
void GEOMvec_cross_product(float* result, const float* a, const float* b);
// (p1 - p0) x (p2 - p0), not normalised.
void GEOMtri_normal(const float* p0, const float* p1, const float* p2, float* result);
// To length 1; a zero vector becomes (0, 0, 1).
void GEOMvec_normalize(float* v);
float GEOMsqrtf(double value);
void GEOMnop();

void GEOMmat_identity(float* m);
void GEOMmat_copy(float* result, const float* m);
void GEOMmat_rotate_x(float degrees, float* result);
void GEOMmat_rotate_y(float degrees, float* result);
void GEOMmat_rotate_z(float degrees, float* result);
void GEOMmat_translate(float* result, float tx, float ty, float tz);
void GEOMmat_scale(float* result, float sx, float sy, float sz);
// In place; a point at infinity (w = 0) becomes the largest float on every axis.
void GEOMmat_transform_point(float* point, const float* m);
// result = a x b; result may be a or b.
void GEOMmat_multiply(const float* a, const float* b, float* result);
// Row-major (r x n) x (n x c).
void GEOMmat_multiply_general(const float* a, const float* b, float* result, int r, int n,
                              int c);
void GEOMmat_transpose(float* result, const float* m);
// 0 with the inverse stored; 1 when the determinant is below 1e-30 in magnitude (result
// untouched). result may be m.
int GEOMmat_invert(float* result, const float* m);
// The determinant; the inverse is stored when it is at least 1e-30 in magnitude, else 0 is
// returned and nothing stored.
float GEOMmat3_invert(float* result, const float* m9);
// Of the 2 x 2 matrix (a, b, c, d): the determinant; stores a / det and -b / det when it is at
// least 1e-30 in magnitude, else returns 0 and stores nothing.
float GEOMmat2_solve(float* result, const float* m4);
void GEOMmat_orthonormalize(float* result, const float* m);
// Rotation about the axis (x, y, z) through the origin, angle in radians.
void GEOMmat_rotate_axis(float* result, float x, float y, float z, float radians);
// The local linear map of the point transform of m, without translation.
void GEOMmat_linear_part(float* result, const float* m);

// result[i] = source[index[i]] (32-bit values); pairs for GEOMgather_pairs.
void GEOMgather_ints(int64_t n, const int64_t* index, int32_t* result, const int32_t* source);
void GEOMgather_pairs(int64_t n, const int64_t* index, float* result, const float* source);
