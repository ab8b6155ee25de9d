// Shape functions and Jacobian helpers of the cell library, checked for every cell kind against
// properties any correct element must have: Kronecker at the nodes, partition of unity, exact
// reproduction of linear fields, derivatives that match finite differences, and Jacobians that
// give the volume factor of an affine cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/fld/cell_catalogue.h"
#include "src/kernels/cell_lib.h"

namespace {

using kt_kernels::cell_kind;
using kt_kernels::CELL_MAX_NODES;
using kt_kernels::kCellKinds;
using Pf3 = std::array<float, 3>;

std::string kind_name(const cell_kind& k) {
    return std::string(k.type) + "_" + std::to_string(k.order);
}

// The thirteen kinds that have shape functions.
std::vector<const cell_kind*> shaped_kinds() {
    std::vector<const cell_kind*> out;
    for (const cell_kind& k : kCellKinds)
        if (k.shape_func) out.push_back(&k);
    return out;
}

// Points strictly inside the parametric domain of the kind.
std::vector<Pf3> inner_points(const cell_kind& k) {
    const std::string t = k.type;
    if (t == "line") return {{-0.7f, 0, 0}, {0.15f, 0, 0}, {0.9f, 0, 0}};
    if (t == "tri" || t == "tet")
        return {{0.2f, 0.3f, 0.1f}, {0.05f, 0.7f, 0.2f}, {0.6f, 0.1f, 0.25f}};
    if (t == "prism") return {{0.2f, 0.3f, -0.6f}, {0.05f, 0.7f, 0.8f}, {0.6f, 0.1f, 0.1f}};
    return {{0.3f, -0.7f, 0.5f}, {-0.9f, 0.2f, -0.4f}, {0.6f, 0.6f, 0.85f}};
}

struct Eval {
    float N[CELL_MAX_NODES];
    float D[3 * CELL_MAX_NODES];
};

Eval eval(const cell_kind& k, const Pf3& p) {
    Eval e{};
    k.shape_func(p.data(), e.N);
    k.shape_deriv(p.data(), e.D);
    return e;
}

TEST(ShapeFunctions, KroneckerAtEveryNode) {
    for (const cell_kind* k : shaped_kinds()) {
        for (int i = 0; i < k->nnodes; ++i) {
            const float* at = k->node_rst + 3 * i;
            float N[CELL_MAX_NODES];
            k->shape_func(at, N);
            for (int j = 0; j < k->nnodes; ++j)
                EXPECT_NEAR(N[j], i == j ? 1.0 : 0.0, 1e-6)
                    << kind_name(*k) << " node " << i << " N" << j;
        }
    }
}

// Each mid-edge node sits at the parametric midpoint of the edge its number names; the
// prism's vertical edges are 12: 0-3, 13: 1-4, 14: 2-5.
TEST(ShapeFunctions, MidEdgeNodesSitOnTheirEdges) {
    struct Edges {
        const char* type;
        std::vector<std::array<int, 3>> mid_a_b;
    };
    const Edges table[] = {
        {"line", {{2, 0, 1}}},
        {"tri", {{3, 0, 1}, {4, 1, 2}, {5, 2, 0}}},
        {"quad", {{4, 0, 1}, {5, 1, 2}, {6, 2, 3}, {7, 3, 0}}},
        {"tet", {{4, 0, 1}, {5, 0, 2}, {6, 0, 3}, {7, 1, 2}, {8, 2, 3}, {9, 1, 3}}},
        {"pyr",
         {{5, 0, 1},
          {6, 0, 2},
          {7, 0, 3},
          {8, 0, 4},
          {9, 1, 2},
          {10, 2, 3},
          {11, 3, 4},
          {12, 4, 1}}},
        {"prism",
         {{6, 0, 1},
          {7, 1, 2},
          {8, 2, 0},
          {9, 3, 4},
          {10, 4, 5},
          {11, 5, 3},
          {12, 0, 3},
          {13, 1, 4},
          {14, 2, 5}}},
        {"hex",
         {{8, 0, 1},
          {9, 1, 2},
          {10, 2, 3},
          {11, 3, 0},
          {12, 4, 5},
          {13, 5, 6},
          {14, 6, 7},
          {15, 7, 4},
          {16, 0, 4},
          {17, 1, 5},
          {18, 2, 6},
          {19, 3, 7}}},
    };
    for (const Edges& e : table) {
        const cell_kind* k = kt_kernels::find_cell_kind(e.type, 2);
        ASSERT_NE(k, nullptr) << e.type;
        ASSERT_EQ(k->nnodes, static_cast<int>(e.mid_a_b.size()) +
                                 kt_kernels::find_cell_kind(e.type, 1)->nnodes);
        for (const auto& [mid, a, b] : e.mid_a_b)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(k->node_rst[3 * mid + c],
                          0.5f * (k->node_rst[3 * a + c] + k->node_rst[3 * b + c]))
                    << e.type << " node " << mid << " axis " << c;
    }
    // The first-order corners are the second-order corners.
    for (const cell_kind& k : kCellKinds) {
        if (k.order != 2) continue;
        const cell_kind* lin = kt_kernels::find_cell_kind(k.type, 1);
        ASSERT_NE(lin, nullptr);
        for (int i = 0; i < 3 * lin->nnodes; ++i)
            EXPECT_EQ(k.node_rst[i], lin->node_rst[i]) << k.type;
    }
}

// Sum to one, derivative rows sum to zero, and (for every kind but the collapsed pyramid) the
// node positions are reproduced: sum N_i x_i = x and sum dN_i/da x_i = e_a.
TEST(ShapeFunctions, PartitionOfUnityAndLinearCompleteness) {
    for (const cell_kind* k : shaped_kinds()) {
        const bool linear_complete = std::strcmp(k->type, "pyr") != 0;
        for (const Pf3& p : inner_points(*k)) {
            const Eval e = eval(*k, p);
            double sum = 0, x[3] = {}, dsum[3] = {}, dx[3][3] = {};
            for (int i = 0; i < k->nnodes; ++i) {
                sum += e.N[i];
                for (int c = 0; c < 3; ++c) x[c] += e.N[i] * double(k->node_rst[3 * i + c]);
                for (int a = 0; a < k->dim; ++a) {
                    const float d = e.D[a * k->nnodes + i];
                    dsum[a] += d;
                    for (int c = 0; c < 3; ++c) dx[a][c] += d * double(k->node_rst[3 * i + c]);
                }
            }
            EXPECT_NEAR(sum, 1.0, 1e-6) << kind_name(*k);
            for (int a = 0; a < k->dim; ++a) EXPECT_NEAR(dsum[a], 0.0, 1e-5) << kind_name(*k);
            if (!linear_complete) continue;
            for (int c = 0; c < k->dim; ++c) EXPECT_NEAR(x[c], p[c], 1e-6) << kind_name(*k);
            for (int a = 0; a < k->dim; ++a)
                for (int c = 0; c < k->dim; ++c)
                    EXPECT_NEAR(dx[a][c], a == c ? 1.0 : 0.0, 1e-5)
                        << kind_name(*k) << " d" << c << "/d" << a;
        }
    }
}

// Every shape function is at most quadratic along one axis, so a central difference is exact
// up to rounding.
TEST(ShapeFunctions, DerivativesMatchCentralDifferences) {
    constexpr float h = 0.01f;
    for (const cell_kind* k : shaped_kinds()) {
        for (const Pf3& p : inner_points(*k)) {
            const Eval e = eval(*k, p);
            for (int a = 0; a < k->dim; ++a) {
                Pf3 lo = p, hi = p;
                lo[a] -= h;
                hi[a] += h;
                float Nlo[CELL_MAX_NODES], Nhi[CELL_MAX_NODES];
                k->shape_func(lo.data(), Nlo);
                k->shape_func(hi.data(), Nhi);
                for (int i = 0; i < k->nnodes; ++i)
                    EXPECT_NEAR(e.D[a * k->nnodes + i], (double(Nhi[i]) - Nlo[i]) / (2.0 * h), 1e-4)
                        << kind_name(*k) << " dN" << i << "/d" << a;
            }
        }
    }
}

TEST(ShapeFunctions, KnownValues) {
    float N[CELL_MAX_NODES];
    const float centre[3] = {0, 0, 0};
    shape_func_hex_1(centre, N);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(N[i], 0.125f) << i;
    shape_func_hex_2(centre, N);
    for (int i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(N[i], i < 8 ? -0.25f : 0.25f) << i;
    // On the apex plane only the apex is left, whatever r and s.
    const float apex_plane[][3] = {{0, 0, 1}, {0.7f, -0.4f, 1}, {-1, 1, 1}};
    for (const auto& p : apex_plane) {
        shape_func_pyr_1(p, N);
        EXPECT_FLOAT_EQ(N[0], 1);
        for (int i = 1; i < 5; ++i) EXPECT_FLOAT_EQ(N[i], 0) << i;
    }
}

// ---- Jacobian helpers ----

// X = node_rst * A + b for the kind: an affine image of the reference cell.
std::vector<float> affine_cell(const cell_kind& k, const float (&A)[9], const float (&b)[3]) {
    std::vector<float> X(3 * k.nnodes);
    for (int i = 0; i < k.nnodes; ++i)
        for (int c = 0; c < 3; ++c) {
            double v = b[c];
            for (int a = 0; a < 3; ++a) v += double(k.node_rst[3 * i + a]) * A[3 * a + c];
            X[3 * i + c] = static_cast<float>(v);
        }
    return X;
}

TEST(Jacobian, VolumeFactorOfAffineVolumeCells) {
    // det A = 2 * 3 * 1 (upper triangular), so every affine volume cell has J = A everywhere.
    const float A[9] = {2, 0.5f, -1, 0, 3, 0.25f, 0, 0, 1};
    const float b[3] = {5, -2, 7};
    for (const cell_kind* k : shaped_kinds()) {
        if (k->dim != 3 || std::strcmp(k->type, "pyr") == 0) continue;
        const std::vector<float> X = affine_cell(*k, A, b);
        for (const Pf3& p : inner_points(*k)) {
            const Eval e = eval(*k, p);
            EXPECT_NEAR(jacobian_det_3d(k->nnodes, e.D, X.data()), 6.0, 1e-4) << kind_name(*k);
            float Jinv[9];
            EXPECT_NEAR(jacobian_inv_3d(k->nnodes, e.D, X.data(), Jinv), 6.0, 1e-4)
                << kind_name(*k);
            // Jinv * A = I.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    double v = 0;
                    for (int m = 0; m < 3; ++m) v += double(Jinv[3 * i + m]) * A[3 * m + j];
                    EXPECT_NEAR(v, i == j ? 1.0 : 0.0, 1e-5) << kind_name(*k);
                }
        }
    }
}

TEST(Jacobian, HexAtParametricPositionsAndMirrored) {
    for (int order : {1, 2}) {
        const cell_kind* k = kt_kernels::find_cell_kind("hex", order);
        std::vector<float> X(k->node_rst, k->node_rst + 3 * k->nnodes);
        // The same cell with its top and bottom faces exchanged in the node list.
        std::vector<float> mirrored = X;
        for (float* p = mirrored.data(); p != mirrored.data() + mirrored.size(); p += 3)
            p[2] = -p[2];
        for (const Pf3& p : inner_points(*k)) {
            const Eval e = eval(*k, p);
            EXPECT_NEAR(jacobian_det_3d(k->nnodes, e.D, X.data()), 1.0, 1e-5);
            EXPECT_NEAR(jacobian_det_3d(k->nnodes, e.D, mirrored.data()), -1.0, 1e-5);
        }
    }
}

TEST(Jacobian, SingularVolumeCellGivesZero) {
    const cell_kind* k = kt_kernels::find_cell_kind("hex", 1);
    // Every node flattened onto z = 0.
    std::vector<float> X(k->node_rst, k->node_rst + 24);
    for (int i = 0; i < 8; ++i) X[3 * i + 2] = 0;
    const Eval e = eval(*k, {0.1f, 0.2f, 0.3f});
    float Jinv[9];
    EXPECT_EQ(jacobian_inv_3d(8, e.D, X.data(), Jinv), 0.0f);
    EXPECT_EQ(jacobian_det_3d(8, e.D, X.data()), 0.0f);
}

// Surface kinds placed in a tilted plane: r along a, s along b.
TEST(Jacobian, SurfaceCellsInSpace) {
    const float A[9] = {1, 2, 2, -2, 0, 1, 0, 0, 0};  // rows a, b; |a x b| = sqrt(4+25+16)
    const float b[3] = {1, 1, 1};
    const double area_factor = std::sqrt(45.0);
    for (const cell_kind* k : shaped_kinds()) {
        if (k->dim != 2) continue;
        const std::vector<float> X = affine_cell(*k, A, b);
        for (const Pf3& p : inner_points(*k)) {
            const Eval e = eval(*k, p);
            EXPECT_NEAR(jacobian_det_2d(k->nnodes, e.D, X.data()), area_factor, 1e-4);
            float Jinv[4], F[9], local[3 * CELL_MAX_NODES];
            EXPECT_NEAR(jacobian_inv_2d(k->nnodes, e.D, X.data(), Jinv, F, local), area_factor,
                        1e-4)
                << kind_name(*k);
            // The frame is orthonormal and local coordinates keep every distance.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    double v = 0;
                    for (int m = 0; m < 3; ++m) v += double(F[3 * m + i]) * F[3 * m + j];
                    EXPECT_NEAR(v, i == j ? 1.0 : 0.0, 1e-5);
                }
            for (int i = 1; i < k->nnodes; ++i) {
                double dl = 0, dw = 0;
                for (int c = 0; c < 3; ++c) {
                    dl += std::pow(double(local[3 * i + c]) - local[c], 2);
                    dw += std::pow(double(X[3 * i + c]) - X[c], 2);
                }
                EXPECT_NEAR(dl, dw, 1e-4);
                // Every node lies in the plane: one normal coordinate for all.
                EXPECT_NEAR(local[3 * i + 2], local[2], 1e-5);
            }
        }
    }
}

