// Triangle and quadrilateral cell sets: strips of padded cells or of shared edges, chunks that
// keep each cell's own data, the indexed path that shares the field's arrays and when it is not
// taken, the unique edges and when they carry colours, the camera's and the object's choice of
// operation, bad connectivity, and what the cache keeps and gives back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gd/cv_cells_test_util.h"

namespace {

using cv_cells::calls;
using cv_cells::CellsTest;
using cv_cells::reds;
using cv_cells::Source;
using cv_cells::xs;
using Strings = std::vector<std::string>;

// Four nodes of a unit square; triangles (0, 1, 2) and (2, 1, 3).
Source square() {
    Source s;
    s.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    s.has_surface = 1;
    return s;
}
const std::vector<int64_t> kTwoTris = {0, 1, 2, 2, 1, 3};

class CellSurface : public CellsTest {
  protected:
    OMobj_id tris() { return cell_set("Tri", 2, kTwoTris); }
};

// The strip of each way of building it: its vertices (by their x) and, with cell colours, the
// colour of each of its triangles.
TEST_F(CellSurface, StripsFollowTheObjectsConversion) {
    struct Case {
        const char* what;
        int surf_conv;
        std::vector<float> x;
        std::vector<float> tri_reds;
    };
    const Case cases[] = {
        // Padded: a a b c c c per triangle (0 0 1 2 2 2, 2 2 1 3 3 3).
        {"one strip per cell",
         0,
         {0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1},
         {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.2f}},
        // Through the shared edge 1-2: 3 3 2 1 0, triangles of cells 1, 1, 0.
        {"strips through shared edges", 1, {1, 1, 0, 1, 0}, {0.2f, 0.2f, 0.1f}},
    };
    const OMobj_id set = tris();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        object_->surf_conv = c.surf_conv;
        Source s = square();
        s.cell_colors = {0.1f, 0, 0, 0.2f, 0, 0};
        GDgeom* src = source(s);
        GDdraw_tri_cells(object_, set, src, state_);
        ASSERT_EQ(ops(), Strings{"prim_3d_polytri"});
        const cv_cells::Rec& r = calls()[0].recs[0];
        EXPECT_EQ(r.type, GD_PRIM_POLYTRI);
        EXPECT_EQ(xs(r), c.x);
        EXPECT_EQ(reds(r.cell_colors), c.tri_reds);
        EXPECT_EQ(src->has_surface, 2);  // a surface was drawn in this pass
    }
    EXPECT_EQ(reports(), Strings{});
}

// A strip record keeps beside its vertices the values of each node they name (a renderer then
// takes each node once, in order), whichever way or path its colours came; colours it makes
// other than per node, and vertices without normals of their nodes, leave it without.
TEST_F(CellSurface, StripsKeepTheValuesOfTheNodesTheirVerticesName) {
    struct Case {
        const char* what;
        int surf_conv;
        bool values, float_colours, byte_colours, normals;
        bool kept;
    };
    const Case cases[] = {
        {"float colours", 0, false, true, false, true, true},
        {"values through the datamap", 0, true, false, false, true, true},
        {"values, strips through shared edges", 1, true, false, false, true, true},
        {"no colours", 0, false, false, false, true, true},
        {"byte colours", 0, false, false, true, true, false},
        {"no normals", 0, false, true, false, false, false},
    };
    const OMobj_id set = tris();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        object_->surf_conv = c.surf_conv;
        Source s = square();
        if (c.normals) s.normals = {0, 0, 1, 0, 0, 1, 0.6f, 0, 0.8f, 0, 0.6f, 0.8f};
        if (c.values) s.values = {0, 50, 120, 200};
        if (c.float_colours) s.colors = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
        if (c.byte_colours) s.rgbs = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
        GDdraw_tri_cells(object_, set, source(s), state_);
        ASSERT_EQ(ops(), Strings{"prim_3d_polytri"});
        const cv_cells::Rec& r = calls()[0].recs[0];
        ASSERT_FALSE(r.nodes.empty());
        EXPECT_EQ(r.node_count > 0, c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(r.node_count, 4);
        EXPECT_EQ(r.node_colors.empty(), r.colors.empty());
        EXPECT_EQ(c.values || c.float_colours, !r.colors.empty());
        EXPECT_EQ(cv_cells::names_unlike_their_values(r), 0);
    }
    EXPECT_EQ(reports(), Strings{});
}

