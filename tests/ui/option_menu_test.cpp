// Option menus: the active items listed with their row map, the shown choice clamped without
// correcting the object, the choice written only when the list closes, and the label's room.
#include <QAbstractItemView>
#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/ui/ui_access.h"
#include "src/ui/ui_combo_box.h"
#include "src/ui/ui_option_menu.h"
#include "tests/ui/choice_test_support.h"

namespace {

// Builds option menus from command items and follows the chosen item between the object's
// "selectedItem", the items' "set" flags and the drop-down's current row. menu() makes the items
// and the menu in the host window and remembers the object in menu_. Rows and items are numbered
// separately, since inactive items get no row; rowItems leads from a row to its item. The
// drop-down shows a corrected choice without changing the object, and a user's choice reaches the
// object when the list closes.
class OptionMenus : public choice_test::ChoiceTest {
  protected:
    void SetUp() override {
        choice_test::ChoiceTest::SetUp();
        host(500, 500);
    }
    UIoptionMenu* menu(const std::string& prefix, const std::vector<int>& sets,
                       const std::string& values, const std::vector<int>& actives = {}) {
        const int n = static_cast<int>(sets.size());
        make(items(prefix, sets, actives) + "UI.UIoptionMenu om_" + prefix +
                 " { parent => <-.host; width = 220; height = 26; " + cmd_list(prefix, n) + " " +
                 values + " };",
             ("om_" + prefix).c_str());
        // Set on each call, also when no window was made, so after a second call menu_ means the
        // newer menu.
        menu_ = OMfind_str_subobj(OMinst_obj, ("om_" + prefix).c_str(), 0);
        return dynamic_cast<UIoptionMenu*>(UIgetCxxHandle(menu_));
    }
    static QStringList rows(const UIoptionMenu* m) {
        QStringList out;
        for (int i = 0; i < m->dropDown->count(); ++i) out << m->dropDown->itemText(i);
        return out;
    }
    OMobj_id menu_ = OMnull_obj;
};

TEST_F(OptionMenus, TheShownChoiceIsClampedAndTheObjectLeftAsItIs) {
    // With five items 7 is shown as row 4, and -3 as row 0. In the third case item 2 is inactive,
    // so the rows stand for items 0, 1 and 3, and the choice falls back to the first row rather
    // than to a neighbour.
    struct Case {
        std::vector<int> sets, actives;
        int selected;
        int row;
        std::vector<int> sets_after;
    } const cases[] = {
        {{0, 0, 0, 0, 0}, {}, 7, 4, {0, 0, 0, 0, 1}},
        {{0, 0, 0}, {}, -3, 0, {1, 0, 0}},
        {{0, 1, 0, 1}, {1, 1, 0, 1}, 2, 0, {1, 0, 0, 0}},  // the chosen item is inactive
        {{0, 0, 1}, {}, 2, 2, {0, 0, 1}},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string prefix = "s" + std::to_string(i++) + "_";
        SCOPED_TRACE(prefix);
        UIoptionMenu* m = menu(prefix, c.sets, "selectedItem = " + std::to_string(c.selected) + ";", c.actives);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->dropDown->currentIndex(), c.row);
        // The value out of range stays in the object; only the display and the flags are
        // corrected.
        EXPECT_EQ(int_of(menu_, "selectedItem"), c.selected);
        // The flags follow the row shown, not the flags given: in the third case items 1 and 3
        // lose theirs and item 0 gets one.
        EXPECT_EQ(sets_of(prefix, static_cast<int>(c.sets.size())), c.sets_after);
    }
}

TEST_F(OptionMenus, InactiveItemsAreLeftOutAndRowsMapToTheirItems) {
    UIoptionMenu* m = menu("i", {0, 1, 0, 0}, "selectedItem = 1;", {0, 1, 0, 1});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(rows(m), (QStringList{"i 1", "i 3"}));
    // Item 1 is in row 0 and item 3 in row 1. Using a row number as an item index would choose the
    // wrong item here.
    EXPECT_EQ(m->rowItems, (std::vector<int>{1, 3}));
    // Choosing the second row in the open list writes its item's index when the list closes.
    m->dropDown->showPopup();
    QApplication::processEvents();
    QAbstractItemView* view = m->dropDown->view();
    // The list opens at row 0, the chosen item 1. Down moves to row 1 and Return closes the list
    // with it, so rowItems[1], which is 3, is written.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(int_of(menu_, "selectedItem"), 3);
    EXPECT_EQ(sets_of("i", 4), (std::vector<int>{0, 0, 0, 1}));
    // The current index is still a row, so it is 1 although the object now says 3.
    EXPECT_EQ(m->dropDown->currentIndex(), 1);
}

