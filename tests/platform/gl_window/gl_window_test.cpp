// The window back end: contexts on the X11 window of a widget that share lists and textures with
// the off-screen contexts, the picture on the window itself, a window that goes before its
// context, and the reasons given where no window can be drawn on (no X11 display, a hub made on
// another EGL display). Each case runs in a process of its own (the threadsafe death-test style
// runs the binary again for the one case): the back end and the hub are the process's for good.
// The cases that need an X display skip without one; ctest runs them under xvfb-run.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/gl/gl_backend.h"
#include "platform/gl/gl_context.h"
#include "platform/gl/gl_dispatch.h"
#include "platform/gl_window/gl_window.h"

namespace {

#define GLWIN_REQUIRE_GL()                                                             \
    do {                                                                               \
        if (!KTgl_offscreen_available())                                               \
            GTEST_SKIP() << "no OpenGL context can be made here: " << KTgl_last_error(); \
    } while (0)

#define GLWIN_REQUIRE_X11()                                                            \
    do {                                                                               \
        const char* d = std::getenv("DISPLAY");                                        \
        if (!d || !*d)                                                                 \
            GTEST_SKIP() << "needs an X display (ctest runs these cases under xvfb-run)"; \
    } while (0)

// What a view's window is for OpenGL: a native window that Qt never paints over.
class GlWindowSurface final : public QWidget {
public:
    GlWindowSurface() {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {}
};

int g_glwin_argc = 1;
char g_glwin_arg0[] = "gl_window_tests";
char* g_glwin_argv[] = {g_glwin_arg0, nullptr};

QApplication* glwin_application(const char* platform) {
    qputenv("QT_QPA_PLATFORM", platform);
    return new QApplication(g_glwin_argc, g_glwin_argv);
}

// Waits until the window is on the screen and Qt has handled what the server sent.
void glwin_settle(QWidget& w) {
    w.show();
    for (int i = 0; i < 50 && !w.isVisible(); ++i) QApplication::processEvents();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The pixel at (x, y) of the window as the X server has it (y from the top), 0xRRGGBB.
unsigned glwin_screen_pixel(QWidget& w, int x, int y) {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(w.winId()).toImage();
    if (x >= image.width() || y >= image.height()) return 0xFFFFFFFFu;
    return image.pixel(x, y) & 0xFFFFFFu;
}

unsigned glwin_read_pixel(int x, int y) {
    unsigned char p[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
}

// A list that clears to dark blue and covers the left half with the texture's one texel.
GLuint glwin_make_list(GLuint texture) {
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glClearColor(0.0f, 0.0f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    KTgl.BindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(0, -1);
    glTexCoord2f(1, 1), glVertex2f(0, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glEndList();
    return list;
}

GLuint glwin_make_texture() {
    GLuint texture = 0;
    KTgl.GenTextures(1, &texture);
    KTgl.BindTexture(GL_TEXTURE_2D, texture);
    const unsigned char texel[4] = {255, 200, 0, 255};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    KTgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    return texture;
}

constexpr unsigned kGlwinLeft = 0xFFC800u;   // the texel
constexpr unsigned kGlwinRight = 0x000080u;  // the clear colour, 0.5 of 255 as the driver rounds it

bool glwin_near(unsigned a, unsigned b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > 2 || d < -2) return false;
    }
    return true;
}

// The X server shows a swapped picture a little after the swap returns, later still on a busy
// machine: the screen is read again for up to two seconds until both pixels are as expected.
bool glwin_screen_shows(QWidget& w, int x0, int y0, unsigned want0, int x1, int y1,
                        unsigned want1, unsigned* got0, unsigned* got1) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *got0 = glwin_screen_pixel(w, x0, y0);
        *got1 = glwin_screen_pixel(w, x1, y1);
        if (glwin_near(*got0, want0) && glwin_near(*got1, want1)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string glwin_hex(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x", v);
    return text;
}

// Lists and textures made off screen draw in the window, the picture reaches the window itself,
// and the window's context follows the window to a new size. Prints the first fault.
void glwin_window_draws_what_was_made_off_screen() {
    QApplication* app = glwin_application("xcb");
    std::string why;
    if (!kt::gl::add_window_backend(why)) {
        std::fprintf(stderr, "not added: %s\n", why.c_str());
        std::_Exit(1);
    }
    std::string fault;
    const KTglSurfaceDesc off_desc{16, 16, 1, 0, 0, nullptr};
    KTglContext* off = KTgl_context_create(&off_desc, nullptr);
    KTglContext* hub = KTgl_share_hub(nullptr);
    GlWindowSurface window;
    window.resize(120, 90);
    glwin_settle(window);
    const KTglSurfaceDesc win_desc{120, 90, 0, 1, 0, &window};
    KTglContext* win = off ? KTgl_context_create(&win_desc, nullptr) : nullptr;
    if (!off || !win) {
        fault = std::string("no context: ") + KTgl_last_error();
    } else if (!hub || hub->backend != &kt::gl::window_backend() ||
               win->backend != &kt::gl::window_backend() ||
               off->backend != &kt::gl::window_backend()) {
        fault = "the hub and the contexts are not all the window back end's";
    }
    GLuint list = 0;
    if (fault.empty() && KTgl_context_make_current(off)) list = glwin_make_list(glwin_make_texture());
    if (fault.empty() && !KTgl_context_make_current(win))
        fault = std::string("window context not current: ") + KTgl_last_error();
    if (fault.empty()) {
        KTglSurfaceInfo info{};
        KTgl_context_describe(win, &info);
        if (info.width != 120 || info.height != 90 || !info.double_buffer)
            fault = "window surface " + std::to_string(info.width) + " x " +
                    std::to_string(info.height) + " double " + std::to_string(info.double_buffer);
    }
    if (fault.empty()) {
        if (!glIsList(list)) fault = "the list made off screen is unknown in the window";
        glViewport(0, 0, 120, 90);
        glCallList(list);
        if (!glwin_near(glwin_read_pixel(10, 45), kGlwinLeft) ||
            !glwin_near(glwin_read_pixel(110, 45), kGlwinRight))
            fault = "drawn in the window: " + glwin_hex(glwin_read_pixel(10, 45)) + " " +
                    glwin_hex(glwin_read_pixel(110, 45));
    }
    if (fault.empty()) {
        KTgl_context_swap(win);
        glFinish();
        unsigned left = 0, right = 0;
        if (!glwin_screen_shows(window, 10, 45, kGlwinLeft, 110, 45, kGlwinRight, &left, &right))
            fault = "on the window: " + glwin_hex(left) + " " + glwin_hex(right);
    }
    if (fault.empty()) {
        // A larger window: the surface follows, and the list fills it.
        window.resize(200, 150);
        glwin_settle(window);
        KTgl_context_resize(win, 200, 150);
        KTgl_context_make_current(win);
        glViewport(0, 0, 200, 150);
        glCallList(list);
        KTgl_context_swap(win);
        glFinish();
        KTglSurfaceInfo info{};
        KTgl_context_describe(win, &info);
        unsigned left = 0, right = 0;
        const bool shown =
            glwin_screen_shows(window, 10, 45, kGlwinLeft, 190, 140, kGlwinRight, &left, &right);
        if (info.width != 200 || info.height != 150 || !shown)
            fault = "after the resize: " + std::to_string(info.width) + " x " +
                    std::to_string(info.height) + ", corner " + glwin_hex(right);
    }
    KTgl_context_destroy(win);
    KTgl_context_destroy(off);
    std::fprintf(stderr, "[%s]\n", fault.c_str());
    (void)app;
    std::_Exit(fault.empty() ? 0 : 1);
}

// The widget goes before its view's context: the context says so instead of drawing on a window
// that is no more, and can still be destroyed.
void glwin_window_gone_before_its_context() {
    QApplication* app = glwin_application("xcb");
    std::string why;
    kt::gl::add_window_backend(why);
    auto* window = new GlWindowSurface;
    window->resize(64, 64);
    glwin_settle(*window);
    const KTglSurfaceDesc desc{64, 64, 0, 1, 0, window};
    KTglContext* win = KTgl_context_create(&desc, nullptr);
    if (!win) {
        std::fprintf(stderr, "no context: %s\n", KTgl_last_error());
        std::_Exit(1);
    }
    KTgl_context_release_current();
    delete window;
    QApplication::processEvents();
    const int current = KTgl_context_make_current(win);
    std::fprintf(stderr, "[%d %s]\n", current, KTgl_last_error());
    const int swapped = KTgl_context_swap(win);
    KTgl_context_destroy(win);
    (void)app;
    std::_Exit(current == 0 && swapped == 0 ? 0 : 1);
}

// The hub already made by the surfaceless back end: no window context can share with it, and
// the reason says what to do about it.
void glwin_window_after_a_hub_of_another_display() {
    QApplication* app = glwin_application("xcb");
    const KTglSurfaceDesc off_desc{8, 8, 1, 0, 0, nullptr};
    KTglContext* off = KTgl_context_create(&off_desc, nullptr);
    std::string why;
    kt::gl::add_window_backend(why);
    GlWindowSurface window;
    window.resize(32, 32);
    glwin_settle(window);
    const KTglSurfaceDesc desc{32, 32, 0, 1, 0, &window};
    KTglContext* win = off ? KTgl_context_create(&desc, nullptr) : nullptr;
    std::fprintf(stderr, "[%s]\n", KTgl_last_error());
    (void)app;
    std::_Exit(off && !win ? 0 : 1);
}

// No X11 display (Qt's off-screen platform): the back end says why, a window context is refused
// with that reason, and off-screen contexts are still made by the built-in back end.
void glwin_no_x11_display() {
    QApplication* app = glwin_application("offscreen");
    std::string why;
    const bool added = kt::gl::add_window_backend(why);
    QWidget window;
    window.resize(32, 32);
    const KTglSurfaceDesc desc{32, 32, 0, 1, 0, &window};
    KTglContext* win = KTgl_context_create(&desc, nullptr);
    const std::string refused = KTgl_last_error();
    const KTglSurfaceDesc off_desc{8, 8, 1, 0, 0, nullptr};
    KTglContext* off = KTgl_context_create(&off_desc, nullptr);
    const bool off_builtin = off && off->backend != &kt::gl::window_backend();
    std::fprintf(stderr, "[%s][%s]\n", why.c_str(), refused.c_str());
    (void)app;
    std::_Exit(!added && !win && refused == why && off_builtin ? 0 : 1);
}

// The threads of this process.
size_t glwin_threads() {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// Held back, the display's preparation is not begun by the question the renderer's choice asks
// at start-up (no thread of its own appears, and the answer is the one given while it is under
// way); the first context begins it, waits for it and is the window back end's.
void glwin_held_preparation_begins_with_the_first_context() {
    QApplication* app = glwin_application("xcb");
    std::string why;
    kt::gl::add_window_backend(why);
    kt::gl::hold_window_preparation();
    const size_t before = glwin_threads();
    const bool offscreen = kt::gl::window_backend().offscreen();
    const size_t after = glwin_threads();
    const KTglSurfaceDesc desc{8, 8, 1, 0, 0, nullptr};
    KTglContext* off = KTgl_context_create(&desc, nullptr);
    const bool ours = off && off->backend == &kt::gl::window_backend();
    std::fprintf(stderr, "[answer %d, threads %zu then %zu, context %d: %s]\n", offscreen, before,
                 after, ours, off ? "" : KTgl_last_error());
    KTgl_context_destroy(off);
    (void)app;
    std::_Exit(offscreen && after == before && ours ? 0 : 1);
}

TEST(GlWindowDeathTest, AHeldPreparationBeginsWithTheFirstContextAndNotBefore) {
    GLWIN_REQUIRE_X11();
    GLWIN_REQUIRE_GL();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(glwin_held_preparation_begins_with_the_first_context(),
                ::testing::ExitedWithCode(0), "");
}

TEST(GlWindowDeathTest, AWindowContextDrawsTheListsAndTexturesMadeOffScreenOnTheWindowItself) {
    GLWIN_REQUIRE_X11();
    GLWIN_REQUIRE_GL();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(glwin_window_draws_what_was_made_off_screen(), ::testing::ExitedWithCode(0),
                "\\[\\]");
}

TEST(GlWindowDeathTest, AWindowThatIsGoneIsToldInsteadOfDrawnOn) {
    GLWIN_REQUIRE_X11();
    GLWIN_REQUIRE_GL();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(glwin_window_gone_before_its_context(), ::testing::ExitedWithCode(0),
                "\\[0 the window of this OpenGL context is gone\\]");
}

TEST(GlWindowDeathTest, AHubOfAnotherDisplayRefusesWindowsWithWhatToDo) {
    GLWIN_REQUIRE_X11();
    GLWIN_REQUIRE_GL();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(glwin_window_after_a_hub_of_another_display(), ::testing::ExitedWithCode(0),
                "\\[cannot share display lists and textures with the hub made by the EGL "
                "off-screen back end: .*added before the first OpenGL context is made\\]");
}

TEST(GlWindowDeathTest, WithoutAnX11DisplayWindowsAreRefusedWithTheReason) {
    GLWIN_REQUIRE_GL();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(glwin_no_x11_display(), ::testing::ExitedWithCode(0),
                "\\[OpenGL in windows needs an X11 display \\(the window system here is "
                "\"offscreen\"\\)\\]\\[OpenGL in windows needs an X11 display");
}

}  // namespace
