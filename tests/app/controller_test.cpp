// The controller's parts as a headless run sees them: the panels and menus exist without
// windows, a method module joins the viewer and the Methods menu when it is made and leaves
// them when it goes, and a data file named on the command line that is not there fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/process.h"
#include "platform/os/registry_store.h"
#include "src/app/controller_ui.h"
#include "tests/app/app_pictures.h"
#include "tests/app/app_test_util.h"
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
        // Only a guard against a hang: a sanitized run takes up to a quarter of a minute, and
        // several times as long on a loaded machine (where a minute was too little to save a
        // session with a method).
        o.state = p.wait(180000);
        if (o.state == kt::os::ProcessState::Running) p.terminate(100);
        o.code = o.state == kt::os::ProcessState::Exited ? p.exitCode() : p.killSignal();
        o.out = kt_test::readFile(dir_ / "out");
        o.err = kt_test::childStderr(dir_ / "err");
        return o;
    }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

// Without windows the menus are there, making none, and the panels are not: the viewer then
// draws off screen at its own size.
TEST_F(Controller, MenusExistHeadlessWithoutPanels) {
    const ControllerRun o = run({"-offscreen", "-vcom",
                           "$int Keltrovacontroller.UI.MethodsMenu.label\n"
                           "$int Keltrovacontroller.UI.Menu.OpenData.accelerator\n"
                           "$int Keltrovacontroller.UI.Menu.SaveAppl.accelerator\n"
                           "$int Keltrovacontroller.UI.Menu.Exit.accelerator\n"
                           "$int Keltrovacontroller.UI.Menu.OpenData.message\n"
                           "$quit"});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
    EXPECT_EQ(o.code, 0) << o.err;
    // Open data replaces the data shown: its tip says so (there is no new view).
    EXPECT_EQ(o.out, "&Methods\nCtrl<Key>O\nCtrl<Key>S\nCtrl<Key>Q\n"
                     "Open a data file in place of the data shown\n");
    EXPECT_EQ(o.err, "");
    const ControllerRun p =
        run({"-offscreen", "-vcom", "Keltrovacontroller.UI.ViewArea.panel;\n$quit"});
    EXPECT_NE(p.err.find("panel"), std::string::npos) << p.err;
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

// Every data file named on the command line is opened: the first replaces the session, the
// others join it; one that is not there is named on standard error and fails the run, the
// others open all the same.
TEST_F(Controller, EveryDataFileNamedOpensOrIsReported) {
    const struct {
        const char* what;
        std::vector<std::string> files;
        const char* list;
        int code;
        const char* missing;
    } kCases[] = {
        {"two files", {"ripple.fld", "beam.inp"}, "{ripple_fld,beam_inp}\n", 0, nullptr},
        {"a typing error after a file", {"ripple.fld", "typo.fld"}, "{ripple_fld}\n", 1,
         "typo.fld"},
        {"a typing error before a file", {"typo.fld", "beam.inp"}, "{beam_inp}\n", 1,
         "typo.fld"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"-offscreen"};
        for (const std::string& f : c.files)
            args.push_back(f == "typo.fld" ? dir_ / f : app_test::example_data(f.c_str()));
        args.insert(args.end(), {"-vcom", "$int Keltrovacontroller.Params.data.list\n$quit"});
        const ControllerRun o = run(args);
        ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_EQ(o.out, c.list) << o.err;
        if (c.missing) {
            EXPECT_NE(o.err.find(c.missing), std::string::npos) << o.err;
            EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
        } else {
            EXPECT_EQ(o.err, "");
        }
    }
}

// The options are listed on request and an option the program does not know is refused before
// anything starts; so is a journal, or a file to open whole, without the name of its file.
TEST_F(Controller, HelpListsTheOptionsAndAnUnknownOptionIsRefused) {
    for (const char* help : {"-help", "--help", "-h"}) {
        SCOPED_TRACE(help);
        const ControllerRun o = run({help});
        ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
        EXPECT_EQ(o.code, 0);
        for (const char* option :
             {"-offscreen", "-vcom TEXT", "-journal FILE", "-trust FILE", "-help"})
            EXPECT_NE(o.out.find(option), std::string::npos) << option << "\n" << o.out;
        EXPECT_EQ(o.err, "");
    }
    const struct {
        std::vector<std::string> args;
        const char* said;
    } kRefused[] = {
        {{"-offscreen", "-bogus", "-vcom", "$quit"}, "unknown option \"-bogus\""},
        {{"--offscreen", "-vcom", "$quit"}, "unknown option \"--offscreen\""},
        {{"-journal"}, "-journal needs the name"},
        {{"-journal", "-offscreen", "-vcom", "$quit"}, "-journal needs the name"},
        {{"-offscreen", "-trust"}, "-trust needs the name"},
        {{"-trust", "-offscreen", "-vcom", "$quit"}, "-trust needs the name"},
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.said);
        const ControllerRun o = run(c.args);
        ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
        EXPECT_EQ(o.code, 2);
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("-help"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
    }
    // No journal was written under the option's name.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "-offscreen"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "-novcp"));
}

// A data file named on the command line is built into a network before the -vcom text runs,
// so the text can save its picture; the session saved and started again as an application
// file gives the same picture.
TEST_F(Controller, ADataFileAndItsSavedSessionOpenFromTheCommandLineWithTheSamePicture) {
    const std::string first = (dir_ / "first.png");
    const std::string again = (dir_ / "again.png");
    const std::string session = (dir_ / "session.v");
    const ControllerRun opened =
        run({"-offscreen", app_test::example_data("ripple.fld"), "-vcom",
             "Keltrova.KTviewer.picture.filename = \"" + first + "\";\n"
             "Keltrovacontroller.Params.save_appl.filename = \"" + session + "\";\n"
             "Keltrovacontroller.Params.save_appl.trigger = 1;\n"
             "$int Keltrovacontroller.Params.data.list\n$quit"});
    ASSERT_EQ(opened.state, kt::os::ProcessState::Exited) << opened.err;
    EXPECT_EQ(opened.out, "{ripple_fld}\n") << opened.err;
    ASSERT_TRUE(std::filesystem::exists(first)) << opened.err;
    EXPECT_EQ(kt_test::readFile(session).rfind("// Keltrova Application: 12.00\n", 0), 0u);

    const ControllerRun loaded =
        run({"-offscreen", session, "-vcom",
             "Keltrova.KTviewer.picture.filename = \"" + again + "\";\n"
             "$int Keltrovacontroller.Params.load_appl.err_no\n$quit"});
    ASSERT_EQ(loaded.state, kt::os::ProcessState::Exited) << loaded.err;
    EXPECT_EQ(loaded.code, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "0\n") << loaded.err;
    ASSERT_TRUE(std::filesystem::exists(again)) << loaded.err;
    EXPECT_EQ(kt_test::readFile(again), kt_test::readFile(first));
}

// A saved session keeps what the user set, not what the reader read nor what the methods
// computed: no node data, coordinates or connectivity of an output is written (the largest list
// of values left is a transform or a glyph's few cells), and the session still opens to the same
// picture, everything read and computed again.
struct SessionCase {
    const char* file;
    const char* method;  // switched on before the save ("": the default methods only)
};

class SavedSession : public Controller, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SavedSession, HoldsNoComputedValuesAndOpensToTheSamePicture) {
    const SessionCase& c = GetParam();
    const std::string first = (dir_ / "first.png");
    const std::string again = (dir_ / "again.png");
    const std::string session = (dir_ / "session.v");
    std::string vcom = "Keltrova.KTviewer.picture.filename = \"" + first + "\";\n";
    if (*c.method) vcom += std::string("Keltrovacontroller.") + c.method + ".do = 1;\n";
    vcom += "Keltrovacontroller.Params.save_appl.filename = \"" + session + "\";\n"
            "Keltrovacontroller.Params.save_appl.trigger = 1;\n$quit";
    const ControllerRun saved = run({"-offscreen", app_test::example_data(c.file), "-vcom", vcom});
    ASSERT_EQ(saved.state, kt::os::ProcessState::Exited) << saved.err;
    ASSERT_EQ(saved.code, 0) << saved.err;
    const std::string text = kt_test::readFile(session);
    ASSERT_EQ(text.rfind("// Keltrova Application: 12.00\n", 0), 0u);
    EXPECT_LT(text.size(), 48u * 1024);
    size_t longest = 0, pos = 0;
    while ((pos = text.find(" = {", pos)) != std::string::npos) {
        const size_t end = text.find('}', pos);
        const size_t items = std::count(text.begin() + static_cast<std::ptrdiff_t>(pos),
                                        text.begin() + static_cast<std::ptrdiff_t>(end), ',');
        longest = std::max(longest, items + 1);
        pos = end;
    }
    EXPECT_LE(longest, 64u) << "a list of " << longest << " values was saved";

