// Stand-ins for the operations of neighbouring parts of the scene core that the render state,
// camera, extent and transform-chain code calls: the state stack, the object walks, the
// camera's attachments, geometry records and caches, the trackball stop and true scale. Each
// is weak, so the real operation takes its place wherever it is linked; each does the least
// the tests need and notes what it was asked in cam_test::events().
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gd/gd.h"
#include "src/gd/gd_cache.h"
#include "src/gd/gd_flipbook.h"
#include "src/gd/gd_geom.h"
#include "src/gd/gd_services.h"
#include "tests/gd/gd_cam_test_util.h"

// A small working state stack, attachment lists and a call log serve the camera tests. The stack
// functions share view->stack, which GDstack_create must make first: GDstack_push sets a marker,
// GDstack_add saves a value behind it, and GDstack_pop runs the restores backwards to the marker.
// Attach and detach functions find the camera by its handle and change its lists in place. Several
// others write a line through note() or raise a counter; both are statics that last between tests,
// so reset_log() clears them.
#define CAM_STAND_IN __attribute__((weak))

namespace cam_test {

// A static inside the function is built on first use, so the log is ready even if another file's
// static set-up writes to it. The counters below return references too, so that reset_log() can
// assign to them.
std::vector<std::string>& events() {
    static std::vector<std::string> e;
    return e;
}
int& stop_rolling_calls() {
    static int n = 0;
    return n;
}
int& true_scale_calls() {
    static int n = 0;
    return n;
}
int& compute_extents_calls() {
    static int n = 0;
    return n;
}
void reset_log() {
    events().clear();
    stop_rolling_calls() = 0;
    true_scale_calls() = 0;
    compute_extents_calls() = 0;
}

}  // namespace cam_test

namespace {

// Gives lines such as "render box 0x3", with "-" for a null object. Text beyond 199 characters is
// cut, not written past the buffer.
void note(const char* what, const GDobject* o, unsigned mask) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s %s 0x%x", what, o ? o->name : "-", mask);
    cam_test::events().push_back(buf);
}

}  // namespace

// ---- the state stack ----

CAM_STAND_IN int GDstack_create(GDview* view) {
    if (!view) return 0;
    // Zero-filled memory matters: append() relies on a zero count and capacity and on null arrays,
    // which realloc treats as a first allocation.
    view->stack = static_cast<GDstack*>(std::calloc(1, sizeof(GDstack)));
    view->stack->enabled = 1;
    return 1;
}

CAM_STAND_IN int GDstack_delete(GDview* view) {
    if (!view || !view->stack) return 0;
    GDstack* s = view->stack;
    // Each entry still on the stack owns a copy of its name; popped entries have freed theirs
    // already.
    for (int i = 0; i < s->count; ++i) std::free(s->entries[i].name);
    std::free(s->entries);
    std::free(s->saved);
    std::free(s);
    view->stack = nullptr;
    return 1;
}

CAM_STAND_IN int GDstack_set_enabled(GDview* view, int on) {
    if (!view || !view->stack) return 0;
    view->stack->enabled = on;
    return 1;
}

namespace {

// Capacity goes 16, 32, 64. Growth may move the array, so a returned pointer is good only until
// the next append.
GDstack_entry* append(GDstack* s) {
    if (s->count == s->capacity) {
        s->capacity = s->capacity ? 2 * s->capacity : 16;
        s->entries = static_cast<GDstack_entry*>(
            std::realloc(s->entries, sizeof(GDstack_entry) * static_cast<size_t>(s->capacity)));
    }
    GDstack_entry* e = &s->entries[s->count++];
    // Neither realloc nor a pop clears a slot, so old fields would show through; a push marker
    // relies on its restore being null.
    std::memset(e, 0, sizeof *e);
    // Noted before any bytes are stored, so it is both where this entry's bytes will start and
    // where the buffer ends once the entry is popped.
    e->offset = s->used;
    return e;
}

}  // namespace

