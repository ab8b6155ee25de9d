// How the per-type field operations read node data as single precision and store a computed
// value back into the data's own element type. Defined for every input: a value that is not a
// number or lies beyond a type's range never reaches a plain cast.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/base/dtype_cvt.h"

namespace kt_kernels {

// An element read as a float: integers converted, double rounded (saturating at the largest
// float of its sign).
template <typename T>
inline float element_as_float(T v) {
    return DTYPEconvert<float>(v);
}

// A computed single-precision value stored as T: float as it is, double widened; integer types
// truncate toward zero, 8- and 16-bit types keeping the low bits of the truncated value rather
// than clamping it (300.4 stored as a byte is 44, as stored results have always been), 32- and
// 64-bit types saturating at their range. A value that is not a number stores 0.
template <typename T>
inline T store_truncated(float v) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else if constexpr (sizeof(T) <= 2) {
        return static_cast<T>(DTYPEconvert<int64_t>(v));
    } else {
        return DTYPEconvert<T>(v);
    }
}

// One element of type T at the start of a value slot (or any address), and back.
template <typename T>
inline T load_element(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
inline void put_element(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// max + 1 in T's own arithmetic: integers wrap around to the bottom of their range, reals round
// (a float of 1e10 stays 1e10).
template <typename T>
inline T one_above(T max) {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(static_cast<U>(max) + U{1}));
    } else {
        return max + T{1};
    }
}

}  // namespace kt_kernels
