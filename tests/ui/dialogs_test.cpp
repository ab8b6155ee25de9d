/*
 * Checks how reports, questions, help pages and choices reach the user. An error report is
 * collected, turned into a DialogRequest with caption, icon, text and details, and passed to the
 * dialog handler or shown as a message box. Answers come from a handler, a runner, a list of
 * prepared answers or KT_DIALOG_ANSWER, depending on the test. Handlers, runners, answers and the
 * off-screen mode are shared by the process, so the tests and the two fixtures reset them. Reports
 * reach the dialogs only while error capture is stopped, which is why some tests stop it and start
 * it again.
 */
#include "src/ui/ui_dialogs.h"
#include "src/ui/ui_dialog_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cstdarg>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/gd/palette.h"
#include "platform/os/dialog_service.h"
#include "src/ui/ui_shell.h"
#include "src/ui/ui_window.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_test_support.h"

namespace {

using kt::os::DialogAnswer;
using kt::os::DialogButtons;
using kt::os::DialogIcon;
using kt::os::DialogRequest;

// UIyesNoDialog takes a va_list, so this wrapper builds one from ordinary arguments. The result is
// kept in a variable because va_end has to run before the function returns. The format may be
// null, as one of the tests passes it.
int callYesNo(const char* caption, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r = UIyesNoDialog(caption, format, ap);
    va_end(ap);
    return r;
}

int callOutOfMemory(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r = UIoutOfMemoryDialog(format, ap);
    va_end(ap);
    return r;
}

// Clears what a test may leave behind, whether it finished or stopped at a failed assertion.
class UiDialogs : public kt_ui_test::UiTest {
  protected:
    void TearDown() override {
        // An empty list drops answers that a test prepared but did not use, so that they do not
        // answer a question of the next test.
        kt::os::setDialogTestAnswers({});
        // Removal still shows reports that are waiting. A test whose handler writes to its own
        // local variables must therefore leave none waiting, because those variables are gone by
        // now.
        UIremoveMessageDialogs();
        kt::os::setOffscreen(false);
        kt_ui_test::UiTest::TearDown();
    }
};

// A box says what happened to which file first; the routine that met it is a detail.
TEST_F(UiDialogs, ErrorReportsBecomeBoxesOfTheirSeverity) {
    const struct {
        const char* message;
        const char* caption;
        DialogIcon icon;
        const char* text;
        const char* details;
    } cases[] = {
        {"--- Error detected in: KTreader_update: ---\ncannot open \"x.fld\"\n", "Error",
         DialogIcon::Error, "cannot open \"x.fld\"", "Reported by KTreader_update."},
        {"reading x.fld\n--- Warning detected in: GDview_update: ---\nno camera\n", "Warning",
         DialogIcon::Warning, "reading x.fld\nno camera", "Reported by GDview_update."},
        {"--- Notice detected in: OMmain: ---\nsaved\n", "Notice", DialogIcon::Information,
         "saved", "Reported by OMmain."},
        {"--- Error detected in: OMparse: ---\nbuffer:3: no object \"r.x\"\n", "Error",
         DialogIcon::Error, "V text, line 3: no object \"r.x\"", "Reported by OMparse."},
        {"a text without a routine\n", "Error", DialogIcon::Error, "a text without a routine", ""},
    };
    for (const auto& c : cases) {
        const DialogRequest r = UIerrorRequest(c.message);
        EXPECT_EQ(r.caption, c.caption) << c.message;
        EXPECT_EQ(r.icon, c.icon) << c.message;
        EXPECT_EQ(r.text, c.text) << c.message;
        EXPECT_EQ(r.details, c.details) << c.message;
        EXPECT_EQ(r.buttons, DialogButtons::Ok);
    }
    // The caller owns the box that UImakeMessageBox returns, hence the unique_ptr. It is built but
    // not shown.
    std::unique_ptr<QMessageBox> box(UImakeMessageBox(UIerrorRequest(cases[0].message)));
    EXPECT_EQ(box->text().toStdString(), "cannot open \"x.fld\"");
    EXPECT_EQ(box->detailedText().toStdString(), "Reported by KTreader_update.");
}

TEST_F(UiDialogs, BoxesOfferTheQuestionsButtonsAndLabels) {
    DialogRequest r;
    r.buttons = DialogButtons::YesNoCancel;
    r.icon = DialogIcon::Question;
    r.caption = "Save";
    r.text = "Save the network?";
    // A label changes the wording of a button and not its role: the button that reads "Save" is
    // still found as QMessageBox::Yes.
    r.yesLabel = "Save";
    std::unique_ptr<QMessageBox> box(UImakeMessageBox(r));
    EXPECT_EQ(box->windowTitle().toStdString(), "Save");
    EXPECT_EQ(box->text().toStdString(), "Save the network?");
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(box->button(QMessageBox::Yes)->text().toStdString(), "Save");
    // The answer that changes nothing is the default.
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Cancel));
}

