// The user-data value helpers of the "struct" type.
#pragma once

#include "src/geom/ziv_udata.h"
#include "src/legacy/ziv_types.h"

UDATdefinition* UDATfind_type(const char* name);
void UDATset_native_align();
void* UDATalloc_value_by_name(const char* name);
// Passes a user-data value member by member: the address of every scalar and non-char array;
// a char array is refused (string argument). A null *cell gets a new value of the named type
// first (nothing when there is none); with fill set, its char arrays are then blank-filled.
int UDATadd_args(ZIVslot* argv, int* argc, ZIVslot* cell, const char* type_name, int fill);
