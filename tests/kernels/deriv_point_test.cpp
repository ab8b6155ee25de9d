// Derivatives at a point of one cell, through UTILderiv3d and UTILderiv2d on every mesh kind:
// linear fields give their gradient anywhere in a cell, the same grid gives the same
// derivatives whichever kind describes it, and a cell that cannot be differentiated (a null
// node, no volume, a number the mesh does not have, the other dimension) gives none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/deriv.h"
#include "src/kernels/mod_util.h"
#include "tests/kernels/deriv_fixture.h"

namespace {

using kt_test::DerivMesh;
using kt_test::Pos;

class DerivPoint : public kt_test::DerivFixture {};

// Parametric points inside a hexahedron or quadrilateral, the centre and near the corners.
const float kPointUvw[][3] = {{0, 0, 0}, {0.9f, -0.8f, 0.7f}, {-0.95f, 0.3f, -0.6f}, {-1, 1, -1}};

Pos pt_unit(const float* r) {
    return {(r[0] + 1) / 2, (r[1] + 1) / 2, (r[2] + 1) / 2};
}

TEST_F(DerivPoint, AUnitCubeGivesTheGradientOfALinearFieldAnywhereInIt) {
    const DerivMesh cube = one_cell("Hex", 3, pt_unit);
    for (int code = 0; code < DTYPE_NTYPES; ++code) {
        SCOPED_TRACE(code);
        DTYPEdispatch(code, nullptr, [&]<typename T>() {
            // Integers at the corners of the unit cube: x + 2y + 3z + 10.
            const auto scalar = kt_test::deriv_sample<T>(cube, 1, [](const float* p, double* v) {
                v[0] = p[0] + 2.0 * p[1] + 3.0 * p[2] + 10.0;
            });
            const auto xyz = kt_test::deriv_sample<T>(cube, 3, [](const float* p, double* v) {
                for (int a = 0; a < 3; ++a) v[a] = p[a];
            });
            for (const auto& uvw : kPointUvw) {
                float d[9];
                ASSERT_EQ(UTILderiv3d(cube.mi, 0, 1, scalar.data(), code, 0, nullptr, uvw, d), 1);
                EXPECT_NEAR(d[0], 1.0f, 1e-5f);
                EXPECT_NEAR(d[1], 2.0f, 1e-5f);
                EXPECT_NEAR(d[2], 3.0f, 1e-5f);
                // (x, y, z): the identity, no curl, divergence 3.
                ASSERT_EQ(UTILderiv3d(cube.mi, 0, 3, xyz.data(), code, 0, nullptr, uvw, d), 1);
                for (int k = 0; k < 9; ++k) EXPECT_NEAR(d[k], k % 4 == 0 ? 1.0f : 0.0f, 1e-5f) << k;
                EXPECT_NEAR(d[5] - d[7], 0.0f, 1e-5f);
                EXPECT_NEAR(d[0] + d[4] + d[8], 3.0f, 1e-5f);
            }
        });
    }
}

TEST_F(DerivPoint, OneGridGivesTheSameDerivativesWhicheverKindDescribesIt) {
    // x lines 1, 2, 3, 4, y lines 0, 2, 4, z lines 5, 6: uniform, rectilinear, structured and
    // the same cubes as a cell set.
    auto at = [](int64_t i, int64_t j, int64_t k) {
        return Pos{1.0f + static_cast<float>(i), 2.0f * static_cast<float>(j),
                   5.0f + static_cast<float>(k)};
    };
    std::vector<DerivMesh> meshes;
    meshes.push_back(uniform({4, 3, 2}, 3, {1, 0, 5}, {4, 4, 6}));
    meshes.push_back(rectilinear({{1, 2, 3, 4}, {0, 2, 4}, {5, 6}}, 3));
    meshes.push_back(structured({4, 3, 2}, 3, at));
    const DerivMesh hexes = cube_cells("Hex", {4, 3, 2}, at);
    auto field = [](const float* p, double* v) { v[0] = p[0] * p[1] - 2.0 * p[2] * p[2] + p[0]; };
    const auto data = kt_test::deriv_sample<float>(hexes, 1, field);
    for (int64_t cell = 0; cell < 6; ++cell) {
        // The grid cell with first corner (i, j, 0) is hexahedron i + 3 j of the cell set.
        const int64_t i = cell % 3, j = cell / 3;
        const int64_t corner = i + 4 * j;
        for (const auto& uvw : kPointUvw) {
            float want[3];
            ASSERT_EQ(
                UTILderiv3d(hexes.mi, cell, 1, data.data(), DTYPE_FLOAT, 0, nullptr, uvw, want), 1);
            for (const DerivMesh& m : meshes) {
                SCOPED_TRACE(::testing::Message() << m.name << ", cell " << corner);
                float d[3];
                ASSERT_EQ(
                    UTILderiv3d(m.mi, corner, 1, data.data(), DTYPE_FLOAT, 0, nullptr, uvw, d), 1);
                for (int a = 0; a < 3; ++a) EXPECT_NEAR(d[a], want[a], 1e-4f) << a;
            }
        }
    }
    // The first corner of no cell (the last node of a line, of the grid) gives nothing.
    float d[3];
    for (const DerivMesh& m : meshes)
        for (int64_t corner : {int64_t{3}, int64_t{11}, int64_t{12}, int64_t{23}, int64_t{-1}})
            EXPECT_EQ(
                UTILderiv3d(m.mi, corner, 1, data.data(), DTYPE_FLOAT, 0, nullptr, kPointUvw[0], d),
                0)
                << m.name << " " << corner;
    for (int64_t cell : {int64_t{6}, int64_t{-1}})
        EXPECT_EQ(
            UTILderiv3d(hexes.mi, cell, 1, data.data(), DTYPE_FLOAT, 0, nullptr, kPointUvw[0], d),
            0);
}

TEST_F(DerivPoint, SurfaceCellsDifferentiateInTheirOwnFrame) {
    // A square in the plane z = 5 whose first edge runs along +x: data x gives (1, 0) along its
    // axes, its frame's third column is the z axis.
    const DerivMesh quad =
        cells("square at z = 5", 3, {0, 0, 5, 2, 0, 5, 2, 2, 5, 0, 2, 5}, {{"Quad", {0, 1, 2, 3}}});
    const std::vector<float> x = {0, 2, 2, 0};
    float d[4], frame[9], local[12];
    const float uvw[3] = {0.3f, -0.2f, 0};
    ASSERT_EQ(UTILderiv2d(quad.mi, 0, 1, x.data(), DTYPE_FLOAT, 0, nullptr, uvw, d, frame, local),
              1);
    EXPECT_NEAR(d[0], 1.0f, 1e-6f);
    EXPECT_NEAR(d[1], 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(frame[8]), 1.0f, 1e-6f);
    EXPECT_NEAR(frame[2], 0.0f, 1e-6f);
    EXPECT_NEAR(frame[5], 0.0f, 1e-6f);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::fabs(local[3 * k + 2]), 5.0f, 1e-5f);
    // Vector data as a 2 x 2 matrix in the frame: the turning field (-y, x, 0) has in-plane
    // curl d[1] - d[2] = 2 and no divergence d[0] + d[3].
    const std::vector<float> turning = {0, 0, 0, 0, 2, 0, -2, 2, 0, -2, 0, 0};
    ASSERT_EQ(
        UTILderiv2d(quad.mi, 0, 3, turning.data(), DTYPE_FLOAT, 0, nullptr, uvw, d, frame, local),
        1);
    EXPECT_NEAR(d[1] - d[2], 2.0f, 1e-6f);
    EXPECT_NEAR(d[0] + d[3], 0.0f, 1e-6f);
    // The 2D grids of every kind: their one cell set of quadrilaterals.
    auto at = [](int64_t i, int64_t j, int64_t) {
        return Pos{static_cast<float>(i), 3.0f * static_cast<float>(j), 0.0f};
    };
    const DerivMesh grids[] = {uniform({3, 2}, 3, {0, 0, 0}, {2, 3, 0}),
                               rectilinear({{0, 1, 2}, {0, 3}}, 3), structured({3, 2}, 3, at)};
    for (const DerivMesh& m : grids) {
        SCOPED_TRACE(m.name);
        const auto f = kt_test::deriv_sample<float>(
            m, 1, [](const float* p, double* v) { v[0] = 2.0 * p[0] - p[1]; });
        for (const auto& q : kPointUvw) {
            ASSERT_EQ(
                UTILderiv2d(m.mi, 1, 1, f.data(), DTYPE_FLOAT, 0, nullptr, q, d, frame, local), 1);
            // The gradient in space from the in-plane derivatives: d0 e1 + d1 e2.
            for (int b = 0; b < 3; ++b) {
                const float g = d[0] * frame[3 * b] + d[1] * frame[3 * b + 1];
                EXPECT_NEAR(g, b == 0 ? 2.0f : b == 1 ? -1.0f : 0.0f, 1e-5f) << b;
            }
        }
    }
}

