/*
 * Checks top-level shell windows by changing their objects, calling their handlers and sending
 * them Qt events, then comparing the widget with the values written back. A shell is made from
 * object text and found again through its object's handle, while child windows are built by hand
 * on its client area and announced to it with a message. The fixture creates the hidden shell
 * first, since windows without a parent of their own need it, and owns the windows made by hand.
 * The main shell and the quit request are shared by the whole process, so they are reset after
 * each test.
 */
#include "src/ui/ui_shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/err_capture.h"
#include "platform/ev/ev.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_panel.h"
#include "src/ui/ui_startup.h"
#include "tests/ui/ui_test_support.h"

namespace {

// A child window of a shell: a plain window of an object with or without "y".
const char* const kShellChildren = R"(
group panel_a { ptr cxxhandle; group handle { int event; ptr window; ptr widget; ptr hdc; };
                int x = 0; int y = 0; int width = 80; int height = 40; int visible = 1; };
group panel_b { ptr cxxhandle; group handle { int event; ptr window; ptr widget; ptr hdc; };
                int x = 5; int y; int width = 80; int height = 30; int visible = 1; };
group panel_c { ptr cxxhandle; group handle { int event; ptr window; ptr widget; ptr hdc; };
                int x = 0; int y = 12; int width = 80; int height = 30; int visible = 1; };
)";

// Answers yes to the one question the parent shell asks of a dialog box, so the test needs no real
// dialog.
class DialogStandIn : public UIshell {
  public:
    bool isDialogBox() const override { return true; }
};

// Shells made from text belong to their objects; the windows in loose_ belong to the fixture and
// have to be deleted by it.
class Shell : public kt_ui_test::UiTest {
  protected:
    // The definitions must be loaded before a test can make a UI.UIshell from text.
    void SetUp() override {
        UiTest::SetUp();
        loadDefinitions();
        UIcreateHiddenShell();
    }
    // The order matters: the hand-made windows go first, while their objects and parents still
    // exist. The hidden shell goes after the base teardown, because a shell being destroyed moves
    // its children into it.
    void TearDown() override {
        for (UIwindow* w : loose_) delete w;
        UIset_main_shell(OMnull_obj);
        EVtest_reset();
        UiTest::TearDown();
        UIdetachHiddenShell();
    }
    UIshell* shell_of(OMobj_id obj) { return dynamic_cast<UIshell*>(UIgetCxxHandle(obj)); }
    // Binds a window to an object that must already have been made, and creates it on the client
    // area. It neither applies the object's geometry nor tells the shell; a test does both itself,
    // in that order, when it needs them.
    UIwindow* child_window(const char* name, UIshell* shell) {
        auto* w = new UIwindow();
        w->objectId = OMfind_str_subobj(OMinst_obj, name, 0);
        w->create(shell->client());
        loose_.push_back(w);
        return w;
    }
    std::vector<UIwindow*> loose_;
};

TEST_F(Shell, AShellWithoutASizeOpensAtAHundredByAHundredAndWritesItsSizeBack) {
    OMobj_id obj = make("UI.UIshell plain { };", "plain");
    UIshell* s = shell_of(obj);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->hasWidget());
    EXPECT_TRUE(s->widget()->isWindow());
    // This is the size of the widget itself; the client area is compared separately, as a status
    // bar would take room from it.
    EXPECT_EQ(s->widget()->size(), QSize(100, 100));
    EXPECT_EQ(s->widget()->windowTitle().toStdString(), "plain") << "the object's name";
    // The sizes are read back only after the pending events have been handled, as showing and
    // resizing may still be under way.
    QApplication::processEvents();
    EXPECT_EQ(int_of(obj, "width"), 100);
    EXPECT_EQ(int_of(obj, "height"), 100);
    EXPECT_EQ(int_of(obj, "clientWidth"), s->client()->width());
    EXPECT_EQ(int_of(obj, "clientHeight"), s->client()->height());
    EXPECT_EQ(int_of(obj, "handle.event"), 2) << "the size reported to the graphics display";
}

