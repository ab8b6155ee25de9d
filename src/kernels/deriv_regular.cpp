// Gradient, curl and divergence of uniform and rectilinear meshes. Their grid lines run along
// the axes (first index along x, second along y, third along z), so a derivative along an axis
// is a difference quotient along the matching index: the values of a node's two neighbours
// along it, times the axis factor there. A uniform mesh's factor is the reciprocal spacing
// (halved between two neighbours inside the grid); a rectilinear mesh's the reciprocal distance
// of the two neighbours' grid lines. No coordinate is formed and nothing is allocated: each
// derivative costs two reads, a subtraction and a product.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/deriv.h"
#include "src/kernels/deriv_grid.h"
#include "src/kernels/mesh_cache.h"

using kt_kernels::grid_diff;
using kt_kernels::GridAcc;
using kt_kernels::GridSize;
using kt_kernels::Stencil;
using kt_kernels::stencil_at;

namespace {

using RegularOp = kt_kernels::GridOp;
enum class Family { grad2d, grad3d, curl, div };

// A uniform axis: the same factor everywhere, halved between two neighbours.
struct UnifAxis {
    float r = 0.0f;
    float factor(int64_t p, int64_t n) const { return p == 0 || p == n - 1 ? r : r * 0.5f; }
    float interior(int64_t) const { return r * 0.5f; }
};

// A rectilinear axis: grid line p lies at component `comp` of point `first` + p. Two
// neighbours on one grid line are no distance apart and give no derivative (factor 0), rather
// than an infinite one.
struct RectAxis {
    const float* pts = nullptr;
    int64_t first = 0;
    int nspace = 0;
    int comp = 0;
    float coord(int64_t p) const { return comp < nspace ? pts[(first + p) * nspace + comp] : 0.0f; }
    float secant(int64_t plus, int64_t minus) const {
        const float d = coord(plus) - coord(minus);
        return d == 0.0f ? 0.0f : 1.0f / d;
    }
    float factor(int64_t p, int64_t n) const {
        const Stencil s = stencil_at(p, n);
        return secant(s.plus, s.minus);
    }
    float interior(int64_t p) const { return secant(p + 1, p - 1); }
};

// One line of the grid along the first index (second index j, third k). Values of double data
// stay double until each result is stored; every other type's differences are floats.
template <Family F, typename T, typename Axis>
void regular_line(const T* v, float* out, const GridSize& g, const Axis* ax, int64_t j, int64_t k) {
    using A = GridAcc<T>;
    constexpr int vl = F == Family::curl || F == Family::div ? 3 : 1;
    constexpr int ol = F == Family::div ? 1 : 3;
    const int64_t ni = g.d[0], nj = g.d[1], nk = g.d[2];
    const Stencil sj = stencil_at(j, nj);
    const A fy = static_cast<A>(ax[1].factor(j, nj));
    const int64_t base = ni * (j + nj * k);
    const T* row = v + base * vl;
    const T* jp = v + ni * (sj.plus + nj * k) * vl;
    const T* jm = v + ni * (sj.minus + nj * k) * vl;
    const T* kp = row;
    const T* km = row;
    A fz = 0;
    if constexpr (F != Family::grad2d) {
        const Stencil sk = stencil_at(k, nk);
        kp = v + ni * (j + nj * sk.plus) * vl;
        km = v + ni * (j + nj * sk.minus) * vl;
        fz = static_cast<A>(ax[2].factor(k, nk));
    }
    float* o = out + base * ol;
    auto node = [&](int64_t i, int64_t ip, int64_t im, A fx) {
        if constexpr (F == Family::grad3d || F == Family::grad2d) {
            o[3 * i] = static_cast<float>(grid_diff(row[ip], row[im]) * fx);
            o[3 * i + 1] = static_cast<float>(grid_diff(jp[i], jm[i]) * fy);
            if constexpr (F == Family::grad3d)
                o[3 * i + 2] = static_cast<float>(grid_diff(kp[i], km[i]) * fz);
            else
                o[3 * i + 2] = 0.0f;
        } else if constexpr (F == Family::div) {
            const A x = grid_diff(row[3 * ip], row[3 * im]) * fx;
            const A y = grid_diff(jp[3 * i + 1], jm[3 * i + 1]) * fy;
            const A z = grid_diff(kp[3 * i + 2], km[3 * i + 2]) * fz;
            o[i] = static_cast<float>((z + y) + x);
        } else {
            A di[3], dj[3], dk[3];
            for (int c = 0; c < 3; ++c) {
                di[c] = grid_diff(row[3 * ip + c], row[3 * im + c]);
                dj[c] = grid_diff(jp[3 * i + c], jm[3 * i + c]);
                dk[c] = grid_diff(kp[3 * i + c], km[3 * i + c]);
            }
            o[3 * i] = static_cast<float>(dj[2] * fy - dk[1] * fz);
            o[3 * i + 1] = static_cast<float>(dk[0] * fz - di[2] * fx);
            o[3 * i + 2] = static_cast<float>(di[1] * fx - dj[0] * fy);
        }
    };
    node(0, 1, 0, static_cast<A>(ax[0].factor(0, ni)));
    for (int64_t i = 1; i < ni - 1; ++i) node(i, i + 1, i - 1, static_cast<A>(ax[0].interior(i)));
    node(ni - 1, ni - 1, ni - 2, static_cast<A>(ax[0].factor(ni - 1, ni)));
}

// The family's kernel for the data's type over the whole grid → 1, 0 when stopped.
template <typename Axis>
int run_family(Family f, const GridSize& g, const Axis* ax, const void* data, int32_t dtype,
               float* out) {
    int result = 0;
    DTYPEdispatch(dtype, nullptr, [&]<typename T>() {
        const T* v = static_cast<const T*>(data);
        auto walk = [&]<Family F>() {
            result = kt_kernels::grid_walk(
                g, [&](int64_t j, int64_t k) { regular_line<F, T, Axis>(v, out, g, ax, j, k); });
        };
        switch (f) {
            case Family::grad2d:
                walk.template operator()<Family::grad2d>();
                break;
            case Family::grad3d:
                walk.template operator()<Family::grad3d>();
                break;
            case Family::curl:
                walk.template operator()<Family::curl>();
                break;
            case Family::div:
                walk.template operator()<Family::div>();
                break;
        }
    });
    return result;
}

// The uniform factors of the first `axes` axes from the mesh's corners → false after a report
// when two corners share a coordinate (no spacing to divide by) or the spacing is no number.
bool uniform_axes(const mesh_info* mi, const float* pts, const GridSize& g, int axes,
                  const char* routine, UnifAxis* ax) {
    static const char* const kName[3] = {"x", "y", "z"};
    for (int a = 0; a < axes; ++a) {
        const float lo = a < mi->nspace ? pts[a] : 0.0f;
        const float hi = a < mi->nspace ? pts[mi->nspace + a] : 0.0f;
        const float h = (hi - lo) / static_cast<float>(g.d[a] - 1);
        ax[a].r = 1.0f / h;
        if (h == 0.0f || !std::isfinite(h) || !std::isfinite(ax[a].r)) {
            ERRverror(routine, ERR_ERROR,
                      "the mesh's corners give no spacing along %s (%g to %g): no derivative "
                      "along it",
                      kName[a], static_cast<double>(lo), static_cast<double>(hi));
            return false;
        }
    }
    return true;
}

void rectilinear_axes(const mesh_info* mi, const float* pts, const GridSize& g, RectAxis* ax) {
    int64_t first = 0;
    for (int a = 0; a < 3; ++a) {
        ax[a] = RectAxis{pts, first, mi->nspace, a};
        first += g.d[a];
    }
}

// The checks of the method's arguments, in the order the methods make them, then the kernel
// and the null pass.
int regular_method(mesh_info* mi, bool uniform, RegularOp op, const void* node_data, int32_t veclen,
                   int32_t dtype, int32_t null_flag, const void* null_value, float* out) {
    const char* routine = kt_kernels::grid_routine(op);
    if (!mi) return 0;
    if (!kt_kernels::grid_vectors_usable(op, mi, veclen)) return 0;
    const float* pts = kt_kernels::mesh_points(mi);
    if (!pts) return 0;
    if (op == RegularOp::grad && mi->ndim < 2) {
        ERRerror(routine, 0, ERR_ERROR, "no grad function for ndim=1");
        return 0;
    }
    if (!out ||
        !kt_kernels::grid_arguments_usable(routine, node_data, dtype, null_flag, null_value))
        return 0;
    GridSize g;
    if (!kt_kernels::grid_size(mi, routine, &g)) return 0;
    const Family f = op == RegularOp::curl  ? Family::curl
                     : op == RegularOp::div ? Family::div
                     : g.ndim == 2   ? Family::grad2d
                                     : Family::grad3d;
    const int axes = f == Family::grad2d ? 2 : 3;
    // An empty rectilinear grid has nothing to differentiate; a uniform one has no spacing.
    if (!uniform && g.nodes() == 0) return 1;
    if (!kt_kernels::grid_axes_have_cells(g, axes, routine)) return 0;
    int result = 0;
    if (uniform) {
        UnifAxis ax[3];
        if (!uniform_axes(mi, pts, g, axes, routine, ax)) return 0;
        result = run_family(f, g, ax, node_data, dtype, out);
    } else {
        RectAxis ax[3];
        rectilinear_axes(mi, pts, g, ax);
        result = run_family(f, g, ax, node_data, dtype, out);
    }
    return kt_kernels::grid_finish(mi, result, node_data,
                                   f == Family::curl || f == Family::div ? 3 : 1, dtype, null_flag,
                                   null_value, f == Family::div ? 1 : 3, out);
}

}  // namespace

int grad_func_unif(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                   int32_t null_flag, const void* null_value, float* out) {
    return regular_method(mesh, true, RegularOp::grad, node_data, veclen, dtype, null_flag, null_value,
                          out);
}

int curl_func_unif(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                   int32_t null_flag, const void* null_value, float* out) {
    return regular_method(mesh, true, RegularOp::curl, node_data, veclen, dtype, null_flag, null_value,
                          out);
}

int div_func_unif(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                  int32_t null_flag, const void* null_value, float* out) {
    return regular_method(mesh, true, RegularOp::div, node_data, veclen, dtype, null_flag, null_value,
                          out);
}

int grad_func_rect(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                   int32_t null_flag, const void* null_value, float* out) {
    return regular_method(mesh, false, RegularOp::grad, node_data, veclen, dtype, null_flag, null_value,
                          out);
}

int curl_func_rect(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                   int32_t null_flag, const void* null_value, float* out) {
    return regular_method(mesh, false, RegularOp::curl, node_data, veclen, dtype, null_flag, null_value,
                          out);
}

int div_func_rect(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                  int32_t null_flag, const void* null_value, float* out) {
    return regular_method(mesh, false, RegularOp::div, node_data, veclen, dtype, null_flag, null_value,
                          out);
}
