// The modules on the tree of graphics objects over scenes of 10^3 to 10^5 objects, wide (every
// object a child of the top one) and branched (ten children to an object, five levels deep at
// 10^5): each should take about the same time per object at every size. And the sphere generator at
// 64 bands beside the general-purpose toolkit's sphere source making as many triangles
// (vtkSphereSource through bench/sphere_reference.py, one thread), run once in the same run.
//
// - SceneTree_CacheSize: the cache settings written on every object (each run changes them);
// - SceneTree_Extent: the box of every object's field gathered;
// - SceneTree_Selector: the selector's list of a view's objects rebuilt and compared;
// - SceneTree_Build: the scene itself built from its text (each object a copy of its type's
//   tree, most of the time), once per size; the module benchmarks build theirs once per size too.
//
// Figures: time per object; for the sphere, the time of one sphere and its triangles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/base/func_registry.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/dv/dv_register.h"
#include "src/dv/scene_tree.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/rec/gd_recorder.h"

namespace {

enum StShape : int64_t { kStWide = 0, kStBranched = 1 };

bool st_definitions() {
    static const bool ok = [] {
        int argc = 1;
        char arg0[] = "kt_bench";
        char* argv[] = {arg0, nullptr};
        OMtest_reset();
        PALsys_test_reset();
        GDrec_clear_all();
        GDrec_set_mode(GD_REC_COUNT);
        return GDinit(&argc, argv) == 1 && GDview_register_funcs() == 1 && GDrec_register() == 1 &&
               GDstate_register_funcs() == 1 && GDcamera_register_funcs() == 1 &&
               GDobject_register_funcs() == 1 && PALregister() == 1 && KTdv_register() == 1 &&
               kt_bench::load_object_definitions({"Keltrova.v", "gd.v", "gd_palette.v",
                                                  "templ.v", "templ_scene.v",
                                                  "templ_scene_recorder.v", "tree_modules.v"});
    }();
    return ok;
}

void st_clear() {
    int n = 0;
    while (OMget_num_subobjs(OMinst_obj, &n) == 1 && n > 0) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(OMinst_obj, n - 1, &sub, 0) != 1 || OMuser_destroy_obj(sub) != 1)
            break;
    }
    GDrec_clear_all();
}

// Every other scene goes before one is built or the instances are cleared (below).
void st_drop_scene();

std::string st_obj(int64_t i) {
    return "o" + std::to_string(i);
}

// "st_scene": a small field shown by n objects under "top", a camera over "top", and (with a
// view) a view on the recording renderer; the modules under test on the same group.
class StScene {
  public:
    StScene(StShape shape, int64_t n, bool with_view) {
        if (!st_definitions()) return;
        st_drop_scene();
        st_clear();
        // Each object its own statement in the group, as a loaded application makes them.
        if (OMparse_buffer(OMinst_obj,
                           "group st_scene { Field_Unif sq { ndim = 2; dims = {2, 2};"
                           " nspace = 2; points = {0, 0, 1, 1}; }; };",
                           0) != 1)
            return;
        group_ = OMfind_str_subobj(OMinst_obj, "st_scene", 0);
        std::string t;
        t.reserve(static_cast<size_t>(n) * 80);
        // Object 0 is "top"; wide: every other object its child; branched: object i has the
        // children 10 i + 1 to 10 i + 10. Children are declared before their parents.
        const auto name = [](int64_t i) { return i == 0 ? std::string("top") : st_obj(i); };
        for (int64_t i = n - 1; i >= 0; --i) {
            t += "GDM.DefaultObject " + name(i) + " { input => <-.sq;";
            const int64_t first = shape == kStWide ? (i == 0 ? 1 : n) : 10 * i + 1;
            const int64_t last = shape == kStWide ? (i == 0 ? n - 1 : 0) : std::min(10 * i + 10, n - 1);
            if (first <= last) {
                t += " objects => {";
                for (int64_t c = first; c <= last; ++c) t += (c > first ? ", <-." : "<-.") + name(c);
                t += "};";
            }
            t += " };\n";
        }
        t += "GDM.DefaultCamera camera { objects => {<-.top}; };\n";
        if (with_view)
            t += "GDM.DefaultHandle handle;\n"
                 "DefaultView view { handle => <-.handle; renderer = 6; cameras => {<-.camera};"
                 " picked_camera => <-.camera; };\n";
        // The modules' values without their methods: each run is the benchmark's call alone.
        t += "group cache { group &object => <-.top; int cache_size = 64; int cached = 1;"
             " int cache_toobig; };\n"
             "group extent { group &object => <-.top; string except_name = \"NOOBJLIST\";"
             " double xmin; double xmax; double ymin; double ymax; double zmin; double zmax; };\n";
        if (OMparse_buffer(group_, t.c_str(), 0) != 1) return;
        if (with_view &&
            OMparse_buffer(group_, "Keltrova.KTGDobj_sel sel { view => <-.view; };", 0) != 1)
            return;
        ok_ = true;
    }
    ~StScene() { st_clear(); }
    StScene(const StScene&) = delete;
    StScene& operator=(const StScene&) = delete;

