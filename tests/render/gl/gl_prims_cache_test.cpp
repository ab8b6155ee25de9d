// Primitive entry points: a cached object's drawing is compiled once into the record's list and
// replayed after; the lists go exactly when a state value they were built under changes;
// transparent surfaces draw back faces first and the culling value comes back; draw mode 1
// draws white; a triangle lands where its coordinates put it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_stack.h"
#include "tests/render/gl/gl_test_util.h"

namespace {

// Puts counting wrappers in four slots of the KTgl dispatch table; each forwards to the real GL
// call, so drawing still works. Calls made straight to glGenLists, glNewList and the like bypass
// the table and are not counted, which lets a test build its own lists without disturbing the
// numbers. The counters are static because the slots hold plain functions without a context, so
// two live instances would share one set of numbers.
struct PrimListCounts {
    static inline int gen = 0, compiled = 0, called = 0, deleted = 0;
    static GLuint Gen(GLsizei r) {
        ++gen;
        return glGenLists(r);
    }
    static void New(GLuint l, GLenum m) {
        ++compiled;
        glNewList(l, m);
    }
    static void Call(GLuint l) {
        ++called;
        glCallList(l);
    }
    static void Del(GLuint l, GLsizei r) {
        ++deleted;
        glDeleteLists(l, r);
    }
    // Zeroes the counters before hooking the table: being static, they still hold what the
    // previous instance counted.
    PrimListCounts() {
        gen = compiled = called = deleted = 0;
        KTgl.GenLists = &Gen;
        KTgl.NewList = &New;
        KTgl.CallList = &Call;
        KTgl.DeleteLists = &Del;
    }
    // Unhooking in the destructor also covers an ASSERT that returns from the test early.
    ~PrimListCounts() { KTgl_reset_dispatch(); }
};

// One red triangle over the left half of a view whose coordinates run -1..1.
struct PrimTriangle {
    // The record g points into these arrays, and the destructor frees its cache. A copy would
    // point at the first object's arrays and free the same cache again, so use the fixture in
    // place.
    float verts[9] = {-1, -1, 0, 0, -1, 0, -1, 1, 0};
    int64_t conn[3] = {0, 1, 2};
    GDgeom g{};
    PrimTriangle(GDstate* s) {
        GDgl_geom_init(&g, s);
        std::snprintf(g.name, sizeof g.name, "tri");
        g.type = GD_PRIM_TRIS;
        g.nverts = 3;
        g.nspace = 3;
        g.ncells = 1;
        g.verts.data = verts;
        g.conn = conn;
    }
    ~PrimTriangle() { GDgl_geom_free(&g); }
};

TEST(GlPrimsCache, CachedObjectCompilesOnceAndReplays) {
    KT_REQUIRE_GL();
    GlTestState t(32, 32);
    ASSERT_TRUE(t.ok());
    GDobject obj{};
    obj.cached = 1;
    t.state.object = &obj;
    t.state.modes[2] = 2;
    PrimTriangle tri(&t.state);
    // Declared after tri, so it is destroyed first: the wrappers are gone by the time the
    // triangle's record frees its lists.
    PrimListCounts n;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GDgl_tris(&tri.g, &t.state), 1);
    EXPECT_EQ(n.gen, 1);
    EXPECT_EQ(n.compiled, 1);
    // The draw that compiles the list also calls it, so three draws make three calls from one
    // compilation.
    EXPECT_EQ(n.called, 3);
    EXPECT_EQ(n.deleted, 0);
    // The replayed list draws the triangle.
    EXPECT_EQ(t.rgb(4, 16), 0xffffffu);
    EXPECT_EQ(t.rgb(28, 16), 0u);

    // A changed jitter drops the list: compiled again on the next draw.
    t.state.jitter = 1;
    GDgl_tris(&tri.g, &t.state);
    // One delete only: this record has built just its surface list, and the points and lines lists
    // were never made.
    EXPECT_EQ(n.deleted, 1);
    EXPECT_EQ(n.compiled, 2);

    // Not cached: drawn directly, lists left alone.
    obj.cached = 0;
    GDgl_tris(&tri.g, &t.state);
    EXPECT_EQ(n.compiled, 2);
    // Three calls from the loop and one after the jitter change; the uncached draw adds none.
    EXPECT_EQ(n.called, 4);
    EXPECT_NE(GDgl_cache(&tri.g)->surface_list, 0u);
}

