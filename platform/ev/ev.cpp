#include "platform/ev/ev.h"

#include <poll.h>
#include <time.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/err.h"

namespace {

struct Registration {
    int kind;
    int fd;
    EVcallback cb;
    EVcallback cb2;
    void* arg;
    int interval;    // as given, for matching
    int64_t period;  // timer kinds: the effective interval
    int64_t due;     // timer kinds: when the next call is due
    bool dead = false;
    bool running = false;  // its callback is on the stack; a nested pass skips it
};

struct Window {
    void* widget;
    void* other;
};

struct EvState {
    // Registrations are never erased while a pass runs (depth > 0): passes walk this list by
    // index and removal only marks them dead. unique_ptr keeps them in place when the vector
    // grows under an add from a callback.
    std::vector<std::unique_ptr<Registration>> regs;
    int depth = 0;
    bool has_dead = false;

    bool loop_running = false;
    bool quit = false;
    int quit_status = 0;

    void (*after_callback)() = nullptr;
    EVdriver driver{};
    bool has_driver = false;
    std::vector<Window> windows;

    int64_t (*clock)() = nullptr;  // null: the monotonic clock
    int64_t manual_now = 0;
    void (*sleep_hook)(int) = nullptr;
};

EvState& state() {
    static EvState s;
    return s;
}

int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int live_count() {
    int n = 0;
    for (const auto& r : state().regs) n += r->dead ? 0 : 1;
    return n;
}

int64_t manual_clock() {
    return state().manual_now;
}

bool is_timer(int kind) {
    return kind == EV_PERIODIC || kind == EV_TIMER;
}

void wake_driver() {
    EvState& s = state();
    if (s.has_driver && s.driver.wake) s.driver.wake(s.driver.self);
}

void compact() {
    EvState& s = state();
    if (s.depth > 0 || !s.has_dead) return;
    std::erase_if(s.regs, [](const std::unique_ptr<Registration>& r) { return r->dead; });
    s.has_dead = false;
}

void mark_dead(Registration& r) {
    r.dead = true;
    state().has_dead = true;
}

// Milliseconds until the next timer or idle callback wants to run; -1 when nothing is timed.
int64_t next_due(int64_t now) {
    int64_t best = -1;
    for (const auto& r : state().regs) {
        if (r->dead) continue;
        if (r->kind == EV_IDLE) return 0;
        if (!is_timer(r->kind)) continue;
        int64_t left = std::max<int64_t>(r->due - now, 0);
        if (best < 0 || left < best) best = left;
    }
    return best;
}

void invoke(Registration& r) {
    EvState& s = state();
    r.running = true;
    int64_t fired = is_timer(r.kind) ? EVnow_ms() : 0;
    r.cb(r.arg);
    if (!r.dead && is_timer(r.kind)) {
        // Counted from when it fired, not from when it was due, so a late timer fires once
        // rather than catching up; a callback slower than its interval pushes the next call
        // past its own end instead of making the loop spin.
        int64_t after = EVnow_ms();
        r.due = fired + r.period;
        if (r.due <= after) r.due = after + r.period;
    }
    if (s.after_callback) s.after_callback();
    r.running = false;
}

bool stop_pass() {
    const EvState& s = state();
    return s.quit && s.loop_running;
}

// One pass. ok is false when poll failed (already reported); EVrun_loop stops then rather
// than report the same failure forever.
int run_pass(int timeout_ms, bool& ok) {
    EvState& s = state();
    ok = true;
    ++s.depth;
    // Only what is registered now takes part; adds from callbacks land beyond this index.
    const size_t count = s.regs.size();

    int64_t wait = 0;
    if (timeout_ms != 0) {
        wait = next_due(EVnow_ms());
        if (timeout_ms > 0 && (wait < 0 || wait > timeout_ms)) wait = timeout_ms;
    }

    std::vector<pollfd> fds;
    std::vector<size_t> owners;
    for (size_t i = 0; i < count; ++i) {
        const Registration& r = *s.regs[i];
        if (r.dead || r.running || r.kind != EV_READ) continue;
        fds.push_back({r.fd, POLLIN, 0});
        owners.push_back(i);
    }

    const bool test_clock = s.clock != nullptr;
    // Nothing timed and nothing to watch (the only watches are on the stack of a nested pass):
    // an endless wait could never end.
    if (fds.empty() && wait < 0) wait = 0;
    int poll_wait = test_clock ? 0 : static_cast<int>(std::min<int64_t>(wait, 0x7fffffff));
    int ready = poll(fds.data(), fds.size(), poll_wait);
    if (ready < 0) {
        if (errno != EINTR) {
            ERRerror("EVrun_once", 1, ERR_ERROR, "waiting for events failed: %s",
                     std::strerror(errno));
            ok = false;
        }
        ready = 0;
        for (auto& p : fds) p.revents = 0;
    }
    if (test_clock && ready == 0 && wait > 0 && s.clock == manual_clock) s.manual_now += wait;

    std::vector<short> revents(count, 0);
    for (size_t k = 0; k < fds.size(); ++k) revents[owners[k]] = fds[k].revents;

    const int64_t now = EVnow_ms();
    int ran = 0;
    for (size_t i = 0; ok && i < count && i < s.regs.size(); ++i) {
        Registration& r = *s.regs[i];
        if (r.dead || r.running) continue;
        bool due = false;
        switch (r.kind) {
            case EV_READ:
                if (revents[i] & POLLNVAL) {
                    // Closed behind our back: polling it again would report the same at once,
                    // for ever.
                    ERRerror("EVrun_once", 1, ERR_ERROR,
                             "descriptor %d is not open; its watch is removed", r.fd);
                    mark_dead(r);
                    wake_driver();
                    continue;
                }
                // Hang-up and error count as readable so that the reader sees its end of file.
                due = (revents[i] & (POLLIN | POLLHUP | POLLERR)) != 0;
                break;
            case EV_PERIODIC:
            case EV_TIMER:
                due = r.due <= now;
                break;
            case EV_IDLE:
                due = true;
                break;
        }
        if (!due) continue;
        invoke(r);
        ++ran;
        if (stop_pass()) break;
    }

    --s.depth;
    compact();
    return ran;
}

}  // namespace

