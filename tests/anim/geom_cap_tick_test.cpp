// The replay timer of the capture and replay modules driven by the event loop: a started run
// moves the frame value, and with it the frame the view shows, one step per timer interval; the
// tick ends with the run, when the run is switched off, and when the module goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ev/ev.h"
#include "platform/om/params.h"
#include "src/anim/anim_methods.h"
#include "src/anim/geom_cap.h"
#include "src/gd/scene/gd_stack.h"
#include "tests/gd/view_test_util.h"
#include "tests/support/v_defs.h"

namespace geom_cap_tick_test {

class ReplayTick : public view_test::ViewTest {
  protected:
    void SetUp() override {
        EVtest_reset();
        EVuse_test_clock(1);
        ViewTest::SetUp();
        ASSERT_EQ(KTanim_register(), 1);
        ASSERT_TRUE(apply("GDM.DefaultObject a;\n"
                          "GDM.DefaultCamera cam { objects => {<-.a}; };\n"));
        ASSERT_TRUE(view("v", GD_RENDERER_REC, "cameras => {<-.cam};"));
        // Four frames captured by the capture module, then replayed by a replay module.
        ASSERT_TRUE(apply("ANIM_CAP.GeomCap cap { CGDView => <-.v; };"));
        ASSERT_TRUE(apply("cap.CMode = 1;"));
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(apply("cap.CRecord = 1;"));
        ASSERT_TRUE(apply("cap.CMode = 0;"));
        ASSERT_TRUE(apply("ANIM_CAP.GeomRep rep { CGDView => <-.v; LPBDelay = 2; };"));
        ASSERT_EQ(value("rep.CTotalFrames"), 4);
        baseline_ = EVtest_count();
        reports();
    }
    void TearDown() override {
        ViewTest::TearDown();
        EVtest_reset();
    }
    bool load_definitions() override { return kt_test::loadEveryObjectDefinition(); }
    static int value(const char* path) {
        int v = -99;
        OMget_int_val(obj(path), &v);
        return v;
    }
    // The frame the view shows first and after each of a bounded number of loop passes, each
    // change once.
    static std::vector<int> shown_over(int passes) {
        GDview* v = record("v");
        std::vector<int> seen{GDview_get_cur_frame(v)};
        for (int i = 0; i < passes; ++i) {
            EVrun_once(100);
            const int cur = GDview_get_cur_frame(v);
            if (seen.back() != cur) seen.push_back(cur);
        }
        return seen;
    }
    int baseline_ = 0;
};

TEST_F(ReplayTick, OneWayRunAdvancesEveryStepAndStopsAtTheEnd) {
    ASSERT_TRUE(apply("rep.LCycleType = 0;"));
    ASSERT_TRUE(apply("rep.LRunForward = 1;"));
    EXPECT_EQ(value("rep.LTimerStep"), 20);
    EXPECT_EQ(value("rep.LTimerActive"), 1);
    EXPECT_EQ(EVtest_count(), baseline_ + 1);
    // Nothing moves before a step's time has passed.
    EVflush_events();
    EXPECT_EQ(value("rep.LTimerFrameVal"), 0);
    EVrun_once(20);
    EXPECT_EQ(value("rep.LTimerFrameVal"), 1);
    EXPECT_EQ(value("rep.CCurrentFrame"), 1);
    EXPECT_EQ(GDview_get_cur_frame(record("v")), 1);
    EXPECT_EQ(record("v")->flipbook_mode, 2);
    for (int i = 0; i < 20; ++i) EVrun_once(100);
    EXPECT_EQ(value("rep.LTimerFrameVal"), 3);
    EXPECT_EQ(value("rep.CCurrentFrame"), 3);
    EXPECT_EQ(value("rep.LTimerActive"), 0);
    EXPECT_EQ(value("rep.LLoopCount"), 3);
    EXPECT_EQ(GDview_get_cur_frame(record("v")), 3);
    EXPECT_EQ(EVtest_count(), baseline_);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(ReplayTick, LoopAndBounceKeepTheShownFrameInRange) {
    struct Case {
        const char* cycle;
        const char* run;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {"rep.LCycleType = 1;", "rep.LRunForward = 1;", {0, 1, 2, 3, 0, 1, 2, 3, 0}},
        {"rep.LCycleType = 1;", "rep.LRunBack = 1;", {0, 3, 2, 1, 0, 3, 2, 1, 0}},
        {"rep.LCycleType = 2;", "rep.LRunForward = 1;", {0, 1, 2, 3, 2, 1, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cycle) + " " + c.run);
        ASSERT_TRUE(apply("rep.LRunForward = 0; rep.LRunBack = 0; rep.CCurrentFrame = 0;"));
        ASSERT_TRUE(apply(c.cycle));
        ASSERT_TRUE(apply(c.run));
        EXPECT_EQ(shown_over(8), c.shown);
        // Switching the run off ends the tick; the frame stays where it was.
        ASSERT_TRUE(apply("rep.LRunForward = 0; rep.LRunBack = 0;"));
        EXPECT_EQ(value("rep.LTimerActive"), 0);
        const int held = GDview_get_cur_frame(record("v"));
        for (int i = 0; i < 5; ++i) EVrun_once(100);
        EXPECT_EQ(GDview_get_cur_frame(record("v")), held);
        EXPECT_EQ(EVtest_count(), baseline_);
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(ReplayTick, NewDelayRetimesTheTickAndRemovalEndsIt) {
    ASSERT_TRUE(apply("rep.LCycleType = 1;"));
    ASSERT_TRUE(apply("rep.LRunForward = 1;"));
    ASSERT_TRUE(apply("rep.LPBDelay = 5;"));
    EXPECT_EQ(EVtest_count(), baseline_ + 1);
    EXPECT_EQ(EVnext_due_ms(), 50);
    EVrun_once(49);
    EXPECT_EQ(value("rep.LTimerFrameVal"), 0);
    EVrun_once(1);
    EXPECT_EQ(value("rep.LTimerFrameVal"), 1);
    // The module goes while its run goes on: its tick goes with it.
    OMuser_destroy_obj(obj("rep"));
    EXPECT_EQ(EVtest_count(), baseline_);
    for (int i = 0; i < 5; ++i) EVrun_once(100);
}

}  // namespace geom_cap_tick_test