// One row of the table: the draw modes, one change to the state, and which of the three lists must
// go. Whether a list goes can depend on its own mode: the same change of transparency to 0.5 drops
// all three lists under modes 4, 3, 2, only the surface list under 2, 2, 3, and none under 3, 2,
// 5.
struct CacheCase {
    const char* name;
    int modes[3];  // points, lines, surface
    std::function<void(GDstate&)> change;
    bool points, lines, surface;  // dropped
};

TEST(GlPrimsCache, ListsGoExactlyWhenTheirStateChanges) {
    KT_REQUIRE_GL();
    GlTestState t(8, 8);
    ASSERT_TRUE(t.ok());
    // The NaN row expects no list to go, although NaN compares unequal to the starting 0; a plain
    // != test in the cache check would fail it.
    const CacheCase cases[] = {
        {"subdivision", {1, 1, 1}, [](GDstate& s) { s.subdiv = 4; }, true, true, true},
        {"jitter", {2, 2, 2}, [](GDstate& s) { s.jitter = 2; }, true, true, true},
        {"backface cull", {2, 2, 2}, [](GDstate& s) { s.backface_cull = 1; }, true, true, true},
        {"cull none", {3, 5, 3}, [](GDstate& s) { s.backface_cull = 3; }, true, true, true},
        {"transparency, fat modes", {4, 3, 2}, [](GDstate& s) { s.transparency = 0.5f; },
         true, true, true},
        {"transparency, thin modes", {2, 2, 3}, [](GDstate& s) { s.transparency = 0.5f; },
         false, false, true},
        {"transparency, background fill", {3, 2, 5}, [](GDstate& s) { s.transparency = 0.5f; },
         false, false, false},
        {"transparency NaN", {4, 4, 4}, [](GDstate& s) { s.transparency = std::nanf(""); },
         false, false, false},
        {"dir_pt_size, glyph modes", {3, 4, 4}, [](GDstate& s) { s.dir_pt_size = 2; }, true,
         true, false},
        {"dir_pt_size, plain modes", {2, 2, 4}, [](GDstate& s) { s.dir_pt_size = 2; }, false,
         false, false},
        {"colour", {4, 4, 4}, [](GDstate& s) { s.color[0] = 0.2f; }, false, false, false},
    };
    for (const CacheCase& c : cases) {
        SCOPED_TRACE(c.name);
        t.state.modes[0] = c.modes[0];
        t.state.modes[1] = c.modes[1];
        t.state.modes[2] = c.modes[2];
        // The state is shared by all rows, so each starts from the same baseline. These values
        // must differ from what the rows set, for instance subdiv 8 against 4 and dir_pt_size 1
        // against 2, or a change would be no change.
        t.state.subdiv = 8;
        t.state.jitter = 0;
        t.state.backface_cull = 0;
        t.state.transparency = 0;
        t.state.dir_pt_size = 1;
        GDgeom g{};
        GDgl_geom_init(&g, &t.state);
        GDglCache* cache = GDgl_cache(&g);
        OGLcache_check(&g, &t.state);  // built under the values above
        for (GLuint* l : {&cache->points_list, &cache->lines_list, &cache->surface_list}) {
            *l = glGenLists(1);
            glNewList(*l, GL_COMPILE);
            glEndList();
        }
        // Names are copied because the check zeroes the field of a list it drops, and glIsList
        // needs the old name afterwards.
        const GLuint before[3] = {cache->points_list, cache->lines_list, cache->surface_list};
        c.change(t.state);
        // Hooked only now, so that the deletes compared below are those of the check alone.
        PrimListCounts n;
        OGLcache_check(&g, &t.state);
        EXPECT_EQ(cache->points_list == 0, c.points);
        EXPECT_EQ(cache->lines_list == 0, c.lines);
        EXPECT_EQ(cache->surface_list == 0, c.surface);
        // The flags add up to the expected deletes: "dir_pt_size, glyph modes" gives 1 + 1 + 0 =
        // 2.
        EXPECT_EQ(n.deleted, int{c.points} + int{c.lines} + int{c.surface});
        for (int k = 0; k < 3; ++k) {
            const GLuint* l = k == 0 ? &cache->points_list : k == 1 ? &cache->lines_list
                                                                     : &cache->surface_list;
            // Field and GL must agree: a zeroed field whose list still exists is a leak, and a
            // kept name whose list is gone would be replayed as nothing.
            EXPECT_EQ(glIsList(before[k]) == GL_TRUE, *l != 0);
        }
        // The same values again drop nothing more.
        OGLcache_check(&g, &t.state);
        // The count must stand still, which shows that the first check took over the changed
        // values and did not go on comparing with the old ones.
        EXPECT_EQ(n.deleted, int{c.points} + int{c.lines} + int{c.surface});
        GDgl_geom_free(&g);
    }
}