// In chunks of 100 cells each strip triangle takes the colour of its cell in the set, not of its
// place in the chunk.
TEST_F(CellSurface, ChunksKeepEachCellsOwnColour) {
    const int64_t n = 250;
    Source s;
    std::vector<int64_t> conn;
    for (int64_t i = 0; i < n; ++i) {
        s.xyz.insert(s.xyz.end(), {static_cast<float>(i), 0, 0, static_cast<float>(i), 1, 0,
                                   static_cast<float>(i) + 1, 0, 0});
        conn.insert(conn.end(), {3 * i, 3 * i + 1, 3 * i + 2});
        s.cell_colors.insert(s.cell_colors.end(), {static_cast<float>(i) / 1000, 0, 0});
    }
    s.has_surface = 1;
    const OMobj_id set = cell_set("Tri", n, conn);
    object_->chunk = 1;
    object_->surf_chunk = 100;
    GDdraw_tri_cells(object_, set, source(s), state_);
    ASSERT_EQ(calls().size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const cv_cells::Rec& r = calls()[k].recs[0];
        const int64_t cells = k < 2 ? 100 : 50;
        ASSERT_EQ(r.nverts, 6 * cells);
        const std::vector<float> got = reds(r.cell_colors);
        // Triangle t of a padded strip lies in the chunk's cell t / 6.
        for (size_t t = 0; t < got.size(); t += 37)
            EXPECT_FLOAT_EQ(got[t], static_cast<float>(100 * k + t / 6) / 1000) << "chunk " << k;
    }
}

// Cells as given ("surf_conv" 2) share the field's coordinates and connectivity in one indexed
// record, with the source's nspace; a renderer without all four indexed operations, or cells
// with null values, get strips (widened to the camera's three coordinates).
TEST_F(CellSurface, TheIndexedPathSharesTheFieldsArraysWhereItIsTaken) {
    struct Case {
        const char* what;
        bool drop_2d_quads;
        int cell_null_flag;
        Strings ops;
        int nspace;
    };
    const Case cases[] = {
        {"indexed", false, 0, {"prim_3d_tris"}, 2},
        {"no prim_2d_quads", true, 0, {"prim_3d_polytri"}, 3},
        {"cell null flag", false, 1, {"prim_3d_polytri"}, 3},
    };
    const OMobj_id set = tris();
    const GDprim_op quads_2d = view_->ops.prim_2d_quads;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        object_->surf_conv = 2;
        view_->ops.prim_2d_quads = c.drop_2d_quads ? nullptr : quads_2d;
        Source s;
        s.nspace = 2;
        s.xyz = {0, 0, 1, 0, 0, 1, 1, 1};
        s.values = {1, 2, 3, 4};
        s.cell_values = {5, 6};
        s.cell_null_flag = c.cell_null_flag;
        s.cell_null_value = -1;
        GDgeom* src = source(s);
        GDdraw_tri_cells(object_, set, src, state_);
        ASSERT_EQ(ops(), c.ops);
        const cv_cells::Rec& r = calls()[0].recs[0];
        EXPECT_EQ(r.nspace, c.nspace);
        if (r.type == GD_PRIM_TRIS) {
            EXPECT_EQ(r.ncells, 2);
            EXPECT_EQ(r.nverts, 4);
            EXPECT_EQ(r.conn, kTwoTris);
            EXPECT_EQ(r.verts_at, src->verts.data);
            EXPECT_EQ(r.data_at, src->data.data);
            EXPECT_EQ(reds(r.colors), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
            EXPECT_EQ(reds(r.cell_colors), (std::vector<float>{0.5f, 0.6f}));
        } else {
            EXPECT_NE(r.verts_at, src->verts.data);
            EXPECT_EQ(r.verts[2], 0.0f);  // the third coordinate of a 2D field
        }
    }
    view_->ops.prim_2d_quads = quads_2d;
}