CAM_STAND_IN int GDstack_add(GDview* view, const char* name, GDstack_restore_func restore,
                             intptr_t value, int size, const void* bytes) {
    if (!view || !view->stack) return 0;
    GDstack* s = view->stack;
    // Restores run by a pop may call setters that save their old value; adding entries then would
    // refill the stack while it is being emptied.
    if (!s->enabled || s->popping) return 0;
    GDstack_entry* e = append(s);
    e->name = strdup(name);
    e->restore = restore;
    e->value = value;
    e->flags = GD_STACK_VALUE;
    if (size > 0 && bytes) {
        // Rounded up to 8, so 5 bytes take 8 and 9 take 16, and the next entry's bytes again start
        // at a multiple of 8.
        const int64_t room = (size + 7) & ~int64_t{7};
        if (s->used + room > s->buf_capacity) {
            s->buf_capacity = 2 * (s->used + room);
            // The buffer may move here, which is why entries keep an offset and not a pointer.
            s->saved = static_cast<unsigned char*>(
                std::realloc(s->saved, static_cast<size_t>(s->buf_capacity)));
        }
        std::memcpy(s->saved + s->used, bytes, static_cast<size_t>(size));
        e->size = size;
        e->flags |= GD_STACK_BYTES;
        s->used += room;
    }
    return 1;
}

CAM_STAND_IN int GDstack_push(GDview* view) {
    if (!view || !view->stack) return 0;
    // Unlike GDstack_add, this does not look at enabled, so each push has a marker for its pop to
    // stop at even while saving is off.
    GDstack_entry* e = append(view->stack);
    e->name = strdup("stack_push");
    ++view->stack->depth;
    return 1;
}

CAM_STAND_IN int GDstack_pop(GDview* view) {
    if (!view || !view->stack) return 0;
    GDstack* s = view->stack;
    s->popping = 1;
    // Newest first, so a value saved twice in one level, first as 1 and then as 2, ends as 1
    // again. With no marker on the stack the loop empties it.
    while (s->count > 0) {
        GDstack_entry e = s->entries[--s->count];
        const bool level = std::strcmp(e.name, "stack_push") == 0;
        if (!level && e.restore) e.restore(view, e.value, e.size ? s->saved + e.offset : nullptr);
        // The space is given back only after the restore has read its bytes from it.
        s->used = e.offset;
        std::free(e.name);
        if (level) break;
    }
    s->popping = 0;
    // A pop without a push must not take the depth below zero.
    if (s->depth > 0) --s->depth;
    return 1;
}

// ---- object walks ----

CAM_STAND_IN int GDobject_render(GDview*, GDobject* object, unsigned mask) {
    note("render", object, mask);
    return 1;
}

CAM_STAND_IN int GDobject_render_frame(GDview*, GDobject* copy, unsigned mask) {
    note("frame", copy, mask);
    return 1;
}

// An object whose "pickable" is 2 reports a hit.
CAM_STAND_IN int GDobject_pick(GDview*, GDcamera*, GDobject* object, int, OMobj_id*, int* nhits,
                               OMobj_id*) {
    note("pick", object, 0);
    if (object->pickable == 2 && nhits) ++*nhits;
    return 1;
}

CAM_STAND_IN unsigned GDobject_pass_flags(GDobject* object, unsigned, int, int, int, int) {
    return object->pass_flags;
}

CAM_STAND_IN int GDobject_shift_pass_flags(GDobject* object) {
    // The flags are copied before they are cleared; the other way round, the previous pass would
    // be lost.
    object->prev_pass_flags = object->pass_flags;
    object->pass_flags = 0;
    return 1;
}

CAM_STAND_IN int GDobject_any_active(GDobject* object) {
    return object->active ? 1 : 0;
}

CAM_STAND_IN int GDobject_reset_pick_info(GDobject*) {
    return 1;
}

CAM_STAND_IN int GDobject_set_camera_dim(GDobject* object, int dim) {
    object->camera_dim = dim;
    return 1;
}

CAM_STAND_IN int GDobject_update_xform(GDobject* object, int) {
    if (object && object->xform) GDxform_update(object->xform->obj, object->xform);
    return 1;
}

// ---- camera attachments ----

