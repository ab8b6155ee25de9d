// Pick information: the picks a view's pick left on a graphics object, and the settings of a
// pick control ("on_start", "event", "x", "y", "mode").
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "platform/gd/gd_internal.h"

namespace {

using gd_detail::sub;

// Depth of a record without picks. It is far below zero so that the first pick with a greater
// depth replaces it in GDpick_info_add_pick_data.
constexpr float kNoDepth = -1e23f;

// Frees picks and path before nulling them, so the record must be zeroed or already in use, not
// raw memory. r->obj is left alone, so a reset record still knows its object.
void clear(GDpick_info* r) {
    std::free(r->picks);
    r->picks = nullptr;
    r->npicked = 0;
    r->hit = 0;
    r->depth = kNoDepth;
    std::free(r->path);
    r->path = nullptr;
    r->npath = 0;
    MATmat4_identity(r->objxform);
    MATmat4_identity(r->viewxform);
    r->top_view = r->top_camera = r->top_object = OMnull_obj;
    r->selected = 0;
    r->event = 0;
}

// Serves as the callback given to local_attach and is called directly when attaching fails. The
// record has no reference count, so it goes at once with both its arrays.
void release_pick_info(void* record) {
    auto* r = static_cast<GDpick_info*>(record);
    std::free(r->picks);
    std::free(r->path);
    std::free(r);
}

// The record of a pick-information object, or of the object a pick-data object belongs to.
GDpick_info* record_of(OMobj_id id) {
    if (auto* r = static_cast<GDpick_info*>(gd_detail::local_of(id, GDlocal_kind::pick_info)))
        return r;
    // With no record on the object itself, the search goes one parent up from the object the id
    // leads to, and no further.
    OMobj_id parent = OMret_obj_parent(gd_detail::canon(id));
    return static_cast<GDpick_info*>(gd_detail::local_of(parent, GDlocal_kind::pick_info));
}

int read_int(OMobj_id obj, const char* name, int* out) {
    int v = 0;
    if (!out) return OM_ERR_ARG;
    if (OMget_int_val(sub(obj, name), &v) != 1) return OM_ERR_MISSING;
    *out = v;
    return 1;
}

}  // namespace

int GDpick_info_create(OMobj_id pick_info) {
    pick_info = gd_detail::canon(pick_info);
    if (!OMis_valid_obj(pick_info)) return 0;
    auto* r = static_cast<GDpick_info*>(
        gd_detail::alloc_zeroed(sizeof(GDpick_info), "can't allocate GDpick_info"));
    if (!r) return 0;
    clear(r);
    r->obj = pick_info;
    // Once attached, the record is released through the callback. If attaching fails, it has to be
    // freed here.
    if (gd_detail::local_attach(pick_info, GDlocal_kind::pick_info, r, &release_pick_info) != 1) {
        release_pick_info(r);
        return 0;
    }
    return 1;
}

int GDpick_info_reset(GDpick_info* r) {
    if (!r) return 0;
    clear(r);
    return 1;
}

int GDpick_info_update(OMobj_id obj, GDpick_state* state, GDpick_info* r, int depth,
                       const OMobj_id* path) {
    if (!r) return 0;
    // The old path is freed before the new one is read, so path must not point at r->path. If the
    // allocation fails, the record is left with no path and npath 0, and the call goes on.
    std::free(r->path);
    r->path = nullptr;
    r->npath = 0;
    if (path && depth > 0) {
        size_t size = sizeof(OMobj_id) * static_cast<size_t>(depth);
        if (auto* p = static_cast<OMobj_id*>(std::malloc(size))) {
            std::memcpy(p, path, size);
            r->path = p;
            r->npath = depth;
        }
    }
    if (state && state->view_matrix)
        std::memcpy(r->viewxform, state->view_matrix, sizeof r->viewxform);
    // Tells whether the record holds picks, not whether the path was stored.
    return r->npicked > 0 ? 1 : 0;
}

