// The threaded structured isosurface of a smooth field (the sphere of bench/iso_bench.cpp) on
// 64^3, 128^3 and 256^3 float grids, on 1, 2, 4 and all of the machine's threads, beside:
//   - the single-thread structured isosurface (the kernel the threaded one stands for);
//   - one plain pass over the same values (a count of those at or above the level) on as many
//     threads: the floor no walk over the input can beat;
//   - the general-purpose toolkit's flying edges on the same bytes on 1 and 8 threads
//     (bench/mt_iso_reference.py under /usr/bin/python3, or $KT_REFERENCE_PYTHON, with VTK's
//     Python bindings; skipped without them), reported as manual time.
// Times are wall times (the point is how soon all threads are done); the memory a run frees is
// kept for the next, as a module that recomputes its surface keeps it. "speedup" is the time on
// one thread over the time of the row; every threaded run checks that its result is the single
// thread's, node for node and triangle for triangle.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "src/kernels/iso_func.h"
#include "src/kernels/mod_util.h"
#include "src/modules/mt_iso.h"

#include "bench_support.h"

namespace {

// The level of bench/iso_bench.cpp: a sphere through about one per cent of a 256^3 grid's cells.
constexpr double kMtIsoLevel = 0.39 * 0.39;

bool mt_iso_setup() {
    static const bool ok = [] {
        if (!kt_bench::load_object_definitions({"gd.v", "templ.v"})) return false;
        OMadd_named_func(isosurf_func_struct, "isosurf_func_unif");
        return true;
    }();
    return ok;
}

// The sphere field of m^3 nodes, made once per size.
const std::vector<float>& mt_iso_field(int m) {
    static std::map<int, std::vector<float>> made;
    std::vector<float>& v = made[m];
    if (v.empty()) v = kt_bench::sphere_field(m);
    return v;
}

mesh_info* mt_iso_grid(int m) {
    static std::map<int, mesh_info*> made;
    auto it = made.find(m);
    if (it != made.end()) return it->second;
    const std::string name = "mt_iso_grid" + std::to_string(m);
    OMobj_id g = FLDcreate(OMinst_obj, "Mesh_Unif", name.c_str());
    FLDset_nspace(g, 3);
    FLDset_ndim(g, 3);
    const int64_t dims[3] = {m, m, m};
    FLDset_dims(g, dims);
    float pts[6] = {0, 0, 0, 1, 1, 1};
    FLDset_points(g, pts, 6, 0);
    mesh_info* mi = nullptr;
    FLDget_mesh_info(g, &mi);
    return made[m] = mi;
}

struct MtIsoRun {
    int rc = 0;
    int64_t nnew = 0, ntris = 0, nlines = 0, tri_size = 0, line_size = 0;
    int64_t *min_node = nullptr, *max_node = nullptr, *tris = nullptr, *lines = nullptr;
    MtIsoRun() = default;
    MtIsoRun(const MtIsoRun&) = delete;
    MtIsoRun& operator=(const MtIsoRun&) = delete;
    ~MtIsoRun() {
        for (int64_t* p : {min_node, max_node, tris, lines}) ARRfree_f(p);
    }
    bool same(const MtIsoRun& o) const {
        return nnew == o.nnew && tri_size == o.tri_size &&
               std::equal(min_node, min_node + nnew, o.min_node) &&
               std::equal(max_node, max_node + nnew, o.max_node) &&
               std::equal(tris, tris + tri_size, o.tris);
    }
};

// threads 0: the single-thread kernel.
void mt_iso_once(mesh_info* mi, const std::vector<float>& f, int threads, MtIsoRun& r) {
    r.rc = threads > 0
               ? UTILmt_iso(threads, mi, f.data(), DTYPE_FLOAT, 0, nullptr, kMtIsoLevel, &r.nnew,
                            &r.min_node, &r.max_node, &r.nlines, &r.lines, &r.line_size, &r.ntris,
                            &r.tris, &r.tri_size, nullptr, nullptr)
               : UTILisosurf_func(mi, f.data(), DTYPE_FLOAT, 0, nullptr, kMtIsoLevel, &r.nnew,
                                  &r.min_node, &r.max_node, &r.nlines, &r.lines, &r.line_size,
                                  &r.ntris, &r.tris, &r.tri_size, nullptr, nullptr);
}

// Seconds per call of the one-thread rows, by grid size, for the speed-ups.
std::map<std::pair<std::string, int>, double>& mt_iso_one_thread() {
    static std::map<std::pair<std::string, int>, double> t;
    return t;
}

int mt_iso_threads(benchmark::State& state) {
    const int t = static_cast<int>(state.range(1));
    return t > 0 ? t : kt::hardware_threads();
}

void mt_iso_report(benchmark::State& state, const char* row, int threads, double seconds) {
    const int m = static_cast<int>(state.range(0));
    const double per_call = seconds / static_cast<double>(state.iterations());
    auto& one = mt_iso_one_thread();
    if (threads == 1) one[{row, m}] = per_call;
    const auto it = one.find({row, m});
    if (it != one.end()) state.counters["speedup"] = it->second / per_call;
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations() * int64_t{m - 1} * (m - 1) * (m - 1));
}

