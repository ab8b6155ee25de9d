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
    std::string run(const std::vector<std::string>& items, const char* answer) {
        const char* v = std::getenv("KT_SOURCE_V");
        if (!v) return "no KT_SOURCE_V";
        const fs::path data = fs::path(v).parent_path() / "examples" / "data" / "pulse.fld";
        const std::vector<std::string> env = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), std::string("KT_DIALOG_ANSWER=") + answer},
            {"KT_V_PATH=", "XP_PATH=", "KT_DEBUG=", "DISPLAY="});
        std::string text = "Keltrovacontroller.UI.SaveDialog.current_directory = \"" +
                           dir_.path() + "\";\n";
        for (const std::string& item : items) text += "Keltrovacontroller.UI.Menu." + item + ".do = 1;\n";
        kt::os::ProcessOptions options;
        options.environment = env;
        options.stdoutFile = fs::path(dir_.path()) / "out.txt";
        options.stderrFile = fs::path(dir_.path()) / "err.txt";
        kt::os::Process p = kt::os::Process::start(
            {kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", data.string(), "-vcom", text},
            options);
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
            EXPECT_EQ(dims[0], 640);
            EXPECT_EQ(dims[1], 480);
        }
    }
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

}  // namespace
