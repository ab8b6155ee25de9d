// Quitting with work that is not saved, in the program's main window as a user meets it: the
// window manager's close (the close button) asks whether to save the changes; Cancel keeps the
// program, Discard ends it; once the session is saved the close ends the program without a
// question. At the screen's own scale and at a scale factor of 2.
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run (app_tests.xvfb.quit);
// elsewhere they skip. Set KT_SESSION_SHOTS to a folder to keep the screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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

class QuitWindow : public window_test::MainWindowSession {
  protected:
    void TearDown() override {
        for (kt::os::Process* p : {&first_, &second_})
            if (p->started() && p->poll() == kt::os::ProcessState::Running) p->terminate(1000);
        XSession::TearDown();
    }

    // The question's box (captioned as the main window), once it shows; "" after `seconds`.
    std::string question(const std::string& shell, int seconds = 60) {
        return wait_for_window("Keltrova", shell, seconds);
    }
    // Whether the program has ended within `seconds`.
    static bool ended(kt::os::Process& p, int seconds) {
        return p.wait(seconds * 1000) == kt::os::ProcessState::Exited;
    }
    // The view once it shows data.
    Picture shown(const Picture& empty) {
        return settled_view(
            [&](const Picture& p) { return differing(p, empty) > 1000 && !session_blank(p); }, 300);
    }

    kt::os::Process first_;
    kt::os::Process second_;
};

TEST_P(QuitWindow, TheCloseButtonAsksAboutUnsavedWorkUntilItIsSaved) {
    const fs::path data = fs::path(dir_.path()) / "examples" / "data" / "pulse.fld";
    const std::string keltrova = kt_test::besideTestBinary("../bin/keltrova");
    const std::vector<std::string> labels = method_labels(data.string());
    ASSERT_FALSE(labels.empty()) << err("labels");

    // Data opened: work that is not saved.
    first_ = kt::os::Process::start({keltrova, data.string()}, options("first"));
    ASSERT_TRUE(first_.started());
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err("first");
    const Picture opened = settled_view([](const Picture& p) { return !session_blank(p); }, 300);
    ASSERT_FALSE(session_blank(opened)) << "the data did not show\n" << err("first");
    XSession::keep(opened, "quit_", "0_opened");

    // The close asks; Cancel keeps the program, its window and its picture.
    close_button(shell);
    std::string box = question(shell);
    ASSERT_FALSE(box.empty()) << "closing with unsaved work asked nothing\n" << err("first");
    XSession::keep(grab_window(box), "quit_", "1_question");
    xdotool({"windowfocus", "--sync", box, "key", "alt+c"});
    ASSERT_TRUE(wait_gone(box, "Keltrova")) << "Cancel did not take the question down";
    EXPECT_FALSE(ended(first_, 3)) << "Cancel ended the program";
    EXPECT_EQ(windows_named(kShellCaption), std::vector<std::string>{shell});
    const Picture kept =
        settled_view([&](const Picture& p) { return app_pictures::agree(p, opened); }, 60);
    XSession::keep(kept, "quit_", "2_kept");
    EXPECT_FALSE(session_blank(kept)) << "the view lost its picture";

    // Saved (File > Save application), the close ends the program without a question.
    const fs::path saved = fs::path(dir_.path()) / "session.v";
    xdotool({"windowfocus", "--sync", shell, "key", "ctrl+s"});
    const std::string save = wait_for_window("Save application");
    ASSERT_FALSE(save.empty()) << "Ctrl+S showed no file dialog\n" << err("first");
    ASSERT_TRUE(answer(save, "Save application", saved.string()));
    const std::string comment = wait_for_window("Save application", save);
    ASSERT_FALSE(comment.empty()) << "no comment was asked for\n" << err("first");
    ASSERT_TRUE(answer(comment, "Save application", "pulse"));
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end &&
           kt_test::readFile(saved.string()).find("pulse_fld") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_NE(kt_test::readFile(saved.string()).find("pulse_fld"), std::string::npos)
        << err("first");
    close_button(shell);
    if (!ended(first_, 120)) {
        ADD_FAILURE() << "the saved session's close did not end the program; windows: "
                      << other_windows(shell) << "\n" << err("first");
        first_.terminate(1000);
    } else {
        EXPECT_EQ(first_.exitCode(), 0) << err("first");
    }

    const std::string before = kt_test::readFile(saved.string());

    // The saved session loaded again, then a method switched on from the Methods menu: the
    // close asks again, and Discard ends the program without saving.
    second_ = kt::os::Process::start({keltrova, saved.string()}, options("second"));
    ASSERT_TRUE(second_.started());
    const std::string shell_again = wait_for_shell();
    ASSERT_FALSE(shell_again.empty()) << err("second");
    const Picture loaded = settled_view([](const Picture& p) { return !session_blank(p); }, 300);
    ASSERT_FALSE(session_blank(loaded)) << err("second");
    ASSERT_TRUE(choose_method(shell_again, labels, "Isosurface"));
    const Picture changed = settled_view(
        [&](const Picture& p) { return differing(p, loaded) > 1000 && !session_blank(p); });
    ASSERT_GT(differing(changed, loaded), 1000) << "the isosurface did not show\n" << err("second");
    XSession::keep(changed, "quit_", "3_changed");
    close_button(shell_again);
    box = question(shell_again);
    ASSERT_FALSE(box.empty()) << "closing after a method was switched asked nothing\n"
                              << err("second");
    xdotool({"windowfocus", "--sync", box, "key", "alt+d"});
    if (!ended(second_, 120)) {
        ADD_FAILURE() << "Discard did not end the program; windows: "
                      << other_windows(shell_again) << "\n" << err("second");
        second_.terminate(1000);
    } else {
        EXPECT_EQ(second_.exitCode(), 0) << err("second");
    }
    EXPECT_EQ(kt_test::readFile(saved.string()), before) << "Discard saved the session";
}

INSTANTIATE_TEST_SUITE_P(Scales, QuitWindow, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
