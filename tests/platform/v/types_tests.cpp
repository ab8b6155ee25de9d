// Types with method slots, global message handlers, structure-bound records and wrappers made
// by the object manager at instancing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/om/om.h"
#include "platform/om/omx.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"

namespace {

// Looks the path up anew at each call, so the operations below find objects that earlier ones made
// or renamed. A path that leads nowhere gives a null id.
OMobj_id obj(const char* path) {
    return OMfind_str_subobj(OMinst_obj, path, 0);
}

// ---- global handlers ----

std::vector<int> g_slots;
std::vector<std::string> g_paths;
// Once a call comes without the bit this stays false, so one check after many calls covers them
// all. SetUp sets it back to true.
bool g_bit_was_set = true;
OMobj_id g_handler_seen = OMnull_obj;

// The result is copied into a string before buf goes out of scope; an object whose path cannot be
// given shows as "?".
std::string path_of(OMobj_id id) {
    char buf[512];
    return OMret_obj_path_to(id, OMinst_obj, buf, sizeof buf) ? buf : "?";
}

// Bit 31 is read before it is cleared. Clearing it makes the next call prove that the bit is set
// anew for each call and not just left over from the one before.
void note(int slot, OMobj_id id) {
    g_bit_was_set = g_bit_was_set && (OMstate & (1u << 31));
    // The handler is looked up while its call is running, which is when OM_hndlr_obj has to map to
    // it.
    g_handler_seen = OMmap_indirect_id(OM_hndlr_obj);
    OMstate &= ~(1u << 31);
    g_slots.push_back(slot);
    // A null id adds an empty path, so g_paths and g_slots keep the same length and one index
    // serves both.
    g_paths.push_back(OMis_null_obj(id) ? "" : path_of(id));
}

// Each handler notes the number of the slot it is registered under in the test below. OMgeneric
// drops the function's type, so the parameters here must be those the slot is called with; the
// compiler does not check them.
int h_created(OMobj_id o) { note(0, o); return 1; }
int h_deleted(OMobj_id o) { note(1, o); return 1; }
// Two objects are passed, and the second one is noted; h_copy does the same.
int h_renamed(OMobj_id, OMobj_id o, OMobj_name, int) { note(9, o); return 1; }
// This also writes an int while an int handler runs. If that write reached the handlers, h_int
// would call itself without end.
int h_int(OMobj_id o, int, int, int*) {
    note(16, o);
    // Changes a handler makes reach no handler.
    OMset_int_val(obj("other"), 99);
    return 1;
}
int h_long(OMobj_id o, int64_t, int, int*) { note(18, o); return 1; }
int h_real(OMobj_id o, double) { note(20, o); return 1; }
int h_str(OMobj_id o, const char*) { note(22, o); return 1; }
int h_array(OMobj_id o, int, const void*, int64_t) { note(27, o); return 1; }
int h_objval(OMobj_id o, OMobj_id) { note(35, o); return 1; }
int h_prop(OMobj_id o, OMobj_name, OMobj_id) { note(55, o); return 1; }
int h_ref(OMobj_id o, OMobj_id, int) { note(61, o); return 1; }
int h_unref(OMobj_id o, OMobj_id) { note(62, o); return 1; }
int h_copy(OMobj_id, OMobj_id o, int) { note(65, o); return 1; }
int h_push(OMobj_id o, int, int, int, int, int*) { note(85, o); return 1; }
int h_pop(OMobj_id o, int, int*) { note(86, o); return 1; }
int h_insert(OMobj_id o, int64_t, OMobj_id, int) { note(102, o); return 1; }

class TypesTest : public ::testing::Test {
protected:
    // The counters and lists are globals shared by the tests, so what an earlier test recorded is
    // dropped along with its objects.
    void SetUp() override {
        OMtest_reset();
        g_slots.clear();
        g_paths.clear();
        g_bit_was_set = true;
    }
    void TearDown() override { OMtest_reset(); }
};

TEST_F(TypesTest, GlobalHandlerSeesEveryKindOfTreeOperation) {
    OMtype_id t = OMcreate_type("t_hndlr", OM_type_obj, 0);
    ASSERT_GT(t, 0);
    struct {
        int slot;
        OMgeneric_func fn;
    } slots[] = {{0, OMgeneric(&h_created)},  {1, OMgeneric(&h_deleted)}, {9, OMgeneric(&h_renamed)},
                 {16, OMgeneric(&h_int)},     {18, OMgeneric(&h_long)},   {20, OMgeneric(&h_real)},
                 {22, OMgeneric(&h_str)},     {27, OMgeneric(&h_array)},  {35, OMgeneric(&h_objval)},
                 {55, OMgeneric(&h_prop)},    {61, OMgeneric(&h_ref)},    {62, OMgeneric(&h_unref)},
                 {65, OMgeneric(&h_copy)},    {85, OMgeneric(&h_push)},   {86, OMgeneric(&h_pop)},
                 {102, OMgeneric(&h_insert)}};
    for (auto& s : slots)
        ASSERT_EQ(OMset_method(s.slot, t, s.fn), 1);
    // The tree is made before the handler is added, so the operations below start from objects the
    // handler was not told about.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "group g { int i; long l; double d; string s; float arr[3]; "
                             "group &r; group &list[]; }; int other; group t2;",
                             0),
              1);
    OMobj_id h = OMnull_obj;
    ASSERT_EQ(OMcreate_obj(OMstr_to_name("h"), t, OMinst_obj, OMnull_obj, OMlocal_proc_id, &h), 1);
    // Mode 7 has all three low bits set. Taking 6 away further down leaves 7 - 6 = 1, the mode for
    // value changes.
    ASSERT_EQ(OMadd_global_msg_hndlr(h, 7, 0), 1);

    struct Op {
        const char* what;
        int slot;
        std::function<void()> run;
    };
    float three[3] = {1, 2, 3};
    // The order matters: "create" makes g.n, "rename" turns it into g.n2 and "delete" removes
    // that; "insert" comes before "unreference", "push" before "pop", and v is declared before it
    // is assigned.
    std::vector<Op> ops = {
        {"create", 0, [] { OMcreate_obj_from_path("int", "n", obj("g")); }},
        {"int", 16, [] { OMset_int_val(obj("g.i"), 1); }},
        {"long", 18, [] { OMset_long_val(obj("g.l"), 1); }},
        {"real", 20, [] { OMset_real_val(obj("g.d"), 1.5); }},
        {"string", 22, [] { OMset_str_val(obj("g.s"), "x"); }},
        {"array", 27, [&] { OMset_array(obj("g.arr"), 4, three, 3, OM_SET_ARRAY_COPY); }},
        {"element", 35, [] { OMset_obj_val(obj("g.i"), obj("other"), 0); }},
        {"property", 55, [] { OMset_obj_iprop(obj("g"), OMstr_to_name("p"), 1); }},
        {"reference", 61, [] { OMset_obj_ref(obj("g.r"), obj("t2"), 0); }},
        {"insert", 102, [] { OMadd_obj_ref(obj("g.list"), obj("t2"), 0); }},
        {"unreference", 62, [] { OMdel_obj_ref(obj("g.list"), obj("t2"), 0); }},
        {"rename", 9, [] { OMset_obj_name(obj("g.n"), OMstr_to_name("n2")); }},
        {"copy", 65, [] { OMcopy_obj(obj("t2"), "t3", OMinst_obj, OMlocal_proc_id, 0); }},
        {"push", 85, [] { OMpush_ctx(OMinst_obj, 0, 0, 0); }},
        {"pop", 86, [] { OMpop_ctx(OMinst_obj); }},
        {"delete", 1, [] { OMuser_destroy_obj(obj("g.n2")); }},
        {"V declaration", 0, [] { OMparse_buffer(OMinst_obj, "int v = 3;", 0); }},
        {"V assignment", 16, [] { OMparse_buffer(OMinst_obj, "v = 4;", 0); }},
    };
    for (const Op& op : ops) {
        g_slots.clear();
        op.run();
        // Stops here when no handler was called at all, with the name of the operation in the
        // message.
        ASSERT_FALSE(g_slots.empty()) << op.what;
        // Looks for the expected slot among all that were called, since one operation may reach
        // others as well; a V declaration, for instance, may both create and set.
        EXPECT_NE(std::find(g_slots.begin(), g_slots.end(), op.slot), g_slots.end()) << op.what;
    }
    EXPECT_TRUE(g_bit_was_set) << "bit 31 of OMstate is set for every handler call";
    EXPECT_EQ(g_handler_seen, h) << "OM_hndlr_obj maps to the handler element";
    // note clears the bit in each call, so finding it clear shows that nothing sets it again after
    // the last handler has returned.
    EXPECT_EQ(OMstate & (1u << 31), 0u);

    // Mode 1 takes value changes only; removal ends every call.
    ASSERT_EQ(OMdel_global_msg_hndlr(h, 6, 0), 1);
    g_slots.clear();
    OMset_int_val(obj("g.i"), 5);
    OMcreate_obj_from_path("int", "m", obj("g"));
    // The whole list is compared: the value change gives 16, and the creation of m, which gave 0
    // under mode 7, must add nothing.
    EXPECT_EQ(g_slots, std::vector<int>{16});
    // With 0 as the mode the handler is removed altogether, so even the value change that follows
    // stays unseen.
    ASSERT_EQ(OMdel_global_msg_hndlr(h, 0, 0), 1);
    g_slots.clear();
    OMset_int_val(obj("g.i"), 6);
    EXPECT_TRUE(g_slots.empty());
}

