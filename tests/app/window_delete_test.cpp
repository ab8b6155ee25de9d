// File > Delete data in the program's main window, driven through the X server as a user drives
// it (xdotool's keys and clicks): the delete list shows the data set loaded (cell data with its
// methods), the user picks it and presses Delete, the list closes, and the viewer and the method
// modules' controls leave the main window, whose emptied part shows the panel's colour and
// nothing else (not the deleted picture, nor what the menu left there); with the software
// renderer and with OpenGL drawing on the view's window, at the screen's own scale and at a
// scale factor of 2. The windows are read back from the X server (xcb), as the user sees them.
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run (app_tests.xvfb);
// elsewhere they skip. Set KT_SESSION_SHOTS to a folder to keep the screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// Pixels of the main window below its menu bar that are not the panel's colour `panel`
// (the resize grip in the corner left out).
int off_panel_pixels(const Picture& p, std::array<int, 3> panel, int s) {
    int n = 0;
    for (int y = 24 * s; y < p.height - 12 * s; ++y)
        for (int x = 0; x < p.width - 12 * s; ++x) {
            const auto c = p.rgb(x, y);
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(c[k] - panel[k]));
            n += d > 8 ? 1 : 0;
        }
    return n;
}

// The parameter: the scale factor, plus 10 where the view draws with OpenGL on its window.
class WindowDelete : public window_test::XSession {
  protected:
    void TearDown() override {
        if (program_.started() && program_.poll() == kt::os::ProcessState::Running)
            program_.terminate(1000);
        XSession::TearDown();
    }
    std::string err() { return XSession::err("run"); }
    bool opengl() const { return GetParam() >= 10; }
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
    kt::os::ProcessOptions o = options("run", {"XP_LANG=C"});
    if (opengl()) std::erase(*o.environment, std::string("XP_DEFAULT_RENDERER=SW"));
    program_ =
        kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), data.string()}, o);
    ASSERT_TRUE(program_.started());
    const std::string shell = wait_for_window("(.+ \u2014 )?Keltrova");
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
    // window holds its panels' colour only, as the menu bar's own background shows it.
    const Picture emptied =
        settled(shell, [s](const Picture& p) { return delete_view_pixels(p) < 500 * s * s; });
    keep(emptied, "3_deleted");
    ASSERT_GT(emptied.width, 100 * s);
    const std::array<int, 3> panel = emptied.rgb(emptied.width - 20 * s, 4 * s);
    EXPECT_EQ(off_panel_pixels(emptied, panel, s), 0)
        << "the emptied main window shows something else than the panel's colour\n"
        << err();
    EXPECT_EQ(other_windows(shell), "") << "a box came up on deleting the data\n" << err();
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowDelete, ::testing::Values(1, 2, 11, 12),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param >= 10 ? "OpenGL" : "Software") + "Scale" +
                                    std::to_string(i.param % 10);
                         });

}  // namespace
