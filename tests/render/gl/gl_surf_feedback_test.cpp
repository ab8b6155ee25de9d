// The feedback reader the strip, line and glyph tests rely on, and the leak checker's view of
// Mesa's own feedback buffers, which the software driver allocates (on its rasteriser threads
// too) and never frees when a context goes.
#include <vector>

#include "gl_surf_util.h"
#include "gl_test_util.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }
#endif

namespace {

TEST(GlSurfFeedback, ReadsPointsLinesAndPolygonsWithTheirColours) {
    KT_REQUIRE_GL();
    GlTestState t(16, 16);
    ASSERT_TRUE(t.ok());
    SurfFeedback fb;
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_POINTS);
    glVertex2f(0.0f, 0.0f);
    glEnd();
    glBegin(GL_LINES);
    glVertex2f(-0.5f, 0.0f);
    glVertex2f(0.5f, 0.0f);
    glEnd();
    glColor3f(0.0f, 0.0f, 1.0f);
    glBegin(GL_TRIANGLES);
    glVertex2f(-0.5f, -0.5f);
    glVertex2f(0.5f, -0.5f);
    glVertex2f(0.0f, 0.5f);
    glEnd();
    const std::vector<SurfPrim> prims = fb.finish();
    ASSERT_EQ(prims.size(), 3u);
    EXPECT_EQ(prims[0].token, static_cast<GLenum>(GL_POINT_TOKEN));
    EXPECT_NEAR(prims[0].v[0].x, 8.0f, 1e-3f);
    EXPECT_NEAR(prims[0].v[0].r, 1.0f, 1e-3f);
    EXPECT_TRUE(prims[1].token == GL_LINE_TOKEN || prims[1].token == GL_LINE_RESET_TOKEN);
    EXPECT_NEAR(prims[1].v[1].x, 12.0f, 1e-3f);
    EXPECT_EQ(prims[2].token, static_cast<GLenum>(GL_POLYGON_TOKEN));
    ASSERT_EQ(prims[2].v.size(), 3u);
    EXPECT_NEAR(prims[2].v[2].b, 1.0f, 1e-3f);
}

}  // namespace
