// Methods and events: which methods run, when, with which mask and sequence number, and in which
// order, for modules defined in V.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/om/omx.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"

namespace {

struct MethodRun {
    std::string method;  // path of the module below the instances
    int mask;
    int seq;
    int x_changed;
    int y_changed;
};

std::vector<MethodRun> g_runs;

std::string rel_path(OMobj_id id) {
    char buf[512];
    return OMret_obj_path_to(id, OMinst_obj, buf, sizeof buf) ? buf : "?";
}

int changed(OMobj_id mod, const char* name, int seq) {
    OMobj_id s = OMfind_subobj(mod, OMstr_to_name(name), 1);
    return OMis_null_obj(s) ? -1 : OMchanged(s, seq);
}

// out = x + y, recording what it saw.
int t_sum(OMobj_id mod, int mask, int seq) {
    g_runs.push_back({rel_path(mod), mask, seq, changed(mod, "x", seq), changed(mod, "y", seq)});
    int x = 0, y = 0;
    OMget_name_int_val(mod, OMstr_to_name("x"), &x);
    OMget_name_int_val(mod, OMstr_to_name("y"), &y);
    OMset_name_int_val(mod, OMstr_to_name("out"), x + y);
    return 1;
}

int t_record(OMobj_id mod, int mask, int seq) {
    g_runs.push_back({rel_path(mod), mask, seq, -1, -1});
    return 1;
}

// Reads its module while it is removed: the object must still be whole.
int t_deinst_reads(OMobj_id mod, int mask, int seq) {
    int x = -1;
    int r = OMget_name_int_val(mod, OMstr_to_name("x"), &x);
    g_runs.push_back({rel_path(mod), mask, seq, r == 1 ? x : -100, -1});
    return 1;
}

int t_fail(OMobj_id mod, int mask, int seq) {
    g_runs.push_back({rel_path(mod), mask, seq, -1, -1});
    return -22;
}

int t_throw(OMobj_id mod, int mask, int seq) {
    g_runs.push_back({rel_path(mod), mask, seq, -1, -1});
    throw std::runtime_error("bad input");
}

int t_destroy_self(OMobj_id mod, int mask, int seq) {
    g_runs.push_back({rel_path(mod), mask, seq, -1, -1});
    OMuser_destroy_obj(mod);
    return 1;
}

// out = in + 1 (a link of a chain).
int t_leaves_open(OMobj_id mod, int mask, int seq) {
    g_runs.push_back({rel_path(mod), mask, seq, -1, -1});
    OMpush_ctx(mod, 0, 0, 0);
    OMbegin_op();
    return 1;
}

int t_inc(OMobj_id mod, int mask, int seq) {
    g_runs.push_back({rel_path(mod), mask, seq, -1, -1});
    int in = 0;
    OMget_name_int_val(mod, OMstr_to_name("in"), &in);
    OMset_name_int_val(mod, OMstr_to_name("out"), in + 1);
    return 1;
}

// Clamps its watched "x" to at most 10 and writes it back, as a reader clamps a step number.
int t_clamp(OMobj_id mod, int mask, int seq) {
    g_runs.push_back({rel_path(mod), mask, seq, -1, -1});
    int x = 0;
    OMget_name_int_val(mod, OMstr_to_name("x"), &x);
    if (x > 10)
        OMset_name_int_val(mod, OMstr_to_name("x"), 10);
    return 1;
}

// Changes the network while the notifications run: parses g_rewire.
const char* g_rewire = "";
int t_rewire(OMobj_id mod, int mask, int seq) {
    g_runs.push_back({rel_path(mod), mask, seq, -1, -1});
    OMparse_buffer(OMinst_obj, g_rewire, 0);
    return 1;
}

const char* kLib = R"(
group Sum {
    int x;
    int y;
    int out;
    omethod upd(.x, .y) = "t_sum";
};
group Life {
    int x = 3;
    omethod+notify_inst inst = "t_record";
    omethod+notify_deinst gone = "t_deinst_reads";
};
group Req {
    int+req+notify x;
    int y;
    omethod upd = "t_record";
};
group Inc {
    int in;
    int out;
    omethod upd(.in) = "t_inc";
};
group Fails {
    int x;
    omethod a(.x) = "t_fail";
    omethod b(.x) = "t_throw";
    omethod c(.x) = "t_record";
};
group Clamp {
    int x;
    omethod upd(.x) = "t_clamp";
};
group Suicide {
    int x;
    omethod upd(.x) = "t_destroy_self";
};
group Rewire {
    int go;
    omethod upd(.go) = "t_rewire";
};
)";

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        OMtest_reset();
        g_runs.clear();
        OMadd_named_func(&t_sum, "t_sum");
        OMadd_named_func(&t_record, "t_record");
        OMadd_named_func(&t_deinst_reads, "t_deinst_reads");
        OMadd_named_func(&t_fail, "t_fail");
        OMadd_named_func(&t_throw, "t_throw");
        OMadd_named_func(&t_destroy_self, "t_destroy_self");
        OMadd_named_func(&t_inc, "t_inc");
        OMadd_named_func(&t_clamp, "t_clamp");
        OMadd_named_func(&t_leaves_open, "t_leaves_open");
        OMadd_named_func(&t_rewire, "t_rewire");
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, kLib, 0), 1);
    }
    void TearDown() override { OMtest_reset(); }

    void parse(const char* text) { ASSERT_EQ(OMparse_buffer(OMinst_obj, text, 0), 1) << text; }
    OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }
    int ival(const char* path) {
        int v = -999;
        OMget_int_val(obj(path), &v);
        return v;
    }
    std::vector<std::string> order() const {
        std::vector<std::string> o;
        for (const MethodRun& r : g_runs)
            o.push_back(r.method);
        return o;
    }
};

