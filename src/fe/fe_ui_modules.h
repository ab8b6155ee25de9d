// Small objects of the front end's panels: the selection keeper of a module list, the switch of
// the module panels' option entries, a counter of active users, the image-save index turned into
// the image writer's settings, and the kinds of data a field has.
#pragma once

#include "platform/om/om.h"

int FEKTSetUIModuleSelectItemUpdate(OMobj_id obj, int mask, int seq);
int FEKTCCtrlModPanelsInst(OMobj_id obj, int mask, int seq);
int FEKTCCtrlModPanelsUpdate(OMobj_id obj, int mask, int seq);
int FEKTCCtrlModPanelsUpdateActive(OMobj_id obj, int mask, int seq);
int FEKTCCtrlModPanelsDeinst(OMobj_id obj, int mask, int seq);
int FEKTRefCountInst(OMobj_id obj, int mask, int seq);
int FEKTRefCountActiveUpdate(OMobj_id obj, int mask, int seq);
int FEKTRefCountUpdate(OMobj_id obj, int mask, int seq);
int FEKTRefCountDeinst(OMobj_id obj, int mask, int seq);
int FEKTSetSaveUIToWriteImageUpdate(OMobj_id obj, int mask, int seq);
int FEKTCheckNnode_dataNcell_data(OMobj_id obj, int mask, int seq);
