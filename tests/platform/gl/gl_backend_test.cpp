// Back ends plugged in from outside platform/gl: a second EGL back end that stands in for a
// window back end (its "windows" are pixel buffers) shares display lists and textures with the
// built-in off-screen one whichever of the two made the hub, extension lookups go through the
// back end of the current context, and a back end that cannot share is refused with a reason
// instead of handing out a context that sees none of the lists.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gl/gl_backend.h"
#include "platform/gl/gl_context.h"
#include "platform/gl/gl_dispatch.h"

namespace {

#define BACKEND_REQUIRE_GL()                                                           \
    do {                                                                               \
        if (!KTgl_offscreen_available())                                               \
            GTEST_SKIP() << "no OpenGL context can be made here: " << KTgl_last_error(); \
    } while (0)

// --- the stand-in window back end -----------------------------------------------------------

int g_stand_in_tex3d_calls = 0;
decltype(KTglDispatch::TexImage3D) g_stand_in_tex3d_driver = nullptr;

void stand_in_tex_image_3d(GLenum target, GLint level, GLint internal_format, GLsizei width,
                           GLsizei height, GLsizei depth, GLint border, GLenum format,
                           GLenum type, const void* pixels) {
    ++g_stand_in_tex3d_calls;
    if (g_stand_in_tex3d_driver)
        g_stand_in_tex3d_driver(target, level, internal_format, width, height, depth, border,
                                format, type, pixels);
}

// What a test puts in the slot itself.
void counted_tex_image_3d(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                          const void*) {}

class StandInContext final : public KTglContext {
public:
    StandInContext(EGLDisplay d, EGLConfig cfg, EGLContext c, EGLSurface s, int w, int h)
        : display_(d), config_(cfg), context_(c), surface_(s), width_(w), height_(h) {}
    ~StandInContext() override {
        eglDestroySurface(display_, surface_);
        eglDestroyContext(display_, context_);
    }
    bool make_current(std::string& why) override {
        if (eglMakeCurrent(display_, surface_, surface_, context_)) return true;
        why = "stand-in: cannot make current";
        return false;
    }
    bool resize(int, int, bool, std::string& why) override {
        why = "stand-in windows keep their size";
        return false;
    }
    bool swap() override {
        glFlush();
        return true;
    }
    bool describe(KTglSurfaceInfo& info) const override {
        info = KTglSurfaceInfo{width_, height_, 8, 8, 8, 8, 24, 1, 0};
        return true;
    }
    kt::gl::NativeContext native() const override { return {"EGL", display_, context_}; }

private:
    EGLDisplay display_;
    EGLConfig config_;
    EGLContext context_;
    EGLSurface surface_;
    int width_, height_;
};

EGLDisplay stand_in_display() {
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay d = EGL_NO_DISPLAY;
    if (get_platform_display && ext && std::strstr(ext, "EGL_MESA_platform_surfaceless"))
        d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0, minor = 0;
    return d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor) ? d : EGL_NO_DISPLAY;
}

class StandInWindows final : public kt::gl::Backend {
public:
    int creates = 0;
    int lookups = 0;
    const KTglContext* last_share = nullptr;
    void* last_window = nullptr;

    const char* name() const override { return "stand-in windows"; }
    bool windows() const override { return true; }
    bool offscreen() const override { return false; }

    KTglContext* create(const KTglSurfaceDesc& desc, const KTglContext* share,
                        std::string& why) override {
        ++creates;
        last_share = share;
        last_window = desc.window;
        EGLDisplay display = EGL_NO_DISPLAY;
        EGLContext shared = EGL_NO_CONTEXT;
        if (share) {
            const kt::gl::NativeContext n = share->native();
            if (!n.api || std::strcmp(n.api, "EGL") != 0) {
                why = "stand-in: shares only with EGL";
                return nullptr;
            }
            display = static_cast<EGLDisplay>(n.display);
            shared = static_cast<EGLContext>(n.context);
        } else {
            display = stand_in_display();
        }
        const EGLint cfg_attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                    EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24,
                                    EGL_NONE};
        EGLConfig cfg = nullptr;
        EGLint n = 0;
        if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API) ||
            !eglChooseConfig(display, cfg_attrs, &cfg, 1, &n) || n < 1) {
            why = "stand-in: no EGL configuration";
            return nullptr;
        }
        const EGLint ctx_attrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        EGLContext c = eglCreateContext(display, cfg, shared, ctx_attrs);
        const EGLint size[] = {EGL_WIDTH, desc.width, EGL_HEIGHT, desc.height, EGL_NONE};
        EGLSurface s = c != EGL_NO_CONTEXT ? eglCreatePbufferSurface(display, cfg, size)
                                           : EGL_NO_SURFACE;
        if (s == EGL_NO_SURFACE) {
            if (c != EGL_NO_CONTEXT) eglDestroyContext(display, c);
            why = "stand-in: no context";
            return nullptr;
        }
        return new StandInContext(display, cfg, c, s, desc.width, desc.height);
    }
    void release_current() override {
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    void* proc_address(const char* name) override {
        ++lookups;
        void* driver = reinterpret_cast<void*>(eglGetProcAddress(name));
        if (std::strcmp(name, "glTexImage3D") == 0) {
            g_stand_in_tex3d_driver = reinterpret_cast<decltype(g_stand_in_tex3d_driver)>(driver);
            return reinterpret_cast<void*>(&stand_in_tex_image_3d);
        }
        return driver;
    }
};

