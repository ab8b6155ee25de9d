/*
 * Checks a dialog with OK and Cancel below a client area, which answers by writing to its object.
 * A test makes the object through dialog() and then works from both sides: it clicks, types or
 * closes and reads the object's members, or sets visible on the object and looks at the widgets.
 * The base window of a modal dialog is watched in the same way, as it is disabled and enabled
 * again with changes of visible.
 */
#include "src/ui/ui_template_dialog.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <string>

#include <gtest/gtest.h>

#include "platform/ev/ev.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_menus_register.h"
#include "src/ui/ui_startup.h"
#include "tests/ui/ui_test_support.h"

namespace {

class TemplateDialog : public kt_ui_test::UiTest {
  protected:
    // UIoffscreenMode is global, and no dialog would be made with it set. The object definitions
    // are loaded first, then the menus are registered, and the hidden shell is made last.
    void SetUp() override {
        UiTest::SetUp();
        UIoffscreenMode = 0;
        loadDefinitions();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_ui_ctl_b.v", "templ_ui_menus.v"}));
        ASSERT_EQ(UImenus_register(), 1);
        UIcreateHiddenShell();
    }
    void TearDown() override {
        UIset_main_shell(OMnull_obj);
        EVtest_reset();
        UiTest::TearDown();
        UIdetachHiddenShell();
    }
    // The result is null when no window was made, as off screen; obj_ holds the object even then.
    UItemplateDialog* dialog(const std::string& values) {
        const OMobj_id obj = make("UI.UItemplateDialog dlg { " + values + " };", "dlg");
        obj_ = obj;
        return dynamic_cast<UItemplateDialog*>(UIgetCxxHandle(obj));
    }
    OMobj_id obj_ = OMnull_obj;
};

TEST_F(TemplateDialog, ButtonsShareTheWidthInEqualGapsAboveTheBottomEdge) {
    struct Case {
        const char* what;
        int width;
        int ok_shown, cancel_shown;
        // Two buttons of 75 in 300 leave 150 for three gaps of 50, so x is 50 and 175. One button
        // leaves 225 for two gaps, 112.5 cut to 112. At width 100 nothing is left and the gap is
        // 0, so Cancel starts at 75 and runs past the edge.
        int ok_x, cancel_x;  // -1: hidden
    };
    const Case cases[] = {
        {"both", 300, 1, 1, 50, 175},
        {"cancel only", 300, 0, 1, -1, 112},
        {"ok only", 300, 1, 0, 112, -1},
        {"narrower than the buttons", 100, 1, 1, 0, 75},
        {"none", 300, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        UItemplateDialog* d = dialog("width = " + std::to_string(c.width) +
                                     "; height = 150; x = 10; y = 10; visible = 1; okButton = " +
                                     std::to_string(c.ok_shown) +
                                     "; cancelButton = " + std::to_string(c.cancel_shown) + ";");
        ASSERT_NE(d, nullptr) << c.what;
        ASSERT_NE(d->okButton, nullptr);
        QApplication::processEvents();
        const int h = d->frame()->height();
        EXPECT_EQ(d->okButton->isVisible(), c.ok_shown == 1) << c.what;
        EXPECT_EQ(d->cancelButton->isVisible(), c.cancel_shown == 1) << c.what;
        EXPECT_EQ(d->okButton->isEnabled(), c.ok_shown == 1) << c.what;
        if (c.ok_x >= 0) {
            EXPECT_EQ(d->okButton->geometry(), QRect(c.ok_x, h - 33, 75, 28)) << c.what;
        }
        if (c.cancel_x >= 0) {
            EXPECT_EQ(d->cancelButton->geometry(), QRect(c.cancel_x, h - 33, 75, 28)) << c.what;
        }
        // The 40 for the buttons is taken from the client area, and is given back to it when
        // neither button is shown.
        const int strip = c.ok_shown || c.cancel_shown ? 40 : 0;
        EXPECT_EQ(int_of(obj_, "clientHeight"), h - strip) << c.what;
        EXPECT_EQ(d->client()->height(), h - strip) << c.what;
        EXPECT_EQ(d->okButton->text(), "&OK");
        EXPECT_EQ(d->cancelButton->text(), "&Cancel");
        // The next case makes dlg again, so this one has to go first. d must not be used after
        // this.
        OMdestroy_obj(obj_, 0);
    }
}

TEST_F(TemplateDialog, OkCancelEscapeAndClosingAnswerAndHide) {
    UItemplateDialog* d = dialog("width = 300; height = 150; visible = 1; okLabelString = \"Apply\";");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->okButton->text(), "Apply");
    QTest::mouseClick(d->okButton, Qt::LeftButton);
    EXPECT_EQ(int_of(obj_, "ok"), 1);
    EXPECT_EQ(int_of(obj_, "visible"), 0);
    EXPECT_FALSE(d->widget()->isVisible());

    // Shown again through the object; Escape is Cancel.
    set_int(obj_, "visible", 1);
    EXPECT_TRUE(d->widget()->isVisible());
    QTest::keyClick(d->client(), Qt::Key_Escape);
    EXPECT_EQ(int_of(obj_, "cancel"), 1);
    EXPECT_EQ(int_of(obj_, "visible"), 0);
    EXPECT_FALSE(d->widget()->isVisible());

    // Closing writes "cancel" even with the Cancel button hidden.
    set_int(obj_, "cancel", 0);
    set_int(obj_, "cancelButton", 0);
    set_int(obj_, "visible", 1);
    EXPECT_FALSE(d->cancelButton->isVisible());
    d->widget()->close();
    // This 1 comes from the closing, since cancel was set back to 0 after Escape.
    EXPECT_EQ(int_of(obj_, "cancel"), 1);
    EXPECT_EQ(int_of(obj_, "visible"), 0);

    EXPECT_FALSE(d->onCommand(7)) << "other commands are not acted on";
}

TEST_F(TemplateDialog, AModalDialogHoldsItsBaseWindowOnlyWhileShownThroughItsObject) {
    const OMobj_id base = make("UI.UIshell base { width = 400; height = 300; };", "base");
    ASSERT_NE(UIgetCxxHandle(base), nullptr);
    QWidget* bw = UIgetCxxHandle(base)->widget();
    UItemplateDialog* d = dialog("parent => <-.base; isModal = 1; visible = 1; width = 200; height = 100;");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(bw->isEnabled()) << "created visible: the base is left alone until visible changes";
    // Centred on the base window.
    const QRect pr(bw->mapToGlobal(QPoint(0, 0)), bw->size());
    // The base is 400 wide and the dialog 200, so it starts 100 to the right of the base's left
    // edge.
    EXPECT_EQ(d->widget()->x(), pr.left() + (pr.width() - 200) / 2);

    // visible is already 1 here, so it goes to 0 first: the base is disabled by a change to 1, and
    // a second 1 would be no change.
    set_int(obj_, "visible", 0);
    set_int(obj_, "visible", 1);
    EXPECT_FALSE(bw->isEnabled());
    set_int(obj_, "visible", 0);
    EXPECT_TRUE(bw->isEnabled());

    set_int(obj_, "visible", 1);
    EXPECT_FALSE(bw->isEnabled());
    QTest::mouseClick(d->cancelButton, Qt::LeftButton);
    EXPECT_TRUE(bw->isEnabled()) << "Cancel gives the base back";
}

TEST_F(TemplateDialog, NothingIsMadeOffScreen) {
    UIoffscreenMode = 1;
    EXPECT_EQ(dialog("visible = 1;"), nullptr);
    // The object exists without a window, and the update has to cope with that and answer 0.
    EXPECT_EQ(UItemplateDialogUpdate(obj_, 0, 0), 0);
    UIoffscreenMode = 0;
}

}  // namespace
