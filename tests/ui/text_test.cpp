// Text fields: line ends both ways, Enter in one line and in several, commits of output-only
// texts, the edit control made again for a new form, and sizes from rows and columns.
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>

#include <algorithm>

#include <gtest/gtest.h>

#include "src/ui/ui_text.h"
#include "tests/ui/ctl_a_test_support.h"

namespace {

// These tests build a text field from V text, drive it by key presses, messages or new object
// values, and compare what the Qt control shows with what the object holds. The window's edit
// control is a QLineEdit for one line and a QPlainTextEdit when multiLine is set, so a null from
// line() or lines() means the field has the other form. obj_ is the object that text() made last,
// and the checks on object values read through it. Where a write may leave a value unchanged, its
// sequence number shows whether it happened.
class Texts : public ctl_a_test::ControlTest {
  protected:
    // The given values come after "y = 0;", so a test can set its own y. obj_ is stored before the
    // window is looked up and is therefore usable even when the result is null.
    UItext* text(const std::string& name, const std::string& values) {
        obj_ = control_object("UI.UItext", name, "y = 0; " + values);
        return window_of<UItext>(obj_);
    }
    // The cast is done afresh on each call because a change of multiLine replaces the edit
    // control, so a pointer kept from before would be stale.
    static QPlainTextEdit* lines(UItext* t) { return qobject_cast<QPlainTextEdit*>(t->edit()); }
    static QLineEdit* line(UItext* t) { return qobject_cast<QLineEdit*>(t->edit()); }
    OMobj_id obj_ = OMnull_obj;
};

TEST_F(Texts, LineFeedsShowAsLinesAndComeBackSingle) {
    int i = 0;
    for (const char* stored : {"one\ntwo", "one\r\ntwo"}) {
        SCOPED_TRACE(stored);
        // Each pass gets an object of its own name, so the second does not start from the first
        // one's text.
        UItext* t = text("t" + std::to_string(i++), "multiLine = 1; updateMode = 1;");
        ASSERT_NE(lines(t), nullptr);
        ASSERT_EQ(UIsetNameStrVal(obj_, "text", stored), 1);
        QApplication::processEvents();
        EXPECT_EQ(lines(t)->document()->blockCount(), 2);
        EXPECT_EQ(lines(t)->toPlainText(), "one\ntwo");
        // The commit is asked for by message, not with the Return key, which would also put a line
        // break into the control.
        UIsend(t, UI_MSG_COMMIT_TEXT, UI_COMMIT_ENTER, nullptr);
        EXPECT_EQ(str_of(obj_, "text"), "one\ntwo");
    }
}

TEST_F(Texts, EnterInSeveralLinesCommitsTheTextBeforeTheBreak) {
    UItext* t = text("t", "multiLine = 1; text = \"abc\";");
    QPlainTextEdit* e = lines(t);
    ASSERT_NE(e, nullptr);
    // Without this the typed letters would not land after "abc", and the expected "abcde" depends
    // on that.
    e->moveCursor(QTextCursor::End);
    QTest::keyClicks(e, "de");
    QTest::keyClick(e, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(str_of(obj_, "text"), "abcde");
    EXPECT_EQ(e->toPlainText(), "abcde\n") << "the line break is in the control";
    QTest::keyClicks(e, "f");
    EXPECT_EQ(e->toPlainText(), "abcde\nf") << "typing goes on where it was";
}

TEST_F(Texts, EnterInOneLineCommitsAndInsertsNothingLettersAreTaken) {
    UItext* t = text("t", "text = \"x\";");
    QLineEdit* e = line(t);
    ASSERT_NE(e, nullptr);
    // The cursor goes to the end with nothing selected, since typing would replace a selection.
    e->end(false);
    QTest::keyClicks(e, "yz!");
    QTest::keyClick(e, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(e->text(), "xyz!");
    EXPECT_EQ(str_of(obj_, "text"), "xyz!");
    apply("t.text = \"from the object\";");
    EXPECT_EQ(e->text(), "from the object");
}

TEST_F(Texts, CommitsByUpdateModeEvenWhenOutputOnly) {
    // With updateMode 2 a commit on loss of focus is written and one by Enter is not.
    UItext* t = text("t", "text = \"kept\"; outputOnly = 1; updateMode = 2;");
    EXPECT_TRUE(line(t)->isReadOnly());
    // The text stays "kept" throughout, so only a higher sequence number can show that it was
    // written again.
    const int before = seq_of(obj_, "text");
    UIsend(t, UI_MSG_COMMIT_TEXT, UI_COMMIT_ENTER, nullptr);
    EXPECT_EQ(seq_of(obj_, "text"), before) << "Enter is not in updateMode 2";
    // The event is sent straight to the control, so the test does not depend on the window really
    // having the focus.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(t->edit(), &out);
    EXPECT_GT(seq_of(obj_, "text"), before) << "written again although output-only";
    EXPECT_EQ(str_of(obj_, "text"), "kept");
    apply("t.outputOnly = 0;");
    EXPECT_FALSE(line(t)->isReadOnly());
}

TEST_F(Texts, NewFormKeepsTextPlaceAndAlignment) {
    // The V text holds the two characters \n, which its parser turns into one line feed.
    UItext* t = text("t", "x = 10; y = 20; width = 120; height = 60; text = \"a\\nb\";");
    ASSERT_NE(line(t), nullptr);
    apply("t.multiLine = 1;");
    ASSERT_NE(lines(t), nullptr);
    EXPECT_EQ(lines(t)->toPlainText(), "a\nb");
    EXPECT_EQ(lines(t)->geometry(), t->widget()->rect());
    apply("t.alignment = 1;");
    // The mask leaves out the vertical flags, which may be set beside the horizontal ones.
    EXPECT_EQ(lines(t)->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    // The alignment was set on the several-line control and has to be carried over to the newly
    // made one-line control.
    apply("t.multiLine = 0;");
    ASSERT_NE(line(t), nullptr);
    EXPECT_TRUE(line(t)->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(t->widget()->geometry(), QRect(10, 20, 120, 60));
}

TEST_F(Texts, RowsAndColumnsSizeTheFieldAndWriteTheSizeBack) {
    const QFontMetrics fm(QApplication::font());
    // A font may report a negative leading; it counts as 0, so a row is never lower than the font
    // height.
    const int row = fm.height() + std::max(0, fm.leading());
    UItext* t = text("t", "x = 5; y = 6; rows = 3; columns = 10;");
    // With a row of 15 and a widest character of 12, three rows give 3 * 15 + 7 = 52 and ten
    // columns give 10 * 12 + 4 = 124.
    const int h3 = 3 * row + 7, w10 = 10 * fm.maxWidth() + 4;
    EXPECT_EQ(t->widget()->geometry(), QRect(5, 6, w10, h3));
    EXPECT_EQ(int_of(obj_, "height"), h3);
    EXPECT_EQ(int_of(obj_, "width"), w10);
    // New rows: same place and width.
    apply("t.rows = 5;");
    EXPECT_EQ(t->widget()->geometry(), QRect(5, 6, w10, 5 * row + 7));
    EXPECT_EQ(int_of(obj_, "height"), 5 * row + 7);
    // New columns: same place and height.
    apply("t.columns = 2;");
    EXPECT_EQ(t->widget()->geometry(), QRect(5, 6, 2 * fm.maxWidth() + 4, 5 * row + 7));
    EXPECT_EQ(int_of(obj_, "width"), 2 * fm.maxWidth() + 4);
    // A size that is already right is not written again: "height" stays older than "x",
    // which the text sets after it.
    UItext* u = text("u", "rows = 1; height = " + std::to_string(row + 7) + "; x = 3;");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(int_of(obj_, "height"), row + 7);
    EXPECT_LT(seq_of(obj_, "height"), seq_of(obj_, "x"));
    EXPECT_LT(seq_of(obj_, "width"), seq_of(obj_, "x")) << "no columns: width is not touched";
}

TEST_F(Texts, NoWindowOffScreen) {
    // The mode must be set before the object is made, because that is when its window would be
    // created.
    UIoffscreenMode = 1;
    EXPECT_EQ(text("t", "text = \"a\";"), nullptr);
    EXPECT_EQ(UItextUpdate(obj_, 8, 0), 0);
}

}  // namespace
