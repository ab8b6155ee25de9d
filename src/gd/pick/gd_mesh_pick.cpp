// Picking of structured meshes: the mesh's geometry is built again for the pick, without
// caching, handed to the view's hit test, and each hit translated into the terms of the mesh
// (node, quad, cell, the field and its first cell set) in the object's pick information.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_volume.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Heap memory, the allocation retried while the out-of-memory handler allows.
void* vol_pick_alloc(size_t size, const char* what) {
    // Callers write the whole block before reading from it and release it with std::free.
    return kt::alloc_bytes(size, what, kt::Fill::none);
}

// Taken just before a test runs, so that vol_new_hits can tell that test's hits from earlier ones.
// A missing pick info counts as zero hits.
int vol_hit_count(const GDstate* state) {
    return state->pick.info ? state->pick.info->npicked : 0;
}

// The hits a test has just added, from index `from` on; null when none were.
GDpick_data* vol_new_hits(GDstate* state, int from, int* count) {
    // The info is looked up again after the test, so one that was still null when the count was
    // taken is handled too, with `from` at 0.
    GDpick_info* info = state->pick.info;
    *count = 0;
    if (!info || !info->hit || info->npicked <= from) return nullptr;
    *count = info->npicked - from;
    // Points into the info's own array, so changes made through it alter the recorded picks. With
    // npicked 5 and `from` 3, it yields picks + 3 and a count of 2.
    return info->picks + from;
}

// Called once a test has added hits, before their ids are set.
void vol_set_pick_matrix(GDobject* object, GDstate* state) {
    float m[16];
    GDobject_get_comp_matrix(object, m, 1);
    GDpick_info_set_matricies(&state->pick, m);
}

// Lowers the flag but keeps npicked and the picks, so the next strip starts unflagged while
// earlier hits stay recorded. After a pick that found something, npicked tells of it, not this
// flag.
void vol_clear_hit(GDstate* state) {
    if (state->pick.info) state->pick.info->hit = 0;
}

// A field without a readable cell set gives the null id here, and pick_mesh carries on with it;
// pick_image does its own lookup and gives up instead.
OMobj_id vol_first_cell_set(OMobj_id field) {
    OMobj_id cs = OMnull_obj;
    return FLDget_cell_set(field, 0, &cs) == 1 ? cs : OMnull_obj;
}

// The record of one pick with the field's nspace, its first two dims and the object's extents
// → null when the modes draw nothing or the field cannot be read.
GDgeom* vol_pick_record(GDobject* object, GDstate* state) {
    if (GDstate_draws_no_geometry(state)) return nullptr;
    auto* record = static_cast<GDgeom*>(kt::alloc_bytes(sizeof(GDgeom), "can't allocate geom data"));
    if (!record) return nullptr;
    // Must come before the field is read, since the failure path below hands the record to
    // GDgeom_free.
    GDgeom_init(record, state);
    int nspace = 0;
    ArrBlock<int64_t> dims;
    int ndim = 0;
    // Fewer than two dims is refused because dims[1] is read below. A third dim is accepted but
    // not stored in the record.
    if (FLDget_nspace(object->input, &nspace) != 1 ||
        FLDget_dims(object->input, dims.out(), &ndim) != 1 || !dims || ndim < 2) {
        GDgeom_free(record);
        return nullptr;
    }
    record->nspace = nspace;
    record->dims[0] = dims[0];
    record->dims[1] = dims[1];
    if (object->extents_valid) {
        record->has_minmax = 1;
        std::memcpy(record->vert_min, object->ext_min, sizeof record->vert_min);
        std::memcpy(record->vert_max, object->ext_max, sizeof record->vert_max);
    }
    return record;
}

// The hit test of a strip as the modes ask for it, and whether it tests points.
GDprim_op vol_strip_test(GDstate* state, bool* points) {
    const char* name = nullptr;
    *points = false;
    // One test is chosen, the surface mode going before lines and lines before points. With all
    // three off, the name stays null and so does the result.
    if (GDsurf_mode_of(state) != GD_SURF_OFF) {
        name = "pick_quads";
    } else if (GDline_mode_of(state) != GD_LINE_OFF) {
        name = "pick_wirequads";
    } else if (GDpoint_mode_of(state) != GD_POINT_OFF) {
        name = "pick_points";
        *points = true;
    }
    GDprim_op test = nullptr;
    if (name) GDview_find_func(GDstate_view(state), name, &test);
    return test;
}

}  // namespace

