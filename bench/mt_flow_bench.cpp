// Threaded scattered-to-uniform interpolation of a million points onto a 128³ grid (reach 1
// node), on 1, 2, 4 and all threads (argument 0; 1 runs the single-threaded interpolation),
// beside one plain pass over the points as the floor. Speed-up: the 1-thread time over the
// n-thread one.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "platform/base/dtype.h"
#include "platform/base/thread_pool.h"
#include "src/kernels/sctintrp.h"
#include "src/modules/modules.h"

namespace {

constexpr int64_t kMtFlowPoints = 1000000;
constexpr int64_t kMtFlowGrid = 128;

// CPU time of the whole process (every thread) in milliseconds, beside the wall time.
double mt_flow_process_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

kt_bench::ScatteredCloud& mt_flow_cloud() {
    static kt_bench::ScatteredCloud c = kt_bench::make_scattered_cloud(kMtFlowPoints, kMtFlowGrid);
    return c;
}

void BM_MtFlowScatToUniform(benchmark::State& state) {
    kt_bench::ScatteredCloud& c = mt_flow_cloud();
    std::vector<float>& out = c.out;
    const int threads = state.range(0) == 0 ? kt::hardware_threads() : int(state.range(0));
    kt::set_thread_count(threads);
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    const int64_t dims[3] = {kMtFlowGrid, kMtFlowGrid, kMtFlowGrid};
    const double cpu0 = mt_flow_process_ms();
    for (auto _ : state) {
        int32_t reach[3] = {1, 1, 1};
        int32_t flag = 0;
        const float null_value = 0;
        const int r =
            threads > 1
                ? UTILmt_scat_interp(threads, kMtFlowPoints, 3, c.xyz.data(), DTYPE_FLOAT, 1,
                                     c.values.data(), lo, hi, 3, dims, reach, 2, &flag, &null_value,
                                     out.data())
                : UTILscat_interp(kMtFlowPoints, 3, c.xyz.data(), DTYPE_FLOAT, 1, c.values.data(),
                                  lo, hi, 3, dims, reach, 2, &flag, &null_value, out.data());
        if (r != 1) {
            state.SkipWithError("interpolation failed");
            break;
        }
    }
    state.counters["process_cpu_ms"] = (mt_flow_process_ms() - cpu0) / double(state.iterations());
    kt::set_thread_count(0);
    state.SetItemsProcessed(state.iterations() * kMtFlowPoints);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_MtFlowScatToUniform)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: one pass over the points' coordinates.
void BM_MtFlowInputPass(benchmark::State& state) {
    const kt_bench::ScatteredCloud& c = mt_flow_cloud();
    for (auto _ : state) {
        float sum = 0;
        for (float v : c.xyz) sum += v;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MtFlowInputPass)->Unit(benchmark::kMillisecond);

}  // namespace
