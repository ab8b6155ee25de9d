// Interpolation at a point on every mesh kind. Nothing here allocates: a cell's coordinates,
// node values and weights live in fixed buffers on the stack, since location calls these once
// per candidate cell and probing once per sample point.
#include "src/kernels/interp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/base/util_type.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/blk_tbl.h"
#include "src/kernels/mesh_cache.h"

using kt_kernels::cell_shape_fn;
using kt_kernels::INTERP_MAX_CELL_NODES;

namespace {

constexpr const char* kInterpRoutine = "UTILinterp";

// Node values of one cell, converted to float, have room for this many floats.
constexpr int kMaxCellValues = 128;
// Components weighted by one matrix product; wider rows would make the product allocate.
constexpr int kMaxProductColumns = 16;

// The cell methods of a set; a record without any gets an empty block.
const cell_method_block& cell_methods_of(const mesh_info* mi, int32_t set) {
    static const cell_method_block kNone{};
    return mi->cell_methods ? mi->cell_methods[set] : kNone;
}

bool valid_struct_record(const mesh_info* mi) {
    return mi && mi->ndim >= 1 && mi->ndim <= 3 && mi->dims && mi->ncell_sets >= 1 &&
           mi->cell_nnodes;
}

void report_bad_node(const char* routine, int64_t cell, int64_t node, int64_t nnodes) {
    ERRverror(routine, ERR_ERROR, "cell %lld lists node %lld of a mesh of %lld nodes",
              static_cast<long long>(cell), static_cast<long long>(node),
              static_cast<long long>(nnodes));
}

// Rows of (x, y, z) for the n nodes, zero beyond nspace → false (after a report) when a node
// number lies outside the mesh.
bool gather_rows(const mesh_info* mi, const float* coords, const int64_t* nodes, int n,
                 const char* routine, int64_t cell, float* rows) {
    const int ns = std::clamp(mi->nspace, 0, 3);
    for (int k = 0; k < n; ++k) {
        const int64_t node = nodes[k];
        if (node < 0 || node >= mi->nnodes) {
            report_bad_node(routine, cell, node, mi->nnodes);
            return false;
        }
        const float* p = coords + node * mi->nspace;
        float* row = rows + 3 * k;
        for (int a = 0; a < 3; ++a) row[a] = a < ns ? p[a] : 0.0f;
    }
    return true;
}

// The pre-test of a candidate cell: true when the point lies beyond the box of the rows widened
// by tol on any axis (a point that is not a number lies beyond every box).
bool outside_box(const float* rows, int n, const float* point, double tol) {
    for (int a = 0; a < 3; ++a) {
        float lo = rows[a], hi = rows[a];
        for (int k = 1; k < n; ++k) {
            lo = std::min(lo, rows[3 * k + a]);
            hi = std::max(hi, rows[3 * k + a]);
        }
        const double p = point[a];
        if (!(p >= static_cast<double>(lo) - tol && p <= static_cast<double>(hi) + tol))
            return true;
    }
    return false;
}

// Index of a structured node number along each axis, with the real dims (1 beyond ndim).
struct GridIndex {
    int64_t dims[3] = {1, 1, 1};
    int64_t idx[3] = {0, 0, 0};
};

bool split_node(const mesh_info* mi, int64_t node, GridIndex* g) {
    if (node < 0 || node >= mi->nnodes) return false;
    for (int a = 0; a < mi->ndim; ++a) {
        g->dims[a] = mi->dims[a];
        if (g->dims[a] < 1) return false;
    }
    // Probing splits a cell number for every sample: two divisions rather than four, and in 32
    // bits, which most processors divide faster, whenever the numbers fit.
    int64_t row = 0, layer = 0;
    if (node <= UINT32_MAX && g->dims[0] <= UINT32_MAX && g->dims[1] <= UINT32_MAX) {
        const auto d0 = static_cast<uint32_t>(g->dims[0]), d1 = static_cast<uint32_t>(g->dims[1]);
        const uint32_t r = static_cast<uint32_t>(node) / d0;
        row = r;
        layer = r / d1;
    } else {
        row = node / g->dims[0];
        layer = row / g->dims[1];
    }
    g->idx[0] = node - row * g->dims[0];
    g->idx[1] = row - layer * g->dims[1];
    g->idx[2] = layer;
    return g->idx[2] < g->dims[2];
}

// Coordinate a of point p of a points array (0 for an axis the points do not have).
float point_coord(const mesh_info* mi, const float* points, int64_t p, int a) {
    return a < mi->nspace ? points[p * mi->nspace + a] : 0.0f;
}

// The fraction check of the regular meshes' interp_cell for an axis that gives no interval (one
// node, or both ends at one coordinate): the point must lie within tol of that coordinate.
bool near_plane(float p, float at, double tol) {
    return p <= static_cast<double>(at) + tol && p >= static_cast<double>(at) - tol;
}

template <typename T>
bool interp_is_null_value(T v, T null_value) {
    if constexpr (std::is_floating_point_v<T>)
        return v == null_value || std::isnan(v) || std::isnan(null_value);
    else
        return v == null_value;
}

template <typename T>
int interp_typed(const int64_t* nodes, int n, cell_shape_fn shape_func, int veclen, const T* data,
                 int dtype, int null_flag, const void* null_value, int npoints, const float* rst,
                 float* out) {
    if (null_flag) {
        const T nv = *static_cast<const T*>(null_value);
        for (int k = 0; k < n; ++k) {
            if (interp_is_null_value(data[nodes[k] * veclen], nv)) {
                std::fill(out, out + veclen, UTILtype_to_float(dtype, null_value));
                return 0;
            }
        }
    }
    // Components go through in column blocks that fit the value buffer; a block's node values
    // are converted once and weighted at every point.
    const int block = std::max(1, std::min({veclen, kMaxCellValues / n, kMaxProductColumns}));
    float values[kMaxCellValues];
    float weights[INTERP_MAX_CELL_NODES];
    for (int c0 = 0; c0 < veclen; c0 += block) {
        const int width = std::min(block, veclen - c0);
        for (int k = 0; k < n; ++k) {
            const T* v = data + nodes[k] * veclen + c0;
            for (int c = 0; c < width; ++c) values[k * width + c] = static_cast<float>(v[c]);
        }
        for (int p = 0; p < npoints; ++p) {
            shape_func(rst + 3 * static_cast<ptrdiff_t>(p), weights);
            MATvec_by_mat(weights, values, out + static_cast<ptrdiff_t>(p) * veclen + c0, 1, n,
                          width);
        }
    }
    return 1;
}

// ---- the regular meshes' own elements, weighted inline ----
//
// Structured, uniform and rectilinear meshes interpolate with the cell library's first-order
// line, quadrilateral or hexahedron. When their slot holds exactly that function, the weights are
// formed here with the very operations of the shape function and summed in the order of the
// general product (from 0, node by node), so the results are the same to the bit while the
// per-sample indirect calls, the type dispatch of the general path and its scratch copies go.

// Parametric points of the corners, as the cell library numbers them.
constexpr float kQuadCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
constexpr float kHexCorner[8][3] = {{-1, 1, 1},  {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},
                                    {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}};

template <int N>
inline void corner_weights(const float* rst, float* w) {
    if constexpr (N == 2) {
        const float r = rst[0];
        w[0] = (1 - r) * 0.5f;
        w[1] = (1 + r) * 0.5f;
    } else if constexpr (N == 4) {
        const float r = rst[0], s = rst[1];
        for (int i = 0; i < 4; ++i)
            w[i] = (1 + r * kQuadCorner[i][0]) * (1 + s * kQuadCorner[i][1]) * 0.25f;
    } else {
        const float r = rst[0], s = rst[1], t = rst[2];
        for (int i = 0; i < 8; ++i) {
            const float* p = kHexCorner[i];
            w[i] = (1 + r * p[0]) * (1 + s * p[1]) * (1 + t * p[2]) * 0.125f;
        }
    }
}

// The corner count (2, 4, 8) when the shape function is the cell library's own for that many
// corners, else 0.
int known_element(cell_shape_fn shape, int n) {
    if (n == 8 && shape == shape_func_hex_1) return 8;
    if (n == 4 && shape == shape_func_quad_1) return 4;
    if (n == 2 && shape == shape_func_line_1) return 2;
    return 0;
}

template <typename T, int N>
int interp_corners(const int64_t* nodes, int veclen, const T* data, int dtype, int null_flag,
                   const void* null_value, int npoints, const float* rst, float* out) {
    if (null_flag) {
        const T nv = *static_cast<const T*>(null_value);
        for (int k = 0; k < N; ++k) {
            if (interp_is_null_value(data[nodes[k] * veclen], nv)) {
                std::fill(out, out + veclen, UTILtype_to_float(dtype, null_value));
                return 0;
            }
        }
    }
    float w[N];
    if (veclen == 1) {
        float v[N];
        for (int k = 0; k < N; ++k) v[k] = static_cast<float>(data[nodes[k]]);
        for (int p = 0; p < npoints; ++p) {
            corner_weights<N>(rst + 3 * static_cast<ptrdiff_t>(p), w);
            float sum = 0.0f;
            for (int k = 0; k < N; ++k) sum += w[k] * v[k];
            out[p] = sum;
        }
        return 1;
    }
    for (int p = 0; p < npoints; ++p) {
        corner_weights<N>(rst + 3 * static_cast<ptrdiff_t>(p), w);
        float* o = out + static_cast<ptrdiff_t>(p) * veclen;
        for (int c = 0; c < veclen; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < N; ++k)
                sum += w[k] * static_cast<float>(data[nodes[k] * veclen + c]);
            o[c] = sum;
        }
    }
    return 1;
}

