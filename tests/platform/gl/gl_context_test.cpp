// Off-screen OpenGL contexts: made, drawn into, read back, resized, sharing display lists.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstring>

#include "platform/gl/gl_context.h"
#include "platform/gl/gl_dispatch.h"

namespace {

// A macro and not a helper function, because GTEST_SKIP returns from the function it stands in: it
// has to be used directly in a test's body to end that test.
#define REQUIRE_GL()                                                                   \
    do {                                                                               \
        if (!KTgl_offscreen_available())                                               \
            GTEST_SKIP() << "no OpenGL context can be made here: " << KTgl_last_error(); \
    } while (0)

// Reads from the current context, with y counted from the bottom, and packs the bytes as 0xRRGGBB
// without alpha: 0, 255, 0 gives 0x00ff00.
uint32_t pixel(int x, int y) {
    uint8_t p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

TEST(GlContext, OffScreenContextsDrawShareListsAndResize) {
    REQUIRE_GL();
    const KTglSurfaceDesc desc{32, 16, 1, 0, 0, nullptr};
    KTglContext* hub = KTgl_context_create(&desc, nullptr);
    ASSERT_NE(hub, nullptr) << KTgl_last_error();
    KTglContext* view = KTgl_context_create(&desc, hub);
    ASSERT_NE(view, nullptr) << KTgl_last_error();

    KTglSurfaceInfo info{};
    ASSERT_EQ(KTgl_context_describe(view, &info), 1);
    EXPECT_EQ(info.width, 32);
    EXPECT_EQ(info.height, 16);
    EXPECT_GE(info.depth_bits, 16);
    EXPECT_EQ(info.red_bits, 8);

    // A list made in the hub replays in the view's context.
    ASSERT_EQ(KTgl_context_make_current(hub), 1);
    EXPECT_EQ(KTgl_context_current(), hub);
    const GLuint list = KTgl.GenLists(1);
    KTgl.NewList(list, GL_COMPILE);
    // GL_COMPILE records these two calls without running them, so the green clear colour becomes
    // part of the list.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    KTgl.EndList();

    ASSERT_EQ(KTgl_context_make_current(view), 1);
    EXPECT_TRUE(KTgl.IsList(list));
    // Red differs from the colour the list sets for itself: a replay of the clear alone would
    // leave red, not green.
    glClearColor(1, 0, 0, 1);
    KTgl.CallList(list);
    glFinish();
    EXPECT_EQ(pixel(31, 15), 0x00ff00u);

    // A new size keeps the context current and gives a surface of that size.
    ASSERT_EQ(KTgl_context_resize(view, 64, 48), 1);
    ASSERT_EQ(KTgl_context_describe(view, &info), 1);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    glViewport(0, 0, 64, 48);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    // (63, 47) is the far corner of the new size and lies outside the old 32 x 16 surface.
    EXPECT_EQ(pixel(63, 47), 0x0000ffu);

    // Deleted while the view is still current, since a GL call needs a current context and
    // destroying the view leaves none.
    KTgl.DeleteLists(list, 1);
    KTgl_context_destroy(view);
    EXPECT_EQ(KTgl_context_current(), nullptr);
    KTgl_context_destroy(hub);
}

// Needs no REQUIRE_GL, as both requests must fail: one for a window, one with no description at
// all.
TEST(GlContext, AWindowContextWithoutAWindowBackEndIsRefusedWithAReason) {
    const KTglSurfaceDesc desc{32, 32, 0, 1, 0, nullptr};
    EXPECT_EQ(KTgl_context_create(&desc, nullptr), nullptr);
    EXPECT_NE(std::strstr(KTgl_last_error(), "windows"), nullptr) << KTgl_last_error();
    EXPECT_EQ(KTgl_context_create(nullptr, nullptr), nullptr);
}

TEST(GlContext, ExtensionFunctionsAreLookedUpOnceAndTheTableCanBeReset) {
    REQUIRE_GL();
    const KTglSurfaceDesc desc{4, 4, 1, 0, 0, nullptr};
    KTglContext* c = KTgl_context_create(&desc, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(KTgl_context_make_current(c), 1);
    const int found = KTgl_load_extensions();
    // The result and the slot must agree either way, so this also holds on a driver without 3D
    // textures.
    EXPECT_EQ(found != 0, KTgl.TexImage3D != nullptr);
    // Clears a slot to show that the reset refills it; the extension slot must come through the
    // reset without another load call.
    KTgl.GenLists = nullptr;
    KTgl_reset_dispatch();
    EXPECT_NE(KTgl.GenLists, nullptr);
    EXPECT_EQ(found != 0, KTgl.TexImage3D != nullptr);
    KTgl_context_destroy(c);
}

}  // namespace
