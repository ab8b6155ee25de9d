// Lists: rows from "strings", the single choice clamped into the rows and written back, the
// multiple choice stored ascending, selections reconciled with the object, and clicks.
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/ui/ui_access.h"
#include "src/ui/ui_lists.h"
#include "tests/ui/choice_test_support.h"

namespace {

class Lists : public choice_test::ChoiceTest {
  protected:
    void SetUp() override {
        choice_test::ChoiceTest::SetUp();
        // The host has to exist before a case makes its list, because the lists name it as their
        // parent.
        host(400, 400);
    }
    static QStringList rows_of(const ListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    // Rows are walked from the top, so the result is ascending whatever the order of selecting.
    // The order stored in the object therefore needs its own check.
    static std::vector<int> selected_rows(const ListWidget* list) {
        std::vector<int> out;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected()) out.push_back(i);
        return out;
    }
    // The item's rectangle is in viewport coordinates, so the click goes to the viewport and not
    // to the list itself. The row must be scrolled into view, or its centre lies outside. Handling
    // the events afterwards lets a refresh caused by the click finish before the caller checks
    // anything.
    static void click_row(ListWidget* list, int row, Qt::KeyboardModifiers keys = {}) {
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, keys, r.center());
        QApplication::processEvents();
    }
};

constexpr const char* kFour = "strings = {\"alpha\", \"beta\", \"gamma\", \"delta\"};";

TEST_F(Lists, SingleChoiceIsClampedIntoTheRows) {
    // A value past the end is pulled back and written: 10 with four rows becomes 3. A negative one
    // means no choice and stays as it is, -5, with no text set. Without rows there is nothing to
    // clamp to, so 2 stays 2 and no row is selected.
    struct Case {
        std::string values;
        int row;               // selected row, -1 none
        int selected_item;     // "selectedItem" afterwards
        const char* text;      // "selectedText" afterwards
    } const cases[] = {
        {std::string(kFour) + " selectedItem = 10;", 3, 3, "delta"},
        {std::string(kFour) + " selectedItem = 1;", 1, 1, "beta"},
        {std::string(kFour) + " selectedItem = -5;", -1, -5, "<unset>"},
        {"selectedItem = 2;", -1, 2, "<unset>"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        const std::string name = "l" + std::to_string(i++);
        const OMobj_id obj = make("UI.UIlist " + name + " { parent => <-.host; width = 150; height = 90; " +
                                      c.values + " };",
                                  name.c_str());
        // The cast gives null both for a missing window and for one of another class, so the
        // single ASSERT after it covers both.
        auto* list = dynamic_cast<UIlist*>(UIgetCxxHandle(obj));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list->listBox, nullptr);
        EXPECT_EQ(list->listBox->currentRow(), c.row);
        EXPECT_EQ(int_of(obj, "selectedItem"), c.selected_item);
        EXPECT_EQ(str_of(obj, "selectedText"), c.text);
    }
}

TEST_F(Lists, TheListFillsItsWindowAndScrollsToTheWidestRow) {
    const OMobj_id obj = make("UI.UIlist l { parent => <-.host; x = 10; y = 20; width = 150; "
                              "height = 90; " + std::string(kFour) + " };",
                              "l");
    auto* list = dynamic_cast<UIlist*>(UIgetCxxHandle(obj));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->widget()->geometry(), QRect(10, 20, 150, 90));
    // The list box sits 2 pixels inside its window on each side: 150 - 4 = 146 and 90 - 4 = 86.
    EXPECT_EQ(list->listBox->geometry(), QRect(2, 2, 146, 86));
    EXPECT_EQ(rows_of(list->listBox), (QStringList{"alpha", "beta", "gamma", "delta"}));
    const QFontMetrics fm(list->listBox->font());
    int widest = 0;
    // The widest row is measured with the list box's own font, as the extent depends on it; the
    // list adds 4 pixels to that.
    for (const char* s : {"alpha", "beta", "gamma", "delta"}) widest = std::max(widest, fm.horizontalAdvance(s));
    EXPECT_EQ(list->listBox->horizontalExtent, widest + 4);
    set_int(obj, "width", 200);
    QApplication::processEvents();
    // Only the width was changed: 200 - 4 = 196, while the height stays 86.
    EXPECT_EQ(list->listBox->geometry(), QRect(2, 2, 196, 86));
}

