// One large scene on both renderers in one run: an isosurface of about a million triangles with
// node colours (a gyroid-like surface of a 176^3 field, coloured by a second component through a
// datamap, lit) drawn off screen into 1024 x 1024 pixels, from V objects through the scene core
// as the program draws it; and a 256^3 byte volume drawn by the OpenGL renderer's 3D textures
// into 512 x 512.
//
// Figures: the first frame (the object's geometry converted, the OpenGL renderer compiling its
// display list, drawn and read back) and a redraw from the cache (the display list replayed, or
// the software renderer drawing its cached records again), per renderer; the software renderer's
// time over the OpenGL renderer's is reported as "sw_over_gl" on the OpenGL rows once both ran.
// llvmpipe's threads follow LP_NUM_THREADS (one thread: LP_NUM_THREADS=1).
//
// bench/gl_scene_reference.py draws the same scene with a general-purpose toolkit on the same
// llvmpipe and prints its figures to set beside these (its cold first frame, a frame after the
// surface changed, a redraw).
// BM_FirstFrameBesideToolkit sets the first frame after the data changed beside the toolkit's,
// run from that script in the same run (see there).
//
// BM_SoftwareRedrawBesideToolkit sets the software renderer's redraw on one thread and on every
// core of the process's pool ("sw_1_ms", "sw_all_ms", "threads") beside the toolkit's redraw on
// llvmpipe with one thread and with as many ("toolkit_1_ms", "toolkit_all_ms", from the script
// run by /usr/bin/python3 or $KT_REFERENCE_PYTHON with LP_NUM_THREADS set so; it draws through
// X, so run under xvfb-run), both through the same parallel camera that fits the surface to the
// frame (kRedrawHalfSize world units from the middle to an edge; "covered" is the share of the
// pixels the surface takes in the program's picture; with KT_REDRAW_PICTURES naming a folder both
// pictures are written there, keltrova_redraw.png and toolkit_redraw.png, to be looked at side
// by side). "sw_1_over_toolkit" and "sw_all_over_toolkit" are the ratios (the goal 0.5 or
// less), "speedup" sw_1_ms over sw_all_ms; "sw_1_cpu_ms", "sw_all_cpu_ms" and the toolkit's
// "toolkit_1_cpu_ms", "toolkit_all_cpu_ms" are the processor times of the redraws, all threads
// together (what the threads cost beyond one thread's work, steadier on a busy machine). Pin the
// run to the cores meant (taskset -c 0-5 for six: the toolkit's process inherits the pinning and
// is given as many threads), and repeat it (--benchmark_repetitions) so that the two sides
// alternate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "bench_support.h"
#include "gyroid_scene.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "platform/file/image.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/gl/gl_context.h"
#include "platform/om/om.h"
#include "src/dmap/dmap.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/display/gd_modules.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/kernels/mod_util.h"
#include "src/modules/modules_register.h"
#include "src/render/gl/gl_internal.h"
#include "src/render/sw/sw_register.h"

namespace {

std::map<int, double> g_redraw_ms;  // renderer → ms of the last redraw measured
std::map<int, double> g_first_ms;
// The object's surface conversion: 0 a strip per cell (the default), 2 the cells as given,
// which the OpenGL renderer draws from vertex arrays in one call.
int g_surf_conv = 0;

void BM_IsosurfaceFirstFrame(benchmark::State& state) {
    const int renderer = static_cast<int>(state.range(0));
    g_surf_conv = static_cast<int>(state.range(1));
    gyroid_scene::Scene s;
    if (!gyroid_scene::make_scene(renderer, g_surf_conv, &s, state)) return;
    gyroid_scene::draw(s.view);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GDcache_free_slot(s.object, renderer);
        s.object->change_flags |= 2;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!gyroid_scene::draw(s.view)) state.SkipWithError("no picture");
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                     .count();
    }
    g_first_ms[renderer] = total / static_cast<double>(state.iterations());
    state.counters["triangles"] = static_cast<double>(s.triangles);
    state.SetLabel(renderer == GD_RENDERER_GL ? "OpenGL" : "software");
    gyroid_scene::clear_scene();
}

