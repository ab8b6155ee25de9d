// The program's main window opens with a view area of the viewer's stored size, the panels and
// bars round it, and all of it on the screen: a size that does not fit is cut to what does. At
// the screen's own scale and at a scale factor of 2.
//
// Needs an X display: ctest runs these cases under xvfb-run (app_tests.xvfb); elsewhere they
// skip. Set KT_SESSION_SHOTS to a folder to keep the screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "platform/os/registry_store.h"
#include "platform/v/v.h"
#include "tests/app/x_session.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

class MainWindowSize : public window_test::XSession {
  protected:
    void TearDown() override {
        if (run_.started() && run_.poll() == kt::os::ProcessState::Running) run_.terminate(1000);
        XSession::TearDown();
    }
    // Starts the program with the settings as they are, gives it `input` once its window shows,
    // then asks the view area's size and the shell's client height: {width, height, client
    // height}; the window as the X server shows it goes to `window`.
    std::vector<int> run_and_ask(const std::string& input, Picture* window,
                                 const std::string& shot) {
        int pipe_fds[2] = {-1, -1};
        if (pipe(pipe_fds) != 0) return {};
        kt::os::ProcessOptions o = options("size");
        o.stdinFd = pipe_fds[0];
        run_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), "-gubed"}, o);
        close(pipe_fds[0]);
        const std::string shell = run_.started() ? wait_for_window("(.+ \u2014 )?Keltrova", {}, 300) : "";
        if (shell.empty()) {
            close(pipe_fds[1]);
            return {};
        }
        // The sizes once the program has read its input (its start-up is over), then the window.
        const std::string ask = input +
                                "$int Keltrovacontroller.UI.ViewArea.panel.clientWidth\n"
                                "$int Keltrovacontroller.UI.ViewArea.panel.clientHeight\n"
                                "$int Keltrovacontroller.UI.shell.clientHeight\n";
        const bool written =
            write(pipe_fds[1], ask.data(), ask.size()) == static_cast<ssize_t>(ask.size());
        std::vector<int> got(3, 0);
        for (int i = 0; written && i < 600 && got[2] == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::stringstream out(kt_test::readFile(fs::path(dir_.path()) / "size"));
            out >> got[0] >> got[1] >> got[2];
        }
        *window = settled([&] { return grab_window(shell); },
                          [](const Picture& p) { return p.width > 0; }, 30);
        corner_ = screen_corner(shell);
        keep(*window, "main_window_", shot);
        const std::string quit = "$quit\n";
        const bool quit_written =
            write(pipe_fds[1], quit.data(), quit.size()) == static_cast<ssize_t>(quit.size());
        close(pipe_fds[1]);
        if (!quit_written || run_.wait(120000) != kt::os::ProcessState::Exited) return {};
        return got;
    }
    kt::os::Process run_;
    std::array<int, 2> corner_{};  // where the last run's window showed its inside
};

TEST_P(MainWindowSize, TheViewAreaTakesTheStoredViewerSizeWhereTheScreenHasRoom) {
    struct Case {
        const char* what;
        std::optional<int> width, height;  // stored; none: nothing stored
        int view_w, view_h;                // the view area asked for
    } const cases[] = {
        // In this order: each stores its size in the user's settings over the last one's.
        {"nothing stored", std::nullopt, std::nullopt, 600, 450},
        {"small", 320, 240, 320, 240},
        {"larger than the screen", 2400, 1800, 2400, 1800},
    };
    const std::string key = "SOFTWARE\\Norvane\\Keltrova12.0\\Viewer";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt::os::RegistryStore store(registry_.path());
        if (c.width) {
            ASSERT_EQ(store.setDword(key, "KTVVIEW1_WIDTH", *c.width), kt::os::RegStatus::Ok);
        }
        if (c.height) {
            ASSERT_EQ(store.setDword(key, "KTVVIEW1_HEIGHT", *c.height), kt::os::RegStatus::Ok);
        }

        Picture window;
        const std::vector<int> got = run_and_ask("", &window, c.what);
        ASSERT_EQ(got.size(), 3u) << err("size");
        const int view_w = got[0], view_h = got[1];
        // The view fills the client area from top to bottom: what the bars round it leave.
        EXPECT_EQ(got[2], view_h) << err("size");
        // The whole window is on the 1280 x 1024 screen, where the window manager framed and
        // placed it.
        ASSERT_GT(window.width, 0) << "the window is not wholly on the screen";
        EXPECT_GE(corner_[0], 0);
        EXPECT_GE(corner_[1], 0);
        EXPECT_LE(corner_[0] + window.width, 1280) << "window at " << corner_[0];
        EXPECT_LE(corner_[1] + window.height, 1024) << "window at " << corner_[1];
        // Each way, the size asked for, or less where the window fills the screen that way (but
        // for the room kept for a window manager's frame).
        const int s = scale();
        const auto fits = [s](int got, int asked, int window_px, int screen_px) {
            return got == asked || (got > 0 && got < asked && window_px >= screen_px - 40 * s);
        };
        EXPECT_TRUE(fits(view_w, c.view_w, window.width, 1280))
            << view_w << " for " << c.view_w << ", window " << window.width << "\n"
            << err("size");
        EXPECT_TRUE(fits(view_h, c.view_h, window.height, 1024))
            << view_h << " for " << c.view_h << ", window " << window.height << "\n"
            << err("size");
        // Where the screen has room at this scale, the size is exact.
        if ((c.view_w + 300) * s < 1280) {
            EXPECT_EQ(view_w, c.view_w);
        }
        if ((c.view_h + 100) * s < 1024) {
            EXPECT_EQ(view_h, c.view_h);
        }
    }
}

// Data opened once the window is up brings its methods into the menu bar, which is built anew
// in the shown window: the bar takes its rows from the client area then and there, so the view
// area keeps the stored size and the shell's client area is what the view fills.
TEST_P(MainWindowSize, TheViewAreaKeepsTheStoredSizeWhenDataOpensLater) {
    const char* v = std::getenv("KT_SOURCE_V");
    ASSERT_NE(v, nullptr);
    const fs::path data = fs::path(v).parent_path() / "examples" / "data" / "pulse.fld";
    // A size the screen has room for at both scales.
    kt::os::RegistryStore store(registry_.path());
    const std::string key = "SOFTWARE\\Norvane\\Keltrova12.0\\Viewer";
    ASSERT_EQ(store.setDword(key, "KTVVIEW1_WIDTH", 320), kt::os::RegStatus::Ok);
    ASSERT_EQ(store.setDword(key, "KTVVIEW1_HEIGHT", 240), kt::os::RegStatus::Ok);
    Picture window;
    const std::vector<int> got = run_and_ask(
        "Keltrovacontroller.Params.params.read_data_file = " + OMquote_string(data.c_str()) + ";\n",
        &window, "data_opened");
    ASSERT_EQ(got.size(), 3u) << err("size");
    EXPECT_EQ(got[0], 320) << err("size");
    EXPECT_EQ(got[1], 240) << err("size");
    EXPECT_EQ(got[2], got[1]) << "the shell's client area is not the one the view fills";
}

INSTANTIATE_TEST_SUITE_P(Scales, MainWindowSize, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
