// The tailed particle advection, one animation frame per iteration: 100 streamlines of 1000
// nodes each (helices about the vertical axis at unit speed), particles released every 0.1 of
// the lines' travel time of 10, so that each frame places 10,100 particles, each with a tail of
// its last 10 segments. One iteration runs the module's update (object "tail_adv", built from
// its definition, in direct mode) and the plain floor on the same lines, interleaved (each first
// every other time): one pass that reads every node's coordinates and velocity and writes the
// particles' positions, data and tails into arrays made for them. Counters: the medians of both
// in ms, "fps" the frames per second of the module alone (the goal: at least 60), "ratio"
// module over floor, and the particles placed. Times are the thread's processor time (both run
// on the calling thread), so that a machine shared with other work does not stretch them. Run
// from a Release build; the object definitions come from the source tree's v/ folder, or
// $KT_SOURCE_V.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/dv/tailed_advect.h"

namespace {

constexpr int kTailLines = 100;
constexpr int kTailNodes = 1000;
constexpr float kTailStep = 0.01f;  // segment length; at unit speed, its travel time

struct TailWorld {
    bool ok = false;
    OMobj_id paths = OMnull_obj, module = OMnull_obj, out = OMnull_obj;
    std::vector<float> xyz, v;
    std::vector<int64_t> lines;

    TailWorld() {
        if (!kt_bench::load_object_definitions({"gd.v", "templ.v", "templ_modules_advect.v"}))
            return;
        // Helices of radius 0.2 to 1 rising slowly: a turn of 2 pi per 0.01 along the arc.
        for (int l = 0; l < kTailLines; ++l) {
            const float r = 0.2f + 0.008f * static_cast<float>(l);
            const float dphi = kTailStep * 0.99f / r, dz = kTailStep * 0.141f;
            for (int i = 0; i < kTailNodes; ++i) {
                const float phi = dphi * static_cast<float>(i) + 0.1f * static_cast<float>(l);
                xyz.insert(xyz.end(), {r * std::cos(phi), r * std::sin(phi),
                                       dz * static_cast<float>(i)});
                v.insert(v.end(), {-std::sin(phi), std::cos(phi), 0.141f});
            }
            lines.insert(lines.end(), {int64_t{l} * kTailNodes, int64_t{l + 1} * kTailNodes - 1});
        }
        paths = FLDcreate(OMinst_obj, "Field", "tail_paths");
        const int64_t n = int64_t{kTailLines} * kTailNodes;
        OMobj_id set = OMnull_obj;
        if (FLDset_nspace(paths, 3) != 1 || FLDset_nnodes(paths, n) != 1 ||
            FLDset_coord(paths, xyz.data(), 3 * n, 0) != 1 ||
            FLDset_node_data_ncomp(paths, 1) != 1 ||
            FLDset_node_data_comp(paths, 0, 3, "velocity", "m/s") != 1 ||
            FLDset_node_data(paths, 0, v.data(), DTYPE_FLOAT, 3 * n, 0) != 1 ||
            FLDadd_cell_set(paths, "Polyline") != 1 || FLDget_cell_set(paths, 0, &set) != 1 ||
            FLDset_npolys(set, kTailLines) != 1 ||
            FLDset_poly_connect(set, lines.data(), 2 * kTailLines, 0) != 1)
            return;
        const std::string text =
            "Keltrova.KTtailed_advect tail_adv { in => <-.tail_paths; time = 10; "
            "release_interval = 0.1; tracer_len = 10; tracer_style = 1; time_advect = 1; };";
        if (OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) return;
        module = OMfind_subobj(OMinst_obj, OMstr_to_name("tail_adv"), 0);
        out = OMfind_subobj(module, OMstr_to_name("out"), 0);
        ok = !OMis_null_obj(module);
    }
};

TailWorld* tail_world(benchmark::State& state) {
    static TailWorld w;
    if (w.ok) return &w;
    state.SkipWithError("cannot set up the lines or the module (KT_SOURCE_V)");
    return nullptr;
}

// The floor: the same ages walked along the same lines in plain arrays → particles placed.
int64_t tail_floor_once(const TailWorld& w, std::vector<float>* pos, std::vector<float>* data,
                        std::vector<int64_t>* tails) {
    const int nages = 101;
    pos->resize(3 * static_cast<size_t>(nages) * kTailLines);
    data->resize(pos->size());
    tails->resize(2 * static_cast<size_t>(nages) * kTailLines);
    int64_t count = 0;
    for (int l = 0; l < kTailLines; ++l) {
        const int64_t s = w.lines[2 * static_cast<size_t>(l)], e = w.lines[2 * l + 1];
        float total = 0;
        int J = 0;
        for (int64_t i = s; i < e && J < nages; ++i) {
            const float* p = &w.xyz[3 * static_cast<size_t>(i)];
            const float* q = &w.v[3 * static_cast<size_t>(i)];
            const float dx = p[3] - p[0], dy = p[4] - p[1], dz = p[5] - p[2];
            const float sp = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
            total += std::sqrt(dx * dx + dy * dy + dz * dz) / sp;
            for (; J < nages && 0.1 * J <= total; ++J, ++count) {
                for (int c = 0; c < 3; ++c) {
                    (*pos)[3 * count + c] = p[c];
                    (*data)[3 * count + c] = q[c];
                }
                (*tails)[2 * count] = std::max(s, i - 10);
                (*tails)[2 * count + 1] = i;
            }
        }
    }
    return count;
}

// The calling thread's processor time in ms.
double tail_thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

void BM_TailedAdvectFrame(benchmark::State& state) {
    TailWorld* w = tail_world(state);
    if (!w) return;
    std::vector<double> module_ms, floor_ms;
    std::vector<float> pos, data;
    std::vector<int64_t> tails;
    int64_t particles = 0, floor_particles = 0;
    bool module_first = true;
    for (auto _ : state) {
        double ms[2] = {0, 0};  // module, floor
        for (int turn = 0; turn < 2; ++turn) {
            const bool module = (turn == 0) == module_first;
            const double t0 = tail_thread_ms();
            if (module) {
                if (KTtailed_advect_update(w->module, 0, 0) != 1) {
                    state.SkipWithError("the module failed");
                    return;
                }
            } else {
                floor_particles = tail_floor_once(*w, &pos, &data, &tails);
                benchmark::DoNotOptimize(pos.data());
            }
            ms[module ? 0 : 1] = tail_thread_ms() - t0;
        }
        module_first = !module_first;
        module_ms.push_back(ms[0]);
        floor_ms.push_back(ms[1]);
        state.SetIterationTime((ms[0] + ms[1]) / 1000.0);
    }
    FLDget_nnodes(w->out, &particles);
    const double m = kt_bench::median(module_ms), f = kt_bench::median(floor_ms);
    state.counters["module_ms"] = m;
    state.counters["floor_ms"] = f;
    state.counters["fps"] = 1000.0 / m;
    state.counters["ratio"] = m / f;
    state.counters["particles"] = static_cast<double>(particles);
    state.counters["floor_particles"] = static_cast<double>(floor_particles);
}

}  // namespace

BENCHMARK(BM_TailedAdvectFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);
