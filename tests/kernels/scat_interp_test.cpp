// Scattered data onto a uniform grid: constants come back wherever a point reaches, linear data
// at coincident nodes and between symmetric points, every data type, the windows of one, two
// and three dimensions, nulls skipped and unreached nodes nulled, stopping that leaves the output
// as it was, the refusals, and the point bin table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "src/kernels/sctintrp.h"

namespace scat_interp_test {
namespace {

// A call and what it left: the output (filled with 99 before), the flag and the reach array.
template <typename T>
struct Scat {
    // Starts at -1, which is neither 0 (refused or stopped) nor 1 (done), so the initial value
    // cannot pass for a result.
    int rc = -1;
    std::vector<T> out;
    int32_t flag = 0;
    std::vector<int32_t> reach;
};

// The grid arguments of one call. lo, hi, dims and reach hold one entry per axis and must have
// equal lengths, since only the length of dims is passed on as the number of axes. reach is an
// input and output array of the kernel, so the helper hands over a copy and a Grid can serve
// several calls.
struct Grid {
    std::vector<float> lo, hi;
    std::vector<int64_t> dims;
    std::vector<int32_t> reach;
    int order = 2;
    // Product of the axis sizes, 1 for a grid without axes. Nothing checks for overflow: three
    // axes of 2^31 nodes would need 2^93, beyond int64_t, so such grids must not come through
    // here.
    int64_t nodes() const {
        int64_t n = 1;
        for (int64_t d : dims) n *= d;
        return n;
    }
};

// Runs the dispatcher once and keeps what it left behind. The output is sized for veclen values
// per node and filled with 99, so a test can tell an untouched array from one with results or
// nulls. The type code follows from T unless given, and it must match T because the kernel sees v,
// the null value and the output only as data of that code.
template <typename T>
Scat<T> scat(const Grid& g, const std::vector<float>& xyz, int nspace, const std::vector<T>& v,
             int veclen, int32_t flag = 0, T null_value = T(0), int type = DTYPEcode_of<T>::value) {
    Scat<T> s;
    s.out.assign(static_cast<size_t>(g.nodes() * veclen), T(99));
    s.flag = flag;
    s.reach = g.reach;
    // The number of points is not passed in but derived: 6 coordinates with nspace 2 are 3 points.
    // The guard keeps an nspace of 0 from dividing by zero.
    const int64_t n = nspace > 0 ? static_cast<int64_t>(xyz.size()) / nspace : 0;
    s.rc = UTILscat_interp(n, nspace, xyz.data(), type, veclen, v.data(), g.lo.data(), g.hi.data(),
                           static_cast<int32_t>(g.dims.size()), g.dims.data(), s.reach.data(),
                           g.order, &s.flag, &null_value, s.out.data());
    return s;
}

// Resets the status state on both sides of each test, so a stop or recording set up by one test,
// even one that ended early on a failed assertion, does not carry over to the next.
class ScatInterp : public ::testing::Test {
  protected:
    void SetUp() override { OMstatus_test_reset(); }
    void TearDown() override { OMstatus_test_reset(); }
};

// Node coordinates of a grid, axis 0 fastest.
std::vector<float> node_xyz(const Grid& g, int64_t n) {
    std::vector<float> p;
    // Peels one axis index off the node number per round. With dims 4 x 3, node 6 gives 6 % 4 = 2
    // on axis 0, then 6 / 4 = 1 on axis 1. An axis needs at least two nodes, as the position
    // divides by dims - 1.
    for (size_t a = 0; a < g.dims.size(); ++a) {
        const int64_t i = n % g.dims[a];
        n /= g.dims[a];
        p.push_back(g.lo[a] + (g.hi[a] - g.lo[a]) * static_cast<float>(i) /
                                  static_cast<float>(g.dims[a] - 1));
    }
    return p;
}

// A weighted mean of equal values is that value whatever the weights, so the points may lie
// anywhere. The null value differs from 7 and 3, so a node left without a point would show both in
// its values and in the flag.
TEST_F(ScatInterp, ConstantsComeBackWhereverAPointReachesInEveryTypeAndDimension) {
    // The members are lo, hi, dims, reach and order: the second grid has 9 x 13 nodes over [-1, 1]
    // x [0, 3], reaches 2 and 1, and order 3.
    const Grid grids[] = {
        {{0}, {1}, {11}, {2}, 2},
        {{-1, 0}, {1, 3}, {9, 13}, {2, 1}, 3},
        {{0, 0, 0}, {1, 2, 1}, {6, 7, 5}, {1, 1, 2}, 0},
        {{0, 0, 0}, {1, 1, 1}, {5, 5, 5}, {1, 1, 1}, 1},
    };
    for (const Grid& g : grids) {
        const int nd = static_cast<int>(g.dims.size());
        SCOPED_TRACE(::testing::Message() << nd << " dimensions, order " << g.order);
        // The fixed seed repeats the same points on each run. Reaching every node depends on how
        // the 400 points fall, so another seed, fewer points or a finer grid can break the flag
        // check below.
        std::mt19937 gen(5);
        std::vector<float> xyz;
        for (int i = 0; i < 400; ++i)
            for (int a = 0; a < nd; ++a)
                xyz.push_back(std::uniform_real_distribution<float>(g.lo[a], g.hi[a])(gen));
        for (int type = 0; type < DTYPE_NTYPES; ++type) {
            SCOPED_TRACE(type);
            // The lambda runs with T set to the element type of the code. A failed ASSERT inside
            // it leaves just the lambda, so the remaining types are still tried.
            DTYPEdispatch(type, nullptr, [&]<typename T>() {
                std::vector<T> v;
                // Two different values per point show that the components stay apart: the output
                // is interleaved, with node n at 2 * n and 2 * n + 1.
                for (int i = 0; i < 400; ++i) v.insert(v.end(), {T(7), T(3)});
                const Scat<T> s = scat<T>(g, xyz, nd, v, 2, 0, T(-1) /* 255 for bytes */);
                ASSERT_EQ(s.rc, 1);
                for (int64_t n = 0; n < g.nodes(); ++n) {
                    EXPECT_EQ(s.out[2 * n], T(7)) << n;
                    EXPECT_EQ(s.out[2 * n + 1], T(3)) << n;
                }
                EXPECT_EQ(s.flag, 0);  // every node was reached
            });
        }
    }
}

// The first half checks that a coincident point alone decides its node, the second that equal
// distances give equal weights. A linear field makes both expected values simple to state.
TEST_F(ScatInterp, LinearDataComeBackAtCoincidentNodesAndBetweenSymmetricPoints) {
    auto f = [](const std::vector<float>& p) {
        float s = 1.5f;
        for (size_t a = 0; a < p.size(); ++a) s += static_cast<float>(a + 2) * p[a];
        return s;
    };
    for (int nd = 1; nd <= 3; ++nd) {
        SCOPED_TRACE(nd);
        // Seven nodes over [-1, 2] are 0.5 apart, so node 3 lies at -1 + 3 * 3 / 6 = 0.5. These
        // coordinates and the field values on them are exact in single precision, which is what
        // lets the check below use EXPECT_EQ instead of a tolerance.
        Grid g{std::vector<float>(nd, -1.0f), std::vector<float>(nd, 2.0f),
               std::vector<int64_t>(nd, 7), std::vector<int32_t>(nd, 1), 2};
        // Random points first, then a point on every node, then random points again: a node
        // keeps its coincident point's value whatever came before or after.
        std::mt19937 gen(3);
        std::vector<float> xyz;
        std::vector<float> v;
        auto random_points = [&] {
            for (int i = 0; i < 200; ++i) {
                std::vector<float> p;
                for (int a = 0; a < nd; ++a)
                    p.push_back(std::uniform_real_distribution<float>(-1.0f, 2.0f)(gen));
                xyz.insert(xyz.end(), p.begin(), p.end());
                // The offset of 100 makes any share of a random point visible: a node that mixed
                // one in would miss the field's value.
                v.push_back(f(p) + 100.0f);  // off the linear field
            }
        };
        random_points();
        for (int64_t n = 0; n < g.nodes(); ++n) {
            const std::vector<float> p = node_xyz(g, n);
            xyz.insert(xyz.end(), p.begin(), p.end());
            v.push_back(f(p));
        }
        random_points();
        const Scat<float> s = scat<float>(g, xyz, nd, v, 1);
        ASSERT_EQ(s.rc, 1);
        for (int64_t n = 0; n < g.nodes(); ++n) EXPECT_EQ(s.out[n], f(node_xyz(g, n))) << n;
    }
    // Two points at equal distances on either side of a node give it the field's value there,
    // whatever the power: on a 3 x 3 (x 3) grid over [0, 2] around the middle node.
    for (int nd = 2; nd <= 3; ++nd)
        for (int order : {0, 1, 2, 5}) {
            SCOPED_TRACE(::testing::Message() << nd << " dimensions, order " << order);
            Grid g{std::vector<float>(nd, 0.0f), std::vector<float>(nd, 2.0f),
                   std::vector<int64_t>(nd, 3), std::vector<int32_t>(nd, 1), order};
            // The points differ from the middle by 0.25 on axis 0 and 0.1 on axis 1, in opposite
            // directions; a third axis stays at 1. In two dimensions f(a) = 5.7 and f(b) = 7.3,
            // and their mean 6.5 is f(1, 1).
            std::vector<float> a(nd, 1.0f), b(nd, 1.0f);
            a[0] = 0.75f, b[0] = 1.25f;
            a[1] = 0.9f, b[1] = 1.1f;
            std::vector<float> xyz = a;
            xyz.insert(xyz.end(), b.begin(), b.end());
            const Scat<double> s = scat<double>(g, xyz, nd, {f(a), f(b)}, 1);
            ASSERT_EQ(s.rc, 1);
            // Index 1 on each axis of 3 nodes: 1 + 3 = 4 in two dimensions, 1 + 3 + 9 = 13 in
            // three.
            const int64_t middle = nd == 2 ? 4 : 13;
            EXPECT_FLOAT_EQ(static_cast<float>(s.out[middle]), f(std::vector<float>(nd, 1.0f)));
        }
}

TEST_F(ScatInterp, WindowsWeightsAndNulls) {
    // Float data of one value per point on small grids; each case names the nodes it expects
    // (null value -1 where nothing arrived) and the flag.
    struct Case {
        const char* name;
        Grid g;
        std::vector<float> xyz;
        int nspace;
        std::vector<float> v;
        int veclen;
        // On entry, 1 makes the kernel treat points whose first value is the null value as null.
        // On return it is 1 if it came in as 1 or if a node stayed unreached, so the cases that
        // enter with 1 expect 1 even where each node got data.
        int32_t flag_in;
        // Expected output with axis 0 fastest and veclen values per node, so its length must be
        // the number of nodes times veclen.
        std::vector<float> want;
        int32_t flag_out;
    };
    const float kN = -1.0f;
    // The windows differ by dimension. In one dimension the point 2.5 has index 2, and reach 1
    // takes nodes 1 and 2 but not 3, although 3 is as near as 2. In two dimensions the window is
    // symmetric, idx - 1 to idx + 1, clipped to the grid: (3.5, 2.5) has index (3, 2) and reaches
    // columns 2 and 3 of rows 1 and 2. A far point is pulled to the end of the grid in one
    // dimension only.
    const Case cases[] = {
        {"no points: every node null, the flag raised",
         {{0}, {1}, {3}, {1}, 2},
         {},
         1,
         {},
         1,
         0,
         {kN, kN, kN},
         1},
        {"one dimension, reach 1: the nodes idx - 1 and idx",
         {{0}, {4}, {5}, {1}, 0},
         {2.5f},
         1,
         {6},
         1,
         0,
         {kN, 6, 6, kN, kN},
         1},
        {"one dimension, reach 2: idx - 2 to idx + 1",
         {{0}, {4}, {5}, {2}, 0},
         {2.5f},
         1,
         {6},
         1,
         0,
         {6, 6, 6, 6, kN},
         1},
        {"one dimension, a far point reaches the nearer end",
         {{0}, {4}, {5}, {1}, 0},
         {-50.0f},
         1,
         {6},
         1,
         0,
         {6, kN, kN, kN, kN},
         1},
        {"one dimension, far beyond the upper end",
         {{0}, {4}, {5}, {1}, 0},
         {50.0f},
         1,
         {6},
         1,
         0,
         {kN, kN, kN, 6, 6},
         1},
        {"two dimensions, reach 1: a 3 x 3 block",
         {{0, 0}, {3, 2}, {4, 3}, {1, 1}, 0},
         {1.5f, 1.5f},
         2,
         {4},
         1,
         0,
         {4, 4, 4, kN, 4, 4, 4, kN, 4, 4, 4, kN},
         1},
        {"two dimensions, a point outside reaches what lies within its reach",
         {{0, 0}, {3, 2}, {4, 3}, {1, 1}, 0},
         {3.5f, 2.5f},
         2,
         {4},
         1,
         0,
         {kN, kN, kN, kN, kN, kN, 4, 4, kN, kN, 4, 4},
         1},
        {"two dimensions, a far point reaches nothing",
         {{0, 0}, {3, 2}, {4, 3}, {1, 1}, 0},
         {30.0f, 1.0f},
         2,
         {4},
         1,
         0,
         std::vector<float>(12, kN),
         1},
        {"a negative reach reaches nothing",
         {{0, 0}, {3, 2}, {4, 3}, {-1, 1}, 0},
         {1.0f, 1.0f},
         2,
         {4},
         1,
         0,
         std::vector<float>(12, kN),
         1},
        {"an axis without extent: only its first nodes",
         {{0, 5}, {3, 5}, {4, 3}, {1, 3}, 0},
         {1.2f, 5.0f},
         2,
         {4},
         1,
         0,
         {4, 4, 4, kN, kN, kN, kN, kN, kN, kN, kN, kN},
         1},
        {"order 0: the plain mean",
         {{0}, {1}, {2}, {2}, 0},
         {0.1f, 0.2f, 0.9f},
         1,
         {1, 2, 6},
         1,
         0,
         {3, 3},
         0},
        {"order 2: inverse squared distances",
         {{0}, {1}, {2}, {2}, 2},
         {0.25f, 0.5f},
         1,
         {1, 10},
         1,
         0,
         {(16 * 1 + 4 * 10) / 20.0f, (1.0f / 0.5625f * 1 + 4 * 10) / (1.0f / 0.5625f + 4)},
         0},
        {"order 1: inverse distances",
         {{0}, {1}, {2}, {2}, 1},
         {0.25f, 0.5f},
         1,
         {1, 10},
         1,
         0,
         {(4 * 1 + 2 * 10) / 6.0f, (1 / 0.75f + 2 * 10) / (1 / 0.75f + 2)},
         0},
        {"a coincident point closes its node for every later point",
         {{0}, {1}, {2}, {2}, 2},
         {0.3f, 0.0f, 0.0f, 0.4f},
         1,
         {9, 5, 7, 8},
         1,
         0,
         {5, (9 / 0.49f + 5 + 7 + 8 / 0.36f) / (1 / 0.49f + 2 + 1 / 0.36f)},
         0},
        {"with the null flag a point whose first value is null counts nowhere",
         {{0}, {1}, {2}, {2}, 0},
         {0.5f, 0.5f},
         1,
         {kN, 50, 3, 4},
         2,
         1,
         {3, 4, 3, 4},
         1},
        {"without it the point is a point",
         {{0}, {1}, {2}, {2}, 0},
         {0.5f, 0.5f},
         1,
         {kN, 50, 3, 4},
         2,
         0,
         {1, 27, 1, 27},
         0},
        {"only the first value marks a null point",
         {{0}, {1}, {2}, {2}, 0},
         {0.5f},
         1,
         {3, kN},
         2,
         1,
         {3, kN, 3, kN},
         1},
        {"coordinates that are not numbers reach nothing",
         {{0, 0}, {1, 1}, {2, 2}, {2, 2}, 0},
         {std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f, 0.5f},
         2,
         {8, 2},
         1,
         0,
         {2, 2, 2, 2},
         0},
        {"nor in one dimension",
         {{0}, {1}, {2}, {2}, 0},
         {std::numeric_limits<float>::quiet_NaN(), 0.5f},
         1,
         {8, 2},
         1,
         0,
         {2, 2},
         0},
    };
    // Weights are 1 / distance^order. For order 2 at node 0, distances 0.25 and 0.5 weigh 16 and
    // 4, so values 1 and 10 give 56 / 20 = 2.8. Of two points on one node the first one wins,
    // hence 5 and not 7 in the coincident case, while both still count normally at the other node.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scat<float> s = scat<float>(c.g, c.xyz, c.nspace, c.v, c.veclen, c.flag_in, kN);
        ASSERT_EQ(s.rc, 1);
        // Has to stop the case on a mismatch, because the loop below indexes both vectors by the
        // length of want.
        ASSERT_EQ(s.out.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_FLOAT_EQ(s.out[i], c.want[i]) << i;
        EXPECT_EQ(s.flag, c.flag_out);
    }
}

TEST_F(ScatInterp, StoredValuesPerType) {
    // Byte 10 and 11 at equal distances from the middle node: 10.5 truncates to 10.
    const Grid three{{0}, {2}, {3}, {2}, 2};
    // Node 0 gets both points with weights 4 and 0.444, a mean of 10.1 stored as 10. Node 2 is 11
    // because the point at 0.5 has index 0 and its reach of 2 ends at node 1; with both points the
    // mean would be 10.9 and truncate to 10.
    const Scat<uint8_t> b = scat<uint8_t>(three, {0.5f, 1.5f}, 1, {10, 11}, 1);
    EXPECT_EQ(b.out, (std::vector<uint8_t>{10, 10, 11}));
    // A negative mean truncates toward zero.
    const Scat<int16_t> s = scat<int16_t>(three, {0.5f, 1.5f}, 1, {-10, -11}, 1);
    EXPECT_EQ(s.out, (std::vector<int16_t>{-10, -10, -11}));
    const Grid g{{0}, {1}, {2}, {2}, 2};
    // A coincident double passes through single precision.
    const Scat<double> d = scat<double>(g, {0.0f}, 1, {0.1}, 1);
    EXPECT_EQ(d.out[0], static_cast<double>(0.1f));
    // Values beyond 1e38 are held there.
    const Scat<double> big = scat<double>(g, {0.0f, 1.0f}, 1, {1e300, -1e300}, 1);
    EXPECT_EQ(big.out[0], static_cast<double>(1e38f));
    EXPECT_EQ(big.out[1], static_cast<double>(-1e38f));
    // A long beyond single precision comes back rounded to it.
    const Scat<int64_t> l = scat<int64_t>(g, {0.0f}, 1, {123456789}, 1);
    // Single precision steps by 8 at this size, so 123456789 comes back as 123456792.
    EXPECT_EQ(l.out[0], static_cast<int64_t>(123456789.0f));
    // The members of the family give what the dispatcher gives.
    const Grid g2{{0, 0}, {1, 1}, {3, 3}, {1, 1}, 3};
    const std::vector<float> xyz = {0.2f, 0.3f, 0.7f, 0.9f, 0.5f, 0.5f};
    std::vector<int32_t> reach = {1, 1};
    // The three direct calls share flag and reach. None of the values 1, 5 and 9 equals the null
    // value -1, so no point would be skipped even if one call raised the flag for the next.
    int32_t flag = 0;
    std::vector<float> vf = {1, 5, 9}, of(9);
    ASSERT_EQ(UTILscat_interp_float(3, 2, xyz.data(), 1, vf.data(), g2.lo.data(), g2.hi.data(), 2,
                                    g2.dims.data(), reach.data(), 3, &flag, -1.0f, of.data()),
              1);
    EXPECT_EQ(of, scat<float>(g2, xyz, 2, vf, 1, 0, -1.0f).out);
    std::vector<int8_t> vc = {1, 5, 9}, oc(9);
    ASSERT_EQ(UTILscat_interp_char(3, 2, xyz.data(), 1, vc.data(), g2.lo.data(), g2.hi.data(), 2,
                                   g2.dims.data(), reach.data(), 3, &flag, int8_t{-1}, oc.data()),
              1);
    EXPECT_EQ(oc, scat<int8_t>(g2, xyz, 2, vc, 1, 0, int8_t{-1}).out);
    std::vector<int64_t> vl = {1, 5, 9}, ol(9);
    ASSERT_EQ(
        UTILscat_interp_xp_long(3, 2, xyz.data(), 1, vl.data(), g2.lo.data(), g2.hi.data(), 2,
                                g2.dims.data(), reach.data(), 3, &flag, int64_t{-1}, ol.data()),
        1);
    EXPECT_EQ(ol, scat<int64_t>(g2, xyz, 2, vl, 1, 0, int64_t{-1}).out);
}

// The reach array is written as well as read: a 0 is replaced by 1 in the caller's memory, while
// the 2 beside it stays.
TEST_F(ScatInterp, AReachOfZeroIsOneInTheCallersArray) {
    Grid g{{0, 0}, {1, 1}, {3, 3}, {0, 2}, 2};
    const Scat<float> s = scat<float>(g, {0.5f, 0.5f}, 2, {1.0f}, 1);
    ASSERT_EQ(s.rc, 1);
    EXPECT_EQ(s.reach, (std::vector<int32_t>{1, 2}));
}

TEST_F(ScatInterp, ProgressEvery129PointsAndAStopLeavesTheOutputAsItWas) {
    const Grid g{{0, 0}, {1, 1}, {4, 4}, {1, 1}, 2};
    std::vector<float> xyz(2 * 300, 0.5f);
    const std::vector<float> v(300, 2.0f);
    OMstatus_record_start();
    const Scat<float> s = scat<float>(g, xyz, 2, v, 1);
    std::vector<int> seen;
    // Percentages are truncated shares of the 300 points: 128 / 300 gives 42 and 257 / 300 gives
    // 85.
    for (const OMstatus_record& r : OMstatus_record_stop()) seen.push_back(r.percent);
    EXPECT_EQ(s.rc, 1);
    EXPECT_EQ(seen, (std::vector<int>{42, 85}));  // before points 128 and 257
    // One dimension has no checks.
    OMstatus_record_start();
    const Grid line{{0}, {1}, {4}, {1}, 2};
    scat<float>(line, std::vector<float>(300, 0.5f), 1, v, 1);
    EXPECT_TRUE(OMstatus_record_stop().empty());

    // Stops at the first and then at the second check. By the second, 257 points have been worked
    // through, yet the caller's output must still hold 99, so partial sums must not show up there.
    for (int at : {1, 2}) {
        SCOPED_TRACE(at);
        OMstatus_test_stop_at(at);
        std::vector<int32_t> reach = {0, 1};
        Grid stopped = g;
        stopped.reach = reach;
        const Scat<float> r = scat<float>(stopped, xyz, 2, v, 1, 0, -1.0f);
        // Disarms the stop before the checks, so that the next round starts counting from zero.
        OMstatus_test_reset();
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out, std::vector<float>(16, 99.0f));
        EXPECT_EQ(r.flag, 0);
    }
}

// Calls the dispatcher directly, since the helper would first size an output for grids that are
// far too large. A refused call returns 0 and leaves reach, flag and output alone, whether or not
// it reports an error.
TEST_F(ScatInterp, RefusalsLeaveEverythingAsItWas) {
    struct Case {
        const char* name;
        int type;
        Grid g;
        int nspace;
        int veclen;
        const char* report;  // "" when the call is refused without one
        bool reach_set;      // whether the zero reach became 1
    };
    // Two cases fail on size for different reasons: 2^31 cubed is 2^93 nodes, more than a 64-bit
    // count holds, while 2^40 x 3 nodes can be counted but would take about 26 terabytes as
    // doubles. Both give the same report.
    const Case cases[] = {
        {"type 7", 7, {{0, 0}, {1, 1}, {3, 3}, {0, 0}, 2}, 2, 1, "unknown data type", false},
        {"type -1", -1, {{0, 0}, {1, 1}, {3, 3}, {0, 0}, 2}, 2, 1, "unknown data type", false},
        {"no axes", DTYPE_FLOAT, {{}, {}, {}, {}, 2}, 2, 1, "illegal ndim", false},
        {"four axes",
         DTYPE_FLOAT,
         {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 0, 0, 0}, 2},
         4,
         1,
         "illegal ndim",
         false},
        {"a grid no count can hold",
         DTYPE_FLOAT,
         {{0, 0, 0},
          {1, 1, 1},
          {int64_t{1} << 31, int64_t{1} << 31, int64_t{1} << 31},
          {0, 0, 0},
          2},
         3,
         1,
         "cannot allocate arrays",
         false},
        {"a grid too large for memory",
         DTYPE_DOUBLE,
         {{0, 0}, {1, 1}, {int64_t{1} << 40, 3}, {0, 0}, 2},
         2,
         1,
         "cannot allocate arrays",
         false},
        {"an axis of one node", DTYPE_FLOAT, {{0, 0}, {1, 1}, {1, 3}, {0, 0}, 2}, 2, 1, "", false},
        {"no values per point", DTYPE_FLOAT, {{0, 0}, {1, 1}, {3, 3}, {0, 0}, 2}, 2, 0, "", false},
        {"fewer coordinates than axes",
         DTYPE_FLOAT,
         {{0, 0}, {1, 1}, {3, 3}, {0, 0}, 2},
         1,
         1,
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> xyz(4, 0.5f);
        const std::vector<double> v(4, 1.0);
        std::vector<int32_t> reach = c.g.reach;
        int32_t flag = 0;
        // A single double stands in for the whole output. That suffices because a refused call
        // writes nothing; a case that is accepted would write past it, so add only refused calls
        // here.
        double out = 99, nv = -1;
        ERRcapture_start();
        const int rc =
            UTILscat_interp(1, c.nspace, xyz.data(), c.type, c.veclen, v.data(), c.g.lo.data(),
                            c.g.hi.data(), static_cast<int32_t>(c.g.dims.size()), c.g.dims.data(),
                            reach.data(), 2, &flag, &nv, &out);
        const std::vector<ErrRecord> got = ERRcapture_stop();
        EXPECT_EQ(rc, 0);
        if (*c.report) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].routine, "UTILscat_interp");
            EXPECT_EQ(got[0].text, c.report);
        } else {
            EXPECT_TRUE(got.empty());
        }
        // The zeros in reach are still zeros, so a refusal must come before the step that turns a
        // reach of 0 into 1.
        EXPECT_EQ(reach, c.g.reach);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(out, 99.0);
    }
}