TEST_F(UiDialogs, ABoxAnswersItselfWhenTheRunSaysSo) {
    const struct {
        const char* word;
        DialogButtons buttons;
        DialogAnswer answer;
    } cases[] = {
        {"yes", DialogButtons::YesNo, DialogAnswer::Yes},
        {"retry", DialogButtons::RetryCancel, DialogAnswer::Retry},
        {"ok", DialogButtons::YesNo, DialogAnswer::No},  // not offered: the default
        {"default", DialogButtons::Ok, DialogAnswer::Ok},
    };
    for (const auto& c : cases) {
        // The guard lives for one pass, so the next word starts from the variable's earlier state.
        kt_test::EnvGuard env("KT_DIALOG_ANSWER", std::string(c.word));
        DialogRequest r;
        r.buttons = c.buttons;
        r.caption = "Question";
        r.text = "Go on?";
        EXPECT_EQ(UIshowMessageBox(r), c.answer) << c.word;
        // A box that answers itself leaves one line in the captured reports, with caption, text
        // and the answer in brackets. Calling back() on an empty list is undefined, so an empty
        // string is compared instead and the check simply fails.
        const std::string said = ERRcapture_peek().empty() ? "" : ERRcapture_peek().back().text;
        EXPECT_EQ(said, std::string("dialog: Question: Go on? [") +
                            kt::os::dialogAnswerName(c.answer) + "]\n");
    }
}

TEST_F(UiDialogs, ErrorsReachTheDialogHandlerOnlyWhereAWindowCanShowThem) {
    std::vector<DialogRequest> asked;
    ERRcapture_stop();  // reports reach receivers only when they are not captured
    // Errors go to the dialog handler only where a window can be shown, so a display is named for
    // the length of the test.
    kt_test::EnvGuard env("DISPLAY", std::string(":77"));
    UIinstallMessageDialogs();
    // Set after the install, here and again further down, so that the test's own handler is the
    // one in force.
    kt::os::setDialogHandler([&](const DialogRequest& r) {
        asked.push_back(r);
        return DialogAnswer::Ok;
    });
    // What one action reports comes in one box once the action is over (the loop runs again),
    // the gravest report giving the box its look; a report made twice is listed once.
    ERRerror("KTreader_update", 1, ERR_ERROR, "cannot open \"%s\"", "gone.fld");
    ERRverror("GDview_update", ERR_WARNING, "no camera");
    ERRerror("KTreader_update", 1, ERR_ERROR, "cannot open \"%s\"", "gone.fld");
    ERRerror("KTreader_update", 1, ERR_ERROR, "cannot open \"%s\"", "other.fld");
    EXPECT_TRUE(asked.empty()) << "a box while the action runs";
    QCoreApplication::processEvents();
    // Stops the test here if no box was asked for, since the lines below index into the list.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Error");
    EXPECT_EQ(asked[0].icon, DialogIcon::Error);
    EXPECT_EQ(asked[0].text,
              "\u2022 cannot open \"gone.fld\"\n\n\u2022 no camera\n\n\u2022 cannot open \"other.fld\"");
    // A single report is a box of its own kind; one left when the boxes go is still shown.
    ERRverror("GDview_update", ERR_WARNING, "no camera");
    // Shows what is waiting at once, without a turn of the event loop. The lone report comes
    // without a bullet and keeps its own severity.
    UIflushErrorReports();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].caption, "Warning");
    EXPECT_EQ(asked[1].text, "no camera");
    ERRverror("GDview_update", ERR_WARNING, "no light");
    UIremoveMessageDialogs();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].text, "no light");
    // Installed again, so that the missing box in the off-screen part is due to the mode and not
    // to the removal just above.
    UIinstallMessageDialogs();
    kt::os::setDialogHandler([&](const DialogRequest& r) {
        asked.push_back(r);
        return DialogAnswer::Ok;
    });

    // Off screen the one line on standard error stays, and no box is asked for.
    kt::os::setOffscreen(true);
    ERRset_report_lines("keltrova");
    const kt_test::TempDir dir;
    const std::string errFile = dir / "stderr";
    // Text still in the buffer has to go out before descriptor 2 changes its target, or it would
    // end up in the test's file.
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error, since the dup2 below replaces what 2
    // refers to.
    const int saved = ::dup(2);
    FILE* f = std::fopen(errFile.c_str(), "w");
    ::dup2(fileno(f), 2);
    ERRerror("KTreader_update", 1, ERR_ERROR, "cannot open \"%s\"", "gone.fld");
    // Pushes the report into the file before descriptor 2 is turned back.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Closes the file's own descriptor. Descriptor 2 refers to the real standard error again and
    // is not affected.
    std::fclose(f);
    ERRset_report_lines(nullptr);
    QCoreApplication::processEvents();
    // The count is still the three from the part on screen, even after the event loop has run.
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(kt_test::readFile(errFile),
              "keltrova: error: KTreader_update: cannot open \"gone.fld\"\n");
    // Balances the stop at the start of the test.
    ERRcapture_start();
}

