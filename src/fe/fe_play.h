// The front end's automatic and stepped requests: the sampling control, which asks for a
// sampled result on its own once the server's initial information is in, and the offset and
// time step players, which ask for one step after another as the results arrive.
#pragma once

#include "platform/om/om.h"

int FEKTSamplingCtrlInst(OMobj_id obj, int mask, int seq);
int FEKTSamplingCtrlInitInfoReceiveUpdate(OMobj_id obj, int mask, int seq);
int FEKTSamplingCtrlRecvUpdate(OMobj_id obj, int mask, int seq);
int FEKTSamplingCtrlDtypeUpdate(OMobj_id obj, int mask, int seq);

int FEKTOffsetStepCtrlInst(OMobj_id obj, int mask, int seq);
int FEKTOffsetStepCtrlUpdate(OMobj_id obj, int mask, int seq);
int FEKTOffsetStepCtrlDeinst(OMobj_id obj, int mask, int seq);
int FEKTOffsetStepCtrlReset(OMobj_id obj, int mask, int seq);
int FEKTOffsetStepCtrlRun(OMobj_id obj, int mask, int seq);
int FEKTOffsetStepCtrlStop(OMobj_id obj, int mask, int seq);
int FEKTOffsetStepCtrlReciveCtrlUpdate(OMobj_id obj, int mask, int seq);
int FEKTOffsetStepCtrlCurrentStep(OMobj_id obj, int mask, int seq);
int FEKTOffsetStepCtrlSetStart(OMobj_id obj, int mask, int seq);
int FEKTOffsetStepCtrlSetEnd(OMobj_id obj, int mask, int seq);

int FEKTTimeStepCtrlInst(OMobj_id obj, int mask, int seq);
int FEKTTimeStepCtrlUpdate(OMobj_id obj, int mask, int seq);
int FEKTTimeStepCtrlDeinst(OMobj_id obj, int mask, int seq);
int FEKTTimeStepCtrlRun(OMobj_id obj, int mask, int seq);
int FEKTTimeStepCtrlCycle(OMobj_id obj, int mask, int seq);
int FEKTTimeStepCtrlStop(OMobj_id obj, int mask, int seq);
int FEKTTimeStepCtrlReciveCtrlUpdate(OMobj_id obj, int mask, int seq);
int FEKTTimeStepCtrlCurrentStep(OMobj_id obj, int mask, int seq);
int FEKTTimeStepCtrlSetStart(OMobj_id obj, int mask, int seq);
int FEKTTimeStepCtrlSetEnd(OMobj_id obj, int mask, int seq);
int FEKTTimeStepCtrlReset(OMobj_id obj, int mask, int seq);

namespace kt::fe {
// The pause a running player makes before it asks for the next step (500 ms): it gives the
// viewers the time to show the step that has just arrived. Tests and benchmarks that drive
// the players step by step set it to 0; returns the previous pause.
int set_step_pause_ms(int ms);
}  // namespace kt::fe
