/*
 * Checks how a UIwindow follows an object in the object tree. The fixture makes a new object for
 * each test, bind() ties a window to it, and the tests then change object values and call
 * UIwindRefresh, or change the window and look at what reaches the object. Sequence numbers decide
 * what counts as changed: the window's updateSeq is the mark, and seen_until_now moves it past
 * everything written so far. Colours, fonts and pictures come through replaceable hooks, so the
 * tests can supply fixed answers and count calls.
 */
#include "src/ui/ui_binding.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/err_capture.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_window.h"
#include "tests/ui/ui_test_support.h"

namespace {

// The reference "parent" starts without a target, so a test must set it before a refresh can move
// the window. "parentwin" is declared here as well, and the tests that need a second window look
// it up by name.
const char* const kBoundWindow = R"(
group parentwin {
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
};
group bound {
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
   int x = 10; int y = 20; int width = 150; int height = 60;
   int visible = 1;
   group &parent;
   group pixmap { string filename; };
   group fontAttributes { string family; };
   group color { string foregroundColor; string backgroundColor; };
   int update;
};)";

// What the appearance hooks were asked.
struct HookLog {
    int fonts = 0;
    int cursors = 0;
};
// The hooks are free functions with no argument for test state, so their counts have to be global.
// SetUp clears them, which lets a test compare with absolute numbers.
HookLog g_binding_hooks;

// Red sits in the lowest byte and blue in the third, so "#ff0000" gives 0x0000ff. An unknown name
// gives -1, which stands for no colour.
int colour_by_name_for_test(const char* name) {
    if (std::strcmp(name, "#ff0000") == 0) return 0x0000ff;
    if (std::strcmp(name, "blue") == 0) return 0xff0000;
    return -1;
}
void cursor_hook_for_test(OMobj_id, const char*, int) {
    ++g_binding_hooks.cursors;
}
void font_hook_for_test(UIwindow*, const char*, int) {
    ++g_binding_hooks.fonts;
}
// The image is written only on success. Its 4 by 4 size is what the picture test later looks for.
bool pixmap_hook_for_test(const char* path, QImage* image) {
    if (std::strcmp(path, "good.xbm") != 0) return false;
    *image = QImage(4, 4, QImage::Format_RGB32);
    image->fill(Qt::green);
    return true;
}

class Binding : public kt_ui_test::UiTest {
  protected:
    // The hooks are in place before any window is bound, because binding already asks for colours,
    // the font and the picture.
    void SetUp() override {
        UiTest::SetUp();
        UIcreateHiddenShell();
        g_binding_hooks = {};
        UIappearanceHooks h;
        h.colorFromName = colour_by_name_for_test;
        h.cursorFromObject = cursor_hook_for_test;
        h.fontFromAttributes = font_hook_for_test;
        h.loadPixmapFile = pixmap_hook_for_test;
        UIset_appearance_hooks(h);
        obj_ = make(kBoundWindow, "bound");
    }
    // Some tests destroy the window themselves or never bind one, hence the check of the handle.
    // The bound window goes before parent_, since its widget may be a child of the parent's
    // widget, and the hidden shell goes after both.
    void TearDown() override {
        if (UIgetCxxHandle(obj_)) UIwindDestroy(obj_, 0, 0);
        delete parent_;
        UIset_appearance_hooks({});
        UIdetachHiddenShell();
        UiTest::TearDown();
    }
    // objectId has to be set before create(), which enters the window in that object's handle.
    // With no parent given, the widget starts in the hidden shell.
    UIwindow* bind(QWidget* parent = nullptr) {
        auto* w = new UIwindow();
        w->objectId = obj_;
        w->create(parent ? parent : UIhiddenShellWidget());
        return w;
    }
    // Later changes count as changed for the next refresh.
    static void seen_until_now(UIwindow* w, OMobj_id obj) { w->updateSeq = OMget_cur_seq(obj) + 1; }
    // The number changes when the value is written, so comparing it before and after a call shows
    // whether a write took place, which the value alone cannot show.
    static int seq(OMobj_id obj, const char* name) {
        return OMget_obj_seq(OMfind_str_subobj(obj, name, 1), OMnull_obj, 0);
    }
    OMobj_id obj_ = OMnull_obj;
    // Owned by the fixture and deleted in TearDown; it stays null in tests that need no second
    // window.
    UIwindow* parent_ = nullptr;
};

