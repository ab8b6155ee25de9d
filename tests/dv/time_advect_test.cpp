// Advection through time steps: the times and seeds of a sequence of steps (ages and release
// times, reseeding, probes placed by their transforms), the time values spread over traced
// streamlines, and steps or arrays that do not fit refused in one line.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "src/dv/time_advect.h"
#include "tests/dv/advect_fixture.h"

namespace {

using namespace kt_advect_test;

// build parses the two meshes before the module, whose probe members refer to them by name. step
// then sets the step number and label and runs the module, and seeds reads the points it put out.
class TimeAdvect : public AdvectTest {
  protected:
    // The module on two probes: "fresh" with the points given, "carried" likewise.
    void build(const std::string& params, const std::string& fresh = "1,2,3, 4,5,6",
               const std::string& carried = "7,8,9") {
        // Derives the number of points from the commas: 1,2,3, 4,5,6 has 5 of them, and (5 + 1) /
        // 3 = 2.
        const auto count = [](const std::string& s) {
            return std::to_string((std::count(s.begin(), s.end(), ',') + 1) / 3);
        };
        ASSERT_TRUE(parse("Mesh fresh { nnodes = " + count(fresh) +
                          "; nspace = 3; coordinates { values = {" + fresh + "}; }; };"));
        ASSERT_TRUE(parse("Mesh carried { nnodes = " + count(carried) +
                          "; nspace = 3; coordinates { values = {" + carried + "}; }; };"));
        ASSERT_TRUE(parse("Keltrova.KTtime_advect m { &in_probe => <-.fresh; "
                          "&in_probe2 => <-.carried; " +
                          params + " };"));
        m = obj("m");
    }
    // Runs step k with the label given.
    int step(int k, const std::string& label) {
        // Steps count from 1, and the time of step k lands in entry k - 1 of the time array. That
        // time is the number at the head of the label, so 1.25 s is recorded as 1.25.
        EXPECT_EQ(OMset_name_int_val(m, OMstr_to_name("current_step"), k), 1);
        EXPECT_EQ(OMset_name_str_val(m, OMstr_to_name("current_step_label"), label.c_str()), 1);
        return KTtime_advect_func(m, 0, 0);
    }
    std::vector<float> seeds() { return coords_of(obj("m.out_probe")); }
    OMobj_id m = OMnull_obj;
};

TEST_F(TimeAdvect, StepsRecordTimesAndSeeds) {
    build("time = {0, 0, 0, 0}; time_count = 0.5; use_time_data = 1; in_time_data = {2,2,2};");
    ASSERT_EQ(step(1, "0 s"), 1);
    EXPECT_EQ(real(m, "total_time_count"), 0);
    EXPECT_EQ(real(m, "calc_time"), 0);
    EXPECT_EQ(real(m, "out_time"), 0);
    // Step 1 starts from the fresh probe alone and does not use in_time_data; its 2 points get 3
    // values of time_count each.
    EXPECT_EQ(seeds(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(floats(m, "out_time_data"), std::vector<float>(6, 0.5f));

    // Step 2 has to run before step 3, because out_time is the difference from the previous entry:
    // 1.25 - 0.5 = 0.75. total_time_count gains time_count with both steps, 0.5 + 0.5 = 1.
    // in_time_data stays at 2 between the steps, so the age after step 3 is 2 + 0.5.
    ASSERT_EQ(step(2, "0.5 s"), 1);
    ASSERT_EQ(step(3, "1.25 s"), 1);
    EXPECT_EQ(floats(m, "time"), (std::vector<float>{0, 0.5f, 1.25f, 0}));
    EXPECT_FLOAT_EQ(real(m, "out_time"), 0.75);
    EXPECT_FLOAT_EQ(real(m, "calc_time"), 1.25);
    EXPECT_EQ(real(m, "total_time_count"), 1.0);
    EXPECT_EQ(seeds(), (std::vector<float>{7, 8, 9}));  // the carried particle alone
    EXPECT_EQ(floats(m, "out_time_data"), std::vector<float>(3, 2.5f));  // its age grows
}

// Fresh seeds are due when k - 1 is a multiple of release_step: at steps 4 and 7 for a
// release_step of 3, but not at step 3. A release_step of 0 adds none at step 4. They are put
// after the carried particles. Mode 0 treats the values as ages and adds time_count, 3 + 0.5 =
// 3.5; mode 1 leaves the carried 3 as it is, since a release time does not change.
TEST_F(TimeAdvect, FreshSeedsJoinEveryReleaseStep) {
    struct Case {
        int release_step, k;
        int mode;
        std::vector<float> seeds, times;
    } cases[] = {
        {3, 4, 0, {7, 8, 9, 1, 2, 3, 4, 5, 6}, {3.5f, 3.5f, 3.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {3, 3, 0, {7, 8, 9}, {3.5f, 3.5f, 3.5f}},
        {3, 7, 1, {7, 8, 9, 1, 2, 3, 4, 5, 6}, {3, 3, 3, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {0, 4, 0, {7, 8, 9}, {3.5f, 3.5f, 3.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "release_step " << c.release_step << " step " << c.k);
        reload();
        build("time = {0,0,0,0,0,0,0,0}; time_count = 0.5; total_time_count = 0; use_time_data = 1; "
              "in_time_data = {3,3,3}; release_step = " +
              std::to_string(c.release_step) + "; time_data_mode = " + std::to_string(c.mode) +
              ";");
        ASSERT_EQ(step(c.k, "1"), 1);
        EXPECT_EQ(seeds(), c.seeds);
        EXPECT_EQ(floats(m, "out_time_data"), c.times);
    }
}

// The centre is subtracted before the matrix turns the point. This point lies on the turning axis
// through the centre, so the quarter turn leaves it in place and only the translation by 10 shows;
// turned about the origin it would move.
TEST_F(TimeAdvect, ProbesArePlacedByTheirTransforms) {
    ASSERT_TRUE(parse("Mesh flat { nnodes = 1; nspace = 2; coordinates { values = {1, 2}; }; "
                      "xform { center = {1, 2, 3}; xlate = {10, 0, 0}; "
                      "mat = {0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1}; }; };"));
    int64_t n = 0;
    ArrBlock<float> pts;
    ASSERT_EQ(KTprobe_world_coords(obj("flat"), &n, &pts), 1);
    ASSERT_EQ(n, 1);
    // d = (0, 0, -3): lifted to z = 0 before the transform; then + centre + translation.
    EXPECT_EQ(std::vector<float>(pts.get(), pts.get() + 3), (std::vector<float>{11, 2, 0}));

    // One coordinate per node is refused with 0, unlike two, which are lifted.
    ASSERT_TRUE(parse("Mesh line1 { nnodes = 2; nspace = 1; coordinates { values = {1, 2}; }; };"));
    EXPECT_EQ(KTprobe_world_coords(obj("line1"), &n, &pts), 0);
}

// The time value case runs at step 2, since step 1 takes no carried particles. Its one particle
// needs 3 values and has 2, and its time array is long enough, so this check alone can refuse it.
// A refused step leaves out_probe without points.
TEST_F(TimeAdvect, StepsThatDoNotFitAreRefusedInOneLine) {
    struct Case {
        const char* what;
        std::string params;
        int k;
        const char* text;
    } cases[] = {
        {"step 0 has no entry", "time = {0, 0};", 0,
         "current_step is 0, not a step number counted from 1"},
        {"a time array shorter than the steps", "time = {0, 0};", 3,
         "the time array has 2 entries, none for step 3"},
        {"time values shorter than the carried particles",
         "time = {0, 0, 0}; use_time_data = 1; in_time_data = {1, 1};", 2,
         "in_time_data holds 2 values, too few for 1 carried particles of 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        build(c.params);
        kt_test::Capture capture;
        EXPECT_EQ(step(c.k, "1"), 0);
        ASSERT_EQ(capture.count(), 1u) << capture.text();
        EXPECT_EQ(capture.records()[0].routine, "time_advect");
        EXPECT_EQ(capture.records()[0].text, c.text);
        EXPECT_TRUE(seeds().empty());
    }
}

// The i-th triple of seed values belongs to the i-th streamline and is written to its nodes from
// first to last. Two lines therefore need 6 values, and node 8, which is on neither, gets 0. With
// nodes 0 to 8 a line ending at 12 is refused.
TEST_F(TimeAdvect, TimeValuesFollowTheirStreamlines) {
    Paths lines;
    for (int i = 0; i < 9; ++i) {
        lines.xyz.insert(lines.xyz.end(), {static_cast<float>(i), 0, 0});
        lines.v.insert(lines.v.end(), {1, 0, 0});
    }
    struct Case {
        const char* what;
        std::vector<int64_t> lines;
        std::string seeds;
        int result;
        std::vector<float> values;  // the first of three per node
        const char* text;
    } cases[] = {
        {"two lines, a node on none", {0, 4, 5, 7}, "1,1,1, 4,4,4", 1, {1, 1, 1, 1, 1, 4, 4, 4, 0},
         nullptr},
        {"fewer seed values than lines", {0, 4, 5, 7}, "1,1,1", 0, {},
         "in_time_data holds 3 values, too few for 2 streamlines of 3"},
        {"a line past the nodes", {0, 4, 5, 12}, "1,1,1, 4,4,4", 0, {},
         "streamline 1 runs from node 5 to 12, outside the 9 nodes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        lines.lines = c.lines;
        paths_field("f", lines);
        ASSERT_TRUE(parse("Keltrova.KTtime_advect_time_data td { &in => <-.f; in_time_data = {" +
                          c.seeds + "}; };"));
        kt_test::Capture capture;
        EXPECT_EQ(KTtime_advect_time_data_func(obj("td"), 0, 0), c.result);
        std::vector<float> first;
        const std::vector<float> got = floats(obj("td"), "out_time_data");
        // A refused case leaves out_time_data empty, so the loop does not run and first matches
        // the empty list expected.
        for (size_t i = 0; i < got.size(); i += 3) {
            first.push_back(got[i]);
            EXPECT_EQ(got[i + 1], got[i]);
            EXPECT_EQ(got[i + 2], got[i]);
        }
        EXPECT_EQ(first, c.values);
        if (c.text) {
            ASSERT_EQ(capture.count(), 1u) << capture.text();
            EXPECT_EQ(capture.records()[0].text, c.text);
        } else {
            EXPECT_EQ(capture.count(), 0u) << capture.text();
        }
    }
}

}  // namespace
