// The dialog service without a display, and the language rule.
#include "platform/os/dialog_service.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os_test_util.h"
#include "platform/os/language.h"

namespace kt::os {
namespace {

using test::Capture;
using test::EnvVar;
using A = DialogAnswer;
using B = DialogButtons;

// Handlers and scripted answers outlive a test, and an unused scripted answer would be given to
// the next test's first question. The handlers also refer to local variables of the test body, so
// they must be gone once it has ended. Choice and open-file handlers are not reset here; the tests
// that set them clear them at their end.
class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setDialogHandler({});
        setDialogTestAnswers({});
    }
    void TearDown() override {
        setDialogHandler({});
        setDialogTestAnswers({});
        // ERRsync_yesno_dialog has a handler setting of its own, which the two calls above do not
        // reset.
        ERRset_yesno_dialog_handler(nullptr);
    }
};

// With no script and no handler, the word in KT_DIALOG_ANSWER decides, in upper or lower case. If
// it does not fit the buttons, the default follows from them: No for YesNo, Abort for
// AbortRetryIgnore, and Cancel for the sets here that offer it.
TEST_F(DialogTest, PolicyAnswersFromTheEnvironmentAtOnce) {
    struct Case {
        std::optional<std::string> env;
        B buttons;
        A expected;
    };
    const Case cases[] = {
        {"yes", B::YesNo, A::Yes},
        {"NO", B::YesNo, A::No},
        {"cancel", B::YesNoCancel, A::Cancel},
        {"retry", B::RetryCancel, A::Retry},
        {"ok", B::OkCancel, A::Ok},
        {"ignore", B::AbortRetryIgnore, A::Ignore},
        // Not one of the buttons, unknown or unset: the default answer.
        {"yes", B::OkCancel, A::Cancel},
        {"retry", B::YesNo, A::No},
        {"bogus", B::YesNoCancel, A::Cancel},
        {"", B::Ok, A::Ok},
        {std::nullopt, B::YesNo, A::No},
        {std::nullopt, B::YesCancel, A::Cancel},
        {std::nullopt, B::AbortRetryIgnore, A::Abort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.value_or("(unset)"));
        EnvVar env("KT_DIALOG_ANSWER", c.env);
        Capture capture;
        EXPECT_EQ(ask(c.buttons, "Keltrova", "Overwrite the file?"), c.expected);
        auto records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].routine, "<stderr>");
        // The line names the answer that was returned, not the word in the environment: "yes"
        // asked with OkCancel is printed as Cancel.
        EXPECT_EQ(records[0].text, std::string("Keltrova: Overwrite the file? [") +
                                       dialogAnswerName(c.expected) + "]\n");
    }
}

// A question asked without a window leaves one line, however many its text has.
TEST_F(DialogTest, HeadlessQuestionIsOneLine) {
    EnvVar env("KT_DIALOG_ANSWER", std::nullopt);
    Capture capture;
    EXPECT_EQ(ask(B::Ok, "Unexpected\nerror", "It failed.\n\nxppath = /a\n"), A::Ok);
    ASSERT_EQ(capture.count(), 1u);
    // The break inside the caption becomes "; ", the two breaks after the full stop shrink to one
    // space, and the break at the end is dropped.
    EXPECT_EQ(capture.records()[0].text, "Unexpected; error: It failed. xppath = /a [ok]\n");
}

// Messages need a window: none off-screen, none without a display of either kind.
TEST_F(DialogTest, MessageWindowNeedsADisplayAndNoOffscreen) {
    // Either of the two display variables is enough for a window, but offscreen mode overrules
    // both.
    struct Case {
        bool offscreen;
        std::optional<std::string> display, wayland;
        bool window;
    } cases[] = {
        {false, ":0", std::nullopt, true},          {false, std::nullopt, "wayland-0", true},
        {false, ":0", "wayland-0", true},           {false, "", "", false},
        {false, std::nullopt, std::nullopt, false}, {true, ":0", "wayland-0", false},
        {true, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offscreen << " " << c.display.value_or("(unset)")
                                        << " " << c.wayland.value_or("(unset)"));
        EnvVar display("DISPLAY", c.display);
        EnvVar wayland("WAYLAND_DISPLAY", c.wayland);
        setOffscreen(c.offscreen);
        EXPECT_EQ(hasMessageWindow(), c.window);
    }
    // The fixture does not reset this flag, so it is put back here for the tests that follow.
    setOffscreen(false);
}

