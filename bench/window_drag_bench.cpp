// Dragging a million triangles on a display: the program's redraws a second while the pointer
// turns the scene through the trackball of a view in a window, beside a general-purpose
// toolkit's own window and trackball (bench/window_drag_reference.py) showing the same scene
// at the same size, both on the same X server, timed from outside in the same way.
//
// The scene is the benchmarks' gyroid-like isosurface (about a million triangles, coloured by
// a second value, lit) in a 1024 x 1024 view through the framed parallel camera of
// gl_scene_bench. The program reads it from a field file this benchmark writes, in a window of
// its own ("Drag"), with the software renderer (argument 1) or OpenGL (argument 0); the second
// argument is the thread count of both sides (the program's loops, KT_THREADS, and llvmpipe's,
// LP_NUM_THREADS; one thread is llvmpipe drawing on its calling thread).
//
// A drag is the left button pressed in the middle of the view and the pointer moved round a
// circle every 8 ms (as a mouse reports) for four seconds, through the XTEST extension. A
// redraw is counted when a picture reaches the window: the X server's DAMAGE extension reports
// every drawing into the window and its children, and the reports of one picture come
// together; a burst covering less than a quarter of the view (the pointer's image) is not a
// picture. "redraws_per_s" are the program's, "toolkit_per_s" the toolkit's, each the median
// of the repetitions; "over_toolkit" is their ratio (above 1: more redraws than the toolkit).
// On a busy machine the rates follow the load; "cpu_ms_per_redraw" and "toolkit_cpu_ms", the
// processor time of each process (all its threads) per picture during the drag, much less.
//
// The two windows stand side by side, neither covering the other. Needs an X display with a
// window manager (run under xvfb-run with openbox, a 24-bit screen of at least 2100 x 1100), bin/keltrova beside bench/, and the X server's XTEST and DAMAGE
// (libXtst, libXdamage, loaded when run). Compiled on its own: Xlib's macros must not reach the
// other benchmark files.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "x_display_bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/os/process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using DragClock = std::chrono::steady_clock;

constexpr int kDragSide = 1024;      // the view's pixels per side
constexpr double kDragHalf = 1.1;    // the framed parallel camera's half size
constexpr double kDragSeconds = 4.0;
constexpr int kDragStepMs = 8;

double drag_ms_since(DragClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(DragClock::now() - t0).count();
}

// ---- the two extensions, loaded when run (their development files are not needed) ----

using XDamage = unsigned long;
struct DragDamageNotify {  // XDamageNotifyEvent
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Drawable drawable;
    XDamage damage;
    int level;
    Bool more;
    Time timestamp;
    XRectangle area;
    XRectangle geometry;
};

struct DragExtensions {
    Bool (*damage_query)(Display*, int*, int*) = nullptr;
    XDamage (*damage_create)(Display*, Drawable, int) = nullptr;
    void (*damage_destroy)(Display*, XDamage) = nullptr;
    int (*fake_motion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*fake_button)(Display*, unsigned, Bool, unsigned long) = nullptr;
    int damage_event = 0;

    bool load(Display* d) {
        void* damage = dlopen("libXdamage.so.1", RTLD_NOW);
        void* xtest = dlopen("libXtst.so.6", RTLD_NOW);
        if (!damage || !xtest) return false;
        damage_query = reinterpret_cast<decltype(damage_query)>(dlsym(damage, "XDamageQueryExtension"));
        damage_create = reinterpret_cast<decltype(damage_create)>(dlsym(damage, "XDamageCreate"));
        damage_destroy = reinterpret_cast<decltype(damage_destroy)>(dlsym(damage, "XDamageDestroy"));
        fake_motion = reinterpret_cast<decltype(fake_motion)>(dlsym(xtest, "XTestFakeMotionEvent"));
        fake_button = reinterpret_cast<decltype(fake_button)>(dlsym(xtest, "XTestFakeButtonEvent"));
        int error = 0;
        return damage_query && damage_create && damage_destroy && fake_motion && fake_button &&
               damage_query(d, &damage_event, &error);
    }
};

