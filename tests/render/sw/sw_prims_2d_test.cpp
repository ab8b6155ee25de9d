// The 2D primitives: batches, the drawing service each batch goes to, and the colours passed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/gd/scene/gd_geom.h"
#include "tests/render/sw/sw_call_log.h"
#include "tests/render/sw/sw_test_util.h"

namespace {

// Draws small two-dimensional records through the GDsw_2d_ functions and checks the calls that a
// SwCallLog gathers on the way. Each test lays out x, y pairs, wraps them in a zeroed record,
// attaches colours or cell sizes where it needs them, and draws with a fresh SwTestState. The
// record holds bare pointers into the test's vectors, so these must outlive the draw and must not
// grow once attached. The log has to exist before the draw call whose batches it is to hold.
struct Geom2d {
    GDgeom g;
    Geom2d(std::vector<float>& xy, int type) {
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        g.type = type;
        g.nspace = 2;
        g.nverts = static_cast<int64_t>(xy.size() / 2);
        g.verts.data = xy.data();
    }
};

// n points along a wave inside the window, shifted by dx.
std::vector<float> wave_2d(int n, float dx = 0.0f) {
    std::vector<float> xy;
    for (int i = 0; i < n; ++i) {
        // x runs evenly from -0.9 to 0.9, so 40 points lie 1.8 / 39 apart. The test on n keeps a
        // single point from dividing by zero; it lands at -0.9 + dx.
        xy.push_back(-0.9f + 1.8f * i / (n > 1 ? n - 1 : 1) + dx);
        // Alternating y keeps three neighbouring points off one line, so the same points also
        // serve as a strip whose triangles have area.
        xy.push_back(i % 2 ? 0.2f : -0.2f);
    }
    return xy;
}

// Gathers the vertex counts of the calls to fn in logged order, so that one comparison checks both
// the number of batches and their sizes.
std::vector<int> counts_2d(const SwCallLog& log, const char* fn) {
    std::vector<int> out;
    for (const SwCall* c : log.of(fn)) out.push_back(c->count);
    return out;
}

TEST(SwPrims2d, PolylineOf40SharesTheEndPointOfItsBatches) {
    SwTestState t(100, 100);
    auto xy = wave_2d(40);
    Geom2d geom(xy, GD_PRIM_POLYLINE);
    SwCallLog log;
    GDsw_2d_polyline(&geom.g, &t.state);
    // The counts add up to 41 for 40 points because vertex 31 is drawn in both batches: the second
    // covers 31 to 39, which is 9 vertices.
    ASSERT_EQ(counts_2d(log, "dc_polyline"), (std::vector<int>{32, 9}));
    const auto calls = log.of("dc_polyline");
    // Pixels are stored as x, y pairs, so 2 * 31 is the last vertex of the first batch. If the
    // second began anywhere else, the line would show a gap.
    EXPECT_EQ(calls[1]->pixels[0], calls[0]->pixels[2 * 31]);
    EXPECT_EQ(calls[1]->pixels[1], calls[0]->pixels[2 * 31 + 1]);
}

TEST(SwPrims2d, BatchesGoByTheirClipCodes) {
    struct Case {
        const char* name;
        float dx;
        int outside_one;
        const char* expected;
    };
    // The window ends at x = 1. Shifted by 3 the wave spans 2.1 to 3.9, so the whole batch lies
    // beyond one edge and can be dropped; a single vertex at 1.5 leaves visible triangles and
    // calls for clipping.
    const Case cases[] = {
        {"inside", 0.0f, -1, "dc_tris"},
        {"one vertex beyond x = 1", 0.0f, 3, "dc_tris_clipped"},
        {"all beyond x = 1", 3.0f, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwTestState t(100, 100);
        auto xy = wave_2d(10, c.dx);
        if (c.outside_one >= 0) xy[2 * c.outside_one] = 1.5f;
        Geom2d geom(xy, GD_PRIM_POLYTRI);
        SwCallLog log;
        GDsw_2d_polytri(&geom.g, &t.state);
        if (*c.expected)
            EXPECT_EQ(log.names(), std::vector<std::string>{c.expected});
        else
            EXPECT_TRUE(log.calls.empty());
    }
}

TEST(SwPrims2d, StripOf40IsDrawnAs32And10) {
    SwTestState t(100, 100);
    auto xy = wave_2d(40);
    Geom2d geom(xy, GD_PRIM_POLYTRI);
    std::vector<float> cells(3 * 38);
    // A strip of 40 vertices has 38 triangles. The red of each is its own index, so a logged
    // colour tells which triangle it came from.
    for (int i = 0; i < 38; ++i) cells[3 * i] = static_cast<float>(i);
    geom.g.cell_colors.data = cells.data();
    SwCallLog log;
    GDsw_2d_polytri(&geom.g, &t.state);
    // A strip has to repeat two vertices to go on: the first batch holds triangles 0 to 29, the
    // second starts again at vertex 30 and has 10 vertices, its first colour being that of
    // triangle 30.
    ASSERT_EQ(counts_2d(log, "dc_tris"), (std::vector<int>{32, 10}));
    EXPECT_FLOAT_EQ(log.of("dc_tris")[1]->segment_colours[0], 30.0f);
}

TEST(SwPrims2d, BackgroundSurfaceDrawsInTheBackgroundColour) {
    SwTestState t(100, 100);
    t.state.modes[2] = 5;
    t.view.back_col[0] = 0.25f;
    auto xy = wave_2d(4);
    std::vector<float> vc(12, 0.5f);
    Geom2d geom(xy, GD_PRIM_POLYTRI);
    geom.g.colors.data = vc.data();
    SwCallLog log;
    GDsw_2d_polytri(&geom.g, &t.state);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_FALSE(log.calls[0].has_vertex_colours);
    EXPECT_FLOAT_EQ(log.calls[0].colour[0], 0.25f);
    // The background colour may stand in the state only during the draw; later primitives rely on
    // finding their own colour there.
    EXPECT_FLOAT_EQ(t.state.color[0], 1.0f);
}

// A polyline longer than the fixed buffers is reported, then drawn in runs of at most 256
// vertices that share their end points, so that nothing of it is lost.
TEST(SwPrims2d, LongPolylineIsDrawnInRunsSharingEndPoints) {
    SwTestState t(1000, 100);
    auto xy = wave_2d(300 + 3);
    Geom2d geom(xy, GD_PRIM_POLYGONS);
    // The first polyline takes vertices 0 to 299, the second 300 to 302.
    std::vector<int32_t> sizes = {300, 3};
    geom.g.ncells = 2;
    geom.g.nnodes_array.data = sizes.data();
    std::vector<float> cells = {0.1f, 0, 0, 0.2f, 0, 0};
    geom.g.cell_colors.data = cells.data();
    SwCallLog log;
    testing::internal::CaptureStdout();
    GDsw_2d_polylines(&geom.g, &t.state);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[GDsw_2d_polylines]: Too many verts\n");
    // The first run ends at vertex 255 and the next starts there, so 255 to 299 makes 45. The
    // short polyline follows as a batch of its own.
    ASSERT_EQ(counts_2d(log, "dc_polyline"), (std::vector<int>{256, 45, 3}));
    const auto calls = log.of("dc_polyline");
    EXPECT_EQ(calls[1]->pixels[0], calls[0]->pixels[2 * 255]);
    EXPECT_EQ(calls[1]->pixels[1], calls[0]->pixels[2 * 255 + 1]);
    // The cell colour advances per polyline and not per run, so the second run still has the
    // colour of the first polyline.
    EXPECT_FLOAT_EQ(calls[1]->segment_colours[0], 0.1f);
    EXPECT_FLOAT_EQ(calls[2]->segment_colours[0], 0.2f);
}

TEST(SwPrims2d, PolygonsLargeAndSmallAreDrawnWhole) {
    SwTestState t(1000, 100);
    auto xy = wave_2d(300 + 4);
    Geom2d geom(xy, GD_PRIM_POLYGONS);
    std::vector<int32_t> sizes = {4, 300};
    geom.g.ncells = 2;
    geom.g.nnodes_array.data = sizes.data();
    SwCallLog log;
    GDsw_2d_polygons(&geom.g, &t.state);
    // Unlike a polyline, a filled outline cannot be cut into runs without changing its shape, so
    // all 300 vertices arrive in one call.
    EXPECT_EQ(counts_2d(log, "dc_polygon"), (std::vector<int>{4, 300}));
}

TEST(SwPrims2d, PolygonSizesBeyondTheRecordStopTheWalk) {
    SwTestState t(100, 100);
    auto xy = wave_2d(5);
    Geom2d geom(xy, GD_PRIM_POLYGONS);
    // After the first 3 of the 5 vertices only 2 are left, while the second cell asks for 40.
    // Drawing it would read past the vertex array.
    std::vector<int32_t> sizes = {3, 40};
    geom.g.ncells = 2;
    geom.g.nnodes_array.data = sizes.data();
    SwCallLog log;
    GDsw_2d_polygons(&geom.g, &t.state);
    GDsw_2d_polylines(&geom.g, &t.state);
    EXPECT_EQ(counts_2d(log, "dc_polygon"), (std::vector<int>{3}));
    EXPECT_EQ(counts_2d(log, "dc_polyline"), (std::vector<int>{3}));
}

TEST(SwPrims2d, PointsPassCellColoursExceptForLineAndPolygonRecords) {
    struct Case {
        int type;
        bool cells;
    };
    for (const Case& c : {Case{GD_PRIM_POINTS, true}, Case{GD_PRIM_POLYLINE, false},
                          Case{GD_PRIM_LINES, false}, Case{GD_PRIM_POLYGONS, false}}) {
        SCOPED_TRACE(c.type);
        SwTestState t(100, 100);
        t.state.modes[1] = 1;
        auto xy = wave_2d(33);
        std::vector<float> cells(3 * 33, 0.5f);
        Geom2d geom(xy, c.type);
        geom.g.cell_colors.data = cells.data();
        SwCallLog log;
        GDsw_2d_points(&geom.g, &t.state);
        // Points share nothing between batches, so 33 of them make 32 and 1.
        ASSERT_EQ(counts_2d(log, "dc_points"), (std::vector<int>{32, 1}));
        EXPECT_EQ(log.calls[0].has_segment_colours, c.cells);
    }
}

TEST(SwPrims2d, EdgeLinesTakeTheFirstHighlightColour) {
    SwTestState t(100, 100);
    t.state.modes[1] = 2;
    t.state.modes[2] = 2;
    t.state.highlight_colors[0] = 0.3f;
    auto xy = wave_2d(6);
    // Vertex colours are attached to show that the highlight colour takes their place.
    std::vector<float> vc(18, 0.5f);
    Geom2d geom(xy, GD_PRIM_LINES);
    geom.g.has_surface = 1;
    geom.g.colors.data = vc.data();
    SwCallLog log;
    GDsw_2d_lines(&geom.g, &t.state);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].fn, "dc_lines");
    EXPECT_FALSE(log.calls[0].has_vertex_colours);
    EXPECT_FLOAT_EQ(log.calls[0].colour[0], 0.3f);
    EXPECT_FLOAT_EQ(t.state.color[0], 1.0f);
    EXPECT_EQ(t.state.attrs_applied, 0);  // the pen is made again in the restored colour
}

}  // namespace