TEST_F(Lists, AClickWritesTheRowAndItsTextTogether) {
    const OMobj_id obj = make("UI.UIlist l { parent => <-.host; width = 150; height = 120; " +
                                  std::string(kFour) + " };",
                              "l");
    auto* list = dynamic_cast<UIlist*>(UIgetCxxHandle(obj));
    ASSERT_NE(list, nullptr);
    click_row(list->listBox, 2);
    EXPECT_EQ(int_of(obj, "selectedItem"), 2);
    EXPECT_EQ(str_of(obj, "selectedText"), "gamma");
    // The refresh that follows rebuilt the rows and shows the same choice.
    EXPECT_EQ(rows_of(list->listBox).size(), 4);
    EXPECT_EQ(list->listBox->currentRow(), 2);
    // A choice from the object moves the row.
    set_int(obj, "selectedItem", 0);
    QApplication::processEvents();
    EXPECT_EQ(list->listBox->currentRow(), 0);
    // Here the object gave just the row number; the list itself filled in the matching text.
    EXPECT_EQ(str_of(obj, "selectedText"), "alpha");
}

TEST_F(Lists, TheListsOwnFaceIsTakenOnceWhenMade) {
    const OMobj_id obj = make("UI.UIlist l { parent => <-.host; font = \"Monospace\"; " +
                                  std::string(kFour) + " };",
                              "l");
    auto* list = dynamic_cast<UIlist*>(UIgetCxxHandle(obj));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->listBox->font().family(), "Monospace");
    ASSERT_TRUE(apply_text("l { font = \"Serif\"; };"));
    // Events are handled first so that a refresh caused by the new font has had its chance to
    // change the face.
    QApplication::processEvents();
    EXPECT_EQ(list->listBox->font().family(), "Monospace");
}

TEST_F(Lists, InactiveListsAreDisabled) {
    const OMobj_id obj = make("UI.UIlist l { parent => <-.host; active = 0; " + std::string(kFour) + " };", "l");
    auto* list = dynamic_cast<UIlist*>(UIgetCxxHandle(obj));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->listBox->isEnabled());
    set_int(obj, "active", 1);
    QApplication::processEvents();
    EXPECT_TRUE(list->listBox->isEnabled());
}

constexpr const char* kSix =
    "strings = {\"r0\", \"r1\", \"r2\", \"r3\", \"r4\", \"r5\"};";

TEST_F(Lists, MultipleChoiceIsStoredAscendingWithItsTexts) {
    // Rows that do not exist are dropped here, not clamped as in the single list: of {9, 2} with
    // six rows 2 remains, and of {-1, 3} 3 remains. The cleaned, sorted rows are written back when
    // the list is made, so {5, 1} reads as {1, 5} afterwards, with the texts in the same order.
    struct Case {
        const char* selection;
        std::vector<int> rows;
        std::vector<std::string> texts;
    } const cases[] = {
        {"selectedItems = {5, 1};", {1, 5}, {"r1", "r5"}},
        {"selectedItems = {9, 2};", {2}, {"r2"}},
        {"selectedItems = {-1, 3};", {3}, {"r3"}},
        {"", {}, {}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        const std::string name = "m" + std::to_string(i++);
        const OMobj_id obj = make("UI.UImultiList " + name + " { parent => <-.host; height = 150; " +
                                      kSix + " " + c.selection + " };",
                                  name.c_str());
        auto* list = dynamic_cast<UImultiList*>(UIgetCxxHandle(obj));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->rowCount, 6);
        EXPECT_EQ(selected_rows(list->listBox), c.rows);
        EXPECT_EQ(ints_of(obj, "selectedItems"), c.rows);
        EXPECT_EQ(strs_of(obj, "selectedText"), c.texts);
    }
}

