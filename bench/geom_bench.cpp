// Geometry objects: vertex normals and triangle strips of a mesh of about one million
// triangles (a 708 x 708 grid of vertices over a wavy surface, two triangles per cell).
// Normals should reach 50 million triangles per second; the strip benchmarks report triangles
// per second and the average number of triangles per strip.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "src/geom/geom_graph.h"
#include "src/geom/geom_normals.h"
#include "src/geom/geom_obj.h"

namespace {

constexpr int64_t kGeomSide = 708;  // vertices per side: 2 * 707 * 707 = 999,698 triangles

struct TriMesh {
    std::vector<float> verts;
    std::vector<int64_t> plist;  // 3, a, b, c per triangle, then 0
    int64_t triangles = 0;
};

const TriMesh& mesh() {
    static const TriMesh m = [] {
        TriMesh t;
        t.verts.reserve(3 * kGeomSide * kGeomSide);
        for (int64_t i = 0; i < kGeomSide; ++i)
            for (int64_t j = 0; j < kGeomSide; ++j) {
                const float x = float(j) / 100, y = float(i) / 100;
                t.verts.insert(t.verts.end(), {x, y, 0.2f * std::sin(3 * x) * std::cos(2 * y)});
            }
        t.plist.reserve(8 * (kGeomSide - 1) * (kGeomSide - 1) + 1);
        for (int64_t i = 0; i + 1 < kGeomSide; ++i)
            for (int64_t j = 0; j + 1 < kGeomSide; ++j) {
                const int64_t a = i * kGeomSide + j + 1, b = a + 1, d = a + kGeomSide, c = d + 1;
                t.plist.insert(t.plist.end(), {3, a, b, c, 3, a, c, d});
                t.triangles += 2;
            }
        t.plist.push_back(0);
        return t;
    }();
    return m;
}

GEOMobj* polyhedron() {
    const TriMesh& m = mesh();
    auto* v = static_cast<float*>(std::malloc(m.verts.size() * sizeof(float)));
    std::copy(m.verts.begin(), m.verts.end(), v);
    auto* w = static_cast<int64_t*>(std::malloc(m.plist.size() * sizeof(int64_t)));
    std::copy(m.plist.begin(), m.plist.end(), w);
    return GEOMcreate_polyh64(nullptr, v, kGeomSide * kGeomSide, w, int64_t(m.plist.size()), 1);
}

void BM_SmoothNormals(benchmark::State& state) {
    GEOMobj* o = polyhedron();
    for (auto _ : state) {
        GEOMgen_normals(o, 0);
        benchmark::DoNotOptimize(o->polyh.normals.l);
        state.PauseTiming();
        GEOMremove_data(o, GEOM_NORMALS);
        state.ResumeTiming();
    }
    state.counters["triangles/s"] = benchmark::Counter(
        double(mesh().triangles) * double(state.iterations()), benchmark::Counter::kIsRate);
    GEOMdestroy_obj(o);
}
BENCHMARK(BM_SmoothNormals)->Unit(benchmark::kMillisecond)->UseRealTime();

// Triangles of a joined strip between degenerate ones, counted as runs: the strips it joins.
double average_strip(const int64_t* s) {
    const int64_t c = s[0];
    int64_t runs = 0, tris = 0;
    bool in_run = false;
    for (int64_t t = 1; t + 2 <= c; ++t) {
        const int64_t a = s[t], b = s[t + 1], d = s[t + 2];
        const bool real = a != b && b != d && a != d;
        if (real) {
            ++tris;
            if (!in_run) ++runs;
        }
        in_run = real;
    }
    return runs ? double(tris) / double(runs) : 0;
}

void strip_bench(benchmark::State& state, int mode) {
    const TriMesh& m = mesh();
    double avg = 0;
    for (auto _ : state) {
        int64_t* s = nullptr;
        int64_t* f = nullptr;
        GRAPHconvert(m.plist.data(), &s, &f, mode);
        benchmark::DoNotOptimize(s);
        state.PauseTiming();
        avg = average_strip(s);
        std::free(s);
        std::free(f);
        state.ResumeTiming();
    }
    state.counters["triangles/s"] = benchmark::Counter(
        double(m.triangles) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["tris/strip"] = avg;
}

void BM_StripsGreedy(benchmark::State& state) { strip_bench(state, 2); }
BENCHMARK(BM_StripsGreedy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StripsFast(benchmark::State& state) { strip_bench(state, 3); }
BENCHMARK(BM_StripsFast)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the fast strips cost at least: fresh heap blocks of the same size as their two output
// arrays, written once (the first touch of new pages is most of the strips' time).
void BM_FreshOutputBlocks(benchmark::State& state) {
    const int64_t entries = 6 * mesh().triangles + 2;
    for (auto _ : state) {
        auto* a = static_cast<int64_t*>(std::malloc(size_t(entries) * sizeof(int64_t)));
        auto* b = static_cast<int64_t*>(std::malloc(size_t(entries) * sizeof(int64_t)));
        for (int64_t i = 0; i < entries; ++i) a[i] = i, b[i] = i >> 3;
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        state.PauseTiming();
        std::free(a);
        std::free(b);
        state.ResumeTiming();
    }
    state.counters["triangles/s"] = benchmark::Counter(
        double(mesh().triangles) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FreshOutputBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with freed heap memory kept for reuse, so that pages are faulted in once: the
// strategies' own cost. Registered last, since the setting stays for the rest of the run.
void warm_heap(int mode) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    int64_t* s = nullptr;
    int64_t* f = nullptr;
    GRAPHconvert(mesh().plist.data(), &s, &f, mode);
    std::free(s);
    std::free(f);
}
void BM_StripsGreedyWarmHeap(benchmark::State& state) {
    warm_heap(2);
    strip_bench(state, 2);
}
BENCHMARK(BM_StripsGreedyWarmHeap)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_StripsFastWarmHeap(benchmark::State& state) {
    warm_heap(3);
    strip_bench(state, 3);
}
BENCHMARK(BM_StripsFastWarmHeap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
