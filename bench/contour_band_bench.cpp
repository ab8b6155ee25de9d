// Solid contour bands of a million hexahedra (a cell-set mesh of the unit cube in 100^3 cubes)
// at ten levels: the ten bands between eleven levels spread over the range of a smooth field,
// every band one UTILcontour call with its node coordinates. Rates are input cells per second
// summed over the ten bands (10^7 cells per iteration).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "src/kernels/contour_band.h"
#include "src/kernels/contour_cell.h"
#include "src/kernels/mod_util.h"

#include "bench_support.h"

namespace band_bench {

constexpr int kCubes = 100;  // per axis: 10^6 hexahedra
// Number of equal slices of the value range, and so of UTILcontour calls in one iteration.
constexpr int kBands = 10;

// The static initialiser runs once, so definitions are loaded and functions registered a single
// time, and a failed load is remembered as false for later calls.
bool setup() {
    static const bool ok = [] {
        if (!kt_bench::load_object_definitions({"gd.v", "templ.v"})) return false;
        OMadd_named_func(contour_func, "contour_func");
        OMadd_named_func(contour_cell_hex_1, "contour_cell_hex_1");
        return true;
    }();
    return ok;
}

// A smooth field over the unit cube, 0 at one corner rising to about 1.9 at the other.
std::vector<float> field(int n) {
    // n cubes along an axis need n + 1 nodes: 100 cubes give 101 nodes, 1,030,301 in the whole
    // grid.
    const int m = n + 1;
    std::vector<float> v(static_cast<size_t>(m) * m * m);
    size_t k = 0;
    for (int z = 0; z < m; ++z)
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x) {
                // Dividing by n, not m, puts the last node exactly at 1. The x-fastest order must
                // match the node numbering in hex_field(), since values and nodes are paired by
                // position alone.
                const double px = double(x) / n, py = double(y) / n, pz = double(z) / n;
                v[k++] = static_cast<float>(std::sqrt(px * px + py * py + pz * pz) +
                                            0.1 * std::sin(6 * px) * std::cos(5 * py));
            }
    return v;
}

OMobj_id hex_field() {
    const int n = kCubes, m = n + 1;
    const int64_t nnodes = int64_t{m} * m * m;
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh", "band_hexes");
    FLDset_nnodes(f, nnodes);
    FLDset_nspace(f, 3);
    std::vector<float> xyz;
    xyz.reserve(static_cast<size_t>(3 * nnodes));
    // Coordinates are interleaved x, y, z for each node, in the order that id() below numbers
    // them.
    for (int z = 0; z < m; ++z)
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x)
                for (int a : {x, y, z}) xyz.push_back(static_cast<float>(a) / n);
    FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0);
    // Node number with x fastest, counted from 0: with m = 101, id(1, 2, 3) = 1 + 101 * (2 + 101 *
    // 3) = 30806.
    auto id = [&](int x, int y, int z) { return x + int64_t{m} * (y + int64_t{m} * z); };
    std::vector<int64_t> c;
    c.reserve(static_cast<size_t>(8) * n * n * n);
    // Each cell lists its z + 1 face first, then its z face, both going round the square in the
    // same direction. The first cell is 10201, 10202, 10303, 10302, 0, 1, 102, 101.
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (int64_t v : {id(x, y, z + 1), id(x + 1, y, z + 1), id(x + 1, y + 1, z + 1),
                                  id(x, y + 1, z + 1), id(x, y, z), id(x + 1, y, z),
                                  id(x + 1, y + 1, z), id(x, y + 1, z)})
                    c.push_back(v);
    FLDadd_cell_set(f, "Hex");
    OMobj_id set = OMnull_obj;
    FLDget_cell_set(f, 0, &set);
    FLDset_ncells(set, int64_t{n} * n * n);
    FLDset_node_connect(set, c.data(), static_cast<int64_t>(c.size()), 0);
    return f;
}

void BM_BandsCellSetHexahedra(benchmark::State& state) {
    if (!setup()) {
        state.SkipWithError("object definitions not found (set KT_SOURCE_V)");
        return;
    }
    // Static because the library may call this function several times while settling the iteration
    // count; the mesh and its values are built once. This must follow setup(), which loads the
    // definitions the mesh is created from.
    static const OMobj_id f = hex_field();
    static const std::vector<float> data = field(kCubes);
    // Obtained before the timed loop, so its cost stays out of the result; each exit after this
    // succeeds must free it.
    mesh_info* mi = nullptr;
    if (FLDget_mesh_info(f, &mi) != 1) {
        state.SkipWithError("no mesh_info");
        return;
    }
    double lo = data[0], hi = data[0];
    for (float v : data) {
        lo = std::min<double>(lo, v);
        hi = std::max<double>(hi, v);
    }
    int64_t out_cells = 0, new_nodes = 0;
    for (auto _ : state) {
        // Reset on every pass, so the counters report one sweep of the ten bands whatever the
        // iteration count.
        out_cells = new_nodes = 0;
        for (int b = 0; b < kBands; ++b) {
            // A band's upper level uses the same expression as the next band's lower one, so
            // neighbours meet exactly. With a range of 0 to 2, band 3 would run from 0.6 to 0.8.
            const double l0 = lo + (hi - lo) * b / kBands;
            const double l1 = lo + (hi - lo) * (b + 1) / kBands;
            int64_t nkept = 0, nnew = 0, ncells[BAND_NTYPES], size[BAND_NTYPES];
            int64_t *map = nullptr, *new_min = nullptr, *new_max = nullptr;
            uint8_t* new_level = nullptr;
            int64_t* connect[BAND_NTYPES];
            float* coords = nullptr;
            int64_t nl0 = 0, nl1 = 0;
            int64_t *lines0 = nullptr, *lines1 = nullptr;
            if (UTILcontour(mi, data.data(), DTYPE_FLOAT, 0, nullptr, l0, l1, &nkept, &map, &nnew,
                            &new_min, &new_max, &new_level, ncells, connect, size, 3, &coords, &nl0,
                            &lines0, &nl1, &lines1) != 1) {
                state.SkipWithError("contour failed");
                FLDfree_mesh_info(mi);
                return;
            }
            // The arrays ncells and connect start uninitialised, so this loop relies on the call
            // having filled all BAND_NTYPES entries.
            for (int t = 0; t < BAND_NTYPES; ++t) {
                out_cells += ncells[t];
                ARRfree_f(connect[t]);
            }
            new_nodes += nnew;
            // This array goes to std::free and the others to ARRfree_f; keep each pairing. The
            // releases are inside the timed loop and count towards the measured time.
            std::free(map);
            ARRfree_f(new_min);
            ARRfree_f(new_max);
            ARRfree_f(new_level);
            ARRfree_f(coords);
        }
    }
    // Every input cell counts once per band, whether or not the band passes through it.
    state.SetItemsProcessed(state.iterations() * kBands * int64_t{kCubes} * kCubes * kCubes);
    state.counters["out_cells"] = static_cast<double>(out_cells);
    state.counters["new_nodes"] = static_cast<double>(new_nodes);
    FLDfree_mesh_info(mi);
}
BENCHMARK(BM_BandsCellSetHexahedra)->Unit(benchmark::kMillisecond);

}  // namespace band_bench
