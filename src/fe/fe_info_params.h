// The grid the server reports it computed ("fld_params" or "ucd_params" of the control object)
// copied into the front-end reader's "info_params", so that everything reading the data set's
// description sees the computed grid; in sampling mode its ranges and labels also go into the
// sampling output field.
#pragma once

#include "platform/om/om.h"

// 0 when the front end's group cannot be made or no front-end reader exists, 1 without the
// application object, else the status of the last write ("gen_dummy").
int FEKTInfoParamsUpdate(OMobj_id control, int mask, int seq);

// The first child of the application object whose type is one of the front-end readers, or the
// null id.
OMobj_id FEKTfind_fe_reader(OMobj_id application);
