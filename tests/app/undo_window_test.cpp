// Edit > Undo in the program: a drag of the view taken back gives the picture from before the
// drag again. Headless, the drags are the values the window system would set and the menu's
// command is chosen by its value; on an X display (app_tests.xvfb.undo) the drag is the
// pointer's and Undo is Ctrl+Z in the main window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "tests/app/app_pictures.h"
#include "tests/app/window_test_util.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using app_pictures::Picture;
using app_pictures::read_picture;
using window_test::differing;
using window_test::find_in_path;

// A drag's steps (x, y, time, state) as V text, for the interactor of the button.
struct Step {
    int x, y, time, state;
};
std::string undo_drag_text(const char* drag, const std::vector<Step>& steps) {
    std::string t;
    for (const Step& s : steps) {
        const std::string p = std::string("Keltrova.KTviewer.") + drag + ".";
        t += "$push -usr\n" + p + "x = " + std::to_string(s.x) + ";\n" + p +
             "y = " + std::to_string(s.y) + ";\n" + p + "time = " + std::to_string(s.time) +
             ";\n" + p + "state = " + std::to_string(s.state) + ";\n$pop\n";
    }
    return t;
}

// A slow drag from (x, y) in n steps of (dx, dy).
std::vector<Step> small_steps(int x, int y, int dx, int dy, int n) {
    std::vector<Step> steps = {{x, y, 0, 1}};
    for (int i = 1; i <= n; ++i) steps.push_back({x + i * dx, y + i * dy, 1000 * i, i < n ? 2 : 3});
    return steps;
}

// Slow enough never to roll.
const std::vector<Step> kSlowTurn = {
    {100, 100, 0, 1}, {180, 140, 4000, 2}, {260, 150, 8000, 2}, {300, 200, 12000, 3}};

const char* const kChoose = "Keltrovacontroller.UI.Menu.Undo.do = 1;\n";

class UndoProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        data_ = (fs::path(v).parent_path() / "examples" / "data" / "bracket.stl").string();
    }

    // Runs the program headless on the data with the text, which names the picture; the program
    // ends by itself once nothing is left to do → its standard error. The view draws (and fits
    // the new data) before the text's gestures, as a view on the screen has before the user
    // reaches it.
    std::string run(const std::string& gestures) {
        const std::string text = "Keltrova.KTviewer.picture.filename = \"first.png\";\n" + gestures;
        kt::os::ProcessOptions o;
        o.workingFolder = dir_.path();
        o.stdoutFile = (fs::path(dir_.path()) / "out").string();
        o.stderrFile = (fs::path(dir_.path()) / "err").string();
        o.environment = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), "XP_DEFAULT_RENDERER=SW"},
            {"KLTV_DEBUG=", "KT_DEBUG="});
        kt::os::Process p = kt::os::Process::start(
            {kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", data_, "-vcom", text}, o);
        if (!p.started()) return "not started";
        if (p.wait(120000) == kt::os::ProcessState::Running) {
            p.terminate(100);
            return "did not end";
        }
        return kt_test::childStderr(fs::path(dir_.path()) / "err");
    }
    Picture picture(const std::string& name) { return read_picture(fs::path(dir_.path()) / name); }

    std::string data_;
    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

// Each gesture, then Undo: the picture is the fitted one again. A click after a drag keeps the
// drag's step; an Undo with nothing to take back leaves the view alone.
TEST_F(UndoProgram, UndoBringsThePictureFromBeforeTheDragBack) {
    ASSERT_EQ(run("Keltrova.KTviewer.picture.filename = \"fitted.png\";\n"), "");
    const Picture fitted = picture("fitted.png");
    ASSERT_GT(fitted.width, 0);

    struct Case {
        const char* what;
        std::string gestures;
    };
    const Case cases[] = {
        {"a turn", undo_drag_text("LeftDrag", kSlowTurn)},
        {"a move", undo_drag_text("MiddleDrag", {{200, 200, 0, 1}, {260, 170, 5000, 2},
                                                 {320, 150, 10000, 3}})},
        // A step of the scale and its reverse differ in the second order of the step: a hand's
        // drag is many small steps.
        {"a scale", undo_drag_text("RightDrag", small_steps(200, 200, 0, -1, 40))},
        {"a turn and then a click", undo_drag_text("LeftDrag", kSlowTurn) +
                                        undo_drag_text("LeftDrag", {{50, 60, 20000, 1},
                                                                    {50, 60, 20300, 3}})},
        // Taken back, its fast start would come last and set the view rolling.
        {"a turn that starts fast and ends still",
         undo_drag_text("LeftDrag", {{100, 100, 0, 1}, {150, 115, 30, 2}, {200, 130, 60, 2},
                                     {250, 145, 90, 2}, {300, 160, 120, 2}, {301, 160, 10000, 2},
                                     {302, 160, 20000, 3}})},
        {"nothing", ""},
    };
    // A step and its reverse agree to the last bits of a float, which may move an edge of the
    // data that falls on a pixel's border by one pixel: fewer pixels than a row and a column.
    const int edge = fitted.width + fitted.height;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.gestures.empty()) {
            ASSERT_EQ(run(c.gestures + "Keltrova.KTviewer.picture.filename = \"moved.png\";\n"),
                      "");
            EXPECT_GT(differing(picture("moved.png"), fitted), 4 * edge)
                << "the gesture did little";
        }
        ASSERT_EQ(
            run(c.gestures + kChoose + "Keltrova.KTviewer.picture.filename = \"undone.png\";\n"),
            "");
        const Picture undone = picture("undone.png");
        ASSERT_EQ(undone.width, fitted.width);
        EXPECT_LE(differing(undone, fitted), edge);
    }
}

