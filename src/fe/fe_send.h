// The sender of the front end's messages to the server over the link's connected socket "sd":
// init info, the pipeline as an XML document ("xml_str"), a command file, terminate and exit.
// Methods of the sender object (Keltrova.FEKTsocket_send); each sends its message when it runs.
#pragma once

#include "platform/om/om.h"

int FEKTSocketSendInst(OMobj_id obj, int mask, int seq);
int FEKTSocketSendUpdate(OMobj_id obj, int mask, int seq);
int FEKTSocketSendInitInfo(OMobj_id obj, int mask, int seq);
int FEKTSocketSendXML(OMobj_id obj, int mask, int seq);
int FEKTSocketSendSendCommandFile(OMobj_id obj, int mask, int seq);
int FEKTSocketSendTerminate(OMobj_id obj, int mask, int seq);
int FEKTSocketSendExit(OMobj_id obj, int mask, int seq);
int FEKTSocketSendDeinst(OMobj_id obj, int mask, int seq);
