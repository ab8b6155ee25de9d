// The receiver of the server's messages: a periodic callback of the event loop assembles each
// header without blocking, reads its payload and applies it (init info, a terminate request, a
// reply, an error report, grid types, field and parameter items, the end of a result set) to the
// receive object (Keltrova.FEKTreceive), whose outputs are double-buffered so that the viewers
// never show a half-built result.
#pragma once

#include "platform/om/om.h"

int FEKTSocketReceiveInst(OMobj_id obj, int mask, int seq);
int FEKTSocketReceiveUpdate(OMobj_id obj, int mask, int seq);
int FEKTSocketReceiveAddEvent(OMobj_id obj, int mask, int seq);
int FEKTSocketReceiveDelEvent(OMobj_id obj, int mask, int seq);
int FEKTSocketReceiveDeleteFields(OMobj_id obj, int mask, int seq);
int FEKTSocketReceiveDeinst(OMobj_id obj, int mask, int seq);

// One poll of the socket (the event loop's callback; also for tests, which drive it).
void FEKTSocketReceiveTick(void* state);