void BM_IsosurfaceRedraw(benchmark::State& state) {
    const int renderer = static_cast<int>(state.range(0));
    g_surf_conv = static_cast<int>(state.range(1));
    gyroid_scene::Scene s;
    if (!gyroid_scene::make_scene(renderer, g_surf_conv, &s, state)) return;
    gyroid_scene::draw(s.view);
    gyroid_scene::draw(s.view);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!gyroid_scene::draw(s.view)) state.SkipWithError("no picture");
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                     .count();
    }
    g_redraw_ms[renderer] = total / static_cast<double>(state.iterations());
    state.counters["triangles"] = static_cast<double>(s.triangles);
    state.counters["Mtri_per_s"] = benchmark::Counter(
        static_cast<double>(s.triangles) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    if (g_redraw_ms.count(GD_RENDERER_SW) && g_redraw_ms.count(GD_RENDERER_GL))
        state.counters["sw_over_gl"] = g_redraw_ms[GD_RENDERER_SW] / g_redraw_ms[GD_RENDERER_GL];
    state.SetLabel(renderer == GD_RENDERER_GL ? "OpenGL" : "software");
    gyroid_scene::clear_scene();
}

// The half size of the redraw's parallel view: the turned surface fills the frame.
constexpr double kRedrawHalfSize = 1.1;

// The toolkit's redraw of the same scene through the same camera on as many threads: wall and
// processor time in milliseconds, negative when it cannot be had (no bindings, no display, no
// script). With `picture` the toolkit's last redraw is written there.
struct ToolkitRedraw {
    double ms = -1, cpu_ms = -1;
    double first_ms = -1;  // its first frame after the data changed
};

ToolkitRedraw toolkit_redraw(int threads, const std::string& picture = "") {
    if (!std::getenv("DISPLAY")) return {};
    const char* py = std::getenv("KT_REFERENCE_PYTHON");
    const std::string python = py && *py ? py : "/usr/bin/python3";
    const std::string script = std::string(KT_BENCH_SOURCE_V) + "/../bench/gl_scene_reference.py";
    if (!std::filesystem::exists(script)) return {};
    char half[32];
    std::snprintf(half, sizeof half, "%g", kRedrawHalfSize);
    const std::string command = "LP_NUM_THREADS=" + std::to_string(threads) + " '" + python +
                                "' '" + script + "' " + std::to_string(gyroid_scene::kN) +
                                " 1024 5 " + half +
                                (picture.empty() ? "" : " '" + picture + "'") + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) return {};
    auto figure = [&out](const char* name) {
        const size_t at = out.find(name);
        return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + std::strlen(name));
    };
    return {figure(" redraw_ms "), figure(" redraw_cpu_ms "), figure(" first_ms ")};
}

// The program's picture as a PNG file (KT_REDRAW_PICTURES), to be set beside the toolkit's.
void write_picture(GDview* view, const std::string& path) {
    GDimage im{};
    view->ops.view_get_image(view, &im);
    if (!im.pixels) return;
    const int dims[2] = {im.width, im.height};
    UTILwrite_image(dims, im.pixels, path.c_str(), 0);
    std::free(im.pixels);
}

// The scene of the comparisons with the toolkit: through the redraw's framed parallel camera,
// converted as the program converts by default. False after the benchmark was told why not.
bool make_framed_scene(int renderer, gyroid_scene::Scene* s, benchmark::State& state) {
    g_surf_conv = 0;
    gyroid_scene::SceneOptions framed;
    char camera[64];
    std::snprintf(camera, sizeof camera, "wsize = %g;", kRedrawHalfSize);
    framed.camera_values = camera;
    return gyroid_scene::make_scene(renderer, g_surf_conv, s, state, framed);
}

