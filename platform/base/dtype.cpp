/*
 * Copies arrays between element types, whole, gathered by index, or as a rectangular part of a
 * larger array. The public calls check their arguments, then turn the two run-time type codes into
 * C++ types and run one typed loop that converts element by element. The part copy first
 * simplifies the shape and then hands the work to the plain, two- or three-dimensional copy.
 * Failures are reported under the public routine's name and come back as 0.
 */
#include "platform/base/dtype.h"

#include "platform/base/dtype_cvt.h"
#include "platform/base/err.h"

// The order must follow the DTYPE codes, since the code itself is the index.
const int DTYPEtype_size[DTYPE_NTYPES] = {1, 1, 2, 4, 4, 8, 8};

void DTYPEreport_unknown(const char* routine, int code) {
    ERRverror(routine ? routine : "", ERR_ERROR, "unknown data type %d", code);
}

namespace {

// Runs f.template operator()<D, S>() for a pair of codes; false after reporting either code.
template <typename F>
bool dispatch_pair(int dst_type, int src_type, const char* routine, F&& f) {
    // The source code is resolved outside and the destination code inside, so f is instantiated
    // for 7 x 7 pairs. An unknown source code ends the work before the destination is looked at,
    // giving one report. An unknown destination leaves the outer dispatch successful, which is why
    // its result travels separately in known.
    bool known = true;
    bool ok = DTYPEdispatch(src_type, routine, [&]<typename S>() {
        known =
            DTYPEdispatch(dst_type, routine, [&]<typename D>() { f.template operator()<D, S>(); });
    });
    return ok && known;
}

bool check_count(const char* routine, int64_t count) {
    if (count >= 0) return true;
    ERRverror(routine, ERR_ERROR, "invalid element count %lld", static_cast<long long>(count));
    return false;
}

// Copies a packed run of n elements. Reading through typed pointers is fine: the caller's
// buffers hold values of the stated types.
template <typename D, typename S>
void copy_run(D* dst, const S* src, int64_t n) {
    for (int64_t i = 0; i < n; ++i) dst[i] = DTYPEconvert<D>(src[i]);
}

// Copies an nd-dimensional block (nd 2 or 3) from a strided source into a packed destination.
bool copy_block(const char* routine, int nd, void* dst, int dst_type, const void* src, int src_type,
                const int64_t* dims, const int64_t* lower, const int64_t* upper) {
    if (!dst || !src || !dims || !lower || !upper) {
        ERRverror(routine, ERR_ERROR, "null array argument");
        return false;
    }
    // Unused dimensions keep extent 1, so the triple loop below also serves two-dimensional
    // blocks.
    int64_t ext[3] = {1, 1, 1};
    for (int k = 0; k < nd; ++k) {
        ext[k] = upper[k] - lower[k];
        if (dims[k] < 0 || lower[k] < 0 || ext[k] < 0 || upper[k] > dims[k]) {
            ERRverror(routine, ERR_ERROR, "bounds %lld..%lld outside dimension %d of size %lld",
                      static_cast<long long>(lower[k]), static_cast<long long>(upper[k]), k,
                      static_cast<long long>(dims[k]));
            return false;
        }
    }
    // Distances in source elements between neighbouring rows and planes. They come from the full
    // dimensions, while out advances by the extents alone, which is what packs the destination. No
    // offset for lower is added because src already points at that element.
    const int64_t s1 = dims[0];
    const int64_t s2 = nd > 2 ? dims[0] * dims[1] : 0;
    return dispatch_pair(dst_type, src_type, routine, [&]<typename D, typename S>() {
        D* out = static_cast<D*>(dst);
        const S* in = static_cast<const S*>(src);
        for (int64_t k = 0; k < ext[2]; ++k) {
            for (int64_t j = 0; j < ext[1]; ++j) {
                copy_run(out, in + k * s2 + j * s1, ext[0]);
                out += ext[0];
            }
        }
    });
}

}  // namespace

// The length of src is not passed, so keeping the entries of index within it is up to the caller.
// Entries may repeat or come in any order.
int DTYPEcvt_copy_array_list(int src_type, const void* src, int64_t count, const int64_t* index,
                             int dst_type, void* dst) {
    static const char kRoutine[] = "DTYPEcvt_copy_array_list";
    if (!check_count(kRoutine, count)) return 0;
    if (count > 0 && (!src || !index || !dst)) {
        ERRverror(kRoutine, ERR_ERROR, "null array argument");
        return 0;
    }
    bool ok = dispatch_pair(dst_type, src_type, kRoutine, [&]<typename D, typename S>() {
        D* out = static_cast<D*>(dst);
        const S* in = static_cast<const S*>(src);
        for (int64_t i = 0; i < count; ++i) out[i] = DTYPEconvert<D>(in[index[i]]);
    });
    return ok ? 1 : 0;
}

int DTYPEcvt_copy_array(void* dst, int dst_type, const void* src, int src_type, int64_t count) {
    static const char kRoutine[] = "DTYPEcvt_copy_array";
    if (!check_count(kRoutine, count)) return 0;
    // Null arrays are accepted for a zero count, but the type codes are still dispatched, so an
    // unknown code fails even then.
    if (count > 0 && (!src || !dst)) {
        ERRverror(kRoutine, ERR_ERROR, "null array argument");
        return 0;
    }
    bool ok = dispatch_pair(dst_type, src_type, kRoutine, [&]<typename D, typename S>() {
        copy_run(static_cast<D*>(dst), static_cast<const S*>(src), count);
    });
    return ok ? 1 : 0;
}

