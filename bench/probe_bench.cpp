// Probing: locating a million random points in a mesh of a million tetrahedra through its block
// table (target: under 2 s on one core), building that table, and trilinear interpolation on a
// uniform grid next to a plain pass over the same node values (target: memory speed).
#include <algorithm>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/fld/interp_table.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/kernels/blk_tbl.h"
#include "src/kernels/cell_lib.h"
#include "src/kernels/interp.h"

#include "bench_support.h"

namespace {

constexpr int kCubes = 55;              // per axis; six tetrahedra each: 998250 cells
// Each of these points takes three floats, so the point list holds 3000000 values.
constexpr int64_t kPoints = 1'000'000;  // located per iteration
// 128 nodes per axis give 2097152 node values and 127 * 127 * 127 = 2048383 cells.
constexpr int64_t kProbeGrid = 128;          // uniform grid nodes per axis

bool probe_load_definitions() {
    return kt_bench::load_object_definitions({"gd.v", "templ.v"});
}

// The names are the strings under which the functions can be looked up, and they need not match
// the C names: interp_data_func_struct goes in as "interp_data_func_unif".
void register_functions() {
    OMadd_named_func(interp_init_func, "interp_init_func");
    OMadd_named_func(interp_init_func_unif, "interp_init_func_unif");
    OMadd_named_func(find_cell_func, "find_cell_func");
    OMadd_named_func(find_cell_func_unif, "find_cell_func_unif");
    OMadd_named_func(interp_cell_func, "interp_cell_func");
    OMadd_named_func(interp_cell_func_unif, "interp_cell_func_unif");
    OMadd_named_func(interp_data_func, "interp_data_func");
    OMadd_named_func(interp_data_func_struct, "interp_data_func_unif");
    for (const kt_kernels::cell_kind& k : kt_kernels::kCellKinds) {
        // A kind without a shape function gets neither of its two names.
        if (!k.shape_func) continue;
        // The suffix joins type and order: a type "T" of order 2 would give "shape_func_T_2" and
        // "rev_par_T_2".
        const std::string suffix = std::string("_") + k.type + "_" + std::to_string(k.order);
        OMadd_named_func(OMgeneric(k.shape_func), ("shape_func" + suffix).c_str());
        OMadd_named_func(OMgeneric(k.rev_par), ("rev_par" + suffix).c_str());
    }
}

// The static initialiser runs once per process, so both meshes share one load and one
// registration. A failed load is remembered too: later calls return false without trying again,
// and nothing is registered.
bool probe_setup() {
    static const bool ok = [] {
        if (!probe_load_definitions()) return false;
        register_functions();
        return true;
    }();
    return ok;
}

// The unit cube cut into kCubes^3 cubes of six tetrahedra each, prepared for location.
struct TetMesh {
    OMobj_id field = OMnull_obj;
    // Doubles as the validity mark: null means that the mesh could not be prepared, whatever the
    // other fields hold.
    mesh_info* mi = nullptr;
    void* table = nullptr;
};

// Builds 56^3 = 175616 nodes and 998250 cells with four node numbers each, 3993000 list entries in
// all.
OMobj_id tet_field() {
    const int m = kCubes + 1;
    const int64_t nnodes = int64_t{m} * m * m;
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh", "tets");
    FLDset_nnodes(f, nnodes);
    FLDset_nspace(f, 3);
    auto* xyz = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, 3 * nnodes, nullptr));
    const float h = 1.0f / kCubes;
    // n runs with x fastest, then y, then z, so node (i, j, k) has the number i + m * (j + m * k).
    // The connectivity below computes the same formula; change both together.
    for (int k = 0, n = 0; k < m; ++k)
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i, ++n) {
                xyz[3 * n] = static_cast<float>(i) * h;
                xyz[3 * n + 1] = static_cast<float>(j) * h;
                xyz[3 * n + 2] = static_cast<float>(k) * h;
            }
    FLDset_coord(f, xyz, 3 * nnodes, 1);
    FLDadd_cell_set(f, "Tet");
    OMobj_id set = OMnull_obj;
    // Index 0 is the set just added, the field's first.
    FLDget_cell_set(f, 0, &set);
    const int64_t ncells = int64_t{6} * kCubes * kCubes * kCubes;
    FLDset_ncells(set, ncells);
    auto* list = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 4 * ncells, nullptr));
    // Each row is an order in which to step along the three axes from a cube's low corner to its
    // opposite corner. The six orders give six tetrahedra that fill the cube and share its long
    // diagonal. As every cube is cut alike, the triangles on a face shared by two cubes match.
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    int64_t* out = list;
    for (int k = 0; k < kCubes; ++k)
        for (int j = 0; j < kCubes; ++j)
            for (int i = 0; i < kCubes; ++i)
                for (const auto& p : perms) {
                    // For the first cube and the order {0, 1, 2}, with m = 56, the corners visited
                    // are nodes 0, 1, 57 and 3193.
                    int at[3] = {i, j, k};
                    *out++ = at[0] + m * (at[1] + int64_t{m} * at[2]);
                    for (int step : p) {
                        ++at[step];
                        *out++ = at[0] + m * (at[1] + int64_t{m} * at[2]);
                    }
                }
    FLDset_node_connect(set, list, 4 * ncells, 1);
    return f;
}

