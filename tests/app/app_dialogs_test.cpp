// The application's own dialogs in a run without windows. File > Delete data: the delete list
// offers the data sets the network holds, and the one chosen (KT_DIALOG_ANSWER "ok" takes the
// first) goes with its reader and its method modules; the last one takes the viewer with it; no
// answer deletes nothing. The question box: answered by KT_DIALOG_ANSWER, in the user's language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tests/app/app_test_util.h"
#include "tests/support/test_support.h"

namespace {

// Each test joins V commands into one text, has run() start the keltrova program on it as a
// separate process, and checks what comes back in a DeleteRun. Values asked for with $int arrive
// on standard output, one per line, while the dialog's question with its answer and the errors
// arrive on standard error. The scratch folders belong to the fixture, so several runs in one test
// share them, and a session saved by one run can be loaded by the next.
struct DeleteRun {
    // Stays -1 when the process did not start, was still running after the wait, or ended in
    // another way than by exiting.
    int code = -1;
    std::string out;
    std::string err;
};

class DeleteData : public ::testing::Test {
  protected:
    DeleteRun run(const std::vector<std::string>& env, const std::vector<std::string>& files,
                  const std::string& vcom) {
        std::vector<std::string> extra{"KT_REGISTRY_DIR=" + registry_.path()};
        extra.insert(extra.end(), env.begin(), env.end());
        kt::os::ProcessOptions options;
        options.environment = kt_test::childEnvironment(extra, {"KLTV_DEBUG=", "KT_DEBUG="});
        options.workingFolder = dir_.path();
        // A later run in the same test uses these two files again, so their text is copied into
        // the result before run() returns.
        options.stdoutFile = dir_ / "out";
        options.stderrFile = dir_ / "err";
        std::vector<std::string> argv{kt_test::besideTestBinary("../bin/keltrova"), "-offscreen"};
        for (const std::string& f : files) argv.push_back(app_test::example_data(f.c_str()));
        // The $quit ends the program once the commands are done. It is joined on directly, so vcom
        // must end with a line break or be empty.
        argv.insert(argv.end(), {"-vcom", vcom + "$quit\n"});
        kt::os::Process p = kt::os::Process::start(argv, options);
        DeleteRun o;
        if (!p.started()) return o;
        const kt::os::ProcessState state = p.wait(120000);
        // A hung program is stopped here; what it wrote up to then is still read below, for the
        // failure messages.
        if (state == kt::os::ProcessState::Running) p.terminate(100);
        o.code = state == kt::os::ProcessState::Exited ? p.exitCode() : -1;
        o.out = kt_test::readFile(dir_ / "out");
        o.err = kt_test::childStderr(dir_ / "err");
        return o;
    }
    // The text that adds a second data set to the network.
    static std::string add(const char* name) {
        // The text ends with a line break so that callers can join further commands to it.
        return "Keltrovacontroller.Params.data.case = 3;\n"
               "Keltrovacontroller.Params.params.read_data_file = \"" +
               app_test::example_data(name) + "\";\n";
    }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

TEST_F(DeleteData, TheChosenDataSetGoesWithItsReaderAndMethods) {
    // Only the first $int comes before the deletion; the others show the state after it. The last
    // two ask for objects that must be gone, so they add errors to standard error and no line to
    // the output.
    const DeleteRun o = run({"KT_DIALOG_ANSWER=ok"}, {"pulse.fld"},
                            add("duct.fld") +
                                "$int Keltrovacontroller.UI.Menu.DeleteDialog.list\n"
                                "Keltrovacontroller.UI.Menu.DeleteData.do = 1;\n"
                                "$int Keltrovacontroller.Params.data.list_alias\n"
                                "$int Keltrovacontroller.UI.Menu.DeleteDialog.visible\n"
                                "$int Keltrovacontroller.UI.Menu.DeleteDialog.SelectedItem\n"
                                "$int Keltrova.duct_fld.filename\n"
                                "$int Keltrova.KTviewer.method_objs\n"
                                "$int Keltrova.pulse_fld.filename\n"
                                "$int Keltrovacontroller.pulse_fld.FLDIsosurf\n");
    std::vector<std::string> lines;
    // Text after the last line break is dropped: "a\nb\n" gives "a" and "b", and the search from
    // position 4 then ends the loop.
    for (size_t at = 0, nl; (nl = o.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(o.out.substr(at, nl - at));
    ASSERT_GE(lines.size(), 6u) << o.out << o.err;
    EXPECT_EQ(lines[0], "{pulse.fld,duct.fld}") << "the list shows the data sets by their files' names";
    EXPECT_EQ(lines[1], "{duct.fld}");
    EXPECT_EQ(lines[2], "0") << "the list closed";
    EXPECT_EQ(lines[3], "{}");
    EXPECT_EQ(lines[4], app_test::example_data("duct.fld"));
    // The remaining data set's module must still be listed; otherwise a viewer emptied of
    // everything would pass the next check.
    EXPECT_NE(lines[5].find("duct_fld.FLDIsosurf"), std::string::npos) << lines[5];
    EXPECT_EQ(lines[5].find("pulse_fld"), std::string::npos) << "its methods left the viewer";
    // The brackets hold the entry that was chosen, here the first of the list.
    EXPECT_NE(o.err.find("Delete File Items: Choose the data to delete. [pulse.fld]"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("no object \"Keltrova.pulse_fld.filename\""), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("no object \"Keltrovacontroller.pulse_fld.FLDIsosurf\""),
              std::string::npos)
        << o.err;
}

// The last data set takes the viewer with it; the texts are Japanese when the language is.
TEST_F(DeleteData, TheLastDataSetTakesTheViewer) {
    const DeleteRun o = run({"KT_DIALOG_ANSWER=ok", "XP_LANG=ja_JP"}, {"pulse.fld"},
                            "Keltrovacontroller.UI.Menu.DeleteData.do = 1;\n"
                            "$int Keltrovacontroller.Params.data.list_alias\n"
                            "$int Keltrova.KTviewer.method_objs\n");
    // The whole output is one line: the alias list is empty, and the query on the viewer fails
    // without printing a value.
    EXPECT_EQ(o.out, "{}\n") << o.err;
    EXPECT_NE(o.err.find("ﾃﾞｰﾀの消去: 削除するﾃﾞｰﾀを選んでください。 [pulse.fld]"), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("no object \"Keltrova.KTviewer.method_objs\""), std::string::npos) << o.err;
}

// A session read back lists its data sets by their files' names too, not by the names of
// the objects made of them.
TEST_F(DeleteData, ASessionReadBackListsItsDataSetsByTheirFilesNames) {
    // Kept in the fixture's folder, so the file outlives the first process and the second can read
    // it.
    const std::string session = dir_ / "session.v";
    const DeleteRun saved = run({}, {"pulse.fld"},
                                "Keltrovacontroller.Params.save_appl.filename = \"" + session +
                                    "\";\nKeltrovacontroller.Params.save_appl.trigger = 1;\n");
    ASSERT_EQ(saved.code, 0) << saved.err;
    // No data file is given on this command line, so the names printed can only come from the
    // session.
    const DeleteRun o = run({"KT_DIALOG_ANSWER=ok"}, {},
                            "Keltrovacontroller.Params.load_appl.filename = \"" + session +
                                "\";\nKeltrovacontroller.Params.load_appl.trigger = 1;\n"
                                "$int Keltrovacontroller.Params.data.list\n"
                                "$int Keltrovacontroller.Params.data.list_alias\n"
                                "Keltrovacontroller.UI.Menu.DeleteData.do = 1;\n");
    // The first line holds the object's name, with an underscore, and the second the file's name,
    // with its dot.
    EXPECT_EQ(o.out, "{pulse_fld}\n{pulse.fld}\n") << o.err;
    EXPECT_NE(o.err.find("Choose the data to delete. [pulse.fld]"), std::string::npos) << o.err;
}

TEST_F(DeleteData, NoAnswerDeletesNothing) {
    const DeleteRun o = run({"KT_DIALOG_ANSWER=cancel"}, {"pulse.fld"},
                            add("duct.fld") +
                                "Keltrovacontroller.UI.Menu.DeleteData.do = 1;\n"
                                "$int Keltrovacontroller.Params.data.list_alias\n"
                                "$int Keltrovacontroller.UI.Menu.DeleteDialog.visible\n");
    // Cancelling is no failure: the program goes on to $quit and exits with 0.
    EXPECT_EQ(o.code, 0) << o.err;
    // Both data sets are still listed, and the 0 shows that the list closes after a cancel too.
    EXPECT_EQ(o.out, "{pulse.fld,duct.fld}\n0\n") << o.err;
}

// The question box's answer as the run's word gives it; its labels in the user's language.
TEST_F(DeleteData, TheQuestionBoxAnswersFromTheRunsWord) {
    // The result starts at 9, which no answer gives, so a printed 0, 1 or 2 must have been written
    // by the box. Setting visible to 1 opens it.
    const std::string box =
        "Keltrova.KTUIcustomMessageBox q { Caption = \"Keltrova\"; Text = \"Replace it?\"; "
        "button_type = 2; result = 9; };\nq.visible = 1;\n$int q.result\n$int q.visible\n";
    // The first number is the result and the second is visible, back at 0 once answered: "no"
    // prints 1, then 0.
    const struct {
        const char* word;
        const char* printed;
    } cases[] = {{"yes", "0\n0\n"}, {"no", "1\n0\n"}, {"cancel", "2\n0\n"}};
    for (const auto& c : cases) {
        // The answer is passed in the child's environment, so each word needs a process of its
        // own.
        const DeleteRun o = run({std::string("KT_DIALOG_ANSWER=") + c.word}, {}, box);
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.out, c.printed) << c.word << "\n" << o.err;
        EXPECT_NE(o.err.find("Keltrova: Replace it? [" + std::string(c.word) + "]"), std::string::npos)
            << o.err;
    }
}

}  // namespace
