// Command labels: labels made into command items whose "set" follows the selection, and the
// application's small value modules (min/max widening, the pause, the parameter copy).
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/err_capture.h"
#include "src/ui/kt_value_modules.h"
#include "src/ui/ui_command_labels.h"
#include "tests/ui/choice_test_support.h"

namespace {

class CommandLabels : public choice_test::ChoiceTest {
  protected:
    // A command-label object "lc" with three labels and the given selection declaration.
    OMobj_id labels_with(const std::string& selection, int do_set = 1,
                         const std::string& labels = "{\"one\", \"two\", \"three\"}") {
        // The selection is passed as declaration text, so a test can make inItem a single int, an
        // array or a missing member. "cmd" has no size yet; label_cmd has to give it one.
        return make("group lc { string labels[] = " + labels + "; UI.UIoption cmd[]; int doSet = " +
                        std::to_string(do_set) + "; " + selection + " };",
                    "lc");
    }
    std::vector<int> item_sets(OMobj_id lc) {
        std::vector<int> out;
        int n = 0;
        // If the size cannot be read, n stays 0 and the result is an empty list.
        OMget_array_size(OMfind_str_subobj(lc, "cmd", 1), &n);
        for (int i = 0; i < n; ++i)
            out.push_back(int_of(lc, ("cmd[" + std::to_string(i) + "].set").c_str()));
        return out;
    }
};

// Each index in inItem sets the flag of that item: {0, 2} over three labels gives 1, 0, 1.
// Negative indices choose nothing, so {-3, 1} sets only the middle item. With doSet 0 the items
// still get their labels, but no flag is set.
TEST_F(CommandLabels, ItemsTakeTheLabelsAndTheSelection) {
    struct Case {
        const char* selection;
        int do_set;
        std::vector<int> sets;
    } const cases[] = {
        {"int inItem = 1; int &outItem;", 1, {0, 1, 0}},
        {"int inItem[] = {0, 2}; int &outItem;", 1, {1, 0, 1}},
        {"int inItem = 1; int &outItem;", 0, {0, 0, 0}},
        {"int inItem = -1; int &outItem;", 1, {0, 0, 0}},
        {"int inItem[] = {-3, 1}; int &outItem;", 1, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        const OMobj_id lc = labels_with(c.selection, c.do_set);
        EXPECT_EQ(label_cmd(lc, 0, 0), 1);
        EXPECT_EQ(item_sets(lc), c.sets);
        EXPECT_EQ(str_of(lc, "cmd[0].label"), "one");
        EXPECT_EQ(str_of(lc, "cmd[2].label"), "three");
        // Every case makes an object called "lc", so the old one has to go before the next is
        // made.
        OMdestroy_obj(lc, 0);
    }
}

TEST_F(CommandLabels, AnIndexBeyondTheLabelsChoosesTheFirstAndIsWrittenBack) {
    // Three labels allow 0 to 2. Index 7 falls back to 0, unlike a negative index, which leaves
    // all items unset.
    const OMobj_id lc = labels_with("int inItem = 7; int &outItem;");
    EXPECT_EQ(label_cmd(lc, 0, 0), 1);
    EXPECT_EQ(item_sets(lc), (std::vector<int>{1, 0, 0}));
    // "outItem" was made to refer to "inItem" and the first entry written through it.
    EXPECT_EQ(int_of(lc, "inItem"), 0);
    EXPECT_EQ(int_of(lc, "outItem"), 0);
}

TEST_F(CommandLabels, AnEmptyListEmptiesTheItemsWithoutAMessage) {
    const OMobj_id lc = labels_with("int inItem = 0; int &outItem;", 1, "{\"a\", \"b\"}");
    ASSERT_EQ(label_cmd(lc, 0, 0), 1);
    // "cmd" starts with two items here, so a size of 0 afterwards shows that label_cmd emptied it
    // and did not just leave it alone.
    const OMobj_id empty = make("group e { string labels[]; UI.UIoption cmd[2]; int doSet = 1; "
                                "int inItem = 0; int &outItem; };",
                                "e");
    const size_t mark = report_mark();
    EXPECT_EQ(label_cmd(empty, 0, 0), 0);
    // Starting from -1 keeps a failed read from passing as an empty array.
    int n = -1;
    OMget_array_size(OMfind_str_subobj(empty, "cmd", 1), &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(reports_since(mark), "");
}

// A missing cmd, labels or doSet member ends the call with 0 and a message naming it. A doSet that
// is declared but has no value is accepted, as is having only one of inItem and outItem: the
// result is 1 and nothing is reported.
TEST_F(CommandLabels, MissingValuesAreReportedOrLeaveTheItemsAlone) {
    struct Case {
        const char* text;
        int result;
        const char* message;  // "" for none
    } const cases[] = {
        {"group m1 { string labels[] = {\"a\"}; int doSet = 1; };", 0, "cannot get cmd"},
        {"group m2 { UI.UIoption cmd[]; int doSet = 1; };", 0, "cannot get labels"},
        {"group m3 { string labels[] = {\"a\"}; UI.UIoption cmd[]; };", 0, "cannot get set_flag"},
        {"group m4 { string labels[] = {\"a\"}; UI.UIoption cmd[]; int doSet; int inItem; };", 1, ""},
        {"group m5 { string labels[] = {\"a\"}; UI.UIoption cmd[]; int doSet; int &outItem; };", 1, ""},
    };
    // Counting starts at 1 because the built name must match the group names m1 to m5 in the
    // texts.
    int i = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const OMobj_id obj = make(c.text, ("m" + std::to_string(i++)).c_str());
        // The mark is taken after make(), so only what label_cmd itself reports is examined.
        const size_t mark = report_mark();
        EXPECT_EQ(label_cmd(obj, 0, 0), c.result);
        const std::string said = reports_since(mark);
        if (*c.message) {
            EXPECT_NE(said.find(c.message), std::string::npos) << said;
            EXPECT_NE(said.find("label_cmd"), std::string::npos) << said;
        } else {
            EXPECT_TRUE(said.empty()) << said;
        }
    }
    // Without a selection the items are still sized to the labels.
    int n = -1;
    OMget_array_size(OMfind_str_subobj(OMinst_obj, "m4.cmd", 1), &n);
    EXPECT_EQ(n, 1);
}

TEST_F(CommandLabels, LongLabelsAreKeptWhole) {
    // Long enough to show up a fixed-size buffer on the way from the labels to the item.
    const std::string long_label(3000, 'x');
    const OMobj_id lc =
        labels_with("int inItem = 0; int &outItem;", 1, "{\"" + long_label + "\"}");
    EXPECT_EQ(label_cmd(lc, 0, 0), 1);
    EXPECT_EQ(str_of(lc, "cmd[0].label"), long_label);
}

TEST_F(CommandLabels, AFlagAlreadyRightIsNotWrittenAgain) {
    const OMobj_id lc = labels_with("int inItem = 1; int &outItem;");
    ASSERT_EQ(label_cmd(lc, 0, 0), 1);
    // Writing a value raises its number even when the value stays the same, so equal numbers prove
    // that the second run wrote neither the set flag nor the cleared one.
    const int before = seq_of(lc, "cmd[1].set");
    const int other = seq_of(lc, "cmd[0].set");
    ASSERT_EQ(label_cmd(lc, 0, 0), 1);
    EXPECT_EQ(seq_of(lc, "cmd[1].set"), before);
    EXPECT_EQ(seq_of(lc, "cmd[0].set"), other);
}

// ---- small value modules ----

class ValueModules : public choice_test::ChoiceTest {};

// With minmax_init 1 the bounds widen to take in the value: -3.125 replaces a minimum of 0, and
// its three decimals raise the precision from 1 to 3. The precision is never lowered: 7 needs no
// decimals, yet 2 stays. With both bounds unset only the maximum is filled. The flag then drops to
// 0, even when value_in is missing. With minmax_init 2 nothing changes.
TEST_F(ValueModules, MinMaxWidenToTheValueAndPrecisionRises) {
    struct Case {
        const char* values;
        const char* min, *max;  // as str_of shows them
        int precision;
        int init_after;
    } const cases[] = {
        {"minmax_init = 1; value_in = 2.5; precision_in = 0;", "<unset>", "2.5", 1, 0},
        {"minmax_init = 1; value_in = -3.125; min_in = 0; max_in = 10; precision_in = 1;", "-3.125",
         "10", 3, 0},
        {"minmax_init = 1; value_in = 7; min_in = 0; max_in = 1; precision_in = 2;", "0", "7", 2, 0},
        {"minmax_init = 2; value_in = 7; min_in = 0; max_in = 1; precision_in = 0;", "0", "1", 0, 2},
        {"minmax_init = 1; min_in = 0; max_in = 1; precision_in = 0;", "0", "1", 0, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        const std::string name = "mm" + std::to_string(i++);
        const OMobj_id obj = make("group " + name +
                                      " { int minmax_init; double value_in; double min_in; "
                                      "double max_in; int precision_in; " + c.values + " };",
                                  name.c_str());
        EXPECT_EQ(KTUISetvalMinMaxUpdate(obj, 0, 0), 1);
        EXPECT_EQ(str_of(obj, "min_in"), c.min);
        EXPECT_EQ(str_of(obj, "max_in"), c.max);
        EXPECT_EQ(int_of(obj, "precision_in"), c.precision);
        EXPECT_EQ(int_of(obj, "minmax_init"), c.init_after);
    }
}

// The result depends on the value, not on a minimum set by the current precision: 7.0 with 4 gives
// 0. Keeping the larger of the two is left to KTUISetvalMinMaxUpdate. 0.1 counts as one decimal
// although it has no exact binary form, and 1e300 needs none.
TEST_F(ValueModules, DecimalsOfAValue) {
    struct Case {
        double value;
        int current, needed;
    } const cases[] = {{2.5, 0, 1}, {-3.125, 0, 3}, {7.0, 4, 0}, {0.000001, 0, 6},
                       {1e300, 3, 0}, {0.1, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(kt::ui::decimals_needed(c.value, c.current), c.needed) << c.value;
}

TEST_F(ValueModules, SetParamCopiesIntoTheDefaultAndAnUnsetValueOnly) {
    const OMobj_id sp =
        make("group sp { int trigger; int in_value = 5; prim def_value; prim value; };", "sp");
    // Not triggered: nothing happens.
    EXPECT_EQ(KTset_param_update(sp, 0, 0), 0);
    EXPECT_EQ(str_of(sp, "def_value"), "<unset>");
    set_int(sp, "trigger", 1);
    EXPECT_EQ(KTset_param_update(sp, 0, 0), 1);
    EXPECT_EQ(int_of(sp, "def_value"), 5);
    EXPECT_EQ(int_of(sp, "value"), 5);
    // The first run filled "value" with 5, so from now on it is left alone, while def_value
    // follows each new input and becomes 6.
    set_int(sp, "in_value", 6);
    EXPECT_EQ(KTset_param_update(sp, 0, 0), 1);
    EXPECT_EQ(int_of(sp, "def_value"), 6);
    EXPECT_EQ(int_of(sp, "value"), 5);

    // The prim members have no type of their own before the copy, so the same call can fill them
    // with a string.
    const OMobj_id ss = make("group ss { int trigger = 1; string in_value = \"abc\"; prim def_value; "
                             "prim value; };",
                             "ss");
    EXPECT_EQ(KTset_param_update(ss, 0, 0), 1);
    EXPECT_EQ(str_of(ss, "def_value"), "abc");
    EXPECT_EQ(str_of(ss, "value"), "abc");

    // Here in_value has no type and no value. The copy still takes place: def_value loses its 1.5,
    // and both targets read 0.
    const OMobj_id sd = make("group sd { int trigger = 1; prim in_value; double def_value = 1.5; "
                             "prim value; };",
                             "sd");
    EXPECT_EQ(KTset_param_update(sd, 0, 0), 1);
    EXPECT_EQ(str_of(sd, "def_value"), "0");
    EXPECT_EQ(str_of(sd, "value"), "0");
}

TEST_F(ValueModules, SetParamRefusesPointers) {
    const OMobj_id sp = make("group spp { int trigger = 1; ptr in_value; prim def_value; prim value; };", "spp");
    // The refusal is printed to stderr and not sent through the error reports, so it has to be
    // caught here.
    testing::internal::CaptureStderr();
    EXPECT_EQ(KTset_param_update(sp, 0, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KTset_param: Sorry!; PTR type is Not Supported\n");
    EXPECT_EQ(str_of(sp, "value"), "<unset>");
}

TEST_F(ValueModules, SleepWaitsAndSetsTheTriggerAgain) {
    const OMobj_id s = make("group sl { int time = 1; int trigger = 3; };", "sl");
    const int before = seq_of(s, "trigger");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(KTsleep_update(s, 0, 0), 1);
    // The time is in seconds. The limit lies a little under the full second to allow for timer
    // inaccuracy.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(950));
    EXPECT_EQ(int_of(s, "trigger"), 3);
    // The trigger is still 3, but its number rose: the same value was written again, so whatever
    // watches it sees a change.
    EXPECT_GT(seq_of(s, "trigger"), before);
    // Untriggered or with no time: at once.
    const OMobj_id n = make("group sn { int time = -5; int trigger = 1; };", "sn");
    // A time of -5 must not wait at all, and the call still returns 1. Half a second leaves room
    // for a slow machine while staying well below the shortest real pause.
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(KTsleep_update(n, 0, 0), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(500));
}

}  // namespace
