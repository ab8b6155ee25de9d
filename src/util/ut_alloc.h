// Allocation shared by the string, string-array and list utilities. None of them can report a
// failure to its caller, so a failed allocation goes to the out-of-memory handler, is retried
// while the handler allows it, and finally gives null; the caller then leaves its object as it
// was. A count that cannot be represented as a size never reaches the allocator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/alloc.h"

namespace ut_detail {

// For delete[].
template <typename T>
T* allocArray(std::uint64_t count, const char* what) {
    return kt::make_array_retry<T>(static_cast<std::size_t>(count), what, kt::Fill::none).release();
}

// For delete.
template <typename T>
T* allocOne(const char* what) {
    return kt::make_retry<T>(what).release();
}

}  // namespace ut_detail
