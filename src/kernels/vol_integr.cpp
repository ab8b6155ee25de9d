// Measures and integrals of first-order cells by Gauss quadrature: at each point of the cell
// type's rule, the absolute Jacobian measure times the weight adds to the cell's measure, and
// that times the interpolated value to its integral. Single precision within a cell; the totals
// over the mesh are summed in double, so that a million small cells do not lose their last
// digits to a large running sum.
#include "src/kernels/vol_integr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/cell_lib.h"
#include "src/kernels/deriv_support.h"
#include "src/kernels/mesh_cache.h"

namespace {

constexpr const char* kVolIntegrRoutine = "UTILvol_integr";

// On the interval -1 to 1 the two points -kG and kG with weight 1 integrate polynomials up to
// degree three exactly.
constexpr float kG = 0.57735026f;  // 1 / sqrt(3)
constexpr float k13 = 1.0f / 3.0f;
constexpr float k16 = 1.0f / 6.0f;
constexpr float k23 = 2.0f / 3.0f;

// A cell type's quadrature rule: points (r, s, t) and weights, and the node count its shape
// functions write.
struct Rule {
    // The type name serves only the message about a wrong node count.
    const char* type;
    // At most 8, like npoints: integrate() holds its node coordinates, values, shape functions and
    // derivatives in arrays sized for eight nodes.
    int nnodes;
    int npoints;
    float points[8][3];
    float weights[8];
};

// The line takes its midpoint twice: a first-order line's Jacobian is constant and its values
// linear, which the midpoint integrates exactly.
constexpr Rule kRuleLine{"line", 2, 2, {{0, 0, 0}, {0, 0, 0}}, {1, 1}};
// One point at the centroid is enough, since a linear triangle has a constant Jacobian. The weight
// is the area of the unit right triangle, 1/2.
constexpr Rule kRuleTri{"triangle", 3, 1, {{k13, k13, 0}}, {0.5f}};
// The weights add up to 4, the area of the square from -1 to 1 in r and s.
constexpr Rule kRuleQuad{
    "quadrilateral", 4, 4, {{-kG, -kG, 0}, {kG, -kG, 0}, {kG, kG, 0}, {-kG, kG, 0}}, {1, 1, 1, 1}};
// The centroid again, with the volume of the unit tetrahedron, 1/6, as its weight.
constexpr Rule kRuleTet{"tetrahedron", 4, 1, {{0.25f, 0.25f, 0.25f}}, {k16}};
// All eight sign combinations of kG, with weights that add up to 8, the volume of the cube from -1
// to 1. The points are only summed over, so their order matters to nothing but rounding.
constexpr Rule kRuleHex{"hexahedron",
                    8,
                    8,
                    {{kG, -kG, -kG},
                     {kG, kG, -kG},
                     {-kG, kG, -kG},
                     {-kG, -kG, -kG},
                     {kG, -kG, kG},
                     {kG, kG, kG},
                     {-kG, kG, kG},
                     {-kG, -kG, kG}},
                    {1, 1, 1, 1, 1, 1, 1, 1}};
// Three triangle points at each of two heights t. The weights add up to 6 * 1/6 = 1, which is the
// triangle's area 1/2 times the height 2.
constexpr Rule kRulePrism{"prism",
                      6,
                      6,
                      {{k23, k16, -kG},
                       {k16, k23, -kG},
                       {k16, k16, -kG},
                       {k23, k16, kG},
                       {k16, k23, kG},
                       {k16, k16, kG}},
                      {k16, k16, k16, k16, k16, k16}};

// Stops at the first null node and leaves the remaining values unset, so the caller may not use
// them once null_node is true. The flag is only ever raised here; the caller clears it first.
template <typename T>
void values_typed(const T* data, const int64_t* nodes, int n, int32_t null_flag,
                  const void* null_value, float* values, bool* null_node) {
    const T nv = null_flag ? *static_cast<const T*>(null_value) : T{};
    for (int k = 0; k < n; ++k) {
        const T v = data[nodes[k]];
        if (null_flag && kt_kernels::deriv_is_null(v, nv)) {
            *null_node = true;
            return;
        }
        values[k] = static_cast<float>(v);
    }
}

// The dimension is the cell's own, not that of the space around it: a triangle in a
// three-dimensional mesh takes the 2D case. Any other dimension measures 0, which makes the cell
// count for nothing without failing.
float jacobian_measure(int dim, int n, const float* D, const float* X) {
    switch (dim) {
        case 3:
            return jacobian_det_3d(n, D, X);
        case 2:
            return jacobian_det_2d(n, D, X);
        case 1:
            return jacobian_det_1d(n, D, X);
        default:
            return 0.0f;
    }
}

// Both outputs are cleared first and assigned only after the last quadrature point, so every early
// return leaves them 0. The checks run in the order of use: set and cell indices before the
// per-set arrays, node numbers before the coordinates and data they index.
int integrate(const Rule& rule, mesh_info* mi, int32_t set, int64_t cell, const void* data,
              int32_t dtype, int32_t null_flag, const void* null_value, float* cell_measure,
              float* cell_integral) {
    *cell_measure = 0.0f;
    *cell_integral = 0.0f;
    if (!mi || set < 0 || set >= mi->ncell_sets || cell < 0 || cell >= mi->ncells[set]) {
        ERRverror(kVolIntegrRoutine, ERR_ERROR, "cell %lld of cell set %d is not in the mesh",
                  static_cast<long long>(cell), set);
        return 0;
    }
    const int n = rule.nnodes;
    // The rule's node count is also the stride through the connect list, so a set with another
    // count would be read at the wrong places.
    if (mi->cell_nnodes[set] != n) {
        ERRverror(kVolIntegrRoutine, ERR_ERROR, "cell set %d has %d nodes per cell where a %s has %d", set,
                  mi->cell_nnodes[set], rule.type, n);
        return 0;
    }
    const float* coords = kt_kernels::mesh_coords(mi);
    if (!coords) return 0;
    const int64_t* connect = kt_kernels::mesh_set_connect(mi, set);
    if (!connect) return 0;
    const cell_method_block* m = mi->cell_methods ? &mi->cell_methods[set] : nullptr;
    if (!m || !m->shape_func || !m->shape_deriv) {
        ERRverror(kVolIntegrRoutine, ERR_ERROR, "cell set %d has no shape functions", set);
        return 0;
    }
    // The connect list is flat, n entries per cell: cell 5 of a tetrahedron set starts at entry
    // 20.
    const int64_t* nodes = connect + cell * n;
    if (!kt_kernels::deriv_nodes_in_mesh(mi, kVolIntegrRoutine, mi->cell_start[set] + cell, nodes, n))
        return 0;
    float X[3 * 8];
    // Missing components become 0, so the Jacobian routines find three per node. With nspace = 2,
    // node 7 reads coords[14] and coords[15] and gets 0 for the third. The stride stays the mesh's
    // nspace even where that exceeds 3.
    const int ns = std::clamp(mi->nspace, 0, 3);
    for (int k = 0; k < n; ++k)
        for (int a = 0; a < 3; ++a)
            X[3 * k + a] = a < ns ? coords[nodes[k] * mi->nspace + a] : 0.0f;
    float values[8];
    if (data) {
        // Must come before the typed read below, which dereferences the null value whenever the
        // flag is set.
        if (!kt_kernels::deriv_null_value_given(kVolIntegrRoutine, null_flag, null_value)) return 0;
        bool null_node = false;
        if (!DTYPEdispatch(dtype, nullptr, [&]<typename T>() {
                values_typed<T>(static_cast<const T*>(data), nodes, n, null_flag, null_value,
                                values, &null_node);
            })) {
            ERRprint(2, "UTILvol_integr: unknown data type\n");
            return 0;
        }
        // The cell succeeds with both outputs still 0, so the sum over the mesh goes on.
        if (null_node) return 1;
    }
    const int dim = mi->cell_ndim ? mi->cell_ndim[set] : 0;
    float measure = 0.0f, integral = 0.0f;
    for (int p = 0; p < rule.npoints; ++p) {
        float N[8], D[3 * 8];
        m->shape_func(rule.points[p], N);
        m->shape_deriv(rule.points[p], D);
        // The sign of the determinant follows the node order, so without the absolute value a cell
        // numbered the other way round would subtract from the totals. For the triangle (0,0),
        // (2,0), (0,3) the determinant is 6 in size and the measure 6 * 0.5 = 3; node values 1, 2
        // and 6 interpolate to 3 at the centroid and give the integral 9.
        const float jw = std::fabs(jacobian_measure(dim, n, D, X)) * rule.weights[p];
        measure += jw;
        if (data) {
            float v = 0.0f;
            for (int k = 0; k < n; ++k) v += N[k] * values[k];
            integral += v * jw;
        }
    }
    *cell_measure = measure;
    *cell_integral = integral;
    return 1;
}

}  // namespace

