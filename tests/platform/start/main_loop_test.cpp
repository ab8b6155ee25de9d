/*
 * Runs the main loop for real, with short timers and pipes standing in for user activity, and
 * checks what reaches the object tree, the error capture and the loop's return value. Each test
 * registers a Tick or a command pipe before entering the loop, because the loop blocks the test
 * until a callback quits it, a signal arrives or its inputs are used up. Inside the loop the
 * Tick's action does the work, and the checks after the loop read what it left behind. The fixture
 * switches to the test clock and turns the interrupt handler off, which the signal test partly
 * reverses.
 */
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/start/start_test_util.h"
#include "tests/support/test_support.h"

namespace {

using start_test::calls;
using start_test::Pipe;
using start_test::RuntimeTest;

// A timer whose callback runs an action once.
struct Tick {
    std::function<void()> action;
    int runs = 0;
    // Static, because the event layer takes a plain function and a pointer. That pointer is the
    // Tick itself, so the Tick must outlive its registration.
    static void cb(void* arg) {
        auto* t = static_cast<Tick*>(arg);
        // The count rises before the action starts, so a firing from inside the action cannot
        // start it again. Later firings still count: the second leaves runs at 2 without acting.
        if (t->runs++ == 0) t->action();
    }
};

class MainLoopTest : public RuntimeTest {
  protected:
    void SetUp() override {
        // The base set-up resets the event layer, so the test clock is chosen after it.
        RuntimeTest::SetUp();
        EVuse_test_clock(1);
        env_.set("OM_NO_SIGINT_HANDLER", "1");
    }
    kt_test::EnvGuard env_;
};

TEST_F(MainLoopTest, ACallbacksChangeReachesTheMethodWatchingItAndQuitEndsTheLoop) {
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "library Mods { group M { int x; "
                             "omethod+notify_inst upd(.x) = \"test_upd\"; }; };",
                             0),
              1)
        << report_texts();
    // Creating the instance already calls the method once, through notify_inst. That call is
    // checked here so the one made from the loop is known to be calls()[1].
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Mods.M m;", 0), 1) << report_texts();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].mask & OM_EVENT_INST, OM_EVENT_INST);

    Tick tick;
    tick.action = [] {
        // The value is set and the loop is told to quit in the same callback. The method must
        // still see 7 before OMmain_loop returns.
        OMset_int_val(obj("m.x"), 7);
        OMquit_main_loop(5);
    };
    ASSERT_EQ(EVadd_select(EV_TIMER, 0, Tick::cb, nullptr, &tick, 50), 1);

    EXPECT_EQ(OMmain_loop(1), 5);
    EXPECT_EQ(tick.runs, 1);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].mask & OM_EVENT_VALUE, OM_EVENT_VALUE);
    EXPECT_EQ(calls()[1].x, 7);
    EXPECT_EQ(report_texts(), "");
}

TEST_F(MainLoopTest, AMainLoopInsideTheLoopIsRefused) {
    Tick tick;
    int inner = 0;
    tick.action = [&] {
        // The outer loop is still running here, so this call must return -1 at once, while the
        // outer loop ends with the 0 given to quit.
        inner = OMmain_loop(1);
        OMquit_main_loop(0);
    };
    ASSERT_EQ(EVadd_select(EV_TIMER, 0, Tick::cb, nullptr, &tick, 10), 1);
    EXPECT_EQ(OMmain_loop(1), 0);
    EXPECT_EQ(inner, -1);
    std::vector<ErrRecord> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].routine, "OMmain_loop");
}

std::string printed() {
    std::string out;
    // Peeking leaves the capture running and its records in place. Call this before reports(),
    // which drops printed text.
    for (const ErrRecord& r : ERRcapture_peek())
        if (r.routine == "<stdout>") out += r.text;
    return out;
}