    bool ready(benchmark::State& state) const {
        if (!ok_) state.SkipWithError("the scene was not built as meant");
        return ok_;
    }
    OMobj_id find(const char* path) const { return OMfind_str_subobj(group_, path, 0); }

  private:
    bool ok_ = false;
    OMobj_id group_ = OMnull_obj;
};

// The scene of a benchmark's arguments, built once for all the calls the library makes of it
// (a first short run, then the timed ones): building 10^5 objects takes a minute and more,
// and building it at every call made the runs at 10^5 too slow to make. One scene lives at a
// time, so that the largest ones are not held together.
struct StKey {
    StShape shape;
    int64_t n;
    bool with_view;
    bool operator==(const StKey&) const = default;
};
// Left to the end of the process when the last benchmark is done: taken down then, it would
// outlive the object manager's own statics.
std::optional<StKey> g_scene_key;
StScene* g_scene = nullptr;

void st_drop_scene() {
    StScene* gone = g_scene;
    g_scene = nullptr;
    g_scene_key.reset();
    delete gone;
}

const StScene& st_scene(StShape shape, int64_t n, bool with_view) {
    const StKey want{shape, n, with_view};
    if (!g_scene || g_scene_key != want) {
        st_drop_scene();
        g_scene = new StScene(shape, n, with_view);
        g_scene_key = want;
    }
    return *g_scene;
}

