// The isosurface example on an X display: the program opens it in a window and draws it there
// with OpenGL. The picture taken from the window itself (the X server's pixels of the view's
// window, not the off-screen path) agrees with the off-screen picture within the demo's
// tolerance, a larger window redraws the view at its new size, the view's file output still
// writes its picture, and closing the shell ends the program with status 0.
//
// Needs an X display: ctest runs these cases under xvfb-run (app_tests.xvfb); elsewhere they
// skip. Compiled on its own: Xlib's macros must not reach the other test files. The test
// framework comes first, since Xlib's macros ("None", "Bool") break its templates.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "tests/app/app_pictures.h"
#include "tests/support/test_support.h"


namespace {

namespace fs = std::filesystem;

using app_pictures::agree;
using app_pictures::Picture;
using app_pictures::read_picture;

// ---- the X server's side ----

struct WinFound {
    Window window = 0;
    int width = 0;
    int height = 0;
};

// Every viewable window below `w`, depth first.
void win_walk(Display* d, Window w, const std::function<void(Window, const XWindowAttributes&)>& f) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
            f(children[i], a);
            win_walk(d, children[i], f);
        }
    }
    if (children) XFree(children);
}

// The viewable window below the root whose size is width x height (0: any size but the
// top-levels'), the deepest found last.
WinFound win_find(Display* d, int width, int height, Window below = 0) {
    WinFound found;
    const Window top = below ? below : DefaultRootWindow(d);
    win_walk(d, top, [&](Window w, const XWindowAttributes& a) {
        if (a.width == width && a.height == height) found = {w, a.width, a.height};
    });
    return found;
}

// The child of the root that holds `w`: the shell's own window.
Window win_top_level(Display* d, Window w) {
    const Window root_window = DefaultRootWindow(d);
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        if (parent == root_window || parent == 0) return w;
        w = parent;
    }
}

Picture win_grab(Display* d, Window w) {
    Picture p;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return p;
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return p;
    p.width = a.width;
    p.height = a.height;
    p.argb.resize(size_t(p.width) * p.height * 4);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned long v = XGetPixel(image, x, y);
            uint8_t* o = &p.argb[(size_t(y) * p.width + x) * 4];
            o[0] = 255;
            o[1] = uint8_t((v & image->red_mask) >> 16);
            o[2] = uint8_t((v & image->green_mask) >> 8);
            o[3] = uint8_t(v & image->blue_mask);
        }
    XDestroyImage(image);
    return p;
}

bool win_wait_for(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// Whether the picture shows the scene: the background in the corners, something else in the
// middle.
bool win_drawn(const Picture& p) {
    if (p.argb.empty()) return false;
    const std::array<int, 3> corner = p.rgb(0, 0);
    const std::array<int, 3> middle = p.rgb(p.width / 2, p.height / 2);
    const bool background = std::abs(corner[0] - 25) <= 2 && std::abs(corner[1] - 25) <= 2 &&
                            std::abs(corner[2] - 38) <= 2;
    return background && std::abs(middle[0] - corner[0]) + std::abs(middle[1] - corner[1]) +
                                 std::abs(middle[2] - corner[2]) > 60;
}

class WindowExample : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs an X display (app_tests.xvfb runs it)";
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        // The render views come with their object definitions; a build without them opens no
        // window for a view.
        if (!fs::exists(fs::path(v) / "templ_ui_views.v"))
            GTEST_SKIP() << "this build has no render-view windows";
        const fs::path examples = fs::path(v).parent_path() / "examples";
        fs::create_directory_symlink(examples, fs::path(dir_.path()) / "examples");
        text_ = kt_test::readFile(examples / "render_isosurface.v");
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr) << "the X display does not answer";
    }
    void TearDown() override {
        if (x_) XCloseDisplay(x_);
    }
    kt::os::Process start(const std::vector<std::string>& args) {
        kt::os::ProcessOptions options;
        options.workingFolder = dir_.path();
        options.stdoutFile = (fs::path(dir_.path()) / "stdout").string();
        options.stderrFile = (fs::path(dir_.path()) / "stderr").string();
        options.environment = kt_test::childEnvironment({"KT_REGISTRY_DIR=" + registry_.path()});
        std::vector<std::string> argv = {kt_test::besideTestBinary("../bin/keltrova")};
        argv.insert(argv.end(), args.begin(), args.end());
        return kt::os::Process::start(argv, options);
    }
    std::string err() { return kt_test::childStderr(fs::path(dir_.path()) / "stderr"); }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
    std::string text_;
    Display* x_ = nullptr;
};

