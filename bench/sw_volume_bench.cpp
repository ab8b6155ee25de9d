// The software ray caster on a 256^3 byte volume (a sum of Gaussian blobs whose low values a
// datamap-like table leaves transparent) into a 512 x 512 frame: lit, trilinear, one sample per
// cell, on 1 and on 8 threads of the process's pool. "skipped" is the fraction of the rays
// meeting the volume whose walk the acceleration arrays crossed without reading a voxel.
//
// BM_SwVolumeBesideToolkit sets the same pass on 1 and on 6 threads beside a general-purpose
// toolkit's CPU ray caster on as many threads, on the same bytes, view and tables
// (bench/sw_volume_reference.py run by /usr/bin/python3 or $KT_REFERENCE_PYTHON; it draws
// through X, so run under xvfb-run): three rounds of five passes each, alternating;
// "ms" and "toolkit_ms" are the medians of the rounds, "over_toolkit" their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

#include "platform/base/dtype.h"
#include "platform/base/mat.h"
#include "platform/base/thread_pool.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/sw/sw_internal.h"
#include "src/render/sw/sw_vol.h"

namespace {

constexpr int kN = 256;
constexpr int kW = 512;

struct Scene {
    std::vector<uint8_t> values;
    GDview view;
    GDstate state;
    GDswState sw;
    std::vector<uint32_t> frame;
    std::vector<uint32_t> depth;
    GDgeom geom;
    float corners[6] = {-1, -1, -1, 1, 1, 1};

