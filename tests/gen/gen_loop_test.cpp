// The loop and timer modules driven by the event loop: runs in each cycle mode, counting down,
// single steps at the ends, switching direction, and the timer's registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/ev/ev.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/gen/gen_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

class GenLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        EVtest_reset();
        ASSERT_EQ(KTgen_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"vis_gen_loop.v"}));
    }
    // The module must be gone and its notifies run before the count is taken, or a registration
    // about to be dropped would be reported as left over.
    void TearDown() override {
        kt_test::destroyInstances();
        OMrun_pending_notifies();
        EXPECT_EQ(EVtest_count(), 0) << "a removed module leaves no registration";
        EVtest_reset();
        OMtest_reset();
    }
    void parse(const std::string& text) {
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        OMrun_pending_notifies();
    }
    // Looks L up anew on each call, because a test may delete L and create another one, and an id
    // kept from before would name the removed object.
    kt::om::Params loop() { return kt::om::Params(OMfind_str_subobj(OMinst_obj, "L", 0)); }
    // The counts the loop shows: now, then after each of `passes` passes of the event loop.
    std::vector<double> run(int passes) {
        std::vector<double> seen{loop().get("count", -99.0)};
        for (int i = 0; i < passes; ++i) {
            EVrun_once(0);
            OMrun_pending_notifies();
            seen.push_back(loop().get("count", -99.0));
        }
        return seen;
    }
};

TEST_F(GenLoop, RunsInEachCycleMode) {
    struct Case {
        const char* what;
        const char* set;
        int passes;
        // With a step of 3 from 0 to 10, the value after 9 would be 12. Once holds it at 10,
        // repeat goes to 0 without showing 10, and bounce shows 10 and then turns: 7, 4, 1, and 0
        // in place of -2.
        std::vector<double> want;
        int done, running;
    } cases[] = {
        {"once stops at the end", "cycle = 0;", 5, {0, 3, 6, 9, 10, 10}, 1, 0},
        {"repeat wraps to the start value", "cycle = 1;", 5, {0, 3, 6, 9, 0, 3}, 0, 1},
        {"bounce turns back at both ends", "cycle = 2;", 10, {0, 3, 6, 9, 10, 7, 4, 1, 0, 3, 6},
         0, 1},
        {"counting down with a negative increment", "start_val = 10; end_val = 0; incr = -2;",
         6, {10, 8, 6, 4, 2, 0, 0}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row's settings come after the common ones, so a later assignment replaces an earlier
        // one; the counting down row swaps the start and end values this way.
        parse(std::string("GMOD.loop L { start_val = 0; end_val = 10; incr = 3; ") + c.set + " };");
        parse("L.run = 1;");
        EXPECT_EQ(run(c.passes), c.want);
        EXPECT_EQ(loop().get("done", -1), c.done);
        EXPECT_EQ(loop().get("run", -1), c.running);
        EXPECT_EQ(EVtest_count(), c.running) << "the idle work is registered while running";
        // L has to go before the next row can create its own loop under the same name.
        parse("-L;");
    }
}

TEST_F(GenLoop, ARunEndedAtItsLimitStartsAgainAndAStoppedOneGoesOn) {
    // No cycle is set, and the run ends at its limit just as in once mode.
    parse("GMOD.loop L { start_val = 0; end_val = 4; incr = 1; };");
    parse("L.run = 1;");
    EXPECT_EQ(run(2), (std::vector<double>{0, 1, 2}));
    parse("L.run = 0;");
    EXPECT_EQ(EVtest_count(), 0);
    EXPECT_EQ(run(1), (std::vector<double>{2, 2}));
    // Stopped at 2, short of the end, the loop goes on from 2. The last pass finds the count at 4
    // already and leaves it there.
    parse("L.run = 1;");
    EXPECT_EQ(run(3), (std::vector<double>{2, 3, 4, 4}));
    EXPECT_EQ(loop().get("done", 0), 1);
    // After a finished run the same assignment begins again: the count is back at 0 before the
    // first pass.
    parse("L.run = 1;");
    EXPECT_EQ(run(1), (std::vector<double>{0, 1}));
    // Backward while running forward: the forward run stops and the count goes down from here.
    parse("L.run_back = 1;");
    EXPECT_EQ(loop().get("run", -1), 0);
    EXPECT_EQ(run(2), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(loop().get("run_back", -1), 0);
    // This moves the count to the end value, 4, clears done and then sets reset_back itself to 0
    // again.
    parse("L.reset_back = 1;");
    EXPECT_EQ(loop().get("count", 0.0), 4);
    EXPECT_EQ(loop().get("done", -1), 0);
    EXPECT_EQ(loop().get("reset_back", -1), 0);
}

TEST_F(GenLoop, SingleStepsStopAtTheEndsInOnceMode) {
    parse("GMOD.loop L { start_val = 0; end_val = 2; incr = 1; };");
    kt_test::Capture cap;
    // The module puts step back to 0 after acting, so each further assignment of 1 is a change and
    // makes one more step.
    parse("L.step = 1;");
    parse("L.step = 1;");
    EXPECT_EQ(loop().get("count", 0.0), 2);
    EXPECT_EQ(cap.count(), 0u);
    parse("L.step = 1;");
    EXPECT_EQ(loop().get("count", 0.0), 2);
    EXPECT_EQ(loop().get("step", -1), 0);
    EXPECT_EQ(loop().get("done", -1), 0) << "a single step does not end a run";
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.records()[0].text, "Can't step past end value in once mode");
    // Back at the start value, so the step back that follows is refused with the second message
    // and the count stays at 0.
    parse("L.reset = 1;");
    parse("L.step_back = 1;");
    EXPECT_EQ(loop().get("count", 0.0), 0);
    ASSERT_EQ(cap.count(), 2u);
    EXPECT_EQ(cap.records()[1].text, "Can't step past start value in once mode");
    // A single step stops a run.
    parse("L.run = 1;");
    EXPECT_EQ(EVtest_count(), 1);
    parse("L.step = 1;");
    EXPECT_EQ(EVtest_count(), 0);
    EXPECT_EQ(loop().get("run", -1), 0);
}

TEST_F(GenLoop, TimerAddsItsStepAtItsInterval) {
    // With the test clock the ticks do not depend on real time: three passes of 100 against a
    // TimeStep of 100 add 0.5 each, which makes 1.5.
    EVuse_test_clock(1);
    parse("GMOD.timer T { TimeStep = 100; ValStep = 0.5; };");
    const kt::om::Params t(OMfind_str_subobj(OMinst_obj, "T", 0));
    EXPECT_EQ(EVtest_count(), 0);
    parse("T.Active = 1;");
    EXPECT_EQ(EVtest_count(), 1);
    for (int i = 0; i < 3; ++i) {
        EVrun_once(100);
        OMrun_pending_notifies();
    }
    EXPECT_DOUBLE_EQ(t.get("Val", 0.0), 1.5);
    // A new interval re-registers the timer: no tick before 1000 ms.
    parse("T.TimeStep = 1000;");
    EXPECT_EQ(EVtest_count(), 1);
    // The count of one shows that the old registration was replaced and not joined by another, and
    // the full new interval still lies ahead.
    EXPECT_EQ(EVnext_due_ms(), 1000);
    parse("T.Active = 0;");
    EXPECT_EQ(EVtest_count(), 0);
    // The pass is longer than the interval of 1000, so a registration left behind would change
    // Val.
    EVrun_once(2000);
    EXPECT_DOUBLE_EQ(t.get("Val", 0.0), 1.5);
}

}  // namespace