// ---- the windows ----

std::string drag_window_name(Display* d, Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(d, w, &name) && name) out = name;
    if (name) XFree(name);
    return out;
}

// The viewable window of that title (a top-level one or, under a window manager, a child of
// its frame), 0 for none.
Window drag_find_window(Display* d, const std::string& title) {
    return bench_x::walk_windows(d, 3, [&](Window w) {
        XWindowAttributes a{};
        return drag_window_name(d, w) == title && XGetWindowAttributes(d, w, &a) &&
               a.map_state == IsViewable;
    });
}

void drag_subtree(Display* d, Window w, std::vector<Window>* out) {
    out->push_back(w);
    Window r = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &r, &parent, &kids, &n)) return;
    for (unsigned i = 0; i < n; ++i) drag_subtree(d, kids[i], out);
    if (kids) XFree(kids);
}

// Whether the middle of the window shows the scene: many pixels of its strong colours.
bool drag_sees_scene(Display* d, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.width < 320 || a.height < 240) return false;
    XImage* image = XGetImage(d, w, (a.width - 320) / 2, (a.height - 240) / 2, 320, 240, AllPlanes,
                              ZPixmap);
    if (!image) return false;
    int hits = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const unsigned long v = XGetPixel(image, x, y);
            const int c[3] = {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
            for (int k = 0; k < 3; ++k)
                if (c[k] > 120 && c[k] > c[(k + 1) % 3] + 60 && c[k] > c[(k + 2) % 3] + 60) {
                    ++hits;
                    break;
                }
        }
    XDestroyImage(image);
    return hits > 320 * 240 / 8;
}

// ---- the scene's files ----

// The gyroid-like field of gyroid_scene.h as a field file: level and colour per node, on -1..1.
bool drag_write_field(const fs::path& file, int n) {
    std::ofstream out(file, std::ios::binary);
    out << "# ZIV field file\nndim = 3\ndim1 = " << n << "\ndim2 = " << n
        << "\ndim3 = " << n
        << "\nnspace = 3\nveclen = 2\ndata = float\nfield = uniform\nlabel = level colour\n\f\f";
    const double k = 2 * M_PI * 3.4 / (n - 1);
    std::vector<float> row(2 * n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                row[2 * x] = static_cast<float>(std::sin(k * x) * std::cos(k * y) +
                                                std::sin(k * y) * std::cos(k * z) +
                                                std::sin(k * z) * std::cos(k * x));
                row[2 * x + 1] = static_cast<float>(x + y + z) / (3.0f * (n - 1));
            }
            out.write(reinterpret_cast<const char*>(row.data()),
                      static_cast<std::streamsize>(row.size() * sizeof(float)));
        }
    const float extents[6] = {-1, 1, -1, 1, -1, 1};
    out.write(reinterpret_cast<const char*>(extents), sizeof extents);
    return static_cast<bool>(out);
}

