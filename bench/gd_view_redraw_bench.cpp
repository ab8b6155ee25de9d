// Redrawing a view of 10,000 graphics objects with nothing changed, the whole way: the scene is
// built through the object manager from the object definitions as the program builds it (a view
// on the recording renderer with a camera over 16 top objects, each with 24 children, each of
// those with 25; 16 + 384 + 9600 objects), and the view's update runs as its method does. Every
// object shows the same small field, whose render method converts as a converter will: on its
// first draw it enters one record (a patch of two triangles) into the object's cache, and later
// redraws replay that record. The recorder only counts, so the times are the scene core's own.
//
// Figures: time per object of an unchanged redraw (the view update, and the render driver
// alone), the same of a first draw (every cache dropped beforehand), the records converted or
// prepared again during unchanged redraws (none), and the memory per object: cache arena
// reserved and used, the object's record, and the heap the rest of the scene takes (the
// objects in the object manager with their records).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/rec/gd_recorder.h"

namespace {

constexpr int kGdViewRedrawTop = 16, kGdViewRedrawMid = 24, kGdViewRedrawLeaf = 25;  // 16 + 384 + 9600 = 10,000 objects

int64_t g_conversions = 0;

// The field's render method: the same square each time, counted.
void convert(GDobject* o, GDstate* s) {
    ++g_conversions;
    bench_scene::draw_square(o, s);
}

std::string name(const char* prefix, int a, int b = -1, int c = -1) {
    std::string s = prefix + std::to_string(a);
    if (b >= 0) s += "_" + std::to_string(b);
    if (c >= 0) s += "_" + std::to_string(c);
    return s;
}

// The scene in V text, in pieces parsed one after another into one group that goes as a whole:
// leaves first, so that every reference names an object already made. (The object manager
// settles the methods of one parse together, at a cost that grows faster than their number:
// pieces of a few dozen objects keep the building of the scene short.)
std::vector<std::string> scene_text() {
    std::vector<std::string> pieces;
    pieces.push_back(
        "GDM.DefaultHandle bench_handle;\n"
        "group bench_field { func render = \"kt_bench_scene_convert\"; };\n");
    for (int a = 0; a < kGdViewRedrawTop; ++a) {
        for (int b = 0; b < kGdViewRedrawMid; ++b) {
            std::string t, kids;
            for (int c = 0; c < kGdViewRedrawLeaf; ++c) {
                t += "GDM.DefaultObject " + name("l", a, b, c) + " { input => <-.bench_field; };\n";
                kids += (c ? ", <-." : "<-.") + name("l", a, b, c);
            }
            t += "GDM.DefaultObject " + name("m", a, b) +
                 " { input => <-.bench_field; objects => {" + kids + "}; };\n";
            pieces.push_back(t);
        }
        std::string kids;
        for (int b = 0; b < kGdViewRedrawMid; ++b) kids += (b ? ", <-." : "<-.") + name("m", a, b);
        pieces.push_back("GDM.DefaultObject " + name("t", a) +
                         " { input => <-.bench_field; objects => {" + kids + "}; };\n");
    }
    std::string tops;
    for (int a = 0; a < kGdViewRedrawTop; ++a) tops += (a ? ", <-." : "<-.") + name("t", a);
    pieces.push_back("GDM.DefaultCamera bench_camera { objects => {" + tops +
                     "}; };\n"
                     "DefaultView bench_view { handle => <-.bench_handle; renderer = 6; "
                     "cameras => {<-.bench_camera}; };\n");
    return pieces;
}

OMobj_id find(const std::string& path) {
    return OMfind_str_subobj(OMinst_obj, ("bench_scene." + path).c_str(), 0);
}

size_t heap_in_use() {
    return mallinfo2().uordblks;
}

// Bytes of the process in memory.
int64_t resident() {
    long pages = 0, in_memory = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &in_memory) != 2) in_memory = 0;
        std::fclose(f);
    }
    return static_cast<int64_t>(in_memory) * sysconf(_SC_PAGESIZE);
}

