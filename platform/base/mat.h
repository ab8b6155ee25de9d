// Small matrix operations. 4 × 4 matrices are float, row-major, and multiply row vectors from
// the right (p' = p · M), so the translation sits in row 3. Unless a call says otherwise the
// result may alias any input. 3 × 3 and 2 × 2 matrices and general m × n ones are flat,
// row-major float arrays; vectors are raw float pointers.
//
// Rotation sense: MATmat4_x_rotate, MATmat4_y_rotate and MATmat4_rotate turn right-handed,
// counter-clockwise when looking down the axis toward the origin (x by 90 degrees takes
// (0, 1, 0) to (0, 0, 1)). MATmat4_z_rotate turns the other way (z by 90 degrees takes
// (1, 0, 0) to (0, -1, 0)): the angle decompositions of the transform editors negate z, and
// Rx(a) · Ry(b) · Rz(c) must decompose back to (a, b, c).
#pragma once

using Matr4 = float[4][4];

void MATmat4_identity(Matr4 m);
void MATmat4_copy(const Matr4 src, Matr4 dst);
// r = a · b.
void MATmat4_multiply(const Matr4 a, const Matr4 b, Matr4 r);
// r = m⁻¹ → 1; for a singular m → 0 with r the identity.
int MATmat4_inverse(Matr4 r, const Matr4 m);
// r = mᵀ.
void MATmat4_transpose(Matr4 r, const Matr4 m);
// Makes the rows of the upper 3 × 3 part orthonormal (Gram-Schmidt, row 0 first), keeping
// row 3 and column 3 → 1; 0 with m unchanged when the rows are linearly dependent.
int MATmat4_orthonormalize(Matr4 m);

// Builders: each overwrites m completely.
void MATmat4_scale(Matr4 m, float sx, float sy, float sz);
// The identity with (x, y, z) in row 3.
void MATmat4_translate(Matr4 m, float x, float y, float z);
// Angles in degrees.
void MATmat4_x_rotate(Matr4 m, float degrees);
void MATmat4_y_rotate(Matr4 m, float degrees);
void MATmat4_z_rotate(Matr4 m, float degrees);
// The angles in degrees about x, y and z of the pure rotation r (doubles, row-major) that the
// builders above turn back into r as Rx · Ry · Rz → 1; 0, with the angles untouched, when r
// gives none (an entry r[2] beyond ±1). Near gimbal lock (the y turn at ±90 degrees) the z
// angle is 0 and x takes the whole turn about the shared axis.
int MATmat4_rotation_angles(const double r[16], double degrees[3]);
// Rotation about the axis (ax, ay, az) (normalised here; a zero axis gives the identity), angle
// in radians.
void MATmat4_rotate(Matr4 m, float ax, float ay, float az, float radians);
// Symmetric perspective frustum for points whose depth z (distance in front of the eye) is
// positive: the full field of view in degrees maps to x, y in -1..1, and after the division by
// w = z the near plane lands at depth 1 and the far plane at -1. → 1; 0 with m the identity
// (reported) when fov is outside (0, 180) or near equals far.
int MATmat4_perspect(float fov_degrees, float near_z, float far_z, Matr4 m);
// The projection p locally as an affine matrix: q is the Jacobian of p's mapping to normalised
// device coordinates at the centre of the view volume (the point p maps to the origin), with
// its translation, so that q⁻¹ turns a unit device step into a step before the projection. An
// affine p gives itself with column 3 made (0, 0, 0, 1). → 1; 0 with q the identity when p has
// no such centre.
int MATmat4_sample_perspect(Matr4 q, const Matr4 p);
// The space dimension that points of dimension dim_in need after m: 2 becomes 3 when m leads
// out of the z = 0 plane (x or y feed z, or a z translation); otherwise dim_in. → 1.
int MATmat4_xform_dim(const Matr4 m, int dim_in, int* dim_out);

// 1 when the n × n matrix is exactly the identity.
int MATmat_is_identity(const float* m, int n);
inline int MATmat_is_identity(const Matr4 m, int n) {
    return MATmat_is_identity(&m[0][0], n);
}

// out = (v, 1) · m without division by w; out may be v.
void MATvec3_mat4_multiply(const float* v, const Matr4 m, float* out);
void MATvec3_copy(const float* src, float* dst);

// Batches of n points or vectors; out may be in, except for MATxform_verts (4 floats out per 3
// in).
// Directions: (v, 0) · m.
void MATxform_vecs(int n, const float* in, const Matr4 m, float* out);
// Homogeneous points: xyz in, (p, 1) · m as xyzw out.
void MATxform_verts(int n, const float* in, const Matr4 m, float* out);
// 2-D points: xy in as (x, y, 0, 1), xy out; w is ignored.
void MATxform_verts2(int n, const float* in, const Matr4 m, float* out);
// 3-D points: xyz in, xyz out divided by w (when w is not 0), so that a projection lands in
// device coordinates and an inverted one leads back.
void MATxform_verts3(int n, const float* in, const Matr4 m, float* out);
// 3-D points to 2-D: as MATxform_verts3, keeping x and y. `space` is the drawn object's space
// setting, which the caller has already used to choose this call; the mapping is the same.
void MATxform_verts3to2(int n, const float* in, const Matr4 m, float* out, int space);
// Normalises n vectors of 3 in place; zero vectors stay zero.
void MATnormalize_vecs(int n, float* v);

// r (m × k) = a (m × n) · b (n × k), row-major; r may alias a when k ≤ n (the usual case is one
// vector, m = 1, written back over itself).
void MATvec_by_mat(const float* a, const float* b, float* r, int m, int n, int k);
// r = aᵀ for 3 × 3; r may be a.
void MATmat3_transpose(float* r, const float* a);
// Inverts in place → the determinant; for a singular matrix 0 with m unchanged.
float MATmat2_inverse(float* m);
float MATmat3_inverse(float* m);
