// Switching a view's renderer from the View menu (View > Renderer > Software / OpenGL) in the
// program's main window: the view keeps its picture after each switch, and goes on drawing
// what changes after it. At the screen's own scale and at a scale factor of 2.
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run
// (app_tests.xvfb.renderer); elsewhere they skip. Set KT_SESSION_SHOTS to a folder to keep the
// screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

class RendererWindow : public window_test::MainWindowSession {
  protected:
    void TearDown() override {
        if (run_.started() && run_.poll() == kt::os::ProcessState::Running) run_.terminate(1000);
        XSession::TearDown();
    }
    void keep(const Picture& p, const std::string& name) { XSession::keep(p, "renderer_", name); }

    // View > Renderer > the entry of `key` (s Software, o OpenGL), from the keyboard.
    void renderer(const std::string& shell, const std::string& key) {
        xdotool({"windowfocus", "--sync", shell, "key", "alt+v", "sleep", "0.5", "key", "e",
                 "sleep", "0.5", "key", key});
    }

    kt::os::Process run_;
};

TEST_P(RendererWindow, SwitchingTheRendererKeepsThePictureAndTheViewDrawing) {
    const fs::path data = fs::path(dir_.path()) / "examples" / "data" / "pulse.fld";
    const std::vector<std::string> labels = method_labels(data.string());
    ASSERT_FALSE(labels.empty()) << err("labels");
    // The renderer the program chooses itself: OpenGL where it can draw.
    kt::os::ProcessOptions o = options("run");
    std::erase(*o.environment, std::string("XP_DEFAULT_RENDERER=SW"));
    run_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), data.string()}, o);
    ASSERT_TRUE(run_.started());
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err("run");
    const Picture gl = settled_view([](const Picture& p) { return !session_blank(p); }, 300);
    keep(gl, "1_opengl");
    ASSERT_FALSE(session_blank(gl)) << "the data did not show\n" << err("run");

    // To the software renderer: the same picture. The volume's box is drawn in lines across
    // the view, and each renderer has its own rule for the pixels a slanted line crosses: the
    // limits of line pictures (as scripts/demo sets them).
    const auto same_lines = [](const Picture& a, const Picture& b) -> ::testing::AssertionResult {
        int differ = 0;
        double total = 0;
        if (a.width <= 0 || a.width != b.width || a.height != b.height)
            return ::testing::AssertionFailure() << "pictures of different sizes";
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                int d = 0;
                for (int k = 0; k < 3; ++k) {
                    const int e = std::abs(a.rgb(x, y)[k] - b.rgb(x, y)[k]);
                    d = std::max(d, e);
                    total += e;
                }
                differ += d > app_pictures::kChannel ? 1 : 0;
            }
        const double n = static_cast<double>(a.width) * a.height;
        const double share = 100.0 * differ / n, mean = total / (3 * n);
        if (share <= 5.0 && mean <= 8.0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << share << " % of the pixels differ, mean " << mean;
    };
    renderer(shell, "s");
    const Picture sw = settled_view([&](const Picture& p) { return same_lines(p, gl); }, 60);
    keep(sw, "2_software");
    EXPECT_TRUE(same_lines(sw, gl));
    EXPECT_EQ(err("run").find("cannot get hdc"), std::string::npos) << err("run");
    // The OpenGL view's windows are the program's windows too: a box is looked for by its
    // caption.
    EXPECT_TRUE(windows_named("Error").empty()) << "a box came up on switching to software";

    // The software renderer draws what changes: an isosurface switched on.
    ASSERT_TRUE(choose_method(shell, labels, "Isosurface"));
    const Picture iso = settled_view(
        [&](const Picture& p) { return differing(p, sw) > 1000 && !session_blank(p); });
    keep(iso, "3_software_isosurface");
    ASSERT_GT(differing(iso, sw), 1000) << "the view did not draw the isosurface\n" << err("run");

    // Back to OpenGL: the same picture again, the box's slanted lines by OpenGL's rule.
    renderer(shell, "o");
    const Picture back = settled_view([&](const Picture& p) { return same_lines(p, iso); }, 60);
    keep(back, "4_opengl_again");
    EXPECT_TRUE(same_lines(back, iso));
    EXPECT_EQ(err("run").find("cannot get hdc"), std::string::npos) << err("run");
    EXPECT_TRUE(windows_named("Error").empty()) << "a box came up on switching back";
}

INSTANTIATE_TEST_SUITE_P(Scales, RendererWindow, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
