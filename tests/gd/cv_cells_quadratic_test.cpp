// Second-order cell sets: pieces drawn through the middle nodes, outlines through them, cell
// data of each piece taken from its cell, and picks that name the second-order cell and the
// node of each hit, chunk by chunk. The picks run on hit tests of the test's own, bound to the
// view by name, that report the vertex and element they are told to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/func_registry.h"
#include "src/gd/convert/gd_convert.h"
#include "tests/gd/cv_cells_test_util.h"

namespace {

using cv_cells::calls;
using cv_cells::CellsTest;
using cv_cells::reds;
using cv_cells::Source;
using Floats = std::vector<float>;
using Strings = std::vector<std::string>;

// ---- duplicated elements ----

TEST(CellsDupElements, EveryElementStandsTwiceInARow) {
    struct Case {
        const char* what;
        int type;
        int veclen;
        std::vector<unsigned char> in;  // bytes
        int64_t count;
        std::vector<unsigned char> out;
    };
    const Case cases[] = {
        {"bytes in pairs", DTYPE_BYTE, 2, {1, 2, 3, 4}, 2, {1, 2, 1, 2, 3, 4, 3, 4}},
        {"shorts", DTYPE_SHORT, 1, {1, 2, 3, 4}, 2, {1, 2, 1, 2, 3, 4, 3, 4}},
        {"one int", DTYPE_INT, 1, {9, 8, 7, 6}, 1, {9, 8, 7, 6, 9, 8, 7, 6}},
        {"nothing to copy", DTYPE_FLOAT, 3, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* got = GDdup_elements(c.count, c.veclen, c.type, c.in.empty() ? nullptr : c.in.data());
        if (c.out.empty()) {
            EXPECT_EQ(got, nullptr);
            continue;
        }
        ASSERT_NE(got, nullptr);
        const auto* b = static_cast<const unsigned char*>(got);
        EXPECT_EQ(std::vector<unsigned char>(b, b + c.out.size()), c.out);
        std::free(got);
    }
}

// ---- drawing ----

// A second-order triangle with its middle nodes off the straight edges: corners 0 (0,0),
// 1 (4,0), 2 (0,4); middle nodes 3 (2,-1), 4 (3,3), 5 (-1,2).
Source tri2() {
    Source s;
    s.xyz = {0, 0, 0, 4, 0, 0, 0, 4, 0, 2, -1, 0, 3, 3, 0, -1, 2, 0};
    s.has_surface = 1;
    return s;
}

class CellsQuadratic : public CellsTest {};

TEST_F(CellsQuadratic, ATriangleDrawsAsFourPiecesAndItsOutlineRunsThroughTheMiddleNodes) {
    const OMobj_id set = cell_set("Tri2", 1, {0, 1, 2, 3, 4, 5});
    modes(1, 2, 4);
    Source s = tri2();
    s.cell_colors = {0.9f, 0, 0};
    GDdraw_tri2_cells(object_, set, source(s), state_);
    ASSERT_EQ(ops(), (Strings{"prim_3d_polytri", "prim_3d_lines"}));
    // Padded strip: the pieces (0,3,5) (1,4,3) (2,5,4) (3,4,5), each a a b c c c.
    const cv_cells::Rec& strip = calls()[0].recs[0];
    ASSERT_EQ(strip.nverts, 24);
    const int nodes[] = {0, 3, 5, 1, 4, 3, 2, 5, 4, 3, 4, 5};
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 3; ++k) {
            const float* v = &strip.verts[static_cast<size_t>(3 * (6 * p + 1 + k))];
            const float* want = &s.xyz[static_cast<size_t>(3 * nodes[3 * p + k])];
            EXPECT_EQ(Floats(v, v + 3), Floats(want, want + 3)) << "piece " << p << " node " << k;
        }
    // Every piece has the cell's colour.
    for (float red : reds(strip.cell_colors)) EXPECT_EQ(red, 0.9f);
    // The outline: the six half edges 0-3, 3-1, 1-4, 4-2, 2-5, 5-0, each once.
    const cv_cells::Rec& edges = calls()[1].recs[0];
    ASSERT_EQ(edges.type, GD_PRIM_LINES);
    ASSERT_EQ(edges.nverts, 12);
    auto node_at = [&](int64_t i) {
        for (int n = 0; n < 6; ++n)
            if (edges.verts[static_cast<size_t>(3 * i)] == s.xyz[static_cast<size_t>(3 * n)] &&
                edges.verts[static_cast<size_t>(3 * i + 1)] ==
                    s.xyz[static_cast<size_t>(3 * n + 1)])
                return n;
        return -1;
    };
    std::set<std::pair<int, int>> got;
    for (int64_t i = 0; i < 12; i += 2) {
        const int a = node_at(i), b = node_at(i + 1);
        got.insert({std::min(a, b), std::max(a, b)});
    }
    EXPECT_EQ(got, (std::set<std::pair<int, int>>{{0, 3}, {1, 3}, {1, 4}, {2, 4}, {2, 5}, {0, 5}}));
}

// Both halves of a second-order line take the line's colour, given or from its value.
TEST_F(CellsQuadratic, BothHalvesOfALineTakeItsCellColour) {
    struct Case {
        const char* what;
        Floats cell_colors;
        std::vector<int32_t> cell_values;
    };
    const Case cases[] = {
        {"cell colours", {0.3f, 0, 0, 0.6f, 0, 0}, {}},
        {"cell values", {}, {3, 6}},
    };
    const OMobj_id set = cell_set("Line2", 2, {0, 1, 2, 3, 4, 5});
    modes(1, 2, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        Source s;
        s.xyz = {0, 0, 0, 2, 0, 0, 1, 1, 0, 3, 0, 0, 5, 0, 0, 4, 1, 0};
        s.cell_colors = c.cell_colors;
        s.cell_values = c.cell_values;
        GDdraw_line2_cells(object_, set, source(s), state_);
        ASSERT_EQ(ops(), Strings{"prim_3d_lines"});
        const cv_cells::Rec& r = calls()[0].recs[0];
        EXPECT_EQ(r.nverts, 8);
        // Pieces (0, 2), (2, 1) of each line.
        EXPECT_EQ(cv_cells::xs(r), (Floats{0, 1, 1, 2, 3, 4, 4, 5}));
        EXPECT_EQ(r.per_segment, 1);
        EXPECT_EQ(reds(r.cell_colors), (Floats{0.3f, 0.3f, 0.6f, 0.6f}));
    }
}

// Float colours come before values on the pieces of a quadrilateral.
TEST_F(CellsQuadratic, FloatColoursBeforeValuesOnQuadrilateralPieces) {
    const OMobj_id set = cell_set("Quad2", 1, {0, 1, 2, 3, 4, 5, 6, 7});
    Source s;
    s.xyz = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 1, 0, 0, 2, 1, 0, 1, 2, 0, 0, 1, 0};
    s.has_surface = 1;
    for (int i = 0; i < 8; ++i) s.colors.insert(s.colors.end(), {static_cast<float>(i) / 8, 1, 1});
    s.values = {10, 11, 12, 13, 14, 15, 16, 17};
    GDdraw_quad2_cells(object_, set, source(s), state_);
    ASSERT_EQ(ops(), Strings{"prim_3d_polytri"});
    const cv_cells::Rec& r = calls()[0].recs[0];
    ASSERT_EQ(r.nverts, 36);
    // Every green is 1: the colours are the given ones, not those of the values.
    ASSERT_EQ(r.colors.size(), 3u * 36);
    for (size_t i = 1; i < r.colors.size(); i += 3) EXPECT_EQ(r.colors[i], 1.0f);
    EXPECT_TRUE(r.data.empty());
}

