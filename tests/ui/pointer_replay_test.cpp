// Recorded pointer input played by a replay object: from the event loop, one event at a time,
// so that the modules the interactors feed run at every event as with live input; the passes
// it waits afterwards, what "done" and "quit" do, and recordings it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/ev/ev.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_interactors.h"
#include "src/ui/ui_register.h"
#include "src/ui/ui_window.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"
#include "tests/ui/ui_test_support.h"

namespace {

// Every (state, x) the drag's follower saw, one entry a run of its method.
std::vector<std::pair<int, int>>& replay_seen() {
    static std::vector<std::pair<int, int>> seen;
    return seen;
}
int replay_follow(OMobj_id obj, int, int) {
    int state = 0, x = 0;
    OMget_int_val(OMfind_str_subobj(obj, "state", 0), &state);
    OMget_int_val(OMfind_str_subobj(obj, "x", 0), &x);
    replay_seen().emplace_back(state, x);
    return 1;
}

const char* const kReplayScene = R"(
group rwin {
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
   int x = 0; int y = 0; int width = 160; int height = 120;
   int visible = 0;
   int cancel = 0;
   int update;
};
UI.UItwoPoint drag { view => <-.rwin; };
group follower {
   int state => <-.drag.state;
   int x => <-.drag.x;
   omethod upd(.state, .x) = "replay_follow";
};)";

class PointerReplay : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        EVtest_reset();
        replay_seen().clear();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_ui_interactors.v"}));
        ASSERT_EQ(UIinteractors_register(), 1);
        ASSERT_EQ(OMadd_named_func(replay_follow, "replay_follow"), 1);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, kReplayScene, 0), 1);
        win_ = OMfind_str_subobj(OMinst_obj, "rwin", 0);
        window_ = new UIwindow();
        window_->objectId = win_;
        window_->create(nullptr);
        // The interactor made before its window: attached once the view is named again.
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "drag { view => <-.rwin; };", 0), 1);
    }
    void TearDown() override {
        UIwindDestroy(win_, 0, 0);
        kt_test::destroyInstances();
        EVtest_reset();
        UiTest::TearDown();
    }
    // A press at x 10, motions to 20 and 30, the release at 40, 10 ms apart.
    static std::string drag_events() {
        return "1,0,10,10,100,0, 2,0,20,10,110,0, 2,0,30,10,120,0, 3,0,40,10,130,0";
    }
    OMobj_id win_ = OMnull_obj;
    UIwindow* window_ = nullptr;
};

TEST_F(PointerReplay, EventsArePlayedFromTheLoopOneAtATime) {
    ASSERT_NE(window_->interactors, nullptr);
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             ("UI.UIpointerReplay replay { view => <-.rwin; ticks = 2; events = {" +
                              drag_events() + "}; };")
                                 .c_str(),
                             0),
              1);
    const OMobj_id replay = OMfind_str_subobj(OMinst_obj, "replay", 0);
    replay_seen().clear();
    set_int(replay, "run", 1);
    // Nothing is played inside the change that asked for it...
    EXPECT_TRUE(replay_seen().empty());
    // ... but at the loop's next pass, each event a change of its own.
    EVflush_events();
    EXPECT_EQ(replay_seen(), (std::vector<std::pair<int, int>>{{1, 10}, {2, 20}, {2, 30}, {3, 40}}));
    EXPECT_EQ(int_of(replay, "played"), 4);
    // Two more passes, then it counts as done and is no longer registered.
    EVflush_events();
    EVflush_events();
    EXPECT_NE(int_of(replay, "done"), 1);
    EVflush_events();
    EXPECT_EQ(int_of(replay, "done"), 1);
    int status = 0;
    EXPECT_EQ(EVquit_requested(&status), 0);
    EXPECT_EQ(EVtest_count(), 0);
}

TEST_F(PointerReplay, QuitEndsTheLoopOnceDone) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             ("UI.UIpointerReplay replay { view => <-.rwin; quit = 1; events = {" +
                              drag_events() + "}; };")
                                 .c_str(),
                             0),
              1);
    set_int(OMfind_str_subobj(OMinst_obj, "replay", 0), "run", 1);
    EVflush_events();
    EVflush_events();
    int status = 1;
    EXPECT_EQ(EVquit_requested(&status), 1);
    EXPECT_EQ(status, 0);
}

TEST_F(PointerReplay, WheelTurnsReachTheWheelInteractorsAndLeaveTheDragAlone) {
    // The follower sees each turn's notches, a repeated turn as well; the drag's follower, which
    // writes to the same list, sees nothing.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "UI.UIwheel wheel { view => <-.rwin; };\n"
                             "group wheel_follower {\n"
                             "   int state => <-.wheel.steps;\n"
                             "   int x => <-.wheel.x;\n"
                             "   omethod upd(.state, .x) = \"replay_follow\";\n"
                             "};\n"
                             "UI.UIpointerReplay turns { view => <-.rwin; events = {"
                             "4,2,15,10,100,0, 4,-1,25,10,110,0, 4,-1,25,10,120,0, 4,0,35,10,130,0}; };",
                             0),
              1);
    replay_seen().clear();
    set_int(OMfind_str_subobj(OMinst_obj, "turns", 0), "run", 1);
    EVflush_events();
    EXPECT_EQ(replay_seen(), (std::vector<std::pair<int, int>>{{2, 15}, {-1, 25}, {-1, 25}}));
}

TEST_F(PointerReplay, RecordingsThatAreNotWholeEventsAreRefused) {
    const struct {
        const char* events;
        const char* told;
    } cases[] = {
        {"1,0,10,10,100", "holds 5 values, not six per event"},
        {"1,0,10,10,100,0, 7,0,20,10,110,0", "is of kind 7, not 1 (press), 2 (motion), 3 (release) or 4 (wheel)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events);
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 (std::string("UI.UIpointerReplay bad { view => <-.rwin; events = {") +
                                  c.events + "}; };")
                                     .c_str(),
                                 0),
                  1);
        replay_seen().clear();
        set_int(OMfind_str_subobj(OMinst_obj, "bad", 0), "run", 1);
        EVflush_events();
        EXPECT_TRUE(replay_seen().empty());
        const std::vector<std::string> got = kt_test::report_lines(ERRcapture_stop());
        ERRcapture_start();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NE(got[0].find(c.told), std::string::npos) << got[0];
        OMuser_destroy_obj(OMfind_str_subobj(OMinst_obj, "bad", 0));
    }
}

}  // namespace
