// Stream ribbons. The offset from the line to the second edge is carried from point to point:
// at each point it is made perpendicular to the line's tangent again and turned about the
// tangent by the integrated change of angle, so it never drifts off the normal plane and turns
// only as the flow's streamwise vorticity says. Its length follows exp of the integrated
// spreading of the flow across the line (divergence less the speed's growth along it).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/base/mat.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/interp.h"
#include "src/kernels/mod_util.h"
#include "src/kernels/stream.h"

namespace {

// A direction shorter than this is left as it is instead of being divided by its length.
constexpr float kTiny = 1e-16f;
// No interval's width factor grows by more than e to this power.
constexpr double kMaxGrowth = 10.0;

struct Vec {
    float v[3] = {0, 0, 0};
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};

float dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float length(const Vec& a) {
    return std::sqrt(dot(a, a));
}

Vec cross(const Vec& a, const Vec& b) {
    Vec r;
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
    return r;
}

Vec unit_if_long(Vec a) {
    const float l = length(a);
    if (l > kTiny)
        for (float& x : a.v) x /= l;
    return a;
}

// Point k of a line, zero beyond its nspace coordinates.
Vec point_of(const float* coords, int nspace, int64_t k) {
    Vec p;
    for (int a = 0; a < nspace; ++a) p[a] = coords[k * nspace + a];
    return p;
}

Vec difference(const Vec& a, const Vec& b) {
    Vec r;
    for (int i = 0; i < 3; ++i) r[i] = a[i] - b[i];
    return r;
}

// (0, c, s) times the matrix of rows r0, r1, r2: c · r1 + s · r2.
Vec turn(const Vec& r0, const Vec& r1, const Vec& r2, float c, float s) {
    const float rows[9] = {r0[0], r0[1], r0[2], r1[0], r1[1], r1[2], r2[0], r2[1], r2[2]};
    const float w[3] = {0.0f, c, s};
    Vec out;
    MATvec_by_mat(w, rows, out.v, 1, 3, 3);
    return out;
}

// The spreading (divergence) and the vorticity of the flow at one point of the line, from the
// derivatives of the cell's dimension. A velocity of other than the cell's dimension gives a
// derivative block of another shape: its missing components count as zero and its extra ones
// are not used.
bool flow_terms(mesh_info* mi, int dim, int64_t cell, const float* rst, int32_t veclen,
                const void* data, int32_t type, int32_t null_flag, const void* null_value,
                float* divergence, Vec* vorticity) {
    auto at = [veclen](const float* d, int i, int j) {
        return j < veclen ? d[i * veclen + j] : 0.0f;
    };
    if (dim == 3) {
        float d[9] = {};
        if (UTILderiv3d(mi, cell, veclen, data, type, null_flag, null_value, rst, d) == 0)
            return false;
        *divergence = at(d, 0, 0) + at(d, 1, 1) + at(d, 2, 2);
        (*vorticity)[0] = at(d, 1, 2) - at(d, 2, 1);
        (*vorticity)[1] = at(d, 2, 0) - at(d, 0, 2);
        (*vorticity)[2] = at(d, 0, 1) - at(d, 1, 0);
        return true;
    }
    float d[6] = {}, frame[9] = {}, frame_t[9];
    float local_nodes[3 * kt_kernels::INTERP_MAX_CELL_NODES];
    if (UTILderiv2d(mi, cell, veclen, data, type, null_flag, null_value, rst, d, frame,
                    local_nodes) == 0)
        return false;
    *divergence = at(d, 0, 0) + at(d, 1, 1);
    // The in-plane rotation lies along the cell's normal, the frame's third column.
    const float w[3] = {0.0f, 0.0f, at(d, 0, 1) - at(d, 1, 0)};
    MATmat3_transpose(frame_t, frame);
    MATvec_by_mat(w, frame_t, vorticity->v, 1, 3, 3);
    return true;
}

}  // namespace

void ribbon_integrate_angles(int32_t n, const float* steps, double initial, float* values) {
    if (n < 1) return;
    auto acc = static_cast<float>(initial);
    for (int32_t k = 1; k < n; ++k) {
        const float s = values[k] + values[k - 1];
        values[k - 1] = acc;
        acc = static_cast<float>(static_cast<double>(s) * steps[k] * 0.5 + acc);
    }
    values[n - 1] = acc;
}

