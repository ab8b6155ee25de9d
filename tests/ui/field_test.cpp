// Numeric fields: how the value is shown, what a commit writes and when, the key filter, text
// that is no number, read-only fields, and the focus round of the panel.
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/base/func_registry.h"
#include "src/ui/ui_field.h"
#include "tests/ui/ctl_a_test_support.h"

namespace {

// Builds UI.UIfield objects, drives the Qt line edit behind each one with text, keys and focus
// events, and checks both sides of it: the text on screen and the value in the object. field()
// leaves the new object's id in obj_, and the checks read through that id, so they concern the
// field made last. type_over() goes through a key press, while focus_out() hands the edit a focus
// loss without moving the real focus. Tests in which the focus has to travel between widgets call
// activate_host() before making their fields.
class Fields : public ctl_a_test::ControlTest {
  protected:
    UIfield* field(const std::string& name, const std::string& values) {
        // The default y stands first, so a y among the caller's values follows it; the focus test
        // uses this to place its fields at 0, 40 and 80.
        obj_ = control_object("UI.UIfield", name, "y = 0; " + values);
        return window_of<UIfield>(obj_);
    }
    static QLineEdit* line(UIfield* f) { return qobject_cast<QLineEdit*>(f->edit()); }
    // Replaces the text as a paste would, then presses the key.
    static void type_over(UIfield* f, const QString& text, Qt::Key key) {
        // setText does not pass through key events, so the key filter is bypassed and a text such
        // as "abc" can reach the commit.
        line(f)->setText(text);
        QTest::keyClick(f->edit(), key);
        QApplication::processEvents();
    }
    static void focus_out(UIfield* f) {
        // The event goes straight to the edit, so its handler runs even when the window is not
        // active and no widget holds the focus.
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(f->edit(), &out);
        QApplication::processEvents();
    }
    // Makes the host the active window so that the keyboard focus can move between controls.
    void activate_host() {
        // Qt reports hasFocus() only for a widget in the active window, so without these steps the
        // focus checks would fail whatever the field did.
        QWidget* top = UIgetCxxHandle(host_)->widget();
        top->show();
        top->activateWindow();
        QApplication::setActiveWindow(top);
        QApplication::processEvents();
    }
    // Overwritten by each field() call; a test with several fields has to copy it before making
    // the next one.
    OMobj_id obj_ = OMnull_obj;
};

TEST_F(Fields, ValueShownByDecimalsModeAndFormatHeldToTheBounds) {
    struct Case {
        const char* values;
        const char* text;
        // Kept apart from the text because rounding is for display here: 3.14159 with
        // decimalPoints 0 shows "3" and stays 3.14159 in the object. A bound does change the
        // object: -5 with min 0 becomes 0.0.
        double value_after;
    } const cases[] = {
        {"value = 3.14159;", "3.14", 3.14159},
        {"value = 3.14159; decimalPoints = 0;", "3", 3.14159},
        {"value = 3.6; decimalPoints = 4; mode = 1;", "4", 3.6},
        {"value = 3.14159; format = 0;", "3.14159", 3.14159},
        {"value = 31415.9; format = 2; decimalPoints = 1;", "3.1e+04", 31415.9},
        // Held to the bounds: the bound is written back.
        {"value = -5; min = 0;", "0.00", 0.0},
        {"value = 500; min = 0; max = 100;", "100.00", 100.0},
        // An open side leaves the value as it is.
        {"value = -500; max = 100;", "-500.00", -500.0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        // Each case gets its own name, since nothing in the loop removes the fields made before.
        UIfield* f = field("f" + std::to_string(i++), c.values);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(line(f), nullptr);
        EXPECT_EQ(line(f)->text().toStdString(), c.text);
        EXPECT_DOUBLE_EQ(real_of(obj_, "value"), c.value_after);
    }
}

TEST_F(Fields, ChangeOfTheObjectRefreshesTheText) {
    UIfield* f = field("f", "value = 1;");
    EXPECT_EQ(line(f)->text(), "1.00");
    apply("f.value = 2.5;");
    EXPECT_EQ(line(f)->text(), "2.50");
    apply("f.decimalPoints = 3;");
    EXPECT_EQ(line(f)->text(), "2.500");
    // The value is 2.5 at this point, above the new maximum, so 2.0 is written back and shown with
    // the three decimals set one step earlier.
    apply("f.max = 2;");
    EXPECT_EQ(line(f)->text(), "2.000");
    EXPECT_DOUBLE_EQ(real_of(obj_, "value"), 2.0);
    apply("f.alignment = 2;");
    EXPECT_TRUE(line(f)->alignment() & Qt::AlignRight);
    apply("f.outputOnly = 1;");
    EXPECT_TRUE(line(f)->isReadOnly());
}

// On a commit the rounding reaches the object, unlike when a value is merely shown: 2.345678 is
// stored as 2.35. With mode 1 the decimals do not count, so -7.4 becomes -7 in spite of
// decimalPoints 5.
TEST_F(Fields, EnterCommitsTheRoundedNumber) {
    struct Case {
        const char* values;
        const char* typed;
        const char* text;
        double value;
    } const cases[] = {
        {"", "2.345678", "2.35", 2.35},
        {"decimalPoints = 0;", "7.6", "8", 8.0},
        {"mode = 1; decimalPoints = 5;", "-7.4", "-7", -7.0},
        {"", "  12.5e1", "125.00", 125.0},
        // A number out of range is held to the bound before it is written.
        {"min = 0; max = 10;", "11", "10.00", 10.0},
        {"min = 0; max = 10;", "-3", "0.00", 0.0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.values) + " typed " + c.typed);
        UIfield* f = field("f" + std::to_string(i++), std::string("value = 1; ") + c.values);
        // The sequence number is taken before typing; its growth shows that the value was written,
        // not just that it compares equal.
        const int before = seq_of(obj_, "value");
        type_over(f, c.typed, Qt::Key_Return);
        EXPECT_EQ(line(f)->text().toStdString(), c.text);
        EXPECT_DOUBLE_EQ(real_of(obj_, "value"), c.value);
        EXPECT_GT(seq_of(obj_, "value"), before);
    }
}

TEST_F(Fields, TextThatIsNoNumberIsRefusedAndTheValueStays) {
    UIfield* f = field("f", "value = 4.25;");
    // "nan" and "inf" are in the list because the C library's number parsing accepts them, while a
    // field must refuse them.
    for (const char* typed : {"abc", "", "-", ".", "e5", "nan", "inf"}) {
        SCOPED_TRACE(typed);
        // Capture starts anew for each text, because exactly one error is expected per round.
        ERRcapture_stop();
        ERRcapture_start();
        const int before = seq_of(obj_, "value");
        type_over(f, typed, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(real_of(obj_, "value"), 4.25);
        // Writing 4.25 over 4.25 would pass the value check above; the unchanged sequence number
        // rules that out.
        EXPECT_EQ(seq_of(obj_, "value"), before) << "nothing written";
        EXPECT_EQ(line(f)->text(), "4.25") << "the value is shown again";
        const auto errs = ERRcapture_peek();
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].routine, "UIfield::commit");
    }
}