TEST(Jacobian, QuadInPlaneZ5InEitherNodeOrder) {
    const float forward[12] = {0, 0, 5, 3, 0, 5, 3, 2, 5, 0, 2, 5};
    const float backward[12] = {0, 0, 5, 0, 2, 5, 3, 2, 5, 3, 0, 5};
    for (const float* X : {forward, backward}) {
        const Eval e = eval(*kt_kernels::find_cell_kind("quad", 1), {0.2f, -0.3f, 0});
        float Jinv[4], F[9], local[12];
        EXPECT_NEAR(jacobian_inv_2d(4, e.D, X, Jinv, F, local), 1.5, 1e-5);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::fabs(local[3 * i + 2]), 5.0, 1e-5);
        EXPECT_NEAR(local[2], local[11], 1e-6);
        // Jinv inverts the in-plane Jacobian d(local x, local y)/d(r, s).
        double J[4] = {};
        for (int a = 0; a < 2; ++a)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 4; ++i)
                    J[2 * a + c] += double(e.D[4 * a + i]) * local[3 * i + c];
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                EXPECT_NEAR(Jinv[2 * i] * J[j] + Jinv[2 * i + 1] * J[2 + j], i == j ? 1 : 0, 1e-5);
    }
}

TEST(Jacobian, LinesInSpace) {
    const cell_kind* k = kt_kernels::find_cell_kind("line", 1);
    const Eval e = eval(*k, {0, 0, 0});
    struct Case {
        float X[6];
        float len;
        float second_axis[3];  // column 1 of the frame
        float normal[3];       // column 2
    };
    const Case cases[] = {
        // Along x: N = T x (0, 1, 0) = (0, 0, 1).
        {{0, 0, 0, 2, 0, 0}, 1, {0, 1, 0}, {0, 0, 1}},
        // Along y: the second axis comes from x: N = (0, -Tz, Ty) = (0, 0, 1).
        {{1, 1, 1, 1, 5, 1}, 2, {-1, 0, 0}, {0, 0, 1}},
        // Along z: N = (-1, 0, 0).
        {{0, 0, 0, 0, 0, -4}, 2, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(jacobian_det_1d(2, e.D, c.X), c.len);
        float inv_len = 0, F[9], local[6];
        EXPECT_FLOAT_EQ(jacobian_inv_1d(2, e.D, c.X, &inv_len, F, local), c.len);
        EXPECT_FLOAT_EQ(inv_len, 1 / c.len);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(F[3 * i + 1], c.second_axis[i], 1e-6) << i;
            EXPECT_NEAR(F[3 * i + 2], c.normal[i], 1e-6) << i;
        }
        // Both nodes share the across-line coordinates; along the line they are 2L apart.
        EXPECT_NEAR(local[3] - local[0], 2 * c.len, 1e-5);
        EXPECT_NEAR(local[4], local[1], 1e-6);
        EXPECT_NEAR(local[5], local[2], 1e-6);
    }
}

