// Holding platform arrays: ArrBlock owns one reference to a block, ArrList is a growable list of
// entries on one. Both are move-only and give their block back on every path, so code that makes
// or fetches platform arrays never calls ARRfree_f itself; what is handed on leaves them by
// release() (or share(), which keeps a reference of one's own).
//
//     ArrBlock<float> xyz;
//     if (!xyz.alloc(3 * nnodes)) return fail("cannot allocate the coordinates");
//     fill(xyz.get(), nnodes);
//     return FLDset_coord(out, xyz.release(), 3 * nnodes, OM_SET_ARRAY_FREE);
//
//     ArrList<int64_t> tris;
//     if (!tris.reserve(estimate)) return fail("cannot allocate the triangles");
//     for (...) { int64_t* w = tris.extend(3); if (!w) return fail(...); w[0] = a; ... }
//     ArrBlock<int64_t> out = tris.take();  // exactly tris.size() entries
//
// Arguments are evaluated in no set order: where a count is an argument of the same call as
// release(), take it first (release() empties the owner).
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"

template <typename T>
class ArrList;

// One reference to a platform array block of T (any of the seven element types), or of any
// data type for T = void. The element count is the number of elements the holder may use: the
// block's own count for a block made here, the count given when a block is taken over.
template <typename T>
class ArrBlock {
    static_assert(
        std::is_void_v<T> || requires { DTYPEcode_of<std::remove_const_t<T>>::value; },
        "platform arrays hold the seven element types");

  public:
    ArrBlock() = default;
    // Takes over one reference to `block` (null: nothing) of which `count` elements are used.
    ArrBlock(T* block, int64_t count) : p_(block), n_(block ? std::max<int64_t>(count, 0) : 0) {}
    // Takes over one reference to `block`; its count is asked of the block when needed.
    explicit ArrBlock(T* block) : p_(block), n_(block ? kAsk : 0) {}
    ArrBlock(ArrBlock&& o) noexcept
        : p_(std::exchange(o.p_, nullptr)),
          n_(std::exchange(o.n_, 0)),
          dtype_(std::exchange(o.dtype_, kAsk32)) {}
    ArrBlock& operator=(ArrBlock&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
            n_ = std::exchange(o.n_, 0);
            dtype_ = std::exchange(o.dtype_, kAsk32);
        }
        return *this;
    }
    ArrBlock(const ArrBlock&) = delete;
    ArrBlock& operator=(const ArrBlock&) = delete;
    ~ArrBlock() { reset(); }

    // A new zero-filled block of count elements in place of what was held → false (nothing
    // held) when the count is refused or memory runs out; the caller reports.
    bool alloc(int64_t count) requires(!std::is_void_v<T>) { return make(kCode, count); }
    bool alloc(int dtype, int64_t count) requires std::is_void_v<T> { return make(dtype, count); }

    // The block resized to count elements, its contents kept and the elements gained zero →
    // false (the block untouched) when memory runs out. An empty owner gets a new block.
    bool resize(int64_t count) { return change(count, ARRrealloc_f); }
    // The same for a caller that writes the elements gained before reading them: they are not
    // cleared.
    bool resize_for_overwrite(int64_t count) { return change(count, ARRrealloc_for_overwrite_f); }

    T* get() const { return p_; }
    int64_t size() const {
        if (n_ == kAsk) n_ = std::max<int64_t>(ARRget_count(p_), 0);
        return n_;
    }
    // The data-type code of the elements; for T = void the block's own (-1 when nothing is held).
    int dtype() const {
        if constexpr (std::is_void_v<T>) {
            if (dtype_ == kAsk32) dtype_ = p_ ? ARRget_type(p_) : -1;
            return dtype_;
        } else {
            return kCode;
        }
    }
    explicit operator bool() const { return p_ != nullptr; }
    template <typename U = T>
    requires(!std::is_void_v<U>) U& operator[](int64_t i) const { return p_[i]; }
    template <typename U = T>
    requires(!std::is_void_v<U>) U* begin() const { return p_; }
    template <typename U = T>
    requires(!std::is_void_v<U>) U* end() const { return p_ + size(); }

    // For a call that stores a block it hands out (the fetch calls of the object manager and
    // the fields): what was held is released, and the block stored is held from then on.
    T** out() {
        reset();
        n_ = kAsk;
        return &p_;
    }

    // Gives the reference away, to a call that takes the block over (OM_SET_ARRAY_FREE) or to a
    // caller; the owner is empty afterwards.
    T* release() {
        n_ = 0;
        reset_dtype();
        return std::exchange(p_, nullptr);
    }
    // One more reference for a call that takes the block over while the owner goes on using it
    // → the block; null when nothing is held.
    T* share() const {
        if (!p_ || ARRincr_refcnt_f(const_cast<std::remove_const_t<T>*>(p_)) != 1) return nullptr;
        return p_;
    }

    // Releases the reference (which commits a block fetched for writing).
    void reset() {
        if (p_) ARRfree_f(const_cast<std::remove_const_t<T>*>(p_));
        p_ = nullptr;
        n_ = 0;
        reset_dtype();
    }

  private:
    friend class ArrList<std::remove_const_t<T>>;
    static constexpr int64_t kAsk = -1;
    static constexpr int kAsk32 = -2;
    static constexpr int kCode = [] {
        if constexpr (std::is_void_v<T>)
            return -1;
        else
            return DTYPEcode_of<std::remove_const_t<T>>::value;
    }();

    void reset_dtype() {
        if constexpr (std::is_void_v<T>) dtype_ = kAsk32;
    }

    bool make(int dtype, int64_t count) {
        reset();
        p_ = static_cast<T*>(ARRalloc_f(nullptr, dtype, count, nullptr, __FILE__, __LINE__));
        if (!p_) return false;
        n_ = count;
        if constexpr (std::is_void_v<T>) dtype_ = dtype;
        return true;
    }

    using resize_fn = void* (*)(void*, int, int64_t, void*, const char*, int);
    bool change(int64_t count, resize_fn fn) {
        const int code = p_ ? dtype() : kCode;
        if (code < 0) return false;  // an untyped owner makes no block of its own
        void* q =
            fn(const_cast<std::remove_const_t<T>*>(p_), code, count, nullptr, __FILE__, __LINE__);
        if (!q) return false;
        p_ = static_cast<T*>(q);
        n_ = count;
        return true;
    }

    T* p_ = nullptr;
    mutable int64_t n_ = 0;
    mutable int dtype_ = kAsk32;  // used for T = void only
};

