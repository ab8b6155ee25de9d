// A session in the program's main window recorded through File > Record journal..., stopped
// through File > Stop recording the journal, and played back into a fresh run of the same data
// through File > Play journal...: the played-back run shows what the recorded one showed. The menus are driven
// by their keys through the X server (xdotool), the windows read back from it (xcb).
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run (app_tests.xvfb);
// elsewhere they skip. Set KT_SESSION_SHOTS to a folder to keep the screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file/image.h"
#include "platform/os/process.h"
#include "platform/v/v.h"
#include "tests/app/app_pictures.h"
#include "tests/app/x_session.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using app_pictures::Picture;
using window_test::differing;
using window_test::session_blank;
using Clock = std::chrono::steady_clock;

class JournalWindow : public window_test::MainWindowSession {
  protected:
    void TearDown() override {
        for (kt::os::Process* p : {&first_, &second_, &third_})
            if (p->started() && p->poll() == kt::os::ProcessState::Running) p->terminate(1000);
        MainWindowSession::TearDown();
    }
    void keep(const Picture& p, const std::string& name) { XSession::keep(p, "journal_", name); }

    // An entry of the File menu by its key (the underlined letter of its label).
    void file_menu(const std::string& shell, const std::string& key) {
        xdotool({"windowfocus", "--sync", shell, "key", "alt+f"});
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        xdotool({"key", key});
    }
    // The journal file once it holds `text` (a minute at most) → its content.
    std::string journal_with(const fs::path& file, const std::string& text) {
        const auto end = Clock::now() + std::chrono::seconds(60);
        std::string content = kt_test::readFile(file.string());
        while (Clock::now() < end && content.find(text) == std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            content = kt_test::readFile(file.string());
        }
        return content;
    }

    kt::os::Process first_;
    kt::os::Process second_;
    kt::os::Process third_;
};

// The session: pulse.fld opened from the command line, recording started from the menu, an
// isosurface switched on from the Methods menu, recording stopped from the menu; a change after
// the stop stays out of the journal. The fresh run opens the same data and plays the journal
// from the menu.
TEST_P(JournalWindow, ASessionRecordedFromTheMenuPlaysBackToTheSameView) {
    const fs::path data = fs::path(dir_.path()) / "examples" / "data" / "pulse.fld";
    const fs::path journal = fs::path(dir_.path()) / "session_journal.v";
    const std::vector<std::string> labels = method_labels(data.string());
    ASSERT_FALSE(labels.empty()) << err("labels");
    first_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), data.string()},
                                    options("first"));
    ASSERT_TRUE(first_.started());
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err("first");
    const Picture opened = settled_view(
        [&](const Picture& p) { return !session_blank(p) && !session_blank(method_bar()); }, 300);
    keep(opened, "1_opened");
    ASSERT_FALSE(session_blank(opened)) << "the data did not show\n" << err("first");

    // File > Record journal..., the file's name typed into its dialog.
    file_menu(shell, "j");
    const std::string record = wait_for_window("Record journal");
    ASSERT_FALSE(record.empty()) << "File > Record journal showed no file dialog\n" << err("first");
    ASSERT_TRUE(answer(record, "Record journal", journal.string()));

    ASSERT_TRUE(choose_method(shell, labels, "Isosurface")) << "pulse.fld has no Isosurface";
    const Picture recorded = settled_view(
        [&](const Picture& p) { return differing(p, opened) > 1000 && !session_blank(p); });
    keep(recorded, "2_recorded");
    ASSERT_GT(differing(recorded, opened), 1000) << "the isosurface did not show\n" << err("first");
    const Picture recorded_bar = method_bar();

    // File > Stop recording the journal: the session is in the file, up to the choice of the
    // menu entry that stopped it.
    file_menu(shell, "t");
    const std::string text = journal_with(journal, "StopJournal.do = 1;\n$pop\n");
    ASSERT_NE(text.find("StopJournal.do = 1;\n$pop\n"), std::string::npos) << text << err("first");
    ASSERT_NE(text.find("FLDIsosurf"), std::string::npos) << text << err("first");
    // After the stop nothing more is written.
    ASSERT_TRUE(choose_method(shell, labels, "Isosurface"));
    settled_view([&](const Picture& p) { return differing(p, recorded) > 1000; });
    EXPECT_EQ(kt_test::readFile(journal.string()), text);
    EXPECT_EQ(other_windows(shell), "") << "a box came up in the recorded session\n" << err("first");
    first_.terminate(1000);

    // A fresh run of the same data: File > Play journal..., the recorded file's name typed into
    // its dialog.
    second_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), data.string()},
                                     options("second"));
    ASSERT_TRUE(second_.started());
    const std::string shell_again = wait_for_shell();
    ASSERT_FALSE(shell_again.empty()) << err("second");
    const Picture opened_again = settled_view(
        [&](const Picture& p) { return !session_blank(p) && !session_blank(method_bar()); }, 300);
    EXPECT_TRUE(app_pictures::agree(opened_again, opened)) << err("second");
    file_menu(shell_again, "y");
    const std::string play = wait_for_window("Play journal");
    ASSERT_FALSE(play.empty()) << "File > Play journal showed no file dialog\n" << err("second");
    ASSERT_TRUE(answer(play, "Play journal", journal.string()));
    const Picture played = settled_view(
        [&](const Picture& p) { return differing(p, opened_again) > 1000 && !session_blank(p); },
        300);
    keep(played, "3_played");
    EXPECT_EQ(other_windows(shell_again), "") << "a box came up on playing the journal\n"
                                              << err("second");
    // The same renderer draws the same scene from the same camera.
    EXPECT_TRUE(app_pictures::agree(played, recorded)) << text << err("second");
    EXPECT_TRUE(app_pictures::agree(method_bar(), recorded_bar)) << "the method bar differs";
}

