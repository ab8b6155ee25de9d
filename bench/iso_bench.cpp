// Isosurfaces of a smooth field: the structured isosurface of 64^3, 128^3 and 256^3 float grids
// (at 256^3 about one per cent of the cells is crossed), the parameters and values of the 256^3
// surface's new nodes, and the cell-set isosurface of about a million tetrahedra.
// Rates are input cells per second. Each run also checks that no crossed edge got two new
// nodes: the distinct edges of the new nodes must number the new nodes. page_faults counts the
// page faults of one call: a page of fresh memory costs one on first touch, which on a virtual
// machine can cost more than the whole walk.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/iso_func.h"
#include "src/kernels/mod_util.h"

#include "bench_support.h"

namespace {

constexpr int kGrid = 256;     // nodes per axis of the structured grid
constexpr int kTetCubes = 56;  // cubes per axis, six tetrahedra each: 1053696 cells

bool setup() {
    static const bool ok = [] {
        if (!kt_bench::load_object_definitions({"gd.v", "templ.v"})) return false;
        OMadd_named_func(isosurf_func, "isosurf_func");
        OMadd_named_func(isosurf_func_struct, "isosurf_func_unif");
        OMadd_named_func(slice_cell_tet_1, "slice_cell_tet_1");
        return true;
    }();
    return ok;
}

// The sphere of kt_bench::sphere_field: the level 0.39^2 puts it through about one per cent of
// the cells of a 256^3 grid.
constexpr double kLevel = 0.39 * 0.39;

struct Run {
    int64_t nnew = 0, ntris = 0, nlines = 0, tri_size = 0, line_size = 0;
    int64_t *min_node = nullptr, *max_node = nullptr, *tris = nullptr, *lines = nullptr;
    ~Run() {
        ARRfree_f(min_node);
        ARRfree_f(max_node);
        ARRfree_f(tris);
        ARRfree_f(lines);
    }
};

// Distinct edges among the new nodes.
int64_t distinct_edges(const Run& r) {
    std::vector<std::pair<int64_t, int64_t>> e;
    e.reserve(static_cast<size_t>(r.nnew));
    for (int64_t i = 0; i < r.nnew; ++i) e.emplace_back(r.min_node[i], r.max_node[i]);
    std::sort(e.begin(), e.end());
    return std::unique(e.begin(), e.end()) - e.begin();
}

int64_t minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

void run_isosurface(benchmark::State& state, mesh_info* mi, const std::vector<float>& f,
                    int64_t ncells) {
    int64_t nnew = 0, ntris = 0, distinct = 0, faults = 0;
    for (auto _ : state) {
        const int64_t faults_before = minor_faults();
        Run r;
        const int rc = UTILisosurf_func(mi, f.data(), DTYPE_FLOAT, 0, nullptr, kLevel, &r.nnew,
                                        &r.min_node, &r.max_node, &r.nlines, &r.lines, &r.line_size,
                                        &r.ntris, &r.tris, &r.tri_size, nullptr, nullptr);
        if (rc != 1) {
            state.SkipWithError("the isosurface failed");
            return;
        }
        faults += minor_faults() - faults_before;
        state.PauseTiming();
        nnew = r.nnew;
        ntris = r.ntris;
        distinct = distinct_edges(r);
        state.ResumeTiming();
    }
    if (distinct != nnew) {
        state.SkipWithError("a crossed edge got more than one new node");
        return;
    }
    state.SetItemsProcessed(state.iterations() * ncells);
    state.counters["new_nodes"] = static_cast<double>(nnew);
    state.counters["distinct_edges"] = static_cast<double>(distinct);
    state.counters["triangles"] = static_cast<double>(ntris);
    state.counters["page_faults"] =
        static_cast<double>(faults) / static_cast<double>(state.iterations());
}

// A uniform m^3 grid over the unit cube, made once per size.
mesh_info* unif_grid(int m, const char* name) {
    static std::map<std::string, mesh_info*> made;
    const std::string key = std::string(name) + std::to_string(m);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    OMobj_id g = FLDcreate(OMinst_obj, "Mesh_Unif", key.c_str());
    FLDset_nspace(g, 3);
    FLDset_ndim(g, 3);
    int64_t dims[3] = {m, m, m};
    FLDset_dims(g, dims);
    float pts[6] = {0, 0, 0, 1, 1, 1};
    FLDset_points(g, pts, 6, 0);
    mesh_info* mi = nullptr;
    FLDget_mesh_info(g, &mi);
    return made[key] = mi;
}

// Squared distance to the centre of the nearest 63-cell cube of a lattice of them: a sphere in
// every cube, so that every grid size has the same share of its cells crossed (at 64^3 nodes it
// is the sphere of kt_bench::sphere_field).
std::vector<float> sphere_lattice(int m) {
    std::vector<float> v(static_cast<size_t>(m) * m * m);
    size_t k = 0;
    auto u = [](int i) { return double(i % 63) / 63; };
    for (int z = 0; z < m; ++z)
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x) {
                const double dx = u(x) - 0.501, dy = u(y) - 0.498, dz = u(z) - 0.503;
                v[k++] = static_cast<float>(dx * dx + dy * dy + dz * dz);
            }
    return v;
}

