// Probing of node and cell data: a linear field comes back exactly at arbitrary points of every
// mesh kind; every data type stores as it should (truncated, low bits kept); points outside get
// the component's null value, its own or the default one (maximum plus one in the type's
// arithmetic, 0 for a vector), and raise its flag; progress and stopping; transforms and
// two-coordinate probes; cell data copied bit for bit from the set that holds the cell.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/probe_data.h"
#include "tests/kernels/field_ops_fixture.h"

namespace probe_data_test {
namespace {

using field_ops_test::even_grid;
using field_ops_test::GridPlan;
using field_ops_test::Located;
using field_ops_test::split_capture;

// Copies the bytes of v to the start of a zeroed slot, so a slot carries any element type without
// a cast through a pointer of the wrong type. The bytes beyond sizeof(T) stay zero.
template <typename T>
UTILvalue_slot slot_of(T v) {
    UTILvalue_slot s{};
    std::memcpy(s.bytes, &v, sizeof v);
    return s;
}

// Reads back what slot_of stored. T must be the type that was written: the slot carries no type of
// its own, so another T would just reinterpret the leading bytes.
template <typename T>
T value_in(const UTILvalue_slot& s) {
    T v;
    std::memcpy(&v, s.bytes, sizeof v);
    return v;
}

// The reference field. Interpolation that is linear along each axis reproduces it, so the expected
// value at a point is this formula rather than a stored table. At (0.35, -0.3, 0.425) it gives 1 +
// 0.7 + 0.9 + 0.2125 = 2.8125.
float linear(const std::array<float, 3>& p) {
    return 1.0f + 2.0f * p[0] - 3.0f * p[1] + 0.5f * p[2];
}

// One component through UTILinterpolate_data: its values at the points, its flag and slot.
template <typename T>
struct OneComp {
    // Neither 0 nor 1, the two results the tests expect, so a result that was never filled in
    // cannot pass for either.
    int rc = -1;
    std::vector<T> out;
    int32_t flag = 0;
    UTILvalue_slot null_slot{};
};

// Runs a single component of type T through the probe and gathers all it may write. pts is flat
// with nspace floats per point, data is interleaved with veclen values per node, and flag and
// null_slot go in as the caller's settings and come back as the call left them.
template <typename T>
OneComp<T> probe_one(mesh_info* mi, void* table, const std::vector<float>& pts, int nspace,
                     const std::vector<T>& data, int veclen, int32_t flag, UTILvalue_slot null_slot,
                     T max, const float* xform = nullptr) {
    OneComp<T> r;
    const int64_t n = static_cast<int64_t>(pts.size()) / nspace;
    // 77 marks values that were not written; the test of stopping relies on it to see where the
    // work ended.
    r.out.assign(static_cast<size_t>(n * veclen), T(77));
    r.flag = flag;
    r.null_slot = null_slot;
    const int32_t vl = veclen;
    const void* d = data.data();
    void* o = r.out.data();
    // The minimum is 0 whatever the data hold. The maximum is the caller's and need not match the
    // data either, since the default null value is derived from it.
    const UTILvalue_slot lo = slot_of(T(0)), hi = slot_of(max);
    // With one component, the addresses of single variables serve as the arrays of length 1 that
    // the call takes per component.
    r.rc = UTILinterpolate_data(n, pts.data(), nspace, xform, mi, table, 1, DTYPEcode_of<T>::value,
                                &vl, &d, &lo, &hi, &r.flag, &r.null_slot, &o);
    return r;
}

class ProbeData : public field_ops_test::FieldOps {
  protected:
    // Random points well inside [lo, hi]^3.
    static std::vector<float> random_points(int n, float lo, float hi, unsigned seed) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> u(lo, hi);
        std::vector<float> p;
        for (int i = 0; i < 3 * n; ++i) p.push_back(u(gen));
        return p;
    }
};

TEST_F(ProbeData, ALinearFieldComesBackExactlyAtArbitraryPointsOfEveryMeshKind) {
    // Uneven spacing on each axis, so that a wrong cell or a wrong fraction within a cell changes
    // the result. The "unif" kind gets the even grid below instead.
    const GridPlan g{{5, 4, 6},
                     {{0.0f, 0.3f, 1.0f, 1.2f, 2.0f},
                      {-1.0f, -0.2f, 0.5f, 1.0f},
                      {0.0f, 0.1f, 0.4f, 0.6f, 0.9f, 1.0f}}};
    const GridPlan e = even_grid({5, 4, 6}, -1.0f, 1.0f);
    struct Case {
        const char* kind;
        const GridPlan* grid;
    } cases[] = {{"unif", &e}, {"rect", &g}, {"struct", &g}, {"cells", &g}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const GridPlan& grid = *c.grid;
        Located m;
        locate(grid_mesh(c.kind, grid), m);
        // A scalar and a vector of three at once, in double precision.
        std::vector<double> scalar, vector;
        for (int64_t n = 0; n < grid.nnodes(); ++n) {
            const float f = linear(grid.node(n));
            scalar.push_back(f);
            // Three different multiples of f, so that swapped components or a wrong stride show up
            // in the checks.
            vector.insert(vector.end(), {f, 2.0 * f, -f});
        }
        const float lo = grid.axes[0].front(), hi = grid.axes[0].back();
        std::vector<float> pts;
        // x within the first axis, y and z within theirs.
        std::mt19937 gen(11);
        // The points are drawn axis by axis from the grid's own extents, so all 300 lie within the
        // mesh and should give the field's value.
        for (int i = 0; i < 300; ++i)
            for (int a = 0; a < 3; ++a) {
                std::uniform_real_distribution<float> u(grid.axes[a].front(), grid.axes[a].back());
                pts.push_back(u(gen));
            }
        // Only x is out of range here, as y = 0 and z = 0.5 lie within both grids. One coordinate
        // must be enough to put a point outside.
        pts.insert(pts.end(), {lo - 0.5f, 0.0f, 0.5f});                         // outside
        // The far corner lies on the last node of each axis and must count as inside: it goes
        // through the same value checks as the random points.
        pts.insert(pts.end(), {hi, grid.axes[1].back(), grid.axes[2].back()});  // the corner
        // 302 points in all: 300 random ones, the outside one at n - 2 = 300 and the corner at n -
        // 1 = 301.
        const int64_t n = static_cast<int64_t>(pts.size()) / 3;
        std::vector<double> out_s(n, 7), out_v(3 * n, 7);
        const int32_t veclen[2] = {1, 3};
        const void* data[2] = {scalar.data(), vector.data()};
        void* out[2] = {out_s.data(), out_v.data()};
        const UTILvalue_slot mins[2] = {slot_of(0.0), slot_of(0.0)};
        // 50 is well above anything in the data (the field peaks at 8.5 on the uneven grid), so a
        // null value of 51 can only come from the maximum passed in, not from a scan of the
        // values.
        const UTILvalue_slot maxs[2] = {slot_of(50.0), slot_of(50.0)};
        int32_t flags[2] = {0, 0};
        UTILvalue_slot nulls[2] = {};
        ASSERT_EQ(UTILinterpolate_data(n, pts.data(), 3, nullptr, m.mi, m.table, 2, DTYPE_DOUBLE,
                                       veclen, data, mins, maxs, flags, nulls, out),
                  1);
        for (int64_t i = 0; i < n; ++i) {
            if (i == n - 2) continue;
            const float want = linear({pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]});
            // The points and the expected value are in single precision even though the data are
            // double, hence a tolerance that grows with the value. The component holding 2f gets
            // twice as much.
            const double tol = 2e-5 * (1 + std::fabs(want));
            EXPECT_NEAR(out_s[i], want, tol) << i;
            EXPECT_NEAR(out_v[3 * i], want, tol) << i;
            EXPECT_NEAR(out_v[3 * i + 1], 2 * want, 2 * tol) << i;
            EXPECT_NEAR(out_v[3 * i + 2], -want, tol) << i;
        }
        // The point outside: the scalar's maximum plus one, the vector's 0, both flags raised.
        EXPECT_EQ(out_s[n - 2], 51.0);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out_v[3 * (n - 2) + c], 0.0);
        EXPECT_EQ(flags[0], 1);
        EXPECT_EQ(flags[1], 1);
        // The chosen null value is also handed back in the slots, so a caller can recognise it in
        // the output.
        EXPECT_EQ(value_in<double>(nulls[0]), 51.0);
        EXPECT_EQ(value_in<double>(nulls[1]), 0.0);
    }
}

