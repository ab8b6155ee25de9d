// Panels: their size rules, how they stack children and report their client area, the focus
// round, grouping, "active", and their window-less form off screen.
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QWidget>

#include <gtest/gtest.h>

#include "src/ui/ui_panel.h"
#include "tests/ui/views_test_support.h"

namespace {

using views_test::ViewsTest;

class Panels : public ViewsTest {};

TEST_F(Panels, SizeFromTheObjectOrOneHundredSquare) {
    host(600, 600);
    struct Case {
        const char* values;
        int x, y, w, h;
    } const cases[] = {
        {"y = 0;", 0, 0, 100, 100},
        {"x = 5; y = 7; width = 60; height = 40;", 5, 7, 60, 40},
        {"y = 300; width = 250;", 0, 300, 250, 100},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        const std::string name = "p" + std::to_string(i++);
        const OMobj_id p =
            make("UIpanel " + name + " { parent => <-.host; " + c.values + " };", name.c_str());
        auto* panel = dynamic_cast<UIpanel*>(UIgetCxxHandle(p));
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->widget(), nullptr);
        EXPECT_EQ(panel->widget()->geometry(), QRect(c.x, c.y, c.w, c.h));
        QApplication::processEvents();
        EXPECT_EQ(int_of(p, "clientWidth"), c.w);
        EXPECT_EQ(int_of(p, "clientHeight"), c.h);
        EXPECT_EQ(ptr_of(p, "handle.window"), panel->widget());
    }
}

TEST_F(Panels, ChildrenWithoutYStackUnderTheLowestOther) {
    const OMobj_id h = host();
    // The first child with an unset "y" goes to the top, the next one touching it.
    const OMobj_id a = make("UIpanel a { parent => <-.host; width = 80; height = 30; };", "a");
    const OMobj_id b = make("UIpanel b { parent => <-.host; width = 80; height = 20; };", "b");
    EXPECT_EQ(int_of(a, "y"), 0);
    EXPECT_EQ(int_of(b, "y"), 30);
    // A child placed far down by its own "y" keeps its place ...
    const OMobj_id c = make("UIpanel c { parent => <-.host; x = 40; y = 200; height = 25; };", "c");
    EXPECT_EQ(UIgetCxxHandle(c)->widget()->geometry().topLeft(), QPoint(40, 200));
    // ... and the next unplaced one goes under it, at x 0 whatever its own "x" says.
    const OMobj_id d = make("UIpanel d { parent => <-.host; x = 70; height = 10; };", "d");
    EXPECT_EQ(int_of(d, "y"), 225);
    EXPECT_EQ(UIgetCxxHandle(d)->widget()->geometry().topLeft(), QPoint(0, 225));
    EXPECT_EQ(UIgetCxxHandle(d)->widget()->parentWidget(), UIgetCxxHandle(h)->childArea());
}

TEST_F(Panels, ResizeWritesTheClientSizeEveryTime) {
    const OMobj_id p = host(120, 90);
    QWidget* w = UIgetCxxHandle(p)->widget();
    w->resize(150, 70);
    QApplication::processEvents();
    EXPECT_EQ(int_of(p, "clientWidth"), 150);
    EXPECT_EQ(int_of(p, "clientHeight"), 70);
    const int before = seq_of(p, "clientWidth");
    // The same size again: a resize the window reports is written all the same.
    UIgetCxxHandle(p)->onSize(UI_SIZE_RESTORED, 150, 70);
    EXPECT_GT(seq_of(p, "clientWidth"), before);
    // A minimised window writes nothing.
    const int after = seq_of(p, "clientWidth");
    UIgetCxxHandle(p)->onSize(UI_SIZE_MINIMIZED, 0, 0);
    EXPECT_EQ(seq_of(p, "clientWidth"), after);
}

