/*
 * Forwards the scene core's zero-filled and resizing allocations to the base allocator, passing
 * size and label through unchanged.
 */
#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "src/gd/scene/gd_core_internal.h"
#include <cstdlib>

namespace gd_core {

void* zalloc(size_t size, const char* what) {
    return kt::alloc_bytes(size, what);
}

void* regrow(void* block, size_t size, const char* what) {
    return kt::realloc_bytes(block, size, what);
}

}  // namespace gd_core
