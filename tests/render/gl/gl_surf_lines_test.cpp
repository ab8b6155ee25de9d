// Points, lines, ribbons and glyphs: what each mode sends, and records that cannot take the
// set's style or whose arrays are shorter than another reading would need.
#include <algorithm>
#include <string>
#include <vector>

#include "gl_surf_util.h"
#include "gl_test_util.h"
#include "platform/base/err_capture.h"

namespace {

constexpr int kLinesW = 80;
constexpr int kLinesH = 80;

// These turn the coordinates a test hands over into the window position feedback should report, on
// the footing that no other transform applies and the viewport fills the 80 by 80 surface. An x of
// -0.5 becomes 0.5 * 80 / 2 = 20.
float lines_wx(float x) { return (x + 1.0f) * kLinesW / 2.0f; }
float lines_wy(float y) { return (y + 1.0f) * kLinesH / 2.0f; }
// Depth goes from -1..1 to 0..1, the default GL depth range, so a z of 0.2 becomes 0.6.
float lines_wz(float z) { return (z + 1.0f) / 2.0f; }

// Sets the two glyph fields of the global GDgl_info for one scope. The old values are read in the
// initialiser list, before the body overwrites them, and the destructor puts them back even when a
// failed ASSERT returns early. It must be a named local: a temporary would restore the settings
// before anything is drawn.
struct GlyphSettings {
    int style, lod;
    GlyphSettings(int st, int l) : style(GDgl_info.glyph_style_open), lod(GDgl_info.glyph_lod) {
        GDgl_info.glyph_style_open = st;
        GDgl_info.glyph_lod = l;
    }
    ~GlyphSettings() {
        GDgl_info.glyph_style_open = style;
        GDgl_info.glyph_lod = lod;
    }
};

// Each case draws the same three points and counts the point tokens. Mode 1 depends on has_lines:
// 0 gives three points, 1 gives none. Mode 4 without normals has no direction to draw along and is
// expected to fall back to three plain points, while mode 2 draws its points whatever has_lines
// and the normals say.
TEST(GlSurfLines, PointModeOneShowsOnlyPurePointSets) {
    KT_REQUIRE_GL();
    struct Case {
        const char* what;
        int mode;
        int has_lines;
        bool normals;
        int points;
    };
    const std::vector<Case> cases = {
        {"pure point set, mode 1", 1, 0, false, 3},
        {"point set of a line mesh, mode 1", 1, 1, false, 0},
        {"arrows without normals", 4, 0, false, 3},
        {"plain points", 2, 1, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new state for each case keeps the mode chosen by one from reaching the next.
        GlTestState t(kLinesW, kLinesH);
        ASSERT_TRUE(t.ok());
        t.state.modes[0] = c.mode;
        std::vector<float> v = {-0.5f, 0, 0, 0, 0, 0, 0.5f, 0, 0};
        std::vector<float> n = {0, 0, 1, 0, 0, 1, 0, 0, 1};
        SurfRecord r(GD_PRIM_POINTS);
        r.verts(v);
        r.g.has_lines = c.has_lines;
        // The record holds a bare pointer to the vector's storage, so n has to outlive the draw
        // call and must not be resized before it.
        if (c.normals) r.g.normals.data = n.data();
        // Feedback is opened before the draw call, and finish() hands back what was drawn between
        // the two.
        SurfFeedback fb;
        OGLdraw_points(&r.g, &t.state);
        EXPECT_EQ(surf_count(fb.finish(), GL_POINT_TOKEN), c.points);
    }
}

// A polyline of four vertices gives three segments. The colour array holds nine floats with a
// colour per segment and three without, so the record's cell_per_segment flag must decide the
// stride: reading by segment when it is 0 would run past the array at the second segment.
TEST(GlSurfLines, PolylineCellColoursOnePerLineOrPerSegment) {
    KT_REQUIRE_GL();
    for (const int per_segment : {0, 1}) {
        SCOPED_TRACE(per_segment ? "per segment" : "one per polyline");
        GlTestState t(kLinesW, kLinesH);
        ASSERT_TRUE(t.ok());
        t.state.modes[1] = 2;
        std::vector<float> v = {-0.6f, 0, 0, -0.2f, 0.3f, 0, 0.2f, 0, 0, 0.6f, 0.3f, 0};
        // Exactly as many colours as the record has cells.
        std::vector<float> cc = per_segment
                                    ? std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}
                                    : std::vector<float>{0.5f, 0.25f, 1};
        SurfRecord r(GD_PRIM_POLYLINE);
        r.verts(v);
        r.g.cell_colors.data = cc.data();
        r.g.cell_per_segment = per_segment;
        SurfFeedback fb;
        OGLdraw_lines(&r.g, &t.state);
        const std::vector<SurfPrim> prims = fb.finish();
        // This has to be an ASSERT, since the loop below indexes prims[0] to prims[2].
        ASSERT_EQ(surf_lines(prims), 3);
        for (int k = 0; k < 3; ++k) {
            // Segment 2 takes its colour from cc[6] onwards when colours are per segment;
            // otherwise all three segments are compared with the same cc[0].
            const float* want = per_segment ? &cc[3 * k] : &cc[0];
            for (const SurfVertex& fv : prims[k].v) {
                EXPECT_NEAR(fv.r, want[0], 0.01f) << "segment " << k;
                EXPECT_NEAR(fv.g, want[1], 0.01f) << "segment " << k;
            }
            // Segment k runs from vertex k to vertex k + 1, so segment 0 goes from x = -0.6 to
            // -0.2, which is 16 to 32 in the window. This also pins the drawing order.
            EXPECT_NEAR(prims[k].v[0].x, lines_wx(v[3 * k]), 1e-2f);
            EXPECT_NEAR(prims[k].v[1].x, lines_wx(v[3 * (k + 1)]), 1e-2f);
        }
    }
}

// The cross is centred on (0.2, -0.2) with a half-length of 0.1. Its first line therefore spans x
// from 0.1 to 0.3, window 44 to 52, and its second spans y from -0.3 to -0.1, window 28 to 36. The
// test fixes the order of the two lines and their direction too, not just their extent.
TEST(GlSurfLines, CrossAtAnUpNormalLiesAlongTheAxes) {
    KT_REQUIRE_GL();
    GlTestState t(kLinesW, kLinesH);
    ASSERT_TRUE(t.ok());
    t.state.modes[0] = 6;
    t.state.dir_pt_size = 0.8f;  // half-length 0.1
    std::vector<float> v = {0.2f, -0.2f, 0.0f};
    std::vector<float> n = {0.0f, 0.0f, 1.0f};
    SurfRecord r(GD_PRIM_POINTS);
    r.verts(v);
    r.g.normals.data = n.data();
    SurfFeedback fb;
    OGLdraw_points(&r.g, &t.state);
    const std::vector<SurfPrim> prims = fb.finish();
    ASSERT_EQ(surf_lines(prims), 2);
    const SurfPrim& along_x = prims[0];
    const SurfPrim& along_y = prims[1];
    EXPECT_NEAR(along_x.v[0].x, lines_wx(0.1f), 1e-2f);
    EXPECT_NEAR(along_x.v[1].x, lines_wx(0.3f), 1e-2f);
    EXPECT_NEAR(along_x.v[0].y, lines_wy(-0.2f), 1e-2f);
    EXPECT_NEAR(along_y.v[0].y, lines_wy(-0.3f), 1e-2f);
    EXPECT_NEAR(along_y.v[1].y, lines_wy(-0.1f), 1e-2f);
    EXPECT_NEAR(along_y.v[0].x, lines_wx(0.2f), 1e-2f);
}

// Records of two coordinates per vertex are read by their own count (z = 0), never three
// floats a vertex past the end of the array.
TEST(GlSurfLines, TwoDimensionalRecordsAreReadByTheirOwnCoordinateCount) {
    KT_REQUIRE_GL();
    for (const int mode : {3, 4}) {
        SCOPED_TRACE("point mode " + std::to_string(mode));
        GlyphSettings glyphs(1, 100);
        GlTestState t(kLinesW, kLinesH);
        ASSERT_TRUE(t.ok());
        t.state.modes[0] = mode;
        t.state.dir_pt_size = 0.5f;
        std::vector<float> v = {-0.5f, 0.25f, 0.5f, -0.25f};  // exactly two points
        // Normals keep three components per vertex even though the positions have two, so the two
        // strides differ. The first normal points along +x, so the glyph at -0.5 should extend
        // away from the minimum checked below.
        std::vector<float> n = {1, 0, 0, 0, 1, 0};
        SurfRecord r(GD_PRIM_POINTS, 2);
        r.verts(v);
        r.g.normals.data = n.data();
        SurfFeedback fb;
        OGLdraw_points(&r.g, &t.state);
        const std::vector<SurfPrim> prims = fb.finish();
        ASSERT_FALSE(prims.empty());
        float xmin = 1e9f;
        for (const SurfPrim& p : prims)
            for (const SurfVertex& fv : p.v) xmin = std::min(xmin, fv.x);
        // The first point belongs at window x = 20 and the second at 60, so the smallest x found
        // can only come from the first glyph.
        EXPECT_NEAR(xmin, lines_wx(-0.5f), 0.6f) << "the first point stands where it is";
    }
}

// The first record always qualifies as a ribbon, while the second lacks normals, has too few
// vertices or is not a polyline. Each record must be judged on its own: polygons have to appear
// for the first, and plain lines for the second.
TEST(GlSurfLines, RibbonsCheckEveryRecordAndDrawTheOthersAsLines) {
    KT_REQUIRE_GL();
    struct Case {
        const char* what;
        int type;
        int nverts;
        bool normals;
    };
    const std::vector<Case> cases = {
        {"second record without normals", GD_PRIM_POLYLINE, 3, false},
        {"second record of two vertices", GD_PRIM_POLYLINE, 2, true},
        {"second record of separate lines", GD_PRIM_LINES, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlTestState t(kLinesW, kLinesH);
        ASSERT_TRUE(t.ok());
        t.state.modes[1] = 5;
        t.state.subdiv = 2;
        t.state.dir_pt_size = 0.5f;
        std::vector<float> v0 = {-0.8f, 0, 0, -0.4f, 0.2f, 0, 0, 0, 0};
        std::vector<float> v1 = {0.2f, -0.5f, 0, 0.6f, -0.3f, 0, 0.8f, -0.5f, 0};
        std::vector<float> n0 = {0, 0, 1, 0, 0, 1, 0, 0, 1};
        // The normals are sized to the case's own vertex count, so a read beyond nverts leaves the
        // array.
        std::vector<float> n1(static_cast<size_t>(3 * c.nverts), 0.0f);
        for (int k = 0; k < c.nverts; ++k) n1[3 * k + 2] = 1.0f;
        GDgeom set[2];
        // Zeroing leaves every field not set below at zero, including the second record's normals
        // pointer in the case without normals.
        std::memset(static_cast<void*>(set), 0, sizeof set);
        set[0].type = GD_PRIM_POLYLINE;
        set[0].nverts = 3;
        set[0].verts.data = v0.data();
        set[0].normals.data = n0.data();
        set[1].type = c.type;
        set[1].nverts = c.nverts;
        set[1].verts.data = v1.data();
        if (c.normals) set[1].normals.data = n1.data();
        // The draw call receives only a pointer to the first record, so the length of the set
        // travels in ngeoms.
        for (GDgeom& g : set) g.ngeoms = 2, g.nspace = 3;
        SurfFeedback fb;
        OGLdraw_lines(set, &t.state);
        const std::vector<SurfPrim> prims = fb.finish();
        EXPECT_GT(surf_count(prims, GL_POLYGON_TOKEN), 0) << "the first record is a ribbon";
        // A polyline of n vertices gives n - 1 lines, so three give 2 and two give 1; the pair of
        // separate lines vertices gives 1. More lines than this would mean the first record was
        // drawn as lines as well.
        EXPECT_EQ(surf_lines(prims), c.type == GD_PRIM_LINES ? 1 : c.nverts - 1);
    }
}

// Every glyph and ribbon mode reads a polyline's single cell colour as one colour: no read of
// a colour per segment that the record does not have.
TEST(GlSurfLines, OneCellColourPerPolylineInEveryLineMode) {
    KT_REQUIRE_GL();
    for (const int mode : {2, 3, 4, 5}) {
        SCOPED_TRACE("line mode " + std::to_string(mode));
        GlyphSettings glyphs(0, 100);
        GlTestState t(kLinesW, kLinesH);
        ASSERT_TRUE(t.ok());
        t.state.modes[1] = mode;
        t.state.subdiv = 4;
        t.state.dir_pt_size = 0.4f;
        std::vector<float> v = {-0.6f, 0, 0, -0.2f, 0.3f, 0, 0.2f, 0, 0, 0.6f, 0.3f, 0};
        std::vector<float> n = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        // Three floats serve three segments; a colour per segment would need nine.
        std::vector<float> cc = {0.0f, 1.0f, 0.0f};
        SurfRecord r(GD_PRIM_POLYLINE);
        r.verts(v);
        r.g.normals.data = n.data();
        r.g.cell_colors.data = cc.data();
        glShadeModel(GL_FLAT);
        const float amb[4] = {1, 1, 1, 1};
        // White ambient light lets a lit glyph show its ambient material colour unscaled, so green
        // reaches 1 and red stays 0 whatever way the surface faces.
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, amb);
        SurfFeedback fb;
        OGLdraw_lines(&r.g, &t.state);
        const std::vector<SurfPrim> prims = fb.finish();
        ASSERT_FALSE(prims.empty());
        for (const SurfPrim& p : prims)
            for (const SurfVertex& fv : p.v) {
                EXPECT_NEAR(fv.r, 0.0f, 0.02f);
                EXPECT_NEAR(fv.g, 1.0f, 0.02f);
            }
    }
}

// The glyph_lod limit is inclusive: with a limit of 100, a set of 100 arrows keeps the closed
// style, while 101 switches every arrow to the open one, although style 0 is still set.
TEST(GlSurfGlyphs, LargeSetsTakeOpenArrows) {
    KT_REQUIRE_GL();
    // Polygons of one closed and one open arrow.
    auto polygons = [](int count, int style, int lod) {
        GlyphSettings glyphs(style, lod);
        GlTestState t(kLinesW, kLinesH);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and the lambda returns
        // a count.
        EXPECT_TRUE(t.ok());
        t.state.modes[0] = 4;
        t.state.subdiv = 6;
        t.state.dir_pt_size = 0.1f;
        std::vector<float> v, n;
        for (int i = 0; i < count; ++i) {
            // The spacing keeps even the 101st arrow in view, at x = -0.9 + 1.7 = 0.8; a clipped
            // arrow would spoil the exact multiples.
            v.insert(v.end(), {-0.9f + 0.017f * static_cast<float>(i), 0.0f, 0.0f});
            n.insert(n.end(), {0.0f, 1.0f, 0.0f});
        }
        SurfRecord r(GD_PRIM_POINTS);
        r.verts(v);
        r.g.normals.data = n.data();
        SurfFeedback fb;
        OGLdraw_points(&r.g, &t.state);
        return surf_count(fb.finish(), GL_POLYGON_TOKEN);
    };
    const int closed = polygons(1, 0, 100);
    const int open = polygons(1, 1, 100);
    // If both styles gave the same number of polygons, the counts below could not tell which one
    // was used.
    ASSERT_GT(closed, open);
    EXPECT_EQ(polygons(100, 0, 100), 100 * closed);
    EXPECT_EQ(polygons(101, 0, 100), 101 * open);
}

// Both ends coincide, so the segment has no direction to orient a glyph by. The feedback must be
// wholly empty, without even a point or a bare line in its place.
TEST(GlSurfGlyphs, ZeroLengthSegmentsDrawNoGlyph) {
    KT_REQUIRE_GL();
    for (const int mode : {3, 4}) {
        SCOPED_TRACE("line mode " + std::to_string(mode));
        GlyphSettings glyphs(1, 100);
        GlTestState t(kLinesW, kLinesH);
        ASSERT_TRUE(t.ok());
        t.state.modes[1] = mode;
        t.state.dir_pt_size = 0.5f;
        std::vector<float> v = {0.1f, 0.1f, 0, 0.1f, 0.1f, 0};
        SurfRecord r(GD_PRIM_LINES);
        r.verts(v);
        SurfFeedback fb;
        OGLdraw_lines(&r.g, &t.state);
        EXPECT_TRUE(fb.finish().empty());
    }
}

// An arrow no longer than its head has no shaft; its head ends at the glyph's length and so
// starts behind the point.
TEST(GlSurfGlyphs, ArrowNoLongerThanItsHead) {
    // With a head of 0.3, a length of 0.2 puts the head's base at 0.2 - 0.3 = -0.1. A length of
    // 0.3 starts exactly at the point, and 0.8 leaves 0.5 for the shaft.
    KT_REQUIRE_GL();
    struct Case {
        float length;
        float zmin, zmax;
    };
    // dir_pt_size 1: head length 0.3.
    for (const Case c : {Case{0.2f, -0.1f, 0.2f}, Case{0.3f, 0.0f, 0.3f}, Case{0.8f, 0.0f, 0.8f}}) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        GlyphSettings glyphs(1, 100);
        GlTestState t(kLinesW, kLinesH);
        ASSERT_TRUE(t.ok());
        t.state.modes[0] = 4;
        t.state.dir_pt_size = 1.0f;
        std::vector<float> v = {0, 0, 0};
        std::vector<float> n = {0, 0, 1};
        // The radius sets the glyph's length here, since dir_pt_size is 1.
        std::vector<float> radius = {c.length};
        SurfRecord r(GD_PRIM_POINTS);
        r.verts(v);
        r.g.normals.data = n.data();
        r.g.radii.data = radius.data();
        SurfFeedback fb;
        OGLdraw_points(&r.g, &t.state);
        const std::vector<SurfPrim> prims = fb.finish();
        ASSERT_FALSE(prims.empty());
        // Both starting values lie outside the 0..1 depth range, so the first vertex replaces
        // them.
        float zmin = 2, zmax = -2;
        for (const SurfPrim& p : prims)
            for (const SurfVertex& fv : p.v) zmin = std::min(zmin, fv.z), zmax = std::max(zmax, fv.z);
        EXPECT_NEAR(zmin, lines_wz(c.zmin), 1e-3f);
        EXPECT_NEAR(zmax, lines_wz(c.zmax), 1e-3f);
    }
}

