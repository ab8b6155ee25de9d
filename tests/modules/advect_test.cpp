// The particle advection module through its object definition: particles placed by travel time
// along hand-made polylines (releases, zero-speed segments, lines traced backwards), particles
// on the lines of the streamline module, and refused inputs leaving an empty output.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// One polyline set over nodes with 3 coordinates and a velocity of veclen values each; lines
// are (first, last) pairs.
struct AdvectInput {
    // Three values for each node; the number of nodes is taken from this size.
    std::vector<float> xyz;
    int veclen = 3;
    std::vector<float> v;
    // Node numbers, both ends included: {0, 2} is one line over the nodes 0, 1 and 2.
    std::vector<int64_t> lines;
    const char* set_type = "Polyline";
};

// Builds a field called `name` from the input. It does not check the input for sense, so the tests
// for refusals can pass lines that leave the node range.
OMobj_id advect_field(const char* name, const AdvectInput& in) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field", name);
    const int64_t n = static_cast<int64_t>(in.xyz.size()) / 3;
    EXPECT_EQ(FLDset_nspace(f, 3), 1);
    EXPECT_EQ(FLDset_nnodes(f, n), 1);
    // A field without nodes stops here, with no coordinates, data or cell sets; the test of the
    // empty input relies on it.
    if (n == 0) return f;
    EXPECT_EQ(FLDset_coord(f, const_cast<float*>(in.xyz.data()), 3 * n, 0), 1);
    EXPECT_EQ(FLDset_coord_units(f, "m"), 1);
    EXPECT_EQ(FLDset_node_data_ncomp(f, 1), 1);
    EXPECT_EQ(FLDset_node_data_comp(f, 0, in.veclen, "velocity", "m/s"), 1);
    EXPECT_EQ(FLDset_node_data(f, 0, const_cast<float*>(in.v.data()), DTYPE_FLOAT,
                               static_cast<int64_t>(in.v.size()), 0),
              1);
    EXPECT_EQ(FLDadd_cell_set(f, in.set_type), 1);
    OMobj_id set = OMnull_obj;
    EXPECT_EQ(FLDget_cell_set(f, 0, &set), 1);
    const int64_t nlines = static_cast<int64_t>(in.lines.size()) / 2;
    // The same pairs serve both kinds of set: a polyline takes each pair as its first and last
    // node, any other set type as the two nodes of one cell.
    if (std::string(in.set_type) == "Polyline") {
        EXPECT_EQ(FLDset_npolys(set, static_cast<int>(nlines)), 1);
        EXPECT_EQ(FLDset_poly_connect(set, const_cast<int64_t*>(in.lines.data()), 2 * nlines, 0),
                  1);
    } else {
        EXPECT_EQ(FLDset_ncells(set, nlines), 1);
        EXPECT_EQ(FLDset_node_connect(set, const_cast<int64_t*>(in.lines.data()), 2 * nlines, 0),
                  1);
    }
    return f;
}

// Nodes at x = x0, x0 + dx, ... on the x axis, each with the velocity (vx[i], 0, 0).
AdvectInput advect_x_line(float x0, float dx, const std::vector<float>& vx) {
    // Three speeds from x0 = 0 with dx = 1 give nodes at x = 0, 1 and 2 and the single line {0,
    // 2}. A negative dx lays the nodes out against the velocity.
    AdvectInput in;
    for (size_t i = 0; i < vx.size(); ++i) {
        in.xyz.insert(in.xyz.end(), {x0 + dx * static_cast<float>(i), 0, 0});
        in.v.insert(in.v.end(), {vx[i], 0, 0});
    }
    in.lines = {0, static_cast<int64_t>(vx.size()) - 1};
    return in;
}

class Advect : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_flow.v"}));
    }
    // Resets the object system between the rows of a table, so that each can use the names "f" and
    // "adv" again. All four definition files are then loaded anew, and the ids kept in adv and out
    // are stale until they are looked up again.
    void reload() {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_flow.v"}));
    }
    void build(const std::string& params) {
        // The module is wired to an object named "f" beside it, so the field must be created
        // before this call.
        ASSERT_TRUE(parse("Keltrova.DVadvect adv { in => <-.f; " + params + " };"));
        adv = obj("adv");
        out = obj("adv.out");
    }
    // The x of every particle, and that its velocity is (vx, 0, 0) for the vx given.
    std::vector<float> particle_x() {
        std::vector<float> x;
        const std::vector<float> xyz = coords_of(out);
        for (size_t i = 0; i < xyz.size(); i += 3) x.push_back(xyz[i]);
        return x;
    }
    // Empty means more than no nodes: cell sets, coordinates and data components must be gone as
    // well, so nothing of an earlier run is left.
    void expect_empty() {
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
        EXPECT_TRUE(coords_of(out).empty());
        EXPECT_EQ(ncomp_of(out), 0);
    }
    OMobj_id adv = OMnull_obj, out = OMnull_obj;
};

