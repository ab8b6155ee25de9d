// Colouring data for a set of streamlines, each a polyline over consecutive nodes (the line list
// "poly_connect_list" holds the first and last node of every line). Three modules that the
// object definitions wire together:
//   KTStColorStartPointUpdate   the first node of every line ("out_coord_value", three floats
//                               per line, missing axes 0) and, with "length_flag", its length
//                               ("out_length_value"; in one dimension signed)
//   KTStColorEditCoordValue     one value per item from a vector per item, measured against a
//                               reference plane by "mode": 0/1 the projection on the plane's
//                               second/first direction, 2 the angle about its centre in
//                               [0, 2 pi), 3 the distance from its centre, 4 to 6 x, y or z;
//                               with "step_flag" quantised into "nsteps" steps
//   KTStColorSetNodeDataUpdate  one value per line spread over every node of that line
// Each reads "active" first and does nothing while it is 0, and sets "update" to 1 once its
// outputs are written. Inputs that are not there yet end the update quietly with 1; inputs that
// are there but cannot be used (indices outside the nodes, arrays too short for their counts)
// are refused with one line and 0, the outputs left as they were. Main thread only.
#pragma once

#include "platform/om/om.h"

int KTStColorStartPointUpdate(OMobj_id module, int event_mask, int seq);
int KTStColorEditCoordValue(OMobj_id module, int event_mask, int seq);
int KTStColorSetNodeDataUpdate(OMobj_id module, int event_mask, int seq);

// The angle of the unit vector whose parts along the plane's directions a and b are x and y,
// in [0, 2 pi). Where both are 0 the angle follows `state`, which the items before set
// (0 upper, 1 lower, 2 none; starts as upper), and every item updates it.
double KTStColor_angle(double x, double y, int* state);