TEST_F(NotifyTest, UpdateMethodRunsOncePerChangeAndSeesWhatChanged) {
    parse("int a = 1; int b = 2; Sum s { x => <-.a; y => <-.b; };");
    // Made with its inputs: it runs once and sees everything as changed.
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].mask, OM_EVENT_VALUE);
    EXPECT_EQ(ival("s.out"), 3);
    g_runs.clear();

    ASSERT_EQ(OMset_int_val(obj("a"), 10), 1);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].x_changed, 1);
    EXPECT_EQ(g_runs[0].y_changed, 0);
    EXPECT_EQ(ival("s.out"), 12);

    // Its own write of "out" does not wake it again; an unrelated value does not either.
    g_runs.clear();
    parse("int c = 4;");
    ASSERT_EQ(OMset_int_val(obj("c"), 5), 1);
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(NotifyTest, AMethodWritingWhatItWatchesIsNeitherWokenNorReported) {
    parse("Clamp c { x = 3; };");
    g_runs.clear();
    ERRcapture_start();
    ASSERT_EQ(OMset_int_val(obj("c.x"), 42), 1);
    auto errs = ERRcapture_stop();
    EXPECT_TRUE(errs.empty()) << errs[0].text;
    EXPECT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(ival("c.x"), 10);
}

int g_running_seen = -1;
int t_running(OMobj_id, int, int) {
    g_running_seen = OMnotify_running();
    return 1;
}

// The event loop's helpers ask whether a method runs before they do anything that could run
// methods in turn: it is known inside a method only, and a method that throws leaves nothing
// counted behind.
TEST_F(NotifyTest, WhetherAMethodRunsIsKnownInsideItOnly) {
    OMadd_named_func(&t_running, "t_running");
    EXPECT_EQ(OMnotify_running(), 0);
    parse("group r { int x; omethod upd(.x) = \"t_running\"; };");
    g_running_seen = -1;
    ASSERT_EQ(OMset_int_val(obj("r.x"), 1), 1);
    EXPECT_EQ(g_running_seen, 1);
    EXPECT_EQ(OMnotify_running(), 0);
    ERRcapture_start();
    parse("Fails f { x = 1; };");
    ASSERT_EQ(OMset_int_val(obj("f.x"), 2), 1);
    ERRcapture_stop();
    EXPECT_EQ(OMnotify_running(), 0);
}

TEST_F(NotifyTest, BracketsGroupChangesIntoOneRun) {
    parse("int a = 1; int b = 2; Sum s { x => <-.a; y => <-.b; };");
    g_runs.clear();
    ASSERT_EQ(OMpush_ctx(OMinst_obj, 0, 0, 0), 1);
    OMset_int_val(obj("a"), 5);
    OMset_int_val(obj("b"), 6);
    OMset_int_val(obj("a"), 7);
    EXPECT_TRUE(g_runs.empty()) << "nothing runs before the bracket closes";
    EXPECT_GT(OMnotify_pending(), 0);
    ASSERT_EQ(OMpop_ctx(OMinst_obj), 1);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].x_changed, 1);
    EXPECT_EQ(g_runs[0].y_changed, 1);
    EXPECT_EQ(ival("s.out"), 13);

    // Nested operations inside a context: only the outermost close dispatches.
    g_runs.clear();
    OMpush_ctx(OMinst_obj, 4, 0, 0);
    OMbegin_op();
    OMset_int_val(obj("a"), 1);
    OMend_op();
    EXPECT_TRUE(g_runs.empty());
    OMpop_ctx(OMinst_obj);
    EXPECT_EQ(g_runs.size(), 1u);

    // $push / $pop in V text group the statements between them.
    g_runs.clear();
    parse("$push\na = 20;\nb = 30;\n$pop\n");
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(ival("s.out"), 50);
}

