// The controller's parts as a headless run sees them: the panels and menus exist without
// windows, a method module joins the viewer and the Methods menu when it is made and leaves
// them when it goes, and a data file named on the command line that is not there fails the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tests/support/test_support.h"

namespace {

struct ControllerRun {
    kt::os::ProcessState state;
    int code;
    std::string out;
    std::string err;
};

class Controller : public ::testing::Test {
  protected:
    ControllerRun run(const std::vector<std::string>& args) {
        const std::vector<std::string> env = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path()}, {"KLTV_DEBUG=", "KT_DEBUG="});
        std::vector<std::string> argv{kt_test::besideTestBinary("../bin/keltrova")};
        argv.insert(argv.end(), args.begin(), args.end());
        kt::os::ProcessOptions options;
        options.environment = env;
        options.workingFolder = dir_.path();
        options.stdoutFile = dir_ / "out";
        options.stderrFile = dir_ / "err";
        kt::os::Process p = kt::os::Process::start(argv, options);
        ControllerRun o{kt::os::ProcessState::NotStarted, -1, {}, {}};
        if (!p.started()) return o;
        o.state = p.wait(60000);
        if (o.state == kt::os::ProcessState::Running) p.terminate(100);
        o.code = o.state == kt::os::ProcessState::Exited ? p.exitCode() : p.killSignal();
        o.out = kt_test::readFile(dir_ / "out");
        o.err = kt_test::childStderr(dir_ / "err");
        return o;
    }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

// Without windows the same objects stand in the controller, so that method modules find their
// places in both kinds of run; the view area takes what the left column leaves.
TEST_F(Controller, PanelsAndMenusExistHeadless) {
    const ControllerRun o = run({"-offscreen", "-vcom",
                           "$int Keltrovacontroller.UI.ControlPanel.panel.width\n"
                           "$int Keltrovacontroller.UI.ViewArea.panel.x\n"
                           "$int Keltrovacontroller.UI.MethodsMenu.label\n"
                           "$int Keltrovacontroller.UI.Menu.OpenData.accelerator\n"
                           "$int Keltrovacontroller.UI.Menu.SaveAppl.accelerator\n"
                           "$int Keltrovacontroller.UI.Menu.Exit.accelerator\n"
                           "$quit"});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "262\n262\n&Methods\nCtrl<Key>O\nCtrl<Key>S\nCtrl<Key>Q\n");
    EXPECT_EQ(o.err, "");
}

// A method module made joins the viewer's method objects and the Methods menu; deleted, it
// leaves both; one made before any viewer exists is left out of the viewer without a fault.
TEST_F(Controller, AMethodModuleJoinsAndLeavesTheViewerAndTheMethodsMenu) {
    const std::string module =
        "{ group obj; UI.UIoption menu_item { label = \"Iso\"; };"
        " omethod+notify_inst attach = \"KTmethod_attach\";"
        " omethod+notify_deinst detach = \"KTmethod_detach\"; };\n";
    const ControllerRun o = run(
        {"-offscreen", "-vcom",
         "macro early " + module +
             "$int Keltrovacontroller.UI.MethodsMenu.dims\n"
             "group Keltrova { group KTviewer { group &method_objs[]; }; "
             "int n => array_size(KTviewer.method_objs); };\n"
             "macro iso " + module + "macro cut " + module +
             "$int Keltrova.n\n"
             "$int Keltrovacontroller.UI.MethodsMenu.dims\n"
             "-iso;\n"
             "$int Keltrova.n\n"
             "$int Keltrovacontroller.UI.MethodsMenu.dims\n"
             "$int Keltrovacontroller.UI.MethodsMenu.cmdList[0].label\n"
             "$quit"});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "1\n2\n3\n1\n2\nIso\n");
    EXPECT_EQ(o.err, "");
}

// A data file named on the command line that is not there: one line on standard error naming
// it, and a failure status for the script that started the run.
TEST_F(Controller, AMissingDataFileFailsAHeadlessRun) {
    const ControllerRun o = run({"-offscreen", "no-such-data.fld", "-vcom", "$quit"});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("no-such-data.fld"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
}

}  // namespace
