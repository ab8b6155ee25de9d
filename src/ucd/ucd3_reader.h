// The reader of data type "ucd3": multi-step UCD files, either one text file of steps or a step
// list that names one binary step file per step, shown one step at a time in "out" or all at
// once in the time-dependent "out_all" ("Store All Steps"); a single-step UCD file is read once
// as a file of one step. Also the probe of its files.
#pragma once

#include <cstdio>

#include "platform/om/om.h"

struct KTreader_desc;

// The record the reader dispatch runs for "ucd3": update and delete, no type code (what is read
// gets "done" 1).
const KTreader_desc* KTreader_desc_ucd3();

// Record slots. A new "filename" or "store_all" scans the file and shows step 1; a change of
// "forward", "backward" or "current_step" shows that step. 1, or -2 after a reported failure
// (-14 for an empty file). The object keeps its steps in "local_ptr"; a reader object without
// one shows the first step at every update.
int KTread_ucd3_update(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
int KTucd3_reader_delete(OMobj_id obj);

// The probe: (file name, open binary stream) → the type code of the file's first step, or -2,
// -30, -31, -32. The stream is left rewound.
int KTcheck_ucd3(const char* file, FILE* fp);
