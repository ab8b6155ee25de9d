// The isosurface example on an X display: the program opens it in a window and draws it there
// with OpenGL. The picture taken from the window itself (the X server's pixels of the view's
// window, not the off-screen path) agrees with the off-screen picture within the demo's
// tolerance, a larger window redraws the view at its new size, the view's file output still
// writes its picture, and closing the shell ends the program with status 0.
//
// Needs an X display: ctest runs these cases under xvfb-run (app_tests.xvfb); elsewhere they
// skip. Compiled on its own: Xlib's macros must not reach the other test files. The test
// framework comes first, since Xlib's macros ("None", "Bool") break its templates.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/x_windows.h"

namespace {

namespace fs = std::filesystem;

using app_pictures::agree;
using app_pictures::Picture;
using app_pictures::read_picture;

class WindowExample : public x_windows::XProgram {
  protected:
    void SetUp() override {
        XProgram::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directory_symlink(examples_, fs::path(dir_.path()) / "examples");
        text_ = kt_test::readFile(examples_ / "render_isosurface.v");
    }

    std::string text_;
};

TEST_F(WindowExample, TheIsosurfaceIsDrawnInAWindowLikeOffScreenAtEachSizeAndClosesWithStatus0) {
    const fs::path picture = fs::path(dir_.path()) / "render_isosurface.png";
    {
        kt::os::Process off = start({"-offscreen", "-vcom", text_});
        ASSERT_EQ(off.wait(120000), kt::os::ProcessState::Exited);
        ASSERT_EQ(off.exitCode(), 0) << err();
    }
    const fs::path off_screen = fs::path(dir_.path()) / "off_screen.png";
    fs::rename(picture, off_screen);
    const Picture expected = read_picture(off_screen);
    ASSERT_EQ(expected.width, 640);
    // The same scene off screen at 800 x 600, for the window made that large below.
    std::string larger_text = text_;
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"width = 640;", "width = 800;"},
          {"height = 480;", "height = 600;"},
          {"\"render_isosurface.png\"", "\"larger.png\""}}) {
        const size_t at = larger_text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        larger_text.replace(at, from.size(), to);
    }
    {
        kt::os::Process off = start({"-offscreen", "-vcom", larger_text});
        ASSERT_EQ(off.wait(120000), kt::os::ProcessState::Exited);
        ASSERT_EQ(off.exitCode(), 0) << err();
    }
    const Picture larger = read_picture(fs::path(dir_.path()) / "larger.png");
    ASSERT_EQ(larger.width, 800);

    kt::os::Process p = start({"-vcom", text_});
    ASSERT_TRUE(p.started());
    Window view = 0;
    const bool shown = x_windows::wait_for(
        [&] {
            view = x_windows::sized(x_, expected.width, expected.height);
            return view && x_windows::shows_scene(x_windows::grab(x_, view));
        },
        90);
    if (!shown) {
        p.terminate(1000);
        FAIL() << "no window of the view showed the scene; " << err();
    }
    EXPECT_TRUE(agree(x_windows::grab(x_, view), expected));
    // The view's file output wrote its picture as well.
    EXPECT_TRUE(x_windows::wait_for([&] { return fs::exists(picture); }, 30));
    if (fs::exists(picture)) {
        EXPECT_TRUE(agree(read_picture(picture), expected));
    }

    // The shell made larger, so that the view, which fills it, is 800 x 600: the view is
    // drawn again, at the new size, as an off-screen view of that size draws it.
    const Window shell = x_windows::top_level_of(x_, view);
    XWindowAttributes shell_now{};
    ASSERT_TRUE(XGetWindowAttributes(x_, shell, &shell_now));
    XResizeWindow(x_, shell, unsigned(800 + shell_now.width - expected.width),
                  unsigned(600 + shell_now.height - expected.height));
    XSync(x_, False);
    Picture grown;
    std::string grown_why = "never 800 x 600";
    const bool redrawn = x_windows::wait_for(
        [&] {
            grown = x_windows::grab(x_, view);
            const ::testing::AssertionResult same = agree(grown, larger);
            grown_why = same.message();
            return grown.width == 800 && same;
        },
        60);
    EXPECT_TRUE(redrawn) << "the view was not drawn again at 800 x 600: " << grown_why;

    // Closing the shell ends the program, with status 0.
    x_windows::close(x_, shell);
    const kt::os::ProcessState end = p.wait(60000);
    if (end != kt::os::ProcessState::Exited) p.terminate(1000);
    ASSERT_EQ(end, kt::os::ProcessState::Exited) << "the program did not end with its shell";
    EXPECT_EQ(p.exitCode(), 0) << err();
}

}  // namespace
