// The front end's link to the remote computation server: one TCP connection, opened as a client
// to "hostname" and "port", or, when that fails and "use_server" is set, by listening on "port"
// for the server to call. Methods of the link object (Keltrova.FEKTconnection).
#pragma once

#include "platform/om/om.h"

int FEKTSocketInst(OMobj_id obj, int mask, int seq);
int FEKTSocketUpdate(OMobj_id obj, int mask, int seq);
int FEKTSocketDeinst(OMobj_id obj, int mask, int seq);
