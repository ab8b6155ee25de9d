// Toggles: the check box and the picture button, what a click writes, how a change of "set"
// shows, "active" on every refresh, the tooltip rule, and a change of picture.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QToolTip>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "src/ui/ui_toggle.h"
#include "tests/ui/ctl_a_test_support.h"

namespace {

// These tests make a toggle from V text, change it by mouse or by new object values, and compare
// the button with the object's "set" and "do". The window has two forms, a QCheckBox and a picture
// button, and pictureForm() tells which is in use. A change of form replaces the button, so
// button() has to be asked again after it. "do" can be written with the value it already has, so
// the tests follow it by its sequence number. obj_ is the object made last.
class Toggles : public ctl_a_test::ControlTest {
  protected:
    // obj_ is set before the window is looked up, so a test can still reach the object when no
    // window was made.
    UItoggle* toggle(const std::string& name, const std::string& values) {
        const OMobj_id obj = control_object("UI.UItoggle", name, "y = 0; " + values);
        obj_ = obj;
        return window_of<UItoggle>(obj);
    }
    // A left click where a check box takes it (its box at the left edge).
    static void click(QAbstractButton* b) {
        // The centre of a wide check box can lie beyond its label, where a click does nothing; 6
        // pixels in from the left hits the box itself.
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
        QApplication::processEvents();
    }
    OMobj_id obj_ = OMnull_obj;
};

TEST_F(Toggles, CheckBoxClickWritesSetAndDo) {
    UItoggle* t = toggle("tog", "label = \"Shade\";");
    ASSERT_NE(t, nullptr);
    ASSERT_FALSE(t->pictureForm());
    auto* box = qobject_cast<QCheckBox*>(t->button());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Shade");
    EXPECT_EQ(box->geometry(), t->widget()->rect());
    EXPECT_FALSE(box->isChecked());
    // "do" is 1 after the first click and stays 1 after the second, so firing is seen from the
    // sequence number, not from the value.
    const int do_before = seq_of(obj_, "do");
    click(box);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(int_of(obj_, "set"), 1);
    EXPECT_EQ(int_of(obj_, "do"), 1);
    EXPECT_GT(seq_of(obj_, "do"), do_before);
    // Each click fires "do" again.
    const int do_second = seq_of(obj_, "do");
    click(box);
    EXPECT_EQ(int_of(obj_, "set"), 0);
    EXPECT_FALSE(box->isChecked());
    EXPECT_GT(seq_of(obj_, "do"), do_second);
}

TEST_F(Toggles, SetFromTheObjectMovesTheCheckMarkWithoutFiringDo) {
    // No label is given, so the button shows the default text "Toggle" that is checked below.
    UItoggle* t = toggle("tog", "set = 1;");
    auto* box = qobject_cast<QCheckBox*>(t->button());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(t->state, 1);
    EXPECT_EQ(t->button()->text(), "Toggle");
    const int do_before = seq_of(obj_, "do");
    // Only a click may fire "do"; if a change coming from the object did so too, setting a value
    // would act like a user's click.
    apply("tog.set = 0;");
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(t->state, 0);
    EXPECT_EQ(seq_of(obj_, "do"), do_before);
}

TEST_F(Toggles, PictureButtonInvertsSetWithoutDoAndShowsPressedIn) {
    // The picture is plain blue, so single pixels tell where it was drawn.
    const std::string pic = ppm_file(8, 8, 0, 0, 255);
    UItoggle* t = toggle("tog", "width = 40; height = 30; labelPixmap { filename = \"" + pic + "\"; };");
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->pictureForm());
    QAbstractButton* b = t->button();
    ASSERT_EQ(qobject_cast<QCheckBox*>(b), nullptr);
    // This image of the released button is the reference, both for the pressed look and for the
    // return to it at the end.
    const QImage up = b->grab().toImage();
    const int do_before = seq_of(obj_, "do");
    // No point is given, so the click lands in the middle of the button, on the picture.
    QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(int_of(obj_, "set"), 1);
    EXPECT_EQ(t->state, 1);
    EXPECT_EQ(seq_of(obj_, "do"), do_before);
    const QImage down = b->grab().toImage();
    // Pressed in: the picture moves one pixel down and right, and the top-left edge is dark.
    EXPECT_NE(up, down);
    // The 8 x 8 picture is centred in 40 x 30: (40 - 8) / 2 = 16 and (30 - 8) / 2 = 11. Pressed
    // in, it starts at (17, 12), so (16, 11) is no longer blue. The mask in the checks drops the
    // alpha byte.
    const QRect pic_up(16, 11, 8, 8);
    EXPECT_EQ(up.pixel(pic_up.topLeft()) & 0xffffff, 0x0000ffu);
    EXPECT_NE(down.pixel(pic_up.topLeft()) & 0xffffff, 0x0000ffu);
    EXPECT_EQ(down.pixel(pic_up.topLeft() + QPoint(1, 1)) & 0xffffff, 0x0000ffu);
    EXPECT_EQ(down.pixel(0, 0) & 0xffffff, 0u) << "the black frame";
    // A double click inverts twice.
    QTest::mouseDClick(b, Qt::LeftButton);
    QApplication::processEvents();
    // "set" was 1, goes to 0 and comes back to 1.
    EXPECT_EQ(int_of(obj_, "set"), 1);
    // From the object: a repaint only.
    apply("tog.set = 0;");
    EXPECT_EQ(t->state, 0);
    // The whole image must match the first one, so no trace of the pressed look may remain.
    EXPECT_EQ(b->grab().toImage(), up);
    EXPECT_EQ(seq_of(obj_, "do"), do_before);
}