int g_usr_seen = -1;
int t_usr(OMobj_id, int, int) {
    g_usr_seen = OMget_state_usr();
    return 1;
}

TEST_F(NotifyTest, UserChangesAreKnownInsideAUserContext) {
    OMadd_named_func(&t_usr, "t_usr");
    ASSERT_EQ(OMparse_buffer(OMtempl_obj, "group U { int x; omethod upd(.x) = \"t_usr\"; };", 0),
              1);
    parse("U u;");
    parse("$push -usr\nu.x = 1;\n$pop\n");
    EXPECT_EQ(g_usr_seen, 0) << "methods run after the pop";
    EXPECT_EQ(OMget_state_usr(), 0);
    OMpush_ctx(OMinst_obj, 1, 0, 0);
    EXPECT_EQ(OMget_state_usr(), 1);
    OMpop_ctx(OMinst_obj);
    OMset_state_to_usr(1);
    OMset_int_val(obj("u.x"), 2);
    EXPECT_EQ(g_usr_seen, 1);
    OMset_state_to_usr(0);
}

TEST_F(NotifyTest, UnbalancedClosesAreReportedAndRefused) {
    kt_test::Capture cap;
    EXPECT_EQ(OMpop_ctx(OMinst_obj), 0);
    EXPECT_EQ(OMend_op(), 0);
    EXPECT_EQ(cap.count(), 2u);
}

TEST_F(NotifyTest, InstanceAndRemovalMethods) {
    parse("Life l;");
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].method, "l");
    EXPECT_EQ(g_runs[0].mask, OM_EVENT_INST);
    g_runs.clear();
    // Changing a value the instance method does not watch runs nothing.
    OMset_int_val(obj("l.x"), 4);
    EXPECT_TRUE(g_runs.empty());
    // Removal: the removal method runs first, on the whole object.
    parse("-l;");
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].mask, OM_EVENT_DEINST | OM_EVENT_DEINST_FLAG);
    EXPECT_EQ(g_runs[0].x_changed, 4) << "the removal method read the object's value";
    EXPECT_TRUE(OMis_null_obj(obj("l")));
}

// Sets its module up as a reader module does: a kind gives the required handle its value.
int t_setup(OMobj_id mod, int mask, int seq) {
    g_runs.push_back({rel_path(mod) + " setup", mask, seq, -1, -1});
    char* kind = nullptr;
    if (OMget_name_str_val(mod, OMstr_to_name("kind"), &kind, 0) == 1 && kind && *kind)
        OMset_name_ptr_val(mod, OMstr_to_name("handle"), &g_runs, 0);
    std::free(kind);
    return 1;
}

// An instance method with watched values runs again when they change, however they change,
// even while the required value it is there to set has none; the update it unblocks follows.
TEST_F(NotifyTest, InstanceMethodRunsOnLaterChangesOfWhatItWatches) {
    OMadd_named_func(&t_setup, "t_setup");
    ASSERT_EQ(OMparse_buffer(OMtempl_obj, R"(group Setup {
        string kind;
        ptr+req handle;
        omethod+notify_inst inst(.kind) = "t_setup";
        omethod upd(.kind, .handle) = "t_record";
    };)", 0), 1);
    struct Case {
        const char* how;
        const char* declare;
        std::function<void()> change;
    } cases[] = {
        {"assigned by a call", "Setup s;", [&] { OMset_str_val(obj("s.kind"), "a"); }},
        {"assigned in V", "Setup s;", [&] { parse("s.kind = \"a\";"); }},
        {"through a connection", "string src; Setup s { kind => <-.src; };",
         [&] { parse("src = \"a\";"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        g_runs.clear();
        parse(c.declare);
        ASSERT_EQ(g_runs.size(), 1u);
        EXPECT_EQ(g_runs[0].method, "s setup");
        EXPECT_TRUE(g_runs[0].mask & OM_EVENT_INST);
        g_runs.clear();
        c.change();
        ASSERT_EQ(order(), (std::vector<std::string>{"s setup", "s"}));
        EXPECT_EQ(g_runs[0].mask, OM_EVENT_VALUE);
        parse("-s;");
        if (!OMis_null_obj(obj("src"))) parse("-src;");
    }
}

TEST_F(NotifyTest, InstancedPropertyDeinstancesAndInstancesAgain) {
    parse("Life l;");
    g_runs.clear();
    ASSERT_EQ(OMset_obj_iprop(obj("l"), OM_prop_instanced, 0), 1);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].mask & OM_EVENT_DEINST, OM_EVENT_DEINST);
    EXPECT_FALSE(OMis_null_obj(obj("l"))) << "de-instancing keeps the object";
    g_runs.clear();
    ASSERT_EQ(OMset_obj_iprop(obj("l"), OM_prop_instanced, 1), 1);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].mask, OM_EVENT_INST);
}