// Records with 0 and -1 vertices stand on either side of a good one. The good record must still
// give its two points, and the two bad ones must share a single error that names the routine and
// the record.
TEST(GlSurfLines, RecordsWithoutVerticesAreReportedOnce) {
    KT_REQUIRE_GL();
    GlTestState t(kLinesW, kLinesH);
    ASSERT_TRUE(t.ok());
    t.state.modes[0] = 2;
    std::vector<float> v = {0, 0, 0, 0.5f, 0.5f, 0};
    GDgeom set[3];
    std::memset(static_cast<void*>(set), 0, sizeof set);
    for (GDgeom& g : set) {
        g.type = GD_PRIM_POINTS;
        g.ngeoms = 3;
        g.nspace = 3;
        g.nverts = 2;
        g.verts.data = v.data();
        std::strcpy(g.name, "point_set");
    }
    set[0].nverts = 0;
    set[2].nverts = -1;
    // Capture has to surround the draw call, as the test counts the errors raised between start
    // and stop.
    ERRcapture_start();
    SurfFeedback fb;
    OGLdraw_points(set, &t.state);
    const std::vector<SurfPrim> prims = fb.finish();
    const std::vector<ErrRecord> errs = ERRcapture_stop();
    EXPECT_EQ(surf_count(prims, GL_POINT_TOKEN), 2);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].routine, "OGLdraw_points");
    EXPECT_NE(errs[0].text.find("point_set"), std::string::npos);
}

}  // namespace
