#include "platform/base/arr_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"

namespace {

// Every test gives back every block it made, and nothing is reported unless a test says so.
class ArrBlockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        live_at_start_ = ARRtest_live_blocks();
        ERRcapture_start();
    }
    void TearDown() override {
        ARRtest_fail_nth(0);
        EXPECT_TRUE(ERRcapture_stop().empty());
        EXPECT_EQ(ARRtest_live_blocks(), live_at_start_) << "blocks leaked";
    }
    int64_t live() const { return ARRtest_live_blocks() - live_at_start_; }
    int64_t live_at_start_ = 0;
};

constexpr int64_t kMiB = int64_t{1} << 20;

// A fetch call as the object manager and the fields have them: a new block through an out
// argument, its count through another.
int fetch(float** out, int64_t* count) {
    *out = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, 5, nullptr));
    (*out)[4] = 4.5f;
    *count = 5;
    return 1;
}

// ---- the owner ----

TEST_F(ArrBlockTest, OwnsOneReferenceThroughMovesAndGivesItBackOnce) {
    {
        ArrBlock<int32_t> a;
        EXPECT_FALSE(a);
        EXPECT_EQ(a.size(), 0);
        ASSERT_TRUE(a.alloc(6));
        EXPECT_EQ(live(), 1);
        EXPECT_EQ(a.size(), 6);
        EXPECT_EQ(a.dtype(), DTYPE_INT);
        EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](int32_t v) { return v == 0; }));
        a[5] = 7;

        ArrBlock<int32_t> b(std::move(a));  // NOLINT(performance-move-const-arg)
        EXPECT_FALSE(a);                    // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(a.size(), 0);
        EXPECT_EQ(b[5], 7);
        ArrBlock<int32_t> c;
        ASSERT_TRUE(c.alloc(2));
        c = std::move(b);  // c's own block goes back
        EXPECT_EQ(live(), 1);
        EXPECT_EQ(c.size(), 6);
        // A second alloc replaces the block.
        ASSERT_TRUE(c.alloc(3));
        EXPECT_EQ(live(), 1);
        EXPECT_EQ(c[2], 0);
    }
    EXPECT_EQ(live(), 0);
}

TEST_F(ArrBlockTest, ReleaseAndShareHandTheBlockOver) {
    ArrBlock<double> a;
    ASSERT_TRUE(a.alloc(4));
    // share: the taker's reference and the owner's.
    double* shared = a.share();
    ASSERT_EQ(shared, a.get());
    EXPECT_EQ(ARRget_refcnt(shared), 2);
    ARRfree_f(shared);
    EXPECT_EQ(ARRget_refcnt(a.get()), 1);
    // release: the caller's now; the owner is empty and releases nothing.
    double* p = a.release();
    EXPECT_FALSE(a);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.share(), nullptr);
    EXPECT_EQ(ARRget_refcnt(p), 1);
    a.reset();
    EXPECT_EQ(ARRget_refcnt(p), 1);
    // Taken over again, with the count the caller vouches for.
    ArrBlock<double> b(p, 3);
    EXPECT_EQ(b.size(), 3);
    ArrBlock<double> none(nullptr, 9);
    EXPECT_EQ(none.size(), 0);
}

TEST_F(ArrBlockTest, TakesOverFetchedBlocksAndAsksTheirFacts) {
    ArrBlock<float> f;
    ASSERT_TRUE(f.alloc(2));
    int64_t n = 0;
    ASSERT_EQ(fetch(f.out(), &n), 1);  // the block held before goes back
    EXPECT_EQ(live(), 1);
    EXPECT_EQ(f.size(), 5);
    EXPECT_EQ(f[4], 4.5f);
    // A call that stores nothing leaves the owner empty.
    ArrBlock<float> g;
    *g.out() = nullptr;
    EXPECT_EQ(g.size(), 0);

    // An untyped owner asks the block its data type.
    ArrBlock<void> any(ARRalloc(nullptr, DTYPE_SHORT, 3, nullptr));
    EXPECT_EQ(any.dtype(), DTYPE_SHORT);
    EXPECT_EQ(any.size(), 3);
    ArrBlock<void> made;
    EXPECT_EQ(made.dtype(), -1);
    ASSERT_TRUE(made.alloc(DTYPE_BYTE, 10));
    EXPECT_EQ(made.dtype(), DTYPE_BYTE);
    ArrBlock<void> moved = std::move(made);
    EXPECT_EQ(moved.dtype(), DTYPE_BYTE);
    EXPECT_EQ(made.dtype(), -1);  // NOLINT(bugprone-use-after-move)
    void* p = moved.release();
    EXPECT_EQ(moved.dtype(), -1);
    ARRfree_f(p);
    EXPECT_EQ(live(), 2);
}

TEST_F(ArrBlockTest, RefusedAllocationsLeaveNothingHeld) {
    ArrBlock<int64_t> a;
    ASSERT_TRUE(a.alloc(8));
    ARRtest_fail_nth(1);
    EXPECT_FALSE(a.alloc(8));
    EXPECT_FALSE(a);
    EXPECT_EQ(a.size(), 0);
    EXPECT_FALSE(a.alloc(INT64_MAX / 4));  // beyond any memory: refused without a report
    EXPECT_EQ(live(), 0);
    // An untyped owner with nothing held has no type to make a block of.
    ArrBlock<void> v;
    EXPECT_FALSE(v.resize(4));
}

