// Images and volumes of structured fields: a uniform 2D mesh under a 2D camera becomes one
// image record and a 3D mesh with node data under a 3D camera one volume record. Colours and
// values go to the renderer by reference and only the two corner points are copied, so a large
// image or volume costs no more to convert than a small one. Also the render and pick methods
// of volume fields.
#include <algorithm>
#include <cstring>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_volume.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

constexpr const char* kVolume = "GDdraw_volume";

// A record of an image or volume from the object's cache (or the heap), prepared for the
// renderer, with the object's name, the camera's space dimension and the source's corners and
// extents. Null when no memory could be had.
GDgeom* vol_corner_record(GDobject* object, GDstate* state, const GDgeom* source,
                          const float* points, bool cached) {
    auto* record = static_cast<GDgeom*>(GDcache_alloc(object, state, sizeof(GDgeom)));
    if (!record) return nullptr;
    GDgeom_init(record, state);
    std::memcpy(record->name, object->name, sizeof record->name);
    record->name[sizeof record->name - 1] = '\0';
    const int field_nspace = std::clamp(source->nspace, 1, 3);
    const int nspace = std::clamp(std::max(field_nspace, state->camera_dim), 1, 3);
    record->nspace = nspace;
    auto* corners = static_cast<float*>(GDcache_alloc(object, state, 2 * nspace * sizeof(float)));
    if (!corners) {
        gd_vol::drop(record, cached);
        return nullptr;
    }
    for (int c = 0; c < 2; ++c)
        for (int a = 0; a < nspace; ++a)
            corners[c * nspace + a] = a < field_nspace ? points[c * field_nspace + a] : 0.0f;
    record->verts = {corners, nullptr, cached ? GD_OWNER_CACHE : GD_OWNER_HEAP};
    record->has_minmax = source->has_minmax;
    std::memcpy(record->vert_min, source->vert_min, sizeof record->vert_min);
    std::memcpy(record->vert_max, source->vert_max, sizeof record->vert_max);
    return record;
}

// Draws a finished record with the primitive given and enters it into the cache, or gives it
// back when the object is not cached or the cache would not take it.
void vol_draw_and_keep(GDobject* object, GDstate* state, GDgeom* record, GDprim_op draw,
                       bool cached) {
    GDgeom_renderer_build(object, record, state);
    draw(record, state);
    const int kind = record->type;
    if (!cached || GDcache_add_geom(object, record, state, kind, draw, kind, draw) != 1)
        gd_vol::drop(record, cached);
}

}  // namespace

void draw_mesh_image(GDobject* object, GDstate* state, GDgeom* source, const float* points) {
    if (!object || !state || !state->view || !source || !points) return;
    const GDrender_ops& ops = GDstate_view(state)->ops;
    const bool cached = gd_vol::in_cache(object, state);
    int64_t npix = 0;
    if (source->dims[0] < 1 || source->dims[1] < 1 ||
        !gd_vol::mul(source->dims[0], source->dims[1], &npix))
        return;
    GDgeom* record = vol_corner_record(object, state, source, points, cached);
    if (!record) return;
    record->nverts = npix;
    record->dims[0] = source->dims[0];
    record->dims[1] = source->dims[1];
    if (state->interp_type >= 5 && state->interp_type <= 7) {
        auto* top = static_cast<float*>(record->verts.data) + record->nspace;
        top[0] += 1;
        top[1] += 1;
    }

    if (GDimage_attach_pixels(object, state, record, source, npix, true, cached) < 0) {
        gd_vol::report_short_data("draw_mesh_image", object);
        gd_vol::drop(record, cached);
        return;
    }
    const GDprim_op draw = ops.prim_2d_image ? ops.prim_2d_image : ops.prim_3d_image;
    if (!draw || !(record->argbs.data || record->rgbs.data || record->data.data)) {
        gd_vol::drop(record, cached);
        return;
    }
    record->type = GD_PRIM_IMAGE;
    vol_draw_and_keep(object, state, record, draw, cached);
}

void draw_mesh_volume(GDobject* object, GDstate* state, GDgeom* source, const float* points) {
    if (!object || !state || !state->view || !source || !points) return;
    const GDprim_op draw = GDstate_view(state)->ops.prim_3d_volume;
    if (!draw) {
        ERRerror(kVolume, 0, ERR_ERROR, "volume modes not supported for this renderer");
        return;
    }
    if (!source->data.data) {
        ERRerror(kVolume, 0, ERR_ERROR, "can't render volumes without node data");
        return;
    }
    // A mesh of two dimensions has no depth for a volume to fill.
    if (source->dims[2] < 1) {
        ERRerror(kVolume, 1, ERR_ERROR, "%s: a volume needs a mesh of three dimensions",
                 gd_vol::object_name(object).c_str());
        return;
    }
    int64_t nslice = 0;
    int64_t nvox = 0;
    int64_t need = 0;
    if (source->dims[0] < 1 || source->dims[1] < 1 ||
        !gd_vol::mul(source->dims[0], source->dims[1], &nslice) ||
        !gd_vol::mul(nslice, source->dims[2], &nvox) ||
        !gd_vol::mul(nvox, source->data_size, &need) || !gd_vol::covers(source->data, need)) {
        gd_vol::report_short_data(kVolume, object);
        return;
    }
    const bool cached = gd_vol::in_cache(object, state);
    GDgeom* record = vol_corner_record(object, state, source, points, cached);
    if (!record) return;
    record->nverts = nvox;
    for (int a = 0; a < 3; ++a) record->dims[a] = source->dims[a];
    if (!gd_vol::share(&record->data, source->data)) {
        ERRerror(kVolume, 0, ERR_ERROR, "can't render volumes without node data");
        gd_vol::drop(record, cached);
        return;
    }
    record->data_type = source->data_type;
    record->data_size = source->data_size;
    record->type = GD_PRIM_VOLUME;
    vol_draw_and_keep(object, state, record, draw, cached);
}

void GDdraw_volume(GDobject* object, GDstate* state) {
    if (!object || !state) return;
    // With volumes off and surfaces on, a 3D mesh shows its external faces.
    if (object->camera_dim == 3 && state->camera_dim == 3 &&
        GDvol_mode_of(state) == GD_VOLUME_OFF && GDsurf_mode_of(state) != GD_SURF_OFF) {
        GDdraw_struct_3d(object, state);
        return;
    }
    draw_mesh(object, state, 0, 1, 1);
}

// Volumes drawn as volumes are not picked; with volumes off and surfaces on, their external
// faces are.
void GDpick_volume(GDobject* object, GDstate* state) {
    if (!object || !state) return;
    if (object->camera_dim == 3 && state->camera_dim == 3 &&
        GDvol_mode_of(state) == GD_VOLUME_OFF && GDsurf_mode_of(state) != GD_SURF_OFF)
        GDpick_struct_3d(object, state);
}
