// Solid contour bands through a uniform surface of 256 x 256 cells, on one thread:
//   - ContourStruct/Surface256: ten bands between eleven evenly spaced levels over the data's
//     range, each through the structured band kernel of the surface (new nodes with their
//     coordinates, triangles and quadrilaterals, both boundary lines); the rate is grid cells per
//     second over the ten bands, i.e. 256^2 cells per complete set of bands;
//   - ContourStruct_Volume100: the same ten bands through a uniform volume of 100^3 hexahedra
//     (the distance from the cube's centre), through the structured band kernel of volumes;
//     the rate is grid cells per second over the ten bands;
//   - Toolkit/vtkBandedPolyDataContourFilter_Surface256: the same ten bands of the same surface by
//     a general-purpose toolkit (bench/contour_struct_reference.py, one thread), run once in the
//     same run and shown as a manual time, so that the ratio reads off one table. Without the
//     toolkit that row says so and measures nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "src/kernels/contour_band.h"
#include "src/kernels/mod_util.h"

#include "bench_support.h"

namespace {

constexpr int kSurfaceCells = 256;  // per axis
constexpr int kBands = 10;

bool band_setup() {
    static const bool ok = [] {
        if (!kt_bench::load_object_definitions({"gd.v", "templ.v"})) return false;
        return UTILregister_mod_util() == 1;
    }();
    return ok;
}

// The field of the reference script: sin(6x) cos(5y) + x y over the unit square, nodes x fastest.
std::vector<float> surface_field(int n) {
    const int m = n + 1;
    std::vector<float> v(static_cast<size_t>(m) * m);
    for (int y = 0; y < m; ++y)
        for (int x = 0; x < m; ++x) {
            const double px = double(x) / n, py = double(y) / n;
            v[static_cast<size_t>(x + m * y)] =
                static_cast<float>(std::sin(6 * px) * std::cos(5 * py) + px * py);
        }
    return v;
}

// Ten bands between eleven evenly spaced levels over the data's range, through the mesh of f;
// the rate is grid cells per complete set of bands.
void run_bands(benchmark::State& state, OMobj_id f, const std::vector<float>& data, int nspace,
               int64_t ncells) {
    mesh_info* mi = nullptr;
    if (FLDget_mesh_info(f, &mi) != 1) {
        state.SkipWithError("no mesh_info");
        return;
    }
    float lo = data[0], hi = data[0];
    for (float x : data) lo = std::min(lo, x), hi = std::max(hi, x);
    int64_t out_cells = 0, new_nodes = 0;
    for (auto _ : state) {
        out_cells = new_nodes = 0;
        for (int b = 0; b < kBands; ++b) {
            const double l0 = lo + (hi - lo) * b / kBands, l1 = lo + (hi - lo) * (b + 1) / kBands;
            int64_t nkept = 0, nnew = 0, ncells_out[BAND_NTYPES], size[BAND_NTYPES];
            int64_t *kept = nullptr, *mn = nullptr, *mx = nullptr, *connect[BAND_NTYPES];
            int64_t nseg[2] = {1, 1};
            int64_t* seg[2] = {nullptr, nullptr};
            uint8_t* lv = nullptr;
            float* coords = nullptr;
            const int r = UTILcontour(mi, data.data(), DTYPE_FLOAT, 0, nullptr, l0, l1, &nkept,
                                      &kept, &nnew, &mn, &mx, &lv, ncells_out, connect, size,
                                      nspace, &coords, &nseg[0], &seg[0], &nseg[1], &seg[1]);
            if (r != 1) {
                state.SkipWithError("contour failed");
                break;
            }
            for (int t = 0; t < BAND_NTYPES; ++t) {
                out_cells += ncells_out[t];
                ARRfree_f(connect[t]);
            }
            new_nodes += nnew;
            std::free(kept);
            ARRfree_f(mn);
            ARRfree_f(mx);
            ARRfree_f(lv);
            ARRfree_f(coords);
            ARRfree_f(seg[0]);
            ARRfree_f(seg[1]);
        }
    }
    state.SetItemsProcessed(state.iterations() * ncells);
    state.counters["out_cells"] = static_cast<double>(out_cells);
    state.counters["new_nodes"] = static_cast<double>(new_nodes);
    FLDfree_mesh_info(mi);
}

// A uniform grid of n cells per axis over the unit square or cube; made once per name.
OMobj_id unif_grid(const char* name, int ndim, int n) {
    OMobj_id g = FLDcreate(OMinst_obj, "Mesh_Unif", name);
    const int64_t dims[3] = {n + 1, n + 1, n + 1};
    FLDset_nspace(g, ndim);
    FLDset_ndim(g, ndim);
    FLDset_dims(g, const_cast<int64_t*>(dims));
    float points[6] = {0, 0, 0, 1, 1, 1};
    if (ndim == 2) points[2] = points[3] = 1;
    FLDset_points(g, points, 2 * ndim, 0);
    return g;
}

void ContourStruct_Surface256(benchmark::State& state) {
    if (!band_setup()) {
        state.SkipWithError("object definitions not found (set KT_SOURCE_V)");
        return;
    }
    // The benchmark runs this function more than once; the field is made on the first run.
    static const OMobj_id f = unif_grid("band_surface", 2, kSurfaceCells);
    static const std::vector<float> data = surface_field(kSurfaceCells);
    run_bands(state, f, data, 2, int64_t{kSurfaceCells} * kSurfaceCells);
}
BENCHMARK(ContourStruct_Surface256)->Unit(benchmark::kMillisecond)->MinTime(2.0);

constexpr int kVolumeCells = 100;

void ContourStruct_Volume100(benchmark::State& state) {
    if (!band_setup()) {
        state.SkipWithError("object definitions not found (set KT_SOURCE_V)");
        return;
    }
    static const OMobj_id f = unif_grid("band_volume", 3, kVolumeCells);
    static const std::vector<float> data = [] {
        const int n = kVolumeCells, m = n + 1;
        std::vector<float> v(static_cast<size_t>(m) * m * m);
        size_t k = 0;
        for (int z = 0; z < m; ++z)
            for (int y = 0; y < m; ++y)
                for (int x = 0; x < m; ++x) {
                    const double dx = double(x) / n - 0.5, dy = double(y) / n - 0.5,
                                 dz = double(z) / n - 0.5;
                    v[k++] = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
                }
        return v;
    }();
    run_bands(state, f, data, 3, int64_t{kVolumeCells} * kVolumeCells * kVolumeCells);
}
BENCHMARK(ContourStruct_Volume100)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The toolkit's median in milliseconds, from one run of the reference script; negative when it
// could not run.
double toolkit_ms() {
    static const double ms = [] {
        const std::string script =
            std::string(KT_BENCH_SOURCE_V) + "/../bench/contour_struct_reference.py";
        const std::string cmd = "/usr/bin/python3 '" + script + "' " +
                                std::to_string(kSurfaceCells) + " " + std::to_string(kBands) +
                                " 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return -1.0;
        char step[64];
        double t = -1;
        if (std::fscanf(p, "%63s %lf", step, &t) != 2) t = -1;
        pclose(p);
        return t;
    }();
    return ms;
}

void Toolkit_vtkBandedPolyDataContourFilter_Surface256(benchmark::State& state) {
    const double ms = toolkit_ms();
    for (auto _ : state) {
        if (ms < 0) {
            state.SkipWithError("the toolkit (python3-vtk9) is not installed");
            break;
        }
        state.SetIterationTime(ms / 1e3);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSurfaceCells} * kSurfaceCells);
}
BENCHMARK(Toolkit_vtkBandedPolyDataContourFilter_Surface256)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
