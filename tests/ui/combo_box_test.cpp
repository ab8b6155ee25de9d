// Combo boxes: the list refilled on every refresh, the choice clamped into the entries, picks
// written in one pushed context, the rows the open list shows, and the application's combo box.
#include <QAbstractItemView>
#include <QApplication>
#include <QTest>

#include <string>

#include <gtest/gtest.h>

#include "src/ui/ui_access.h"
#include "src/ui/ui_combo_box.h"
#include "tests/ui/choice_test_support.h"

namespace {

class ComboBoxes : public choice_test::ChoiceTest {
  protected:
    // The host has to exist before any combo box is made, because their texts refer to it through
    // "parent => <-.host".
    void SetUp() override {
        choice_test::ChoiceTest::SetUp();
        host(400, 400);
    }
    static QStringList entries(const QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    }
};

// Three entries, so the valid indices are 0 to 2; the clamping cases depend on that.
constexpr const char* kColours = "strings = {\"red\", \"green\", \"blue\"};";

// Only the shown index is clamped, not the object's value. With three entries, selectedItem 8
// shows index 2 and gives the text "blue", yet the object still says 8. A negative value selects
// nothing: Qt's index is -1 and selectedText stays unset.
TEST_F(ComboBoxes, TheChoiceIsClampedIntoTheEntries) {
    struct Case {
        const char* selection;
        int shown;
        int selected_item;
        const char* text;
    } const cases[] = {
        {"selectedItem = 1;", 1, 1, "green"},
        {"selectedItem = 8;", 2, 8, "blue"},
        {"selectedItem = -2;", -1, -2, "<unset>"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        // The objects of all cases live side by side in one tree, so each needs a name of its own.
        const std::string name = "c" + std::to_string(i++);
        const OMobj_id obj = make("UI.UIcomboBox " + name + " { parent => <-.host; " + kColours +
                                      " " + c.selection + " };",
                                  name.c_str());
        // The cast gives null both when no window was made and when it is of another class, so one
        // check covers both.
        auto* box = dynamic_cast<UIcomboBox*>(UIgetCxxHandle(obj));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(entries(box->combo), (QStringList{"red", "green", "blue"}));
        EXPECT_EQ(box->combo->currentIndex(), c.shown);
        EXPECT_EQ(int_of(obj, "selectedItem"), c.selected_item);
        EXPECT_EQ(str_of(obj, "selectedText"), c.text);
    }
}

TEST_F(ComboBoxes, APickWritesTextAndIndexTogether) {
    const OMobj_id obj =
        make("UI.UIcomboBox c { parent => <-.host; selectedItem = 0; " + std::string(kColours) + " };", "c");
    auto* box = dynamic_cast<UIcomboBox*>(UIgetCxxHandle(obj));
    ASSERT_NE(box, nullptr);
    box->combo->setFocus();
    // The key goes through the widget's own input handling, as a user's pick does. Down on a
    // closed combo box moves the choice from 0 to 1 without opening the list.
    QTest::keyClick(box->combo, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(int_of(obj, "selectedItem"), 1);
    EXPECT_EQ(str_of(obj, "selectedText"), "green");
    // The refresh that followed shows the same entry.
    EXPECT_EQ(box->combo->currentIndex(), 1);
}

TEST_F(ComboBoxes, EveryRefreshRefillsTheList) {
    const OMobj_id obj =
        make("UI.UIcomboBox c { parent => <-.host; selectedItem = 2; " + std::string(kColours) + " };", "c");
    auto* box = dynamic_cast<UIcomboBox*>(UIgetCxxHandle(obj));
    ASSERT_NE(box, nullptr);
    // The third entry changes while selectedItem stays 2. The selected text must therefore be
    // taken from the new entries, not only when the index changes.
    ASSERT_EQ(OMset_str_array_val(OMfind_str_subobj(obj, "strings", 0), 2, "cyan"), 1);
    // Setting a value does not refresh the control on the spot; the update runs when events are
    // processed. The other tests here wait in the same way.
    QApplication::processEvents();
    EXPECT_EQ(entries(box->combo), (QStringList{"red", "green", "cyan"}));
    EXPECT_EQ(str_of(obj, "selectedText"), "cyan");
    set_int(obj, "active", 0);
    QApplication::processEvents();
    EXPECT_FALSE(box->combo->isEnabled());
}

TEST_F(ComboBoxes, TheOpenListShowsNumShowItemsRows) {
    // Five entries are more than either limit tried, so the row limit matters and not the length
    // of the list.
    const OMobj_id obj = make("UI.UIcomboBox c { parent => <-.host; width = 120; height = 24; "
                              "numShowItems = 2; strings = {\"a\", \"b\", \"c\", \"d\", \"e\"}; };",
                              "c");
    auto* box = dynamic_cast<UIcomboBox*>(UIgetCxxHandle(obj));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->combo->geometry(), QRect(0, 0, 120, 24));
    EXPECT_EQ(box->combo->maxVisibleItems(), 2);
    set_int(obj, "numShowItems", 4);
    QApplication::processEvents();
    EXPECT_EQ(box->combo->maxVisibleItems(), 4);
    // Nothing sensible below one row.
    set_int(obj, "numShowItems", 0);
    QApplication::processEvents();
    // A count of 0 is raised to 1, so the open list keeps at least one row.
    EXPECT_EQ(box->combo->maxVisibleItems(), 1);
}

TEST_F(ComboBoxes, TheApplicationComboBoxIsMadeOnceAndRefreshedAfterwards) {
    const OMobj_id obj = make("UI.KTUIcomboBox k { parent => <-.host; numShowItems = 3; active = 0; " +
                                  std::string(kColours) + " selectedItem = 1; };",
                              "k");
    auto* box = dynamic_cast<KTUIcomboBox*>(UIgetCxxHandle(obj));
    ASSERT_NE(box, nullptr);
    // The text gives no width or height, so this is the default size of the control.
    EXPECT_EQ(box->widget()->geometry(), QRect(0, 0, 100, 100));
    EXPECT_FALSE(box->combo->isEnabled());
    EXPECT_EQ(box->combo->maxVisibleItems(), 3);
    EXPECT_EQ(str_of(obj, "selectedText"), "green");
    set_int(obj, "selectedItem", 0);
    QApplication::processEvents();
    EXPECT_EQ(box->combo->currentIndex(), 0);
    // The same pointer after a change shows that the refresh reused the window and did not build a
    // second one.
    EXPECT_EQ(UIgetCxxHandle(obj), box);
    // The update method alone never makes a window.
    const OMobj_id bare = make("group kb { ptr cxxhandle; };", "kb");
    // "kb" has a handle member but no window behind it. The update returns 0 and leaves the handle
    // empty.
    EXPECT_EQ(KTUIcomboBoxUpdate(bare, 0, 0), 0);
    EXPECT_EQ(UIgetCxxHandle(bare), nullptr);
}

TEST_F(ComboBoxes, NoWindowOffScreen) {
    // The mode has to be set before make(), because the window is created while the object is
    // being made.
    UIoffscreenMode = 1;
    const OMobj_id obj = make("UI.UIcomboBox c { " + std::string(kColours) + " };", "c");
    EXPECT_EQ(UIgetCxxHandle(obj), nullptr);
    EXPECT_EQ(UIcomboBoxInstance(obj), 0);
}

}  // namespace

namespace {

class ChoiceControlsAtRest : public choice_test::ChoiceTest {};

// A control's refresh repaints it; what it paints must not make its parent report a paint,
// which the control watches through "parent" and which would refresh it again, for ever.
TEST_F(ChoiceControlsAtRest, AControlAtRestIsNotRefreshedAgain) {
    host(400, 400);
    const std::string item_text = items("z", {0, 1});
    const std::string strings = "strings = {\"a\", \"b\"};";
    const std::string list = "cmdList => {<-.z0, <-.z1};";
    // The first three kinds take their entries from strings, the other three from command items.
    const std::pair<const char*, std::string> kinds[] = {
        {"UI.UIcomboBox", strings}, {"UI.UIlist", strings},     {"UI.UImultiList", strings},
        {"UI.UIoptionMenu", list},  {"UI.UIradioBox", list},    {"UI.UIoptionBox", list}};
    // z0 and z1 must exist before the controls whose cmdList refers to them. One has set 0 and the
    // other set 1, so those controls start with a choice.
    make(item_text, "z0");
    int i = 0;
    for (const auto& [kind, values] : kinds) {
        SCOPED_TRACE(kind);
        const std::string name = "rest" + std::to_string(i++);
        const OMobj_id obj = make(std::string(kind) + " " + name + " { parent => <-.host; " +
                                      values + " };",
                                  name.c_str());
        UIwindow* w = UIgetCxxHandle(obj);
        ASSERT_NE(w, nullptr);
        // The first five rounds let the updates caused by creation run out. Only then is updateSeq
        // noted, and five more rounds must leave it alone; a control that kept refreshing itself
        // would move it.
        for (int k = 0; k < 5; ++k) QApplication::processEvents();
        const int seen = w->updateSeq;
        for (int k = 0; k < 5; ++k) QApplication::processEvents();
        EXPECT_EQ(w->updateSeq, seen);
    }
}

}  // namespace
