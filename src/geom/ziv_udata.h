// User-defined data of the legacy module interface: named structures of int, float, double and
// char members (scalars and arrays), built by the actions of the definition parser, laid out
// with native alignment, and carried member by member on the typed stream.
#pragma once

#include <cstdio>

#include "src/geom/geom_io.h"

struct UDATentry {
    char name[256];
    int kind;         // 0 int, 1 float, 2 double, 3 char
    int native_size;  // element size x the array sizes, plus the padding before the next member
    int xdr_size;     // element XDR size x the array sizes
    int* array_sizes;
    int narray_sizes;  // 0 for a scalar
    UDATentry* next;
};

struct UDATdefinition {
    char name[256];
    int nentries;
    UDATentry* first;
    int native_size;
    int xdr_size;
    UDATdefinition* next;
};

// ---- the parser's actions ----
void UDATmatch_keyword(const char* text);
void UDATadd_entry(const char* name);
void UDATadd_array_size(const char* text);
// The finished definition, or the known one of that name (the new one is then dropped).
UDATdefinition* UDATcomplete_definition(const char* name);
void UDATsyntax_error(int line, const char* message);
// The known definition of that name, or none.
UDATdefinition* UDATfind_definition(const char* name);

// ---- values ----
// A zeroed value of the definition, or none when memory runs out.
void* UDATalloc_value(UDATdefinition* def);
void UDATfree_value(void* value);
UDATdefinition* UDATvalue_definition(const void* value);
// Copies the value, first allocating *dst with the source's definition when it is none → 1.
int UDATcopy_value(void** dst, const void* src);

// ---- the binary form ----
int UDATwrite(ZIVwrite_func f, ZIVunixio* s, const void* value, int proto);
// Reads one value into a new block stored in *result (none when the record is unusable, after
// one message) → 0.
int UDATread(ZIVread_func f, ZIVunixio* s, void** result, int proto);

// ---- member access: 1, or 0 after a message ----
int ZIVudata_access(const char* routine, int kind, int out, void* value, const char* member,
                    void* buffer, int count);
int ZIVudata_get_string(void* value, const char* member, char* buffer, int count);
int ZIVudata_get_int(void* value, const char* member, int* buffer, int count);
int ZIVudata_get_float(void* value, const char* member, float* buffer, int count);
int ZIVudata_get_double(void* value, const char* member, double* buffer, int count);
int ZIVudata_set_string(void* value, const char* member, const char* buffer, int count);
int ZIVudata_set_int(void* value, const char* member, const int* buffer, int count);
int ZIVudata_set_float(void* value, const char* member, const float* buffer, int count);
int ZIVudata_set_double(void* value, const char* member, const double* buffer, int count);
int ZIVudata_data_offset(void* value, const char* member, const void* base, int* result);
void* ZIVudata_data_ptr(void* value, const char* member);
int ZIVudata_index_of(const void* address, const void* base, int size, int* result);

void UDATprint_definition(const UDATdefinition* def, FILE* out);
void UDATprint_definitions(FILE* out);