// What a value handler is given: the value as reading the object back gives it, converted to
// the object's type, and through the type's own read where the type has one.
int64_t g_int_seen = 0;
double g_real_seen = 0;
std::string g_str_seen;
// The int and the long handler write the same variable. It is 64 bits wide, so the test can check
// 9000000000 through it as well.
int seen_int(OMobj_id, int v, int, int*) {
    g_int_seen = v;
    return 1;
}
int seen_long(OMobj_id, int64_t v, int, int*) {
    g_int_seen = v;
    return 1;
}
int seen_real(OMobj_id, double v) {
    g_real_seen = v;
    return 1;
}
int seen_str(OMobj_id, const char* s) {
    // A null text is replaced, because a std::string must not be assigned from a null pointer.
    g_str_seen = s ? s : "(none)";
    return 1;
}
// Ignores what is stored, so a handler that is given 42 got its value through this read and not
// from the number written.
int read_as_42(OMobj_id, int* v) {
    *v = 42;
    return 1;
}

TEST_F(TypesTest, ValueHandlersAreGivenTheValueAsItReadsBack) {
    OMtype_id t = OMcreate_type("seen_hndlr", OM_type_obj, 0);
    ASSERT_GT(t, 0);
    OMset_method(OM_SLOT_SET_INT, t, OMgeneric(&seen_int));
    OMset_method(OM_SLOT_SET_LONG, t, OMgeneric(&seen_long));
    OMset_method(OM_SLOT_SET_REAL, t, OMgeneric(&seen_real));
    OMset_method(OM_SLOT_SET_STR, t, OMgeneric(&seen_str));
    OMtype_id r = OMcreate_type("read_42", OM_type_int, 0);
    ASSERT_GT(r, 0);
    OMset_method(OM_SLOT_GET_INT, r, OMgeneric(&read_as_42));
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "byte b; short h; long l; float f; double d; string s; read_42 q;", 0),
              1);
    OMobj_id watcher = OMnull_obj;
    ASSERT_EQ(OMcreate_obj(OMstr_to_name("watcher"), t, OMinst_obj, OMnull_obj, OMlocal_proc_id,
                           &watcher),
              1);
    ASSERT_EQ(OMadd_global_msg_hndlr(watcher, 1, 0), 1);

    // 70000 fits neither a byte nor a 16-bit short, so the handler must be given the converted
    // value. The expectation is what the object reads back, not a fixed number. The name q comes
    // last because the check after the loop needs its value.
    for (const char* name : {"b", "h", "q"}) {
        SCOPED_TRACE(name);
        // Preset so that a value left from the previous name is not taken for a new call.
        g_int_seen = -1;
        ASSERT_EQ(OMset_int_val(obj(name), 70000), 1);
        int back = 0;
        ASSERT_EQ(OMget_int_val(obj(name), &back), 1);
        EXPECT_EQ(g_int_seen, back);
    }
    EXPECT_EQ(g_int_seen, 42) << "the type's own read";
    // Too large for a 32-bit int, so the value has to stay 64 bits wide all the way from the V
    // text to the handler.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "l = 9000000000;", 0), 1);
    EXPECT_EQ(g_int_seen, 9000000000);
    for (const char* name : {"f", "d"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, (std::string(name) + " = 0.1;").c_str(), 0), 1);
        double back = 0;
        ASSERT_EQ(OMget_real_val(obj(name), &back), 1);
        EXPECT_EQ(g_real_seen, back);
    }
    // The loop ended with d, so this is the double's value. Had it passed through a float, it
    // would equal 0.1f widened to double.
    EXPECT_NE(g_real_seen, static_cast<double>(0.1f)) << "the double keeps its digits";
    // The quotes inside must arrive as they are, without escapes or surrounding quotes.
    ASSERT_EQ(OMset_str_val(obj("s"), "say \"hi\""), 1);
    EXPECT_EQ(g_str_seen, "say \"hi\"");
    // Long enough to show that the handler gets the whole text and not what fits a small buffer.
    const std::string long_text(5000, 'x');
    ASSERT_EQ(OMset_str_val(obj("s"), long_text.c_str()), 1);
    EXPECT_EQ(g_str_seen, long_text);
    ASSERT_EQ(OMdel_global_msg_hndlr(watcher, 0, 0), 1);
}

