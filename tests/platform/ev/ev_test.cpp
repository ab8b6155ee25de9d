/*
 * Drives the event loop through its public calls and checks when, how often and in what order
 * callbacks run. A test registers a Probe, moves the clock or runs passes, then compares the calls
 * and times the Probe recorded. Registrations and clock belong to the whole process, so the
 * fixture resets them around each test. It also picks a test clock that starts at 0 and jumps
 * instead of waiting, which makes exact times comparable; tests that need a real wait switch it
 * off.
 */
#include "platform/ev/ev.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "tests/support/test_support.h"

namespace {

// A registration's argument: counts its calls and runs an optional action.
struct Probe {
    std::function<void()> action;
    int calls = 0;
    std::vector<int64_t> times;  // EVnow_ms at each call
};

// Count and time are taken before the action runs, so an action sees its own call counted, and a
// clock advanced inside it does not alter the time recorded for that call.
void probe_cb(void* arg) {
    auto* p = static_cast<Probe*>(arg);
    ++p->calls;
    p->times.push_back(EVnow_ms());
    if (p->action) p->action();
}

// The probe's address is the callback's argument and one of the things a deletion compares, so add
// and del must be given the same object.
int add(int kind, Probe& p, int interval = 0, int fd = 0) {
    return EVadd_select(kind, fd, probe_cb, nullptr, &p, interval);
}
int del(int kind, Probe& p, int interval = 0, int fd = 0) {
    return EVdel_select(kind, fd, probe_cb, nullptr, &p, interval);
}

using Pipe = kt_test::Pipe;

class EvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EVtest_reset();
        EVuse_test_clock(1);
        ERRcapture_start();
    }
    void TearDown() override {
        EVtest_reset();
        ERRcapture_stop();
    }
    // A limit of -1 lets a pass wait until the next due time. On the test clock that wait is a
    // jump: with one 30 ms timer, three passes end at 30, 60 and 90.
    static void run_passes(int n) {
        for (int i = 0; i < n; ++i) EVrun_once(-1);
    }
};

TEST_F(EvTest, TimersFireAtTheirIntervals) {
    struct Case {
        int kind;
        int interval;
        int64_t period;
    };
    // The third column is the period that really applies: a periodic registration with an interval
    // of zero or less runs every 100 ms, a timer with interval 0 every 1 ms.
    const Case cases[] = {
        {EV_TIMER, 30, 30},     {EV_PERIODIC, 250, 250}, {EV_PERIODIC, 0, 100},
        {EV_PERIODIC, -5, 100}, {EV_TIMER, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " interval " << c.interval);
        // From the second case on, the loop still holds the registration of a probe that no longer
        // exists, so the reset must come before any pass. It also returns the clock to 0.
        EVtest_reset();
        EVuse_test_clock(1);
        Probe p;
        ASSERT_EQ(add(c.kind, p, c.interval), 1);
        EXPECT_EQ(EVnext_due_ms(), c.period);
        EXPECT_EQ(EVrun_once(0), 0);  // not due yet
        run_passes(3);
        EXPECT_EQ(p.times, (std::vector<int64_t>{c.period, 2 * c.period, 3 * c.period}));
    }
}

TEST_F(EvTest, TimersOfDifferentIntervalsInterleave) {
    Probe a, b;
    std::vector<std::pair<char, int64_t>> order;
    a.action = [&] { order.emplace_back('a', EVnow_ms()); };
    b.action = [&] { order.emplace_back('b', EVnow_ms()); };
    add(EV_TIMER, a, 30);
    add(EV_TIMER, b, 50);
    // Each pass jumps to the nearest due time, so the fifth ends at 100, where b is due and a is
    // not before 120.
    run_passes(5);
    const std::vector<std::pair<char, int64_t>> want = {
        {'a', 30}, {'b', 50}, {'a', 60}, {'a', 90}, {'b', 100}};
    EXPECT_EQ(order, want);
}

TEST_F(EvTest, LateTimerFiresOnceAndCountsFromThen) {
    Probe p;
    add(EV_TIMER, p, 10);
    EVadvance_test_clock(95);  // nine intervals missed
    EVflush_events();
    // The late call moved the next due time to 95 + 10 = 105, so a second flush at 95 finds
    // nothing to run.
    EVflush_events();
    EXPECT_EQ(p.calls, 1);
    EVrun_once(-1);
    EXPECT_EQ(p.times, (std::vector<int64_t>{95, 105}));
}

