// Radio boxes: the choice reconciled between "selectedItem" and the items' "set", clicks that
// move it, out-of-range indices undone, the button layout and its rebuilds.
#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QStatusBar>
#include <QTest>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/ui/ui_access.h"
#include "src/ui/ui_option_boxes.h"
#include "src/ui/ui_shell.h"
#include "tests/ui/choice_test_support.h"

namespace {

// Checks that three views of one choice stay in step: the box's "selectedItem", the "set" flags of
// the items in its list, and the button shown as checked. A test builds the items and a box over
// them with radio(), changes one of the views by a click or a write, processes events and reads
// the other two. The layout tests compare button positions worked out from the item size, the
// margin and the slot number. Slots count list elements, so an element without a button still uses
// up an index.
class RadioBoxes : public choice_test::ChoiceTest {
  protected:
    void SetUp() override {
        choice_test::ChoiceTest::SetUp();
        host(500, 500);
    }
    // Makes one item for each entry of sets, named by the prefix and its number, and a box listing
    // them in that order. The items stand first in the text because the box's list refers to them.
    // A prefix must be new within the test, or names would clash.
    UIradioBox* radio(const std::string& prefix, const std::vector<int>& sets, const std::string& values,
                      const std::vector<int>& actives = {}) {
        const int n = static_cast<int>(sets.size());
        make(items(prefix, sets, actives) + "UI.UIradioBox rb_" + prefix +
                 " { parent => <-.host; width = 200; height = 300; " + cmd_list(prefix, n) + " " +
                 values + " };",
             ("rb_" + prefix).c_str());
        // Kept even when the box has no window and null is returned. The next call replaces it, so
        // box_ means the box made last.
        box_ = OMfind_str_subobj(OMinst_obj, ("rb_" + prefix).c_str(), 0);
        return dynamic_cast<UIradioBox*>(UIgetCxxHandle(box_));
    }
    // Gives the slot of the checked button, -1 for none and -2 for several, so one comparison also
    // proves the choice is exclusive. Slots without a button are passed over.
    static int checked_slot(const UIradioBox* box) {
        int found = -1;
        for (int i = 0; i < box->itemCount; ++i)
            if (OptionButton* b = box->buttonAt(i); b && b->button->isChecked()) {
                if (found != -1) return -2;  // more than one
                found = i;
            }
        return found;
    }
    static void click(OptionButton* b) {
        ASSERT_NE(b, nullptr);
        // The point is near the left edge at half height, so it stays on the button however short
        // its label is.
        QTest::mouseClick(b->button, Qt::LeftButton, {}, QPoint(6, b->button->height() / 2));
        QApplication::processEvents();
    }
    OMobj_id box_ = OMnull_obj;
};

TEST_F(RadioBoxes, TheChoiceIsReconciledWithTheItemsFlags) {
    // The first three fields are not all inputs: sets and selected go in, the rest is expected
    // afterwards. In the last row -4 names no item, so the flag of slot 2 decides and
    // "selectedItem" becomes 2.
    struct Case {
        std::vector<int> sets;
        int selected;
        std::vector<int> sets_after;
        int selected_after;
        int checked;
    } const cases[] = {
        {{1, 0, 1}, 2, {0, 0, 1}, 2, 2},          // a valid index wins over the flags
        {{0, 1, 0, 1}, -1, {0, 1, 0, 0}, 1, 1},   // without one the first flag wins
        {{0, 0, 0}, 1, {0, 1, 0}, 1, 1},          // the index sets its item's flag
        {{0, 0, 0}, -1, {0, 0, 0}, -1, -1},       // nothing chosen at all
        {{0, 1, 0}, 7, {0, 1, 0}, 1, 1},          // an index beyond the items is not used
        {{0, 0, 1}, -4, {0, 0, 1}, 2, 2},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string prefix = "a" + std::to_string(i++) + "_";
        SCOPED_TRACE(prefix);
        UIradioBox* box = radio(prefix, c.sets, "selectedItem = " + std::to_string(c.selected) + ";");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(sets_of(prefix, static_cast<int>(c.sets.size())), c.sets_after);
        EXPECT_EQ(int_of(box_, "selectedItem"), c.selected_after);
        EXPECT_EQ(box->selectedIndex, c.checked);
        EXPECT_EQ(checked_slot(box), c.checked);
    }
}

TEST_F(RadioBoxes, AnEmptyListMakesNoButtonsAndWritesNothing) {
    make("UI.UIradioBox rb { parent => <-.host; selectedItem = -1; };", "rb");
    const OMobj_id obj = OMfind_str_subobj(OMinst_obj, "rb", 0);
    const int seq = seq_of(obj, "selectedItem");
    auto* box = dynamic_cast<UIradioBox*>(UIgetCxxHandle(obj));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->itemCount, 0);
    EXPECT_TRUE(box->buttons.empty());
    EXPECT_EQ(seq_of(obj, "selectedItem"), seq);
}