TEST_F(NotifyTest, ObjectMadeAloneIsInstancedWhenPlaced) {
    OMobj_id alone = OMnull_obj;
    OMobj_id life = OMfind_str_subobj(OMtempl_obj, "Life", 0);
    ASSERT_EQ(OMcreate_obj(OMstr_to_name("l"), OM_type_group, OMnull_obj, life, OMlocal_proc_id,
                           &alone),
              1);
    EXPECT_TRUE(g_runs.empty());
    ASSERT_EQ(OMadd_subobj(OMinst_obj, alone), 1);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].mask, OM_EVENT_INST);
}

TEST_F(NotifyTest, TemplatesRunNothing) {
    parse("Life l;");
    g_runs.clear();
    ASSERT_EQ(OMparse_buffer(OMtempl_obj, "Life l2; Sum s2 { x = 1; };", 0), 1);
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(NotifyTest, RequiredInputsHoldTheUpdateBack) {
    parse("Req r;");
    EXPECT_TRUE(g_runs.empty()) << "x has no value yet";
    OMset_int_val(obj("r.y"), 1);
    EXPECT_TRUE(g_runs.empty()) << "y is not watched";
    OMset_int_val(obj("r.x"), 1);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].mask, OM_EVENT_VALUE);
}

TEST_F(NotifyTest, ChainsRunUpstreamFirstAndOnce) {
    // b reads a's output and d reads b's: a change of a's input and of d's other input in one
    // bracket runs a, b, d once each, in that order (b was not due when the bracket closed).
    parse("int src = 0; int other = 0; Inc a { in => <-.src; }; Inc b { in => <-.a.out; }; "
          "Sum d { x => <-.b.out; y => <-.other; };");
    EXPECT_EQ(ival("d.out"), 2);
    g_runs.clear();
    parse("$push\nother = 100;\nsrc = 10;\n$pop\n");
    ASSERT_EQ(order(), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(ival("d.out"), 112);
}

// Three watchers due at once, in the order m (which changes the network), c, a: what m changes
// decides whether c reads a's output and must wait for it. The order follows the network as it
// is when the next watcher is picked, also where an earlier state of it was worked out before.
struct RewireCase {
    const char* name;
    const char* c_reads;  // c.x's input before m runs
    const char* rewire;   // what m changes
    std::vector<std::string> order;
    const char* result;  // an output and its value once settled
    int value;
};

TEST_F(NotifyTest, AWatcherRewiredWhileTheWatchersRunFollowsTheNetworkAsItIsThen) {
    const RewireCase cases[] = {
        {"joins downstream", "<-.p", "c.x => a.out;", {"m", "a", "c"}, "c.out", 111},
        {"leaves downstream", "<-.a.out", "c.x => p;", {"m", "c", "a"}, "c.out", 101},
        {"made downstream", "<-.p", "Inc d { in => <-.a.out; };", {"m", "c", "a", "d"}, "d.out",
         12},
        // A new part of a counts as written by a, as all of a does.
        {"joins through a new part", "<-.p", "a { int extra = 7; }; c.x => a.extra;",
         {"m", "a", "c"}, "c.out", 107},
    };
    for (const RewireCase& k : cases) {
        SCOPED_TRACE(k.name);
        g_rewire = "";
        SetUp();
        parse((std::string("int src = 0; int other = 0; int go = 0; int p = 1; "
                           "Inc a { in => <-.src; }; Sum c { x => ") +
               k.c_reads + "; y => <-.other; }; Rewire m { go => <-.go; };")
                  .c_str());
        g_rewire = k.rewire;
        g_runs.clear();
        // The newest change first: m, then c, then a become due.
        parse("$push\nsrc = 10;\nother = 100;\ngo = 1;\n$pop\n");
        EXPECT_EQ(order(), k.order);
        EXPECT_EQ(ival(k.result), k.value);
        g_rewire = "";
    }
}

TEST_F(NotifyTest, NotificationCyclesAreCutAndReported) {
    kt_test::Capture cap;
    parse("Inc a; Inc b { in => <-.a.out; };");
    parse("a.in => b.out;");
    g_runs.clear();
    OMsend_event(obj("a.in"), 0);
    EXPECT_LE(g_runs.size(), 3u);
    EXPECT_NE(cap.text().find("notification cycle"), std::string::npos) << cap.text();
    // The object manager is usable afterwards.
    g_runs.clear();
    parse("int z = 1;");
    EXPECT_EQ(ival("z"), 1);
}

// A redraw that handles the window system's events from its progress check, as the windows do
// while long work runs: the first time, the events resize the panel (they write "src", which
// the panel's module watches), inside OMbegin_afresh/OMend_afresh when g_events_afresh is set.
bool g_events_afresh = false;
int g_pending_resizes = 0;

int t_redraw(OMobj_id mod, int mask, int seq) {
    g_runs.push_back({rel_path(mod), mask, seq, -1, -1});
    if (g_pending_resizes > 0) {
        --g_pending_resizes;
        if (g_events_afresh) OMbegin_afresh();
        OMset_int_val(OMfind_str_subobj(OMinst_obj, "src", 0), 40);
        if (g_events_afresh) OMend_afresh();
    }
    return 1;
}

TEST_F(NotifyTest, ChangesOfTheWindowSystemDuringAMethodAreNotCausedByIt) {
    OMadd_named_func(&t_redraw, "t_redraw");
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "group Redraw { int in; omethod upd(.in) = \"t_redraw\"; };", 0),
              1);
    // The panel's module, the slider placed in it, the view that shows what the slider sets.
    parse(
        "int src = 0; Inc panel { in => <-.src; }; Inc slider { in => <-.panel.out; }; "
        "Redraw view { in => <-.slider.out; };");
    struct Case {
        bool afresh;
        bool reported;                  // "notification cycle through panel"
        std::vector<std::string> runs;  // after the user's change of src
    };
    const Case cases[] = {
        // The method's own write: panel -> slider -> view -> panel is a cycle, cut and reported.
        {false, true, {"panel", "slider", "view"}},
        // The window system's: the panel, and what follows from it, runs again, with no word.
        {true, false, {"panel", "slider", "view", "panel", "slider", "view"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afresh ? "afresh" : "caused by the method");
        g_events_afresh = c.afresh;
        g_pending_resizes = 1;
        g_runs.clear();
        kt_test::Capture cap;
        ASSERT_EQ(OMset_int_val(obj("src"), 7), 1);
        EXPECT_EQ(order(), c.runs);
        EXPECT_EQ(cap.text().find("notification cycle through") != std::string::npos, c.reported)
            << cap.text();
        EXPECT_EQ(ival("panel.out"), c.afresh ? 41 : 8);
        EXPECT_EQ(OMnotify_pending(), 0);
    }
    // The pairs must match: an end without its begin is refused and said.
    kt_test::Capture cap;
    EXPECT_EQ(OMend_afresh(), 0);
    EXPECT_NE(cap.text().find("OMbegin_afresh"), std::string::npos) << cap.text();
}

