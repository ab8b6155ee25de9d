// The streamline module against its tracing kernel: 1000 lines of up to 200 classical
// Runge-Kutta steps through a 128^3 vector field on a uniform mesh. One iteration runs the
// module's update (object "flow_stream", built from its definition) and the kernel alone on the
// same field and seeds, interleaved (each first every other time) so that both see the same
// machine; the kernel's time takes in what any caller of it must do as well: the mesh
// description, the point location set up and ended, and a line buffer. Counters: the medians
// of both in ms and "ratio", module over kernel (the goal: under 1.1). Run from a Release
// build; the object definitions come from the source tree's v/ folder, or $KT_SOURCE_V.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "bench_support.h"
#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/kernels/mod_util.h"
#include "src/kernels/stream.h"
#include "src/modules/modules.h"
#include "src/modules/modules_register.h"

namespace {

constexpr int kFlowGrid = 128;
constexpr int kFlowSeeds = 1000;
constexpr int kFlowSegments = 200;

struct FlowWorld {
    bool ok = false;
    OMobj_id field = OMnull_obj, seeds = OMnull_obj, stream = OMnull_obj;
    std::vector<float> seed_xyz;

    FlowWorld() {
        if (!kt_bench::load_object_definitions(
                {"gd.v", "templ.v", "templ_modules.v", "templ_modules_flow.v"}) ||
            UTILregister_mod_util() != 1 || KTmodules_register() != 1)
            return;
        field = FLDcreate(OMinst_obj, "Mesh_Unif Node_Data", "flow_swirl");
        const int64_t dims[3] = {kFlowGrid, kFlowGrid, kFlowGrid};
        float corners[6] = {0, 0, 0, 1, 1, 1};
        if (FLDset_nspace(field, 3) != 1 || FLDset_ndim(field, 3) != 1 ||
            FLDset_dims(field, dims) != 1 || FLDset_points(field, corners, 6, 0) != 1 ||
            FLDset_node_data_ncomp(field, 1) != 1 ||
            FLDset_node_data_comp(field, 0, 3, "velocity", "m/s") != 1)
            return;
        float* v = nullptr;
        int type = DTYPE_FLOAT;
        int64_t size = 0;
        if (FLDget_node_data(field, 0, &type, &v, &size, OM_GET_ARRAY_WR) != 1 || !v) return;
        // A turn about the vertical axis with a slow swell up and down.
        const float h = 1.0f / (kFlowGrid - 1);
        for (int64_t i = 0; i < size / 3; ++i) {
            const float x = static_cast<float>(i % kFlowGrid) * h;
            const float y = static_cast<float>((i / kFlowGrid) % kFlowGrid) * h;
            v[3 * i] = -(y - 0.5f);
            v[3 * i + 1] = x - 0.5f;
            v[3 * i + 2] = 0.02f * std::sin(6.2831853f * x);
        }
        ARRfree(v);
        // Seeds whose circles stay inside the grid.
        std::mt19937 gen(20261215);
        std::uniform_real_distribution<float> r(0.1f, 0.35f), a(0.0f, 6.2831853f), z(0.33f, 0.67f);
        for (int i = 0; i < kFlowSeeds; ++i) {
            const float rr = r(gen), aa = a(gen);
            seed_xyz.insert(seed_xyz.end(),
                            {0.5f + rr * std::cos(aa), 0.5f + rr * std::sin(aa), z(gen)});
        }
        seeds = FLDcreate(OMinst_obj, "Mesh", "flow_seeds");
        if (FLDset_nspace(seeds, 3) != 1 || FLDset_nnodes(seeds, kFlowSeeds) != 1 ||
            FLDset_coord(seeds, seed_xyz.data(), static_cast<int64_t>(seed_xyz.size()), 0) != 1)
            return;
        const std::string text =
            "Keltrova.DVstream flow_stream { in => <-.flow_swirl; probe => <-.flow_seeds; "
            "order = 4; nseg = 2; max_seg = " +
            std::to_string(kFlowSegments) + "; min_vel = 0; };";
        if (OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) return;
        stream = OMfind_subobj(OMinst_obj, OMstr_to_name("flow_stream"), 0);
        ok = !OMis_null_obj(stream);
    }
};

FlowWorld* flow_world(benchmark::State& state) {
    static FlowWorld w;
    if (w.ok) return &w;
    state.SkipWithError("cannot set up the field or the module (KT_SOURCE_V)");
    return nullptr;
}

double flow_ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The kernel on every seed → the points traced, or -1 on failure.
int64_t flow_kernel_once(const FlowWorld& w) {
    mesh_info* mi = nullptr;
    void* table = nullptr;
    if (FLDget_mesh_info(w.field, &mi) != 1) return -1;
    if (FLDinterp_init(w.field, mi, &table) != 1) {
        FLDfree_mesh_info(mi);
        return -1;
    }
    const void* values = nullptr;
    int type = OM_TYPE_UNSET;
    int64_t size = 0;
    FLDget_node_data(w.field, 0, &type, &values, &size, OM_GET_ARRAY_RD);
    const int points = kFlowSegments + 1;
    std::vector<float> line(static_cast<size_t>(3) * points * kFlowSeeds), velocity(3 * points);
    int64_t total = 0;
    float scratch[3];
    for (int s = 0; s < kFlowSeeds; ++s) {
        int32_t n = 0;
        UTILstreamline(mi, table, values, type, 3, 0, nullptr, 4, 1, 2, 0.0, &w.seed_xyz[3 * s],
                       points, &n, line.data() + 3 * total, velocity.data(), 0, nullptr, nullptr,
                       nullptr, nullptr, scratch);
        if (n > 1) total += n;
    }
    ARRfree(const_cast<void*>(values));
    FLDinterp_end(table);
    FLDfree_mesh_info(mi);
    return total;
}

void BM_StreamModuleOverKernel(benchmark::State& state) {
    FlowWorld* w = flow_world(state);
    if (!w) return;
    std::vector<double> module_ms, kernel_ms;
    int64_t points = 0;
    bool module_first = true;
    for (auto _ : state) {
        double ms[2] = {0, 0};  // module, kernel
        for (int turn = 0; turn < 2; ++turn) {
            const bool module = (turn == 0) == module_first;
            const auto t0 = std::chrono::steady_clock::now();
            if (module) {
                if (DVstream_update(w->stream, 0, 0) != 1) {
                    state.SkipWithError("the module failed");
                    return;
                }
            } else if ((points = flow_kernel_once(*w)) <= 0) {
                state.SkipWithError("the kernel failed");
                return;
            }
            ms[module ? 0 : 1] = flow_ms_since(t0);
        }
        // Each goes first every other time: neither always finds the caches the other left.
        module_first = !module_first;
        module_ms.push_back(ms[0]);
        kernel_ms.push_back(ms[1]);
        state.SetIterationTime((ms[0] + ms[1]) / 1000.0);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double m = median(module_ms), k = median(kernel_ms);
    state.counters["module_ms"] = m;
    state.counters["kernel_ms"] = k;
    state.counters["ratio"] = m / k;
    state.counters["points"] = static_cast<double>(points);
}

}  // namespace

BENCHMARK(BM_StreamModuleOverKernel)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(21);
