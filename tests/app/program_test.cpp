// The keltrova program as a process: a headless run driven by "-vcom", standard error, the
// floating-point handler and the splash program.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "src/app/keltrova_app.h"
#include "tests/app/app_test_util.h"


namespace {

using app_test::AppTest;
using ::testing::HasSubstr;

const std::string kBanner = "\n\n\tStarting Keltrova .....\n\n\tPlease wait a minute\n\n";

struct ProgramOutcome {
    kt::os::ProcessState state;
    int code;
    std::string out;
    std::string err;
};

class Program : public ::testing::Test {
  protected:
    // Runs the program with the test's environment minus what it names, plus extra.
    ProgramOutcome run(const std::vector<std::string>& args,
                       const std::vector<std::string>& extra = {}, int wait_ms = 60000) {
        std::vector<std::string> entries = {"KT_REGISTRY_DIR=" + registry_.path()};
        entries.insert(entries.end(), extra.begin(), extra.end());
        const std::vector<std::string> env = kt_test::childEnvironment(
            entries, {"KLTV_DEBUG=", "KLTV_ENABLE_FPE=", "KT_V_PATH=", "XP_PATH=", "KT_DEBUG="});
        std::vector<std::string> argv{kt_test::besideTestBinary("../bin/keltrova")};
        argv.insert(argv.end(), args.begin(), args.end());
        kt::os::ProcessOptions options;
        options.environment = env;
        options.stdoutFile = dir_ / "out";
        options.stderrFile = dir_ / "err";
        kt::os::Process p = kt::os::Process::start(argv, options);
        ProgramOutcome o{kt::os::ProcessState::NotStarted, -1, {}, {}};
        if (!p.started()) return o;
        o.state = p.wait(wait_ms);
        if (o.state == kt::os::ProcessState::Running) p.terminate(100);
        o.code = o.state == kt::os::ProcessState::Exited ? p.exitCode() : p.killSignal();
        o.out = kt_test::readFile(dir_ / "out");
        o.err = kt_test::childStderr(dir_ / "err");
        return o;
    }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

TEST_F(Program, AHeadlessRunParsesTheVcomTextAndQuitsWithItsStatus) {
    ProgramOutcome o = run({"-offscreen", "-vcom",
                            "$int Keltrovacontroller.Params.params.vis_CtlPanel\n"
                            "no.such.object = 1;\n"
                            "$quit 3"});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
    EXPECT_EQ(o.code, 3);
    EXPECT_EQ(o.out, "1\n");
    // No window to show it: the parser's report is one line on standard error.
    EXPECT_EQ(o.err, "keltrova: error: OMparse: buffer:2: no object \"no.such.object\"\n");
}

// Where no window can show a message, every report reaches standard error as one line, with
// or without the debug mode; where one can, the dialog's way stays (today: nowhere).
// A session file that reads but does not come whole, opened over a data file headless: one
// line on standard error names the file and the fault, the load's status is -2, the run's is 1,
// and the data file's session stays with its data set read.
TEST_F(Program, ASessionThatDoesNotLoadWholeIsToldOnceAndTheSessionStays) {
    const char* v = std::getenv("KT_SOURCE_V");
    ASSERT_NE(v, nullptr);
    const std::string data =
        (std::filesystem::path(v).parent_path() / "examples" / "data" / "pulse.fld").string();
    const std::string broken = dir_ / "broken.v";
    kt_test::writeFile(broken,
                       "// Keltrova Application: 12.00\n// Date: 05 March 2009 14:03:22\n"
                       "// DataNames: 1 other\n// Methods: 1 12\n// Actives: 0\t\n$push -usr\n"
                       "group Keltrova { group other { group out { int nnodes = \"many\"; }; }; };\n"
                       "$pop\n");
    const ProgramOutcome o =
        run({"-offscreen", data, "-vcom",
             "Keltrovacontroller.Params.load_appl.filename = \"" + broken + "\";\n"
             "Keltrovacontroller.Params.load_appl.trigger = 1;\n"
             "$int Keltrovacontroller.Params.load_appl.err_no\n$int Keltrova.pulse_fld.out.nnodes\n"
             "$quit"},
            {}, 300000);
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_EQ(o.out, "-2\n13824\n") << o.err;
    EXPECT_EQ(o.err, "keltrova: error: \"" + broken +
                         "\" does not load whole, so the session shown stays: \"many\" is not a "
                         "number, for Root.Applications.Keltrova.other.out.nnodes\n");
}

TEST_F(Program, ErrorsReachAHeadlessUserAsOneLineEach) {
    const std::string text =
        "Keltrova.KTfieldReader r { module = \"builtin\"; data_type = \"field\";\n"
        "   filename = \"nothere.fld\"; };\n$int r.err_no\n$quit";
    const std::string line =
        "keltrova: error: KTreader_update: cannot open \"nothere.fld\": No such file or "
        "directory\n";
    // Headless, the error also decides the exit status, and standard output holds only what
    // the text printed; with a display the dialog would have shown it.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        {"off-screen", {"-offscreen"}, {}, 1, "-1\n", line},
        {"off-screen with a display", {"-offscreen"}, {"DISPLAY=:9797"}, 1, "-1\n", line},
        {"no display", {}, {"DISPLAY=", "WAYLAND_DISPLAY="}, 1, "-1\n", line},
        {"debug", {"-offscreen", "-debug"}, {}, 1, "-1\n", kBanner + line},
        // A display that does not answer shows no dialog: the run is a headless one, which
        // also says why no window appeared.
        {"a display that does not answer", {}, {"DISPLAY=:9797"}, 1, "-1\n",
         "keltrova: warning: KTmain: the display \":9797\" does not answer: running without "
         "windows\n" + line},
        {"only a wayland display", {}, {"DISPLAY=", "WAYLAND_DISPLAY=wayland-99"}, 1, "-1\n",
         "keltrova: warning: KTmain: the display \"wayland-99\" does not answer: running "
         "without windows\n" + line},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.args.insert(c.args.end(), {"-vcom", text});
        ProgramOutcome o = run(c.args, c.env);
        ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }


}

// An isosurface of nothing (also one of a component that is not there) and a UCD file of no
// nodes that announces node and cell data leave no array behind that the leak checker reports
// when the program ends: built with it, a leak would end the program with a failure.
TEST_F(Program, EmptyResultsAndFilesOfNoNodesEndWithoutALeak) {
    const char* v = std::getenv("KT_SOURCE_V");
    ASSERT_NE(v, nullptr);
    const std::string pulse =
        (std::filesystem::path(v).parent_path() / "examples/data/pulse.fld").string();
    const std::string ucd = dir_ / "none.inp";
    kt_test::writeFile(ucd, "0 0 4 1 0\n2 3 1\nv, m/s\nt, K\n1 1\ns, Pa\n");
    const std::string text =
        "Keltrova.KTfieldReader pulse { module = \"builtin\"; data_type = \"field\";\n"
        "   filename = \"" + pulse + "\"; };\n"
        "Keltrova.DViso iso { &in => <-.pulse.out; component = 0; level = 99.5; };\n"
        "$int iso.out.nnodes\n"
        "iso.component = 7;\n"
        "Keltrova.KTucdReader r { module = \"builtin\"; data_type = \"ucd\";\n"
        "   filename = \"" + ucd + "\"; };\n"
        "$int r.out.nnodes\n"
        "$quit 0";
    ProgramOutcome o = run({"-offscreen", "-vcom", text});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
    // The bad component is an error of the run: it fails, though its text asks for 0.
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_EQ(o.out, "0\n0\n");
    EXPECT_EQ(o.err, "keltrova: error: iso: Error getting veclen\n");
}

// The lines of a text, each with its count.
std::map<std::string, int> line_counts(const std::string& text) {
    std::map<std::string, int> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) ++out[l];
    return out;
}