TEST_F(Shell, AHiddenShellStaysHiddenButHasItsSizesWritten) {
    OMobj_id obj = make("UI.UIshell hid { visible = 0; width = 320; height = 200; title = \"T\"; };", "hid");
    UIshell* s = shell_of(obj);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->widget()->isVisible());
    EXPECT_EQ(s->shown, 0);
    EXPECT_EQ(s->widget()->windowTitle().toStdString(), "T");
    EXPECT_EQ(int_of(obj, "width"), 320);
    EXPECT_EQ(int_of(obj, "height"), 200);
    // -12345 stands for a value never set, so this only asks that the client size was written even
    // though the window is not shown.
    EXPECT_NE(int_of(obj, "clientWidth"), -12345);
    EXPECT_NE(int_of(obj, "clientHeight"), -12345);
}

// -1 leaves the choice to the menu: with no menu there is no bar, just as when the value is unset.
// Only an explicit 1 shows it here.
TEST_F(Shell, TheStatusBarFollowsShowStatusBarAndTheMenu) {
    struct Case {
        const char* what;
        const char* value;  // "" leaves it at its default
        bool shown;
    } cases[] = {
        {"unset, no menu", "", false},
        {"1", "showStatusBar = 1;", true},
        {"0", "showStatusBar = 0;", false},
        {"-1, no menu", "showStatusBar = -1;", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "bar" + std::to_string(n++);
        OMobj_id obj = make("UI.UIshell " + name + " { " + c.value + " };", name.c_str());
        UIshell* s = shell_of(obj);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->statusBarShown, c.shown ? 1 : 0);
        // The bar exists in every case, shown or not, which is what lets it be switched on later
        // without being made anew.
        ASSERT_NE(s->statusBar(), nullptr);
        EXPECT_EQ(s->statusBar()->isVisibleTo(s->widget()), c.shown);
    }
    // Switched on later, and its text.
    OMobj_id obj = OMfind_str_subobj(OMinst_obj, "bar0", 0);
    QApplication::processEvents();
    // Measured after the events have settled, so that the drop in height below comes from the bar
    // and nothing else.
    const int client_before = int_of(obj, "clientHeight");
    set_int(obj, "showStatusBar", 1);
    EXPECT_LT(int_of(obj, "clientHeight"), client_before) << "the bar's room is the client's no more";
    ASSERT_EQ(OMset_str_val(OMfind_str_subobj(obj, "statusString", 0), "ready"), 1);
    UIshell* s = shell_of(obj);
    EXPECT_EQ(s->statusBarShown, 1);
    EXPECT_TRUE(s->statusBar()->isVisibleTo(s->widget()));
    EXPECT_EQ(s->statusBar()->currentMessage().toStdString(), "ready");
    // A menu item's tip takes the line while the pointer is over the item; when it goes (an
    // empty tip) the shell's own line comes back, as it does when the pointer leaves a control.
    QStatusTipEvent tip(QStringLiteral("Open a data file"));
    // The tip is sent to the frame, the main window that owns the status bar.
    QApplication::sendEvent(s->frame(), &tip);
    EXPECT_EQ(s->statusBar()->currentMessage().toStdString(), "Open a data file");
    QStatusTipEvent gone{QString()};
    QApplication::sendEvent(s->frame(), &gone);
    EXPECT_EQ(s->statusBar()->currentMessage().toStdString(), "ready");
    s->setStatusText("a control's message");
    // An empty text does not blank the line: it brings back "ready", which is kept in the object's
    // "statusString".
    s->setStatusText("");
    EXPECT_EQ(s->statusBar()->currentMessage().toStdString(), "ready");
}

// panel_b has no "y" and is placed by the shell, while panel_c has one and stays there even though
// it overlaps the others.
TEST_F(Shell, ChildrenWithoutAPlaceAreStackedBelowTheOthers) {
    OMobj_id obj = make("UI.UIshell stack { width = 300; height = 300; };", "stack");
    make(kShellChildren, "panel_a");
    UIshell* s = shell_of(obj);
    UIwindow* a = child_window("panel_a", s);
    a->applyGeometry();
    UIsend(s, UI_MSG_CHILD_ADDED, 0, a);
    UIwindow* b = child_window("panel_b", s);
    b->applyGeometry();
    EXPECT_EQ(UIsend(s, UI_MSG_CHILD_ADDED, 0, b), 1);
    // panel_a covers 0 to 40, so the new child starts at 40. Its own "x" of 5 is kept; only the
    // missing coordinate is filled in.
    EXPECT_EQ(b->widget()->pos(), QPoint(5, 40)) << "below the 40-pixel panel at y 0";
    EXPECT_EQ(int_of(b->objectId, "y"), 40);
    UIwindow* c = child_window("panel_c", s);
    c->applyGeometry();
    UIsend(s, UI_MSG_CHILD_ADDED, 0, c);
    EXPECT_EQ(c->widget()->y(), 12) << "a child with a \"y\" keeps it";
    EXPECT_EQ(int_of(c->objectId, "y"), 12);
    EXPECT_EQ(UIsend(s, UI_MSG_CHILD_ADDED, 0, nullptr), 0) << "no child";
    EXPECT_EQ(UIsend(s, UI_MSG_CHILD_REMOVED, 0, c), 1);
    EXPECT_EQ(UIsend(s, UI_MSG_CHILD_REMOVED, 0, nullptr), 0);
    // The widget's direct parent is the client area, so the lookup has to go on up from there to
    // reach the shell.
    EXPECT_EQ(c->parentWindow(), s) << "the client window's children belong to the shell";
}