std::string drag_scene_text(const fs::path& field) {
    const std::string side = std::to_string(kDragSide);
    char half[32];
    std::snprintf(half, sizeof half, "%g", kDragHalf);
    return "Keltrova.KTfieldReader gyroid { module = \"builtin\"; data_type = \"field\"; filename = \"" +
           field.string() + "\"; };\n"
           "Keltrova.DViso surface { &in => <-.gyroid.out; component = 0; level = 0.0; };\n"
           "Keltrova.DVnmap colours { &in => <-.gyroid.out; &nparam => <-.surface.nparam; "
           "map_comp = {1}; };\n"
           "Field surface_field {\n"
           "   nnodes => <-.surface.out.nnodes; nspace => <-.surface.out.nspace;\n"
           "   coordinates { values => <-.<-.surface.out.coordinates.values; };\n"
           "   ncell_sets => <-.surface.out.ncell_sets; cell_set => <-.surface.out.cell_set;\n"
           "   nnode_data => <-.colours.out.nnode_data; node_data => <-.colours.out.node_data;\n"
           "};\n"
           "DMAP.DefaultDatamap map { dataMin = 0.0; dataMax = 1.0; };\n"
           "GDM.DefaultObject obj { input => <-.surface_field; dmap => <-.map;\n"
           "   Xform { mat = {0.6,0.2,-0.3,0, 0,0.55,0.37,0, 0.35,-0.33,0.53,0, 0,0,0,1}; }; };\n"
           "GDM.DefaultCamera camera { objects => {<-.obj}; wsize = " + std::string(half) + "; };\n"
           "UI.UIshell drag_window { title = \"Drag\"; x = 0; y = 0; width = " + side +
           "; height = " + side + "; };\n"
           "UIrendView window { parent => <-.drag_window; x = 0; y = 0; width = " + side +
           "; height = " + side + "; };\n"
           "DefaultView view { handle => <-.window.handle; back_col = {0.1,0.1,0.15}; "
           "cameras => {<-.camera}; };\n"
           "UI.UItwoPoint drag { view => <-.window; };\n"
           "GDM.TrackEdit trackball { view => <-.view; camera => <-.camera; obj => <-.obj;\n"
           "   event => <-.drag.state; x => <-.drag.x; y => <-.drag.y; time => <-.drag.time; };\n";
}

struct DragSetup {
    fs::path program, work, field, reference;
    std::string why;
};

// The field file written last, removed with its folder at the end of each benchmark.
std::string g_drag_written;

// The program, the reference script and the field file of n^3 points.
DragSetup drag_setup(int n) {
    std::string& written = g_drag_written;
    DragSetup out;
    {
        out.program = fs::path(kt_bench::build_tree()) / "bin/keltrova";
        out.reference = fs::path(kt_bench::definitions_folder()).parent_path() /
                        "bench/window_drag_reference.py";
        out.work = fs::temp_directory_path() / ("kt_drag_bench_" + std::to_string(getpid()));
        out.field = out.work / ("gyroid_" + std::to_string(n) + ".fld");
        std::error_code ec;
        fs::create_directories(out.work, ec);
        if (!fs::exists(out.program))
            out.why = "no bin/keltrova beside bench/";
        else if (written != out.field.string() && !drag_write_field(out.field, n))
            out.why = "cannot write the field file";
        else
            written = out.field.string();
    }
    return out;
}

kt::os::ProcessOptions drag_options(const DragSetup& s, bool software, int threads,
                                    const std::string& name) {
    kt::os::ProcessOptions options;
    options.workingFolder = s.work.string();
    options.stdoutFile = (s.work / (name + ".out")).string();
    options.stderrFile = (s.work / (name + ".err")).string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XP_DEFAULT_RENDERER=", 20) != 0 &&
            std::strncmp(*e, "KT_THREADS=", 11) != 0 && std::strncmp(*e, "LP_NUM_THREADS=", 15) != 0)
            env.push_back(*e);
    if (software) env.push_back("XP_DEFAULT_RENDERER=SW");
    env.push_back("KT_THREADS=" + std::to_string(threads));
    // llvmpipe's count is of threads beside the caller's: none draws on the calling thread.
    env.push_back("LP_NUM_THREADS=" + std::to_string(threads > 1 ? threads : 0));
    options.environment = env;
    return options;
}

