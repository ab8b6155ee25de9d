// Single-value conversions and small whole-array helpers over the data-type codes. Every
// conversion to an integer type saturates to the type's range and maps NaN to 0. An unknown
// type code is reported as "unknown data type" and gives 0.
#pragma once

#include <cstdint>

// The value at `value` (of type `dtype`) as a double / float.
double UTILtype_to_double(int dtype, const void* value);
float UTILtype_to_float(int dtype, const void* value);

// Stores the value in the type at dst → 1 (0 for an unknown type, dst untouched).
int UTILdouble_to_type(void* dst, double value, int dtype);
int UTILfloat_to_type(float value, int dtype, void* dst);

// Sets count elements at addr to the value in the type → 1.
int UTILinit_array(void* addr, int64_t count, double value, int dtype);

// 1 when every one of the count entries lies in [lo, hi], else 0.
int UTILcheck_list(const int64_t* list, int64_t count, int64_t lo, int64_t hi);

// Minimum / maximum of count tuples of veclen values, taken over every component, compared
// and written in the values' own type into out (sizeof the type bytes of an 8-byte buffer)
// → 1. NaN values of float data are passed over; when all are NaN the result is NaN. No value
// (count or veclen 0) gives 0 and leaves out untouched.
int UTILcalc_min(const void* values, int64_t count, int veclen, int dtype, void* out);
int UTILcalc_max(const void* values, int64_t count, int veclen, int dtype, void* out);
