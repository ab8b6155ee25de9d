// Gradient, curl and divergence of structured meshes whose nodes carry their own coordinates.
// At every node the differences of the node values along the grid indices are mapped to x, y
// and z through the node's Jacobian, built from the same differences of the node coordinates
// (central inside the grid, one-sided on its boundary, both halved alike so that the weight
// only touches rounding). A node whose Jacobian is singular gets zero derivatives. Nothing is
// allocated; each node reads its six neighbours (four on a 2D grid).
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
using kt_kernels::GridSize;
using kt_kernels::Stencil;
using kt_kernels::stencil_at;

namespace {

using StructOp = kt_kernels::GridOp;

// The weighted difference of two node values: formed by the type's rule, times the weight in
// float (double data in double, rounded once).
template <typename T>
inline float weighted_diff(T a, T b, float w) {
    if constexpr (std::is_same_v<T, double>)
        return static_cast<float>((a - b) * static_cast<double>(w));
    else
        return grid_diff(a, b) * w;
}

// A node's coordinates as three floats, 0 beyond what the mesh has.
struct Coords {
    const float* c;
    int nspace;
    void at(int64_t node, float* p) const {
        const float* q = c + node * nspace;
        for (int a = 0; a < 3; ++a) p[a] = a < nspace ? q[a] : 0.0f;
    }
};

inline void cross(const float* a, const float* b, float* r) {
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}

// The index differences (ei, ej, ek: rows of J) of a node and the columns of adj(J) scaled by
// 1/det, so that the spatial derivative of a quantity with index differences q is
// s * (q_i * cj_x_ck + q_j * ck_x_ci + q_k * ci_x_cj). A singular J gives the scale 0.
struct Frame3 {
    float c0[3], c1[3], c2[3];  // ej x ek, ek x ei, ei x ej
    float s;
    void gradient(float qi, float qj, float qk, float* g) const {
        for (int a = 0; a < 3; ++a) g[a] = s * (qi * c0[a] + qj * c1[a] + qk * c2[a]);
    }
};

inline void frame3(const float* ei, const float* ej, const float* ek, Frame3* f) {
    cross(ej, ek, f->c0);
    cross(ek, ei, f->c1);
    cross(ei, ej, f->c2);
    const float det = ei[0] * f->c0[0] + ei[1] * f->c0[1] + ei[2] * f->c0[2];
    f->s = det != 0.0f && !std::isnan(det) ? 1.0f / det : det;
}

// The three stencils of node (i, j, k) and their node numbers.
struct NodeStencil {
    int64_t node, ip, im, jp, jm, kp, km;
    float wi, wj, wk;
};

inline NodeStencil node_stencil(const GridSize& g, int64_t i, int64_t j, int64_t k) {
    const int64_t ni = g.d[0], nj = g.d[1], nk = g.d[2];
    const Stencil si = stencil_at(i, ni), sj = stencil_at(j, nj);
    const int64_t line = ni * (j + nj * k);
    NodeStencil s{};
    s.node = line + i;
    s.ip = line + si.plus;
    s.im = line + si.minus;
    s.jp = ni * (sj.plus + nj * k) + i;
    s.jm = ni * (sj.minus + nj * k) + i;
    s.wi = si.central ? 0.5f : 1.0f;
    s.wj = sj.central ? 0.5f : 1.0f;
    if (nk > 1) {
        const Stencil sk = stencil_at(k, nk);
        s.kp = ni * (j + nj * sk.plus) + i;
        s.km = ni * (j + nj * sk.minus) + i;
        s.wk = sk.central ? 0.5f : 1.0f;
    }
    return s;
}

inline void edge(const Coords& x, int64_t plus, int64_t minus, float w, float* e) {
    float p[3], m[3];
    x.at(plus, p);
    x.at(minus, m);
    for (int a = 0; a < 3; ++a) e[a] = w * (p[a] - m[a]);
}

template <typename T>
void grad3d_line(const GridSize& g, const Coords& x, const T* v, float* out, int64_t j, int64_t k) {
    for (int64_t i = 0; i < g.d[0]; ++i) {
        const NodeStencil s = node_stencil(g, i, j, k);
        float ei[3], ej[3], ek[3];
        edge(x, s.ip, s.im, s.wi, ei);
        edge(x, s.jp, s.jm, s.wj, ej);
        edge(x, s.kp, s.km, s.wk, ek);
        Frame3 f;
        frame3(ei, ej, ek, &f);
        f.gradient(weighted_diff(v[s.ip], v[s.im], s.wi), weighted_diff(v[s.jp], v[s.jm], s.wj),
                   weighted_diff(v[s.kp], v[s.km], s.wk), out + 3 * s.node);
    }
}

template <typename T, bool Curl>
void vector_line(const GridSize& g, const Coords& x, const T* v, float* out, int64_t j, int64_t k) {
    for (int64_t i = 0; i < g.d[0]; ++i) {
        const NodeStencil s = node_stencil(g, i, j, k);
        float ei[3], ej[3], ek[3];
        edge(x, s.ip, s.im, s.wi, ei);
        edge(x, s.jp, s.jm, s.wj, ej);
        edge(x, s.kp, s.km, s.wk, ek);
        Frame3 f;
        frame3(ei, ej, ek, &f);
        float gv[3][3];  // gv[c][a] = d(component c)/d(axis a)
        for (int c = 0; c < 3; ++c)
            f.gradient(weighted_diff(v[3 * s.ip + c], v[3 * s.im + c], s.wi),
                       weighted_diff(v[3 * s.jp + c], v[3 * s.jm + c], s.wj),
                       weighted_diff(v[3 * s.kp + c], v[3 * s.km + c], s.wk), gv[c]);
        if constexpr (Curl) {
            float* o = out + 3 * s.node;
            o[0] = gv[2][1] - gv[1][2];
            o[1] = gv[0][2] - gv[2][0];
            o[2] = gv[1][0] - gv[0][1];
        } else {
            out[s.node] = gv[0][0] + gv[1][1] + gv[2][2];
        }
    }
}

// A 2D grid in its x-y projection: the z coordinates do not enter.
template <typename T>
void grad2d_line(const GridSize& g, const Coords& x, const T* v, float* out, int64_t j) {
    for (int64_t i = 0; i < g.d[0]; ++i) {
        const NodeStencil s = node_stencil(g, i, j, 0);
        float ei[3], ej[3];
        edge(x, s.ip, s.im, s.wi, ei);
        edge(x, s.jp, s.jm, s.wj, ej);
        const float qi = weighted_diff(v[s.ip], v[s.im], s.wi);
        const float qj = weighted_diff(v[s.jp], v[s.jm], s.wj);
        const float det = ei[0] * ej[1] - ej[0] * ei[1];
        const float sc = det != 0.0f && !std::isnan(det) ? 1.0f / det : det;
        float* o = out + 3 * s.node;
        o[0] = sc * (ej[1] * qi - ei[1] * qj);
        o[1] = sc * (ei[0] * qj - ej[0] * qi);
        o[2] = 0.0f;
    }
}

int structured_method(mesh_info* mi, StructOp op, const void* node_data, int32_t veclen, int32_t dtype,
                      int32_t null_flag, const void* null_value, float* out) {
    const char* routine = kt_kernels::grid_routine(op);
    if (!mi) return 0;
    if (!kt_kernels::grid_vectors_usable(op, mi, veclen)) return 0;
    const float* coords = kt_kernels::mesh_coords(mi);
    if (!coords) return 0;
    if (op == StructOp::grad && mi->ndim < 2) {
        ERRerror(routine, 0, ERR_ERROR, "no grad function for ndim=1");
        return 0;
    }
    if (!out ||
        !kt_kernels::grid_arguments_usable(routine, node_data, dtype, null_flag, null_value))
        return 0;
    GridSize g;
    if (!kt_kernels::grid_size(mi, routine, &g)) return 0;
    const bool flat = op == StructOp::grad && g.ndim == 2;
    if (g.nodes() == 0) return 1;
    if (!kt_kernels::grid_axes_have_cells(g, flat ? 2 : 3, routine)) return 0;
    const Coords x{coords, std::max(mi->nspace, 0)};
    int result = 0;
    DTYPEdispatch(dtype, nullptr, [&]<typename T>() {
        const T* v = static_cast<const T*>(node_data);
        result = kt_kernels::grid_walk(g, [&](int64_t j, int64_t k) {
            if (op == StructOp::curl)
                vector_line<T, true>(g, x, v, out, j, k);
            else if (op == StructOp::div)
                vector_line<T, false>(g, x, v, out, j, k);
            else if (flat)
                grad2d_line<T>(g, x, v, out, j);
            else
                grad3d_line<T>(g, x, v, out, j, k);
        });
    });
    return kt_kernels::grid_finish(mi, result, node_data, op == StructOp::grad ? 1 : 3, dtype, null_flag,
                                   null_value, op == StructOp::div ? 1 : 3, out);
}

}  // namespace

int grad_func_struct(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                     int32_t null_flag, const void* null_value, float* out) {
    return structured_method(mesh, StructOp::grad, node_data, veclen, dtype, null_flag, null_value, out);
}

int curl_func_struct(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                     int32_t null_flag, const void* null_value, float* out) {
    return structured_method(mesh, StructOp::curl, node_data, veclen, dtype, null_flag, null_value, out);
}

int div_func_struct(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                    int32_t null_flag, const void* null_value, float* out) {
    return structured_method(mesh, StructOp::div, node_data, veclen, dtype, null_flag, null_value, out);
}