// The operation of a record: the 2D one under a 2D camera or for an object in screen space when
// the renderer has it, else the 3D one.
TEST_F(CellSurface, TheCameraAndTheObjectsSpaceChooseTheOperation) {
    struct Case {
        const char* what;
        int camera_dim;
        int space;
        bool drop_2d;
        Strings ops;
    };
    const Case cases[] = {
        {"3D camera", 3, 0, false, {"prim_3d_polytri"}},
        {"2D camera", 2, 0, false, {"prim_2d_polytri"}},
        {"object in screen space", 3, 1, false, {"prim_2d_polytri"}},
        {"screen space without the 2D operation", 3, 1, true, {"prim_3d_polytri"}},
    };
    const OMobj_id set = tris();
    const GDprim_op polytri_2d = view_->ops.prim_2d_polytri;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        state_->camera_dim = c.camera_dim;
        object_->space = c.space;
        view_->ops.prim_2d_polytri = c.drop_2d ? nullptr : polytri_2d;
        GDdraw_tri_cells(object_, set, source(square()), state_);
        EXPECT_EQ(ops(), c.ops);
    }
    view_->ops.prim_2d_polytri = polytri_2d;
}

// Edges and points of the cells by the modes: the five unique edges of the two triangles as one
// record of separate segments; none under an outline mode.
TEST_F(CellSurface, TheModesChooseSurfaceEdgesAndPoints) {
    struct Case {
        const char* what;
        int points, lines, surf, outline;
        Strings ops;
    };
    const Case cases[] = {
        {"surface only", 1, 1, 4, 0, {"prim_3d_polytri"}},
        {"edges only", 1, 2, 1, 0, {"prim_3d_lines"}},
        {"edges and points", 2, 2, 1, 0, {"prim_3d_lines", "prim_3d_points"}},
        {"surface and points", 2, 1, 4, 0, {"prim_3d_polytri", "prim_3d_points"}},
        {"outline mode draws no edges", 2, 2, 1, 1, {}},
        {"nothing", 1, 1, 1, 0, {}},
    };
    const OMobj_id set = tris();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        modes(c.points, c.lines, c.surf, c.outline);
        GDdraw_tri_cells(object_, set, source(square()), state_);
        EXPECT_EQ(ops(), c.ops);
        for (const cv_cells::Call& call : calls())
            if (call.op == "prim_3d_lines") {
                EXPECT_EQ(call.recs[0].type, GD_PRIM_LINES);
                EXPECT_EQ(call.recs[0].nverts, 10);
            }
    }
}

// Edges of a coloured surface carry no colours unless the surface cannot hide them (mode 5, or
// a field without surfaces) or they are drawn plainly (lines mode 1 with points).
TEST_F(CellSurface, EdgesOfASurfaceCarryColoursOnlyWhereTheyShow) {
    struct Case {
        const char* what;
        int lines, surf, has_surface;
        bool colours;
    };
    const Case cases[] = {
        {"coloured surface", 2, 4, 1, false},
        {"background-filled surface", 2, 5, 1, true},
        {"surface off", 2, 1, 1, true},
        {"no surface in the field", 2, 4, 0, true},
    };
    const OMobj_id set = tris();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        modes(1, c.lines, c.surf);
        Source s = square();
        s.has_surface = c.has_surface;
        s.values = {1, 2, 3, 4};
        s.cell_values = {7, 8};
        GDdraw_tri_cells(object_, set, source(s), state_);
        bool found = false;
        for (const cv_cells::Call& call : calls())
            if (call.op == "prim_3d_lines") {
                found = true;
                const cv_cells::Rec& r = call.recs[0];
                EXPECT_EQ(!r.colors.empty(), c.colours);
                EXPECT_EQ(!r.cell_colors.empty(), c.colours);
                if (c.colours) {
                    // One colour per segment, of the segment's cell.
                    EXPECT_EQ(r.per_segment, 1);
                    for (float red : reds(r.cell_colors)) EXPECT_TRUE(red == 0.7f || red == 0.8f);
                }
            }
        EXPECT_TRUE(found);
    }
}