TEST_F(MainLoopTest, CommandInputAppliesEachStatementOnceItIsComplete) {
    std::string big(6000, 'b');  // longer than one read: its line arrives in pieces
    Pipe in;
    // The text hides statement ends where they must not count: "};" in a comment, and ";" and "{"
    // inside a string that spans two lines.
    ASSERT_TRUE(
        in.write_all("int y = 5;\n"
                     "group G {\n"
                     "   int a = 3;   // no end here: };\n"
                     "};\n"
                     "\n"
                     "// a comment alone\n"
                     "string s = \"two;\n"
                     "lines {\";\n"
                     "string big = \"" +
                     big +
                     "\";\n"
                     "$int y\n"));
    OMset_command_fd(in.rd);

    // While the input is still open, everything up to the directive line has been applied.
    std::string seen_before_end;
    Tick tick;
    tick.action = [&] {
        seen_before_end = printed();
        // The timer is removed with the same values it was added with. While it stayed registered,
        // the loop would have something to wait for and would not end by itself.
        EVdel_select(EV_TIMER, 0, Tick::cb, nullptr, &tick, 10);
        ASSERT_TRUE(in.write_all("int z =\n  4;"));  // the last line has no line end
        in.close_wr();
    };
    ASSERT_EQ(EVadd_select(EV_TIMER, 0, Tick::cb, nullptr, &tick, 10), 1);

    // Nothing else is registered: once the input ends, the loop has nothing to wait for.
    EXPECT_EQ(OMmain_loop(2), 0);

    EXPECT_EQ(seen_before_end, "5\n");
    EXPECT_EQ(ival("y"), 5);
    EXPECT_EQ(ival("G.a"), 3);
    EXPECT_EQ(ival("z"), 4);
    char* text = nullptr;
    // The string handed back belongs to the caller, hence the free after each check.
    ASSERT_EQ(OMget_str_val(obj("s"), &text, 0), 1);
    EXPECT_STREQ(text, "two;\nlines {");
    std::free(text);
    ASSERT_EQ(OMget_str_val(obj("big"), &text, 0), 1);
    EXPECT_EQ(std::string(text), big);
    std::free(text);
    EXPECT_EQ(report_texts(), "");
    EXPECT_EQ(EVtest_count(), 0);
}

TEST_F(MainLoopTest, BrokenCommandsAreReportedAndTheRestStillApplies) {
    Pipe in;
    ASSERT_TRUE(in.write_all("int = ;\nint w = 1;\ngroup Open {\n  int q = 2;\n"));
    // The bytes written stay readable after the write end closes, so the loop gets the whole text
    // and then the end of input.
    in.close_wr();
    OMset_command_fd(in.rd);

    EXPECT_EQ(OMmain_loop(2), 0);

    EXPECT_EQ(ival("w"), 1);
    std::vector<ErrRecord> r = reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NE(r[0].text.find("stdin:1:"), std::string::npos) << r[0].text;
    // The block still open at the end of the input is applied as it stands, and reported.
    EXPECT_NE(r[1].text.find("end of text inside the block"), std::string::npos) << r[1].text;
}

// Statements are applied one by one, but their messages count lines from the start of the input.
TEST_F(MainLoopTest, CommandMessagesGiveTheLineWithinTheWholeInput) {
    Pipe in;
    ASSERT_TRUE(in.write_all("int a = 1;\n"
                             "\n"
                             "x = = 1;\n"
                             "group G {\n"
                             "   int q = 2;\n"
                             "   nothere = 1;\n"
                             "};\n"
                             "$int also_not_here\n"
                             "// a comment\n"
                             "group Open {\n"
                             "  int r = 3;\n"));
    in.close_wr();
    OMset_command_fd(in.rd);

    EXPECT_EQ(OMmain_loop(2), 0);

    EXPECT_EQ(ival("G.q"), 2);
    std::vector<std::string> texts;
    for (const ErrRecord& r : reports()) texts.push_back(r.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "stdin:3: expected a value after \"x =\"",
                         "stdin:6: no object \"nothere\"",
                         "stdin:8: \"$int\": no object \"also_not_here\"",
                         "stdin:11: end of text inside the block opened at line 10",
                     }));
}

TEST_F(MainLoopTest, InterruptAndTerminateEndTheLoopUnlessTheHandlerIsTurnedOff) {
    struct Case {
        const char* name;
        bool handler;
        int sig;
    };
    for (const Case& c : {Case{"SIGINT", true, SIGINT}, Case{"SIGTERM", true, SIGTERM},
                          Case{"turned off", false, 0}}) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for all three cases, and each pass leaves its timer registered, so the
        // events are cleared here.
        EVtest_reset();
        EVuse_test_clock(1);
        kt_test::EnvGuard env;
        if (c.handler) env.unset("OM_NO_SIGINT_HANDLER");
        // The last case sends no signal. It watches SIGINT to show that its handler stays as it
        // was during the loop.
        const int watched = c.handler ? c.sig : SIGINT;
        struct sigaction before {};
        ASSERT_EQ(sigaction(watched, nullptr, &before), 0);

        bool ours = false;
        Tick tick;
        tick.action = [&] {
            struct sigaction now {};
            sigaction(watched, nullptr, &now);
            ours = now.sa_handler != before.sa_handler;
            if (c.handler)
                raise(c.sig);
            else
                OMquit_main_loop(1);
        };
        ASSERT_EQ(EVadd_select(EV_TIMER, 0, Tick::cb, nullptr, &tick, 10), 1);

        // A signal gives 128 plus its number: SIGINT is 2, so 130, and SIGTERM is 15, so 143. The
        // last case returns the 1 passed to quit.
        EXPECT_EQ(OMmain_loop(1), c.handler ? 128 + c.sig : 1);
        EXPECT_EQ(ours, c.handler);
        struct sigaction after {};
        ASSERT_EQ(sigaction(watched, nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, before.sa_handler);
        EXPECT_EQ(EVtest_count(), 1);  // only the test's timer is left
    }
}

}  // namespace