TEST_F(RadioBoxes, AClickMovesTheChoiceInOneContext) {
    UIradioBox* box = radio("c", {0, 1, 0, 0, 0}, "selectedItem = 1;");
    ASSERT_NE(box, nullptr);
    click(box->buttonAt(4));
    // The click both sets the flag of slot 4 and clears that of slot 1; the box does the clearing,
    // as the test writes neither.
    EXPECT_EQ(sets_of("c", 5), (std::vector<int>{0, 0, 0, 0, 1}));
    EXPECT_EQ(int_of(box_, "selectedItem"), 4);
    EXPECT_EQ(checked_slot(box), 4);
    // Clicking the chosen button again leaves it chosen.
    click(box->buttonAt(4));
    EXPECT_EQ(checked_slot(box), 4);
    EXPECT_EQ(int_of(box_, "selectedItem"), 4);
}

TEST_F(RadioBoxes, AnIndexFromTheObjectMovesTheChoiceOrIsUndone) {
    UIradioBox* box = radio("o", {1, 0, 0}, "selectedItem = 0;");
    ASSERT_NE(box, nullptr);
    set_int(box_, "selectedItem", 2);
    QApplication::processEvents();
    EXPECT_EQ(checked_slot(box), 2);
    EXPECT_EQ(sets_of("o", 3), (std::vector<int>{0, 0, 1}));
    // Valid slots are 0 to 2, so 3 is the first index past the end. The bad number is not just
    // ignored: the object's own value is put back to 2, the last good choice.
    for (int bad : {3, 250, -7}) {
        SCOPED_TRACE(bad);
        set_int(box_, "selectedItem", bad);
        QApplication::processEvents();
        EXPECT_EQ(int_of(box_, "selectedItem"), 2);
        EXPECT_EQ(checked_slot(box), 2);
    }
}

TEST_F(RadioBoxes, ButtonsAreLaidOutInAColumnOrARow) {
    UIradioBox* col = radio("v", {0, 0, 0}, "itemHeight = 25;");
    ASSERT_NE(col, nullptr);
    // The first button's place is taken as found, and the others are measured from it.
    const int top = col->buttonAt(0)->button->y();
    for (int i = 0; i < 3; ++i) {
        const QRect r = col->buttonAt(i)->button->geometry();
        // The width is the box's 200 less a margin of 2 on both sides. The rows follow without a
        // gap, so slot 2 begins 50 below the first.
        EXPECT_EQ(r, QRect(2, top + 25 * i, 196, 25)) << i;
    }
    UIradioBox* row = radio("h", {0, 0, 0}, "orientation = 1; itemWidth = 40;");
    ASSERT_NE(row, nullptr);
    // A row has a gap of 2 between buttons, unlike the column: items 40 wide start at 2, 44 and
    // 86.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(row->buttonAt(i)->button->x(), 2 + 42 * i) << i;
    // Growing the row: the new buttons go at the places of their slots.
    const OMobj_id h = box_;
    // The new items h3 and h4 have to exist before the longer list is applied, because that list
    // refers to them.
    OMparse_buffer(OMinst_obj, items("h", {-1, -1, -1, 0, 0}).c_str(), 0);
    std::vector<QAbstractButton*> before;
    // Remembered as addresses, to show later that growing the list keeps the old buttons instead
    // of making them anew.
    for (int i = 0; i < 3; ++i) before.push_back(row->buttonAt(i)->button);
    ASSERT_TRUE(apply_text("rb_h { " + cmd_list("h", 5) + " };"));
    QApplication::processEvents();
    ASSERT_EQ(row->itemCount, 5);
    EXPECT_EQ(row->buttonAt(3)->button->x(), 2 + 3 * 42);
    EXPECT_EQ(row->buttonAt(4)->button->x(), 2 + 4 * 42);
    EXPECT_EQ(row->buttonAt(4)->button->text(), "h 4");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(row->buttonAt(i)->button, before[i]) << "kept " << i;
    // A layout value lays every button out again, as the user sees them.
    set_int(h, "itemWidth", 50);
    QApplication::processEvents();
    ASSERT_EQ(row->itemCount, 5);
    for (int i = 0; i < 5; ++i) {
        const QRect r = row->buttonAt(i)->button->geometry();
        // The step is now 50 + 2, which puts slot 4 at 210. That is past the box's width of 200,
        // so the row neither wraps nor shrinks to fit.
        EXPECT_EQ(r.x(), 2 + 52 * i) << i;
        EXPECT_EQ(r.width(), 50) << i;
        EXPECT_EQ(row->buttonAt(i)->button->text(), QString("h %1").arg(i)) << i;
    }
}

