// Which arrays a surface record is drawn from: one resolution for every renderer, under the
// rules each renderer declares for what its drawers can take.
#include <gtest/gtest.h>

#include <string>

#include "src/gd/scene/gd_binding.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_state.h"

namespace {

constexpr GDbinding_rules kCellsFirst{true, true};    // cell normals and cell colours taken
constexpr GDbinding_rules kMeansFirst{false, false};  // neither: means and facet normals

// A record holding the arrays asked for; their contents do not matter to the binding.
struct BindRecord {
    float v[9] = {};
    GDgeom g{};
    BindRecord(bool colours, bool cell_colours, bool normals, bool cell_normals) {
        g.nverts = 3;
        g.nspace = 3;
        g.verts.data = v;
        g.colors.data = colours ? v : nullptr;
        g.cell_colors.data = cell_colours ? v : nullptr;
        g.normals.data = normals ? v : nullptr;
        g.cell_normals.data = cell_normals ? v : nullptr;
    }
};

using C = GDcolour_from;
using N = GDnormals_from;

TEST(GdBinding, ColoursAndNormalsOfEachSurfaceMode) {
    struct Case {
        int mode;
        const GDbinding_rules* rules;
        bool colours, cell_colours, normals, cell_normals;
        C colour;
        N normal;
        bool lit;
    };
    const Case cases[] = {
        // Unlit: colours as they are, vertex colours first; no normals at all.
        {GD_SURF_UNLIT, &kCellsFirst, true, true, true, true, C::vertices, N::none, false},
        {GD_SURF_UNLIT, &kCellsFirst, false, true, true, false, C::cells, N::none, false},
        {GD_SURF_UNLIT, &kMeansFirst, false, false, true, false, C::state, N::none, false},
        // Flat: one colour and one normal per cell.
        {GD_SURF_FLAT, &kCellsFirst, true, true, false, false, C::cells, N::facets, true},
        {GD_SURF_FLAT, &kMeansFirst, true, true, false, false, C::vertex_means, N::facets, true},
        {GD_SURF_FLAT, &kCellsFirst, true, false, true, false, C::vertex_means, N::vertex_means,
         true},
        {GD_SURF_FLAT, &kMeansFirst, false, true, false, false, C::cells, N::facets, true},
        {GD_SURF_FLAT, &kCellsFirst, false, false, true, true, C::state, N::cells, true},
        {GD_SURF_FLAT, &kMeansFirst, false, false, true, true, C::state, N::vertex_means, true},
        {GD_SURF_FLAT, &kMeansFirst, false, false, false, true, C::state, N::facets, true},
        // Smooth: vertex normals where there are any, else one per cell.
        {GD_SURF_SMOOTH, &kCellsFirst, true, true, true, true, C::vertices, N::vertices, true},
        {GD_SURF_SMOOTH, &kCellsFirst, true, false, false, true, C::vertices, N::cells, true},
        {GD_SURF_SMOOTH, &kMeansFirst, true, false, false, true, C::vertices, N::facets, true},
        {GD_SURF_SMOOTH, &kCellsFirst, false, true, false, false, C::cells, N::facets, true},
        {GD_SURF_SMOOTH, &kMeansFirst, false, false, false, false, C::state, N::facets, true},
        // Background: the view's colour whatever the record carries, unlit.
        {GD_SURF_BACKGROUND, &kCellsFirst, true, true, true, true, C::background, N::none, false},
        {GD_SURF_BACKGROUND, &kMeansFirst, false, false, false, false, C::background, N::none,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) +
                     (c.rules == &kCellsFirst ? " cells first" : " means first") + " colours " +
                     std::to_string(c.colours) + std::to_string(c.cell_colours) + " normals " +
                     std::to_string(c.normals) + std::to_string(c.cell_normals));
        BindRecord r(c.colours, c.cell_colours, c.normals, c.cell_normals);
        GDstate s{};
        s.modes[GD_MODE_SURFACE] = c.mode;
        const GDsurf_binding b = GDbind_surface(&r.g, &s, *c.rules);
        EXPECT_TRUE(b.resolved);
        EXPECT_EQ(b.colour, c.colour);
        EXPECT_EQ(b.normals, c.normal);
        EXPECT_EQ(b.lit, c.lit);
        EXPECT_EQ(b.colour_per_cell(), c.colour == C::vertex_means || c.colour == C::cells);
        EXPECT_EQ(b.normals_per_cell(),
                  c.normal == N::vertex_means || c.normal == N::cells || c.normal == N::facets);
    }
}

