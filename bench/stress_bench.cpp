// Principal stresses of 10^6 symmetric tensors on one thread, next to the floor of a plain pass
// in the same run that reads the six tensor values and writes the twelve results of every node
// (three values, nine direction components). The tensors are a general stress state (all six
// values non-zero, drawn from a fixed sequence) and a plane one (zz, yz and zx 0, as around the
// plate with a hole). Rates are nodes per second; outputs are written once before timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "src/kernels/stress_tensor.h"

namespace {

constexpr int64_t kNodes = 1000000;

std::vector<float> tensors(bool plane) {
    std::vector<float> t(static_cast<size_t>(6 * kNodes));
    uint32_t seed = 2463534242u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return static_cast<float>(seed % 20001) / 10000.0f - 1.0f;
    };
    for (int64_t i = 0; i < kNodes; ++i) {
        float* v = &t[static_cast<size_t>(6 * i)];
        for (int c = 0; c < 6; ++c) v[c] = next();
        if (plane) v[2] = v[4] = v[5] = 0;
    }
    return t;
}

const std::vector<float>& general() {
    static const std::vector<float> t = tensors(false);
    return t;
}
const std::vector<float>& plane() {
    static const std::vector<float> t = tensors(true);
    return t;
}

void rates(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kNodes);
}

// One read of the six values and one write of the twelve results per node.
void BM_StressFloor(benchmark::State& state) {
    const std::vector<float>& t = general();
    std::vector<float> values(static_cast<size_t>(3 * kNodes), 1.0f);
    std::vector<float> dirs(static_cast<size_t>(9 * kNodes), 1.0f);
    for (auto _ : state) {
        const float* in = t.data();
        float* v = values.data();
        float* d = dirs.data();
        for (int64_t i = 0; i < kNodes; ++i, in += 6, v += 3, d += 9) {
            v[0] = in[0];
            v[1] = in[1];
            v[2] = in[2];
            d[0] = in[3];
            d[1] = in[4];
            d[2] = in[5];
            d[3] = in[0] + in[3];
            d[4] = in[1] + in[4];
            d[5] = in[2] + in[5];
            d[6] = in[0] - in[3];
            d[7] = in[1] - in[4];
            d[8] = in[2] - in[5];
        }
        benchmark::ClobberMemory();
    }
    rates(state);
}
BENCHMARK(BM_StressFloor)->Unit(benchmark::kMillisecond);

void principal(benchmark::State& state, const std::vector<float>& t) {
    std::vector<float> values(static_cast<size_t>(3 * kNodes), 1.0f);
    std::vector<float> dirs(static_cast<size_t>(9 * kNodes), 1.0f);
    for (auto _ : state) {
        principal_stresses(kNodes, t.data(), values.data(), dirs.data());
        benchmark::ClobberMemory();
    }
    rates(state);
}

void BM_PrincipalStressesGeneral(benchmark::State& state) {
    principal(state, general());
}
BENCHMARK(BM_PrincipalStressesGeneral)->Unit(benchmark::kMillisecond);

void BM_PrincipalStressesPlane(benchmark::State& state) {
    principal(state, plane());
}
BENCHMARK(BM_PrincipalStressesPlane)->Unit(benchmark::kMillisecond);

}  // namespace
