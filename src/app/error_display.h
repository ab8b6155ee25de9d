// The error display (Keltrova.KTShowErrorMsg): collects the codes that the application's modules
// leave in their "err_no" or "error_code", keeps every code since the last "clear" in
// "error_codes", and binds "error_msg" to one line per code, the code and its symbol
// ("    -1:KTERR_CANT_OPEN"); code 100000 stands for the field reader's list of detail codes
// in "error_rdfld_params". When a code that is not 0 arrives "show_error" becomes 1, and the
// user is told what the new code means in sentences, once: in a box where a window can show
// one, else one line per cause on standard error; "show_error" then goes back to 0.
#pragma once

#include <string>
#include <vector>

#include "platform/om/om.h"

// The methods, registered by these names.
int KTShowErrorMsgInst(OMobj_id obj, int mask, int seq);
int KTShowErrorMsgUpdate(OMobj_id obj, int mask, int seq);
// Runs when "show_error" changes: tells the user of the newest code and lowers the flag.
int KTShowErrorMsgShow(OMobj_id obj, int mask, int seq);

// The V text of the field reader's detail block (lines ending in the line separator), "" when
// there is none; adds the block's lines to "nlines".
std::string KTShowErrorMsgFieldDetail(OMobj_id obj);

// The symbol of a code of the display's table, or null (100000 and codes without a line).
const char* KTerror_symbol(int code);
// The symbol of one of the field reader's detail codes, or null (the composed ones, 100001,
// 100018, 100019, 100029, 100041 and 100042, and codes without a line).
const char* KTfield_detail_symbol(int code);
// What a symbol means, as a sentence ("The file cannot be opened."), or null.
const char* KTerror_sentence(const char* symbol);
// The sentences that tell the user of the display's newest code, one per cause.
std::vector<std::string> KTerror_sentences(OMobj_id obj);