// The culling values set during a transparent surface, read back from the state stack (each
// entry holds the value before the change).
std::vector<intptr_t> cull_history(GDview& v) {
    std::vector<intptr_t> out;
    // Entries are walked from index 0 up, so the values come out in the order they were replaced.
    // A view with no stack gives an empty history, just like one whose culling was never set; the
    // caller therefore asserts that the stack was created.
    for (int i = 0; v.stack && i < v.stack->count; ++i)
        if (std::string(v.stack->entries[i].name) == "state_set_backface_cull")
            out.push_back(v.stack->entries[i].value);
    return out;
}

TEST(GlPrimsCache, TransparentSurfacesDrawBackFacesFirst) {
    KT_REQUIRE_GL();
    struct Case {
        const char* name;
        int cull;
        int transparent;
        bool alphas;
        int disable;
        std::vector<intptr_t> previous;  // values replaced, in order
    };
    // {0, 2, 1} reads as culling going 0 to 2, 2 to 1, and 1 back to 0: the first pass culls front
    // faces and so draws the back ones, the second does the reverse. With flipped normals the two
    // passes swap, giving 3, 1, 2, 3. An empty list means a single pass that leaves culling alone.
    const Case cases[] = {
        {"transparent, no culling", 0, 1, false, 0, {0, 2, 1}},
        {"flipped normals", 3, 1, false, 0, {3, 1, 2}},
        {"vertex alphas", 0, 0, true, 0, {0, 2, 1}},
        {"XP_2PT_DISABLE", 0, 1, false, 1, {}},
        {"culling back faces", 1, 1, false, 0, {}},
        {"opaque", 0, 0, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case keeps changes recorded by one case out of the next one's
        // history.
        GlTestState t(8, 8);
        ASSERT_TRUE(t.ok());
        ASSERT_EQ(GDstack_create(&t.view), 1);
        GDstack_set_enabled(&t.view, 1);
        t.state.backface_cull = c.cull;
        t.state.transparent = c.transparent;
        t.state.transparency = c.transparent ? 0.5f : 0.0f;
        t.state.modes[2] = 4;
        float alpha[3] = {0.5f, 0.5f, 0.5f};
        PrimTriangle tri(&t.state);
        tri.g.type = GD_PRIM_POLYTRI;
        if (c.alphas) tri.g.alphas.data = alpha;
        GDgl_info.two_pass_disable = c.disable;
        GDgl_polytri(&tri.g, &t.state);
        // The setting is global, so it is put back straight after the draw, before the checks.
        GDgl_info.two_pass_disable = 0;
        EXPECT_EQ(cull_history(t.view), c.previous);
        EXPECT_EQ(t.state.backface_cull, c.cull);
        GDstack_delete(&t.view);
    }
}

TEST(GlPrimsCache, DrawModeOneDrawsWhiteWithColourMaterialRestored) {
    KT_REQUIRE_GL();
    GlTestState t(16, 16);
    ASSERT_TRUE(t.ok());
    t.state.color[0] = 1;
    t.state.color[1] = t.state.color[2] = 0;
    t.state.modes[2] = 2;
    t.state.draw_mode = 1;
    PrimTriangle tri(&t.state);
    // Switched on beforehand, so that finding it on after the draw shows it was restored.
    glEnable(GL_COLOR_MATERIAL);
    GDgl_tris(&tri.g, &t.state);
    // In a 16-pixel view the centre of pixel (2, 8) is at x = -0.69, y = 0.06. The slanted edge is
    // at about x = -0.53 there, so the pixel lies inside the triangle.
    EXPECT_EQ(t.rgb(2, 8), 0xffffffu);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_EQ(t.gl.colour_material_suspended, 0);

    // The same triangle in draw mode 0 takes the state colour.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    t.state.draw_mode = 0;
    GDgl_tris(&tri.g, &t.state);
    EXPECT_EQ(t.rgb(2, 8), 0xff0000u);
}

TEST(GlPrimsCache, TwoDimensionalTrianglesPassTheDepthTest) {
    KT_REQUIRE_GL();
    GlTestState t(16, 16);
    ASSERT_TRUE(t.ok());
    t.state.modes[2] = 2;
    // Red keeps its starting value of 1, hence the 0xff0000 expected below.
    t.state.color[1] = t.state.color[2] = 0;
    PrimTriangle tri(&t.state);
    // Something nearer is already there: the 2D entry draws over it all the same.
    glClearDepth(0.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    GDgl_tris(&tri.g, &t.state);
    // The control: with the depth buffer at 0, no fragment can be less than what is stored, so the
    // ordinary entry leaves the pixel black.
    EXPECT_EQ(t.rgb(2, 8), 0u);
    GDgl_2d_tris(&tri.g, &t.state);
    EXPECT_EQ(t.rgb(2, 8), 0xff0000u);
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    // The 2D entry must put the depth function back, or later 3D drawing would ignore what is
    // nearer.
    EXPECT_EQ(func, GL_LESS);
}

TEST(GlPrimsCache, TwoDimensionalPointsWithoutCellsAreDrawnInPointModeOne) {
    KT_REQUIRE_GL();
    GlTestState t(16, 16);
    ASSERT_TRUE(t.ok());
    float verts[2] = {0.0f, 0.0f};
    float colour[3] = {0, 1, 0};
    GDgeom g{};
    GDgl_geom_init(&g, &t.state);
    g.type = GD_PRIM_POINTS;
    g.nverts = 1;
    g.nspace = 2;
    g.verts.data = verts;
    g.colors.data = colour;
    t.state.modes[0] = 1;
    GDgl_2d_points(&g, &t.state);
    EXPECT_EQ(t.lit_count(), 1);
    // Coordinate 0 maps to (0 + 1) * 8 = 8 in the 16-pixel view, so the point lands on pixel (8,
    // 8).
    EXPECT_EQ(t.rgb(8, 8), 0x00ff00u);
    // With surfaces in the mesh, point mode 1 means no points.
    glClear(GL_COLOR_BUFFER_BIT);
    g.has_surface = 1;
    t.state.modes[2] = 4;
    GDgl_2d_points(&g, &t.state);
    EXPECT_EQ(t.lit_count(), 0);
    GDgl_geom_free(&g);
}

// Reads the depth write mask at the moment a list is called, since by the time the entry point
// returns the mask is already back to its earlier value. As seen starts at GL_FALSE, a draw that
// calls no list fails the test too.
struct PrimDepthProbe {
    static inline GLboolean seen = GL_FALSE;
    static void Call(GLuint l) {
        glGetBooleanv(GL_DEPTH_WRITEMASK, &seen);
        glCallList(l);
    }
};

TEST(GlPrimsCache, TwoDimensionalPolylineTakesOneColourPerSegment) {
    KT_REQUIRE_GL();
    GlTestState t(16, 16);
    ASSERT_TRUE(t.ok());
    // Along the middle of row 8, red on the left half, green on the right.
    float verts[6] = {-1.0f, 0.0625f, 0.0f, 0.0625f, 1.0f, 0.0625f};
    // Two colours of three floats, one per segment. The line's y of 0.0625 maps to (0.0625 + 1) *
    // 8 = 8.5, the centre of row 8, and the segments meet at column 8, so pixels 3 and 12 sample
    // one segment each.
    float cells[6] = {1, 0, 0, 0, 1, 0};
    GDgeom g{};
    GDgl_geom_init(&g, &t.state);
    g.type = GD_PRIM_POLYLINE;
    g.nverts = 3;
    g.nspace = 2;
    g.verts.data = verts;
    g.cell_colors.data = cells;
    g.cell_per_segment = 1;
    t.state.modes[1] = 1;  // no surfaces: drawn as lines all the same
    GDgl_2d_polyline(&g, &t.state);
    EXPECT_EQ(t.rgb(3, 8), 0xff0000u);
    EXPECT_EQ(t.rgb(12, 8), 0x00ff00u);
    EXPECT_EQ(t.rgb(3, 3), 0u);
    // One colour for the whole line.
    glClear(GL_COLOR_BUFFER_BIT);
    // The array is unchanged; now its first colour serves both segments, so pixel 12 turns red.
    g.cell_per_segment = 0;
    GDgl_2d_polyline(&g, &t.state);
    EXPECT_EQ(t.rgb(3, 8), 0xff0000u);
    EXPECT_EQ(t.rgb(12, 8), 0xff0000u);
    GDgl_geom_free(&g);
}

TEST(GlPrimsCache, PointsOfATransparentObjectWriteDepth) {
    KT_REQUIRE_GL();
    GlTestState t(8, 8);
    ASSERT_TRUE(t.ok());
    t.state.transparent = 1;
    t.state.transparency = 0.5f;
    GDobject obj{};
    // Caching makes the drawing go through CallList, where the probe sits; the record itself has
    // no vertices.
    obj.cached = 1;
    t.state.object = &obj;
    GDgeom g{};
    GDgl_geom_init(&g, &t.state);
    // Depth writes start off, so the probe can see them on only if GDgl_points turns them on
    // itself.
    glDepthMask(GL_FALSE);
    KTgl.CallList = &PrimDepthProbe::Call;
    GDgl_points(&g, &t.state);
    KTgl_reset_dispatch();
    EXPECT_EQ(PrimDepthProbe::seen, GL_TRUE);
    GLboolean after = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &after);
    EXPECT_EQ(after, GL_FALSE);
    GDgl_geom_free(&g);
}

TEST(GlPrimsCache, ShortTriangleRecordLeavesTheProjectionAsItWas) {
    KT_REQUIRE_GL();
    GlTestState t(8, 8);
    ASSERT_TRUE(t.ok());
    // Jitter gives the draw a depth offset to set up and undo; without it the checks below would
    // prove little.
    t.state.jitter = 2;
    t.state.jitter_unit = 0.01f;
    PrimTriangle tri(&t.state);
    // Two vertices make no triangle, so the entry has nothing to draw, yet it must still leave the
    // matrix stack, depth range and matrix mode as it found them.
    tri.g.nverts = 2;
    GLint depth_before = 0, depth_after = 0;
    glMatrixMode(GL_PROJECTION);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth_before);
    glMatrixMode(GL_MODELVIEW);
    GDgl_tris(&tri.g, &t.state);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth_after);
    EXPECT_EQ(depth_after, depth_before);
    EXPECT_EQ(t.state.depth_offset, 0.0f);
    // Starts at values a depth range cannot hold, so a query that wrote nothing would show.
    float range[2] = {-1, -1};
    glGetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_EQ(range[0], 0.0f) << "the depth offset is undone";
    EXPECT_EQ(range[1], 1.0f) << "the depth offset is undone";
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(t.lit_count(), 0);
}

