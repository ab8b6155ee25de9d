// Pointer input on a window reaching the interactor objects attached to it: the event texts,
// the records on the window's list, which interactor receives a press, a motion and a release
// and what is written into it, the capture taken for a gesture, and recorded input played
// through the same dispatch as the window's own.
#include "src/ui/ui_interactors.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/om/object_state.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_register.h"
#include "src/ui/ui_window.h"
#include "tests/support/v_defs.h"
#include "tests/ui/ui_test_support.h"

namespace {

TEST(PointerEventText, ParsesModifierAndEventAsTheTableSays) {
    const std::string long_name(200, 'S');
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"Shift<Btn1Down>", 257},
        {"<BtnLDown>", 1},
        {"Alt<Btn3Up>", 1033},
        {"Control<BtnMMotion>", 517},
        {"Ctrl<Btn1Down>", 1},            // not a modifier of the table: none
        {"<Btn1Down>whatever", 1},        // text after the closing bracket is ignored
        {"Btn1Down", 0},                  // no brackets
        {"<Btn1Down", 0},                 // no closing bracket
        {"<Btn4Down>", 0},                // not an event of the table
        {"<btnldown>", 0},                // names are compared exactly
        {"Shift <Btn1Down>", 1},          // "Shift " is not "Shift"
        {"", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(UIparse_event(c.text), c.code) << (c.text ? c.text : "null");
    // Names far longer than any of the table are told apart without a buffer to overrun.
    EXPECT_EQ(UIparse_event((long_name + "<BtnLDown>").c_str()), 1);
    EXPECT_EQ(UIparse_event(("<" + long_name + ">").c_str()), 0);
}

const char* const kPointerWindows = R"(
group win {
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
   int x = 0; int y = 0; int width = 160; int height = 120;
   int visible = 0;
   int cancel = 0;
   int update;
};
group win2 {
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
   int x = 0; int y = 0; int width = 160; int height = 120;
   int visible = 0;
   int cancel = 0;
   int update;
};)";

constexpr int kUnset = -12345;

UIpointerEvent pointer_press(int button, unsigned keys, int x, int y, uint32_t time = 100,
                             bool alt = false) {
    return {{UIpointer::press, button, keys, x, y}, alt, time};
}
UIpointerEvent pointer_motion(unsigned keys, int x, int y, uint32_t time = 110) {
    return {{UIpointer::motion, 0, keys, x, y}, false, time};
}
// As the window's release handler reports it: the buttons still held (the released one is added
// by the dispatch).
UIpointerEvent pointer_release(int button, unsigned keys, int x, int y, uint32_t time = 120) {
    return {{UIpointer::release, button, keys, x, y}, false, time};
}

class Pointer : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_ui_interactors.v"}));
        ASSERT_EQ(UIinteractors_register(), 1);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, kPointerWindows, 0), 1);
        win_ = OMfind_str_subobj(OMinst_obj, "win", 0);
        win2_ = OMfind_str_subobj(OMinst_obj, "win2", 0);
        window_ = make_pointer_window(win_);
        window2_ = make_pointer_window(win2_);
    }
    void TearDown() override {
        // The windows go with their objects, as their destroy method would take them.
        UIwindDestroy(win_, 0, 0);
        UIwindDestroy(win2_, 0, 0);
        kt_test::destroyInstances();
        UiTest::TearDown();
        EXPECT_FALSE(UIinteractorDragging()) << "a test left a gesture going";
    }
    static UIwindow* make_pointer_window(OMobj_id obj) {
        auto* w = new UIwindow();
        w->objectId = obj;
        w->create(nullptr);
        return w;
    }
    OMobj_id interactor(const std::string& text, const char* name) {
        return make(text, name);
    }
    void send(const UIpointerEvent& e, UIwindow* w = nullptr) {
        UIpointer_dispatch(w ? *w : *window_, e);
    }
    std::vector<int> values(OMobj_id obj, std::initializer_list<const char*> names) {
        std::vector<int> out;
        for (const char* n : names) out.push_back(int_of(obj, n));
        return out;
    }
    OMobj_id win_ = OMnull_obj;
    OMobj_id win2_ = OMnull_obj;
    UIwindow* window_ = nullptr;
    UIwindow* window2_ = nullptr;
};

