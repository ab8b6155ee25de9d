// Clamping of one component of a vector array to a minimum, a maximum or both.
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/base/dtype.h"
#include "platform/base/dtype_cvt.h"
#include "src/kernels/array_ops.h"
#include "src/kernels/array_store.h"

namespace {

// A limit in the element's type: integers truncate toward zero and are held to the type's
// range (a minimum of 300 on byte data raises every value to 255, not to 300's low bits);
// floats round to the nearest float, a finite limit beyond the float range to the largest.
template <typename T>
T limit_of(double v) {
    if constexpr (std::is_same_v<T, double>)
        return v;
    else
        return DTYPEconvert<T>(v);
}

// A switched-off limit is the far end of the type's range, which no value passes, so one loop
// serves every combination of the two flags and keeps the order of the tests: below first.
template <typename T>
constexpr T lowest() {
    if constexpr (std::is_floating_point_v<T>)
        return -std::numeric_limits<T>::infinity();
    else
        return std::numeric_limits<T>::min();
}

template <typename T>
constexpr T highest() {
    if constexpr (std::is_floating_point_v<T>)
        return std::numeric_limits<T>::infinity();
    else
        return std::numeric_limits<T>::max();
}

template <typename T>
bool is_null_value(T v, T null_value) {
    if constexpr (std::is_floating_point_v<T>)
        return v == null_value || (std::isnan(v) && std::isnan(null_value));
    else
        return v == null_value;
}

template <typename T, bool Null>
inline T clamped(T v, T null_value, T lo, T hi) {
    if (Null && is_null_value(v, null_value)) return null_value;
    return v < lo ? lo : (v > hi ? hi : v);
}

template <typename T, bool Null>
void clamp_loop(int64_t count, const T* src, int64_t veclen, T null_value, T lo, T hi, T* out) {
    if (veclen == 1) {
        // A scalar array: one stream in, one out, which the compiler can vectorise.
        for (int64_t i = 0; i < count; ++i) out[i] = clamped<T, Null>(src[i], null_value, lo, hi);
        return;
    }
    for (int64_t i = 0; i < count; ++i)
        out[i * veclen] = clamped<T, Null>(src[i * veclen], null_value, lo, hi);
}

}  // namespace

int32_t UTILclamp(int64_t count, const void* src, int32_t veclen, int32_t comp, int32_t type,
                  int32_t null_flag, const void* null_value, int32_t below, double minimum,
                  int32_t above, double maximum, void* out) {
    bool ok = true;
    const bool known = DTYPEdispatch(type, nullptr, [&]<typename T>() {
        if (count <= 0) return;
        int64_t values = 0;
        if (comp < 0 || comp >= veclen || !kt_kernels::mul_count(count, veclen, &values)) {
            ok = false;
            return;
        }
        const T lo = below && !std::isnan(minimum) ? limit_of<T>(minimum) : lowest<T>();
        const T hi = above && !std::isnan(maximum) ? limit_of<T>(maximum) : highest<T>();
        const T* s = static_cast<const T*>(src) + comp;
        T* o = static_cast<T*>(out) + comp;
        if (null_flag)
            clamp_loop<T, true>(count, s, veclen, *static_cast<const T*>(null_value), lo, hi, o);
        else
            clamp_loop<T, false>(count, s, veclen, T{}, lo, hi, o);
    });
    if (!known) return kt_kernels::unknown_data_type("UTILclamp");
    return ok ? 1 : 0;
}
