// The tools of the front end's method macro: a method switched on in the macro makes its
// module in the application network (its "exec.relative"), working on the received field of the
// data set's reader; switched off, the module goes again.
#pragma once

#include "platform/om/om.h"

int FEKTMethodToolUpdate(OMobj_id obj, int mask, int seq);