TEST_F(Pointer, WithoutInteractorsNothingIsWrittenAndNoCaptureIsTaken) {
    ASSERT_EQ(window_->interactors, nullptr);
    send(pointer_press(UI_BUTTON_LEFT, UI_MK_LBUTTON, 5, 6));
    send(pointer_motion(UI_MK_LBUTTON, 7, 8));
    send(pointer_release(UI_BUTTON_LEFT, 0, 9, 10));
    EXPECT_FALSE(UIinteractorHoldsCapture(*window_));
    EXPECT_FALSE(UIinteractorDragging());
    // An interactor of the other window sees nothing of this one's input.
    const OMobj_id other = interactor("UI.UIonePoint one { &view => win2; };", "one");
    send(pointer_press(UI_BUTTON_LEFT, UI_MK_LBUTTON, 5, 6));
    EXPECT_EQ(int_of(other, "state"), kUnset);
    EXPECT_EQ(window2_->interactors->object, other);
}

TEST_F(Pointer, ATwoPointGestureStartsOnlyOnItsModifiersAndRunsAndStopsWithoutThem) {
    const OMobj_id two = interactor(R"(UI.UItwoPoint two {
        &view => win; startEvent = "Shift<Btn1Down>"; runEvent = "Shift<Btn1Motion>";
        stopEvent = "Shift<Btn1Up>"; };)", "two");
    // Neither a plain left press nor one with Shift and Control starts it.
    send(pointer_press(UI_BUTTON_LEFT, UI_MK_LBUTTON, 1, 1));
    send(pointer_press(UI_BUTTON_LEFT, UI_MK_LBUTTON | UI_MK_SHIFT | UI_MK_CONTROL, 2, 2));
    EXPECT_EQ(int_of(two, "state"), kUnset);
    EXPECT_FALSE(UIinteractorDragging());
    // Motion without a gesture reaches nobody.
    send(pointer_motion(UI_MK_LBUTTON, 3, 3));
    EXPECT_EQ(int_of(two, "x"), kUnset);

    send(pointer_press(UI_BUTTON_LEFT, UI_MK_LBUTTON | UI_MK_SHIFT, 10, 20, 1000));
    EXPECT_EQ(values(two, {"x", "y", "time", "state"}), (std::vector<int>{10, 20, 1000, 1}));
    EXPECT_TRUE(UIinteractorDragging());
    EXPECT_TRUE(UIinteractorHoldsCapture(*window_));
    // Left motion, Shift held or not.
    send(pointer_motion(UI_MK_LBUTTON, 30, 40, 1010));
    EXPECT_EQ(values(two, {"x", "y", "time", "state"}), (std::vector<int>{30, 40, 1010, 2}));
    send(pointer_motion(UI_MK_LBUTTON | UI_MK_SHIFT, 31, 41, 1020));
    EXPECT_EQ(values(two, {"x", "y", "state"}), (std::vector<int>{31, 41, 2}));
    // Motion of another button is not the run event.
    send(pointer_motion(UI_MK_MBUTTON, 99, 99));
    EXPECT_EQ(int_of(two, "x"), 31);

    send(pointer_release(UI_BUTTON_LEFT, 0, 50, 60, 1030));
    EXPECT_EQ(values(two, {"x", "y", "time", "state"}), (std::vector<int>{50, 60, 1030, 3}));
    EXPECT_FALSE(UIinteractorDragging());
    EXPECT_FALSE(UIinteractorHoldsCapture(*window_));
}

