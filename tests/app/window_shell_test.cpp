// The program's shell on an X display: an example that ends itself off screen keeps its picture
// on the screen until the user closes it, the start-up prints no banner into standard output,
// and the question before a report file is replaced names the file.
//
// Needs an X display: ctest runs these cases under xvfb-run (app_tests.xvfb); elsewhere they
// skip.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "tests/support/test_support.h"


namespace {

namespace fs = std::filesystem;

class WindowShell : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs an X display (app_tests.xvfb runs it)";
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        examples_ = fs::path(v).parent_path() / "examples";
        fs::create_directory_symlink(examples_, dir_ / "examples");
    }

    // The program in the test's folder, with the extra environment entries.
    kt::os::Process start(const std::vector<std::string>& args,
                          const std::vector<std::string>& extra = {}) {
        std::vector<std::string> entries = {"KT_REGISTRY_DIR=" + registry_.path()};
        entries.insert(entries.end(), extra.begin(), extra.end());
        kt::os::ProcessOptions options;
        options.workingFolder = dir_.path();
        options.environment = kt_test::childEnvironment(entries, {"KT_DIALOG_ANSWER="});
        options.stdoutFile = dir_ / "out";
        options.stderrFile = dir_ / "err";
        std::vector<std::string> argv = {kt_test::besideTestBinary("../bin/keltrova")};
        argv.insert(argv.end(), args.begin(), args.end());
        return kt::os::Process::start(argv, options);
    }
    std::string out() const { return kt_test::readFile(dir_ / "out"); }
    std::string err() const { return kt_test::childStderr(dir_ / "err"); }
    std::string example(const char* name) const {
        return kt_test::readFile(examples_ / (std::string(name) + ".v"));
    }

    static bool wait_for(const fs::path& file, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::error_code ec;
            if (fs::exists(file, ec) && fs::file_size(file, ec) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    fs::path examples_;
    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

const char* const kBannerLine = "Starting Keltrova";

// An example that draws and ends itself ("$quit -offscreen") ends off screen; on a display its
// window stays with the picture after the picture is drawn, until the user closes it.
TEST_F(WindowShell, ADrawingExampleEndsOffScreenAndStaysOnADisplay) {
    for (const char* name : {"read_pdb", "ucd_steps"}) {
        SCOPED_TRACE(name);
        const std::string text = example(name);
        ASSERT_NE(text.find("$quit -offscreen"), std::string::npos);
        const fs::path picture = dir_ / (std::string(name) + ".png");
        {
            kt::os::Process off = start({"-offscreen", "-vcom", text});
            ASSERT_EQ(off.wait(120000), kt::os::ProcessState::Exited) << err();
            EXPECT_EQ(off.exitCode(), 0) << err();
            EXPECT_TRUE(fs::exists(picture));
        }
        fs::remove(picture);
        fs::remove(dir_ / "pept-report.txt");

        kt::os::Process shown = start({"-vcom", text});
        ASSERT_TRUE(shown.started());
        ASSERT_TRUE(wait_for(picture, 90)) << err();
        // Drawn, and still there a while later: only the user ends this run.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(shown.poll(), kt::os::ProcessState::Running) << err();
        shown.terminate(2000);
        // What the text printed is all standard output holds: no start-up banner.
        EXPECT_EQ(out().find(kBannerLine), std::string::npos) << out();
        EXPECT_FALSE(out().empty());
    }
}

// A report file that exists: the question names the file it would replace, and a "no" keeps
// the file, with the picture drawn all the same.
TEST_F(WindowShell, TheQuestionBeforeAReportIsReplacedNamesTheFile) {
    kt_test::writeFile(dir_ / "pept-report.txt", "keep");
    kt::os::Process p = start({"-vcom", example("read_pdb")}, {"KT_DIALOG_ANSWER=no"});
    ASSERT_TRUE(p.started());
    const bool drawn = wait_for(dir_ / "read_pdb.png", 90);
    p.terminate(2000);
    EXPECT_TRUE(drawn) << err();
    EXPECT_NE(err().find("dialog: Print Field: Output file \"pept-report.txt\" exists, OK to "
                         "overwrite? [no]"),
              std::string::npos)
        << err();
    EXPECT_EQ(kt_test::readFile(dir_ / "pept-report.txt"), "keep");
}

// A user whose language writes a decimal comma: what a run with windows writes into files holds
// numbers with a point, as a run without windows writes them.
TEST_F(WindowShell, FilesHoldNumbersWithAPointUnderADecimalCommaLocale) {
    // The locale is made for the test from the system's sources, outside the system's folders.
    const fs::path locales = dir_ / "locales";
    fs::create_directory(locales);
    kt::os::ProcessOptions quiet;
    quiet.stdoutFile = dir_ / "localedef.out";
    quiet.stderrFile = dir_ / "localedef.err";
    quiet.reportStartFailure = false;
    if (kt::os::runAndWait({"localedef", "-i", "de_DE", "-f", "UTF-8",
                            (locales / "de_DE.UTF-8").string()},
                           quiet) != 0)
        GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 (the locales package holds its sources)";
    const std::vector<std::string> german = {"LC_ALL=de_DE.UTF-8", "LOCPATH=" + locales.string()};
    // The locale made does write a comma, so the case below tests what it says.
    kt::os::ProcessOptions probe = quiet;
    probe.environment = kt_test::childEnvironment(german);
    ASSERT_EQ(kt::os::runAndWait({"printf", "%.1f", "0.5"}, probe), 0);
    ASSERT_EQ(kt_test::readFile(dir_ / "localedef.out"), "0,5");

    const std::string text =
        "Keltrova.KTfieldReader annulus { module = \"builtin\"; data_type = \"field\";\n"
        "   filename = \"examples/data/annulus.fld\"; };\n"
        "Keltrova.DVprint_field report { &field_to_print => <-.annulus.out;\n"
        "   filename = \"annulus-report.txt\"; nvals = 6; trigger = 1; };\n"
        "$quit 0\n";
    kt::os::Process p = start({"-vcom", text}, german);
    ASSERT_EQ(p.wait(120000), kt::os::ProcessState::Exited) << err();
    EXPECT_EQ(p.exitCode(), 0) << err();
    const std::string report = kt_test::readFile(dir_ / "annulus-report.txt");
    EXPECT_NE(report.find("{ 1.000000 0.000000 }"), std::string::npos) << report;
    EXPECT_EQ(report.find("1,000000"), std::string::npos) << report;
}

}  // namespace
