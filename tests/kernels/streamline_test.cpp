// Streamline tracing: circles in a rotating field that close within what each order of the
// integrator allows, straight lines of the expected steps in a uniform field, the stopping rules,
// the step rule's adjustments, one line from every mesh kind of one grid (bit for bit between a
// structured mesh and the same grid as cell sets), every data type of the velocity, and lines
// traced on several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/stream.h"
#include "tests/kernels/field_ops_fixture.h"

namespace streamline_test {
namespace {

using field_ops_test::even_grid;
using field_ops_test::FieldOps;
using field_ops_test::GridPlan;
using field_ops_test::Located;
using field_ops_test::split_capture;
using P3 = std::array<float, 3>;

constexpr double kPi = 3.14159265358979323846;

// What a call wrote: the kept points and their records, and whether anything was written
// beyond them into the room the caller gave.
struct Traced {
    int rc = -1;
    int32_t n = -1;
    std::vector<P3> pts;
    std::vector<float> vel;
    std::vector<int64_t> cells;
    std::vector<float> rst, speeds, steps;
    bool wrote_past_room = false;
};

struct Request {
    int order = 4;
    int direction = 1;
    int nseg = 4;
    double min_vel = 0.0;
    int max_points = 400;
    int null_flag = 0;
    const void* null_value = nullptr;
    int veclen = 3;
    int type = DTYPE_FLOAT;
};

Traced trace(mesh_info* mi, void* table, const void* data, const P3& seed, const Request& r) {
    const int ns = mi->nspace;
    const int room = std::max(r.max_points, 0);
    // Four more entries than the room, all NaN, to see that nothing lands past the room.
    const size_t pad = 4;
    constexpr float kMark = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> xyz((room + pad) * ns, kMark), vel((room + pad) * r.veclen, kMark),
        rst((room + pad) * 3, kMark), speeds(room + pad, kMark), steps(room + pad, kMark);
    std::vector<int64_t> cells(room + pad, -99);
    float next[3];
    Traced t;
    t.rc =
        UTILstreamline(mi, table, data, r.type, r.veclen, r.null_flag, r.null_value, r.order,
                       r.direction, r.nseg, r.min_vel, seed.data(), r.max_points, &t.n, xyz.data(),
                       vel.data(), 1, cells.data(), rst.data(), speeds.data(), steps.data(), next);
    for (int32_t i = 0; i < t.n; ++i) {
        P3 p = {0, 0, 0};
        for (int a = 0; a < ns; ++a) p[a] = xyz[i * ns + a];
        t.pts.push_back(p);
    }
    t.vel.assign(vel.begin(), vel.begin() + std::max(t.n, 0) * r.veclen);
    t.cells.assign(cells.begin(), cells.begin() + std::max(t.n, 0));
    t.rst.assign(rst.begin(), rst.begin() + std::max(t.n, 0) * 3);
    t.speeds.assign(speeds.begin(), speeds.begin() + std::max(t.n, 0));
    t.steps.assign(steps.begin(), steps.begin() + std::max(t.n, 0));
    for (size_t i = room * ns; i < xyz.size(); ++i) t.wrote_past_room |= !std::isnan(xyz[i]);
    for (size_t i = room * r.veclen; i < vel.size(); ++i) t.wrote_past_room |= !std::isnan(vel[i]);
    for (size_t i = room; i < cells.size(); ++i) t.wrote_past_room |= cells[i] != -99;
    return t;
}

// Node values of a vector function over a grid, veclen per node.
std::vector<float> field_of(const GridPlan& g, int veclen, const std::function<P3(P3)>& f) {
    std::vector<float> v;
    for (int64_t n = 0; n < g.nnodes(); ++n) {
        const P3 w = f(g.node(n));
        v.insert(v.end(), w.begin(), w.begin() + veclen);
    }
    return v;
}

P3 rotation(P3 p) {
    return {-p[1], p[0], 0.0f};
}

float dist(const P3& a, const P3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The first loop of a line about the z axis: where it comes back to its first point's angle
// (radius and height interpolated between the two points around it, by angle) and the largest
// and smallest radius on the way. found is false when the line never completes a loop.
struct Loop {
    bool found = false;
    P3 closing = {0, 0, 0};
    double r_min = 1e30, r_max = 0;
};

Loop first_loop(const std::vector<P3>& pts) {
    Loop l;
    const double start = std::atan2(pts[0][1], pts[0][0]);
    double turned = 0, prev = start;
    for (size_t i = 0; i < pts.size(); ++i) {
        const double r = std::hypot(pts[i][0], pts[i][1]);
        l.r_min = std::min(l.r_min, r);
        l.r_max = std::max(l.r_max, r);
        if (i == 0) continue;
        const double a = std::atan2(pts[i][1], pts[i][0]);
        double d = a - prev;
        if (d > kPi) d -= 2 * kPi;
        if (d < -kPi) d += 2 * kPi;
        const double before = turned;
        turned += d;
        prev = a;
        if (std::fabs(turned) >= 2 * kPi) {
            const double f =
                (2 * kPi - std::fabs(before)) / (std::fabs(turned) - std::fabs(before));
            const double r0 = std::hypot(pts[i - 1][0], pts[i - 1][1]);
            const double rc = r0 + f * (r - r0);
            l.closing = {static_cast<float>(rc * std::cos(start)),
                         static_cast<float>(rc * std::sin(start)),
                         static_cast<float>(pts[i - 1][2] + f * (pts[i][2] - pts[i - 1][2]))};
            l.found = true;
            return l;
        }
    }
    return l;
}

class Streamline : public FieldOps {
  protected:
    // The 21 x 21 x 5 grid over [-1, 1]^3 that the rotating field is traced on.
    GridPlan square_grid() { return even_grid({21, 21, 5}, -1.0f, 1.0f); }
    // The 11^3 grid over the unit cube of the straight lines and the stopping rules.
    GridPlan unit_grid() { return even_grid({11, 11, 11}, 0.0f, 1.0f); }
};

// ---- the rotating field ----

TEST_F(Streamline, RotatingFieldTracesCirclesThatCloseWithinEachOrdersBound) {
    const GridPlan g = square_grid();
    Located m;
    locate(grid_mesh("unif", g), m);
    const std::vector<float> v = field_of(g, 3, rotation);
    const P3 seed = {0.5f, 0.0f, 0.1f};
    // Each step turns by about 0.035 rad. A scheme of order p misses the radius by about
    // theta^(p+1) per step for odd p and theta^(p+2) for even p; Euler's method spirals out by
    // theta^2 / 2 per step, some ten per cent over a loop. Rounding alone stays near 1e-6.
    struct Case {
        int order;
        double gap_below;        // closing gap, relative to the radius
        double growth_at_least;  // the radius's growth over the loop
        double growth_below;
    } cases[] = {
        {1, 0.2, 0.05, 0.2},
        {2, 2e-4, -2e-4, 2e-4},
        {3, 2e-4, -2e-4, 2e-4},
        {4, 2e-5, -2e-5, 2e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        Request r;
        r.order = c.order;
        const Traced t = trace(m.mi, m.table, v.data(), seed, r);
        ASSERT_EQ(t.rc, 1);
        ASSERT_GT(t.n, 100);
        const Loop l = first_loop(t.pts);
        ASSERT_TRUE(l.found);
        const double growth = std::hypot(l.closing[0], l.closing[1]) / 0.5 - 1.0;
        EXPECT_GE(growth, c.growth_at_least);
        EXPECT_LT(growth, c.growth_below);
        if (c.order > 1) {
            EXPECT_LT(dist(l.closing, seed) / 0.5, c.gap_below);
            EXPECT_LT((l.r_max - l.r_min) / 0.5, 2 * c.gap_below);
        }
        // The velocity has no z component: the line stays in the seed's plane.
        for (const P3& p : t.pts) EXPECT_EQ(p[2], seed[2]);
        // Counterclockwise forward, every step positive; each speed is the radius (omega 1).
        for (int32_t i = 0; i < t.n; ++i) {
            EXPECT_GT(t.steps[i], 0.0f);
            EXPECT_NEAR(t.speeds[i], std::hypot(t.pts[i][0], t.pts[i][1]), 1e-5);
        }
        EXPECT_FALSE(t.wrote_past_room);
    }
}

TEST_F(Streamline, BackwardTracingTurnsTheOtherWayWithNegativeSteps) {
    const GridPlan g = square_grid();
    Located m;
    locate(grid_mesh("unif", g), m);
    const std::vector<float> v = field_of(g, 3, rotation);
    Request r;
    r.direction = -1;
    r.max_points = 20;
    const Traced back = trace(m.mi, m.table, v.data(), {0.5f, 0.0f, 0.0f}, r);
    r.direction = 1;
    const Traced fwd = trace(m.mi, m.table, v.data(), {0.5f, 0.0f, 0.0f}, r);
    ASSERT_EQ(back.n, 20);
    ASSERT_EQ(fwd.n, 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_LT(back.steps[i], 0.0f);
        EXPECT_NEAR(back.steps[i], -fwd.steps[i], 1e-6 * std::fabs(fwd.steps[i]));
        // The mirror image of the forward line in the x axis.
        EXPECT_NEAR(back.pts[i][0], fwd.pts[i][0], 1e-6);
        EXPECT_NEAR(back.pts[i][1], -fwd.pts[i][1], 1e-6);
    }
    EXPECT_LT(back.pts[5][1], 0.0f);
}

TEST_F(Streamline, TwoComponentVelocityInThreeDimensionsKeepsTheSeedsThirdCoordinate) {
    const GridPlan g = square_grid();
    Located m;
    locate(grid_mesh("struct", g), m);
    const std::vector<float> v = field_of(g, 2, rotation);
    Request r;
    r.veclen = 2;
    r.max_points = 60;
    const Traced t = trace(m.mi, m.table, v.data(), {0.0f, -0.4f, 0.37f}, r);
    ASSERT_EQ(t.n, 60);
    for (const P3& p : t.pts) {
        EXPECT_EQ(p[2], 0.37f);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 0.4, 1e-5);
    }
}

// ---- the uniform field ----

TEST_F(Streamline, UniformFieldGivesStraightLinesOfEqualStepsToTheMeshsEdge) {
    const GridPlan g = unit_grid();
    Located m;
    locate(grid_mesh("unif", g), m);
    const P3 vel = {1.0f, 0.5f, 0.0f};
    const std::vector<float> v = field_of(g, 3, [&](P3) { return vel; });
    const P3 seed = {0.05f, 0.05f, 0.5f};
    const double speed = std::sqrt(1.25);
    // Cells of 0.1 and nseg 2: every step moves by 0.7 * 0.1 / 2 (inside a cell that is 0.7 of
    // a cell's local range per step, within the band that keeps the step).
    const double step = 0.035;
    // x runs out first: from 0.05 by 0.035 / |v| * 1 per step, the last point before x = 1.
    const int expected = static_cast<int>((1.0 - 0.05) / (step / speed)) + 1;
    std::vector<Traced> lines;
    for (int order = 1; order <= 4; ++order) {
        SCOPED_TRACE(order);
        Request r;
        r.order = order;
        r.nseg = 2;
        const Traced t = trace(m.mi, m.table, v.data(), seed, r);
        ASSERT_EQ(t.rc, 1);
        ASSERT_EQ(t.n, expected);
        for (int32_t i = 1; i < t.n; ++i) {
            EXPECT_NEAR(dist(t.pts[i], t.pts[i - 1]), step, 2e-6) << i;
            // On the line through the seed along the velocity.
            const float dx = t.pts[i][0] - seed[0], dy = t.pts[i][1] - seed[1];
            EXPECT_NEAR(dx * vel[1] - dy * vel[0], 0.0, 2e-6) << i;
            EXPECT_EQ(t.pts[i][2], seed[2]);
        }
        EXPECT_NEAR(dist(t.pts.back(), seed), (expected - 1) * step, 2e-5);
        EXPECT_LE(t.pts.back()[0], 1.0f);
        EXPECT_GT(t.pts.back()[0] + step / speed, 1.0);
        lines.push_back(t);
    }
    // In a constant field every order takes the same steps.
    for (size_t k = 1; k < lines.size(); ++k)
        for (int32_t i = 0; i < lines[0].n; ++i)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(lines[k].pts[i][c], lines[0].pts[i][c], 1e-6);
}

TEST_F(Streamline, EveryDataTypeOfTheVelocityGivesTheSameLine) {
    const GridPlan g = unit_grid();
    Located m;
    locate(grid_mesh("rect", g), m);
    const int64_t n = g.nnodes();
    // (2, 1, 0) at every node, exact in every type.
    auto values = [&]<typename T>() {
        std::vector<T> v;
        for (int64_t i = 0; i < n; ++i) v.insert(v.end(), {T(2), T(1), T(0)});
        return v;
    };
    const auto f = values.operator()<float>();
    Request r;
    r.max_points = 50;
    const Traced want = trace(m.mi, m.table, f.data(), {0.1f, 0.2f, 0.3f}, r);
    ASSERT_GT(want.n, 10);
    for (int type = 0; type < DTYPE_NTYPES; ++type) {
        SCOPED_TRACE(type);
        DTYPEdispatch(type, nullptr, [&]<typename T>() {
            const std::vector<T> v = values.template operator()<T>();
            Request rt = r;
            rt.type = type;
            const Traced t = trace(m.mi, m.table, v.data(), {0.1f, 0.2f, 0.3f}, rt);
            ASSERT_EQ(t.n, want.n);
            for (int32_t i = 0; i < t.n; ++i) EXPECT_EQ(t.pts[i], want.pts[i]);
            EXPECT_EQ(t.vel, want.vel);
        });
    }
}

// ---- where a line ends ----

TEST_F(Streamline, StoppingRules) {
    const GridPlan g = unit_grid();
    Located m;
    locate(grid_mesh("unif", g), m);
    const int64_t n = g.nnodes();
    const std::vector<float> along_x = field_of(g, 3, [](P3) { return P3{1, 0, 0}; });
    const std::vector<float> zero(static_cast<size_t>(n) * 3, 0.0f);
    const std::vector<float> slowing = field_of(g, 3, [](P3 p) { return P3{1 - p[0], 0, 0}; });
    // Nodes with x index 6 hold the null value in their first component only; as a value it
    // is a faster flow the same way.
    const float kNull = 2.0f;
    std::vector<float> null_wall = along_x;
    for (int64_t i = 0; i < n; ++i)
        if (i % 11 == 6) null_wall[3 * i] = kNull;
    std::vector<float> null_seed = along_x;
    null_seed[3 * (1 + 11 * (1 + 11 * 5))] = kNull;  // a corner of the seed's cell

    struct Case {
        const char* name;
        const std::vector<float>* data;
        P3 seed;
        Request r;
        std::function<void(const Traced&)> check;
    };
    auto count_is = [](int32_t want) { return [want](const Traced& t) { EXPECT_EQ(t.n, want); }; };
    Request base;
    base.nseg = 2;
    auto with = [&](std::function<void(Request&)> f) {
        Request r = base;
        f(r);
        return r;
    };
    const P3 seed = {0.15f, 0.15f, 0.55f};
    const Case cases[] = {
        {"seed outside the mesh", &along_x, {1.5f, 0.5f, 0.5f}, base, count_is(0)},
        {"seed just below the mesh", &along_x, {0.5f, -0.001f, 0.5f}, base, count_is(0)},
        {"seed in a cell with a null node", &null_seed, seed,
         with([&](Request& r) { r.null_flag = 1, r.null_value = &kNull; }), count_is(0)},
        {"the same node without the null flag is a value", &null_seed, seed, base,
         [](const Traced& t) { EXPECT_GT(t.n, 10); }},
        {"speed below min_vel", &along_x, seed, with([](Request& r) { r.min_vel = 1.0001; }),
         count_is(0)},
        {"speed exactly min_vel", &along_x, seed, with([](Request& r) { r.min_vel = 1.0; }),
         [](const Traced& t) { EXPECT_GT(t.n, 10); }},
        {"speed exactly zero", &zero, seed, base, count_is(0)},
        {"max_points 0", &along_x, seed, with([](Request& r) { r.max_points = 0; }), count_is(0)},
        {"max_points negative", &along_x, seed, with([](Request& r) { r.max_points = -3; }),
         count_is(0)},
        {"max_points 1 keeps the seed", &along_x, seed, with([](Request& r) { r.max_points = 1; }),
         [&](const Traced& t) {
             ASSERT_EQ(t.n, 1);
             EXPECT_EQ(t.pts[0], seed);
         }},
        {"max_points 7", &along_x, seed, with([](Request& r) { r.max_points = 7; }), count_is(7)},
        {"the line slows below min_vel",
         &slowing,
         {0.05f, 0.5f, 0.5f},
         with([](Request& r) { r.min_vel = 0.5; }),
         [](const Traced& t) {
             ASSERT_GT(t.n, 3);
             for (float s : t.speeds) EXPECT_GE(s, 0.5f);
             // The next point would have been slower than that.
             EXPECT_GT(t.pts.back()[0], 0.4f);
         }},
        {"the line meets cells with null nodes", &null_wall, seed,
         with([&](Request& r) { r.null_flag = 1, r.null_value = &kNull; }),
         [](const Traced& t) {
             ASSERT_GT(t.n, 3);
             for (const P3& p : t.pts) EXPECT_LT(p[0], 0.5f);
             EXPECT_GT(t.pts.back()[0], 0.4f);
         }},
        {"without the null flag it goes on through those cells", &null_wall, seed, base,
         [](const Traced& t) { EXPECT_GT(t.pts.back()[0], 0.95f); }},
        {"the line leaves the mesh", &along_x, seed, base,
         [](const Traced& t) {
             EXPECT_LE(t.pts.back()[0], 1.0f);
             EXPECT_GT(t.pts.back()[0], 1.0f - 0.035f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ERRcapture_start();
        const Traced t = trace(m.mi, m.table, c.data->data(), c.seed, c.r);
        // The end of a line is no failure and is not reported.
        EXPECT_TRUE(ERRcapture_stop().empty());
        EXPECT_EQ(t.rc, 1);
        EXPECT_FALSE(t.wrote_past_room);
        c.check(t);
    }
}

// ---- scripted mesh methods: the step rule and the failures ----

// A mesh whose methods answer from a script: find_cell hands out the listed cells and local
// coordinates one after the other (and no cell after the last), interp_data the velocity,
// cell_extent the bounds.
struct Script {
    std::vector<int64_t> cells;
    std::vector<P3> rst;
    P3 velocity = {3, 4, 0};
    P3 lo = {0, 0, 0}, hi = {1, 1, 1};
    size_t at = 0;
    int finds = 0, extents = 0;
};
Script* g_script = nullptr;

int scripted_find(mesh_info*, block_table*, const float*, int64_t* cell, float* rst) {
    ++g_script->finds;
    if (g_script->at >= g_script->cells.size()) return 0;
    *cell = g_script->cells[g_script->at];
    std::copy(g_script->rst[g_script->at].begin(), g_script->rst[g_script->at].end(), rst);
    ++g_script->at;
    return 1;
}
int scripted_interp(mesh_info*, int64_t, int32_t veclen, const void*, int32_t, int32_t, const void*,
                    int32_t, const float*, float* out) {
    for (int32_t c = 0; c < veclen; ++c) out[c] = c < 3 ? g_script->velocity[c] : 0.0f;
    return 1;
}
int scripted_extent(mesh_info*, int64_t, float* lo, float* hi) {
    ++g_script->extents;
    std::copy(g_script->lo.begin(), g_script->lo.end(), lo);
    std::copy(g_script->hi.begin(), g_script->hi.end(), hi);
    return 1;
}

struct ScriptedMesh {
    mesh_info mi{};
    mesh_methods methods{};
    explicit ScriptedMesh(Script& s) {
        g_script = &s;
        methods.find_cell = scripted_find;
        methods.interp_data = scripted_interp;
        methods.cell_extent = scripted_extent;
        mi.nspace = 3;
        mi.methods = &methods;
    }
    ~ScriptedMesh() { g_script = nullptr; }
};

TEST(StreamlineStep, EnteringACellStepsBySevenTenthsOfItsSmallestExtentPerSegment) {
    struct Case {
        const char* name;
        P3 lo, hi;
        int direction, nseg;
        double extent;  // the extent the step is made from
    } cases[] = {
        {"smallest of three", {0, 0, 0}, {2, 0.5f, 4}, 1, 7, 0.5},
        {"an empty first axis is passed over", {1, 0, 0}, {1, 3, 2}, 1, 7, 2.0},
        {"an empty later axis is passed over", {0, 5, 0}, {3, 5, 2}, 1, 1, 2.0},
        {"no extent at all", {1, 1, 1}, {1, 1, 1}, 1, 2, 1e10},
        {"backward", {0, 0, 0}, {2, 0.5f, 4}, -1, 7, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        s.cells = {5};
        s.rst = {{0, 0, 0}};
        s.lo = c.lo;
        s.hi = c.hi;
        ScriptedMesh sm(s);
        float xyz[6], vel[6], rst[6], speeds[2], steps[2], next[3];
        int64_t cells[2];
        int32_t n = -1;
        const float seed[3] = {0, 0, 0};
        ASSERT_EQ(
            UTILstreamline(&sm.mi, nullptr, nullptr, DTYPE_FLOAT, 3, 0, nullptr, 1, c.direction,
                           c.nseg, 0.0, seed, 2, &n, xyz, vel, 1, cells, rst, speeds, steps, next),
            1);
        ASSERT_EQ(n, 1);
        // Speed 5: the step in time is the distance over the speed.
        const double h = c.direction * c.extent * 0.7 / (c.nseg * 5.0);
        EXPECT_FLOAT_EQ(steps[0], static_cast<float>(h));
        EXPECT_EQ(speeds[0], 5.0f);
        EXPECT_EQ(cells[0], 5);
        // Order 1 moves by h times the velocity.
        EXPECT_FLOAT_EQ(next[0], static_cast<float>(3 * h));
        EXPECT_FLOAT_EQ(next[1], static_cast<float>(4 * h));
    }
}

TEST(StreamlineStep, InsideACellTheStepFollowsTheLocalDistanceTravelled) {
    // r is the local distance from the previous point times nseg (1 here): within 0.7 .. 2.0
    // the step stays, outside it is divided by r, and below 0.01 it grows tenfold.
    struct Case {
        float r;
        double factor;
    } cases[] = {
        {1.0f, 1.0},           {2.0f, 1.0},  {0.75f, 1.0},   {0.5f, 2.0},  {0.6875f, 1 / 0.6875},
        {2.0625f, 1 / 2.0625}, {4.0f, 0.25}, {0.005f, 10.0}, {0.0f, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        Script s;
        s.cells = {5, 5, 5};
        s.rst = {{0, 0, 0}, {0, c.r, 0}, {0, c.r, 0}};
        ScriptedMesh sm(s);
        float xyz[9], vel[9], rst[9], speeds[3], steps[3], next[3];
        int64_t cells[3];
        int32_t n = -1;
        const float seed[3] = {0, 0, 0};
        ASSERT_EQ(UTILstreamline(&sm.mi, nullptr, nullptr, DTYPE_FLOAT, 3, 0, nullptr, 1, 1, 1, 0.0,
                                 seed, 3, &n, xyz, vel, 1, cells, rst, speeds, steps, next),
                  1);
        ASSERT_EQ(n, 3);
        EXPECT_NEAR(steps[1] / steps[0], c.factor, 1e-6 * c.factor);
        // The third point has not moved in local coordinates: r is 0, the step grows tenfold.
        EXPECT_NEAR(steps[2] / steps[1], 10.0, 1e-5);
        // The extent is asked for only on entering the cell.
        EXPECT_EQ(s.extents, 1);
    }
    // The single-precision value nearest to 0.7 lies below the double 0.7 and divides the step;
    // with nseg 2 half of it as the local distance gives it as r.
    Script s;
    s.cells = {5, 5};
    s.rst = {{0, 0, 0}, {0.35f, 0, 0}};
    ScriptedMesh sm(s);
    float xyz[6], vel[6], rst[6], speeds[2], steps[2], next[3];
    int64_t cells[2];
    int32_t n = -1;
    const float seed[3] = {0, 0, 0};
    ASSERT_EQ(UTILstreamline(&sm.mi, nullptr, nullptr, DTYPE_FLOAT, 3, 0, nullptr, 1, 1, 2, 0.0,
                             seed, 2, &n, xyz, vel, 1, cells, rst, speeds, steps, next),
              1);
    ASSERT_EQ(n, 2);
    const float r = static_cast<float>(std::sqrt(static_cast<double>(0.35f * 0.35f)) * 2);
    ASSERT_LT(static_cast<double>(r), 0.7);
    EXPECT_NEAR(steps[1] / steps[0], 1.0 / r, 1e-6);
}

TEST(StreamlineStep, AnotherCellMakesTheStepFromItsExtentAgain) {
    Script s;
    s.cells = {5, 5, 6, 6};
    s.rst = {{0, 0, 0}, {0, 0.1f, 0}, {0, 0, 0}, {0, 0.1f, 0}};
    s.hi = {0.5f, 0.5f, 0.5f};
    ScriptedMesh sm(s);
    float xyz[12], vel[12], rst[12], speeds[4], steps[4], next[3];
    int64_t cells[4];
    int32_t n = -1;
    const float seed[3] = {0, 0, 0};
    ASSERT_EQ(UTILstreamline(&sm.mi, nullptr, nullptr, DTYPE_FLOAT, 3, 0, nullptr, 1, 1, 1, 0.0,
                             seed, 10, &n, xyz, vel, 1, cells, rst, speeds, steps, next),
              1);
    // The script runs out after four points: the fifth location fails and ends the line.
    ASSERT_EQ(n, 4);
    const float first = static_cast<float>(0.5 * 0.7 / 5.0);
    EXPECT_FLOAT_EQ(steps[0], first);
    EXPECT_FLOAT_EQ(steps[1], first * 10);  // r = 0.1 is outside the band: divided by 0.1
    EXPECT_FLOAT_EQ(steps[2], first);
    EXPECT_FLOAT_EQ(steps[3], first * 10);
    EXPECT_EQ(s.extents, 2);
    EXPECT_EQ(s.finds, 5);
}

TEST(StreamlineStep, NothingIsLocatedWithoutRoomForAPoint) {
    for (int max_points : {0, -1}) {
        Script s;
        s.cells = {5};
        s.rst = {{0, 0, 0}};
        ScriptedMesh sm(s);
        int32_t n = -1;
        const float seed[3] = {0, 0, 0};
        float next[3];
        EXPECT_EQ(UTILstreamline(&sm.mi, nullptr, nullptr, DTYPE_FLOAT, 3, 0, nullptr, 1, 1, 1, 0.0,
                                 seed, max_points, &n, nullptr, nullptr, 0, nullptr, nullptr,
                                 nullptr, nullptr, next),
                  1);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(s.finds, 0);
    }
}

TEST(StreamlineStep, VelocitiesThatAreNotNumbersEndTheLine) {
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Script s;
        s.cells = {5, 5};
        s.rst = {{0, 0, 0}, {0, 1, 0}};
        s.velocity = {bad, 0, 0};
        ScriptedMesh sm(s);
        float xyz[6], vel[6], next[3];
        int32_t n = -1;
        const float seed[3] = {0, 0, 0};
        EXPECT_EQ(
            UTILstreamline(&sm.mi, nullptr, nullptr, DTYPE_FLOAT, 3, 0, nullptr, 1, 1, 1, 0.0, seed,
                           2, &n, xyz, vel, 0, nullptr, nullptr, nullptr, nullptr, next),
            1);
        EXPECT_EQ(n, 0);
    }
}

TEST(StreamlineFailures, AMissingMethodIsReportedOnceAndWritesNothing) {
    const char* kMessage = "UTILfind_cell: unable to find interp_cell function\n";
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        Script s;
        s.cells = {5, 5};
        s.rst = {{0, 0, 0}, {0, 1, 0}};
        ScriptedMesh sm(s);
        if (missing == 0) sm.methods.find_cell = nullptr;
        if (missing == 1) sm.methods.interp_data = nullptr;
        if (missing == 2) sm.methods.cell_extent = nullptr;
        float xyz[6] = {7, 7, 7, 7, 7, 7}, vel[6] = {7, 7, 7, 7, 7, 7}, next[3];
        int32_t n = -1;
        const float seed[3] = {0, 0, 0};
        ERRcapture_start();
        EXPECT_EQ(
            UTILstreamline(&sm.mi, nullptr, nullptr, DTYPE_FLOAT, 3, 0, nullptr, 1, 1, 1, 0.0, seed,
                           2, &n, xyz, vel, 0, nullptr, nullptr, nullptr, nullptr, next),
            0);
        const auto c = split_capture(ERRcapture_stop());
        EXPECT_EQ(c.stderr_text, kMessage);
        EXPECT_TRUE(c.reports.empty());
        EXPECT_EQ(n, 0);
        EXPECT_EQ(xyz[0], 7.0f);
        EXPECT_EQ(vel[0], 7.0f);
        if (missing == 2) continue;
        // One integration step alone needs only location and interpolation.
        float p[3] = {0, 0, 0}, k1[3] = {1, 0, 0}, slope[3];
        ERRcapture_start();
        EXPECT_EQ(UTILintegrate(&sm.mi, nullptr, nullptr, DTYPE_FLOAT, 3, 0, nullptr, 0.1, 1, p,
                                next, k1, slope),
                  0);
        EXPECT_EQ(split_capture(ERRcapture_stop()).stderr_text, kMessage);
    }
}

TEST(StreamlineFailures, IntegrationRefusalsEndEveryLineAfterItsSeedWithOneMessage) {
    struct Case {
        const char* name;
        int veclen, nspace, order;
        const char* message;
        int32_t points;
    } cases[] = {
        {"four components", 4, 3, 4, "UTILintegrate: veclen is greater than 3\n", 1},
        {"order 0", 3, 3, 0, "UTILintegrate: unknown integration order\n", 1},
        {"order 5", 3, 3, 5, "UTILintegrate: unknown integration order\n", 1},
        // A point has room for three coordinates: a wider space is refused before the seed.
        {"four coordinates", 3, 4, 4, "UTILintegrate: nspace is greater than 3\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        s.cells = {5, 5, 5};
        s.rst = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        s.velocity = {1, 0, 0};
        ScriptedMesh sm(s);
        sm.mi.nspace = c.nspace;
        std::vector<float> xyz(12, 0.0f), vel(12, 0.0f);
        float next[3];
        int32_t n = -1;
        const float seed[4] = {0, 0, 0, 0};
        ERRcapture_start();
        EXPECT_EQ(UTILstreamline(&sm.mi, nullptr, nullptr, DTYPE_FLOAT, c.veclen, 0, nullptr,
                                 c.order, 1, 1, 0.0, seed, 3, &n, xyz.data(), vel.data(), 0,
                                 nullptr, nullptr, nullptr, nullptr, next),
                  1);
        EXPECT_EQ(split_capture(ERRcapture_stop()).stderr_text, c.message);
        EXPECT_EQ(n, c.points);
    }
}

// ---- one integration step ----

TEST_F(Streamline, OneStepOfEveryOrderInAConstantFieldMovesByTheStepTimesTheVelocity) {
    const GridPlan g = unit_grid();
    Located m;
    locate(grid_mesh("cells", g), m);
    const P3 vel = {0.5f, -0.25f, 1.0f};
    const std::vector<float> v = field_of(g, 3, [&](P3) { return vel; });
    const float p[3] = {0.4f, 0.6f, 0.3f};
    for (int order = 1; order <= 4; ++order) {
        SCOPED_TRACE(order);
        float next[3], slope[3];
        ASSERT_EQ(UTILintegrate(m.mi, m.table, v.data(), DTYPE_FLOAT, 3, 0, nullptr, 0.2, order, p,
                                next, vel.data(), slope),
                  1);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(slope[c], vel[c], 1e-6);
            EXPECT_NEAR(next[c], p[c] + 0.2 * vel[c], 1e-6);
        }
        if (order == 1) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(slope[c], vel[c]);
        }
        // A step whose stages leave the mesh is not made (Euler has no stage to leave by).
        if (order > 1) {
            EXPECT_EQ(UTILintegrate(m.mi, m.table, v.data(), DTYPE_FLOAT, 3, 0, nullptr, 5.0, order,
                                    p, next, vel.data(), slope),
                      0);
        }
    }
}

TEST_F(Streamline, HigherOrdersFollowACurvedFieldMoreClosely) {
    // One step along the rotation from (0.5, 0): the exact point is at the angle h.
    const GridPlan g = square_grid();
    Located m;
    locate(grid_mesh("unif", g), m);
    const std::vector<float> v = field_of(g, 3, rotation);
    const float p[3] = {0.5f, 0.0f, 0.0f};
    const float k1[3] = {0.0f, 0.5f, 0.0f};
    const double h = 0.2;
    double previous = 1e30;
    for (int order = 1; order <= 4; ++order) {
        SCOPED_TRACE(order);
        float next[3], slope[3];
        ASSERT_EQ(UTILintegrate(m.mi, m.table, v.data(), DTYPE_FLOAT, 3, 0, nullptr, h, order, p,
                                next, k1, slope),
                  1);
        const double err = std::hypot(next[0] - 0.5 * std::cos(h), next[1] - 0.5 * std::sin(h));
        // The local error of a scheme of order p is of order h^(p+1).
        EXPECT_LT(err, 0.5 * std::pow(h, order + 1));
        EXPECT_LT(err, previous);
        previous = err;
    }
}

// ---- one grid, every mesh kind ----

TEST_F(Streamline, OneGridGivesTheSameLineOnEveryMeshKind) {
    // Uneven spacing, so that cells differ in size and the steps with them.
    GridPlan g{{9, 8, 4},
               {{-1.0f, -0.8f, -0.5f, -0.3f, 0.0f, 0.2f, 0.45f, 0.7f, 1.0f},
                {-1.0f, -0.7f, -0.4f, -0.1f, 0.2f, 0.5f, 0.75f, 1.0f},
                {-0.5f, 0.0f, 0.3f, 0.5f}}};
    const std::vector<float> v = field_of(g, 3, [](P3 p) { return P3{-p[1], p[0], 0.1f}; });
    Request r;
    r.max_points = 150;
    r.nseg = 3;
    const P3 seed = {0.55f, 0.05f, -0.45f};
    Located s, c, q;
    locate(grid_mesh("struct", g), s);
    locate(grid_mesh("cells", g), c);
    locate(grid_mesh("rect", g), q);
    const Traced ts = trace(s.mi, s.table, v.data(), seed, r);
    const Traced tc = trace(c.mi, c.table, v.data(), seed, r);
    const Traced tq = trace(q.mi, q.table, v.data(), seed, r);
    ASSERT_GT(ts.n, 50);
    // The same cells in the same corner order, located and interpolated by the same element:
    // the same line to the bit.
    ASSERT_EQ(tc.n, ts.n);
    EXPECT_EQ(tc.pts, ts.pts);
    EXPECT_EQ(tc.vel, ts.vel);
    EXPECT_EQ(tc.steps, ts.steps);
    EXPECT_EQ(tc.rst, ts.rst);
    // A rectilinear mesh computes its local coordinates directly: the same line up to rounding.
    ASSERT_EQ(tq.n, ts.n);
    for (int32_t i = 0; i < ts.n; ++i)
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(tq.pts[i][a], ts.pts[i][a], 1e-4) << i;

    // And an even grid as a uniform mesh against the same as cell sets.
    const GridPlan e = even_grid({9, 9, 5}, -1.0f, 1.0f);
    const std::vector<float> ve = field_of(e, 3, [](P3 p) { return P3{-p[1], p[0], 0.1f}; });
    Located u, ec;
    locate(grid_mesh("unif", e), u);
    locate(grid_mesh("cells", e), ec);
    const Traced tu = trace(u.mi, u.table, ve.data(), seed, r);
    const Traced te = trace(ec.mi, ec.table, ve.data(), seed, r);
    ASSERT_GT(tu.n, 50);
    ASSERT_EQ(te.n, tu.n);
    for (int32_t i = 0; i < tu.n; ++i)
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(te.pts[i][a], tu.pts[i][a], 1e-4) << i;
}

TEST_F(Streamline, LinesTracedOnSeveralThreadsAtOnceAreTheLinesTracedOneByOne) {
    const GridPlan g = square_grid();
    Located m;
    locate(grid_mesh("cells", g), m);
    const std::vector<float> v = field_of(g, 3, rotation);
    std::vector<P3> seeds;
    for (int i = 0; i < 24; ++i)
        seeds.push_back(
            {0.1f + 0.03f * static_cast<float>(i), 0.02f * static_cast<float>(i), 0.2f});
    Request r;
    r.max_points = 120;
    std::vector<Traced> alone;
    for (const P3& s : seeds) alone.push_back(trace(m.mi, m.table, v.data(), s, r));
    std::vector<Traced> together(seeds.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = static_cast<size_t>(t); i < seeds.size(); i += 4)
                together[i] = trace(m.mi, m.table, v.data(), seeds[i], r);
        });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < seeds.size(); ++i) {
        EXPECT_EQ(together[i].pts, alone[i].pts) << i;
        EXPECT_EQ(together[i].steps, alone[i].steps) << i;
    }
}

}  // namespace
}  // namespace streamline_test
