// The journal of a session: what a recording writes for each kind of change, playback of the
// file into a fresh tree giving the same tree, the option that starts a recording, and the
// modules that run V text.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/ev/ev.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/journal/journal.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

class Journal : public ::testing::Test {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { finish(); }
    void start() {
        OMtest_reset();
        ASSERT_EQ(GMODjournal_register(nullptr, nullptr), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"vis_gen_journal.v"}));
    }
    void finish() {
        const OMobj_id j = GMODjournal_object(0);
        if (!OMis_null_obj(j)) OMuser_destroy_obj(j);
        OMrun_pending_notifies();
        OMtest_reset();
    }
    OMobj_id journal() { return GMODjournal_object(1); }
    kt::om::Params values() { return kt::om::Params(journal()); }
    void set(const char* name, int v) {
        values().set(name, v);
        OMrun_pending_notifies();
    }
    void set(const char* name, const std::string& v) {
        values().set(name, v);
        OMrun_pending_notifies();
    }
    void record() {
        set("record_filename", file_);
        set("start_recording", 1);
    }
    void stop() { set("stop", 1); }
    // Asked for from a method, the playback starts from the event loop.
    void play() {
        set("playback_filename", file_);
        set("playback", 1);
        for (int i = 0; i < 20 && EVnext_due_ms() >= 0; ++i) EVrun_once(5);
    }
    void parse(const std::string& text) {
        OMparse_buffer(OMinst_obj, text.c_str(), 0);
        OMrun_pending_notifies();
    }
    std::string text() { return kt_test::readFile(file_); }
    // The application's tree as V text.
    static std::string dump() {
        std::string all;
        int n = 0;
        OMget_num_subobjs(OMinst_obj, &n);
        for (int i = 0; i < n; ++i) {
            OMobj_id sub = OMnull_obj;
            OMget_array_subobj(OMinst_obj, i, &sub, 0);
            std::string t;
            OMwrite_obj_to_string(sub, 0, t);
            all += t;
        }
        return all;
    }
    // The tree made by before, then changed by session while recording; the same before in a
    // fresh runtime, then the journal played back, must give the same tree.
    void round_trip(const std::string& before, const std::string& session) {
        parse(before);
        record();
        parse(session);
        stop();
        const std::string recorded = dump();
        const std::string journal_text = text();
        finish();
        start();
        parse(before);
        ERRcapture_start();
        play();
        const std::vector<ErrRecord> errors = ERRcapture_stop();
        EXPECT_EQ(dump(), recorded) << journal_text;
        for (const ErrRecord& e : errors) ADD_FAILURE() << e.text << "\n" << journal_text;
    }

    kt_test::TempDir dir_;
    std::string file_ = dir_ / "session.v";
};

// ---- what is written ----

