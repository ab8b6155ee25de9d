// A session in the program's main window recorded through File > Record journal..., stopped
// through File > Stop recording the journal, and played back into a fresh run of the same data
// through File > Play journal...: the played-back run shows what the recorded one showed. The menus are driven
// by their keys through the X server (xdotool), the windows read back from it (xcb).
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run (app_tests.xvfb);
// elsewhere they skip. Set KT_SESSION_SHOTS to a folder to keep the screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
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
        for (kt::os::Process* p : {&first_, &second_})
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

INSTANTIATE_TEST_SUITE_P(Scales, JournalWindow, ::testing::Values(1),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
