// Zeros around null nodes after a gradient, curl or divergence: a derivative taken from a cell
// that holds a null node has the null value mixed into it, so every node of such a cell gets 0.
// Only the node data decides which nodes are zeroed, so the order of the writes does not matter.
#include <algorithm>
#include <cstdint>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/deriv.h"
#include "src/kernels/deriv_grid.h"
#include "src/kernels/deriv_support.h"
#include "src/kernels/mesh_cache.h"

namespace {

// Both entry points report under this name, the structured one included.
constexpr const char* kDerivNullRoutine = "UTILderiv_null";

void zero_node(float* out, int64_t node, int32_t out_len) {
    std::fill(out + node * out_len, out + (node + 1) * out_len, 0.0f);
}

// Only component 0 of a node's data is compared with the null value, so a null in a later
// component goes unnoticed. Node numbers are used unchecked; the caller has to validate the
// connect list first.
template <typename T>
void zero_cells(const int64_t* connect, int64_t ncells, int n, const T* data, int32_t veclen,
                T null_value, int32_t out_len, float* out) {
    for (int64_t c = 0; c < ncells; ++c) {
        const int64_t* nodes = connect + c * n;
        for (int k = 0; k < n; ++k) {
            if (kt_kernels::deriv_is_null(data[nodes[k] * veclen], null_value)) {
                for (int m = 0; m < n; ++m) zero_node(out, nodes[m], out_len);
                // One null node has already zeroed the whole cell, so its other nodes need no
                // test.
                break;
            }
        }
    }
}

// Works without a connect list: the nodes sharing a cell with a null node are those at most one
// step away along each axis, clamped at the borders. In a 4 x 3 x 2 grid, a null at node 7 (x 3, y
// 1, z 0) clears x 2..3, y 0..2 and z 0..1, 12 nodes in all.
template <typename T>
void zero_blocks(const kt_kernels::GridSize& g, const T* data, int32_t veclen, T null_value,
                 int32_t out_len, float* out) {
    const int64_t d0 = g.d[0], d1 = g.d[1], d2 = g.d[2];
    int64_t node = 0;
    for (int64_t z = 0; z < d2; ++z) {
        for (int64_t y = 0; y < d1; ++y) {
            for (int64_t x = 0; x < d0; ++x, ++node) {
                if (!kt_kernels::deriv_is_null(data[node * veclen], null_value)) continue;
                for (int64_t zz = std::max<int64_t>(z - 1, 0); zz <= std::min(z + 1, d2 - 1); ++zz)
                    for (int64_t yy = std::max<int64_t>(y - 1, 0); yy <= std::min(y + 1, d1 - 1);
                         ++yy) {
                        // The first node of the line at yy, zz, as the first index runs fastest.
                        // In that example yy 2 and zz 1 give row 4 * (2 + 3 * 1) = 20, and the
                        // fill clears nodes 22 and 23.
                        const int64_t row = d0 * (yy + d1 * zz);
                        const int64_t x0 = std::max<int64_t>(x - 1, 0),
                                      x1 = std::min(x + 1, d0 - 1);
                        std::fill(out + (row + x0) * out_len, out + (row + x1 + 1) * out_len, 0.0f);
                    }
            }
        }
    }
}

bool known_type(int32_t dtype) {
    if (DTYPEtype_size_of(dtype) > 0) return true;
    ERRerror(kDerivNullRoutine, 0, ERR_ERROR, "unknown data type");
    return false;
}

}  // namespace

// Walks every non-empty cell set whatever its dimension, so a null in a line cell also zeroes that
// cell's nodes, although cellset_method takes no derivative from lines.
int UTILderiv_null(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                   const void* null_value, int32_t out_len, float* out) {
    if (!mesh || !known_type(dtype)) return 0;
    if (out_len <= 0) return 1;
    if (!node_data || !null_value || veclen <= 0 || !out) {
        ERRerror(kDerivNullRoutine, 0, ERR_ERROR, "no node data or null value to test");
        return 0;
    }
    for (int32_t s = 0; s < mesh->ncell_sets; ++s) {
        const int64_t ncells = mesh->ncells[s];
        const int n = mesh->cell_nnodes[s];
        if (ncells <= 0 || n <= 0) continue;
        const int64_t* connect = kt_kernels::mesh_set_connect(mesh, s);
        if (!connect) return 0;
        // The set's whole list is checked before its first write. Sets before it may already be
        // zeroed when this fails, so a 0 result can leave out partly changed; cellset_method then
        // clears all of it.
        for (int64_t c = 0; c < ncells; ++c)
            if (!kt_kernels::deriv_nodes_in_mesh(mesh, kDerivNullRoutine, mesh->cell_start[s] + c,
                                                 connect + c * n, n))
                return 0;
        DTYPEdispatch(dtype, nullptr, [&]<typename T>() {
            zero_cells<T>(connect, ncells, n, static_cast<const T*>(node_data), veclen,
                          *static_cast<const T*>(null_value), out_len, out);
        });
    }
    return 1;
}

// The size check comes before the out_len shortcut, so a record with bad dims fails even when
// there is nothing to zero. It also makes the grid's node count equal nnodes, which keeps the
// writes of zero_blocks within nnodes records of out_len floats.
int UTILderiv_null_struct(mesh_info* mesh, const void* node_data, int32_t veclen, int32_t dtype,
                          const void* null_value, int32_t out_len, float* out) {
    if (!mesh || !known_type(dtype)) return 0;
    kt_kernels::GridSize g;
    if (!kt_kernels::grid_size(mesh, kDerivNullRoutine, &g)) return 0;
    if (out_len <= 0) return 1;
    if (!node_data || !null_value || veclen <= 0 || !out) {
        ERRerror(kDerivNullRoutine, 0, ERR_ERROR, "no node data or null value to test");
        return 0;
    }
    DTYPEdispatch(dtype, nullptr, [&]<typename T>() {
        zero_blocks<T>(g, static_cast<const T*>(node_data), veclen,
                       *static_cast<const T*>(null_value), out_len, out);
    });
    return 1;
}
