// The selection and prompt boxes: their make-up, the list's reconciliation with "strings",
// "selectedItem" and "text", the answers written back by the buttons and keys, closing, and
// modality.
#include "src/ui/ui_selection_box.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <string>

#include <gtest/gtest.h>

#include "tests/ui/dlg_test_support.h"

namespace {

using dlg_test::DlgTest;

// Boxes are made from object text, then worked with mouse and key events or by setting the
// object's values. Both ways have to leave the widgets and the object in agreement.
class SelectionBox : public DlgTest {
  protected:
    // A prompt box or an object without a window gives null here, which is why the tests assert on
    // the result before going on.
    UIselectionBox* box_of(OMobj_id obj) {
        return dynamic_cast<UIselectionBox*>(UIgetCxxHandle(obj));
    }
    UIpromptBox* prompt_of(OMobj_id obj) { return dynamic_cast<UIpromptBox*>(UIgetCxxHandle(obj)); }
    std::string edit_text(UIselectionBox* b) { return b->edit->text().toStdString(); }
};

// Two boxes are compared: one with nothing set but "visible", to show the default words and size,
// and one with its own words and a prompt long enough to decide the width.
TEST_F(SelectionBox, MadeWithTheDefaultsOrTheObjectsWordsAndTheSizeRule) {
    const OMobj_id plain = make("UI.UIselectionBox sb_plain { visible = 1; };", "sb_plain");
    UIselectionBox* b = box_of(plain);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->hasWidget());
    EXPECT_TRUE(b->widget()->isVisible());
    EXPECT_TRUE(b->widget()->isWindow());
    EXPECT_EQ(b->widget()->windowTitle().toStdString(), "sb_plain");
    EXPECT_EQ(b->prompt->text().toStdString(), "Selection: ");
    EXPECT_EQ(b->okButton->text().toStdString(), "&OK");
    EXPECT_EQ(b->applyButton->text().toStdString(), "&Apply");
    EXPECT_EQ(b->cancelButton->text().toStdString(), "&Cancel");
    int w = 0, h = 0;
    // The size rule is asked for the object, then compared with the real client area, so the rule
    // and the window's layout cannot drift apart unnoticed.
    UIselectionBoxClientSize(plain, &w, &h);
    EXPECT_EQ(h, UIaskBox::lineHeight() + 204);
    // The three buttons set the width when the prompt is shorter. Of the 28, 10 is kept at each
    // side, as the button checks below show, which leaves 8 between the buttons.
    EXPECT_EQ(w, 3 * UIaskBox::buttonWidth() + 28);
    EXPECT_EQ(b->client()->size(), QSize(w, h));
    // The button row: OK at the left, Apply in the middle, Cancel at the right, 10 from the foot.
    EXPECT_EQ(b->okButton->geometry().left(), 10);
    // QRect::right() is left + width - 1, so 1 is added to get the true edge; bottom() needs the
    // same.
    EXPECT_EQ(b->cancelButton->geometry().right() + 1, w - 10);
    EXPECT_EQ(b->okButton->geometry().bottom() + 1, h - 10);
    EXPECT_FALSE(b->widget()->windowFlags() & Qt::WindowStaysOnTopHint);

    const OMobj_id own = make(
        "UI.UIselectionBox sb_own { title = \"Pick\"; prompt = \"A very long prompt that is wider "
        "than the "
        "three buttons together: \"; okLabelString = \"Go\"; applyLabelString = \"Try\"; "
        "cancelLabelString = \"Stop\"; isModal = 1; };",
        "sb_own");
    UIselectionBox* o = box_of(own);
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->widget()->isVisible()) << "\"visible\" 0 by default";
    EXPECT_EQ(o->title, "Pick");
    EXPECT_EQ(o->okButton->text().toStdString(), "Go");
    EXPECT_EQ(o->applyButton->text().toStdString(), "Try");
    EXPECT_EQ(o->cancelButton->text().toStdString(), "Stop");
    UIselectionBoxClientSize(own, &w, &h);
    // Here the prompt is wider than the button row, so its text width plus 20 takes the place of
    // the buttons' width.
    EXPECT_EQ(w, QFontMetrics(QApplication::font()).horizontalAdvance(o->prompt->text()) + 20);
    EXPECT_TRUE(o->widget()->windowFlags() & Qt::WindowStaysOnTopHint)
        << "a modal box stays on top";
}

