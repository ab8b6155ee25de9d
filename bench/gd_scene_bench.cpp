// Redrawing a scene of 10,000 cached graphics objects in a three-level hierarchy (16 top
// objects, 24 children each, 25 grandchildren each) with nothing changed: every object replays
// its geometry cache through a renderer that only records the calls, the way the drawing walk
// does when an object's cache is valid. Against it, the first draw: each object's geometry is
// converted from its source (a 4 x 4 node patch of two triangles per quad) into the cache arena,
// drawn and entered. Figures: time per object per redraw, the records prepared again during
// unchanged redraws (none), and the cache memory per object, reserved and used.
//
// This is the cache replay alone, the floor of a redraw: no view, camera, render state, state
// stack or object manager. gd_view_redraw_bench.cpp times the whole redraw of such a scene.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

constexpr int kTop = 16, kMid = 24, kLeaf = 25;  // 16 + 384 + 9600 = 10,000 objects
constexpr int kSide = 4;                         // nodes per side of each object's patch
constexpr int kNodes = kSide * kSide;
constexpr int kTris = 2 * (kSide - 1) * (kSide - 1);

// What the recording renderer keeps of a call: which operation, which record.
struct Recorded {
    int op;
    const GDgeom* geom;
};
std::vector<Recorded> g_log;
int64_t g_prepared = 0;

int rec_tris(GDgeom* g, GDstate*) {
    g_log.push_back({0, g});
    return 1;
}
int rec_2d_tris(GDgeom* g, GDstate*) {
    g_log.push_back({1, g});
    return 1;
}
int rec_geom_init(GDgeom* g, GDstate*) {
    ++g_prepared;
    g->render_cache = g;  // the renderer's per-record data
    return 1;
}
int rec_geom_build(GDobject*, GDgeom*, GDstate*) {
    ++g_prepared;
    return 1;
}
void rec_geom_free(GDgeom* g) {
    g->render_cache = nullptr;
}

struct Scene {
    GDview view{};
    GDstate state{};
    std::vector<GDobject*> all;
    std::vector<GDobject*> tops;
    std::vector<float> source_xyz;  // the field every object converts

