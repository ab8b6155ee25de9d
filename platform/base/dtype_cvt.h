// The value conversion behind every DTYPE and UTIL converting call, for per-type code that
// converts values itself. A plain cast from floating point to an integer type is undefined for
// NaN and out-of-range values; this one is defined for every input.
#pragma once

#include <cfloat>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

// Converts v to D: integer targets truncate toward zero and saturate to D's range, NaN gives
// 0; a float target saturates finite doubles to the largest float of their sign (infinities
// and NaN pass through); everything else is exact or rounds as usual.
template <typename D, typename S>
constexpr D DTYPEconvert(S v) {
    static_assert(std::is_arithmetic_v<D> && std::is_arithmetic_v<S>);
    if constexpr (std::is_floating_point_v<D>) {
        if constexpr (std::is_same_v<D, float> && std::is_same_v<S, double>) {
            if (v > static_cast<double>(FLT_MAX) && v <= DBL_MAX) return FLT_MAX;
            if (v < -static_cast<double>(FLT_MAX) && v >= -DBL_MAX) return -FLT_MAX;
        }
        return static_cast<D>(v);
    } else if constexpr (std::is_floating_point_v<S>) {
        const double d = static_cast<double>(v);
        if (d != d) return D(0);
        // Exclusive bounds of the values whose truncation fits: for 64-bit targets max + 1
        // rounds to 2^63 (or 2^64), which is the exact bound.
        constexpr double hi = static_cast<double>(std::numeric_limits<D>::max()) + 1.0;
        constexpr double lo = static_cast<double>(std::numeric_limits<D>::min()) - 1.0;
        if (d >= hi) return std::numeric_limits<D>::max();
        if (d <= lo) return std::numeric_limits<D>::min();
        return static_cast<D>(d);
    } else {
        if (std::cmp_less(v, std::numeric_limits<D>::min())) return std::numeric_limits<D>::min();
        if (std::cmp_greater(v, std::numeric_limits<D>::max()))
            return std::numeric_limits<D>::max();
        return static_cast<D>(v);
    }
}