TEST_F(Journal, EachChangeIsWrittenAsTheStatementThatMakesIt) {
    struct Case {
        const char* before;
        const char* change;
        const char* written;
    } const cases[] = {
        {"int a;", "a = 5;", "a = 5;\n"},
        {"double d;", "d = 0.1;", "d = 0.1;\n"},
        {"long l;", "l = 9000000000;", "l = 9000000000;\n"},
        {"string s;", "s = \"say \\\"hi\\\"\";", "s = \"say \\\"hi\\\"\";\n"},
        {"string s;", "s = \"a\\\\b\\nc\";", "s = \"a\\\\b\\nc\";\n"},
        {"", "int n;", "int n;\n"},
        {"group g;", "g { float f[3]; };", "g {\n   float f[3];\n};\n"},
        {"group g { int k; };", "-g.k;", "-g.k;\n"},
        {"int a; int b;", "b => a + 1;", "b => a + 1;\n"},
        {"group x; group &r;", "$link r x\n", "$add_obj_ref r x\n"},
        {"int a;", "$set_obj_name a b\n", "$set_obj_name a b\n"},
        {"int a;", "$push -usr\n$pop\n", ""},
        {"int a;", "$push -usr\na = 2;\n$pop\n", "$push -usr\na = 2;\n$pop\n"},
        {"int c;", "c<lo=1>;", "c<lo=1>;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        parse(c.before);
        record();
        parse(c.change);
        stop();
        EXPECT_EQ(text(), c.written);
        finish();
        start();
    }
}

// A real is written in ten digits when they read back as the same number, else in seventeen;
// a whole number below 10^15 as an integer, a negative zero in a real's form (its sign kept).
TEST_F(Journal, RealsAreWrittenShortWhenThatReadsBackElseInFull) {
    struct Case {
        double value;
        const char* written;
    } const cases[] = {
        {1.0 / 3, "0.33333333333333331"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {12345.678, "12345.678"},
        {1e-4, "0.0001"},
        {0.00012345, "0.00012345"},
        {1e-5, "1e-05"},
        {2.5e20, "2.5e+20"},
        {123456789012.0, "123456789012"},
        {-1e15, "-1e+15"},
        {1234567890.5, "1234567890.5"},
        {-9999999999.5, "-9999999999.5"},
        {5e-324, "4.940656458e-324"},
        {0.1, "0.1"},
        {123.4567891, "123.4567891"},
        {123.45678912, "123.45678912"},
        {99999.99999, "99999.99999"},
        {9.9999e-5, "9.9999e-05"},
        {0.0009765625, "0.0009765625"},
        {9999999999.9999981, "9999999999.9999981"},
        {-0.0, "-0.0"},
        {0.0, "0"},
    };
    parse("double d;");
    record();
    std::string written;
    for (const Case& c : cases) {
        OMset_real_val(OMfind_str_subobj(OMinst_obj, "d", 0), c.value);
        OMrun_pending_notifies();
        written += std::string("d = ") + c.written + ";\n";
    }
    stop();
    EXPECT_EQ(text(), written);
    // What is written reads back as the very number, sign of a zero included.
    for (const Case& c : cases) {
        parse(std::string("d = ") + c.written + ";");
        double back = 1;
        ASSERT_EQ(OMget_real_val(OMfind_str_subobj(OMinst_obj, "d", 0), &back), 1) << c.written;
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.written;
    }
}

// The path a change is written under is the one the object has at the time of the change, also
// when the tree changed since the last change to it.
TEST_F(Journal, AChangeAfterTheTreeChangedIsWrittenUnderTheObjectsNewPath) {
    struct Case {
        const char* what;
        const char* before;
        const char* change;
        const char* written;
    } const cases[] = {
        {"parent renamed", "group g { int a; };", "g.a = 1;\n$set_obj_name g h\nh.a = 2;\n",
         "g.a = 1;\n$set_obj_name g h\nh.a = 2;\n"},
        {"object renamed", "double d;", "d = 0.5;\n$set_obj_name d e\ne = 1.5;\n",
         "d = 0.5;\n$set_obj_name d e\ne = 1.5;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parse(c.before);
        record();
        parse(c.change);
        stop();
        EXPECT_EQ(text(), c.written);
        finish();
        start();
    }
}

// An object moved to another parent between two changes.
TEST_F(Journal, AChangeAfterAMoveIsWrittenUnderTheNewPath) {
    parse("group from { int v; }; group to;");
    record();
    parse("from.v = 1;");
    const OMobj_id v = OMfind_str_subobj(OMinst_obj, "from.v", 0);
    ASSERT_EQ(OMadd_subobj(OMfind_str_subobj(OMinst_obj, "to", 0), v), 1);
    OMset_int_val(v, 2);
    OMrun_pending_notifies();
    stop();
    const std::string t = text();
    EXPECT_EQ(t.substr(0, t.find('\n') + 1), "from.v = 1;\n");
    EXPECT_NE(t.find("to.v = 2;\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("from.v = 2;"), std::string::npos) << t;
}

// What a recording holds reaches the file from the event loop without waiting for the stop, so
// a session that ends in a crash leaves its journal but for the last moments.
TEST_F(Journal, WhatIsRecordedReachesTheFileWhileRecordingGoesOn) {
    parse("int a;");
    record();
    parse("a = 3;");
    for (int i = 0; i < 100 && text().empty(); ++i) EVrun_once(50);
    EXPECT_EQ(text(), "a = 3;\n");
    EXPECT_EQ(values().get<int>("record", 0), 1);
}

TEST_F(Journal, ChangesMadeByMethodsAndOutsideTheApplicationAreLeftOut) {
    // The journal's own values live under the root: recording and stopping write nothing.
    record();
    set("stop", 1);
    EXPECT_EQ(text(), "");
}

TEST_F(Journal, AStopInTheSameChangeAsAStartLeavesTheJournalStopped) {
    record();
    set("start_recording", 0);
    parse("int a = 1;");
    OMbegin_op();
    values().set("stop", 1);
    values().set("start_recording", 1);
    OMend_op();
    OMrun_pending_notifies();
    EXPECT_EQ(values().get<int>("record", -1), 0);
    parse("a = 2;");
    EXPECT_EQ(text(), "int a;\na = 1;\n");
}

TEST_F(Journal, ANotJournaledPropertyAndTheJournalStringProperty) {
    const OMobj_name quiet = OMcreate_prop("kt_quiet", 2, 0, nullptr, 0, 0);
    parse("int a;");
    record();
    const OMobj_id a = OMfind_str_subobj(OMinst_obj, "a", 0);
    OMset_obj_iprop(a, quiet, 4);
    OMset_obj_sprop(a, OM_prop_journal_string, "a = 7;");
    stop();
    EXPECT_EQ(text(), "a = 7;");
}

// A method that asks the user (a file dialog) when "ask" changes: the answer it carries out
// inside a choice, and a note of its own outside one.
int g_asked = 0;
int journal_test_asker(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (p.get<int>("ask", 0) != 1) return 1;
    ++g_asked;
    p.set("note", g_asked);
    const GMODjournal_choice answer;
    p.set("file", "");
    p.set("file", "chosen.fld");
    return 1;
}

// The change that asks leaves no trace; the answer stands in its place, and playback repeats
// the answer without asking again.
TEST_F(Journal, AnAnswerIsRecordedInPlaceOfTheChangeThatAskedForIt) {
    const std::string before =
        "group g { int ask; int note; string file; omethod+notify_val run(.ask) = "
        "\"journal_test_asker\"; };";
    ASSERT_EQ(OMadd_named_func(&journal_test_asker, "journal_test_asker"), 1);
    parse(before);
    ASSERT_EQ(GMODjournal_asks_user(OMfind_str_subobj(OMinst_obj, "g.ask", 0)), 1);
    g_asked = 0;
    record();
    parse("g.ask = 1;");
    stop();
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(text(), "g.file = \"\";\ng.file = \"chosen.fld\";\n");

    finish();
    start();
    ASSERT_EQ(OMadd_named_func(&journal_test_asker, "journal_test_asker"), 1);
    parse(before);
    play();
    EXPECT_EQ(g_asked, 1) << "asked again";
    EXPECT_EQ(kt::om::Params(OMfind_str_subobj(OMinst_obj, "g", 0)).get_string("file").value_or(""),
              "chosen.fld");
}

TEST_F(Journal, AFileThatCannotBeOpenedIsReportedAndRecordsNothing) {
    set("record_filename", dir_ / "no/such/folder/j.v");
    ERRcapture_start();
    set("start_recording", 1);
    const std::vector<ErrRecord> errors = ERRcapture_stop();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find("cannot open file: " + (dir_ / "no/such/folder/j.v") +
                                  " for journaling"),
              std::string::npos);
    parse("int a = 1;");
}

// A name that is no file to record into is refused at once, with one line naming it, instead
// of being waited on (a pipe) or written into (a device).
TEST_F(Journal, ANameThatIsNoFileIsRefusedWithoutWaiting) {
    const std::string fifo = dir_ / "pipe.v";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir_ / "folder.v";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const std::string& name : {fifo, folder, std::string("/dev/null")}) {
        SCOPED_TRACE(name);
        set("record_filename", name);
        ERRcapture_start();
        set("start_recording", 1);
        const std::vector<ErrRecord> errors = ERRcapture_stop();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].text.find("cannot open file: " + name + " for journaling"),
                  std::string::npos);
        stop();
    }
}

// Playing back a pipe or a device is refused at once with one line naming it: the session
// neither waits for a writer nor reads a device into memory.
TEST_F(Journal, APlaybackOfANameThatIsNoFileIsRefusedWithoutWaiting) {
    const std::string fifo = dir_ / "pipe.v";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(name);
        file_ = name;
        ERRcapture_start();
        play();
        const std::vector<ErrRecord> errors = ERRcapture_stop();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].text.find("\"" + name + "\": it is not a regular file"),
                  std::string::npos)
            << errors[0].text;
        set("playback", 0);
    }
}

