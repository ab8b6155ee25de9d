// Mesh arrays and tiled volumes: many 2D pictures side by side in one view under a 2D camera.
// A mesh array draws (or picks) each of its meshes with the meshes' own method in a tile of its
// own, with the tile's viewport and placement; a tiled volume hands the slices of one 3D uniform
// field to the renderer as a single tiled image, which the renderer lays out. Also the pixels
// that image and tiled-image records share with their field.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_volume.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

constexpr const char* kGetInputs = "mesh_array_get_inputs";

int vol_int_or(OMobj_id input, const char* name, int fallback) {
    int v = 0;
    return GDget_int_val(input, name, &v) ? v : fallback;
}

// Element i of a list of references or an array of groups, followed to the object it names;
// the null id when there is none.
OMobj_id vol_element(OMobj_id list, int64_t i) {
    OMobj_id e = OMnull_obj;
    if (OMis_null_obj(list) || i < 0 || OMget_array_val(list, i, &e, 0) != 1 || OMis_null_obj(e))
        return OMnull_obj;
    OMobj_id v = OMnull_obj;
    return OMget_obj_val(e, &v) == 1 && !OMis_null_obj(v) ? v : e;
}

// What a mesh array changes of its object for the duration of one call, put back on every way
// out: the cache switch, the input and the extents.
class VolArrayCall {
  public:
    explicit VolArrayCall(GDobject* o)
        : o_(o), cached_(o->cached), input_(o->input), valid_(o->extents_valid) {
        std::memcpy(min_, o->ext_min, sizeof min_);
        std::memcpy(max_, o->ext_max, sizeof max_);
        // Every tile is drawn directly: nothing of a mesh array enters the cache.
        o->cached = 0;
    }
    ~VolArrayCall() {
        o_->cached = cached_;
        o_->input = input_;
        o_->extents_valid = valid_;
        std::memcpy(o_->ext_min, min_, sizeof min_);
        std::memcpy(o_->ext_max, max_, sizeof max_);
    }
    VolArrayCall(const VolArrayCall&) = delete;
    VolArrayCall& operator=(const VolArrayCall&) = delete;

    // The array's extents, which the object keeps after the call.
    void set_extents(const float* lo, const float* hi) {
        std::memcpy(min_, lo, sizeof min_);
        std::memcpy(max_, hi, sizeof max_);
        valid_ = 1;
        o_->extents_valid = 1;
        std::memcpy(o_->ext_min, lo, sizeof min_);
        std::memcpy(o_->ext_max, hi, sizeof max_);
    }
    // A tile's mesh as the object's input, with the extents of that mesh: the tile's converter
    // places images and picks within the mesh it draws, not within the whole array.
    void set_tile(OMobj_id mesh) {
        o_->input = mesh;
        float lo[3] = {0, 0, 0};
        float hi[3] = {0, 0, 0};
        if (FLDget_coord_extent(mesh, lo, hi) == 1) {
            o_->extents_valid = 1;
            std::memcpy(o_->ext_min, lo, sizeof lo);
            std::memcpy(o_->ext_max, hi, sizeof hi);
        } else {
            o_->extents_valid = 0;
        }
    }

  private:
    GDobject* o_;
    int cached_;
    OMobj_id input_;
    int valid_;
    float min_[3];
    float max_[3];
};

}  // namespace

int mesh_array_get_inputs(OMobj_id input, int64_t count, int* start, int* width, int* height,
                          int* orientation, int* mode, int* border_width) {
    *start = vol_int_or(input, "start", 0);
    *width = vol_int_or(input, "width", 1);
    *height = vol_int_or(input, "height", 1);
    *orientation = vol_int_or(input, "orientation", 0);
    *mode = vol_int_or(input, "mode", 0);
    *border_width = vol_int_or(input, "border_width", 0);
    if (*width <= 0) {
        ERRerror(kGetInputs, 0, ERR_ERROR, "Width must be > 0");
        return 0;
    }
    if (*height <= 0) {
        ERRerror(kGetInputs, 0, ERR_ERROR, "Height must be > 0");
        return 0;
    }
    // A start before the first picture would have tiles show pictures that are not there.
    if (*start < 0) {
        ERRerror(kGetInputs, 0, ERR_ERROR, "Start must be >= 0");
        return 0;
    }
    if (*start > count - 1) {
        ERRerror(kGetInputs, 0, ERR_ERROR, "Start is greater than input size");
        return 0;
    }
    return 1;
}

