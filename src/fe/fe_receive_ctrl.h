// The receive control and the small methods around it: the shown member of a double-buffered
// output is linked into the front end's viewer network (built in the instance "FEKeltrova" on
// the first result of each kind), the link's switch follows the front-end switch, and the
// network goes when the front end is switched off.
#pragma once

#include <string>

#include "platform/om/om.h"

int FEKTSocketCtrlUpdateFrontEnd(OMobj_id obj, int mask, int seq);
int FEKTSocketCtrlUpdateSocketClose(OMobj_id obj, int mask, int seq);
int FEKTReceiveCtrlInst(OMobj_id obj, int mask, int seq);
int FEKTReceiveCtrlDeinst(OMobj_id obj, int mask, int seq);
int FEKTReceiveCtrlUpdate(OMobj_id obj, int mask, int seq);
int FEKTReceiveCtrlFrontEndUpdate(OMobj_id obj, int mask, int seq);
int FEKTReceiveAppDeinst(OMobj_id obj, int mask, int seq);
int FEKTBackGroundUpdate(OMobj_id obj, int mask, int seq);

// "FEKeltrova" under the instance root, made from its type when missing and make is true; the
// null id when it is not there (or cannot be made).
OMobj_id FEKTfind_front_end(bool make);

// The last part of an object's class path ("Keltrova.KTqrvFEReader" → "KTqrvFEReader").
std::string FEKTclass_leaf(OMobj_id obj);
// The object's whole class path, "" when it has none.
std::string FEKTclass_name(OMobj_id obj);

// The rectilinear points fix of an extracted field: the axis points share the coordinates of
// the corner they start from. points holds npoints = d1 + d2 (+ d3) points of comps floats.
// False (nothing changed) when the sizes do not fit.
bool FEKTfix_rect_points(float* points, int64_t size, const int64_t* dims, int ndim);

// The front-end mode of the command line: "FEKeltrova" made in the instance root; when the
// environment names the server's port ("FE_PORT", and its host "ZIV_HOST", else this machine),
// the link is pointed there and the front end switched on. → 1, 0 when it cannot be made.
int FEKTstart_front_end();