TEST_F(Binding, GeometryIsWrittenBackOnlyWhereItDiffers) {
    UIwindow* w = bind();
    struct Case {
        const char* what;
        int x, y, width, height;
        bool x_written, y_written, width_written, height_written;
    } cases[] = {
        {"all the same", 10, 20, 150, 60, false, false, false, false},
        {"moved only", 11, 20, 150, 60, true, false, false, false},
        {"resized only", 11, 20, 150, 61, false, false, false, true},
        {"all new", 1, 2, 3, 4, true, true, true, true},
    };
    // The cases build on each other: each one starts from the values the previous one stored.
    // "resized only" therefore compares with 11, 20, 150, 60, and only height 61 is written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int sx = seq(obj_, "x"), sy = seq(obj_, "y");
        const int sw = seq(obj_, "width"), sh = seq(obj_, "height");
        w->storeGeometry(c.x, c.y, c.width, c.height);
        EXPECT_EQ(int_of(obj_, "x"), c.x);
        EXPECT_EQ(int_of(obj_, "y"), c.y);
        EXPECT_EQ(int_of(obj_, "width"), c.width);
        EXPECT_EQ(int_of(obj_, "height"), c.height);
        EXPECT_EQ(seq(obj_, "x") != sx, c.x_written);
        EXPECT_EQ(seq(obj_, "y") != sy, c.y_written);
        EXPECT_EQ(seq(obj_, "width") != sw, c.width_written);
        EXPECT_EQ(seq(obj_, "height") != sh, c.height_written);
    }
    // A value that cannot be read is written whatever it was.
    OMobj_id width = OMfind_str_subobj(obj_, "width", 0);
    ASSERT_EQ(OMset_obj_val(width, OMnull_obj, 0), 1);
    w->storeSize(3, 4);
    EXPECT_EQ(int_of(obj_, "width"), 3);
}

TEST_F(Binding, TheWindowTakesItsGeometryFromTheObjectAndKeepsItsOwnWhereAValueIsMissing) {
    UIwindow* w = bind();
    w->applyGeometry();
    EXPECT_EQ(w->widget()->geometry(), QRect(10, 20, 150, 60));
    set_int(obj_, "x", 30);
    // Clearing the value makes the height unreadable. The window then keeps the 60 it took from
    // the first call, while x still moves to 30.
    ASSERT_EQ(OMset_obj_val(OMfind_str_subobj(obj_, "height", 0), OMnull_obj, 0), 1);
    w->applyGeometry();
    EXPECT_EQ(w->widget()->geometry(), QRect(30, 20, 150, 60)) << "height kept from the window";
    UIwindSetSize(w, 70, 40);
    EXPECT_EQ(w->widget()->geometry(), QRect(30, 20, 70, 40)) << "new size, same place";
    UIwindSetSize(w, -5, -5);
    EXPECT_EQ(w->widget()->size(), QSize(0, 0)) << "a negative size is none";
}