// A batch run on bad input: the script that started it sees the failure in the exit status,
// reads what its text printed (and nothing else) on standard output, and each reason once, on
// one line of standard error, however often the program met it.
TEST_F(Program, AHeadlessRunOnBadInputFailsAndSaysEachReasonOnce) {
    const std::string reader =
        "Keltrova.KTfieldReader r { module = \"builtin\"; data_type = \"field\";\n"
        "   filename = \"nothere.fld\"; };\n";
    // A small view whose picture goes to a folder that does not exist, drawn three times.
    const std::string view =
        "GDM.DefaultCamera camera;\n"
        "GDM.DefaultHandle handle { width = 16; height = 16; };\n"
        "GDM.DefaultFileOutput picture { filename = \"" +
        (dir_ / "no/such/folder/view.png") +
        "\"; };\n"
        "DefaultView view { renderer = 0; handle => <-.handle; cameras => {<-.camera};\n"
        "   output => <-.picture; };\n"
        "view.back_col = {0,0,1};\nview.back_col = {0,1,0};\n";
    struct Case {
        const char* what;
        std::string text;
        std::string out;
        std::vector<std::string> said;  // a part of each line of standard error, in order
    } cases[] = {
        {"a missing file", reader + "$int r.err_no\n", "-1\n",
         {"error: KTreader_update: cannot open \"nothere.fld\": No such file or directory"}},
        {"the same missing file for two readers",
         reader + "Keltrova.KTfieldReader r2 { module = \"builtin\"; data_type = \"field\";\n"
                  "   filename = \"nothere.fld\"; };\n$int r2.err_no\n",
         "-1\n", {"error: KTreader_update: cannot open \"nothere.fld\""}},
        {"an unknown type", "Foo.Bar x;\nint five = 5;\n$int five\n", "5\n",
         {":1: cannot declare \"x\": unknown type \"Foo.Bar\""}},
        {"a wrong value", "group g { double d; };\ng.d = \"abc\";\n", "",
         {"\"abc\" is not a number"}},
        {"a picture that cannot be written, drawn three times", view, "",
         {"error: UTILwrite_image: cannot write \"" + (dir_ / "no/such/folder/view.png") +
          "\": No such file or directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramOutcome o = run({"-offscreen", "-vcom", c.text + "$quit"});
        ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
        EXPECT_EQ(o.code, 1) << o.err;
        EXPECT_EQ(o.out, c.out);
        for (const auto& [line, count] : line_counts(o.err)) {
            EXPECT_EQ(count, 1) << line;
            EXPECT_EQ(line.rfind("keltrova: ", 0), 0u) << line;
        }
        // An unknown type is the whole fault, said once with its line, object and type.
        if (std::string(c.what) == "an unknown type") {
            EXPECT_EQ(o.err.find("wrong kind"), std::string::npos) << o.err;
        }
        size_t from = 0;
        for (const std::string& part : c.said) {
            const size_t at = o.err.find(part, from);
            EXPECT_NE(at, std::string::npos) << part << "\nin:\n" << o.err;
            if (at != std::string::npos) from = at;
        }
    }

    // A run that meets no error ends with 0, and one whose text asks for its own status keeps it.
    ProgramOutcome o = run({"-offscreen", "-vcom", "int two = 2;\n$int two\n$quit"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "2\n");
    o = run({"-offscreen", "-vcom", reader + "$quit 4"});
    EXPECT_EQ(o.code, 4) << o.err;
    // A warning is no failure: a picture named without an image suffix is written all the same.
    std::string warned = view;
    warned.replace(warned.find(dir_ / "no/such/folder/view.png"),
                   (dir_ / "no/such/folder/view.png").size(), dir_ / "view.xyz");
    o = run({"-offscreen", "-vcom", warned + "$quit"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.err, HasSubstr("keltrova: warning: UTILwrite_image: "));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "view.xyz"));
}

// The viewer's render-mode choice, from its own starting values: a choice by number writes the
// modes it stands for, modes written directly choose the number they form, and neither wakes the
// other again (a cycle would be told, and end a headless run with status 1).
TEST_F(Program, TheViewersRenderModeChoiceAndItsModesFollowEachOtherQuietly) {
    const std::string m = "v.SceneObjects.modes_select";
    const struct {
        const char* name;
        std::string steps;
        std::string out;  // points, lines and surf, then the number chosen
    } cases[] = {
        {"flat surfaces", m + ".index = 4;\n", "1\n1\n3\n4\n"},
        {"points with hidden lines", m + ".hidden_line = 1;\n" + m + ".index = 1;\n",
         "2\n1\n5\n1\n"},
        {"back to as inherited", m + ".index = 5;\n" + m + ".index = 9;\n", "0\n0\n0\n9\n"},
        {"modes that form a choice", m + " { points = 1; lines = 2; surf = 1; volume = 1; " +
                                         "bounds = 1; normals = 0; };\n",
         "1\n2\n1\n2\n"},
        {"modes that form none", m + ".index = 4;\n" + m + ".surf = 2;\n", "1\n1\n2\n9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramOutcome o = run({"-offscreen", "-vcom",
                                "Keltrova.KTviewer v;\n" + c.steps + "$int " + m + ".points\n$int " +
                                    m + ".lines\n$int " + m + ".surf\n$int " + m + ".index\n$quit"});
        ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out, c.out);
    }
}

