// Field operations at a point and on scattered data, each beside a general-purpose toolkit doing
// the same work in the same run (bench/stream_reference.py under /usr/bin/python3, or
// $KT_REFERENCE_PYTHON, with VTK's Python bindings; "Toolkit" benchmarks, skipped without them):
//   - 10,000 streamlines of 200 steps each (classical Runge-Kutta) through a 128^3 vector field,
//     on a uniform mesh and on the same grid as a structured mesh (located through its block
//     table); rate: steps per second. The toolkit: vtkStreamTracer, RK4, 200 steps per line.
//   - probing a million random points of a 128^3 vector field, in chunks of 1024 as the
//     interpolation module passes them; rate: points per second. The toolkit: vtkProbeFilter.
//   - scattered data onto a 128^3 grid, 10^5 to 10^6 points, each reaching the nodes within one
//     node, inverse squared distances; time per call and per point (the growth from 10^5 to 10^6
//     points shows the cost is linear in the points, plus one pass over the grid). The toolkit's
//     nearest operation: vtkShepardMethod with the same reach and power.
// The toolkit is timed by its script (median of its runs, data made beforehand), reported here
// as manual time with the same counters.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/fld.h"
#include "platform/fld/interp_table.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/kernels/blk_tbl.h"
#include "src/kernels/cell_lib.h"
#include "src/kernels/interp.h"
#include "src/kernels/probe_data.h"
#include "src/kernels/sctintrp.h"
#include "src/kernels/stream.h"
#include "src/modules/stream_trace.h"

#include "bench_support.h"

namespace {

constexpr int kGrid = 128;     // nodes per axis
constexpr int kLines = 10000;  // seeds
constexpr int kSteps = 200;    // steps per line
constexpr int64_t kProbes = 1000000;

bool setup() {
    static const bool ok = [] {
        if (!kt_bench::load_object_definitions({"gd.v", "templ.v"})) return false;
        OMadd_named_func(interp_init_func_unif, "interp_init_func_unif");
        OMadd_named_func(interp_init_func_struct, "interp_init_func_struct");
        OMadd_named_func(find_cell_func_unif, "find_cell_func_unif");
        OMadd_named_func(find_cell_func, "find_cell_func_struct");
        OMadd_named_func(interp_cell_func_struct, "interp_cell_func_struct");
        OMadd_named_func(interp_data_func_struct, "interp_data_func_unif");
        OMadd_named_func(interp_data_func_struct, "interp_data_func_struct");
        OMadd_named_func(cell_extent_func_unif, "cell_extent_func_unif");
        OMadd_named_func(cell_extent_func_struct, "cell_extent_func_struct");
        for (const kt_kernels::cell_kind& k : kt_kernels::kCellKinds) {
            if (!k.shape_func) continue;
            const std::string suffix = std::string("_") + k.type + "_" + std::to_string(k.order);
            OMadd_named_func(OMgeneric(k.shape_func), ("shape_func" + suffix).c_str());
            OMadd_named_func(OMgeneric(k.rev_par), ("rev_par" + suffix).c_str());
        }
        return true;
    }();
    return ok;
}

// The flow every line follows: a turn about the grid's vertical axis with a slow swell up and
// down, so that a line seeded away from the axis stays in the grid for all its steps.
std::array<float, 3> flow(float x, float y) {
    return {-(y - 0.5f), x - 0.5f, 0.02f * std::sin(6.2831853f * x)};
}

struct Field {
    OMobj_id id = OMnull_obj;
    mesh_info* mi = nullptr;
    void* table = nullptr;
    std::vector<float> v;  // three per node
};

// The 128^3 grid over the unit cube, as a uniform or as a structured mesh, with the flow.
const Field* field(bool structured) {
    static Field fields[2];
    Field& f = fields[structured ? 1 : 0];
    if (f.mi) return &f;
    if (!setup()) return nullptr;
    const int64_t n = int64_t{kGrid} * kGrid * kGrid;
    f.id = FLDcreate(OMinst_obj, structured ? "Mesh_Struct" : "Mesh_Unif",
                     structured ? "stream_struct" : "stream_unif");
    FLDset_nspace(f.id, 3);
    FLDset_ndim(f.id, 3);
    int64_t dims[3] = {kGrid, kGrid, kGrid};
    FLDset_dims(f.id, dims);
    const float h = 1.0f / (kGrid - 1);
    if (structured) {
        auto* xyz = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, 3 * n, nullptr));
        for (int64_t i = 0; i < n; ++i) {
            xyz[3 * i] = static_cast<float>(i % kGrid) * h;
            xyz[3 * i + 1] = static_cast<float>((i / kGrid) % kGrid) * h;
            xyz[3 * i + 2] = static_cast<float>(i / (int64_t{kGrid} * kGrid)) * h;
        }
        FLDset_coord(f.id, xyz, 3 * n, 1);
    } else {
        float corners[6] = {0, 0, 0, 1, 1, 1};
        FLDset_points(f.id, corners, 6, 0);
    }
    f.v.resize(static_cast<size_t>(3 * n));
    for (int64_t i = 0; i < n; ++i) {
        const auto w =
            flow(static_cast<float>(i % kGrid) * h, static_cast<float>((i / kGrid) % kGrid) * h);
        for (int c = 0; c < 3; ++c) f.v[static_cast<size_t>(3 * i + c)] = w[c];
    }
    if (FLDget_mesh_info(f.id, &f.mi) != 1 || FLDinterp_init(f.id, f.mi, &f.table) != 1) {
        f.mi = nullptr;
        return nullptr;
    }
    return &f;
}