void BM_SoftwareRedrawBesideToolkit(benchmark::State& state) {
    gyroid_scene::Scene s;
    if (!make_framed_scene(GD_RENDERER_SW, &s, state)) return;
    const int kept = kt::thread_count();
    const int all = kt::hardware_threads();
    // Wall and processor time (all threads of the process) of one redraw.
    auto cpu_ms = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
    };
    std::vector<double> one, every, one_cpu, every_cpu;
    auto redraw = [&](int threads, std::vector<double>& wall, std::vector<double>& cpu) {
        kt::set_thread_count(threads);
        gyroid_scene::draw(s.view);
        const double c0 = cpu_ms();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = gyroid_scene::draw(s.view);
        wall.push_back(ok ? std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - t0).count()
                          : -1.0);
        cpu.push_back(cpu_ms() - c0);
    };
    for (auto _ : state) {
        redraw(1, one, one_cpu);
        redraw(all, every, every_cpu);
    }
    {
        // The share of the picture the surface takes (anything but the background).
        GDview_render(s.view);
        GDimage im{};
        s.view->ops.view_get_image(s.view, &im);
        int64_t lit = 0;
        const int64_t n = int64_t{im.width} * im.height;
        const uint8_t* px = im.pixels;
        for (int64_t i = 0; px && i < n; ++i) lit += std::memcmp(px + 4 * i, px, 4) != 0;
        state.counters["covered"] = n > 0 ? static_cast<double>(lit) / static_cast<double>(n) : 0;
        std::free(im.pixels);
    }
    const char* pictures = std::getenv("KT_REDRAW_PICTURES");
    const std::string folder = pictures && *pictures ? pictures : "";
    if (!folder.empty()) write_picture(s.view, folder + "/keltrova_redraw.png");
    state.counters["sw_1_cpu_ms"] = kt_bench::median(one_cpu);
    state.counters["sw_all_cpu_ms"] = kt_bench::median(every_cpu);
    kt::set_thread_count(kept);
    gyroid_scene::clear_scene();
    const double sw1 = kt_bench::median(one), swn = kt_bench::median(every);
    state.counters["sw_1_ms"] = sw1;
    state.counters["sw_all_ms"] = swn;
    state.counters["threads"] = all;
    state.counters["speedup"] = swn > 0 ? sw1 / swn : 0;
    // The toolkit on one thread and on as many as the program, each the median of its redraws.
    const ToolkitRedraw t1 = toolkit_redraw(1);
    const ToolkitRedraw tn =
        toolkit_redraw(all, folder.empty() ? "" : folder + "/toolkit_redraw.png");
    if (t1.ms > 0 && tn.ms > 0) {
        state.counters["toolkit_1_ms"] = t1.ms;
        state.counters["toolkit_all_ms"] = tn.ms;
        state.counters["toolkit_1_cpu_ms"] = t1.cpu_ms;
        state.counters["toolkit_all_cpu_ms"] = tn.cpu_ms;
        state.counters["sw_1_over_toolkit"] = sw1 / t1.ms;
        state.counters["sw_all_over_toolkit"] = swn / tn.ms;
    } else {
        state.SetLabel("no toolkit to compare with (VTK bindings or DISPLAY missing)");
    }
}
BENCHMARK(BM_SoftwareRedrawBesideToolkit)->Unit(benchmark::kMillisecond)->Iterations(7);

