// The multi-view's methods on their own objects: the slave table, the starts and what a failed
// one leaves, the sends and the slots they serve, the V commands for other instances, the
// watch of the mouse's drags, and the view-transform text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/om/params.h"
#include "src/app/multiview.h"
#include "tests/app/app_test_util.h"
#include "tests/support/v_defs.h"

namespace {

using app_test::boxes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Checks the multi-view's update functions through V objects built from text in OMinst_obj. A test
// fills the parameters, sets a trigger or calls a function directly, then reads the slot table
// back: Runflag, slave_num and the per-slot flags. For most tests the client program is a shell
// script that logs its arguments, so what would go to a slave can be compared word for word. An
// empty server file written by a test makes a slot count as reachable without a process behind it.
// The log may be read after the clients have ended, which client_starts sees to.
std::vector<int> mv_ints(OMobj_id obj, const char* name) {
    ArrBlock<const int> a = kt::om::Params(obj).get_array<int>(name);
    return std::vector<int>(a.begin(), a.end());
}

// Joins the values with no separator, so {1,0,1,0} reads "1010". This is clear as long as each
// value is one digit, which holds for flags. An array without a value gives an empty string.
std::string mv_list(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += std::to_string(x);
    return s;
}

// Shared ground for the tests: loaded definitions, a private exchange folder, a logging client,
// and helpers that build objects and read the results.
class MultiView : public app_test::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"Keltrova.v", "Keltrova_appl.v", "Keltrova_multiview.v"}));
        ASSERT_EQ(KTmultiview_register(), 1);
        // A temporary folder whose name has a blank: every path stays one argument.
        tmp_root_ = dir_ / "temp with blank";
        std::filesystem::create_directories(tmp_root_);
        // Set before the folder is asked for, so that KTmultiview_temp_folder already sees this
        // root and not the machine's own.
        env_.set("TMPDIR", tmp_root_);
        tmp_ = KTmultiview_temp_folder();
        ASSERT_FALSE(tmp_.empty());
        log_ = dir_ / "client.log";
        // The script ends each argument with a newline and printf adds one more, so "-exit -client
        // f" is logged as three lines and a blank one. client_starts depends on that blank line to
        // tell one start from the next.
        fake_client_ = dir_ / "fake client";
        // Records each start: its arguments, one a line, then an empty line, in one write, so
        // that clients started side by side do not mix their lines.
        kt_test::writeFile(fake_client_,
                           "#!/bin/sh\nout=\nfor a in \"$@\"; do out=\"$out$a\n\"; done\n"
                           "printf '%s\\n' \"$out\" >> \"" +
                               log_ + "\"\n");
        ::chmod(fake_client_.c_str(), 0755);
        // The viewer's path does not exist, so a test that starts a slave without naming its own
        // program gets a failed start, not a real process.
        KTmultiview_set_programs("/no/such/keltrova", fake_client_);
    }
    // The programs and the timeout are set by free functions and belong to no object, so they
    // would carry over into the next test if they were not put back here.
    void TearDown() override {
        kt_test::destroyInstances();
        KTmultiview_set_programs("", "");
        KTmultiview_set_command_timeout(0);
        AppTest::TearDown();
    }

    // The name goes into V text as it stands, so it must be a valid name that is still free; tests
    // that need several objects number them. The check is an EXPECT because gtest's ASSERT cannot
    // be used in a function that returns a value.
    OMobj_id make_multiview(const char* name = "mv") {
        EXPECT_EQ(OMparse_buffer(OMinst_obj,
                                 (std::string("Keltrova.KTmultiView ") + name + ";").c_str(), 0),
                  1);
        return inst(name);
    }
    // A stand-in for the viewer whose transform goes to the slaves.
    void make_viewer() {
        // The matrix is not symmetrical: its first row is 0 1 0 0 and its first column 0 -1 0 0,
        // so a text with rows and columns swapped would not pass. The shift and the centre differ
        // as well, so neither can stand in for the other.
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 "group Keltrova { group KTviewer { group Top { group Xform {"
                                 " float mat[16] = {0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1};"
                                 " float xlate[3] = {0.5,0,0}; float center[3] = {0,0,0.25};"
                                 " }; }; }; };",
                                 0),
                  1);
    }
    // The starts of the fake client since the last call, each its arguments.
    std::vector<std::vector<std::string>> client_starts(OMobj_id mv) {
        // The clients write the log themselves, so they must have ended before it is read;
        // otherwise a late record would be missed here and turn up in the next call.
        EXPECT_EQ(KTmultiview_wait_clients(mv, 10000), 0);
        std::vector<std::vector<std::string>> out;
        std::istringstream in(kt_test::readFile(log_));
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) {
            // A blank line closes a record. An empty argument would look the same, so the starts
            // compared here must not contain one.
            if (line.empty()) {
                out.push_back(args);
                args.clear();
            } else {
                args.push_back(line);
            }
        }
        // Makes the next call see new starts alone. Removing a file that does not exist is no
        // error, which covers the tests where nothing was started.
        std::filesystem::remove(log_);
        return out;
    }
    // The server file of a slot, for example client3.dat for slot 3. tmp_ ends in a separator, so
    // the name is simply appended.
    std::string dat(int slot) const { return tmp_ + "client" + std::to_string(slot) + ".dat"; }
    // A failed ASSERT leaves this helper and not the test, which runs on with the parameter unset;
    // the name in the message tells which one it was.
    static void set(OMobj_id obj, const char* name, int v) {
        ASSERT_TRUE(kt::om::Params(obj).set(name, v)) << name;
    }
    // The count is fixed at the table's four slots, whatever the size of v, so callers must pass
    // four values.
    static void set_slots(OMobj_id obj, const char* name, std::vector<int> v) {
        ASSERT_TRUE(kt::om::Params(obj).set_array<int>(name, v.data(), 4)) << name;
    }

    kt_test::TempDir dir_;
    // log_ and fake_client_ lie in dir_, outside tmp_, so a listing of tmp_ shows the exchange
    // files alone. tmp_ can change within a test: the one for the end of the multi-view asks for a
    // new folder after the first is removed.
    std::string tmp_root_, tmp_, log_, fake_client_;
};

