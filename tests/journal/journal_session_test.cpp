// A session of the program recorded with "-journal" (a sample opened, a method switched on, the
// view turned) and played back into a fresh run: the same object tree and the same picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file/image.h"
#include "platform/os/process.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;
    std::string err;
};

class JournalSession : public ::testing::Test {
  protected:
    Outcome launch(const std::vector<std::string>& args, const std::string& name) {
        std::vector<std::string> argv{kt_test::besideTestBinary("../bin/keltrova"), "-offscreen"};
        argv.insert(argv.end(), args.begin(), args.end());
        kt::os::ProcessOptions options;
        options.workingFolder = dir_.path();
        options.stdoutFile = dir_ / (name + ".out");
        options.stderrFile = dir_ / (name + ".err");
        options.environment = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), "XP_DEFAULT_RENDERER=SW"},
            {"XP_DEFAULT_RENDERER=", "KT_V_PATH=", "XP_PATH=", "KT_DEBUG=", "DISPLAY="});
        kt::os::Process p = kt::os::Process::start(argv, options);
        Outcome r;
        if (!p.started()) return r;
        if (p.wait(180000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return r;
        }
        r.code = p.exitCode();
        r.err = kt_test::childStderr(dir_ / (name + ".err"));
        return r;
    }
    // The tree and the picture of a run, written once its session is over.
    std::string results(const std::string& name) const {
        return "$save Keltrova > " + (dir_ / (name + "_keltrova.v")) + "\n" +
               "$save Keltrovacontroller > " + (dir_ / (name + "_controller.v")) + "\n" +
               "Keltrova.KTviewer.picture.filename = \"" + (dir_ / (name + ".png")) + "\";\n" +
               "$quit\n";
    }
    std::string tree(const std::string& name) const {
        return kt_test::readFile(dir_ / (name + "_keltrova.v")) +
               kt_test::readFile(dir_ / (name + "_controller.v"));
    }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

TEST_F(JournalSession, APlayedBackSessionGivesTheSameTreeAndPicture) {
    const char* v = std::getenv("KT_SOURCE_V");
    ASSERT_NE(v, nullptr);
    const std::string data = (fs::path(v).parent_path() / "examples" / "data" / "pulse.fld").string();
    const std::string journal = dir_ / "session.v";

    // The session: the sample from the command line, then a method and a turn of the view.
    const Outcome first = launch(
        {"-journal", journal, data, "-vcom",
         "Keltrovacontroller.pulse_fld.FLDIsosurf.do = 1;\n"
         "Keltrova.KTviewer.Top.Xform.mat = {0.8,0.6,0,0, -0.6,0.8,0,0, 0,0,1,0, 0,0,0,1};\n"
         "Root.Journal.stop = 1;\n" + results("first")},
        "first");
    ASSERT_EQ(first.code, 0) << first.err;
    const std::string recorded = kt_test::readFile(journal);
    ASSERT_NE(recorded.find("FLDIsosurf.do = 1;"), std::string::npos) << recorded;

    // A fresh run plays the journal back, then writes what it has.
    kt_test::writeFile(dir_ / "results.v", results("second"));
    // The results file is the test's own: it may write files.
    const Outcome second = launch(
        {"-trust", dir_ / "results.v", "-vcom",
         "Root {\n   GMOD.journal Journal {\n      playback_filename = \"" + journal +
             "\";\n      playback = 1;\n   };\n};\n"
             "Root.Journal.playback_filename = \"" + (dir_ / "results.v") + "\";\n"
             "Root.Journal.playback = 0;\nRoot.Journal.playback = 1;\n"},
        "second");
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.err, "");

    const std::string a = tree("first"), b = tree("second");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    int dims[2][2] = {};
    unsigned char* argb[2] = {nullptr, nullptr};
    ASSERT_EQ(UTILread_image(dims[0], &argb[0], (dir_ / "first.png").c_str(), 0), 1);
    ASSERT_EQ(UTILread_image(dims[1], &argb[1], (dir_ / "second.png").c_str(), 0), 1);
    ASSERT_EQ(dims[0][0], dims[1][0]);
    ASSERT_EQ(dims[0][1], dims[1][1]);
    const size_t bytes = 4u * static_cast<size_t>(dims[0][0]) * static_cast<size_t>(dims[0][1]);
    size_t differ = 0, lit = 0;
    for (size_t i = 0; i < bytes; ++i) {
        differ += argb[0][i] != argb[1][i] ? 1 : 0;
        lit += (i % 4 != 0 && argb[0][i] > 40) ? 1 : 0;
    }
    std::free(argb[0]);
    std::free(argb[1]);
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(lit, 1000u);  // the surface is there to compare
}