// A node the field does not have is reported under the method's own name; nothing is drawn or
// picked.
TEST_F(CellsQuadratic, ConnectivityOutsideTheNodesIsReported) {
    struct Case {
        const char* what;
        const char* type;
        std::vector<int64_t> conn;
        bool pick;
        const char* report;
    };
    const Case cases[] = {
        {"triangles",
         "Tri2",
         {0, 1, 2, 3, 4, 6},
         false,
         "GDdraw_tri2_cells: Cell connectivity values out of range"},
        {"quadrilaterals",
         "Quad2",
         {0, 1, 2, 3, 4, 5, 0, -1},
         false,
         "GDdraw_quad2_cells: Cell connectivity values out of range"},
        {"lines",
         "Line2",
         {0, 6, 1},
         false,
         "GDdraw_line2_cells: cell connectivity values out of range"},
        {"picked triangles",
         "Tri2",
         {0, 1, 2, 3, 4, 6},
         true,
         "GDpick_tri2_cells: cell connectivity values out of range"},
    };
    modes(2, 2, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        const OMobj_id set = cell_set(c.type, 1, c.conn);
        GDgeom* src = source(tri2());
        const std::string type = c.type;
        if (c.pick) {
            GDpick_info info{};
            state_->pick.info = &info;
            EXPECT_EQ(GDpick_tri2_cells(object_, set, src, state_), 0);
            state_->pick.info = nullptr;
        } else if (type == "Tri2") {
            GDdraw_tri2_cells(object_, set, src, state_);
        } else if (type == "Quad2") {
            GDdraw_quad2_cells(object_, set, src, state_);
        } else {
            GDdraw_line2_cells(object_, set, src, state_);
        }
        EXPECT_EQ(ops(), Strings{});
        EXPECT_EQ(reports(), Strings{c.report});
    }
}