// Seeds between 0.1 and 0.35 from the axis, in the middle third of the height: their circles
// stay inside the grid for every step.
std::vector<float> seeds() {
    std::mt19937 gen(20261214);
    std::uniform_real_distribution<float> r(0.1f, 0.35f), a(0.0f, 6.2831853f), z(0.33f, 0.67f);
    std::vector<float> s;
    for (int i = 0; i < kLines; ++i) {
        const float rr = r(gen), aa = a(gen);
        s.insert(s.end(), {0.5f + rr * std::cos(aa), 0.5f + rr * std::sin(aa), z(gen)});
    }
    return s;
}

void trace_lines(benchmark::State& state, bool structured) {
    const Field* f = field(structured);
    if (!f) {
        state.SkipWithError("no field (set KT_SOURCE_V)");
        return;
    }
    const std::vector<float> s = seeds();
    const int max_points = kSteps + 1;
    std::vector<float> xyz(3 * max_points), vel(3 * max_points);
    float next[3];
    int64_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (int i = 0; i < kLines; ++i) {
            int32_t n = 0;
            UTILstreamline(f->mi, f->table, f->v.data(), DTYPE_FLOAT, 3, 0, nullptr, 4, 1, 2, 0.0,
                           &s[static_cast<size_t>(3 * i)], max_points, &n, xyz.data(), vel.data(),
                           0, nullptr, nullptr, nullptr, nullptr, next);
            points += n;
        }
        benchmark::DoNotOptimize(xyz.data());
    }
    if (points != int64_t{kLines} * max_points) {
        state.SkipWithError("a line ended before its last step");
        return;
    }
    state.SetItemsProcessed(state.iterations() * kLines * kSteps);
    state.counters["steps"] = static_cast<double>(kLines) * kSteps;
}

