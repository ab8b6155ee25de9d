#include "platform/base/arr.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include <malloc.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/base/dtype.h"
#include "platform/base/err.h"

namespace {

// Sits in front of the data; 64 bytes, so the data keeps malloc's 16-byte alignment.
struct alignas(16) Header {
    int64_t count;
    int64_t refcnt;
    int32_t dtype;
    int32_t line;
    const char* file;
    ARRrelease_hook hook;
    void* hook_arg;
    // Kept by the storage functions below, not by the callers.
    uint64_t mapped;  // length of the block's own mapping; 0 for a block of the heap
    uint64_t dirty;   // mapped blocks: bytes from the start that may be nonzero (beyond: zero)
};
static_assert(sizeof(Header) % 16 == 0);

void init_header(Header* h, int64_t count, int dtype, const char* file, int line) {
    h->count = count;
    h->refcnt = 1;
    h->dtype = dtype;
    h->line = line;
    h->file = file;
    h->hook = nullptr;
    h->hook_arg = nullptr;
}

// The largest block: the machine's physical memory (and never beyond the 47-bit user address
// space). A larger request could only fail or swap without end, and the allocator under
// AddressSanitizer aborts on it instead of returning null, so a huge count read from a bad file
// is refused here.
uint64_t max_bytes() {
    static const uint64_t limit = [] {
        uint64_t cap = uint64_t{1} << 47;
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page > 0) {
            const uint64_t phys = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
            if (phys < cap) cap = phys;
        }
        return cap;
    }();
    return limit;
}

// Storage. Large blocks live in mappings of their own: a block made at 512 KiB or more, and a
// list (a block grown for overwriting) from 64 KiB on, also when it reaches that size by growing.
// A mapping grows in place or moves without its pages being copied, and the pages it gains are
// zero and untouched until written, so growth neither copies a list again and again nor writes
// ahead into the part not used yet.
//
// Fresh memory is what large blocks cost: the first touch of each 4 KiB page is a fault of its
// own, dearer than clearing a dozen pages. Mappings from kHugeFrom on are therefore laid out for
// the system's 2 MiB pages: aligned to them, a whole number of them long and advised as a whole,
// so that filling tens of megabytes costs tens of faults instead of thousands. (Advice on only a
// part would split the mapping, and a mapping split in two can no longer be resized.) Where the
// system has no large pages the mapping is used as it is.
//
// Released mappings are kept as spares, up to a bound, for the next blocks of like size (a
// module that recomputes its output makes blocks of the same sizes again); what a spare held is
// cleared as it is handed out, where the block must start zero. A mapped block that shrinks
// keeps its mapping (a shrink copies nothing, and the mapping still fits the list's next growth
// or, released, the next block of that size) unless it would use less of it than a spare may be
// larger than the block it serves: only a list that stops far short of the room it was given
// gives the rest back. (Pages merely offered back to the system cost more when they are written
// again than they save.)
constexpr uint64_t kMapFrom = uint64_t{512} << 10;
constexpr uint64_t kMapListFrom = uint64_t{64} << 10;
constexpr uint64_t kHugePage = uint64_t{2} << 20;
constexpr uint64_t kHugeFrom = uint64_t{512} << 10;
constexpr int kSpareSlots = 64;
// The most kept in spares together: a sixteenth of the machine's memory, within these bounds.
// The arrays one conversion of a surface of a million triangles makes (its strips, their
// coordinates, normals and colours) come to some 300 MiB, all released as its data change and
// made again at the same sizes at once: kept, they are written again at memory speed instead of
// being faulted in and cleared by the system page by page.
constexpr uint64_t kSpareBytesLeast = uint64_t{64} << 20;
constexpr uint64_t kSpareBytesMost = uint64_t{1} << 30;
// A block takes a spare of at most this many times its own size, so that a block that stops
// growing early does not hold on to far more memory than it uses.
constexpr uint64_t kSpareRatio = 16;

uint64_t page_size() {
    static const uint64_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<uint64_t>(p) : uint64_t{4096};
    }();
    return page;
}

uint64_t rounded_up(uint64_t bytes, uint64_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

// The length of a mapping that holds `bytes` bytes: whole pages, or whole large pages from
// kHugeFrom on.
uint64_t mapping_length(uint64_t bytes) {
    return bytes >= kHugeFrom ? rounded_up(bytes, kHugePage) : rounded_up(bytes, page_size());
}

bool huge_aligned(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & (kHugePage - 1)) == 0;
}