// "selectedItem" is held between 0 and the count less one: with five strings 99 becomes 4 and -3
// becomes 0, and an unset value selects the first item. An empty list has no selection, which
// reads as -1.
TEST_F(SelectionBox, TheListFollowsStringsAndHoldsTheSelectionToTheItems) {
    struct Case {
        const char* values;
        int rows;
        int selected;
        const char* text;
    } const cases[] = {
        {"strings = {\"a\",\"b\",\"c\",\"d\",\"e\"}; selectedItem = 2;", 5, 2, "c"},
        {"strings = {\"a\",\"b\",\"c\",\"d\",\"e\"}; selectedItem = 99;", 5, 4, "e"},
        {"strings = {\"a\",\"b\",\"c\",\"d\",\"e\"}; selectedItem = -3;", 5, 0, "a"},
        {"strings = {\"a\",\"b\",\"c\",\"d\",\"e\"};", 5, 0, "a"},
        {"strings => {};", 0, -1, ""},
        // More names than strings: the clamp takes the count given, which no item has.
        {"strings = {\"a\",\"b\"}; stringdims => 4; selectedItem = 9;", 2, -1, ""},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        // The boxes of earlier cases stay in the object tree, so each case needs a name of its own
        // for make() to find the right one.
        const std::string name = "sb_list" + std::to_string(i++);
        const OMobj_id obj =
            make("UI.UIselectionBox " + name + " { " + c.values + " };", name.c_str());
        UIselectionBox* b = box_of(obj);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->list->count(), c.rows);
        EXPECT_EQ(b->currentItem(), c.selected);
        EXPECT_EQ(edit_text(b), c.text);
        // With the whole text selected, the first key typed replaces it.
        EXPECT_EQ(b->edit->selectedText(), b->edit->text()) << "the whole edit text is selected";
    }
}

// The steps build on one another in a single box: each one starts from the values the last one
// left, so flags that are already 1 are put back to 0 before they are checked again.
TEST_F(SelectionBox, ApplyOkCancelAndTheKeysWriteTheAnswer) {
    const OMobj_id obj = make(
        "UI.UIselectionBox sb_ans { visible = 1; strings = {\"alpha\",\"beta\",\"gamma\"}; "
        "selectedItem = 1; };",
        "sb_ans");
    UIselectionBox* b = box_of(obj);
    ASSERT_NE(b, nullptr);

    // A click on a row puts its text into the field; Apply writes and stays open.
    QTest::mouseClick(b->list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      b->list->visualItemRect(b->list->item(2)).center());
    EXPECT_EQ(edit_text(b), "gamma");
    QTest::mouseClick(b->applyButton, Qt::LeftButton);
    EXPECT_EQ(str_of(obj, "text"), "gamma");
    EXPECT_EQ(int_of(obj, "selectedItem"), 2);
    EXPECT_EQ(int_of(obj, "ok"), 1);
    EXPECT_EQ(int_of(obj, "visible"), 1);
    EXPECT_TRUE(b->widget()->isVisible());

    // Typed text that is no item: written as typed, with no item selected.
    set_int(obj, "ok", 0);
    b->edit->clear();
    QTest::keyClicks(b->edit, "delta x");
    // Row 2 was selected until now. Typing alone drops the selection, before any button or key has
    // sent an answer.
    EXPECT_EQ(b->currentItem(), -1);
    QTest::keyClick(b->edit, Qt::Key_Return);
    EXPECT_EQ(str_of(obj, "text"), "delta x");
    EXPECT_EQ(int_of(obj, "selectedItem"), -1);
    EXPECT_EQ(int_of(obj, "ok"), 1);
    EXPECT_EQ(int_of(obj, "visible"), 0) << "Enter is OK, which closes the box";
    EXPECT_FALSE(b->widget()->isVisible());
    // The same window object stays bound to the handle, so "visible" can bring it back without
    // making a new one.
    EXPECT_EQ(ptr_of(obj, "cxxhandle"), b) << "hidden, not destroyed";

    // Shown again by "visible"; Escape is Cancel.
    set_int(obj, "visible", 1);
    EXPECT_TRUE(b->widget()->isVisible());
    // The key goes to the list and not to the field, to show that Escape cancels from there too.
    QTest::keyClick(b->list, Qt::Key_Escape);
    EXPECT_EQ(int_of(obj, "cancel"), 1);
    EXPECT_EQ(int_of(obj, "visible"), 0);
    EXPECT_FALSE(b->widget()->isVisible());

    // A double click on an item is Apply.
    set_int(obj, "visible", 1);
    // Enter left "ok" at 1 above; without this the check after the double click would pass
    // whatever happened.
    set_int(obj, "ok", 0);
    const QPoint row0 = b->list->visualItemRect(b->list->item(0)).center();
    // The single click selects row 0 and puts "alpha" into the field, so the double click has that
    // text to write.
    QTest::mouseClick(b->list->viewport(), Qt::LeftButton, Qt::NoModifier, row0);
    QTest::mouseDClick(b->list->viewport(), Qt::LeftButton, Qt::NoModifier, row0);
    EXPECT_EQ(str_of(obj, "text"), "alpha");
    EXPECT_EQ(int_of(obj, "selectedItem"), 0);
    EXPECT_EQ(int_of(obj, "ok"), 1);
    EXPECT_EQ(int_of(obj, "visible"), 1);

    // Closing from the caption: "visible" 0 and "cancel" 1.
    set_int(obj, "cancel", 0);
    // "cancel" was cleared first because Escape had already set it, so the 1 below can only come
    // from this close.
    b->widget()->close();
    EXPECT_EQ(int_of(obj, "visible"), 0);
    EXPECT_EQ(int_of(obj, "cancel"), 1);
    EXPECT_FALSE(b->widget()->isVisible());
}

