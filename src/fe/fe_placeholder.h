// Placeholder fields: before the server has sent anything, a small field of the kind the info
// parameters announce (grid, extents, components, ranges, cell types), so that the front end's
// network and viewer can be set up. Two fields alternate ("out_1", "out_2"), so that "out"
// always refers to a complete one.
#pragma once

#include "platform/om/om.h"

int FEKTDummyDataInst(OMobj_id obj, int mask, int seq);
int FEKTDummyDataUpdate(OMobj_id obj, int mask, int seq);
int FEKTDummyDataDeinst(OMobj_id obj, int mask, int seq);