TEST_F(Fields, KeyFilterTakesOnlyTheCharactersOfANumber) {
    UIfield* f = field("f", "value = 0;");
    line(f)->clear();
    // The filter drops a, the comma, b, x and the exclamation mark one key at a time. It judges
    // characters, not their order, so "12.5-E+e" gets through although it is no number; refusing
    // that is the commit's task.
    QTest::keyClicks(f->edit(), "1a2,b.5x-E+e!");
    EXPECT_EQ(line(f)->text(), "12.5-E+e");
    // Editing keys still work.
    QTest::keyClick(f->edit(), Qt::Key_Backspace);
    EXPECT_EQ(line(f)->text(), "12.5-E+");
}

// Bit 1 stands for Enter and bit 2 for losing the focus, so 3 commits on both and 0 on neither.
TEST_F(Fields, UpdateModeBitsChooseTheCommitEvents) {
    struct Case {
        int mode;
        bool on_enter;
        bool on_focus_lost;
    } const cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        UIfield* f = field("f" + std::to_string(i++),
                           "value = 1; updateMode = " + std::to_string(c.mode) + ";");
        type_over(f, "5", Qt::Key_Return);
        EXPECT_DOUBLE_EQ(real_of(obj_, "value"), c.on_enter ? 5.0 : 1.0);
        // A second number, different from the 5, shows which of the two events wrote. In mode 1
        // the value stays 5, in mode 2 it goes from 1 to 6.
        line(f)->setText("6");
        focus_out(f);
        EXPECT_DOUBLE_EQ(real_of(obj_, "value"), c.on_focus_lost ? 6.0 : (c.on_enter ? 5.0 : 1.0));
    }
}

