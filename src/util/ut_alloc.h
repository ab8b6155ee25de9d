// Allocation shared by the string, string-array and list utilities. None of them can report a
// failure to its caller, so a failed allocation goes to the out-of-memory handler, is retried
// while the handler allows it, and finally gives null; the caller then leaves its object as it
// was. A count that cannot be represented as a size never reaches the allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/base/err.h"

namespace ut_detail {

template <typename T>
T* allocArray(std::uint64_t count, const char* what) {
    constexpr std::uint64_t kMaxCount = PTRDIFF_MAX / sizeof(T);
    for (;;) {
        T* p = count <= kMaxCount ? new (std::nothrow) T[count] : nullptr;
        if (p || !ERRout_of_memory(what)) return p;
    }
}

template <typename T>
T* allocOne(const char* what) {
    for (;;) {
        T* p = new (std::nothrow) T{};
        if (p || !ERRout_of_memory(what)) return p;
    }
}

}  // namespace ut_detail
