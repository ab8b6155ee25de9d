// Colouring values through a datamap: the bulk path every whole-array lookup runs, the per-value
// path beside it, and the floor of one pass that reads a float and writes a word per value.
// Values per second are the figures that count.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <random>

#include "bench_support.h"
#include "platform/om/om.h"
#include "src/dmap/dmap.h"

namespace {

// A grey ramp of one range of 256 entries over 0..255, made once as the program makes it.
Dmap* grey_datamap() {
    static Dmap* d = [] {
        KTdmap_register();
        if (!kt_bench::load_object_definitions({"dmap.v"}) ||
            OMparse_buffer(OMinst_obj, "DMAP.GreyDatamap dmap_bench_grey;", 0) != 1)
            return static_cast<Dmap*>(nullptr);
        return DmapOf(OMfind_str_subobj(OMinst_obj, "dmap_bench_grey", 0));
    }();
    return d;
}

// The same, or null after marking the benchmark skipped.
Dmap* grey_datamap(benchmark::State& state) {
    Dmap* d = grey_datamap();
    if (!d) state.SkipWithError("no datamap");
    return d;
}

// Values over the range and a little past both ends.
struct Data {
    std::unique_ptr<float[]> in;
    std::unique_ptr<uint32_t[]> out;
};

Data make_data(int64_t n) {
    Data d{std::make_unique<float[]>(static_cast<size_t>(n)), std::make_unique<uint32_t[]>(static_cast<size_t>(n))};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-10.0f, 265.0f);
    for (int64_t i = 0; i < n; ++i) d.in[i] = u(rng);
    for (int64_t i = 0; i < n; ++i) d.out[i] = 0;
    return d;
}

void BM_DmapBulkARGB(benchmark::State& state) {
    Dmap* dm = grey_datamap(state);
    if (!dm) return;
    const int64_t n = state.range(0);
    Data d = make_data(n);
    // One row of all the values, as an image or a node array is coloured.
    const int width = static_cast<int>(n / 100);
    for (auto _ : state) {
        DmapGetARGBs(dm, d.in.get(), d.out.get(), 4, width, 100, width, width, nullptr, 0);
        benchmark::DoNotOptimize(d.out.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DmapBulkARGB)->Arg(1 << 20)->Arg(100000000)->Unit(benchmark::kMillisecond);

void BM_DmapBulkColors(benchmark::State& state) {
    Dmap* dm = grey_datamap(state);
    if (!dm) return;
    const int64_t n = state.range(0);
    Data d = make_data(n);
    auto rgb = std::make_unique<float[]>(3 * static_cast<size_t>(n));
    for (auto _ : state) {
        DmapGetColors(dm, d.in.get(), rgb.get(), 4, n);
        benchmark::DoNotOptimize(rgb.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DmapBulkColors)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_DmapPerValue(benchmark::State& state) {
    Dmap* dm = grey_datamap(state);
    if (!dm) return;
    const int64_t n = state.range(0);
    Data d = make_data(n);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) d.out[i] = dm->lookupEntry(d.in[i])->packA;
        benchmark::DoNotOptimize(d.out.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DmapPerValue)->Arg(1 << 20)->Arg(100000000)->Unit(benchmark::kMillisecond);

// The floor: read each float, write four bytes.
void BM_DmapFloor(benchmark::State& state) {
    const int64_t n = state.range(0);
    Data d = make_data(n);
    for (auto _ : state) {
        const float* in = d.in.get();
        uint32_t* out = d.out.get();
        for (int64_t i = 0; i < n; ++i) out[i] = std::bit_cast<uint32_t>(in[i]) | 0xFFu;
        benchmark::DoNotOptimize(d.out.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DmapFloor)->Arg(1 << 20)->Arg(100000000)->Unit(benchmark::kMillisecond);

}  // namespace