// The processor time a process has used so far, all its threads together, in milliseconds.
double drag_cpu_ms(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3, user and system time fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- one drag ----

struct DragFigures {
    double per_s = -1;         // pictures a second
    double cpu_per_redraw = -1;  // the drawing process's processor time per picture, ms
};

// The pictures that reached `window` of process `pid` in a drag across it.
DragFigures drag_across(Display* d, const DragExtensions& x, Window window, long pid) {
    DragFigures f;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, window, &a)) return f;
    Window child = 0;
    int cx = 0, cy = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), a.width / 2, a.height / 2, &cx, &cy, &child);
    std::vector<Window> windows;
    drag_subtree(d, window, &windows);
    std::vector<XDamage> damages;
    for (Window w : windows) damages.push_back(x.damage_create(d, w, 0 /* raw rectangles */));
    XSync(d, False);

    // One picture: the reports that come within a few milliseconds of each other.
    int64_t pictures = 0, burst_area = 0;
    double last_report = -1e9;
    const int64_t picture_area = int64_t{a.width} * a.height / 4;
    auto take_reports = [&](DragClock::time_point t0) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != x.damage_event) continue;
            const auto& n = *reinterpret_cast<const DragDamageNotify*>(&e);
            const double now = drag_ms_since(t0);
            if (now - last_report > 3) burst_area = 0;
            const bool was_picture = burst_area >= picture_area;
            burst_area += int64_t{n.area.width} * n.area.height;
            if (!was_picture && burst_area >= picture_area) ++pictures;
            last_report = now;
        }
    };
    const double radius = std::min(a.width, a.height) / 5.0;
    x.fake_motion(d, -1, cx, cy, 0);
    x.fake_button(d, 1, True, 0);
    XFlush(d);
    const auto t0 = DragClock::now();
    const double cpu0 = drag_cpu_ms(pid);
    int step = 0;
    while (drag_ms_since(t0) < kDragSeconds * 1000) {
        ++step;
        const double angle = step * 0.05;
        x.fake_motion(d, -1, cx + static_cast<int>(radius * std::sin(angle)),
                      cy + static_cast<int>(radius * (1 - std::cos(angle))), 0);
        XFlush(d);
        const auto next = t0 + std::chrono::milliseconds(step * kDragStepMs);
        while (DragClock::now() < next) {
            take_reports(t0);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    const double seconds = drag_ms_since(t0) / 1000;
    take_reports(t0);
    const int64_t counted = pictures;
    const double cpu = drag_cpu_ms(pid) - cpu0;
    // Let go still, as a user ends a drag that is to stay where it is: a flick at the release
    // would set the program's trackball rolling on.
    const auto held = DragClock::now();
    while (drag_ms_since(held) < 300) {
        take_reports(t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    x.fake_button(d, 1, False, 0);
    XSync(d, False);
    // The pictures of the motions still queued and of the release are not the drag's: the
    // drag is over once a second passes without a picture.
    const auto settle = DragClock::now();
    while (drag_ms_since(settle) < 10000 && drag_ms_since(t0) - last_report < 1000) {
        take_reports(t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A program still busy with the drag's last redraws holds the pointer (its grab ends with
    // the release it has not yet taken): the next drag must not start before it lets go.
    for (const auto wait = DragClock::now(); drag_ms_since(wait) < 60000;) {
        if (XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime) == GrabSuccess) {
            XUngrabPointer(d, CurrentTime);
            XSync(d, False);
            break;
        }
        take_reports(t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (XDamage damage : damages) x.damage_destroy(d, damage);
    XSync(d, False);
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
    }
    f.per_s = static_cast<double>(counted) / seconds;
    if (counted > 0 && cpu0 >= 0) f.cpu_per_redraw = cpu / static_cast<double>(counted);
    return f;
}

// Starts a program with a window of that title, waits for the scene in it (up to five minutes:
// the field is read and its surface made first) → the window, 0 when it did not come.
Window drag_start(Display* d, kt::os::Process& p, const std::string& title) {
    const auto t0 = DragClock::now();
    while (p.poll() == kt::os::ProcessState::Running && drag_ms_since(t0) < 300000) {
        if (const Window w = drag_find_window(d, title); w && drag_sees_scene(d, w)) {
            // Let the first frames settle.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return w;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

void drag_end(Display* d, kt::os::Process& p, const std::string& title) {
    p.terminate(2000);
    for (int tries = 0; tries < 400 && drag_find_window(d, title); ++tries) {
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Arguments: 1 the software renderer, 0 OpenGL; the threads of both sides; the field's points
// per axis (176: about a million triangles; 40: about 50,000, where showing the picture weighs
// more than drawing it).
void BM_WindowDragRedraws(benchmark::State& state) {
    const bool software = state.range(0) == 1;
    const int threads = static_cast<int>(state.range(1));
    bench_x::XDisplay d;
    if (!d.x) return state.SkipWithError("needs an X display: run under xvfb-run");
    if (DisplayWidth(d.x, DefaultScreen(d.x)) < 2 * kDragSide + 44 ||
        DisplayHeight(d.x, DefaultScreen(d.x)) < kDragSide + 60)
        return state.SkipWithError("needs a screen of at least 2100 x 1100 for the two windows");
    DragExtensions ext;
    if (!ext.load(d.x)) return state.SkipWithError("needs the X server's XTEST and DAMAGE");
    const int n = static_cast<int>(state.range(2));
    const DragSetup s = drag_setup(n);
    if (!s.why.empty()) return state.SkipWithError(s.why.c_str());

    // Each side starts once and is dragged at every repetition, the two in turn.
    kt::os::Process program = kt::os::Process::start(
        {s.program.string(), "-vcom", drag_scene_text(s.field)},
        drag_options(s, software, threads, "program"));
    const Window view = drag_start(d.x, program, "Drag");
    if (!view) {
        drag_end(d.x, program, "Drag");
        std::error_code ignored;
        fs::remove_all(s.work, ignored);
        g_drag_written.clear();
        return state.SkipWithError("the program showed no scene within five minutes");
    }
    kt::os::Process toolkit;
    Window toolkit_window = 0;
    if (fs::exists(s.reference) && fs::exists("/usr/bin/python3")) {
        char half[32];
        std::snprintf(half, sizeof half, "%g", kDragHalf);
        toolkit = kt::os::Process::start({"/usr/bin/python3", s.reference.string(),
                                          std::to_string(n), std::to_string(kDragSide), half,
                                          "Drag toolkit"},
                                         drag_options(s, false, threads, "toolkit"));
        if (toolkit.started()) toolkit_window = drag_start(d.x, toolkit, "Drag toolkit");
    }
    std::vector<double> ours, theirs, our_cpu, their_cpu;
    for (auto _ : state) {
        const DragFigures f = drag_across(d.x, ext, view, program.pid());
        ours.push_back(f.per_s);
        our_cpu.push_back(f.cpu_per_redraw);
        if (!toolkit_window) continue;
        const DragFigures t = drag_across(d.x, ext, toolkit_window, toolkit.pid());
        theirs.push_back(t.per_s);
        their_cpu.push_back(t.cpu_per_redraw);
    }
    drag_end(d.x, program, "Drag");
    if (toolkit_window) drag_end(d.x, toolkit, "Drag toolkit");
    std::error_code ignored;
    fs::remove_all(s.work, ignored);
    g_drag_written.clear();
    state.counters["redraws_per_s"] = kt_bench::median(ours);
    state.counters["cpu_ms_per_redraw"] = kt_bench::median(our_cpu);
    if (!theirs.empty()) {
        state.counters["toolkit_per_s"] = kt_bench::median(theirs);
        state.counters["toolkit_cpu_ms"] = kt_bench::median(their_cpu);
        state.counters["over_toolkit"] = kt_bench::median(ours) / kt_bench::median(theirs);
    }
    state.SetLabel(std::string(software ? "software" : "OpenGL") +
                   (toolkit_window ? ", toolkit beside" : ", toolkit not measured (python3-vtk9?)"));
}
BENCHMARK(BM_WindowDragRedraws)
    ->Args({1, 1, 176})
    ->Args({1, 6, 176})
    ->Args({0, 1, 176})
    ->Args({0, 6, 176})
    ->Args({1, 6, 40})
    ->Args({0, 6, 40})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
