// The array kernels on a 256^3 float array (64 MiB), next to the floors of plain passes over
// the same data in the same run: a block copy into a second array (one read and one write of
// every value) and a read-only sum, which bound filtering, masking, clamping and blending (each
// reads and writes every value); and downsizing by 2 written as three plain loops, which bounds
// the kernel's general walk (it writes an eighth and reads the lines that hold what it keeps).
// Rates are source values per second. Outputs are written once before timing, so no run pays
// for first touches of fresh pages.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/dtype.h"
#include "src/kernels/array_ops.h"

namespace {

constexpr int64_t kSide = 256;
constexpr int64_t kValues = kSide * kSide * kSide;

const std::vector<float>& field() {
    static const std::vector<float> f = [] {
        std::vector<float> v(static_cast<size_t>(kValues));
        for (int64_t k = 0, n = 0; k < kSide; ++k)
            for (int64_t j = 0; j < kSide; ++j)
                for (int64_t i = 0; i < kSide; ++i, ++n)
                    v[static_cast<size_t>(n)] = std::sin(0.05f * static_cast<float>(i)) *
                                                    std::cos(0.03f * static_cast<float>(j)) +
                                                0.01f * static_cast<float>(k);
        return v;
    }();
    return f;
}

// An output array of n floats, already faulted in.
std::vector<float> output(int64_t n) {
    return std::vector<float>(static_cast<size_t>(n), 1.0f);
}

void rates(benchmark::State& state, int64_t values) {
    state.SetItemsProcessed(state.iterations() * values);
    state.SetBytesProcessed(state.iterations() * values * static_cast<int64_t>(sizeof(float)));
}

void BM_FloorCopy256(benchmark::State& state) {
    const std::vector<float>& in = field();
    std::vector<float> out = output(kValues);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
        benchmark::ClobberMemory();
    }
    rates(state, kValues);
}
BENCHMARK(BM_FloorCopy256)->Unit(benchmark::kMillisecond);

void BM_FloorSum256(benchmark::State& state) {
    const std::vector<float>& in = field();
    for (auto _ : state) {
        float sum = 0;
        for (float v : in) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    rates(state, kValues);
}
BENCHMARK(BM_FloorSum256)->Unit(benchmark::kMillisecond);

// Filtering the whole array as one node list with k weights (1, 2, ..., 2, 1).
void BM_Filter256(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    std::vector<float> w(static_cast<size_t>(k), 2.0f);
    w.front() = w.back() = 1.0f;
    const std::vector<float>& in = field();
    std::vector<float> out = output(kValues);
    for (auto _ : state) {
        if (UTILfilter(k, w.data(), kValues, 1, DTYPE_FLOAT, in.data(), out.data()) != 1)
            state.SkipWithError("filter failed");
        benchmark::ClobberMemory();
    }
    rates(state, kValues);
}
BENCHMARK(BM_Filter256)->Arg(3)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond);

// Downsizing by 2 written as three plain loops: the floor of the kernel's general walk.
void BM_FloorDownsizeLoop256(benchmark::State& state) {
    const std::vector<float>& in = field();
    std::vector<float> out = output(kValues / 8);
    for (auto _ : state) {
        float* o = out.data();
        for (int64_t k = 0; k < kSide; k += 2)
            for (int64_t j = 0; j < kSide; j += 2) {
                const float* row = in.data() + (k * kSide + j) * kSide;
                for (int64_t i = 0; i < kSide; i += 2) *o++ = row[i];
            }
        benchmark::ClobberMemory();
    }
    rates(state, kValues);
}
BENCHMARK(BM_FloorDownsizeLoop256)->Unit(benchmark::kMillisecond);

// Downsizing by the same factor on each axis.
void BM_Downsize256(benchmark::State& state) {
    const int64_t f = state.range(0);
    const int64_t dims[] = {kSide, kSide, kSide}, factors[] = {f, f, f};
    const int64_t kept = (kSide + f - 1) / f;
    const std::vector<float>& in = field();
    std::vector<float> out = output(kept * kept * kept);
    for (auto _ : state) {
        if (UTILdownsize(3, dims, factors, DTYPE_FLOAT, in.data(), out.data()) != 1)
            state.SkipWithError("downsize failed");
        benchmark::ClobberMemory();
    }
    rates(state, kValues);
}
BENCHMARK(BM_Downsize256)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Downsizing the last axis only: whole slabs move as single blocks.
void BM_DownsizeSlabs256(benchmark::State& state) {
    const int64_t dims[] = {kSide, kSide, kSide}, factors[] = {1, 1, 2};
    const std::vector<float>& in = field();
    std::vector<float> out = output(kValues / 2);
    for (auto _ : state) {
        if (UTILdownsize(3, dims, factors, DTYPE_FLOAT, in.data(), out.data()) != 1)
            state.SkipWithError("downsize failed");
        benchmark::ClobberMemory();
    }
    rates(state, kValues);
}
BENCHMARK(BM_DownsizeSlabs256)->Unit(benchmark::kMillisecond);