    const ControllerRun loaded =
        run({"-offscreen", session, "-vcom",
             "Keltrova.KTviewer.picture.filename = \"" + again + "\";\n"
             "$int Keltrovacontroller.Params.load_appl.err_no\n$quit"});
    ASSERT_EQ(loaded.state, kt::os::ProcessState::Exited) << loaded.err;
    EXPECT_EQ(loaded.code, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "0\n") << loaded.err;
    ASSERT_TRUE(std::filesystem::exists(again)) << loaded.err;
    // The saved session opens without holding anything back, and writes no picture of its own:
    // the first picture is the first run's.
    EXPECT_EQ(loaded.err.find("held back"), std::string::npos) << loaded.err;
    // Nor does it say anything else: what a reader makes of its file (the objects of a
    // geometry file) is taken over from the session, not made a second time beside it.
    EXPECT_EQ(loaded.err.find("error"), std::string::npos) << loaded.err;
    // The transforms come back from their decimal text: an edge may move by one step of a
    // channel, no more.
    const app_pictures::Picture a = app_pictures::read_picture(first);
    const app_pictures::Picture b = app_pictures::read_picture(again);
    ASSERT_TRUE(a.width > 0 && a.width == b.width && a.height == b.height);
    int far = 0;
    for (size_t i = 0; i < a.argb.size(); ++i) far += std::abs(a.argb[i] - b.argb[i]) > 1 ? 1 : 0;
    EXPECT_EQ(far, 0);
}