// A data file chosen in File > Open data's dialog, in a session recorded with "-journal": the
// journal holds the file that was opened, not the menu's choice, so fresh runs play it back
// without asking, with a display (the same tree and picture as the session) and without one.
// The recorded run takes the commands that end it on its standard input.
TEST_P(JournalWindow, AFileChosenInADialogPlaysBackWithoutAsking) {
    const fs::path data = fs::path(dir_.path()) / "examples" / "data" / "pulse.fld";
    const fs::path journal = fs::path(dir_.path()) / "chosen_journal.v";
    const std::string keltrova = kt_test::besideTestBinary("../bin/keltrova");
    // The tree and the picture of a run, written once its session is over.
    auto results_text = [&](const std::string& name) {
        const fs::path d(dir_.path());
        return "$save Keltrova > " + (d / (name + "_keltrova.v")).string() + "\n" +
               "$save Keltrovacontroller > " + (d / (name + "_controller.v")).string() + "\n" +
               "Keltrova.KTviewer.picture.filename = \"" + (d / (name + ".png")).string() +
               "\";\n$quit\n";
    };
    // Whether the main window had the focus at some time and whether the view last heard of a
    // paint or of a change ("trigger") are the X server's doing, no part of the session: those
    // lines are left out.
    auto tree = [&](const std::string& name) {
        const fs::path d(dir_.path());
        std::stringstream controller(kt_test::readFile(d / (name + "_controller.v")));
        std::string kept;
        for (std::string line; std::getline(controller, line);)
            if (line.find("wa_active") == std::string::npos &&
                line.find("wa_inactive") == std::string::npos)
                kept += line + "\n";
        std::stringstream main(kt_test::readFile(d / (name + "_keltrova.v")));
        std::string kept_main;
        bool in_view = false;
        for (std::string line; std::getline(main, line);) {
            if (line == "      View {") in_view = true;
            if (line == "      };") in_view = false;
            if (!(in_view && line.rfind("         trigger = ", 0) == 0)) kept_main += line + "\n";
        }
        return std::make_pair(kept_main, kept);
    };

    int input[2] = {-1, -1};
    ASSERT_EQ(pipe(input), 0);
    kt::os::ProcessOptions recorded_options = options("first");
    recorded_options.stdinFd = input[0];
    first_ = kt::os::Process::start({keltrova, "-gubed", "-journal", journal.string()},
                                    recorded_options);
    close(input[0]);
    ASSERT_TRUE(first_.started());
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err("first");
    xdotool({"windowfocus", "--sync", shell, "key", "ctrl+o"});
    const std::string dialog = wait_for_window("Open data");
    ASSERT_FALSE(dialog.empty()) << "File > Open data showed no file dialog\n" << err("first");
    ASSERT_TRUE(answer(dialog, "Open data", data.string()));
    const Picture opened = settled_view([&](const Picture& p) { return !session_blank(p); }, 300);
    keep(opened, "4_chosen");
    ASSERT_FALSE(session_blank(opened)) << "the data did not show\n" << err("first");
    const std::string end = "Root.Journal.stop = 1;\n" + results_text("first");
    ASSERT_EQ(write(input[1], end.data(), end.size()), static_cast<ssize_t>(end.size()));
    close(input[1]);
    ASSERT_EQ(first_.wait(300000), kt::os::ProcessState::Exited) << err("first");

    const std::string text = kt_test::readFile(journal.string());
    EXPECT_NE(text.find("read_data_file = " + OMquote_string(data.c_str()) + ";"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("OpenData.do"), std::string::npos) << text;
    const auto recorded = tree("first");
    ASSERT_NE(recorded.first.find("pulse"), std::string::npos) << recorded.first;

    // Fresh runs play the journal back, then write what they have. A dialog asked for would
    // wait for a user who never comes: each run must end by itself. The run with a display
    // takes the text on its standard input once its window shows (a command-line text that
    // opens no data would give the view the whole window).
    auto play_text = [&](const std::string& name) {
        const fs::path results = fs::path(dir_.path()) / (name + "_results.v");
        kt_test::writeFile(results, results_text(name));
        return "Root {\n   GMOD.journal Journal {\n      playback_filename = " +
               OMquote_string(journal.c_str()) + ";\n      playback = 1;\n   };\n};\n" +
               "Root.Journal.playback_filename = " + OMquote_string(results.c_str()) +
               ";\nRoot.Journal.playback = 0;\nRoot.Journal.playback = 1;\n";
    };
    {
        SCOPED_TRACE("with a display");
        int play[2] = {-1, -1};
        ASSERT_EQ(pipe(play), 0);
        kt::os::ProcessOptions o = options("second");
        o.stdinFd = play[0];
        // The results file is the test's own: it may write files.
        const std::string results2 = (fs::path(dir_.path()) / "second_results.v").string();
        second_ = kt::os::Process::start({keltrova, "-gubed", "-trust", results2}, o);
        close(play[0]);
        ASSERT_TRUE(second_.started());
        ASSERT_FALSE(wait_for_shell().empty()) << err("second");
        const std::string text = play_text("second");
        ASSERT_EQ(write(play[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(play[1]);
        ASSERT_EQ(second_.wait(300000), kt::os::ProcessState::Exited)
            << "the played-back run did not end: a dialog asked?\n"
            << other_windows("") << err("second");
        EXPECT_EQ(second_.exitCode(), 0) << err("second");
        EXPECT_EQ(tree("second"), recorded);
        int dims[2][2] = {};
        unsigned char* argb[2] = {nullptr, nullptr};
        const fs::path d(dir_.path());
        ASSERT_EQ(UTILread_image(dims[0], &argb[0], (d / "first.png").c_str(), 0), 1);
        ASSERT_EQ(UTILread_image(dims[1], &argb[1], (d / "second.png").c_str(), 0), 1);
        const size_t bytes = 4u * size_t(dims[0][0]) * size_t(dims[0][1]);
        EXPECT_TRUE(dims[0][0] == dims[1][0] && dims[0][1] == dims[1][1] &&
                    std::equal(argb[0], argb[0] + bytes, argb[1]));
        std::free(argb[0]);
        std::free(argb[1]);
    }
    {
        // Without a display: the journal holds what the user did, not what the window system
        // reported of the recorded run's windows (their sizes and places, that they were
        // painted), so nothing in it is refused. Qt's word about its runtime folder is no error
        // of the run.
        SCOPED_TRACE("without a display");
        const std::string results3 = (fs::path(dir_.path()) / "third_results.v").string();
        third_ = kt::os::Process::start({keltrova, "-offscreen", "-trust", results3, "-vcom",
                                         play_text("third")},
                                        options("third", {"DISPLAY="}));
        ASSERT_TRUE(third_.started());
        ASSERT_EQ(third_.wait(300000), kt::os::ProcessState::Exited) << err("third");
        EXPECT_EQ(third_.exitCode(), 0) << err("third");
        std::stringstream lines(err("third"));
        for (std::string line; std::getline(lines, line);)
            if (line.find("XDG_RUNTIME_DIR") == std::string::npos) ADD_FAILURE() << line;
        for (const char* reported : {".clientWidth", ".handle.event", "UI.shell.x"})
            EXPECT_EQ(text.find(reported), std::string::npos) << reported << "\n" << text;
        EXPECT_NE(tree("third").first.find("filename = " + OMquote_string(data.c_str()) + ";"),
                  std::string::npos)
            << tree("third").first;
    }
}

// A session recorded with "-journal" and ended by the window's close button (the question about
// unsaved work answered Discard) holds only what the user did. Played back in a fresh run, the
// run keeps its window on the screen with the data's picture, and its own close button ends it.
TEST_P(JournalWindow, ASessionEndedByTheCloseButtonPlaysBackIntoAWindowThatStays) {
    const fs::path data = fs::path(dir_.path()) / "examples" / "data" / "pulse.fld";
    const fs::path journal = fs::path(dir_.path()) / "closed_journal.v";
    const std::string keltrova = kt_test::besideTestBinary("../bin/keltrova");
    first_ = kt::os::Process::start({keltrova, "-journal", journal.string(), data.string()},
                                    options("first"));
    ASSERT_TRUE(first_.started());
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err("first");
    const Picture opened = settled_view([](const Picture& p) { return !session_blank(p); }, 300);
    ASSERT_FALSE(session_blank(opened)) << "the data did not show\n" << err("first");
    close_button(shell);
    const std::string box = wait_for_window("Keltrova", shell);
    ASSERT_FALSE(box.empty()) << "closing with unsaved work asked nothing\n" << err("first");
    xdotool({"windowfocus", "--sync", box, "key", "alt+d"});
    ASSERT_EQ(first_.wait(120000), kt::os::ProcessState::Exited) << err("first");
    EXPECT_EQ(first_.exitCode(), 0) << err("first");
    const std::string text = kt_test::readFile(journal.string());
    ASSERT_NE(text.find("read_data_file"), std::string::npos) << text;
    for (const char* teardown : {"ControlRecentFileList", "-Undo", "animator", "visible"})
        EXPECT_EQ(text.find(teardown), std::string::npos) << teardown << "\n" << text;

    // Played back from the standard input of a fresh run with a display.
    int input[2] = {-1, -1};
    ASSERT_EQ(pipe(input), 0);
    kt::os::ProcessOptions o = options("second");
    o.stdinFd = input[0];
    second_ = kt::os::Process::start({keltrova, "-gubed"}, o);
    close(input[0]);
    ASSERT_TRUE(second_.started());
    const std::string shell_again = wait_for_shell();
    ASSERT_FALSE(shell_again.empty()) << err("second");
    const std::string play = "Root {\n   GMOD.journal Journal {\n      playback_filename = " +
                             OMquote_string(journal.c_str()) +
                             ";\n      playback = 1;\n   };\n};\n";
    ASSERT_EQ(write(input[1], play.data(), play.size()), static_cast<ssize_t>(play.size()));
    const Picture played = settled_view([](const Picture& p) { return !session_blank(p); }, 300);
    keep(played, "5_closed_played");
    EXPECT_FALSE(session_blank(played)) << "the played-back data did not show\n" << err("second");
    // Still there a while later: the window the user sees, the program running.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(windows_named(kShellCaption), std::vector<std::string>{shell_again})
        << other_windows(shell_again) << err("second");
    EXPECT_EQ(second_.poll(), kt::os::ProcessState::Running) << err("second");
    close(input[1]);
    close_button(shell_again);
    const std::string box_again = wait_for_window("Keltrova", shell_again);
    if (!box_again.empty()) xdotool({"windowfocus", "--sync", box_again, "key", "alt+d"});
    EXPECT_EQ(second_.wait(120000), kt::os::ProcessState::Exited)
        << "the played-back run did not end by its close button\n" << err("second");
}

INSTANTIATE_TEST_SUITE_P(Scales, JournalWindow, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
