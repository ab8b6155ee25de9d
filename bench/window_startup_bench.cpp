// From starting the program with the isosurface example (examples/render_isosurface.v) on an X
// display to its first picture in the view's window, timed from outside: the program of the
// build tree is started, and the X server is asked every few milliseconds for the shell's
// window and for a 640 x 480 window that shows the scene (the background in the corner,
// something else in the middle). "shell_ms" is when the shell's window is on the screen (its
// event loop has started), "picture_ms" when the picture is; "before_loop" their ratio, the
// share of the time spent before the event loop runs. Argument: 0 the default renderer,
// 1 the software renderer (XP_DEFAULT_RENDERER=SW).
//
// Needs an X display (run under xvfb-run) and bin/keltrova beside bench/. Compiled on its own:
// Xlib's macros must not reach the other benchmark files.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "platform/os/process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

void startup_walk(Display* d, Window w, const std::function<void(Window, const XWindowAttributes&)>& f) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
            f(children[i], a);
            startup_walk(d, children[i], f);
        }
    }
    if (children) XFree(children);
}

// The scene's background (0.1, 0.1, 0.15) in the corner and another colour in the middle.
bool startup_shows_scene(Display* d, Window w, int width, int height) {
    XImage* image = XGetImage(d, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return false;
    auto rgb = [&](int x, int y, int k) {
        const unsigned long v = XGetPixel(image, x, y);
        return int((v >> (16 - 8 * k)) & 0xFF);
    };
    const bool background = std::abs(rgb(0, 0, 0) - 25) <= 2 && std::abs(rgb(0, 0, 1) - 25) <= 2 &&
                            std::abs(rgb(0, 0, 2) - 38) <= 2;
    int d_mid = 0;
    for (int k = 0; k < 3; ++k) d_mid += std::abs(rgb(width / 2, height / 2, k) - rgb(0, 0, k));
    XDestroyImage(image);
    return background && d_mid > 60;
}

double startup_ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_WindowFirstPicture(benchmark::State& state) {
    const bool software = state.range(0) == 1;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return state.SkipWithError("needs an X display: run under xvfb-run");
    char self[4096] = {};
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    const fs::path program = len > 0 ? fs::path(self).parent_path() / "../bin/keltrova" : fs::path();
    if (program.empty() || !fs::exists(program)) return state.SkipWithError("no bin/keltrova beside bench/");
    const fs::path examples = fs::path(kt_bench::definitions_folder()).parent_path() / "examples";
    std::ifstream in(examples / "render_isosurface.v");
    std::stringstream text;
    text << in.rdbuf();
    const fs::path work = fs::temp_directory_path() / ("kt_startup_bench_" + std::to_string(getpid()));
    fs::create_directories(work);
    if (!fs::exists(work / "examples")) fs::create_directory_symlink(examples, work / "examples");
    Display* x = XOpenDisplay(nullptr);
    if (!x) return state.SkipWithError("the X display does not answer");

    std::vector<double> shells, pictures;
    for (auto _ : state) {
        kt::os::ProcessOptions options;
        options.workingFolder = work.string();
        options.stdoutFile = (work / "stdout").string();
        options.stderrFile = (work / "stderr").string();
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "XP_DEFAULT_RENDERER=", 20) != 0) env.push_back(*e);
        if (software) env.push_back("XP_DEFAULT_RENDERER=SW");
        options.environment = env;
        const auto t0 = std::chrono::steady_clock::now();
        kt::os::Process p = kt::os::Process::start({program.string(), "-vcom", text.str()}, options);
        double shell_ms = -1, picture_ms = -1;
        Window shell = 0;
        while (p.poll() == kt::os::ProcessState::Running && startup_ms_since(t0) < 60000) {
            Window view = 0;
            startup_walk(x, DefaultRootWindow(x), [&](Window w, const XWindowAttributes& a) {
                if (!shell && a.root == DefaultRootWindow(x)) {
                    Window r = 0, parent = 0, *c = nullptr;
                    unsigned n = 0;
                    if (XQueryTree(x, w, &r, &parent, &c, &n) && parent == r) shell = w;
                    if (c) XFree(c);
                }
                if (a.width == 640 && a.height == 480) view = w;
            });
            if (shell && shell_ms < 0) shell_ms = startup_ms_since(t0);
            if (view && startup_shows_scene(x, view, 640, 480)) {
                picture_ms = startup_ms_since(t0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        p.terminate(500);
        if (picture_ms < 0) {
            XCloseDisplay(x);
            return state.SkipWithError("no window showed the picture within a minute");
        }
        shells.push_back(shell_ms);
        pictures.push_back(picture_ms);
    }
    XCloseDisplay(x);
    const double picture = kt_bench::median(pictures), shell_at = kt_bench::median(shells);
    state.counters["picture_ms"] = picture;
    state.counters["shell_ms"] = shell_at;
    state.counters["before_loop"] = picture > 0 ? shell_at / picture : 0;
    state.SetLabel(software ? "software renderer" : "default renderer");
    std::error_code ignored;
    fs::remove_all(work, ignored);
}
BENCHMARK(BM_WindowFirstPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