INSTANTIATE_TEST_SUITE_P(Samples, SavedSession,
                         ::testing::Values(SessionCase{"ripple.fld", "ripple_fld.FLDContour2D"},
                                           SessionCase{"pulse.fld", "pulse_fld.FLDIsosurf"},
                                           SessionCase{"pulse.fld", "pulse_fld.FLDIsonest"},
                                           SessionCase{"beam.inp", "beam_inp.UCDExtface"},
                                           SessionCase{"pept.pdb", ""},
                                           SessionCase{"shapes.kgf", ""}),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                             std::string name = info.param.file;
                             name.resize(name.find('.'));
                             const std::string method = info.param.method;
                             return method.empty() ? name
                                                   : name + "_" + method.substr(method.find('.') + 4);
                         });

// The methods' objects in a reopened session's viewer are those of the saved one, each once: the
// viewer's list comes back with the session and the modules join it again as they are made, and
// a transparent object listed twice is drawn over itself (the nested isosurfaces' inner surface
// changed colour). A file saved while the list held them twice opens with each once too.
TEST_F(Controller, AReopenedSessionListsEachMethodObjectOnce) {
    const std::string session = (dir_ / "session.v");
    const std::string again = (dir_ / "again.v");
    const std::string list = "$int Keltrova.KTviewer.method_objs\n";
    const auto save = [](const std::string& file) {
        return "Keltrovacontroller.Params.save_appl.filename = \"" + file + "\";\n"
               "Keltrovacontroller.Params.save_appl.trigger = 1;\n";
    };
    const ControllerRun saved =
        run({"-offscreen", app_test::example_data("pulse.fld"), "-vcom",
             "Keltrovacontroller.pulse_fld.FLDIsonest.do = 1;\n" + list + save(session) + "$quit"});
    ASSERT_EQ(saved.state, kt::os::ProcessState::Exited) << saved.err;
    ASSERT_EQ(saved.code, 0) << saved.err;
    ASSERT_NE(saved.out.find("FLDIsonest.obj"), std::string::npos) << saved.out;

    const ControllerRun reopened = run({"-offscreen", session, "-vcom", list + save(again) + "$quit"});
    ASSERT_EQ(reopened.state, kt::os::ProcessState::Exited) << reopened.err;
    EXPECT_EQ(reopened.code, 0) << reopened.err;
    EXPECT_EQ(reopened.out, saved.out);

    // The list of a file written by a session that listed every object twice.
    std::string text = kt_test::readFile(session);
    const size_t at = text.find("method_objs => {");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t open = at + std::string("method_objs => {").size();
    const size_t close = text.find('}', open);
    const std::string members = text.substr(open, close - open);
    text.insert(close, ", " + members);
    kt_test::writeFile(session, text);
    const ControllerRun doubled = run({"-offscreen", session, "-vcom", list + "$quit"});
    ASSERT_EQ(doubled.state, kt::os::ProcessState::Exited) << doubled.err;
    EXPECT_EQ(doubled.out, saved.out);
}

