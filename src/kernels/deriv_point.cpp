// Derivatives at a point of one cell on every mesh kind: the cell's nodes and their positions
// (from the coordinates, or from a regular mesh's points), its node values, and the derivative
// of its interpolant there. Nothing here allocates unless a cell's values outgrow the stack.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/blk_tbl.h"
#include "src/kernels/cell_lib.h"
#include "src/kernels/deriv.h"
#include "src/kernels/deriv_support.h"
#include "src/kernels/interp.h"
#include "src/kernels/mesh_cache.h"

using kt_kernels::CELL_MAX_NODES;
using kt_kernels::GatherResult;

namespace {

constexpr const char* kUnknownTypeLine = "interpolate: unknown data type\n";

// A cell ready to differentiate: its nodes, their positions as rows of (x, y, z), and the shape
// derivative of its type.
struct PointCell {
    int n = 0;
    cell_slot::shape_fn shape_deriv = nullptr;
    int64_t nodes[CELL_MAX_NODES];
    float X[3 * CELL_MAX_NODES];
};

template <typename T>
void gather_typed(const int64_t* nodes, int n, int veclen, const T* data, int null_flag,
                  const void* null_value, float* values, GatherResult* result) {
    const T nv = null_flag ? *static_cast<const T*>(null_value) : T{};
    for (int k = 0; k < n; ++k) {
        const T* v = data + nodes[k] * veclen;
        if (null_flag && kt_kernels::deriv_is_null(v[0], nv)) {
            *result = GatherResult::null_node;
            return;
        }
        for (int c = 0; c < veclen; ++c) values[k * veclen + c] = static_cast<float>(v[c]);
    }
    *result = GatherResult::ok;
}

// The cell's values and its derivative at uvw, through the volume or the surface element.
int differentiate(const PointCell& cell, int32_t veclen, const void* node_data, int32_t dtype,
                  int32_t null_flag, const void* null_value, const float* uvw, float* deriv,
                  float* frame, float* local_xyz, bool surface) {
    if (!node_data || veclen <= 0) return 0;
    // Wide data outgrows the stack buffer; a failed allocation is a failed derivative.
    float small[kt_kernels::DERIV_STACK_VALUES];
    std::unique_ptr<float[]> big;
    float* values = small;
    const int64_t count = int64_t{cell.n} * veclen;
    if (count > kt_kernels::DERIV_STACK_VALUES) {
        big.reset(new (std::nothrow) float[static_cast<size_t>(count)]);
        if (!big) return 0;
        values = big.get();
    }
    switch (kt_kernels::gather_node_values(cell.nodes, cell.n, veclen, node_data, dtype, null_flag,
                                           null_value, values)) {
        case GatherResult::ok:
            break;
        case GatherResult::null_node:
            return 0;
        case GatherResult::unknown_type:
            ERRprint(2, "%s", kUnknownTypeLine);
            return 0;
    }
    const bool ok = surface
                        ? kt_kernels::cell_deriv_surface(cell.n, cell.shape_deriv, cell.X, values,
                                                         veclen, uvw, deriv, frame, local_xyz)
                        : kt_kernels::cell_deriv_volume(cell.n, cell.shape_deriv, cell.X, values,
                                                        veclen, uvw, deriv);
    return ok ? 1 : 0;
}

// Rows of the nodes' coordinates (nspace per node), zero beyond nspace.
void rows_from_coords(const mesh_info* mi, const float* coords, PointCell* cell) {
    const int ns = std::clamp(mi->nspace, 0, 3);
    for (int k = 0; k < cell->n; ++k) {
        const float* p = coords + cell->nodes[k] * mi->nspace;
        float* row = cell->X + 3 * k;
        for (int a = 0; a < 3; ++a) row[a] = a < ns ? p[a] : 0.0f;
    }
}

// The set's dimension must be the method's: a volume element reads three rows of derivatives,
// a surface element two, and the other's matrix would be read past what its type wrote.
bool set_has_dim(const mesh_info* mi, int32_t set, int dim) {
    return mi->cell_ndim && mi->cell_ndim[set] == dim;
}

// ---- cell sets ----

bool cell_set_cell(mesh_info* mi, int64_t cell, int dim, const char* routine, PointCell* out) {
    if (!mi || mi->ncell_sets <= 0 || !mi->cell_start || !mi->ncells || !mi->cell_nnodes)
        return false;
    int64_t local = 0;
    int32_t set = -1;
    if (!find_cell_set(mi, cell, &local, &set) || local < 0) return false;
    const int n = mi->cell_nnodes[set];
    const auto shape_deriv = mi->cell_methods ? mi->cell_methods[set].shape_deriv : nullptr;
    if (!shape_deriv || n <= 0 || n > CELL_MAX_NODES || !set_has_dim(mi, set, dim)) return false;
    const float* coords = kt_kernels::mesh_coords(mi);
    if (!coords) return false;
    const int64_t* connect = kt_kernels::mesh_set_connect(mi, set);
    if (!connect) return false;
    const int64_t* nodes = connect + local * n;
    if (!kt_kernels::deriv_nodes_in_mesh(mi, routine, cell, nodes, n)) return false;
    out->n = n;
    out->shape_deriv = shape_deriv;
    std::copy(nodes, nodes + n, out->nodes);
    rows_from_coords(mi, coords, out);
    return true;
}

// ---- structured, uniform and rectilinear meshes ----

enum class Grid { structured, uniform, rectilinear };

// Node count per axis (1 beyond ndim) and a node's index along each.
void grid_index(const mesh_info* mi, int64_t node, int64_t* idx) {
    int64_t d[3] = {1, 1, 1};
    for (int a = 0; a < mi->ndim && a < 3; ++a) d[a] = mi->dims[a];
    idx[0] = node % d[0];
    idx[1] = (node / d[0]) % d[1];
    idx[2] = node / (d[0] * d[1]);
}

// A uniform mesh's node positions from its two corners: the spacing along an index axis is the
// corners' distance over the axis' cells; an axis of one node has no cells and no spacing (its
// nodes sit at the lower corner), so no division by a zero cell count.
void rows_from_corners(const mesh_info* mi, const float* pts, PointCell* cell) {
    const int ns = std::clamp(mi->nspace, 0, 3);
    float lo[3] = {0, 0, 0}, h[3] = {0, 0, 0};
    for (int a = 0; a < ns; ++a) {
        lo[a] = pts[a];
        if (a < mi->ndim && mi->dims[a] > 1)
            h[a] = (pts[mi->nspace + a] - pts[a]) / static_cast<float>(mi->dims[a] - 1);
    }
    for (int k = 0; k < cell->n; ++k) {
        int64_t idx[3];
        grid_index(mi, cell->nodes[k], idx);
        float* row = cell->X + 3 * k;
        for (int a = 0; a < 3; ++a)
            row[a] = a < ns ? static_cast<float>(idx[a]) * h[a] + lo[a] : 0.0f;
    }
}

// A rectilinear mesh's node positions: coordinate a of a node is component a of point
// (offset of axis a) + its index along a. Axes the grid does not have have no points; their
// coordinate is 0, so a grid lying in a plane is differentiated in it.
void rows_from_axes(const mesh_info* mi, const float* pts, PointCell* cell) {
    const int ns = std::clamp(mi->nspace, 0, 3);
    const int nd = std::min(mi->ndim, 3);
    int64_t offset[3] = {0, 0, 0};
    for (int a = 1; a < nd; ++a) offset[a] = offset[a - 1] + mi->dims[a - 1];
    for (int k = 0; k < cell->n; ++k) {
        int64_t idx[3];
        grid_index(mi, cell->nodes[k], idx);
        float* row = cell->X + 3 * k;
        for (int a = 0; a < 3; ++a)
            row[a] = (a < ns && a < nd) ? pts[(offset[a] + idx[a]) * mi->nspace + a] : 0.0f;
    }
}

bool grid_cell(mesh_info* mi, int64_t cell, int dim, Grid kind, PointCell* out) {
    if (!mi) return false;
    // The node positions come first: a fetch that fails is reported whatever else is wrong.
    const float* src =
        kind == Grid::structured ? kt_kernels::mesh_coords(mi) : kt_kernels::mesh_points(mi);
    if (!src) return false;
    if (mi->ndim < 1 || mi->ndim > 3 || !mi->dims || mi->ncell_sets < 1 || !mi->cell_nnodes)
        return false;
    const int n = mi->cell_nnodes[0];
    const auto shape_deriv = mi->cell_methods ? mi->cell_methods[0].shape_deriv : nullptr;
    if (!shape_deriv || n < 1 || n > 8 || !set_has_dim(mi, 0, dim)) return false;
    // The cell must be one of the grid's: its corners all lie within the mesh.
    if (!kt_kernels::struct_cell_corners(mi, cell, n, out->nodes)) return false;
    out->n = n;
    out->shape_deriv = shape_deriv;
    switch (kind) {
        case Grid::structured:
            rows_from_coords(mi, src, out);
            break;
        case Grid::uniform:
            rows_from_corners(mi, src, out);
            break;
        case Grid::rectilinear:
            rows_from_axes(mi, src, out);
            break;
    }
    return true;
}

int volume_at(mesh_info* mi, int64_t cell, Grid kind, int32_t veclen, const void* node_data,
              int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
              float* deriv, const char* routine) {
    if (!kt_kernels::deriv_null_value_given(routine, null_flag, null_value)) return 0;
    PointCell c;
    if (!grid_cell(mi, cell, 3, kind, &c)) return 0;
    return differentiate(c, veclen, node_data, dtype, null_flag, null_value, uvw, deriv, nullptr,
                         nullptr, false);
}

int surface_at(mesh_info* mi, int64_t cell, Grid kind, int32_t veclen, const void* node_data,
               int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
               float* deriv, float* frame, float* local_xyz, const char* routine) {
    if (!kt_kernels::deriv_null_value_given(routine, null_flag, null_value)) return 0;
    PointCell c;
    if (!grid_cell(mi, cell, 2, kind, &c)) return 0;
    return differentiate(c, veclen, node_data, dtype, null_flag, null_value, uvw, deriv, frame,
                         local_xyz, true);
}

}  // namespace

