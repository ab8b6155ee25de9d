// The geometry cache: per object and renderer slot a reference-counted block of the records a
// conversion produced, drawn again by replay; arenas for the records and their arrays; the
// drops that invalidation asks for.
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_cache.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_cache_internal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

constexpr const char* kNoMemory = "cannot malloc GD cache";
constexpr size_t kArenaMin = 65536;
// Arenas of this size on (one large array of a conversion each, typically) are platform
// arrays: mappings of their own laid out for the system's large pages, so that the hundreds of
// megabytes the records of a large surface take are not faulted in 4 KiB at a time (a fault
// each, dearer than writing the page), and kept as spares within the platform's bound when the
// cache is dropped, for the conversion that follows.
constexpr size_t kMappedArenaFrom = size_t{1} << 20;
// Arena memory follows its descriptor in one allocation, at this alignment.
constexpr size_t kArenaHead = (sizeof(GDcache_arena) + 15) & ~size_t{15};

bool in_slots(int r) {
    return GDrenderer_cache_slot(r) >= 0;
}

int renderer_of(const GDstate* state) {
    return state && state->view ? state->view->renderer : -1;
}

// Rounds up to a multiple of 8 → false when that does not fit.
bool round8(size_t size, size_t* out) {
    if (size > SIZE_MAX - 7) return false;
    *out = (size + 7) & ~size_t{7};
    if (*out == 0) *out = 8;
    return true;
}

// Memory for a large arena: a platform array whose bytes are not cleared (the arena hands out
// memory as malloc does), retried after the out-of-memory handler as every allocation here.
void* mapped_alloc(size_t bytes) {
    return kt::alloc_retry(kNoMemory, [&] {
        return ARRrealloc_for_overwrite_f(nullptr, DTYPE_CHAR, static_cast<int64_t>(bytes), nullptr,
                                          __FILE__, __LINE__);
    });
}

// An arena of at least need bytes (need fits beside the descriptor). A mapped arena keeps its
// descriptor on the heap: the chain of a block's arenas then runs through heap memory only,
// which leak checkers look through (they do not look into mappings).
GDcache_arena* new_arena(size_t need) {
    const size_t room = need > kArenaMin ? need : kArenaMin;
    if (room >= kMappedArenaFrom) {
        auto* a = static_cast<GDcache_arena*>(
            gd_cache_detail::alloc(sizeof(GDcache_arena), kNoMemory, false));
        if (!a) return nullptr;
        void* memory = mapped_alloc(room);
        if (!memory) {
            std::free(a);
            return nullptr;
        }
        a->base = static_cast<unsigned char*>(memory);
        a->mapped = true;
        a->next_free = a->base;
        a->left = static_cast<int64_t>(room);
        a->next = nullptr;
        return a;
    }
    void* p = gd_cache_detail::alloc(kArenaHead + room, kNoMemory, false);
    if (!p) return nullptr;
    auto* a = static_cast<GDcache_arena*>(p);
    a->base = reinterpret_cast<unsigned char*>(a) + kArenaHead;
    a->next_free = a->base;
    a->left = static_cast<int64_t>(room);
    a->next = nullptr;
    a->mapped = false;
    return a;
}

void free_arena(GDcache_arena* a) {
    if (a->mapped)
        ArrBlock<int8_t>{reinterpret_cast<int8_t*>(a->base)}.reset();  // the block mapped_alloc made
    std::free(a);
}

GDcache* new_block(int refs) {
    auto* b = static_cast<GDcache*>(gd_cache_detail::alloc(sizeof(GDcache), kNoMemory, true));
    if (b) b->ref_count = refs;
    return b;
}

void append_entry(GDcache* block, GDcache_entry* e) {
    e->next = nullptr;
    if (!block->head)
        block->head = e;
    else
        block->tail->next = e;
    block->tail = e;
}

}  // namespace

namespace gd_cache_detail {

void* alloc(size_t size, const char* what, bool zero) {
    return kt::alloc_bytes(size, what, zero ? kt::Fill::zero : kt::Fill::none);
}

bool bytes_of(int64_t count, size_t size, size_t* out) {
    if (count < 0) return false;
    const auto n = static_cast<uint64_t>(count);
    if (size != 0 && n > SIZE_MAX / size) return false;
    *out = static_cast<size_t>(n) * size;
    return true;
}

}  // namespace gd_cache_detail

// ---- blocks ----

GDcache* GDcache_create() {
    return new_block(0);
}

GDcache* GDcache_new() {
    return new_block(1);
}

int GDcache_ref_inc(GDcache* block) {
    return block ? ++block->ref_count : 0;
}

void GDcache_ref_dec(GDcache* block) {
    if (block && --block->ref_count <= 0) GDcache_free(block);
}

