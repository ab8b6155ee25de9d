// The application's viewers headless: a viewer made as the network builder makes it draws the
// objects of its two lists fitted to the window; a turn and the wheel change the picture, a
// reset gives the fitted picture back and so does a fit after a zoom; a click on an object boxes it; the 2D viewer shows an
// image fitted. Each run is the program with a -vcom text, the pictures its viewer writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tests/app/app_pictures.h"
#include "tests/app/window_test_util.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using window_test::differing;
using app_pictures::Picture;
using app_pictures::read_picture;

// A volume's outline (the geometry list) and an isosurface (the methods' list) in a 3D viewer of
// 400 x 300, made in the order the network builder makes it.
const char* const kScene3D = R"(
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
)";

// Recorded input played on the viewer's window, then the next replay, the last one ending the
// program: the picture's file is named after the replays done.
std::string viewer_replays(const std::vector<std::string>& names, const std::vector<std::string>& events) {
    std::string phases;
    std::string done;
    for (size_t i = 0; i < names.size(); ++i) {
        phases += "\"" + names[i] + "\", ";
        done += " + r" + std::to_string(i) + ".done";
    }
    phases += "\"end\"";
    std::string text = "string phases[" + std::to_string(names.size() + 1) + "] = {" + phases +
                       "};\nKeltrova.KTviewer.picture.filename => phases[0" + done + "] + \".png\";\n";
    for (size_t i = 0; i < events.size(); ++i) {
        text += "UI.UIpointerReplay r" + std::to_string(i) +
                " { view => Keltrova.KTviewer.Window; ticks = 2; events = {" + events[i] + "};";
        if (i > 0) text += " run => r" + std::to_string(i - 1) + ".done;";
        if (i + 1 == events.size()) text += " quit = 1;";
        text += " };\n";
    }
    return text + "r0.run = 1;\n";
}

bool viewer_background(const std::array<int, 3>& c) {
    return std::abs(c[0] - 25) <= 3 && std::abs(c[1] - 25) <= 3 && std::abs(c[2] - 38) <= 3;
}
bool viewer_yellow(const std::array<int, 3>& c) { return c[0] > 200 && c[1] > 150 && c[2] < 80; }

// The box around everything that is not background: left, top, right, bottom.
std::array<int, 4> viewer_drawn_box(const Picture& p) {
    std::array<int, 4> box = {p.width, p.height, -1, -1};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (!viewer_background(p.rgb(x, y))) {
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x);
                box[3] = std::max(box[3], y);
            }
    return box;
}

