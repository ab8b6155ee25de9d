// Two modules that put a datamap to work outside the renderers: Dmap2Image draws it as a colour
// bar (the first half of the rows over a black and white checkerboard with "Mode" 1, so that
// transparency shows), Dmap2Colors maps an array of values to red, green and blue floats. Both
// reach the datamap of their "dmap" through its "localPtr". Main thread only.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

// Update methods: 1 when the image or the colours were written, 0 after a report (nothing
// written, or only the image's "dims").
int Dmap2Image_update(OMobj_id module, int event_mask, int seq);
int Dmap2Colors_update(OMobj_id module, int event_mask, int seq);

// One row of width packed colours (bytes alpha, red, green, blue) sampled at the centres of width
// equal steps over the datamap's range. 1, or 0 with the row untouched when the datamap has no
// "localPtr" or width is not positive.
int DmapColorRow(OMobj_id dmap, int width, uint32_t* row);

// Red, green and blue floats for count values. 1, or 0 with the colours untouched when the
// datamap has no "localPtr".
int DmapColorsOf(OMobj_id dmap, const float* values, int64_t count, float* rgb);

// Registers the two update methods by name. → 1.
int KTdmap_modules_register();
