// External faces and cell-to-node averaging of a block of 100 x 100 x 100 hexahedra given as
// explicit cells (one cell set), on one thread:
//   - FaceExt/HexBlock: UTILface_ext over the million cells (goal: under 0.3 s);
//   - CellToNode/HexBlock: a float cell value averaged onto the nodes, plain and weighted by
//     inverse distance (goal: at least 50 million cells per second);
//   - Toolkit/...: the same work by a general-purpose toolkit (VTK's vtkDataSetSurfaceFilter and
//     vtkCellDataToPointData through bench/faces_reference.py, one thread), run once in the same
//     run and shown as manual times, so that the ratio reads off one table. Without the toolkit
//     those rows say so and measure nothing.
// Rates are in cells per second (items_per_second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/cell_to_node.h"
#include "src/kernels/face_ext.h"

namespace {

constexpr int64_t kFacesBlock = 100;  // cells per axis
constexpr int64_t kFacesNodes = kFacesBlock + 1;

// The block: node coordinates and hexahedra in the catalogue's node order.
struct HexBlock {
    std::vector<float> xyz;
    std::vector<int64_t> connect;
    int64_t nnodes() const { return static_cast<int64_t>(xyz.size() / 3); }
    int64_t ncells() const { return static_cast<int64_t>(connect.size() / 8); }
};

const HexBlock& hex_block() {
    static const HexBlock b = [] {
        HexBlock h;
        auto id = [](int64_t i, int64_t j, int64_t k) { return i + kFacesNodes * (j + kFacesNodes * k); };
        for (int64_t k = 0; k < kFacesNodes; ++k)
            for (int64_t j = 0; j < kFacesNodes; ++j)
                for (int64_t i = 0; i < kFacesNodes; ++i)
                    for (int64_t c : {i, j, k}) h.xyz.push_back(static_cast<float>(c) / kFacesBlock);
        h.connect.reserve(static_cast<size_t>(8 * kFacesBlock * kFacesBlock * kFacesBlock));
        for (int64_t k = 0; k < kFacesBlock; ++k)
            for (int64_t j = 0; j < kFacesBlock; ++j)
                for (int64_t i = 0; i < kFacesBlock; ++i)
                    for (int64_t v : {id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k),
                                      id(i, j + 1, k), id(i, j, k + 1), id(i + 1, j, k + 1),
                                      id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)})
                        h.connect.push_back(v);
        return h;
    }();
    return b;
}

// The hexahedron's faces as the platform describes a cell type's faces.
struct HexFaces {
    std::vector<int> nnodes, corners;
    std::vector<int64_t> nodes;
};

HexFaces hex_faces() {
    HexFaces f;
    const fld::ShapeInfo& sh = fld::shape_info(fld::CellShape::hex);
    for (int i = 0; i < sh.nfaces; ++i) {
        f.nnodes.push_back(sh.face[i].ncorners);
        f.corners.push_back(sh.face[i].ncorners);
        for (int k = 0; k < sh.face[i].ncorners; ++k) f.nodes.push_back(sh.face[i].corners[k]);
    }
    return f;
}

void FaceExt_HexBlock(benchmark::State& state) {
    const HexBlock& b = hex_block();
    const HexFaces f = hex_faces();
    int64_t faces = 0;
    for (auto _ : state) {
        int nkinds = 0;
        int64_t counts[256], sizes[256];
        int nn[256];
        int64_t* cells[256] = {};
        int64_t* conn[256] = {};
        const int rc =
            UTILface_ext(b.nnodes(), b.ncells(), 8, b.connect.data(),
                         static_cast<int>(f.nnodes.size()), f.nnodes.data(), f.corners.data(),
                         f.nodes.data(), 256, &nkinds, counts, nn, cells, conn, sizes);
        if (rc != 1 || nkinds != 1) state.SkipWithError("the faces were not extracted");
        faces = counts[0];
        for (int k = 0; k < nkinds; ++k) {
            ARRfree_f(cells[k]);
            ARRfree_f(conn[k]);
        }
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.SetItemsProcessed(state.iterations() * b.ncells());
}
BENCHMARK(FaceExt_HexBlock)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void CellToNode_HexBlock(benchmark::State& state) {
    const HexBlock& b = hex_block();
    const int power = static_cast<int>(state.range(0));
    std::vector<float> values(static_cast<size_t>(b.ncells()));
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 977) * 0.25f;
    std::vector<float> nodes(static_cast<size_t>(b.nnodes()));
    // A record as the platform makes it, with the connect list and coordinates at hand.
    int64_t* connect[] = {const_cast<int64_t*>(b.connect.data())};
    int64_t ncells[] = {b.ncells()};
    int32_t nn[] = {8};
    mesh_info mi{};
    mi.nnodes = b.nnodes();
    mi.nspace = 3;
    mi.coords = const_cast<float*>(b.xyz.data());
    mi.ncell_sets = 1;
    mi.ncells = ncells;
    mi.cell_nnodes = nn;
    mi.connect = connect;
    for (auto _ : state) {
        if (cell_to_node_func(&mi, 0, DTYPE_FLOAT, values.data(), 1, 0, nullptr, power,
                              nodes.data(), nullptr, nullptr) != 1)
            state.SkipWithError("the average failed");
        benchmark::DoNotOptimize(nodes.data());
    }
    state.SetItemsProcessed(state.iterations() * b.ncells());
}
BENCHMARK(CellToNode_HexBlock)
    ->ArgName("power")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The toolkit's medians (milliseconds by step), from one run of the reference script.
const std::map<std::string, double>& toolkit_times() {
    static const std::map<std::string, double> times = [] {
        std::map<std::string, double> t;
        const char* src = KT_BENCH_SOURCE_V;  // <source>/v
        const std::string script = std::string(src) + "/../bench/faces_reference.py";
        const std::string cmd =
            "/usr/bin/python3 '" + script + "' " + std::to_string(kFacesBlock) + " 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return t;
        char step[64];
        double ms = 0;
        while (std::fscanf(p, "%63s %lf", step, &ms) == 2) t[step] = ms;
        pclose(p);
        return t;
    }();
    return times;
}

void Toolkit(benchmark::State& state, const char* step) {
    const auto& t = toolkit_times();
    const auto it = t.find(step);
    for (auto _ : state) {
        if (it == t.end()) {
            state.SkipWithError("the toolkit (python3-vtk9) is not installed");
            break;
        }
        state.SetIterationTime(it->second / 1e3);
    }
    state.SetItemsProcessed(state.iterations() * kFacesBlock * kFacesBlock * kFacesBlock);
}
BENCHMARK_CAPTURE(Toolkit, vtkDataSetSurfaceFilter_HexBlock, "faces")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Toolkit, vtkCellDataToPointData_HexBlock, "cell_to_node")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