TEST_F(Binding, ARefreshAppliesOnlyWhatChangedSinceTheUpdateMethodLastRan) {
    UIwindow* w = bind();
    w->applyGeometry();
    seen_until_now(w, obj_);
    QApplication::processEvents();
    // Moved by the user: the object still says 10, 20 and nothing changed there.
    w->widget()->move(50, 50);
    UIwindRefresh(w, obj_);
    EXPECT_EQ(w->widget()->pos(), QPoint(50, 50)) << "unchanged geometry is not applied again";
    EXPECT_EQ(g_binding_hooks.fonts, 1) << "unchanged font attributes: no font rebuilt";

    // The widget stands at 50, 50 by now. A new width brings x and y back to 10, 20 too, because
    // the geometry is applied as a whole.
    set_int(obj_, "width", 99);
    UIwindRefresh(w, obj_);
    EXPECT_EQ(w->widget()->geometry(), QRect(10, 20, 99, 60)) << "one changed value applies all four";

    seen_until_now(w, obj_);
    set_int(obj_, "visible", 0);
    UIwindRefresh(w, obj_);
    // isVisibleTo asks whether the widget would show if its parent did. Plain isVisible would be
    // false under an unshown parent whatever the object says.
    EXPECT_FALSE(w->widget()->isVisibleTo(w->widget()->parentWidget()));
    EXPECT_EQ(w->shown, 0);

    seen_until_now(w, obj_);
    ASSERT_EQ(OMset_str_val(OMfind_str_subobj(obj_, "fontAttributes.family", 0), "Serif"), 1);
    UIwindRefresh(w, obj_);
    EXPECT_EQ(g_binding_hooks.fonts, 2) << "changed font attributes: the font is made again";
}

TEST_F(Binding, ColoursComeFromTheirNamesAndAnUnknownNameGivesNone) {
    ASSERT_EQ(OMset_str_val(OMfind_str_subobj(obj_, "color.foregroundColor", 0), "#ff0000"), 1);
    ASSERT_EQ(OMset_str_val(OMfind_str_subobj(obj_, "color.backgroundColor", 0), "mauve"), 1);
    UIwindow* w = bind();
    EXPECT_EQ(w->foregroundColor, 0x0000ff);
    EXPECT_EQ(w->backgroundColor, -1);
    // The conversion reads the lowest byte as red, so 0x0000ff becomes (255, 0, 0), and -1 becomes
    // an invalid QColor.
    EXPECT_EQ(UIqcolor(w->foregroundColor), QColor(255, 0, 0));
    EXPECT_FALSE(UIqcolor(w->backgroundColor).isValid());

    seen_until_now(w, obj_);
    ASSERT_EQ(OMset_str_val(OMfind_str_subobj(obj_, "color.backgroundColor", 0), "blue"), 1);
    UIwindRefresh(w, obj_);
    EXPECT_EQ(w->backgroundColor, 0xff0000);
    EXPECT_EQ(UIqcolor(w->backgroundColor), QColor(0, 0, 255));
}

TEST_F(Binding, APictureThatCannotBeLoadedIsToldAndLeavesNoBackground) {
    ASSERT_EQ(OMset_str_val(OMfind_str_subobj(obj_, "pixmap.filename", 0), "missing.xbm"), 1);
    UIwindow* w = bind();
    EXPECT_TRUE(w->backgroundPixmap.isNull());
    std::string told;
    // The texts are joined so that the checks do not depend on which record holds which part.
    // Stopping hands over the records, so capture is started again at once.
    for (const ErrRecord& r : ERRcapture_stop()) told += r.text;
    ERRcapture_start();
    EXPECT_NE(told.find("Couldn't load file missing.xbm.  No action taken."), std::string::npos) << told;
    EXPECT_NE(told.find("Error"), std::string::npos) << told;

    seen_until_now(w, obj_);
    ASSERT_EQ(OMset_str_val(OMfind_str_subobj(obj_, "pixmap.filename", 0), "good.xbm"), 1);
    UIwindRefresh(w, obj_);
    EXPECT_EQ(w->backgroundPixmap.size(), QSize(4, 4));
}