TEST_F(Lists, MultipleChoiceByClicksWithControlAndShift) {
    const OMobj_id obj =
        make("UI.UImultiList m { parent => <-.host; height = 150; " + std::string(kSix) + " };", "m");
    auto* list = dynamic_cast<UImultiList*>(UIgetCxxHandle(obj));
    ASSERT_NE(list, nullptr);
    click_row(list->listBox, 4);
    // The control click adds row 1 to row 4. The rows were clicked as 4, 1 but are stored as 1, 4.
    click_row(list->listBox, 1, Qt::ControlModifier);
    EXPECT_EQ(ints_of(obj, "selectedItems"), (std::vector<int>{1, 4}));
    EXPECT_EQ(strs_of(obj, "selectedText"), (std::vector<std::string>{"r1", "r4"}));
    // The shift click selects the range from the last clicked row, 1, to row 3 and replaces the
    // earlier choice, so row 4 is no longer selected.
    click_row(list->listBox, 3, Qt::ShiftModifier);
    EXPECT_EQ(ints_of(obj, "selectedItems"), (std::vector<int>{1, 2, 3}));
}

TEST_F(Lists, ASelectionFromTheObjectIsShownWithoutBeingWrittenBack) {
    const OMobj_id obj = make("UI.UImultiList m { parent => <-.host; height = 150; " +
                                  std::string(kSix) + " selectedItems = {0}; };",
                              "m");
    auto* list = dynamic_cast<UImultiList*>(UIgetCxxHandle(obj));
    ASSERT_NE(list, nullptr);
    // The number is taken after the list is made, because the making may write the texts itself.
    const int text_seq = seq_of(obj, "selectedText");
    const int stored_rows = list->rowCount;
    // The values are unsorted and 17 is beyond the six rows. If the list wrote its selection back,
    // the object would hold {2, 4}; the checks below want rows 2 and 4 shown and {4, 2, 17} left
    // untouched.
    const int items[] = {4, 2, 17};
    ASSERT_EQ(OMset_array(OMfind_str_subobj(obj, "selectedItems", 0), DTYPE_INT,
                          const_cast<int*>(items), 3, OM_SET_ARRAY_COPY),
              1);
    QApplication::processEvents();
    EXPECT_EQ(selected_rows(list->listBox), (std::vector<int>{2, 4}));
    // An unchanged sequence number shows that the texts were not written at all, not even with
    // equal values.
    EXPECT_EQ(seq_of(obj, "selectedText"), text_seq);
    EXPECT_EQ(ints_of(obj, "selectedItems"), (std::vector<int>{4, 2, 17}));
    EXPECT_EQ(list->rowCount, stored_rows);
}

TEST_F(Lists, MultipleListRefreshKeepsTheScrollPosition) {
    std::string strings = "strings = {";
    // The comma goes before each string but the first, which gives "s0", "s1" and so on up to
    // "s39".
    for (int i = 0; i < 40; ++i) strings += (i ? ", \"s" : "\"s") + std::to_string(i) + "\"";
    strings += "};";
    const OMobj_id obj = make("UI.UImultiList m { parent => <-.host; height = 80; " + strings + " };", "m");
    auto* list = dynamic_cast<UImultiList*>(UIgetCxxHandle(obj));
    ASSERT_NE(list, nullptr);
    // The pending events are handled before scrolling, so that the scroll bar has its range by
    // then.
    QApplication::processEvents();
    list->listBox->verticalScrollBar()->setValue(12);
    // A scroll bar clamps what it is given, so this makes sure 12 was really reached; otherwise
    // the last check would compare against a position that was never set.
    ASSERT_EQ(list->listBox->verticalScrollBar()->value(), 12);
    ASSERT_EQ(OMset_str_array_val(OMfind_str_subobj(obj, "strings", 0), 3, "changed"), 1);
    QApplication::processEvents();
    // The new text proves that the refresh took place. Without it an unchanged scroll position
    // would say nothing.
    EXPECT_EQ(list->listBox->item(3)->text(), "changed");
    EXPECT_EQ(list->listBox->verticalScrollBar()->value(), 12);
}

TEST_F(Lists, OffScreenOnlyTheMultipleListIsMade) {
    // The mode is set before both lists are made, and neither is given a parent.
    UIoffscreenMode = 1;
    const OMobj_id single = make("UI.UIlist l { " + std::string(kFour) + " };", "l");
    const OMobj_id multi = make("UI.UImultiList m { " + std::string(kFour) + " };", "m");
    EXPECT_EQ(UIgetCxxHandle(single), nullptr);
    // The multiple list must have its C++ object even off screen; the check does not ask whether
    // it has a widget.
    EXPECT_NE(dynamic_cast<UImultiList*>(UIgetCxxHandle(multi)), nullptr);
}

}  // namespace