// A back end on a driver interface EGL cannot share with; its contexts draw nothing.
class ForeignContext final : public KTglContext {
public:
    bool make_current(std::string&) override { return true; }
    bool resize(int, int, bool, std::string&) override { return true; }
    bool swap() override { return true; }
    bool describe(KTglSurfaceInfo& info) const override {
        info = KTglSurfaceInfo{1, 1, 8, 8, 8, 8, 24, 1, 0};
        return true;
    }
    kt::gl::NativeContext native() const override { return {"FOREIGN", nullptr, nullptr}; }
};

class ForeignWindows final : public kt::gl::Backend {
public:
    const char* name() const override { return "foreign windows"; }
    bool windows() const override { return true; }
    bool offscreen() const override { return false; }
    KTglContext* create(const KTglSurfaceDesc&, const KTglContext*, std::string&) override {
        return new ForeignContext;
    }
    void release_current() override {}
    void* proc_address(const char*) override { return nullptr; }
};

// --- drawing with what another context made -------------------------------------------------

uint32_t backend_pixel(int x, int y) {
    uint8_t p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

struct SharedThings {
    GLuint list = 0;
    GLuint texture = 0;
};

// In the current context: a list that clears to green and a 1 x 1 texture of one colour.
SharedThings make_list_and_texture(const uint8_t texel[4]) {
    SharedThings t;
    t.list = KTgl.GenLists(1);
    KTgl.NewList(t.list, GL_COMPILE);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    KTgl.EndList();
    KTgl.GenTextures(1, &t.texture);
    KTgl.BindTexture(GL_TEXTURE_2D, t.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    KTgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    KTgl.BindTexture(GL_TEXTURE_2D, 0);
    glFinish();
    return t;
}

// In the current context (w x h): the list's colour, then the texture over the whole surface.
void use_list_and_texture(const SharedThings& t, int w, int h, uint32_t* list_colour,
                          uint32_t* texture_colour) {
    glViewport(0, 0, w, h);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    KTgl.CallList(t.list);
    glFinish();
    *list_colour = backend_pixel(w / 2, h / 2);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    KTgl.BindTexture(GL_TEXTURE_2D, t.texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    KTgl.BindTexture(GL_TEXTURE_2D, 0);
    glFinish();
    *texture_colour = backend_pixel(w / 2, h / 2);
}

// Makes a list and a texture in `maker` and draws with them in `user`; "" when both show.
std::string share_between(KTglContext* maker, KTglContext* user, int w, int h) {
    const uint8_t texel[4] = {0x20, 0x40, 0xc0, 0xff};
    if (!KTgl_context_make_current(maker)) return std::string("maker: ") + KTgl_last_error();
    const SharedThings t = make_list_and_texture(texel);
    if (!KTgl_context_make_current(user)) return std::string("user: ") + KTgl_last_error();
    std::string fault;
    if (!KTgl.IsList(t.list)) fault += "the list is unknown; ";
    if (!KTgl.IsTexture(t.texture)) fault += "the texture is unknown; ";
    uint32_t list_colour = 0, texture_colour = 0;
    use_list_and_texture(t, w, h, &list_colour, &texture_colour);
    char buf[96];
    if (list_colour != 0x00ff00u) {
        std::snprintf(buf, sizeof buf, "the list drew %06x; ", list_colour);
        fault += buf;
    }
    if (texture_colour != 0x2040c0u) {
        std::snprintf(buf, sizeof buf, "the texture drew %06x; ", texture_colour);
        fault += buf;
    }
    KTgl.DeleteLists(t.list, 1);
    KTgl.DeleteTextures(1, &t.texture);
    return fault;
}

// --- the tests --------------------------------------------------------------------------------

TEST(GlBackend, AWindowBackEndSharesListsAndTexturesWithTheOffScreenOne) {
    BACKEND_REQUIRE_GL();
    const KTglSurfaceDesc off_desc{24, 16, 1, 0, 0, nullptr};
    KTglContext* off = KTgl_context_create(&off_desc, nullptr);
    ASSERT_NE(off, nullptr) << KTgl_last_error();
    ASSERT_EQ(off->backend->windows(), false);
    KTglContext* hub = KTgl_share_hub(nullptr);
    ASSERT_NE(hub, nullptr);

    StandInWindows windows;
    kt::gl::add_backend(windows);
    int native_window = 0;
    const KTglSurfaceDesc win_desc{24, 16, 0, 1, 0, &native_window};
    KTglContext* win = KTgl_context_create(&win_desc, off);
    ASSERT_NE(win, nullptr) << KTgl_last_error();
    EXPECT_EQ(win->backend, &windows);
    EXPECT_EQ(windows.last_window, &native_window);
    EXPECT_EQ(windows.last_share, hub);
    // Off-screen surfaces still come from the back end that makes them.
    KTglContext* off2 = KTgl_context_create(&off_desc, win);
    ASSERT_NE(off2, nullptr) << KTgl_last_error();
    EXPECT_EQ(off2->backend, off->backend);

    struct Case {
        const char* what;
        KTglContext* maker;
        KTglContext* user;
    };
    for (const Case& c : {Case{"window to off screen", win, off},
                          Case{"off screen to window", off, win},
                          Case{"off screen to off screen after a window", off2, off}})
        EXPECT_EQ(share_between(c.maker, c.user, 24, 16), "") << c.what;

    // The hub stays whatever is asked: the lists of every view live in it.
    KTgl_context_destroy(hub);
    EXPECT_EQ(KTgl_share_hub(nullptr), hub);

    // A back end whose context still lives stays in.
    EXPECT_FALSE(kt::gl::remove_backend(windows));
    KTgl_context_destroy(off2);
    KTgl_context_destroy(win);
    KTgl_context_destroy(off);
    EXPECT_TRUE(kt::gl::remove_backend(windows));
    EXPECT_EQ(KTgl_context_create(&win_desc, nullptr), nullptr);
    EXPECT_NE(std::strstr(KTgl_last_error(), "OpenGL in windows is not available"), nullptr)
        << KTgl_last_error();
}

TEST(GlBackend, ExtensionFunctionsFollowTheBackEndOfTheCurrentContext) {
    BACKEND_REQUIRE_GL();
    const KTglSurfaceDesc off_desc{4, 4, 1, 0, 0, nullptr};
    KTglContext* off = KTgl_context_create(&off_desc, nullptr);
    ASSERT_NE(off, nullptr) << KTgl_last_error();
    ASSERT_EQ(KTgl_context_make_current(off), 1);
    KTgl_load_extensions();
    const auto off_tex3d = KTgl.TexImage3D;
    if (!off_tex3d) GTEST_SKIP() << "no 3D textures here";

    StandInWindows windows;
    kt::gl::add_backend(windows);
    const KTglSurfaceDesc win_desc{4, 4, 0, 1, 0, nullptr};
    KTglContext* win = KTgl_context_create(&win_desc, nullptr);
    ASSERT_NE(win, nullptr) << KTgl_last_error();

    // Looked up through the window back end once one of its contexts is current ...
    ASSERT_EQ(KTgl_context_make_current(win), 1);
    EXPECT_EQ(KTgl.TexImage3D, &stand_in_tex_image_3d);
    const int lookups = windows.lookups;
    EXPECT_GT(lookups, 0);
    EXPECT_NE(KTgl_proc_address("glBindTexture"), nullptr);
    EXPECT_EQ(windows.lookups, lookups + 1);
    // ... and it draws: a 3D texture uploaded through the slot is one the driver knows.
    GLuint tex = 0;
    KTgl.GenTextures(1, &tex);
    KTgl.BindTexture(GL_TEXTURE_3D, tex);
    const uint8_t voxel[4] = {1, 2, 3, 4};
    KTgl.TexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, voxel);
    EXPECT_EQ(g_stand_in_tex3d_calls, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    KTgl.DeleteTextures(1, &tex);

    // Back to the off-screen context: its own function again, not looked up anew; the window
    // back end is not asked.
    ASSERT_EQ(KTgl_context_make_current(off), 1);
    EXPECT_EQ(KTgl.TexImage3D, off_tex3d);
    EXPECT_NE(KTgl_proc_address("glBindTexture"), nullptr);
    EXPECT_EQ(windows.lookups, lookups + 1);

    // A function a test put in the slot stays when the back end changes; a reset brings back
    // the current back end's.
    KTgl.TexImage3D = &counted_tex_image_3d;
    ASSERT_EQ(KTgl_context_make_current(win), 1);
    EXPECT_EQ(KTgl.TexImage3D, &counted_tex_image_3d);
    ASSERT_EQ(KTgl_context_make_current(off), 1);
    EXPECT_EQ(KTgl.TexImage3D, &counted_tex_image_3d);
    KTgl_reset_dispatch();
    EXPECT_EQ(KTgl.TexImage3D, off_tex3d);

    KTgl_context_destroy(win);
    KTgl_context_destroy(off);
    EXPECT_TRUE(kt::gl::remove_backend(windows));
    g_stand_in_tex3d_calls = 0;
}

// The window back end comes first in a process of its own: its context and the hub are the
// first made, and an off-screen context made next shares with them both ways. Exits 0 when so.
void window_back_end_first_then_off_screen() {
    StandInWindows windows;
    kt::gl::add_backend(windows);
    const KTglSurfaceDesc win_desc{8, 8, 0, 1, 0, nullptr};
    const KTglSurfaceDesc off_desc{8, 8, 1, 0, 0, nullptr};
    KTglContext* win = KTgl_context_create(&win_desc, nullptr);
    KTglContext* off = win ? KTgl_context_create(&off_desc, nullptr) : nullptr;
    KTglContext* hub = KTgl_share_hub(nullptr);
    std::string fault;
    if (!win || !off)
        fault = std::string("no context: ") + KTgl_last_error();
    else if (!hub || hub->backend != &windows)
        fault = "the hub is not the window back end's";
    else if (off->backend == &windows)
        fault = "the off-screen context is the window back end's";
    else
        fault = share_between(win, off, 8, 8) + share_between(off, win, 8, 8);
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::_Exit(fault.empty() ? 0 : 1);
}

// A hub on a driver interface EGL cannot share with: the off-screen context is refused, its
// reason printed in brackets. Exits 0 when refused.
void off_screen_after_a_foreign_hub() {
    ForeignWindows foreign;
    kt::gl::add_backend(foreign);
    const KTglSurfaceDesc win_desc{8, 8, 0, 1, 0, nullptr};
    const KTglSurfaceDesc off_desc{8, 8, 1, 0, 0, nullptr};
    KTglContext* win = KTgl_context_create(&win_desc, nullptr);
    KTglContext* off = KTgl_context_create(&off_desc, nullptr);
    std::fprintf(stderr, "[%s]\n", KTgl_last_error());
    std::_Exit(win && !off ? 0 : 1);
}

// These run in a process of their own (the threadsafe death-test style runs the binary again
// for the one test), so that no context has been made yet and the window back end comes first.
TEST(GlBackendDeathTest, TheFirstBackEndToMakeAContextMakesTheHubAndTheOthersShareWithIt) {
    BACKEND_REQUIRE_GL();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(window_back_end_first_then_off_screen(), ::testing::ExitedWithCode(0), "");
}

TEST(GlBackendDeathTest, AContextThatCannotShareWithTheHubIsRefusedWithTheReason) {
    BACKEND_REQUIRE_GL();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(off_screen_after_a_foreign_hub(), ::testing::ExitedWithCode(0),
                "\\[cannot share display lists and textures with a context of the foreign "
                "windows back end\\]");
}

// The driver started ahead on a thread of its own in a process that has opened nothing yet:
// the context made after it is desktop OpenGL (the API is bound on the thread that makes the
// contexts, not on the one that opened the display) and draws; starting again and settling
// change nothing. Exit status 0 when so, 2 when no context can be made at all.
[[noreturn]] void context_after_the_driver_started_ahead() {
    KTgl_offscreen_warm();
    KTgl_offscreen_warm();
    const KTglSurfaceDesc desc{8, 8, 1, 0, 0, nullptr};
    KTglContext* c = KTgl_context_create(&desc, nullptr);
    if (!c) std::_Exit(2);
    bool ok = KTgl_context_make_current(c) == 1;
    const auto* version = ok ? reinterpret_cast<const char*>(glGetString(GL_VERSION)) : nullptr;
    ok = ok && version && std::strncmp(version, "OpenGL ES", 9) != 0;
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    uint8_t p[4] = {};
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    ok = ok && p[0] == 0 && p[1] == 0 && p[2] == 255;
    std::fprintf(stderr, "[%s] %d %d %d\n", version ? version : "no version", p[0], p[1], p[2]);
    KTgl_offscreen_warm();
    KTgl_offscreen_settle();
    KTgl_context_destroy(c);
    std::_Exit(ok ? 0 : 1);
}

TEST(GlBackendDeathTest, AContextMadeAfterTheDriverStartedAheadIsDesktopOpenGLAndDraws) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Nothing before the child's statement opens the display (the child runs this far again).
    int status = -1;
    EXPECT_EXIT(
        context_after_the_driver_started_ahead(),
        [&status](int s) {
            status = s;
            return true;
        },
        "");
    BACKEND_REQUIRE_GL();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
