/*
 * In builds without NDEBUG, a death test notes the current thread as the main one and expects an
 * assertion made on another to end the process.
 */
#include "platform/base/main_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

#ifndef NDEBUG
TEST(MainThreadDeathTest, AnotherThreadIsStopped) {
    kt_note_main_thread();
    kt_assert_main_thread("on the main thread");  // passes
    EXPECT_DEATH(
        {
            std::thread t([] { kt_assert_main_thread("PALsys_add_virt"); });
            t.join();
        },
        "PALsys_add_virt: called from a thread other than the main thread");
}
#endif

}  // namespace
