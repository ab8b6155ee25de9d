// Classes generated from the tests' own table: members of every kind, field-like bases,
// methods behind stubs, an array of groups with its element accessor, entry points by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/v/v.h"
#include "tests/params/field_like.h"
#include "tests/params/omx_trace.h"
#include "tests/params/test_types.h"

namespace {

// One record for each run of a method body below. The object's address is kept so that a test can
// compare it with the pointer class_cast gives for the same group.
struct Call {
    const Probe_KTprobe* object;
    std::string method;
    int mask;
    int seq;
};
// The list is built on first use and outlives each test, so SetUp has to empty it. It is returned
// by reference: the method bodies and the tests work on the same list.
std::vector<Call>& calls() {
    static std::vector<Call> list;
    return list;
}

}  // namespace

// The body records its arguments before it returns. The result is neither 0, which a stub gives
// when its cast fails, nor the 7 of update_hpc, so a crossed stub or a dropped result shows in the
// test.
int Probe_KTprobe::update(int event_mask, int seq) {
    calls().push_back({this, "update", event_mask, seq});
    return -22;
}

int Probe_KTprobe::update_hpc(int event_mask, int seq) {
    calls().push_back({this, "update_hpc", event_mask, seq});
    return 7;
}

namespace {

using omx_test::Bound;
using omx_test::Trace;
using InstFn = OMXgroup* (*)(OMobj_id);
using FreeFn = void (*)(OMXgroup*);
using StubFn = int (*)(OMXgroup*, int, int);

// Each test starts from an emptied object tree, registry and set of logs, with one "probe" and one
// "traced" object in V but no wrappers yet. A test makes those through the registered entry points
// and frees them itself.
class GeneratedClasses : public ::testing::Test {
protected:
    // The order matters: the reset comes before the types are registered, and the types before the
    // V text is parsed. A failed ASSERT leaves SetUp early, and gtest then skips the test body but
    // still runs TearDown.
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        field_like::log().clear();
        calls().clear();
        ASSERT_EQ(KTregister_test_object_types(), 1);
        // The item template has to exist before the next text, where probe declares its items
        // array with it.
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, "group ProbeItem { int id; string label; };", 0), 1);
        // The count does not fit in 32 bits, so a member cut to an int would show. With nitems at
        // 3 the valid element indices are 0 to 2.
        ASSERT_EQ(OMparse_buffer(OMinst_obj, R"(
            group probe {
                int Go = 1;
                double level = 0.5;
                string label = "p";
                long count = 6000000000;
                string style = "b";
                prim trigger;
                float values[2];
                group settings { int Active = 1; string Format = "%g"; };
                group fld { long nnodes = 8; int ncells = 2; };
                group plain { };
                int nitems = 3;
                ProbeItem items[nitems];
            };
            group traced {
                int first;
                group fld { long nnodes; int ncells; };
                int last;
            };
        )",
                                 0),
                  1);
        probe = OMfind_str_subobj(OMinst_obj, "probe", 1);
        traced = OMfind_str_subobj(OMinst_obj, "traced", 1);
    }
    void TearDown() override {
        OMclear_named_funcs();
        OMtest_reset();
    }
    // The registry hands out functions without their real signature, so the caller picks the type.
    // It must match the function registered under that name, because a call through another type
    // is undefined.
    template <typename Fn>
    static Fn fn(const char* name) {
        return reinterpret_cast<Fn>(OMname_to_func(name));
    }

    OMobj_id probe = OMnull_obj;
    OMobj_id traced = OMnull_obj;
};

