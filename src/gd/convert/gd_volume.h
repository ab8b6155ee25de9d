// Images, volumes, mesh arrays and tiled volumes of structured fields, and the picking of
// structured meshes: the functions of this group that only its own files and its tests call.
// The render and pick methods that fields name are declared in gd_convert.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

// ---- picking of structured meshes ----

// Strip-by-strip hit test of a 2D structured mesh (the first layer of a 3D one) through the
// view's quad, quad-edge or point test; hits become node, quad and cell indices of the mesh.
void pick_mesh(GDobject* object, GDstate* state, GDgeom* record);
// One image hit test of a uniform mesh; the hit becomes the mesh's node.
void pick_image(GDobject* object, GDstate* state, GDgeom* record);

// ---- image records ----

// Attaches the pixels of an image (or tiled image) to its record: the source's packed colours,
// else its RGB bytes, else (with float_colors) its float colours made RGB bytes, else its
// values; counted arrays are shared, not copied → 1 attached, 0 the source has none, -1 they
// cover fewer than count pixels (nothing attached then).
int GDimage_attach_pixels(GDobject* object, GDstate* state, GDgeom* record, const GDgeom* source,
                          int64_t count, bool float_colors, bool cached);

// ---- mesh arrays and tiled volumes ----

// The tiling settings of a mesh array or tiled volume.
struct GDtiling {
    int start;
    int width;   // tile columns
    int height;  // tile rows
    int orientation;
    int mode;  // 1: a square tile grid
    int border_width;
};

// Reads the tiling settings of the input group (defaults where unreadable) and checks them
// against the number of pictures → 1, 0 after a report.
int mesh_array_get_inputs(OMobj_id input, int64_t count, int* start, int* width, int* height,
                          int* orientation, int* mode, int* border_width);
inline int mesh_array_get_inputs(OMobj_id input, int64_t count, GDtiling* t) {
    return mesh_array_get_inputs(input, count, &t->start, &t->width, &t->height, &t->orientation,
                                 &t->mode, &t->border_width);
}
// The composite matrix of the input's "tile_xform", the identity when it cannot be read.
void GDtile_matrix(OMobj_id input, float m[4][4]);
// The picture shown in tile (column k, row i); may lie beyond the pictures there are.
int64_t GDtile_index(const GDtiling& t, int64_t k, int64_t i);
// 1 when the cached tiled image was replayed and nothing is to be built.
int mesh_array_cache_check(GDobject* object, GDstate* state);

// Draws (pick 0) or picks (pick 1) every mesh of a mesh array in its own tile.
void GDprocess_mesh_array(GDobject* object, GDstate* state, int pick);
void GDdraw_mesh_array(GDobject* object, GDstate* state);
void GDpick_mesh_array(GDobject* object, GDstate* state);
void GDdraw_volume_tiled(GDobject* object, GDstate* state);
void GDpick_volume_tiled(GDobject* object, GDstate* state);

// ---- what the builders of this group share ----

namespace gd_vol {

// The object's display name, for the reports that name it.
inline std::string object_name(const GDobject* object) {
    char buf[256];
    buf[0] = '\0';
    if (object) GDobject_get_name(object->id, buf, sizeof buf);
    return buf;
}

// Records and arrays of a draw come from the object's cache exactly when it is cached and the
// view's renderer keeps caches (GDcache_alloc).
inline bool in_cache(const GDobject* object, const GDstate* state) {
    const int r = state && state->view ? state->view->renderer : -1;
    return object && object->cached == 1 && GDrenderer_cache_slot(r) >= 0;
}

// Gives back a record that is not (or could not be) entered into the cache: its arrays and the
// renderer's data go, and its memory too when it came from the heap.
inline void drop(GDgeom* record, bool cached) {
    if (!record) return;
    if (cached)
        GDgeom_release(record);
    else
        GDgeom_free(record);
}

// A counted array of the source record shared by another record: one more reference, held by
// the new slot → false when the source slot is empty or not a counted array.
inline bool share(GDgeom_array* dst, const GDgeom_array& src) {
    if (!src.data || src.owner != GD_OWNER_ARRAY) return false;
    if (ARRincr_refcnt_f(src.base ? src.base : src.data) != 1) return false;
    *dst = src;
    return true;
}

// The bytes a counted array slot holds from its data pointer on; -1 when it cannot be told
// (memory that is no platform array).
inline int64_t slot_bytes(const GDgeom_array& a) {
    if (!a.data) return 0;
    const void* block = a.base ? a.base : a.data;
    const int64_t n = ARRget_count(block);
    const int size = DTYPEtype_size_of(ARRget_type(block));
    if (n < 0 || size <= 0) return -1;
    const int64_t skipped = static_cast<const char*>(a.data) - static_cast<const char*>(block);
    return n * size - skipped;
}

// True unless the slot is known to hold fewer than need bytes.
inline bool covers(const GDgeom_array& a, int64_t need) {
    const int64_t have = slot_bytes(a);
    return have < 0 || have >= need;
}

// Node data shorter than the dims of their mesh: a renderer would read past their end.
inline void report_short_data(const char* routine, const GDobject* object) {
    ERRerror(routine, 1, ERR_ERROR, "%s: node data shorter than the mesh dims",
             object_name(object).c_str());
}

// a * b → false when it does not fit.
inline bool mul(int64_t a, int64_t b, int64_t* out) {
    return !__builtin_mul_overflow(a, b, out);
}

}  // namespace gd_vol
