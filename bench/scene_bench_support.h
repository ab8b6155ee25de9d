// What the scene benchmarks share: a stand-in render method whose field is always the same
// square of two triangles, drawn and entered into the object's cache as a converter does.
#pragma once

#include <cstdint>
#include <cstring>

#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace bench_scene {

inline void draw_square(GDobject* o, GDstate* s) {
    GDview* v = s ? GDstate_view(s) : nullptr;
    if (!v) return;
    GDobject_reset_cache(v, o);
    static const float kXyz[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    static const int64_t kConn[6] = {0, 1, 2, 1, 3, 2};
    auto* g = static_cast<GDgeom*>(GDcache_alloc(o, s, sizeof(GDgeom)));
    auto* xyz = static_cast<float*>(GDcache_alloc(o, s, sizeof kXyz));
    auto* conn = static_cast<int64_t*>(GDcache_alloc(o, s, sizeof kConn));
    if (!g || !xyz || !conn) return;
    GDgeom_init(g, s);
    const int32_t owner = o->cached == 1 ? GD_OWNER_CACHE : GD_OWNER_HEAP;
    std::memcpy(xyz, kXyz, sizeof kXyz);
    std::memcpy(conn, kConn, sizeof kConn);
    g->type = GD_PRIM_TRIS;
    g->nverts = 4;
    g->ncells = 2;
    g->nspace = 3;
    g->verts = {xyz, nullptr, owner};
    g->conn = conn;
    g->conn_owner = owner;
    GDgeom_renderer_build(o, g, s);
    if (v->ops.prim_3d_tris) v->ops.prim_3d_tris(g, s);
    if (!GDcache_add_geom(o, g, s, GD_PRIM_TRIS, v->ops.prim_2d_tris, GD_PRIM_TRIS,
                          v->ops.prim_3d_tris))
        GDgeom_free(g);
}

}  // namespace bench_scene
