// The field tools of the application: principal stresses of a stress-tensor field and the
// glyphs that show them, vectors carried into a curvilinear grid's index space, downsized
// structured fields, a straight line between two points and a vector built from scalar
// components. Each is an update method registered by name; main thread only.
#pragma once

#include "platform/om/om.h"

// Principal values (veclen 3) and directions (veclen 9) of the symmetric tensors (veclen 6:
// xx, yy, zz, xy, yz, zx) of "fld_in" ("fld_switch" non-zero) or "fld2_in" into "fld_out", the
// range of the values into "minPstress" and "MaxPstress". 1, or 0 after a report.
int princStrVec_comp_func(OMobj_id module, int event_mask, int seq);

// Glyphs of those principal stresses: a diamond of two pyramids ("glyph_type" 0) or three
// crossed arrows per node, into "fld_out". 1, or 0 after a report.
int stress_glyph_func(OMobj_id module, int event_mask, int seq);

// The vectors of a structured "fld_in" expressed along its grid's index directions, on a
// uniform "fld_out" of the same dims. 1, or 0 after a report.
int JacobiTransVec_comp_func(OMobj_id module, int event_mask, int seq);

// "in" with every axis a reduced by "factor"[a], the nodes picked, not averaged; for
// coordinates per node, uniform and rectilinear fields. 1, or 0 after a report.
int KTDVdownsize_update(OMobj_id module, int event_mask, int seq);
int KTDVdownsize_unif_update(OMobj_id module, int event_mask, int seq);
int KTDVdownsize_rect_update(OMobj_id module, int event_mask, int seq);

// "line_dims" points evenly from "start_p" to "end_p" into "line_coord" and "line_connect"
// while "create_flag" is set. 1, or 0 after a report (coinciding points reset "create_flag").
int crt_line_update(OMobj_id module, int event_mask, int seq);

// A vector (veclen 3) of the scalar node-data components of "in" picked by "x_element",
// "y_element" and "z_element" (counted from 1; 0: zeros) into "out" while "select_opt" is 1.
int KTextr_vector_update(OMobj_id module, int event_mask, int seq);
