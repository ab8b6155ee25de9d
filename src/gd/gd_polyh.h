// What the unstructured-field dispatcher shares with the drawing and picking of 3D structured
// meshes through their faces, and what the face builders share. Internal to the field
// converters.
#pragma once

#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/om/om.h"

// Normalises n vectors of 3 floats in place; zero vectors stay zero.
void GDpolyh_normalize(int64_t n, float* v);

// The sub-object of that name and base type (OM_type_*), declared not to be saved when the
// parent has none; the null id when it cannot be made.
OMobj_id GDpolyh_declare(OMobj_id parent, const char* name, int type);
// Hands a 64-bit list over to the sub-object of that name (declared when missing) → 1, 0 when it
// cannot be stored (the list is released either way).
int GDpolyh_set_long_list(OMobj_id parent, const char* name, ArrBlock<int64_t>& list);

// How cell data is carried from cells onto the faces that show them.
struct GDcell_data_copy {
    const char* routine;           // reports go out under this name
    int failure;                   // the result after a report
    bool copy_ids;                 // the components' cell-data ids go along
    bool minmax_optional;          // a range that cannot be read is left out, not a failure
    const char* no_source_values;  // the report when the source values cannot be had
};
// Components 0..ncomp-1 of src into dst (whose component count is set), entry i taking the value
// of cell cells[i] of src (zero for a negative entry) → 1, how.failure after a report, or a
// negative status of a label or units read.
int GDpolyh_copy_cell_data(const GDcell_data_copy& how, OMobj_id src, OMobj_id dst, int ncomp,
                           const int64_t* cells, int64_t count);
