// The tailed particle advection through its object definition: particles by age along hand-made
// polylines, the tails of every style, time values in place of velocities, the paths kept and
// stepped in accumulated mode, and hostile path fields each refused in one line.
#include <cstdint>
#include <string>
#include <vector>

#include "src/dv/tailed_advect.h"
#include "tests/dv/advect_fixture.h"

namespace {

using namespace kt_advect_test;

// Holds the handles of one module, its particles and its tails. A test makes the path field f
// before it calls build, because build connects the module to that name. After a reload build has
// to run again to look the handles up anew.
class TailedAdvect : public AdvectTest {
  protected:
    // Returns nothing because the ASSERT macros of GoogleTest need a void function; a failed parse
    // ends build, not the test that called it.
    void build(const std::string& params) {
        ASSERT_TRUE(parse("Keltrova.KTtailed_advect adv { in => <-.f; " + params + " };"));
        adv = obj("adv");
        out = obj("adv.out");
        tracer = obj("adv.out_tracer");
    }
    // Takes the first coordinate of each output node. The check on nsp keeps the loop from
    // standing still when the output has no dimension.
    std::vector<float> particle_x() {
        std::vector<float> x;
        const std::vector<float> xyz = coords_of(out);
        const int nsp = nspace_of(out);
        for (size_t i = 0; nsp > 0 && i < xyz.size(); i += static_cast<size_t>(nsp))
            x.push_back(xyz[i]);
        return x;
    }
    OMobj_id adv = OMnull_obj, out = OMnull_obj, tracer = OMnull_obj;
};

const std::vector<float> kUnit(11, 1.0f);  // x = 0 .. 10 at unit speed: travel time is distance

// A particle sits on the start node of the first segment whose end time is at least its age. At
// unit speed age 2.5 lies in segment 2-3 and gives node 2, while age 1 is reached at the end of
// segment 0-1 and gives node 0. Releases at 0, 3, 6 and 9 have ages 10, 7, 4 and 1 at time 10, and
// the output lists the youngest first. On the short line ages 4 and 2.5 exceed the travel time of
// 2, so only age 1 remains.
TEST_F(TailedAdvect, ParticlesSitOnTheNodeWhereTheirAgeIsReached) {
    struct Case {
        const char* what;
        Paths in;
        std::string params;
        int result;
        std::vector<float> x;  // the particles, in order
    } cases[] = {
        {"one release: the node starting the segment", x_line(0, 1, kUnit), "time = 2.5;", 1, {2}},
        {"ages 1, 4, 7, 10", x_line(0, 1, kUnit),
         "time = 10; start_time = 0; release_interval = 3;", 1, {0, 3, 6, 9}},
        {"ages 0, 3, 6, 9: age 0 on the first node", x_line(0, 1, kUnit),
         "time = 9; release_interval = 3;", 1, {0, 2, 5, 8}},
        {"older than the line is long: not emitted", x_line(0, 1, {1, 1, 1}),
         "time = 4; release_interval = 1.5;", 1, {0}},
        // Segments 0-1 and 2-3 at mean speed 0.5 take 2 each, 1-2 at speed 0 adds nothing.
        {"a segment of zero speed adds no time", x_line(0, 1, {1, 0, 0, 1}), "time = 3;", 1, {2}},
        {"a line of one node: no particle", [] {
             Paths p = x_line(0, 1, {1, 1});
             p.lines = {1, 1};
             return p;
         }(),
         "time = 0;", 1, {}},
        {"before the first release: nothing, and 0", x_line(0, 1, kUnit),
         "time = 1; start_time = 5; release_interval = 1;", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        paths_field("f", c.in);
        build(c.params);
        kt_test::Capture capture;
        // A line without segments succeeds with no particles, whereas a time before the first
        // release returns 0. Neither writes a message, so a 0 without one means that there was
        // nothing to release yet.
        EXPECT_EQ(KTtailed_advect_update(adv, 0, 0), c.result);
        EXPECT_EQ(capture.count(), 0u) << capture.text();
        EXPECT_EQ(particle_x(), c.x);
        EXPECT_EQ(nnodes_of(out), static_cast<int64_t>(c.x.size()));
        if (c.x.empty()) continue;
        EXPECT_EQ(set_name(out), "Point");
        EXPECT_EQ(values_of(out).size(), 3 * c.x.size());
    }
}

// Style 1 counts the length back from the particle's node, max(10, 17 - 3) = 14, and style 0
// counts it on from the start of the line, min(17, 10 + 3) = 13. The other styles shown, 2 and -4,
// take the whole stretch. The clamping keeps a tail between the line's start and the particle, so
// at node 11 both styles give 10 to 11.
TEST_F(TailedAdvect, TailStyles) {
    struct Case {
        int64_t s, l, length;
        int style;
        KTtail tail;
    } cases[] = {
        {10, 11, 3, 1, {10, 11}}, {10, 17, 3, 1, {14, 17}}, {10, 17, 3, 0, {10, 13}},
        {10, 11, 3, 0, {10, 11}}, {10, 17, 3, 2, {10, 17}}, {10, 17, 3, -4, {10, 17}},
        {10, 10, 3, 1, {10, 10}}, {10, 17, 100, 1, {10, 17}},
    };
    for (const Case& c : cases) {
        const KTtail t = KTtail_of(c.s, c.l, c.length, c.style);
        EXPECT_EQ(t.first, c.tail.first) << c.s << " " << c.l << " style " << c.style;
        EXPECT_EQ(t.last, c.tail.last) << c.s << " " << c.l << " style " << c.style;
    }

    // Two lines, the second from node 11 on: a particle at nodes s + 1 and s + 7 of each.
    Paths two = x_line(0, 1, kUnit);
    Paths second = x_line(0, 1, kUnit);
    two.xyz.insert(two.xyz.end(), second.xyz.begin(), second.xyz.end());
    two.v.insert(two.v.end(), second.v.begin(), second.v.end());
    two.lines = {0, 10, 11, 21};
    struct Styled {
        int style;
        std::vector<int64_t> tails;
    } styles[] = {
        {0, {0, 1, 0, 3, 11, 12, 11, 14}},
        {1, {0, 1, 4, 7, 11, 12, 15, 18}},
        {2, {0, 1, 0, 7, 11, 12, 11, 18}},
    };
    for (const Styled& s : styles) {
        SCOPED_TRACE(s.style);
        reload();
        paths_field("f", two);
        // Releases at 0 and 6 give ages 8 and 2, reached at the ends of segments 7-8 and 1-2, so
        // the particles sit on nodes 7 and 1. The output goes line by line, the younger particle
        // first.
        build("time = 8; release_interval = 6; tracer_len = 3; tracer_style = " +
              std::to_string(s.style) + ";");
        ASSERT_EQ(KTtailed_advect_update(adv, 0, 0), 1);
        EXPECT_EQ(particle_x(), (std::vector<float>{1, 7, 1, 7}));
        EXPECT_EQ(nsets_of(tracer), 1);
        EXPECT_EQ(set_name(tracer), "Polyline");
        EXPECT_EQ(lines_of(tracer), s.tails);
        EXPECT_EQ(nnodes_of(tracer), 22);  // the tails index the path field's nodes
    }
}

// Far more particles than the lists are first made for: 1001 releases on one line, each with a
// tail longer than the line.
TEST_F(TailedAdvect, ManyParticlesWithLongTails) {
    paths_field("f", x_line(0, 1, kUnit));
    // 10 / 0.01 gives 1000 intervals and, with both ends counted, 1001 particles. The line has
    // only 10 segments, so a tail of 500 is cut at node 0 for all of them.
    build("time = 10; release_interval = 0.01; tracer_len = 500; tracer_style = 1;");
    ASSERT_EQ(KTtailed_advect_update(adv, 0, 0), 1);
    const std::vector<float> x = particle_x();
    ASSERT_EQ(x.size(), 1001u);
    const std::vector<int64_t> tails = lines_of(tracer);
    ASSERT_EQ(tails.size(), 2 * x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(tails[2 * i], 0) << i;
        // Node i of the line lies at x = i, so the last node of the tail must equal the particle's
        // x.
        EXPECT_EQ(static_cast<float>(tails[2 * i + 1]), x[i]) << i;
    }
}

// With a tail length of 0 the coordinates, lines and velocities reach the tracer as they came in.
TEST_F(TailedAdvect, WithoutTailsTheTracerIsThePathField) {
    Paths in = x_line(0, 1, kUnit);
    paths_field("f", in);
    build("time = 4; tracer_len = 0;");
    ASSERT_EQ(KTtailed_advect_update(adv, 0, 0), 1);
    EXPECT_EQ(coords_of(tracer), in.xyz);
    EXPECT_EQ(lines_of(tracer), in.lines);
    EXPECT_EQ(values_of(tracer), in.v);
}

TEST_F(TailedAdvect, ParticlesCarryTimeValuesOrVelocities) {
    Paths timed = x_line(0, 1, {2, 2, 2, 2, 2});
    // One time per node, 0 to 40, written three times to match the three values of the velocity.
    for (int i = 0; i < 5; ++i) timed.time.insert(timed.time.end(), 3, 10.0f * i);
    struct Case {
        const char* what;
        Paths in;
        std::vector<float> data;
    } cases[] = {
        // Age 1 is reached in segment 1-2 (0.5 per segment): t = (10 + 20) / 2.
        {"time values", timed, {15, 0, 0}},
        {"no time component: the velocity", x_line(0, 1, {2, 2, 2, 2, 2}), {2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        paths_field("f", c.in);
        // The particle stays on the start node of its segment, while its time is the mean of both
        // ends; the time fills the first value and the other two are 0. Asking for times on a
        // field without them falls back to the velocity and still succeeds.
        build("time = 1; use_time_data = 1;");
        ASSERT_EQ(KTtailed_advect_update(adv, 0, 0), 1);
        EXPECT_EQ(values_of(out), c.data);
        EXPECT_EQ(particle_x(), (std::vector<float>{1}));
    }
}

TEST_F(TailedAdvect, PathsInTwoDimensions) {
    Paths in;
    in.nspace = 2;
    in.B = 2;
    in.xyz = {0, 0, 3, 4, 6, 8};  // segments of length 5
    in.v = {5, 0, 5, 0, 5, 0};
    in.lines = {0, 2};
    paths_field("f", in);
    // At speed 5 a segment takes 1, so age 2 is reached at the end of segment 1-2 and the particle
    // sits on node 1, at (3, 4). A tail of one segment back from there is 0 to 1.
    build("time = 2; tracer_len = 1; tracer_style = 1;");
    ASSERT_EQ(KTtailed_advect_update(adv, 0, 0), 1);
    EXPECT_EQ(nspace_of(out), 2);
    EXPECT_EQ(coords_of(out), (std::vector<float>{3, 4}));
    EXPECT_EQ(values_of(out), (std::vector<float>{5, 0}));
    EXPECT_EQ(lines_of(tracer), (std::vector<int64_t>{0, 1}));
}

// Polylines are checked at both ends, so a bad first node is refused even when the last one fits.
// The times would have to hold 3 nodes of 3 values, 9 in all, and only 3 are given. The last case
// asks for about 10 / 1e-12 = 1e13 release times, which is reported as a failed allocation. After
// a refusal the output holds no coordinates.
TEST_F(TailedAdvect, HostilePathFieldsAreRefusedInOneLine) {
    Paths past_end = x_line(0, 1, {1, 1, 1});
    past_end.lines = {0, 7};
    Paths negative = x_line(0, 1, {1, 1, 1});
    negative.lines = {-3, 2};
    Paths long_vectors = x_line(0, 1, {1, 1});
    long_vectors.B = 4;
    long_vectors.v = {1, 0, 0, 0, 1, 0, 0, 0};
    Paths short_times = x_line(0, 1, {1, 1, 1});
    short_times.time = {0, 1, 2};  // one value per node, where the velocity has three
    short_times.time_veclen = 1;
    Paths no_data = x_line(0, 1, {1, 1});
    struct Case {
        const char* what;
        Paths in;
        std::string params;
        const char* text;
    } cases[] = {
        {"a polyline past the last node", past_end, "time = 1;",
         "polyline 0 of cell set 0 runs from node 0 to 7, outside the 3 nodes"},
        {"a polyline before the first node", negative, "time = 1;",
         "polyline 0 of cell set 0 runs from node -3 to 2, outside the 3 nodes"},
        {"a velocity of four values", long_vectors, "time = 1;",
         "the velocity has 4 values per node, not 1 to 3"},
        {"time values shorter than the nodes", short_times, "time = 1; use_time_data = 1;",
         "the time values are 3, too few for 3 nodes of 3"},
        {"a release interval far too small", x_line(0, 1, kUnit),
         "time = 10; release_interval = 1e-12;", "cannot allocate time array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        paths_field("f", c.in);
        build(c.params);
        kt_test::Capture capture;
        EXPECT_EQ(KTtailed_advect_update(adv, 0, 0), 0);
        ASSERT_EQ(capture.count(), 1u) << capture.text();
        EXPECT_EQ(capture.records()[0].routine, "advec");
        EXPECT_EQ(capture.records()[0].text, c.text);
        EXPECT_TRUE(coords_of(out).empty());
    }
}

TEST_F(TailedAdvect, NoNodesEmptiesBothOutputs) {
    paths_field("f", x_line(0, 1, kUnit));
    build("time = 4; tracer_len = 2;");
    ASSERT_EQ(KTtailed_advect_update(adv, 0, 0), 1);
    ASSERT_GT(nnodes_of(out), 0);
    // The outputs still hold the particles and tails of the first run, so the second must clear
    // them and not just return early. A path field without nodes counts as success.
    EXPECT_EQ(FLDset_nnodes(obj("f"), 0), 1);
    EXPECT_EQ(KTtailed_advect_update(adv, 0, 0), 1);
    EXPECT_EQ(nnodes_of(out), 0);
    EXPECT_EQ(nnodes_of(tracer), 0);
    EXPECT_EQ(nsets_of(out), 0);
}

TEST_F(TailedAdvect, AccumulatedPathsStartAsTheInputAndStep) {
    paths_field("f", x_line(0, 1, kUnit));
    // With time_advect = 0 the module keeps its own paths in isolines, which the first run fills
    // from the input.
    build("time_advect = 0; start_time = 0; time = 0; time_step_interval = 0.5;");
    ASSERT_EQ(KTtailed_advect_update(adv, 0, 0), 1);
    const OMobj_id isolines = obj("adv.isolines");
    EXPECT_EQ(coords_of(isolines), x_line(0, 1, kUnit).xyz);
    EXPECT_EQ(lines_of(isolines), (std::vector<int64_t>{0, 10}));
    EXPECT_EQ(particle_x(), (std::vector<float>{0}));
    EXPECT_EQ(integer(adv, "time_step_number"), 0);

    // time 1.49: trunc((0.005 + 1.49) / 0.5) = 2, and the particles become the next seeds. The
    // lines of "in", taken as traced from the particle at their first node, splice back onto
    // the same path.
    EXPECT_EQ(OMset_name_real_val(adv, OMstr_to_name("time"), 1.49), 1);
    ASSERT_EQ(KTtailed_advect_update(adv, 0, 0), 1);
    EXPECT_EQ(lines_of(isolines), (std::vector<int64_t>{0, 10}));
    EXPECT_EQ(integer(adv, "time_step_number"), 2);
    // Age 1.49 lies in segment 1-2 and gives node 1; cut down to the step time 2 * 0.5 = 1 it
    // would give node 0.
    EXPECT_EQ(particle_x(), (std::vector<float>{1}));
    EXPECT_EQ(coords_of(obj("adv.new_probe")), coords_of(out));
}

}  // namespace
