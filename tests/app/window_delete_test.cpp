// File > Delete data in the program's main window, driven through the X server as a user drives
// it (xdotool's keys and clicks): the delete list shows the data set loaded (cell data with its methods), the user picks it
// and presses Delete, the list closes, and the viewer and the method modules' controls leave
// the main window; at the screen's own scale and at a scale factor of 2. The windows are read
// back from the X server (xcb), as the user sees them.
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run (app_tests.xvfb);
// elsewhere they skip. Set KT_SESSION_SHOTS to a folder to keep the screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/os/process.h"
#include "tests/app/app_pictures.h"
#include "tests/app/x_session.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using app_pictures::Picture;

// Pixels of the view's dark background: there once the viewer has drawn, gone with it. (Pure
// black is a window not drawn yet; the panels are grey.)
int delete_view_pixels(const Picture& p) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto c = p.rgb(x, y);
            const int sum = c[0] + c[1] + c[2];
            n += sum > 30 && sum < 200 && c[2] > c[0] ? 1 : 0;
        }
    return n;
}

class WindowDelete : public window_test::XSession {
  protected:
    void TearDown() override {
        if (program_.started() && program_.poll() == kt::os::ProcessState::Running)
            program_.terminate(1000);
        XSession::TearDown();
    }
    std::string err() { return XSession::err("run"); }
    // The window once it has stopped changing (and satisfies `wanted`), or the last one.
    template <class Wanted>
    Picture settled(const std::string& id, Wanted wanted) {
        return XSession::settled([&] { return grab_window(id); }, wanted, 180);
    }
    void keep(const Picture& p, const std::string& name) { XSession::keep(p, "delete_", name); }

    kt::os::Process program_;
};

TEST_P(WindowDelete, DeleteDataFromTheFileMenuTakesTheViewerAndMethods) {
    const int s = scale();
    const char* v = std::getenv("KT_SOURCE_V");
    ASSERT_NE(v, nullptr);
    const fs::path data = fs::path(v).parent_path() / "examples" / "data" / "beam.inp";
    program_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), data.string()},
                                      options("run", {"XP_LANG=C"}));
    ASSERT_TRUE(program_.started());
    const std::string shell = wait_for_window("Keltrova");
    ASSERT_FALSE(shell.empty()) << err();
    const Picture loaded =
        settled(shell, [s](const Picture& p) { return delete_view_pixels(p) > 20000 * s * s; });
    keep(loaded, "1_loaded");
    ASSERT_GT(delete_view_pixels(loaded), 20000 * s * s) << "the data did not show\n" << err();
    ASSERT_EQ(other_windows(shell), "") << "a box came up on opening the data\n" << err();

    // File > Delete data, by the menus' keys.
    xdotool({"windowfocus", "--sync", shell, "key", "alt+f"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    xdotool({"key", "d"});
    const std::string list = wait_for_window("Delete File Items");
    ASSERT_FALSE(list.empty()) << "File > Delete data showed no list\n" << err();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // The data set picked in the list, then Delete.
    xdotool({"mousemove", "--window", list, std::to_string(40 * s), std::to_string(42 * s),
             "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const Picture picked = grab_window(list);
    keep(picked, "2_list");
    // The row of the data set shows the selection's colour.
    int selected = 0;
    for (int y = 30 * s; y < 55 * s && y < picked.height; ++y)
        for (int x = 12 * s; x < 90 * s && x < picked.width; ++x) {
            const auto c = picked.rgb(x, y);
            selected += c[2] > c[0] + 60 ? 1 : 0;
        }
    EXPECT_GT(selected, 100 * s * s) << "the data set was not shown selected in the list";
    xdotool({"mousemove", "--window", list, std::to_string(50 * s), std::to_string(287 * s),
             "click", "1"});
    ASSERT_TRUE(wait_gone({}, "Delete File Items")) << "the list stayed after its last entry went";

    // The viewer went with the data, and the method modules' controls with it: the main
    // window holds its panels' grey only.
    const Picture emptied =
        settled(shell, [s](const Picture& p) { return delete_view_pixels(p) < 500 * s * s; });
    keep(emptied, "3_deleted");
    EXPECT_LT(delete_view_pixels(emptied), 500 * s * s) << err();
    EXPECT_EQ(other_windows(shell), "") << "a box came up on deleting the data\n" << err();
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowDelete, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