// The structured isosurface of an m^3 grid: small grids are where the start and the growth of
// the output lists weigh most against the walk.
void structured_case(benchmark::State& state, const char* name, std::vector<float> (*make)(int)) {
    if (!setup()) {
        state.SkipWithError("no field definitions (set KT_SOURCE_V)");
        return;
    }
    const int m = static_cast<int>(state.range(0));
    static std::map<std::pair<const char*, int>, std::vector<float>> fields;
    std::vector<float>& f = fields[{name, m}];
    if (f.empty()) f = make(m);
    mesh_info* mi = unif_grid(m, "iso_grid");
    if (!mi) {
        state.SkipWithError("no mesh record");
        return;
    }
    const int64_t cells = int64_t{m - 1} * (m - 1) * (m - 1);
    int64_t crossed = 0;
    auto at = [&](int x, int y, int z) { return f[x + m * (y + size_t(m) * z)] >= kLevel; };
    for (int z = 0; z + 1 < m; ++z)
        for (int y = 0; y + 1 < m; ++y)
            for (int x = 0; x + 1 < m; ++x) {
                int above = 0;
                for (int c = 0; c < 8; ++c)
                    above += at(x + (c & 1), y + (c >> 1 & 1), z + (c >> 2));
                crossed += above != 0 && above != 8;
            }
    run_isosurface(state, mi, f, cells);
    state.counters["crossed_share"] = static_cast<double>(crossed) / static_cast<double>(cells);
}

// One sphere through the grid (argument: nodes per axis): the finer the grid, the smaller the
// share of cells it crosses.
void BM_IsosurfaceStructured(benchmark::State& state) {
    structured_case(state, "sphere", kt_bench::sphere_field);
}
BENCHMARK(BM_IsosurfaceStructured)
    ->Arg(64)
    ->Arg(128)
    ->Arg(kGrid)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A sphere every 63 cells: the same share of cells crossed at every size, so that rates per
// cell compare.
void BM_IsosurfaceStructuredLattice(benchmark::State& state) {
    structured_case(state, "lattice", sphere_lattice);
}
BENCHMARK(BM_IsosurfaceStructuredLattice)
    ->Arg(64)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same grid at a level below every value: the walk over flags, cases and planes alone.