// The method a handler call reaches is the one its type has now: after the method is replaced,
// on the handler's own type or on the type it is made from, and none once the handler is gone.
int g_first_calls = 0;
int g_second_calls = 0;
int first_int(OMobj_id, int, int, int*) {
    ++g_first_calls;
    return 1;
}
int second_int(OMobj_id, int, int, int*) {
    ++g_second_calls;
    return 1;
}

TEST_F(TypesTest, HandlerCallsFollowChangesOfMethodsAndHandlers) {
    OMtype_id base = OMcreate_type("calls_base", OM_type_obj, 0);
    ASSERT_GT(base, 0);
    OMtype_id derived = OMcreate_type("calls_derived", base, 0);
    ASSERT_GT(derived, 0);
    ASSERT_EQ(OMset_method(OM_SLOT_SET_INT, base, OMgeneric(&first_int)), 1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "int v;", 0), 1);
    OMobj_id h = OMnull_obj;
    ASSERT_EQ(
        OMcreate_obj(OMstr_to_name("h"), derived, OMinst_obj, OMnull_obj, OMlocal_proc_id, &h), 1);
    ASSERT_EQ(OMadd_global_msg_hndlr(h, 1, 0), 1);

    // Each step starts from the state the previous ones left, so steps cannot be reordered or
    // dropped without new expected counts.
    struct Step {
        const char* what;
        std::function<void()> change;
        int first, second;  // calls of each method for one value set after the change
    };
    // At first derived has no method of its own and base has first_int, giving 1, 0. Replacing the
    // base method gives 0, 1. A method on derived hides it: 1, 0. Taking that away with nullptr
    // uncovers the base method, by now second_int: 0, 1.
    const std::vector<Step> steps = {
        {"inherited method", [] {}, 1, 0},
        {"method of the base type replaced",
         [&] { OMset_method(OM_SLOT_SET_INT, base, OMgeneric(&second_int)); }, 0, 1},
        {"own method given", [&] { OMset_method(OM_SLOT_SET_INT, derived, OMgeneric(&first_int)); },
         1, 0},
        {"own method taken away", [&] { OMset_method(OM_SLOT_SET_INT, derived, nullptr); }, 0, 1},
        {"handler removed", [&] { OMdel_global_msg_hndlr(h, 0, 0); }, 0, 0},
        {"handler added again", [&] { OMadd_global_msg_hndlr(h, 1, 0); }, 0, 1},
        {"handler taking tree operations only",
         [&] {
             // Adding mode 2 alone would leave mode 1 in force, so mode 1 is taken off first. The
             // next step adds mode 1 again to a handler that is already registered.
             OMdel_global_msg_hndlr(h, 1, 0);
             OMadd_global_msg_hndlr(h, 2, 0);
         },
         0, 0},
        {"handler taking values again", [&] { OMadd_global_msg_hndlr(h, 1, 0); }, 0, 1},
        {"handler object destroyed", [&] { OMuser_destroy_obj(h); }, 0, 0},
    };
    int value = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Zeroed after the change, so that calls made by the change itself are not counted.
        g_first_calls = g_second_calls = 0;
        // The value goes up with every step, so each write is a real change and not a repeat of
        // the same number.
        ASSERT_EQ(OMset_int_val(obj("v"), ++value), 1);
        EXPECT_EQ(g_first_calls, step.first);
        EXPECT_EQ(g_second_calls, step.second);
    }
}

