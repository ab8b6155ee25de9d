// A user's session in the program's main window, driven through the X server as a user drives
// it (xdotool's keys and clicks): open a data file through File > Open data and its file
// dialog, turn methods on by their names from the Methods menu (the method bar's mirror), save
// the application, start again with the saved file and get the same picture; at the screen's
// own scale and at a scale factor of 2.
// The view is read back from the screen (xcb), as the user sees it.
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run (app_tests.xvfb);
// elsewhere they skip. Set KT_SESSION_SHOTS to a folder to keep the screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "platform/os/registry_store.h"
#include "tests/app/app_pictures.h"
#include "tests/app/x_session.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using window_test::differing;
using window_test::session_blank;
using app_pictures::Picture;
using Clock = std::chrono::steady_clock;

class SessionWindow : public window_test::MainWindowSession {
  protected:
    void TearDown() override {
        for (kt::os::Process* p : {&first_, &second_})
            if (p->started() && p->poll() == kt::os::ProcessState::Running) p->terminate(1000);
        XSession::TearDown();
    }

    void keep(const Picture& p, const std::string& name) { XSession::keep(p, "", name); }

    kt::os::Process first_;
    kt::os::Process second_;
};

// A session of pulse.fld with its methods switched on and off by name: an isosurface on, the
// nested isosurfaces on, the isosurface off again (it hides their inner surface). The nested
// surfaces' transparent outer ones show whether anything is drawn twice after the reopening.
TEST_P(SessionWindow, OpenTurnMethodsOnSaveAndReopenGiveTheSamePicture) {
    const int s = scale();
    const fs::path data = fs::path(dir_.path()) / "examples" / "data" / "pulse.fld";
    const std::vector<std::string> labels = method_labels(data.string());
    ASSERT_FALSE(labels.empty()) << err("labels");
    first_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova")}, options("first"));
    ASSERT_TRUE(first_.started());
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err("first");
    const Picture empty = settled_view([](const Picture& p) { return p.width > 0; });
    keep(empty, "1_empty");
    ASSERT_GT(empty.width, 0);

    // File > Open data (Ctrl+O), the path typed into the file dialog.
    xdotool({"windowfocus", "--sync", shell, "key", "ctrl+o"});
    const std::string open = wait_for_window("Open data");
    ASSERT_FALSE(open.empty()) << "Ctrl+O showed no file dialog\n" << err("first");
    ASSERT_TRUE(answer(open, "Open data", data.string())) << "the file dialog did not close";
    // Opened once the view shows the data and the method bar its methods: the window may be
    // painted over in one colour for a while as the network is built.
    const Picture opened = settled_view(
        [&](const Picture& p) {
            return differing(p, empty) > 1000 && !session_blank(p) && !session_blank(method_bar());
        },
        300);
    keep(opened, "2_opened");
    ASSERT_GT(differing(opened, empty), 1000) << "the data did not show\n" << err("first");
    ASSERT_EQ(other_windows(shell), "") << "a box came up on opening the data";

    // Each method by its name, from the Methods menu, which mirrors the method bar: opened from
    // the keyboard (Alt+M) with its first entry chosen, the arrow keys down to the name, Enter
    // switching it.
    Picture method = opened;
    int step = 0;
    for (const char* name : {"Isosurface", "Nested isosurfaces", "Isosurface"}) {
        const Picture before = method;
        ASSERT_TRUE(choose_method(shell, labels, name))
            << name << " is not among the methods of the data";
        method = settled_view(
            [&](const Picture& p) { return differing(p, before) > 1000 && !session_blank(p); });
        keep(method, "3_" + std::to_string(++step));
        ASSERT_GT(differing(method, before), 1000)
            << "choosing " << name << " changed nothing\n" << err("first");
        ASSERT_EQ(other_windows(shell), "") << "a box came up on choosing " << name;
    }

    // File > Save application (Ctrl+S): the file's name, then the comment.
    const fs::path saved = fs::path(dir_.path()) / "session.v";
    xdotool({"windowfocus", "--sync", shell, "key", "ctrl+s"});
    const std::string save = wait_for_window("Save application");
    ASSERT_FALSE(save.empty()) << "Ctrl+S showed no file dialog\n" << err("first");
    ASSERT_TRUE(answer(save, "Save application", saved.string()));
    const std::string comment = wait_for_window("Save application", save);
    ASSERT_FALSE(comment.empty()) << "no comment was asked for\n" << err("first");
    ASSERT_TRUE(answer(comment, "Save application", "pulse with its isosurfaces"));
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && kt_test::readFile(saved.string()).find("FLDIsonest") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string text = kt_test::readFile(saved.string());
    ASSERT_NE(text.find("FLDIsosurf"), std::string::npos) << text << err("first");
    ASSERT_NE(text.find("FLDIsonest"), std::string::npos) << text << err("first");
    EXPECT_NE(text.find("pulse with its isosurfaces"), std::string::npos) << text;
    if (const char* shots = std::getenv("KT_SESSION_SHOTS"); shots && *shots) {
        std::error_code ec;
        fs::copy_file(saved, fs::path(shots) / ("scale" + std::to_string(s) + "_session.v"),
                      fs::copy_options::overwrite_existing, ec);
    }
    first_.terminate(1000);

    // Again with the saved file: the same picture.
    second_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), saved.string()},
                                     options("second"));
    ASSERT_TRUE(second_.started());
    const std::string shell_again = wait_for_shell();
    ASSERT_FALSE(shell_again.empty()) << err("second");
    // A loaded machine can hold a half-read session's picture still for longer than the
    // settling time: the picture is awaited until it matches, and judged when it never does.
    const Picture again = settled_view(
        [&](const Picture& p) {
            return differing(p, empty) > 1000 && !session_blank(p) &&
                   app_pictures::agree(p, method);
        },
        300);
    keep(again, "4_reopened");
    EXPECT_EQ(other_windows(shell_again), "") << "a box came up on loading the application";
    // One renderer draws one scene from one camera: the pictures are expected to be equal;
    // the demo's rule for two pictures of a scene leaves room for a fit computed anew.
    EXPECT_TRUE(app_pictures::agree(again, method)) << err("second");
}