TEST_F(ArrBlockTest, ResizeKeepsTheContentsAndAFailedOneTheBlock) {
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "for overwrite" : "zero-filled");
        ArrBlock<int64_t> a;
        ASSERT_TRUE(a.alloc(3));
        std::iota(a.begin(), a.end(), 1);
        // Growth past the size where blocks leave the heap, then a shrink.
        for (int64_t count : {int64_t{1000}, 3 * kMiB, int64_t{5}}) {
            ASSERT_TRUE(overwrite ? a.resize_for_overwrite(count) : a.resize(count));
            EXPECT_EQ(a.size(), count);
            EXPECT_EQ(ARRget_count(a.get()), count);
            EXPECT_EQ(a[0] + a[1] + a[2], 6);
            if (!overwrite && count > 3) {
                EXPECT_EQ(a[count - 1], 0);
            }
        }
        int64_t* before = a.get();
        ARRtest_fail_nth(1);
        EXPECT_FALSE(overwrite ? a.resize_for_overwrite(100) : a.resize(100));
        EXPECT_EQ(a.get(), before);
        EXPECT_EQ(a.size(), 5);
        EXPECT_EQ(a[2], 3);
    }
}

// ---- the list ----

TEST_F(ArrBlockTest, ListKeepsItsEntriesWhileItGrowsByHalf) {
    ArrList<int64_t> list;
    EXPECT_EQ(list.capacity(), 0);
    EXPECT_FALSE(list.has_block());
    std::vector<int64_t> rooms;
    // One by one, three at a time and in runs: over the heap and into a mapping of its own.
    int64_t next = 0;
    while (list.size() < 600000) {
        const int64_t room = list.capacity();
        if (next % 3 == 0) {
            ASSERT_TRUE(list.push_back(next++));
        } else if (next % 3 == 1) {
            int64_t* w = list.extend(3);
            ASSERT_NE(w, nullptr);
            for (int k = 0; k < 3; ++k) w[k] = next++;
        } else {
            const int64_t run[] = {next, next + 1, next + 2, next + 3, next + 4};
            ASSERT_TRUE(list.append(run, 5));
            next += 5;
        }
        if (list.capacity() != room) rooms.push_back(list.capacity());
    }
    ASSERT_EQ(list.size(), next);
    for (int64_t i = 0; i < next; ++i) ASSERT_EQ(list[i], i) << i;
    ASSERT_GT(rooms.size(), 2u);
    for (size_t k = 1; k < rooms.size(); ++k)
        EXPECT_GE(rooms[k], rooms[k - 1] + rooms[k - 1] / 2) << "growth " << k;
    EXPECT_EQ(ARRget_count(list.data()), list.capacity());
}

TEST_F(ArrBlockTest, ListReservesOnceAndEndsAsABlockOfItsEntries) {
    ArrList<float> list;
    ASSERT_TRUE(list.reserve(1000));
    const float* block = list.data();
    EXPECT_EQ(list.capacity(), 1000);
    for (int i = 0; i < 700; ++i) ASSERT_TRUE(list.push_back(static_cast<float>(i)));
    EXPECT_EQ(list.data(), block);  // the room reserved was enough: no growth
    ASSERT_TRUE(list.reserve(10));  // never shrinks
    EXPECT_EQ(list.capacity(), 1000);

    ArrBlock<float> out = list.take();
    EXPECT_EQ(out.size(), 700);
    EXPECT_EQ(ARRget_count(out.get()), 700);
    EXPECT_EQ(ARRget_type(out.get()), DTYPE_FLOAT);
    EXPECT_EQ(out[699], 699.0f);
    EXPECT_EQ(list.size(), 0);
    EXPECT_FALSE(list.has_block());
    // A list never started gives an empty owner; one started and emptied a block of none.
    EXPECT_FALSE(list.take());
    ASSERT_TRUE(list.reserve(10));
    ArrBlock<float> none = list.take();
    ASSERT_TRUE(none);
    EXPECT_EQ(ARRget_count(none.get()), 0);
    EXPECT_EQ(live(), 2);
}

TEST_F(ArrBlockTest, ListTravelsAsBlockEntriesAndRoom) {
    // The form of slot interfaces: a block, the entries used, the room (the block's count).
    ArrList<int32_t> list;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(list.push_back(i));
    int64_t size = 0, room = 0;
    int32_t* raw = list.release(&size, &room);
    EXPECT_EQ(size, 10);
    EXPECT_GE(room, 10);
    EXPECT_EQ(ARRget_count(raw), room);
    EXPECT_FALSE(list.has_block());
    ArrList<int32_t> back(ArrBlock<int32_t>(raw), size);
    EXPECT_EQ(back.size(), 10);
    EXPECT_EQ(back.capacity(), ARRget_count(raw));
    EXPECT_EQ(back[9], 9);
    // Entries claimed beyond the block are clamped to it.
    int32_t* small = static_cast<int32_t*>(ARRalloc(nullptr, DTYPE_INT, 4, nullptr));
    ArrList<int32_t> clamped(ArrBlock<int32_t>(small), 99);
    EXPECT_EQ(clamped.size(), 4);
    clamped.truncate(1);
    EXPECT_EQ(clamped.size(), 1);
    ArrList<int32_t> moved = std::move(clamped);
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(clamped.size(), 0);  // NOLINT(bugprone-use-after-move)
}

