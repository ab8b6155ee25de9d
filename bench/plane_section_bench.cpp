// The section of a cell-set mesh by a plane: a block of 100^3 hexahedra over the unit cube held
// as one cell set of explicit cells, each node carrying its distance along the plane's normal
// (as the plane distance module gives it), cut at the plane's own distance by the threaded
// isosurface module (surface, edge parameters and coordinates), on 1 thread and on 6 threads of
// the pool. The distances are made once: the plane distance module keeps them while the plane
// only slides along its normal, the move a user makes most.
//
// Beside it, on the same thread counts, a general-purpose toolkit's two cutters of the same
// block by the same plane (bench/plane_section_reference.py run by /usr/bin/python3 or
// $KT_REFERENCE_PYTHON; skipped without VTK's Python bindings), whose time includes evaluating
// the plane at every node: "cutter_ms", "plane_cutter_ms", and the ratios "over_cutter" and
// "over_plane_cutter" (< 1: this program is faster). The program's runs and the script's
// alternate, three rounds each; every figure is a median of its rounds. "distance_ms" is what
// the distances cost on one thread, for a section whose plane turned.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/kernels/mod_util.h"
#include "src/modules/modules.h"
#include "src/modules/modules_register.h"

namespace {

constexpr int kSectionCells = 100;
constexpr double kSectionPoint[3] = {0.5013, 0.4987, 0.5021};
constexpr double kSectionNormal[3] = {1.0, 2.0, 3.0};

struct SectionScene {
    OMobj_id module = OMnull_obj;
    double level = 0;
    std::vector<float> xyz;
    bool ok = false;
};

double section_ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Node distances along the unit normal.
void section_distances(const std::vector<float>& xyz, float* out) {
    const double len = std::sqrt(kSectionNormal[0] * kSectionNormal[0] +
                                 kSectionNormal[1] * kSectionNormal[1] +
                                 kSectionNormal[2] * kSectionNormal[2]);
    const float n[3] = {static_cast<float>(kSectionNormal[0] / len),
                        static_cast<float>(kSectionNormal[1] / len),
                        static_cast<float>(kSectionNormal[2] / len)};
    const size_t nnodes = xyz.size() / 3;
    for (size_t i = 0; i < nnodes; ++i)
        out[i] = n[0] * xyz[3 * i] + n[1] * xyz[3 * i + 1] + n[2] * xyz[3 * i + 2];
}

SectionScene& section_scene() {
    static SectionScene s = [] {
        SectionScene sc;
        if (!kt_bench::load_object_definitions(
                {"gd.v", "templ.v", "templ_modules.v", "templ_modules_mt_iso.v"}) ||
            UTILregister_mod_util() != 1 || KTmodules_register() != 1)
            return sc;
        const int m = kSectionCells + 1;
        const int64_t nnodes = int64_t{m} * m * m;
        OMobj_id f = FLDcreate(OMinst_obj, "Field", "section_block");
        FLDset_nspace(f, 3);
        FLDset_nnodes(f, nnodes);
        sc.xyz.reserve(static_cast<size_t>(3 * nnodes));
        const float h = 1.0f / kSectionCells;
        for (int k = 0; k < m; ++k)
            for (int j = 0; j < m; ++j)
                for (int i = 0; i < m; ++i) {
                    sc.xyz.push_back(h * static_cast<float>(i));
                    sc.xyz.push_back(h * static_cast<float>(j));
                    sc.xyz.push_back(h * static_cast<float>(k));
                }
        FLDset_coord(f, sc.xyz.data(), static_cast<int64_t>(sc.xyz.size()), OM_SET_ARRAY_COPY);
        std::vector<int64_t> connect;
        connect.reserve(static_cast<size_t>(8) * kSectionCells * kSectionCells * kSectionCells);
        auto node = [m](int i, int j, int k) { return i + int64_t{m} * (j + int64_t{m} * k); };
        const int rs[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
        for (int k = 0; k < kSectionCells; ++k)
            for (int j = 0; j < kSectionCells; ++j)
                for (int i = 0; i < kSectionCells; ++i)
                    for (int t : {1, 0})
                        for (const auto& q : rs) connect.push_back(node(i + q[0], j + q[1], k + t));
        FLDadd_cell_set(f, "Hex");
        OMobj_id set = OMnull_obj;
        FLDget_cell_set(f, 0, &set);
        FLDset_ncells(set, static_cast<int64_t>(connect.size() / 8));
        FLDset_node_connect(set, connect.data(), static_cast<int64_t>(connect.size()),
                            OM_SET_ARRAY_COPY);
        FLDset_node_data_ncomp(f, 1);
        FLDset_node_data_comp(f, 0, 1, "distance", "");
        std::vector<float> d(static_cast<size_t>(nnodes));
        section_distances(sc.xyz, d.data());
        int type = DTYPE_FLOAT;
        void* values = nullptr;
        int64_t size = 0;
        if (FLDget_node_data_v(f, 0, &type, &values, &size, OM_GET_ARRAY_WR) != 1) return sc;
        std::copy(d.begin(), d.end(), static_cast<float*>(values));
        ARRfree_f(values);
        float p[1];
        const std::vector<float> point{static_cast<float>(kSectionPoint[0]),
                                       static_cast<float>(kSectionPoint[1]),
                                       static_cast<float>(kSectionPoint[2])};
        section_distances(point, p);
        sc.level = p[0];
        char text[160];
        std::snprintf(text, sizeof text,
                      "Keltrova.DVmt_iso section { in => <-.section_block; level = %.9g; };",
                      sc.level);
        if (OMparse_buffer(OMinst_obj, text, 0) != 1) return sc;
        sc.module = OMfind_str_subobj(OMinst_obj, "section", 0);
        sc.ok = !OMis_null_obj(sc.module);
        return sc;
    }();
    return s;
}

// The toolkit's figures: cutter_ms, plane_cutter_ms (negative when it cannot be had).
std::pair<double, double> section_toolkit(int threads) {
    const char* py = std::getenv("KT_REFERENCE_PYTHON");
    const std::string python = py && *py ? py : "/usr/bin/python3";
    const std::string script =
        std::string(KT_BENCH_SOURCE_V) + "/../bench/plane_section_reference.py";
    if (!std::filesystem::exists(script)) return {-1, -1};
    const std::string command = "'" + python + "' '" + script + "' " +
                                std::to_string(kSectionCells) + " " + std::to_string(threads) +
                                " 5 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {-1, -1};
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) return {-1, -1};
    double a = -1, b = -1;
    if (std::sscanf(out.c_str(), "cutter_ms %lf plane_cutter_ms %lf", &a, &b) != 2) return {-1, -1};
    return {a, b};
}

// Argument: threads.
void BM_PlaneSection(benchmark::State& state) {
    SectionScene& s = section_scene();
    if (!s.ok) return state.SkipWithError("object definitions not found (set KT_SOURCE_V)");
    const int threads = static_cast<int>(state.range(0));
    const int kept = kt::thread_count();
    kt::set_thread_count(threads);
    OMset_int_val(OMfind_str_subobj(s.module, "nthreads", 0), threads);
    std::vector<double> ours, cutter, plane_cutter;
    DVmt_iso_update(s.module, 0, 0);
    for (auto _ : state) {
        std::vector<double> round;
        for (int i = 0; i < 5; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            if (DVmt_iso_update(s.module, 0, 0) != 1) return state.SkipWithError("no section");
            round.push_back(section_ms_since(t0));
        }
        ours.push_back(kt_bench::median(round));
        state.SetIterationTime(ours.back() / 1e3);
        const auto [c, pc] = section_toolkit(threads);
        if (c > 0) {
            cutter.push_back(c);
            plane_cutter.push_back(pc);
        }
    }
    kt::set_thread_count(kept);
    int64_t ntris = 0;
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(OMfind_str_subobj(s.module, "out", 0), 0, &set) == 1)
        FLDget_ncells(set, &ntris);
    state.counters["triangles"] = static_cast<double>(ntris);
    state.counters["section_ms"] = kt_bench::median(ours);
    std::vector<float> d(s.xyz.size() / 3);
    const auto t0 = std::chrono::steady_clock::now();
    section_distances(s.xyz, d.data());
    state.counters["distance_ms"] = section_ms_since(t0);
    benchmark::DoNotOptimize(d.data());
    if (cutter.empty()) {
        state.SetLabel("no toolkit to compare with (VTK bindings missing)");
        return;
    }
    const double c = kt_bench::median(cutter), pc = kt_bench::median(plane_cutter);
    state.counters["cutter_ms"] = c;
    state.counters["plane_cutter_ms"] = pc;
    state.counters["over_cutter"] = kt_bench::median(ours) / c;
    state.counters["over_plane_cutter"] = kt_bench::median(ours) / pc;
}
BENCHMARK(BM_PlaneSection)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