CAM_STAND_IN int GDcamera_attach_object(OMobj_id camera, OMobj_id object, int) {
    auto* c = static_cast<GDcamera*>(GDget_local(camera, nullptr));
    auto* o = static_cast<GDobject*>(GDget_local(object, nullptr));
    if (!c || !o) return 0;
    // The list grows by one on the heap. It holds plain pointers, so detaching frees the list and
    // leaves the objects alone.
    c->objs = static_cast<GDobject**>(
        std::realloc(c->objs, sizeof(GDobject*) * static_cast<size_t>(c->nobjs + 1)));
    c->objs[c->nobjs++] = o;
    note("attach", o, 0);
    return 1;
}

CAM_STAND_IN int GDcamera_detach_objects(OMobj_id camera) {
    auto* c = static_cast<GDcamera*>(GDget_local(camera, nullptr));
    if (!c) return 0;
    std::free(c->objs);
    c->objs = nullptr;
    c->nobjs = 0;
    cam_test::events().push_back("detach objects");
    return 1;
}

CAM_STAND_IN int GDcamera_detach_view(OMobj_id camera) {
    auto* c = static_cast<GDcamera*>(GDget_local(camera, nullptr));
    if (!c) return 0;
    std::free(c->views);
    c->views = nullptr;
    c->nviews = 0;
    return 1;
}

CAM_STAND_IN int GDcamera_attach_xform(OMobj_id camera, OMobj_id xform, int) {
    auto* c = static_cast<GDcamera*>(GDget_local(camera, nullptr));
    if (!c) return 0;
    c->xform = GDxform_alloc(xform);
    // This reference is the one that GDcamera_detach_xform drops.
    GDxform_ref_inc(c->xform);
    return 1;
}

CAM_STAND_IN int GDcamera_detach_xform(OMobj_id camera, int) {
    auto* c = static_cast<GDcamera*>(GDget_local(camera, nullptr));
    if (!c) return 0;
    GDxform_ref_dec(c->xform);
    c->xform = nullptr;
    return 1;
}

CAM_STAND_IN int GDflipbook_free(GDflipbook*) {
    return 1;
}

// ---- geometry records and caches ----

CAM_STAND_IN int GDgeom_init(GDgeom* geom, GDstate* state) {
    // Cleared first, because clearing after the next call would wipe what the renderer puts into
    // the record.
    std::memset(geom, 0, sizeof *geom);
    GDgeom_renderer_init(geom, state);
    return 1;
}

CAM_STAND_IN void GDgeom_release(GDgeom* set) {
    if (!set) return;
    std::free(set->verts.data);
    // Nulled so that a second release frees nothing. The hook comes last, while the record itself
    // still exists.
    set->verts.data = nullptr;
    if (set->geom_free) set->geom_free(set);
}

CAM_STAND_IN void GDgeom_free(GDgeom* set) {
    cam_test::events().push_back("geom_free");
    GDgeom_release(set);
    std::free(set);
}

CAM_STAND_IN void* GDcache_alloc(GDobject*, GDstate*, size_t size) {
    // Plain zero-filled heap memory with no block behind it, which is what lets GDcache_add_geom
    // below pass a record to std::free.
    return std::calloc(1, size);
}

CAM_STAND_IN int GDcache_add_geom(GDobject* object, GDgeom* geom, GDstate*, int, GDprim_op, int,
                                  GDprim_op) {
    // The type is read for the log before the record goes. Nothing is kept for replay: the record
    // is freed at once, so a caller must not touch it after this call.
    note("cache_add", object, static_cast<unsigned>(geom->type));
    GDgeom_release(geom);
    std::free(geom);
    return 1;
}

CAM_STAND_IN void GDtesselate_free_buffers(GDstate*) {}

CAM_STAND_IN void GDfld_compute_extents(GDobject*) {
    // Only the call is counted; the object's extents stay as they were.
    ++cam_test::compute_extents_calls();
}

// ---- interaction and true scale ----

CAM_STAND_IN void GDtrack_stop_rolling() {
    ++cam_test::stop_rolling_calls();
}

CAM_STAND_IN int GDview_apply_true_scale(GDview*, GDcamera*, float*) {
    // The float argument is not written, so the caller's values stay as it set them.
    ++cam_test::true_scale_calls();
    return 1;
}
