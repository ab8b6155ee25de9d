// One flag byte per value of a scalar array: below, above or null, each with the caller's code.
// The extraction kernels flag every node with (0 below, 1 at or above, 2 null) before they
// classify cells by their vertices' flags.
#pragma once

#include <cstdint>

// For i < n: null code when the null flag is set and values[i] is the null value (for float and
// double also a NaN), else above code when values[i] >= level (inclusive) or > level
// (exclusive), else below code; each code stored as its low byte. The comparison with the level
// is exact for every type but long, whose values are compared as doubles. → 1 (also for n <= 0);
// 0 after reporting an unknown type code, nothing written.
int32_t UTILthreshold_scalar(int64_t n, const void* values, int32_t type, int32_t null_flag,
                             const void* null_value, int32_t inclusive, double level, int32_t below,
                             int32_t above, int32_t null_code, uint8_t* flags);