TEST_F(DialogTest, OwnDefaultAnswerIsUsedWhenItIsOneOfTheButtons) {
    // The variable is unset because a fitting word in it could answer before the request's own
    // default is looked at.
    EnvVar env("KT_DIALOG_ANSWER", std::nullopt);
    DialogRequest r;
    r.buttons = B::YesNoCancel;
    r.defaultAnswer = A::Yes;
    Capture capture;
    EXPECT_EQ(ask(r), A::Yes);
    r.defaultAnswer = A::Retry;  // not offered: the rule applies
    EXPECT_EQ(ask(r), A::Cancel);
}

// The three sources give different answers on purpose: the environment says no and the handler
// says Yes, so the Yes to question 4 can come only from the handler.
TEST_F(DialogTest, ScriptedAnswersComeFirstAndInOrder) {
    EnvVar env("KT_DIALOG_ANSWER", "no");
    int handlerCalls = 0;
    setDialogHandler([&](const DialogRequest&) {
        ++handlerCalls;
        return A::Yes;
    });
    // Each question uses up one entry, even one that does not fit. Retry is spent on question 2,
    // which falls back to No, and question 3 then gets the Yes.
    setDialogTestAnswers({A::Cancel, A::Retry, A::Yes});
    Capture capture;
    EXPECT_EQ(ask(B::YesNoCancel, "c", "1"), A::Cancel);
    EXPECT_EQ(ask(B::YesNo, "c", "2"), A::No);  // Retry is not offered: default
    EXPECT_EQ(ask(B::YesNo, "c", "3"), A::Yes);
    EXPECT_EQ(handlerCalls, 0);
    // Script used up: the installed handler answers, and nothing is printed for it.
    EXPECT_EQ(ask(B::YesNo, "c", "4"), A::Yes);
    EXPECT_EQ(handlerCalls, 1);
    // Scripted answers are printed like those from the environment, which makes three lines for
    // questions 1 to 3.
    EXPECT_EQ(capture.count(), 3u);
}

TEST_F(DialogTest, HandlerSeesTheRequestAndInvalidAnswersBecomeTheDefault) {
    DialogRequest seen;
    // The handler reads this by reference, so a new value set between two questions changes its
    // next answer.
    A reply = A::No;
    setDialogHandler([&](const DialogRequest& r) {
        // Keeps a copy, since the fields are compared after ask has returned.
        seen = r;
        return reply;
    });
    DialogRequest r;
    r.buttons = B::YesNoCancel;
    r.icon = DialogIcon::Warning;
    r.caption = "Message";
    r.text = "出力データの作成に失敗しました。";
    r.yesLabel = "Save";
    EXPECT_EQ(ask(r), A::No);
    EXPECT_EQ(seen.caption, "Message");
    EXPECT_EQ(seen.text, r.text);
    EXPECT_EQ(seen.icon, DialogIcon::Warning);
    EXPECT_EQ(seen.yesLabel, "Save");
    reply = A::Ok;  // not a button of this question
    // The request sets no default of its own, so a reply that is not offered ends as Cancel, the
    // default of YesNoCancel. The reply None is treated the same way.
    EXPECT_EQ(ask(r), A::Cancel);
    reply = A::None;
    EXPECT_EQ(ask(r), A::Cancel);
}

TEST_F(DialogTest, ErrYesNoQuestionsGoThroughTheService) {
    // Has to come before the first ERRsync_yesno_dialog, so that its questions reach the service
    // with its script, environment and default rules.
    installDialogService();
    {
        EnvVar env("KT_DIALOG_ANSWER", "yes");
        Capture capture;
        // The message is a printf format with its arguments: %s takes a.fld, %d takes 50 and %%
        // prints one percent sign. Yes comes back as 1 and No as 0.
        EXPECT_EQ(ERRsync_yesno_dialog(1, "Question", "Overwrite %s (%d%%)?", "a.fld", 50), 1);
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.records()[0].text, "Question: Overwrite a.fld (50%)? [yes]\n");
    }
    {
        EnvVar env("KT_DIALOG_ANSWER", std::nullopt);
        Capture capture;
        // With nothing set, the default for a yes/no question is No, hence 0.
        EXPECT_EQ(ERRsync_yesno_dialog(1, "Question", "Go on?"), 0);
    }
    setDialogTestAnswers({A::Yes});
    Capture capture;
    EXPECT_EQ(ERRsync_yesno_dialog(1, "Question", "Go on?"), 1);
}

