// Key-frame interpolation: easing, the per-kind interpolation routines and the matrix and
// quaternion helpers they use. Matrices are row-major 4x4 transforming row vectors
// (translation in the last row); quaternions are (x, y, z, w); degree triples keep x and y and
// hold z negated.
#pragma once

#include <cstdint>

// Replaces *u by its eased value for easing order 0..3; a fraction outside [0, 1] or an order
// outside 0..3 is reported and gives 0 (the lower key's value).
void ANIM_interp_ease(float* u, int order);

// Index i of the lower bracketing key for a time strictly inside the track, and its fraction.
bool ANIM_bracket(const float* keys, int64_t n, float t, int64_t* i, float* u);

// Scalar tracks: compute into *value; return 1 when *value is to be written back.
int ANIM_interp_int(const float* keys, const int* vals, int64_t n, float t, int order, int* value);
int ANIM_interp_float(const float* keys, const float* vals, int64_t n, float t, int order,
                      float* value);
int ANIM_interp_double(const float* keys, const double* vals, int64_t n, float t, int order,
                       double* value);
int ANIM_interp_long(const float* keys, const int64_t* vals, int64_t n, float t, int order,
                     int64_t* value);

// Array tracks: nvals values, n blocks of nvals / n; fills one block of out.
int ANIM_interp_int_array(const float* keys, const int* vals, int64_t n, int64_t nvals, float t,
                          int order, int* out);
int ANIM_interp_float_array(const float* keys, const float* vals, int64_t n, int64_t nvals, float t,
                            int order, float* out);
int ANIM_interp_double_array(const float* keys, const double* vals, int64_t n, int64_t nvals,
                             float t, int order, double* out);
int ANIM_interp_long_array(const float* keys, const int64_t* vals, int64_t n, int64_t nvals,
                           float t, int order, int64_t* out);

// String tracks: index of the key whose string holds at t, or -1 when nothing is to be written.
int64_t ANIM_string_key(const float* keys, int64_t n, float t);

// Transform tracks. Outcome of one evaluation.
enum class XformWrite { none, written, bad_mode };
// reverse receives 1 or 0 when the quaternion path decides it, and is left alone otherwise.
XformWrite ANIM_interp_xform(const float* keys, const float* vals, int64_t n, int64_t nvals,
                             float t, int quat_or_euler, int order, int* reverse, float out[16]);

void ANIM_mat_float_to_double(const float in[16], double out[16]);
void ANIM_mat_double_to_float(const double in[16], float out[16]);
void ANIM_mat4_mult(const double a[16], const double b[16], double p[16]);
void ANIM_mat_rot_scale(const double m[16], double scale[3], double rot[16]);
void ANIM_mat_to_euler(const double m[16], double deg[3]);
void ANIM_mat_to_quat(const double m[16], double q[4]);
void ANIM_quat_slerp(const double q1[4], const double q2[4], double u, double out[4]);
void ANIM_quat_to_mat(const double q[4], double m[16]);
// Rotation matrix of a degree triple (x, y, -z convention above).
void ANIM_euler_to_mat(const double deg[3], double m[16]);
