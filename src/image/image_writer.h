// The writer of data type "image": a 2-D byte-colour image field as a ZIV image file (two
// sizes, then 4-byte pixels alpha, red, green, blue), for the writer module.
#pragma once

#include <cstdio>

#include "platform/om/om.h"

// The longest side a ZIV image file holds: the image reader takes 16 bits of each size, so a
// larger picture would come back wrong.
inline constexpr int KTziv_max_side = 65535;

// Writes the 2-D byte-colour image field (veclen 4, id 669) as a ZIV image file to the open
// stream, which it leaves open → 1, or 0 after a report under "KTwrite_image". When every
// alpha byte is 0 the field's alpha bytes become 255 before they are written.
int KTwrite_image(FILE* fp, OMobj_id field);

// Writes width x height pixels (alpha, red, green, blue, the picture's top row first) as a ZIV
// image file to the open stream, without an object (for the image converter) → 1, or 0 when
// the picture does not fit the format or the stream refuses (nothing is reported).
int KTwrite_image_pixels(FILE* fp, int width, int height, const unsigned char* argb);