TEST_F(Pointer, AGestureWhoseStateReadsStoppedTakesNoMoreMotion) {
    const OMobj_id two = interactor("UI.UItwoPoint two { &view => win; };", "two");
    send(pointer_press(UI_BUTTON_LEFT, UI_MK_LBUTTON, 1, 2));
    OMset_int_val(OMfind_str_subobj(two, "state", 0), 3);
    send(pointer_motion(UI_MK_LBUTTON, 7, 8));
    EXPECT_EQ(values(two, {"x", "state"}), (std::vector<int>{1, 3}));
    send(pointer_release(UI_BUTTON_LEFT, 0, 9, 9));
    EXPECT_EQ(values(two, {"x", "state"}), (std::vector<int>{9, 3}));
    EXPECT_FALSE(UIinteractorDragging());
}

TEST_F(Pointer, ThePressGoesToTheInteractorAttachedLast) {
    const OMobj_id first = interactor("UI.UIonePoint first { &view => win; };", "first");
    const OMobj_id second = interactor("UI.UIonePoint second { &view => win; };", "second");
    ASSERT_EQ(window_->interactors->object, second);
    send(pointer_press(UI_BUTTON_LEFT, UI_MK_LBUTTON, 4, 5));
    EXPECT_EQ(int_of(first, "state"), kUnset);
    EXPECT_EQ(values(second, {"x", "y", "state"}), (std::vector<int>{4, 5, 1}));
    // A one-point press takes no capture and starts no gesture.
    EXPECT_FALSE(UIinteractorHoldsCapture(*window_));
    EXPECT_FALSE(UIinteractorDragging());
    // A press of another button, or with a modifier, is not its event.
    OMset_int_val(OMfind_str_subobj(second, "x", 0), 0);
    send(pointer_press(UI_BUTTON_RIGHT, UI_MK_RBUTTON, 9, 9));
    send(pointer_press(UI_BUTTON_LEFT, UI_MK_LBUTTON | UI_MK_CONTROL, 9, 9));
    EXPECT_EQ(int_of(second, "x"), 0);
}

TEST_F(Pointer, MouseEventsReportAsTheirSettingsAsk) {
    const OMobj_id all = interactor(
        "UI.UImouseEvents all { &view => win; onButtonDown = 0; buttonRequestMask = 7; };", "all");
    const OMobj_id left = interactor("UI.UImouseEvents left { &view => win; };", "left");
    // Motion with no button: the one that asks for every motion gets "state" 2 and no mask.
    send(pointer_motion(0, 3, 4, 50));
    EXPECT_EQ(values(all, {"x", "y", "time", "state", "buttonMask"}),
              (std::vector<int>{3, 4, 50, 2, kUnset}));
    EXPECT_EQ(int_of(left, "x"), kUnset) << "onButtonDown 1: nothing while no button is down";

    // A middle drag is not for the left-only interactor, nor is its release.
    send(pointer_press(UI_BUTTON_MIDDLE, UI_MK_MBUTTON, 5, 5));
    send(pointer_motion(UI_MK_MBUTTON, 6, 6));
    send(pointer_release(UI_BUTTON_MIDDLE, 0, 7, 7));
    EXPECT_EQ(int_of(left, "x"), kUnset);
    EXPECT_EQ(values(all, {"x", "state", "buttonType", "buttonMask"}),
              (std::vector<int>{7, 3, 1, 0}));

    // A left drag with Shift and Alt: press, motion, release with button and modifiers.
    send(pointer_press(UI_BUTTON_LEFT, UI_MK_LBUTTON | UI_MK_SHIFT, 10, 11, 60, true));
    EXPECT_EQ(values(left, {"x", "y", "time", "state", "buttonType", "buttonMask", "modMask",
                            "modType"}),
              (std::vector<int>{10, 11, 60, 1, 0, 1, 5, 1}));
    send(pointer_motion(UI_MK_LBUTTON, 12, 13));
    EXPECT_EQ(values(left, {"x", "state", "buttonMask", "modMask", "modType"}),
              (std::vector<int>{12, 2, 1, 0, 0}));
    send(pointer_release(UI_BUTTON_LEFT, 0, 14, 15));
    EXPECT_EQ(values(left, {"x", "state", "buttonMask"}), (std::vector<int>{14, 3, 0}));
    // The press was handled by a mouse-events interactor: it took the capture, the release gave
    // it back.
    EXPECT_FALSE(UIinteractorHoldsCapture(*window_));
}

