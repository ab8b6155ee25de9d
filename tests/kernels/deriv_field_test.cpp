// Gradient, curl and divergence at every node, through UTILgrad, UTILcurl and UTILdiv on every
// mesh kind: fields whose derivatives are known (linear fields exactly on every kind, cell type
// and data type; quadratic fields on second-order cells; rotating and expanding vector fields),
// surfaces in space, the mean over the cells of a node, nulls, and what each method refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/mod_util.h"
#include "tests/kernels/deriv_fixture.h"

namespace {

using kt_test::DerivMesh;
using kt_test::Pos;

// Integer node positions, so that a linear field with integer coefficients has integer values
// in every data type. The skewed grid's cells are neither boxes nor all alike; twice it puts the
// centres of its cubes (the pyramids' apexes) on integers too.
Pos gcd_skew(int64_t i, int64_t j, int64_t k) {
    return {static_cast<float>(2 * (i + j)), static_cast<float>(2 * (j + k)),
            static_cast<float>(2 * (2 * i + k))};
}
Pos gcd_skew_plane(int64_t i, int64_t j, int64_t) {
    return {static_cast<float>(2 * i + j), static_cast<float>(3 * j - i), 0.0f};
}

class DerivFields : public kt_test::DerivFixture {
  protected:
    // The 3D meshes: uniform (x running down), rectilinear (unevenly spaced, y running down),
    // structured (skewed), and the skewed grid's cubes as hexahedra, tetrahedra, prisms and
    // pyramids.
    std::vector<DerivMesh> volume_meshes() {
        std::vector<DerivMesh> m;
        m.push_back(uniform({4, 3, 5}, 3, {7, 0, 2}, {1, 4, 6}));  // x decreasing
        m.push_back(rectilinear({{0, 1, 3, 4, 7}, {5, 3, 2}, {0, 2, 3, 6}}, 3));
        m.push_back(structured({4, 3, 3}, 3, gcd_skew));
        m.push_back(cube_cells("Hex", {3, 3, 3}, gcd_skew));
        m.push_back(cube_cells("Tet", {3, 3, 3}, gcd_skew));
        m.push_back(cube_cells("Prism", {3, 3, 3}, gcd_skew));
        m.push_back(cube_cells("Pyr", {3, 2, 2}, gcd_skew));
        return m;
    }
};

enum class GcdOp { grad, curl, div };

int gcd_run(GcdOp op, mesh_info* mi, const void* data, int veclen, int dtype, float* out,
            int null_flag = 0, const void* null_value = nullptr) {
    switch (op) {
        case GcdOp::grad:
            return UTILgrad(mi, data, veclen, dtype, null_flag, null_value, out);
        case GcdOp::curl:
            return UTILcurl(mi, data, veclen, dtype, null_flag, null_value, out);
        case GcdOp::div:
            return UTILdiv(mi, data, veclen, dtype, null_flag, null_value, out);
    }
    return -1;
}

const char* gcd_type_name(int dtype) {
    static const char* const kNames[] = {"char", "byte", "short", "int", "float", "double", "long"};
    return dtype >= 0 && dtype < 7 ? kNames[dtype] : "?";
}

// Runs f.template operator()<T>() for the C++ type of every data-type code.
template <typename F>
void gcd_each_type(F&& f) {
    for (int code = 0; code < DTYPE_NTYPES; ++code) {
        SCOPED_TRACE(gcd_type_name(code));
        DTYPEdispatch(code, nullptr, [&]<typename T>() { f.template operator()<T>(code); });
    }
}

bool gcd_is(const DerivMesh& m, int64_t node) {
    return std::find(m.no_derivative.begin(), m.no_derivative.end(), node) != m.no_derivative.end();
}

void gcd_expect_vectors(const DerivMesh& m, const std::vector<float>& out,
                        const std::function<Pos(const float*)>& want, float tol) {
    for (int64_t n = 0; n < m.nnodes(); ++n) {
        const Pos w = gcd_is(m, n) ? Pos{0, 0, 0} : want(m.at(n));
        for (int a = 0; a < 3; ++a)
            ASSERT_NEAR(out[static_cast<size_t>(3 * n + a)], w[a], tol)
                << m.name << ", node " << n << ", component " << a;
    }
}

void gcd_expect_scalars(const DerivMesh& m, const std::vector<float>& out,
                        const std::function<float(const float*)>& want, float tol) {
    for (int64_t n = 0; n < m.nnodes(); ++n) {
        const float w = gcd_is(m, n) ? 0.0f : want(m.at(n));
        ASSERT_NEAR(out[static_cast<size_t>(n)], w, tol) << m.name << ", node " << n;
    }
}

TEST_F(DerivFields, LinearScalarFieldsGiveTheirGradientOnEveryMeshKindAndDataType) {
    std::vector<DerivMesh> meshes = volume_meshes();
    // Surfaces in their own plane: 2D grids of every kind and triangles and quadrilaterals.
    meshes.push_back(uniform({5, 4}, 2, {1, 2, 0}, {9, 5, 0}));
    meshes.push_back(rectilinear({{4, 3, 1, 0}, {0, 2, 3}}, 2));
    meshes.push_back(structured({4, 3}, 2, gcd_skew_plane));
    meshes.push_back(square_cells("Tri", {4, 3}, 2, gcd_skew_plane));
    meshes.push_back(square_cells("Quad", {4, 3}, 2, gcd_skew_plane));
    for (const DerivMesh& m : meshes) {
        SCOPED_TRACE(m.name);
        ASSERT_NE(m.mi, nullptr);
        const bool flat = m.mi->ndim == 2 || (m.mi->ncell_sets > 0 && m.mi->cell_ndim[0] == 2);
        gcd_each_type([&]<typename T>(int code) {
            // Every value lies in 0 .. 127, so that every type holds it exactly.
            const std::vector<T> data =
                kt_test::deriv_sample<T>(m, 1, [&](const float* p, double* v) {
                    v[0] = 2.0 * p[0] + 3.0 * p[1] - (flat ? 0.0 : p[2]) + 40.0;
                });
            std::vector<float> out(static_cast<size_t>(3 * m.nnodes()), 99.0f);
            ERRcapture_start();
            ASSERT_EQ(UTILgrad(m.mi, data.data(), 1, code, 0, nullptr, out.data()), 1);
            EXPECT_TRUE(kt_test::deriv_reports().reports.empty());
            gcd_expect_vectors(
                m, out,
                [&](const float*) {
                    return Pos{2, 3, flat ? 0.0f : -1.0f};
                },
                2e-4f);
        });
    }
}

TEST_F(DerivFields, EveryCellTypeDifferentiatesWhatItsShapeFunctionsHoldExactly) {
    // Each cell alone, tilted out of every coordinate plane (surface cells lie in their own
    // plane): first-order cells hold linear fields, second-order cells quadratic ones.
    auto tilt = [](const float* r) {
        return Pos{0.5f + 1.0f * r[0] + 0.1f * r[1] + 0.2f * r[2],
                   -0.25f + 0.2f * r[0] + 1.2f * r[1] + 0.1f * r[2],
                   2.0f + 0.3f * r[0] - 0.4f * r[1] + 0.9f * r[2]};
    };
    auto lin3 = [](const float* p, double* v) {
        v[0] = 1.0 + 2.0 * p[0] - 3.0 * p[1] + 0.5 * p[2];
    };
    auto lin3_grad = [](const float*) { return Pos{2.0f, -3.0f, 0.5f}; };
    auto quad3 = [](const float* p, double* v) {
        v[0] = double(p[0]) * p[0] - 2.0 * p[0] * p[1] + 3.0 * p[2] * p[2] + p[1] - 1.0;
    };
    auto quad3_grad = [](const float* p) {
        return Pos{2 * p[0] - 2 * p[1], -2 * p[0] + 1, 6 * p[2]};
    };
    auto quad2 = [](const float* p, double* v) {
        v[0] = double(p[0]) * p[0] + 3.0 * p[0] * p[1] - 2.0 * p[1] * p[1] + p[0];
    };
    auto quad2_grad = [](const float* p) {
        return Pos{2 * p[0] + 3 * p[1] + 1, 3 * p[0] - 4 * p[1], 0};
    };
    auto lin2 = [](const float* p, double* v) { v[0] = 4.0 - p[0] + 2.5 * p[1]; };
    auto lin2_grad = [](const float*) { return Pos{-1.0f, 2.5f, 0.0f}; };
    using FieldFn = std::function<void(const float*, double*)>;
    using GradFn = std::function<Pos(const float*)>;
    const struct {
        const char* type;
        int nspace;
        FieldFn field;
        GradFn grad;
    } cases[] = {
        {"Hex", 3, lin3, lin3_grad},      {"Tet", 3, lin3, lin3_grad},
        {"Prism", 3, lin3, lin3_grad},    {"Pyr", 3, lin3, lin3_grad},
        {"Hex2", 3, quad3, quad3_grad},   {"Tet2", 3, quad3, quad3_grad},
        {"Prism2", 3, quad3, quad3_grad}, {"Tri", 2, lin2, lin2_grad},
        {"Quad", 2, lin2, lin2_grad},     {"Tri2", 2, quad2, quad2_grad},
        {"Quad2", 2, quad2, quad2_grad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        DerivMesh m = one_cell(c.type, c.nspace, tilt);
        ASSERT_NE(m.mi, nullptr);
        // A pyramid's apex is a point where its map is singular: it has no derivative there.
        if (std::string(c.type) == "Pyr") m.no_derivative = {0};
        for (int dtype : {DTYPE_FLOAT, DTYPE_DOUBLE}) {
            std::vector<float> out(static_cast<size_t>(3 * m.nnodes()), 99.0f);
            if (dtype == DTYPE_FLOAT) {
                const auto data = kt_test::deriv_sample<float>(m, 1, c.field);
                ASSERT_EQ(UTILgrad(m.mi, data.data(), 1, dtype, 0, nullptr, out.data()), 1);
            } else {
                const auto data = kt_test::deriv_sample<double>(m, 1, c.field);
                ASSERT_EQ(UTILgrad(m.mi, data.data(), 1, dtype, 0, nullptr, out.data()), 1);
            }
            gcd_expect_vectors(m, out, c.grad, 5e-4f);
        }
    }
}

TEST_F(DerivFields, SurfacesInSpaceGiveGradientsInTheirPlaneAndCurlsAlongTheirNormal) {
    // A plane through o spanned by u and v (not perpendicular), its unit normal n = u x v.
    const Pos o = {1.0f, -2.0f, 0.5f}, u = {0.8f, 0.1f, 0.6f}, v = {-0.3f, 0.9f, 0.2f};
    Pos n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& c : n) c /= len;
    auto on_plane = [&](int64_t i, int64_t j, int64_t) {
        Pos p;
        for (int a = 0; a < 3; ++a)
            p[a] = o[a] + static_cast<float>(i) * u[a] + static_cast<float>(j) * v[a];
        return p;
    };
    const Pos g = {2.0f, -1.0f, 3.0f};
    const float gn = g[0] * n[0] + g[1] * n[1] + g[2] * n[2];
    const Pos tangential = {g[0] - gn * n[0], g[1] - gn * n[1], g[2] - gn * n[2]};
    for (const char* type : {"Tri", "Quad"}) {
        SCOPED_TRACE(type);
        const DerivMesh m = square_cells(type, {4, 3}, 3, on_plane);
        // The gradient of g . x on the surface is g's part in the plane.
        const auto scalar = kt_test::deriv_sample<float>(m, 1, [&](const float* p, double* w) {
            w[0] = g[0] * p[0] + g[1] * p[1] + g[2] * p[2];
        });
        std::vector<float> out(static_cast<size_t>(3 * m.nnodes()));
        ASSERT_EQ(UTILgrad(m.mi, scalar.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 1);
        gcd_expect_vectors(
            m, out, [&](const float*) { return tangential; }, 2e-4f);
        // A rotation within the plane about o, n x (x - o): in-plane curl 2, along the normal of
        // cells that run counter-clockwise round it; no divergence.
        const auto turning = kt_test::deriv_sample<float>(m, 3, [&](const float* p, double* w) {
            const double d[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
            w[0] = n[1] * d[2] - n[2] * d[1];
            w[1] = n[2] * d[0] - n[0] * d[2];
            w[2] = n[0] * d[1] - n[1] * d[0];
        });
        ASSERT_EQ(UTILcurl(m.mi, turning.data(), 3, DTYPE_FLOAT, 0, nullptr, out.data()), 1);
        gcd_expect_vectors(
            m, out,
            [&](const float*) {
                return Pos{2 * n[0], 2 * n[1], 2 * n[2]};
            },
            2e-4f);
        std::vector<float> div(static_cast<size_t>(m.nnodes()));
        ASSERT_EQ(UTILdiv(m.mi, turning.data(), 3, DTYPE_FLOAT, 0, nullptr, div.data()), 1);
        gcd_expect_scalars(
            m, div, [](const float*) { return 0.0f; }, 2e-4f);
        // Spreading out from o within the plane: in-plane divergence 2.
        const auto spreading = kt_test::deriv_sample<float>(m, 3, [&](const float* p, double* w) {
            for (int a = 0; a < 3; ++a) w[a] = p[a] - o[a];
        });
        ASSERT_EQ(UTILdiv(m.mi, spreading.data(), 3, DTYPE_FLOAT, 0, nullptr, div.data()), 1);
        gcd_expect_scalars(
            m, div, [](const float*) { return 2.0f; }, 2e-4f);
    }
    // A mesh in the plane z = 0 gives gradients without a z component at all.
    const DerivMesh flat = square_cells("Tri", {3, 3}, 3, gcd_skew_plane);
    const auto data = kt_test::deriv_sample<float>(
        flat, 1, [](const float* p, double* w) { w[0] = p[0] * p[0] + p[1]; });
    std::vector<float> out(static_cast<size_t>(3 * flat.nnodes()), 99.0f);
    ASSERT_EQ(UTILgrad(flat.mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 1);
    for (int64_t k = 0; k < flat.nnodes(); ++k)
        EXPECT_EQ(out[static_cast<size_t>(3 * k + 2)], 0.0f);
}

TEST_F(DerivFields, LinearVectorFieldsGiveTheirCurlAndDivergenceOnEveryMeshKind) {
    const std::vector<DerivMesh> meshes = volume_meshes();
    // V = M x + c, with curl (Mzy - Myz, Mxz - Mzx, Myx - Mxy) and divergence Mxx + Myy + Mzz.
    struct Field {
        const char* label;
        int m[3][3];
        bool small;  // values fit every data type
    };
    const Field fields[] = {
        {"turning about z: (-y, x, 0)", {{0, -1, 0}, {1, 0, 0}, {0, 0, 0}}, true},
        {"spreading: (x, y, z)", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, true},
        {"(0, 0, y)", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, true},
        {"(z, 0, 0)", {{0, 0, 1}, {0, 0, 0}, {0, 0, 0}}, true},
        {"general", {{2, -3, 1}, {4, 1, -2}, {-1, 5, 3}}, false},
    };
    for (const DerivMesh& m : meshes) {
        SCOPED_TRACE(m.name);
        for (const Field& f : fields) {
            SCOPED_TRACE(f.label);
            const Pos curl = {static_cast<float>(f.m[2][1] - f.m[1][2]),
                              static_cast<float>(f.m[0][2] - f.m[2][0]),
                              static_cast<float>(f.m[1][0] - f.m[0][1])};
            const float div = static_cast<float>(f.m[0][0] + f.m[1][1] + f.m[2][2]);
            gcd_each_type([&]<typename T>(int code) {
                if (!f.small && sizeof(T) < 2) return;
                if (!f.small && std::is_unsigned_v<T>) return;
                const auto data = kt_test::deriv_sample<T>(m, 3, [&](const float* p, double* v) {
                    for (int c = 0; c < 3; ++c)
                        v[c] = f.m[c][0] * p[0] + f.m[c][1] * p[1] + f.m[c][2] * p[2] + 50.0;
                });
                std::vector<float> out(static_cast<size_t>(3 * m.nnodes()), 99.0f);
                ASSERT_EQ(UTILcurl(m.mi, data.data(), 3, code, 0, nullptr, out.data()), 1);
                gcd_expect_vectors(
                    m, out, [&](const float*) { return curl; }, 5e-4f);
                std::vector<float> d(static_cast<size_t>(m.nnodes()), 99.0f);
                ASSERT_EQ(UTILdiv(m.mi, data.data(), 3, code, 0, nullptr, d.data()), 1);
                gcd_expect_scalars(
                    m, d, [&](const float*) { return div; }, 5e-4f);
            });
        }
    }
}

TEST_F(DerivFields, CellSetsTakeTwoComponentVectorsAndIgnoreComponentsPastTheThird) {
    const DerivMesh m = cube_cells("Hex", {3, 3, 3}, gcd_skew);
    // (-y, x) as a plane vector; then the same with a fourth component that is no part of it.
    const auto two = kt_test::deriv_sample<float>(m, 2, [](const float* p, double* v) {
        v[0] = -p[1];
        v[1] = p[0];
    });
    const auto four = kt_test::deriv_sample<float>(m, 4, [](const float* p, double* v) {
        v[0] = -p[1];
        v[1] = p[0];
        v[2] = 0.0;
        v[3] = 1000.0 * p[2] * p[0];
    });
    for (const auto& [veclen, data] : {std::pair{2, &two}, std::pair{4, &four}}) {
        SCOPED_TRACE(veclen);
        std::vector<float> curl(static_cast<size_t>(3 * m.nnodes()), 99.0f);
        ASSERT_EQ(UTILcurl(m.mi, data->data(), veclen, DTYPE_FLOAT, 0, nullptr, curl.data()), 1);
        gcd_expect_vectors(
            m, curl,
            [](const float*) {
                return Pos{0, 0, 2};
            },
            2e-4f);
        std::vector<float> div(static_cast<size_t>(m.nnodes()), 99.0f);
        ASSERT_EQ(UTILdiv(m.mi, data->data(), veclen, DTYPE_FLOAT, 0, nullptr, div.data()), 1);
        gcd_expect_scalars(
            m, div, [](const float*) { return 0.0f; }, 2e-4f);
    }
}

TEST_F(DerivFields, ANodeGetsThePlainMeanOfItsCellsGradients) {
    // Two triangles of different size and a field linear on each but bent along their shared
    // edge: the edge's nodes get the unweighted mean of the two gradients, the others their
    // own triangle's.
    const DerivMesh m = cells("two triangles", 2, {0, 0, 0, 1, 0, 0, 0, 1, 0, 4, 4, 0},
                              {{"Tri", {0, 1, 2, 1, 3, 2}}});
    // Triangle 0: f = x + 2y; triangle 1 through (1,0)=1, (0,1)=2, (4,4)=f3.
    const float f3 = 20.0f;
    const std::vector<float> data = {0.0f, 1.0f, 2.0f, f3};
    std::vector<float> out(12, 99.0f);
    ASSERT_EQ(UTILgrad(m.mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 1);
    // The second triangle's gradient g: g.(−1, 1) = 1 and g.(3, 4) = f3 − 1.
    const float gx = (f3 - 1.0f - 4.0f) / 7.0f, gy = 1.0f + gx;
    const Pos first = {1, 2, 0}, second = {gx, gy, 0};
    const Pos mean = {(1 + gx) / 2, (2 + gy) / 2, 0};
    const Pos want[4] = {first, mean, mean, second};
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(out[static_cast<size_t>(3 * k + a)], want[k][a], 1e-5f) << k << " " << a;
}

TEST_F(DerivFields, CellsThatCollapseOrHaveNoDerivativeDoNotPullTheirNeighboursMeansToZero) {
    // A block of hexahedra with a flat hexahedron glued to its top face, a line cell along one
    // edge and a set of points: the shared nodes keep the exact gradient of the linear field.
    DerivMesh block = cube_cells("Hex", {3, 2, 2}, gcd_skew);
    std::vector<float> xyz = block.xyz;
    // The flat cell reuses the four top nodes of the first cube as both of its faces.
    const std::vector<int64_t> hexes_connect = [&] {
        std::vector<int64_t> c;
        auto node = [](int64_t i, int64_t j, int64_t k) { return i + 3 * (j + 2 * k); };
        for (int64_t i = 0; i < 2; ++i)
            for (int b : {1, 0, 2, 3, 5, 4, 6, 7})
                c.push_back(node(i + (b & 1), (b >> 1) & 1, (b >> 2) & 1));
        for (int rep = 0; rep < 2; ++rep)
            for (int b : {1, 0, 2, 3}) c.push_back(node(b & 1, (b >> 1) & 1, 1));
        return c;
    }();
    const DerivMesh m = cells("block with a flat cell", 3, xyz,
                              {{"Hex", hexes_connect}, {"Line", {0, 1, 1, 2}}, {"Point", {4}}});
    const auto data = kt_test::deriv_sample<float>(
        m, 1, [](const float* p, double* v) { v[0] = 3.0 * p[0] - p[1] + 2.0 * p[2]; });
    std::vector<float> out(static_cast<size_t>(3 * m.nnodes()), 99.0f);
    ASSERT_EQ(UTILgrad(m.mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 1);
    gcd_expect_vectors(
        m, out,
        [](const float*) {
            return Pos{3, -1, 2};
        },
        2e-4f);
    // A mesh of only a collapsed cell (three of its corners on one line) has no derivative
    // anywhere: zeros, not a division by zero.
    const DerivMesh flat = cells("a flat tetrahedron", 3, xyz, {{"Tet", {0, 1, 2, 3}}});
    std::vector<float> none(static_cast<size_t>(3 * flat.nnodes()), 99.0f);
    ASSERT_EQ(UTILgrad(flat.mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, none.data()), 1);
    for (float v : none) EXPECT_EQ(v, 0.0f);
}

TEST_F(DerivFields, NullNodesZeroTheirCellsAndLeaveEveryOtherNodeExact) {
    const std::vector<DerivMesh> meshes = volume_meshes();
    for (const DerivMesh& m : meshes) {
        SCOPED_TRACE(m.name);
        // A node inside the mesh.
        const int64_t null_node = m.mi->ndim == 3 ? m.nnodes() / 2 : 13 % m.nnodes();
        // The nodes that share a cell with it.
        std::set<int64_t> touched;
        if (m.mi->ndim == 3) {
            const int64_t d0 = m.mi->dims[0], d1 = m.mi->dims[1], d2 = m.mi->dims[2];
            const int64_t x = null_node % d0, y = null_node / d0 % d1, z = null_node / (d0 * d1);
            for (int64_t k = std::max<int64_t>(z - 1, 0); k <= std::min(z + 1, d2 - 1); ++k)
                for (int64_t j = std::max<int64_t>(y - 1, 0); j <= std::min(y + 1, d1 - 1); ++j)
                    for (int64_t i = std::max<int64_t>(x - 1, 0); i <= std::min(x + 1, d0 - 1); ++i)
                        touched.insert(i + d0 * (j + d1 * k));
        } else {
            const int n = m.mi->cell_nnodes[0];
            int64_t* connect = nullptr;
            ASSERT_EQ(m.mi->get_connect(m.mi, 0, &connect), 1);
            for (int64_t c = 0; c < m.mi->ncells[0]; ++c) {
                const int64_t* nodes = connect + c * n;
                if (std::find(nodes, nodes + n, null_node) != nodes + n)
                    touched.insert(nodes, nodes + n);
            }
        }
        ASSERT_GT(touched.size(), 1u);
        // The null value itself, and a value that is not a number, which is null whatever the
        // null value is.
        const float null_value = -999.0f;
        for (const float at_null : {null_value, std::numeric_limits<float>::quiet_NaN()}) {
            SCOPED_TRACE(at_null);
            auto data = kt_test::deriv_sample<float>(
                m, 1, [](const float* p, double* v) { v[0] = 2.0 * p[0] + 3.0 * p[1] - p[2]; });
            data[static_cast<size_t>(null_node)] = at_null;
            std::vector<float> out(static_cast<size_t>(3 * m.nnodes()), 99.0f);
            ASSERT_EQ(UTILgrad(m.mi, data.data(), 1, DTYPE_FLOAT, 1, &null_value, out.data()), 1);
            gcd_expect_vectors(
                m, out,
                [&](const float* p) {
                    const int64_t node = (p - m.xyz.data()) / 3;
                    return touched.count(node) ? Pos{0, 0, 0} : Pos{2, 3, -1};
                },
                2e-4f);
        }
        // A null value that is not a number makes every value null.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const std::vector<float> ones(static_cast<size_t>(m.nnodes()), 1.0f);
        std::vector<float> out(static_cast<size_t>(3 * m.nnodes()), 99.0f);
        ASSERT_EQ(UTILgrad(m.mi, ones.data(), 1, DTYPE_FLOAT, 1, &nan, out.data()), 1);
        for (float v : out) ASSERT_EQ(v, 0.0f);
    }
}

TEST_F(DerivFields, NullValuesAreComparedInTheDataType) {
    // A byte of 0xC8 is 200 as byte data and -56 as char data; the null value must match it in
    // the data's own type, and only the first component counts.
    const DerivMesh grid = uniform({3, 3, 3}, 3, {0, 0, 0}, {2, 2, 2});
    const DerivMesh hexes = cube_cells("Hex", {3, 3, 3}, gcd_skew);
    for (const DerivMesh* m : {&grid, &hexes}) {
        SCOPED_TRACE(m->name);
        gcd_each_type([&]<typename T>(int code) {
            const T nv = static_cast<T>(std::is_signed_v<T> ? -56 : 200);
            // A vector field: node 13 null in its first component, node 0 only in its second.
            auto data = kt_test::deriv_sample<T>(*m, 3, [](const float* p, double* v) {
                v[0] = p[0] + 1.0;
                v[1] = 2.0 * p[1] + 1.0;
                v[2] = 1.0;
            });
            data[3 * 13] = nv;
            data[1] = nv;
            std::vector<float> div(static_cast<size_t>(m->nnodes()), 99.0f);
            ASSERT_EQ(UTILdiv(m->mi, data.data(), 3, code, 1, &nv, div.data()), 1);
            // Node 13 is the grid's centre: every node shares a cell with it.
            for (float v : div) ASSERT_EQ(v, 0.0f);
            data[3 * 13] = static_cast<T>(1);
            data[3 * 26] = nv;  // the far corner: its one cell's eight nodes
            ASSERT_EQ(UTILdiv(m->mi, data.data(), 3, code, 1, &nv, div.data()), 1);
            for (int64_t n = 0; n < m->nnodes(); ++n) {
                const bool in_last_cube = n % 3 >= 1 && n / 3 % 3 >= 1 && n / 9 >= 1;
                // Node 13's first component is no longer linear: skip the nodes beside it.
                if (!in_last_cube) continue;
                ASSERT_EQ(div[static_cast<size_t>(n)], 0.0f) << n;
            }
            EXPECT_NE(div[1], 0.0f);  // node 0's null second component is no null
        });
    }
}

TEST_F(DerivFields, IntegersAtTheEndsOfTheirRangeDifferByTheWholeRange) {
    // Neighbours along x hold the type's least and greatest values: the derivative is the
    // whole range (255 for bytes, not a wrapped-round remainder; 2^32 - 1 for ints, not -1).
    auto unit = [](int64_t i, int64_t j, int64_t k) {
        return Pos{static_cast<float>(i), static_cast<float>(j), static_cast<float>(k)};
    };
    std::vector<DerivMesh> meshes;
    meshes.push_back(uniform({2, 2, 2}, 3, {0, 0, 0}, {1, 1, 1}));
    meshes.push_back(rectilinear({{0, 1}, {0, 1}, {0, 1}}, 3));
    meshes.push_back(structured({2, 2, 2}, 3, unit));
    meshes.push_back(cube_cells("Hex", {2, 2, 2}, unit));
    for (const DerivMesh& m : meshes) {
        SCOPED_TRACE(m.name);
        gcd_each_type([&]<typename T>(int code) {
            if constexpr (std::is_integral_v<T>) {
                const T lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
                std::vector<T> data(8);
                for (size_t n = 0; n < 8; ++n) data[n] = n % 2 ? hi : lo;
                std::vector<float> out(24);
                ASSERT_EQ(UTILgrad(m.mi, data.data(), 1, code, 0, nullptr, out.data()), 1);
                const auto range =
                    static_cast<float>(static_cast<double>(hi) - static_cast<double>(lo));
                for (size_t n = 0; n < 8; ++n) {
                    EXPECT_NEAR(out[3 * n], range, 1e-6f * range) << n;
                    EXPECT_EQ(out[3 * n + 1], 0.0f) << n;
                    EXPECT_EQ(out[3 * n + 2], 0.0f) << n;
                }
            }
        });
    }
}

TEST_F(DerivFields, EachMethodRefusesWhatItCannotComputeAndLeavesTheOutputAlone) {
    const DerivMesh unif = uniform({3, 3, 3}, 3, {0, 0, 0}, {2, 2, 2});
    const DerivMesh plane = uniform({3, 3}, 2, {0, 0, 0}, {2, 2, 0});
    const DerivMesh rect = rectilinear({{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}, 3);
    const DerivMesh rect_plane = rectilinear({{0, 1, 2}, {0, 1, 2}}, 2);
    const DerivMesh strct = structured({3, 3, 3}, 3, gcd_skew);
    const DerivMesh strct_plane = structured({3, 3}, 2, gcd_skew_plane);
    const DerivMesh hexes = cube_cells("Hex", {3, 3, 3}, gcd_skew);
    const std::vector<float> values(27 * 4, 1.0f);
    struct Case {
        const char* label;
        const DerivMesh* mesh;
        GcdOp op;
        int veclen, dtype;
        const void* data;
        int null_flag;
        const void* null_value;
        const char* report;  // "" for none
    };
    const Case cases[] = {
        {"gradient of a vector", &unif, GcdOp::grad, 3, DTYPE_FLOAT, values.data(), 0, nullptr,
         "UTILgrad: veclen must be 1"},
        {"gradient of a vector", &rect, GcdOp::grad, 2, DTYPE_FLOAT, values.data(), 0, nullptr,
         "UTILgrad: veclen must be 1"},
        {"gradient of a vector", &strct, GcdOp::grad, 2, DTYPE_FLOAT, values.data(), 0, nullptr,
         "UTILgrad: veclen must be 1"},
        {"gradient of a vector", &hexes, GcdOp::grad, 3, DTYPE_FLOAT, values.data(), 0, nullptr,
         ""},
        {"curl of a scalar", &unif, GcdOp::curl, 1, DTYPE_FLOAT, values.data(), 0, nullptr,
         "UTILcurl: veclen must be 3"},
        {"curl of a scalar", &hexes, GcdOp::curl, 1, DTYPE_FLOAT, values.data(), 0, nullptr, ""},
        {"divergence of a scalar", &hexes, GcdOp::div, 1, DTYPE_FLOAT, values.data(), 0, nullptr,
         ""},
        {"divergence of a 4-vector", &strct, GcdOp::div, 4, DTYPE_FLOAT, values.data(), 0, nullptr,
         "UTILdiv: veclen must be 3"},
        {"curl of a 2D grid", &plane, GcdOp::curl, 3, DTYPE_FLOAT, values.data(), 0, nullptr,
         "UTILcurl: no curl function for ndim=2"},
        {"divergence of a 2D grid", &rect_plane, GcdOp::div, 3, DTYPE_FLOAT, values.data(), 0,
         nullptr, "UTILdiv: no div function for ndim=2"},
        {"curl of a 2D grid", &strct_plane, GcdOp::curl, 3, DTYPE_FLOAT, values.data(), 0, nullptr,
         "UTILcurl: no curl function for ndim=2"},
        {"data type 7", &unif, GcdOp::grad, 1, 7, values.data(), 0, nullptr,
         "UTILgrad: unknown data type"},
        {"data type -1", &rect, GcdOp::curl, 3, -1, values.data(), 0, nullptr,
         "UTILcurl: unknown data type"},
        {"data type 7", &strct, GcdOp::div, 3, 7, values.data(), 0, nullptr,
         "UTILdiv: unknown data type"},
        {"data type 7", &hexes, GcdOp::grad, 1, 7, values.data(), 0, nullptr,
         "UTILgrad: unknown data type"},
        {"no data", &unif, GcdOp::grad, 1, DTYPE_FLOAT, nullptr, 0, nullptr,
         "UTILgrad: no node data"},
        {"no data", &hexes, GcdOp::curl, 3, DTYPE_FLOAT, nullptr, 0, nullptr,
         "UTILcurl: no node data"},
        {"null flag without a value", &strct, GcdOp::grad, 1, DTYPE_FLOAT, values.data(), 1,
         nullptr, "UTILgrad: the null flag is set but there is no null value"},
        {"null flag without a value", &hexes, GcdOp::div, 3, DTYPE_FLOAT, values.data(), 1, nullptr,
         "UTILdiv: the null flag is set but there is no null value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.label << " on " << c.mesh->name);
        std::vector<float> out(27 * 3, 5.5f);
        ERRcapture_start();
        EXPECT_EQ(gcd_run(c.op, c.mesh->mi, c.data, c.veclen, c.dtype, out.data(), c.null_flag,
                          c.null_value),
                  0);
        const kt_test::DerivReports r = kt_test::deriv_reports();
        EXPECT_EQ(r.reports, std::string(c.report).empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.report});
        EXPECT_EQ(r.err, "");
        for (float v : out) ASSERT_EQ(v, 5.5f);
    }
}

TEST_F(DerivFields, GridsWithoutCellsAlongAnAxisAreRefusedAndEmptyOnesHaveNothingToDo) {
    const std::vector<float> values(64, 1.0f);
    struct Case {
        const char* label;
        std::function<DerivMesh()> make;
        GcdOp op;
        int veclen;
        int result;
        const char* report;
    };
    const Case cases[] = {
        {"uniform, one node along y",
         [&] {
             return uniform({4, 1, 3}, 3, {0, 0, 0}, {1, 1, 1});
         },
         GcdOp::grad, 1, 0,
         "UTILgrad: the mesh has 1 node along its second axis: no derivative along it"},
        {"uniform, corners sharing z",
         [&] {
             return uniform({2, 3, 4}, 3, {0, 0, 5}, {1, 1, 5});
         },
         GcdOp::curl, 3, 0,
         "UTILcurl: the mesh's corners give no spacing along z (5 to 5): no derivative along it"},
        {"uniform 2D in one space dimension",
         [&] {
             return uniform({3, 3}, 1, {0, 0, 0}, {2, 0, 0});
         },
         GcdOp::grad, 1, 0,
         "UTILgrad: the mesh's corners give no spacing along y (0 to 0): no derivative along it"},
        {"structured, one node along z",
         [&] {
             return structured({3, 2, 1}, 3, gcd_skew);
         },
         GcdOp::div, 3, 0,
         "UTILdiv: the mesh has 1 node along its third axis: no derivative along it"},
        {"structured 2D, one node along x",
         [&] {
             return structured({1, 4}, 2, gcd_skew_plane);
         },
         GcdOp::grad, 1, 0,
         "UTILgrad: the mesh has 1 node along its first axis: no derivative along it"},
        {"rectilinear, one node along y",
         [&] {
             return rectilinear({{0, 1, 2}, {4}, {0, 1}}, 3);
         },
         GcdOp::grad, 1, 0,
         "UTILgrad: the mesh has 1 node along its second axis: no derivative along it"},
        {"rectilinear, no nodes",
         [&] {
             return rectilinear({{}, {0, 1}, {0, 1}}, 3);
         },
         GcdOp::grad, 1, 1, ""},
        {"structured, no nodes",
         [&] {
             return structured({0, 2}, 2, gcd_skew_plane);
         },
         GcdOp::grad, 1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DerivMesh m = c.make();
        ASSERT_NE(m.mi, nullptr);
        std::vector<float> out(64 * 3, 5.5f);
        ERRcapture_start();
        EXPECT_EQ(gcd_run(c.op, m.mi, values.data(), c.veclen, DTYPE_FLOAT, out.data()), c.result);
        const kt_test::DerivReports r = kt_test::deriv_reports();
        EXPECT_EQ(r.reports, std::string(c.report).empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.report});
        for (float v : out) ASSERT_EQ(v, 5.5f);
    }
}

TEST_F(DerivFields, GridsWithFewerCoordinatesThanAxesReadOnlyWhatTheyHave) {
    // An axis without a coordinate has no extent along it: no derivative along it (a
    // rectilinear grid), none at all (a structured grid's singular Jacobian), or a refusal (a
    // uniform grid's spacing) - and nothing read past the mesh's arrays.
    auto flat = [](int64_t i, int64_t j, int64_t k) {
        return Pos{static_cast<float>(i + k), static_cast<float>(j), 0.0f};
    };
    const DerivMesh rect = rectilinear({{0, 1, 3}, {0, 2}, {0, 1, 2}}, 2);
    const DerivMesh strct = structured({3, 2, 3}, 2, flat);
    const DerivMesh strct_line = structured({3, 2}, 1, flat);
    const DerivMesh unif = uniform({3, 2, 3}, 2, {0, 0, 0}, {2, 1, 0});
    const std::vector<float> data = {0, 1, 3, 2, 3, 5, 1, 2, 4, 3, 4, 6, 2, 3, 5, 4, 5, 7};
    std::vector<float> out(18 * 3, 5.5f);
    ASSERT_EQ(UTILgrad(rect.mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 1);
    for (int64_t n = 0; n < 18; ++n) {
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(3 * n)], 1.0f) << n;  // data: x + y + k
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(3 * n + 1)], 1.0f) << n;
        EXPECT_EQ(out[static_cast<size_t>(3 * n + 2)], 0.0f) << n;
    }
    for (const DerivMesh* m : {&strct, &strct_line}) {
        SCOPED_TRACE(m->name);
        std::fill(out.begin(), out.end(), 5.5f);
        ASSERT_EQ(UTILgrad(m->mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 1);
        for (int64_t k = 0; k < 3 * m->nnodes(); ++k) ASSERT_EQ(out[static_cast<size_t>(k)], 0.0f);
    }
    std::fill(out.begin(), out.end(), 5.5f);
    ERRcapture_start();
    EXPECT_EQ(UTILgrad(unif.mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 0);
    EXPECT_EQ(kt_test::deriv_reports().reports,
              std::vector<std::string>{"UTILgrad: the mesh's corners give no spacing along z (0 to "
                                       "0): no derivative along it"});
    for (float v : out) ASSERT_EQ(v, 5.5f);
}

TEST_F(DerivFields, RectilinearGridLinesAtOneCoordinateGiveNoDerivativeInsteadOfInfinity) {
    // A node whose two neighbours lie on one grid line has nothing to divide by: its derivative
    // along that axis is 0; every other node keeps the exact one.
    const struct {
        std::vector<float> x;
        std::vector<float> want;  // d/dx per node along x
    } cases[] = {
        {{0, 1, 1, 3}, {5, 5, 5, 5}},  // central differences step over the doubled line
        {{0, 2, 2}, {5, 5, 0}},
        {{0, 1, 1, 1, 3}, {5, 5, 0, 5, 5}},
        {{4, 4, 1}, {0, 5, 5}},
    };
    for (const auto& c : cases) {
        const DerivMesh m = rectilinear({c.x, {0, 2}, {0, 1}}, 3);
        const auto data = kt_test::deriv_sample<float>(
            m, 1, [](const float* p, double* v) { v[0] = 5.0 * p[0] + p[1] + 2.0 * p[2]; });
        std::vector<float> out(static_cast<size_t>(3 * m.nnodes()));
        ASSERT_EQ(UTILgrad(m.mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 1);
        const auto ni = static_cast<int64_t>(c.x.size());
        for (int64_t n = 0; n < m.nnodes(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_FLOAT_EQ(out[static_cast<size_t>(3 * n)], c.want[static_cast<size_t>(n % ni)]);
            EXPECT_FLOAT_EQ(out[static_cast<size_t>(3 * n + 1)], 1.0f);
            EXPECT_FLOAT_EQ(out[static_cast<size_t>(3 * n + 2)], 2.0f);
        }
    }
}

}  // namespace
