// Gathers of whole elements by index and extraction of components: values are moved bit for
// bit, through unsigned integers of the element's width.
#include <cstdint>
#include <cstring>

#include "platform/base/dtype.h"
#include "src/kernels/array_ops.h"
#include "src/kernels/array_store.h"

namespace {

using kt_kernels::ElementBits;
using kt_kernels::mul_count;

// Moves n elements; short vectors (the usual 1 to 4 components) without a library call.
template <typename B>
inline void move_elements(B* dst, const B* src, int64_t n) {
    if (n <= 8) {
        for (int64_t c = 0; c < n; ++c) dst[c] = src[c];
    } else {
        std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(B));
    }
}

// The byte count of n elements of veclen values of size bytes fits a signed 64-bit count.
bool fits(int64_t n, int64_t veclen, int64_t size) {
    int64_t values = 0, bytes = 0;
    return mul_count(n, veclen, &values) && mul_count(values, size, &bytes);
}

template <typename B>
bool gather(int64_t src_count, int64_t veclen, const B* src, int64_t count, const int64_t* indices,
            B* out) {
    if (veclen < 1 || !fits(src_count, veclen, sizeof(B)) || !fits(count, veclen, sizeof(B)))
        return false;
    // Every index is checked before the first value moves: a stray one leaves out untouched.
    for (int64_t k = 0; k < count; ++k)
        if (indices[k] < 0 || indices[k] >= src_count) return false;
    if (veclen == 1) {
        for (int64_t k = 0; k < count; ++k) out[k] = src[indices[k]];
    } else {
        for (int64_t k = 0; k < count; ++k)
            move_elements(out + k * veclen, src + indices[k] * veclen, veclen);
    }
    return true;
}

constexpr int32_t kLocalComps = 16;

template <typename B>
bool extract_vector(int64_t count, const int32_t* veclens, const void* const* sources,
                    int32_t ncomp, const int32_t* comps, B* out) {
    if (!fits(count, ncomp, sizeof(B))) return false;
    for (int32_t j = 0; j < ncomp; ++j)
        if (comps[j] < 0 || comps[j] >= veclens[j] || !fits(count, veclens[j], sizeof(B)))
            return false;
    if (ncomp <= kLocalComps) {
        // The lists in locals: the caller's lists could share memory with out as far as the
        // compiler knows, and would be read again for every value.
        const B* at[kLocalComps];
        int64_t stride[kLocalComps];
        for (int32_t j = 0; j < ncomp; ++j) {
            at[j] = static_cast<const B*>(sources[j]) + comps[j];
            stride[j] = veclens[j];
        }
        for (int64_t i = 0; i < count; ++i) {
            B* o = out + i * ncomp;
            for (int32_t j = 0; j < ncomp; ++j) o[j] = at[j][i * stride[j]];
        }
        return true;
    }
    for (int64_t i = 0; i < count; ++i) {
        B* o = out + i * ncomp;
        for (int32_t j = 0; j < ncomp; ++j)
            o[j] = static_cast<const B*>(sources[j])[i * veclens[j] + comps[j]];
    }
    return true;
}

template <int N, typename B>
inline void every_nth(const B* src, int64_t count, B* out) {
    for (int64_t i = 0; i < count; ++i) out[i] = src[i * N];
}

template <typename B>
bool extract_scalar(int64_t count, int32_t veclen, const B* src, int32_t comp, B* out) {
    if (comp < 0 || comp >= veclen || !fits(count, veclen, sizeof(B))) return false;
    const B* s = src + comp;
    // The usual vector lengths with a stride the compiler knows, which it reads in wide loads.
    switch (veclen) {
        case 2:
            every_nth<2>(s, count, out);
            break;
        case 3:
            every_nth<3>(s, count, out);
            break;
        case 4:
            every_nth<4>(s, count, out);
            break;
        default:
            for (int64_t i = 0; i < count; ++i) out[i] = s[i * veclen];
    }
    return true;
}

}  // namespace

int32_t UTILcopy_array_list(int64_t src_count, int32_t veclen, int32_t type, const void* src,
                            int64_t count, const int64_t* indices, void* out) {
    bool ok = true;
    const bool known = DTYPEdispatch(type, nullptr, [&]<typename T>() {
        using B = ElementBits<T>;
        if (count > 0)
            ok = gather<B>(src_count, veclen, static_cast<const B*>(src), count, indices,
                           static_cast<B*>(out));
    });
    if (!known) return kt_kernels::unknown_data_type("UTILcopy_array_list");
    return ok ? 1 : 0;
}

int32_t UTILextract_vector(int64_t count, const int32_t* veclens, const void* const* sources,
                           int32_t type, int32_t ncomp, const int32_t* comps, void* out) {
    bool ok = true;
    const bool known = DTYPEdispatch(type, nullptr, [&]<typename T>() {
        using B = ElementBits<T>;
        if (count > 0 && ncomp > 0)
            ok = extract_vector<B>(count, veclens, sources, ncomp, comps, static_cast<B*>(out));
    });
    if (!known) return kt_kernels::unknown_data_type("UTILextract_vector");
    return ok ? 1 : 0;
}

int32_t UTILextract_scalar(int64_t count, int32_t veclen, const void* src, int32_t type,
                           int32_t comp, void* out) {
    bool ok = true;
    const bool known = DTYPEdispatch(type, nullptr, [&]<typename T>() {
        using B = ElementBits<T>;
        if (count > 0)
            ok = extract_scalar<B>(count, veclen, static_cast<const B*>(src), comp,
                                   static_cast<B*>(out));
    });
    if (!known) return kt_kernels::unknown_data_type("UTILextract_scalar");
    return ok ? 1 : 0;
}