// The voxel scatter's messages keep their words and carry no routine name: the module's path
// says whose they are, in one line.
TEST_F(Program, TheVoxelScattersMessagesNameTheModule) {
    const char* v = std::getenv("KT_SOURCE_V");
    ASSERT_NE(v, nullptr);
    const std::string points =
        (std::filesystem::path(v).parent_path() / "examples" / "data" / "scatter.fld").string();
    ProgramOutcome o = run({"-offscreen", "-vcom",
                            "Keltrova.KTfieldReader points { module = \"builtin\"; "
                            "data_type = \"field\"; filename = \"" + points + "\"; };\n"
                            "Keltrova.KTscatuniADD grid { &in_fld => <-.points.out; "
                            "voxel_dims = {4, 4, 1}; interpOption = 9; };\n$quit"});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
    EXPECT_EQ(o.err,
              "keltrova: notice: Root.Applications.grid: wrong interpolation Option ID is set.\n");
}

TEST_F(Program, WithNothingToWaitForTheProgramEnds) {
    ProgramOutcome o = run({"-offscreen"});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
}

TEST_F(Program, AFailedFrontEndCheckEndsTheProgramBeforeItStarts) {
    kt_test::TempDir install;
    ProgramOutcome o = run({"-fe_socket", "-vcom", "$quit 5"},
                           {"KLTV_DEBUG=1", "XP_LANG=C", "XP_PATH=" + install.path()});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "");  // no banner: the application never started
    EXPECT_THAT(o.err, HasSubstr("/v/appl.vo not found"));
}

