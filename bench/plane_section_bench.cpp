// The section of a cell-set mesh by a plane: a block of 100^3 hexahedra over the unit cube held
// as one cell set of explicit cells, each node carrying its distance along the plane's normal
// (as the plane distance module gives it), cut at the plane's own distance by the threaded
// isosurface module (surface, edge parameters and coordinates), on 1 thread and on 6 threads of
// the pool.
//
// Two sections, each set beside a general-purpose toolkit doing the same work on the same
// thread count (bench/plane_section_reference.py run by /usr/bin/python3 or
// $KT_REFERENCE_PYTHON; skipped without VTK's Python bindings):
// - a plane that slides along its normal, the move a user makes most: the distances stay as
//   they are (the plane distance module keeps them) and only the section is made again
//   ("section_ms"); the toolkit contours the same distances, made once beforehand, at the same
//   level ("contour_ms", ratio "over_contour");
// - a plane that turned: every node's distance is worked out again, on the pool, and the
//   section module, which watches the distances, makes the section when they are handed back,
//   once, as in the application ("turned_ms"); the toolkit's two cutters evaluate the plane at every node
//   on the way ("cutter_ms", "plane_cutter_ms", ratios "over_cutter" and "over_plane_cutter").
// Ratios below 1: this program is faster. The program's runs and the script's alternate, three
// rounds each; every figure is a median of its rounds.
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

// Node distances along the unit normal, for nodes [first, last).
void section_distances(const float* xyz, int64_t first, int64_t last, float* out) {
    const double len = std::sqrt(kSectionNormal[0] * kSectionNormal[0] +
                                 kSectionNormal[1] * kSectionNormal[1] +
                                 kSectionNormal[2] * kSectionNormal[2]);
    const float n[3] = {static_cast<float>(kSectionNormal[0] / len),
                        static_cast<float>(kSectionNormal[1] / len),
                        static_cast<float>(kSectionNormal[2] / len)};
    for (int64_t i = first; i < last; ++i)
        out[i] = n[0] * xyz[3 * i] + n[1] * xyz[3 * i + 1] + n[2] * xyz[3 * i + 2];
}

void section_distances(const std::vector<float>& xyz, float* out) {
    section_distances(xyz.data(), 0, static_cast<int64_t>(xyz.size() / 3), out);
}

// A turned plane: every node's distance written again into the block's node data, on the pool.
// Handing the values back tells the section module, which makes the section there and then.
bool section_turn(SectionScene& s) {
    OMobj_id block = OMfind_str_subobj(OMinst_obj, "section_block", 0);
    int type = DTYPE_FLOAT;
    void* values = nullptr;
    int64_t size = 0;
    if (FLDget_node_data_v(block, 0, &type, &values, &size, OM_GET_ARRAY_WR) != 1) return false;
    float* out = static_cast<float*>(values);
    const float* xyz = s.xyz.data();
    kt::parallel_for(0, static_cast<int64_t>(s.xyz.size() / 3), 1 << 16,
                     [&](int64_t first, int64_t last, int) {
                         section_distances(xyz, first, last, out);
                     });
    ARRfree_f(values);
    return true;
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

struct ToolkitFigures {
    double cutter = -1, plane_cutter = -1, contour = -1;  // ms; negative: not to be had
};

ToolkitFigures section_toolkit(int threads) {
    const char* py = std::getenv("KT_REFERENCE_PYTHON");
    const std::string python = py && *py ? py : "/usr/bin/python3";
    const std::string script =
        std::string(KT_BENCH_SOURCE_V) + "/../bench/plane_section_reference.py";
    if (!std::filesystem::exists(script)) return {};
    const std::string command = "'" + python + "' '" + script + "' " +
                                std::to_string(kSectionCells) + " " + std::to_string(threads) +
                                " 5 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) return {};
    ToolkitFigures f;
    if (std::sscanf(out.c_str(), "cutter_ms %lf plane_cutter_ms %lf contour_ms %lf", &f.cutter,
                    &f.plane_cutter, &f.contour) != 3)
        return {};
    return f;
}

// Argument: threads.
void BM_PlaneSection(benchmark::State& state) {
    SectionScene& s = section_scene();
    if (!s.ok) return state.SkipWithError("object definitions not found (set KT_SOURCE_V)");
    const int threads = static_cast<int>(state.range(0));
    const int kept = kt::thread_count();
    kt::set_thread_count(threads);
    OMset_int_val(OMfind_str_subobj(s.module, "nthreads", 0), threads);
    std::vector<double> ours, turned, cutter, plane_cutter, contour;
    const OMobj_id out = OMfind_str_subobj(s.module, "out", 0);
    DVmt_iso_update(s.module, 0, 0);
    for (auto _ : state) {
        std::vector<double> round, round_turned;
        for (int i = 0; i < 5; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            if (DVmt_iso_update(s.module, 0, 0) != 1) return state.SkipWithError("no section");
            round.push_back(section_ms_since(t0));
            // Emptied beforehand, so that only a section made by the module's own run fills it.
            if (FLDset_nnodes(out, 0) != 1) return state.SkipWithError("no output");
            t0 = std::chrono::steady_clock::now();
            if (!section_turn(s)) return state.SkipWithError("no distances");
            round_turned.push_back(section_ms_since(t0));
            int64_t made = 0;
            if (FLDget_nnodes(out, &made) != 1 || made == 0)
                return state.SkipWithError("the section did not follow the distances");
        }
        ours.push_back(kt_bench::median(round));
        turned.push_back(kt_bench::median(round_turned));
        state.SetIterationTime(ours.back() / 1e3);
        const ToolkitFigures f = section_toolkit(threads);
        if (f.cutter > 0) {
            cutter.push_back(f.cutter);
            plane_cutter.push_back(f.plane_cutter);
            contour.push_back(f.contour);
        }
    }
    kt::set_thread_count(kept);
    int64_t ntris = 0;
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(out, 0, &set) == 1)
        FLDget_ncells(set, &ntris);
    state.counters["triangles"] = static_cast<double>(ntris);
    const double slid = kt_bench::median(ours), turn = kt_bench::median(turned);
    state.counters["section_ms"] = slid;
    state.counters["turned_ms"] = turn;
    if (cutter.empty()) {
        state.SetLabel("no toolkit to compare with (VTK bindings missing)");
        return;
    }
    const double c = kt_bench::median(cutter), pc = kt_bench::median(plane_cutter),
                 k = kt_bench::median(contour);
    state.counters["cutter_ms"] = c;
    state.counters["plane_cutter_ms"] = pc;
    state.counters["contour_ms"] = k;
    state.counters["over_contour"] = slid / k;
    state.counters["over_cutter"] = turn / c;
    state.counters["over_plane_cutter"] = turn / pc;
}
BENCHMARK(BM_PlaneSection)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
