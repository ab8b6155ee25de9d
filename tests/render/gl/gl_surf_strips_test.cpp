// Strips and polygons: which triangles reach OpenGL, in which colours and with which normals,
// the front face of each strip, and records whose counts do not fit.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gl_surf_util.h"
#include "gl_test_util.h"
#include "platform/base/err_capture.h"

namespace {

constexpr int kStripW = 64;
constexpr int kStripH = 64;

// World x, y of a window position (identity matrices).
float strip_world_x(float wx) { return wx / kStripW * 2.0f - 1.0f; }
float strip_world_y(float wy) { return wy / kStripH * 2.0f - 1.0f; }

// The index of the test vertex a feedback vertex came from.
int strip_index_of(const SurfVertex& fv, const std::vector<float>& v, int nspace) {
    for (size_t i = 0; i * nspace < v.size(); ++i)
        if (std::fabs(v[i * nspace] - strip_world_x(fv.x)) < 1e-3f &&
            std::fabs(v[i * nspace + 1] - strip_world_y(fv.y)) < 1e-3f)
            return static_cast<int>(i);
    return -1;
}

// A zigzag strip of n vertices in the xy plane with a little relief, inside the unit cube.
std::vector<float> strip_zigzag(int n) {
    std::vector<float> v;
    for (int k = 0; k < n; ++k) {
        v.push_back(-0.8f + 0.25f * static_cast<float>(k / 2));
        v.push_back(k % 2 ? 0.5f : -0.5f);
        v.push_back(0.15f * static_cast<float>((k * 7) % 3) - 0.15f);
    }
    return v;
}

std::vector<float> strip_colours(int n) {
    std::vector<float> c;
    for (int k = 0; k < n; ++k) {
        c.push_back(0.1f + 0.1f * static_cast<float>(k));
        c.push_back(0.8f - 0.1f * static_cast<float>(k % 5));
        c.push_back(0.5f);
    }
    return c;
}

void strip_unit_cross(const float* a, const float* b, const float* c, float out[3]) {
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    out[0] = u[1] * w[2] - u[2] * w[1];
    out[1] = u[2] * w[0] - u[0] * w[2];
    out[2] = u[0] * w[1] - u[1] * w[0];
    const float l = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    for (int k = 0; k < 3; ++k) out[k] /= l;
}

// Lighting that shows a colour unchanged: full ambient light and no lamps.
void strip_plain_light() {
    const float one[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, one);
    glDisable(GL_LIGHT0);
}

// One lamp along +z with the default ambient: a lit colour is c x (0.2 + max(0, n.z)).
void strip_lamp() {
    const float amb[4] = {0.2f, 0.2f, 0.2f, 1};
    const float dir[4] = {0, 0, 1, 0};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    glEnable(GL_LIGHT0);
}

TEST(GlSurfStrips, DegenerateFirstTriangleDropsAVertexAndReversesTheFrontFace) {
    KT_REQUIRE_GL();
    struct Case {
        const char* what;
        std::vector<float> verts;
        int triangles;
        GLint front;
    };
    const std::vector<Case> cases = {
        {"plain strip of four", {-0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0}, 2,
         GL_CW},
        {"three with a degenerate first", {-0.5f, -0.5f, 0, 0, 0, 0, 0.5f, 0.5f, 0}, 0, -1},
        {"five with a degenerate first",
         {-0.5f, -0.5f, 0, -0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0}, 2,
         GL_CCW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlTestState t(kStripW, kStripH);
        ASSERT_TRUE(t.ok());
        t.state.modes[2] = 2;
        std::vector<float> v = c.verts;
        SurfRecord r(GD_PRIM_POLYTRI);
        r.verts(v);
        glFrontFace(GL_CCW);
        SurfFeedback fb;
        OGLdraw_polytri(&r.g, &t.state);
        const std::vector<SurfPrim> prims = fb.finish();
        EXPECT_EQ(surf_count(prims, GL_POLYGON_TOKEN), c.triangles);
        if (c.front != -1) {
            GLint front = 0;
            glGetIntegerv(GL_FRONT_FACE, &front);
            EXPECT_EQ(front, c.front);
        }
    }
}

// Separate triangles: a strip of 6 vertices is two pairs, one of 7 two pairs and one more;
// each triangle keeps to its own three vertices, with one colour (per-triangle colours and
// vertex normals) or its own facet normal (vertex colours without vertex normals).
TEST(GlSurfStrips, SeparateTrianglesCarryTheirOwnColourOrNormal) {
    KT_REQUIRE_GL();
    struct Case {
        int n;
        bool cell_colours;  // flat colour with vertex normals, else vertex colours, facet normals
    };
    for (const Case c : {Case{6, true}, Case{7, true}, Case{6, false}, Case{7, false}}) {
        SCOPED_TRACE(std::to_string(c.n) + (c.cell_colours ? " cell colours" : " vertex colours"));
        GlTestState t(kStripW, kStripH);
        ASSERT_TRUE(t.ok());
        t.state.modes[2] = 4;
        std::vector<float> v = strip_zigzag(c.n);
        std::vector<float> colours = strip_colours(c.cell_colours ? c.n - 2 : c.n);
        std::vector<float> normals;
        for (int k = 0; k < c.n; ++k) normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
        SurfRecord r(GD_PRIM_POLYTRI);
        r.verts(v);
        if (c.cell_colours) {
            r.g.cell_colors.data = colours.data();
            r.g.normals.data = normals.data();
            strip_plain_light();
        } else {
            r.g.colors.data = colours.data();
            strip_lamp();
        }
        SurfFeedback fb;
        OGLdraw_polytri(&r.g, &t.state);
        const std::vector<SurfPrim> prims = fb.finish();
        ASSERT_EQ(surf_count(prims, GL_POLYGON_TOKEN), c.n - 2);
        GLint shade = 0;
        glGetIntegerv(GL_SHADE_MODEL, &shade);
        EXPECT_EQ(shade, GL_SMOOTH);
        std::vector<bool> seen(c.n - 2, false);
        for (const SurfPrim& p : prims) {
            ASSERT_EQ(p.v.size(), 3u);
            int idx[3];
            for (int k = 0; k < 3; ++k) {
                idx[k] = strip_index_of(p.v[k], v, 3);
                ASSERT_GE(idx[k], 0);
            }
            const int lo = std::min({idx[0], idx[1], idx[2]});
            const int hi = std::max({idx[0], idx[1], idx[2]});
            ASSERT_EQ(hi - lo, 2) << "a triangle of the strip spans three neighbours";
            ASSERT_LE(lo, c.n - 3);
            seen[lo] = true;
            if (c.cell_colours) {
                for (const SurfVertex& fv : p.v) {
                    EXPECT_NEAR(fv.r, colours[3 * lo], 0.01f);
                    EXPECT_NEAR(fv.g, colours[3 * lo + 1], 0.01f);
                }
            } else {
                // Triangle lo's facet normal, pointing to the strip's front (its CW side).
                float nrm[3];
                strip_unit_cross(&v[3 * lo], &v[3 * (lo + 1)], &v[3 * (lo + 2)], nrm);
                const float side = lo % 2 ? 1.0f : -1.0f;
                const float f = 0.2f + std::max(0.0f, side * nrm[2]);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(p.v[k].r, std::min(1.0f, colours[3 * idx[k]] * f), 0.01f);
            }
        }
        for (int k = 0; k < c.n - 2; ++k) EXPECT_TRUE(seen[k]) << "triangle " << k;
    }
}

// Cells joined into one strip by repeated vertices (a, a, b, c, c, c per triangle), as the
// conversion makes them: only the triangles that cover something reach OpenGL, and the picture
// is the one the whole strip gives, pixel for pixel, with the front faces it gives (culled
// here), its smooth or flat colours (a flat triangle takes its last vertex's) and its lighting.
TEST(GlSurfStrips, PaddedStripsSendOnlyTheirCoveringTrianglesForTheSamePicture) {
    KT_REQUIRE_GL();
    // Three triangles, the second wound the other way.
    const float cells[3][3][3] = {
        {{-0.8f, -0.8f, 0.1f}, {-0.2f, -0.8f, 0.2f}, {-0.5f, -0.2f, 0.3f}},
        {{0.2f, -0.8f, 0.1f}, {0.5f, -0.2f, 0.2f}, {0.8f, -0.8f, 0.3f}},
        {{-0.3f, 0.2f, -0.1f}, {0.3f, 0.2f, 0.0f}, {0.0f, 0.8f, 0.1f}}};
    std::vector<float> v, colours, normals, cell_colours;
    for (int c = 0; c < 3; ++c) {
        for (int k : {0, 0, 1, 2, 2, 2}) {
            v.insert(v.end(), cells[c][k], cells[c][k] + 3);
            colours.insert(colours.end(), {0.2f + 0.3f * k, 0.9f - 0.25f * c, 0.3f + 0.2f * c});
            normals.insert(normals.end(), {0.3f * (k - 1), 0.2f * (c - 1), 0.9f});
        }
    }
    const int n = static_cast<int>(v.size() / 3);
    for (int t = 0; t < n - 2; ++t)
        cell_colours.insert(cell_colours.end(), {0.1f * (t % 7), 0.8f, 0.5f});
    struct Case {
        const char* what;
        int mode;
        bool vertex_colours;  // else one colour per strip triangle
        bool vertex_normals;
        bool cull;
    };
    const Case cases[] = {
        {"unlit, smooth colours", 2, true, false, false},
        {"unlit, flat colours", 2, false, false, false},
        {"lit, smooth", 4, true, true, false},
        {"lit, smooth, back faces culled", 4, true, true, true},
        {"unlit, flat colours, back faces culled", 2, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlTestState t(kStripW, kStripH);
        ASSERT_TRUE(t.ok());
        t.state.modes[2] = c.mode;
        strip_lamp();
        if (c.cull) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        }
        SurfRecord r(GD_PRIM_POLYTRI);
        r.verts(v);
        if (c.vertex_colours)
            r.g.colors.data = colours.data();
        else
            r.g.cell_colors.data = cell_colours.data();
        if (c.vertex_normals) r.g.normals.data = normals.data();
        {
            SurfFeedback fb;
            OGLdraw_polytri(&r.g, &t.state);
            // The second triangle faces away when back faces are culled.
            EXPECT_EQ(surf_count(fb.finish(), GL_POLYGON_TOKEN), c.cull ? 2 : 3);
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        OGLdraw_polytri(&r.g, &t.state);
        const std::vector<uint8_t> drawn = t.read();

        // The whole strip under the settings the drawing left. Without vertex normals its
        // first triangle (a, a, b) gives no front face and its first vertex is dropped.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const int first = c.vertex_normals ? 0 : 1;
        glBegin(GL_TRIANGLE_STRIP);
        for (int i = first; i < n; ++i) {
            if (c.vertex_colours)
                glColor3fv(&colours[3 * i]);
            else if (i - first >= 2)  // the triangle ending here, numbered in the whole strip
                glColor3fv(&cell_colours[3 * (i - 2)]);
            if (c.vertex_normals) glNormal3fv(&normals[3 * i]);
            glVertex3fv(&v[3 * i]);
        }
        glEnd();
        const std::vector<uint8_t> whole = t.read();
        int lit = 0, differ = 0;
        for (size_t i = 0; i < whole.size(); i += 4) {
            lit += whole[i] || whole[i + 1] || whole[i + 2];
            differ += std::memcmp(&whole[i], &drawn[i], 3) != 0;
        }
        EXPECT_GT(lit, 200) << "the strip drew next to nothing";
        EXPECT_EQ(differ, 0);
    }
}

TEST(GlSurfStrips, FlatModeTakesMeanColoursAndFacetNormals) {
    KT_REQUIRE_GL();
    GlTestState t(kStripW, kStripH);
    ASSERT_TRUE(t.ok());
    t.state.modes[2] = 3;
    const int n = 5;
    std::vector<float> v = strip_zigzag(n);
    std::vector<float> colours = strip_colours(n);
    SurfRecord r(GD_PRIM_POLYTRI);
    r.verts(v);
    r.g.colors.data = colours.data();
    strip_lamp();
    SurfFeedback fb;
    OGLdraw_polytri(&r.g, &t.state);
    const std::vector<SurfPrim> prims = fb.finish();
    GLint shade = 0;
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    EXPECT_EQ(shade, GL_FLAT);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    ASSERT_EQ(surf_count(prims, GL_POLYGON_TOKEN), n - 2);
    // Triangle k is lit as one: the mean of its three colours under its own facet normal, on
    // its last vertex, which gives a flat strip triangle its colour (feedback shows each
    // vertex as lit, before flat shading).
    for (const SurfPrim& p : prims) {
        int lo = n;
        const SurfVertex* last = nullptr;
        for (const SurfVertex& fv : p.v) {
            const int i = strip_index_of(fv, v, 3);
            ASSERT_GE(i, 0);
            lo = std::min(lo, i);
        }
        for (const SurfVertex& fv : p.v)
            if (strip_index_of(fv, v, 3) == lo + 2) last = &fv;
        ASSERT_NE(last, nullptr);
        float nrm[3];
        strip_unit_cross(&v[3 * lo], &v[3 * (lo + 1)], &v[3 * (lo + 2)], nrm);
        const float side = lo % 2 ? 1.0f : -1.0f;
        const float f = 0.2f + std::max(0.0f, side * nrm[2]);
        for (int j = 0; j < 2; ++j) {
            const float mean =
                (colours[3 * lo + j] + colours[3 * (lo + 1) + j] + colours[3 * (lo + 2) + j]) / 3;
            EXPECT_NEAR(j == 0 ? last->r : last->g, std::min(1.0f, mean * f), 0.01f)
                << "triangle " << lo;
        }
    }
}

TEST(GlSurfStrips, TwoDimensionalViewSendsNoNormalsAndFlatVertices) {
    KT_REQUIRE_GL();
    GlTestState t(kStripW, kStripH);
    ASSERT_TRUE(t.ok());
    t.state.camera_dim = 2;
    t.state.modes[2] = 4;
    std::vector<float> v = strip_zigzag(6);
    std::vector<float> normals;
    for (int k = 0; k < 6; ++k) normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
    SurfRecord r(GD_PRIM_POLYTRI);
    r.verts(v);
    r.g.normals.data = normals.data();
    glNormal3f(0.25f, 0.5f, 0.75f);
    SurfFeedback fb;
    OGLdraw_polytri(&r.g, &t.state);
    const std::vector<SurfPrim> prims = fb.finish();
    float current[4] = {};
    glGetFloatv(GL_CURRENT_NORMAL, current);
    EXPECT_FLOAT_EQ(current[0], 0.25f);
    EXPECT_FLOAT_EQ(current[2], 0.75f);
    ASSERT_EQ(surf_count(prims, GL_POLYGON_TOKEN), 4);
    for (const SurfPrim& p : prims)
        for (const SurfVertex& fv : p.v) EXPECT_NEAR(fv.z, 0.5f, 1e-4f) << "z sent";
}

TEST(GlSurfStrips, TransparencyWithoutColoursLeavesTheEntryColour) {
    KT_REQUIRE_GL();
    GlTestState t(kStripW, kStripH);
    ASSERT_TRUE(t.ok());
    t.state.modes[2] = 2;
    t.state.transparent = 1;
    t.state.transparency = 0.75f;
    std::vector<float> v = strip_zigzag(4);
    SurfRecord r(GD_PRIM_POLYTRI);
    r.verts(v);
    glColor4f(0.2f, 0.4f, 0.6f, 0.5f);
    SurfFeedback fb;
    OGLdraw_polytri(&r.g, &t.state);
    const std::vector<SurfPrim> prims = fb.finish();
    ASSERT_EQ(surf_count(prims, GL_POLYGON_TOKEN), 2);
    for (const SurfPrim& p : prims)
        for (const SurfVertex& fv : p.v) {
            EXPECT_NEAR(fv.b, 0.6f, 0.01f);
            EXPECT_NEAR(fv.a, 0.5f, 0.01f);
        }
}

TEST(GlSurfStrips, RecordsThatDoNotFitAreReportedOnceAndTheRestDrawn) {
    KT_REQUIRE_GL();
    GlTestState t(kStripW, kStripH);
    ASSERT_TRUE(t.ok());
    t.state.modes[2] = 2;
    std::vector<float> v = strip_zigzag(4);
    GDgeom set[4];
    std::memset(static_cast<void*>(set), 0, sizeof set);
    for (GDgeom& g : set) {
        g.type = GD_PRIM_POLYTRI;
        g.ngeoms = 4;
        g.nspace = 3;
        g.nverts = 4;
        g.verts.data = v.data();
        std::strcpy(g.name, "strip_set");
    }
    set[1].nverts = -3;
    set[2].nspace = 7;
    ERRcapture_start();
    SurfFeedback fb;
    OGLdraw_polytri(set, &t.state);
    const std::vector<SurfPrim> prims = fb.finish();
    const std::vector<ErrRecord> errs = ERRcapture_stop();
    EXPECT_EQ(surf_count(prims, GL_POLYGON_TOKEN), 4);  // records 0 and 3
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].routine, "OGLdraw_polytri");
    EXPECT_NE(errs[0].text.find("strip_set"), std::string::npos);
}

TEST(GlSurfPolygons, CountsThatDoNotFitAreRefusedWithOneMessage) {
    KT_REQUIRE_GL();
    struct Case {
        const char* what;
        std::vector<int32_t> counts;
        int64_t ncells;
    };
    const std::vector<Case> cases = {
        {"counts beyond the vertices", {3, 4}, 2},
        {"a negative count", {-3, 3}, 2},
        {"no polygons", {3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlTestState t(kStripW, kStripH);
        ASSERT_TRUE(t.ok());
        t.state.modes[2] = 2;
        std::vector<float> v = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0.0f, 0.8f};
        std::vector<int32_t> counts = c.counts;
        SurfRecord r(GD_PRIM_POLYGONS, 2);
        r.verts(v);  // 5 vertices
        r.g.ncells = c.ncells;
        r.g.nnodes_array.data = counts.data();
        ERRcapture_start();
        SurfFeedback fb;
        OGLdraw_polygons(&r.g, &t.state);
        const std::vector<SurfPrim> prims = fb.finish();
        const std::vector<ErrRecord> errs = ERRcapture_stop();
        EXPECT_EQ(surf_count(prims, GL_POLYGON_TOKEN), 0);
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].routine, "OGLdraw_polygons");
    }
}

