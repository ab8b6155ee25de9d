// The cut of a million cells at a sphere of a smooth field: the structured cut of a uniform grid
// and the cell-set cut of the same grid as hexahedra, and the cell-set cut of a million
// tetrahedra. Rates are input cells per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/kernels/cut_func.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/mod_util.h"

#include "bench_support.h"

namespace {

constexpr int kCells = 100;    // per axis: 10^6 hexahedra
constexpr int kTetCubes = 55;  // per axis; six tetrahedra each: 998250 cells

// The static initialiser runs the lambda once per process, so the three benchmarks share one
// registration and a failed load is remembered rather than retried. The functions are registered
// only once the definitions have loaded.
bool setup() {
    static const bool ok = [] {
        if (!kt_bench::load_object_definitions({"gd.v", "templ.v"})) return false;
        OMadd_named_func(cut_func, "cut_func");
        // The registered name differs from the C++ identifier here: cut_func_struct is entered as
        // "cut_func_unif".
        OMadd_named_func(cut_func_struct, "cut_func_unif");
        OMadd_named_func(cut_cell_hex_1, "cut_cell_hex_1");
        OMadd_named_func(cut_cell_tet_1, "cut_cell_tet_1");
        return true;
    }();
    return ok;
}

// Distance from the centre of the unit cube: the level 0.3 cuts a sphere through a few
// per cent of the cells.
std::vector<float> sphere_field(int n) {
    const int m = n + 1;
    std::vector<float> v(static_cast<size_t>(m) * m * m);
    // One running index fills the array with x fastest, then y, then z. This has to match the node
    // numbering in cell_field, hex_field and tet_field, or values would land on the wrong nodes.
    size_t k = 0;
    for (int z = 0; z < m; ++z)
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x) {
                const double dx = double(x) / n - 0.5, dy = double(y) / n - 0.5,
                             dz = double(z) / n - 0.5;
                v[k++] = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
            }
    return v;
}

// Lattice nodes of n^3 cubes over the unit cube, as a cell-set mesh with one set.
OMobj_id cell_field(const char* name, int n, const char* type, std::vector<int64_t>& connect,
                    int64_t ncells) {
    const int m = n + 1;
    const int64_t nnodes = int64_t{m} * m * m;
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh", name);
    FLDset_nnodes(f, nnodes);
    FLDset_nspace(f, 3);
    std::vector<float> xyz;
    xyz.reserve(static_cast<size_t>(3 * nnodes));
    // Coordinates are interleaved, three floats per node, in the same x-fastest order as
    // sphere_field. With n = 100, node 1 is (0.01, 0, 0) and node 101 is (0, 0.01, 0).
    for (int z = 0; z < m; ++z)
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x)
                for (int a : {x, y, z}) xyz.push_back(static_cast<float>(a) / n);
    FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0);
    FLDadd_cell_set(f, type);
    OMobj_id set = OMnull_obj;
    // The mesh gets just one cell set, so the set added above is fetched at index 0. The cell
    // count and connectivity go on that set, not on the mesh.
    FLDget_cell_set(f, 0, &set);
    FLDset_ncells(set, ncells);
    FLDset_node_connect(set, connect.data(), static_cast<int64_t>(connect.size()), 0);
    return f;
}

OMobj_id hex_field() {
    const int n = kCells, m = n + 1;
    auto id = [&](int x, int y, int z) { return x + int64_t{m} * (y + int64_t{m} * z); };
    std::vector<int64_t> c;
    c.reserve(static_cast<size_t>(8) * n * n * n);
    // Each hexahedron lists its z + 1 face first, going round it, then the z face in the same
    // order, so entry i + 4 lies directly below entry i. The first cell, with m = 101, is 10201,
    // 10202, 10303, 10302, 0, 1, 102, 101.
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (int64_t v : {id(x, y, z + 1), id(x + 1, y, z + 1), id(x + 1, y + 1, z + 1),
                                  id(x, y + 1, z + 1), id(x, y, z), id(x + 1, y, z),
                                  id(x + 1, y + 1, z), id(x, y + 1, z)})
                    c.push_back(v);
    return cell_field("cut_hexes", n, "Hex", c, int64_t{n} * n * n);
}

OMobj_id tet_field() {
    const int n = kTetCubes, m = n + 1;
    // Each row is an order in which to step along the axes, written as corner bits: 1 for x, 2 for
    // y, 4 for z. A tetrahedron follows that path from corner 0 to corner 7, so {2, 4, 1} gives
    // corners 0, 2, 6, 7. All six share the cube's diagonal, and since every cube is split alike,
    // neighbouring cubes agree on the triangles of their common face.
    const int perms[6][3] = {{1, 2, 4}, {1, 4, 2}, {2, 1, 4}, {2, 4, 1}, {4, 1, 2}, {4, 2, 1}};
    std::vector<int64_t> c;
    c.reserve(static_cast<size_t>(24) * n * n * n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Maps corner bits 0 to 7 of the current cube to a node number. In the first cube,
                // with m = 56, corner 6 is y + 1 and z + 1, hence 56 * (1 + 56) = 3192.
                auto corner = [&](int b) {
                    return (x + (b & 1)) +
                           int64_t{m} * ((y + ((b >> 1) & 1)) + int64_t{m} * (z + (b >> 2)));
                };
                for (const auto& p : perms)
                    for (int64_t v : {corner(0), corner(p[0]), corner(p[0] | p[1]), corner(7)})
                        c.push_back(v);
            }
    return cell_field("cut_tets", n, "Tet", c, int64_t{6} * n * n * n);
}