void GDtile_matrix(OMobj_id input, float m[4][4]) {
    MATmat4_identity(m);
    OMobj_id x = OMnull_obj;
    if (GDget_refer_db(input, "tile_xform", &x) != 1 || OMis_null_obj(x)) return;
    Matr4 c;
    if (GDxform_get_comp_matrix(x, c) == 1) std::memcpy(m, c, sizeof c);
}

int64_t GDtile_index(const GDtiling& t, int64_t k, int64_t i) {
    switch (t.orientation) {
        case 1:
            return k + i * t.width + t.start;
        case 2:
            return t.start + (k + 1) * t.height - i - 1;
        case 3:
            return k + (t.height - i - 1) * t.width + t.start;
        default:
            return i + k * t.height + t.start;
    }
}

int mesh_array_cache_check(GDobject* object, GDstate* state) {
    if (!object || !state || !state->view) return 0;
    GDview* view = GDstate_view(state);
    const int r = view->renderer;
    int replayed = 0;
    if (GDrenderer_cache_slot(r) >= 0 && object->cache[r]) {
        if (object->cached != 1) {
            GDcache_free_slot(object, r);
        } else if (object->cache_inval & GD_CACHE_DATA) {
            GDobject_free_cache(object);
        } else if (object->cache_inval & GD_CACHE_DMAP) {
            GDcache_render(view, object);
            replayed = 1;
        }
    }
    object->input_seq_built = object->input_seq_seen;
    return replayed;
}

