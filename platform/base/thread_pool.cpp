#include "platform/base/thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/status.h"

namespace kt {
namespace {

// Set on the pool's own threads: a loop started there runs inline.
thread_local bool t_pool_thread = false;

std::atomic<int> g_thread_count{0};  // 0 until set: the machine's cores

constexpr int kHaltStopped = 1;
constexpr int kHaltFailed = 2;

struct Job {
    int64_t begin = 0, end = 0, grain = 1, nchunks = 0;
    detail::ChunkFn fn = nullptr;
    void* body = nullptr;
    int workers = 1;           // the calling thread and workers - 1 pool threads
    int64_t check_every = 0;   // > 0: the calling thread asks the status calls
    int64_t percent_den = 1;
    std::atomic<int64_t> next{0};
    std::atomic<int> halt{0};  // kHalt* bits
};

// The chunk's first position that is a multiple of the check interval, or -1.
int64_t check_point(const Job& j, int64_t first, int64_t last) {
    const int64_t rel = first - j.begin, span = last - first;
    const int64_t m = (rel + j.check_every - 1) / j.check_every * j.check_every;
    return m - rel < span ? m : -1;
}

// The loop whose chunk this thread runs and its worker index there, for loop_halted and
// loop_check (a loop run inline from a chunk is the current one until it ends).
thread_local Job* t_job = nullptr;
thread_local int t_worker = 0;

// Asks the status calls on the loop's calling thread → whether the user asked for a stop,
// which then halts the loop.
bool ask_status(Job& j, int64_t percent) {
    int stop = 0;
    OMstatus_check(static_cast<int>(percent), nullptr, &stop);
    if (stop) j.halt.fetch_or(kHaltStopped);
    return stop != 0;
}

// Takes chunks of the job until none are left or the job halts.
void work(Job& j, int worker) {
    struct Current {
        Job* job;
        int worker;
        ~Current() {
            t_job = job;
            t_worker = worker;
        }
    } restore{t_job, t_worker};
    t_job = &j;
    t_worker = worker;
    for (;;) {
        if (j.halt.load(std::memory_order_relaxed)) return;
        const int64_t k = j.next.fetch_add(1, std::memory_order_relaxed);
        if (k >= j.nchunks) return;
        const int64_t first = j.begin + k * j.grain;
        const int64_t last = std::min(j.end, first + j.grain);
        if (worker == 0 && j.check_every > 0) {
            const int64_t at = check_point(j, first, last);
            if (at >= 0) {
                const int64_t percent = std::min<int64_t>(100, at / j.percent_den * 100 +
                                                                   at % j.percent_den * 100 / j.percent_den);
                if (ask_status(j, percent)) return;
            }
        }
        bool ok = false;
        try {
            ok = j.fn(j.body, first, last, worker);
        } catch (...) {
            ok = false;
        }
        if (!ok) {
            j.halt.fetch_or(kHaltFailed);
            return;
        }
    }
}

ForResult result_of(const Job& j) {
    const int h = j.halt.load();
    return (h & kHaltFailed) ? ForResult::kFailed : (h & kHaltStopped) ? ForResult::kStopped
                                                                          : ForResult::kDone;
}

// How long a pool thread keeps looking for the next loop before it sleeps, and how long the
// calling thread looks for the last chunks to end before it sleeps. Loops come in runs (an
// extraction's walk, join and copy; a module updated again as a value is dragged), and waking
// a sleeping thread costs the caller a system call per thread and the thread tens to hundreds
// of microseconds before it runs (more on a virtual machine, whose idle processors are halted):
// more than all the work of a loop over a small grid. The threads of one loop seldom end
// together: one whose share of a surface was small is done hundreds of microseconds before
// the others, and must still be awake for the loop that follows. A thread that finds nothing
// in this time sleeps, so an idle pool costs nothing, and a busy machine (other programs, test
// programs run side by side) loses little to threads that look, which yield the processor now
// and then.
constexpr auto kPoolSpin = std::chrono::microseconds(1000);
constexpr auto kJoinSpin = std::chrono::microseconds(1000);

// Waits until ready() holds or `budget` has passed → whether it holds. Yields the processor
// now and then, so that a machine with more threads than cores still runs the thread that
// is to make ready() hold.
template <class Ready>
bool spin_until(std::chrono::microseconds budget, Ready ready) {
    const auto until = std::chrono::steady_clock::now() + budget;
    for (int round = 0;; ++round) {
        for (int i = 0; i < 32; ++i) {
            if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
        if (round % 16 == 15) sched_yield();
    }
}

class Pool {
  public:
    // The lock that makes the caller the pool's one user, or none when it is busy.
    std::unique_lock<std::mutex> claim() { return std::unique_lock<std::mutex>(busy_, std::try_to_lock); }

    // Runs the job on the calling thread and up to job.workers - 1 pool threads (the caller
    // holds the claim). A pool thread that comes only after the calling thread ran out of
    // chunks stays out: on a busy machine the loop does not wait for threads that were never
    // scheduled.
    //
    // A pool thread counts itself active before it looks for the job, and the caller takes the
    // job away before it waits for no thread to be active: a thread that found the job is
    // waited for, one that did not never touches it.
    void run(Job& j) {
        ensure_threads(j.workers - 1);
        job_.store(&j);
        generation_.fetch_add(1);
        // Threads still spinning see the new generation by themselves.
        if (sleepers_.load() > 0) {
            { std::lock_guard<std::mutex> l(m_); }
            wake_.notify_all();
        }
        work(j, 0);
        job_.store(nullptr);
        if (spin_until(kJoinSpin, [&] { return active_.load() == 0; })) return;
        std::unique_lock<std::mutex> l(m_);
        joining_.store(true);
        done_.wait(l, [&] { return active_.load() == 0; });
        joining_.store(false);
    }

    // Ends the pool threads (the caller holds the claim); loops start them again on demand.
    void shrink_to(int n) {
        if (static_cast<int>(threads_.size()) <= n) return;
        quit_.store(true);
        { std::lock_guard<std::mutex> l(m_); }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        quit_.store(false);
    }

  private:
    void ensure_threads(int n) {
        while (static_cast<int>(threads_.size()) < n) {
            const int id = static_cast<int>(threads_.size()) + 1;
            const uint64_t seen = generation_.load();
            threads_.emplace_back([this, id, seen] { thread_main(id, seen); });
        }
    }

    // Waits for a loop after generation `seen`, spinning first → false when the pool ends.
    bool next_loop(uint64_t& seen) {
        auto moved = [&] { return quit_.load() || generation_.load() != seen; };
        if (!spin_until(kPoolSpin, moved)) {
            std::unique_lock<std::mutex> l(m_);
            sleepers_.fetch_add(1);
            wake_.wait(l, moved);
            sleepers_.fetch_sub(1);
        }
        if (quit_.load()) return false;
        seen = generation_.load();
        return true;
    }

    void thread_main(int id, uint64_t seen) {
        t_pool_thread = true;
        while (next_loop(seen)) {
            active_.fetch_add(1);
            Job* j = job_.load();
            if (j && id < j->workers) work(*j, id);
            if (active_.fetch_sub(1) == 1 && joining_.load()) {
                { std::lock_guard<std::mutex> l(m_); }
                done_.notify_one();
            }
        }
    }

    std::mutex busy_;  // held by the loop that uses the pool
    std::mutex m_;     // for sleeping and waking alone
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;  // the claim's holder's
    // All sequentially consistent: a sleeper counts itself before it looks at the generation,
    // the caller moves the generation before it looks for sleepers, so one of them sees the
    // other (and the same for the caller joining and the last active thread).
    std::atomic<Job*> job_{nullptr};  // the loop under way, until its calling thread runs out of chunks
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> active_{0};     // pool threads that may be working on the job
    std::atomic<int> sleepers_{0};   // pool threads asleep (or about to be) on wake_
    std::atomic<bool> joining_{false};  // the caller asleep (or about to be) on done_
    std::atomic<bool> quit_{false};
};

// Never destroyed: its threads sleep until the process ends, and no exit-time destructor has
// to join a thread that may be the one exiting.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

}  // namespace

bool loop_halted() {
    return t_job && t_job->halt.load(std::memory_order_relaxed) != 0;
}

bool loop_check(int percent) {
    if (!t_job) return false;
    if (t_worker == 0 && t_job->check_every > 0 && ask_status(*t_job, std::clamp(percent, 0, 100)))
        return true;
    return loop_halted();
}

int hardware_threads() {
    static const int n = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        int count = 0;
        if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
        if (count < 1) count = static_cast<int>(std::thread::hardware_concurrency());
        return std::clamp(count, 1, kMaxThreads);
    }();
    return n;
}

int thread_count() {
    const int n = g_thread_count.load(std::memory_order_relaxed);
    return n > 0 ? n : hardware_threads();
}

void set_thread_count(int n) {
    const int count = n < 1 ? 0 : std::min(n, kMaxThreads);
    g_thread_count.store(count);
    // Threads beyond the new count would only sleep: let them go (unless a loop runs now).
    auto claim = pool().claim();
    if (claim.owns_lock()) pool().shrink_to(thread_count() - 1);
}

int parse_thread_count(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    if (!*text || std::strcmp(text, "auto") == 0) return 0;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (end == text || (end && *end) || v < 0) return -1;
    if (errno == ERANGE || v > kMaxThreads) return kMaxThreads;
    return static_cast<int>(v);
}

namespace detail {

ForResult run_parallel(int64_t begin, int64_t end, const ForOptions& options, ChunkFn fn,
                       void* body) {
    if (!(end > begin) || !fn) return ForResult::kDone;
    const int64_t n = end - begin;
    int threads = thread_count();
    if (options.max_workers > 0) threads = std::min(threads, options.max_workers);
    Job j;
    j.begin = begin;
    j.end = end;
    j.grain = options.grain >= 1 ? options.grain : std::max<int64_t>(1, (n + 4 * threads - 1) / (4 * threads));
    j.nchunks = n / j.grain + (n % j.grain != 0 ? 1 : 0);
    j.fn = fn;
    j.body = body;
    j.workers = static_cast<int>(std::min<int64_t>(threads, j.nchunks));
    if (options.check_every > 0 && !t_pool_thread) {
        j.check_every = options.check_every;
        const int64_t of = options.percent_of > 0 ? options.percent_of : n;
        j.percent_den = of > 1 ? of - 1 : 1;
    }
    if (j.workers > 1 && !t_pool_thread) {
        auto claim = pool().claim();
        if (claim.owns_lock()) {
            pool().run(j);
            return result_of(j);
        }
    }
    j.workers = 1;
    work(j, 0);
    return result_of(j);
}

}  // namespace detail
}  // namespace kt
