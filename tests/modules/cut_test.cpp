// The cut module through its object definition: nodes kept and made, the components carried
// onto both, nulls, cell data of the producing cells, inputs that give nothing, and a stop.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// The value is the node's x, so cutting at a level is cutting at the plane x = level, and
// positions can be checked against values.
const NodeComp kXCut{"x", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }};
// Linear in y, so interpolation along an edge reproduces it up to rounding, and of type double, so
// that a conversion to float on the way would show in the output's type.
const NodeComp kTwoY{"2y", 1, DTYPE_DOUBLE, [](const float* p, double* o) { o[0] = 2 * p[1]; }};
// Three values per node: valid as a component to carry, but not as the one to cut by.
const NodeComp kPos{"pos", 3, DTYPE_FLOAT, [](const float* p, double* o) {
                        for (int k = 0; k < 3; ++k) o[k] = p[k];
                    }};

// 125 nodes and 4 x 4 x 4 = 64 cells, with nodes at the whole numbers 0 to 4, so a level such as
// 1.5 falls between two node planes.
Grid cube_grid() {
    Grid g;
    g.n[0] = g.n[1] = g.n[2] = 5;
    return g;
}

const std::vector<std::string> kKindOrder = {"Tet", "Prism", "Pyr", "Hex", "Tri", "Quad", "Line"};

// The output's sets follow the kind order, each once, and every node index is an output node.
void expect_sets_in_order(OMobj_id out) {
    const std::vector<std::string> names = set_names(out);
    // The search resumes just past the last kind found, so a repeated or earlier kind is not
    // found. For Tet, Hex, Tet, at goes from 0 to 1 to 4, and the second Tet fails.
    size_t at = 0;
    for (const std::string& n : names) {
        auto it = std::find(kKindOrder.begin() + static_cast<long>(at), kKindOrder.end(), n);
        ASSERT_NE(it, kKindOrder.end()) << n << " out of order";
        at = static_cast<size_t>(it - kKindOrder.begin()) + 1;
    }
    const int64_t n = nnodes_of(out);
    for (size_t s = 0; s < names.size(); ++s)
        for (int64_t v : connect_of(cell_set(out, static_cast<int>(s))))
            ASSERT_TRUE(v >= 0 && v < n);
}

class Cut : public ModulesTest {
  protected:
    // Does not remove an earlier "cut"; a test that builds more than once destroys it first. The
    // module runs during the parse, so the output can be read on return.
    void build(const std::string& params) {
        ASSERT_TRUE(parse("Keltrova.DVcut cut { in => <-.f; " + params + " };"));
        cut = obj("cut");
        out = obj("cut.out");
    }
    void expect_empty() {
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
        EXPECT_TRUE(coords_of(out).empty());
    }
    OMobj_id cut = OMnull_obj, out = OMnull_obj;
};

TEST_F(Cut, KeptAndNewNodesCarryTheirComponents) {
    grid_field("f", cube_grid(), {kXCut, kTwoY});
    for (int above : {1, 0}) {
        SCOPED_TRACE(above ? "above" : "below");
        OMuser_destroy_obj(obj("cut"));
        // map_comp lists input components in output order: {1, 0} puts 2y first and x second,
        // which is why the checks below read them swapped.
        build("level = 1.5; cut_comp = 0; map_comp = {1, 0}; above = " + std::to_string(above) +
              ";");
        // x in {2, 3, 4} or {0, 1}: 75 or 50 kept nodes, and one new node on each of the 25
        // edges from x = 1 to x = 2.
        const int64_t kept = above ? 75 : 50;
        ASSERT_EQ(nnodes_of(out), kept + 25);
        expect_sets_in_order(out);
        ASSERT_FALSE(set_names(out).empty());
        const std::vector<float> xyz = coords_of(out);
        ASSERT_EQ(xyz.size(), 3u * (kept + 25));
        ASSERT_EQ(ncomp_of(out), 2);
        const std::vector<double> two_y = node_values(out, 0);
        const std::vector<double> x = node_values(out, 1);
        // Kept nodes come first and new ones after them, so k < kept tells the two apart. A new
        // node lies on an edge along x, so its y, and with it 2y, is that of both edge ends.
        for (int64_t k = 0; k < kept + 25; ++k) {
            const float px = xyz[3 * k];
            if (k < kept)
                EXPECT_TRUE(above ? px >= 1.5f : px <= 1.5f) << k;
            else
                EXPECT_EQ(x[k], 1.5) << "the cut component is the level exactly";
            EXPECT_FLOAT_EQ(static_cast<float>(x[k]), px);
            EXPECT_NEAR(two_y[k], 2 * xyz[3 * k + 1], 1e-6);
        }
        char label[64] = {};
        EXPECT_EQ(FLDget_node_data_label(out, 0, label, sizeof label), 1);
        EXPECT_STREQ(label, "2y");
        int type = -1;
        EXPECT_EQ(FLDget_node_data_type(out, 0, &type), 1);
        EXPECT_EQ(type, DTYPE_DOUBLE);
    }
}