// The frame a user waits for at every change of the data (a new level, a new time step): the
// object's cache dropped as a change drops it, then converted, compiled or recorded, drawn and
// read back, on the renderer of the argument through the redraw's framed camera; beside the
// toolkit's frame after its surface was marked changed (its colours mapped and its buffers
// built again), on as many threads, from the same script run between the program's frames.
// "first_ms" and "toolkit_first_ms" are medians, "over_toolkit" the goal's ratio (1.0, then
// 0.5, or less); "first_cpu_ms" the median processor time of the program's frames, all threads
// together. The threads are the process's cores: pin the run (taskset -c 0-5 for six, -c 0
// for one) and set LP_NUM_THREADS to as many, which llvmpipe reads as the program's context is
// made and the toolkit's script is given.
void BM_FirstFrameBesideToolkit(benchmark::State& state) {
    const int renderer = static_cast<int>(state.range(0));
    gyroid_scene::Scene s;
    if (!make_framed_scene(renderer, &s, state)) return;
    gyroid_scene::draw(s.view);
    const int threads = kt::thread_count();
    std::vector<double> ours, ours_cpu, toolkit;
    bool ok = true;
    // Processor time of the process, all threads together: steadier than the wall on a busy
    // machine, where the frame's threads wait for cores.
    auto cpu_ms = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
    };
    // Pages the program's frames faulted in (those of fresh memory; what they reuse costs none).
    auto faults = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return static_cast<double>(u.ru_minflt + u.ru_majflt);
    };
    double faulted = 0;
    for (auto _ : state) {
        const double f0 = faults();
        for (int i = 0; i < 3; ++i) {
            GDcache_free_slot(s.object, renderer);
            s.object->change_flags |= 2;
            const double c0 = cpu_ms();
            const auto t0 = std::chrono::steady_clock::now();
            ok = gyroid_scene::draw(s.view) && ok;
            ours.push_back(std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - t0).count());
            ours_cpu.push_back(cpu_ms() - c0);
        }
        faulted += faults() - f0;
        state.PauseTiming();
        const double t = toolkit_redraw(threads).first_ms;
        if (t > 0) toolkit.push_back(t);
        state.ResumeTiming();
    }
    gyroid_scene::clear_scene();
    if (!ok) {
        state.SkipWithError("no picture");
        return;
    }
    const double mine = kt_bench::median(ours);
    state.counters["first_ms"] = mine;
    state.counters["first_cpu_ms"] = kt_bench::median(ours_cpu);
    state.counters["faults_per_frame"] =
        ours.empty() ? 0 : faulted / static_cast<double>(ours.size());
    state.counters["threads"] = threads;
    state.counters["triangles"] = static_cast<double>(s.triangles);
    const std::string name = renderer == GD_RENDERER_GL ? "OpenGL" : "software";
    if (!toolkit.empty()) {
        const double theirs = kt_bench::median(toolkit);
        state.counters["toolkit_first_ms"] = theirs;
        state.counters["over_toolkit"] = mine / theirs;
        state.SetLabel(name);
    } else {
        state.SetLabel(name + "; no toolkit to compare with (VTK bindings or DISPLAY missing)");
    }
}
BENCHMARK(BM_FirstFrameBesideToolkit)->Arg(GD_RENDERER_SW)->Arg(GD_RENDERER_GL)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// Software first, so that the OpenGL rows can give the ratio.
// Arguments: renderer, surface conversion.
BENCHMARK(BM_IsosurfaceFirstFrame)->Args({GD_RENDERER_SW, 0})->Args({GD_RENDERER_GL, 0})
    ->Args({GD_RENDERER_GL, 2})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IsosurfaceRedraw)->Args({GD_RENDERER_SW, 0})->Args({GD_RENDERER_GL, 0})
    ->Args({GD_RENDERER_GL, 2})->Unit(benchmark::kMillisecond)->Iterations(5);

