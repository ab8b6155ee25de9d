// The writer module: saves the field on its "in" as a file of its data type, directly
// ("builtin") or through an external converter of the writer catalogue. Each format plugs in
// the writer of its data type; the image format's is the only one so far.
#pragma once

#include <cstdio>

#include "platform/om/om.h"

// Update method of the writer module: writes only when "filename" changed in this event → 0
// when it did nothing, 1 otherwise; the outcome is "done" = 1 or "err_no": -1 the output could
// not be opened (or no module was given), -3 nothing or not all of it could be written (a
// data type without a writer, a refused field, output that did not all reach the file, a
// converter that failed).
int KTwriter_update(OMobj_id obj, int event_mask, int seq);

// The writer of one data type: writes the field to the open binary stream, which it leaves
// open → 1, or 0 after its own report.
using KTwrite_func = int (*)(FILE* fp, OMobj_id field);

// Plugs the writer of a data type (compared by exact name) into the writer module → 1; 0 for
// a null or empty name. A null writer takes it out again.
int KTwriter_set_func(const char* data_type, KTwrite_func write);