template <int N>
int interp_corners_dispatch(const int64_t* nodes, int veclen, const void* data, int dtype,
                            int null_flag, const void* null_value, int npoints, const float* rst,
                            float* out) {
    int result = 0;
    if (!DTYPEdispatch(dtype, nullptr, [&]<typename T>() {
            result = interp_corners<T, N>(nodes, veclen, static_cast<const T*>(data), dtype,
                                          null_flag, null_value, npoints, rst, out);
        }))
        ERRerror(kInterpRoutine, 0, ERR_ERROR, "unknown data type");
    return result;
}

bool nodes_in_mesh(const mesh_info* mi, const int64_t* nodes, int n, const char* routine,
                   int64_t cell) {
    for (int k = 0; k < n; ++k) {
        if (nodes[k] < 0 || nodes[k] >= mi->nnodes) {
            report_bad_node(routine, cell, nodes[k], mi->nnodes);
            return false;
        }
    }
    return true;
}

void extent_of(const mesh_info* mi, const float* coords, const int64_t* nodes, int n, bool first,
               float* lo, float* hi) {
    const int ns = std::clamp(mi->nspace, 0, 3);
    for (int k = 0; k < n; ++k) {
        const float* p = coords + nodes[k] * mi->nspace;
        for (int a = 0; a < ns; ++a) {
            if (first) {
                lo[a] = hi[a] = p[a];
            } else {
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
        }
        first = false;
    }
}

// The node list of a cell-set cell → its set's nodes per cell, or 0 when no set holds the cell,
// its set has no node lists, or its list cannot be had (reported).
int cell_nodes(mesh_info* mi, int64_t cell, int32_t* set, const int64_t** nodes) {
    int64_t local = 0;
    *set = -1;
    if (!find_cell_set(mi, cell, &local, set)) return 0;
    const int n = mi->cell_nnodes[*set];
    if (n <= 0) return 0;
    const int64_t* connect = kt_kernels::mesh_set_connect(mi, *set);
    if (!connect) return 0;
    *nodes = connect + local * n;
    return n;
}

}  // namespace