// A notice or a warning reported without a routine name (a module's own words, under its path)
// is shown as what it is, not as an error; an error without one stays an error.
TEST_F(UiDialogs, AReportWithoutARoutineKeepsItsSeverityInItsBox) {
    std::vector<DialogRequest> asked;
    ERRcapture_stop();
    kt_test::EnvGuard env("DISPLAY", std::string(":77"));
    UIinstallMessageDialogs();
    kt::os::setDialogHandler([&](const DialogRequest& r) {
        asked.push_back(r);
        return DialogAnswer::Ok;
    });
    // The notice carries the extra flag 64, and its severity has to be recognised all the same.
    const struct {
        int flags;
        const char* caption;
        DialogIcon icon;
    } cases[] = {{ERR_NOTICE | 64, "Notice", DialogIcon::Information},
                 {ERR_WARNING, "Warning", DialogIcon::Warning},
                 {ERR_ERROR, "Error", DialogIcon::Error}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        asked.clear();
        // The routine name in the report is empty. The path pushed here becomes the first line of
        // the box's text, and the details stay empty.
        ERRpush_error_ctx(0, "Keltrova.scatter", 0);
        ERRverror("", c.flags, "%s", "3 points fall outside the grid.\n");
        ERRpop_error_ctx(0, 0);
        // Flushed in each pass, since reports left waiting together would be gathered into one box
        // and the three severities could not be told apart.
        UIflushErrorReports();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].caption, c.caption);
        EXPECT_EQ(asked[0].icon, c.icon);
        EXPECT_EQ(asked[0].text, "Keltrova.scatter\n3 points fall outside the grid.");
        EXPECT_EQ(asked[0].details, "");
    }
    UIremoveMessageDialogs();
    ERRcapture_start();
}

// A box belongs to the window the user works in (the last shown or activated), not to the
// main window: the window manager centres it there and keeps it in front of it.
TEST_F(UiDialogs, ABoxBelongsToTheWindowInUse) {
    UIinstallMessageDialogs();
    QWidget main_window;
    QWidget in_use;
    main_window.show();
    // Shown after main_window, which makes it the last window shown and so the expected owner.
    in_use.show();
    QWidget* owner = nullptr;
    // UIshowMessageBox does not return until the box is closed, so the look at the box is queued
    // beforehand and runs from the box's own event loop. If no box is up at that moment, owner
    // stays null and the last check fails.
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) owner = box->parentWidget();
    });
    kt_test::EnvGuard env("KT_DIALOG_ANSWER", std::string("ok"));
    DialogRequest r;
    r.caption = "Error";
    r.text = "cannot open \"gone.fld\"";
    EXPECT_EQ(UIshowMessageBox(r), DialogAnswer::Ok);
    EXPECT_EQ(owner, &in_use);
}