// A uniform field describes its cells by its dims alone; the cut is the one its cells written
// out give.
TEST_F(Cut, UniformFieldsAreCutLikeTheirCells) {
    Grid square = cube_grid();
    square.n[2] = 1;
    for (const Grid& g : {cube_grid(), square}) {
        const bool vol = g.n[2] > 1;
        SCOPED_TRACE(vol ? "volume" : "surface");
        // Both rounds use the same object names, so the first round's objects have to go, and the
        // definitions are loaded again before the modules can be instantiated.
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules.v"}));
        // The same nodes and components twice: "cells" with its cells written out gives the
        // reference cut, "f" has only its dims.
        grid_field("cells", g, {kXCut, kTwoY});
        uniform_field("f", g, {kXCut, kTwoY});
        ASSERT_TRUE(parse(
            "Keltrova.DVcut ref { in => <-.cells; level = 1.5; cut_comp = 0; map_comp = {1, 0}; "
            "cell_data = {0}; };"));
        // Starts after the reference run, so only the messages of the uniform cut are held.
        // Neither field is given cell components, yet asking for component 0 must stay silent.
        kt_test::Capture cap;
        build("level = 1.5; cut_comp = 0; map_comp = {1, 0}; cell_data = {0};");
        EXPECT_EQ(reported(cap), "");
        const OMobj_id ref = obj("ref.out");

        const int64_t n = nnodes_of(out);
        // x in {2, 3, 4} kept, one new node on each edge from x = 1 to x = 2.
        EXPECT_EQ(n, vol ? 75 + 25 : 15 + 5);
        EXPECT_EQ(n, nnodes_of(ref));
        expect_sets_in_order(out);
        const std::vector<std::string> names = set_names(out);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names, set_names(ref));
        for (size_t s = 0; s < names.size(); ++s) {
            // Different start values, so that two failed reads cannot compare as equal counts.
            int64_t nc = -1, ref_nc = -2;
            EXPECT_EQ(FLDget_ncells(cell_set(out, static_cast<int>(s)), &nc), 1);
            EXPECT_EQ(FLDget_ncells(cell_set(ref, static_cast<int>(s)), &ref_nc), 1);
            EXPECT_EQ(nc, ref_nc) << names[s];
        }
        // The surface has two coordinates per node: its 15 + 5 = 20 nodes give 40 floats, and the
        // stride below follows.
        const int nsp = vol ? 3 : 2;
        const std::vector<float> xyz = coords_of(out);
        ASSERT_EQ(static_cast<int64_t>(xyz.size()), nsp * n);
        ASSERT_EQ(ncomp_of(out), 2);
        const std::vector<double> two_y = node_values(out, 0);
        const std::vector<double> x = node_values(out, 1);
        ASSERT_EQ(static_cast<int64_t>(x.size()), n);
        ASSERT_EQ(static_cast<int64_t>(two_y.size()), n);
        for (int64_t k = 0; k < n; ++k) {
            // The parameter above is not set here; its default keeps the side with the higher
            // values.
            EXPECT_GE(xyz[nsp * k], 1.5f) << k;
            EXPECT_FLOAT_EQ(static_cast<float>(x[k]), xyz[nsp * k]) << k;
            EXPECT_NEAR(two_y[k], 2 * xyz[nsp * k + 1], 1e-6) << k;
        }
    }
}

TEST_F(Cut, LevelsBeyondTheValuesAndEmptyLists) {
    grid_field("f", cube_grid(), {kXCut, kTwoY});
    // Below every value: every node kept, none made.
    build("level = -1; map_comp = {1};");
    // x starts at 0, so the level -1 crosses no edge and the 5 x 5 x 5 input nodes pass through
    // unchanged.
    EXPECT_EQ(nnodes_of(out), 125);
    EXPECT_EQ(ncomp_of(out), 1);
    expect_sets_in_order(out);
    // Above every value: nothing, yet the components are declared.
    ASSERT_TRUE(parse("cut.level = 10;"));
    EXPECT_EQ(nnodes_of(out), 0);
    EXPECT_TRUE(set_names(out).empty());
    EXPECT_EQ(ncomp_of(out), 1);
    // An empty list is no list: geometry only.
    ASSERT_TRUE(parse("cut { level = 1.5; map_comp = {}; };"));
    // Back at 1.5, the same module gives 75 + 25 = 100 nodes again, so the empty result before
    // leaves nothing behind that blocks a later run.
    EXPECT_EQ(nnodes_of(out), 100);
    EXPECT_EQ(ncomp_of(out), 0);
}

