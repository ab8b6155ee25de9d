// From starting the program to its first picture, on an X display beside the same run without
// windows, timed from outside in one run: the program of the build tree is started again and
// again, a run on the display and a headless one ("-offscreen") in turn, the one that goes
// first changing at every pair, so that a machine whose load drifts weighs on both alike.
//
// BM_WindowFirstPicture runs the isosurface example (examples/render_isosurface.v). On the
// display the X server is asked every few milliseconds for the program's windows (by their
// _NET_WM_PID) and for the surface's colours in them: "window_ms" is when the picture is on the
// screen, "shell_ms" when the first window of the program is. Headless, "headless_ms" is when
// the picture the view's file output writes is complete (the writer renames it into place).
// "window_over_headless" is the median of the pairs' ratios: the goal is 1.2 or less.
// Argument: 0 the default renderer, 1 the software renderer (XP_DEFAULT_RENDERER=SW).
//
// BM_WindowDataFile opens a data file as a user does, named on the command line (the UCD beam of
// examples/data/beam.inp): on the display the main window with its panels builds the viewer,
// the reader and the default methods, and "window_ms" is when the beam's coloured edges are on
// the screen; headless the same file is opened with "-offscreen" and the viewer's picture
// written, "headless_ms" when it is complete. The goal is the same 1.2 or less.
//
// BM_WindowEmptyShell starts the program with nothing to do: on the display until its main
// window is on the screen and painted ("window_ms"), headless until the run has ended
// ("headless_ms", "$quit 0" as the whole V text).
//
// Needs an X display with a window manager (run under xvfb-run with openbox, for example) and
// bin/keltrova beside bench/. Compiled on its own: Xlib's macros must not reach the other
// benchmark files.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <benchmark/benchmark.h>

#include "x_display_bench.h"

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

using StartupClock = std::chrono::steady_clock;

double startup_ms_since(StartupClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(StartupClock::now() - t0).count();
}

// What a run looks for in a window of the program.
enum class StartupSight {
    Scene,    // many pixels of the strong colours of the surface, which nothing else shows
    Painted,  // the window painted: mostly the light grey of the style, not black
    Edges,    // a few hundred pixels of strong colours anywhere in the window (coloured lines)
};

// Whether the middle of the window (with what its children show there) shows what is looked
// for. Only the middle is read, so that asking disturbs the program as little as it can.
bool startup_sees(Display* d, Window w, int width, int height, StartupSight sight) {
    // Lines can be anywhere beside the panels: the whole window is read for them.
    const bool whole = sight == StartupSight::Edges;
    const int cw = whole ? width : std::min(width, 320), ch = whole ? height : std::min(height, 240);
    XImage* image = XGetImage(d, w, (width - cw) / 2, (height - ch) / 2, unsigned(cw),
                              unsigned(ch), AllPlanes, ZPixmap);
    if (!image) return false;
    int hits = 0;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            const unsigned long v = XGetPixel(image, x, y);
            const int c[3] = {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
            if (sight == StartupSight::Painted) {
                hits += c[0] > 160 && c[1] > 160 && c[2] > 160;
                continue;
            }
            for (int k = 0; k < 3; ++k)
                if (c[k] > 120 && c[k] > c[(k + 1) % 3] + 60 && c[k] > c[(k + 2) % 3] + 60) {
                    ++hits;
                    break;
                }
        }
    XDestroyImage(image);
    if (whole) return hits >= 300;
    return hits > (sight == StartupSight::Scene ? cw * ch / 8 : cw * ch / 2);
}

// The process id a window carries (_NET_WM_PID), 0 for none.
long startup_window_pid(Display* d, Window w, Atom pid_atom) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && n == 1) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

// The largest window of the process that is on the screen: a top-level window or, under a
// window manager, a child of the frame it put round it. 0 when there is none.
Window startup_find_window(Display* d, Atom pid_atom, long pid, int* width, int* height) {
    Window best = 0;
    *width = *height = 0;
    bench_x::walk_windows(d, 2, [&](Window w) {
        XWindowAttributes a{};
        if (startup_window_pid(d, w, pid_atom) == pid && XGetWindowAttributes(d, w, &a) &&
            a.map_state == IsViewable && a.width * a.height > *width * *height) {
            best = w;
            *width = a.width;
            *height = a.height;
        }
        return false;
    });
    return best;
}