class Viewer : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        fs::create_directory_symlink(fs::path(v).parent_path() / "examples",
                                     fs::path(dir_.path()) / "examples");
    }
    // Runs the program headless on the text with the software renderer → its exit status;
    // standard error is kept in err_.
    int run(const std::string& text) {
        kt::os::ProcessOptions options;
        options.workingFolder = dir_.path();
        options.stdoutFile = (fs::path(dir_.path()) / "stdout").string();
        options.stderrFile = (fs::path(dir_.path()) / "stderr").string();
        options.environment = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), "XP_DEFAULT_RENDERER=SW"});
        kt::os::Process p = kt::os::Process::start(
            {kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", "-vcom", text}, options);
        if (!p.started()) return -1;
        if (p.wait(120000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return -1;
        }
        err_ = kt_test::childStderr(fs::path(dir_.path()) / "stderr");
        return p.exitCode();
    }
    Picture picture(const std::string& name) { return read_picture(fs::path(dir_.path()) / name); }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
    std::string err_;
};

TEST_F(Viewer, ItsObjectsAreFittedAndAResetAfterATurnAndTheWheelFitsThemAgain) {
    ASSERT_EQ(run(std::string(kScene3D) +
                  "Keltrova.KTviewer.picture.filename = \"fitted.png\";\n"),
              0)
        << err_;
    EXPECT_EQ(err_, "");
    const Picture fitted = picture("fitted.png");
    ASSERT_EQ(fitted.width, 400);
    ASSERT_EQ(fitted.height, 300);
    // The volume's outline fills most of the shorter side and lies wholly inside the picture.
    const std::array<int, 4> box = viewer_drawn_box(fitted);
    EXPECT_GT(box[0], 0);
    EXPECT_GT(box[1], 0);
    EXPECT_LT(box[2], fitted.width - 1);
    EXPECT_LT(box[3], fitted.height - 1);
    EXPECT_GT(box[3] - box[1], fitted.height / 2);
    EXPECT_GT(fitted.count([](const std::array<int, 3>& c) { return c[0] > 150; }), 2000)
        << "the isosurface shows";

    // A left drag turns the data and three notches of the wheel zoom in; a reset follows.
    const std::string drag_and_wheel =
        "1,0,200,150,1000,0, 2,0,230,150,1100,0, 2,0,260,140,1200,0, 2,0,260,140,1300,0, "
        "3,0,260,140,1400,0";
    ASSERT_EQ(run(std::string(kScene3D) +
                  viewer_replays({"start", "turned", "zoomed", "reset"},
                          {"", drag_and_wheel, "4,3,200,150,1500,0", ""}) +
                  "Keltrova.KTviewer.reset_view => r2.done;\n"),
              0)
        << err_;
    EXPECT_EQ(err_, "");
    const Picture turned = picture("turned.png"), zoomed = picture("zoomed.png"),
                  reset = picture("reset.png");
    EXPECT_GT(differing(fitted, turned), 3000);
    EXPECT_GT(differing(turned, zoomed), 3000);
    const std::array<int, 4> zoomed_box = viewer_drawn_box(zoomed);
    EXPECT_GT(zoomed_box[2] - zoomed_box[0], box[2] - box[0]) << "the wheel zoomed in";
    EXPECT_EQ(differing(fitted, reset), 0);

    // Zoomed in by the wheel, then fitted again from the View menu's value: the data fill the
    // window as they did (nothing was turned, so the picture is the fitted one).
    ASSERT_EQ(run(std::string(kScene3D) +
                  viewer_replays({"start", "zoomed", "fit"}, {"", "4,5,200,150,1000,0", ""}) +
                  "Keltrova.KTviewer.fit_view => r1.done;\n"),
              0)
        << err_;
    EXPECT_GT(differing(fitted, picture("zoomed.png")), 3000);
    EXPECT_EQ(differing(fitted, picture("fit.png")), 0);
}

TEST_F(Viewer, AClickOnAnObjectBoxesItAndAClickBesideTheDataBoxesNothing) {
    // The isosurface lies left of the middle; the top left corner holds nothing of the data.
    ASSERT_EQ(run(std::string(kScene3D) +
                  viewer_replays({"start", "on", "beside"},
                          {"", "1,0,140,150,1000,0, 3,0,141,151,1100,0",
                           "1,0,3,3,2000,0, 3,0,3,3,2100,0"})),
              0)
        << err_;
    EXPECT_EQ(err_, "");
    const Picture on = picture("on.png"), beside = picture("beside.png");
    EXPECT_GT(on.count(viewer_yellow), 200);
    EXPECT_EQ(beside.count(viewer_yellow), 0);
    // A drag is no click: it picks nothing.
    ASSERT_EQ(run(std::string(kScene3D) +
                  viewer_replays({"start", "dragged"},
                          {"", "1,0,140,150,1000,0, 2,0,150,150,1050,0, 3,0,160,150,1100,0"})),
              0)
        << err_;
    EXPECT_EQ(picture("dragged.png").count(viewer_yellow), 0);
}

TEST_F(Viewer, TheImageViewerShowsAnImageFittedFlat) {
    ASSERT_EQ(run(R"(
Keltrova.KTfieldReader ripple {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/ripple.fld";
};
DMAP.DefaultDatamap colours { dataMin = -1.0; dataMax = 1.0; };
GDM.DefaultObject image { input => <-.ripple.out; dmap => <-.colours; };
Keltrova.Keltrova Keltrova;
Keltrova {
   Keltrova.KTviewer2D KTviewer { viewer_params { visible = 0; width = 400; height = 300; }; };
};
Keltrova.KTviewer.viewer_params.visible = 1;
$link Keltrova.KTviewer.method_objs image
Keltrova.KTviewer.picture.filename = "image.png";
)"),
              0)
        << err_;
    EXPECT_EQ(err_, "");
    const Picture p = picture("image.png");
    ASSERT_EQ(p.width, 400);
    const std::array<int, 4> box = viewer_drawn_box(p);
    // Centred, most of the window wide, and wholly inside it.
    EXPECT_NEAR((box[0] + box[2]) / 2.0, 200, 3);
    EXPECT_NEAR((box[1] + box[3]) / 2.0, 150, 3);
    EXPECT_GT(box[2] - box[0], 200);
    EXPECT_GT(box[0], 0);
    EXPECT_GT(box[1], 0);
}

}  // namespace