namespace kt_kernels {

void struct_fractions_to_rst(int ndim, const float* f, float* rst) {
    if (ndim == 3) {
        rst[0] = f[1];
        rst[1] = f[0];
        rst[2] = -f[2];
    } else {
        rst[0] = -f[0];
        if (ndim == 2) rst[1] = f[1];
    }
}

bool struct_cell_corners(const mesh_info* mi, int64_t cell, int n, int64_t* nodes) {
    if (!mi || mi->ndim < 1 || mi->ndim > 3 || !mi->dims || n < 1 || n > 8) return false;
    GridIndex g;
    if (!split_node(mi, cell, &g)) return false;
    const int64_t stride[3] = {1, g.dims[0], g.dims[0] * g.dims[1]};
    int64_t step[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a) {
        if (g.dims[a] == 1) continue;
        if (g.idx[a] >= g.dims[a] - 1) return false;
        step[a] = stride[a];
    }
    const int64_t c = cell, s0 = step[0], s1 = step[1], s2 = step[2];
    // Spelled out: a copy of a variable count costs more than the rest of the call.
    switch (n) {
        case 8:
            nodes[7] = c + s2 + s1 + s0;
            [[fallthrough]];
        case 7:
            nodes[6] = c + s2 + s1;
            [[fallthrough]];
        case 6:
            nodes[5] = c + s2;
            [[fallthrough]];
        case 5:
            nodes[4] = c + s2 + s0;
            [[fallthrough]];
        case 4:
            nodes[3] = c + s1 + s0;
            [[fallthrough]];
        case 3:
            nodes[2] = c + s1;
            [[fallthrough]];
        case 2:
            nodes[1] = c;
            [[fallthrough]];
        default:
            nodes[0] = c + s0;
    }
    return true;
}

}  // namespace kt_kernels

