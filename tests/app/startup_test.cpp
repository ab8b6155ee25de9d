// Start-up and exit of the application object, the controller's start-up values, the version
// check and the configuration profile, with object definitions made by the tests and with the
// shipped ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/start/start_internal.h"
#include "src/app/keltrova_app.h"
#include "tests/app/app_test_util.h"

namespace {

using app_test::AppTest;
using app_test::boxes;
using app_test::Files;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// What the methods of the test definitions saw, in the order they ran.
std::vector<std::string>& trace() {
    static std::vector<std::string> t;
    return t;
}

int config_width() {
    int v = -1;
    OMget_int_val(OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.width", 1), &v);
    return v;
}

// Runs when the controller is made: the profile must have been loaded by then.
int kt_test_controller_made(OMobj_id, int, int) {
    trace().push_back("controller made, width " + std::to_string(config_width()));
    return 1;
}

// Runs when the recent-file control is deleted at exit: the animators must be off by then, and
// what it writes into the configuration must reach the profile.
int kt_test_recent_deleted(OMobj_id ctl, int, int) {
    int animator = -1;
    OMget_int_val(OMfind_str_subobj(ctl, "<-.<-.Params.params.animator2d", 1), &animator);
    trace().push_back("recent files deleted, animator2d " + std::to_string(animator));
    OMset_int_val(OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.width", 1), 1234);
    return 1;
}

constexpr const char* kDefinitions = R"(
library Keltrova {
   group CONFIG {
      int width = 640;
      string title = "default";
      int+nosave session = 7;
      float scale;
   };
   group Keltrovacontroller {
      method+notify_inst made = "kt_test_controller_made";
      group UI { group MethodBar { int visible = 1; }; };
      group Params {
         group params {
            string load_appl_file;
            string read_data_file;
            int fe_hpc;
            int fe_socket;
            int kt_slave = 0;
            int startup_script;
            string startup_script_file;
            int ScriptWin;
            int vis_CtlPanel;
            int animator2d = 1;
            int animator3d = 1;
         };
      };
      group Control {
         group ControlRecentFileList {
            method+notify_deinst deleted = "kt_test_recent_deleted";
         };
      };
   };
};
)";

class Startup : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        trace().clear();
        OMadd_named_func(kt_test_controller_made, "kt_test_controller_made");
        OMadd_named_func(kt_test_recent_deleted, "kt_test_recent_deleted");
        defs_.make("10_keltrova.v", kDefinitions);
        env_.set("KT_V_PATH", defs_.root);
        // The debug mode keeps the test's standard error.
        env_.set("KLTV_DEBUG", "1");
    }

    // The objects go the way the program's exit takes them, so that what their deletion
    // releases (windowless controls of the shipped definitions) is released.
    void TearDown() override {
        for (const char* name : {"Keltrova", "Keltrovacontroller"}) {
            OMobj_id obj = OMfind_subobj(OMinst_obj, OMstr_to_name(name), 0);
            if (!OMis_null_obj(obj)) OMuser_destroy_obj(obj);
        }
        AppTest::TearDown();
    }

    // The application started with the command line: its options, the runtime, the controller.
    void start(CKeltrovaApp& app, const std::vector<std::string>& args) {
        KTparse_command_line(app, args);
        ASSERT_TRUE(app.InitInstance());
    }

    static std::string params(const char* name) {
        return text_of(inst((std::string("Keltrovacontroller.Params.params.") + name).c_str()));
    }

    Files defs_;
    Files files_;
};