// Connectivity that names a node the field does not have is reported and nothing is drawn.
TEST_F(CellSurface, ConnectivityOutsideTheNodesIsReportedAndNothingDrawn) {
    struct Case {
        const char* what;
        std::vector<int64_t> conn;
    };
    const Case cases[] = {
        {"one past the last node", {0, 1, 2, 2, 1, 4}},
        {"negative", {0, 1, 2, -1, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        const OMobj_id set = cell_set("Tri", 2, c.conn);
        modes(2, 2, 4);
        GDdraw_tri_cells(object_, set, source(square()), state_);
        EXPECT_EQ(ops(), Strings{});
        EXPECT_EQ(
            reports(),
            Strings{"GDdraw_polyh: [GDdraw_tri_cells]: cell connectivity values out of range"});
    }
}

// Quadrilaterals are subdivided when the surface is on, the object asks for it and the values
// are the colours: one quad of values 0, 0, 0, 200 under the datamap's range 0..255 and
// subdivision 3 becomes 9 (36 vertices in one strip through shared edges against 4 for the
// quad). Float colours in the field leave it whole: its strip is a b d c with the given colours.
TEST_F(CellSurface, QuadsAreSubdividedOnlyWhenTheirValuesGiveTheColours) {
    struct Case {
        const char* what;
        int subdiv;
        int surf;
        bool float_colours;
        Strings ops;
        int64_t nverts;
    };
    const Case cases[] = {
        {"values, subdivision 3", 3, 4, false, {"prim_3d_polytri"}, 36},
        {"values, subdivision off", 1, 4, false, {"prim_3d_polytri"}, 4},
        {"float colours, subdivision 3", 3, 4, true, {"prim_3d_polytri"}, 4},
        {"surface off", 3, 1, false, {}, 0},
    };
    const OMobj_id set = cell_set("Quad", 1, {0, 1, 3, 2});
    object_->surf_conv = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        object_->surf_subdiv = c.subdiv;
        modes(1, 1, c.surf);
        Source s = square();
        s.values = {0, 0, 0, 200};
        if (c.float_colours) s.colors = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
        GDdraw_quad_cells(object_, set, source(s), state_);
        ASSERT_EQ(ops(), c.ops);
        if (c.ops.empty()) continue;
        const cv_cells::Rec& r = calls()[0].recs[0];
        EXPECT_EQ(r.nverts, c.nverts);
        if (c.float_colours) {
            EXPECT_EQ(xs(r), (std::vector<float>{0, 0, 1, 1}));  // nodes 0 2 1 3
            EXPECT_EQ(r.colors, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1}));
        }
    }
    EXPECT_EQ(reports(), Strings{});
}

// Where a record's arrays live: in the object's cache when it is cached, on the heap when it is
// not or when the renderer keeps the arrays itself; shared arrays hold a platform reference.
int cv_cells_keep_arrays(GDstate*, int* copy, int* a, int* b, int* c) {
    *copy = 1;
    *a = *b = *c = 0;
    return 1;
}

TEST_F(CellSurface, ArraysLiveWhereTheObjectAndTheRendererAsk) {
    struct Case {
        const char* what;
        int cached;
        bool renderer_keeps;
        int surf_conv;
        int verts_owner;
    };
    const Case cases[] = {
        {"cached", 1, false, 0, GD_OWNER_CACHE},
        {"not cached", 0, false, 0, GD_OWNER_HEAP},
        {"renderer keeps arrays", 1, true, 0, GD_OWNER_HEAP},
        {"shared by the indexed record", 1, false, 2, GD_OWNER_ARRAY},
    };
    const OMobj_id set = tris();
    const GDgeom_format_op format = view_->ops.geom_format;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        object_->cached = c.cached;
        object_->surf_conv = c.surf_conv;
        view_->ops.geom_format = c.renderer_keeps ? cv_cells_keep_arrays : format;
        Source s = square();
        s.cell_values = {1, 2};
        GDdraw_tri_cells(object_, set, source(s), state_);
        ASSERT_EQ(calls().size(), 1u);
        EXPECT_EQ(calls()[0].recs[0].verts_owner, c.verts_owner);
        const int cell_owner =
            c.surf_conv == 2 && !c.renderer_keeps && c.cached ? GD_OWNER_CACHE : c.verts_owner;
        if (c.surf_conv != 2) {
            EXPECT_EQ(calls()[0].recs[0].cell_colors_owner, cell_owner);
        }
    }
    view_->ops.geom_format = format;
}

