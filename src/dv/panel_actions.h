#pragma once

#include "platform/om/om.h"

// The range panel: a user range kept beside the data range, each end remembered once the user
// typed it, a margin around new data, and a fit back to the data. Every method → 1.
int KTDVUISetUserMinMax_user_min(OMobj_id panel, int event_mask, int seq);
int KTDVUISetUserMinMax_user_max(OMobj_id panel, int event_mask, int seq);
int KTDVUISetUserMinMax_field_min(OMobj_id panel, int event_mask, int seq);
int KTDVUISetUserMinMax_field_max(OMobj_id panel, int event_mask, int seq);
int KTDVUISetUserMinMax_fit_data(OMobj_id panel, int event_mask, int seq);
int KTDVUISetUserMinMax_fit(OMobj_id panel, int event_mask, int seq);
int KTDVUISetUserMinMax_middle(OMobj_id panel, int event_mask, int seq);

// An option box's selection kept twice, as the user picked it ("selectedItems_user") and as the
// network reads it ("selectedItems_param"), each side copied to the other only when they
// differ. → 1.
int KTSetOptionboxItemsUserUpdateFunc(OMobj_id module, int event_mask, int seq);
int KTSetOptionboxItemsParamUpdateFunc(OMobj_id module, int event_mask, int seq);

// Rewires "in", "fld_in", "fld_out" and "out" inside the module by "s2t_on". → 1.
int Change_s2tOut_update(OMobj_id module, int event_mask, int seq);
// Flags a field whose coordinate or node-data range looks like data read with the wrong byte
// order ("err_coord", "err_node"). → 1.
int KTDVxdr_check_update(OMobj_id module, int event_mask, int seq);
