// A user's whole job, one process each: read a side^3 volume of two float components (side 64
// to 384, the benchmark's argument; 256 is the size the goal is set at), take the
// isosurface of the first (a sphere through about one per cent of the cells), colour it by the
// second through a datamap, draw it into 1024 x 1024 pixels off screen and write the picture as
// PNG, as the examples do it (examples/render_isosurface.v).
//
// BM_RenderPipeline_Program times the program itself (bin/keltrova beside this benchmark's
// folder, or $KT_KELTROVA) on the OpenGL renderer ("gl_*") and on the software renderer
// ("sw_*"), and a general-purpose toolkit doing the same job (bench/render_reference.py run by
// /usr/bin/python3, or $KT_REFERENCE_PYTHON; "toolkit_*"), interleaved in a turning order,
// and reports the medians of wall and processor time; "gl_over_toolkit" and "sw_over_toolkit"
// set the medians of the wall times side by side (the goal: 0.5 or less). The toolkit is a
// measuring stick only: when its bindings or a display to draw on are missing (it draws
// through X; Xvfb will do) its runs are left out. $KT_KELTROVA_BASELINE names a second build of the program, timed in the same
// loop ("base_gl_*", "base_sw_*"). Run pinned to the cores meant (taskset -c N for one, -c 0-5
// for six), as the programs inherit it: the toolkit's pools get as many threads (and llvmpipe's
// follow LP_NUM_THREADS, which both sides inherit).
//
// Each run also gives its peak resident memory ("<tag>_peak_MiB", medians), told by GNU time
// which starts it (the rusage of a child spawned here would start from this process's own
// peak, which holds the volume); "gl_peak_over_toolkit" and "sw_peak_over_toolkit" set them
// side by side (the goal: 0.5 or less).
//
// BM_RenderPipeline_PngWrite writes a picture of that kind (a shaded disc over an even
// background) through the program's image writer; "bytes" is the file's size.
//
// The volume and every file written go to a folder under $TMPDIR, removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "platform/base/thread_pool.h"
#include "platform/file/image.h"

extern char** environ;

namespace {

constexpr int kPicture = 1024;
// The squared distance from a point near the centre of the unit cube: a sphere of radius 0.39.
constexpr double kLevel = 0.39 * 0.39;
// The second component's range: 300 at the bottom of the volume to 370 at its top, with a
// ripple across it.
constexpr double kLow = 290, kHigh = 370;

double render_ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// A folder of this process under $TMPDIR with the volumes and the files written; removed at
// exit. A volume is written when a size is first asked for, and the one before it removed, so
// that the largest does not share the disc and the page cache with the others.
struct RenderScratch : kt_bench::ScratchFolder {
    std::string volume;
    int side = 0;

    RenderScratch() : ScratchFolder("kt_render") {}

    // The volume of that side, written if it is not the one there → false when it cannot be.
    bool volume_of(int n) {
        if (dir.empty()) return false;
        if (n == side) return true;
        if (!volume.empty()) std::remove(volume.c_str());
        side = 0;
        volume = file(("volume" + std::to_string(n) + ".fld").c_str());
        if (!write_volume(n)) return false;
        side = n;
        return true;
    }