// Built on the first call and shared by the location and table benchmarks, so the cost of the mesh
// falls outside their timed loops. Callers must test for null.
const TetMesh* probe_tet_mesh() {
    static TetMesh mesh = [] {
        TetMesh t;
        if (!probe_setup()) return t;
        t.field = tet_field();
        // The mesh info has to come first, since the table is made from it; if the first call
        // fails, the second is not made.
        if (FLDget_mesh_info(t.field, &t.mi) != 1 || FLDinterp_init(t.field, t.mi, &t.table) != 1)
            t.mi = nullptr;
        return t;
    }();
    return mesh.mi ? &mesh : nullptr;
}

std::vector<float> random_points(int64_t n, float lo, float hi) {
    // The fixed seed makes repeated runs locate the same points, so their times can be compared.
    std::mt19937 gen(20261213);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> p(static_cast<size_t>(3 * n));
    for (float& x : p) x = u(gen);
    return p;
}

void BM_LocateMillionPointsInMillionTets(benchmark::State& state) {
    const TetMesh* m = probe_tet_mesh();
    if (!m) {
        state.SkipWithError("no mesh (set KT_SOURCE_V)");
        return;
    }
    const std::vector<float> pts = random_points(kPoints, 0.0f, 1.0f);
    auto* table = static_cast<block_table*>(m->table);
    int64_t found = 0;
    for (auto _ : state) {
        // Reset for each iteration, so that the check after the loop compares one pass with
        // kPoints, not a running total.
        found = 0;
        for (int64_t i = 0; i < kPoints; ++i) {
            // Starting from -1 for each point means no search receives the previous point's cell.
            int64_t cell = -1;
            float rst[3];
            found += find_cell_func(m->mi, table, &pts[static_cast<size_t>(3 * i)], &cell, rst);
        }
        benchmark::DoNotOptimize(found);
    }
    // The points are drawn from the unit cube that the mesh fills, so a lower count means that
    // part of the time went into failed searches.
    if (found != kPoints) state.SkipWithError("a point inside the mesh was not located");
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_LocateMillionPointsInMillionTets)->Unit(benchmark::kMillisecond);

void BM_BuildBlockTableMillionTets(benchmark::State& state) {
    const TetMesh* m = probe_tet_mesh();
    if (!m) {
        state.SkipWithError("no mesh (set KT_SOURCE_V)");
        return;
    }
    for (auto _ : state) {
        // A fresh table per iteration; the one kept in the shared mesh is left alone for the
        // location benchmark.
        block_table* t = nullptr;
        if (interp_init_func(m->mi, &t) != 1) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(t);
        // Ended within the timed loop, so the figure covers this call as well as the build.
        FLDinterp_end(t);
    }
    state.SetItemsProcessed(state.iterations() * m->mi->total_ncells);
}
BENCHMARK(BM_BuildBlockTableMillionTets)->Unit(benchmark::kMillisecond);

// ---- uniform grid ----

struct Grid {
    mesh_info* mi = nullptr;
    std::vector<float> data;
};

const Grid* uniform_grid() {
    static Grid grid = [] {
        Grid g;
        if (!probe_setup()) return g;
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh_Unif", "grid");
        FLDset_nspace(f, 3);
        FLDset_ndim(f, 3);
        int64_t dims[3] = {kProbeGrid, kProbeGrid, kProbeGrid};
        FLDset_dims(f, dims);
        // The low corner, then the high one: the grid spans the unit cube, as the sample positions
        // below assume.
        float corners[6] = {0, 0, 0, 1, 1, 1};
        FLDset_points(f, corners, 6, 0);
        if (FLDget_mesh_info(f, &g.mi) != 1) return g;
        void* table = nullptr;
        FLDinterp_init(f, g.mi, &table);
        g.data.resize(static_cast<size_t>(kProbeGrid * kProbeGrid * kProbeGrid));
        // A ramp that restarts every 1000 nodes: small whole numbers that a float holds exactly,
        // and differing between neighbours.
        for (size_t n = 0; n < g.data.size(); ++n) g.data[n] = static_cast<float>(n % 1000);
        return g;
    }();
    return grid.mi ? &grid : nullptr;
}