// The user's data folder (ENV_DIRCONFIG_READDATA, with the path variables of the settings) is
// where File > Open data starts: the file's bare name typed into the dialog opens it.
TEST_P(SessionWindow, OpenDataStartsInTheUsersDataFolder) {
    const std::string folder = (std::filesystem::path(dir_.path()) / "examples" / "data").string();
    ASSERT_EQ(kt::os::RegistryStore(registry_.path())
                  .setString("SOFTWARE\\Norvane\\Keltrova12.0\\Environment",
                             "ENV_DIRCONFIG_READDATA", folder + "/"),
              kt::os::RegStatus::Ok);
    first_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova")},
                                    options("first"));
    ASSERT_TRUE(first_.started());
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err("first");
    xdotool({"windowfocus", "--sync", shell, "key", "ctrl+o"});
    const std::string dialog = wait_for_window("Open data");
    ASSERT_FALSE(dialog.empty()) << "File > Open data showed no file dialog\n" << err("first");
    ASSERT_TRUE(answer(dialog, "Open data", "pulse.fld"));
    const Picture opened = settled_view([](const Picture& p) { return !session_blank(p); }, 300);
    keep(opened, "data_folder");
    EXPECT_FALSE(session_blank(opened))
        << "pulse.fld was not opened from the data folder\n" << other_windows(shell) << err("first");
    EXPECT_EQ(other_windows(shell), "") << err("first");
}

// File > Open application with a session that reads but does not come whole (a value of the
// wrong kind in its body): one box says so, and once it is answered the view shows the data
// that was open before, as it was; no second box follows.
TEST_P(SessionWindow, ASessionThatDoesNotLoadWholeKeepsThePictureWithOneBox) {
    const fs::path data = fs::path(dir_.path()) / "examples" / "data" / "pulse.fld";
    const fs::path broken = fs::path(dir_.path()) / "broken.v";
    kt_test::writeFile(broken.string(),
                       "// Keltrova Application: 12.00\n// Date: 05 March 2009 14:03:22\n"
                       "// DataNames: 1 other\n// Methods: 1 12\n// Actives: 0\t\n$push -usr\n"
                       "group Keltrova { group other { group out { int nnodes = \"many\"; }; }; };\n"
                       "$pop\n");
    first_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), data.string()},
                                    options("first"));
    ASSERT_TRUE(first_.started());
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err("first");
    // Opened once the view shows the data on its dark background and the method bar its
    // methods (the window may be one colour for a while as the network is built).
    const auto shows_data = [this](const Picture& p) {
        if (session_blank(p) || session_blank(method_bar())) return false;
        const auto c = p.rgb(p.width / 2, p.height / 2);
        return c[0] + c[1] + c[2] < 200;
    };
    const Picture opened = settled_view(shows_data, 300);
    keep(opened, "broken_1_opened");
    ASSERT_TRUE(shows_data(opened)) << "the data did not show\n" << err("first");

    // File > Open application, from the keyboard (again when a busy machine opened the menu
    // after its key had come).
    std::string open;
    for (int attempt = 0; attempt < 3 && open.empty(); ++attempt) {
        if (attempt > 0) xdotool({"windowfocus", "--sync", shell, "key", "Escape"});
        xdotool({"windowfocus", "--sync", shell, "key", "alt+f"});
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        xdotool({"key", "p"});
        open = wait_for_window("Open application", {}, 40);
    }
    ASSERT_FALSE(open.empty()) << "File > Open application showed no file dialog\n" << err("first");
    ASSERT_TRUE(answer(open, "Open application", broken.string()));
    // The error box is captioned with the program's name, as the main window.
    const std::string box = wait_for_window("Keltrova", shell, 300);
    ASSERT_FALSE(box.empty()) << "no box said the session did not load\n"
                              << other_windows(shell) << err("first");
    keep(grab_screen(0, 0, 1280, 1024), "broken_2_box");
    EXPECT_EQ(windows_named(kShellCaption).size(), 2u) << other_windows(shell);
    xdotool({"windowfocus", "--sync", box, "key", "Return"});
    EXPECT_TRUE(wait_gone(box, "Keltrova"));
    const Picture after = settled_view(
        [&](const Picture& p) { return app_pictures::agree(p, opened); }, 120);
    keep(after, "broken_3_after");
    EXPECT_TRUE(app_pictures::agree(after, opened)) << "the picture did not stay\n" << err("first");
    // Nor did the view move or change its size in the window.
    EXPECT_LT(differing(after, opened), 100) << err("first");
    EXPECT_EQ(other_windows(shell), "") << "another box came after the first\n" << err("first");
    EXPECT_EQ(first_.poll(), kt::os::ProcessState::Running) << err("first");
}

INSTANTIATE_TEST_SUITE_P(Scales, SessionWindow, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