int EVadd_select(int kind, int fd, EVcallback cb, EVcallback cb2, void* arg, int interval) {
    static const char* const kRoutine = "EVadd_select";
    if (kind != EV_PERIODIC && kind != EV_READ && kind != EV_IDLE && kind != EV_TIMER) {
        ERRerror(kRoutine, 1, ERR_ERROR, "unknown event kind %d", kind);
        return 0;
    }
    if (!cb) {
        ERRerror(kRoutine, 0, ERR_ERROR, "no callback given");
        return 0;
    }
    if (kind == EV_READ && fd < 0) {
        ERRerror(kRoutine, 1, ERR_ERROR, "bad descriptor %d", fd);
        return 0;
    }
    auto r = std::make_unique<Registration>();
    r->kind = kind;
    r->fd = fd;
    r->cb = cb;
    r->cb2 = cb2;
    r->arg = arg;
    r->interval = interval;
    r->period = 0;
    r->due = 0;
    if (is_timer(kind)) {
        r->period = interval > 0 ? interval : (kind == EV_PERIODIC ? 100 : 1);
        r->due = EVnow_ms() + r->period;
    }
    state().regs.push_back(std::move(r));
    wake_driver();
    return 1;
}

int EVdel_select(int kind, int fd, EVcallback cb, EVcallback cb2, void* arg, int interval) {
    EvState& s = state();
    for (auto& r : s.regs) {
        if (r->dead || r->kind != kind || r->fd != fd || r->cb != cb || r->cb2 != cb2 ||
            r->arg != arg)
            continue;
        if (is_timer(kind) && r->interval != interval) continue;
        mark_dead(*r);
        compact();
        wake_driver();
        return 1;
    }
    return 0;
}

int EVrun_once(int timeout_ms) {
    bool ok = true;
    return run_pass(timeout_ms, ok);
}