void GDprocess_mesh_array(GDobject* object, GDstate* state, int pick) {
    if (!object || !state || !state->view || OMis_null_obj(object->input)) return;
    GDview* view = GDstate_view(state);
    const OMobj_id input = object->input;
    VolArrayCall call(object);

    int nmesh = 0;
    if (!GDget_int_val(input, "nmesh", &nmesh) || nmesh == 0) return;
    GDtiling t{};
    if (!mesh_array_get_inputs(input, nmesh, &t)) return;

    const OMobj_id meshes = OMfind_subobj(input, OMstr_to_name("MeshArr"), 0);
    const OMobj_id first = vol_element(meshes, 0);
    if (OMis_null_obj(first)) return;
    const OMobj_id method = OMfind_subobj(first, OMstr_to_name(pick ? "pick" : "render"), 0);
    OMgeneric_func fn = nullptr;
    if (OMis_null_obj(method) || OMget_func_val(method, &fn) != 1 || !fn) return;
    const auto tile_fn = reinterpret_cast<GDfield_method>(fn);

    // The tile size comes from "MeshIn", else from the first mesh.
    OMobj_id sizer = OMnull_obj;
    if (GDget_refer_db(input, "MeshIn", &sizer) != 1 || OMis_null_obj(sizer)) sizer = first;
    float lo[3] = {0, 0, 0};
    float hi[3] = {0, 0, 0};
    if (FLDget_coord_extent(sizer, lo, hi) != 1) {
        ERRerror("GDprocess_mesh_array", 0, ERR_ERROR, "No vert extents for data");
        return;
    }

    // Tile size in data units.
    const float bw2 = 2.0f * static_cast<float>(t.border_width);
    float m = (hi[0] - lo[0]) + bw2;
    float l = (hi[1] - lo[1]) + bw2;
    if (t.mode == 1) {
        const float s = std::max(static_cast<float>(t.width) * m, static_cast<float>(t.height) * l);
        m = s / static_cast<float>(t.width);
        l = s / static_cast<float>(t.height);
    }
    const float ext_lo[3] = {lo[0], lo[1], lo[2]};
    const float ext_hi[3] = {lo[0] + static_cast<float>(t.width) * m,
                             lo[1] + static_cast<float>(t.height) * l, hi[2]};
    call.set_extents(ext_lo, ext_hi);

    // The first tile's viewport in fractions of the window (y downwards), and the steps from it
    // to the next column and row.
    const float corners[4] = {lo[0], lo[1], lo[0] + m, lo[1] + l};
    float ndc[4];
    MATxform_verts2(2, corners, state->comp_matrix, ndc);
    const float vp[4] = {(ndc[0] + 1) / 2, 1 - (ndc[3] + 1) / 2, (ndc[2] + 1) / 2,
                         1 - (ndc[1] + 1) / 2};
    const float dx = (ndc[2] - ndc[0]) / 2;
    const float dy = (ndc[3] - ndc[1]) / 2;

    // Placement of a mesh within its tile. In square mode the mesh is centred along its longer
    // side, in every row alike.
    float cx = m / 2;
    float cy = l / 2;
    float ox = static_cast<float>(t.border_width);
    float oy = ox;
    if (t.mode == 1) {
        if (m > l) {
            ox += (m - l) / 2;
            cx = m / 2 - ox;
        } else {
            oy += (l - m) / 2;
            cy = l / 2 - oy;
        }
    }
    Matr4 tile;
    GDtile_matrix(input, tile);

    GDstate_viewport_op set_viewport = nullptr;
    GDstate_floats_op concat = nullptr;
    GDview_op update = nullptr;
    GDview_lookup_func(view, "state_set_viewport", &set_viewport);
    GDview_lookup_func(view, "state_concat_obj_matrix", &concat);
    GDview_lookup_func(view, "state_update_matrix", &update);

    for (int i = 0; i < t.height; ++i) {
        for (int k = 0; k < t.width; ++k) {
            GDstack_push(view);
            if (set_viewport) {
                const float r[4] = {
                    vp[0] + static_cast<float>(k) * dx, vp[1] - static_cast<float>(i) * dy,
                    vp[2] + static_cast<float>(k) * dx, vp[3] - static_cast<float>(i) * dy};
                set_viewport(view, r, state->camera_dim);
            }
            Matr4 to_centre;
            Matr4 to_tile;
            Matr4 place;
            MATmat4_translate(to_centre, -cx, -cy, 0);
            MATmat4_translate(to_tile, cx + ox + static_cast<float>(k) * m,
                              cy + oy + static_cast<float>(i) * l, 0);
            MATmat4_multiply(to_centre, tile, place);
            MATmat4_multiply(place, to_tile, place);
            if (concat) concat(view, &place[0][0]);
            if (update) update(view);
            // The hit tests meet the pick ray in the tile mesh's own coordinates.
            if (pick) GDstate_set_pick_ray(view);
            const int64_t index = GDtile_index(t, k, i);
            if (index < nmesh) {
                const OMobj_id mesh = vol_element(meshes, index);
                if (OMis_null_obj(mesh)) {
                    GDstack_pop(view);
                    return;
                }
                call.set_tile(mesh);
                tile_fn(object, state);
            }
            GDstack_pop(view);
        }
    }
}

void GDdraw_mesh_array(GDobject* object, GDstate* state) {
    GDprocess_mesh_array(object, state, 0);
}

void GDpick_mesh_array(GDobject* object, GDstate* state) {
    GDprocess_mesh_array(object, state, 1);
}

// ---- images ----

