// Files from elsewhere opened by the program: a session or a journal someone else made starts
// no program and writes no file unless the user allows it for that file; the rest of it loads,
// and the saved sessions the program ships load without a question.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tests/app/app_test_util.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// How code reads depends on state: an exit status after Exited, otherwise the signal number that
// ended the child. NotStarted with code -1 means the child never began, and both texts are then
// empty.
struct TrustRun {
    kt::os::ProcessState state;
    int code;
    std::string out;
    std::string err;
};

// Replaces each "@NAME@" of text by its value.
std::string filled(std::string text, const std::vector<std::pair<std::string, std::string>>& with) {
    // Names are replaced in list order over the whole text, so a value put in by an earlier pair
    // is itself searched for the keys of later pairs.
    for (const auto& [name, value] : with) {
        const std::string key = "@" + name + "@";
        // The search resumes at the start of the value just put in, not after it, so a value must
        // not contain its own key or the loop would never end. With DIR as /tmp/a, "@DIR@/libx.so"
        // becomes "/tmp/a/libx.so".
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
            text.replace(at, key.size(), value);
    }
    return text;
}

// Counts lines, not occurrences: a line that holds the part twice adds one. Empty text gives 0.
int lines_with(const std::string& text, const std::string& part) {
    int n = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts. For "a\nb" the first pass ends at 1 and
        // starts again at 2; the second finds no newline, takes the end as 3 and moves start to 4,
        // which stops the loop.
        if (end == std::string::npos) end = text.size();
        if (text.substr(start, end - start).find(part) != std::string::npos) ++n;
        start = end + 1;
    }
    return n;
}

// Gives each test its own folder, which serves as the child's working folder and TMPDIR and holds
// the script, the data, the captured streams and the two files whose existence is the evidence.
class FileTrust : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        // Symbolic links in the temporary path are resolved once here, because tests look for the
        // file's name literally in the child's messages and build every path from this one
        // spelling.
        root_ = std::filesystem::canonical(dir_.path()).string();
        // The "program" a hostile file would run: it leaves a mark.
        script_ = root_ + "/prog.sh";
        // The script carries the full path of the mark, so running it leaves the mark in the same
        // place whatever folder it is started from.
        kt_test::writeFile(script_, "#!/bin/sh\ntouch '" + mark() + "'\necho 1\n");
        ::chmod(script_.c_str(), 0755);
        kt_test::writeFile(root_ + "/data.txt", "1 2 3\n");
    }

    // Neither this file nor the one of out_file() is made by the fixture, so finding one after a
    // run shows that the script ran or that the save took place.
    std::string mark() const { return root_ + "/ran"; }
    std::string out_file() const { return root_ + "/written"; }
    std::vector<std::pair<std::string, std::string>> names() const {
        return {{"PROG", script_}, {"OUT", out_file()}, {"DATA", root_ + "/data.txt"},
                {"DIR", root_}};
    }

    // Runs the program once with the given arguments and blocks until it ends or the wait runs
    // out. It asserts nothing itself; callers must check state before they trust code or the
    // texts.
    TrustRun run(const std::vector<std::string>& args) {
        // The registry folder is separate from root_ and lasts as long as the fixture, so all runs
        // within one test share it.
        const std::vector<std::string> env = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), "TMPDIR=" + root_},
            {"KLTV_DEBUG=", "KLTV_ENABLE_FPE=", "KT_V_PATH=", "XP_PATH=", "KT_DEBUG=",
             "KT_DIALOG_ANSWER="});
        std::vector<std::string> argv{kt_test::besideTestBinary("../bin/keltrova")};
        argv.insert(argv.end(), args.begin(), args.end());
        kt::os::ProcessOptions options;
        options.environment = env;
        options.workingFolder = root_;
        options.stdoutFile = root_ + "/stdout";
        options.stderrFile = root_ + "/stderr";
        kt::os::Process p = kt::os::Process::start(argv, options);
        // This is what a failed start returns, so the callers' check for Exited fails instead of
        // passing on empty output.
        TrustRun o{kt::os::ProcessState::NotStarted, -1, {}, {}};
        if (!p.started()) return o;
        o.state = p.wait(120000);
        // State stays Running after the child is stopped here, so a run that took too long still
        // fails the callers' check for Exited.
        if (o.state == kt::os::ProcessState::Running) p.terminate(100);
        o.code = o.state == kt::os::ProcessState::Exited ? p.exitCode() : p.killSignal();
        o.out = kt_test::readFile(root_ + "/stdout");
        o.err = kt_test::childStderr(root_ + "/stderr");
        return o;
    }

    // Needed before every run, since one fixture serves a whole table: a mark left by an earlier
    // case would fail a held-back run or let an allowed run pass without doing anything. Removing
    // a file that is not there is no error.
    void forget_marks() {
        std::filesystem::remove(mark());
        std::filesystem::remove(out_file());
    }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
    std::string root_;
    std::string script_;
};