// A recording that cannot be written whole, on a disc that is full from the start or fills up
// while it records: the journal that was there stays until the new one holds something whole,
// the new one ends with the last whole write, and the failure is told once, naming the file and
// the reason. No piece of a file is left beside it.
TEST_F(Journal, ARecordingOnAFullDiscKeepsTheOldJournalOrAWholeNewOne) {
    const std::string old_journal = "int old;\nold = 1;\n";
    const std::string big(3000, 'x');
    struct Case {
        const char* what;
        std::string before_full;  // recorded and flushed before the disc is full
        std::string kept;         // what the file holds in the end
        const char* said;
    } cases[] = {
        {"full from the start", "", old_journal, "the file that was there is kept as it was"},
        {"full after a flush", "int a = 1;\n", "int a;\na = 1;\n",
         "it holds the session up to its last whole write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        finish();
        start();
        kt_test::writeFile(file_, old_journal);
        record();
        if (!c.before_full.empty()) {
            parse(c.before_full);
            for (int i = 0; i < 100 && text() == old_journal; ++i) EVrun_once(50);
            ASSERT_EQ(text(), c.kept);
        }
        ERRcapture_start();
        {
            kt_test::FileSizeLimit full(512);
            ASSERT_TRUE(full.ok());
            parse("string s = \"" + big + "\";");
            for (int i = 0; i < 100 && EVnext_due_ms() >= 0; ++i) EVrun_once(50);
        }
        // Room again: what is recorded after the failure goes nowhere, so that the file never
        // holds a session with a gap in it.
        parse("int later = 2;");
        stop();
        const std::vector<ErrRecord> errors = ERRcapture_stop();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].text.find("cannot write the journal file: " + file_ +
                                      ": File too large; " + c.said),
                  std::string::npos)
            << errors[0].text;
        EXPECT_EQ(text(), c.kept);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"session.v"});
    }
}

