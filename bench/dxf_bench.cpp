// Merging the corners of a drawing into shared nodes (the DXF reader's point index): a grid of
// quadrilaterals whose every inner corner is met four times. Time per corner should stay flat as
// the drawing grows (the merge is not quadratic); Complexity reports the fitted order.
//
// Notes (release build, one core): see the report of the change that added this file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>

#include "src/georead/point_tree.h"

namespace {

void BM_DxfMergeGridCorners(benchmark::State& state) {
    const int64_t n = state.range(0);  // quads per side
    int64_t corners = 0;
    for (auto _ : state) {
        point_tree t;
        corners = 0;
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < n; ++i)
                for (int c = 0; c < 4; ++c) {
                    const float x = float(i + (c == 1 || c == 2)) * 0.1f;
                    const float y = float(j + (c >= 2)) * 0.1f;
                    benchmark::DoNotOptimize(t.insert(x, y, 0.5f));
                    ++corners;
                }
        benchmark::DoNotOptimize(t.count());
    }
    state.SetItemsProcessed(state.iterations() * corners);
    state.SetComplexityN(corners);
}
// Points that are not numbers (NaN) equal no point: each is a node of its own, and merging n
// of them must cost about n, as for points that are numbers.
void BM_MergeNotANumberPoints(benchmark::State& state) {
    const int64_t n = state.range(0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto _ : state) {
        point_tree t;
        for (int64_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(t.insert(nan, float(i % 7), float(i % 5)));
        benchmark::DoNotOptimize(t.count());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_MergeNotANumberPoints)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DxfMergeGridCorners)
    ->RangeMultiplier(4)
    ->Range(64, 1024)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