// Alphas, the object's opacity and texture coordinates: none of them in the background mode,
// which hides what lies behind in one opaque colour.
TEST(GdBinding, AlphasOpacityAndTextureAreDroppedOnlyForTheBackground) {
    struct Case {
        int mode;
        bool uvs, uvws, alphas;
        int transparent;
        bool vertex_alphas, object_alpha;
        float alpha;
        int texture;
    };
    const Case cases[] = {
        {GD_SURF_SMOOTH, true, true, true, 1, true, true, 0.75f, 3},
        {GD_SURF_FLAT, true, false, true, 0, true, false, 1.0f, 2},
        {GD_SURF_UNLIT, false, false, false, 1, false, true, 0.75f, 0},
        {GD_SURF_BACKGROUND, true, true, true, 1, false, false, 1.0f, 0},
        // A mode that draws no surfaces resolves no colours, but the rest as any other.
        {GD_SURF_OFF, false, true, true, 1, true, true, 0.75f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        BindRecord r(true, false, true, false);
        float extra[9] = {};
        r.g.uvs.data = c.uvs ? extra : nullptr;
        r.g.uvws.data = c.uvws ? extra : nullptr;
        r.g.alphas.data = c.alphas ? extra : nullptr;
        GDstate s{};
        s.modes[GD_MODE_SURFACE] = c.mode;
        s.transparent = c.transparent;
        s.transparency = 0.25f;
        const GDsurf_binding b = GDbind_surface(&r.g, &s, kCellsFirst);
        EXPECT_EQ(b.vertex_alphas, c.vertex_alphas);
        EXPECT_EQ(b.object_alpha, c.object_alpha);
        EXPECT_FLOAT_EQ(b.alpha, c.alpha);
        EXPECT_EQ(b.texture, c.texture);
    }
}

// Surface modes that draw no surfaces resolve nothing: a renderer that carries bindings over
// from the record before keeps them, and the colour only says "the state's" for a record with
// no colours.
TEST(GdBinding, ModesWithoutSurfacesLeaveColoursAndNormalsUnresolved) {
    for (int mode : {int{GD_SURF_INHERIT}, int{GD_SURF_OFF}, 6, -1}) {
        SCOPED_TRACE(mode);
        BindRecord r(true, true, true, true);
        GDstate s{};
        s.modes[GD_MODE_SURFACE] = mode;
        s.backface_cull = 3;
        const GDsurf_binding b = GDbind_surface(&r.g, &s, kCellsFirst);
        EXPECT_FALSE(b.resolved);
        EXPECT_EQ(b.colour, C::state);
        EXPECT_EQ(b.normals, N::none);
        EXPECT_FALSE(b.lit);
        EXPECT_FALSE(b.flip);
    }
}

// Backface cull 3 turns the facing round: lit surfaces draw every normal negated, unlit ones
// have none to turn.
TEST(GdBinding, ReversedFacingFlipsOnlyLitSurfaces) {
    struct Case {
        int mode, cull;
        bool flip;
    };
    const Case cases[] = {
        {GD_SURF_FLAT, 3, true},        {GD_SURF_SMOOTH, 3, true},  {GD_SURF_UNLIT, 3, false},
        {GD_SURF_BACKGROUND, 3, false}, {GD_SURF_SMOOTH, 1, false}, {GD_SURF_FLAT, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.cull);
        BindRecord r(false, false, true, false);
        GDstate s{};
        s.modes[GD_MODE_SURFACE] = c.mode;
        s.backface_cull = c.cull;
        EXPECT_EQ(GDbind_surface(&r.g, &s, kMeansFirst).flip, c.flip);
    }
}

}  // namespace

// Lines and points take the highlight colours as the edges and corners of a surface that is
// drawn, points one step more under drawn lines; outline mode and undrawn surfaces leave every
// colour its own.
TEST(GdBinding, EdgesAndCornersOfDrawnSurfacesAreHighlighted) {
    struct Case {
        bool has_surface;
        int surface, lines, outline;
        int expect_lines, expect_points;
    };
    const Case cases[] = {
        {true, GD_SURF_SMOOTH, GD_LINE_PLAIN, 0, 1, 2},
        {true, GD_SURF_FLAT, GD_LINE_OFF, 0, 1, 1},
        {true, GD_SURF_UNLIT, GD_LINE_PLAIN, 1, 0, 0},
        {true, GD_SURF_BACKGROUND, GD_LINE_PLAIN, 0, 0, 1},
        {true, GD_SURF_BACKGROUND, GD_LINE_OFF, 0, 0, 0},
        {true, GD_SURF_OFF, GD_LINE_PLAIN, 0, 0, 1},
        {false, GD_SURF_SMOOTH, GD_LINE_PLAIN, 0, 0, 1},
        {false, GD_SURF_SMOOTH, GD_LINE_OFF, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.surface) + " lines " + std::to_string(c.lines) +
                     (c.has_surface ? " surface" : "") + (c.outline ? " outline" : ""));
        BindRecord r(true, false, true, false);
        r.g.has_surface = c.has_surface ? 1 : 0;
        GDstate s{};
        s.modes[GD_MODE_SURFACE] = c.surface;
        s.modes[GD_MODE_LINES] = c.lines;
        s.modes[GD_MODE_POINTS] = GD_POINT_PLAIN;
        s.outline_mode = c.outline;
        EXPECT_EQ(GDbind_edges(&r.g, &s, GDedge_part::lines), c.expect_lines);
        EXPECT_EQ(GDbind_edges(&r.g, &s, GDedge_part::points), c.expect_points);
    }
}
