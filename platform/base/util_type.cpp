/*
 * Turns a run-time type code into a C++ type through DTYPEdispatch and runs a small templated
 * lambda for that type, which converts one value, fills an array or finds an extreme. The public
 * functions are mostly thin wrappers that hand their own name to the shared helpers, so an error
 * report names the routine the caller used. UTILcheck_list stands apart: it takes 64-bit integers
 * only, does no dispatch and may spread its work over the thread pool. No state is kept between
 * calls.
 */
#include "platform/base/util_type.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

#include "platform/base/dtype.h"
#include "platform/base/dtype_cvt.h"
#include "platform/base/err.h"
#include "platform/base/thread_pool.h"

namespace {

// Single values may sit unaligned in a record or header buffer, so they are moved bytewise.
template <typename T>
T load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// The result stays 0 when value is null or the type is unknown, so a caller cannot tell a failure
// from a stored zero by the result alone.
template <typename R>
R type_to(const char* routine, int dtype, const void* value) {
    R out = 0;
    if (!value) {
        ERRverror(routine, ERR_ERROR, "null value pointer");
        return out;
    }
    DTYPEdispatch(dtype, routine, [&]<typename T>() { out = DTYPEconvert<R>(load<T>(value)); });
    return out;
}

template <typename V>
int to_type(const char* routine, void* dst, V value, int dtype) {
    if (!dst) {
        ERRverror(routine, ERR_ERROR, "null destination");
        return 0;
    }
    return DTYPEdispatch(dtype, routine,
                         [&]<typename T>() { store<T>(dst, DTYPEconvert<T>(value)); })
               ? 1
               : 0;
}

// A NaN is the one value that differs from itself. For integer types the test is a constant false.
template <typename T>
bool is_nan(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        return v != v;
    } else {
        return false;
    }
}

// Extreme of n values: `better(a, b)` is true when a should replace b.
template <typename Better>
int calc_extreme(const char* routine, const void* values, int64_t count, int veclen, int dtype,
                 void* out, Better better) {
    if (count < 0 || veclen < 0) {
        ERRverror(routine, ERR_ERROR, "invalid element count %lld (veclen %d)",
                  static_cast<long long>(count), veclen);
        return 0;
    }
    // Tested by division before the product is formed, because signed overflow is undefined. With
    // veclen 3 the largest count let through is 3074457345618258602.
    if (veclen > 0 && count > INT64_MAX / veclen) {
        ERRverror(routine, ERR_ERROR, "element count %lld times veclen %d is too large",
                  static_cast<long long>(count), veclen);
        return 0;
    }
    const int64_t n = count * veclen;
    // Comes before the null test, so an empty array may have null pointers and gives 0 without a
    // report.
    if (n == 0) return 0;
    if (!values || !out) {
        ERRverror(routine, ERR_ERROR, "null array argument");
        return 0;
    }
    return DTYPEdispatch(dtype, routine,
                         [&]<typename T>() {
                             const T* v = static_cast<const T*>(values);
                             // A NaN in best gives way to whatever follows, and a later NaN never
                             // replaces a number. For a minimum, {NaN, 4, 2} goes NaN, 4, 2, and
                             // {3, NaN, 1} goes 3, 3, 1.
                             T best = v[0];
                             for (int64_t i = 1; i < n; ++i) {
                                 if (is_nan(best) || (!is_nan(v[i]) && better(v[i], best))) {
                                     best = v[i];
                                 }
                             }
                             store<T>(out, best);
                         })
               ? 1
               : 0;
}

}  // namespace

double UTILtype_to_double(int dtype, const void* value) {
    return type_to<double>("UTILtype_to_double", dtype, value);
}

float UTILtype_to_float(int dtype, const void* value) {
    return type_to<float>("UTILtype_to_float", dtype, value);
}

// The destination comes first here but last in UTILfloat_to_type.
int UTILdouble_to_type(void* dst, double value, int dtype) {
    return to_type("UTILdouble_to_type", dst, value, dtype);
}

int UTILfloat_to_type(float value, int dtype, void* dst) {
    return to_type("UTILfloat_to_type", dst, value, dtype);
}

int UTILinit_array(void* addr, int64_t count, double value, int dtype) {
    static const char kRoutine[] = "UTILinit_array";
    if (count < 0) {
        ERRverror(kRoutine, ERR_ERROR, "invalid element count %lld", static_cast<long long>(count));
        return 0;
    }
    if (count > 0 && !addr) {
        ERRverror(kRoutine, ERR_ERROR, "null destination");
        return 0;
    }
    // A count of 0 still goes through the dispatch, so an unknown type gives 0 even when there is
    // nothing to fill.
    return DTYPEdispatch(dtype, kRoutine,
                         [&]<typename T>() {
                             const T v = DTYPEconvert<T>(value);
                             T* a = static_cast<T*>(addr);
                             for (int64_t i = 0; i < count; ++i) a[i] = v;
                         })
               ? 1
               : 0;
}

int UTILcheck_list(const int64_t* list, int64_t count, int64_t lo, int64_t hi) {
    // An empty list passes even when it is null; a null list with entries fails without a report.
    if (count <= 0) return 1;
    if (!list) return 0;
    // Blocks are checked whole, without a branch per entry (the compiler's vector loop); the
    // connectivity of a large mesh is checked in stretches on the pool.
    constexpr int64_t kBlock = 4096;
    constexpr int64_t kStretch = int64_t{1} << 18;
    std::atomic<bool> bad{false};
    auto check = [&](int64_t a, int64_t b) {
        // The flag is read once per block, so after a bad entry each thread finishes at most the
        // block it is in. Relaxed order is enough: the flag guards no other data, and parallel_for
        // waits for its chunks before the final load.
        for (int64_t at = a; at < b && !bad.load(std::memory_order_relaxed); at += kBlock) {
            const int64_t end = std::min(b, at + kBlock);
            bool out = false;
            for (int64_t i = at; i < end; ++i) out |= (list[i] < lo) | (list[i] > hi);
            if (out) bad.store(true, std::memory_order_relaxed);
        }
    };
    // The pool is used from 1048576 entries, which makes four chunks of 64 blocks each. The answer
    // travels in bad, not in the loop's result.
    if (count < 4 * kStretch || kt::thread_count() < 2)
        check(0, count);
    else
        kt::parallel_for(int64_t{0}, count, kStretch,
                         [&](int64_t a, int64_t b, int) { check(a, b); });
    return bad.load() ? 0 : 1;
}

// The comparison runs in the array's own type, so integers are not rounded through double.
int UTILcalc_min(const void* values, int64_t count, int veclen, int dtype, void* out) {
    return calc_extreme("UTILcalc_min", values, count, veclen, dtype, out,
                        [](auto a, auto b) { return a < b; });
}

int UTILcalc_max(const void* values, int64_t count, int veclen, int dtype, void* out) {
    return calc_extreme("UTILcalc_max", values, count, veclen, dtype, out,
                        [](auto a, auto b) { return a > b; });
}