// One scene per benchmark: made on an empty object manager, removed as the program removes
// objects (so that their records and caches go too).
class GdViewRedrawScene {
  public:
    GdViewRedrawScene() {
        OMtest_reset();
        PALsys_test_reset();
        GDrec_clear_all();
        GDrec_set_mode(GD_REC_COUNT);
        int argc = 1;
        char arg0[] = "kt_bench";
        char* argv[] = {arg0, nullptr};
        static const OMnamed_func kConvert[] = {{OMgeneric(&convert), "kt_bench_scene_convert"}};
        if (GDinit(&argc, argv) != 1 || GDview_register_funcs() != 1 || GDrec_register() != 1 ||
            GDstate_register_funcs() != 1 || GDcamera_register_funcs() != 1 ||
            GDobject_register_funcs() != 1 || PALregister() != 1 ||
            OMadd_named_funcs(kConvert, 1) != 1)
            return;
        if (!kt_bench::load_object_definitions({"Keltrova.v", "gd.v", "gd_palette.v", "templ.v",
                                                "templ_scene.v", "templ_scene_recorder.v"}))
            return;
        const size_t heap_before = heap_in_use();
        const int64_t converted = g_conversions;
        if (OMparse_buffer(OMinst_obj, "group bench_scene;", 0) != 1) return;
        const OMobj_id group = OMfind_str_subobj(OMinst_obj, "bench_scene", 0);
        const std::vector<std::string> pieces = scene_text();
        for (const std::string& piece : pieces) {
            // The last piece makes the view, whose first update draws every object.
            const int64_t before = resident();
            if (OMparse_buffer(group, piece.c_str(), 0) != 1) return;
            if (&piece == &pieces.back() && first_draw_resident_ < 0)
                first_draw_resident_ = resident() - before;
        }
        scene_heap_ = static_cast<int64_t>(heap_in_use() - heap_before);
        view_id_ = find("bench_view");
        view_ = GDlocal<GDview>(view_id_);
        if (!view_ || !view_->state || view_->renderer != GD_RENDERER_REC) return;
        for (int a = 0; a < kGdViewRedrawTop; ++a) {
            objects_.push_back(record(name("t", a)));
            for (int b = 0; b < kGdViewRedrawMid; ++b) {
                objects_.push_back(record(name("m", a, b)));
                for (int c = 0; c < kGdViewRedrawLeaf; ++c) objects_.push_back(record(name("l", a, b, c)));
            }
        }
        // The view's first update drew every object once.
        for (GDobject* o : objects_)
            if (!o || !o->cache[GD_RENDERER_REC]) return;
        ok_ = g_conversions - converted == static_cast<int64_t>(objects_.size());
    }
    ~GdViewRedrawScene() {
        int n = 0;
        while (OMget_num_subobjs(OMinst_obj, &n) == 1 && n > 0) {
            OMobj_id sub = OMnull_obj;
            if (OMget_array_subobj(OMinst_obj, n - 1, &sub, 0) != 1 || OMuser_destroy_obj(sub) != 1)
                break;
        }
        OMtest_reset();
        PALsys_test_reset();
        GDrec_clear_all();
    }
    GdViewRedrawScene(const GdViewRedrawScene&) = delete;
    GdViewRedrawScene& operator=(const GdViewRedrawScene&) = delete;

    // False (and the benchmark marked failed) when the scene could not be made as meant.
    bool ready(benchmark::State& state) const {
        if (!ok_) state.SkipWithError("the scene was not built, bound and drawn");
        return ok_;
    }
    OMobj_id view_id() const { return view_id_; }
    GDview* view() const { return view_; }
    double count() const { return static_cast<double>(objects_.size()); }

    // Arena bytes reserved and used by every object's cache, with the blocks themselves.
    void cache_memory(int64_t* reserved, int64_t* used) const {
        *reserved = *used = 0;
        for (const GDobject* o : objects_)
            if (const GDcache* b = o->cache[GD_RENDERER_REC]) {
                *reserved += static_cast<int64_t>(sizeof(GDcache));
                *used += static_cast<int64_t>(sizeof(GDcache));
                for (const GDcache_arena* a = b->arena; a; a = a->next) {
                    *reserved += (a->next_free - a->base) + a->left;
                    *used += a->next_free - a->base;
                }
            }
    }
    int64_t scene_heap() const { return scene_heap_; }
    static int64_t first_draw_resident() { return first_draw_resident_; }

  private:
    static GDobject* record(const std::string& path) { return GDlocal<GDobject>(find(path)); }

