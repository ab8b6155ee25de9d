/*
 * Checks layout editing in two layers. The CTracker cases call its arithmetic directly, with no
 * widget: a start rectangle and two pointer positions give a dragged rectangle, and a point gives
 * a hit code. The editor cases work on two panels in a host window: a right double click selects
 * one, an overlay covers it, and mouse and key events sent to that overlay become new values of
 * the panel's object or destroy it. They share one editor instance, so editing has to be ended
 * after each case.
 */
#include "src/ui/ui_layout_editor.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <string>

#include <gtest/gtest.h>

#include "src/ui/ui_access.h"
#include "src/ui/ui_menus_register.h"
#include "tests/ui/views_test_support.h"

namespace {

TEST(LayoutTracker, ASnappedMoveStaysBelowHalfAStepAndGoesOneStepBeyond) {
    CTracker t(8);
    t.setGrid(10, 10);
    const UItrackRect start{0, 0, 60, 40};
    const QPoint origin(30, 20);  // the window's place in its parent: on the grid
    struct Case {
        int dx, dy;
        int left, top;
    };
    // Moves go in whole steps cut toward zero: 7 and -7 give 0, 13 gives 10, -13 gives -10.
    // Rounding to the nearest step would turn 7 into 10, and rounding down would turn -7 into -10,
    // which is why both signs are listed.
    const Case cases[] = {{7, 0, 0, 0}, {-7, 0, 0, 0}, {13, 0, 10, 0}, {-13, 0, -10, 0},
                          {0, 7, 0, 0}, {0, -13, 0, -10}, {13, 13, 10, 10}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        const UItrackRect r = t.dragged(CTracker::HitMiddle, start, {30, 20}, {30 + c.dx, 20 + c.dy}, origin);
        EXPECT_EQ(r.left, c.left) << c.dx << "," << c.dy;
        EXPECT_EQ(r.top, c.top) << c.dx << "," << c.dy;
        EXPECT_EQ(r.width(), 60) << "a move keeps the size";
        EXPECT_EQ(r.height(), 40);
    }
    // Without the grid the pointer is followed exactly.
    t.setGrid(1, 1);
    EXPECT_EQ(t.dragged(CTracker::HitMiddle, start, {0, 0}, {7, -3}, origin), (UItrackRect{7, -3, 67, 37}));
    // A right edge snaps in owner coordinates: 30 + 60 + 13 = 103 goes down to 100.
    t.setGrid(10, 10);
    // The pointer moved 72 - 59 = 13. The snapped 100 is then turned back into the window's own
    // coordinates: 100 - 30 = 70.
    EXPECT_EQ(t.dragged(CTracker::HitRight, start, {59, 20}, {72, 20}, origin).right, 70);
}

TEST(LayoutTracker, ASideHandleCannotMakeAWindowNarrowerThanTwoHandles) {
    CTracker t(8);
    t.style = CTracker::ResizeInside;
    const UItrackRect narrow{0, 0, 12, 40};
    // The smallest size is two handles, 2 * 8 = 16. The drag asks for 12 - 6 = 6 and gets 16, more
    // than the 12 it started with.
    EXPECT_EQ(t.dragged(CTracker::HitRight, narrow, {11, 20}, {5, 20}).width(), 16);
    // The opposite side stays in place: right remains 12, so left becomes 12 - 16 = -4.
    EXPECT_EQ(t.dragged(CTracker::HitLeft, narrow, {0, 20}, {10, 20}), (UItrackRect{-4, 0, 12, 40}));
    EXPECT_EQ(t.dragged(CTracker::HitBottom, UItrackRect{0, 0, 40, 40}, {0, 39}, {0, 0}).height(), 16);
    // Hit codes: corners, sides where there is room, the middle, nothing outside.
    t.rect = {0, 0, 100, 60};
    EXPECT_EQ(t.hitTest({1, 1}), CTracker::HitTopLeft);
    EXPECT_EQ(t.hitTest({98, 58}), CTracker::HitBottomRight);
    EXPECT_EQ(t.hitTest({50, 2}), CTracker::HitTop);
    EXPECT_EQ(t.hitTest({98, 30}), CTracker::HitRight);
    EXPECT_EQ(t.hitTest({50, 30}), CTracker::HitMiddle);
    EXPECT_EQ(t.hitTest({150, 30}), CTracker::HitNothing);
    t.rect = {0, 0, 20, 20};
    // Two corner handles of 8 leave 4 of the 20 pixels between them, too few for a side handle, so
    // the point counts as the middle.
    EXPECT_EQ(t.hitTest({10, 2}), CTracker::HitMiddle) << "no side handles on a small rectangle";
}

class LayoutEditorTest : public views_test::ViewsTest {
  protected:
    void SetUp() override {
        ViewsTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_ui_ctl_b.v", "templ_ui_menus.v"}));
        ASSERT_EQ(UImenus_register(), 1);
        host(400, 300);
        // The panels start apart: a ends at (120, 100) and b begins at (200, 100).
        ASSERT_TRUE(apply_text(
            "UIpanel a { parent => <-.host; x = 20; y = 20; width = 100; height = 80; };"
            "UIpanel b { parent => <-.host; x = 200; y = 100; width = 150; height = 150; };"
            "UI.UIlayoutEditor editor { isActive = 1; };"));
        QApplication::processEvents();
    }
    void TearDown() override {
        // The editor instance outlives the case, so its selection and enabled flag would leak into
        // the next one. It lets go before the base class tears down.
        UIlayoutEditor::instance().endEditing();
        UIlayoutEditor::instance().enabled = 0;
        QApplication::processEvents();
        ViewsTest::TearDown();
    }
    static OMobj_id at(const char* name) { return OMfind_str_subobj(OMinst_obj, name, 0); }
    static QWidget* widget_of(const char* name) { return UIgetCxxHandle(at(name))->widget(); }
    static void select(const char* name) {
        // The right double click as the window base hands it on (its mapping from Qt events
        // is the window base's own).
        UIgetCxxHandle(at(name))->onRButtonDblClk(0, 50, 40);
    }
};

TEST_F(LayoutEditorTest, ARightDoubleClickSelectsOnlyWhileEditingIsOn) {
    UIlayoutEditor& ed = UIlayoutEditor::instance();
    set_int(at("editor"), "isActive", 0);
    EXPECT_FALSE(ed.isEnabled());
    select("a");
    EXPECT_EQ(ed.selection, nullptr);
    set_int(at("editor"), "isActive", 1);
    select("a");
    EXPECT_EQ(ed.selection, UIgetCxxHandle(at("a")));
    EXPECT_EQ(ed.state, 1);
    ASSERT_NE(ed.overlay, nullptr);
    // The overlay is as large as panel a, so the mouse positions below are also positions within
    // the panel.
    EXPECT_EQ(ed.overlay->size(), QSize(100, 80));

    // A drag that ends where it started writes nothing and keeps the selection.
    const int seq = seq_of(at("a"), "x");
    QTest::mousePress(ed.overlay, Qt::LeftButton, {}, QPoint(50, 40));
    QTest::mouseRelease(ed.overlay, Qt::LeftButton, {}, QPoint(50, 40));
    // The sequence number is compared because writing 20 over 20 would not show in the value.
    EXPECT_EQ(seq_of(at("a"), "x"), seq);
    EXPECT_EQ(ed.state, 1);

    // The arrow keys move it by 2 pixels; Escape ends the editing.
    QTest::keyClick(ed.overlay, Qt::Key_Right);
    EXPECT_EQ(int_of(at("a"), "x"), 22);
    QTest::keyClick(ed.overlay, Qt::Key_Down);
    EXPECT_EQ(int_of(at("a"), "y"), 22);
    QTest::keyClick(ed.overlay, Qt::Key_Escape);
    EXPECT_EQ(ed.state, 0);
    EXPECT_EQ(ed.selection, nullptr);
}

TEST_F(LayoutEditorTest, DraggingMovesOrResizesAndADropOverAPanelReparents) {
    UIlayoutEditor& ed = UIlayoutEditor::instance();
    select("a");
    ASSERT_NE(ed.overlay, nullptr);
    // Resize by the bottom-right handle.
    QTest::mousePress(ed.overlay, Qt::LeftButton, {}, QPoint(98, 78));
    // The press at (98, 78) lies in the corner handle of the 100 x 80 panel. Moving by (20, 10)
    // gives 120 x 90.
    QTest::mouseMove(ed.overlay, QPoint(118, 88));
    QTest::mouseRelease(ed.overlay, Qt::LeftButton, {}, QPoint(118, 88));
    EXPECT_EQ(int_of(at("a"), "width"), 120);
    EXPECT_EQ(int_of(at("a"), "height"), 90);
    EXPECT_EQ(int_of(at("a"), "x"), 20);
    EXPECT_EQ(ed.state, 0) << "a committed change ends the editing";

    // Move it by its middle onto panel b: b becomes its parent, the place in b's coordinates.
    select("a");
    // The overlay is fetched again after selecting, since the committed resize ended the earlier
    // editing.
    QWidget* ov = ed.overlay;
    ASSERT_NE(ov, nullptr);
    QTest::mousePress(ov, Qt::LeftButton, {}, QPoint(10, 10));
    // The panel goes from (20, 20) to (220, 120) in the host, which is (20, 20) inside b at (200,
    // 100). These equal the old values, so the parent check is what proves the drop.
    QTest::mouseMove(ov, QPoint(10 + 200, 10 + 100));
    QTest::mouseRelease(ov, Qt::LeftButton, {}, QPoint(10 + 200, 10 + 100));
    OMobj_id parent = OMnull_obj;
    OMget_obj_val(OMfind_str_subobj(at("a"), "parent", 0), &parent);
    EXPECT_TRUE(parent == at("b"));
    EXPECT_EQ(int_of(at("a"), "x"), 20);
    EXPECT_EQ(int_of(at("a"), "y"), 20);
}

TEST_F(LayoutEditorTest, BackspaceDestroysTheSelectedObject) {
    select("a");
    ASSERT_NE(UIlayoutEditor::instance().overlay, nullptr);
    QTest::keyClick(UIlayoutEditor::instance().overlay, Qt::Key_Backspace);
    EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(OMinst_obj, "a", 1)));
    // The selection must be cleared too, or the editor would keep pointing at the window of a
    // destroyed object.
    EXPECT_EQ(UIlayoutEditor::instance().selection, nullptr);
}

}  // namespace
