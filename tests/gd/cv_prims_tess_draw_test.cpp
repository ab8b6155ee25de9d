// Quad subdivision drawn: rows of quads whose values spread over more and more colour steps,
// subdivided and drawn on the recording renderer with primitive operations that copy what they
// are handed (tests/gd/cv_cells_test_util.h); the datamap gives a value v the red v / 10 and,
// having no range of its own, leaves the range at 0..255.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "src/gd/scene/gd_geom.h"
#include "tests/gd/cv_cells_test_util.h"

namespace {

using cv_cells::calls;
using Strings = std::vector<std::string>;

class CvPrimsTessDraw : public cv_cells::CellsTest {
  protected:
    // A row of n unit quads over nodes 0..n (bottom) and n+1..2n+1 (top); both rows carry the
    // column values.
    OMobj_id row(const std::vector<float>& column_values, cv_cells::Source* s) {
        const auto n = static_cast<int64_t>(column_values.size()) - 1;
        for (int r = 0; r < 2; ++r)
            for (int64_t i = 0; i <= n; ++i) {
                s->xyz.insert(s->xyz.end(), {static_cast<float>(i), static_cast<float>(r), 0});
                s->values.push_back(column_values[static_cast<size_t>(i)]);
            }
        std::vector<int64_t> conn;
        for (int64_t i = 0; i < n; ++i) conn.insert(conn.end(), {i, i + 1, n + 2 + i, n + 1 + i});
        s->has_surface = 1;
        return cell_set("Quad", n, conn);
    }
    // Triangles of the strips drawn that are no joins (no repeated vertex).
    static int64_t triangles(const cv_cells::Rec& r) {
        int64_t t = 0;
        auto same = [&](int64_t a, int64_t b) {
            for (int k = 0; k < r.nspace; ++k)
                if (r.verts[a * r.nspace + k] != r.verts[b * r.nspace + k]) return false;
            return true;
        };
        for (int64_t i = 0; i + 2 < r.nverts; ++i)
            if (!same(i, i + 1) && !same(i + 1, i + 2) && !same(i, i + 2)) ++t;
        return t;
    }
    static Strings ops_of_calls() {
        Strings out;
        for (const cv_cells::Call& c : calls()) out.push_back(c.op);
        return out;
    }
};

// Under a setting of 5 the step is 51: spreads 0, 60, 110, 160 and 210 give 1, 4, 9, 16 and 25
// sub-quads; under 2 (step 127.5) the last two give 4 each.
TEST_F(CvPrimsTessDraw, EachQuadIsSplitAsItsSpreadAsks) {
    struct Case {
        int subdiv;
        int64_t triangles;
    };
    for (const Case& c : {Case{5, 2 * 55}, Case{2, 2 * 11}, Case{3, 2 * (1 + 1 + 4 + 4 + 9)}}) {
        SCOPED_TRACE(c.subdiv);
        calls().clear();
        cv_cells::Source s;
        const OMobj_id set = row({0, 0, 60, 170, 330, 540}, &s);
        object_->surf_subdiv = c.subdiv;
        GDgeom* src = source(s);
        GDtesselate_quad_cells(object_, set, src, state_);
        ASSERT_EQ(ops_of_calls(), Strings{"prim_3d_polytri"});
        const cv_cells::Rec& r = calls()[0].recs[0];
        EXPECT_EQ(triangles(r), c.triangles);
        EXPECT_EQ(r.colors.size(), static_cast<size_t>(3 * r.nverts));
        EXPECT_EQ(r.has_surface, 2);
    }
    EXPECT_EQ(reports(), Strings{});
}

// Corner values 0, 0, 0 and 178.5 spread over three and a half steps: 25 samples, 16 sub-quads;
// the centre sample has the mean of the corners' coordinates and a quarter of the value.
TEST_F(CvPrimsTessDraw, SamplesInterpolateTheCorners) {
    cv_cells::Source s;
    s.xyz = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
    s.values = {0, 0, 0, 178.5f};
    s.has_surface = 1;
    const OMobj_id set = cell_set("Quad", 1, {0, 1, 2, 3});
    object_->surf_subdiv = 5;
    GDtesselate_quad_cells(object_, set, source(s), state_);
    ASSERT_EQ(ops_of_calls(), Strings{"prim_3d_polytri"});
    const cv_cells::Rec& r = calls()[0].recs[0];
    EXPECT_EQ(triangles(r), 32);
    bool centre = false;
    for (int64_t i = 0; i < r.nverts; ++i) {
        const float* v = &r.verts[static_cast<size_t>(3 * i)];
        if (v[0] != 1 || v[1] != 1) continue;
        centre = true;
        EXPECT_NEAR(r.colors[static_cast<size_t>(3 * i)], 178.5f / 4 / 10, 1e-5f);
    }
    EXPECT_TRUE(centre);
    EXPECT_EQ(reports(), Strings{});
}

// With chunks of 100 cells, 250 cells are drawn in three records, each of its own cells only.
TEST_F(CvPrimsTessDraw, ChunksAreDrawnOneByOne) {
    std::vector<float> columns;
    for (int i = 0; i <= 250; ++i) columns.push_back(i % 2 ? 60.0f : 0.0f);
    cv_cells::Source s;
    const OMobj_id set = row(columns, &s);
    object_->surf_subdiv = 5;
    object_->chunk = 1;
    object_->surf_chunk = 100;
    GDtesselate_quad_cells(object_, set, source(s), state_);
    ASSERT_EQ(ops_of_calls(), (Strings{"prim_3d_polytri", "prim_3d_polytri", "prim_3d_polytri"}));
    // Every quad spreads over 60: four sub-quads, eight triangles.
    const int64_t want[3] = {800, 800, 400};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(triangles(calls()[static_cast<size_t>(k)].recs[0]), want[k]);
    EXPECT_EQ(reports(), Strings{});
}

// Edges and points come from the cells, not their pieces, unless the outline mode draws them.
TEST_F(CvPrimsTessDraw, EdgesAreThoseOfTheUnsplitCells) {
    struct Case {
        const char* name;
        int points, lines, surf, outline;
        Strings ops;
        int64_t segments;
    };
    const Case cases[] = {
        {"surface only", 1, 1, 4, 0, {"prim_3d_polytri"}, 0},
        {"surface and lines", 1, 2, 4, 0, {"prim_3d_polytri", "prim_3d_lines"}, 16},
        {"lines only", 1, 2, 1, 0, {"prim_3d_lines"}, 16},
        {"outline mode", 2, 2, 4, 1, {"prim_3d_polytri"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls().clear();
        modes(c.points, c.lines, c.surf, c.outline);
        cv_cells::Source s;
        const OMobj_id set = row({0, 0, 60, 170, 330, 540}, &s);
        object_->surf_subdiv = 5;
        GDtesselate_quad_cells(object_, set, source(s), state_);
        EXPECT_EQ(ops_of_calls(), c.ops);
        int64_t segments = 0;
        for (const cv_cells::Call& call : calls())
            for (const cv_cells::Rec& r : call.recs)
                if (r.type == GD_PRIM_LINES) segments += r.nverts / 2;
        EXPECT_EQ(segments, c.segments);
    }
    EXPECT_EQ(reports(), Strings{});
}

// Cells that touch a null value are left out before they are split.
TEST_F(CvPrimsTessDraw, CellsTouchingNullsAreLeftOut) {
    cv_cells::Source s;
    const OMobj_id set = row({0, 0, 60, 170, 330, 540}, &s);
    s.values[2] = -1;  // column 2 of the bottom row: quads 1 and 2
    s.null_flag = 1;
    s.null_value = -1;
    object_->surf_subdiv = 5;
    GDtesselate_quad_cells(object_, set, source(s), state_);
    ASSERT_EQ(ops_of_calls(), Strings{"prim_3d_polytri"});
    EXPECT_EQ(triangles(calls()[0].recs[0]), 2 * (1 + 16 + 25));
    // Every cell null: nothing drawn.
    calls().clear();
    cv_cells::Source all;
    const OMobj_id set2 = row({-1, -1}, &all);
    all.null_flag = 1;
    all.null_value = -1;
    GDtesselate_quad_cells(object_, set2, source(all), state_);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(reports(), Strings{});
}

// Connectivity beyond the mesh's nodes, and values of a type that cannot be read, are told and
// draw nothing; nothing is kept (the fixture counts the platform arrays left).
TEST_F(CvPrimsTessDraw, BadConnectivityAndUnknownValuesAreReported) {
    struct Case {
        const char* name;
        std::vector<int64_t> conn;
        int type;
        Strings reports;
    };
    const Case cases[] = {
        {"node beyond the mesh",
         {0, 1, 9, 2},
         DTYPE_FLOAT,
         {"GDtesselate_quad_cells: cell connectivity values out of range"}},
        {"negative node",
         {0, 1, -1, 2},
         DTYPE_FLOAT,
         {"GDtesselate_quad_cells: cell connectivity values out of range"}},
        {"unknown value type", {0, 1, 3, 2}, 9, {"GDtesselate_quad_cells: Unknown data type 9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls().clear();
        cv_cells::Source s;
        s.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        s.values = {0, 100, 200, 250};
        s.has_surface = 1;
        const OMobj_id set = cell_set("Quad", 1, c.conn);
        object_->surf_subdiv = 5;
        GDgeom* src = source(s);
        src->data_type = c.type;
        GDtesselate_quad_cells(object_, set, src, state_);
        src->data_type = DTYPE_FLOAT;
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(reports(), c.reports);
    }
}

}  // namespace