// The slot a new slave gets and what the table says afterwards.
TEST_F(MultiView, ANewSlaveGetsTheFirstFreeSlot) {
    // Example "into a gap": two are counted and the flags are 1010, so the first zero, slot 1, is
    // taken, giving 1110 and a count of 3. With three counted but all four flags set, slot 3 is
    // given and the count stays 3. Four counted, or an array without a value, is refused with
    // result 0 and slot -1.
    struct Case {
        const char* what;
        int count;
        const char* flags;  // "" : the array has no value
        bool other_data;
        int result, slot;
        const char* flags_after;
        int count_after;
        bool requested;
    } cases[] = {
        {"the first", 0, "0000", false, 1, 0, "1000", 1, true},
        {"after one", 1, "1000", false, 1, 1, "1100", 2, true},
        {"into a gap", 2, "1010", true, 1, 1, "1110", 3, true},
        {"flags full below four", 3, "1111", false, 1, 3, "1111", 3, true},
        {"four counted", 4, "1111", false, 0, -1, "1111", 4, false},
        {"no flags", 0, "", false, 0, -1, "", 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "table" + std::to_string(n++);
        std::string text =
            "group " + name + " { int slave_num = " + std::to_string(c.count) + "; int Runflag[4]";
        // For "1010" this adds " = {1,0,1,0}". Without digits the array is declared but has no
        // value, which is the refused case "no flags".
        if (*c.flags) {
            text += " = {";
            for (int i = 0; i < 4; ++i) text += std::string(i ? "," : "") + c.flags[i];
            text += "}";
        }
        text += "; int slave_index = -1; int run_exec = 0; int run_exec_diff_data = 0; };";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        OMobj_id t = inst(name.c_str());
        // The object is a plain group, so the function is called by hand, and the choice between
        // the two functions is all that other_data changes on the way in.
        const int result = c.other_data ? KTexecSlaveDiffData_UpdateFunc(t, 0, 0)
                                        : KTexecSlave_UpdateFunc(t, 0, 0);
        EXPECT_EQ(result, c.result);
        const kt::om::Params p(t);
        // The fallback -9 is no expected value, so a parameter that is missing fails the check
        // instead of passing as -1 or 0.
        EXPECT_EQ(p.get("slave_index", -9), c.slot);
        EXPECT_EQ(mv_list(mv_ints(t, "Runflag")), c.flags_after);
        EXPECT_EQ(p.get("slave_num", -9), c.count_after);
        EXPECT_EQ(p.get(c.other_data ? "run_exec_diff_data" : "run_exec", 0), c.requested ? 1 : 0);
        // The request of the other kind must stay 0, or one new slave would be started twice.
        EXPECT_EQ(p.get(c.other_data ? "run_exec" : "run_exec_diff_data", 0), 0);
    }
}

// A slave that cannot be started is told once and leaves its slot free, with no server file;
// one that ends at once is found gone at the next send.
TEST_F(MultiView, ASlaveThatCannotStartIsToldOnceAndItsSlotIsFree) {
    OMobj_id mv = make_multiview();
    set(mv, "exec_slave", 1);
    // boxes() hands over the messages gathered since its last call, so each later check in this
    // test counts new ones alone.
    std::vector<std::string> told = boxes();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_THAT(told[0], HasSubstr("/no/such/keltrova"));
    EXPECT_THAT(told[0], HasSubstr("No such file or directory"));
    EXPECT_EQ(mv_list(mv_ints(mv, "Runflag")), "0000");
    EXPECT_EQ(kt::om::Params(mv).get("slave_num", -1), 0);
    EXPECT_FALSE(std::filesystem::exists(dat(0)));

    // Other data: the same.
    kt::om::Params(mv).set("diff_filename", dir_ / "other data.fld");
    set(mv, "exec_slave_diff_data", 1);
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(kt::om::Params(mv).get("slave_num", -1), 0);

    // A slave that starts and ends at once, before it could be reached.
    KTmultiview_set_programs("/bin/false", fake_client_);
    set(mv, "exec_slave", 1);
    // /bin/false can be started, so there is no message and slot 0 is taken for now, although the
    // process ends at once.
    EXPECT_THAT(boxes(), IsEmpty());
    EXPECT_EQ(mv_list(mv_ints(mv, "Runflag")), "1000");
    // The process ends in its own time, so the test polls until its pid reads 0, for 10 seconds at
    // most. Sending earlier could find the slave still alive and keep its slot.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (KTmultiview_slave_pid(mv, 0) != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    set(mv, "send_xform_all", 1);
    // The send finds neither a process nor a server file for slot 0, clears the flag and lowers
    // the count from 1 to 0. No client is started for a slave that is gone.
    EXPECT_EQ(mv_list(mv_ints(mv, "Runflag")), "0000");
    EXPECT_EQ(kt::om::Params(mv).get("slave_num", -1), 0);
    EXPECT_THAT(client_starts(mv), IsEmpty());
}

// The slaves each send serves, what goes to the client, and what the table says afterwards.
TEST_F(MultiView, EachSendServesItsSlotsAndDropsSlavesThatAreGone) {
    // Without this group there would be no transform to write into the file that the sends pass
    // on.
    make_viewer();
    // Each case starts from Runflag 1101, AutoSendflag 0111 and a count of 3. A send to all serves
    // slot 0, skips slot 1, which refuses, and drops slot 3: 1100, 0110, 2. A drag goes by the
    // automatic marks, so it serves slot 1 although that refuses transforms, and it also clears
    // the mark of free slot 2: 0100. A send to one slot looks at that slot alone, so slot 3 stays
    // counted when slot 1 is addressed.
    struct Case {
        const char* what;
        const char* trigger;
        int value;
        std::vector<int> sent;
        const char* run_after;
        const char* auto_after;
        int count_after;
    } cases[] = {
        // Slots: 0 runs, accepts, no automatic send; 1 runs, refuses transforms, sends
        // automatically; 2 is free but marked for automatic sends; 3 runs and accepts, but its
        // server file is gone.
        {"to all that accept", "send_xform_all", 1, {0}, "1100", "0110", 2},
        {"after a drag", "mouse.update", 1, {1}, "1100", "0100", 2},
        {"to slot 1", "send_xform_each_slave", 1, {1}, "1101", "0111", 3},
        {"to slot 3, gone", "send_xform_each_slave", 3, {}, "1100", "0110", 2},
        {"to a slot that is free", "send_xform_each_slave", 2, {}, "1101", "0111", 3},
        {"to a slot out of range", "send_xform_each_slave", 7, {}, "1101", "0111", 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMobj_id mv = make_multiview(("mv" + std::to_string(n++)).c_str());
        set_slots(mv, "Runflag", {1, 1, 0, 1});
        set_slots(mv, "slave_acceptXflag", {1, 0, 1, 1});
        set_slots(mv, "AutoSendflag", {0, 1, 1, 1});
        set(mv, "slave_num", 3);
        // The table is filled by hand and no slave process exists, so the server file alone makes
        // slots 0 and 1 count as up. Slot 3 has its flag but no file, which is how a slave that is
        // gone looks.
        for (int i : {0, 1}) kt_test::writeFile(dat(i), "");
        std::filesystem::remove(dat(3));
        // The drag's trigger sits on the mouse object inside the multi-view, not on the multi-view
        // itself, so it cannot be set by name like the others.
        if (std::string(c.trigger) == "mouse.update") {
            set(kt::om::Params(mv).object("mouse"), "update", 1);
        } else {
            set(mv, c.trigger, c.value);
        }
        // One start per slot served, in slot order. The paths contain a blank and must still
        // arrive as single arguments.
        std::vector<std::vector<std::string>> expected;
        for (int slot : c.sent)
            expected.push_back({"-xfm", tmp_ + "xfm_master.xfm", "-client", dat(slot)});
        EXPECT_EQ(client_starts(mv), expected);
        EXPECT_EQ(mv_list(mv_ints(mv, "Runflag")), c.run_after);
        EXPECT_EQ(mv_list(mv_ints(mv, "AutoSendflag")), c.auto_after);
        EXPECT_EQ(kt::om::Params(mv).get("slave_num", -1), c.count_after);
        // The cases share one folder, so a transform file may be left from an earlier case.
        // xfm_file belongs to this case's own object and shows that this send named it.
        if (!c.sent.empty()) {
            EXPECT_EQ(kt::om::Params(mv).get_string("xfm_file").value_or(""),
                      tmp_ + "xfm_master.xfm");
            EXPECT_THAT(kt_test::readFile(tmp_ + "xfm_master.xfm"),
                        HasSubstr("0.000000 1.000000 0.000000 0.000000 \n"));
        }
    }
}

// A hundred drags in a row: one send each, every client ended and reaped, no file but the
// transform's.
TEST_F(MultiView, AHundredDragsLeaveNoProcessOrFileBehind) {
    make_viewer();
    OMobj_id mv = make_multiview();
    // One slot that both runs and is marked for automatic sends, so each drag starts exactly one
    // client.
    set_slots(mv, "Runflag", {1, 0, 0, 0});
    set_slots(mv, "AutoSendflag", {1, 0, 0, 0});
    set(mv, "slave_num", 1);
    kt_test::writeFile(dat(0), "");
    OMobj_id mouse = kt::om::Params(mv).object("mouse");
    // States 1, 2, 2, 3 make one drag, and its release asks for one send: 100 rounds give 100
    // starts.
    for (int i = 0; i < 100; ++i)
        for (int state : {1, 2, 2, 3}) set(mouse, "state", state);
    const std::vector<std::vector<std::string>> starts = client_starts(mv);
    EXPECT_EQ(starts.size(), 100u);
    // A wait of 0 ms gives no time to catch up, so this shows that the clients were already gone
    // after client_starts.
    EXPECT_EQ(KTmultiview_wait_clients(mv, 0), 0);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(tmp_))
        files.push_back(e.path().filename().string());
    // The directory is listed in no set order, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_THAT(files, ElementsAre("client0.dat", "xfm_master.xfm"));
}

// A client that cannot be started is told once, however many sends fail for it.
TEST_F(MultiView, AClientThatCannotStartIsToldOnce) {
    make_viewer();
    KTmultiview_set_programs("/no/such/keltrova", "/no/such/ktclient");
    OMobj_id mv = make_multiview();
    // Two slaves and three sends make six failing starts, for which a single message is expected.
    set_slots(mv, "Runflag", {1, 1, 0, 0});
    set(mv, "slave_num", 2);
    // The files keep both slots from being dropped as gone, so the failure can come from the
    // client alone.
    for (int i : {0, 1}) kt_test::writeFile(dat(i), "");
    for (int i = 0; i < 3; ++i) set(mv, "send_xform_all", 1);
    const std::vector<std::string> told = boxes();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_THAT(told[0], HasSubstr("/no/such/ktclient -xfm"));
    // The slaves are still counted: it is the client that is missing.
    EXPECT_EQ(kt::om::Params(mv).get("slave_num", -1), 2);
}

// The end of the multi-view asks every slave that is up to end and removes the master's folder
// of exchange files (nothing else of the user's temporary folder); a slave removes its own two
// from its master's folder.
TEST_F(MultiView, TheEndAsksTheSlavesThatAreUpAndRemovesTheFiles) {
    OMobj_id mv = make_multiview();
    // Slot 2 runs but has no server file, and slot 1 has a file but is free. So slots 0 and 3 are
    // asked to end, while the table is cleared for all four.
    set_slots(mv, "Runflag", {1, 0, 1, 1});
    set(mv, "slave_num", 3);
    for (int i : {0, 1, 3}) kt_test::writeFile(dat(i), "");
    for (const char* f : {"master_params.v", "xfm_master.xfm"}) kt_test::writeFile(tmp_ + f, "x");
    // tmp_ ends in a separator, so the first parent_path() strips just that and the second steps
    // up to the folder above.
    const std::string user_root = std::filesystem::path(tmp_).parent_path().parent_path().string();
    kt_test::writeFile(user_root + "/other.v", "x");
    set(mv, "end_multiview", 1);
    // The clients run side by side: they end in any order.
    std::vector<std::vector<std::string>> ended = client_starts(mv);
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (std::vector<std::vector<std::string>>{{"-exit", "-client", dat(0)},
                                                            {"-exit", "-client", dat(3)}}));
    EXPECT_FALSE(std::filesystem::exists(tmp_));
    EXPECT_TRUE(std::filesystem::exists(user_root + "/other.v"));
    EXPECT_EQ(mv_list(mv_ints(mv, "Runflag")), "0000");
    EXPECT_EQ(kt::om::Params(mv).get("slave_num", -1), 0);

    // A slave: its own server file and session go, nothing else. Its master's folder is named
    // in its environment.
    tmp_ = KTmultiview_temp_folder();
    // A new folder is needed because ending the master has just removed the first one.
    ASSERT_FALSE(tmp_.empty());
    // Both variables must be in place before kt_slave is set below, as that is the moment the
    // slave takes its slot.
    kt_test::EnvGuard index("SLAVE_INDEX", "2");
    kt_test::EnvGuard folder("KT_MULTIVIEW_FOLDER", tmp_);
    // Stands for another slave's server file in the same folder; it must outlive the end of slave
    // 2.
    kt_test::writeFile(dat(0), "x");
    OMobj_id slave = make_multiview("slave");
    kt_test::writeFile(tmp_ + "client2.v", "x");
    kt_test::writeFile(dat(2), "x");
    set(slave, "kt_slave", 1);
    EXPECT_EQ(kt::om::Params(slave).get("slave_index", -1), 2);
    set(slave, "end_multiview", 1);
    EXPECT_FALSE(std::filesystem::exists(dat(2)));
    EXPECT_FALSE(std::filesystem::exists(tmp_ + "client2.v"));
    EXPECT_TRUE(std::filesystem::exists(dat(0)));
    // A slave ending itself sends no exit request to others; that is left to the master.
    EXPECT_THAT(client_starts(slave), IsEmpty());
}

