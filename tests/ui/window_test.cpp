/*
 * These tests drive UIwindow through real Qt widgets. Each window is bound to an object parsed
 * from a small group definition, and the checks read the outcome from that object's fields, from
 * the widget or from recorders in this namespace. One fixture takes a single top-level window from
 * binding through resize, paint and close to its destruction. The other builds a chain of parent,
 * child and grandchild and installs plain functions as layout editor, pointer handler and font
 * hook. The recorders are globals that outlive a test, so they have to be reset before use.
 */
#include "src/ui/ui_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <vector>

#include <gtest/gtest.h>

#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "tests/ui/ui_test_support.h"

namespace {

// The starting values matter: "visible" 0 must give a hidden window, and "cancel" 0 lets the later
// 1 be put down to the close event.
const char* const kPlainWindow = R"(
group win {
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
   int x = 5; int y = 7; int width = 120; int height = 80;
   int visible = 0;
   int cancel = 0;
   int update;
};)";

// A window class as simple as a class can be: the base's widget and operations.
UIwindow* make_window(OMobj_id obj, QWidget* parent) {
    auto* w = new UIwindow();
    // The object is set before create() because the caller expects the handle fields to be filled
    // in as soon as this function returns.
    w->objectId = obj;
    w->create(parent);
    return w;
}

class WindowBase : public kt_ui_test::UiTest {};

TEST_F(WindowBase, BindingWritesHandleAndCloseHidesWithoutDestroying) {
    OMobj_id obj = make(kPlainWindow, "win");
    UIwindow* w = make_window(obj, nullptr);
    ASSERT_TRUE(w->hasWidget());
    EXPECT_EQ(UIgetCxxHandle(obj), w);
    EXPECT_EQ(ptr_of(obj, "handle.window"), w->widget());
    EXPECT_EQ(ptr_of(obj, "handle.widget"), w->widget());
    EXPECT_EQ(int_of(obj, "handle.event"), 1);
    EXPECT_EQ(ptr_of(obj, "handle.hdc"), nullptr);
    EXPECT_FALSE(w->widget()->isVisible()) << "\"visible\" 0 hides";
    EXPECT_EQ(w->shown, 0);
    OMset_int_val(OMfind_str_subobj(obj, "visible", 0), 1);
    // The test sets the field first and then refreshes, and expects the refresh to carry the value
    // to the widget: "shown" goes from 0 to 1.
    UIwindRefresh(w, obj);
    EXPECT_TRUE(w->widget()->isVisible());
    EXPECT_EQ(w->shown, 1);

    // A resize is reported as event 2.
    w->widget()->resize(200, 100);
    EXPECT_EQ(int_of(obj, "handle.event"), 2);
    // And a paint as event 3. A window that is no render view has no raster drawing context
    // to give: "hdc" stays empty, so a renderer never takes the window's painter for one.
    QApplication::processEvents();
    // repaint() paints before it returns, while update() would only queue a paint, so the event
    // code can be read on the next line.
    w->widget()->repaint();
    EXPECT_EQ(int_of(obj, "handle.event"), 3);
    EXPECT_EQ(ptr_of(obj, "handle.hdc"), nullptr);

    // The event lives on the stack, so it must be sent and not posted: postEvent() would take
    // ownership and delete it.
    QCloseEvent close;
    QApplication::sendEvent(w->widget(), &close);
    EXPECT_FALSE(w->widget()->isVisible());
    EXPECT_TRUE(w->hasWidget());
    EXPECT_EQ(int_of(obj, "visible"), 0);
    EXPECT_EQ(int_of(obj, "cancel"), 1);

    EXPECT_EQ(UIwindDestroy(obj, 0, 0), 1);
    EXPECT_EQ(UIgetCxxHandle(obj), nullptr);
    // The emptied field reads as address 1, not null, so a plain null test on "handle.window"
    // would take it for a window.
    EXPECT_EQ(ptr_of(obj, "handle.window"), reinterpret_cast<void*>(0x1)) << "no value left";
    EXPECT_EQ(UIwindDestroy(obj, 0, 0), 0) << "a second destroy finds no window";
}

}  // namespace

namespace {

const char* const kFamily = R"(
group fam_parent { ptr cxxhandle; group handle { int event; ptr window; ptr widget; ptr hdc; };
                   int groupToParent = 0; };
group fam_child { ptr cxxhandle; group handle { int event; ptr window; ptr widget; ptr hdc; };
                  int groupToParent = 0; int visible = 1; };
group fam_grandchild { ptr cxxhandle; group handle { int event; ptr window; ptr widget; ptr hdc; };
                       int visible = 1; };
)";

// A parent that notes the right double clicks it is handed.
class ClickParent : public UIwindow {
  public:
    // The base handler is not called, so a click that arrives here is recorded and goes no
    // further.
    void onRButtonDblClk(unsigned keys, int x, int y) override {
        clicks.push_back({keys, x, y});
    }
    struct Click {
        unsigned keys;
        int x, y;
    };
    std::vector<Click> clicks;
};

