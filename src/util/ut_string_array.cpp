/*
 * Keeps the strings in one heap block and replaces that block to change its size. Growing and
 * shrinking both go through copyInto, which builds a complete new block first; the old one is
 * deleted only after that has succeeded, so a failed allocation or copy leaves the elements as
 * they were.
 */
#include "src/util/ut_string_array.h"

#include <algorithm>

#include "src/util/ut_alloc.h"

namespace {

UtString* newStrings(std::uint64_t n) {
    return ut_detail::allocArray<UtString>(n, "can't alloc string array");
}

}  // namespace

UtStringArray::UtStringArray() : data_(newStrings(1)) {
    // If even the first slot cannot be had, capacity 0 stays valid: append then starts from 1.
    capacity_ = data_ ? 1 : 0;
}

UtStringArray::~UtStringArray() {
    delete[] data_;
    data_ = nullptr;
    count_ = capacity_ = 0;
}

UtString* UtStringArray::copyInto(std::uint64_t n) const {
    UtString* grown = newStrings(n);
    if (!grown) return nullptr;
    const std::uint64_t kept = std::min(count_, n);
    for (std::uint64_t i = 0; i < kept; ++i) {
        if (!grown[i].assignFrom(data_[i])) {
            delete[] grown;
            return nullptr;
        }
    }
    return grown;
}

void UtStringArray::append(const UtString& s) {
    if (count_ < capacity_) {
        if (data_[count_].assignFrom(s)) ++count_;
        return;
    }
    // Grown by hand rather than through setCapacity: s may be one of our own elements, so the
    // old array must outlive the copy of s.
    const std::uint64_t newCapacity = capacity_ ? 2 * capacity_ : 1;
    UtString* grown = copyInto(newCapacity);
    if (!grown) return;
    // Slot count_ exists because the capacity has just grown: with 4 of 4 slots used, the new
    // block has 8 and s goes into slot 4.
    if (!grown[count_].assignFrom(s)) {
        delete[] grown;
        return;
    }
    delete[] data_;
    data_ = grown;
    capacity_ = newCapacity;
    ++count_;
}

void UtStringArray::reserve(std::uint64_t n) {
    if (capacity_ < n) setCapacity(n);
}

void UtStringArray::setCapacity(std::uint64_t n) {
    UtString* grown = copyInto(n);
    if (!grown) return;
    delete[] data_;
    data_ = grown;
    capacity_ = n;
    count_ = std::min(count_, n);
}

void UtStringArray::reset(std::uint64_t n) {
    UtString* fresh = newStrings(n);
    if (!fresh) {
        // The old block stays in use at its old capacity, so its used slots are emptied one by
        // one.
        for (std::uint64_t i = 0; i < count_; ++i) data_[i] = static_cast<const char*>(nullptr);
        count_ = 0;
        return;
    }
    delete[] data_;
    data_ = fresh;
    capacity_ = n;
    count_ = 0;
}