// A division by zero that traps: the handler reports it and ends the program instead of
// returning into the instruction for ever. Without the switch the traps stay masked.
TEST_F(Program, FloatingPointTrapsEndTheProgramOnlyWhenAskedFor) {
    const std::string text =
        "group g { double a = 1.0; double b = 0.0; double c => a / b; };\n$int g.c\n$quit 7";
    // The address sanitizer of test builds would take the signal for itself.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":handle_sigfpe=0";
    ProgramOutcome o =
        run({"-offscreen", "-vcom", text}, {"KLTV_DEBUG=1", "KLTV_ENABLE_FPE=1", asan_options});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
    EXPECT_EQ(o.code, 128 + SIGFPE);
    EXPECT_THAT(o.err, HasSubstr("FPE (8) handled\n"));

    o = run({"-offscreen", "-vcom", text});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
    EXPECT_EQ(o.code, 7);
    EXPECT_EQ(o.out, "inf\n");
}

// What a field reader read is what its "out" gives to any path, as it is to the modules
// connected to it: the sample volume has 24 x 24 x 24 nodes and two node data.
TEST_F(Program, PathsThroughAFieldReadersOutputNameTheFieldItRead) {
    const char* v = std::getenv("KT_SOURCE_V");
    ASSERT_NE(v, nullptr);
    const std::string file =
        (std::filesystem::path(v).parent_path() / "examples" / "data" / "pulse.fld").string();
    ProgramOutcome o =
        run({"-offscreen", "-vcom",
             "Keltrova.KTfieldReader r { module = \"builtin\"; data_type = \"field\";\n"
             "   filename = \"" +
                 file +
                 "\"; };\n"
                 "int twice => r.out.nnodes * 2;\n"
                 "$int r.out.nnodes\n$int r.out.nnode_data\n$int r.out.node_data[1].labels\n"
                 "$int twice\n$quit"},
            {"KLTV_DEBUG=1"});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "13824\n2\ntemperature\n27648\n");
    EXPECT_EQ(o.err, kBanner);  // the debug mode's banner, out of the printed values' way
}

using ProgramDeathTest = Program;

