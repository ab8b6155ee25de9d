// Several fields written to numbered files by the network itself: for each chosen element k of
// the field array "in" ("visible"[k] = 1) the module sets "index" to k and "output_filename" to
// the file of that field, and lets the objects that depend on them (a writer of the chosen field)
// run before it goes on to the next. "update" is set to 1 once all are done.
#pragma once

#include <string>

#include "platform/om/om.h"

// Update method → 1.
int KTmulti_field_writer_update(OMobj_id obj, int event_mask, int seq);

// Removal method: drops the fields still to be written.
int KTmulti_field_writer_delete(OMobj_id obj, int event_mask, int seq);

// The file of field `index` (0-based) when `several` fields are written: the base name itself for
// one; for several, the index + 1 as four digits at least before the last "." of the file's own
// name (appended when it has none), so out.fld gives out0001.fld, ... and a folder's name is left
// as it is.
std::string KTmulti_field_file_name(const std::string& base, int64_t index, bool several);