void st_per_object(benchmark::State& state, int64_t n) {
    state.SetLabel(state.range(0) == kStWide ? "wide" : "branched");
    state.counters["objects"] = static_cast<double>(n);
    state.counters["time_per_object"] = benchmark::Counter(
        static_cast<double>(n),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SceneTree_CacheSize(benchmark::State& state) {
    const int64_t n = state.range(1);
    const StScene& s = st_scene(static_cast<StShape>(state.range(0)), n, false);
    if (!s.ready(state)) return;
    const OMobj_id cache = s.find("cache");
    const OMobj_id size = OMfind_str_subobj(cache, "cache_size", 0);
    // The scene is kept from the library's earlier calls: start from what the objects hold.
    int value = 64;
    OMget_int_val(size, &value);
    for (auto _ : state) {
        value = value == 64 ? 65 : 64;  // every object changes at every run
        OMset_int_val(size, value);
        // As in the program, the objects hear of their new values once the module is done;
        // what their own methods then do is the scene core's work, not timed here.
        OMbegin_op();
        const int changed = KTset_cache_size_update(cache, 0, 0);
        state.PauseTiming();
        OMend_op();
        state.ResumeTiming();
        if (changed != 1) {
            state.SkipWithError("the objects were not changed");
            break;
        }
    }
    st_per_object(state, n);
}
BENCHMARK(SceneTree_CacheSize)
    ->ArgsProduct({{kStWide, kStBranched}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);

void SceneTree_Extent(benchmark::State& state) {
    const int64_t n = state.range(1);
    const StScene& s = st_scene(static_cast<StShape>(state.range(0)), n, false);
    if (!s.ready(state)) return;
    const OMobj_id extent = s.find("extent");
    for (auto _ : state) {
        if (KTget_extent_update(extent, 0, 0) != 1) {
            state.SkipWithError("no extent");
            break;
        }
    }
    st_per_object(state, n);
}
BENCHMARK(SceneTree_Extent)
    ->ArgsProduct({{kStWide, kStBranched}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);

void SceneTree_Selector(benchmark::State& state) {
    const int64_t n = state.range(1);
    const StScene& s = st_scene(static_cast<StShape>(state.range(0)), n, true);
    if (!s.ready(state)) return;
    const OMobj_id sel = s.find("sel");
    if (kt::om::Params(sel).get("sdims", 0) != n) {
        state.SkipWithError("the selector does not list every object");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(KTGDobj_sel_update(sel, 0, 1 << 30));
    st_per_object(state, n);
}
BENCHMARK(SceneTree_Selector)
    ->ArgsProduct({{kStWide, kStBranched}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);

// Building the scene itself: a statement per object in one text, as a loaded application makes
// them (and the objects' own methods run at its end), then taking it down; should grow as the
// number of objects.
void SceneTree_Build(benchmark::State& state) {
    const int64_t n = state.range(1);
    for (auto _ : state) {
        std::optional<StScene> s;
        s.emplace(static_cast<StShape>(state.range(0)), n, false);
        if (!s->ready(state)) break;
        // Taking the scene down is not timed.
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    st_per_object(state, n);
}
BENCHMARK(SceneTree_Build)
    ->ArgsProduct({{kStWide, kStBranched}, {1000, 10000, 100000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- the sphere ----

constexpr int kStBands = 64;

void Sphere_Generator(benchmark::State& state) {
    if (!st_definitions()) {
        state.SkipWithError("no object definitions");
        return;
    }
    st_drop_scene();
    st_clear();
    const std::string text =
        "Keltrova.KTgen_sphere st_sphere { subdiv = " + std::to_string(kStBands) + "; };";
    if (OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) {
        state.SkipWithError("no sphere module");
        return;
    }
    const OMobj_id sphere = OMfind_str_subobj(OMinst_obj, "st_sphere", 0);
    for (auto _ : state) benchmark::DoNotOptimize(KTgen_sphere_update(sphere, 0, 0));
    state.counters["triangles"] = 4.0 * kStBands * (kStBands - 1);
    st_clear();
}
BENCHMARK(Sphere_Generator)->Unit(benchmark::kMillisecond);

// The arrays alone, without handing them to the field.
void Sphere_Arrays(benchmark::State& state) {
    const SphereSizes s = KTsphere_sizes(kStBands);
    std::vector<float> xyz(static_cast<size_t>(3 * s.nnodes));
    std::vector<int32_t> counts(static_cast<size_t>(s.npolys));
    std::vector<int64_t> connect(static_cast<size_t>(s.nconnect));
    for (auto _ : state) {
        KTsphere_build(kStBands, 0.5, xyz.data(), counts.data(), connect.data());
        benchmark::DoNotOptimize(connect.data());
    }
    state.counters["triangles"] = 4.0 * kStBands * (kStBands - 1);
}
BENCHMARK(Sphere_Arrays)->Unit(benchmark::kMillisecond);

// The toolkit's median (milliseconds) and triangle count, from one run of the reference script.
std::pair<double, double> st_toolkit() {
    static const std::pair<double, double> r = [] {
        const std::string script = std::string(KT_BENCH_SOURCE_V) + "/../bench/sphere_reference.py";
        const std::string cmd =
            "/usr/bin/python3 '" + script + "' " + std::to_string(kStBands) + " 2>/dev/null";
        std::pair<double, double> out{-1, 0};
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return out;
        char step[64];
        double ms = 0, tris = 0;
        if (std::fscanf(p, "%63s %lf %lf", step, &ms, &tris) == 3) out = {ms, tris};
        pclose(p);
        return out;
    }();
    return r;
}

void Sphere_Toolkit_vtkSphereSource(benchmark::State& state) {
    const auto [ms, tris] = st_toolkit();
    for (auto _ : state) {
        if (ms < 0) {
            state.SkipWithError("the toolkit (python3-vtk9) is not installed");
            break;
        }
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["triangles"] = tris;
}
BENCHMARK(Sphere_Toolkit_vtkSphereSource)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