TEST_F(EvTest, SlowCallbackDoesNotMakeTheTimerSpin) {
    Probe p;
    p.action = [] { EVadvance_test_clock(25); };  // longer than the interval
    add(EV_TIMER, p, 10);
    EVrun_once(-1);  // fires at 10, returns at 35
    EXPECT_EQ(EVnow_ms(), 35);
    // The next due time counts from the callback's return, 35 + 10 = 45, so this flush runs
    // nothing. Counted from the call at 10 it would be 20, already past, and the timer would fire
    // in every pass.
    EXPECT_EQ(EVflush_events(), 1);
    EXPECT_EQ(p.calls, 1);
    EXPECT_EQ(EVnext_due_ms(), 10);
    EVrun_once(-1);
    EXPECT_EQ(p.times, (std::vector<int64_t>{10, 45}));
}

TEST_F(EvTest, TimerReRegisteredWithANewIntervalUsesIt) {
    Probe p;
    int interval = 20;
    // Only the first call swaps the registration. The deletion must name the old interval, so the
    // variable changes after it. The new period counts from the call at 20, giving 70 and 120.
    p.action = [&] {
        if (p.calls != 1) return;
        EXPECT_EQ(del(EV_TIMER, p, interval), 1);
        interval = 50;
        EXPECT_EQ(add(EV_TIMER, p, interval), 1);
    };
    add(EV_TIMER, p, interval);
    run_passes(3);
    EXPECT_EQ(p.times, (std::vector<int64_t>{20, 70, 120}));
    EXPECT_EQ(EVtest_count(), 1);
}

// Each deletion in the first group differs from a live registration in one argument, so it must
// return 0 and remove nothing.
TEST_F(EvTest, DeleteMatchesEveryArgument) {
    Probe p, other;
    ASSERT_EQ(add(EV_TIMER, p, 30), 1);
    ASSERT_EQ(add(EV_READ, p, 1, 4), 1);
    EXPECT_EQ(del(EV_TIMER, p, 40), 0);  // interval differs
    EXPECT_EQ(del(EV_TIMER, other, 30), 0);
    EXPECT_EQ(del(EV_PERIODIC, p, 30), 0);
    EXPECT_EQ(EVdel_select(EV_TIMER, 0, probe_cb, probe_cb, &p, 30), 0);
    EXPECT_EQ(del(EV_READ, p, 1, 5), 0);  // descriptor differs
    EXPECT_EQ(EVtest_count(), 2);
    EXPECT_EQ(del(EV_READ, p, 7, 4), 1);  // the value of a watch is not compared
    EXPECT_EQ(del(EV_TIMER, p, 30), 1);
    EXPECT_EQ(del(EV_TIMER, p, 30), 0);
    EXPECT_EQ(EVtest_count(), 0);
}

TEST_F(EvTest, BadRegistrationsAreReported) {
    struct Case {
        const char* what;
        int kind;
        int fd;
        EVcallback cb;
    };
    const Case cases[] = {
        {"unknown kind", 7, 0, probe_cb},
        {"kind zero", 0, 0, probe_cb},
        {"no callback", EV_IDLE, 0, nullptr},
        {"negative descriptor", EV_READ, -1, probe_cb},
    };
    Probe p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stop below ends the capture, so each case starts a new one and sees only its own
        // report.
        ERRcapture_start();
        EXPECT_EQ(EVadd_select(c.kind, c.fd, c.cb, nullptr, &p, 10), 0);
        auto got = ERRcapture_stop();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].routine, "EVadd_select");
    }
    EXPECT_EQ(EVtest_count(), 0);
}

TEST_F(EvTest, PipeFeedsTheReaderAndItsCloseEndsTheLoop) {
    Pipe pipe;
    ASSERT_GE(pipe.rd, 0);
    std::string got;
    Probe reader;
    reader.action = [&] {
        // The 11 bytes need reads of 4, 4 and 3, so the watch must report the descriptor again
        // while bytes remain. Once the writing end is closed, a further call reads 0 bytes.
        char buf[4];
        ssize_t n = read(pipe.rd, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<size_t>(n));
        } else {
            // End of file removes the only registration, which lets the loop return 0. A closed
            // pipe stays readable, so without this the loop would go on calling the reader.
            del(EV_READ, reader, 1, pipe.rd);
        }
    };
    ASSERT_EQ(add(EV_READ, reader, 1, pipe.rd), 1);
    EXPECT_EQ(EVflush_events(), 1);
    EXPECT_EQ(reader.calls, 0);  // nothing written yet

    // Written from another thread while the loop waits on the real clock.
    EVuse_test_clock(0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(write(pipe.wr, "hello, loop", 11), 11);
        pipe.close_wr();
    });
    EXPECT_EQ(EVrun_loop(), 0);
    // The thread uses the pipe by reference, so it has to finish before the pipe goes out of
    // scope.
    writer.join();
    EXPECT_EQ(got, "hello, loop");
    EXPECT_EQ(EVtest_count(), 0);
}

