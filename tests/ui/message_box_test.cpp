// Message boxes for objects: the box a UImessageBox's values make, the answer written back from
// the event loop through the manager, and the application's box with the standard style bits.
#include "src/ui/ui_message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <string>

#include <gtest/gtest.h>

#include "tests/ui/dlg_test_support.h"

namespace {

using dlg_test::DlgTest;

// Opens message boxes for objects and checks both what each box showed and what was written back
// to its object. A test installs an answer, makes an object and sets its "visible" to 1. The
// handler then copies the box's look into the seen_ fields and closes it, so a test compares those
// fields after set_int returns. The two kinds of box differ in timing: a UImessageBox's answer is
// written once events are processed, the application's box has written its own by the time set_int
// returns.
class MessageBox : public DlgTest {
  protected:
    // Answers with a click on the standard button b, or with Escape for NoButton; records what
    // the box showed.
    void answer_with(QMessageBox::StandardButton b) {
        // The handler outlives this call and serves each box opened until another answer is
        // installed, so b is captured by value.
        answer([this, b](QDialog& d) {
            auto* box = qobject_cast<QMessageBox*>(&d);
            EXPECT_NE(box, nullptr);
            // An ASSERT cannot be used in a lambda that returns a value, so a dialog of another
            // type is reported by the EXPECT and left here, before box is dereferenced.
            if (!box) return 0;
            seen_title = box->windowTitle().toStdString();
            seen_text = box->text().toStdString();
            seen_icon = box->icon();
            seen_buttons = box->standardButtons();
            // defaultButton() gives the button itself, or null when none is set. It is mapped back
            // to its standard value so that the tests can compare it with a table entry.
            seen_default = box->defaultButton() ? box->standardButton(box->defaultButton())
                                                : QMessageBox::NoButton;
            seen_on_top = box->windowFlags() & Qt::WindowStaysOnTopHint;
            if (b == QMessageBox::NoButton) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                // button(b) is null for a standard button the box does not have, so a test must
                // ask for one that its object's values put there.
                box->button(b)->click();
            }
            return box->result();
        });
    }
    // The seen_ fields hold what the latest box showed. They are not cleared between cases, so
    // they must be read after the box that is meant has run.
    std::string seen_title, seen_text;
    QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons seen_buttons;
    QMessageBox::StandardButton seen_default = QMessageBox::NoButton;
    bool seen_on_top = false;
};

TEST_F(MessageBox, TheBoxShowsTheObjectsValuesOrTheirDefaults) {
    // A title left out falls back to the object's name, which is built from the row's position:
    // the third row is "mb2". Moving or inserting a row therefore changes the titles expected of
    // the rows after it. A missing message shows as one blank, and type 7, like no type, gives no
    // icon.
    struct Case {
        const char* values;
        const char* title;
        const char* text;
        QMessageBox::Icon icon;
        bool cancel;
        bool on_top;
    } const cases[] = {
        {"", "mb0", " ", QMessageBox::NoIcon, true, true},
        {"title = \"Careful\"; message = \"Disk full\"; type = 0; isModal = 0;", "Careful",
         "Disk full", QMessageBox::Critical, true, false},
        {"type = 1; cancelButton = 0;", "mb2", " ", QMessageBox::Information, false, true},
        {"type = 3;", "mb3", " ", QMessageBox::Question, true, true},
        {"type = 4;", "mb4", " ", QMessageBox::Warning, true, true},
        {"type = 7;", "mb5", " ", QMessageBox::NoIcon, true, true},
    };
    // One installed answer serves all six boxes, since each of them has an OK button whatever its
    // cancelButton says.
    answer_with(QMessageBox::Ok);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        const std::string name = "mb" + std::to_string(i++);
        const OMobj_id obj =
            make("UI.UImessageBox " + name + " { " + c.values + " };", name.c_str());
        set_int(obj, "visible", 1);
        EXPECT_EQ(seen_title, c.title);
        EXPECT_EQ(seen_text, c.text);
        EXPECT_EQ(seen_icon, c.icon);
        EXPECT_EQ(seen_buttons,
                  c.cancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
        EXPECT_EQ(seen_on_top, c.on_top);
        // Lets the posted answer arrive before the next object is made, so no case leaves a bound
        // manager behind.
        QApplication::processEvents();
    }
    EXPECT_EQ(dialogs_run, 6);
}