TEST_F(NotifyTest, FailingMethodsLeaveEverythingRunning) {
    kt_test::Capture cap;
    parse("Fails f;");
    g_runs.clear();
    OMset_int_val(obj("f.x"), 2);
    // All three ran: a negative result is no failure of the dispatch, an exception is reported.
    EXPECT_EQ(g_runs.size(), 3u);
    EXPECT_NE(cap.text().find("bad input"), std::string::npos);
    OMset_int_val(obj("f.x"), 3);
    EXPECT_EQ(g_runs.size(), 6u);
}

TEST_F(NotifyTest, MethodLeavingABracketOpenDoesNotHoldNotificationsBack) {
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "group Open { int x; omethod upd(.x) = \"t_leaves_open\"; };", 0),
              1);
    kt_test::Capture cap;
    parse("Open o; int a = 1; int b = 2; Sum s { x => <-.a; y => <-.b; };");
    OMset_int_val(obj("o.x"), 1);
    EXPECT_NE(cap.text().find("left a context or an operation open"), std::string::npos);
    g_runs.clear();
    OMset_int_val(obj("a"), 5);
    ASSERT_EQ(g_runs.size(), 1u) << "later changes still notify at once";
    EXPECT_EQ(OMnotify_pending(), 0);
}

TEST_F(NotifyTest, MethodRemovingItsOwnModule) {
    parse("Suicide s; Life l;");
    ASSERT_EQ(OMset_int_val(obj("s.x"), 1), 1);
    EXPECT_TRUE(OMis_null_obj(obj("s")));
    // Within one statement: the module goes, its neighbours stay and still run.
    g_runs.clear();
    parse("Suicide t { x = 2; }; Life m;");
    EXPECT_TRUE(OMis_null_obj(obj("t")));
    EXPECT_FALSE(OMis_null_obj(obj("m")));
    EXPECT_EQ(g_runs.size(), 2u);
}

