/*
 * Guards the finite-difference methods of grids on both sides of their computation. Beforehand,
 * grid_size turns the record's dims into a GridSize, which grid_axes_have_cells then tests, and
 * grid_arguments_usable looks at the caller's pointers and data type; these write no output, and a
 * refusal is reported. Afterwards, grid_finish joins the kernel's result with the null pass of
 * UTILderiv_null_struct. It sizes the output by mi->nnodes, so it needs a record that grid_size
 * has accepted.
 */
#include "src/kernels/deriv_grid.h"

#include <algorithm>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/kernels/deriv.h"
#include "src/kernels/deriv_support.h"

namespace kt_kernels {

bool grid_size(const mesh_info* mi, const char* routine, GridSize* g) {
    if (!mi || !mi->dims || mi->ndim < 1 || mi->ndim > 3) {
        ERRverror(routine, ERR_ERROR, "the mesh is not a grid of 1 to 3 dimensions");
        return false;
    }
    *g = GridSize{};
    g->ndim = mi->ndim;
    int64_t nodes = 1;
    for (int a = 0; a < mi->ndim; ++a) {
        const int64_t d = mi->dims[a];
        // A count of 0 passes and makes an empty grid, but dims are multiplied in order, so two
        // huge counts overflow here even when a later one is 0.
        if (d < 0 || __builtin_mul_overflow(nodes, d, &nodes)) {
            ERRverror(routine, ERR_ERROR, "the mesh's dims are out of range");
            return false;
        }
        g->d[a] = d;
    }
    if (nodes != mi->nnodes) {
        ERRverror(routine, ERR_ERROR, "the mesh's dims make %lld nodes where it has %lld",
                  static_cast<long long>(nodes), static_cast<long long>(mi->nnodes));
        return false;
    }
    return true;
}

bool grid_axes_have_cells(const GridSize& g, int axes, const char* routine) {
    static const char* const kAxis[3] = {"first", "second", "third"};
    for (int a = 0; a < axes; ++a) {
        // Axes beyond ndim hold 1, so a 2D grid asked for three axes is refused at its third.
        if (g.d[a] >= 2) continue;
        ERRverror(routine, ERR_ERROR,
                  "the mesh has %lld node%s along its %s axis: no derivative along it",
                  static_cast<long long>(g.d[a]), g.d[a] == 1 ? "" : "s", kAxis[a]);
        return false;
    }
    return true;
}

bool grid_arguments_usable(const char* routine, const void* node_data, int32_t dtype,
                           int32_t null_flag, const void* null_value) {
    if (!node_data) {
        ERRerror(routine, 0, ERR_ERROR, "no node data");
        return false;
    }
    if (DTYPEtype_size_of(dtype) == 0) {
        ERRerror(routine, 0, ERR_ERROR, "unknown data type");
        return false;
    }
    return deriv_null_value_given(routine, null_flag, null_value);
}

int grid_finish(mesh_info* mi, int kernel_result, const void* node_data, int32_t veclen,
                int32_t dtype, int32_t null_flag, const void* null_value, int32_t out_len,
                float* out) {
    // The null pass runs only over a complete result; if it fails, the finished derivatives are
    // cleared as well.
    if (kernel_result == 1 && (!null_flag || UTILderiv_null_struct(mi, node_data, veclen, dtype,
                                                                   null_value, out_len, out) == 1))
        return 1;
    // Part of the grid holds new values and the rest what the caller left: clear it all rather
    // than hand back a mixture.
    std::fill(out, out + mi->nnodes * out_len, 0.0f);
    return 0;
}

}  // namespace kt_kernels
