// Content probes of the geometry, polygon and molecule data types, and the records of the data
// types whose readers do nothing yet (qrv, pst, exp). Each probe takes (file name, open binary
// stream), returns a type code or a negative error code and leaves the stream rewound.
#pragma once

#include <cstdio>
#include <string>

struct KTreader_desc;
struct OMobj_id;

int KTcheck_cube(const char* file, FILE* fp);      // 47 density/potential, 48 orbitals, 0
int KTcheck_pdb(const char* file, FILE* fp);       // 46, or -2 for a "Microsoft" first line
int KTcheck_log(const char* file, FILE* fp);       // 49 for Gaussian output, else -2
int KTcheck_kgf(const char* file, FILE* fp);       // 51, -33 bad header, -34 too new a version
int KTcheck_lwo(const char* file, FILE* fp);       // 50
int KTcheck_dxf(const char* file, FILE* fp);       // 52
int KTcheck_polygon(const char* file, FILE* fp);   // 53
int KTcheck_triangle(const char* file, FILE* fp);  // 54
int KTcheck_qrv(const char* file, FILE* fp);       // 68
int KTcheck_pst(const char* file, FILE* fp);       // 69
int KTcheck_exp(const char* file, FILE* fp);       // 70

// Reads the first line of a KGF file (not rewound): 1 when it begins with the header text and
// its version (the number after the first colon, read as a float) is not above the limit; -33
// for another first line, -34 for a newer version, with what is wrong in *why (the first line
// shown as one readable line), for the caller to tell naming the file.
int KTkgf_check_header(FILE* fp, const char* header, double limit, std::string* why);

// Updates of the qrv, pst and exp records: nothing to read yet → 0.
int KTread_qrv(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
int KTread_pst(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
int KTread_exp(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);

// The records of qrv, pst and exp (type codes 68, 69, 70). The reader dispatch knows no such
// data types, so nothing selects them yet.
const KTreader_desc* KTreader_desc_qrv();
const KTreader_desc* KTreader_desc_pst();
const KTreader_desc* KTreader_desc_exp();
