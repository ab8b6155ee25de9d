// What the files of the legacy runtime share among themselves.
#pragma once

#include <string>
#include <vector>

#include "src/legacy/ziv_types.h"

struct ZIVparameter;

// Fill the slots of the built-in records: the scalar parameter types, "geom" and "struct"; and
// the record types (field, colormap, UCD, delta matrix) and geom's stream operations.
void ZIVinstall_parameter_types(ZIVdata_type* types);
void ZIVinstall_record_types(ZIVdata_type* types);

// A heap copy of a text (null for null).
char* ZIVstrdup(const char* text);

// The choices of a choice parameter: its choices text cut at each occurrence of the separator's
// first character (a blank when the separator is empty); the texts are left as they are.
std::vector<std::string> ZIVchoices(const ZIVparameter* p);
// 1 when a real bound stands for none (within 0.001 of 11.1).
int ZIVreal_unbound(const float* bound);
// The name of a holder's type ("" without one).
inline const char* ZIVholder_name(const ZIVtype_holder& h) {
    return h.type && h.type->name ? h.type->name : "";
}
