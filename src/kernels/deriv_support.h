// What the derivative and integration kernels share: the null test, the gathering of one cell's
// node values, and the derivative of one cell's interpolant at a parametric point.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "platform/fld/mesh_info.h"
#include "src/kernels/cell_lib.h"

namespace kt_kernels {

// A node value is null when it equals the null value in the data's own type; a float or double
// that is not a number matches anything, and a null value that is not a number matches every
// value.
template <typename T>
inline bool deriv_is_null(T v, T null_value) {
    if constexpr (std::is_floating_point_v<T>)
        return v == null_value || std::isnan(v) || std::isnan(null_value);
    else
        return v == null_value;
}

// The null flag needs a null value to compare with → false (after a report under routine)
// when it is set without one.
bool deriv_null_value_given(const char* routine, int32_t null_flag, const void* null_value);

// Node indices a connect list or a cell gives must lie within the mesh → false after a report
// naming the cell and the node.
bool deriv_nodes_in_mesh(const mesh_info* mi, const char* routine, int64_t cell,
                         const int64_t* nodes, int n);

enum class GatherResult { ok, null_node, unknown_type };

// The veclen components of each of the n nodes as floats, node after node: values[k * veclen +
// c]. With the null flag, a node whose first component is null ends the gather (null_node).
GatherResult gather_node_values(const int64_t* nodes, int n, int32_t veclen, const void* data,
                                int32_t dtype, int32_t null_flag, const void* null_value,
                                float* values);

// Room for the node values of one cell on the stack; wider data goes to the heap.
inline constexpr int DERIV_STACK_VALUES = 4 * CELL_MAX_NODES;

// The derivative matrix at uvw of a volume cell of n nodes with rows X (n x 3) and values V
// (n x veclen): deriv (3 x veclen) → false when the cell is singular there (nothing written).
bool cell_deriv_volume(int n, cell_slot::shape_fn shape_deriv, const float* X, const float* V,
                       int32_t veclen, const float* uvw, float* deriv);
// The same for a surface cell in its local frame: deriv (2 floats for scalar data, 2 x 2 for
// vector data), frame (3 x 3) and local (n x 3) → false when singular (deriv unwritten).
bool cell_deriv_surface(int n, cell_slot::shape_fn shape_deriv, const float* X, const float* V,
                        int32_t veclen, const float* uvw, float* deriv, float* frame, float* local);

}  // namespace kt_kernels
