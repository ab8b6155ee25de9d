// The command line: tokens, the option table, the rewritten command line, the language and the
// installation check of the front-end modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/app/keltrova_app.h"
#include "tests/app/app_test_util.h"

namespace {

using app_test::AppTest;
using app_test::boxes;
using app_test::Files;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every "{D}" of the text replaced by the folder.
std::string expand(std::string text, const std::string& dir) {
    for (size_t at; (at = text.find("{D}")) != std::string::npos;) text.replace(at, 3, dir);
    return text;
}

std::string self_path() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

TEST(NextArgument, ReadsOneTokenAndStopsBehindIt) {
    struct Case {
        const char* text;
        const char* token;
        const char* rest;
    };
    const Case cases[] = {
        {"", "", ""},
        {"  \t\n", "", ""},
        {"abc def", "abc", " def"},
        {" \t\nabc", "abc", ""},
        {"\"a b\" c", "a b", " c"},
        {"\"a b\"c", "a b", "c"},  // the next token may follow the closing quote directly
        {"\"\" x", "", " x"},      // two quotes: an empty token
        {"\"open to the end", "open to the end", ""},
        {"a\"b c", "a\"b", " c"},  // a quote inside a token is a plain character
        {"a\rb c", "a\rb", " c"},  // a carriage return is no blank
    };
    for (const Case& c : cases) {
        std::string token = "old";
        const char* rest = KTnext_argument(c.text, token);
        EXPECT_EQ(token, c.token) << c.text;
        EXPECT_STREQ(rest, c.rest) << c.text;
    }
}

class CommandLine : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        files_.make("data.fld", "x");
        files_.make("other.fld", "x");
        files_.make("data.v1", "x");
        files_.make("app.v", "x");
        files_.make("APP2.V", "x");
        files_.make("script.txt", "x");
        files_.make("name with blank.fld", "x");
        files_.make("srv.txt", "old contents");
        // Links keep their own names: the type of a data file is told by its name.
        files_.make("store/blob.bin", "x");
        std::filesystem::create_symlink("store/blob.bin", files_.path("link.fld"));
        std::filesystem::create_symlink("store/blob.bin", files_.path("link.v"));
        std::filesystem::create_symlink("nowhere", files_.path("dangling.fld"));
    }
    Files files_;
};

