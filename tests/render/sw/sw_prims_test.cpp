// The 3D primitives: how geometry is cut into batches, where each batch is sent, and what is
// passed with it (colours per facet, the winding flag, the depth offset, highlight colours).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/gd/scene/gd_geom.h"
#include "src/render/sw/sw_raster.h"
#include "tests/render/sw/sw_call_log.h"
#include "tests/render/sw/sw_test_util.h"

namespace {

// A zeroed record over vectors the test keeps.
struct PrimGeom {
    // Borrows the arrays attached to it: the vectors must stay alive and keep their size until the
    // draw is over.
    GDgeom g;
    explicit PrimGeom(std::vector<float>& verts, int type = GD_PRIM_POLYTRI) {
        // Leaves all optional arrays null and all counts zero, so a test only sets what it wants
        // the primitive to see.
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        g.type = type;
        g.nspace = 3;
        g.nverts = static_cast<int64_t>(verts.size() / 3);
        g.verts.data = verts.data();
    }
};

// n vertices in a zigzag strip inside the view volume, shifted by dx along x.
std::vector<float> zigzag_strip_verts(int n, float dx = 0.0f) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) {
        // With no shift, vertex 39 of a strip of 40 sits at -0.9 + 1.56 = 0.66. The strip would
        // first pass x = 1 at vertex 48, so longer ones no longer count as inside.
        v.push_back(-0.9f + 0.04f * i + dx);
        // The change of side gives each triangle area and makes neighbouring facets wind opposite
        // ways, which the winding test builds on.
        v.push_back(i % 2 ? 0.1f : -0.1f);
        v.push_back(0.0f);
    }
    return v;
}

// Returns sizes in logged order; an empty vector means that fn was not called.
std::vector<int> call_counts(const SwCallLog& log, const char* fn) {
    std::vector<int> out;
    for (const SwCall* c : log.of(fn)) out.push_back(c->count);
    return out;
}

TEST(SwPrims, StripOf40IsDrawnAs32And10FromVertex30) {
    SwTestState t(64, 64);
    auto v = zigzag_strip_verts(40);
    PrimGeom geom(v);
    SwCallLog log;
    GDsw_polytri(&geom.g, &t.state);
    // The second batch repeats vertices 30 and 31, because the triangle that starts at vertex 30
    // needs them both: 30 to 39 makes 10.
    EXPECT_EQ(call_counts(log, "draw_strip"), (std::vector<int>{32, 10}));
    const SwCall* second = log.of("draw_strip").at(1);
    EXPECT_FLOAT_EQ(second->verts[0], v[3 * 30]);
    // Clip-space vertices have four floats against three in verts. The matrices of a fresh state
    // leave x as it was and w at 1, so both arrays can be compared with the same input.
    EXPECT_FLOAT_EQ(second->hverts[0], v[3 * 30]);
    EXPECT_FLOAT_EQ(second->hverts[3], 1.0f);
}

TEST(SwPrims, PolylineOf40IsDrawnAs32And9FromVertex31) {
    SwTestState t(64, 64);
    auto v = zigzag_strip_verts(40);
    PrimGeom geom(v, GD_PRIM_POLYLINE);
    std::vector<float> colours(3 * 40);
    // Red holds the vertex index, which lets the check below read off where the second batch
    // starts.
    for (int i = 0; i < 40; ++i) colours[3 * i] = static_cast<float>(i);
    geom.g.colors.data = colours.data();
    SwCallLog log;
    GDsw_polyline(&geom.g, &t.state);
    // A connected line repeats one vertex where a strip repeats two: 31 to 39 makes 9.
    EXPECT_EQ(call_counts(log, "draw_lines"), (std::vector<int>{32, 9}));
    const SwCall* second = log.of("draw_lines").at(1);
    // Step 1 joins each vertex to the next; the disjoint lines of the next test have step 2.
    EXPECT_EQ(second->step, 1);
    EXPECT_FLOAT_EQ(second->verts[0], v[3 * 31]);
    EXPECT_FLOAT_EQ(second->vertex_colours[0], 31.0f);
}

