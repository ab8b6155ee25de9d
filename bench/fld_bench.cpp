// Mesh geometry: the coordinates of a uniform grid are generated row by row at memory speed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/fld/fld_internal.h"
#include "platform/om/om.h"

#include "bench_support.h"

namespace {

bool load_types() {
    return kt_bench::load_object_definitions({"gd.v", "templ.v"});
}

// Every iteration generates the whole array afresh (the kept copy is dropped first).
void BM_UniformCoordsGenerate(benchmark::State& state) {
    OMtest_reset();
    fld::drop_coord_cache();
    if (!load_types()) {
        state.SkipWithError("cannot load the field types");
        return;
    }
    const int64_t edge = state.range(0);
    OMobj_id field = FLDcreate(OMinst_obj, "Mesh_Unif Node_Data", "f");
    FLDset_nspace(field, 3);
    FLDset_ndim(field, 3);
    const int64_t dims[3] = {edge, edge, edge};
    FLDset_dims(field, dims);
    float points[6] = {0, 0, 0, 1, 2, 3};
    FLDset_points(field, points, 6, 0);
    const int64_t bytes = edge * edge * edge * 3 * static_cast<int64_t>(sizeof(float));
    for (auto _ : state) {
        fld::drop_coord_cache();
        float* c = nullptr;
        int64_t size = 0;
        if (FLDget_coord(field, &c, &size, 0) != 1) {
            state.SkipWithError("cannot generate the coordinates");
            break;
        }
        benchmark::DoNotOptimize(c[size - 1]);
        ARRfree(c);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    fld::drop_coord_cache();
    OMtest_reset();
}
BENCHMARK(BM_UniformCoordsGenerate)->Arg(256)->Unit(benchmark::kMillisecond);

// The yardstick: a new platform array of the same size written once. Where fresh pages are
// expensive, both take the time of the page faults.
void BM_FreshArrayFill(benchmark::State& state) {
    const int64_t edge = state.range(0);
    const int64_t count = edge * edge * edge * 3;
    for (auto _ : state) {
        auto* p = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, count, nullptr));
        if (!p) {
            state.SkipWithError("cannot allocate");
            break;
        }
        for (int64_t i = 0; i < count; ++i) p[i] = static_cast<float>(i & 255);
        benchmark::DoNotOptimize(p[count - 1]);
        ARRfree(p);
    }
    state.SetBytesProcessed(state.iterations() * count * static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(BM_FreshArrayFill)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
