// From a point in space to parametric coordinates within one cell, with the answer whether the
// point lies inside. First-order lines, triangles and tetrahedra are solved directly; the other
// kinds by a Newton iteration on the shape functions. The tolerances are loose on purpose: a
// probe needs the right cell and a good-enough position, not the last digit.
#include <cmath>

#include "platform/base/mat.h"
#include "src/kernels/cell_lib.h"

namespace {

constexpr double kStepTol = 0.05;  // a step below this on every axis ends the iteration
constexpr int kMaxSteps = 20;
constexpr double kInside = 1.05;       // largest admitted |coordinate| and simplex sum
constexpr double kSimplexMin = -0.05;  // smallest admitted simplex coordinate
constexpr double kOffSurface = 0.05;   // largest distance across a line or surface cell
constexpr double kPlaneTol = 0.001;    // quadrilaterals: normal offset per unit of det

bool within_box(const float* rst, int dim) {
    for (int i = 0; i < dim; ++i)
        if (std::fabs(double(rst[i])) > kInside) return false;
    return true;
}

// Every coordinate in [-0.05, 1.05] and their sum at most 1.05.
bool within_simplex(const float* rst, int dim) {
    double sum = 0;
    for (int i = 0; i < dim; ++i) {
        const double v = rst[i];
        if (v < kSimplexMin || v > kInside) return false;
        sum += v;
    }
    return kInside - sum >= 0;
}

bool small_step(const float* dp, int dim) {
    for (int i = 0; i < dim; ++i)
        if (!(std::fabs(double(dp[i])) < kStepTol)) return false;
    return true;
}

enum class VolumeTest { box, tet, prism };

bool volume_inside(const float* rst, VolumeTest test) {
    switch (test) {
        case VolumeTest::tet:
            return within_simplex(rst, 3);
        case VolumeTest::prism:
            return within_box(rst, 3) && within_simplex(rst, 2);
        case VolumeTest::box:
            break;
    }
    return within_box(rst, 3);
}

// Newton iteration of a volume cell with N nodes, in the coordinates of space.
template <int N>
int newton_volume(const float* X, const float* P, float* rst, const float* start,
                  kt_kernels::cell_shape_fn shape, kt_kernels::cell_shape_fn deriv,
                  VolumeTest test) {
    float Nv[N], D[3 * N], Jinv[9], xp[3], dx[3], dp[3];
    for (int i = 0; i < 3; ++i) rst[i] = start[i];
    float sign = 1;
    for (int steps = 0, iter = 0;; ++iter) {
        shape(rst, Nv);
        deriv(rst, D);
        const float det = jacobian_inv_3d(N, D, X, Jinv);
        // An inverted cell is accepted as long as it stays inverted.
        if (iter == 0 && det < 0) sign = -1;
        if (!(det * sign > 0)) return -1;
        MATvec_by_mat(Nv, X, xp, 1, N, 3);
        for (int i = 0; i < 3; ++i) dx[i] = P[i] - xp[i];
        MATvec_by_mat(dx, Jinv, dp, 1, 3, 3);
        if (small_step(dp, 3)) break;
        for (int i = 0; i < 3; ++i) rst[i] += dp[i];
        if (++steps == kMaxSteps) break;
    }
    return volume_inside(rst, test) ? 1 : 0;
}

// Newton iteration of a triangle or quadrilateral lying anywhere in space, in the local frame
// the Jacobian helper builds at each iterate. Quadrilaterals also reject, at every iterate, a
// point too far off the plane of node 0 for the cell's size.
template <int N>
int newton_surface(const float* X, const float* P, float* rst, const float* start,
                   kt_kernels::cell_shape_fn shape, kt_kernels::cell_shape_fn deriv, bool quad) {
    float Nv[N], D[2 * N], Jinv[4], F[9], local[3 * N], dx[2], dp[2];
    float pf[3] = {}, xp[3] = {};
    rst[0] = start[0];
    rst[1] = start[1];
    float sign = 1;
    for (int steps = 0, iter = 0;; ++iter) {
        shape(rst, Nv);
        deriv(rst, D);
        const float det = jacobian_inv_2d(N, D, X, Jinv, F, local);
        if (iter == 0 && det < 0) sign = -1;
        if (!(det * sign > 0)) return -1;
        MATvec_by_mat(P, F, pf, 1, 3, 3);
        if (quad && std::fabs(double(pf[2]) - local[2]) > kPlaneTol * det * sign) return 0;
        MATvec_by_mat(Nv, local, xp, 1, N, 3);
        dx[0] = pf[0] - xp[0];
        dx[1] = pf[1] - xp[1];
        MATvec_by_mat(dx, Jinv, dp, 1, 2, 2);
        if (small_step(dp, 2)) break;
        rst[0] += dp[0];
        rst[1] += dp[1];
        if (++steps == kMaxSteps) break;
    }
    // Off-surface distance of the last evaluated iterate.
    if (std::fabs(double(pf[2]) - xp[2]) > kOffSurface) return 0;
    if (quad) return within_box(rst, 2) ? 1 : 0;
    return within_box(rst, 2) && within_simplex(rst, 2) ? 1 : 0;
}

double det3(const double* a, const double* b, const double* c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

void cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double norm(const double* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// v = X[node] - P.
void from_point(const float* X, int node, const float* P, double* v) {
    for (int i = 0; i < 3; ++i) v[i] = double(X[3 * node + i]) - P[i];
}

constexpr float kThird = 1.0f / 3.0f;
constexpr float kStartCentre[3] = {0, 0, 0};
constexpr float kStartTri[3] = {kThird, kThird, 0};
constexpr float kStartTet[3] = {0.25f, 0.25f, 0.25f};

}  // namespace

int rev_par_line_1(const float* X, const float* P, float* rst) {
    const float centre = 0;
    float D[2];
    shape_deriv_line_1(&centre, D);
    const float L = jacobian_det_1d(2, D, X);
    if (L == 0 || std::isnan(L)) return -1;
    // Distances to either end, through the same helper so both carry the same factor 1/2.
    const float to0[6] = {X[0], X[1], X[2], P[0], P[1], P[2]};
    const float to1[6] = {X[3], X[4], X[5], P[0], P[1], P[2]};
    const double f = double(jacobian_det_1d(2, D, to0)) / L;
    const double g = double(jacobian_det_1d(2, D, to1)) / L;
    rst[0] = static_cast<float>(2 * f - 1);
    return (f > kInside || g > kInside || f + g > kInside) ? 0 : 1;
}

int rev_par_line_2(const float* X, const float* P, float* rst) {
    float r = 0, Nv[3], D[3], F[9], local[9], pf[3] = {}, xp[3] = {}, inv_len = 0;
    float sign = 1;
    for (int steps = 0, iter = 0;; ++iter) {
        shape_func_line_2(&r, Nv);
        shape_deriv_line_2(&r, D);
        const float L = jacobian_inv_1d(3, D, X, &inv_len, F, local);
        if (iter == 0 && L < 0) sign = -1;
        if (!(L * sign > 0)) return -1;
        MATvec_by_mat(P, F, pf, 1, 3, 3);
        MATvec_by_mat(Nv, local, xp, 1, 3, 3);
        const float dr = (pf[0] - xp[0]) / L;
        if (std::fabs(double(dr)) < kStepTol) break;
        r += dr;
        if (++steps == kMaxSteps) break;
    }
    rst[0] = r;
    const bool across_ok = std::fabs(double(pf[1]) - xp[1]) <= kOffSurface &&
                           std::fabs(double(pf[2]) - xp[2]) <= kOffSurface;
    return std::fabs(double(r)) <= kInside && across_ok ? 1 : 0;
}

int rev_par_tri_1(const float* X, const float* P, float* rst) {
    rst[0] = 0;
    rst[1] = 0;
    double e0[3], e1[3], n[3];
    for (int i = 0; i < 3; ++i) {
        e0[i] = double(X[i]) - X[6 + i];
        e1[i] = double(X[3 + i]) - X[6 + i];
    }
    cross(e0, e1, n);
    const double area2 = norm(n);
    if (!(area2 > 0)) return 0;
    // Sub-areas of 3D triangles: a point off the plane gets larger coordinates.
    double a0[3], a1[3], a2[3], m0[3], m1[3];
    from_point(X, 0, P, a0);
    from_point(X, 1, P, a1);
    from_point(X, 2, P, a2);
    cross(a1, a2, m0);
    cross(a2, a0, m1);
    const double r = (dot(m0, n) > 0 ? 1 : -1) * norm(m0) / area2;
    const double s = (dot(m1, n) > 0 ? 1 : -1) * norm(m1) / area2;
    rst[0] = static_cast<float>(r);
    rst[1] = static_cast<float>(s);
    const bool ok = r >= kSimplexMin && r <= kInside && s >= kSimplexMin && s <= kInside &&
                    kInside - r - s >= 0;
    return ok ? 1 : 0;
}

int rev_par_tet_1(const float* X, const float* P, float* rst) {
    rst[0] = rst[1] = rst[2] = 0;
    double e[3][3];
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) e[k][i] = double(X[3 * k + i]) - X[9 + i];
    const double V = det3(e[0], e[1], e[2]);
    if (V == 0 || std::isnan(V)) return 0;
    double a[4][3];
    for (int k = 0; k < 4; ++k) from_point(X, k, P, a[k]);
    // Barycentric weights of nodes 0, 1 and 2: volumes of the sub-tetrahedra opposite them.
    const double r = det3(a[1], a[3], a[2]) / V;
    const double s = det3(a[3], a[0], a[2]) / V;
    const double t = det3(a[3], a[1], a[0]) / V;
    rst[0] = static_cast<float>(r);
    rst[1] = static_cast<float>(s);
    rst[2] = static_cast<float>(t);
    return within_simplex(rst, 3) ? 1 : 0;
}

int rev_par_tri_2(const float* X, const float* P, float* rst) {
    return newton_surface<6>(X, P, rst, kStartTri, shape_func_tri_2, shape_deriv_tri_2, false);
}

int rev_par_quad_1(const float* X, const float* P, float* rst) {
    return newton_surface<4>(X, P, rst, kStartCentre, shape_func_quad_1, shape_deriv_quad_1, true);
}

int rev_par_quad_2(const float* X, const float* P, float* rst) {
    return newton_surface<8>(X, P, rst, kStartCentre, shape_func_quad_2, shape_deriv_quad_2, true);
}

int rev_par_tet_2(const float* X, const float* P, float* rst) {
    return newton_volume<10>(X, P, rst, kStartTet, shape_func_tet_2, shape_deriv_tet_2,
                             VolumeTest::tet);
}

int rev_par_pyr_1(const float* X, const float* P, float* rst) {
    return newton_volume<5>(X, P, rst, kStartCentre, shape_func_pyr_1, shape_deriv_pyr_1,
                            VolumeTest::box);
}

int rev_par_prism_1(const float* X, const float* P, float* rst) {
    return newton_volume<6>(X, P, rst, kStartTri, shape_func_prism_1, shape_deriv_prism_1,
                            VolumeTest::prism);
}

int rev_par_prism_2(const float* X, const float* P, float* rst) {
    return newton_volume<15>(X, P, rst, kStartTri, shape_func_prism_2, shape_deriv_prism_2,
                             VolumeTest::prism);
}

int rev_par_hex_1(const float* X, const float* P, float* rst) {
    return newton_volume<8>(X, P, rst, kStartCentre, shape_func_hex_1, shape_deriv_hex_1,
                            VolumeTest::box);
}

int rev_par_hex_2(const float* X, const float* P, float* rst) {
    return newton_volume<20>(X, P, rst, kStartCentre, shape_func_hex_2, shape_deriv_hex_2,
                             VolumeTest::box);
}