// State behind the four layout editor functions below. The windows reach it through those
// functions, while the tests also set and read it directly.
UIwindow* g_layout_selection_for_test = nullptr;
bool g_layout_on_for_test = false;
bool layout_enabled_for_test() {
    return g_layout_on_for_test;
}
UIwindow* layout_selection_for_test() {
    return g_layout_selection_for_test;
}
void layout_select_for_test(UIwindow* w) {
    g_layout_selection_for_test = w;
}
// Ending clears the selection but leaves the editing flag on, so a test can select another window
// afterwards and still be editing.
void layout_end_for_test() {
    g_layout_selection_for_test = nullptr;
}

// Holds copies, so the entries stay valid after the events are gone. TearDown does not empty it; a
// test clears it before sending input.
std::vector<UIpointerInput> g_pointer_seen;
void pointer_for_test(UIwindow&, const UIpointerInput& in) {
    g_pointer_seen.push_back(in);
}

// The font set is an untyped pointer, so its meaning is agreed between this hook and the test: it
// must point at an int holding the point size.
bool font_of_set_for_test(void* set, QFont* font) {
    font->setPointSize(*static_cast<int*>(set));
    return true;
}

// The parent is a member of the fixture while the two windows below it are on the heap, which is
// why TearDown ends them in different ways.
class WindowFamily : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // The one parse defines all three groups. Only the first is named here; each window then
        // finds its own object by name under OMinst_obj.
        make(kFamily, "fam_parent");
        parent_.objectId = OMfind_str_subobj(OMinst_obj, "fam_parent", 0);
        parent_.create(nullptr);
        child_ = new UIwindow();
        child_->objectId = OMfind_str_subobj(OMinst_obj, "fam_child", 0);
        // Each window is created inside the widget of the one above, so the order has to run from
        // the parent down.
        child_->create(parent_.widget());
        grandchild_ = new UIwindow();
        grandchild_->objectId = OMfind_str_subobj(OMinst_obj, "fam_grandchild", 0);
        grandchild_->create(child_->widget());
        // The functions are matched by position: enabled, selection, select, end.
        UIset_layout_editor({layout_enabled_for_test, layout_selection_for_test,
                             layout_select_for_test, layout_end_for_test});
        g_layout_on_for_test = false;
        g_layout_selection_for_test = nullptr;
    }
    void TearDown() override {
        // The hooks come out first, so that destroying the windows no longer calls into them. The
        // windows then go from the innermost outwards, because a QWidget deletes its child widgets
        // and would otherwise take them from under a UIwindow that still exists.
        UIset_layout_editor({});
        UIset_pointer_handler(nullptr);
        UIset_appearance_hooks({});
        delete grandchild_;
        delete child_;
        parent_.destroyWindow();
        UiTest::TearDown();
    }
    ClickParent parent_;
    UIwindow* child_ = nullptr;
    UIwindow* grandchild_ = nullptr;
};

TEST_F(WindowFamily, MessagesBetweenWindows) {
    EXPECT_EQ(child_->parentWindow(), &parent_);
    EXPECT_EQ(grandchild_->parentWindow(), child_);
    EXPECT_EQ(parent_.parentWindow(), nullptr) << "top-level";
    // Only direct children are listed: the grandchild is absent although it lies inside the
    // parent's widget.
    EXPECT_EQ(parent_.childWindows(), std::vector<UIwindow*>{child_});

    // Marking reaches every window below, and clearing takes it away again.
    EXPECT_EQ(UIsend(&parent_, UI_MSG_MARK, 1, nullptr), 1);
    // The cast gives the braced list a single element type; &parent_ alone is a ClickParent*.
    for (UIwindow* w : {static_cast<UIwindow*>(&parent_), child_, grandchild_})
        EXPECT_TRUE(w->flags & UIwindow::kMarked);
    EXPECT_EQ(UIsend(&parent_, UI_MSG_MARK, 0, nullptr), 0);
    for (UIwindow* w : {static_cast<UIwindow*>(&parent_), child_, grandchild_})
        EXPECT_FALSE(w->flags & UIwindow::kMarked);

    EXPECT_EQ(UIsend(child_, UI_MSG_GROUP_TO_PARENT, 1, nullptr), 1);
    EXPECT_EQ(int_of(child_->objectId, "groupToParent"), 1);
    struct Case {
        int msg;
        intptr_t answer;
    } cases[] = {{UI_MSG_CHILD_ADDED, 1}, {UI_MSG_CHILD_CHANGED, 1}, {UI_MSG_CHILD_REMOVED, 0},
                 {UI_MSG_TAKE_FOCUS, 0}, {12345, 0}};
    for (const Case& c : cases) EXPECT_EQ(UIsend(child_, c.msg, 0, grandchild_), c.answer) << c.msg;
    EXPECT_EQ(UIsend(nullptr, UI_MSG_CHILD_ADDED, 0, child_), 0) << "no window, no answer";
}

