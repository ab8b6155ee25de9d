// The program's windows as Xlib sees them, for the window tests that look at the X server's own
// pixels: finding a window (by title, by size, the deepest below a shell), grabbing what it
// shows, asking the window manager to close it, and the fixture that runs the program on the
// display. Its cases need an X display; ctest runs them under xvfb-run, elsewhere they skip.
//
// Include the test framework before this header: Xlib's macros ("None", "Bool") break its
// templates; and keep it out of files that do not need Xlib.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

namespace x_windows {

// Every viewable window below `w`, depth first.
inline void walk(Display* d, Window w,
                 const std::function<void(Window, const XWindowAttributes&)>& f) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
            f(children[i], a);
            walk(d, children[i], f);
        }
    }
    if (children) XFree(children);
}

// Whether `w` is a program's top-level window as a window manager looks after it (it marks
// them with WM_STATE and puts them in frames of its own).
inline bool managed(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool has = XGetWindowProperty(d, w, XInternAtom(d, "WM_STATE", False), 0, 1, False,
                                        AnyPropertyType, &type, &format, &n, &after,
                                        &data) == Success &&
                     type != 0;
    if (data) XFree(data);
    return has;
}

// The viewable top-level window titled `name` (its WM_NAME), 0 for none: a child of the root,
// or the window a window manager's frame there holds.
inline Window top_level_named(Display* d, const char* name) {
    Window found = 0;
    const auto named = [&](Window w) {
        char* title = nullptr;
        const bool is = XFetchName(d, w, &title) && title && std::strcmp(title, name) == 0;
        if (title) XFree(title);
        return is;
    };
    Window root = 0, parent = 0, *tops = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &tops, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, tops[i], &a) || a.map_state != IsViewable) continue;
        if (named(tops[i])) {
            found = tops[i];
            continue;
        }
        walk(d, tops[i], [&](Window w, const XWindowAttributes&) {
            if (!found && managed(d, w) && named(w)) found = w;
        });
    }
    if (tops) XFree(tops);
    return found;
}

// The top-level window that holds `w`: the shell's own window (inside the window manager's
// frame, where one frames it).
inline Window top_level_of(Display* d, Window w) {
    const Window root_window = DefaultRootWindow(d);
    for (;;) {
        if (managed(d, w)) return w;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        if (parent == root_window || parent == 0) return w;
        w = parent;
    }
}

// The viewable window below `top` (the root when 0) of exactly width x height, the deepest
// found last; 0 for none.
inline Window sized(Display* d, int width, int height, Window top = 0) {
    Window found = 0;
    walk(d, top ? top : DefaultRootWindow(d), [&](Window w, const XWindowAttributes& a) {
        if (a.width == width && a.height == height) found = w;
    });
    return found;
}

// The deepest viewable window below `top` at least `least` pixels each way (the view's own
// below a shell); only windows that large are looked into.
inline Window deepest(Display* d, Window top, int least = 64) {
    Window best = 0;
    std::function<void(Window)> look = [&](Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
                a.width >= least && a.height >= least) {
                best = children[i];
                look(children[i]);
            }
        }
        if (children) XFree(children);
    };
    look(top);
    return best;
}

// What the window shows, as the X server holds it (empty when it is gone).
inline app_pictures::Picture grab(Display* d, Window w) {
    app_pictures::Picture p;
    XWindowAttributes a{};
    if (!w || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return p;
    XImage* image = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes,
                              ZPixmap);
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

// Whether the picture shows a scene on the views' default background: the background in two
// opposite corners, something else in the middle.
inline bool shows_scene(const app_pictures::Picture& p) {
    if (p.argb.empty()) return false;
    const auto corner = p.rgb(2, 2), far_corner = p.rgb(p.width - 3, p.height - 3);
    const auto middle = p.rgb(p.width / 2, p.height / 2);
    const bool background = std::abs(corner[0] - 25) <= 3 && std::abs(corner[1] - 25) <= 3 &&
                            std::abs(corner[2] - 38) <= 3 && corner == far_corner;
    return background && std::abs(middle[0] - corner[0]) + std::abs(middle[1] - corner[1]) +
                                 std::abs(middle[2] - corner[2]) > 60;
}

// The window manager's close of `w`, as its close button asks for it.
inline void close(Display* d, Window w) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = w;
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &close);
    XSync(d, False);
}

inline bool wait_for(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// The program run on the display in a folder of its own, with settings of its own.
class XProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs an X display (app_tests.xvfb runs it)";
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        // The render views come with their object definitions; a build without them opens no
        // window for a view.
        if (!std::filesystem::exists(std::filesystem::path(v) / "templ_ui_views.v"))
            GTEST_SKIP() << "this build has no render-view windows";
        examples_ = std::filesystem::path(v).parent_path() / "examples";
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr) << "the X display does not answer";
        // The program's windows come and go while the test looks at them: a request about one
        // that has just gone (or is not on the screen yet) fails and is asked again, instead of
        // ending the test program through Xlib's default handler.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (x_) XCloseDisplay(x_);
    }

    kt::os::Process start(const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_env = {}) {
        namespace fs = std::filesystem;
        kt::os::ProcessOptions options;
        options.workingFolder = dir_.path();
        options.stdoutFile = (fs::path(dir_.path()) / "stdout").string();
        options.stderrFile = (fs::path(dir_.path()) / "stderr").string();
        std::vector<std::string> extra = {"KT_REGISTRY_DIR=" + registry_.path()};
        extra.insert(extra.end(), extra_env.begin(), extra_env.end());
        options.environment = kt_test::childEnvironment(extra);
        std::vector<std::string> argv = {kt_test::besideTestBinary("../bin/keltrova")};
        argv.insert(argv.end(), args.begin(), args.end());
        return kt::os::Process::start(argv, options);
    }
    std::string err() {
        return kt_test::childStderr(std::filesystem::path(dir_.path()) / "stderr");
    }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
    std::filesystem::path examples_;
    Display* x_ = nullptr;
};

}  // namespace x_windows