// Cells with a null value are not drawn, and the others keep their own values: of the cell
// values 1, null, 3 the strip's triangles take 1 and 3.
TEST_F(CellSurface, CellsWithNullValuesAreLeftOutAndTheRestKeepTheirValues) {
    Source s;
    for (int i = 0; i < 3; ++i)
        s.xyz.insert(s.xyz.end(), {static_cast<float>(2 * i), 0, 0, static_cast<float>(2 * i), 1, 0,
                                   static_cast<float>(2 * i + 1), 0, 0});
    s.has_surface = 1;
    s.cell_values = {1, -9, 3};
    s.cell_null_flag = 1;
    s.cell_null_value = -9;
    const OMobj_id set = cell_set("Tri", 3, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    GDgeom* src = source(s);
    GDdraw_tri_cells(object_, set, src, state_);
    ASSERT_EQ(ops(), Strings{"prim_3d_polytri"});
    const cv_cells::Rec& r = calls()[0].recs[0];
    EXPECT_EQ(xs(r), (std::vector<float>{0, 0, 0, 1, 1, 1, 4, 4, 4, 5, 5, 5}));
    const std::vector<float> got = reds(r.cell_colors);
    ASSERT_EQ(got.size(), 10u);
    for (size_t t = 0; t < got.size(); ++t) EXPECT_FLOAT_EQ(got[t], t < 6 ? 0.1f : 0.3f);
    // The compacted values are given back with the connectivity.
    EXPECT_EQ(src->cell_data_nonull_owned, 0);
}

// Cell data shorter than the cells would be read past its end: it is reported and the cells are
// drawn without it.
TEST_F(CellSurface, CellDataShorterThanTheCellsIsReportedAndLeftOut) {
    const OMobj_id set = tris();
    Source s = square();
    s.cell_colors = {0.5f, 0, 0};
    GDdraw_tri_cells(object_, set, source(s), state_);
    ASSERT_EQ(ops(), Strings{"prim_3d_polytri"});
    EXPECT_TRUE(calls()[0].recs[0].cell_colors.empty());
    EXPECT_EQ(reports(), Strings{"GDdraw_polyh: [GDdraw_tri_cells]: fewer cell colors than cells; "
                                 "they are not drawn"});
}

// A cached object keeps each record and replays it; lines and points of one record are two
// entries of the cache, and dropping the cache gives every shared array back (checked when the
// test ends). An object that is not cached frees its records at once.
TEST_F(CellSurface, TheCacheReplaysWhatWasDrawnAndGivesItBack) {
    const OMobj_id set = tris();
    for (int cached : {1, 0}) {
        SCOPED_TRACE(cached);
        GDobject_free_cache(object_);
        calls().clear();
        object_->cached = cached;
        object_->surf_conv = 2;
        modes(2, 2, 4);
        Source s = square();
        s.values = {1, 2, 3, 4};
        GDdraw_tri_cells(object_, set, source(s), state_);
        const Strings drawn{"prim_3d_tris", "prim_3d_lines", "prim_3d_points"};
        EXPECT_EQ(ops(), drawn);
        release_source();
        calls().clear();
        GDcache_render(view_, object_);
        EXPECT_EQ(ops(), cached ? drawn : Strings{});
        if (cached) {
            // The replayed indexed record still reads the field's values it shares.
            EXPECT_EQ(calls()[0].recs[0].data, (std::vector<double>{1, 2, 3, 4}));
        }
    }
}

}  // namespace
