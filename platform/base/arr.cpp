#include "platform/base/arr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/base/dtype.h"
#include "platform/base/err.h"

namespace {

// Sits in front of the data; 48 bytes, so the data keeps malloc's 16-byte alignment.
struct alignas(16) Header {
    int64_t count;
    int64_t refcnt;
    int32_t dtype;
    int32_t line;
    const char* file;
    ARRrelease_hook hook;
    void* hook_arg;
};
static_assert(sizeof(Header) % 16 == 0);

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

// The side table of live blocks, by data pointer. Every header access happens under the mutex
// after the table has vouched for the pointer, so a foreign pointer is never dereferenced.
struct Table {
    std::mutex mutex;
    std::set<const void*> live;  // a tree: a node moves back in without allocating
};

Table& table() {
    static Table* t = new Table;  // never destroyed: blocks may be released during exit
    return *t;
}

std::atomic<int64_t> g_fail_countdown{0};

Header* header_of(const void* data) {
    return const_cast<Header*>(static_cast<const Header*>(data) - 1);
}

void* data_of(Header* h) {
    return h + 1;
}

// Bytes of a block of count elements of dtype, header included; 0 when too large.
uint64_t block_bytes(int dtype, int64_t count) {
    const uint64_t size = static_cast<uint64_t>(DTYPEtype_size_of(dtype));
    const uint64_t n = static_cast<uint64_t>(count);
    if (n > (max_bytes() - sizeof(Header)) / size) return 0;
    return sizeof(Header) + n * size;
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

// Big blocks are filled at once by readers and kernels: with large pages, filling tens of
// megabytes costs tens of page faults instead of thousands. Only advice: where the system has no
// large pages the block is used as it is.
void advise_large_pages(void* block, uint64_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (bytes < 4 * kHuge) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* new_block(int dtype, int64_t count, const char* file, int line) {
    const uint64_t bytes = block_bytes(dtype, count);
    if (bytes == 0 || injected_failure()) return nullptr;
    auto* h = static_cast<Header*>(std::calloc(1, bytes));
    if (!h) return nullptr;
    advise_large_pages(h, bytes);
    *h = Header{count, 1, dtype, line, file, nullptr, nullptr};
    void* data = data_of(h);
    if (!track(data)) {
        std::free(h);
        return nullptr;
    }
    return data;
}

}  // namespace

void* ARRalloc_f(void* existing, int dtype, int64_t count, void* reserved, const char* file,
                 int line) {
    if (existing) return ARRrealloc_f(existing, dtype, count, reserved, file, line);
    if (!check_args("ARRalloc_f", dtype, count)) return nullptr;
    return new_block(dtype, count, file, line);
}

void* ARRrealloc_f(void* block, int dtype, int64_t count, void* reserved, const char* file,
                   int line) {
    static const char kRoutine[] = "ARRrealloc_f";
    if (!check_args(kRoutine, dtype, count)) return nullptr;
    if (!block) return new_block(dtype, count, file, line);

    const uint64_t bytes = block_bytes(dtype, count);
    Table& t = table();
    std::unique_lock lock(t.mutex);
    if (!t.live.count(block)) {
        lock.unlock();
        report_foreign(kRoutine, block, file, line);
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
        auto* n = static_cast<Header*>(std::calloc(1, bytes));
        if (!n) return nullptr;
        *n = Header{count, 1, dtype, line, file, nullptr, nullptr};
        std::memcpy(data_of(n), block, keep - sizeof(Header));
        if (!track(data_of(n))) {
            std::free(n);
            return nullptr;
        }
        lock.lock();
        if (--h->refcnt == 0) {  // the others let go meanwhile
            t.live.erase(block);
            lock.unlock();
            std::free(h);
        }
        return data_of(n);
    }

    // Sole holder: nobody else may touch the block, so it leaves the table while it is resized
    // outside the lock (a large copy must not stall other threads' allocations). Its table
    // node goes back in without allocating, with the new address or, after a failed resize,
    // with the untouched old block.
    auto node = t.live.extract(block);
    lock.unlock();
    auto* n = static_cast<Header*>(std::realloc(h, bytes));
    if (n) {
        if (bytes > keep) std::memset(reinterpret_cast<char*>(n) + keep, 0, bytes - keep);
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
    std::free(h);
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

int64_t ARRget_refcnt(const void* block) {
    return query(block, [](const Header& h) { return h.refcnt; });
}

void ARRtest_fail_nth(int64_t n) {
    g_fail_countdown.store(n > 0 ? n : 0);
}

int64_t ARRtest_live_blocks() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return static_cast<int64_t>(t.live.size());
}
