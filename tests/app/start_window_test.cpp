// The program's first minutes in its main window, as a user meets them: a box that start-up
// shows (a file named on the command line that is not there) and the file chooser of
// File > Open data open over the main window and belong to it; Help > README.md shows the
// document in a window of the program's own, on the screen; no ended child of the program
// (the splash) stays behind as a zombie. At the screen's own scale and at a scale factor of 2.
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run (app_tests.xvfb.start);
// elsewhere they skip. Set KT_SESSION_SHOTS to a folder to keep the screenshots.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
using Clock = std::chrono::steady_clock;

// A window's place on the screen.
struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
    bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

class StartWindow : public window_test::MainWindowSession {
  protected:
    void TearDown() override {
        if (program_.started() && program_.poll() == kt::os::ProcessState::Running)
            program_.terminate(1000);
        XSession::TearDown();
    }

    void start(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kt_test::besideTestBinary("../bin/keltrova")};
        argv.insert(argv.end(), args.begin(), args.end());
        program_ = kt::os::Process::start(argv, options("program"));
        ASSERT_TRUE(program_.started());
    }

    ScreenRect place(const std::string& id) {
        const auto w = static_cast<xcb_window_t>(std::stoul(id));
        ScreenRect r;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr);
        if (!g) return r;
        r.w = g->width;
        r.h = g->height;
        std::free(g);
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            conn_, xcb_translate_coordinates(conn_, w, root_, 0, 0), nullptr);
        if (t) {
            r.x = t->dst_x;
            r.y = t->dst_y;
            std::free(t);
        }
        return r;
    }

    // The window the window manager keeps `id` in front of and places it over.
    std::string transient_for(const std::string& id) {
        const auto w = static_cast<xcb_window_t>(std::stoul(id));
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        std::string out;
        if (p && xcb_get_property_value_length(p) >= 4)
            out = std::to_string(*static_cast<const uint32_t*>(xcb_get_property_value(p)));
        std::free(p);
        return out;
    }

    // `inner` is centred over `outer`: its middle within a tenth of the outer window's size of
    // the outer window's middle.
    static void expect_centred_over(const ScreenRect& inner, const ScreenRect& outer) {
        EXPECT_NEAR(inner.cx(), outer.cx(), outer.w / 10 + 2)
            << "box at " << inner.x << "," << inner.y << " " << inner.w << "x" << inner.h
            << ", window at " << outer.x << "," << outer.y << " " << outer.w << "x" << outer.h;
        EXPECT_NEAR(inner.cy(), outer.cy(), outer.h / 10 + 2)
            << "box at " << inner.x << "," << inner.y << " " << inner.w << "x" << inner.h
            << ", window at " << outer.x << "," << outer.y << " " << outer.w << "x" << outer.h;
    }

    // The window once it has drawn (a blinking text cursor keeps it from ever standing still).
    Picture drawn(const std::string& id) {
        const auto end = Clock::now() + std::chrono::seconds(60);
        Picture p = grab_window(id);
        while (window_test::session_blank(p) && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            p = grab_window(id);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return grab_window(id);
    }

    // The program's children that have ended and were never collected.
    std::vector<std::string> zombies() {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            std::ifstream in(e.path() / "stat");
            std::string line;
            if (!in || !std::getline(in, line)) continue;
            const size_t close = line.rfind(')');
            if (close == std::string::npos || close + 4 >= line.size()) continue;
            char state = 0;
            int ppid = 0;
            if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid) != 2) continue;
            if (ppid == program_.pid() && state == 'Z')
                out.push_back(line.substr(line.find('(') + 1, close - line.find('(') - 1));
        }
        return out;
    }

    // The window's caption as the screen has it.
    std::string window_name(const std::string& id) {
        std::string name = xdotool({"getwindowname", id});
        if (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }

    kt::os::Process program_;
};