TEST_F(EvTest, ClosedDescriptorIsReportedOnceAndDropped) {
    Pipe pipe;
    Probe reader, idle;
    add(EV_READ, reader, 1, pipe.rd);
    add(EV_IDLE, idle);
    pipe.close_rd();
    // The first flush reports the closed descriptor and drops its watch; the second must add no
    // report. The idle work runs in both, so one bad descriptor does not hold up the rest.
    EVflush_events();
    EVflush_events();
    auto got = ERRcapture_stop();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].text.find("descriptor"), std::string::npos);
    EXPECT_EQ(reader.calls, 0);
    EXPECT_EQ(idle.calls, 2);
    EXPECT_EQ(EVtest_count(), 1);
}

TEST_F(EvTest, IdleWorkRepeatsAndKeepsTheWaitShort) {
    // A watch that never becomes ready would block the real-clock poll without the idle work.
    EVuse_test_clock(0);
    Pipe pipe;
    Probe quiet, idle;
    add(EV_READ, quiet, 1, pipe.rd);
    idle.action = [&] {
        if (idle.calls == 3) del(EV_IDLE, idle);
    };
    add(EV_IDLE, idle);
    // Idle work is due at once, so the time to wait is 0; with nothing registered it is -1, as the
    // last check shows.
    EXPECT_EQ(EVnext_due_ms(), 0);
    run_passes(3);
    EXPECT_EQ(idle.calls, 3);
    EXPECT_EQ(quiet.calls, 0);
    EXPECT_EQ(EVtest_count(), 1);
    del(EV_READ, quiet, 1, pipe.rd);
    EXPECT_EQ(EVnext_due_ms(), -1);
}

TEST_F(EvTest, LoopEndsWhenTheLastRegistrationRemovesItself) {
    Probe idle;
    idle.action = [&] {
        EXPECT_EQ(EVloop_running(), 1);
        if (idle.calls == 4) del(EV_IDLE, idle);
    };
    add(EV_IDLE, idle);
    EXPECT_EQ(EVrun_loop(), 0);
    EXPECT_EQ(idle.calls, 4);
    EXPECT_EQ(EVloop_running(), 0);
}

TEST_F(EvTest, NothingRegisteredReturnsAtOnce) {
    EVuse_test_clock(0);  // a blocking wait would hang here
    EXPECT_EQ(EVrun_loop(), 0);
    EXPECT_EQ(EVnext_due_ms(), -1);
    EXPECT_EQ(EVrun_once(-1), 0);
}

TEST_F(EvTest, RemovalInsideCallbacks) {
    struct Case {
        const char* what;
        bool remove_self;
    };
    // In the first case the timer runs once and the idle work in all four passes. In the second
    // the idle work is removed before its turn and never runs, while the timer fires at 10, 20, 30
    // and 40.
    for (const Case& c : {Case{"own", true}, Case{"later in the same pass", false}}) {
        SCOPED_TRACE(c.what);
        EVtest_reset();
        EVuse_test_clock(1);
        Probe first, second;
        first.action = [&] {
            if (c.remove_self) {
                EXPECT_EQ(del(EV_TIMER, first, 10), 1);
            } else if (first.calls == 1) {
                EXPECT_EQ(del(EV_IDLE, second), 1);
            }
        };
        add(EV_TIMER, first, 10);
        add(EV_IDLE, second);
        // At 10 the timer is due in the same pass as the idle work, and it goes first, as it was
        // registered first.
        EVadvance_test_clock(10);
        EVflush_events();  // both due in this pass
        run_passes(3);
        EXPECT_EQ(first.calls, c.remove_self ? 1 : 4);
        EXPECT_EQ(second.calls, c.remove_self ? 4 : 0);
        EXPECT_EQ(EVtest_count(), 1);
    }
}

