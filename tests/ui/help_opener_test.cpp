/*
 * Drives the help opener's object with a recording function in place of the system's shell, so no
 * program is started. A test makes the object with its values, raises trigger, and then looks at
 * the recorded calls, at the numbers written back to the object and at the messages captured on
 * the way. The recorded calls and the answer the recorder gives are globals shared by the tests,
 * so they are set anew before each one. The error texts are checked apart, without an object.
 */
#include "src/ui/ui_help_opener.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/err_capture.h"
#include "src/ui/ui_menus_register.h"
#include "tests/ui/ui_test_support.h"

namespace {

std::vector<UIhelpShellCall> g_help_calls;
// 42 counts as a successful opening; a test sets 31 to have the opening fail.
int g_help_result = 42;

int help_recording_shell(const UIhelpShellCall& call) {
    // A copy is kept, so the call can be examined after the opener has returned.
    g_help_calls.push_back(call);
    return g_help_result;
}

class HelpOpener : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"Keltrova.v", "templ_ui.v", "templ_ui_ctl_b.v", "templ_ui_menus.v"}));
        ASSERT_EQ(UImenus_register(), 1);
        // The first opening is treated differently from later ones, so the opener's state is reset
        // to make every test begin with a first opening.
        KTmime_reset();
        g_help_calls.clear();
        g_help_result = 42;
        UIset_help_shell(&help_recording_shell);
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        dir_ = std::filesystem::temp_directory_path() / ("kt_help_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "guide page.html") << "<p>help</p>";
    }
    void TearDown() override {
        UIset_help_shell(nullptr);
        std::filesystem::remove_all(dir_);
        UiTest::TearDown();
    }
    OMobj_id opener(const std::string& values) {
        const std::string v = "Keltrova.KTmime help { " + values + " };";
        return make(v, "help");
    }
    // Counts up from the present value, so a repeated trigger is a change each time.
    void trigger(OMobj_id h) { set_int(h, "trigger", int_of(h, "trigger") + 1); }
    // Joins the texts of all captured records, so a check need not know which record holds the
    // message. Peeking leaves them in place, and shown() can be called again for the failure
    // output.
    std::string shown() {
        std::string all;
        for (const ErrRecord& r : ERRcapture_peek()) all += r.text;
        return all;
    }
    std::filesystem::path dir_;
};

TEST_F(HelpOpener, TheFirstOpeningActsForTheMainWindowAndLaterOnesUseTheVerb) {
    const std::string file = (dir_ / "guide page.html").string();
    const OMobj_id h = opener("stFilename = \"" + file + "\"; verb = \"open\"; directory = \"/tmp\";");
    trigger(h);
    trigger(h);
    ASSERT_EQ(g_help_calls.size(), 2u);
    // The object asks for the verb "open" from the start, but the first call goes out with an
    // empty one. Only the second call carries it, and that one has no owner.
    EXPECT_TRUE(g_help_calls[0].owner);
    EXPECT_EQ(g_help_calls[0].verb, "") << "the file type's default action";
    EXPECT_EQ(g_help_calls[0].file, file) << "a name with a blank is kept whole";
    EXPECT_FALSE(g_help_calls[1].owner);
    EXPECT_EQ(g_help_calls[1].verb, "open");
    EXPECT_EQ(g_help_calls[1].directory, "/tmp");
    EXPECT_EQ(int_of(h, "fSuccess"), 1);

    // The front end of a remote computation always acts for the main window.
    set_int(h, "fe_hpc", 1);
    trigger(h);
    // This is the third opening, which by the rule above would have no owner; fe_hpc alone brings
    // it back.
    EXPECT_TRUE(g_help_calls.back().owner);
}

TEST_F(HelpOpener, HwndFlagDecidesTheOwnerWhenSet) {
    const std::string file = (dir_ / "guide page.html").string();
    // With the flag at 0 even the first opening has no owner, although it would have one without
    // the flag. The object is destroyed after each pass because both use the name "help".
    for (int flag : {0, 1}) {
        const OMobj_id h = opener("stFilename = \"" + file + "\"; hwnd_flag = " +
                                  std::to_string(flag) + ";");
        trigger(h);
        ASSERT_FALSE(g_help_calls.empty());
        EXPECT_EQ(g_help_calls.back().owner, flag != 0) << flag;
        OMdestroy_obj(h, 0);
    }
}

TEST_F(HelpOpener, MissingFilesAndFailedOpeningsAreShownAndNumbered) {
    OMobj_id h = opener("stFilename = \"" + (dir_ / "none.html").string() + "\";");
    trigger(h);
    EXPECT_TRUE(g_help_calls.empty()) << "nothing is started";
    EXPECT_EQ(int_of(h, "err_no"), -1);
    EXPECT_NE(shown().find("File " + (dir_ / "none.html").string() + " is not found."), std::string::npos)
        << shown();
    OMdestroy_obj(h, 0);

    // A locale other than exactly "C" takes the compiled help file.
    h = opener("stLocale = \"Cx\"; stFilename_chm = \"/no/such.chm\";");
    trigger(h);
    EXPECT_EQ(int_of(h, "err_no"), -1);
    // The message names the file from stFilename_chm and is in Japanese, so the locale decides
    // both the file looked for and the language.
    EXPECT_NE(shown().find("ファイル/no/such.chmが見つかりません。"), std::string::npos);
    OMdestroy_obj(h, 0);

    // No program for the file type: the box, err_no -29, fSuccess as it was.
    g_help_result = 31;
    // The file exists, so the opener gets past the check for a missing file and reaches the shell,
    // whose answer of 31 becomes -29.
    h = opener("stFilename = \"" + (dir_ / "guide page.html").string() + "\";");
    trigger(h);
    EXPECT_EQ(int_of(h, "err_no"), -29);
    EXPECT_EQ(int_of(h, "fSuccess"), 0);
    EXPECT_NE(shown().find("There is no application associated with the given filename extension."),
              std::string::npos);
    // The box says which file, where: the user can open it by hand.
    EXPECT_NE(shown().find("The file: " + (dir_ / "guide page.html").string()), std::string::npos)
        << shown();
}

// Codes 0 and 8 share one text. Some texts end in a blank, which counts in the comparison.
TEST(HelpOpenerTexts, EveryFailureCodeHasItsText) {
    EXPECT_STREQ(KTmimeErrorText(0), "The operating system is out of memory");
    EXPECT_STREQ(KTmimeErrorText(8), "The operating system is out of memory");
    EXPECT_STREQ(KTmimeErrorText(5), "The operating system denied access to the specified file. ");
    EXPECT_STREQ(KTmimeErrorText(32), "The specified dynamic-link library was not found. ");
    EXPECT_STREQ(KTmimeErrorText(7), "The filename association is incomplete or invalid.");
}

}  // namespace
