/*
 * Routes heap requests through alloc_retry: the element forms check the product and pass bytes on
 * to the byte forms, whose attempts the two shared test counters can make fail.
 */
#include "platform/base/alloc.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int64_t> g_fail_from{0};
std::atomic<int64_t> g_attempts{0};

}  // namespace

namespace kt {

namespace alloc_detail {

bool injected_failure() {
    const int64_t from = g_fail_from.load(std::memory_order_relaxed);
    if (from <= 0) return false;
    // fetch_add returns the count before this attempt, hence the + 1: with from = 3, attempts 1
    // and 2 go ahead and the third onwards fail.
    return g_attempts.fetch_add(1, std::memory_order_relaxed) + 1 >= from;
}

}  // namespace alloc_detail

void alloc_test_fail_from(int64_t n) {
    g_attempts.store(0);
    g_fail_from.store(n > 0 ? n : 0);
}

void* alloc_bytes(size_t bytes, const char* what, Fill fill) {
    if (bytes == 0) bytes = 1;
    return alloc_retry(what, [&] { return fill == Fill::zero ? std::calloc(1, bytes) : std::malloc(bytes); });
}

void* realloc_bytes(void* block, size_t bytes, const char* what) {
    // realloc to 0 bytes may free the block and return null, and a retry would then reuse a freed
    // pointer.
    if (bytes == 0) bytes = 1;
    return alloc_retry(what, [&] { return std::realloc(block, bytes); });
}

void* alloc_elements(size_t count, size_t size, const char* what, Fill fill) {
    // Dividing avoids forming a product that could wrap to a small size.
    if (size != 0 && count > SIZE_MAX / size) {
        ERRout_of_memory(what);  // no retry can give this much
        return nullptr;
    }
    return alloc_bytes(count * size, what, fill);
}

void* realloc_elements(void* block, size_t count, size_t size, const char* what) {
    if (size != 0 && count > SIZE_MAX / size) {
        ERRout_of_memory(what);
        return nullptr;
    }
    return realloc_bytes(block, count * size, what);
}

void* room_for_elements(void* block, size_t count, size_t size, const char* what) {
    if (block && size != 0 && count <= SIZE_MAX / size && malloc_usable_size(block) >= count * size)
        return block;
    // A count of 1 asks for 4 and 10 for 15; huge counts skip the growth, so the sum cannot wrap.
    const size_t grown = count > SIZE_MAX / 3 ? count : std::max<size_t>(count + count / 2, 4);
    return realloc_elements(block, grown, size, what);
}

}  // namespace kt
