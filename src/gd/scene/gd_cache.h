// The geometry cache of a graphics object: per renderer slot, a reference-counted block of the
// geometry records a conversion produced, each with the operations that draw it, replayed by
// later redraws without touching the field. All memory of the records and their arrays comes
// from arenas owned by the block. Also the copies that flipbook frames and the frame archive
// make of objects and blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/om/om.h"
#include "src/gd/scene/gd_render_ops.h"

struct GDgeom;
struct GDobject;
struct GDstate;
struct GDrender_view;
struct GDview;

struct GDcache_entry {
    GDgeom* geom;  // a set: the first record carries the number of records
    int kind_2d;
    GDprim_op draw_2d;
    int kind_3d;
    GDprim_op draw_3d;
    GDcache_entry* next;
};

struct GDcache_arena {
    unsigned char* base;
    unsigned char* next_free;
    int64_t left;  // bytes
    GDcache_arena* next;
    bool mapped;  // its memory is a platform array (the descriptor on the heap), else it follows the descriptor
};

struct GDcache {
    int ref_count;  // 1 when made for an object slot, 0 when made by GDcache_create
    int serial;     // 0 until a frame copy or the archive asks for one
    GDcache_entry* head;  // in drawing order
    GDcache_entry* tail;
    GDcache_arena* arena;
    GDcache* frame_copy;  // this block's private copy for flipbook frames (one reference held)
};

// ---- for the converters ----

// Memory for converted geometry: from the object's block for the state's renderer slot when
// the object is cached and the slot is below 9, else from the heap (the caller's).
void* GDcache_alloc(GDobject* object, GDstate* state, size_t size);
// Enters a record set into the object's block for the state's renderer slot → 1; the block
// owns the set from then on. 0 when it is not entered (the object is not cached, the slot is 9
// or above, no memory): the set stays the caller's.
int GDcache_add_geom(GDobject* object, GDgeom* geom, GDstate* state, int kind_2d,
                     GDprim_op draw_2d, int kind_3d, GDprim_op draw_3d);
void GDobject_reset_cache(GDrender_view* view, GDobject* object);
void GDcache_free_slot(GDobject* object, int slot);
// The cache size that "XP_CACHE_SIZE" forces on every object: its value when it is an integer
// 1..65535, else 0 (none).
int GDcache_forced_size();

// ---- for the object walks ----

void GDcache_render(GDview* view, GDobject* object);
void GDcache_rebind(GDview* view, GDobject* object);
// The view's draw functions of a cache kind (null when the kind has none).
GDprim_op GDcache_bind_2d(GDview* view, int kind);
GDprim_op GDcache_bind_3d(GDview* view, int kind);

// ---- invalidation ----

void GDobject_free_cache(GDobject* object);
void GDobject_free_cache_tree(GDobject* object);
void GDview_free_caches(GDview* view);

// ---- blocks (frame copies, the frame archive) ----

GDcache* GDcache_create();
GDcache* GDcache_new();
int GDcache_ref_inc(GDcache* block);
void GDcache_ref_dec(GDcache* block);
void GDcache_free(GDcache* block);
void* GDcache_alloc_mem(GDcache* block, size_t size);
int GDcache_append_geom(GDview* view, GDcache* block, GDgeom* geom, int kind_2d, int kind_3d);

// ---- copies of objects and blocks ----

GDcache* GDcache_copy(GDview* view, GDcache* block);
int GDcache_needs_copy(GDcache* block, int copy_mode);
int GDcache_copy_geom(GDcache* block, GDgeom* dst, const GDgeom* src);
int GDdmap_ref(OMobj_id dmap);
int GDdmap_unref(OMobj_id dmap);
void GDcopy_set_next_cache_id(int next);
void GDcopy_set_next_obj_id(int next);