// The program, the examples and a working folder of this benchmark.
struct StartupSetup {
    fs::path program;
    fs::path work;
    std::string why;  // why the benchmark cannot run, empty when it can
};

StartupSetup startup_setup() {
    StartupSetup s;
    const fs::path program = fs::path(kt_bench::build_tree()) / "bin/keltrova";
    if (!fs::exists(program)) {
        s.why = "no bin/keltrova beside bench/";
        return s;
    }
    s.program = program;
    const fs::path examples = fs::path(kt_bench::definitions_folder()).parent_path() / "examples";
    s.work = fs::temp_directory_path() / ("kt_startup_bench_" + std::to_string(getpid()));
    std::error_code ec;
    fs::create_directories(s.work, ec);
    if (!fs::exists(s.work / "examples")) fs::create_directory_symlink(examples, s.work / "examples", ec);
    if (!fs::exists(s.work / "examples/render_isosurface.v") ||
        !fs::exists(s.work / "examples/data/beam.inp"))
        s.why = "cannot find examples/";
    return s;
}

std::string startup_read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

kt::os::ProcessOptions startup_options(const StartupSetup& s, bool software) {
    kt::os::ProcessOptions options;
    options.workingFolder = s.work.string();
    options.stdoutFile = (s.work / "stdout").string();
    options.stderrFile = (s.work / "stderr").string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XP_DEFAULT_RENDERER=", 20) != 0) env.push_back(*e);
    if (software) env.push_back("XP_DEFAULT_RENDERER=SW");
    options.environment = env;
    return options;
}