// ---- interp_cell ----

int interp_cell_func(mesh_info* mesh, int64_t cell, const float* point, int32_t check, double tol,
                     float* rst) {
    if (!kt_kernels::mesh_coords(mesh)) return 0;
    int64_t local = 0;
    int32_t set = -1;
    if (!find_cell_set(mesh, cell, &local, &set)) return 0;
    const int n = mesh->cell_nnodes[set];
    const auto rev_par = cell_methods_of(mesh, set).rev_par;
    if (!rev_par || n <= 0 || n > INTERP_MAX_CELL_NODES) return 0;
    const int64_t* connect = kt_kernels::mesh_set_connect(mesh, set);
    if (!connect) return 0;
    float rows[3 * INTERP_MAX_CELL_NODES];
    if (!gather_rows(mesh, mesh->coords, connect + local * n, n, "interp_cell_func", cell, rows))
        return 0;
    if (check && outside_box(rows, n, point, tol)) return 0;
    return rev_par(rows, point, rst);
}

int interp_cell_func_struct(mesh_info* mesh, int64_t cell, const float* point, int32_t check,
                            double tol, float* rst) {
    if (!kt_kernels::mesh_coords(mesh) || !valid_struct_record(mesh)) return 0;
    const int n = mesh->cell_nnodes[0];
    const auto rev_par = cell_methods_of(mesh, 0).rev_par;
    int64_t nodes[8];
    if (!rev_par || !kt_kernels::struct_cell_corners(mesh, cell, n, nodes)) return 0;
    float rows[3 * 8];
    if (!gather_rows(mesh, mesh->coords, nodes, n, "interp_cell_func_struct", cell, rows)) return 0;
    if (check && outside_box(rows, n, point, tol)) return 0;
    return rev_par(rows, point, rst);
}

namespace {

// Axes of space beyond the index axes carry no cells: a point must lie between the two points'
// coordinates there, widened by tol.
bool within_unindexed_axes(const mesh_info* mesh, const float* pts, const float* point,
                           double tol) {
    for (int a = mesh->ndim; a < mesh->nspace && a < 3; ++a) {
        if (!(point[a] <= point_coord(mesh, pts, 1, a) + tol &&
              point[a] >= point_coord(mesh, pts, 0, a) - tol))
            return false;
    }
    return true;
}

}  // namespace

int interp_cell_func_unif(mesh_info* mesh, int64_t cell, const float* point, int32_t check,
                          double tol, float* rst) {
    const float* pts = kt_kernels::mesh_points(mesh);
    GridIndex g;
    if (!pts || !valid_struct_record(mesh) || !split_node(mesh, cell, &g)) return 0;
    rst[0] = rst[1] = rst[2] = 0.0f;
    float f[3] = {0.0f, 0.0f, 0.0f};
    for (int a = 0; a < mesh->ndim; ++a) {
        const float lo = point_coord(mesh, pts, 0, a), hi = point_coord(mesh, pts, 1, a);
        const int64_t n = g.dims[a];
        // Both ends at one coordinate give no interval to divide, as an axis of one node.
        if (n == 1 || lo == hi) {
            if (check && !near_plane(point[a], lo, tol)) return 0;
            continue;
        }
        f[a] = (((point[a] - lo) / (hi - lo)) * static_cast<float>(n - 1) -
                static_cast<float>(g.idx[a])) *
                   2.0f -
               1.0f;
        if (check && !(f[a] <= 1.0 + tol && f[a] >= -1.0 - tol)) return 0;
    }
    if (check && !within_unindexed_axes(mesh, pts, point, tol)) return 0;
    kt_kernels::struct_fractions_to_rst(mesh->ndim, f, rst);
    return 1;
}