void GDcache_free(GDcache* block) {
    if (!block) return;
    // The entries live in the arenas: their records are released before the arenas go.
    for (GDcache_entry* e = block->head; e; e = e->next)
        if (e->geom) GDgeom_release(e->geom);
    for (GDcache_arena* a = block->arena; a;) {
        GDcache_arena* next = a->next;
        free_arena(a);
        a = next;
    }
    GDcache* copy = block->frame_copy;
    std::free(block);
    GDcache_ref_dec(copy);
}

void* GDcache_alloc_mem(GDcache* block, size_t size) {
    if (!block) return nullptr;
    size_t need = 0;
    if (!round8(size, &need) || need > SIZE_MAX - kArenaHead) {
        ERRout_of_memory(kNoMemory);  // no retry can give this much
        return nullptr;
    }
    GDcache_arena* last = nullptr;
    GDcache_arena* a = block->arena;
    for (; a; last = a, a = a->next)
        if (a->left >= 0 && static_cast<uint64_t>(a->left) >= need) break;
    if (!a) {
        a = new_arena(need);
        if (!a) return nullptr;
        if (last)
            last->next = a;
        else
            block->arena = a;
    }
    void* p = a->next_free;
    a->next_free += need;
    a->left -= static_cast<int64_t>(need);
    return p;
}

int GDcache_append_geom(GDview* view, GDcache* block, GDgeom* geom, int kind_2d, int kind_3d) {
    if (!block) return 0;
    auto* e = static_cast<GDcache_entry*>(GDcache_alloc_mem(block, sizeof(GDcache_entry)));
    if (!e) return 0;
    e->geom = geom;
    e->kind_2d = kind_2d;
    e->draw_2d = GDcache_bind_2d(view, kind_2d);
    e->kind_3d = kind_3d;
    e->draw_3d = GDcache_bind_3d(view, kind_3d);
    append_entry(block, e);
    return 1;
}

// ---- for the converters ----

void* GDcache_alloc(GDobject* object, GDstate* state, size_t size) {
    const int r = renderer_of(state);
    if (!object || !state || !in_slots(r) || object->cached != 1)
        return gd_cache_detail::alloc(size, kNoMemory, false);
    if (!object->cache[r]) {
        object->cache[r] = GDcache_new();
        if (!object->cache[r]) return nullptr;
        object->cache_slot = r;
    }
    return GDcache_alloc_mem(object->cache[r], size);
}

int GDcache_add_geom(GDobject* object, GDgeom* geom, GDstate* state, int kind_2d,
                     GDprim_op draw_2d, int kind_3d, GDprim_op draw_3d) {
    const int r = renderer_of(state);
    if (!object || !geom || !in_slots(r) || object->cached != 1) return 0;
    auto* e = static_cast<GDcache_entry*>(GDcache_alloc(object, state, sizeof(GDcache_entry)));
    if (!e) return 0;
    e->geom = geom;
    e->kind_2d = kind_2d;
    e->draw_2d = draw_2d;
    e->kind_3d = kind_3d;
    e->draw_3d = draw_3d;
    append_entry(object->cache[r], e);
    return 1;
}

void GDcache_free_slot(GDobject* object, int slot) {
    if (!object || !in_slots(slot) || !object->cache[slot]) return;
    GDcache_ref_dec(object->cache[slot]);
    object->cache[slot] = nullptr;
}

void GDobject_reset_cache(GDrender_view* view, GDobject* object) {
    if (!view || !object) return;
    const int r = view->renderer;
    if (in_slots(r)) {
        if (object->cached == 1 && object->cache[r]) {
            if (object->cache_inval & GD_CACHE_DATA)
                GDobject_free_cache(object);
            else if (object->cache_inval & GD_CACHE_DMAP)
                GDobject_free_cache_tree(object);
        } else {
            GDcache_free_slot(object, r);
        }
    }
    object->input_seq_built = object->input_seq_seen;
}

int GDcache_forced_size() {
    const char* text = std::getenv("XP_CACHE_SIZE");
    if (!text || !*text) return 0;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return 0;
    return v >= 1 && v <= 65535 ? static_cast<int>(v) : 0;
}

// ---- for the object walks ----

GDprim_op GDcache_bind_2d(GDview* view, int kind) {
    if (!view) return nullptr;
    const GDrender_ops& o = view->ops;
    switch (kind) {
    case GD_PRIM_POINTS: return o.prim_2d_points;
    case GD_PRIM_POLYLINE: return o.prim_2d_polyline;
    case GD_PRIM_LINES: return o.prim_2d_lines;
    case GD_PRIM_POLYTRI: return o.prim_2d_polytri;
    case GD_PRIM_IMAGE: return o.prim_2d_image ? o.prim_2d_image : o.prim_3d_image;
    case GD_PRIM_TEXT: return o.prim_2d_text;
    case GD_PRIM_IMAGE_TILED: return o.prim_2d_image_tiled;
    case GD_PRIM_POLYGONS: return o.prim_2d_polygons;
    case GD_PRIM_VOLUME: return o.prim_3d_volume;
    case GD_PRIM_TRIS: return o.prim_2d_tris;
    case GD_PRIM_QUADS: return o.prim_2d_quads;
    default: return nullptr;  // spheres have no 2D form
    }
}