// The file is closed when its journal goes (or takes another name): nothing stays open.
TEST_F(Journal, TheFileIsClosedWhenTheJournalGoesOrIsRenamed) {
    const int before = open_descriptors();
    record();
    parse("int a = 1;");
    EXPECT_EQ(open_descriptors(), before + 1);
    set("record_filename", dir_ / "second.v");
    EXPECT_EQ(open_descriptors(), before + 1);
    EXPECT_EQ(text(), "int a;\na = 1;\n");
    OMuser_destroy_obj(journal());
    OMrun_pending_notifies();
    EXPECT_EQ(open_descriptors(), before);
}

// ---- playback gives the same tree ----

TEST_F(Journal, RoundTripsOfEachKindOfChange) {
    struct Case {
        const char* what;
        const char* before;
        const char* session;
    } const cases[] = {
        {"values", "int i = 1; double d; string s; long l;",
         "i = 2; d = 1.0 / 3; s = \"a \\\"b\\\" \\\\ c\"; l = -9000000000; i = 7;"},
        {"arrays", "float f[3]; int n = 2; int v[n]; string names[2];",
         "f = {1.5, 2, -3}; n = 4; v = {1, 2, 3, 4}; names = {\"x\", \"y z\"};"},
        {"connections", "int a = 1; int b; group x { int q = 3; }; group &r;",
         "b => a * 2; r => x; int c => r.q + b; a = 5; group &refs[]; $link refs x\n"},
        {"creations and deletions", "group g { int k = 1; int m = 2; };",
         "-g.k; g { double z = 2.5; group h { int deep = 1; }; }; int top = 3; -top;"},
        {"properties and names", "int p; int q;", "p<lo=1, hi=9>; $set_obj_name q r\nr = 4;"},
        {"brackets", "int a;", "$push -usr\na = 1;\n$pop\n$push\n$pop\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        round_trip(c.before, c.session);
        finish();
        start();
    }
}

// Paths longer than any fixed buffer are written whole: a statement left out would make the
// playback go another way than the session.
TEST_F(Journal, LongPathsAreRecordedWhole) {
    const std::string name(200, 'n');
    std::string before, path;
    for (int depth = 0; depth < 7; ++depth) {
        before += "group " + name + std::to_string(depth) + " {";
        path += (path.empty() ? "" : ".") + name + std::to_string(depth);
    }
    for (int depth = 0; depth < 7; ++depth) before += "};";
    ASSERT_GT(path.size(), 1024u);
    round_trip(before, path + " { int x = 1; };\n" + path + ".x = 2;\n-" + path + ".x;\n" + path +
                           " { float y = 0.5; };\n");
}

// ---- the command line ----

TEST_F(Journal, TheOptionStartsARecordingAndLeavesTheOtherArguments) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> left;
        bool recording;
        int reports;
    } const cases[] = {
        {{"prog", "-journal", "@"}, {"prog"}, true, 0},
        {{"prog", "-x", "-journal", "@", "data.fld"}, {"prog", "-x", "data.fld"}, true, 0},
        {{"prog", "-journal"}, {"prog"}, false, 1},
        // The argument after a pair that stood first is looked at too.
        {{"prog", "-journal", "@", "-journal"}, {"prog"}, true, 1},
        {{"prog", "-Journal", "x"}, {"prog", "-Journal", "x"}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        std::vector<std::string> args = c.args;
        std::vector<char*> argv;
        for (std::string& a : args) {
            if (a == "@") a = file_;
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        ERRcapture_start();
        EXPECT_EQ(GMODinit(&argc, argv.data()), 1);
        const std::vector<ErrRecord> errors = ERRcapture_stop();
        EXPECT_EQ(static_cast<int>(errors.size()), c.reports);
        for (const ErrRecord& e : errors)
            EXPECT_EQ(e.text, "missing file argument to -journal option to: prog");
        ASSERT_EQ(argc, static_cast<int>(c.left.size()));
        for (int i = 0; i < argc; ++i) EXPECT_EQ(argv[i], c.left[i]);
        EXPECT_EQ(argv[argc], nullptr);
        const OMobj_id j = GMODjournal_object(0);
        EXPECT_EQ(!OMis_null_obj(j) && kt::om::Params(j).get<int>("record", 0) == 1, c.recording);
        finish();
        start();
    }
}

// ---- modules that run V text ----

class ParseV : public Journal {
  protected:
    void run(const std::string& commands, int mode, int no_errors = 0) {
        parse("GMOD.parse_v pv { mode = " + std::to_string(mode) +
              "; no_errors = " + std::to_string(no_errors) + "; };");
        kt::om::Params(OMfind_str_subobj(OMinst_obj, "pv", 0)).set("v_commands", commands);
        OMrun_pending_notifies();
    }
    int value(const char* name) {
        return kt::om::Params(OMinst_obj).get<int>(name, -1);
    }
};

TEST_F(ParseV, CommandModeRunsEachCommandUpToTheFirstEmptyOne) {
    struct Case {
        const char* text;
        int a, b, c;
    } const cases[] = {
        {"int a = 1; int b = 2; int c = 3;", 1, 2, 3},
        {"int a = 1; int b = 2; int c = 3", 1, 2, -1},
        {"int a = 1;; int b = 2;", 1, -1, -1},
        {";int a = 1;", -1, -1, -1},
        {"", -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        run(c.text, 1);
        EXPECT_EQ(value("a"), c.a);
        EXPECT_EQ(value("b"), c.b);
        EXPECT_EQ(value("c"), c.c);
        finish();
        start();
    }
}

// A command longer than any fixed buffer runs whole.
TEST_F(ParseV, ALongCommandRunsWhole) {
    const std::string text = "string s = \"" + std::string(600, 'x') + "\";";
    run(text, 1);
    EXPECT_EQ(kt::om::Params(OMinst_obj).get_string("s").value_or(""), std::string(600, 'x'));
}

// No memory for the commands: told, nothing parsed, the session goes on.
TEST_F(ParseV, NoMemoryForTheCommandsIsToldAndTheSessionGoesOn) {
    parse("GMOD.parse_v pv { mode = 1; };");
    const OMobj_id pv = OMfind_str_subobj(OMinst_obj, "pv", 0);
    ERRcapture_start();
    testing::internal::CaptureStderr();
    kt::alloc_test_fail_from(1);
    kt::om::Params(pv).set("v_commands", "int a = 1;");
    OMrun_pending_notifies();
    kt::alloc_test_fail_from(0);
    const std::string err = testing::internal::GetCapturedStderr();
    ERRcapture_stop();
    EXPECT_NE(err.find("[parse_v]: can't malloc 11 bytes"), std::string::npos) << err;
    EXPECT_EQ(value("a"), -1);
    kt::om::Params(pv).set("v_commands", "int b = 2;");
    OMrun_pending_notifies();
    EXPECT_EQ(value("b"), 2);
}

TEST_F(ParseV, WholeTextModeReportsWithTheModulesPathOrNothing) {
    for (int no_errors : {0, 1}) {
        SCOPED_TRACE(no_errors);
        const int squashed = ERRerror_squashed;
        ERRcapture_start();
        run("int a = 1; b = ;", 0, no_errors);
        const std::vector<ErrRecord> errors = ERRcapture_stop();
        EXPECT_EQ(value("a"), 1);
        EXPECT_EQ(ERRerror_squashed, squashed);
        if (no_errors) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors[0].context, "parse_v obj: pv");
        }
        finish();
        start();
    }
}