TEST(SwPrims, DisjointLinesAdvanceSegmentColoursPerSegment) {
    SwTestState t(64, 64);
    auto v = zigzag_strip_verts(40);
    PrimGeom geom(v, GD_PRIM_LINES);
    // Forty vertices taken in pairs make 20 segments, hence 20 colours.
    std::vector<float> cells(3 * 20);
    for (int i = 0; i < 20; ++i) cells[3 * i] = static_cast<float>(i);
    geom.g.cell_colors.data = cells.data();
    geom.g.cell_per_segment = 1;
    SwCallLog log;
    GDsw_lines(&geom.g, &t.state);
    // Disjoint segments need no shared vertex, so the counts add up to exactly 40. The 32 vertices
    // of the first batch are 16 segments, and the second therefore starts at colour 16, not 32.
    ASSERT_EQ(call_counts(log, "draw_lines"), (std::vector<int>{32, 8}));
    const SwCall* second = log.of("draw_lines").at(1);
    EXPECT_EQ(second->step, 2);
    EXPECT_EQ(second->mode, 1);
    EXPECT_FLOAT_EQ(second->segment_colours[0], 16.0f);
}

// Where a batch goes by where its vertices lie.
TEST(SwPrims, BatchesAreRoutedByTheirClipMasks) {
    struct Case {
        const char* name;
        float dx;         // shift of the whole strip along x
        int outside_one;  // index of one vertex moved beyond x = w, or -1
        const char* expected;  // the only call, or "" for none
    };
    // With w = 1 the unshifted strip spans -0.9 to 0.34. A shift of 3 puts it at 2.1 to 3.34 and
    // one of -3 at -3.9 to -2.66, each time wholly beyond one plane.
    const Case cases[] = {
        {"inside", 0.0f, -1, "draw_strip"},
        {"all beyond x = w", 3.0f, -1, ""},
        {"one vertex beyond x = w", 0.0f, 5, "clip_strip"},
        {"all beyond x = -w", -3.0f, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwTestState t(64, 64);
        auto v = zigzag_strip_verts(32, c.dx);
        if (c.outside_one >= 0) v[3 * c.outside_one] = 1.5f;
        PrimGeom geom(v);
        SwCallLog log;
        GDsw_polytri(&geom.g, &t.state);
        // The first call is the routing; a clipper's own calls to the rasteriser follow it.
        if (*c.expected) {
            ASSERT_FALSE(log.calls.empty());
            EXPECT_EQ(log.calls[0].fn, c.expected);
            // The clipper takes the batch as a whole, in one call, even though a single vertex is
            // outside.
            EXPECT_EQ(log.of(c.expected).size(), 1u);
        } else {
            EXPECT_TRUE(log.calls.empty());
        }
    }
}

TEST(SwPrims, BatchSpreadOverDifferentPlanesGoesToTheClipper) {
    // Every vertex is outside some plane, but no single plane holds them all.
    SwTestState t(64, 64);
    // x goes -2, 2, -2, 2. The triangles between these vertices cross the view, so dropping the
    // batch because no vertex is inside would lose visible pixels.
    std::vector<float> v = {-2, 0, 0, 2, 0, 0, -2, 0.1f, 0, 2, 0.1f, 0};
    PrimGeom geom(v);
    SwCallLog log;
    GDsw_polytri(&geom.g, &t.state);
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls[0].fn, "clip_strip");
    EXPECT_EQ(log.of("clip_strip").size(), 1u);
}