// A plain group has no method slots, so it cannot be a handler. The refusal gives exactly one
// message, and parsing the group gives none.
TEST_F(TypesTest, HandlerMustBeOfATypeWithMethods) {
    kt_test::Capture cap;
    OMparse_buffer(OMinst_obj, "group plain;", 0);
    EXPECT_NE(OMadd_global_msg_hndlr(obj("plain"), 7, 0), 1);
    EXPECT_EQ(cap.count(), 1u);
}

// A handler that destroys another one during a call: the other is not called with it gone.
int destroy_other(OMobj_id, int, int, int*) {
    ++g_first_calls;
    // h2 is looked up when the call happens, not when the handler is registered, and is destroyed
    // while the same value change is still being handed out.
    OMuser_destroy_obj(obj("h2"));
    return 1;
}

TEST_F(TypesTest, HandlerDestroyedByAnotherDuringACallIsNotCalled) {
    OMtype_id first = OMcreate_type("destroys_other", OM_type_obj, 0);
    OMtype_id second = OMcreate_type("is_destroyed", OM_type_obj, 0);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    ASSERT_EQ(OMset_method(OM_SLOT_SET_INT, first, OMgeneric(&destroy_other)), 1);
    ASSERT_EQ(OMset_method(OM_SLOT_SET_INT, second, OMgeneric(&second_int)), 1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "int v;", 0), 1);
    OMobj_id h1 = OMnull_obj, h2 = OMnull_obj;
    ASSERT_EQ(
        OMcreate_obj(OMstr_to_name("h1"), first, OMinst_obj, OMnull_obj, OMlocal_proc_id, &h1), 1);
    ASSERT_EQ(
        OMcreate_obj(OMstr_to_name("h2"), second, OMinst_obj, OMnull_obj, OMlocal_proc_id, &h2), 1);
    // h1 is added first and must be called first: if h2 came before it, second_int would have run
    // before h1 could destroy h2, and the expected 0 would not hold.
    ASSERT_EQ(OMadd_global_msg_hndlr(h1, 1, 0), 1);
    ASSERT_EQ(OMadd_global_msg_hndlr(h2, 1, 0), 1);
    g_first_calls = g_second_calls = 0;
    ASSERT_EQ(OMset_int_val(obj("v"), 1), 1);
    EXPECT_EQ(g_first_calls, 1);
    EXPECT_EQ(g_second_calls, 0);
    EXPECT_TRUE(OMis_null_obj(obj("h2")));
}