// The two cases differ only in what the child says of itself: an ordinary shell is refused and
// made independent, a dialog box is accepted although it is a shell too.
TEST_F(Shell, AShellIsRefusedAsAChildOfAShellButADialogBoxIsTakenAtTheTop) {
    OMobj_id outer = make("UI.UIshell outer { width = 300; height = 300; };", "outer");
    OMobj_id inner = make("UI.UIshell inner { };", "inner");
    make(kShellChildren, "panel_a");
    UIshell* o = shell_of(outer);
    UIshell* i = shell_of(inner);
    ASSERT_EQ(OMset_obj_ref(OMfind_str_subobj(inner, "parent", 0), outer, 0), 1);
    // Stopping and starting again throws away whatever was reported while the shells were made, so
    // only the refusal is left to compare.
    ERRcapture_stop();
    ERRcapture_start();
    EXPECT_EQ(UIsend(o, UI_MSG_CHILD_ADDED, 0, i), 0);
    std::string told;
    // All the records are joined into one string, so a second report would make the comparison
    // fail as well.
    for (const ErrRecord& r : ERRcapture_stop()) told += r.routine + ": " + r.text;
    // Recording was running when the test began, so it is switched on again for the rest of it.
    ERRcapture_start();
    EXPECT_EQ(told, "UIshell: UIshell/UIapp cannot be parent of UIshell/UIapp");
    EXPECT_TRUE(i->widget()->isWindow());
    EXPECT_TRUE(OMis_null_obj(UIreferredObject(OMfind_str_subobj(inner, "parent", 1))))
        << "parent cleared";
    // Clearing the reference alone would not be enough: a window inside the hidden shell would
    // never be seen.
    EXPECT_EQ(i->widget()->parentWidget(), nullptr) << "top-level, not in the hidden shell";

    UIwindow* a = child_window("panel_a", o);
    // The panel fills 0 to 40, so ordinary stacking would put the dialog box at 40. That makes the
    // 0 below a real difference.
    set_int(a->objectId, "y", 0);
    a->applyGeometry();
    UIsend(o, UI_MSG_CHILD_ADDED, 0, a);
    // A dialog box without "y" goes to the top whatever else is there.
    OMobj_id dlg_obj = make("group dlg { ptr cxxhandle; group handle { int event; ptr window; ptr widget; ptr hdc; }; int y; };", "dlg");
    auto* d = new DialogStandIn();
    loose_.push_back(d);
    d->objectId = dlg_obj;
    d->create(nullptr);
    EXPECT_EQ(UIsend(o, UI_MSG_CHILD_ADDED, 0, d), 1);
    EXPECT_EQ(d->widget()->y(), 0);
    EXPECT_EQ(int_of(dlg_obj, "y"), 0);
}

TEST_F(Shell, CaptionCommandsAreWrittenBackAndCloseOnlyHides) {
    OMobj_id obj = make("UI.UIshell cap { int do = 0; };", "cap");
    UIshell* s = shell_of(obj);
    s->onSysCommand(UIsysCommand::minimize);
    EXPECT_EQ(int_of(obj, "iconic"), 1);
    s->onSysCommand(UIsysCommand::restore);
    EXPECT_EQ(int_of(obj, "iconic"), 0);
    // Closing from the caption is played in its two parts, the command and then the close itself;
    // the three values below are what both leave behind together.
    s->onSysCommand(UIsysCommand::close);
    s->onClose();
    EXPECT_EQ(int_of(obj, "do"), 1);
    EXPECT_EQ(int_of(obj, "visible"), 0);
    EXPECT_EQ(int_of(obj, "cancel"), 1);
    // The handle still leads to the same window, so the program can show it again by setting
    // "visible".
    EXPECT_EQ(shell_of(obj), s) << "not destroyed";
    EXPECT_TRUE(s->hasWidget());
    EXPECT_FALSE(s->widget()->isVisible());
    EXPECT_EQ(EVquit_requested(nullptr), 0) << "only the main shell's close ends the program";
}