TEST(GlSurfPolygons, EachPolygonTakesItsOwnTextureCoordinatesAndColour) {
    KT_REQUIRE_GL();
    GlTestState t(kStripW, kStripH);
    ASSERT_TRUE(t.ok());
    t.state.modes[2] = 2;
    // A square and a triangle, cell colours and 2D texture coordinates.
    std::vector<float> v = {-0.9f, -0.9f, -0.1f, -0.9f, -0.1f, -0.1f, -0.9f, -0.1f,
                            0.1f,  0.1f,  0.9f,  0.1f,  0.5f,  0.9f};
    std::vector<float> uv = {0.0f, 0.0f, 0.1f, 0.0f, 0.1f, 0.1f, 0.0f, 0.1f,
                             0.5f, 0.5f, 0.9f, 0.5f, 0.7f, 0.9f};
    std::vector<float> cc = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    std::vector<int32_t> counts = {4, 3};
    SurfRecord r(GD_PRIM_POLYGONS, 2);
    r.verts(v);
    r.g.ncells = 2;
    r.g.nnodes_array.data = counts.data();
    r.g.uvs.data = uv.data();
    r.g.cell_colors.data = cc.data();
    SurfFeedback fb;
    OGLdraw_polygons(&r.g, &t.state);
    const std::vector<SurfPrim> prims = fb.finish();
    // The square may come back as two triangles.
    ASSERT_GE(surf_count(prims, GL_POLYGON_TOKEN), 2);
    std::vector<bool> seen(7, false);
    for (const SurfPrim& p : prims) {
        for (const SurfVertex& fv : p.v) {
            const int i = strip_index_of(fv, v, 2);
            ASSERT_GE(i, 0);
            seen[i] = true;
            const bool square = i < 4;
            EXPECT_NEAR(fv.s, uv[2 * i], 1e-4f);
            EXPECT_NEAR(fv.t, uv[2 * i + 1], 1e-4f);
            EXPECT_NEAR(fv.r, square ? 1.0f : 0.0f, 0.01f);
            EXPECT_NEAR(fv.g, square ? 0.0f : 1.0f, 0.01f);
        }
    }
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(seen[i]) << "vertex " << i;
}

}  // namespace