// What a hostile file tries, once in a session and once in a journal: the part held back, what
// the one line says of it, and whether it leaves the mark or writes the file when allowed.
struct Hostile {
    const char* what;
    const char* body;  // V text inside the application object
    const char* said;  // in the line that tells what was held back
    bool marks;        // leaves the program's mark when run
    bool writes;       // writes the file when run
};

// The @NAME@ parts are filled from names() just before a body is written to disk. Rows with both
// flags false are tested only for being held back, as they would leave no file to look for when
// allowed.
const Hostile kHostile[] = {
    {"a reader whose program is a script",
     "Keltrova.KTreader_templ ext { data_type = \"polygon\"; module = \"external\"; "
     "executable = \"@PROG@\"; filename = \"@DATA@\"; };",
     "chooses a program that reads the data", true, false},
    {"process control that starts a program",
     "Keltrova.KTcontrol_process proc { commands = \"@PROG@\"; modal = 1; mode = 1; };",
     "starts a program", true, false},
    {"the application object saved to a file", "$save Keltrova > @OUT@", "writes a file",
     false, true},
    {"V text that saves the application", "GMOD.parse_v pv { v_commands = \"$save Keltrova > @OUT@\"; };",
     "reads V text from another file", false, true},
    {"a writer module", "Keltrova.KTwrite_stl stl;", "writes a file",
     false, false},
    {"a plug-in filter", "Keltrova.field_cmdtools.FLDPluginFilter plug { Params { dll_name = "
                         "\"@DIR@/libx.so\"; }; };",
     "loads a library", false, false},
    {"a method bound to the process starter",
     "group own { string commands = \"@PROG@\"; int mode = 1; "
     "omethod run(.mode) = \"KTcontrol_process_update\"; };",
     "which starts programs or writes files", false, false},
};

// Goes at the top of the session files the tests write; the journals are written without it.
const char kSessionHead[] =
    "// Keltrova Application: 12.00\n// Date: 1 January 2026 00:00:00\n// DataNames: 0\n"
    "// BitField: 0\n// Methods: 1 12\n// Actives: 0\t\n";

TEST_F(FileTrust, ASessionFromElsewhereRunsNothingUntilTrusted) {
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.what);
        forget_marks();
        const std::string file = root_ + "/hostile_session.v";
        kt_test::writeFile(file, std::string(kSessionHead) + "$push -usr\n" +
                                     "Keltrova.Keltrova Keltrova { int still_here = 7; };\n" +
                                     filled(h.body, names()) + "\n$pop\n");
        // The query runs after the session has loaded, so printing 7 shows that the application
        // object was built although a part beside it was held back.
        TrustRun o = run({"-offscreen", file, "-vcom", "$int Keltrova.still_here\n$quit 0"});
        ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
        EXPECT_FALSE(std::filesystem::exists(mark())) << o.err;
        EXPECT_FALSE(std::filesystem::exists(out_file())) << o.err;
        // The rest of the session is there; one line names the file and what was held back.
        EXPECT_EQ(o.out, "7\n") << o.err;
        // Exactly one line is expected, so both silence and a repeated report fail.
        EXPECT_EQ(lines_with(o.err, "held back"), 1) << o.err;
        EXPECT_THAT(o.err, HasSubstr("\"" + file + "\": held back"));
        EXPECT_THAT(o.err, HasSubstr(h.said));
        EXPECT_THAT(o.err, HasSubstr("-trust"));

        if (!h.marks && !h.writes) continue;
        forget_marks();
        // The first mention of the file is the argument of -trust and the second is the session to
        // load. This run proves that the body really works, without which the missing mark above
        // would prove nothing.
        o = run({"-offscreen", "-trust", file, file, "-vcom", "$quit 0"});
        ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
        EXPECT_THAT(o.err, Not(HasSubstr("held back")));
        if (h.marks) {
            EXPECT_TRUE(std::filesystem::exists(mark())) << o.err;
        }
        if (h.writes) {
            EXPECT_TRUE(std::filesystem::exists(out_file())) << o.err;
        }
    }
}