// This kernel and the five after it differ only in the rule they bind. UTILvol_integr calls them
// through the set's method entry with arguments that name no cell type, so the choice of function
// carries it.
int vol_integr_line_1(mesh_info* mi, int32_t set, int64_t cell, const void* data, int32_t dtype,
                      int32_t null_flag, const void* null_value, float* cell_measure,
                      float* cell_integral) {
    return integrate(kRuleLine, mi, set, cell, data, dtype, null_flag, null_value, cell_measure,
                     cell_integral);
}

int vol_integr_tri_1(mesh_info* mi, int32_t set, int64_t cell, const void* data, int32_t dtype,
                     int32_t null_flag, const void* null_value, float* cell_measure,
                     float* cell_integral) {
    return integrate(kRuleTri, mi, set, cell, data, dtype, null_flag, null_value, cell_measure,
                     cell_integral);
}

int vol_integr_quad_1(mesh_info* mi, int32_t set, int64_t cell, const void* data, int32_t dtype,
                      int32_t null_flag, const void* null_value, float* cell_measure,
                      float* cell_integral) {
    return integrate(kRuleQuad, mi, set, cell, data, dtype, null_flag, null_value, cell_measure,
                     cell_integral);
}

int vol_integr_tet_1(mesh_info* mi, int32_t set, int64_t cell, const void* data, int32_t dtype,
                     int32_t null_flag, const void* null_value, float* cell_measure,
                     float* cell_integral) {
    return integrate(kRuleTet, mi, set, cell, data, dtype, null_flag, null_value, cell_measure,
                     cell_integral);
}

