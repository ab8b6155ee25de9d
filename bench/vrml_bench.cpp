// The million-triangle isosurface of the large-scene benchmarks (gyroid_scene.h) written as a
// VRML 2.0 world by the VRML renderer, beside the software renderer's redraw of the same scene.
//
// Figures: "vrml_ms", one redraw of the view on the VRML renderer from the object's cached
// geometry (the whole world written to a file and put in place), "MB" the world's size and
// "MB_per_s" the rate it is written at; "sw_ms" the software renderer's redraw of the same view
// from its cache (1024 x 1024 pixels, read back), and "vrml_over_sw" the ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.h"
#include "gyroid_scene.h"
#include "src/render/vrml/vrml_backend.h"

namespace {

double redraw_ms(GDview* v, bool read_back) {
    const auto t0 = std::chrono::steady_clock::now();
    GDview_render(v);
    if (read_back && v->ops.view_get_image) {
        GDimage im{};
        v->ops.view_get_image(v, &im);
        std::free(im.pixels);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_VrmlWorldBesideSoftware(benchmark::State& state) {
    if (!gyroid_scene::start()) return state.SkipWithError("the graphics display did not start");
    static const int registered = GDvrml_register();
    if (registered != 1) return state.SkipWithError("the VRML renderer did not register");
    const std::string path =
        (std::filesystem::temp_directory_path() / "kt_vrml_bench.wrl").string();
    std::vector<double> sw, vrml;
    int64_t triangles = 0;
    uintmax_t bytes = 0;
    for (auto _ : state) {
        gyroid_scene::Scene s;
        if (!gyroid_scene::make_scene(GD_RENDERER_SW, 0, &s, state)) return;
        redraw_ms(s.view, true);  // converts the surface into the cache
        sw.push_back(redraw_ms(s.view, true));
        gyroid_scene::clear_scene();
        if (!gyroid_scene::make_scene(
                GD_RENDERER_VRML, 0, &s, state,
                gyroid_scene::with_output(
                    "output => <-.world;",
                    "GDM.DefaultVRMLOutput world { file = \"" + path + "\"; protocol = 1; };\n")))
            return;
        redraw_ms(s.view, false);
        vrml.push_back(redraw_ms(s.view, false));
        triangles = s.triangles;
        std::error_code ec;
        bytes = std::filesystem::file_size(path, ec);
        gyroid_scene::clear_scene();
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (bytes == 0) return state.SkipWithError("no world was written");
    const double sw_ms = kt_bench::median(sw), vrml_ms = kt_bench::median(vrml);
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["sw_ms"] = sw_ms;
    state.counters["vrml_ms"] = vrml_ms;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["MB_per_s"] = static_cast<double>(bytes) / 1e6 / (vrml_ms / 1e3);
    state.counters["vrml_over_sw"] = vrml_ms / sw_ms;
}
BENCHMARK(BM_VrmlWorldBesideSoftware)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