// Nearest-node resampling onto 171^3, a size no factor gives.
void BM_Resample256(benchmark::State& state) {
    const int64_t sd[] = {kSide, kSide, kSide}, dd[] = {171, 171, 171};
    const std::vector<float>& in = field();
    std::vector<float> out = output(171 * 171 * 171);
    for (auto _ : state) {
        if (UTILresample(3, sd, dd, 1, DTYPE_FLOAT, in.data(), out.data()) != 1)
            state.SkipWithError("resample failed");
        benchmark::ClobberMemory();
    }
    rates(state, kValues);
}
BENCHMARK(BM_Resample256)->Unit(benchmark::kMillisecond);

// Masking the array by its own values between two bounds (about half rejected).
void BM_ThresholdMask256(benchmark::State& state) {
    const std::vector<float>& in = field();
    std::vector<float> out = output(kValues);
    for (auto _ : state) {
        if (UTILthreshold(kValues, in.data(), 1, 0, DTYPE_FLOAT, 0, nullptr, 1, 0.0, 1, 1.5,
                          in.data(), 1, DTYPE_FLOAT, -1.0, out.data()) != 1)
            state.SkipWithError("threshold failed");
        benchmark::ClobberMemory();
    }
    rates(state, kValues);
}
BENCHMARK(BM_ThresholdMask256)->Unit(benchmark::kMillisecond);

void BM_Clamp256(benchmark::State& state) {
    const std::vector<float>& in = field();
    std::vector<float> out = output(kValues);
    for (auto _ : state) {
        if (UTILclamp(kValues, in.data(), 1, 0, DTYPE_FLOAT, 0, nullptr, 1, -0.5, 1, 0.5,
                      out.data()) != 1)
            state.SkipWithError("clamp failed");
        benchmark::ClobberMemory();
    }
    rates(state, kValues);
}
BENCHMARK(BM_Clamp256)->Unit(benchmark::kMillisecond);

void BM_Blend256(benchmark::State& state) {
    const std::vector<float>& in = field();
    std::vector<float> out = output(kValues);
    for (auto _ : state) {
        if (UTILinterpolate(kValues, 0.3, DTYPE_FLOAT, in.data(), out.data(), out.data()) != 1)
            state.SkipWithError("blend failed");
        benchmark::ClobberMemory();
    }
    rates(state, kValues);
}
BENCHMARK(BM_Blend256)->Unit(benchmark::kMillisecond);

// The array as 4M nodes of four components: one component extracted (a scalar from a vector
// field) and three assembled in reverse order, which read the whole array and write a quarter
// or three quarters of it.
constexpr int64_t kNodes4 = kValues / 4;

void BM_ExtractScalar256(benchmark::State& state) {
    const std::vector<float>& in = field();
    std::vector<float> out = output(kNodes4);
    for (auto _ : state) {
        if (UTILextract_scalar(kNodes4, 4, in.data(), DTYPE_FLOAT, 1, out.data()) != 1)
            state.SkipWithError("extraction failed");
        benchmark::ClobberMemory();
    }
    rates(state, kValues);
}
BENCHMARK(BM_ExtractScalar256)->Unit(benchmark::kMillisecond);

void BM_ExtractVector256(benchmark::State& state) {
    const std::vector<float>& in = field();
    std::vector<float> out = output(kNodes4 * 3);
    const void* sources[] = {in.data(), in.data(), in.data()};
    const int32_t veclens[] = {4, 4, 4}, comps[] = {2, 1, 0};
    for (auto _ : state) {
        if (UTILextract_vector(kNodes4, veclens, sources, DTYPE_FLOAT, 3, comps, out.data()) != 1)
            state.SkipWithError("extraction failed");
        benchmark::ClobberMemory();
    }
    rates(state, kValues);
}
BENCHMARK(BM_ExtractVector256)->Unit(benchmark::kMillisecond);

// Gathering every other node of the four-component array, as the shrink module gathers the
// kept nodes (in order, whole vectors).
void BM_Gather256(benchmark::State& state) {
    const std::vector<float>& in = field();
    std::vector<int64_t> indices(static_cast<size_t>(kNodes4 / 2));
    for (size_t k = 0; k < indices.size(); ++k) indices[k] = static_cast<int64_t>(2 * k);
    std::vector<float> out = output(kNodes4 / 2 * 4);
    for (auto _ : state) {
        if (UTILcopy_array_list(kNodes4, 4, DTYPE_FLOAT, in.data(),
                                static_cast<int64_t>(indices.size()), indices.data(),
                                out.data()) != 1)
            state.SkipWithError("gather failed");
        benchmark::ClobberMemory();
    }
    rates(state, kValues);
}
BENCHMARK(BM_Gather256)->Unit(benchmark::kMillisecond);

}  // namespace
