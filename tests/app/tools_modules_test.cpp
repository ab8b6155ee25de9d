// Tools > Add module: each command makes its module in the session of the open data, under its
// own name (a second one numbered), the modules tied to the view's transform leaving it as it
// was until the user sets them going.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tests/app/app_test_util.h"
#include "tests/support/test_support.h"

namespace {

struct AddRun {
    int code = -1;
    std::string out;
    std::string err;
};

class AddModule : public ::testing::Test {
  protected:
    AddRun run(const std::vector<std::string>& args) {
        std::vector<std::string> argv{kt_test::besideTestBinary("../bin/keltrova"), "-offscreen"};
        argv.insert(argv.end(), args.begin(), args.end());
        kt::os::ProcessOptions options;
        options.workingFolder = dir_.path();
        options.stdoutFile = dir_ / "out";
        options.stderrFile = dir_ / "err";
        options.environment = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), "XP_DEFAULT_RENDERER=SW"}, {});
        kt::os::Process p = kt::os::Process::start(argv, options);
        AddRun r;
        if (!p.started()) return r;
        if (p.wait(180000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return r;
        }
        r.code = p.exitCode();
        r.out = kt_test::readFile(dir_ / "out");
        r.err = kt_test::childStderr(dir_ / "err");
        return r;
    }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

struct ModuleCase {
    const char* command;   // the menu command
    const char* instance;  // the module it makes in the session
    const char* value;     // a value of that module's type
    const char* expected;  // as made
};

const ModuleCase kModules[] = {
    {"AddConcatXform", "concat_xform", "x_scale", "1"},
    {"AddPickPlace", "pick_place", "p2", "{1,0,0}"},
    {"AddLocalTurn", "local_turn", "angle_z", "0"},
    // Made idle: set going, it would replace the view's transform at once.
    {"AddLocalAxes", "local_axes", "active", "0"},
    {"AddOptionBox", "option_box", "max", "0"},
    {"AddOutputSwitch", "output_switch", "s2t_on", "0"},
    {"AddReadCheck", "read_check", "err_node", "0"},
    {"AddRangePanel", "range_panel", "set_margin", "0"},
};

TEST_F(AddModule, EachCommandMakesItsModuleAndLeavesTheViewAsItWas) {
    const std::string xform = "$int Keltrova.KTviewer.Top.Xform.mat\n";
    std::string vcom = xform + "$int Keltrovacontroller.UI.Menu.AddModule.label\n";
    std::string expected;
    for (const ModuleCase& c : kModules) {
        vcom += std::string("Keltrovacontroller.UI.Menu.") + c.command + ".do = 1;\n";
        vcom += std::string("$int Keltrova.") + c.instance + "." + c.value + "\n";
        expected += std::string(c.expected) + "\n";
    }
    // A second one of a kind takes the next number.
    vcom += "Keltrovacontroller.UI.Menu.AddConcatXform.do = 1;\n"
            "$int Keltrova.concat_xform_2.reset\n";
    vcom += xform + "$quit";
    const AddRun r = run({app_test::example_data("pulse.fld"), "-vcom", vcom});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const size_t first_line = r.out.find('\n');
    ASSERT_NE(first_line, std::string::npos) << r.out;
    const std::string view = r.out.substr(0, first_line + 1);
    EXPECT_EQ(r.out, view + "&Add module\n" + expected + "0\n" + view);
}

}  // namespace