void ribbon_width_factors(int32_t n, const float* steps, float* values) {
    if (n < 1) return;
    float acc = 1.0f;
    for (int32_t k = 1; k < n; ++k) {
        double e = static_cast<double>(values[k] + values[k - 1]) * steps[k] * 0.25;
        if (e > kMaxGrowth) e = kMaxGrowth;
        values[k - 1] = acc;
        acc = static_cast<float>(std::exp(e) * acc);
    }
    values[0] = 1.0f;
    values[n - 1] = acc;
}

int UTILribbon(mesh_info* mi, int32_t npoints, int32_t nspace, float* coords,
               const float* velocities, const int64_t* cells, const float* local_coords,
               const float* speeds, const float* steps, int32_t veclen, const void* data,
               int32_t type, int32_t null_flag, const void* null_value, double rib_width,
               double rib_angle, float* last_width, float* last_angle) {
    if (!mi || mi->ncell_sets < 1 || !mi->cell_ndim) return 0;
    const int dim = mi->cell_ndim[0];
    if (dim != 3 && dim != 2) return 0;
    // A tangent needs two points; points and velocities have at most three components.
    if (npoints < 2 || nspace < 1 || nspace > 3 || veclen < 1 || veclen > 3) return 0;
    const int64_t n = npoints;
    std::unique_ptr<float[]> work(new (std::nothrow) float[2 * static_cast<size_t>(n)]);
    if (!work) return 0;
    float* spread = work.get();    // c_k, then the width factor w_k
    float* rate = work.get() + n;  // rho_k, then the angle theta_k

    // Every derivative is evaluated before anything is written, so a point that fails leaves
    // the caller's arrays as they were.
    spread[0] = 0.0f;
    for (int64_t k = 1; k < n; ++k) {
        float divergence = 0.0f;
        Vec omega;
        if (!flow_terms(mi, dim, cells[k], local_coords + 3 * k, veclen, data, type, null_flag,
                        null_value, &divergence, &omega))
            return 0;
        const float ds =
            length(difference(point_of(coords, nspace, k), point_of(coords, nspace, k - 1)));
        // Two points at one place give no growth of the speed along the line.
        spread[k] = ds > 0.0f ? divergence - (speeds[k] - speeds[k - 1]) / ds : divergence;
        Vec t;
        for (int c = 0; c < veclen; ++c) t[c] = velocities[k * veclen + c];
        t = unit_if_long(t);
        rate[k] = 0.5f * dot(omega, t);
    }
    // The first point's rate is not evaluated; the rate of the second stands for it, so that a
    // line turning at a steady rate turns by that rate over its first interval too.
    rate[0] = rate[1];
    ribbon_integrate_angles(npoints, steps, rib_angle, rate);
    ribbon_width_factors(npoints, steps, spread);

    float* edge = coords + n * nspace;
    const Vec x0 = point_of(coords, nspace, 0);
    Vec t = unit_if_long(difference(point_of(coords, nspace, 1), x0));
    Vec a = cross(t, Vec{{0.0f, 0.0f, 1.0f}});
    if (length(a) < kTiny) a = cross(t, Vec{{0.0f, 1.0f, 0.0f}});
    a = unit_if_long(a);
    const Vec b = cross(a, t);
    Vec u = turn(t, b, a, static_cast<float>(std::cos(static_cast<double>(rate[0]))),
                 static_cast<float>(std::sin(static_cast<double>(rate[0]))));
    for (int c = 0; c < nspace; ++c)
        edge[c] = static_cast<float>(static_cast<double>(x0[c]) + rib_width * u[c]);

    for (int64_t k = 1; k < n; ++k) {
        const Vec xk = point_of(coords, nspace, k);
        const Vec ahead = k + 1 < n ? point_of(coords, nspace, k + 1) : xk;
        t = unit_if_long(difference(ahead, point_of(coords, nspace, k - 1)));
        Vec p = u;
        const float along = dot(u, t);
        for (int i = 0; i < 3; ++i) p[i] -= along * t[i];
        p = unit_if_long(p);
        const Vec q = cross(t, p);
        const float dtheta = rate[k] - rate[k - 1];
        u = turn(t, p, q, std::cos(dtheta), std::sin(dtheta));
        for (int c = 0; c < nspace; ++c)
            edge[k * nspace + c] = static_cast<float>(
                static_cast<double>(u[c] * spread[k]) * rib_width + static_cast<double>(xk[c]));
    }
    if (last_width) *last_width = static_cast<float>(rib_width * spread[n - 1]);
    if (last_angle) *last_angle = rate[n - 1];
    return 1;
}