    bool write_volume(int n) const {
        std::ofstream out(volume, std::ios::binary);
        out << "# ZIV field file\nndim = 3\ndim1 = " << n << "\ndim2 = " << n
            << "\ndim3 = " << n
            << "\nnspace = 3\nveclen = 2\ndata = float\nfield = uniform\nlabel = r2 temperature"
               "\n\f\f";
        std::vector<float> slab(static_cast<size_t>(n) * n * 2);
        for (int z = 0; z < n; ++z) {
            const double fz = double(z) / (n - 1), dz = fz - 0.503;
            size_t k = 0;
            for (int y = 0; y < n; ++y) {
                const double dy = double(y) / (n - 1) - 0.498;
                for (int x = 0; x < n; ++x) {
                    const double fx = double(x) / (n - 1), dx = fx - 0.501;
                    slab[k++] = static_cast<float>(dx * dx + dy * dy + dz * dz);
                    slab[k++] = static_cast<float>(300 + 60 * fz + 10 * std::sin(12 * fx));
                }
            }
            out.write(reinterpret_cast<const char*>(slab.data()),
                      static_cast<std::streamsize>(slab.size() * sizeof(float)));
        }
        const float extents[6] = {0, 1, 0, 1, 0, 1};
        out.write(reinterpret_cast<const char*>(extents), sizeof extents);
        return static_cast<bool>(out);
    }
};

RenderScratch& render_scratch() {
    static RenderScratch s;
    return s;
}

// The job as V text, in the order of the examples. The object's transform puts the unit cube's
// middle on the camera axis and scales the sphere to about four fifths of the view.
std::string job_text(const std::string& volume, const std::string& png) {
    return "Keltrova.KTfieldReader volume { module = \"builtin\"; data_type = \"field\"; "
           "filename = \"" +
           volume +
           "\"; };\n"
           "Keltrova.DViso surface { &in => <-.volume.out; component = 0; level = " +
           number(kLevel) +
           "; };\n"
           "Keltrova.DVnmap surface_colour { &in => <-.volume.out; "
           "&nparam => <-.surface.nparam; map_comp = {1}; };\n"
           "Field surface_field {\n"
           "   nnodes => <-.surface.out.nnodes;\n"
           "   nspace => <-.surface.out.nspace;\n"
           "   coordinates { values => <-.<-.surface.out.coordinates.values; };\n"
           "   ncell_sets => <-.surface.out.ncell_sets;\n"
           "   cell_set => <-.surface.out.cell_set;\n"
           "   nnode_data => <-.surface_colour.out.nnode_data;\n"
           "   node_data => <-.surface_colour.out.node_data;\n"
           "};\n"
           "DMAP.DefaultDatamap colours { dataMin = " +
           number(kLow) + "; dataMax = " + number(kHigh) +
           "; };\n"
           "GDM.DefaultObject shown { input => <-.surface_field; dmap => <-.colours;\n"
           "   Xform { mat = {10,0,0,0, 0,10,0,0, 0,0,10,0, 0,0,0,1}; xlate = {-5,-5,-5}; }; };\n"
           "GDM.DefaultCamera camera { objects => {<-.shown}; };\n"
           "GDM.DefaultHandle handle { width = " +
           std::to_string(kPicture) + "; height = " + std::to_string(kPicture) +
           "; };\n"
           "GDM.DefaultFileOutput picture { filename = \"" +
           png +
           "\"; };\n"
           "DefaultView view { handle => <-.handle; cameras => {<-.camera}; "
           "output => <-.picture; };\n";
}

struct Run {
    double ms = -1;  // wall time, or negative when the program failed
    double cpu_ms = 0;
    int status = -1;
    double peak_mib = -1;  // when asked for: the peak resident memory
};

// Runs a program with arguments and extra environment entries, its output dropped.
Run run_process(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
                const std::string& peak_file = "") {
    Run r;
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        bool replaced = false;
        for (const std::string& x : extra_env)
            if (s.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
        if (!replaced) env_store.push_back(s);
    }
    for (const std::string& x : extra_env) env_store.push_back(x);
    std::vector<char*> envp;
    for (std::string& s : env_store) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    if (!peak_file.empty()) a.insert(a.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak_file});
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid) return r;
    const double ms = render_ms_since(t0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r.status != 0) return r;
    r.ms = ms;
    r.cpu_ms = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    if (!peak_file.empty()) {
        std::ifstream in(peak_file);
        long kib = -1;
        if (in >> kib) r.peak_mib = static_cast<double>(kib) / 1024.0;
        std::remove(peak_file.c_str());
    }
    return r;
}

// The share of the picture's pixels that are not the background (black): the surface must be
// there and fill a good part of it.
double covered(const std::string& png) {
    int dims[2] = {0, 0};
    unsigned char* px = nullptr;
    if (UTILread_image(dims, &px, png.c_str(), 0) != 1 || !px) return 0;
    const int64_t n = int64_t{dims[0]} * dims[1];
    int64_t lit = 0;
    for (int64_t i = 0; i < n; ++i)
        if (px[4 * i + 1] | px[4 * i + 2] | px[4 * i + 3]) ++lit;
    std::free(px);
    return n ? double(lit) / double(n) : 0;
}

// One way of doing the job: its runs.
struct Contender {
    std::string tag;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string png;
    std::vector<double> ms, cpu, peak;

    std::string run() {
        std::remove(png.c_str());
        const Run r = run_process(args, env, png + ".peak");
        if (r.ms < 0) return tag + " failed (exit status " + std::to_string(r.status) + ")";
        if (covered(png) < 0.2) return tag + " drew no surface into " + png;
        ms.push_back(r.ms);
        cpu.push_back(r.cpu_ms);
        if (r.peak_mib > 0) peak.push_back(r.peak_mib);
        return "";
    }
    void report(benchmark::State& state) const {
        state.counters[tag + "_ms"] = kt_bench::median(ms);
        state.counters[tag + "_cpu_ms"] = kt_bench::median(cpu);
        if (!peak.empty()) state.counters[tag + "_peak_MiB"] = kt_bench::median(peak);
    }
    double peak_median() const { return peak.empty() ? 0 : kt_bench::median(peak); }
};

// The toolkit's script, when its bindings and a display are there.
bool toolkit_usable(const std::string& python, const std::string& script) {
    if (access(python.c_str(), X_OK) != 0 || access(script.c_str(), R_OK) != 0) return false;
    if (!std::getenv("DISPLAY")) return false;
    const Run r = run_process({python, "-c", "import vtkmodules.all"}, {});
    return r.status == 0;
}

