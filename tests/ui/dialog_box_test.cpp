/*
 * Checks dialog boxes made for objects: their caption and text, how a refresh follows the object,
 * how the parent window is disabled and given back, and how a dialog is answered without a person.
 * A test describes an object as text with dbx_object, makes it, and lets box_for create the window
 * for it; the fixture holds that window in box_. The dialog runner, the off-screen mode and
 * KT_DIALOG_ANSWER are shared by the whole process, so they have to be put back after use.
 */
#include "src/ui/ui_dialog_box.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_startup.h"
#include "tests/ui/ui_test_support.h"

namespace {

// The values a dialog box reads and writes, in an object with no methods of its own, so that the
// test makes the one window of the object.
std::string dbx_object(const std::string& name,
                       const std::string& body = "string title; group &parent;") {
    // The body comes last and replaces the default one entirely, so a caller that passes only a
    // title gets an object without a parent member. visible starts at 0 while cancel and ok start
    // without a value.
    return "group " + name +
           " { ptr cxxhandle; group handle { int event; ptr window; ptr widget; ptr hdc; };"
           " int x; int y; int width = 240; int height = 160; int visible = 0; int cancel; int "
           "ok; " +
           body + " };";
}

// Holds at most one box at a time. A test that needs several deletes the current one and clears
// box_ before asking for the next.
class DialogBoxBase : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        loadDefinitions();
        UIcreateHiddenShell();
    }
    // The box is deleted while the objects and the hidden shell are still there, and the shell is
    // detached last. The runner is taken out because it may refer to local variables of the test
    // that has just ended.
    void TearDown() override {
        delete box_;
        box_ = nullptr;
        UIset_dialog_runner(nullptr);
        UiTest::TearDown();
        UIdetachHiddenShell();
    }
    // A dialog box for a shell object, made as the derived dialogs make theirs.
    UIdialogBox* box_for(OMobj_id obj) {
        box_ = new UIdialogBox();
        box_->objectId = obj;
        // EXPECT is used because ASSERT returns without a value, which a function returning a
        // pointer cannot do.
        EXPECT_TRUE(box_->create(nullptr));
        return box_;
    }
    UIdialogBox* box_ = nullptr;
};

TEST_F(DialogBoxBase, CaptionIsTheTitleOrTheObjectsNameAndOffersOnlyMoveAndClose) {
    struct Case {
        std::string v;
        const char* name;
        const char* caption;
    };
    // The second object has a title member without a value, so its caption falls back to the
    // object's name, dbx_untitled.
    const Case cases[] = {
        {dbx_object("dbx_titled", "string title = \"Choose one\"; group &parent;"), "dbx_titled",
         "Choose one"},
        {dbx_object("dbx_untitled"), "dbx_untitled", "dbx_untitled"},
    };
    for (const Case& c : cases) {
        OMobj_id obj = make(c.v, c.name);
        UIdialogBox* box = box_for(obj);
        EXPECT_EQ(box->title, c.caption);
        EXPECT_EQ(box->widget()->windowTitle().toStdString(), c.caption);
        EXPECT_TRUE(box->widget()->isWindow());
        const Qt::WindowFlags f = box->widget()->windowFlags();
        EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint) << c.name;
        EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint) << c.name;
        // TearDown would delete only the last box, so the loop removes its own before box_ is
        // overwritten.
        delete box_;
        box_ = nullptr;
    }
}

TEST_F(DialogBoxBase, WindowTextIsTheStoredTitleCutToTheBuffer) {
    OMobj_id obj = make(dbx_object("dbx_text", "string title = \"Pick a file\";"), "dbx_text");
    UIdialogBox* box = box_for(obj);
    char buf[64];
    // The result counts the characters without the closing null: "Pick a file" has 11.
    EXPECT_EQ(box->getText(buf, sizeof buf), 11);
    EXPECT_STREQ(buf, "Pick a file");
    char small[5];
    // Five bytes leave room for four characters and the null, so the text is cut to "Pick" and the
    // result is 4, not the full length.
    EXPECT_EQ(box->getText(small, sizeof small), 4);
    EXPECT_STREQ(small, "Pick");
    EXPECT_EQ(box->getText(small, 0), 0);
    EXPECT_EQ(box->getText(nullptr, 8), 0);
}