// A program that ends while its journal records leaves every change in the file, and nothing
// of its end.
TEST_F(JournalSession, QuittingWhileRecordingLeavesTheWholeJournal) {
    const std::string journal = dir_ / "quit.v";
    const Outcome run = launch({"-journal", journal, "-vcom", "int kept;\nkept = 5;\n$quit\n"}, "quit");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(kt_test::readFile(journal), "int kept;\nkept = 5;\n");
}

// File > Stop recording the journal can be chosen only while a journal records.
TEST_F(JournalSession, StopRecordingCanBeChosenOnlyWhileRecording) {
    const std::string active =
        "$int Keltrovacontroller.UI.Menu.JournalMenuItems.StopJournal.active\n";
    const std::string journal = dir_ / "menu.v";
    const std::string record = "Root {\n   GMOD.journal Journal {\n      record_filename = \"" +
                               journal + "\";\n   };\n};\nRoot.Journal.start_recording = 1;\n";
    const Outcome run = launch({"-vcom", active + record + active + "Root.Journal.stop = 1;\n" +
                                             active + "$quit\n"},
                               "menu");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(kt_test::readFile(dir_ / "menu.out"), "0\n1\n0\n");
    const Outcome from_start =
        launch({"-journal", journal, "-vcom", active + "$quit\n"}, "menu_start");
    ASSERT_EQ(from_start.code, 0) << from_start.err;
    EXPECT_EQ(kt_test::readFile(dir_ / "menu_start.out"), "1\n");
}

// A session recorded until it ended ($quit, File > Exit) holds the user's changes only: played
// into another session it neither takes that session apart (its undo, its recent files) nor
// ends it.
TEST_F(JournalSession, AJournalRecordedToTheEndLeavesThePlayersSessionWhole) {
    const char* v = std::getenv("KT_SOURCE_V");
    ASSERT_NE(v, nullptr);
    const std::string data = (fs::path(v).parent_path() / "examples" / "data" / "pulse.fld").string();
    const struct {
        const char* name;
        const char* end;
    } cases[] = {{"quit", "$quit\n"}, {"exit", "Keltrovacontroller.UI.Menu.Exit.do = 1;\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string journal = dir_ / (std::string(c.name) + "_journal.v");
        const Outcome first = launch(
            {"-journal", journal, data, "-vcom",
             std::string("Keltrovacontroller.pulse_fld.FLDIsosurf.do = 1;\n") + c.end},
            std::string(c.name) + "_first");
        ASSERT_EQ(first.code, 0) << first.err;
        const std::string recorded = kt_test::readFile(journal);
        ASSERT_NE(recorded.find("FLDIsosurf.do = 1;"), std::string::npos) << recorded;
        for (const char* teardown : {"ControlRecentFileList", "Undo", "animator", "Exit", "quit"})
            EXPECT_EQ(recorded.find(teardown), std::string::npos) << teardown << "\n" << recorded;

        // Played into a fresh run of the same data, which then writes what it has.
        const std::string name = std::string(c.name) + "_second";
        kt_test::writeFile(dir_ / (name + "_results.v"), results(name));
        const Outcome second = launch(
            {data, "-trust", dir_ / (name + "_results.v"), "-vcom",
             "Root {\n   GMOD.journal Journal {\n      playback_filename = \"" + journal +
                 "\";\n      playback = 1;\n   };\n};\n"
                 "Root.Journal.playback_filename = \"" + (dir_ / (name + "_results.v")) + "\";\n"
                 "Root.Journal.playback = 0;\nRoot.Journal.playback = 1;\n"},
            name);
        ASSERT_EQ(second.code, 0) << second.err;
        EXPECT_EQ(second.err, "");
        const std::string controller = kt_test::readFile(dir_ / (name + "_controller.v"));
        ASSERT_FALSE(controller.empty()) << "the played-back run ended before its results";
        for (const char* kept : {"ControlRecentFileList", "Undo"})
            EXPECT_NE(controller.find(kept), std::string::npos) << kept;
        EXPECT_NE(controller.find("FLDIsosurf"), std::string::npos);
    }
}

}  // namespace