TEST_F(ArrBlockTest, ListGrowthThatFailsChangesNothing) {
    ArrList<int64_t> list;
    for (int64_t i = 0; i < 64; ++i) ASSERT_TRUE(list.push_back(i));
    ASSERT_EQ(list.capacity(), 64);
    const int64_t* block = list.data();
    ARRtest_fail_nth(1);
    EXPECT_EQ(list.extend(1), nullptr);
    ARRtest_fail_nth(1);
    EXPECT_FALSE(list.push_back(64));
    ARRtest_fail_nth(1);
    const int64_t two[] = {1, 2};
    EXPECT_FALSE(list.append(two, 2));
    EXPECT_EQ(list.extend(INT64_MAX), nullptr);  // beyond any memory
    ARRtest_fail_nth(1);
    EXPECT_FALSE(list.reserve(1000));
    EXPECT_EQ(list.size(), 64);
    EXPECT_EQ(list.data(), block);
    EXPECT_EQ(list[63], 63);
    // A shrink that fails keeps the room and every entry.
    ArrList<int64_t> room;
    ASSERT_TRUE(room.reserve(100));
    ASSERT_TRUE(room.push_back(5));
    ARRtest_fail_nth(1);
    ArrBlock<int64_t> out = room.take();
    EXPECT_EQ(out.size(), 1);
    EXPECT_EQ(out[0], 5);
}

// ---- growth for overwriting and the zero fill of everyone else ----

// Fills the bytes with a pattern that differs from zero everywhere.
void scribble(void* p, int64_t bytes) {
    std::memset(p, 0xa5, static_cast<size_t>(bytes));
}

bool all_zero(const void* p, int64_t bytes) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::all_of(b, b + bytes, [](unsigned char c) { return c == 0; });
}

TEST_F(ArrBlockTest, MemoryGrownForOverwritingComesBackZeroToEveryoneElse) {
    // Blocks made and grown without clearing, scribbled over and released: the memory they
    // leave (on the heap, or kept as a mapping for the next list) must still reach ARRalloc_f
    // and the growth of ARRrealloc_f as zero.
    struct Case {
        const char* what;
        int64_t made, grown;     // bytes, both through the overwrite path
        int64_t again, regrown;  // bytes, then, through the zero-filling calls
    } cases[] = {
        {"small", 1000, 5000, 5000, 9000},
        {"into a mapping", 1000, 6 * kMiB, 2 * kMiB, 6 * kMiB},
        {"made large", 7 * kMiB, 9 * kMiB, 3 * kMiB, 9 * kMiB},
        {"shrunk under the mapping size", 5 * kMiB, kMiB / 2, kMiB / 2, 4 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* p =
            ARRrealloc_for_overwrite_f(nullptr, DTYPE_BYTE, c.made, nullptr, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(ARRget_count(p), c.made);
        scribble(p, c.made);
        p = ARRrealloc_for_overwrite_f(p, DTYPE_BYTE, c.grown, nullptr, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(ARRget_count(p), c.grown);
        scribble(p, c.grown);
        ARRfree_f(p);

        void* q = ARRalloc(nullptr, DTYPE_BYTE, c.again, nullptr);
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(all_zero(q, c.again));
        scribble(q, c.again);
        q = ARRrealloc_f(q, DTYPE_BYTE, c.regrown, nullptr, __FILE__, __LINE__);
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(all_zero(static_cast<char*>(q) + c.again, c.regrown - c.again));
        ARRfree_f(q);
    }
}

TEST_F(ArrBlockTest, GrowthForOverwritingKeepsContentsAndOthersReferences) {
    auto* p = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 4, nullptr));
    std::iota(p, p + 4, 10);
    ARRincr_refcnt_f(p);  // another holder
    auto* q = static_cast<int64_t*>(
        ARRrealloc_for_overwrite_f(p, DTYPE_LONG, 3 * kMiB, nullptr, __FILE__, __LINE__));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(ARRget_refcnt(p), 1);
    EXPECT_EQ(p[3], 13);
    EXPECT_EQ(q[0] + q[1] + q[2] + q[3], 46);
    q[3 * kMiB - 1] = 1;
    ARRfree_f(p);
    // A foreign block is refused under the call's own name.
    int64_t local[2] = {};
    EXPECT_EQ(ARRrealloc_for_overwrite_f(local, DTYPE_LONG, 8, nullptr, "k.cpp", 7), nullptr);
    auto reports = ERRcapture_stop();
    ERRcapture_start();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].routine, "ARRrealloc_for_overwrite_f");
    ARRfree_f(q);
}

}  // namespace