TEST_F(DialogBoxBase, ChangingTheTitleChangesCaptionAndWindowText) {
    OMobj_id obj =
        make(dbx_object("dbx_retitle", "string title = \"Old\"; group &parent;"), "dbx_retitle");
    UIdialogBox* box = box_for(obj);
    // The box takes the title's sequence number before the title changes, so that the new value is
    // later than what the box has recorded.
    box->updateSeq = OMget_obj_seq(OMfind_str_subobj(obj, "title", 1), OMnull_obj, 3);
    ASSERT_EQ(UIsetNameStrVal(obj, "title", "New title"), 1);
    UIdialogBoxRefresh(box, obj);
    EXPECT_EQ(box->title, "New title");
    EXPECT_EQ(box->widget()->windowTitle().toStdString(), "New title");
}

TEST_F(DialogBoxBase, OffScreenRefreshChangesNothing) {
    OMobj_id obj = make(dbx_object("dbx_off", "string title = \"Before\";"), "dbx_off");
    UIdialogBox* box = box_for(obj);
    // The title does change in the object here; it is the refresh that must leave both the stored
    // title and the window's caption alone.
    UIoffscreenMode = 1;
    ASSERT_EQ(UIsetNameStrVal(obj, "title", "After"), 1);
    UIdialogBoxRefresh(box, obj);
    UIoffscreenMode = 0;
    EXPECT_EQ(box->title, "Before");
    EXPECT_EQ(box->widget()->windowTitle().toStdString(), "Before");
}

TEST_F(DialogBoxBase, ADialogBoxWhoseParentIsAShellStaysTopLevel) {
    make("UI.UIshell dbx_owner { width = 200; height = 150; };", "dbx_owner");
    OMobj_id obj =
        make(dbx_object("dbx_child", "string title; group &parent => dbx_owner;"), "dbx_child");
    UIdialogBox* box = box_for(obj);
    OMobj_id owner = OMfind_str_subobj(OMinst_obj, "dbx_owner", 0);
    UIsend(UIgetCxxHandle(owner), UI_MSG_CHILD_ADDED, 0, box);
    // The shell takes it into its client window; the refresh puts a dialog box back on top.
    ASSERT_EQ(UIsetNameIntVal(obj, "visible", 1), 1);
    OMobj_id parent = OMfind_str_subobj(obj, "parent", 0);
    OMset_obj_ref(parent, owner, 0);
    UIdialogBoxRefresh(box, obj);
    EXPECT_TRUE(box->widget()->isWindow());
}

// The parent given back is the one disabled, once, even when the object no longer says the
// box is modal or names another parent by then.
TEST_F(DialogBoxBase, ADisabledParentIsGivenBackOnCloseDestroyAndAfterTheObjectChanged) {
    // One owner serves the three passes, so each pass has to leave it enabled for the next one to
    // start from a known state.
    OMobj_id owner = make("UI.UIshell dbx_p { width = 200; height = 150; };", "dbx_p");
    QWidget* owner_w = UIgetCxxHandle(owner)->widget();
    enum class End { close, destroy, parent_changed };
    for (End end : {End::close, End::destroy, End::parent_changed}) {
        OMobj_id obj = make(dbx_object("dbx_m", "string title; group &parent => dbx_p;"), "dbx_m");
        UIdialogBox* box = box_for(obj);
        box->disableParent();
        EXPECT_FALSE(owner_w->isEnabled());
        EXPECT_TRUE(box->holdsParent());
        box->disableParent();  // a second time changes nothing
        switch (end) {
            case End::close:
                // Closing also writes to the object: visible becomes 0 and cancel becomes 1, as if
                // the user had given the dialog up.
                box->onClose();
                EXPECT_EQ(int_of(obj, "visible"), 0);
                EXPECT_EQ(int_of(obj, "cancel"), 1);
                break;
            case End::destroy:
                box->destroyWindow();
                break;
            case End::parent_changed:
                // With the reference cleared, the owner can no longer be found through the object.
                // The release works only if the box itself remembers which window it disabled.
                OMset_obj_ref(OMfind_str_subobj(obj, "parent", 0), OMnull_obj, 0);
                box->releaseParent();
                break;
        }
        EXPECT_TRUE(owner_w->isEnabled());
        EXPECT_FALSE(box->holdsParent());
        delete box_;
        box_ = nullptr;
        // The object goes after its box, and before the next pass makes another one under the same
        // name, dbx_m.
        OMdestroy_obj(obj, 0);
    }
}

TEST_F(DialogBoxBase, AParentThatIsTheHiddenShellIsNeverDisabled) {
    OMobj_id obj = make(dbx_object("dbx_h"), "dbx_h");
    UIdialogBox* box = box_for(obj);
    // The object's parent reference has no target, which leaves the hidden shell as the parent.
    // The call must then hold nothing.
    box->disableParent();
    EXPECT_FALSE(box->holdsParent());
    EXPECT_TRUE(UIhiddenShellWidget()->isEnabled());
}