TEST_F(NotifyTest, SendEventRequestsAndFunctionDependencies) {
    parse("int a = 1; int b = 2; func f = \"t_record\"; func g = \"t_record\";");
    ASSERT_EQ(OMadd_notify_req(obj("a"), OMnull_obj, obj("f"), OMnull_obj, OM_EVENT_VALUE, 0),
              1);
    ASSERT_EQ(OMadd_func_dep(obj("g"), obj("b"), 1, 0), 1);
    g_runs.clear();
    OMset_int_val(obj("a"), 5);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].method, "");  // f's module is the instance root
    OMset_int_val(obj("b"), 5);
    EXPECT_EQ(g_runs.size(), 2u);
    // An event reaches the dependants whatever their last run, with its own mask.
    g_runs.clear();
    ASSERT_EQ(OMsend_event(obj("b"), OM_EVENT_LINK), 1);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].mask, OM_EVENT_LINK);
    // After removal the requests are gone.
    ASSERT_EQ(OMdel_notify_req(obj("a"), OMnull_obj, obj("f"), OMnull_obj, 0, 0), 1);
    ASSERT_EQ(OMdel_func_dep(obj("g"), obj("b")), 1);
    g_runs.clear();
    OMset_int_val(obj("a"), 6);
    OMset_int_val(obj("b"), 6);
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(NotifyTest, DeleteRequestsRunBeforeTheObjectGoes) {
    parse("group g { int v; }; func f = \"t_record\";");
    ASSERT_EQ(OMadd_notify_req(obj("g"), OMnull_obj, obj("f"), OMnull_obj, OM_EVENT_DEL, 0), 1);
    g_runs.clear();
    parse("-g;");
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].mask, OM_EVENT_DEL);
}

TEST_F(NotifyTest, SequenceNumbersOfMethodsAndObjects) {
    parse("int a = 1; int b = 2; Sum s { x => <-.a; y => <-.b; };");
    OMobj_id upd = obj("s.upd");
    int last_run = OMget_obj_seq(upd, OMnull_obj, 0);
    OMset_int_val(obj("a"), 3);
    int after = OMget_obj_seq(upd, OMnull_obj, 0);
    EXPECT_GT(after, last_run);
    EXPECT_GT(after, OMget_obj_seq(obj("a"), OMnull_obj, 2)) << "the run ends after its input";
    ASSERT_FALSE(g_runs.empty());
    EXPECT_EQ(g_runs.back().seq, last_run + 1);
    EXPECT_EQ(OMchanged_name(obj("s"), OMstr_to_name("x"), last_run + 1), 1);
    EXPECT_EQ(OMchanged_name(obj("s"), OMstr_to_name("y"), last_run + 1), 0);
}

TEST_F(NotifyTest, FlushNotifiesRunsOnlyInsideTheObject) {
    parse("int a = 1; int b = 2; Sum s { x => <-.a; }; Sum t { x => <-.b; };");
    g_runs.clear();
    OMbegin_op();
    OMset_int_val(obj("a"), 5);
    OMset_int_val(obj("b"), 5);
    parse("Life l;");
    ASSERT_EQ(OMflush_notifies_mask(OMnull_obj, obj("l"), 9, 0), 1);
    ASSERT_EQ(order(), std::vector<std::string>{"l"});
    OMend_op();
    EXPECT_EQ(g_runs.size(), 3u);
}

// The index of who watches and reads what is kept piece by piece; after every kind of change
// that can move a path's resolution it must agree with one built afresh, and the methods must
// still run.
TEST_F(NotifyTest, WatchIndexFollowsEveryKindOfChange) {
    ASSERT_EQ(OMparse_buffer(OMtempl_obj, "group Elem { int v = 3; };", 0), 1);
    parse("int a = 1; int b = 2; group box { int v = 5; }; Sum s { x => <-.a; y => <-.box.v; };");
    ASSERT_EQ(OMtest_check_index(), 1);
    struct Step {
        const char* what;
        const char* text;
    };
    const Step steps[] = {
        {"connect to a later object", "s.y => <-.later.v; group later { int v = 7; };"},
        {"remove the source", "-later;"},
        {"make it again", "group later { int v = 8; };"},
        {"rename into the path", "box.v => 1;"},
        {"a reference list", "group &refs[]; $add_obj_ref refs box"},
        {"an indexed path", "int k = 0; Elem arr[2]; s.x => <-.arr[k].v;"},
        {"the index moves", "k = 1;"},
        {"a notify-marked sibling", "Req r; r.y+notify = 4;"},
        {"disconnect", "s.x =>;"},
    };
    for (const Step& st : steps) {
        parse(st.text);
        EXPECT_EQ(OMtest_check_index(), 1) << st.what;
    }
    // Renaming the object a path names, and moving an object.
    ASSERT_EQ(OMset_obj_name(obj("later"), OMstr_to_name("gone")), 1);
    EXPECT_EQ(OMtest_check_index(), 1) << "rename";
    OMobj_id alone = OMnull_obj;
    ASSERT_EQ(OMcreate_obj(OMstr_to_name("later"), OM_type_group, OMnull_obj, OMnull_obj,
                           OMlocal_proc_id, &alone),
              1);
    ASSERT_EQ(OMadd_subobj(OMinst_obj, alone), 1);
    EXPECT_EQ(OMtest_check_index(), 1) << "move";

    // The kept index wakes the method for a source made after the connection (y names the new,
    // empty "later": it has no value).
    parse("s.x => <-.late2; int late2 = 1;");
    g_runs.clear();
    OMset_int_val(obj("late2"), 9);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(ival("s.out"), 9);
}

