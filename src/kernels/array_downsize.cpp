// Downsizing of structured arrays of up to 16 axes by an integer factor per axis: the kept
// samples are copied bit for bit, leading axes that are kept whole merged into runs that move
// as one block.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/base/dtype.h"
#include "src/kernels/array_ops.h"
#include "src/kernels/array_store.h"

namespace {

using kt_kernels::ElementBits;

constexpr int kMaxAxes = 16;

// One axis of the walk, in elements: its length, the run copied per kept sample and the
// distance between the starts of two kept samples.
struct Axis {
    int64_t dim, block, step;
};

struct Walk {
    Axis axis[kMaxAxes];
    int64_t below[kMaxAxes];  // elements spanned by the axes before each one
    int n = 0;
};

// Leading axes kept whole fold into the next one: after the fold that axis moves runs of all
// of them at once. Axes of length 1 then drop out of the walk.
Walk plan(int32_t ndim, const int64_t* dims, const int64_t* factors) {
    int64_t dim[kMaxAxes], step[kMaxAxes], block[kMaxAxes];
    for (int a = 0; a < ndim; ++a) {
        dim[a] = dims[a];
        // A factor past the axis's end keeps only index 0, as the axis's length does; held
        // there, no step can outgrow the array.
        step[a] = std::min(factors[a], dims[a]);
        block[a] = 1;
    }
    for (int a = 0; a + 1 < ndim && step[a] == block[a]; ++a) {
        const int64_t d = dim[a];
        dim[a + 1] *= d;
        block[a + 1] = d;
        step[a + 1] *= d;
        dim[a] = 1;
    }
    Walk w;
    for (int a = 0; a < ndim; ++a)
        if (dim[a] != 1 || ndim == 1) w.axis[w.n++] = Axis{dim[a], block[a], step[a]};
    if (w.n == 0) w.axis[w.n++] = Axis{1, 1, 1};
    int64_t span = 1;
    for (int a = 0; a < w.n; ++a) {
        w.below[a] = span;
        span *= w.axis[a].dim;
    }
    return w;
}

// Every step-th of n elements, for a step the compiler knows (it then moves several at once).
template <int Step, typename B>
inline void every(const B* src, int64_t n, B* dst) {
    for (int64_t q = 0; q < n; ++q) dst[q] = src[q * Step];
}

// The runs of the first axis of the walk, appended at dst.
template <typename B>
inline void copy_runs(const Axis& ax, int64_t kept, const B* src, B*& dst) {
    if (ax.block == 1) {
        switch (ax.step) {
            case 1:
                std::memcpy(dst, src, static_cast<size_t>(kept) * sizeof(B));
                break;
            case 2:
                every<2>(src, kept, dst);
                break;
            case 3:
                every<3>(src, kept, dst);
                break;
            case 4:
                every<4>(src, kept, dst);
                break;
            default:
                for (int64_t q = 0; q < kept; ++q) dst[q] = src[q * ax.step];
        }
    } else {
        const size_t bytes = static_cast<size_t>(ax.block) * sizeof(B);
        for (int64_t q = 0; q < kept; ++q)
            std::memcpy(dst + q * ax.block, src + q * ax.step, bytes);
    }
    dst += kept * ax.block;
}

inline int64_t kept_of(const Axis& ax) {
    return (ax.dim - 1) / ax.step + 1;
}

template <typename B>
void copy_level(const Walk& w, int level, const B* src, B*& dst) {
    const Axis& ax = w.axis[level];
    const int64_t kept = kept_of(ax);
    if (level == 0) {
        copy_runs(ax, kept, src, dst);
        return;
    }
    const int64_t stride = ax.step * w.below[level];
    if (level == 1) {
        // The rows of the first axis, one after another without a call per row.
        const Axis& first = w.axis[0];
        const int64_t first_kept = kept_of(first);
        for (int64_t q = 0; q < kept; ++q) copy_runs(first, first_kept, src + q * stride, dst);
        return;
    }
    for (int64_t q = 0; q < kept; ++q) copy_level(w, level - 1, src + q * stride, dst);
}

}  // namespace

int32_t UTILdownsize(int32_t ndim, const int64_t* dims, const int64_t* factors, int32_t type,
                     const void* src, void* dst) {
    if (ndim < 1 || ndim > kMaxAxes) return 0;
    bool ok = true;
    const bool known = DTYPEdispatch(type, nullptr, [&]<typename T>() {
        using B = ElementBits<T>;
        int64_t total = 1, bytes = 0;
        bool empty = false;
        for (int32_t a = 0; a < ndim; ++a) {
            if (dims[a] < 0 || factors[a] < 1) {
                ok = false;
                return;
            }
            empty = empty || dims[a] == 0;
            if (!empty && !kt_kernels::mul_count(total, dims[a], &total)) {
                ok = false;
                return;
            }
        }
        if (empty) return;
        if (!kt_kernels::mul_count(total, sizeof(B), &bytes)) {
            ok = false;
            return;
        }
        const Walk w = plan(ndim, dims, factors);
        B* out = static_cast<B*>(dst);
        copy_level<B>(w, w.n - 1, static_cast<const B*>(src), out);
    });
    if (!known) return kt_kernels::unknown_data_type("UTILdownsize");
    return ok ? 1 : 0;
}
