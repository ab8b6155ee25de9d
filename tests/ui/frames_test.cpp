// Frames: the client window inside the shadow, the rings drawn by style and thickness, children
// placed in the client window, and the refresh of the shadow settings.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include "src/ui/ui_frame.h"
#include "tests/ui/views_test_support.h"

namespace {

using views_test::ViewsTest;

class Frames : public ViewsTest {
  protected:
    // The cast gives null for an object that has no handle or whose handle is of another class, so
    // the tests assert on it before using the frame.
    UIframe* frame_of(OMobj_id obj) { return dynamic_cast<UIframe*>(UIgetCxxHandle(obj)); }
};

// The client window loses the thickness on both sides: 100 x 60 with a thickness of 3 leaves 94 x
// 54. The thickness is first held to 0..10, so 15 leaves 80 x 40. In the last case 12 - 20 would
// be negative and the size stops at 0.
TEST_F(Frames, ClientWindowIsInsetByTheClampedThickness) {
    host(600, 600);
    struct Case {
        const char* values;
        int thickness, client_w, client_h;
    } const cases[] = {
        {"width = 100; height = 60;", 3, 94, 54},
        {"", 3, 94, 94},  // 100 x 100 unless set
        {"width = 100; height = 60; shadowThickness = 0;", 0, 100, 60},
        {"width = 100; height = 60; shadowThickness = 15;", 10, 80, 40},
        {"width = 100; height = 60; shadowThickness = -2;", 0, 100, 60},
        {"width = 12; height = 12; shadowThickness = 10;", 10, 0, 0},  // nothing left inside
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        // The frames of all the cases live in the same host at the same time, so each one needs
        // its own name.
        const std::string name = "f" + std::to_string(i++);
        const OMobj_id f =
            make("UIframe " + name + " { parent => <-.host; y = 0; " + c.values + " };",
                 name.c_str());
        UIframe* frame = frame_of(f);
        ASSERT_NE(frame, nullptr);
        QApplication::processEvents();
        EXPECT_EQ(frame->shadowThickness, c.thickness);
        EXPECT_EQ(frame->clientWindow->geometry(),
                  QRect(c.thickness, c.thickness, c.client_w, c.client_h));
        // The object must report the same size as the window has, since other objects can only see
        // the reported one.
        EXPECT_EQ(int_of(f, "clientWidth"), c.client_w);
        EXPECT_EQ(int_of(f, "clientHeight"), c.client_h);
        EXPECT_EQ(frame->innerControl(), frame->clientWindow) << "the font goes inside";
        // Each frame is placed at y = 0, so the finished one is hidden before the next is made in
        // the same place.
        frame->widget()->hide();
    }
}

TEST_F(Frames, ShadowRingsArePaintedInTheButtonColours) {
    host(600, 600);
    const OMobj_id f = make(
        "UIframe f { parent => <-.host; y = 0; width = 40; height = 30; shadowThickness = 3; };",
        "f");
    UIframe* frame = frame_of(f);
    ASSERT_NE(frame, nullptr);
    // The colours come from the frame's own palette, so the expected pixels follow whatever style
    // is running. If light and dark were the same colour, sunken and raised rings could not be
    // told apart, hence the assertion.
    const QPalette pal = frame->frameWidget->palette();
    const QRgb hi = pal.color(QPalette::Light).rgb(), sh = pal.color(QPalette::Dark).rgb(),
               face = pal.color(QPalette::Button).rgb();
    ASSERT_NE(hi, sh);
    struct Case {
        int type;
        // ring0_top stands for the left edge as well and ring0_bottom for the right one. Of the
        // inner rings only the top edge is sampled.
        QRgb ring0_top, ring0_bottom, ring1_top, ring2_top;
    } const cases[] = {
        {0, sh, hi, sh, sh},      // sunken: three shadow-first rings
        {1, hi, sh, hi, hi},      // raised
        {2, sh, hi, hi, face},    // etched in: sunk, raised, then the face colour
        {7, hi, sh, sh, face},    // any other type: etched out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The type is changed on the live frame, so each pass also checks that the setting reaches
        // the C++ object before anything is painted.
        OMset_int_val(OMfind_str_subobj(f, "shadowType", 0), c.type);
        EXPECT_EQ(frame->shadowType, c.type);
        const QImage im = frame->frameWidget->grab().toImage();
        // A grab is scaled by the device pixel ratio. At exactly 40 x 30 the coordinates below are
        // those of the widget, with its last row at 29 and its last column at 39.
        ASSERT_EQ(im.size(), QSize(40, 30));
        // Position 5 along an edge lies clear of the corners, where the two tones of the three
        // rings meet. Going down from there, rows 0, 1 and 2 are the tops of rings 0, 1 and 2.
        EXPECT_EQ(im.pixel(5, 0), c.ring0_top);
        EXPECT_EQ(im.pixel(0, 5), c.ring0_top);
        EXPECT_EQ(im.pixel(5, 29), c.ring0_bottom);
        EXPECT_EQ(im.pixel(39, 5), c.ring0_bottom);
        EXPECT_EQ(im.pixel(5, 1), c.ring1_top);
        EXPECT_EQ(im.pixel(5, 2), c.ring2_top);
    }
}

TEST_F(Frames, ThicknessChangeLaysOutAgainTypeChangeDoesNot) {
    host(600, 600);
    const OMobj_id f =
        make("UIframe f { parent => <-.host; y = 0; width = 100; height = 60; };", "f");
    UIframe* frame = frame_of(f);
    ASSERT_NE(frame, nullptr);
    QApplication::processEvents();
    // The sequence number tells whether clientWidth was written, even with an equal value.
    // Comparing the width alone would not show a needless layout.
    const int seq = seq_of(f, "clientWidth");
    OMset_int_val(OMfind_str_subobj(f, "shadowType", 0), 1);
    EXPECT_EQ(seq_of(f, "clientWidth"), seq) << "a new style only repaints";
    OMset_int_val(OMfind_str_subobj(f, "shadowThickness", 0), 5);
    // With a thickness of 5, 100 x 60 leaves 90 x 50. No events are processed in between, so the
    // layout has to happen during the change itself.
    EXPECT_EQ(frame->clientWindow->geometry(), QRect(5, 5, 90, 50));
    EXPECT_EQ(int_of(f, "clientWidth"), 90);
    EXPECT_EQ(int_of(f, "clientHeight"), 50);
}

TEST_F(Frames, ChildrenGoIntoTheClientWindowAndStack) {
    host(600, 600);
    const OMobj_id f =
        make("UIframe f { parent => <-.host; y = 0; width = 200; height = 200; };", "f");
    UIframe* frame = frame_of(f);
    ASSERT_NE(frame, nullptr);
    const OMobj_id a = make("UIpanel a { parent => <-.f; height = 40; };", "a");
    const OMobj_id b = make("UIpanel b { parent => <-.f; height = 10; };", "b");
    // The two parents differ: the Qt parent is the client window, which places and clips the
    // child, while the parent in the UI classes is the frame, which receives the messages.
    EXPECT_EQ(UIgetCxxHandle(a)->widget()->parentWidget(), frame->clientWindow);
    EXPECT_EQ(UIgetCxxHandle(a)->parentWindow(), frame) << "reports reach the frame";
    EXPECT_EQ(int_of(a, "y"), 0);
    // Neither panel sets y. The second is put below the first, at its height of 40.
    EXPECT_EQ(int_of(b, "y"), 40);
    auto* t = control(f, "t");
    EXPECT_EQ(t->widget()->parentWidget(), frame->clientWindow);
    // The panels are not in the focus list, only the control is. With a single entry the next one
    // after t is t itself, so it is the one told to take the focus.
    EXPECT_EQ(frame->focusList.items(), (std::vector<UIwindow*>{t}));
    EXPECT_EQ(UIsend(frame, UI_MSG_FOCUS_NEXT, 0, t), 1);
    EXPECT_EQ(t->received.back(), UI_MSG_TAKE_FOCUS);
    // A changed child is answered with 0. A removed one is answered with 1 and leaves the focus
    // list, so no focus is passed to a control that is gone.
    EXPECT_EQ(UIsend(frame, UI_MSG_CHILD_CHANGED, 0, t), 0);
    EXPECT_EQ(UIsend(frame, UI_MSG_CHILD_REMOVED, 0, t), 1);
    EXPECT_EQ(frame->focusList.size(), 0u);
}

TEST_F(Frames, OffScreenFrameReportsItsSizeWithoutWindows) {
    UIoffscreenMode = 1;
    const OMobj_id f = make("UIframe f { width = 70; };", "f");
    UIframe* frame = frame_of(f);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->hasWidget());
    // Without windows the full size is reported and no shadow is taken off: 70, not 64, for the
    // default thickness of 3. The height was not set and is 100.
    EXPECT_EQ(int_of(f, "clientWidth"), 70);
    EXPECT_EQ(int_of(f, "clientHeight"), 100);
    // The refresh runs on the window-less frame.
    OMset_int_val(OMfind_str_subobj(f, "shadowThickness", 0), 40);
    // The thickness is held to 10 here too, so the limit does not depend on there being a window.
    EXPECT_EQ(frame->shadowThickness, 10);
}

}  // namespace