// Surfaces with vertex alphas blend whatever the object; afterwards a transparent object must
// still blend (its next cell set, its lines) and an opaque one must not.
TEST(GlPrimsCache, VertexAlphasLeaveTheObjectsOwnBlending) {
    KT_REQUIRE_GL();
    for (int transparent : {0, 1}) {
        SCOPED_TRACE(transparent ? "transparent object" : "opaque object");
        GlTestState t(8, 8);
        ASSERT_TRUE(t.ok());
        glDisable(GL_BLEND);
        // Tries the rule by itself first, from blending switched off; the checks after the draw
        // rely on it.
        OGLblend_rule(&t.state, 1);
        ASSERT_TRUE(glIsEnabled(GL_BLEND)) << "the blending rule of a transparent object blends";
        t.state.transparent = transparent;
        t.state.transparency = transparent ? 0.5f : 0.0f;
        OGLblend_rule(&t.state, transparent);
        t.state.modes[2] = 2;
        float alpha[3] = {0.5f, 0.5f, 0.5f};
        PrimTriangle tri(&t.state);
        tri.g.alphas.data = alpha;
        GDgl_tris(&tri.g, &t.state);
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, transparent == 1);
        GLboolean depth_writes = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
        // The depth mask follows the object as well: a transparent one leaves depth writes off, an
        // opaque one on, even though its vertices had alphas.
        EXPECT_EQ(depth_writes == GL_TRUE, transparent == 0);
    }
}

