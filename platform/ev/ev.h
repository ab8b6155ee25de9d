// The event loop: timers, descriptor watches and idle work, run on the main thread.
//
// Without windows the loop is a poll() loop of its own. The widget layer can install a driver
// that takes the loop over (the Qt event loop) and maps the registrations onto its own timers
// and notifiers; the registrations and the calls below stay the same either way.
#pragma once

#include <cstdint>
#include <vector>

// Kinds of registration.
enum : int {
    EV_PERIODIC = 5,  // callback every interval milliseconds (100 when the interval is 0 or less)
    EV_READ = 6,      // callback whenever the descriptor is readable
    EV_IDLE = 8,      // callback on every pass of the loop while registered
    EV_TIMER = 9,     // callback every interval milliseconds (1 when the interval is 0 or less)
};

using EVcallback = void (*)(void* arg);

// (kind, descriptor, callback, second callback or null, argument, interval or value) → 1; 0
// after a report for an unknown kind, a null callback or a negative descriptor for EV_READ.
// The second callback is kept for matching only.
int EVadd_select(int kind, int fd, EVcallback cb, EVcallback cb2, void* arg, int interval);
// The same arguments as the add → 1 when a registration was removed, 0 when none matched.
// Matches on kind, descriptor, callbacks and argument (and the interval for the timer kinds);
// allowed from inside any callback, its own included.
int EVdel_select(int kind, int fd, EVcallback cb, EVcallback cb2, void* arg, int interval);

// Runs what is due now (ready descriptors, expired timers, one pass of idle work) without
// waiting → 1.
int EVflush_events();

// Runs the loop until EVquit. Returns the status given to EVquit, or 0 when nothing is
// registered and no driver is installed (nothing could ever happen then).
int EVrun_loop();
// Makes EVrun_loop return status after the callback that calls it returns.
void EVquit(int status);
// 1 (and the status) when EVquit was called and the loop has not ended yet: a driver's run()
// asks this after wake() to know whether to return.
int EVquit_requested(int* status);
// 1 while EVrun_loop runs.
int EVloop_running();
// One pass: waits at most timeout_ms (0: no wait, negative: until something is due) and runs
// what is due → number of callbacks run.
int EVrun_once(int timeout_ms);

// Called after every callback (and after every pass of idle work): the object manager installs
// its notification flush here, so that changes a callback makes reach their dependants once it
// returns.
void EVset_after_callback(void (*hook)());

// Windows whose events the loop must dispatch. Without a driver these are kept and ignored.
int EVadd_dynamic_window(void* widget, void* other);
int EVdel_dynamic_window(void* widget, void* other);

// A driver that takes the loop over (installed by the widget layer). run() returns the status of
// EVquit; wake() makes a blocked run() look at the registrations again (called when they change
// and on EVquit). The driver calls EVflush_events (or EVrun_once(0)) whenever its own timers
// fire; EVnext_due_ms tells it when the next timer is due.
struct EVdriver {
    int (*run)(void* self);
    void (*wake)(void* self);
    void (*window_added)(void* self, void* widget, void* other);
    void (*window_removed)(void* self, void* widget, void* other);
    void* self;
};
// Null restores the poll loop.
void EVset_driver(const EVdriver* driver);
// 1 while a driver takes the loop over: the program shows windows, whose events it dispatches.
int EVhas_driver();
// The descriptors watched for reading now (each once, in the order registered), for a driver
// that watches them with its own notifiers → their number.
int EVread_descriptors(std::vector<int>* fds);
// Milliseconds until the next timer is due (0 when one is due or idle work is registered, -1
// when nothing is timed).
int64_t EVnext_due_ms();

// ---- time ----
// Monotonic milliseconds. Tests replace the clock; then waits in EVrun_once do not block but
// advance the test clock by the wait instead.
int64_t EVnow_ms();
void EVset_test_clock(int64_t (*now_ms)());
void EVadvance_test_clock(int64_t ms);  // with the built-in test clock (EVuse_test_clock)
void EVuse_test_clock(int on);
// Sleeps ms on the main thread; tests install a hook that shortens or records the sleeps.
void EVsleep_ms(int ms);
void EVset_sleep_hook(void (*hook)(int ms));

// ---- test hooks ----
// Number of live registrations.
int EVtest_count();
// Removes every registration, the driver, the hooks and the quit flag.
void EVtest_reset();