// ---- the point bin table ----

// The points of a cell's list, in list order.
std::vector<int64_t> listed(const scat_bin_table* t, int64_t cell) {
    std::vector<int64_t> p;
    // heads gives a cell's first entry, next the entry after it, and 0 ends the list. Entry 0
    // therefore never holds a point, which is why the tables below have one entry more than
    // points.
    for (int64_t e = t->heads[cell]; e != 0; e = t->next[e]) p.push_back(t->points[e]);
    return p;
}

// Cells are numbered with axis 0 fastest: (0.9, 1.9) falls into column 1 and row 3, cell 1 + 2 * 3
// = 7. New points go to the head of their list, so cell 0 reads 7, 2, 0.
TEST(ScatBinTable, PointsGoToTheirCellsNewestFirst) {
    const std::vector<float> lo = {0, 0}, hi = {1, 2};
    const std::vector<int64_t> dims = {3, 5};  // 2 x 4 cells of 0.5
    const std::vector<float> xyz = {
        0.1f,
        0.1f,  // cell 0
        0.6f,
        0.1f,  // cell 1
        0.2f,
        0.3f,  // cell 0
        0.9f,
        1.9f,  // cell 7
        1.0f,
        2.0f,  // on the upper bounds: cell 7
        1.5f,
        1.0f,  // beyond: in no cell
        0.5f,
        -0.1f,  // below: in no cell
        0.0f,
        0.0f,  // on the lower bounds: cell 0
        std::numeric_limits<float>::quiet_NaN(),
        0.5f,  // not a number: in no cell
    };
    scat_bin_table* t = nullptr;
    ASSERT_EQ(scat_bin_table_build(9, 2, xyz.data(), lo.data(), hi.data(), 2, dims.data(), &t), 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ncells, 8);
    EXPECT_EQ(t->ndim, 2);
    EXPECT_EQ(t->capacity, 10);
    // Points in no cell use up no entry: of the nine, numbers 5, 6 and 8 are left out, and the
    // next free entry is 7 although the capacity is 10.
    EXPECT_EQ(t->next_free, 7);  // six points listed, from entry 1
    EXPECT_EQ(listed(t, 0), (std::vector<int64_t>{7, 2, 0}));
    EXPECT_EQ(listed(t, 1), (std::vector<int64_t>{1}));
    EXPECT_EQ(listed(t, 7), (std::vector<int64_t>{4, 3}));
    for (int64_t c : {2, 3, 4, 5, 6}) EXPECT_TRUE(listed(t, c).empty()) << c;
    EXPECT_EQ(ARRget_type(t->heads), DTYPE_LONG);
    EXPECT_EQ(ARRget_count(t->points), 10);
    EXPECT_EQ(scat_bin_table_free(t), 1);
}