// ---- slots that reads and writes go through ----

int g_set_calls = 0;
int s_get_int(OMobj_id, int* v) {
    *v = 42;
    return 1;
}
// A write of 5 is stored as 10. The count of 1 in the test shows that the write made in here did
// not come back to this slot.
int s_set_int(OMobj_id id, int value, int, int* result) {
    ++g_set_calls;
    // The slot may keep the value in the object itself: its own write reaches storage.
    return OMset_int_val(id, value * 2);
}
int s_valid(OMobj_id, OMobj_id, int) {
    return 0;
}
int s_invoke_count = 0;
// Adds up the masks instead of counting calls, so the test sees both that the call came once and
// which event it carried.
int s_invoke(OMobj_id, OMobj_id, int mask) {
    s_invoke_count += mask;
    return 1;
}
int s_deleted = 0;
int s_delete(OMobj_id) {
    ++s_deleted;
    return 1;
}
// A result that OMmatch_obj has to pass on unchanged for the test to find it.
int s_match(OMobj_id, OMobj_id, int) {
    return 7;
}

TEST_F(TypesTest, SlotsRouteReadsWritesValidityMatchInvokeAndDelete) {
    // The last argument asks for 16 bytes of private data per object, which is why
    // OMret_obj_private gives a pointer for r below.
    OMtype_id t = OMcreate_type("routed_int", OM_type_int, 16);
    ASSERT_GT(t, 0);
    {
        kt_test::Capture cap;
        EXPECT_EQ(OMcreate_type("routed_int", OM_type_int, 0), 0) << "names are unique";
    }
    OMset_method(OM_SLOT_SET_INT, t, OMgeneric(&s_set_int));
    OMset_method(OM_SLOT_VALID, t, OMgeneric(&s_valid));
    OMset_method(OM_SLOT_INVOKE, t, OMgeneric(&s_invoke));
    OMset_method(OM_SLOT_DELETE, t, OMgeneric(&s_delete));
    OMset_method(OM_SLOT_MATCH, t, OMgeneric(&s_match));
    // A type made by OMcreate_type is a word of V.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "routed_int r; int src;", 0), 1);
    OMobj_id r = obj("r");
    EXPECT_EQ(OMget_obj_user_type(r), t);
    EXPECT_EQ(OMstr_to_type("routed_int"), t);
    EXPECT_NE(OMret_obj_private(r), nullptr);
    g_set_calls = 0;
    ASSERT_EQ(OMset_int_val(r, 5), 1);
    EXPECT_EQ(g_set_calls, 1);
    int v = 0;
    ASSERT_EQ(OMget_int_val(r, &v), 1);
    // The type has a set slot but no get slot at this point, so the read comes straight from
    // storage and shows the doubled 5.
    EXPECT_EQ(v, 10);
    EXPECT_EQ(OMvalid_obj(r, OMnull_obj, 0), 0) << "validity comes from the slot";
    EXPECT_EQ(OMmatch_obj(r, obj("src"), 0), 7);

    // A derived type inherits the base type's slots and can add its own.
    OMtype_id d = OMcreate_type("routed_int2", t, 0);
    OMset_method(OM_SLOT_GET_INT, d, OMgeneric(&s_get_int));
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "routed_int2 r2;", 0), 1);
    ASSERT_EQ(OMget_int_val(obj("r2"), &v), 1);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(OMget_super_method(OM_SLOT_SET_INT, d), OMgeneric(&s_set_int));

    // The invoke slot is what a notify request on the object calls.
    s_invoke_count = 0;
    // The request asks for any event, but the slot is given just the one that happened: after the
    // write to src the sum equals OM_EVENT_VALUE.
    ASSERT_EQ(OMadd_notify_req(obj("src"), OMnull_obj, r, OMnull_obj, OM_EVENT_ANY | 8, 0), 1);
    OMset_int_val(obj("src"), 1);
    EXPECT_EQ(s_invoke_count, OM_EVENT_VALUE);

    s_deleted = 0;
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "-r; -r2;", 0), 1);
    // r reaches the delete slot through its own type and r2 through the type it is derived from,
    // one call each.
    EXPECT_EQ(s_deleted, 2);
}