TEST_F(OptionMenus, OnlyTheClosingListWritesTheChoice) {
    UIoptionMenu* m = menu("k", {1, 0, 0}, "selectedItem = 0;");
    ASSERT_NE(m, nullptr);
    // The sequence number reveals a write even when the value written is the same as before, which
    // comparing the value alone would miss.
    const int seq = seq_of(menu_, "selectedItem");
    m->dropDown->setFocus();
    // With the list closed, the Down key moves the drop-down to the next row without opening it.
    // The display changes, but the object must not.
    QTest::keyClick(m->dropDown, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(m->dropDown->currentIndex(), 1);
    EXPECT_EQ(seq_of(menu_, "selectedItem"), seq);
    EXPECT_EQ(int_of(menu_, "selectedItem"), 0);
    // The next refresh shows the object's choice again.
    ASSERT_TRUE(apply_text("om_k { label = \"Pick\"; };"));
    QApplication::processEvents();
    EXPECT_EQ(m->dropDown->currentIndex(), 0);
    // A list closed with nothing chosen writes nothing.
    m->dropDown->setCurrentIndex(-1);
    // No row is current when the list opens, and it is closed without choosing one, so there is no
    // item to write.
    m->dropDown->showPopup();
    m->dropDown->hidePopup();
    QApplication::processEvents();
    EXPECT_EQ(seq_of(menu_, "selectedItem"), seq);
}

TEST_F(OptionMenus, TheDropDownTakesTheRoomTheLabelLeaves) {
    UIoptionMenu* m = menu("g", {0, 0}, "label = \"Component\";");
    ASSERT_NE(m, nullptr);
    // The drop-down starts 5 pixels after the label and takes the rest: a label of 60 gives x 65
    // and width 155. A label of 200 would leave only 15 pixels, so the width becomes 40 and x is
    // counted back from the right edge, 220 - 40 = 180. In a window of 30 the same rule gives x
    // -10.
    struct Case {
        int window_width, label_width;
        QRect rect;
    } const cases[] = {
        {220, 200, QRect(180, 0, 40, 26)},  // never narrower than 40: it overlaps the label
        {220, 0, QRect(0, 0, 220, 26)},     // no label: the whole width
        {220, 60, QRect(65, 0, 155, 26)},   // 5 pixels after the label
        {30, 0, QRect(-10, 0, 40, 26)},
    };
    for (const Case& c : cases) {
        m->widget()->resize(c.window_width, 26);
        // Set directly, so that the expected rectangles do not depend on the font that would
        // measure the label.
        m->labelWidth = c.label_width;
        EXPECT_EQ(m->comboRect(), c.rect) << c.window_width << " " << c.label_width;
    }
    // Back to the width the menu was made with, since the last case left the window at 30.
    m->widget()->resize(220, 26);
    // Hiding the label gives the drop-down the whole window.
    set_int(menu_, "optionLabel", 0);
    QApplication::processEvents();
    // A hidden label is emptied, although the object still has its text "Component", so no room is
    // kept for it.
    EXPECT_TRUE(m->labelText.isEmpty());
    EXPECT_EQ(m->dropDown->geometry().x(), 0);
    EXPECT_EQ(m->dropDown->geometry().width(), m->widget()->width());
}

TEST_F(OptionMenus, TheLabelIsTheObjectsOrItsName) {
    UIoptionMenu* named = menu("n", {0}, "");
    ASSERT_NE(named, nullptr);
    // Without a label of its own the menu shows the object's name, prefix included.
    EXPECT_EQ(named->labelText, "om_n");
    UIoptionMenu* labelled = menu("l", {0}, "label = \"Level\";");
    ASSERT_NE(labelled, nullptr);
    EXPECT_EQ(labelled->labelText, "Level");
    // Only a position right of the edge is asked for, because the label's exact width depends on
    // the font.
    EXPECT_GT(labelled->dropDown->geometry().x(), 0);
}

TEST_F(OptionMenus, NoWindowOffScreen) {
    UIoffscreenMode = 1;
    EXPECT_EQ(menu("x", {0, 1}, ""), nullptr);
    // The object exists even though menu() returned null, and asking for its window directly gives
    // 0 as well.
    EXPECT_EQ(UIoptionMenuCreate(menu_), 0);
}

}  // namespace
