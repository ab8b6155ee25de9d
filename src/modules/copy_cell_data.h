// Carries cell-data components from the cells of one input cell set to a range of cells of one
// output cell set: the workers whose output cells each come from one input cell (isosurface,
// cut, and their threaded forms) call it once per contributing input set.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

// (input field, input set, output set, count, cell list of count entries, number of
// components, their input indices, first output cell) → 1; 0 on failure (reported, except an
// unreadable component count); a negative label or units status passed back unchanged. Output
// component k is declared on the output set beforehand; a listed component the input set lacks
// is skipped. The output's range is the input field's over all its sets.
int FUNCcopy_cell_data(OMobj_id field, OMobj_id in_set, OMobj_id out_set, int64_t count,
                       const int64_t* cells, int ncomp, const int* comps, int64_t offset);