// Starts from slave_index -5, so an untouched value can be seen: with kt_slave 0 it stays -5
// although SLAVE_INDEX is "3". An unset variable gives slot 1, while "0" gives slot 0, so the two
// must be kept apart.
TEST_F(MultiView, ASlaveTakesItsSlotFromTheEnvironment) {
    struct Case {
        const char* index;  // null: unset
        int slave;
        int slot;
    } cases[] = {{"2", 1, 2}, {nullptr, 1, 1}, {"3", 0, -5}, {"0", 1, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        kt_test::EnvGuard env("SLAVE_INDEX",
                              c.index ? std::optional<std::string>(c.index) : std::nullopt);
        OMobj_id mv = make_multiview(("s" + std::to_string(n++)).c_str());
        set(mv, "slave_index", -5);
        set(mv, "kt_slave", c.slave);
        EXPECT_EQ(kt::om::Params(mv).get("slave_index", -9), c.slot);
    }
}

// The variables that name the instance this process belongs to must not reach the slave under
// their own names. They are passed on with MASTER_ in front, so the slave can still tell who its
// master is.
TEST_F(MultiView, ASlavesEnvironmentNamesItsMasterAndItsSlot) {
    env_.set("OM_BOSS", "/tmp/master.dat");
    env_.set("OM_ROOT_OBJ", "Root.Applications");
    // Begins like OM_BOSS but is another variable. It must pass unchanged, so names have to be
    // compared up to the "=".
    env_.set("OM_BOSSY", "kept");
    // An index that is already set, as in a process that is itself a slave, must be replaced by
    // the new slot and not listed twice.
    env_.set("SLAVE_INDEX", "9");
    const std::vector<std::string> env = KTmultiview_slave_environment(2);
    ASSERT_FALSE(env.empty());
    EXPECT_EQ(env.back(), "SLAVE_INDEX=2");
    auto has = [&](const std::string& e) {
        return std::find(env.begin(), env.end(), e) != env.end();
    };
    EXPECT_TRUE(has("MASTER_OM_BOSS=/tmp/master.dat"));
    EXPECT_TRUE(has("MASTER_OM_ROOT_OBJ=Root.Applications"));
    EXPECT_TRUE(has("OM_BOSSY=kept"));
    for (const std::string& e : env) {
        // rfind with position 0 gives 0 just when the entry begins with that text, so
        // MASTER_OM_BOSS= does not count as a hit.
        EXPECT_NE(e.rfind("OM_BOSS=", 0), 0u);
        EXPECT_NE(e.rfind("OM_ROOT_OBJ=", 0), 0u);
    }
    EXPECT_EQ(std::count_if(env.begin(), env.end(),
                            [](const std::string& e) { return e.rfind("SLAVE_INDEX=", 0) == 0; }),
              1);
}

TEST_F(MultiView, AcceptChoicesAndRunFlagsReachTheTable) {
    OMobj_id mv = make_multiview();
    // Both choices are set within one operation, so the table is checked after the two have been
    // taken in together.
    OMbegin_op();
    set(mv, "accept_X1", 0);
    set(mv, "accept_P3", 0);
    OMend_op();
    // The digit at the end of the name is the slot: accept_X1 clears index 1 and accept_P3 index
    // 3. The two arrays are separate, and the slots not named keep 1.
    EXPECT_EQ(mv_list(mv_ints(mv, "slave_acceptXflag")), "1011");
    EXPECT_EQ(mv_list(mv_ints(mv, "slave_acceptPflag")), "1110");

    // The cases build on each other in one object: slot 2 on gives 0010, slot 0 on gives 1010,
    // slot 2 off gives 1000. Slot 7 is outside the table and changes neither the flags nor the
    // count.
    struct Case {
        int slot, flag;
        const char* flags_after;
        int count_after;
    } cases[] = {{2, 1, "0010", 1}, {0, 1, "1010", 2}, {2, 0, "1000", 1}, {7, 1, "1000", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        set(mv, "slave_index", c.slot);
        set(mv, "run_flag_update", c.flag);
        // The result is 1 for slot 7 as well: an index out of range is passed over and is not a
        // failure.
        EXPECT_EQ(KTRunFlagUpdateFunc(mv, 0, 0), 1);
        EXPECT_EQ(mv_list(mv_ints(mv, "Runflag")), c.flags_after);
        EXPECT_EQ(kt::om::Params(mv).get("slave_num", -1), c.count_after);
    }
}

// The watch of the mouse: a release right after a drag asks for a send, nothing else does.
TEST_F(MultiView, OnlyTheReleaseOfADragAsksForASend) {
    // In "two drags" the states 1 2 3 1 2 3 give "001001", one request per release. In "a click"
    // state 3 follows 1 directly and asks for nothing.
    struct Case {
        const char* what;
        int active, button;
        std::vector<int> states;
        const char* asked;  // per state: 1 when it asked for a send
    } cases[] = {
        {"a drag", 1, 0, {1, 2, 2, 3}, "0001"},
        {"a click", 1, 0, {1, 3}, "00"},
        {"two drags", 1, 0, {1, 2, 3, 1, 2, 3}, "001001"},
        {"a drag of button kind 1", 1, 1, {1, 2, 3}, "000"},
        {"switched off", 0, 0, {1, 2, 3}, "000"},
        {"a release first", 1, 0, {3, 3}, "00"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "m" + std::to_string(n++);
        // A plain group without methods, so nothing runs until the function is called below, once
        // per state. prev_state has no value at first, which lets "a release first" check that
        // this is not taken for a drag.
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 ("group " + name + " { int active = " + std::to_string(c.active) +
                                  "; int buttonType = " + std::to_string(c.button) +
                                  "; int state; int prev_state; int send_xform_mouse_event = 0;"
                                  " int update = 0; };")
                                     .c_str(),
                                 0),
                  1);
        OMobj_id m = inst(name.c_str());
        std::string asked;
        for (int s : c.states) {
            set(m, "state", s);
            KTMultiMouseEventsUpdateFunc(m, 0, 0);
            const kt::om::Params p(m);
            // A request needs both flags. They are cleared after each state, so a later state
            // cannot pass on what an earlier one left.
            const bool a = p.get("send_xform_mouse_event", 0) == 1 && p.get("update", 0) == 1;
            asked += a ? "1" : "0";
            set(m, "send_xform_mouse_event", 0);
            set(m, "update", 0);
        }
        EXPECT_EQ(asked, c.asked);
        // Button kind 1 leaves the previous state alone.
        if (c.button == 1) {
            // Getting the fallback -7 back means that prev_state still has no value at all.
            EXPECT_EQ(kt::om::Params(m).get("prev_state", -7), -7);
        }
    }
}

// The V commands a slave composes for its master, and the master's automatic-send choice.
TEST_F(MultiView, FlagCommandsAssignIntoTheNamedObject) {
    // "A.B" is just text to be put in front of the command; no such object has to exist here.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "Keltrova.KTmultiViewFlags flags { set_flag_path = \"A.B\"; };", 0),
              1);
    OMobj_id f = inst("flags");
    // The run and automatic-send commands carry the slot first and then the flag.
    // send_param_each_slave carries the slot as its value, so setting it to 5 with slave_index 2
    // gives "=2".
    struct Case {
        const char* value;
        int v;
        const char* command;
    } cases[] = {
        {"auto_send_flag", 1, "A.B{slave_index=2;auto_send_flag=1;};"},
        {"send_param_each_slave", 5, "A.B{send_param_each_slave=2;};"},
        {"run_flag", 0, "A.B{slave_index=2;run_flag=0;};"},
    };
    set(f, "slave_index", 2);
    // update is put back to 0 before each case, so the 1 found afterwards comes from this case's
    // own change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        set(f, "update", 0);
        set(f, c.value, c.v);
        EXPECT_EQ(kt::om::Params(f).get_string("v_command").value_or(""), c.command);
        EXPECT_EQ(kt::om::Params(f).get("update", 0), 1);
    }
    set(f, "active", 0);
    set(f, "update", 0);
    set(f, "run_flag", 1);
    // With active 0 the change of run_flag must not ask for the command to be sent.
    EXPECT_EQ(kt::om::Params(f).get("update", 0), 0);

    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.KTmultiViewAutoSend autos;", 0), 1);
    OMobj_id a = inst("autos");
    // Slot and flag are set as one operation, so that the flag is taken together with its new slot
    // and not with the one before.
    OMbegin_op();
    set(a, "slave_index", 2);
    set(a, "auto_send_flag", 1);
    OMend_op();
    EXPECT_EQ(mv_list(mv_ints(a, "slave_AutoSendflag")), "0010");
    OMbegin_op();
    set(a, "slave_index", 4);
    set(a, "auto_send_flag", 1);
    OMend_op();
    // Slot 4 is one past the last of the four, so the array keeps the value it had.
    EXPECT_EQ(mv_list(mv_ints(a, "slave_AutoSendflag")), "0010");
}

