// The geometry cache of structured meshes: what a change leaves of it before a mesh is drawn
// again, and the estimates of how much cache a field's geometry needs, which switch an object
// that would not fit to its bounding box or to drawing without a cache.
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_mesh.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

constexpr const char* kTooBigNoCache =
    "Field is too big (%d MB) to be put into GDobject's cache (%d MB). Disabling cache "
    "automatically. Consider increasing the cache size or reducing the field's complexity.";
constexpr const char* kTooBigBounds =
    "Field is too big (%d MB) to be put into GDobject's cache (%d MB). Drawing the bounds only. "
    "Consider increasing the cache size or reducing the field's complexity.";

// bytes x 2^-20, rounded to the nearest MB. Counted in 64 bits and doubles: a large mesh
// overflows 32-bit byte counts long before it overflows a cache of 65536 MB.
int64_t mesh_to_mb(double bytes) {
    if (!(bytes > 0.0)) return 0;
    const double mb = std::floor(bytes / 1048576.0 + 0.5);
    return mb >= static_cast<double>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(mb);
}

int mesh_print_mb(int64_t mb) {
    return mb > INT_MAX ? INT_MAX : static_cast<int>(mb);
}

// The first record of the object's cache for the renderer; null when it holds none.
const GDgeom* mesh_first_cached(const GDobject* object, int renderer) {
    const GDcache* block = object->cache[renderer];
    return block && block->head ? block->head->geom : nullptr;
}

// Whether a cached record is one the renderer colours through the datamap as it draws it, so
// that a new datamap needs no conversion: an image, or a volume of data values. Strips carry
// colours that were mapped when they were built, so they are never replayed after a datamap
// change, not even for an object that could have been an image.
bool mesh_replays_new_dmap(const GDgeom* g, bool image, bool volume) {
    if (!g) return false;
    if (image && g->type == GD_PRIM_IMAGE)
        return g->colors.data || g->rgbs.data || g->argbs.data || g->data.data;
    if (volume && g->type == GD_PRIM_VOLUME) return g->data.data != nullptr;
    return false;
}

}  // namespace

// ---- estimates ----

int64_t mesh_cache_estimate_mb(const int64_t* dims, int ndim) {
    if (!dims || ndim < 2 || dims[0] <= 0 || dims[1] <= 1) return 0;
    return mesh_to_mb(static_cast<double>(dims[1] - 1) * static_cast<double>(dims[0]) * 36.0);
}

int64_t GDcell_cache_estimate_mb(const GDgeom* record, const GDstate* state) {
    if (!record || !state || record->nverts <= 0) return 0;
    const double c = static_cast<double>(record->nverts) * 12.0;
    double total = c;
    if (record->normals.data) total += c;
    if (record->colors.data || record->data.data) total += c;
    const GDsurf_mode surf = GDsurf_mode_of(state);
    const bool lines = GDline_mode_of(state) != GD_LINE_OFF;
    double factor = surf != GD_SURF_OFF && lines && record->has_surface ? 2.0 : 1.0;
    if (GDpoint_mode_of(state) != GD_POINT_OFF) factor += 1.0;
    if (surf != GD_SURF_OFF && record->has_surface) factor += 1.0;
    return mesh_to_mb(factor * total);
}

void GDobject_set_cache_overflow(GDobject* object, int64_t estimate_mb) {
    if (!object) return;
    if (object->cached != 1 || estimate_mb <= object->cache_size) {
        object->cache_overflow = 0;
        return;
    }
    // Told once while the field does not fit; the flag is cleared as soon as it fits again.
    if (!object->cache_overflow) {
        char name[16];
        GDobject_get_name(object->id, name, sizeof name);
        ERRerror(name, 2, ERR_WARNING,
                 std::getenv("XP_OLD_CACHE_OVERFLOW") ? kTooBigNoCache : kTooBigBounds,
                 mesh_print_mb(estimate_mb), object->cache_size);
    }
    object->cache_overflow = 1;
}

void mesh_cache_size_check(GDobject* object) {
    if (!object) return;
    int64_t estimate = 0;
    ArrBlock<int64_t> dims;
    int ndim = 0;
    if (!OMis_null_obj(object->input) && FLDget_dims(object->input, dims.out(), &ndim) == 1 &&
        dims)
        estimate = mesh_cache_estimate_mb(dims.get(), ndim);
    dims.reset();
    GDobject_set_cache_overflow(object, estimate);
}

void GDobject_check_cache_size(GDobject* object, GDstate* state, GDgeom* source) {
    if (!object) return;
    GDobject_set_cache_overflow(object, GDcell_cache_estimate_mb(source, state));
}

void mesh_count_nodes_cells(const int64_t* dims, int i, int j, int64_t* nodes, int64_t* cells) {
    if (!dims || !nodes || !cells) return;
    *nodes += dims[i] * dims[j];
    *cells += (dims[i] - 1) * (dims[j] - 1);
}

// ---- what a change leaves of the cache ----

int mesh_cache_check(GDobject* object, GDstate* state, int image_capable, int volume) {
    if (!object || !state || !state->view) return 0;
    const int r = state->view->renderer;
    const bool in_slots = GDrenderer_cache_slot(r) >= 0;
    const bool image = object->camera_dim == 2 && state->camera_dim == 2 && image_capable != 0;
    // Images and volumes need no more cache than their arrays, which they share with the field.
    const bool size_checked = object->cached == 1 && !image && !volume;
    int replayed = 0;
    if (object->cached != 1 || !in_slots || !object->cache[r]) {
        if (in_slots && object->cache[r]) GDcache_free_slot(object, r);
        if (size_checked) mesh_cache_size_check(object);
    } else if (object->cache_inval & GD_CACHE_DATA) {
        GDobject_free_cache(object);
        if (size_checked) mesh_cache_size_check(object);
    } else if (object->cache_inval & GD_CACHE_DMAP) {
        if (mesh_replays_new_dmap(mesh_first_cached(object, r), image, volume != 0)) {
            GDcache_render(GDstate_view(state), object);
            replayed = 1;
        } else {
            // A volume drawn as strips (it had no data values) is dropped like any other
            // object: its colours came from the datamap that changed.
            GDobject_free_cache_tree(object);
        }
    }
    object->input_seq_built = object->input_seq_seen;
    return replayed;
}