namespace {

class ContainersGone : public views_test::ViewsTest {
  protected:
    void SetUp() override {
        views_test::ViewsTest::SetUp();
        UIcreateHiddenShell();
    }
    // The objects are torn down first, while the hidden shell can still take in their windows;
    // only then is the shell detached.
    void TearDown() override {
        views_test::ViewsTest::TearDown();
        UIdetachHiddenShell();
    }
};

// The children of a frame (in its client window) and of a scrolled window (on its canvas)
// outlive the container's window in the hidden shell until their own objects go.
TEST_F(ContainersGone, ChildrenMoveToTheHiddenShell) {
    for (const char* type : {"UIframe", "UIscrolledWindow"}) {
        SCOPED_TRACE(type);
        host();
        make(std::string(type) + " box { parent => <-.host; y = 0; width = 100; height = 100; };",
             "box");
        const OMobj_id a = make("UIpanel a { parent => <-.box; y = 0; };", "a");
        // The C++ object belongs to the panel's own object, not to the box, so this pointer stays
        // usable after the box is deleted.
        UIwindow* aw = UIgetCxxHandle(a);
        ASSERT_NE(aw, nullptr);
        QWidget* widget = aw->widget();
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(apply_text("-box;"));
        // Pending events are run first, so a deletion that Qt has put off would already have taken
        // the child with it if it were still inside the box.
        QApplication::processEvents();
        // The same pointer shows that the window was moved, not made again in the shell.
        EXPECT_EQ(aw->widget(), widget) << "the child's window lives on";
        EXPECT_EQ(widget->parentWidget(), UIhiddenShellWidget());
        ASSERT_TRUE(apply_text("-a; -host;"));
    }
}

}  // namespace