// A file named on the command line that is not there: the box says so as an error (the program
// goes on: nothing is fatal) and opens over the main window, which shows by then.
TEST_P(StartWindow, AStartBoxOpensOverTheMainWindow) {
    const std::string missing = (fs::path(dir_.path()) / "gone.v").string();
    start({missing});
    const std::string box = wait_for_window("Error", {}, 300);
    ASSERT_FALSE(box.empty()) << "no box named the missing file\n" << err("program");
    const std::vector<std::string> shells = windows_named("Keltrova");
    ASSERT_EQ(shells.size(), 1u) << "the main window did not show with the box\n" << err("program");
    XSession::keep(grab_screen(0, 0, 1280, 1024), "start_", "0_box");
    EXPECT_EQ(transient_for(box), shells[0]) << "the box does not belong to the main window";
    expect_centred_over(place(box), place(shells[0]));
    // The user's OK takes it down, and the program goes on.
    xdotool({"windowfocus", "--sync", box, "key", "Return"});
    EXPECT_TRUE(wait_gone(box, "Error"));
    EXPECT_EQ(program_.poll(), kt::os::ProcessState::Running) << err("program");
}

// The main window's caption names the file open in it, as the program's document windows
// are named; the bare program's is its name alone.
TEST_P(StartWindow, TheCaptionNamesTheFileOpenInTheMainWindow) {
    start({(fs::path(dir_.path()) / "examples" / "data" / "pulse.fld").string()});
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err("program");
    const std::string wanted = "pulse.fld \u2014 Keltrova";
    std::string name = window_name(shell);
    for (const auto end = Clock::now() + std::chrono::seconds(300);
         name != wanted && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        name = window_name(shell);
    }
    XSession::keep(grab_screen(0, 0, 1280, 1024), "start_", "3_caption");
    EXPECT_EQ(name, wanted) << err("program");
}

// File > Open data's chooser belongs to the main window and opens over it.
TEST_P(StartWindow, TheOpenDataChooserOpensOverTheMainWindow) {
    start({});
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err("program");
    EXPECT_EQ(window_name(shell), "Keltrova") << "the bare program's caption";
    xdotool({"windowfocus", "--sync", shell, "key", "ctrl+o"});
    const std::string chooser = wait_for_window("Open data");
    ASSERT_FALSE(chooser.empty()) << "Ctrl+O showed no chooser\n" << err("program");
    const Picture shown = drawn(chooser);
    XSession::keep(shown, "start_", "1_chooser");
    EXPECT_FALSE(window_test::session_blank(shown)) << "the chooser never drew";
    EXPECT_EQ(transient_for(chooser), shell) << "the chooser does not belong to the main window";
    expect_centred_over(place(chooser), place(shell));
    xdotool({"windowfocus", "--sync", chooser, "key", "Escape"});
    EXPECT_TRUE(wait_gone(chooser, "Open data"));
}

// Help > README.md: the document in a read-only window of the program's own, wholly on the
// screen, its text shown (dark letters on a light page); nothing is handed to another program,
// and the splash, ended while the program started, has been collected.
TEST_P(StartWindow, HelpShowsTheReadmeInAWindowOfItsOwn) {
    start({});
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err("program");
    // The Help menu from the keyboard: its first entry (About) chosen, the next is README.md.
    xdotool({"windowfocus", "--sync", shell, "key", "alt+h", "sleep", "0.5", "key", "--delay",
             "50", "Down", "Return"});
    const std::string doc = wait_for_window("README.md \u2014 Keltrova");
    ASSERT_FALSE(doc.empty()) << "Help > README.md showed no document; windows: "
                              << other_windows(shell) << "\n" << err("program");
    const Picture page = drawn(doc);
    XSession::keep(page, "start_", "2_readme");
    const ScreenRect r = place(doc);
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.w, 1280);
    EXPECT_LE(r.y + r.h, 1024);
    EXPECT_GE(r.w, 300 * scale());
    // Text: many dark pixels on a light page, neither an empty page nor a dark one.
    const int dark = page.count([](const std::array<int, 3>& v) { return v[0] + v[1] + v[2] < 200; });
    const int light = page.count([](const std::array<int, 3>& v) { return v[0] + v[1] + v[2] > 600; });
    const int all = page.width * page.height;
    EXPECT_GT(dark, all / 100) << "no text on the page";
    EXPECT_GT(light, all / 2) << "no page to read";
    EXPECT_EQ(other_windows(shell).find("Error"), std::string::npos) << other_windows(shell);
    // Every child that ended has been collected within a few seconds.
    std::vector<std::string> left = zombies();
    for (int i = 0; i < 50 && !left.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        left = zombies();
    }
    EXPECT_TRUE(left.empty()) << "zombie children: " << (left.empty() ? "" : left[0]);
}

INSTANTIATE_TEST_SUITE_P(Scales, StartWindow, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