// A fresh mapping of `length` bytes (a mapping length) at a large-page boundary, not yet
// advised; null when memory runs out.
void* map_aligned(uint64_t length) {
    const uint64_t slack = kHugePage - page_size();
    void* p =
        mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = (base + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    if (start > base) munmap(p, start - base);
    const uintptr_t end = start + length, top = base + length + slack;
    if (top > end) munmap(reinterpret_cast<void*>(end), top - end);
    return reinterpret_cast<void*>(start);
}

// Only advice: without large pages the mapping serves as it is.
void advise_huge(void* p, uint64_t length) {
    madvise(p, length, MADV_HUGEPAGE);
}

// A fresh mapping of `length` bytes (a mapping length), laid out for large pages from kHugeFrom
// on; null when memory runs out.
void* map_fresh(uint64_t length) {
    if (length < kHugeFrom) {
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    void* p = map_aligned(length);
    if (p) advise_huge(p, length);
    return p;
}

uint64_t spare_bytes() {
    static const uint64_t bound = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page = sysconf(_SC_PAGESIZE);
        const uint64_t phys = pages > 0 && page > 0
                                  ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page)
                                  : 0;
        return std::clamp(phys / 16, kSpareBytesLeast, kSpareBytesMost);
    }();
    return bound;
}

// The lengths are kept here: a spare's own header is out of bounds while it waits.
struct Spares {
    std::mutex mutex;
    Header* maps[kSpareSlots] = {};
    uint64_t lengths[kSpareSlots] = {};
    uint64_t bytes = 0;
};

Spares& spares() {
    static Spares* s = new Spares;  // never destroyed, as the table
    return *s;
}

// The smallest spare mapping that holds `length` bytes without being far larger, or null.
Header* take_spare(uint64_t length) {
    Spares& s = spares();
    std::lock_guard lock(s.mutex);
    int best = -1;
    for (int i = 0; i < kSpareSlots; ++i) {
        if (s.maps[i] && s.lengths[i] >= length && s.lengths[i] / kSpareRatio <= length &&
            (best < 0 || s.lengths[i] < s.lengths[best]))
            best = i;
    }
    if (best < 0) return nullptr;
    Header* h = s.maps[best];
    ASAN_UNPOISON_MEMORY_REGION(h, s.lengths[best]);
    s.maps[best] = nullptr;
    s.bytes -= s.lengths[best];
    return h;
}

// Keeps a released mapping as a spare when there is room (and it is large enough to serve a
// list), else gives it back. A spare is out of bounds for the sanitizer, so that a use after
// release is still caught.
void release_mapping(Header* h) {
    const uint64_t length = h->mapped;
    Spares& s = spares();
    {
        std::lock_guard lock(s.mutex);
        if (length >= kMapListFrom && s.bytes + length <= spare_bytes()) {
            for (int i = 0; i < kSpareSlots; ++i) {
                if (s.maps[i]) continue;
                s.maps[i] = h;
                s.lengths[i] = length;
                s.bytes += length;
                ASAN_POISON_MEMORY_REGION(h, length);
                return;
            }
        }
    }
    munmap(h, length);
}

// Whether the bytes a block gains are cleared (the contract of ARRalloc_f and ARRrealloc_f) or
// left for the caller to write (ARRrealloc_for_overwrite_f).
enum class Fill { zero, overwrite };

// Bytes [from, to) of a mapped block (from past the header) as the fill asks: zeroed where they
// may still hold old contents, or left as they are. Its first `to` bytes count as written from
// then on.
void fill_mapped(Header* h, uint64_t from, uint64_t to, Fill fill) {
    const uint64_t stale = std::min(to, h->dirty);
    if (fill == Fill::zero && stale > from)
        std::memset(reinterpret_cast<char*>(h) + from, 0, stale - from);
    h->dirty = std::max(h->dirty, to);
}