TEST_F(RadioBoxes, ElementsThatAreNoCommandItemsGetNoButton) {
    // The capture has to start before the box is made, since the complaint about the stray element
    // is written during creation.
    testing::internal::CaptureStderr();
    make(items("n", {0, 0}) + "group stray { string label = \"stray\"; };\n"
         "UI.UIradioBox rb { parent => <-.host; width = 100; height = 100; "
         "cmdList => {<-.n0, <-.stray, <-.n1}; selectedItem = 2; };",
         "rb");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[UIradioBox]: Element not UIoption.\n"), std::string::npos) << said;
    auto* box = dynamic_cast<UIradioBox*>(UIgetCxxHandle(OMfind_str_subobj(OMinst_obj, "rb", 0)));
    ASSERT_NE(box, nullptr);
    // All three elements count, the stray one included. Index 2 in "selectedItem" therefore means
    // n1, the second real item, as the flags at the end confirm.
    ASSERT_EQ(box->itemCount, 3);
    EXPECT_EQ(box->buttonAt(1), nullptr);
    // The button after the gap takes the gap's place.
    EXPECT_EQ(box->buttonAt(2)->button->y(), box->buttonAt(0)->button->geometry().bottom() + 1);
    EXPECT_EQ(checked_slot(box), 2);
    EXPECT_EQ(sets_of("n", 2), (std::vector<int>{0, 1}));
}

TEST_F(RadioBoxes, ClicksBeyondTheCommandRangeWriteNothing) {
    std::vector<int> sets(203, 0);
    // Slots run from 0 to 202, which puts the last two beyond 200, the highest slot whose click is
    // written.
    UIradioBox* box = radio("w", sets, "orientation = 1; itemWidth = 2; selectedItem = 0;");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->itemCount, 203);
    const int seq = seq_of(box_, "selectedItem");
    // Uses click() on the button, which needs no position. With a step of 2 + 2 this slot would
    // start at 806, far outside a box 200 wide.
    box->buttonAt(201)->button->click();
    QApplication::processEvents();
    // An unchanged sequence number shows that nothing was written at all, which comparing the
    // value alone would not, as the same 0 might have been stored again.
    EXPECT_EQ(seq_of(box_, "selectedItem"), seq);
    EXPECT_EQ(int_of(box_, "selectedItem"), 0);
    box->buttonAt(200)->button->click();
    QApplication::processEvents();
    EXPECT_EQ(int_of(box_, "selectedItem"), 200);
}

TEST_F(RadioBoxes, InactiveItemsAndBoxesAreDisabled) {
    // The third item's -1 is expected to behave like 1: its button is enabled, and just the item
    // with 0 is switched off.
    UIradioBox* box = radio("d", {0, 0, 0}, "active = 0;", {1, 0, -1});
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->widget()->isEnabled());
    // The buttons' own states, apart from the box's.
    EXPECT_TRUE(box->buttonAt(0)->button->isEnabledTo(box->widget()));
    EXPECT_FALSE(box->buttonAt(1)->button->isEnabledTo(box->widget()));
    EXPECT_TRUE(box->buttonAt(2)->button->isEnabledTo(box->widget()));
    set_int(box_, "active", 1);
    QApplication::processEvents();
    EXPECT_TRUE(box->widget()->isEnabled());
}

TEST_F(RadioBoxes, NoWindowOffScreen) {
    UIoffscreenMode = 1;
    EXPECT_EQ(radio("x", {0, 1}, ""), nullptr);
    // radio() has stored the object's id despite the null result, so the create method can be
    // called directly as well; it answers 0.
    EXPECT_EQ(UIradioBoxCreate(box_), 0);
}

}  // namespace

namespace {

// A fixture without the 500 x 500 host, because here the shell is the box's parent.
class RadioBoxStatus : public choice_test::ChoiceTest {};

TEST_F(RadioBoxStatus, ThePointerOverAButtonShowsItsItemsMessageInTheShell) {
    const OMobj_id sh = make("UI.UIshell sh { showStatusBar = 1; width = 300; height = 200; };", "sh");
    make("UI.UIoption m0 { label = \"Linear\"; message = \"Values on a linear scale\"; };\n"
         "UI.UIoption m1 { label = \"Log\"; };\n"
         "UI.UIradioBox rb { parent => <-.sh; width = 150; height = 80; cmdList => {<-.m0, <-.m1}; };",
         "m0");
    auto* shell = dynamic_cast<UIshell*>(UIgetCxxHandle(sh));
    auto* box = dynamic_cast<UIradioBox*>(UIgetCxxHandle(OMfind_str_subobj(OMinst_obj, "rb", 0)));
    ASSERT_NE(shell, nullptr);
    ASSERT_NE(box, nullptr);
    const QPointF at(4, 4);
    // The event is made and sent by hand, so the real pointer does not matter. sendEvent delivers
    // it before returning, and the message can be read at once.
    QEnterEvent into_first(at, at, at);
    QApplication::sendEvent(box->buttonAt(0)->button, &into_first);
    EXPECT_EQ(shell->statusBar()->currentMessage().toStdString(), "Values on a linear scale");
    // An item without a message clears the text.
    QEnterEvent into_second(at, at, at);
    // No leave event is sent in between, so entering the second button must itself remove the
    // first one's message.
    QApplication::sendEvent(box->buttonAt(1)->button, &into_second);
    EXPECT_EQ(shell->statusBar()->currentMessage().toStdString(), "");
}

}  // namespace
