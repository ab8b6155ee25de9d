// Command labels: a list of label strings made into command items whose "set" flags follow a
// selection, for boxes and menus that show one entry per string.
#pragma once

#include "platform/om/om.h"

// (object id, event mask, sequence number) → 1 when the items are up to date (also when
// "outItem" or "inItem" is missing), 0 on a failure (reported through ERRerror) or when there
// are no labels; the failing call's own status when a label or a "set" cannot be written.
int label_cmd(OMobj_id obj, int mask, int seq);