TEST(SwPrims, PointsAndNeedlesAreBatched) {
    struct Case {
        const char* name;
        int npoints;
        int points_mode;
        bool normals;
        const char* fn;
        std::vector<int> batches;
    };
    // Each needle is a segment of two vertices, so 17 of them give 34, cut into 32 and 2. Without
    // normals there is no direction to draw along, and the same mode falls back to plain points.
    const Case cases[] = {
        {"33 points", 33, 0, false, "draw_points", {32, 1}},
        {"17 needles", 17, 3, true, "draw_lines", {32, 2}},
        {"needle mode without normals", 17, 3, false, "draw_points", {17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwTestState t(64, 64);
        t.state.modes[0] = c.points_mode;
        t.state.modes[1] = 1;
        t.state.outline_mode = 1;
        auto v = zigzag_strip_verts(c.npoints);
        std::vector<float> n(v.size(), 0.0f);
        // Starts at 2 and steps by 3 to reach the z of each normal, making them all (0, 0, 1).
        for (size_t i = 2; i < n.size(); i += 3) n[i] = 1.0f;
        PrimGeom geom(v, GD_PRIM_POINTS);
        if (c.normals) geom.g.normals.data = n.data();
        SwCallLog log;
        GDsw_points(&geom.g, &t.state);
        // Compares the whole list of names, so a stray call to some other function fails too.
        EXPECT_EQ(log.names(), std::vector<std::string>(c.batches.size(), c.fn));
        EXPECT_EQ(call_counts(log, c.fn), c.batches);
    }
}

TEST(SwPrims, NeedlesRunAlongTheNormalAndTakeThePointColour) {
    // The needles run along the normal for 0 and against it for 3.
    for (int cull : {0, 3}) {
        SCOPED_TRACE(cull);
        SwTestState t(64, 64);
        t.state.modes[0] = 3;
        t.state.modes[1] = 1;
        t.state.outline_mode = 1;
        t.state.dir_pt_size = 0.25f;
        t.state.backface_cull = cull;
        std::vector<float> v = {0.1f, 0.2f, 0.3f, -0.1f, 0.0f, 0.0f};
        // One normal along z and one along x, so that a needle drawn along a fixed axis would not
        // pass.
        std::vector<float> n = {0, 0, 1, 1, 0, 0};
        std::vector<float> colours = {1, 0, 0, 0, 1, 0};
        PrimGeom geom(v, GD_PRIM_POINTS);
        geom.g.normals.data = n.data();
        geom.g.colors.data = colours.data();
        SwCallLog log;
        GDsw_points(&geom.g, &t.state);
        ASSERT_EQ(log.names(), std::vector<std::string>{"draw_lines"});
        const SwCall& c = log.calls[0];
        const float sign = cull == 3 ? -1.0f : 1.0f;
        // Base and tip of each needle in turn. The first tip has z = 0.3 + 0.25 = 0.55, or 0.05
        // when reversed; the second has x = 0.15, or -0.35.
        const std::vector<float> ends = {0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f + sign * 0.25f,
                                         -0.1f, 0.0f, 0.0f, -0.1f + sign * 0.25f, 0.0f, 0.0f};
        ASSERT_EQ(c.verts.size(), ends.size());
        for (size_t i = 0; i < ends.size(); ++i) EXPECT_FLOAT_EQ(c.verts[i], ends[i]) << i;
        EXPECT_EQ(c.step, 2);
        EXPECT_EQ(c.mode, 1);
        // Two needles have four vertices but need two colours: the colours of the points are
        // passed on per segment, unchanged.
        EXPECT_EQ(c.segment_colours, colours);
    }
}

// One colour per facet: the mean of its corners; its transparency one less the mean of their
// alphas (the second case tells that from the mean itself).
TEST(SwPrims, FlatSurfaceGetsFacetColourMeansAndTransparency) {
    struct Case {
        float alphas[3];
        float transparency;
    };
    // The alphas of the second case have the mean 0.6 / 3 = 0.2 and so the transparency 0.8. In
    // the first case both values are 0.5.
    const Case cases[] = {{{0.25f, 0.5f, 0.75f}, 0.5f}, {{0.1f, 0.1f, 0.4f}, 0.8f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.transparency);
        SwTestState t(64, 64);
        t.state.modes[2] = 3;
        std::vector<float> v = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0};
        // Each channel is set at one corner only, so the means are a third of it: 0.1, 0.2 and
        // 0.3. A colour taken from a single corner would have two zeros.
        std::vector<float> colours = {0.3f, 0, 0, 0, 0.6f, 0, 0, 0, 0.9f};
        std::vector<float> alphas(k.alphas, k.alphas + 3);
        PrimGeom geom(v);
        geom.g.colors.data = colours.data();
        geom.g.alphas.data = alphas.data();
        SwCallLog log;
        GDsw_polytri(&geom.g, &t.state);
        ASSERT_EQ(log.names(), std::vector<std::string>{"draw_strip"});
        const SwCall& c = log.calls[0];
        // The colours and alphas of the corners are used up in the means and must not be passed
        // beside them.
        EXPECT_FALSE(c.has_vertex_colours);
        EXPECT_FALSE(c.has_vertex_alphas);
        ASSERT_EQ(c.facet_colours.size(), 3u);
        EXPECT_NEAR(c.facet_colours[0], 0.1f, 1e-6);
        EXPECT_NEAR(c.facet_colours[1], 0.2f, 1e-6);
        EXPECT_NEAR(c.facet_colours[2], 0.3f, 1e-6);
        ASSERT_EQ(c.facet_alphas.size(), 1u);
        EXPECT_NEAR(c.facet_alphas[0], k.transparency, 1e-6);
    }
}

TEST(SwPrims, WhatEachSurfaceModePasses) {
    struct Case {
        int surface;
        bool texture;
        bool normals, facet_colours, vertex_colours, vertex_alphas, tex2;
    };
    // All arrays are attached in each case, so a false means that the primitive held one back.
    // Texture coordinates go along only with a texture; flat mode 3 withholds the colours and
    // alphas of the vertices; mode 5 passes none of these arrays.
    const Case cases[] = {
        {2, false, true, true, true, true, false},
        {2, true, true, true, true, true, true},
        {5, true, false, false, false, false, false},
        {3, true, true, true, false, false, true},
    };
    GDtexture texture{};
    for (const Case& c : cases) {
        // Joins both settings in one number: 21 is surface mode 2 with a texture, 20 the same
        // without.
        SCOPED_TRACE(c.surface * 10 + c.texture);
        SwTestState t(64, 64);
        t.state.modes[2] = c.surface;
        t.state.texture = c.texture ? &texture : nullptr;
        auto v = zigzag_strip_verts(4);
        // Four vertices make two facets, hence six floats of cell colour against twelve of vertex
        // colour; alphas take one float per vertex and texture coordinates two.
        std::vector<float> n(12, 0.0f), vc(12, 0.5f), cc(6, 0.25f), a(4, 1.0f), uv(8, 0.5f);
        for (int i = 0; i < 4; ++i) n[3 * i + 2] = 1.0f;
        PrimGeom geom(v);
        geom.g.normals.data = n.data();
        geom.g.colors.data = vc.data();
        geom.g.cell_colors.data = cc.data();
        geom.g.alphas.data = a.data();
        geom.g.uvs.data = uv.data();
        SwCallLog log;
        GDsw_polytri(&geom.g, &t.state);
        ASSERT_EQ(log.calls.size(), 1u);
        const SwCall& call = log.calls[0];
        EXPECT_EQ(call.has_normals, c.normals);
        EXPECT_EQ(call.has_facet_colours, c.facet_colours);
        EXPECT_EQ(call.has_vertex_colours, c.vertex_colours);
        EXPECT_EQ(call.has_vertex_alphas, c.vertex_alphas);
        EXPECT_EQ(call.has_tex2, c.tex2);
    }
}

TEST(SwPrims, WindingFlagFollowsTheFirstFacetNotEdgeOnToItsNormal) {
    // Facet k of the zigzag strip: (v_k - v_k+1) x (v_k - v_k+2) points along -z for even k
    // and +z for odd k.
    struct Case {
        const char* name;
        std::vector<float> nz;  // z of each vertex normal (x and y are 0)
        int flag;
    };
    // The flag speaks for the strip as a whole, so the sense of an odd facet is turned round. In
    // the fourth case facet 1 points along +z like its normal and gives 0, the same as an even
    // facet against +z does in the second. In the fifth case its normal is opposed and gives 1.
    const Case cases[] = {
        {"all facets edge-on", {0, 0, 0, 0, 0}, 0},
        {"first facet against +z", {1, 1, 1, 1, 1}, 0},
        {"first facet along -z", {-1, -1, -1, -1, -1}, 1},
        {"first counted facet odd, +z", {0, 1, 1, 1, 1}, 0},
        {"first counted facet odd, -z", {0, -1, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwTestState t(64, 64);
        t.state.modes[2] = 3;
        auto v = zigzag_strip_verts(5);
        std::vector<float> n(15, 0.0f);
        for (int i = 0; i < 5; ++i) n[3 * i + 2] = c.nz[i];
        PrimGeom geom(v);
        geom.g.normals.data = n.data();
        SwCallLog log;
        GDsw_polytri(&geom.g, &t.state);
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ(log.calls[0].orientation, c.flag);
    }
}

TEST(SwPrims, WindingFlagIsZeroOutsideFlatMode) {
    SwTestState t(64, 64);
    t.state.modes[2] = 2;
    auto v = zigzag_strip_verts(3);
    // In flat mode these normals would set the flag, as in the case "first facet along -z"; here
    // the surface mode alone keeps it 0.
    std::vector<float> n = {0, 0, -1, 0, 0, -1, 0, 0, -1};
    PrimGeom geom(v);
    geom.g.normals.data = n.data();
    SwCallLog log;
    GDsw_polytri(&geom.g, &t.state);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].orientation, 0);
}

// The depth offset while drawing is (jitter + extra) x jitter unit, and 0 afterwards.
TEST(SwPrims, DepthOffsetPerPrimitive) {
    struct Case {
        const char* name;
        int prim;  // 0 points, 1 lines, 2 strip
        int points_mode, lines_mode, surface_mode, outline;
        bool surface_flag, normals;
        int extra;
    };
    // Points move by 1 where lines are shown and by 1 more on a surface, while an outline takes
    // both away. Needles on a surface go the other way, by -1. Lines move only as the edges of a
    // surface that is itself drawn.
    const Case cases[] = {
        {"points, lines shown", 0, 0, 2, 2, 0, false, false, 1},
        {"points on a surface, lines shown", 0, 0, 2, 2, 0, true, false, 2},
        {"points, outline", 0, 0, 2, 2, 1, true, false, 0},
        {"needles on a surface", 0, 3, 2, 2, 0, true, true, -1},
        {"needles, lines shown", 0, 3, 2, 2, 0, false, true, 1},
        {"needles, lines off", 0, 3, 1, 2, 0, false, true, 0},
        {"edge lines", 1, 0, 2, 2, 0, true, false, 1},
        {"edge lines, surfaces off", 1, 0, 2, 1, 0, true, false, 0},
        {"plain lines", 1, 0, 2, 2, 0, false, false, 0},
        {"strip", 2, 0, 2, 2, 0, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwTestState t(64, 64);
        t.state.modes[0] = c.points_mode;
        t.state.modes[1] = c.lines_mode;
        t.state.modes[2] = c.surface_mode;
        t.state.outline_mode = c.outline;
        // A jitter other than 0 tells an extra of 0 from an offset that was never set: the former
        // gives 2 x 0.5 = 1.
        t.state.jitter = 2;
        t.state.jitter_unit = 0.5f;
        auto v = zigzag_strip_verts(4);
        std::vector<float> n(12, 0.0f);
        for (int i = 0; i < 4; ++i) n[3 * i + 2] = 1.0f;
        PrimGeom geom(v, c.prim == 0 ? GD_PRIM_POINTS : c.prim == 1 ? GD_PRIM_POLYLINE
                                                                : GD_PRIM_POLYTRI);
        geom.g.has_surface = c.surface_flag;
        if (c.normals) geom.g.normals.data = n.data();
        SwCallLog log;
        if (c.prim == 0) GDsw_points(&geom.g, &t.state);
        if (c.prim == 1) GDsw_polyline(&geom.g, &t.state);
        if (c.prim == 2) GDsw_polytri(&geom.g, &t.state);
        ASSERT_FALSE(log.calls.empty());
        // An extra of 2 gives 2, one of 1 gives 1.5 and one of -1 gives 0.5.
        EXPECT_FLOAT_EQ(log.calls[0].depth_offset, (2 + c.extra) * 0.5f);
        // An offset left standing would shift whatever is drawn next with the same state.
        EXPECT_EQ(t.state.depth_offset, 0.0f);
    }
}

TEST(SwPrims, EdgeLinesAndPointsTakeHighlightColours) {
    struct Case {
        const char* name;
        bool lines;  // polyline, else points
        int points_mode, lines_mode, surface_mode, outline;
        bool surface_flag;
        int highlight;  // 0 first, 3 second highlight colour, -1 own colours
    };
    // Edge lines keep their own colours under an outline or with surface mode 5. Points in mode 0
    // take the second highlight colour on a surface, the first where lines are shown without one,
    // and none with lines off.
    const Case cases[] = {
        {"edge lines", true, 0, 2, 2, 0, true, 0},
        {"edge lines, outline", true, 0, 2, 2, 1, true, -1},
        {"edge lines, background surface", true, 0, 2, 5, 0, true, -1},
        {"plain lines", true, 0, 2, 2, 0, false, -1},
        {"corner points", false, 0, 2, 2, 0, true, 3},
        {"points with lines shown", false, 0, 2, 2, 0, false, 0},
        {"points, lines off", false, 0, 1, 2, 0, false, -1},
        {"points mode 1", false, 1, 2, 2, 0, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwTestState t(64, 64);
        t.state.modes[0] = c.points_mode;
        t.state.modes[1] = c.lines_mode;
        t.state.modes[2] = c.surface_mode;
        t.state.outline_mode = c.outline;
        // Six different values, so that a swap of the two highlight colours or of their channels
        // shows.
        const float hl[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
        std::memcpy(t.state.highlight_colors, hl, sizeof hl);
        auto v = zigzag_strip_verts(4);
        // Present in each case, so that a highlight colour has something to displace.
        std::vector<float> vc(12, 0.75f);
        PrimGeom geom(v, c.lines ? GD_PRIM_POLYLINE : GD_PRIM_POINTS);
        geom.g.has_surface = c.surface_flag;
        geom.g.colors.data = vc.data();
        SwCallLog log;
        if (c.lines)
            GDsw_polyline(&geom.g, &t.state);
        else
            GDsw_points(&geom.g, &t.state);
        ASSERT_EQ(log.calls.size(), 1u);
        const SwCall& call = log.calls[0];
        if (c.highlight >= 0) {
            EXPECT_FALSE(call.has_vertex_colours);
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(call.colour[k], hl[c.highlight + k]);
        } else {
            EXPECT_TRUE(call.has_vertex_colours);
            // Here the vertex colours carry the drawing and the state colour stays at its initial
            // 1.
            EXPECT_FLOAT_EQ(call.colour[0], 1.0f);
        }
        EXPECT_FLOAT_EQ(t.state.color[0], 1.0f);  // restored
    }
}

TEST(SwPrims, SetsWalkEveryRecordExceptLinesAndSpheres) {
    SwTestState t(64, 64);
    auto v0 = zigzag_strip_verts(4);
    auto v1 = zigzag_strip_verts(5);
    GDgeom set[2];
    std::memset(static_cast<void*>(set), 0, sizeof set);
    std::vector<float>* vs[2] = {&v0, &v1};
    for (int i = 0; i < 2; ++i) {
        // The number of records stands in both, but a walk starts from the first, to which the
        // pointer passed below leads.
        set[i].ngeoms = 2;
        set[i].nspace = 3;
        set[i].nverts = static_cast<int64_t>(vs[i]->size() / 3);
        set[i].verts.data = vs[i]->data();
    }
    {
        // Each primitive has a log in a scope of its own, so the calls of one do not count for the
        // next.
        SwCallLog log;
        GDsw_polytri(set, &t.state);
        EXPECT_EQ(call_counts(log, "draw_strip"), (std::vector<int>{4, 5}));
    }
    {
        SwCallLog log;
        GDsw_lines(set, &t.state);
        // The records have 4 and 5 vertices, so a lone 4 shows that only the first was drawn.
        EXPECT_EQ(call_counts(log, "draw_lines"), (std::vector<int>{4}));
    }
    {
        SwCallLog log;
        GDsw_spheres(set, &t.state);
        EXPECT_EQ(call_counts(log, "draw_spheres"), (std::vector<int>{4}));
    }
}

TEST(SwPrims, SpheresAreRoutedByTheirCentres) {
    struct Case {
        float dx;
        const char* expected;
    };
    // The four centres span -0.9 to -0.78. A shift of 1.85 moves them to 0.95, 0.99, 1.03 and
    // 1.07, two on either side of x = 1; a shift of 3 takes them all beyond it.
    for (const Case& c : {Case{0.0f, "draw_spheres"}, Case{3.0f, ""}, Case{1.85f, "clip_spheres"}}) {
        SCOPED_TRACE(c.dx);
        SwTestState t(64, 64);
        auto v = zigzag_strip_verts(4, c.dx);
        // The radii include a negative one and a zero, and neither changes where the batch goes.
        std::vector<float> radii = {0.1f, -1.0f, 0.2f, 0.0f};
        PrimGeom geom(v, GD_PRIM_SPHERES);
        geom.g.radii.data = radii.data();
        SwCallLog log;
        GDsw_spheres(&geom.g, &t.state);
        // The first call is the routing; a clipper's own calls to the rasteriser follow it.
        if (*c.expected) {
            ASSERT_FALSE(log.calls.empty());
            EXPECT_EQ(log.calls[0].fn, c.expected);
            EXPECT_EQ(log.of(c.expected).size(), 1u);
        } else {
            EXPECT_TRUE(log.calls.empty());
        }
    }
}

TEST(SwPrims, EmptyRecordsDrawNothing) {
    SwTestState t(64, 64);
    // Gives a record of zero vertices, whose data pointer must not be read.
    std::vector<float> none;
    PrimGeom geom(none);
    SwCallLog log;
    GDsw_points(&geom.g, &t.state);
    GDsw_lines(&geom.g, &t.state);
    GDsw_polyline(&geom.g, &t.state);
    GDsw_polytri(&geom.g, &t.state);
    GDsw_spheres(&geom.g, &t.state);
    // Two vertices are a valid line but one short of a triangle, so the strip has nothing to draw.
    auto two = zigzag_strip_verts(2);
    PrimGeom short_strip(two);
    GDsw_polytri(&short_strip.g, &t.state);
    EXPECT_TRUE(log.calls.empty());
}

TEST(SwPrims, GeomReleaseFreesTheRendererWordExceptAVolumeCache) {
    GDgeom g;
    std::memset(static_cast<void*>(&g), 0, sizeof g);
    // Comes from malloc because the release is to free it as well as clear the pointer.
    g.render_cache = std::malloc(16);
    GDsw_geom_free(&g);
    EXPECT_EQ(g.render_cache, nullptr);
    // A local variable stands in for the volume's cache: an attempt to free it would be an error
    // in the heap, so the test covers more than the pointer left in place.
    int cache = 0;
    g.type = GD_PRIM_VOLUME;
    g.render_cache = &cache;
    GDsw_geom_free(&g);
    EXPECT_EQ(g.render_cache, &cache);
}

// ---- pixels of strips ----

// A small generator of repeatable values in [lo, hi).
struct PrimsLcg {
    // Holds the whole state, so equal seeds give equal sequences.
    uint32_t s;
    float next(float lo, float hi) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on each
        // platform.
        s = s * 1664525u + 1013904223u;
        // Drops the low 8 bits and keeps 24, which a float holds exactly; divided by 2 to the
        // power 24 they give a fraction from 0 to just under 1.
        return lo + (hi - lo) * static_cast<float>(s >> 8) / 16777216.0f;
    }
};

// Both vectors hold three floats per vertex and must have the same number of vertices, because the
// colours are indexed like the corners.
struct PrimsStripCase {
    const char* name;
    std::vector<float> verts, colours;
};

// Strips whose triangles take every shape the row walk tells apart: wide and thin, flat tops
// and flat bottoms, either winding, overlapping each other in depth, several batches long.
std::vector<PrimsStripCase> prims_strip_cases() {
    std::vector<PrimsStripCase> out;
    {
        PrimsStripCase c{"scattered", {}, {}};
        PrimsLcg g{7};
        // Seventy vertices make three batches, starting at 0, 30 and 60 with 32, 32 and 10
        // vertices, so triangles on both sides of a cut are compared.
        for (int i = 0; i < 70; ++i) {
            // The elements of a braced list are evaluated from left to right, so the generator
            // hands out x, y and z in the same order with any compiler. Plain function arguments
            // would not promise that.
            c.verts.insert(c.verts.end(), {g.next(-0.95f, 0.95f), g.next(-0.95f, 0.95f),
                                           g.next(-0.9f, 0.9f)});
            c.colours.insert(c.colours.end(), {g.next(0, 1), g.next(0, 1), g.next(0, 1)});
        }
        out.push_back(std::move(c));
    }
    {
        // Slivers of a fine mesh: two rows of many narrow columns, as dense surfaces give.
        PrimsStripCase c{"slivers", {}, {}};
        PrimsLcg g{11};
        // Ninety columns of two vertices make a strip of 180. The columns are 1.8 / 89 apart, a
        // little under one pixel in the 97-pixel view used below.
        for (int i = 0; i < 90; ++i)
            for (int k = 0; k < 2; ++k) {
                const float x = -0.9f + 1.8f * static_cast<float>(i) / 89.0f;
                // Both vertices of a column share x and depth, so the strip is a plane that tilts
                // from left to right.
                c.verts.insert(c.verts.end(), {x, k ? 0.3f : -0.2f, 0.2f * x});
                c.colours.insert(c.colours.end(), {g.next(0, 1), 0.5f, g.next(0, 1)});
            }
        out.push_back(std::move(c));
    }
    {
        // Rows shared by neighbours: flat tops and flat bottoms on pixel rows.
        PrimsStripCase c{"flat edges", {}, {}};
        for (int i = 0; i < 40; ++i) {
            // Vertices two apart have the same y, so each triangle has one horizontal edge, by
            // turns at its top and its bottom. Depth repeats after three vertices and y after two,
            // which varies the slopes.
            c.verts.insert(c.verts.end(), {-0.8f + 0.04f * static_cast<float>(i),
                                           i % 2 ? 0.5f : -0.5f, i % 3 ? 0.25f : -0.25f});
            c.colours.insert(c.colours.end(), {0.1f * static_cast<float>(i % 10), 0.3f, 0.9f});
        }
        out.push_back(std::move(c));
    }
    return out;
}

// An unlit strip drawn whole gives the same pixels and depths as its triangles set up and
// drawn one by one through the smooth triangle entry: a strip batch works its divisions out
// ahead, and that must not move a pixel.
TEST(SwPrimsPixels, StripBatchesDrawLikeTheirTrianglesOneByOne) {
    for (PrimsStripCase& c : prims_strip_cases()) {
        SCOPED_TRACE(c.name);
        // Odd sizes that are no powers of two, so that projected corners mostly fall between
        // pixels and rounding differences can show.
        constexpr int kW = 97, kH = 83;
        SwTestState strip(kW, kH);
        strip.state.modes[2] = 2;
        std::vector<float> v = c.verts;
        PrimGeom geom(v);
        geom.g.colors.data = c.colours.data();
        GDsw_polytri(&geom.g, &strip.state);

        SwTestState one(kW, kH);
        const int n = static_cast<int>(v.size() / 3);
        // Triangle k has the corners k, k + 1 and k + 2, so the last one starts at n - 3.
        for (int k = 0; k + 2 < n; ++k) {
            GDswPoint p[3];
            int32_t ic[9];
            for (int j = 0; j < 3; ++j) {
                const float* q = &v[3 * (k + j)];
                // A fresh state leaves positions unchanged, so the vertex with w = 1 is already
                // the clip-space vertex that the strip works with.
                const float h[4] = {q[0], q[1], q[2], 1.0f};
                // The offset of 0 matches the strip, which gets no depth offset while the jitter
                // is 0.
                GDsw_project_fine_vertices(1, h, &p[j], kW, kH, 0.0f);
            }
            GDsw_colours_to_bytes(3, &c.colours[3 * k], ic);
            int order[3];
            // A triangle for which no corner order is found is left out, and the strip has to come
            // to the same picture without it.
            if (!GDsw_tri_order(p, order)) continue;
            GDsw_ztri_smooth(&one.state, order, p, ic, nullptr, nullptr, 0, 0.0f);
        }
        // Two empty frames would also be equal, so the reference must have drawn something.
        ASSERT_FALSE(one.lit().empty());
        EXPECT_EQ(strip.frame, one.frame);
        // Depth is compared as well, since a wrong depth need not change the colour of any pixel
        // here.
        EXPECT_EQ(strip.depth, one.depth);
    }
}

// Normals go to the world through the object matrix in force when the strip is drawn, not
// through the one of an earlier strip.
TEST(SwPrimsPixels, LitStripFollowsAChangedObjectMatrix) {
    std::vector<float> v = zigzag_strip_verts(6);
    std::vector<float> normals;
    for (int i = 0; i < 6; ++i) normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
    // Starts from zero, so that only the switch, the colour and the z of the direction are set.
    GDstate_light light{};
    light.on = 1;
    light.color[0] = light.color[1] = light.color[2] = 1.0f;
    light.direction[2] = 1.0f;
    // Sets up both states alike, which leaves the matrix drawn with earlier as the one difference
    // between them.
    auto lit_state = [&](SwTestState& t) {
        t.state.modes[2] = 4;
        t.state.lights[0] = light;
    };
    // The object turned a quarter about y: the normal (0, 0, 1) faces along x, away from the
    // light.
    const float turned[4][4] = {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}};

    // The reference: this state never draws with any matrix but the turned one.
    SwTestState fresh(64, 64);
    lit_state(fresh);
    std::memcpy(fresh.state.obj_matrix, turned, sizeof turned);
    PrimGeom a(v);
    a.g.normals.data = normals.data();
    GDsw_polytri(&a.g, &fresh.state);

    SwTestState reused(64, 64);
    lit_state(reused);
    PrimGeom b(v);
    b.g.normals.data = normals.data();
    GDsw_polytri(&b.g, &reused.state);  // lit through the identity first
    // A copy, because the second draw writes over the same frame.
    const std::vector<uint32_t> facing = reused.frame;
    std::memcpy(reused.state.obj_matrix, turned, sizeof turned);
    // Clears the depths of the first draw, so that they have no say in which pixels of the second
    // are written.
    std::fill(reused.depth.begin(), reused.depth.end(), 0);
    GDsw_polytri(&b.g, &reused.state);

    ASSERT_FALSE(fresh.lit().empty());
    // Proves that turning the object changes the picture. Without this the last comparison could
    // pass even if the matrix had no effect on the normals.
    EXPECT_NE(facing, fresh.frame);
    EXPECT_EQ(reused.frame, fresh.frame);
}

}  // namespace
