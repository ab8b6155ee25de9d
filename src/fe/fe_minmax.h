// Minimum and maximum of the received node data: the values that arrive with each component,
// one pair set for all components, or a pair per component (the info file can ask for those).
// The choice is kept in a field parameter object and applied by linking the "min" and "max" of
// each output component to whichever object holds the chosen value.
#pragma once

#include "platform/om/om.h"

int FEKTSetInfoMinMaxUpdate(OMobj_id obj, int mask, int seq);
int FEKTReSetInfoMinMaxUpdate(OMobj_id obj, int mask, int seq);
int FEKTSetNullMinMaxField(OMobj_id obj, int mask, int seq);
int FEKTSetNullMinMaxEach(OMobj_id obj, int mask, int seq);
int FEKTSetNullMinMaxAllFlag(OMobj_id obj, int mask, int seq);
int FEKTSetNullMinMaxEachFlag(OMobj_id obj, int mask, int seq);
