// What conversion takes out of a field before it converts cells: the node and cell data with a
// fixed meaning (normals, colours, radii, packed colours, texture coordinates, alphas, pick
// data), the first plain component as the values a datamap colours, and the extents of a
// graphics object's input. Arrays stay the platform's: a slot filled here holds one reference
// (owner "array", no base) and is given back with the record.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/gd/convert/gd_fld_data.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"

namespace {

constexpr const char* kNodeIds = "GDfld_get_node_data_ids";
constexpr const char* kCellIds = "GDfld_get_cell_data_ids";

void fd_report(const char* routine, const char* text) {
    ERRerror(routine, 0, ERR_ERROR, text);
}

// Node and cell forms of the calls the readers make.
struct FdCalls {
    int (*ncomp)(OMobj_id, int*);
    int (*id)(OMobj_id, int, int*);
    int (*veclen)(OMobj_id, int, int*);
    int (*typed)(OMobj_id, int, int, void**, int64_t*, int);
    int (*values)(OMobj_id, int, int*, void**, int64_t*, int);
    int (*null_data)(OMobj_id, int, int*, char*);
};
constexpr FdCalls kNodeCalls = {FLDget_node_data_ncomp,  FLDget_node_data_id,
                                FLDget_node_data_veclen, FLDget_typed_node_data_v,
                                FLDget_node_data_v,      FLDget_node_null_data};
constexpr FdCalls kCellCalls = {FLDget_cell_data_ncomp,  FLDget_cell_data_id,
                                FLDget_cell_data_veclen, FLDget_typed_cell_data_v,
                                FLDget_cell_data_v,      FLDget_cell_null_data};

// Gives back what a slot holds by its owner: a record is filled from several components that
// may carry the same id, and only the last of them stays.
void fd_drop(GDgeom_array& slot) {
    if (GDgeom_array_give_back(slot)) slot = GDgeom_array{nullptr, nullptr, GD_OWNER_NONE};
}

void fd_take(GDgeom_array& slot, void* data) {
    fd_drop(slot);
    slot = GDgeom_array{data, nullptr, GD_OWNER_ARRAY};
}

// The component's vector length when it is one of those allowed → the length, or 0 after the
// reports: an unreadable length counts as 0 and is then refused too.
int fd_veclen(const FdCalls& k, OMobj_id obj, int comp, const char* routine, const char* unreadable,
              const char* refused, std::initializer_list<int> allowed) {
    int veclen = 0;
    if (k.veclen(obj, comp, &veclen) != 1) {
        fd_report(routine, unreadable);
        veclen = 0;
    }
    if (std::find(allowed.begin(), allowed.end(), veclen) == allowed.end()) {
        fd_report(routine, refused);
        return 0;
    }
    return veclen;
}

// The component converted to type into the slot → the number of values the platform handed
// out, or -1 after reporting `failed` (the slot is then left as it was).
int64_t fd_fetch(const FdCalls& k, OMobj_id obj, int comp, int type, GDgeom_array& slot,
                 const char* routine, const char* failed) {
    ArrBlock<void> data;
    int64_t size = 0;
    if (k.typed(obj, comp, type, data.out(), &size, OM_GET_ARRAY_RD) != 1 || !data) {
        data.reset();
        fd_report(routine, failed);
        return -1;
    }
    fd_take(slot, data.release());
    return size;
}

void fd_node_id(OMobj_id field, int c, int id, GDgeom* g) {
    const FdCalls& k = kNodeCalls;
    switch (id) {
        case FLD_ID_NORMALS:
            if (fd_veclen(k, field, c, kNodeIds, "Cannot get normals veclen",
                          "Normals veclen must be 3", {3}))
                fd_fetch(k, field, c, DTYPE_FLOAT, g->normals, kNodeIds, "Cannot get normals");
            break;
        case FLD_ID_COLORS:
            if (fd_veclen(k, field, c, kNodeIds, "Cannot get colors veclen",
                          "Colors veclen must be 3", {3}))
                fd_fetch(k, field, c, DTYPE_FLOAT, g->colors, kNodeIds, "Cannot get colors");
            break;
        case FLD_ID_RADII:
            fd_fetch(k, field, c, DTYPE_FLOAT, g->radii, kNodeIds, "Cannot get radii");
            break;
        case FLD_ID_BYTE_COLORS: {
            const int n = fd_veclen(k, field, c, kNodeIds, "Cannot get rgb veclen",
                                    "RGB veclen must be 3 or 4", {3, 4});
            if (n == 4)
                fd_fetch(k, field, c, DTYPE_BYTE, g->argbs, kNodeIds, "Cannot get argbs");
            else if (n == 3)
                fd_fetch(k, field, c, DTYPE_BYTE, g->rgbs, kNodeIds, "Cannot get rgbs");
            break;
        }
        case FLD_ID_UVW: {
            const int n = fd_veclen(k, field, c, kNodeIds, "Cannot get uv veclen",
                                    "UV veclen must be 2 or 3", {2, 3});
            if (n == 3)
                fd_fetch(k, field, c, DTYPE_FLOAT, g->uvws, kNodeIds, "Cannot get uvws");
            else if (n == 2)
                fd_fetch(k, field, c, DTYPE_FLOAT, g->uvs, kNodeIds, "Cannot get uvs");
            break;
        }
        case FLD_ID_ALPHAS:
            fd_fetch(k, field, c, DTYPE_FLOAT, g->alphas, kNodeIds, "Cannot get alphas");
            break;
        default:  // pick data and ids without a meaning here
            break;
    }
}

// 1 when the component has no id and one value per node or cell.
bool fd_plain(const FdCalls& k, OMobj_id obj, int comp) {
    int id = 0;
    int veclen = 0;
    if (k.id(obj, comp, &id) == 1) return false;
    return k.veclen(obj, comp, &veclen) == 1 && veclen == 1;
}

// The stored values of a plain component into the slot, with their type, size and null value.
bool fd_values(const FdCalls& k, OMobj_id obj, int comp, GDgeom_array& slot, int32_t* type,
               int32_t* size, int32_t* null_flag, unsigned char* null_value, int64_t* count) {
    int t = OM_TYPE_UNSET;
    ArrBlock<void> data;
    int64_t n = 0;
    if (k.values(obj, comp, &t, data.out(), &n, OM_GET_ARRAY_RD) != 1 || !data) return false;
    slot = GDgeom_array{data.release(), nullptr, GD_OWNER_ARRAY};
    *type = t;
    *size = GDtype_size(t);
    *count = n;
    int flag = 0;
    char value[8] = {};
    if (k.null_data(obj, comp, &flag, value) != 1) flag = 0;
    *null_flag = flag ? 1 : 0;
    std::copy(value, value + 8, null_value);
    return true;
}

void fd_set_extents(GDobject* o, const float* lo, const float* hi) {
    for (int a = 0; a < 3; ++a) {
        o->ext_min[a] = lo[a];
        o->ext_max[a] = hi[a];
    }
    o->extents_valid = 1;
}

}  // namespace

