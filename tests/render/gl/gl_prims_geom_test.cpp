// The display-list block of a geometry record: made zeroed with no volume slices, and given
// back with every list it names (volume slice ranges in one call).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/render/gl/gl_test_util.h"

namespace {

struct GeomListLog {
    static inline std::vector<std::pair<GLuint, GLsizei>> deleted;
    static void del(GLuint list, GLsizei range) {
        deleted.emplace_back(list, range);
        glDeleteLists(list, range);
    }
};

TEST(GlPrimsGeom, InitMakesAnEmptyBlockWithNoVolumeSlices) {
    GDgeom g{};
    GDgl_geom_init(&g, nullptr);
    GDglCache* c = GDgl_cache(&g);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->points_list, 0u);
    EXPECT_EQ(c->surface_list, 0u);
    EXPECT_EQ(c->volume_list_base, -1);
    GDgl_geom_free(&g);
    EXPECT_EQ(g.render_cache, nullptr);
}

TEST(GlPrimsGeom, FreeDeletesEachListAndTheSliceRangeInOneCall) {
    KT_REQUIRE_GL();
    GlTestState t(16, 16);
    ASSERT_TRUE(t.ok());
    GDgeom g{};
    GDgl_geom_init(&g, &t.state);
    GDglCache* c = GDgl_cache(&g);
    const GLuint base = glGenLists(10);
    for (GLuint i = 0; i < 10; ++i) {
        glNewList(base + i, GL_COMPILE);
        glEndList();
    }
    c->surface_list = glGenLists(1);
    glNewList(c->surface_list, GL_COMPILE);
    glEndList();
    const GLuint surface = c->surface_list;
    c->points_list = 999999;  // never made: skipped
    c->volume_list_base = static_cast<GLint>(base);
    c->volume_list_count = 10;
    GeomListLog::deleted.clear();
    KTgl.DeleteLists = &GeomListLog::del;
    GDgl_geom_free(&g);
    KTgl_reset_dispatch();
    const std::vector<std::pair<GLuint, GLsizei>> want = {{surface, 1}, {base, 10}};
    EXPECT_EQ(GeomListLog::deleted, want);
    EXPECT_FALSE(glIsList(base + 9));
    EXPECT_EQ(g.render_cache, nullptr);
}

}  // namespace

namespace {

// A record given back outside any drawing (no context current: an object removed, a module
// updated) still deletes its lists, through the hub context every view shares them with.
TEST(GlPrimsGeom, FreeWithNoContextCurrentDeletesTheListsThroughTheHub) {
    KT_REQUIRE_GL();
    if (!GDgl_hub) {
        const KTglSurfaceDesc hub{1, 1, 1, 0, 0, nullptr};
        GDgl_hub = KTgl_context_create(&hub, nullptr);
        ASSERT_NE(GDgl_hub, nullptr);
    }
    GlTestState t(16, 16);
    ASSERT_TRUE(t.ok());
    GDgeom g{};
    GDgl_geom_init(&g, &t.state);
    GDglCache* c = GDgl_cache(&g);
    c->surface_list = KTgl.GenLists(1);
    KTgl.NewList(c->surface_list, GL_COMPILE);
    glClear(GL_COLOR_BUFFER_BIT);
    KTgl.EndList();
    const GLuint list = c->surface_list;
    ASSERT_TRUE(KTgl.IsList(list));
    KTgl_context_release_current();
    GDgl_geom_free(&g);
    ASSERT_EQ(KTgl_context_make_current(t.context), 1);
    EXPECT_FALSE(KTgl.IsList(list));
    EXPECT_EQ(g.render_cache, nullptr);
}

}  // namespace