// One run on the display: the time to the program's first window and to the sight looked
// for in it (-1 when it did not come within a minute). The program is ended afterwards, and
// its windows are waited for to go, so that the next run cannot find them.
bool startup_on_display(Display* x, const StartupSetup& s, const std::vector<std::string>& argv,
                        bool software, StartupSight sight, double* shell_ms, double* seen_ms) {
    static const Atom pid_atom = XInternAtom(x, "_NET_WM_PID", False);
    *shell_ms = *seen_ms = -1;
    const auto t0 = StartupClock::now();
    kt::os::Process p = kt::os::Process::start(argv, startup_options(s, software));
    if (!p.started()) return false;
    while (p.poll() == kt::os::ProcessState::Running && startup_ms_since(t0) < 60000) {
        int w = 0, h = 0;
        const Window window = startup_find_window(x, pid_atom, p.pid(), &w, &h);
        if (window && *shell_ms < 0) *shell_ms = startup_ms_since(t0);
        if (window && startup_sees(x, window, w, h, sight)) {
            *seen_ms = startup_ms_since(t0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    const long pid = p.pid();
    p.terminate(2000);
    // The X server takes a moment to drop a killed client's windows.
    for (int tries = 0; tries < 400; ++tries) {
        XSync(x, False);
        int w = 0, h = 0;
        if (!startup_find_window(x, pid_atom, pid, &w, &h)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return *seen_ms >= 0;
}

// One run without windows: the time until `file` (in the working folder) exists, or, with no
// file named, until the program has ended. -1 when neither came within a minute.
double startup_headless(const StartupSetup& s, const std::vector<std::string>& argv,
                        bool software, const char* file) {
    std::error_code ec;
    if (file) fs::remove(s.work / file, ec);
    const auto t0 = StartupClock::now();
    kt::os::Process p = kt::os::Process::start(argv, startup_options(s, software));
    if (!p.started()) return -1;
    double at = -1;
    while (startup_ms_since(t0) < 60000) {
        const bool running = p.poll() == kt::os::ProcessState::Running;
        if (file ? fs::exists(s.work / file, ec) : !running) {
            at = startup_ms_since(t0);
            break;
        }
        if (!running) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(file ? 2 : 1));
    }
    p.terminate(2000);
    return at;
}

struct StartupFigures {
    std::vector<double> window, shell, headless, ratio;

    void report(benchmark::State& state) const {
        state.counters["window_ms"] = kt_bench::median(window);
        state.counters["shell_ms"] = kt_bench::median(shell);
        state.counters["headless_ms"] = kt_bench::median(headless);
        state.counters["window_over_headless"] = kt_bench::median(ratio);
    }
};

// Pairs of runs, alternating which goes first; the figures of every pair that completed.
template <class OnDisplay, class Headless>
bool startup_pairs(benchmark::State& state, OnDisplay on_display, Headless headless,
                   StartupFigures& f) {
    int pair = 0;
    for (auto _ : state) {
        double shell = -1, window = -1, alone = -1;
        if (pair++ % 2 == 0) {
            if (!on_display(&shell, &window)) break;
            alone = headless();
        } else {
            alone = headless();
            if (!on_display(&shell, &window)) break;
        }
        if (alone < 0) break;
        f.window.push_back(window);
        f.shell.push_back(shell);
        f.headless.push_back(alone);
        f.ratio.push_back(window / alone);
    }
    return f.window.size() == static_cast<size_t>(pair);
}

// The window's first picture beside the same run without windows, pairs alternating: the
// program's arguments on the display, and headless with the picture file they write.
using StartupArgs = std::vector<std::string> (*)(const StartupSetup&);
void startup_first_picture(benchmark::State& state, StartupSight sight, StartupArgs on_display,
                           StartupArgs headless, const char* picture) {
    const bool software = state.range(0) == 1;
    bench_x::XDisplay d;
    if (!d.x) return state.SkipWithError("needs an X display: run under xvfb-run");
    const StartupSetup s = startup_setup();
    if (!s.why.empty()) return state.SkipWithError(s.why.c_str());
    const std::vector<std::string> shown = on_display(s), alone = headless(s);
    StartupFigures f;
    const bool ok = startup_pairs(
        state,
        [&](double* shell, double* window) {
            return startup_on_display(d.x, s, shown, software, sight, shell, window);
        },
        [&] { return startup_headless(s, alone, software, picture); }, f);
    std::error_code ignored;
    fs::remove_all(s.work, ignored);
    if (!ok) return state.SkipWithError("a run showed or wrote no picture within a minute");
    f.report(state);
    state.SetLabel(software ? "software renderer" : "default renderer");
}

void BM_WindowFirstPicture(benchmark::State& state) {
    startup_first_picture(
        state, StartupSight::Scene,
        [](const StartupSetup& s) -> std::vector<std::string> {
            return {s.program.string(), "-vcom",
                    startup_read(s.work / "examples/render_isosurface.v")};
        },
        [](const StartupSetup& s) -> std::vector<std::string> {
            return {s.program.string(), "-offscreen", "-vcom",
                    startup_read(s.work / "examples/render_isosurface.v")};
        },
        "render_isosurface.png");
}
BENCHMARK(BM_WindowFirstPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_WindowDataFile(benchmark::State& state) {
    startup_first_picture(
        state, StartupSight::Edges,
        [](const StartupSetup& s) -> std::vector<std::string> {
            return {s.program.string(), "examples/data/beam.inp"};
        },
        [](const StartupSetup& s) -> std::vector<std::string> {
            return {s.program.string(), "-offscreen", "examples/data/beam.inp", "-vcom",
                    "Keltrova.KTviewer.picture.filename = \"open-beam.png\";"};
        },
        "open-beam.png");
}
BENCHMARK(BM_WindowDataFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_WindowEmptyShell(benchmark::State& state) {
    bench_x::XDisplay d;
    if (!d.x) return state.SkipWithError("needs an X display: run under xvfb-run");
    const StartupSetup s = startup_setup();
    if (!s.why.empty()) return state.SkipWithError(s.why.c_str());
    StartupFigures f;
    const bool ok = startup_pairs(
        state,
        [&](double* shell, double* window) {
            return startup_on_display(d.x, s, {s.program.string()}, false, StartupSight::Painted,
                                      shell, window);
        },
        [&] {
            return startup_headless(s, {s.program.string(), "-offscreen", "-vcom", "$quit 0"},
                                    false, nullptr);
        },
        f);
    std::error_code ignored;
    fs::remove_all(s.work, ignored);
    if (!ok) return state.SkipWithError("a run did not come to its end within a minute");
    f.report(state);
}
BENCHMARK(BM_WindowEmptyShell)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
