// The STL writer: the triangle cell sets (those whose type name begins with "Tri") of one or
// more meshes as one STL file, binary or ASCII. It writes while its trigger is set and reports
// the end of a complete write in "end_trig".
#pragma once

#include "platform/om/om.h"

// The writer object's update method → 1 after a complete write; 0 when nothing or not
// everything was written ("end_trig" is then left alone).
int write_stl(OMobj_id obj, int event_mask, int seq);
