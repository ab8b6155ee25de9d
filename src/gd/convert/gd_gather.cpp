// Gathers: the elements of a mesh-level array that the vertices or cells of a primitive come
// from, picked through an index list (or in order) into a new array or the caller's, keeping
// the first values of each element and zero-filling the rest; and the conversion of packed
// byte colours to float colours and back on the way.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"

namespace {

constexpr const char* kNoDataArray = "Cannot allocate data array";

// Room for count elements of n_out values of size bytes: from the caller's heap or, through the
// cache, from the object's arena when it is cached → null when memory ran out (reported).
void* ga_alloc(GDobject* object, GDstate* state, int64_t count, int n_out, int size, int heap) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(count), static_cast<uint64_t>(n_out),
                               &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<size_t>(size), &bytes)) {
        ERRout_of_memory(kNoDataArray);  // no retry can give this much
        return nullptr;
    }
    if (!heap) return GDcache_alloc(object, state, bytes);
    return kt::alloc_bytes(bytes, kNoDataArray, kt::Fill::none);
}

// One element width: values are copied as bit patterns, so a width serves every type of it.
template <typename T>
void ga_copy(T* dst, const T* src, int64_t count, const int64_t* list, int step, int n_out) {
    const int keep = std::min(step, n_out);
    for (int64_t i = 0; i < count; ++i) {
        const T* s = src + (list ? list[i] : i) * step;
        T* d = dst + i * n_out;
        for (int v = 0; v < keep; ++v) d[v] = s[v];
        for (int v = keep; v < n_out; ++v) d[v] = T{};
    }
}

// Coordinates, normals and colours (3 to 3), texture coordinates (2 to 2) and values and
// alphas (1 to 1), the gathers of every strip, with the element size fixed.
template <typename T, int N>
void ga_copy_fixed(T* dst, const T* src, int64_t count, const int64_t* list) {
    for (int64_t i = 0; i < count; ++i) {
        const T* s = src + list[i] * N;
        T* d = dst + i * N;
        for (int v = 0; v < N; ++v) d[v] = s[v];
    }
}

template <typename T>
void ga_gather_run(T* d, const T* s, int64_t count, const int64_t* list, int step, int n_out) {
    if (list && step == 3 && n_out == 3)
        ga_copy_fixed<T, 3>(d, s, count, list);
    else if (list && step == 2 && n_out == 2)
        ga_copy_fixed<T, 2>(d, s, count, list);
    else if (list && step == 1 && n_out == 1)
        ga_copy_fixed<T, 1>(d, s, count, list);
    else if (!list && step == n_out)
        std::memcpy(d, s, static_cast<size_t>(count) * static_cast<size_t>(n_out) * sizeof(T));
    else
        ga_copy(d, s, count, list, step, n_out);
}

// Gathers of a large primitive (the strips of a surface of a million triangles gather tens of
// millions of values, into memory touched for the first time) run in stretches on the pool:
// each element is copied alike wherever the stretches lie.
constexpr int64_t kGatherStretch = int64_t{1} << 16;

template <typename T>
void ga_gather(void* dst, const void* src, int64_t count, const int64_t* list, int step,
               int n_out) {
    T* d = static_cast<T*>(dst);
    const T* s = static_cast<const T*>(src);
    if (count < 4 * kGatherStretch || kt::thread_count() < 2) {
        ga_gather_run(d, s, count, list, step, n_out);
        return;
    }
    kt::parallel_for(0, count, kGatherStretch, [&](int64_t i0, int64_t i1, int) {
        ga_gather_run(d + i0 * n_out, list ? s : s + i0 * step, i1 - i0, list ? list + i0 : nullptr,
                      step, n_out);
    });
}

// 256·v kept to 0..255 and truncated: 1.0 is 255, 0.5 is 128. Values below 0 and NaN are 0
// (a cast of either would be undefined).
uint8_t ga_to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    const float x = 256.0f * v;
    return x >= 255.0f ? 255 : static_cast<uint8_t>(x);
}

float ga_to_float(uint8_t b) {
    return std::min(static_cast<float>(b) * (1.0f / 255.0f), 1.0f);
}

}  // namespace

void* GDgather(const GDgather_to& to, const GDgather_from& from, int type) {
    const auto [src, count, list, step, n_out] = from;
    const auto [object, state, given, heap] = to;
    void* dst = given;
    if (count <= 0 || !src || n_out <= 0 || step < 0) return nullptr;
    const int size = GDtype_size(type);
    if (!dst) dst = ga_alloc(object, state, count, n_out, size, heap);
    if (!dst) return nullptr;
    switch (size) {
        case 8:
            ga_gather<uint64_t>(dst, src, count, list, step, n_out);
            break;
        case 4:
            ga_gather<uint32_t>(dst, src, count, list, step, n_out);
            break;
        case 2:
            ga_gather<uint16_t>(dst, src, count, list, step, n_out);
            break;
        default:
            ga_gather<uint8_t>(dst, src, count, list, step, n_out);
            break;
    }
    return dst;
}

void* GDgather_list(GDobject* object, GDstate* state, void* dst, const int64_t* counted_list,
                    const void* src, int type, int step, int n_out, int heap) {
    if (!counted_list) return nullptr;
    const int64_t n = counted_list[0];
    const int64_t count = n < 0 ? -n : n;
    return GDgather(GDgather_to{object, state, dst, heap},
                    GDgather_from{src, count, counted_list + 1, step, n_out}, type);
}

void* GDgather_convert(const GDgather_to& to, const GDgather_from& from, int src_type,
                       int dst_type) {
    const auto [src, count, list, step, n_out] = from;
    const auto [object, state, given, heap] = to;
    void* dst = given;
    const bool to_byte = src_type == DTYPE_FLOAT && dst_type == DTYPE_BYTE;
    const bool to_float = src_type == DTYPE_BYTE && dst_type == DTYPE_FLOAT;
    if (!to_byte && !to_float) {
        ERRerror("GDgather_convert", 0, ERR_ERROR, "Only byte and float types supported");
        return nullptr;
    }
    if (count <= 0 || !src || n_out <= 0 || step < 0) return nullptr;
    if (!dst) dst = ga_alloc(object, state, count, n_out, GDtype_size(dst_type), heap);
    if (!dst) return nullptr;
    const int keep = std::min(step, n_out);
    if (to_byte) {
        const auto* s0 = static_cast<const unsigned char*>(src);
        auto* d = static_cast<uint8_t*>(dst);
        for (int64_t i = 0; i < count; ++i, d += n_out) {
            // Read by bytes: callers may start inside an array of another element width.
            const unsigned char* s = s0 + (list ? list[i] : i) * step * sizeof(float);
            for (int v = 0; v < keep; ++v) {
                float f;
                std::memcpy(&f, s + v * sizeof(float), sizeof f);
                d[v] = ga_to_byte(f);
            }
            for (int v = keep; v < n_out; ++v) d[v] = 0;
        }
    } else {
        const auto* s0 = static_cast<const uint8_t*>(src);
        auto* d = static_cast<float*>(dst);
        for (int64_t i = 0; i < count; ++i, d += n_out) {
            const uint8_t* s = s0 + (list ? list[i] : i) * step;
            for (int v = 0; v < keep; ++v) d[v] = ga_to_float(s[v]);
            for (int v = keep; v < n_out; ++v) d[v] = 0.0f;
        }
    }
    return dst;
}