TEST_F(WindowFamily, ARightDoubleClickGoesToTheParentOrTheLayoutEditor) {
    struct Case {
        const char* what;
        unsigned keys;
        int group;
        bool editing;
        bool to_parent;
        bool selected;
    } cases[] = {
        {"Ctrl held", UI_MK_CONTROL, 0, false, true, false},
        {"grouped to the parent", 0, 1, false, true, false},
        {"neither, editing", 0, 0, true, false, true},
        {"neither, not editing", 0, 0, false, false, false},
    };
    // Both recorders are reset for each row. Without that, the selection made in the third row
    // would still be there in the fourth, which expects none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parent_.clicks.clear();
        g_layout_selection_for_test = nullptr;
        g_layout_on_for_test = c.editing;
        set_int(child_->objectId, "groupToParent", c.group);
        // The handler is called directly, so no Qt event or coordinate mapping takes part and the
        // point must arrive as exactly 7, 9.
        child_->onRButtonDblClk(c.keys, 7, 9);
        ASSERT_EQ(parent_.clicks.size(), c.to_parent ? 1u : 0u);
        if (c.to_parent) {
            EXPECT_EQ(parent_.clicks[0].keys, c.keys);
            EXPECT_EQ(parent_.clicks[0].x, 7) << "the point stays the child's";
            EXPECT_EQ(parent_.clicks[0].y, 9);
        }
        EXPECT_EQ(g_layout_selection_for_test == child_, c.selected);
    }
    // Escape ends the editing; so does the destruction of the selected window.
    g_layout_on_for_test = true;
    g_layout_selection_for_test = child_;
    child_->onKeyDown(Qt::Key_Escape);
    EXPECT_EQ(g_layout_selection_for_test, nullptr);
    // Editing is still on. Only the widget is destroyed, so the UIwindow stays valid for the
    // delete in TearDown.
    g_layout_selection_for_test = grandchild_;
    grandchild_->destroyWidget();
    EXPECT_EQ(g_layout_selection_for_test, nullptr);
}

TEST_F(WindowFamily, PointerInputIsHandedOnWithTheReleasedButtonAmongTheKeys) {
    UIset_pointer_handler(pointer_for_test);
    g_pointer_seen.clear();
    QWidget* w = child_->widget();
    // The two button arguments are the one that caused the event and then those held once it has
    // happened.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 4), w->mapToGlobal(QPointF(3, 4)),
                      Qt::RightButton, Qt::RightButton, Qt::ShiftModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 6), w->mapToGlobal(QPointF(5, 6)),
                     Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    // Qt no longer counts the released button as held, so the second argument is NoButton. The
    // handler is still expected to see UI_MK_RBUTTON, which must therefore come from the first
    // argument.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 6), w->mapToGlobal(QPointF(5, 6)),
                        Qt::RightButton, Qt::NoButton, Qt::ControlModifier);
    QApplication::sendEvent(w, &release);
    // A left double click takes the default course: no interactor sees it.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &dbl);
    // Four events were sent and three recorded. The assertion also guards the indexing below.
    ASSERT_EQ(g_pointer_seen.size(), 3u);
    EXPECT_EQ(g_pointer_seen[0].kind, UIpointer::press);
    EXPECT_EQ(g_pointer_seen[0].button, UI_BUTTON_RIGHT);
    EXPECT_EQ(g_pointer_seen[0].keys, UI_MK_RBUTTON | UI_MK_SHIFT);
    EXPECT_EQ(g_pointer_seen[0].x, 3);
    EXPECT_EQ(g_pointer_seen[0].y, 4);
    EXPECT_EQ(g_pointer_seen[1].kind, UIpointer::motion);
    EXPECT_EQ(g_pointer_seen[1].keys, UI_MK_RBUTTON);
    EXPECT_EQ(g_pointer_seen[2].kind, UIpointer::release);
    EXPECT_EQ(g_pointer_seen[2].keys, UI_MK_RBUTTON | UI_MK_CONTROL) << "the released button added";
}

TEST_F(WindowFamily, TheFontSetsFontGoesToTheInnerControlAndTheBackgroundIsPainted) {
    int size = 17;
    child_->applyFont();  // no font set: nothing
    UIappearanceHooks h;
    h.fontOfSet = font_of_set_for_test;
    UIset_appearance_hooks(h);
    child_->fontSet = &size;
    child_->applyFont();
    EXPECT_EQ(child_->innerControl()->font().pointSize(), 17);
    // The pointer refers to a local of this test, while the child lives on until TearDown, so it
    // is cleared here.
    child_->fontSet = nullptr;

    QImage canvas(8, 8, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    // The widget gets the size of the canvas, so a background that fills the widget also covers
    // the pixel read at 4, 4.
    child_->widget()->resize(8, 8);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&canvas);
        EXPECT_EQ(child_->paintBackground(p), 0) << "no colour, no picture: nothing painted";
        child_->backgroundColor = 0x00ff00;  // green, as 0x00bbggrr
        EXPECT_EQ(child_->paintBackground(p), 1);
    }
    EXPECT_EQ(canvas.pixelColor(4, 4), QColor(0, 255, 0));
}

}  // namespace