TEST_F(Shell, ClosingTheMainShellEndsTheProgramWithStatusZero) {
    OMobj_id obj = make("UI.UIshell main_shell { };", "main_shell");
    // This is what sets the test apart from the one before, where the same kind of close only
    // hides the shell.
    UIset_main_shell(obj);
    QCloseEvent close;
    // A real close event goes to the widget, so the way from Qt to the shell's own handler is
    // tested too.
    QApplication::sendEvent(shell_of(obj)->widget(), &close);
    // Starts at -1 so that the 0 below must have been written by the request.
    int status = -1;
    EXPECT_EQ(EVquit_requested(&status), 1);
    EXPECT_EQ(status, 0);
}

// A shell given a place off the screen, or a size larger than it, is shown on the screen and
// no larger than its free area, when it opens and when its object moves it later.
TEST_F(Shell, AShellIsKeptOnTheScreen) {
    OMobj_id obj = make("UI.UIshell far { x = 5000; y = 4000; width = 200; height = 100; };", "far");
    UIshell* s = shell_of(obj);
    ASSERT_NE(s, nullptr);
    // The available geometry leaves out parts the desktop keeps for itself, such as a task bar, so
    // it can be smaller than the screen.
    const QRect screen = s->widget()->screen()->availableGeometry();
    auto on_screen = [&] {
        const QRect r = s->windowRect();
        return r.left() >= screen.left() && r.top() >= screen.top() &&
               r.right() <= screen.right() && r.bottom() <= screen.bottom();
    };
    EXPECT_TRUE(on_screen());
    // A window that fits is moved and not shrunk: 200 by 100 survives a place of 5000, 4000.
    EXPECT_EQ(s->widget()->size(), QSize(200, 100));
    // From here on the open shell is changed through its object, which must meet the same limits
    // as the opening did.
    ASSERT_EQ(OMset_int_val(OMfind_str_subobj(obj, "x", 0), -3000), 1);
    EXPECT_TRUE(on_screen());
    ASSERT_EQ(OMset_int_val(OMfind_str_subobj(obj, "width", 0), 10 * screen.width()), 1);
    EXPECT_TRUE(on_screen());
    EXPECT_LT(s->widget()->width(), screen.width());
}

// The quit check is passed as a plain function with no data of its own, so its answer and its call
// count live in globals. A test sets them before it relies on them.
bool g_quit_answer = true;
int g_quit_asked = 0;
bool shell_test_quit_check() {
    ++g_quit_asked;
    return g_quit_answer;
}

// The last shown of the shells a V text made ends the program when the user closes it, as the
// main shell does; the quit check is asked first, and a No keeps the window and the program.
TEST_F(Shell, ClosingTheLastShellOfATextEndsTheProgramOnceTheQuitCheckLetsIt) {
    UIshell* a = shell_of(make("UI.UIshell text_a { };", "text_a"));
    UIshell* b = shell_of(make("UI.UIshell text_b { };", "text_b"));
    OMobj_id hidden = make("UI.UIshell text_hidden { visible = 0; };", "text_hidden");
    ASSERT_TRUE(a && b);
    // The shells must really be shown before they are claimed, because only shown ones count.
    QApplication::processEvents();
    EXPECT_EQ(UIclaim_text_shells(), 2) << "the shown ones";
    EXPECT_FALSE(shell_of(hidden)->endsWithText);
    g_quit_asked = 0;
    UIset_quit_check(&shell_test_quit_check);
    a->onClose();
    // The close of text_a ends nothing while text_b is shown, so the user is not asked either.
    EXPECT_EQ(EVquit_requested(nullptr), 0) << "another of the text's shells is still shown";
    EXPECT_EQ(g_quit_asked, 0);
    g_quit_answer = false;
    // Now text_b is the last one shown. The answer is No, so the close has to be dropped before
    // anything is hidden or written to "visible".
    b->onClose();
    EXPECT_EQ(g_quit_asked, 1);
    EXPECT_EQ(EVquit_requested(nullptr), 0);
    EXPECT_TRUE(b->widget()->isVisible()) << "the user kept the program, and the window";
    EXPECT_NE(int_of(b->objectId, "visible"), 0);
    g_quit_answer = true;
    // The same window is closed a second time, which shows that a refusal leaves it able to end
    // the program later.
    b->onClose();
    int status = -1;
    EXPECT_EQ(EVquit_requested(&status), 1);
    EXPECT_EQ(status, 0);
    // The check is registered for the whole process; taking it out keeps later tests from being
    // asked.
    UIset_quit_check(nullptr);
}