// ---- picking ----

// What the test's hit tests report: a hit on that vertex and element of the n-th record tested.
struct Hit {
    int64_t vertex = 0;
    int64_t element = 0;
    int on_call = 1;
    int calls = 0;
    std::vector<int64_t> nverts;  // of each record tested
};
Hit g_cv_cells_hit;

int cv_cells_hit_test(GDgeom* g, GDstate* s) {
    Hit& h = g_cv_cells_hit;
    h.nverts.push_back(g->nverts);
    if (++h.calls != h.on_call) return 1;
    s->pick.data = GDpick_data{};
    s->pick.data.conn_index = h.vertex;
    s->pick.data.cell_index = h.element;
    GDpick_info_add_pick_data(&s->pick);
    return 1;
}

class CellsQuadraticPick : public CellsTest {
  protected:
    void SetUp() override {
        CellsTest::SetUp();
        ASSERT_EQ(OMadd_named_func(cv_cells_hit_test, "cv_cells_hit_test"), 1);
        g_cv_cells_hit = Hit{};
        state_->pick.info = &info_;
    }
    void TearDown() override {
        std::free(info_.picks);
        state_->pick.info = nullptr;
        CellsTest::TearDown();
    }
    // The view's hit test of that name becomes the test's.
    void bind(const char* name) {
        ASSERT_TRUE(apply(std::string("v.") + name + " = \"cv_cells_hit_test\";"));
    }
    GDpick_info info_{};
};

