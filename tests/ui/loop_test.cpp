/*
 * Runs the EV event functions on top of Qt's event loop and checks that timers, descriptor watches
 * and idle work are all served and that EVquit's status comes back from EVrun_loop. The callbacks
 * share g_loop_seen: the first timer tick writes a byte into a pipe, the read callback takes it
 * and drops its own watch, and idle work drops itself on its third run. A periodic callback quits
 * once it has seen the results. The fixture opens the pipe; each test installs the loop driver
 * before it registers callbacks.
 */
#include "src/ui/ui_loop.h"

#include <QApplication>
#include <QTimer>

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/base/err_capture.h"
#include "platform/ev/ev.h"
#include "tests/ui/ui_test_support.h"

namespace {

// What each kind of registration saw while Qt's loop ran.
struct LoopSeen {
    int timer = 0;
    int reads = 0;
    int idle = 0;
    int qt_events = 0;  // a Qt timer of its own, to show Qt's events are delivered meanwhile
    // The pipe, read end first; -1 until SetUp opens it.
    int fds[2] = {-1, -1};
};
LoopSeen g_loop_seen;

void loop_timer_cb(void*) {
    ++g_loop_seen.timer;
    // However often the timer fires, one byte is written, which is why the test can expect exactly
    // one read.
    if (g_loop_seen.timer == 1) {
        // The descriptor becomes readable from inside the loop.
        const char byte = 'x';
        ASSERT_EQ(::write(g_loop_seen.fds[1], &byte, 1), 1);
    }
}

void loop_read_cb(void*) {
    char byte = 0;
    if (::read(g_loop_seen.fds[0], &byte, 1) == 1) ++g_loop_seen.reads;
    EVdel_select(EV_READ, g_loop_seen.fds[0], loop_read_cb, nullptr, nullptr, 0);
}

void loop_idle_cb(void*) {
    ++g_loop_seen.idle;
    if (g_loop_seen.idle == 3) EVdel_select(EV_IDLE, 0, loop_idle_cb, nullptr, nullptr, 0);
}

void loop_end_cb(void*) {
    // Status 7 differs from the guard's -99, so the result tells which of the two ended the loop.
    if (g_loop_seen.reads > 0 && g_loop_seen.idle >= 3 && g_loop_seen.qt_events > 0) EVquit(7);
}

class QtLoop : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        EVtest_reset();
        g_loop_seen = {};
        ASSERT_EQ(::pipe(g_loop_seen.fds), 0);
    }
    void TearDown() override {
        UIremove_loop_driver();
        EVtest_reset();
        ::close(g_loop_seen.fds[0]);
        ::close(g_loop_seen.fds[1]);
        UiTest::TearDown();
    }
};

TEST_F(QtLoop, TimersDescriptorsAndIdleWorkRunUnderQtsLoopUntilTheQuit) {
    UIinstall_loop_driver();
    ASSERT_EQ(EVadd_select(EV_TIMER, 0, loop_timer_cb, nullptr, nullptr, 5), 1);
    ASSERT_EQ(EVadd_select(EV_READ, g_loop_seen.fds[0], loop_read_cb, nullptr, nullptr, 0), 1);
    ASSERT_EQ(EVadd_select(EV_IDLE, 0, loop_idle_cb, nullptr, nullptr, 0), 1);
    ASSERT_EQ(EVadd_select(EV_PERIODIC, 0, loop_end_cb, nullptr, nullptr, 10), 1);
    QTimer qt_timer;
    QObject::connect(&qt_timer, &QTimer::timeout, [] { ++g_loop_seen.qt_events; });
    qt_timer.start(1);
    // A guard: a loop that never ends fails the test instead of hanging it.
    QTimer::singleShot(10000, [] { EVquit(-99); });

    EXPECT_EQ(EVrun_loop(), 7) << "the status given to EVquit";
    EXPECT_GE(g_loop_seen.timer, 1);
    EXPECT_EQ(g_loop_seen.reads, 1) << "the watch ran when its descriptor became readable";
    EXPECT_EQ(g_loop_seen.idle, 3) << "idle work ran until it removed itself";
    EXPECT_GT(g_loop_seen.qt_events, 0);
    EXPECT_EQ(EVloop_running(), 0);
}

TEST_F(QtLoop, AQuitBeforeTheLoopRunsEndsItAtOnce) {
    UIinstall_loop_driver();
    ASSERT_EQ(EVadd_select(EV_TIMER, 0, loop_timer_cb, nullptr, nullptr, 100000), 1);
    // No loop is running yet, so the status has to be kept until EVrun_loop is entered.
    EVquit(3);
    EXPECT_EQ(EVrun_loop(), 3);
    EXPECT_EQ(g_loop_seen.timer, 0);
}

TEST_F(QtLoop, ADescriptorClosedBehindTheLoopsBackIsToldAndDropped) {
    UIinstall_loop_driver();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(EVadd_select(EV_READ, fds[0], loop_read_cb, nullptr, nullptr, 0), 1);
    ::close(fds[0]);
    ::close(fds[1]);
    QTimer::singleShot(1000, [] { EVquit(0); });
    EXPECT_EQ(EVrun_loop(), 0);
    EXPECT_EQ(EVtest_count(), 0);
    std::string told;
    // Stopping the capture hands over its records; it is started again so that it is running when
    // the fixture tears down.
    for (const ErrRecord& r : ERRcapture_stop()) told += r.text;
    ERRcapture_start();
    EXPECT_NE(told.find("is not open; its watch is removed"), std::string::npos) << told;
}

}  // namespace
