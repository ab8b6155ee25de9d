// The threaded cut of a million hexahedra (a uniform grid of 100³ cells) at a sphere of a
// smooth field, on 1, 2, 4 and all threads (argument 0), beside the single-threaded grid cut and
// one plain pass over the input as the floor. Speed-up: the 1-thread time over the n-thread one.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "src/kernels/cut_func.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/mod_util.h"
#include "src/modules/modules.h"

#include "bench_support.h"

namespace {

constexpr int kMtCutCells = 100;

// CPU time of the whole process (every thread) in milliseconds: on a machine shared with other
// work the wall time of n threads says little, while the CPU time shows what sharing costs.
double mt_cut_process_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

struct MtCutInput {
    mesh_info* mi = nullptr;
    std::vector<float> values;
};

const MtCutInput* mt_cut_input() {
    static const MtCutInput* input = [] {
        if (!kt_bench::load_object_definitions({"gd.v", "templ.v"})) return (MtCutInput*)nullptr;
        OMadd_named_func(cut_func_struct, "cut_func_unif");
        auto* in = new MtCutInput;
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh_Unif", "mt_cut_grid");
        const int64_t dims[3] = {kMtCutCells + 1, kMtCutCells + 1, kMtCutCells + 1};
        FLDset_nspace(f, 3);
        FLDset_ndim(f, 3);
        FLDset_dims(f, const_cast<int64_t*>(dims));
        float points[6] = {0, 0, 0, 1, 1, 1};
        FLDset_points(f, points, 6, 0);
        FLDget_mesh_info(f, &in->mi);
        const int m = kMtCutCells + 1;
        in->values.resize(size_t(m) * m * m);
        size_t k = 0;
        for (int z = 0; z < m; ++z)
            for (int y = 0; y < m; ++y)
                for (int x = 0; x < m; ++x) {
                    const double dx = double(x) / kMtCutCells - 0.5,
                                 dy = double(y) / kMtCutCells - 0.5,
                                 dz = double(z) / kMtCutCells - 0.5;
                    in->values[k++] = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
                }
        return in;
    }();
    return input;
}

// Argument: threads (0: all of the machine's); 1 runs the single-threaded grid cut.
void BM_MtCutHexahedra(benchmark::State& state) {
    const MtCutInput* in = mt_cut_input();
    if (!in || !in->mi) {
        state.SkipWithError("object definitions not found (set KT_SOURCE_V)");
        return;
    }
    const int threads = state.range(0) == 0 ? kt::hardware_threads() : int(state.range(0));
    kt::set_thread_count(threads);
    int64_t out_cells = 0;
    const double cpu0 = mt_cut_process_ms();
    for (auto _ : state) {
        int64_t nkept = 0, nnew = 0;
        int64_t *kept = nullptr, *min_node = nullptr, *max_node = nullptr;
        int64_t counts[CUT_NSLOTS], size[CUT_NSLOTS];
        int64_t* connect[CUT_NSLOTS];
        const int r = threads > 1
                          ? UTILmt_cut_struct(threads, in->mi, in->values.data(), DTYPE_FLOAT, 0,
                                              nullptr, 0.3, -1, &nkept, &kept, &nnew, &min_node,
                                              &max_node, counts, connect, size, nullptr, nullptr)
                          : UTILcut(in->mi, in->values.data(), DTYPE_FLOAT, 0, nullptr, 0.3, -1,
                                    &nkept, &kept, &nnew, &min_node, &max_node, counts, connect,
                                    size, nullptr, nullptr);
        if (r != 1) {
            state.SkipWithError("cut failed");
            break;
        }
        out_cells = 0;
        for (int s = 0; s < CUT_NSLOTS; ++s) out_cells += counts[s];
        ARRfree_f(kept);
        ARRfree_f(min_node);
        ARRfree_f(max_node);
        for (int s = 0; s < CUT_NSLOTS; ++s) ARRfree_f(connect[s]);
    }
    state.counters["process_cpu_ms"] = (mt_cut_process_ms() - cpu0) / double(state.iterations());
    kt::set_thread_count(0);
    state.SetItemsProcessed(state.iterations() * int64_t{kMtCutCells} * kMtCutCells * kMtCutCells);
    state.counters["threads"] = threads;
    state.counters["out_cells"] = static_cast<double>(out_cells);
}
BENCHMARK(BM_MtCutHexahedra)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: one pass over the input values.
void BM_MtCutInputPass(benchmark::State& state) {
    const MtCutInput* in = mt_cut_input();
    if (!in) return;
    for (auto _ : state) {
        float sum = 0;
        for (float v : in->values) sum += v;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MtCutInputPass)->Unit(benchmark::kMillisecond);

}  // namespace