TEST_F(ParseV, TextRunsInTheObjectItsRelativeNames) {
    parse("group box; GMOD.parse_v pv { relative => <-.box; };");
    kt::om::Params(OMfind_str_subobj(OMinst_obj, "pv", 0)).set("v_commands", "int inside = 4;");
    OMrun_pending_notifies();
    EXPECT_EQ(kt::om::Params(OMfind_str_subobj(OMinst_obj, "box", 0)).get<int>("inside", -1), 4);
    EXPECT_EQ(value("inside"), -1);
}

}  // namespace

namespace {

// A V file read into the object "relative" names: replacing or merging what is there.
TEST_F(ParseV, AScriptIsReadIntoItsObject) {
    kt_test::writeFile(dir_ / "script.v", "int n = 5;\nint m;\n");
    struct Case {
        int replace;
        int n;
        int kept;  // the value the file does not set
    } const cases[] = {{1, 5, -1}, {0, 5, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replace);
        parse("group box { int n = 1; int m = 7; }; group s { string filename = \"" +
              (dir_ / "script.v") + "\"; int replace = " + std::to_string(c.replace) +
              "; group &relative => <-.box; };");
        const OMobj_id s = OMfind_str_subobj(OMinst_obj, "s", 0);
        EXPECT_EQ(load_script(s, 0, 0), 1);
        OMrun_pending_notifies();
        const kt::om::Params box(OMfind_str_subobj(OMinst_obj, "box", 0));
        EXPECT_EQ(box.get<int>("n", -1), c.n);
        EXPECT_EQ(box.get<int>("m", -1), c.kept);
        finish();
        start();
    }
    parse("group s { int replace = 1; };");
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_script(OMfind_str_subobj(OMinst_obj, "s", 0), 0, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[load_script]: Unable to get filename string\n");
}

}  // namespace