TEST_F(ProbeData, EveryDataTypeStoresTheInterpolatedValueTruncated) {
    // 20 + 2x - 3y + z on a grid of unit spacing: whole numbers at the nodes, quarters between.
    const GridPlan g = even_grid({5, 5, 5}, 0.0f, 4.0f);
    Located m;
    locate(grid_mesh("unif", g), m);
    // Multiples of a quarter are exact in binary, which is why the results can be compared for
    // equality. The first point gives 20 + 2.5 - 7.5 + 0.75 = 15.75. The last two lie on the
    // boundary of the mesh.
    const std::vector<float> pts = {1.25f, 2.5f,  0.75f,  // 15.75
                                    0.5f,  0.25f, 0.0f,   // 20.25
                                    3.75f, 0.0f,  4.0f,   // 31.5
                                    0.0f,  4.0f,  0.0f};  // 8
    const double want[] = {15.75, 20.25, 31.5, 8};
    for (int type = 0; type < DTYPE_NTYPES; ++type) {
        SCOPED_TRACE(type);
        // Runs the body once with T set to the C++ type behind the code, so one set of checks
        // covers every data type.
        DTYPEdispatch(type, nullptr, [&]<typename T>() {
            std::vector<T> data;
            for (int64_t n = 0; n < g.nnodes(); ++n) {
                const auto p = g.node(n);
                // The node values run from 8 (x = 0, y = 4, z = 0) to 32 (x = 4, y = 0, z = 4), so
                // they fit even the one-byte types and none is negative.
                data.push_back(static_cast<T>(20 + 2 * p[0] - 3 * p[1] + p[2]));
            }
            const OneComp<T> r =
                probe_one<T>(m.mi, m.table, pts, 3, data, 1, 0, UTILvalue_slot{}, T(32));
            ASSERT_EQ(r.rc, 1);
            for (int i = 0; i < 4; ++i) {
                // Integer types drop the fraction, 15.75 becoming 15 and 31.5 becoming 31;
                // floating types keep it.
                const double w = std::is_integral_v<T> ? std::trunc(want[i]) : want[i];
                EXPECT_EQ(static_cast<double>(r.out[i]), w) << i;
            }
            EXPECT_EQ(r.flag, 0);
            // No point lies outside, yet the default null value 32 + 1 is stored while the flag
            // stays 0.
            EXPECT_EQ(value_in<T>(r.null_slot), T(33));
        });
    }
}