int GDfld_get_node_data_ids(OMobj_id field, GDgeom* geom) {
    int ncomp = 0;
    if (!geom || FLDget_node_data_ncomp(field, &ncomp) != 1) return 0;
    for (int c = 0; c < ncomp; ++c) {
        int id = 0;
        if (FLDget_node_data_id(field, c, &id) != 1) continue;
        fd_node_id(field, c, id, geom);
    }
    return 1;
}

int GDfld_get_cell_data_ids(OMobj_id cell_set, GDgeom* geom) {
    const FdCalls& k = kCellCalls;
    int ncomp = 0;
    if (!geom || FLDget_cell_data_ncomp(cell_set, &ncomp) != 1) return 0;
    for (int c = 0; c < ncomp; ++c) {
        int id = 0;
        if (FLDget_cell_data_id(cell_set, c, &id) != 1) continue;
        if (id == FLD_ID_NORMALS) {
            if (fd_veclen(k, cell_set, c, kCellIds, "Cannot get normals veclen",
                          "Normal veclen must be 3", {3}))
                fd_fetch(k, cell_set, c, DTYPE_FLOAT, geom->cell_normals, kCellIds,
                         "Cannot get cell normals");
        } else if (id == FLD_ID_COLORS) {
            if (!fd_veclen(k, cell_set, c, kCellIds, "Cannot get colors veclen",
                           "Colors veclen must be 3", {3}))
                continue;
            const int64_t n = fd_fetch(k, cell_set, c, DTYPE_FLOAT, geom->cell_colors, kCellIds,
                                       "Cannot get cell colors");
            // Polylines may carry a colour per segment instead of one per line.
            int npolys = 0;
            if (FLDget_npolys(cell_set, &npolys) == 1)
                geom->cell_per_segment =
                    std::max<int64_t>(n, 0) != 3 * static_cast<int64_t>(npolys) ? 1 : 0;
        }
    }
    return 1;
}

int GDfld_get_node_data(OMobj_id field, GDgeom* geom) {
    const FdCalls& k = kNodeCalls;
    int ncomp = 0;
    if (!geom || geom->data.data || geom->data.owner != GD_OWNER_NONE) return 0;
    if (FLDget_node_data_ncomp(field, &ncomp) != 1) return 0;
    for (int c = 0; c < ncomp; ++c) {
        if (!fd_plain(k, field, c)) continue;
        int64_t n = 0;
        // Only the first plain component is the field's values: when it cannot be read the
        // field is drawn without values rather than coloured by another quantity.
        return fd_values(k, field, c, geom->data, &geom->data_type, &geom->data_size,
                         &geom->null_flag, geom->null_value, &n)
                   ? 1
                   : 0;
    }
    return 0;
}

