// Line-integral convolution of a 1024² vortex, and a million scattered points accumulated onto a
// 128³ grid, each on 1, 2, 4 and 8 threads; beside them the toolkit's nearest counterparts of
// the scatter on 8 threads (bench/voxel_scatter_reference.py under /usr/bin/python3, or
// $KT_REFERENCE_PYTHON, on the same points: vtkShepardMethod and vtkGaussianSplatter reaching
// one cell) and one plain pass over the points as the floor. Speed-up: the 1-thread time over
// the n-thread one.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/base/dtype.h"
#include "platform/base/thread_pool.h"
#include "src/dv/lic_texture.h"
#include "src/dv/voxel_scatter.h"

namespace {

constexpr int64_t kLicSide = 1024;
constexpr int64_t kVoxelPoints = 1000000;
constexpr int64_t kVoxelGrid = 128;

// CPU time of the whole process (every thread) in milliseconds, beside the wall time: on a
// machine shared with other work the wall time of many threads says less than the work done.
double lic_voxel_process_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

struct LicBenchInput {
    std::vector<float> vectors;
    std::vector<unsigned char> noise;
    std::vector<float> magnitude;
    std::vector<unsigned char> image;
};

// A vortex about the centre with a slow drift, so the walks run their full length.
const LicBenchInput& lic_bench_input() {
    static const LicBenchInput* in = [] {
        auto* d = new LicBenchInput;
        const double c = 0.5 * (kLicSide - 1);
        for (int64_t j = 0; j < kLicSide; ++j)
            for (int64_t i = 0; i < kLicSide; ++i) {
                d->vectors.push_back(static_cast<float>(-(j - c) + 40));
                d->vectors.push_back(static_cast<float>(i - c));
            }
        d->noise.resize(size_t(kLicSide * kLicSide));
        KTlic_noise(kLicSide * kLicSide, 0.5, d->noise.data());
        d->magnitude.resize(size_t(kLicSide * kLicSide));
        d->image.resize(size_t(4 * kLicSide * kLicSide));
        return d;
    }();
    return *in;
}

void BM_LicTexture(benchmark::State& state) {
    auto& in = const_cast<LicBenchInput&>(lic_bench_input());
    const int threads = int(state.range(0));
    kt::set_thread_count(threads);
    KTlicParams params;
    params.line = 20;
    params.rate = 0.5;
    const double cpu0 = lic_voxel_process_ms();
    for (auto _ : state) {
        if (KTlic_image(params, in.vectors.data(), 2, kLicSide, kLicSide, in.noise.data(),
                        in.magnitude.data(), in.image.data()) != 1) {
            state.SkipWithError("the image failed");
            break;
        }
        benchmark::DoNotOptimize(in.image.data());
    }
    state.counters["process_cpu_ms"] = (lic_voxel_process_ms() - cpu0) / double(state.iterations());
    kt::set_thread_count(0);
    state.SetItemsProcessed(state.iterations() * kLicSide * kLicSide);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_LicTexture)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

kt_bench::ScatteredCloud& voxel_bench_cloud() {
    static kt_bench::ScatteredCloud c = kt_bench::make_scattered_cloud(kVoxelPoints, kVoxelGrid);
    return c;
}

// Inverse squared distances to the corners of each point's cell (option 0, order 2, reach 1).
void BM_VoxelScatter(benchmark::State& state) {
    kt_bench::ScatteredCloud& c = voxel_bench_cloud();
    std::vector<float>& out = c.out;
    const int threads = int(state.range(0));
    kt::set_thread_count(threads);
    KTvoxelGrid g;
    g.nspace = 3;
    for (int a = 0; a < 3; ++a) {
        g.dims[a] = kVoxelGrid;
        g.min[a] = 0;
        g.max[a] = 1;
    }
    KTvoxel_grid_finish(&g);
    KTvoxelOptions opt;
    opt.option = KT_VOXEL_MEAN;
    opt.order = 2;
    opt.normal = 0;
    const KTvoxelSource source{c.values.data(), DTYPE_FLOAT, 1, 0};
    const KTvoxelTarget target{out.data(), DTYPE_FLOAT};
    const double cpu0 = lic_voxel_process_ms();
    for (auto _ : state) {
        KTvoxel_fill_null(out.data(), DTYPE_FLOAT, g.nnodes, 0.0);
        if (KTvoxel_scatter(opt, g, kVoxelPoints, c.xyz.data(), 1, &source, &target) != 1) {
            state.SkipWithError("the scatter failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["process_cpu_ms"] = (lic_voxel_process_ms() - cpu0) / double(state.iterations());
    kt::set_thread_count(0);
    state.SetItemsProcessed(state.iterations() * kVoxelPoints);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_VoxelScatter)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: one pass over the points' coordinates.
void BM_VoxelScatterInputPass(benchmark::State& state) {
    const kt_bench::ScatteredCloud& c = voxel_bench_cloud();
    for (auto _ : state) {
        float sum = 0;
        for (float v : c.xyz) sum += v;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_VoxelScatterInputPass)->Unit(benchmark::kMillisecond);

// ---- the toolkit ----

bool voxel_toolkit(const std::string& what, double* seconds, double* items) {
    const char* py = std::getenv("KT_REFERENCE_PYTHON");
    const std::string python = py && *py ? py : "/usr/bin/python3";
    const std::string script =
        std::string(KT_BENCH_SOURCE_V) + "/../bench/voxel_scatter_reference.py";
    if (access(python.c_str(), X_OK) != 0 || access(script.c_str(), R_OK) != 0) return false;
    const std::string cmd = python + " " + script + " " + what + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[512];
    bool got = false;
    while (std::fgets(line, sizeof line, p))
        if (std::sscanf(line, "seconds=%lf items=%lf", seconds, items) == 2) got = true;
    return pclose(p) == 0 && got;
}

void voxel_run_toolkit(benchmark::State& state, const std::string& what) {
    double seconds = 0, items = 0;
    if (!voxel_toolkit(what, &seconds, &items)) {
        state.SkipWithError("no toolkit (python3 with VTK's bindings)");
        return;
    }
    for (auto _ : state) state.SetIterationTime(seconds);
    state.SetItemsProcessed(static_cast<int64_t>(items) * state.iterations());
    state.counters["threads"] = 8;
}

void BM_ToolkitShepardMethod(benchmark::State& state) {
    voxel_run_toolkit(state, "shepard " + std::to_string(kVoxelPoints) + " 8");
}
BENCHMARK(BM_ToolkitShepardMethod)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ToolkitGaussianSplatter(benchmark::State& state) {
    voxel_run_toolkit(state, "gaussian " + std::to_string(kVoxelPoints) + " 8");
}
BENCHMARK(BM_ToolkitGaussianSplatter)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