void BM_RenderPipeline_Program(benchmark::State& state) {
    RenderScratch& s = render_scratch();
    if (!s.volume_of(static_cast<int>(state.range(0))))
        return state.SkipWithError("cannot write the volume under $TMPDIR");
    const char* env = std::getenv("KT_KELTROVA");
    const std::string program = env && *env ? env : kt_bench::build_tree() + "/bin/keltrova";
    std::vector<std::pair<std::string, std::string>> builds = {{"", program}};
    if (const char* base = std::getenv("KT_KELTROVA_BASELINE"); base && *base)
        builds.emplace_back("base_", base);
    std::vector<Contender> all;
    for (const auto& [prefix, path] : builds) {
        if (access(path.c_str(), X_OK) != 0)
            return state.SkipWithError(("no program at " + path).c_str());
        for (const char* renderer : {"gl", "sw"}) {
            Contender c;
            c.tag = prefix + renderer;
            c.png = s.file((c.tag + ".png").c_str());
            c.args = {path, "-offscreen", "-vcom", job_text(s.volume, c.png)};
            // Any value but "SW" leaves the program its default, OpenGL where it can be had.
            c.env = {std::string("XP_DEFAULT_RENDERER=") + (renderer[0] == 's' ? "SW" : "")};
            all.push_back(c);
        }
    }
    const char* py = std::getenv("KT_REFERENCE_PYTHON");
    const std::string python = py && *py ? py : "/usr/bin/python3";
    const std::string script = std::string(KT_BENCH_SOURCE_V) + "/../bench/render_reference.py";
    const bool toolkit = toolkit_usable(python, script);
    if (toolkit) {
        Contender c;
        c.tag = "toolkit";
        c.png = s.file("toolkit.png");
        c.args = {python,         script,       s.volume,     c.png, std::to_string(kPicture),
                  number(kLevel), number(kLow), number(kHigh), std::to_string(kt::hardware_threads())};
        all.push_back(c);
    }
    // Each round starts one contender later: none always follows the same one (the toolkit's
    // run leaves the machine's memory in another state than the program's).
    size_t round = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < all.size(); ++k) {
            const std::string err = all[(k + round) % all.size()].run();
            if (!err.empty()) return state.SkipWithError(err.c_str());
        }
        ++round;
        state.SetIterationTime(all.front().ms.back() / 1000);
    }
    for (const Contender& c : all) c.report(state);
    if (toolkit) {
        const double t = kt_bench::median(all.back().ms);
        state.counters["gl_over_toolkit"] = kt_bench::median(all[0].ms) / t;
        state.counters["sw_over_toolkit"] = kt_bench::median(all[1].ms) / t;
        if (const double p = all.back().peak_median(); p > 0) {
            state.counters["gl_peak_over_toolkit"] = all[0].peak_median() / p;
            state.counters["sw_peak_over_toolkit"] = all[1].peak_median() / p;
        }
    } else {
        state.SetLabel("no toolkit to compare with (VTK bindings or DISPLAY missing)");
    }
}
BENCHMARK(BM_RenderPipeline_Program)
    ->ArgName("side")
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(384)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);

// A picture as the job's: a disc shaded from its middle, over black.
std::vector<unsigned char> shaded_disc(int side) {
    std::vector<unsigned char> px(static_cast<size_t>(side) * side * 4, 0);
    const double r = 0.4 * side, c = 0.5 * side;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double dx = x - c, dy = y - c, d2 = dx * dx + dy * dy;
            if (d2 > r * r) continue;
            const double shade = std::sqrt(1 - d2 / (r * r));
            unsigned char* p = &px[4 * (static_cast<size_t>(y) * side + x)];
            p[0] = 255;
            p[1] = static_cast<unsigned char>(255 * shade * (0.5 + 0.5 * x / side));
            p[2] = static_cast<unsigned char>(200 * shade);
            p[3] = static_cast<unsigned char>(255 * shade * (1 - 0.5 * y / side));
        }
    return px;
}

void BM_RenderPipeline_PngWrite(benchmark::State& state) {
    RenderScratch& s = render_scratch();
    if (s.dir.empty()) return state.SkipWithError("no folder under $TMPDIR");
    const int side = static_cast<int>(state.range(0));
    const std::vector<unsigned char> px = shaded_disc(side);
    static const std::string png = s.file("written.png");
    const int dims[2] = {side, side};
    for (auto _ : state)
        if (UTILwrite_image(dims, px.data(), png.c_str(), 0) != 1)
            return state.SkipWithError("the picture was not written");
    struct stat st {};
    if (stat(png.c_str(), &st) == 0) state.counters["bytes"] = static_cast<double>(st.st_size);
}
BENCHMARK(BM_RenderPipeline_PngWrite)->Arg(kPicture)->Unit(benchmark::kMillisecond);

}  // namespace