// The threaded isosurface (args: nodes per axis, threads; 0: the machine's).
void BM_MtIsoStructured(benchmark::State& state) {
    if (!mt_iso_setup()) {
        state.SkipWithError("no field definitions (set KT_SOURCE_V)");
        return;
    }
    const int m = static_cast<int>(state.range(0));
    const int threads = mt_iso_threads(state);
    mesh_info* mi = mt_iso_grid(m);
    const std::vector<float>& f = mt_iso_field(m);
    MtIsoRun want;
    mt_iso_once(mi, f, 0, want);
    const int before = kt::thread_count();
    kt::set_thread_count(threads);
    {
        MtIsoRun warm;
        mt_iso_once(mi, f, threads, warm);
        if (warm.rc != 1 || !warm.same(want)) {
            kt::set_thread_count(before);
            state.SkipWithError("the threaded isosurface is not the single-thread one");
            return;
        }
    }
    double seconds = 0;
    int64_t ntris = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            MtIsoRun r;
            mt_iso_once(mi, f, threads, r);
            ntris = r.ntris;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    kt::set_thread_count(before);
    mt_iso_report(state, "threaded", threads, seconds);
    state.counters["triangles"] = static_cast<double>(ntris);
}
BENCHMARK(BM_MtIsoStructured)
    ->ArgsProduct({{64, 128, 256}, {1, 2, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The single-thread structured isosurface the threaded one stands for.
void BM_MtIsoSingleThreadKernel(benchmark::State& state) {
    if (!mt_iso_setup()) {
        state.SkipWithError("no field definitions (set KT_SOURCE_V)");
        return;
    }
    const int m = static_cast<int>(state.range(0));
    mesh_info* mi = mt_iso_grid(m);
    const std::vector<float>& f = mt_iso_field(m);
    for (auto _ : state) {
        MtIsoRun r;
        mt_iso_once(mi, f, 0, r);
        if (r.rc != 1) {
            state.SkipWithError("the isosurface failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t{m - 1} * (m - 1) * (m - 1));
}
BENCHMARK(BM_MtIsoSingleThreadKernel)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One plain pass over the values (how many are at or above the level, in bands of node layers)
// on as many threads.
void BM_MtIsoPlainPass(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    const int threads = mt_iso_threads(state);
    const std::vector<float>& f = mt_iso_field(m);
    const int before = kt::thread_count();
    kt::set_thread_count(threads);
    const int64_t plane = int64_t{m} * m;
    std::vector<int64_t> part(static_cast<size_t>(m));
    const float level = static_cast<float>(kMtIsoLevel);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        kt::ForOptions o;
        o.grain = 4;
        kt::parallel_for(0, m, o, [&](int64_t a, int64_t b, int) {
            for (int64_t k = a; k < b; ++k) {
                const float* v = f.data() + k * plane;
                int64_t n = 0;
                for (int64_t i = 0; i < plane; ++i) n += v[i] >= level;
                part[static_cast<size_t>(k)] = n;
            }
        });
        benchmark::DoNotOptimize(part.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    kt::set_thread_count(before);
    mt_iso_report(state, "plain pass", threads, seconds);
}
BENCHMARK(BM_MtIsoPlainPass)
    ->ArgsProduct({{64, 128, 256}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- the toolkit ----

bool mt_iso_toolkit(int m, int threads, double* seconds, double* items) {
    const char* py = std::getenv("KT_REFERENCE_PYTHON");
    const std::string python = py && *py ? py : "/usr/bin/python3";
    const std::string script = std::string(KT_BENCH_SOURCE_V) + "/../bench/mt_iso_reference.py";
    if (access(python.c_str(), X_OK) != 0 || access(script.c_str(), R_OK) != 0) return false;
    // The benchmark's own bytes, handed over in a file.
    char path[] = "/tmp/kt_mt_iso_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    const std::vector<float>& f = mt_iso_field(m);
    const size_t bytes = f.size() * sizeof(float);
    const bool written = write(fd, f.data(), bytes) == static_cast<ssize_t>(bytes);
    close(fd);
    bool got = false;
    if (written) {
        char level[64];
        std::snprintf(level, sizeof level, "%.17g", kMtIsoLevel);
        const std::string cmd = python + " " + script + " flying_edges " + path + " " +
                                std::to_string(m) + " " + std::to_string(threads) + " " + level +
                                " 2>/dev/null";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, p))
                if (std::sscanf(line, "seconds=%lf items=%lf", seconds, items) == 2) got = true;
            got = pclose(p) == 0 && got;
        }
    }
    unlink(path);
    return got;
}

void BM_MtIsoToolkitFlyingEdges(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    double seconds = 0, items = 0;
    if (!mt_iso_toolkit(m, threads, &seconds, &items)) {
        state.SkipWithError("no toolkit (python3 with VTK's bindings)");
        return;
    }
    for (auto _ : state) state.SetIterationTime(seconds);
    state.SetItemsProcessed(state.iterations() * int64_t{m - 1} * (m - 1) * (m - 1));
    state.counters["triangles"] = items;
    state.counters["threads"] = threads;
}
BENCHMARK(BM_MtIsoToolkitFlyingEdges)
    ->ArgsProduct({{64, 128, 256}, {1, 8}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
