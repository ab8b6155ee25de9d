// Animation of received results in the front end's 2D and 3D viewers: the selector that
// switches the viewer's animator on and picks the kind of animation (asking first when the
// animator runs), and the shot control that holds the automatic capture back while a result
// is being computed.
#pragma once

#include "platform/om/om.h"

int FEKTAnim2DExecInst(OMobj_id obj, int mask, int seq);
int FEKTAnim3DExecInst(OMobj_id obj, int mask, int seq);
int FEKTAnimExec2DUpdate(OMobj_id obj, int mask, int seq);
int FEKTAnimExec3DUpdate(OMobj_id obj, int mask, int seq);
int FEKTAnimExec2DOK(OMobj_id obj, int mask, int seq);
int FEKTAnimExec3DOK(OMobj_id obj, int mask, int seq);
int FEKTAnimModeCtrl2DInst(OMobj_id obj, int mask, int seq);
int FEKTAnimModeCtrl3DInst(OMobj_id obj, int mask, int seq);
int FEKTAnimModeCtrl2DExec(OMobj_id obj, int mask, int seq);
int FEKTAnimModeCtrl3DExec(OMobj_id obj, int mask, int seq);
int FEKTAnimModeCtrl2DUpdate(OMobj_id obj, int mask, int seq);
int FEKTAnimModeCtrl3DUpdate(OMobj_id obj, int mask, int seq);
int FEKTAnimModeCtrl2DDeinst(OMobj_id obj, int mask, int seq);
int FEKTAnimModeCtrl3DDeinst(OMobj_id obj, int mask, int seq);