// ---- the trace hook ----

std::vector<std::pair<int, int>> g_trace;
void trace(OMobj_id, int mask, int seq) {
    g_trace.emplace_back(mask, seq);
}

TEST_F(NotifyTest, TraceSeesEveryRun) {
    g_trace.clear();
    OMset_notify_trace(&trace);
    parse("Life l; -l;");
    OMset_notify_trace(nullptr);
    ASSERT_EQ(g_trace.size(), 2u);
    EXPECT_EQ(g_trace[0].first, OM_EVENT_INST);
    EXPECT_EQ(g_trace[1].first, OM_EVENT_DEINST | OM_EVENT_DEINST_FLAG);
}

}  // namespace

namespace {

TEST_F(NotifyTest, HiddenObjectsWakeTheirReadersButNotTheWatchersOfTheirParents) {
    // What a method keeps below the object it serves (hidden) must not wake that object's
    // watchers; a module that reads the hidden object itself still runs.
    parse("group holder { group+hidden+nosave kept { int v = 0; }; group shown { int v = 0; }; };"
          "group parent_watch { group &g => <-.holder; omethod upd(.g) = \"t_record\"; };"
          "group kept_watch { group &g => <-.holder.kept; omethod upd(.g) = \"t_record\"; };");
    g_runs.clear();
    parse("holder.kept.v = 1;");
    EXPECT_EQ(order(), std::vector<std::string>{"kept_watch"});
    g_runs.clear();
    parse("holder.shown.v = 1;");
    EXPECT_EQ(order(), std::vector<std::string>{"parent_watch"});
}

}  // namespace

namespace {

int g_settled_calls = 0;

// Work put off until the notifications settle: done = 10 x + the number of calls so far.
int t_settled_work(OMobj_id mod) {
    g_runs.push_back({"settled " + rel_path(mod), 0, 0, -1, -1});
    int x = 0;
    OMget_name_int_val(mod, OMstr_to_name("x"), &x);
    OMset_name_int_val(mod, OMstr_to_name("done"), 10 * x + ++g_settled_calls);
    return 1;
}

// A method that asks for that work twice.

int t_puts_off(OMobj_id mod, int mask, int seq) {
    g_runs.push_back({rel_path(mod), mask, seq, -1, -1});
    OMrun_when_settled(mod, t_settled_work);
    OMrun_when_settled(mod, t_settled_work);
    return 1;
}

class SettledWork : public NotifyTest {
  protected:
    void SetUp() override {
        NotifyTest::SetUp();
        g_settled_calls = 0;
        OMadd_named_func(&t_puts_off, "t_puts_off");
        ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                                 "group Later { int x; int y; int done; "
                                 "omethod upd(.x, .y) = \"t_puts_off\"; };",
                                 0),
                  1);
        // l is woken by src directly and, a step later, through a and b; s reads what the put-off
        // work writes.
        parse("int src = 0; Inc a { in => <-.src; }; Inc b { in => <-.a.out; }; "
              "Later l { x => <-.src; y => <-.b.out; }; Sum s { x => <-.l.done; };");
        g_runs.clear();
        g_settled_calls = 0;
    }
    size_t position(const std::string& method) const {
        const std::vector<std::string> o = order();
        return static_cast<size_t>(std::find(o.begin(), o.end(), method) - o.begin());
    }
};

TEST_F(SettledWork, RunsOnceAfterEveryWokenMethodAndItsChangesAreDispatched) {
    ASSERT_EQ(OMset_int_val(obj("src"), 5), 1);
    const std::vector<std::string> o = order();
    EXPECT_EQ(std::count(o.begin(), o.end(), "settled l"), 1) << ::testing::PrintToString(o);
    const size_t settled = position("settled l");
    for (const char* m : {"a", "b", "l"})
        EXPECT_LT(position(m), settled) << m << ": " << ::testing::PrintToString(o);
    EXPECT_EQ(position("s"), settled + 1) << ::testing::PrintToString(o);
    EXPECT_EQ(ival("l.done"), 51);
    EXPECT_EQ(ival("s.out"), 51);
    EXPECT_EQ(OMnotify_pending(), 0);
}

TEST_F(SettledWork, WaitsForTheBracketOrRunsAtOnce) {
    // Outside any notification and bracket there is nothing to wait for.
    ASSERT_EQ(OMset_int_val(obj("l.x"), 2), 1);
    g_runs.clear();
    ASSERT_EQ(OMrun_when_settled(obj("l"), t_settled_work), 1);
    EXPECT_EQ(order(), (std::vector<std::string>{"settled l", "s"}));
    EXPECT_EQ(ival("s.out"), 22);
    // Inside a bracket it waits for the close.
    g_runs.clear();
    OMbegin_op();
    ASSERT_EQ(OMrun_when_settled(obj("l"), t_settled_work), 1);
    EXPECT_TRUE(g_runs.empty());
    EXPECT_GT(OMnotify_pending(), 0);
    OMend_op();
    EXPECT_EQ(order(), (std::vector<std::string>{"settled l", "s"}));
    EXPECT_EQ(OMnotify_pending(), 0);
}

