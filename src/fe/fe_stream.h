// The tagged field stream: each data message of a result set carries one item (its sub-code the
// tag) that builds a field step by step (dimensions, points, coordinates, node data, cell sets
// and their data, extents, an image) or sets a value of the receive object's parameter groups.
#pragma once

#include "platform/om/om.h"
#include "src/fe/fe_wire.h"

// Applies a field item to the field. An item whose payload is shorter than what it must hold,
// or whose values do not fit the field, is refused with one line (once per tag) and changes
// nothing. → 0.
int set_zedezud_obj(OMobj_id field, const FEKTMessage& m);

// Applies a parameter item to the receive object's "ucdParam" (grid type 4) or "fldParam". → 0.
int set_param_obj(OMobj_id receiver, int grid_type, const FEKTMessage& m);