// Mapped block h resized to a mapping of `length` bytes (a mapping length) → false (h
// unchanged) when it cannot be. A mapping that is or becomes large-page sized stays at a
// large-page boundary: it grows in place only from one, else it moves onto a fresh one, and the
// whole of it is advised once it has grown.
bool remap(Header*& h, uint64_t length) {
    const uint64_t old = h->mapped;
    if (length == old) return true;
    const bool huge = length >= kHugeFrom;
    void* p = MAP_FAILED;
    if (!huge || huge_aligned(h)) p = mremap(h, old, length, 0);
    if (p == MAP_FAILED && !huge) p = mremap(h, old, length, MREMAP_MAYMOVE);
    if (p == MAP_FAILED && huge) {
        void* to = map_aligned(length);
        if (!to) return false;
        p = mremap(h, old, length, MREMAP_MAYMOVE | MREMAP_FIXED, to);
        if (p == MAP_FAILED) munmap(to, length);
    }
    if (p == MAP_FAILED) return false;
    if (huge && length > old) advise_huge(p, length);
    h = static_cast<Header*>(p);
    h->mapped = length;
    h->dirty = std::min(h->dirty, length);  // pages dropped by a shrink come back zero
    return true;
}

// Size from which a block lives in a mapping of its own.
uint64_t map_from(Fill fill) {
    return fill == Fill::zero ? kMapFrom : kMapListFrom;
}

// A mapping for `bytes` bytes, a spare when one fits; null when memory runs out. Its contents
// are stale up to its `dirty` mark.
Header* map_new(uint64_t bytes) {
    const uint64_t length = mapping_length(bytes);
    if (Header* h = take_spare(length)) return h;
    auto* h = static_cast<Header*>(map_fresh(length));
    if (!h) return nullptr;
    h->mapped = length;
    h->dirty = 0;
    return h;
}

// Storage of `bytes` bytes, header included, zero or not as the fill asks: a mapping of its own
// from map_from(fill) on, else the heap; null when memory runs out.
Header* storage_new(uint64_t bytes, Fill fill) {
    if (bytes >= map_from(fill)) {
        Header* h = map_new(bytes);
        if (h) fill_mapped(h, sizeof(Header), bytes, fill);
        return h;
    }
    auto* h = static_cast<Header*>(fill == Fill::zero ? std::calloc(1, bytes) : std::malloc(bytes));
    if (!h) return nullptr;
    h->mapped = 0;
    h->dirty = 0;
    return h;
}

void storage_free(Header* h) {
    if (h->mapped)
        release_mapping(h);
    else
        std::free(h);
}

// Storage h of old_bytes moved to n, new storage for `bytes` bytes made with the same fill
// (heap) or holding old contents up to its dirty mark (mapping): the kept contents copied, the
// rest as the fill asks, h released.
Header* move_storage(Header* h, uint64_t old_bytes, Header* n, uint64_t bytes, Fill fill) {
    const uint64_t kept = std::min(old_bytes, bytes);
    const uint64_t mapped = n->mapped, dirty = n->dirty;
    std::memcpy(n, h, kept);
    n->mapped = mapped;
    n->dirty = dirty;
    if (mapped) fill_mapped(n, kept, bytes, fill);
    storage_free(h);
    return n;
}

// Storage h of old_bytes resized to `bytes`, the contents kept and the growth as the fill asks;
// null with h untouched when memory runs out.
Header* storage_resize(Header* h, uint64_t old_bytes, uint64_t bytes, Fill fill) {
    if (!h->mapped) {
        if (bytes < map_from(fill) || bytes <= old_bytes) {
            auto* n = static_cast<Header*>(std::realloc(h, bytes));
            if (n && bytes > old_bytes && fill == Fill::zero)
                std::memset(reinterpret_cast<char*>(n) + old_bytes, 0, bytes - old_bytes);
            return n;
        }
        Header* n = map_new(bytes);
        return n ? move_storage(h, old_bytes, n, bytes, fill) : nullptr;
    }
    const uint64_t length = mapping_length(bytes);
    if (length > h->mapped) {
        // Outgrown: a spare that holds the new size takes over, its pages being there already.
        if (Header* n = take_spare(length)) return move_storage(h, old_bytes, n, bytes, fill);
        if (!remap(h, length)) return nullptr;
    } else if (bytes < old_bytes && length < h->mapped / kSpareRatio && !remap(h, length)) {
        return nullptr;
    }
    fill_mapped(h, old_bytes, bytes, fill);
    return h;
}

// The side table of live blocks, by data pointer. Every header access happens under the mutex
// after the table has vouched for the pointer, so a foreign pointer is never dereferenced.
struct Table {
    std::mutex mutex;
    std::set<const void*> live;  // a tree: a node moves back in without allocating
};