int GDimage_attach_pixels(GDobject* object, GDstate* state, GDgeom* record, const GDgeom* source,
                          int64_t count, bool float_colors, bool cached) {
    int64_t need = 0;
    if (source->argbs.data) {
        if (!gd_vol::mul(count, 4, &need) || !gd_vol::covers(source->argbs, need)) return -1;
        if (!gd_vol::share(&record->argbs, source->argbs)) return 0;
        record->data_size = 1;
        return 1;
    }
    if (source->rgbs.data) {
        if (!gd_vol::mul(count, 3, &need) || !gd_vol::covers(source->rgbs, need)) return -1;
        if (!gd_vol::share(&record->rgbs, source->rgbs)) return 0;
        record->data_size = 1;
        return 1;
    }
    if (float_colors && source->colors.data) {
        if (!gd_vol::mul(count, 3 * static_cast<int64_t>(sizeof(float)), &need) ||
            !gd_vol::covers(source->colors, need))
            return -1;
        void* rgb = GDgather_convert(GDgather_to{object, state, nullptr, 0},
                                     GDgather_from{source->colors.data, count, nullptr, 3, 3},
                                     DTYPE_FLOAT, DTYPE_BYTE);
        if (!rgb) return 0;
        record->rgbs = {rgb, nullptr, cached ? GD_OWNER_CACHE : GD_OWNER_HEAP};
        record->data_size = 1;
        return 1;
    }
    if (source->data.data) {
        if (!gd_vol::mul(count, source->data_size, &need) || !gd_vol::covers(source->data, need))
            return -1;
        if (!gd_vol::share(&record->data, source->data)) return 0;
        record->data_type = source->data_type;
        record->data_size = source->data_size;
        return 1;
    }
    return 0;
}

// ---- tiled volumes ----

namespace {

constexpr const char* kTiled = "GDdraw_volume_tiled";

// The 3D uniform field of a tiled volume with its three dimensions → false when "VolIn" holds
// none, or one of another shape.
bool vol_tiled_input(const GDobject* object, OMobj_id* field, int64_t dims[3]) {
    if (GDget_refer_db(object->input, "VolIn", field) != 1 || OMis_null_obj(*field)) return false;
    int nspace = 0;
    if (FLDget_nspace(*field, &nspace) != 1) return false;
    ArrBlock<int64_t> d;
    int ndim = 0;
    if (FLDget_dims(*field, d.out(), &ndim) != 1 || !d || ndim != 3) return false;
    for (int a = 0; a < 3; ++a) dims[a] = d[a];
    return nspace == 3;
}

}  // namespace