// A module's error code reaches the error display: an application file of another program,
// named on the command line, is told once on standard error and fails the headless run.
TEST_F(Controller, AFileThatCannotBeOpenedIsToldOnceAndFailsTheRun) {
    const std::string other = (dir_ / "other.v");
    kt_test::writeFile(other, "// Other Application: 12.00\n");
    const ControllerRun r = run({"-offscreen", other, "-vcom",
                                 "$int Keltrovacontroller.Params.error.error_code\n$quit"});
    ASSERT_EQ(r.state, kt::os::ProcessState::Exited) << r.err;
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.out, "0\n");
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

// A damaged application file named on the command line: one line on standard error, naming
// the file once, and a failure status for the script that started the run.
TEST_F(Controller, ADamagedApplicationFileIsNamedOnceAndFailsTheRun) {
    const std::string head = "// Keltrova Application: 12.00\n// Date: 05 March 2009 14:03:22\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"truncated header.v", "// Keltrova Application: 12.00\n"},
        {"wrong-magic.v", "// Keltrova Applicaton: 12.00\n// Date: x\n"},
        {"huge-count.v", head + "// DataNames: 99999999999 a\n"},
        {"ends-in-the-names.v", head + "// DataNames: 3 a b"},
    };
    for (const auto& [name, text] : cases) {
        const std::string file = dir_ / name;
        kt_test::writeFile(file, text);
        const ControllerRun r = run({"-offscreen", file, "-vcom", "$quit"});
        ASSERT_EQ(r.state, kt::os::ProcessState::Exited) << name << ": " << r.err;
        EXPECT_NE(r.code, 0) << name;
        const size_t at = r.err.find(file);
        EXPECT_NE(at, std::string::npos) << name << ": " << r.err;
        if (at != std::string::npos) {
            EXPECT_EQ(r.err.find(file, at + 1), std::string::npos) << name << ": " << r.err;
        }
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << name << ": " << r.err;
    }
}

}  // namespace

namespace {

// The user's settings persist from one run to the next: a background, a camera and method bits
// changed in one headless run are there in the next, in the viewer and the network it builds.
TEST_F(Controller, SettingsChangedInOneRunAreThereInTheNext) {
    const ControllerRun first =
        run({"-offscreen", app_test::example_data("pulse.fld"), "-vcom",
             "Keltrova.KTviewer.View.back_col = {0.2, 0.3, 0.4};\n"
             "Keltrova.KTviewer.Camera.fov = 30;\n"
             "Keltrova.KTviewer.Camera.perspec = 1;\n"
             "Keltrovacontroller.Params.params.method_bit = 131200;\n$quit"});
    ASSERT_EQ(first.state, kt::os::ProcessState::Exited) << first.err;
    ASSERT_EQ(first.code, 0) << first.err;

    const ControllerRun second =
        run({"-offscreen", app_test::example_data("pulse.fld"), "-vcom",
             "$int Keltrova.KTviewer.View.back_col\n"
             "$int Keltrova.KTviewer.Camera.fov\n"
             "$int Keltrova.KTviewer.Camera.perspec\n"
             "$int Keltrovacontroller.Params.params.method_bit\n"
             "$int Keltrovacontroller.pulse_fld.FLDIsosurf.do\n$quit"});
    ASSERT_EQ(second.state, kt::os::ProcessState::Exited) << second.err;
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, "{0.2,0.3,0.4}\n30\n1\n131200\n1\n") << second.err;
}

}  // namespace