TEST_F(Panels, FocusGoesRoundTheFocusControlsOnly) {
    const OMobj_id h = host();
    auto* panel = dynamic_cast<UIpanel*>(UIgetCxxHandle(h));
    ASSERT_NE(panel, nullptr);
    auto* t1 = control(h, "t1");
    UIwindow* toggle = plain(h, "toggle");  // never listed
    // One entry: the focus goes back to the same child.
    EXPECT_EQ(UIsend(panel, UI_MSG_FOCUS_NEXT, 0, t1), 1);
    ASSERT_FALSE(t1->received.empty());
    EXPECT_EQ(t1->received.back(), UI_MSG_TAKE_FOCUS);
    auto* t2 = control(h, "t2");
    auto* t3 = control(h, "t3");
    EXPECT_EQ(panel->focusList.items(), (std::vector<UIwindow*>{t1, t2, t3}));
    EXPECT_EQ(UIsend(panel, UI_MSG_FOCUS_NEXT, 0, t1), 1);
    EXPECT_EQ(t2->received.back(), UI_MSG_TAKE_FOCUS);
    EXPECT_EQ(UIsend(panel, UI_MSG_FOCUS_NEXT, 0, t3), 1);  // from the last to the first
    EXPECT_EQ(std::count(t1->received.begin(), t1->received.end(), UI_MSG_TAKE_FOCUS), 2);
    // A sender that is not listed moves nothing.
    EXPECT_EQ(UIsend(panel, UI_MSG_FOCUS_NEXT, 0, toggle), 0);
    // A child that goes leaves the list; a null child changes nothing.
    EXPECT_EQ(UIsend(panel, UI_MSG_CHILD_REMOVED, 0, t2), 1);
    EXPECT_EQ(UIsend(panel, UI_MSG_CHILD_REMOVED, 0, nullptr), 0);
    EXPECT_EQ(UIsend(panel, UI_MSG_CHILD_ADDED, 0, nullptr), 0);
    EXPECT_EQ(panel->focusList.items(), (std::vector<UIwindow*>{t1, t3}));
    // Added twice, listed once.
    UIsend(panel, UI_MSG_CHILD_ADDED, 0, t1);
    EXPECT_EQ(panel->focusList.size(), 2u);
}

// Controls that cannot take the focus pass it on; the round ends at the first that can, and a
// round of none that can ends once each was asked, instead of going round for ever.
TEST_F(Panels, FocusRoundEndsWhenNoControlTakesIt) {
    const OMobj_id h = host();
    UIwindow* panel = UIgetCxxHandle(h);
    auto* a = control(h, "a");
    auto* b = control(h, "b");
    auto* c = control(h, "c");
    b->active = false;
    EXPECT_EQ(UIsend(panel, UI_MSG_FOCUS_NEXT, 0, a), 1);
    EXPECT_EQ(std::count(c->received.begin(), c->received.end(), UI_MSG_TAKE_FOCUS), 1)
        << "b passed it on to c";
    EXPECT_EQ(std::count(a->received.begin(), a->received.end(), UI_MSG_TAKE_FOCUS), 0);
    for (auto* w : {a, b, c}) {
        w->active = false;
        w->received.clear();
    }
    EXPECT_EQ(UIsend(panel, UI_MSG_FOCUS_NEXT, 0, a), 1);
    for (auto* w : {a, b, c})
        EXPECT_EQ(std::count(w->received.begin(), w->received.end(), UI_MSG_TAKE_FOCUS), 1);
}

TEST_F(Panels, GroupFlagGoesToTheChildrenNotThePanel) {
    const OMobj_id h = make("UIpanel host { width = 200; height = 200; groupToParent = 0; };",
                            "host");
    make("UIpanel inner { parent => <-.host; groupToParent = 0; };", "inner");
    make("group leaf { int y; ptr cxxhandle; int groupToParent = 0; group handle { int event; "
         "ptr window; ptr widget; ptr hdc; }; };",
         "leaf");
    auto* leaf = new UIwindow();
    leaf->objectId = OMfind_str_subobj(OMinst_obj, "leaf", 0);
    leaf->create(UIgetCxxHandle(h)->childArea());
    EXPECT_EQ(UIsend(UIgetCxxHandle(h), UI_MSG_GROUP_TO_PARENT, 1, nullptr), 1);
    EXPECT_EQ(int_of(OMfind_str_subobj(OMinst_obj, "leaf", 0), "groupToParent"), 1);
    EXPECT_EQ(int_of(h, "groupToParent"), 0);
    // The nested panel passes it on to its own children and keeps its own value.
    EXPECT_EQ(int_of(OMfind_str_subobj(OMinst_obj, "inner", 0), "groupToParent"), 0);
    delete leaf;
}