TEST_F(Cut, RefusedRequests) {
    grid_field("f", cube_grid(), {kXCut, kPos});
    // The field has components 0 and 1, so 2 is the first index past the end. One bad entry
    // refuses the whole list, even next to a valid 0.
    struct Case {
        const char* params;
        const char* message;
    } cases[] = {
        {"level = 1.5; map_comp = {0, 2};",
         "cut: requested component does not exist, cut is not performed\n"},
        {"level = 1.5; map_comp = {-1};",
         "cut: requested component does not exist, cut is not performed\n"},
        {"level = 1.5; cut_comp = 1;", "cut: component is not scalar, cut is not performed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        OMuser_destroy_obj(obj("cut"));
        kt_test::Capture cap;
        build(c.params);
        // build() has already run the module once; this direct call is made for its return value.
        // The capture spans both runs, so the message is searched for and not compared whole.
        EXPECT_EQ(DVcut_update(cut, 0, 0), 0);
        EXPECT_NE(reported(cap).find(c.message), std::string::npos) << reported(cap);
        expect_empty();
    }
}

TEST_F(Cut, NullsAtAnEdgeEndGiveNull) {
    NodeComp y_null = kTwoY;
    y_null.null_flag = true;
    y_null.null_value = 2;  // the nodes at y = 1
    grid_field("f", cube_grid(), {kXCut, y_null});
    build("level = 1.5; map_comp = {1};");
    const std::vector<float> xyz = coords_of(out);
    const std::vector<double> v = node_values(out, 0);
    ASSERT_EQ(v.size(), 100u);
    for (size_t k = 0; k < v.size(); ++k) {
        // A null is compared exactly, while interpolated values get a tolerance: a null that was
        // rounded would no longer be recognised as one.
        if (xyz[3 * k + 1] == 1.0f)
            EXPECT_EQ(v[k], 2) << k;
        else
            EXPECT_NEAR(v[k], 2 * xyz[3 * k + 1], 1e-6) << k;
    }
    int flag = 0;
    char value[8] = {};
    // The null comes back as raw bytes in the component's own type; 8 bytes hold a double, and
    // UTILtype_to_double has to be given that same type.
    ASSERT_EQ(FLDget_node_null_data(out, 0, &flag, value), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_DOUBLE, value), 2);
    // A component without nulls clears the output's flag.
    ASSERT_TRUE(parse("cut.map_comp = {0};"));
    ASSERT_EQ(FLDget_node_null_data(out, 0, &flag, value), 1);
    EXPECT_EQ(flag, 0);
}

