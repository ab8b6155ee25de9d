// The UCD module reader and writer: one single-step UCD file into a field and one field out to
// a UCD file, through the field services alone. Both are front ends: the parsing is the UCD
// readers' parser (ucd_parse.h through KTucd_read_file) and the encoding the one encoder of UCD
// files (ucd_writer_encode.h).
#pragma once

#include "platform/om/om.h"

// The file's form by its first byte: 1 for 5 (old binary), 2 for 7 (binary), 3 for any other
// byte (text), 0 for an empty file and for a file that does not open (that one reported under
// "read ucd").
int read_ucd_file_type(const char* path);

// Reads one UCD file, text or binary, into the field → 1, or 0 after a report. A file that does
// not open or is empty leaves the field untouched; any later failure leaves it emptied or as far
// as it was built.
int read_ucd(const char* path, OMobj_id field);

// Writes the field to a UCD file: format 0 the binary form, any other value text → 1, or 0
// after one report under "write_ucd". Everything the file cannot hold (a cell set of a type
// outside Point, Line, Tri, Quad, Tet, Pyr, Prism and Hex; cell sets with different numbers of
// cell-data components) is refused before the file is opened, and a failed write leaves the
// file that was there as it was.
int write_ucd(OMobj_id field, const char* filename, int format);

// The writer module's update: "in" (the field), "filename", "format" (0 when unset).
int DVwrite_ucd_update(OMobj_id obj, int event_mask, int seq);