// Gives the whole array with its type and dimensions in one call. The array comes from ARRalloc,
// and the test frees what it reads with ARRfree.
int s_get_array(OMobj_id, int* type, void** array, int* ndim, int64_t* dims, int) {
    auto* v = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, 3, nullptr));
    v[0] = 1;
    v[1] = 2;
    v[2] = 3;
    *type = DTYPE_FLOAT;
    *array = v;
    *ndim = 1;
    dims[0] = 3;
    return 1;
}
// Answers for the dimensions alone, so they can be asked for without building the array; they must
// agree with those s_get_array gives.
int s_dims(OMobj_id, int* ndim, int64_t* dims) {
    *ndim = 1;
    dims[0] = 3;
    return 1;
}

TEST_F(TypesTest, ArraysComeFromTheirSlots) {
    OMtype_id t = OMcreate_type("routed_array", OM_type_float, 0);
    OMset_method(OM_SLOT_GET_ARRAY, t, OMgeneric(&s_get_array));
    OMset_method(OM_SLOT_ARRAY_DIMS, t, OMgeneric(&s_dims));
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "routed_array r;", 0), 1);
    // The type starts unset, so the read takes the slot's own type and reports it back as
    // DTYPE_FLOAT.
    int type = OM_TYPE_UNSET, n = 0;
    float* v = nullptr;
    ASSERT_EQ(OMget_array_sz(obj("r"), &type, &v, &n, OM_GET_ARRAY_RD), 1);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(type, DTYPE_FLOAT);
    EXPECT_EQ(v[2], 3.0f);
    ARRfree(v);
    int ndim = 0, dims[8] = {};
    ASSERT_EQ(OMget_array_dims(obj("r"), &ndim, dims), 1);
    EXPECT_EQ(ndim, 1);
    EXPECT_EQ(dims[0], 3);
}

TEST_F(TypesTest, BadTypeRequestsAreRefused) {
    kt_test::Capture cap;
    // Refused in turn: an empty name, the name of a built-in type, a base that does not exist and
    // a negative size. The fifth request names a slot number that is out of range.
    EXPECT_EQ(OMcreate_type("", OM_type_obj, 0), 0);
    EXPECT_EQ(OMcreate_type("int", OM_type_obj, 0), 0);
    EXPECT_EQ(OMcreate_type("x_bad_base", 9999, 0), 0);
    EXPECT_EQ(OMcreate_type("x_bad_size", OM_type_group, -1), 0);
    EXPECT_NE(OMset_method(OM_SLOT_COUNT, OM_type_first_user, OMgeneric(&s_delete)), 1);
    EXPECT_EQ(cap.count(), 4u);
}

// ---- structure-bound records ----

struct TRec {
    int a;
    int b;
    double d;
    float pair[2];
    char* s;
    // Private, not described.
    int updates;
    uint64_t last_set;
};

// The position in this table is the member's bit in the update masks: a is 1, b is 2, d is 4, pair
// is 8 and s is 16, together 0x1F. Reordering the rows changes every mask used below.
const OMcstruct_member kMembers[] = {
    {"a", 3, 0, 3, offsetof(TRec, a)},
    {"b", 3, 0, 3, offsetof(TRec, b)},
    {"d", 5, 0, 3, offsetof(TRec, d)},
    {"pair", 4, 2, 3, offsetof(TRec, pair)},
    {"s", 8, 0, 3, offsetof(TRec, s)},
};
// The 5 is the number of rows in kMembers and has to change with them.
const OMcstruct_desc kDesc = {sizeof(TRec), 8, 5, kMembers};

const OMcstruct_desc* TRec_Desc__stub() {
    return &kDesc;
}

