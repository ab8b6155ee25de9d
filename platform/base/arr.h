// Platform arrays: typed, reference-counted blocks that may change hands between subsystems
// and the object manager. Every call is thread-safe (worker threads allocate and release).
//
// A block is known by its base pointer (the pointer ARRalloc_f returned). Releasing anything
// else, or releasing a block once too often, is reported through ERRerror and otherwise
// ignored. An allocation that cannot be satisfied returns null without calling the
// out-of-memory handler; callers that want to retry call ERRout_of_memory themselves.
#pragma once

#include <cstdint>

// (existing block or null, data-type code, element count, reserved 0, source file, line)
// → a block of count elements, zero-filled, with one reference; null on failure. A count of 0
// gives a valid, non-null block. A non-null existing block is resized as by ARRrealloc_f.
void* ARRalloc_f(void* existing, int dtype, int64_t count, void* reserved, const char* file,
                 int line);

#define ARRalloc(existing, dtype, count, reserved) \
    ARRalloc_f((existing), (dtype), (count), (reserved), __FILE__, __LINE__)

// (block, data-type code, new count, reserved 0, file, line) → the block resized with its
// contents kept (new elements zero-filled), or null with the old block still valid and still
// the caller's. A null block allocates. When others hold references too, the caller's
// reference moves to a new copy and theirs stay on the old block.
void* ARRrealloc_f(void* block, int dtype, int64_t count, void* reserved, const char* file,
                   int line);

// As ARRrealloc_f, for a caller that writes the elements it gains before it reads them: they are
// not cleared and hold whatever the memory held. A null block gives a new block whose elements
// are not cleared either. Growing output lists use it so that memory about to be written is not
// written twice; every other caller keeps the zero fill of ARRalloc_f and ARRrealloc_f.
void* ARRrealloc_for_overwrite_f(void* block, int dtype, int64_t count, void* reserved,
                                 const char* file, int line);

// Drops one reference; the block is freed when none is left. Accepts null. → 1, or 0 after
// reporting a pointer that is not a live platform array.
int ARRfree_f(void* block, const char* file = nullptr, int line = 0);
inline int ARRfree(void* block) {
    return ARRfree_f(block);
}

// Adds one reference → 1, or 0 after reporting a pointer that is not a live platform array.
int ARRincr_refcnt_f(void* block, const char* file = nullptr, int line = 0);

// Called on every release of the block it is set on, before the reference is dropped, with the
// number of references the block still holds before the drop; runs outside ARR's lock. The
// object manager sets one on arrays it hands out in write mode, so that a release commits.
using ARRrelease_hook = void (*)(void* block, void* arg, int64_t refs_before);
int ARRset_release_hook(void* block, ARRrelease_hook hook, void* arg);

// Facts about a live block: element count, type code, reference count; -1 when the pointer is
// not a live platform array (nothing is reported).
int64_t ARRget_count(const void* block);
int ARRget_type(const void* block);
int64_t ARRget_refcnt(const void* block);
// The largest block made at all, in bytes: the machine's physical memory (at most the user
// address space). A caller that must hold several blocks of a size it is given refuses that
// size before it allocates anything.
uint64_t ARRmax_bytes();

// ---- test hooks (off by default) ----

// Makes the n-th allocation from now fail (ARRalloc_f and ARRrealloc_f both count; 1 = the
// next one); 0 turns the hook off.
void ARRtest_fail_nth(int64_t n);
// Number of live blocks.
int64_t ARRtest_live_blocks();
// The most the mappings of released blocks kept for the next blocks hold together, in bytes.
uint64_t ARRtest_spare_bound();