TEST_F(Binding, AChangedParentMovesTheWindowAndShowsItAgain) {
    OMobj_id papa = OMfind_str_subobj(OMinst_obj, "parentwin", 0);
    parent_ = new UIwindow();
    parent_->objectId = papa;
    parent_->create(nullptr);
    UIwindow* w = bind();
    EXPECT_EQ(w->widget()->parentWidget(), UIhiddenShellWidget());

    seen_until_now(w, obj_);
    ASSERT_EQ(OMset_obj_ref(OMfind_str_subobj(obj_, "parent", 0), papa, 0), 1);
    UIwindRefresh(w, obj_);
    EXPECT_EQ(w->widget()->parentWidget(), parent_->widget());
    EXPECT_EQ(w->parentWindow(), parent_);
    // Qt hides a widget when it gets a new parent, so the refresh has to apply "visible" again
    // although that value did not change.
    EXPECT_TRUE(w->widget()->isVisibleTo(parent_->widget())) << "visible applied again";

    // The parent goes away: its children that are windows move to the hidden shell.
    parent_->destroyWindow();
    // Qt deletes child widgets together with their parent, so the window survives only because it
    // was moved out first.
    EXPECT_EQ(w->widget()->parentWidget(), UIhiddenShellWidget());

    // No parent at all: the hidden shell too.
    seen_until_now(w, obj_);
    ASSERT_EQ(OMset_obj_val(OMfind_str_subobj(obj_, "parent", 0), OMnull_obj, 0), 1);
    UIwindRefresh(w, obj_);
    EXPECT_EQ(w->widget()->parentWidget(), UIhiddenShellWidget());
}

TEST_F(Binding, AWindowNeverBecomesAChildOfItsOwnChild) {
    // The child's object names the window's object as its parent, and the window's object
    // names the child's: the second move would close a loop of widgets.
    OMobj_id papa = OMfind_str_subobj(OMinst_obj, "parentwin", 0);
    ASSERT_EQ(OMparse_buffer(papa, "group &parent;", 0), 1);
    parent_ = new UIwindow();
    parent_->objectId = papa;
    parent_->create(nullptr);
    UIwindow* w = bind(parent_->widget());
    ASSERT_EQ(OMset_obj_ref(OMfind_str_subobj(papa, "parent", 0), obj_, 0), 1);
    // A low mark makes the reference just set count as changed, so the refresh does try the move.
    parent_->updateSeq = 1;
    UIwindRefresh(parent_, papa);
    EXPECT_NE(parent_->widget()->parentWidget(), w->widget());
    // The refused move ends in the hidden shell, and the child stays where it was.
    EXPECT_EQ(parent_->widget()->parentWidget(), UIhiddenShellWidget());
    EXPECT_EQ(w->widget()->parentWidget(), parent_->widget());
}

TEST_F(Binding, DestroyingUnbindsDetachesTheInteractorsAndFindsNothingTheSecondTime) {
    UIwindow* w = bind();
    // These records live on the stack, so destroying the window may only unlink them, not free
    // them.
    UIinteractRec a, b;
    a.window = w;
    b.window = w;
    a.next = &b;
    w->interactors = &a;
    EXPECT_EQ(UIwindDestroy(obj_, 0, 0), 1);
    EXPECT_EQ(a.window, nullptr);
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(b.window, nullptr);
    EXPECT_EQ(UIgetCxxHandle(obj_), nullptr);
    // The call must report that there is no value; the 7 only gives the variable a defined start.
    int event = 7;
    EXPECT_NE(OMget_int_val(OMfind_str_subobj(obj_, "handle.event", 1), &event), 1) << "no value";
    EXPECT_EQ(UIwindDestroy(obj_, 0, 0), 0);
}

TEST_F(Binding, WithoutAHandleTheWindowIsFoundButGetsNothingFromItsObject) {
    OMobj_id bare = make("group bare { ptr cxxhandle; int visible = 1; };", "bare");
    auto* w = new UIwindow();
    w->objectId = bare;
    testing::internal::CaptureStdout();
    w->create(UIhiddenShellWidget());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[UIwindInstance]: Couldn't find handle.\n");
    EXPECT_EQ(UIgetCxxHandle(bare), w);
    EXPECT_EQ(w->shown, 0) << "visibility is not applied";
    testing::internal::CaptureStdout();
    w->widget()->resize(33, 33);
    UIwindOnSize(w, UI_SIZE_RESTORED, 33, 33);
    // Position 0 means the message comes first; other output may follow it.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("[UIwindOnSize]: Couldn't find handle.\n"), 0u);
    // TearDown looks only at obj_, so this window has to be destroyed here.
    UIwindDestroy(bare, 0, 0);
}

}  // namespace
