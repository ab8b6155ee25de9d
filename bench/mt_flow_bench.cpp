// Threaded scattered-to-uniform interpolation of a million points onto a 128³ grid (reach 1
// node), on 1, 2, 4 and all threads (argument 0; 1 runs the single-threaded interpolation),
// beside one plain pass over the points as the floor. Speed-up: the 1-thread time over the
// n-thread one.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <vector>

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

struct MtFlowCloud {
    std::vector<float> xyz;
    std::vector<float> values;
    std::vector<float> out;
};

const MtFlowCloud& mt_flow_cloud() {
    static const MtFlowCloud* c = [] {
        auto* cloud = new MtFlowCloud;
        uint32_t s = 7u;
        for (int64_t i = 0; i < kMtFlowPoints; ++i) {
            float p[3];
            for (float& a : p) {
                s = s * 1664525u + 1013904223u;
                a = static_cast<float>(s >> 8) / 16777216.0f;
            }
            cloud->xyz.insert(cloud->xyz.end(), p, p + 3);
            cloud->values.push_back(p[0] * p[1] + p[2]);
        }
        cloud->out.resize(size_t(kMtFlowGrid * kMtFlowGrid * kMtFlowGrid));
        return cloud;
    }();
    return *c;
}

void BM_MtFlowScatToUniform(benchmark::State& state) {
    const MtFlowCloud& c = mt_flow_cloud();
    auto& out = const_cast<std::vector<float>&>(c.out);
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
    const MtFlowCloud& c = mt_flow_cloud();
    for (auto _ : state) {
        float sum = 0;
        for (float v : c.xyz) sum += v;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MtFlowInputPass)->Unit(benchmark::kMillisecond);

}  // namespace