// ---- shared with the gradient, curl and divergence of cell sets ----

namespace kt_kernels {

bool deriv_null_value_given(const char* routine, int32_t null_flag, const void* null_value) {
    if (!null_flag || null_value) return true;
    ERRerror(routine, 0, ERR_ERROR, "the null flag is set but there is no null value");
    return false;
}

bool deriv_nodes_in_mesh(const mesh_info* mi, const char* routine, int64_t cell,
                         const int64_t* nodes, int n) {
    for (int k = 0; k < n; ++k) {
        if (nodes[k] < 0 || nodes[k] >= mi->nnodes) {
            ERRverror(routine, ERR_ERROR, "cell %lld lists node %lld of a mesh of %lld nodes",
                      static_cast<long long>(cell), static_cast<long long>(nodes[k]),
                      static_cast<long long>(mi->nnodes));
            return false;
        }
    }
    return true;
}

GatherResult gather_node_values(const int64_t* nodes, int n, int32_t veclen, const void* data,
                                int32_t dtype, int32_t null_flag, const void* null_value,
                                float* values) {
    GatherResult result = GatherResult::unknown_type;
    DTYPEdispatch(dtype, nullptr, [&]<typename T>() {
        gather_typed<T>(nodes, n, veclen, static_cast<const T*>(data), null_flag, null_value,
                        values, &result);
    });
    return result;
}

bool cell_deriv_volume(int n, cell_slot::shape_fn shape_deriv, const float* X, const float* V,
                       int32_t veclen, const float* uvw, float* deriv) {
    float D[3 * CELL_MAX_NODES];
    shape_deriv(uvw, D);
    float Jinv[9];
    if (jacobian_inv_3d(n, D, X, Jinv) == 0.0f) return false;
    // Jinv (D V) rather than (Jinv D) V: the same derivatives, with the product over the nodes
    // taken once per component instead of once per node.
    if (veclen <= 4) {
        float DV[3 * 4];
        MATvec_by_mat(D, V, DV, 3, n, veclen);
        MATvec_by_mat(Jinv, DV, deriv, 3, 3, veclen);
    } else {
        float G[3 * CELL_MAX_NODES];
        MATvec_by_mat(Jinv, D, G, 3, 3, n);
        MATvec_by_mat(G, V, deriv, 3, n, veclen);
    }
    return true;
}

bool cell_deriv_surface(int n, cell_slot::shape_fn shape_deriv, const float* X, const float* V,
                        int32_t veclen, const float* uvw, float* deriv, float* frame,
                        float* local) {
    float D[3 * CELL_MAX_NODES];
    shape_deriv(uvw, D);
    float Jinv[4];
    if (jacobian_inv_2d(n, D, X, Jinv, frame, local) == 0.0f) return false;
    if (veclen == 1) {
        float DV[2];
        MATvec_by_mat(D, V, DV, 2, n, 1);
        MATvec_by_mat(Jinv, DV, deriv, 2, 2, 1);
        return true;
    }
    float G[2 * CELL_MAX_NODES];
    MATvec_by_mat(Jinv, D, G, 2, 2, n);
    // Vector data: each node's vector (its first three components in global axes) as its
    // components along e1 and e2, the first two columns of the frame.
    float in_plane[2 * CELL_MAX_NODES];
    const int width = std::min(veclen, 3);
    for (int k = 0; k < n; ++k) {
        const float* v = V + static_cast<int64_t>(k) * veclen;
        for (int c = 0; c < 2; ++c) {
            float s = 0.0f;
            for (int b = 0; b < width; ++b) s += v[b] * frame[3 * b + c];
            in_plane[2 * k + c] = s;
        }
    }
    MATvec_by_mat(G, in_plane, deriv, 2, n, 2);
    return true;
}

}  // namespace kt_kernels

