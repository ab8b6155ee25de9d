#include "platform/base/alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/base/oom_scope.h"

namespace {

// The out-of-memory handler stand-in: answers "retry" for its first `retries` questions, then
// "cancel"; remembers what it was asked about.
struct OomAnswers {
    int retries = 0;
    std::vector<std::string> asked;
};
OomAnswers g_oom_answers;

int answer_from_table(const char*, va_list ap) {
    g_oom_answers.asked.emplace_back(va_arg(ap, const char*));
    return static_cast<int>(g_oom_answers.asked.size()) <= g_oom_answers.retries ? 1 : 0;
}

class AllocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_oom_answers = {};
        ERRset_outofmem_dialog_handler(answer_from_table);
        ERRcapture_start();
    }
    void TearDown() override {
        kt::alloc_test_fail_from(0);
        ERRcapture_stop();
        ERRset_outofmem_dialog_handler(nullptr);
        ERRset_outofmem_retry_limit(3);
    }
    static std::vector<std::string> failures() {
        std::vector<std::string> out;
        for (const ErrRecord& r : ERRcapture_peek()) out.push_back(r.routine + ": " + r.text);
        return out;
    }
};

TEST_F(AllocTest, MemoryComesZeroedOrAsItIsAndAZeroRequestIsStillABlock) {
    auto* z = static_cast<unsigned char*>(kt::alloc_bytes(64, "z"));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], 0) << i;
    std::memset(z, 7, 64);
    auto* grown = static_cast<unsigned char*>(kt::realloc_bytes(z, 4096, "grow"));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[63], 7) << "the contents move with the block";
    std::free(grown);

    void* none = kt::alloc_bytes(0, "nothing", kt::Fill::none);
    EXPECT_NE(none, nullptr) << "null must mean failure only";
    std::free(none);
    EXPECT_TRUE(g_oom_answers.asked.empty());
    EXPECT_TRUE(failures().empty());
}

// A failing attempt asks the handler; its "retry" tries again, its "cancel" gives null and one
// report naming what could not be had.
TEST_F(AllocTest, TheHandlerDecidesHowLongToTry) {
    struct Case {
        int fail_attempts;   // attempts that fail before one succeeds
        int handler_retries; // questions the handler answers with "retry"
        bool got;
        size_t asked;
    };
    const Case cases[] = {
        {0, 0, true, 0},
        {2, 5, true, 2},   // memory came back after the handler freed some
        {9, 2, false, 3},  // the handler gave up at its third question
        {1, 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fail_attempts << " failures, " << c.handler_retries << " retries");
        g_oom_answers = {c.handler_retries, {}};
        ERRcapture_stop();
        ERRcapture_start();
        int attempts = 0;
        static int token;
        int* got = kt::alloc_retry("the widget table", [&]() -> int* {
            return ++attempts > c.fail_attempts ? &token : nullptr;
        });
        EXPECT_EQ(got != nullptr, c.got);
        EXPECT_EQ(g_oom_answers.asked.size(), c.asked);
        for (const std::string& what : g_oom_answers.asked) EXPECT_EQ(what, "the widget table");
        if (c.got)
            EXPECT_TRUE(failures().empty());
        else
            EXPECT_EQ(failures(), std::vector<std::string>{"ERRout_of_memory: out of memory: the widget table"});
    }
}

TEST_F(AllocTest, WithoutAHandlerRetriesAreBounded) {
    ERRset_outofmem_dialog_handler(nullptr);
    ERRset_outofmem_retry_limit(2);
    kt::alloc_test_fail_from(1);
    EXPECT_EQ(kt::alloc_bytes(16, "bounded"), nullptr) << "must give up rather than hang";
    EXPECT_EQ(failures(), std::vector<std::string>{"ERRout_of_memory: out of memory: bounded"});
}