// A point on the upper bound is placed at 0.9999 of the axis, which keeps it inside the cells.
// With 100 cells that is 99.99, the last cell 99. With 20000 cells it is 19998, one short of the
// last cell 19999.
TEST(ScatBinTable, TheUpperBoundLandsAtNineNinetyNineTenThousandths) {
    struct Case {
        int64_t dims;
        int64_t cell;
    } cases[] = {{101, 99}, {20001, 19998}, {2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dims);
        const float lo = 0, hi = 1, x = 1;
        scat_bin_table* t = nullptr;
        ASSERT_EQ(scat_bin_table_build(1, 1, &x, &lo, &hi, 1, &c.dims, &t), 1);
        EXPECT_EQ(listed(t, c.cell), (std::vector<int64_t>{0}));
        scat_bin_table_free(t);
    }
    // An axis without extent puts every point at index 0 along it.
    const float lo[2] = {0, 3}, hi[2] = {1, 3}, xyz[4] = {0.7f, 3, 0.2f, 10};
    const int64_t dims[2] = {3, 4};
    scat_bin_table* t = nullptr;
    ASSERT_EQ(scat_bin_table_build(2, 2, xyz, lo, hi, 2, dims, &t), 1);
    EXPECT_EQ(listed(t, 1), (std::vector<int64_t>{0}));
    EXPECT_EQ(listed(t, 0), (std::vector<int64_t>{1}));
    scat_bin_table_free(t);
}

