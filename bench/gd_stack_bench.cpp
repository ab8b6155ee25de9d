// The state stack under a long traversal: a level that records many changes of saved bytes
// (colours, matrices) and is popped once. Changes per second are the figures that count; they
// should not fall as the level grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_view.h"

namespace {

void restore_nothing(GDrender_view*, intptr_t, const void*) {}

void BM_StackLevelOfChanges(benchmark::State& state) {
    const int64_t n = state.range(0);
    const int size = static_cast<int>(state.range(1));
    auto view = std::make_unique<GDview>();
    GDstack_create(view.get());
    unsigned char bytes[64] = {1, 2, 3};
    for (auto _ : state) {
        GDstack_push(view.get());
        for (int64_t i = 0; i < n; ++i)
            GDstack_add(view.get(), "state_set_color", restore_nothing, 0, size, bytes);
        GDstack_pop(view.get());
        // A fresh stack each round, so that every round grows its room from the start.
        state.PauseTiming();
        GDstack_delete(view.get());
        GDstack_create(view.get());
        state.ResumeTiming();
    }
    GDstack_delete(view.get());
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_StackLevelOfChanges)
    ->Args({1000, 12})
    ->Args({100000, 12})
    ->Args({100000, 64})
    ->Args({1000000, 64});

}  // namespace