// Three sources can disagree: "text", "selectedItem" and what the user has typed. A changed "text"
// that matches an item picks that item; otherwise "selectedItem" decides, and the field follows
// the list.
TEST_F(SelectionBox, TextAndSelectedItemChangesReconcileWithTheList) {
    const OMobj_id obj = make(
        "UI.UIselectionBox sb_rec { strings = {\"one\",\"two\",\"three\"}; selectedItem = 0; };",
        "sb_rec");
    UIselectionBox* b = box_of(obj);
    ASSERT_NE(b, nullptr);
    // The match moves the list to row 2 but leaves "selectedItem" at 0, which is why the next
    // change falls back to row 0.
    set_str(obj, "text", "three");
    EXPECT_EQ(b->currentItem(), 2);
    EXPECT_EQ(edit_text(b), "three");
    // A text that is no item: the selection stays at "selectedItem".
    set_str(obj, "text", "four");
    EXPECT_EQ(b->currentItem(), 0);
    EXPECT_EQ(edit_text(b), "one");
    set_int(obj, "selectedItem", 1);
    EXPECT_EQ(b->currentItem(), 1);
    // Any refresh gives the field the selected item's text back.
    b->edit->setText("typed");
    // The title has nothing to do with the list, yet changing it refreshes the whole box, and the
    // typed text gives way to that of row 1.
    set_str(obj, "title", "Other");
    EXPECT_EQ(edit_text(b), "two");
    // New strings replace the list.
    OMparse_buffer(obj, "strings = {\"x\",\"y\"};", 0);
    EXPECT_EQ(b->list->count(), 2);
    // "selectedItem" is still 1 and lies within the two new strings, so the selection lands on
    // "y".
    EXPECT_EQ(b->currentItem(), 1);
    EXPECT_EQ(edit_text(b), "y");
}

