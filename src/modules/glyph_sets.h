// The cells of a glyph copied once per placed copy, for the two glyph modules.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

namespace kt_modules {

// Empties a glyph module's output: no nodes, components, cell sets or coordinates → 1, or 0
// after reporting under `routine`.
int empty_glyph_output(OMobj_id out, const char* routine);

// Appends to `out`, as its set number `index`, a set of the glyph set's cell type holding
// `copies` copies of its cells: copy i uses the glyph's node indices plus base + i * glyph_nnodes.
// Poly sets keep their form: (first, last) pairs per poly, or node counts and all nodes of every
// polygon. A glyph set whose connectivity names a node outside the glyph, or whose lists do not
// agree in length, is refused rather than copied into cells that point anywhere. → 1, or 0 after
// reporting under `routine`.
int copy_glyph_set(OMobj_id glyph_set, OMobj_id out, int index, int64_t copies, int64_t base,
                   int64_t glyph_nnodes, const char* routine);

}  // namespace kt_modules
