// The writer of data type "image": a 2-D byte-colour image field as a ZIV image file (two
// sizes, then 4-byte pixels alpha, red, green, blue), for the writer module.
#pragma once

#include <cstdio>

#include "platform/om/om.h"

// Writes the 2-D byte-colour image field (veclen 4, id 669) as a ZIV image file to the open
// stream, which it leaves open → 1, or 0 after a report under "KTwrite_image". When every
// alpha byte is 0 the field's alpha bytes become 255 before they are written.
int KTwrite_image(FILE* fp, OMobj_id field);

// The same for width x height pixels in memory (4 bytes each, alpha, red, green, blue), written
// as they are → 1, or 0 after a report.
int KTwrite_image_pixels(FILE* fp, int width, int height, const unsigned char* argb);
