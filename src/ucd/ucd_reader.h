// The reader of data type "ucd": single-step UCD files (text or binary) into "out", and
// multi-step text files either one step at a time into "out" or all steps at once into the
// time-dependent "out_all" ("Store All Steps"). Also the type codes ("config" codes) of UCD files
// and the probes that compute them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/om/om.h"

struct KTreader_desc;

// The record the reader dispatch runs for "ucd".
const KTreader_desc* KTreader_desc_ucd();

// Record slots. The update returns 1, or -2 (a single-step file could not be read), -14 (empty
// file), -30 (step count below 1), -31 (no cycle type after the step count), -32 (a single-step
// file without node data and cell data). A multi-step file reports its own failures and
// returns 1.
int KTread_ucd_update(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
int KTucd_reader_delete(OMobj_id obj);
// The code of what was read: the code the probes give the file it came from.
int KTucd_reader_type_code(OMobj_id out);

// The type code of a node-data value count a, a cell-data value count b and a cell dimension d
// (1 lines, 2 surfaces, 3 volumes); 0 for any other d or a negative b, -32 without data.
int KTucd_config_code(int a, int b, int d);

// Probes (file name, open binary stream) → a type code or a negative error code; the stream is
// left rewound. "ucd2": text files. "ucd": text files of either form and binary files.
int KTprobe_ucd2(const char* file, FILE* fp);
int KTprobe_ucd(const char* file, FILE* fp);
// A binary file's type code; 0 when the file is not binary, -2 when it cannot be parsed.
int KTucd_binary_type_code(const char* file, FILE* fp);

// The type code of the multi-step reader's probe: the dimension of the first step's cells (2, or
// 3 with a solid among them) and the numbers of its node and cell values (text files) or
// components (binary step files); 0 for a dimension or count that cannot be, -32 without data.
int KTucd3_config_code(int dim, int64_t node_count, int64_t cell_count);
// That code of a text file, single-step or multi-step, or -2, -30, -31, -32; the stream is left
// rewound.
int KTucd3_text_type_code(FILE* fp);

// 0 empty, 1 first byte 5, 2 first byte 7, 3 text; the stream is rewound.
int KTucd_file_kind(FILE* fp);
// 1 multi-step, 0 single-step (binary and empty files too), or -30, -31, -32.
int KTucd_is_multi_step(FILE* fp);

// Reads a single-step file (text, or binary of either form) from the start of the stream into
// the field: 1, -14 for an empty file, -2 after a reported failure. The file name, when given,
// opens every report of a failed parse.
int KTucd_read_single_step(FILE* fp, OMobj_id out, const char* file = nullptr);

// Reads the single-step UCD file at path into the field (a "Field" object): 1 on success, -1
// when the file cannot be opened, -14 when it is empty, -2 after a reported failure. The plain
// entry for tests and tools that read back what the UCD writer wrote.
int KTucd_read_file(const char* path, OMobj_id field);