TEST_F(WindowExample, TheIsosurfaceIsDrawnInAWindowLikeOffScreenAtEachSizeAndClosesWithStatus0) {
    const fs::path picture = fs::path(dir_.path()) / "render_isosurface.png";
    {
        kt::os::Process off = start({"-offscreen", "-vcom", text_});
        ASSERT_EQ(off.wait(120000), kt::os::ProcessState::Exited);
        ASSERT_EQ(off.exitCode(), 0) << err();
    }
    const fs::path off_screen = fs::path(dir_.path()) / "off_screen.png";
    fs::rename(picture, off_screen);
    const Picture expected = read_picture(off_screen);
    ASSERT_EQ(expected.width, 640);
    // The same scene off screen at 800 x 600, for the window made that large below.
    std::string larger_text = text_;
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"width = 640;", "width = 800;"},
          {"height = 480;", "height = 600;"},
          {"\"render_isosurface.png\"", "\"larger.png\""}}) {
        const size_t at = larger_text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        larger_text.replace(at, from.size(), to);
    }
    {
        kt::os::Process off = start({"-offscreen", "-vcom", larger_text});
        ASSERT_EQ(off.wait(120000), kt::os::ProcessState::Exited);
        ASSERT_EQ(off.exitCode(), 0) << err();
    }
    const Picture larger = read_picture(fs::path(dir_.path()) / "larger.png");
    ASSERT_EQ(larger.width, 800);

    kt::os::Process p = start({"-vcom", text_});
    ASSERT_TRUE(p.started());
    WinFound view;
    const bool shown = win_wait_for(
        [&] {
            view = win_find(x_, expected.width, expected.height);
            return view.window && win_drawn(win_grab(x_, view.window));
        },
        90);
    if (!shown) {
        p.terminate(1000);
        FAIL() << "no window of the view showed the scene; " << err();
    }
    EXPECT_TRUE(agree(win_grab(x_, view.window), expected));
    // The view's file output wrote its picture as well.
    EXPECT_TRUE(win_wait_for([&] { return fs::exists(picture); }, 30));
    if (fs::exists(picture)) {
        EXPECT_TRUE(agree(read_picture(picture), expected));
    }

    // The shell made larger, so that the view, which fills it, is 800 x 600: the view is
    // drawn again, at the new size, as an off-screen view of that size draws it.
    const Window shell = win_top_level(x_, view.window);
    XWindowAttributes shell_now{};
    ASSERT_TRUE(XGetWindowAttributes(x_, shell, &shell_now));
    XResizeWindow(x_, shell, unsigned(800 + shell_now.width - view.width),
                  unsigned(600 + shell_now.height - view.height));
    XSync(x_, False);
    Picture grown;
    std::string grown_why = "never 800 x 600";
    const bool redrawn = win_wait_for(
        [&] {
            grown = win_grab(x_, view.window);
            const ::testing::AssertionResult same = agree(grown, larger);
            grown_why = same.message();
            return grown.width == 800 && same;
        },
        60);
    EXPECT_TRUE(redrawn) << "the view was not drawn again at 800 x 600: " << grown_why;

    // Closing the shell ends the program, with status 0.
    const Atom protocols = XInternAtom(x_, "WM_PROTOCOLS", False);
    const Atom del = XInternAtom(x_, "WM_DELETE_WINDOW", False);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = shell;
    close.xclient.message_type = protocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(del);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, shell, False, NoEventMask, &close);
    XSync(x_, False);
    const kt::os::ProcessState end = p.wait(60000);
    if (end != kt::os::ProcessState::Exited) p.terminate(1000);
    ASSERT_EQ(end, kt::os::ProcessState::Exited) << "the program did not end with its shell";
    EXPECT_EQ(p.exitCode(), 0) << err();
}

}  // namespace