// Kept to compare addresses only; the record is not read through it after the object is removed.
TRec* g_deleted_rec = nullptr;
// The mask goes in as the members that changed and comes out as those to write back to the object.
// With 0x1F going in, b's bit is already set and pair's is removed, so 0x17 comes out; with 1
// going in, 3 comes out.
int TRec_update(void* r, uint64_t* set) {
    auto* rec = static_cast<TRec*>(r);
    rec->updates++;
    // Saved before the mask is edited, so the test sees what the call was given and not what it
    // returned.
    rec->last_set = *set;
    // b follows a; the pair is changed too but its bit is taken away, so it is not written back.
    if (*set & 1) {
        rec->b = rec->a * 10;
        *set |= 2;
    }
    rec->pair[0] = -1;
    *set &= ~uint64_t(8);
    return 1;
}
int TRec_delete(void* r) {
    g_deleted_rec = static_cast<TRec*>(r);
    return 1;
}

TEST_F(TypesTest, StructureBoundRecordFollowsItsObject) {
    // The V text names these functions as strings, so they are registered before it is parsed and
    // instanced. The property cstruct="TRec" goes with the name TRec_Desc__stub.
    OMadd_named_func(&TRec_Desc__stub, "TRec_Desc__stub");
    OMadd_named_func(&TRec_update, "TRec_update");
    OMadd_named_func(&TRec_delete, "TRec_delete");
    // upd lists a, d, pair and s but not b. Since the method computes b itself, a change of b is
    // not one it waits for.
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "group T<cstruct=\"TRec\"> { int a = 1; int b; double d = 2.5; "
                             "float pair[2] = {3, 4}; string s = \"hi\"; "
                             "cmethod+notify_inst upd(.a, .d, .pair, .s) = \"TRec_update\"; "
                             "cmethod+notify_deinst del = \"TRec_delete\"; };",
                             0),
              1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "T t;", 0), 1);
    auto* rec = static_cast<TRec*>(OMcstruct_ret_ptr(obj("t")));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(OMcstruct_lookup_ptr(rec), obj("t"));
    // The instance run saw every member and wrote b back.
    EXPECT_EQ(rec->updates, 1);
    // All five bits are set in the first run, also that of b, which upd does not list.
    EXPECT_EQ(rec->last_set, 0x1Fu);
    EXPECT_EQ(rec->d, 2.5);
    EXPECT_STREQ(rec->s, "hi");
    int b = 0;
    OMget_int_val(obj("t.b"), &b);
    EXPECT_EQ(b, 10);
    float* pair = nullptr;
    int n = 0, type = DTYPE_FLOAT;
    ASSERT_EQ(OMget_array_sz(obj("t.pair"), &type, &pair, &n, OM_GET_ARRAY_RD), 1);
    // The method put -1 into the record's pair, but without its bit the object keeps the 3 it was
    // declared with.
    EXPECT_EQ(pair[0], 3.0f) << "a member whose bit was taken away is not written back";
    ARRfree(pair);

    // A change of one member: its bit only.
    OMset_int_val(obj("t.a"), 7);
    EXPECT_EQ(rec->updates, 2);
    EXPECT_EQ(rec->last_set, 1u);
    OMget_int_val(obj("t.b"), &b);
    // Only a's bit came in. The method computed 7 * 10 and added b's bit, so the object has the
    // new b as well.
    EXPECT_EQ(b, 70);

    // Record → object on request, object → record on request.
    rec->d = 9.5;
    // The mask 4 is d's bit, so this one member goes from the record to the object. Assigning
    // rec->d alone does not change the object.
    ASSERT_EQ(OMcstruct_update_om(rec, 4), 1);
    double d = 0;
    OMget_real_val(obj("t.d"), &d);
    EXPECT_EQ(d, 9.5);
    OMset_str_val(obj("t.s"), "changed");
    // Taken after s was changed and before b is, so b is a change later than this number and must
    // be carried into the record.
    int seq = OMget_cur_seq(OMnull_obj);
    OMset_int_val(obj("t.b"), 5);
    ASSERT_EQ(OMcstruct_resolve_ptr_seqnum(rec, seq), 1);
    EXPECT_EQ(rec->b, 5);
    ASSERT_EQ(OMcstruct_resolve_ptr(rec), 1);
    EXPECT_STREQ(rec->s, "changed");

    // Removal: the delete method gets the record; afterwards the record is unknown.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "-t;", 0), 1);
    // Only the address is used from here on: the record went with its object, and both lookups
    // must report it as unknown without reading it.
    EXPECT_EQ(g_deleted_rec, rec);
    EXPECT_EQ(OMcstruct_resolve_ptr(rec), 0);
    EXPECT_TRUE(OMis_null_obj(OMcstruct_lookup_ptr(rec)));
}