TEST_F(Panels, ActiveEnablesAndDisables) {
    const OMobj_id p = make("UIpanel p { };", "p");
    QWidget* w = UIgetCxxHandle(p)->widget();
    EXPECT_TRUE(w->isEnabled()) << "unset leaves the window as it is";
    OMset_int_val(OMfind_str_subobj(p, "active", 0), 0);
    EXPECT_FALSE(w->isEnabled());
    OMset_int_val(OMfind_str_subobj(p, "active", 0), 7);
    EXPECT_TRUE(w->isEnabled());
}

// Children beyond a panel's edges bring in scroll bars; scrolling moves them together without
// changing the places their objects give them; once they fit, the bars go.
TEST_F(Panels, ControlsThatDoNotFitScroll) {
    host(600, 600);
    const OMobj_id p = make("UIpanel p { parent => <-.host; y = 0; width = 200; height = 100; };", "p");
    auto* panel = dynamic_cast<UIpanel*>(UIgetCxxHandle(p));
    ASSERT_NE(panel, nullptr);
    const OMobj_id c = make("UIpanel c { parent => <-.p; x = 10; y = 150; width = 80; height = 40; };", "c");
    QWidget* cw = UIgetCxxHandle(c)->widget();
    ASSERT_EQ(cw->parentWidget(), panel->childArea());
    EXPECT_TRUE(panel->vbar->isVisibleTo(panel->widget())) << "the child ends at 190, the panel at 100";
    EXPECT_FALSE(panel->hbar->isVisibleTo(panel->widget()));
    EXPECT_EQ(panel->vbar->maximum(), 190 - 100);
    panel->vbar->setValue(panel->vbar->maximum());
    EXPECT_EQ(cw->mapTo(panel->widget(), QPoint(0, 0)), QPoint(10, 60)) << "scrolled to the end";
    EXPECT_EQ(cw->geometry().topLeft(), QPoint(10, 150)) << "its place on the canvas is kept";
    EXPECT_EQ(int_of(c, "y"), 150);
    // Made large enough, the panel shows all without bars.
    panel->widget()->resize(200, 250);
    QApplication::processEvents();
    EXPECT_FALSE(panel->vbar->isVisibleTo(panel->widget()));
    EXPECT_EQ(cw->mapTo(panel->widget(), QPoint(0, 0)), QPoint(10, 150));
    // Smaller again, and a child wider than the panel: both bars.
    panel->widget()->resize(60, 60);
    QApplication::processEvents();
    EXPECT_TRUE(panel->hbar->isVisibleTo(panel->widget()));
    EXPECT_TRUE(panel->vbar->isVisibleTo(panel->widget()));
}

// A turn of the wheel over what a scrolling panel holds scrolls the panel, by the desktop's lines
// a notch; a panel that shows all hands the wheel on to its container.
TEST_F(Panels, TheWheelScrollsAPanelThatHasABar) {
    host(600, 600);
    const OMobj_id p = make("UIpanel p { parent => <-.host; y = 0; width = 200; height = 100; };", "p");
    auto* panel = dynamic_cast<UIpanel*>(UIgetCxxHandle(p));
    ASSERT_NE(panel, nullptr);
    const OMobj_id c = make("UIpanel c { parent => <-.p; x = 0; y = 0; width = 80; height = 300; };", "c");
    QWidget* cw = UIgetCxxHandle(c)->widget();
    ASSERT_TRUE(panel->vbar->isVisibleTo(panel->widget()));
    const auto wheel = [](QWidget* w, int notches, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPointF at(5, 5);
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      mods, Qt::NoScrollPhase, false);
        // As the window system delivers it: Qt hands on only such a wheel event that the
        // window under the pointer leaves.
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(w, &e);
        return e.isAccepted();
    };
    const int notch = panel->vbar->singleStep() * QApplication::wheelScrollLines();
    // Towards the user over the child: the child goes up under the panel.
    EXPECT_TRUE(wheel(cw, -1));
    EXPECT_EQ(panel->vbar->value(), notch);
    EXPECT_EQ(cw->mapTo(panel->widget(), QPoint(0, 0)).y(), -notch);
    // Far past the end: the bar stops at its end; back past the start: at 0.
    wheel(cw, -50);
    EXPECT_EQ(panel->vbar->value(), panel->vbar->maximum());
    wheel(panel->widget(), 50);
    EXPECT_EQ(panel->vbar->value(), 0);
    // Only a horizontal bar: the wheel moves it; with both, Shift does.
    panel->widget()->resize(60, 400);
    QApplication::processEvents();
    ASSERT_TRUE(panel->hbar->isVisibleTo(panel->widget()));
    ASSERT_FALSE(panel->vbar->isVisibleTo(panel->widget()));
    wheel(cw, -1);
    EXPECT_EQ(panel->hbar->value(), std::min(notch, panel->hbar->maximum()));
    panel->widget()->resize(60, 100);
    QApplication::processEvents();
    panel->hbar->setValue(0);
    wheel(cw, -1, Qt::ShiftModifier);
    EXPECT_GT(panel->hbar->value(), 0);
    EXPECT_EQ(panel->vbar->value(), 0);
    // Room for all: no bar, the wheel is not the panel's.
    panel->widget()->resize(300, 400);
    QApplication::processEvents();
    EXPECT_FALSE(UIgetCxxHandle(p)->onWheel(-1, 0, 5, 5));
}