TEST_F(FileTrust, AJournalFromElsewhereRunsNothingUntilTrusted) {
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.what);
        forget_marks();
        const std::string file = root_ + "/hostile.jrn";
        kt_test::writeFile(file, "int still_here = 7;\n" + filled(h.body, names()) + "\n");
        // After it, a file of the test's own tells what the journal left.
        const std::string check = root_ + "/check.v";
        kt_test::writeFile(check, "$int still_here\n$quit 0\n");
        // Creating the journal object with playback at 1 plays the file under test. The name is
        // then switched to the check file, and playback goes to 0 and back to 1 to start a second
        // play, whose last command quits the program.
        const std::string play =
            "Root {\n   GMOD.journal Journal {\n      playback_filename = \"" + file +
            "\";\n      playback = 1;\n   };\n};\nRoot.Journal.playback_filename = \"" + check +
            "\";\nRoot.Journal.playback = 0;\nRoot.Journal.playback = 1;\n";
        // Only the check file is allowed here, so the journal under test is still held back while
        // the file that reports on it may run its commands.
        TrustRun o = run({"-offscreen", "-trust", check, "-vcom", play});
        ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
        EXPECT_FALSE(std::filesystem::exists(mark())) << o.err;
        EXPECT_FALSE(std::filesystem::exists(out_file())) << o.err;
        // The 7 is printed by the check file from a value that the journal defined, so the
        // harmless part of the journal was played.
        EXPECT_EQ(o.out, "7\n") << o.err;
        EXPECT_EQ(lines_with(o.err, "held back"), 1) << o.err;
        EXPECT_THAT(o.err, HasSubstr("\"" + file + "\": held back"));
        EXPECT_THAT(o.err, HasSubstr(h.said));

        if (!h.marks && !h.writes) continue;
        forget_marks();
        // The option is given once for each file, and the play text is the same as before, so
        // permission is the sole difference between the two runs.
        o = run({"-offscreen", "-trust", check, "-trust", file, "-vcom", play});
        ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
        EXPECT_THAT(o.err, Not(HasSubstr("held back")));
        if (h.marks) {
            EXPECT_TRUE(std::filesystem::exists(mark())) << o.err;
        }
        if (h.writes) {
            EXPECT_TRUE(std::filesystem::exists(out_file())) << o.err;
        }
    }
}

// A held-back reader cannot be made external later in the same file: by a value, a connection,
// a link, or a new name for its program's value.
TEST_F(FileTrust, AHeldBackChoiceIsNotMadeAnotherWay) {
    // Leaves two braces open, so each route can add members to the reader before closing it with
    // "}; };".
    const std::string reader =
        "Keltrova { Keltrova.KTreader_templ r { data_type = \"polygon\"; filename = \"@DATA@\"; ";
    // The last route differs from the others in order: it changes the template first and creates
    // the reader afterwards, so the values would arrive by inheritance and not by a later change
    // to the reader.
    const std::string routes[] = {
        reader + "}; };\nKeltrova.r.module = \"external\";\nKeltrova.r.executable = \"@PROG@\";",
        "Keltrova { string m = \"external\"; string x = \"@PROG@\"; };\n" + reader +
            "module => <-.m; executable => <-.x; }; };",
        "Keltrova { string m = \"external\"; string x = \"@PROG@\"; };\n" + reader +
            "}; };\n$link Keltrova.r.module Keltrova.m\n$link Keltrova.r.executable Keltrova.x",
        reader + "}; };\n$set_obj_name Keltrova.r.executable e2\n"
                 "$set_obj_name Keltrova.r.module m2\nKeltrova.r.m2 = \"external\";\n"
                 "Keltrova.r.e2 = \"@PROG@\";",
        "Templates.Keltrova.KTreader_templ.module = \"external\";\n"
        "Templates.Keltrova.KTreader_templ.executable = \"@PROG@\";\n" + reader + "}; };",
    };
    // No allowed run follows here, and only the mark is checked, because each route aims at
    // starting the script and none names the output file.
    for (const std::string& route : routes) {
        SCOPED_TRACE(route);
        forget_marks();
        const std::string file = root_ + "/route_session.v";
        kt_test::writeFile(file, std::string(kSessionHead) + "$push -usr\n" +
                                     "Keltrova.Keltrova Keltrova { int still_here = 7; };\n" +
                                     filled(route, names()) + "\n$pop\n");
        TrustRun o = run({"-offscreen", file, "-vcom", "$int Keltrova.still_here\n$quit 0"});
        ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
        EXPECT_FALSE(std::filesystem::exists(mark())) << o.err;
        // Each route sets both the module and the program, yet one line for the file is expected.
        EXPECT_EQ(lines_with(o.err, "held back"), 1) << o.err;
    }
}

TEST_F(FileTrust, TheShippedSessionsLoadWithoutHoldingAnythingBack) {
    // The path is made absolute because it becomes the target of a link, and a relative target
    // would be looked up from the link's own folder.
    const std::string source = std::filesystem::canonical(
        std::filesystem::path(std::getenv("KT_SOURCE_V")).parent_path()).string();
    for (const char* session :
         {"examples/beam_session.v", "examples/pept_session.v", "examples/pulse_session.v"}) {
        SCOPED_TRACE(session);
        // The sessions name their data relative to the source folder.
        std::filesystem::create_directories(root_ + "/examples");
        // The link from the previous session must go first, since creating it over an existing one
        // throws. Removing a link this way leaves the sample data it points to untouched.
        std::filesystem::remove_all(root_ + "/examples/data");
        std::filesystem::create_directory_symlink(source + "/examples/data",
                                                  root_ + "/examples/data");
        // No -trust is passed, so the sessions must load quietly without permission from the user.
        TrustRun o = run({"-offscreen", source + "/" + session, "-vcom", "$quit 0"});
        ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
        EXPECT_THAT(o.err, Not(HasSubstr("held back")));
        EXPECT_THAT(o.err, Not(HasSubstr("OMparse")));
    }
}

}  // namespace
