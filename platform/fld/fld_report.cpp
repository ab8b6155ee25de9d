// Per-element ranges of cell data, as the field report reads them: the same stored or computed
// range that node data gives, nulls and NaN left out.
#include "platform/fld/fld.h"
#include "platform/fld/fld_data_internal.h"

int FLDget_cell_data_minmax_vec(OMobj_id set, int comp, float** min, float** max) {
    return fld::data_minmax_vec(set, fld::cell_kind(), comp, min, max);
}
