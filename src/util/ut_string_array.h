// A growable array of UtString. It grows by doubling; every slot from count to capacity holds
// an empty string. An element is filled by UtString assignment, so it reuses its own buffer
// when that is large enough.
//
// Like UtString, nothing here reports a failure: an operation that cannot get its memory
// leaves the array as it was (and reset still empties it).
#pragma once

#include <cstdint>

#include "src/util/ut_string.h"

class UtStringArray {
  public:
    // One empty slot, no elements.
    UtStringArray();
    ~UtStringArray();
    // The array owns its elements; a shallow copy would free them twice.
    UtStringArray(const UtStringArray&) = delete;
    UtStringArray& operator=(const UtStringArray&) = delete;

    // s may be an element of this array.
    void append(const UtString& s);
    // Capacity at least n.
    void reserve(std::uint64_t n);
    // Capacity exactly n; elements beyond n are dropped.
    void setCapacity(std::uint64_t n);
    // Capacity exactly n and no elements.
    void reset(std::uint64_t n);

    std::uint64_t count() const { return count_; }
    std::uint64_t capacity() const { return capacity_; }
    // i must be below the count.
    UtString& operator[](std::uint64_t i) { return data_[i]; }
    const UtString& operator[](std::uint64_t i) const { return data_[i]; }

  private:
    // A new array of n empty strings holding copies of the first min(count, n) elements, or
    // null when the memory could not be had.
    UtString* copyInto(std::uint64_t n) const;

    UtString* data_ = nullptr;
    std::uint64_t count_ = 0;
    std::uint64_t capacity_ = 0;
};
