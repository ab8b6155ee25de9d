// The field file writer: the structured field on "input" as a ZIV field file with its data in
// the same file (a text header, two form feeds, node data and coordinates in binary).
#pragma once

#include "platform/om/om.h"

// Update method: writes "filename" (platform variables expanded) on every call → 1 when the
// file was written completely, 0 after a message on any failure. Node data must be scalar
// components of one type among byte, short, int, float and double.
int KTWriteField_update(OMobj_id obj, int event_mask, int seq);
