// The render methods of structured fields: uniform, rectilinear and irregular meshes are drawn
// as one image (a uniform 2D mesh under a 2D camera), one volume (a 3D mesh with data values
// under a 3D camera, for the volume method) or as strips, lines and points. The common body
// decides whether the cache can be replayed, gathers the field into a source record and
// chooses the path.
#include <cstdlib>
#include <cstring>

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
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

constexpr const char* kGDdrawMesh = "GDdraw_mesh";
constexpr const char* kDrawMesh = "draw_mesh";

// "cached" switched off for one draw of an object too big for its cache, and back on every
// way out of the draw.
class MeshCacheOff {
  public:
    explicit MeshCacheOff(GDobject* object) : object_(object) {}
    ~MeshCacheOff() {
        if (on_) object_->cached = saved_;
    }
    MeshCacheOff(const MeshCacheOff&) = delete;
    MeshCacheOff& operator=(const MeshCacheOff&) = delete;
    void engage() {
        saved_ = object_->cached;
        object_->cached = 0;
        on_ = true;
    }

  private:
    GDobject* object_;
    int saved_ = 0;
    bool on_ = false;
};

// The source record of one draw: what it took from the field by reference is given back, and
// the renderer's release called, on every way out.
class MeshSource {
  public:
    explicit MeshSource(GDstate* state) { GDgeom_init(&geom_, state); }
    ~MeshSource() { GDgeom_release(&geom_); }
    MeshSource(const MeshSource&) = delete;
    MeshSource& operator=(const MeshSource&) = delete;
    GDgeom* get() { return &geom_; }

  private:
    GDgeom geom_;
};

void mesh_drop_slot(GDgeom_array& a) {
    if (a.owner == GD_OWNER_ARRAY) GDgeom_array_give_back(a);
    a = GDgeom_array{};
}

// dims[0], dims[1] and dims[2] (0 for fewer than three dimensions) of the field, checked
// against its node count → false after a report, or silently when the field has no dims.
bool mesh_read_dims(OMobj_id field, int64_t nnodes, int64_t out[3], int* ndim_out) {
    ArrBlock<int64_t> dims;
    int ndim = 0;
    if (FLDget_dims(field, dims.out(), &ndim) != 1 || !dims) return false;
    bool ok = ndim >= 1 && ndim <= 3;
    int64_t d[3] = {0, 1, 0};
    for (int a = 0; ok && a < ndim; ++a) {
        d[a] = dims[a];
        ok = d[a] >= 1;
    }
    dims.reset();
    // The product of the dims must be the node count: every array is read by the dims.
    int64_t product = 0;
    if (ok) {
        const int64_t depth = ndim == 3 ? d[2] : 1;
        ok = !__builtin_mul_overflow(d[0], d[1], &product) &&
             !__builtin_mul_overflow(product, depth, &product) && product == nnodes;
    }
    if (!ok) {
        ERRerror(kGDdrawMesh, 2, ERR_ERROR,
                 "The mesh's dims do not match its %lld nodes (%d dimensions)",
                 static_cast<long long>(nnodes), ndim);
        return false;
    }
    for (int a = 0; a < 3; ++a) out[a] = d[a];
    *ndim_out = ndim;
    return true;
}

// The first cell set's cell data into the source, when the field has a cell set: a
// structured field needs none (its cells are implied by the dims), so one without cell sets
// is drawn without cell data. → false after a report.
bool mesh_cell_data(OMobj_id field, GDgeom* source, bool curve) {
    int nsets = 0;
    if (FLDget_ncell_sets(field, &nsets) != 1 || nsets <= 0) return true;
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(field, 0, &set) != 1 || OMis_null_obj(set)) {
        ERRerror(kGDdrawMesh, 0, ERR_ERROR, "Cannot get cell set id");
        return false;
    }
    GDfld_get_cell_data_ids(set, source);
    GDfld_get_cell_data(set, source);
    if (!source->cell_normals.data && !source->cell_colors.data && !source->cell_data.data)
        return true;
    // Cell values are read by cell index over the first layer of the mesh, or along the line of
    // a one-dimensional mesh: a cell set with fewer cells would be read beyond its arrays.
    const int64_t need =
        curve ? source->dims[0] - 1 : (source->dims[0] - 1) * (source->dims[1] - 1);
    int64_t ncells = 0;
    if (FLDget_ncells(set, &ncells) != 1 || ncells < need) {
        ERRerror(kGDdrawMesh, 2, ERR_ERROR,
                 "The cell data covers %lld cells where the mesh has %lld: drawn without it",
                 static_cast<long long>(ncells), static_cast<long long>(need));
        mesh_drop_slot(source->cell_normals);
        mesh_drop_slot(source->cell_colors);
        mesh_drop_slot(source->cell_data);
        source->cell_null_flag = 0;
    }
    return true;
}

// The mesh's corner points (uniform) or grid lines (rectilinear), at least two points of the
// field's nspace → empty after a report.
ArrBlock<float> mesh_points(OMobj_id field, int nspace) {
    ArrBlock<float> points;
    int64_t size = 0;
    if (FLDget_points(field, points.out(), &size, OM_GET_ARRAY_RD) != 1 || !points ||
        size < 2 * nspace) {
        points.reset();
        ERRerror(kDrawMesh, 0, ERR_ERROR, "Error reading points");
    }
    return points;
}

