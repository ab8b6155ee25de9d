// The field report module: a readable description of one field (grid, cell sets, node data,
// transformation) written into a text file, optionally as an HTML page.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/om/om.h"

// Update method: writes the report when "trigger" changed → 1 (also when nothing was to do or
// the user stopped it), 0 after a failure reported under "print_field" or when the user
// declines to overwrite the file.
int DVprint_field_update(OMobj_id obj, int event_mask, int seq);

// The entries of a list of m that the report shows for "nvals" and "start_index": the count its
// heading gives ("n of m") and the indices in the order printed.
struct DVprint_sample {
    int64_t shown = 0;
    std::vector<int64_t> indices;
};
DVprint_sample DVprint_field_sample(int64_t m, int64_t nvals, int64_t start_index);
