// From starting the program with the isosurface example (examples/render_isosurface.v) on an X
// display to its first picture in the view's window, timed from outside: the program of the
// build tree is started, and the X server is asked every few milliseconds for the shell's
// window and for the surface's colours on it. "shell_ms" is when the shell's window is on the
// screen (its event loop has started), "picture_ms" when the picture is; "before_loop" their
// ratio, the share of the time spent before the event loop runs. Argument: 0 the default renderer,
// 1 the software renderer (XP_DEFAULT_RENDERER=SW).
//
// Needs an X display (run under xvfb-run) and bin/keltrova beside bench/. Compiled on its own:
// Xlib's macros must not reach the other benchmark files.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Whether the middle of the window (with what its children show there) holds the scene's
// picture: many pixels of the strong colours of the surface, which nothing else on the screen
// has. Only the middle is read, so that asking disturbs the program as little as it can.
bool startup_shows_scene(Display* d, Window w, int width, int height) {
    const int cw = std::min(width, 160), ch = std::min(height, 120);
    XImage* image = XGetImage(d, w, (width - cw) / 2, (height - ch) / 2, unsigned(cw),
                              unsigned(ch), AllPlanes, ZPixmap);
    if (!image) return false;
    int strong = 0;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            const unsigned long v = XGetPixel(image, x, y);
            const int c[3] = {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
            for (int k = 0; k < 3; ++k)
                if (c[k] > 120 && c[k] > c[(k + 1) % 3] + 60 && c[k] > c[(k + 2) % 3] + 60) {
                    ++strong;
                    break;
                }
        }
    XDestroyImage(image);
    return strong > cw * ch / 4;
}

// Whether a top-level window is still on the screen (false once the server has destroyed it).
bool startup_window_viewable(Display* d, Window w) {
    XSync(d, False);
    Window r = 0, parent = 0, *tops = nullptr;
    unsigned n = 0;
    bool found = false;
    if (XQueryTree(d, DefaultRootWindow(d), &r, &parent, &tops, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes a{};
            found = tops[i] == w && XGetWindowAttributes(d, tops[i], &a) && a.map_state == IsViewable;
        }
        if (tops) XFree(tops);
    }
    return found;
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
    // A window can go between listing it and asking for its attributes; Xlib's own handler
    // would end the benchmark for that.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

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
            // The largest window on the screen: the shell (the view inside it, whether OpenGL
            // draws on a window of its own or the shell shows the software renderer's picture).
            int shell_w = 0, shell_h = 0;
            Window r = 0, parent = 0, *tops = nullptr;
            unsigned n = 0;
            if (XQueryTree(x, DefaultRootWindow(x), &r, &parent, &tops, &n)) {
                for (unsigned i = 0; i < n; ++i) {
                    XWindowAttributes a{};
                    if (XGetWindowAttributes(x, tops[i], &a) && a.map_state == IsViewable &&
                        a.width * a.height > shell_w * shell_h) {
                        shell = tops[i];
                        shell_w = a.width;
                        shell_h = a.height;
                    }
                }
                if (tops) XFree(tops);
            }
            if (shell_w > 0 && shell_ms < 0) shell_ms = startup_ms_since(t0);
            if (shell_w > 0 && startup_shows_scene(x, shell, shell_w, shell_h)) {
                picture_ms = startup_ms_since(t0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        p.terminate(500);
        // The X server takes a moment to drop a killed client's windows: until it has, the next
        // start would find this run's picture and stop its clock at once.
        for (int tries = 0; shell && tries < 400 && startup_window_viewable(x, shell); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