TEST(Jacobian, LineOfZeroLengthWritesNothing) {
    const float X[6] = {1, 2, 3, 1, 2, 3};
    const Eval e = eval(*kt_kernels::find_cell_kind("line", 1), {0, 0, 0});
    float inv_len = -7, F[9], local[6];
    std::fill(std::begin(F), std::end(F), -7.0f);
    std::fill(std::begin(local), std::end(local), -7.0f);
    EXPECT_EQ(jacobian_inv_1d(2, e.D, X, &inv_len, F, local), 0.0f);
    EXPECT_EQ(inv_len, -7);
    for (float f : F) EXPECT_EQ(f, -7);
    for (float f : local) EXPECT_EQ(f, -7);
}

// The library has functions for exactly the kinds the catalogue says are shaped, and the
// tessellation of each second-order kind is made of the shape the catalogue names (the mesh
// description binds the extraction kernels of that shape for the kind's sets).
TEST(CellKinds, AgreeWithTheCatalogue) {
    for (const fld::CellKind& c : fld::kCellKinds) {
        if (c.shape == fld::CellShape::none) continue;
        SCOPED_TRACE(c.name);
        const fld::ShapeInfo& shape = fld::shape_info(c.shape);
        const cell_kind* k = kt_kernels::find_cell_kind(shape.name, c.order);
        if (c.poly != fld::CellPoly::none) {
            EXPECT_EQ(c.order, 1);  // a poly set's cells are those of its plain kind
            continue;
        }
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->nnodes, c.nnodes);
        EXPECT_EQ(k->node_rst, fld::reference_nodes(c));
        EXPECT_EQ(k->shape_func != nullptr, c.shaped);
        EXPECT_EQ(k->shape_deriv != nullptr, c.shaped);
        EXPECT_EQ(k->rev_par != nullptr, c.shaped);
        EXPECT_EQ(k->tesselate != nullptr, c.order == 2);
        if (c.order != 2) continue;
        std::vector<int64_t> in(static_cast<size_t>(c.nnodes));
        for (int i = 0; i < c.nnodes; ++i) in[static_cast<size_t>(i)] = i;
        int64_t m = 0;
        int64_t* out = nullptr;
        int32_t q = 0;
        ASSERT_EQ(k->tesselate(1, in.data(), &m, &out, &q), 1);
        ARRfree_f(out);
        EXPECT_EQ(q, fld::shape_info(shape.tess_shape).ncorners);
    }
}

TEST(CellKinds, Lookup) {
    EXPECT_EQ(kt_kernels::find_cell_kind("prism", 2)->nnodes, 15);
    EXPECT_EQ(kt_kernels::find_cell_kind("pyr", 2)->shape_func, nullptr);
    EXPECT_EQ(kt_kernels::find_cell_kind("pyr", 2)->tesselate, tesselate_pyr_2);
    EXPECT_EQ(kt_kernels::find_cell_kind("hex", 3), nullptr);
    EXPECT_EQ(kt_kernels::find_cell_kind(nullptr, 1), nullptr);
}

}  // namespace
