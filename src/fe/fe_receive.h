// The receiver of the server's messages: the event loop wakes it when the socket has bytes, and
// it takes what has arrived without ever waiting, appending to the message under way however the
// peer cut its bytes. A whole message is applied (init info, a terminate request, a reply, an
// error report, grid types, field and parameter items, the end of a result set) to the receive
// object (Keltrova.FEKTreceive), whose outputs are double-buffered so that the viewers never show
// a half-built result. Each message has a time to arrive whole from its first byte (a timer of
// the event loop ends one that stalls or trickles); a peer that goes, lies about a length or
// misses its time is told to the user once, naming it, and the receiving stops.
#pragma once

#include "platform/om/om.h"

int FEKTSocketReceiveInst(OMobj_id obj, int mask, int seq);
int FEKTSocketReceiveUpdate(OMobj_id obj, int mask, int seq);
int FEKTSocketReceiveAddEvent(OMobj_id obj, int mask, int seq);
int FEKTSocketReceiveDelEvent(OMobj_id obj, int mask, int seq);
int FEKTSocketReceiveDeleteFields(OMobj_id obj, int mask, int seq);
int FEKTSocketReceiveDeinst(OMobj_id obj, int mask, int seq);

// One wake-up: what the socket has now (the event loop's callback; also for tests, which drive
// it).
void FEKTSocketReceiveTick(void* state);
