// Helpers shared by the geometry cache and the flipbook files.
#pragma once

#include <cstddef>
#include <cstdint>

struct GDcache;
struct GDtexture;

namespace gd_cache_detail {

// size bytes from the heap (cleared when zero is set); after a failure the out-of-memory
// handler is asked with what and the allocation retried while it allows → null when it gives
// up. A size of 0 takes one byte, so that success is never null.
void* alloc(size_t size, const char* what, bool zero);

// count elements of size bytes → false when the product does not fit (or count is negative).
bool bytes_of(int64_t count, size_t size, size_t* out);

// The serial of a block or a texture, assigned from its counter when it has none.
int cache_serial(GDcache* block);
int texture_serial(GDtexture* texture);

}  // namespace gd_cache_detail