// Tests the mesh one strip of quads at a time, so no more than two rows of nodes are held at once.
// The record is filled anew for each strip and stays the caller's to free.
void pick_mesh(GDobject* object, GDstate* state, GDgeom* record) {
    if (!object || !state || !state->view || !record) return;
    const OMobj_id field = object->input;
    const int64_t d0 = record->dims[0];
    const int64_t d1 = record->dims[1];
    const int field_nspace = record->nspace;
    ArrBlock<int64_t> dims;
    int ndim = 0;
    // At least two nodes each way are needed for one quad. The upper limit on ndim keeps ndim + 1
    // within the four entries of the extent arrays below.
    if (d0 < 2 || d1 < 2 || field_nspace < 1 || field_nspace > 3 ||
        FLDget_dims(field, dims.out(), &ndim) != 1 || !dims || ndim < 2 || ndim > 3)
        return;
    const int64_t nquads = d0 - 1;
    const int64_t nverts = 4 * nquads;

    // The four corners of quad i of a strip, as offsets into the strip's two rows.
    auto* quads = static_cast<int64_t*>(
        vol_pick_alloc(static_cast<size_t>(nverts) * sizeof(int64_t), "Can't allocate strip_conn"));
    if (!quads) return;
    // With d0 = 4, quad 1 gets offsets 1, 2, 6, 5: two nodes in the lower row, then back along the
    // upper one, so the corners run round the quad. The table serves every strip, as its offsets
    // are relative to row n.
    for (int64_t i = 0; i < nquads; ++i) {
        int64_t* q = quads + 4 * i;
        q[0] = i;
        q[1] = i + 1;
        q[2] = i + 1 + d0;
        q[3] = i + d0;
    }
    auto* rows = static_cast<float*>(vol_pick_alloc(
        static_cast<size_t>(2 * d0 * field_nspace) * sizeof(float), "can't allocate sub_coords"));
    if (!rows) {
        std::free(quads);
        return;
    }
    // Vertices are as wide as the larger of field and camera space: a 2D field under a 3D camera
    // is tested with three components.
    record->nspace = std::clamp(std::max(field_nspace, state->camera_dim), 1, 3);
    bool points = false;
    const GDprim_op test = vol_strip_test(state, &points);
    const OMobj_id cell_set = vol_first_cell_set(field);

    // Rows n and n+1 of the first layer: {components, i, j[, k]}.
    int64_t extents[4] = {field_nspace, dims[0], dims[1], ndim > 2 ? dims[2] : 1};
    int64_t lo[4] = {0, 0, 0, 0};
    // Upper bounds are exclusive: hi[2] = n + 2 takes rows n and n + 1, and the last entry keeps a
    // 3D mesh to its layer k = 0.
    int64_t hi[4] = {field_nspace, d0, 0, 1};
    for (int64_t n = d1 - 2; n >= 0; --n) {
        lo[2] = n;
        hi[2] = n + 2;
        // A failed read ends the walk, but hits from strips already tested remain, and the buffers
        // are still released below.
        if (FLDget_sub_coord(field, ndim + 1, extents, lo, hi, rows) != 1) {
            ERRerror("pick_mesh", 0, ERR_ERROR, "Can't get sub coords");
            break;
        }
        // Expands the two rows into four separate vertices per quad, so nodes shared by neighbours
        // are repeated and vertex number / 4 gives the quad.
        void* verts =
            GDgather(GDgather_to{nullptr, nullptr, nullptr, 1},
                     GDgather_from{rows, nverts, quads, field_nspace, record->nspace}, DTYPE_FLOAT);
        if (!verts) break;
        record->verts = {verts, nullptr, GD_OWNER_HEAP};
        record->nverts = nverts;
        record->ncells = points ? 0 : nquads;
        record->type = points ? GD_PRIM_POINTS : GD_PRIM_QUADS;
        record->rspace = state->camera_dim;
        const int before = vol_hit_count(state);
        if (test) test(record, state);
        std::free(verts);
        // The vertices are lent to the record for the test alone; resetting them keeps GDgeom_free
        // from meeting a pointer already freed.
        record->verts = {nullptr, nullptr, GD_OWNER_NONE};

        int count = 0;
        GDpick_data* hits = vol_new_hits(state, before, &count);
        if (!hits) continue;
        vol_set_pick_matrix(object, state);
        // Only this strip's hits: those of earlier strips are in mesh terms already.
        for (int h = 0; h < count; ++h) {
            GDpick_data& p = hits[h];
            // The range check guards the read of quads[] below; a hit outside it keeps its indexes
            // but still gets its ids.
            if (p.conn_index >= 0 && p.conn_index < nverts) {
                // Must precede the shift of conn_index, which still counts within the strip here.
                // With d0 = 4, n = 1 and conn_index 6, the node is 4 + 6 = 10, conn_index becomes
                // 6 + 12 = 18, and strip cell 1 becomes 1 + 3 = 4.
                p.vert_index = n * d0 + quads[p.conn_index];
                p.conn_index += 4 * n * nquads;
                // In point mode the four corners of a quad are tested as points, so point 6
                // belongs to quad 1.
                if (points) p.cell_index /= 4;
                p.cell_index += n * nquads;
            }
            GDpick_info_set_ids(&state->pick, &p, field, cell_set);
        }
        vol_clear_hit(state);
    }
    std::free(rows);
    std::free(quads);
}