// ---- the methods ----

int deriv3d_func(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                 int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                 float* deriv) {
    constexpr const char* kRoutine = "deriv3d_func";
    if (!kt_kernels::deriv_null_value_given(kRoutine, null_flag, null_value)) return 0;
    PointCell c;
    if (!cell_set_cell(mesh, cell, 3, kRoutine, &c)) return 0;
    return differentiate(c, veclen, node_data, dtype, null_flag, null_value, uvw, deriv, nullptr,
                         nullptr, false);
}

int deriv2d_func(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                 int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                 float* deriv, float* frame, float* local_xyz) {
    constexpr const char* kRoutine = "deriv2d_func";
    if (!kt_kernels::deriv_null_value_given(kRoutine, null_flag, null_value)) return 0;
    PointCell c;
    if (!cell_set_cell(mesh, cell, 2, kRoutine, &c)) return 0;
    return differentiate(c, veclen, node_data, dtype, null_flag, null_value, uvw, deriv, frame,
                         local_xyz, true);
}

int deriv3d_func_struct(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                        int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                        float* deriv) {
    return volume_at(mesh, cell, Grid::structured, veclen, node_data, dtype, null_flag, null_value,
                     uvw, deriv, "deriv3d_func_struct");
}

int deriv2d_func_struct(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                        int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                        float* deriv, float* frame, float* local_xyz) {
    return surface_at(mesh, cell, Grid::structured, veclen, node_data, dtype, null_flag, null_value,
                      uvw, deriv, frame, local_xyz, "deriv2d_func_struct");
}

int deriv3d_func_unif(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                      int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                      float* deriv) {
    return volume_at(mesh, cell, Grid::uniform, veclen, node_data, dtype, null_flag, null_value,
                     uvw, deriv, "deriv3d_func_unif");
}

int deriv2d_func_unif(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                      int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                      float* deriv, float* frame, float* local_xyz) {
    return surface_at(mesh, cell, Grid::uniform, veclen, node_data, dtype, null_flag, null_value,
                      uvw, deriv, frame, local_xyz, "deriv2d_func_unif");
}

int deriv3d_func_rect(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                      int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                      float* deriv) {
    return volume_at(mesh, cell, Grid::rectilinear, veclen, node_data, dtype, null_flag, null_value,
                     uvw, deriv, "deriv3d_func_rect");
}

int deriv2d_func_rect(mesh_info* mesh, int64_t cell, int32_t veclen, const void* node_data,
                      int32_t dtype, int32_t null_flag, const void* null_value, const float* uvw,
                      float* deriv, float* frame, float* local_xyz) {
    return surface_at(mesh, cell, Grid::rectilinear, veclen, node_data, dtype, null_flag,
                      null_value, uvw, deriv, frame, local_xyz, "deriv2d_func_rect");
}
