// The info reader: reads the info file its "filename" names, checks it and publishes it as its
// "info_params" group, which the rest of the front end reads (Keltrova.FEKTinfo_reader).
#pragma once

#include <string>

#include "platform/om/om.h"
#include "src/fe/fe_info.h"

int FEKTInfoReaderInst(OMobj_id obj, int mask, int seq);
int FEKTInfoReaderUpdate(OMobj_id obj, int mask, int seq);
int FEKTInfoReaderDeinst(OMobj_id obj, int mask, int seq);

// 1 to accept the record, 0 to refuse it; the codes of what it found in the reader's
// "error_code" (the last one stays).
int FEKTInfoCheck(FEKTInfoRecord* record, OMobj_id reader);
// Writes the record into the "info_params" group → 1.
int FEKTInfoToParams(OMobj_id info_params, FEKTInfoRecord* record);

// A time-series file name: the pattern with its one integer conversion formatted with the step;
// *ok false (and "") when the pattern holds any other conversion or the name grows too long.
std::string FEKTformat_step_name(const std::string& pattern, int step, bool* ok);