TEST_F(UiDialogs, AQuestionFromAnotherThreadGetsTheDefaultWithoutABox) {
    DialogRequest r;
    r.buttons = DialogButtons::RetryCancel;
    r.caption = "Out of Memory";
    r.text = "no room";
    // Starts as Retry, a value the call must not give, so that None can only have come from the
    // worker.
    DialogAnswer got = DialogAnswer::Retry;
    std::thread worker([&] { got = UIshowMessageBox(r); });
    // The join has to come before got is read: it ends the worker's access to the variable and
    // makes its result visible here.
    worker.join();
    // The caller gets None, while the report names the default of a retry-or-cancel question,
    // cancel.
    EXPECT_EQ(got, DialogAnswer::None);
    ASSERT_FALSE(ERRcapture_peek().empty());
    EXPECT_EQ(ERRcapture_peek().back().text, "Out of Memory: no room [cancel]\n");
}

TEST_F(UiDialogs, YesNoAndOutOfMemoryBoxesAnswerThroughTheQuestionService) {
    // The four answers are used up in order, one for each call below: Yes gives 1, No gives 0,
    // Cancel gives 0 and Retry gives 1. Adding or moving a call shifts the answers of those after
    // it.
    kt::os::setDialogTestAnswers({DialogAnswer::Yes, DialogAnswer::No, DialogAnswer::Cancel,
                                  DialogAnswer::Retry});
    EXPECT_EQ(callYesNo("Quit", "Quit %s?", "Keltrova"), 1);
    EXPECT_EQ(callYesNo("Quit", nullptr), 0);
    EXPECT_EQ(callOutOfMemory("%s", "Can't alloc font list"), 0);
    EXPECT_EQ(callOutOfMemory(nullptr), 1);
    // Index 2 is the report of the third question, the one answered with Cancel. The size is
    // checked first so that too few reports fail the comparison and do not read past the end.
    const std::string said = kt_test::report_lines(ERRcapture_peek()).size() >= 3
                                 ? ERRcapture_peek()[2].text
                                 : "";
    // The report puts the box's text on one line. A line break after a full stop becomes a space,
    // as in "failed. Retry", and other breaks become "; ", as in "or; Cancel" and after "font
    // list", where two breaks give one separator.
    EXPECT_EQ(said,
              "Out of Memory: Can't alloc font list; Memory allocation failed. Retry the last "
              "operation, or; Cancel to save state and exit. [cancel]\n");
    EXPECT_EQ(UIoutOfMemoryText("Can't alloc font list"),
              "Can't alloc font list\n\nMemory allocation failed.\nRetry the last operation, "
              "or\nCancel to save state and exit.\n");
}

TEST_F(UiDialogs, APaletteReachesTheShellAboveTheWindow) {
    UIshell shell;
    ASSERT_TRUE(shell.create(nullptr));
    UIwindow panel;
    ASSERT_TRUE(panel.create(shell.client()));
    // The windows are nested three deep: control in panel, and panel in the shell's client window.
    // The palette is handed in at the innermost one and has to climb to the shell.
    UIwindow control;
    ASSERT_TRUE(control.create(panel.widget()));
    // An arbitrary address is enough, because the test compares the pointer and does not read
    // through it.
    auto* palette = reinterpret_cast<GDpalette*>(0x1234);
    UIpaletteHandler(control.widget(), palette);
    EXPECT_EQ(shell.palette, palette);

    // A widget that is no window of the layer ends the walk.
    shell.palette = nullptr;
    QWidget stranger;
    UIwindow inside;
    ASSERT_TRUE(inside.create(&stranger));
    UIpaletteHandler(inside.widget(), palette);
    // A null widget is accepted and delivers nothing.
    UIpaletteHandler(nullptr, palette);
    EXPECT_EQ(shell.palette, nullptr);
    // The windows are destroyed from the inside out, so that none outlives the one that contains
    // it.
    inside.destroyWindow();
    control.destroyWindow();
    panel.destroyWindow();
    shell.destroyWindow();
}

