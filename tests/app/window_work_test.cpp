// The program's windows on an X display while it works and at twice the scale: a close asked
// for from the window manager during long work stops the work and ends the program at once;
// closing the only window a V text made ends the program; and at a scale factor of 2 the view
// is drawn over its whole window and the shell fits the screen.
//
// Needs an X display: ctest runs these cases under xvfb-run (app_tests.xvfb); elsewhere they
// skip. Compiled on its own: Xlib's macros must not reach the other test files.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "tests/support/test_support.h"


namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The viewable top-level window named `name` (its WM_NAME), 0 for none.
Window work_top_level(Display* d, const char* name) {
    Window root = 0, parent = 0, *tops = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &tops, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a{};
        char* title = nullptr;
        if (XGetWindowAttributes(d, tops[i], &a) && a.map_state == IsViewable &&
            XFetchName(d, tops[i], &title) && title) {
            if (std::strcmp(title, name) == 0) found = tops[i];
        }
        if (title) XFree(title);
    }
    if (tops) XFree(tops);
    return found;
}

// The deepest viewable window below `top` at least 64 pixels each way: the view's own.
Window work_deepest(Display* d, Window top) {
    Window best = 0;
    std::function<void(Window)> walk = [&](Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
                a.width >= 64 && a.height >= 64) {
                best = children[i];
                walk(children[i]);
            }
        }
        if (children) XFree(children);
    };
    walk(top);
    return best;
}

void work_close(Display* d, Window w) {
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

bool work_wait_for(const std::function<bool()>& done, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

class WindowWork : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs an X display (app_tests.xvfb runs it)";
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        if (!fs::exists(fs::path(v) / "templ_ui_views.v"))
            GTEST_SKIP() << "this build has no render-view windows";
        examples_ = fs::path(v).parent_path() / "examples";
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
    std::string err() { return kt_test::childStderr(fs::path(dir_.path()) / "stderr"); }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
    fs::path examples_;
    Display* x_ = nullptr;
};

// A volume of n^3 densities (a gyroid-like pattern between 0 and 1) as a field file.
void work_volume(const fs::path& file, int n) {
    std::ofstream out(file, std::ios::binary);
    out << "# ZIV field file\nndim = 3\ndim1 = " << n << "\ndim2 = " << n << "\ndim3 = " << n
        << "\nnspace = 3\nveclen = 1\ndata = float\nfield = uniform\n\f\f";
    std::vector<float> row(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const double x = 12.0 * i / n, y = 12.0 * j / n, z = 12.0 * k / n;
                row[size_t(i)] = float(0.5 + 0.25 * (std::sin(x) * std::cos(y) + std::sin(y) * std::cos(z) +
                                                     std::sin(z) * std::cos(x)));
            }
            out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size() * sizeof(float)));
        }
}

TEST_F(WindowWork, AClosedShellStopsTheLongWorkAndEndsTheProgram) {
    const fs::path volume = fs::path(dir_.path()) / "volume.fld";
    work_volume(volume, 160);
    // Forty surfaces of the volume, one after another on one thread: far longer than the run
    // may take once the shell is closed.
    std::string text = "Keltrova.KTfieldReader volume { module = \"builtin\"; data_type = \"field\"; "
                       "filename = \"" + volume.string() + "\"; };\n";
    for (int i = 0; i < 40; ++i)
        text += "Keltrova.DViso s" + std::to_string(i) + " { &in => <-.volume.out; component = 0; "
                "level = " + std::to_string(0.3 + 0.01 * i) + "; };\n";
    kt::os::Process p = start({"-vcom", text}, {"KT_THREADS=1"});
    ASSERT_TRUE(p.started());
    Window shell = 0;
    const bool shown = work_wait_for([&] { return (shell = work_top_level(x_, "Keltrova")) != 0; }, 120);
    if (!shown) {
        p.terminate(1000);
        FAIL() << "the main shell never showed while the work ran; " << err();
    }
    work_close(x_, shell);
    const auto closed = Clock::now();
    const kt::os::ProcessState end = p.wait(60000);
    if (end != kt::os::ProcessState::Exited) p.terminate(1000);
    ASSERT_EQ(end, kt::os::ProcessState::Exited) << "the program did not end with its shell";
    EXPECT_EQ(p.exitCode(), 0) << err();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - closed).count(), 30.0);
    // The surface being made when the close came was stopped, and said so on standard error
    // rather than in a box the closing program would wait on.
    EXPECT_NE(err().find("no isosurface created"), std::string::npos) << err();
}

