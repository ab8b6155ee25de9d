// Trees of 10^3 to 10^5 objects, deep and wide: how loading their V text, drawing them and
// picking in them grow with the number of objects. Each should take about the same time per
// object at every size.
//
// Plain object trees (the object manager and the V reader alone):
// - wide: one group of N values, or of N groups;
// - deep: N groups nested as deep as the reader takes blocks, one level per parse call after
//   that (V text reads at most 256 nested blocks, so deeper trees are made piece by piece).
// Scenes (graphics objects from the object definitions, as the program builds them):
// - wide: N objects, children of one top object;
// - deep: a chain of N objects, each the only child of the next, the last one the top.
// Every object shows the same field, whose render method enters one small record into the
// object's cache on its first draw, and whose pick method counts its calls. The view draws on
// the recording renderer, which only counts.
//
// Figures per benchmark: time per object, and for loads the heap the tree holds per object.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "scene_bench_support.h"
#include "platform/base/func_registry.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/rec/gd_recorder.h"

namespace {

enum Shape : int64_t { kWide = 0, kDeep = 1 };

int64_t g_picks = 0;

// The field's render method: the same square each time.
void tree_convert(GDobject* o, GDstate* s) {
    bench_scene::draw_square(o, s);
}

// The field's pick method: tested, never hit.
void tree_pick(GDobject*, GDstate*) {
    ++g_picks;
}

size_t heap_in_use() {
    return mallinfo2().uordblks;
}

std::string obj(int64_t i) {
    return "o" + std::to_string(i);
}

// The objects of a scene in V text, one statement each; the top object is "top".
std::string scene_objects(Shape shape, int64_t n) {
    std::string t;
    t.reserve(static_cast<size_t>(n) * 64);
    if (shape == kWide) {
        for (int64_t i = 0; i < n - 1; ++i)
            t += "GDM.DefaultObject " + obj(i) + " { input => <-.tree_field; };\n";
        t += "GDM.DefaultObject top { input => <-.tree_field; objects => {";
        for (int64_t i = 0; i < n - 1; ++i) t += (i ? ", <-." : "<-.") + obj(i);
        t += "}; };\n";
    } else {
        for (int64_t i = 0; i < n - 1; ++i) {
            t += "GDM.DefaultObject " + obj(i) + " { input => <-.tree_field;";
            if (i > 0) t += " objects => {<-." + obj(i - 1) + "};";
            t += " };\n";
        }
        t += "GDM.DefaultObject top { input => <-.tree_field; objects => {<-." + obj(n - 2) +
             "}; };\n";
    }
    return t;
}

// The program's object definitions and the scene core's methods, once per process; every
// benchmark starts from an empty instance side.
bool definitions() {
    static const bool ok = [] {
        int argc = 1;
        char arg0[] = "kt_bench";
        char* argv[] = {arg0, nullptr};
        static const OMnamed_func kFuncs[] = {{OMgeneric(&tree_convert), "kt_tree_bench_convert"},
                                              {OMgeneric(&tree_pick), "kt_tree_bench_pick"}};
        OMtest_reset();
        PALsys_test_reset();
        GDrec_clear_all();
        GDrec_set_mode(GD_REC_COUNT);
        return GDinit(&argc, argv) == 1 && GDview_register_funcs() == 1 && GDrec_register() == 1 &&
               GDstate_register_funcs() == 1 && GDcamera_register_funcs() == 1 &&
               GDobject_register_funcs() == 1 && PALregister() == 1 &&
               OMadd_named_funcs(kFuncs, 2) == 1 &&
               kt_bench::load_object_definitions({"Keltrova.v", "gd.v", "gd_palette.v",
                                                  "templ.v", "templ_scene.v",
                                                  "templ_scene_recorder.v"});
    }();
    return ok;
}

// Removes what a benchmark made on the instance side, as the program removes objects.
void clear_instances() {
    int n = 0;
    while (OMget_num_subobjs(OMinst_obj, &n) == 1 && n > 0) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(OMinst_obj, n - 1, &sub, 0) != 1 || OMuser_destroy_obj(sub) != 1)
            break;
    }
    GDrec_clear_all();
}