// Large blocks do not pass through malloc, whose thresholds for serving large requests from its
// heap and for keeping the free top of its heap rose only as such blocks were released to it:
// with the defaults its heap gives its top back after every large release and takes fresh pages
// again for the next one, which a module that recomputes its output pays for every run. They
// are set once, before the first block, to the most they could rise to.
void keep_heap_memory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

Table& table() {
    // Never destroyed: blocks may be released during exit.
    static Table* t = (keep_heap_memory(), new Table);
    return *t;
}

std::atomic<int64_t> g_fail_countdown{0};

Header* header_of(const void* data) {
    return const_cast<Header*>(static_cast<const Header*>(data) - 1);
}

void* data_of(Header* h) {
    return h + 1;
}

// Bytes of a block of count elements of dtype, header included; 0 when too large. An empty
// block keeps one byte beyond its header: its data pointer then lies inside its storage, as
// every other block's does, so that a block held only by that pointer is not taken for lost.
uint64_t block_bytes(int dtype, int64_t count) {
    const uint64_t size = static_cast<uint64_t>(DTYPEtype_size_of(dtype));
    const uint64_t n = static_cast<uint64_t>(count);
    if (n > (max_bytes() - sizeof(Header)) / size) return 0;
    return sizeof(Header) + (n > 0 ? n * size : 1);
}

// True when the injected failure is due now.
bool injected_failure() {
    int64_t left = g_fail_countdown.load(std::memory_order_relaxed);
    while (left > 0) {
        if (g_fail_countdown.compare_exchange_weak(left, left - 1)) return left == 1;
    }
    return false;
}

bool check_args(const char* routine, int dtype, int64_t count) {
    if (DTYPEtype_size_of(dtype) == 0) {
        DTYPEreport_unknown(routine, dtype);
        return false;
    }
    if (count < 0) {
        ERRverror(routine, ERR_ERROR, "invalid element count %lld", static_cast<long long>(count));
        return false;
    }
    return true;
}

void report_foreign(const char* routine, const void* block, const char* file, int line) {
    if (file) {
        ERRverror(routine, ERR_ERROR,
                  "%p is not a live platform array (released twice, or not made by ARRalloc_f); "
                  "called from %s:%d",
                  block, file, line);
    } else {
        ERRverror(routine, ERR_ERROR,
                  "%p is not a live platform array (released twice, or not made by ARRalloc_f)",
                  block);
    }
}

// Enters a new block in the side table; false when the table itself cannot grow (the caller
// then gives the memory back and fails like any allocation).
bool track(void* data) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    try {
        t.live.insert(data);
    } catch (...) {
        return false;
    }
    return true;
}

// A new block. One made for overwriting that is large already is a list reserved at the size
// its maker expects: it starts in a mapping, as it would once grown that far.
void* new_block(int dtype, int64_t count, const char* file, int line, Fill fill) {
    const uint64_t bytes = block_bytes(dtype, count);
    if (bytes == 0 || injected_failure()) return nullptr;
    Header* h = storage_new(bytes, fill);
    if (!h) return nullptr;
    init_header(h, count, dtype, file, line);
    void* data = data_of(h);
    if (!track(data)) {
        storage_free(h);
        return nullptr;
    }
    return data;
}

}  // namespace

void* ARRalloc_f(void* existing, int dtype, int64_t count, void* reserved, const char* file,
                 int line) {
    if (existing) return ARRrealloc_f(existing, dtype, count, reserved, file, line);
    if (!check_args("ARRalloc_f", dtype, count)) return nullptr;
    return new_block(dtype, count, file, line, Fill::zero);
}