// A molecule's worth of spheres (6,053, as many atoms as the large molecule the pictures were
// compared on: a record of more than 4096 spheres) lit smooth and drawn into 1024 x 1024 on the
// renderer of the argument: the first frame (the cache dropped, converted, compiled or recorded,
// drawn and read back) and a redraw from the cache, medians ("first_ms", "redraw_ms").
void BM_ManySpheres(benchmark::State& state) {
    const int renderer = static_cast<int>(state.range(0));
    if (!gyroid_scene::start()) return state.SkipWithError("the graphics display did not start");
    if (renderer == GD_RENDERER_GL && !KTgl_offscreen_available())
        return state.SkipWithError((std::string("no OpenGL context: ") + KTgl_last_error()).c_str());
    constexpr int kAtoms = 6053;
    std::string coords, radii, nodes;
    uint32_t seed = 12345;
    auto jitter = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    };
    for (int k = 0; k < kAtoms; ++k) {
        const int x = k % 19, y = (k / 19) % 19, z = k / 361;
        char at[96];
        std::snprintf(at, sizeof at, "%s%.4f,%.4f,%.4f", k ? ", " : "", x * 0.11 + 0.02 * jitter(),
                      y * 0.11 + 0.02 * jitter(), z * 0.11 + 0.02 * jitter());
        coords += at;
        radii += k ? ", 0.07" : "0.07";
        nodes += (k ? ", " : "") + std::to_string(k);
    }
    gyroid_scene::clear_scene();
    const std::string field =
        "Field atoms { nnodes = " + std::to_string(kAtoms) + "; nspace = 3; coordinates { values = {" +
        coords + "}; }; nnode_data = 1; node_data[0] { veclen = 1; id = 668; values = {" + radii +
        "}; }; };\n";
    const std::string text = gyroid_scene::kOffscreenHandle +
        "GDM.DefaultProps shiny { color = {0.2, 0.3, 0.8}; specular_color = {1, 1, 1}; "
        "material = {0.3, 0.7, 0.8, 12}; };\n"
        "GDM.DefaultObject obj { input => <-.atoms; props => <-.shiny; "
        "Xform { mat = {0.6,0.2,-0.3,0, 0,0.55,0.37,0, 0.35,-0.33,0.53,0, 0,0,0,1}; }; };\n"
        "GDM.DefaultCamera cam { objects => {<-.obj}; };\n"
        "DefaultView view { handle => <-.handle; renderer = " + std::to_string(renderer) +
        "; back_col = {0.1, 0.1, 0.15}; cameras => {<-.cam}; };\n";
    if (OMparse_buffer(OMinst_obj, "group bench_gl;", 0) != 1) return;
    const OMobj_id group = OMfind_str_subobj(OMinst_obj, "bench_gl", 0);
    if (OMparse_buffer(group, field.c_str(), 0) != 1 ||
        FLDadd_cell_set(OMfind_str_subobj(group, "atoms", 0), "Point") != 1 ||
        OMparse_buffer(group, ("atoms.cell_set[0] { ncells = " + std::to_string(kAtoms) +
                               "; node_connect_list = {" + nodes + "}; };").c_str(), 0) != 1 ||
        OMparse_buffer(group, text.c_str(), 0) != 1) {
        gyroid_scene::clear_scene();
        return state.SkipWithError("the scene did not load");
    }
    GDview* view = GDlocal<GDview>(OMfind_str_subobj(group, "view", 0));
    GDobject* object = GDlocal<GDobject>(OMfind_str_subobj(group, "obj", 0));
    if (!view || !object) {
        gyroid_scene::clear_scene();
        return state.SkipWithError("the scene was not built as meant");
    }
    gyroid_scene::draw(view);
    std::vector<double> first, redraw;
    bool ok = true;
    for (auto _ : state) {
        GDcache_free_slot(object, renderer);
        object->change_flags |= 2;
        auto t0 = std::chrono::steady_clock::now();
        ok = gyroid_scene::draw(view) && ok;
        first.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        t0 = std::chrono::steady_clock::now();
        ok = gyroid_scene::draw(view) && ok;
        redraw.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    gyroid_scene::clear_scene();
    if (!ok) return state.SkipWithError("no picture");
    state.counters["first_ms"] = kt_bench::median(first);
    state.counters["redraw_ms"] = kt_bench::median(redraw);
    state.SetLabel(renderer == GD_RENDERER_GL ? "OpenGL" : "software");
}
BENCHMARK(BM_ManySpheres)->Arg(GD_RENDERER_SW)->Arg(GD_RENDERER_GL)
    ->Unit(benchmark::kMillisecond)->Iterations(5);