TEST_F(SettledWork, WorkOfARemovedObjectIsDroppedAndBadRequestsRefused) {
    OMbegin_op();
    ASSERT_EQ(OMrun_when_settled(obj("l"), t_settled_work), 1);
    parse("-l;");
    OMend_op();
    EXPECT_EQ(position("settled l"), order().size()) << ::testing::PrintToString(order());
    EXPECT_EQ(OMnotify_pending(), 0);
    EXPECT_EQ(OMrun_when_settled(obj("s"), nullptr), 0);
    EXPECT_EQ(OMrun_when_settled(OMnull_obj, t_settled_work), OM_ERR_MISSING);
}

}  // namespace

namespace {

// A module reading a value through references: it must run when a reference or an index value
// on the way is itself changed (the path then reaches another value), and when the value it
// reads changes, but not for other changes below the object a reference points at.
struct ThroughCase {
    const char* name;
    const char* net;     // made first, with "s" reading its "x" through the references
    const char* change;  // then this
    size_t runs;         // runs of s.upd that the change wakes
    int out;             // s.out afterwards
};

const ThroughCase kThroughCases[] = {
    {"retargeted reference", "group &r => src1; Sum s { x => <-.r.v; };", "r => src2;", 1, 2},
    {"changed index value",
     "int pick = 0; group &choice[] => {src1, src2}; group &r => choice[pick != 0];"
     "Sum s { x => <-.r.v; };",
     "pick = 1;", 1, 2},
    {"reference to a reference", "group &a => src1; group &r => a; Sum s { x => <-.r.v; };",
     "a => src2;", 1, 2},
    {"reference of a module to a reference",
     "int pick = 0; group &choice[] => {src1, src2}; group &in => choice[pick != 0];"
     "group m { group &fld => <-.in; Sum s { x => <-.fld.v; }; };",
     "pick = 1;", 1, 2},
    {"value read below the target", "group &r => src1; Sum s { x => <-.r.v; };",
     "src1.v = 7;", 1, 7},
    {"other value below the target", "group &r => src1; Sum s { x => <-.r.v; };",
     "src1.w = 7;", 0, 1},
    {"other value below the target of a chosen reference",
     "int pick = 0; group &choice[] => {src1, src2}; group &r => choice[pick != 0];"
     "Sum s { x => <-.r.v; };",
     "src1.w = 7;", 0, 1},
};

TEST_F(NotifyTest, ReadersThroughReferencesRunWhenTheWayChangesNotWhenTheTargetDoes) {
    for (const ThroughCase& c : kThroughCases) {
        SCOPED_TRACE(c.name);
        OMtest_reset();
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, kLib, 0), 1);
        parse("group src1 { int v = 1; int w = 0; }; group src2 { int v = 2; int w = 0; };");
        parse(c.net);
        std::string s = std::strstr(c.net, "group m {") ? "m.s" : "s";
        EXPECT_EQ(ival((s + ".out").c_str()), 1);
        g_runs.clear();
        parse(c.change);
        EXPECT_EQ(g_runs.size(), c.runs);
        if (c.runs && !g_runs.empty()) {
            EXPECT_EQ(g_runs[0].x_changed, 1);
        }
        EXPECT_EQ(ival((s + ".out").c_str()), c.out);
    }
}

// The same for a method whose argument is read through a reference.
TEST_F(NotifyTest, MethodsWatchingThroughReferencesRunWhenTheWayChangesNotWhenTheTargetDoes) {
    const struct {
        const char* name;
        const char* change;
        size_t runs;
    } cases[] = {
        {"retargeted reference", "r => src2;", 1},
        {"changed index value", "pick = 1;", 1},
        {"value read below the target", "src1.v = 7;", 1},
        {"other value below the target", "src1.w = 7;", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OMtest_reset();
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, "group Via { group &r; omethod upd(.r.v) = \"t_record\"; };",
                                 0),
                  1);
        parse("group src1 { int v = 1; int w = 0; }; group src2 { int v = 2; int w = 0; };"
              "int pick = 0; group &choice[] => {src1, src2};");
        parse(std::strcmp(c.change, "r => src2;") == 0 ? "group &r => src1; Via s { &r => <-.r; };"
                                                        : "group &r => choice[pick != 0];"
                                                          "Via s { &r => <-.r; };");
        g_runs.clear();
        parse(c.change);
        EXPECT_EQ(g_runs.size(), c.runs);
    }
}

}  // namespace