TEST_F(DerivPoint, CellsThatCannotBeDifferentiatedGiveNothing) {
    const DerivMesh cube = one_cell("Hex", 3, pt_unit);
    const DerivMesh flat = one_cell("Hex", 3, [](const float* r) { return Pos{r[0], r[1], 0}; });
    const DerivMesh tri = cells("a triangle", 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{"Tri", {0, 1, 2}}});
    const DerivMesh grid3 = uniform({2, 2, 2}, 3, {0, 0, 0}, {1, 1, 1});
    // Node n's first component is 3n mod 5 (veclen 3) or n mod 5 (veclen 1).
    std::vector<float> values(24);
    for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k % 5);
    struct Case {
        const char* label;
        const DerivMesh* mesh;
        bool surface;
        int64_t cell;
        int veclen, dtype, null_flag;
        float null_value;
        int result;
        const char* err;
    };
    const Case cases[] = {
        {"any values", &cube, false, 0, 3, DTYPE_FLOAT, 0, 4, 1, ""},
        {"a null value no node has", &cube, false, 0, 3, DTYPE_FLOAT, 1, 7, 1, ""},
        {"a null node (node 3)", &cube, false, 0, 3, DTYPE_FLOAT, 1, 4, 0, ""},
        {"a null node (node 4)", &cube, false, 0, 1, DTYPE_FLOAT, 1, 4, 0, ""},
        {"a cell without volume", &flat, false, 0, 1, DTYPE_FLOAT, 0, 4, 0, ""},
        {"the cell after the last", &cube, false, 1, 1, DTYPE_FLOAT, 0, 4, 0, ""},
        {"a surface cell asked for a volume derivative", &tri, false, 0, 1, DTYPE_FLOAT, 0, 4, 0,
         ""},
        {"a volume cell asked for a surface derivative", &cube, true, 0, 1, DTYPE_FLOAT, 0, 4, 0,
         ""},
        {"a volume grid asked for a surface derivative", &grid3, true, 0, 1, DTYPE_FLOAT, 0, 4, 0,
         ""},
        {"no components", &cube, false, 0, 0, DTYPE_FLOAT, 0, 4, 0, ""},
        {"data type 7", &cube, false, 0, 1, 7, 0, 4, 0, "interpolate: unknown data type\n"},
        {"data type 7 on a grid", &grid3, false, 0, 1, 7, 0, 4, 0,
         "interpolate: unknown data type\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        float d[9] = {}, frame[9], local[3 * 8];
        const float uvw[3] = {0.1f, 0.2f, 0.3f};
        ERRcapture_start();
        const int r = c.surface ? UTILderiv2d(c.mesh->mi, c.cell, c.veclen, values.data(), c.dtype,
                                              c.null_flag, &c.null_value, uvw, d, frame, local)
                                : UTILderiv3d(c.mesh->mi, c.cell, c.veclen, values.data(), c.dtype,
                                              c.null_flag, &c.null_value, uvw, d);
        const kt_test::DerivReports rep = kt_test::deriv_reports();
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(rep.err, c.err);
        EXPECT_TRUE(rep.reports.empty());
        for (float v : d) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST_F(DerivPoint, OnlyTheFirstComponentOfANodeDecidesWhetherItIsNull) {
    const DerivMesh cube = one_cell("Hex", 3, pt_unit);
    const float null_value = -1.0f;
    auto data = kt_test::deriv_sample<float>(
        cube, 3, [](const float* p, double* v) { v[0] = p[0], v[1] = p[1], v[2] = p[2]; });
    const float uvw[3] = {0, 0, 0};
    float d[9];
    data[3 * 5 + 1] = null_value;  // node 5's second component
    data[3 * 6 + 2] = null_value;  // node 6's third
    EXPECT_EQ(UTILderiv3d(cube.mi, 0, 3, data.data(), DTYPE_FLOAT, 1, &null_value, uvw, d), 1);
    data[3 * 7] = null_value;
    EXPECT_EQ(UTILderiv3d(cube.mi, 0, 3, data.data(), DTYPE_FLOAT, 1, &null_value, uvw, d), 0);
    // A value that is not a number is null whatever the null value.
    data[3 * 7] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(UTILderiv3d(cube.mi, 0, 3, data.data(), DTYPE_FLOAT, 1, &null_value, uvw, d), 0);
}

}  // namespace
