// A view whose renderer only records what it is asked to draw, graphics object records made
// the way the scene core makes them (zero-filled), and geometry records with arrays of each
// ownership kind, for the tests of the geometry cache and of flipbook frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace cache_test {

// One call a recording operation received.
struct Call {
    std::string op;  // the slot's name: "prim_3d_tris", "geom_init", ...
    const GDgeom* geom;
    const GDrender_view* view;  // the state's view
};

inline std::vector<Call>& calls() {
    static std::vector<Call> c;
    return c;
}

inline std::vector<std::string> ops_called() {
    std::vector<std::string> out;
    for (const Call& c : calls()) out.push_back(c.op);
    return out;
}

inline int count_of(const std::string& op) {
    int n = 0;
    for (const Call& c : calls()) n += c.op == op;
    return n;
}

// Whether geom_init marks a record prepared (as a renderer with per-record data does).
inline bool& init_marks_prepared() {
    static bool b = true;
    return b;
}

template <int I>
int record_prim(GDgeom* geom, GDstate* state) {
    const std::string name = GDrender_op_slots[I].name;
    calls().push_back({name, geom, state ? state->view : nullptr});
    if (name == "geom_init" && init_marks_prepared()) geom->render_cache = geom;
    return 1;
}

inline void record_geom_free(GDgeom* geom) {
    calls().push_back({"geom_free", geom, nullptr});
}
inline void record_vol_free(GDgeom* geom) {
    calls().push_back({"vol_free", geom, nullptr});
}
inline int record_geom_build(GDobject*, GDgeom* geom, GDstate* state) {
    calls().push_back({"geom_build", geom, state ? state->view : nullptr});
    return 1;
}

template <size_t... I>
void fill_prims(GDrender_ops& ops, std::index_sequence<I...>) {
    ((GDrender_op_slots[I].family == OM_FUNC_RENDER_PRIM
          ? GDrender_op_slots[I].store(ops, OMgeneric(&record_prim<static_cast<int>(I)>))
          : void()),
     ...);
}

// Every primitive and geometry operation recorded; the others empty.
inline GDrender_ops recording_ops() {
    GDrender_ops ops{};
    fill_prims(ops, std::make_index_sequence<GD_RENDER_OP_COUNT>{});
    ops.geom_free = record_geom_free;
    ops.vol_free = record_vol_free;
    ops.geom_build = record_geom_build;
    return ops;
}

// A view and its render state, bound to the recording operations.
struct Scene {
    GDview view{};
    GDstate state{};
    explicit Scene(int renderer = GD_RENDERER_REC, int camera_dim = 3) {
        view.ops = recording_ops();
        view.state = &state;
        view.renderer = renderer;
        state.view = &view;
        state.camera_dim = camera_dim;
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

// Graphics object records, freed with their children arrays (not their caches: a test drops
// those itself, so that the sanitizer sees what the cache code leaks).
class Objects {
  public:
    Objects() = default;
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;
    ~Objects() {
        for (GDobject* o : made_) {
            std::free(o->children);
            std::free(o);
        }
    }
    GDobject* make(int cached = 1) {
        auto* o = static_cast<GDobject*>(std::calloc(1, sizeof(GDobject)));
        o->cached = cached;
        o->visible = 1;
        o->dmap = OMnull_obj;
        o->input = OMnull_obj;
        o->id = OMnull_obj;
        made_.push_back(o);
        return o;
    }
    static void add_child(GDobject* parent, GDobject* child) {
        parent->children = static_cast<GDobject**>(
            std::realloc(parent->children, sizeof(GDobject*) * static_cast<size_t>(parent->nchildren + 1)));
        parent->children[parent->nchildren++] = child;
    }

  private:
    std::vector<GDobject*> made_;
};

// A record from the object's cache (or the heap when it is not cached) with n vertices of 3
// floats in cache memory, entered under its kind for both spaces with the view's operations.
inline GDgeom* cached_record(GDobject* object, Scene& s, int kind, int64_t n = 4) {
    auto* g = static_cast<GDgeom*>(GDcache_alloc(object, &s.state, sizeof(GDgeom)));
    GDgeom_init(g, nullptr);
    g->type = kind;
    g->nverts = n;
    g->nspace = 3;
    auto* v = static_cast<float*>(GDcache_alloc(object, &s.state, sizeof(float) * 3 * static_cast<size_t>(n)));
    for (int64_t i = 0; i < 3 * n; ++i) v[i] = static_cast<float>(i);
    g->verts = {v, nullptr, object->cached == 1 ? GD_OWNER_CACHE : GD_OWNER_HEAP};
    GDcache_add_geom(object, g, &s.state, kind, GDcache_bind_2d(&s.view, kind), kind,
                     GDcache_bind_3d(&s.view, kind));
    return g;
}

// A platform array of n floats 0, 1, 2, ...
inline float* platform_floats(int64_t n) {
    auto* a = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, n, nullptr));
    for (int64_t i = 0; i < n; ++i) a[i] = static_cast<float>(i);
    return a;
}

}  // namespace cache_test
