// The colour ramp of a datamap as an image field, for example a colour legend: the values from
// "min" to "max" run along the width and every row repeats them; with "Mode" 1 the first half of
// the rows shows the colours over a black and white checkerboard, so that transparency can be
// seen. The module also keeps its four range values ("curmin", "curmax", "min_col_val",
// "max_col_val") consistent with "min" and "max". Main thread only.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

// Update method: 1 after the image was written, 0 after a report.
int KTDmap2Image_update(OMobj_id module, int event_mask, int seq);

// The W packed colours (bytes alpha, red, green, blue) of the ramp from min to max: the first and
// the last pixel repeat the end values, so the ramp proper spans the W - 2 pixels between. With
// min == max the ramp runs from min towards min + 1. 1, or 0 after a report when W is below 4.
int KTdmap_value_ramp(OMobj_id dmap, int W, double min, double max, uint32_t* row);

// Image row y of H from the ramp row of W pixels: with Mode 1 in the first H / 2 rows the
// colours are blended over 8-pixel black and white squares, elsewhere copied.
void KTshade_image_row(const uint32_t* row, uint32_t* out, int y, int W, int H, int mode);
