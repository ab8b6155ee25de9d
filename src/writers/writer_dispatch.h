// The writer module: saves the field on its "in" as a file of its data type, directly
// ("builtin") or through an external converter of the writer catalogue, and the ZIV image
// writer, the one data type the module writes itself.
#pragma once

#include <cstdio>

#include "platform/om/om.h"

// Update method of the writer module: writes only when "filename" changed in this event → 0
// when it did nothing, 1 otherwise; the outcome is "done" = 1 or "err_no": -1 the output could
// not be opened (or no module was given), -3 nothing or not all of it could be written (an
// unsupported data type, a refused field, a short write, a converter that failed).
int KTwriter_update(OMobj_id obj, int event_mask, int seq);

// Writes the 2-D byte-colour image field (veclen 4, id 669) as a ZIV image file to the open
// stream, which it leaves open → 1, or 0 after a report under "KTwrite_image". When every
// alpha byte is 0 the field's alpha bytes become 255 before they are written.
int KTwrite_image(FILE* fp, OMobj_id field);