int interp_cell_func_rect(mesh_info* mesh, int64_t cell, const float* point, int32_t check,
                          double tol, float* rst) {
    const float* pts = kt_kernels::mesh_points(mesh);
    GridIndex g;
    if (!pts || !valid_struct_record(mesh) || !split_node(mesh, cell, &g)) return 0;
    rst[0] = rst[1] = rst[2] = 0.0f;
    float f[3] = {0.0f, 0.0f, 0.0f};
    int64_t base = 0;
    for (int a = 0; a < mesh->ndim; base += g.dims[a], ++a) {
        const int64_t n = g.dims[a];
        const float x_lo = point_coord(mesh, pts, base + g.idx[a], a);
        if (n == 1) {
            if (check && !near_plane(point[a], x_lo, tol)) return 0;
            continue;
        }
        // The last node of an axis starts no cell.
        if (g.idx[a] >= n - 1) return 0;
        const float x_hi = point_coord(mesh, pts, base + g.idx[a] + 1, a);
        // Two grid lines at one coordinate make a cell of no width: there is nothing to divide by.
        if (x_hi == x_lo) {
            if (check && !near_plane(point[a], x_lo, tol)) return 0;
            continue;
        }
        f[a] = (point[a] - x_lo) / (x_hi - x_lo) * 2.0f - 1.0f;
        if (check && !(f[a] <= 1.0 + tol && f[a] >= -1.0 - tol)) return 0;
    }
    if (check && !within_unindexed_axes(mesh, pts, point, tol)) return 0;
    kt_kernels::struct_fractions_to_rst(mesh->ndim, f, rst);
    return 1;
}

// ---- interp_data ----

int interp_data_cell(const int64_t* nodes, int32_t nnodes, cell_shape_fn shape_func, int32_t veclen,
                     const void* data, int32_t dtype, int32_t null_flag, const void* null_value,
                     int32_t npoints, const float* rst, float* out) {
    if (dtype < 0 || dtype >= DTYPE_NTYPES) {
        ERRerror(kInterpRoutine, 0, ERR_ERROR, "unknown data type");
        return 0;
    }
    if (!nodes || !shape_func || !data || veclen <= 0 || nnodes <= 0 ||
        nnodes > INTERP_MAX_CELL_NODES)
        return 0;
    int result = 0;
    DTYPEdispatch(dtype, nullptr, [&]<typename T>() {
        result = interp_typed<T>(nodes, nnodes, shape_func, veclen, static_cast<const T*>(data),
                                 dtype, null_flag, null_value, npoints, rst, out);
    });
    return result;
}

int interp_data_func(mesh_info* mesh, int64_t cell, int32_t veclen, const void* data, int32_t dtype,
                     int32_t null_flag, const void* null_value, int32_t npoints, const float* rst,
                     float* out) {
    if (!mesh) return 0;
    int32_t set = -1;
    const int64_t* nodes = nullptr;
    const int n = cell_nodes(mesh, cell, &set, &nodes);
    if (n <= 0) return 0;
    const cell_shape_fn shape = cell_methods_of(mesh, set).shape_func;
    if (!shape || !data || veclen <= 0) return 0;
    if (!nodes_in_mesh(mesh, nodes, n, "interp_data_func", cell)) return 0;
    return interp_data_cell(nodes, n, shape, veclen, data, dtype, null_flag, null_value, npoints,
                            rst, out);
}

int interp_data_func_struct(mesh_info* mesh, int64_t cell, int32_t veclen, const void* data,
                            int32_t dtype, int32_t null_flag, const void* null_value,
                            int32_t npoints, const float* rst, float* out) {
    if (!valid_struct_record(mesh)) return 0;
    const int n = mesh->cell_nnodes[0];
    const cell_shape_fn shape = cell_methods_of(mesh, 0).shape_func;
    int64_t nodes[8];
    if (!shape || !kt_kernels::struct_cell_corners(mesh, cell, n, nodes)) return 0;
    if (!data || veclen <= 0) return 0;
    switch (known_element(shape, n)) {
        case 8:
            return interp_corners_dispatch<8>(nodes, veclen, data, dtype, null_flag, null_value,
                                              npoints, rst, out);
        case 4:
            return interp_corners_dispatch<4>(nodes, veclen, data, dtype, null_flag, null_value,
                                              npoints, rst, out);
        case 2:
            return interp_corners_dispatch<2>(nodes, veclen, data, dtype, null_flag, null_value,
                                              npoints, rst, out);
        default:
            return interp_data_cell(nodes, n, shape, veclen, data, dtype, null_flag, null_value,
                                    npoints, rst, out);
    }
}

