// Strip and outline building: the padded strip per cell, the strips through shared edges and
// the outlines, each against hand-made lists; and properties over random triangle and quad
// meshes: every cell triangle once in the strip with its cell's index, every cell edge once in
// the outline, with a cell that has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/base/thread_pool.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/support/test_support.h"

namespace {

using I64 = std::vector<int64_t>;

// A heap list of the builders as a vector: count first, the entries after it (count entries,
// or up to and with the terminating 0 for outlines).
I64 strips_list(const int64_t* p, int64_t n) {
    return p ? I64(p, p + n) : I64{};
}

struct StripOut {
    int result = -1;
    I64 strip;  // count and entries
    I64 cells;
};

StripOut strips_run(int (*fn)(int, int64_t, const int64_t*, int64_t**, int64_t**), int nodes,
                    const I64& conn, bool with_cells = true) {
    int64_t* s = nullptr;
    int64_t* c = nullptr;
    StripOut out;
    const int64_t ncells = nodes > 0 ? static_cast<int64_t>(conn.size()) / nodes : 0;
    out.result = fn(nodes, ncells, conn.data(), &s, with_cells ? &c : nullptr);
    if (s) out.strip = strips_list(s, s[0] + 1);
    if (c) out.cells = strips_list(c, c[0] + 1);
    std::free(s);
    std::free(c);
    return out;
}

struct WireOut {
    int result = -1;
    I64 outline;  // every block and the terminating 0
    I64 cells;
};

WireOut strips_wire(int nodes, int64_t ncells, const I64& conn, const std::vector<int>& counts = {},
                    bool with_cells = true) {
    int64_t* o = nullptr;
    int64_t* c = nullptr;
    WireOut out;
    out.result =
        GDgraph_cvt_wire(nodes, ncells, conn.data(), counts.empty() ? nullptr : counts.data(), &o,
                         with_cells ? &c : nullptr);
    if (o) {
        size_t i = 0;
        while (o[i] != 0) i += 1 + static_cast<size_t>(o[i] < 0 ? -o[i] : o[i]);
        out.outline.assign(o, o + i + 1);
    }
    if (c) {
        size_t i = 0;
        while (c[i] != 0) i += 1 + static_cast<size_t>(c[i] < 0 ? -c[i] : c[i]);
        out.cells.assign(c, c + i + 1);
    }
    std::free(o);
    std::free(c);
    return out;
}

// ---- the padded strip per cell ----

struct SimpleCase {
    const char* name;
    int nodes;
    I64 conn;
    I64 strip;
    I64 cells;
};

TEST(CvPrimsStrips, PaddedStripPerCell) {
    const SimpleCase cases[] = {
        {"one triangle", 3, {0, 1, 2}, {6, 0, 0, 1, 2, 2, 2}, {4, 0, 0, 0, 0}},
        {"one quad", 4, {0, 1, 2, 3}, {6, 0, 0, 1, 3, 2, 2}, {4, 0, 0, 0, 0}},
        {"two triangles",
         3,
         {0, 1, 2, 2, 1, 3},
         {12, 0, 0, 1, 2, 2, 2, 2, 2, 1, 3, 3, 3},
         {10, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"two quads",
         4,
         {0, 1, 4, 3, 1, 2, 5, 4},
         {12, 0, 0, 1, 3, 4, 4, 1, 1, 2, 4, 5, 5},
         {10, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        // No cells: an empty strip; the cell list's count is 0, never negative.
        {"no cells", 3, {}, {0}, {0}},
    };
    for (const SimpleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StripOut got = strips_run(GDgraph_cvt_simple, c.nodes, c.conn);
        EXPECT_EQ(got.result, 1);
        EXPECT_EQ(got.strip, c.strip);
        EXPECT_EQ(got.cells, c.cells);
        // Written into the caller's room instead: the same entries and the closing 0, and not
        // one entry beyond.
        I64 room(c.strip.size() + 2, -5);
        const int64_t ncells = static_cast<int64_t>(c.conn.size()) / c.nodes;
        EXPECT_EQ(GDgraph_cvt_simple_into(c.nodes, ncells, c.conn.data(), room.data()), 1);
        I64 want = c.strip;
        want.push_back(0);
        want.push_back(-5);
        EXPECT_EQ(room, want);
    }
}

// A surface large enough to be padded in stretches on the pool: the same strip and cell list,
// entry for entry, on one thread and on several, for triangles and quadrilaterals.
TEST(CvPrimsStrips, PaddedStripsOfALargeSurfaceAreTheSameOnAnyThreadCount) {
    const int kept = kt::thread_count();
    for (int nodes : {3, 4}) {
        SCOPED_TRACE(nodes);
        const int64_t ncells = 70001;  // several stretches and a short last one
        I64 conn(static_cast<size_t>(ncells * nodes));
        std::mt19937_64 rng(nodes);
        for (int64_t& n : conn) n = static_cast<int64_t>(rng() % 50000);
        kt::set_thread_count(1);
        const StripOut want = strips_run(GDgraph_cvt_simple, nodes, conn);
        ASSERT_EQ(want.result, 1);
        ASSERT_EQ(want.strip.size(), static_cast<size_t>(6 * ncells + 1));
        for (int threads : {2, 3, 8}) {
            SCOPED_TRACE(threads);
            kt::set_thread_count(threads);
            const StripOut got = strips_run(GDgraph_cvt_simple, nodes, conn);
            EXPECT_EQ(got.result, 1);
            EXPECT_EQ(got.strip, want.strip);
            EXPECT_EQ(got.cells, want.cells);
        }
        // Cell k's six entries name it.
        EXPECT_EQ(want.cells[1 + 6 * 41234 + 5], 41234);
        EXPECT_EQ(want.strip[1 + 6 * 41234], conn[static_cast<size_t>(nodes * 41234)]);
        // One negative node number in the last stretch (the quadrilaterals' list is searched on
        // the pool) refuses the whole list on any number of threads.
        conn[conn.size() - 2] = -5;
        for (int threads : {1, 8}) {
            SCOPED_TRACE(threads);
            kt::set_thread_count(threads);
            kt_test::Capture cap;
            const StripOut bad = strips_run(GDgraph_cvt_simple, nodes, conn);
            EXPECT_EQ(bad.result, 0);
            EXPECT_TRUE(bad.strip.empty());
            EXPECT_EQ(cap.count(), 1u);
        }
    }
    kt::set_thread_count(kept);
}

TEST(CvPrimsStrips, PaddedStripWithoutCellList) {
    const StripOut got = strips_run(GDgraph_cvt_simple, 3, {0, 1, 2}, false);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.strip, (I64{6, 0, 0, 1, 2, 2, 2}));
    EXPECT_TRUE(got.cells.empty());
}

// ---- bad input: reported, no lists, nothing read out of bounds ----

TEST(CvPrimsStrips, BadInputIsReportedAndGivesNoLists) {
    struct Case {
        const char* name;
        int which;  // 0 simple, 1 graph, 2 wire
        int nodes;
        int64_t ncells;
        I64 conn;
        std::vector<int> counts;
        const char* report;
    };
    const Case cases[] = {
        {"simple, five nodes",
         0,
         5,
         1,
         {0, 1, 2, 3, 4},
         {},
         "GDgraph_cvt: Only 3 or 4 nodes per cell supported"},
        {"simple, negative index",
         0,
         3,
         1,
         {0, -1, 2},
         {},
         "GDgraph_cvt: cell connectivity values out of range"},
        {"simple, negative count", 0, 3, -1, {0, 1, 2}, {}, "GDgraph_cvt: invalid cell count -1"},
        {"graph, two nodes",
         1,
         2,
         1,
         {0, 1},
         {},
         "GDgraph_cvt: 2 nodes per cell: a cell needs at least 3"},
        {"graph, negative index",
         1,
         3,
         1,
         {0, 1, -7},
         {},
         "GDgraph_cvt: cell connectivity values out of range"},
        {"wire, five nodes",
         2,
         5,
         1,
         {0, 1, 2, 3, 4},
         {},
         "GDgraph_cvt_wire: 5 nodes per cell: only 3, 4, 6, 8 or 0 (polygons) are supported"},
        {"wire, negative index",
         2,
         4,
         1,
         {0, 1, -2, 3},
         {},
         "GDgraph_cvt_wire: cell connectivity values out of range"},
        {"wire, polygon of negative size",
         2,
         0,
         2,
         {0, 1, 2},
         {3, -3},
         "GDgraph_cvt_wire: polygon 1 has a negative node count -3"},
        {"wire, polygons without sizes",
         2,
         0,
         1,
         {0, 1, 2},
         {},
         "GDgraph_cvt_wire: Cannot get polygon node counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture cap;
        int64_t* a = reinterpret_cast<int64_t*>(&cap);  // must be cleared
        int64_t* b = a;
        int r = -1;
        if (c.which == 0) {
            // Into the caller's room, the same report and nothing written.
            I64 room(8, -5);
            EXPECT_EQ(GDgraph_cvt_simple_into(c.nodes, c.ncells, c.conn.data(), room.data()), 0);
            EXPECT_EQ(room, I64(8, -5));
            EXPECT_EQ(kt_test::report_lines(ERRcapture_peek()), std::vector<std::string>{c.report});
            ERRcapture_stop();
            ERRcapture_start();
            r = GDgraph_cvt_simple(c.nodes, c.ncells, c.conn.data(), &a, &b);
        }
        if (c.which == 1) r = GDgraph_cvt(c.nodes, c.ncells, c.conn.data(), &a, &b);
        if (c.which == 2)
            r = GDgraph_cvt_wire(c.nodes, c.ncells, c.conn.data(),
                                 c.counts.empty() ? nullptr : c.counts.data(), &a, &b);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(kt_test::report_lines(ERRcapture_peek()), std::vector<std::string>{c.report});
    }
}

// ---- strips through shared edges ----

TEST(CvPrimsStrips, GraphStripsOfSmallMeshes) {
    const SimpleCase cases[] = {
        // The strip starts on side 0 at an even count, so its first vertex is written twice.
        {"two triangles", 3, {0, 1, 2, 2, 1, 3}, {5, 3, 3, 2, 1, 0}, {3, 1, 1, 0}},
        {"one quad", 4, {0, 1, 2, 3}, {4, 0, 3, 1, 2}, {2, 0, 0}},
        // Two pieces joined by repeated vertices; the real triangles keep their cells.
        {"two separate triangles",
         3,
         {0, 1, 2, 3, 4, 5},
         {9, 3, 5, 4, 4, 4, 0, 0, 2, 1},
         {7, 1, 1, 1, 0, 0, 0, 0}},
        // A row of two quads is one strip.
        {"two quads in a row", 4, {0, 1, 4, 3, 1, 2, 5, 4}, {6, 5, 2, 4, 1, 3, 0}, {4, 1, 1, 0, 0}},
        // No cells: an empty strip, and a cell list count of 0 rather than -2.
        {"no cells", 3, {}, {0}, {0}},
    };
    for (const SimpleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StripOut got = strips_run(GDgraph_cvt, c.nodes, c.conn);
        EXPECT_EQ(got.result, 1);
        EXPECT_EQ(got.strip, c.strip);
        EXPECT_EQ(got.cells, c.cells);
    }
}

// The triangles of a strip (vertex triples, degenerate ones left out) with the cell of each.
std::vector<std::pair<I64, int64_t>> strips_triangles(const I64& strip, const I64& cells) {
    std::vector<std::pair<I64, int64_t>> out;
    const int64_t count = strip[0];
    for (int64_t t = 0; t + 2 < count; ++t) {
        const int64_t a = strip[1 + t], b = strip[2 + t], c = strip[3 + t];
        if (a == b || b == c || a == c) continue;
        out.push_back({{a, b, c}, cells.empty() ? -1 : cells[1 + t]});
    }
    return out;
}

// A random mesh over a grid of rows x cols squares: a random subset of the squares, each as a
// quad or as two triangles over a random diagonal, the nodes numbered at random and each cell
// starting at a random corner (its orientation kept).
I64 strips_random_mesh(std::mt19937& rng, int nodes, int rows, int cols, double keep) {
    std::vector<int64_t> number((rows + 1) * (cols + 1));
    for (size_t i = 0; i < number.size(); ++i) number[i] = static_cast<int64_t>(i);
    std::shuffle(number.begin(), number.end(), rng);
    std::uniform_real_distribution<double> u(0, 1);
    I64 conn;
    auto add = [&](std::vector<int64_t> cell) {
        std::rotate(cell.begin(), cell.begin() + static_cast<long>(rng() % cell.size()),
                    cell.end());
        conn.insert(conn.end(), cell.begin(), cell.end());
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (u(rng) > keep) continue;
            const int64_t p0 = number[r * (cols + 1) + c], p1 = number[r * (cols + 1) + c + 1];
            const int64_t p2 = number[(r + 1) * (cols + 1) + c + 1],
                          p3 = number[(r + 1) * (cols + 1) + c];
            if (nodes == 4) {
                add({p0, p1, p2, p3});
            } else if (rng() & 1) {
                add({p0, p1, p2});
                add({p0, p2, p3});
            } else {
                add({p0, p1, p3});
                add({p1, p2, p3});
            }
        }
    return conn;
}

// +1 when the triangle (a, b, c) turns as the cell's nodes do, else -1.
int strips_sense(const I64& cell, int64_t a, int64_t b, int64_t c) {
    const auto n = static_cast<int64_t>(cell.size());
    auto at = [&](int64_t v) { return std::find(cell.begin(), cell.end(), v) - cell.begin(); };
    const int64_t ia = at(a);
    return (at(b) - ia + n) % n < (at(c) - ia + n) % n ? 1 : -1;
}

TEST(CvPrimsStrips, EveryTriangleOnceWithItsCellOverRandomMeshes) {
    std::mt19937 rng(20230);
    for (int trial = 0; trial < 60; ++trial) {
        const int nodes = trial % 2 == 0 ? 3 : 4;
        const int rows = 1 + static_cast<int>(rng() % 7), cols = 1 + static_cast<int>(rng() % 9);
        const I64 conn = strips_random_mesh(rng, nodes, rows, cols, 0.4 + 0.6 * (trial % 5) / 4.0);
        const int64_t ncells = static_cast<int64_t>(conn.size()) / nodes;
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(ncells) +
                     " cells of " + std::to_string(nodes));
        for (auto fn : {GDgraph_cvt, GDgraph_cvt_simple}) {
            const StripOut got = strips_run(fn, nodes, conn);
            ASSERT_EQ(got.result, 1);
            ASSERT_EQ(got.cells[0], std::max<int64_t>(got.strip[0] - 2, 0));
            // Each cell's triangles: a triangle cell once, a quad as two triangles that cover
            // its four corners and share a diagonal; each in one turning sense for the strip.
            std::map<int64_t, std::vector<I64>> by_cell;
            std::set<int> senses;
            const auto tris = strips_triangles(got.strip, got.cells);
            for (size_t t = 0; t < tris.size(); ++t) {
                const auto& [tri, cell] = tris[t];
                ASSERT_GE(cell, 0);
                ASSERT_LT(cell, ncells);
                const I64 q(conn.begin() + cell * nodes, conn.begin() + (cell + 1) * nodes);
                for (int64_t v : tri) ASSERT_NE(std::find(q.begin(), q.end(), v), q.end());
                by_cell[cell].push_back(tri);
            }
            ASSERT_EQ(static_cast<int64_t>(by_cell.size()), ncells);
            for (const auto& [cell, list] : by_cell) {
                ASSERT_EQ(list.size(), static_cast<size_t>(nodes - 2)) << "cell " << cell;
                if (nodes == 4) {
                    std::set<int64_t> all(list[0].begin(), list[0].end());
                    all.insert(list[1].begin(), list[1].end());
                    EXPECT_EQ(all.size(), 4u) << "cell " << cell;
                }
            }
            // Triangle t of a strip is drawn as written for even t and with its first two
            // vertices swapped for odd t: every triangle must come out turning the same way.
            const int64_t count = got.strip[0];
            for (int64_t t = 0; t + 2 < count; ++t) {
                const int64_t a = got.strip[1 + t], b = got.strip[2 + t], c = got.strip[3 + t];
                if (a == b || b == c || a == c) continue;
                const int64_t cell = got.cells[1 + t];
                const I64 q(conn.begin() + cell * nodes, conn.begin() + (cell + 1) * nodes);
                senses.insert((t % 2 == 0 ? 1 : -1) * strips_sense(q, a, b, c));
            }
            EXPECT_EQ(senses, std::set<int>{-1});
        }
    }
}

// Node numbers far apart (beyond any table by node) give the same strips, node for node, and
// the same cells as dense ones: both ways of finding a cell's neighbours agree, also where
// several cells share an edge the same way round (a cell given twice).
TEST(CvPrimsStrips, FarApartNodeNumbersGiveTheSameStrips) {
    std::mt19937 rng(4242);
    constexpr int64_t kFar = int64_t{1} << 40;
    for (int trial = 0; trial < 20; ++trial) {
        const int nodes = trial % 2 == 0 ? 3 : 4;
        I64 conn = strips_random_mesh(rng, nodes, 1 + static_cast<int>(rng() % 6),
                                      1 + static_cast<int>(rng() % 8), 0.5 + 0.5 * (trial % 3) / 2);
        if (trial % 4 == 1) conn.insert(conn.end(), conn.begin(), conn.begin() + nodes);
        SCOPED_TRACE("trial " + std::to_string(trial));
        I64 far = conn;
        for (int64_t& v : far) v = kFar + v * 1000003;
        const StripOut dense = strips_run(GDgraph_cvt, nodes, conn);
        const StripOut sparse = strips_run(GDgraph_cvt, nodes, far);
        ASSERT_EQ(dense.result, 1);
        ASSERT_EQ(sparse.result, 1);
        ASSERT_EQ(sparse.strip.size(), dense.strip.size());
        for (size_t i = 1; i < dense.strip.size(); ++i)
            ASSERT_EQ(sparse.strip[i], kFar + dense.strip[i] * 1000003) << "entry " << i;
        EXPECT_EQ(sparse.cells, dense.cells);
    }
}

// The graph strips need fewer vertices than the padded ones on a connected mesh.
TEST(CvPrimsStrips, GraphStripsOfAGridAreShorterThanPaddedOnes) {
    std::mt19937 rng(7);
    for (int nodes : {3, 4}) {
        const I64 conn = strips_random_mesh(rng, nodes, 10, 10, 1.0);
        const StripOut graph = strips_run(GDgraph_cvt, nodes, conn, false);
        const StripOut simple = strips_run(GDgraph_cvt_simple, nodes, conn, false);
        const int64_t ncells = static_cast<int64_t>(conn.size()) / nodes;
        EXPECT_LT(graph.strip[0], simple.strip[0] / 2) << nodes;
        EXPECT_GE(graph.strip[0], ncells * (nodes - 2) + 2) << nodes;
    }
}

// ---- outlines ----

struct WireCase {
    const char* name;
    int nodes;
    int64_t ncells;
    I64 conn;
    std::vector<int> counts;
    I64 outline;
    I64 cells;
};

// A closed ring of n nodes as one polygon.
I64 strips_ring(int n) {
    I64 r;
    for (int i = 0; i < n; ++i) r.push_back(i);
    return r;
}

TEST(CvPrimsStrips, OutlinesOfSmallMeshes) {
    const WireCase cases[] = {
        {"one triangle", 3, 1, {0, 1, 2}, {}, {-6, 0, 2, 2, 1, 1, 0, 0}, {-3, 0, 0, 0, 0}},
        // The edge 1-4 of both quads occurs once.
        {"two quads sharing an edge",
         4,
         2,
         {0, 1, 4, 3, 1, 2, 5, 4},
         {},
         {-14, 0, 1, 0, 3, 3, 4, 4, 1, 1, 2, 2, 5, 5, 4, 0},
         {-7, 0, 0, 0, 1, 1, 1, 1, 0}},
        // Second-order cells: the edges run through the mid-side nodes.
        {"a six-node triangle",
         6,
         1,
         {0, 1, 2, 3, 4, 5},
         {},
         {-12, 0, 5, 5, 2, 2, 4, 4, 1, 1, 3, 3, 0, 0},
         {-6, 0, 0, 0, 0, 0, 0, 0}},
        {"an eight-node quad",
         8,
         1,
         {0, 1, 2, 3, 4, 5, 6, 7},
         {},
         {-16, 0, 7, 7, 3, 3, 6, 6, 2, 2, 5, 5, 1, 1, 4, 4, 0, 0},
         {-8, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A walk of 17 nodes is a polyline of its own; one of 16 goes into the segment block.
        {"a ring of 16 edges",
         0,
         1,
         strips_ring(16),
         {16},
         [] {
             I64 o{17, 0};
             for (int i = 15; i >= 0; --i) o.push_back(i);
             o.push_back(0);
             return o;
         }(),
         [] {
             I64 c{16};
             for (int i = 0; i < 16; ++i) c.push_back(0);
             c.push_back(0);
             return c;
         }()},
        {"a ring of 15 edges",
         0,
         1,
         strips_ring(15),
         {15},
         [] {
             I64 o{-30, 0, 14};
             for (int i = 14; i >= 1; --i) {
                 o.push_back(i);
                 o.push_back(i - 1);
             }
             o.push_back(0);
             return o;
         }(),
         [] {
             I64 c{-15};
             for (int i = 0; i < 15; ++i) c.push_back(0);
             c.push_back(0);
             return c;
         }()},
        // Short walks are sent latest first.
        {"two separate triangles",
         3,
         2,
         {0, 1, 2, 3, 4, 5},
         {},
         {-12, 3, 5, 5, 4, 4, 3, 0, 2, 2, 1, 1, 0, 0},
         {-6, 1, 1, 1, 0, 0, 0, 0}},
        // A polygon of two nodes is one edge; repeated nodes make no edge.
        {"polygons of 2 and 3 nodes", 0, 2, {7, 8, 9, 9, 9}, {2, 3}, {-2, 7, 8, 0}, {-1, 0, 0}},
        {"no cells", 3, 0, {}, {}, {0}, {0}},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WireOut got = strips_wire(c.nodes, c.ncells, c.conn, c.counts);
        EXPECT_EQ(got.result, 1);
        EXPECT_EQ(got.outline, c.outline);
        EXPECT_EQ(got.cells, c.cells);
    }
}

TEST(CvPrimsStrips, OutlineOfFarApartNodeNumbersTakesNoTableOfThatSize) {
    // Node numbers near the top of the range are walked as any others.
    const int64_t big = int64_t{1} << 60;
    const WireOut got = strips_wire(3, 1, {big, big + 5, 3});
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.outline, (I64{-6, 3, big, big, big + 5, big + 5, 3, 0}));
    const int64_t top = INT64_MAX;
    const WireOut highest = strips_wire(3, 1, {top, top - 1, 0});
    EXPECT_EQ(highest.result, 1);
    EXPECT_EQ(highest.outline, (I64{-6, 0, top, top, top - 1, top - 1, 0, 0}));
}

// Every cell edge once in the outline, every segment an edge of the cell it names.
TEST(CvPrimsStrips, EveryEdgeOnceWithItsCellOverRandomMeshes) {
    std::mt19937 rng(4711);
    for (int trial = 0; trial < 60; ++trial) {
        const int nodes = trial % 2 == 0 ? 3 : 4;
        const int rows = 1 + static_cast<int>(rng() % 8), cols = 1 + static_cast<int>(rng() % 12);
        const I64 conn = strips_random_mesh(rng, nodes, rows, cols, 0.3 + 0.7 * (trial % 4) / 3.0);
        const int64_t ncells = static_cast<int64_t>(conn.size()) / nodes;
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::map<std::pair<int64_t, int64_t>, std::set<int64_t>> cell_edges;
        for (int64_t k = 0; k < ncells; ++k)
            for (int i = 0; i < nodes; ++i) {
                int64_t a = conn[k * nodes + i], b = conn[k * nodes + (i + 1) % nodes];
                cell_edges[{std::min(a, b), std::max(a, b)}].insert(k);
            }
        const WireOut got = strips_wire(nodes, ncells, conn);
        ASSERT_EQ(got.result, 1);
        std::set<std::pair<int64_t, int64_t>> seen;
        size_t i = 0, j = 0;
        auto see = [&](int64_t a, int64_t b, int64_t cell) {
            const std::pair<int64_t, int64_t> e{std::min(a, b), std::max(a, b)};
            ASSERT_TRUE(seen.insert(e).second) << "edge " << a << "-" << b << " twice";
            ASSERT_EQ(cell_edges.count(e), 1u) << "edge " << a << "-" << b << " of no cell";
            EXPECT_EQ(cell_edges[e].count(cell), 1u) << "edge " << a << "-" << b;
        };
        while (got.outline[i] != 0) {
            const int64_t n = got.outline[i], m = got.cells[j];
            if (n > 0) {
                ASSERT_GT(n, 16);
                ASSERT_EQ(m, n - 1);
                for (int64_t k = 0; k + 1 < n; ++k)
                    see(got.outline[i + 1 + k], got.outline[i + 2 + k], got.cells[j + 1 + k]);
            } else {
                ASSERT_EQ(n % 2, 0);
                ASSERT_EQ(m * 2, n);
                for (int64_t k = 0; k < -m; ++k)
                    see(got.outline[i + 1 + 2 * k], got.outline[i + 2 + 2 * k],
                        got.cells[j + 1 + k]);
            }
            i += 1 + static_cast<size_t>(n < 0 ? -n : n);
            j += 1 + static_cast<size_t>(m < 0 ? -m : m);
        }
        EXPECT_EQ(got.cells[j], 0);
        EXPECT_EQ(seen.size(), cell_edges.size());
    }
}

}  // namespace