// Inside a scope a failure that gives up is counted for the code that holds it, which tells it
// by what it could not do; the handler is still asked, and outside every scope (also on another
// thread) the failure is told as before.
TEST_F(AllocTest, AScopeCountsTheFailuresItsCodeWillTell) {
    kt::alloc_test_fail_from(1);
    {
        ERRout_of_memory_scope outer;
        {
            ERRout_of_memory_scope inner;
            EXPECT_EQ(kt::alloc_bytes(16, "inner"), nullptr);
            EXPECT_EQ(inner.failures(), 1);
        }
        EXPECT_EQ(kt::alloc_bytes(16, "outer"), nullptr);
        EXPECT_EQ(outer.failures(), 1);
        std::thread([] { EXPECT_EQ(kt::alloc_bytes(16, "elsewhere"), nullptr); }).join();
    }
    EXPECT_EQ(g_oom_answers.asked, (std::vector<std::string>{"inner", "outer", "elsewhere"}));
    EXPECT_EQ(failures(), std::vector<std::string>{"ERRout_of_memory: out of memory: elsewhere"});
    EXPECT_EQ(kt::alloc_bytes(16, "after"), nullptr);
    EXPECT_EQ(failures(), (std::vector<std::string>{"ERRout_of_memory: out of memory: elsewhere",
                                                    "ERRout_of_memory: out of memory: after"}));
}

// The test hook makes every attempt from the n-th on fail, whichever call makes it.
TEST_F(AllocTest, InjectedFailuresStartAtTheNthAttempt) {
    kt::alloc_test_fail_from(3);
    void* a = kt::alloc_bytes(8, "first");
    auto b = kt::Alloc<int>::zeroed(4, "second");
    std::unique_ptr<double[]> c = kt::make_array_retry<double>(4, "third");
    std::unique_ptr<int> d = kt::make_retry<int>("fourth", 5);
    EXPECT_NE(a, nullptr);
    EXPECT_TRUE(b);
    EXPECT_FALSE(c);
    EXPECT_FALSE(d);
    EXPECT_EQ(g_oom_answers.asked, (std::vector<std::string>{"third", "fourth"}));
    std::free(a);

    kt::alloc_test_fail_from(0);
    c = kt::make_array_retry<double>(4, "third");
    ASSERT_TRUE(c);
    EXPECT_EQ(c[3], 0.0);
    d = kt::make_retry<int>("fourth", 5);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, 5);
}

TEST_F(AllocTest, AFailedGrowKeepsTheOldBlock) {
    auto* p = static_cast<int*>(kt::alloc_bytes(4 * sizeof(int), "list"));
    ASSERT_NE(p, nullptr);
    p[3] = 42;
    kt::alloc_test_fail_from(1);
    EXPECT_EQ(kt::realloc_bytes(p, 1024 * sizeof(int), "longer list"), nullptr);
    EXPECT_EQ(p[3], 42) << "the old block is still the caller's";
    std::free(p);

    kt::alloc_test_fail_from(0);
    auto owned = kt::Alloc<int>::zeroed(4, "owned");
    ASSERT_TRUE(owned);
    owned[3] = 9;
    kt::alloc_test_fail_from(1);
    EXPECT_FALSE(owned.resize(1024, "owned, longer"));
    EXPECT_EQ(owned.size(), 4u);
    EXPECT_EQ(owned[3], 9);
    kt::alloc_test_fail_from(0);
    ASSERT_TRUE(owned.resize(1024, "owned, longer"));
    EXPECT_EQ(owned.size(), 1024u);
    EXPECT_EQ(owned[3], 9);
    int* handed = owned.release();
    EXPECT_FALSE(owned);
    EXPECT_EQ(owned.size(), 0u);
    std::free(handed);
}

// A size that does not fit cannot be had by any retry: the handler hears of it once, and its
// "retry" is not taken up.
TEST_F(AllocTest, ASizeBeyondAddressableMemoryIsToldOnceAndNotRetried) {
    g_oom_answers.retries = 100;
    EXPECT_EQ(kt::alloc_elements(SIZE_MAX / 4, 8, "huge table"), nullptr);
    EXPECT_EQ(g_oom_answers.asked.size(), 1u);
    EXPECT_FALSE(kt::Alloc<double>::uninitialised(SIZE_MAX / 2, "huge owner"));
    EXPECT_EQ(g_oom_answers.asked.size(), 2u);

    auto* p = static_cast<int*>(kt::alloc_bytes(16, "small"));
    ASSERT_NE(p, nullptr);
    p[0] = 1;
    EXPECT_EQ(kt::realloc_elements(p, SIZE_MAX / 2, sizeof(int), "huge regrow"), nullptr);
    EXPECT_EQ(p[0], 1);
    std::free(p);
    EXPECT_EQ(g_oom_answers.asked.size(), 3u);
}

}  // namespace
