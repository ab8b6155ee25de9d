// File > Save and Load visualisation parameters in the program's main window, driven through the
// X server as a user drives them (xdotool's keys): the chooser of each opens on the folder the
// files are kept in, so that a file saved under a bare name is the file the load then finds by
// the same name, and loading it brings no box. At the screen's own scale and at a scale factor
// of 2.
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run (app_tests.xvfb.vizparam);
// elsewhere they skip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/os/process.h"
#include "tests/app/x_session.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using window_test::session_blank;

class VizParamWindow : public window_test::MainWindowSession {
  protected:
    void TearDown() override {
        if (program_.started() && program_.poll() == kt::os::ProcessState::Running)
            program_.terminate(1000);
        XSession::TearDown();
    }
    std::string err() { return XSession::err("run"); }
    // Chooses File > `key`'s item, waits for its chooser, types `name` and Return → whether the
    // chooser took the name and closed.
    bool choose(const std::string& shell, const char* key, const std::string& title,
                const std::string& name) {
        xdotool({"windowfocus", "--sync", shell, "key", "alt+f"});
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        xdotool({"key", key});
        const std::string chooser = wait_for_window(title);
        if (chooser.empty()) {
            ADD_FAILURE() << "File menu: no chooser \"" << title << "\"\n" << err();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return answer(chooser, title, name);
    }

    kt::os::Process program_;
};

TEST_P(VizParamWindow, TheFileSavedUnderANameIsTheOneLoadedByIt) {
    const char* v = std::getenv("KT_SOURCE_V");
    ASSERT_NE(v, nullptr);
    const fs::path tmp = fs::path(dir_.path()) / "tmp";
    fs::create_directories(tmp);
    const fs::path kept = tmp / ("kltv-" + std::to_string(::geteuid())) / "mine.v";
    const fs::path data = fs::path(v).parent_path() / "examples" / "data" / "pulse.fld";
    program_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), data.string()},
                                      options("run", {"XP_LANG=C", "TMPDIR=" + tmp.string()}));
    ASSERT_TRUE(program_.started());
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err();
    // The method bar shows once the data's network is built.
    settled([this] { return method_bar(); }, [](const Picture& p) { return !session_blank(p); },
            120);

    ASSERT_TRUE(choose(shell, "v", "Save visualisation parameters", "mine.v"))
        << "the save's chooser did not take a bare name\n" << err();
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!fs::exists(kept) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(fs::is_regular_file(kept)) << err();
    EXPECT_FALSE(fs::exists(tmp / "mine.v"));
    EXPECT_EQ(other_windows(shell), "") << "a box came up on saving\n" << err();

    // The load's chooser shows the same folder: the same bare name is the saved file.
    EXPECT_TRUE(choose(shell, "l", "Load visualisation parameters", "mine.v"))
        << "the load's chooser does not show the saved file\n" << err();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(other_windows(shell), "") << "a box came up on loading\n" << err();
    EXPECT_EQ(err().find("error"), std::string::npos) << err();
}

INSTANTIATE_TEST_SUITE_P(Scales, VizParamWindow, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