// A growable list of entries on a platform array block: the block's count is the room, size()
// the entries. It grows by half its room at least, without clearing the room it gains (entries
// are written as they are added), and ends as a block of exactly its entries (take()).
template <typename T>
class ArrList {
    static_assert(!std::is_void_v<T> && !std::is_const_v<T>, "a list has one element type");

  public:
    ArrList() = default;
    // Takes over a block (null: an empty list) whose first `size` elements are entries
    // (clamped to the block's count); the rest of the block is room.
    ArrList(ArrBlock<T> block, int64_t size) : block_(std::move(block)) {
        size_ = std::clamp<int64_t>(size, 0, block_.size());
    }
    ArrList(ArrList&& o) noexcept : block_(std::move(o.block_)), size_(std::exchange(o.size_, 0)) {}
    ArrList& operator=(ArrList&& o) noexcept {
        if (this != &o) {
            block_ = std::move(o.block_);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    ArrList(const ArrList&) = delete;
    ArrList& operator=(const ArrList&) = delete;

    T* data() const { return block_.p_; }
    int64_t size() const { return size_; }
    int64_t capacity() const { return block_.n_; }
    bool empty() const { return size_ == 0; }
    T& operator[](int64_t i) const { return block_.p_[i]; }
    T* begin() const { return block_.p_; }
    T* end() const { return block_.p_ + size_; }
    // Whether the list has a block (an empty list may have one).
    bool has_block() const { return block_.p_ != nullptr; }

    // Room for `count` entries in all, from an estimate the caller can make; the list has a
    // block afterwards, even for a count of 0 → false (the list unchanged) when memory runs out.
    bool reserve(int64_t count) {
        if (block_.p_ && count <= capacity()) return true;
        return block_.resize_for_overwrite(std::max(count, capacity()));
    }

    // n more entries, to be written by the caller → where they start; null (the list unchanged)
    // when memory runs out.
    T* extend(int64_t n) {
        if (n > capacity() - size_ && !grow(n)) return nullptr;
        T* at = block_.p_ + size_;
        size_ += n;
        return at;
    }
    bool push_back(T value) {
        T* at = extend(1);
        if (at) *at = value;
        return at != nullptr;
    }
    bool append(const T* values, int64_t n) {
        T* at = extend(n);
        if (at) std::copy(values, values + n, at);
        return at != nullptr;
    }
    // Drops the entries after the first n (n at most size()).
    void truncate(int64_t n) { size_ = std::clamp<int64_t>(n, 0, size_); }

    // The room beyond the entries given back; a failure keeps the room (nothing is lost).
    void shrink_to_fit() {
        if (block_.p_ && capacity() > size_) block_.resize(size_);
    }

    // The entries as a block of exactly size() elements (the room given back where it can be),
    // the list empty afterwards. A list that never had a block gives an empty owner.
    ArrBlock<T> take() {
        shrink_to_fit();
        ArrBlock<T> out(block_.release(), size_);
        size_ = 0;
        return out;
    }

    // The block as it is, with the entries in *size and the room (the block's count) in *room,
    // either of them null when not wanted: for interfaces that pass a list as block, entries
    // and room. The list is empty afterwards.
    T* release(int64_t* size, int64_t* room) {
        if (size) *size = size_;
        if (room) *room = capacity();
        size_ = 0;
        return block_.release();
    }

  private:
    static constexpr int64_t kFirstRoom = 64;

    // Room for `more` entries beyond the entries.
    bool grow(int64_t more) {
        if (more > INT64_MAX - size_) return false;
        const int64_t need = size_ + more;
        const int64_t room = capacity();
        const int64_t half = room / 2;
        const int64_t grown = room > INT64_MAX - half ? INT64_MAX : room + half;
        return block_.resize_for_overwrite(std::max({need, grown, kFirstRoom}));
    }

    ArrBlock<T> block_;
    int64_t size_ = 0;
};
