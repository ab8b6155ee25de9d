// The inverse parametric mapping of every cell kind: round trips through the forward mapping on
// distorted cells (inside, on faces, outside), and the tolerances and failure answers of the
// direct and Newton solutions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "src/kernels/cell_lib.h"

namespace {

using kt_kernels::cell_kind;
using kt_kernels::CELL_MAX_NODES;
using Pf3 = std::array<float, 3>;

std::string kind_name(const cell_kind& k) {
    return std::string(k.type) + "_" + std::to_string(k.order);
}

// Forward mapping: the point of the cell at rst.
Pf3 forward(const cell_kind& k, const std::vector<float>& X, const Pf3& rst) {
    float N[CELL_MAX_NODES];
    k.shape_func(rst.data(), N);
    double x[3] = {};
    for (int i = 0; i < k.nnodes; ++i)
        for (int c = 0; c < 3; ++c) x[c] += double(N[i]) * X[3 * i + c];
    return {float(x[0]), float(x[1]), float(x[2])};
}

// The reference cell carried into space by rows a (along r), b (along s), c (along t), and
// each node moved by a small amount within the cell's own directions, so that lines stay
// straight-ish and surface cells stay planar.
std::vector<float> distorted_cell(const cell_kind& k) {
    const double axes[3][3] = {{1.5, 0.4, -0.2}, {-0.3, 1.2, 0.5}, {0.2, -0.1, 0.9}};
    const double origin[3] = {3, -1, 2};
    std::vector<float> X(3 * k.nnodes);
    for (int i = 0; i < k.nnodes; ++i) {
        double p[3];
        for (int a = 0; a < 3; ++a) p[a] = k.node_rst[3 * i + a];
        const double wobble[3] = {std::sin(1.7 * i), std::cos(2.3 * i), std::sin(0.9 * i + 1)};
        for (int a = 0; a < k.dim; ++a) p[a] += 0.06 * wobble[a];
        for (int c = 0; c < 3; ++c) {
            double v = origin[c];
            for (int a = 0; a < 3; ++a) v += p[a] * axes[a][c];
            X[3 * i + c] = float(v);
        }
    }
    return X;
}

struct PointCase {
    Pf3 rst;
    int expect;  // 1 inside, 0 outside
};

// Inside, on the boundary and well outside, per parametric domain.
std::vector<PointCase> point_cases(const cell_kind& k) {
    const std::string t = k.type;
    if (t == "line")
        return {{{-0.7f, 0, 0}, 1}, {{0.4f, 0, 0}, 1}, {{1, 0, 0}, 1},
                {{-1, 0, 0}, 1},    {{1.2f, 0, 0}, 0}, {{-1.3f, 0, 0}, 0}};
    if (t == "tri")
        return {{{0.2f, 0.3f, 0}, 1}, {{0.05f, 0.7f, 0}, 1}, {{0.5f, 0.5f, 0}, 1},
                {{0, 0.4f, 0}, 1},    {{0.7f, 0.5f, 0}, 0},  {{-0.2f, 0.5f, 0}, 0},
                {{0.4f, -0.2f, 0}, 0}};
    if (t == "quad")
        return {{{0.3f, -0.7f, 0}, 1}, {{-0.9f, 0.2f, 0}, 1}, {{1, 0.3f, 0}, 1},
                {{-0.5f, -1, 0}, 1},   {{1.2f, 0, 0}, 0},     {{0.2f, -1.25f, 0}, 0}};
    if (t == "tet")
        return {{{0.2f, 0.3f, 0.1f}, 1}, {{0.6f, 0.1f, 0.25f}, 1}, {{0.4f, 0.3f, 0.3f}, 1},
                {{0, 0.3f, 0.3f}, 1},    {{0.5f, 0.5f, 0.3f}, 0},  {{-0.2f, 0.3f, 0.3f}, 0},
                {{0.3f, 0.3f, -0.2f}, 0}};
    if (t == "prism")
        return {{{0.2f, 0.3f, -0.6f}, 1}, {{0.6f, 0.1f, 0.1f}, 1}, {{0.5f, 0.5f, 1}, 1},
                {{0, 0.3f, -1}, 1},       {{0.2f, 0.2f, 1.2f}, 0}, {{0.7f, 0.5f, 0}, 0},
                {{-0.2f, 0.5f, 0.3f}, 0}};
    if (t == "pyr")
        return {{{0.3f, -0.7f, 0.5f}, 1},
                {{-0.9f, 0.2f, -0.4f}, 1},
                {{0.5f, -0.5f, -1}, 1},
                {{0, 0, -1.2f}, 0},
                {{1.2f, 0, -0.5f}, 0}};
    return {{{0.3f, -0.7f, 0.5f}, 1}, {{-0.9f, 0.2f, -0.4f}, 1}, {{1, 0.3f, -0.2f}, 1},
            {{-1, -1, 1}, 1},         {{1.2f, 0, 0}, 0},         {{0.1f, 0.2f, -1.25f}, 0}};
}

TEST(RevPar, RoundTripOnDistortedCells) {
    for (const cell_kind& k : kt_kernels::kCellKinds) {
        if (!k.rev_par) continue;
        const std::vector<float> X = distorted_cell(k);
        for (const PointCase& c : point_cases(k)) {
            const Pf3 P = forward(k, X, c.rst);
            float rst[3] = {-9, -9, -9};
            const int got = k.rev_par(X.data(), P.data(), rst);
            EXPECT_EQ(got, c.expect)
                << kind_name(k) << " at (" << c.rst[0] << ", " << c.rst[1] << ", " << c.rst[2]
                << ") -> (" << rst[0] << ", " << rst[1] << ", " << rst[2] << ")";
            if (got != 1) continue;
            // The iteration stops once a step is below 0.05, so that is the accuracy owed.
            for (int a = 0; a < k.dim; ++a)
                EXPECT_NEAR(rst[a], c.rst[a], 0.05) << kind_name(k) << " axis " << a;
            // Coordinates the cell does not have are left alone.
            for (int a = k.dim; a < 3; ++a) EXPECT_EQ(rst[a], -9) << kind_name(k);
        }
    }
}

// Affine cells: the first Newton step is exact, so the answer is exact too.
TEST(RevPar, AffineCellsMapExactly) {
    for (const cell_kind& k : kt_kernels::kCellKinds) {
        if (!k.rev_par || std::strcmp(k.type, "pyr") == 0) continue;
        std::vector<float> X(3 * k.nnodes);
        for (int i = 0; i < k.nnodes; ++i)
            for (int c = 0; c < 3; ++c)
                X[3 * i + c] =
                    2 * k.node_rst[3 * i + c] + (c == 0 ? 0.25f * k.node_rst[3 * i + 1] : 0) + 1;
        for (const PointCase& c : point_cases(k)) {
            if (c.expect != 1) continue;
            const Pf3 P = forward(k, X, c.rst);
            float rst[3];
            ASSERT_EQ(k.rev_par(X.data(), P.data(), rst), 1) << kind_name(k);
            for (int a = 0; a < k.dim; ++a) EXPECT_NEAR(rst[a], c.rst[a], 1e-5) << kind_name(k);
        }
    }
}

std::vector<float> nodes_of(const char* type, int order) {
    const cell_kind* k = kt_kernels::find_cell_kind(type, order);
    return {k->node_rst, k->node_rst + 3 * k->nnodes};
}

TEST(RevPar, CubeHexBoundsAndNode) {
    const std::vector<float> cube = nodes_of("hex", 1);  // side 2: parametric = mesh units
    struct Case {
        Pf3 P;
        int expect;
    };
    const Case cases[] = {
        {{-1, 1, 1}, 1},    {{1.04f, 0, 0}, 1},     {{0, -1.04f, 0.5f}, 1},
        {{1.06f, 0, 0}, 0}, {{0.2f, 0, -1.06f}, 0},
    };
    for (const Case& c : cases) {
        float rst[3];
        EXPECT_EQ(rev_par_hex_1(cube.data(), c.P.data(), rst), c.expect) << c.P[0] << c.P[1];
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(rst[a], c.P[a], 1e-6);
    }
}

TEST(RevPar, InvertedHexMapsAndSignChangeFails) {
    // The cube with top and bottom exchanged in the node list: det J < 0 everywhere.
    std::vector<float> mirrored = nodes_of("hex", 1);
    for (int i = 0; i < 8; ++i) mirrored[3 * i + 2] = -mirrored[3 * i + 2];
    const float P[3] = {0.3f, -0.5f, 0.7f};
    float rst[3];
    EXPECT_EQ(rev_par_hex_1(mirrored.data(), P, rst), 1);
    EXPECT_NEAR(rst[0], 0.3, 1e-5);
    EXPECT_NEAR(rst[1], -0.5, 1e-5);
    EXPECT_NEAR(rst[2], -0.7, 1e-5);

    // Node 3 pulled through the cell: det J > 0 at the centre, < 0 near node 3, where the
    // first step lands for a point near node 3's old place.
    std::vector<float> folded = nodes_of("hex", 1);
    for (int c = 0; c < 3; ++c) folded[9 + c] = -0.5f;
    const float near3[3] = {0.9f, 0.9f, 0.9f};
    float iterate[3] = {};
    EXPECT_EQ(rev_par_hex_1(folded.data(), near3, iterate), -1);
    EXPECT_GT(iterate[0], 1.0f);  // the last iterate is left in rst
}

TEST(RevPar, PyramidApexFails) {
    const std::vector<float> pyr = nodes_of("pyr", 1);
    const float apex[3] = {0, 0, 1};
    float rst[3];
    EXPECT_EQ(rev_par_pyr_1(pyr.data(), apex, rst), -1);
    EXPECT_FLOAT_EQ(rst[2], 1);
}

TEST(RevPar, FirstOrderLine) {
    const float X[6] = {0, 0, 0, 2, 0, 0};
    struct Case {
        Pf3 P;
        int expect;
        float r;
    };
    const Case cases[] = {
        {{0, 0, 0}, 1, -1},        {{1, 0, 0}, 1, 0},         {{2, 0, 0}, 1, 1},
        {{1, 0.3f, 0}, 1, 0.044f}, {{1, 0.4f, 0}, 0, 0.077f}, {{2.2f, 0, 0}, 0, 1.2f},
    };
    for (const Case& c : cases) {
        float rst[3];
        EXPECT_EQ(rev_par_line_1(X, c.P.data(), rst), c.expect) << c.P[0] << ", " << c.P[1];
        EXPECT_NEAR(rst[0], c.r, 1e-3);
    }
    const float point[6] = {1, 1, 1, 1, 1, 1};
    float r = -9;
    EXPECT_EQ(rev_par_line_1(point, X, &r), -1);
    EXPECT_EQ(r, -9);
}

TEST(RevPar, QuadraticLineAcrossTolerance) {
    // A straight quadratic line along (3, 4, 0)/5 of length 10, mid node in the middle.
    const float X[9] = {0, 0, 0, 6, 8, 0, 3, 4, 0};
    const float across[3] = {0, 0, 1};
    struct Case {
        float along;  // distance from node 0
        float off;    // distance across
        int expect;
    };
    const Case cases[] = {{5, 0, 1}, {2, 0.04f, 1}, {2, 0.06f, 0}, {10.2f, 0, 1}, {10.4f, 0, 0}};
    for (const Case& c : cases) {
        const float P[3] = {0.6f * c.along + across[0] * c.off, 0.8f * c.along, across[2] * c.off};
        float rst[3] = {-9, -9, -9};
        EXPECT_EQ(rev_par_line_2(X, P, rst), c.expect) << c.along << " " << c.off;
        EXPECT_NEAR(rst[0], c.along / 5 - 1, 0.05);
        EXPECT_EQ(rst[1], -9);
    }
    const float point[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    float r = -9;
    EXPECT_EQ(rev_par_line_2(point, X, &r), -1);
    EXPECT_EQ(r, -9);
}

TEST(RevPar, FirstOrderTriangle) {
    const float X[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    float rst[3];
    const float in[3] = {0.2f, 0.3f, 0};
    EXPECT_EQ(rev_par_tri_1(X, in, rst), 1);
    EXPECT_NEAR(rst[0], 0.2, 1e-6);
    EXPECT_NEAR(rst[1], 0.3, 1e-6);
    const float above[3] = {0.2f, 0.3f, 1};
    EXPECT_EQ(rev_par_tri_1(X, above, rst), 0);
    // Beyond edge 1-2 (r < 0): the sign of the sub-area follows the side.
    const float beside[3] = {-0.1f, 0.3f, 0};
    EXPECT_EQ(rev_par_tri_1(X, beside, rst), 0);
    EXPECT_NEAR(rst[0], -0.1, 1e-6);

    const float collinear[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    rst[0] = rst[1] = 5;
    EXPECT_EQ(rev_par_tri_1(collinear, in, rst), 0);
    EXPECT_EQ(rst[0], 0);
    EXPECT_EQ(rst[1], 0);
}

TEST(RevPar, FirstOrderTetrahedronDegenerate) {
    const float flat[12] = {1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0};
    const float P[3] = {0.2f, 0.2f, 0};
    float rst[3] = {5, 5, 5};
    EXPECT_EQ(rev_par_tet_1(flat, P, rst), 0);
    for (float v : rst) EXPECT_EQ(v, 0);
}

TEST(RevPar, QuadrilateralNormalOffset) {
    struct Case {
        float side;
        float above;
        int expect;
    };
    // Side 20 (det 100): only the final 0.05 test applies. Side 2 (det 1): 0.002 already
    // exceeds 0.001 x det at the first iteration, though it would pass the final test.
    const Case cases[] = {{20, 0.04f, 1}, {20, 0.06f, 0}, {2, 0.0005f, 1}, {2, 0.002f, 0}};
    for (const Case& c : cases) {
        const float h = c.side / 2;
        const float X1[12] = {-h, -h, 3, h, -h, 3, h, h, 3, -h, h, 3};
        float X2[24];
        std::memcpy(X2, X1, sizeof X1);
        const float mids[12] = {0, -h, 3, h, 0, 3, 0, h, 3, -h, 0, 3};
        std::memcpy(X2 + 12, mids, sizeof mids);
        const float P[3] = {0.1f * h, -0.2f * h, 3 + c.above};
        float rst[3];
        EXPECT_EQ(rev_par_quad_1(X1, P, rst), c.expect) << c.side << " " << c.above;
        EXPECT_EQ(rev_par_quad_2(X2, P, rst), c.expect) << c.side << " " << c.above;
    }
}

TEST(RevPar, QuadraticTriangleNormalOffset) {
    std::vector<float> X = nodes_of("tri", 2);
    for (float& v : X) v *= 10;
    for (const auto& [above, expect] : {std::pair{0.04f, 1}, std::pair{0.06f, 0}}) {
        const float P[3] = {2, 3, above};
        float rst[3];
        EXPECT_EQ(rev_par_tri_2(X.data(), P, rst), expect) << above;
        EXPECT_NEAR(rst[0], 0.2, 1e-4);
        EXPECT_NEAR(rst[1], 0.3, 1e-4);
    }
}

}  // namespace
