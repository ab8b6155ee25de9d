// The application's question box: its size from the text (by displayed width, so Japanese text
// gets the room it takes), its labels by language, its buttons and their places, the answer
// stored for each button, the icon it owns, and the object's method with and without windows.
#include "src/ui/ui_custom_message_box.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/dialog_service.h"
#include "platform/os/language.h"
#include "tests/ui/dlg_test_support.h"

namespace {

using dlg_test::DlgTest;

// An environment variable for one test (the user's language, the scripted answer).
class Env {
  public:
    Env(const char* name, const char* value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v, had_ = true;
        ::setenv(name, value, 1);
    }
    ~Env() {
        if (had_) {
            ::setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

  private:
    std::string name_, old_;
    bool had_ = false;
};

class Language : public Env {
  public:
    explicit Language(const char* lang) : Env("XP_LANG", lang) {}
};

TEST(CustomMessageBoxModel, SizeFollowsTheLongestLineAndTheNumberOfLines) {
    const struct {
        std::string text;
        int width, height;
    } cases[] = {
        {std::string(20, 'a') + "\n" + std::string(50, 'b'), 340, 120},  // 2 lines: 110 < 120
        {std::string(10, 'a'), 300, 120},
        {"a\n", 300, 120},                                // one line, not two
        {"", 300, 120},
        {"1\n2\n3\n4\n5\n6", 300, 170},                   // 6 × 15 + 80
        {std::string(100, 'x'), 690, 120},
        // Displayed width, not bytes: 50 wide characters take 100 columns (150 bytes).
        {[] {
             std::string s;
             for (int i = 0; i < 50; ++i) s += "全";
             return s;
         }(),
         690, 120},
        // Half-width kana take one column each (three bytes each).
        {[] {
             std::string s;
             for (int i = 0; i < 60; ++i) s += "ｷ";
             return s;
         }(),
         410, 120},
    };
    for (const auto& c : cases) {
        const KTmessageBoxSize s = KTcustomMessageBoxSize(c.text);
        EXPECT_EQ(s.width, c.width) << c.text;
        EXPECT_EQ(s.height, c.height) << c.text;
    }
}

TEST(CustomMessageBoxModel, DisplayedWidthCountsColumns) {
    EXPECT_EQ(kt::os::displayWidth("abc"), 3);
    EXPECT_EQ(kt::os::displayWidth("はい(&Y)"), 8);
    EXPECT_EQ(kt::os::displayWidth("ｷｬﾝｾﾙ"), 5);
    EXPECT_EQ(kt::os::displayWidth("e\xcc\x81"), 1);  // e and a combining accent
    EXPECT_EQ(kt::os::displayWidth("\xff\xfe"), 2);   // no UTF-8: a column a byte
    EXPECT_EQ(kt::os::displayWidth("\xe5\x85"), 2);   // a character cut short
}

TEST(CustomMessageBoxModel, ButtonSetsIconsAndLabels) {
    EXPECT_EQ(KTcustomMessageBoxButtonSet(0), KT_MSGBOX_YES_NO);
    EXPECT_EQ(KTcustomMessageBoxButtonSet(1), KT_MSGBOX_YES_CANCEL);
    EXPECT_EQ(KTcustomMessageBoxButtonSet(2), KT_MSGBOX_YES_NO_CANCEL);
    EXPECT_EQ(KTcustomMessageBoxButtonSet(-7), KT_MSGBOX_YES_NO_CANCEL);
    const int icons[][2] = {{0, 16}, {1, 32}, {2, 64}, {3, 48}, {99, 48}};
    for (const auto& i : icons) EXPECT_EQ(KTcustomMessageBoxIconCode(i[0]), i[1]) << i[0];
    const int images[][2] = {{16, 2}, {32, 1}, {48, 3}, {64, 0}};
    for (const auto& i : images) EXPECT_EQ(KTcustomMessageBoxIconImage(i[0]), i[1]) << i[0];
    {
        Language en("C");
        const KTmessageBoxLabels l = KTcustomMessageBoxLabels(nullptr, "", "Stop");
        EXPECT_EQ(l.yes, "&Yes");
        EXPECT_EQ(l.no, "") << "an empty label stays empty";
        EXPECT_EQ(l.cancel, "Stop");
        EXPECT_EQ(KTcustomMessageBoxLabels(nullptr, nullptr, nullptr).no, "&No");
    }
    {
        Language ja("ja_JP.UTF-8");
        const KTmessageBoxLabels l = KTcustomMessageBoxLabels(nullptr, nullptr, nullptr);
        EXPECT_EQ(l.yes, "はい(&Y)");
        EXPECT_EQ(l.no, "いいえ(&N)");
        EXPECT_EQ(l.cancel, "ｷｬﾝｾﾙ(&C)");
    }
}

class CustomMessageBox : public DlgTest {
  protected:
    // Answers the next box by clicking the button of that name; records what it showed.
    void click(const char* button) {
        answer([this, button](QDialog& d) {
            auto* box = dynamic_cast<CCustomMessageBox*>(&d);
            EXPECT_NE(box, nullptr);
            if (!box) return -1;
            shown.title = box->windowTitle().toStdString();
            shown.text = box->textLabel()->text().toStdString();
            shown.yes = box->yesButton()->text().toStdString();
            shown.no = box->noButton()->isHidden() ? "<hidden>" : box->noButton()->text().toStdString();
            shown.cancel = box->cancelButton()->isHidden() ? "<hidden>"
                                                           : box->cancelButton()->text().toStdString();
            shown.no_at = box->noButton()->pos();
            shown.cancel_at = box->cancelButton()->pos();
            shown.icon = !box->iconPixmap().isNull();
            shown.closable = box->windowFlags().testFlag(Qt::WindowCloseButtonHint);
            box->show();
            if (std::string(button) == "escape") {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                box->findChild<QPushButton*>(button)->click();
            }
            return box->result();
        });
    }
    OMobj_id box(const std::string& values) {
        return make("Keltrova.KTUIcustomMessageBox ask { " + values + " };", "ask");
    }
    struct Shown {
        std::string title, text, yes, no, cancel;
        QPoint no_at, cancel_at;
        bool icon = false;
        bool closable = true;
    } shown;
};

TEST_F(CustomMessageBox, EachButtonStoresItsAnswerAndTheBoxClosesOnlyByItsButtons) {
    Language en("C");
    const struct {
        int button_type;
        const char* press;
        int result;
    } cases[] = {{2, "yes", 0}, {2, "no", 1}, {2, "cancel", 2}, {2, "escape", 2},
                 {0, "no", 1},  {1, "cancel", 2}};
    for (const auto& c : cases) {
        click(c.press);
        const OMobj_id b = box("Caption = \"Keltrova\"; Text = \"Save the changes?\"; result = 9; "
                               "button_type = " + std::to_string(c.button_type) + ";");
        set_int(b, "visible", 1);
        EXPECT_EQ(int_of(b, "result"), c.result) << c.press << " of set " << c.button_type;
        EXPECT_EQ(int_of(b, "visible"), 0);
        EXPECT_EQ(shown.title, "Keltrova");
        EXPECT_EQ(shown.text, "Save the changes?");
        EXPECT_FALSE(shown.closable) << "the caption's close button is off";
        OMdestroy_obj(b, 0);
    }
    EXPECT_EQ(dialogs_run, 6);
}

TEST_F(CustomMessageBox, LabelsAndButtonSetsShowAsGiven) {
    Language en("C");
    click("yes");
    OMobj_id b = box("button_type = 0; label_no = \"\";");
    set_int(b, "visible", 1);
    EXPECT_EQ(shown.yes, "&Yes");
    EXPECT_EQ(shown.no, "") << "an empty label gives a button without text";
    EXPECT_EQ(shown.cancel, "<hidden>");
    const QPoint no_place = shown.no_at;
    OMdestroy_obj(b, 0);

    // Yes and Cancel: Cancel stands where No stands in the two-button box.
    click("yes");
    b = box("button_type = 1; label_cancel = \"Stop\";");
    set_int(b, "visible", 1);
    EXPECT_EQ(shown.no, "<hidden>");
    EXPECT_EQ(shown.cancel, "Stop");
    EXPECT_EQ(shown.cancel_at, no_place);
    EXPECT_TRUE(shown.icon);
    OMdestroy_obj(b, 0);

    Language ja("ja_JP");
    click("yes");
    b = box("button_type = 2;");
    set_int(b, "visible", 1);
    EXPECT_EQ(shown.yes, "はい(&Y)");
    EXPECT_EQ(shown.no, "いいえ(&N)");
    EXPECT_EQ(shown.cancel, "ｷｬﾝｾﾙ(&C)");
}

TEST_F(CustomMessageBox, NothingHappensUntilVisibleIsSet) {
    click("yes");
    const OMobj_id b = box("result = 7;");
    set_int(b, "button_type", 1);
    EXPECT_EQ(dialogs_run, 0);
    EXPECT_EQ(int_of(b, "result"), 7);
}

// The box of a Japanese text is as wide as the text is on the screen, and it owns its icon:
// boxes come and go without a picture left behind.
TEST_F(CustomMessageBox, AJapaneseTextGetsItsDisplayedWidth) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "デ";
    CCustomMessageBox box(nullptr, text, "確認", KT_MSGBOX_YES_NO, KT_MSGBOX_ICON_QUESTION, nullptr,
                          nullptr, nullptr);
    EXPECT_EQ(box.boxSize().width, 120 * 7 - 10);
    EXPECT_GE(box.width(), 120 * 7 - 10);
    EXPECT_FALSE(box.iconPixmap().isNull());
}

// Without windows the dialog service answers: from the test's script, or KT_DIALOG_ANSWER, with
// the answer that changes nothing for a word the box has no button for.
TEST_F(CustomMessageBox, WithoutWindowsTheDialogServiceAnswers) {
    UIoffscreenMode = 1;
    kt::os::setDialogTestAnswers({kt::os::DialogAnswer::No});
    OMobj_id b = box("Caption = \"Keltrova\"; Text = \"Overwrite?\"; button_type = 2;");
    set_int(b, "visible", 1);
    EXPECT_EQ(int_of(b, "result"), 1);
    EXPECT_EQ(int_of(b, "visible"), 0);
    OMdestroy_obj(b, 0);

    const struct {
        const char* word;
        int button_type;
        int result;
    } cases[] = {{"yes", 0, 0}, {"no", 0, 1}, {"cancel", 1, 2}, {"no", 1, 2},
                 {"cancel", 0, 1}, {"", 2, 2}};
    for (const auto& c : cases) {
        Env word("KT_DIALOG_ANSWER", c.word);
        b = box("button_type = " + std::to_string(c.button_type) + ";");
        set_int(b, "visible", 1);
        EXPECT_EQ(int_of(b, "result"), c.result) << c.word << " " << c.button_type;
        OMdestroy_obj(b, 0);
    }
    EXPECT_EQ(dialogs_run, 0);
    kt::os::setDialogTestAnswers({});
}

}  // namespace
