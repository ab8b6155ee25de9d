// The voxel scatter module on a few points: every way of combining, the weights, the nearest
// corner, points on and beyond the grid's faces, 2-D points, the thread count, and what it
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/dv/voxel_scatter.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Points of nspace coordinates, each with one value per component.
struct VoxelPoints {
    int nspace = 2;
    // nspace floats per point, one point after the other, so the number of points is the size
    // divided by nspace.
    std::vector<float> xyz;
    struct Comp {
        // The type the values are converted to when module() hands them to the field; v itself
        // holds doubles whatever the type.
        int type = DTYPE_FLOAT;
        int veclen = 1;
        std::vector<double> v;  // veclen values per point
        const char* label = "s";
    };
    std::vector<Comp> comps;
};

// A test builds a field and a module with module(), calls scatuniADD_update itself and reads the
// grid through values(). Tests with several cases call reset() before each one, so that no field
// or output of an earlier case remains.
class VoxelScatterTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        // The forced allocation failure is switched off first, so that the clean-up after it
        // cannot run into one that a test left pending.
        ARRtest_fail_nth(0);
        kt::set_thread_count(0);
        OMtest_reset();
    }
    // ASSERT_TRUE ends this function but not the caller, so a test goes on after a failed load,
    // with the failure recorded.
    static void reset() {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_lic.v"}));
    }

    // The module on the points, with `members` (V statements) set on it.
    static OMobj_id module(const VoxelPoints& pts, const std::string& members) {
        OMobj_id in = FLDcreate(OMinst_obj, "Field", "in");
        // Six floats with nspace 2 make three points.
        const int64_t n = static_cast<int64_t>(pts.xyz.size()) / pts.nspace;
        EXPECT_EQ(FLDset_nspace(in, pts.nspace), 1);
        EXPECT_EQ(FLDset_nnodes(in, n), 1);
        // The cast takes the const away for the call's signature; the copy mode means the field
        // keeps no pointer into pts.
        EXPECT_EQ(FLDset_coord(in, const_cast<float*>(pts.xyz.data()),
                               static_cast<int64_t>(pts.xyz.size()), OM_SET_ARRAY_COPY),
                  1);
        EXPECT_EQ(FLDset_node_data_ncomp(in, static_cast<int>(pts.comps.size())), 1);
        for (size_t c = 0; c < pts.comps.size(); ++c) {
            const VoxelPoints::Comp& comp = pts.comps[c];
            const int ci = static_cast<int>(c);
            EXPECT_EQ(FLDset_node_data_veclen(in, ci, comp.veclen), 1);
            EXPECT_EQ(FLDset_node_data_label(in, ci, comp.label), 1);
            // Eight bytes per value are enough for the widest type, double. Narrower types fill
            // the front of the buffer and leave the rest unused.
            std::vector<char> bytes(comp.v.size() * 8);
            for (size_t k = 0; k < comp.v.size(); ++k) {
                const double v = comp.v[k];
                // Each value is stored in the component's own type. A type not listed is written
                // as double, so a new narrower type needs a case here.
                switch (comp.type) {
                    case DTYPE_CHAR:
                        reinterpret_cast<int8_t*>(bytes.data())[k] = int8_t(v);
                        break;
                    case DTYPE_BYTE:
                        reinterpret_cast<uint8_t*>(bytes.data())[k] = uint8_t(v);
                        break;
                    case DTYPE_SHORT:
                        reinterpret_cast<int16_t*>(bytes.data())[k] = int16_t(v);
                        break;
                    case DTYPE_INT:
                        reinterpret_cast<int32_t*>(bytes.data())[k] = int32_t(v);
                        break;
                    case DTYPE_FLOAT:
                        reinterpret_cast<float*>(bytes.data())[k] = float(v);
                        break;
                    default:
                        reinterpret_cast<double*>(bytes.data())[k] = v;
                        break;
                }
            }
            // The length counts values, which is points times veclen, and not points. The copy
            // mode is required because bytes ends with this turn of the loop.
            EXPECT_EQ(FLDset_node_data(in, ci, bytes.data(), comp.type,
                                       static_cast<int64_t>(comp.v.size()), OM_SET_ARRAY_COPY),
                      1);
        }
        // The members come after the link to the field. Where a test repeats a member that is
        // already in its settings, the later statement is the one that counts.
        const std::string text = "Keltrova.KTscatuniADD scat { in_fld => <-.in; " + members + " };";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        return OMfind_str_subobj(OMinst_obj, "scat", 0);
    }

    // Output component c as doubles, and its type.
    static std::vector<double> values(OMobj_id m, int c, int* type = nullptr) {
        const OMobj_id out = OMfind_str_subobj(m, "out_fld", 0);
        std::vector<double> r;
        void* p = nullptr;
        int t = -1;
        int64_t n = 0;
        // Without an output the result is an empty vector and *type is left as it was. The tests
        // for quiet and refused runs rely on this.
        if (FLDget_node_data_v(out, c, &t, &p, &n, OM_GET_ARRAY_RD) != 1 || !p) return r;
        for (int64_t k = 0; k < n; ++k) {
            switch (t) {
                case DTYPE_BYTE:
                    r.push_back(static_cast<uint8_t*>(p)[k]);
                    break;
                case DTYPE_SHORT:
                    r.push_back(static_cast<int16_t*>(p)[k]);
                    break;
                case DTYPE_INT:
                    r.push_back(static_cast<int32_t*>(p)[k]);
                    break;
                case DTYPE_FLOAT:
                    r.push_back(static_cast<float*>(p)[k]);
                    break;
                case DTYPE_DOUBLE:
                    r.push_back(static_cast<double*>(p)[k]);
                    break;
                // Values of any other type are dropped, so a size check in a test fails instead of
                // comparing wrong numbers.
                default:
                    break;
            }
        }
        // The array handed out by FLDget_node_data_v has to be given back once its values are
        // copied.
        ARRfree_f(p);
        if (type) *type = t;
        return r;
    }
};