// The command text is one argument as it stands (blanks, braces, semicolons and all): no shell
// ever reads it.
TEST_F(MultiView, ARemoteCommandReachesTheClientAsOneArgument) {
    // Holds blanks, quotes, semicolons and a "$", each of which a shell would treat specially. It
    // has no line break, so it takes up one line of the log.
    const std::string text = "Keltrova.KTviewer { picture.filename = \"a b;c.png\"; }; $quit";
    // Mode 1 addresses the instance behind client_filename and turns backslashes into slashes:
    // C:\tmp\client0.dat arrives as C:/tmp/client0.dat. Mode 0 passes no -client and needs the
    // instance named in the environment. If the target is missing, or active is 0, nothing is
    // started.
    struct Case {
        const char* what;
        int active, mode;
        const char* server;  // null: unset
        bool boss;
        std::vector<std::string> args;  // empty: nothing started
    } cases[] = {
        {"to a server file",
         1,
         1,
         "C:\\tmp\\client0.dat",
         false,
         {"-client", "C:/tmp/client0.dat", "-v_command", text}},
        {"to the environment's instance", 1, 0, nullptr, true, {"-v_command", text}},
        {"no instance in the environment", 1, 0, nullptr, false, {}},
        {"no server file", 1, 1, nullptr, false, {}},
        {"switched off", 0, 1, "/tmp/c.dat", false, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two variables are set or unset together, so the environment the tests are run from
        // cannot decide a case.
        kt_test::EnvGuard boss("OM_BOSS",
                               c.boss ? std::optional<std::string>("/x.dat") : std::nullopt);
        kt_test::EnvGuard root("OM_ROOT_OBJ",
                               c.boss ? std::optional<std::string>("Root") : std::nullopt);
        const std::string name = "remote" + std::to_string(n++);
        std::string def = "Keltrova.KTremoteVCommand " + name +
                          " { active = " + std::to_string(c.active) +
                          "; mode = " + std::to_string(c.mode) + ";";
        // Quoted for the V parser, or the backslashes in the path would be read as escapes.
        // Without a server name the parameter is left as the definition has it.
        if (c.server) def += " client_filename = " + std::string(OMquote_string(c.server)) + ";";
        def += " };";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, def.c_str(), 0), 1);
        OMobj_id r = inst(name.c_str());
        // Set through the object and not in the V text, so its quotes need no escaping. It comes
        // before update, which starts the client.
        kt::om::Params(r).set("v_command", text);
        set(r, "update", 1);
        std::vector<std::vector<std::string>> expected;
        if (!c.args.empty()) expected.push_back(c.args);
        EXPECT_EQ(client_starts(r), expected);
    }
}

