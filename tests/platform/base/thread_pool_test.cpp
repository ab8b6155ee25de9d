#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/status.h"
#include "platform/base/thread_pool.h"

namespace {

class ThreadPoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMstatus_test_reset();
        kept_ = kt::thread_count();
    }
    void TearDown() override {
        kt::set_thread_count(kept_);
        OMstatus_test_reset();
    }
    int kept_ = 1;
};

using Chunk = std::pair<int64_t, int64_t>;

// The chunks a loop handed out, in order of their start.
std::vector<Chunk> pool_chunks_of(int64_t begin, int64_t end, const kt::ForOptions& options) {
    std::mutex m;
    std::vector<Chunk> seen;
    kt::parallel_for(begin, end, options, [&](int64_t b, int64_t e, int) {
        std::lock_guard<std::mutex> l(m);
        seen.emplace_back(b, e);
    });
    std::sort(seen.begin(), seen.end());
    return seen;
}

TEST_F(ThreadPoolTest, ChunksDependOnRangeAndGrainOnlyAndCoverTheRangeOnce) {
    struct Case {
        int64_t begin, end, grain;
        std::vector<Chunk> want;
    };
    const Case cases[] = {
        {0, 10, 4, {{0, 4}, {4, 8}, {8, 10}}},
        {-5, 7, 6, {{-5, 1}, {1, 7}}},
        {3, 4, 100, {{3, 4}}},
        {0, 9, 1, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}}},
        {100, 100, 8, {}},   // empty
        {100, 50, 8, {}},    // reversed: empty
    };
    for (int threads : {1, 2, 3, 8}) {
        kt::set_thread_count(threads);
        for (const Case& c : cases) {
            kt::ForOptions o;
            o.grain = c.grain;
            EXPECT_EQ(pool_chunks_of(c.begin, c.end, o), c.want)
                << threads << " threads, [" << c.begin << ", " << c.end << ") grain " << c.grain;
        }
    }
}

TEST_F(ThreadPoolTest, EveryItemRunsOnceOnEveryThreadCount) {
    const int64_t n = 100003;
    for (int threads : {1, 2, 3, 5, 8, 17}) {
        kt::set_thread_count(threads);
        for (int64_t grain : {int64_t{0}, int64_t{1}, int64_t{7}, int64_t{4096}, n + 5}) {
            std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
            std::atomic<int> bad_worker{0};
            kt::ForOptions o;
            o.grain = grain;
            const kt::ForResult r = kt::parallel_for(0, n, o, [&](int64_t b, int64_t e, int w) {
                if (w < 0 || w >= threads) bad_worker = 1;
                for (int64_t i = b; i < e; ++i) hits[static_cast<size_t>(i)].fetch_add(1);
            });
            EXPECT_EQ(r, kt::ForResult::kDone);
            EXPECT_EQ(bad_worker.load(), 0) << threads;
            int64_t wrong = 0;
            for (const auto& h : hits) wrong += h.load() != 1;
            EXPECT_EQ(wrong, 0) << threads << " threads, grain " << grain;
        }
    }
}

