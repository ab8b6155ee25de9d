// Option boxes: "selectedItems" honoured while ascending and stored from the check boxes, the
// items' "set" kept in step, and the most items that may be chosen.
#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/ui/ui_access.h"
#include "src/ui/ui_option_boxes.h"
#include "tests/ui/choice_test_support.h"

namespace {

// Builds option boxes from command items and compares three views of one choice: the checked
// buttons, the object's "selectedItems" and the items' "set" flags. Each test calls options(),
// which makes the items and the box in the host window and remembers the object in box_. It then
// clicks buttons or changes the object, lets events run, and reads the views again. At the first
// build and after clicks the three agree, but a selection set later on the object may differ from
// what is shown.
class OptionBoxes : public choice_test::ChoiceTest {
  protected:
    void SetUp() override {
        // The base class is set up first, then the host window, because the boxes name host as
        // their parent.
        choice_test::ChoiceTest::SetUp();
        host(500, 500);
    }
    // The prefix names both the items and the box, so two calls in one test need different
    // prefixes. Leaving actives out passes an empty list on to items().
    UIoptionBox* options(const std::string& prefix, const std::vector<int>& sets,
                         const std::string& values, const std::vector<int>& actives = {}) {
        const int n = static_cast<int>(sets.size());
        make(items(prefix, sets, actives) + "UI.UIoptionBox ob_" + prefix +
                 " { parent => <-.host; width = 200; height = 300; " + cmd_list(prefix, n) + " " +
                 values + " };",
             ("ob_" + prefix).c_str());
        // The object is kept even when it has no window and the result is null; the off-screen
        // test needs it then.
        box_ = OMfind_str_subobj(OMinst_obj, ("ob_" + prefix).c_str(), 0);
        return dynamic_cast<UIoptionBox*>(UIgetCxxHandle(box_));
    }
    // Walks the positions upwards, so the result is ascending. A position without a button is
    // passed over but still counts, so the numbers are indices into cmdList.
    static std::vector<int> checked(const UIoptionBox* box) {
        std::vector<int> out;
        for (int i = 0; i < box->itemCount; ++i)
            if (OptionButton* b = box->buttonAt(i); b && b->button->isChecked()) out.push_back(i);
        return out;
    }
    // Each position must have a button here, unlike in checked(). Asking relative to the box's own
    // widget keeps a disabled window further out from changing the result.
    static std::vector<bool> enabled(const UIoptionBox* box) {
        std::vector<bool> out;
        for (int i = 0; i < box->itemCount; ++i)
            out.push_back(box->buttonAt(i)->button->isEnabledTo(box->widget()));
        return out;
    }
    static void click(OptionButton* b) {
        // This ends click() alone, not the calling test, which goes on with its checks.
        ASSERT_NE(b, nullptr);
        // A check box reacts over its indicator and caption, not over its whole width, so the
        // click goes near the left edge at half height.
        QTest::mouseClick(b->button, Qt::LeftButton, {}, QPoint(6, b->button->height() / 2));
        QApplication::processEvents();
    }
    OMobj_id box_ = OMnull_obj;
};

TEST_F(OptionBoxes, TheFirstBuildHonoursAnAscendingSelection) {
    // The selection is taken up to the first index that does not ascend. {3, 1} keeps 3 and drops
    // 1; {1, 1, 2} stops at the repeated 1, so 2 is lost although it is larger. Index 7 of five
    // items chooses nothing.
    struct Case {
        std::vector<int> sets;
        const char* selection;
        std::vector<int> chosen;
    } const cases[] = {
        {{0, 1, 0, 0}, "selectedItems = {3, 1};", {3}},
        {{0, 0, 0, 0}, "selectedItems = {1, 1, 2};", {1}},
        {{0, 0, 0, 0, 0}, "selectedItems = {7};", {}},
        {{0, 0, 0, 0}, "selectedItems = {0, 2, 3};", {0, 2, 3}},
        {{1, 0, 1, 0}, "selectedItems = {1};", {1}},  // the selection wins over the flags
        {{1, 0, 1, 0}, "", {0, 2}},                    // without one the flags give it
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string prefix = "f" + std::to_string(i++) + "_";
        SCOPED_TRACE(std::string(c.selection) + " " + prefix);
        UIoptionBox* box = options(prefix, c.sets, c.selection);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(checked(box), c.chosen);
        // The first build stores the honoured choice back: a given {3, 1} reads {3} afterwards.
        EXPECT_EQ(ints_of(box_, "selectedItems"), c.chosen);
        // The expected flags are made from the chosen indices: {0, 2, 3} of four items gives {1,
        // 0, 1, 1}. Flags that were set at the start but not chosen must be cleared.
        std::vector<int> flags(c.sets.size(), 0);
        for (int k : c.chosen) flags[static_cast<size_t>(k)] = 1;
        EXPECT_EQ(sets_of(prefix, static_cast<int>(c.sets.size())), flags);
    }
}

TEST_F(OptionBoxes, ASelectionFromTheObjectIsShownButNotRewritten) {
    UIoptionBox* box = options("r", {0, 0, 0, 0}, "");
    ASSERT_NE(box, nullptr);
    const int values[] = {3, 1};
    // The array is handed over as a copy, so the local values need not outlive the call, and the
    // cast only satisfies the parameter type.
    ASSERT_EQ(OMset_array(OMfind_str_subobj(box_, "selectedItems", 0), DTYPE_INT,
                          const_cast<int*>(values), 2, OM_SET_ARRAY_COPY),
              1);
    QApplication::processEvents();
    EXPECT_EQ(checked(box), (std::vector<int>{3}));
    EXPECT_EQ(sets_of("r", 4), (std::vector<int>{0, 0, 0, 1}));
    // The buttons and flags follow the shortened choice {3}, but the object keeps both values.
    // This differs from the first build, which rewrites them.
    EXPECT_EQ(ints_of(box_, "selectedItems"), (std::vector<int>{3, 1}));
}

TEST_F(OptionBoxes, ClicksStoreTheCheckedItemsAscending) {
    UIoptionBox* box = options("c", {0, 1, 1, 1}, "");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(ints_of(box_, "selectedItems"), (std::vector<int>{1, 2, 3}));
    click(box->buttonAt(3));
    EXPECT_EQ(ints_of(box_, "selectedItems"), (std::vector<int>{1, 2}));
    EXPECT_EQ(sets_of("c", 4), (std::vector<int>{0, 1, 1, 0}));
    // Item 0 is checked last but stored first: the list follows the items' positions, not the
    // order of the clicks.
    click(box->buttonAt(0));
    EXPECT_EQ(ints_of(box_, "selectedItems"), (std::vector<int>{0, 1, 2}));
    // Unchecks the three remaining items one by one; the list must end up empty rather than keep
    // its last value.
    for (int k : {0, 1, 2}) click(box->buttonAt(k));
    EXPECT_EQ(ints_of(box_, "selectedItems"), (std::vector<int>{}));
    EXPECT_EQ(sets_of("c", 4), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(OptionBoxes, AtTheMaximumTheUnchosenButtonsAreDisabled) {
    UIoptionBox* box = options("m", {1, 0, 1, 0, 0}, "max = 2;", {1, 1, 1, 1, 0});
    ASSERT_NE(box, nullptr);
    // Two items are chosen and max is 2, so the unchosen ones are disabled. The chosen ones stay
    // enabled, otherwise the user could not take a choice back.
    EXPECT_EQ(enabled(box), (std::vector<bool>{true, false, true, false, false}));
    click(box->buttonAt(2));
    EXPECT_EQ(ints_of(box_, "selectedItems"), (std::vector<int>{0}));
    // The inactive item stays disabled whatever the count.
    EXPECT_EQ(enabled(box), (std::vector<bool>{true, true, true, true, false}));
    click(box->buttonAt(3));
    EXPECT_EQ(enabled(box), (std::vector<bool>{true, false, false, true, false}));
    // A higher maximum frees them again.
    set_int(box_, "max", 3);
    QApplication::processEvents();
    // Two chosen items are now below the maximum of 3, so items 1 and 2 are free again, and only
    // the inactive one stays disabled.
    EXPECT_EQ(enabled(box), (std::vector<bool>{true, true, true, true, false}));
}

TEST_F(OptionBoxes, ElementsThatAreNoCommandItemsAreToldAndSkipped) {
    // The message is written while the box is being built, so capturing has to begin before
    // make(). The stray group has a "set" member of its own, which must not be enough to pass it
    // off as an item.
    testing::internal::CaptureStderr();
    make(items("s", {1, 1}) + "group stray { int set = 1; };\n"
         "UI.UIoptionBox ob { parent => <-.host; width = 100; height = 100; "
         "cmdList => {<-.s0, <-.stray, <-.s1}; };",
         "ob");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[UIoptionBox]: Element not UIoption.\n"), std::string::npos) << said;
    const OMobj_id obj = OMfind_str_subobj(OMinst_obj, "ob", 0);
    auto* box = dynamic_cast<UIoptionBox*>(UIgetCxxHandle(obj));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->buttonAt(1), nullptr);
    // The skipped element keeps its place: s1 is index 2, not 1, and the slot between has no
    // button.
    EXPECT_EQ(ints_of(obj, "selectedItems"), (std::vector<int>{0, 2}));
}

TEST_F(OptionBoxes, NoWindowOffScreen) {
    UIoffscreenMode = 1;
    EXPECT_EQ(options("x", {0, 1}, ""), nullptr);
    // options() has already left the object in box_, so creating its window directly can be tried
    // too, and it must refuse as well.
    EXPECT_EQ(UIoptionBoxCreate(box_), 0);
}

}  // namespace