void BM_StreamlinesUniform(benchmark::State& state) {
    trace_lines(state, false);
}
BENCHMARK(BM_StreamlinesUniform)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StreamlinesStructured(benchmark::State& state) {
    trace_lines(state, true);
}
BENCHMARK(BM_StreamlinesStructured)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same lines through the threaded streamline module's tracing, on 1, 2, 4 and all threads
// (argument 0), points and values gathered and joined in seed order as the module writes them.
void BM_StreamlinesUniformThreads(benchmark::State& state) {
    const Field* f = field(false);
    if (!f) {
        state.SkipWithError("no field (set KT_SOURCE_V)");
        return;
    }
    const std::vector<float> s = seeds();
    const int threads = state.range(0) == 0 ? kt::hardware_threads() : int(state.range(0));
    kt::set_thread_count(threads);
    kt_modules::StreamTrace t;
    t.mi = f->mi;
    t.table = f->table;
    t.values = f->v.data();
    t.type = DTYPE_FLOAT;
    t.veclen = 3;
    t.order = 4;
    t.nseg = 2;
    t.nspace = 3;
    t.max_points = kSteps + 1;
    t.nseeds = kLines;
    t.seeds = s.data();
    t.probe_nspace = 3;
    int64_t points = 0;
    for (auto _ : state) {
        kt_modules::StreamBuild b;
        if (const char* why = UTILmt_streamlines(threads, t, b)) {
            state.SkipWithError(why);
            break;
        }
        points = b.nnodes;
        benchmark::DoNotOptimize(b.coords.data());
    }
    kt::set_thread_count(0);
    if (points != int64_t{kLines} * (kSteps + 1)) {
        state.SkipWithError("a line ended before its last step");
        return;
    }
    state.SetItemsProcessed(state.iterations() * kLines * kSteps);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_StreamlinesUniformThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- probing ----

std::vector<float> random_points(int64_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> p(static_cast<size_t>(3 * n));
    for (float& x : p) x = u(gen);
    return p;
}

void BM_ProbeMillionPoints(benchmark::State& state) {
    const Field* f = field(false);
    if (!f) {
        state.SkipWithError("no field (set KT_SOURCE_V)");
        return;
    }
    const std::vector<float> pts = random_points(kProbes, 7);
    std::vector<float> out(static_cast<size_t>(3 * kProbes));
    const int32_t veclen = 3;
    const void* data = f->v.data();
    const UTILvalue_slot lo{}, hi{};
    for (auto _ : state) {
        int32_t flag = 0;
        UTILvalue_slot null_value{};
        for (int64_t t = 0; t < kProbes; t += 1024) {
            const int64_t n = std::min<int64_t>(1024, kProbes - t);
            void* o = out.data() + 3 * t;
            UTILinterpolate_data(n, pts.data() + 3 * t, 3, nullptr, f->mi, f->table, 1, DTYPE_FLOAT,
                                 &veclen, &data, &lo, &hi, &flag, &null_value, &o);
        }
        if (flag) state.SkipWithError("a point inside the grid was not located");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}
BENCHMARK(BM_ProbeMillionPoints)->Unit(benchmark::kMillisecond);

// ---- scattered data ----

void BM_ScatteredOntoGrid(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::vector<float> pts = random_points(n, 11);
    std::vector<float> values(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        values[static_cast<size_t>(i)] = pts[static_cast<size_t>(3 * i)] * 2 - pts[3 * i + 1];
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    const int64_t dims[3] = {kGrid, kGrid, kGrid};
    std::vector<float> out(static_cast<size_t>(dims[0] * dims[1] * dims[2]));
    for (auto _ : state) {
        int32_t reach[3] = {1, 1, 1};
        int32_t flag = 0;
        const float null_value = -1;
        if (UTILscat_interp(n, 3, pts.data(), DTYPE_FLOAT, 1, values.data(), lo, hi, 3, dims, reach,
                            2, &flag, &null_value, out.data()) != 1)
            state.SkipWithError("the interpolation failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_point"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScatteredOntoGrid)
    ->Arg(100000)
    ->Arg(200000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// ---- the toolkit ----

// The toolkit's measurement of one case: seconds and items, or false without the toolkit.
bool toolkit(const std::string& what, double* seconds, double* items) {
    const char* py = std::getenv("KT_REFERENCE_PYTHON");
    const std::string python = py && *py ? py : "/usr/bin/python3";
    const std::string script = std::string(KT_BENCH_SOURCE_V) + "/../bench/stream_reference.py";
    if (access(python.c_str(), X_OK) != 0 || access(script.c_str(), R_OK) != 0) return false;
    const std::string cmd = python + " " + script + " " + what + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[512];
    bool got = false;
    while (std::fgets(line, sizeof line, p))
        if (std::sscanf(line, "seconds=%lf items=%lf", seconds, items) == 2) got = true;
    return pclose(p) == 0 && got;
}

void run_toolkit(benchmark::State& state, const std::string& what, const char* unit) {
    double seconds = 0, items = 0;
    if (!toolkit(what, &seconds, &items)) {
        state.SkipWithError("no toolkit (python3 with VTK's bindings)");
        return;
    }
    for (auto _ : state) state.SetIterationTime(seconds);
    state.SetItemsProcessed(static_cast<int64_t>(items) * state.iterations());
    state.counters[unit] = items;
}

void BM_ToolkitStreamTracer(benchmark::State& state) {
    run_toolkit(state, "streamlines", "steps");
}
BENCHMARK(BM_ToolkitStreamTracer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ToolkitProbeFilter(benchmark::State& state) {
    run_toolkit(state, "probe", "points");
}
BENCHMARK(BM_ToolkitProbeFilter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ToolkitShepard(benchmark::State& state) {
    run_toolkit(state, "shepard " + std::to_string(state.range(0)), "points");
}
BENCHMARK(BM_ToolkitShepard)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
