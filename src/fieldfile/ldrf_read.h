#pragma once

// Reading the data of a field file: node data, coordinates and times of one step or of all
// steps, in every encoding the format allows, into platform fields. The header comes from the
// header scanner (ldrf_header.h) into the state of the reader that reads the file.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/om/om.h"
#include "src/fieldfile/ldrf_header.h"

// Adds `code` to the error list (0 adds none) and reports "Problem reading file <path>:
// <detail>" under "Read Field".
void KTLDRFfail(KTLDRFerrors& errors, const char* path, int code, const char* detail);

// ---- value readers ----

// Size in bytes of one value of a field-file data type (1 byte, 2 short, 4 int and float,
// 8 double); 0 for any other type.
int KTLDRFtype_size(int type);

// Reads `count` binary values of `type` from fp into dest: portable data is big-endian,
// native data is byte-swapped when `swap` is set. Read in pieces of at most 1e9 bytes straight
// into dest. A short read raises 100019 with the byte counts in `report` when one is given; an
// unknown type raises 100033 there; 1 or 0.
int KTLDRFread_stuff_all(FILE* fp, int type, void* dest, int64_t count, int portable, int swap,
                         KTLDRFerrors* report);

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

// Everything one field reader keeps: the header of its file with the crop in force and the
// error block of its last update, what it knows of the file's steps, the coordinates of the
// last step that had them (a multi-step rectilinear or irregular file), and the store_all
// setting of its last fresh read. A reader object holds its own through "local_ptr"; a read
// made without a reader object makes one of its own. Two readers never share any of it.
struct KTLDRFstate {
    KTLDRFheader hdr;
    KTLDRFstep_state steps;
    std::vector<float> coords;
    bool has_coords = false;
    int last_store_all = 0;
    bool holds_file = false;  // hdr and steps describe the file of the last good read
    // The reader has written the crop values in force over the object's: until then they are
    // the ones its declaration gave.
    bool crop_published = false;
    // Drops what was learnt of a file; the crop settings, the errors and last_store_all stay.
    void forget_file() {
        steps = KTLDRFstep_state{};
        coords.clear();
        has_coords = false;
        holds_file = false;
    }
};
// The state of a reader object, made on first use; null when the object has no "local_ptr".
KTLDRFstate* KTLDRFstate_of(OMobj_id reader);
// Releases the state of a reader object ("local_ptr").
int KTLDRFfree_saved_state(OMobj_id reader);
// Publishes an error block into the reader object.
int KTLDRFreport_errors(OMobj_id reader, const KTLDRFerrors& errors);

// ---- the field read ----

struct KTLDRFread_args {
    OMobj_id reader = OMnull_obj;  // parent of the output fields and their parameters
    const char* path = "";         // the header file
    int portable = 0, swap = 0, flip = 0;
    int first_read = 1;  // read the header afresh and create "Output_All"
    int store_all = 0;
};

// Reads step `stepno` (1-based) — or every step with store_all — of the file open on fp, with
// and into the reader state `st` (a first read reads the header into it; a later one uses the
// header it holds). nsteps is in and out. out_field receives the new single-step field,
// all_field the all-steps field (in: the existing one for a later read with store_all).
// time_text gets the step's time. 1 or 0 (after a report, the codes in st's error list).
int KTLDRFread_field(KTLDRFstate& st, const KTLDRFread_args& args, OMobj_id* out_field,
                     OMobj_id* all_field, FILE*& fp, int* nsteps, int stepno,
                     std::string& time_text);

// Rewinds fp and reads the header into st with step 1; 1, or 0 after code 100034 and a report.
int KTLDRFreread_header(KTLDRFstate& st, FILE*& fp, const char* path);

// Time values of the all-steps field from the steps' time texts; 1 or 0.
int KTLDRFset_time_values(KTLDRFheader& hdr, const char* path, OMobj_id all_field);
// Stores a time line as step `step`'s time text: line ends removed, leading blanks skipped, at
// most 63 characters.
void KTLDRFset_time_text(KTLDRFheader& hdr, const char* line, int step);

// Fills out_field with step `step` (0-based) of the all-steps field; copies the step's time
// text into time_text. 1 or 0.
int KTLDRFfield_extract(KTLDRFstate& st, int step, const char* path, OMobj_id out_field,
                        OMobj_id all_field, std::string& time_text);
