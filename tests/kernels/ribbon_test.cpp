// Stream ribbons: the offset's orientation from the starting angle, its turning at half the
// streamwise vorticity (a helical flow turns it with the fluid), its width following the
// spreading of the flow (a stagnation flow narrows it as exp(-t/2)), the cap on an interval's
// growth, flat meshes, the failures that write nothing, and a ribbon of a traced line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/stream.h"
#include "tests/kernels/field_ops_fixture.h"

namespace ribbon_test {
namespace {

using V3 = std::array<float, 3>;

// The derivatives every point of the line sees: 3 x veclen (or 2 x veclen on a flat mesh)
// values, row i the derivatives along axis (or local direction) i; the frame of a flat cell.
// fail_at names a cell whose evaluation fails.
struct Flow {
    std::vector<float> d;
    std::array<float, 9> frame = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int64_t fail_at = -1;
    int calls = 0;
};
Flow* g_flow = nullptr;

// Rows of veclen derivatives, as many as the evaluation writes; entries the flow does not give
// are 0.
void write_rows(int rows, int32_t veclen, float* deriv) {
    for (int k = 0; k < rows * veclen; ++k)
        deriv[k] = k < static_cast<int>(g_flow->d.size()) ? g_flow->d[k] : 0.0f;
}

int flow_deriv3d(mesh_info*, int64_t cell, int32_t veclen, const void*, int32_t, int32_t,
                 const void*, const float*, float* deriv) {
    ++g_flow->calls;
    if (cell == g_flow->fail_at) return 0;
    write_rows(3, veclen, deriv);
    return 1;
}

int flow_deriv2d(mesh_info*, int64_t cell, int32_t veclen, const void*, int32_t, int32_t,
                 const void*, const float*, float* deriv, float* frame, float*) {
    ++g_flow->calls;
    if (cell == g_flow->fail_at) return 0;
    write_rows(2, veclen, deriv);
    std::copy(g_flow->frame.begin(), g_flow->frame.end(), frame);
    return 1;
}

// A record of one cell set of the given dimension whose derivative methods answer from g_flow.
struct FlowMesh {
    mesh_info mi{};
    mesh_methods methods{};
    int32_t cell_ndim;
    explicit FlowMesh(Flow& f, int dim, int nspace = 3) : cell_ndim(dim) {
        g_flow = &f;
        methods.deriv3d = flow_deriv3d;
        methods.deriv2d = flow_deriv2d;
        mi.nspace = nspace;
        mi.ncell_sets = 1;
        mi.cell_ndim = &cell_ndim;
        mi.methods = &methods;
    }
    ~FlowMesh() { g_flow = nullptr; }
};

// A line as UTILstreamline records it, with room for its second edge.
struct Line {
    int nspace = 3;
    int veclen = 3;
    std::vector<float> xyz, vel, rst, speeds, steps;
    std::vector<int64_t> cells;
    int n() const { return static_cast<int>(speeds.size()); }
    void add(V3 p, V3 v, float speed, float step) {
        xyz.insert(xyz.end(), p.begin(), p.begin() + nspace);
        for (int c = 0; c < veclen; ++c) vel.push_back(c < 3 ? v[c] : 0.0f);
        rst.insert(rst.end(), {0, 0, 0});
        speeds.push_back(speed);
        steps.push_back(step);
        cells.push_back(static_cast<int64_t>(cells.size()));
    }
    V3 point(int k) const {
        V3 p = {0, 0, 0};
        for (int a = 0; a < nspace; ++a) p[a] = xyz[k * nspace + a];
        return p;
    }
};

struct Ribbon {
    int rc = -1;
    std::vector<V3> edge;
    float last_width = -1, last_angle = -1;
    bool line_kept = true;
    bool edge_untouched = true;
};

Ribbon ribbon(mesh_info* mi, const Line& l, double width, double angle) {
    const int n = l.n();
    std::vector<float> coords = l.xyz;
    constexpr float kMark = -12345.0f;
    coords.resize(static_cast<size_t>(2 * n * l.nspace), kMark);
    Ribbon r;
    r.rc = UTILribbon(mi, n, l.nspace, coords.data(), l.vel.data(), l.cells.data(), l.rst.data(),
                      l.speeds.data(), l.steps.data(), l.veclen, nullptr, DTYPE_FLOAT, 0, nullptr,
                      width, angle, &r.last_width, &r.last_angle);
    for (int k = 0; k < n * l.nspace; ++k) r.line_kept &= coords[k] == l.xyz[k];
    for (int k = 0; k < n; ++k) {
        V3 p = {0, 0, 0};
        for (int a = 0; a < l.nspace; ++a) {
            p[a] = coords[(n + k) * l.nspace + a];
            r.edge_untouched &= p[a] == kMark;
        }
        r.edge.push_back(p);
    }
    return r;
}

V3 offset(const Ribbon& r, const Line& l, int k) {
    const V3 p = l.point(k);
    return {r.edge[k][0] - p[0], r.edge[k][1] - p[1], r.edge[k][2] - p[2]};
}

float norm(const V3& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// n points along x, 0.1 apart, at unit speed.
Line straight_x(int n) {
    Line l;
    for (int k = 0; k < n; ++k) l.add({0.1f * k, 0, 0}, {1, 0, 0}, 1.0f, 0.1f);
    return l;
}

TEST(Ribbon, TheFirstOffsetStandsAtTheStartingAngleAndAUniformFlowKeepsIt) {
    // Along x the angle 0 points along +z, and the offset turns from there toward -y; a line
    // along z has its angle 0 along +y.
    struct Case {
        const char* name;
        V3 along;
        double angle;
        V3 direction;
    } cases[] = {
        {"along x, 0", {1, 0, 0}, 0.0, {0, 0, 1}},
        {"along x, a quarter turn", {1, 0, 0}, M_PI / 2, {0, -1, 0}},
        {"along x, half a turn", {1, 0, 0}, M_PI, {0, 0, -1}},
        {"along x, 0.3", {1, 0, 0}, 0.3, {0, -std::sin(0.3f), std::cos(0.3f)}},
        {"along z, 0", {0, 0, 1}, 0.0, {0, 1, 0}},
        {"along z, a quarter turn", {0, 0, 1}, M_PI / 2, {-1, 0, 0}},
        {"along y, 0", {0, 1, 0}, 0.0, {0, 0, 1}},
        {"along y, a quarter turn", {0, 1, 0}, M_PI / 2, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flow f;
        f.d.assign(9, 0.0f);
        FlowMesh m(f, 3);
        Line l;
        for (int k = 0; k < 6; ++k)
            l.add({c.along[0] * 0.2f * k, c.along[1] * 0.2f * k, c.along[2] * 0.2f * k}, c.along,
                  1.0f, 0.2f);
        const Ribbon r = ribbon(&m.mi, l, 0.25, c.angle);
        ASSERT_EQ(r.rc, 1);
        EXPECT_TRUE(r.line_kept);
        for (int k = 0; k < l.n(); ++k) {
            SCOPED_TRACE(k);
            const V3 o = offset(r, l, k);
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(o[a], 0.25f * c.direction[a], 1e-6);
        }
        EXPECT_FLOAT_EQ(r.last_width, 0.25f);
        EXPECT_FLOAT_EQ(r.last_angle, static_cast<float>(c.angle));
        // Every point but the first was evaluated.
        EXPECT_EQ(f.calls, l.n() - 1);
    }
}

TEST(Ribbon, AHelicalFlowTurnsTheOffsetWithTheFluid) {
    // v = (U, -W z, W y): rigid rotation at rate W about the x axis carried along at U. On the
    // axis the vorticity (2W, 0, 0) lies along the line, so the offset turns at W.
    const float U = 2.0f, W = 0.8f, h = 0.05f;
    Flow f;
    f.d.assign(9, 0.0f);
    f.d[3 * 1 + 2] = W;   // dv_z / dy
    f.d[3 * 2 + 1] = -W;  // dv_y / dz
    FlowMesh m(f, 3);
    Line l;
    for (int k = 0; k < 40; ++k) l.add({U * h * k, 0, 0}, {U, 0, 0}, U, h);
    const double start = 0.4;
    const Ribbon r = ribbon(&m.mi, l, 0.5, start);
    ASSERT_EQ(r.rc, 1);
    for (int k = 0; k < l.n(); ++k) {
        SCOPED_TRACE(k);
        const double theta = start + W * h * k;
        const V3 o = offset(r, l, k);
        EXPECT_NEAR(o[0], 0.0, 1e-6);
        EXPECT_NEAR(o[1], -0.5 * std::sin(theta), 2e-6);
        EXPECT_NEAR(o[2], 0.5 * std::cos(theta), 2e-6);
    }
    EXPECT_NEAR(r.last_angle, start + W * h * 39, 1e-5);
    EXPECT_FLOAT_EQ(r.last_width, 0.5f);
}

TEST(Ribbon, AStagnationFlowNarrowsTheRibbonAsItAcceleratesAlongTheLine) {
    // v = (x, -y, 0) along the x axis: no divergence, the speed x grows along the line at 1 per
    // unit of length, so the spreading is -1 and the width goes as exp(-t / 2); the first point's
    // spreading counts as 0, which leaves exp(-h / 4) over the first interval.
    const double h = 0.02;
    Flow f;
    f.d = {1, 0, 0, 0, -1, 0, 0, 0, 0};
    FlowMesh m(f, 3);
    Line l;
    for (int k = 0; k < 60; ++k) {
        const auto x = static_cast<float>(0.3 * std::exp(h * k));
        l.add({x, 0, 0}, {x, 0, 0}, x, static_cast<float>(h));
    }
    const Ribbon r = ribbon(&m.mi, l, 0.1, 0.0);
    ASSERT_EQ(r.rc, 1);
    for (int k = 1; k < l.n(); ++k) {
        SCOPED_TRACE(k);
        const double w = std::exp(-h / 4) * std::exp(-0.5 * h * (k - 1));
        EXPECT_NEAR(norm(offset(r, l, k)), 0.1 * w, 2e-5 * w);
        // Still perpendicular to the line, along +z at the angle 0.
        EXPECT_NEAR(offset(r, l, k)[2], norm(offset(r, l, k)), 1e-7);
    }
    EXPECT_NEAR(r.last_width, 0.1 * std::exp(-h / 4) * std::exp(-0.5 * h * 58), 1e-6);
}

TEST(Ribbon, NoIntervalGrowsTheWidthByMoreThanETheTenth) {
    // A divergence of 1000 asks for e^25 and more per interval.
    Flow f;
    f.d = {1000, 0, 0, 0, 0, 0, 0, 0, 0};
    FlowMesh m(f, 3);
    const Line l = straight_x(3);
    const Ribbon r = ribbon(&m.mi, l, 1.0, 0.0);
    ASSERT_EQ(r.rc, 1);
    EXPECT_NEAR(norm(offset(r, l, 0)), 1.0, 1e-6);
    EXPECT_NEAR(norm(offset(r, l, 1)) / std::exp(10.0), 1.0, 1e-6);
    EXPECT_NEAR(norm(offset(r, l, 2)) / std::exp(20.0), 1.0, 1e-6);
}

TEST(Ribbon, OnAFlatMeshTheVorticityIsAlongTheNormalAndTheOffsetDoesNotTurn) {
    // In the plane: dv_y/dx - dv_x/dy = 4, all of it about the normal (0, 0, 1), which is
    // perpendicular to the line, so no turning; no divergence and a steady speed, no widening.
    Flow f;
    f.d = {0, 2, -2, 0};
    FlowMesh m(f, 2, 2);
    Line l;
    l.nspace = 2;
    l.veclen = 2;
    for (int k = 0; k < 8; ++k) l.add({0.1f * k, 0.5f, 0}, {1, 0, 0}, 1.0f, 0.1f);
    const Ribbon r = ribbon(&m.mi, l, 0.2, M_PI / 2);
    ASSERT_EQ(r.rc, 1);
    for (int k = 0; k < l.n(); ++k) {
        EXPECT_NEAR(r.edge[k][0], 0.1f * k, 1e-6) << k;
        EXPECT_NEAR(r.edge[k][1], 0.5f - 0.2f, 1e-6) << k;
    }
    EXPECT_FLOAT_EQ(r.last_angle, static_cast<float>(M_PI / 2));
    // A tilted cell: the in-plane rotation is about its own normal, here the global y axis,
    // which lies along this line (0, 1, 0) in three-dimensional space: it turns the offset.
    Flow g;
    g.d = {0, 2, 0, -2, 0, 0};               // a velocity of three components: rows of three
    g.frame = {1, 0, 0, 0, 0, 1, 0, -1, 0};  // columns: x, -z, y
    FlowMesh m3(g, 2, 3);
    Line up;
    for (int k = 0; k < 5; ++k) up.add({0, 0.1f * k, 0}, {0, 1, 0}, 1.0f, 0.1f);
    const Ribbon t = ribbon(&m3.mi, up, 0.2, 0.0);
    ASSERT_EQ(t.rc, 1);
    // The rate is half the vorticity along the line: 2 per unit time, 0.2 per interval.
    EXPECT_NEAR(t.last_angle, 0.2 * 4, 1e-5);
}

TEST(Ribbon, ForwardAndBackwardStepsWidenAndNarrowAlike) {
    std::vector<float> fwd = {1, 1, 1, 1}, back = fwd;
    const std::vector<float> plus = {0.5f, 0.5f, 0.5f, 0.5f}, minus = {-0.5f, -0.5f, -0.5f, -0.5f};
    ribbon_width_factors(4, plus.data(), fwd.data());
    ribbon_width_factors(4, minus.data(), back.data());
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(fwd[k], std::exp(0.25 * k), 1e-6 * fwd[k]) << k;
        EXPECT_NEAR(back[k] * fwd[k], 1.0, 1e-6) << k;
    }
    // Angles: the trapezoidal integral of a linear rate is exact; the initial value first.
    std::vector<float> rate = {0, 1, 2, 3, 4};
    const std::vector<float> steps = {0, 1, 1, 1, 1};
    ribbon_integrate_angles(5, steps.data(), 0.5, rate.data());
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(rate[k], 0.5f + 0.5f * k * k) << k;
    // A single value keeps the start.
    float one = 9;
    ribbon_integrate_angles(1, steps.data(), 0.25, &one);
    EXPECT_EQ(one, 0.25f);
    ribbon_width_factors(1, steps.data(), &one);
    EXPECT_EQ(one, 1.0f);
}

TEST(Ribbon, TwoPointsNeedOneEvaluationAndShareTheirTangent) {
    Flow f;
    f.d.assign(9, 0.0f);
    FlowMesh m(f, 3);
    Line l;
    l.add({0, 0, 0}, {0, 3, 4}, 5, 0.1f);
    l.add({0, 0.3f, 0.4f}, {0, 3, 4}, 5, 0.1f);
    const Ribbon r = ribbon(&m.mi, l, 1.0, M_PI / 2);
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(f.calls, 1);
    for (int k = 0; k < 2; ++k) {
        const V3 o = offset(r, l, k);
        EXPECT_NEAR(norm(o), 1.0, 1e-6);
        EXPECT_NEAR(o[1] * 0.6f + o[2] * 0.8f, 0.0, 1e-6);  // perpendicular to the line
        EXPECT_NEAR(o[0], 1.0, 1e-6);                       // a = t x z for t = (0, .6, .8)
    }
}

TEST(Ribbon, PointsAtOnePlaceGiveNoGrowthOfTheSpeedAlongTheLine) {
    // Two equal points would divide the speed's change by zero.
    Flow f;
    f.d.assign(9, 0.0f);
    FlowMesh m(f, 3);
    Line l;
    l.add({0, 0, 0}, {1, 0, 0}, 1, 0.1f);
    l.add({0.1f, 0, 0}, {1, 0, 0}, 1, 0.1f);
    l.add({0.1f, 0, 0}, {1, 0, 0}, 2, 0.1f);
    l.add({0.2f, 0, 0}, {1, 0, 0}, 2, 0.1f);
    const Ribbon r = ribbon(&m.mi, l, 1.0, 0.0);
    ASSERT_EQ(r.rc, 1);
    for (const V3& e : r.edge)
        for (float x : e) EXPECT_TRUE(std::isfinite(x));
    EXPECT_TRUE(std::isfinite(r.last_width));
}

TEST(Ribbon, FailuresWriteNothing) {
    struct Case {
        const char* name;
        int dim;
        int npoints;
        int64_t fail_at;
        int veclen;
        bool no_method;
        const char* message;
    } cases[] = {
        {"line cells", 1, 5, -1, 3, false, ""},
        {"point cells", 0, 5, -1, 3, false, ""},
        {"one point", 3, 1, -1, 3, false, ""},
        {"the last derivative fails", 3, 5, 4, 3, false, ""},
        {"the first evaluated derivative fails", 3, 5, 1, 3, false, ""},
        {"a flat cell's derivative fails", 2, 5, 2, 3, false, ""},
        {"four components", 3, 5, -1, 4, false, ""},
        {"no deriv3d method", 3, 5, -1, 3, true, "UTILderiv: no deriv3d function found\n"},
        {"no deriv2d method", 2, 5, -1, 3, true, "UTILderiv: no deriv2d function found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flow f;
        f.d.assign(9, 0.0f);
        f.fail_at = c.fail_at;
        FlowMesh m(f, c.dim);
        if (c.no_method) m.methods.deriv3d = nullptr, m.methods.deriv2d = nullptr;
        Line l;
        l.veclen = c.veclen;
        for (int k = 0; k < c.npoints; ++k) l.add({0.1f * k, 0, 0}, {1, 0, 0}, 1.0f, 0.1f);
        ERRcapture_start();
        const Ribbon r = ribbon(&m.mi, l, 1.0, 0.0);
        EXPECT_EQ(field_ops_test::split_capture(ERRcapture_stop()).stderr_text, c.message);
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.line_kept);
        EXPECT_TRUE(r.edge_untouched);
        EXPECT_EQ(r.last_width, -1.0f);
        EXPECT_EQ(r.last_angle, -1.0f);
    }
}

// ---- a ribbon of a traced line ----

// The derivatives of a constant flow, for meshes whose kind has no derivative method here.
int constant_flow_deriv3d(mesh_info*, int64_t, int32_t veclen, const void*, int32_t, int32_t,
                          const void*, const float*, float* deriv) {
    std::fill(deriv, deriv + 3 * veclen, 0.0f);
    return 1;
}

class TracedRibbon : public field_ops_test::FieldOps {};

TEST_F(TracedRibbon, AUniformFlowsRibbonIsTheLineShiftedByItsWidth) {
    ASSERT_EQ(OMadd_slot_func<mesh_slot::deriv3d>(constant_flow_deriv3d, "deriv3d_func_unif"), 1);
    const field_ops_test::GridPlan g = field_ops_test::even_grid({6, 6, 6}, 0.0f, 1.0f);
    field_ops_test::Located m;
    locate(grid_mesh("unif", g), m);
    std::vector<double> v;
    for (int64_t i = 0; i < g.nnodes(); ++i) v.insert(v.end(), {0.0, 0.6, 0.8});
    const int max = 100;
    std::vector<float> xyz(2 * 3 * max), vel(3 * max), rst(3 * max), speeds(max), steps(max);
    std::vector<int64_t> cells(max);
    int32_t n = 0;
    float next[3];
    const float seed[3] = {0.5f, 0.05f, 0.05f};
    ASSERT_EQ(UTILstreamline(m.mi, m.table, v.data(), DTYPE_DOUBLE, 3, 0, nullptr, 2, 1, 3, 0.0,
                             seed, max, &n, xyz.data(), vel.data(), 1, cells.data(), rst.data(),
                             speeds.data(), steps.data(), next),
              1);
    ASSERT_GT(n, 10);
    float width = 0, angle = 0;
    ASSERT_EQ(UTILribbon(m.mi, n, 3, xyz.data(), vel.data(), cells.data(), rst.data(),
                         speeds.data(), steps.data(), 3, v.data(), DTYPE_DOUBLE, 0, nullptr, 0.3,
                         M_PI / 2, &width, &angle),
              1);
    // The line goes along (0, .6, .8): a = t x z = (.6, 0, 0) / .6, and at a quarter turn the
    // offset is that vector.
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(xyz[3 * (n + k)] - xyz[3 * k], 0.3f, 1e-6) << k;
        EXPECT_NEAR(xyz[3 * (n + k) + 1] - xyz[3 * k + 1], 0.0f, 1e-6) << k;
        EXPECT_NEAR(xyz[3 * (n + k) + 2] - xyz[3 * k + 2], 0.0f, 1e-6) << k;
    }
    EXPECT_FLOAT_EQ(width, 0.3f);
    EXPECT_FLOAT_EQ(angle, static_cast<float>(M_PI / 2));
}

}  // namespace
}  // namespace ribbon_test