TEST_F(Advect, ParticlesByTravelTime) {
    const std::vector<float> unit(11, 1.0f);  // x = 0 .. 10 at unit speed: time is distance
    // Particles are released every interval and placed by their age, the latest first. At time 10
    // with interval 2.5 the ages are 0, 2.5, 5, 7.5 and 10. At time 4 with interval 1.5 they are
    // 1, 2.5 and 4, and since the line ends after 2, one particle remains.
    struct Case {
        const char* what;
        AdvectInput in;
        std::string params;
        std::vector<float> x;  // where the particles are, in order
        // The velocity is interpolated where the particle is. In the zero-speed row, time 3 leaves
        // 1 of the 2 units the last segment takes, so the particle is halfway, at 2.5 with speed
        // 0.5. A line traced backwards keeps the sign of its velocity.
        std::vector<float> vx;
    } cases[] = {
        {"one release", advect_x_line(0, 1, unit), "time = 2.5;", {2.5f}, {1}},
        {"time 0: the first node", advect_x_line(0, 1, unit), "time = 0;", {0}, {1}},
        {"negative time: the first node", advect_x_line(0, 1, unit), "time = -4;", {0}, {1}},
        {"five releases",
         advect_x_line(0, 1, unit),
         "time = 10; start_time = 0; release_interval = 2.5;",
         {0, 2.5f, 5, 7.5f, 10},
         {1, 1, 1, 1, 1}},
        {"one release before the second is due",
         advect_x_line(0, 1, unit),
         "time = 1; release_interval = 2.5;",
         {1},
         {1}},
        {"beyond the line's end: no particle",
         advect_x_line(0, 1, {1, 1, 1}),
         "time = 4; release_interval = 1.5;",
         {1},
         {1}},
        // Segments 0-1 and 2-3 at mean speed 0.5 take 2 each, 1-2 at speed 0 adds nothing.
        {"a segment of zero speed", advect_x_line(0, 1, {1, 0, 0, 1}), "time = 3;", {2.5f}, {0.5f}},
        {"a line traced backwards",
         advect_x_line(0, -1, {1, 1, 1}),
         "time = 1.5; direction = -1;",
         {-1.5f},
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        advect_field("f", c.in);
        build(c.params);
        // Building the object already runs the module, as other tests here show by checking the
        // output at once. This explicit run gives the result code and must lead to the same
        // particles.
        ASSERT_EQ(DVadvect_update(adv, 0, 0), 1);
        const std::vector<float> x = particle_x();
        // The sizes must agree before the loops below index both lists.
        ASSERT_EQ(x.size(), c.x.size());
        for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.x[i], 1e-5) << i;
        const std::vector<double> v = node_values(out, 0);
        ASSERT_EQ(v.size(), 3 * c.vx.size());
        for (size_t i = 0; i < c.vx.size(); ++i) {
            EXPECT_FLOAT_EQ(static_cast<float>(v[3 * i]), c.vx[i]) << i;
            EXPECT_EQ(v[3 * i + 1], 0.0);
        }
        ASSERT_EQ(set_names(out), std::vector<std::string>{"Point"});
        // Each particle is a point cell of its own, so the connectivity is simply 0, 1, 2 and so
        // on.
        std::vector<int64_t> nodes;
        for (int64_t i = 0; i < static_cast<int64_t>(c.x.size()); ++i) nodes.push_back(i);
        EXPECT_EQ(connect_of(cell_set(out, 0)), nodes);
        // The output takes the label and units of the velocity and the units of the coordinates
        // from its input.
        char label[64] = {}, units[64] = {};
        EXPECT_EQ(FLDget_node_data_label(out, 0, label, sizeof label), 1);
        EXPECT_EQ(FLDget_node_data_units(out, 0, units, sizeof units), 1);
        EXPECT_STREQ(label, "velocity");
        EXPECT_STREQ(units, "m/s");
        EXPECT_EQ(FLDget_coord_units(out, units, sizeof units), 1);
        EXPECT_STREQ(units, "m");
    }
}

