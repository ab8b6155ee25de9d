#include "src/kernels/threshold.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/base/dtype.h"
#include "platform/base/err.h"

namespace {

template <typename T>
bool threshold_is_null(T v, T null_value) {
    if constexpr (std::is_floating_point_v<T>)
        return v == null_value || std::isnan(v) || std::isnan(null_value);
    else
        return v == null_value;
}

// The narrow integer types compare with the level rounded once to an integer: its ceiling for
// the inclusive test, its floor for the exclusive one, which gives the exact decision for
// every integer value. A level beyond the 32-bit range is held one past the range, so that
// every value lies below a level above it and above a level below it; a NaN level has no value
// at or above it.
int64_t rounded_level(double level, bool inclusive) {
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    if (std::isnan(level)) return int64_t{std::numeric_limits<int32_t>::max()} + 1;
    const double r = inclusive ? std::ceil(level) : std::floor(level);
    if (r > hi) return int64_t{std::numeric_limits<int32_t>::max()} + 1;
    if (r < lo) return int64_t{std::numeric_limits<int32_t>::min()} - 1;
    return static_cast<int64_t>(r);
}

template <typename T>
constexpr bool kNarrowInt = std::is_integral_v<T> && sizeof(T) <= 4;

template <typename T, bool Null, bool Inclusive, typename L>
void classify(int64_t n, const T* v, T null_value, L level, uint8_t below, uint8_t above,
              uint8_t null_code, uint8_t* flags) {
    for (int64_t i = 0; i < n; ++i) {
        if constexpr (Null) {
            if (threshold_is_null(v[i], null_value)) {
                flags[i] = null_code;
                continue;
            }
        }
        const L x = static_cast<L>(v[i]);
        const bool up = Inclusive ? x >= level : x > level;
        flags[i] = up ? above : below;
    }
}

template <typename T, typename L>
void classify_with(int64_t n, const T* v, bool null_flag, T nv, bool inclusive, L level,
                   uint8_t below, uint8_t above, uint8_t null_code, uint8_t* flags) {
    if (null_flag) {
        if (inclusive)
            classify<T, true, true>(n, v, nv, level, below, above, null_code, flags);
        else
            classify<T, true, false>(n, v, nv, level, below, above, null_code, flags);
    } else {
        if (inclusive)
            classify<T, false, true>(n, v, nv, level, below, above, null_code, flags);
        else
            classify<T, false, false>(n, v, nv, level, below, above, null_code, flags);
    }
}

}  // namespace

int32_t UTILthreshold_scalar(int64_t n, const void* values, int32_t type, int32_t null_flag,
                             const void* null_value, int32_t inclusive, double level, int32_t below,
                             int32_t above, int32_t null_code, uint8_t* flags) {
    const bool known = DTYPEdispatch(type, nullptr, [&]<typename T>() {
        if (n <= 0) return;
        const T* v = static_cast<const T*>(values);
        const T nv = null_flag ? *static_cast<const T*>(null_value) : T{};
        const auto b = static_cast<uint8_t>(below);
        const auto a = static_cast<uint8_t>(above);
        const auto z = static_cast<uint8_t>(null_code);
        if constexpr (kNarrowInt<T>)
            classify_with<T>(n, v, null_flag != 0, nv, inclusive != 0,
                             rounded_level(level, inclusive != 0), b, a, z, flags);
        else
            classify_with<T>(n, v, null_flag != 0, nv, inclusive != 0, level, b, a, z, flags);
    });
    if (known) return 1;
    ERRerror("UTILthreshold_scalar", 0, ERR_ERROR, "unknown data type");
    return 0;
}