// One owner shell serves every round. If a way out left it disabled, the check after that round
// would fail, and so would the one at the start of the next.
TEST_F(SelectionBox, AModalBoxHoldsItsParentWhileShownAndGivesItBackOnEveryWayOut) {
    const OMobj_id owner = make("UI.UIshell sb_owner { width = 400; height = 300; };", "sb_owner");
    QWidget* owner_w = UIgetCxxHandle(owner)->widget();
    enum class Out { ok, cancel, close, invisible, not_modal_any_more, destroyed };
    int i = 0;
    for (Out out : {Out::ok, Out::cancel, Out::close, Out::invisible, Out::not_modal_any_more,
                    Out::destroyed}) {
        const std::string name = "sb_modal" + std::to_string(i++);
        SCOPED_TRACE(name);
        const OMobj_id obj =
            make("UI.UIselectionBox " + name +
                     " { parent => <-.sb_owner; isModal = 1; strings = {\"a\"}; };",
                 name.c_str());
        UIselectionBox* b = box_of(obj);
        ASSERT_NE(b, nullptr);
        // The box is modal but not yet shown, as "visible" is 0 by default; being modal alone must
        // not disable the owner.
        EXPECT_TRUE(owner_w->isEnabled());
        set_int(obj, "visible", 1);
        EXPECT_FALSE(owner_w->isEnabled());
        switch (out) {
            case Out::ok:
                QTest::mouseClick(b->okButton, Qt::LeftButton);
                break;
            case Out::cancel:
                QTest::mouseClick(b->cancelButton, Qt::LeftButton);
                break;
            case Out::close:
                b->widget()->close();
                EXPECT_EQ(int_of(obj, "cancel"), 1);
                break;
            case Out::invisible:
                set_int(obj, "visible", 0);
                break;
            case Out::not_modal_any_more:
                // The box stops being modal while it still holds its parent. Hiding that looked
                // only at the present "isModal" would leave the owner disabled for good.
                set_int(obj, "isModal", 0);
                set_int(obj, "visible", 0);
                break;
            case Out::destroyed:
                // The object goes while its box is still shown, so the owner has to be given back
                // during destruction. The pointer to the box must not be used after this.
                OMuser_destroy_obj(obj);
                break;
        }
        EXPECT_TRUE(owner_w->isEnabled());
    }
}

// Three sources of a place are tried: "x" and "y" given, a parent without them, and neither. The
// last box serves only to check that the hidden shell is never held.
TEST_F(SelectionBox, PlacedAtXyCentredOverTheParentOrByTheSystem) {
    const OMobj_id owner =
        make("UI.UIshell sb_place { x = 100; y = 80; width = 500; height = 400; };", "sb_place");
    QWidget* ow = UIgetCxxHandle(owner)->widget();
    const OMobj_id at = make("UI.UIselectionBox sb_at { x = 33; y = 44; };", "sb_at");
    EXPECT_EQ(box_of(at)->widget()->pos(), QPoint(33, 44));
    const OMobj_id centred = make("UI.UIselectionBox sb_c { parent => <-.sb_place; };", "sb_c");
    QWidget* cw = box_of(centred)->widget();
    // The origin is taken in screen coordinates because the box is a window of its own, and its
    // position is measured from the screen and not from its parent.
    const QPoint origin = ow->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(cw->x(), origin.x() + (ow->width() - cw->width()) / 2);
    EXPECT_EQ(cw->y(), origin.y() + (ow->height() - cw->height()) / 2);
    // With the hidden shell as parent a modal box never disables anything.
    const OMobj_id loose = make("UI.UIselectionBox sb_loose { isModal = 1; };", "sb_loose");
    set_int(loose, "visible", 1);
    // The box is modal and shown, but its parent is the hidden shell, so there is no user window
    // to hold.
    EXPECT_FALSE(box_of(loose)->holdsParent());
    EXPECT_TRUE(UIhiddenShellWidget()->isEnabled());
}

TEST_F(SelectionBox, OffScreenTheMethodsMakeAndChangeNothing) {
    UIoffscreenMode = 1;
    const OMobj_id obj = make("UI.UIselectionBox sb_off { visible = 1; };", "sb_off");
    EXPECT_EQ(UIgetCxxHandle(obj), nullptr);
    // The update methods are called directly with no window bound, and answer 0 for both kinds of
    // box.
    EXPECT_EQ(UIselectionBoxUpdate(obj, 0, 1), 0);
    EXPECT_EQ(UIpromptBoxUpdate(obj, OM_EVENT_INST, 1), 0);
    // Back on screen the object still has no window: an update works on an existing box and does
    // not make one late.
    UIoffscreenMode = 0;
    EXPECT_EQ(UIselectionBoxUpdate(obj, 0, 1), 0) << "no window bound";
}