TEST_F(MessageBox, TheAnswerArrivesFromTheEventLoopAndTheManagerGoes) {
    // Escape counts as the cancel button where there is one. In the last row the box has only OK,
    // so Escape writes "ok" instead.
    struct Case {
        const char* values;
        QMessageBox::StandardButton click;
        const char* written;
    } const cases[] = {
        {"", QMessageBox::Ok, "ok"},
        {"", QMessageBox::Cancel, "cancel"},
        {"", QMessageBox::NoButton, "cancel"},  // Escape
        {"cancelButton = 0;", QMessageBox::NoButton, "ok"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        // From here on i is the number of boxes opened so far, which the check of dialogs_run
        // below relies on: 1 during the first case, 4 during the last.
        const std::string name = "mba" + std::to_string(i++);
        const OMobj_id obj =
            make("UI.UImessageBox " + name + " { " + c.values + " };", name.c_str());
        answer_with(c.click);
        set_int(obj, "visible", 1);
        // Answered, but not yet written: the manager is bound until the posted answer arrives.
        EXPECT_NE(UIgetCxxHandle(obj), nullptr);
        EXPECT_NE(ptr_of(obj, "handle.window"), nullptr);
        EXPECT_EQ(int_of(obj, "visible"), 1);
        // A second opening while one is bound is refused.
        EXPECT_EQ(UImessageBoxUpdate(obj, 0, 0), 0);
        // The refused call must not have run the handler again: in the second case the count is 2,
        // one for each object, not 3.
        EXPECT_EQ(dialogs_run, i) << "no second box";
        QApplication::processEvents();
        // The answer sets one member to 1 and leaves its opposite alone. The value -12345 is what
        // int_of gives for a member that was not written, so a 0 stored there would fail as well.
        EXPECT_EQ(int_of(obj, std::string(c.written) == "ok" ? "ok" : "cancel"), 1);
        EXPECT_EQ(int_of(obj, std::string(c.written) == "ok" ? "cancel" : "ok"), -12345)
            << "not written";
        // Writing the answer also closes the cycle: "visible" returns to 0 and both the handle and
        // the window pointer are cleared, so the object can be opened again.
        EXPECT_EQ(int_of(obj, "visible"), 0);
        EXPECT_EQ(UIgetCxxHandle(obj), nullptr);
        EXPECT_EQ(ptr_of(obj, "handle.window"), nullptr);
    }
}

TEST_F(MessageBox, InstancingStartsIdleAndVisibleZeroDropsABoundManager) {
    // The object asks for an open box in its own values, yet instancing resets "visible" and runs
    // no dialog. Only the later change to 1 opens one.
    const OMobj_id obj = make("UI.UImessageBox mbi { visible = 1; };", "mbi");
    EXPECT_EQ(int_of(obj, "visible"), 0) << "a new object starts with the box closed";
    EXPECT_EQ(dialogs_run, 0);
    answer_with(QMessageBox::Ok);
    set_int(obj, "visible", 1);
    ASSERT_NE(UIgetCxxHandle(obj), nullptr);
    // The box has been answered but no events have run yet, so the manager is still bound.
    // Clearing "visible" at this point has to unbind it at once.
    set_int(obj, "visible", 0);
    EXPECT_EQ(UIgetCxxHandle(obj), nullptr);
    EXPECT_EQ(ptr_of(obj, "handle.window"), nullptr);
    // Gives the posted answer its chance to arrive. Without this pass the check of "ok" below
    // would prove nothing.
    QApplication::processEvents();
    EXPECT_EQ(int_of(obj, "ok"), -12345) << "the dropped manager's answer never arrives";
    // With the manager already gone, destroying again finds nothing bound and returns 0.
    EXPECT_EQ(UImessageBoxDestroy(obj, 0, 0), 0);
    UIoffscreenMode = 1;
    EXPECT_EQ(UImessageBoxUpdate(obj, OM_EVENT_INST, 0), 0);
}

// The object is destroyed from inside the handler, while set_int is still running the box for it.
// The code after the box must therefore not rely on the object still existing.
TEST_F(MessageBox, AnObjectRemovedWhileItsBoxIsOpenGetsNoAnswer) {
    const OMobj_id obj = make("UI.UImessageBox mbgone { };", "mbgone");
    answer([&](QDialog& d) {
        OMuser_destroy_obj(obj);
        d.done(QDialog::Accepted);
        return d.result();
    });
    set_int(obj, "visible", 1);
    QApplication::processEvents();
    // A second pass also delivers whatever the first one may have posted.
    QApplication::processEvents();
    EXPECT_EQ(OMis_valid_obj(obj), 0);
}

TEST_F(MessageBox, TheApplicationsBoxWritesTheButtonThatClosedIt) {
    // The first two rows differ by 0x100, which moves the default from the first button, Yes, to
    // the second, No. In the same way 0x200 added to 0x2 moves it from Abort to the third button,
    // Ignore.
    struct Case {
        int style;
        QMessageBox::StandardButton click;
        const char* written;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton def;
    } const cases[] = {
        {0x4, QMessageBox::No, "no", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes},
        {0x104, QMessageBox::Yes, "yes", QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
        {0x2 | 0x200, QMessageBox::Ignore, "ignore",
         QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Ignore},
        {0x3, QMessageBox::Cancel, "cancel",
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes},
        {0x5, QMessageBox::Retry, "retry", QMessageBox::Retry | QMessageBox::Cancel,
         QMessageBox::Retry},
        {0x0, QMessageBox::Ok, "ok", QMessageBox::Ok, QMessageBox::Ok},
        {0x2, QMessageBox::Abort, "abort",
         QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Abort},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string name = "mbx" + std::to_string(i++);
        const OMobj_id obj =
            make("Keltrova.KTUImessageBoxEx " + name +
                     " { title = \"Q\"; message = \"Sure?\"; style = " + std::to_string(c.style) +
                     "; };",
                 name.c_str());
        answer_with(c.click);
        set_int(obj, "visible", 1);
        EXPECT_EQ(seen_buttons, c.buttons);
        EXPECT_EQ(seen_default, c.def);
        // No events are processed before this check: the answer must be in the object when set_int
        // returns. The name in the table is both the trace text and the member to read.
        EXPECT_EQ(int_of(obj, c.written), 1);
        EXPECT_EQ(int_of(obj, "visible"), 0);
        // The other six members must stay unwritten, including those whose buttons this box never
        // showed.
        for (const char* other : {"ok", "cancel", "abort", "retry", "ignore", "yes", "no"})
            if (std::string(other) != c.written) {
                EXPECT_EQ(int_of(obj, other), -12345) << other;
            }
    }
    // The title and message are the same in each case, so checking the last box is enough.
    EXPECT_EQ(seen_title, "Q");
    EXPECT_EQ(seen_text, "Sure?");
}

TEST_F(MessageBox, TheApplicationsBoxIconsAndANoAnswer) {
    const struct {
        int style;
        QMessageBox::Icon icon;
    } icons[] = {{0x10, QMessageBox::Critical},
                 {0x20, QMessageBox::Question},
                 {0x30, QMessageBox::Warning},
                 {0x40, QMessageBox::Information},
                 {0, QMessageBox::NoIcon}};
    // None of these styles adds buttons, so each box has the plain OK button that this answer
    // clicks.
    answer_with(QMessageBox::Ok);
    for (const auto& c : icons) {
        // The style is part of the name in decimal, 0x10 giving "mbic16", so the styles in the
        // table must differ for the names to differ.
        const std::string name = "mbic" + std::to_string(c.style);
        const OMobj_id obj = make(
            "Keltrova.KTUImessageBoxEx " + name + " { style = " + std::to_string(c.style) + "; };",
            name.c_str());
        set_int(obj, "visible", 1);
        EXPECT_EQ(seen_icon, c.icon) << c.style;
    }
    // A box that closes with no button (it could not be shown) only clears "visible".
    answer([](QDialog&) { return 0; });
    // The handler now returns 0 without clicking anything, which stands for a box that closed
    // without a button.
    const OMobj_id none = make("Keltrova.KTUImessageBoxEx mbnone { };", "mbnone");
    set_int(none, "visible", 1);
    EXPECT_EQ(int_of(none, "visible"), 0);
    EXPECT_EQ(int_of(none, "ok"), -12345);
    EXPECT_EQ(int_of(none, "cancel"), -12345);
}

}  // namespace