// A panel of the right kind placed against the right and bottom edges of the client area
// follows them when the shell changes size, keeping its gap; one with another beside it keeps
// its width and follows only downwards.
TEST_F(Shell, WindowsAgainstTheClientAreasEdgesFollowThem) {
    OMobj_id obj = make("UI.UIshell host { width = 400; height = 300; showStatusBar = 0; };", "host");
    UIshell* s = shell_of(obj);
    ASSERT_NE(s, nullptr);
    s->widget()->show();
    QApplication::processEvents();
    // The gaps below are measured against this size, so the test stops here if the client area is
    // any other.
    ASSERT_EQ(s->client()->size(), QSize(400, 300));
    make(kShellChildren, "panel_a");
    // Sets the rectangle both as the panel's initial one and as the widget's geometry, so the
    // places come from the test and not from the objects' "x" and "y". The shell is told only once
    // the panel is in place.
    auto follower = [&](const char* name, QRect r) {
        auto* p = new UIpanel();
        p->objectId = OMfind_str_subobj(OMinst_obj, name, 0);
        p->initialRect = r;
        p->create(s->client());
        p->widget()->setGeometry(r);
        p->widget()->show();
        UIsend(s, UI_MSG_CHILD_ADDED, 0, p);
        loose_.push_back(p);
        return p->widget();
    };
    QWidget* left = follower("panel_a", QRect(0, 0, 100, 300));
    // It ends at 390 in a client area of 400, a gap of 10, and touches the bottom with a gap of 0.
    QWidget* right = follower("panel_c", QRect(100, 0, 290, 300));
    s->widget()->resize(600, 400);
    QApplication::processEvents();
    ASSERT_EQ(s->client()->size(), QSize(600, 400));
    // The right edge keeps its gap of 10: 600 - 100 - 10 = 490. The left panel has a neighbour on
    // its right, so it keeps its 100 and only grows downwards.
    EXPECT_EQ(right->geometry(), QRect(100, 0, 490, 400));
    EXPECT_EQ(left->geometry(), QRect(0, 0, 100, 400));
    s->widget()->resize(200, 100);
    QApplication::processEvents();
    // Shrinking uses the same sum, 200 - 100 - 10 = 90, so the gap does not wear away over
    // repeated changes of size.
    EXPECT_EQ(right->geometry(), QRect(100, 0, 90, 100));
    EXPECT_EQ(left->geometry(), QRect(0, 0, 100, 100));
}

// Views that share a shell take its client area between them, at their own size where the
// screen has room, and share it again when the shell changes size.
TEST_F(Shell, TiledWindowsShareTheClientArea) {
    OMobj_id obj = make("UI.UIshell host { width = 300; height = 200; showStatusBar = 0; };", "host");
    UIshell* s = shell_of(obj);
    ASSERT_NE(s, nullptr);
    s->widget()->show();
    make(kShellChildren, "panel_a");
    UIwindow* a = child_window("panel_a", s);
    UIwindow* b = child_window("panel_b", s);
    // Two windows of 160 by 120 in a row need 320 by 120, so the shell gives up its 300 by 200 and
    // takes that size.
    s->tile({a, b}, QSize(160, 120));
    QApplication::processEvents();
    EXPECT_EQ(s->client()->size(), QSize(320, 120)) << "side by side, each at its own size";
    EXPECT_EQ(a->widget()->geometry(), QRect(0, 0, 160, 120));
    EXPECT_EQ(b->widget()->geometry(), QRect(160, 0, 160, 120));
    s->widget()->resize(200, 300);
    QApplication::processEvents();
    // Stacked, each gets 200 by 150, the same 4 to 3 shape as the 160 by 120 asked for; side by
    // side each would be a narrow 100 by 300.
    EXPECT_EQ(a->widget()->geometry(), QRect(0, 0, 200, 150)) << "one under the other";
    EXPECT_EQ(b->widget()->geometry(), QRect(0, 150, 200, 150));
}