// The language part alone does not decide: "ja" gives English, and Japanese_Japan counts as
// Japanese with code page 932 but not with 65001. XP_LANG changes between the cases within one
// process, so a language remembered from the first call would fail here.
TEST(Language, FollowsXpLang) {
    struct Case {
        std::optional<std::string> xpLang;
        Language expected;
    };
    const Case cases[] = {
        {"ja_JP", Language::Japanese},
        {"ja_JP.UTF-8", Language::Japanese},
        {"Japanese_Japan.932", Language::Japanese},
        {"Japanese_Japan.65001", Language::English},
        {"en_US.UTF-8", Language::English},
        {"ja", Language::English},
        {"", Language::English},
        {std::nullopt, Language::English},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xpLang.value_or("(unset)"));
        EnvVar lang("XP_LANG", c.xpLang);
        EXPECT_EQ(language(), c.expected);
        EXPECT_STREQ(localText("Save as", "名前を付けて保存"),
                     c.expected == Language::Japanese ? "名前を付けて保存" : "Save as");
    }
}

// A choice is returned as an index into items, or as -1 when nothing was chosen. An agreeing word
// takes the current item, or the first one if current is outside the list: with three items, both
// -1 and 7 lead to item 0.
TEST_F(DialogTest, ChoicesAreAnsweredByTheScriptTheHandlerOrTheEnvironment) {
    ChoiceRequest r;
    r.caption = "Choose Compression";
    r.text = "Compressor:";
    r.items = {"MJPG  Motion JPEG", "FMP4  MPEG-4 part 2", "FFV1  FFmpeg video codec #1"};
    r.current = 1;
    const struct {
        std::optional<std::string> env;
        int current;
        int expected;
        const char* said;
    } cases[] = {
        {"ok", 1, 1, "FMP4  MPEG-4 part 2"},   // the item chosen when it opens
        {"YES", -1, 0, "MJPG  Motion JPEG"},   // none chosen: the first
        {"ok", 7, 0, "MJPG  Motion JPEG"},
        {"cancel", 1, -1, "cancel"},           // every other word changes nothing
        {"no", 1, -1, "cancel"},
        {std::nullopt, 1, -1, "cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.value_or("(unset)"));
        EnvVar env("KT_DIALOG_ANSWER", c.env);
        r.current = c.current;
        Capture capture;
        EXPECT_EQ(askChoice(r), c.expected);
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.records()[0].text,
                  std::string("Choose Compression: Compressor: [") + c.said + "]\n");
    }
    // Scripted answers come first, even with a handler; answers outside the list are no choice.
    EnvVar env("KT_DIALOG_ANSWER", "ok");
    int handled = 0;
    setChoiceHandler([&](const ChoiceRequest& q) {
        ++handled;
        EXPECT_EQ(q.items.size(), 3u);
        return 9;
    });
    // The 5 is outside the three items and gives -1, yet it is used up and the handler is not
    // asked in its place. The environment's "ok" would have picked item 1, so neither result can
    // come from there.
    setChoiceTestAnswers({2, 5});
    EXPECT_EQ(askChoice(r), 2);
    EXPECT_EQ(askChoice(r), -1);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(askChoice(r), -1);  // the handler's 9 is no item
    EXPECT_EQ(handled, 1);
    // An empty list asks nothing.
    ChoiceRequest empty;
    // The handler is still installed, and its count stays at 1, so the empty list is caught before
    // the handler is reached.
    EXPECT_EQ(askChoice(empty), -1);
    EXPECT_EQ(handled, 1);
    // The handler counts in a local variable of this test, so it must be removed before that
    // variable is gone.
    setChoiceHandler({});
}

TEST_F(DialogTest, AFileToOpenComesFromTheScriptOrTheHandlerAndIsNeverGuessed) {
    OpenFileRequest r;
    r.caption = "Open";
    r.folder = "/data/lists";
    r.filters = {{"Anim 1.0", "*.ktf"}};
    {
        // Without a handler nothing can be chosen, whatever the environment says.
        EnvVar env("KT_DIALOG_ANSWER", "ok");
        Capture capture;
        // For a list "ok" can take an item, but here there is no path it could stand for, so the
        // question is cancelled.
        EXPECT_EQ(askOpenFile(r), "");
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.records()[0].text, "Open: /data/lists [cancel]\n");
    }
    int handled = 0;
    setOpenFileHandler([&](const OpenFileRequest& q) {
        ++handled;
        EXPECT_EQ(q.folder, "/data/lists");
        return std::string("/data/lists/b.ktf");
    });
    // A scripted cancel is an answer like the others: it uses up its entry and is not passed to
    // the handler, whose count stays at 0 until the third question.
    setOpenFileTestAnswers({"/data/lists/a.ktf", ""});
    EXPECT_EQ(askOpenFile(r), "/data/lists/a.ktf");
    EXPECT_EQ(askOpenFile(r), "");  // a scripted cancel
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(askOpenFile(r), "/data/lists/b.ktf");
    EXPECT_EQ(handled, 1);
    // Needed here because the fixture leaves this handler in place and it refers to the local
    // counter.
    setOpenFileHandler({});
}

}  // namespace
}  // namespace kt::os