TEST_F(ProbeData, IntegersTruncateTowardZeroAndNarrowTypesKeepTheLowBits) {
    // A second-order line overshoots its node values: 255 at x = 0 and x = 1 and 0 at x = 2 give
    // 286.875 at x = 0.5.
    OMobj_id quad = point_mesh(1, {0.0f, 2.0f, 1.0f});
    // The node at x = 1 is listed last, as the middle node. At x = 0.5 the weights of the nodes at
    // 0, 2 and 1 are 0.375, -0.125 and 0.75, so the two nodes holding 255 contribute 1.125 * 255 =
    // 286.875.
    add_set(quad, "Line2", {0, 1, 2}, 1);
    Located q;
    locate(quad, q);
    OMobj_id lin = point_mesh(1, {0.0f, 1.0f});
    add_set(lin, "Line", {0, 1}, 1);
    Located l;
    locate(lin, l);
    // At 0.7 the line from -2 to -3 gives -0.6 - 2.1 = -2.7. Truncation makes that -2 where
    // rounding down would make it -3, so a negative value is needed to tell the two apart.
    const std::vector<float> at_half = {0.5f}, at_07 = {0.7f};
    {
        const OneComp<uint8_t> r =
            probe_one<uint8_t>(q.mi, q.table, at_half, 1, {255, 0, 255}, 1, 0, {}, 255);
        ASSERT_EQ(r.rc, 1);
        // 286 does not fit a byte, and C++ leaves a direct conversion of such a floating value
        // undefined. The result expected here is 286 cut to a whole number first and then to its
        // low eight bits, 30.
        EXPECT_EQ(r.out[0], 286 - 256);
    }
    {
        const OneComp<int16_t> r =
            probe_one<int16_t>(q.mi, q.table, at_half, 1, {32767, 0, 32767}, 1, 0, {}, 32767);
        ASSERT_EQ(r.rc, 1);
        EXPECT_EQ(r.out[0], static_cast<int16_t>(36862 - 65536));  // 32767 * 1.125, truncated
    }
    {
        const OneComp<int32_t> r =
            probe_one<int32_t>(l.mi, l.table, at_07, 1, {-2, -3}, 1, 0, {}, 0);
        ASSERT_EQ(r.rc, 1);
        EXPECT_EQ(r.out[0], -2);  // -2.7
    }
    {
        // The same value in the narrowest signed type: keeping the low bits must not disturb the
        // sign of a value that fits.
        const OneComp<int8_t> r = probe_one<int8_t>(l.mi, l.table, at_07, 1, {-2, -3}, 1, 0, {}, 0);
        ASSERT_EQ(r.rc, 1);
        EXPECT_EQ(r.out[0], -2);
    }
    {
        const OneComp<int64_t> r =
            probe_one<int64_t>(l.mi, l.table, at_07, 1, {-2, -3}, 1, 0, {}, 0);
        ASSERT_EQ(r.rc, 1);
        EXPECT_EQ(r.out[0], -2);
    }
}

