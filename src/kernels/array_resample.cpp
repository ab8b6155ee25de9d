// Nearest-node resampling of structured arrays of one to three axes onto new dimensions of the
// same extent. The real arithmetic is done once per destination index of each axis, into a
// table of source indices; the copy loops only add integers.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/base/dtype.h"
#include "platform/base/dtype_cvt.h"
#include "src/kernels/array_ops.h"
#include "src/kernels/array_store.h"

namespace {

using kt_kernels::ElementBits;
using kt_kernels::mul_count;

// Just under one half: a destination node exactly halfway between two source nodes takes the
// lower one, as it always has.
constexpr double kHalfDown = 0.4999999999999;

// Source index of destination index i along an axis of n source and m destination nodes.
// Formed in 64 bits, so axes beyond the 32-bit range are indexed correctly too.
inline int64_t source_index(int64_t i, int64_t n, int64_t m, double ratio) {
    if (i == 0 || m == 1) return 0;
    if (i == m - 1) return n - 1;
    const int64_t s = DTYPEconvert<int64_t>(ratio * static_cast<double>(i) + kHalfDown);
    return std::min(s, n - 1);
}

inline double axis_ratio(int64_t n, int64_t m) {
    return m > 1 ? (static_cast<double>(n) - 1.0) / (static_cast<double>(m) - 1.0) : 0.0;
}

void fill_table(int64_t n, int64_t m, int64_t* table) {
    const double ratio = axis_ratio(n, m);
    for (int64_t i = 0; i < m; ++i) table[i] = source_index(i, n, m, ratio);
}

// The node count of dims, when it and its byte count with veclen values of size bytes fit.
bool node_count(int32_t ndim, const int64_t* dims, int64_t veclen, int64_t size, int64_t* n) {
    int64_t nodes = 1, bytes = 0;
    for (int32_t a = 0; a < ndim; ++a) {
        if (dims[a] < 1 || !mul_count(nodes, dims[a], &nodes)) return false;
    }
    if (!mul_count(nodes, veclen, &bytes) || !mul_count(bytes, size, &bytes)) return false;
    *n = nodes;
    return true;
}

// One node's vector; the common scalar without a library call.
template <typename B>
struct NodeCopy {
    int64_t veclen;
    void operator()(B* dst, const B* src) const {
        if (veclen == 1)
            *dst = *src;
        else
            std::memcpy(dst, src, static_cast<size_t>(veclen) * sizeof(B));
    }
};

template <typename B>
bool resample(int32_t ndim, const int64_t* sd, const int64_t* dd, int64_t veclen, const B* src,
              B* dst) {
    const NodeCopy<B> copy{veclen};
    if (ndim == 1) {
        const double ratio = axis_ratio(sd[0], dd[0]);
        for (int64_t i = 0; i < dd[0]; ++i)
            copy(dst + i * veclen, src + source_index(i, sd[0], dd[0], ratio) * veclen);
        return true;
    }
    int64_t entries = 0, bytes = 0;
    for (int32_t a = 0; a < ndim; ++a) entries += dd[a];
    if (!mul_count(entries, sizeof(int64_t), &bytes)) return false;
    // Asked for once: a table that cannot be had fails the call before anything is written.
    const std::unique_ptr<int64_t, void (*)(void*)> tables(
        static_cast<int64_t*>(std::malloc(static_cast<size_t>(bytes))), std::free);
    if (!tables) return false;
    int64_t* sx = tables.get();
    int64_t* sy = sx + dd[0];
    int64_t* sz = sy + dd[1];
    fill_table(sd[0], dd[0], sx);
    fill_table(sd[1], dd[1], sy);
    const int64_t d0 = sd[0];
    const int64_t row = d0 * veclen;
    // A two-axis array is one plane of a three-axis one.
    const int64_t first_plane = 0;
    const int64_t* planes = &first_plane;
    int64_t nz = 1;
    if (ndim == 3) {
        fill_table(sd[2], dd[2], sz);
        planes = sz;
        nz = dd[2];
    }
    const int64_t slab = d0 * sd[1] * veclen;
    B* out = dst;
    for (int64_t k = 0; k < nz; ++k) {
        const B* plane = src + planes[k] * slab;
        for (int64_t j = 0; j < dd[1]; ++j) {
            const B* line = plane + sy[j] * row;
            if (veclen == 1) {
                for (int64_t i = 0; i < dd[0]; ++i) out[i] = line[sx[i]];
                out += dd[0];
            } else {
                for (int64_t i = 0; i < dd[0]; ++i, out += veclen) copy(out, line + sx[i] * veclen);
            }
        }
    }
    return true;
}

}  // namespace

int32_t UTILresample(int32_t ndim, const int64_t* src_dims, const int64_t* dst_dims, int32_t veclen,
                     int32_t type, const void* src, void* dst) {
    if (ndim < 1 || ndim > 3) return 0;
    bool ok = true;
    const bool known = DTYPEdispatch(type, nullptr, [&]<typename T>() {
        using B = ElementBits<T>;
        int64_t ns = 0, nd = 0;
        if (veclen < 1 || !node_count(ndim, src_dims, veclen, sizeof(B), &ns) ||
            !node_count(ndim, dst_dims, veclen, sizeof(B), &nd)) {
            ok = false;
            return;
        }
        ok = resample<B>(ndim, src_dims, dst_dims, veclen, static_cast<const B*>(src),
                         static_cast<B*>(dst));
    });
    if (!known) return kt_kernels::unknown_data_type("UTILresample");
    return ok ? 1 : 0;
}