// A group "tree_scene" holding the field, the objects, a camera over "top", and (with_view) a
// view on the recording renderer, whose first update draws every object once.
class TreeScene {
  public:
    TreeScene(Shape shape, int64_t n, bool with_view) {
        if (!definitions()) return;
        clear_instances();
        if (OMparse_buffer(OMinst_obj,
                           "group tree_scene {\n"
                           "  GDM.DefaultHandle handle;\n"
                           "  GDM.DefaultPickCtrl pick_ctrl;\n"
                           "  group tree_field { func render = \"kt_tree_bench_convert\";\n"
                           "                     func pick = \"kt_tree_bench_pick\"; };\n"
                           "};",
                           0) != 1)
            return;
        group_ = OMfind_str_subobj(OMinst_obj, "tree_scene", 0);
        const std::string text = scene_objects(shape, n);
        const size_t heap_before = heap_in_use();
        const int64_t nodes_before = OMtest_live_objects();
        if (OMparse_buffer(group_, text.c_str(), 0) != 1) return;
        heap_ = static_cast<int64_t>(heap_in_use() - heap_before);
        nodes_ = OMtest_live_objects() - nodes_before;
        if (OMparse_buffer(group_, "GDM.DefaultCamera camera { objects => {<-.top}; };", 0) != 1)
            return;
        top_ = record("top");
        camera_ = GDlocal<GDcamera>(find("camera"));
        if (!top_ || !camera_ || camera_->nobjs != 1) return;
        if (with_view) {
            if (OMparse_buffer(group_,
                               "DefaultView view { handle => <-.handle; renderer = 6; "
                               "cameras => {<-.camera}; pick_ctrl => <-.pick_ctrl; };",
                               0) != 1)
                return;
            view_id_ = find("view");
            view_ = GDlocal<GDview>(view_id_);
            if (!view_ || !view_->state || view_->renderer != GD_RENDERER_REC) return;
        }
        // Every object is in the tree under the top object.
        int64_t count = 0;
        std::vector<GDobject*> todo{top_};
        while (!todo.empty()) {
            GDobject* o = todo.back();
            todo.pop_back();
            ++count;
            if (with_view && !o->cache[GD_RENDERER_REC]) return;
            for (int i = 0; i < o->nchildren; ++i) todo.push_back(o->children[i]);
        }
        ok_ = count == n;
    }
    ~TreeScene() { clear_instances(); }
    TreeScene(const TreeScene&) = delete;
    TreeScene& operator=(const TreeScene&) = delete;

    bool ready(benchmark::State& state) const {
        if (!ok_) state.SkipWithError("the scene was not built as meant");
        return ok_;
    }
    GDview* view() const { return view_; }
    OMobj_id view_id() const { return view_id_; }
    GDcamera* camera() const { return camera_; }
    int64_t heap() const { return heap_; }
    int64_t nodes() const { return nodes_; }

  private:
    OMobj_id find(const std::string& path) const {
        return OMfind_str_subobj(group_, path.c_str(), 0);
    }
    GDobject* record(const std::string& path) const {
        return GDlocal<GDobject>(find(path));
    }

    bool ok_ = false;
    OMobj_id group_ = OMnull_obj;
    OMobj_id view_id_ = OMnull_obj;
    GDview* view_ = nullptr;
    GDcamera* camera_ = nullptr;
    GDobject* top_ = nullptr;
    int64_t heap_ = 0;
    int64_t nodes_ = 0;
};

