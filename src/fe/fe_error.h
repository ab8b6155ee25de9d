// The front end's error codes: the codes modules and the server report, collected by the
// error-message object (Keltrova.FEKTerror_msg) into one message line per code.
#pragma once

#include "platform/om/om.h"

// The message symbol of a code; "FEKT_ERR_DEFAULT_STR" for a code the table does not know.
const char* FEKTerror_symbol(int code);

int FEKTShowErrorMsgInst(OMobj_id obj, int mask, int seq);
int FEKTShowErrorMsgUpdate(OMobj_id obj, int mask, int seq);
