// Masking of node data by a threshold on one component of another array, of any pair of data
// types: 49 members behind a two-level dispatcher that brings the bounds into the threshold
// type's comparison and the fill value into the data type once per call.
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/base/dtype.h"
#include "platform/base/dtype_cvt.h"
#include "src/kernels/array_ops.h"
#include "src/kernels/array_store.h"

namespace {

using kt_kernels::ElementBits;

// The comparison of a threshold type: its own precision for floats, 64-bit integers for every
// integer type (exactly the 32-bit comparison of the narrow ones wherever a bound fits it, and
// still right where one does not).
template <typename TT>
using Compare = std::conditional_t<std::is_floating_point_v<TT>, TT, int64_t>;

// A bound in the comparison: truncated toward zero for integers, rounded to the nearest float.
template <typename L>
L bound_of(double b) {
    if constexpr (std::is_same_v<L, double>)
        return b;
    else if constexpr (std::is_same_v<L, float>)
        return kt_kernels::nearest_float(b);
    else
        return DTYPEconvert<int64_t>(b);
}

template <typename L>
constexpr L lowest_bound() {
    if constexpr (std::is_floating_point_v<L>)
        return -std::numeric_limits<L>::infinity();
    else
        return std::numeric_limits<L>::min();
}

template <typename L>
constexpr L highest_bound() {
    if constexpr (std::is_floating_point_v<L>)
        return std::numeric_limits<L>::infinity();
    else
        return std::numeric_limits<L>::max();
}

// The once-per-call part of a member: the range in the comparison, and whether a bound lies so
// far out that no value of the threshold type passes it.
template <typename L>
struct Range {
    bool any = false;  // a bound is in force: a NaN threshold value lies outside
    bool none_pass = false;
    L lo = lowest_bound<L>();
    L hi = highest_bound<L>();
};

template <typename TT>
Range<Compare<TT>> range_of(bool lo_flag, double lower, bool hi_flag, double upper) {
    using L = Compare<TT>;
    Range<L> r;
    // A NaN bound is no bound.
    if (lo_flag && !std::isnan(lower)) {
        r.any = true;
        r.lo = bound_of<L>(lower);
        // Only a 64-bit integer reaches the end of the comparison's range.
        if constexpr (std::is_same_v<TT, int64_t>) r.none_pass = r.none_pass || lower >= 0x1p63;
    }
    if (hi_flag && !std::isnan(upper)) {
        r.any = true;
        r.hi = bound_of<L>(upper);
        if constexpr (std::is_same_v<TT, int64_t>) r.none_pass = r.none_pass || upper < -0x1p63;
    }
    return r;
}

// 1 when node value v passes, else 0. Formed with integer operations only, so that the
// scalar loops compile without branches (a mask rejects about as many nodes as it passes) and
// vectorise. nv_nan is 1 when the null value is a NaN: NaN values then are null.
template <typename TT, bool Null, bool Bounds>
inline uint32_t passes(TT v, TT null_value, uint32_t nv_nan, const Range<Compare<TT>>& r) {
    using L = Compare<TT>;
    uint32_t ok = 1;
    if constexpr (Null) {
        uint32_t is_null = static_cast<uint32_t>(v == null_value);
        if constexpr (std::is_floating_point_v<TT>)
            is_null |= static_cast<uint32_t>(v != v) & nv_nan;
        ok = is_null ^ 1u;
    }
    if constexpr (Bounds) {
        // "Inside" as two true comparisons, so that a NaN value is outside every range.
        const L c = static_cast<L>(v);
        ok &= static_cast<uint32_t>(c >= r.lo) & static_cast<uint32_t>(c <= r.hi);
    }
    return ok;
}

// The data element where ok is 1, the fill where it is 0, without a branch.
template <typename B>
inline B select(uint32_t ok, B data, B fill) {
    const B keep = static_cast<B>(B{0} - static_cast<B>(ok));
    return static_cast<B>((data & keep) | (fill & static_cast<B>(~keep)));
}

template <typename TT, typename B, bool Null, bool Bounds>
void mask_loop(int64_t count, const TT* x, int64_t stride, TT nv, uint32_t nv_nan,
               const Range<Compare<TT>>& r, const B* data, int64_t veclen, B fill, B* dst) {
    if (veclen == 1 && stride == 1) {
        // The common mask of a scalar by itself or a scalar beside it: one stream in, one out.
        for (int64_t i = 0; i < count; ++i)
            dst[i] = select(passes<TT, Null, Bounds>(x[i], nv, nv_nan, r), data[i], fill);
        return;
    }
    if (veclen == 1) {
        for (int64_t i = 0; i < count; ++i)
            dst[i] = select(passes<TT, Null, Bounds>(x[i * stride], nv, nv_nan, r), data[i], fill);
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        B* out = dst + i * veclen;
        if (passes<TT, Null, Bounds>(x[i * stride], nv, nv_nan, r)) {
            const B* in = data + i * veclen;
            for (int64_t c = 0; c < veclen; ++c) out[c] = in[c];
        } else {
            for (int64_t c = 0; c < veclen; ++c) out[c] = fill;
        }
    }
}

// The member of one (threshold type, data type) pair.
template <typename TT, typename TD>
void mask(int64_t count, const void* tvals, int64_t stride, int64_t offset, bool null_flag,
          const void* null_value, bool lo_flag, double lower, bool hi_flag, double upper,
          const void* data, int64_t veclen, double fill, void* dst) {
    using B = ElementBits<TD>;
    const auto r = range_of<TT>(lo_flag, lower, hi_flag, upper);
    const TD f = kt_kernels::store_real<TD>(fill);
    B fill_bits;
    static_assert(sizeof fill_bits == sizeof f);
    __builtin_memcpy(&fill_bits, &f, sizeof f);
    const TT* x = static_cast<const TT*>(tvals) + offset;
    const TT nv = null_flag ? *static_cast<const TT*>(null_value) : TT{};
    uint32_t nv_nan = 0;
    if constexpr (std::is_floating_point_v<TT>) nv_nan = std::isnan(nv) ? 1u : 0u;
    const B* in = static_cast<const B*>(data);
    B* out = static_cast<B*>(dst);
    if (r.none_pass) {
        for (int64_t i = 0; i < count * veclen; ++i) out[i] = fill_bits;
    } else if (null_flag) {
        if (r.any)
            mask_loop<TT, B, true, true>(count, x, stride, nv, nv_nan, r, in, veclen, fill_bits,
                                         out);
        else
            mask_loop<TT, B, true, false>(count, x, stride, nv, nv_nan, r, in, veclen, fill_bits,
                                          out);
    } else {
        if (r.any)
            mask_loop<TT, B, false, true>(count, x, stride, nv, nv_nan, r, in, veclen, fill_bits,
                                          out);
        else
            mask_loop<TT, B, false, false>(count, x, stride, nv, nv_nan, r, in, veclen, fill_bits,
                                           out);
    }
}

}  // namespace

int32_t UTILthreshold(int64_t count, const void* tvals, int32_t stride, int32_t offset,
                      int32_t ttype, int32_t null_flag, const void* null_value, int32_t lo_flag,
                      double lower, int32_t hi_flag, double upper, const void* data, int32_t veclen,
                      int32_t dtype, double fill, void* dst) {
    bool ok = true;
    bool known_data = true;
    const bool known = DTYPEdispatch(ttype, nullptr, [&]<typename TT>() {
        known_data = DTYPEdispatch(dtype, nullptr, [&]<typename TD>() {
            if (count <= 0 || veclen <= 0) return;
            int64_t values = 0, bytes = 0;
            if (!kt_kernels::mul_count(count, veclen, &values) ||
                !kt_kernels::mul_count(values, sizeof(TD), &bytes)) {
                ok = false;
                return;
            }
            mask<TT, TD>(count, tvals, stride, offset, null_flag != 0, null_value, lo_flag != 0,
                         lower, hi_flag != 0, upper, data, veclen, fill, dst);
        });
    });
    if (!known || !known_data) return kt_kernels::unknown_data_type("UTILthreshold");
    return ok ? 1 : 0;
}
