/*
 * Gives gd_core its zeroed and resized blocks by forwarding to the platform's allocation
 * functions.
 */
#include "platform/base/alloc.h"
#include "src/gd/gd_core_internal.h"

namespace gd_core {

void* zalloc(size_t size, const char* what) {
    return kt::alloc_bytes(size, what);
}

void* regrow(void* block, size_t size, const char* what) {
    return kt::realloc_bytes(block, size, what);
}

}  // namespace gd_core