int EVflush_events() {
    EVrun_once(0);
    return 1;
}

int EVrun_loop() {
    EvState& s = state();
    if (s.loop_running) {
        ERRerror("EVrun_loop", 0, ERR_ERROR, "the event loop is already running");
        return -1;
    }
    s.loop_running = true;
    int status = 0;
    if (s.has_driver && s.driver.run) {
        status = s.driver.run(s.driver.self);
    } else {
        for (;;) {
            if (s.quit) {
                status = s.quit_status;
                break;
            }
            if (live_count() == 0) break;
            bool ok = true;
            run_pass(-1, ok);
            if (!ok) {
                status = -1;
                break;
            }
        }
    }
    s.quit = false;
    s.quit_status = 0;
    s.loop_running = false;
    return status;
}

void EVquit(int status) {
    EvState& s = state();
    s.quit = true;
    s.quit_status = status;
    wake_driver();
}

int EVquit_requested(int* status) {
    const EvState& s = state();
    if (s.quit && status) *status = s.quit_status;
    return s.quit ? 1 : 0;
}

int EVloop_running() {
    return state().loop_running ? 1 : 0;
}

void EVset_after_callback(void (*hook)()) {
    state().after_callback = hook;
}

int EVadd_dynamic_window(void* widget, void* other) {
    EvState& s = state();
    if (!widget) {
        ERRerror("EVadd_dynamic_window", 0, ERR_ERROR, "no window given");
        return 0;
    }
    s.windows.push_back({widget, other});
    if (s.has_driver && s.driver.window_added) s.driver.window_added(s.driver.self, widget, other);
    return 1;
}

int EVdel_dynamic_window(void* widget, void* other) {
    EvState& s = state();
    auto it = std::find_if(s.windows.begin(), s.windows.end(),
                           [widget](const Window& w) { return w.widget == widget; });
    if (it == s.windows.end()) return 0;
    s.windows.erase(it);
    if (s.has_driver && s.driver.window_removed)
        s.driver.window_removed(s.driver.self, widget, other);
    return 1;
}

void EVset_driver(const EVdriver* driver) {
    EvState& s = state();
    s.has_driver = driver != nullptr;
    s.driver = driver ? *driver : EVdriver{};
}

int EVhas_driver() {
    return state().has_driver ? 1 : 0;
}

int EVread_descriptors(std::vector<int>* fds) {
    std::vector<int> out;
    for (const auto& r : state().regs) {
        if (r->dead || r->kind != EV_READ) continue;
        if (std::find(out.begin(), out.end(), r->fd) == out.end()) out.push_back(r->fd);
    }
    const int n = static_cast<int>(out.size());
    if (fds) *fds = std::move(out);
    return n;
}

int64_t EVnext_due_ms() {
    return next_due(EVnow_ms());
}

int64_t EVnow_ms() {
    const EvState& s = state();
    return s.clock ? s.clock() : monotonic_ms();
}

void EVset_test_clock(int64_t (*now_ms)()) {
    state().clock = now_ms;
}

void EVadvance_test_clock(int64_t ms) {
    // The clock is monotonic; a step back would make due timers wait again.
    if (ms > 0) state().manual_now += ms;
}

void EVuse_test_clock(int on) {
    state().clock = on ? manual_clock : nullptr;
}

void EVsleep_ms(int ms) {
    const EvState& s = state();
    if (s.sleep_hook) {
        s.sleep_hook(ms);
        return;
    }
    if (ms <= 0) return;
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void EVset_sleep_hook(void (*hook)(int ms)) {
    state().sleep_hook = hook;
}

int EVtest_count() {
    return live_count();
}

void EVtest_reset() {
    EvState& s = state();
    for (auto& r : s.regs) mark_dead(*r);
    compact();
    s.quit = false;
    s.quit_status = 0;
    s.after_callback = nullptr;
    s.driver = EVdriver{};
    s.has_driver = false;
    s.windows.clear();
    s.clock = nullptr;
    s.manual_now = 0;
    s.sleep_hook = nullptr;
}