// Three points on a 3 x 3 grid over [0, 2]²: two in cell (0, 0) with 2 and -3, one in cell
// (1, 1) with 4. Node (1, 1) is a corner of both cells.
VoxelPoints voxel_three_points(int type = DTYPE_FLOAT) {
    VoxelPoints p;
    p.nspace = 2;
    p.xyz = {0.5f, 0.5f, 0.5f, 0.5f, 1.5f, 1.5f};
    p.comps.push_back({type, 1, {2, -3, 4}, "s"});
    return p;
}
// voxel_points holds the lower corner and then the upper one, (0, 0) and (2, 2), so the nodes are
// 1 apart. AMisNormal = 1 gives contributions equal weight, and -1 marks nodes no point reached.
const char* const kVoxelGrid3 =
    "crop_flag = 1; voxel_points = {0, 0, 2, 2}; voxel_dims = {3, 3, 1}; AMisNormal = 1; "
    "null_value = -1;";

TEST_F(VoxelScatterTest, EveryOptionCombinesTheContributionsItsOwnWay) {
    struct Case {
        int option;
        const char* what;
        int want_type;
        // nodes (0, 0), (1, 1), (2, 2) and the untouched (2, 0)
        double n00, n11, n22, n20;
    };
    // Node (1, 1) receives 2, -3 and 4: mean 1, sum 3, sum of squares 4 + 9 + 16 = 29. Node (0, 0)
    // receives 2 and -3. Its largest magnitude is 3, without the sign, while its maximum is 2. The
    // count comes out as DTYPE_INT although the input is float.
    const Case cases[] = {
        {0, "mean", DTYPE_FLOAT, -0.5, 1, 4, -1},
        {1, "maximum", DTYPE_FLOAT, 2, 4, 4, -1},
        {2, "minimum", DTYPE_FLOAT, -3, -3, 4, -1},
        {3, "largest magnitude", DTYPE_FLOAT, 3, 4, 4, -1},
        {4, "smallest magnitude", DTYPE_FLOAT, 2, 2, 4, -1},
        {5, "sum", DTYPE_FLOAT, -1, 3, 4, -1},
        {6, "sum of squares", DTYPE_FLOAT, 13, 29, 16, -1},
        {7, "count", DTYPE_INT, 2, 3, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const OMobj_id m =
            module(voxel_three_points(),
                   std::string(kVoxelGrid3) + " interpOption = " + std::to_string(c.option) + ";");
        kt_test::Capture cap;
        ASSERT_EQ(scatuniADD_update(m, 0, 0), 1);
        EXPECT_EQ(cap.count(), 0u) << cap.text();
        int type = -1;
        const std::vector<double> v = values(m, 0, &type);
        ASSERT_EQ(v.size(), 9u);
        EXPECT_EQ(type, c.want_type);
        // The first axis runs fastest, so node (x, y) is at x + 3y: (1, 1) is 4, (2, 2) is 8 and
        // (2, 0) is 2.
        EXPECT_DOUBLE_EQ(v[0], c.n00);
        EXPECT_DOUBLE_EQ(v[4], c.n11);
        EXPECT_DOUBLE_EQ(v[8], c.n22);
        EXPECT_DOUBLE_EQ(v[2], c.n20);
    }
}

// The points come in pairs of coordinates: read by threes they would land elsewhere (and past
// the end of the array).
TEST_F(VoxelScatterTest, TwoDimensionalPointsMakeAFlatGrid) {
    const OMobj_id m =
        module(voxel_three_points(), std::string(kVoxelGrid3) + " interpOption = 7;");
    ASSERT_EQ(scatuniADD_update(m, 0, 0), 1);
    const OMobj_id out = OMfind_str_subobj(m, "out_fld", 0);
    int ndim = 0, nspace = 0;
    int64_t* dims = nullptr;
    ASSERT_EQ(FLDget_dims(out, &dims, &ndim), 1);
    EXPECT_EQ(ndim, 2);
    EXPECT_EQ(std::vector<int64_t>(dims, dims + 2), (std::vector<int64_t>{3, 3}));
    ARRfree_f(dims);
    EXPECT_EQ(FLDget_nspace(out, &nspace), 1);
    EXPECT_EQ(nspace, 2);
    // The two points in cell (0, 0) count at nodes 0, 1, 3 and 4, the one in cell (1, 1) at 4, 5,
    // 7 and 8. Node 4 gets 2 + 1 = 3, and nodes 2 and 6 keep the null value.
    EXPECT_EQ(values(m, 0), (std::vector<double>{2, 2, -1, 2, 3, 1, -1, 1, 1}));
}

TEST_F(VoxelScatterTest, WeightsAndNearestCorners) {
    // One point on node (1, 1) with 10, one at (1.5, 1.5) with 0, on the 3 x 3 grid.
    VoxelPoints p;
    p.xyz = {1, 1, 1.5f, 1.5f};
    p.comps.push_back({DTYPE_DOUBLE, 1, {10, 0}, "s"});
    // The second point is sqrt(0.5) away from all four corners of its cell, so its weight of
    // 1/distance is about 1.414 at each of them.
    const double w = 1 / std::sqrt(0.5);
    struct Case {
        const char* what;
        std::string members;
        std::vector<double> want;
    };
    const std::string grid =
        "crop_flag = 1; voxel_points = {0, 0, 2, 2}; voxel_dims = {3, 3, 1}; null_value = -1; "
        "interpOption = 0;";
    // In the first case node 5 is 1 from the first point: 10 * 1 / (1 + w), about 4.14. Node 8 is
    // sqrt(2) from it, weight 0.707, against 1.414 for the second point: 7.07 / 2.12 = 10/3. With
    // nlayer 1 both points end on node 4, the second by the tie, giving (10 + 0) / 2 = 5.
    const Case cases[] = {
        {"a point on a node weighs 100, others 1/distance",
         grid + " AMisNormal = 0; order = 1;",
         {-1, -1, -1, -1, (100 * 10.0) / (100 + w), 10 / (1 + w), -1, 10 / (1 + w), 10.0 / 3}},
        {"order 0: the plain mean",
         grid + " AMisNormal = 0; order = 0;",
         {-1, -1, -1, -1, 5, 5, -1, 5, 5}},
        {"nearest corner only; a tie goes to the corner met first",
         grid + " AMisNormal = 1; nlayer = 1;",
         {-1, -1, -1, -1, 5, -1, -1, -1, -1}},
        {"range_k 0 on a flat grid: half of its one layer is still that layer",
         grid + " AMisNormal = 1; range_k = 0;",
         {-1, -1, -1, -1, 5, 5, -1, 5, 5}},
        {"a wider window: two nodes each way",
         grid + " AMisNormal = 1; range_i = 2; range_j = 2;",
         {5, 5, 5, 5, 5, 5, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const OMobj_id m = module(p, c.members);
        ASSERT_EQ(scatuniADD_update(m, 0, 0), 1);
        const std::vector<double> v = values(m, 0);
        ASSERT_EQ(v.size(), c.want.size());
        for (size_t k = 0; k < v.size(); ++k) EXPECT_NEAR(v[k], c.want[k], 1e-5) << "node " << k;
    }
}

TEST_F(VoxelScatterTest, FacesOfTheBoxAndPointsOutsideIt) {
    // On the upper corner, just past it, and below the box.
    VoxelPoints p;
    // With nodes 1 apart, the coordinate 2 divides to cell 2, which does not exist, so a point on
    // the upper face belongs to cell 1. The -0.01 would become cell 0 if it were merely cut to an
    // integer, so it shows that points below the box are dropped as well.
    p.xyz = {2, 2, 2.01f, 1, -0.01f, 1};
    p.comps.push_back({DTYPE_FLOAT, 1, {1, 1, 1}, "s"});
    const OMobj_id m = module(p, std::string(kVoxelGrid3) + " interpOption = 7;");
    ASSERT_EQ(scatuniADD_update(m, 0, 0), 1);
    // Only the first point counts, in the last cell.
    EXPECT_EQ(values(m, 0), (std::vector<double>{-1, -1, -1, -1, 1, 1, -1, 1, 1}));
}

TEST_F(VoxelScatterTest, ComponentsAndTypes) {
    VoxelPoints p = voxel_three_points();
    p.comps.clear();
    // Two values per point: (2, 20), (-3, -30) and (4, 40). The output holds them as two
    // components of one value each, so the byte component that follows is output component 2.
    p.comps.push_back({DTYPE_FLOAT, 2, {2, 20, -3, -30, 4, 40}, "vel"});
    p.comps.push_back({DTYPE_BYTE, 1, {200, 100, 50}, "b"});
    const OMobj_id m = module(p, std::string(kVoxelGrid3) + " interpOption = 5;");
    ASSERT_EQ(scatuniADD_update(m, 0, 0), 1);
    int t0 = -1, t2 = -1;
    // At node 4 all three points meet: 2 - 3 + 4 = 3, and 20 - 30 + 40 = 30 in the next component.
    EXPECT_EQ(values(m, 0, &t0)[4], 3);
    EXPECT_EQ(values(m, 1)[4], 30);
    // A byte sum stops at 255.
    EXPECT_EQ(values(m, 2, &t2)[4], 255);
    EXPECT_EQ(values(m, 2)[8], 50);
    EXPECT_EQ(t0, DTYPE_FLOAT);
    EXPECT_EQ(t2, DTYPE_BYTE);
    char label[32] = {};
    // Output component 1 is the second half of the vector and still carries the label of the input
    // component it came from.
    EXPECT_EQ(FLDget_node_data_label(OMfind_str_subobj(m, "out_fld", 0), 1, label, 32), 1);
    EXPECT_STREQ(label, "vel");
}

TEST_F(VoxelScatterTest, QuietRuns) {
    struct Case {
        const char* what;
        std::string members;
        bool writes;
    };
    // Both runs return 1 without a report. They differ in the output: trigger 0 leaves none, while
    // method 1 produces the grid with nine null values.
    const Case cases[] = {
        {"trigger 0", std::string(kVoxelGrid3) + " trigger = 0;", false},
        {"method 1 leaves the null value", std::string(kVoxelGrid3) + " interpMethod = 1;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const OMobj_id m = module(voxel_three_points(), c.members);
        kt_test::Capture cap;
        EXPECT_EQ(scatuniADD_update(m, 0, 0), 1);
        EXPECT_EQ(cap.count(), 0u) << cap.text();
        const std::vector<double> v = values(m, 0);
        if (c.writes)
            EXPECT_EQ(v, std::vector<double>(9, -1));
        else
            EXPECT_TRUE(v.empty());
    }
}

TEST_F(VoxelScatterTest, RefusalsAreReportedAndFail) {
    VoxelPoints flat_points = voxel_three_points();
    // Sets each x to 1 and keeps the y values, so the points have no extent on axis 0. The loop
    // below does the same to y with nan.
    for (size_t k = 0; k < flat_points.xyz.size(); k += 2) flat_points.xyz[k] = 1;
    VoxelPoints nan_points = voxel_three_points();
    for (size_t k = 1; k < nan_points.xyz.size(); k += 2)
        nan_points.xyz[k] = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        VoxelPoints points;
        std::string members;
        const char* says;
        // A member to take away after parsing, for the case where a value is missing altogether
        // and not merely wrong.
        const char* unset = nullptr;
    };
    // The members are appended to kVoxelGrid3 and override it. The box {2, 0, 0, 2} runs from 2 to
    // 0 on axis 0. With crop_flag = 0 the extent is taken from the points, which is how the flat
    // and nan points come to be refused.
    const Case cases[] = {
        {"no crop_flag", voxel_three_points(), "", "ERR : can't get crop_flag.\n", "crop_flag"},
        {"option 8", voxel_three_points(), " interpOption = 8;",
         "wrong interpolation Option ID is set.\n"},
        {"option -1", voxel_three_points(), " interpOption = -1;",
         "wrong interpolation Option ID is set.\n"},
        {"method 2", voxel_three_points(), " interpMethod = 2;",
         "wrong interpolation method ID is set.\n"},
        {"signed characters", voxel_three_points(DTYPE_CHAR), "",
         "ERR: wrong data type (string).\n"},
        {"a box of too few values", voxel_three_points(), " voxel_points = {0, 0, 2};",
         "voxel_points"},
        {"a grid of no nodes", voxel_three_points(), " voxel_dims = {3, 0, 1};", "not a grid"},
        // Boxes of no width where the grid has nodes, reversed or of points that are no numbers.
        {"a box of no width", voxel_three_points(), " voxel_points = {0, 1, 2, 1};",
         "voxel_points 1 to 1 on axis 1 is no extent for 3 nodes.\n"},
        {"a reversed box", voxel_three_points(), " voxel_points = {2, 0, 0, 2};",
         "voxel_points 2 to 0 on axis 0 is no extent for 3 nodes.\n"},
        {"points on a line across the grid", flat_points, " crop_flag = 0;",
         "the points' extent 1 to 1 on axis 0 is no extent for 3 nodes.\n"},
        {"points that are no numbers", nan_points, " crop_flag = 0;",
         "the points' extent nan to nan on axis 1 is no extent for 3 nodes.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const OMobj_id m = module(c.points, std::string(kVoxelGrid3) + c.members);
        if (c.unset) kt::om::Params(m).unset(c.unset);
        // Read before the run, so that the last check can show that a refused run leaves the
        // output as it found it.
        const std::vector<double> before = values(m, 0);
        kt_test::Capture cap;
        EXPECT_EQ(scatuniADD_update(m, 0, 0), 0);
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_NE(cap.text().find(c.says), std::string::npos) << cap.text();
        EXPECT_EQ(values(m, 0), before);
    }
}

// Whichever allocation fails, the module gives up at once, saying so without repeating
// itself, or succeeds.
TEST_F(VoxelScatterTest, ExhaustedMemoryIsReportedOnceAndFails) {
    int failures = 0;
    // Fails one allocation per round, the first, then the second, and so on. Rounds may succeed,
    // for example when the run needs fewer allocations than nth, and then nothing may be reported.
    for (int nth = 1; nth <= 12; ++nth) {
        SCOPED_TRACE(nth);
        reset();
        const OMobj_id m = module(voxel_three_points(), std::string(kVoxelGrid3));
        kt_test::Capture cap;
        // Set after module() has built the field, so that the count covers the module's run, and
        // cleared right after it, because the checks below allocate too.
        ARRtest_fail_nth(nth);
        const int r = scatuniADD_update(m, 0, 0);
        ARRtest_fail_nth(0);
        if (r == 1) {
            EXPECT_EQ(cap.count(), 0u) << cap.text();
            continue;
        }
        ++failures;
        EXPECT_GE(cap.count(), 1u);
        // Sorting brings equal lines together, so adjacent_find discovers a repeated report
        // wherever it was made.
        std::vector<std::string> lines = kt_test::report_lines(cap.records());
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end()) << cap.text();
    }
    // Guards the test itself: if no round failed, the forced failures never reached the module.
    EXPECT_GT(failures, 0);
}

TEST_F(VoxelScatterTest, TheGridIsTheSameOnEveryThreadCount) {
    VoxelPoints p;
    p.nspace = 3;
    VoxelPoints::Comp comp{DTYPE_FLOAT, 1, {}, "s"};
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same points on
    // every run.
    uint32_t s = 12345u;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2 to the 24th give a value from 0 up to but not including
        // 1, and a float holds it exactly.
        return static_cast<float>(s >> 8) / 16777216.0f;
    };
    for (int k = 0; k < 3000; ++k) {
        // Separate declarators are evaluated from left to right, so the three draws go to x, y and
        // z in a fixed order.
        const float x = next(), y = next(), z = next();
        p.xyz.insert(p.xyz.end(), {x, y, z});
        comp.v.push_back(std::sin(7 * x) + y * z);
    }
    p.comps.push_back(comp);
    // Means and sums of floats depend on the order of adding, so these settings show a difference
    // if the split among threads changes that order. The first also has a wider window, in which
    // more points share a node.
    const std::string settings[] = {
        "interpOption = 0; AMisNormal = 0; order = 2; range_i = 2; range_j = 2; range_k = 2;",
        "interpOption = 5;",
        "interpOption = 0; nlayer = 1; AMisNormal = 0;",
    };
    for (const std::string& set : settings) {
        SCOPED_TRACE(set);
        std::vector<double> first;
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(threads);
            reset();
            kt::set_thread_count(threads);
            const OMobj_id m = module(p, "voxel_dims = {17, 13, 19}; " + set);
            ASSERT_EQ(scatuniADD_update(m, 0, 0), 1);
            const std::vector<double> v = values(m, 0);
            ASSERT_EQ(v.size(), 17u * 13 * 19);
            // The one-thread run comes first and is the reference. The others are compared for
            // exact equality, with no tolerance.
            if (first.empty())
                first = v;
            else
                EXPECT_EQ(v, first);
        }
    }
}

}  // namespace