int vol_integr_hex_1(mesh_info* mi, int32_t set, int64_t cell, const void* data, int32_t dtype,
                     int32_t null_flag, const void* null_value, float* cell_measure,
                     float* cell_integral) {
    return integrate(kRuleHex, mi, set, cell, data, dtype, null_flag, null_value, cell_measure,
                     cell_integral);
}

int vol_integr_prism_1(mesh_info* mi, int32_t set, int64_t cell, const void* data, int32_t dtype,
                       int32_t null_flag, const void* null_value, float* cell_measure,
                       float* cell_integral) {
    return integrate(kRulePrism, mi, set, cell, data, dtype, null_flag, null_value, cell_measure,
                     cell_integral);
}

// A dimension that no set has is no failure: the result is 1 with both totals 0.
int UTILvol_integr(mesh_info* mi, int32_t dim, const void* data, int32_t dtype, int32_t null_flag,
                   const void* null_value, float* measure, float* integral) {
    *measure = 0.0f;
    *integral = 0.0f;
    if (!mi) return 0;
    // The sums stay in these locals until every cell is done, so a return from inside the loop
    // leaves both outputs 0.
    double total_measure = 0.0, total_integral = 0.0;
    for (int32_t s = 0; s < mi->ncell_sets; ++s) {
        // Sets of another dimension are passed over because lengths, areas and volumes do not add
        // up. Without cell_ndim or cell_methods every set is passed over.
        if (!mi->cell_ndim || mi->cell_ndim[s] != dim || !mi->cell_methods) continue;
        const auto kernel = mi->cell_methods[s].vol_integr;
        if (!kernel) continue;
        for (int64_t c = 0; c < mi->ncells[s]; ++c) {
            float m = 0.0f, v = 0.0f;
            // Every failure is the mesh's or the data's, not the cell's: the next cell would fail
            // again, and totals without some cells are no totals.
            if (kernel(mi, s, c, data, dtype, null_flag, null_value, &m, &v) != 1) return 0;
            // A cell skipped for a null node arrives here as 0 and changes neither sum.
            total_measure += m;
            total_integral += v;
        }
    }
    *measure = static_cast<float>(total_measure);
    *integral = static_cast<float>(total_integral);
    return 1;
}