TEST_F(CellsQuadraticPick, AHitOnAPieceNamesTheCellAndItsNode) {
    struct Case {
        const char* what;
        const char* type;
        int64_t ncells;
        int points, lines, surf;
        const char* test;
        int64_t vertex, element;
        int64_t cell, position;
    };
    // Connectivity: cell c's node k is 100 c + k.
    const Case cases[] = {
        // Vertex 5 of the pieces of triangle 0 is node 3 of the cell.
        {"triangle pieces", "Tri2", 1, 1, 1, 4, "pick_tris", 5, 1, 0, 3},
        // Vertex 14 (piece 4 of quad 0, its third node) is node 7 of the cell.
        {"quadrilateral pieces as wire", "Quad2", 2, 1, 2, 1, "pick_wiretris", 14, 4, 0, 7},
        // Vertex 22 (piece 1 of quad 1, its second node) is node 5 of the second cell.
        {"second quadrilateral", "Quad2", 2, 1, 1, 4, "pick_tris", 22, 7, 1, 8 + 5},
        // Line pieces: vertex 3 is the second node of piece 1 of line 0, the cell's node 1.
        {"line pieces", "Line2", 2, 1, 1, 4, "pick_lines", 3, 1, 0, 1},
        {"line nodes", "Line2", 2, 2, 1, 1, "pick_points", 4, 4, 1, 4},
        {"triangle nodes", "Tri2", 2, 2, 1, 1, "pick_points", 8, 8, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::free(info_.picks);
        info_ = GDpick_info{};
        g_cv_cells_hit = Hit{};
        g_cv_cells_hit.vertex = c.vertex;
        g_cv_cells_hit.element = c.element;
        const int nodes = std::string(c.type) == "Line2"  ? 3
                          : std::string(c.type) == "Tri2" ? 6
                                                          : 8;
        std::vector<int64_t> conn;
        for (int64_t cell = 0; cell < c.ncells; ++cell)
            for (int k = 0; k < nodes; ++k) conn.push_back(100 * cell + k);
        const OMobj_id set = cell_set(c.type, c.ncells, conn);
        bind(c.test);
        modes(c.points, c.lines, c.surf);
        Source s;
        for (int i = 0; i < 100 * c.ncells; ++i)
            s.xyz.insert(s.xyz.end(), {static_cast<float>(i), 0, 0});
        GDgeom* src = source(s);
        int got = 0;
        if (std::string(c.type) == "Tri2") got = GDpick_tri2_cells(object_, set, src, state_);
        if (std::string(c.type) == "Quad2") got = GDpick_quad2_cells(object_, set, src, state_);
        if (std::string(c.type) == "Line2") got = GDpick_line2_cells(object_, set, src, state_);
        EXPECT_EQ(got, 1);
        ASSERT_EQ(info_.npicked, 1);
        const GDpick_data& e = info_.picks[0];
        EXPECT_EQ(e.cell_index, c.cell);
        EXPECT_EQ(e.conn_index, c.position);
        EXPECT_EQ(e.vert_index, conn[static_cast<size_t>(c.position)]);
        EXPECT_TRUE(e.cell_set == set);
        EXPECT_TRUE(e.field == field_);
        EXPECT_EQ(info_.hit, 0);
    }
    EXPECT_EQ(reports(), Strings{});
}

// The cells of a pick go in chunks of "surf_chunk": a hit on vertex 10 of chunk 1, picked as
// points, is cell 101 at connectivity position 810.
TEST_F(CellsQuadraticPick, ChunksOfCellsAreNumberedThroughTheSet) {
    const int64_t n = 150;
    std::vector<int64_t> conn;
    Source s;
    for (int64_t i = 0; i < 8 * n; ++i) {
        conn.push_back(i);
        s.xyz.insert(s.xyz.end(), {static_cast<float>(i), 0, 0});
    }
    const OMobj_id set = cell_set("Quad2", n, conn);
    object_->surf_chunk = 100;
    bind("pick_points");
    modes(2, 1, 1);
    g_cv_cells_hit.vertex = 10;
    g_cv_cells_hit.element = 10;
    g_cv_cells_hit.on_call = 2;
    EXPECT_EQ(GDpick_quad2_cells(object_, set, source(s), state_), 1);
    // Two records of the chunks' nodes: 100 and 50 cells of 8.
    EXPECT_EQ(g_cv_cells_hit.nverts, (std::vector<int64_t>{800, 400}));
    ASSERT_EQ(info_.npicked, 1);
    EXPECT_EQ(info_.picks[0].cell_index, 101);
    EXPECT_EQ(info_.picks[0].conn_index, 810);
    EXPECT_EQ(info_.picks[0].vert_index, 810);
}

// On the view's own triangle test: a pick inside the middle piece (3, 4, 5) of a second-order
// triangle, nearest its node 4, names cell 0 and the cell's node 4.
TEST_F(CellsQuadraticPick, TheViewsTriangleTestNamesTheCellAndTheNearestNode) {
    const OMobj_id set = cell_set("Tri2", 1, {0, 1, 2, 3, 4, 5});
    Source s = tri2();
    for (float& v : s.xyz) v *= 0.2f;  // within the unit square of the screen
    GDgeom* src = source(s);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) state_->comp_matrix[r][c] = r == c ? 1.0f : 0.0f;
    state_->width = state_->height = 512;
    state_->pick_ndc[0] = 0.45f;
    state_->pick_ndc[1] = 0.4f;
    const float origin[3] = {0.45f, 0.4f, 0}, dir[3] = {0, 0, -1};
    std::copy(origin, origin + 3, state_->pick_ray_origin);
    std::copy(dir, dir + 3, state_->pick_ray_dir);
    ASSERT_EQ(GDconv_register_prims(), 1);  // the view's "pick_tris" names GDpick_tris
    EXPECT_EQ(GDpick_tri2_cells(object_, set, src, state_), 1);
    ASSERT_EQ(info_.npicked, 1);
    EXPECT_EQ(info_.picks[0].cell_index, 0);
    EXPECT_EQ(info_.picks[0].conn_index, 4);
    EXPECT_EQ(info_.picks[0].vert_index, 4);
    EXPECT_EQ(reports(), Strings{});
}

// A view without the hit test the modes ask for picks nothing and says nothing; hits left by
// an earlier cell set are not rewritten again.
TEST_F(CellsQuadraticPick, AMissingHitTestPicksNothingAndEarlierHitsStay) {
    const OMobj_id set = cell_set("Tri2", 1, {0, 1, 2, 3, 4, 5});
    GDgeom* src = source(tri2());
    modes(1, 2, 1);  // wire frame: "pick_wiretris", which the view does not name
    ASSERT_TRUE(apply("v.pick_wiretris = \"cv_cells_no_such_test\";"));
    state_->pick.data = GDpick_data{};
    state_->pick.data.conn_index = 77;
    state_->pick.data.cell_index = 66;
    GDpick_info_add_pick_data(&state_->pick);
    info_.hit = 0;
    EXPECT_EQ(GDpick_tri2_cells(object_, set, src, state_), 0);
    bind("pick_wiretris");
    g_cv_cells_hit.vertex = 1;
    g_cv_cells_hit.element = 0;
    EXPECT_EQ(GDpick_tri2_cells(object_, set, src, state_), 1);
    ASSERT_EQ(info_.npicked, 2);
    EXPECT_EQ(info_.picks[0].conn_index, 77);
    EXPECT_EQ(info_.picks[0].cell_index, 66);
    EXPECT_EQ(info_.picks[1].conn_index, 3);  // vertex 1 of piece 0 (0, 3, 5)
    EXPECT_EQ(info_.picks[1].vert_index, 3);
    reports();  // the unknown function name, as the object manager reports it
}

}  // namespace