TEST_F(GeneratedClasses, MembersOfEveryKindBindInDeclarationOrder) {
    Trace trace;
    OMXgroup* top = fn<InstFn>("Probe_KTprobe__inst")(probe);
    ASSERT_NE(top, nullptr);
    std::vector<Bound> made = trace.made();

    // An owner of nullptr marks the probe, which has no parent; an owner of "" means the parent is
    // the probe itself.
    struct Want {
        const char* path;  // below the probe; "" for the probe
        const char* owner;
        const char* type_name;
        const char* class_name;
    };
    // Rows stand in the order the wrappers are made, and a group comes before its members. The
    // loop below relies on both.
    const Want want[] = {
        {"", nullptr, "Probe.KTprobe", "OMXgroup"},
        {"Go", "", "int", "OMXint"},
        {"level", "", "double", "OMXreal"},
        {"label", "", "string", "OMXstr"},
        {"count", "", "long", "OMXlong"},
        {"style", "", "string", "OMXenum"},
        {"trigger", "", "prim", "OMXprim"},
        {"values", "", "<none>", "OMXobj"},
        {"settings", "", "Probe.KTprobe.settings", "OMXgroup"},
        {"settings.Active", "settings", "int", "OMXint"},
        {"settings.Format", "settings", "string", "OMXstr"},
        // One group interface for the field-like group and both its bases.
        {"fld", "", "Probe.KTprobe.fld", "OMXgroup"},
        {"fld.nnodes", "fld", "long", "OMXlong"},
        {"fld.ncells", "fld", "int", "OMXint"},
        {"plain", "", "PlainB", "OMXgroup"},
        {"items", "", "<none>", "OMXgroup_array"},
    };
    // Checked as fatal, since the loop runs over made and uses the same index in want.
    ASSERT_EQ(made.size(), std::size(want));
    // Filled as the loop goes, keyed by path. For "settings.Active" the parent is looked up under
    // "settings", which an earlier row has stored; a row placed before its owner would find a null
    // pointer here.
    std::map<std::string, const OMXobj*> wrapper_of;
    for (size_t i = 0; i < made.size(); ++i) {
        const Want& w = want[i];
        const Bound& got = made[i];
        SCOPED_TRACE(w.path);
        std::string path = w.path;
        // The name is what follows the last dot: "settings.Active" has it at position 8, so the
        // name starts at 9 and is "Active". A path without a dot is taken whole.
        std::string name = path.substr(path.rfind('.') == std::string::npos ? 0
                                                                             : path.rfind('.') + 1);
        EXPECT_EQ(got.name, name);
        EXPECT_EQ(got.type_name, w.type_name);
        EXPECT_EQ(got.wrapper->class_name(), std::string(w.class_name));
        EXPECT_EQ(got.id, path.empty() ? probe : OMfind_str_subobj(probe, w.path, 1));
        EXPECT_EQ(got.mode, path.empty() ? OMX_TOP : OMX_MEMBER);
        EXPECT_EQ(got.parent, w.owner ? wrapper_of[w.owner] : nullptr);
        wrapper_of[path] = got.wrapper;
    }
    // The field-like bases come right after the shared group interface, in their order, each
    // with its own type name.
    const std::vector<std::string> order = {"+obj:", "+obj:Go", "+obj:level", "+obj:label",
                                            "+obj:count", "+obj:style", "+obj:trigger",
                                            "+obj:values", "+obj:settings", "+obj:Active",
                                            "+obj:Format", "+obj:fld", "+A:FieldA", "+B:FieldB",
                                            "+obj:nnodes", "+obj:ncells", "+obj:plain",
                                            "+B:PlainB", "+obj:items"};
    // For fld this is the C++ order of construction: the virtual OMXgroup first, then bases A and
    // B, and only then the members nnodes and ncells.
    EXPECT_EQ(field_like::log(), order);

    // class_cast returns void*, so the name asked for and the type cast to must be the same class;
    // the compiler cannot check it.
    auto* p = static_cast<Probe_KTprobe*>(top->class_cast("Probe_KTprobe"));
    ASSERT_NE(p, nullptr);
    // Cut to 32 bits the value would read 1705032704.
    EXPECT_EQ(int64_t(p->count), 6000000000LL);
    EXPECT_EQ(int64_t(p->fld.nnodes), 8);
    EXPECT_TRUE(p->settings.Format == "%g");
    fn<FreeFn>("Probe_KTprobe__free")(top);
}

