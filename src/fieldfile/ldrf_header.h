#pragma once

// The header record of a field file: what the header scanner fills and the field reader reads.
// Everything is a value type, so saving and restoring the record is a plain copy.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "src/fieldfile/field_probe.h"
#include "src/fieldfile/ldrf_lexer.h"

// Per-step flag bits (KTLDRFstep::flags).
enum : uint32_t {
    KTLDRF_MIN_EXT = 0x2,
    KTLDRF_MAX_EXT = 0x4,
    KTLDRF_LABELS = 0x8,
    KTLDRF_MIN_VAL = 0x10,
    KTLDRF_MAX_VAL = 0x20,
    KTLDRF_UNITS = 0x40,
    KTLDRF_NULL_VAL = 0x80,
    KTLDRF_ALL_MIN_VAL = 0x100,
    KTLDRF_ALL_MAX_VAL = 0x200,
    KTLDRF_ALL_NULL_VAL = 0x400,
    KTLDRF_NSTEP_SEEN = 0x800,
    KTLDRF_DO_SEEN = 0x1000,
    KTLDRF_ENDDO_SEEN = 0x2000,
};

// Capacities of one step and of the file-wide lists.
inline constexpr int KTLDRF_MAX_VARS = 64;
inline constexpr int KTLDRF_MAX_COORDS = 10;
inline constexpr int KTLDRF_MAX_LIST = 100;      // numbers in one list statement
inline constexpr int KTLDRF_MAX_ERRORS = 512;    // codes kept in the error list
inline constexpr int KTLDRF_MAX_TIME_TEXT = 63;  // characters of a time string

// "Unset" markers for crop limits and downsize factors.
inline constexpr int64_t KTLDRF_CROP_UNSET = -2147483648LL;
inline constexpr float KTLDRF_FACTOR_UNSET = 1.1754944e-38f;

// File types of a source descriptor.
enum : int32_t { KTLDRF_ASCII = 0, KTLDRF_UNFORMATTED = 1, KTLDRF_BINARY = 2 };

// Where one variable or coordinate component of a step comes from.
struct KTLDRFdesc {
    std::string file;  // empty with has_file false: the header file itself
    bool has_file = false;
    int32_t filetype = -1;  // -1 not set, else KTLDRF_ASCII / _UNFORMATTED / _BINARY
    int64_t skip = 0, offset = 0, stride = 1;
    int32_t close = 1;
    int64_t file_pos = 0;  // reader-owned: where the next step continues (close 0)
};

// Where the time of a step comes from, or its value.
struct KTLDRFtime_desc {
    std::string file;
    bool has_file = false;
    int32_t filetype = -1;
    int32_t from_file = -1;  // -1 no TIME statement, 1 from a file, 0 a VALUE
    float value = 0;
    std::string text;  // at most KTLDRF_MAX_TIME_TEXT characters
    int64_t skip = 0, offset = 0, stride = 1;
    int32_t close = 1;
    int64_t file_pos = 0, aux_pos = 0;  // reader-owned
    float aux_value = 0;                // reader-owned
};

struct KTLDRFstep {
    KTLDRFstep();
    uint32_t flags = 0;
    int32_t no_variable = 1, no_coord = 1, no_time = 1;
    float min_val[KTLDRF_MAX_VARS], max_val[KTLDRF_MAX_VARS], null_val[KTLDRF_MAX_VARS];
    float min_ext[KTLDRF_MAX_COORDS], max_ext[KTLDRF_MAX_COORDS];
    float all_min_val = -1, all_max_val = -1, all_null_val = -1;
    KTLDRFdesc var[KTLDRF_MAX_VARS];
    KTLDRFdesc coord[KTLDRF_MAX_COORDS];
    KTLDRFtime_desc time;
    // The older language gives labels and units per step (at most KTLDRF_MAX_VARS each); the
    // current one for the whole file (KTLDRFheader::labels, units).
    std::vector<std::string> labels, units;
};

// A header that goes beyond what the record can hold (a component index, NSPACE, VECLEN, NDIM
// or a step past the step capacity), or gives a source option no file position can follow (a
// SKIP, OFFSET or STRIDE below 0), stops with this code and a message naming the item.
inline constexpr int32_t KTLDRF_ERR_LIMIT = 100059;
inline constexpr int KTLDRF_MAX_NDIM = KTLDRF_MAX_LIST;  // no crop list could hold more axes
inline constexpr int KTLDRF_MAX_STEPS = 100000;          // step capacity the reader accepts

// The error block: the header's error list and the data readers' detail values.
struct KTLDRFerrors {
    std::vector<int32_t> codes;  // at most KTLDRF_MAX_ERRORS; further codes are dropped
    std::string message;         // the last message written
    std::string token;           // text of the offending token
    int32_t line = 0;            // line at which the header stopped
    // Detail of a data error (component and item from 0): the bytes asked for and obtained by
    // the last short binary read, and where a value or a source was missing.
    int64_t requested = 0, obtained = 0, comp = 0, item = 0;
    std::string file_error;  // name of the file that failed
    void add(int32_t code);
    void clear();
    bool has(int32_t code) const;
};

struct KTLDRFheader {
    // The header language, set by the caller before the read: the older one stops at its first
    // error, has no completeness check, keeps labels and units per step, and leaves the input
    // right after its end-of-header mark.
    KTLDRFdialect dialect = KTLDRFdialect::Current;
    int32_t ndim = -1, nspace = -1;
    int64_t veclen = 1;
    int32_t uniform = 0, type = -1, size = 0, nstep = 1, stepno = 1;
    // The last NSTEP value as the header gives it (nstep holds it within the 32-bit range), for
    // telling the user when it cannot be taken as it stands.
    int64_t nstep_given = 1;
    std::string nstep_text;
    float time_value = 0;
    int32_t file_open = 0;  // 1 when the header ended with an end-of-header mark
    int32_t maxtime = 1;    // step capacity; set by the caller before the read
    std::vector<int64_t> dims;
    std::vector<std::string> labels, units;  // at most KTLDRF_MAX_VARS each
    uint32_t swap = 0, flip = 0, portable = 0;
    int64_t c_min[3] = {0, 0, 0}, c_max[3] = {0, 0, 0};
    float factor[3] = {1, 1, 1};
    int64_t given_dims[3] = {1, 1, 1};
    int64_t out_dims[3] = {1, 1, 1};
    float samp_step[3] = {1, 1, 1};
    int32_t crop_state = 0;         // 0 none, 1 the caller's values win, 2 from the header
    std::vector<KTLDRFstep> steps;  // maxtime entries after a read
    KTLDRFerrors errors;
};

// Reads the header of the field file open on fp into hdr. The caller sets maxtime, stepno's
// start (first_step), swap/flip/portable and, with crop_state 1, its own crop limits and
// factors beforehand. On success returns 1 with fp positioned at the start of the data section
// (or at the end of the file when there is none); 0 otherwise, the reason in the record's error
// list and reported once under "Read Field" with the file name. fp stays open and owned by the
// caller either way. Every reader has a record of its own: nothing here is shared.
int KTLDRFread_field_header(KTLDRFheader& hdr, FILE*& fp, const char* path, int first_step);

// Crop and downsize normalisation of a record whose header has been parsed.
void KTLDRFnormalise_crop(KTLDRFheader& hdr);