OMobj_id unif_field() {
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh_Unif", "cut_grid");
    // Dimensions count nodes, not cells: 101 nodes per axis make 100 cells, the same lattice as
    // hex_field, so both take identical data.
    const int64_t dims[3] = {kCells + 1, kCells + 1, kCells + 1};
    FLDset_nspace(f, 3);
    FLDset_ndim(f, 3);
    FLDset_dims(f, const_cast<int64_t*>(dims));
    float points[6] = {0, 0, 0, 1, 1, 1};
    FLDset_points(f, points, 6, 0);
    return f;
}

// The data must hold one float per node of the field, in its node order, and ncells must be the
// mesh's real cell count, since the reported rate rests on it.
void run_cut(benchmark::State& state, OMobj_id field, const std::vector<float>& data,
             int64_t ncells) {
    // The mesh description is fetched once before the timed loop and released after it, so neither
    // counts towards the measured time.
    mesh_info* mi = nullptr;
    if (FLDget_mesh_info(field, &mi) != 1) {
        state.SkipWithError("no mesh_info");
        return;
    }
    int64_t out_cells = 0, nnew = 0;
    for (auto _ : state) {
        int64_t nkept = 0;
        int64_t *kept = nullptr, *min_node = nullptr, *max_node = nullptr;
        // These arrays start uninitialised; counts and connect are read only after UTILcut has
        // returned 1.
        int64_t counts[CUT_NSLOTS], size[CUT_NSLOTS];
        int64_t* connect[CUT_NSLOTS];
        const int r = UTILcut(mi, data.data(), DTYPE_FLOAT, 0, nullptr, 0.3, -1, &nkept, &kept,
                              &nnew, &min_node, &max_node, counts, connect, size, nullptr, nullptr);
        if (r != 1) {
            state.SkipWithError("cut failed");
            break;
        }
        // Reset on every iteration, so the counter reports the cells of a single cut rather than a
        // sum over all iterations. nnew is likewise overwritten by each call.
        out_cells = 0;
        for (int s = 0; s < CUT_NSLOTS; ++s) out_cells += counts[s];
        // Each iteration receives new arrays and frees them inside the loop, so the release is
        // part of the measured time and memory does not grow with the iteration count.
        ARRfree_f(kept);
        ARRfree_f(min_node);
        ARRfree_f(max_node);
        for (int s = 0; s < CUT_NSLOTS; ++s) ARRfree_f(connect[s]);
    }
    state.SetItemsProcessed(state.iterations() * ncells);
    state.counters["out_cells"] = static_cast<double>(out_cells);
    state.counters["new_nodes"] = static_cast<double>(nnew);
    FLDfree_mesh_info(mi);
}

void BM_CutStructured(benchmark::State& state) {
    if (!setup()) {
        state.SkipWithError("object definitions not found (set KT_SOURCE_V)");
        return;
    }
    // The library may call this function several times while settling the iteration count. Static
    // locals build the grid and data on the first call only, after setup has succeeded and before
    // timing starts.
    static const OMobj_id field = unif_field();
    static const std::vector<float> data = sphere_field(kCells);
    run_cut(state, field, data, int64_t{kCells} * kCells * kCells);
}
BENCHMARK(BM_CutStructured)->Unit(benchmark::kMillisecond);

void BM_CutCellSetHexahedra(benchmark::State& state) {
    if (!setup()) {
        state.SkipWithError("object definitions not found (set KT_SOURCE_V)");
        return;
    }
    static const OMobj_id field = hex_field();
    // The same values as the structured case, so the two rows differ in how the mesh is
    // represented, not in the surface being cut.
    static const std::vector<float> data = sphere_field(kCells);
    run_cut(state, field, data, int64_t{kCells} * kCells * kCells);
}
BENCHMARK(BM_CutCellSetHexahedra)->Unit(benchmark::kMillisecond);

void BM_CutCellSetTetrahedra(benchmark::State& state) {
    if (!setup()) {
        state.SkipWithError("object definitions not found (set KT_SOURCE_V)");
        return;
    }
    static const OMobj_id field = tet_field();
    // The field must be sampled with kTetCubes, not kCells, to give the 56^3 = 175616 values that
    // match the nodes of tet_field.
    static const std::vector<float> data = sphere_field(kTetCubes);
    run_cut(state, field, data, int64_t{6} * kTetCubes * kTetCubes * kTetCubes);
}
BENCHMARK(BM_CutCellSetTetrahedra)->Unit(benchmark::kMillisecond);

}  // namespace
