#include "platform/base/main_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

// The hash of the main thread's id, 0 while none is noted (a thread id never hashes to 0 here:
// a hash that does is nudged to 1).
std::atomic<size_t> g_main{0};

size_t this_thread_key() {
    const size_t h = std::hash<std::thread::id>{}(std::this_thread::get_id());
    return h == 0 ? 1 : h;
}

}  // namespace

void kt_note_main_thread() {
    g_main.store(this_thread_key());
}

#ifndef NDEBUG
void kt_assert_main_thread(const char* who) {
    const size_t me = this_thread_key();
    size_t expected = 0;
    if (g_main.compare_exchange_strong(expected, me) || expected == me) return;
    std::fprintf(stderr, "%s: called from a thread other than the main thread\n",
                 who ? who : "kt_assert_main_thread");
    std::fflush(stderr);
    std::abort();
}
#endif
