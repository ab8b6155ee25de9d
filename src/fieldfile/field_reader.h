#pragma once

// The reader module of data type "field": reads a field file afresh, re-reads the current time
// step, or moves to another step, depending on what changed in the reader object, and leaves
// its outcome and every error code in the object's values.

#include <cstdio>

#include "platform/om/om.h"
#include "src/readers/kt_reader.h"

// The reader record of data type "field".
const KTreader_desc* KTreader_desc_field();

int KTfield_reader_instance(OMobj_id obj);
// 1 after a read, 0 when nothing was read, -2 on failure.
int KTfield_reader_update(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
int KTfield_reader_delete(OMobj_id obj);
// The configuration code of the field "out" refers to.
int KTfield_reader_type_code(OMobj_id out);
