// Field data: a read of node data hands out the stored block, so its cost does not depend on
// the size of the data (64^3 and 512^3 floats take the same time per read).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"

#include "bench_support.h"

namespace {

bool load_field_types() {
    return kt_bench::load_object_definitions({"gd.v", "templ.v"});
}

void BM_NodeDataReadNoCopy(benchmark::State& state) {
    OMtest_reset();
    if (!load_field_types()) {
        state.SkipWithError("cannot load the field types");
        return;
    }
    const int64_t edge = state.range(0);
    const int64_t nnodes = edge * edge * edge;
    OMobj_id field = FLDcreate(OMinst_obj, "Mesh Node_Data", "f");
    FLDset_nnodes(field, nnodes);
    FLDset_node_data_ncomp(field, 1);
    FLDset_node_data_comp(field, 0, 1, "density", "");
    // Allocated once; the field takes it over.
    void* values = ARRalloc(nullptr, DTYPE_FLOAT, nnodes, nullptr);
    if (!values || FLDset_node_data(field, 0, values, DTYPE_FLOAT, nnodes, 1) != 1) {
        state.SkipWithError("cannot allocate the node data");
        OMtest_reset();
        return;
    }
    for (auto _ : state) {
        int type = 0;
        float* p = nullptr;
        int64_t size = 0;
        FLDget_node_data(field, 0, &type, &p, &size, 0);
        benchmark::DoNotOptimize(p);
        ARRfree(p);
    }
    state.counters["MB"] = static_cast<double>(nnodes) * sizeof(float) / (1 << 20);
    OMtest_reset();
}
BENCHMARK(BM_NodeDataReadNoCopy)->Arg(64)->Arg(512);

}  // namespace
