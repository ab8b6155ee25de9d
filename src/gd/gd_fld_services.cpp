// What the scene core asks of a graphics object's input field before the field converters are
// in: its extents and an emptied output field.
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/gd/gd_geom.h"
#include "src/gd/gd_object.h"
#include "src/gd/gd_services.h"
#include "src/gd/gd_state.h"

void GDfld_compute_extents(GDobject* object) {
    if (!object) return;
    // Cleared first and set again only at the end, so each early return leaves the extents marked
    // as not valid.
    object->extents_valid = 0;
    if (OMis_null_obj(object->input)) return;
    int nspace = 0;
    if (FLDget_nspace(object->input, &nspace) != 1 || nspace < 1 || nspace > 3) return;
    // Starting from zero gives an axis that the call leaves unwritten, such as z of a 2D field,
    // the extent 0 to 0.
    float lo[3] = {0, 0, 0};
    float hi[3] = {0, 0, 0};
    if (FLDget_coord_extent(object->input, lo, hi) != 1) return;
    for (int a = 0; a < 3; ++a) {
        object->ext_min[a] = lo[a];
        object->ext_max[a] = hi[a];
    }
    object->data_dim = nspace;
    object->extents_valid = 1;
}

// Each part is reset only when it reads as non-empty, so a field that is already empty returns 1
// without a write.
int GDfield_clear(OMobj_id field) {
    int r = 1;
    int64_t nnodes = 0;
    if (FLDget_nnodes(field, &nnodes) == 1 && nnodes > 0) {
        r = FLDset_nnodes(field, 0);
        if (r == 1) r = FLDset_nspace(field, 0);
        if (r == 1) r = FLDset_coord(field, nullptr, 0, OM_SET_ARRAY_FREE);
    }
    int ncomp = 0;
    if (FLDget_node_data_ncomp(field, &ncomp) == 1 && ncomp > 0) r = FLDset_node_data_ncomp(field, 0);
    int nsets = 0;
    if (FLDget_ncell_sets(field, &nsets) == 1 && nsets > 0) r = FLDset_ncell_sets(field, 0);
    return r;
}