namespace {

// The viewer the program makes takes the user's stored viewer defaults: the size of the
// default setting, its renderer (OpenGL only where OpenGL draws) and the stereo switch. What
// the store lacks keeps the built-in 600 x 450; a damaged store or a size no window can have
// is told in one line and leaves the default.
TEST_F(Controller, ANewViewerTakesTheStoredViewerDefaults) {
    const std::string key = "SOFTWARE\\Norvane\\Keltrova12.0\\Viewer";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, uint32_t>> stored;
        const char* file;  // the store file's whole text instead, when set
        int width, height, renderer, stereo;  // renderer -1: the program's own default
        std::vector<std::string> told;        // each told in one line; nothing else
    } cases[] = {
        {"nothing stored", {}, nullptr, 600, 450, -1, 0, {}},
        {"setting 1",
         {{"KTVVIEW1_WIDTH", 800}, {"KTVVIEW1_HEIGHT", 500}, {"KTVVIEW1_RENDERER", 0},
          {"STEREO", 1}},
         nullptr, 800, 500, 0, 1, {}},
        // Setting 3 has only a width: the height stays the built-in one.
        {"the setting DEFAULT names, OpenGL asked for",
         {{"DEFAULT", 3}, {"KTVVIEW1_WIDTH", 800}, {"KTVVIEW3_WIDTH", 320},
          {"KTVVIEW3_RENDERER", 1}},
         nullptr, 320, 450, 1, 0, {}},
        {"values no viewer can take",
         {{"KTVVIEW1_WIDTH", 0}, {"KTVVIEW1_HEIGHT", 300}, {"KTVVIEW1_RENDERER", 7}},
         nullptr, 600, 300, -1, 0,
         {"stored viewer default width 0", "stored viewer default renderer 7"}},
        {"a damaged store", {}, "not a settings file\n\x01\x02", 600, 450, -1, 0,
         {"its values are ignored"}},
    };
    const std::string vcom =
        "$int Keltrova.KTviewer.viewer_params.width\n"
        "$int Keltrova.KTviewer.viewer_params.height\n"
        "$int Keltrova.KTviewer.renderer\n"
        "$int Keltrova.KTviewer.View.stereo_enable\n"
        "$int Templates.Keltrova.CONFIG.gd_gl_active\n$quit";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(registry_.path());
        std::filesystem::create_directories(registry_.path());
        kt::os::RegistryStore store(registry_.path());
        for (const auto& [name, value] : c.stored)
            ASSERT_EQ(store.setDword(key, name, value), kt::os::RegStatus::Ok);
        if (c.file) kt_test::writeFile(store.filePath(), c.file);
        const ControllerRun o =
            run({"-offscreen", app_test::example_data("pulse.fld"), "-vcom", vcom});
        ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
        int width = -1, height = -1, renderer = -1, stereo = -1, gl = -1;
        ASSERT_EQ(std::sscanf(o.out.c_str(), "%d %d %d %d %d", &width, &height, &renderer,
                              &stereo, &gl),
                  5)
            << o.out << o.err;
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        // OpenGL where it draws, else software: the program's default, and what a stored
        // OpenGL gives.
        EXPECT_EQ(renderer, c.renderer == 0 ? 0 : gl);
        EXPECT_EQ(stereo, c.stereo);
        // Each told once, though start-up and the viewer both read the store; nothing else is
        // told but that a damaged store is set aside when the settings are written at exit.
        std::istringstream lines(o.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line.find("a new one is started") != std::string::npos ||
                        std::any_of(c.told.begin(), c.told.end(),
                                    [&](const std::string& t) {
                                        return line.find(t) != std::string::npos;
                                    }))
                << line;
        for (const std::string& t : c.told) {
            const size_t at = o.err.find(t);
            EXPECT_NE(at, std::string::npos) << t << "\n" << o.err;
            EXPECT_EQ(o.err.find(t, at + 1), std::string::npos) << o.err;
        }
    }
}

// Defaults stored while the program runs reach the next viewer it makes.
TEST_F(Controller, DefaultsStoredDuringARunReachTheNextViewer) {
    const std::string vcom =
        "$int Keltrova.KTviewer.viewer_params.width\n"
        "Keltrova.KTviewer_defaults_set store { width = 512; height = 384; go = 1; };\n"
        "Keltrovacontroller.Params.data { case = 0; filename = \"" +
        app_test::example_data("ripple.fld") +
        "\"; config = 14; };\n"
        "$int Keltrova.KTviewer.viewer_params.width\n"
        "$int Keltrova.KTviewer.viewer_params.height\n$quit";
    const ControllerRun o =
        run({"-offscreen", app_test::example_data("pulse.fld"), "-vcom", vcom});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
    EXPECT_EQ(o.out, "600\n512\n384\n") << o.err;
    EXPECT_EQ(o.err, "");
}