void per_object(benchmark::State& state, int64_t n) {
    state.counters["objects"] = static_cast<double>(n);
    state.counters["time_per_object"] = benchmark::Counter(
        static_cast<double>(n),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const char* shape_name(int64_t s) {
    return s == kWide ? "wide" : "deep";
}

// ---- plain object trees ----

// The V text of a wide group: N values, or N empty groups.
std::string wide_group_text(int64_t n, bool groups) {
    std::string t = "group tree_wide {\n";
    t.reserve(static_cast<size_t>(n) * 24);
    for (int64_t i = 0; i < n; ++i)
        t += groups ? "group " + obj(i) + ";\n"
                    : "int " + obj(i) + " = " + std::to_string(i) + ";\n";
    return t + "};\n";
}

// Loading a group of N children and finding each by name; the heap per child.
void BM_LoadWideGroup(benchmark::State& state) {
    const int64_t n = state.range(0);
    const bool groups = state.range(1) != 0;
    state.SetLabel(groups ? "groups" : "int values");
    const std::string text = wide_group_text(n, groups);
    int64_t heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OMtest_reset();
        const size_t before = heap_in_use();
        state.ResumeTiming();
        if (OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) {
            state.SkipWithError("the text did not load");
            break;
        }
        state.PauseTiming();
        heap = static_cast<int64_t>(heap_in_use() - before);
        state.ResumeTiming();
    }
    per_object(state, n);
    state.counters["heap_bytes_per_object"] = static_cast<double>(heap) / static_cast<double>(n);
    OMtest_reset();
}
BENCHMARK(BM_LoadWideGroup)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Finding every child of a wide group by name.
void BM_FindInWideGroup(benchmark::State& state) {
    const int64_t n = state.range(0);
    OMtest_reset();
    if (OMparse_buffer(OMinst_obj, wide_group_text(n, false).c_str(), 0) != 1) {
        state.SkipWithError("the text did not load");
        return;
    }
    const OMobj_id group = OMfind_str_subobj(OMinst_obj, "tree_wide", 0);
    std::vector<OMobj_name> names;
    for (int64_t i = 0; i < n; ++i) names.push_back(OMstr_to_name(obj(i).c_str()));
    for (auto _ : state)
        for (OMobj_name name : names) benchmark::DoNotOptimize(OMfind_subobj(group, name, 0));
    per_object(state, n);
    OMtest_reset();
}
BENCHMARK(BM_FindInWideGroup)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// N nested groups: blocks as deep as the reader takes them, then one level per parse call into
// the deepest group so far.
void BM_LoadDeepGroups(benchmark::State& state) {
    const int64_t n = state.range(0);
    constexpr int64_t kBlock = 200;
    std::string nested;
    for (int64_t i = 0; i < kBlock; ++i) nested += "group " + obj(i) + " {";
    for (int64_t i = 0; i < kBlock; ++i) nested += "};";
    std::vector<std::string> steps;
    for (int64_t i = kBlock; i < n; ++i) steps.push_back("group " + obj(i) + ";");
    for (auto _ : state) {
        state.PauseTiming();
        OMtest_reset();
        state.ResumeTiming();
        if (OMparse_buffer(OMinst_obj, nested.c_str(), 0) != 1) {
            state.SkipWithError("the text did not load");
            break;
        }
        OMobj_id cur = OMinst_obj;
        for (int64_t i = 0; i < kBlock; ++i)
            cur = OMfind_subobj(cur, OMstr_to_name(obj(i).c_str()), 0);
        for (int64_t i = kBlock; i < n && !OMis_null_obj(cur); ++i) {
            OMparse_buffer(cur, steps[static_cast<size_t>(i - kBlock)].c_str(), 0);
            cur = OMfind_subobj(cur, OMstr_to_name(obj(i).c_str()), 0);
        }
        if (OMis_null_obj(cur)) {
            state.SkipWithError("a level is missing");
            break;
        }
    }
    per_object(state, n);
    OMtest_reset();
}
BENCHMARK(BM_LoadDeepGroups)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- scenes ----

// Loading the V text of a scene's objects (each object is made, bound and updated by its
// methods); the heap the objects hold per object.
void BM_LoadScene(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const int64_t n = state.range(1);
    state.SetLabel(shape_name(shape));
    int64_t heap = 0;
    int64_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clear_instances();
        state.ResumeTiming();
        TreeScene s(shape, n, false);
        state.PauseTiming();
        if (!s.ready(state)) break;
        heap = s.heap();
        nodes = s.nodes();
        state.ResumeTiming();
    }
    per_object(state, n);
    state.counters["heap_bytes_per_object"] = static_cast<double>(heap) / static_cast<double>(n);
    // The object manager's objects that make up one graphics object (its values, transform,
    // pick information, references).
    state.counters["om_objects_per_object"] = static_cast<double>(nodes) / static_cast<double>(n);
}
BENCHMARK(BM_LoadScene)
    ->ArgsProduct({{kWide, kDeep}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A redraw with nothing changed: every object replays its cache.
void BM_DrawScene(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const int64_t n = state.range(1);
    state.SetLabel(shape_name(shape));
    TreeScene s(shape, n, true);
    if (!s.ready(state)) return;
    for (auto _ : state) GDview_render(s.view());
    per_object(state, n);
}
BENCHMARK(BM_DrawScene)
    ->ArgsProduct({{kWide, kDeep}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);

// The first draw: every cache dropped beforehand, every object converts its field.
void BM_FirstDrawScene(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const int64_t n = state.range(1);
    state.SetLabel(shape_name(shape));
    TreeScene s(shape, n, true);
    if (!s.ready(state)) return;
    for (auto _ : state) {
        state.PauseTiming();
        GDview_free_caches(s.view());
        state.ResumeTiming();
        GDview_render(s.view());
    }
    per_object(state, n);
}
BENCHMARK(BM_FirstDrawScene)
    ->ArgsProduct({{kWide, kDeep}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);

// A pick through the camera: every object's pick method is asked.
void BM_PickScene(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const int64_t n = state.range(1);
    state.SetLabel(shape_name(shape));
    TreeScene s(shape, n, true);
    if (!s.ready(state)) return;
    GDview* v = s.view();
    GDcamera* c = s.camera();
    GDpath path{};
    const int64_t before = g_picks;
    for (auto _ : state) {
        GDstack_push(v);
        GDstate_set_camera(v, c, 0);
        GDstate_set_pick_point(v, c, 10, 10, 0);
        GDcamera_reset_pick_info(c);
        OMobj_id hits[10];
        int found = 0;
        GDcamera_pick(v, c, 0, &path, &found, hits);
        GDstack_pop(v);
    }
    GDpath_free(&path);
    if (g_picks - before != n * static_cast<int64_t>(state.iterations()))
        state.SkipWithError("not every object was asked");
    per_object(state, n);
}
BENCHMARK(BM_PickScene)
    ->ArgsProduct({{kWide, kDeep}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
