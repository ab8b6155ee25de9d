// What the scattered-to-uniform module shares with its threaded form.
#pragma once

#include "platform/om/om.h"

namespace kt_modules {

// The update of a scattered-to-uniform module object on `nthreads` threads (1: the calling
// thread alone): its parameters read and checked, then the worker → 1, or 0 after reporting.
int scat_to_unif_update(OMobj_id obj, int nthreads);

}  // namespace kt_modules