// A saved session opened again makes its viewer with the defaults stored since.
TEST_F(Controller, ASavedSessionOpensWithTheDefaultsStoredSince) {
    const std::string session = (dir_ / "session.v");
    const ControllerRun saved =
        run({"-offscreen", app_test::example_data("pulse.fld"), "-vcom",
             "Keltrovacontroller.Params.save_appl.filename = \"" + session + "\";\n"
             "Keltrovacontroller.Params.save_appl.trigger = 1;\n"
             "$int Keltrova.KTviewer.viewer_params.width\n$quit"});
    ASSERT_EQ(saved.state, kt::os::ProcessState::Exited) << saved.err;
    ASSERT_EQ(saved.out, "600\n") << saved.err;
    kt::os::RegistryStore store(registry_.path());
    const std::string key = "SOFTWARE\\Norvane\\Keltrova12.0\\Viewer";
    ASSERT_EQ(store.setDword(key, "KTVVIEW1_WIDTH", 512), kt::os::RegStatus::Ok);
    ASSERT_EQ(store.setDword(key, "KTVVIEW1_HEIGHT", 384), kt::os::RegStatus::Ok);
    const ControllerRun loaded =
        run({"-offscreen", session, "-vcom",
             "$int Keltrovacontroller.Params.load_appl.err_no\n"
             "$int Keltrova.KTviewer.viewer_params.width\n"
             "$int Keltrova.KTviewer.viewer_params.height\n$quit"});
    ASSERT_EQ(loaded.state, kt::os::ProcessState::Exited) << loaded.err;
    EXPECT_EQ(loaded.out, "0\n512\n384\n") << loaded.err;
    EXPECT_EQ(loaded.err, "");
}

// A ZIV image file opens into a view that shows the picture: its pixels, not an empty view.
TEST_F(Controller, AnImageFileOpensIntoAViewThatShowsIt) {
    // 16 x 12 pixels of orange (alpha, red, green, blue), the sizes big-endian.
    std::string bytes = {0, 0, 0, 16, 0, 0, 0, 12};
    for (int i = 0; i < 16 * 12; ++i) bytes += std::string{char(255), char(240), char(120), char(10)};
    kt_test::writeFile(dir_ / "orange.x", bytes);
    const std::string shot = dir_ / "orange.png";
    const ControllerRun o = run({"-offscreen", dir_ / "orange.x", "-vcom",
                                 "Keltrova.KTviewer.picture.filename = \"" + shot + "\";\n$quit"});
    ASSERT_EQ(o.state, kt::os::ProcessState::Exited) << o.err;
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const app_pictures::Picture p = app_pictures::read_picture(shot);
    ASSERT_GT(p.width, 0) << o.err;
    const int orange = p.count([](const std::array<int, 3>& v) {
        return std::abs(v[0] - 240) < 12 && std::abs(v[1] - 120) < 12 && v[2] < 40;
    });
    EXPECT_GT(orange, p.width * p.height / 5) << "the picture does not show";
}

// File > Open data offers every kind of file the readers open in its first filter (not fields
// and cell data alone, the rest hidden until "All files"), then each kind, then every file;
// its tip says that the data shown is replaced.
TEST(ControllerMenus, OpenDataOffersEveryKindTheReadersOpen) {
    const std::vector<std::pair<std::string, std::string>> filters = KTcontroller_data_filters();
    ASSERT_GE(filters.size(), 3u);
    EXPECT_EQ(filters.front().first, "Data files");
    const std::string every = ";" + filters.front().second + ";";
    for (const char* suffix : {"x", "fld", "inp", "ucd", "geo", "kvg", "pdb", "cube", "lwo", "kgf",
                               "dxf", "stl", "obj", "ply", "vtk", "raw", "tin", "slp", "pol"})
        EXPECT_NE(every.find(std::string(";*.") + suffix + ";"), std::string::npos) << suffix;
    EXPECT_EQ(every.find(";*.v;"), std::string::npos) << "application files have a menu item of their own";
    EXPECT_EQ(filters.back(), (std::pair<std::string, std::string>{"All files", "*.*"}));
    const auto kind = [&](const std::string& name) {
        for (const auto& f : filters)
            if (f.first == name) return f.second;
        return std::string("(none)");
    };
    EXPECT_EQ(kind("STL triangles"), "*.stl");
    EXPECT_EQ(kind("ASCII STL triangles"), "*.stla;*.sla");
    EXPECT_EQ(kind("Wavefront OBJ polygons"), "*.obj");
    EXPECT_EQ(kind("Protein Data Bank"), "*.pdb");
}

}  // namespace