// ---- cell_extent ----

int cell_extent_func(mesh_info* mesh, int64_t cell, float* lo, float* hi) {
    const float* coords = kt_kernels::mesh_coords(mesh);
    if (!coords) return 0;
    int32_t set = -1;
    const int64_t* nodes = nullptr;
    const int n = cell_nodes(mesh, cell, &set, &nodes);
    if (n <= 0 || !nodes_in_mesh(mesh, nodes, n, "cell_extent_func", cell)) return 0;
    extent_of(mesh, coords, nodes, n, true, lo, hi);
    return 1;
}

int cell_extent_func_struct(mesh_info* mesh, int64_t cell, float* lo, float* hi) {
    const float* coords = kt_kernels::mesh_coords(mesh);
    if (!coords || !valid_struct_record(mesh)) return 0;
    const int n = mesh->cell_nnodes[0];
    int64_t nodes[8];
    if (!kt_kernels::struct_cell_corners(mesh, cell, n, nodes)) return 0;
    extent_of(mesh, coords, nodes, n, true, lo, hi);
    return 1;
}

int cell_extent_func_unif(mesh_info* mesh, int64_t cell, float* lo, float* hi) {
    const float* pts = kt_kernels::mesh_points(mesh);
    GridIndex g;
    if (!pts || !valid_struct_record(mesh) || !split_node(mesh, cell, &g)) return 0;
    const int ns = std::clamp(mesh->nspace, 0, 3);
    for (int a = 0; a < ns; ++a) {
        const float x0 = point_coord(mesh, pts, 0, a);
        const int64_t n = a < mesh->ndim ? g.dims[a] : 1;
        if (n == 1) {
            lo[a] = hi[a] = x0;
            continue;
        }
        const float h = (point_coord(mesh, pts, 1, a) - x0) / static_cast<float>(n - 1);
        lo[a] = static_cast<float>(g.idx[a]) * h + x0;
        hi[a] = static_cast<float>(g.idx[a] + 1) * h + x0;
    }
    return 1;
}

int cell_extent_func_rect(mesh_info* mesh, int64_t cell, float* lo, float* hi) {
    const float* pts = kt_kernels::mesh_points(mesh);
    GridIndex g;
    if (!pts || !valid_struct_record(mesh) || !split_node(mesh, cell, &g)) return 0;
    const int ns = std::clamp(mesh->nspace, 0, 3);
    // The last node of an axis starts no cell.
    for (int a = 0; a < mesh->ndim; ++a)
        if (g.dims[a] > 1 && g.idx[a] >= g.dims[a] - 1) return 0;
    int64_t base = 0;
    for (int a = 0; a < ns; ++a) {
        if (a >= mesh->ndim) {
            lo[a] = hi[a] = point_coord(mesh, pts, 0, a);
            continue;
        }
        const int64_t node = base + g.idx[a];
        lo[a] = point_coord(mesh, pts, node, a);
        hi[a] = g.dims[a] == 1 ? lo[a] : point_coord(mesh, pts, node + 1, a);
        base += g.dims[a];
    }
    return 1;
}

int cells_extent(mesh_info* mesh, float* lo, float* hi) {
    const float* coords = kt_kernels::mesh_coords(mesh);
    if (!coords) return 0;
    bool first = true;
    for (int32_t set = 0; set < mesh->ncell_sets; ++set) {
        const int n = mesh->cell_nnodes[set];
        const int64_t ncells = mesh->ncells[set];
        if (n <= 0 || ncells <= 0) continue;
        const int64_t* connect = kt_kernels::mesh_set_connect(mesh, set);
        if (!connect) return 0;
        for (int64_t c = 0; c < ncells; ++c) {
            const int64_t* nodes = connect + c * n;
            if (!nodes_in_mesh(mesh, nodes, n, "cells_extent", mesh->cell_start[set] + c)) return 0;
            extent_of(mesh, coords, nodes, n, first, lo, hi);
            first = false;
        }
    }
    return 1;
}