TEST_F(ProbeData, PointsOutsideTakeTheComponentsNullValueAndRaiseItsFlag) {
    const GridPlan g = even_grid({3, 3, 3}, 0.0f, 1.0f);
    Located m;
    locate(grid_mesh("unif", g), m);
    // x = 2 is beyond the unit cube, so every value written below has to be a null value.
    const std::vector<float> outside = {2.0f, 0.5f, 0.5f};
    struct Case {
        const char* name;
        int type;
        int veclen;
        double max;       // the component's maximum
        int32_t flag_in;  // its own null value (below) when set
        // Put in the slot in every case, but it counts only when flag_in is 1; otherwise the call
        // replaces it with the default.
        double own;
        // The default is maximum plus one in the component's own type, so it wraps at the top of
        // an integer range: 255 gives 0 and 127 gives -128. Floats near 1e10 are 1024 apart, so
        // there adding one leaves the maximum unchanged.
        double want;  // the null value written and stored
    } cases[] = {
        {"byte at the top of its range wraps to 0", DTYPE_BYTE, 1, 255, 0, 0, 0},
        {"byte below the top", DTYPE_BYTE, 1, 100, 0, 0, 101},
        {"char at the top wraps to the bottom", DTYPE_CHAR, 1, 127, 0, 0, -128},
        {"short at the top", DTYPE_SHORT, 1, 32767, 0, 0, -32768},
        {"int at the top", DTYPE_INT, 1, 2147483647.0, 0, 0, -2147483648.0},
        {"int", DTYPE_INT, 1, -5, 0, 0, -4},
        {"float too large for one more", DTYPE_FLOAT, 1, 1e10, 0, 0, 1e10},
        {"float", DTYPE_FLOAT, 1, 2.5, 0, 0, 3.5},
        {"double", DTYPE_DOUBLE, 1, 0.25, 0, 0, 1.25},
        {"long", DTYPE_LONG, 1, 1e12, 0, 0, 1e12 + 1},
        {"a vector gets 0", DTYPE_FLOAT, 3, 9, 0, 0, 0},
        {"a vector of bytes gets 0", DTYPE_BYTE, 2, 9, 0, 0, 0},
        {"its own null value", DTYPE_SHORT, 1, 9, 1, -7, -7},
        {"its own null value, a vector", DTYPE_DOUBLE, 3, 9, 1, -1.5, -1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DTYPEdispatch(c.type, nullptr, [&]<typename T>() {
            // The node value 1 differs from every expected null value and from the 77 in the
            // output, so neither data nor an untouched value can pass for the null value.
            const std::vector<T> data(static_cast<size_t>(g.nnodes() * c.veclen), T(1));
            const OneComp<T> r =
                probe_one<T>(m.mi, m.table, outside, 3, data, c.veclen, c.flag_in,
                             slot_of(static_cast<T>(c.own)), static_cast<T>(c.max));
            ASSERT_EQ(r.rc, 1);
            EXPECT_EQ(r.flag, 1);
            EXPECT_EQ(value_in<T>(r.null_slot), static_cast<T>(c.want));
            // Each component of a vector must be overwritten, not just the first.
            for (T v : r.out) EXPECT_EQ(v, static_cast<T>(c.want));
        });
    }
    // All points inside: the flag comes back as it went in, the default is written all the same.
    const std::vector<float> inside = {0.5f, 0.5f, 0.5f};
    const std::vector<float> ones(27, 1.0f);
    // With the flag set on entry the caller's -9 is kept; with it clear the slot becomes 4 + 1 =
    // 5. The output is 1 both times because no point needs a null value.
    for (int32_t in : {0, 1}) {
        const OneComp<float> r =
            probe_one<float>(m.mi, m.table, inside, 3, ones, 1, in, slot_of(-9.0f), 4.0f);
        EXPECT_EQ(r.flag, in);
        EXPECT_EQ(value_in<float>(r.null_slot), in ? -9.0f : 5.0f);
        EXPECT_EQ(r.out[0], 1.0f);
    }
}

TEST_F(ProbeData, CellsWithANullNodeGiveTheNullValueWhenTheFlagIsSet) {
    const GridPlan g = even_grid({3, 3, 3}, 0.0f, 2.0f);
    Located m;
    locate(grid_mesh("struct", g), m);
    // Node (2, 2, 2) holds the null value in its first component: only the cell at the far
    // corner touches it.
    std::vector<float> data;
    for (int64_t n = 0; n < g.nnodes(); ++n) data.insert(data.end(), {1.0f, 2.0f});
    // Node (2, 2, 2) of a 3 x 3 x 3 grid is 2 + 3 * 2 + 9 * 2 = 26, and with two values per node
    // its first component sits at index 52.
    data[2 * 26] = -1.0f;
    // The centres of the first cell and of the far corner cell; only the second cell has the null
    // node among its corners.
    const std::vector<float> pts = {0.5f, 0.5f, 0.5f, 1.5f, 1.5f, 1.5f};
    const OneComp<float> with =
        probe_one<float>(m.mi, m.table, pts, 3, data, 2, 1, slot_of(-1.0f), 2.0f);
    ASSERT_EQ(with.rc, 1);
    // One null corner makes the whole vector null: the second component becomes -1 too, although
    // it is 2 at every node.
    EXPECT_EQ(with.out, (std::vector<float>{1, 2, -1, -1}));
    EXPECT_EQ(with.flag, 1);
    // Without the flag the value is a value.
    const OneComp<float> without =
        probe_one<float>(m.mi, m.table, pts, 3, data, 2, 0, UTILvalue_slot{}, 2.0f);
    EXPECT_EQ(without.out[0], 1.0f);
    // At the centre of the cell its eight corners weigh 1/8 each, so seven ones and a -1 average
    // to 0.75.
    EXPECT_NEAR(without.out[2], (7 * 1.0f - 1.0f) / 8, 1e-6);
    EXPECT_EQ(without.flag, 0);
}

TEST_F(ProbeData, TransformsAndTwoCoordinateProbes) {
    const GridPlan g = even_grid({5, 5, 5}, -1.0f, 1.0f);
    Located m;
    locate(grid_mesh("unif", g), m);
    std::vector<float> data;
    for (int64_t n = 0; n < g.nnodes(); ++n) data.push_back(linear(g.node(n)));
    // Row vectors times the matrix: the translation sits in the last row.
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, -0.5f, 0.125f, 1};
    // The transform applies before the point is located. The first point moves to (0.35, -0.3,
    // 0.425); the second moves to x = 0.9 + 0.25 = 1.15, past the mesh's edge at 1, and so takes
    // the null value 10 + 1 = 11.
    const std::vector<float> pts = {0.1f, 0.2f, 0.3f, 0.9f, 0.0f, 0.0f};
    const OneComp<float> r =
        probe_one<float>(m.mi, m.table, pts, 3, data, 1, 0, UTILvalue_slot{}, 10.0f, shift);
    ASSERT_EQ(r.rc, 1);
    EXPECT_NEAR(r.out[0], linear({0.35f, -0.3f, 0.425f}), 1e-5);
    EXPECT_EQ(r.out[1], 11.0f);  // moved out of the mesh
    EXPECT_EQ(r.flag, 1);
    // Points of two coordinates are probed in the plane z = 0.
    const std::vector<float> flat = {0.3f, -0.4f, -0.6f, 0.8f};
    // With nspace = 2 the four floats are two points, not one point and a remainder.
    const OneComp<float> f =
        probe_one<float>(m.mi, m.table, flat, 2, data, 1, 0, UTILvalue_slot{}, 10.0f);
    EXPECT_NEAR(f.out[0], linear({0.3f, -0.4f, 0.0f}), 1e-5);
    EXPECT_NEAR(f.out[1], linear({-0.6f, 0.8f, 0.0f}), 1e-5);
}

