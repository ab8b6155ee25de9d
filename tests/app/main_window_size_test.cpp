// The program's main window opens with a view area of the viewer's stored size, the panels and
// bars round it, and all of it on the screen: a size that does not fit is cut to what does. At
// the screen's own scale and at a scale factor of 2.
//
// Needs an X display: ctest runs these cases under xvfb-run (app_tests.xvfb); elsewhere they
// skip. Set KT_SESSION_SHOTS to a folder to keep the screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "platform/os/registry_store.h"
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
    kt::os::Process run_;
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

        int input[2] = {-1, -1};
        ASSERT_EQ(pipe(input), 0);
        kt::os::ProcessOptions o = options("size");
        o.stdinFd = input[0];
        run_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), "-gubed"}, o);
        close(input[0]);
        ASSERT_TRUE(run_.started());
        const std::string shell = wait_for_window("Keltrova", {}, 300);
        ASSERT_FALSE(shell.empty()) << err("size");
        // The sizes once the program reads its input (its start-up is over), then the window.
        const std::string ask =
            "$int Keltrovacontroller.UI.ViewArea.panel.clientWidth\n"
            "$int Keltrovacontroller.UI.ViewArea.panel.clientHeight\n";
        ASSERT_EQ(write(input[1], ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
        int view_w = 0, view_h = 0;
        for (int i = 0; i < 600 && view_h == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::stringstream out(kt_test::readFile(fs::path(dir_.path()) / "size"));
            out >> view_w >> view_h;
        }
        const Picture window = settled([&] { return grab_window(shell); },
                                       [](const Picture& p) { return p.width > 0; }, 30);
        keep(window, "main_window_", c.what);
        const std::string quit = "$quit\n";
        ASSERT_EQ(write(input[1], quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
        close(input[1]);
        ASSERT_EQ(run_.wait(120000), kt::os::ProcessState::Exited) << err("size");

        // The whole window is on the 1280 x 1024 screen.
        ASSERT_GT(window.width, 0);
        EXPECT_LE(window.width, 1280);
        EXPECT_LE(window.height, 1024);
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

INSTANTIATE_TEST_SUITE_P(Scales, MainWindowSize, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