TEST_F(EvTest, AddedInsideACallbackRunsFromTheNextPass) {
    Probe parent, child;
    parent.action = [&] {
        // The child joins while the pass is under way and is not reached by it; the next pass
        // returns 2, one for each callback run.
        if (parent.calls == 1) add(EV_IDLE, child);
    };
    add(EV_IDLE, parent);
    EXPECT_EQ(EVflush_events(), 1);
    EXPECT_EQ(child.calls, 0);
    EXPECT_EQ(EVrun_once(0), 2);
    EXPECT_EQ(child.calls, 1);
}

TEST_F(EvTest, QuitEndsTheLoopAfterItsCallbackWithItsStatus) {
    Probe quitter, after;
    std::vector<std::string> log;
    quitter.action = [&] {
        // In the first pass only the second probe logs. In the second pass the quit comes first,
        // and the other callback is skipped although it is due, so the log ends with "quit".
        if (quitter.calls == 2) {
            EVquit(7);
            log.push_back("quit");
        }
    };
    after.action = [&] { log.push_back("after"); };
    add(EV_IDLE, quitter);
    add(EV_IDLE, after);
    EXPECT_EQ(EVrun_loop(), 7);
    EXPECT_EQ(log, (std::vector<std::string>{"after", "quit"}));
    int status = -1;
    EXPECT_EQ(EVquit_requested(&status), 0);  // used up by the loop that ended

    // A second loop runs again until the next quit.
    quitter.action = [&] {
        // The registrations and the count of 2 carry over from the first loop, so this one makes
        // three more passes.
        if (quitter.calls == 5) EVquit(0);
    };
    EXPECT_EQ(EVrun_loop(), 0);
    EXPECT_EQ(quitter.calls, 5);
}

TEST_F(EvTest, LoopCannotBeEnteredTwice) {
    Probe p;
    int nested = 1;
    p.action = [&] {
        // The inner call must return -1 with one report and leave the outer loop running, whose
        // own quit then gives status 3.
        nested = EVrun_loop();
        EVquit(3);
    };
    add(EV_IDLE, p);
    EXPECT_EQ(EVrun_loop(), 3);
    EXPECT_EQ(nested, -1);
    auto got = ERRcapture_stop();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].routine, "EVrun_loop");
}

// The hook takes no argument, so it reaches the test's log through this pointer, which must be set
// before any callback runs with the hook installed.
std::vector<std::string>* g_log = nullptr;
void log_hook() {
    g_log->push_back("hook");
}

TEST_F(EvTest, AfterCallbackHookFollowsEveryCallback) {
    std::vector<std::string> log;
    g_log = &log;
    Probe t, i;
    t.action = [&] { log.push_back("timer"); };
    i.action = [&] { log.push_back("idle"); };
    add(EV_TIMER, t, 5);
    add(EV_IDLE, i);
    EVset_after_callback(log_hook);
    EVadvance_test_clock(5);
    EVflush_events();
    EXPECT_EQ(log, (std::vector<std::string>{"timer", "hook", "idle", "hook"}));
    log.clear();
    EVset_after_callback(nullptr);
    // The clock still stands at 5 and the timer is next due at 10, so only the idle work runs.
    EVflush_events();
    EXPECT_EQ(log, (std::vector<std::string>{"idle"}));
    g_log = nullptr;
}

TEST_F(EvTest, NestedFlushSkipsTheCallerAndRunsTheOthers) {
    Probe caller, other;
    int nested_ran = -1;
    caller.action = [&] {
        // The nested pass leaves out the caller, which is still running, and returns 1 for the
        // timer alone.
        if (caller.calls == 1) nested_ran = EVrun_once(0);
    };
    add(EV_IDLE, caller);
    add(EV_TIMER, other, 10);
    EVadvance_test_clock(10);
    EVflush_events();
    EXPECT_EQ(caller.calls, 1);
    EXPECT_EQ(nested_ran, 1);
    // The timer ran in the nested pass and is not due again in the outer one.
    EXPECT_EQ(other.calls, 1);
}

struct FakeDriver {
    std::vector<std::string> calls;
    int quit_seen = -1;
    std::function<void()> during_run;
};