    Scene() : values(static_cast<size_t>(kN) * kN * kN), frame(kW * kW), depth(kW * kW) {
        const float blobs[5][4] = {{0.3f, 0.4f, 0.5f, 0.12f},
                                   {0.7f, 0.6f, 0.4f, 0.10f},
                                   {0.5f, 0.3f, 0.7f, 0.08f},
                                   {0.4f, 0.75f, 0.3f, 0.09f},
                                   {0.65f, 0.35f, 0.3f, 0.07f}};
        for (int k = 0; k < kN; ++k)
            for (int j = 0; j < kN; ++j)
                for (int i = 0; i < kN; ++i) {
                    const float p[3] = {i / float(kN), j / float(kN), k / float(kN)};
                    float s = 0;
                    for (const auto& b : blobs) {
                        const float d2 = (p[0] - b[0]) * (p[0] - b[0]) + (p[1] - b[1]) * (p[1] - b[1]) +
                                         (p[2] - b[2]) * (p[2] - b[2]);
                        s += std::exp(-d2 / (2 * b[3] * b[3]));
                    }
                    values[(static_cast<size_t>(k) * kN + j) * kN + i] =
                        static_cast<uint8_t>(std::fmin(255.0f, 230.0f * s));
                }
        std::memset(static_cast<void*>(&view), 0, sizeof view);
        std::memset(static_cast<void*>(&state), 0, sizeof state);
        std::memset(static_cast<void*>(&sw), 0, sizeof sw);
        std::memset(static_cast<void*>(&geom), 0, sizeof geom);
        view.id = OMnull_obj;
        view.state = &state;
        state.view = &view;
        state.width = state.height = kW;
        state.priv = &sw;
        state.cmap = OMnull_obj;
        state.material[0] = 0.3f;
        state.material[1] = 0.7f;
        state.modes[3] = 3;
        state.vox_interp = 1;
        state.camera_dim = 3;
        // A turned view of the cube, small enough to fit.
        float rx[4][4], ry[4][4], sc[4][4], m[4][4];
        MATmat4_x_rotate(rx, 25);
        MATmat4_y_rotate(ry, 35);
        MATmat4_scale(sc, 0.55f, 0.55f, 0.55f);
        MATmat4_multiply(rx, ry, m);
        MATmat4_multiply(m, sc, state.comp_matrix);
        MATmat4_identity(state.obj_matrix);
        state.lights[0].on = 1;
        state.lights[0].type = 0;
        state.lights[0].direction[0] = -0.3f;
        state.lights[0].direction[1] = -0.4f;
        state.lights[0].direction[2] = -0.866f;
        sw.camera.tag = GD_SW_CAMERA_TAG;
        sw.ndir_lights = 1;
        sw.dir_lights[0] = &state.lights[0];
        sw.frame = frame.data();
        sw.depth = depth.data();
        sw.fb_count = kW * kW;
        geom.type = GD_PRIM_VOLUME;
        geom.dims[0] = geom.dims[1] = geom.dims[2] = kN;
        geom.nverts = int64_t{kN} * kN * kN;
        geom.data_type = DTYPE_BYTE;
        geom.data_size = 1;
        geom.data.data = values.data();
        geom.nspace = 3;
        geom.verts.data = corners;
        // The tables a datamap would give: clear below 70, then a ramp of opacity and colour.
        GDvol_cache* c = VolNewCache();
        c->kind = GD_VOL_U8;
        for (int a = 0; a < 3; ++a) c->dims[a] = kN;
        c->data_min = 0;
        c->data_max = 255;
        InitMinMaxArrayU8Bit(c, &geom);
        std::vector<uint32_t> words(256);
        for (int v = 0; v < 256; ++v) {
            const uint32_t a = v < 70 ? 0 : static_cast<uint32_t>((v - 70) * 40 / 185);
            words[static_cast<size_t>(v)] = a | (static_cast<uint32_t>(v) << 8) |
                                            (static_cast<uint32_t>(255 - v) << 16) | (160u << 24);
        }
        VolSetARGB(c, words.data(), GD_VOL_U8);
        geom.render_cache = c;
    }
    ~Scene() { GDsw_volume_free(&geom); }
};

void BM_SwVolumeTrilinear(benchmark::State& st) {
    static Scene scene;
    const int kept = kt::thread_count();
    kt::set_thread_count(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        std::fill(scene.frame.begin(), scene.frame.end(), 0u);
        std::fill(scene.depth.begin(), scene.depth.end(), uint32_t{0});
        GDsw_volume(&scene.geom, &scene.state);
        benchmark::ClobberMemory();
    }
    const GDvol_stats s = GDvol_last_stats();
    st.counters["skipped"] = s.rays ? static_cast<double>(s.rays_skipped) / static_cast<double>(s.rays) : 0.0;
    st.counters["cells_per_ray"] = s.rays ? static_cast<double>(s.cells) / static_cast<double>(s.rays) : 0.0;
    kt::set_thread_count(kept);  // the process's pool: the next benchmark runs on what it had
}
BENCHMARK(BM_SwVolumeTrilinear)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The toolkit's median pass in milliseconds on the volume's bytes in `raw`, or negative.
double volume_toolkit_ms(const std::string& raw, int threads) {
    if (!std::getenv("DISPLAY")) return -1;
    const char* py = std::getenv("KT_REFERENCE_PYTHON");
    const std::string python = py && *py ? py : "/usr/bin/python3";
    const std::string script = std::string(KT_BENCH_SOURCE_V) + "/../bench/sw_volume_reference.py";
    if (!std::filesystem::exists(script)) return -1;
    const std::string command = "'" + python + "' '" + script + "' '" + raw + "' " +
                                std::to_string(kN) + " " + std::to_string(kW) + " " +
                                std::to_string(threads) + " 5 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) return -1;
    double ms = -1;
    return std::sscanf(out.c_str(), "ms %lf", &ms) == 1 ? ms : -1;
}

void BM_SwVolumeBesideToolkit(benchmark::State& st) {
    static Scene scene;
    static kt_bench::ScratchFolder scratch("kt_volume");
    static const std::string raw = [] {
        if (scratch.dir.empty()) return std::string();
        const std::string path = scratch.file("volume.raw");
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return std::string();
        const bool ok = std::fwrite(scene.values.data(), 1, scene.values.size(), f) ==
                        scene.values.size();
        return kt_bench::close_synced(f) && ok ? path : std::string();
    }();
    const int threads = static_cast<int>(st.range(0));
    const int kept = kt::thread_count();
    kt::set_thread_count(threads);
    std::vector<double> ours, toolkit;
    for (auto _ : st) {
        std::vector<double> round;
        for (int i = 0; i < 5; ++i) {
            std::fill(scene.frame.begin(), scene.frame.end(), 0u);
            std::fill(scene.depth.begin(), scene.depth.end(), uint32_t{0});
            const auto t0 = std::chrono::steady_clock::now();
            GDsw_volume(&scene.geom, &scene.state);
            round.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
        }
        ours.push_back(kt_bench::median(round));
        st.SetIterationTime(ours.back() / 1e3);
        const double t = raw.empty() ? -1 : volume_toolkit_ms(raw, threads);
        if (t > 0) toolkit.push_back(t);
    }
    kt::set_thread_count(kept);
    st.counters["ms"] = kt_bench::median(ours);
    if (toolkit.empty()) {
        st.SetLabel("no toolkit to compare with (VTK bindings or DISPLAY missing)");
        return;
    }
    st.counters["toolkit_ms"] = kt_bench::median(toolkit);
    st.counters["over_toolkit"] = kt_bench::median(ours) / kt_bench::median(toolkit);
}
BENCHMARK(BM_SwVolumeBesideToolkit)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
