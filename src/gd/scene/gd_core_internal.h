// Helpers shared by the view, stack and recorder files of the scene core.
#pragma once

#include <cstddef>

namespace gd_core {

// Zero-filled memory of size bytes; while it cannot be had the out-of-memory handler is asked
// (with what) whether to try again. Null once it says no.
void* zalloc(size_t size, const char* what);
// realloc with the same retries; null (the old block kept) once the handler says no.
void* regrow(void* block, size_t size, const char* what);

}  // namespace gd_core
