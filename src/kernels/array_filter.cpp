// Filtering of a node list with a one-dimensional kernel of weights, in double precision.
//
// The weights are normalised once per call; interior nodes use them as they are, and only the
// nodes whose window reaches past an end renormalise the weights of the nodes that exist. A
// normalised weight is formed where it is used (one product), so the operation allocates
// nothing and cannot fail for want of memory.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/base/dtype.h"
#include "src/kernels/array_ops.h"
#include "src/kernels/array_store.h"

namespace {

using kt_kernels::store_real;

constexpr int kMaxVeclen = 64;
constexpr int kLanes = 8;

struct Weights {
    const float* w;
    double scale;  // 1 / sum, or exactly 1 when the sum is 1
    bool scaled;
    double operator[](int64_t j) const {
        const double v = static_cast<double>(w[j]);
        return scaled ? v * scale : v;
    }
};

// Node p of a window that reaches past an end: weights lo .. hi are those of existing nodes.
template <typename T>
void edge_node(const Weights& w, int64_t h, int64_t p, int64_t lo, int64_t hi, int64_t veclen,
               const T* src, T* dst) {
    double acc[kMaxVeclen] = {};
    double s = 0.0;
    for (int64_t j = lo; j <= hi; ++j) s += w[j];
    if (s != 0.0 && !std::isnan(s)) {
        const double inv = 1.0 / s;
        for (int64_t j = lo; j <= hi; ++j) {
            const double f = w[j] * inv;
            const T* x = src + (p - h + j) * veclen;
            for (int64_t c = 0; c < veclen; ++c) acc[c] += f * static_cast<double>(x[c]);
        }
    }
    T* out = dst + p * veclen;
    for (int64_t c = 0; c < veclen; ++c) out[c] = store_real<T>(acc[c]);
}

// Elements first .. last - 1 of interior nodes: every window lies inside the list. Eight
// consecutive elements (of any veclen) are summed together, weight after weight, in
// registers; each element still sums its window in weight order.
template <typename T>
void interior(const Weights& w, int32_t k, int64_t h, int64_t veclen, int64_t first, int64_t last,
              const T* src, T* dst) {
    int64_t e = first;
    for (; e + kLanes <= last; e += kLanes) {
        double acc[kLanes] = {};
        const T* x = src + e - h * veclen;
        for (int32_t j = 0; j < k; ++j, x += veclen) {
            const double wj = w[j];
            for (int u = 0; u < kLanes; ++u) acc[u] += wj * static_cast<double>(x[u]);
        }
        for (int u = 0; u < kLanes; ++u) dst[e + u] = store_real<T>(acc[u]);
    }
    const int64_t rest = last - e;
    if (rest <= 0) return;
    double acc[kLanes] = {};
    const T* x = src + e - h * veclen;
    for (int32_t j = 0; j < k; ++j, x += veclen) {
        const double wj = w[j];
        for (int64_t u = 0; u < rest; ++u) acc[u] += wj * static_cast<double>(x[u]);
    }
    for (int64_t u = 0; u < rest; ++u) dst[e + u] = store_real<T>(acc[u]);
}

template <typename T>
void filter(const Weights& w, int32_t k, int64_t n, int64_t veclen, const T* src, T* dst) {
    const int64_t h = k / 2;
    const int64_t last_interior = n - k + h;  // interior nodes: h .. last_interior
    auto edge = [&](int64_t p) {
        const int64_t lo = std::max<int64_t>(0, h - p);
        const int64_t hi = std::min<int64_t>(k - 1, n - 1 - p + h);
        edge_node(w, h, p, lo, hi, veclen, src, dst);
    };
    if (last_interior < h) {
        // A list shorter than the window: every node is an edge node, often at both ends.
        for (int64_t p = 0; p < n; ++p) edge(p);
        return;
    }
    for (int64_t p = 0; p < h; ++p) edge(p);
    interior(w, k, h, veclen, h * veclen, (last_interior + 1) * veclen, src, dst);
    for (int64_t p = last_interior + 1; p < n; ++p) edge(p);
}

}  // namespace

int32_t UTILfilter(int32_t k, const float* weights, int64_t n, int32_t veclen, int32_t type,
                   const void* src, void* dst) {
    bool ok = true;
    const bool known = DTYPEdispatch(type, nullptr, [&]<typename T>() {
        double sum = 0.0;
        for (int32_t j = 0; j < k; ++j) sum += static_cast<double>(weights[j]);
        int64_t values = 0, bytes = 0;
        if (k <= 0 || sum == 0.0 || std::isnan(sum) || veclen < 1 || veclen > kMaxVeclen ||
            !kt_kernels::mul_count(std::max<int64_t>(n, 0), veclen, &values) ||
            !kt_kernels::mul_count(values, sizeof(T), &bytes)) {
            ok = false;
            return;
        }
        if (n <= 0) return;
        const Weights w{weights, 1.0 / sum, sum != 1.0};
        filter<T>(w, k, n, veclen, static_cast<const T*>(src), static_cast<T*>(dst));
    });
    if (!known) return kt_kernels::unknown_data_type("UTILfilter");
    return ok ? 1 : 0;
}