TEST_F(ProgramDeathTest, ASignalSentByAnotherProcessIsReportedAndTheProgramGoesOn) {
    kt_test::EnvGuard env("KLTV_ENABLE_FPE", "1");
    EXPECT_EXIT(
        {
            KTinstall_fpe_handler();
            ::kill(::getpid(), SIGFPE);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "FPE \\(8\\) handled");
}

TEST_F(ProgramDeathTest, StandardErrorKeepsItsDescriptorWhenItIsSilenced) {
    const std::string file = dir_ / "next";
    EXPECT_EXIT(
        {
            // Silenced only where a window can show the messages.
            ::setenv("DISPLAY", ":99", 1);
            KTopen_debug_console(0);
            int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
            struct stat st {};
            bool null_device = ::fstat(STDERR_FILENO, &st) == 0 && S_ISCHR(st.st_mode);
            std::_Exit(fd > STDERR_FILENO && null_device ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- the splash program ----

class Splash : public AppTest {};

TEST_F(Splash, TheSplashRunsUntilItIsEndedAndNeverInSlaveMode) {
    CKeltrovaApp app;
    KTstart_splash(app);
    ASSERT_TRUE(app.m_splashProcess.started()) << install_folder();
    EXPECT_EQ(app.m_splashProcess.poll(), kt::os::ProcessState::Running);
    KTend_splash(app, 0);
    // Told to end, it ends: cleanly, or by the signal when it came before the program was
    // ready for it.
    const kt::os::ProcessState ended = app.m_splashProcess.wait(10000);
    if (ended == kt::os::ProcessState::Exited) {
        EXPECT_EQ(app.m_splashProcess.exitCode(), 0);
    } else {
        EXPECT_EQ(ended, kt::os::ProcessState::Killed);
        EXPECT_EQ(app.m_splashProcess.killSignal(), SIGTERM);
    }
    KTend_splash(app, 0);  // ended already: nothing happens
    EXPECT_EQ(app.m_splashProcess.state(), ended);

    CKeltrovaApp slave;
    slave.m_ktSlave = 1;
    KTstart_splash(slave);
    EXPECT_FALSE(slave.m_splashProcess.started());
    EXPECT_TRUE(reports().empty());
}

TEST_F(Splash, OnlyTheInstallationsSplashIsStarted) {
    kt_test::TempDir install;
    env_.set("XP_PATH", install.path());
    OMinit_install_dirs_from_self();
    // A program of that name where the user works is never taken for it.
    kt_test::TempDir work;
    kt_test::writeFile(work / "opening_pro", "#!/bin/sh\nsleep 10\n");
    ::chmod((work / "opening_pro").c_str(), 0700);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    CKeltrovaApp app;
    KTstart_splash(app);
    std::filesystem::current_path(before);
    EXPECT_FALSE(app.m_splashProcess.started());
    KTend_splash(app, 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(Splash, TheStartDoesNotWaitForTheSplashToEnd) {
    // A splash that takes its time to go: the start carries on meanwhile, and the splash is
    // neither waited for nor killed.
    kt_test::TempDir install;
    std::filesystem::create_directories(install / "bin");
    const std::string splash = install / "bin/opening_pro";
    kt_test::writeFile(splash, "#!/bin/sh\ntrap '' TERM\ntouch \"$0.ready\"\nexec sleep 10\n");
    ::chmod(splash.c_str(), 0700);
    env_.set("XP_PATH", install.path());
    OMinit_install_dirs_from_self();
    CKeltrovaApp app;
    KTstart_splash(app);
    ASSERT_TRUE(app.m_splashProcess.started());
    // Until the shell has set its trap a TERM would end it: it says when it has.
    const std::filesystem::path ready = splash + ".ready";
    for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(ready));
    KTend_splash(app, 0);
    EXPECT_EQ(app.m_splashProcess.poll(), kt::os::ProcessState::Running);
    app.m_splashProcess.terminate(0);
    EXPECT_TRUE(reports().empty());
}

TEST(SplashProgram, EndsAtOnceWhenItsParentHasGone) {
    // Pid 1 is never the test's: the splash takes it for a parent that went away.
    kt::os::Process p =
        kt::os::Process::start({kt_test::besideTestBinary("../bin/opening_pro"), "1"});
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.wait(5000), kt::os::ProcessState::Exited);
    EXPECT_EQ(p.exitCode(), 0);
}

}  // namespace
