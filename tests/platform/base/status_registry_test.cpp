/*
 * Checks two parts of the platform layer through their public calls: the status calls, which turn
 * progress percents into overall ones and pass stop requests back, and the registry that binds
 * names to functions. Both keep state that outlives a single call, so each fixture resets it
 * before and after a test and captures error reports in between. Status tests drive OMstatus_check
 * and read the result from its return value, a recording or a listener. Registry tests register
 * functions, look them up by name, function, type or slot, then compare the reports and the whole
 * listing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns the reports captured since the last call and starts a new capture, so a test can check
// its steps one after another. The restart also leaves a capture running for TearDown to stop.
std::vector<ErrRecord> take_status_reports() {
    auto got = ERRcapture_stop();
    ERRcapture_start();
    return got;
}

// ---- status ----

class StatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests count on starting with no open range and no running operation: one of them
        // expects its very first stop request to be refused.
        OMstatus_test_reset();
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        // The listener's argument may point to a local of the test body, which is gone by now, so
        // it is detached before the reset.
        OMstatus_set_listener(nullptr, nullptr);
        OMstatus_test_reset();
    }
};

// Keeps order and repeats, so comparing the result also checks how many status checks were
// recorded.
std::vector<int> percents(const std::vector<OMstatus_record>& rec) {
    std::vector<int> out;
    for (const auto& r : rec) out.push_back(r.percent);
    return out;
}

// The bounds of a pushed range are percents of the range around it, not of the whole. Inside
// 20..60, the bounds 50 and 100 become 20 + 40 · 0.5 = 40 and 20 + 40 · 1 = 60.
TEST_F(StatusTest, NestedRangesMapIntoTheEnclosingRange) {
    OMstatus_record_start();
    OMstatus_check(50, "read", nullptr);  // 50
    OMpush_status_range(20, 60);
    OMstatus_check(50, nullptr, nullptr);  // 20 + 40 · 0.5 = 40
    OMpush_status_range(50, 100);          // 40..60
    EXPECT_EQ(OMstatus_range_depth(), 2);
    OMstatus_check(0, nullptr, nullptr);    // 40
    OMstatus_check(100, nullptr, nullptr);  // 60
    OMstatus_check(-5, nullptr, nullptr);   // clamped: 40
    OMstatus_check(150, nullptr, nullptr);  // clamped: 60
    // The result says whether a range was there to remove. With 20..60 in force again, 100 still
    // maps to 60; only after the second pop does it map to 100.
    EXPECT_EQ(OMpop_status_range(), 1);
    OMstatus_check(100, nullptr, nullptr);  // 60
    EXPECT_EQ(OMpop_status_range(), 1);
    OMstatus_check(100, nullptr, nullptr);  // 100
    // Taken literally, 70 percent of the way from 80 to 30 would be 45; the start of the range is
    // what counts.
    OMpush_status_range(80, 30);            // reversed: an empty range at 80
    OMstatus_check(70, nullptr, nullptr);   // 80
    OMpop_status_range();
    // The recording holds overall percents, one for each check, even where the value repeats or
    // goes back, as from 60 to 40.
    EXPECT_THAT(percents(OMstatus_record_stop()), ElementsAre(50, 40, 40, 60, 40, 60, 60, 100, 80));
    EXPECT_EQ(OMstatus_range_depth(), 0);
    EXPECT_TRUE(take_status_reports().empty());
}

TEST_F(StatusTest, PopWithoutPushIsReportedAndHarmless) {
    EXPECT_EQ(OMpop_status_range(), 0);
    auto got = take_status_reports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].routine, "OMpop_status_range");
    // The depth stays at 0 and does not go negative, so the check of 30 below still maps to 30.
    EXPECT_EQ(OMstatus_range_depth(), 0);
    OMstatus_record_start();
    OMstatus_check(30, nullptr, nullptr);
    EXPECT_THAT(percents(OMstatus_record_stop()), ElementsAre(30));
}

// An empty label is a value of its own: once set, the null that follows keeps it and does not
// bring back "write ucd".
TEST_F(StatusTest, NullKeepsTheLabelAndEmptyClearsIt) {
    OMstatus_record_start();
    OMstatus_check(0, "write ucd", nullptr);
    OMstatus_check(10, nullptr, nullptr);
    OMstatus_check(20, "", nullptr);
    OMstatus_check(30, nullptr, nullptr);
    auto rec = OMstatus_record_stop();
    std::vector<std::string> labels;
    for (const auto& r : rec) labels.push_back(r.label);
    EXPECT_THAT(labels, ElementsAre("write ucd", "write ucd", "", ""));
}

TEST_F(StatusTest, ScriptedStopAtTheNthCheckLastsUntilIdle) {
    OMstatus_test_stop_at(3);
    // Neither 0 nor 1, so the first comparison also shows that the check writes the flag when
    // there is no stop.
    int stop = 7;
    std::vector<int> seen;
    for (int k = 0; k < 4; ++k) {
        const int r = OMstatus_check(k * 10, nullptr, &stop);
        EXPECT_EQ(r, stop);
        seen.push_back(stop);
    }
    EXPECT_THAT(seen, ElementsAre(0, 0, 1, 1));
    // The operation ends; the next one runs unhindered.
    EXPECT_EQ(OMstatus_check(100, "<Idle>", &stop), 0);
    EXPECT_EQ(stop, 0);
    // The script is spent with the operation it stopped: a new label starts work with no stop
    // pending.
    EXPECT_EQ(OMstatus_check(0, "next", &stop), 0);
}

TEST_F(StatusTest, UserStopOnlyWhileAnOperationRuns) {
    // Nothing runs yet: there is nothing to stop, and the next operation must not inherit it.
    EXPECT_EQ(OMstatus_request_stop(), 0);
    EXPECT_EQ(OMstatus_check(0, "Volume Renderer", nullptr), 0);
    EXPECT_EQ(OMstatus_request_stop(), 1);
    // The request is not returned to the requester's caller but by the next check, which is where
    // running work learns of it.
    EXPECT_EQ(OMstatus_check(10, nullptr, nullptr), 1);

    // Any spelling of the idle label ends the operation and spends the stop.
    struct Case {
        const char* label;
        bool idle;
    };
    // Letter case is ignored, but the rest must match exactly: a trailing blank or missing
    // brackets make an ordinary label, and the operation goes on.
    const Case cases[] = {
        {"<Idle>", true}, {"<idle>", true}, {"<IDLE>", true}, {"<idle> ", false}, {"Idle", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // In the first case the stop requested above is still pending, and asking again still
        // gives 1. Later cases start fresh, because the loop ends with an idle check.
        OMstatus_check(0, "work", nullptr);
        ASSERT_EQ(OMstatus_request_stop(), 1);
        EXPECT_EQ(OMstatus_check(100, c.label, nullptr), c.idle ? 0 : 1);
        // A second request tells whether the operation outlived the label: it is refused once
        // nothing runs.
        EXPECT_EQ(OMstatus_request_stop(), c.idle ? 0 : 1);
        // Ends the operation for labels that did not, so that their stop does not leak into the
        // next case.
        OMstatus_check(100, "<idle>", nullptr);
    }
}

TEST_F(StatusTest, ListenerSeesOverallPercentAndLabel) {
    struct Seen {
        std::vector<std::pair<int, std::string>> calls;
        std::vector<int> running;
    } seen;
    // A lambda without captures converts to a plain function pointer, so the test's state travels
    // through the void pointer. The label is stored as a std::string, which keeps its text after
    // the callback returns.
    OMstatus_set_listener(
        [](void* arg, int percent, const char* label, int running) {
            auto* s = static_cast<Seen*>(arg);
            s->calls.emplace_back(percent, label);
            s->running.push_back(running);
        },
        &seen);
    OMpush_status_range(0, 50);
    OMstatus_check(50, "GFA Save", nullptr);
    // Popped before the idle check; within 0..50 its 100 would be seen as 50, just as the 50 above
    // is seen as 25.
    OMpop_status_range();
    OMstatus_check(100, "<idle>", nullptr);
    OMstatus_set_listener(nullptr, nullptr);
    OMstatus_check(10, "unseen", nullptr);
    EXPECT_THAT(seen.calls, ElementsAre(std::pair<int, std::string>{25, "GFA Save"},
                                        std::pair<int, std::string>{100, "<idle>"}));
    EXPECT_THAT(seen.running, ElementsAre(1, 0));
}

// ---- function registry ----

int fn_a(int x) {
    return x + 1;
}
int fn_b(int x) {
    return x + 2;
}
void fn_c(double) {}
using IntFn = int (*)(int);
using DoubleFn = void (*)(double);

}  // namespace

// The typed layer maps each slot's function type to its family.
template <>
struct OMfunc_family_of<IntFn> {
    // A specialization must stand in a namespace enclosing its template, so the unnamed namespace
    // is closed around these two. They must also come before the first use that would instantiate
    // the general template for the same type.
    static constexpr int value = OM_FUNC_MESH_INTERP_CELL;
};
template <>
struct OMfunc_family_of<DoubleFn> {
    static constexpr int value = OM_FUNC_RENDER_OP;
};

namespace {

class RegistryTest : public ::testing::Test {
  protected:
    // Tests compare the whole listing, so a name left by an earlier test would make them fail.
    void SetUp() override {
        OMclear_named_funcs();
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        OMclear_named_funcs();
    }
};

std::vector<std::pair<std::string, int>> listing() {
    std::vector<std::pair<std::string, int>> out;
    OMlist_named_funcs(
        [](void* arg, const char* name, int family) {
            static_cast<std::vector<std::pair<std::string, int>>*>(arg)->emplace_back(name, family);
        },
        &out);
    return out;
}

TEST_F(RegistryTest, RegistersAndFindsByNameAndByFunction) {
    EXPECT_EQ(OMadd_named_func(fn_a, "KTadd_one"), 1);
    EXPECT_EQ(OMname_to_func("KTadd_one"), OMgeneric(fn_a));
    // The generic pointer must be cast back to the function's true type before the call. The
    // result 2 singles out fn_a, as fn_b would give 3.
    EXPECT_EQ(reinterpret_cast<IntFn>(OMname_to_func("KTadd_one"))(1), 2);
    EXPECT_STREQ(OMfunc_to_name(fn_a), "KTadd_one");
    EXPECT_EQ(OMname_to_func("KTmissing"), nullptr);
    EXPECT_EQ(OMname_to_func(nullptr), nullptr);
    EXPECT_EQ(OMfunc_to_name(fn_b), nullptr);
    EXPECT_TRUE(take_status_reports().empty());
}

// The second table rebinds one name to fn_b, repeats one binding unchanged and gives fn_a a new
// name. None of this is reported, and the call still returns 1.
TEST_F(RegistryTest, DuplicatesLastWinsAndTheSameFunctionIsANoOp) {
    const OMnamed_func first[] = {{OMgeneric(fn_a), "GDstate_set_color"},
                                  {OMgeneric(fn_c), "GDstate_set_mode"}};
    const OMnamed_func again[] = {{OMgeneric(fn_b), "GDstate_set_color"},
                                  {OMgeneric(fn_c), "GDstate_set_mode"},
                                  {OMgeneric(fn_a), "GDstate_alias"}};
    EXPECT_EQ(OMadd_named_funcs(first, 2), 1);
    EXPECT_EQ(OMadd_named_funcs(again, 3), 1);
    EXPECT_EQ(OMname_to_func("GDstate_set_color"), OMgeneric(fn_b));
    EXPECT_EQ(OMname_to_func("GDstate_set_mode"), OMgeneric(fn_c));
    EXPECT_EQ(OMname_to_func("GDstate_alias"), OMgeneric(fn_a));
    EXPECT_STREQ(OMfunc_to_name(fn_b), "GDstate_set_color");
    // fn_a is now bound only under its alias.
    EXPECT_STREQ(OMfunc_to_name(fn_a), "GDstate_alias");
    // Five entries were passed in, but they hold only three different names.
    EXPECT_EQ(listing().size(), 3u);
    EXPECT_TRUE(take_status_reports().empty());
}

// A later name does not displace the first while the first is still bound to the function. In the
// test above the first name had gone to fn_b, which is why the alias was returned there.
TEST_F(RegistryTest, FunctionRegisteredUnderTwoNamesKeepsItsFirstName) {
    OMadd_named_func(fn_a, "first");
    OMadd_named_func(fn_a, "second");
    EXPECT_STREQ(OMfunc_to_name(fn_a), "first");
}

TEST_F(RegistryTest, WrongFamilyIsReportedOncePerName) {
    EXPECT_EQ(OMadd_typed_func<IntFn>(fn_a, "cell_interp"), 1);
    EXPECT_EQ(OMname_to_typed_func<IntFn>("cell_interp"), &fn_a);
    EXPECT_EQ(OMname_to_typed_func<DoubleFn>("cell_interp"), nullptr);
    // Asked a second time to show that the lookup fails again but adds no report.
    EXPECT_EQ(OMname_to_typed_func<DoubleFn>("cell_interp"), nullptr);
    auto got = take_status_reports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_THAT(got[0].text,
                HasSubstr("\"cell_interp\" is not a renderer operation: it is bound to a mesh "
                          "method interp_cell"));

    // Binding the name again in another family is a clash too, reported once; the last wins.
    EXPECT_EQ(OMadd_typed_func<DoubleFn>(fn_c, "prim_draw"), 1);
    EXPECT_EQ(OMadd_named_func_family(OMgeneric(fn_b), "prim_draw", OM_FUNC_MESH_INTERP_CELL), 1);
    // This comes in the family the previous line left on the name, so it replaces the function
    // without a second report.
    EXPECT_EQ(OMadd_named_func_family(OMgeneric(fn_a), "prim_draw", OM_FUNC_MESH_INTERP_CELL), 1);
    got = take_status_reports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_THAT(got[0].text,
                HasSubstr("registered as a renderer operation and again as a mesh method "
                          "interp_cell"));
    EXPECT_EQ(OMname_to_typed_func<IntFn>("prim_draw"), &fn_a);

    // A plain registration carries no family and serves any slot.
    OMadd_named_func(fn_b, "plain");
    EXPECT_EQ(OMname_to_typed_func<IntFn>("plain"), &fn_b);
    EXPECT_TRUE(take_status_reports().empty());

    // The listing is ordered by name, not by registration: "plain" was added last but stands in
    // the middle. "prim_draw" shows the family of its latest binding.
    EXPECT_THAT(listing(),
                ElementsAre(std::pair<std::string, int>{"cell_interp", OM_FUNC_MESH_INTERP_CELL},
                            std::pair<std::string, int>{"plain", OM_FUNC_UNTYPED},
                            std::pair<std::string, int>{"prim_draw", OM_FUNC_MESH_INTERP_CELL}));
}

// Slots of one function type are told apart by their families: a function registered for one
// is never handed out for the other.
void values(const float* in, float* out) {
    out[0] = in[0] + 1;
}
void slopes(const float*, float* out) {
    out[0] = 1;
}
using ValuesSlot = OMfunc_slot<void (*)(const float*, float*), OM_FUNC_CELL_SHAPE_FUNC>;
using SlopesSlot = OMfunc_slot<void (*)(const float*, float*), OM_FUNC_CELL_SHAPE_DERIV>;

TEST_F(RegistryTest, SlotsOfOneTypeKeepTheirFunctionsApart) {
    // Both functions have the same signature, so the compiler could not catch a mix-up; the slot
    // named in each entry supplies the family that tells them apart.
    const OMslot_func table[] = {OMslot_entry<ValuesSlot>(values, "values_tri_1"),
                                 OMslot_entry<SlopesSlot>(slopes, "slopes_tri_1")};
    EXPECT_EQ(OMadd_slot_funcs(table, 2), 1);
    EXPECT_EQ(OMname_to_slot_func<ValuesSlot>("values_tri_1"), &values);
    EXPECT_EQ(OMname_to_slot_func<SlopesSlot>("slopes_tri_1"), &slopes);
    EXPECT_TRUE(take_status_reports().empty());

    // Asked for under the other slot: reported once, and nothing to call.
    EXPECT_EQ(OMname_to_slot_func<SlopesSlot>("values_tri_1"), nullptr);
    EXPECT_EQ(OMname_to_slot_func<SlopesSlot>("values_tri_1"), nullptr);
    auto got = take_status_reports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text,
              "\"values_tri_1\" is not a cell method shape_deriv: it is bound to a cell method "
              "shape_func");
    // The right slot still gets it.
    EXPECT_EQ(OMname_to_slot_func<ValuesSlot>("values_tri_1"), &values);

    // A null entry is reported and the rest registered.
    const OMslot_func partly[] = {OMslot_entry<ValuesSlot>(nullptr, "absent_tri_1"),
                                  OMslot_entry<SlopesSlot>(slopes, "slopes_quad_1")};
    // The result is 0 as soon as one entry is refused, so it does not mean that nothing was
    // registered: the second entry is found below.
    EXPECT_EQ(OMadd_slot_funcs(partly, 2), 0);
    EXPECT_EQ(take_status_reports().size(), 1u);
    EXPECT_EQ(OMname_to_slot_func<SlopesSlot>("slopes_quad_1"), &slopes);
    EXPECT_EQ(OMname_to_slot_func<ValuesSlot>("absent_tri_1"), nullptr);
}

TEST_F(RegistryTest, BadEntriesAreReportedAndTheRestRegistered) {
    const OMnamed_func table[] = {{OMgeneric(fn_a), "good"},
                                  {nullptr, "null_function"},
                                  {OMgeneric(fn_b), ""},
                                  {OMgeneric(fn_b), nullptr}};
    EXPECT_EQ(OMadd_named_funcs(table, 4), 0);
    // One report for each bad entry: the null function, the empty name and the null name. The last
    // two carry a valid function, so it is the name that is refused.
    EXPECT_EQ(take_status_reports().size(), 3u);
    EXPECT_THAT(listing(), ElementsAre(std::pair<std::string, int>{"good", OM_FUNC_UNTYPED}));
}

}  // namespace