TEST_F(WindowWork, ClosingTheOnlyWindowATextMadeEndsTheProgram) {
    const std::string text = "UI.UIshell own { title = \"Own window\"; width = 300; height = 200; };\n"
                             "UI.UIlabel note { parent => <-.own; label = \"a label\"; };\n";
    kt::os::Process p = start({"-vcom", text});
    ASSERT_TRUE(p.started());
    Window own = 0;
    if (!work_wait_for([&] { return (own = work_top_level(x_, "Own window")) != 0; }, 90)) {
        p.terminate(1000);
        FAIL() << "the text's window never showed; " << err();
    }
    work_close(x_, own);
    const kt::os::ProcessState end = p.wait(60000);
    if (end != kt::os::ProcessState::Exited) p.terminate(1000);
    ASSERT_EQ(end, kt::os::ProcessState::Exited) << "the program went on without the text's window";
    EXPECT_EQ(p.exitCode(), 0) << err();
}

TEST_F(WindowWork, AtTwiceTheScaleTheViewFillsItsWindowAndTheShellFitsTheScreen) {
    // The example reads its volume from the examples' folder, named from the working folder.
    fs::create_directory_symlink(examples_, fs::path(dir_.path()) / "examples");
    const std::string text = kt_test::readFile(examples_ / "render_isosurface.v");
    kt::os::Process p = start({"-vcom", text}, {"QT_SCALE_FACTOR=2"});
    ASSERT_TRUE(p.started());
    Window shell = 0, view = 0;
    // Drawn: the background in the corners, the surface's colours in the middle (a picture in
    // the lower-left quarter leaves the middle the background's).
    auto drawn = [&] {
        if (!shell) shell = work_top_level(x_, "Keltrova");
        if (!shell) return false;
        view = work_deepest(x_, shell);
        XWindowAttributes a{};
        if (!view || !XGetWindowAttributes(x_, view, &a) || a.map_state != IsViewable)
            return false;
        XImage* im = XGetImage(x_, view, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (!im) return false;
        auto rgb = [&](int x, int y) {
            const unsigned long v = XGetPixel(im, x, y);
            return std::array<int, 3>{int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
        };
        const auto corner = rgb(2, 2), middle = rgb(a.width / 2, a.height / 2);
        const auto far_corner = rgb(a.width - 3, a.height - 3);
        XDestroyImage(im);
        const bool background = std::abs(corner[0] - 25) <= 3 && std::abs(corner[2] - 38) <= 3 &&
                                corner == far_corner;
        return background && std::abs(middle[0] - corner[0]) + std::abs(middle[1] - corner[1]) +
                                     std::abs(middle[2] - corner[2]) > 60;
    };
    const bool ok = work_wait_for(drawn, 90);
    XWindowAttributes top{}, root{};
    const bool have = shell && XGetWindowAttributes(x_, shell, &top) &&
                      XGetWindowAttributes(x_, DefaultRootWindow(x_), &root);
    p.terminate(1000);
    ASSERT_TRUE(ok) << "the view's window never showed the surface in its middle; " << err();
    ASSERT_TRUE(have);
    // The main shell asks for 800 x 600, twice that on this screen: it is made to fit.
    EXPECT_GE(top.x, 0);
    EXPECT_GE(top.y, 0);
    EXPECT_LE(top.x + top.width, root.width);
    EXPECT_LE(top.y + top.height, root.height);
}

}  // namespace
