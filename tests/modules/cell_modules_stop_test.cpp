// A stop asked for by the user ends each cell module with its message and an empty output, and
// leaves no progress range open.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/modules/cell_modules_fixture.h"

namespace {

using namespace kt_cell_modules_test;

// Runs four cell modules on the same kind of field, each once to the end and once with a stop
// requested, and checks what the stopped run leaves behind. Each case starts from a full reset,
// and its first run comes from parsing the module text. The second is a direct call of the update
// function, which must return 0, give exactly one message and empty the output filled before.
TEST_F(CellModulesTest, AStopLeavesEachModulesOutputEmpty) {
    struct Case {
        const char* text;  // the module on "f"
        int (*update)(OMobj_id, int, int);
        const char* out;
        const char* message;
        // What counts as empty differs: cell_to_node is judged by its components alone, ext_edge
        // by its cell sets and nodes.
        std::function<bool(OMobj_id)> empty;
    };
    const auto no_nodes = [](OMobj_id o) { return nnodes_of(o) <= 0 && ncomp_of(o) <= 0; };
    const Case cases[] = {
        {"Keltrova.DVseparate_cells m { in => <-.f; shrink = 1; scale = 0.5; };",
         DVseparate_cells_update, "m.out", "DVseparate_cells_update: cells are not separated\n",
         no_nodes},
        {"Keltrova.DVcell_centres m { in => <-.f; };", DVcell_centres_update, "m.out",
         "DVcell_centres_update: no cell centres created\n", no_nodes},
        {"Keltrova.DVcell_to_node m { in => <-.f; comps = {0, 0}; };", DVcell_to_node_update,
         "m.out_nd", "cell_to_node: cell to node is not performed\n",
         [](OMobj_id o) { return ncomp_of(o) == 0; }},
        {"Keltrova.DVext_edge m { in => <-.f; angle = 0.5; };", DVext_edge_update, "m.out_field",
         "ext_edge: faces are not extracted\n",
         [](OMobj_id o) { return set_names(o).empty() && nnodes_of(o) <= 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OMtest_reset();
        OMstatus_test_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_cells.v"}));
        Grid g;  // enough cells for the face finder to look for a stop
        // Nine nodes per axis give 8 x 8 x 8 = 512 cells.
        g.n[0] = g.n[1] = g.n[2] = 9;
        g.split = 100;
        grid_field("f", g, {{"x", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }}},
                   {{"id", DTYPE_FLOAT, [](int64_t k) { return double(k); }}});
        ASSERT_TRUE(parse(c.text));
        const OMobj_id out = obj(c.out);
        // The unstopped run must have filled the output, or finding it empty later would show
        // nothing.
        ASSERT_FALSE(c.empty(out));
        kt_test::Capture cap;
        // The stop is set only around the direct call and cleared before the checks.
        OMstatus_test_stop_at(1);
        EXPECT_EQ(c.update(obj("m"), 0, 0), 0);
        OMstatus_test_stop_at(0);
        EXPECT_EQ(reported(cap), c.message);
        EXPECT_TRUE(c.empty(out));
        // A range opened before the stop must also be closed on the early way out.
        EXPECT_EQ(OMstatus_range_depth(), 0);
    }
}

}  // namespace