TEST(ScatBinTable, Refusals) {
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1}, xyz[3] = {0.5f, 0.5f, 0.5f};
    const int64_t dims[4] = {3, 3, 3, 3}, flat[2] = {3, 1};
    const int64_t live = ARRtest_live_blocks();
    // An address that is never dereferenced, just compared. A refused build sets the caller's
    // pointer to null, whereas a refused scat_bin_table_new leaves it as it was, which the check
    // on keep shows further down.
    scat_bin_table* t = reinterpret_cast<scat_bin_table*>(8);
    EXPECT_EQ(scat_bin_table_build(1, 1, xyz, lo, hi, 2, dims, &t), 0);  // nspace < ndim
    EXPECT_EQ(t, nullptr);
    t = reinterpret_cast<scat_bin_table*>(8);
    EXPECT_EQ(scat_bin_table_build(1, 4, xyz, lo, hi, 4, dims, &t), 0);  // four axes
    EXPECT_EQ(t, nullptr);
    t = reinterpret_cast<scat_bin_table*>(8);
    EXPECT_EQ(scat_bin_table_build(1, 2, xyz, lo, hi, 2, flat, &t), 0);  // an axis of no cells
    EXPECT_EQ(t, nullptr);
    scat_bin_table* keep = reinterpret_cast<scat_bin_table*>(8);
    EXPECT_EQ(scat_bin_table_new(5, 0, dims, &keep), 0);
    // The table needs one entry more than points, and the largest int64_t plus one cannot be
    // represented.
    EXPECT_EQ(scat_bin_table_new(std::numeric_limits<int64_t>::max(), 1, dims, &keep), 0);
    // Every allocation that fails gives back what was had.
    for (int64_t nth = 1; nth <= 3; ++nth) {
        // Makes the nth allocation from here fail; 0 switches this off again. The live block count
        // is compared with the one taken at the start, so a block kept after a failed build-up
        // shows as a difference.
        ARRtest_fail_nth(nth);
        EXPECT_EQ(scat_bin_table_new(5, 2, dims, &keep), 0) << nth;
        ARRtest_fail_nth(0);
    }
    EXPECT_EQ(keep, reinterpret_cast<scat_bin_table*>(8));
    EXPECT_EQ(ARRtest_live_blocks(), live);
    EXPECT_EQ(scat_bin_table_free(nullptr), 0);
    // A table of no points is a table.
    ASSERT_EQ(scat_bin_table_new(0, 3, dims, &t), 1);
    // Entry 0 exists even without points, so the capacity is 1. Three axes of 3 nodes give 2 x 2 x
    // 2 = 8 cells.
    EXPECT_EQ(t->capacity, 1);
    EXPECT_EQ(t->ncells, 8);
    EXPECT_EQ(scat_bin_table_free(t), 1);
    EXPECT_EQ(ARRtest_live_blocks(), live);
}

}  // namespace
}  // namespace scat_interp_test
