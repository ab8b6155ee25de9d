#pragma once

// Probe for files of data type "field" and the configuration codes of fields.

#include <cstdint>
#include <cstdio>

// A positive configuration code, 0 for an NDIM that no configuration covers, or a negative
// reason: -4 not a field file, -6 NDIM, -8 NSPACE, -9 data type, -7 VECLEN, -10 grid kind,
// -11 a dimension missing or below 1. Reads only the header; path is not used.
int KTprobe_field(const char* path, FILE* fp);

// Configuration code of a field; shared by the probe and the reader so the two cannot drift.
// type is the DTYPE code of the node data, uniform the grid kind (0 uniform).
int KTfield_type_code(int ndim, int nspace, int64_t veclen, int uniform, int type);