// One sample inside every cell, cells in node order: a resampling pass over the whole grid.
void BM_UniformTrilinearEveryCell(benchmark::State& state) {
    const Grid* g = uniform_grid();
    if (!g) {
        state.SkipWithError("no grid (set KT_SOURCE_V)");
        return;
    }
    // 128 nodes leave 127 gaps, so the spacing is 1/127.
    const float h = 1.0f / (kProbeGrid - 1);
    for (auto _ : state) {
        float sum = 0;
        for (int64_t k = 0; k + 1 < kProbeGrid; ++k)
            for (int64_t j = 0; j + 1 < kProbeGrid; ++j)
                for (int64_t i = 0; i + 1 < kProbeGrid; ++i) {
                    // The fractions 0.3, 0.6 and 0.2 keep the sample well off the cell's faces, so
                    // rounding cannot push it into a neighbour. The inline loop uses the same
                    // ones, and they must stay equal for the two times to compare.
                    const float p[3] = {(static_cast<float>(i) + 0.3f) * h,
                                        (static_cast<float>(j) + 0.6f) * h,
                                        (static_cast<float>(k) + 0.2f) * h};
                    int64_t cell = -1;
                    float rst[3], v = 0;
                    find_cell_func_unif(g->mi, nullptr, p, &cell, rst);
                    // Takes the cell and rst that the search has just filled in, so the two calls
                    // must keep this order.
                    interp_data_func_struct(g->mi, cell, 1, g->data.data(), DTYPE_FLOAT, 0, nullptr,
                                            1, rst, &v);
                    sum += v;
                }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kProbeGrid - 1) * (kProbeGrid - 1) * (kProbeGrid - 1));
    // Counts the node array once per iteration, 8388608 bytes, although each sample draws on eight
    // corners. That puts the rate on the same footing as the plain memory pass.
    state.SetBytesProcessed(state.iterations() * kProbeGrid * kProbeGrid * kProbeGrid *
                            static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(BM_UniformTrilinearEveryCell)->Unit(benchmark::kMillisecond);

// The same samples located and weighted by a loop written for this one grid (spacing known,
// no calls, no checks): what any per-sample probing path costs at the least, against which the
// method path above is measured.
void BM_UniformTrilinearInlineLoop(benchmark::State& state) {
    const Grid* g = uniform_grid();
    if (!g) {
        state.SkipWithError("no grid (set KT_SOURCE_V)");
        return;
    }
    const float h = 1.0f / (kProbeGrid - 1);
    const float inv = 1.0f / h;
    const float* d = g->data.data();
    // Steps in the value array to the next node in y (128) and in z (16384); the step in x is 1.
    const int64_t sj = kProbeGrid, sk = kProbeGrid * kProbeGrid;
    for (auto _ : state) {
        float sum = 0;
        for (int64_t k = 0; k + 1 < kProbeGrid; ++k)
            for (int64_t j = 0; j + 1 < kProbeGrid; ++j)
                for (int64_t i = 0; i + 1 < kProbeGrid; ++i) {
                    const float p[3] = {(static_cast<float>(i) + 0.3f) * h,
                                        (static_cast<float>(j) + 0.6f) * h,
                                        (static_cast<float>(k) + 0.2f) * h};
                    int64_t c[3];
                    float f[3];
                    for (int a = 0; a < 3; ++a) {
                        const float q = p[a] * inv;
                        // The cast truncates, which equals rounding down as q is not negative. The
                        // limit puts a point on the upper face into the last cell: q = 127 gives
                        // cell 126 with fraction 1, so the corner reads below stay inside the
                        // array.
                        c[a] = std::min<int64_t>(static_cast<int64_t>(q), kProbeGrid - 2);
                        f[a] = q - static_cast<float>(c[a]);
                    }
                    const float* v = d + c[0] + c[1] * sj + c[2] * sk;
                    // Four blends along x, then two along y and one along z. For i = 10, j = k = 0
                    // the x blends give about 10.3, 138.3, 394.3 and 522.3, the y blends 87.1 and
                    // 471.1, and the sample is 163.9.
                    const float x0 = v[0] + f[0] * (v[1] - v[0]);
                    const float x1 = v[sj] + f[0] * (v[sj + 1] - v[sj]);
                    const float x2 = v[sk] + f[0] * (v[sk + 1] - v[sk]);
                    const float x3 = v[sk + sj] + f[0] * (v[sk + sj + 1] - v[sk + sj]);
                    const float y0 = x0 + f[1] * (x1 - x0);
                    const float y1 = x2 + f[1] * (x3 - x2);
                    sum += y0 + f[2] * (y1 - y0);
                }
        // Using the sum keeps the compiler from dropping the loops whose result nothing else
        // reads.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kProbeGrid - 1) * (kProbeGrid - 1) * (kProbeGrid - 1));
    state.SetBytesProcessed(state.iterations() * kProbeGrid * kProbeGrid * kProbeGrid *
                            static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(BM_UniformTrilinearInlineLoop)->Unit(benchmark::kMillisecond);

// The floor: the same node values read once.
void BM_UniformMemoryPass(benchmark::State& state) {
    const Grid* g = uniform_grid();
    if (!g) {
        state.SkipWithError("no grid (set KT_SOURCE_V)");
        return;
    }
    for (auto _ : state) {
        float sum = 0;
        for (float v : g->data) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    // Items here are nodes, 2097152 per pass, while the two loops above count 2048383 cells;
    // compare the byte rates instead.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g->data.size()));
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(g->data.size() * sizeof(float)));
}
BENCHMARK(BM_UniformMemoryPass)->Unit(benchmark::kMillisecond);

}  // namespace