// Rows of the option table and the token rules, each as a whole command line.
TEST_F(CommandLine, OptionsSetTheStartUpOptionsAndTheRewrittenLine) {
    struct Case {
        const char* line;
        const char* tail = " -novcp ";  // the rewritten line after "<program> "
        int debug = 0;
        int debug_debug = 0;
        int fe_hpc = 0;
        int fe_socket = 0;
        int slave = 0;
        int script_flag = 0;
        const char* appl = "";
        const char* data = "";
        const char* script = "";
        const char* vcom = "";
        const char* xp_lang = "C";  // null: removed
        int exit = -1;              // the command line refused: the status the program ends with
    };
    const Case cases[] = {
        {.line = ""},
        {.line = "-gubed", .tail = " -vcp ", .debug_debug = 1},
        {.line = "-GuBeD", .tail = " -vcp ", .debug_debug = 1},
        {.line = "-LANG ja_jp", .xp_lang = "Japanese_Japan.932"},
        {.line = "-language C", .xp_lang = "C"},
        {.line = "-La de_DE", .xp_lang = "de_DE"},
        {.line = "-lang", .xp_lang = nullptr},
        {.line = "-l x", .exit = 2},  // too short for "-la": no option
        {.line = "-lang -gubed", .xp_lang = "-gubed"},         // the value is the next token
        {.line = "-FE_HPC", .fe_hpc = 1},
        {.line = "-fe_hpcx", .fe_hpc = 1},
        {.line = "-fe_socket", .fe_socket = 1},
        {.line = "-FE_SOCKETS", .fe_socket = 1},
        {.line = "-fe_hp", .fe_hpc = 1},  // six characters decide
        {.line = "-fe_so", .fe_socket = 1},
        {.line = "-fe_h", .exit = 2},
        {.line = "-debug", .debug = 1},
        {.line = "-DEBUG -nodebug", .debug = 0},
        {.line = "-debugger -dummy -D -E /e -e"},                        // swallowed
        {.line = "-Server x", .exit = 2},  // case-sensitive
        {.line = "-server {D}/new_srv.txt", .tail = "-server {D}/new_srv.txt  -novcp "},
        {.line = "-servers {D}/new_srv.txt", .tail = "-servers {D}/new_srv.txt  -novcp "},
        {.line = "-vcom \"$int a.b\"", .vcom = "$int a.b\n"},
        {.line = "-vcomx abc", .vcom = "abc\n"},
        {.line = "-Vcom abc", .exit = 2},
        {.line = "-vcom \"\" -gubed", .tail = " -vcp ", .debug_debug = 1, .vcom = "\n"},
        {.line = "-script {D}/script.txt", .script_flag = 1, .script = "{D}/script.txt "},
        {.line = "-script {D}/missing.txt", .script_flag = 1, .script = " "},
        {.line = "-scripts {D}/script.txt", .script_flag = 1, .script = "{D}/script.txt "},
        {.line = "-Script {D}/script.txt", .exit = 2},
        {.line = "-KT_SLAVE", .slave = 1},
        {.line = "-kt_slavex", .slave = 1},
        {.line = "-kt_slav", .exit = 2},
        {.line = "-nohw -offscreen -no_dialog_wait",
         .tail = "-nohw -offscreen -no_dialog_wait  -novcp "},
        // A journal needs its file: the next option is no name for it.
        {.line = "-nohw -journal -offscreen", .exit = 2},
        {.line = "-journal", .exit = 2},
        // The journal's file is no application file, though its name ends in "v".
        {.line = "-journal {D}/session.v -nohw", .tail = "-journal {D}/session.v -nohw  -novcp "},
        {.line = "-x\"y", .exit = 2},
        {.line = "{D}/app.v", .appl = "{D}/app.v "},
        {.line = "{D}/APP2.V", .appl = "{D}/APP2.V "},
        {.line = "{D}/missing.v", .appl = " "},
        {.line = "{D}/app.v {D}/missing.v", .appl = "{D}/app.v "},
        {.line = "{D}/data.v1", .data = "{D}/data.v1"},
        {.line = "{D}/missing.fld", .data = " "},
        {.line = "{D}/data.fld {D}/missing.fld", .data = "{D}/data.fld"},
        {.line = "{D}/data.fld {D}/other.fld", .data = "{D}/other.fld"},
        {.line = "/other", .data = " "},
        {.line = "{D}/link.fld", .data = "{D}/link.fld"},
        {.line = "{D}/link.v", .appl = "{D}/link.v "},
        {.line = "{D}/dangling.fld", .data = " "},
        {.line = "\"{D}/name with blank.fld\"", .data = "{D}/name with blank.fld"},
        // An empty token ends the scan.
        {.line = "{D}/data.fld \"\" -gubed {D}/other.fld", .data = "{D}/data.fld"},
        {.line = "\"-gubed\"-debug\t-fe_hpc\n-nohw",
         .tail = "-nohw  -vcp ",
         .debug = 1,
         .debug_debug = 1,
         .fe_hpc = 1},
        {.line = "\"-gubed", .tail = " -vcp ", .debug_debug = 1},
    };
    const std::string program = self_path();
    for (const Case& c : cases) {
        const std::string line = expand(c.line, files_.root);
        SCOPED_TRACE(line);
        kt_test::EnvGuard env("XP_LANG", "C");
        CKeltrovaApp app;
        KTparse_command_line(app, line.c_str());
        EXPECT_EQ(app.m_exitStatus, c.exit);
        if (c.exit >= 0) continue;
        EXPECT_EQ(app.m_lpCmdLine, program + " " + expand(c.tail, files_.root));
        EXPECT_EQ(app.m_debug, c.debug);
        EXPECT_EQ(app.m_debugDebug, c.debug_debug);
        EXPECT_EQ(app.m_feHpc, c.fe_hpc);
        EXPECT_EQ(app.m_feSocket, c.fe_socket);
        EXPECT_EQ(app.m_ktSlave, c.slave);
        EXPECT_EQ(app.m_scriptFlag, c.script_flag);
        EXPECT_EQ(app.m_applFile, expand(c.appl, files_.root));
        EXPECT_EQ(app.m_dataFile, expand(c.data, files_.root));
        EXPECT_EQ(app.m_scriptFile, expand(c.script, files_.root));
        EXPECT_EQ(app.m_vcomText, c.vcom);
        const char* lang = std::getenv("XP_LANG");
        if (c.xp_lang) {
            EXPECT_STREQ(lang, c.xp_lang);
        } else {
            EXPECT_EQ(lang, nullptr);
        }
    }
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(CommandLine, TheRuntimeGetsTheRewrittenItemsAsOneArgumentEach) {
    CKeltrovaApp app;
    const std::string server = files_.path("new_srv.txt");
    KTparse_command_line(app, std::vector<std::string>{"-nohw", "-server", server, "-vcom",
                                                       "a = 1;\nb = \"x y\";", "-gubed"});
    EXPECT_THAT(app.m_argv, ElementsAre(self_path(), "-nohw", "-server", server, "-vcp"));
    EXPECT_EQ(app.m_vcomText, "a = 1;\nb = \"x y\";\n");
    // The server file is made, empty.
    EXPECT_EQ(kt_test::readFile(server), "");
}

TEST_F(CommandLine, ArgumentsAreTokensWithTheirBlanksAndAnEmptyOneEndsTheScan) {
    CKeltrovaApp app;
    KTparse_command_line(app, std::vector<std::string>{files_.path("name with blank.fld"), "",
                                                       "-gubed", files_.path("data.fld")});
    EXPECT_EQ(app.m_dataFile, files_.path("name with blank.fld"));
    EXPECT_EQ(app.m_debugDebug, 0);
    // An empty argument of an option is just its value.
    CKeltrovaApp app2;
    KTparse_command_line(app2, std::vector<std::string>{"-vcom", "", "-gubed"});
    EXPECT_EQ(app2.m_vcomText, "\n");
    EXPECT_EQ(app2.m_debugDebug, 1);
}

TEST_F(CommandLine, RelativeNamesBecomeAbsolutePaths) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(files_.root);
    CKeltrovaApp app;
    KTparse_command_line(app, "data.fld ./app.v -script sub/../script.txt");
    std::filesystem::current_path(before);
    EXPECT_EQ(app.m_dataFile, files_.path("data.fld"));
    EXPECT_EQ(app.m_applFile, files_.path("app.v") + " ");
    EXPECT_EQ(app.m_scriptFile, " ");  // "sub" does not exist
}