// A result made per chunk and gathered in chunk order is the same for any thread count, even
// where the order of the additions matters (floating point).
TEST_F(ThreadPoolTest, PerChunkResultsGatheredInOrderDoNotDependOnTheThreadCount) {
    const int64_t n = 50000, grain = 333;
    std::vector<float> values(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = 1.0f / static_cast<float>(1 + (i * 7919) % 1000);
    auto sum = [&]() {
        std::vector<float> part(static_cast<size_t>((n + grain - 1) / grain));
        kt::parallel_for(0, n, grain, [&](int64_t b, int64_t e, int) {
            float s = 0;
            for (int64_t i = b; i < e; ++i) s += values[static_cast<size_t>(i)];
            part[static_cast<size_t>(b / grain)] = s;
        });
        float total = 0;
        for (float p : part) total += p;
        return total;
    };
    kt::set_thread_count(1);
    const float one = sum();
    for (int threads : {2, 3, 8}) {
        kt::set_thread_count(threads);
        for (int again = 0; again < 3; ++again) EXPECT_EQ(sum(), one) << threads;
    }
}

TEST_F(ThreadPoolTest, MaxWorkersBoundsTheWorkerIndex) {
    kt::set_thread_count(8);
    std::atomic<int> top{-1};
    kt::ForOptions o;
    o.grain = 1;
    o.max_workers = 3;
    kt::parallel_for(0, 400, o, [&](int64_t, int64_t, int w) {
        int t = top.load();
        while (w > t && !top.compare_exchange_weak(t, w)) {
        }
        std::this_thread::yield();
    });
    EXPECT_GE(top.load(), 0);
    EXPECT_LT(top.load(), 3);
}

// A failing chunk drops the chunks not yet started and says so; a throwing body counts as failed.
TEST_F(ThreadPoolTest, AFailedChunkEndsTheLoopWithoutExceptions) {
    for (int threads : {1, 4}) {
        kt::set_thread_count(threads);
        std::atomic<int64_t> ran{0};
        kt::ForResult r = kt::parallel_for(0, 10000, 1, [&](int64_t b, int64_t, int) {
            ran.fetch_add(1);
            return b != 10;
        });
        EXPECT_EQ(r, kt::ForResult::kFailed) << threads;
        EXPECT_LT(ran.load(), 10000) << threads;
        EXPECT_GE(ran.load(), 11) << threads;

        r = kt::parallel_for(0, 100, 1, [&](int64_t b, int64_t, int) {
            if (b == 50) throw 1;
        });
        EXPECT_EQ(r, kt::ForResult::kFailed) << threads;

        // The pool is fit for the next loop.
        std::atomic<int64_t> all{0};
        EXPECT_EQ(kt::parallel_for(0, 1000, 10, [&](int64_t b, int64_t e, int) { all += e - b; }),
                  kt::ForResult::kDone);
        EXPECT_EQ(all.load(), 1000);
    }
}

// The calling thread checks the status at each multiple of the interval it reaches; a stop the
// user asks for ends the loop.
TEST_F(ThreadPoolTest, ProgressIsCheckedByTheCallerAndAStopEndsTheLoop) {
    kt::set_thread_count(1);
    kt::ForOptions o;
    o.grain = 8;
    o.check_every = 32;
    o.percent_of = 129;
    OMstatus_check(0, "loop", nullptr);  // an operation runs
    OMstatus_record_start();
    EXPECT_EQ(kt::parallel_for(0, 129, o, [](int64_t, int64_t, int) {}), kt::ForResult::kDone);
    std::vector<int> got;
    for (const OMstatus_record& r : OMstatus_record_stop()) got.push_back(r.percent);
    EXPECT_EQ(got, (std::vector<int>{0, 25, 50, 75, 100}));

    // The pool's threads hold their first chunk until the calling thread has made both of its
    // checks: otherwise a calling thread the system leaves waiting finds every chunk taken.
    for (int threads : {1, 4}) {
        kt::set_thread_count(threads);
        OMstatus_test_reset();
        OMstatus_check(0, "loop", nullptr);
        OMstatus_test_stop_at(2);
        std::atomic<int> checks{0};
        OMstatus_set_listener(
            [](void* arg, int, const char*, int) {
                static_cast<std::atomic<int>*>(arg)->fetch_add(1);
            },
            &checks);
        std::atomic<int64_t> ran{0};
        EXPECT_EQ(kt::parallel_for(0, 100000, o,
                                   [&](int64_t, int64_t, int worker) {
                                       while (worker != 0 && checks.load() < 2)
                                           std::this_thread::yield();
                                       ran.fetch_add(1);
                                   }),
                  kt::ForResult::kStopped)
            << threads;
        OMstatus_set_listener(nullptr, nullptr);
        EXPECT_LT(ran.load(), 100000 / 8) << threads;
    }
}

// A chunk that runs long looks along the way whether the loop is ending: on the calling thread
// it asks the status calls, and a stop asked for there halts the loop; the other threads see the
// loop halting (a stop, or another chunk that failed) without asking them. Each chunk gives up
// after a bounded time, so that a halt not seen fails instead of hanging.
TEST_F(ThreadPoolTest, LongChunksSeeTheLoopHaltWhileTheyRun) {
    EXPECT_FALSE(kt::loop_halted());
    EXPECT_FALSE(kt::loop_check(50));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    kt::ForOptions o;
    o.grain = 1;
    o.check_every = 1;
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        kt::set_thread_count(threads);
        OMstatus_test_reset();
        OMstatus_check(0, "loop", nullptr);
        // The first check comes before the calling thread's first chunk, the next two in it.
        OMstatus_test_stop_at(3);
        OMstatus_record_start();
        std::atomic<int> halted{0}, timed_out{0};
        const kt::ForResult r = kt::parallel_for(0, threads, o, [&](int64_t, int64_t, int) {
            while (std::chrono::steady_clock::now() < give_up) {
                if (kt::loop_check(40)) {
                    halted.fetch_add(1);
                    return true;
                }
                std::this_thread::yield();
            }
            timed_out.fetch_add(1);
            return true;
        });
        std::vector<int> asked;
        for (const OMstatus_record& c : OMstatus_record_stop()) asked.push_back(c.percent);
        EXPECT_EQ(r, kt::ForResult::kStopped);
        EXPECT_EQ(timed_out.load(), 0);
        EXPECT_GE(halted.load(), 1);
        // Only the calling thread asked, and not once the loop halted: the loop's own check
        // first (its share done so far depends on how soon the other threads took theirs),
        // then the chunk's two.
        ASSERT_EQ(asked.size(), 3u);
        EXPECT_EQ(asked[1], 40);
        EXPECT_EQ(asked[2], 40);
    }

    // A failed chunk halts the others, which never ask the status calls.
    kt::set_thread_count(4);
    OMstatus_test_reset();
    std::atomic<int> timed_out{0};
    const kt::ForResult r = kt::parallel_for(0, 4, 1, [&](int64_t b, int64_t, int) {
        if (b == 0) return false;
        while (!kt::loop_halted()) {
            if (std::chrono::steady_clock::now() >= give_up) {
                timed_out.fetch_add(1);
                break;
            }
            std::this_thread::yield();
        }
        return true;
    });
    EXPECT_EQ(r, kt::ForResult::kFailed);
    EXPECT_EQ(timed_out.load(), 0);
    EXPECT_FALSE(kt::loop_halted());
}

