#pragma once

// Reading the data of a field file: node data, coordinates and times of one step or of all
// steps, in every encoding the format allows, into platform fields. The header comes from the
// header scanner (ldrf_header.h); what the reader adds to its error list is kept beside it.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/om/om.h"
#include "src/fieldfile/ldrf_header.h"

// The reader's own part of the error block (the codes themselves go into the header record's
// list, after the header's own).
struct KTLDRFread_errors {
    int64_t bytes_requested = 0, bytes_obtained = 0;  // of the last short binary read
    int64_t comp = 0, item = 0;                       // where a data error arose, from 0
    std::string file;                                 // name of the file that failed
    void clear() { *this = KTLDRFread_errors{}; }
};
KTLDRFread_errors& KTLDRFcurrent_read_errors();

// Resets the whole error block: codes, header message, token and line, and the reader's part.
void KTLDRFclear_errors();

// Adds `code` to the error list (0 adds none) and reports "Problem reading file <path>:
// <detail>" under "Read Field".
void KTLDRFfail(const char* path, int code, const char* detail);

// ---- value readers ----

// Size in bytes of one value of a field-file data type (1 byte, 2 short, 4 int and float,
// 8 double); 0 for any other type.
int KTLDRFtype_size(int type);

// Reads `count` binary values of `type` from fp into dest: portable data is big-endian,
// native data is byte-swapped when `swap` is set. Read in pieces of at most 1e9 bytes straight
// into dest. A short read raises 100019 with the byte counts when `report` is set; 1 or 0.
int KTLDRFread_stuff_all(FILE* fp, int type, void* dest, int64_t count, int portable, int swap,
                         int report);

// Node selection of the crop and downsize in force, per axis: the first kept node, the
// sampling step, the number of kept nodes and the node count of the file. Kept node k of an
// axis is first + trunc(k * step + 0.5). Nothing is stored per node, so a header that lies
// about its sizes costs no memory here.
struct KTLDRFselection {
    int64_t first[3] = {0, 0, 0};
    float step[3] = {1, 1, 1};
    int64_t count[3] = {1, 1, 1};
    int64_t dims[3] = {1, 1, 1};
    int64_t kept_nodes() const { return count[0] * count[1] * count[2]; }
    int64_t file_nodes() const { return dims[0] * dims[1] * dims[2]; }
};
// Builds the selection from the record's normalised crop values; false when they lead outside
// an axis or do not give the record's resulting dimensions.
bool KTLDRFmake_selection(const KTLDRFheader& hdr, KTLDRFselection& sel);

// Reads binary values with node selection. mode 0 (or count 1): count values in order.
// mode 2: the axis lists of a rectilinear grid, each axis read whole and its selected entries
// kept. mode -a: one axis list (axis a - 1). Any other positive mode: the full grid in file
// order, keeping the selected nodes; each node carries `per_node` values. 1 or 0 (a short read
// raises no code).
int KTLDRFread_stuff2(FILE* fp, int type, void* dest, int64_t count, int portable, int swap,
                      int mode, const KTLDRFselection& sel, int ndim, int per_node);

// A relative file name of a descriptor becomes relative to the folder of the header file; an
// absolute name or one holding "$XP_PATH<" stays.
std::string KTLDRFresolve_file_name(const std::string& name, const char* path);

// ---- steps, saved state and errors of the reader module ----

// Step capacity prescan of the header on fp (rewound afterwards); stored as hdr.maxtime.
int KTLDRFcount_steps(FILE* fp, KTLDRFheader& hdr);

// Per-reader facts KTLDRFread_field carries between updates beside the header.
struct KTLDRFstep_state {
    int64_t data_start = -1;      // first byte of the data section
    std::vector<char> step_read;  // steps read since the fresh read (chained positions known)
    // Points of each step of a structured grid read with all steps: the all-steps field holds
    // one set of points, and the steps' grids may differ.
    std::vector<std::vector<float>> step_points;
};
KTLDRFstep_state& KTLDRFcurrent_step_state();

// What a reader object keeps between updates ("local_ptr"): the header of its file and the
// facts about its steps.
struct KTLDRFsaved_state {
    KTLDRFheader hdr;
    KTLDRFstep_state steps;
};
// A copy of the process-wide record with the crop of this read (the error list excepted).
KTLDRFsaved_state* KTLDRFsave_header();
// Copies a saved state, its crop values included, back into the process-wide record and
// consumes it; the record keeps its crop state and error list.
void KTLDRFrestore_header(KTLDRFsaved_state* saved);
// Releases the object's saved header ("local_ptr") and coordinate cache ("coord_ptr").
int KTLDRFfree_saved_state(OMobj_id reader);
// Publishes the error block into the reader object.
int KTLDRFreport_errors(OMobj_id reader);

// ---- the field read ----

struct KTLDRFread_args {
    OMobj_id reader = OMnull_obj;  // parent of the output fields; its parameters and caches
    const char* path = "";         // the header file
    int portable = 0, swap = 0, flip = 0;
    int first_read = 1;  // read the header afresh and create "Output_All"
    int store_all = 0;
};

// Reads step `stepno` (1-based) — or every step with store_all — of the file open on fp.
// nsteps is in and out. out_field receives the new single-step field, all_field the all-steps
// field (in: the existing one for a later read with store_all). time_text gets the step's time.
// 1 or 0 (after a report, the codes in the error list).
int KTLDRFread_field(const KTLDRFread_args& args, OMobj_id* out_field, OMobj_id* all_field,
                     FILE*& fp, int* nsteps, int stepno, std::string& time_text);

// Rewinds fp and reads the header with step 1; 1, or 0 after code 100034 and a report.
int KTLDRFreread_header(FILE*& fp, const char* path);

// Time values of the all-steps field from the steps' time texts; 1 or 0.
int KTLDRFset_time_values(const char* path, OMobj_id all_field);
// Stores a time line as step `step`'s time text: line ends removed, leading blanks skipped, at
// most 63 characters.
void KTLDRFset_time_text(const char* line, int step);

// Fills out_field with step `step` (0-based) of the all-steps field; copies the step's time
// text into time_text. 1 or 0.
int KTLDRFfield_extract(int step, const char* path, OMobj_id out_field, OMobj_id all_field,
                        std::string& time_text);