TEST_F(Pointer, TheLeftButtonWinsWhileHeldAndAReleaseOfAnotherButtonKeepsTheState) {
    const OMobj_id ev = interactor(
        "UI.UImouseEvents ev { &view => win; buttonRequestMask = 7; };", "ev");
    send(pointer_press(UI_BUTTON_LEFT, UI_MK_LBUTTON, 1, 1));
    send(pointer_press(UI_BUTTON_RIGHT, UI_MK_LBUTTON | UI_MK_RBUTTON, 2, 2));
    EXPECT_EQ(values(ev, {"x", "buttonType", "buttonMask"}), (std::vector<int>{2, 0, 1}));
    // The right button goes up while the left is held: reported as the left's release, whose
    // "buttonType" (0) matches, so "state" is written.
    send(pointer_release(UI_BUTTON_RIGHT, UI_MK_LBUTTON, 3, 3));
    EXPECT_EQ(values(ev, {"x", "state", "buttonMask"}), (std::vector<int>{3, 3, 0}));
    // With "buttonType" naming another button, a release writes position and mask, not "state".
    send(pointer_press(UI_BUTTON_RIGHT, UI_MK_RBUTTON, 4, 4));
    EXPECT_EQ(values(ev, {"state", "buttonType", "buttonMask"}), (std::vector<int>{1, 2, 4}));
    OMset_int_val(OMfind_str_subobj(ev, "buttonType", 0), 0);
    send(pointer_release(UI_BUTTON_RIGHT, 0, 5, 5));
    EXPECT_EQ(values(ev, {"x", "state", "buttonMask"}), (std::vector<int>{5, 1, 0}));
}

TEST_F(Pointer, AOnePointPressTakesNoCaptureEvenWhenMouseEventsHandledIt) {
    interactor("UI.UImouseEvents ev { &view => win; };", "ev");
    const OMobj_id one = interactor("UI.UIonePoint one { &view => win; };", "one");
    send(pointer_press(UI_BUTTON_LEFT, UI_MK_LBUTTON, 1, 1));
    EXPECT_EQ(int_of(one, "state"), 1);
    EXPECT_FALSE(UIinteractorHoldsCapture(*window_));
    send(pointer_release(UI_BUTTON_LEFT, 0, 1, 1));
}

TEST_F(Pointer, ASecondGestureStartsWhileOneRunsButTakesNoNewCapture) {
    const OMobj_id a = interactor("UI.UItwoPoint a { &view => win; };", "a");
    const OMobj_id b = interactor(R"(UI.UItwoPoint b { &view => win2; startEvent = "<BtnRDown>";
        stopEvent = "<BtnRUp>"; };)", "b");
    send(pointer_press(UI_BUTTON_LEFT, UI_MK_LBUTTON, 1, 1));
    send(pointer_press(UI_BUTTON_RIGHT, UI_MK_RBUTTON, 2, 2), window2_);
    EXPECT_EQ(int_of(b, "state"), 1);
    EXPECT_TRUE(UIinteractorHoldsCapture(*window_));
    EXPECT_FALSE(UIinteractorHoldsCapture(*window2_));
    // The first release ends the one gesture in progress; the other record stays active.
    send(pointer_release(UI_BUTTON_LEFT, 0, 3, 3));
    EXPECT_EQ(int_of(a, "state"), 3);
    EXPECT_FALSE(UIinteractorDragging());
    EXPECT_EQ(window2_->interactors->active, 1);
}