int DTYPEcvt_copy_array_2d(void* dst, int dst_type, const void* src, int src_type,
                           const int64_t* dims, const int64_t* lower, const int64_t* upper,
                           int reserved) {
    return copy_block("DTYPEcvt_copy_array_2d", 2, dst, dst_type, src, src_type, dims, lower, upper)
               ? 1
               : 0;
}

int DTYPEcvt_copy_array_3d(void* dst, int dst_type, const void* src, int src_type,
                           const int64_t* dims, const int64_t* lower, const int64_t* upper,
                           int reserved) {
    return copy_block("DTYPEcvt_copy_array_3d", 3, dst, dst_type, src, src_type, dims, lower, upper)
               ? 1
               : 0;
}

int DTYPEcvt_copy_array_part(void* dst, int dst_type, const void* src, int src_type, int ndim,
                             const int64_t* dims, const int64_t* lower, const int64_t* upper) {
    static const char kRoutine[] = "DTYPEcvt_copy_array_part";
    if (ndim < 0 || ndim > 8) {
        ERRverror(kRoutine, ERR_ERROR, "cannot copy a part of %d dimensions", ndim);
        return 0;
    }
    if (ndim > 0 && (!dst || !src || !dims || !lower || !upper)) {
        ERRverror(kRoutine, ERR_ERROR, "null array argument");
        return 0;
    }
    // Local copies, because the folding below rewrites the shape and the caller's arrays are
    // const. Eight entries match the limit checked above.
    int64_t d[8], lo[8], up[8];
    for (int k = 0; k < ndim; ++k) {
        d[k] = dims[k];
        lo[k] = lower[k];
        up[k] = upper[k];
        if (d[k] < 0 || lo[k] < 0 || up[k] < lo[k] || up[k] > d[k]) {
            ERRverror(kRoutine, ERR_ERROR, "bounds %lld..%lld outside dimension %d of size %lld",
                      static_cast<long long>(lo[k]), static_cast<long long>(up[k]), k,
                      static_cast<long long>(d[k]));
            return 0;
        }
    }
    // A fully covered dimension is contiguous with the next one, so it is multiplied into it and
    // becomes 1. Dimensions 4, 5, 6 with bounds 0..4, 0..5, 2..3 turn into 1, 1, 120 with bounds
    // 40..60, a single run of 20 elements. The first partly covered dimension stops the folding,
    // since its rows have gaps between them.
    for (int k = 0; k < ndim - 1; ++k) {
        if (d[k] != up[k] - lo[k]) break;
        d[k + 1] *= d[k];
        lo[k + 1] *= d[k];
        up[k + 1] *= d[k];
        d[k] = 1;
        lo[k] = 0;
        up[k] = 1;
    }
    int64_t ld[8], ll[8], lu[8];
    int n = 0;
    int64_t count = 1;
    for (int k = 0; k < ndim; ++k) {
        count *= up[k] - lo[k];
        // Size 1 adds nothing to the strides, so folded and naturally single dimensions both drop
        // out here. Their extent has already entered count, which keeps an empty one noticed.
        if (d[k] == 1) continue;
        ld[n] = d[k];
        ll[n] = lo[k];
        lu[n] = up[k];
        ++n;
    }
    // Besides saving work, this guarantees nonzero extents for the odometer, whose test for
    // equality after incrementing would never match an extent of 0.
    if (count == 0) return 1;
    // With at most one dimension left the elements are contiguous; zero dimensions leave count at
    // 1 and copy a single element.
    if (n <= 1) return DTYPEcvt_copy_array(dst, dst_type, src, src_type, count);
    if (n == 2) return DTYPEcvt_copy_array_2d(dst, dst_type, src, src_type, ld, ll, lu, 0);
    if (n == 3) return DTYPEcvt_copy_array_3d(dst, dst_type, src, src_type, ld, ll, lu, 0);
    // Beyond three: one three-dimensional block after another, the outer indices counted like
    // an odometer.
    const int64_t src_size = DTYPEtype_size_of(src_type), dst_size = DTYPEtype_size_of(dst_type);
    // The loop below moves through untyped memory in bytes, so both sizes are needed before any
    // block is dispatched.
    if (src_size <= 0 || dst_size <= 0) {
        DTYPEreport_unknown(kRoutine, src_size <= 0 ? src_type : dst_type);
        return 0;
    }
    int64_t stride[8];
    stride[0] = 1;
    for (int k = 1; k < n; ++k) stride[k] = stride[k - 1] * ld[k - 1];
    // Bytes written per inner block, by which the packed output advances.
    const int64_t block = (lu[0] - ll[0]) * (lu[1] - ll[1]) * (lu[2] - ll[2]) * dst_size;
    int64_t at[8] = {};
    char* out = static_cast<char*>(dst);
    for (;;) {
        // The counters in at start from 0 rather than from lower, again because src is already at
        // the sub-block's first element.
        int64_t offset = 0;
        for (int k = 3; k < n; ++k) offset += at[k] * stride[k];
        if (DTYPEcvt_copy_array_3d(out, dst_type, static_cast<const char*>(src) + offset * src_size,
                                   src_type, ld, ll, lu, 0) != 1)
            return 0;
        out += block;
        // Advances the fourth dimension and carries into the next when it wraps. Outer extents 2
        // and 3 are visited as (0,0), (1,0), (0,1) and so on; a carry past the last dimension
        // means the copy is complete.
        int k = 3;
        while (k < n && ++at[k] == lu[k] - ll[k]) at[k++] = 0;
        if (k == n) return 1;
    }
}