TEST_F(GeneratedClasses, FieldLikeGroupAnswersItsBasesInBaseOrder) {
    OMXgroup* top = fn<InstFn>("Probe_KTprobe__inst")(probe);
    auto* p = static_cast<Probe_KTprobe*>(top->class_cast("Probe_KTprobe"));
    ASSERT_NE(p, nullptr);
    Probe_KTprobe_fld* fld = &p->fld;
    // Converting to each base first moves the pointer to that base's part of the object, and these
    // are the addresses class_cast has to return. A plain void* of the whole object would be wrong
    // for at least one base.
    void* whole = fld;
    void* part_a = static_cast<TestFieldA*>(fld);
    void* part_b = static_cast<TestFieldB*>(fld);
    // If the parts shared an address, the "Shared" case could not tell which base had answered.
    ASSERT_NE(part_a, part_b);
    struct Case {
        const char* name;
        void* answer;
    };
    // The names expected to fail include one a letter short, one a letter long and the dotted type
    // name, so neither a prefix match nor the V spelling may pass.
    const Case cases[] = {
        {"Probe_KTprobe_fld", whole},
        {"TestFieldA", part_a},
        {"TestGridA", part_a},  // a base's own base name
        {"TestFieldB", part_b},
        {"Shared", part_a},  // both bases answer: the first in order wins
        {"Probe_KTprobe_fl", nullptr},
        {"Probe_KTprobe_fldx", nullptr},
        {"Probe.KTprobe.fld", nullptr},
        {"OMXgroup", nullptr},
        {"Probe_KTprobe", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fld->class_cast(c.name), c.answer) << c.name;
    // Reached through the shared interface the answers are the same.
    OMXgroup* shared = fld;
    // The call is virtual, so it reaches the override in the group's own class even from the
    // OMXgroup part.
    EXPECT_EQ(shared->class_cast("TestFieldB"), part_b);
    // The owner answers its own name only: its groups are members, not bases.
    EXPECT_EQ(top->class_cast("Probe_KTprobe_fld"), nullptr);
    EXPECT_EQ(top->class_cast("TestFieldA"), nullptr);
    fn<FreeFn>("Probe_KTprobe__free")(top);
}

TEST_F(GeneratedClasses, EntryPointsInitOnceAndDestroyInReverseOrder) {
    Trace trace;
    OMXgroup* top = fn<InstFn>("Probe_KTtraced__inst")(traced);
    ASSERT_NE(top, nullptr);
    const std::vector<std::string> made = {"+obj:",      "+A:TracedA", "+obj:first",
                                           "+obj:fld",   "+A:FieldA",  "+B:FieldB",
                                           "+obj:nnodes", "+obj:ncells", "+obj:last",
                                           "init"};
    // "init" stands once and last: it runs when the bases and members are complete.
    EXPECT_EQ(field_like::log(), made);
    EXPECT_STREQ(top->type_name(), "Probe.KTtraced");

    // Emptied so that the log holds only what the free function does.
    field_like::log().clear();
    fn<FreeFn>("Probe_KTtraced__free")(top);
    // The expected log is derived from made. "free" comes first, the trailing "init" is skipped by
    // rbegin() + 1, and the rest is turned round with "+" changed to "-": "+obj:last" gives
    // "-obj:last" first and "+obj:" gives "-obj:" at the end.
    std::vector<std::string> gone = {"free"};
    for (auto it = made.rbegin() + 1; it != made.rend(); ++it)
        gone.push_back("-" + it->substr(1));
    EXPECT_EQ(field_like::log(), gone);
    fn<FreeFn>("Probe_KTtraced__free")(nullptr);  // nothing to release
}

TEST_F(GeneratedClasses, StubsPassMaskAndSeqAndReturnTheMethodsResult) {
    OMXgroup* top = fn<InstFn>("Probe_KTprobe__inst")(probe);
    OMXgroup* other = fn<InstFn>("Probe_KTtraced__inst")(traced);
    auto update = fn<StubFn>("Probe_KTprobe__update__stub");
    auto update_hpc = fn<StubFn>("Probe_KTprobe__update_hpc__stub");
    ASSERT_NE(update, nullptr);
    ASSERT_NE(update_hpc, nullptr);
    const auto* p = static_cast<Probe_KTprobe*>(top->class_cast("Probe_KTprobe"));

    // Mask and seq differ in each call, so swapped arguments would be noticed.
    EXPECT_EQ(update(top, 0x4008, 123456789), -22);
    EXPECT_EQ(update_hpc(top, 8, -5), 7);
    ASSERT_EQ(calls().size(), 2u);
    // The stub receives an OMXgroup pointer; the method must see the same address that class_cast
    // gives for the full class.
    EXPECT_EQ(calls()[0].object, p);
    EXPECT_EQ(calls()[0].method, "update");
    EXPECT_EQ(calls()[0].mask, 0x4008);
    EXPECT_EQ(calls()[0].seq, 123456789);
    EXPECT_EQ(calls()[1].method, "update_hpc");
    EXPECT_EQ(calls()[1].mask, 8);
    EXPECT_EQ(calls()[1].seq, -5);

    // Handed a group of another class (or none), the cast answers nothing: 0, no call.
    EXPECT_EQ(update(other, 8, 1), 0);
    EXPECT_EQ(update(nullptr, 8, 1), 0);
    EXPECT_EQ(calls().size(), 2u);
    fn<FreeFn>("Probe_KTtraced__free")(other);
    fn<FreeFn>("Probe_KTprobe__free")(top);
}

TEST_F(GeneratedClasses, OnlyEmittedTypesRegisterTheirEntryPoints) {
    // Whole sets are compared, so an extra name fails the test as well as a missing one. SetUp
    // empties the registry before it registers the types.
    const std::set<std::string> want = {"Probe_KTprobe__free",
                                        "Probe_KTprobe__inst",
                                        "Probe_KTprobe__update__stub",
                                        "Probe_KTprobe__update_hpc__stub",
                                        "Probe_KTtraced__free",
                                        "Probe_KTtraced__inst"};
    // Left out: a type whose methods are not built, one that needs the field classes, and one
    // that uses a left-out group.
    EXPECT_EQ(omx_test::registered_names(), want);
}

TEST_F(GeneratedClasses, ElementAccessorTakesA64BitIndex) {
    OMXgroup* top = fn<InstFn>("Probe_KTprobe__inst")(probe);
    auto* p = static_cast<Probe_KTprobe*>(top->class_cast("Probe_KTprobe"));
    ASSERT_NE(p, nullptr);
    OMobj_id e2 = OMfind_str_subobj(probe, "items[2]", 1);
    // The value is set in the object itself, before an element wrapper is asked for, so reading 42
    // through the wrapper shows that it is bound to this element.
    ASSERT_EQ(OMset_int_val(OMfind_str_subobj(e2, "id", 0), 42), 1);

    Probe_KTprobe_item* item = p->items.KTprobe_item_at(2);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->obj_id(), e2);
    EXPECT_EQ(item->mode(), OMX_ELEMENT);
    EXPECT_STREQ(item->type_name(), "Probe.KTprobe.item");
    EXPECT_EQ(int(item->id), 42);
    EXPECT_EQ(item->id.obj_id(), OMfind_str_subobj(e2, "id", 1));
    // Asking again for the same index gives the same wrapper, not a second one.
    EXPECT_EQ(p->items.KTprobe_item_at(2), item);

    // One below the range, one just past its end (nitems is 3), and 4294967298, which would become
    // the valid index 2 if it were cut to 32 bits.
    for (int64_t index : {int64_t(-1), int64_t(3), (int64_t(1) << 32) + 2}) {
        // Capture restarts for each index, so exactly one report is expected per refused call, and
        // its text must hold the index in full.
        ERRcapture_start();
        EXPECT_EQ(p->items.KTprobe_item_at(index), nullptr) << index;
        std::vector<ErrRecord> reports = ERRcapture_stop();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].text.find(std::to_string(index)), std::string::npos)
            << reports[0].text;
    }
    fn<FreeFn>("Probe_KTprobe__free")(top);
}

}  // namespace