TEST_F(Cut, CellDataOfTheProducingCells) {
    Grid g = cube_grid();
    // Splits the 64 cells into sets of 30 and 34. Cell values count on across both, so the second
    // set's cells are found only if its offset of 30 is added.
    g.split = 30;
    // Each cell's value is its own number, so a value in the output names the input cell it came
    // from.
    const CellComp kCell{"cell", DTYPE_SHORT, [](int64_t c) { return static_cast<double>(c); }};
    grid_field("f", g, {kXCut}, {kCell});
    build("level = 1.5; cell_data = {0};");
    const std::vector<float> xyz = coords_of(out);
    const std::vector<std::string> names = set_names(out);
    ASSERT_FALSE(names.empty());
    int64_t total = 0;
    for (size_t s = 0; s < names.size(); ++s) {
        OMobj_id set = cell_set(out, static_cast<int>(s));
        int per = 0;
        ASSERT_EQ(FLDget_cell_set_nnodes(set, &per), 1);
        const std::vector<int64_t> c = connect_of(set);
        const std::vector<double> v = cell_values(set, 0);
        // One value per output cell: the connectivity holds per node indices for each of them.
        ASSERT_EQ(v.size() * per, c.size()) << names[s];
        total += static_cast<int64_t>(v.size());
        for (size_t e = 0; e < v.size(); ++e) {
            // Turns the number back into the cell's unit box, x fastest. Cell 27 gives 27 % 4 = 3,
            // (27 / 4) % 4 = 2 and 27 / 16 = 1, the box from (3, 2, 1) to (4, 3, 2). The output
            // cell's nodes must lie in it, up to rounding.
            const auto cell = static_cast<int64_t>(v[e]);
            const float lo[3] = {static_cast<float>(cell % 4), static_cast<float>((cell / 4) % 4),
                                 static_cast<float>(cell / 16)};
            for (int k = 0; k < per; ++k)
                for (int a = 0; a < 3; ++a) {
                    const float p = xyz[3 * c[e * per + k] + a];
                    ASSERT_TRUE(p >= lo[a] - 1e-5f && p <= lo[a] + 1 + 1e-5f)
                        << names[s] << " cell " << e << " from " << cell;
                }
        }
    }
    // Without this, a cut that made no cells would pass the loops above untested.
    EXPECT_GT(total, 0);

    // A copy that fails: every set keeps its cells, none gets values, and the run succeeds,
    // saying which entry is no component.
    kt_test::Capture cap;
    // Unlike a bad entry in map_comp, which refuses the cut, a bad one in cell_data costs only the
    // cell data, including that of the valid entry 0.
    ASSERT_TRUE(parse("cut.cell_data = {0, -1};"));
    EXPECT_EQ(DVcut_update(cut, 0, 0), 1);
    EXPECT_EQ(set_names(out), names);
    for (size_t s = 0; s < names.size(); ++s)
        EXPECT_TRUE(cell_values(cell_set(out, static_cast<int>(s)), 0).empty()) << names[s];
    EXPECT_EQ(reported(cap).find("no cut performed"), std::string::npos) << reported(cap);
    EXPECT_NE(reported(cap).find(
                  "cut: Root.Applications.cut.cell_data[1] is -1, no component: no cell data is "
                  "carried\n"),
              std::string::npos)
        << reported(cap);
}

TEST_F(Cut, StopRequestsLeaveNoCellsBehind) {
    grid_field("f", cube_grid(), {kXCut});
    build("level = 1.5;");
    ASSERT_GT(nnodes_of(out), 0);
    // Records the status checks of an undisturbed run, to find out which of them reports 95
    // percent.
    OMstatus_record_start();
    ASSERT_EQ(DVcut_update(cut, 0, 0), 1);
    const auto checks = OMstatus_record_stop();
    int at95 = 0;
    while (at95 < static_cast<int>(checks.size()) && checks[at95].percent != 95) ++at95;
    ASSERT_LT(at95, static_cast<int>(checks.size()));
    // Stops at the very first check and at the one for 95 percent. The recorded list counts from 0
    // and the stop from 1, hence the + 1.
    for (int n : {1, at95 + 1}) {
        SCOPED_TRACE(n);
        // A complete run fills the output again, so that expect_empty shows the stopped run
        // cleared it.
        ASSERT_EQ(DVcut_update(cut, 0, 0), 1);
        kt_test::Capture cap;
        OMstatus_test_stop_at(n);
        EXPECT_EQ(DVcut_update(cut, 0, 0), 0);
        EXPECT_NE(reported(cap).find("cut: no cut performed"), std::string::npos) << reported(cap);
        expect_empty();
        // A stopped run must also close the status ranges it opened, or the depth would stay above
        // 0.
        EXPECT_EQ(OMstatus_range_depth(), 0);
        OMstatus_check(0, "<Idle>", nullptr);
        // Turns the stop off, since the next round begins with a run that has to finish.
        OMstatus_test_stop_at(0);
    }
}

TEST_F(Cut, NaNNodesAreNeverKept) {
    const NodeComp x_nan{"x", 1, DTYPE_FLOAT, [](const float* p, double* o) {
                             o[0] = p[0] == 4.0f ? std::numeric_limits<double>::quiet_NaN() : p[0];
                         }};
    grid_field("f", cube_grid(), {x_nan});
    // Both sides are tried because comparisons with NaN are false: a test written as "not below"
    // or "not above" the level would keep such nodes on one side. Interpolating towards a NaN end
    // would also put NaN into a new node.
    for (int above : {1, 0}) {
        OMuser_destroy_obj(obj("cut"));
        build("level = 2.5; map_comp = {0}; above = " + std::to_string(above) + ";");
        const std::vector<double> v = node_values(out, 0);
        // An empty output would let the NaN check pass without looking at a single value.
        ASSERT_FALSE(v.empty());
        for (double d : v) EXPECT_FALSE(std::isnan(d));
        expect_sets_in_order(out);
    }
}

}  // namespace
