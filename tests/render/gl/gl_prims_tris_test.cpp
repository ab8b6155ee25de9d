// Direct triangle and quad cells: which drawer each surface mode and data combination takes,
// the chunks the cells are gathered in, the colours and normals gathered, opaque colours that
// stay opaque under blending, and records whose connectivity leaves their arrays refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "tests/render/gl/gl_test_util.h"

namespace {

// Checks triangle and quad cells at three stages: the choice of drawer by OGLtris_choose from the
// surface mode in modes[2] and the arrays present, the copying of cells into chunks by
// OGL_direct_gather_chunk, and the pixels that the drawing functions leave. TrisQuad supplies a
// small record, and a test switches an attribute on by pointing the record at one of its arrays.
// Where the number of draw calls matters, a wrapper in KTgl counts into this global, which the
// test sets to zero beforehand, and the dispatch table is reset after drawing.
int g_tris_draw_elements = 0;
// Passes the call on, so the picture can be checked as well. It sees glDrawElements only, so a
// test that expects no drawing at all also has to look at the pixels.
void tris_count_draw_elements(GLenum mode, GLsizei count, GLenum type, const void* idx) {
    ++g_tris_draw_elements;
    glDrawElements(mode, count, type, idx);
}

// A unit quad (two triangles or one quad) over the whole view, with every attribute on hand.
struct TrisQuad {
    float verts[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    float colours[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // Three floats per cell: enough for the two triangles, while the quad uses the first three.
    float cell_colours[6] = {1, 0, 0, 1, 0, 0};
    float cell_normals[6] = {0, 0, 1, 0, 0, 1};
    // The triangles share the diagonal 0-2 and, like the quad, run counterclockwise seen from +z,
    // which gives them the facet normal (0, 0, 1).
    int64_t tri_conn[6] = {0, 1, 2, 0, 2, 3};
    int64_t quad_conn[4] = {0, 1, 2, 3};
    // Points into the arrays of this same object: changing an array changes the record, and a
    // copied TrisQuad would still point at the original.
    GDgeom g{};
    // n is the number of corners per cell. Colours and normals stay null until a test sets them,
    // so the plain record has only coordinates and connectivity.
    explicit TrisQuad(int n) {
        std::snprintf(g.name, sizeof g.name, "quad_object");
        g.type = n == 3 ? GD_PRIM_TRIS : GD_PRIM_QUADS;
        g.nverts = 4;
        g.nspace = 3;
        g.ncells = n == 3 ? 2 : 1;
        g.verts.data = verts;
        g.conn = n == 3 ? tri_conn : quad_conn;
    }
};

TEST(GlPrimsTris, ChoiceOfDrawerBySurfaceModeAndData) {
    struct Case {
        int mode;
        bool colours, cell_colours, normals;
        int drawer;
        int lit;
    };
    // Vertex arrays are expected only where the data needed is all per vertex: node colours when
    // unlit, node normals without cell colours when smooth. In mode 4, node colours without
    // normals take the flat-lit drawer, and cell colours with node normals the flat-colour one.
    // Mode 5 disregards whatever arrays are there.
    const Case cases[] = {
        {2, true, false, false, OGL_DRAW_VERTEX_ARRAYS, 0},
        {2, false, true, false, OGL_DRAW_FLATFLAT, 0},
        {2, false, false, true, OGL_DRAW_FLATFLAT, 0},
        {3, true, false, true, OGL_DRAW_FLATFLAT, 1},
        {3, false, true, false, OGL_DRAW_FLATFLAT, 1},
        {4, true, false, true, OGL_DRAW_VERTEX_ARRAYS, 1},
        {4, true, false, false, OGL_DRAW_FLATLIT, 1},
        {4, false, true, true, OGL_DRAW_FLATCOL, 1},
        {4, false, false, true, OGL_DRAW_VERTEX_ARRAYS, 1},
        {4, false, false, false, OGL_DRAW_FLATFLAT, 1},
        {5, true, true, true, OGL_DRAW_FLATFLAT, 0},
    };
    TrisQuad q(3);
    GDstate s{};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " colours " + std::to_string(c.colours) +
                     " cell colours " + std::to_string(c.cell_colours) + " normals " +
                     std::to_string(c.normals));
        s.modes[2] = c.mode;
        // One record serves the whole table, so absent arrays are set back to null or they would
        // carry over from an earlier case.
        q.g.colors.data = c.colours ? q.colours : nullptr;
        q.g.cell_colors.data = c.cell_colours ? q.cell_colours : nullptr;
        q.g.normals.data = c.normals ? q.normals : nullptr;
        OGLtris_choice ch{};
        OGLtris_choose(&q.g, &s, &ch);
        EXPECT_EQ(ch.drawer, c.drawer);
        EXPECT_EQ(ch.lit, c.lit);
    }
}

TEST(GlPrimsTris, FlippingOnlyWhenLitAndNormalsAreFlipped) {
    TrisQuad q(3);
    GDstate s{};
    s.backface_cull = 3;
    // Modes 2 and 5 are unlit, so turning a normal round would have no effect there.
    for (int mode : {2, 3, 4, 5}) {
        s.modes[2] = mode;
        OGLtris_choice ch{};
        OGLtris_choose(&q.g, &s, &ch);
        EXPECT_EQ(ch.flip, mode == 3 || mode == 4) << mode;
    }
}

TEST(GlPrimsTris, OpaqueColoursCarryAlphaOneTransparentOnesTheirOpacity) {
    TrisQuad q(4);
    q.g.colors.data = q.colours;
    GDstate s{};
    s.modes[2] = 4;
    OGLtris_choice ch{};
    OGLtris_choose(&q.g, &s, &ch);
    EXPECT_EQ(ch.alpha, 1.0f);
    s.transparent = 1;
    s.transparency = 0.25f;
    OGLtris_choose(&q.g, &s, &ch);
    // 1 - 0.25; these values are exact in binary, so comparing for equality is sound.
    EXPECT_EQ(ch.alpha, 0.75f);
}

TEST(GlPrimsTris, OpaqueNodeColouredQuadShowsUnderBlending) {
    KT_REQUIRE_GL();
    GlTestState t(16, 16);
    ASSERT_TRUE(t.ok());
    TrisQuad q(4);
    for (float& c : q.colours) c = 0;
    for (int v = 0; v < 4; ++v) q.colours[3 * v] = 1;  // all red
    q.g.colors.data = q.colours;
    t.state.modes[2] = 3;  // one quad, mean colour, flat-lit by its facet normal
    glEnable(GL_LIGHT0);  // from the viewer, white
    // Blending stays on for opaque objects with antialiased lines.
    glEnable(GL_BLEND);
    // With this function a fragment of alpha 0 leaves the background as it was, so the quad shows
    // in full only if its colours are given alpha 1.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    OGL_draw_tris_and_quads(&q.g, &t.state, 4);
    glDisable(GL_BLEND);
    // Pixels are 0xRRGGBB: equality with the masked value means no green or blue. The bound of
    // 0xc0, 192 of 255, leaves room for the lighting to dim the red a little.
    EXPECT_EQ(t.rgb(8, 8) & 0xff0000u, t.rgb(8, 8));
    EXPECT_GT(t.rgb(8, 8) >> 16, 0xc0u);
}

TEST(GlPrimsTris, RedTriangleLandsWhereItsCoordinatesAre) {
    KT_REQUIRE_GL();
    GlTestState t(32, 32);
    ASSERT_TRUE(t.ok());
    TrisQuad q(3);
    q.g.ncells = 1;  // lower right half: corners (-1,-1), (1,-1), (1,1)
    t.state.modes[2] = 2;
    t.state.color[0] = 1;
    t.state.color[1] = t.state.color[2] = 0;
    GDgl_tris(&q.g, &t.state);
    EXPECT_EQ(t.rgb(28, 4), 0xff0000u);
    // Rows count from the bottom, so this pixel lies at the upper left, across the diagonal from
    // the triangle.
    EXPECT_EQ(t.rgb(4, 28), 0u);
    // Half of 1024 is 512. The diagonal passes through 32 pixels that may fall to either side,
    // which the tolerance of 40 takes in.
    EXPECT_NEAR(t.lit_count(), 32 * 32 / 2, 40);
}

TEST(GlPrimsTris, BackgroundFillIgnoresColoursAndTexture) {
    KT_REQUIRE_GL();
    GlTestState t(16, 16);
    ASSERT_TRUE(t.ok());
    TrisQuad q(4);
    // The corners are red, green, blue and white, so neither pixel tested would be pure blue if
    // these colours were used.
    q.g.colors.data = q.colours;
    t.state.modes[2] = 5;
    t.view.back_col[0] = 0;
    t.view.back_col[1] = 0;
    t.view.back_col[2] = 1;
    GDgl_quads(&q.g, &t.state);
    EXPECT_EQ(t.rgb(2, 2), 0x0000ffu);
    EXPECT_EQ(t.rgb(13, 13), 0x0000ffu);
}

TEST(GlPrimsTris, CellsAreGatheredInChunksOfAThousand) {
    KT_REQUIRE_GL();
    GlTestState t(40, 40);
    ASSERT_TRUE(t.ok());
    // 1500 triangles; only the last one covers the centre of the view.
    const int64_t cells = 1500;
    // With its three corners on one point a triangle covers no pixel, so these cells add to the
    // counts but not to the picture.
    std::vector<float> verts(cells * 9, -1.0f);
    std::vector<int64_t> conn(cells * 3);
    // No vertex is shared: cell i uses vertices 3i to 3i + 2.
    for (int64_t i = 0; i < cells * 3; ++i) conn[i] = i;
    const float last[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    std::copy(last, last + 9, verts.end() - 9);
    GDgeom g{};
    std::snprintf(g.name, sizeof g.name, "many");
    g.nverts = cells * 3;
    g.nspace = 3;
    g.ncells = cells;
    g.verts.data = verts.data();
    g.conn = conn.data();
    t.state.modes[2] = 2;

    std::vector<int64_t> counts;
    for (int64_t c = 0; c < 3; ++c) {
        OGLtris_chunk ch{};
        // The last arguments before the result are the chunk number and the chunk size, so chunk c
        // starts at cell 1000c.
        OGL_direct_gather_chunk(&g, &t.state, 3, 0, 4, 2, 0, 2, c, 1000, &ch);
        counts.push_back(ch.count);
        if (c == 1) {
            // Cell 1499 is number 499 of chunk 1. A triangle takes 9 floats and its third corner
            // starts at the sixth, where x is 0 for this cell and -1 for the others.
            EXPECT_EQ(ch.coords[499 * 9 + 6], 0.0f);  // the last cell's third corner
        }
        OGL_direct_free_chunk(&ch);
    }
    // Asking for a chunk past the last cell is allowed and gives a count of 0.
    EXPECT_EQ(counts, (std::vector<int64_t>{1000, 500, 0}));
    OGL_draw_tris_and_quads(&g, &t.state, 3);
    // The centre belongs to the second chunk, so it stays dark if drawing stops after the first
    // thousand cells.
    EXPECT_EQ(t.rgb(20, 20), 0xffffffu);
}

TEST(GlPrimsTris, GatheredColoursAndNormals) {
    TrisQuad q(4);
    q.g.colors.data = q.colours;
    q.g.normals.data = q.normals;
    GDstate s{};
    s.modes[2] = 3;
    // Mode 3 with node colours only: the mean of the four corners.
    OGLtris_chunk ch{};
    OGL_direct_gather_chunk(&q.g, &s, 4, 0, 1, 1, 3, 1, 0, 1000, &ch);
    ASSERT_EQ(ch.count, 1);
    ASSERT_NE(ch.colours, nullptr);
    // Red is 1, 0, 0, 1 over the corners, and 2 / 4 is 0.5; green and blue also have two ones
    // each.
    EXPECT_FLOAT_EQ(ch.colours[0], 0.5f);
    EXPECT_FLOAT_EQ(ch.colours[1], 0.5f);
    EXPECT_FLOAT_EQ(ch.colours[2], 0.5f);
    // Facet normal from the first three corners, negated when flipping.
    EXPECT_FLOAT_EQ(ch.normals[2], 1.0f);
    // The gathered arrays belong to the caller, so a chunk is freed before it is filled again.
    OGL_direct_free_chunk(&ch);
    OGL_direct_gather_chunk(&q.g, &s, 4, 1, 1, 1, 3, 1, 0, 1000, &ch);
    EXPECT_FLOAT_EQ(ch.normals[2], -1.0f);
    OGL_direct_free_chunk(&ch);
    // Coincident corners: (0, 0, 1), flipped (0, 0, -1).
    for (float& v : q.verts) v = 0.5f;
    // Edges of length zero have a zero cross product, which cannot be scaled to unit length, so a
    // fixed normal has to stand in for it.
    for (int flip : {0, 1}) {
        OGL_direct_gather_chunk(&q.g, &s, 4, flip, 1, 1, 3, 1, 0, 1000, &ch);
        EXPECT_FLOAT_EQ(ch.normals[0], 0.0f);
        EXPECT_FLOAT_EQ(ch.normals[2], flip ? -1.0f : 1.0f);
        OGL_direct_free_chunk(&ch);
    }
    // Surface mode 5 takes no texture coordinates.
    float uvs[8] = {};
    q.g.uvs.data = uvs;
    s.modes[2] = 5;
    OGL_direct_gather_chunk(&q.g, &s, 4, 0, 7, 2, 0, 2, 0, 1000, &ch);
    EXPECT_EQ(ch.uvs, nullptr);
    // The record still has the node colours and normals set at the top, so null here means that
    // mode 5 left them out.
    EXPECT_EQ(ch.colours, nullptr);
    EXPECT_EQ(ch.normals, nullptr);
    OGL_direct_free_chunk(&ch);
}

// Records whose connectivity reaches outside their arrays: nothing drawn, one report naming
// the routine and the object, whichever drawer the record would have taken.
TEST(GlPrimsTris, BadConnectivityIsRefusedBeforeAnyDrawing) {
    KT_REQUIRE_GL();
    struct Case {
        const char* name;
        int mode;
        bool node_colours;
        std::function<void(TrisQuad&)> spoil;
    };
    // Platform arrays, because their length can be looked up, unlike that of the plain arrays
    // inside TrisQuad. Two triangles need 6 indices and get 5; four vertices need 12 colour floats
    // and get 6.
    int64_t* short_conn = static_cast<int64_t*>(
        ARRalloc_f(nullptr, DTYPE_LONG, 5, nullptr, __FILE__, __LINE__));
    // The indices stay within 0 to 2, all valid, so only the length can be at fault.
    for (int i = 0; i < 5; ++i) short_conn[i] = i % 3;
    float* short_colours = static_cast<float*>(
        ARRalloc_f(nullptr, DTYPE_FLOAT, 6, nullptr, __FILE__, __LINE__));
    // With four vertices the valid indices are 0 to 3, so 4 tests the exact bound. The modes and
    // colours vary so that different drawers would have been chosen.
    const Case cases[] = {
        {"index past the last vertex, vertex arrays", 2, true,
         [](TrisQuad& q) { q.tri_conn[4] = 4; }},
        {"index past the last vertex, flat-flat", 2, false,
         [](TrisQuad& q) { q.tri_conn[5] = 1000000; }},
        {"negative index, flat-lit", 4, true, [](TrisQuad& q) { q.tri_conn[0] = -1; }},
        {"more cells than connectivity", 2, true,
         [short_conn](TrisQuad& q) { q.g.conn = short_conn; }},
        {"colours shorter than the vertices", 2, true,
         [short_colours](TrisQuad& q) { q.g.colors.data = short_colours; }},
        {"cells without connectivity", 3, false, [](TrisQuad& q) { q.g.conn = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlTestState t(16, 16);
        ASSERT_TRUE(t.ok());
        // Made anew for each case, so that one case's damage does not reach the next.
        TrisQuad q(3);
        if (c.node_colours) q.g.colors.data = q.colours;
        // Comes after the colours are set, because one case replaces them with the short array.
        c.spoil(q);
        t.state.modes[2] = c.mode;
        g_tris_draw_elements = 0;
        KTgl.DrawElements = &tris_count_draw_elements;
        ERRcapture_start();
        GDgl_tris(&q.g, &t.state);
        std::vector<ErrRecord> errs = ERRcapture_stop();
        KTgl_reset_dispatch();
        EXPECT_EQ(g_tris_draw_elements, 0);
        // Catches a drawer that sends its vertices by other calls than glDrawElements.
        EXPECT_EQ(t.lit_count(), 0);
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].routine, "GDgl_tris");
        EXPECT_NE(errs[0].text.find("quad_object"), std::string::npos) << errs[0].text;
    }
    ARRfree(short_conn);
    ARRfree(short_colours);
}

TEST(GlPrimsTris, VertexArrayIndicesNeverWrapAt32Bits) {
    KT_REQUIRE_GL();
    GlTestState t(16, 16);
    ASSERT_TRUE(t.ok());
    TrisQuad q(3);
    q.g.colors.data = q.colours;
    q.g.ncells = 1;
    // An index that narrowed to 32 bits would become 1, a vertex the record does have.
    q.g.nverts = (int64_t{1} << 32) + 2;
    // Index 4294967297 is below the vertex count of 4294967298, so a plain range check lets it
    // through and the refusal has to come from the width of OpenGL's indices. The record really
    // holds four vertices, so nothing may be read at that index first.
    q.tri_conn[1] = (int64_t{1} << 32) + 1;
    t.state.modes[2] = 2;
    g_tris_draw_elements = 0;
    KTgl.DrawElements = &tris_count_draw_elements;
    ERRcapture_start();
    OGLvertex_array_cells(nullptr, nullptr, &q.g, &t.state, 3);
    std::vector<ErrRecord> errs = ERRcapture_stop();
    KTgl_reset_dispatch();
    EXPECT_EQ(g_tris_draw_elements, 0);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].routine, "OGLvertex_array_cells");
    EXPECT_EQ(t.lit_count(), 0);
}