void BM_IsosurfaceStructured256NothingCrossed(benchmark::State& state) {
    if (!setup()) {
        state.SkipWithError("no field definitions (set KT_SOURCE_V)");
        return;
    }
    static const std::vector<float> f = kt_bench::sphere_field(kGrid);
    mesh_info* mi = unif_grid(kGrid, "iso_grid_empty");
    for (auto _ : state) {
        Run r;
        if (UTILisosurf_func(mi, f.data(), DTYPE_FLOAT, 0, nullptr, -1.0, &r.nnew, &r.min_node,
                             &r.max_node, &r.nlines, &r.lines, &r.line_size, &r.ntris, &r.tris,
                             &r.tri_size, nullptr, nullptr) != 1 ||
            r.ntris != 0) {
            state.SkipWithError("the isosurface failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kGrid - 1} * (kGrid - 1) * (kGrid - 1));
}
BENCHMARK(BM_IsosurfaceStructured256NothingCrossed)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a module does with the new nodes of the 256^3 sphere after the walk: their parameters
// on their edges and a component's values there, both fetched from the ends of every edge all
// over the volume. Rates are new nodes per second.
void BM_SurfaceNodeValues256(benchmark::State& state) {
    if (!setup()) {
        state.SkipWithError("no field definitions (set KT_SOURCE_V)");
        return;
    }
    static const std::vector<float> f = kt_bench::sphere_field(kGrid);
    mesh_info* mi = unif_grid(kGrid, "iso_grid");
    Run r;
    if (UTILisosurf_func(mi, f.data(), DTYPE_FLOAT, 0, nullptr, kLevel, &r.nnew, &r.min_node,
                         &r.max_node, &r.nlines, &r.lines, &r.line_size, &r.ntris, &r.tris,
                         &r.tri_size, nullptr, nullptr) != 1) {
        state.SkipWithError("the isosurface failed");
        return;
    }
    std::vector<float> t(static_cast<size_t>(r.nnew)), values(static_cast<size_t>(r.nnew));
    for (auto _ : state) {
        if (UTILget_param(r.nnew, DTYPE_FLOAT, f.data(), kLevel, r.min_node, r.max_node,
                          t.data()) != 1 ||
            UTILeval_param(r.nnew, 1, DTYPE_FLOAT, f.data(), 0, nullptr, r.min_node, r.max_node,
                           t.data(), values.data()) != 1) {
            state.SkipWithError("the node values failed");
            return;
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * r.nnew);
}
BENCHMARK(BM_SurfaceNodeValues256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IsosurfaceTetrahedra1M(benchmark::State& state) {
    if (!setup()) {
        state.SkipWithError("no field definitions (set KT_SOURCE_V)");
        return;
    }
    constexpr int m = kTetCubes + 1;
    static const std::vector<float> f = kt_bench::sphere_field(m);
    static mesh_info* mi = [] {
        const int64_t nnodes = int64_t{m} * m * m;
        OMobj_id g = FLDcreate(OMinst_obj, "Mesh", "iso_tets");
        FLDset_nnodes(g, nnodes);
        FLDset_nspace(g, 3);
        std::vector<float> xyz;
        xyz.reserve(static_cast<size_t>(3 * nnodes));
        for (int z = 0; z < m; ++z)
            for (int y = 0; y < m; ++y)
                for (int x = 0; x < m; ++x)
                    for (int a : {x, y, z}) xyz.push_back(static_cast<float>(a) / kTetCubes);
        FLDset_coord(g, xyz.data(), static_cast<int64_t>(xyz.size()), 0);
        FLDadd_cell_set(g, "Tet");
        OMobj_id set = OMnull_obj;
        FLDget_cell_set(g, 0, &set);
        const int64_t ncells = int64_t{6} * kTetCubes * kTetCubes * kTetCubes;
        FLDset_ncells(set, ncells);
        auto* list = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 4 * ncells, nullptr));
        int64_t* w = list;
        // Six tetrahedra round each cube's main diagonal (orientation does not matter here).
        const int perm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        for (int z = 0; z < kTetCubes; ++z)
            for (int y = 0; y < kTetCubes; ++y)
                for (int x = 0; x < kTetCubes; ++x)
                    for (const auto& p : perm) {
                        int d[3] = {0, 0, 0};
                        *w++ = x + m * (y + int64_t{m} * z);
                        for (int a : p) {
                            d[a] = 1;
                            *w++ = (x + d[0]) + m * ((y + d[1]) + int64_t{m} * (z + d[2]));
                        }
                    }
        FLDset_node_connect(set, list, 4 * ncells, 1);
        mesh_info* rec = nullptr;
        FLDget_mesh_info(g, &rec);
        return rec;
    }();
    if (!mi) {
        state.SkipWithError("no mesh record");
        return;
    }
    run_isosurface(state, mi, f, int64_t{6} * kTetCubes * kTetCubes * kTetCubes);
}
BENCHMARK(BM_IsosurfaceTetrahedra1M)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