// A client that does not end is not waited for forever: it is ended and the user told.
TEST_F(MultiView, ARemoteCommandThatHangsIsEnded) {
    const std::string pid_file = dir_ / "pid";
    const std::string hanging = dir_ / "hanging client";
    // exec lets sleep take over the shell's process, so the pid written by "$$" is that of the
    // process that hangs.
    kt_test::writeFile(hanging, "#!/bin/sh\necho $$ > \"" + pid_file + "\"\nexec sleep 60\n");
    ::chmod(hanging.c_str(), 0755);
    KTmultiview_set_programs("/no/such/keltrova", hanging);
    KTmultiview_set_command_timeout(300);
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "Keltrova.KTremoteVCommand r { client_filename = \"/x.dat\"; "
                             "v_command = \"a = 1;\"; };",
                             0),
              1);
    const auto start = std::chrono::steady_clock::now();
    set(inst("r"), "update", 1);
    // The bound lies far above the 300 ms timeout, for slow machines, and far below the 60 seconds
    // of the sleep, so really waiting for the client would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::vector<std::string> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_THAT(r[0], HasSubstr("no answer within 300 ms"));
    const int pid = std::atoi(kt_test::readFile(pid_file).c_str());
    // Must hold before the kill below: a pid of 0 would mean the test's own process group, which
    // does exist.
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and just tests whether the process exists. An ended process that
    // nobody has waited for would still be found, so a failure here shows that the client was also
    // reaped.
    EXPECT_NE(::kill(pid, 0), 0);
}