TEST_F(Advect, BeforeTheFirstReleaseNothingAndNoMessage) {
    advect_field("f", advect_x_line(0, 1, {1, 1, 1}));
    build("time = 2;");
    // One particle has to be there first; otherwise the empty output checked at the end would
    // prove nothing.
    ASSERT_EQ(nnodes_of(out), 1);
    kt_test::Capture cap;
    ASSERT_TRUE(parse("adv { time = 0; start_time = 1; release_interval = 2.5; };"));
    // Time 0 lies before the start time 1, so no particle has been released. The update returns 0
    // and empties the output, but unlike a refused input this is no error and stays silent.
    EXPECT_EQ(DVadvect_update(adv, 0, 0), 0);
    EXPECT_EQ(reported(cap), "");
    expect_empty();
}

TEST_F(Advect, ParticlesOnTheLinesOfTheStreamlineModule) {
    // Rotation about z: the lines are circles, the speed is the radius, so a particle
    // released at (r, 0) has turned by `time` radians.
    Grid g;
    // The grid runs from -1 to 1 in x and y with 11 nodes at a spacing of 0.2, and from -0.2 to
    // 0.2 in z, so the seeds at z = 0 lie on its middle layer.
    g.n[0] = g.n[1] = 11;
    g.n[2] = 3;
    g.h = 0.2f;
    g.o[0] = g.o[1] = -1.0f;
    g.o[2] = -0.2f;
    // The velocity (-y, x, 0) turns everything about the z axis at one radian per unit of time.
    const NodeComp swirl{"swirl", 3, DTYPE_FLOAT, [](const float* p, double* o) {
                             o[0] = -p[1];
                             o[1] = p[0];
                             o[2] = 0;
                         }};
    grid_field("field", g, {swirl});
    OMobj_id seeds = FLDcreate(OMinst_obj, "Mesh", "seeds");
    // Two seeds on the x axis, at the radii 0.3 and 0.6, so both start at angle 0.
    float xyz[6] = {0.3f, 0, 0, 0.6f, 0, 0};
    ASSERT_EQ(FLDset_nspace(seeds, 3), 1);
    ASSERT_EQ(FLDset_nnodes(seeds, 2), 1);
    ASSERT_EQ(FLDset_coord(seeds, xyz, 6, 0), 1);
    ASSERT_TRUE(
        parse("Keltrova.DVstream st { in => <-.field; probe => <-.seeds; order = 4; "
              "nseg = 4; max_seg = 100; };"));
    // The streamlines feed the particles directly, which tests that the output of one module is a
    // valid input for the other.
    ASSERT_TRUE(parse("Keltrova.DVadvect adv { in => <-.st.out; time = 1; };"));
    out = obj("adv.out");
    ASSERT_EQ(nnodes_of(out), 2);
    const std::vector<float> p = coords_of(out);
    for (int i = 0; i < 2; ++i) {
        const double r = i == 0 ? 0.3 : 0.6;
        // The radius must stay within 1 percent. The angle is 1 radian for both seeds, because the
        // outer one is faster by the same factor as its circle is longer.
        EXPECT_NEAR(std::hypot(p[3 * i], p[3 * i + 1]), r, 0.01 * r);
        EXPECT_NEAR(std::atan2(p[3 * i + 1], p[3 * i]), 1.0, 0.02);
    }
}

