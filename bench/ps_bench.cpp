// The PostScript renderer on the large isosurface (gyroid_scene.h: about a million
// triangles with node colours, lit, 1024 x 1024): the page written from the view's cached
// geometry, lit and depth-sorted (or only pre-sorted), beside the software renderer's redraw of
// the same scene. Figures: "ps_ms" the page, "sw_ms" the software redraw, "ps_over_sw",
// "file_MB" and "MB_per_s" (the file's size over the page's time).
//
// BM_PostScriptDepthSort/n: the depth sort alone on n triangles of a folded sheet seen at a
// slant (many triangles overlapping on the page, each pair of neighbours sharing an edge):
// "ns_per_n_log2_n" stays level when the sort grows as n log n.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gyroid_scene.h"
#include "src/render/ps/vps_prim.h"

namespace {



double ps_ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The software renderer's redraw of the scene from its cache, median of a few.
double software_redraw_ms(benchmark::State& state) {
    gyroid_scene::Scene s;
    if (!gyroid_scene::make_scene(GD_RENDERER_SW, 0, &s, state)) return -1;
    GDview_render(s.view);
    std::vector<double> t;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        GDview_render(s.view);
        t.push_back(ps_ms_since(t0));
    }
    gyroid_scene::clear_scene();
    return kt_bench::median(t);
}

void BM_PostScriptPage(benchmark::State& state) {
    const int sort = static_cast<int>(state.range(0));
    const std::string file =
        (std::filesystem::temp_directory_path() / "kt_ps_bench.eps").string();
    const std::string output = "GDM.DefaultPSOutput page { file = \"" + file +
                               "\"; depthSort = " + std::to_string(sort) + "; };\n";
    gyroid_scene::Scene s;
    if (!gyroid_scene::make_scene(GD_RENDERER_PS, 0, &s, state, gyroid_scene::with_output("output => <-.page;", output))) return;
    GDview_render(s.view);  // converts the geometry into the view's cache
    std::vector<double> t;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        GDview_render(s.view);
        t.push_back(ps_ms_since(t0));
    }
    gyroid_scene::clear_scene();
    const double ps = kt_bench::median(t);
    const double mb = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    std::filesystem::remove(file);
    const double sw = software_redraw_ms(state);
    state.counters["triangles"] = static_cast<double>(s.triangles);
    state.counters["ps_ms"] = ps;
    state.counters["file_MB"] = mb;
    state.counters["MB_per_s"] = ps > 0 ? mb / (ps / 1e3) : 0;
    if (sw > 0) {
        state.counters["sw_ms"] = sw;
        state.counters["ps_over_sw"] = ps / sw;
    }
    state.SetLabel(sort ? "lit, depth-sorted" : "lit, pre-sorted only");
}
BENCHMARK(BM_PostScriptPage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// n triangles of a sheet folded in waves along x and seen at a slant, so that the folds hide
// one another on the page.
std::vector<VpsPrim*> folded_sheet(int64_t n) {
    const int side = static_cast<int>(std::sqrt(static_cast<double>(n) / 2.0));
    std::vector<VpsPrim*> out;
    out.reserve(static_cast<size_t>(2) * side * side);
    auto at = [side](int i, int j) {
        const float u = float(i) / float(side), v = float(j) / float(side);
        const float fold = 0.08f * std::sin(12.0f * u);
        // Seen from above and in front: y on the page mixes depth into height.
        return VpsVec3(0.1f + 0.8f * u, 0.2f + 0.6f * v + 2.0f * fold, 0.5f + 0.3f * v - fold);
    };
    const VpsVec3 grey(0.5f, 0.5f, 0.5f);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const VpsVec3 a[3] = {at(i, j), at(i + 1, j), at(i + 1, j + 1)};
            const VpsVec3 b[3] = {at(i, j), at(i + 1, j + 1), at(i, j + 1)};
            out.push_back(new VpsPrimTriFlt(true, a, grey));
            out.push_back(new VpsPrimTriFlt(true, b, grey));
        }
    return out;
}

void BM_PostScriptDepthSort(benchmark::State& state) {
    const int64_t n = state.range(0);
    VpsPS ps;
    uint64_t placed = 0, made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        VpsPrimArray a;
        std::vector<VpsPrim*> prims = folded_sheet(n);
        made = prims.size();
        for (VpsPrim* p : prims) a.append(p);
        state.ResumeTiming();
        a.sortByDepth();
        a.depthSort(ps);
        placed = a.count();
        state.PauseTiming();
        a.clear();
        state.ResumeTiming();
    }
    const double nn = static_cast<double>(made);
    state.counters["triangles"] = nn;
    state.counters["written"] = static_cast<double>(placed);
    state.counters["ns_per_n_log2_n"] = benchmark::Counter(
        nn * std::log2(nn) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_PostScriptDepthSort)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