    Scene() {
        view.ops.prim_3d_tris = rec_tris;
        view.ops.prim_2d_tris = rec_2d_tris;
        view.ops.geom_init = rec_geom_init;
        view.ops.geom_build = rec_geom_build;
        view.ops.geom_free = rec_geom_free;
        view.renderer = GD_RENDERER_REC;
        view.state = &state;
        state.view = &view;
        state.camera_dim = 3;
        for (int i = 0; i < kNodes; ++i) {
            source_xyz.push_back(static_cast<float>(i % kSide));
            source_xyz.push_back(static_cast<float>(i / kSide));
            source_xyz.push_back(0.0f);
        }
        for (int t = 0; t < kTop; ++t) {
            GDobject* top = make();
            tops.push_back(top);
            for (int m = 0; m < kMid; ++m) {
                GDobject* mid = make();
                adopt(top, mid);
                for (int l = 0; l < kLeaf; ++l) adopt(mid, make());
            }
        }
        g_log.reserve(all.size());
    }
    ~Scene() {
        for (GDobject* o : all) {
            GDobject_free_cache(o);
            std::free(o->children);
            std::free(o);
        }
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    GDobject* make() {
        auto* o = static_cast<GDobject*>(std::calloc(1, sizeof(GDobject)));
        o->cached = 1;
        o->visible = 1;
        all.push_back(o);
        return o;
    }
    static void adopt(GDobject* parent, GDobject* child) {
        parent->children = static_cast<GDobject**>(
            std::realloc(parent->children, sizeof(GDobject*) * static_cast<size_t>(parent->nchildren + 1)));
        parent->children[parent->nchildren++] = child;
    }

    // A conversion: the record and its arrays from the cache, coordinates and triangles of the
    // patch, prepared and drawn, then entered.
    void convert(GDobject* o) {
        GDobject_reset_cache(&view, o);
        auto* g = static_cast<GDgeom*>(GDcache_alloc(o, &state, sizeof(GDgeom)));
        GDgeom_init(g, &state);
        g->type = GD_PRIM_TRIS;
        g->nverts = kNodes;
        g->ncells = kTris;
        g->nspace = 3;
        auto* xyz = static_cast<float*>(GDcache_alloc(o, &state, source_xyz.size() * sizeof(float)));
        std::memcpy(xyz, source_xyz.data(), source_xyz.size() * sizeof(float));
        g->verts = {xyz, nullptr, GD_OWNER_CACHE};
        auto* conn = static_cast<int64_t*>(GDcache_alloc(o, &state, 3 * kTris * sizeof(int64_t)));
        int64_t* c = conn;
        for (int y = 0; y + 1 < kSide; ++y)
            for (int x = 0; x + 1 < kSide; ++x) {
                const int64_t a = y * kSide + x;
                const int64_t q[6] = {a, a + 1, a + kSide, a + 1, a + kSide + 1, a + kSide};
                std::memcpy(c, q, sizeof q);
                c += 6;
            }
        g->conn = conn;
        g->conn_owner = GD_OWNER_CACHE;
        GDgeom_renderer_build(o, g, &state);
        rec_tris(g, &state);
        GDcache_add_geom(o, g, &state, GD_PRIM_TRIS, rec_2d_tris, GD_PRIM_TRIS, rec_tris);
        o->cache_inval = 0;
    }

    // The drawing walk's cache branch: a valid cache is replayed, else the object converts.
    void draw(GDobject* o) {
        const int r = view.renderer;
        if (r < GD_CACHE_SLOTS && o->cached == 1 && o->cache[r] && o->cache_inval == 0)
            GDcache_render(&view, o);
        else
            convert(o);
        for (int i = 0; i < o->nchildren; ++i) draw(o->children[i]);
    }
    void redraw() {
        g_log.clear();
        for (GDobject* t : tops) draw(t);
    }
    void drop_caches() {
        for (GDobject* o : all) GDobject_free_cache(o);
    }

    // Arena bytes reserved and used by all caches.
    void memory(int64_t* reserved, int64_t* used) const {
        *reserved = *used = 0;
        for (const GDobject* o : all)
            if (const GDcache* b = o->cache[GD_RENDERER_REC]) {
                *reserved += static_cast<int64_t>(sizeof(GDcache));
                for (const GDcache_arena* a = b->arena; a; a = a->next) {
                    *reserved += (a->next_free - a->base) + a->left;
                    *used += a->next_free - a->base;
                }
            }
    }
};

void per_object_counters(benchmark::State& state, const Scene& s) {
    const auto n = static_cast<double>(s.all.size());
    state.counters["objects"] = n;
    state.counters["time_per_object"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    int64_t reserved = 0, used = 0;
    s.memory(&reserved, &used);
    state.counters["cache_bytes_reserved_per_object"] = static_cast<double>(reserved) / n;
    state.counters["cache_bytes_used_per_object"] = static_cast<double>(used) / n;
}

// Nothing changed since the last redraw: every object replays its cache.
void BM_SceneRedrawUnchanged(benchmark::State& state) {
    Scene s;
    s.redraw();  // the first draw builds every cache
    s.redraw();
    const int64_t prepared_before = g_prepared;
    for (auto _ : state) {
        s.redraw();
        benchmark::DoNotOptimize(g_log.data());
    }
    state.counters["records_prepared_in_unchanged_redraws"] =
        static_cast<double>(g_prepared - prepared_before);
    state.counters["calls_per_redraw"] = static_cast<double>(g_log.size());
    per_object_counters(state, s);
}
BENCHMARK(BM_SceneRedrawUnchanged)->Unit(benchmark::kMillisecond);

// Every cache dropped before each redraw: every object converts, draws and enters its record.
void BM_SceneFirstDraw(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        state.PauseTiming();
        s.drop_caches();
        state.ResumeTiming();
        s.redraw();
        benchmark::DoNotOptimize(g_log.data());
    }
    per_object_counters(state, s);
}
BENCHMARK(BM_SceneFirstDraw)->Unit(benchmark::kMillisecond);

// The drop itself, which invalidation pays: one free per arena and per block.
void BM_SceneDropCaches(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        state.PauseTiming();
        s.redraw();
        state.ResumeTiming();
        s.drop_caches();
    }
    state.counters["time_per_object"] = benchmark::Counter(
        static_cast<double>(s.all.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SceneDropCaches)->Unit(benchmark::kMillisecond);

}  // namespace
