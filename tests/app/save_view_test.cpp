// The File menu's Save image..., Save PostScript... and Save VRML... in a headless run: the save
// dialog is answered from KT_DIALOG_ANSWER as it opens, and the viewer's view is written in the
// type the dialog opened with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file/image.h"
#include "platform/os/process.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

class SaveView : public ::testing::Test {
  protected:
    // The sample volume opened, then the menu items chosen → standard error.
    std::string run(const std::vector<std::string>& items, const char* answer,
                    const std::string& before = "", const std::vector<std::string>& options_before = {}) {
        const char* v = std::getenv("KT_SOURCE_V");
        if (!v) return "no KT_SOURCE_V";
        const fs::path data = fs::path(v).parent_path() / "examples" / "data" / "pulse.fld";
        const std::vector<std::string> env = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), std::string("KT_DIALOG_ANSWER=") + answer},
            {"KT_V_PATH=", "XP_PATH=", "KT_DEBUG=", "DISPLAY="});
        std::string text = "Keltrovacontroller.UI.SaveDialog.current_directory = \"" +
                           dir_.path() + "\";\n" + before;
        for (const std::string& item : items) text += "Keltrovacontroller.UI.Menu." + item + ".do = 1;\n";
        kt::os::ProcessOptions options;
        options.environment = env;
        options.stdoutFile = fs::path(dir_.path()) / "out.txt";
        options.stderrFile = fs::path(dir_.path()) / "err.txt";
        std::vector<std::string> argv{kt_test::besideTestBinary("../bin/keltrova")};
        argv.insert(argv.end(), options_before.begin(), options_before.end());
        argv.insert(argv.end(), {"-offscreen", data.string(), "-vcom", text});
        kt::os::Process p = kt::os::Process::start(argv, options);
        if (!p.started()) return "not started";
        if (p.wait(90000) == kt::os::ProcessState::Running) p.terminate(100);
        return kt_test::readFile(fs::path(dir_.path()) / "err.txt");
    }
    fs::path file(const char* name) const { return fs::path(dir_.path()) / name; }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

TEST_F(SaveView, EachItemWritesTheViewInItsType) {
    struct Case {
        const char* item;
        const char* file;
        const char* start;  // of the file; empty: a picture read back
    } const cases[] = {
        {"SaveImage", "keltrova.png", ""},
        {"SavePS", "keltrova.ps", "%!PS-Adobe-3.0\n"},
        {"SaveVRML", "keltrova.wrl", "#VRML V1.0 ascii\n"},
    };
    // All three in one run: each save has a view of its own.
    const std::string err = run({"SaveImage", "SavePS", "SaveVRML"}, "ok");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(fs::exists(file(c.file))) << err;
        if (*c.start) {
            EXPECT_EQ(kt_test::readFile(file(c.file)).rfind(c.start, 0), 0u) << err;
        } else {
            int dims[2] = {0, 0};
            unsigned char* argb = nullptr;
            ASSERT_EQ(UTILread_image(dims, &argb, file(c.file).c_str(), 0), 1) << err;
            std::free(argb);
            // The viewer's size (nothing stored: the built-in default).
            EXPECT_EQ(dims[0], 600);
            EXPECT_EQ(dims[1], 450);
        }
    }
}

// The picture written is the one the user sees: the viewer's own lights (here its light turned
// red with the light editor, so the green isosurface keeps only its ambient green), not a view's
// default white light.
TEST_F(SaveView, TheImageIsLitByTheViewersLights) {
    const std::string view = (fs::path(dir_.path()) / "view.png").string();
    const std::string err = run({"SaveImage"}, "ok",
                                "Keltrovacontroller.pulse_fld.FLDIsosurf.do = 1;\n"
                                "GDM.LightEditor red_light {\n"
                                "   light => Keltrova.KTviewer.View.LightInfo.Light1;\n"
                                "   shell_vis = 0;\n"
                                "};\n"
                                "red_light.red = 1; red_light.green = 0; red_light.blue = 0;\n"
                                "Keltrova.KTviewer.picture.filename = \"" + view + "\";\n");
    int dims[2][2] = {};
    unsigned char* argb[2] = {nullptr, nullptr};
    ASSERT_EQ(UTILread_image(dims[0], &argb[0], view.c_str(), 0), 1) << err;
    ASSERT_EQ(UTILread_image(dims[1], &argb[1], file("keltrova.png").c_str(), 0), 1) << err;
    ASSERT_EQ(dims[0][0], dims[1][0]);
    ASSERT_EQ(dims[0][1], dims[1][1]);
    const size_t n = static_cast<size_t>(dims[0][0]) * static_cast<size_t>(dims[0][1]);
    size_t surface[2] = {0, 0}, bright[2] = {0, 0}, differ = 0;
    for (size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 2; ++k) {
            const unsigned char* p = argb[k] + 4 * i;  // alpha, red, green, blue
            if (p[2] > 50 && p[3] < 20) ++surface[k];
            if (p[2] > 150 && p[1] < 100) ++bright[k];
        }
        for (int c = 1; c < 4; ++c)
            if (std::abs(argb[0][4 * i + c] - argb[1][4 * i + c]) > 8) {
                ++differ;
                break;
            }
    }
    std::free(argb[0]);
    std::free(argb[1]);
    EXPECT_GT(surface[0], n / 100) << err;
    EXPECT_GT(surface[1], n / 100) << err;
    EXPECT_EQ(bright[0], 0u);
    EXPECT_EQ(bright[1], 0u);
    EXPECT_LT(differ, n / 200) << err;
}

TEST_F(SaveView, ACancelWritesNothingAndAFileThereIsNotReplacedUnasked) {
    run({"SaveVRML"}, "cancel");
    EXPECT_FALSE(fs::exists(file("keltrova.wrl")));
    kt_test::writeFile(file("keltrova.wrl"), "mine\n");
    // "ok" is no answer to the question whether to replace it: the question's default, No.
    const std::string err = run({"SaveVRML"}, "ok");
    EXPECT_NE(err.find("already exists"), std::string::npos) << err;
    EXPECT_EQ(kt_test::readFile(file("keltrova.wrl")), "mine\n");
}

// A save recorded in a journal: playing it back writes the same picture, and asks nothing (a
// dialog would be cancelled here).
TEST_F(SaveView, ARecordedSavePlaysBackWithoutAsking) {
    const std::string journal = (fs::path(dir_.path()) / "journal.v").string();
    const std::string recorded = run({"SaveImage"}, "ok",
                                     "Root { GMOD.journal Journal { record_filename = \"" +
                                         journal + "\"; start_recording = 1; }; };\n");
    ASSERT_TRUE(fs::exists(file("keltrova.png"))) << recorded;
    EXPECT_EQ(kt_test::readFile(journal).find("SaveImage"), std::string::npos)
        << kt_test::readFile(journal);
    fs::rename(file("keltrova.png"), file("recorded.png"));
    // A journal writes files only when the user allows it: this one is the user's own.
    const std::string played = run({}, "cancel",
                                   "Root { GMOD.journal Journal { playback_filename = \"" +
                                       journal + "\"; playback = 1; }; };\n",
                                   {"-trust", journal});
    EXPECT_EQ(played.find("Save image"), std::string::npos) << played;
    ASSERT_TRUE(fs::exists(file("keltrova.png"))) << played << kt_test::readFile(journal);
    EXPECT_EQ(kt_test::readFile(file("keltrova.png")), kt_test::readFile(file("recorded.png")));
}

}  // namespace