// Tests the whole mesh as one image, so hit indexes need no strip offsets and only matrix and ids
// are added. The record's vertices are a copy of the field's points array, dropped again before
// returning.
void pick_image(GDobject* object, GDstate* state, GDgeom* record) {
    if (!object || !state || !state->view || !record) return;
    const OMobj_id field = object->input;
    ArrBlock<float> points;
    int64_t size = 0;
    if (FLDget_points(field, points.out(), &size, OM_GET_ARRAY_RD) != 1 || !points || size < 1) {
        ERRerror("pick_image", 0, ERR_ERROR, "Can't read points");
        return;
    }
    OMobj_id cell_set = OMnull_obj;
    if (FLDget_cell_set(field, 0, &cell_set) != 1) {
        ERRerror("pick_mesh", 0, ERR_ERROR, "Can't get cell set id");
        return;
    }
    auto* corners = static_cast<float*>(
        vol_pick_alloc(static_cast<size_t>(size) * sizeof(float), "can't allocate geom data"));
    if (!corners) return;
    std::memcpy(corners, points.get(), static_cast<size_t>(size) * sizeof(float));
    record->verts = {corners, nullptr, GD_OWNER_HEAP};
    record->type = GD_PRIM_IMAGE;
    record->rspace = state->camera_dim;
    int64_t npix = 0;
    // Counts the nodes of the image, not the entries in verts; a product that overflows gives 0.
    record->nverts = gd_vol::mul(record->dims[0], record->dims[1], &npix) ? npix : 0;

    GDprim_op test = nullptr;
    GDview_find_func(GDstate_view(state), "pick_image", &test);
    const int before = vol_hit_count(state);
    if (test) test(record, state);
    int count = 0;
    if (GDpick_data* hits = vol_new_hits(state, before, &count)) {
        vol_set_pick_matrix(object, state);
        for (int h = 0; h < count; ++h)
            GDpick_info_set_ids(&state->pick, &hits[h], field, cell_set);
        vol_clear_hit(state);
    }
    std::free(corners);
    record->verts = {nullptr, nullptr, GD_OWNER_NONE};
}

void GDpick_mesh(GDobject* object, GDstate* state) {
    if (!object || !state || !state->view || OMis_null_obj(object->input)) return;
    GDgeom* record = vol_pick_record(object, state);
    if (!record) return;
    // A single row or column has no quads, so there is nothing to test.
    if (record->dims[0] >= 2 && record->dims[1] >= 2) pick_mesh(object, state, record);
    GDgeom_free(record);
}

void GDpick_mesh_unif(GDobject* object, GDstate* state) {
    if (!object || !state || !state->view || OMis_null_obj(object->input)) return;
    GDgeom* record = vol_pick_record(object, state);
    if (!record) return;
    const OMobj_id field = object->input;
    // Colours or scalar values make a uniform mesh an image under a 2D camera.
    bool image_data = false;
    int ncomp = 0;
    // An unreadable component count is treated as no node data, which leads to the quad test.
    if (FLDget_node_data_ncomp(field, &ncomp) != 1) ncomp = 0;
    for (int c = 0; c < ncomp; ++c) {
        int id = 0;
        if (FLDget_node_data_id(field, c, &id) == 1) {
            if (id == FLD_ID_COLORS || id == FLD_ID_BYTE_COLORS) image_data = true;
            // A component with a readable id is judged by that id alone; the length check below is
            // for those without one.
            continue;
        }
        int veclen = 0;
        if (FLDget_node_data_veclen(field, c, &veclen) != 1) {
            ERRerror("pick_image", 0, ERR_ERROR, "Can't read node data veclen");
            GDgeom_free(record);
            return;
        }
        if (veclen == 1) image_data = true;
    }
    const int64_t d0 = record->dims[0];
    const int64_t d1 = record->dims[1];
    // An image needs just one node each way, while the quad test needs two. Image data under a 2D
    // camera does not fall back to quads, and under any other camera the mesh is tested as quads
    // whatever its data.
    if (state->camera_dim == 2 && image_data) {
        if (d0 >= 1 && d1 >= 1) pick_image(object, state, record);
    } else if (d0 >= 2 && d1 >= 2) {
        pick_mesh(object, state, record);
    }
    GDgeom_free(record);
}
