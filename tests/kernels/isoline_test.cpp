// Isolines through UTILisoline on cell-set and structured meshes: single cells against their
// cases and the saddle rule (checked against the boundary of the cut piece), closed circles,
// null and NaN nodes, cell maps, second-order sets, and clean failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/iso_tables.h"
#include "tests/kernels/iso_fixture.h"

namespace {

using iso_test::Edge;
using iso_test::Result;

using Segment = std::set<Edge>;

// Names each segment by the two mesh edges its ends lie on, looking up the line's node indices in
// r.nodes. Sets drop the direction, the order and any repeats, so tests that care about repeats
// have to check counts as well.
std::set<Segment> segments(const Result& r) {
    std::set<Segment> s;
    for (int64_t i = 0; i < r.nlines; ++i)
        s.insert({r.nodes[r.lines[2 * i]], r.nodes[r.lines[2 * i + 1]]});
    return s;
}

// Segments given by vertex pairs, with vertices turned into nodes.
std::set<Segment> expected(const std::vector<std::pair<Edge, Edge>>& segs,
                           const std::vector<int64_t>& node) {
    std::set<Segment> s;
    auto e = [&](Edge v) {
        // The order within an edge has to be settled after the mapping to nodes. With nodes {0, 1,
        // 3, 2} the vertex edge (2, 3) becomes nodes 3 and 2 and must be stored as (2, 3) to
        // match.
        const int64_t a = node[v.first], b = node[v.second];
        return a < b ? Edge{a, b} : Edge{b, a};
    };
    for (const auto& [p, q] : segs) s.insert({e(p), e(q)});
    return s;
}

class Isolines : public iso_test::Meshes {};

// The level is 1 throughout and a value equal to it counts as above. That is why {1, 1, 2, 2}
// gives no segment, while {1, 0, 0, 0} gives the same one as {2, 0, 0, 0}.
TEST_F(Isolines, SingleCellCasesOnEveryMeshKind) {
    struct Case {
        const char* what;
        std::vector<float> values;  // by vertex, going round the cell
        std::vector<std::pair<Edge, Edge>> segs;
    } quads[] = {
        {"level above every value", {0, 0, 0, 0}, {}},
        {"level at or below every value", {1, 1, 2, 2}, {}},
        {"vertex 0 above", {2, 0, 0, 0}, {{{0, 1}, {0, 3}}}},
        {"vertex 0 at the level", {1, 0, 0, 0}, {{{0, 1}, {0, 3}}}},
        {"vertices 1 and 2 above", {0, 2, 2, 0}, {{{0, 1}, {2, 3}}}},
        // The saddles cut off vertices 1 and 3 whichever pair is above.
        {"saddle, 0 and 2 above", {2, 0, 2, 0}, {{{0, 1}, {1, 2}}, {{2, 3}, {0, 3}}}},
        {"saddle, 1 and 3 above", {0, 2, 0, 2}, {{{0, 1}, {1, 2}}, {{2, 3}, {0, 3}}}},
    };
    // Cell vertices 0..3 are nodes 0, 1, 2, 3 of the quadrilateral, and nodes 0, 1, 3, 2 of a
    // 2 x 2 grid.
    mesh_info* quad = cells({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, {{"Quad", {0, 1, 2, 3}}});
    mesh_info* grid2 = unif({2, 2}, 1.0f);
    for (const Case& c : quads) {
        SCOPED_TRACE(c.what);
        const Result q = iso_test::isoline(quad, c.values.data(), DTYPE_FLOAT, 1.0, false);
        // A cell without any crossing is still a success: the return code is 1 and the lists are
        // empty.
        ASSERT_EQ(q.rc, 1);
        EXPECT_EQ(segments(q), expected(c.segs, {0, 1, 2, 3}));
        EXPECT_EQ(q.nodes.size(), c.segs.empty() ? 0u : 2 * c.segs.size());
        // The grid numbers its nodes row by row, so the vertices going round its cell are nodes 0,
        // 1, 3, 2. The last two values trade places to give both meshes the same value at the same
        // corner.
        const float g[4] = {c.values[0], c.values[1], c.values[3], c.values[2]};
        const Result s = iso_test::isoline(grid2, g, DTYPE_FLOAT, 1.0, false);
        ASSERT_EQ(s.rc, 1);
        EXPECT_EQ(segments(s), expected(c.segs, {0, 1, 3, 2}));
    }
    // On a triangle one vertex is always alone on its side, so there is one segment and no saddle.
    // Vertices 0 and 1 above give the same segment as vertex 2 above.
    Case tris[] = {
        {"vertex 0 above", {2, 0, 0}, {{{0, 1}, {0, 2}}}},
        {"vertex 1 above", {0, 2, 0}, {{{0, 1}, {1, 2}}}},
        {"vertices 0 and 1 above", {2, 2, 0}, {{{1, 2}, {0, 2}}}},
        {"vertex 2 above", {0, 0, 2}, {{{1, 2}, {0, 2}}}},
    };
    mesh_info* tri = cells({1, 0, 0, 0, 1, 0, 0, 0, 0}, {{"Tri", {0, 1, 2}}});
    for (const Case& c : tris) {
        SCOPED_TRACE(c.what);
        const Result t = iso_test::isoline(tri, c.values.data(), DTYPE_FLOAT, 1.0, false);
        ASSERT_EQ(t.rc, 1);
        EXPECT_EQ(segments(t), expected(c.segs, {0, 1, 2}));
    }
}

// Where the cut's quadrilateral table puts the boundary of the kept piece inside the cell: the
// edges of its output cells that no other of its cells shares and that join two new nodes.
std::set<Segment> cut_boundary(int c) {
    const cut_case_table& t = cut_table_quad;
    std::map<Segment, int> uses;
    // Runs on through the node lists of all the case's output cells, which are stored one after
    // another, so it must not be reset for each cell.
    int p = t.node_first[c];
    for (int m = 0; m < t.nout[c]; ++m) {
        const int n = t.out_nnodes[t.out_first[c] + m];
        std::vector<Edge> node;  // new nodes by their edge; vertices as (v, v)
        for (int k = 0; k < n; ++k, ++p) {
            // The meaning depends on node_is_new: for a new node it is an index into this case's
            // own edges, counted from edge_first[c]; otherwise it is a vertex of the
            // quadrilateral.
            const int ref = t.node_ref[p];
            if (t.node_is_new[p])
                node.push_back(
                    {t.edge_lo[t.edge_first[c] + ref], t.edge_hi[t.edge_first[c] + ref]});
            else
                node.push_back({ref, ref});
        }
        // The key is a set, so a side that two output cells run along in opposite directions still
        // lands on one entry and is counted twice.
        for (int k = 0; k < n; ++k) ++uses[{node[k], node[(k + 1) % n]}];
    }
    std::set<Segment> line;
    for (const auto& [seg, n] : uses) {
        // A pair (v, v) marks an original vertex and a pair of two different numbers a new node.
        // For a kept triangle of (0, 0), (0, 1) and (0, 3), only the side from (0, 1) to (0, 3)
        // passes, and that is the isoline's segment.
        const bool both_new = seg.size() == 2 && seg.begin()->first != seg.begin()->second &&
                              seg.rbegin()->first != seg.rbegin()->second;
        if (n == 1 && both_new) line.insert(seg);
    }
    return line;
}

TEST_F(Isolines, QuadrilateralSaddlesFollowTheCutOnEitherSide) {
    mesh_info* quad = cells({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, {{"Quad", {0, 1, 2, 3}}});
    // Cases 5 and 10 have opposite corners above: 0 and 2, or 1 and 3.
    for (int above : {5, 10}) {
        SCOPED_TRACE("vertices above: case " + std::to_string(above));
        float v[4];
        for (int k = 0; k < 4; ++k) v[k] = ((above >> k) & 1) ? 2.0f : 0.0f;
        const Result r = iso_test::isoline(quad, v, DTYPE_FLOAT, 1.0, false);
        ASSERT_EQ(r.rc, 1);
        const std::set<Segment> lines = segments(r);
        EXPECT_EQ(lines, cut_boundary(above)) << "keeping the side at or above the level";
        // 15 - above flips all four bits, turning 5 into 10 and back. Isolines and cut pieces can
        // only line up along a saddle if both choices of kept side leave the same boundary.
        EXPECT_EQ(lines, cut_boundary(15 - above)) << "keeping the side below the level";
    }
}

// f = squared distance from a centre off the grid's symmetry.
std::vector<float> circle_field(const std::vector<float>& xyz, int nspace) {
    std::vector<float> f;
    for (size_t n = 0; n < xyz.size() / nspace; ++n) {
        const float dx = xyz[nspace * n] - 0.51f, dy = xyz[nspace * n + 1] - 0.48f;
        f.push_back(dx * dx + dy * dy);
    }
    return f;
}

// One closed loop: every new node in exactly two segments, all of them connected.
void expect_circle(mesh_info* mi, const std::vector<float>& f, float h) {
    // The field holds squared distances, so the level for radius 0.3 is 0.09.
    const double R = 0.3;
    const Result r = iso_test::isoline(mi, f.data(), DTYPE_FLOAT, R * R, false);
    ASSERT_EQ(r.rc, 1);
    // Keeps an empty or tiny result from passing the loop checks below.
    ASSERT_GT(r.nlines, 20);
    // No mesh edge may carry two new nodes. If neighbouring cells each made their own, their
    // segments would not be connected and the walk could not close.
    EXPECT_EQ(std::set<Edge>(r.nodes.begin(), r.nodes.end()).size(), r.nodes.size());
    std::vector<std::vector<int64_t>> next(r.nodes.size());
    for (int64_t s = 0; s < r.nlines; ++s) {
        next[r.lines[2 * s]].push_back(r.lines[2 * s + 1]);
        next[r.lines[2 * s + 1]].push_back(r.lines[2 * s]);
    }
    // This has to stop the function on failure, because the walk reads both neighbours of each
    // node it reaches.
    for (const auto& n : next) ASSERT_EQ(n.size(), 2u);
    int64_t walked = 0;
    // Starts at node 0 and leaves each node by the neighbour it did not come from. With two
    // neighbours everywhere the walk must return to node 0, and it has then counted the nodes of
    // that loop alone; a second loop would leave the count below r.nodes.size().
    for (int64_t prev = -1, at = 0;;) {
        const int64_t to = next[at][0] == prev ? next[at][1] : next[at][0];
        prev = at;
        at = to;
        ++walked;
        if (at == 0) break;
    }
    EXPECT_EQ(walked, static_cast<int64_t>(r.nodes.size())) << "more than one loop";
    const auto p = iso_test::positions(mi, r, f.data(), DTYPE_FLOAT, R * R);
    // With h = 1/32 the tolerance is about 0.0078, against a radius of 0.3.
    for (const auto& q : p) EXPECT_NEAR(std::hypot(q[0] - 0.51, q[1] - 0.48), R, h / 4);
}

// The circle spans 0.21 to 0.81 in x and 0.18 to 0.78 in y, well inside the unit square, so it
// never reaches the mesh boundary and has to close.
TEST_F(Isolines, ClosedCircleOnEveryMeshKind) {
    constexpr int64_t n = 33;
    const float h = 1.0f / (n - 1);
    std::vector<float> xy, xyz;
    for (int64_t j = 0; j < n; ++j)
        for (int64_t i = 0; i < n; ++i) {
            xy.insert(xy.end(), {i * h, j * h});
            xyz.insert(xyz.end(), {i * h, j * h, 0.0f});
        }
    std::vector<int64_t> quads, tris;
    for (int64_t j = 0; j + 1 < n; ++j)
        for (int64_t i = 0; i + 1 < n; ++i) {
            // The corners a, b, c, d go round the cell, and both triangles use the diagonal a-c,
            // so they share that edge and the node created on it.
            const int64_t a = i + n * j, b = a + 1, c = a + 1 + n, d = a + n;
            quads.insert(quads.end(), {a, b, c, d});
            tris.insert(tris.end(), {a, b, c, a, c, d});
        }
    const std::vector<float> f = circle_field(xy, 2);
    // These traces share one scope and add up, so a failure on a later mesh also prints the
    // earlier names. An ASSERT in expect_circle leaves only that helper, and the remaining meshes
    // are still tried.
    SCOPED_TRACE("quadrilaterals");
    expect_circle(cells(xyz, {{"Quad", quads}}), f, h);
    SCOPED_TRACE("triangles");
    expect_circle(cells(xyz, {{"Tri", tris}}), f, h);
    SCOPED_TRACE("structured");
    expect_circle(grid("Mesh_Struct", 2, {n, n}, xy), f, h);
    SCOPED_TRACE("uniform");
    expect_circle(unif({n, n}, h), f, h);
}

TEST_F(Isolines, CellsTouchingANodeWithoutAValueAreLeftOut) {
    // Three cells along x of a 4 x 2 grid, crossed by y = 0.5; node 0 belongs to cell 0 only,
    // and node 3 (x = 3, y = 0) to cell 2 only, where no value crosses the level at it.
    std::vector<double> y{0, 0, 0, 0, 1, 1, 1, 1};
    std::vector<float> xyz;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i) xyz.insert(xyz.end(), {float(i), float(j), 0.0f});
    mesh_info* quads = cells(xyz, {{"Quad", {0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6}}});
    mesh_info* g = unif({4, 2}, 1.0f);
    // At -7 this lies below the level, so when the null flag is off it acts as an ordinary low
    // value and all three cells keep their segment. NaN drops its cell even without the flag.
    const double kNull = -7;
    struct Case {
        const char* what;
        int node;
        double value;
        int null_flag;
        std::vector<int64_t> map;
    } cases[] = {
        {"plain", 0, 0.0, 0, {0, 1, 2}},
        {"null node", 0, kNull, 1, {1, 2}},
        {"null where nothing crosses", 3, kNull, 1, {0, 1}},
        {"NaN without the null flag", 0, std::nan(""), 0, {1, 2}},
        {"the null value without the null flag", 0, kNull, 0, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> v = y;
        v[c.node] = c.value;
        // The grid numbers its three cells along x just as the cell set lists them, so one
        // expected map serves both meshes.
        for (mesh_info* mi : {quads, g}) {
            const Result r =
                iso_test::isoline(mi, v.data(), DTYPE_DOUBLE, 0.5, true, c.null_flag, &kNull);
            ASSERT_EQ(r.rc, 1);
            EXPECT_EQ(r.maps[0], c.map);
            // There is one cell set here, so its count must be the total. Each map entry names the
            // cell that its segment came from.
            EXPECT_EQ(r.counts[0], r.nlines);
        }
    }
}

TEST_F(Isolines, StructuredGridsWithoutCellsAndTheirCellIndices) {
    const float ramp[6] = {0, 1, 2, 3, 4, 5};
    // A grid with one node in a direction, or with one dimension, has no quadrilaterals. The ramp
    // passes 2.5 between two nodes, yet the call must succeed with nothing in it.
    for (std::vector<int64_t> dims :
         {std::vector<int64_t>{1, 6}, std::vector<int64_t>{6, 1}, std::vector<int64_t>{6}}) {
        const Result r = iso_test::isoline(unif(dims, 1.0f), ramp, DTYPE_FLOAT, 2.5, true);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.nlines, 0);
        EXPECT_TRUE(r.nodes.empty());
    }
    // 4 x 3 nodes; x = 1.5 crosses the three rows of cells at i = 1: cells 1 and 4.
    std::vector<int32_t> x;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) x.push_back(i);
    // There are three cells to a row, so cell (i, j) has index i + 3 * j, which is 1 and 4 for i =
    // 1. The crossed edges are 1-2, 5-6 and 9-10, and both cells use the middle one.
    const Result r = iso_test::isoline(unif({4, 3}, 1.0f), x.data(), DTYPE_INT, 1.5, true);
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(r.counts, std::vector<int64_t>{2});
    EXPECT_EQ(r.maps[0], (std::vector<int64_t>{1, 4}));
    // The two segments meet at the one node of the edge the cells share.
    EXPECT_EQ(r.nodes.size(), 3u);
}

TEST_F(Isolines, SecondOrderTrianglesAndSetsWithoutIsolines) {
    // 2500 quadratic triangles with nodes of their own (value: parametric r), a pyramid and a
    // hexahedron, which have no isoline kernel.
    const auto* tri2 = kt_kernels::find_cell_kind("tri", 2);
    constexpr int64_t kTris = 2500;
    std::vector<float> xyz, f;
    std::vector<int64_t> connect;
    for (int64_t c = 0; c < kTris; ++c)
        for (int v = 0; v < 6; ++v) {
            // Nodes are numbered as they are made, so triangle c owns nodes 6 * c to 6 * c + 5.
            // The checks below rely on this to find a node's cell by dividing by 6.
            connect.push_back(static_cast<int64_t>(f.size()));
            const float* rs = tri2->node_rst + 3 * v;
            // The shift of 2 per triangle keeps the triangles apart, while the value stays the
            // unshifted r, so each one is crossed at 0.3 in the same way.
            xyz.insert(xyz.end(), {rs[0] + 2.0f * c, rs[1], 0.0f});
            f.push_back(rs[0]);
        }
    std::vector<int64_t> first8(8);
    for (int k = 0; k < 8; ++k) first8[k] = k;
    // The triangles stand between the two other sets, so results filed under the wrong set index
    // would show up in the counts and maps for sets 0 and 2.
    mesh_info* mi = cells(xyz, {{"Pyr", {0, 1, 2, 3, 4}}, {"Tri2", connect}, {"Hex", first8}});
    ERRcapture_start();
    const Result r = iso_test::isoline(mi, f.data(), DTYPE_FLOAT, 0.3, true);
    // Sets without isolines are passed over quietly: no error may be reported for them.
    EXPECT_TRUE(ERRcapture_stop().empty());
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(r.counts[0], 0);
    EXPECT_EQ(r.counts[2], 0);
    EXPECT_EQ(r.has_map, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(r.counts[1], r.nlines);
    std::set<int64_t> seen;
    for (int64_t s = 0; s < r.nlines; ++s) {
        const int64_t cell = r.maps[1][s];
        seen.insert(cell);
        for (int k = 0; k < 2; ++k) {
            const Edge e = r.nodes[r.lines[2 * s + k]];
            ASSERT_EQ(e.first / 6, cell);
            ASSERT_EQ(e.second / 6, cell);
        }
    }
    EXPECT_EQ(static_cast<int64_t>(seen.size()), kTris);
    // The caller's mesh must come back as it was, still with six nodes per triangle and the same
    // connectivity.
    EXPECT_EQ(mi->ncells[1], kTris);
    EXPECT_EQ(mi->cell_nnodes[1], 6);
    ASSERT_NE(mi->connect[1], nullptr);
    EXPECT_TRUE(std::equal(connect.begin(), connect.end(), mi->connect[1]));
}

TEST_F(Isolines, FailuresHandNothingOver) {
    constexpr int64_t n = 33;
    std::vector<float> xy, xyz;
    std::vector<int64_t> tris;
    for (int64_t j = 0; j < n; ++j)
        for (int64_t i = 0; i < n; ++i) {
            xy.insert(xy.end(), {i / 32.0f, j / 32.0f});
            xyz.insert(xyz.end(), {i / 32.0f, j / 32.0f, 0.0f});
        }
    for (int64_t j = 0; j + 1 < n; ++j)
        for (int64_t i = 0; i + 1 < n; ++i) {
            const int64_t a = i + n * j;
            tris.insert(tris.end(), {a, a + 1, a + 1 + n, a, a + 1 + n, a + n});
        }
    const std::vector<float> f = circle_field(xy, 2);
    // A line across 1200 x 2 nodes: more new nodes than the edge table starts with.
    std::vector<float> y(2400);
    // The first row is 0 and the second is 1, so level 0.5 crosses all 1200 edges between the rows
    // and makes 1200 new nodes.
    for (size_t i = 0; i < y.size(); ++i) y[i] = i < 1200 ? 0.0f : 1.0f;
    struct Mesh {
        const char* what;
        mesh_info* mi;
        // Held by reference, so f and y have to outlive the meshes array.
        const std::vector<float>& data;
        double level;
    } meshes[] = {
        {"triangles", cells(xyz, {{"Tri", tris}}), f, 0.09},
        {"uniform", unif({n, n}, 1.0f / 32), f, 0.09},
        {"long uniform", unif({1200, 2}, 1.0f), y, 0.5},
    };
    for (const Mesh& m : meshes) {
        SCOPED_TRACE(m.what);
        mesh_info* mi = m.mi;
        // A first run with no failure, its result ignored, so that anything a first call might
        // keep is in place before live blocks are counted.
        iso_test::isoline(mi, m.data.data(), DTYPE_FLOAT, m.level, true);
        int k = 1;
        // Fails the first allocation, then the second, and so on, until a run needs fewer than k
        // allocations and succeeds. That way each allocation the call makes gets its turn to fail.
        for (;; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
            const int64_t live = ARRtest_live_blocks();
            ERRcapture_start();
            ARRtest_fail_nth(k);
            const Result r = iso_test::isoline(mi, m.data.data(), DTYPE_FLOAT, m.level, true);
            // Switched off straight after the call, so that the checks and the next round's setup
            // do not run with a failure pending.
            ARRtest_fail_nth(0);
            const auto reports = ERRcapture_stop();
            // A map that cannot be had is an isoline failure, whoever allocates it.
            for (const auto& report : reports)
                if (report.text == "realloc for cell list failed") {
                    EXPECT_EQ(report.routine, "UTILisoline");
                }
            // Placed before the break so that it covers the final, successful run as well as the
            // failed ones.
            EXPECT_EQ(ARRtest_live_blocks(), live);
            if (r.rc == 1) break;
            EXPECT_FALSE(reports.empty()) << "a failure without a report";
            EXPECT_TRUE(r.outputs_cleared);
            // Ends the test if the call keeps failing for some other reason, where the loop would
            // otherwise never stop.
            ASSERT_LT(k, 1000);
        }
        // At least the first three runs must have failed, which shows that the injected failures
        // really reached the call.
        EXPECT_GT(k, 3);
    }

    ERRcapture_start();
    // Passes 7 as the data type, which must be refused with return code 0, cleared outputs and
    // exactly one report.
    const Result r = iso_test::isoline(unif({2, 2}, 1.0f), f.data(), 7, 0.5, false);
    const auto reports = ERRcapture_stop();
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.outputs_cleared);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].routine, "UTILisoline");
}

}  // namespace