// ---- on an X display ----

class UndoWindow : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs an X display (app_tests.xvfb runs it)";
        xdotool_ = find_in_path("xdotool");
        if (xdotool_.empty()) GTEST_SKIP() << "needs xdotool to move the pointer";
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        data_ = (fs::path(v).parent_path() / "examples" / "data" / "bracket.stl").string();
    }
    kt::os::ProcessOptions options(const std::string& out) {
        kt::os::ProcessOptions o;
        o.workingFolder = dir_.path();
        o.stdoutFile = (fs::path(dir_.path()) / out).string();
        o.stderrFile = (fs::path(dir_.path()) / (out + ".err")).string();
        o.environment = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), "XP_DEFAULT_RENDERER=SW",
             "QT_SCALE_FACTOR=" + std::to_string(GetParam())},
            {"QT_QPA_PLATFORM=", "KT_DIALOG_ANSWER="});
        return o;
    }
    std::string xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_);
        kt::os::Process p = kt::os::Process::start(args, options("xdotool.out"));
        if (!p.started() || p.wait(30000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return {};
        }
        return kt_test::readFile(fs::path(dir_.path()) / "xdotool.out");
    }
    // The picture once `done` holds for it, or the last one read after the seconds given.
    Picture wait_for(const std::function<bool(const Picture&)>& done, int seconds) {
        const fs::path file = fs::path(dir_.path()) / "view.png";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        Picture p;
        while (std::chrono::steady_clock::now() < end) {
            p = read_picture(file);
            if (p.width > 0 && done(p)) return p;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return p;
    }

    std::string data_;
    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
    std::string xdotool_;
};

// A drag of the left button turns the data; Ctrl+Z gives the fitted picture back, and so does
// Edit > Undo after a second drag.
TEST_P(UndoWindow, CtrlZAndEditUndoTakeTheDragBack) {
    const int s = GetParam();
    kt::os::Process program = kt::os::Process::start(
        {kt_test::besideTestBinary("../bin/keltrova"), data_, "-vcom",
         // A program slowed down by the checks may see the drag's last motions and its release
         // at once, fast enough to roll on: the roll is no part of the drag.
         "Templates.Keltrova.user_env.view.mouse.use_track_rolling = 0;\n"
         "Keltrova.KTviewer.picture.filename = \"view.png\";"},
        options("keltrova"));
    ASSERT_TRUE(program.started());
    std::string shell = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Keltrova$"});
    shell = shell.substr(0, shell.find('\n'));
    ASSERT_FALSE(shell.empty());
    const Picture fitted = wait_for([](const Picture& p) { return p.width > 0; }, 90);
    ASSERT_GT(fitted.width, 0) << "the view never drew";
    // Settled: the window may still take its size at a scale factor; the picture is steady once
    // it has not changed for three seconds.
    Picture steady = fitted;
    auto since = std::chrono::steady_clock::now();
    const auto give_up = since + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up &&
           std::chrono::steady_clock::now() - since < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Picture p = read_picture(fs::path(dir_.path()) / "view.png");
        if (p.width > 0 && differing(p, steady) != 0) {
            steady = p;
            since = std::chrono::steady_clock::now();
        }
    }

    // The view area lies right of the panels; the pointer goes to its middle.
    const int view_x = 262 * s + (800 * s - 262 * s) / 2, view_y = 300 * s;
    auto drag = [&] {
        std::vector<std::string> d = {"mousemove", "--window", shell, std::to_string(view_x),
                                      std::to_string(view_y), "mousedown", "1"};
        for (int i = 0; i < 8; ++i)
            for (const std::string& step :
                 {std::string("sleep"), std::string("0.05"), std::string("mousemove_relative"),
                  std::string("--"), std::to_string(12 * s), std::to_string(-5 * s)})
                d.push_back(step);
        for (const char* step : {"sleep", "0.5", "mouseup", "1"}) d.push_back(step);
        xdotool(d);
    };

    // As headless: an edge of the data may move by a pixel.
    const int edge = steady.width + steady.height;
    drag();
    const Picture turned =
        wait_for([&](const Picture& p) { return differing(p, steady) > 4 * edge; }, 30);
    ASSERT_GT(differing(turned, steady), 4 * edge) << "the drag did not turn the picture";
    xdotool({"windowfocus", "--sync", shell, "key", "ctrl+z"});
    const auto fitted_again = [&](const Picture& p) { return differing(p, steady) <= edge; };
    const Picture back = wait_for(fitted_again, 30);
    EXPECT_LE(differing(back, steady), edge) << "Ctrl+Z did not take the drag back";

    drag();
    const Picture again =
        wait_for([&](const Picture& p) { return differing(p, steady) > 4 * edge; }, 30);
    ASSERT_GT(differing(again, steady), 4 * edge) << "the second drag did not turn the picture";
    // Alt+E opens the Edit menu, U chooses Undo.
    xdotool({"windowfocus", "--sync", shell, "key", "alt+e"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdotool({"key", "u"});
    const Picture menu = wait_for(fitted_again, 30);
    EXPECT_LE(differing(menu, steady), edge) << "Edit > Undo did not take the drag back";

    // Ctrl+Q: the program ends as a user ends it, taking its undo folder with it.
    xdotool({"windowfocus", "--sync", shell, "key", "ctrl+q"});
    if (program.wait(60000) == kt::os::ProcessState::Running) program.terminate(1000);
}

INSTANTIATE_TEST_SUITE_P(Scales, UndoWindow, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