// The banner belongs to the debug console: on a display without the debug mode it is printed
// nowhere (the window shows the start). Without a display standard output is what the V text
// prints ("$int"), for a script to read: the banner stays out of it, and goes to standard error
// only in the debug mode.
TEST_F(Startup, TheBannerIsPrintedOnlyForTheDebugConsole) {
    const std::string banner = "\n\n\tStarting Keltrova .....\n\n\tPlease wait a minute\n\n";
    struct Case {
        const char* what;
        bool offscreen;
        const char* display;
        int debug;
        std::string out;
        std::string err;
    } cases[] = {
        {"off-screen", true, ":99", 0, "", ""},
        {"no display", false, "", 0, "", ""},
        {"a display", false, ":99", 0, "", ""},
        {"off-screen, debug", true, ":99", 1, "", banner},
        {"a display, debug", false, ":99", 1, banner, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt::os::setOffscreen(c.offscreen);
        env_.set("DISPLAY", c.display);
        reports();
        KTopen_debug_console(c.debug);
        std::string out, err;
        for (const ErrRecord& r : ERRcapture_stop()) {
            if (r.routine == "<stdout>") out += r.text;
            if (r.routine == "<stderr>") err += r.text;
        }
        ERRcapture_start();
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
}

TEST_F(Startup, TheProfileIsLoadedBeforeTheControllerAndTheVcomTextRunsLast) {
    set_profile_value("width", "800");
    CKeltrovaApp app;
    start(app, {"-vcom",
                "$int Keltrovacontroller.Params.params.vis_CtlPanel\n$int Keltrova.CONFIG.width"});
    EXPECT_THAT(trace(), ElementsAre("controller made, width 800"));
    // Standard output holds what the V text printed: no window, so the banner is not there.
    EXPECT_EQ(printed(), "1\n800\n");
    EXPECT_THAT(reports(), IsEmpty());

    // The runtime was started in its stages, with the application's entry points.
    EXPECT_EQ(OMget_my_proc_name(), OMstr_to_name("zedezud"));
    EXPECT_EQ(OMget_init_state(), 4);
    EXPECT_NE(OMname_to_func("Keltrova_KTenv_params__inst"), nullptr);
    for (const char* m : {"ANIM_ScalarInterpolator_update", "ANIM_ArrayInterpolator_update",
                          "ANIM_StringInterpolator_update", "ANIM_TransformMatrixInterpolator_update"})
        EXPECT_NE(OMname_to_func(m), nullptr) << m;
    EXPECT_EQ(app.m_loopMode, 1);
    EXPECT_STREQ(std::getenv("XP_EXIT_CLEANUP"), "1");
    EXPECT_STREQ(std::getenv("OM_NO_CRASH_HANDLER"), "1");
    EXPECT_STREQ(std::getenv("OM_NO_SIGINT_HANDLER"), "1");

    // The runtime runs the exit function when it ends the program itself: the animators go
    // off and the recent-file control goes before the profile is written.
    OMrun_exit_funcs();
    EXPECT_THAT(trace(),
                ElementsAre("controller made, width 800", "recent files deleted, animator2d 0"));
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.params.animator3d")), 0);
    EXPECT_EQ(profile_value("width"), "1234");
    EXPECT_EQ(profile_value("title"), "default");
    EXPECT_EQ(profile_value("session"), "<none>");
    EXPECT_EQ(profile_value("scale"), "<none>");
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(Startup, RunEndsWithTheStatusTheVcomTextQuitsWith) {
    CKeltrovaApp app;
    start(app, {"-vcom", "Keltrovacontroller.Params.params.fe_hpc = 1;\n$quit 4\n"});
    EXPECT_EQ(app.Run(), 4);
    EXPECT_THAT(trace(),
                ElementsAre("controller made, width 640", "recent files deleted, animator2d 0"));
    EXPECT_EQ(profile_value("width"), "1234");
    int argc = -1;
    EXPECT_EQ(OMget_argv(&argc), nullptr);
    EXPECT_EQ(argc, 0);
}

TEST_F(Startup, TheDebugDebugModeRunsTheLoopInMode2) {
    CKeltrovaApp app;
    start(app, {"-gubed"});
    EXPECT_EQ(app.m_loopMode, 2);
    int argc = 0;
    char** argv = OMget_argv(&argc);
    ASSERT_EQ(argc, 2);
    EXPECT_STREQ(argv[1], "-vcp");
}

// The controller's values for each kind of start-up; the front-end, script and control-panel
// flags are never saved, the two files are.
TEST_F(Startup, TheControllerGetsTheStartUpValues) {
    const std::string appl = files_.make("net.v", "// app");
    const std::string data = files_.make("data.fld", "x");
    const std::string script = files_.make("start.txt", "x");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<const char*, const char*>> values;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {{},
         {{"fe_hpc", "0"},
          {"fe_socket", "0"},
          {"startup_script", "0"},
          {"vis_CtlPanel", "1"},
          {"kt_slave", "0"},
          {"load_appl_file", "<unset>"},
          {"read_data_file", "<unset>"},
          {"startup_script_file", "<unset>"},
          {"ScriptWin", "<unset>"}},
         {}},
        {{"-fe_hpc", "-fe_socket"}, {{"fe_hpc", "1"}, {"fe_socket", "1"}}, {}},
        {{"-kt_slave"}, {{"kt_slave", "1"}, {"vis_CtlPanel", "0"}}, {}},
        {{"-script", script},
         {{"startup_script", "1"}, {"startup_script_file", script.c_str()}, {"ScriptWin", "1"}},
         {}},
        {{appl, data}, {{"load_appl_file", appl.c_str()}, {"read_data_file", data.c_str()}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        OMtest_reset();
        OMstart_test_reset();
        CKeltrovaApp app;
        start(app, c.args);
        for (const auto& [name, value] : c.values) EXPECT_EQ(params(name), value) << name;
        EXPECT_THAT(boxes(), ::testing::ElementsAreArray(c.boxes));
        EXPECT_THAT(reports(), IsEmpty());
        for (const char* flag : {"fe_hpc", "fe_socket", "startup_script", "vis_CtlPanel"})
            EXPECT_TRUE(
                nosave(inst((std::string("Keltrovacontroller.Params.params.") + flag).c_str())))
                << flag;
        EXPECT_FALSE(nosave(inst("Keltrovacontroller.Params.params.load_appl_file")));
        EXPECT_FALSE(nosave(inst("Keltrovacontroller.Params.params.read_data_file")));
    }
}

// Files named on the command line that are not there: neither is handed on, and each is named
// as given, in a box on a display, else in a line on standard error that fails the run.
TEST_F(Startup, AMissingFileNamedOnTheCommandLineIsToldByName) {
    const std::string gone_v = files_.path("gone.v");
    const std::string gone_fld = files_.path("gone.fld");
    const std::vector<std::string> said = {"cannot open Application file: " + gone_v,
                                           "cannot open data file: " + gone_fld};
    for (const char* display : {":99", ""}) {
        SCOPED_TRACE(*display ? "a display" : "no display");
        env_.set("DISPLAY", display);
        OMtest_reset();
        OMstart_test_reset();
        CKeltrovaApp app;
        const long errors_before = ERRerror_count();
        start(app, {gone_v, gone_fld});
        EXPECT_EQ(params("load_appl_file"), "<unset>");
        EXPECT_EQ(params("read_data_file"), "<unset>");
        if (*display) {
            EXPECT_THAT(boxes(), ElementsAre("Error: " + said[0], "Error: " + said[1]));
            EXPECT_THAT(reports(), IsEmpty());
        } else {
            EXPECT_THAT(boxes(), IsEmpty());
            EXPECT_THAT(reports(), ElementsAre(": " + said[0], ": " + said[1]));
            EXPECT_EQ(ERRerror_count() - errors_before, 2);
        }
    }
}

TEST_F(Startup, ASlaveControllerHidesItsMethodBar) {
    CKeltrovaApp app;
    start(app, {"-kt_slave"});
    EXPECT_EQ(int_of(inst("Keltrovacontroller.UI.MethodBar.visible")), 0);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.params.vis_CtlPanel")), 0);
}

TEST_F(Startup, TheScriptValuesAreSetInTheirOrder) {
    const std::string script = files_.make("start.txt", "x");
    CKeltrovaApp app;
    start(app, {"-script", script});
    auto seq = [](const char* name) {
        return OMget_obj_seq(
            inst((std::string("Keltrovacontroller.Params.params.") + name).c_str()), OMnull_obj, 0);
    };
    EXPECT_LT(seq("startup_script"), seq("startup_script_file"));
    EXPECT_LT(seq("startup_script_file"), seq("ScriptWin"));
}

// A file name is a value, whatever characters it holds: nothing of it runs as V.
TEST_F(Startup, FileNamesCannotAddStatements) {
    const std::string data =
        files_.make("x\"; Keltrovacontroller.Params.params.fe_hpc = 9; \".fld", "x");
    const std::string appl = files_.make("y\";\n-Keltrovacontroller.Params;\n.v", "x");
    CKeltrovaApp app;
    start(app, {data, appl});
    EXPECT_EQ(params("read_data_file"), data);
    EXPECT_EQ(params("load_appl_file"), appl);
    EXPECT_EQ(params("fe_hpc"), "0");
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(Startup, TheVcomTextIsShownFirstWithKtDebugAndAnEmptyOneIsNotParsed) {
    env_.set("KT_DEBUG", "1");
    {
        CKeltrovaApp app;
        start(app, {"-vcom", "$int Keltrovacontroller.Params.params.fe_hpc"});
        EXPECT_THAT(boxes(), ElementsAre("$int Keltrovacontroller.Params.params.fe_hpc\n: "
                                         "$int Keltrovacontroller.Params.params.fe_hpc\n"));
        EXPECT_EQ(printed(), "0\n");
    }
    OMtest_reset();
    OMstart_test_reset();
    CKeltrovaApp app;
    start(app, {});
    EXPECT_THAT(boxes(), IsEmpty());
}

TEST_F(Startup, MissingDefinitionsAreReportedAndStartUpGoesOn) {
    env_.set("KT_V_PATH", files_.root);  // no definitions at all
    CKeltrovaApp app;
    start(app, {"-vcom", "$quit 2"});
    std::vector<std::string> r = reports();
    EXPECT_THAT(r, ::testing::Contains(HasSubstr("could not be created")));
    EXPECT_EQ(app.Run(), 2);
}

// The shipped definitions hold every value that start-up and exit set.
TEST_F(Startup, TheShippedDefinitionsTakeEveryStartUpText) {
    const char* shipped = std::getenv("KT_SOURCE_V");
    ASSERT_NE(shipped, nullptr);
    env_.set("KT_V_PATH", shipped);
    // The files named on the command line build a network with these definitions: the
    // programs' tests of the network and the application files cover them.
    const std::string script = files_.make("start.txt", "x");
    CKeltrovaApp app;
    start(app, {"-kt_slave", "-fe_hpc", "-script", script, "-vcom",
                "$int Keltrovacontroller.Params.params.kt_slave\n$quit"});
    EXPECT_THAT(reports(), IsEmpty());
    EXPECT_EQ(app.Run(), 0);
    EXPECT_THAT(reports(), IsEmpty());
    EXPECT_EQ(printed(), "1\n");
}

// Start-up reads few of the shipped definition files; each of the others, read in its turn
// afterwards, loads without a fault.
TEST_F(Startup, EveryShippedDefinitionFileLoadsCleanlyAfterStartUp) {
    const char* shipped = std::getenv("KT_SOURCE_V");
    ASSERT_NE(shipped, nullptr);
    env_.set("KT_V_PATH", shipped);
    CKeltrovaApp app;
    start(app, {"-vcom", "$quit"});
    EXPECT_THAT(reports(), IsEmpty());
    const int64_t started = OMtest_live_objects();
    kt_start::load_all_definitions();
    EXPECT_THAT(reports(), IsEmpty());
    EXPECT_GT(OMtest_live_objects(), started + started / 2);
    EXPECT_FALSE(OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "Keltrova.ucd_cmdtools", 0)));
    EXPECT_EQ(app.Run(), 0);
}

TEST_F(Startup, TheVersionWarningNamesNewerOrOlder) {
    struct Case {
        int major, minor;
        bool suppressed;
        const char* word;  // null: no warning
    };
    const Case cases[] = {
        {72, 0, false, nullptr}, {72, 3, false, nullptr},  {71, 9, false, "older"},
        {73, 0, false, "newer"}, {72, -1, false, "older"}, {71, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        kt_test::EnvGuard env("XP_SUPPRESS_VERSION_WARNINGS",
                              c.suppressed ? std::optional<std::string>("1") : std::nullopt);
        env.unset("LD_LIBRARY_PATH");
        EXPECT_EQ(KTcheck_version(c.major, c.minor), 1);
        if (!c.word) {
            EXPECT_EQ(printed(), "");
            continue;
        }
        EXPECT_EQ(printed(),
                  "WARNING: this version of ZIV/Zedezud is designed to use version 72.0 of\n"
                  "dynamic load library \"zedezud.so\", but this version is " +
                      std::string(c.word) + ": it is " + std::to_string(c.major) + "." +
                      std::to_string(c.minor) +
                      ".\nIt is likely that this library was found in the following place:\n"
                      " (can't find anywhere in lib path)\n"
                      "If this is incorrect, please edit your LD_LIBRARY_PATH env. variable.\n\n");
    }
    EXPECT_EQ(KTcheck_platform_version(), 1);
    EXPECT_EQ(printed(), "");
}

TEST_F(Startup, TheVersionWarningFindsTheLibraryAlongTheLibraryPath) {
    Files lib;
    const std::string file = lib.make("zedezud.so", "x");
    kt_test::EnvGuard env("LD_LIBRARY_PATH", "/nonexistent:" + lib.root);
    EXPECT_EQ(KTfind_library("zedezud"), file);
}

// ---- the configuration profile ----

class Profile : public AppTest {
  protected:
    void define(const char* config) {
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, config, 0), 1);
        ASSERT_THAT(reports(), IsEmpty());
        app_.SetRegistryKey("Norvane");
    }
    CKeltrovaApp app_;
};

TEST_F(Profile, SavedValuesComeBackAndNosaveValuesNeverTravel) {
    define(
        "library Keltrova { group CONFIG { int width = 640; string title = \"default\"; "
        "int+nosave session = 7; float scale; }; };");
    set_profile_value("width", "800");
    set_profile_value("title", "");  // empty: the definition's value stays
    set_profile_value("session", "99");
    KTload_config_profile(app_);
    EXPECT_EQ(int_of(templ("Keltrova.CONFIG.width")), 800);
    EXPECT_EQ(text_of(templ("Keltrova.CONFIG.title")), "default");
    EXPECT_EQ(int_of(templ("Keltrova.CONFIG.session")), 7);
    EXPECT_EQ(text_of(templ("Keltrova.CONFIG.scale")), "<unset>");

    set_profile_value("scale", "2.5");  // an unset value leaves its entry alone
    OMset_int_val(templ("Keltrova.CONFIG.width"), 1024);
    OMset_int_val(templ("Keltrova.CONFIG.session"), 8);
    KTsave_settings(app_);
    EXPECT_EQ(profile_value("width"), "1024");
    EXPECT_EQ(profile_value("title"), "default");
    EXPECT_EQ(profile_value("session"), "99");
    EXPECT_EQ(profile_value("scale"), "2.5");
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(Profile, AConfigurationWithoutValuesOrWithoutDefinitionDoesNothing) {
    for (const char* defs : {"library Keltrova { group CONFIG { }; };", "group Other;"}) {
        OMtest_reset();
        define(defs);
        set_profile_value("width", "800");
        KTload_config_profile(app_);
        KTsave_config_profile(app_);
        EXPECT_EQ(profile_value("width"), "800");
        EXPECT_THAT(reports(), IsEmpty());
    }
}

}  // namespace
