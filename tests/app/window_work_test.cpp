// The program's windows on an X display while it works and at twice the scale: a close asked
// for from the window manager during long work stops the work and ends the program at once;
// closing the only window a V text made ends the program; and at a scale factor of 2 the view
// is drawn over its whole window and the shell fits the screen.
//
// Needs an X display: ctest runs these cases under xvfb-run (app_tests.xvfb); elsewhere they
// skip. Compiled on its own: Xlib's macros must not reach the other test files.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/x_windows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class WindowWork : public x_windows::XProgram {};

// A volume of n^3 densities (a gyroid-like pattern between 0 and 1) as a field file.
void work_volume(const fs::path& file, int n) {
    std::ofstream out(file, std::ios::binary);
    out << "# ZIV field file\nndim = 3\ndim1 = " << n << "\ndim2 = " << n << "\ndim3 = " << n
        << "\nnspace = 3\nveclen = 1\ndata = float\nfield = uniform\n\f\f";
    std::vector<float> row(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const double x = 12.0 * i / n, y = 12.0 * j / n, z = 12.0 * k / n;
                row[size_t(i)] = float(0.5 + 0.25 * (std::sin(x) * std::cos(y) + std::sin(y) * std::cos(z) +
                                                     std::sin(z) * std::cos(x)));
            }
            out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size() * sizeof(float)));
        }
}

TEST_F(WindowWork, AClosedShellStopsTheLongWorkAndEndsTheProgram) {
    const fs::path volume = fs::path(dir_.path()) / "volume.fld";
    work_volume(volume, 160);
    // Forty surfaces of the volume, one after another on one thread: far longer than the run
    // may take once the shell is closed.
    std::string text = "Keltrova.KTfieldReader volume { module = \"builtin\"; data_type = \"field\"; "
                       "filename = \"" + volume.string() + "\"; };\n";
    for (int i = 0; i < 40; ++i)
        text += "Keltrova.DViso s" + std::to_string(i) + " { &in => <-.volume.out; component = 0; "
                "level = " + std::to_string(0.3 + 0.01 * i) + "; };\n";
    kt::os::Process p = start({"-vcom", text}, {"KT_THREADS=1"});
    ASSERT_TRUE(p.started());
    Window shell = 0;
    const bool shown = x_windows::wait_for([&] { return (shell = x_windows::top_level_named(x_, "Keltrova")) != 0; }, 120);
    if (!shown) {
        p.terminate(1000);
        FAIL() << "the main shell never showed while the work ran; " << err();
    }
    x_windows::close(x_, shell);
    const auto closed = Clock::now();
    const kt::os::ProcessState end = p.wait(60000);
    if (end != kt::os::ProcessState::Exited) p.terminate(1000);
    ASSERT_EQ(end, kt::os::ProcessState::Exited) << "the program did not end with its shell";
    EXPECT_EQ(p.exitCode(), 0) << err();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - closed).count(), 30.0);
    // The surface being made when the close came was stopped: the user's own stop, which is
    // no error, neither in a box the closing program would wait on nor on standard error.
    EXPECT_EQ(err().find("no isosurface created"), std::string::npos) << err();
}

TEST_F(WindowWork, ClosingTheOnlyWindowATextMadeEndsTheProgram) {
    const std::string text = "UI.UIshell own { title = \"Own window\"; width = 300; height = 200; };\n"
                             "UI.UIlabel note { parent => <-.own; label = \"a label\"; };\n";
    kt::os::Process p = start({"-vcom", text});
    ASSERT_TRUE(p.started());
    Window own = 0;
    if (!x_windows::wait_for([&] { return (own = x_windows::top_level_named(x_, "Own window")) != 0; }, 90)) {
        p.terminate(1000);
        FAIL() << "the text's window never showed; " << err();
    }
    x_windows::close(x_, own);
    const kt::os::ProcessState end = p.wait(60000);
    if (end != kt::os::ProcessState::Exited) p.terminate(1000);
    ASSERT_EQ(end, kt::os::ProcessState::Exited) << "the program went on without the text's window";
    EXPECT_EQ(p.exitCode(), 0) << err();
}

TEST_F(WindowWork, AtTwiceTheScaleTheViewFillsItsWindowAndTheShellFitsTheScreen) {
    // The example reads its volume from the examples' folder, named from the working folder.
    fs::create_directory_symlink(examples_, fs::path(dir_.path()) / "examples");
    const std::string text = kt_test::readFile(examples_ / "render_isosurface.v");
    kt::os::Process p = start({"-vcom", text}, {"QT_SCALE_FACTOR=2"});
    ASSERT_TRUE(p.started());
    Window shell = 0, view = 0;
    // Drawn: the background in the corners, the surface's colours in the middle (a picture in
    // the lower-left quarter leaves the middle the background's).
    auto drawn = [&] {
        if (!shell) shell = x_windows::top_level_named(x_, "Keltrova");
        if (!shell) return false;
        view = x_windows::deepest(x_, shell);
        return x_windows::shows_scene(x_windows::grab(x_, view));
    };
    const bool ok = x_windows::wait_for(drawn, 90);
    XWindowAttributes top{}, root{};
    const bool have = shell && XGetWindowAttributes(x_, shell, &top) &&
                      XGetWindowAttributes(x_, DefaultRootWindow(x_), &root);
    p.terminate(1000);
    ASSERT_TRUE(ok) << "the view's window never showed the surface in its middle; " << err();
    ASSERT_TRUE(have);
    // The main shell asks for 800 x 600, twice that on this screen: it is made to fit.
    EXPECT_GE(top.x, 0);
    EXPECT_GE(top.y, 0);
    EXPECT_LE(top.x + top.width, root.width);
    EXPECT_LE(top.y + top.height, root.height);
}

}  // namespace