TEST_F(Advect, RefusedInputsLeaveAnEmptyOutput) {
    // This input is complete as it stands; its row sets no_components, and the loop then takes the
    // velocity away from the finished field.
    AdvectInput no_comp = advect_x_line(0, 1, {1, 1});
    AdvectInput hexes = advect_x_line(0, 1, {1, 1});
    hexes.set_type = "Line";
    AdvectInput past_end = advect_x_line(0, 1, {1, 1});
    // The field has two nodes, 0 and 1, so a last node of 5 leaves the range.
    past_end.lines = {0, 5};
    AdvectInput four;
    four.xyz = {0, 0, 0, 1, 0, 0};
    // The data is laid out as four values for each of the two nodes, so its size is consistent and
    // the component length alone is refused.
    four.veclen = 4;
    four.v = {1, 0, 0, 0, 1, 0, 0, 0};
    four.lines = {0, 1};
    struct Case {
        const char* what;
        AdvectInput in;
        bool no_components;
        std::string params;
        const char* message;
    } cases[] = {
        {"no component", no_comp, true, "",
         "advec: advec: no time  component in the input field\n"},
        {"a set of lines, not polylines", hexes, false, "",
         "advec: cell set 0 is not a polyline set\n"},
        {"a polyline past the last node", past_end, false, "",
         "advec: polyline 0 of cell set 0 runs from node 0 to 5, outside the 2 nodes\n"},
        {"four values per node", four, false, "",
         "advec: the velocity has 4 values per node, not 1 to 3\n"},
        {"direction 2", advect_x_line(0, 1, {1, 1}), false, "direction = 2;",
         "advec: direction 2 is not 1 or -1\n"},
        {"a release interval far too small", advect_x_line(0, 1, {1, 1}), false,
         "release_interval = 1e-12;", "advec: cannot allocate time array\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        // A good run first: a refused one must not leave its particles behind.
        advect_field("good", advect_x_line(0, 1, {1, 1}));
        // The time 0.5 stays set when the object is changed below. In the row with interval 1e-12
        // it would therefore call for about 500000000000 releases.
        ASSERT_TRUE(parse("Keltrova.DVadvect adv { in => <-.good; time = 0.5; };"));
        adv = obj("adv");
        out = obj("adv.out");
        ASSERT_EQ(nnodes_of(out), 1);
        const OMobj_id f = advect_field("f", c.in);
        if (c.no_components) {
            // Setting the number of components to 0 after the field is built leaves its nodes and
            // polylines intact, so the missing data is the one reason for the refusal.
            ASSERT_EQ(FLDset_node_data_ncomp(f, 0), 1);
        }
        kt_test::Capture cap;
        ASSERT_TRUE(parse("adv { in => <-.f; " + c.params + " };"));
        EXPECT_EQ(DVadvect_update(adv, 0, 0), 0);
        // The expected text is searched for and not compared whole, so further output around it
        // does not fail the row.
        EXPECT_NE(reported(cap).find(c.message), std::string::npos) << reported(cap);
        expect_empty();
    }
}

TEST_F(Advect, AStopLeavesAnEmptyOutput) {
    advect_field("f", advect_x_line(0, 1, {1, 1, 1}));
    build("time = 1;");
    ASSERT_EQ(nnodes_of(out), 1);
    // A recorded run first shows where the module checks its status: twice, at 95 and at 100
    // percent. The stop set below then has a known place to take effect.
    OMstatus_record_start();
    ASSERT_EQ(DVadvect_update(adv, 0, 0), 1);
    const auto checks = OMstatus_record_stop();
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].percent, 95);
    EXPECT_EQ(checks[1].percent, 100);
    kt_test::Capture cap;
    // The next run is told to stop at its first check. It returns 0, reports that no particles
    // were placed and empties the output that the good run had filled.
    OMstatus_test_stop_at(1);
    EXPECT_EQ(DVadvect_update(adv, 0, 0), 0);
    EXPECT_EQ(reported(cap), "advec: no particles placed\n");
    expect_empty();
    OMstatus_check(0, "<Idle>", nullptr);
    // The stop setting is global and would reach later tests, so it is put back to 0 here.
    OMstatus_test_stop_at(0);
}

TEST_F(Advect, EmptyInputAndUnsetTime) {
    advect_field("f", AdvectInput{});
    kt_test::Capture cap;
    build("time = 1;");
    // A field without nodes is not an error: the update returns 1, gives an empty output and
    // reports nothing.
    EXPECT_EQ(DVadvect_update(adv, 0, 0), 1);
    expect_empty();
    EXPECT_EQ(reported(cap), "");

    // Without a time the update does nothing at all.
    advect_field("g", advect_x_line(0, 1, {1, 1}));
    ASSERT_TRUE(parse("adv.in => <-.g;"));
    // Wiring in a field with nodes runs the module at the time 1 still set, and the one particle
    // gives the next step something to preserve.
    ASSERT_EQ(nnodes_of(out), 1);
    ASSERT_TRUE(parse("adv.time = ;"));
    // With the time unset the update returns 0 like a refusal, but the output keeps its particle
    // instead of being emptied.
    EXPECT_EQ(DVadvect_update(adv, 0, 0), 0);
    EXPECT_EQ(nnodes_of(out), 1);
    EXPECT_EQ(reported(cap), "");
}

}  // namespace