// A 256^3 byte volume (a soft ball of density) drawn by the OpenGL renderer as slices of one 3D
// texture into 512 x 512: the first frame uploads the texture (display list), a redraw replays.
std::string volume_text() {
    return "Field_Unif cloud {\n"
           "   ndim = 3; dims = {256, 256, 256}; nspace = 3; points = {-1, -1, -1, 1, 1, 1};\n"
           "   nnode_data = 1; node_data[0] { veclen = 1; };\n"
           "};\n"
           "Render_Volume+Field_Unif cloud_volume {\n"
           "   ndim => <-.cloud.ndim; dims => <-.cloud.dims; nspace => <-.cloud.nspace;\n"
           "   points => <-.cloud.points; nnode_data => <-.cloud.nnode_data;\n"
           "   node_data => <-.cloud.node_data;\n"
           "};\n"
           "DMAP.DefaultDatamap map { dataMin = 0.0; dataMax = 255.0;\n"
           "   DatamapValue[0] { v1 = 0.0; }; DatamapValue[1] { v1 = 0.5; }; };\n"
           "GDM.DefaultModes slices { mode = {0, 0, 0, 2, 0}; };\n"
           "GDM.DefaultObject obj { input => <-.cloud_volume; dmap => <-.map; modes => <-.slices;\n"
           "   Xform { mat = {0.6,0.2,-0.3,0, 0,0.55,0.37,0, 0.35,-0.33,0.53,0, 0,0,0,1}; }; };\n"
           "GDM.DefaultCamera cam { objects => {<-.obj}; };\n"
           "GDM.DefaultHandle handle { width = 512; height = 512; };\n"
           "DefaultView view { handle => <-.handle; renderer = 1; back_col = {0, 0, 0}; "
           "cameras => {<-.cam}; };\n";
}

void BM_VolumeTexture3d(benchmark::State& state) {
    if (!gyroid_scene::start()) return state.SkipWithError("the graphics display did not start");
    if (!KTgl_offscreen_available())
        return state.SkipWithError((std::string("no OpenGL context: ") + KTgl_last_error()).c_str());
    gyroid_scene::clear_scene();
    OMparse_buffer(OMinst_obj, "group bench_gl;", 0);
    const OMobj_id group = OMfind_str_subobj(OMinst_obj, "bench_gl", 0);
    if (OMparse_buffer(group, volume_text().c_str(), 0) != 1)
        return state.SkipWithError("the scene did not load");
    const int64_t n = int64_t{256} * 256 * 256;
    std::vector<unsigned char> v(static_cast<size_t>(n));
    for (int z = 0; z < 256; ++z)
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const double r = std::sqrt((x - 127.5) * (x - 127.5) + (y - 127.5) * (y - 127.5) +
                                           (z - 127.5) * (z - 127.5)) / 128.0;
                v[(static_cast<size_t>(z) * 256 + y) * 256 + x] =
                    static_cast<unsigned char>(r < 1 ? 255 * (1 - r) : 0);
            }
    if (OMset_array(OMfind_str_subobj(group, "cloud.node_data[0].values", 0), DTYPE_BYTE,
                    v.data(), n, OM_SET_ARRAY_COPY) != 1)
        return state.SkipWithError("the volume did not load");
    auto* view = GDlocal<GDview>(OMfind_str_subobj(group, "view", 0));
    auto* object = GDlocal<GDobject>(OMfind_str_subobj(group, "obj", 0));
    if (!view || !object || view->renderer != GD_RENDERER_GL)
        return state.SkipWithError("the scene was not built as meant");
    const bool first = state.range(0) == 1;
    gyroid_scene::draw(view);
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            GDcache_free_slot(object, GD_RENDERER_GL);
            object->change_flags |= 2;
            state.ResumeTiming();
        }
        if (!gyroid_scene::draw(view)) state.SkipWithError("no picture");
    }
    state.counters["3d_textures"] = (GDgl_info.ext_flags & GD_GL_EXT_TEXTURE3D) ? 1 : 0;
    state.SetLabel(first ? "first frame" : "redraw");
    gyroid_scene::clear_scene();
}
BENCHMARK(BM_VolumeTexture3d)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
