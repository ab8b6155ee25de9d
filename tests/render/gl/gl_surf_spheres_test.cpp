// Spheres: when nothing is drawn, where a 2D record's spheres stand, and the point pass.
#include <algorithm>
#include <string>
#include <vector>

#include "gl_surf_util.h"
#include "gl_test_util.h"

namespace {

// Each test builds a GlTestState, fills a SurfRecord that only points into local vectors, and
// calls a sphere routine. The first judges the result by counting non-black pixels; the other two
// read primitives back through SurfFeedback, so positions and colours are checked in window
// coordinates. The context has to be current before any feedback or drawing starts, and finish()
// has to run before primitives are examined.
TEST(GlSurfSpheres, NothingIsDrawnWithoutRadiiOrBelowTwoSubdivisions) {
    KT_REQUIRE_GL();
    struct Case {
        const char* what;
        int subdiv;
        bool radii;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"subdivision 8", 8, true, true},
        {"subdivision 1", 1, true, false},
        {"no radii", 8, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh state per case starts from a black, cleared surface, so pixels lit by one case
        // cannot count for the next.
        GlTestState t(32, 32);
        ASSERT_TRUE(t.ok());
        t.state.subdiv = c.subdiv;
        t.state.modes[0] = t.state.modes[1] = 2;
        t.state.modes[2] = 2;
        std::vector<float> v = {0, 0, 0};
        std::vector<float> r = {0.5f};
        SurfRecord rec(GD_PRIM_SPHERES);
        rec.verts(v);
        // Otherwise the pointer stays null from the record's zeroing.
        if (c.radii) rec.g.radii.data = r.data();
        GDgl_spheres(&rec.g, &t.state);
        EXPECT_EQ(t.lit_count() > 0, c.drawn);
    }
}

// A record of two coordinates per vertex: the sphere stands at (x, y, 0), read without a
// third float that the array does not have.
TEST(GlSurfSpheres, TwoDimensionalRecordsStandAtZeroDepth) {
    KT_REQUIRE_GL();
    GlTestState t(64, 64);
    ASSERT_TRUE(t.ok());
    t.state.modes[2] = 2;
    t.state.subdiv = 8;
    std::vector<float> v = {0.5f, -0.5f};  // exactly one point
    std::vector<float> r = {0.25f};
    SurfRecord rec(GD_PRIM_SPHERES, 2);
    rec.verts(v);
    rec.g.radii.data = r.data();
    // Declared after t, so it is destroyed first, while the context its destructor may need still
    // exists.
    SurfFeedback fb;
    OGLdraw_spheres(&rec.g, &t.state, 2, 0);
    const std::vector<SurfPrim> prims = fb.finish();
    ASSERT_FALSE(prims.empty());
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const SurfPrim& p : prims)
        for (const SurfVertex& fv : p.v) {
            const float c[3] = {fv.x, fv.y, fv.z};
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
        }
    // A sphere's extremes lie evenly about its centre, so their midpoint gives the position. With
    // identity matrices x 0.5 maps to (0.5 + 1) / 2 * 64 = 48, y -0.5 to 16 and z 0 to depth 0.5.
    EXPECT_NEAR((lo[0] + hi[0]) / 2, 48.0f, 0.5f);
    EXPECT_NEAR((lo[1] + hi[1]) / 2, 16.0f, 0.5f);
    EXPECT_NEAR((lo[2] + hi[2]) / 2, 0.5f, 1e-3f);
}

TEST(GlSurfSpheres, PointPassAloneShowsPointCloudsInTheVertexColours) {
    KT_REQUIRE_GL();
    GlTestState t(64, 64);
    ASSERT_TRUE(t.ok());
    // Only this entry is above 1, so points are the only primitives expected.
    t.state.modes[0] = 2;
    t.state.modes[1] = 1;
    t.state.modes[2] = 1;
    t.state.subdiv = 4;
    std::vector<float> v = {-0.5f, 0, 0, 0.5f, 0, 0};
    std::vector<float> r = {0.2f, 0.2f};
    std::vector<float> c = {1, 0, 0, 0, 0, 1};
    SurfRecord rec(GD_PRIM_SPHERES);
    rec.verts(v);
    rec.g.radii.data = r.data();
    rec.g.colors.data = c.data();
    SurfFeedback fb;
    GDgl_spheres(&rec.g, &t.state);
    const std::vector<SurfPrim> prims = fb.finish();
    ASSERT_FALSE(prims.empty());
    for (const SurfPrim& p : prims) {
        // The begin step's degenerate triangle at the origin, which sets the lighting state.
        if (p.token == GL_POLYGON_TOKEN && p.v.size() == 3 && p.v[0].x == p.v[1].x &&
            p.v[1].x == p.v[2].x && p.v[0].y == p.v[1].y && p.v[1].y == p.v[2].y)
            continue;
        ASSERT_EQ(p.token, static_cast<GLenum>(GL_POINT_TOKEN));
        // The centres fall at window x 16 and 48 with a radius of 6.4 pixels, so neither sphere
        // reaches the dividing line at 32.
        const bool left = p.v[0].x < 32.0f;
        EXPECT_NEAR(p.v[0].r, left ? 1.0f : 0.0f, 0.01f);
        EXPECT_NEAR(p.v[0].b, left ? 0.0f : 1.0f, 0.01f);
    }
}

}  // namespace
