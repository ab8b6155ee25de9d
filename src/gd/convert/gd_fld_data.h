// The field readers' helpers that other converters share.
#pragma once

#include "platform/om/om.h"

// The extent of a uniform volume laid out as tiles (the input group holding "VolIn" and the
// tiling values "width", "height", "mode" and "border_width"): (0, 0, 0) to (width·(d0 + 2b),
// height·(d1 + 2b), 0), both sides the larger of the two in square mode (1) → 1, or 0 when
// "VolIn" is not a 3D field of three dimensions (min and max untouched).
int GDtiled_volume_extent(OMobj_id input, float* min, float* max);