int GDpick_info_add_pick_data(GDpick_state* state) {
    if (!state || !state->info) return 0;
    GDpick_info* r = state->info;
    void* p = kt::realloc_elements(r->picks, static_cast<size_t>(r->npicked) + 1, sizeof(GDpick_data),
                                   "can't allocate pick data");
    if (!p) return 0;
    // The pointer is replaced after the null check and npicked grows with the stored entry, so
    // npicked counts filled entries. Picks keep their order of arrival.
    r->picks = static_cast<GDpick_data*>(p);
    r->picks[r->npicked++] = state->data;
    r->hit = 1;
    // Keeps the greatest depth: picks at 0.2, 0.7 and 0.5 leave 0.7.
    if (state->data.depth > r->depth) r->depth = state->data.depth;
    if (state->view_matrix) std::memcpy(r->viewxform, state->view_matrix, sizeof r->viewxform);
    return 1;
}

int GDpick_info_set_ids(GDpick_state* state, GDpick_data* entry, OMobj_id field,
                        OMobj_id cell_set) {
    if (!entry) return 0;
    entry->field = field;
    entry->cell_set = cell_set;
    // sub gives a null id for a null object, so a null field ends as null coords and not as an
    // error.
    entry->coords = sub(sub(field, "coordinates"), "values");
    return 1;
}

int GDpick_info_set_matricies(GDpick_state* state, const float* m16) {
    if (!state || !state->info || !m16) return 0;
    std::memcpy(state->info->objxform, m16, sizeof state->info->objxform);
    return 1;
}

int GDpick_info_set_selected(GDpick_info* r, int flag, int event) {
    if (!r) return 0;
    r->selected = flag;
    r->event = event;
    return 1;
}

int GDpick_info_set_toppath(GDpick_info* r, OMobj_id view, OMobj_id camera, OMobj_id object) {
    if (!r) return 0;
    r->top_view = view;
    r->top_camera = camera;
    r->top_object = object;
    return 1;
}

int GDpick_info_get_selected(OMobj_id pick_info) {
    GDpick_info* r = record_of(pick_info);
    // An object with no record reads as not selected, and any nonzero flag comes back as 1.
    return r && r->selected ? 1 : 0;
}

int GDpick_info_get_npicked(OMobj_id pick_info) {
    GDpick_info* r = record_of(pick_info);
    return r ? r->npicked : 0;
}

int GDpick_info_get_pickdata(OMobj_id pick_data, int index, GDpick_data* out) {
    if (!out) return OM_ERR_ARG;
    GDpick_info* r = record_of(pick_data);
    if (!r) return OM_ERR_MISSING;
    // With three picks the valid indexes are 0 to 2; an empty record rejects every index.
    if (index < 0 || index >= r->npicked) return OM_ERR_RANGE;
    *out = r->picks[index];
    return 1;
}

int GDpick_info_get_objxform(OMobj_id pick_info, float* m16) {
    GDpick_info* r = record_of(pick_info);
    // A missing record is reported ahead of a null m16. The buffer needs room for the whole
    // matrix.
    if (!r || !m16) return r ? OM_ERR_ARG : OM_ERR_MISSING;
    std::memcpy(m16, r->objxform, sizeof r->objxform);
    return 1;
}

int GDpick_info_get_viewxform(OMobj_id pick_info, float* m16) {
    GDpick_info* r = record_of(pick_info);
    if (!r || !m16) return r ? OM_ERR_ARG : OM_ERR_MISSING;
    std::memcpy(m16, r->viewxform, sizeof r->viewxform);
    return 1;
}

int GDpick_ctrl_get_on_start(OMobj_id pc, int* v) {
    return read_int(pc, "on_start", v);
}

int GDpick_ctrl_get_event(OMobj_id pc, int* v) {
    return read_int(pc, "event", v);
}

int GDpick_ctrl_get_xy(OMobj_id pc, int* x, int* y) {
    int vx = 0, vy = 0;
    if (!x || !y) return OM_ERR_ARG;
    // Both are read before either is written, so the caller never gets a new x with an old y.
    if (read_int(pc, "x", &vx) != 1 || read_int(pc, "y", &vy) != 1) return OM_ERR_MISSING;
    *x = vx;
    *y = vy;
    return 1;
}

int GDpick_ctrl_get_mode(OMobj_id pc, int* v) {
    return read_int(pc, "mode", v);
}