void GDpick_volume_tiled(GDobject* object, GDstate* state) {
    if (!object || !state || !state->view || OMis_null_obj(object->input)) return;
    if (object->camera_dim != 2 || state->camera_dim != 2) return;
    OMobj_id field = OMnull_obj;
    if (GDget_refer_db(object->input, "VolIn", &field) != 1 || OMis_null_obj(field)) return;
    int nspace = 0;
    if (FLDget_nspace(field, &nspace) != 1) return;

    auto* record = static_cast<GDgeom*>(kt::alloc_bytes(sizeof(GDgeom), "can't allocate geom data"));
    if (!record) return;
    GDgeom_init(record, state);
    record->nspace = 2;
    object->data_dim = 2;

    GDpick_info* info = state->pick.info;
    ArrBlock<int64_t> d;
    int ndim = 0;
    GDtiling t{};
    int64_t w = 0;
    int64_t h = 0;
    int64_t npix = 0;
    OMobj_id cell_set = OMnull_obj;
    auto* corners = static_cast<float*>(std::malloc(4 * sizeof(float)));
    const bool ready = corners && FLDget_dims(field, d.out(), &ndim) == 1 && d && ndim == 3 &&
                       d[0] >= 2 && d[1] >= 2 && mesh_array_get_inputs(object->input, d[2], &t) &&
                       gd_vol::mul(t.width, d[0], &w) && gd_vol::mul(t.height, d[1], &h) &&
                       gd_vol::mul(w, h, &npix);
    if (!ready) {
        std::free(corners);
        GDgeom_free(record);
        return;
    }
    record->type = GD_PRIM_IMAGE;
    record->rspace = state->camera_dim;
    record->dims[0] = w;
    record->dims[1] = h;
    record->nverts = npix;
    const float top[3] = {static_cast<float>(w - 1), static_cast<float>(h - 1), 0};
    record->has_minmax = 1;
    object->extents_valid = 1;
    for (int a = 0; a < 3; ++a) {
        record->vert_min[a] = object->ext_min[a] = 0;
        record->vert_max[a] = object->ext_max[a] = top[a];
    }
    corners[0] = corners[1] = 0;
    corners[2] = top[0];
    corners[3] = top[1];
    record->verts = {corners, nullptr, GD_OWNER_HEAP};

    GDprim_op hit_test = nullptr;
    // A field without cell sets is picked all the same; its hits then name no cell set.
    if (FLDget_cell_set(field, 0, &cell_set) != 1) cell_set = OMnull_obj;
    if (GDview_find_func(GDstate_view(state), "pick_image", &hit_test) == 1 && hit_test) {
        const int before = info ? info->npicked : 0;
        hit_test(record, state);
        if (info && info->hit && info->npicked > before) {
            GDpick_data& p = info->picks[before];
            const float x = p.point[0];
            const float y = p.point[1];
            const int64_t k = x >= 0 ? static_cast<int64_t>(x / static_cast<float>(d[0])) : -1;
            const int64_t i = y >= 0 ? static_cast<int64_t>(y / static_cast<float>(d[1])) : -1;
            const int64_t slice =
                k >= 0 && k < t.width && i >= 0 && i < t.height ? GDtile_index(t, k, i) : -1;
            if (slice < 0 || slice >= d[2]) {
                // Outside every slice: the pick keeps nothing of this volume.
                info->npicked = before;
                if (before == 0) {
                    std::free(info->picks);
                    info->picks = nullptr;
                }
            } else {
                const int64_t px = static_cast<int64_t>(x) % d[0];
                const int64_t py = static_cast<int64_t>(y) % d[1];
                p.point[0] = static_cast<float>(px);
                p.point[1] = static_cast<float>(py);
                p.point[2] = static_cast<float>(slice);
                p.vertex[0] -= static_cast<float>(k * d[0]);
                p.vertex[1] -= static_cast<float>(i * d[1]);
                p.vertex[2] = static_cast<float>(slice);
                p.vert_index = d[0] * d[1] * slice + d[0] * py + px;
                float m[16];
                GDobject_get_comp_matrix(object, m, 1);
                GDpick_info_set_matricies(&state->pick, m);
                GDpick_info_set_ids(&state->pick, &p, field, cell_set);
            }
        }
    }
    if (info) info->hit = 0;
    GDgeom_free(record);
}