TEST_F(ProbeData, ProgressEvery257PointsAndAStopLeavesTheFlagsAsTheyCame) {
    const GridPlan g = even_grid({3, 3, 3}, 0.0f, 1.0f);
    Located m;
    locate(grid_mesh("unif", g), m);
    const std::vector<float> data(27, 3.0f);
    struct Case {
        int points;
        // The percentage is the share of points already done, truncated. The first check comes
        // after 256 points, so 256 points report nothing, 257 give 25600 / 257 = 99 and 300 give
        // 25600 / 300 = 85.
        std::vector<int> percents;
    } cases[] = {{256, {}}, {257, {99}}, {300, {85}}, {1024, {25, 50, 75}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        const std::vector<float> pts(static_cast<size_t>(3 * c.points), 0.5f);
        // Recording must surround the probe alone, so that the list holds just the reports of this
        // case.
        OMstatus_record_start();
        const OneComp<float> r =
            probe_one<float>(m.mi, m.table, pts, 3, data, 1, 0, UTILvalue_slot{}, 3.0f);
        std::vector<int> seen;
        for (const OMstatus_record& s : OMstatus_record_stop()) seen.push_back(s.percent);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(seen, c.percents);
    }
    // Stopped at the first check: the points before it are written, the rest are not, the
    // default null value is written and the flag is not raised although points lay outside.
    std::vector<float> pts(3 * 600, 0.5f);
    // Point 0 lies outside and is handled before the stop, so there is a raised flag to be held
    // back.
    pts[0] = 5.0f;
    OMstatus_test_stop_at(1);
    const OneComp<float> r =
        probe_one<float>(m.mi, m.table, pts, 3, data, 1, 0, UTILvalue_slot{}, 3.0f);
    // The stop request is global state; it is cleared before the checks so that it cannot cut
    // short later probes.
    OMstatus_test_reset();
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(value_in<float>(r.null_slot), 4.0f);
    EXPECT_EQ(r.out[0], 4.0f);
    EXPECT_EQ(r.out[255], 3.0f);
    // The first check comes before point 256 is handled: 255 is the last point written and 256
    // still holds its filler.
    EXPECT_EQ(r.out[256], 77.0f);
}

TEST_F(ProbeData, FailuresTouchNothing) {
    const GridPlan g = even_grid({3, 3, 3}, 0.0f, 1.0f);
    Located m;
    locate(grid_mesh("unif", g), m);
    const std::vector<float> data(27, 3.0f);
    // A point outside the mesh: a call that went ahead would change the output, the flag and the
    // slot, so all three can show that nothing was touched.
    const std::vector<float> pts = {5.0f, 0.5f, 0.5f};
    struct Case {
        const char* name;
        int type;
        bool no_find, no_interp;
        const char* text;  // on standard error
        const char* report;
    } cases[] = {
        {"no find_cell", DTYPE_FLOAT, true, false,
         "UTILfind_cell: unable to find interp_cell function\n", ""},
        {"no interp_data", DTYPE_FLOAT, false, true,
         "UTILfind_cell: unable to find interp_cell function\n", ""},
        {"type 7", 7, false, false, "", "unknown data type"},
        {"type -1", -1, false, false, "", "unknown data type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The methods are changed in a copy and the mesh is pointed at it for one call, leaving
        // the original table as it was for the next case.
        mesh_methods methods = *m.mi->methods;
        if (c.no_find) methods.find_cell = nullptr;
        if (c.no_interp) methods.interp_data = nullptr;
        mesh_methods* kept = m.mi->methods;
        m.mi->methods = &methods;
        std::vector<float> out = {77};
        int32_t flag = 0;
        UTILvalue_slot null_slot = slot_of(-3.0f);
        const int32_t veclen = 1;
        const void* d = data.data();
        void* o = out.data();
        const UTILvalue_slot hi = slot_of(3.0f);
        ERRcapture_start();
        const int rc = UTILinterpolate_data(1, pts.data(), 3, nullptr, m.mi, m.table, 1, c.type,
                                            &veclen, &d, &hi, &hi, &flag, &null_slot, &o);
        const auto cap = split_capture(ERRcapture_stop());
        // Must come before the checks. methods ends with this pass of the loop, and a failing
        // ASSERT_EQ returns from the test at once, which would leave the mesh pointing at a dead
        // object.
        m.mi->methods = kept;
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(cap.stderr_text, c.text);
        // The two kinds of failure use separate channels: a missing method prints to standard
        // error and files no report, while a bad type code files one report and prints nothing.
        if (*c.report) {
            ASSERT_EQ(cap.reports.size(), 1u);
            EXPECT_EQ(cap.reports[0].routine, "UTILinterpolate_data");
            EXPECT_EQ(cap.reports[0].text, c.report);
        } else {
            EXPECT_TRUE(cap.reports.empty());
        }
        EXPECT_EQ(out[0], 77.0f);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(value_in<float>(null_slot), -3.0f);
    }
}

// ---- cell data ----

class ProbeCellData : public field_ops_test::FieldOps {
  protected:
    // A quadrilateral over [0, 1] x [0, 1] in set 0 and two triangles over [1, 2] x [0, 1] in set
    // 1.
    OMobj_id two_sets() {
        // Nodes 0 to 2 run along y = 0 and 3 to 5 along y = 1. The sets share the edge between
        // nodes 1 and 4, and the triangles split their square along the diagonal from (1, 0) to
        // (2, 1).
        OMobj_id f = point_mesh(2, {0, 0, 1, 0, 2, 0, 0, 1, 1, 1, 2, 1});
        add_set(f, "Quad", {0, 1, 4, 3}, 1);
        add_set(f, "Tri", {1, 2, 5, 1, 5, 4}, 2);
        return f;
    }
};

template <typename T>
struct CellProbe {
    int rc = -1;
    std::vector<T> out;
    int32_t flag = 0;
    UTILvalue_slot null_slot{};
};

// The cell-data counterpart of probe_one. set_index[s] says which entry of arrays holds the values
// of cell set s, or is -1 if none does. The arrays are passed as bare pointers, so the caller's
// vectors must outlive the call.
template <typename T>
CellProbe<T> probe_cells(mesh_info* mi, void* table, const std::vector<float>& pts, int nspace,
                         std::vector<int32_t> set_index, const std::vector<const void*>& arrays,
                         int veclen, int32_t flag, UTILvalue_slot null_slot, T max) {
    CellProbe<T> r;
    const int64_t n = static_cast<int64_t>(pts.size()) / nspace;
    r.out.assign(static_cast<size_t>(n * veclen), T(77));
    r.flag = flag;
    r.null_slot = null_slot;
    const UTILvalue_slot lo = slot_of(T(0)), hi = slot_of(max);
    r.rc = UTILinterpolate_cell_data(n, pts.data(), nspace, nullptr, mi, table, set_index.data(),
                                     DTYPEcode_of<T>::value, veclen, arrays.data(), &lo, &hi,
                                     &r.flag, &r.null_slot, r.out.data());
    return r;
}

TEST_F(ProbeCellData, EachPointTakesItsCellsValuesBitForBitInEveryType) {
    Located m;
    locate(two_sets(), m);
    // One point per cell and one outside. The diagonal is y = x - 1: (1.8, 0.3) lies below it, in
    // the first triangle, and (1.2, 0.7) above it, in the second. x = 2.5 is past the mesh.
    const std::vector<float> pts = {0.5f, 0.5f, 1.8f, 0.3f, 1.2f, 0.7f, 2.5f, 0.5f};
    for (int type = 0; type < DTYPE_NTYPES; ++type) {
        SCOPED_TRACE(type);
        DTYPEdispatch(type, nullptr, [&]<typename T>() {
            // Two values per cell; the set arrays listed in the other order than the sets.
            const std::vector<T> quad = {T(11), T(12)};
            const std::vector<T> tris = {T(21), T(22), T(31), T(32)};
            // The index {1, 0} sends set 0 to arrays[1], the quadrilateral's values, and set 1 to
            // arrays[0]. Using the set number directly would swap the two.
            const CellProbe<T> r = probe_cells<T>(m.mi, m.table, pts, 2, {1, 0},
                                                  {tris.data(), quad.data()}, 2, 0, {}, T(40));
            ASSERT_EQ(r.rc, 1);
            EXPECT_EQ(r.out, (std::vector<T>{T(11), T(12), T(21), T(22), T(31), T(32), 0, 0}));
            EXPECT_EQ(r.flag, 1);
            EXPECT_EQ(value_in<T>(r.null_slot), T(0));  // a vector's default
        });
    }
    // Copied, not converted: a float that is not a number keeps its payload.
    uint32_t bits = 0x7fc01234u;
    float odd;
    std::memcpy(&odd, &bits, sizeof odd);
    const std::vector<float> quad = {odd}, tris = {1, 2};
    const CellProbe<float> r = probe_cells<float>(m.mi, m.table, {0.5f, 0.5f}, 2, {0, 1},
                                                  {quad.data(), tris.data()}, 1, 0, {}, 2.0f);
    uint32_t got = 0;
    std::memcpy(&got, &r.out[0], sizeof got);
    // The comparison is made on the bits because a value that is not a number is unequal even to
    // itself.
    EXPECT_EQ(got, bits);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(value_in<float>(r.null_slot), 3.0f);  // a scalar's default: maximum plus one
}

TEST_F(ProbeCellData, ASetWithoutAnArrayGivesTheNullValue) {
    Located m;
    locate(two_sets(), m);
    const std::vector<int16_t> quad = {5};
    const std::vector<float> pts = {0.5f, 0.5f, 1.8f, 0.3f};
    // Set 1 has index -1 and there is only one array, so the index must be tested before it is
    // used. The second point is inside a triangle and still gets -9.
    const CellProbe<int16_t> r = probe_cells<int16_t>(m.mi, m.table, pts, 2, {0, -1}, {quad.data()},
                                                      1, 1, slot_of<int16_t>(-9), 5);
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, (std::vector<int16_t>{5, -9}));
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(value_in<int16_t>(r.null_slot), -9);
}

TEST_F(ProbeCellData, AGridsCellsAreNumberedAsItsCellData) {
    // Cell data of a grid run over its cells, not over the first corners by which location
    // names them: on a 3 x 3 grid the cell at (1, 1) is cell 3 (its first corner is node 4).
    for (const char* kind : {"unif", "rect", "struct"}) {
        SCOPED_TRACE(kind);
        Located m;
        locate(grid_mesh(kind, even_grid({3, 3}, 0.0f, 2.0f)), m);
        // One value for each of the four cells, whose first corners are nodes 0, 1, 3 and 4.
        // Indexing by corner would give the third cell 13 instead of 12 and read past the end for
        // the fourth.
        const std::vector<int32_t> cells = {10, 11, 12, 13};
        // The cell centres in cell order, x running fastest, then a point outside that takes the
        // default 13 + 1 = 14.
        const std::vector<float> pts = {0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.5f, 1.5f, 1.5f, 3.0f, 0.0f};
        const CellProbe<int32_t> r =
            probe_cells<int32_t>(m.mi, m.table, pts, 2, {0}, {cells.data()}, 1, 0, {}, 13);
        ASSERT_EQ(r.rc, 1);
        EXPECT_EQ(r.out, (std::vector<int32_t>{10, 11, 12, 13, 14}));
        EXPECT_EQ(r.flag, 1);
    }
}

TEST_F(ProbeCellData, FailuresTouchNothing) {
    Located m;
    locate(two_sets(), m);
    const std::vector<float> quad = {1}, tris = {2, 3};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        mesh_methods methods = *m.mi->methods;
        if (c == 0) methods.find_cell = nullptr;
        mesh_methods* kept = m.mi->methods;
        m.mi->methods = &methods;
        // Case 0 has a valid type but no find_cell; cases 1 and 2 keep the methods and use type
        // codes above and below the valid range.
        const int type = c == 0 ? DTYPE_FLOAT : c == 1 ? 7 : -2;
        float out = 77;
        int32_t flag = 0;
        UTILvalue_slot null_slot = slot_of(-3.0f);
        const UTILvalue_slot hi = slot_of(3.0f);
        const int32_t index[2] = {0, 1};
        const void* arrays[2] = {quad.data(), tris.data()};
        // This point lies inside the quadrilateral, so a call that went ahead would write 1 over
        // the 77.
        const float p[2] = {0.5f, 0.5f};
        ERRcapture_start();
        const int rc = UTILinterpolate_cell_data(1, p, 2, nullptr, m.mi, m.table, index, type, 1,
                                                 arrays, &hi, &hi, &flag, &null_slot, &out);
        const auto cap = split_capture(ERRcapture_stop());
        m.mi->methods = kept;
        EXPECT_EQ(rc, 0);
        if (c == 0) {
            EXPECT_EQ(cap.stderr_text, "UTILfind_cell: unable to find interp_cell function\n");
        } else {
            ASSERT_EQ(cap.reports.size(), 1u);
            EXPECT_EQ(cap.reports[0].routine, "UTILinterpolate_cell_data");
            EXPECT_EQ(cap.reports[0].text, "unknown data type");
        }
        EXPECT_EQ(out, 77.0f);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(value_in<float>(null_slot), -3.0f);
    }
}

}  // namespace
}  // namespace probe_data_test