TEST_F(Toggles, ActiveIsAppliedOnEveryRefresh) {
    UItoggle* t = toggle("tog", "active = 0;");
    EXPECT_FALSE(t->button()->isEnabled());
    apply("tog.active = 1;");
    EXPECT_TRUE(t->button()->isEnabled());
    // Changed behind the object's back, put right by the next refresh of anything.
    t->button()->setEnabled(false);
    // Only the label changes here, yet the button is enabled again: the refresh applies "active"
    // without asking whether it has changed.
    apply("tog.label = \"other\";");
    EXPECT_TRUE(t->button()->isEnabled());
    EXPECT_EQ(t->button()->text(), "other");
}

TEST_F(Toggles, TooltipByEnableAndForm) {
    const std::string pic = ppm_file(4, 4, 255, 0, 0);
    // The message is longer than the 80 characters that the tooltip keeps, so the shown cases also
    // check the cut.
    const std::string long_text(100, 'x');
    // With enable unset or 0 the form decides: a picture button shows its tooltip and a check box
    // does not. With 1 both show it, with 2 neither does.
    struct Case {
        const char* enable;  // V text of toolTip.enable, or "" for unset
        bool picture;
        bool shown;
    } const cases[] = {
        {"", false, false},   {"", true, true},      {"0", false, false}, {"0", true, true},
        {"1", false, true},   {"1", true, true},     {"2", false, false}, {"2", true, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("enable ") + c.enable + (c.picture ? " picture" : " check box"));
        const std::string name = "t" + std::to_string(i++);
        std::string values = "toolTip { message = \"" + long_text + "\"; ";
        // In the cases for an unset enable the value is left out altogether, which is not the same
        // input as writing 0.
        if (*c.enable) values += std::string("enable = ") + c.enable + ";";
        values += " };";
        if (c.picture) values += " labelPixmap { filename = \"" + pic + "\"; };";
        UItoggle* t = toggle(name, values);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->toolTipText(), c.shown ? std::string(80, 'x') : std::string());
    }
    // A change of "toolTip" reaches the rule, and a tooltip request over the button shows it.
    UItoggle* t = toggle("later", "toolTip { message = \"hint\"; };");
    EXPECT_EQ(t->toolTipText(), "");
    const QPoint c = t->button()->rect().center();
    // The request is sent directly, so the test need not hover and wait for the tooltip delay.
    QHelpEvent before(QEvent::ToolTip, c, t->button()->mapToGlobal(c));
    QApplication::sendEvent(t->button(), &before);
    EXPECT_TRUE(QToolTip::text().isEmpty());
    apply("later.toolTip.enable = 1;");
    EXPECT_EQ(t->toolTipText(), "hint");
    QHelpEvent after(QEvent::ToolTip, c, t->button()->mapToGlobal(c));
    QApplication::sendEvent(t->button(), &after);
    EXPECT_EQ(QToolTip::text(), "hint");
    // Qt has one tooltip for the whole application, so it is taken down here and not left for
    // later tests.
    QToolTip::hideText();
}

TEST_F(Toggles, NewPictureChangesTheFormAndKeepsTheState) {
    const std::string pic = ppm_file(4, 4, 0, 255, 0);
    UItoggle* t = toggle("tog", "set = 1; label = \"Lit\";");
    ASSERT_FALSE(t->pictureForm());
    // Giving a picture to an existing check box has to rebuild the button, not just repaint it.
    apply("tog.labelPixmap.filename = \"" + pic + "\";");
    ASSERT_TRUE(t->pictureForm());
    EXPECT_EQ(qobject_cast<QCheckBox*>(t->button()), nullptr);
    EXPECT_EQ(t->button()->geometry(), t->widget()->rect());
    apply("tog.labelPixmap.filename = \"\";");
    ASSERT_FALSE(t->pictureForm());
    // The button is fetched and cast again because the earlier one went with the change of form.
    auto* box = qobject_cast<QCheckBox*>(t->button());
    ASSERT_NE(box, nullptr);
    // "set" and the label were given once, at creation; both must survive the way to the picture
    // button and back.
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->text(), "Lit");
}

TEST_F(Toggles, UnloadablePictureGivesTheCheckBox) {
    // A picture that cannot be loaded does not stop the window from being made: the toggle falls
    // back to the check box and an error is recorded.
    UItoggle* t = toggle("tog", "labelPixmap { filename = \"/nonexistent/t.ppm\"; };");
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->pictureForm());
    EXPECT_NE(qobject_cast<QCheckBox*>(t->button()), nullptr);
    const auto errs = ERRcapture_peek();
    // This has to stop the test when the list is empty, since back() on an empty list is
    // undefined.
    ASSERT_FALSE(errs.empty());
    EXPECT_EQ(errs.back().routine, "UIlabel::LoadLabelPixmap");
}

TEST_F(Toggles, NoWindowOffScreen) {
    // Set before the toggle is made, since the window would be created along with the object. The
    // object itself still exists, and updating it without a window returns 0.
    UIoffscreenMode = 1;
    UItoggle* t = toggle("tog", "");
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(UItoggleUpdate(obj_, 8, 0), 0);
}

}  // namespace