TEST_F(Shell, RefreshAppliesTitleActivityAndIgnoresGeometryWhenMaximised) {
    OMobj_id obj = make("UI.UIshell ref { width = 200; height = 150; };", "ref");
    UIshell* s = shell_of(obj);
    ASSERT_EQ(OMset_str_val(OMfind_str_subobj(obj, "title", 0), "Renamed"), 1);
    EXPECT_EQ(s->widget()->windowTitle().toStdString(), "Renamed");
    set_int(obj, "active", 0);
    // "active" maps to the widget's enabled state; the shell stays visible all the while.
    EXPECT_FALSE(s->widget()->isEnabled());
    set_int(obj, "active", 1);
    EXPECT_TRUE(s->widget()->isEnabled());

    s->widget()->showMaximized();
    QApplication::processEvents();
    // Without a maximised window the last check would prove nothing, so the test is skipped there;
    // the title and "active" checks have already run.
    if (!s->widget()->isMaximized()) GTEST_SKIP() << "the platform does not maximise windows";
    const QSize before = s->widget()->size();
    // The value in the object changes, but while the window is maximised the refresh must not put
    // it into effect.
    set_int(obj, "width", 20);
    EXPECT_EQ(s->widget()->size(), before);
}

TEST_F(Shell, DestroyingAShellMovesItsChildrenOutAndTheSecondDestroyFindsNothing) {
    OMobj_id obj = make("UI.UIshell doomed { width = 300; height = 300; };", "doomed");
    make(kShellChildren, "panel_a");
    UIshell* s = shell_of(obj);
    UIwindow* a = child_window("panel_a", s);
    OMobj_id nested_obj = make("UI.UIshell nested_dlg { };", "nested_dlg");
    (void)nested_obj;
    // The shell's window is gone after this call, so the test goes on with the object and the
    // child only, and no longer touches the shell pointer.
    EXPECT_EQ(UIshellDestroy(obj, 0, 0), 1);
    EXPECT_EQ(UIgetCxxHandle(obj), nullptr);
    // Qt deletes a widget's children along with it, so the panel has to be moved out before the
    // shell goes. Its window is still owned by the fixture, which deletes it later.
    EXPECT_EQ(a->widget()->parentWidget(), UIhiddenShellWidget()) << "outlives its shell";
    // The first call cleared the handle, so there is nothing left to destroy and the answer is 0.
    EXPECT_EQ(UIshellDestroy(obj, 0, 0), 0);
}

TEST_F(Shell, OffScreenAShellHasNoWindowButItsObjectFindsIt) {
    UIoffscreenMode = 1;
    OMobj_id obj = make("UI.UIshell ghost { width = 640; height = 480; };", "ghost");
    UIshell* s = shell_of(obj);
    // A scrolled window or selection box has no handle at all off screen, but a shell keeps one
    // with no widget behind it, so code must ask hasWidget() before using the widget.
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->hasWidget());
    // With no widget to measure, the client size is the "width" and "height" of the object.
    EXPECT_EQ(int_of(obj, "clientWidth"), 640);
    EXPECT_EQ(int_of(obj, "clientHeight"), 480);
    set_int(obj, "width", 10);  // a refresh changes nothing
    EXPECT_EQ(UIshellDestroy(obj, 0, 0), 1);
    // The mode is a global, so it is put back once the shell has been destroyed in the mode it was
    // made in.
    UIoffscreenMode = 0;
}

TEST_F(Shell, TheStatusTextOfAWindowGoesToTheNearestShell) {
    OMobj_id obj = make("UI.UIshell hover { showStatusBar = 1; };", "hover");
    make(kShellChildren, "panel_a");
    UIshell* s = shell_of(obj);
    UIwindow* a = child_window("panel_a", s);
    a->statusText = "Pick a file";
    // The hit test is what a moving pointer sets off, so calling it stands for the pointer passing
    // over the panel. The panel has no status bar of its own and passes its text up to the shell.
    a->onNcHitTest();
    EXPECT_EQ(s->statusBar()->currentMessage().toStdString(), "Pick a file");
    // A window with no shell above it shows nothing, and nothing fails.
    UIwindow lonely;
    lonely.statusText = "nowhere";
    // This window has neither an object nor a widget nor a parent, so the search for a shell has
    // to end quietly with nothing found.
    lonely.onNcHitTest();
}

}  // namespace