    bool ok_ = false;
    OMobj_id view_id_ = OMnull_obj;
    GDview* view_ = nullptr;
    std::vector<GDobject*> objects_;
    int64_t scene_heap_ = 0;
    static inline int64_t first_draw_resident_ = -1;  // of the first scene made
};

void per_object(benchmark::State& state, const GdViewRedrawScene& s, const char* counter) {
    state.counters["objects"] = s.count();
    state.counters[counter] = benchmark::Counter(
        s.count(), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void memory_counters(benchmark::State& state, const GdViewRedrawScene& s) {
    int64_t reserved = 0, used = 0;
    s.cache_memory(&reserved, &used);
    state.counters["cache_bytes_reserved_per_object"] = static_cast<double>(reserved) / s.count();
    state.counters["cache_bytes_used_per_object"] = static_cast<double>(used) / s.count();
    // What the first draw (which made the caches) added to the memory the process holds: of
    // the arena reserved, only the pages written are held. Told by the first scene of the
    // run: later ones reuse pages the scenes before them gave back to the heap.
    state.counters["first_draw_resident_bytes_per_object"] =
        static_cast<double>(GdViewRedrawScene::first_draw_resident()) / s.count();
    state.counters["record_bytes_per_object"] = static_cast<double>(sizeof(GDobject));
    // The heap the scene took when it was made, its caches left out: the objects in the object
    // manager and their records.
    state.counters["scene_heap_bytes_per_object"] =
        static_cast<double>(s.scene_heap() - reserved) / s.count();
}

// Calls of one redraw, and what the redraws converted or prepared again.
struct Tally {
    int64_t conversions = g_conversions;
    int64_t prepared = GDrec_count("geom_init") + GDrec_count("geom_build");
    int64_t drawn = GDrec_count("prim_3d_tris");
    int64_t calls = GDrec_count_all();

    void report(benchmark::State& state) const {
        const auto runs = static_cast<double>(state.iterations());
        state.counters["records_converted_per_redraw"] =
            static_cast<double>(g_conversions - conversions) / runs;
        state.counters["records_prepared_per_redraw"] =
            static_cast<double>(GDrec_count("geom_init") + GDrec_count("geom_build") - prepared) /
            runs;
        state.counters["records_drawn_per_redraw"] =
            static_cast<double>(GDrec_count("prim_3d_tris") - drawn) / runs;
        state.counters["renderer_calls_per_redraw"] =
            static_cast<double>(GDrec_count_all() - calls) / runs;
    }
};

// Nothing changed since the last redraw: the view's update method as the object manager runs
// it, every object replaying its cache.
void BM_ViewRedrawUnchanged(benchmark::State& state) {
    GdViewRedrawScene s;
    if (!s.ready(state)) return;
    GDview_update(s.view_id(), 0, 0);
    const Tally t;
    for (auto _ : state) GDview_update(s.view_id(), 0, 0);
    t.report(state);
    per_object(state, s, "time_per_object");
    memory_counters(state, s);
}
BENCHMARK(BM_ViewRedrawUnchanged)->Unit(benchmark::kMillisecond);

// The render driver alone, without the update's reading of the view's values.
void BM_ViewRenderUnchanged(benchmark::State& state) {
    GdViewRedrawScene s;
    if (!s.ready(state)) return;
    GDview_render(s.view());
    const Tally t;
    for (auto _ : state) GDview_render(s.view());
    t.report(state);
    per_object(state, s, "time_per_object");
}
BENCHMARK(BM_ViewRenderUnchanged)->Unit(benchmark::kMillisecond);

// Every cache dropped before each redraw: every object converts its field, draws and enters
// its record, as on the first draw.
void BM_ViewFirstDraw(benchmark::State& state) {
    GdViewRedrawScene s;
    if (!s.ready(state)) return;
    const Tally t;
    for (auto _ : state) {
        state.PauseTiming();
        GDview_free_caches(s.view());
        state.ResumeTiming();
        GDview_update(s.view_id(), 0, 0);
    }
    t.report(state);
    per_object(state, s, "time_per_object");
    memory_counters(state, s);
}
BENCHMARK(BM_ViewFirstDraw)->Unit(benchmark::kMillisecond);

}  // namespace