// The opener is a plain function without captures, so it records in a global. The fixture's SetUp
// and the launcher test clear it.
std::vector<std::string> g_opened;
// Stands in for the browser. A location that contains "fail" gives 2, which the launcher is
// expected to quote in its error message; other locations give 0 for success.
int recordOpen(const std::string& location) {
    g_opened.push_back(location);
    return location.find("fail") != std::string::npos ? 2 : 0;
}

// Puts the recording opener in place, so that no test starts a real browser, and forgets the help
// path before and after each test.
class UiHelp : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        kt_ui_test::UiTest::SetUp();
        g_opened.clear();
        UIset_browser_opener(&recordOpen);
        UIreset_help_path();
    }
    void TearDown() override {
        UIset_browser_opener(nullptr);
        UIreset_help_path();
        UIoffscreenMode = 0;
        kt_ui_test::UiTest::TearDown();
    }
    kt_test::TempDir dir_;
};

TEST_F(UiHelp, LocationsOfHelpFiles) {
    kt_test::writeFile(dir_ / "guide.html", "<html></html>");
    const struct {
        const char* helpPath;  // null: unset
        std::string name;
        bool useHelpPath;
        std::string location;
    } cases[] = {
        {nullptr, "http://example.org/x.html", false, "http://example.org/x.html"},
        {nullptr, "https://example.org/x.html", false, "https://example.org/x.html"},
        {nullptr, dir_ / "guide.html", false, "file://" + (dir_ / "guide.html")},
        {nullptr, dir_ / "missing.html", false, ""},
        {nullptr, "surely-not-here.html", false, ""},
        {"http://docs.example.org/", "guide.html", true, "http://docs.example.org/guide.html"},
        {"http://docs.example.org", "guide.html", true, "http://docs.example.org/guide.html"},
        {"", "guide.html", true, ""},
    };
    for (const auto& c : cases) {
        // The help path is reset before the variables change, so that a path found for one case is
        // not used for the next.
        UIreset_help_path();
        kt_test::EnvGuard env("XP_HELPPATH", std::nullopt);
        // A null help path has to end as an unset variable, which is a different case from the
        // empty value in the last row.
        env.set("XP_HELP_PATH", c.helpPath ? c.helpPath : "");
        if (!c.helpPath) env.unset("XP_HELP_PATH");
        EXPECT_EQ(UIhelpLocation(c.name, c.useHelpPath), c.location) << c.name;
    }
    // A folder list as the help path.
    UIreset_help_path();
    kt_test::EnvGuard env("XP_HELP_PATH", std::nullopt);
    // The list is separated by spaces and comes from the other variable, XP_HELPPATH. Its first
    // folder does not exist, so the page has to be found in the second.
    env.set("XP_HELPPATH", "/nonexistent " + dir_.path());
    EXPECT_EQ(UIhelpLocation("guide.html", true), "file://" + (dir_ / "guide.html"));
}

