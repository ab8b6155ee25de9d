// Blending of two arrays of one type with one factor: a + (b - a) × t, element by element.
#include <cstdint>
#include <type_traits>

#include "platform/base/dtype.h"
#include "src/kernels/array_ops.h"
#include "src/kernels/array_store.h"

namespace {

// b - a as the element type forms it, as a double. Integers subtract in a type wide enough for
// every pair (int pairs in 64 bits, long pairs in 128), so that values of opposite signs far
// apart do not wrap; float data subtracts in single precision, which can lose the smaller
// value: a = 1e8, b = 1 blend at t = 1 to 0.
template <typename T>
double difference(T a, T b) {
    if constexpr (std::is_same_v<T, float>)
        return static_cast<double>(b - a);
    else if constexpr (std::is_same_v<T, double>)
        return b - a;
    else if constexpr (std::is_same_v<T, int64_t>)
        return static_cast<double>(static_cast<__int128>(b) - static_cast<__int128>(a));
    else
        return static_cast<double>(static_cast<int64_t>(b) - static_cast<int64_t>(a));
}

template <typename T>
void blend(int64_t count, double t, const T* a, const T* b, T* dst) {
    // Each element is read from both sources before it is written, so dst may be a or b.
    for (int64_t i = 0; i < count; ++i) {
        const T x = a[i];
        const T y = b[i];
        const double r = difference(x, y) * t + static_cast<double>(x);
        dst[i] = kt_kernels::store_real<T>(r);
    }
}

}  // namespace

int32_t UTILinterpolate(int64_t count, double t, int32_t type, const void* a, const void* b,
                        void* dst) {
    const bool known = DTYPEdispatch(type, nullptr, [&]<typename T>() {
        if (count > 0)
            blend<T>(count, t, static_cast<const T*>(a), static_cast<const T*>(b),
                     static_cast<T*>(dst));
    });
    return known ? 1 : kt_kernels::unknown_data_type("UTILinterpolate");
}
