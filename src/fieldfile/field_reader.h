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

// The older field reader: the same module on the older header language (its own header grammar,
// labels and units per step, no error list in the object). No data type leads to its record;
// its object ("Keltrova.KTolderFieldReader") takes the record in its instance method.
const KTreader_desc* KTreader_desc_field_older();
int KTread_field_instance(OMobj_id obj);
int KTread_field_update(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
// The configuration code of the field read, with no codes for more than five components.
int KTread_field_type_code(OMobj_id out);
// The object's instance method (object, event mask, sequence number).
int KTread_field_older_inst(OMobj_id obj, int event_mask, int seq);