TEST_F(Fields, OutputOnlyShowsAndNeverCommits) {
    // Both commit events are switched on, so it is outputOnly alone that keeps the value at 1.
    UIfield* f = field("f", "value = 1; outputOnly = 1; updateMode = 3;");
    EXPECT_TRUE(line(f)->isReadOnly());
    line(f)->setText("9");
    QTest::keyClick(f->edit(), Qt::Key_Return);
    focus_out(f);
    EXPECT_DOUBLE_EQ(real_of(obj_, "value"), 1.0);
}

TEST_F(Fields, TabCommitsAndMovesTheFocusRoundThePanelPastInactiveFields) {
    activate_host();
    UIfield* a = field("a", "value = 1;");
    // Saved now, because making b and c replaces obj_ and the commit of a is checked later.
    const OMobj_id a_obj = obj_;
    UIfield* b = field("b", "y = 40; value = 2; active = 0;");
    UIfield* c = field("c", "y = 80; value = 3;");
    ASSERT_TRUE(a && b && c);
    UIsend(a, UI_MSG_TAKE_FOCUS, 0, nullptr);
    QApplication::processEvents();
    ASSERT_TRUE(a->edit()->hasFocus());
    EXPECT_EQ(line(a)->selectedText(), "1.00") << "the whole text is selected";
    line(a)->setText("7");
    QTest::keyClick(a->edit(), Qt::Key_Tab);
    QApplication::processEvents();
    // No updateMode is set here, so the default one has to commit when Tab leaves the field.
    EXPECT_DOUBLE_EQ(real_of(a_obj, "value"), 7.0);
    EXPECT_FALSE(b->edit()->hasFocus());
    EXPECT_TRUE(c->edit()->hasFocus());
    // From the last to the first.
    QTest::keyClick(c->edit(), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_TRUE(a->edit()->hasFocus());
}

TEST_F(Fields, EscapeAndCtrlEnterHandTheFocusToTheFieldWindow) {
    activate_host();
    // With updateMode 2 Enter by itself does not commit, so a changed value proves that the focus
    // really left the edit.
    UIfield* f = field("f", "value = 1; updateMode = 2;");
    for (auto key : {std::pair{Qt::Key_Escape, Qt::NoModifier},
                     std::pair{Qt::Key_Return, Qt::ControlModifier}}) {
        UIsend(f, UI_MSG_TAKE_FOCUS, 0, nullptr);
        QApplication::processEvents();
        ASSERT_TRUE(f->edit()->hasFocus());
        // Each round types another number, so the second cannot pass on what the first one wrote.
        line(f)->setText(key.first == Qt::Key_Escape ? "3" : "4");
        QTest::keyClick(f->edit(), key.first, key.second);
        QApplication::processEvents();
        EXPECT_FALSE(f->edit()->hasFocus());
        EXPECT_TRUE(f->widget()->hasFocus());
        // The focus lost committed (updateMode 2).
        EXPECT_DOUBLE_EQ(real_of(obj_, "value"), key.first == Qt::Key_Escape ? 3.0 : 4.0);
    }
}

// What a module connected to the field sees: one run per commit, with the committed value.
int g_fields_watch_runs = 0;
double g_fields_watch_value = 0.0;
// Reads v, which the watcher group links to f.value, so the number kept is the one visible at the
// time of the run. The results go to globals because a registered function is a plain pointer and
// cannot capture anything.
int fields_watch(OMobj_id obj, int, int) {
    ++g_fields_watch_runs;
    OMget_real_val(OMfind_str_subobj(obj, "v", 1), &g_fields_watch_value);
    return 1;
}

TEST_F(Fields, CommitRunsTheModulesConnectedToTheValue) {
    ASSERT_EQ(OMadd_named_func(&fields_watch, "fields_watch"), 1);
    UIfield* f = field("f", "value = 1;");
    make("group watcher { double+notify v => <-.f.value; "
         "omethod+notify update(.v) = \"fields_watch\"; };",
         "watcher");
    // Counting starts here, so a run set off by making the group does not disturb the expected
    // total of one.
    g_fields_watch_runs = 0;
    type_over(f, "2.5", Qt::Key_Return);
    EXPECT_EQ(g_fields_watch_runs, 1);
    EXPECT_DOUBLE_EQ(g_fields_watch_value, 2.5);
    // A refused text runs nothing.
    type_over(f, "x", Qt::Key_Return);
    EXPECT_EQ(g_fields_watch_runs, 1);
}

TEST_F(Fields, NoWindowOffScreen) {
    UIoffscreenMode = 1;
    EXPECT_EQ(field("f", "value = 1;"), nullptr);
    EXPECT_EQ(UIfieldUpdate(obj_, 8, 0), 0);
}

}  // namespace