TEST(GlPrimsCache, VectorHelpers) {
    float v[3] = {3, 0, 4};
    // The old length is returned and the vector scaled in place: sqrt(9 + 16) = 5, and 3 / 5 =
    // 0.6.
    EXPECT_FLOAT_EQ(OGLnormalize(v), 5.0f);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    float tiny[3] = {1e-9f, 0, 0};
    // A vector too short to normalise returns 0 and has its z set to 1, so callers still get a
    // usable direction instead of a division by almost nothing.
    EXPECT_EQ(OGLnormalize(tiny), 0.0f);
    EXPECT_EQ(tiny[2], 1.0f);
    float a[3], b[3];
    const float x[3] = {1, 0, 0};
    OGLperp_pair(x, 8, a, b);  // a = unit(z x v), b = unit(a x v), both r / 8
    // z x (1, 0, 0) = (0, 1, 0), and crossing that with v gives (0, 0, -1); the radius 8 scales
    // both by 8 / 8 = 1.
    EXPECT_FLOAT_EQ(a[1], 1.0f);
    EXPECT_FLOAT_EQ(b[2], -1.0f);
    const float z[3] = {0, 0, 2};
    OGLperp_pair(z, 8, a, b);
    // For v along z the cross product with z vanishes, so a fixed pair along x and y is expected.
    // Here b is +y, where a x v would point to -y, so the formula above does not hold in this
    // case.
    EXPECT_FLOAT_EQ(a[0], 1.0f);
    EXPECT_FLOAT_EQ(b[1], 1.0f);
}

}  // namespace