TEST_F(Pointer, RecordsFollowTheirViewAndOutliveTheirWindow) {
    const OMobj_id two = interactor("UI.UItwoPoint two { &view => win; };", "two");
    UIinteractRec* rec = window_->interactors;
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->window, window_);
    EXPECT_EQ(rec->startEvent, 1);
    EXPECT_EQ(rec->runEvent, 4);
    EXPECT_EQ(rec->stopEvent, 7);

    // A new event text is parsed again; a view that changes moves the record.
    OMset_str_val(OMfind_str_subobj(two, "startEvent", 0), "Alt<Btn2Down>");
    EXPECT_EQ(rec->startEvent, 1026);
    OMset_obj_ref(OMfind_str_subobj(two, "view", 0), win2_, 0);
    EXPECT_EQ(window_->interactors, nullptr);
    EXPECT_EQ(window2_->interactors, rec);
    EXPECT_EQ(rec->window, window2_);
    // An update whose sequence is not older than the values re-reads nothing.
    rec->startEvent = 0;
    EXPECT_EQ(UItwoPointUpdate(two, 0, OMget_cur_seq(two) + 1), 1);
    EXPECT_EQ(rec->startEvent, 0);

    // The window goes first: the record is detached and stays its object's; its removal then
    // touches no list.
    EXPECT_EQ(UIwindDestroy(win2_, 0, 0), 1);
    EXPECT_EQ(rec->window, nullptr);
    EXPECT_EQ(rec->next, nullptr);
    EXPECT_EQ(OMuser_destroy_obj(two), 1);
    EXPECT_EQ(UIinteractDestroy(two, 0, 0), 0) << "nothing left to free";
}

TEST_F(Pointer, AViewWithoutAWindowLeavesTheRecordDetachedUntilItHasOne) {
    const OMobj_id one = interactor("group nowin { ptr cxxhandle; };\n"
                                    "UI.UIonePoint one { &view => nowin; };", "one");
    UIinteractRec* rec = kt::om::ObjectState<UIinteractRec>(one, "local_ptr").get();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->window, nullptr);
    OMset_obj_ref(OMfind_str_subobj(one, "view", 0), win_, 0);
    EXPECT_EQ(rec->window, window_);
}

// A recorded drag played through the dispatch writes what the same drag with the mouse on the
// window writes.
TEST_F(Pointer, ARecordedDragReplaysAsTheWindowsOwnInput) {
    const OMobj_id two = interactor("UI.UItwoPoint two { &view => win; };", "two");
    const OMobj_id ev = interactor("UI.UImouseEvents ev { &view => win; };", "ev");
    const std::vector<UIpointerEvent> drag = {
        pointer_press(UI_BUTTON_LEFT, UI_MK_LBUTTON | UI_MK_CONTROL, 10, 10, 5),
        pointer_motion(UI_MK_LBUTTON, 20, 15, 6),
        pointer_motion(UI_MK_LBUTTON, 30, 25, 7),
        pointer_release(UI_BUTTON_LEFT, 0, 40, 35, 8),
    };
    // The start event has no modifier: the Control press starts no gesture, only the
    // mouse-events interactor hears it.
    EXPECT_EQ(UIpointer_replay(win_, drag), 4);
    EXPECT_EQ(int_of(two, "state"), kUnset);
    EXPECT_EQ(values(ev, {"x", "y", "time", "state", "modMask", "modType"}),
              (std::vector<int>{40, 35, 8, 3, 0, 0}));

    std::vector<UIpointerEvent> plain = drag;
    plain[0].input.keys = UI_MK_LBUTTON;
    EXPECT_EQ(UIpointer_replay(win_, plain), 4);
    const std::vector<int> replayed = values(two, {"x", "y", "state"});
    EXPECT_EQ(replayed, (std::vector<int>{40, 35, 3}));

    // The same drag with the mouse on the widget (the window's own handlers).
    OMset_int_val(OMfind_str_subobj(two, "x", 0), 0);
    QWidget* w = window_->widget();
    w->show();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(w, QPoint(20, 15));
    QTest::mouseMove(w, QPoint(30, 25));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(40, 35));
    EXPECT_EQ(values(two, {"x", "y", "state"}), replayed);
    EXPECT_FALSE(UIinteractorDragging());

    // A view with no window takes nothing.
    EXPECT_EQ(UIpointer_replay(OMnull_obj, drag), 0);
}

}  // namespace
