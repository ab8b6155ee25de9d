// The view's transform tools as a user reaches them: the View menu's Transform submenu, the
// transform editor, the axes and the isoline labels of an open data file; and the example that
// saves a view transform, loads it back and draws labelled isolines with axes.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tests/app/app_pictures.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using app_pictures::Picture;
using app_pictures::read_picture;

// Runs the built keltrova program offscreen in a child process and checks what it leaves behind:
// exit code, standard output, standard error and the files in its working folder. SetUp links the
// source examples into a temporary folder, launch starts the program there with a registry folder
// of its own and hands back the result, and the tests compare that result with exact text or count
// pixels of a saved picture. SetUp takes the examples path from KT_SOURCE_V, so a test stops early
// when that variable is unset.
struct ToolsRun {
    int code = -1;
    std::string out;
    std::string err;
};

class ViewTools : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        examples_ = fs::path(v).parent_path() / "examples";
        // The program runs in dir_, so this link is what lets a script name its data as
        // "examples/data/ripple.fld".
        fs::create_directory_symlink(examples_, fs::path(dir_.path()) / "examples");
    }
    ToolsRun launch(const std::vector<std::string>& args, bool software = true) {
        std::vector<std::string> argv{kt_test::besideTestBinary("../bin/keltrova"), "-offscreen"};
        argv.insert(argv.end(), args.begin(), args.end());
        kt::os::ProcessOptions options;
        options.workingFolder = dir_.path();
        options.stdoutFile = dir_ / "out";
        options.stderrFile = dir_ / "err";
        std::vector<std::string> extra{"KT_REGISTRY_DIR=" + registry_.path()};
        if (software) extra.push_back("XP_DEFAULT_RENDERER=SW");
        options.environment = kt_test::childEnvironment(extra, {"XP_DEFAULT_RENDERER="});
        kt::os::Process p = kt::os::Process::start(argv, options);
        ToolsRun r;
        // A child that does not start, or has not exited when the wait ends, leaves code at -1, so
        // the tests' check for 0 catches both.
        if (!p.started()) return r;
        if (p.wait(120000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return r;
        }
        r.code = p.exitCode();
        r.out = kt_test::readFile(dir_ / "out");
        r.err = kt_test::childStderr(dir_ / "err");
        return r;
    }

    fs::path examples_;
    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

TEST_F(ViewTools, TheViewMenuReachesTheTransformToolsOfTheOpenData) {
    // The commands run in order in one session, and each $int prints one value for the expected
    // text below. The node count is reduced to a comparison with 10, so the test does not depend
    // on the exact number.
    const ToolsRun r = launch(
        {"examples/data/ripple.fld", "-vcom",
         "$int Keltrovacontroller.UI.Menu.Transform.label\n"
         "$int Keltrovacontroller.UI.Menu.Transform.cmdList[2].label\n"
         "Keltrovacontroller.UI.Menu.XformEditor.do = 1;\n"
         "$int Keltrova.KTviewer.XformTools.show_editor\n"
         "Keltrova.KTviewer.XformTools.editor.y_scale = 3;\n"
         "$int Keltrova.KTviewer.XformTools.editor.abs_y_scale\n"
         "Keltrova.KTviewer.XformTools.along_z = 0;\n"
         "Keltrova.KTviewer.XformTools.along_y = 2;\n"
         "Keltrova.KTviewer.XformTools.place_button.do = 1;\n"
         "$int Keltrova.KTviewer.Top.Xform.mat\n"
         "Keltrovacontroller.UI.Menu.XformAxes.do = 1;\n"
         "Keltrova.KTviewer.XformTools.axes_on = 1;\n"
         "Keltrovacontroller.ripple_fld.FLDIsoline2D.do = 1;\n"
         "Keltrovacontroller.UI.Menu.IsoLabels.do = 1;\n"
         "Keltrova.KTviewer.XformTools.labels_on = 1;\n"
         "$int Keltrova.KTviewer.XformTools.show_labels\n"
         "int labelled => Keltrova.KTviewer.XformTools.isolabel.out.nnodes > 10;\n"
         "$int labelled\n"
         "$int Keltrova.KTviewer.XformTools.axes.x_axis.ntick\n"
         "$quit"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "&Transform\nTransform &editor...\n1\n3\n"
                     "{-1,0,0,0,0,0,-1,0,0,1,0,0,0,0,0,1}\n1\n1\n6\n");
}

TEST_F(ViewTools, TheExampleSavesLoadsAndLabels) {
    const std::string text = kt_test::readFile(examples_ / "xform_axes_labels.v");
    const ToolsRun r = launch({"-vcom", text});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The frame's turn, scaled by 1.4, in the file and so in the picture.
    const std::string xfm = kt_test::readFile(dir_ / "xform_axes_labels.xfm");
    // rfind from position 0 matches only at the start, so this is a prefix test. The row's length
    // is sqrt(1.315570² + 0.478828²) = 1.4, and 1.315570 / 1.4 is the cosine of 20 degrees.
    EXPECT_EQ(xfm.rfind("# Keltrova Xfrom:1.00\n1.315570 0.478828 0.000000 0.000000 \n", 0), 0u)
        << xfm;
    const Picture p = read_picture(fs::path(dir_.path()) / "xform_axes_labels.png");
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
    using Rgb = std::array<int, 3>;
    const int white = p.count([](const Rgb& v) { return v[0] > 200 && v[1] > 200 && v[2] > 200; });
    // Blue must lie between 101 and 169 here but above 200 for white, so no pixel is counted in
    // both.
    const int axes = p.count([](const Rgb& v) { return v[0] > 200 && v[1] > 180 && v[2] < 170 && v[2] > 100; });
    EXPECT_GT(white, 500);  // the values along the lines
    EXPECT_GT(axes, 100);   // the axes and their labels
}

}  // namespace