// The view-transform text: written from a transform, read back into one, and what it refuses.
TEST_F(MultiView, TheViewTransformTextGoesBothWays) {
    make_viewer();
    OMobj_id from = inst("Keltrova.KTviewer.Top.Xform");
    const std::string text = KTxfm_text(from);
    // The layout is fixed to the character: header, four matrix rows with a blank at the end, then
    // xlate and center without one.
    EXPECT_EQ(text,
              "# Keltrova Xfrom:1.00\n"
              "0.000000 1.000000 0.000000 0.000000 \n"
              "-1.000000 0.000000 0.000000 0.000000 \n"
              "0.000000 0.000000 1.000000 0.000000 \n"
              "0.000000 0.000000 0.000000 1.000000 \n"
              "0.500000 0.000000 0.000000\n"
              "0.000000 0.000000 0.250000\n");
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "group to { float mat[16]; float xlate[3]; float center[3]; };", 0),
              1);
    OMobj_id to = inst("to");
    // Six lines of numbers are accepted, and so are eight, with two further centres; five or seven
    // are refused with their count in the reason. Comment lines are passed over, and so is "0 0
    // 1", too short for a matrix row. substr(22) cuts off exactly the header with its line break.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        const char* why;
    } cases[] = {
        {"as written", text, true, ""},
        {"with comments and a short line between",
         "# Keltrova Xfrom:1.00\n# turned\n0 1 0 0\n-1 0 0 0\n  # here too\n0 0 1\n0 0 1 0\n0 0 0 "
         "1\n"
         "0.5 0 0\n0 0 0.25\n",
         true, ""},
        {"with the two further centres", text + "1 2 3\n4 5 6\n", true, ""},
        {"another header", "# Keltrova Xform:1.00\n" + text.substr(22), false,
         "not a view-transform"},
        {"a line short", text.substr(0, text.rfind("0.000000 0.000000 0.250000")), false,
         "5 lines of numbers"},
        {"seven lines", text + "1 2 3\n", false, "7 lines of numbers"},
        {"empty", "", false, "not a view-transform"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float zero[16] = {};
        // Clears the matrix left by the case before, so a correct one afterwards must come from
        // this text.
        kt::om::Params(to).set_array<float>("mat", zero, 16);
        std::string why;
        EXPECT_EQ(KTxfm_apply(to, c.text, &why), c.ok);
        // Accepted cases give an empty reason to look for, which matches whatever is there; this
        // line tests the refusals.
        EXPECT_THAT(why, HasSubstr(c.why));
        if (c.ok) {
            // Writing the transform back gives the plain form each time: comments, the short line
            // and the further centres do not show up in it.
            EXPECT_EQ(KTxfm_text(to), text);
        }
    }
}

}  // namespace