// A manager whose answer arrives through the event loop, after the code that opened the dialog
// has returned.
class DbxProbeMgr : public UIDlgMgr {
  public:
    // The result is written through a pointer to the test's own variable, because the manager no
    // longer exists when the test looks at it.
    DbxProbeMgr(OMobj_id obj, int* seen) : UIDlgMgr(obj), seen_(seen) {}
    void onDialogDone(int result) override {
        *seen_ = result;
        // Has to stay the last statement, since no member may be touched after it. The test must
        // not use the manager once its answer has arrived.
        delete this;
    }

  private:
    int* seen_;
};

TEST_F(DialogBoxBase, AManagersAnswerArrivesFromTheEventLoopAndNotAfterItWasDeleted) {
    OMobj_id obj = make(dbx_object("dbx_mgr"), "dbx_mgr");
    // -1 means that no answer has come. It is still there right after the post and turns to 7 only
    // when the events are processed.
    int seen = -1;
    auto* mgr = new DbxProbeMgr(obj, &seen);
    ASSERT_TRUE(mgr->create(nullptr));
    EXPECT_FALSE(mgr->widget()->isVisible());
    EXPECT_EQ(UIgetCxxHandle(obj), nullptr) << "a manager's creation binds nothing itself";
    mgr->postDialogClosed(7);
    EXPECT_EQ(seen, -1);
    QApplication::processEvents();
    EXPECT_EQ(seen, 7);

    int late = -1;
    auto* gone = new DbxProbeMgr(obj, &late);
    ASSERT_TRUE(gone->create(nullptr));
    // The answer is already waiting when the manager is deleted. Processing the events must then
    // not call the deleted object, so late keeps its -1.
    gone->postDialogClosed(1);
    delete gone;
    QApplication::processEvents();
    EXPECT_EQ(late, -1);
}

TEST_F(DialogBoxBase, TheRunnerAnswersAModalDialogInPlaceOfAPerson) {
    QDialog d;
    int calls = 0;
    UIset_dialog_runner([&](QDialog& dialog) {
        ++calls;
        EXPECT_EQ(&dialog, &d);
        dialog.accept();
        // After accept() the result is QDialog::Accepted, and UIrunDialog hands the runner's value
        // back to its caller.
        return dialog.result();
    });
    EXPECT_TRUE(UIhas_dialog_runner());
    EXPECT_EQ(UIrunDialog(d), QDialog::Accepted);
    EXPECT_EQ(calls, 1);
}

// A run that answers its own dialogs never waits on a person, whatever the dialog.
TEST_F(DialogBoxBase, AScriptedAnswerClosesEveryKindOfDialog) {
    const char* before = std::getenv("KT_DIALOG_ANSWER");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer serves only to tell whether the variable was set.
    const std::string saved = before ? before : "";
    struct Case {
        const char* word;
        int kind;  // 0 plain dialog, 1 message box, 2 file dialog with nothing to open
        int result;
    } const cases[] = {
        {"ok", 0, QDialog::Accepted},     {"cancel", 0, QDialog::Rejected},
        {"no", 1, QMessageBox::No},       {"yes", 1, QMessageBox::Yes},
        {"whatever", 1, QMessageBox::No}, {"ok", 2, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + std::to_string(c.kind));
        ::setenv("KT_DIALOG_ANSWER", c.word, 1);
        if (c.kind == 0) {
            QDialog d;
            EXPECT_EQ(UIrunDialog(d), c.result);
        } else if (c.kind == 1) {
            QMessageBox box(QMessageBox::Question, "Q", "Sure?",
                            QMessageBox::Yes | QMessageBox::No);
            // For a message box the answer is read from the button clicked, not from the return
            // value. The unknown word "whatever" has to end in No.
            UIrunDialog(box);
            ASSERT_NE(box.clickedButton(), nullptr);
            EXPECT_EQ(box.standardButton(box.clickedButton()), c.result);
        } else {
            QFileDialog fd;
            // Qt's own dialog is asked for, so that the answer works on widgets in this process
            // and not on a dialog of the desktop.
            fd.setOption(QFileDialog::DontUseNativeDialog, true);
            fd.setFileMode(QFileDialog::ExistingFile);
            // The folder does not exist and no file is selected, so "ok" has nothing to open and
            // the expected result is Rejected.
            fd.setDirectory("/nonexistent-kt-folder");
            EXPECT_EQ(UIrunDialog(fd), c.result);
        }
    }
    // An unset variable is different from an empty one, so it is removed again if it was not there
    // before.
    if (before) {
        ::setenv("KT_DIALOG_ANSWER", saved.c_str(), 1);
    } else {
        ::unsetenv("KT_DIALOG_ANSWER");
    }
}

}  // namespace