// Strips, lines and points; a one-dimensional mesh (curve) is drawn as its line.
void mesh_strips_of(GDobject* object, GDstate* state, GDgeom* source, int planar, bool curve) {
    if (!curve && (source->dims[0] < 2 || source->dims[1] < 2)) return;
    if (object->surf_conv != 0)
        do_mesh_full(object, state, source, planar);
    else
        do_mesh(object, state, source, planar);
}

}  // namespace

void draw_mesh(GDobject* object, GDstate* state, int planar, int image_capable, int volume) {
    if (!object || !state || !state->view) return;
    if (mesh_cache_check(object, state, image_capable, volume)) return;
    MeshCacheOff cache_off(object);
    bool bounds_only = false;
    if (object->cache_overflow) {
        if (std::getenv("XP_OLD_CACHE_OVERFLOW"))
            cache_off.engage();
        else
            bounds_only = true;
    }
    const OMobj_id field = object->input;
    int nspace = 0;
    int64_t nnodes = 0;
    if (FLDget_nspace(field, &nspace) != 1 || nspace < 1 || nspace > 3) return;
    if (FLDget_nnodes(field, &nnodes) != 1 || nnodes <= 0) return;

    MeshSource held(state);
    GDgeom* src = held.get();
    std::memcpy(src->name, object->name, sizeof src->name);
    src->name[sizeof src->name - 1] = '\0';
    src->nspace = nspace;
    object->data_dim = nspace;
    if (!object->extents_valid) {
        float lo[3] = {0, 0, 0};
        float hi[3] = {0, 0, 0};
        if (FLDget_coord_extent(field, lo, hi) == 1) {
            std::memcpy(object->ext_min, lo, sizeof lo);
            std::memcpy(object->ext_max, hi, sizeof hi);
            object->extents_valid = 1;
        }
    }
    if (object->extents_valid) {
        src->has_minmax = 1;
        std::memcpy(src->vert_min, object->ext_min, sizeof src->vert_min);
        std::memcpy(src->vert_max, object->ext_max, sizeof src->vert_max);
    }
    if (GDstate_draws_no_geometry(state) && GDbounds_mode_of(state) == GD_BOUNDS_OFF) return;

    int ndim = 0;
    if (!mesh_read_dims(field, nnodes, src->dims, &ndim)) return;
    src->nverts = src->dims[0] * src->dims[1];
    if (bounds_only) {
        GDdraw_bounds(object, src, state);
        return;
    }
    GDfld_get_node_data_ids(field, src);
    GDfld_get_node_data(field, src);
    const int64_t d0 = src->dims[0];
    const int64_t d1 = src->dims[1];
    // A one-dimensional mesh has no surface: it is a curve, drawn as one line on every path that
    // cannot show it otherwise.
    const bool curve = ndim == 1 && d0 >= 2;
    if (!mesh_cell_data(field, src, curve)) return;

    const bool has_colors = src->colors.data || src->argbs.data || src->rgbs.data || src->data.data;
    if (object->camera_dim == 2 && state->camera_dim == 2 && image_capable) {
        if (GDview_renderer_caps(state->view).images && !src->null_flag && has_colors) {
            ArrBlock<float> points = mesh_points(field, nspace);
            if (!points) return;
            const int interp = object->interp_type;
            if (interp < 0 || interp > 7) {
                points.reset();
                ERRerror(kDrawMesh, 0, ERR_ERROR, "Unknown image interpolation type");
                return;
            }
            // The pixel-replicating interpolations give every node a whole pixel: even a
            // single row or column shows, one unit wider and higher than its nodes span.
            if (interp >= 5) {
                src->vert_max[0] += 1.0f;
                src->vert_max[1] += 1.0f;
            }
            if (interp >= 5 || (d0 >= 2 && d1 >= 2)) {
                draw_mesh_image(object, state, src, points.get());
            } else {
                points.reset();
                mesh_strips_of(object, state, src, planar, curve);
            }
        } else {
            mesh_strips_of(object, state, src, planar, curve);
        }
    } else if (object->camera_dim == 3 && state->camera_dim == 3 && image_capable && !planar) {
        if (d0 >= 2 && d1 >= 2) {
            if (src->data.data) {
                ArrBlock<float> points = mesh_points(field, nspace);
                if (!points) return;
                draw_mesh_volume(object, state, src, points.get());
            } else {
                mesh_strips_of(object, state, src, 0, curve);
            }
        } else {
            mesh_strips_of(object, state, src, 0, curve);
        }
    } else {
        mesh_strips_of(object, state, src, planar, curve);
    }
    if (GDbounds_mode_of(state) == GD_BOUNDS_ON) GDdraw_bounds(object, src, state);
}

void GDdraw_mesh(GDobject* object, GDstate* state) {
    draw_mesh(object, state, 0, 0, 0);
}

void GDdraw_mesh_unif(GDobject* object, GDstate* state) {
    draw_mesh(object, state, 1, 1, 0);
}

void GDdraw_mesh_rect(GDobject* object, GDstate* state) {
    draw_mesh(object, state, 1, 0, 0);
}
