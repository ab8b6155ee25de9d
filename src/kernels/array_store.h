// What the array kernels (array_ops.h) share: how a real result is stored in an element type,
// the unsigned type through which elements are moved bit for bit, and size arithmetic that
// cannot overflow.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/base/dtype_cvt.h"
#include "platform/base/err.h"

namespace kt_kernels {

// The float nearest to d, overflow included: beyond the halfway point above the largest
// float it is an infinity, as the hardware rounds (the platform's floats are IEEE 754, whose
// conversion is defined for every double).
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);
inline float nearest_float(double d) {
    return static_cast<float>(d);
}

// A real result in the element type: integers truncate toward zero and keep the low bits of
// that integer (a 64-bit one, saturated, so that NaN gives 0 and nothing is undefined); long
// saturates; float rounds to nearest; double is kept.
template <typename T>
T store_real(double r) {
    if constexpr (std::is_same_v<T, double>)
        return r;
    else if constexpr (std::is_same_v<T, float>)
        return nearest_float(r);
    else
        return static_cast<T>(DTYPEconvert<int64_t>(r));
}

// The unsigned type of an element's width: elements that are only moved go through it, so a
// NaN's payload or a negative zero is never touched by floating-point hardware.
template <typename T>
using ElementBits =
    std::conditional_t<sizeof(T) == 1, uint8_t,
                       std::conditional_t<sizeof(T) == 2, uint16_t,
                                          std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

// a × b into *r when it fits in a signed 64-bit count (both non-negative).
inline bool mul_count(int64_t a, int64_t b, int64_t* r) {
    return !__builtin_mul_overflow(a, b, r);
}

// The entries' one report of a type code outside 0 .. 6 → 0.
inline int32_t unknown_data_type(const char* routine) {
    ERRerror(routine, 0, ERR_ERROR, "unknown data type");
    return 0;
}

}  // namespace kt_kernels
