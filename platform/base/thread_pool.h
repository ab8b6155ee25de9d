// One pool of threads for the whole process and a parallel loop over a range on it.
//
// The pool's threads start on the first loop that needs them and stay for the rest of the
// process; a loop hands them its chunks and the calling thread works through chunks beside
// them, so a loop on one thread costs no thread at all. How many threads a loop runs on is set
// once at start-up (kt::set_thread_count, from the settings or the machine's cores); tests and
// benchmarks set it too, between loops.
//
// The range is cut into chunks of `grain` items, counted from its start: where the chunks lie
// depends on the range and the grain alone, never on how many threads run, so work that keeps
// its state per chunk (a cache emptied at each chunk, one result per chunk gathered in order)
// gives the same results on any number of threads. Which thread takes which chunk is not fixed:
// the worker index a chunk gets is only for scratch memory of that thread's own.
//
// A loop started inside a loop (from a chunk), or by a second thread while the pool is busy,
// runs inline on its caller, in chunk order: nothing waits for a thread that waits itself.
//
// The body reports failure by returning false (a body that returns nothing cannot fail): the
// chunks not yet started are dropped and the loop says so. A body must not throw; one that does
// counts as failed. The caller reports the failure (on the main thread).
#pragma once

#include <cstdint>
#include <type_traits>

namespace kt {

constexpr int kMaxThreads = 64;

// The machine's processor cores that this process may use (at least 1).
int hardware_threads();
// The threads a loop runs on, the calling thread among them (1..kMaxThreads).
int thread_count();
// Sets the threads loops run on; n < 1 means the machine's cores. Call it between loops, from
// the thread that runs them.
void set_thread_count(int n);
// A thread count as a setting gives it: empty, "0" or "auto" → 0 (the machine's cores), a
// whole number 1..kMaxThreads (more is taken as kMaxThreads) → that number; anything else →
// -1, for the caller to report.
int parse_thread_count(const char* text);

enum class ForResult { kDone = 0, kStopped = 1, kFailed = 2 };

struct ForOptions {
    // Items per chunk; < 1: about four chunks per thread, a partition that depends on the
    // thread count (for work whose results do not depend on where the chunks lie).
    int64_t grain = 1;
    // At most this many workers (the scratch the caller holds); 0: the pool's thread count.
    int max_workers = 0;
    // Progress and stop: when > 0, the calling thread asks the status calls (OMstatus_check,
    // main thread only) once before each chunk it takes that holds a multiple of `check_every`
    // items past the start, giving that position as a percentage of `percent_of` items (0: the
    // range's length); a stop asked for by the user ends the loop. A loop that runs inline on a
    // pool thread never checks.
    int64_t check_every = 0;
    int64_t percent_of = 0;
};

// From inside a loop's body, for a chunk that runs long (a range of work it walks step by step):
// whether the loop is ending early, because the user asked for a stop or a chunk failed; a
// chunk that sees it returns (true: the loop's result already says why). Cheap: one load.
// Outside a loop, false.
bool loop_halted();
// The same, but on the thread that started a loop that asks the status calls (check_every > 0)
// it first asks them, with `percent` as the loop's progress, and a stop asked for halts the
// loop. Call it now and then (as a loop's chunks would come), not at every step.
bool loop_check(int percent);

namespace detail {
// One chunk: (body, first item, end item, worker) → false when the body failed.
using ChunkFn = bool (*)(void* body, int64_t begin, int64_t end, int worker);
ForResult run_parallel(int64_t begin, int64_t end, const ForOptions& options, ChunkFn fn,
                       void* body);
}  // namespace detail

// Runs body(first, end, worker) for every chunk of [begin, end) and waits for all of them.
// worker is below the loop's worker count (options.max_workers, or the pool's thread count).
// An empty range runs nothing and is done.
template <class Body>
ForResult parallel_for(int64_t begin, int64_t end, const ForOptions& options, Body&& body) {
    using B = std::remove_reference_t<Body>;
    const detail::ChunkFn fn = [](void* b, int64_t first, int64_t last, int worker) -> bool {
        B& f = *static_cast<B*>(b);
        if constexpr (std::is_same_v<decltype(f(first, last, worker)), bool>) {
            return f(first, last, worker);
        } else {
            f(first, last, worker);
            return true;
        }
    };
    return detail::run_parallel(begin, end, options, fn,
                                const_cast<void*>(static_cast<const void*>(&body)));
}

template <class Body>
ForResult parallel_for(int64_t begin, int64_t end, int64_t grain, Body&& body) {
    ForOptions options;
    options.grain = grain;
    return parallel_for(begin, end, options, static_cast<Body&&>(body));
}

}  // namespace kt