TEST(GlPrimsTris, VertexArraysDrawOnceWithRgbaColoursUnderOneAlpha) {
    KT_REQUIRE_GL();
    GlTestState t(16, 16);
    ASSERT_TRUE(t.ok());
    TrisQuad q(3);
    for (int v = 0; v < 4; ++v) q.colours[3 * v] = 1, q.colours[3 * v + 1] = 0, q.colours[3 * v + 2] = 0;
    q.g.colors.data = q.colours;
    t.state.modes[2] = 2;
    t.state.camera_dim = 2;  // 3D coordinates drawn from a 2-component copy
    g_tris_draw_elements = 0;
    KTgl.DrawElements = &tris_count_draw_elements;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float half = 0.5f;
    // The one alpha is passed by pointer and applies to the whole draw, while the colours in the
    // record have three components.
    OGLvertex_array_cells(nullptr, &half, &q.g, &t.state, 3);
    glDisable(GL_BLEND);
    KTgl_reset_dispatch();
    EXPECT_EQ(g_tris_draw_elements, 1);
    const uint32_t px = t.rgb(8, 8);
    // Full red at alpha 0.5 over black is 127.5, give or take the rounding.
    EXPECT_NEAR(static_cast<int>(px >> 16), 128, 2);
    EXPECT_EQ(px & 0xffffu, 0u);
    // Starts at 1 so that a query that writes nothing fails the test. An array left enabled would
    // make later draws read colours through a stale pointer.
    GLint on = 1;
    glGetIntegerv(GL_COLOR_ARRAY, &on);
    EXPECT_EQ(on, 0);
}

}  // namespace
