// Memory of the malloc family (and of new) that asks the out-of-memory handler before it gives
// up. Every allocation that may be retried goes through alloc_retry: one attempt, and after a
// failure ERRout_of_memory(what), which says whether to try again (the handler may have freed
// memory) or reports the failure and gives up. The caller then fails its operation cleanly.
// Platform arrays (ARR*, ArrBlock) have their own allocator; a retry around one of their calls
// goes through alloc_retry too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/base/err.h"

namespace kt {

namespace alloc_detail {
// True when the test hook makes this attempt fail.
bool injected_failure();
}  // namespace alloc_detail

// Calls attempt() until it yields something (a non-null pointer, true); after each failure the
// out-of-memory handler is asked, with what, whether to try again. Returns what the last attempt
// gave: null (false) once the handler has given up, which it has reported.
template <class F>
auto alloc_retry(const char* what, F&& attempt) -> decltype(attempt()) {
    for (;;) {
        if (!alloc_detail::injected_failure())
            if (auto got = attempt()) return got;
        if (!ERRout_of_memory(what)) return decltype(attempt()){};
    }
}

enum class Fill { none, zero };

// bytes of memory for std::free (a request of 0 bytes gets 1, so that null always means failure).
void* alloc_bytes(size_t bytes, const char* what, Fill fill = Fill::zero);
// std::realloc with the same retries (0 bytes: 1); null, the block kept as it was, once the
// handler gives up.
void* realloc_bytes(void* block, size_t bytes, const char* what);
// count elements of size bytes each; a product that does not fit a size_t cannot be had by any
// retry: it is reported once through the handler (whose answer cannot help) and gives null.
void* alloc_elements(size_t count, size_t size, const char* what, Fill fill = Fill::zero);
void* realloc_elements(void* block, size_t count, size_t size, const char* what);
// Room for count elements of size bytes in a block of the malloc family (or null), for lists
// that grow one element at a time: a block that holds them already (its usable size is asked,
// whoever made it) is kept; else it grows to half as much again, so that appending costs time
// in proportion to the elements, not their square. Null, the block kept, as realloc_elements.
void* room_for_elements(void* block, size_t count, size_t size, const char* what);

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The owner of count elements of T in memory of the malloc family: made by zeroed() or
// uninitialised() (empty on failure), grown by resize() (contents kept; on failure the old
// block stays), freed on every path unless release() hands the block to a record that frees it
// with std::free. T is a type that malloc memory can hold (trivially copyable).
template <class T>
class Alloc {
    static_assert(std::is_trivially_copyable_v<T>, "Alloc holds plain data only");

  public:
    Alloc() = default;
    // Takes over a block from std::malloc of count elements (or null).
    Alloc(T* block, size_t count) : p_(block), n_(block ? count : 0) {}

    static Alloc zeroed(size_t count, const char* what) { return make(count, what, Fill::zero); }
    static Alloc uninitialised(size_t count, const char* what) { return make(count, what, Fill::none); }

    bool resize(size_t count, const char* what) {
        void* q = realloc_elements(p_.get(), count, sizeof(T), what);
        if (!q) return false;
        (void)p_.release();
        p_.reset(static_cast<T*>(q));
        n_ = count;
        return true;
    }

    T* get() const { return p_.get(); }
    T& operator[](size_t i) const { return p_.get()[i]; }
    size_t size() const { return n_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Hands the block over; the owner is empty after.
    T* release() {
        n_ = 0;
        return p_.release();
    }

  private:
    static Alloc make(size_t count, const char* what, Fill fill) {
        return Alloc(static_cast<T*>(alloc_elements(count, sizeof(T), what, fill)), count);
    }

    std::unique_ptr<T, FreeDeleter> p_;
    size_t n_ = 0;
};

// One value-initialised T from new, retried; null once the handler gives up.
template <class T, class... Args>
std::unique_ptr<T> make_retry(const char* what, Args&&... args) {
    return std::unique_ptr<T>(alloc_retry(what, [&] { return new (std::nothrow) T{std::forward<Args>(args)...}; }));
}

// count elements from new[] (value-initialised, or default-initialised with Fill::none),
// retried; a count beyond what an array can hold is memory that cannot be had.
template <class T>
std::unique_ptr<T[]> make_array_retry(size_t count, const char* what, Fill fill = Fill::zero) {
    constexpr size_t kMax = PTRDIFF_MAX / sizeof(T);
    return std::unique_ptr<T[]>(alloc_retry(what, [&]() -> T* {
        if (count > kMax) return nullptr;
        return fill == Fill::zero ? new (std::nothrow) T[count]() : new (std::nothrow) T[count];
    }));
}

// Test hook: every attempt above (and every alloc_retry attempt) fails from the n-th one on
// (1 = the next); 0 turns it off. The count runs across threads.
void alloc_test_fail_from(int64_t n);

}  // namespace kt
