#include "platform/base/arr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"

namespace {

using ::testing::HasSubstr;

// Captures reports and checks that every test gives back every block it made.
class ArrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        live_at_start_ = ARRtest_live_blocks();
        ERRcapture_start();
    }
    void TearDown() override {
        ARRtest_fail_nth(0);
        ERRcapture_stop();
        EXPECT_EQ(ARRtest_live_blocks(), live_at_start_) << "blocks leaked";
    }
    int64_t live_at_start_ = 0;
};

// The reports made since the last call; capturing goes on.
std::vector<ErrRecord> take_reports() {
    auto got = ERRcapture_stop();
    ERRcapture_start();
    return got;
}

bool all_zero(const void* p, size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < bytes; ++i)
        if (b[i] != 0) return false;
    return true;
}

TEST_F(ArrTest, AllocatesZeroFilledBlocksOfEveryTypeAndCount) {
    for (int dtype = DTYPE_CHAR; dtype <= DTYPE_LONG; ++dtype) {
        for (int64_t count : {0, 1, 7, 4096}) {
            SCOPED_TRACE(testing::Message() << "dtype " << dtype << " count " << count);
            void* p = ARRalloc_f(nullptr, dtype, count, nullptr, __FILE__, __LINE__);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            EXPECT_TRUE(all_zero(p, static_cast<size_t>(count * DTYPEtype_size[dtype])));
            EXPECT_EQ(ARRget_count(p), count);
            EXPECT_EQ(ARRget_type(p), dtype);
            EXPECT_EQ(ARRget_refcnt(p), 1);
            // The whole block is writable (ASan checks the bounds).
            if (count) std::memset(p, 0xab, static_cast<size_t>(count * DTYPEtype_size[dtype]));
            EXPECT_EQ(ARRfree_f(p, __FILE__, __LINE__), 1);
        }
    }
    EXPECT_TRUE(ERRcapture_peek().empty());
}