void GDdraw_volume_tiled(GDobject* object, GDstate* state) {
    if (!object || !state || !state->view || OMis_null_obj(object->input)) return;
    GDview* view = GDstate_view(state);
    // Said once while the cause lasts: every redraw of the view would say it again.
    auto refuse = [object](unsigned told, const char* text) {
        if (!(object->told & told)) ERRverror(kTiled, ERR_ERROR, "%s", text);
        object->told |= told;
    };
    if (object->camera_dim != 2 || state->camera_dim != 2) {
        refuse(GD_TOLD_TILED_CAMERA, "Tiled volume not supported in a 3D camera");
        return;
    }
    const GDprim_op draw = view->ops.prim_2d_image_tiled;
    if (!draw) {
        refuse(GD_TOLD_TILED_RENDERER, "Tiled volume not supported in this renderer");
        return;
    }
    object->told &= ~(GD_TOLD_TILED_CAMERA | GD_TOLD_TILED_RENDERER);
    if (mesh_array_cache_check(object, state)) return;
    OMobj_id field = OMnull_obj;
    int64_t dims[3] = {0, 0, 0};
    if (!vol_tiled_input(object, &field, dims) || dims[0] < 2 || dims[1] < 2) return;

    const bool cached = gd_vol::in_cache(object, state);
    GDgeom source;
    GDgeom_init(&source, state);
    auto* record = static_cast<GDgeom*>(GDcache_alloc(object, state, sizeof(GDgeom)));
    if (!record) {
        GDgeom_release(&source);
        return;
    }
    GDgeom_init(record, state);
    std::memcpy(source.name, object->name, sizeof source.name);
    std::memcpy(record->name, object->name, sizeof record->name);
    source.name[sizeof source.name - 1] = record->name[sizeof record->name - 1] = '\0';
    object->data_dim = 2;

    // Gives back what this draw made on every way out but the cache's.
    auto finish = [&](bool entered) {
        if (!entered) gd_vol::drop(record, cached);
        GDgeom_release(&source);
    };

    GDtiling t{};
    if (!mesh_array_get_inputs(object->input, dims[2], &t)) return finish(false);
    int64_t sx = 0;
    int64_t sy = 0;
    int64_t nslice = 0;
    int64_t nvox = 0;
    if (!gd_vol::mul(t.width, dims[0] + 2 * static_cast<int64_t>(t.border_width), &sx) ||
        !gd_vol::mul(t.height, dims[1] + 2 * static_cast<int64_t>(t.border_width), &sy) ||
        !gd_vol::mul(dims[0], dims[1], &nslice) || !gd_vol::mul(nslice, dims[2], &nvox))
        return finish(false);
    if (t.mode == 1) sx = sy = std::max(sx, sy);
    object->extents_valid = record->has_minmax = 1;
    for (int a = 0; a < 3; ++a) object->ext_min[a] = record->vert_min[a] = 0;
    object->ext_max[0] = record->vert_max[0] = static_cast<float>(sx);
    object->ext_max[1] = record->vert_max[1] = static_cast<float>(sy);
    object->ext_max[2] = record->vert_max[2] = 0;

    auto* corners = static_cast<float*>(GDcache_alloc(object, state, 4 * sizeof(float)));
    if (!corners) return finish(false);
    corners[0] = corners[1] = 0;
    corners[2] = static_cast<float>(sx - 1);
    corners[3] = static_cast<float>(sy - 1);
    record->verts = {corners, nullptr, cached ? GD_OWNER_CACHE : GD_OWNER_HEAP};
    record->nspace = 2;

    GDfld_get_node_data_ids(field, &source);
    GDfld_get_node_data(field, &source);
    // The slices go to the renderer as the field holds them: packed colours, else RGB bytes,
    // else the data values.
    const int pixels = GDimage_attach_pixels(object, state, record, &source, nvox, false, cached);
    if (pixels < 0) gd_vol::report_short_data(kTiled, object);
    if (pixels != 1) return finish(false);
    // A structured field needs no cell set (its cells are implied by the dims): only one it has
    // brings cell data.
    OMobj_id cell_set = OMnull_obj;
    if (FLDget_cell_set(field, 0, &cell_set) == 1 && !OMis_null_obj(cell_set)) {
        GDfld_get_cell_data_ids(cell_set, &source);
        GDfld_get_cell_data(cell_set, &source);
    }

    record->tile_start = t.start;
    record->tile_count =
        static_cast<int32_t>(std::min(static_cast<int64_t>(t.width) * t.height, dims[2] - t.start));
    record->tile_width = t.width;
    record->tile_height = t.height;
    record->tile_orientation = t.orientation;
    record->tile_border_width = t.border_width;
    record->tile_mode = t.mode;
    Matr4 tile;
    GDtile_matrix(object->input, tile);
    record->tile_xform_identity = MATmat_is_identity(tile, 4) ? 1 : 0;
    std::memcpy(record->tile_xform, tile, sizeof record->tile_xform);
    record->type = GD_PRIM_IMAGE_TILED;
    for (int a = 0; a < 3; ++a) record->dims[a] = dims[a];
    record->nverts = nslice;
    GDgeom_renderer_build(object, record, state);
    draw(record, state);
    finish(cached && GDcache_add_geom(object, record, state, GD_PRIM_IMAGE_TILED, draw,
                                      GD_PRIM_IMAGE_TILED, draw) == 1);
}
