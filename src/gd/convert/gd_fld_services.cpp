// An emptied output field, for the interaction modules.
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_services.h"

// Each part is reset only when its count reads as positive, so a field already empty returns 1
// with no setter called.
int GDfield_clear(OMobj_id field) {
    int r = 1;
    int64_t nnodes = 0;
    if (FLDget_nnodes(field, &nnodes) == 1 && nnodes > 0) {
        r = FLDset_nnodes(field, 0);
        // Space and coordinates are reset only while the step before returned 1.
        if (r == 1) r = FLDset_nspace(field, 0);
        if (r == 1) r = FLDset_coord(field, nullptr, 0, OM_SET_ARRAY_FREE);
    }
    int ncomp = 0;
    if (FLDget_node_data_ncomp(field, &ncomp) == 1 && ncomp > 0)
        r = FLDset_node_data_ncomp(field, 0);
    int nsets = 0;
    if (FLDget_ncell_sets(field, &nsets) == 1 && nsets > 0) r = FLDset_ncell_sets(field, 0);
    return r;
}