TEST_F(CommandLine, DebugSwitchesComeFromTheEnvironmentToo) {
    {
        kt_test::EnvGuard env("KLTV_DEBUG", "");
        CKeltrovaApp app;
        KTparse_command_line(app, "");
        EXPECT_EQ(app.m_debug, 1);
        KTparse_command_line(app, "-nodebug");
        EXPECT_EQ(app.m_debug, 0);
    }
    kt_test::EnvGuard env("KLTV_DEBUGDEBUG", "1");
    CKeltrovaApp app;
    KTparse_command_line(app, "");
    EXPECT_EQ(app.m_debugDebug, 1);
    EXPECT_EQ(app.m_lpCmdLine, self_path() + "  -vcp ");
}

// "-offscreen" (exactly) takes the message window away even with a display, and still reaches
// the runtime for the widget layer.
TEST_F(CommandLine, OffscreenLeavesNoWindowForMessages) {
    kt_test::EnvGuard env("DISPLAY", ":0");
    CKeltrovaApp app;
    KTparse_command_line(app, "-offscreenX -OFFSCREEN");
    EXPECT_TRUE(kt::os::hasMessageWindow());
    KTparse_command_line(app, "-offscreen");
    EXPECT_FALSE(kt::os::hasMessageWindow());
    EXPECT_THAT(app.m_argv, ElementsAre(self_path(), "-offscreen", "-novcp"));
}