int GDfld_get_cell_data(OMobj_id cell_set, GDgeom* geom) {
    const FdCalls& k = kCellCalls;
    int ncomp = 0;
    if (!geom || geom->cell_data.data || geom->cell_data.owner != GD_OWNER_NONE) return 0;
    if (FLDget_cell_data_ncomp(cell_set, &ncomp) != 1) return 0;
    for (int c = 0; c < ncomp; ++c) {
        if (!fd_plain(k, cell_set, c)) continue;
        int64_t n = 0;
        if (!fd_values(k, cell_set, c, geom->cell_data, &geom->cell_data_type,
                       &geom->cell_data_size, &geom->cell_null_flag, geom->cell_null_value, &n))
            continue;
        int npolys = 0;
        if (FLDget_npolys(cell_set, &npolys) == 1)
            geom->cell_per_segment = n != static_cast<int64_t>(npolys) ? 1 : 0;
        return 1;
    }
    return 0;
}

int GDfld_get_pick_node_data(OMobj_id field, int64_t* count, int* type, void** values) {
    int ncomp = 0;
    if (!count || !type || !values || FLDget_node_data_ncomp(field, &ncomp) != 1) return 0;
    int found = 0;
    ArrBlock<void> kept;
    for (int c = 0; c < ncomp; ++c) {
        int id = 0;
        if (FLDget_node_data_id(field, c, &id) != 1 || id != FLD_ID_PICK) continue;
        int t = OM_TYPE_UNSET;
        ArrBlock<void> data;
        int64_t n = 0;
        if (FLDget_node_data_v(field, c, &t, data.out(), &n, OM_GET_ARRAY_RD) != 1 || !data) {
            data.reset();
            fd_report("GDfld_get_pick_node_data", "Cannot get pick data");
            continue;
        }
        // A later component replaces an earlier one, whose reference goes back.
        kept = std::move(data);
        *count = n;
        *type = t;
        found = 1;
    }
    if (found) *values = kept.release();
    return found;
}

int GDtiled_volume_extent(OMobj_id input, float* min, float* max) {
    if (!min || !max) return 0;
    const kt::om::Params in(input);
    const OMobj_id vol = in.object("VolIn");
    int nspace = 0;
    if (OMis_null_obj(vol) || FLDget_nspace(vol, &nspace) != 1 || nspace != 3) return 0;
    ArrBlock<int64_t> dims;
    int ndim = 0;
    if (FLDget_dims(vol, dims.out(), &ndim) != 1 || ndim != 3 || !dims) return 0;
    const int width = in.get("width", 1);
    const int height = in.get("height", 1);
    const int mode = in.get("mode", 0);
    const int border = in.get("border_width", 0);
    const double d0 = static_cast<double>(dims.get()[0]);
    const double d1 = static_cast<double>(dims.get()[1]);
    float x = static_cast<float>(width * (d0 + 2.0 * border));
    float y = static_cast<float>(height * (d1 + 2.0 * border));
    if (mode == 1) x = y = std::max(x, y);
    for (int a = 0; a < 3; ++a) min[a] = 0.0f;
    max[0] = x;
    max[1] = y;
    max[2] = 0.0f;
    return 1;
}

int GDfld_compute_extents(GDobject* object) {
    if (!object || OMis_null_obj(object->input)) return 0;
    GDobject_get_render_func(object);
    GDobject_set_render_kind(object);
    if (object->render_kind == GD_RENDER_UNIF_VOLUME) {
        // Recomputed every time: the tiling is set on the input, which changes without the
        // volume changing.
        float lo[3];
        float hi[3];
        if (!GDtiled_volume_extent(object->input, lo, hi)) return 0;
        object->data_dim = 3;
        fd_set_extents(object, lo, hi);
        return 1;
    }

    OMobj_id field = object->input;
    int nspace = 0;
    if (FLDget_nspace(field, &nspace) != 1 || nspace < 1 || nspace > 3) return 0;
    object->data_dim = nspace;
    if (object->extents_valid) return 1;
    int64_t nnodes = 0;
    if (FLDget_nnodes(field, &nnodes) != 1 || nnodes < 1) return 0;
    float lo[3] = {0, 0, 0};
    float hi[3] = {0, 0, 0};
    if (FLDget_coord_extent(field, lo, hi) == 1) {
        fd_set_extents(object, lo, hi);
        return 1;
    }
    // Fields without coordinates of their own (laid-out text) say where they lie.
    const kt::om::Params p(field);
    if (OMis_null_obj(p.find("min_vec")) || OMis_null_obj(p.find("max_vec"))) return 0;
    const ArrBlock<const float> min_vec = p.get_array<float>("min_vec");
    const ArrBlock<const float> max_vec = p.get_array<float>("max_vec");
    // Arrays shorter than the space would be read beyond their end.
    if (!min_vec || !max_vec || min_vec.size() < nspace || max_vec.size() < nspace) return 0;
    for (int a = 0; a < nspace; ++a) {
        lo[a] = min_vec.get()[a];
        hi[a] = max_vec.get()[a];
    }
    fd_set_extents(object, lo, hi);
    return 1;
}