TEST_F(ArrTest, EmptyBlocksAreDistinctAndValid) {
    void* a = ARRalloc(nullptr, DTYPE_FLOAT, 0, nullptr);
    void* b = ARRalloc(nullptr, DTYPE_FLOAT, 0, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(ARRtest_live_blocks(), live_at_start_ + 2);
    ARRfree(a);
    ARRfree(b);
}

// An empty array that an object keeps for the life of the process (a value set to "{}") is
// held by its data pointer alone, as every block is: the leak check at the end of this test
// program must not count it as lost. Its data pointer lies inside its storage.
TEST(ArrEmpty, AnEmptyBlockHeldForTheWholeRunIsNotLost) {
    static void* kept = nullptr;
    if (!kept) kept = ARRalloc(nullptr, DTYPE_DOUBLE, 0, nullptr);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(ARRget_count(kept), 0);
}

TEST_F(ArrTest, BadRequestsFailCleanly) {
    struct Case {
        int dtype;
        int64_t count;
        bool reported;  // bad arguments are reported; a request too large is just a failure
    };
    const Case cases[] = {
        {7, 10, true},  // the pointer code is no array element type
        {-1, 10, true},
        {99, 10, true},
        {DTYPE_INT, -1, true},
        {DTYPE_DOUBLE, INT64_MAX, false},  // count × size overflows
        {DTYPE_LONG, INT64_MAX / 8 + 1, false},
        {DTYPE_CHAR, int64_t{1} << 48, false},  // beyond any address space
        {DTYPE_DOUBLE, int64_t{1} << 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dtype " << c.dtype << " count " << c.count);
        EXPECT_EQ(ARRalloc_f(nullptr, c.dtype, c.count, nullptr, __FILE__, __LINE__), nullptr);
        EXPECT_EQ(take_reports().size(), c.reported ? 1u : 0u);
    }
    EXPECT_EQ(ARRtest_live_blocks(), live_at_start_);
}

TEST_F(ArrTest, UnknownTypeIsReportedAsUnknownDataType) {
    EXPECT_EQ(ARRalloc(nullptr, 8, 1, nullptr), nullptr);
    auto got = take_reports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_THAT(got[0].text, HasSubstr("unknown data type"));
}

TEST_F(ArrTest, FailsOnlyTheNthAllocation) {
    ARRtest_fail_nth(2);
    void* a = ARRalloc(nullptr, DTYPE_INT, 4, nullptr);
    void* b = ARRalloc(nullptr, DTYPE_INT, 4, nullptr);
    void* c = ARRalloc(nullptr, DTYPE_INT, 4, nullptr);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    ARRfree(a);
    ARRfree(c);
    // Allocation failures are the caller's to report.
    EXPECT_TRUE(ERRcapture_peek().empty());
}

TEST_F(ArrTest, FailedReallocLeavesTheOldBlockIntactAndOwned) {
    auto* p = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 3, nullptr));
    ASSERT_NE(p, nullptr);
    p[0] = 10, p[1] = 11, p[2] = 12;
    ARRtest_fail_nth(1);
    EXPECT_EQ(ARRrealloc_f(p, DTYPE_LONG, 1000, nullptr, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(ARRrealloc_f(p, DTYPE_LONG, INT64_MAX / 4, nullptr, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(ARRget_count(p), 3);
    EXPECT_EQ(p[0] + p[1] + p[2], 33);
    EXPECT_EQ(ARRfree_f(p), 1);
    EXPECT_TRUE(ERRcapture_peek().empty());
}

TEST_F(ArrTest, ReallocKeepsContentsAndZeroFillsGrowth) {
    auto* p = static_cast<int32_t*>(ARRalloc(nullptr, DTYPE_INT, 4, nullptr));
    for (int i = 0; i < 4; ++i) p[i] = i + 1;
    // Grow far enough that the block moves, then shrink.
    p = static_cast<int32_t*>(ARRrealloc_f(p, DTYPE_INT, 100000, nullptr, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ARRget_count(p), 100000);
    EXPECT_EQ(p[0] + p[1] + p[2] + p[3], 10);
    EXPECT_TRUE(all_zero(p + 4, (100000 - 4) * sizeof(int32_t)));
    p = static_cast<int32_t*>(ARRrealloc_f(p, DTYPE_INT, 2, nullptr, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], 2);
    // A null block allocates; a non-null existing block given to ARRalloc_f is resized.
    void* q = ARRrealloc_f(nullptr, DTYPE_BYTE, 5, nullptr, __FILE__, __LINE__);
    ASSERT_NE(q, nullptr);
    p = static_cast<int32_t*>(ARRalloc(p, DTYPE_INT, 3, nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ARRget_count(p), 3);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[2], 0);
    ARRfree(p);
    ARRfree(q);
    EXPECT_EQ(ARRtest_live_blocks(), live_at_start_);
}

// Fills the block with a byte pattern that differs from zero everywhere.
void scribble_block(void* p, int64_t bytes) {
    std::memset(p, 0xa5, static_cast<size_t>(bytes));
}

bool scribbled(const void* p, int64_t bytes) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (int64_t i = 0; i < bytes; ++i)
        if (b[i] != 0xa5) return false;
    return true;
}

TEST_F(ArrTest, LargeBlocksKeepContentsAndZeroFillGrowthThroughEveryResize) {
    // Byte counts through small and large blocks: growth past the size where blocks move out of
    // the heap, growth of a large block, shrinks that leave old bytes behind in it and growth
    // over them again, and back to the heap. After each step the kept part still holds the
    // pattern, the rest is zero; then the whole block is scribbled over again.
    constexpr int64_t kMiB = int64_t{1} << 20;
    const int64_t counts[] = {
        100,      3 * kMiB, 3 * kMiB + 5, 8 * kMiB,   2 * kMiB + 3, 5 * kMiB, 5 * kMiB - 7,
        5 * kMiB, 1000,     kMiB - 100,   kMiB + 100, 12 * kMiB,    0,        4 * kMiB};
    void* p = ARRalloc(nullptr, DTYPE_BYTE, counts[0], nullptr);
    ASSERT_NE(p, nullptr);
    scribble_block(p, counts[0]);
    int64_t have = counts[0];
    for (int64_t count : counts) {
        SCOPED_TRACE(testing::Message() << have << " -> " << count << " bytes");
        p = ARRrealloc_f(p, DTYPE_BYTE, count, nullptr, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(ARRget_count(p), count);
        const int64_t kept = std::min(have, count);
        EXPECT_TRUE(scribbled(p, kept));
        EXPECT_TRUE(all_zero(static_cast<char*>(p) + kept, static_cast<size_t>(count - kept)));
        scribble_block(p, count);
        have = count;
    }
    EXPECT_EQ(ARRfree_f(p), 1);
    EXPECT_TRUE(ERRcapture_peek().empty());
}

// A block of `bytes` bytes made the way output lists are: small, then grown; or made at its
// full size at once.
void* grown_block(int64_t bytes) {
    void* p = ARRalloc(nullptr, DTYPE_BYTE, 100, nullptr);
    return p ? ARRrealloc_f(p, DTYPE_BYTE, bytes, nullptr, __FILE__, __LINE__) : nullptr;
}
void* whole_block(int64_t bytes) {
    return ARRalloc(nullptr, DTYPE_BYTE, bytes, nullptr);
}

TEST_F(ArrTest, MemoryOfReleasedLargeBlocksComesBackZero) {
    // The memory of released large blocks may be handed out again, to a block made at its size,
    // to one that grows onto it or outgrows its own: every block, and every growth of it, must
    // still start out zero.
    constexpr int64_t kMiB = int64_t{1} << 20;
    constexpr int64_t kKiB = int64_t{1} << 10;
    struct Case {
        const char* what;
        std::vector<int64_t> released;
        int64_t made, grown;
        void* (*make)(int64_t) = grown_block;  // how the blocks are made
    } cases[] = {
        {"the same size again", {6 * kMiB}, 6 * kMiB, 6 * kMiB},
        {"smaller, then grown back over the old contents", {9 * kMiB}, kMiB + 1, 8 * kMiB},
        {"grown past the released memory", {3 * kMiB}, 2 * kMiB, 7 * kMiB},
        {"grown from one released block onto a larger one",
         {2 * kMiB, 8 * kMiB},
         kMiB + kMiB / 2,
         6 * kMiB},
        {"larger than anything released", {2 * kMiB}, 3 * kMiB, 5 * kMiB},
        {"made at full size where a block of that size was",
         {6 * kMiB},
         6 * kMiB,
         7 * kMiB,
         whole_block},
        {"made at full size, smaller", {9 * kMiB}, 3 * kMiB + 7, 8 * kMiB, whole_block},
        {"made at full size below a large page", {700 * kKiB}, 600 * kKiB, 900 * kKiB, whole_block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<void*> old;
        for (int64_t bytes : c.released) {
            old.push_back(c.make(bytes));
            ASSERT_NE(old.back(), nullptr);
            scribble_block(old.back(), bytes);
        }
        for (void* b : old) ARRfree(b);
        void* p = c.make(c.made);
        ASSERT_NE(p, nullptr);
        const int64_t from = c.make == grown_block ? 100 : 0;  // a grown block kept its start
        EXPECT_TRUE(all_zero(static_cast<char*>(p) + from, static_cast<size_t>(c.made - from)));
        scribble_block(p, c.made);
        p = ARRrealloc_f(p, DTYPE_BYTE, c.grown, nullptr, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(scribbled(p, c.made));
        EXPECT_TRUE(
            all_zero(static_cast<char*>(p) + c.made, static_cast<size_t>(c.grown - c.made)));
        // A shared large block moves only the caller's reference, onto zeroed memory as well.
        ARRincr_refcnt_f(p);
        void* q = ARRrealloc_f(p, DTYPE_BYTE, c.grown + kMiB, nullptr, __FILE__, __LINE__);
        ASSERT_NE(q, nullptr);
        EXPECT_NE(q, p);
        EXPECT_TRUE(scribbled(q, c.made));
        EXPECT_TRUE(
            all_zero(static_cast<char*>(q) + c.made, static_cast<size_t>(c.grown + kMiB - c.made)));
        EXPECT_TRUE(scribbled(p, c.made));
        ARRfree(p);
        ARRfree(q);
    }
    EXPECT_TRUE(ERRcapture_peek().empty());
}

// The mapping of this process that holds an address, as /proc/self/smaps tells it: its bounds
// and whether it is advised for large pages ("hg" among its flags); empty bounds when no
// mapping holds it.
struct Mapping {
    uintptr_t begin = 0, end = 0;
    bool advised = false;
};
Mapping mapping_of(const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool holds = false;
    Mapping m;
    while (std::getline(in, line)) {
        unsigned long b = 0, e = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> b >> dash >> e && dash == '-') {
            holds = at >= b && at < e;
            if (holds) m = Mapping{b, e, false};
            continue;
        }
        if (holds && line.rfind("VmFlags:", 0) == 0) {
            m.advised = (line + " ").find(" hg ") != std::string::npos;
            return m;
        }
    }
    return m;
}

bool has_large_pages() {
    return std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good();
}

constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

// Block p of `bytes` bytes lies within one mapping advised for large pages that starts at a
// large-page boundary (the block's own data follows its header on the mapping's first page).
void expect_large_page_mapping(const void* p, int64_t bytes) {
    const Mapping m = mapping_of(p);
    const auto at = reinterpret_cast<uintptr_t>(p);
    EXPECT_TRUE(m.advised);
    EXPECT_LE(at + static_cast<uintptr_t>(bytes), m.end) << "one mapping holds the whole block";
    EXPECT_LT(at % kLargePage, uintptr_t{4096}) << "the mapping starts at a large page";
}

TEST_F(ArrTest, LargeBlocksLieInMappingsAdvisedForLargePagesThroughEveryGrowth) {
    if (!has_large_pages()) GTEST_SKIP() << "the system has no large pages";
    constexpr int64_t kMiB = int64_t{1} << 20;
    // Made at full size, zero-filled or for overwriting.
    for (void* p :
         {ARRalloc(nullptr, DTYPE_FLOAT, 3 * kMiB / 4, nullptr),
          ARRrealloc_for_overwrite_f(nullptr, DTYPE_BYTE, kMiB, nullptr, __FILE__, __LINE__)}) {
        ASSERT_NE(p, nullptr);
        expect_large_page_mapping(p, 3 * kMiB / 4);
        ARRfree(p);
    }
    // A list from a few entries to 40 MiB: past 512 KiB it lies in such a mapping whether it
    // grows in place or moves, with its entries kept.
    int64_t count = 16;
    auto* list = static_cast<int64_t*>(
        ARRrealloc_for_overwrite_f(nullptr, DTYPE_LONG, count, nullptr, __FILE__, __LINE__));
    ASSERT_NE(list, nullptr);
    for (int64_t i = 0; i < count; ++i) list[i] = i;
    int moves = 0;
    bool guarded = false;
    void* guard = MAP_FAILED;
    while (count * 8 < 40 * kMiB) {
        const int64_t grown = count + count / 2;
        if (count * 8 >= 4 * kMiB && !guarded) {
            // The page right after the list's mapping taken (unless something holds it
            // already): from here the list can only grow by moving.
            guard = mmap(reinterpret_cast<void*>(mapping_of(list).end), 4096, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            guarded = true;
        }
        auto* q = static_cast<int64_t*>(
            ARRrealloc_for_overwrite_f(list, DTYPE_LONG, grown, nullptr, __FILE__, __LINE__));
        ASSERT_NE(q, nullptr);
        moves += q != list;
        list = q;
        for (int64_t i = count; i < grown; ++i) list[i] = i;
        count = grown;
        if (count * 8 >= 512 * 1024) expect_large_page_mapping(list, count * 8);
    }
    EXPECT_GT(moves, 0);
    bool kept = true;
    for (int64_t i = 0; i < count && kept; ++i) kept = list[i] == i;
    EXPECT_TRUE(kept);
    // Shrunk to far less than a sixteenth, it gives the rest back and keeps its entries.
    const int64_t few = count / 64;
    list = static_cast<int64_t*>(ARRrealloc_f(list, DTYPE_LONG, few, nullptr, __FILE__, __LINE__));
    ASSERT_NE(list, nullptr);
    EXPECT_LE(mapping_of(list).end - reinterpret_cast<uintptr_t>(list), kLargePage);
    for (int64_t i = 0; i < few && kept; ++i) kept = list[i] == i;
    EXPECT_TRUE(kept);
    ARRfree(list);
    if (guard != MAP_FAILED) munmap(guard, 4096);
    EXPECT_TRUE(ERRcapture_peek().empty());
}

TEST_F(ArrTest, ReleasedMappingsServeTheNextBlocksOfTheirSize) {
    constexpr int64_t kMiB = int64_t{1} << 20;
    // A size no other block of this test has: the spare it leaves is the one that fits.
    const int64_t bytes = 13 * kMiB + 5;
    void* a = whole_block(bytes);
    ASSERT_NE(a, nullptr);
    scribble_block(a, bytes);
    ARRfree(a);
    EXPECT_NE(mapping_of(a).end, uintptr_t{0}) << "kept as a spare";
    void* b = whole_block(bytes - 4096);
    EXPECT_EQ(b, a) << "the spare serves the next block of its size";
    EXPECT_TRUE(all_zero(b, static_cast<size_t>(bytes - 4096)));
    // A list takes it as well, and so does a list that grows onto it.
    ARRfree(b);
    void* c = ARRrealloc_for_overwrite_f(nullptr, DTYPE_BYTE, bytes, nullptr, __FILE__, __LINE__);
    EXPECT_EQ(c, a);
    ARRfree(c);
    void* d = ARRrealloc_for_overwrite_f(nullptr, DTYPE_BYTE, kMiB, nullptr, __FILE__, __LINE__);
    ASSERT_NE(d, nullptr);
    d = ARRrealloc_for_overwrite_f(d, DTYPE_BYTE, bytes, nullptr, __FILE__, __LINE__);
    EXPECT_EQ(d, a);
    ARRfree(d);
    // Blocks beyond what the spares may hold together go back to the system at once.
    void* huge = whole_block(static_cast<int64_t>(ARRtest_spare_bound()) + 16 * kMiB);
    ASSERT_NE(huge, nullptr);
    ARRfree(huge);
    EXPECT_EQ(mapping_of(huge).end, uintptr_t{0});
    EXPECT_TRUE(ERRcapture_peek().empty());
}

TEST_F(ArrTest, ReferencesKeepTheBlockUntilTheLastRelease) {
    auto* p = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, 2, nullptr));
    p[1] = 2.5f;
    EXPECT_EQ(ARRincr_refcnt_f(p), 1);
    EXPECT_EQ(ARRget_refcnt(p), 2);
    EXPECT_EQ(ARRfree_f(p), 1);
    EXPECT_EQ(ARRtest_live_blocks(), live_at_start_ + 1);
    EXPECT_EQ(p[1], 2.5f);  // still readable: one reference is left
    EXPECT_EQ(ARRfree_f(p), 1);
    EXPECT_EQ(ARRtest_live_blocks(), live_at_start_);
    EXPECT_TRUE(ERRcapture_peek().empty());
}

TEST_F(ArrTest, ForeignAndDoubleReleasesAreReportedNotFatal) {
    void* gone = ARRalloc(nullptr, DTYPE_DOUBLE, 8, nullptr);
    void* live = ARRalloc(nullptr, DTYPE_DOUBLE, 8, nullptr);
    auto* heap = static_cast<double*>(std::malloc(8 * sizeof(double)));
    double on_stack[4] = {};
    ASSERT_EQ(ARRfree_f(gone, "kernel.cpp", 42), 1);

    struct Case {
        const char* what;
        void* block;
    };
    const Case cases[] = {
        {"second release", gone},
        {"heap memory", heap},
        {"stack memory", on_stack},
        {"pointer inside a live block", static_cast<char*>(live) + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ARRfree_f(c.block, "kernel.cpp", 42), 0);
        auto got = take_reports();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].routine, "ARRfree_f");
        EXPECT_THAT(got[0].text, HasSubstr("not a live platform array"));
        EXPECT_THAT(got[0].text, HasSubstr("kernel.cpp:42"));
    }
    EXPECT_EQ(ARRget_refcnt(live), 1);  // the interior release did not touch it
    // Taking a reference to or resizing a foreign block is refused the same way.
    EXPECT_EQ(ARRincr_refcnt_f(heap), 0);
    EXPECT_EQ(ARRrealloc_f(heap, DTYPE_DOUBLE, 16, nullptr, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(take_reports().size(), 2u);
    std::free(heap);
    ARRfree(live);
    EXPECT_EQ(ARRfree_f(nullptr), 1);
    EXPECT_EQ(ARRfree(nullptr), 1);
    EXPECT_TRUE(take_reports().empty());
}

TEST_F(ArrTest, ReallocOfASharedBlockMovesOnlyTheCallersReference) {
    auto* p = static_cast<int16_t*>(ARRalloc(nullptr, DTYPE_SHORT, 2, nullptr));
    p[0] = 7, p[1] = 8;
    ARRincr_refcnt_f(p);  // another holder, say a geometry record
    auto* q = static_cast<int16_t*>(ARRrealloc_f(p, DTYPE_SHORT, 3, nullptr, __FILE__, __LINE__));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(q[0], 7);
    EXPECT_EQ(q[1], 8);
    EXPECT_EQ(q[2], 0);
    EXPECT_EQ(ARRget_refcnt(p), 1);  // the other holder's
    EXPECT_EQ(ARRget_refcnt(q), 1);
    q[0] = 99;
    EXPECT_EQ(p[0], 7);
    ARRfree(p);
    ARRfree(q);
}

TEST_F(ArrTest, ReleaseHookSeesEveryRelease) {
    struct Seen {
        std::vector<int64_t> refs;
    } seen;
    void* p = ARRalloc(nullptr, DTYPE_BYTE, 16, nullptr);
    ARRincr_refcnt_f(p);
    ASSERT_EQ(
        ARRset_release_hook(
            p,
            [](void*, void* arg, int64_t refs) { static_cast<Seen*>(arg)->refs.push_back(refs); },
            &seen),
        1);
    ARRfree(p);
    ARRfree(p);
    EXPECT_EQ(seen.refs, (std::vector<int64_t>{2, 1}));
}

TEST_F(ArrTest, WorkerThreadsAllocateShareAndReleaseConcurrently) {
    // Blocks made on one thread and released on another, plus private churn on each.
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    std::vector<void*> shared(kThreads * kRounds);
    for (void*& s : shared) s = ARRalloc(nullptr, DTYPE_INT, 8, nullptr);
    for (void* s : shared) ASSERT_NE(s, nullptr);
    for (void* s : shared) ARRincr_refcnt_f(s);

    std::vector<std::thread> threads;
    std::vector<int> errors(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                auto* a = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 1 + r % 50, nullptr));
                if (!a) {
                    ++errors[t];
                    continue;
                }
                a[0] = t;
                a = static_cast<int64_t*>(
                    ARRrealloc_f(a, DTYPE_LONG, 200 + r, nullptr, __FILE__, __LINE__));
                if (!a || a[0] != t) ++errors[t];
                ARRfree_f(a);
                // Each shared block loses one reference here and one on the next thread.
                ARRfree_f(shared[static_cast<size_t>(t * kRounds + r)]);
                ARRfree_f(shared[static_cast<size_t>(((t + 1) % kThreads) * kRounds + r)]);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(errors[t], 0) << "thread " << t;
    EXPECT_TRUE(ERRcapture_peek().empty());
}

TEST_F(ArrTest, WorkerThreadsGrowAndReleaseLargeBlocksConcurrently) {
    // Output lists growing on several threads at once, their memory passing between threads
    // as they are released and made again: each thread's list keeps its own contents and
    // every growth is zero.
    constexpr int kThreads = 6;
    constexpr int kRounds = 6;
    std::vector<int> errors(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                int64_t count = 1000;
                auto* a = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, count, nullptr));
                while (a && count < 600000) {
                    const int64_t grown = count + count / 2 + 1000 * (t + 1);
                    auto* b = static_cast<int64_t*>(
                        ARRrealloc_f(a, DTYPE_LONG, grown, nullptr, __FILE__, __LINE__));
                    if (!b) break;
                    a = b;
                    for (int64_t i = count; i < grown; ++i) {
                        if (a[i] != 0) ++errors[t];
                        a[i] = t * 1000000 + i;
                    }
                    count = grown;
                }
                if (!a) {
                    ++errors[t];
                    continue;
                }
                for (int64_t i = 1000; i < count; ++i)
                    if (a[i] != t * 1000000 + i) {
                        ++errors[t];
                        break;
                    }
                ARRfree_f(a);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(errors[t], 0) << "thread " << t;
}

}  // namespace