// A loop inside a loop runs inline on the pool thread that reaches it, and a loop started by a
// second thread while the pool is busy runs on that thread: neither waits for the pool.
TEST_F(ThreadPoolTest, NestedAndConcurrentLoopsRunInlineWithoutDeadlock) {
    kt::set_thread_count(4);
    std::atomic<int64_t> inner{0};
    std::atomic<int> inner_workers_bad{0};
    EXPECT_EQ(kt::parallel_for(0, 64, 1, [&](int64_t, int64_t, int) {
                  kt::parallel_for(0, 100, 3, [&](int64_t b, int64_t e, int w) {
                      if (w != 0) inner_workers_bad = 1;  // inline: worker 0 alone
                      inner += e - b;
                  });
              }),
              kt::ForResult::kDone);
    EXPECT_EQ(inner.load(), 64 * 100);
    EXPECT_EQ(inner_workers_bad.load(), 0);

    std::atomic<int64_t> total{0};
    std::thread other([&] {
        for (int k = 0; k < 20; ++k)
            kt::parallel_for(0, 1000, 7, [&](int64_t b, int64_t e, int) { total += e - b; });
    });
    for (int k = 0; k < 20; ++k)
        kt::parallel_for(0, 1000, 7, [&](int64_t b, int64_t e, int) { total += e - b; });
    other.join();
    EXPECT_EQ(total.load(), 40 * 1000);
}

// Every thread of the pool takes part in a loop, whether the loop comes right after the last
// one (the threads still looking for work) or after they went to sleep; a loop whose last chunk
// ends long after the calling thread's returns only when it has ended. Each chunk waits (for a
// bounded time, so that a lost wake-up fails instead of hanging) until all four threads hold one.
TEST_F(ThreadPoolTest, SleepingAndWakingThreadsJoinEveryLoop) {
    kt::set_thread_count(4);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        if (round % 3 == 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::atomic<int> arrived{0};
        std::atomic<int> late_done{0};
        std::atomic<unsigned> workers_seen{0};
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        kt::ForOptions o;
        o.grain = 1;
        const kt::ForResult r = kt::parallel_for(0, 4, o, [&](int64_t b, int64_t, int w) {
            workers_seen.fetch_or(1u << w);
            arrived.fetch_add(1);
            while (arrived.load() < 4 && std::chrono::steady_clock::now() < give_up)
                std::this_thread::yield();
            // One pool thread ends well after the others: the caller waits for it asleep.
            if (b == 3 && w != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(round % 2 ? 5 : 0));
                late_done.store(1);
            } else if (b == 3) {
                late_done.store(1);
            }
        });
        EXPECT_EQ(r, kt::ForResult::kDone);
        EXPECT_EQ(arrived.load(), 4);
        EXPECT_EQ(workers_seen.load(), 0xfu);
        EXPECT_EQ(late_done.load(), 1);
    }
}

TEST_F(ThreadPoolTest, ThreadCountSettingsAreReadAsAUserWritesThem) {
    const std::pair<const char*, int> cases[] = {
        {nullptr, 0}, {"", 0}, {"  ", 0}, {"auto", 0}, {"0", 0}, {"1", 1}, {" 6 ", 6},
        {"64", 64}, {"65", 64}, {"99999999999999999999", 64}, {"-2", -1}, {"four", -1},
        {"3x", -1}, {"2.5", -1},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(kt::parse_thread_count(text), want) << (text ? text : "null");

    kt::set_thread_count(3);
    EXPECT_EQ(kt::thread_count(), 3);
    kt::set_thread_count(1000);
    EXPECT_EQ(kt::thread_count(), kt::kMaxThreads);
    kt::set_thread_count(0);
    EXPECT_EQ(kt::thread_count(), kt::hardware_threads());
    EXPECT_GE(kt::hardware_threads(), 1);
}

}  // namespace