// The lambdas capture nothing, so they convert to plain function pointers and get the fake back
// through self. The fake must therefore outlive the driver's use.
EVdriver make_driver(FakeDriver& fake) {
    EVdriver d{};
    d.self = &fake;
    d.run = [](void* self) {
        auto* f = static_cast<FakeDriver*>(self);
        f->calls.push_back("run");
        if (f->during_run) f->during_run();
        int status = 0;
        // What run returns becomes the result of EVrun_loop. Asking for the status does not use
        // the request up: wake asks first, and run still finds it.
        return EVquit_requested(&status) ? status : 42;
    };
    d.wake = [](void* self) {
        auto* f = static_cast<FakeDriver*>(self);
        f->calls.push_back("wake");
        int status = 0;
        if (EVquit_requested(&status)) f->quit_seen = status;
    };
    d.window_added = [](void* self, void* w, void* o) {
        static_cast<FakeDriver*>(self)->calls.push_back(o ? "added with other" : "added");
    };
    d.window_removed = [](void* self, void*, void*) {
        static_cast<FakeDriver*>(self)->calls.push_back("removed");
    };
    return d;
}

TEST_F(EvTest, DriverTakesTheLoopOver) {
    FakeDriver fake;
    EVdriver d = make_driver(fake);
    EVset_driver(&d);
    int w1 = 0, w2 = 0;

    EXPECT_EQ(EVrun_loop(), 42);  // runs even with nothing registered
    Probe p;
    add(EV_TIMER, p, 10);
    del(EV_TIMER, p, 10);
    EXPECT_EQ(EVadd_dynamic_window(&w1, &w2), 1);
    EXPECT_EQ(EVdel_dynamic_window(&w1, nullptr), 1);
    EXPECT_EQ(EVdel_dynamic_window(&w1, nullptr), 0);
    fake.during_run = [&] {
        EXPECT_EQ(EVloop_running(), 1);
        // EVquit wakes the driver with the status already set, so wake sees 5 before run returns
        // it. The two earlier wakes in the expected list come from adding and deleting the timer.
        EVquit(5);
    };
    EXPECT_EQ(EVrun_loop(), 5);
    EXPECT_EQ(fake.quit_seen, 5);
    const std::vector<std::string> want = {"run",     "wake", "wake", "added with other",
                                           "removed", "run",  "wake"};
    EXPECT_EQ(fake.calls, want);

    // Without the driver the poll loop is back and windows are merely kept.
    EVset_driver(nullptr);
    EXPECT_EQ(EVrun_loop(), 0);
    EXPECT_EQ(EVadd_dynamic_window(&w1, nullptr), 1);
    EXPECT_EQ(EVdel_dynamic_window(&w1, nullptr), 1);
    EXPECT_EQ(fake.calls.size(), want.size());
}

TEST_F(EvTest, DriverFlushRunsDueWork) {
    FakeDriver fake;
    EVdriver d = make_driver(fake);
    EVset_driver(&d);
    Probe t;
    add(EV_TIMER, t, 40);
    // The next due time is a distance from now, here 40 at time 0, so advancing by it makes the
    // timer exactly due.
    fake.during_run = [&] {
        // What a driver does when its own timer for the next due time fires.
        EVadvance_test_clock(EVnext_due_ms());
        EVflush_events();
    };
    EVrun_loop();
    EXPECT_EQ(t.times, (std::vector<int64_t>{40}));
}

int64_t g_frozen_now = 1000;
int64_t frozen_clock() {
    return g_frozen_now;
}

TEST_F(EvTest, InstalledClockIsUsedAndWaitsDoNotBlock) {
    g_frozen_now = 1000;
    EVset_test_clock(frozen_clock);
    EXPECT_EQ(EVnow_ms(), 1000);
    Probe p;
    add(EV_TIMER, p, 3600 * 1000);  // a real wait would hang the test
    // This clock does not move while the loop waits, so the pass returns 0 with the timer an hour
    // away. Once the test moves it, the timer fires at 1000 + 3600000 = 3601000.
    EXPECT_EQ(EVrun_once(-1), 0);
    g_frozen_now += 3600 * 1000;
    EXPECT_EQ(EVrun_once(-1), 1);
    EXPECT_EQ(p.times, (std::vector<int64_t>{g_frozen_now}));
}

std::vector<int> g_sleeps;
void record_sleep(int ms) {
    g_sleeps.push_back(ms);
}

TEST_F(EvTest, SleepGoesToTheHookWhenInstalled) {
    g_sleeps.clear();
    EVset_sleep_hook(record_sleep);
    EVsleep_ms(500);
    EXPECT_EQ(g_sleeps, (std::vector<int>{500}));
    EVset_sleep_hook(nullptr);
    EVsleep_ms(1);
    EXPECT_EQ(g_sleeps.size(), 1u);
}

}  // namespace