// A control on a scrolling panel (also inside a panel on it) that takes the keyboard focus is
// scrolled into sight, as little as needed; one in sight moves nothing.
TEST_F(Panels, TheFocusBringsItsControlIntoSight) {
    const OMobj_id h = host(600, 600);
    const OMobj_id p = make("UIpanel p { parent => <-.host; y = 0; width = 200; height = 100; };", "p");
    auto* panel = dynamic_cast<UIpanel*>(UIgetCxxHandle(p));
    ASSERT_NE(panel, nullptr);
    const OMobj_id c = make("UIpanel c { parent => <-.p; x = 0; y = 0; width = 150; height = 400; };", "c");
    QWidget* inner = UIgetCxxHandle(c)->childArea();
    auto* top = new QLineEdit(inner);
    top->setGeometry(0, 10, 100, 20);
    auto* low = new QLineEdit(inner);
    low->setGeometry(0, 300, 100, 20);
    for (QWidget* w : {top, low}) w->show();
    QWidget* window = UIgetCxxHandle(h)->widget()->window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    top->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(panel->vbar->value(), 0);
    low->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), low) << "the window takes the keyboard focus";
    EXPECT_EQ(panel->vbar->value(), 320 - 100) << "its bottom at the panel's bottom";
    top->setFocus(Qt::BacktabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(panel->vbar->value(), 10) << "its top at the panel's top";
    // Taller than the panel: its top shows.
    low->setGeometry(0, 200, 100, 150);
    panel->ensureVisible(low);
    EXPECT_EQ(panel->vbar->value(), 200);
    // A widget elsewhere moves nothing.
    panel->ensureVisible(window);
    EXPECT_EQ(panel->vbar->value(), 200);
}

TEST_F(Panels, InstanceEventMakesANewWindow) {
    const OMobj_id p = make("UIpanel p { };", "p");
    UIwindow* first = UIgetCxxHandle(p);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(UIpanelUpdate(p, 2, 0), 1);
    EXPECT_EQ(UIgetCxxHandle(p), first) << "a value change refreshes";
    EXPECT_EQ(UIpanelUpdate(p, 8, 0), 1);
    UIwindow* second = UIgetCxxHandle(p);
    EXPECT_NE(second, first) << "the instance bit makes a window whatever cxxhandle holds";
    delete first;
}

TEST_F(Panels, OffScreenPanelHasNoWindowAndReportsItsSize) {
    const OMobj_id h = make("UIpanel host { width = 300; height = 300; };", "host");
    UIoffscreenMode = 1;
    const OMobj_id p = make("UIpanel p { parent => <-.host; };", "p");
    UIpanel* panel = dynamic_cast<UIpanel*>(UIgetCxxHandle(p));
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->hasWidget());
    EXPECT_EQ(int_of(p, "clientWidth"), 100);
    EXPECT_EQ(int_of(p, "clientHeight"), 100);
    // The parent heard of no child: nothing was stacked, no "y" written.
    EXPECT_EQ(int_of(p, "y"), -12345);
    // A refresh still runs, without a window to act on.
    OMset_int_val(OMfind_str_subobj(p, "active", 0), 0);
    EXPECT_EQ(UIgetCxxHandle(p), panel);
    (void)h;
}

}  // namespace