// Unlike the selection box, which fills its field again on any refresh, the prompt box has no list
// to take the text from, so what the user typed must survive until "text" itself changes.
TEST_F(SelectionBox, PromptBoxKeepsTypingUntilTextChangesAndWritesItWhole) {
    const OMobj_id obj =
        make("UI.UIpromptBox pb { visible = 1; text = \"start value\"; isModal = 0; };", "pb");
    UIpromptBox* b = prompt_of(obj);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->prompt->text().toStdString(), "Prompt: ");
    EXPECT_EQ(b->edit->text().toStdString(), "start value");
    int w = 0, h = 0;
    UIpromptBoxClientSize(obj, &w, &h);
    // The same line height as in the selection box, but with 78 added where that one adds 204, as
    // there is no list to make room for.
    EXPECT_EQ(h, UIaskBox::lineHeight() + 78);

    // A refresh for another value leaves the typing alone; a new "text" replaces it.
    b->edit->setText("typed");
    set_str(obj, "title", "Name?");
    EXPECT_EQ(b->edit->text().toStdString(), "typed");
    set_str(obj, "text", "from the object");
    EXPECT_EQ(b->edit->text().toStdString(), "from the object");

    // Part of the text selected: Apply writes it whole and stays open.
    b->edit->setSelection(0, 4);
    // Only the first four characters, "from", are selected. An answer read from the selection
    // would be cut to those.
    QTest::mouseClick(b->applyButton, Qt::LeftButton);
    EXPECT_EQ(str_of(obj, "text"), "from the object");
    EXPECT_EQ(int_of(obj, "ok"), 1);
    EXPECT_TRUE(b->widget()->isVisible());

    // Apply with an empty field writes the empty text.
    b->edit->clear();
    set_int(obj, "ok", 0);
    QTest::mouseClick(b->applyButton, Qt::LeftButton);
    // An empty field is a valid answer: it replaces the old "text", and "ok" is raised as for any
    // other.
    EXPECT_EQ(str_of(obj, "text"), "");
    EXPECT_EQ(int_of(obj, "ok"), 1);

    // Enter in the field is OK; Escape is Cancel.
    b->edit->insert(QString::fromUtf8("Grüße aus Köln"));
    // Key_Enter is the keypad's key; the selection box test above sends Key_Return, so both forms
    // of Enter are covered. The accented letters check that the text reaches the object as UTF-8.
    QTest::keyClick(b->edit, Qt::Key_Enter);
    EXPECT_EQ(str_of(obj, "text"), "Grüße aus Köln");
    EXPECT_EQ(int_of(obj, "visible"), 0);
    EXPECT_FALSE(b->widget()->isVisible());
    // Enter hid the box, so it has to be shown again before Escape can be tried on it.
    set_int(obj, "visible", 1);
    QTest::keyClick(b->edit, Qt::Key_Escape);
    EXPECT_EQ(int_of(obj, "cancel"), 1);
    EXPECT_EQ(int_of(obj, "visible"), 0);
}

// The selection box test goes through all the ways out; here one round by OK shows that the prompt
// box keeps the same rule.
TEST_F(SelectionBox, AModalPromptBoxGivesItsParentBackOnOk) {
    const OMobj_id owner = make("UI.UIshell pb_owner { width = 300; height = 200; };", "pb_owner");
    QWidget* ow = UIgetCxxHandle(owner)->widget();
    const OMobj_id obj =
        make("UI.UIpromptBox pb_m { parent => <-.pb_owner; isModal = 1; };", "pb_m");
    // The parent is disabled at this point and not when the box is made, since the box starts
    // invisible.
    set_int(obj, "visible", 1);
    EXPECT_FALSE(ow->isEnabled());
    QTest::mouseClick(prompt_of(obj)->okButton, Qt::LeftButton);
    EXPECT_TRUE(ow->isEnabled());
    EXPECT_EQ(int_of(obj, "ok"), 1);
}

}  // namespace