namespace {

void* resize_block(const char* routine, void* block, int dtype, int64_t count, const char* file,
                   int line, Fill fill) {
    if (!check_args(routine, dtype, count)) return nullptr;
    if (!block) return new_block(dtype, count, file, line, fill);

    const uint64_t bytes = block_bytes(dtype, count);
    Table& t = table();
    std::unique_lock lock(t.mutex);
    if (!t.live.count(block)) {
        lock.unlock();
        report_foreign(routine, block, file, line);
        return nullptr;
    }
    Header* h = header_of(block);
    const uint64_t old_bytes = sizeof(Header) + static_cast<uint64_t>(h->count) *
                                                    static_cast<uint64_t>(DTYPEtype_size[h->dtype]);
    if (bytes == 0 || injected_failure()) return nullptr;
    const uint64_t keep = old_bytes < bytes ? old_bytes : bytes;

    if (h->refcnt > 1) {
        // Others still hold the block: the caller's reference moves to a copy and theirs stay on
        // the old block. The caller's own reference keeps the old block alive while it is copied.
        lock.unlock();
        Header* n = storage_new(bytes, fill);
        if (!n) return nullptr;
        init_header(n, count, dtype, file, line);
        std::memcpy(data_of(n), block, keep - sizeof(Header));
        if (!track(data_of(n))) {
            storage_free(n);
            return nullptr;
        }
        lock.lock();
        if (--h->refcnt == 0) {  // the others let go meanwhile
            t.live.erase(block);
            lock.unlock();
            storage_free(h);
        }
        return data_of(n);
    }

    // Sole holder: nobody else may touch the block, so it leaves the table while it is resized
    // outside the lock (a large copy must not stall other threads' allocations). Its table
    // node goes back in without allocating, with the new address or, after a failed resize,
    // with the untouched old block.
    auto node = t.live.extract(block);
    lock.unlock();
    Header* n = storage_resize(h, old_bytes, bytes, fill);
    if (n) {
        n->count = count;
        n->dtype = dtype;
        n->file = file;
        n->line = line;
        node.value() = data_of(n);
    }
    lock.lock();
    t.live.insert(std::move(node));
    return n ? data_of(n) : nullptr;
}

}  // namespace

void* ARRrealloc_f(void* block, int dtype, int64_t count, void* /*reserved*/, const char* file,
                   int line) {
    return resize_block("ARRrealloc_f", block, dtype, count, file, line, Fill::zero);
}

void* ARRrealloc_for_overwrite_f(void* block, int dtype, int64_t count, void* /*reserved*/,
                                 const char* file, int line) {
    return resize_block("ARRrealloc_for_overwrite_f", block, dtype, count, file, line,
                        Fill::overwrite);
}

int ARRfree_f(void* block, const char* file, int line) {
    if (!block) return 1;
    Table& t = table();
    std::unique_lock lock(t.mutex);
    if (!t.live.count(block)) {
        lock.unlock();
        report_foreign("ARRfree_f", block, file, line);
        return 0;
    }
    Header* h = header_of(block);
    if (h->hook) {
        const ARRrelease_hook hook = h->hook;
        void* arg = h->hook_arg;
        const int64_t refs = h->refcnt;
        lock.unlock();
        hook(block, arg, refs);
        lock.lock();
        // The hook may have released the block itself; then this release has nothing left.
        if (!t.live.count(block)) return 1;
    }
    if (--h->refcnt > 0) return 1;
    t.live.erase(block);
    lock.unlock();
    storage_free(h);
    return 1;
}

int ARRincr_refcnt_f(void* block, const char* file, int line) {
    Table& t = table();
    std::unique_lock lock(t.mutex);
    if (!block || !t.live.count(block)) {
        lock.unlock();
        report_foreign("ARRincr_refcnt_f", block, file, line);
        return 0;
    }
    ++header_of(block)->refcnt;
    return 1;
}

int ARRset_release_hook(void* block, ARRrelease_hook hook, void* arg) {
    Table& t = table();
    std::unique_lock lock(t.mutex);
    if (!block || !t.live.count(block)) {
        lock.unlock();
        report_foreign("ARRset_release_hook", block, nullptr, 0);
        return 0;
    }
    Header* h = header_of(block);
    h->hook = hook;
    h->hook_arg = arg;
    return 1;
}

namespace {

template <typename F>
int64_t query(const void* block, F f) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (!block || !t.live.count(block)) return -1;
    return f(*header_of(block));
}

}  // namespace

int64_t ARRget_count(const void* block) {
    return query(block, [](const Header& h) { return h.count; });
}

int ARRget_type(const void* block) {
    return static_cast<int>(query(block, [](const Header& h) { return int64_t{h.dtype}; }));
}

uint64_t ARRmax_bytes() {
    return max_bytes();
}

int64_t ARRget_refcnt(const void* block) {
    return query(block, [](const Header& h) { return h.refcnt; });
}

void ARRtest_fail_nth(int64_t n) {
    g_fail_countdown.store(n > 0 ? n : 0);
}

uint64_t ARRtest_spare_bound() {
    return spare_bytes();
}

int64_t ARRtest_live_blocks() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return static_cast<int64_t>(t.live.size());
}
