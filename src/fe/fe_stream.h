// The tagged field stream: each data message of a result set carries one item (its sub-code the
// tag) that builds a field step by step (dimensions, points, coordinates, node data, cell sets
// and their data, extents, an image) or sets a value of the receive object's parameter groups.
#pragma once

#include <string>

#include "platform/om/om.h"
#include "src/fe/fe_wire.h"

// A refused item is told once per tag until this is called: at a new receiver and at the end of
// each result set, so that a server out of step that repeats itself is told once per result.
void FEKTstream_forget_refusals();

// Applies a field item to the field. An item whose payload is shorter than what it must hold,
// or whose values do not fit the field, is refused with one line (once per tag) and changes
// nothing. → 0.
int set_zedezud_obj(OMobj_id field, const FEKTMessage& m);

// Applies a parameter item to the receive object's "ucdParam" (grid type 4) or "fldParam". → 0.
int set_param_obj(OMobj_id receiver, int grid_type, const FEKTMessage& m);

// What a field built by items lacks of the values its counts announce: empty when it holds them
// all, else why not (for the user). `explicit_coords`: its nodes have coordinates of their own
// (a structured or unstructured grid); `needs_data`: a grid of nodes without node data is no
// result either. Reads only what is stored: an announced array that never came is not made.
std::string FEKTfield_lacks(OMobj_id field, bool explicit_coords, bool needs_data);