GDprim_op GDcache_bind_3d(GDview* view, int kind) {
    if (!view) return nullptr;
    const GDrender_ops& o = view->ops;
    switch (kind) {
    case GD_PRIM_POINTS: return o.prim_3d_points;
    case GD_PRIM_POLYLINE: return o.prim_3d_polyline;
    case GD_PRIM_LINES: return o.prim_3d_lines;
    case GD_PRIM_POLYTRI: return o.prim_3d_polytri;
    case GD_PRIM_SPHERES: return o.prim_3d_spheres;
    case GD_PRIM_IMAGE: return o.prim_2d_image ? o.prim_2d_image : o.prim_3d_image;
    case GD_PRIM_TEXT: return o.prim_3d_text;
    case GD_PRIM_IMAGE_TILED: return o.prim_2d_image_tiled;
    case GD_PRIM_VOLUME: return o.prim_3d_volume;
    case GD_PRIM_TRIS: return o.prim_3d_tris;
    case GD_PRIM_QUADS: return o.prim_3d_quads;
    default: return nullptr;  // polygons are 2D only
    }
}

void GDcache_render(GDview* view, GDobject* object) {
    if (!view || !object || !view->state || !in_slots(view->renderer)) return;
    GDcache* block = object->cache[view->renderer];
    if (!block) return;
    GDstate* state = view->state;
    const bool flat = state->camera_dim == 2;
    for (GDcache_entry* e = block->head; e; e = e->next) {
        GDprim_op draw = nullptr;
        if (flat) {
            if (!e->draw_2d) break;  // a 2D camera replays up to the first entry it cannot draw
            draw = e->draw_2d;
        } else if (object->space && e->draw_2d) {
            draw = e->draw_2d;
        } else if (e->draw_3d) {
            draw = e->draw_3d;
        } else if (view->flipbook_mode == 2 && e->draw_2d) {
            draw = e->draw_2d;
        }
        if (!draw || !e->geom) continue;
        if (!e->geom->render_cache) {
            GDgeom_renderer_init(e->geom, state);
            GDgeom_renderer_build(object, e->geom, state);
        }
        draw(e->geom, state);
    }
}

void GDcache_rebind(GDview* view, GDobject* object) {
    if (!view || !object || !in_slots(view->renderer)) return;
    const int r = view->renderer;
    const int old = object->cache_slot;
    if (in_slots(old) && object->cache[old]) {
        GDcache* block = object->cache[old];
        for (GDcache_entry* e = block->head; e; e = e->next) {
            if (GDgeom* g = e->geom) {
                // Only the first record of a set is prepared for a renderer.
                const GDgeom_free_op geom_free = g->geom_free;
                const GDgeom_free_op vol_free = g->vol_free;
                g->geom_free = nullptr;
                g->vol_free = nullptr;
                if (geom_free) geom_free(g);
                if (vol_free) vol_free(g);
                g->render_cache = nullptr;
                g->render_spare = nullptr;
            }
            e->draw_2d = GDcache_bind_2d(view, e->kind_2d);
            e->draw_3d = GDcache_bind_3d(view, e->kind_3d);
        }
        if (old != r) {
            // Whatever the new slot held would be lost under the moved block.
            GDcache_free_slot(object, r);
            object->cache[r] = block;
            object->cache[old] = nullptr;
        }
    }
    object->cache_slot = r;
}

// ---- invalidation ----

void GDobject_free_cache(GDobject* object) {
    if (!object) return;
    object->extents_valid = 0;
    for (int i = 0; i < GD_CACHE_SLOTS; ++i) GDcache_free_slot(object, i);
}

void GDobject_free_cache_tree(GDobject* object) {
    if (!object) return;
    GDobject_free_cache(object);
    GDobject_free_cache(object->altobj);
    if (object->texture && object->texture->release) object->texture->release(object->texture);
    for (int i = 0; object->children && i < object->nchildren; ++i)
        GDobject_free_cache_tree(object->children[i]);
}

void GDview_free_caches(GDview* view) {
    if (!view) return;
    for (int c = 0; c < view->ncams; ++c) {
        const GDcamera* cam = view->cameras ? view->cameras[c] : nullptr;
        if (!cam || !cam->objs) continue;
        for (int i = 0; i < cam->nobjs; ++i) GDobject_free_cache_tree(cam->objs[i]);
    }
}