TEST_F(UiHelp, TheLauncherOpensOrReportsOnce) {
    kt_test::writeFile(dir_ / "guide.html", "<html></html>");
    const std::string v = "group help { int trigger = 1; string filename; int use_helppath = 0; };";
    const OMobj_id obj = make(v, "help");
    const OMobj_id file = OMfind_str_subobj(obj, "filename", 0);
    // The result tells whether there was something to open, not whether it worked: a missing file
    // and a failing opener both give 1 along with a report. An empty name gives 0 and no report.
    const struct {
        std::string name;
        int result;
        std::vector<std::string> opened;
        std::string report;
    } cases[] = {
        {"http://example.org/", 1, {"http://example.org/"}, ""},
        {dir_ / "guide.html", 1, {"file://" + (dir_ / "guide.html")}, ""},
        {"missing.html", 1, {}, "UIlaunchBrowser: Error cannot find file missing.html"},
        {"http://fail.example.org/", 1, {"http://fail.example.org/"},
         "UIlaunchBrowser: Error 2 while launching browser with URL http://fail.example.org/"},
        {"", 0, {}, ""},
    };
    for (const auto& c : cases) {
        g_opened.clear();
        // Stopping and starting the capture empties it, so the count below covers this case alone.
        ERRcapture_stop();
        ERRcapture_start();
        OMset_str_val(file, c.name.c_str());
        EXPECT_EQ(UIlaunchBrowser(obj, 0, 0), c.result) << c.name;
        EXPECT_EQ(g_opened, c.opened) << c.name;
        const std::vector<std::string> reports = kt_test::report_lines(ERRcapture_peek());
        // One report for a failure and none for a success; a second report of the same failure
        // would be noticed here.
        EXPECT_EQ(reports.size(), c.report.empty() ? 0u : 1u) << c.name;
        if (!c.report.empty() && !reports.empty()) {
            EXPECT_EQ(reports[0], c.report);
        }
    }
    // Off screen nothing is opened.
    OMset_str_val(file, "http://example.org/");
    g_opened.clear();
    UIoffscreenMode = 1;
    EXPECT_EQ(UIlaunchBrowser(obj, 0, 0), 0);
    EXPECT_TRUE(g_opened.empty());
    UIoffscreenMode = 0;
    // On instancing only a set trigger opens.
    OMset_int_val(OMfind_str_subobj(obj, "trigger", 0), 0);
    EXPECT_EQ(UIlaunchBrowser(obj, 8, 0), 0);
    // Called with 1 in place of 8, the launcher opens the page although the trigger is 0.
    EXPECT_EQ(UIlaunchBrowser(obj, 1, 0), 1);
}

TEST_F(UiDialogs, AChoiceIsTheListRowConfirmedAndNothingOtherwise) {
    kt::os::ChoiceRequest r;
    r.caption = "Choose Compression";
    r.text = "Compressor:";
    r.items = {"MJPG", "FMP4", "FFV1"};
    // Rows count from 0, so the dialog opens with "FMP4" selected.
    r.current = 1;
    const struct {
        const char* what;
        int row;      // chosen by the runner, -1: left as it opened
        bool accept;
        int expected;
    } cases[] = {
        {"another row, OK", 2, true, 2},
        {"as it opened, OK", -1, true, 1},
        {"another row, Cancel", 0, false, -1},
    };
    for (const auto& c : cases) {
        QString title;
        int rows = 0;
        // The runner plays the user: it notes the title and the row count, selects a row if the
        // case names one, and then confirms or cancels. It refers to variables of this pass, so it
        // must be replaced or removed before they are used again elsewhere.
        UIset_dialog_runner([&](QDialog& d) {
            title = d.windowTitle();
            auto* list = d.findChild<QListWidget*>();
            // The cast is needed because the return statements of the lambda must have one type,
            // and result() is an int. Without a list the dialog is given up and the checks below
            // fail.
            if (!list) return int(QDialog::Rejected);
            rows = list->count();
            if (c.row >= 0) list->setCurrentRow(c.row);
            if (c.accept) {
                d.accept();
            } else {
                d.reject();
            }
            return d.result();
        });
        // Confirming gives the index of the selected row. Cancelling gives -1, even though row 0
        // had been selected.
        EXPECT_EQ(UIshowChoiceDialog(r), c.expected) << c.what;
        EXPECT_EQ(title, "Choose Compression");
        EXPECT_EQ(rows, 3);
    }
    // Taken out so that KT_DIALOG_ANSWER decides the next dialog, and because the runner refers to
    // variables that ended with the loop.
    UIset_dialog_runner(nullptr);
    // A run that answers its own dialogs confirms the row the dialog opened with.
    kt_test::EnvGuard env("KT_DIALOG_ANSWER", std::string("ok"));
    EXPECT_EQ(UIshowChoiceDialog(r), 1);
    // Installed, the dialog is what the service asks through.
    UIinstallMessageDialogs();
    UIset_dialog_runner([](QDialog& d) {
        d.findChild<QListWidget*>()->setCurrentRow(0);
        d.accept();
        return d.result();
    });
    // The result 0 is the row the runner selected, not the row 1 the request opens with, so the
    // question did pass through the dialog.
    EXPECT_EQ(kt::os::askChoice(r), 0);
    UIset_dialog_runner(nullptr);
}

}  // namespace
