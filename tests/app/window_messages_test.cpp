// Messages of the program on an X display: an error that a V text meets becomes a message box,
// which the run answers itself (KT_DIALOG_ANSWER) through the dialog path, and the program goes
// on with what it was doing.
//
// Needs an X display: ctest runs these cases under xvfb-run; elsewhere they skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tests/support/test_support.h"


namespace {

struct WindowRun {
    kt::os::ProcessState state = kt::os::ProcessState::NotStarted;
    int code = -1;
    std::string out;
    std::string err;
};

WindowRun runOnDisplay(const kt_test::TempDir& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& extra) {
    const std::vector<std::string> env = kt_test::childEnvironment(extra);
    std::vector<std::string> argv{kt_test::besideTestBinary("../bin/keltrova")};
    argv.insert(argv.end(), args.begin(), args.end());
    kt::os::ProcessOptions options;
    options.environment = env;
    options.stdoutFile = dir / "out";
    options.stderrFile = dir / "err";
    kt::os::Process p = kt::os::Process::start(argv, options);
    WindowRun r;
    if (!p.started()) return r;
    r.state = p.wait(60000);
    if (r.state == kt::os::ProcessState::Running) p.terminate(100);
    r.code = r.state == kt::os::ProcessState::Exited ? p.exitCode() : p.killSignal();
    r.out = kt_test::readFile(dir / "out");
    r.err = kt_test::childStderr(dir / "err");
    return r;
}

// The file and the reason, not the routine, come first in the box.
TEST(WindowMessage, AMissingFileShowsAMessageBoxAndTheRunGoesOn) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display (ctest runs it under xvfb-run)";
    kt_test::TempDir dir;
    const std::string missing = dir / "nothere.fld";
    const std::string text = "Keltrova.KTfieldReader r { module = \"builtin\"; data_type = \"field\";\n"
                             "   filename = \"" + missing + "\"; };\n$int r.err_no\n$quit";
    const WindowRun r = runOnDisplay(dir, {"-debug", "-vcom", text}, {"KT_DIALOG_ANSWER=ok"});
    ASSERT_EQ(r.state, kt::os::ProcessState::Exited) << r.err;
    // The box was the user's report (answered), so the run itself did not fail.
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string box = "dialog: Error: cannot open \"" + missing +
                            "\": No such file or directory [ok]\n";
    EXPECT_NE(r.err.find(box), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(box), r.err.rfind(box)) << "one box for one cause";
    // Nothing written in the file's stead, and the text went on after the box.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_NE(r.out.find("-1\n"), std::string::npos) << r.out;
}

// A text that names three missing files: one box lists them, after the text has run.
TEST(WindowMessage, WhatOneTextReportsComesInOneBox) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display (ctest runs it under xvfb-run)";
    kt_test::TempDir dir;
    std::string text;
    std::string listed;
    for (const char* name : {"one.fld", "two.fld", "three.fld"}) {
        const std::string path = dir / name;
        text += std::string("Keltrova.KTfieldReader r_") + name[0] + name[1] +
                " { module = \"builtin\"; data_type = \"field\"; filename = \"" + path + "\"; };\n";
        listed += std::string(listed.empty() ? "" : "; ") + "\u2022 cannot open \"" + path +
                  "\": No such file or directory";
    }
    text += "$quit";
    const WindowRun r = runOnDisplay(dir, {"-vcom", text}, {"KT_DIALOG_ANSWER=ok"});
    ASSERT_EQ(r.state, kt::os::ProcessState::Exited) << r.err;
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string box = "dialog: Error: " + listed + " [ok]\n";
    EXPECT_NE(r.err.find(box), std::string::npos) << r.err;
    size_t boxes = 0;
    for (size_t at = r.err.find("dialog: "); at != std::string::npos; at = r.err.find("dialog: ", at + 1))
        ++boxes;
    EXPECT_EQ(boxes, 1u) << r.err;
}

// A data file named on the command line that is not there is named: in a box on a display; off
// screen in one line on standard error, and the run fails.
TEST(WindowMessage, AMissingDataFileOnTheCommandLineIsNamed) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display (ctest runs it under xvfb-run)";
    kt_test::TempDir dir;
    const std::string missing = dir / "nothere.fld";
    const WindowRun shown = runOnDisplay(dir, {missing, "-vcom", "$quit"}, {"KT_DIALOG_ANSWER=ok"});
    ASSERT_EQ(shown.state, kt::os::ProcessState::Exited) << shown.err;
    EXPECT_NE(shown.err.find("dialog: Error: cannot open data file: " + missing + " [ok]\n"),
              std::string::npos)
        << shown.err;
    const WindowRun off = runOnDisplay(dir, {"-offscreen", missing}, {});
    ASSERT_EQ(off.state, kt::os::ProcessState::Exited) << off.err;
    EXPECT_EQ(off.code, 1) << off.err;
    EXPECT_EQ(off.err, "keltrova: error: cannot open data file: " + missing + "\n");
}

}  // namespace