// The server file is made new, or taken when it is an empty file of this user; anything else
// (a file with contents, a link, a pipe, a folder, a place that cannot be written) is left as
// it is, told once, and the option does not reach the runtime.
TEST_F(CommandLine, TheServerFileIsMadeNewAndNothingElseIsEmptied) {
    files_.make("empty.txt", "");
    ASSERT_EQ(::mkfifo(files_.path("pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        bool taken;
        const char* contents_after;  // null: not a file to read
    } cases[] = {
        {"fresh.txt", true, ""},
        {"empty.txt", true, ""},
        {"srv.txt", false, "old contents"},
        {"link.fld", false, nullptr},
        {"dangling.fld", false, nullptr},
        {"pipe", false, nullptr},
        {"store", false, nullptr},
        {"no/such/folder/srv.txt", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files_.path(c.name);
        CKeltrovaApp app;
        KTparse_command_line(app, std::vector<std::string>{"-server", path});
        const std::vector<std::string> r = reports();
        if (c.taken) {
            EXPECT_EQ(app.m_lpCmdLine, self_path() + " -server " + path + "  -novcp ");
            EXPECT_THAT(r, IsEmpty());
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            // One made here is the user's alone.
            if (std::string(c.name) == "fresh.txt") {
                EXPECT_EQ(st.st_mode & 077, 0u);
            }
        } else {
            EXPECT_EQ(app.m_lpCmdLine, self_path() + "  -novcp ");
            ASSERT_EQ(r.size(), 1u);
            EXPECT_THAT(r[0], ::testing::HasSubstr("cannot use the server file"));
        }
        if (c.contents_after) {
            EXPECT_EQ(kt_test::readFile(path), c.contents_after);
        }
        // What the link points at keeps its contents, and the dangling link makes nothing.
        EXPECT_EQ(kt_test::readFile(files_.path("store/blob.bin")), "x");
        EXPECT_FALSE(std::filesystem::exists(files_.path("nowhere")));
    }
}

TEST_F(CommandLine, TheLanguageWithoutAValueComesFromTheLocaleSettings) {
    struct Case {
        std::optional<std::string> lc_all, lc_messages, lang;
        const char* xp_lang;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "ja_JP.UTF-8", "Japanese_Japan.932"},
        {"C", std::nullopt, "ja_JP.UTF-8", "C"},
        {std::nullopt, "ja_JP.eucJP", "en_US.UTF-8", "Japanese_Japan.932"},
        {std::nullopt, std::nullopt, std::nullopt, "C"},
    };
    for (const Case& c : cases) {
        kt_test::EnvGuard env("LC_ALL", c.lc_all);
        env.unset("XP_LANG");
        c.lc_messages ? env.set("LC_MESSAGES", *c.lc_messages) : env.unset("LC_MESSAGES");
        c.lang ? env.set("LANG", *c.lang) : env.unset("LANG");
        KTset_language_env(nullptr);
        EXPECT_STREQ(std::getenv("XP_LANG"), c.xp_lang);
    }
}

TEST_F(CommandLine, TheFrontEndCheckComparesThePathsAndLooksForTheDefinitions) {
    Files install;
    install.make("v/templ.v");
    Files empty;
    empty.make("README");
    const std::string en =
        "Unexpected error: An Unexpected error occurred when starting Keltrova!\nPlease log off "
        "and delete the browser, then please retry again.\n\n";
    const std::string ja =
        "予期せぬエラー: 予期せぬエラーが発生したため、Keltrova "
        "の起動に失敗しました。\n一度ログアウトし、ブラウザを終了、再起動してから"
        "アクセスしてみてください。\n\n";
    struct Case {
        std::optional<std::string> xp_path;
        std::optional<std::string> xp_lang;
        bool passes;
        std::string box;
    };
    const std::string build = install_folder();
    const Case cases[] = {
        {install.root, "C", true, ""},
        {install.root + "//", "C", true, ""},
        {std::nullopt, "C", false, en + "xppath =  / ompath = " + build},
        {std::nullopt, std::nullopt, false, ja + "xppath =  / ompath = " + build},
        {std::nullopt, "Japanese_Japan.932", false, ja + "xppath =  / ompath = " + build},
        {std::nullopt, "ja_JP", false, en + "xppath =  / ompath = " + build},
        {empty.root, "C", false, en + " " + empty.root + "/v/appl.vo not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        kt_test::EnvGuard env("XP_PATH", c.xp_path);
        c.xp_lang ? env.set("XP_LANG", *c.xp_lang) : env.unset("XP_LANG");
        OMinit_install_dirs_from_self();
        EXPECT_EQ(KTcheck_installation(), c.passes);
        if (c.passes) {
            EXPECT_THAT(boxes(), IsEmpty());
        } else {
            EXPECT_THAT(boxes(), ElementsAre(c.box));
        }
    }
}

}  // namespace