// An offset of 1000 lies far outside the 16 bytes the description gives for the record.
const OMcstruct_member kBadMembers[] = {{"a", 3, 0, 3, 1000}};
const OMcstruct_desc kBadDesc = {16, 8, 1, kBadMembers};
const OMcstruct_desc* Bad_Desc__stub() {
    return &kBadDesc;
}

TEST_F(TypesTest, RecordDescriptionsThatDoNotFitAreRefused) {
    OMadd_named_func(&Bad_Desc__stub, "Bad_Desc__stub");
    kt_test::Capture cap;
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "group b<cstruct=\"Bad\"> { int a; }; group m<cstruct=\"Missing\">;",
                             0),
              1);
    // Both groups are still made and parsing succeeds, but neither gets a record: b because its
    // description does not fit, m because no description is registered under its name. Each gives
    // one message.
    EXPECT_EQ(OMcstruct_ret_ptr(obj("b")), nullptr);
    EXPECT_EQ(OMcstruct_ret_ptr(obj("m")), nullptr);
    EXPECT_EQ(cap.count(), 2u);
}

// ---- wrappers made at instancing ----

std::vector<std::string> g_events;

// Writes each stage of its life to g_events, so the test can compare the whole sequence in one go.
class Test_Wrapped : public OMXgroup {
public:
    explicit Test_Wrapped(OMobj_id id)
        : OMXgroup(id, nullptr, OMX_TOP, nullptr, "Test.Wrapped"),
          x(obj_id(1), "x", OMX_MEMBER, this, "int") {}
    ~Test_Wrapped() override { g_events.push_back("destroyed"); }
    void* class_cast(const char* name) override {
        // Compares the text of the name, not its address. Another name gives a null pointer, which
        // the stub below checks for before calling Update.
        return std::strcmp(name, "Test_Wrapped") == 0 ? this : nullptr;
    }
    void init_class_ptr() override { g_events.push_back("init"); }
    void free_class_ptr() override { g_events.push_back("free"); }
    int Update(int mask, int seq) {
        g_events.push_back("Update x=" + std::to_string(static_cast<int>(x)));
        return 1;
    }
    OMXint x;
};

// init_class_ptr is called once the constructor has finished, because a virtual call made by the
// base constructor would not reach this class.
OMXgroup* Test_Wrapped__inst(OMobj_id id) {
    auto* w = new Test_Wrapped(id);
    w->init_class_ptr();
    return w;
}
// free_class_ptr runs while the object is still whole, and the delete comes after it, which gives
// the order "free", "destroyed". The delete goes through the base pointer and relies on its
// virtual destructor.
void Test_Wrapped__free(OMXgroup* g) {
    g->free_class_ptr();
    delete g;
}
// The method arrives as a plain function with the base pointer, so the class is looked up by name
// first; a wrapper of another class gives 0 and no call.
int Test_Wrapped__Update__stub(OMXgroup* g, int mask, int seq) {
    auto* w = static_cast<Test_Wrapped*>(g->class_cast("Test_Wrapped"));
    return w ? w->Update(mask, seq) : 0;
}

TEST_F(TypesTest, BoundTypeGetsItsWrapperAndStubs) {
    g_events.clear();
    // The library Test and its group Wrapped appear in the registered names as Test_Wrapped,
    // followed by the role of each function. They must be registered before w is instanced.
    OMadd_named_func(&Test_Wrapped__inst, "Test_Wrapped__inst");
    OMadd_named_func(&Test_Wrapped__free, "Test_Wrapped__free");
    OMadd_named_func(&Test_Wrapped__Update__stub, "Test_Wrapped__Update__stub");
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "library Test { group Wrapped { int x; "
                             "omethod upd(.x) = \"Test_Wrapped__Update__stub\"; }; };",
                             0),
              1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Test.Wrapped w;", 0), 1);
    OMXgroup* g = OMret_omx_ptr(obj("w"), 0);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g->class_cast("Test_Wrapped"), nullptr);
    // The wrapper belongs to the group; its member x is reached through the OMXint inside it and
    // has none of its own.
    EXPECT_EQ(OMret_omx_ptr(obj("w.x"), 0), nullptr);
    OMset_int_val(obj("w.x"), 4);
    OMparse_buffer(OMinst_obj, "-w;", 0);
    // Update appears once, for the write of 4, and not for the instancing itself. Removing w then
    // frees the wrapper before it is destroyed.
    EXPECT_EQ(g_events, (std::vector<std::string>{"init", "Update x=4", "free", "destroyed"}));
}

}  // namespace
