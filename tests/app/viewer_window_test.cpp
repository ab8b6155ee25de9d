// The application's viewer in a window on an X display, driven by the pointer as a user drives
// it (xdotool's recorded input through the X server): a drag with the left button turns the
// picture, the wheel zooms it, and a button wired to the viewer's reset brings the fitted
// picture back; at the screen's own scale and at a scale factor of 2.
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run (app_tests.xvfb);
// elsewhere they skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "tests/app/app_pictures.h"
#include "tests/app/window_test_util.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using window_test::differing;
using window_test::find_in_path;
using app_pictures::Picture;
using app_pictures::read_picture;

// A main window of the test's own with a view area and a reset button, and the viewer of a
// volume's outline and an isosurface in it, writing each picture to view.png.
const char* const kViewerWindowScene = R"(
-Keltrovacontroller.UI.ViewArea.panel;
Keltrovacontroller.UI {
   UI.UIshell test_shell { title = "Viewer window test"; x = 0; y = 0; width = 460; height = 380; };
   ViewArea {
      UIpanel panel { parent => <-.<-.test_shell; x = 0; y = 40; width = 400; height = 300; };
   };
   UIbutton reset_button {
      parent => <-.test_shell; x = 0; y = 0; width = 120; height = 30; label = "Reset";
   };
};
Keltrova.KTfieldReader pulse {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/pulse.fld";
};
Keltrova.DViso density_surface { &in => <-.pulse.out; component = 0; level = 0.5; };
GDM.DefaultObject surface { name = "surface"; input => <-.density_surface.out; };
GDM.DefaultModes box_modes { mode = {0, 0, 1, 0, 2}; };
GDM.DefaultObject outline { name = "outline"; input => <-.pulse.out; modes => <-.box_modes; };
Keltrova.Keltrova Keltrova;
Keltrova {
   Keltrova.KTviewer3D KTviewer { viewer_params { visible = 0; width = 400; height = 300; }; };
};
Keltrova.KTviewer.viewer_params.visible = 1;
$link Keltrova.KTviewer.objs_in outline
$link Keltrova.KTviewer.method_objs surface
Keltrova.KTviewer.reset_view => Keltrovacontroller.UI.reset_button.do;
Keltrova.KTviewer.picture.filename = "view.png";
)";

// The picture once `done` holds for it, or the last one read after the seconds given.
Picture viewer_wait_for_picture(const fs::path& file, const std::function<bool(const Picture&)>& done,
                         int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    Picture p;
    while (std::chrono::steady_clock::now() < end) {
        p = read_picture(file);
        if (p.width > 0 && done(p)) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return p;
}

class ViewerWindow : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs an X display (app_tests.xvfb runs it)";
        xdotool_ = find_in_path("xdotool");
        if (xdotool_.empty()) GTEST_SKIP() << "needs xdotool to move the pointer";
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        fs::create_directory_symlink(fs::path(v).parent_path() / "examples",
                                     fs::path(dir_.path()) / "examples");
    }
    kt::os::ProcessOptions options(const std::string& out) {
        kt::os::ProcessOptions o;
        o.workingFolder = dir_.path();
        o.stdoutFile = (fs::path(dir_.path()) / out).string();
        o.stderrFile = (fs::path(dir_.path()) / (out + ".err")).string();
        o.environment = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), "XP_DEFAULT_RENDERER=SW",
             "QT_SCALE_FACTOR=" + std::to_string(GetParam())});
        return o;
    }
    // Runs xdotool with the arguments → its standard output.
    std::string xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_);
        kt::os::Process p = kt::os::Process::start(args, options("xdotool.out"));
        if (!p.started() || p.wait(30000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return {};
        }
        return kt_test::readFile(fs::path(dir_.path()) / "xdotool.out");
    }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
    std::string xdotool_;
};

TEST_P(ViewerWindow, ADragTurnsTheWheelZoomsAndResetBringsTheFittedPictureBack) {
    const int s = GetParam();
    kt::os::Process program = kt::os::Process::start(
        {kt_test::besideTestBinary("../bin/keltrova"), "-vcom", kViewerWindowScene}, options("keltrova"));
    ASSERT_TRUE(program.started());
    const fs::path file = fs::path(dir_.path()) / "view.png";
    const Picture fitted = viewer_wait_for_picture(
        file, [&](const Picture& p) { return p.width == 400 * s; }, 90);
    ASSERT_EQ(fitted.width, 400 * s) << "the view never drew in its window";
    std::string window = xdotool({"search", "--sync", "--name", "Viewer window test"});
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    const auto at = [&](int x, int y) {
        return std::vector<std::string>{"mousemove", "--window", window, std::to_string(x * s),
                                        std::to_string(y * s)};
    };

    // Left button down in the view, dragged to the right and up, released still.
    std::vector<std::string> drag = at(200, 190);
    for (const char* step : {"mousedown", "1"}) drag.push_back(step);
    for (int i = 0; i < 6; ++i)
        for (const std::string& step : {std::string("sleep"), std::string("0.05"),
                                        std::string("mousemove_relative"), std::string("--"),
                                        std::to_string(10 * s), std::to_string(-4 * s)})
            drag.push_back(step);
    for (const char* step : {"sleep", "0.3", "mouseup", "1"}) drag.push_back(step);
    xdotool(drag);
    const Picture turned =
        viewer_wait_for_picture(file, [&](const Picture& p) { return differing(p, fitted) > 1000; }, 30);
    EXPECT_GT(differing(turned, fitted), 1000) << "the drag did not turn the picture";

    // Three notches of the wheel away from the user.
    std::vector<std::string> wheel = at(200, 190);
    for (int i = 0; i < 3; ++i)
        for (const char* step : {"click", "4", "sleep", "0.1"}) wheel.push_back(step);
    xdotool(wheel);
    const Picture zoomed =
        viewer_wait_for_picture(file, [&](const Picture& p) { return differing(p, turned) > 1000; }, 30);
    EXPECT_GT(differing(zoomed, turned), 1000) << "the wheel did not zoom";

    // The reset button: the picture is the fitted one again.
    std::vector<std::string> reset = at(60, 15);
    for (const char* step : {"click", "1"}) reset.push_back(step);
    xdotool(reset);
    const Picture again =
        viewer_wait_for_picture(file, [&](const Picture& p) { return differing(p, fitted) == 0; }, 30);
    EXPECT_EQ(differing(again, fitted), 0) << "reset did not bring the fitted picture back";

    program.terminate(1000);
}

INSTANTIATE_TEST_SUITE_P(Scales, ViewerWindow, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
