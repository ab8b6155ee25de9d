// Gradient, curl and divergence of cell-set meshes: every surface and volume cell differentiates
// its own interpolant at each of its nodes, and a node gets the plain mean of what its cells
// give there (a small cell counts as much as a large one). A cell that gives no derivative (a
// null node, a singular Jacobian) takes no part in the means, so a collapsed cell does not
// drag its neighbours' values toward zero.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/cell_lib.h"
#include "src/kernels/deriv.h"
#include "src/kernels/deriv_support.h"
#include "src/kernels/mesh_cache.h"

using kt_kernels::CELL_MAX_NODES;

namespace {

enum class Op { grad, curl, div };

const char* routine_of(Op op) {
    return op == Op::grad ? "UTILgrad" : op == Op::curl ? "UTILcurl" : "UTILdiv";
}

// A set whose cells give derivatives: surfaces and volumes of a type with shape functions.
struct SetWork {
    int32_t set = 0;
    int dim = 0;
    int n = 0;
    cell_slot::shape_fn shape_deriv = nullptr;
    const float* node_uvw = nullptr;
    const int64_t* connect = nullptr;
    int64_t ncells = 0;
};

// The sets to visit, their connect lists fetched and every node they list checked, before
// anything is written → false after a report.
bool plan_sets(mesh_info* mi, const char* routine, std::vector<SetWork>* sets) {
    for (int32_t s = 0; s < mi->ncell_sets; ++s) {
        SetWork w;
        w.set = s;
        w.dim = mi->cell_ndim ? mi->cell_ndim[s] : 0;
        w.n = mi->cell_nnodes[s];
        w.ncells = mi->ncells[s];
        w.shape_deriv = mi->cell_methods ? mi->cell_methods[s].shape_deriv : nullptr;
        w.node_uvw = mi->node_uvw ? mi->node_uvw[s] : nullptr;
        // Points and lines have no gradient of their own; types without shape functions give
        // none either.
        if ((w.dim != 2 && w.dim != 3) || w.n <= 0 || w.n > CELL_MAX_NODES || !w.shape_deriv ||
            !w.node_uvw || w.ncells <= 0)
            continue;
        w.connect = kt_kernels::mesh_set_connect(mi, s);
        if (!w.connect) return false;
        for (int64_t c = 0; c < w.ncells; ++c)
            if (!kt_kernels::deriv_nodes_in_mesh(mi, routine, mi->cell_start[s] + c,
                                                 w.connect + c * w.n, w.n))
                return false;
        sets->push_back(w);
    }
    return true;
}

// d(component c)/d(axis a) from a volume derivative matrix of rows of veclen; a vector of two
// components has no third.
inline float dv(const float* m, int32_t veclen, int c, int a) {
    return c < veclen ? m[a * veclen + c] : 0.0f;
}

// The record of one node of one cell: the operation's result from the cell's derivative
// there → false when the cell is singular at the node.
bool node_record(Op op, const SetWork& w, const float* X, const float* V, int32_t veclen,
                 const float* uvw, float* m, float* rec) {
    if (w.dim == 3) {
        if (!kt_kernels::cell_deriv_volume(w.n, w.shape_deriv, X, V, veclen, uvw, m)) return false;
        switch (op) {
            case Op::grad:
                std::copy(m, m + 3, rec);
                break;
            case Op::curl:
                rec[0] = dv(m, veclen, 2, 1) - dv(m, veclen, 1, 2);
                rec[1] = dv(m, veclen, 0, 2) - dv(m, veclen, 2, 0);
                rec[2] = dv(m, veclen, 1, 0) - dv(m, veclen, 0, 1);
                break;
            case Op::div:
                rec[0] = (dv(m, veclen, 2, 2) + dv(m, veclen, 0, 0)) + dv(m, veclen, 1, 1);
                break;
        }
        return true;
    }
    float frame[9], local[3 * CELL_MAX_NODES];
    if (!kt_kernels::cell_deriv_surface(w.n, w.shape_deriv, X, V, veclen, uvw, m, frame, local))
        return false;
    switch (op) {
        case Op::grad:  // along the cell's two in-plane axes: a vector in its tangent plane
            for (int b = 0; b < 3; ++b) rec[b] = m[0] * frame[3 * b] + m[1] * frame[3 * b + 1];
            break;
        case Op::curl: {  // along the cell's normal
            const float c = m[1] - m[2];
            for (int b = 0; b < 3; ++b) rec[b] = c * frame[3 * b + 2];
            break;
        }
        case Op::div:
            rec[0] = m[3] + m[0];
            break;
    }
    return true;
}

int cellset_method(mesh_info* mi, Op op, const void* node_data, int32_t veclen, int32_t dtype,
                   int32_t null_flag, const void* null_value, float* out) {
    if (!mi) return 0;
    if (op == Op::grad ? veclen != 1 : veclen < 2) return 0;
    const char* routine = routine_of(op);
    if (!out || !node_data) {
        ERRerror(routine, 0, ERR_ERROR, "no node data");
        return 0;
    }
    if (DTYPEtype_size_of(dtype) == 0) {
        ERRerror(routine, 0, ERR_ERROR, "unknown data type");
        return 0;
    }
    if (!kt_kernels::deriv_null_value_given(routine, null_flag, null_value)) return 0;
    std::vector<SetWork> sets;
    if (!plan_sets(mi, routine, &sets)) return 0;
    const float* coords = sets.empty() ? nullptr : kt_kernels::mesh_coords(mi);
    if (!sets.empty() && !coords) return 0;
    const int out_len = op == Op::div ? 1 : 3;
    const int64_t nnodes = std::max<int64_t>(mi->nnodes, 0);
    ArrBlock<int64_t> count;
    // Node values of one cell and one derivative matrix, veclen wide.
    const size_t width = static_cast<size_t>(veclen);
    std::unique_ptr<float[]> values(new (std::nothrow) float[CELL_MAX_NODES * width]);
    std::unique_ptr<float[]> matrix(new (std::nothrow) float[std::max<size_t>(3 * width, 4)]);
    if ((nnodes > 0 && !count.alloc(nnodes)) || !values || !matrix) {
        ERRerror(routine, 0, ERR_ERROR, "cannot allocate the node counts and work arrays");
        return 0;
    }
    std::fill(out, out + nnodes * out_len, 0.0f);
    int64_t* cnt = count.get();
    const int64_t nsets = mi->ncell_sets;
    for (const SetWork& w : sets) {
        OMpush_status_range(static_cast<int>(100 * int64_t{w.set} / nsets),
                            static_cast<int>((100 * int64_t{w.set} + 100) / nsets));
        const float factor = static_cast<float>(100.0 / static_cast<double>(w.ncells));
        int counter = 0;
        for (int64_t j = 0; j < w.ncells; ++j) {
            if (counter == 256) {
                int stop = 0;
                OMstatus_check(static_cast<int>(static_cast<float>(j) * factor), nullptr, &stop);
                counter = 0;
                if (stop) {
                    OMpop_status_range();
                    std::fill(out, out + nnodes * out_len, 0.0f);
                    return 0;
                }
            } else {
                ++counter;
            }
            const int64_t* nodes = w.connect + j * w.n;
            // A cell with a null node gives nothing; the null pass zeroes its nodes afterwards.
            if (kt_kernels::gather_node_values(nodes, w.n, veclen, node_data, dtype, null_flag,
                                               null_value,
                                               values.get()) != kt_kernels::GatherResult::ok)
                continue;
            float X[3 * CELL_MAX_NODES];
            const int ns = std::clamp(mi->nspace, 0, 3);
            for (int k = 0; k < w.n; ++k)
                for (int a = 0; a < 3; ++a)
                    X[3 * k + a] = a < ns ? coords[nodes[k] * mi->nspace + a] : 0.0f;
            for (int k = 0; k < w.n; ++k) {
                float rec[3];
                if (!node_record(op, w, X, values.get(), veclen, w.node_uvw + 3 * k, matrix.get(),
                                 rec))
                    continue;
                float* o = out + nodes[k] * out_len;
                for (int b = 0; b < out_len; ++b) o[b] += rec[b];
                ++cnt[nodes[k]];
            }
        }
        OMpop_status_range();
    }
    for (int64_t node = 0; node < nnodes; ++node) {
        const int64_t c = cnt[node];
        if (c <= 1) continue;
        float* o = out + node * out_len;
        if (op == Op::div) {
            o[0] /= static_cast<float>(c);
        } else {
            const float inv = 1.0f / static_cast<float>(c);
            for (int b = 0; b < 3; ++b) o[b] *= inv;
        }
    }
    if (null_flag && UTILderiv_null(mi, node_data, veclen, dtype, null_value, out_len, out) != 1) {
        std::fill(out, out + nnodes * out_len, 0.0f);
        return 0;
    }
    return 1;
}

}  // namespace

int grad_func(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
              int32_t null_flag, const void* null_value, float* out) {
    return cellset_method(mesh, Op::grad, node_data, veclen, dtype, null_flag, null_value, out);
}

int curl_func(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
              int32_t null_flag, const void* null_value, float* out) {
    return cellset_method(mesh, Op::curl, node_data, veclen, dtype, null_flag, null_value, out);
}

int div_func(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
             int32_t null_flag, const void* null_value, float* out) {
    return cellset_method(mesh, Op::div, node_data, veclen, dtype, null_flag, null_value, out);
}
